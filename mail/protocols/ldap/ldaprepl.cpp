// Directory replication: the job that loads one "repl-ldap" address per
// server, and the replicator that serves each load. The replicator trusts a
// load only when its record carries a live job; an address from anywhere
// else starts a job of its own for the server it names, with the server
// record's credentials, never the address's.
#include "mail/protocols/ldap/ldaprepl.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "addrbook/containers/abapi.h"
#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/abldap.h"
#include "addrbook/containers/ldirattr.h"
#include "addrbook/containers/ldirserver.h"
#include "mail/protocols/ldap/ldapconn.h"
#include "mail/protocols/mpservices.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefobscure.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feprogress.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_list.h"

namespace {

const char kIncomplete[] =
    "Orchestrelle is unable to replicate the directory because the server's replication information is incomplete.\n"
    "The server may not support or may not be configured for replication.";
const char kLogIncomplete[] =
    "Orchestrelle is unable to replicate the directory because the server's change log information is incomplete.\n"
    "The change log information may be invalid or incompatible with Orchestrelle.";
const char kBusy[] = "Can't replicate at this time.  Corvanis may be out of memory or busy.";
const char kSearchFailed[] = "Failed to search '%s' due to LDAP error '%s' (0x%02X)";
const char kBindFailed[] = "Failed to bind to '%s' due to LDAP error '%s' (0x%02X)";

// Takes the pointer by reference and nulls it, so calling it again, or on a field that was never
// set, does nothing. The length comes from strlen, so the text must end in a NUL.
void Wipe(char*& text) {
  if (!text) return;
  std::memset(text, 0, std::strlen(text));
  std::free(text);
  text = nullptr;
}

// Keeps null as null, since strdup must not be given a null pointer.
char* Dup(const char* s) { return s ? strdup(s) : nullptr; }

}  // namespace

// "repl-ldap[s]://[user[:password]@]host[:port]/dn"; a user part is passed
// over whole, up to its last "@" (a password may hold one). False unless
// host, port and DN are all there.
bool NET_ReadReplicationURL(const char* address, NET_ReplicationAddress* out) {
  // The plain scheme leaves port and secure as the caller's structure had them; only the secure
  // one sets them here. After a false return the structure may be partly filled and must not be
  // used. Example: behind the scheme, "u:p@q@dir:1389/o=A%20B" gives host "dir", port 1389 and DN
  // "o=A B".
  if (!address) return false;
  const char* p;
  if (strncasecmp(address, "repl-ldaps://", 13) == 0) {
    out->secure = true;
    out->port = 636;
    p = address + 13;
  } else if (strncasecmp(address, "repl-ldap://", 12) == 0) {
    p = address + 12;
  } else {
    return false;
  }
  // The first slash ends the host part, so the searches for "@" and ":" below stop there and a DN
  // may hold either character.
  const char* slash = std::strchr(p, '/');
  if (!slash) return false;
  const char* at = static_cast<const char*>(memrchr(p, '@', static_cast<size_t>(slash - p)));
  if (at) p = at + 1;
  const char* colon = static_cast<const char*>(std::memchr(p, ':', static_cast<size_t>(slash - p)));
  out->host.assign(p, colon ? colon : slash);
  if (colon) {
    char* end = nullptr;
    const long port = std::strtol(colon + 1, &end, 10);
    // The digits must run right up to the slash, so "389x" fails. An empty port ("dir:/...") reads
    // as 0 and fails the range check, as does a number too large for strtol.
    if (end != slash || port <= 0 || port > 65535) return false;
    out->port = static_cast<int>(port);
  }
  out->dn = slash + 1;
  NET_DecodePercent(out->dn.data());
  // Decoding happens inside the string's own buffer, which keeps its old size. Cutting at the
  // first NUL makes size and text agree again: "o=A%20B" shrinks from 7 characters to 5.
  out->dn.resize(std::strlen(out->dn.c_str()));
  return !out->host.empty() && !out->dn.empty();
}

