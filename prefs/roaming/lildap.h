// Internal to prefs/roaming: the directory store (a profile entry whose
// child entries hold the roamed files).
#pragma once

class LIRemoteStorage;

using LIPointerCallback = void (*)(void* closure, int result, const char* pointerURL);

// A new store for the profile entry's LDAP URL, bound as userDN.
LIRemoteStorage* LI_NewLdapStorage(const char* url, const char* userDN, const char* password);
// Looks the profile entry up; a pointer entry may re-target the store or
// name an HTTP store (pointerURL).
void LI_FindProfilePointer(LIRemoteStorage* storage, LIPointerCallback callback, void* closure);
// True while a lookup started by LI_FindProfilePointer has not reported.
bool LI_PointerLookupRunning();
