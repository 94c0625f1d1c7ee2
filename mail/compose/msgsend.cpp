// The send job: start, attachment fetching, assembly of the message file and
// the job's single end. Everything runs on the main thread; URL completions
// call back in from the network library's event loop.
//
// Invariants: the exit (or fetched) routine runs exactly once; a job with
// fetches still running is never deleted (a failure reported early waits
// for them); files the caller handed in are never deleted.
#include "mail/compose/msgsend.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "charset/csmail.h"
#include "convert/xlate.h"
#include "mail/compose/msgbuild.h"
#include "mail/compose/msgcompfields.h"
#include "mail/compose/msgcrypto.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgurlq.h"
#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mime/mimecodec.h"
#include "mime/mimedisp.h"
#include "net/neterror.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/fenet.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

constexpr int kTempFileError = -253;
constexpr int kWriteError = -269;
constexpr int kOpenFileError = -223;
// Returned when a conversion is not started. msg_FinishSend passes it on without generating a
// message, and MSG_FetchAttachments hands it back as a return value instead of calling the fetched
// routine.
constexpr int kRenderingRefused = -666;

char* Dup(const char* s) { return s ? strdup(s) : nullptr; }
const char* OrEmpty(const char* s) { return s ? s : ""; }
bool Is(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }
bool StartsNoCase(const char* s, const char* prefix) { return s && strncasecmp(s, prefix, std::strlen(prefix)) == 0; }

// Jobs still alive: a completion checks its job against it, so a load that
// ends after its job went away touches nothing.
std::vector<msg_SendJob*>& LiveJobs() {
  // Allocated once and not destroyed, so the list stays usable by code that runs while the process
  // exits.
  static auto* jobs = new std::vector<msg_SendJob*>;
  return *jobs;
}

// The job's status text, kept beside the status until the end reports it.
struct JobNote {
  msg_SendJob* job;
  std::string text;
  bool reported;
};
std::vector<JobNote>& Notes() {
  static auto* notes = new std::vector<JobNote>;
  return *notes;
}
// Creates the note on first use. The reference points into a vector, so it must not be held across
// anything that can add or drop another job's note.
JobNote& NoteOf(msg_SendJob* job) {
  for (JobNote& n : Notes())
    if (n.job == job) return n;
  Notes().push_back({job, "", false});
  return Notes().back();
}
void DropNote(msg_SendJob* job) {
  for (size_t i = 0; i < Notes().size(); i++)
    if (Notes()[i].job == job) {
      Notes().erase(Notes().begin() + long(i));
      return;
    }
}

// The first failure wins: once the status is negative, later calls change neither status nor text.
// If StartFetch has set -253 with the directory's name, a caller repeating -253 with a null text
// leaves that fuller message in place.
void SetStatus(msg_SendJob* job, int status, const char* text) {
  if (job->status < 0) return;
  job->status = status;
  NoteOf(job).text = OrEmpty(text);
}

std::string ErrorText(int code, const char* arg = nullptr) {
  // A formatted code reads its argument whether or not the caller has one.
  char* t = NET_ErrorMessageWith(code, arg, 0);
  std::string s = OrEmpty(t);
  free(t);
  return s;
}

// The encoder is finished with its abort flag, the record is unhooked before it is released, and
// the file is closed before it is unlinked. With ownsFile false the file stays on disk, because it
// belongs to the caller or to a receiver of fetched records.
void DeleteFetcher(msg_AttachmentFetcher* f) {
  if (!f) return;
  if (f->encoder) MIME_FinishEncoder(f->encoder, true);
  f->encoder = nullptr;
  if (f->record) {
    f->record->ownerData = nullptr;
    NET_ReleaseURLRecord(f->record);
  }
  if (f->file) fclose(f->file);
  if (f->ownsFile && !f->tempFile.empty()) XP_FileUnlink(f->tempFile.c_str(), XPFile_MailTemp);
  delete f;
}

int StartFetch(msg_AttachmentFetcher* f);
void Assemble(msg_SendJob* job);

// Deletes a job whose end was reported, once no fetch can call back.
void DeleteWhenIdle(msg_SendJob* job) {
  if (job->startingFetches || job->pendingCount > 0 || job->delivering) return;
  if (!NoteOf(job).reported) return;
  delete job;
}

}  // namespace

// --- window helpers -----------------------------------------------------------

void msg_SendStatus(ViewContext* context, const char* text) {
  if (context) NET_PostProgressText(context, text);
}

void msg_SendAlert(ViewContext* context, const char* text) {
  if (context && context->ops && context->ops->showAlert && text) context->ops->showAlert(context, text);
}

bool msg_SendConfirm(ViewContext* context, const char* text) {
  // Without a window nobody can agree: the cautious answer.
  if (!context || !context->ops || !context->ops->askConfirm) return false;
  return context->ops->askConfirm(context, text) != 0;
}

// On success the caller owns both the malloc'ed name and the open stream. On failure both are null
// and the name has been unlinked, so there is nothing to clean up.
char* msg_MakeMailTempFile(const char* prefix, FILE** out) {
  *out = nullptr;
  char* name = XP_MakeTempPath(XPFile_MailTemp, prefix);
  if (!name) return nullptr;
  *out = XP_FileOpenByType(name, XPFile_MailTemp, "wb");
  if (!*out) {
    XP_FileUnlink(name, XPFile_MailTemp);
    free(name);
    return nullptr;
  }
  return name;
}

// --- the job ---------------------------------------------------------------------

msg_SendJob::~msg_SendJob() {
  msg_ForgetReplaceableSave(this);
  ReleaseContents();
  for (size_t i = 0; i < LiveJobs().size(); i++)
    if (LiveJobs()[i] == this) LiveJobs().erase(LiveJobs().begin() + long(i));
  // Notes are found by address. One left behind with reported set would be picked up by a later
  // job allocated at the same address, and that job's end would then go unreported.
  DropNote(this);
}

// Runs at the reported end and again from the destructor. Each pointer is cleared and each list
// emptied once released, which makes the second run harmless; anything added here must keep to
// that.
void msg_SendJob::ReleaseContents() {
  msg_CryptoEnd(crypto, true);
  crypto = nullptr;
  delete fields;
  fields = nullptr;
  free(body);
  body = nullptr;
  DeleteFetcher(plainRendering);
  plainRendering = nullptr;
  if (!htmlFile.empty()) XP_FileUnlink(htmlFile.c_str(), XPFile_MailTemp);
  htmlFile.clear();
  delete top;
  top = nullptr;
  // A tree still held here was not moved into top by BuildMessage. It is detached from the job,
  // not deleted.
  if (relatedPart) relatedPart->SetJob(nullptr);
  relatedPart = nullptr;
  if (file) fclose(file);
  file = nullptr;
  delete offlineCopy;
  offlineCopy = nullptr;
  if (offlineDb) offlineDb->Close(false);
  offlineDb = nullptr;
  // After a build without delivery the file's name has gone to the exit routine, so the file must
  // outlive the job. In other cases it is removed here.
  if (messageFile && !messageFileHandedOut) XP_FileUnlink(messageFile, XPFile_MailTemp);
  if (imapBccFile) XP_FileUnlink(imapBccFile, XPFile_MailTemp);
  free(imapBccFile);
  imapBccFile = nullptr;
  free(messageFile);
  messageFile = nullptr;
  for (msg_AttachmentFetcher* f : attachments) DeleteFetcher(f);
  attachments.clear();
}

