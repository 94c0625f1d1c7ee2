/*
 * Ties the mail windows together: it holds the chain of open panes, one folder tree and the tables
 * of news and IMAP servers. The tree is built by the first call that needs it, so a plain lookup
 * may scan the mail directory. Flags, paths and URLs are turned into folders through that tree,
 * and the Broadcast methods tell the panes what changed in it. Hooks installed with the first
 * master let the folder code reach these methods. When the kind of mail server changes, the IMAP
 * folders are put into the standing tree or taken out of it.
 */
#include "mail/panes/msgmast.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/folders/msgimapurl.h"
#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgnewshost.h"
#include "mail/panes/msgfcache.h"
#include "mail/panes/msgfpane.h"
#include "mail/panes/msgimapcopy.h"
#include "mail/panes/msgnewsdownload.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgprefs.h"
#include "mail/panes/msgservices.h"
#include "mail/panes/msgspane.h"
#include "mail/panes/msgtpane.h"
#include "mail/panes/msgurlkind.h"
#include "mail/panes/msgurlq.h"
#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapnamespace.h"
#include "mail/protocols/mpservices.h"
#include "mail/protocols/pop3state.h"
#include "mail/store/maildb.h"
#include "mail/store/msgview.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/fenet.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// The value is used only after PREF_NOERROR, since a failed read may leave it unset.
bool ReadBoolPref(const char* name, bool fallback) {
  bool value;
  return PREF_ReadBool(name, &value) == PREF_NOERROR ? value : fallback;
}

int32_t ReadIntPref(const char* name, int32_t fallback) {
  int32_t value;
  return PREF_ReadInt(name, &value) == PREF_NOERROR ? value : fallback;
}

// Gives "" for an id without text, so the result can go straight into string joins and snprintf.
const char* Text(int id) {
  const char* t = FE_MessageText(id);
  return t ? t : "";
}

// Mail roots alive: a summary opened without a master finds its folder in
// whichever of them has built a tree holding its path.
std::vector<MSG_Master*>& LiveMasters() {
  static std::vector<MSG_Master*> masters;
  return masters;
}

MSG_FolderInfo* FolderOfPathIn(MSG_Master* master, const char* path) {
  // Only a built tree is searched: building one opens summaries, and this
  // runs on behalf of an open summary.
  if (!master->TreeExists()) return nullptr;
  MSG_FolderInfoMail* local = master->LocalMailRoot();
  return local ? local->FindFolderWithPath(path) : nullptr;
}

// With a master, only its tree is searched. Without one, the live masters are tried in the order
// they were made, and the first that knows the path wins.
void* ResolveSummaryFolder(MSG_Master* master, const char* path) {
  if (master) return FolderOfPathIn(master, path);
  for (MSG_Master* m : LiveMasters())
    if (MSG_FolderInfo* f = FolderOfPathIn(m, path)) return f;
  return nullptr;
}

// Header fetches that cacheless views asked for, by address: the pane
// showing the view runs each; its end hands the rows still waiting back.
struct CachelessFetch {
  MSG_IMAPFolderInfoMail* folder;
  CachelessView* view;
  // Message numbers counted from 1, both ends included, as they stand in the URL's range.
  int32_t first, last;
};
// The map is allocated once and never freed, so a fetch that ends while the program shuts down
// still finds it.
std::map<std::string, CachelessFetch>& CachelessFetches() {
  static auto* pending = new std::map<std::string, CachelessFetch>;
  return *pending;
}

// The status is not looked at: a failed fetch must also give up its entry, or the same range could
// never be asked for again.
void CachelessFetchExit(URLRecord* record, int32_t, ViewContext*) {
  auto& pending = CachelessFetches();
  auto it = record && record->address ? pending.find(record->address) : pending.end();
  if (it == pending.end()) return;
  const CachelessFetch f = it->second;
  // The entry goes before the callbacks run. If FetchEnded leads the view to ask for the same rows
  // again, a leftover entry would make that request look as if it were already on its way. The
  // copy above is needed because erasing destroys the entry.
  pending.erase(it);
  f.folder->EndCachelessFill(f.view);
  CachelessView::FetchEnded(f.view, f.first, f.last);
}

// Answers true when the rows are on their way, by a new URL or one already pending, and false when
// no fetch will come. Kind 1 is an IMAP folder, which the cast below relies on. Rows count from 1,
// so a first row of 0 or a last row below the first is turned down.
bool QueueCachelessFetch(void* node, CachelessView* view, int32_t first, int32_t last) {
  auto* folder = static_cast<MSG_FolderInfo*>(node);
  if (!folder || folder->FolderKind() != 1 || first < 1 || last < first) return false;
  auto* imap = static_cast<MSG_IMAPFolderInfoMail*>(folder);
  MSG_IMAPHost* host = imap->Host();
  // The URL needs a pane to run in, so the view is matched against the thread panes of the live
  // masters. A view that none of them shows gets no fetch.
  MSG_Pane* pane = nullptr;
  for (MSG_Master* m : LiveMasters())
    for (MSG_Pane* p = m->FirstPaneOfKind(MSG_THREADPANE); p && !pane;
         p = m->NextPaneOfKind(p->NextPaneOfMaster(), MSG_THREADPANE))
      if (static_cast<MSG_ThreadPane*>(p)->View() == view) pane = p;
  if (!pane || !host) return false;
  // Rows 51 to 100 give "51:100". The URL made from it also serves as the key of the pending map.
  const std::string range = std::to_string(first) + ":" + std::to_string(last);
  char* url = MSG_ImapHeaderUrl(host->HostName(), imap->OnlineName(), imap->DelimiterChar(), range.c_str(), false);
  if (!url) return false;
  auto& pending = CachelessFetches();
  // The same window already on its way: its end covers these rows too.
  bool queued = true;
  if (!pending.count(url)) {
    // Entered before the URL is queued, because the exit finds the request by its address and may
    // run inside AppendForPane.
    pending[url] = {imap, view, first, last};
    imap->StartCachelessFill(view, first);
    // The queue's element owns the record; a queue that ran it at once has
    // called the exit already.
    URLRecord* record = NET_AllocURLRecord(url, 0);
    if (record) {
      record->internalLoad = 1;
      record->mailData = pane;
      MSG_UrlQueue::AppendForPane(record, CachelessFetchExit, pane);
    } else {
      // Without a record no exit will ever run, so the entry and the started fill are undone here.
      pending.erase(url);
      imap->EndCachelessFill(view);
      queued = false;
    }
  }
  free(url);
  return queued;
}