namespace {

// --- the job -----------------------------------------------------------------

class LdapReplicationJob;
// Every job from construction to destruction. Callbacks and records hold bare job pointers, so
// they are looked up here by value before anything is read through them.
std::set<LdapReplicationJob*>& Jobs() {
  static std::set<LdapReplicationJob*> jobs;
  return jobs;
}

// One replication run over one or more servers, one load at a time. It lives on the heap: the
// creator deletes it only when the first StartNext returns false; after that it ends itself,
// through Cancel or once OnLoadDone finds nothing more to load. It holds a reference to each
// server still waiting.
class LdapReplicationJob {
 public:
  LdapReplicationJob(MSG_Pane* pane, ViewContext* context, bool withWindow) : pane_(pane), progress_(context) {
    Jobs().insert(this);
    if (withWindow && progress_) {
      window_ = FE_ProgressWindowNew(progress_, 0);
      if (window_) {
        FE_ProgressWindowTitle(window_, "Replicating Directory");
        FE_ProgressWindowLine1(window_, "");
        FE_ProgressWindowLine2(window_, "");
        FE_ProgressWindowRange(window_, 0, 0);
        FE_ProgressWindowOnCancel(window_, Cancel, this);
        FE_ProgressWindowShow(window_);
        FE_ProgressWindowAttach(progress_, window_);
      }
    }
  }
  ~LdapReplicationJob() {
    Jobs().erase(this);
    // Only servers whose load never started are still listed; StartNext released the others.
    for (LDIR_ServerRec* s : servers_) LDIR_ReleaseServer(s);
    if (window_) {
      FE_ProgressWindowHide(window_);
      FE_ProgressWindowFree(window_);
    }
  }
  void Add(LDIR_ServerRec* s) {
    LDIR_AcquireServer(s);
    servers_.push_back(s);
  }
  void SetSingleUrl(const char* url) { single_ = url; }
  // True when a load is under way and OnLoadDone will follow; false when nothing is left, with the
  // job still allocated for the caller to dispose of.
  bool StartNext();
  static bool Live(void* job) { return job && Jobs().count(static_cast<LdapReplicationJob*>(job)); }

 private:
  static void Cancel(void* closure) {
    auto* job = static_cast<LdapReplicationJob*>(closure);
    if (!Live(job)) return;
    // Set before the loads are stopped, so that an OnLoadDone reached from inside the stop returns
    // early and leaves the job to the delete below.
    job->cancelled_ = true;
    // The window goes with the job; the stopped load must not start another.
    if (job->progress_) NET_StopWindowLoadsQuiet(job->progress_);
    delete job;
  }
  static void OnLoadDone(URLRecord* record, int32_t, ViewContext*) {
    auto* job = record ? static_cast<LdapReplicationJob*>(record->ownerData) : nullptr;
    if (record) {
      // Cleared before the release so that a record someone else still holds carries no pointer to
      // a job that may soon be gone.
      record->ownerData = nullptr;
      NET_ReleaseURLRecord(record);  // the job's reference
    }
    if (!Live(job) || job->cancelled_) return;
    // The load ended inside NET_BeginURLLoad while StartNext is still on the stack. Only a note is
    // left for its loop, which moves on itself; going on from here would nest StartNext and could
    // delete the job beneath it.
    if (job->starting_) {
      job->endedEarly_ = true;
      return;
    }
    if (job->StartNext()) return;
    // Copied out first, because the job may be deleted on the next line and the pane is still
    // needed after that.
    MSG_Pane* pane = job->pane_;
    // The finished job, and with it the progress window, stays until the timer fires. Without a
    // timer it goes at once, as nothing else would delete it.
    if (!FE_TimerAdd(Destroy, job, 1000)) delete job;
    if (pane) MSG_ContinuePaneJob(pane);
  }
  static void Destroy(void* closure) {
    // The user may have cancelled, and so deleted the job, while the timer was running.
    if (Live(closure)) delete static_cast<LdapReplicationJob*>(closure);
  }

