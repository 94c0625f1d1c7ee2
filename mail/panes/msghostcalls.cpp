// The host tables as the preferences' server pages change them: every
// change reaches the folder tree and the panes at once. Host names come
// from what the user types, so only plain host names (with an optional
// port) become servers. Below them, the folders as the preference pages
// name them: by URL, by host and by server.
#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/folders/msgimapurl.h"
#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgnewshost.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgprogctx.h"
#include "mail/panes/msgprogress.h"
#include "mail/protocols/pop3state.h"
#include "mail/store/folderinfo.h"
#include "mail/store/maildb.h"
#include "mail/store/msgdb.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feprogress.h"
#include "runtime/xp_file.h"

// Splits the text at its first colon. Whatever follows must be a port of one to five digits
// between 1 and 65535, and the part before it must pass the news host name test. The port of
// "mail:143" passes and "mail" goes on to that test; "mail:", "mail:70000" and "a:b:1" all fail,
// the last because "b:1" is not all digits.
bool MSG_IsSafeServerName(const char* text) {
  if (!text || !*text) return false;
  std::string name = text;
  size_t colon = name.find(':');
  if (colon != std::string::npos) {
    std::string digits = name.substr(colon + 1);
    // The digits-only test comes before strtol because strtol would also take a sign or leading
    // blanks. The limit of five digits keeps the value at 99999 or below, so the conversion cannot
    // overflow.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    long port = strtol(digits.c_str(), nullptr, 10);
    if (port < 1 || port > 65535) return false;
    name.erase(colon);
  }
  return MSG_IsSafeNewsHostName(name.c_str());
}

// ---- MSG_Master ------------------------------------------------------------

MSG_IMAPHostTable* MSG_Master::ConfiguredImapHosts() {
  // The result is dropped. The call stands first because the test of imapRootsBuilt_ below depends
  // on what building the tree has done.
  FolderTreeRoot();
  MSG_IMAPHostTable* table = ImapHostTable();
  // Without IMAP in use the tree never read them; the list still shows them.
  if (!imapRootsBuilt_) table->ReadHostsFromPrefs();
  return table;
}

// Returns the record for the name, or null when the name is refused or the table cannot add it. If
// the table already has a host of that name, that record comes back and the other arguments are
// ignored, so this does not change the settings of an existing host.
MSG_IMAPHost* MSG_Master::AddConfiguredImapHost(const char* name, bool secure, const char* user, bool checkNewMail,
                                                int32_t checkInterval, bool remember, bool usesSubscription,
                                                bool overrides, const char* personal, const char* publicNamespace,
                                                const char* others) {
  if (!MSG_IsSafeServerName(name)) return nullptr;
  MSG_IMAPHostTable* table = ConfiguredImapHosts();
  MSG_IMAPHost* host = table->FindHost(name);
  if (!host)
    host = table->AddHost(name, secure, user, checkNewMail, checkInterval, remember, usesSubscription, overrides,
                          personal, publicNamespace, others, true);
  if (!host) return nullptr;
  // Only a tree that already shows IMAP servers gets a container here. The RootFolder test keeps a
  // repeated add of the same name from building a second container for one host.
  if (imapRootsBuilt_ && treeRoot_ && !host->RootFolder()) {
    MSG_IMAPFolderInfoContainer* container = MSG_BuildImapHostTree(table, host, treeRoot_);
    // The first container also becomes imapRoot_; later ones leave it alone. The panes hear of the
    // container last, when imapRoot_ is already set.
    if (!imapRoot_) imapRoot_ = container;
    if (container) BroadcastFolderInserted(container, nullptr);
  }
  return host;
}

int MSG_Master::RemoveConfiguredImapHost(MSG_IMAPHost* host) {
  // The host must be the very record the table finds under its name; another pointer gives -1 and
  // changes nothing. The name is read from the host for this lookup, so the pointer must still be
  // a live one.
  if (!imapHosts_ || !host || imapHosts_->FindHost(host->HostName()) != host) return -1;
  CloseCachedImapConnections(host);
  // Fetched before the host is removed, because the host is not touched after Remove. The panes
  // are told while the container still exists.
  MSG_FolderInfo* container = host->RootFolder();
  if (container) {
    BroadcastServerLeaving(container);
    BroadcastFolderRemoved(container);
  }
  int result = host->Remove();
  // The container is only compared here, not read, since the removal may have ended it. If it was
  // the main IMAP root, the root of the host that is now first takes its place, or null when no
  // host is left.
  if (container == imapRoot_) {
    MSG_IMAPHost* first = imapHosts_->FirstHost();
    imapRoot_ = first ? first->RootFolder() : nullptr;
  }
  return result;
}

// Moves the host in the table and its container in the tree together. The container is taken out
// before the table changes and put back afterwards, so the panes see a removal followed by an
// insertion. A host without a container, or whose container has no parent, is moved in the table
// only.
void MSG_Master::ReorderConfiguredImapHost(MSG_IMAPHost* host, MSG_IMAPHost* after) {
  if (!imapHosts_ || !host) return;
  MSG_FolderInfo* container = host->RootFolder();
  MSG_FolderInfo* parent = container ? container->Parent() : nullptr;
  if (parent) {
    BroadcastFolderRemoved(container);
    parent->DetachChild(container);
  }
  imapHosts_->ReorderHost(host, after);
  if (parent) {
    parent->InsertChild(container);
    BroadcastFolderInserted(container, nullptr);
  }
  // The first host may have changed, so imapRoot_ follows it. When the new first host has no root
  // folder, the old value stays.
  MSG_IMAPHost* first = imapHosts_->FirstHost();
  if (first && first->RootFolder()) imapRoot_ = first->RootFolder();
}

