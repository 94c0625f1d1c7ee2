// MSG_Master: the mail root. It builds and owns the folder tree (for now
// the local mail folders under a root container), keeps the list of its
// panes, resolves folder paths, makes sure the special folders exist and
// guards local copies of server mail with the account's password.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mail/panes/msgstatus.h"
#include "mail/panes/msgzap.h"
#include "mail/store/xpptrarray.h"

class MSG_Pane;
class MSG_Prefs;
class MSG_FolderInfo;
class MSG_FolderInfoMail;
class MSG_FolderInfoNews;
class MSG_FolderCache;
class MSG_IMAPHost;
class MSG_IMAPHostTable;
class MSG_IMAPFolderInfoMail;
class MSG_NewsHost;
class msg_NewsHostArray;
struct ViewContext;
struct URLRecord;
struct FE_ProgressWindow;

struct MSG_NewsKeepSettings {
  int32_t method;
  bool onlyUnread;
  int32_t days;
  int32_t count;
};

struct MSG_NewsBodyRemovalSettings {
  int32_t method;  // 1 by age
  int32_t days;
};

class MSG_Master : public MSG_PrefsNotify {
 public:
  explicit MSG_Master(MSG_Prefs* prefs);
  ~MSG_Master() override;
  // Follows a change of the mail server kind between POP3 and IMAP.
  void PrefsChanged(int32_t code) override;
  MSG_Master(const MSG_Master&) = delete;
  MSG_Master& operator=(const MSG_Master&) = delete;

  // The mail roots alive, oldest first.
  static const std::vector<MSG_Master*>& LiveMasters();
  MSG_Prefs* GetPrefs() const { return prefs_; }
  MSG_Pane* FirstPane() const { return firstPane_; }
  void SetFirstPane(MSG_Pane* pane) { firstPane_ = pane; }
  MSG_Pane* FirstPaneOfKind(int32_t type);
  MSG_Pane* NextPaneOfKind(MSG_Pane* pane, int32_t type);
  MSG_Pane* FindPaneOfFolder(MSG_FolderInfo* folder, int32_t type);

  // The newest thread pane showing the local mail folder of that path.
  MSG_Pane* ThreadPaneForMailPath(const char* path);
  void CollectPanesOnFolder(MSG_FolderInfo* folder, XPPtrArray* panes);
  int32_t CountPanesOnFolder(MSG_FolderInfo* folder);
  // One search and one rule tracker at a time: set only when none runs,
  // cleared only by the one running; true when done.
  bool SetRunningSearch(void* search);
  bool ClearRunningSearch(void* search);
  bool SetRunningRuleTracker(void* tracker);
  bool ClearRunningRuleTracker(void* tracker);

  MSG_FolderInfo* FolderTreeRoot();
  MSG_FolderInfoMail* LocalMailRoot();
  // The default IMAP host's container; none while no IMAP host is known.
  MSG_FolderInfo* ImapMailRoot();
  // The IMAP hosts, made on first use and kept for the rest of the run.
  MSG_IMAPHostTable* ImapHostTable();
  // The IMAP folder of that host and online name (the tree is built first).
  MSG_IMAPFolderInfoMail* FindImapFolder(const char* host, const char* onlineName);
  bool ImapRootsBuilt() const { return imapRootsBuilt_; }
  // With its first pane: the tree follows a server kind that changed while
  // no pane was open.
  void FollowServerKind();
  bool TreeExists() const { return treeRoot_ != nullptr; }
  MSG_FolderInfo* ResolveFolderUrl(const char* text, bool create);
  MSG_FolderInfo* FolderForFlag(uint32_t flag, bool create);
  // A name not starting with '/' gets the mail directory in front; new string.
  char* FullMailPath(const char* name);
  int GatherFoldersWithFlags(uint32_t bits, MSG_FolderInfo** array, int size);
  // news: groups (made when missing), mailbox: paths, IMAP folders of a
  // configured host. A context is asked before credentials in the URL are
  // kept.
  MSG_FolderInfo* FolderForUrl(const char* url, bool create, ViewContext* context = nullptr);
  MSG_FolderInfo* NextFolderToShow(MSG_FolderInfo* folder);
  MSG_FolderInfo* NextUnreadFolder(MSG_FolderInfo* folder);
  // Creates a local folder under the parent; a MsgStatus or message number.
  MsgStatus CreateFolder(MSG_Pane* pane, MSG_FolderInfo* parent, const char* name, bool asDirectory);
  bool FolderCacheHas(MSG_FolderInfo* folder);
  // The cache line's text for a key while the tree is built, else null.
  const char* FolderCacheLine(const char* key) const;
  // Writes the folder cache from the tree (when it exists).
  void WriteFolderCache();

