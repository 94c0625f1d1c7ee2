// Delivery and folder copies of a finished message file: mail by a POST to
// "mailto:", news by a POST to the post URL, then the copy to the sent
// folder; queued, draft and template messages appended to their folder.
//
// A local append only ever adds bytes past the folder's old end; a failed
// one cuts the folder back to that end (a folder it made is removed), and a
// copy is synced before success is reported. A copy into an IMAP folder is
// an append load of the message file (with a "Bcc:" line in front, in a
// temporary file of its own, when the message has blind copies).
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "mail/compose/msgcompfields.h"
#include "mail/compose/msgsend.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/folders/msgimapurl.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgprefs.h"
#include "mail/panes/msgurlq.h"
#include "mail/protocols/imap/imapflags.h"
#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapnamespace.h"
#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msgflags.h"
#include "mail/store/msghdr.h"
#include "mail/store/offlineop.h"
#include "net/neterror.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "objdb/neoapp.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/fenet.h"
#include "runtime/rtprintf.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

constexpr int kWriteError = -269;
constexpr int kOpenFileError = -223;
constexpr int kNotMailFile = -432;
constexpr int kSentCopyFailed = -476;
constexpr int kCouldNotCreateFolder = -404;
constexpr const char* kImapFolderUnknown = "IMAP Error: The online folder information could not be retrieved.";
constexpr const char* kImapNotSaved = "IMAP Error: The message could not be saved due to an error.";
// The folder's summary flag that it has offline work to play back.
constexpr uint32_t kFolderHasOfflineOps = 0x80;

const char* OrEmpty(const char* s) { return s ? s : ""; }
bool StartsNoCase(const char* s, const char* prefix) { return s && strncasecmp(s, prefix, std::strlen(prefix)) == 0; }

// A message-table text with its one argument.
std::string Formatted(int code, const char* arg) {
  char* t = PR_PrintfNew(OrEmpty(FE_MessageText(code)), OrEmpty(arg));
  std::string s = OrEmpty(t);
  free(t);
  return s;
}

std::string PlainText(int code) { return OrEmpty(FE_MessageText(code)); }

// A local path from a folder setting: the path of a "mailbox:" URL (host
// part dropped), else the text itself.
std::string FolderPath(const char* text) {
  std::string s = OrEmpty(text);
  for (const char* scheme : {"mailbox:", "file:"})
    if (StartsNoCase(s.c_str(), scheme)) {
      std::string rest = s.substr(std::strlen(scheme));
      if (rest.rfind("//", 0) == 0) {
        size_t slash = rest.find('/', 2);
        rest = slash == std::string::npos ? "" : rest.substr(slash);
      }
      if (size_t q = rest.find('?'); q != std::string::npos) rest.resize(q);
      return rest.empty() ? s : rest;
    }
  return s;
}

// A new copy of a special folder's location from the pane's mail
// preferences; a pane without a mail root reads the preferences afresh.
char* LocationFromPrefs(msg_SendJob* job, uint32_t flag) {
  if (job && job->pane && job->pane->PrefsObject()) return job->pane->PrefsObject()->SpecialFolderLocation(flag);
  // The same answer without a preferences object of its own (making one
  // would hand the account settings to the protocol modules again).
  const char* pref = flag == MSG_FOLDER_FLAG_DRAFTS      ? "mail.default_drafts"
                     : flag == MSG_FOLDER_FLAG_TEMPLATES ? "mail.default_templates"
                                                         : nullptr;
  if (pref) {
    char* value = MSG_Prefs::ReadPathPref(pref);
    if (value && *value && !StartsNoCase(value, "mailbox:")) return value;
    free(value);
  }
  char* dir = MSG_Prefs::ReadPathPref("mail.directory");
  if (!dir || !*dir) {
    free(dir);
    return nullptr;
  }
  std::string path = std::string(dir) + "/" + MSG_LocalizedFolderName(flag);
  free(dir);
  return strdup(path.c_str());
}

// The news host of a post URL, for the X-Vellumo-News-Host line.
std::string NewsHostOf(const char* url) {
  std::string s = OrEmpty(url);
  size_t colon = s.find(':');
  std::string rest = colon == std::string::npos ? "" : s.substr(colon + 1);
  if (rest.rfind("//", 0) != 0) return "";
  rest = rest.substr(2);
  rest = rest.substr(0, rest.find('/'));
  if (size_t at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
  return rest;
}

void EndDelivery(msg_SendJob* job, int status, const char* text) {
  job->delivering = false;
  msg_EndSend(job, status, text);
}

}  // namespace

char* msg_SpecialFolderLocation(msg_SendJob* job, uint32_t flag) {
  if (flag == MSG_FOLDER_FLAG_SENTMAIL) return strdup(job && job->fields ? job->fields->FccText() : "");
  // A server folder is named by its URL, which the preferences object
  // leaves to the folder tree.
  if (const char* pref = flag == MSG_FOLDER_FLAG_DRAFTS      ? "mail.default_drafts"
                         : flag == MSG_FOLDER_FLAG_TEMPLATES ? "mail.default_templates"
                                                             : nullptr) {
    char* value = MSG_Prefs::ReadPathPref(pref);
    if (value && StartsNoCase(value, "IMAP:")) return value;
    free(value);
  }
  return LocationFromPrefs(job, flag);
}

