// Storing downloaded mail (see msgincorp.h). One download session per pane
// holds the target's summary and the new-mail parser from the first message
// (or the begin call) to the end; each message gets its own state with the
// open mailbox and the writer.
//
// Invariant: the summary only ever learns of a message after the message's
// bytes are synced, and it learns them by reading those bytes back from the
// mailbox, so summary and mailbox cannot disagree about a stored message.
#include "mail/panes/msgincorp.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/panes/msgchain.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgprefs.h"
#include "mail/panes/msgservices.h"
#include "mail/panes/msgurlq.h"
#include "mail/protocols/mpservices.h"
#include "mail/protocols/pop3.h"
#include "mail/store/folderinfo.h"
#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msglines.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/viewcontext.h"

namespace {

MSG_NewMailParserMaker parserMaker = nullptr;

struct Session {
  std::string path;
  MSG_FolderInfoMail* folder = nullptr;  // the target in the tree, when it is there
  MailDB* summary = nullptr;
  ParseNewMailState* parser = nullptr;
  bool implicit = false;  // made by a message without a begin call
};

std::map<MSG_Pane*, Session*>& Sessions() {
  static std::map<MSG_Pane*, Session*> sessions;
  return sessions;
}

struct Incoming {
  MSG_Pane* pane;
  Session* session;
  FILE* file;
  off_t start;
  uint32_t flags;
  ParseOutgoingMessage writer;
  bool failed = false;
  off_t lineEnd = 0;  // 1 when the mailbox ended inside a line: the message comes after a line end
};

// The folder new mail goes to: the shown folder of a pane that holds a
// UIDL, else the Inbox of the pane's mail root, else "Inbox" in the mail
// directory.
std::string TargetPath(MSG_Pane* pane, MSG_FolderInfoMail** folder) {
  *folder = nullptr;
  if (pane) {
    MSG_FolderInfo* target = pane->Uidl() ? pane->ShownFolder() : pane->FolderWithFlag(folderflag::kInbox);
    MSG_FolderInfoMail* mail = target ? target->AsMailFolder() : nullptr;
    if (mail && mail->Path()) {
      *folder = mail;
      return mail->Path();
    }
    if (pane->Uidl()) return {};
  }
  char* dir = nullptr;
  if (PREF_CopyStringValue("mail.directory", &dir) < 0 || !dir || !*dir) {
    free(dir);
    return {};
  }
  std::string path = std::string(dir) + "/Inbox";
  free(dir);
  return path;
}

void EndSession(MSG_Pane* pane) {
  auto& sessions = Sessions();
  auto it = sessions.find(pane);
  if (it == sessions.end()) return;
  Session* s = it->second;
  sessions.erase(it);
  if (s->summary) {
    s->summary->Commit(false);
    s->summary->Close(true);
  }
  delete s->parser;
  // The folder list and the banner show the counts the summary now holds.
  if (s->folder) s->folder->RecountAndAnnounce();
  delete s;
}

// Records the mailbox's size and date in the summary, which marks it as
// matching the mailbox for its next opening.
void StampSummary(MailDB* summary, const std::string& path) {
  NeoFolderInfo* info = summary ? summary->GetFolderInfoRecord() : nullptr;
  struct stat st;
  if (!info || stat(path.c_str(), &st) != 0) return;
  uint32_t size = st.st_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(st.st_size);
  info->SetFolderSize(size);
  info->SetFolderSizeCopy(size);
  info->SetFolderDate(static_cast<uint32_t>(st.st_mtime));
  info->noteChange(kNeoChanged);
}

// The target's summary; one that no longer matches its mailbox is built
// again from the mailbox, so that the old messages stay listed.
MailDB* OpenTargetSummary(const std::string& path) {
  MailDB* db = nullptr;
  MsgError opened = MailDB::OpenSummary(path.c_str(), true, &db, false);
  if ((opened == 0 || opened == MsgErrSummaryCreated) && db) return db;
  if (opened != MsgErrSummaryOutOfDate || MailDB::RecreateSummary(path.c_str(), &db) != 0 || !db) return nullptr;
  ParseMailboxState reader(path.c_str());
  reader.SetSummary(db);
  int step = reader.BeginOpenFolder();
  while (step == kMsgParseContinue) step = reader.ParseMoreFolder();
  reader.CloseFolder();
  if (step != kMsgParseDone) {
    db->ForceClose();
    return nullptr;
  }
  return db;
}

Session* BeginSession(MSG_Pane* pane, bool implicit) {
  if (Session* s = Sessions()[pane]) return s;
  MSG_FolderInfoMail* folder = nullptr;
  std::string path = TargetPath(pane, &folder);
  if (path.empty()) {
    Sessions().erase(pane);
    return nullptr;
  }
  auto* s = new Session;
  s->path = path;
  s->folder = folder;
  s->implicit = implicit;
  s->summary = OpenTargetSummary(path);
  s->parser = parserMaker ? parserMaker(path.c_str()) : new ParseNewMailState(path.c_str());
  if (s->parser) {
    s->parser->SetSummary(s->summary);
    // A list open on the target shares this summary and grows with each
    // stored message.
    s->parser->SetNotify(true);
    s->parser->Message().AttachSummary(s->summary);
    if (pane) {
      s->parser->SetContext(pane->WindowContext());
      s->parser->SetReceiptPane(pane);
    }
  }
  Sessions()[pane] = s;
  return s;
}

// Cuts the mailbox back to where the message began and closes it.
void CutBack(Incoming* m) {
  fflush(m->file);
  const int fd = fileno(m->file);
  if (::ftruncate(fd, m->start) == 0) ::fsync(fd);
  fclose(m->file);
}

// The stored message, read back, is what the parser files.
void FileMessage(Incoming* m, off_t end) {
  Session* s = m->session;
  const off_t at = m->start + m->lineEnd;
  if (!s->parser || end <= at) return;
  FILE* f = fopen(s->path.c_str(), "rb");
  if (!f) return;
  if (fseeko(f, at, SEEK_SET) != 0 || s->parser->BeginParsing(static_cast<uint32_t>(at)) < 0) {
    fclose(f);
    return;
  }
  char buffer[16384];
  off_t left = end - at;
  while (left > 0) {
    size_t want = left > static_cast<off_t>(sizeof buffer) ? sizeof buffer : static_cast<size_t>(left);
    size_t n = fread(buffer, 1, want, f);
    if (n == 0) break;
    s->parser->ParseBlock(buffer, static_cast<int32_t>(n));
    left -= static_cast<off_t>(n);
  }
  fclose(f);
  s->parser->FinishMessage();
  StampSummary(s->summary, s->path);
  if (s->summary) s->summary->Commit(false);
}

void EndMessage(Incoming* m) {
  Session* s = m->session;
  MSG_Pane* pane = m->pane;
  delete m;
  if (s && s->implicit) EndSession(pane);
}

}  // namespace

