// The IMAP servers the user configured: one MSG_IMAPHost per server, kept
// in step with its "mail.imap.server.NAME.KEY" preferences, and the table of
// them in the order of "network.hosts.imap_servers", which the table
// rewrites whenever membership or order changes. The host owns nothing of
// the folder tree but a pointer to its server container. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class MSG_FolderInfo;
class MSG_Master;
class MSG_IMAPHost;
class MSG_Pane;

// What IMAP and news hosts share.
class MSG_Host {
 public:
  MSG_Host() = default;
  MSG_Host(const MSG_Host&) = delete;
  MSG_Host& operator=(const MSG_Host&) = delete;
  virtual bool IsImapHost() { return false; }             // 0
  virtual bool IsNewsHost() { return false; }             // 1
  virtual void* AsNewsHost() { return nullptr; }          // 2
  virtual MSG_IMAPHost* AsImapHost() { return nullptr; }  // 3
  virtual const char* Label() = 0;                        // 4
  virtual int Remove() = 0;                               // 5
  virtual bool IsSecure() = 0;                            // 6
  virtual int32_t Port() = 0;                             // 7
  virtual ~MSG_Host() = default;                          // 8
  virtual char* DisplayName() { return nullptr; }         // 9

 private:
  [[maybe_unused]] uint32_t fReserved = 0;  // kept for the record's layout; nothing reads it
};

namespace imapcap {
inline constexpr uint32_t kKnown = 0x1;
inline constexpr uint32_t kAcl = 0x100;
inline constexpr uint32_t kNamespace = 0x200;
}  // namespace imapcap

class MSG_IMAPHostTable;

class MSG_IMAPHost : public MSG_Host {
 public:
  MSG_IMAPHost(const char* hostName, bool isSecure, const char* userName, bool checkNewMail, int32_t checkTime,
               bool rememberPassword, bool usingSubscription, bool overrideNamespaces, const char* personal,
               const char* publicNamespace, const char* otherUsers);
  ~MSG_IMAPHost() override;

  bool IsImapHost() override { return true; }
  MSG_IMAPHost* AsImapHost() override { return this; }
  const char* Label() override { return fHostName; }
  int Remove() override;
  bool IsSecure() override { return fIsSecure; }
  int32_t Port() override { return 143; }
  char* DisplayName() override;

  // Reads a server's keys at start and adds it through the table (an
  // existing host of that name is answered instead).
  static MSG_IMAPHost* ReadFromPrefs(const char* hostName, MSG_IMAPHostTable* table);
  void RereadPrefs();
  void WritePrefs();
  void ApplyPrefChange(const char* key);

  // Per-key access; the readers answer true when the key exists.
  bool ReadBoolPref(const char* key, bool* out);
  bool ReadIntPref(const char* key, int32_t* out);
  bool ReadStringPref(const char* key, char** out);
  void WriteBoolPref(const char* key, bool value);
  void WriteIntPref(const char* key, int32_t value);
  void WriteStringPref(const char* key, const char* value);
  void ClearPref(const char* key);

  const char* HostName() const { return fHostName; }
  const char* UserName() const { return fUserName; }
  bool UsingSubscription() const { return fUsingSubscription; }
  bool OverrideNamespaces() const { return fOverrideNamespaces; }
  bool CheckNewMail() const { return fCheckNewMail; }
  int32_t CheckTime() const { return fCheckTime; }
  const char* NamespacePersonal() const { return fNamespacePersonal; }
  const char* NamespacePublic() const { return fNamespacePublic; }
  const char* NamespaceOtherUsers() const { return fNamespaceOtherUsers; }
  const char* ServerSubDirectory() const { return fServerSubDirectory; }
  const char* LocalPath() const { return fLocalPath; }
  const char* ManageAccountURL() const { return fManageAccountURL; }
  const char* ManageListsURL() const { return fManageListsURL; }
  const char* ManageFiltersURL() const { return fManageFiltersURL; }
  int32_t DeleteModel() const { return fDeleteModel; }
  bool DeleteIsMoveToTrash() const { return fDeleteIsMoveToTrash; }
  bool RememberPassword() const { return fRememberPassword; }
  bool CleanupInboxOnExit() const { return fCleanupInboxOnExit; }
  bool EmptyTrashOnExit() const { return fEmptyTrashOnExit; }
  int32_t EmptyTrashThreshold() const { return fEmptyTrashThreshold; }
  bool OfflineDownload() const { return fOfflineDownload; }
  bool ServerInfoReceived() const { return fServerInfoReceived; }
  MSG_FolderInfo* RootFolder() const { return fRootFolder; }
  void SetRootFolder(MSG_FolderInfo* root) { fRootFolder = root; }
  MSG_IMAPHostTable* Table() const { return fTable; }
  void SetTable(MSG_IMAPHostTable* table) { fTable = table; }

