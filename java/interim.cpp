// Interim script-bridge glue: the script-to-Java bridge will find the
// script context of a Java caller, the environment of a script context and
// the class loaders of script origins; until then scripts reach no Java.
// The applets' own toolkit windows are not used (the view embeds them).
#include <cstring>

#include "java/bjglue.h"

bool BJ_WindowToolkitInUse() { return false; }

// No script context has a Java environment yet, and Java code runs for no
// script.
JRIEnv* BJ_EnvForScriptContext(ScriptContext*) { return nullptr; }
ScriptContext* BJ_ScriptContextForEnv(JRIEnv*, char** error) {
  if (error) *error = strdup("JavaScript unavailable: the script bridge is not built");
  return nullptr;
}
void* BJ_ClassLoaderForOrigin(ScriptContext*, const char*) { return nullptr; }
