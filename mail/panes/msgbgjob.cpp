// Background jobs and the folder cleanup (see msgbgjob.h).
#include "mail/panes/msgbgjob.h"

#include <new>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgnewsfolder.h"
#include "mail/panes/msgcompact.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgnewsdownload.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgprefs.h"
#include "mail/panes/msgservices.h"
#include "mail/panes/msgurlq.h"
#include "mail/protocols/mpservices.h"
#include "net/neturl.h"
#include "runtime/xp_context.h"

// Runs a long job in small steps under a mailbox URL and uses that scheme to clean up folders one
// by one. Begin queues the URL with the pane as its mail data; StepForUrl and ExitRoutine find the
// job again through that pane and pass control to DoSomeWork and End. The cleanup job is a small
// state machine whose phase decides what the next step does. MSG_FoldersNeedingCleanup picks its
// folders, and StartCleanup hands the job to itself: once Begin has succeeded, End deletes it.
msg_Background::~msg_Background() {
  if (IsRunning()) Interrupt();
  // Tested again because stopping the loads may already have run End, which clears pane_.
  if (pane_ && pane_->CurrentJob() == this) pane_->SetCurrentJob(nullptr);
}

int msg_Background::Begin(MSG_Pane* pane) {
  if (IsRunning()) return -1;
  if (!pane) return -1;
  URLRecord* record = NET_AllocURLRecord("mailbox:?background", 2);
  if (!record) return -207;
  record->internalLoad = 1;
  pane_ = pane;
  record_ = record;
  // Earlier loads are stopped before this job becomes the pane's current one. An exit routine they
  // trigger looks up the pane's current job and would otherwise end this new one.
  if (ViewContext* context = pane->WindowContext()) XP_StopContextTree(context);
  pane->SetCurrentJob(this);
  MSG_UrlQueue::AppendForPane(record, ExitRoutine, pane, false, 65);
  return 0;
}

void msg_Background::Interrupt() {
  if (!IsRunning()) return;
  if (ViewContext* context = pane_->WindowContext()) XP_StopContextTree(context);
}

void msg_Background::End(URLRecord*, int32_t status, ViewContext*) {
  // Asked while the job is still linked; the answer is kept because the members are cleared before
  // the deletion.
  bool done = AllDone(status);
  if (pane_) {
    if (pane_->CurrentJob() == this) pane_->SetCurrentJob(nullptr);
    // With pane_ null the job no longer counts as running, so the destructor reached from the
    // delete below does not interrupt it again.
    pane_ = nullptr;
  }
  record_ = nullptr;
  if (done) delete this;
}

msg_Background* msg_Background::JobOfUrl(URLRecord* record) {
  // The record holds a bare pane pointer that may outlive its pane, so PaneExists must approve it
  // before it is followed.
  auto* pane = record ? static_cast<MSG_Pane*>(record->mailData) : nullptr;
  return pane && MSG_Pane::PaneExists(pane) ? pane->CurrentJob() : nullptr;
}

int msg_Background::StepForUrl(URLRecord* record) {
  msg_Background* job = JobOfUrl(record);
  // Without a job the answer is done, which lets a load whose pane or job has gone come to its
  // end.
  return job ? job->DoSomeWork() : kBackgroundDone;
}

void msg_Background::ExitRoutine(URLRecord* record, int32_t status, ViewContext* context) {
  if (msg_Background* job = JobOfUrl(record)) job->End(record, status, context);
}

// The base destructor's Interrupt call reaches only the base version, so the helpers have to be
// deleted here.
MSG_BackgroundCleanup::~MSG_BackgroundCleanup() {
  delete compress_;
  delete purge_;
}

