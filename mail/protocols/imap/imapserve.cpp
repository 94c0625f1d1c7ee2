// URL processing on a connection's thread: one ServeCurrentLoad per URL
// brings the connection to the state the URL needs (greeting, capabilities,
// sign-in, server information) and runs the URL's action in the
// authenticated or the selected state. The thread never calls the mail
// library itself: every answer it needs from the main thread comes through
// an event it waits for. At the end of every URL the connection status is
// -1, which ends the load in the service routine.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "mail/protocols/imap/imapconn.h"
#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/protocols/imap/imapshell.h"
#include "mail/protocols/imap/imapurl.h"
#include "mail/protocols/pop3state.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/rtmonitor.h"
#include "runtime/rtthread.h"
#include "runtime/rttime.h"
#include "runtime/xp_msg.h"

namespace {

constexpr int32_t kConnectFailure = -205;
constexpr int32_t kNotImap4Server = -464;
constexpr int32_t kOpeningFolder = 15298;
constexpr int32_t kLookingForFolders = 15301;
constexpr const char kLoginFailed[] = "Login failed.";
constexpr const char kInvalidUrl[] = "Invalid IMAP4 url";

void Wipe(char* secret) {
  if (!secret) return;
  volatile char* p = secret;
  while (*p) *p++ = '\0';
  free(secret);
}

void WipeString(std::string& s) {
  volatile char* p = s.empty() ? nullptr : &s[0];
  for (size_t i = 0; p && i < s.size(); ++i) p[i] = '\0';
  s.clear();
}

struct HostQuery {
  const char* host;
  char* answer;  // new text from the mail library
};

struct PasswordRecord {
  const char* host;
  const char* password;
};

struct SizeQuery {
  const char* host;
  const char* mailbox;
  uint32_t uid;
  uint32_t size;
};

void* RootOf(TSkeinwalkImapConnection* c) {
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  ConnectionEntry* e = c->ActiveEntry();
  return lib && lib->mailRoot && e ? lib->mailRoot(e->context) : nullptr;
}

void UserNameEvent(void* connection, void* record) {
  auto* c = static_cast<TSkeinwalkImapConnection*>(connection);
  auto* q = static_cast<HostQuery*>(record);
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  void* root = RootOf(c);
  q->answer = lib && lib->hostUserName && root ? lib->hostUserName(root, q->host) : nullptr;
  c->SignalEventCompletion();
}

void RememberPasswordEvent(void* connection, void* record) {
  auto* c = static_cast<TSkeinwalkImapConnection*>(connection);
  auto* r = static_cast<PasswordRecord*>(record);
  IMAP_HostInfoSetPassword(r->host, r->password);
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  void* root = RootOf(c);
  if (lib && lib->hostSetPassword && root) lib->hostSetPassword(root, r->host, r->password);
  c->SignalEventCompletion();
}

void NewMailStateEvent(void*, void* state) {
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  if (lib && lib->newMailState) lib->newMailState(static_cast<int32_t>(reinterpret_cast<intptr_t>(state)));
}

void SummarySizeEvent(void* connection, void* record) {
  auto* c = static_cast<TSkeinwalkImapConnection*>(connection);
  auto* q = static_cast<SizeQuery*>(record);
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  ConnectionEntry* e = c->ActiveEntry();
  q->size = lib && lib->summaryMessageSize && e ? lib->summaryMessageSize(e->context, q->host, q->mailbox, q->uid) : 0;
  c->SignalEventCompletion();
}

struct ValidityQuery {
  const char* host;
  const char* mailbox;
  int64_t value;
};

void FolderValidityEvent(void* connection, void* record) {
  auto* c = static_cast<TSkeinwalkImapConnection*>(connection);
  auto* q = static_cast<ValidityQuery*>(record);
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  ConnectionEntry* e = c->ActiveEntry();
  q->value = lib && lib->folderUidValidity && e ? lib->folderUidValidity(e->context, q->host, q->mailbox) : -1;
  c->SignalEventCompletion();
}

void NewMailCheckRunningEvent(void* connection, void* result) {
  auto* c = static_cast<TSkeinwalkImapConnection*>(connection);
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  *static_cast<bool*>(result) = lib && lib->newMailCheckRunning && lib->newMailCheckRunning();
  c->SignalEventCompletion();
}

void CopyResultEvent(void* connection, void* code) {
  auto* c = static_cast<TSkeinwalkImapConnection*>(connection);
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  ConnectionEntry* e = c->ActiveEntry();
  if (lib && lib->copyResult && e) lib->copyResult(e->context, static_cast<int32_t>(reinterpret_cast<intptr_t>(code)));
}

void PostNewMailState(TSkeinwalkImapConnection* c, int32_t state) {
  IMAP_SetNewMailState(state);
  c->PostEvent(NewMailStateEvent, reinterpret_cast<void*>(static_cast<intptr_t>(state)), true, false);
}

// The file the load's post data names, a new text or null.
char* PostDataFile(TSkeinwalkImapConnection* c) {
  char* file = nullptr;
  RtMonitor* net = PR_MonitorFind("libnet");
  if (net) PR_MonitorEnter(net);
  ConnectionEntry* e = c->ActiveEntry();
  if (e && e->record && e->record->postData) file = strdup(e->record->postData);
  if (net) PR_MonitorExit(net);
  return file;
}

bool HasImap4(uint32_t caps) { return caps & (kImapIMAP4 | kImapIMAP4rev1 | kImapIMAP4Other); }

bool Succeeded(TImapServerState& s) { return s.CanContinue() && !s.CommandFailed(); }

// A notice to the mail library, run on the main thread with the table and
// the load's window; it carries copies of what it tells.
struct Notice {
  std::function<void(const ImapMailLibrary&, ViewContext*)> tell;
};

void NoticeEvent(void* connection, void* record) {
  auto* c = static_cast<TSkeinwalkImapConnection*>(connection);
  auto* n = static_cast<Notice*>(record);
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  ConnectionEntry* e = c->ActiveEntry();
  if (lib) n->tell(*lib, e ? e->context : nullptr);
  delete n;
}

void WaitedNoticeEvent(void* connection, void* record) {
  NoticeEvent(connection, record);
  static_cast<TSkeinwalkImapConnection*>(connection)->SignalEventCompletion();
}

void PostNotice(TSkeinwalkImapConnection* c, bool wait,
                std::function<void(const ImapMailLibrary&, ViewContext*)> tell) {
  auto* n = new (std::nothrow) Notice{std::move(tell)};
  if (!n) {
    c->ReportOutOfMemory();
    return;
  }
  if (!c->PostEvent(wait ? WaitedNoticeEvent : NoticeEvent, n, true, wait) && !wait) delete n;
}

std::string Text(const char* text) { return text ? text : ""; }

bool SeveralMessages(const char* ids) { return ids && (strchr(ids, ',') || strchr(ids, ':')); }

}  // namespace

