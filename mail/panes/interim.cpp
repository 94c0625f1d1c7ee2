// Interim news hosts, credentials and news results for the SMTP and NNTP
// modules. The real mail library keeps a news host per server with its
// folder and files listings and overview lines into the group summaries;
// until then a host outside a mail root's host
// list is a record of what the server said (posting flag, extensions,
// properties), a pane keeps the
// credentials handed to it, no overview range is asked for (nothing could
// store it) and results that need a folder are dropped. All weak.
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "mail/panes/msgmast.h"
#include "mail/panes/msgnews.h"
#include "mail/panes/msgprotocol.h"

namespace {

std::vector<std::unique_ptr<MSG_NewsHost>>& NewsHosts() {
  static std::vector<std::unique_ptr<MSG_NewsHost>> hosts;
  return hosts;
}

struct PaneCredentials {
  std::string user, password;  // obscured
};
std::map<MSG_Pane*, PaneCredentials>& Credentials() {
  static std::map<MSG_Pane*, PaneCredentials> kept;
  return kept;
}

char* CopyOrNull(const std::string& s) { return s.empty() ? nullptr : strdup(s.c_str()); }

}  // namespace

__attribute__((weak)) char* MSG_GetMailPasswordForHost(MSG_Master*, const char*) { return nullptr; }
__attribute__((weak)) void MSG_StoreMailPassword(MSG_Master*, const char*, const char*) {}

__attribute__((weak)) MSG_NewsHost* MSG_EnsureNewsHost(MSG_Master* master, const char* host, bool secure,
                                                       int32_t port) {
  if (master && master->NewsHostList()) {
    std::string name = host ? host : "";
    name = name.substr(0, name.find(':'));
    return master->AddNewsHost(name.c_str(), secure, port);
  }
  for (auto& h : NewsHosts())
    if (h->name == (host ? host : "") && h->secure == secure) return h.get();
  auto h = std::make_unique<MSG_NewsHost>();
  h->name = host ? host : "";
  h->secure = secure;
  h->port = port;
  NewsHosts().push_back(std::move(h));
  return NewsHosts().back().get();
}
// The first host a load named stands in for the configured default one.
__attribute__((weak)) MSG_NewsHost* MSG_PrimaryNewsHost(MSG_Master* master) {
  if (master && master->NewsHostList()) return master->DefaultNewsHost();
  return NewsHosts().empty() ? nullptr : NewsHosts().front().get();
}
__attribute__((weak)) void MSG_SetNewsHostPostingAllowed(MSG_NewsHost* h, bool allowed) {
  if (h) h->postingAllowed = allowed;
}
__attribute__((weak)) void MSG_SetNewsHostExtensionsKnown(MSG_NewsHost* h, bool known) {
  if (h) h->extensionsKnown = known;
}
__attribute__((weak)) void MSG_AddNewsExtension(MSG_NewsHost* h, const char* line) {
  if (h && line) h->extensions.insert(line);
}
__attribute__((weak)) bool MSG_NewsHostHasExtension(MSG_NewsHost* h, const char* name) {
  return h && name && h->extensions.count(name);
}
__attribute__((weak)) void MSG_AddNewsSearchHeader(MSG_NewsHost*, const char*) {}
__attribute__((weak)) void MSG_AddNewsSearchField(MSG_NewsHost*, const char*) {}
__attribute__((weak)) void MSG_AddNewsHostProperty(MSG_NewsHost* h, const char* name, const char* value) {
  if (h && name) h->properties[name] = value ? value : "";
}
__attribute__((weak)) bool MSG_NewsHostWantsEarlyAuth(MSG_NewsHost*) { return false; }
__attribute__((weak)) int64_t MSG_NewsHostLastListDate(MSG_NewsHost*) { return 0; }

__attribute__((weak)) void MSG_SetNewsUserName(MSG_Pane* pane, const char* obscured) {
  Credentials()[pane].user = obscured ? obscured : "";
}
__attribute__((weak)) char* MSG_NewsUserName(MSG_Pane* pane) { return CopyOrNull(Credentials()[pane].user); }
__attribute__((weak)) void MSG_SetNewsPassword(MSG_Pane* pane, const char* obscured) {
  std::string& kept = Credentials()[pane].password;
  std::fill(kept.begin(), kept.end(), '\0');
  kept = obscured ? obscured : "";
}
__attribute__((weak)) char* MSG_NewsPassword(MSG_Pane* pane) { return CopyOrNull(Credentials()[pane].password); }
__attribute__((weak)) void MSG_NewsAuthenticated(MSG_Pane*) {}

__attribute__((weak)) void MSG_NewsGroupListed(MSG_Pane*, MSG_NewsHost*, const char*, int32_t, int32_t, const char*,
                                               bool) {}
