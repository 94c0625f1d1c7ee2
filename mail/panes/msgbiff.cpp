// The periodic new-mail check. Timer-driven checks never prompt: the POP3
// client asks MSG_BiffIsChecking, and the check URL itself only looks.
#include "mail/panes/msgbiff.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/folders/msgimapurl.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgprefs.h"
#include "mail/panes/msgservices.h"
#include "mail/protocols/mpservices.h"
#include "mail/store/maildb.h"
#include "mail/store/xpptrarray.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/fenet.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_file.h"

namespace {

// Looks for new mail at timed intervals and keeps the indicator's state. The one running checker
// holds a list of server records; Reschedule picks the earliest one due and sets a timer,
// TimerFired runs that record's Check and then reschedules. Check looks at a spool file if one is
// set, and otherwise starts a POP3 or IMAP load. Preference changes reach the records through a
// watch on the mail branch. Timer and watch both hold a bare pointer to the checker, so stopping
// has to undo them before it is deleted.
MSG_BiffMaster* gBiff = nullptr;
// An owned copy, kept apart from the checker so that it survives a stop and a new start. While
// set, it replaces the network check of every record.
char* gSpoolPath = nullptr;

// The waits used when no record is due, for the first check after a start, and when the due time
// has already passed.
constexpr int32_t kIdleSeconds = 60, kFirstSeconds = 5, kOverdueSeconds = 10;

bool BoolPref(const char* name, bool fallback = false) {
  bool value = fallback;
  PREF_ReadBool(name, &value);
  return value;
}
int32_t IntPref(const char* name) {
  int32_t value = 0;
  PREF_ReadInt(name, &value);
  return value;
}
// Host "h1" and "check_time" give "mail.imap.server.h1.check_time".
std::string ServerPref(const char* host, const char* what) {
  return std::string("mail.imap.server.") + host + "." + what;
}
char* CopyOrNull(const char* s) { return s ? strdup(s) : nullptr; }

MSG_Master* MasterOfPrefs(MSG_Prefs* prefs) {
  if (!prefs) return nullptr;
  return prefs->Master() ? prefs->Master() : MSG_OpenMaster(prefs);
}

// Quietly does nothing when no POP server is named. The caller must have made sure that the record
// has preferences.
void LoadPop3Check(MSG_NewMailCheck* record) {
  const char* server = MSG_GetPopServerName(record->prefs);
  if (!server || !*server) return;
  std::string address = std::string("pop3://") + server + "/?check";
  URLRecord* url = NET_AllocURLRecord(address.c_str(), 3);
  if (!url) return;
  url->internalLoad = 1;
  url->mailFlag = 1;  // the POP3 module serves mail loads only
  if (record->context) XP_StopContextTree(record->context);
  // Its end gives back the record, unless the load went on elsewhere (4).
  NET_BeginURLLoad(url, static_cast<OutputFormat>(1), record->context,
                   [](URLRecord* done, int32_t status, ViewContext*) {
                     if (status != 4) NET_ReleaseURLRecord(done);
                   });
}

}  // namespace

MSG_BiffMaster* MSG_TheBiffMaster() { return gBiff; }

// A null host marks the POP3 record; Check and PrefChanged choose their path by it.
MSG_NewMailCheck::MSG_NewMailCheck(const char* name_, const char* host_, bool enabled_, int32_t minutes, bool ready_,
                                   MSG_Prefs* prefs_, ViewContext* context_)
    : name(CopyOrNull(name_)),
      host(CopyOrNull(host_)),
      pane(nullptr),
      master(nullptr),
      context(context_),
      prefs(prefs_),
      interval(0),
      next(nullptr),
      nextCheck(0),
      enabled(enabled_),
      ready(ready_),
      getHeaders(false),
      pop3GetsMail(false) {
  // Compares with the interval and due time zeroed above, so it has to follow their
  // initialisation. With 0 minutes both stay 0 and the record is not due.
  SetInterval(minutes);
  if (host) getHeaders = BoolPref("mail.imap.new_mail_get_headers");
  else pop3GetsMail = BoolPref("mail.pop3_gets_new_mail");
}