// Takes the host out of the table first; if that fails, the result is -1 and the steps below do
// not run. On success both the host and its container are deleted, so the caller must drop its
// pointers to them and to the groups below.
int MSG_Master::RemoveNewsHost(MSG_NewsHost* host) {
  if (!newsHosts_ || !host || newsHosts_->RemoveHost(host) != 0) return -1;
  MSG_FolderInfo* container = host->Container();
  if (container) {
    // Both broadcasts come before the detach and the deletes, so the panes can still use the
    // container while they let go of it.
    BroadcastServerLeaving(container);
    BroadcastFolderRemoved(container);
    if (MSG_FolderInfo* parent = container->Parent()) parent->DetachChild(container);
  }
  host->Remove();
  host->DeleteFiles();
  // As the master's own end does: the host first (it leaves the groups that
  // sit in a folder to that folder), then the container with the groups.
  delete host;
  delete container;
  return 0;
}

// ---- the entries -----------------------------------------------------------

int MSG_CopyImapHostTable(MSG_Master* master, MSG_IMAPHost** array, int32_t size) {
  // Returns the number of hosts in the table, not the number copied. With 5 hosts and a size of 3,
  // three pointers are written and 5 is returned; a null array just asks for the count.
  if (!master) return -1;
  MSG_IMAPHostTable* table = master->ConfiguredImapHosts();
  int32_t count = table->Count();
  for (int32_t i = 0; array && i < size && i < count; ++i) array[i] = table->HostAt(i);
  return count;
}

int MSG_CopyNewsHostTable(MSG_Master* master, MSG_NewsHost** array, int32_t size) {
  if (!master) return -1;
  // The tree root is asked for before the hosts are counted, and its result is not needed. As with
  // the IMAP table, the return value is the full count even when the array is smaller.
  master->FolderTreeRoot();
  int32_t total = master->GetHosts(nullptr, 0);
  if (array && size > 0) master->GetHosts(array, size);
  return total;
}

MSG_IMAPHost* MSG_GetFirstImapHost(MSG_Master* master) {
  return master ? master->ConfiguredImapHosts()->FirstHost() : nullptr;
}

MSG_IMAPHost* MSG_GetImapHostNamed(MSG_Master* master, const char* hostName) {
  return master && hostName ? master->ConfiguredImapHosts()->FindHost(hostName) : nullptr;
}

MSG_IMAPHost* MSG_AddImapHost(MSG_Master* master, const char* hostName, bool secure, const char* userName,
                              bool checkNewMail, int32_t checkInterval, bool rememberPassword, bool usesSubscription,
                              bool overridesNamespaces, const char* personalNamespace, const char* publicNamespace,
                              const char* otherUsersNamespace) {
  if (!master) return nullptr;
  return master->AddConfiguredImapHost(hostName, secure, userName, checkNewMail, checkInterval, rememberPassword,
                                       usesSubscription, overridesNamespaces, personalNamespace, publicNamespace,
                                       otherUsersNamespace);
}

int MSG_RemoveImapHost(MSG_Master* master, MSG_IMAPHost* host) {
  return master ? master->RemoveConfiguredImapHost(host) : -1;
}

void MSG_ReorderImapHost(MSG_Master* master, MSG_IMAPHost* host, MSG_IMAPHost* after) {
  if (master) master->ReorderConfiguredImapHost(host, after);
}

// Sends the removal to the method for the host's kind; a host of neither kind gives -1. After a
// news host is removed its record is deleted, so the pointer passed in is no longer valid.
int MSG_RemoveHost(MSG_Master* master, MSG_Host* host) {
  if (!master || !host) return -1;
  if (host->IsImapHost()) return master->RemoveConfiguredImapHost(host->AsImapHost());
  if (host->IsNewsHost()) return master->RemoveNewsHost(static_cast<MSG_NewsHost*>(host->AsNewsHost()));
  return -1;
}

bool MSG_IsNewsHost(MSG_Host* host) { return host && host->IsNewsHost(); }
bool MSG_IsImapHost(MSG_Host* host) { return host && host->IsImapHost(); }
const char* MSG_GetHostLabel(MSG_Host* host) { return host ? host->Label() : nullptr; }

const char* MSG_HostNameOf(MSG_Host* host) {
  if (!host) return nullptr;
  if (host->IsImapHost()) return host->AsImapHost()->HostName();
  if (host->IsNewsHost()) return static_cast<MSG_NewsHost*>(host->AsNewsHost())->HostName();
  return nullptr;
}

bool MSG_HostUsesSSL(MSG_Host* host) { return host && host->IsSecure(); }
int32_t MSG_GetHostPort(MSG_Host* host) { return host ? host->Port() : 0; }

// ---- Folders by URL, host and server ----------------------------------------

namespace {

// The online name as a URL path: what FolderForUrl decodes again.
std::string EscapePath(const char* text) {
  // Bytes are read as unsigned, so one of 0x80 or more counts as above 0x7f and gives an index
  // within kHex. Blanks, control characters and non-ASCII bytes become %XX, and so do '%', '?' and
  // '#', which have a meaning in a URL. "a b%" becomes "a%20b%25"; a slash passes unchanged, so
  // the levels of the name survive. Null text gives an empty string.
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); c && *c; ++c) {
    if (*c <= ' ' || *c >= 0x7f || *c == '%' || *c == '?' || *c == '#') {
      out += '%';
      out += kHex[*c >> 4];
      out += kHex[*c & 15];
    } else {
      out += static_cast<char>(*c);
    }
  }
  return out;
}

}  // namespace

MSG_FolderInfo* MSG_FolderForUrl(MSG_Master* master, const char* url, bool create) {
  if (!master || !url || !*url) return nullptr;
  return master->FolderForUrl(url, create);
}

