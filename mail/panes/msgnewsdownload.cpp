/*
 * Fetches newsgroup articles one by one into a group's summary or a local mail folder, runs
 * whole-group downloads for offline reading, and purges groups by their retention settings. An
 * offline run queues a group's header load, then searches the summary for the wanted articles; the
 * keys found go to the article job, and its done callback leads back up to the next group. These
 * download jobs are heap objects that delete themselves, and a load or search may finish inside
 * the call that starts it, so flags record who may delete. Static maps lead from a URL record or a
 * pane back to its job.
 */
#include "mail/panes/msgnewsdownload.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <utility>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgnewshost.h"
#include "mail/panes/msgchain.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgofflinesearch.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgurlq.h"
#include "mail/store/msgflags.h"
#include "mail/store/msghdr.h"
#include "mail/store/msgsearch.h"
#include "mail/store/msgsearchframe.h"
#include "mail/store/newsdb.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "objdb/neoapp.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/viewcontext.h"

namespace {

constexpr OutputFormat kAppendToFolder = 79;

// One run over a list of keys. If DownloadNext returns nonzero to the function that created the
// job, that function deletes it; once a load is pending, MessageLoaded either moves the job on to
// the next key or deletes it.
class DownloadNewsArticlesToNewsDB {
 public:
  DownloadNewsArticlesToNewsDB(MSG_Pane* pane, MSG_FolderInfoNews* folder, NewsGroupDB* db, MSG_DownloadDone done,
                               void* closure)
      : pane_(pane), folder_(folder), db_(db), done_(done), closure_(closure) {}
  // Deleting the job is what reports its end, so done_ runs once whichever path deletes it. The
  // header reference is given up before the summary it came from is closed, and the callback comes
  // last, when this job no longer holds the summary open.
  ~DownloadNewsArticlesToNewsDB() {
    if (header_) header_->release();
    if (db_) db_->Close(true);
    if (done_) done_(closure_, status_);
  }
  XPUint32Array& Keys() { return keys_; }
  // Articles go into the mailbox of this local folder instead of the
  // group's offline store.
  void AppendTo(MSG_FolderInfoMail* folder) { into_ = folder; }
  // 0 when a load started, 101 when nothing is left.
  int DownloadNext();
  int WriteLine(const char* bytes, int32_t length);
  void FinishArticle() {}
  static void MessageLoaded(URLRecord* record, int32_t status, ViewContext* context);

 private:
  // A pane closed while its articles come in shows no more progress.
  ViewContext* Context() const { return pane_ && MSG_Pane::PaneExists(pane_) ? pane_->WindowContext() : nullptr; }
  MSG_Pane* pane_;
  MSG_FolderInfoNews* folder_;
  NewsGroupDB* db_;
  MSG_DownloadDone done_;
  void* closure_;
  XPUint32Array keys_;
  // Already advanced past the article being loaded, so it doubles as the one-based number in the
  // progress texts.
  uint32_t index_ = 0;
  MessageKey current_ = 0;
  // Reference held for the article being loaded, released before the next one; null when the
  // summary has no header for the key.
  NewsMessageHdr* header_ = nullptr;
  // Result of the latest finished load and the value handed to done_; it stays 0 while no load has
  // finished.
  int32_t status_ = 0;
  // Set when an article could not be stored, even if its load succeeded. It ends the run.
  bool failed_ = false;
  // True only while NET_BeginURLLoad is on the stack. MessageLoaded then sets ended_ and leaves
  // the job alone, because DownloadNext is still using it.
  bool starting_ = false;
  bool ended_ = false;
  MSG_FolderInfoMail* into_ = nullptr;
  std::string article_;
};

// The download each running load writes into.
std::map<URLRecord*, DownloadNewsArticlesToNewsDB*>& Running() {
  // An entry lasts from just before the load begins until its exit routine runs or its start
  // fails. Callbacks treat a record without an entry as having no job.
  static std::map<URLRecord*, DownloadNewsArticlesToNewsDB*> running;
  return running;
}

int PutBlock(void* data, const char* bytes, int32_t length) {
  return static_cast<DownloadNewsArticlesToNewsDB*>(data)->WriteLine(bytes, length);
}
void Complete(void* data) { static_cast<DownloadNewsArticlesToNewsDB*>(data)->FinishArticle(); }
void Abort(void*, int) {}
// Sets no practical limit on a block, since WriteLine takes each block whole.
unsigned WriteReady(void*) { return 0x7fffffff; }

NetStream* OpenFolderAppendStream(OutputFormat, void*, URLRecord* record, ViewContext* context) {
  auto it = Running().find(record);
  if (it == Running().end()) return nullptr;
  return NET_MakeStream("Folder Append Stream", PutBlock, Complete, Abort, WriteReady, it->second, context);
}

void RegisterStream() {
  // The initialiser of a function-local static runs on the first call only, so later downloads do
  // not add the converter again.
  static bool registered = NET_AddContentConverter("*", kAppendToFolder, nullptr, OpenFolderAppendStream) == 0;
  (void)registered;
}

}  // namespace

