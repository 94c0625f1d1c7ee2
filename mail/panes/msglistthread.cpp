// The list-thread job (see msglistthread.h).
#include "mail/panes/msglistthread.h"

#include <new>

#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgtpane.h"
#include "mail/store/folderinfo.h"
#include "mail/store/msgview.h"
#include "runtime/frontend/femail.h"
#include "runtime/viewcontext.h"

// The view calls this as it goes away. Unsubscribing takes the listener off the announcer, and
// ViewClosed nulls the job's pointer, so later steps and the destructor leave the closed view
// alone.
void MSG_ListThreadViewChangeListener::AnnouncerClosing(ChangeAnnouncer* announcer) {
  if (announcer) announcer->Unsubscribe(this);
  if (job_) job_->ViewClosed();
}

MSG_ListThreadState::MSG_ListThreadState(MessageDBView* view, MSG_Pane* pane, bool fetchAfter, int32_t total)
    : view_(view), owner_(pane), total_(total), fetchAfter_(fetchAfter) {
  if (view_) {
    listener_ = new (std::nothrow) MSG_ListThreadViewChangeListener(this);
    if (listener_) view_->Subscribe(listener_);
  }
}

MSG_ListThreadState::~MSG_ListThreadState() {
  if (listener_ && view_) view_->Unsubscribe(listener_);
  delete listener_;
}

// Lists one batch and asks to be called again until the cursor comes back as -1 or the step fails.
// A view that has closed, or is no thread view, ends the job at once.
int MSG_ListThreadState::DoSomeWork() {
  auto* threads = dynamic_cast<ThreadDBView*>(view_);
  if (!threads || ended_) return kBackgroundDone;
  // The sort kept in the folder's summary. Both values stay 0 without a database or info record.
  uint32_t storedType = 0;
  uint8_t storedOrder = 0;
  MessageDB* db = threads->Database();
  if (NeoFolderInfo* info = db ? db->GetFolderInfoRecord() : nullptr) info->GetSortInfo(&storedType, &storedOrder);
  const MsgError listed = threads->ListThreadsStep(&cursor_, kBatch, &done_);
  if (MSG_Pane* pane = Pane()) {
    if (ViewContext* context = pane->WindowContext(); context && context->ops) {
      // The product is taken as a double, so done_ * 100 cannot overflow 32 bits. 50 of 200 gives
      // 25, and a total of 0 shows 0.
      const int32_t percent = total_ > 0 ? static_cast<int32_t>(static_cast<double>(done_) * 100.0 / total_) : 0;
      if (context->ops->setProgressPercent) context->ops->setProgressPercent(context, percent);
      if (context->ops->showProgressText) context->ops->showProgressText(context, "Loading summary file...");
    }
  }
  if (listed == 0 && cursor_ != -1) return kBackgroundContinue;
  ended_ = true;
  threads->ListingEnded(storedType, storedOrder);
  return kBackgroundDone;
}

bool MSG_ListThreadState::AllDone(int32_t) {
  // Stopped early: what was listed is still put in its order.
  if (!ended_ && view_) {
    if (auto* threads = dynamic_cast<ThreadDBView*>(view_)) {
      uint32_t storedType = 0;
      uint8_t storedOrder = 0;
      MessageDB* db = threads->Database();
      if (NeoFolderInfo* info = db ? db->GetFolderInfoRecord() : nullptr) info->GetSortInfo(&storedType, &storedOrder);
      threads->ListingEnded(storedType, storedOrder);
    }
    ended_ = true;
  }
  // A pane going away has no folder left to tell about.
  MSG_Pane* pane = owner_;
  // The pane may be gone by now, so the pointer is checked against the living panes before it is
  // used.
  MSG_FolderInfo* folder = pane && MSG_Pane::PaneExists(pane) ? pane->ShownFolder() : nullptr;
  if (!folder) return true;
  // Kind 2 is a newsgroup: its new articles are fetched only after the stored threads are listed.
  if (fetchAfter_ && folder->FolderKind() == 2 && pane->PaneKind() == MSG_THREADPANE) {
    static_cast<MSG_ThreadPane*>(pane)->FetchNewArticles();
  } else if (folder->AsMailFolder()) {
    FE_NotifyPaneChange(pane, true, 3, reinterpret_cast<uintptr_t>(folder));
    FE_NotifyPaneChange(pane, true, 4, reinterpret_cast<uintptr_t>(folder));
  }
  pane->NoticeBegin(0, 0, 0);
  pane->NoticeEnd(0, 0, 0);
  return true;
}

MsgStatus MSG_Pane::StartListThreads() {
  auto* view = static_cast<MessageDBView*>(MessageView());
  MSG_FolderInfo* folder = ShownFolder();
  if (!view || !folder) return eNO_SUCH_FOLDER;
  folder->RefreshCounts();
  auto* job = new MSG_ListThreadState(view, this, true, folder->MessageTotal());
  if (!job) return eOUT_OF_MEMORY;
  // A job that did not begin is deleted here, and its destructor takes the listener off the view.
  if (job->Begin(this) != 0) {
    delete job;
    return eOUT_OF_MEMORY;
  }
  return eSUCCESS;
}