// Builds the URL from the folder's kind: 0 is a local mail folder, 1 an IMAP folder and 2 a
// newsgroup. Containers and other kinds have no URL here and give null, as does a folder that
// lacks its path, host or online name.
URLRecord* MSG_UrlRecordForFolder(void*, MSG_FolderInfo* folder) {
  if (!folder) return nullptr;
  std::string url;
  switch (folder->FolderKind()) {
    case 0: {
      const char* path = static_cast<MSG_FolderInfoMail*>(folder)->Path();
      if (!path || !*path) return nullptr;
      url = std::string("mailbox:") + path;
      break;
    }
    case 1: {
      auto* imap = static_cast<MSG_IMAPFolderInfoMail*>(folder);
      if (!imap->Host() || !imap->OnlineName()) return nullptr;
      url = std::string("IMAP://") + imap->Host()->HostName() + "/" + EscapePath(imap->OnlineName());
      break;
    }
    case 2: {
      auto* group = static_cast<MSG_FolderInfoNews*>(folder);
      MSG_NewsHost* host = group->Host();
      if (!host) return nullptr;
      url = std::string(host->IsSecure() ? "snews://" : "news://") + host->HostName();
      int32_t port = host->Port();
      // The port is written only when it differs from the scheme's default: 563 for snews, 119 for
      // news. A secure host on 563 gets none, a secure host on 119 gets ":119", and a port of 0
      // counts as not set.
      if (port && port != (host->IsSecure() ? 563 : 119)) url += ":" + std::to_string(port);
      url += "/" + EscapePath(group->FolderName());
      break;
    }
    default: return nullptr;
  }
  return NET_AllocURLRecord(url.c_str(), 0);
}

// Climbs from the folder to the ancestor directly below the tree's root, which is the folder
// itself if it already sits there. The tree's root has no server and gives null.
MSG_FolderInfo* MSG_ServerRootOfFolder(MSG_FolderInfo* folder) {
  MSG_Master* master = folder ? folder->Master() : nullptr;
  MSG_FolderInfo* top = master ? master->FolderTreeRoot() : nullptr;
  if (!folder || folder == top) return nullptr;
  while (folder->Parent() && folder->Parent() != top) folder = folder->Parent();
  // A climb that ended without reaching the root means the folder is not linked into the tree, and
  // gives null. When there is no root to compare with, the topmost ancestor is the answer.
  return folder->Parent() == top || !top ? folder : nullptr;
}

bool MSG_FillFolderRow(MSG_Master*, MSG_FolderInfo* folder, MSG_FolderRow* row) {
  if (!row) return false;
  *row = MSG_FolderRow{};
  // The row has been cleared by now, so a null folder leaves the caller a blank row and not the
  // values of an earlier call.
  if (!folder) return false;
  row->folder = folder;
  row->name = folder->FolderName();
  row->prettyName = folder->BestDisplayName();
  row->depth = folder->TreeDepth();
  row->flags = folder->FlagWord();
  row->unread = folder->UnreadCount();
  row->total = folder->MessageTotal();
  return true;
}

MSG_Host* MSG_HostOfFolder(MSG_FolderInfo* folder) {
  if (!folder) return nullptr;
  // The kind decides the cast, so each number must stay paired with its class: 1 and 5 are an IMAP
  // folder and its container, 2 and 3 a newsgroup and its container. Local mail and category
  // folders (0 and 4) give null.
  switch (folder->FolderKind()) {
    case 1: return static_cast<MSG_IMAPFolderInfoMail*>(folder)->Host();
    case 5: return static_cast<MSG_IMAPFolderInfoContainer*>(folder)->Host();
    case 2: return static_cast<MSG_FolderInfoNews*>(folder)->Host();
    case 3: return static_cast<MSG_NewsFolderInfoContainer*>(folder)->Host();
    default: return nullptr;
  }
}

// Returns the password in clear, or null. If the name is the POP server's, compared without regard
// to case, the POP module alone decides, and the IMAP table is not asked even when the module has
// nothing to give.
char* MSG_GetPasswordForHost(MSG_Master* master, const char* hostName) {
  if (!master || !hostName) return nullptr;
  char* pop = nullptr;
  if (PREF_ReadStringCopy("network.hosts.pop_server", &pop) == 0 && pop && strcasecmp(pop, hostName) == 0) {
    free(pop);
    char* password = NET_GetPop3Password();
    if (!password) return nullptr;
    // A POP password is someone's: only the user the SMTP name names.
    char* smtp = nullptr;
    // Without an SMTP name set there is nobody else to tell apart, so the password is given out.
    // Once one is set, a missing POP user name counts as a mismatch.
    bool mine = true;
    if (PREF_ReadStringCopy("mail.smtp_name", &smtp) == 0 && smtp && *smtp) {
      const char* user = NET_GetPop3UserName();
      mine = user && strcmp(user, smtp) == 0;
    }
    free(smtp);
    if (mine) return password;
    // The module handed over a clear text copy that the caller will not get, so it is wiped as it
    // is freed.
    NET_WipeAndFree(password);
    return nullptr;
  }
  free(pop);
  MSG_IMAPHost* host = MSG_GetImapHostNamed(master, hostName);
  // The host record keeps the password obscured, so it is revealed on the way out. An empty one
  // counts as none.
  return host && host->Password() && *host->Password() ? SUI_RevealString(host->Password()) : nullptr;
}

int MSG_GroupAcceptsHtml(MSG_Master* master, MSG_FolderInfo* folder) {
  return master ? master->GroupAcceptsHtml(folder) : -1;
}

int MSG_SetGroupAcceptsHtml(MSG_Master* master, MSG_FolderInfo* folder, ViewContext* context, bool accepts) {
  return master ? master->SetGroupAcceptsHtml(folder, context, accepts) : -1;
}