// Moves to the next key and begins its load. A negative result means the run cannot go on; the job
// is not deleted here, so whoever called must delete it on any nonzero answer.
int DownloadNewsArticlesToNewsDB::DownloadNext() {
  if (header_) header_->release();
  header_ = nullptr;
  if (index_ >= keys_.Count()) return 101;
  current_ = keys_.Item(index_++);
  char text[200];
  snprintf(text, sizeof text, "Retrieving %ld of %ld articles\n  in newsgroup %.100s", static_cast<long>(index_),
           static_cast<long>(keys_.Count()), folder_->BestDisplayName());
  ViewContext* c = Context();
  if (c && c->ops && c->ops->showProgressText) c->ops->showProgressText(c, text);
  // Counts the article being started: with 3 keys the bar shows 33, 66 and 100, and 100 appears
  // while the last one is still loading.
  if (c && c->ops && c->ops->setProgressPercent)
    c->ops->setProgressPercent(c, static_cast<int32_t>(index_ * 100 / keys_.Count()));
  header_ = db_->GetNewsHdrForKey(current_);
  article_.clear();
  // WriteLine appends block by block, so a body stored earlier must go first or the new text would
  // follow the old. A download into a mail folder leaves the stored body untouched.
  if (!into_ && header_ && (header_->FlagBits() & msgflag::kOffline)) header_->DropOfflineBody(db_->Database());
  char* url = folder_->MakeUrl(db_, current_);
  URLRecord* record = url ? NET_AllocURLRecord(url, 0) : nullptr;
  free(url);
  if (!record) return -207;
  record->mailData = pane_;
  record->internalLoad = 1;
  // Must be entered before the load begins: opening the stream and the exit routine both find the
  // job through this record, and both may run inside the call below.
  Running()[record] = this;
  // A load that ends inside its start runs its exit there: the loop below
  // takes the next article instead of the exit.
  starting_ = true;
  ended_ = false;
  int r = NET_BeginURLLoad(record, kAppendToFolder, c, MessageLoaded);
  starting_ = false;
  // Tested before r, because MessageLoaded has already released the record. A status of -217 goes
  // on to the next key, -434 is returned as it is, and a storage failure under a non-negative
  // status becomes -1.
  if (ended_) {
    ended_ = false;
    if ((status_ < 0 && status_ != -217) || failed_) return status_ < 0 ? status_ : -1;
    return DownloadNext();
  }
  // The exit routine did not run, so the entry is removed here; the caller deletes the job next
  // and the map must not keep a pointer to it.
  if (r < 0) {
    Running().erase(record);
    return r;
  }
  return 0;
}