// Reports the end once. The flag is set and both routines are taken off the job before either is
// called, so a nested call during the callback returns at once. The text is copied first, because
// callers pass a pointer into the job's own note, which may not last.
void msg_FinishSend(msg_SendJob* job, int status, const char* text) {
  JobNote& note = NoteOf(job);
  if (note.reported) return;
  note.reported = true;
  std::string message = OrEmpty(text);
  // A refused rendering has no text of its own.
  if (status < 0 && message.empty() && status != kRenderingRefused) message = ErrorText(status);
  ViewContext* context = job->context;
  MSG_SendExitFn exit = job->exitRoutine;
  MSG_FetchedFn fetched = job->fetchedRoutine;
  job->exitRoutine = nullptr;
  job->fetchedRoutine = nullptr;
  const char* shown = message.empty() ? nullptr : message.c_str();
  // The exit routine takes precedence over the fetched routine, which gets null records here.
  // Records are handed over by ReportFetched alone.
  if (exit) exit(context, job->feData, status, shown);
  else if (fetched) fetched(context, job->feData, status, shown, nullptr);
  // Fetches still running keep the fetchers until their loads end.
  if (job->pendingCount == 0 && !job->startingFetches) job->ReleaseContents();
}

// The job may be deleted on return. If loads are still running it stays alive, and
// AttachmentFetched deletes it when the last of them ends.
void msg_EndSend(msg_SendJob* job, int status, const char* text) {
  msg_FinishSend(job, status, text);
  DeleteWhenIdle(job);
}

// Null once the job's contents have been released, so a caller that needs the id has to read it
// before then.
const char* msg_SendJobMessageId(msg_SendJob* job) {
  return job && job->fields ? job->fields->MessageIdText() : nullptr;
}

bool msg_SendJobIsSave(msg_SendJob* job) {
  return job && (job->mode == MSG_SendReserved || job->mode == MSG_SaveAsDraft || job->mode == MSG_SaveAsTemplate);
}

// --- start ---------------------------------------------------------------------------