// The hooks serve the whole process, so only the first master installs them. Each hook is handed
// the master it acts for and captures none, which lets one set serve several masters.
void RegisterTreeHooks() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  MSG_FolderMasterHooks hooks;
  hooks.folderChanged = [](MSG_Master* m, MSG_FolderInfo* f) { m->BroadcastFolderUpdated(f); };
  hooks.folderAdded = [](MSG_Master* m, MSG_FolderInfo* f) { m->BroadcastFolderInserted(f, nullptr); };
  hooks.folderRemoved = [](MSG_Master* m, MSG_FolderInfo* f) { m->BroadcastFolderRemoved(f); };
  hooks.flagsToFolderPanes = [](MSG_Master* m, MSG_FolderInfo* f, uint32_t bits) {
    for (MSG_Pane* p = m->FirstPaneOfKind(MSG_FOLDERPANE); p;
         p = m->NextPaneOfKind(p->NextPaneOfMaster(), MSG_FOLDERPANE))
      p->FolderFlagsSet(f, bits);
  };
  hooks.copyNewsArticles = [](MSG_FolderInfoNews* group, CopyState* state) {
    return MSG_QueueNewsCopy(group, state->destination, state->keys, state->pane);
  };
  // Only the first folder pane runs the discovery; with none open, nothing happens.
  hooks.rediscover = [](MSG_Master* m) {
    if (MSG_Pane* pane = m->FirstPaneOfKind(MSG_FOLDERPANE))
      static_cast<MSG_FolderPane*>(pane)->DiscoverMarkedServers();
  };
  // Without a master, the first live one that has a line for the key answers. A master has lines
  // only while FolderTreeRoot is building its tree.
  hooks.folderCacheLine = [](MSG_Master* m, const char* key) -> const char* {
    if (m) return m->FolderCacheLine(key);
    for (MSG_Master* live : ::LiveMasters())
      if (const char* line = live->FolderCacheLine(key)) return line;
    return nullptr;
  };
  MSG_SetFolderMasterHooks(hooks);
  MSG_SetSummaryFolderResolver(ResolveSummaryFolder);
  MSG_SetImapHostConnectionDropper(msg_DropImapHostConnections);
  MSG_RegisterSearchHooks();
  MSG_SetCachelessFetch(QueueCachelessFetch);
}

}  // namespace

// The leading :: picks the list at the top of this file; without it the method would call itself.
const std::vector<MSG_Master*>& MSG_Master::LiveMasters() { return ::LiveMasters(); }

// The folder tree is not built here but by the first FolderTreeRoot call. Preference values are
// read once, with 0 or false for missing ones.
MSG_Master::MSG_Master(MSG_Prefs* prefs) : prefs_(prefs) {
  RegisterTreeHooks();
  ::LiveMasters().push_back(this);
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
  if (newsEnabled_) {
    // An unreadable news directory leaves news off for the run.
    if (char** names = XP_NewsrcFileList()) {
      // The names themselves are not used: getting a list at all is the test, so each string and
      // then the null-ended array are freed at once. Without a list no host array is made, which
      // is why the news methods check newsHosts_ as well as newsEnabled_.
      for (char** n = names; *n; ++n) std::free(*n);
      std::free(names);
      newsHosts_ = new msg_NewsHostArray(this);
    }
  }
}

MSG_Master::~MSG_Master() {
  // Off the list first, so that hooks looking through the live masters no longer meet one that is
  // being taken apart. The folder cache is written further down while the tree still stands.
  std::erase(::LiveMasters(), this);
  if (prefs_) prefs_->RemoveNotify(this);
  WriteFolderCache();
  // The hosts write their newsrc files from their group folders first.
  EndUpgradeContext();
  delete newsHosts_;
  delete treeRoot_;  // deletes every folder under it
  // Roots that PrefsChanged detached have no parent in the tree, so deleting the tree does not
  // reach them.
  for (MSG_FolderInfo* root : detachedImapRoots_) delete root;
  // IMAP folders point to their hosts, so the host table goes after both sets of folders.
  delete imapHosts_;
  delete folderCache_;
  std::free(accountUrl_);
}

MSG_Pane* MSG_Master::FirstPaneOfKind(int32_t type) { return NextPaneOfKind(firstPane_, type); }

// The search starts with the given pane itself. To go on from a match, a caller must pass its
// NextPaneOfMaster, or it would get the same pane again. Type 0 matches every pane.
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
  // Set before anything is put under it, because the steps below come back here: looking up a
  // special folder calls LocalMailRoot, which calls this method. With treeRoot_ still null, that
  // call would start a second build.
  treeRoot_ = new MSG_FolderInfoContainer("Parent of mail and news", 0);
  treeRoot_->SetMaster(this);
  // The cache lives only as long as the build. It is loaded before the scan, so that folders can
  // ask for their lines as they are made, and deleted at the end.
  folderCache_ = new MSG_FolderCache;
  folderCache_->Load();
  // Without a mail directory there is no local root, and the special folders below are skipped
  // too.
  if (!mailDir.empty()) localRoot_ = MSG_FolderInfoMail::ScanFolderTree(mailDir.c_str(), 1, treeRoot_);
  if (prefs_ && prefs_->UsesImapServer() && !imapRootsBuilt_) MakeImapHostContainers();
  if (localRoot_) BuildLocalSpecialFolders(mailDir);
  // Hosts known before the tree existed get their containers here; AddNewsHost makes the container
  // for later ones.
  for (int32_t i = 0; newsHosts_ && i < newsHosts_->Count(); i++) MakeNewsHostContainer(newsHosts_->At(i));
  delete folderCache_;
  folderCache_ = nullptr;
  return treeRoot_;
}

// Flags the standard local folders and makes missing ones. It runs in the middle of FolderTreeRoot
// and needs localRoot_ set.
void MSG_Master::BuildLocalSpecialFolders(const std::string& mailDir) {
  EnsureSpecialFolder(folderflag::kDrafts, "mail.default_drafts");
  EnsureSpecialFolder(folderflag::kTemplates, "mail.default_templates");
  EnsureSpecialFolder(folderflag::kTrash, nullptr);
  EnsureSpecialFolder(folderflag::kSent, nullptr);

  // The queue folder: "Unsent Messages", else an existing "Outbox" takes
  // the part, else "Unsent Messages" is made.
  std::string unsent = mailDir + "/" + Text(15095);
  std::string outbox = mailDir + "/" + Text(15146);
  // Only the last lookup may create. With /m as the mail directory and just an Outbox in it, the
  // first lookup finds nothing, the second flags /m/Outbox, and no new folder is made.
  if (MSG_FolderInfo* queue = ResolveFolderUrl(unsent.c_str(), false)) {
    queue->AddFlagBits(folderflag::kQueue);
  } else if (MSG_FolderInfo* old = ResolveFolderUrl(outbox.c_str(), false)) {
    old->AddFlagBits(folderflag::kQueue);
  } else if (MSG_FolderInfo* made = ResolveFolderUrl(unsent.c_str(), true)) {
    made->AddFlagBits(folderflag::kQueue);
  }

  // With an IMAP server no local Inbox is made or flagged here, and the local root is marked
  // elided. PrefsChanged moves the Inbox flag when the server kind switches later.
  if (prefs_ && prefs_->UsesImapServer()) {
    localRoot_->AddFlagBits(folderflag::kElided);
  } else {
    if (MSG_FolderInfo* inbox = FolderForFlag(folderflag::kInbox, true)) inbox->AddFlagBits(folderflag::kInbox);
    localRoot_->ClearFlagBits(folderflag::kElided);
  }
}