// Takes one block of article text and returns the number of bytes consumed, or a negative code on
// failure. For a folder the text only gathers in memory until MessageLoaded; for the summary it
// goes straight into the header's offline body. Without a header the bytes are accepted and
// dropped, so the load can still run to its end.
int DownloadNewsArticlesToNewsDB::WriteLine(const char* bytes, int32_t length) {
  if (failed_) return -250;
  if (into_) {
    if (length > 0) article_.append(bytes, size_t(length));
    return length > 0 ? length : 0;
  }
  if (!header_ || length <= 0) return length > 0 ? length : 0;
  NeoMakeDatabaseCurrent(db_->Database());
  int32_t n = header_->AppendOfflineBody(bytes, length, db_->Database());
  if (n < 0) {
    // Later blocks are refused with -250, so the alert appears once, and MessageLoaded will not
    // mark the partial body as offline.
    failed_ = true;
    FE_ShowAlert(Context(), FE_MessageText(kMsgOutOfMemoryAlert));
    return -207;
  }
  return length;
}

// Exit routine of each article load: stores or marks the result, then starts the next article or
// ends the run.
void DownloadNewsArticlesToNewsDB::MessageLoaded(URLRecord* record, int32_t status, ViewContext*) {
  auto it = Running().find(record);
  if (it == Running().end()) return;
  DownloadNewsArticlesToNewsDB* self = it->second;
  // Removed before anything below can start another load or delete the job.
  Running().erase(it);
  self->status_ = status;
  if (self->into_) {
    // Only a whole article becomes a message; a failed load leaves nothing.
    const bool read = self->header_ && (self->header_->FlagBits() & msgflag::kRead);
    // The read state of the summary's header is carried over to the new message. If the folder
    // refuses the message, -434 replaces the load's own status, so that done_ receives it.
    if (status >= 0 && !self->article_.empty() && self->into_->AppendFetchedMessage(self->article_, read) < 0) {
      self->failed_ = true;
      self->status_ = -434;
      FE_ShowAlert(self->Context(), FE_MessageText(kMsgErrorWritingMail));
    }
    self->article_.clear();
  } else if (self->header_ && status >= 0 && !self->failed_) {
    // Only a complete body is flagged as offline. Clearing the mark keeps the article out of a
    // later run that is started without keys, and the commit follows each article rather than the
    // whole run.
    self->db_->MarkOffline(self->current_, true, nullptr);
    self->db_->MarkMarked(self->current_, false, nullptr);
    self->db_->Commit(false);
  }
  char text[96];
  snprintf(text, sizeof text, "Received %ld of %ld messages", static_cast<long>(self->index_),
           static_cast<long>(self->keys_.Count()));
  ViewContext* c = self->Context();
  if (c && c->ops && c->ops->showProgressText) c->ops->showProgressText(c, text);
  NET_ReleaseURLRecord(record);
  // DownloadNext is still on the stack and reads the outcome from status_ and failed_; deleting
  // the job or starting the next load here would pull it out from under that call.
  if (self->starting_) {
    self->ended_ = true;
    return;
  }
  // A server error on one article (it expired) skips it; others end the run.
  if ((status < 0 && status != -217) || self->failed_ || self->DownloadNext() != 0) delete self;
}

// When every load ends inside its start, the answer is 101 and done has already run, because
// deleting the job calls it. When the folder is null or the summary cannot be opened there is no
// job yet, so done is not called; MatchingDownload::SearchDone relies on that difference.
int MSG_DownloadArticlesToNewsDB(MSG_Pane* pane, MSG_FolderInfoNews* folder, const XPUint32Array* keys,
                                 MSG_DownloadDone done, void* closure) {
  if (!folder) return -1;
  uint32_t error = 0;
  NewsGroupDB* db = folder->OpenNewsSummary(false, &error);
  if (!db) return error == MsgErrOutOfMemory ? -207 : -1;
  RegisterStream();
  auto* job = new DownloadNewsArticlesToNewsDB(pane, folder, db, done, closure);
  if (keys && keys->Count() > 0) {
    // The keys are copied because the loads may outlast this call and the caller's array.
    for (uint32_t i = 0; i < keys->Count(); ++i) job->Keys().Append(keys->Item(i));
  } else {
    XPUint32Array marked;
    db->ListKeysMatching([](NeoMessageHdr* h) { return (h->FlagBits() & msgflag::kMarked) != 0; }, &marked);
    for (uint32_t i = 0; i < marked.Count(); ++i) job->Keys().Append(marked.Item(i));
  }
  int r = job->DownloadNext();
  if (r != 0) delete job;
  return r;
}

