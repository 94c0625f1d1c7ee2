// The one-time switch of the IMAP mail server to folder subscriptions. Until
// bit 4 of "mailnews.profile_age" is set, the first IMAP folder a thread pane
// opens online asks the user: subscribe to every folder (a load that the
// IMAP module runs with its own progress window), choose now (the
// subscription window), or cancel (asked again next time). The pane waits
// for the answer's work and FinishImapUpgrade lets it go on.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mail/folders/msgimaphost.h"
#include "mail/folders/msgimapurl.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgprefs.h"
#include "mail/panes/msgprogctx.h"
#include "mail/panes/msgprogress.h"
#include "mail/panes/msgtpane.h"
#include "mail/protocols/mpservices.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/feprogress.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_msg.h"

namespace {

// Both constants are bit masks within one preference, not levels: an age of 16 has the tip bit but
// still needs the upgrade (16 & 4 is 0), while 20 has both bits.
constexpr int32_t kUpgradeDone = 4;
constexpr int32_t kTipShown = 16;

// Read at each use: other code writes the preference as well.
int32_t ProfileAge() {
  // Starting from 0 means that a preference which can't be read counts as having no bits set, so
  // the upgrade is still needed and the tip still unseen.
  int32_t age = 0;
  PREF_ReadInt("mailnews.profile_age", &age);
  return age;
}

// A failed read counts as false, so a missing preference never turns an option on.
bool ReadBool(const char* name) {
  bool value = false;
  return PREF_ReadBool(name, &value) == 0 && value;
}

// An empty string resource is treated like a missing one, so an alert never comes up blank.
const char* Message(int32_t id, const char* fallback) {
  const char* text = XP_GetBuiltinString(id);
  return text && *text ? text : fallback;
}

}  // namespace

bool MSG_Master::ImapUpgradeNeeded() { return (ProfileAge() & kUpgradeDone) == 0; }

// Without prefs_ the tip stays hidden, since the bit that keeps it from showing again could not be
// recorded.
void MSG_Master::ShowSubscribeTip(ViewContext* context) {
  if (!prefs_ || (ProfileAge() & kTipShown)) return;
  FE_ShowAlert(context, Message(kMsgChooseOnlineFoldersLater,
                                "To choose which online mail folders are displayed by default in your folder "
                                "list, select File / Subscribe.\nFolders left unsubscribed can be subscribed "
                                "later."));
  prefs_->SetProfileAgeBit(kTipShown, true);
}

// Turns subscriptions on for the host named by the pop_server preference, if the table knows it,
// and sets the bits even when no host was found. The tip bit goes with the done bit, so a user who
// has been through the upgrade isn't told about subscribing afterwards.
void MSG_Master::MarkImapUpgraded() {
  char* name = nullptr;
  PREF_ReadStringCopy("network.hosts.pop_server", &name);
  MSG_IMAPHost* host = name && *name ? ImapHostTable()->FindHost(name) : nullptr;
  std::free(name);
  if (host) host->SetUsingSubscription(true);
  if (prefs_) {
    prefs_->SetProfileAgeBit(kUpgradeDone, true);
    prefs_->SetProfileAgeBit(kTipShown, true);
  }
}

