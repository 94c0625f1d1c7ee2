// The mail library's side of IMAP loads: the table the IMAP module calls on
// the main thread. Hosts, their credentials and namespaces come from the
// mail root's host table; discovered mailboxes enter the folder tree; a
// selected mailbox brings its folder's summary up to date and names the
// headers to fetch, which arrive through the folder's header sink.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "mail/folders/msgimapcache.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/folders/msgimapurl.h"
#include "mail/panes/msgcomposecalls.h"
#include "mail/panes/msgfpane.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgimapcopy.h"
#include "mail/panes/msgimapplay.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgservices.h"
#include "mail/panes/msgsubpane.h"
#include "mail/panes/msgurlq.h"
#include "mail/protocols/imap/imapconn.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/protocols/imap/imapstate.h"
#include "mail/protocols/imap/imapurl.h"
#include "mail/protocols/mpservices.h"
#include "mail/store/folderinfo.h"
#include "mail/store/maildb.h"
#include "mail/store/msghdr.h"
#include "mail/store/msgsearchframe.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"

namespace {

// Never destroyed: ending connections from a static destructor would run
// after the runtime under them is gone.
MSG_CachedConnectionList& ConnectionCache() {
  static auto* list = new MSG_CachedConnectionList;
  return *list;
}

// Folders are kept by host and online name and found again at each use:
// a folder may leave the tree while a window still names it.
struct FolderName {
  std::string host, name;
};

MSG_Master* MasterOf(ViewContext* context);

MSG_IMAPFolderInfoMail* Resolve(ViewContext* context, const FolderName& f) {
  MSG_Master* master = MasterOf(context);
  return master ? master->FindImapFolder(f.host.c_str(), f.name.c_str()) : nullptr;
}

// Header downloads in progress: the window's folder and how many header
// blocks it still expects.
struct HeaderDownload {
  FolderName folder;
  int32_t remaining;
};
std::map<ViewContext*, HeaderDownload>& Downloads() {
  static std::map<ViewContext*, HeaderDownload> downloads;
  return downloads;
}

// Discoveries in progress: the window's server container, whose folders
// lost their verified mark when the first mailbox was listed.
std::map<ViewContext*, std::string>& Discoveries() {
  static std::map<ViewContext*, std::string> discoveries;
  return discoveries;
}

MSG_Master* MasterOf(ViewContext* context) {
  MSG_Pane* pane = context ? msg_LocatePane(context, 0) : nullptr;
  return pane ? msg_MasterOfPane(pane) : nullptr;
}

MSG_IMAPHost* HostOf(void* root, const char* host) {
  auto* master = static_cast<MSG_Master*>(root);
  if (!master || !host) return nullptr;
  master->FolderTreeRoot();
  return master->ImapHostTable()->FindHost(host);
}

char* UserName(void* root, const char* host) {
  if (MSG_IMAPHost* h = HostOf(root, host)) return h->UserName() ? strdup(h->UserName()) : nullptr;
  char* value = nullptr;
  if (PREF_ReadStringCopy("mail.pop_name", &value) == 0 && value && *value) return value;
  free(value);
  return nullptr;
}

char* SavedPassword(void* root, const char* host) {
  if (MSG_IMAPHost* h = HostOf(root, host)) return h->Password() ? SUI_RevealString(h->Password()) : nullptr;
  char* obscured = msg_GetMailPasswordForHost(static_cast<MSG_Master*>(root), host);
  char* plain = obscured ? SUI_RevealString(obscured) : nullptr;
  free(obscured);
  return plain;
}

void SetPassword(void* root, const char* host, const char* password) {
  char* obscured = password ? SUI_ObscureString(password) : nullptr;
  if (!obscured) return;
  if (MSG_IMAPHost* h = HostOf(root, host)) {
    h->SetPassword(obscured);
    if (h->RememberPassword()) h->WriteStringPref("password", obscured);
    // The password the server took guards the local copies while offline.
    bool protect = false;
    if (PREF_ReadBool("mail.password_protect_local_cache", &protect) == 0 && protect && h->RootFolder()) {
      for (int i = 0; i < h->RootFolder()->ChildCount(); ++i) {
        MSG_FolderInfo* child = h->RootFolder()->ChildAt(i);
        if (child->FolderKind() != 1) continue;
        if (MSG_IMAPFolderInfoMail* inbox = static_cast<MSG_IMAPFolderInfoMail*>(child)->HostInbox()) {
          inbox->StorePassword(obscured);
          break;
        }
      }
    }
  } else {
    msg_StoreMailPassword(static_cast<MSG_Master*>(root), host, obscured);
  }
  memset(obscured, 0, strlen(obscured));
  free(obscured);
}

void SetNamespacePref(void* root, const char* host, int32_t kind, const char* text) {
  if (MSG_IMAPHost* h = HostOf(root, host)) {
    h->SetNamespacePref(kind, text);
    return;
  }
  const char* key = kind == 0 ? "personal" : kind == 2 ? "public" : "other_users";
  std::string name = std::string("mail.imap.server.") + (host ? host : "") + ".namespace." + key;
  if (text) PREF_SetValue(name.c_str(), PREF_StringValue(text), PREF_STRING, PREF_SETUSER);
  else PREF_ClearUserPref(name.c_str());
}

// The subscription window lists every folder of its host, subscribed or
// not: those lines are its own, and the folder tree keeps to what the
// server lists for it.
MSG_SubscribePane* SubscribePaneListing(ViewContext* context, const ImapMailboxSpec* spec) {
  MSG_SubscribePane* sub = MSG_SubscribePane::Current();
  if (!sub || !context || sub->WindowContext() != context || !spec->hostName) return nullptr;
  MSG_IMAPHost* host = sub->ImapHost();
  return host && host->HostName() && std::strcmp(host->HostName(), spec->hostName) == 0 ? sub : nullptr;
}

int32_t DiscoveredMailbox(ViewContext* context, const ImapMailboxSpec* spec) {
  if (!spec) return 0;
  // A pane that looks for a mailbox the tree lacks learns that the server
  // has it.
  for (MSG_Pane* p = MSG_Pane::FirstPaneOfContext(context); p; p = MSG_Pane::NextPaneOfContext(p, context))
    if (p->PendingFolderName() && spec->path && std::strcmp(p->PendingFolderName(), spec->path) == 0)
      p->SetPendingFolderCreated(true);
  if (MSG_SubscribePane* sub = SubscribePaneListing(context, spec)) {
    if (spec->path && *spec->path)
      sub->AddImapFolder(spec->path, spec->hierarchyDelimiter, false, spec->boxFlags, spec->fromLsub != 0, false);
    return 0;
  }
  MSG_Master* master = MasterOf(context);
  if (!master) return 0;
  master->FolderTreeRoot();
  MSG_IMAPHost* host = spec->hostName ? master->ImapHostTable()->FindHost(spec->hostName) : nullptr;
  auto* container = host ? static_cast<MSG_IMAPFolderInfoContainer*>(host->RootFolder()) : nullptr;
  if (container && !Discoveries().count(context)) {
    container->ClearVerified();
    Discoveries()[context] = host->HostName();
  }
  return MSG_ImapMailboxListed(master->ImapHostTable(), spec, false) == 1 ? 1 : 0;
}

// Only a discovery that listed something may judge what the server lacks:
// one that failed before listing must not empty the tree.
void DiscoveryFinished(ViewContext* context) {
  auto it = Discoveries().find(context);
  if (it == Discoveries().end()) return;
  std::string hostName = it->second;
  Discoveries().erase(it);
  MSG_Master* master = MasterOf(context);
  MSG_IMAPHost* host = master ? master->ImapHostTable()->FindHost(hostName.c_str()) : nullptr;
  if (host && host->RootFolder()) MSG_RemoveStaleImapFolders(host->RootFolder());
}

void MailboxDeleted(ViewContext* context, const char* host, const char* name) {
  MSG_Master* master = MasterOf(context);
  MSG_IMAPFolderInfoMail* folder = master ? master->FindImapFolder(host, name) : nullptr;
  if (folder) MSG_DeleteImapFolder(folder);
}

void MailboxRenamed(ViewContext* context, const char* host, const char* oldName, const char* newName) {
  MSG_Master* master = MasterOf(context);
  if (!master) return;
  MSG_ImapMailboxRenamed(master->ImapHostTable(), host, oldName, newName);
  MSG_FolderPane::ImapMailboxRenamed(master, host, oldName, newName);
}

void MailboxStatus(ViewContext* context, const ImapMailboxSpec* spec) {
  MSG_Master* master = MasterOf(context);
  MSG_IMAPFolderInfoMail* folder =
      master && spec && spec->hostName ? master->FindImapFolder(spec->hostName, spec->path) : nullptr;
  if (folder) folder->UpdateStatusCounts(spec->messageCount, spec->unseen);
}

// The report names its mailbox: a connection may move to another mailbox
// while the window's earlier selection is still its last.
void MessageFlags(ViewContext* context, const char* host, const char* mailbox, uint32_t uid, uint16_t flags) {
  MSG_Master* master = MasterOf(context);
  MSG_IMAPFolderInfoMail* folder = master && host && mailbox ? master->FindImapFolder(host, mailbox) : nullptr;
  if (folder) folder->TakeServerFlags(uid, flags);
}

void ServerUrls(const char* host, const char* account, const char* lists, const char* filters) {
  // The module names no window here: every mail root with that host learns them.
  for (MSG_Master* master : MSG_Master::LiveMasters()) {
    MSG_IMAPHost* h = master->ImapHostTable()->FindHost(host);
    if (!h) continue;
    h->SetAdminURL(account);
    h->SetManageListsURL(lists);
    h->SetManageFiltersURL(filters);
  }
}

void FolderAdminUrl(const char* host, const char* mailbox, const char* address) {
  for (MSG_Master* master : MSG_Master::LiveMasters())
    if (MSG_IMAPFolderInfoMail* folder = master->FindImapFolder(host, mailbox)) folder->SetPageURL(address);
}

void FolderRights(const char* host, const char* mailbox, int32_t phase, const char* user, const char* rights) {
  for (MSG_Master* master : MSG_Master::LiveMasters()) {
    MSG_IMAPFolderInfoMail* folder = master->FindImapFolder(host, mailbox);
    if (!folder) continue;
    if (phase == 0) folder->ResetRights();
    else if (phase == 1) folder->SetRightsForUser(user, rights);
    else folder->RefreshSharedFlag();
  }
}

// Server pages come from the server: only web pages are opened, never a
// script or a local file.
bool OpenServerPage(MSG_Pane* pane, const char* url) {
  if (!url || (strncasecmp(url, "http://", 7) != 0 && strncasecmp(url, "https://", 8) != 0)) return false;
  URLRecord* record = NET_AllocURLRecord(url, 2);
  if (!record) return false;
  record->mailData = pane;
  if (MSG_FireUrlInContext(pane->WindowContext(), record, false) < 0) {
    NET_ReleaseURLRecord(record);
    return false;
  }
  return true;
}

// Folder pages asked of the server, by their "refreshfolderurls" loads.
std::map<URLRecord*, FolderName>& PendingFolderPages() {
  static std::map<URLRecord*, FolderName> pending;
  return pending;
}

void FolderURLDone(URLRecord* record, int32_t status, ViewContext*) {
  auto it = PendingFolderPages().find(record);
  if (it == PendingFolderPages().end()) return;
  const FolderName name = it->second;
  PendingFolderPages().erase(it);
  auto* pane = static_cast<MSG_Pane*>(record->mailData);
  if (status < 0 || !pane || !MSG_Pane::PaneExists(pane) || !pane->Master()) return;
  MSG_IMAPFolderInfoMail* folder = pane->Master()->FindImapFolder(name.host.c_str(), name.name.c_str());
  if (folder && !folder->PageURL().empty() && folder->Host()) folder->Host()->RunServerCommand(pane, folder, 2);
}

void SelectedMailbox(ViewContext* context, const ImapMailboxSpec* spec, uint32_t** headerUids, int32_t* headerCount,
                     uint32_t** bodyUids, int32_t* bodyCount) {
  *headerUids = *bodyUids = nullptr;
  *headerCount = *bodyCount = 0;
  MSG_Master* master = MasterOf(context);
  MSG_IMAPFolderInfoMail* folder =
      master && spec && spec->hostName ? master->FindImapFolder(spec->hostName, spec->path) : nullptr;
  if (!folder) return;
  FolderName selected{spec->hostName, spec->path ? spec->path : ""};
  std::vector<uint32_t> wanted = folder->UpdateMailboxState(spec);
  if (wanted.empty()) {
    Downloads().erase(context);
    return;
  }
  auto* uids = static_cast<uint32_t*>(malloc(wanted.size() * sizeof(uint32_t)));
  if (!uids) return;
  memcpy(uids, wanted.data(), wanted.size() * sizeof(uint32_t));
  *headerUids = uids;
  *headerCount = static_cast<int32_t>(wanted.size());
  Downloads()[context] = {selected, *headerCount};
}

NetStream* FolderDownloadSink(ViewContext* context, URLRecord* record, uint32_t size, const char*, bool,
                              const ImapMailboxSpec*) {
  if (NetStream* copy = MSG_ImapCopyDownloadSink(context)) return copy;
  if (NetStream* offline = MSG_OfflineDownloadSink(context, record)) return offline;
  auto it = Downloads().find(context);
  if (it == Downloads().end() || it->second.remaining <= 0) {
    // Headers asked for by rows of an on-demand view of the folder the
    // window shows.
    MSG_Master* master = MasterOf(context);
    for (MSG_Pane* p = master ? master->FirstPaneOfKind(MSG_THREADPANE) : nullptr; p;
         p = master->NextPaneOfKind(p->NextPaneOfMaster(), MSG_THREADPANE)) {
      auto* shown = p->WindowContext() == context ? dynamic_cast<MSG_IMAPFolderInfoMail*>(p->ShownFolder()) : nullptr;
      if (shown && shown->FillingCacheless()) return MSG_MakeImapHeaderSink(shown, size, context);
    }
    return nullptr;
  }
  MSG_IMAPFolderInfoMail* folder = Resolve(context, it->second.folder);
  if (!folder) return nullptr;
  --it->second.remaining;
  // Receipts the filters call for go out from the pane showing the folder.
  MSG_Master* master = MasterOf(context);
  folder->SetReceiptPane(master ? master->FindPaneOfFolder(folder, MSG_THREADPANE) : nullptr);
  return MSG_MakeImapHeaderSink(folder, size, context);
}

// A load run in the window releases its record at its end; one on the
// pane's queue is released by the window that ran it.
void ReleaseAtEnd(URLRecord* record, int32_t, ViewContext*) { NET_ReleaseURLRecord(record); }
void NothingAtEnd(URLRecord*, int32_t, ViewContext*) {}

// The server commands of the Inbox's filters, after the download: on the
// queue of the pane that shows the folder, else in the download's window.
// Moves into local folders are copies the pane runs, deleting on the
// server after; without a pane the messages stay in the Inbox.
void RunFilterCommands(ViewContext* context, MSG_IMAPFolderInfoMail* folder, const std::vector<std::string>& urls,
                       const std::vector<std::pair<MSG_FolderInfoMail*, std::vector<uint32_t>>>& localMoves) {
  MSG_Master* master = MasterOf(context);
  MSG_Pane* pane = master ? master->FindPaneOfFolder(folder, MSG_THREADPANE) : nullptr;
  for (const auto& [local, uids] : localMoves) {
    if (!pane) break;
    XPUint32Array keys;
    for (uint32_t uid : uids) keys.Append(uid);
    folder->QueueCopyInto(local, keys, true, pane);
  }
  for (const std::string& url : urls) {
    URLRecord* record = NET_AllocURLRecord(url.c_str(), 0);
    if (!record) continue;
    record->internalLoad = 1;
    record->mailData = pane;
    if (pane) MSG_UrlQueue::AppendForPane(record, NothingAtEnd, pane);
    else NET_BeginURLLoad(record, 65, context, ReleaseAtEnd);
  }
}

void HeadersDone(ViewContext* context) {
  auto it = Downloads().find(context);
  if (it == Downloads().end()) return;
  MSG_IMAPFolderInfoMail* folder = Resolve(context, it->second.folder);
  Downloads().erase(it);
  if (!folder) return;
  std::vector<std::pair<MSG_FolderInfoMail*, std::vector<uint32_t>>> localMoves;
  const std::vector<std::string> urls = folder->HeaderDownloadFinished(&localMoves);
  folder->RecountAndAnnounce();
  RunFilterCommands(context, folder, urls, localMoves);
}

// Only the end of a load on the folder being downloaded ends its header
// download: a discovery or a message load of the same window may end while
// the headers still arrive.
void LoadEnded(ViewContext* context, const char* address, bool) {
  auto it = Downloads().find(context);
  if (it == Downloads().end()) return;
  MSG_IMAPFolderInfoMail* downloading = Resolve(context, it->second.folder);
  if (downloading && address) {
    TIMAPUrl url(address, true);
    char* box = url.IsValid() ? url.SourceMailboxCopy() : nullptr;
    MSG_Master* master = MasterOf(context);
    MSG_IMAPFolderInfoMail* ended = master && url.Host() && box ? master->FindImapFolder(url.Host(), box) : nullptr;
    free(box);
    if (ended != downloading) return;
  }
  HeadersDone(context);
}

int64_t FolderUidValidity(ViewContext* context, const char* host, const char* mailbox) {
  MSG_Master* master = MasterOf(context);
  MSG_IMAPFolderInfoMail* folder = master ? master->FindImapFolder(host, mailbox) : nullptr;
  ImapMailDB* db = folder ? folder->OpenImapSummary(false) : nullptr;
  if (!db) return -1;
  NeoFolderInfo* info = db->GetFolderInfoRecord();
  // Both arms 64-bit: an unsigned arm would turn the -1 of "none" into
  // 4294967295, which no server's validity equals.
  int64_t value = info && info->UidValidity() != 0xffffffffu ? int64_t{info->UidValidity()} : int64_t{-1};
  db->Close(false);
  return value;
}

uint32_t SummaryMessageSize(ViewContext* context, const char* host, const char* mailbox, uint32_t uid) {
  MSG_Master* master = MasterOf(context);
  MSG_IMAPFolderInfoMail* folder = master ? master->FindImapFolder(host, mailbox) : nullptr;
  ImapMailDB* db = folder ? folder->OpenImapSummary(false) : nullptr;
  if (!db) return 0;
  MailMessageHdr* h = db->GetMailHdrForKey(uid);
  uint32_t size = h ? h->MessageSize() : 0;
  if (h) h->release();
  db->Close(false);
  return size;
}

}  // namespace

