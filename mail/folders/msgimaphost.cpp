// IMAP hosts and their table. Every per-server key is
// "mail.imap.server.HOST.KEY"; the host sets fWritingPrefs around its own
// writes so that the preference watcher ignores them.
#include "mail/folders/msgimaphost.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/protocols/imap/imaphost.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/xp_file.h"

namespace {

// Two quote characters, not an empty string. CopyOrNone turns an empty namespace into null, so
// this text is what lets a host carry an empty prefix and still count as having a namespace.
constexpr const char* kEmptyQuotedPrefix = "\"\"";

// Null until MSG_SetImapHostConnectionDropper is called, so it is tested before each call.
void (*gDropConnections)(MSG_Master*, MSG_IMAPHost*) = nullptr;

// Null and "" both become null, so an empty preference and a missing one look the same in the
// fields filled through here. The copy is malloc'd and the field's owner frees it.
char* CopyOrNone(const char* text) { return text && *text ? strdup(text) : nullptr; }

bool ReadGlobalBool(const char* name, bool fallback) {
  bool v;
  return PREF_ReadBool(name, &v) == PREF_NOERROR ? v : fallback;
}

int32_t ReadGlobalInt(const char* name, int32_t fallback) {
  int32_t v;
  return PREF_ReadInt(name, &v) == PREF_NOERROR ? v : fallback;
}

// The text is the caller's to free, and null when the preference cannot be read. An empty
// preference may still come back as "", so callers that need a value test both.
char* ReadGlobalString(const char* name) {
  char* v = nullptr;
  if (PREF_ReadStringCopy(name, &v) != PREF_NOERROR) {
    free(v);
    return nullptr;
  }
  return v;
}

// The destructor clears the flag instead of restoring it, so two guards on one flag must not nest:
// the inner one would end the outer one's protection. That is why a method holding a guard has to
// call the PREF_ functions directly and not the Write...Pref helpers.
struct Guard {
  bool& flag;
  explicit Guard(bool& f) : flag(f) { flag = true; }
  ~Guard() { flag = false; }
};

}  // namespace

void MSG_SetImapHostConnectionDropper(void (*drop)(MSG_Master*, MSG_IMAPHost*)) { gDropConnections = drop; }

// ---- the host ---------------------------------------------------------------

MSG_IMAPHost::MSG_IMAPHost(const char* hostName, bool isSecure, const char* userName, bool checkNewMail,
                           int32_t checkTime, bool rememberPassword, bool usingSubscription, bool overrideNamespaces,
                           const char* personal, const char* publicNamespace, const char* otherUsers)
    : fHostName(strdup(hostName ? hostName : "")),
      fIsSecure(isSecure),
      fUsingSubscription(usingSubscription),
      fOverrideNamespaces(overrideNamespaces),
      fCheckNewMail(checkNewMail),
      fNamespacePersonal(CopyOrNone(personal)),
      fNamespacePublic(CopyOrNone(publicNamespace)),
      fNamespaceOtherUsers(CopyOrNone(otherUsers)),
      fUserName(CopyOrNone(userName)),
      fCheckTime(checkTime),
      fRememberPassword(rememberPassword) {
  // At least one namespace is set after construction. RereadPrefs repeats this step, because it
  // empties all three fields before it reads them.
  if (!fNamespacePersonal && !fNamespacePublic && !fNamespaceOtherUsers)
    fNamespacePersonal = strdup(kEmptyQuotedPrefix);
  // The directory is named without the port, while the preference keys keep it: "mail:993" has the
  // directory for "mail" but keys under "mail.imap.server.mail:993.".
  fLocalPath = XP_FileTypePath(BareName().c_str(), XPFile_ImapFolder);
}

// The folder tree is not freed here. Remove takes the root out of its parent and deletes it before
// the host goes.
MSG_IMAPHost::~MSG_IMAPHost() {
  for (char* s : {fHostName, fNamespacePersonal, fNamespacePublic, fNamespaceOtherUsers, fServerSubDirectory, fUserName,
                  fLocalPath, fManageAccountURL, fManageListsURL, fManageFiltersURL})
    free(s);
  if (fPassword) {
    memset(fPassword, 0, strlen(fPassword));
    free(fPassword);
  }
}

