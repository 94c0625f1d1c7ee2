// The mail back end's file services of the front end: temporary mail file
// names and free disk space. Nothing here
// needs a window, so back-end test binaries take these as they are.
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "runtime/frontend/femail.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"
#include "xmail/xmslots.h"

namespace {
uint32_t g_tempCounter = 0;
}  // namespace

static char* MakeTempMailFileNameSlot(ViewContext*, const char* name, int fileKind, int* outFileKind) {
  char* path = XP_FileTypePath(name, fileKind);
  if (!path) return nullptr;
  char* result = nullptr;
  if (asprintf(&result, "%s.%d.%u", path, static_cast<int>(getpid()), g_tempCounter++) < 0) result = nullptr;
  free(path);
  if (result && outFileKind) *outFileKind = 26;
  return result;
}

static int64_t BytesFreeOnDiskSlot(ViewContext*, const char* path) {
  char cut[201];
  snprintf(cut, sizeof cut, "%s", path && *path ? path : ".");
  struct statvfs fs;
  int r;
  do r = statvfs(cut, &fs);
  while (r != 0 && errno == EINTR);
  if (r != 0) return 0x40000000;
  if (fs.f_bavail == 0) return 0;
  // In 64 bits: a 32-bit product wraps on any disk of more than 4 GiB free.
  unsigned __int128 bytes = static_cast<unsigned __int128>(fs.f_bavail - 1) * fs.f_frsize;
  return bytes > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
}

void fe_InstallMailFileSlots() {
  FE_MailOps ops = {};
  ops.bytesFreeOnDisk = BytesFreeOnDiskSlot;
  ops.makeTempMailFileName = MakeTempMailFileNameSlot;
  FE_InstallMailOps(ops);
}
