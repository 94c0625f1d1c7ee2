#include "mail/panes/msgnewsdownload.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "mail/folders/msgnewsfolder.h"
#include "mail/panes/msgpane.h"
#include "mail/store/msgflags.h"
#include "mail/store/msghdr.h"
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

class DownloadNewsArticlesToNewsDB {
 public:
  DownloadNewsArticlesToNewsDB(MSG_Pane* pane, MSG_FolderInfoNews* folder, NewsGroupDB* db, MSG_DownloadDone done,
                               void* closure)
      : pane_(pane), folder_(folder), db_(db), done_(done), closure_(closure) {}
  ~DownloadNewsArticlesToNewsDB() {
    if (header_) header_->release();
    if (db_) db_->Close(true);
    if (done_) done_(closure_, status_);
  }
  XPUint32Array& Keys() { return keys_; }
  // 0 when a load started, 101 when nothing is left.
  int DownloadNext();
  int WriteLine(const char* bytes, int32_t length);
  void FinishArticle() {}
  static void MessageLoaded(URLRecord* record, int32_t status, ViewContext* context);

 private:
  ViewContext* Context() const { return pane_ ? pane_->WindowContext() : nullptr; }
  MSG_Pane* pane_;
  MSG_FolderInfoNews* folder_;
  NewsGroupDB* db_;
  MSG_DownloadDone done_;
  void* closure_;
  XPUint32Array keys_;
  uint32_t index_ = 0;
  MessageKey current_ = 0;
  NewsMessageHdr* header_ = nullptr;
  int32_t status_ = 0;
  bool failed_ = false;
  bool starting_ = false;
  bool ended_ = false;
};

// The download each running load writes into.
std::map<URLRecord*, DownloadNewsArticlesToNewsDB*>& Running() {
  static std::map<URLRecord*, DownloadNewsArticlesToNewsDB*> running;
  return running;
}

int PutBlock(void* data, const char* bytes, int32_t length) {
  return static_cast<DownloadNewsArticlesToNewsDB*>(data)->WriteLine(bytes, length);
}
void Complete(void* data) { static_cast<DownloadNewsArticlesToNewsDB*>(data)->FinishArticle(); }
void Abort(void*, int) {}
unsigned WriteReady(void*) { return 0x7fffffff; }

NetStream* OpenFolderAppendStream(OutputFormat, void*, URLRecord* record, ViewContext* context) {
  auto it = Running().find(record);
  if (it == Running().end()) return nullptr;
  return NET_MakeStream("Folder Append Stream", PutBlock, Complete, Abort, WriteReady, it->second, context);
}

void RegisterStream() {
  static bool registered = NET_AddContentConverter("*", kAppendToFolder, nullptr, OpenFolderAppendStream) == 0;
  (void)registered;
}

}  // namespace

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
  if (c && c->ops && c->ops->setProgressPercent)
    c->ops->setProgressPercent(c, static_cast<int32_t>(index_ * 100 / keys_.Count()));
  header_ = db_->GetNewsHdrForKey(current_);
  if (header_ && (header_->FlagBits() & msgflag::kOffline)) header_->DropOfflineBody(db_->Database());
  char* url = folder_->MakeUrl(db_, current_);
  URLRecord* record = url ? NET_AllocURLRecord(url, 0) : nullptr;
  free(url);
  if (!record) return -207;
  record->mailData = pane_;
  record->internalLoad = 1;
  Running()[record] = this;
  // A load that ends inside its start runs its exit there: the loop below
  // takes the next article instead of the exit.
  starting_ = true;
  ended_ = false;
  int r = NET_BeginURLLoad(record, kAppendToFolder, c, MessageLoaded);
  starting_ = false;
  if (ended_) {
    ended_ = false;
    if ((status_ < 0 && status_ != -217) || failed_) return status_ < 0 ? status_ : -1;
    return DownloadNext();
  }
  if (r < 0) {
    Running().erase(record);
    return r;
  }
  return 0;
}

int DownloadNewsArticlesToNewsDB::WriteLine(const char* bytes, int32_t length) {
  if (failed_) return -250;
  if (!header_ || length <= 0) return length > 0 ? length : 0;
  NeoMakeDatabaseCurrent(db_->Database());
  int32_t n = header_->AppendOfflineBody(bytes, length, db_->Database());
  if (n < 0) {
    failed_ = true;
    FE_ShowAlert(Context(), FE_MessageText(-207));
    return -207;
  }
  return length;
}

void DownloadNewsArticlesToNewsDB::MessageLoaded(URLRecord* record, int32_t status, ViewContext*) {
  auto it = Running().find(record);
  if (it == Running().end()) return;
  DownloadNewsArticlesToNewsDB* self = it->second;
  Running().erase(it);
  self->status_ = status;
  if (self->header_ && status >= 0 && !self->failed_) {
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
  if (self->starting_) {
    self->ended_ = true;
    return;
  }
  // A server error on one article (it expired) skips it; others end the run.
  if ((status < 0 && status != -217) || self->failed_ || self->DownloadNext() != 0) delete self;
}

int MSG_DownloadArticlesToNewsDB(MSG_Pane* pane, MSG_FolderInfoNews* folder, const XPUint32Array* keys,
                                 MSG_DownloadDone done, void* closure) {
  if (!folder) return -1;
  uint32_t error = 0;
  NewsGroupDB* db = folder->OpenNewsSummary(false, &error);
  if (!db) return error == MsgErrOutOfMemory ? -207 : -1;
  RegisterStream();
  auto* job = new DownloadNewsArticlesToNewsDB(pane, folder, db, done, closure);
  if (keys && keys->Count() > 0) {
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