// Without a colon, find gives npos and substr returns the whole name.
std::string MSG_IMAPHost::BareName() const {
  std::string n = fHostName ? fHostName : "";
  return n.substr(0, n.find(':'));
}

std::string MSG_IMAPHost::KeyName(const char* key) const {
  return std::string("mail.imap.server.") + (fHostName ? fHostName : "") + "." + (key ? key : "");
}

// The old text is freed before the new one is copied, so value must not point into the field
// itself. Unlike CopyOrNone, this keeps "" as an empty string.
void MSG_IMAPHost::SetString(char** field, const char* value) {
  free(*field);
  *field = value ? strdup(value) : nullptr;
}

// A new text that the caller frees, or null when no display name is stored.
char* MSG_IMAPHost::DisplayName() {
  char* v = nullptr;
  return ReadStringPref("displayName", &v) ? v : nullptr;
}

bool MSG_IMAPHost::ReadBoolPref(const char* key, bool* out) {
  return PREF_ReadBool(KeyName(key).c_str(), out) == PREF_NOERROR;
}

bool MSG_IMAPHost::ReadIntPref(const char* key, int32_t* out) {
  return PREF_ReadInt(KeyName(key).c_str(), out) == PREF_NOERROR;
}

// On failure the output is null, whatever the preference call left in it, so callers can free it
// without looking at the result.
bool MSG_IMAPHost::ReadStringPref(const char* key, char** out) {
  *out = nullptr;
  if (PREF_ReadStringCopy(KeyName(key).c_str(), out) == PREF_NOERROR) return true;
  free(*out);
  *out = nullptr;
  return false;
}

void MSG_IMAPHost::WriteBoolPref(const char* key, bool value) {
  Guard g(fWritingPrefs);
  PREF_WriteBool(KeyName(key).c_str(), value);
}

void MSG_IMAPHost::WriteIntPref(const char* key, int32_t value) {
  Guard g(fWritingPrefs);
  PREF_WriteInt(KeyName(key).c_str(), value);
}

void MSG_IMAPHost::WriteStringPref(const char* key, const char* value) {
  Guard g(fWritingPrefs);
  PREF_WriteString(KeyName(key).c_str(), value ? value : "");
}

void MSG_IMAPHost::ClearPref(const char* key) {
  Guard g(fWritingPrefs);
  PREF_ClearUserPref(KeyName(key).c_str());
}

