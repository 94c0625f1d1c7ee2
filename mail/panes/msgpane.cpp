/*
 * Keeps the living panes in two linked lists, one of all panes and one for each master, and gives
 * them shared services: undo and back history, URL loads, newsgroup pages, article cancelling and
 * message addresses. RunUrl stores the pane in the URL record; when a load calls back, the stored
 * pointer is checked with PaneExists before use, since the pane may have closed meanwhile. The
 * last part fills the table of routines that "mailbox:" loads call: a begin routine makes a state,
 * later routines receive it, and a close or finish routine ends it.
 */
#include "mail/panes/msgpane.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgnewshost.h"
#include "mail/panes/msgbgjob.h"
#include "mail/panes/msgchain.h"
#include "mail/panes/msgcmd.h"
#include "mail/panes/msgfcache.h"
#include "mail/panes/msghist.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgprefs.h"
#include "mail/panes/msgservices.h"
#include "mail/panes/msgurlkind.h"
#include "mail/panes/msgurlq.h"
#include "mail/protocols/mailbox/mailbox.h"
#include "mail/protocols/mpservices.h"
#include "mail/store/articleset.h"
#include "mail/store/maildb.h"
#include "mail/store/msghdr.h"
#include "mail/store/msgsearchframe.h"
#include "mail/store/msgview.h"
#include "mail/store/newsdb.h"
#include "mime/mimedisp.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "objdb/neoapp.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/fenet.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

MSG_Pane* MSG_Pane::globalHead_ = nullptr;

MSG_Pane::MSG_Pane(ViewContext* context, MSG_Master* master) : context_(context) {
  // The live tree is newer than a cache left behind; the last pane writes
  // it again.
  if (!globalHead_ && master && master->TreeExists()) XP_FileUnlink("", XPFile_FolderCache2);
  next_ = globalHead_;
  globalHead_ = this;
  if (master) {
    master_ = master;
    nextOfMaster_ = master->FirstPane();
    master->SetFirstPane(this);
    prefs_ = master->GetPrefs();
    if (prefs_) prefs_->AddNotify(this);
    master->FollowServerKind();
    // Static, so the alert is shown at most once in the run, however many panes are opened.
    static bool newsAlertShown = false;
    if (!newsAlertShown && master->NewsEnabled() && !master->NewsHostList()) {
      newsAlertShown = true;
      const char* text = FE_MessageText(kMsgFailedToInitializeNews);
      if (text && *text) FE_ShowAlert(context, text);
    }
    if (context) context->mailFrame = master;
  }
}

MSG_Pane::~MSG_Pane() {
  SetNewsCredential(false, nullptr);
  SetNewsCredential(true, nullptr);
  // A job still running for the pane ends with it.
  if (currentJob_) currentJob_->End(nullptr, -201, context_);
  currentJob_ = nullptr;
  delete chain_;
  chain_ = nullptr;
  // Must come before the FirstPane test below, which can only find the master's list empty once
  // this pane has left it.
  Unlink();
  MSG_UrlQueue::ForgetPane(this);
  if (master_ && prefs_) prefs_->RemoveNotify(this);
  // Released, not deleted: other panes of the window may hold the same undo manager through
  // UndoHistory.
  if (undo_) undo_->Release();
  undo_ = nullptr;
  delete back_;
  back_ = nullptr;
  delete spare_;
  spare_ = nullptr;
  if (master_ && !master_->FirstPane()) {
    master_->WriteFolderCache();
    master_->CloseCachedImapConnections(nullptr);
  }
  SetPostDeliveryInfo(nullptr);
  std::free(pendingFolderName_);
  pendingFolderName_ = nullptr;
  std::free(uidl_);
  uidl_ = nullptr;
}