bool MSG_IMAPHost::RunServerCommand(MSG_Pane* pane, MSG_FolderInfo* folder, int32_t kind) {
  if (!pane || !HasServerCommand(kind)) return false;
  switch (kind) {
    case 0: return OpenServerPage(pane, ManageAccountURL());
    case 1: return OpenServerPage(pane, ManageFiltersURL());
    case 3: return OpenServerPage(pane, ManageListsURL());
    case 2: break;
    default: return false;
  }
  if (!folder || folder->FolderKind() != 1) return false;
  auto* imap = static_cast<MSG_IMAPFolderInfoMail*>(folder);
  if (!imap->PageURL().empty()) return OpenServerPage(pane, imap->PageURL().c_str());
  char* url = MSG_ImapRefreshFolderUrlsUrl(HostName(), imap->OnlineName(), imap->DelimiterChar());
  URLRecord* record = url ? NET_AllocURLRecord(url, 0) : nullptr;
  free(url);
  if (!record) return false;
  record->internalLoad = 1;
  record->mailData = pane;
  PendingFolderPages()[record] = {HostName(), imap->OnlineName()};
  if (MSG_UrlQueue::AppendForPane(record, FolderURLDone, pane)) return true;
  PendingFolderPages().erase(record);
  return false;
}

void msg_DropImapHostConnections(MSG_Master*, MSG_IMAPHost* host) {
  ConnectionCache().CloseHostConnections(host && host->HostName() ? host->HostName() : "");
}