// Builds the host in the table from its stored keys and then registers it with the IMAP module. If
// the table already has a host of that name, AddHost answers that one and the values passed to its
// constructor are ignored; only the settings applied afterwards reach it.
MSG_IMAPHost* MSG_IMAPHost::ReadFromPrefs(const char* hostName, MSG_IMAPHostTable* table) {
  if (!hostName || !*hostName || !table) return nullptr;
  // A probe host only to build key names; the real one comes from the table.
  MSG_IMAPHost probe(hostName, false, nullptr, false, 0, false, false, false, nullptr, nullptr, nullptr);
  // These defaults stand for keys that are not stored, which relies on a failed read leaving its
  // output alone. Subscriptions and namespace override default to on, the rest to off.
  bool secure = false, checkNew = false, remember = false, usingSub = true, overrideNs = true, moveToTrash = false;
  int32_t checkTime = 0, deleteModel = 0;
  probe.ReadBoolPref("isSecure", &secure);
  char* user = nullptr;
  // A server without a user name of its own takes the global one.
  if (!probe.ReadStringPref("userName", &user)) user = ReadGlobalString("mail.pop_name");
  probe.ReadIntPref("check_time", &checkTime);
  probe.ReadBoolPref("check_new_mail", &checkNew);
  probe.ReadBoolPref("remember_password", &remember);
  probe.ReadBoolPref("using_subscription", &usingSub);
  probe.ReadBoolPref("override_namespaces", &overrideNs);
  probe.ReadBoolPref("delete_is_move_to_trash", &moveToTrash);
  bool hasModel = probe.ReadIntPref("delete_model", &deleteModel);
  char *personal = nullptr, *publicNs = nullptr, *others = nullptr;
  probe.ReadStringPref("namespace.personal", &personal);
  probe.ReadStringPref("namespace.public", &publicNs);
  probe.ReadStringPref("namespace.other_users", &others);

  // writeAll is false because the values have just come from the preferences, and the settings
  // read below are still at their defaults; writing now would store those defaults over the user's
  // values.
  MSG_IMAPHost* host = table->AddHost(hostName, secure, user, checkNew, checkTime, remember, usingSub, overrideNs,
                                      personal, publicNs, others, false);
  free(user);
  free(personal);
  free(publicNs);
  free(others);
  if (!host) return nullptr;

  char* sub = nullptr;
  host->ReadStringPref("server_sub_directory", &sub);
  // This also writes the directory back, with a final '/' if it had none, or clears the key when
  // there is no directory.
  host->SetServerSubDirectory(sub);
  free(sub);
  if (remember) {
    char* stored = nullptr;
    // The stored text is already obscured and is kept in that form.
    if (host->ReadStringPref("password", &stored) && stored && *stored) host->SetPassword(stored);
    free(stored);
  }
  // delete_model wins when it is stored. The older yes/no key counts only without it and gives
  // model 1 for true and 0 for false.
  if (hasModel) host->SetDeleteModelValue(deleteModel);
  else host->SetDeleteIsMoveToTrash(moveToTrash);
  // The default for the Inbox clean-up depends on the model: on for a stored model other than 0,
  // off for model 0 or none. A stored cleanup_inbox_on_exit replaces it.
  bool cleanup = hasModel && deleteModel != 0;
  host->ReadBoolPref("cleanup_inbox_on_exit", &cleanup);
  host->fCleanupInboxOnExit = cleanup;
  host->ReadBoolPref("empty_trash_on_exit", &host->fEmptyTrashOnExit);
  host->ReadBoolPref("offline_download", &host->fOfflineDownload);
  host->ReadIntPref("empty_trash_threshhold", &host->fEmptyTrashThreshold);
  char* admin = nullptr;
  // SetAdminURL ends in WritePrefs, which stores every setting read above. It has to come after
  // those reads, or the defaults would overwrite the stored clean-up, trash and download choices.
  if (host->ReadStringPref("admin_url", &admin) && admin && *admin) host->SetAdminURL(admin);
  free(admin);

  // The module gets the host's own fields, not the raw preferences, so it sees the substituted
  // "\"\"" namespace and the directory with its final '/'.
  IMAP_HostInfoRegister(host->fHostName, host->fUsingSubscription, host->fOverrideNamespaces, host->fNamespacePersonal,
                        host->fNamespacePublic, host->fNamespaceOtherUsers, false, host->fServerSubDirectory);
  IMAP_HostInfoSetDeleteIsMoveToTrash(host->fHostName, host->fDeleteIsMoveToTrash);
  return host;
}