namespace {

int WindowCharset(msg_SendJob* job) {
  int id = job->context ? FE_DocCharsetOf(job->context) : 0;
  // Clears bit 0x0800 and anything above the low 16 bits: 0x0A02 becomes 0x0202, while 0x0202
  // stays as it is.
  return id & 0xF7FF;
}

// Turns the caller's array, ended by an entry with a null url, into fetchers. Records already
// fetched become finished fetchers and need no load; specs start loads. With nothing pending it
// goes straight on to Assemble, which can end and delete the job, so after a result of 0 the
// caller must not touch the job.
int StartAttachments(msg_SendJob* job, const MSG_AttachmentSpec* specs, const MSG_FetchedAttachment* fetched) {
  int charset = WindowCharset(job);
  if (fetched) {
    job->preloaded = true;
    for (const MSG_FetchedAttachment* r = fetched; r->url; r++) {
      auto* f = new msg_AttachmentFetcher;
      f->job = job;
      // The file was handed in by the caller, and this keeps DeleteFetcher from unlinking it.
      f->ownsFile = false;
      f->url = r->url;
      f->tempFile = OrEmpty(r->file);
      f->type = OrEmpty(r->type);
      f->encoding = OrEmpty(r->encoding);
      f->description = OrEmpty(r->description);
      f->macType = OrEmpty(r->macType);
      f->macCreator = OrEmpty(r->macCreator);
      f->stats.size = r->size;
      f->stats.unprintable = r->unprintable;
      f->stats.highBit = r->highBit;
      f->stats.control = r->control;
      f->stats.nul = r->nul;
      f->stats.longestLine = r->longestLine;
      f->encrypted = r->encrypted;
      f->done = true;
      // Any encoding other than the three identity ones means the file's bytes are already
      // transformed: "base64" gives true, while "8bit" or an empty string gives false. The
      // encoding is then also passed along when a name is derived from the URL.
      f->alreadyEncoded =
          !f->encoding.empty() && !Is(f->encoding, "7bit") && !Is(f->encoding, "8bit") && !Is(f->encoding, "binary");
      if (r->realName && *r->realName) f->realName = r->realName;
      else if (char* n = msg_AttachmentFileName(r->url, charset, f->alreadyEncoded ? f->encoding.c_str() : nullptr)) {
        f->realName = n;
        free(n);
      }
      job->attachments.push_back(f);
    }
  } else if (specs) {
    int mailboxes = 0, news = 0;
    for (const MSG_AttachmentSpec* s = specs; s->url; s++) {
      auto* f = new msg_AttachmentFetcher;
      f->job = job;
      f->url = s->url;
      f->desiredType = OrEmpty(s->desiredType);
      f->overrideType = OrEmpty(s->overrideType);
      f->overrideEncoding = OrEmpty(s->overrideEncoding);
      f->description = OrEmpty(s->description);
      f->macType = OrEmpty(s->macType);
      f->macCreator = OrEmpty(s->macCreator);
      f->encoding = "7bit";
      // Listed before the record is allocated, so a failure on the next lines leaves the fetcher
      // to the job's normal clean-up.
      job->attachments.push_back(f);
      f->record = NET_AllocURLRecord(s->url, 0);
      if (!f->record) return NET_OUT_OF_MEMORY;
      if (s->realName && *s->realName) f->realName = s->realName;
      else if (char* n = msg_AttachmentFileName(s->url, charset, nullptr)) {
        f->realName = n;
        free(n);
      }
      // Folder and IMAP messages share one count and both news schemes share the other.
      if (StartsNoCase(s->url, "mailbox:") || StartsNoCase(s->url, "IMAP:")) mailboxes++;
      if (StartsNoCase(s->url, "news:") || StartsNoCase(s->url, "snews:")) news++;
    }
    // Two loads of the same kind make the whole job serial. One "mailbox:" and one "news:"
    // attachment give 1 and 1 and load side by side; two "mailbox:" ones give 2, and then any web
    // attachments among them take their turn as well.
    job->serialFetch = mailboxes > 1 || news > 1;
    if (!job->attachments.empty()) {
      msg_SendStatus(job->context, job->attachments.size() == 1 ? "Loading attachment..." : "Loading attachments...");
      // A load can end inside StartFetch. While this flag is set, such an end is only recorded:
      // without it the first quick load could assemble the message, or delete the job, while this
      // loop is still walking its attachments.
      job->startingFetches = true;
      for (msg_AttachmentFetcher* f : job->attachments) {
        int rv = StartFetch(f);
        if (rv < 0 || job->status < 0) {
          // Cleared before returning, since the caller ends the job next and a set flag would keep
          // it from being released and deleted.
          job->startingFetches = false;
          return rv < 0 ? rv : job->status;
        }
        if (job->serialFetch) break;
      }
    }
  }
  job->startingFetches = false;
  if (job->status < 0) return job->status;
  // Reached with nothing pending when there are no attachments, when they came already fetched, or
  // when the loads ended during the loop. Otherwise the last load to end calls Assemble.
  if (job->pendingCount == 0) Assemble(job);
  return 0;
}

// Takes over the cleaned string and frees it whether or not it is stored. A null or empty result
// leaves the field unset.
void StoreCleaned(MSG_CompositionFields* to, uint32_t id, char* cleaned) {
  if (cleaned && *cleaned) to->StoreField(id, cleaned);
  free(cleaned);
}

// Fills the job from the caller's fields, working on a copy of its own. It returns a negative
// status without undoing anything; the caller's msg_EndSend releases what was set up so far.
int InitJob(msg_SendJob* job, MSG_CompositionFields* fields, bool digest, bool dontDeliver, MSG_SendMode mode,
            const char* bodyType, const char* body, int32_t bodyLength) {
  job->fields = new MSG_CompositionFields;
  MSG_CompositionFields* f = job->fields;
  f->SetOwner(job->pane);
  f->SetMessageIdText(fields->MessageIdText());

  if (body && bodyLength > 0) {
    // Trailing blanks and line ends are cut: the five bytes "Hi", space, CR, LF become length 2. A
    // body of nothing but white space shrinks to 0, so job->body stays null and the message is
    // built as if no body had been given.
    while (bodyLength > 0 && (body[bodyLength - 1] == ' ' || body[bodyLength - 1] == '\t' ||
                              body[bodyLength - 1] == '\r' || body[bodyLength - 1] == '\n'))
      bodyLength--;
  }
  if (body && bodyLength > 0) {
    // Comes from malloc because the release path uses free. The extra byte holds the terminator
    // and is not counted in bodyLength.
    job->body = static_cast<char*>(malloc(size_t(bodyLength) + 1));
    if (!job->body) return NET_OUT_OF_MEMORY;
    std::memcpy(job->body, body, size_t(bodyLength));
    job->body[bodyLength] = 0;
    job->bodyLength = bodyLength;
  }

  // The default post URL goes into the job's copy only: the caller's
  // fields stay as they were, whatever the send's end.
  if (!*fields->NewsPostUrlText()) {
    bool secure = false;
    PREF_ReadBool("news.server_is_secure", &secure);
    f->SetNewsPostUrlText(secure ? "snews:" : "news:");
  } else {
    f->SetNewsPostUrlText(fields->NewsPostUrlText());
  }
  f->SetDefaultBodyText(fields->DefaultBodyText());
  // The type is dropped along with an empty body; Assemble then falls back to text/plain.
  job->bodyType = job->body ? OrEmpty(bodyType) : "";
  job->bodyEncoding = "8bit";

  // Header texts are cleaned by kind: address lists, newsgroup lists, and plain one-line values.
  // The cleaners return allocated strings, which StoreCleaned frees.
  StoreCleaned(f, MSG_FieldFrom, msg_CleanAddressHeader(fields->FromText()));
  StoreCleaned(f, MSG_FieldReplyTo, msg_CleanAddressHeader(fields->ReplyToText()));
  StoreCleaned(f, MSG_FieldTo, msg_CleanAddressHeader(fields->ToText()));
  StoreCleaned(f, MSG_FieldCc, msg_CleanAddressHeader(fields->CcText()));
  StoreCleaned(f, MSG_FieldBcc, msg_CleanAddressHeader(fields->BccText()));
  StoreCleaned(f, MSG_FieldNewsgroups, msg_CleanNewsHeader(fields->NewsgroupsText()));
  StoreCleaned(f, MSG_FieldFollowupTo, msg_CleanNewsHeader(fields->FollowupToText()));
  StoreCleaned(f, MSG_FieldFcc, msg_CleanPlainHeader(fields->FccText()));
  StoreCleaned(f, MSG_FieldOrganization, msg_CleanPlainHeader(fields->OrganizationText()));
  StoreCleaned(f, MSG_FieldSubject, msg_CleanPlainHeader(fields->SubjectText()));
  StoreCleaned(f, MSG_FieldReferences, msg_CleanPlainHeader(fields->ReferencesText()));
  StoreCleaned(f, MSG_FieldSlot22, msg_CleanPlainHeader(fields->Slot22Text()));
  f->SetExtraHeadersText(fields->ExtraHeadersText());
  f->SetPriorityText(fields->PriorityText());
  for (int i = 0; i < 5; i++) f->SetFlag(i, fields->Flag(i));
  f->SetForcePlainText(fields->ForcePlainText());
  f->SetSendBothFormats(fields->SendBothFormats());
  f->SetReceiptKind(fields->ReceiptKind());
  for (int32_t i = 0; i < fields->ForwardedMessageCount(); i++)
    f->AddForwardedMessageUrl(fields->ForwardedMessageUrl(i));

  // Reads the job's copy, so it has to follow the flag and receipt-kind copies above. The pane is
  // told of a delivery notice only for the kinds that include one.
  if (job->pane && f->ReturnReceipt()) {
    int32_t kind = f->ReceiptKind();
    job->pane->SetDsnRequested(kind == MSG_ReceiptDsn || kind == MSG_ReceiptBoth);
  }
  // Drafts and templates may be saved before anybody is addressed. MSG_SendReserved is checked
  // like a delivery, although msg_SendJobIsSave counts it as a save.
  if (mode != MSG_SaveAsDraft && mode != MSG_SaveAsTemplate) {
    int rv = msg_CheckSenderAndRecipients(f->FromText(), f->ReplyToText(), f->ToText(), f->CcText(), f->BccText(),
                                          f->FccText(), f->NewsgroupsText(), f->FollowupToText());
    if (rv < 0) return rv;
  }
  job->digest = digest;
  job->dontDeliver = dontDeliver;
  job->mode = mode;
  // A starting value only: fetching an attachment that turns out to be encrypted sets this flag
  // later, through MSG_NoteEncryptedAttachment.
  job->encrypt = f->Encrypt();
  job->sign = f->Sign();
  return 0;
}

}  // namespace

