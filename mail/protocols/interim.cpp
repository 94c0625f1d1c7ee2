// Interim login name: the front end will answer from its own record of the
// user; until it does, the account's name from the password database.
#include <pwd.h>
#include <unistd.h>

#include "mail/protocols/smtp.h"

__attribute__((weak)) const char* FE_UserLoginName() {
  const passwd* pw = getpwuid(getuid());
  return pw ? pw->pw_name : nullptr;
}

// Interim mail-window services: the mail windows will answer the free space
// and keep a password the user typed for the next run. Until they exist the
// free space is the file system's (64-bit arithmetic, clamped), and a typed
// password is kept for this run only (nothing is written).
#include <sys/statvfs.h>

#include <cstdint>

#include "mail/protocols/pop3.h"

__attribute__((weak)) int64_t FE_BytesFreeOnDisk(ViewContext*, const char* path) {
  struct statvfs fs;
  if (!path || statvfs(path, &fs) != 0) return INT64_MAX;  // unknown: do not refuse the fetch
  unsigned __int128 bytes = static_cast<unsigned __int128>(fs.f_bavail) * fs.f_frsize;
  return bytes > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
}
__attribute__((weak)) void FE_RememberMailPassword(ViewContext*, const char*) {}