MSG_NewMailCheck::~MSG_NewMailCheck() {
  free(name);
  free(host);
}

void MSG_NewMailCheck::SetInterval(int32_t minutes) {
  // Checked before narrowing: a huge minute count must not wrap negative.
  int64_t seconds = static_cast<int64_t>(minutes) * 60;
  if (seconds < 0) seconds = 0;
  // 35791394 minutes still fit, as 2147483640 seconds; one minute more is cut to INT32_MAX.
  if (seconds > INT32_MAX) seconds = INT32_MAX;
  int32_t changed = static_cast<int32_t>(seconds);
  // An unchanged interval keeps the wait already running, so re-reading the preferences does not
  // push the check back. An interval that lacks a due time still gets one.
  if (changed == interval && (interval == 0 || nextCheck != 0)) return;
  interval = changed;
  nextCheck = interval ? time(nullptr) + interval : 0;
}

// Moves the due time on before anything else, so a check that gives up early waits its full
// interval and is not picked again at once.
void MSG_NewMailCheck::Check() {
  if (interval) nextCheck = time(nullptr) + interval;
  // Comes before the offline and preference tests because the file is local. A file that is
  // missing or cannot be read counts as no mail.
  if (gSpoolPath) {
    struct stat st {};
    bool empty = XP_FileStatByType(gSpoolPath, &st, XPFile_MailFolder) != 0 || st.st_size == 0;
    msg_BiffSetState(empty ? 1 : 0);
    return;
  }
  if (NET_WorkingOffline() || !prefs) return;
  if (!master) master = MasterOfPrefs(prefs);
  if (!master) return;
  MSG_FolderInfo* folder = host ? master->FindImapFolder(host, "INBOX") : nullptr;
  if (!folder) {
    // Only the POP3 record loads here; an IMAP record whose Inbox is not known yet does nothing
    // until its next turn.
    if (!host) LoadPop3Check(this);
    return;
  }
  // A folder in the middle of a copy is asked again soon.
  if (!folder->HoldsCopyLock(nullptr)) {
    // Overrides the due time set at the top: with an interval of 600 seconds the next try comes
    // after 30.
    nextCheck = time(nullptr) + 30;
    return;
  }
  ViewContext* where = context ? context : msg_BiffContext();
  // The kind must be 1 before the cast to an IMAP folder below.
  if (!where || folder->FolderKind() != 1) return;
  auto* imap = static_cast<MSG_IMAPFolderInfoMail*>(folder);
  // The pane the check works in: the checker's progress pane, else the last
  // folder pane on the Inbox, else the first pane on it.
  MSG_Pane* pane = MSG_BiffProgressPane();
  if (!pane) {
    XPPtrArray panes;
    master->CollectPanesOnFolder(folder, &panes);
    // Runs through the whole list without stopping, which is what makes the last folder pane win.
    for (int i = 0; i < panes.Count(); i++) {
      auto* p = static_cast<MSG_Pane*>(panes.Item(i));
      if (p->PaneKind() == MSG_FOLDERPANE) pane = p;
    }
    if (!pane && panes.Count() > 0) pane = static_cast<MSG_Pane*>(panes.Item(0));
  }
  // With get-headers on, the pane brings the new headers themselves.
  if (pane && getHeaders) pane->GetNewMailFor(pane, folder, false);
  else if (pane) imap->CheckNewMail(where);
  else imap->CheckNewMailCached(where);
}

void MSG_NewMailCheck::PrefChanged(const char* changed) {
  // The POP3 record re-reads its values whichever preference changed; SetInterval keeps the
  // current wait if the minutes are the same.
  if (!host) {
    SetInterval(IntPref("mail.check_time"));
    enabled = BoolPref("mail.check_new_mail");
    pop3GetsMail = BoolPref("mail.pop3_gets_new_mail");
    return;
  }
  // Matching is by substring, so a change for "h10" also reaches the record of "h1". That one just
  // reads its own values again.
  if (!changed || !strstr(changed, host)) return;
  if (!strstr(changed, "check_time") && !strstr(changed, "check_new_mail") && !strstr(changed, "get_headers")) return;
  SetInterval(IntPref(ServerPref(host, "check_time").c_str()));
  enabled = BoolPref(ServerPref(host, "check_new_mail").c_str());
  getHeaders = BoolPref("mail.imap.new_mail_get_headers");
}