void TSkeinwalkImapConnection::ServeCurrentLoad() {
  TIMAPUrl* url = CurrentUrl();
  if (!url || !url->IsValid()) {
    AlertUser(kInvalidUrl);
    SetActiveEntryStatus(-1);
    StoreConnectionStatus(-1);
    SetPseudoInterrupted(false);
    return;
  }
  serverState_.ResetForCommand();
  if (ReadConnectionStatus() == 100 || ReadConnectionStatus() == 101 || NeedGreeting()) ConnectToServer();
  if (!DeathRequested() && ReadConnectionStatus() >= 0) RefreshSecurityStatus();

  bool loginFailed = false;
  if (!DeathRequested() && ReadConnectionStatus() >= 0 && serverState_.ImapState() == 0) {
    if (serverState_.Capabilities() == 0) Capability();
    if (!HasImap4(serverState_.Capabilities())) {
      AlertUserById(kNotImap4Server);
      SetActiveEntryStatus(-1);
      StoreConnectionStatus(-1);
    } else {
      loginFailed = !SignInToServer();
    }
  }
  if (!DeathRequested() && ReadConnectionStatus() >= 0) {
    DiscoverMailboxesIfNeeded();
    if (url->SelectedState()) ServeSelectedStateAction();
    else ServeAuthenticatedStateAction();
    if (!loginFailed && ReadConnectionStatus() < 0) HandleFolderUrlAction();
    // A reused connection's entry starts at 0, not at the connect step's
    // code, so a refused last command (COPY, DELETE, RENAME) has to fail
    // the load itself.
    if (serverState_.CanContinue() && ReadConnectionStatus() >= 0) SetActiveEntryStatus(0);
    else if (ActiveEntryStatus() >= 0) SetActiveEntryStatus(-1);
    StoreConnectionStatus(-1);
    if (DeathRequested()) HandleFolderUrlAction();
  } else if (!loginFailed) {
    HandleFolderUrlAction();
  }
  if (ReadConnectionStatus() >= 0) StoreConnectionStatus(-1);
  // A load that never got as far as a command did not succeed.
  if (ActiveEntryStatus() > 0) SetActiveEntryStatus(-1);
  SetPseudoInterrupted(false);
}