// Unlike the summary download, an empty key list does not fall back to the marked headers.
int MSG_DownloadArticlesToFolder(MSG_Pane* pane, MSG_FolderInfoNews* folder, const XPUint32Array& keys,
                                 MSG_FolderInfoMail* destination, MSG_DownloadDone done, void* closure) {
  // Until the job exists no destructor will call done, so each early exit reports through here.
  auto refuse = [&](int r) {
    if (done) done(closure, r);
    return r;
  };
  if (!folder || !destination) return refuse(-1);
  if (keys.Count() == 0) return refuse(101);
  uint32_t error = 0;
  NewsGroupDB* db = folder->OpenNewsSummary(false, &error);
  if (!db) return refuse(error == MsgErrOutOfMemory ? -207 : -1);
  RegisterStream();
  auto* job = new DownloadNewsArticlesToNewsDB(pane, folder, db, done, closure);
  job->AppendTo(destination);
  for (uint32_t i = 0; i < keys.Count(); ++i) job->Keys().Append(keys.Item(i));
  int r = job->DownloadNext();
  if (r != 0) delete job;
  return r;
}

namespace {

// A download of the articles a search of the group's summary finds. It
// owns the search pane and its frame until the fetching has ended.
class MatchingDownload {
 public:
  MatchingDownload(MSG_Pane* holder, MSG_FolderInfoNews* folder, MSG_DownloadDone done, void* closure)
      : holder_(holder), folder_(folder), done_(done), closure_(closure) {}
  // Also runs when Start failed halfway, so the search pane and the summary may each still be
  // null.
  ~MatchingDownload() {
    if (search_) {
      MSG_SearchFrameDestroy(search_);
      delete search_;
    }
    if (db_) db_->Close(false);
  }
  // Starts the job, which deletes itself once it has ended: 0 when the
  // search runs or already ended (done was called), else the error (done
  // is not called, the job is gone).
  static int Run(MatchingDownload* job, const std::vector<MSG_NewsDownloadTerm>& terms);

 private:
  int Start(const std::vector<MSG_NewsDownloadTerm>& terms);
  static void Hit(void* data, uint32_t key);
  static void SearchDone(void* data);
  static void Fetched(void* data, int32_t status);
  ViewContext* Context() const { return holder_ ? holder_->WindowContext() : nullptr; }