namespace {
// The network library's start-up does not register the save stream yet:
// the first job does, so that its fetches have somewhere to go.
void EnsureSaveStream() {
  static bool installed = false;
  if (!installed) MSG_InstallStreamConverters();
  installed = true;
}
}  // namespace

// Common entry for the send variants. The job joins LiveJobs before any load starts, because
// completions look it up there. Failures, null fields included, are reported through the exit
// routine, which can therefore run before this function returns.
void msg_StartSend(MSG_Pane* pane, ViewContext* context, void* feData, MSG_CompositionFields* fields, bool digest,
                   bool dontDeliver, MSG_SendMode mode, const char* bodyType, const char* body, int32_t bodyLength,
                   const MSG_AttachmentSpec* specs, const MSG_FetchedAttachment* fetched, MSG_SendPart* relatedPart,
                   MSG_SendExitFn exit) {
  if (specs) EnsureSaveStream();
  auto* job = new msg_SendJob;
  LiveJobs().push_back(job);
  job->pane = pane;
  // A pane's own window takes precedence; the context argument counts only when there is no pane.
  job->context = pane ? pane->WindowContext() : context;
  job->feData = feData;
  job->exitRoutine = exit;
  job->relatedPart = relatedPart;
  if (relatedPart) relatedPart->SetJob(job);
  int rv = fields ? InitJob(job, fields, digest, dontDeliver, mode, bodyType, body, bodyLength) : -1;
  if (rv >= 0) rv = StartAttachments(job, specs, fetched);
  if (rv < 0) msg_EndSend(job, rv, NoteOf(job).text.empty() ? nullptr : NoteOf(job).text.c_str());
}

void MSG_SendComposition(MSG_Pane* pane, void* feData, MSG_CompositionFields* fields, bool digest, bool dontDeliver,
                         MSG_SendMode mode, const char* bodyType, const char* body, int32_t bodyLength,
                         const MSG_FetchedAttachment* fetched, MSG_SendPart* relatedPart, MSG_SendExitFn exit) {
  msg_StartSend(pane, nullptr, feData, fields, digest, dontDeliver, mode, bodyType, body, bodyLength, nullptr, fetched,
                relatedPart, exit);
}

void MSG_SendWithAttachmentSpecs(MSG_Pane* pane, void* feData, MSG_CompositionFields* fields, bool digest,
                                 bool dontDeliver, const char* bodyType, const char* body, int32_t bodyLength,
                                 const MSG_AttachmentSpec* specs, MSG_SendPart* relatedPart, MSG_SendExitFn exit) {
  msg_StartSend(pane, nullptr, feData, fields, digest, dontDeliver, MSG_DeliverNow, bodyType, body, bodyLength, specs,
                nullptr, relatedPart, exit);
}

// Runs a job that stops after fetching. A refused conversion is only returned; other start
// failures are both passed to the fetched routine and returned, so a caller must not handle those
// twice.
int MSG_FetchAttachments(MSG_Pane* pane, void* feData, const MSG_AttachmentSpec* specs, MSG_FetchedFn fetched) {
  EnsureSaveStream();
  auto* job = new msg_SendJob;
  LiveJobs().push_back(job);
  job->pane = pane;
  job->context = pane ? pane->WindowContext() : nullptr;
  job->feData = feData;
  job->fetchOnly = true;
  job->fetchedRoutine = fetched;
  job->fields = new MSG_CompositionFields;
  int rv = StartAttachments(job, specs, nullptr);
  if (rv == kRenderingRefused) {
    // Returned to the caller instead of reported.
    job->fetchedRoutine = nullptr;
    msg_EndSend(job, rv, nullptr);
    return rv;
  }
  if (rv < 0) msg_EndSend(job, rv, NoteOf(job).text.empty() ? nullptr : NoteOf(job).text.c_str());
  return rv < 0 ? rv : 0;
}

// Frees the strings and the array up to the entry with a null url. The files the records name stay
// on disk.
void MSG_FreeFetchedAttachments(MSG_FetchedAttachment* records) {
  if (!records) return;
  for (MSG_FetchedAttachment* r = records; r->url; r++) {
    for (char* s : {r->url, r->file, r->type, r->encoding, r->description, r->macType, r->macCreator, r->realName})
      free(s);
  }
  free(records);
}

// --- fetching --------------------------------------------------------------------

