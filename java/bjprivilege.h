// The privilege manager's native side: the services its natives forward to
// (installed once at start-up by the security front end and the glue; a
// service not installed gives the answer its native lists), and the calls
// the security dialogs make into the Java policy. Texts are UTF-8 heap
// copies (free()). Without the virtual machine or the privilege manager
// each call does nothing and answers null, false or no texts.
#pragma once

#include <cstddef>
#include <cstdint>

struct ViewContext;

struct BJ_PrivilegeServices {
  bool (*javaSecurityEnabled)();
  bool (*defaultTo30Enabled)();
  bool (*boolPref)(const char* name);
  // Shows the grant dialog (on the browser thread); the user's answer
  // comes back through PM_SetUserAnswer. False when nothing will answer.
  bool (*showPrivilegeDialog)(ViewContext* window, const char* principal, const char* details, const char* target,
                              int isSigned);
  ViewContext* (*frontWindow)();
  bool (*showDocument)(ViewContext* window, const char* address, const char* target);
  bool (*picsCanEnable)();
  // A certificate attribute's text (heap), null with *failed set on failure.
  char* (*certAttribute)(int32_t archive, int32_t attribute, const uint8_t* key, size_t keyLength, bool* failed);
  bool (*saveCert)(int32_t cert, const uint8_t* bytes, size_t length);
};
// Installs the non-null services; a service nobody installed names itself
// (runtime/frontend/feservice.h) and gives the answer its native lists.
void BJ_SetPrivilegeServices(const BJ_PrivilegeServices& services, const char* by = __builtin_FILE());
// Installs the services the program's other parts give (start-up and Java's
// start do): the grant dialog and its window from the security front end;
// boolean preferences and Java's security switch
// ("signed.applets.securityIsOn") from the preferences; showing a document
// in the browser's window; the content ratings' password check as the right
// to enable more.
void BJ_UseProgramPrivilegeServices();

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

// Makes Java's privilege manager the judge of document scripts' privileges
// (Java's start does): a script holds a target only when one of its frames
// enabled it and that frame's principals extend their trust to the newer
// frames'.
void BJ_UseScriptPrivileges();