void TSkeinwalkImapConnection::ConnectToServer() {
  while (!DeathRequested() && ReadConnectionStatus() == 100) {
    PostEvent(IMAP_ContinueConnectEvent, nullptr, true, true);
    if (ReadConnectionStatus() == 100 && !DeathRequested()) WaitForIoReady();
  }
  if (ReadConnectionStatus() == 101 || (ReadConnectionStatus() >= 0 && NeedGreeting())) {
    char* line = ReadLine();
    if (!line) {
      StoreConnectionStatus(kConnectFailure);
    } else if (strncasecmp(line, "* OK", 4) == 0) {
      StoreConnectionStatus(0);
      IMAP_SetGreetedWithPreauth(false);
    } else if (strncasecmp(line, "* PREAUTH", 9) == 0) {
      serverState_.SetAuthenticated();
      IMAP_SetGreetedWithPreauth(true);
      PostNotice(this, false, [](const ImapMailLibrary& lib, ViewContext* context) {
        if (lib.preauthenticated) lib.preauthenticated(context);
      });
      if (IMAP_NewMailState() == 2) PostNewMailState(this, 1);
      if (serverState_.Capabilities() == 0) Capability();
      if (!HasImap4(serverState_.Capabilities())) {
        AlertUserById(kNotImap4Server);
        SetActiveEntryStatus(-1);
        StoreConnectionStatus(-1);
        IMAP_SetGreetedWithPreauth(false);
      } else {
        GetServerInfoOnce();
        StoreConnectionStatus(0);
      }
    } else {
      IMAP_SetGreetedWithPreauth(false);
      StoreConnectionStatus(kConnectFailure);
    }
    free(line);
    SetNeedGreeting(false);
  }
  if (ReadConnectionStatus() < 0) SetActiveEntryStatus(ReadConnectionStatus());
  if (ReadConnectionStatus() < 0 && ReadConnectionStatus() != -1 && !DeathRequested()) {
    bool biffRunning = false;
    PostEvent(NewMailCheckRunningEvent, &biffRunning, true, true);
    if (!biffRunning) AlertUserById(kConnectFailure);
  }
}

bool TSkeinwalkImapConnection::SignInToServer() {
  char* password = IMAP_HostInfoPassword(HostName());
  bool succeeded = false;
  int32_t attempts = 0;
  while (attempts < 4 && !DeathRequested()) {
    HostQuery user{HostName(), nullptr};
    if (!PostEvent(UserNameEvent, &user, true, true) || !user.answer) {
      SetActiveEntryStatus(-1);
      break;
    }
    if (!password) {
      // A timed new-mail check never asks for a password: it only looks
      // when the user already signed in or the password is kept.
      if (currentUrl_ && currentUrl_->Action() == kImapBiff) {
        free(user.answer);
        SetActiveEntryStatus(-1);
        break;
      }
      PostEvent(IMAP_PasswordPromptEvent, user.answer, true, true);
      password = IMAP_HostInfoPassword(HostName());
      if (!password) {
        free(user.answer);
        SetActiveEntryStatus(-1);
        break;
      }
    }
    bool alerts = serverState_.ReportFailures();
    serverState_.SetReportFailures(false);
    bool authLogin = true;
    PREF_ReadBool("mail.auth_login", &authLogin);
    if (!authLogin) {
      Login(user.answer, password);
    } else {
      if (serverState_.Capabilities() == 0) Capability();
      if (serverState_.Capabilities() & kImapAuthPlain) {
        Authenticate(user.answer, password, kImapAuthPlain);
        ++attempts;
      } else if (serverState_.Capabilities() & kImapAuthLogin) {
        Authenticate(user.answer, password, kImapAuthLogin);
        ++attempts;
      } else {
        Login(user.answer, password);
      }
    }
    // The line with the password stays nowhere.
    WipeString(commandBuffer_);
    free(user.answer);
    bool ok = serverState_.CanContinue() && !serverState_.CommandFailed();
    if (!ok && !DeathRequested()) {
      AlertUser(kLoginFailed);
      IMAP_HostInfoSetPassword(HostName(), nullptr);
      Wipe(password);
      password = nullptr;
      PostNewMailState(this, 2);
    }
    serverState_.SetReportFailures(alerts);
    if (ok) {
      RememberHostPassword(HostName(), password);
      bool first = !IMAP_HostInfoLoggedInOnce(HostName());
      if (first) IMAP_HostInfoSetLoggedInOnce(HostName());
      NET_SetPop3Password(password);
      if (first && IMAP_NewMailState() == 2) PostNewMailState(this, 1);
      serverState_.SetAuthenticated();
      GetServerInfoOnce();
      succeeded = true;
      break;
    }
    ++attempts;
  }
  Wipe(password);
  if (!succeeded) {
    SetActiveEntryStatus(-1);
    PostNewMailState(this, 2);
    HandleFolderUrlAction();
    StoreConnectionStatus(-1);
  }
  return succeeded;
}