namespace {

void AttachmentFetched(msg_AttachmentFetcher* f, int status, const char* text);

void AttachmentLoadDone(URLRecord* record, int32_t status, ViewContext*) {
  auto* f = static_cast<msg_AttachmentFetcher*>(record->ownerData);
  bool known = false;
  for (msg_SendJob* j : LiveJobs()) {
    for (msg_AttachmentFetcher* a : j->attachments) known = known || a == f;
    known = known || j->plainRendering == f;
  }
  if (!known || f->record != record) {
    NET_ReleaseURLRecord(record);
    return;
  }
  // Copied before the release below, since the text hangs on the record.
  std::string text = OrEmpty(record->errorText);
  record->ownerData = nullptr;
  // Cleared so that DeleteFetcher does not release the same record a second time.
  f->record = nullptr;
  NET_ReleaseURLRecord(record);
  AttachmentFetched(f, status, text.empty() ? nullptr : text.c_str());
}

bool KnownFetcher(msg_AttachmentFetcher* f) {
  for (msg_SendJob* j : LiveJobs()) {
    if (j->plainRendering == f) return true;
    for (msg_AttachmentFetcher* a : j->attachments)
      if (a == f) return true;
  }
  return false;
}

// The page as plain text into the fetcher's file, by the text converter;
// its end comes as a fetched attachment. The converter owns its copy of
// the set-up and its own reference to the record.
void PlainRenderingDone(XLATE_PrintSetup* setup) {
  auto* f = static_cast<msg_AttachmentFetcher*>(setup->closure);
  int status = setup->status;
  setup->out = nullptr;  // the fetcher's file, closed when it is taken
  // The job may have gone while the converter ran. The closure pointer is therefore looked up by
  // address among live jobs before anything is read through it.
  if (!KnownFetcher(f)) return;
  if (URLRecord* r = f->record) {
    f->record = nullptr;
    r->ownerData = nullptr;
    NET_ReleaseURLRecord(r);
  }
  AttachmentFetched(f, status < 0 ? status : 0, nullptr);
}

int StartPlainRendering(msg_AttachmentFetcher* f) {
  msg_SendJob* job = f->job;
  XLATE_PrintSetup setup;
  XLATE_DefaultTextSetup(&setup);
  setup.out = f->file;
  setup.closure = f;
  setup.completion = PlainRenderingDone;
  setup.promptContext = job->context;
  // Counted before the call, because the completion may run inside it and counts down itself. A
  // refused conversion takes the count back here instead.
  job->pendingCount++;
  if (!XLATE_ToPlainText(job->context, f->record, &setup)) {
    job->pendingCount--;
    return kRenderingRefused;
  }
  return 0;
}

// Opens the temporary file, makes sure there is a record, then picks the route: the text converter
// for a wanted type of text/plain, a refusal for PostScript, the pane's URL queue for the rest. A
// negative result means that no load was started for this fetcher.
int StartFetch(msg_AttachmentFetcher* f) {
  msg_SendJob* job = f->job;
  char* name = msg_MakeMailTempFile("zqmail", &f->file);
  if (!name) {
    char* dir = XP_TempDirCopy();
    // The message with the directory's name is noted here, since the callers know only the status.
    SetStatus(job, kTempFileError, ErrorText(kTempFileError, dir ? dir : "/tmp").c_str());
    free(dir);
    return kTempFileError;
  }
  f->tempFile = name;
  free(name);
  // Attachments from specs already have a record. The fetcher that Assemble makes for the plain
  // rendering gets its record here.
  if (!f->record) f->record = NET_AllocURLRecord(f->url.c_str(), 0);
  if (!f->record) return NET_OUT_OF_MEMORY;
  // This link is how the save stream and AttachmentLoadDone find the fetcher from the record.
  f->record->ownerData = f;
  if (!f->desiredType.empty() && Is(f->desiredType, "text/plain")) return StartPlainRendering(f);
  if (!f->desiredType.empty() && Is(f->desiredType, "application/postscript")) {
    // No PostScript converter in the program yet: the conversion is refused.
    return kRenderingRefused;
  }
  if (!job->pane) {
    SetStatus(job, -1, "An attachment cannot be fetched without a mail window.");
    return -1;
  }
  f->record->mailData = job->pane;
  // Counted before queueing, so that a load which ends at once finds itself counted.
  job->pendingCount++;
  // Its end, also a refused start, comes through AttachmentLoadDone.
  MSG_UrlQueue::AppendForPane(f->record, AttachmentLoadDone, job->pane, true, 73);
  return 0;
}

// An interrupted load ends the pane's URL queue, which drops the loads
// still waiting in it, records and all, without running their exits: their
// fetches end here, with their files.
void DropQueuedFetches(msg_SendJob* job, const msg_AttachmentFetcher* ended) {
  for (msg_AttachmentFetcher* a : job->attachments) {
    if (a == ended || a->done || !a->record) continue;
    a->record->ownerData = nullptr;
    a->record = nullptr;
    if (a->file) fclose(a->file);
    a->file = nullptr;
    if (!a->tempFile.empty()) XP_FileUnlink(a->tempFile.c_str(), XPFile_MailTemp);
    a->tempFile.clear();
    a->done = true;
    job->pendingCount--;
  }
}

// Common end of queued loads and of the plain rendering. It closes the file, notes a failure and
// counts the load off; then it starts the next serial fetch, assembles, reports a failure, or
// deletes a job already reported. The job may be gone afterwards.
void AttachmentFetched(msg_AttachmentFetcher* f, int status, const char* text) {
  msg_SendJob* job = f->job;
  if (f->progressStarted && job->context) NET_PostProgressText(job->context, "");
  f->progressStarted = false;
  // Buffered bytes may reach the disk only at fclose, so a full disk can show up here first. An
  // earlier error is kept in preference to the write error.
  if (f->file && fclose(f->file) != 0 && status >= 0) status = kWriteError;
  f->file = nullptr;
  if (status < 0) {
    SetStatus(job, status, text);
    if (!f->tempFile.empty()) XP_FileUnlink(f->tempFile.c_str(), XPFile_MailTemp);
    f->tempFile.clear();
  }
  f->done = true;
  job->pendingCount--;
  if (status == NET_INTERRUPTED) DropQueuedFetches(job, f);
  // The start assembles (or reports) once it has started everything.
  if (job->startingFetches) return;
  // For two serial attachments the count goes from 1 to 0 when the first ends and back to 1 when
  // the second starts, so the assembly test further down does not pass yet. A failed start leaves
  // it at 0 with a negative status, and the job is then ended.
  if (status >= 0 && job->serialFetch && job->status >= 0) {
    for (msg_AttachmentFetcher* next : job->attachments)
      if (!next->done) {
        if (int rv = StartFetch(next); rv < 0) SetStatus(job, rv, nullptr);
        break;
      }
  }
  // An earlier failure has been reported while this load was running. Nothing more is told to the
  // caller; the job goes once its last load has ended.
  if (NoteOf(job).reported) {
    DeleteWhenIdle(job);
    return;
  }
  const char* noted = NoteOf(job).text.empty() ? nullptr : NoteOf(job).text.c_str();
  if (job->pendingCount <= 0) {
    if (job->status < 0) msg_EndSend(job, job->status, noted);
    else Assemble(job);
  } else if (job->status < 0) {
    // Reported now; the job waits for the loads still running.
    msg_EndSend(job, job->status, noted);
  }
}

// State of one open save stream. The fetcher pointer can outlive its job, so the callbacks pass it
// through FetcherAlive before using it.
struct SaveStream {
  msg_AttachmentFetcher* fetcher;
  URLRecord* record;
  bool first;
};

msg_AttachmentFetcher* FetcherAlive(msg_AttachmentFetcher* f) {
  for (msg_SendJob* j : LiveJobs()) {
    for (msg_AttachmentFetcher* a : j->attachments)
      if (a == f) return f;
    if (j->plainRendering == f) return f;
  }
  return nullptr;
}

// The largest 32-bit signed value: blocks go straight to the file, so the stream sets no practical
// limit on their size.
unsigned SaveWriteReady(void*) { return 0x7FFFFFFF; }

// Writes one block to the fetcher's file. A negative return stops the load: interrupted when the
// fetcher has gone, or the job's own status when something else in the job has already failed.
int SavePut(void* data, const char* bytes, int32_t length) {
  auto* s = static_cast<SaveStream*>(data);
  msg_AttachmentFetcher* f = FetcherAlive(s->fetcher);
  if (!f) return NET_INTERRUPTED;
  msg_SendJob* job = f->job;
  if (job->status < 0) return job->status;
  // Type, encoding and final address are taken from the record when the first block arrives. A
  // load without any data does not get here, so it keeps an empty type, which BuildMessage
  // replaces with a default.
  if (s->first) {
    f->progressStarted = true;
    if (s->record) {
      if (s->record->address) f->loadAddress = s->record->address;
      msg_TypeFromLoad(f, s->record->contentType, s->record->contentEncoding);
    }
  }
  s->first = false;
  // The running statistics are what the transfer encoding is later chosen from, so each block is
  // counted before it is written.
  msg_CountContent(f, bytes, length);
  if (!f->file || fwrite(bytes, 1, size_t(length), f->file) != size_t(length)) {
    SetStatus(job, kWriteError, ErrorText(kWriteError).c_str());
    return kWriteError;
  }
  return 0;
}

// Frees only the stream's state. The file is closed and the fetch counted off through
// AttachmentLoadDone.
void SaveComplete(void* data) { delete static_cast<SaveStream*>(data); }

void SaveAbort(void* data, int status) {
  auto* s = static_cast<SaveStream*>(data);
  if (msg_AttachmentFetcher* f = FetcherAlive(s->fetcher)) SetStatus(f->job, status, nullptr);
  delete s;
}

}  // namespace

