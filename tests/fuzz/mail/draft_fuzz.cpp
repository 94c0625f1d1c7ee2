// Stored messages of any shape through the message-to-draft converter, fed
// in uneven pieces. The window opens no composition here, so whatever the
// message holds every temporary file the conversion made must be gone when
// it ends.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/compose/msgsend.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

int TempFiles(const std::string& dir) {
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (strncmp(e->d_name, "zq", 2) == 0) n++;
    closedir(d);
  }
  return n;
}

const std::string& TempDir() {
  static std::string dir = [] {
    char name[] = "/tmp/draftfuzzXXXXXX";
    const char* made = mkdtemp(name);
    if (!made) abort();
    XP_SetTempDirectorySetting(made);
    return std::string(made);
  }();
  static bool removed = atexit([] { rmdir(TempDir().c_str()); }) == 0;
  (void)removed;
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = PREF_Init(nullptr) == 1;
  (void)ready;
  const std::string& dir = TempDir();
  if (size == 0) return 0;
  // The first byte chooses the piece size and whether the load is aborted.
  size_t step = 1 + data[0] % 61;
  bool abortLoad = data[0] & 0x80;
  ViewContext context{};
  URLRecord* record = NET_AllocURLRecord("mailbox:/fuzz?number=0", 0);
  NetStream* stream = record ? MIME_OpenDraftStream(22, nullptr, record, &context) : nullptr;
  if (!stream) abort();
  int status = 0;
  for (size_t at = 1; at < size && status >= 0; at += step)
    status = stream->putBlock(stream->data, reinterpret_cast<const char*>(data) + at,
                              static_cast<int32_t>(std::min(step, size - at)));
  if (status < 0 || abortLoad) stream->abort(stream->data, status < 0 ? status : -1);
  else stream->complete(stream->data);
  free(stream);
  NET_ReleaseURLRecord(record);
  if (TempFiles(dir) != 0) {
    fprintf(stderr, "draft conversion left temporary files behind\n");
    abort();
  }
  return 0;
}
