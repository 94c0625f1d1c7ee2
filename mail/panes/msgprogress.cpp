// The progress pane: new mail and news for an owner pane, run in the
// progress pane's own context so that the owner's window stays free.
#include "mail/panes/msgprogress.h"

#include <cstdlib>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgnewsfolder.h"
#include "mail/panes/msgcmd.h"
#include "mail/panes/msgfpane.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgnewslist.h"
#include "net/neturl.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/femail.h"
#include "runtime/viewcontext.h"

// Marks the owner busy for this pane's lifetime; the destructor lifts the mark if the owner still
// exists.
MSG_ProgressPane::MSG_ProgressPane(ViewContext* context, MSG_Master* master, MSG_Pane* owner)
    : MSG_Pane(context, master), owner_(owner) {
  if (context && context->type != VC_ProgressPane) context->type = VC_ProgressPane;
  if (owner_) owner_->SetProgressBusy(true);
}

MSG_ProgressPane::~MSG_ProgressPane() {
  if (MSG_Pane* owner = OwnerPane()) owner->SetProgressBusy(false);
  // The context may already point to another pane, whose link must survive.
  if (ViewContext* context = WindowContext(); context && context->mailPane == this) context->mailPane = nullptr;
}

// The owner can close while a load runs, so the stored pointer is checked against the existing
// panes on each use and forgotten once stale. Go through this method rather than reading owner_
// directly.
MSG_Pane* MSG_ProgressPane::OwnerPane() {
  if (owner_ && !PaneExists(owner_)) owner_ = nullptr;
  return owner_;
}

MSG_FolderInfo* MSG_ProgressPane::ShownFolder() {
  MSG_Pane* owner = OwnerPane();
  return owner ? owner->ShownFolder() : nullptr;
}

// Notices pass through to the owner, and are dropped when it is gone.
void MSG_ProgressPane::NoticeBegin(int32_t code, int32_t first, int32_t count) {
  if (MSG_Pane* owner = OwnerPane()) owner->NoticeBegin(code, first, count);
}

void MSG_ProgressPane::NoticeEnd(int32_t code, int32_t first, int32_t count) {
  if (MSG_Pane* owner = OwnerPane()) owner->NoticeEnd(code, first, count);
}

// Handles the two fetch commands while an owner exists; everything else goes to the base class.
// The owner's shown folder wins, and the first selected line counts only if there is none.
MsgStatus MSG_ProgressPane::RunCommand(int32_t command, const int32_t* lines, int32_t count) {
  MSG_Pane* owner = OwnerPane();
  if ((command != MSG_CMD_GetNewMail && command != MSG_CMD_GetNextChunkMessages) || !owner)
    return MSG_Pane::RunCommand(command, lines, count);
  MSG_FolderInfo* folder = owner->ShownFolder();
  if (!folder && lines && count > 0 && owner->PaneKind() == MSG_FOLDERPANE)
    folder = static_cast<MSG_FolderPane*>(owner)->FolderAtLine(lines[0]);
  if (folder && folder->FolderKind() == 2)
    return FetchNewArticles(static_cast<MSG_FolderInfoNews*>(folder), command == MSG_CMD_GetNextChunkMessages);
  // Further batches exist only for newsgroups, so other folders succeed with nothing done.
  if (command == MSG_CMD_GetNextChunkMessages) return eSUCCESS;
  return GetNewMailFor(owner, folder, true);
}

// Attaches a listing job to the group before the load starts. A job already there is left alone,
// and nextBatch then has no effect.
MsgStatus MSG_ProgressPane::FetchNewArticles(MSG_FolderInfoNews* group, bool nextBatch) {
  constexpr auto kNoMemory = static_cast<MsgStatus>(0xff00ff7f);
  char* url = group->MakeUrl(nullptr, -1);
  if (!url) return kNoMemory;
  URLRecord* record = NET_AllocURLRecord(url, 0);
  free(url);
  if (!record) return kNoMemory;
  // The listing takes this job when the server's overview starts.
  ListNewsGroupState* job = nullptr;
  if (!group->ListingJob()) {
    job = new ListNewsGroupState(group, this);
    job->SetNextBatch(nextBatch);
    group->SetListingJob(job);
  }
  int r = RunUrl(record, false);
  // A failed load may leave the job unclaimed. It is deleted only if the group still holds this
  // very one, and detached first so that the group keeps no dangling pointer.
  if (r < 0 && job && group->ListingJob() == job) {
    group->SetListingJob(nullptr);
    delete job;
  }
  // These two results also announce the group to the front end, after an empty notice pair to the
  // owner, yet the error is still returned.
  if (r == -201 || r == -438) {
    NoticeBegin(4, 0, 0);
    NoticeEnd(4, 0, 0);
    FE_NotifyPaneChange(this, true, 3, reinterpret_cast<uintptr_t>(group));
  }
  return r < 0 ? static_cast<MsgStatus>(r) : eSUCCESS;
}

void MSG_ProgressPane::FolderCreated(MSG_FolderInfo* folder) {
  FE_NotifyPaneChange(this, false, 10, reinterpret_cast<uintptr_t>(folder));
}

MSG_Pane* MSG_NewProgressPane(ViewContext* context, MSG_Master* master, MSG_Pane* owner) {
  return new MSG_ProgressPane(context, master, owner);
}
