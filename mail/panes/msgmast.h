// MSG_Master: the mail root. It builds and owns the folder tree (for now
// the local mail folders under a root container), keeps the list of its
// panes, resolves folder paths, makes sure the special folders exist and
// guards local copies of server mail with the account's password.
#pragma once

#include <cstdint>
#include <string>

#include "mail/panes/msgstatus.h"
#include "mail/panes/msgzap.h"

class MSG_Pane;
class MSG_Prefs;
class MSG_FolderInfo;
class MSG_FolderInfoMail;
struct ViewContext;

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
  MSG_Master(const MSG_Master&) = delete;
  MSG_Master& operator=(const MSG_Master&) = delete;

  MSG_Prefs* GetPrefs() const { return prefs_; }
  MSG_Pane* FirstPane() const { return firstPane_; }
  void SetFirstPane(MSG_Pane* pane) { firstPane_ = pane; }
  MSG_Pane* FirstPaneOfKind(int32_t type);
  MSG_Pane* NextPaneOfKind(MSG_Pane* pane, int32_t type);
  MSG_Pane* FindPaneOfFolder(MSG_FolderInfo* folder, int32_t type);

  MSG_FolderInfo* FolderTreeRoot();
  MSG_FolderInfoMail* LocalMailRoot();
  bool TreeExists() const { return treeRoot_ != nullptr; }
  MSG_FolderInfo* ResolveFolderUrl(const char* text, bool create);
  MSG_FolderInfo* FolderForFlag(uint32_t flag, bool create);
  // A name not starting with '/' gets the mail directory in front; new string.
  char* FullMailPath(const char* name);
  int GatherFoldersWithFlags(uint32_t bits, MSG_FolderInfo** array, int size);

  // 0 passed, -1 refused (the alert shown), or a status.
  int CheckLocalCachePassword(ViewContext* context, MSG_FolderInfo* folder);
  bool PasswordProtectsLocalCache() const { return protectLocalCache_; }
  bool LocalPasswordChecked() const { return localPasswordChecked_; }
  void SetPasswordVerified(bool on) { passwordVerified_ = on; }
  bool PasswordVerified() const { return passwordVerified_; }

  // The server name of a new IMAP folder under a parent of that server
  // name ("" for a server); the parent's own delimiter decides the '/'.
  static std::string ImapCreateName(const char* parentServerName, bool parentHasOwnDelimiter, const char* name,
                                    bool asDirectory);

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

  MSG_Prefs* prefs_;
  MSG_Pane* firstPane_ = nullptr;
  MSG_FolderInfo* treeRoot_ = nullptr;
  MSG_FolderInfoMail* localRoot_ = nullptr;
  bool passwordVerified_ = false;
  MSG_NewsKeepSettings keep_{};
  MSG_NewsBodyRemovalSettings bodies_{};
  int32_t purgeThreshold_ = 0;
  char* accountUrl_ = nullptr;
  bool newsEnabled_ = false;
  bool protectLocalCache_ = false;
  bool localPasswordChecked_ = false;
};