int msg_PrepareOfflineCopy(msg_SendJob*, uint32_t) {
  // The offline copy is made from the finished message file when it is
  // stored (msg_StoreOfflineImapCopy): the file holds the same bytes.
  return 0;
}

int msg_AppendToLocalFolder(msg_SendJob* job, MSG_Pane* pane, const char* messageFile, const char* folder,
                            MSG_SendMode mode, const char* bcc, const char* fcc, const char* newsPostUrl,
                            char** errorText) {
  *errorText = nullptr;
  ViewContext* context = job ? job->context : (pane ? pane->WindowContext() : nullptr);
  auto fail = [&](int status, const std::string& text) {
    if (!text.empty()) *errorText = strdup(text.c_str());
    return status;
  };
  if (!messageFile || !*messageFile || !folder || !*folder) return fail(kWriteError, PlainText(kWriteError));
  const std::string path = FolderPath(folder);
  msg_SendStatus(context, mode == MSG_QueueForLater    ? "Queuing for later delivery..."
                          : mode == MSG_SaveAsDraft    ? "Saving as draft ..."
                          : mode == MSG_SaveAsTemplate ? "Saving as template ..."
                                                       : "Writing to Sent Mail file...");

  struct stat st {};
  bool existed = stat(path.c_str(), &st) == 0;
  off_t oldSize = existed ? st.st_size : 0;
  if (!existed) {
    MSG_Prefs::CreateEmptyFolderFile(path.c_str());
    if (stat(path.c_str(), &st) != 0) msg_SendAlert(context, PlainText(kCouldNotCreateFolder).c_str());
  } else if (oldSize > 0) {
    char head[99] = "";
    if (FILE* f = XP_FileOpenByType(path.c_str(), XPFile_MailFolder, "rb")) {
      size_t n = fread(head, 1, 98, f);
      head[n] = 0;
      fclose(f);
    }
    const char* p = head;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
    if (std::strncmp(p, "From ", 5) != 0 && !msg_SendConfirm(context, Formatted(kNotMailFile, path.c_str()).c_str()))
      return NET_INTERRUPTED;
  }

  FILE* out = XP_FileOpenByType(path.c_str(), XPFile_MailFolder, "ab");
  if (!out) {
    int code = mode == MSG_SaveAsDraft ? -473 : mode == MSG_SaveAsTemplate ? -474 : -415;
    if (!existed) unlink(path.c_str());
    return fail(code, PlainText(code));
  }
  FILE* in = XP_FileOpenByType(messageFile, XPFile_MailTemp, "rb");
  if (!in) {
    fclose(out);
    if (!existed) unlink(path.c_str());
    return fail(kOpenFileError, Formatted(kOpenFileError, messageFile));
  }

  // A summary that matches the folder is kept matching; a stale one is left
  // for the folder's next opening to rebuild.
  MailDB* db = nullptr;
  MsgError opened = MailDB::OpenSummary(path.c_str(), true, &db, false);
  bool summaryCurrent = opened == 0 || (opened == MsgErrSummaryCreated && oldSize == 0);
  if (db && !summaryCurrent) {
    db->Close(false);
    db = nullptr;
  }

  ParseOutgoingMessage writer;
  writer.SetOutFile(out);
  if (db) writer.AttachSummary(db);
  bool ok = true;
  uint32_t position = uint32_t(oldSize);
  if (oldSize > 0) {
    ok = fwrite("\n", 1, 1, out) == 1;
    position++;
  }
  writer.ResetAt(position);
  char date[64];
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  strftime(date, sizeof date, "From - %a %b %e %H:%M:%S %Y\n", &local);
  writer.StartNewEnvelope(date, int32_t(std::strlen(date)));
  std::string status;
  auto line = [&](const std::string& text) {
    if (ok && writer.ParseFolderLine(text.data(), int32_t(text.size())) < 0) ok = false;
  };
  char buf[128];
  snprintf(buf, sizeof buf, "X-Vellumo-Status: %04x\n", mode == MSG_QueueForLater ? 0x0801 : 0x0001);
  line(buf);
  snprintf(buf, sizeof buf, "X-Vellumo-Status2: %08x\n", mode == MSG_SaveAsTemplate ? 0x1000000 : 0);
  line(buf);
  bool saveMode = mode == MSG_QueueForLater || mode == MSG_SaveAsDraft || mode == MSG_SaveAsTemplate;
  // Values copied into header lines lose their line breaks, so that none
  // can start a line of its own.
  auto oneLine = [](const char* value) {
    std::string s;
    for (const char* p = value; *p; p++) s += (*p == '\r' || *p == '\n') ? ' ' : *p;
    return s;
  };
  if (saveMode && fcc && *fcc) line("FCC: " + oneLine(fcc) + "\n");
  if (bcc && *bcc) line("BCC: " + oneLine(bcc) + "\n");
  if (saveMode && newsPostUrl && *newsPostUrl) {
    std::string host = NewsHostOf(newsPostUrl);
    bool secure = newsPostUrl[0] == 's' || newsPostUrl[0] == 'S';
    if (!host.empty() || !secure)
      line("X-Vellumo-News-Host: " + oneLine(host.c_str()) + (secure ? "/secure" : "") + "\n");
  }

  // The message with CR LF turned into LF; the writer escapes "From " lines
  // and ends the message with a blank line.
  char block[10240];
  std::string converted;
  bool pendingCr = false;
  size_t n;
  while (ok && (n = fread(block, 1, sizeof block, in)) > 0) {
    converted.clear();
    for (size_t i = 0; i < n; i++) {
      char c = block[i];
      if (pendingCr) {
        pendingCr = false;
        converted += '\n';
        if (c == '\n') continue;
      }
      if (c == '\r') pendingCr = true;
      else converted += c;
    }
    if (writer.ParseBlock(converted.data(), int32_t(converted.size())) < 0) ok = false;
  }
  if (ok && ferror(in)) ok = false;
  if (ok && pendingCr && writer.ParseBlock("\n", 1) < 0) ok = false;
  fclose(in);
  if (ok && writer.FlushLastLine() < 0) ok = false;
  if (ok) writer.FinishMessage();
  if (writer.WriteFailed()) ok = false;
  if (XP_FileCloseSync(out) != 0) ok = false;

  if (!ok) {
    if (existed) truncate(path.c_str(), oldSize);
    else unlink(path.c_str());
    if (db) {
      if (MailMessageHdr* record = writer.TakeRecord()) record->release();
      db->ForceClose();
    }
    return fail(kWriteError, PlainText(kWriteError));
  }

  if (db) {
    MailMessageHdr* record = writer.TakeRecord();
    MessageKey key = record ? record->Key() : 0;
    // The status line follows the envelope, where a later flag change
    // rewrites it.
    if (record) record->SetStatusOffset(uint16_t(std::strlen(date)));
    if (record) db->AddHeader(record, nullptr, true);
    if (pane && (mode == MSG_SaveAsDraft || mode == MSG_SaveAsTemplate) && record) {
      MSG_AfterDeliveryRecord* after = pane->PostDeliveryInfo();
      if (!after) {
        after = new MSG_AfterDeliveryRecord(pane->ResolveFolder(path.c_str(), false));
        after->action = 8;
        pane->SetPostDeliveryInfo(after);
      } else if (after->action == 8 && after->keys.Count() > 0) {
        // The draft saved before from this composition gives way.
        db->DeleteMessages(after->keys, nullptr);
        after->keys.Clear();
      }
      after->keys.Append(key);
    }
    db->Commit(false);
    db->Close(true);
    MailDB::StampSummaryValid(path.c_str(), 0, 0);
  }
  return 0;
}