// Opens a stream only for a record whose ownerData is a fetcher of a live job, and returns null
// otherwise. The stream's complete or abort callback frees the SaveStream; if no stream could be
// made, it is freed here.
NetStream* MSG_OpenAttachmentSaveStream(int32_t, void*, URLRecord* record, ViewContext* context) {
  auto* f = record ? static_cast<msg_AttachmentFetcher*>(record->ownerData) : nullptr;
  if (!f || !FetcherAlive(f)) return nullptr;
  auto* s = new SaveStream{f, record, true};
  NetStream* stream = NET_MakeStream("attachment stream", SavePut, SaveComplete, SaveAbort, SaveWriteReady, s, context);
  if (!stream) delete s;
  return stream;
}

void MSG_NoteEncryptedAttachment(NetStream* output) {
  // The name is what tells a save stream from other streams, and the cast below relies on it. It
  // must stay the same as the name given in MSG_OpenAttachmentSaveStream.
  if (!output || !output->name || std::strcmp(output->name, "attachment stream") != 0) return;
  msg_AttachmentFetcher* f = FetcherAlive(static_cast<SaveStream*>(output->data)->fetcher);
  if (!f) return;
  f->encrypted = true;
  // One encrypted attachment makes the whole outgoing message encrypted. Job and fields are both
  // set so that they agree.
  f->job->encrypt = true;
  if (f->job->fields) f->job->fields->SetEncrypt(true);
}

void MSG_InstallStreamConverters() {
  // The display converter cannot call up here: it tells through its hook.
  MIME_SetEncryptedOutputHook(MSG_NoteEncryptedAttachment);
  // Format 73 is the number StartFetch passes to the URL queue, so without this registration its
  // loads would not reach the save stream.
  for (int32_t format : {9, 73, 30, 94}) NET_AddContentConverter("*", format, nullptr, MSG_OpenAttachmentSaveStream);
  for (int32_t format : {29, 22}) NET_AddContentConverter("message/rfc822", format, nullptr, MIME_OpenDraftStream);
  NET_AddContentConverter("message/news", 22, nullptr, MIME_OpenDraftStream);
}

// --- assembly ----------------------------------------------------------------------

