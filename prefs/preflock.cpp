// The administrator's locked configuration: a preference script stored with
// every byte shifted and a digest header, so that a text editor shows noise
// and an edited file is refused. The digest only catches edits: anyone with
// the program can make a passing file, so trust comes from where the file
// lies (the installation directory), never from the file itself.
//
// Decoded layout: "// " (3 bytes, unchecked), the MD5 of kDigestSalt and
// the script part as 16 "%02x" separated by blanks (47 bytes), a line feed
// (unchecked), then the script from offset 51. The header is a script comment,
// so the whole decoded buffer runs as it is.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "prefs/prefint.h"
#include "security/token/sechash.h"

namespace {
std::string gConfigDirectory;  // with a trailing "/" when set
}  // namespace

// Shared by this reader, the lock-file store and scripts/encode-locked-config.
const uint8_t kPrefLockShift = 7;
const char kPrefLockSalt[kPrefLockSaltLength] = "corvanis-locked-config!";

bool PREF_VerifyLockedConfig(char* buffer, size_t length) {
  if (!buffer) return false;
  for (size_t i = 0; i < length; ++i) buffer[i] = (char)(uint8_t)((uint8_t)buffer[i] - kPrefLockShift);
  if (length <= kPrefLockHeaderLength - 1) return false;
  SecDigestContext* md = SDIGEST_New(2);
  if (!md) return false;
  SDIGEST_Start(md);
  SDIGEST_Feed(md, (const uint8_t*)kPrefLockSalt, kPrefLockSaltLength);
  SDIGEST_Feed(md, (const uint8_t*)buffer + kPrefLockHeaderLength, (uint32_t)(length - kPrefLockHeaderLength));
  uint8_t digest[16];
  uint32_t n = 0;
  SDIGEST_Finish(md, digest, &n, sizeof digest);
  SDIGEST_Free(md);
  if (n != 16) return false;
  char text[48];
  for (int i = 0; i < 16; ++i) snprintf(text + 3 * i, 4, i < 15 ? "%02x " : "%02x", digest[i]);
  return memcmp(buffer + 3, text, 47) == 0;
}

const char* PREF_ConfigDirectory() { return gConfigDirectory.c_str(); }

void PREF_SetConfigDirectory(const char* directory) {
  gConfigDirectory = directory ? directory : "";
  if (!gConfigDirectory.empty() && gConfigDirectory.back() != '/') gConfigDirectory += '/';
}

bool PREF_LockFileIsStrict() { return false; }

namespace {
bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

int PREF_FindLockedConfig(const char* const* directories) {
  std::string found;
  for (const char* const* d = directories; d && *d && found.empty(); ++d) {
    if (!**d) continue;
    std::string dir = *d;
    if (dir.back() != '/') dir += '/';
    if (IsFile(dir + "corvanis.cfg")) {
      PREF_SetConfigDirectory(dir.c_str());
      found = dir + "corvanis.cfg";
    }
  }
  const char* home = getenv("VELLUMO_HOME");
  if (found.empty() && home && *home) {
    // The installation directory, whether or not it holds the file.
    PREF_SetConfigDirectory(home);
    if (IsFile(gConfigDirectory + "corvanis.cfg")) found = gConfigDirectory + "corvanis.cfg";
  }
  if (found.empty()) {
    PREF_SetNotify(true);
    return 1;
  }
  int result = PREF_ReadLockedConfig(found.c_str());
  // A refused file runs nothing, and nothing else would turn watchers on.
  PREF_SetNotify(true);
  return result;
}