void MSG_Pane::Unlink() {
  for (MSG_Pane** link = &globalHead_; *link; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
  next_ = nullptr;
  if (master_) {
    MSG_Pane* head = master_->FirstPane();
    if (head == this) {
      master_->SetFirstPane(nextOfMaster_);
    } else {
      for (MSG_Pane* p = head; p; p = p->nextOfMaster_) {
        if (p->nextOfMaster_ == this) {
          p->nextOfMaster_ = nextOfMaster_;
          break;
        }
      }
    }
  }
  nextOfMaster_ = nullptr;
}

// Compares addresses and does not follow the pointer, so it can be asked about a pane that has
// been deleted. Callbacks ask it before they use a stored mailData.
bool MSG_Pane::PaneExists(const void* pointer) {
  if (!pointer) return false;
  for (MSG_Pane* p = globalHead_; p; p = p->next_) {
    if (p == pointer) return true;
  }
  return false;
}

// Looks first for a pane of this window, then, unless strict, for one in any window. Type 0
// matches every kind.
MSG_Pane* MSG_Pane::FindPane(ViewContext* context, int32_t type, bool strict) {
  for (MSG_Pane* p = globalHead_; p; p = p->next_) {
    if (p->WindowContext() == context && (type == 0 || p->PaneKind() == type)) return p;
  }
  if (strict) return nullptr;
  for (MSG_Pane* p = globalHead_; p; p = p->next_) {
    if (type == 0 || p->PaneKind() == type) return p;
  }
  return nullptr;
}

MSG_Pane* MSG_Pane::FirstPaneOfContext(ViewContext* context) {
  // Without this test a null context would match panes that have no window.
  if (!context) return nullptr;
  return NextPaneOfContext(nullptr, context);
}

MSG_Pane* MSG_Pane::NextPaneOfContext(MSG_Pane* pane, ViewContext* context) {
  for (MSG_Pane* p = pane ? pane->next_ : globalHead_; p; p = p->next_) {
    if (p->WindowContext() == context) return p;
  }
  return nullptr;
}

void MSG_Pane::NoticeBegin(int32_t, int32_t, int32_t) { noticeDepth_++; }

void MSG_Pane::NoticeEnd(int32_t, int32_t, int32_t) { noticeDepth_--; }

// Marks one message read and, in a newsgroup, its cross-posted copies in other groups too. Answers
// 0 on success or when nothing was needed, -1 without a database or when marking failed, and -207
// when memory ran out.
int32_t MSG_Pane::MarkReadWithXref(MessageKey key, const char* xref) {
  auto* view = static_cast<MessageDBView*>(MessageView());
  MessageDB* db = view ? view->Database() : nullptr;
  if (!db) return -1;
  // Fetching an IMAP message's body sets its \Seen on the server, and the
  // summary follows the server's flags (telling the panes); marking it here
  // first would leave them nothing to follow.
  if (dynamic_cast<ImapMailDB*>(db)) return 0;
  bool read = false;
  if (db->IsRead(key, &read) == 0 && read) return 0;
  NoticeBegin(0, 0, 0);
  int32_t result = db->MarkRead(key, true, nullptr) == 0 ? 0 : -1;
  if (result == 0 && dynamic_cast<MailDB*>(db)) db->SetSummaryValid(true);
  MSG_FolderInfo* shown = ShownFolder();
  if (xref && shown && shown->FolderKind() == 2) {
    MSG_NewsHost* host = static_cast<MSG_FolderInfoNews*>(shown)->Host();
    const char* p = xref;
    while (*p == ' ' || *p == '\t') ++p;
    while (*p && host) {
      // Each useful word has the form group:number. In "server comp.a:12 comp.b:7" the first word
      // has no colon and is passed over, then 12 is added to the set of comp.a and 7 to that of
      // comp.b.
      size_t n = strcspn(p, " ,\t");
      std::string token(p, n);
      p += n;
      while (*p == ' ' || *p == ',' || *p == '\t') ++p;
      size_t colon = token.rfind(':');
      if (colon == std::string::npos) continue;
      unsigned long number = strtoul(token.c_str() + colon + 1, nullptr, 10);
      // strtoul gives 0 for text that is no number, and the upper bound keeps the value within
      // int32_t for the cast below.
      if (number == 0 || number > 0x7fffffff) continue;
      MSG_FolderInfoNews* copy = host->GroupFolderNamed(token.substr(0, colon).c_str());
      if (copy && copy->ArticleSetOf() && copy->ArticleSetOf()->Add(static_cast<int32_t>(number)) == -207) {
        result = -207;
        break;
      }
    }
  }
  // Reached after the early break as well, so that the notice depth comes back into balance.
  NoticeEnd(0, 0, 0);
  return result;
}

namespace {

// The host of a newsgroup, or of a news server's container.
MSG_NewsHost* NewsHostForPages(MSG_FolderInfo* folder) {
  if (!folder) return nullptr;
  if (folder->FolderKind() == 2) return static_cast<MSG_FolderInfoNews*>(folder)->Host();
  if (!(folder->FlagWord() & 0x2)) return nullptr;
  MSG_Master* master = folder->Master();
  for (int32_t i = 0; master && master->NewsHostList() && i < master->NewsHostList()->Count(); ++i)
    if (master->NewsHostList()->At(i)->Container() == folder) return master->NewsHostList()->At(i);
  return nullptr;
}

// The property's address up to its "[ngc]", then what goes there; only a
// web page (the text comes from the server).
std::string ServerPageAddress(const char* property, const std::string& name) {
  std::string page = property ? property : "";
  const size_t mark = page.find("[ngc]");
  // Text after the mark is dropped: "page?g=[ngc]&x=1" with the name "*" becomes "page?g=*".
  if (mark != std::string::npos) page = page.substr(0, mark) + name;
  if (strncasecmp(page.c_str(), "http://", 7) != 0 && strncasecmp(page.c_str(), "https://", 8) != 0) return {};
  return page;
}

// Runs when the load started by CancelArticle ends. After telling the user, it looks the article
// up by message-id in whatever database the pane has now, so if the pane has moved to a folder
// without that article nothing is deleted.
void ArticleCancelled(URLRecord* record, int32_t status, ViewContext* context) {
  if (status < 0 || !record) return;
  if (context) FE_ShowAlert(context, FE_MessageText(kMsgMessageCancelled));
  auto* pane = static_cast<MSG_Pane*>(record->mailData);
  if (!pane || !MSG_Pane::PaneExists(pane) || !record->address) return;
  // "news://host/<id>?cancel": the article part, percent-decoded.
  std::string address = record->address;
  // Counts on the "?cancel" that CancelArticle appends; erase would throw if there were no '?'.
  address.erase(address.rfind('?'));
  const size_t slash = address.rfind('/');
  std::string id = slash == std::string::npos ? address : address.substr(slash + 1);
  std::vector<char> decoded(id.begin(), id.end());
  decoded.push_back('\0');
  NET_DecodePercentInPlace(decoded.data());
  MessageKey key = kMsgKeyNone;
  auto* view = static_cast<MessageDBView*>(pane->MessageView());
  MessageDB* db = view ? view->Database() : nullptr;
  if (!db || pane->KeyOfMessageId(decoded.data(), &key) != eSUCCESS || key == kMsgKeyNone) return;
  db->DeleteMessage(key, nullptr, true);
}

}  // namespace

bool MSG_Pane::HasModerationPage(MSG_FolderInfo* folder) {
  MSG_NewsHost* host = folder && folder->FolderKind() == 2 ? static_cast<MSG_FolderInfoNews*>(folder)->Host() : nullptr;
  return host && host->ServerProperty("MODURL");
}

// A missing or unusable page is no error: the call answers eSUCCESS and does nothing.
MsgStatus MSG_Pane::OpenModerationPage(MSG_FolderInfo* folder) {
  if (!HasModerationPage(folder)) return eSUCCESS;
  MSG_NewsHost* host = static_cast<MSG_FolderInfoNews*>(folder)->Host();
  const std::string page =
      ServerPageAddress(host->ServerProperty("MODURL"), folder->FolderName() ? folder->FolderName() : "");
  if (page.empty()) return eSUCCESS;
  URLRecord* record = NET_AllocURLRecord(page.c_str(), 2);
  if (!record) return eOUT_OF_MEMORY;
  // A load that did not start leaves the record with the caller, who must release it; once
  // started, the record belongs to the load.
  if (RunUrl(record, true) < 0) NET_ReleaseURLRecord(record);
  return eSUCCESS;
}

bool MSG_Pane::HasNewGroupPage(MSG_FolderInfo* folder) {
  MSG_NewsHost* host = NewsHostForPages(folder);
  return host && host->ServerProperty("NGURL");
}

MsgStatus MSG_Pane::RequestNewNewsgroup(MSG_FolderInfo* folder, bool category) {
  MSG_NewsHost* host = NewsHostForPages(folder);
  // A property implies a host, and a host implies a folder, so folder needs no null test below.
  const char* property = host ? host->ServerProperty("NGURL") : nullptr;
  if (!property) return eSUCCESS;
  const std::string page =
      ServerPageAddress(property, category && folder->FolderName() ? std::string(folder->FolderName()) : "*");
  if (page.empty()) return eSUCCESS;
  URLRecord* record = NET_AllocURLRecord(page.c_str(), 2);
  if (!record) return eOUT_OF_MEMORY;
  if (RunUrl(record, true) < 0) NET_ReleaseURLRecord(record);
  return eSUCCESS;
}

// Builds the article's own address and adds "?cancel"; the local header is deleted only in
// ArticleCancelled, after the load has succeeded. Answers -1 when the line holds no article, -207
// when the address or record could not be made, else the load's status.
int32_t MSG_Pane::CancelArticle(int32_t line) {
  MSG_FolderInfo* shown = ShownFolder();
  auto* view = static_cast<MessageDBView*>(MessageView());
  if (!shown || shown->FolderKind() != 2 || !view) return -1;
  const MessageKey key = view->KeyAt(line);
  if (key == kMsgKeyNone) return -1;
  char* article = static_cast<MSG_FolderInfoNews*>(shown)->MakeUrl(dynamic_cast<NewsGroupDB*>(view->Database()), key);
  if (!article) return -207;
  URLRecord* record = NET_AllocURLRecord((std::string(article) + "?cancel").c_str(), 2);
  free(article);
  if (!record) return -207;
  record->internalLoad = 1;
  record->preExitRoutine = ArticleCancelled;
  const int status = RunUrl(record, false);
  if (status < 0) NET_ReleaseURLRecord(record);
  return status;
}

// Replaces one of the two stored texts; null or empty leaves none. The old text is overwritten
// with zeros before it is freed, so obscured must not point into it.
void MSG_Pane::SetNewsCredential(bool password, const char* obscured) {
  char*& kept = password ? newsPassword_ : newsUser_;
  if (kept) memset(kept, 0, strlen(kept));
  free(kept);
  kept = obscured && *obscured ? strdup(obscured) : nullptr;
}

const char* MSG_Pane::NewsCredential(bool password) const { return password ? newsPassword_ : newsUser_; }

void MSG_Pane::NoticeEndAll() {
  // A subclass's NoticeEnd may not lower the depth itself; count from the start.
  for (int32_t n = noticeDepth_; n > 0; n--) NoticeEnd(0, 0, 0);
}

void MSG_Pane::CopyEnded() {
  NoticeEnd(0, 0, 0);
  if (PaneKind() != MSG_SEARCHPANE) FE_NotifyPaneChange(this, false, 14, 0);
}

void MSG_Pane::ContinueUrlChain() {
  if (chain_) chain_->Step();
}

// The record is tied to this pane so that later callbacks can find it through mailData. The record
// must not be null, and a negative answer leaves it with the caller.
int MSG_Pane::RunUrl(URLRecord* record, bool dontStopOthers) {
  record->mailData = this;
  if (context_) context_->mailPane = this;
  return MSG_FireUrlInContext(context_, record, dontStopOthers);
}

void MSG_Pane::SetPendingFolderName(const char* name) {
  std::free(pendingFolderName_);
  pendingFolderName_ = name ? strdup(name) : nullptr;
}

bool MSG_Pane::NavigationMayLeaveFolder(int32_t motion) {
  return motion == MSG_MOTION_NextUnreadMessage || motion == MSG_MOTION_NextUnreadThread ||
         motion == MSG_MOTION_NextUnreadGroup || motion == 13 || motion == 14;
}

int32_t MSG_Pane::PaneKindForUrl(const char* url) { return MSG_PaneTypeForUrl(url); }

MSG_FolderInfo* MSG_Pane::FolderWithFlag(uint32_t bits) {
  MSG_FolderInfo* found = nullptr;
  if (master_ && master_->GatherFoldersWithFlags(bits, &found, 1) > 0) return found;
  return nullptr;
}

// Gives the address of a message, or of the folder itself when key is kMsgKeyNone. An empty string
// means that none could be made.
std::string MSG_Pane::LocalMessageUrl(MSG_FolderInfo* folder, MessageDB* db, MessageKey key) {
  if (folder && folder->FolderKind() == 1) {
    // An IMAP message is fetched from its server by UID.
    auto* imap = static_cast<MSG_IMAPFolderInfoMail*>(folder);
    char* url = key == kMsgKeyNone ? imap->SelectUrl() : imap->MessageFetchUrl(key);
    std::string text = url ? url : "";
    std::free(url);
    return text;
  }
  if (folder && folder->FolderKind() == 2) {
    // An article is asked of its server by its message-id; the group by
    // its name.
    auto* group = static_cast<MSG_FolderInfoNews*>(folder);
    NewsGroupDB* news = dynamic_cast<NewsGroupDB*>(db);
    uint32_t error = 0;
    // Opened only when the caller brought no news database and an article is wanted; this one is
    // closed here, while the caller's stays open.
    NewsGroupDB* opened = key == kMsgKeyNone || news ? nullptr : group->OpenNewsSummary(false, &error);
    char* url = group->MakeUrl(news ? news : opened, key == kMsgKeyNone ? -1 : static_cast<int64_t>(key));
    if (opened) opened->Close(false);
    std::string text = url ? url : "";
    std::free(url);
    return text;
  }
  MSG_FolderInfoMail* mail = folder ? folder->AsMailFolder() : nullptr;
  if (!mail || !mail->Path() || folder->FolderKind() != 0) return "";
  std::string url = std::string("mailbox:") + mail->Path();
  if (key == kMsgKeyNone) return url;
  NeoMessageHdr* h = db ? db->HeaderForKey(key) : nullptr;
  if (!h) return "";
  char id[200];
  h->MessageIdText(id, sizeof id, db->Database());
  h->release();
  std::string bare = id;
  if (!bare.empty() && bare.back() == '>') bare.pop_back();
  if (!bare.empty() && bare.front() == '<') bare.erase(0, 1);
  char* escaped = NET_PercentEncode(bare.c_str(), 1);
  if (!escaped) return "";
  // Both ways to find the message go in, for key 42 as "?id=abc&number=42". BeginOpenMessage
  // prefers the number and turns to the id only without one.
  url += std::string("?id=") + escaped + "&number=" + std::to_string(key);
  std::free(escaped);
  return url;
}

MSG_FolderInfo* MSG_Pane::ResolveFolder(const char* urlOrPath, bool create) {
  return master_ ? master_->ResolveFolderUrl(urlOrPath, create) : nullptr;
}

void MSG_Pane::FolderRemoved(MSG_FolderInfo* folder) {
  // The folder record is freed after this: nothing may keep pointing at it.
  if (undo_) undo_->RemoveFolder(folder);
  if (back_) back_->RemoveEntriesForFolder(folder);
  FE_NotifyPaneChange(this, false, 6, reinterpret_cast<uintptr_t>(folder));
  // The view is closed before the shown folder is cleared. A pane that shows another folder keeps
  // both.
  if (folder && folder == ShownFolder()) {
    CloseView();
    SetShownFolder(nullptr);
  }
}

// Stored undo and back entries may refer to the old numbers, so they go; the view and shown folder
// are left alone.
void MSG_Pane::FolderRenumbered(MSG_FolderInfo* folder) {
  if (undo_) undo_->RemoveFolder(folder);
  if (back_) back_->RemoveEntriesForFolder(folder);
}

MsgStatus MSG_Pane::ReloadFolder() {
  MSG_FolderInfo* folder = ShownFolder();
  if (!folder) return 0;
  CloseView();
  SetShownFolder(nullptr);
  return LoadFolder(folder, 0);
}

// Panes of one window share a single undo manager: the first to ask creates it, and later ones
// find it here and add a reference, which the destructor releases. A pane without a window gets
// one of its own.
UndoManager* MSG_Pane::UndoHistory() {
  if (undo_) return undo_;
  for (MSG_Pane* p = FirstPaneOfContext(context_); p; p = NextPaneOfContext(p, context_)) {
    if (p != this && p->undo_) {
      undo_ = p->undo_;
      undo_->Retain();
      return undo_;
    }
  }
  undo_ = new UndoManager(this, 2000);  // null when memory ran out
  return undo_;
}

BacktrackManager* MSG_Pane::BackHistory() {
  if (!back_) back_ = new BacktrackManager(this);
  return back_;
}

void MSG_Pane::SetSpareRecord(MSG_SpareRecord* record) {
  if (spare_ != record) delete spare_;
  spare_ = record;
}

MsgStatus MSG_Pane::KeyOfMessageId(const char*, MessageKey* key) {
  if (key) *key = MSG_MESSAGEKEYNONE;
  return eUNKNOWN;  // no view, so no database to ask
}

void MSG_Pane::UidlMessageFetched(URLRecord*, int, ViewContext*) { SetUidl(nullptr); }

void MSG_Pane::SetUidl(const char* uidl) {
  // The old text is freed first, so uidl must not point at the stored copy.
  std::free(uidl_);
  uidl_ = uidl ? strdup(uidl) : nullptr;
}

int32_t MSG_Pane::KeysOfLines(const int32_t*, int32_t) {
  keys_.Clear();
  return 0;
}

MsgStatus MSG_Pane::CloseView() {
  if (MessageView()) SetMessageView(nullptr);
  return 0;
}

// sentFolder_ remembers the answer for sentFolderOf_: 2 means not yet worked out, 1 yes, 0 no. The
// flags are looked at again only when the shown folder changes.
bool MSG_Pane::ShowsSentMail() {
  // A pane that shows another folder now asks again.
  MSG_FolderInfo* folder = ShownFolder();
  if (folder != sentFolderOf_) sentFolder_ = 2;
  if (sentFolder_ == 2) {
    sentFolderOf_ = folder;
    sentFolder_ = folder && (folder->FlagWord() & (folderflag::kSent | folderflag::kQueue)) ? 1 : 0;
  }
  return sentFolder_ == 1;
}

void MSG_Pane::SetPostDeliveryInfo(MSG_AfterDeliveryRecord* record) {
  if (postDelivery_ && postDelivery_ != record) delete postDelivery_;
  postDelivery_ = record;
}

// The jobs the mail library runs as "mailbox:" loads: background jobs
// ("mailbox:?background"), queued copies ("mailbox:copymessages") and the
// bytes of a local folder's message to show, compaction and queued
// delivery.
namespace {

// A shown message of a local folder: the bytes after its envelope line.
struct OpenedMessage {
  FILE* file = nullptr;
  // Bytes of this message still to be handed out. The file can go on with other messages, so this
  // count, not the end of the file, marks where to stop.
  int32_t left = 0;
};

int BeginOpenFolder(void*, const char* path, const char*, int32_t, void** folderState) {
  if (!path || !*path) return -1;
  *folderState = strdup(path);
  return *folderState ? 101 : -207;
}

void CloseFolder(void* folderState) { std::free(folderState); }

// Finds the message in the folder's summary, by number if it is 0 or more, else by message-id, and
// leaves the file placed at the first byte to show. CloseMessage ends the state.
int BeginOpenMessage(void*, const char* path, const char* messageId, int32_t number, void*, void** messageState,
                     int32_t* contentLength) {
  MailDB* db = nullptr;
  if (!path || MailDB::OpenSummary(path, false, &db, false) != 0 || !db) return -1;
  MessageKey key = number >= 0 ? static_cast<MessageKey>(number) : kMsgKeyNone;
  if (key == kMsgKeyNone && messageId && *messageId) {
    std::string id = messageId;
    if (!id.empty() && id.back() == '>') id.pop_back();
    if (!id.empty() && id.front() == '<') id.erase(0, 1);
    key = db->KeyForMessageId(id.c_str());
  }
  NeoMessageHdr* h = key == kMsgKeyNone ? nullptr : db->HeaderForKey(key);
  // Offset and length are copied out here, since the header is released and the summary closed
  // before the file is read. From then on h is only tested for null, not followed.
  uint32_t offset = h ? h->MessageOffset() : 0, length = h ? h->ByteLength() : 0;
  if (h) h->release();
  db->Close(false);
  if (!h) return -419;  // "The specified message doesn't exist in that folder."
  FILE* file = std::fopen(path, "rb");
  if (!file) return -1;
  char line[1024];
  // Reading the first line serves two ends: it shows whether there is an envelope line, and its
  // length says how much to skip. Without one the file goes back to the offset.
  if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0 || !std::fgets(line, sizeof line, file)) {
    std::fclose(file);
    return -1;
  }
  uint32_t skipped = static_cast<uint32_t>(std::strlen(line));
  if (std::strncmp(line, "From ", 5) != 0) {
    std::fseek(file, static_cast<long>(offset), SEEK_SET);
    skipped = 0;
  }
  auto* m = new OpenedMessage;
  m->file = file;
  // For a length of 500 and an envelope line of 45 bytes, 455 are left. The comparison keeps the
  // unsigned subtraction from wrapping when the length is too small.
  m->left = length > skipped ? static_cast<int32_t>(length - skipped) : 0;
  *messageState = m;
  *contentLength = m->left;
  return 101;
}

int32_t ReadMessageData(void* messageState, char* buffer, int32_t count) {
  auto* m = static_cast<OpenedMessage*>(messageState);
  if (!m || !m->file) return -1;
  int32_t want = count < m->left ? count : m->left;
  if (want <= 0) return 0;
  size_t n = std::fread(buffer, 1, static_cast<size_t>(want), m->file);
  // An answer of 0 means the end, so a read error has to be told apart from it.
  if (n == 0) return std::ferror(m->file) ? -1 : 0;
  m->left -= static_cast<int32_t>(n);
  return static_cast<int32_t>(n);
}

void CloseMessage(void* messageState) {
  auto* m = static_cast<OpenedMessage*>(messageState);
  if (m && m->file) std::fclose(m->file);
  delete m;
}

void* LocateJobPane(ViewContext* context, URLRecord* record, const char*) {
  // The pane that started the load is preferred while it lives; otherwise a pane of the same
  // window will do, but not one from another window.
  if (record && record->mailData && MSG_Pane::PaneExists(record->mailData)) return record->mailData;
  return context ? MSG_Pane::FindPane(context, 0, true) : nullptr;
}

}  // namespace