namespace {

// A part's other headers, built and handed over.
int SetPartHeaders(MSG_SendPart* part, char* headers, bool append) {
  if (!headers) return NET_OUT_OF_MEMORY;
  int rv = append ? part->AppendOtherHeaders(headers) : part->SetOtherHeaders(headers);
  free(headers);
  return rv;
}

// Null is a normal result: encodings other than base64 and quoted-printable write the bytes as
// they are, without an encoder.
MimeEncoder* EncoderFor(const std::string& encoding, msg_SendJob* job) {
  if (Is(encoding, "base64")) return MIME_MakeBase64Encoder(msg_SendJobOutput, job);
  if (Is(encoding, "quoted-printable")) return MIME_MakeQPEncoder(msg_SendJobOutput, job);
  return nullptr;
}

// Writes the job's HTML body, the input of the text conversion, not its result. The name goes into
// htmlFile before the write, so ReleaseContents removes the file even when the write fails.
int WritePlainRenderingFile(msg_SendJob* job) {
  FILE* out = nullptr;
  char* name = msg_MakeMailTempFile("zqmail", &out);
  if (!name) return kTempFileError;
  job->htmlFile = name;
  free(name);
  bool ok = fwrite(job->body, 1, size_t(job->bodyLength), out) == size_t(job->bodyLength);
  // The close stands first in the condition so that the file is closed even after a short write.
  ok = XP_FileCloseSync(out) == 0 && ok;
  return ok ? 0 : kWriteError;
}

// Steps 5 to 13: builds and writes the message file. 0, or an error with
// the job's status text set.
int BuildMessage(msg_SendJob* job, int sendCsid, int headerCsid) {
  msg_SendStatus(job->context, "Assembling message...");
  char* name = msg_MakeMailTempFile("zqmail", &job->file);
  if (!name) {
    char* dir = XP_TempDirCopy();
    SetStatus(job, kTempFileError, ErrorText(kTempFileError, dir ? dir : "/tmp").c_str());
    free(dir);
    return kTempFileError;
  }
  job->messageFile = name;
  // Large writes: a message of megabytes is not a write call per 4 KB.
  setvbuf(job->file, nullptr, _IOFBF, 64 * 1024);
  // A save made offline also gets a local copy. It is prepared before the parts are written and
  // finished near the end, once the message file has closed without error.
  if (NET_WorkingOffline() && msg_SendJobIsSave(job)) {
    int rv = msg_PrepareOfflineCopy(job, job->mode == MSG_SaveAsTemplate ? 0x400000u : 0x400u);
    if (rv < 0) return rv;
  }
  MSG_CompositionFields* f = job->fields;
  if (!*f->MessageIdText()) {
    char* id = msg_GenerateMessageId();
    if (id) f->SetMessageIdText(id);
    free(id);
  }

  auto* mainBody = new MSG_SendPart(job, int16_t(sendCsid));
  job->top = mainBody;
  mainBody->SetMainBody(true);
  mainBody->SetType(job->bodyType.c_str());
  // Has to be found out before the part takes the buffer over, as the job's pointer is cleared
  // right after.
  bool highBit = job->body && !msg_IsSevenBit(job->body, job->bodyLength);
  // The body is megabytes at times: the part takes it over.
  if (job->body) mainBody->AdoptBuffer(job->body);
  else if (int rv = mainBody->SetBuffer(" "); rv < 0) return rv;
  // The part owns the buffer now; a pointer left here would have it freed twice.
  job->body = nullptr;
  job->bodyEncoding = msg_MainBodyEncoding(sendCsid, highBit);
  MSG_SendPart* plainPart = nullptr;

  if (job->relatedPart) {
    // The related tree replaces the simple body part, and from here job->top owns it. Under
    // multipart/related the page is the first child and counts as the main body; a tree that is
    // just the page is its own main body.
    delete job->top;
    job->top = job->relatedPart;
    job->relatedPart = nullptr;
    MSG_SendPart* first = job->top->ChildAt(0);
    mainBody = job->top->Type() && strcasecmp(job->top->Type(), "multipart/related") == 0 && first ? first : job->top;
  }

  if (msg_AttachmentFetcher* p = job->plainRendering) {
    plainPart = new MSG_SendPart(job, int16_t(sendCsid));
    plainPart->SetType("text/plain");
    plainPart->SetFile(p->tempFile.c_str(), XPFile_MailTemp);
    p->type = "text/plain";
    // The text converter wrote this file without passing through SavePut, so nothing has been
    // counted yet. The statistics are taken from the finished file before an encoding is chosen.
    p->stats = msg_ContentStats{};
    msg_CountFileContent(p);
    if (int rv = msg_PickAttachmentEncoding(p, sendCsid, false, msg_SendJobOutput, job); rv < 0) {
      delete plainPart;
      return rv;
    }
    int rv = SetPartHeaders(
        plainPart,
        msg_BuildPartHeaders("text/plain", p->encoding.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, sendCsid),
        false);
    if (rv < 0) {
      delete plainPart;
      return rv;
    }
    // With both formats the plain text comes first and the HTML last, because readers take the
    // last alternative they can show. Clearing plainPart afterwards makes the header code below
    // treat the HTML as the main body.
    if (f->SendBothFormats()) {
      auto* alt = new MSG_SendPart(job, 0);
      alt->SetType("multipart/alternative");
      if (p->encoder) plainPart->SetEncoder(p->encoder);
      p->encoder = nullptr;
      alt->AddChild(plainPart);
      alt->AddChild(job->top);
      job->top = alt;
      plainPart = nullptr;
    } else {
      if (p->encoder) MIME_FinishEncoder(p->encoder, true);
      p->encoder = nullptr;
      // Text only: the HTML part, with any related tree, is dropped and the rendering becomes both
      // top and main body. Its encoder is aborted above and made again further down from the
      // encoding's name.
      delete job->top;
      job->top = plainPart;
      mainBody = plainPart;
      job->bodyType = "text/plain";
      job->bodyEncoding = p->encoding;
    }
  }

  // The body becomes the first child, with the attachments added after it. The sentence set as the
  // buffer is for readers that do not know MIME.
  if (!job->attachments.empty()) {
    auto* multi = new MSG_SendPart(job, 0);
    multi->SetType(job->digest ? "multipart/digest" : "multipart/mixed");
    multi->AddChild(job->top);
    multi->SetBuffer("This is a multi-part message in MIME format.");
    job->top = multi;
  }

  char* block = msg_BuildHeaderBlock(f, headerCsid, job->mode);
  // The message headers go on the outermost part. If that is the plain rendering itself, they are
  // appended, because replacing would lose the part headers set above. With an attachment the top
  // is the multipart wrapper instead, and they are simply set.
  if (int rv = SetPartHeaders(job->top, block, job->top == plainPart); rv < 0) return rv;
  if (mainBody != plainPart) {
    if (MimeEncoder* e = EncoderFor(job->bodyEncoding, job)) mainBody->SetEncoder(e);
    // Appended, because in a message of one part the main body is also the top and already carries
    // the message headers.
    int rv = SetPartHeaders(mainBody,
                            msg_BuildPartHeaders(job->bodyType.c_str(), job->bodyEncoding.c_str(), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr, sendCsid),
                            true);
    if (rv < 0) return rv;
  } else if (plainPart && plainPart->ChildCount() == 0 && job->plainRendering) {
    if (MimeEncoder* e = EncoderFor(job->plainRendering->encoding, job)) plainPart->SetEncoder(e);
  }

  for (msg_AttachmentFetcher* a : job->attachments) {
    if (a->type.empty()) a->type = "application/x-unknown-content-type";
    if (int rv = msg_PickAttachmentEncoding(a, sendCsid, f->Flag(MSG_OptUuencode), msg_SendJobOutput, job); rv < 0)
      return rv;
    auto* child = new MSG_SendPart(job, 0);
    // Joined to the tree at once, so that a failure below frees the child together with the tree.
    job->top->AddChild(child);
    child->SetType(a->type.c_str());
    int rv = SetPartHeaders(
        child,
        msg_BuildPartHeaders(a->type.c_str(), a->encoding.c_str(), a->description.c_str(), a->macType.c_str(),
                             a->macCreator.c_str(), a->realName.c_str(), a->url.c_str(), sendCsid),
        false);
    if (rv < 0) return rv;
    child->SetFile(a->tempFile.c_str(), XPFile_MailTemp);
    child->SetEncoder(a->encoder);
    // The encoder belongs to the part now. Until this point a failure leaves it with the fetcher,
    // and DeleteFetcher aborts it.
    a->encoder = nullptr;
    if (Is(a->type, "message/rfc822") || Is(a->type, "message/news")) child->SetStripStoredHeaders(true);
  }

  int rv = job->top->Write();
  // The wrapper ends after the tree, whose last bytes it still wraps.
  if (msg_CryptoWrapper* crypto = job->crypto) {
    // Taken off the job first, so that ReleaseContents does not end the wrapper again. After a
    // failed write the wrapper is aborted, and the write's error is kept over the wrapper's own.
    job->crypto = nullptr;
    int end = msg_CryptoEnd(crypto, rv < 0);
    if (rv >= 0) rv = end;
  }
  if (rv == kOpenFileError) {
    // The attachment whose copy went or cannot be read is named.
    std::string name;
    // The write reports only that some file could not be opened, so the attachments are tested
    // again here. The first unreadable one is named, by its URL if it has no real name.
    for (const msg_AttachmentFetcher* a : job->attachments) {
      struct stat st {};
      const char* path = a->tempFile.c_str();
      bool readable = stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, R_OK) == 0;
      if (!readable && name.empty()) name = a->realName.empty() ? a->url : a->realName;
    }
    SetStatus(job, rv, ErrorText(rv, name.c_str()).c_str());
    return rv;
  }
  if (rv < 0) {
    SetStatus(job, rv, rv == kWriteError ? ErrorText(kWriteError).c_str() : nullptr);
    return rv;
  }
  FILE* out = job->file;
  // Cleared before closing, so that ReleaseContents does not close the stream again whatever the
  // result. Up to 64 KB may still be buffered, which is why a failed close counts as a write
  // error.
  job->file = nullptr;
  if (XP_FileCloseSync(out) != 0) {
    SetStatus(job, kWriteError, ErrorText(kWriteError).c_str());
    return kWriteError;
  }
  if (job->offlineCopy) {
    job->offlineCopy->FlushLastLine();
    job->offlineCopy->FinishMessage();
  }
  msg_SendStatus(job->context, "Assembling message...Done");
  return 0;
}

