// The privilege manager's glue that the security dialogs call: the user's
// answer to a privilege request, and the principals, targets and granted
// privileges the security advisor shows and deletes. Texts are UTF-8 heap
// copies (free()). Without the virtual machine or the privilege manager
// each call does nothing and answers null, false or no texts.
#pragma once

// The user's answer (1 grant always, 2 grant this session, 3 deny always,
// 4 deny this time) for the request that waits, which it wakes.
void PM_SetUserAnswer(int answer);
// Every principal, as the argument list of the advisor's principal array.
char* PM_AllPrincipalsText();
bool PM_RemovePrincipal(const char* principal);
// The principal's targets granted always, for the session and never, as
// HTML option lists; false with null texts when there are none.
bool PM_TargetsWithPrivileges(const char* principal, char** always, char** session, char** never);
bool PM_RemovePrincipalPrivilege(const char* principal, const char* target);
// A target's parts as an HTML option list and its risk text.
bool PM_TargetDetails(const char* target, char** parts, char** risk);
