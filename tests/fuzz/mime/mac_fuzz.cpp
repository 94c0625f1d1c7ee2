// Fuzz target for the Macintosh decoders: the input goes, in splits its
// first byte chooses, through the BinHex decoder, the AppleSingle decoder
// and the AppleDouble decoder (into the BinHex encoder). No crash, and no
// file appears in the scratch folder but the one chosen.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mime/mimemac.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {
std::string g_dir;
std::string Chosen() { return g_dir + "/chosen"; }

void Check() {
  DIR* d = opendir(g_dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || name == "chosen") continue;
    abort();  // a spool left behind, or a file named by the input
  }
  closedir(d);
  unlink(Chosen().c_str());
}

void Feed(NetStream* s, const uint8_t* data, size_t size, size_t piece) {
  if (!s) return;
  int status = 0;
  for (size_t at = 0; at < size && status >= 0; at += piece)
    status = s->putBlock(s->data, reinterpret_cast<const char*>(data) + at,
                         static_cast<int32_t>(size - at < piece ? size - at : piece));
  if (status < 0) s->abort(s->data, status);
  else s->complete(s->data);
  free(s);
}
}  // namespace

static int TestBrowseForFile(ViewContext* context, const char*, const char*, bool, bool, FE_FileCallback callback,
                             void* closure) {
  callback(context, strdup(Chosen().c_str()), closure);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 200000) return 0;
  if (g_dir.empty()) {
    char pattern[] = "/tmp/cv-macfuzz-XXXXXX";
    if (!mkdtemp(pattern)) return 0;
    g_dir = pattern;
    atexit([] { rmdir(g_dir.c_str()); });
    XP_SetTempDirectorySetting(g_dir.c_str());
  }
  size_t piece = size ? 1 + data[0] % 97 : 1;
  Feed(MIME_BinHexDecodeConverter(1, nullptr, nullptr, nullptr), data, size, piece);
  Check();
  Feed(MIME_NewAppleSingleDecodeStream(1, nullptr, nullptr, nullptr, false, Chosen().c_str()), data, size, piece);
  Check();
  Feed(MIME_NewAppleDoubleDecodeStream(1, nullptr, nullptr, nullptr, true, Chosen().c_str()), data, size, piece);
  Check();
  return 0;
}

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    FE_WindowOps ops = {};
    ops.browseForFile = TestBrowseForFile;
    FE_InstallWindowOps(ops);
  }
});
