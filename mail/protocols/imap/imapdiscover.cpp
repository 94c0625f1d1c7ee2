// Mailbox discovery and the folder operations that carry children and
// subscriptions along: LIST and LSUB per namespace, the Trash rules,
// CREATE with SUBSCRIBE, DELETE of children deepest first, RENAME of a
// hierarchy (child by child where the server cannot rename atomically).
// Runs on the connection's thread; the folder code is reached only through
// events the thread waits for.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "mail/protocols/imap/imapconn.h"
#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/protocols/imap/imapnamespace.h"
#include "mail/protocols/imap/imapurl.h"
#include "net/netload.h"
#include "runtime/rtmonitor.h"
#include "runtime/xp_msg.h"

namespace {

// Id handed to XP_GetBuiltinString for the name of the Trash folder. Callers fall back to the
// literal "Trash" when the lookup gives null.
constexpr int32_t kTrashName = 15093;

// Whether name (server form) lies below parent: "%" and "*" in the parent's
// own name make its NAME/* pattern list other mailboxes as well.
bool IsBelow(const std::string& name, const char* parent, char delimiter) {
  // At least one character must follow the delimiter, so the parent itself and a bare "a.b." are
  // refused. With parent "a.b" and '.', "a.b.c" passes, while "a.bc.d" fails because name[3] is
  // 'c'.
  const size_t n = strlen(parent);
  return name.size() > n + 1 && name.compare(0, n, parent) == 0 && name[n] == delimiter;
}

// Hosts that refused to create the Trash folder in this run. Each
// discovery starts by forgetting whether the Trash was found, so the
// refusal is kept apart; otherwise every discovery would ask again.
std::mutex gRefusedMutex;
// The set is allocated once and never deleted, so no destructor runs on it at exit while a
// connection thread may still look. The function takes no lock itself; callers hold gRefusedMutex
// for as long as they use the reference.
std::set<std::string>& TrashRefused() {
  static auto* hosts = new std::set<std::string>;
  return *hosts;
}
bool TrashWasRefused(const char* host) {
  std::lock_guard<std::mutex> lock(gRefusedMutex);
  return TrashRefused().count(host ? host : "") != 0;
}

// Gives null when the connection has no active entry, and the handlers below pass that null on to
// the folder code as it is.
ViewContext* ContextOfLoad(TSkeinwalkImapConnection* c) {
  ConnectionEntry* e = c->ActiveEntry();
  return e ? e->context : nullptr;
}

// Lives on the stack of the thread that posts the event. This works only because that thread waits
// until the handler has signalled.
struct DiscoveredRecord {
  ImapMailboxSpec* spec;
  int32_t answer;
};

void DiscoveredEvent(void* connection, void* record) {
  auto* c = static_cast<TSkeinwalkImapConnection*>(connection);
  auto* r = static_cast<DiscoveredRecord*>(record);
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  // Without folder code nothing is new to a folder tree.
  r->answer = lib && lib->discoveredMailbox ? lib->discoveredMailbox(ContextOfLoad(c), r->spec) : 0;
  // The signal has to come last: it lets the waiting thread go on, and the record on that thread's
  // stack may vanish from then on.
  c->SignalEventCompletion();
}

// Used under two ownership rules. LeaveMailboxAlone keeps it on the stack and waits for the
// answer; the deleted, create-failed and renamed notices allocate it, and their handlers delete
// it.
struct NameRecord {
  std::string host, name, other;
  bool answer = false;
};

void LeaveAloneEvent(void* connection, void* record) {
  auto* c = static_cast<TSkeinwalkImapConnection*>(connection);
  auto* r = static_cast<NameRecord*>(record);
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  r->answer =
      lib && lib->leaveMailboxAlone && lib->leaveMailboxAlone(ContextOfLoad(c), r->host.c_str(), r->name.c_str());
  c->SignalEventCompletion();
}

// Posted without waiting, so the handler owns the record and frees it even when there is no folder
// code to tell. It signals no completion, since no thread waits for it.
void DeletedEvent(void* connection, void* record) {
  auto* c = static_cast<TSkeinwalkImapConnection*>(connection);
  auto* r = static_cast<NameRecord*>(record);
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  if (lib && lib->mailboxDeleted) lib->mailboxDeleted(ContextOfLoad(c), r->host.c_str(), r->name.c_str());
  delete r;
}

void CreateFailedEvent(void* connection, void* record) {
  auto* c = static_cast<TSkeinwalkImapConnection*>(connection);
  auto* r = static_cast<NameRecord*>(record);
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  if (lib && lib->mailboxCreateFailed) lib->mailboxCreateFailed(ContextOfLoad(c), r->host.c_str(), r->name.c_str());
  delete r;
}

// In the record, name is the old mailbox name and other is the new one.
void RenamedEvent(void* connection, void* record) {
  auto* c = static_cast<TSkeinwalkImapConnection*>(connection);
  auto* r = static_cast<NameRecord*>(record);
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  if (lib && lib->mailboxRenamed)
    lib->mailboxRenamed(ContextOfLoad(c), r->host.c_str(), r->name.c_str(), r->other.c_str());
  delete r;
}

void DiscoveryFinishedEvent(void* connection, void*) {
  auto* c = static_cast<TSkeinwalkImapConnection*>(connection);
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  if (lib && lib->discoveryFinished) lib->discoveryFinished(ContextOfLoad(c));
  c->SignalEventCompletion();
}

// Takes over a malloc'ed string, copies it and frees it. Null becomes an empty string, so callers
// cannot tell a failed conversion from an empty name.
std::string Take(char* text) {
  std::string s = text ? text : "";
  free(text);
  return s;
}

// Runs a command with the server's failure alerts held back.
template <typename F>
void Quietly(TImapServerState& state, F command) {
  // The former setting is restored rather than plain true, so calls may nest: the Trash is created
  // inside one Quietly, and the SUBSCRIBE within it must leave alerts off for the rest of the
  // outer command.
  bool alerts = state.ReportFailures();
  state.SetReportFailures(false);
  command();
  state.SetReportFailures(alerts);
}

}  // namespace

