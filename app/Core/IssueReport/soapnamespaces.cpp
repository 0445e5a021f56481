// The SOAP runtime library reads a global namespace table; each proxy installs its own
// before a call, so this one only has to exist.
#include "envH.h"
#include "soap.nsmap"