__attribute__((weak)) void MSG_QueueXactiveGroup(MSG_NewsHost* h, const char* group) {
  if (h && group) h->xactive.push_back(group);
}
__attribute__((weak)) char* MSG_NextXactiveGroup(MSG_NewsHost* h) {
  if (!h || h->xactive.empty()) return nullptr;
  char* next = strdup(h->xactive.front().c_str());
  h->xactive.erase(h->xactive.begin());
  return next;
}
__attribute__((weak)) void MSG_SetNewsGroupPrettyName(MSG_NewsHost*, const char*, const char*) {}
__attribute__((weak)) int MSG_NewsGroupCounts(MSG_Pane*, MSG_NewsHost*, const char*, int32_t, int32_t, int32_t, bool) {
  return 0;
}
__attribute__((weak)) void MSG_NewsGroupNotFound(MSG_Pane*, MSG_NewsHost*, const char*, bool) {}
__attribute__((weak)) int32_t MSG_SubscribedGroupCount(MSG_Pane*) { return 0; }
__attribute__((weak)) char* MSG_NextSubscribedGroup(MSG_Pane*) { return nullptr; }

__attribute__((weak)) int MSG_NextOverviewChunk(MSG_Pane*, void** state, MSG_NewsHost*, const char*, int32_t, int32_t,
                                                int32_t, int32_t* first, int32_t* last) {
  *state = nullptr;
  *first = *last = 0;
  return 0;
}
__attribute__((weak)) int MSG_BeginOverviewChunk(MSG_Pane*, void*, int32_t, int32_t) { return 0; }
__attribute__((weak)) int MSG_OverviewLine(MSG_Pane*, const char*, void*) { return 0; }
__attribute__((weak)) int MSG_OverviewHeaderLine(MSG_Pane*, const char*, void*) { return 0; }
__attribute__((weak)) void MSG_OverviewChunkDone(MSG_Pane*, MSG_NewsHost*, const char*, int32_t, int32_t) {}
__attribute__((weak)) int MSG_FinishNewsOverview(MSG_Pane*, void*, int status) { return status; }
__attribute__((weak)) void MSG_NewsRequestDone(MSG_Pane*, MSG_NewsHost*, const char*, int) {}

__attribute__((weak)) bool MSG_FindArticleNumber(MSG_Pane*, const char*, char**, int32_t*) { return false; }
__attribute__((weak)) void MSG_MarkArticleRead(MSG_Pane*, int32_t, const char*) {}
__attribute__((weak)) void MSG_ShowArticleHeaders(MSG_Pane*, const char*) {}
__attribute__((weak)) void MSG_NewsPostFailed(MSG_Pane*) {}
__attribute__((weak)) bool MSG_ArticleIsOffline(MSG_Pane*, URLRecord*, void**, uint32_t*) { return false; }
__attribute__((weak)) int MSG_OpenOfflineArticle(MSG_Pane*, void*, uint32_t, void** reader) {
  *reader = nullptr;
  return -1;
}
__attribute__((weak)) int32_t MSG_ReadOfflineArticle(void*, char*, int32_t) { return 0; }
__attribute__((weak)) int MSG_InterruptOfflineArticle(void*) { return 0; }

__attribute__((weak)) void MSG_AddNewsSearchLine(ViewContext*, const char*) {}
__attribute__((weak)) void MSG_NewsProfileCreated(MSG_Pane*, MSG_NewsHost*, const char*) {}
__attribute__((weak)) void* MSG_BeginIdList(MSG_Pane*, MSG_NewsHost*, const char*) { return nullptr; }
__attribute__((weak)) void MSG_AddListedId(void*, int32_t) {}

// Interim display state of the mail windows. The mail display issue keeps
// a folder's view state in its summary; until then it lasts for the run.
#include <cstdio>
#include <map>
#include <string>

#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgiface.h"

namespace {
// Kept by the folder's file (a folder object may be freed and its address
// reused by another); folders without a file by their name.
std::map<std::string, uint32_t>& ViewStates() {
  static std::map<std::string, uint32_t> states;
  return states;
}
std::string ViewStateKey(MSG_FolderInfo* folder) {
  MSG_FolderInfoMail* mail = folder->AsMailFolder();
  if (mail && mail->Path()) return std::string("file:") + mail->Path();
  return std::string("name:") + (folder->FolderName() ? folder->FolderName() : "");
}
}  // namespace

__attribute__((weak)) uint32_t MSG_FolderViewState(MSG_FolderInfo* folder) {
  if (!folder) return 0;
  auto it = ViewStates().find(ViewStateKey(folder));
  return it == ViewStates().end() ? 0 : it->second;
}
__attribute__((weak)) void MSG_SetFolderViewState(MSG_FolderInfo* folder, uint32_t state) {
  if (folder) ViewStates()[ViewStateKey(folder)] = state;
}
