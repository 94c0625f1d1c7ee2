// Background jobs and the folder cleanup (see msgbgjob.h).
#include "mail/panes/msgbgjob.h"

#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgservices.h"
#include "mail/panes/msgurlq.h"
#include "mail/protocols/mpservices.h"
#include "net/neturl.h"
#include "runtime/xp_context.h"

msg_Background::~msg_Background() {
  if (IsRunning()) Interrupt();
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
  bool done = AllDone(status);
  if (pane_) {
    if (pane_->CurrentJob() == this) pane_->SetCurrentJob(nullptr);
    pane_ = nullptr;
  }
  record_ = nullptr;
  if (done) delete this;
}

msg_Background* msg_Background::JobOfUrl(URLRecord* record) {
  auto* pane = record ? static_cast<MSG_Pane*>(record->mailData) : nullptr;
  return pane && MSG_Pane::PaneExists(pane) ? pane->CurrentJob() : nullptr;
}

int msg_Background::StepForUrl(URLRecord* record) {
  msg_Background* job = JobOfUrl(record);
  return job ? job->DoSomeWork() : kBackgroundDone;
}

void msg_Background::ExitRoutine(URLRecord* record, int32_t status, ViewContext* context) {
  if (msg_Background* job = JobOfUrl(record)) job->End(record, status, context);
}

int MSG_BackgroundCleanup::DoSomeWork() {
  switch (phase_) {
    case 0: phase_ = 1; return kBackgroundContinue;
    case 1:
      if (next_ >= folders_.size()) return kBackgroundDone;
      current_ = folders_[next_++];
      phase_ = 2;
      return kBackgroundContinue;
    case 2:
      // The folder's compaction or purge would be stepped here; both are
      // refused for now, so the folder is done and nothing was touched.
      phase_ = 1;
      return kBackgroundContinue;
    default: return kBackgroundContinue;
  }
}

bool MSG_BackgroundCleanup::AllDone(int32_t) { return true; }

int msg_StepBackgroundTask(URLRecord* record) { return msg_Background::StepForUrl(record); }
