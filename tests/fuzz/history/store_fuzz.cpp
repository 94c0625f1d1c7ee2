// Damaged history.dat records through everything that reads them: the
// visited check, a visit, the views and their rows, the export, the
// about:global page, the most recent address, completion and expiry.
// Input: records of [key length byte][key][value length byte][value].
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "history/ghint.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "runtime/xp_file.h"

namespace {

// Input bytes are cut into key and value pairs and put straight into the history database, and the
// module's readers are then run over them. The profile directory, the converter and the exit
// handler are set up once per process, while the store is emptied at the start of each run. HTML
// sent to a converter stream ends in Discard, which accepts every block and keeps nothing.
int Discard(void*, const char*, int32_t) { return 0; }
NetStream* DiscardStream(OutputFormat, void*, URLRecord*, ViewContext*) {
  return NET_MakeStream(
      "discard", Discard, [](void*) {}, [](void*, int) {}, nullptr, nullptr, nullptr);
}

char g_dir[] = "/tmp/cv-ghfuzz-XXXXXX";

const std::string& Profile() {
  static std::string dir = [] {
    const char* made = mkdtemp(g_dir);
    if (!made) abort();
    XP_SetProfileDirectory(made);
    NET_AddContentConverter("text/html", 5, nullptr, DiscardStream);
    // The store is closed before its file is unlinked, and both files go before rmdir, which
    // removes only an empty directory.
    atexit([] {
      GH_Close();
      for (const char* name : {"/history.dat", "/export.html"}) unlink((std::string(g_dir) + name).c_str());
      rmdir(g_dir);
    });
    return std::string(made);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = Profile();
  GH_StateOf().completionLimit = 100;
  GH_SetExpiration(86400);
  GH_OpenStore();
  GH_ClearAll();
  DB* db = GH_StateOf().store;
  if (!db) return 0;
  std::vector<std::string> keys;
  size_t at = 0;
  // The bytes 01 61 02 00 05 give the key "a" and a two-byte value 00 05. A length that runs past
  // the end stops the loop and drops that record, while the records before it stay in the store.
  while (at < size) {
    size_t keyLength = data[at++];
    if (at + keyLength > size) break;
    std::string key(reinterpret_cast<const char*>(data + at), keyLength);
    at += keyLength;
    if (at >= size) break;
    size_t valueLength = data[at++];
    if (at + valueLength > size) break;
    // Values sit at odd offsets in the input, as in the file's pages.
    DBT k{key.data(), key.size()};
    DBT v{const_cast<uint8_t*>(data + at), valueLength};
    at += valueLength;
    // The position has already moved past the value, so skipping an empty key leaves the next
    // record correctly aligned.
    if (key.empty()) continue;
    db->put(db, &k, &v, 0);
    // The store gets the key at its full length, but c_str() cuts this copy at its first zero
    // byte, since the look-ups below take C strings.
    keys.push_back(key.c_str());
  }
  for (const std::string& key : keys) GH_VisitedState(key.c_str());
  if (!keys.empty()) {
    URLRecord* r = NET_AllocURLRecord(keys[0].c_str(), 0);
    GH_RecordVisit(r);
    GH_SetTitle(r, "t", true);
    NET_ReleaseURLRecord(r);
  }
  for (int32_t kind = 0; kind < 5; kind++) {
    GH_ViewList* view = GH_NewViewList(kind, nullptr, nullptr, nullptr, nullptr);
    for (int32_t i = 0; i < GH_ViewCount(view); i++) {
      GH_RowRecord* row = GH_ViewRow(view, i);
      if (row && std::strlen(row->title) > 1022) abort();
    }
    if (kind == 3) GH_ExportHTML(nullptr, strdup((dir + "/export.html").c_str()), view);
    GH_FreeViewList(view, true);
  }
  URLRecord* about = NET_AllocURLRecord("about:global", 0);
  GH_WriteAboutPage(nullptr, about, 5);
  NET_ReleaseURLRecord(about);
  char recent[64];
  GH_MostRecentURL(recent, sizeof recent);
  char* out = nullptr;
  if (GH_CompleteURL("h", &out, true, false) == 0) free(out);
  GH_FlushIfDirty();
  return 0;
}