void TSkeinwalkImapConnection::ReportCopyResult(int32_t code) {
  PostEvent(CopyResultEvent, reinterpret_cast<void*>(static_cast<intptr_t>(code)), true, false);
}

void TSkeinwalkImapConnection::RememberHostPassword(const char* host, const char* password) {
  PasswordRecord r{host, password};
  PostEvent(RememberPasswordEvent, &r, true, true);
}

void TSkeinwalkImapConnection::GetServerInfoOnce() {
  uint32_t caps = serverState_.Capabilities();
  if (caps & kImapXServerInfo) {
    XServerInfo();
    if (Succeeded(serverState_)) PostServerUrls(true);
  } else if (caps & kImapXCorvanis) {
    CorvanisCommand();
    if (Succeeded(serverState_)) PostServerUrls(false);
  }
  if ((caps & kImapNamespace) && IMAP_HostInfoOverrideNamespaces(HostName()) &&
      !IMAP_HostInfoNamespacesCommitted(HostName()))
    Namespace();
}

// The answers live on the heap: a dying thread stops waiting, and the
// notice may still run after this frame is gone.
bool TSkeinwalkImapConnection::ShortHeaderListAllowed() {
  auto allowed = std::make_shared<bool>(false);
  std::string host = Text(HostName());
  PostNotice(this, true, [allowed, host](const ImapMailLibrary& lib, ViewContext* context) {
    *allowed = lib.fullHeadersNeeded && !lib.fullHeadersNeeded(context, host.c_str());
  });
  return *allowed && !DeathRequested();
}

std::string TSkeinwalkImapConnection::ExtraHeaderNames() {
  auto names = std::make_shared<std::string>();
  std::string host = Text(HostName());
  PostNotice(this, true, [names, host](const ImapMailLibrary& lib, ViewContext* context) {
    char* extra = lib.extraHeaderNames ? lib.extraHeaderNames(context, host.c_str()) : nullptr;
    *names = extra ? extra : "";
    free(extra);
  });
  if (DeathRequested()) return "";
  // Only header names go into the command.
  for (char ch : *names)
    if (ch == '\r' || ch == '\n' || ch == '(' || ch == ')' || ch == '"') return "";
  return *names;
}

void TSkeinwalkImapConnection::PostMessagesDeleted(bool all, const char* ids) {
  TIMAPUrl* url = CurrentUrl();
  char* canonical = url ? url->SourceMailboxCopy() : nullptr;
  std::string host = Text(HostName()), mailbox = Text(canonical), list = Text(ids);
  free(canonical);
  PostNotice(this, false, [=](const ImapMailLibrary& lib, ViewContext* context) {
    if (lib.messagesDeleted)
      lib.messagesDeleted(context, host.c_str(), mailbox.c_str(), all, all ? nullptr : list.c_str());
  });
}

void TSkeinwalkImapConnection::PostServerUrls(bool all) {
  std::string host = Text(HostName()), account = serverState_.ManageAccountUrl();
  std::string lists = all ? serverState_.ManageListsUrl() : "", filters = all ? serverState_.ManageFiltersUrl() : "";
  PostNotice(this, false, [=](const ImapMailLibrary& lib, ViewContext*) {
    if (lib.serverUrls)
      lib.serverUrls(host.c_str(), account.c_str(), all ? lists.c_str() : nullptr, all ? filters.c_str() : nullptr);
  });
}

uint32_t TSkeinwalkImapConnection::MessageSizeFromSummary(const char* messageSet, bool) {
  if (DeathRequested() || !messageSet) return 0;
  TIMAPUrl* url = CurrentUrl();
  char* mailbox = url ? url->SourceMailboxCopy() : nullptr;
  SizeQuery q{HostName(), mailbox, static_cast<uint32_t>(strtoul(messageSet, nullptr, 10)), 0};
  if (!PostEvent(SummarySizeEvent, &q, true, true)) q.size = 0;
  free(mailbox);
  return DeathRequested() ? 0 : q.size;
}

// The body shell's content state: 1 shows attachments inline, 2 leaves
// them to be loaded on demand.
static int32_t ShellContentState(TSkeinwalkImapConnection* c) { return IMAP_GetInlineAttachmentsPref(c) ? 1 : 2; }