// Finds the folder that stands for a newsgroup's category. A group that is in no category, or
// whose category has no folder on the host, stands for itself, so null comes back only for a
// folder that is neither a group nor a category.
MSG_FolderInfo* MSG_GetCategoryContainerOfGroup(MSG_FolderInfo* group) {
  if (!group || (group->FolderKind() != 2 && group->FolderKind() != 4)) return nullptr;
  if (group->FolderKind() == 4) return group;  // a category's own folder
  auto* news = static_cast<MSG_FolderInfoNews*>(group);
  MSG_NewsHost* host = news->Host();
  const char* name = news->FolderName();
  if (!host || !name || !host->IsCategory(name)) return group;
  std::string category = host->CategoryOf(name);
  MSG_FolderInfo* container = category.empty() ? nullptr : host->GroupFolderNamed(category.c_str());
  return container ? container : group;
}

MSG_FolderInfo* MSG_RootFolderOfHost(MSG_Host* host) {
  if (!host) return nullptr;
  if (host->IsImapHost()) return host->AsImapHost()->RootFolder();
  if (host->IsNewsHost()) return static_cast<MSG_NewsHost*>(host->AsNewsHost())->Container();
  return nullptr;
}

MSG_FolderInfo* MSG_LocalMailRoot(MSG_Master* master) { return master ? master->LocalMailRoot() : nullptr; }

uint32_t MSG_FolderFlagWord(MSG_FolderInfo* folder) {
  if (!folder) return 0;
  // An IMAP server's container holds mail, though its own word does not say so.
  return folder->FlagWord() | (folder->FolderKind() == 5 ? folderflag::kMail : 0);
}

namespace {

// Host names are compared without regard to case. A missing or empty server setting matches no
// host, so an account without POP falls through to the other places a password may be kept.
bool IsPopServer(const char* host) {
  char* pop = nullptr;
  bool same = PREF_ReadStringCopy("network.hosts.pop_server", &pop) == 0 && pop && *pop && strcasecmp(pop, host) == 0;
  free(pop);
  return same;
}

// The POP password belongs to its account: another login on the same host
// (SMTP as "mail.smtp_name") does not get it.
bool SmtpUserIsPopUser() {
  char* smtp = nullptr;
  char* pop = nullptr;
  PREF_ReadStringCopy("mail.smtp_name", &smtp);
  PREF_ReadStringCopy("mail.pop_name", &pop);
  // No SMTP name counts as the same user, while an SMTP name without a POP name counts as a
  // different one. User names are compared exactly, unlike host names.
  bool same = !smtp || !*smtp || (pop && strcmp(pop, smtp) == 0);
  free(smtp);
  free(pop);
  return same;
}

// Null when no folder carries the Inbox flag or when the one that does is not a mail folder, so
// callers must test the result.
MSG_FolderInfoMail* LocalInbox(MSG_Master* master) {
  MSG_FolderInfo* inbox = master->FolderForFlag(folderflag::kInbox, false);
  return inbox ? inbox->AsMailFolder() : nullptr;
}

}  // namespace

// Passwords come and go obscured. The POP server's is kept with the local
// Inbox's summary (else the remembered "mail.pop_password"), an IMAP host's
// in its host record, any other host's in the master for the run.
char* msg_GetMailPasswordForHost(MSG_Master* master, const char* host) {
  // Every password returned is a copy that the caller must free. The places are tried in the order
  // POP, IMAP, master, and the first that knows the host decides: a POP or IMAP host without a
  // password gives null and is not looked up further.
  if (!master || !host || !*host) return nullptr;
  if (IsPopServer(host)) {
    if (!SmtpUserIsPopUser()) return nullptr;
    if (MSG_FolderInfoMail* inbox = LocalInbox(master)) {
      NeoFolderInfo* info = nullptr;
      MailDB* summary = nullptr;
      if (inbox->OpenSummaryInfo(&info, &summary) == 0 && summary) {
        const char* kept = info ? info->PasswordText(summary->Database()) : nullptr;
        // The text comes from the open summary, so it is copied before the summary is closed. An
        // empty text counts as none and lets the remembered preference have its turn.
        char* copy = kept && *kept ? strdup(kept) : nullptr;
        summary->Close(false);
        if (copy) return copy;
      }
    }
    char* remembered = nullptr;
    // PREF_ReadStringCopy has already made a copy, so it goes straight to the caller. An empty
    // value is still an allocated string, which is why it is freed below.
    if (PREF_ReadStringCopy("mail.pop_password", &remembered) == 0 && remembered && *remembered) return remembered;
    free(remembered);
    return nullptr;
  }
  if (MSG_IMAPHost* imap = MSG_GetImapHostNamed(master, host))
    return imap->Password() && *imap->Password() ? strdup(imap->Password()) : nullptr;
  const char* kept = master->HostPassword(host);
  return kept && *kept ? strdup(kept) : nullptr;
}

// Files the text where msg_GetMailPasswordForHost will look for it, choosing by the same order of
// POP server, IMAP host and master. An empty text is accepted, and the reader later treats it as
// no password kept there.
void msg_StoreMailPassword(MSG_Master* master, const char* host, const char* obscured) {
  if (!master || !host || !*host || !obscured) return;
  if (IsPopServer(host)) {
    MSG_FolderInfoMail* inbox = LocalInbox(master);
    NeoFolderInfo* info = nullptr;
    MailDB* summary = nullptr;
    if (inbox && inbox->OpenSummaryInfo(&info, &summary) == 0 && summary) {
      // The summary can be open without an info record, so the record is tested on its own and the
      // summary is closed in either case.
      if (info) info->SetPasswordText(obscured, summary->Database());
      summary->Close(true);
    }
    // Returns even when the summary could not be opened. The POP password is then not stored, and
    // it does not end up under an IMAP host or in the master.
    return;
  }
  if (MSG_IMAPHost* imap = MSG_GetImapHostNamed(master, host)) {
    imap->SetPassword(obscured);
    return;
  }
  master->SetHostPassword(host, obscured);
}

// ---- Hosts seen through their views, and IMAP host settings by name --------

