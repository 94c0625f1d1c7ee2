// Window routing of outside URLs: every classifier must stay inside the
// text, and the pane kind must be one of the kinds a URL can ask for. The
// same text, clicked as a news URL, may only ever make hosts and groups
// whose names pass the checks.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgnewshost.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgurlkind.h"
#include "prefs/prefapi.h"
#include "runtime/xp_file.h"
#include "tests/fuzz/fuzzdir.h"

namespace {

MSG_Master* NewsMaster() {
  static MSG_Master* master = [] {
    PREF_Init(nullptr);
    const std::string dir = fuzzdir::Make("/tmp/panes_url_fuzz_XXXXXX");
    if (dir.empty()) std::abort();
    XP_SetNewsDirectorySetting(dir.c_str());
    XP_SetProfileDirectory(dir.c_str());
    XP_SetNewsHostResolver([](const char*) { return false; });
    PREF_WriteBool("news.enabled", true);
    PREF_WriteString("network.hosts.nntp_server", "news.example");
    return MSG_OpenMaster(MSG_NewPrefs());
  }();
  return master;
}

void CheckNews(MSG_Master* master) {
  msg_NewsHostArray* hosts = master->NewsHostList();
  if (!hosts) std::abort();
  for (int32_t i = 0; i < hosts->Count(); i++) {
    MSG_NewsHost* h = hosts->At(i);
    if (!MSG_IsSafeNewsHostName(h->HostName())) std::abort();
    for (int c = 0; h->Container() && c < h->Container()->ChildCount(); c++)
      if (!MSG_IsSafeNewsGroupName(h->Container()->ChildAt(c)->FolderName())) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string url(reinterpret_cast<const char*>(data), size);
  url.erase(std::remove(url.begin(), url.end(), '\0'), url.end());
  const char* u = url.c_str();
  MSG_UrlIsMessage(u);
  MSG_UrlIsNewsArticle(u);
  MSG_UrlWantsFolderWindow(u);
  MSG_UrlWantsMailWindow(u);
  MSG_UrlWantsNewsWindow(u);
  int names = msg_NewsUrlNames(u);
  if (names < 0 || names > 3) std::abort();
  int32_t kind = MSG_PaneTypeForUrl(u);
  if (kind != 0 && kind != 4 && kind != 5 && kind != 6 && kind != 7) std::abort();

  MSG_Master* master = NewsMaster();
  master->FolderForUrl(u, true, nullptr);
  master->SubscribeToNewsUrl(u);
  master->LookupNewsHost(u, false, -1);
  CheckNews(master);
  return 0;
}