MSG_BiffMaster::MSG_BiffMaster()
    : prefs(nullptr),
      progressPane(nullptr),
      context(nullptr),
      master(nullptr),
      servers(nullptr),
      nextRecord(nullptr),
      timer(0),
      state(2),
      serverType(0),
      checking(false),
      first(true),
      watching(false) {}

// Takes back the timer and the watch first, since both would call in with a pointer to this
// object.
MSG_BiffMaster::~MSG_BiffMaster() {
  if (timer) FE_TimerRemove(timer);
  timer = 0;
  if (watching) PREF_UnwatchBranch("mail.", PrefChanged, this);
  while (servers) {
    MSG_NewMailCheck* doomed = servers;
    // The head moves on before the deletion, as the link is part of the record being deleted.
    servers = servers->next;
    delete doomed;
  }
}

// May run again on a checker already started; the watching flag keeps the branch from being
// watched twice.
void MSG_BiffMaster::Start(ViewContext* context_, MSG_Prefs* prefs_) {
  context = context_;
  prefs = prefs_;
  first = true;
  if (!watching) PREF_WatchBranch("mail.", PrefChanged, this);
  watching = true;
  if (prefs) {
    master = MasterOfPrefs(prefs);
    serverType = IntPref("mail.server_type");
    // These types get one record without name or host. Type 2 is ready at once, type 0 only if the
    // password is remembered.
    if (serverType == 0 || serverType == 2)
      AddServer(nullptr, BoolPref("mail.check_new_mail"), IntPref("mail.check_time"),
                serverType == 2 || BoolPref("mail.remember_password"), nullptr);
    // Each IMAP server's Inbox is checked on its own time; one whose
    // password is not kept is ready once the user signed in (a timed check
    // never asks).
    if (serverType == 1 && master) {
      MSG_IMAPHostTable* table = master->ImapHostTable();
      int32_t count = table ? table->Count() : 0;
      // Filled with nulls, so an entry GetHosts leaves unset is skipped below.
      std::vector<MSG_IMAPHost*> hosts(static_cast<size_t>(count));
      if (count > 0) table->GetHosts(hosts.data(), count);
      for (MSG_IMAPHost* h : hosts) {
        if (!h || !h->HostName()) continue;
        // Host "h1" gets the record name "h1/INBOX", the text RemoveServer and SetServerReady
        // compare with.
        std::string name = std::string(h->HostName()) + "/INBOX";
        AddServer(name.c_str(), BoolPref(ServerPref(h->HostName(), "check_new_mail").c_str()),
                  IntPref(ServerPref(h->HostName(), "check_time").c_str()), h->RememberPassword(), h->HostName());
      }
    }
  }
  // "mail.progress_pane" would give the checks a progress-only context of
  // their own; there is none to make yet, so checks run on the context
  // given here.
  SetState(2);
}

// Adding any server first drops a nameless record at the head. As new records go in at the head, a
// nameless one is found nowhere else and there is at most one.
void MSG_BiffMaster::AddServer(const char* name, bool enabled, int32_t minutes, bool ready, const char* host) {
  if (servers && !servers->name) {
    MSG_NewMailCheck* pop = servers;
    servers = pop->next;
    // Must not keep pointing at the record about to be deleted.
    if (nextRecord == pop) nextRecord = nullptr;
    delete pop;
    first = true;
  }
  auto* record = new MSG_NewMailCheck(name, host, enabled, minutes, ready, prefs, context);
  if (!record) return;
  record->next = servers;
  servers = record;
  Reschedule();
}