  MSG_Pane* holder_;
  MSG_FolderInfoNews* folder_;
  MSG_DownloadDone done_;
  void* closure_;
  MSG_OfflineNewsSearchPane* search_ = nullptr;
  NewsGroupDB* db_ = nullptr;
  XPUint32Array keys_;
  // While inSearchDone_ or starting_ is set, a caller further up the stack still uses the object,
  // so Fetched only sets ended_. The outermost of Run, SearchDone and Fetched does the deleting,
  // once.
  bool inSearchDone_ = false;
  bool starting_ = false;  // a search that fails to start may end inside Start
  bool ended_ = false;
};

int MatchingDownload::Run(MatchingDownload* job, const std::vector<MSG_NewsDownloadTerm>& terms) {
  job->starting_ = true;
  int r = job->Start(terms);
  job->starting_ = false;
  // The search ended inside Start and done has been called, so the answer is 0 even if Start
  // returned an error; otherwise the caller would handle the same end twice.
  if (job->ended_) {
    delete job;
    return 0;
  }
  if (r != 0) delete job;
  return r;
}

// Opens the summary and builds a search with this group as its one scope. On an error it leaves
// what it has made to the destructor, which Run triggers.
int MatchingDownload::Start(const std::vector<MSG_NewsDownloadTerm>& terms) {
  uint32_t error = 0;
  db_ = folder_->OpenNewsSummary(false, &error);
  if (!db_) return error == MsgErrOutOfMemory ? -207 : -1;
  MSG_Master* master = holder_ ? holder_->Master() : nullptr;
  search_ = new MSG_OfflineNewsSearchPane(Context(), master);
  if (MSG_SearchFrameCreate(search_, Context()) != 1) return -1;
  MSG_SearchFrame* frame = search_->Frame();
  MSG_ScopeFolder scope;
  scope.folder = folder_;
  scope.name = folder_->FolderName() ? folder_->FolderName() : "";
  scope.newsGroup = scope.name;
  scope.isNews = true;
  scope.flags = folder_->FlagWord();
  scope.messageCount = folder_->MessageTotal();
  if (frame->AddScope(scopeOfflineNewsgroup, scope) != SearchError_Success) return -1;
  for (const MSG_NewsDownloadTerm& t : terms) {
    MSG_SearchTermValue value;
    value.attribute = t.attribute;
    value.u.number = t.value;
    if (frame->AddTerm(t.attribute, t.op, &value, t.isAnd, nullptr) != SearchError_Success) return -1;
  }
  frame->SetUrl("search-libmsg:");
  // Both routines must be in place before Start, since the search may finish inside it.
  search_->SetHitRoutine(Hit, this);
  search_->SetDoneRoutine(SearchDone, this);
  return frame->Start() == SearchError_Success ? 0 : -1;
}

void MatchingDownload::Hit(void* data, uint32_t key) {
  auto* self = static_cast<MatchingDownload*>(data);
  // Articles already stored are skipped here, so the count shown covers only those still to be
  // fetched.
  if (self->db_->HasOfflineBody(key)) return;
  self->keys_.Append(key);
  char text[80];
  snprintf(text, sizeof text, "Found %ld articles to retrieve", static_cast<long>(self->keys_.Count()));
  ViewContext* c = self->Context();
  if (c && c->ops && c->ops->showProgressText) c->ops->showProgressText(c, text);
}

// Called from the end of the search's load: the search pane is still in
// use until that returns, so this run is deleted on the way out.
void MatchingDownload::SearchDone(void* data) {
  auto* self = static_cast<MatchingDownload*>(data);
  self->inSearchDone_ = true;
  if (self->keys_.Count() == 0) {
    // No hits counts as a normal end with status 0. It also keeps an empty list from reaching the
    // download function, which would fetch the marked headers instead.
    Fetched(self, 0);
  } else {
    int r = MSG_DownloadArticlesToNewsDB(self->holder_, self->folder_, &self->keys_, Fetched, self);
    // Without a summary the fetch never began: nothing will call back.
    if (r == -1 && !self->ended_) Fetched(self, -1);
  }
  self->inSearchDone_ = false;
  if (self->ended_ && !self->starting_) delete self;
}

void MatchingDownload::Fetched(void* data, int32_t status) {
  auto* self = static_cast<MatchingDownload*>(data);
  // Keeps done_ to a single call.
  if (self->ended_) return;
  self->ended_ = true;
  if (self->done_) self->done_(self->closure_, status);
  if (!self->inSearchDone_ && !self->starting_) delete self;
}

}  // namespace

int MSG_DownloadMatchingArticlesToNewsDB(MSG_Pane* holder, MSG_FolderInfoNews* folder,
                                         const std::vector<MSG_NewsDownloadTerm>& terms, MSG_DownloadDone done,
                                         void* closure) {
  if (!holder || !folder) return -1;
  return MatchingDownload::Run(new MatchingDownload(holder, folder, done, closure), terms);
}

namespace {

// One download run for offline reading: the groups, one after the other,
// headers first. Deletes itself at the end.
class msg_OfflineNewsDownload {
 public:
  explicit msg_OfflineNewsDownload(MSG_Pane* pane) : pane_(pane) {}
  int DownloadAll();
  int DownloadGroup(MSG_FolderInfoNews* group);

 private:
  // 0 when a group's load started; else the run has ended (and is gone).
  int NextGroup();
  MSG_FolderInfoNews* Resolve(const std::pair<MSG_NewsHost*, std::string>& entry) const;
  static void HeadersLoaded(URLRecord* record, int32_t status, ViewContext* context);
  static void BodiesDone(void* data, int32_t status);
  void FetchBodies();
  int End();