// True after the subscription window opened or the subscribe load started means that the work goes
// on after this call and the waiting pane is resumed through FinishImapUpgrade. A forced call
// skips the offline and done checks, the leave-alone preference and the question; choice then
// keeps its initial 1 and the subscription window opens.
bool MSG_Master::CheckImapSubscriptionUpgrade(ViewContext* context, bool forced, MSG_Pane* threadPane,
                                              MSG_IMAPHost* host) {
  if (!forced && (NET_WorkingOffline() || !ImapUpgradeNeeded())) {
    // The tip is for users online with at least one IMAP host, whose upgrade is already done.
    if (!NET_WorkingOffline() && ImapHostTable()->FirstHost()) ShowSubscribeTip(context);
    return false;
  }
  // Settles the upgrade for good without any work on the server: with both bits set neither the
  // question nor the tip returns, and no pane is left waiting.
  auto doneWithoutAsking = [this] {
    if (prefs_) {
      prefs_->SetProfileAgeBit(kUpgradeDone, true);
      prefs_->SetProfileAgeBit(kTipShown, true);
    }
    upgradePane_ = nullptr;
    return false;
  };
  char* popName = nullptr;
  PREF_ReadStringCopy("network.hosts.pop_server", &popName);
  MSG_IMAPHost* popHost = popName && *popName ? ImapHostTable()->FindHost(popName) : nullptr;
  std::free(popName);
  // Only a thread pane is remembered, because FinishImapUpgrade resumes the pane by casting it to
  // that class.
  if (threadPane && threadPane->PaneKind() == MSG_THREADPANE) upgradePane_ = threadPane;
  MSG_IMAPHost* target = popHost;
  // A host other than the pop_server one is judged by its own using_subscription preference. If
  // that is on, only the done bit is set: an age of 0 becomes 4, and the tip can still appear on a
  // later call.
  if (host && host != popHost) {
    std::string key = std::string("mail.imap.server.") + host->HostName() + ".using_subscription";
    if (ReadBool(key.c_str())) {
      if (prefs_) prefs_->SetProfileAgeBit(kUpgradeDone, true);
      upgradePane_ = nullptr;
      return false;
    }
    target = host;
  }
  if (!popHost) return doneWithoutAsking();
  if (!forced && ReadBool("mail.imap.upgrade.leave_subscriptions_alone")) return doneWithoutAsking();

  const bool subscribeAll = ReadBool("mail.imap.upgrade.auto_subscribe_to_all");
  int choice = 1;
  if (!forced && subscribeAll) {
    FE_ShowAlert(context, Message(kMsgWaitWhileUpgradingToImap,
                                  "Please wait while Corvanis upgrades you to use IMAP mail folder "
                                  "subscriptions..."));
    choice = 0;
  } else if (!forced) {
    choice = FE_PromptSubscribeUpgrade(context, target->HostName());
  }
  if (choice != 0 && choice != 1) {
    // Cancelled, or nothing could ask: the folder loads as it is and the
    // question comes again next time.
    upgradePane_ = nullptr;
    return choice == 2;
  }
  if (choice == 1) {
    // Set before the window is opened, so that code run from inside the call already sees the
    // upgrade as running; taken back if the window did not open.
    upgradeRunning_ = true;
    if (FE_OpenSubscribeOnHost(this, context, target->HostName()) == 1) return true;
    upgradeRunning_ = false;
    upgradePane_ = nullptr;
    return false;
  }

  char* url = MSG_ImapUpgradeToSubscriptionUrl(target->HostName(), subscribeAll);
  URLRecord* record = url ? NET_AllocURLRecord(url, 0) : nullptr;
  std::free(url);
  // The previous run's window, pane and context go first, since the members assigned below hold
  // just one set.
  EndUpgradeContext();
  ViewContext* progress = record ? MSG_NewProgressContext() : nullptr;
  FE_ProgressWindow* window = progress ? FE_ProgressWindowNew(context, 0) : nullptr;
  MSG_Pane* progressPane = window ? new MSG_ProgressPane(progress, this, upgradePane_) : nullptr;
  // Each step above is tried only if the one before it succeeded, so this one test covers the URL,
  // record, context and window too. The members are still unset here, and only the locals need
  // freeing.
  if (!progressPane) {
    if (window) FE_ProgressWindowFree(window);
    MSG_FreeProgressContext(progress);
    if (record) NET_ReleaseURLRecord(record);
    FE_ShowAlert(context, Message(kMsgOutOfMemoryAlert, "Out of memory."));
    upgradePane_ = nullptr;
    return false;
  }
  record->internalLoad = 1;
  MSG_BindProgressWindow(progress, window);
  // These must be set before the load begins: UpgradeUrlDone finds its master by comparing
  // upgradeContext_, and a load that ended at once would otherwise match none.
  upgradeContext_ = progress;
  upgradeProgressPane_ = progressPane;
  upgradeWindow_ = window;
  FE_ProgressWindowOnCancel(window, StopUpgrade, progress);
  FE_ProgressWindowTitle(window, "IMAP Folder Upgrade");
  FE_ProgressWindowLine1(window, "Upgrading to IMAP Subscription...");
  FE_ProgressWindowLine2(window, "");
  upgradeRunning_ = true;
  NET_BeginURLLoad(record, static_cast<OutputFormat>(1), progress, UpgradeUrlDone);
  return true;
}

