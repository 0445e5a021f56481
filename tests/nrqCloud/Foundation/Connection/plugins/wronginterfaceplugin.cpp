#include "wronginterfaceplugin.h"