// Stores the host's settings under one guard, so the watcher does not read a half-written set back
// into the fields. Once delete_model is written, ReadFromPrefs no longer looks at
// delete_is_move_to_trash for this host.
void MSG_IMAPHost::WritePrefs() {
  Guard g(fWritingPrefs);
  PREF_WriteBool(KeyName("isSecure").c_str(), fIsSecure);
  PREF_WriteString(KeyName("userName").c_str(), fUserName ? fUserName : "");
  PREF_WriteInt(KeyName("check_time").c_str(), fCheckTime);
  PREF_WriteBool(KeyName("remember_password").c_str(), fRememberPassword);
  PREF_WriteBool(KeyName("using_subscription").c_str(), fUsingSubscription);
  PREF_WriteBool(KeyName("override_namespaces").c_str(), fOverrideNamespaces);
  PREF_WriteString(KeyName("namespace.personal").c_str(), fNamespacePersonal ? fNamespacePersonal : "");
  PREF_WriteString(KeyName("namespace.public").c_str(), fNamespacePublic ? fNamespacePublic : "");
  PREF_WriteString(KeyName("namespace.other_users").c_str(), fNamespaceOtherUsers ? fNamespaceOtherUsers : "");
  PREF_WriteString(KeyName("admin_url").c_str(), fManageAccountURL ? fManageAccountURL : "");
  if (fServerSubDirectory) PREF_WriteString(KeyName("server_sub_directory").c_str(), fServerSubDirectory);
  else PREF_ClearUserPref(KeyName("server_sub_directory").c_str());
  // A password that is not to be remembered is merely not written; a stored one stays until
  // ApplyPrefChange clears it.
  if (fRememberPassword && fPassword) PREF_WriteString(KeyName("password").c_str(), fPassword);
  PREF_WriteInt(KeyName("delete_model").c_str(), fDeleteModel);
  PREF_WriteBool(KeyName("cleanup_inbox_on_exit").c_str(), fCleanupInboxOnExit);
  PREF_WriteBool(KeyName("empty_trash_on_exit").c_str(), fEmptyTrashOnExit);
  PREF_WriteInt(KeyName("empty_trash_threshhold").c_str(), fEmptyTrashThreshold);
  PREF_WriteBool(KeyName("offline_download").c_str(), fOfflineDownload);
}

// Takes over changes made to the preferences from outside. For most flags and numbers a missing
// key keeps the present value; strings are emptied first, so a missing key leaves them null.
void MSG_IMAPHost::RereadPrefs() {
  if (fWritingPrefs) return;
  ReadBoolPref("isSecure", &fIsSecure);
  free(fUserName);
  fUserName = nullptr;
  char* user = nullptr;
  if (ReadStringPref("userName", &user)) fUserName = CopyOrNone(user);
  free(user);
  ReadIntPref("check_time", &fCheckTime);
  // Reset first, so that a missing key means the password is not remembered.
  fRememberPassword = false;
  ReadBoolPref("remember_password", &fRememberPassword);
  ReadBoolPref("using_subscription", &fUsingSubscription);
  ReadBoolPref("override_namespaces", &fOverrideNamespaces);
  char** fields[] = {&fNamespacePersonal, &fNamespacePublic, &fNamespaceOtherUsers};
  const char* keys[] = {"namespace.personal", "namespace.public", "namespace.other_users"};
  for (int i = 0; i < 3; ++i) {
    free(*fields[i]);
    *fields[i] = nullptr;
    char* v = nullptr;
    if (ReadStringPref(keys[i], &v)) *fields[i] = CopyOrNone(v);
    free(v);
  }
  if (!fNamespacePersonal && !fNamespacePublic && !fNamespaceOtherUsers)
    fNamespacePersonal = strdup(kEmptyQuotedPrefix);
  int32_t model = 0;
  bool hasModel = ReadIntPref("delete_model", &model);
  ReadBoolPref("delete_is_move_to_trash", &fDeleteIsMoveToTrash);
  if (!hasModel) fDeleteModel = fDeleteIsMoveToTrash ? 1 : 0;
  else SetDeleteModel(model);
  ReadBoolPref("cleanup_inbox_on_exit", &fCleanupInboxOnExit);
  ReadBoolPref("empty_trash_on_exit", &fEmptyTrashOnExit);
  ReadBoolPref("offline_download", &fOfflineDownload);
  ReadIntPref("empty_trash_threshhold", &fEmptyTrashThreshold);
  free(fManageAccountURL);
  fManageAccountURL = nullptr;
  char* admin = nullptr;
  if (ReadStringPref("admin_url", &admin)) fManageAccountURL = CopyOrNone(admin);
  free(admin);
}

