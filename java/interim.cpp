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

// ---- The privilege manager's glue ----
// Interim: the privilege manager runs in the virtual machine; until it is
// built no request is waiting, there are no principals and nothing can be
// removed.
#include "java/bjprivilege.h"

void PM_SetUserAnswer(int) {}
char* PM_AllPrincipalsText() { return nullptr; }
bool PM_RemovePrincipal(const char*) { return false; }
bool PM_TargetsWithPrivileges(const char*, char** always, char** session, char** never) {
  if (always) *always = nullptr;
  if (session) *session = nullptr;
  if (never) *never = nullptr;
  return false;
}
bool PM_RemovePrincipalPrivilege(const char*, const char*) { return false; }
bool PM_TargetDetails(const char*, char** parts, char** risk) {
  if (parts) *parts = nullptr;
  if (risk) *risk = nullptr;
  return false;
}
