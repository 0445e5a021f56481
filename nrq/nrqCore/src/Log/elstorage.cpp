// The one easylogging++ storage of the process; every deliverable logs through
// libnrqCore, so it lives here and nowhere else.
#include <easylogging++.h>

INITIALIZE_EASYLOGGINGPP