// The upgrade's start only fills in the window's title and lines; it is shown from here. False
// means that no upgrade window exists.
bool MSG_Master::ShowUpgradeProgress() {
  if (!upgradeWindow_) return false;
  FE_ProgressWindowRange(upgradeWindow_, 1, 0);
  FE_ProgressWindowShow(upgradeWindow_);
  return true;
}

// The callback is given only the context, so the owning master is looked up among the live ones;
// if none matches, nothing but the record is touched. The context and its progress pane outlive
// this call and are freed by the next EndUpgradeContext.
void MSG_Master::UpgradeUrlDone(URLRecord* record, int32_t status, ViewContext* context) {
  if (status != 4) NET_ReleaseURLRecord(record);
  for (MSG_Master* master : LiveMasters()) {
    if (master->upgradeContext_ != context) continue;
    // Unbound before the window is freed, so the context isn't left pointing at it.
    MSG_BindProgressWindow(context, nullptr);
    if (master->upgradeWindow_) {
      FE_ProgressWindowHide(master->upgradeWindow_);
      FE_ProgressWindowFree(master->upgradeWindow_);
      master->upgradeWindow_ = nullptr;
    }
    master->upgradeRunning_ = false;
    // The module marks the server upgraded when it has subscribed.
    if (status >= 0) master->MarkImapUpgraded();
    // A negative status arrives here with the done bit still unset, so the pane drops its folder
    // and a later open asks again.
    master->FinishImapUpgrade(status);
    return;
  }
}

void MSG_Master::StopUpgrade(void* progressContext) { XP_StopContextTree(static_cast<ViewContext*>(progressContext)); }

// The member is cleared before the pane is called, so a second finish, or an upgrade started from
// within the call, doesn't meet the old pane. PaneExists must come before PaneKind: the user may
// have closed the pane meanwhile, and a virtual call on it would then use freed memory.
int32_t MSG_Master::FinishImapUpgrade(int32_t status) {
  MSG_Pane* pane = upgradePane_;
  upgradePane_ = nullptr;
  if (pane && MSG_Pane::PaneExists(pane) && pane->PaneKind() == MSG_THREADPANE)
    static_cast<MSG_ThreadPane*>(pane)->ImapUpgradeFinished(status);
  return status;
}

// The order matters: loads are stopped while their context and pane still exist, the window is
// unbound, then the pane is deleted and the context freed last. Every member ends up null, so
// calling this again, or before any upgrade, finds nothing to tear down.
void MSG_Master::EndUpgradeContext() {
  if (upgradeWindow_) {
    FE_ProgressWindowHide(upgradeWindow_);
    FE_ProgressWindowFree(upgradeWindow_);
    upgradeWindow_ = nullptr;
  }
  if (upgradeContext_) {
    NET_StopWindowLoadsQuiet(upgradeContext_);
    MSG_BindProgressWindow(upgradeContext_, nullptr);
  }
  delete upgradeProgressPane_;
  upgradeProgressPane_ = nullptr;
  MSG_FreeProgressContext(upgradeContext_);
  upgradeContext_ = nullptr;
}