  // Tell the panes, newest first.
  void BroadcastFolderUpdated(MSG_FolderInfo* folder);
  void BroadcastFolderRemoved(MSG_FolderInfo* folder);
  void BroadcastFolderInserted(MSG_FolderInfo* folder, MSG_Pane* instigator);
  void BroadcastFolderRenumbered(MSG_FolderInfo* folder);
  void BroadcastServerLeaving(MSG_FolderInfo* server);
  void BroadcastServerLeft(MSG_FolderInfo* server);

  // News hosts; all null while news is off.
  msg_NewsHostArray* NewsHostList() const { return newsHosts_; }
  MSG_NewsHost* LookupNewsHost(const char* text, bool secure, int32_t port);
  MSG_NewsHost* AddNewsHost(const char* name, bool secure, int32_t port);
  MSG_NewsHost* DefaultNewsHost();
  // The server lists of the preferences (msghostcalls.cpp): the IMAP table
  // with the configured hosts read, and changes that keep the folder tree
  // and the panes in step.
  MSG_IMAPHostTable* ConfiguredImapHosts();
  MSG_IMAPHost* AddConfiguredImapHost(const char* name, bool secure, const char* user, bool checkNewMail,
                                      int32_t checkInterval, bool remember, bool usesSubscription, bool overrides,
                                      const char* personal, const char* publicNamespace, const char* others);
  int RemoveConfiguredImapHost(MSG_IMAPHost* host);
  void ReorderConfiguredImapHost(MSG_IMAPHost* host, MSG_IMAPHost* after);
  int RemoveNewsHost(MSG_NewsHost* host);
  MSG_FolderInfoNews* NewsGroupFolder(MSG_NewsHost* host, const char* group, bool create);
  MSG_FolderInfoNews* FindOrCreateNewsFolder(const char* text, const char* group, bool secure, bool create,
                                             ViewContext* context = nullptr);
  MSG_FolderInfoNews* SubscribeToNewsUrl(const char* url);
  MSG_FolderInfoNews* SubscribeToGroup(MSG_NewsHost* host, const char* group);
  // 1 or 0; -1 for a folder that is no newsgroup of a host.
  int GroupAcceptsHtml(MSG_FolderInfo* folder);
  // 0, or -1 when refused (clearing a mark set for a whole category asks).
  int SetGroupAcceptsHtml(MSG_FolderInfo* folder, ViewContext* context, bool accepts);
  // Some folder asks for clean-up (msgbgjob.h); the background job that
  // cleans them runs for the pane.
  bool AnyFolderNeedsCleanup();
  void StartCleanup(MSG_Pane* pane);
  // Offline news download: there is no download job yet, so the window is
  // told its transfers are over and -1 comes back.
  MsgStatus DownloadForOffline(MSG_Pane* pane, MSG_FolderInfo* folder);
  // The going-offline chain's IMAP step (msgimapplay.cpp): queued offline
  // work is played back, then the bodies of the folders kept for offline
  // use are fetched into the offline store; the pane's chain goes on at
  // the end. False when it did not start.
  bool SynchronizeImapForOffline(MSG_Pane* pane);
  // The one-time switch of the mail server to folder subscriptions
  // (msgupgrade.cpp). The thread pane asks before it selects an IMAP folder
  // and waits when the answer is true: the upgrade (or the subscription
  // window) took over and FinishImapUpgrade lets it go on.
  bool CheckImapSubscriptionUpgrade(ViewContext* context, bool forced, MSG_Pane* threadPane, MSG_IMAPHost* host);
  int32_t FinishImapUpgrade(int32_t status);
  bool ImapUpgradeNeeded();
  void ShowSubscribeTip(ViewContext* context);
  void MarkImapUpgraded();
  bool ShowUpgradeProgress();
  bool ImapUpgradeRunning() const { return upgradeRunning_; }
  void SetImapUpgradeRunning(bool on) { upgradeRunning_ = on; }
  MSG_Pane* ImapUpgradePane() const { return upgradePane_; }
  static void UpgradeUrlDone(URLRecord* record, int32_t status, ViewContext* context);
  static void StopUpgrade(void* progressContext);
  // News hosts, then IMAP hosts (none yet); the total without an array.
  int32_t GetHosts(MSG_NewsHost** array, int32_t size);

  // Cached IMAP connections live in the mail library's one list (the IMAP
  // module takes and offers them there), not with each mail root.
  void* TakeCachedImapConnection(const char*, const char*) { return nullptr; }
  bool CacheImapConnection(void*, const char*, const char*) { return false; }
  bool HasCachedImapConnection(MSG_FolderInfo*) { return false; }
  // Ends the cached connections of the host (null: of every host).
  void CloseCachedImapConnections(MSG_IMAPHost* host);
  int32_t CachedImapClosings() const { return imapClosings_; }