MSG_NewsHost* MSG_GetNewsHost(MSG_Host* host) { return static_cast<MSG_NewsHost*>(host->AsNewsHost()); }
MSG_IMAPHost* MSG_GetImapHost(MSG_Host* host) { return host->AsImapHost(); }
// A plain cast that does not ask the host for its kind, so it may be used only on a pointer
// already known to be a news host. MSG_GetNewsHost goes through the host's own view.
MSG_NewsHost* MSG_NewsHostFromHost(MSG_Host* host) { return static_cast<MSG_NewsHost*>(host); }
MSG_Host* MSG_HostFromSubclass(MSG_Host* host) { return host; }
const char* MSG_GetNewsHostName(MSG_NewsHost* host) { return host->HostName(); }
bool MSG_GetHostSecure(MSG_Host* host) { return host->IsSecure(); }
int32_t MSG_GetHostPortOf(MSG_Host* host) { return host->Port(); }

// A host that is not IMAP is taken to be a news host without a test. MSG_RootFolderOfHost gives
// the same folders but copes with null and with other kinds.
MSG_FolderInfo* MSG_GetHostContainer(MSG_Host* host) {
  if (host->IsImapHost()) return host->AsImapHost()->RootFolder();
  return static_cast<MSG_NewsHost*>(host->AsNewsHost())->Container();
}

// Lists the news hosts first, then the IMAP hosts, and returns how many there are in all. With 2
// news and 3 IMAP hosts and a size of 4, the array gets both news hosts and the first two IMAP
// hosts, and the result is 5.
int32_t MSG_GetAllHosts(MSG_Master* master, MSG_Host** array, int32_t size) {
  if (!master) return -1;
  master->FolderTreeRoot();
  int32_t news = master->GetHosts(nullptr, 0);
  // GetHosts fills an array of news host pointers, which cannot stand in for the caller's array of
  // base pointers. They are collected here and converted one at a time by put.
  std::vector<MSG_NewsHost*> newsHosts(news > 0 ? news : 0);
  if (news > 0) master->GetHosts(newsHosts.data(), news);
  MSG_IMAPHostTable* table = master->ConfiguredImapHosts();
  int32_t total = 0;
  // Counts every host but writes only while there is room, so a null array or a small size still
  // gives the full total.
  auto put = [&](MSG_Host* host) {
    if (array && total < size) array[total] = host;
    ++total;
  };
  for (MSG_NewsHost* host : newsHosts) put(host);
  for (int32_t i = 0; i < table->Count(); ++i) put(table->HostAt(i));
  return total;
}

int32_t MSG_GetSubscribingImapHosts(MSG_Master* master, MSG_IMAPHost** array, int32_t size) {
  if (!master) return -1;
  MSG_IMAPHostTable* table = master->ConfiguredImapHosts();
  int32_t total = 0;
  for (int32_t i = 0; i < table->Count(); ++i) {
    MSG_IMAPHost* host = table->HostAt(i);
    // Hosts that do not use subscription are skipped without being counted, so the array fills
    // without gaps and total can lag behind i.
    if (!host->UsingSubscription()) continue;
    if (array && total < size) array[total] = host;
    ++total;
  }
  return total;
}

int MSG_RemoveImapHostNamed(MSG_Master* master, const char* hostName) {
  // A null master or name gives a null host, so the master is not touched in that case.
  MSG_IMAPHost* host = MSG_GetImapHostNamed(master, hostName);
  return host ? master->RemoveConfiguredImapHost(host) : -1;
}

int MSG_GetImapHostUsesSubscription(MSG_Master* master, const char* hostName, uint8_t* uses) {
  MSG_IMAPHost* host = MSG_GetImapHostNamed(master, hostName);
  // An unknown host gives -1 and leaves the caller's value as it was, so the value may be read
  // only after a result of 0.
  if (!host) return -1;
  if (uses) *uses = host->UsingSubscription() ? 1 : 0;
  return 0;
}

bool MSG_ImapHostDeletesByMoving(MSG_Master* master, const char* hostName) {
  MSG_IMAPHost* host = MSG_GetImapHostNamed(master, hostName);
  // False also stands for a host that is not in the table; the caller cannot tell the two apart
  // from this answer.
  return host && host->DeleteModel() == 1;
}

bool MSG_ImapHostIsSecure(MSG_Master* master, const char* hostName) {
  MSG_IMAPHost* host = MSG_GetImapHostNamed(master, hostName);
  return host && host->IsSecure();
}

MSG_FolderInfo* MSG_GetImapHostTrash(MSG_IMAPHost* host) { return host->TrashForDelete(); }
bool MSG_ImapHostSupportsAcl(MSG_IMAPHost* host) { return host->SupportsACL(); }

void MSG_SetImapHostAdminUrl(MSG_Master* master, const char* hostName, const char* url) {
  if (MSG_IMAPHost* host = MSG_GetImapHostNamed(master, hostName)) host->SetAdminURL(url);
}

void MSG_SetImapHostListsUrl(MSG_Master* master, const char* hostName, const char* url) {
  if (MSG_IMAPHost* host = MSG_GetImapHostNamed(master, hostName)) host->SetManageListsURL(url);
}

void MSG_SetImapHostFiltersUrl(MSG_Master* master, const char* hostName, const char* url) {
  if (MSG_IMAPHost* host = MSG_GetImapHostNamed(master, hostName)) host->SetManageFiltersURL(url);
}

void MSG_SetImapFolderManageUrl(MSG_Master* master, const char* hostName, const char* serverName, const char* url) {
  if (!master || !hostName || !serverName) return;
  if (MSG_IMAPFolderInfoMail* folder = master->FindImapFolder(hostName, serverName)) folder->SetPageURL(url);
}

MSG_NewsHost* MSG_GetNewsHostOfFolder(MSG_FolderInfo* folder) {
  if (!folder) return nullptr;
  if (folder->FolderKind() == 2) return static_cast<MSG_FolderInfoNews*>(folder)->Host();
  if (folder->FolderKind() == 3) return static_cast<MSG_NewsFolderInfoContainer*>(folder)->Host();
  return nullptr;
}