// Successful end of a fetch-only job. The records live only for the length of the callback, so the
// receiver has to copy what it wants to keep; the files remain and are the receiver's to delete.
void ReportFetched(msg_SendJob* job) {
  MSG_FetchedAttachment* records = nullptr;
  if (!job->attachments.empty()) {
    // One zeroed entry more than there are attachments: two give three records, and the null url
    // of the third ends the array.
    records = static_cast<MSG_FetchedAttachment*>(calloc(job->attachments.size() + 1, sizeof(MSG_FetchedAttachment)));
    if (!records) {
      msg_EndSend(job, NET_OUT_OF_MEMORY, nullptr);
      return;
    }
    for (size_t i = 0; i < job->attachments.size(); i++) {
      msg_AttachmentFetcher* a = job->attachments[i];
      MSG_FetchedAttachment& r = records[i];
      r.url = Dup(a->url.c_str());
      r.file = Dup(a->tempFile.c_str());
      r.type = Dup(a->type.c_str());
      // Fetchers start out as "7bit". If the load counted any bytes with the high bit set, that
      // label would be untrue, so "8bit" is reported instead.
      std::string encoding = Is(a->encoding, "7bit") && a->stats.highBit > 0 ? "8bit" : a->encoding;
      r.encoding = Dup(encoding.c_str());
      r.description = Dup(a->description.c_str());
      r.macType = Dup(a->macType.c_str());
      r.macCreator = Dup(a->macCreator.c_str());
      r.size = a->stats.size;
      r.unprintable = a->stats.unprintable;
      r.highBit = a->stats.highBit;
      r.control = a->stats.control;
      r.nul = a->stats.nul;
      r.longestLine = a->stats.longestLine;
      r.encrypted = a->encrypted;
      // The files now belong to the records' receiver.
      a->ownsFile = false;
    }
  }
  MSG_FetchedFn fetched = job->fetchedRoutine;
  job->fetchedRoutine = nullptr;
  NoteOf(job).reported = true;
  if (fetched) fetched(job->context, job->feData, 0, nullptr, records);
  MSG_FreeFetchedAttachments(records);
  job->ReleaseContents();
  DeleteWhenIdle(job);
}

// Runs once nothing is pending, and a second time when a plain rendering had to be made first. It
// may end and delete the job, so callers must not use the job afterwards.
void Assemble(msg_SendJob* job) {
  MSG_CompositionFields* f = job->fields;
  bool news = f && *f->NewsgroupsText();
  // Set before the send charset is asked for on the next lines, so that the choice is made under
  // the right mode, news or mail.
  I18N_SetSendCharsetMode(news);
  int doc = WindowCharset(job);
  int sendCsid = I18N_SendCharsetFor(doc);
  int headerCsid = sendCsid;
  if (job->status < 0) {
    msg_EndSend(job, job->status, NoteOf(job).text.empty() ? nullptr : NoteOf(job).text.c_str());
    return;
  }
  if (job->fetchOnly) {
    ReportFetched(job);
    return;
  }
  if (job->bodyType.empty()) job->bodyType = "text/plain";
  // The first pass writes the HTML out, starts the conversion and returns. Its completion comes
  // back through AttachmentFetched, and on that second pass plainRendering is set, so control goes
  // on to BuildMessage.
  if (!job->plainRendering && (f->ForcePlainText() || f->SendBothFormats()) && job->body &&
      job->bodyType == "text/html") {
    int rv = WritePlainRenderingFile(job);
    if (rv >= 0) {
      auto* p = new msg_AttachmentFetcher;
      p->job = job;
      char* url = XP_PathToFileURL(job->htmlFile.c_str());
      p->url = OrEmpty(url);
      free(url);
      p->type = "text/html";
      p->desiredType = "text/plain";
      // Stored before the fetch starts: the completion looks the fetcher up through the job, and
      // after a failure the job's clean-up frees it.
      job->plainRendering = p;
      rv = StartFetch(p);
      if (rv >= 0) return;  // assembly runs again when it completes
    }
    msg_EndSend(job, rv, NoteOf(job).text.empty() ? nullptr : NoteOf(job).text.c_str());
    return;
  }
  int rv = BuildMessage(job, sendCsid, headerCsid);
  // The tree is needed only while writing. It goes before the delivery or the report, whether or
  // not the build worked.
  delete job->top;
  job->top = nullptr;
  if (rv < 0) {
    SetStatus(job, rv, nullptr);
    msg_EndSend(job, job->status, NoteOf(job).text.empty() ? nullptr : NoteOf(job).text.c_str());
    return;
  }
  if (job->dontDeliver && job->exitRoutine) {
    std::string name = job->messageFile;
    // On success the exit routine's text argument is the message file's path, and this flag keeps
    // the file on disk for whoever receives it.
    job->messageFileHandedOut = true;
    msg_EndSend(job, 0, name.c_str());
    return;
  }
  // Set before the call, so that DeleteWhenIdle leaves the job alone while the delivery is using
  // it.
  job->delivering = true;
  msg_DeliverMessage(job);
}

}  // namespace

// --- the news cancel's message file ------------------------------------------------

namespace {
// Travels as the job's feData from MSG_BuildMessageFile to BuildExit, which frees it. That relies
// on the exit routine running exactly once.
struct BuildClosure {
  MSG_BuildDoneFn done;
  void* closure;
};
// Splits the exit routine's single text argument: on success it is the file's path and goes last,
// on failure it is the error text and goes before it. The unused one of the two is null.
void BuildExit(ViewContext* context, void* feData, int status, const char* text) {
  auto* c = static_cast<BuildClosure*>(feData);
  if (c->done) {
    if (status >= 0) c->done(context, c->closure, status, nullptr, text);
    else c->done(context, c->closure, status, text, nullptr);
  }
  delete c;
}
}  // namespace

void MSG_BuildMessageFile(MSG_Master*, ViewContext* context, MSG_CompositionFields* fields, const char* contentType,
                          const char* body, int32_t bodyLength, MSG_BuildDoneFn done, void* closure) {
  auto* c = new BuildClosure{done, closure};
  msg_StartSend(nullptr, context, c, fields, false, true, MSG_DeliverNow, contentType, body, bodyLength, nullptr,
                nullptr, nullptr, BuildExit);
}