// Carries out the side effects of one changed key. It compares the preference with the field's old
// value, so it must run before RereadPrefs overwrites the fields.
void MSG_IMAPHost::ApplyPrefChange(const char* key) {
  if (fWritingPrefs || !key) return;
  MSG_Master* master = fTable ? fTable->Master() : nullptr;
  if (strcmp(key, "userName") == 0) {
    char* v = nullptr;
    ReadStringPref("userName", &v);
    bool differs = (v ? v : std::string()) != (fUserName ? fUserName : std::string());
    free(v);
    // Connections were made under the old name, so they are dropped only when the name really
    // differs and the host has a folder tree.
    if (differs && fRootFolder && master && gDropConnections) gDropConnections(master, this);
  } else if (strcmp(key, "remember_password") == 0) {
    bool remember = false;
    // Only the stored password goes; the copy in memory stays usable for this session.
    if (!ReadBoolPref("remember_password", &remember) || !remember) ClearPref("password");
  } else if (strcmp(key, "using_subscription") == 0) {
    bool flag = true;
    if (ReadBoolPref("using_subscription", &flag) && fRootFolder && master) {
      IMAP_HostInfoSetUsingSubscription(fHostName, flag);
      RediscoverFolders();
    }
  } else if (strcmp(key, "isSecure") == 0) {
    bool flag = false;
    if (ReadBoolPref("isSecure", &flag)) {
      // The field is set before the connections are dropped, so code run by the drop already sees
      // the new setting.
      fIsSecure = flag;
      if (master && gDropConnections) gDropConnections(master, this);
    }
  } else if (strcmp(key, "delete_model") == 0) {
    int32_t model = 0;
    if (ReadIntPref("delete_model", &model)) SetDeleteModel(model);
  }
}

void MSG_IMAPHost::SetDeleteIsMoveToTrash(bool flag) {
  fDeleteIsMoveToTrash = flag;
  fDeleteModel = flag ? 1 : 0;
}

// Sets just the two fields, keeping them in step: model 1 means move to Trash, and 0 or 2 gives
// false. SetDeleteModel also tells the module and moves the Trash mark in the tree.
void MSG_IMAPHost::SetDeleteModelValue(int32_t model) {
  fDeleteModel = model;
  fDeleteIsMoveToTrash = model == 1;
}

void MSG_IMAPHost::SetDeleteModel(int32_t model) {
  // An unchanged model does nothing, so a caller that has already set the field gets no update of
  // the module or the tree.
  if (model == fDeleteModel) return;
  SetDeleteModelValue(model);
  IMAP_HostInfoSetDeleteIsMoveToTrash(fHostName, fDeleteIsMoveToTrash);
  if (!fRootFolder) return;
  MSG_FolderInfo* trash = nullptr;
  if (model == 1) {
    // The server's Trash is the top-level folder of that name.
    for (int i = 0; i < fRootFolder->ChildCount(); ++i)
      if (const char* n = fRootFolder->ChildAt(i)->FolderName(); n && strcasecmp(n, "Trash") == 0)
        trash = fRootFolder->ChildAt(i);
    // The Trash may exist on the server without being in the tree yet, so the folders are listed
    // again instead of marking one now.
    if (!trash) {
      RediscoverFolders();
      return;
    }
    trash->AddFlagBits(folderflag::kTrash);
  } else if (fRootFolder->GatherByFlags(folderflag::kTrash, &trash, 1) > 0 && trash) {
    trash->ClearFlagBits(folderflag::kTrash);
  }
  if (trash) trash->RecountAndAnnounce();
}

void MSG_IMAPHost::RediscoverFolders() {
  IMAP_HostInfoSetMailboxesDiscovered(fHostName, false);
  // Kind 5 is the server container, which makes the cast below valid. The module's discovered mark
  // is cleared even when there is no tree.
  if (!fRootFolder || fRootFolder->FolderKind() != 5) return;
  static_cast<MSG_IMAPFolderInfoContainer*>(fRootFolder)->SetRediscover(true);
  MSG_AskFolderPanesToRediscover(fRootFolder->Master());
}

// The guarded write keeps ApplyPrefChange out, so unlike a change from outside this starts no
// rediscovery.
void MSG_IMAPHost::SetUsingSubscription(bool flag) {
  fUsingSubscription = flag;
  WritePrefs();
  IMAP_HostInfoSetUsingSubscription(fHostName, flag);
}