// Generates from a shell the host's cache holds; false when it holds none
// for this message, mailbox and content state.
bool TSkeinwalkImapConnection::GenerateFromCachedShell(uint32_t uid, int32_t contentState, const char* part) {
  const char* selected = serverState_.SelectedMailbox();
  TIMAPBodyShell* shell = IMAP_HostInfoFindShell(HostName(), uid, selected ? selected : "", contentState);
  if (!shell) return false;
  IMAP_Trace(this, "SHELL", nullptr,
             part ? "Loading Part, using cached shell." : "Loading message, using cached shell.");
  shell->SetConnection(this);
  serverState_.SetBodyShell(shell);
  shell->Generate(part);
  serverState_.SetBodyShell(nullptr);
  shell->Release();
  return true;
}

void TSkeinwalkImapConnection::FetchOneMessage(const char* ids, bool byUid) {
  uint32_t size = MessageSizeFromSummary(ids, byUid);
  TIMAPUrl* url = CurrentUrl();
  const ImapPrefs& prefs = IMAP_Prefs();
  if (prefs.mimePartsOnDemand && IMAP_PartsOnDemandAllowed(this) && !IMAP_AllPartsRequested(this) &&
      serverState_.HasIMAP4rev1() &&
      size > static_cast<uint32_t>(std::max<int32_t>(prefs.mimePartsOnDemandThreshold, 0)) && url &&
      !url->PartRequested()) {
    int32_t state = ShellContentState(this);
    IMAP_SetContentState(this, state);
    uint32_t uid = static_cast<uint32_t>(strtoul(ids, nullptr, 10));
    if (byUid && GenerateFromCachedShell(uid, state, nullptr)) return;
    FetchStructureOrWhole(ids, byUid, size);
    return;
  }
  IMAP_SetContentState(this, 0);
  FetchInChunksIfWanted(ids, kFetchWholeMessage, byUid, nullptr, size, true);
}

void TSkeinwalkImapConnection::FetchOnePart(const char* ids, const char* part) {
  int32_t state = ShellContentState(this);
  IMAP_SetContentState(this, state);
  uint32_t uid = static_cast<uint32_t>(strtoul(ids, nullptr, 10));
  if (GenerateFromCachedShell(uid, state, part)) return;
  IMAP_Trace(this, "SHELL", nullptr, "Loading part, shell not found in cache!");
  FetchStructureOrWhole(ids, true, MessageSizeFromSummary(ids, true));
}

// A server that answers the structure fetch without a BODYSTRUCTURE would
// leave the window with nothing: the message then loads whole.
void TSkeinwalkImapConnection::FetchStructureOrWhole(const char* ids, bool byUid, uint32_t size) {
  uint32_t before = serverState_.ShellsGenerated();
  FetchBodyStructure(ids, byUid);
  if (serverState_.ShellsGenerated() != before || !Succeeded(serverState_) || DeathRequested() || PseudoInterrupted())
    return;
  IMAP_SetContentState(this, 0);
  FetchInChunksIfWanted(ids, kFetchWholeMessage, byUid, nullptr, size, true);
}

namespace {

// An append names the mailbox it files into; without one nothing can be
// filed, and that is the load's failure, not a shortage of memory.
bool NamesNoMailbox(TIMAPUrl* url) {
  if (url->Action() != kImapAppendFromFile) return false;
  char* canonical = url->SourceMailboxCopy();
  const bool none = !canonical || !*canonical;
  free(canonical);
  return none;
}

// Loads that act on messages they name by id; a refresh or new-mail check
// that finds another generation has done its work by reloading.
bool NamesMessages(int32_t action) {
  switch (action) {
    case kImapFetch:
    case kImapHeader:
    case kImapDeleteMsg:
    case kImapAddMsgFlags:
    case kImapSubtractMsgFlags:
    case kImapSetMsgFlags:
    case kImapOnlineCopy:
    case kImapOnlineMove:
    case kImapOnlineToOfflineCopy:
    case kImapOnlineToOfflineMove: return true;
    default: return false;
  }
}

}  // namespace

