// Group names from a server's list into the subscription window's lines:
// the first line is a search pattern, the others group names as a LIST
// reply gives them. Every level opened, every line filled, the search and
// the new-groups view run: no crash, every line's name ends inside its
// record, and depths grow one level at a time.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "mail/folders/msgnewshost.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgsubpane.h"
#include "mail/protocols/mpservices.h"
#include "prefs/prefapi.h"
#include "runtime/xp_file.h"
#include "tests/fuzz/fuzzdir.h"

namespace {

MSG_Master* NewsMaster() {
  static MSG_Master* master = [] {
    PREF_Init(nullptr);
    const std::string dir = fuzzdir::Make("/tmp/panes_subscribe_fuzz_XXXXXX");
    if (dir.empty()) std::abort();
    XP_SetNewsDirectorySetting(dir.c_str());
    XP_SetProfileDirectory(dir.c_str());
    XP_SetNewsHostResolver([](const char*) { return false; });
    PREF_WriteBool("news.enabled", true);
    PREF_WriteString("network.hosts.nntp_server", "news.example");
    MSG_Master* m = MSG_OpenMaster(MSG_NewPrefs());
    m->FolderTreeRoot();
    return m;
  }();
  return master;
}

void CheckLines(MSG_Pane* pane) {
  int32_t n = MSG_LineCount(pane);
  std::vector<MSG_SubscribeLineRecord> records(static_cast<size_t>(n));
  if (n && !MSG_SubscribeLineInfo(pane, 0, n, records.data())) std::abort();
  int previous = -1;
  for (const MSG_SubscribeLineRecord& r : records) {
    if (!memchr(r.name, 0, sizeof r.name)) std::abort();
    if (r.depth > previous + 1) std::abort();
    previous = r.depth;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream in(text);
  std::string pattern, name;
  std::getline(in, pattern);
  MSG_Master* master = NewsMaster();
  MSG_NewsHost* host = master->DefaultNewsHost();
  if (!host) std::abort();
  host->UnloadAllGroups();
  host->StartGroupList();
  MSG_Pane* pane = MSG_NewSubscribePane(nullptr, master, host);
  if (!pane) std::abort();
  for (int i = 0; i < 2000 && std::getline(in, name); ++i)
    MSG_NewsGroupListed(pane, host, name.c_str(), 0, 0, "", false);
  host->SetLastGroupDate(1);
  MSG_SubscribeSetMode(pane, 1);
  MSG_SubscribeSetMode(pane, 0);
  for (int32_t i = 0; i < MSG_LineCount(pane) && i < 5000; ++i) {
    int32_t delta = 0;
    if (MSG_LineOpenDelta(pane, i) > 0) MSG_ToggleLineOpen(pane, i, &delta);
  }
  CheckLines(pane);
  int32_t all = MSG_LineCount(pane);
  if (all > 0) {
    std::vector<int32_t> lines;
    for (int32_t i = 0; i < all; ++i) lines.push_back(i);
    MSG_RunPaneCommand(pane, subcmd::kToggle, lines.data(), all);
  }
  MSG_SubscribeFindLine(pane, pattern.c_str());
  CheckLines(pane);
  MSG_SubscribeSetMode(pane, 1);
  MSG_SubscribeSearch(pane, pattern.c_str());
  CheckLines(pane);
  MSG_SubscribeSetMode(pane, 2);
  CheckLines(pane);
  MSG_SubscribeCancel(pane);
  MSG_DisposePane(pane);
  return 0;
}