// The stored form ends in '/': "mail" becomes "mail/" and "mail/" stays. Null or "" removes both
// field and key. The field is freed before text is read, so text must not be the host's own.
void MSG_IMAPHost::SetServerSubDirectory(const char* text) {
  free(fServerSubDirectory);
  fServerSubDirectory = nullptr;
  if (text && *text) {
    std::string s = text;
    if (s.back() != '/') s += '/';
    fServerSubDirectory = strdup(s.c_str());
  }
  if (fServerSubDirectory) WriteStringPref("server_sub_directory", fServerSubDirectory);
  else ClearPref("server_sub_directory");
}

// Kinds are 0 personal, 1 other users, 2 public, which is not the constructor's argument order.
// Without namespace override nothing changes.
void MSG_IMAPHost::SetNamespacePref(int32_t kind, const char* prefix) {
  if (!fOverrideNamespaces) return;
  const char* key = nullptr;
  char** field = nullptr;
  if (kind == 0) field = &fNamespacePersonal, key = "namespace.personal";
  else if (kind == 1) field = &fNamespaceOtherUsers, key = "namespace.other_users";
  else if (kind == 2) field = &fNamespacePublic, key = "namespace.public";
  if (field) {
    free(*field);
    *field = CopyOrNone(prefix);
    WriteStringPref(key, *field ? *field : "");
  }
  WritePrefs();
}

// Takes the obscured form. Null keeps the present password and only marks it as set. Nothing is
// stored until WritePrefs runs.
void MSG_IMAPHost::SetPassword(const char* obscured) {
  if (obscured) {
    if (fPassword) memset(fPassword, 0, strlen(fPassword));
    SetString(&fPassword, obscured);
  }
  fPasswordSet = true;
}

void MSG_IMAPHost::SetAdminURL(const char* url) {
  if (!url) return;
  SetString(&fManageAccountURL, url);
  WritePrefs();
}

void MSG_IMAPHost::SetManageListsURL(const char* url) {
  // Set even for a null URL: an answer without one is still an answer, and HasServerCommand(2)
  // depends on it.
  fServerInfoReceived = true;
  if (!url) return;
  SetString(&fManageListsURL, url);
  WritePrefs();
}

void MSG_IMAPHost::SetManageFiltersURL(const char* url) {
  fServerInfoReceived = true;
  if (!url) return;
  SetString(&fManageFiltersURL, url);
  WritePrefs();
}

// Zero from the module means nothing is known yet, so the value saved earlier serves. A known
// value is saved only when it differs, which spares a preference write on each call.
uint32_t MSG_IMAPHost::Capabilities() {
  uint32_t module = IMAP_HostInfoCapabilities(fHostName);
  if (module == 0) {
    int32_t stored = 0;
    if (ReadIntPref("capability", &stored)) fCapabilities = static_cast<uint32_t>(stored);
  } else if (module != fCapabilities) {
    fCapabilities = module;
    WriteIntPref("capability", static_cast<int32_t>(module));
  }
  return fCapabilities;
}

MSG_FolderInfo* MSG_IMAPHost::TrashForDelete() {
  if (!fDeleteIsMoveToTrash || !fRootFolder) return nullptr;
  MSG_FolderInfo* trash = nullptr;
  return fRootFolder->GatherByFlags(folderflag::kTrash, &trash, 1) > 0 ? trash : nullptr;
}

// Every kind needs the account URL as well as its own condition; an unknown kind is refused.
bool MSG_IMAPHost::HasServerCommand(int32_t kind) {
  auto set = [](const char* s) { return s && *s; };
  if (!set(fManageAccountURL)) return false;
  switch (kind) {
    case 0: return true;
    case 1: return set(fManageFiltersURL);
    case 2: return fServerInfoReceived;
    case 3: return set(fManageListsURL);
    default: return false;
  }
}

