// Internal to the script engine: the installed host table of the Java
// bridge, shared by the wrappers of jsapi.h.
#pragma once

#include "script/jsapi.h"

// The installed table, or null before document scripting installs one.
const ScriptJavaHost* js_JavaHostTable();
// Gives the engine the bridge's interpreter hooks (forgetting a dying
// script's class loader, a closing context's saved errors).
void js_InstallBridgeHooks();
