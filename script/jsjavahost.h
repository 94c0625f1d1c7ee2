// Internal to the script engine: the installed host table of the Java
// bridge, shared by the wrappers of jsapi.h.
#pragma once

#include "script/jsapi.h"

// The installed table, or null before document scripting installs one.
const ScriptJavaHost* js_JavaHostTable();