void TSkeinwalkImapConnection::ServeSelectedStateAction() {
  TIMAPUrl* url = CurrentUrl();
  if (NamesNoMailbox(url)) {
    StoreConnectionStatus(-1);
    SetActiveEntryStatus(-1);
    return;
  }
  char* serverName = url->ServerSourceMailbox();
  char* mailbox = serverName ? ConvertMailboxName(serverName, true) : nullptr;
  free(serverName);
  if (!mailbox) {
    if (!DeathRequested()) ReportOutOfMemory();
    return;
  }
  IMAP_InboxWriteGuard guard(strcasecmp(mailbox, "INBOX") == 0);
  int32_t action = url->Action();
  if (action == kImapBiff && IMAP_InboxWritesInProgress() > 1) {
    free(mailbox);
    return;
  }
  bool newlySelected = true;
  const char* selected = serverState_.SelectedMailbox();
  if (serverState_.ImapState() == 2 && selected && strcmp(selected, mailbox) != 0) {
    if (deletedFlagStored_) {
      Close();
      deletedFlagStored_ = false;
    }
    if (serverState_.CanContinue()) SelectMailbox(mailbox);
  } else if (serverState_.ImapState() == 2 && !selected) {
    SelectMailbox(mailbox);
  } else if (serverState_.ImapState() == 2) {
    ProgressById(kOpeningFolder);
    if (noopOnReuse_) {
      ++reuseNoopCount_;
      int32_t every = IMAP_Prefs().noopCheckCount;
      PREF_ReadInt("mail.imap.noop_check_count", &every);
      if (every >= 1 && reuseNoopCount_ % every == 0) Check();
      else Noop();
      noopOnReuse_ = false;
    }
    newlySelected = false;
  } else {
    SelectMailbox(mailbox);
  }
  bool validityHolds = true;
  if (Succeeded(serverState_) && newlySelected && action != kImapSelect && action != kImapLiteSelect) {
    char* name = url->SourceMailboxCopy();
    ValidityQuery q{HostName(), name, -1};
    if (!PostEvent(FolderValidityEvent, &q, true, true)) ReportOutOfMemory();
    free(name);
    if (!DeathRequested()) validityHolds = q.value == -1 || q.value == static_cast<int64_t>(serverState_.UidValidity());
  }
  // An append names no messages, so an old generation's ids cannot mislead
  // it: the message is filed whatever the summary thinks of the mailbox.
  if (action == kImapAppendFromFile) validityHolds = true;
  if (!Succeeded(serverState_) || DeathRequested() || (!validityHolds && action != kImapDeleteAllMsgs)) {
    // The ids the URL names belong to another generation of the mailbox:
    // the folder is reloaded instead, and what the load asked of those
    // messages was not done.
    if (Succeeded(serverState_) && !validityHolds && !DeathRequested()) {
      SyncSelectedMailbox(false);
      if (NamesMessages(action)) {
        StoreConnectionStatus(-1);
        SetActiveEntryStatus(-1);
      }
    }
    free(mailbox);
    return;
  }

  char* ids = url->MessageIdsCopy();
  bool byUid = url->IdsAreUids();
  switch (action) {
    case kImapFetch: {
      if (!ids) {
        ReportOutOfMemory();
        break;
      }
      if (SeveralMessages(ids)) {
        FetchByKind(ids, kFetchWholeMessageUnseen, byUid, 0, 0, nullptr);
        break;
      }
      char* section = url->SectionCopy();
      if (!section || !*section) FetchOneMessage(ids, byUid);
      else if (byUid) FetchOnePart(ids, section);
      free(section);
      break;
    }
    case kImapHeader:
      if (ids) FetchByKind(ids, kFetchHeadersAndFlags, byUid, 0, 0, nullptr);
      else ReportOutOfMemory();
      break;
    case kImapSearch: {
      char* criteria = url->CriteriaCopy();
      Search(criteria, byUid, true);
      free(criteria);
      break;
    }
    case kImapDeleteMsg:
      ProgressText(SeveralMessages(ids) ? "Deleting messages..." : "Deleting message...");
      Store(ids, "+FLAGS (\\Deleted)", byUid);
      if (Succeeded(serverState_)) PostMessagesDeleted(false, ids);
      break;
    case kImapDeleteAllMsgs:
      if (serverState_.MessageCount() > 0) {
        Store("1:*", "+FLAGS.SILENT (\\Deleted)", false);
        if (serverState_.CanContinue() && !serverState_.CommandFailed()) {
          Expunge();
          if (Succeeded(serverState_)) PostMessagesDeleted(true, nullptr);
        }
      }
      DeleteChildren(mailbox);
      break;
    case kImapAddMsgFlags: ChangeFlags(ids, byUid, url->Flags(), true); break;
    case kImapSubtractMsgFlags: ChangeFlags(ids, byUid, url->Flags(), false); break;
    case kImapSetMsgFlags:
      ChangeFlags(ids, byUid, url->Flags(), true);
      ChangeFlags(ids, byUid, static_cast<uint16_t>(~url->Flags()), false);
      break;
    case kImapBiff: FetchNewMessageFlags(); break;
    case kImapAppendFromFile: {
      char* file = PostDataFile(this);
      AppendFromFile(file, mailbox, kImapSeen);
      free(file);
      break;
    }
    case kImapLiteSelect: {
      uint32_t validity = serverState_.UidValidity();
      PostNotice(this, true, [validity](const ImapMailLibrary& lib, ViewContext* context) {
        if (lib.uidValidity) lib.uidValidity(context, validity);
      });
      SyncSelectedMailbox(false);
      break;
    }
    case kImapOnlineCopy:
    case kImapOnlineMove: {
      char* destination = url->ServerDestinationMailbox();
      char* converted = destination ? ConvertMailboxName(destination, true) : nullptr;
      free(destination);
      if (!ids || !converted) {
        free(converted);
        ReportOutOfMemory();
        break;
      }
      {
        // The status names the destination as the user sees it.
        char* shown = url->DestinationMailbox() ? strdup(url->DestinationMailbox()) : nullptr;
        const char* format = action == kImapOnlineMove
                                 ? (SeveralMessages(ids) ? "Moving messages to %s..." : "Moving message to %s...")
                                 : (SeveralMessages(ids) ? "Copying messages %s..." : "Copying message %s...");
        char text[512];
        snprintf(text, sizeof text, format, shown ? shown : "");
        ProgressText(text);
        free(shown);
      }
      Copy(ids, converted, byUid);
      bool copied = serverState_.CanContinue() && !serverState_.CommandFailed();
      ReportCopyResult(DeathRequested() ? 7 : copied ? 1 : 2);
      if (action == kImapOnlineMove && copied) {
        Store(ids, "+FLAGS (\\Deleted)", byUid);
        ReportCopyResult(serverState_.CanContinue() && !serverState_.CommandFailed() ? 3 : 4);
      }
      free(converted);
      break;
    }
    case kImapOnlineToOfflineCopy:
    case kImapOnlineToOfflineMove: {
      FetchByKind(ids, kFetchWholeMessageUnseen, byUid, 0, 0, nullptr);
      bool fetched = serverState_.CanContinue() && !serverState_.CommandFailed();
      ReportCopyResult(fetched ? 1 : 2);
      if (action == kImapOnlineToOfflineMove && fetched) {
        Store(ids, "+FLAGS (\\Deleted)", byUid);
        ReportCopyResult(serverState_.CanContinue() && !serverState_.CommandFailed() ? 3 : 4);
      }
      break;
    }
    case kImapExpunge:
      Expunge();
      SyncSelectedMailbox(true);
      break;
    case kImapSelect:
    case kImapSelectNoop: SyncSelectedMailbox(true); break;
    default: break;
  }
  free(ids);
  free(mailbox);
}