void MSG_BiffMaster::RemoveServer(const char* name) {
  if (!name) return;
  // Walks the links rather than the records, so the head is unlinked in the same way as a later
  // record. Only the first match goes.
  for (MSG_NewMailCheck** at = &servers; *at; at = &(*at)->next) {
    MSG_NewMailCheck* record = *at;
    if (!record->name || strcmp(record->name, name) != 0) continue;
    *at = record->next;
    // The timer stays set; when it fires without a record it checks nothing and reschedules.
    if (nextRecord == record) nextRecord = nullptr;
    delete record;
    return;
  }
}

void MSG_BiffMaster::SetServerReady(const char* name, bool ready) {
  for (MSG_NewMailCheck* r = servers; r; r = r->next)
    if (r->name && name && strcmp(r->name, name) == 0) {
      r->ready = ready;
      break;
    }
  Reschedule();
}

// Replaces the pending timer and always sets a new one, even with nothing due. The idle timer is
// how the checker notices that the program is online again or a user has signed in.
void MSG_BiffMaster::Reschedule() {
  if (timer) FE_TimerRemove(timer);
  timer = 0;
  nextRecord = nullptr;
  // An IMAP server whose password is not kept may be checked once the user
  // signed in: its host then knows the password for the session.
  for (MSG_NewMailCheck* r = servers; master && r; r = r->next) {
    if (r->ready || !r->host) continue;
    MSG_IMAPHost* h = master->ImapHostTable()->FindHost(r->host);
    // Readiness is only ever granted here, not taken back.
    if (h && h->Password() && *h->Password()) r->ready = true;
  }
  if (!NET_WorkingOffline())
    for (MSG_NewMailCheck* r = servers; r; r = r->next)
      if (r->Due() && (!nextRecord || r->nextCheck <= nextRecord->nextCheck)) nextRecord = r;
  int64_t seconds = kIdleSeconds;
  if (nextRecord) {
    // The flag stays set while nothing is due, so the short first wait is kept for the first
    // record that is.
    if (first) {
      seconds = kFirstSeconds;
      first = false;
    } else {
      // A record due in 240 seconds gives a timer of 240000 ms; one already past its time gets 10
      // seconds.
      seconds = static_cast<int64_t>(nextRecord->nextCheck - time(nullptr));
      if (seconds <= 0) seconds = kOverdueSeconds;
    }
  }
  // Keeps the product in milliseconds within 32 bits: the longest wait is 2147483 seconds, nearly
  // 25 days.
  if (seconds > INT32_MAX / 1000) seconds = INT32_MAX / 1000;
  timer = FE_TimerAdd(TimerFired, this, static_cast<uint32_t>(seconds * 1000));
}

void MSG_BiffMaster::SetState(int32_t state_) {
  state = state_;
  FE_BiffStateChanged(state);
}

void MSG_BiffMaster::TimerFired(void* closure) {
  auto* biff = static_cast<MSG_BiffMaster*>(closure);
  // Compares only the pointer, without following it, because the checker it names may have been
  // deleted.
  if (biff != gBiff) return;
  biff->checking = true;
  // The timer has fired and is spent; cleared so that Reschedule does not try to remove it.
  biff->timer = 0;
  if (MSG_NewMailCheck* record = biff->nextRecord) {
    record->Check();
  }
  // The check may have stopped the checker (a window closing mail).
  if (biff != gBiff) return;
  biff->checking = false;
  biff->Reschedule();
}

int MSG_BiffMaster::PrefChanged(const char* name, void* closure) {
  auto* biff = static_cast<MSG_BiffMaster*>(closure);
  // The records take their new values first, because Reschedule chooses by their due times and
  // flags.
  for (MSG_NewMailCheck* r = biff->servers; r; r = r->next) r->PrefChanged(name);
  int32_t type = IntPref("mail.server_type");
  bool changed = type != biff->serverType;
  biff->serverType = type;
  if (changed || (name && (strstr(name, "check_new_mail") || strstr(name, "check_time")))) biff->Reschedule();
  return 0;
}

// A second call keeps the running checker and gives it the new context and preferences.
void MSG_BiffStart(ViewContext* context, MSG_Prefs* prefs) {
  if (!gBiff) {
    gBiff = new MSG_BiffMaster();
    if (!gBiff) return;
    gBiff->SetState(2);
  }
  gBiff->Start(context, prefs);
}

