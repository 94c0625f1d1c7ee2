#include "mail/protocols/tests/msgdoubles.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/compose/msgbuild.h"
#include "mail/panes/msgprotocol.h"

MsgDoubles g_msg;

namespace {
std::string S(const char* t) { return t ? t : "(null)"; }
std::string N(long v) { return std::to_string(v); }
void Log(const std::string& s) { g_msg.calls.push_back(s); }
char* Copy(const std::string& s) { return s.empty() ? nullptr : strdup(s.c_str()); }
MSG_Pane* ThePane() { return reinterpret_cast<MSG_Pane*>(0x10); }
MSG_NewsHost* TheHost() { return reinterpret_cast<MSG_NewsHost*>(0x20); }
}  // namespace

MSG_Pane* MSG_LocatePane(ViewContext*, int32_t) { return ThePane(); }
MSG_Master* MSG_MasterOfPane(MSG_Pane*) { return reinterpret_cast<MSG_Master*>(0x30); }
int32_t MSG_PaneTypeCode(MSG_Pane* pane) { return pane ? g_msg.paneType : 0; }
ViewContext* MSG_ContextOfPane(MSG_Pane*) { return nullptr; }

bool MSG_PaneWantsDsn(MSG_Pane*) { return g_msg.wantsDsn; }
bool MSG_PaneSendsReceipt(MSG_Pane*) { return g_msg.sendsReceipt; }
char* MSG_GetMailPasswordForHost(MSG_Master*, const char*) { return Copy(g_msg.storedPassword); }
void MSG_StoreMailPassword(MSG_Master*, const char* host, const char* obscured) {
  g_msg.storedPassword = obscured ? obscured : "";
  Log("StorePassword " + S(host));
}
extern "C" MSG_Pane* __wrap__Z25MSG_OpenComposeFromFieldsP11ViewContextPKcS2_S2_S2_S2_S2_S2_S2_S2_S2_S2_S2_S2_S2_bbbS2_(
    ViewContext*, const char* from, const char* replyTo, const char* to, const char* cc, const char* bcc,
    const char* newsgroups, const char* followupTo, const char* organization, const char* subject,
    const char* references, const char* priority, const char* attachment, const char* newsUrl, const char* body,
    bool encrypt, bool sign, bool forcePlainText, const char* htmlPart) {
  g_msg.composeOpened++;
  auto put = [](const char* k, const char* v) {
    if (v) g_msg.compose[k] = v;
  };
  put("from", from), put("reply-to", replyTo), put("to", to), put("cc", cc), put("bcc", bcc);
  put("newsgroups", newsgroups), put("followup-to", followupTo), put("organization", organization);
  put("subject", subject), put("references", references), put("priority", priority);
  put("attachment", attachment), put("news-url", newsUrl), put("body", body), put("html-part", htmlPart);
  if (encrypt) g_msg.compose["encrypt"] = "1";
  if (sign) g_msg.compose["sign"] = "1";
  if (forcePlainText) g_msg.compose["plain"] = "1";
  return ThePane();
}

MSG_NewsHost* MSG_EnsureNewsHost(MSG_Master*, const char* host, bool secure, int32_t port) {
  Log("EnsureHost " + S(host) + " " + N(secure) + " " + N(port));
  return TheHost();
}
MSG_NewsHost* MSG_PrimaryNewsHost(MSG_Master*) { return TheHost(); }
void MSG_SetNewsHostPostingAllowed(MSG_NewsHost*, bool allowed) { Log("PostingAllowed " + N(allowed)); }
void MSG_SetNewsHostExtensionsKnown(MSG_NewsHost*, bool known) { Log("ExtensionsKnown " + N(known)); }
void MSG_AddNewsExtension(MSG_NewsHost*, const char* line) { g_msg.extensions.insert(S(line)); }
bool MSG_NewsHostHasExtension(MSG_NewsHost* host, const char* name) { return host && g_msg.extensions.count(S(name)); }
void MSG_AddNewsSearchHeader(MSG_NewsHost*, const char* line) { Log("SearchHeader " + S(line)); }
void MSG_AddNewsSearchField(MSG_NewsHost*, const char* line) { Log("SearchField " + S(line)); }
void MSG_AddNewsHostProperty(MSG_NewsHost*, const char* name, const char* value) {
  Log("Property " + S(name) + "=" + S(value));
}
bool MSG_NewsHostWantsEarlyAuth(MSG_NewsHost*) { return g_msg.earlyAuth; }
int64_t MSG_NewsHostLastListDate(MSG_NewsHost*) { return g_msg.lastListDate; }