void TSkeinwalkImapConnection::ServeAuthenticatedStateAction() {
  TIMAPUrl* url = CurrentUrl();
  auto converted = [&]() -> char* {
    char* serverName = url->ServerSourceMailbox();
    char* name = serverName ? ConvertMailboxName(serverName, true) : nullptr;
    free(serverName);
    if (!name) ReportOutOfMemory();
    return name;
  };
  switch (url->Action()) {
    case kImapList: {
      char* pattern = url->ServerDestinationMailbox();
      char* name = pattern ? ConvertMailboxName(pattern, true) : nullptr;
      ProgressById(kLookingForFolders);
      IncrementTag();
      std::string command = std::string(Tag()) + " list \"\" \"" + (name ? name : pattern ? pattern : "") + "\"\r\n";
      IMAP_SetLastListTime(PR_TimeNow());
      SendTagged(command);
      free(name);
      free(pattern);
      break;
    }
    case kImapCorvanis:
      if (serverState_.Capabilities() & kImapXCorvanis) {
        CorvanisCommand();
        if (Succeeded(serverState_)) PostServerUrls(false);
      }
      break;
    case kImapSubscribe:
    case kImapUnsubscribe:
    case kImapFolderStatus:
    case kImapCreate:
    case kImapDelete:
    case kImapRefreshAcl: {
      char* name = converted();
      if (!name) break;
      switch (url->Action()) {
        case kImapSubscribe: Subscribe(name); break;
        case kImapUnsubscribe: {
          bool alerts = serverState_.ReportFailures();
          serverState_.SetReportFailures(false);
          Unsubscribe(name);
          serverState_.SetReportFailures(alerts);
          break;
        }
        case kImapCreate:
          if (CreateWithSubscribe(name)) List(name, false);
          else MailboxCreateFailed(name);
          break;
        case kImapDelete:
          if (DeleteChildren(name) && DeleteWithUnsubscribe(name)) MailboxDeleted(name);
          break;
        case kImapRefreshAcl: RefreshAclForFolder(name); break;
        default: QueryMailboxStatus(name); break;
      }
      free(name);
      break;
    }
    case kImapRename:
    case kImapMoveFolderHierarchy: {
      char* name = converted();
      if (!name) break;
      char* to = url->ServerDestinationMailbox();
      char* target = to ? ConvertMailboxName(to, true) : nullptr;
      free(to);
      if (!target) {
        free(name);
        ReportOutOfMemory();
        break;
      }
      std::string newName = target;
      if (url->Action() == kImapMoveFolderHierarchy) {
        char delimiter = url->Delimiter();
        const char* cut = strrchr(name, delimiter);
        std::string leaf = cut ? cut + 1 : name;
        if (!newName.empty() && newName.back() != delimiter) newName += delimiter;
        newName += leaf;
      }
      if (RenameWithChildren(name, newName.c_str())) MailboxNameChanged(name, newName.c_str());
      free(name);
      free(target);
      break;
    }
    case kImapDiscoverAllBoxes:
    case kImapDiscoverAllAndSubscribedBoxes: {
      // One listing at a time, as for the listing a first load runs: a
      // listing that began while another ran in the same window would be
      // judged by the other's end and lose the folders it had listed.
      RtMonitor* finding = PR_MonitorFind("finding-mailboxes-monitor");
      if (finding) PR_MonitorEnter(finding);
      if (url->Action() == kImapDiscoverAllBoxes) DiscoverAllMailboxes();
      else DiscoverAllAndSubscribedMailboxes();
      if (finding) PR_MonitorExit(finding);
      break;
    }
    case kImapDiscoverChildren:
    case kImapDiscoverLevelChildren: {
      char* name = url->ServerSourceMailbox();
      if (name) DiscoverChildrenToLevels(name, url->Action() == kImapDiscoverChildren ? 2 : url->Levels());
      free(name);
      break;
    }
    case kImapAppendFromFile: {
      char* name = NamesNoMailbox(url) ? nullptr : converted();
      char* file = PostDataFile(this);
      // No name (or no memory for it) files nothing: the load fails.
      AppendFromFile(file, name, kImapSeen);
      free(file);
      free(name);
      break;
    }
    case kImapListFolder: {
      char* name = url->ServerSourceMailbox();
      if (name) List(name, false);
      free(name);
      break;
    }
    case kImapRefreshAllAcls: RefreshAllAcls(); break;
    case kImapUpgradeToSubscription: UpgradeToSubscription(); break;
    case kImapRefreshFolderUrls: {
      char* name = converted();
      if (name) XMailboxInfo(name);
      if (name && Succeeded(serverState_)) {
        char* canonical = url->SourceMailboxCopy();
        std::string host = Text(HostName()), mailbox = Text(canonical), address = serverState_.ManageMailboxUrl();
        free(canonical);
        PostNotice(this, true, [=](const ImapMailLibrary& lib, ViewContext*) {
          if (lib.folderAdminUrl) lib.folderAdminUrl(host.c_str(), mailbox.c_str(), address.c_str());
        });
      }
      free(name);
      break;
    }
    case kImapOfflineToOnlineCopy: {
      // The main thread hands each message's size and flags; a size of 0
      // ends the copy.
      char* destination = url->ServerDestinationMailbox();
      char* name = destination ? ConvertMailboxName(destination, true) : nullptr;
      free(destination);
      if (!name) {
        ReportOutOfMemory();
        break;
      }
      PostNotice(this, false, [c = this](const ImapMailLibrary& lib, ViewContext* context) {
        if (lib.appendCopyStarted) lib.appendCopyStarted(context, c);
      });
      for (;;) {
        WaitForCopyResult();
        int32_t size = CopyResultStatus();
        if (size <= 0 || DeathRequested()) break;
        uint16_t flags = CopyResultFlags();
        AppendMessage(name, std::to_string(size).c_str(), flags);
        if (!Succeeded(serverState_)) break;
      }
      free(name);
      break;
    }
    default: break;
  }
}

void TSkeinwalkImapConnection::HandleFolderUrlAction() {
  TIMAPUrl* url = CurrentUrl();
  if (!url) return;
  if (url->Action() == kImapSelect) {
    auto* spec = new (std::nothrow) ImapMailboxSpec;
    if (!spec) return;
    spec->hostName = HostName();
    spec->path = url->SourceMailboxCopy();
    ReportMailboxSpec(spec);
  } else if (url->Action() == kImapOfflineToOnlineCopy) {
    ReportCopyResult(2);
  }
}