  // Null for a job started by an outside address; otherwise told to continue when the last load
  // ends.
  MSG_Pane* pane_;
  ViewContext* progress_;
  FE_ProgressWindow* window_ = nullptr;
  bool cancelled_ = false;
  bool starting_ = false;
  bool endedEarly_ = false;
  std::string single_;
  // Keeps the single address from being loaded again on the next call, since single_ itself is not
  // cleared.
  bool singleTaken_ = false;
  std::vector<LDIR_ServerRec*> servers_;
};

// Takes the single address first, then the servers in the order they were added, and loops past
// loads that fail to start. With three servers of which the first fails at once, the second is
// under way when this returns true.
bool LdapReplicationJob::StartNext() {
  for (;;) {
    std::string url;
    if (!single_.empty() && !singleTaken_) {
      singleTaken_ = true;
      url = single_;
    } else if (!servers_.empty()) {
      LDIR_ServerRec* s = servers_.front();
      servers_.erase(servers_.begin());
      url = NET_ReplicationURL(s);
      // The address is a text of its own by now, so the list's reference can go; the replicator
      // looks the server up again from the address.
      LDIR_ReleaseServer(s);
    } else {
      return false;
    }
    URLRecord* record = NET_AllocURLRecord(url.c_str(), 0);
    // Ends the run even when servers remain.
    if (!record) return false;
    // This pointer together with internalLoad is what NET_NewLdapReplicator demands before it
    // serves the load.
    record->ownerData = this;
    record->internalLoad = 1;
    record->mailData = pane_;
    starting_ = true;
    endedEarly_ = false;
    const int status = NET_BeginURLLoad(record, FO_PRESENT, progress_, OnLoadDone);
    starting_ = false;
    // A load that ended before it was under way: the next server.
    if (status >= 0 && !endedEarly_) return true;
  }
}

// --- the replicator ----------------------------------------------------------

enum State { kConnected, kFindBindName, kBinding, kRootEntry, kChange, kFetch, kCopyAll };

// A load walks through State. kConnected has no request outstanding; then come kFindBindName when
// only a login name is known, kBinding when there are credentials, and kRootEntry. From there it
// is either kCopyAll, one search over the whole directory, or kChange and kFetch in turn, one
// change number at a time. Each step sends one request, keeps its id in msgid_ and returns; the
// base class calls back with the response. The server record's lastChangeNumber says how far the
// replica has come, and -1 means it needs a full copy.
class net_LdapReplicator : public net_LdapConnectionData {
 public:
  using net_LdapConnectionData::net_LdapConnectionData;
  ~net_LdapReplicator() override {
    std::free(bindName_);
    Wipe(bindPassword_);
    std::free(loginName_);
    std::free(changeLogDn_);
    std::free(dataVersion_);
    // Pairs with AB_BeginReplication in ReadRoot, however the load ended.
    if (replica_) AB_EndReplication(replica_);
  }
  int Load() override;
  int ProcessResult() override {
    // In kConnected there is no response to wait for, so the first poll after Connect starts the
    // work instead of reading.
    return state_ == kConnected ? StartReplication() : net_LdapConnectionData::ProcessResult();
  }
  void Interrupt() override {
    if (server_) {
      // A full copy has no position until it completes, so a partial one is emptied. With a change
      // number the replica is consistent up to that change, and saving the number lets the next
      // load go on from there.
      if (!server_->replication || server_->replication->lastChangeNumber < 0) RemoveAll();
      else LDIR_StoreServerPrefs(server_);
    }
    net_LdapConnectionData::Interrupt();
  }
  int OnBindResult(LdcMessage*) override { return SearchRoot(); }
  int OnSearchEntry(LdcMessage* message) override;
  int OnSearchDone() override;
  int OnSearchFailed(int code) override {
    // An entry named by the change log may be gone again since.
    if (state_ == kFetch && code == LDC_NO_SUCH_OBJECT) return NextPending();
    Alert(kSearchFailed, Description(), code);
    // Called for its effect on the replica and the saved preferences; the answer is not used.
    ShouldReportError(code);
    return -1;
  }
  // More than a question: it empties a half-made copy and stores the server's preferences before
  // answering.
  bool ShouldReportError(int) override {
    if (server_) {
      if (!server_->replication || server_->replication->lastChangeNumber < 0) RemoveAll();
      LDIR_StoreServerPrefs(server_);
    }
    return true;
  }
  int Kind() override { return 2; }

 private:
  const char* Description() const { return ServerName(host_.c_str()); }
  void RemoveAll() {
    // Does nothing until ReadRoot has opened the replica, so failures before that leave existing
    // entries alone.
    if (replica_) AB_RestartReplica(replica_);
  }
  int Fail(const char* text) {
    FE_ShowAlert(entry_->context, text);
    return -1;
  }
  // For a request that could not be sent: the code comes from the connection, where OnSearchFailed
  // gets it from the server's response.
  int SearchFailed(const char* pattern = kSearchFailed) {
    Alert(pattern, Description(), LDC_GetLastError(connection_, nullptr, nullptr));
    return -1;
  }
  int Connect(const char* host, int port, bool secure);
  int StartReplication();
  int SearchRoot();
  int ReadRoot(LdcMessage* entry);
  int RootDone();
  int NextChange(bool first);
  int NextPending();
  int StoreEntry(LdcMessage* entry);
  // Whether the connection goes where the saved password was saved for:
  // the server's own host and port, over a transport at least as secure. A
  // sync server the directory names is another peer.
  bool AtSavedServer() const {
    // A port of 0 stands for the default of its transport, so a saved 0 without security equals a
    // connection to 389.
    auto port = [](int p, bool secure) { return p ? p : (secure ? 636 : 389); };
    const bool secure = server_->isSecure != 0;
    return server_->serverName && strcasecmp(host_.c_str(), server_->serverName) == 0 &&
           port(port_, secure_) == port(server_->port, secure) && (secure_ || !secure);
  }
  // Reached only once the replica has a valid position. Storing the preferences also saves the new
  // lastChangeNumber, not just the credentials.
  void StoreCredentials() {
    LDIR_SetBindDN(server_, bindName_);
    if (bindPassword_ && AtSavedServer()) {
      std::free(server_->password);
      server_->password = Dup(bindPassword_);
    }
    LDIR_StoreServerPrefs(server_);
  }
  void Progress();