void MSG_SetNewsUserName(MSG_Pane*, const char* obscured) { g_msg.newsUser = obscured ? obscured : ""; }
char* MSG_NewsUserName(MSG_Pane*) { return Copy(g_msg.newsUser); }
void MSG_SetNewsPassword(MSG_Pane*, const char* obscured) { g_msg.newsPassword = obscured ? obscured : ""; }
char* MSG_NewsPassword(MSG_Pane*) { return Copy(g_msg.newsPassword); }
void MSG_NewsAuthenticated(MSG_Pane*) { Log("Authenticated"); }

void MSG_NewsGroupListed(MSG_Pane*, MSG_NewsHost*, const char* name, int32_t first, int32_t second, const char* flags,
                         bool byXactive) {
  Log("Listed " + S(name) + " " + N(first) + " " + N(second) + " " + S(flags) + " " + N(byXactive));
}
void MSG_QueueXactiveGroup(MSG_NewsHost*, const char* group) { g_msg.xactiveQueue.push_back(S(group)); }
char* MSG_NextXactiveGroup(MSG_NewsHost*) {
  if (g_msg.xactiveQueue.empty()) return nullptr;
  std::string g = g_msg.xactiveQueue.front();
  g_msg.xactiveQueue.erase(g_msg.xactiveQueue.begin());
  return strdup(g.c_str());
}
void MSG_SetNewsGroupPrettyName(MSG_NewsHost*, const char* group, const char* name) {
  Log("Pretty " + S(group) + "=" + S(name));
}
int MSG_NewsGroupCounts(MSG_Pane*, MSG_NewsHost*, const char* group, int32_t first, int32_t last, int32_t count,
                        bool known) {
  Log("Counts " + S(group) + " " + N(first) + " " + N(last) + " " + N(count) + " " + N(known));
  return 0;
}
void MSG_NewsGroupNotFound(MSG_Pane*, MSG_NewsHost*, const char* group, bool opening) {
  Log("NotFound " + S(group) + " " + N(opening));
}
int32_t MSG_SubscribedGroupCount(MSG_Pane*) { return static_cast<int32_t>(g_msg.subscribed.size()); }
char* MSG_NextSubscribedGroup(MSG_Pane*) {
  static size_t next = 0;
  if (g_msg.calls.empty() || !g_msg.Called("Counts")) next = 0;
  if (next >= g_msg.subscribed.size()) {
    next = 0;
    return nullptr;
  }
  return strdup(g_msg.subscribed[next++].c_str());
}

int MSG_NextOverviewChunk(MSG_Pane*, void** state, MSG_NewsHost*, const char* group, int32_t first, int32_t last,
                          int32_t budget, int32_t* chunkFirst, int32_t* chunkLast) {
  Log("NextChunk " + S(group) + " " + N(first) + " " + N(last) + " " + N(budget));
  *state = reinterpret_cast<void*>(0x40);
  if (g_msg.chunks.empty()) {
    *chunkFirst = *chunkLast = 0;
    return 0;
  }
  *chunkFirst = g_msg.chunks.front().first;
  *chunkLast = g_msg.chunks.front().second;
  g_msg.chunks.erase(g_msg.chunks.begin());
  return 0;
}
int MSG_BeginOverviewChunk(MSG_Pane*, void*, int32_t first, int32_t last) {
  Log("BeginChunk " + N(first) + "-" + N(last));
  return 0;
}
int MSG_OverviewLine(MSG_Pane*, const char* line, void*) {
  g_msg.overview.push_back(S(line));
  return 0;
}
int MSG_OverviewHeaderLine(MSG_Pane*, const char* line, void*) {
  g_msg.headers.push_back(S(line));
  return 0;
}
void MSG_OverviewChunkDone(MSG_Pane*, MSG_NewsHost*, const char*, int32_t first, int32_t last) {
  Log("ChunkDone " + N(first) + "-" + N(last));
}
int MSG_FinishNewsOverview(MSG_Pane*, void*, int status) {
  Log("FinishOverview " + N(status));
  return status;
}
void MSG_NewsRequestDone(MSG_Pane*, MSG_NewsHost*, const char* group, int status) {
  Log("RequestDone " + S(group) + " " + N(status));
}

bool MSG_FindArticleNumber(MSG_Pane*, const char*, char** group, int32_t* number) {
  if (!g_msg.knowArticle) return false;
  *group = strdup(g_msg.articleGroup.c_str());
  *number = g_msg.articleNumber;
  return true;
}
void MSG_MarkArticleRead(MSG_Pane*, int32_t number, const char*) { Log("MarkRead " + N(number)); }
extern "C" void __wrap__Z23MSG_ShownMessageHeadersP11ViewContextPvP13MimeHeaderSet(ViewContext*, void*,
                                                                                   MimeHeaderSet*) {
  Log("ShownHeaders");
}
extern "C" const char* __wrap__Z24MSG_ComposePaneMessageIdP8MSG_Pane(MSG_Pane*) {
  return g_msg.composeMessageId.empty() ? nullptr : g_msg.composeMessageId.c_str();
}
void MSG_NewsPostFailed(MSG_Pane*) { Log("PostFailed"); }
bool MSG_ArticleIsOffline(MSG_Pane*, URLRecord*, void**, uint32_t*) { return false; }
int MSG_OpenOfflineArticle(MSG_Pane*, void*, uint32_t, void** reader) {
  *reader = nullptr;
  return -1;
}
int32_t MSG_ReadOfflineArticle(void*, char*, int32_t) { return 0; }
int MSG_InterruptOfflineArticle(void*) { return 0; }

