// The send job: one composition becomes one MIME message file. The job
// copies the fields, fetches every attachment into a temporary file through
// the pane's URL queue, builds the part tree, writes the message file and
// then delivers it, files it in a special folder, or hands it back.
//
// A job reports its end exactly once, through its exit routine (or, for a
// fetch-only job, its fetched routine); the caller's fields, body and
// preloaded attachment files are never changed or deleted by it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mail/compose/msgattach.h"
#include "mail/compose/msgsendhdr.h"
#include "mail/compose/msgsendpart.h"

struct ViewContext;
struct URLRecord;
struct NetStream;
class MSG_Pane;
class MSG_CompositionFields;
class MSG_Prefs;
class MailDB;
class MSG_IMAPFolderInfoMail;
class ParseOutgoingMessage;
struct msg_CryptoWrapper;

// One attachment to fetch (a list ends with a null url).
struct MSG_AttachmentSpec {
  const char* url;
  const char* desiredType;  // "text/plain" or "application/postscript": a rendering
  const char* overrideType;
  const char* overrideEncoding;
  const char* realName;
  const char* description;
  const char* macType;
  const char* macCreator;
};

// An attachment already fetched (a list ends with a null url); its file
// belongs to whoever made the record.
struct MSG_FetchedAttachment {
  char* url;
  char* file;
  char* type;
  char* encoding;
  char* description;
  char* macType;
  char* macCreator;
  char* realName;
  uint32_t size, unprintable, highBit, control, nul, longestLine;
  uint8_t encrypted;
};

using MSG_SendExitFn = void (*)(ViewContext* context, void* feData, int status, const char* text);
using MSG_FetchedFn = void (*)(ViewContext* context, void* feData, int status, const char* text,
                               MSG_FetchedAttachment* records);

// The composition pane's send. fetched may be null.
void MSG_SendComposition(MSG_Pane* pane, void* feData, MSG_CompositionFields* fields, bool digest, bool dontDeliver,
                         MSG_SendMode mode, const char* bodyType, const char* body, int32_t bodyLength,
                         const MSG_FetchedAttachment* fetched, MSG_SendPart* relatedPart, MSG_SendExitFn exit);
// Mode 0 with attachments given as URLs to fetch.
void MSG_SendWithAttachmentSpecs(MSG_Pane* pane, void* feData, MSG_CompositionFields* fields, bool digest,
                                 bool dontDeliver, const char* bodyType, const char* body, int32_t bodyLength,
                                 const MSG_AttachmentSpec* specs, MSG_SendPart* relatedPart, MSG_SendExitFn exit);
// Fetch only: the records go to fetched (null when there are none). 0 or the
// start's error (the routine is then not called for -666).
int MSG_FetchAttachments(MSG_Pane* pane, void* feData, const MSG_AttachmentSpec* specs, MSG_FetchedFn fetched);
// Frees records a fetch-only job handed out (strings and array; no file).
void MSG_FreeFetchedAttachments(MSG_FetchedAttachment* records);

// Registers the attachment save stream for every type in the attachment
// formats; the display converters register with their own modules.
void MSG_InstallStreamConverters();
NetStream* MSG_OpenAttachmentSaveStream(int32_t format, void* closure, URLRecord* record, ViewContext* context);
// A stored message loaded in format 22 (or 29) opens as a composition; the
// URL record's ownerData may carry the pane's post-delivery record (format
// 29: an attachment-spec list), which passes to the composition pane.
NetStream* MIME_OpenDraftStream(int32_t format, void* closure, URLRecord* record, ViewContext* context);
// A message display working on an attachment found it encrypted: when that
// output is an attachment's save stream the outgoing message must be
// encrypted too.
void MSG_NoteEncryptedAttachment(NetStream* output);

struct msg_AttachmentFetcher : msg_Attachment {
  URLRecord* record = nullptr;
  bool done = false;
  msg_SendJob* job = nullptr;
  std::string description, macType, macCreator, realName;
  FILE* file = nullptr;
  bool encrypted = false;
  bool progressStarted = false;
  bool ownsFile = true;  // false for preloaded records
};

// The whole job. The part tree's writer sees it through its base.
class msg_SendJob {
 public:
  msg_SendJob() = default;
  msg_SendJob(const msg_SendJob&) = delete;
  msg_SendJob& operator=(const msg_SendJob&) = delete;
  ~msg_SendJob();

  // What the part tree needs: window, message file, security and the
  // offline copy that sees the same bytes.
  ViewContext* context = nullptr;
  FILE* file = nullptr;
  bool encrypt = false, sign = false;
  int (*copyWriter)(void* closure, const char* data, int32_t length) = nullptr;
  void* copyClosure = nullptr;
  int64_t copyLength = 0;
  // While the message body is signed or encrypted, every byte of it goes
  // through the wrapper.
  msg_CryptoWrapper* crypto = nullptr;

