#include "mail/protocols/tests/msgdoubles.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/protocols/mpservices.h"
#include "runtime/frontend/feservice.h"

MsgDoubles g_msg;

namespace {
std::string S(const char* t) { return t ? t : "(null)"; }
std::string N(long v) { return std::to_string(v); }
void Log(const std::string& s) { g_msg.calls.push_back(s); }
char* Copy(const std::string& s) { return s.empty() ? nullptr : strdup(s.c_str()); }
MSG_Pane* ThePane() { return reinterpret_cast<MSG_Pane*>(0x10); }
MSG_NewsHost* TheHost() { return reinterpret_cast<MSG_NewsHost*>(0x20); }

MSG_Pane* Dbl_LocatePane(ViewContext*, int32_t) { return ThePane(); }
MSG_Master* Dbl_MasterOfPane(MSG_Pane*) { return reinterpret_cast<MSG_Master*>(0x30); }
int32_t Dbl_PaneTypeCode(MSG_Pane* pane) { return pane ? g_msg.paneType : 0; }
ViewContext* Dbl_ContextOfPane(MSG_Pane*) { return nullptr; }

bool Dbl_PaneWantsDsn(MSG_Pane*) { return g_msg.wantsDsn; }
bool Dbl_PaneSendsReceipt(MSG_Pane*) { return g_msg.sendsReceipt; }
char* Dbl_GetMailPasswordForHost(MSG_Master*, const char*) { return Copy(g_msg.storedPassword); }
void Dbl_StoreMailPassword(MSG_Master*, const char* host, const char* obscured) {
  g_msg.storedPassword = obscured ? obscured : "";
  Log("StorePassword " + S(host));
}
MSG_Pane* Dbl_OpenComposeFromFields(ViewContext*, const char* from, const char* replyTo, const char* to, const char* cc,
                                    const char* bcc, const char* newsgroups, const char* followupTo,
                                    const char* organization, const char* subject, const char* references,
                                    const char* priority, const char* attachment, const char* newsUrl, const char* body,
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

MSG_NewsHost* Dbl_EnsureNewsHost(MSG_Master*, const char* host, bool secure, int32_t port) {
  Log("EnsureHost " + S(host) + " " + N(secure) + " " + N(port));
  return TheHost();
}
MSG_NewsHost* Dbl_PrimaryNewsHost(MSG_Master*) { return TheHost(); }
void Dbl_SetNewsHostPostingAllowed(MSG_NewsHost*, bool allowed) { Log("PostingAllowed " + N(allowed)); }
void Dbl_SetNewsHostExtensionsKnown(MSG_NewsHost*, bool known) { Log("ExtensionsKnown " + N(known)); }
void Dbl_AddNewsExtension(MSG_NewsHost*, const char* line) { g_msg.extensions.insert(S(line)); }
bool Dbl_NewsHostHasExtension(MSG_NewsHost* host, const char* name) { return host && g_msg.extensions.count(S(name)); }
void Dbl_AddNewsSearchHeader(MSG_NewsHost*, const char* line) { Log("SearchHeader " + S(line)); }
void Dbl_AddNewsSearchField(MSG_NewsHost*, const char* line) { Log("SearchField " + S(line)); }
void Dbl_AddNewsHostProperty(MSG_NewsHost*, const char* name, const char* value) {
  Log("Property " + S(name) + "=" + S(value));
}
bool Dbl_NewsHostWantsEarlyAuth(MSG_NewsHost*) { return g_msg.earlyAuth; }
int64_t Dbl_NewsHostLastListDate(MSG_NewsHost*) { return g_msg.lastListDate; }

void Dbl_SetNewsUserName(MSG_Pane*, const char* obscured) { g_msg.newsUser = obscured ? obscured : ""; }
char* Dbl_NewsUserName(MSG_Pane*) { return Copy(g_msg.newsUser); }
void Dbl_SetNewsPassword(MSG_Pane*, const char* obscured) { g_msg.newsPassword = obscured ? obscured : ""; }
char* Dbl_NewsPassword(MSG_Pane*) { return Copy(g_msg.newsPassword); }
void Dbl_NewsAuthenticated(MSG_Pane*) { Log("Authenticated"); }

void Dbl_NewsGroupListed(MSG_Pane*, MSG_NewsHost*, const char* name, int32_t first, int32_t second, const char* flags,
                         bool byXactive) {
  Log("Listed " + S(name) + " " + N(first) + " " + N(second) + " " + S(flags) + " " + N(byXactive));
}
void Dbl_QueueXactiveGroup(MSG_NewsHost*, const char* group) { g_msg.xactiveQueue.push_back(S(group)); }
char* Dbl_NextXactiveGroup(MSG_NewsHost*) {
  if (g_msg.xactiveQueue.empty()) return nullptr;
  std::string g = g_msg.xactiveQueue.front();
  g_msg.xactiveQueue.erase(g_msg.xactiveQueue.begin());
  return strdup(g.c_str());
}
void Dbl_SetNewsGroupPrettyName(MSG_NewsHost*, const char* group, const char* name) {
  Log("Pretty " + S(group) + "=" + S(name));
}
int Dbl_NewsGroupCounts(MSG_Pane*, MSG_NewsHost*, const char* group, int32_t first, int32_t last, int32_t count,
                        bool known) {
  Log("Counts " + S(group) + " " + N(first) + " " + N(last) + " " + N(count) + " " + N(known));
  return 0;
}
void Dbl_NewsGroupNotFound(MSG_Pane*, MSG_NewsHost*, const char* group, bool opening) {
  Log("NotFound " + S(group) + " " + N(opening));
}
int32_t Dbl_SubscribedGroupCount(MSG_Pane*) { return static_cast<int32_t>(g_msg.subscribed.size()); }
char* Dbl_NextSubscribedGroup(MSG_Pane*) {
  static size_t next = 0;
  if (g_msg.calls.empty() || !g_msg.Called("Counts")) next = 0;
  if (next >= g_msg.subscribed.size()) {
    next = 0;
    return nullptr;
  }
  return strdup(g_msg.subscribed[next++].c_str());
}

int Dbl_NextOverviewChunk(MSG_Pane*, void** state, MSG_NewsHost*, const char* group, int32_t first, int32_t last,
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
int Dbl_BeginOverviewChunk(MSG_Pane*, void*, int32_t first, int32_t last) {
  Log("BeginChunk " + N(first) + "-" + N(last));
  return 0;
}
int Dbl_OverviewLine(MSG_Pane*, const char* line, void*) {
  g_msg.overview.push_back(S(line));
  return 0;
}
int Dbl_OverviewHeaderLine(MSG_Pane*, const char* line, void*) {
  g_msg.headers.push_back(S(line));
  return 0;
}
void Dbl_OverviewChunkDone(MSG_Pane*, MSG_NewsHost*, const char*, int32_t first, int32_t last) {
  Log("ChunkDone " + N(first) + "-" + N(last));
}
int Dbl_FinishNewsOverview(MSG_Pane*, void*, int status) {
  Log("FinishOverview " + N(status));
  return status;
}
void Dbl_NewsRequestDone(MSG_Pane*, MSG_NewsHost*, const char* group, int status) {
  Log("RequestDone " + S(group) + " " + N(status));
}

bool Dbl_FindArticleNumber(MSG_Pane*, const char*, char** group, int32_t* number) {
  if (!g_msg.knowArticle) return false;
  *group = strdup(g_msg.articleGroup.c_str());
  *number = g_msg.articleNumber;
  return true;
}
void Dbl_MarkArticleRead(MSG_Pane*, int32_t number, const char*) { Log("MarkRead " + N(number)); }
void Dbl_ShownMessageHeaders(ViewContext*, void*, MimeHeaderSet*) { Log("ShownHeaders"); }
const char* Dbl_ComposePaneMessageId(MSG_Pane*) {
  return g_msg.composeMessageId.empty() ? nullptr : g_msg.composeMessageId.c_str();
}
void Dbl_NewsPostFailed(MSG_Pane*) { Log("PostFailed"); }
bool Dbl_ArticleIsOffline(MSG_Pane*, URLRecord*, void**, uint32_t*) { return false; }
int Dbl_OpenOfflineArticle(MSG_Pane*, void*, uint32_t, void** reader) {
  *reader = nullptr;
  return -1;
}
int32_t Dbl_ReadOfflineArticle(void*, char*, int32_t) { return 0; }
int Dbl_InterruptOfflineArticle(void*) { return 0; }

MSG_CompositionFields* Dbl_BuildCompositionFields(const char* from, const char*, const char*, const char*, const char*,
                                                  const char*, const char* newsgroups, const char*, const char*,
                                                  const char* subject, const char* references, const char* other,
                                                  const char*, const char*, const char* url, bool, bool) {
  Log("Fields " + S(from) + "|" + S(newsgroups) + "|" + S(subject) + "|" + S(references) + "|" + S(other) + "|" +
      S(url));
  return reinterpret_cast<MSG_CompositionFields*>(0x50);
}
void Dbl_FreeCompositionFields(MSG_CompositionFields*) {}
void Dbl_BuildMessageFile(MSG_Master*, ViewContext* context, MSG_CompositionFields*, const char* type, const char* body,
                          int32_t, MSG_BuildDoneFn done, void* closure) {
  Log("Build " + S(type) + " " + S(body));
  done(context, closure, g_msg.buildStatus, nullptr, g_msg.buildFile.empty() ? nullptr : g_msg.buildFile.c_str());
}

void Dbl_AddNewsSearchHit(ViewContext*, int32_t number) { Log("Hit " + N(number)); }
void Dbl_AddNewsSearchLine(ViewContext*, const char* line) { g_msg.searchLines.push_back(S(line)); }
void Dbl_NewsProfileCreated(MSG_Pane*, MSG_NewsHost*, const char* text) { Log("Profile " + S(text)); }
void* Dbl_BeginIdList(MSG_Pane*, MSG_NewsHost*, const char* group) {
  Log("IdList " + S(group));
  return reinterpret_cast<void*>(0x60);
}
void Dbl_AddListedId(void*, int32_t number) { Log("Id " + N(number)); }

void Dbl_ClearSenderAuthenticated(MSG_Pane*, void*) { Log("ClearSender"); }
void Dbl_SetPasswordVerified(MSG_Master*, bool verified) { Log("PasswordVerified " + N(verified)); }
void Dbl_SetAccountUrl(MSG_Master*, const char* url) { Log("AccountUrl " + S(url)); }
void Dbl_BiffSetState(int32_t state) { Log("Biff " + N(state)); }
ViewContext* Dbl_BiffContext() { return nullptr; }
bool Dbl_BiffIsChecking() { return false; }
MSG_Prefs* Dbl_PrefsOfPane(MSG_Pane*) { return nullptr; }
const char* Dbl_GetMailDirectory(MSG_Prefs*) { return nullptr; }

void InstallDoubles() {
  MSG_ServiceOps ops = {};
  ops.locatePane = Dbl_LocatePane;
  ops.masterOfPane = Dbl_MasterOfPane;
  ops.paneTypeCode = Dbl_PaneTypeCode;
  ops.contextOfPane = Dbl_ContextOfPane;
  ops.paneWantsDsn = Dbl_PaneWantsDsn;
  ops.paneSendsReceipt = Dbl_PaneSendsReceipt;
  ops.getMailPasswordForHost = Dbl_GetMailPasswordForHost;
  ops.storeMailPassword = Dbl_StoreMailPassword;
  ops.openComposeFromFields = Dbl_OpenComposeFromFields;
  ops.ensureNewsHost = Dbl_EnsureNewsHost;
  ops.primaryNewsHost = Dbl_PrimaryNewsHost;
  ops.setNewsHostPostingAllowed = Dbl_SetNewsHostPostingAllowed;
  ops.setNewsHostExtensionsKnown = Dbl_SetNewsHostExtensionsKnown;
  ops.addNewsExtension = Dbl_AddNewsExtension;
  ops.newsHostHasExtension = Dbl_NewsHostHasExtension;
  ops.addNewsSearchHeader = Dbl_AddNewsSearchHeader;
  ops.addNewsSearchField = Dbl_AddNewsSearchField;
  ops.addNewsHostProperty = Dbl_AddNewsHostProperty;
  ops.newsHostWantsEarlyAuth = Dbl_NewsHostWantsEarlyAuth;
  ops.newsHostLastListDate = Dbl_NewsHostLastListDate;
  ops.setNewsUserName = Dbl_SetNewsUserName;
  ops.newsUserName = Dbl_NewsUserName;
  ops.setNewsPassword = Dbl_SetNewsPassword;
  ops.newsPassword = Dbl_NewsPassword;
  ops.newsAuthenticated = Dbl_NewsAuthenticated;
  ops.newsGroupListed = Dbl_NewsGroupListed;
  ops.queueXactiveGroup = Dbl_QueueXactiveGroup;
  ops.nextXactiveGroup = Dbl_NextXactiveGroup;
  ops.setNewsGroupPrettyName = Dbl_SetNewsGroupPrettyName;
  ops.newsGroupCounts = Dbl_NewsGroupCounts;
  ops.newsGroupNotFound = Dbl_NewsGroupNotFound;
  ops.subscribedGroupCount = Dbl_SubscribedGroupCount;
  ops.nextSubscribedGroup = Dbl_NextSubscribedGroup;
  ops.nextOverviewChunk = Dbl_NextOverviewChunk;
  ops.beginOverviewChunk = Dbl_BeginOverviewChunk;
  ops.overviewLine = Dbl_OverviewLine;
  ops.overviewHeaderLine = Dbl_OverviewHeaderLine;
  ops.overviewChunkDone = Dbl_OverviewChunkDone;
  ops.finishNewsOverview = Dbl_FinishNewsOverview;
  ops.newsRequestDone = Dbl_NewsRequestDone;
  ops.findArticleNumber = Dbl_FindArticleNumber;
  ops.markArticleRead = Dbl_MarkArticleRead;
  ops.shownMessageHeaders = Dbl_ShownMessageHeaders;
  ops.composePaneMessageId = Dbl_ComposePaneMessageId;
  ops.newsPostFailed = Dbl_NewsPostFailed;
  ops.articleIsOffline = Dbl_ArticleIsOffline;
  ops.openOfflineArticle = Dbl_OpenOfflineArticle;
  ops.readOfflineArticle = Dbl_ReadOfflineArticle;
  ops.interruptOfflineArticle = Dbl_InterruptOfflineArticle;
  ops.addNewsSearchHit = Dbl_AddNewsSearchHit;
  ops.addNewsSearchLine = Dbl_AddNewsSearchLine;
  ops.newsProfileCreated = Dbl_NewsProfileCreated;
  ops.beginIdList = Dbl_BeginIdList;
  ops.addListedId = Dbl_AddListedId;
  ops.clearSenderAuthenticated = Dbl_ClearSenderAuthenticated;
  ops.setPasswordVerified = Dbl_SetPasswordVerified;
  ops.setAccountUrl = Dbl_SetAccountUrl;
  ops.biffSetState = Dbl_BiffSetState;
  ops.biffContext = Dbl_BiffContext;
  ops.biffIsChecking = Dbl_BiffIsChecking;
  ops.prefsOfPane = Dbl_PrefsOfPane;
  ops.getMailDirectory = Dbl_GetMailDirectory;
  ops.buildCompositionFields = Dbl_BuildCompositionFields;
  ops.freeCompositionFields = Dbl_FreeCompositionFields;
  ops.buildMessageFile = Dbl_BuildMessageFile;
  MSG_InstallServiceOps(ops);
}
}  // namespace

// After the real panes' and composition's slots (installed early when
// a binary links them), before a test's own doubles.
__attribute__((init_priority(2000))) const FE_AtStart kMsgDoubles(InstallDoubles);

extern "C" int64_t __wrap__Z18FE_BytesFreeOnDiskP11ViewContextPKc(ViewContext*, const char*) { return g_msg.freeBytes; }
extern "C" void __wrap__Z23FE_RememberMailPasswordP11ViewContextPKc(ViewContext*, const char*) {
  Log("RememberPassword");
}
