// Internal to software installation: what the queue, the lists and the
// natives share, and the probes tests replace.
#pragma once

#include <cstdint>
#include <string>

void swi_CreateMonitor();
void swi_DestroyMonitor();
// Free bytes of the file system holding path (-1 when unknown); tests put
// their own probe in (null: the real one back).
int64_t swi_FreeSpace(const char* path);
void swi_SetFreeSpaceProbe(int64_t (*probe)(const char* path));
// A new empty file (O_CREAT | O_EXCL, mode 0600) in the per-user private
// directory, or in dir when given; "" when none could be made.
std::string swi_NewTemporaryFile(const char* dir, const char* suffix);

// Binds the installer classes' natives (on the Java thread).
struct JNIEnv_;
bool swi_BindNatives(JNIEnv_* env);
// Closes the archives of installers a finished script left open, so that
// no later registry change counts as that install's.
void swi_CloseOpenInstallers();