// An IMAP folder is answered through its IMAP host, a newsgroup or news container through its news
// host. All other kinds give null, including an IMAP container (kind 5), which is itself such a
// root.
MSG_FolderInfo* MSG_GetHostContainerOfFolder(MSG_FolderInfo* folder) {
  if (!folder) return nullptr;
  if (folder->FolderKind() == 1) {
    MSG_IMAPHost* host = static_cast<MSG_IMAPFolderInfoMail*>(folder)->Host();
    return host ? host->RootFolder() : nullptr;
  }
  MSG_NewsHost* host = MSG_GetNewsHostOfFolder(folder);
  return host ? host->Container() : nullptr;
}

// The POP account's password goes to the POP module and, obscured, to the
// Inbox's summary; any other host's to its IMAP record (and to its pref only
// when that host remembers passwords).
void MSG_SetPasswordForHost(MSG_Master* master, const char* hostName, const char* password) {
  if (!master || !hostName || !*hostName || !password) return;
  // Made once for whichever place ends up keeping it, and wiped and freed at the end on both
  // paths.
  char* obscured = SUI_ObscureString(password);
  if (!obscured) return;
  // The POP branch is taken only when the POP module already holds a password. Without one, even
  // the POP server's name goes on to the IMAP lookup below.
  char* held = IsPopServer(hostName) ? NET_GetPop3Password() : nullptr;
  if (held) {
    // The old password was fetched only to see whether there is one, so this copy is wiped before
    // the new one is set.
    NET_WipeAndFree(held);
    NET_SetPop3Password(password);
    if (MSG_FolderInfo* inbox = master->FolderForFlag(folderflag::kInbox, true)) {
      NeoFolderInfo* info = nullptr;
      MailDB* summary = nullptr;
      MSG_FolderInfoMail* mail = inbox->AsMailFolder();
      if (mail && mail->OpenSummaryInfo(&info, &summary) == 0 && summary) {
        if (info) info->SetPasswordText(obscured, summary->Database());
        summary->Close(true);
      }
    }
  } else if (MSG_IMAPHost* imap = MSG_GetImapHostNamed(master, hostName)) {
    imap->SetPassword(obscured);
    if (imap->RememberPassword()) imap->WriteStringPref("password", obscured);
  }
  NET_WipeAndFree(obscured);
}

// ---- Folders: depth, summary flags, kinds and lists ------------------------

uint8_t MSG_FolderTreeDepth(MSG_FolderInfo* folder) { return folder->TreeDepth(); }

const char* MSG_MailFolderName(MSG_FolderInfo* folder) {
  // Only local mail folders (0) and IMAP folders (1) have a name here; newsgroups, categories and
  // containers give null.
  if (!folder || (folder->FolderKind() != 0 && folder->FolderKind() != 1)) return nullptr;
  return folder->FolderName();
}

MsgStatus MSG_SetSummaryFolderFlags(MSG_FolderInfo* folder, uint32_t flags) {
  if (!folder) return 0;
  folder->SetSummaryFolderFlags(flags);
  return 0;
}

uint32_t MSG_GetSummaryFolderFlags(MSG_FolderInfo* folder) { return folder ? folder->SummaryFolderFlags() : 0; }

uint16_t MSG_GetFolderCharset(MSG_FolderInfo* folder) { return folder ? folder->GetCharset() : 0; }

// The view state is the flags word the folder's summary keeps for the
// windows, without the mark that it was read.
uint32_t MSG_FolderViewState(MSG_FolderInfo* folder) {
  // The top bit is masked out: a stored word of 0x80000005 is reported as 5.
  return folder ? folder->SummaryFolderFlags() & ~0x80000000u : 0;
}
void MSG_SetFolderViewState(MSG_FolderInfo* folder, uint32_t state) {
  // The top bit is dropped on the way in as well, so a caller cannot set the read mark through a
  // view state.
  if (folder) folder->SetSummaryFolderFlags(state & ~0x80000000u);
}

bool MSG_FolderAcceptsMessages(MSG_FolderInfo* folder) {
  if (!folder) return false;
  // Local mail folders and IMAP containers always accept messages. An IMAP folder does unless it
  // is marked Noselect, which means the server will not open it as a mailbox. Newsgroups and the
  // other kinds do not.
  switch (folder->FolderKind()) {
    case 0:
    case 5: return true;
    case 1: return !static_cast<MSG_IMAPFolderInfoMail*>(folder)->IsNoselect();
    default: return false;
  }
}

char* MSG_GetFolderRightsText(MSG_FolderInfo* folder) {
  // The text is a temporary that ends with this statement, so the caller gets a copy to free. The
  // two functions below follow the same rule, and all three need a folder that is not null.
  if (folder->FolderKind() == 1) return strdup(static_cast<MSG_IMAPFolderInfoMail*>(folder)->RightsText().c_str());
  return strdup("Full Control");
}

char* MSG_FolderKindName(MSG_FolderInfo* folder) {
  if (folder->FolderKind() == 1) return strdup(static_cast<MSG_IMAPFolderInfoMail*>(folder)->FolderTypeName().c_str());
  return strdup("Personal Folder");
}

char* MSG_FolderKindDescription(MSG_FolderInfo* folder) {
  if (folder->FolderKind() == 1)
    return strdup(static_cast<MSG_IMAPFolderInfoMail*>(folder)->FolderTypeDescription().c_str());
  return strdup("This is a personal mail folder.  It is not shared.");
}

MSG_FolderInfo* MSG_GetLocalMailRoot(MSG_Master* master) { return master->LocalMailRoot(); }