  MSG_Pane* pane = nullptr;
  void* feData = nullptr;
  MSG_CompositionFields* fields = nullptr;
  bool dontDeliver = false;
  bool startingFetches = false;
  MSG_SendMode mode = MSG_DeliverNow;
  bool fetchOnly = false;
  bool preloaded = false;
  bool digest = false;
  bool serialFetch = false;
  std::string bodyType, bodyEncoding;
  char* body = nullptr;
  int32_t bodyLength = 0;
  msg_AttachmentFetcher* plainRendering = nullptr;
  MSG_SendPart* relatedPart = nullptr;
  std::string htmlFile;
  std::vector<msg_AttachmentFetcher*> attachments;
  int32_t pendingCount = 0;
  int status = 0;
  MSG_SendExitFn exitRoutine = nullptr;
  MSG_FetchedFn fetchedRoutine = nullptr;
  char* messageFile = nullptr;
  bool messageFileHandedOut = false;
  // Delivery: the loads still to run after the current one, and whether
  // delivery now owns the job's end.
  bool mailAfterNews = false;
  bool delivering = false;
  MSG_SendPart* top = nullptr;
  ParseOutgoingMessage* offlineCopy = nullptr;
  MailDB* offlineDb = nullptr;
  // The IMAP copy running: the special folder's flag, and the temporary
  // file with the "Bcc:" line in front (removed when the job is released).
  uint32_t imapCopyFlag = 0;
  char* imapBccFile = nullptr;
  MSG_IMAPFolderInfoMail* imapFolder = nullptr;  // the folder appended to
  uint32_t imapSavedUid = 0;                     // the server's UID of the copy, 0 unknown
  // A special folder the tree does not list: 0 not looked for, 1 the
  // server was asked and it was subscribed or made (asked once a copy).
  int32_t imapFolderLookup = 0;

  // Releases everything the job holds (the object stays).
  void ReleaseContents();
};

// The common start; the job is deleted when it ends.
void msg_StartSend(MSG_Pane* pane, ViewContext* context, void* feData, MSG_CompositionFields* fields, bool digest,
                   bool dontDeliver, MSG_SendMode mode, const char* bodyType, const char* body, int32_t bodyLength,
                   const MSG_AttachmentSpec* specs, const MSG_FetchedAttachment* fetched, MSG_SendPart* relatedPart,
                   MSG_SendExitFn exit);
// The one way a job reports its end; the caller then deletes the job.
void msg_FinishSend(msg_SendJob* job, int status, const char* text);
// Finishes, then deletes the job.
void msg_EndSend(msg_SendJob* job, int status, const char* text);
const char* msg_SendJobMessageId(msg_SendJob* job);
bool msg_SendJobIsSave(msg_SendJob* job);
// The IMAP module's questions about an append load (its record): whether
// it files a draft or template copy that a later save replaces (with the
// Message-ID, new text or null), and the UID the server gave that copy.
bool msg_SavesReplaceableCopy(URLRecord* record, char** messageId);
void msg_SetSavedMessageUid(URLRecord* record, uint32_t uid);
// A job that goes is no longer asked about.
void msg_ForgetReplaceableSave(msg_SendJob* job);

// Progress and questions through the job's window (nothing without one).
void msg_SendStatus(ViewContext* context, const char* text);
void msg_SendAlert(ViewContext* context, const char* text);
bool msg_SendConfirm(ViewContext* context, const char* text);

// A fresh "zqmail" temporary file (O_EXCL, 0600, in the temporary
// directory), opened for writing; null name when it cannot be made.
char* msg_MakeMailTempFile(const char* prefix, FILE** out);

// Delivery and folder copies (msgdeliver.cpp).
void msg_DeliverMessage(msg_SendJob* job);
// Appends the message file to a local folder with its status lines: 0, or
// negative (the folder is cut back to what it was; a new one is removed).
int msg_AppendToLocalFolder(msg_SendJob* job, MSG_Pane* pane, const char* messageFile, const char* folder,
                            MSG_SendMode mode, const char* bcc, const char* fcc, const char* newsPostUrl,
                            char** errorText);
// The location of a special folder (0x200 sent, 0x400 drafts, 0x800 outbox,
// 0x400000 templates): a new string, or null.
char* msg_SpecialFolderLocation(msg_SendJob* job, uint32_t flag);
int msg_PrepareOfflineCopy(msg_SendJob* job, uint32_t flag);
// Appends the message file to the special folder's IMAP folder: 2 started
// (its end finishes the job), 0 failed (reported to the user).
// 2 an append runs, 1 stored in the folder's offline store (offline), 0
// failed (reported).
int msg_CopyToImapFolder(msg_SendJob* job, uint32_t flag);
// The message file into the IMAP folder's offline store, its upload queued
// for going online; false when it could not be stored.
bool msg_StoreOfflineImapCopy(msg_SendJob* job, MSG_IMAPFolderInfoMail* folder);
// The IMAP folder of the tree an "IMAP:" location names (defaultName for a
// location without a path), or null.
MSG_IMAPFolderInfoMail* msg_ImapFolderForLocation(MSG_Pane* pane, const char* location, const char* defaultName);
// Starts the append of a message file into the folder; done gets its end.
// Negative when no load could start (a name the URL cannot carry).
int msg_StartImapAppendOf(MSG_Pane* pane, ViewContext* context, MSG_IMAPFolderInfoMail* folder, const char* file,
                          void* owner, void (*done)(URLRecord* record, int32_t status, ViewContext* context));
// A new temporary copy of the message file with "Bcc: " and the list in
// front (its name, malloc'ed), or null.
char* msg_WriteBccCopyOf(const char* messageFile, const char* bcc);

// The "mailto:" URL that delivers to an address list: "%", "?" and "#"
// (legal in names and in encoded words) escaped, so that the URL's
// recipients are the whole list.
std::string msg_MailtoUrl(const std::string& recipients);

// A POST of a message file to a "mailto:" or news URL, on the pane's URL
// queue (directly in the context without a pane), format 65. The record's
// owner is owner; done releases it. An internal load may carry the mail
// library's own commands (IMAP appends). 0 or negative.
int msg_StartPostLoad(MSG_Pane* pane, ViewContext* context, const std::string& url, const char* file, void* owner,
                      void (*done)(URLRecord* record, int32_t status, ViewContext* context), bool internal = false);