// --- loads -------------------------------------------------------------------------

std::string msg_MailtoUrl(const std::string& recipients) { return NET_AddressOf("mailto:", recipients.c_str()); }

int msg_StartPostLoad(MSG_Pane* pane, ViewContext* context, const std::string& url, const char* file, void* owner,
                      void (*done)(URLRecord* record, int32_t status, ViewContext* context), bool internal) {
  URLRecord* record = NET_AllocURLRecord(url.c_str(), 0);
  if (!record) return NET_OUT_OF_MEMORY;
  record->postData = strdup(OrEmpty(file));
  if (!record->postData) {
    NET_ReleaseURLRecord(record);
    return NET_OUT_OF_MEMORY;
  }
  record->postDataLength = int32_t(std::strlen(record->postData));
  record->postDataIsFile = 1;
  record->method = URL_POST;
  record->mailFlag = 1;  // the mail library's own load (news posts need it)
  record->internalLoad = internal ? 1 : 0;
  record->ownerData = owner;
  record->mailData = pane;
  // A null answer only says the queue already ran out (a load that ended
  // at once); the end was reported through done either way.
  if (pane) {
    MSG_UrlQueue::AppendForPane(record, done, pane, true, 65);
    return 0;
  }
  // Without a pane the load runs directly in the window; its end (also a
  // refused start) calls back the same way.
  NET_BeginURLLoad(record, 65, context, done);
  return 0;
}

