#include "mail/panes/msgchain.h"

#include "mail/panes/msgmast.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgprefs.h"
#include "mail/panes/msgservices.h"
#include "mail/protocols/mpservices.h"
#include "mail/protocols/nntp.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/fenet.h"
#include "runtime/viewcontext.h"

MSG_GoOfflineState::MSG_GoOfflineState(MSG_Pane* pane, bool goOffline) : MSG_PaneURLChain(pane), goOffline_(goOffline) {
  bool online = false;
  if (PREF_ReadBool("network.online", &online) != 0) online = false;
  wasOnline_ = online;
  if (!online) PREF_WriteBool("network.online", true);
}

int MSG_GoOfflineState::Step() {
  MSG_Pane* pane = Pane();
  MSG_Master* master = pane ? pane->Master() : nullptr;
  // A step whose load does not start leaves no end to continue from: the
  // next step follows at once.
  while (true) {
    if (downloadNews) {
      downloadNews = false;
      stepRan_ = true;
      newsResult_ = master ? master->DownloadForOffline(pane, nullptr) : -1;
      if (newsResult_ >= 0) return 0;
      continue;
    }
    if (sendQueued) {
      sendQueued = false;
      stepRan_ = true;
      // The delivery load's end takes the next step.
      if (pane->SendQueuedMail() >= 0) return 0;
      continue;
    }
    if (getMail) {
      getMail = false;
      stepRan_ = true;
      MSG_Prefs* prefs = pane->PrefsObject();
      if (prefs && prefs->UsesImapServer()) {
        // Its last load's end takes the next step.
        if (master && master->SynchronizeImapForOffline(pane)) return 0;
        continue;
      }
      int status = pane->GetNewMailFor(pane, nullptr, false);
      if (status >= 0) return status;
      // Nothing will end for this step; the rest of the chain still runs.
      Step();
      return status;
    }
    if (replicateDirectories) {
      replicateDirectories = false;
      // Every server marked for replication; the job's last load tells the
      // pane to go on.
      if (MSG_ReplicateDirectories(pane)) return 0;
      continue;
    }
    break;
  }
  if (goOffline_) {
    if (master) master->CloseCachedImapConnections(nullptr);
    NET_CleanupNews();
    PREF_WriteBool("network.online", false);
  }
  if (!stepRan_) FE_NotifyPaneChange(pane, true, 9, 0);
  if (pane->UrlChain() == this) pane->SetUrlChain(nullptr);
  delete this;
  return 0;
}

int MSG_StartUrlChain(MSG_Master*, MSG_Pane* pane, bool downloadNews, bool getMail, bool sendQueued,
                      bool replicateDirectories, bool goOffline) {
  if (!pane) return 0;
  auto* chain = new MSG_GoOfflineState(pane, goOffline);
  chain->downloadNews = downloadNews;
  chain->getMail = getMail;
  chain->sendQueued = sendQueued;
  chain->replicateDirectories = replicateDirectories;
  pane->SetUrlChain(chain);
  chain->Step();
  return 0;
}

void MSG_ContinueChainOfRecord(URLRecord* record, int32_t, ViewContext*) {
  void* pane = record ? record->mailData : nullptr;
  if (pane && MSG_Pane::PaneExists(pane)) static_cast<MSG_Pane*>(pane)->ContinueUrlChain();
}

void msg_ContinuePaneJob(MSG_Pane* pane) {
  if (pane && MSG_Pane::PaneExists(pane)) pane->ContinueUrlChain();
}