  // Offline, under "mail.password_protect_local_cache", before the password
  // was checked this session: the folder's server password is kept in its
  // Inbox's summary, so opening the folder asks for it first.
  bool HasStoredImapPassword(MSG_IMAPFolderInfoMail* folder);
  // 0 passed, -1 refused (the alert shown), or a status. An IMAP folder is
  // checked against its Inbox's stored password, others against the POP
  // account's.
  int CheckLocalCachePassword(ViewContext* context, MSG_FolderInfo* folder);
  bool PasswordProtectsLocalCache() const { return protectLocalCache_; }
  bool LocalPasswordChecked() const { return localPasswordChecked_; }
  void SetPasswordVerified(bool on) { passwordVerified_ = on; }
  // Confirmed passwords (obscured) of mail hosts that are neither the POP
  // server nor an IMAP host, for the run; null when none was confirmed.
  const char* HostPassword(const char* host) const;
  void SetHostPassword(const char* host, const char* obscured);
  bool PasswordVerified() const { return passwordVerified_; }

  // The server name of a new IMAP folder under a parent of that server
  // name ("" for a server); the parent's own delimiter decides the '/'.
  static std::string ImapCreateName(const char* parentServerName, bool parentHasOwnDelimiter, const char* name,
                                    bool asDirectory);
  // The server, delimiter and canonical name of a new IMAP folder of that
  // name under parent (a server or one of its folders); false when parent
  // is neither or the name holds the delimiter.
  static bool ImapCreateTarget(MSG_FolderInfo* parent, const char* name, std::string* full, char* delimiter,
                               MSG_IMAPHost** host);

  const MSG_NewsKeepSettings& NewsKeepSettings() const { return keep_; }
  const MSG_NewsBodyRemovalSettings& NewsBodyRemovalSettings() const { return bodies_; }
  int32_t PurgeThreshold() const { return purgeThreshold_; }
  void SetAccountManagementUrl(const char* text);
  const char* AccountManagementUrl() const { return accountUrl_; }
  char* ExtraHeadersToFetch();
  static char* ReceiptHeadersToFetch();
  bool NewsEnabled() const { return newsEnabled_; }

 private:
  void EnsureSpecialFolder(uint32_t flag, const char* imapGatePref);
  MsgStatus CreateImapFolder(MSG_Pane* pane, MSG_FolderInfo* parent, const char* name);
  void BuildLocalSpecialFolders(const std::string& mailDir);
  void MakeNewsHostContainer(MSG_NewsHost* host);
  // One container per IMAP host under the root; the first is the IMAP root.
  void MakeImapHostContainers();
  // The folder after `folder` in tree order that passes the test.
  MSG_FolderInfo* NextFolderWhere(MSG_FolderInfo* folder, bool (*test)(MSG_FolderInfo*));

  MSG_Prefs* prefs_;
  MSG_Pane* firstPane_ = nullptr;
  MSG_FolderInfo* treeRoot_ = nullptr;
  MSG_FolderInfoMail* localRoot_ = nullptr;
  msg_NewsHostArray* newsHosts_ = nullptr;
  MSG_FolderCache* folderCache_ = nullptr;
  int32_t imapClosings_ = 0;
  MSG_FolderInfo* imapRoot_ = nullptr;
  // Host folders taken out of the tree when the server kind left IMAP:
  // panes may still name them, so they go with the master.
  std::vector<MSG_FolderInfo*> detachedImapRoots_;
  MSG_IMAPHostTable* imapHosts_ = nullptr;
  void* runningSearch_ = nullptr;
  void* runningRuleTracker_ = nullptr;
  bool imapRootsBuilt_ = false;
  bool passwordVerified_ = false;
  std::map<std::string, std::string> hostPasswords_;
  MSG_NewsKeepSettings keep_{};
  MSG_NewsBodyRemovalSettings bodies_{};
  int32_t purgeThreshold_ = 0;
  char* accountUrl_ = nullptr;
  bool newsEnabled_ = false;
  bool protectLocalCache_ = false;
  bool localPasswordChecked_ = false;
  bool upgradeRunning_ = false;
  FE_ProgressWindow* upgradeWindow_ = nullptr;
  MSG_Pane* upgradePane_ = nullptr;
  // The automatic upgrade's context and the pane that lets the IMAP module
  // find this mail root there; kept until the next upgrade or the end.
  ViewContext* upgradeContext_ = nullptr;
  MSG_Pane* upgradeProgressPane_ = nullptr;
  void EndUpgradeContext();
};
