#include "mail/panes/msgmast.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgprefs.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "security/ui/suiobscure.h"
#include "shell/fe_msg.h"
#include "shell/viewcontext.h"
#include "xdialogs/fedialogs.h"

namespace {

// The tree's root: holds the local mail root and, later, the servers.
class MSG_FolderInfoContainer : public MSG_FolderInfo {
 public:
  MSG_FolderInfoContainer(const char* name, uint8_t depth) : MSG_FolderInfo(name, depth, nullptr) {}
  int FolderKind() const override { return 3; }
  int RemoveFiles() override { return 0; }
  int MakeChildFolder(const char*, MSG_FolderInfo**, int*) override { return kMsgErrCannotCreateFolder; }
  bool HoldsMail() override { return false; }
  bool MayDelete() override { return false; }
  bool MayHaveChildren() override { return true; }
};

bool ReadBoolPref(const char* name, bool fallback) {
  bool value;
  return PREF_ReadBool(name, &value) == PREF_NOERROR ? value : fallback;
}

int32_t ReadIntPref(const char* name, int32_t fallback) {
  int32_t value;
  return PREF_ReadInt(name, &value) == PREF_NOERROR ? value : fallback;
}

const char* Text(int id) {
  const char* t = FE_MessageText(id);
  return t ? t : "";
}

}  // namespace

MSG_Master::MSG_Master(MSG_Prefs* prefs) : prefs_(prefs) {
  newsEnabled_ = ReadBoolPref("news.enabled", false);
  if (prefs_) prefs_->AddNotify(this);
  purgeThreshold_ = ReadIntPref("mail.purge_threshhold", 0);
  keep_.method = ReadIntPref("news.keep.method", 0);
  keep_.days = ReadIntPref("news.keep.days", 0);
  keep_.count = ReadIntPref("news.keep.count", 0);
  keep_.onlyUnread = ReadBoolPref("news.keep.only_unread", false);
  bodies_.method = ReadBoolPref("news.remove_bodies.by_age", false) ? 1 : 0;
  bodies_.days = ReadIntPref("news.remove_bodies.days", 0);
  protectLocalCache_ = ReadBoolPref("mail.password_protect_local_cache", false);
}

MSG_Master::~MSG_Master() {
  if (prefs_) prefs_->RemoveNotify(this);
  delete treeRoot_;  // deletes every folder under it
  std::free(accountUrl_);
}

MSG_Pane* MSG_Master::FirstPaneOfKind(int32_t type) { return NextPaneOfKind(firstPane_, type); }

MSG_Pane* MSG_Master::NextPaneOfKind(MSG_Pane* pane, int32_t type) {
  for (MSG_Pane* p = pane; p; p = p->NextPaneOfMaster()) {
    if (type == 0 || p->PaneKind() == type) return p;
  }
  return nullptr;
}

MSG_Pane* MSG_Master::FindPaneOfFolder(MSG_FolderInfo* folder, int32_t type) {
  for (MSG_Pane* p = firstPane_; p; p = p->NextPaneOfMaster()) {
    if (p->ShownFolder() == folder && (type == 0 || p->PaneKind() == type)) return p;
  }
  return nullptr;
}

MSG_FolderInfo* MSG_Master::FolderTreeRoot() {
  if (treeRoot_) return treeRoot_;
  const char* dir = prefs_ ? prefs_->MailDirectory() : nullptr;
  std::string mailDir = dir ? dir : "";
  treeRoot_ = new MSG_FolderInfoContainer("Parent of mail and news", 0);
  if (!mailDir.empty()) localRoot_ = MSG_FolderInfoMail::ScanFolderTree(mailDir.c_str(), 1, treeRoot_);
  if (!localRoot_) return treeRoot_;

  EnsureSpecialFolder(folderflag::kDrafts, "mail.default_drafts");
  EnsureSpecialFolder(folderflag::kTemplates, "mail.default_templates");
  EnsureSpecialFolder(folderflag::kTrash, nullptr);
  EnsureSpecialFolder(folderflag::kSent, nullptr);

  // The queue folder: "Unsent Messages", else an existing "Outbox" takes
  // the part, else "Unsent Messages" is made.
  std::string unsent = mailDir + "/" + Text(15095);
  std::string outbox = mailDir + "/" + Text(15146);
  if (MSG_FolderInfo* queue = ResolveFolderUrl(unsent.c_str(), false)) {
    queue->AddFlagBits(folderflag::kQueue);
  } else if (MSG_FolderInfo* old = ResolveFolderUrl(outbox.c_str(), false)) {
    old->AddFlagBits(folderflag::kQueue);
  } else if (MSG_FolderInfo* made = ResolveFolderUrl(unsent.c_str(), true)) {
    made->AddFlagBits(folderflag::kQueue);
  }

  if (prefs_ && prefs_->UsesImapServer()) {
    localRoot_->AddFlagBits(folderflag::kElided);
  } else {
    if (MSG_FolderInfo* inbox = FolderForFlag(folderflag::kInbox, true)) inbox->AddFlagBits(folderflag::kInbox);
    localRoot_->ClearFlagBits(folderflag::kElided);
  }
  return treeRoot_;
}

void MSG_Master::EnsureSpecialFolder(uint32_t flag, const char* imapGatePref) {
  if (imapGatePref) {
    char* value = nullptr;
    bool imap = PREF_ReadStringCopy(imapGatePref, &value) == PREF_NOERROR && value &&
                strncasecmp(value, "IMAP:", 5) == 0;
    std::free(value);
    if (imap) return;
  }
  if (MSG_FolderInfo* folder = FolderForFlag(flag, true)) folder->AddFlagBits(flag);
}