  MSG_Pane* pane_;
  // By host and name: a group may be unsubscribed while the run goes on.
  std::vector<std::pair<MSG_NewsHost*, std::string>> groups_;
  // Index of the next entry to try, already past the group in current_.
  size_t next_ = 0;
  MSG_FolderInfoNews* current_ = nullptr;
  bool started_ = false;
};

// One run per pane; HeadersLoaded finds its run here through the record's pane.
std::map<MSG_Pane*, msg_OfflineNewsDownload*>& Downloads() {
  static std::map<MSG_Pane*, msg_OfflineNewsDownload*> downloads;
  return downloads;
}

int msg_OfflineNewsDownload::DownloadAll() {
  MSG_Master* master = pane_->Master();
  msg_NewsHostArray* hosts = master ? master->NewsHostList() : nullptr;
  for (int32_t h = 0; hosts && h < hosts->Count(); ++h) {
    MSG_NewsHost* host = hosts->At(h);
    for (MSG_FolderInfoNews* group : host->GroupFolders())
      if (group->Subscribed() && group->FolderName() && group->MarkedForOffline())
        groups_.emplace_back(host, group->FolderName());
  }
  return NextGroup();
}

// A group of a category brings the groups of its category that follow it.
int msg_OfflineNewsDownload::DownloadGroup(MSG_FolderInfoNews* group) {
  MSG_NewsHost* host = group->Host();
  const char* name = group->FolderName();
  if (!host || !name) return NextGroup();
  groups_.emplace_back(host, name);
  if (host->IsCategory(name)) {
    const std::string category = host->CategoryOf(name);
    bool after = false;
    for (MSG_FolderInfoNews* f : host->GroupFolders()) {
      if (f == group) {
        after = true;
        continue;
      }
      if (after && f->FolderName() && host->CategoryOf(f->FolderName()) == category)
        groups_.emplace_back(host, f->FolderName());
    }
  }
  return NextGroup();
}

// The stored host pointer is compared with the current host list before it is used, because the
// host may have been removed meanwhile. Null makes NextGroup pass over the entry.
MSG_FolderInfoNews* msg_OfflineNewsDownload::Resolve(const std::pair<MSG_NewsHost*, std::string>& entry) const {
  MSG_Master* master = pane_->Master();
  msg_NewsHostArray* hosts = master ? master->NewsHostList() : nullptr;
  for (int32_t h = 0; hosts && h < hosts->Count(); ++h)
    if (hosts->At(h) == entry.first) return entry.first->GroupFolderNamed(entry.second.c_str());
  return nullptr;
}

int msg_OfflineNewsDownload::NextGroup() {
  current_ = nullptr;
  while (next_ < groups_.size() && !current_) current_ = Resolve(groups_[next_++]);
  if (!current_) return End();
  char* url = current_->MakeUrl(nullptr, -1);
  URLRecord* record = url ? NET_AllocURLRecord(url, 0) : nullptr;
  free(url);
  if (!record) return End();
  record->mailData = pane_;
  // A refused record still belongs to this function, so it is released and the next group gets its
  // turn.
  if (!MSG_UrlQueue::AppendForPane(record, HeadersLoaded, pane_, false, 1)) {
    NET_ReleaseURLRecord(record);
    return NextGroup();
  }
  started_ = true;
  return 0;
}

void msg_OfflineNewsDownload::HeadersLoaded(URLRecord* record, int32_t status, ViewContext*) {
  auto* pane = static_cast<MSG_Pane*>(record ? record->mailData : nullptr);
  if (!pane || !MSG_Pane::PaneExists(pane)) return;
  auto it = Downloads().find(pane);
  if (it == Downloads().end()) return;
  msg_OfflineNewsDownload* self = it->second;
  if (status == -201) {  // interrupted: no bodies for this group
    self->NextGroup();
    return;
  }
  self->FetchBodies();
}

void msg_OfflineNewsDownload::FetchBodies() {
  bool useDefaults = true, select = false, unreadOnly = false, byDate = false;
  int32_t days = 0;
  // The settings become search terms joined by "and": unread only with a limit of 30 days gives
  // "not read" and "age less than 30".
  MSG_ReadOfflineDownloadSettings(current_, &useDefaults, &select, &unreadOnly, &byDate, &days);
  std::vector<MSG_NewsDownloadTerm> terms;
  if (select && unreadOnly) terms.push_back({attribMsgStatus, opIsnt, msgflag::kRead});
  if (byDate) terms.push_back({attribAgeInDays, opIsLessThan, static_cast<uint32_t>(days)});
  // Without a condition every article is fetched: none carries this bit.
  if (terms.empty()) terms.push_back({attribMsgStatus, opIsnt, 0x80});
  // On a nonzero answer BodiesDone is not called, so the run has to be moved on here. On 0 it may
  // already have been called and have deleted this run, so nothing may touch members afterwards.
  if (MSG_DownloadMatchingArticlesToNewsDB(pane_, current_, terms, BodiesDone, this) != 0) NextGroup();
}

void msg_OfflineNewsDownload::BodiesDone(void* data, int32_t) {
  // The status is ignored: a group whose articles failed does not stop the groups after it.
  static_cast<msg_OfflineNewsDownload*>(data)->NextGroup();
}

int msg_OfflineNewsDownload::End() {
  // Result and pane are copied out because the object is deleted before they are used. The map
  // entry goes before the pane is told, so a new download for the pane can start from that
  // notification.
  const int result = started_ ? 0 : -1;
  MSG_Pane* pane = pane_;
  Downloads().erase(pane);
  delete this;
  // A run that never started leaves the telling to its caller.
  if (result == 0 && MSG_Pane::PaneExists(pane)) {
    if (dynamic_cast<MSG_GoOfflineState*>(pane->UrlChain())) {
      pane->ContinueUrlChain();
    } else if (ViewContext* c = pane->WindowContext(); c && c->ops && c->ops->allTransfersComplete) {
      c->ops->allTransfersComplete(c);
    }
  }
  return result;
}

}  // namespace

