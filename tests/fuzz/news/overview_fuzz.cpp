// Overview lines from a news server: each input line goes into one group
// summary, which is committed, reopened and walked. Nothing may crash, and
// the summary's files stay in its folder.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "mail/store/articleset.h"
#include "mail/store/msghdr.h"
#include "mail/store/msgregistry.h"
#include "mail/store/newsdb.h"
#include "objdb/neoapp.h"

namespace {

// A plain array has no destructor, so the path is still readable when the exit handler runs.
char g_made[64];
void RemoveRoot() { std::filesystem::remove_all(g_made); }

const std::string& Root() {
  // The initializer runs on the first call only: one directory and one class registration serve
  // every input.
  static const std::string root = [] {
    char dir[] = "/tmp/cv_overviewfuzzXXXXXX";
    if (!mkdtemp(dir)) std::abort();
    std::snprintf(g_made, sizeof g_made, "%s", dir);
    std::atexit(RemoveRoot);
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
    return std::string(dir);
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = Root() + "/group.snm";
  // The path is the same for each input, so the previous summary has to go first.
  std::filesystem::remove(path);
  ArticleSet* read = ArticleSet::CreateFromText("1-3");
  NewsGroupDB* db = nullptr;
  if (NewsGroupDB::OpenGroupSummary(path.c_str(), "news://h/g", read, nullptr, &db) != 0 || !db) std::abort();
  std::string text(reinterpret_cast<const char*>(data), size);
  // The <= lets an empty input, or the end after a final newline, pass one empty line: "a\n" gives
  // "a" and then "".
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    MessageKey key = 0;
    db->AddXOverLine(line.c_str(), &key);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  db->Close(true);
  // Cleared so that the test below sees only what the second open stored; unlike the first open,
  // this one may fail without an abort.
  db = nullptr;
  if (NewsGroupDB::OpenGroupSummary(path.c_str(), "news://h/g", read, nullptr, &db) == 0 && db) {
    NeoMessageHdr* header = nullptr;
    struct HeaderWalk* walk = nullptr;
    for (MsgError r = db->BeginHeaderWalk(&walk, &header); r == MsgErrNone && header;
         r = db->NextHeader(walk, &header)) {
      char id[256];
      header->MessageIdText(id, sizeof id, db->Database());
      header->release();
      // Each header is released once, and the null ends the loop if the next step supplies none.
      header = nullptr;
    }
    // The walk is ended before its database closes.
    if (walk) MessageDB::EndHeaderWalk(walk);
    db->Close(false);
  }
  // Both opens were given this set, so it is deleted only after the last close.
  delete read;
  for (const auto& entry : std::filesystem::directory_iterator(Root()))
    if (entry.path().filename().string().rfind("group.snm", 0) != 0) std::abort();
  return 0;
}