namespace {

void MailDelivered(URLRecord* record, int32_t status, ViewContext* context);
void NewsDelivered(URLRecord* record, int32_t status, ViewContext* context);

msg_SendJob* JobOfRecord(URLRecord* record) { return static_cast<msg_SendJob*>(record->ownerData); }

int StartLoad(msg_SendJob* job, const std::string& url, NetExitRoutine done, const char* progress) {
  msg_SendStatus(job->context, progress);
  return msg_StartPostLoad(job->pane, job->context, url, job->messageFile, job, done);
}

// A header value as one line: the folds of a long list (a line break and
// the blanks after it) become one blank, since the network library refuses
// an address with line breaks.
std::string Unfolded(const char* value) {
  std::string out;
  for (const char* p = OrEmpty(value); *p; ++p) {
    if (*p != '\r' && *p != '\n') {
      out += *p;
      continue;
    }
    while (p[1] == '\r' || p[1] == '\n' || p[1] == ' ' || p[1] == '\t') ++p;
    out += ' ';
  }
  return out;
}

int SendMail(msg_SendJob* job) {
  MSG_CompositionFields* f = job->fields;
  std::string list = Unfolded(f->ToText());
  for (const char* more : {f->CcText(), f->BccText()})
    if (*more) {
      if (!list.empty()) list += ",";
      list += Unfolded(more);
    }
  return StartLoad(job, msg_MailtoUrl(list), MailDelivered, "Delivering mail...");
}

int PostNews(msg_SendJob* job) {
  job->mailAfterNews = *job->fields->ToText() || *job->fields->CcText() || *job->fields->BccText();
  return StartLoad(job, job->fields->NewsPostUrlText(), NewsDelivered, "Delivering news...");
}

bool ServerIsImap(msg_SendJob* job) {
  return job->pane && job->pane->PrefsObject() && job->pane->PrefsObject()->UsesImapServer();
}

// The answer to a failed sent copy: back to the composition (-201) or done.
int SentCopyFailed(msg_SendJob* job) {
  return msg_SendConfirm(job->context, PlainText(kSentCopyFailed).c_str()) ? NET_INTERRUPTED : 0;
}

// 1 copied or nothing to copy, 2 an IMAP copy runs, 0 failed (the user was
// asked).
int CopyToSentFolder(msg_SendJob* job, int* status) {
  const char* fcc = job->fields->FccText();
  if (!*fcc) return 1;
  if (StartsNoCase(fcc, "IMAP:") && ServerIsImap(job)) {
    if (msg_CopyToImapFolder(job, MSG_FOLDER_FLAG_SENTMAIL) == 2) return 2;
    *status = SentCopyFailed(job);
    return 0;
  }
  int rv = -1;
  char* text = nullptr;
  if (!StartsNoCase(fcc, "IMAP:"))
    rv = msg_AppendToLocalFolder(job, job->pane, job->messageFile, fcc, MSG_DeliverNow, job->fields->BccText(),
                                 job->fields->FccText(), nullptr, &text);
  free(text);
  if (rv >= 0) return 1;
  *status = SentCopyFailed(job);
  return 0;
}

void Delivered(URLRecord* record, int32_t status, bool news) {
  msg_SendJob* job = JobOfRecord(record);
  std::string text = OrEmpty(record->errorText);
  record->ownerData = nullptr;
  NET_ReleaseURLRecord(record);
  if (!job) return;
  if (status < 0) {
    EndDelivery(job, status, text.empty() ? nullptr : text.c_str());
    return;
  }
  if (news && job->mailAfterNews) {
    job->mailAfterNews = false;
    if (int rv = SendMail(job); rv < 0) EndDelivery(job, rv, nullptr);
    return;
  }
  int result = 0;
  int copied = CopyToSentFolder(job, &result);
  msg_SendStatus(job->context, news ? "Delivering news...Done" : "Delivering mail...Done");
  if (copied == 2) return;  // the append's end finishes the job
  EndDelivery(job, result, nullptr);
}

void MailDelivered(URLRecord* record, int32_t status, ViewContext*) { Delivered(record, status, false); }
void NewsDelivered(URLRecord* record, int32_t status, ViewContext*) { Delivered(record, status, true); }

void SaveToSpecialFolder(msg_SendJob* job, uint32_t flag) {
  char* location = msg_SpecialFolderLocation(job, flag);
  if (!location || !*location) {
    free(location);
    EndDelivery(job, NET_OUT_OF_MEMORY, nullptr);
    return;
  }
  if (StartsNoCase(location, "IMAP:") && ServerIsImap(job)) {
    free(location);
    const int copied = msg_CopyToImapFolder(job, flag);
    if (copied == 1) {
      msg_SendStatus(job->context, "Queued for later delivery.");
      EndDelivery(job, 0, nullptr);
    } else if (copied != 2) {
      EndDelivery(job, -1, NET_WorkingOffline() ? kImapNotSaved : kImapFolderUnknown);
    }
    return;
  }
  if (StartsNoCase(location, "IMAP:")) {
    free(location);
    EndDelivery(job, -1, kImapFolderUnknown);
    return;
  }
  MSG_CompositionFields* f = job->fields;
  char* text = nullptr;
  int rv = msg_AppendToLocalFolder(job, job->pane, job->messageFile, location, job->mode, f->BccText(), f->FccText(),
                                   *f->NewsgroupsText() ? f->NewsPostUrlText() : nullptr, &text);
  free(location);
  std::string message = OrEmpty(text);
  free(text);
  if (rv < 0) {
    EndDelivery(job, rv, message.empty() ? nullptr : message.c_str());
    return;
  }
  msg_SendStatus(job->context, "Queued for later delivery.");
  EndDelivery(job, 0, nullptr);
}

// --- IMAP copies --------------------------------------------------------------------

// An IMAP folder location: "IMAP://[user@]host[/path]".
struct ImapLocation {
  std::string host, path, user;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    int hi = 0, lo = 0;
    if (s[i] == '%' && i + 2 < s.size() && (hi = HexValue(s[i + 1])) >= 0 && (lo = HexValue(s[i + 2])) >= 0) {
      out += char(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

ImapLocation ParseImapLocation(const char* url, const char* defaultName) {
  ImapLocation loc;
  std::string s = OrEmpty(url);
  s = s.size() > 5 ? s.substr(5) : "";
  if (s.rfind("//", 0) == 0) s = s.substr(2);
  size_t slash = s.find('/');
  std::string authority = s.substr(0, slash);
  std::string path = slash == std::string::npos ? "" : s.substr(slash + 1);
  if (size_t q = path.find('?'); q != std::string::npos) path.resize(q);
  if (size_t at = authority.rfind('@'); at != std::string::npos) {
    loc.user = PercentDecoded(authority.substr(0, at));
    authority = authority.substr(at + 1);
  }
  loc.host = authority;
  loc.path = PercentDecoded(path.empty() ? OrEmpty(defaultName) : path);
  return loc;
}

const char* DefaultNameOf(uint32_t flag) { return MSG_LocalizedFolderName(flag); }

// A load of the mail library's own on the pane's queue (after the load
// that asks for it), whose end only releases it.
void ReleaseAtEnd(URLRecord* record, int32_t, ViewContext*) { NET_ReleaseURLRecord(record); }
void QueueOnPane(char* url, MSG_Pane* pane) {
  URLRecord* record = url && pane ? NET_AllocURLRecord(url, 0) : nullptr;
  free(url);
  if (!record) return;
  record->internalLoad = 1;
  record->mailData = pane;
  MSG_UrlQueue::AppendForPane(record, ReleaseAtEnd, pane, true, 65);
}

// Draft and template saves whose append runs: only their load records
// are the module's to ask about (other appends own other data).
std::set<msg_SendJob*>& ReplaceableSaves() {
  static std::set<msg_SendJob*> jobs;
  return jobs;
}

msg_SendJob* ReplaceableSaveOf(URLRecord* record) {
  auto* job = record ? static_cast<msg_SendJob*>(record->ownerData) : nullptr;
  return job && ReplaceableSaves().count(job) ? job : nullptr;
}

// After a copy reached the server: the copy saved before from this
// composition (a draft reopened, or saved earlier) goes, the new copy's UID
// is remembered for the next save, and what shows the folder learns of the
// new message.
void AfterImapAppend(msg_SendJob* job, MSG_IMAPFolderInfoMail* folder) {
  const bool save = job->mode == MSG_SaveAsDraft || job->mode == MSG_SaveAsTemplate;
  MSG_AfterDeliveryRecord* after = save && job->pane ? job->pane->PostDeliveryInfo() : nullptr;
  if (after && after->action == 8 && after->folder == folder && after->keys.Count() > 0) {
    std::vector<uint32_t> uids;
    for (uint32_t i = 0; i < after->keys.Count(); ++i)
      if (after->keys.Item(i) != job->imapSavedUid) uids.push_back(after->keys.Item(i));
    after->keys.Clear();
    if (!uids.empty()) QueueOnPane(folder->DeleteMessagesUrl(uids), job->pane);
  }
  if (save && job->pane && job->imapSavedUid != 0) {
    if (!after) {
      after = new MSG_AfterDeliveryRecord(folder);
      after->action = 8;
      job->pane->SetPostDeliveryInfo(after);
    }
    if (after->action == 8 && after->folder == folder) after->keys.Append(job->imapSavedUid);
  }
  MSG_Master* master = job->pane ? job->pane->Master() : nullptr;
  MSG_Pane* shown = master ? master->FindPaneOfFolder(folder, MSG_THREADPANE) : nullptr;
  if (shown && folder->Host())
    QueueOnPane(MSG_ImapSelectNoopUrl(folder->Host()->HostName(), folder->OnlineName(), folder->DelimiterChar()),
                shown);
  else folder->RecountAndAnnounce();
}

// The end of an append: a failed sent copy asks the user, a failed save
// ends the job with its error.
void ImapAppended(URLRecord* record, int32_t status, ViewContext*) {
  msg_SendJob* job = JobOfRecord(record);
  std::string text = OrEmpty(record->errorText);
  record->ownerData = nullptr;
  NET_ReleaseURLRecord(record);
  if (!job) return;
  ReplaceableSaves().erase(job);
  if (job->imapBccFile) {
    XP_FileUnlink(job->imapBccFile, XPFile_MailTemp);
    free(job->imapBccFile);
    job->imapBccFile = nullptr;
  }
  bool sent = job->imapCopyFlag == MSG_FOLDER_FLAG_SENTMAIL;
  if (status < 0) {
    if (sent) EndDelivery(job, SentCopyFailed(job), nullptr);
    else EndDelivery(job, status, text.empty() ? kImapNotSaved : text.c_str());
    return;
  }
  if (!sent) msg_SendStatus(job->context, "Queued for later delivery.");
  if (job->imapFolder) AfterImapAppend(job, job->imapFolder);
  EndDelivery(job, 0, nullptr);
}

// A copy of the message file with "Bcc: " and the list in front, so that
// the filed copy remembers its blind recipients.
char* WriteBccCopy(msg_SendJob* job) { return msg_WriteBccCopyOf(job->messageFile, job->fields->BccText()); }

int StartImapAppend(msg_SendJob* job, MSG_IMAPFolderInfoMail* folder) {
  // The builder refuses a name that would move the URL's fields (">").
  if (!folder->Host()) return 0;
  const char* file = job->messageFile;
  if (*job->fields->BccText()) {
    job->imapBccFile = WriteBccCopy(job);
    if (!job->imapBccFile) return 0;
    file = job->imapBccFile;
  }
  msg_SendStatus(job->context, job->imapCopyFlag == MSG_FOLDER_FLAG_SENTMAIL ? "Writing to Sent Mail file..."
                               : job->mode == MSG_SaveAsDraft                ? "Saving as draft ..."
                               : job->mode == MSG_SaveAsTemplate             ? "Saving as template ..."
                                                                             : "Queuing for later delivery...");
  job->imapFolder = folder;
  job->imapSavedUid = 0;
  if (job->mode == MSG_SaveAsDraft || job->mode == MSG_SaveAsTemplate) ReplaceableSaves().insert(job);
  if (msg_StartImapAppendOf(job->pane, job->context, folder, file, job, ImapAppended) < 0) {
    ReplaceableSaves().erase(job);
    job->imapFolder = nullptr;
    if (job->imapBccFile) {
      XP_FileUnlink(job->imapBccFile, XPFile_MailTemp);
      free(job->imapBccFile);
      job->imapBccFile = nullptr;
    }
    return 0;
  }
  return 2;
}

}  // namespace

namespace {

// The finished message as the folder gets it: with a "Bcc:" line in
// front when the message has blind copies.
bool ReadMessageFile(msg_SendJob* job, std::string* text) {
  text->clear();
  if (*job->fields->BccText()) *text = std::string("Bcc: ") + Unfolded(job->fields->BccText()) + "\r\n";
  FILE* in = XP_FileOpenByType(job->messageFile, XPFile_MailTemp, "rb");
  if (!in) return false;
  char block[10240];
  size_t n;
  while ((n = fread(block, 1, sizeof block, in)) > 0) text->append(block, n);
  bool ok = !ferror(in);
  fclose(in);
  return ok && !text->empty();
}

// A summary record of the message: its headers parsed as a mailbox's
// would be, without writing anything.
MailMessageHdr* ParsedRecord(const std::string& text, MailDB* db) {
  ParseOutgoingMessage parser;
  parser.SetWriteToFile(false);
  parser.AttachSummary(db);
  parser.ResetAt(0);
  static const char kEnvelope[] = "From - \n";
  parser.StartNewEnvelope(kEnvelope, int32_t(sizeof kEnvelope - 1));
  std::string lines;
  lines.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines += text[i];
  if (parser.ParseBlock(lines.data(), int32_t(lines.size())) < 0 || parser.FlushLastLine() < 0) {
    if (MailMessageHdr* r = parser.TakeRecord()) r->release();
    return nullptr;
  }
  parser.FinishMessage();
  return parser.TakeRecord();
}

}  // namespace

// Offline, the draft or template goes into the IMAP folder's offline store
// under a key above the summary's highest, with the append that brings it
// to the server queued on it; the copy this composition saved before goes:
// one made offline with its queued append, one on the server by a queued
// deletion.
bool msg_StoreOfflineImapCopy(msg_SendJob* job, MSG_IMAPFolderInfoMail* folder) {
  ImapMailDB* db = folder ? folder->OpenImapSummary(true) : nullptr;
  std::string text;
  MailMessageHdr* copy = db && ReadMessageFile(job, &text) ? ParsedRecord(text, db) : nullptr;
  if (!copy) {
    if (db) db->Close(true);
    return false;
  }
  const MessageKey highest = db->HighestKey();
  const uint32_t key = highest == kMsgKeyNone ? 1 : highest + 1;
  copy->AssignKey(key);
  copy->SetMessageSize(uint32_t(text.size()));
  copy->PutByteLength(uint32_t(text.size()));
  bool ok = copy->AppendOfflineBody(text.data(), int32_t(text.size()), db->Database()) == int32_t(text.size());
  if (ok) {
    copy->OrFlags(msgflag::kOffline | msgflag::kRead);
    ok = db->AddHeader(copy, nullptr, true) == 0;
  } else {
    copy->release();
  }
  NeoOfflineImapOperation* op = ok ? db->FindOrQueueOfflineOp(key, true) : nullptr;
  if (!op) {
    if (ok) db->DeleteMessage(key, nullptr, true);
    db->Close(true);
    return false;
  }
  // Played back as the online copy is made: a plain append (the draft
  // append runs in the selected state and would leave the message out).
  op->SetKindWithDestination(folder->OnlineName(), offlinekind::kAppendMessage);
  op->release();

  const bool save = job->mode == MSG_SaveAsDraft || job->mode == MSG_SaveAsTemplate;
  MSG_AfterDeliveryRecord* after = save && job->pane ? job->pane->PostDeliveryInfo() : nullptr;
  std::vector<uint32_t> onServer;
  if (after && after->action == 8 && after->folder == folder) {
    for (uint32_t i = 0; i < after->keys.Count(); ++i) {
      const uint32_t earlier = after->keys.Item(i);
      NeoOfflineImapOperation* queued = db->FindOrQueueOfflineOp(earlier, false);
      const bool madeOffline = queued && (queued->Kinds() & (offlinekind::kAppendDraft | offlinekind::kAppendMessage));
      if (queued) queued->release();
      if (madeOffline) {
        db->DiscardQueuedOp(earlier);
        db->DeleteMessage(earlier, nullptr, true);
      } else {
        onServer.push_back(earlier);
      }
    }
    after->keys.Clear();
  }
  db->Commit(false);
  db->Close(true);
  if (!onServer.empty()) folder->RecordFlagChangesOffline(onServer, kImapDeleted, true);
  if (save && job->pane) {
    if (!after) {
      after = new MSG_AfterDeliveryRecord(folder);
      after->action = 8;
      job->pane->SetPostDeliveryInfo(after);
    }
    if (after->action == 8 && after->folder == folder) after->keys.Append(key);
  }
  folder->SetSummaryFolderFlags(folder->SummaryFolderFlags() | kFolderHasOfflineOps);
  folder->SetHasOfflineOps(true);
  folder->RecountAndAnnounce();
  return true;
}

namespace {}  // namespace

bool msg_SavesReplaceableCopy(URLRecord* record, char** messageId) {
  if (messageId) *messageId = nullptr;
  msg_SendJob* job = ReplaceableSaveOf(record);
  if (!job) return false;
  const char* id = msg_SendJobMessageId(job);
  if (messageId && id && *id) *messageId = strdup(id);
  return true;
}

void msg_ForgetReplaceableSave(msg_SendJob* job) { ReplaceableSaves().erase(job); }

void msg_SetSavedMessageUid(URLRecord* record, uint32_t uid) {
  if (msg_SendJob* job = ReplaceableSaveOf(record)) job->imapSavedUid = uid;
}

MSG_IMAPFolderInfoMail* msg_ImapFolderForLocation(MSG_Pane* pane, const char* location, const char* defaultName) {
  ImapLocation loc = ParseImapLocation(location, defaultName);
  MSG_Master* master = pane ? pane->Master() : nullptr;
  return master && !loc.host.empty() && !loc.path.empty() ? master->FindImapFolder(loc.host.c_str(), loc.path.c_str())
                                                          : nullptr;
}

int msg_StartImapAppendOf(MSG_Pane* pane, ViewContext* context, MSG_IMAPFolderInfoMail* folder, const char* file,
                          void* owner, void (*done)(URLRecord* record, int32_t status, ViewContext* context)) {
  MSG_IMAPHost* host = folder ? folder->Host() : nullptr;
  // Every copy is a plain append: the protocol module's draft append runs
  // in the selected state and leaves the message out.
  char* url = host ? MSG_ImapAppendFromFileUrl(host->HostName(), folder->OnlineName(), folder->DelimiterChar(), false)
                   : nullptr;
  if (!url) return -1;
  std::string address = url;
  free(url);
  return msg_StartPostLoad(pane, context, address, file, owner, done, true);
}

char* msg_WriteBccCopyOf(const char* messageFile, const char* bcc) {
  FILE* out = nullptr;
  char* name = msg_MakeMailTempFile("zqmail", &out);
  if (!name) return nullptr;
  FILE* in = XP_FileOpenByType(messageFile, XPFile_MailTemp, "rb");
  std::string line = std::string("Bcc: ") + Unfolded(bcc) + "\r\n";
  bool ok = in && fwrite(line.data(), 1, line.size(), out) == line.size();
  char block[10240];
  size_t n;
  while (ok && (n = fread(block, 1, sizeof block, in)) > 0) ok = fwrite(block, 1, n, out) == n;
  if (in) {
    if (ferror(in)) ok = false;
    fclose(in);
  }
  if (XP_FileCloseSync(out) != 0) ok = false;
  if (!ok) {
    XP_FileUnlink(name, XPFile_MailTemp);
    free(name);
    return nullptr;
  }
  return name;
}

namespace {

// The end of a copy that went on after a lookup: a sent copy that failed
// asks the user, a save that failed ends with the folder's error.
void FinishImapCopy(msg_SendJob* job, int copied) {
  if (job->imapCopyFlag == MSG_FOLDER_FLAG_SENTMAIL) {
    EndDelivery(job, copied == 1 ? 0 : SentCopyFailed(job), nullptr);
  } else if (copied == 1) {
    msg_SendStatus(job->context, "Queued for later delivery.");
    EndDelivery(job, 0, nullptr);
  } else {
    EndDelivery(job, -1, kImapFolderUnknown);
  }
}

// A folder command of the lookup on the pane's queue; its end goes to done.
bool QueueLookupStep(msg_SendJob* job, char* url, NetExitRoutine done) {
  URLRecord* record = url && job->pane ? NET_AllocURLRecord(url, 0) : nullptr;
  free(url);
  if (!record) return false;
  record->internalLoad = 1;
  record->ownerData = job;
  record->mailData = job->pane;
  MSG_UrlQueue::AppendForPane(record, done, job->pane, true, 65);
  return true;
}

// The delimiter of the host's personal namespace, by which a path of the
// location becomes the server's name.
char LookupDelimiter(const char* hostName) {
  ImapNamespaceEntry* ns = IMAP_HostInfoDefaultNamespace(hostName, kImapNamespacePersonal);
  const char d = ns ? ns->Delimiter() : 0;
  return d && d != '^' ? d : '/';
}

msg_SendJob* TakeLookupJob(URLRecord* record) {
  msg_SendJob* job = JobOfRecord(record);
  record->ownerData = nullptr;
  NET_ReleaseURLRecord(record);
  return job;
}

// Subscribed or made: the tree knows the folder now, or the copy appends
// by its path.
void LookupFolderMade(URLRecord* record, int32_t status, ViewContext*) {
  msg_SendJob* job = TakeLookupJob(record);
  if (!job) return;
  if (status < 0) return FinishImapCopy(job, 0);
  if (job->pane) job->pane->SetPendingFolderCreated(true);
  const int copied = msg_CopyToImapFolder(job, job->imapCopyFlag);
  if (copied != 2) FinishImapCopy(job, copied);
}

// The listing of the one mailbox ended: one the server reported (the
// IMAP folder code set the pane's created flag) is subscribed, else it is
// made.
void LookupFolderListed(URLRecord* record, int32_t status, ViewContext*) {
  msg_SendJob* job = TakeLookupJob(record);
  if (!job) return;
  MSG_Pane* pane = job->pane;
  std::string path = pane && pane->PendingFolderName() ? pane->PendingFolderName() : "";
  if (pane) pane->SetPendingFolderName(nullptr);
  if (status < 0 || !pane || path.empty()) return FinishImapCopy(job, 0);
  char* location = msg_SpecialFolderLocation(job, job->imapCopyFlag);
  ImapLocation loc = ParseImapLocation(location, DefaultNameOf(job->imapCopyFlag));
  free(location);
  const bool listed = pane->PendingFolderCreated();
  pane->SetPendingFolderCreated(false);
  const char d = LookupDelimiter(loc.host.c_str());
  char* url = listed ? MSG_ImapSubscribeUrl(loc.host.c_str(), path.c_str(), d)
                     : MSG_ImapCreateFolderUrl(loc.host.c_str(), path.c_str(), d);
  if (!QueueLookupStep(job, url, LookupFolderMade)) FinishImapCopy(job, 0);
}

// A special folder the tree does not list, online: the pane's created flag
// set (the server has it, the tree still lacks it) appends by path; else
// the server is asked once. 2 when a load runs, 0 when nothing could start.
int CopyToUnlistedImapFolder(msg_SendJob* job, const ImapLocation& loc) {
  MSG_Pane* pane = job->pane;
  MSG_Master* master = pane ? pane->Master() : nullptr;
  MSG_IMAPHost* host = master ? master->ImapHostTable()->FindHost(loc.host.c_str()) : nullptr;
  if (!host || loc.path.empty()) return 0;
  if (job->imapFolderLookup != 0) {
    if (!pane->PendingFolderCreated()) return 0;
    pane->SetPendingFolderCreated(false);
    const char* file = job->messageFile;
    if (*job->fields->BccText()) {
      job->imapBccFile = WriteBccCopy(job);
      if (!job->imapBccFile) return 0;
      file = job->imapBccFile;
    }
    char* url = MSG_ImapAppendFromFileUrl(host->HostName(), loc.path.c_str(), LookupDelimiter(host->HostName()), false);
    const int started = url ? msg_StartPostLoad(pane, job->context, url, file, job, ImapAppended, true) : -1;
    free(url);
    return started < 0 ? 0 : 2;
  }
  job->imapFolderLookup = 1;
  pane->SetPendingFolderName(loc.path.c_str());
  pane->SetPendingFolderCreated(false);
  if (QueueLookupStep(job,
                      MSG_ImapListOneFolderUrl(host->HostName(), loc.path.c_str(), LookupDelimiter(host->HostName())),
                      LookupFolderListed))
    return 2;
  pane->SetPendingFolderName(nullptr);
  return 0;
}

}  // namespace

int msg_CopyToImapFolder(msg_SendJob* job, uint32_t flag) {
  job->imapCopyFlag = flag;
  char* location = msg_SpecialFolderLocation(job, flag);
  ImapLocation loc = ParseImapLocation(location, DefaultNameOf(flag));
  MSG_IMAPFolderInfoMail* folder = msg_ImapFolderForLocation(job->pane, location, DefaultNameOf(flag));
  free(location);
  if (folder && job->imapFolderLookup != 0) folder->AddFlagBits(flag);
  // A name that would move the URL's fields is never sent.
  if (!folder && !NET_WorkingOffline() && loc.path.find('>') == std::string::npos &&
      CopyToUnlistedImapFolder(job, loc) == 2)
    return 2;
  if (folder && !NET_WorkingOffline()) {
    if (StartImapAppend(job, folder) == 2) return 2;
  } else if (folder && flag != MSG_FOLDER_FLAG_SENTMAIL) {
    // Offline the server's folder is its offline store; a sent copy cannot
    // wait there (it would be sent again), so it counts as failed.
    if (msg_StoreOfflineImapCopy(job, folder)) return 1;
    msg_SendAlert(job->context, kImapNotSaved);
    return 0;
  }
  // No such folder (or no way to reach it): the folder's open failure.
  if (flag != MSG_FOLDER_FLAG_SENTMAIL) {
    int code = job->mode == MSG_SaveAsDraft ? -473 : job->mode == MSG_SaveAsTemplate ? -474 : -415;
    msg_SendAlert(job->context, PlainText(code).c_str());
  }
  return 0;
}

void msg_DeliverMessage(msg_SendJob* job) {
  switch (job->mode) {
    case MSG_QueueForLater: SaveToSpecialFolder(job, MSG_FOLDER_FLAG_QUEUE); return;
    case MSG_SaveAsDraft: SaveToSpecialFolder(job, MSG_FOLDER_FLAG_DRAFTS); return;
    case MSG_SaveAsTemplate: SaveToSpecialFolder(job, MSG_FOLDER_FLAG_TEMPLATES); return;
    default: break;
  }
  int hook = FE_RunDeliveryHook(job->context, job->messageFile);
  if (hook < 0) {
    EndDelivery(job, -1, "The delivery program failed; the message was not sent.");
    return;
  }
  if (hook > 0) {
    EndDelivery(job, 0, nullptr);
    return;
  }
  int rv = *job->fields->NewsgroupsText() ? PostNews(job) : SendMail(job);
  if (rv < 0) EndDelivery(job, rv, nullptr);
}