  bool entriesAdded_ = false;
  bool changeSeen_ = false;
  char* bindName_ = nullptr;
  char* bindPassword_ = nullptr;  // obscured
  char* loginName_ = nullptr;
  char* changeLogDn_ = nullptr;
  char* dataVersion_ = nullptr;
  // Where connection_ leads at present, which may be a sync server and not the host in server_.
  std::string host_;
  int port_ = 389;
  bool secure_ = false;
  // The change log's range from the root entry, -1 until that was read.
  int32_t firstChange_ = -1, lastChange_ = -1;
  // count_ counts stored entries and logged deletions; total_ is the number of changes due and
  // stays 0 during a full copy.
  int32_t count_ = 0, total_ = 0;
  State state_ = kConnected;
  bool rootSeen_ = false;
  bool reconnect_ = false;
  int bindEntries_ = 0;
  // DNs a change touched, to be fetched once the change search is done, because only one request
  // is outstanding at a time.
  std::vector<std::string> pending_;
  AB_ContainerInfo* replica_ = nullptr;
};

// Drops the connection in use and opens one to the given peer. Returns 0 or -207, and leaves the
// state at kConnected so that the next poll goes through StartReplication for the new peer.
int net_LdapReplicator::Connect(const char* host, int port, bool secure) {
  CloseConnection();
  host_ = host;
  port_ = port;
  secure_ = secure;
  connection_ = LDC_NewConnection(host, port);
  if (!connection_) return -207;
  int version = 3;
  LDC_SetOption(connection_, LDC_OPT_PROTOCOL_VERSION, &version);
  // Installed before the first request goes out on this connection.
  if (secure) LDIR_InstallConnectionHooks(server_, connection_, nullptr, 1);
  state_ = kConnected;
  return 0;
}

int net_LdapReplicator::Load() {
  ViewContext* cx = entry_->context;
  if (cx && cx->ops) {
    if (cx->ops->showProgressText) cx->ops->showProgressText(cx, "Connecting to directory server...");
    if (cx->ops->setProgressPercent) cx->ops->setProgressPercent(cx, 0);
  }
  NET_ReplicationAddress a;
  if (!NET_ReadReplicationURL(entry_->record->address, &a)) return -209;
  if (NET_WorkingOffline() && strcasecmp(a.host.c_str(), "localhost") != 0) return -438;
  // The address serves only to find the server record; bind name and password come from that
  // record.
  server_ = FindOrAddServer(a.host.c_str(), a.port, a.dn.c_str());
  if (!server_) return -1;
  // Working copies, since the login steps replace or wipe them; StoreCredentials writes them back
  // at the end.
  bindName_ = Dup(server_->bindDN);
  bindPassword_ = Dup(server_->password);
  // A sync server remembered from an earlier load is contacted directly, in place of the server's
  // own host.
  if (server_->replication && server_->replication->syncURL && *server_->replication->syncURL) {
    LdcUrlDesc* d = nullptr;
    if (LDC_ParseURL(server_->replication->syncURL, &d) != 0 || !d || !d->lud_host) {
      if (d) LDC_FreeURLDesc(d);
      return -1;
    }
    const bool secure = (d->lud_options & LDC_URL_OPT_SECURE) != 0;
    const int r = Connect(d->lud_host, d->lud_port ? d->lud_port : (secure ? 636 : 389), secure);
    // Freed only after Connect, which is passed the host text inside it and copies that into
    // host_.
    LDC_FreeURLDesc(d);
    return r;
  }
  return Connect(server_->serverName, server_->port, server_->isSecure != 0);
}

// Settles the credentials and sends the first request. Without authentication, or when the user
// gives none, it goes straight to the root entry without binding. The name and password prompt
// appears only when no bind DN is known; with a DN, just the password is asked for.
int net_LdapReplicator::StartReplication() {
  bool haveCredentials = false;
  ViewContext* cx = entry_->context;
  if (server_->enableAuth) {
    const bool saved = AtSavedServer();
    // The record's password is dropped when it is not meant to be kept, or when this peer is not
    // the one it was saved for; the user is then asked.
    if (!server_->savePassword || !saved) Wipe(bindPassword_);
    haveCredentials = bindName_ && bindPassword_;
    if (!haveCredentials && cx && cx->ops) {
      char* user = nullptr;
      char* password = nullptr;
      if (!bindName_ && cx->ops->askUserAndPassword) {
        std::string prompt = "Please enter your %s and password for access to %s";
        const char* login = LDIR_AttributeLabel(server_, LDIR_ATTR_AUTH);
        prompt.replace(prompt.find("%s"), 2, login ? login : "user name");
        // Away from the saved server the prompt names the actual host, so the user sees where the
        // password will go.
        prompt.replace(prompt.find("%s"), 2, saved ? Description() : host_.c_str());
        if (cx->ops->askUserAndPassword(cx, prompt.c_str(), &user, &password) && user && password) {
          loginName_ = user;
          // loginName_ owns the text now; nulling this pointer keeps the free below from releasing
          // it.
          user = nullptr;
          haveCredentials = true;
        }
      } else if (bindName_ && cx->ops->askPassword) {
        std::string prompt = "Please enter your password for access to %s";
        prompt.replace(prompt.find("%s"), 2, saved ? Description() : host_.c_str());
        password = cx->ops->askPassword(cx, prompt.c_str());
        haveCredentials = password != nullptr;
      }
      if (password) {
        Wipe(bindPassword_);
        // Kept in the same obscured form as the record's password, so StoreCredentials can copy it
        // over unchanged; the typed text is wiped at once.
        bindPassword_ = SUI_ObscureString(password);
        Wipe(password);
      }
      std::free(user);
    }
  }
  if (haveCredentials && !bindName_ && loginName_) {
    state_ = kFindBindName;
    const char* attribute = LDIR_PrimaryAttributeName(server_, LDIR_ATTR_AUTH);
    // The login name "ab" with the attribute "uid" gives "(uid=ab)". Escaping keeps characters
    // such as "*" or ")" in the name from changing the filter's meaning.
    const std::string filter = "(" + std::string(attribute ? attribute : "uid") + "=" +
                               LDIR_EscapeFilterValue(loginName_, std::strlen(loginName_)) + ")";
    char name[] = "cn";
    char* attrs[] = {name, nullptr};
    msgid_ = LDC_Search(connection_, server_->searchBase ? server_->searchBase : "", LDC_SCOPE_SUBTREE, filter.c_str(),
                        attrs, 0);
    return msgid_ < 0 ? SearchFailed() : 0;
  }
  if (haveCredentials) {
    state_ = kBinding;
    char* plain = bindPassword_ ? SUI_RevealString(bindPassword_) : nullptr;
    if (!plain) return -207;
    msgid_ = LDC_SimpleBind(connection_, bindName_ ? bindName_ : "", plain);
    // The readable password exists only around the bind request; the member stays obscured.
    Wipe(plain);
    return msgid_ < 0 ? SearchFailed(kBindFailed) : 0;
  }
  return SearchRoot();
}

// A base search on the empty DN reads the server's root entry, which announces the change log and
// its range.
int net_LdapReplicator::SearchRoot() {
  state_ = kRootEntry;
  rootSeen_ = false;
  char a0[] = "changelog", a1[] = "firstChangeNumber", a2[] = "lastChangeNumber", a3[] = "dataVersion",
       a4[] = "zqAddressBookSyncURL";
  char* attrs[] = {a0, a1, a2, a3, a4, nullptr};
  msgid_ = LDC_Search(connection_, "", LDC_SCOPE_BASE, "objectclass=*", attrs, 0);
  return msgid_ < 0 ? SearchFailed() : 0;
}

int net_LdapReplicator::OnSearchEntry(LdcMessage* message) {
  switch (state_) {
    case kFindBindName: {
      // A bind needs exactly one DN, so a second match ends the load instead of picking one of
      // them.
      if (++bindEntries_ > 1)
        return Fail("Mail id invalid or not unique, cannot resolve to directory authorization entry.");
      char* dn = LDC_EntryDN(connection_, message);
      std::free(bindName_);
      bindName_ = Dup(dn);
      LDC_FreeMem(dn);
      return 0;
    }
    case kRootEntry: return ReadRoot(message);
    case kChange: {
      char** target = LDC_GetValues(connection_, message, "targetdn");
      char** type = LDC_GetValues(connection_, message, "changetype");
      int r = 0;
      // A change without a target or a type cannot be applied, and passing over it would leave the
      // replica wrong, so the load ends.
      if (!target || !target[0] || !type || !type[0]) {
        r = Fail(kLogIncomplete);
      } else if (strcasecmp(type[0], "add") == 0) {
        pending_.push_back(target[0]);
      } else if (strcasecmp(type[0], "modify") == 0) {
        // A modified entry is removed and then fetched anew as if added, so no old values remain.
        // If it is gone from the server by then, the removal was already right.
        AB_ReplicateDeletion(replica_, target[0]);
        pending_.push_back(target[0]);
      } else if (strcasecmp(type[0], "delete") == 0) {
        AB_ReplicateDeletion(replica_, target[0]);
        Progress();
      }
      if (target) LDC_FreeValues(target);
      if (type) LDC_FreeValues(type);
      changeSeen_ = true;
      return r;
    }
    case kFetch:
    case kCopyAll: return StoreEntry(message);
    default: return 0;
  }
}

int net_LdapReplicator::OnSearchDone() {
  switch (state_) {
    case kFindBindName:
      if (!bindName_) return Fail("Mail id invalid or not unique, cannot resolve to directory authorization entry.");
      state_ = kConnected;
      return StartReplication();
    case kRootEntry:
      // The search can succeed without returning any entry, in which case ReadRoot never ran.
      if (!rootSeen_) return Fail(kIncomplete);
      if (reconnect_) return 0;  // starts again at the next poll
      return NextChange(true);
    case kChange:
    case kFetch: return NextPending();
    case kCopyAll:
      // The position is the lastChange_ read before the copy began, so changes made on the server
      // meanwhile are replayed by the next load. A copy that added nothing keeps -1, and the next
      // load copies again.
      if (entriesAdded_) server_->replication->lastChangeNumber = lastChange_;
      if (server_->replication->lastChangeNumber >= 0) StoreCredentials();
      return NET_LDAP_DONE;
    default: return NET_LDAP_DONE;
  }
}

int net_LdapReplicator::ReadRoot(LdcMessage* entry) {
  rootSeen_ = true;
  // The first value of an attribute as a text of its own, or an empty string when it is absent;
  // the value list is freed here.
  auto first = [&](const char* name) -> std::string {
    std::string out;
    if (char** v = LDC_GetValues(connection_, entry, name)) {
      if (v[0]) out = v[0];
      LDC_FreeValues(v);
    }
    return out;
  };
  const std::string log = first("changelog"), firstNo = first("firstChangeNumber"), lastNo = first("lastChangeNumber"),
                    version = first("dataVersion"), sync = first("zqAddressBookSyncURL");
  // The four change log values are required; the sync address is optional.
  if (log.empty() || firstNo.empty() || lastNo.empty() || version.empty()) return Fail(kIncomplete);
  // A sync server's root entry is read after the first server's.
  std::free(changeLogDn_);
  std::free(dataVersion_);
  changeLogDn_ = strdup(log.c_str());
  dataVersion_ = strdup(version.c_str());
  firstChange_ = static_cast<int32_t>(std::strtol(firstNo.c_str(), nullptr, 10));
  lastChange_ = static_cast<int32_t>(std::strtol(lastNo.c_str(), nullptr, 10));
  if (!sync.empty()) {
    LdcUrlDesc* d = nullptr;
    if (LDC_ParseURL(sync.c_str(), &d) != 0 || !d || !d->lud_host) {
      if (d) LDC_FreeURLDesc(d);
      return Fail(kIncomplete);
    }
    if (!server_->replication) server_->replication = new LDIR_Replication{};
    std::free(server_->replication->syncURL);
    server_->replication->syncURL = strdup(sync.c_str());
    const bool secure = (d->lud_options & LDC_URL_OPT_SECURE) != 0;
    const int port = d->lud_port ? d->lud_port : (secure ? 636 : 389);
    // Copied because the descriptor that owns the host text is freed on the next line.
    const std::string host = d->lud_host;
    LDC_FreeURLDesc(d);
    // A sync address that names the peer already connected needs no new connection, and the check
    // of the replica follows at once.
    if (strcasecmp(host.c_str(), host_.c_str()) != 0 || port != port_) {
      if (Connect(host.c_str(), port, secure) != 0) return Fail(kBusy);
      reconnect_ = true;
      return 0;
    }
  }
  const int check = LDIR_PrepareReplica(server_, dataVersion_, firstChange_, lastChange_);
  if (check != 0) {
    // With -1 there is no earlier replica to lose, so the question is left out on a first run.
    // Declining ends the load with the old position untouched.
    if (server_->replication && server_->replication->lastChangeNumber != -1) {
      std::string q =
          "Orchestrelle is unable to update your %s replica.\nThe data is either too old or is corrupt.  Do "
          "you want to recreate the replica?";
      q.replace(q.find("%s"), 2, Description());
      ViewContext* cx = entry_->context;
      if (!cx || !cx->ops || !cx->ops->askConfirm || !cx->ops->askConfirm(cx, q.c_str())) return -1;
    }
    if (!server_->replication) return Fail(kIncomplete);
    // Makes NextChange choose the full copy; the new data version is recorded along with it.
    server_->replication->lastChangeNumber = -1;
    std::free(server_->replication->dataVersion);
    server_->replication->dataVersion = strdup(dataVersion_);
  }
  replica_ = AB_BeginReplication(entry_->context, server_);
  if (!replica_) return Fail(kBusy);
  return 0;
}

// Picks the next request from the replica's position. If the position is 41 and the server's last
// change is 44, total_ becomes 3 and the first filter is "(changenumber=42)"; the load ends once
// 44 has been applied.
int net_LdapReplicator::NextChange(bool first) {
  LDIR_Replication* r = server_->replication;
  if (!r) return Fail(kIncomplete);
  if (r->lastChangeNumber == -1) {
    state_ = kCopyAll;
    // The replica is emptied before the copy, so entries that left the directory do not survive
    // it.
    AB_RestartReplica(replica_);
    msgid_ = LDC_Search(connection_, server_->searchBase ? server_->searchBase : "", LDC_SCOPE_SUBTREE,
                        LDIR_ReplicationFilter(server_), const_cast<char**>(AB_ReplicationAttributeNames(replica_)), 0);
    return msgid_ < 0 ? SearchFailed() : 0;
  }
  if (lastChange_ > r->lastChangeNumber) {
    state_ = kChange;
    // Fixed at the first change, as the distance shrinks with each one applied and the percentage
    // needs a constant total.
    if (first) total_ = lastChange_ - r->lastChangeNumber;
    char filter[48];
    std::snprintf(filter, sizeof filter, "(changenumber=%d)", r->lastChangeNumber + 1);
    char a0[] = "targetdn", a1[] = "changetype";
    char* attrs[] = {a0, a1, nullptr};
    msgid_ = LDC_Search(connection_, changeLogDn_, LDC_SCOPE_ONELEVEL, filter, attrs, 0);
    return msgid_ < 0 ? SearchFailed() : 0;
  }
  // A replica that was up to date from the start has nothing new to store.
  if (!first) StoreCredentials();
  return NET_LDAP_DONE;
}

// Runs after a change search and again after each fetch, until the pending DNs are used up; only
// then does it go on to the next change.
int net_LdapReplicator::NextPending() {
  if (!pending_.empty()) {
    const std::string dn = pending_.back();
    pending_.pop_back();
    state_ = kFetch;
    msgid_ = LDC_Search(connection_, dn.c_str(), LDC_SCOPE_BASE, LDIR_ReplicationFilter(server_),
                        const_cast<char**>(AB_ReplicationAttributeNames(replica_)), 0);
    return msgid_ < 0 ? SearchFailed() : 0;
  }
  if (!changeSeen_) {
    Alert(kSearchFailed, Description(), 0x32);
    ShouldReportError(0x32);
    return -1;
  }
  // Advanced only after all entries of the change were handled, so a load broken off in the middle
  // of a change repeats that change next time.
  ++server_->replication->lastChangeNumber;
  return NextChange(false);
}

// Turns a directory entry into one value per replication attribute, taking only the first of
// several. An entry without a name, even in its DN, is passed over and the load goes on.
int net_LdapReplicator::StoreEntry(LdcMessage* entry) {
  const int32_t n = AB_ReplicationAttributeCount(replica_);
  const char** names = AB_ReplicationAttributeNames(replica_);
  std::vector<char**> held(n, nullptr);
  std::vector<char*> values(n, nullptr);
  char* dn = LDC_EntryDN(connection_, entry);
  std::vector<std::string> fromDn;
  // Reserved in full because values points into these strings; growth would move them and leave
  // those pointers dangling.
  fromDn.reserve(n);
  char** parts = dn ? LDC_SplitDN(dn, 0) : nullptr;
  // Finds the DN component of the given type, ignoring case. For "cn=A B,o=C" the type "o" yields
  // "C"; the check for "=" keeps "o" from matching "ou=".
  auto component = [&](const char* type) -> const char* {
    const size_t len = std::strlen(type);
    for (char** p = parts; p && *p; ++p)
      if (strncasecmp(*p, type, len) == 0 && (*p)[len] == '=') return *p + len + 1;
    return nullptr;
  };
  bool named = false;
  for (int32_t i = 0; i < n; ++i) {
    held[i] = LDC_GetValues(connection_, entry, names[i]);
    values[i] = held[i] && held[i][0] ? held[i][0] : nullptr;
    const bool isName = AB_ReplicationAttributeIs(replica_, static_cast<uint16_t>(i), 0);
    // Only these two attributes, looked up in the DN as cn and o, are filled in when the entry
    // itself lacks them.
    if (!values[i] && (isName || AB_ReplicationAttributeIs(replica_, static_cast<uint16_t>(i), 5)))
      if (const char* v = component(isName ? "cn" : "o")) {
        fromDn.emplace_back(v);
        values[i] = fromDn.back().data();
      }
    if (isName && values[i]) named = true;
  }
  bool added = false;
  if (named)
    if (AB_LDAPContainerInfo* l = replica_->GetLDAPContainer()) {
      added = l->AddReplicaEntry(nullptr, dn, values.data());
      l->Release();  // the reference GetLDAPContainer took
    }
  if (parts) LDC_FreeValues(parts);
  // Freed only now, since the values handed to AddReplicaEntry point into these lists.
  for (char** v : held)
    if (v) LDC_FreeValues(v);
  LDC_FreeMem(dn);
  if (added) {
    entriesAdded_ = true;
    Progress();
  }
  return 0;
}

void net_LdapReplicator::Progress() {
  ++count_;
  ViewContext* cx = entry_->context;
  if (!cx || !cx->ops) return;
  if (state_ == kFetch && total_ > 0 && cx->ops->setProgressPercent)
    cx->ops->setProgressPercent(cx, static_cast<int32_t>(static_cast<int64_t>(count_) * 100 / total_));
  // Reports thin out as the count grows: up to 19 each one is shown, around 250 every 25th.
  // Testing for less than 10 first also keeps the divisor from being 0.
  if (count_ < 10 || count_ % (count_ / 10) == 0) {
    char text[96];
    std::snprintf(text, sizeof text,
                  state_ == kFetch ? "Replicating directory change entry %d" : "Replicating directory entry %d",
                  count_);
    if (cx->ops->showProgressText) cx->ops->showProgressText(cx, text);
  }
}

}  // namespace