// A gate preference that starts with "IMAP:", in upper or lower case, means that the folder lives
// on a server, so no local one is looked up or made. A null gate skips that test.
void MSG_Master::EnsureSpecialFolder(uint32_t flag, const char* imapGatePref) {
  if (imapGatePref) {
    char* value = nullptr;
    bool imap =
        PREF_ReadStringCopy(imapGatePref, &value) == PREF_NOERROR && value && strncasecmp(value, "IMAP:", 5) == 0;
    std::free(value);
    if (imap) return;
  }
  if (MSG_FolderInfo* folder = FolderForFlag(flag, true)) folder->AddFlagBits(flag);
}

// May build the whole tree. The answer is null when no mail directory is set or the scan gave no
// root.
MSG_FolderInfoMail* MSG_Master::LocalMailRoot() {
  FolderTreeRoot();
  return localRoot_;
}

// The caller frees the result. With /m as the mail directory, "Sent" becomes "/m/Sent", while a
// name starting with a slash is copied as it is.
char* MSG_Master::FullMailPath(const char* name) {
  if (!name) return nullptr;
  if (*name == '/') return strdup(name);
  const char* dir = prefs_ ? prefs_->MailDirectory() : nullptr;
  std::string s = std::string(dir ? dir : "") + "/" + name;
  return strdup(s.c_str());
}

// Accepts a mailbox: URL, a full path or a name relative to the mail directory. A folder that is
// not found is made only with create and only below the mail directory; otherwise the answer is
// null.
MSG_FolderInfo* MSG_Master::ResolveFolderUrl(const char* text, bool create) {
  if (!text || !LocalMailRoot()) return nullptr;
  // IMAP folders are not in the tree yet.
  if (NET_SchemeKind(text) == 27) return nullptr;
  // When the URL yields no path part, the text after the 8 characters of "mailbox:" is used. Text
  // without that scheme is taken whole.
  char* part = strncasecmp(text, "mailbox:", 8) == 0 ? NET_CopyURLParts(text, URL_PART_PATH) : nullptr;
  char* path = FullMailPath(part && *part ? part : (strncasecmp(text, "mailbox:", 8) == 0 ? text + 8 : text));
  std::free(part);
  if (!path) return nullptr;
  MSG_FolderInfo* found = localRoot_->FindFolderWithPath(path);
  if (!found && create) {
    const char* dir = prefs_->MailDirectory();
    size_t len = dir ? std::strlen(dir) : 0;
    // The directory must be followed by a slash and at least one more character. With "/mail", the
    // path "/mail/Work" passes and "Work" is made, while "/mail2/Work" fails at the '2', although
    // it begins with the same letters.
    if (len && std::strncmp(path, dir, len) == 0 && path[len] == '/' && path[len + 1]) {
      MSG_FolderInfo* made = nullptr;
      if (localRoot_->MakeChildFolder(path + len + 1, &made, nullptr) == 0) found = made;
    }
  }
  std::free(path);
  return found;
}

// The preferences give the location as a string that is freed here. Without a location no folder
// is made, even with create.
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

// True only while offline, with the cache protected and the password not yet given in this run. An
// empty stored password counts as none.
bool MSG_Master::HasStoredImapPassword(MSG_IMAPFolderInfoMail* folder) {
  if (!folder || !protectLocalCache_ || localPasswordChecked_ || !NET_WorkingOffline()) return false;
  char* stored = folder->StoredPassword();
  const bool has = stored && *stored;
  std::free(stored);
  return has;
}

// Returns -312 without a user name, -313 when the saved password cannot be turned back into plain
// text, -1 when the user gave no right answer, and 0 otherwise.
int MSG_Master::CheckLocalCachePassword(ViewContext* context, MSG_FolderInfo* folder) {
  char* user = nullptr;
  char* host = nullptr;
  char* saved = nullptr;
  if (folder && folder->FolderKind() == 1) {
    // An IMAP folder's local copies are guarded by its server's password,
    // kept in the Inbox's summary.
    auto* imap = static_cast<MSG_IMAPFolderInfoMail*>(folder);
    MSG_IMAPHost* server = imap->Host();
    user = server && server->UserName() ? strdup(server->UserName()) : nullptr;
    host = server ? strdup(server->HostName()) : nullptr;
    saved = imap->StoredPassword();
  } else {
    // Local folders belong to the POP account.
    PREF_ReadStringCopy("mail.pop_name", &user);
    PREF_ReadStringCopy("network.hosts.pop_server", &host);
    PREF_ReadStringCopy("mail.pop_password", &saved);
  }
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
    // At most three prompts. An empty answer, or a window that cannot ask, ends the loop with -1
    // still in place; a wrong answer shows an alert and goes on to the next attempt.
    for (int attempt = 0; attempt < 3; attempt++) {
      char* answer =
          context && context->ops && context->ops->askPassword ? context->ops->askPassword(context, prompt) : nullptr;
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
    if (result == 0) {
      // No IMAP module takes a host password yet; the POP3 one keeps it
      // obscured, as stored.
      if (!(prefs_ && prefs_->UsesImapServer())) NET_SetPop3PasswordObscured(saved);
      // From now on HasStoredImapPassword answers false, so the question is settled for the life
      // of this master.
      localPasswordChecked_ = true;
    } else {
      FE_ShowAlert(context, Text(15437));
    }
  }
  if (password) std::memset(password, 0, std::strlen(password));
  std::free(password);
  std::free(user);
  std::free(host);
  std::free(saved);
  return result;
}

// Joins the parts with '/', whatever the server's own delimiter is. "A" and "B" give "A/B" when
// the parent has its own delimiter and "AB" when it has not; asDirectory makes the first "A/B/". A
// slash already at the end is not doubled.
std::string MSG_Master::ImapCreateName(const char* parentServerName, bool parentHasOwnDelimiter, const char* name,
                                       bool asDirectory) {
  std::string parent = parentServerName ? parentServerName : "";
  std::string result = parent;
  if (parentHasOwnDelimiter && !parent.empty() && parent.back() != '/') result += '/';
  result += name ? name : "";
  if (asDirectory && (result.empty() || result.back() != '/')) result += '/';
  return result;
}

