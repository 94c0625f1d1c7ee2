// Interim entry of the script engine that layout calls: the engine's Java
// bridge will say whether scripts can reach Java. No bridge is linked, so
// Java is never available to scripts. Weak, so the real one replaces it.
#include "script/jsapi.h"

__attribute__((weak)) bool js_HostJavaEnabled() { return false; }