// The counterpart of NET_ReadReplicationURL: it escapes just the space and the percent sign, so
// "o=A B" becomes "o=A%20B" and reads back the same. The port is always written out. A record
// without a host name gives an empty string.
std::string NET_ReplicationURL(const LDIR_ServerRec* s) {
  if (!s || !s->serverName) return "";
  std::string base = s->searchBase ? s->searchBase : "";
  std::string escaped;
  for (char c : base) escaped += c == ' ' ? std::string("%20") : c == '%' ? std::string("%25") : std::string(1, c);
  return std::string("repl-ldap") + (s->isSecure ? "s" : "") + "://" + s->serverName + ":" + std::to_string(s->port) +
         "/" + escaped;
}

int NET_LiveReplicationJobs() { return static_cast<int>(Jobs().size()); }

bool NET_ReplicateDirectory(MSG_Pane* pane, LDIR_ServerRec* server, ViewContext* context) {
  // The pane's own window takes precedence; the context argument counts only without a pane.
  ViewContext* progress = pane ? MSG_ContextOfPane(pane) : context;
  if (!progress) return false;
  if (server && !LDIR_TestServerFlag(server, LDIR_FLAG_REPLICATE)) return false;
  // Only a job for a single named server gets a progress window; a run over all marked servers has
  // none.
  auto* job = new LdapReplicationJob(pane, progress, server != nullptr);
  if (server) {
    job->Add(server);
  } else {
    XPObjectList* cursor = LDIR_ServerList();
    while (void* p = XP_ListStepObject(&cursor))
      if (LDIR_TestServerFlag(static_cast<LDIR_ServerRec*>(p), LDIR_FLAG_REPLICATE))
        job->Add(static_cast<LDIR_ServerRec*>(p));
  }
  // From here on a started job looks after itself; it is deleted here only when no load could be
  // started.
  if (job->StartNext()) return true;
  delete job;
  return false;
}

