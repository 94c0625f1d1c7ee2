// Interim: the applets' own toolkit windows are not used (the view embeds
// them).
#include "java/bjglue.h"

bool BJ_WindowToolkitInUse() { return false; }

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
