/*
 * Keeps a typed copy of the mail and news preferences and tells registered receivers when some of
 * them change. A change callback marks the copy stale and sends a code; the getters go through
 * ReloadIfStale first, so the reading is put off until a value is wanted. Strings from the plain
 * getters stay owned by this object and may be freed by a later reload, while CustomHeaderAt and
 * SpecialFolderLocation return copies the caller frees. The Drafts, Sent and Templates locations
 * sit in a cache of their own, dropped by a second callback.
 */
#include "mail/panes/msgprefs.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/protocols/pop3state.h"
#include "mail/protocols/smtp.h"
#include "mail/store/msgaddr.h"
#include "mail/store/xpptrarray.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/fe_msg.h"
#include "runtime/xp_file.h"
#include "runtime/xp_str.h"

namespace {

const char* const kWatchedBranches[] = {"mail.", "news.", "mailnews.", "network.hosts."};

// Index order of the address and copy defaults.
const char* const kDefaultPrefs[7] = {"mail.identity.reply_to",  "mail.default_cc", "mail.default_fcc",
                                      "mail.imap_sentmail_path", "news.default_cc", "news.default_fcc",
                                      "news.imap_sentmail_path"};

// A change to one of these names makes FolderPrefCallback forget the cached Drafts, Sent and
// Templates locations.
const char* const kFolderPrefs[] = {"mail.use_imap_sentmail",  "news.use_imap_sentmail", "mail.default_fcc",
                                    "mail.imap_sentmail_path", "news.default_fcc",       "news.imap_sentmail_path",
                                    "mail.server_type",        "mail.default_drafts",    "mail.default_templates"};

bool StartsNoCase(const char* text, const char* prefix) {
  return text && strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

bool IsFolderUrl(const char* text) { return StartsNoCase(text, "IMAP:") || StartsNoCase(text, "mailbox:"); }

// A failed read leaves the field as it was, so a missing preference keeps the earlier value.
void ReadBool(const char* name, bool* field) {
  bool value;
  if (PREF_ReadBool(name, &value) == PREF_NOERROR) *field = value;
}

// Unlike ReadBool, a failed read stores the fallback; a caller that wants to keep the old value
// passes the field itself, as Reload does for purgeThreshold_.
void ReadInt(const char* name, int32_t* field, int32_t fallback) {
  int32_t value;
  *field = PREF_ReadInt(name, &value) == PREF_NOERROR ? value : fallback;
}

// The field takes over the copy just read and the old string is freed; when the read fails the old
// string stays.
void ReplaceString(char** field, const char* name) {
  char* value = nullptr;
  if (PREF_ReadStringCopy(name, &value) != PREF_NOERROR) return;
  std::free(*field);
  *field = value;
}

// A copy folder setting that still holds its default (and is not locked
// there) was never chosen: like an empty one it names the Sent folder of the
// mail directory in use, wherever the profile puts that directory. The
// built-in default names the Sent folder of the default directory only.
bool LeftAtDefault(const char* name) {
  if (PREF_HasLock(name)) return false;
  char *value = nullptr, *fallback = nullptr;
  // Both reads must succeed and agree; a setting whose default cannot be read counts as chosen by
  // the user.
  bool same = PREF_ReadStringCopy(name, &value) == PREF_NOERROR &&
              PREF_ReadDefaultStringCopy(name, &fallback) == PREF_NOERROR && std::strcmp(value, fallback) == 0;
  std::free(value);
  std::free(fallback);
  return same;
}

// The result is allocated with strdup and belongs to the caller; null without a directory.
char* Joined(const char* directory, const char* name) {
  if (!directory) return nullptr;
  std::string s = std::string(directory) + "/" + name;
  return strdup(s.c_str());
}

}  // namespace

namespace {
const char* Text(int id) {
  const char* t = FE_MessageText(id);
  return t ? t : "";
}
}  // namespace

// The flag is compared as a whole, so a combination of bits gets the empty string, as an unlisted
// flag does. Callers test the first character and not the pointer.
const char* MSG_LocalizedFolderName(uint32_t flag) {
  switch (flag) {
    case MSG_FOLDER_FLAG_TRASH: return Text(15093);
    case MSG_FOLDER_FLAG_SENTMAIL: return Text(15097);
    case MSG_FOLDER_FLAG_DRAFTS: return Text(15096);
    case MSG_FOLDER_FLAG_QUEUE: return MSG_QueueFolderName();
    case MSG_FOLDER_FLAG_INBOX: return Text(15094);
    case MSG_FOLDER_FLAG_TEMPLATES: return Text(15373);
    default: return "";
  }
}

namespace {
// Only the pointer is kept, so the string given to MSG_SetQueueFolderName must outlive its use
// here; null brings back the built-in text.
const char* g_queueName = nullptr;
}  // namespace

const char* MSG_QueueFolderName() { return g_queueName ? g_queueName : Text(15095); }
void MSG_SetQueueFolderName(const char* name) { g_queueName = name; }

MSG_Prefs::MSG_Prefs() {
  for (const char* branch : kWatchedBranches) PREF_WatchBranch(branch, PrefChangedCallback, this);
  Reload();
  InstallRememberedPopPassword();
  // These names also lie under the branches watched above, so one change reaches both callbacks:
  // one marks the values stale, the other drops the folder locations.
  for (const char* name : kFolderPrefs) PREF_WatchBranch(name, FolderPrefCallback, this);
  ReadInt("mailnews.profile_age", &profileAge_, 0);
}

// Each watch is taken back with the same name, callback and closure it was made with, so that no
// callback arrives with a deleted object. The receivers in notify_ are not owned; only the array
// is freed.
MSG_Prefs::~MSG_Prefs() {
  for (const char* branch : kWatchedBranches) PREF_UnwatchBranch(branch, PrefChangedCallback, this);
  for (const char* name : kFolderPrefs) PREF_UnwatchBranch(name, FolderPrefCallback, this);
  for (char* s : {imapSubDirectory_, customHeaders_, citationColour_, mailDirectory_, popServer_, draftsLocation_,
                  sentLocation_, templatesLocation_})
    std::free(s);
  for (char* s : defaults_) std::free(s);
  delete aliases_;
  delete replyTo_;
  std::free(notify_);
}

char* MSG_Prefs::ReadPathPref(const char* name) {
  char* value = nullptr;
  if (PREF_ReadStringCopy(name, &value) != PREF_NOERROR || !value) return nullptr;
  if (!*value || IsFolderUrl(value)) return value;
  const char* rest = value;
  if (std::strncmp(rest, "file://", 7) == 0) rest += 7;
  std::string path = XP_ExpandHomePath(std::string(rest));
  if (path.size() > 1023) path.resize(1023);
  std::free(value);
  return strdup(path.c_str());
}

// The result indexes kDefaultPrefs and defaults_, so the three must keep one order. For id 32 the
// answer is 3 when "mail.use_imap_sentmail" is on and 2 when it is off or unreadable; -1 means
// there is no default for the id.
int MSG_Prefs::DefaultHeaderIndex(uint32_t headerId) {
  bool imap = false;
  switch (headerId) {
    case 2: return 0;
    case 16: return 1;
    case 32: ReadBool("mail.use_imap_sentmail", &imap); return imap ? 3 : 2;
    case 0x80000: return 4;
    case 0x8000: ReadBool("news.use_imap_sentmail", &imap); return imap ? 6 : 5;
    default: return -1;
  }
}

// The protocol modules take the SMTP server and the POP3 user name from
// here; neither is kept in this object.
void MSG_Prefs::PushAccountToModules() {
  char* smtp = nullptr;
  if (PREF_ReadStringCopy("network.hosts.smtp_server", &smtp) == PREF_NOERROR && smtp) NET_SetSmtpServer(smtp);
  std::free(smtp);
  PushPopUserName();
}

void MSG_Prefs::PushPopUserName() {
  char* user = nullptr;
  if (PREF_ReadStringCopy("mail.pop_name", &user) == PREF_NOERROR && user) {
    const char* now = NET_GetPop3UserName();
    // Setting the name also forgets what the server refused; only on a change.
    if (!now || std::strcmp(now, user) != 0) NET_SetPop3UserName(user);
  }
  std::free(user);
}

void MSG_Prefs::InstallRememberedPopPassword() {
  bool remember = false;
  // A password the POP3 module already holds wins over the stored one, and nothing is installed
  // unless remembering is switched on.
  if (NET_GetPop3PasswordObscured() || PREF_ReadBool("mail.remember_password", &remember) != PREF_NOERROR || !remember)
    return;
  char* stored = nullptr;
  if (PREF_ReadStringCopy("mail.pop_password", &stored) == PREF_NOERROR && stored && *stored) {
    // One that no longer reads back would fail every fetch without a prompt.
    char* plain = SUI_RevealString(stored);
    if (plain) NET_SetPop3PasswordObscured(stored);
    NET_WipeAndFree(plain);
  }
  std::free(stored);
}

void MSG_Prefs::Reload() {
  if (!stale_) return;
  // Cleared before the reading starts, so a change reported meanwhile sets it again and leads to
  // another reload.
  stale_ = false;
  ReadBool("mail.fixed_width_messages", &fixedWidth_);
  ReadBool("mail.auto_quote", &autoQuote_);
  ReadBool("news.show_pretty_names", &showPrettyNames_);
  ReadBool("news.notify.on", &newsNotifyOn_);
  ReadBool("mail.cc_self", &copySelfMail_);
  ReadBool("news.cc_self", &copySelfNews_);
  ReadBool("mail.wrap_long_lines", &wrapLongLines_);
  ReadBool("mail.imap.server_ssl", &imapServerSSL_);
  bool inlineAttachments;
  // The preference says the opposite of the field, hence the negation; a failed read leaves the
  // field alone.
  if (PREF_ReadBool("mail.inline_attachments", &inlineAttachments) == PREF_NOERROR)
    attachmentsAsLinks_ = !inlineAttachments;
  ReadBool("mail.prompt_purge_threshhold", &promptPurge_);

  ReadInt("mail.quoted_style", &quotedStyle_, 2);
  ReadInt("mail.quoted_size", &quotedSize_, 0);
  ReadInt("mailnews.nav_crosses_folders", &navCrossesFolders_, 1);
  ReadInt("mailnews.profile_age", &profileAge_, profileAge_);
  int32_t show;
  ReadInt("mail.show_headers", &show, 1);
  // Values 0, 1 and 2 become modes 74, 75 and 76; anything else leaves the mode as it was.
  if (show >= 0 && show <= 2) headerMode_ = 74 + show;
  ReadInt("mail.imap.ssl_port", &imapSSLPort_, 0);
  ReadInt("mail.server_type", &serverType_, 0);
  usesImapServer_ = serverType_ == 1;
  ReadInt("mail.purge_threshhold", &purgeThreshold_, purgeThreshold_);

  // Once PrefChanged has seen the setting move to a different directory, the path already in use
  // is kept and the new one is not read here.
  if (!mailDirectoryChanged_) {
    char* dir = ReadPathPref("mail.directory");
    if (dir) {
      size_t len = std::strlen(dir);
      // One trailing slash goes, so that Joined makes no double slash and comparisons with other
      // paths hold: "/home/u/Mail/" becomes "/home/u/Mail". The length test keeps a bare "/"
      // whole.
      if (len > 1 && dir[len - 1] == '/') dir[len - 1] = '\0';
      bool isNew = !mailDirectory_ || std::strcmp(mailDirectory_, dir) != 0;
      struct stat st;
      // The directory is looked for, and made when absent, only when the path differs from the one
      // held; an ordinary reload does not touch the disk for it.
      if (isNew && *dir && XP_FileStatByType(dir, &st, XPFile_MailFolder) != 0)
        XP_MakeDirByType(dir, XPFile_MailFolder);
      std::free(mailDirectory_);
      mailDirectory_ = dir;
    }
  }

  char* sub = nullptr;
  if (PREF_ReadStringCopy("mail.imap.server_sub_directory", &sub) == PREF_NOERROR && sub) {
    std::string s(sub, strnlen(sub, 255));
    // A non-empty value gets a closing slash, "mail" becoming "mail/", while an empty one stays
    // empty. The comparison below is made with the finished form.
    if (!s.empty() && s.back() != '/') s += '/';
    if (!imapSubDirectory_ || s != imapSubDirectory_) {
      std::free(imapSubDirectory_);
      imapSubDirectory_ = strdup(s.c_str());
    }
  }
  std::free(sub);

  ReadBool("mailnews.searchServer", &searchServer_);
  ReadBool("mailnews.searchSubFolders", &searchSubFolders_);
  ReadBool("mailnews.confirm.moveFoldersToTrash", &confirmMoveFoldersToTrash_);
  ReplaceString(&customHeaders_, "mailnews.customHeaders");
  ReplaceString(&citationColour_, "mail.citation_color");
  ReplaceString(&popServer_, "network.hosts.pop_server");
  PushAccountToModules();
  ReadBool("mail.imap.delete_is_move_to_trash", &imapDeleteIsMoveToTrash_);

  bool useMailFcc = false, useNewsFcc = false;
  ReadBool("mail.use_fcc", &useMailFcc);
  ReadBool("news.use_fcc", &useNewsFcc);
  for (int i = 0; i < 7; i++) {
    std::free(defaults_[i]);
    // Set to null at once, because a failed read or a switched-off copy folder leaves the slot
    // without a new value, and the next reload frees it again.
    defaults_[i] = nullptr;
    bool gated = i == 2 || i == 3 || i == 5 || i == 6;
    if (!gated) {
      PREF_ReadStringCopy(kDefaultPrefs[i], &defaults_[i]);
      continue;
    }
    // Slots 2 and 3 hang on "mail.use_fcc", slots 5 and 6 on "news.use_fcc". With the switch off
    // the slot stays null, which DefaultHeader hands on as no copy folder.
    if (!((i <= 3) ? useMailFcc : useNewsFcc)) continue;
    char* value = ReadPathPref(kDefaultPrefs[i]);
    // A value that names the mail directory itself is no folder either, so it too is replaced:
    // with "/home/u/Mail" in use, the result is that path, a slash and the localized Sent name.
    if (!value || !*value || LeftAtDefault(kDefaultPrefs[i]) ||
        (mailDirectory_ && std::strcmp(value, mailDirectory_) == 0)) {
      std::free(value);
      value = Joined(mailDirectory_, MSG_LocalizedFolderName(MSG_FOLDER_FLAG_SENTMAIL));
    }
    defaults_[i] = value;
  }

  char* aliases = nullptr;
  if (PREF_ReadStringCopy("mail.identity.useremail.aliases", &aliases) == PREF_NOERROR && aliases && *aliases) {
    if (!aliases_) aliases_ = new msg_StringArray(true);
    else aliases_->Clear();
    aliases_->AppendSplitText(aliases, ", ");
  }
  std::free(aliases);

  if (defaults_[0] && *defaults_[0]) {
    if (!replyTo_) replyTo_ = new msg_StringArray(true);
    char* mailboxes = nullptr;
    int n = MSG_SplitAddressList(defaults_[0], nullptr, &mailboxes);
    if (n > 0 && mailboxes) {
      replyTo_->Clear();
      const char* m = mailboxes;
      // The split addresses lie back to back in one buffer, each closed by a NUL, so the length
      // plus one leads to the next.
      for (int i = 0; i < n; i++, m += std::strlen(m) + 1) replyTo_->Append(m);
    }
    std::free(mailboxes);
  }
}

int MSG_Prefs::PrefChangedCallback(const char* name, void* closure) {
  static_cast<MSG_Prefs*>(closure)->PrefChanged(name);
  return 0;
}

void MSG_Prefs::PrefChanged(const char* name) {
  // Set before any Notify, so that a receiver asking a getter from inside PrefsChanged gets the
  // new value and not the old copy.
  stale_ = true;
  for (const char* p : kDefaultPrefs) {
    if (std::strcmp(name, p) == 0) return Notify(MSG_PrefsChangeDefaultHeaders);
  }
  if (std::strncmp(name, "netw", 4) == 0) {
    if (std::strcmp(name, "network.hosts.pop_server") == 0) {
      // The password belonged to the previous server, so both the one the POP3 module holds and
      // the stored one are cleared before receivers hear of the new host.
      NET_SetPop3PasswordObscured(nullptr);
      PREF_WriteString("mail.pop_password", "");
      Notify(MSG_PrefsChangePopHost);
    } else if (std::strncmp(name, "network.hosts.", 14) == 0) {
      // Reloaded at once instead of at the next getter call, because the SMTP module learns its
      // server only through PushAccountToModules.
      Reload();
    }
    return;
  }
  // "mailnews." names pass this test along with "mail." ones. Of the rest, the copy defaults were
  // already dealt with above.
  if (std::strncmp(name, "mail", 4) != 0) {
    if (std::strcmp(name, "news.cc_self") == 0) Notify(MSG_PrefsChangeCopySelf);
    return;
  }
  // The three quoting preferences share code 1, as CitationStyle returns them together.
  static const struct {
    const char* name;
    int32_t code;
  } kCodes[] = {{"mail.fixed_width_messages", 2},
                {"mail.auto_quote", 4},
                {"mail.cc_self", 6},
                {"mail.quoted_style", 1},
                {"mail.quoted_size", 1},
                {"mail.citation_color", 1},
                {"mail.imap.server_sub_directory", 8},
                {"mail.wrap_long_lines", 9},
                {"mail.pop_name", 3}};
  // The POP3 module gets the new name before the table below sends code 3, so receivers find it in
  // place.
  if (std::strcmp(name, "mail.pop_name") == 0) PushPopUserName();
  if (std::strcmp(name, "mail.leave_on_server") == 0) {
    NET_Pop3LeaveOnServerChanged();
    return;
  }
  for (const auto& c : kCodes) {
    if (std::strcmp(name, c.name) == 0) return Notify(c.code);
  }
  if (std::strcmp(name, "mail.server_type") == 0) {
    NET_SetPop3PasswordObscured(nullptr);
    PREF_WriteString("mail.pop_password", "");
    Notify(MSG_PrefsChangeServerType);
  } else if (std::strcmp(name, "mail.directory") == 0) {
    char* dir = ReadPathPref("mail.directory");
    // A move from one directory to another only sets the flag, and this object goes on with the
    // old path. When no directory was held yet, the new one is loaded straight away.
    if (mailDirectory_ && *mailDirectory_ && dir && *dir && std::strcmp(dir, mailDirectory_) != 0)
      mailDirectoryChanged_ = true;
    else if (!mailDirectory_) Reload();
    std::free(dir);
    // These may still point into the former directory; emptied, they fall back to the localized
    // names under the mail directory.
    for (const char* p : {"mail.default_fcc", "news.default_fcc", "mail.default_drafts", "mail.default_templates"})
      PREF_WriteString(p, "");
  } else if (std::strcmp(name, "mail.remember_password") == 0) {
    bool remember = true;
    // Only a clear "off" wipes the stored password; when the setting cannot be read it stays.
    if (PREF_ReadBool(name, &remember) == PREF_NOERROR && !remember) PREF_WriteString("mail.pop_password", "");
  }
}

int MSG_Prefs::FolderPrefCallback(const char* name, void* closure) {
  auto* self = static_cast<MSG_Prefs*>(closure);
  for (const char* p : kFolderPrefs) {
    // Branch watching also reports longer names; only the exact ones count.
    if (std::strcmp(name, p) == 0) {
      self->DropFolderLocations();
      break;
    }
  }
  return 0;
}

void MSG_Prefs::DropFolderLocations() {
  for (char** s : {&draftsLocation_, &sentLocation_, &templatesLocation_}) {
    std::free(*s);
    *s = nullptr;
  }
}

// When memory runs out the old array stays valid and the receiver is not added. Duplicates are not
// looked for, so one added twice is called twice. A receiver must be removed before it is
// destroyed.
void MSG_Prefs::AddNotify(MSG_PrefsNotify* receiver) {
  auto** grown = static_cast<MSG_PrefsNotify**>(std::realloc(notify_, sizeof(MSG_PrefsNotify*) * (notifyCount_ + 1)));
  if (!grown) return;
  notify_ = grown;
  notify_[notifyCount_++] = receiver;
}

void MSG_Prefs::RemoveNotify(MSG_PrefsNotify* receiver) {
  for (int32_t i = 0; i < notifyCount_; i++) {
    if (notify_[i] != receiver) continue;
    // During a Notify the slot is only emptied, because moving the last entry into it could make
    // the running loop miss that receiver; Notify closes the gaps afterwards. Outside one, the
    // last entry fills the gap, so [A, B, C] without A becomes [C, B] and order is not kept.
    if (notifying_) {
      notify_[i] = nullptr;
      continue;
    }
    notify_[i] = notify_[--notifyCount_];
    return;
  }
}

void MSG_Prefs::Notify(int32_t code) {
  notifying_ = true;
  // The count is read anew at each step, so a receiver added by another one's PrefsChanged is
  // called in the same round.
  for (int32_t i = 0; i < notifyCount_; i++) {
    if (notify_[i]) notify_[i]->PrefsChanged(code);
  }
  notifying_ = false;
  // Going backwards, every entry above i is already filled, so the last one can be moved down
  // without a check. [A, null, C, null] first shrinks to three entries, then C moves into slot 1,
  // leaving [A, C].
  for (int32_t i = notifyCount_ - 1; i >= 0; i--) {
    if (notify_[i]) continue;
    notify_[i] = notify_[--notifyCount_];
  }
}

// The pointer is lent, not given: a reload replaces the string, so a caller that keeps it needs
// its own copy.
const char* MSG_Prefs::MailDirectory() {
  ReloadIfStale();
  return mailDirectory_;
}
const char* MSG_Prefs::PopServerName() {
  ReloadIfStale();
  return popServer_;
}
bool MSG_Prefs::UsesImapServer() {
  ReloadIfStale();
  return usesImapServer_;
}
bool MSG_Prefs::ImapDeleteIsMoveToTrash() {
  ReloadIfStale();
  return imapDeleteIsMoveToTrash_;
}
bool MSG_Prefs::ImapServerSSL() {
  ReloadIfStale();
  return imapServerSSL_;
}
int32_t MSG_Prefs::ImapSSLPort() {
  ReloadIfStale();
  return imapSSLPort_;
}
const char* MSG_Prefs::ImapServerSubDirectory() {
  ReloadIfStale();
  return imapSubDirectory_;
}
int32_t MSG_Prefs::HeaderDisplayMode() {
  ReloadIfStale();
  return headerMode_;
}
bool MSG_Prefs::AttachmentsAsLinks() {
  ReloadIfStale();
  return attachmentsAsLinks_;
}
bool MSG_Prefs::WrapLongLines() {
  ReloadIfStale();
  return wrapLongLines_;
}
bool MSG_Prefs::AutoQuote() {
  ReloadIfStale();
  return autoQuote_;
}
bool MSG_Prefs::ShowPrettyNames() {
  ReloadIfStale();
  return showPrettyNames_;
}
bool MSG_Prefs::NewsNotifyOn() {
  ReloadIfStale();
  return newsNotifyOn_;
}
int32_t MSG_Prefs::NavCrossesFolders() {
  ReloadIfStale();
  return navCrossesFolders_;
}
int32_t MSG_Prefs::PurgeThreshold() {
  ReloadIfStale();
  return purgeThreshold_;
}
bool MSG_Prefs::PromptPurgeThreshold() {
  ReloadIfStale();
  return promptPurge_;
}
bool MSG_Prefs::ConfirmMoveFoldersToTrash() {
  ReloadIfStale();
  return confirmMoveFoldersToTrash_;
}
bool MSG_Prefs::SearchServer() {
  ReloadIfStale();
  return searchServer_;
}
bool MSG_Prefs::SearchSubFolders() {
  ReloadIfStale();
  return searchSubFolders_;
}
bool MSG_Prefs::FixedWidthMessages() {
  ReloadIfStale();
  return fixedWidth_;
}
int32_t MSG_Prefs::GetProfileAge() {
  ReloadIfStale();
  return profileAge_;
}
bool MSG_Prefs::CopySelf(bool news) {
  ReloadIfStale();
  return news ? copySelfNews_ : copySelfMail_;
}

void MSG_Prefs::CitationStyle(int32_t* style, int32_t* size, const char** colour) {
  ReloadIfStale();
  if (style) *style = quotedStyle_;
  if (size) *size = quotedSize_;
  if (colour) *colour = citationColour_;
}

// Null for an id without a default and for a copy folder that is switched off; otherwise the
// string stays owned here.
const char* MSG_Prefs::DefaultHeader(uint32_t headerId) {
  ReloadIfStale();
  int index = DefaultHeaderIndex(headerId);
  return index < 0 ? nullptr : defaults_[index];
}

// Any run of colons, commas and spaces counts as one separator, so "X-One: X-Two, X-Three" gives 3
// and empty entries add nothing. CustomHeaderAt must split in the same way, or its indexes would
// not match this count.
int32_t MSG_Prefs::CustomHeaderCount() {
  ReloadIfStale();
  if (!customHeaders_) return 0;
  int32_t n = 0;
  for (const char* p = customHeaders_; *p;) {
    p += std::strspn(p, ":, ");
    if (!*p) break;
    n++;
    p += std::strcspn(p, ":, ");
  }
  return n;
}

char* MSG_Prefs::CustomHeaderAt(int32_t n) {
  ReloadIfStale();
  if (n < 0 || !customHeaders_) return nullptr;
  for (const char* p = customHeaders_; *p;) {
    p += std::strspn(p, ":, ");
    if (!*p) break;
    size_t len = std::strcspn(p, ":, ");
    // n counts down over the names passed: with n = 1 the first name lowers it to 0 and the second
    // is returned, as a copy the caller frees. Past the last name the result is null.
    if (n-- == 0) return strndup(p, len);
    p += len;
  }
  return nullptr;
}

// The caller frees the result, which may be null; *out, when given, is set to 0 on every path.
// Sent follows the default copy folder, Drafts and Templates their own settings, and any other
// flag a name under the mail directory.
char* MSG_Prefs::SpecialFolderLocation(uint32_t flag, int32_t* out) {
  if (out) *out = 0;
  ReloadIfStale();
  if (flag == MSG_FOLDER_FLAG_SENTMAIL) {
    if (!sentLocation_) {
      const char* fcc = DefaultFcc();
      if (!fcc) return nullptr;
      sentLocation_ = strdup(fcc);
    }
    return strdup(sentLocation_);
  }
  if (flag == MSG_FOLDER_FLAG_DRAFTS || flag == MSG_FOLDER_FLAG_TEMPLATES) {
    // Only a location taken from the setting is cached; the fallback at the end is built afresh on
    // each call and so follows mailDirectory_.
    char** cache = flag == MSG_FOLDER_FLAG_DRAFTS ? &draftsLocation_ : &templatesLocation_;
    if (*cache) return strdup(*cache);
    char* value = ReadPathPref(flag == MSG_FOLDER_FLAG_DRAFTS ? "mail.default_drafts" : "mail.default_templates");
    if (value && *value) {
      // No folder of the tree names it yet: an IMAP location cannot be used.
      if (StartsNoCase(value, "IMAP:")) {
        std::free(value);
        return nullptr;
      }
      // The 8 skips "mailbox:". A URL that names just the mail directory, such as
      // "mailbox:/home/u/Mail", gets the localized folder name appended.
      if (StartsNoCase(value, "mailbox:") && mailDirectory_ && std::strcmp(value + 8, mailDirectory_) == 0) {
        std::string s = std::string(value) + "/" + MSG_LocalizedFolderName(flag);
        std::free(value);
        value = strdup(s.c_str());
      }
      *cache = value;
      return strdup(value);
    }
    std::free(value);
  }
  // Reached for Drafts or Templates without a setting and for the remaining flags; a flag without
  // a localized name gets "###" as its file name.
  const char* name = MSG_LocalizedFolderName(flag);
  return Joined(mailDirectory_, *name ? name : "###");
}

// Null is stored as an empty string. When a directory is already in use and the change callback
// sees a different one, MailDirectory goes on returning the old path.
void MSG_Prefs::SetMailDirectory(const char* path) {
  PREF_WriteString("mail.directory", path ? path : "");
  stale_ = true;
}

void MSG_Prefs::SetNewsNotifyOn(bool on) { PREF_WriteBool("news.notify.on", on); }

void MSG_Prefs::SetNavCrossesFolders(int32_t value) { PREF_WriteInt("mailnews.nav_crosses_folders", value); }

void MSG_Prefs::SetProfileAgeBit(int32_t bit, bool on) {
  int32_t age = 0;
  // Read from the preferences and not from profileAge_, so that bits written since the last reload
  // are kept. Nothing is written when the bit already stands as wanted: age 5 with bit 2 on
  // becomes 7, and a second call leaves it.
  PREF_ReadInt("mailnews.profile_age", &age);
  if (((age & bit) != 0) != on) PREF_WriteInt("mailnews.profile_age", on ? (age | bit) : (age & ~bit));
  stale_ = true;
}

bool MSG_Prefs::IsOwnAddress(const char* address) {
  ReloadIfStale();
  if (!address) return false;
  if (replyTo_) {
    for (int i = 0; i < replyTo_->Count(); i++) {
      if (strcasecmp(replyTo_->StringAt(i), address) == 0) return false;
    }
  }
  if (!aliases_) return false;
  for (int i = 0; i < aliases_->Count(); i++) {
    const char* alias = aliases_->StringAt(i);
    // An alias may be a pattern, for which a result of 0 means a match; one that is not a valid
    // pattern is compared as plain text, ignoring case.
    if (XP_ShellPatternCheck(alias) == XP_SHEXP_VALID) {
      if (XP_ShellMatch(address, alias, true) == 0) return true;
    } else if (strcasecmp(alias, address) == 0) {
      return true;
    }
  }
  return false;
}

void MSG_Prefs::CreateEmptyFolderFile(const char* path) {
  if (!path || StartsNoCase(path, "IMAP:")) return;
  // Append mode creates a missing file but leaves the contents of an existing folder untouched.
  if (FILE* f = XP_FileOpenByType(path, XPFile_MailFolder, "a")) std::fclose(f);
}

// Narrower than MSG_LocalizedFolderName: Inbox, Trash and the queue folder get the empty string
// here.
const char* MSG_Prefs::SpecialFolderName(uint32_t flag) {
  if (flag == MSG_FOLDER_FLAG_SENTMAIL || flag == MSG_FOLDER_FLAG_DRAFTS || flag == MSG_FOLDER_FLAG_TEMPLATES)
    return MSG_LocalizedFolderName(flag);
  return "";
}