  void SetDeleteIsMoveToTrash(bool flag);
  void SetDeleteModelValue(int32_t model);
  // Stores the model and tells the IMAP module; the Trash flag follows.
  void SetDeleteModel(int32_t model);
  void SetUsingSubscription(bool flag);
  void SetServerSubDirectory(const char* text);
  // Only while namespaces may be overridden; kind 0 personal, 1 other
  // users', 2 public.
  void SetNamespacePref(int32_t kind, const char* prefix);
  // The obscured password this host holds, or null.
  const char* Password() const { return fPassword; }
  void SetPassword(const char* obscured);
  void SetAdminURL(const char* url);
  void SetManageListsURL(const char* url);
  void SetManageFiltersURL(const char* url);
  uint32_t Capabilities();
  bool SupportsACL() { return (Capabilities() & imapcap::kAcl) != 0; }
  // The first Trash folder under the root when deleting moves to it.
  MSG_FolderInfo* TrashForDelete();
  bool HasServerCommand(int32_t kind);
  // Opens the server's page of that kind (0 account, 1 filters, 2 the
  // folder's own, asked of the server first when unknown, 3 lists) in the
  // pane's window; only web pages are opened. False when none was.
  // Defined with the panes, which open pages (mail/panes/msgimaplib.cpp).
  bool RunServerCommand(MSG_Pane* pane, MSG_FolderInfo* folder, int32_t kind);
  // The server is listed again: the module forgets that it was, and the
  // folder pane (when there is one) queues a discovery of every server
  // marked for it.
  void RediscoverFolders();
  // The host's name without its ":port".
  std::string BareName() const;

 private:
  std::string KeyName(const char* key) const;
  void SetString(char** field, const char* value);

  char* fHostName = nullptr;
  bool fIsSecure = false;
  bool fUsingSubscription = false;
  bool fOverrideNamespaces = false;
  bool fCheckNewMail = false;
  uint32_t fCapabilities = 0;
  char* fNamespacePersonal = nullptr;
  char* fNamespacePublic = nullptr;
  char* fNamespaceOtherUsers = nullptr;
  char* fServerSubDirectory = nullptr;
  char* fUserName = nullptr;
  char* fPassword = nullptr;
  char* fLocalPath = nullptr;
  char* fManageAccountURL = nullptr;
  char* fManageListsURL = nullptr;
  char* fManageFiltersURL = nullptr;
  int32_t fCheckTime = 0;
  int32_t fDeleteModel = 0;
  bool fRememberPassword = false;
  bool fServerInfoReceived = false;
  bool fDeleteIsMoveToTrash = false;
  bool fCleanupInboxOnExit = true;
  bool fEmptyTrashOnExit = false;
  int32_t fEmptyTrashThreshold = 0;
  bool fWritingPrefs = false;
  MSG_FolderInfo* fRootFolder = nullptr;
  bool fPasswordSet = false;
  bool fOfflineDownload = false;
  MSG_IMAPHostTable* fTable = nullptr;
  friend class MSG_IMAPHostTable;
};

class MSG_IMAPHostTable {
 public:
  explicit MSG_IMAPHostTable(MSG_Master* master) : fMaster(master) {}
  ~MSG_IMAPHostTable();
  MSG_IMAPHostTable(const MSG_IMAPHostTable&) = delete;
  MSG_IMAPHostTable& operator=(const MSG_IMAPHostTable&) = delete;

  MSG_Master* Master() const { return fMaster; }
  MSG_IMAPHost* FindHost(const char* name);
  MSG_IMAPHost* FindHostByRoot(MSG_FolderInfo* folder);
  MSG_IMAPHost* FirstHost() { return fHosts.empty() ? nullptr : fHosts.front(); }
  MSG_IMAPHost* HostAt(int32_t index) { return fHosts[static_cast<size_t>(index)]; }
  int32_t Count() const { return static_cast<int32_t>(fHosts.size()); }
  int32_t GetHosts(MSG_IMAPHost** array, int32_t capacity);
  // An existing host of that name is answered as it is.
  MSG_IMAPHost* AddHost(const char* hostName, bool isSecure, const char* userName, bool checkNewMail, int32_t checkTime,
                        bool rememberPassword, bool usingSubscription, bool overrideNamespaces, const char* personal,
                        const char* publicNamespace, const char* otherUsers, bool writeAll);
  // Deletes the host's preference branch and its local folder directory.
  int RemoveHost(MSG_IMAPHost* host);
  void ReorderHost(MSG_IMAPHost* host, MSG_IMAPHost* after);
  void WriteHostList();
  // The watcher of "mail.imap.server.NAME.KEY" changes.
  void PrefChanged(const char* name);
  // Reads every host named by "network.hosts.imap_servers".
  void ReadHostsFromPrefs();
  // The one-time move of the single-server preferences to a host's keys.
  static void UpgradeSingleServerPrefs();

 private:
  MSG_Master* fMaster;
  std::vector<MSG_IMAPHost*> fHosts;
};

// Drops the connections the mail root caches for a host (a changed user or
// security setting makes them useless). Set by the mail root.
void MSG_SetImapHostConnectionDropper(void (*drop)(MSG_Master* master, MSG_IMAPHost* host));
