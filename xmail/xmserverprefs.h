// Preferences kept per IMAP server: "mail.imap.server." followed by the
// host name and the setting's name, which carries its own leading '.'
// (".delete_model"). Without a host no name can be made: setters do
// nothing, getters answer -1 and the lock is false.
#pragma once

#include <cstdint>

// A new string the caller frees (free), or null without a host.
char* fe_ServerPrefName(const char* host, const char* name);
bool fe_ServerPrefLocked(const char* host, const char* name);
void fe_ServerPrefSetString(const char* host, const char* name, const char* value);
void fe_ServerPrefSetInt(const char* host, const char* name, int32_t value);
void fe_ServerPrefSetBool(const char* host, const char* name, bool value);
// The preference library's status, -1 when no name can be made; a string
// read is the caller's to free.
int fe_ServerPrefGetString(const char* host, const char* name, char** value);
int fe_ServerPrefGetInt(const char* host, const char* name, int32_t* value);
int fe_ServerPrefGetBool(const char* host, const char* name, bool* value);