int MSG_StartOfflineNewsDownload(MSG_Pane* pane, MSG_FolderInfoNews* group) {
  if (!pane || Downloads().count(pane)) return -1;
  auto* job = new msg_OfflineNewsDownload(pane);
  // Registered before it starts, since End removes the entry and may run inside the call below.
  // That call may also delete the job, so only its result is used.
  Downloads()[pane] = job;
  return group ? job->DownloadGroup(group) : job->DownloadAll();
}

// ---- purging by the retention settings -------------------------------------

MSG_PurgeNewsgroupState::MSG_PurgeNewsgroupState(MSG_Pane* pane, MSG_FolderInfoNews* folder)
    : pane_(pane), folder_(folder) {}

MSG_PurgeNewsgroupState::~MSG_PurgeNewsgroupState() {
  if (db_) db_->Close(true);
}

void MSG_PurgeNewsgroupState::Show(const char* text) {
  ViewContext* c = pane_ ? pane_->WindowContext() : nullptr;
  if (c && c->ops && c->ops->showProgressText) c->ops->showProgressText(c, text);
}

// Takes a snapshot of the keys, so deleting headers does not disturb the walk. If the keys cannot
// be listed the list is empty and the first Step answers 101.
int MSG_PurgeNewsgroupState::Begin() {
  if (!folder_) return -1;
  uint32_t error = 0;
  db_ = folder_->OpenNewsSummary(false, &error);
  if (!db_) return -1;
  char text[500];
  snprintf(text, sizeof text, "Purging newsgroup %.400s...", folder_->BestDisplayName());
  Show(text);
  bool useDefaults = true;
  MSG_ReadHeaderRetention(folder_, &useDefaults, &method_, &onlyUnread_, &days_, &count_);
  MSG_ReadBodyRetention(folder_, &useDefaults, &bodyByAge_, &bodyDays_);
  if (db_->ListAllKeys(&keys_) != 0) keys_.Resize(0);
  total_ = static_cast<int32_t>(keys_.Count());
  return 0;
}

