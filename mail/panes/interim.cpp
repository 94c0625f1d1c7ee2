// Interim new-mail delivery for the POP3 client. The real mail library files
// each message into the Inbox through its folder and summary machinery, runs
// filters and updates the panes; until then each message is appended to
// "Inbox" under pref "mail.directory" through the message store's mailbox
// writer (envelope line; the message's own status and X-UIDL lines dropped,
// the writer's status lines and the server's X-UIDL last in the header),
// made durable before End answers, and cut back on Abort. Defined weak so
// that the real delivery replaces it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/protocols/pop3.h"
#include "mail/store/mailparse.h"
#include "mail/store/msglines.h"
#include "prefs/prefapi.h"

namespace {

struct IncomingInterim {
  FILE* file;
  off_t start;
  uint32_t flags;
  ParseOutgoingMessage writer;
  bool failed = false;
};

std::string InboxPath() {
  char* dir = nullptr;
  if (PREF_CopyStringValue("mail.directory", &dir) < 0 || !dir || !*dir) {
    free(dir);
    return {};
  }
  std::string path = std::string(dir) + "/Inbox";
  free(dir);
  return path;
}

// Cuts the Inbox back to where the message began and closes it.
void CutBack(IncomingInterim* m) {
  fflush(m->file);
  const int fd = fileno(m->file);
  if (::ftruncate(fd, m->start) == 0) ::fsync(fd);
  fclose(m->file);
}

}  // namespace

__attribute__((weak)) int MSG_BeginMailDelivery(MSG_Pane*) { return 0; }
__attribute__((weak)) void MSG_EndMailDelivery(MSG_Pane*) {}
__attribute__((weak)) void MSG_FinishMailDelivery(MSG_Pane*) {}

__attribute__((weak)) void* MSG_BeginIncomingMessage(MSG_Pane*, int32_t, const char* uidl, URLRecord*, uint32_t flags) {
  std::string path = InboxPath();
  if (path.empty()) return nullptr;
  if (uidl && strpbrk(uidl, "\r\n")) return nullptr;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  off_t start = ::lseek(fd, 0, SEEK_END);
  FILE* file = start < 0 ? nullptr : fdopen(fd, "a");
  if (!file) {
    ::close(fd);
    return nullptr;
  }
  auto* m = new IncomingInterim{file, start, flags, {}};
  m->writer.SetOutFile(file);
  m->writer.SetIgnoreStatusHeaders(true);
  m->writer.SetDropIncomingStatus(true);
  m->writer.SetExtraStatus(flags & 0xffff);
  m->writer.SetUidl(uidl);
  const char* envelope = MSG_EnvelopeFromLine();
  m->writer.StartNewEnvelope(envelope, static_cast<int32_t>(strlen(envelope)));
  if (m->writer.WriteFailed()) {
    CutBack(m);
    delete m;
    return nullptr;
  }
  return m;
}

// Before the header ends the mark simply is not written; after it, the
// status digits are rewritten in place (through a descriptor without
// O_APPEND, which would ignore the offset).
__attribute__((weak)) void MSG_ClearSenderAuthenticated(MSG_Pane*, void* handle) {
  auto* m = static_cast<IncomingInterim*>(handle);
  if (!m || !(m->flags & 0x200)) return;
  m->flags &= ~0x200u;
  m->writer.SetExtraStatus(m->flags & 0xffff);
  const int64_t at = m->writer.StatusLinesAt();
  if (at < 0) return;
  char digits[8];
  snprintf(digits, sizeof digits, "%04x", static_cast<unsigned>(m->flags & 0xffff));
  char self[64];
  snprintf(self, sizeof self, "/proc/self/fd/%d", fileno(m->file));
  const int fd = fflush(m->file) == 0 ? ::open(self, O_WRONLY | O_CLOEXEC) : -1;
  // A message that cannot lose a false mark is not kept: the store fails and
  // the server copy stays.
  const off_t digitsAt = m->start + static_cast<off_t>(at) + static_cast<off_t>(strlen("X-Vellumo-Status: "));
  if (fd < 0 || ::pwrite(fd, digits, 4, digitsAt) != 4) m->failed = true;
  if (fd >= 0) ::close(fd);
}