bool msg_KeptImapConnectionSawNewMail(const char* host, const char* mailbox) {
  const std::string h = host ? host : "", m = mailbox ? mailbox : "";
  // Only the mailbox's own connection: a server-level one knows nothing of
  // this mailbox's messages.
  if (!ConnectionCache().HasConnection(m, h, nullptr)) return false;
  TSkeinwalkImapConnection* connection = ConnectionCache().TakeConnection(m, h);
  if (!connection) return false;
  const bool present = connection->NewMailPresent();
  if (!ConnectionCache().AddConnection(connection, m, h)) IMAP_EndConnection(connection);
  return present;
}

const ImapMailLibrary* msg_ImapMailLibrary() {
  static const ImapMailLibrary table = [] {
    ImapMailLibrary t{};
    t.mailRoot = [](ViewContext* context) -> void* { return MasterOf(context); };
    t.hostUserName = UserName;
    t.hostSavedPassword = SavedPassword;
    t.hostSetPassword = SetPassword;
    t.takeCachedConnection = [](void*, const char* host, const char* mailbox) {
      return ConnectionCache().TakeConnection(mailbox ? mailbox : "", host ? host : "");
    };
    t.offerConnection = [](void*, const char* host, const char* mailbox, TSkeinwalkImapConnection* c) {
      return ConnectionCache().AddConnection(c, mailbox ? mailbox : "", host ? host : "");
    };
    t.loadEnded = LoadEnded;
    t.summaryMessageSize = SummaryMessageSize;
    t.copyResult = MSG_ImapCopyResult;
    t.appendCopyStarted = MSG_ImapAppendCopyStarted;
    t.startUpload = MSG_ImapAppendUpload;
    t.discoveredMailbox = DiscoveredMailbox;
    t.discoveryFinished = DiscoveryFinished;
    t.mailboxDeleted = MailboxDeleted;
    t.mailboxRenamed = MailboxRenamed;
    t.mailboxStatus = MailboxStatus;
    t.messageFlags = MessageFlags;
    t.serverUrls = ServerUrls;
    t.folderAdminUrl = FolderAdminUrl;
    t.folderRights = FolderRights;
    t.selectedMailbox = SelectedMailbox;
    t.folderNeedsUpdate = HeadersDone;
    t.searchHits = MSG_AddImapSearchHit;
    t.folderUidValidity = FolderUidValidity;
    t.setHostNamespacePref = SetNamespacePref;
    t.storeHostNamespaces = [](void* root, const char* host) {
      PREF_SaveUserFile();
      // The host's folders learn which of them are namespace roots now.
      MSG_IMAPHost* h = HostOf(root, host);
      MSG_FolderInfo* top = h ? h->RootFolder() : nullptr;
      if (top && top->FolderKind() == 5) static_cast<MSG_IMAPFolderInfoContainer*>(top)->RefreshFolderNamespaces();
    };
    t.folderDownloadSink = FolderDownloadSink;
    t.messageKeyForReference = MSG_KeyForReferenceInWindow;
    t.messagePanePart = MSG_NotePartForMessagePane;
    t.newMailState = MSG_BiffSetState;
    t.isNewMailCheckContext = [](ViewContext* context) { return context && context == msg_BiffContext(); };
    t.newMailCheckRunning = MSG_BiffIsChecking;
    t.workingOffline = NET_WorkingOffline;
    t.offlineFlags = MSG_OfflineImapFlags;
    t.openOfflineMessage = MSG_OpenOfflineImapMessage;
    t.offlineMessageSize = MSG_OfflineImapMessageSize;
    t.readOfflineMessage = MSG_ReadOfflineImapMessage;
    t.closeOfflineMessage = MSG_CloseOfflineImapMessage;
    t.uidValidity = MSG_SetPlaybackUidValidity;
    t.uploadSavesToFolder = [](URLRecord* record, char** messageId) {
      return MSG_Compose().savesReplaceableCopy(record, messageId);
    };
    t.uploadedMessageUid = [](URLRecord* record, uint32_t uid) { MSG_Compose().savedCopyUid(record, uid); };
    return t;
  }();
  return &table;
}