// Null clears the address, an empty string leaves the old one in place, and other text replaces
// it.
void MSG_Master::SetAccountManagementUrl(const char* text) {
  if (!text) {
    std::free(accountUrl_);
    accountUrl_ = nullptr;
  } else if (*text) {
    std::free(accountUrl_);
    accountUrl_ = strdup(text);
  }
}

// Joins the user's custom header names with single spaces. The caller frees the result, which is
// null when there are none. Each name from the preferences is a copy that is freed here.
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

// With both preferences on, the result is "Content-Type Return-Receipt-To
// Disposition-Notification-To". The leading space in the second text is needed only after
// "Content-Type". The caller frees the string, and null means no extra headers.
char* MSG_Master::ReceiptHeadersToFetch() {
  std::string headers;
  if (ReadIntPref("mail.incorporate.return_receipt", 0) == 1) headers = "Content-Type";
  if (ReadBoolPref("mail.mdn.report.enabled", false))
    headers += headers.empty() ? "Return-Receipt-To Disposition-Notification-To"
                               : " Return-Receipt-To Disposition-Notification-To";
  return headers.empty() ? nullptr : strdup(headers.c_str());
}

// ---- folder cache, walking and creating -----------------------------------

bool MSG_Master::FolderCacheHas(MSG_FolderInfo* folder) { return folderCache_ && folderCache_->FindFolder(folder); }

// Null once the tree is built, since FolderTreeRoot drops the cache at its end.
const char* MSG_Master::FolderCacheLine(const char* key) const {
  return folderCache_ ? folderCache_->LineFor(key) : nullptr;
}

// Without a built tree there is nothing to save, and the cache saved earlier is left as it is.
void MSG_Master::WriteFolderCache() {
  if (treeRoot_) MSG_FolderCache::Save(treeRoot_);
}

// Finds the next folder in walking order that passes the test. It does not wrap around, so the
// last folder, or one that is not in the tree, gives null.
MSG_FolderInfo* MSG_Master::NextFolderWhere(MSG_FolderInfo* folder, bool (*test)(MSG_FolderInfo*)) {
  if (!folder) return nullptr;
  MSG_FolderWalker walker(FolderTreeRoot());
  bool past = false;
  for (MSG_FolderInfo* f = walker.Start(); f; f = walker.Step()) {
    // The test comes before past is set, so the starting folder is never its own successor.
    if (past && test(f)) return f;
    if (f == folder) past = true;
  }
  return nullptr;
}

// Kind 5 is an IMAP server's container; it and kind 3 are passed over.
MSG_FolderInfo* MSG_Master::NextFolderToShow(MSG_FolderInfo* folder) {
  return NextFolderWhere(folder, [](MSG_FolderInfo* f) { return f->FolderKind() != 3 && f->FolderKind() != 5; });
}

// Unread messages in a trash folder do not count.
MSG_FolderInfo* MSG_Master::NextUnreadFolder(MSG_FolderInfo* folder) {
  return NextFolderWhere(
      folder, [](MSG_FolderInfo* f) { return f->UnreadCount() > 0 && !(f->FlagWord() & folderflag::kTrash); });
}