// Handles one key: first the stored body by age, then the header by the first rule that applies:
// read state, age, or count.
int MSG_PurgeNewsgroupState::Step() {
  if (!db_ || next_ >= keys_.Count()) {
    if (db_) db_->Close(true);
    db_ = nullptr;
    return 101;
  }
  const MessageKey key = keys_.Item(next_++);
  NewsMessageHdr* header = db_->GetNewsHdrForKey(key);
  // The key has no header any more; the walk simply goes on.
  if (!header) return 100;
  if (ViewContext* c = pane_ ? pane_->WindowContext() : nullptr; c && c->ops && c->ops->setProgressPercent && total_)
    c->ops->setProgressPercent(c, kept_ * 100 / total_);
  const int64_t now = static_cast<int64_t>(time(nullptr));
  const int64_t date = static_cast<int64_t>(header->Date());
  bool purgedBody = false;
  // Days become seconds at 86400 each, so 30 days is 2592000. The 64-bit product matters: in 32
  // bits it would overflow above 24855 days.
  if (bodyByAge_ && date < now - static_cast<int64_t>(bodyDays_) * 86400 && (header->FlagBits() & msgflag::kOffline)) {
    header->DropOfflineBody(db_->Database());
    purgedBody = true;
  }
  bool remove = false;
  if (onlyUnread_) {
    bool read = false;
    // A header goes only if its read state could be looked up and is read. This rule takes
    // precedence over the age and count methods.
    remove = db_->IsRead(key, &read) == 0 && read;
  } else if (method_ == 1) {
    remove = date < now - static_cast<int64_t>(days_) * 86400;
  } else if (method_ == 2) {
    // With 500 headers and a count of 300, the test holds for the first 200 keys and then stops at
    // 300 left. This depends on the keys being listed oldest first.
    remove = total_ - deleted_ > count_;  // the oldest go until count are left
  } else if (!purgedBody && !bodyByAge_) {
    header->release();
    next_ = keys_.Count();  // keeping everything: nothing more to do
    return 101;
  }
  if (remove) {
    ++deleted_;
    // The last argument is true on each 200th removal.
    db_->DeleteHeader(header, nullptr, false, deleted_ % 200 == 0);
    char text[500];
    snprintf(text, sizeof text, "Purging newsgroup %.400s...header %ld", folder_->BestDisplayName(),
             static_cast<long>(deleted_));
    Show(text);
  } else {
    ++kept_;
    // Commits at the 1st, 201st, 401st kept header and so on, rather than at each one.
    if (kept_ % 200 == 1) db_->Commit(false);
  }
  header->release();
  return 100;
}

// May follow a Step that has already closed the summary, hence the null test. It also clears the
// answer MSG_NewsgroupNeedsPurge left in the folder.
int MSG_PurgeNewsgroupState::End() {
  if (db_) db_->Close(true);
  db_ = nullptr;
  if (folder_) folder_->ClearNeedsCompaction();
  return 101;
}

bool MSG_NewsgroupNeedsPurge(MSG_FolderInfoNews* folder) {
  if (!folder || !folder->Subscribed()) return false;
  // A stored answer spares opening the summary again.
  if (folder->CleanupDecided()) return folder->NeedsCompaction();
  bool useDefaults = true, onlyUnread = false;
  NewsGroupDB::Retention headers, bodies;
  MSG_ReadHeaderRetention(folder, &useDefaults, &headers.kind, &onlyUnread, &headers.days, &headers.count);
  MSG_ReadBodyRetention(folder, &useDefaults, &bodies.kind, &bodies.days);
  uint32_t error = 0;
  NewsGroupDB* db = folder->OpenNewsSummary(false, &error);
  // Keeping only unread articles acts when a purge runs; alone it asks
  // for none.
  const bool needed = db && db->PurgeNeeded(headers, bodies);
  if (db) db->Close(false);
  folder->SetNeedsCompaction(needed);
  return needed;
}