int32_t MSG_ListFolderChildren(MSG_Master* master, MSG_FolderInfo* folder, MSG_FolderInfo** array) {
  // A null folder stands for the top of the tree, and only then is the master used.
  MSG_FolderInfo* parent = folder ? folder : master->FolderTreeRoot();
  if (!parent) return 0;
  int32_t count = parent->ChildCount();
  // There is no size to limit the copying, so the array must have room for every child. Call once
  // with a null array to learn the count, then again with an array of that length.
  for (int32_t i = 0; array && i < count; ++i) array[i] = parent->ChildAt(i);
  return count;
}

int32_t MSG_ListSubfolders(MSG_Master* master, uint32_t flags, MSG_FolderInfo** array, int32_t size) {
  return master->GatherFoldersWithFlags(flags, array, size);
}

// Kinds other than local mail always pass. A local folder outside the Trash passes even while
// panes show it. The Trash itself, a folder beneath it, or any local folder when there is no Trash
// passes only if no pane shows it.
bool MSG_FolderDeletable(MSG_Pane* pane, MSG_FolderInfo* folder) {
  if (!pane || !folder) return false;
  if (folder->FolderKind() != 0) return true;
  MSG_Master* master = pane->Master();
  MSG_FolderInfo* local = master ? master->LocalMailRoot() : nullptr;
  MSG_FolderInfo* trash = nullptr;
  if (local && local->GatherByFlags(folderflag::kTrash, &trash, 1) > 0 && trash && trash != folder &&
      !trash->IsAncestorOf(folder, true))
    return true;
  return !master || master->CountPanesOnFolder(folder) == 0;
}

// Picks the folder under which a new one should be offered, given the current selection. The tests
// run from the plainest case to the fallback, so their order matters.
MSG_FolderInfo* MSG_SuggestNewFolderParent(MSG_FolderInfo* folder, MSG_Master* master) {
  if (!folder) return nullptr;
  MSG_FolderInfo* local = master ? master->LocalMailRoot() : nullptr;
  // The local mail root and an IMAP container can hold new folders themselves, so they are their
  // own answer. The same goes for any folder when there is no tree or local root to choose from.
  if (!master || !master->FolderTreeRoot() || !local || folder == local || folder->FolderKind() == 5) return folder;
  MSG_IMAPHost* first = master->ConfiguredImapHosts()->FirstHost();
  // The first IMAP server's root is preferred as the fallback; local mail serves when no IMAP host
  // has one.
  MSG_FolderInfo* fallback = first && first->RootFolder() ? first->RootFolder() : local;
  int kind = folder->FolderKind();
  if (kind == 2 || kind == 3 || kind == 4) return fallback;
  MSG_FolderInfo* parent = folder->Parent();
  if (!parent) return fallback;
  // A local folder's parent is taken as it is, while any other parent must accept messages. An
  // IMAP folder below a Noselect parent therefore goes on to its server's root.
  if (kind == 0 || MSG_FolderAcceptsMessages(parent)) return parent;
  if (kind == 1) {
    MSG_IMAPHost* host = static_cast<MSG_IMAPFolderInfoMail*>(folder)->Host();
    if (host && host->RootFolder()) return host->RootFolder();
  }
  return fallback;
}

int MSG_SubscribeToNewsUrl(MSG_Master* master, const char* url) { return master->SubscribeToNewsUrl(url) ? 0 : -1; }

namespace {

int32_t FileSize(const char* path) {
  struct stat st;
  // A null path or a file that cannot be found counts as 0, so callers can add sizes without
  // testing first.
  return path && stat(path, &st) == 0 ? static_cast<int32_t>(st.st_size) : 0;
}

}  // namespace

// A newsgroup counts its summary file only, a local mail folder its mail file plus its summary:
// 1000 bytes of mail with a summary of 200 give 1200. IMAP folders and all other kinds report 0.
int32_t MSG_FolderDiskSize(MSG_FolderInfo* folder) {
  if (folder->FolderKind() == 2) return FileSize(static_cast<MSG_FolderInfoNews*>(folder)->SummaryPath());
  if (folder->FolderKind() != 0) return 0;
  const char* path = static_cast<MSG_FolderInfoMail*>(folder)->Path();
  if (!path || !*path) return 0;
  char* summary = XP_FileTypePath(path, XPFile_MailSummary);
  int32_t size = FileSize(path) + FileSize(summary);
  free(summary);
  return size;
}

void MSG_SetFolderCharset(MSG_FolderInfo* folder, uint16_t charset) {
  if (!folder) return;
  NeoFolderInfo* info = nullptr;
  MailDB* summary = nullptr;
  // If the summary cannot be opened, neither the record nor the folder's own copy changes.
  if (folder->OpenSummaryInfo(&info, &summary) != 0 || !summary) return;
  if (info) info->SetCharset(charset);
  // Closed before the folder loads again below, so that the reload comes after the change has been
  // handed over. It is closed even when there was no info record to change.
  summary->Close(true);
  // The folder's copy follows the record.
  folder->LoadCounts(true);
}

void MSG_SetFolderInfoValue(MSG_FolderInfo* folder, int32_t value) {
  if (folder) folder->SetAuxValue(value);
}

int32_t MSG_GetFolderInfoValue(MSG_FolderInfo* folder) { return folder ? folder->AuxValue() : 0; }

// Only an IMAP server names pages for its folders; the mail account's own
// page is the pane command's.
bool MSG_CanManageFolder(MSG_FolderInfo* folder, int32_t kind) {
  if (!folder || folder->FolderKind() != 1) return false;
  MSG_IMAPHost* host = static_cast<MSG_IMAPFolderInfoMail*>(folder)->Host();
  return host && host->HasServerCommand(kind);
}

bool MSG_ManageFolder(ViewContext* context, MSG_FolderInfo* folder, int32_t kind) {
  // This test also vouches for the cast and the host used below: it passes only for an IMAP folder
  // that has a host with this command.
  if (!MSG_CanManageFolder(folder, kind)) return false;
  // The page loads through a pane of the window (its URL queue asks the
  // server for a folder's page first).
  MSG_Pane* pane = MSG_Pane::FirstPaneOfContext(context);
  MSG_IMAPHost* host = static_cast<MSG_IMAPFolderInfoMail*>(folder)->Host();
  // False as well when the window has no pane to load through.
  return pane && host->RunServerCommand(pane, folder, kind);
}