// No new-mail indicator yet: the state has nowhere to show.
__attribute__((weak)) void MSG_BiffSetNewMailState(int32_t) {}
__attribute__((weak)) ViewContext* MSG_NewMailCheckContext() { return nullptr; }
__attribute__((weak)) void MSG_SetPasswordVerified(MSG_Master*, bool) {}
__attribute__((weak)) void MSG_SetAccountUrl(MSG_Master*, const char*) {}

__attribute__((weak)) int MSG_IncomingMessageData(MSG_Pane*, void* handle, const char* line, int32_t length) {
  auto* m = static_cast<IncomingInterim*>(handle);
  if (!m || length < 0 || m->failed) return -1;
  std::string text(line, static_cast<size_t>(length));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!text.empty() && text[0] == '.') text.erase(0, 1);  // dot-stuffing
  text += '\n';
  // The writer quotes a line that would read as an envelope.
  if (m->writer.ParseFolderLine(text.data(), static_cast<int32_t>(text.size())) < 0 || m->writer.WriteFailed())
    m->failed = true;
  return m->failed ? -1 : 0;
}

__attribute__((weak)) int MSG_EndIncomingMessage(MSG_Pane*, void* handle) {
  auto* m = static_cast<IncomingInterim*>(handle);
  if (!m) return -1;
  // A message that never ended its header still gets the status lines.
  if (!m->failed && m->writer.State() == 1 && m->writer.ParseFolderLine("\n", 1) < 0) m->failed = true;
  if (!m->failed) m->writer.FinishMessage();
  bool ok = !m->failed && !m->writer.WriteFailed() && fflush(m->file) == 0 && ::fsync(fileno(m->file)) == 0;
  if (!ok) {
    CutBack(m);
  } else {
    ok = fclose(m->file) == 0;
  }
  delete m;
  return ok ? 0 : -1;
}

__attribute__((weak)) void MSG_AbortIncomingMessage(MSG_Pane*, void* handle, int32_t) {
  auto* m = static_cast<IncomingInterim*>(handle);
  if (!m) return;
  CutBack(m);
  delete m;
}

// Interim news hosts, credentials and news results for the SMTP and NNTP
// modules. The real mail library keeps a news host per server with its
// folder, files listings and overview lines into the group summaries and
// opens composition windows; until then a host outside a mail root's host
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

__attribute__((weak)) bool MSG_PaneWantsDsn(MSG_Pane*) { return false; }
__attribute__((weak)) bool MSG_PaneSendsReceipt(MSG_Pane*) { return false; }
__attribute__((weak)) char* MSG_GetMailPasswordForHost(MSG_Master*, const char*) { return nullptr; }
__attribute__((weak)) void MSG_StoreMailPassword(MSG_Master*, const char*, const char*) {}
__attribute__((weak)) MSG_Pane* MSG_OpenComposeFromFields(ViewContext*, const char*, const char*, const char*,
                                                          const char*, const char*, const char*, const char*,
                                                          const char*, const char*, const char*, const char*,
                                                          const char*, const char*, const char*, bool, bool, bool,
                                                          const char*) {
  return nullptr;
}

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
__attribute__((weak)) const char* MSG_ComposePaneMessageId(MSG_Pane*) { return nullptr; }
__attribute__((weak)) void MSG_NewsPostFailed(MSG_Pane*) {}
__attribute__((weak)) bool MSG_ArticleIsOffline(MSG_Pane*, URLRecord*, void**, uint32_t*) { return false; }
__attribute__((weak)) int MSG_OpenOfflineArticle(MSG_Pane*, void*, uint32_t, void** reader) {
  *reader = nullptr;
  return -1;
}
__attribute__((weak)) int32_t MSG_ReadOfflineArticle(void*, char*, int32_t) { return 0; }
__attribute__((weak)) int MSG_InterruptOfflineArticle(void*) { return 0; }

__attribute__((weak)) void MSG_AddNewsSearchHit(ViewContext*, int32_t) {}
__attribute__((weak)) void MSG_AddNewsSearchLine(ViewContext*, const char*) {}
__attribute__((weak)) void MSG_NewsProfileCreated(MSG_Pane*, MSG_NewsHost*, const char*) {}
__attribute__((weak)) void* MSG_BeginIdList(MSG_Pane*, MSG_NewsHost*, const char*) { return nullptr; }
__attribute__((weak)) void MSG_AddListedId(void*, int32_t) {}

// The message pane keeps its rot13 switch; until it exists no pane rotates.
__attribute__((weak)) bool MSG_PaneShowsRot13(MSG_Pane*) { return false; }
