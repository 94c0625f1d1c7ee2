// MSG_Prefs: the mail library's typed cache of the mail and news settings.
// It reloads lazily after any watched change and tells its registered
// receivers what kind of setting changed.
#pragma once

#include <cstdint>

#include "mail/panes/msgzap.h"

class MSG_Master;
class msg_StringArray;

enum MSG_PrefsChange : int32_t {
  MSG_PrefsChangeCitation = 1,
  MSG_PrefsChangeFixedWidth = 2,
  MSG_PrefsChangePopHost = 3,
  MSG_PrefsChangeAutoQuote = 4,
  MSG_PrefsChangeDefaultHeaders = 5,
  MSG_PrefsChangeCopySelf = 6,
  MSG_PrefsChangeServerType = 7,
  MSG_PrefsChangeImapSubDirectory = 8,
  MSG_PrefsChangeWrapLongLines = 9,
};

// Folder flag bits of the special folders.
inline constexpr uint32_t MSG_FOLDER_FLAG_TRASH = 0x100;
inline constexpr uint32_t MSG_FOLDER_FLAG_SENTMAIL = 0x200;
inline constexpr uint32_t MSG_FOLDER_FLAG_DRAFTS = 0x400;
inline constexpr uint32_t MSG_FOLDER_FLAG_QUEUE = 0x800;
inline constexpr uint32_t MSG_FOLDER_FLAG_INBOX = 0x1000;
inline constexpr uint32_t MSG_FOLDER_FLAG_TEMPLATES = 0x400000;

// The shown names of the special folders.
const char* MSG_LocalizedFolderName(uint32_t flag);
const char* MSG_QueueFolderName();
// Overrides that name (null: back to the message table's); the text is not
// copied, so the caller keeps it alive.
void MSG_SetQueueFolderName(const char* name);

class MSG_Prefs : public MSG_ZapIt {
 public:
  MSG_Prefs();
  virtual ~MSG_Prefs();
  MSG_Prefs(const MSG_Prefs&) = delete;
  MSG_Prefs& operator=(const MSG_Prefs&) = delete;

  void AddNotify(MSG_PrefsNotify* receiver);
  void RemoveNotify(MSG_PrefsNotify* receiver);

  const char* MailDirectory();
  const char* PopServerName();
  bool UsesImapServer();
  bool ImapDeleteIsMoveToTrash();
  bool ImapServerSSL();
  int32_t ImapSSLPort();
  const char* ImapServerSubDirectory();
  void CitationStyle(int32_t* style, int32_t* size, const char** colour);
  int32_t HeaderDisplayMode();
  bool AttachmentsAsLinks();
  bool WrapLongLines();
  bool AutoQuote();
  bool ShowPrettyNames();
  bool NewsNotifyOn();
  int32_t NavCrossesFolders();
  int32_t PurgeThreshold();
  bool PromptPurgeThreshold();
  bool ConfirmMoveFoldersToTrash();
  bool SearchServer();
  bool SearchSubFolders();
  bool FixedWidthMessages();
  int32_t GetProfileAge();
  bool CopySelf(bool news);
  const char* DefaultHeader(uint32_t headerId);
  const char* DefaultFcc() { return DefaultHeader(32); }
  int32_t CustomHeaderCount();
  char* CustomHeaderAt(int32_t n);
  // A new copy of the folder's location, or null.
  char* SpecialFolderLocation(uint32_t flag, int32_t* out = nullptr);
  MSG_Master* Master() const { return master_; }

  void SetMailDirectory(const char* path);
  void SetNewsNotifyOn(bool on);
  void SetNavCrossesFolders(int32_t value);
  void SetMaster(MSG_Master* master) { master_ = master; }
  void SetProfileAgeBit(int32_t bit, bool on);

  bool IsOwnAddress(const char* address);
  static void CreateEmptyFolderFile(const char* path);
  static const char* SpecialFolderName(uint32_t flag);
  // A path setting as a local path: "~" is the home directory, "file://"
  // is dropped; IMAP and mailbox URLs stay as they are. New string or null.
  static char* ReadPathPref(const char* name);
  int DefaultHeaderIndex(uint32_t headerId);

 private:
  static int PrefChangedCallback(const char* name, void* closure);
  static int FolderPrefCallback(const char* name, void* closure);
  void PrefChanged(const char* name);
  void Notify(int32_t code);
  void Reload();
  void PushAccountToModules();
  void PushPopUserName();
  // The POP3 module starts with the password the user asked to remember,
  // unless it already holds one.
  void InstallRememberedPopPassword();
  void ReloadIfStale() {
    if (stale_) Reload();
  }
  void DropFolderLocations();

  bool stale_ = true;
  bool mailDirectoryChanged_ = false;
  MSG_Master* master_ = nullptr;
  MSG_PrefsNotify** notify_ = nullptr;
  int32_t notifyCount_ = 0;
  bool notifying_ = false;
  char* imapSubDirectory_ = nullptr;
  bool imapDeleteIsMoveToTrash_ = true;
  bool usesImapServer_ = false;
  bool imapServerSSL_ = false;
  int32_t imapSSLPort_ = 0;
  char* customHeaders_ = nullptr;
  bool searchSubFolders_ = false;
  bool searchServer_ = false;
  bool autoQuote_ = false;
  int32_t quotedStyle_ = 2;
  int32_t quotedSize_ = 0;
  char* citationColour_ = nullptr;
  char* mailDirectory_ = nullptr;
  bool fixedWidth_ = true;
  char* popServer_ = nullptr;
  char* defaults_[7] = {};
  bool copySelfMail_ = false;
  bool copySelfNews_ = false;
  int32_t serverType_ = 0;
  int32_t headerMode_ = 75;
  bool attachmentsAsLinks_ = false;
  bool wrapLongLines_ = false;
  bool showPrettyNames_ = false;
  bool promptPurge_ = false;
  int32_t purgeThreshold_ = 0;
  bool newsNotifyOn_ = false;
  int32_t navCrossesFolders_ = 1;
  int32_t profileAge_ = 0;
  bool confirmMoveFoldersToTrash_ = false;
  char* draftsLocation_ = nullptr;
  char* sentLocation_ = nullptr;
  char* templatesLocation_ = nullptr;
  msg_StringArray* aliases_ = nullptr;
  msg_StringArray* replyTo_ = nullptr;
};