namespace {

// One refresh of a folder's rights: its progress context, the pane through
// which the IMAP module finds the mail root, and the window shown.
struct AclRefresh {
  // Also the key by which EndAclRefresh finds the entry again.
  ViewContext* context;
  // Owned by the entry, as are the window and the context; EndAclRefresh deletes all three.
  MSG_Pane* pane;
  FE_ProgressWindow* window;
};

std::vector<AclRefresh>& AclRefreshes() {
  // One list shared by the code that starts a refresh and the timer routine that ends it. It is
  // made on first use and lasts as long as the program.
  static std::vector<AclRefresh> running;
  return running;
}

// Timer routine that takes down one refresh. It receives the context as a bare pointer and looks
// it up in the list; if no entry has that context, nothing happens.
void EndAclRefresh(void* context) {
  auto& running = AclRefreshes();
  for (auto it = running.begin(); it != running.end(); ++it) {
    if (it->context != context) continue;
    // Copied because the erase ends the entry that the iterator points to. The entry leaves the
    // list before anything is freed, so nobody can find it half taken down.
    const AclRefresh r = *it;
    running.erase(it);
    // The context lets go of the window before the window is freed, and the pane is deleted before
    // the context it was made with.
    MSG_BindProgressWindow(r.context, nullptr);
    FE_ProgressWindowHide(r.window);
    FE_ProgressWindowFree(r.window);
    delete r.pane;
    MSG_FreeProgressContext(r.context);
    return;
  }
}

// The load still holds its context while its exit routine runs: the
// context goes once the network library is done with it. The record is the
// exit's (but for a load handed over).
void AclRefreshDone(URLRecord* record, int32_t status, ViewContext* context) {
  // For a load handed over, the record stays alive and no takedown is scheduled, so the refresh
  // keeps its entry in the list.
  if (status == 4) return;
  NET_ReleaseURLRecord(record);
  FE_TimerAdd(EndAclRefresh, context, 0);
}

}  // namespace

void MSG_RefreshFolderAcl(const char* folderUrl) {
  if (!folderUrl) return;
  const std::string url = folderUrl;
  MSG_Master* master = nullptr;
  MSG_IMAPFolderInfoMail* folder = nullptr;
  // The mail root that knows the folder (the process has one).
  for (MSG_Master* m : MSG_Master::LiveMasters()) {
    // Asked without creating, so a URL that names no known folder ends the refresh and adds
    // nothing to the tree.
    MSG_FolderInfo* f = MSG_FolderForUrl(m, url.c_str(), false);
    if (f && f->FolderKind() == 1) {
      master = m;
      folder = static_cast<MSG_IMAPFolderInfoMail*>(f);
      break;
    }
  }
  MSG_IMAPHost* host = folder ? folder->Host() : nullptr;
  // Ends quietly when no IMAP folder matched the URL or when its server has no access control
  // lists to ask about.
  if (!host || !host->SupportsACL()) return;
  char* command = MSG_ImapRefreshAclUrl(host->HostName(), folder->OnlineName(), folder->DelimiterChar());
  // From here each step runs only if the one before it succeeded, and a failure leaves everything
  // after it null. Testing the pane alone therefore covers the whole chain, and the cleanup gives
  // back whatever was made so far.
  URLRecord* record = command ? NET_AllocURLRecord(command, 0) : nullptr;
  free(command);
  ViewContext* progress = record ? MSG_NewProgressContext() : nullptr;
  FE_ProgressWindow* window = progress ? FE_ProgressWindowNew(progress, 0) : nullptr;
  MSG_Pane* pane = window ? new MSG_ProgressPane(progress, master, nullptr) : nullptr;
  if (!pane) {
    if (window) FE_ProgressWindowFree(window);
    MSG_FreeProgressContext(progress);
    if (record) NET_ReleaseURLRecord(record);
    return;
  }
  record->internalLoad = 1;
  MSG_BindProgressWindow(progress, window);
  // The entry must be in the list before the load begins, because the end of the load leads to
  // EndAclRefresh, which finds the pane and window only through this list.
  AclRefreshes().push_back({progress, pane, window});
  FE_ProgressWindowTitle(window, "Refreshing ACL");
  FE_ProgressWindowLine1(window, "Refreshing ACL...");
  FE_ProgressWindowLine2(window, "");
  FE_ProgressWindowRange(window, 0, 0);
  FE_ProgressWindowShow(window);
  // From here the record belongs to the load and is released by AclRefreshDone, so it must not be
  // used after this call.
  NET_BeginURLLoad(record, static_cast<OutputFormat>(1), progress, AclRefreshDone);
}

MSG_FolderInfo* MSG_RescanLocalMailDirectory(MSG_Master* master) {
  // Without a master or a local mail root there is nothing to scan, and the result is null.
  MSG_FolderInfoMail* local = master ? master->LocalMailRoot() : nullptr;
  if (!local) return nullptr;
  // A folder whose file went stays while something uses it: a pane shows
  // it, a copy holds it, or it is one of the special folders the program
  // makes again when it needs them.
  local->RescanFolderFiles([](MSG_FolderInfo* f) {
    // The answer is true when the folder may go, so all three tests must pass. A folder with the
    // Inbox flag gives false even when no pane shows it. A folder without a master counts as shown
    // in no pane.
    MSG_Master* m = f->Master();
    return !(m && m->CountPanesOnFolder(f) > 0) && f->HoldsCopyLock(nullptr) &&
           !(f->FlagWord() & (folderflag::kInbox | folderflag::kTrash | folderflag::kSent | folderflag::kDrafts |
                              folderflag::kQueue | folderflag::kTemplates));
  });
  return local;
}