MSG_CompositionFields* MSG_BuildCompositionFields(const char* from, const char*, const char*, const char*, const char*,
                                                  const char*, const char* newsgroups, const char*, const char*,
                                                  const char* subject, const char* references, const char* other,
                                                  const char*, const char*, const char* url, bool, bool) {
  Log("Fields " + S(from) + "|" + S(newsgroups) + "|" + S(subject) + "|" + S(references) + "|" + S(other) + "|" +
      S(url));
  return reinterpret_cast<MSG_CompositionFields*>(0x50);
}
void MSG_FreeCompositionFields(MSG_CompositionFields*) {}
extern "C" void
__wrap__Z20MSG_BuildMessageFileP10MSG_MasterP11ViewContextP21MSG_CompositionFieldsPKcS6_iPFvS2_PviS6_S6_ES7_(
    MSG_Master*, ViewContext* context, MSG_CompositionFields*, const char* type, const char* body, int32_t,
    MSG_BuildDoneFn done, void* closure) {
  Log("Build " + S(type) + " " + S(body));
  done(context, closure, g_msg.buildStatus, nullptr, g_msg.buildFile.empty() ? nullptr : g_msg.buildFile.c_str());
}

void MSG_AddNewsSearchHit(ViewContext*, int32_t number) { Log("Hit " + N(number)); }
void MSG_AddNewsSearchLine(ViewContext*, const char* line) { g_msg.searchLines.push_back(S(line)); }
void MSG_NewsProfileCreated(MSG_Pane*, MSG_NewsHost*, const char* text) { Log("Profile " + S(text)); }
void* MSG_BeginIdList(MSG_Pane*, MSG_NewsHost*, const char* group) {
  Log("IdList " + S(group));
  return reinterpret_cast<void*>(0x60);
}
void MSG_AddListedId(void*, int32_t number) { Log("Id " + N(number)); }

// The new-mail calls the POP3 module links against, for binaries without
// the POP3 tests' own recording versions.
#include "mail/protocols/pop3.h"

__attribute__((weak)) int MSG_BeginMailDelivery(MSG_Pane*) { return 0; }
__attribute__((weak)) void MSG_EndMailDelivery(MSG_Pane*) {}
__attribute__((weak)) void MSG_FinishMailDelivery(MSG_Pane*) {}
__attribute__((weak)) void* MSG_BeginIncomingMessage(MSG_Pane*, int32_t, const char*, URLRecord*, uint32_t) {
  return nullptr;
}
__attribute__((weak)) int MSG_IncomingMessageData(MSG_Pane*, void*, const char*, int32_t) { return -1; }
__attribute__((weak)) int MSG_EndIncomingMessage(MSG_Pane*, void*) { return -1; }
__attribute__((weak)) void MSG_AbortIncomingMessage(MSG_Pane*, void*, int32_t) {}

extern "C" void __wrap__Z28MSG_ClearSenderAuthenticatedP8MSG_PanePv(MSG_Pane*, void*) { Log("ClearSender"); }
extern "C" void __wrap__Z23MSG_SetPasswordVerifiedP10MSG_Masterb(MSG_Master*, bool verified) {
  Log("PasswordVerified " + N(verified));
}
extern "C" void __wrap__Z17MSG_SetAccountUrlP10MSG_MasterPKc(MSG_Master*, const char* url) {
  Log("AccountUrl " + S(url));
}
void MSG_BiffSetState(int32_t state) { Log("Biff " + N(state)); }
ViewContext* MSG_BiffContext() { return nullptr; }
bool MSG_BiffIsChecking() { return false; }
MSG_Prefs* MSG_PrefsOfPane(MSG_Pane*) { return nullptr; }
const char* MSG_GetMailDirectory(MSG_Prefs*) { return nullptr; }
extern "C" int64_t __wrap__Z18FE_BytesFreeOnDiskP11ViewContextPKc(ViewContext*, const char*) { return g_msg.freeBytes; }
extern "C" void __wrap__Z23FE_RememberMailPasswordP11ViewContextPKc(ViewContext*, const char*) {
  Log("RememberPassword");
}