// For a local parent, 0 means that the folder exists now. For an IMAP parent, it means only that
// the request to the server has started.
MsgStatus MSG_Master::CreateFolder(MSG_Pane* pane, MSG_FolderInfo* parent, const char* name, bool /*asDirectory*/) {
  if (!parent || !name || !*name) return eUNKNOWN;
  MSG_Pane* folderPane = FirstPaneOfKind(4);
  // A top-level entry other than an IMAP server stands for local mail here, so the new folder goes
  // under the local root.
  if (parent->FolderKind() != 5 && parent->TreeDepth() == 1) parent = LocalMailRoot();
  if (!parent) return eUNKNOWN;
  if (parent->HasChildNamed(name)) {
    MsgStatus status = kMsgErrFolderExists;
    if (pane) FE_ShowAlert(pane->WindowContext(), Text(kMsgErrFolderExists));
    // The folder pane gets the status as notice 11, even when another pane asked for the folder.
    if (folderPane) FE_NotifyPaneChange(folderPane, false, 11, static_cast<uintptr_t>(status));
    return status;
  }
  // The name becomes a file in the parent's directory and must stay there.
  if (std::strchr(name, '/') || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
    return kMsgErrCannotCreateFolder;
  // IMAP parents leave here, because their folders are made by a URL and not by MakeChildFolder.
  if (parent->FolderKind() == 5 || parent->FolderKind() == 1) return CreateImapFolder(pane, parent, name);
  if (!parent->AsMailFolder() && parent != LocalMailRoot()) return eUNKNOWN;
  MSG_FolderInfo* made = nullptr;
  int status = parent->MakeChildFolder(name, &made, nullptr);
  if (status == 0 && made) {
    // All panes hear of the insertion before the asking pane gets FolderCreated, so that pane
    // already knows the folder when it is told that its request succeeded.
    BroadcastFolderInserted(made, pane);
    if (pane) pane->FolderCreated(made);
    return 0;
  }
  // Success without a folder is still a failure to the caller.
  if (status == 0) status = kMsgErrCannotCreateFolder;
  if (folderPane) {
    const char* text = FE_MessageText(status);
    if (text && *text) FE_ShowAlert(folderPane->WindowContext(), text);
    FE_NotifyPaneChange(folderPane, false, 11, static_cast<uintptr_t>(static_cast<MsgStatus>(status)));
  }
  return status;
}

// The server makes the mailbox and lists it; the listing puts the folder
// into the tree. Top-level folders go into the personal namespace.
bool MSG_Master::ImapCreateTarget(MSG_FolderInfo* parent, const char* name, std::string* full, char* delimiter,
                                  MSG_IMAPHost** host) {
  *host = parent->FolderKind() == 5   ? static_cast<MSG_IMAPFolderInfoContainer*>(parent)->Host()
          : parent->FolderKind() == 1 ? static_cast<MSG_IMAPFolderInfoMail*>(parent)->Host()
                                      : nullptr;
  // Only an IMAP server (kind 5) or an IMAP folder (kind 1) gives a host; any other parent ends
  // here.
  if (!*host || !name) return false;
  std::string parentName;
  *delimiter = '/';
  if (parent->FolderKind() == 1) {
    auto* folder = static_cast<MSG_IMAPFolderInfoMail*>(parent);
    parentName = folder->OnlineName();
    *delimiter = folder->DelimiterChar();
  } else if (ImapNamespaceEntry* ns = IMAP_HostInfoDefaultNamespace((*host)->HostName(), kImapNamespacePersonal)) {
    *delimiter = ns->Delimiter() ? ns->Delimiter() : '/';
    parentName = ns->Prefix() ? ns->Prefix() : "";
    // The prefix is rewritten with '/', and the real delimiter is handed back beside the name.
    // With '.' as delimiter, the prefix "INBOX." becomes "INBOX/", and the name "Work" then gives
    // "INBOX/Work" without a doubled slash.
    for (char& c : parentName)
      if (c == *delimiter) c = '/';
  }
  // Neither '^' nor 0 is taken as a delimiter; '/' stands in for both.
  if (*delimiter == '^' || *delimiter == 0) *delimiter = '/';
  // A name holding the server's delimiter would make a deeper mailbox.
  if (std::strchr(name, *delimiter)) return false;
  *full = ImapCreateName(parentName.c_str(), true, name, false);
  return true;
}

MsgStatus MSG_Master::CreateImapFolder(MSG_Pane* pane, MSG_FolderInfo* parent, const char* name) {
  // The URL runs in the asking pane or else in the first folder pane. With neither there is
  // nothing to run it in, and the call fails.
  MSG_Pane* runner = pane ? pane : FirstPaneOfKind(MSG_FOLDERPANE);
  std::string full;
  char delimiter = '/';
  MSG_IMAPHost* host = nullptr;
  if (!runner || !ImapCreateTarget(parent, name, &full, &delimiter, &host)) return kMsgErrCannotCreateFolder;
  char* url = MSG_ImapCreateFolderUrl(host->HostName(), full.c_str(), delimiter);
  URLRecord* record = url ? NET_AllocURLRecord(url, 0) : nullptr;
  std::free(url);
  if (!record) return kMsgErrCannotCreateFolder;
  record->internalLoad = 1;
  if (runner->RunUrl(record, true) < 0) {
    // A record whose URL did not start is still held here and must be released.
    NET_ReleaseURLRecord(record);
    return kMsgErrCannotCreateFolder;
  }
  return 0;
}

// ---- telling the panes ----------------------------------------------------

void MSG_Master::BroadcastFolderUpdated(MSG_FolderInfo* folder) {
  if (!folder) return;
  for (MSG_Pane* p = firstPane_; p; p = p->NextPaneOfMaster()) {
    int32_t kind = p->PaneKind();
    // A folder pane is told about the folder and each ancestor above it, apart from kind 3. A
    // thread pane is told about the folder alone.
    if (kind == MSG_FOLDERPANE) {
      for (MSG_FolderInfo* f = folder; f; f = f->Parent())
        if (f->FolderKind() != 3) p->FolderUpdated(f);
    } else if (kind == MSG_THREADPANE) {
      p->FolderUpdated(folder);
    }
  }
}

void MSG_Master::BroadcastFolderRemoved(MSG_FolderInfo* folder) {
  if (!folder) return;
  for (MSG_Pane* p = firstPane_; p;) {
    MSG_Pane* next = p->NextPaneOfMaster();  // a pane may close itself
    p->FolderRemoved(folder);
    p = next;
  }
}

void MSG_Master::BroadcastFolderInserted(MSG_FolderInfo* folder, MSG_Pane* instigator) {
  if (!folder) return;
  // The instigator goes to every pane, so that each can tell whether the new folder was its own
  // doing.
  for (MSG_Pane* p = firstPane_; p; p = p->NextPaneOfMaster()) p->FolderInserted(folder, instigator);
}

void MSG_Master::BroadcastFolderRenumbered(MSG_FolderInfo* folder) {
  if (!folder) return;
  for (MSG_Pane* p = firstPane_; p; p = p->NextPaneOfMaster()) p->FolderRenumbered(folder);
}

void MSG_Master::BroadcastServerLeaving(MSG_FolderInfo* server) {
  for (MSG_Pane* p = firstPane_; p; p = p->NextPaneOfMaster()) p->ServerLeaving(server);
}

void MSG_Master::BroadcastServerLeft(MSG_FolderInfo* server) {
  for (MSG_Pane* p = firstPane_; p; p = p->NextPaneOfMaster()) p->ServerLeft(server);
}

// ---- news hosts and groups ------------------------------------------------

void MSG_Master::MakeNewsHostContainer(MSG_NewsHost* host) {
  // A host that has its container is left alone, so a second call adds nothing. Without a tree
  // nothing happens either: FolderTreeRoot makes the containers of all hosts when it builds one.
  if (!host || host->Container() || !treeRoot_) return;
  auto* container = new MSG_NewsFolderInfoContainer(host, 1, this);
  container->AddFlagBits(folderflag::kElided | 0x2);
  treeRoot_->InsertChild(container);
  host->LoadNewsrcFile(container);
}

MSG_NewsHost* MSG_Master::DefaultNewsHost() { return newsHosts_ ? newsHosts_->DefaultHost(false) : nullptr; }

// Finds a configured server and never adds one. A port below 0 means that the port may stand in
// the text: "u@h:8119" with -1 looks for host "h" on 8119. Port 0, or no port in the text, means
// the default for the secure or plain kind. Empty text gives the default host.
MSG_NewsHost* MSG_Master::LookupNewsHost(const char* text, bool secure, int32_t port) {
  if (!newsHosts_) return nullptr;
  if (!text || !*text) return DefaultNewsHost();
  const char* at = std::strrchr(text, '@');
  std::string name = at ? at + 1 : text;
  if (port < 0) {
    port = 0;
    size_t colon = name.find(':');
    if (colon != std::string::npos) {
      port = static_cast<int32_t>(std::strtol(name.c_str() + colon + 1, nullptr, 10));
      name.erase(colon);
    }
  }
  if (port == 0) port = MSG_NewsHost::DefaultPort(secure);
  for (int32_t i = 0; i < newsHosts_->Count(); i++) {
    MSG_NewsHost* h = newsHosts_->At(i);
    // Name, kind and port must all match, so one machine can be listed several times. Letter case
    // counts in the name.
    if (name == h->HostName() && h->IsSecure() == secure && h->Port() == port) return h;
  }
  return nullptr;
}

MSG_NewsHost* MSG_Master::AddNewsHost(const char* name, bool secure, int32_t port) {
  // Names come from clicked URLs too: only plain host names become servers.
  if (!newsHosts_ || !MSG_IsSafeNewsHostName(name)) return nullptr;
  // The port is settled before the lookup, so a host already listed on its default port is found
  // and not added twice.
  if (port <= 0) port = MSG_NewsHost::DefaultPort(secure);
  if (port > 65535) return nullptr;
  if (MSG_NewsHost* known = LookupNewsHost(name, secure, port)) return known;
  // The tree must stand before the host is added: without it MakeNewsHostContainer would do
  // nothing, and there would be no container to announce below.
  FolderTreeRoot();
  MSG_NewsHost* host = newsHosts_->AddHost(name, secure, port, nullptr);
  if (!host) return nullptr;
  MakeNewsHostContainer(host);
  BroadcastFolderInserted(host->Container(), nullptr);
  return host;
}

// Null when news is off or no host is given. A group that the host does not have is made only with
// create and a name that passes the check.
MSG_FolderInfoNews* MSG_Master::NewsGroupFolder(MSG_NewsHost* host, const char* group, bool create) {
  if (!newsEnabled_ || !host) return nullptr;
  FolderTreeRoot();
  MSG_FolderInfoNews* folder = host->GroupFolderNamed(group);
  if (!folder && create && MSG_IsSafeNewsGroupName(group)) folder = host->MakeGroupFolder(group);
  return folder;
}

// Finds the group that a news address names. With create, it adds the server and the group as
// needed. The text may carry "user:password@" before the host, and those are kept only after a yes
// from the user.
MSG_FolderInfoNews* MSG_Master::FindOrCreateNewsFolder(const char* text, const char* group, bool secure, bool create,
                                                       ViewContext* context) {
  if (!newsEnabled_ || !newsHosts_) return nullptr;
  std::string all = text ? text : "";
  size_t at = all.find('@');
  std::string hostPart = at == std::string::npos ? all : all.substr(at + 1);
  std::string userPart = at == std::string::npos ? "" : all.substr(0, at);
  // The port is parsed off the name, so "host:8119" finds the host on 8119.
  MSG_NewsHost* host = LookupNewsHost(hostPart.c_str(), secure, -1);
  if (!host) {
    if (hostPart.empty()) {
      host = DefaultNewsHost();
    } else if (create) {
      size_t colon = hostPart.find(':');
      // Without a colon the port is 0, which AddNewsHost turns into the default, and substr(0,
      // npos) takes the whole text as the name.
      int32_t port = colon == std::string::npos ? 0 : static_cast<int32_t>(std::atol(hostPart.c_str() + colon + 1));
      host = AddNewsHost(hostPart.substr(0, colon).c_str(), secure, port);
    }
  }
  if (!host) return nullptr;
  FolderTreeRoot();
  MSG_FolderInfoNews* folder = host->GroupFolderNamed(group);
  // A group that is known but not subscribed also goes through MakeGroupFolder. Only a folder that
  // did not exist before is marked as made from a URL.
  if ((!folder || !folder->Subscribed()) && create && MSG_IsSafeNewsGroupName(group)) {
    bool made = !folder;
    folder = host->MakeGroupFolder(group);
    if (folder && made) folder->SetMadeFromUrl(true);
  }
  // Without a colon in the user part no question is asked and nothing is kept. "u:" with nothing
  // after the colon keeps the name and leaves the stored password untouched.
  size_t colon = userPart.find(':');
  if (folder && colon != std::string::npos) {
    // A link can carry any name and password: keep them only when the user
    // says so.
    std::string question =
        "Keep the user name and password that this news address gives for " + std::string(group ? group : "") + "?";
    // A window that cannot ask counts as a no.
    bool agreed =
        context && context->ops && context->ops->askConfirm && context->ops->askConfirm(context, question.c_str());
    if (agreed) {
      std::string user = userPart.substr(0, colon);
      std::string password = userPart.substr(colon + 1);
      char* obscured = SUI_ObscureString(user.c_str());
      folder->SetGroupUserName(obscured);
      std::free(obscured);
      if (!password.empty()) {
        obscured = SUI_ObscureString(password.c_str());
        folder->SetGroupPassword(obscured);
        std::free(obscured);
      }
      std::fill(password.begin(), password.end(), '\0');
    }
  }
  std::fill(all.begin(), all.end(), '\0');
  std::fill(userPart.begin(), userPart.end(), '\0');
  return folder;
}

namespace {

// The group a news URL names: after "news://host/" or "news:", up to a
// query; none for a server or an article (whose Message-ID holds an '@').
std::string NewsGroupOfUrl(const char* url) {
  if (msg_NewsUrlNames(url) != 2) return {};
  const char* rest = std::strchr(url, ':') + 1;
  if (rest[0] == '/' && rest[1] == '/') rest = std::strchr(rest + 2, '/') + 1;
  return std::string(rest, std::strcspn(rest, "?#"));
}

std::string HostPartOfUrl(const char* url) {
  char* host = NET_CopyURLParts(url, URL_PART_HOST);
  std::string text = host ? host : "";
  std::free(host);
  return text;
}

}  // namespace

// Subscribes to the group on a server that is already in the list; an unknown server gives null
// and is not added. A URL without a host uses the server from the preferences.
MSG_FolderInfoNews* MSG_Master::SubscribeToNewsUrl(const char* url) {
  if (!url || !newsHosts_) return nullptr;
  // A scheme that begins with s, as in snews, means the secure kind, which also decides the
  // default port.
  bool secure = *url == 's' || *url == 'S';
  // The whole URL is no group name (it would fail the check anyway).
  std::string group = NewsGroupOfUrl(url);
  std::string hostText = HostPartOfUrl(url);
  if (hostText.empty()) {
    char* server = nullptr;
    if (PREF_CopyStringValue("network.hosts.nntp_server", &server) < 0 || !server || !*server) {
      std::free(server);
      return nullptr;
    }
    hostText = server;
    std::free(server);
    int32_t port = ReadIntPref("news.server_port", 0);
    // The port is put into the host text because LookupNewsHost, given -1, reads it from there. A
    // default port can be left off, since the lookup fills it in.
    if (port > 0 && port != MSG_NewsHost::DefaultPort(secure)) hostText += ":" + std::to_string(port);
  }
  MSG_NewsHost* host = LookupNewsHost(hostText.c_str(), secure, -1);
  if (!host || !MSG_IsSafeNewsGroupName(group.c_str())) return nullptr;
  FolderTreeRoot();
  MSG_FolderInfoNews* folder = host->SubscribeGroup(group.c_str());
  // A subscription is written at once: it is what the user just asked for.
  if (folder) host->StoreNewsrcFile();
  return folder;
}

MSG_FolderInfoNews* MSG_Master::SubscribeToGroup(MSG_NewsHost* host, const char* group) {
  if (!host || !group) return nullptr;
  // Goes by way of the group's URL, so the host is looked up again from its text and the group
  // name gets the same check as a clicked address.
  MSG_FolderInfoNews* folder = SubscribeToNewsUrl((std::string(host->ServerUrlPrefix()) + "/" + group).c_str());
  if (folder) {
    folder->SetSubscribed(true);
    folder->AddFlagBits(0x8000);
    BroadcastFolderUpdated(folder);
  }
  return folder;
}

// With a null array it answers the number of hosts, so a caller can size its array first.
// Otherwise it copies at most size hosts and answers how many it copied.
int32_t MSG_Master::GetHosts(MSG_NewsHost** array, int32_t size) {
  int32_t total = newsHosts_ ? newsHosts_->Count() : 0;
  if (!array) return total;
  int32_t n = 0;
  for (; n < total && n < size; n++) array[n] = newsHosts_->At(n);
  return n;
}

MSG_FolderInfo* MSG_Master::FolderForUrl(const char* url, bool create, ViewContext* context) {
  if (!url) return nullptr;
  switch (NET_SchemeKind(url)) {
    case 6: {
      bool secure = *url == 's' || *url == 'S';
      std::string group = NewsGroupOfUrl(url);
      return FindOrCreateNewsFolder(HostPartOfUrl(url).c_str(), group.c_str(), secure, true, context);
    }
    case 18: return ResolveFolderUrl(url, false);
    case URL_IMAP: {
      // "IMAP://host/name": the folder of a configured host, made on
      // demand with create.
      std::string rest = url + 7;
      size_t slash = rest.find('/');
      if (slash == std::string::npos) return nullptr;
      std::string host = rest.substr(0, slash);
      std::string name = rest.substr(slash + 1, rest.find('?', slash) - slash - 1);
      char* decoded = strdup(name.c_str());
      if (!decoded) return nullptr;
      // Decoded only after the split, so an encoded slash or question mark in the name is not
      // taken for a separator.
      NET_DecodePercentInPlace(decoded);
      name = decoded;
      std::free(decoded);
      FolderTreeRoot();
      MSG_IMAPHost* h = imapHosts_ ? imapHosts_->FindHost(host.c_str()) : nullptr;
      auto* root = h ? static_cast<MSG_IMAPFolderInfoContainer*>(h->RootFolder()) : nullptr;
      // A host that is not configured, or has no root folder, gives null even with create.
      return root && !name.empty() ? root->FindOrCreateFolder(name.c_str(), create) : nullptr;
    }
    default: return nullptr;
  }
}

// ---- the mail server kind -------------------------------------------------

void MSG_Master::MakeImapHostContainers() {
  // Records which server kind the tree follows; FollowServerKind compares this with the
  // preference. It is set even if the build yields no root.
  imapRootsBuilt_ = true;
  if (treeRoot_) imapRoot_ = MSG_BuildImapTree(ImapHostTable(), treeRoot_);
}

void MSG_Master::CloseCachedImapConnections(MSG_IMAPHost* host) {
  imapClosings_++;
  msg_DropImapHostConnections(this, host);
}

MSG_IMAPHostTable* MSG_Master::ImapHostTable() {
  // Made on first use. Methods that only look read imapHosts_ directly and allow for null.
  if (!imapHosts_) imapHosts_ = new MSG_IMAPHostTable(this);
  return imapHosts_;
}

MSG_IMAPFolderInfoMail* MSG_Master::FindImapFolder(const char* host, const char* onlineName) {
  // The tree is built first, since the host table and its folders may not exist before that.
  FolderTreeRoot();
  return MSG_FindImapFolder(imapHosts_, host, onlineName);
}

MSG_FolderInfo* MSG_Master::ImapMailRoot() {
  FolderTreeRoot();
  return imapRoot_;
}

// A switch of the server kind while no pane was open left a built tree as
// it was; the first pane to open brings it in line, so that a server added
// in the preferences before any mail window shows in the folder list.
void MSG_Master::FollowServerKind() {
  // Acts only when exactly one pane is open and the preference differs from what the tree was
  // built for. PrefsChanged needs a pane in the chain, so this cannot run before the first one is
  // there.
  if (firstPane_ && !firstPane_->NextPaneOfMaster() && treeRoot_ && prefs_ &&
      prefs_->UsesImapServer() != imapRootsBuilt_)
    PrefsChanged(3);
}

void MSG_Master::PrefsChanged(int32_t code) {
  // Only codes 3 and 7 are acted on, and only with a pane open; a change that comes earlier is
  // picked up by FollowServerKind.
  if (!firstPane_ || (code != 3 && code != 7) || !prefs_) return;
  bool imap = prefs_->UsesImapServer();
  // This call may itself build the whole tree with its IMAP roots. In that case imapReady is
  // already true, and nothing has to be added or announced below.
  bool imapReady = imap && ImapMailRoot();
  FE_BiffStateChanged(2);
  if (!imapReady) {
    // Every host's folders leave, not the first host's only, and the hosts
    // forget them so that a later switch back builds them again.
    std::vector<MSG_FolderInfo*> leaving;
    if (imapRoot_) leaving.push_back(imapRoot_);
    for (int32_t i = 0; imapHosts_ && i < imapHosts_->Count(); ++i) {
      MSG_IMAPHost* host = imapHosts_->HostAt(i);
      MSG_FolderInfo* root = host->RootFolder();
      // The first host's root is usually in the list already through imapRoot_, and the search
      // keeps it from being detached and announced twice.
      if (root && std::find(leaving.begin(), leaving.end(), root) == leaving.end()) leaving.push_back(root);
      host->SetRootFolder(nullptr);
    }
    for (MSG_FolderInfo* root : leaving) {
      // Taken off the tree before the panes are told, so a pane that walks the tree in answer no
      // longer meets this root.
      if (treeRoot_) treeRoot_->DetachChild(root);
      BroadcastFolderRemoved(root);
      // The root is kept until the destructor runs, so pointers to its folders that are still held
      // elsewhere stay valid.
      detachedImapRoots_.push_back(root);
    }
    imapRoot_ = nullptr;
  }
  if (imap) {
    MSG_FolderInfo* inbox = nullptr;
    // While an IMAP server is in use, the local Inbox gives up its flag and stays as an ordinary
    // folder. The branch for the switch back sets the flag again.
    if (LocalMailRoot() && localRoot_->GatherByFlags(folderflag::kInbox, &inbox, 1) > 0 && inbox) {
      inbox->ClearFlagBits(folderflag::kInbox);
      BroadcastFolderUpdated(inbox);
    }
    if (!imapReady) {
      MakeImapHostContainers();
      if (imapRoot_) BroadcastFolderInserted(imapRoot_, nullptr);
    }
  } else if (imapRootsBuilt_) {
    // The lookup may create, so a local Inbox that was never needed under IMAP is made now.
    if (MSG_FolderInfo* inbox = FolderForFlag(folderflag::kInbox, true)) {
      inbox->AddFlagBits(folderflag::kInbox);
      BroadcastFolderUpdated(inbox);
    }
    imapRootsBuilt_ = false;
    imapRoot_ = nullptr;
  }
  CloseCachedImapConnections(nullptr);
}

// ---- HTML per newsgroup ---------------------------------------------------

namespace {

// Null unless the folder is a newsgroup with a host and a non-empty name, so the two methods below
// can use both without further checks.
MSG_FolderInfoNews* NewsgroupWithHost(MSG_FolderInfo* folder) {
  if (!folder || folder->FolderKind() != 2) return nullptr;
  auto* group = static_cast<MSG_FolderInfoNews*>(folder);
  return group->Host() && group->FolderName() && *group->FolderName() ? group : nullptr;
}

}  // namespace

// Three answers: 1 for yes, 0 for no and -1 when the folder is no usable newsgroup, so the result
// must not be read as a plain truth value.
int MSG_Master::GroupAcceptsHtml(MSG_FolderInfo* folder) {
  MSG_FolderInfoNews* group = NewsgroupWithHost(folder);
  if (!group) return -1;
  return group->Host()->AcceptsHTML(group->FolderName()) ? 1 : 0;
}

// Returns 0 when the group ends up as asked and -1 when it cannot be changed or the user says no.
// Refusing HTML may need consent, because a mark on a category above covers more than this one
// group.
int MSG_Master::SetGroupAcceptsHtml(MSG_FolderInfo* folder, ViewContext* context, bool accepts) {
  MSG_FolderInfoNews* group = NewsgroupWithHost(folder);
  if (!group) return -1;
  MSG_NewsHost* host = group->Host();
  std::string name = group->FolderName();
  // A request for the state that already holds ends here, without a question and without marking
  // the host dirty.
  if ((GroupAcceptsHtml(folder) == 1) == accepts) return 0;
  msg_GroupRecord* record = host->FindGroupRecord(name.c_str());
  if (!record) return -1;
  if (accepts) {
    if (record->SetFlag(grouprec::kHtmlOk, true)) host->RaiseDirtyLevel(1);
    return 0;
  }
  std::string marked;  // the nearest category carrying its own mark
  // The walk goes upwards and stops at the first mark. For a.b.c with marks on both a.b and a, the
  // question names a.b.
  for (msg_GroupRecord* p = record->Parent(); p && marked.empty(); p = p->Parent())
    if (p->Flags() & grouprec::kHtmlOkTree) marked = p->FullName();
  if (!marked.empty()) {
    char question[1200];
    std::snprintf(question, sizeof question, Text(15066), name.c_str(), marked.c_str(), marked.c_str());
    bool agreed = context && context->ops && context->ops->askConfirm && context->ops->askConfirm(context, question);
    if (!agreed) return -1;
    // After a yes the mark is cleared on all categories above, not only on the one that the
    // question named.
    for (msg_GroupRecord* p = record->Parent(); p; p = p->Parent()) p->SetFlag(grouprec::kHtmlOkTree, false);
  }
  record->SetFlag(grouprec::kHtmlOk | grouprec::kHtmlOkTree, false);
  host->RaiseDirtyLevel(1);
  return 0;
}

// A null folder passes no group on to the download, a newsgroup passes itself, and any other
// folder starts nothing. Returns 0 when a download began and -1 otherwise.
MsgStatus MSG_Master::DownloadForOffline(MSG_Pane* pane, MSG_FolderInfo* folder) {
  const bool group = folder && folder->FolderKind() == 2;
  if ((!folder || group) &&
      MSG_StartOfflineNewsDownload(pane, group ? static_cast<MSG_FolderInfoNews*>(folder) : nullptr) == 0)
    return 0;
  // Nothing to fetch: the window need not wait.
  ViewContext* context = pane ? pane->WindowContext() : nullptr;
  if (context && context->ops && context->ops->allTransfersComplete) context->ops->allTransfersComplete(context);
  return -1;
}

// ---- panes on folders, the running search ---------------------------------

MSG_Pane* MSG_Master::ThreadPaneForMailPath(const char* path) {
  if (!path) return nullptr;
  for (MSG_Pane* p = FirstPaneOfKind(MSG_THREADPANE); p; p = NextPaneOfKind(p->NextPaneOfMaster(), MSG_THREADPANE)) {
    MSG_FolderInfo* shown = p->ShownFolder();
    MSG_FolderInfoMail* mail = shown ? shown->AsMailFolder() : nullptr;
    // Paths are compared byte for byte, so the caller must spell the path as the folder does.
    if (mail && mail->Path() && std::strcmp(mail->Path(), path) == 0) return p;
  }
  return nullptr;
}

void MSG_Master::CollectPanesOnFolder(MSG_FolderInfo* folder, XPPtrArray* panes) {
  if (!panes) return;
  for (MSG_Pane* p = firstPane_; p; p = p->NextPaneOfMaster())
    if (p->ShownFolder() == folder) panes->Append(p);
}

int32_t MSG_Master::CountPanesOnFolder(MSG_FolderInfo* folder) {
  int32_t n = 0;
  for (MSG_Pane* p = firstPane_; p; p = p->NextPaneOfMaster())
    if (p->ShownFolder() == folder) n++;
  return n;
}

namespace {

// Claims a free slot. While it is held, a further claim is refused and the holder stays, so there
// is at most one running search and one rule tracker for each master.
bool SetOnce(void** slot, void* value) {
  if (*slot) return false;
  *slot = value;
  return true;
}

// Only the current holder can free the slot. A late call by an earlier one answers false and
// leaves the new holder in place.
bool ClearIfOwner(void** slot, void* value) {
  if (*slot != value) return false;
  *slot = nullptr;
  return true;
}

}  // namespace

bool MSG_Master::SetRunningSearch(void* search) { return SetOnce(&runningSearch_, search); }
bool MSG_Master::ClearRunningSearch(void* search) { return ClearIfOwner(&runningSearch_, search); }
bool MSG_Master::SetRunningRuleTracker(void* tracker) { return SetOnce(&runningRuleTracker_, tracker); }
bool MSG_Master::ClearRunningRuleTracker(void* tracker) { return ClearIfOwner(&runningRuleTracker_, tracker); }

// The returned pointer belongs to the map and does not outlast a new password for the same host,
// so a caller that keeps it must copy it. Null means that none is known.
const char* MSG_Master::HostPassword(const char* host) const {
  if (!host) return nullptr;
  std::string key(host);
  // Host names are matched without regard to letter case, and SetHostPassword folds its keys the
  // same way. The cast to unsigned char is needed because tolower is undefined for negative
  // values.
  for (char& c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  auto it = hostPasswords_.find(key);
  return it == hostPasswords_.end() ? nullptr : it->second.c_str();
}

void MSG_Master::SetHostPassword(const char* host, const char* obscured) {
  if (!host || !obscured) return;
  std::string key(host);
  for (char& c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  // Makes an empty entry for a host that is not known yet. The fill below overwrites an old value
  // first, because the assignment may move to a larger buffer and leave the old bytes behind.
  std::string& kept = hostPasswords_[key];
  std::fill(kept.begin(), kept.end(), '\0');
  kept = obscured;
}