// The tree goes first because its folders hold plain pointers to this host. RemoveHost then
// deletes the host itself, so the caller must not use it after a 0; -1 means it had no table and
// nothing was done.
int MSG_IMAPHost::Remove() {
  if (!fTable) return -1;
  MSG_FolderInfo* root = fRootFolder;
  MSG_FolderInfo* parent = root ? root->Parent() : nullptr;
  if (parent) {
    parent->DetachChild(root);
    delete root;
  }
  return fTable->RemoveHost(this);
}

// ---- the table --------------------------------------------------------------

MSG_IMAPHostTable::~MSG_IMAPHostTable() {
  for (MSG_IMAPHost* h : fHosts) delete h;
}

MSG_IMAPHost* MSG_IMAPHostTable::FindHost(const char* name) {
  if (!name) return nullptr;
  for (MSG_IMAPHost* h : fHosts)
    if (strcasecmp(h->HostName(), name) == 0) return h;
  return nullptr;
}

MSG_IMAPHost* MSG_IMAPHostTable::FindHostByRoot(MSG_FolderInfo* folder) {
  for (MSG_IMAPHost* h : fHosts)
    if (h->RootFolder() == folder) return h;
  return nullptr;
}

// Answers the number of hosts in the table, not the number copied: with room for 2 of 5 it copies
// 2 and returns 5. A null array just asks for the count.
int32_t MSG_IMAPHostTable::GetHosts(MSG_IMAPHost** array, int32_t capacity) {
  int32_t n = std::min<int32_t>(capacity, Count());
  for (int32_t i = 0; array && i < n; ++i) array[i] = fHosts[static_cast<size_t>(i)];
  return Count();
}

MSG_IMAPHost* MSG_IMAPHostTable::AddHost(const char* hostName, bool isSecure, const char* userName, bool checkNewMail,
                                         int32_t checkTime, bool rememberPassword, bool usingSubscription,
                                         bool overrideNamespaces, const char* personal, const char* publicNamespace,
                                         const char* otherUsers, bool writeAll) {
  if (!hostName || !*hostName) return nullptr;
  // Names match without regard to case, and the known host is returned unchanged.
  if (MSG_IMAPHost* existing = FindHost(hostName)) return existing;
  auto* host = new MSG_IMAPHost(hostName, isSecure, userName, checkNewMail, checkTime, rememberPassword,
                                usingSubscription, overrideNamespaces, personal, publicNamespace, otherUsers);
  host->SetTable(this);
  fHosts.push_back(host);
  WriteHostList();
  if (writeAll) host->WritePrefs();
  return host;
}

// The host leaves the list before its branch is removed, so a preference change reported meanwhile
// finds no host to update. A host not in the table is not deleted, but the list is still written.
int MSG_IMAPHostTable::RemoveHost(MSG_IMAPHost* host) {
  auto it = std::find(fHosts.begin(), fHosts.end(), host);
  if (it != fHosts.end()) {
    fHosts.erase(it);
    std::string branch = std::string("mail.imap.server.") + host->HostName();
    PREF_RemoveBranch(branch.c_str());
    // Only a directory of its own: a name like "." would stand for the
    // directory of every server.
    std::string bare = host->BareName();
    if (host->LocalPath() && *host->LocalPath() && !bare.empty() && bare != "." &&
        bare.find('/') == std::string::npos) {
      // With an error code the removal does not throw, so the host is deleted even if some files
      // remain.
      std::error_code ec;
      std::filesystem::remove_all(host->LocalPath(), ec);
    }
    delete host;
  }
  WriteHostList();
  return 0;
}

// Moves host to just behind after: a, b, c with a behind b gives b, a, c. Null means the front,
// and an unknown after means the end.
void MSG_IMAPHostTable::ReorderHost(MSG_IMAPHost* host, MSG_IMAPHost* after) {
  if (host == after) return;
  auto it = std::find(fHosts.begin(), fHosts.end(), host);
  if (it == fHosts.end()) return;
  fHosts.erase(it);
  if (!after) {
    fHosts.insert(fHosts.begin(), host);
  } else {
    // Looked up after the erase, which moves the elements and invalidates earlier iterators.
    auto at = std::find(fHosts.begin(), fHosts.end(), after);
    fHosts.insert(at == fHosts.end() ? at : at + 1, host);
  }
  WriteHostList();
}