void MSG_SetNewMailParserMaker(MSG_NewMailParserMaker maker) { parserMaker = maker; }

int msg_BeginMailDelivery(MSG_Pane* pane) { return BeginSession(pane, false) ? 1 : 0; }
void msg_EndMailDelivery(MSG_Pane* pane) { EndSession(pane); }
void msg_FinishMailDelivery(MSG_Pane* pane) { EndSession(pane); }

namespace {

// A message of the target's mailbox, begun with the envelope line given.
Incoming* OpenMessage(MSG_Pane* pane, const char* uidl, uint32_t flags, const char* envelope, int32_t length) {
  Session* session = BeginSession(pane, true);
  if (!session) return nullptr;
  auto fail = [&]() -> Incoming* {
    if (session->implicit) EndSession(pane);
    return nullptr;
  };
  int fd = ::open(session->path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail();
  off_t start = ::lseek(fd, 0, SEEK_END);
  FILE* file = start < 0 ? nullptr : fdopen(fd, "a");
  if (!file) {
    ::close(fd);
    return fail();
  }
  auto* m = new Incoming{pane, session, file, start, flags, {}};
  if (start > 0 && !MSG_FolderEndsLine(session->path.c_str())) {
    m->lineEnd = 1;
    if (fputc('\n', file) == EOF) {
      CutBack(m);
      EndMessage(m);
      return nullptr;
    }
  }
  m->writer.SetOutFile(file);
  m->writer.SetIgnoreStatusHeaders(true);
  m->writer.SetDropIncomingStatus(true);
  m->writer.SetExtraStatus(flags & 0xffff);
  m->writer.SetUidl(uidl);
  m->writer.StartNewEnvelope(envelope, length);
  if (m->writer.WriteFailed()) {
    CutBack(m);
    EndMessage(m);
    return nullptr;
  }
  return m;
}

}  // namespace

void* msg_BeginIncomingMessage(MSG_Pane* pane, int32_t, const char* uidl, URLRecord* record, uint32_t flags) {
  // An id with a line end would write a header line of its own.
  if (uidl && strpbrk(uidl, "\r\n")) return nullptr;
  const char* envelope = MSG_EnvelopeFromLine();
  Incoming* m = OpenMessage(pane, uidl, flags, envelope, static_cast<int32_t>(strlen(envelope)));
  if (!m) return nullptr;
  // A pane holding a UIDL hears when its message has arrived.
  if (pane && pane->Uidl() && record && !record->mailData) record->mailData = pane;
  return m;
}

// Before the header ends the mark simply is not written; after it, the
// status digits are rewritten in place (through a descriptor without
// O_APPEND, which would ignore the offset).
void msg_ClearSenderAuthenticated(MSG_Pane*, void* handle) {
  auto* m = static_cast<Incoming*>(handle);
  if (!m || !(m->flags & kPop3SenderAuthenticated)) return;
  m->flags &= ~kPop3SenderAuthenticated;
  m->writer.SetExtraStatus(m->flags & 0xffff);
  const int64_t at = m->writer.StatusLinesAt();
  if (at < 0) return;
  char digits[8];
  snprintf(digits, sizeof digits, "%04x", static_cast<unsigned>(m->flags & 0xffff));
  char self[64];
  snprintf(self, sizeof self, "/proc/self/fd/%d", fileno(m->file));
  const int fd = fflush(m->file) == 0 ? ::open(self, O_WRONLY | O_CLOEXEC) : -1;
  // A message that cannot lose a false mark is not kept: the store fails and
  // the server copy stays.
  const off_t digitsAt =
      m->start + m->lineEnd + static_cast<off_t>(at) + static_cast<off_t>(strlen("X-Vellumo-Status: "));
  if (fd < 0 || ::pwrite(fd, digits, 4, digitsAt) != 4) m->failed = true;
  if (fd >= 0) ::close(fd);
}

int msg_IncomingMessageData(MSG_Pane*, void* handle, const char* line, int32_t length) {
  auto* m = static_cast<Incoming*>(handle);
  if (!m || length < 0 || m->failed) return -1;
  std::string text(line, static_cast<size_t>(length));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  text += '\n';
  // The writer quotes a line that would read as an envelope.
  if (m->writer.ParseFolderLine(text.data(), static_cast<int32_t>(text.size())) < 0 || m->writer.WriteFailed())
    m->failed = true;
  return m->failed ? kMsgErrWritingMailFile : 0;
}

int msg_EndIncomingMessage(MSG_Pane*, void* handle) {
  auto* m = static_cast<Incoming*>(handle);
  if (!m) return -1;
  // A message that never ended its header still gets the status lines.
  if (!m->failed && m->writer.State() == 1 && m->writer.ParseFolderLine("\n", 1) < 0) m->failed = true;
  if (!m->failed) m->writer.FinishMessage();
  bool ok = !m->failed && !m->writer.WriteFailed() && fflush(m->file) == 0 && ::fsync(fileno(m->file)) == 0;
  off_t end = ok ? ::lseek(fileno(m->file), 0, SEEK_END) : -1;
  if (!ok || end < 0) {
    CutBack(m);
    ok = false;
  } else {
    ok = fclose(m->file) == 0;
    if (ok) FileMessage(m, end);
  }
  EndMessage(m);
  return ok ? 0 : kMsgErrWritingMailFile;
}

void msg_AbortIncomingMessage(MSG_Pane*, void* handle, int32_t) {
  auto* m = static_cast<Incoming*>(handle);
  if (!m) return;
  CutBack(m);
  EndMessage(m);
}

void msg_SetPasswordVerified(MSG_Master* master, bool verified) {
  if (master) master->SetPasswordVerified(verified);
}

void msg_SetAccountUrl(MSG_Master* master, const char* url) {
  if (master) master->SetAccountManagementUrl(url && *url ? url : nullptr);
}

namespace {

// The Inbox that new mail of the given folder's server goes to: a public
// IMAP folder is its own; a server's other folders and its node search the
// node for its Inbox.
MSG_FolderInfo* ImapInboxFor(MSG_FolderInfo* folder) {
  MSG_FolderInfo* start = nullptr;
  if (folder && folder->FolderKind() == 1) {
    if (folder->FlagWord() & folderflag::kImapPublic) return folder;
    MSG_IMAPHost* host = static_cast<MSG_IMAPFolderInfoMail*>(folder)->Host();
    start = host ? host->RootFolder() : nullptr;
  } else if (folder && folder->FolderKind() == 5) {
    start = folder;
  }
  MSG_FolderInfo* inbox = nullptr;
  if (start && start->GatherByFlags(folderflag::kInbox, &inbox, 1) > 0) return inbox;
  return nullptr;
}

}  // namespace

MsgStatus MSG_Pane::GetNewMailFor(MSG_Pane*, MSG_FolderInfo* folder, bool) {
  // Offline, the going-online chain sends the queue and gets the mail.
  if (NET_WorkingOffline()) return MSG_StartUrlChain(Master(), this, false, true, true, false, false);
  MSG_Prefs* prefs = PrefsObject();
  if (prefs && prefs->UsesImapServer()) {
    // An IMAP Inbox updates itself: selecting it again brings the headers of
    // the messages the summary lacks, and the panes over it follow.
    MSG_FolderInfo* target = ImapInboxFor(folder);
    if (!target) target = FolderWithFlag(folderflag::kInbox);
    if (!target || target->FolderKind() != 1) return eSUCCESS;
    char* url = static_cast<MSG_IMAPFolderInfoMail*>(target)->SelectUrl();
    URLRecord* record = url ? NET_AllocURLRecord(url, 0) : nullptr;
    free(url);
    if (!record) return eOUT_OF_MEMORY;
    record->internalLoad = 1;
    record->mailData = this;
    int status = RunUrl(record, true);
    if (status < 0) {
      NET_ReleaseURLRecord(record);
      return status;
    }
    return eSUCCESS;
  }
  const char* server = prefs ? prefs->PopServerName() : nullptr;
  if (!server || !*server) return -410;
  // The server name and the UIDL come from settings and the server: neither
  // may add a query or a line of its own to the address.
  if (strpbrk(server, "/?#\r\n") || (Uidl() && strpbrk(Uidl(), "&?#\r\n"))) return -410;
  std::string address = std::string("pop3://") + server;
  if (Uidl()) address += std::string("?uidl=") + Uidl();
  URLRecord* record = NET_AllocURLRecord(address.c_str(), 2);
  if (!record) return eOUT_OF_MEMORY;
  record->internalLoad = 1;
  record->mailFlag = 1;
  record->mailData = this;
  // A chain the download is a step of goes on when it ends well; a pane
  // fetching one message whole hears when it ended, also when the server
  // no longer had it.
  record->preExitRoutine = [](URLRecord* r, int32_t status, ViewContext* context) {
    void* owner = r ? r->mailData : nullptr;
    if (owner && MSG_Pane::PaneExists(owner) && static_cast<MSG_Pane*>(owner)->Uidl()) {
      static_cast<MSG_Pane*>(owner)->UidlMessageFetched(r, status, context);
      return;
    }
    if (status >= 0) MSG_ContinueChainOfRecord(r, status, context);
  };
  // The window releases the record when the load ends; one it refused to
  // start is still ours.
  int status = RunUrl(record, false);
  if (status < 0) {
    NET_ReleaseURLRecord(record);
    return status;
  }
  return eSUCCESS;
}

namespace {

// 0 when the page was handed to the window; -1 when there is no page, or
// it is not a web page (the address comes from the mail server and must not
// run a script or open a local file), after the alert.
int OpenAccountPage(MSG_Pane* pane, ViewContext* context) {
  MSG_Master* master = pane ? pane->Master() : nullptr;
  const char* page = master ? master->AccountManagementUrl() : nullptr;
  if (!page || (strncasecmp(page, "http://", 7) != 0 && strncasecmp(page, "https://", 8) != 0)) {
    if (context) FE_ShowAlert(context, FE_MessageText(kMsgCannotManageMailAccount));
    return -1;
  }
  URLRecord* record = NET_AllocURLRecord(page, 2);
  if (!record) return eOUT_OF_MEMORY;
  record->mailData = pane;
  if (MSG_FireUrlInContext(context, record, false) < 0) {
    NET_ReleaseURLRecord(record);
    return -1;
  }
  return 0;
}

// The queue's direct load: its end releases the record.
void AccountPageDone(URLRecord* record, int32_t status, ViewContext* context) {
  auto* pane = record ? static_cast<MSG_Pane*>(record->mailData) : nullptr;
  NET_ReleaseURLRecord(record);
  if ((status < 0 && status != -316) || !pane || !MSG_Pane::PaneExists(pane)) {
    if (status < 0 && context) FE_ShowAlert(context, FE_MessageText(kMsgCannotManageMailAccount));
    return;
  }
  OpenAccountPage(pane, context);
}

}  // namespace

MsgStatus MSG_Pane::ManageMailAccount(MSG_FolderInfo*) {
  MSG_Prefs* prefs = PrefsObject();
  // An IMAP folder opens its own page once the IMAP folder code can.
  if (prefs && prefs->UsesImapServer()) return -1;
  if (Master() && Master()->AccountManagementUrl()) return OpenAccountPage(this, WindowContext());
  const char* server = prefs ? prefs->PopServerName() : nullptr;
  if (!server || !*server || strpbrk(server, "/?#\r\n")) return -410;
  URLRecord* record = NET_AllocURLRecord((std::string("pop3://") + server + "?gurl").c_str(), 2);
  if (!record) return eOUT_OF_MEMORY;
  record->internalLoad = 1;
  record->mailFlag = 1;
  record->mailData = this;
  if (ViewContext* context = WindowContext()) context->mailPane = this;
  MSG_UrlQueue::AppendForPane(record, AccountPageDone, this, true, 65);
  return eSUCCESS;
}

void MSG_Pane::IncorporateFile(FILE* file, void (*done)(void* closure, bool ok), void* closure) {
  MSG_Prefs* prefs = PrefsObject();
  if (!file || (prefs && prefs->UsesImapServer())) {
    if (done) done(closure, false);
    return;
  }
  msg_BeginMailDelivery(this);
  int status = 0;
  Incoming* m = nullptr;
  char* line = nullptr;
  size_t capacity = 0;
  ssize_t n;
  // Every "From " line of a spool file begins a message, and is its
  // envelope; text before the first gets an envelope of its own.
  while (status >= 0 && (n = getline(&line, &capacity, file)) > 0) {
    if (n >= 6 && strncmp(line, "From ", 5) == 0) {
      if (m && msg_EndIncomingMessage(this, m) < 0) status = kMsgErrWritingMailFile;
      m = status < 0 ? nullptr : OpenMessage(this, nullptr, 0, line, static_cast<int32_t>(n));
      if (!m && status >= 0) status = kMsgErrWritingMailFile;
      continue;
    }
    if (!m) {
      const char* envelope = MSG_EnvelopeFromLine();
      m = OpenMessage(this, nullptr, 0, envelope, static_cast<int32_t>(strlen(envelope)));
      if (!m) {
        status = kMsgErrWritingMailFile;
        break;
      }
    }
    if (m->writer.ParseFolderLine(line, static_cast<int32_t>(n)) < 0 || m->writer.WriteFailed()) {
      msg_AbortIncomingMessage(this, m, kMsgErrWritingMailFile);
      m = nullptr;
      status = kMsgErrWritingMailFile;
    }
  }
  if (status >= 0 && ferror(file)) status = kMsgErrWritingMailFile;
  free(line);
  if (m) {
    if (status < 0) msg_AbortIncomingMessage(this, m, status);
    else if (msg_EndIncomingMessage(this, m) < 0) status = kMsgErrWritingMailFile;
  }
  if (status < 0 && WindowContext()) FE_ShowAlert(WindowContext(), FE_MessageText(status));
  if (done) done(closure, status >= 0);
  msg_EndMailDelivery(this);
}

void MSG_InboxFromSpoolFile(MSG_Pane* pane, FILE* file, void (*done)(void* closure, bool ok), void* closure) {
  if (pane) pane->IncorporateFile(file, done, closure);
  else if (done) done(closure, false);
}