const MailboxJobs* msg_MailboxJobs() {
  // Built once on the first call and kept for the rest of the run, so the returned pointer stays
  // valid. Entries not set here are null.
  static const MailboxJobs table = [] {
    MailboxJobs t{};
    t.locatePane = LocateJobPane;
    t.stepBackgroundTask = msg_Background::StepForUrl;
    t.beginCopyMessages = MSG_BeginCopyMessages;
    t.runCopyStep = MSG_RunCopyStep;
    t.beginOpenFolder = BeginOpenFolder;
    t.closeFolder = CloseFolder;
    t.beginOpenMessage = BeginOpenMessage;
    t.readMessageData = ReadMessageData;
    t.closeMessage = CloseMessage;
    t.fetchPartialMessage = [](void* pane, URLRecord* record, const char* uidl) {
      MSG_RememberUidl(static_cast<MSG_Pane*>(pane), record, uidl);
    };
    t.partialMessageNotice = [](const char* address, MimeHeaderSet* headers) {
      return MSG_TruncatedMessageNotice(nullptr, address, nullptr, headers);
    };
    t.searchStep = [](ViewContext* context) { return static_cast<int>(MSG_ProcessSearch(context)); };
    t.searchAbort = [](ViewContext* context) { MSG_InterruptSearch(context); };
    t.beginCompressFolder = [](void* pane, URLRecord* record, const char* path, void** job) {
      // The pane may have closed between the request and this call, so it is checked before the
      // cast.
      if (!pane || !MSG_Pane::PaneExists(pane)) return -1;
      return msg_CompactBegin(static_cast<MSG_Pane*>(pane), record, path, job);
    };
    // The step and finish routines get null for everything but the job, so the job state must
    // carry all they need.
    t.compressFolderStep = [](void* job) { return msg_CompactStep(nullptr, nullptr, nullptr, job); };
    t.finishCompressFolder = [](void* job) { msg_CompactFinish(nullptr, nullptr, job); };
    t.beginDeliverQueued = [](void* pane, URLRecord* record, void** job) {
      if (!pane || !MSG_Pane::PaneExists(pane)) return -1;
      return msg_QueueDeliveryBegin(static_cast<MSG_Pane*>(pane), record, job);
    };
    t.deliverQueuedStep = [](void* job) { return msg_QueueDeliveryStep(nullptr, nullptr, job); };
    t.finishDeliverQueued = [](void* job) { msg_QueueDeliveryFinish(nullptr, nullptr, job); };
    return t;
  }();
  return &table;
}

void msg_DisplayAttachmentsUrl(ViewContext* context) { MIME_ToggleAttachmentPane(context); }

void msg_ToggleAttachmentsOfPane(ViewContext* context, void* displayPane) {
  MSG_Pane* pane = displayPane && MSG_Pane::PaneExists(displayPane) ? static_cast<MSG_Pane*>(displayPane) : nullptr;
  // A pane that is gone or is no message pane is replaced by a message pane of this window or,
  // because the search is not strict, of any window.
  if (!pane || pane->PaneKind() != MSG_MESSAGEPANE)
    pane = context ? MSG_Pane::FindPane(context, MSG_MESSAGEPANE, false) : nullptr;
  void* data = nullptr;
  const MSG_MessagePaneCallbacks* hooks = MSG_MessageViewHooks(pane, &data);
  if (hooks && hooks->toggleAttachments) hooks->toggleAttachments(pane, data);
}