net_LdapConnectionData* NET_NewLdapReplicator(ConnectionEntry* e, int* status) {
  URLRecord* r = e->record;
  // Live compares the pointer without reading through it, so the record's ownerData may hold
  // anything at this point.
  if (r->internalLoad && LdapReplicationJob::Live(r->ownerData)) {
    auto* h = new (std::nothrow) net_LdapReplicator(e);
    if (!h) *status = -207;
    return h;
  }
  // From outside: a job of its own for this address (its user part unused).
  NET_ReplicationAddress a;
  if (!NET_ReadReplicationURL(r->address, &a)) {
    *status = -209;
    return nullptr;
  }
  auto* job = new (std::nothrow) LdapReplicationJob(nullptr, e->context, true);
  if (!job) {
    *status = -207;
    return nullptr;
  }
  // A temporary record whose texts are borrowed from the parsed address. It lets
  // NET_ReplicationURL build the new address from host, port, DN and transport alone.
  LDIR_ServerRec named{};
  named.serverName = a.host.data();
  named.searchBase = a.dn.data();
  named.port = a.port;
  named.isSecure = a.secure;
  job->SetSingleUrl(NET_ReplicationURL(&named).c_str());
  // The texts still belong to the parsed address, so the temporary record lets go of them once the
  // URL is built.
  named.serverName = named.searchBase = nullptr;
  if (!job->StartNext()) {
    delete job;
    *status = -207;
    return nullptr;
  }
  *status = -1;
  // The started job brings its own load back through the first branch above, this time with a live
  // job in its record.
  return nullptr;
}

// The go-offline sequence replicates every marked server.
static bool ReplicateMarkedServers(MSG_Pane* pane) { return NET_ReplicateDirectory(pane, nullptr); }
void NET_InstallReplicationSlot() {
  // Zeroed first, so that every slot other than the one set below is null.
  MSG_ServiceOps ops = {};
  ops.replicateDirectories = ReplicateMarkedServers;
  MSG_InstallServiceOps(ops);
}
