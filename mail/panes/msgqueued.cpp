// Sending the mail that waits in the Outbox: the pane's command starts a
// "mailbox:?deliver-queued" load, and the mailbox handler drives the
// delivery job through the three entries here, one step per poll. A job
// owns its delivery state and remembers the record it runs for, since the
// handler hands only the job back on each step (null pane and record then
// stand for the job's own).
#include <cstdlib>
#include <cstring>
#include <new>

#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgchain.h"
#include "mail/panes/msgcomposecalls.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgprefs.h"
#include "mail/panes/msgservices.h"
#include "mail/protocols/mpservices.h"
#include "net/netload.h"
#include "net/neturl.h"

namespace {

constexpr uint32_t kQueueFlag = 0x800;
constexpr int kNoMaster = 14589;
constexpr int kOutOfMemory = -207;

struct QueueJob {
  void* state = nullptr;  // composition's delivery
  MSG_Pane* pane = nullptr;
  URLRecord* record = nullptr;
};

// The Outbox's list reloads so that the sent messages leave it; a chain the
// delivery is a step of goes on whether or not it went well.
void QueuedMailSent(URLRecord* record, int32_t status, ViewContext* context) {
  void* p = record ? record->mailData : nullptr;
  if (!p || !MSG_Pane::PaneExists(p)) return;
  auto* pane = static_cast<MSG_Pane*>(p);
  MSG_Master* master = pane->Master();
  MSG_Prefs* prefs = pane->PrefsObject();
  if (status >= 0 && master && prefs) {
    char* path = prefs->SpecialFolderLocation(kQueueFlag);
    MSG_Pane* shown = path ? master->ThreadPaneForMailPath(path) : nullptr;
    free(path);
    if (shown) shown->ReloadFolder();
  }
  if (MSG_Pane::PaneExists(p) && pane->UrlChain()) MSG_ContinueChainOfRecord(record, status, context);
}

}  // namespace

MsgStatus MSG_Pane::SendQueuedMail() {
  if (NET_WorkingOffline()) return MSG_StartUrlChain(Master(), this, false, false, true, false, false);
  URLRecord* record = NET_AllocURLRecord("mailbox:?deliver-queued", 2);
  if (!record) return kOutOfMemory;
  record->internalLoad = 1;
  record->mailData = this;
  record->preExitRoutine = QueuedMailSent;
  int status = RunUrl(record, false);
  if (status < 0) {
    NET_ReleaseURLRecord(record);
    return status;
  }
  return eSUCCESS;
}

int msg_QueueDeliveryBegin(MSG_Pane* pane, URLRecord* record, void** job) {
  if (job) *job = nullptr;
  if (!pane || !pane->Master() || !pane->PrefsObject()) return kNoMaster;
  // The folder the tree calls the queue (an existing "Outbox" can take the
  // part), so that what the command offers is what gets sent.
  MSG_FolderInfo* queue = pane->FolderWithFlag(kQueueFlag);
  MSG_FolderInfoMail* mail = queue ? queue->AsMailFolder() : nullptr;
  char* path = mail && mail->Path() ? strdup(mail->Path()) : pane->PrefsObject()->SpecialFolderLocation(kQueueFlag);
  if (!path) return kOutOfMemory;
  auto* j = new (std::nothrow) QueueJob;
  if (j) j->state = MSG_Compose().beginQueuedDelivery(path, pane);
  free(path);
  if (!j || !j->state) {
    delete j;
    return kOutOfMemory;
  }
  j->pane = pane;
  j->record = record;
  *job = j;
  return 100;
}

int msg_QueueDeliveryStep(MSG_Pane*, URLRecord*, void* job) {
  auto* j = static_cast<QueueJob*>(job);
  return j && j->state ? MSG_Compose().stepQueuedDelivery(j->state) : 101;
}

int msg_QueueDeliveryFinish(MSG_Pane* pane, URLRecord* record, void* job) {
  auto* j = static_cast<QueueJob*>(job);
  if (!j) return 0;
  if (!pane) pane = j->pane;
  if (!record) record = j->record;
  MSG_Compose().endQueuedDelivery(j->state);
  delete j;
  if (record && pane && MSG_Pane::PaneExists(pane) && pane->UrlChain())
    record->preExitRoutine = MSG_ContinueChainOfRecord;
  return 0;
}