void MSG_IMAPHostTable::WriteHostList() {
  std::string list;
  for (MSG_IMAPHost* h : fHosts) list += (list.empty() ? "" : ",") + std::string(h->HostName());
  PREF_WriteString("network.hosts.imap_servers", list.c_str());
}

void MSG_IMAPHostTable::PrefChanged(const char* name) {
  static const char kPrefix[] = "mail.imap.server.";
  if (!name || strncmp(name, kPrefix, sizeof kPrefix - 1) != 0 || !name[sizeof kPrefix - 1]) return;
  std::string rest = name + sizeof kPrefix - 1;
  size_t dot = rest.rfind('.');
  if (dot == std::string::npos) return;
  MSG_IMAPHost* host = FindHost(rest.substr(0, dot).c_str());
  if (!host) return;
  // Effects first, fields second: the other way round, a changed user name or delete model would
  // already equal the field and its effects would be skipped.
  host->ApplyPrefChange(rest.c_str() + dot + 1);
  host->RereadPrefs();
}

// The list is copied before the loop because each added host rewrites the preference with the
// hosts so far: for "a,b" it holds "a" and then "a,b". Empty entries, as in "a,,b", are skipped.
void MSG_IMAPHostTable::ReadHostsFromPrefs() {
  char* list = ReadGlobalString("network.hosts.imap_servers");
  std::string text = list ? list : "";
  free(list);
  size_t at = 0;
  while (at <= text.size()) {
    size_t comma = text.find(',', at);
    std::string name = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    if (!name.empty()) MSG_IMAPHost::ReadFromPrefs(name.c_str(), this);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
}

// Turns the old single-server preferences into per-server keys. It adds nothing to the table, so
// ReadHostsFromPrefs has to run afterwards to make the host. Each call writes the keys again from
// the old ones, replacing later changes to them.
void MSG_IMAPHostTable::UpgradeSingleServerPrefs() {
  char* server = ReadGlobalString("network.hosts.pop_server");
  if (!server || !*server) {
    free(server);
    return;
  }
  char* user = ReadGlobalString("mail.pop_name");
  bool secure = ReadGlobalBool("mail.imap.server_ssl", false);
  int32_t checkTime = ReadGlobalInt("mail.check_time", 0);
  bool remember = ReadGlobalBool("mail.remember_password", false);
  bool checkNew = ReadGlobalBool("mail.check_new_mail", false);
  bool moveToTrash = ReadGlobalBool("mail.imap.delete_is_move_to_trash", false);
  char* sub = ReadGlobalString("mail.imap.server_sub_directory");
  bool localCopies = ReadGlobalBool("mail.imap.local_copies", false);
  char* hosts = ReadGlobalString("network.hosts.imap_servers");
  // A list that already names servers is kept.
  if (!hosts || !*hosts) PREF_WriteString("network.hosts.imap_servers", server);
  free(hosts);
  // A temporary host used only to write the keys. Subscriptions are written as off, where
  // ReadFromPrefs would assume on for a missing key.
  MSG_IMAPHost host(server, secure, user, checkNew, checkTime, remember, false, true, nullptr, nullptr, nullptr);
  char* saved = ReadGlobalString("mail.pop_password");
  if (saved && *saved) {
    // The saved password is revealed and obscured again; if either step fails, the host simply
    // gets none. WritePrefs stores it only when passwords are remembered.
    char* plain = SUI_RevealString(saved);
    char* again = plain ? SUI_ObscureString(plain) : nullptr;
    if (again) host.SetPassword(again);
    if (plain) memset(plain, 0, strlen(plain));
    free(plain);
    free(again);
  }
  free(saved);
  host.SetDeleteIsMoveToTrash(moveToTrash);
  host.fOfflineDownload = localCopies;
  host.SetServerSubDirectory(sub);
  host.WritePrefs();
  free(server);
  free(user);
  free(sub);
}