// A null context means the checker's own. Loads are stopped while the checker still exists,
// because their exit routines may ask for it.
void MSG_BiffStop(ViewContext* context) {
  if (!gBiff) return;
  MSG_BiffMaster* biff = gBiff;
  ViewContext* stopping = context ? context : biff->context;
  if (stopping) XP_StopContextTree(stopping);
  if (biff->watching) PREF_UnwatchBranch("mail.", MSG_BiffMaster::PrefChanged, biff);
  // Tells the destructor that the watch is already gone.
  biff->watching = false;
  biff->SetState(1);
  // Cleared before the deletion, so TimerFired and the accessors see a stopped checker and not a
  // dangling pointer.
  gBiff = nullptr;
  delete biff;
}

void msg_BiffSetState(int32_t state) {
  if (gBiff) gBiff->SetState(state);
}
bool msg_BiffIsChecking() { return gBiff && gBiff->checking; }
ViewContext* msg_BiffContext() { return gBiff ? gBiff->context : nullptr; }
MSG_Pane* MSG_BiffProgressPane() { return gBiff ? gBiff->progressPane : nullptr; }

void MSG_BiffAddServer(const char* name, bool enabled, int32_t minutes, bool ready, const char* host) {
  if (gBiff) gBiff->AddServer(name, enabled, minutes, ready, host);
}
void MSG_BiffRemoveServer(const char* name) {
  if (gBiff) gBiff->RemoveServer(name);
}
void MSG_BiffSetServerReady(const char* name, bool ready) {
  if (gBiff) gBiff->SetServerReady(name, ready);
}

const char* MSG_BiffSpoolPath() { return gSpoolPath; }

void MSG_BiffSetSpoolPath(const char* path) {
  // An unchanged path keeps the state shown. This also catches a caller passing back the pointer
  // from MSG_BiffSpoolPath, which would otherwise be freed before it is copied.
  if ((!path && !gSpoolPath) || (path && gSpoolPath && strcmp(path, gSpoolPath) == 0)) return;
  // What was known belonged to the old path, so the state returns to unknown, with or without a
  // running checker.
  if (gBiff) gBiff->SetState(2);
  else FE_BiffStateChanged(2);
  free(gSpoolPath);
  gSpoolPath = CopyOrNull(path);
}

// --- the IMAP folder's checks ---------------------------------------------------

void MSG_IMAPFolderInfoMail::CheckNewMail(ViewContext* context) {
  if (!fHost || !context || NET_WorkingOffline()) return;
  // Stays 0 when there is no summary or the summary has no highest key.
  uint32_t highest = 0;
  if (ImapMailDB* db = OpenImapSummary(false)) {
    MessageKey key = db->HighestKey();
    if (key != kMsgKeyNone) highest = key;
    db->Close(false);
  }
  char* url = MSG_ImapBiffUrl(fHost->HostName(), OnlineName(), DelimiterChar(), highest);
  URLRecord* record = url ? NET_AllocURLRecord(url, 3) : nullptr;
  free(url);
  if (!record) return;
  record->internalLoad = 1;
  // The window owns the record once it took the load.
  if (MSG_FireUrlInContext(context, record, true) < 0) NET_ReleaseURLRecord(record);
}

void MSG_IMAPFolderInfoMail::CheckNewMailCached(ViewContext* context) {
  if (!fHost || !context || NET_WorkingOffline()) return;
  // What the kept connection saw at the last check is fetched at once into
  // a pane that lists folders or messages; the check then looks again.
  if (msg_KeptImapConnectionSawNewMail(fHost->HostName(), OnlineName())) {
    MSG_Pane* pane = nullptr;
    // The first kind that has a pane wins: folder panes before thread panes before message panes.
    for (int32_t kind : {MSG_FOLDERPANE, MSG_THREADPANE, MSG_MESSAGEPANE})
      if (!pane && Master()) pane = Master()->FirstPaneOfKind(kind);
    if (pane) pane->GetNewMailFor(pane, this, false);
  }
  CheckNewMail(context);
}