void TSkeinwalkImapConnection::SetDiscoveryResult(int32_t value) {
  PR_MonitorEnter(dataMemberMonitor_);
  discoveryResult_ = value;
  PR_MonitorExit(dataMemberMonitor_);
}

int32_t TSkeinwalkImapConnection::DiscoveryResult() {
  PR_MonitorEnter(dataMemberMonitor_);
  int32_t v = discoveryResult_;
  PR_MonitorExit(dataMemberMonitor_);
  return v;
}

// Receives each listed mailbox and owns the spec from here on, freeing it on every path.
// discoveryMode_ decides its fate: 0, 2 and 5 send it to the folder tree, 3 collects the name, 4
// collects name and delimiter, and other values drop it. Whoever starts a listing must therefore
// set the mode first and put it back afterwards.
void TSkeinwalkImapConnection::ReportDiscoveredMailbox(ImapMailboxSpec* spec) {
  if (!spec) return;
  switch (discoveryMode_) {
    case 0:
    case 2:
    case 5: {
      std::string path = spec->path ? spec->path : "";
      ImapNamespaceEntry* personal = IMAP_HostInfoDefaultNamespace(HostName(), kImapNamespacePersonal);
      if (personal) {
        std::string prefix = personal->Prefix() ? personal->Prefix() : "";
        // Without the trailing slash the namespace folder itself counts too: prefix "Mail/"
        // becomes "Mail" and is found in the path "Mail". An empty prefix is found in every path,
        // so any mailbox then sets the flag.
        if (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
        if (path.find(prefix) != std::string::npos) foundInPersonalNamespace_ = true;
        const char* trashText = XP_GetBuiltinString(kTrashName);
        std::string trash = trashText ? trashText : "Trash";
        // A cheap substring test picks possible Trash names before the exact comparison. Once the
        // Trash is found the block is skipped, so a later mailbox cannot reset the flag to false.
        if (DeleteIsMoveToTrash() && !IMAP_HostInfoTrashFound(HostName()) && path.find(trash) != std::string::npos) {
          // The path came in canonical form ("INBOX/Trash" for the server's
          // "INBOX.Trash"), so the candidate must be brought to it too.
          std::string raw = (personal->Prefix() ? personal->Prefix() : "") + trash;
          std::string candidate = Take(CurrentUrl() ? CurrentUrl()->CanonicalPath(raw.c_str(), personal->Delimiter())
                                                    : IMAP_FromServerDelimiter(raw.c_str(), personal->Delimiter()));
          bool isTrash;
          // INBOX is case-insensitive in IMAP but the names below it need not be. The first six
          // characters are compared without case and the rest exactly: "Inbox/Trash" matches
          // "INBOX/Trash", "INBOX/trash" does not. The size checks come first so that both names
          // have a remainder to compare.
          if (strcasecmp(personal->Prefix() ? personal->Prefix() : "", "INBOX.") == 0)
            isTrash = path.size() > 6 && candidate.size() > 6 && strncasecmp(path.c_str(), candidate.c_str(), 6) == 0 &&
                      path.substr(6) == candidate.substr(6);
          else isTrash = path == candidate;
          IMAP_HostInfoSetTrashFound(HostName(), isTrash);
          if (isTrash) spec->boxFlags |= 0x10;
        }
      }
      if (path.empty()) {
        IMAP_FreeMailboxSpec(spec);
        return;
      }
      spec->hostName = HostName();
      spec->connection = this;
      DiscoveredRecord r{spec, 0};
      // Waits for the folder code's answer, since both r and the spec are used again below. If the
      // event cannot be posted the handler never runs, and the spec is freed here.
      if (!PostEvent(DiscoveredEvent, &r, true, true)) {
        IMAP_FreeMailboxSpec(spec);
        return;
      }
      SetDiscoveryResult(r.answer);
      int32_t answer = DiscoveryResult();
      // Answers 0 to 2 let the discovery go on, and the stored result returns to 0 for the next
      // mailbox. Any other answer stays in discoveryResult_ and marks the connection's status as
      // failed.
      if (answer >= 0 && answer <= 2) {
        // Mode 5 is set when the server has ACLs; the names queued here get their rights fetched
        // once the listing is over. Namespace entries are left out.
        if (answer == 1 && discoveryMode_ == 5 && !spec->namespaceEntry)
          mailboxInfoList_.push_back(new (std::nothrow) TIMAPMailboxInfo(path.c_str(), spec->hierarchyDelimiter));
        SetDiscoveryResult(0);
      } else {
        StoreConnectionStatus(-1);
      }
      IMAP_FreeMailboxSpec(spec);
      break;
    }
    case 3:
      // The name is copied into the list before the spec that holds it is freed.
      if (spec->path) collectedNames_.push_back(spec->path);
      IMAP_FreeMailboxSpec(spec);
      break;
    case 4:
      if (spec->path) {
        ProgressByIdWithName(15387, spec->path);
        mailboxInfoList_.push_back(new (std::nothrow) TIMAPMailboxInfo(spec->path, spec->hierarchyDelimiter));
      }
      IMAP_FreeMailboxSpec(spec);
      break;
    default: IMAP_FreeMailboxSpec(spec); break;
  }
  // The nothrow allocations above can push null when memory runs out. Removing nulls here lets the
  // loops over mailboxInfoList_ use each entry without a check.
  mailboxInfoList_.erase(std::remove(mailboxInfoList_.begin(), mailboxInfoList_.end(), nullptr),
                         mailboxInfoList_.end());
}

// The discovered flag is tested inside the monitor, so a second connection that waited here sees
// the flag the first one set and does not list everything again. With no current URL the action is
// -1, which does not prevent discovery.
void TSkeinwalkImapConnection::DiscoverMailboxesIfNeeded() {
  TIMAPUrl* url = CurrentUrl();
  int32_t action = url ? url->Action() : -1;
  RtMonitor* finding = PR_MonitorFind("finding-mailboxes-monitor");
  if (finding) PR_MonitorEnter(finding);
  if (!IMAP_HostInfoMailboxesDiscovered(HostName()) && action != kImapBiff && action != kImapDiscoverAllBoxes &&
      action != kImapUpgradeToSubscription)
    DiscoverAllMailboxes();
  if (finding) PR_MonitorExit(finding);
}

// The namespace itself, shown as a folder that holds the others.
static ImapMailboxSpec* NamespaceSpec(TSkeinwalkImapConnection* c, ImapNamespaceEntry* ns) {
  // The caller gets ownership of the spec, or null when memory runs out, which
  // ReportDiscoveredMailbox accepts. The namespace must have a non-null prefix; both callers check
  // that first.
  auto* spec = new (std::nothrow) ImapMailboxSpec;
  if (!spec) return nullptr;
  spec->path = c->CurrentUrl() ? c->CurrentUrl()->CanonicalPath(ns->Prefix(), ns->Delimiter()) : strdup(ns->Prefix());
  spec->hierarchyDelimiter = ns->Delimiter();
  // A namespace that is neither personal nor public is shown as another user's.
  spec->boxFlags = kImapBoxNoSelect | (ns->Kind() == kImapNamespacePersonal ? kImapBoxPersonal
                                       : ns->Kind() == kImapNamespacePublic ? kImapBoxPublic
                                                                            : kImapBoxOtherUser);
  spec->fromLsub = 1;
  spec->listRecord = 1;
  spec->namespaceEntry = 1;
  // Borrowed, not copied: the callers own the namespace only for one turn of their loop. The spec
  // is freed inside ReportDiscoveredMailbox, so it does not outlive the namespace.
  spec->ns = ns;
  return spec;
}

void TSkeinwalkImapConnection::DiscoverAllMailboxes() {
  SetDiscoveryResult(0);
  // Mode 5 reports to the folder tree just as 0 does, but also queues names for the rights pass at
  // the end.
  discoveryMode_ = serverState_.HasAcl() ? 5 : 0;
  IMAP_HostInfoSetTrashFound(HostName(), false);
  bool hideUnused = IMAP_Prefs().hideUnusedNamespaces;
  int32_t count = IMAP_HostInfoNamespaceCount(HostName());
  for (int32_t i = 0; i < count && !DeathRequested(); ++i) {
    std::unique_ptr<ImapNamespaceEntry> owned(IMAP_HostInfoNthNamespaceCopy(HostName(), i + 1));  // from 1
    ImapNamespaceEntry* ns = owned.get();
    if (!ns || !ns->Prefix()) continue;
    std::string prefix = ns->Prefix();
    // A namespace "INBOX." gets no folder of its own here; INBOX is listed by name after the loop.
    if (!hideUnused && !prefix.empty() && strcasecmp(prefix.c_str(), "INBOX.") != 0)
      ReportDiscoveredMailbox(NamespaceSpec(this, ns));
    if (!IMAP_HostInfoUsingSubscription(HostName())) {
      // "%" stops at a delimiter, so two listings cover the top two levels: prefix "Mail/" gives
      // "Mail/%" and "Mail/%/%". Deeper folders are not asked for here. A namespace without a
      // delimiter has only one level to list.
      List((prefix + "%").c_str(), true);
      if (ns->Delimiter()) List((prefix + "%" + ns->Delimiter() + "%").c_str(), true);
    } else {
      // "*" also crosses delimiters, so one LSUB returns the subscribed mailboxes at every depth.
      Lsub((prefix + "*").c_str(), true);
    }
  }
  List("INBOX", true);
  // Back to 0 before the Trash is looked up or created, so those steps find the mode they accept
  // and add nothing to the rights queue.
  discoveryMode_ = 0;
  MailboxDiscoveryDone();
  if (serverState_.HasAcl()) {
    // Alerts are held back because one folder that refuses its rights would otherwise raise an
    // alert in the middle of a long run.
    Quietly(serverState_, [&] {
      while (!mailboxInfoList_.empty() && !DeathRequested()) {
        TIMAPMailboxInfo* info = mailboxInfoList_.front();
        // The entry leaves the list before it is used and deleted, so the cleanup after the loop
        // cannot free it twice.
        mailboxInfoList_.erase(mailboxInfoList_.begin());
        // The list holds canonical names; the command takes the server's.
        RefreshAclForFolder(ServerFormOf(info->Name()).c_str());
        delete info;
      }
    });
  }
  // Entries remain when the thread was told to die before the rights pass was through.
  for (auto* info : mailboxInfoList_) delete info;
  mailboxInfoList_.clear();
}

// Settles the Trash, marks the host as discovered and tells the folder tree, in that order. When
// the thread is dying it does none of this, so the host stays undiscovered and a later connection
// lists it again.
void TSkeinwalkImapConnection::MailboxDiscoveryDone() {
  if (DeathRequested() || (discoveryMode_ != 0 && discoveryMode_ != 5)) return;
  ImapNamespaceEntry* personal = IMAP_HostInfoDefaultNamespace(HostName(), kImapNamespacePersonal);
  const char* trashText = XP_GetBuiltinString(kTrashName);
  std::string trash =
      std::string(personal && personal->Prefix() ? personal->Prefix() : "") + (trashText ? trashText : "Trash");
  // LSUB shows only subscribed mailboxes, so an existing but unsubscribed Trash would have been
  // missed. It is asked for by name with LIST before the code concludes that it has to be created.
  if (!IMAP_HostInfoTrashFound(HostName()) && DeleteIsMoveToTrash() && IMAP_HostInfoUsingSubscription(HostName()) &&
      personal && personal->Prefix() && *personal->Prefix()) {
    discoveryMode_ = 2;
    List(trash.c_str(), true);
    discoveryMode_ = 0;
  }
  // An earlier refusal counts as found, which makes the creation below be skipped.
  if (TrashWasRefused(HostName())) IMAP_HostInfoSetTrashFound(HostName(), true);
  if (!IMAP_HostInfoTrashFound(HostName()) && DeleteIsMoveToTrash() && personal) {
    std::string server = CurrentUrl() ? Take(CurrentUrl()->ServerPath(trash.c_str(), '^')) : trash;
    bool created = false;
    Quietly(serverState_, [&] { created = CreateWithSubscribe(server.c_str()); });
    if (!created) {
      // Refused once: not asked again in this run. The refusal (often a
      // Trash that exists under a name not taken for it) belongs to the
      // discovery, not to the URL that it ran before.
      IMAP_HostInfoSetTrashFound(HostName(), true);
      {
        std::lock_guard<std::mutex> lock(gRefusedMutex);
        TrashRefused().insert(HostName());
      }
      serverState_.ResetForCommand();
    } else {
      discoveryMode_ = 2;
      // Listing the new folder sends it through ReportDiscoveredMailbox like any other, which adds
      // it to the tree and records the Trash as found. The name is already in server form, hence
      // false.
      List(server.c_str(), false);
      discoveryMode_ = 0;
    }
  }
  IMAP_HostInfoSetMailboxesDiscovered(HostName(), true);
  ConcludeMailboxDiscovery();
}

// Waited for: the folder tree forgets what a listing has not confirmed when
// that listing ends, so the next listing (serialized by the finding monitor)
// must not begin before.
void TSkeinwalkImapConnection::ConcludeMailboxDiscovery() { PostEvent(DiscoveryFinishedEvent, nullptr, true, true); }

// Reports both the subscribed and the existing mailboxes of each namespace. It sets no mode, so it
// depends on discoveryMode_ already being one that reports to the folder tree. Unlike
// DiscoverAllMailboxes it neither handles the Trash nor marks the host as discovered.
void TSkeinwalkImapConnection::DiscoverAllAndSubscribedMailboxes() {
  bool hideOthers = IMAP_Prefs().hideOtherUsers;
  bool hideUnused = IMAP_Prefs().hideUnusedNamespaces;
  int32_t count = IMAP_HostInfoNamespaceCount(HostName());
  for (int32_t i = 0; i < count && !DeathRequested(); ++i) {
    std::unique_ptr<ImapNamespaceEntry> owned(IMAP_HostInfoNthNamespaceCopy(HostName(), i + 1));  // from 1
    ImapNamespaceEntry* ns = owned.get();
    if (!ns || !ns->Prefix()) continue;
    if (hideOthers && ns->Kind() == kImapNamespaceOtherUsers) continue;
    std::string prefix = ns->Prefix();
    if (!hideUnused && !prefix.empty() && strcasecmp(prefix.c_str(), "INBOX.") != 0)
      ReportDiscoveredMailbox(NamespaceSpec(this, ns));
    Lsub((prefix + "*").c_str(), true);
    List((prefix + "%").c_str(), true);
    if (ns->Delimiter()) List((prefix + "%" + ns->Delimiter() + "%").c_str(), true);
  }
  ConcludeMailboxDiscovery();
}

// Each level adds a delimiter and "%": "Mail/" with 2 levels and '/' lists "Mail/%/%", which
// matches names exactly two levels down. With 0 levels the pattern is the mailbox itself.
void TSkeinwalkImapConnection::DiscoverChildrenToLevels(const char* mailbox, int32_t levels) {
  if (levels < 0 || !mailbox) return;
  std::string name = mailbox;
  if (!name.empty() && name.back() == '/') name.pop_back();
  std::string pattern = Take(ConvertMailboxName(name.c_str(), true));
  char delimiter = CurrentUrl() ? CurrentUrl()->Delimiter() : '/';
  for (int32_t i = 0; i < levels; ++i) pattern += std::string(1, delimiter) + "%";
  List(pattern.c_str(), false);
}

bool TSkeinwalkImapConnection::CreateWithSubscribe(const char* mailbox) {
  CreateMailbox(mailbox);
  // The outcome of CREATE is read before SUBSCRIBE runs, as a further command changes the server
  // state. A failed subscription therefore does not make the creation count as failed.
  bool created = serverState_.CanContinue() && !serverState_.CommandFailed();
  if (created && autoSubscribe_) Quietly(serverState_, [&] { Subscribe(mailbox); });
  return created;
}

bool TSkeinwalkImapConnection::LeaveMailboxAlone(const char* mailbox) {
  NameRecord r;
  r.host = HostName();
  r.name = CurrentUrl() ? Take(CurrentUrl()->CanonicalPath(mailbox, '^')) : mailbox;
  // If the event cannot be posted the answer stays false, and the caller goes ahead with the
  // server command.
  PostEvent(LeaveAloneEvent, &r, true, true);
  return r.answer;
}

bool TSkeinwalkImapConnection::DeleteWithUnsubscribe(const char* mailbox) {
  bool ok = true;
  // A mailbox the folder code wants left alone is not deleted on the server, yet ok stays true: it
  // is still unsubscribed, and DeleteChildren reports it as deleted.
  if (!LeaveMailboxAlone(mailbox)) {
    DeleteMailbox(mailbox);
    ok = serverState_.CanContinue() && !serverState_.CommandFailed();
  }
  if (ok && autoUnsubscribe_) Quietly(serverState_, [&] { Unsubscribe(mailbox); });
  return ok;
}

// A collected (canonical) name in the server's form and charset.
std::string TSkeinwalkImapConnection::ServerFormOf(const std::string& canonical) {
  // The delimiter is turned into the server's first, then the charset of the whole name.
  std::string server = CurrentUrl() ? Take(CurrentUrl()->ServerPath(canonical.c_str(), '^')) : canonical;
  return Take(ConvertMailboxName(server.c_str(), true));
}

// Deletes what lies below the mailbox, not the mailbox itself. The names are gathered completely
// in mode 3 before the first DELETE, and the return value tells only whether that listing
// succeeded.
bool TSkeinwalkImapConnection::DeleteChildren(const char* mailbox) {
  char delimiter = CurrentUrl() ? CurrentUrl()->Delimiter() : '/';
  collectedNames_.clear();
  discoveryMode_ = 3;
  List((std::string(mailbox) + delimiter + "*").c_str(), false);
  discoveryMode_ = 0;
  bool ok = serverState_.CanContinue() && !serverState_.CommandFailed();
  std::vector<std::string> names;
  names.swap(collectedNames_);
  // A child's full name is longer than its parent's, so taking the longest name first deletes
  // "a/b/c" before "a/b". One refused child does not stop the rest; it is just not reported as
  // deleted.
  while (ok && !names.empty() && !DeathRequested()) {
    auto longest = names.begin();
    for (auto it = names.begin(); it != names.end(); ++it)
      if (it->size() > longest->size()) longest = it;
    std::string child = *longest;
    names.erase(longest);
    std::string server = ServerFormOf(child);
    if (IsBelow(server, mailbox, delimiter) && DeleteWithUnsubscribe(server.c_str())) MailboxDeleted(server.c_str());
  }
  return ok;
}

// With renameOnServer false only the subscriptions move from the old name to the new one. That
// serves children the server has already renamed along with their parent.
bool TSkeinwalkImapConnection::RenameWithSubscribe(const char* oldName, const char* newName, bool renameOnServer) {
  bool ok = true;
  if (renameOnServer && !LeaveMailboxAlone(oldName)) {
    RenameMailbox(oldName, newName);
    ok = serverState_.CanContinue() && !serverState_.CommandFailed();
  }
  if (ok) {
    if (autoSubscribe_) Quietly(serverState_, [&] { Subscribe(newName); });
    if (autoUnsubscribe_) Quietly(serverState_, [&] { Unsubscribe(oldName); });
  }
  return ok;
}

bool TSkeinwalkImapConnection::RenameWithChildren(const char* oldName, const char* newName) {
  // Children need their own RENAME when the server does not carry them along, or when the parent
  // is left alone so that no RENAME of it is sent.
  bool oneByOne = (serverState_.Capabilities() & kImapNoHierarchyRename) || LeaveMailboxAlone(oldName);
  collectedNames_.clear();
  // The children are listed before the parent is renamed, because afterwards the server may no
  // longer know them under their old names.
  discoveryMode_ = 3;
  ImapNamespaceEntry* ns = IMAP_HostInfoNamespaceForMailbox(HostName(), oldName);
  if (!ns) {
    // INBOX, and every name on a host whose personal namespace is the root.
    ImapNamespaceEntry* personal = IMAP_HostInfoDefaultNamespace(HostName(), kImapNamespacePersonal);
    if (personal && (strcasecmp(oldName, "INBOX") == 0 || !personal->Prefix() || !*personal->Prefix())) ns = personal;
  }
  bool listed = true;
  char delimiter = '/';
  if (ns) {
    delimiter = ns->Delimiter() ? ns->Delimiter() : (CurrentUrl() ? CurrentUrl()->Delimiter() : '/');
    std::string pattern = std::string(oldName) + delimiter + "*";
    if (IMAP_HostInfoUsingSubscription(HostName())) Lsub(pattern.c_str(), false);
    else List(pattern.c_str(), false);
    listed = serverState_.CanContinue() && !serverState_.CommandFailed();
  }
  discoveryMode_ = 0;
  std::vector<std::string> children;
  children.swap(collectedNames_);
  bool ok = true;
  if (listed) ok = RenameWithSubscribe(oldName, newName, true);
  size_t oldLength = strlen(oldName);
  for (const std::string& child : children) {
    if (!ok || DeathRequested()) break;
    std::string server = ServerFormOf(child);
    if (!IsBelow(server, oldName, delimiter)) continue;
    // Only the leading part is exchanged: renaming "Work" to "Old" takes "/2001/Q1" from
    // "Work/2001/Q1" and yields "Old/2001/Q1".
    std::string renamed = std::string(newName) + server.substr(oldLength);
    // The first failure ends the loop; children renamed before it keep their new names.
    ok = RenameWithSubscribe(server.c_str(), renamed.c_str(), oneByOne);
  }
  return ok;
}

void TSkeinwalkImapConnection::MailboxDeleted(const char* name) {
  auto* r = new (std::nothrow) NameRecord;
  if (!r) return;
  r->host = HostName();
  r->name = CurrentUrl() ? Take(CurrentUrl()->CanonicalPath(name, '^')) : name;
  // Ownership passes to the handler only when posting succeeds, so a record that was not posted is
  // freed here.
  if (!PostEvent(DeletedEvent, r, true, false)) delete r;
}

void TSkeinwalkImapConnection::MailboxCreateFailed(const char* name) {
  auto* r = new (std::nothrow) NameRecord;
  if (!r) return;
  r->host = HostName();
  r->name = name ? name : "";
  if (!PostEvent(CreateFailedEvent, r, true, false)) delete r;
}

void TSkeinwalkImapConnection::MailboxNameChanged(const char* oldName, const char* newName) {
  // During the collecting and Trash listings no rename is announced.
  if (discoveryMode_ != 0 && discoveryMode_ != 5) return;
  auto* r = new (std::nothrow) NameRecord;
  if (!r) return;
  r->host = HostName();
  r->name = CurrentUrl() ? Take(CurrentUrl()->CanonicalPath(oldName, '^')) : oldName;
  r->other = CurrentUrl() ? Take(CurrentUrl()->CanonicalPath(newName, '^')) : newName;
  if (!PostEvent(RenamedEvent, r, true, false)) delete r;
}

namespace {

// One message of a rights update. Phase 0 opens the update for a folder, phase 1 carries one
// user's rights, and phase 2 closes it.
struct RightsRecord {
  std::string host, name, user, rights;
  int32_t phase = 0;
  bool ownRights = false;
};

void RightsEvent(void* connection, void* record) {
  auto* r = static_cast<RightsRecord*>(record);
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  if (lib && lib->folderRights)
    lib->folderRights(r->host.c_str(), r->name.c_str(), r->phase, r->ownRights ? nullptr : r->user.c_str(),
                      r->rights.c_str());
  // The poster waits, but the handler still owns the record. After a successful post the poster
  // must not touch it again.
  delete r;
  static_cast<TSkeinwalkImapConnection*>(connection)->SignalEventCompletion();
}

}  // namespace

// Fetches one folder's rights and hands them to the folder code as one bracketed run. The mailbox
// comes in server form; a name in no known namespace is ignored.
void TSkeinwalkImapConnection::RefreshAclForFolder(const char* mailbox) {
  ImapNamespaceEntry* ns = mailbox ? IMAP_HostInfoNamespaceForMailbox(HostName(), mailbox) : nullptr;
  if (!ns) return;
  const bool personal = ns->Kind() == kImapNamespacePersonal;
  const char delimiter = ns->Delimiter();
  std::string local = Take(ConvertMailboxName(mailbox, false));
  if (local.empty()) local = mailbox;
  // A non-empty aclMailbox_ also opens the gate in AddFolderRights: answers are kept only between
  // this line and the clear at the end.
  aclMailbox_ = CurrentUrl() ? Take(CurrentUrl()->CanonicalPath(local.c_str(), delimiter)) : local;
  auto tell = [this](int32_t phase, const char* user, const char* rights) {
    auto* r = new (std::nothrow) RightsRecord;
    if (!r) return ReportOutOfMemory();
    r->host = HostName() ? HostName() : "";
    r->name = aclMailbox_;
    r->phase = phase;
    r->ownRights = !user;
    r->user = user ? user : "";
    r->rights = rights ? rights : "";
    if (!PostEvent(RightsEvent, r, true, true)) delete r;
  };
  pendingRights_.clear();
  // GETACL lists the rights of every user on the folder; MYRIGHTS returns just those of the
  // logged-in user.
  if (personal) GetAcl(mailbox);
  else MyRights(mailbox);
  // A failed command leaves the folder the rights it knew.
  if (serverState_.CanContinue() && !serverState_.CommandFailed()) {
    tell(0, nullptr, nullptr);
    // An entry with no user name is sent with a null user, which the folder code receives as the
    // user's own rights.
    for (auto& [user, rights] : pendingRights_) tell(1, user.empty() ? nullptr : user.c_str(), rights.c_str());
    tell(2, nullptr, nullptr);
  }
  pendingRights_.clear();
  aclMailbox_.clear();
}

void TSkeinwalkImapConnection::AddFolderRights(const char*, const char* user, const char* rights) {
  // Kept until the command ends: the answers arrive while the server state
  // reads the response, and the main thread hears them in one run.
  if (!aclMailbox_.empty() && rights) pendingRights_.emplace_back(user ? user : "", rights);
}

// Collects every mailbox LIST answers for the pattern (server form), each
// name in the server's form and charset.
std::vector<std::string> TSkeinwalkImapConnection::CollectMailboxes(const char* pattern, bool toServerForm) {
  // Entries left by an earlier listing are dropped first, so the result holds only names that
  // match this pattern.
  for (TIMAPMailboxInfo* info : mailboxInfoList_) delete info;
  mailboxInfoList_.clear();
  discoveryMode_ = 4;
  if (!DeathRequested()) List(pattern, toServerForm);
  discoveryMode_ = 0;
  std::vector<std::string> names;
  for (TIMAPMailboxInfo* info : mailboxInfoList_) {
    // Each name goes back in the delimiter the server listed it with, not
    // the one the URL carries ('/' for an upgrade of a '.' server).
    const char d = info->Delimiter();
    // A missing delimiter, '|' or '^' is not used for the conversion; such names go through
    // ServerFormOf instead.
    if (CurrentUrl() && d && d != '|' && d != '^')
      names.push_back(Take(ConvertMailboxName(Take(CurrentUrl()->ServerPath(info->Name().c_str(), d)).c_str(), true)));
    else names.push_back(ServerFormOf(info->Name()));
    delete info;
  }
  mailboxInfoList_.clear();
  return names;
}

void TSkeinwalkImapConnection::SubscribeToEach(const std::vector<std::string>& names) {
  Quietly(serverState_, [&] {
    for (size_t i = 0; i < names.size() && !DeathRequested(); ++i) {
      Subscribe(names[i].c_str());
      // Progress counts finished names: with three it goes 33, 66, 100. An empty list never enters
      // the loop, so there is no division by zero, and the call after the loop reports 100.
      PercentProgress(nullptr, static_cast<int32_t>((i + 1) * 100 / names.size()));
    }
  });
  PercentProgress(nullptr, 100);
}

void TSkeinwalkImapConnection::SubscribeToAllMailboxes() { SubscribeToEach(CollectMailboxes("*", true)); }

void TSkeinwalkImapConnection::UpgradeToSubscription() {
  // With a dot as delimiter every mailbox LIST returns is subscribed, without limiting it to the
  // personal namespace.
  if (CurrentUrl() && CurrentUrl()->DelimiterIsDot()) {
    SubscribeToAllMailboxes();
    return;
  }
  ImapNamespaceEntry* personal = IMAP_HostInfoDefaultNamespace(HostName(), kImapNamespacePersonal);
  if (!personal) {
    AlertUser(
        "The mail server indicates that you may not have any personal mail folders.\nPlease verify your "
        "subscriptions.");
    return;
  }
  std::string prefix = personal->Prefix() ? personal->Prefix() : "";
  // Mode 6 has no case in ReportDiscoveredMailbox, so the answers to this LIST of the bare prefix
  // are freed and reach neither the folder tree nor a collected list.
  discoveryMode_ = 6;
  if (!prefix.empty() && !DeathRequested()) List(prefix.c_str(), false);
  discoveryMode_ = 0;
  SubscribeToEach(CollectMailboxes((prefix + "*").c_str(), false));
}

void TSkeinwalkImapConnection::RefreshAllAcls() {
  std::vector<std::string> names;
  Quietly(serverState_, [&] {
    // The listing runs inside Quietly as well, so neither it nor a folder that refuses its rights
    // raises an alert.
    names = CollectMailboxes("*", true);
    for (size_t i = 0; i < names.size() && !DeathRequested(); ++i) {
      RefreshAclForFolder(names[i].c_str());
      PercentProgress(nullptr, static_cast<int32_t>((i + 1) * 100 / names.size()));
    }
  });
  PercentProgress(nullptr, 100);
}