MSG_FolderInfoMail* MSG_Master::LocalMailRoot() {
  FolderTreeRoot();
  return localRoot_;
}

char* MSG_Master::FullMailPath(const char* name) {
  if (!name) return nullptr;
  if (*name == '/') return strdup(name);
  const char* dir = prefs_ ? prefs_->MailDirectory() : nullptr;
  std::string s = std::string(dir ? dir : "") + "/" + name;
  return strdup(s.c_str());
}

MSG_FolderInfo* MSG_Master::ResolveFolderUrl(const char* text, bool create) {
  if (!text || !LocalMailRoot()) return nullptr;
  // IMAP folders are not in the tree yet.
  if (NET_SchemeKind(text) == 27) return nullptr;
  char* part = strncasecmp(text, "mailbox:", 8) == 0 ? NET_CopyURLParts(text, URL_PART_PATH) : nullptr;
  char* path = FullMailPath(part && *part ? part : (strncasecmp(text, "mailbox:", 8) == 0 ? text + 8 : text));
  std::free(part);
  if (!path) return nullptr;
  MSG_FolderInfo* found = localRoot_->FindFolderWithPath(path);
  if (!found && create) {
    const char* dir = prefs_->MailDirectory();
    size_t len = dir ? std::strlen(dir) : 0;
    if (len && std::strncmp(path, dir, len) == 0 && path[len] == '/' && path[len + 1]) {
      MSG_FolderInfo* made = nullptr;
      if (localRoot_->MakeChildFolder(path + len + 1, &made, nullptr) == 0) found = made;
    }
  }
  std::free(path);
  return found;
}

MSG_FolderInfo* MSG_Master::FolderForFlag(uint32_t flag, bool create) {
  if (!prefs_) return nullptr;
  char* location = prefs_->SpecialFolderLocation(flag);
  MSG_FolderInfo* folder = location ? ResolveFolderUrl(location, create) : nullptr;
  std::free(location);
  return folder;
}

int MSG_Master::GatherFoldersWithFlags(uint32_t bits, MSG_FolderInfo** array, int size) {
  return FolderTreeRoot()->GatherByFlags(bits, array, size);
}

int MSG_Master::CheckLocalCachePassword(ViewContext* context, MSG_FolderInfo* /*folder*/) {
  // Local folders belong to the POP account.
  char* user = nullptr;
  char* host = nullptr;
  char* saved = nullptr;
  PREF_ReadStringCopy("mail.pop_name", &user);
  PREF_ReadStringCopy("network.hosts.pop_server", &host);
  PREF_ReadStringCopy("mail.pop_password", &saved);
  int result = 0;
  char* password = nullptr;
  if (!user || !*user) {
    result = -312;
  } else if (saved && *saved) {
    password = SUI_RevealString(saved);
    if (!password) result = -313;
  }
  if (result == 0 && password) {
    char prompt[300];
    std::snprintf(prompt, sizeof prompt, Text(14590), user, host ? host : "");
    result = -1;
    for (int attempt = 0; attempt < 3; attempt++) {
      char* answer = context && context->ops && context->ops->askPassword ? context->ops->askPassword(context, prompt)
                                                                          : nullptr;
      if (!answer || !*answer) {
        std::free(answer);
        break;
      }
      bool match = std::strcmp(answer, password) == 0;
      std::free(answer);
      if (match) {
        result = 0;
        break;
      }
      FE_ShowAlert(context, Text(15436));
    }
    if (result == 0) localPasswordChecked_ = true;
    else FE_ShowAlert(context, Text(15437));
  }
  if (password) std::memset(password, 0, std::strlen(password));
  std::free(password);
  std::free(user);
  std::free(host);
  std::free(saved);
  return result;
}

std::string MSG_Master::ImapCreateName(const char* parentServerName, bool parentHasOwnDelimiter, const char* name,
                                       bool asDirectory) {
  std::string parent = parentServerName ? parentServerName : "";
  std::string result = parent;
  if (parentHasOwnDelimiter && !parent.empty() && parent.back() != '/') result += '/';
  result += name ? name : "";
  if (asDirectory && (result.empty() || result.back() != '/')) result += '/';
  return result;
}

void MSG_Master::SetAccountManagementUrl(const char* text) {
  if (!text) {
    std::free(accountUrl_);
    accountUrl_ = nullptr;
  } else if (*text) {
    std::free(accountUrl_);
    accountUrl_ = strdup(text);
  }
}

char* MSG_Master::ExtraHeadersToFetch() {
  if (!prefs_) return nullptr;
  std::string joined;
  int32_t n = prefs_->CustomHeaderCount();
  for (int32_t i = 0; i < n; i++) {
    char* name = prefs_->CustomHeaderAt(i);
    if (!name) continue;
    if (!joined.empty()) joined += ' ';
    joined += name;
    std::free(name);
  }
  return joined.empty() ? nullptr : strdup(joined.c_str());
}

char* MSG_Master::ReceiptHeadersToFetch() {
  std::string headers;
  if (ReadIntPref("mail.incorporate.return_receipt", 0) == 1) headers = "Content-Type";
  if (ReadBoolPref("mail.mdn.report.enabled", false))
    headers += headers.empty() ? "Return-Receipt-To Disposition-Notification-To"
                               : " Return-Receipt-To Disposition-Notification-To";
  return headers.empty() ? nullptr : strdup(headers.c_str());
}