// Per folder: pick it (one step), then its work: a local folder is
// compacted in steps, an IMAP Trash is emptied and an IMAP Inbox expunged
// by loads queued behind this job; anything else needs nothing here.
int MSG_BackgroundCleanup::DoSomeWork() {
  switch (phase_) {
    case 0: phase_ = 1; return kBackgroundContinue;
    case 1:
      // An empty list gives 100 for phase 0 and then 101 here.
      if (next_ >= folders_.size()) return kBackgroundDone;
      current_ = folders_[next_++];
      phase_ = 2;
      return kBackgroundContinue;
    case 2: {
      // Set in advance so that each early return moves on to the next folder; only a compaction or
      // purge that really began replaces it with 3 or 4.
      phase_ = 1;
      MSG_Pane* pane = Pane();
      MSG_FolderInfo* f = current_;
      if (!pane || !f) return kBackgroundContinue;
      if (f->FolderKind() == 1) {
        auto* imap = static_cast<MSG_IMAPFolderInfoMail*>(f);
        imap->SetRequiresCleanup(false);
        if (imap->FlagWord() & folderflag::kTrash) pane->EmptyImapTrash(imap);
        else pane->CompactFolder(imap);
        return kBackgroundContinue;
      }
      if (f->FolderKind() == 2) {
        purge_ = new (std::nothrow) MSG_PurgeNewsgroupState(pane, static_cast<MSG_FolderInfoNews*>(f));
        if (purge_ && purge_->Begin() == 0) {
          phase_ = 4;
        } else {
          delete purge_;
          purge_ = nullptr;
        }
        return kBackgroundContinue;
      }
      MSG_FolderInfoMail* mail = f->FolderKind() == 0 ? f->AsMailFolder() : nullptr;
      if (!mail) return kBackgroundContinue;
      compress_ =
          new (std::nothrow) MSG_CompressFolderState(pane->Master(), pane->WindowContext(), nullptr, mail, true);
      if (compress_ && compress_->BeginCompression() == 0) {
        phase_ = 3;
      } else {
        delete compress_;
        compress_ = nullptr;
      }
      return kBackgroundContinue;
    }
    case 3: {
      // Interrupt may have deleted the helper while the phase stayed 3; a missing one counts as
      // done.
      const int r = compress_ ? compress_->CompactSomeMore() : kCompactDone;
      if (r == kCompactContinue) return kBackgroundContinue;
      // A folder that cannot be compacted keeps its files; the rest go on.
      delete compress_;
      compress_ = nullptr;
      phase_ = 1;
      return kBackgroundContinue;
    }
    case 4: {
      if (purge_ && purge_->Step() == 100) return kBackgroundContinue;
      if (purge_) purge_->End();
      delete purge_;
      purge_ = nullptr;
      phase_ = 1;
      return kBackgroundContinue;
    }
    default: return kBackgroundContinue;
  }
}

void MSG_BackgroundCleanup::Interrupt() {
  if (compress_) compress_->FinishCompression();
  delete compress_;
  compress_ = nullptr;
  if (purge_) purge_->End();
  delete purge_;
  purge_ = nullptr;
  // Comes last: stopping the loads can lead to End, which deletes this job.
  msg_Background::Interrupt();
}

std::vector<MSG_FolderInfo*> MSG_FoldersNeedingCleanup(MSG_Master* master) {
  std::vector<MSG_FolderInfo*> out;
  MSG_Prefs* prefs = master ? master->GetPrefs() : nullptr;
  MSG_FolderInfo* root = master ? master->FolderTreeRoot() : nullptr;
  if (!root) return out;
  // Deleted messages worth reclaiming: past the purge threshold (in KB)
  // when the user asked to be offered it.
  const bool purge = prefs && prefs->PromptPurgeThreshold();
  // Widened before multiplying so a large threshold cannot overflow. A threshold of 100 is 102400
  // bytes: a folder with 102400 expunged bytes is left out, one with 102401 is listed.
  const int64_t threshold = prefs ? static_cast<int64_t>(prefs->PurgeThreshold()) * 1024 : 0;
  MSG_FolderWalker walk(root);
  for (MSG_FolderInfo* f = walk.Start(); f; f = walk.Step()) {
    if (f->FolderKind() == 1) {
      if (static_cast<MSG_IMAPFolderInfoMail*>(f)->NeedsCompaction()) out.push_back(f);
    } else if (f->FolderKind() == 2) {
      if (MSG_NewsgroupNeedsPurge(static_cast<MSG_FolderInfoNews*>(f))) out.push_back(f);
    } else if (f->FolderKind() == 0 && f->AsMailFolder() && purge) {
      const int32_t expunged = f->AsMailFolder()->ExpungedBytes();
      if (expunged > 0 && expunged > threshold) out.push_back(f);
    }
  }
  return out;
}

bool MSG_Master::AnyFolderNeedsCleanup() { return !MSG_FoldersNeedingCleanup(this).empty(); }

void MSG_Master::StartCleanup(MSG_Pane* pane) {
  auto* job = new MSG_BackgroundCleanup(MSG_FoldersNeedingCleanup(this));
  // After a failed Begin no exit routine will end the job, so it is deleted here.
  if (job && job->Begin(pane) != 0) delete job;
}

// Answers true whatever the status, so End deletes the job after a stop or an error too. A
// compaction still open is left to the destructor.
bool MSG_BackgroundCleanup::AllDone(int32_t) {
  // A purge still running is finished.
  if (purge_) purge_->End();
  delete purge_;
  purge_ = nullptr;
  return true;
}

int msg_StepBackgroundTask(URLRecord* record) { return msg_Background::StepForUrl(record); }
