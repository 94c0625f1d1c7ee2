// Internal to roaming: the directory store (a profile entry whose
// child entries hold the roamed files).
#pragma once

#include <cstdint>

class LIRemoteStorage;

using LIPointerCallback = void (*)(void* closure, int result, const char* pointerURL);

// A new store for the profile entry's LDAP URL, bound as userDN.
LIRemoteStorage* LI_NewLdapStorage(const char* url, const char* userDN, const char* password);
// Looks the profile entry up; a pointer entry may re-target the store or
// name an HTTP store (pointerURL).
void LI_FindProfilePointer(LIRemoteStorage* storage, LIPointerCallback callback, void* closure);
// True while a lookup started by LI_FindProfilePointer has not reported.
bool LI_PointerLookupRunning();
// Applies one "zqLIPrefs" value: defPref("name", value) sets the existing
// preference's default, lockPref also locks it; "li.enabled" is never set.
void LI_ApplyPrefLine(const char* line);
// The request time limit of the "li.server.ldap.timeoutms" value (a
// positive value below 480000 is raised to it; a negative one means none)
// and the idle time of "li.server.ldap.idletimeoutms" (a positive value
// below 30000 is raised to it; 0 or less: no idle disconnect).
int32_t LI_LdapTimeLimitMs(int32_t pref);
int32_t LI_LdapIdleTimeoutMs(int32_t pref);
