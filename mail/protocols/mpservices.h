// The mail library's services the mail and news protocol modules (SMTP,
// NNTP, POP3, IMAP, mailbox) call: panes, news hosts, new mail, and the
// message building the news cancel needs. The panes and the composition
// sit above those modules, so they reach them through this table, in the
// pattern of runtime/frontend/feservice.h: mail/panes and mail/compose
// install their slots at start-up; each slot's default reports its name
// and answers an error. Passwords passed through them are in obscured form.
#pragma once

#include <cstdint>

struct ViewContext;
struct URLRecord;
class MSG_Pane;
class MSG_Master;
class MSG_NewsHost;
struct ImapMailLibrary;

struct MimeHeaderSet;
struct MailboxJobs;
struct MimeObject;
class MSG_Prefs;
class MSG_CompositionFields;

using MSG_BuildDoneFn = void (*)(ViewContext* context, void* closure, int status, const char* errorText,
                                 const char* fileName);

struct MSG_ServiceOps {
  MSG_Pane* (*locatePane)(ViewContext* context, int32_t type);
  MSG_Master* (*masterOfPane)(MSG_Pane* pane);
  int32_t (*paneTypeCode)(MSG_Pane* pane);
  ViewContext* (*contextOfPane)(MSG_Pane* pane);
  bool (*paneWantsDsn)(MSG_Pane* pane);
  bool (*paneSendsReceipt)(MSG_Pane* pane);
  char* (*getMailPasswordForHost)(MSG_Master* master, const char* host);
  void (*storeMailPassword)(MSG_Master* master, const char* host, const char* obscuredPassword);
  MSG_Pane* (*openComposeFromFields)(ViewContext* context, const char* from, const char* replyTo, const char* to,
                                     const char* cc, const char* bcc, const char* newsgroups, const char* followupTo,
                                     const char* organization, const char* subject, const char* references,
                                     const char* priority, const char* attachment, const char* newsUrl,
                                     const char* body, bool encrypt, bool sign, bool forcePlainText,
                                     const char* htmlPart);
  void (*adoptComposeLinkRecord)(MSG_Pane* composition, URLRecord* link);
  MSG_NewsHost* (*ensureNewsHost)(MSG_Master* master, const char* host, bool secure, int32_t port);
  MSG_NewsHost* (*primaryNewsHost)(MSG_Master* master);
  void (*setNewsHostPostingAllowed)(MSG_NewsHost* host, bool allowed);
  void (*setNewsHostExtensionsKnown)(MSG_NewsHost* host, bool known);
  void (*addNewsExtension)(MSG_NewsHost* host, const char* line);
  bool (*newsHostHasExtension)(MSG_NewsHost* host, const char* name);
  void (*addNewsSearchHeader)(MSG_NewsHost* host, const char* line);
  void (*addNewsSearchField)(MSG_NewsHost* host, const char* line);
  void (*addNewsHostProperty)(MSG_NewsHost* host, const char* name, const char* value);
  bool (*newsHostWantsEarlyAuth)(MSG_NewsHost* host);
  int64_t (*newsHostLastListDate)(MSG_NewsHost* host);
  void (*setNewsUserName)(MSG_Pane* pane, const char* obscured);
  char* (*newsUserName)(MSG_Pane* pane);
  void (*setNewsPassword)(MSG_Pane* pane, const char* obscured);
  char* (*newsPassword)(MSG_Pane* pane);
  void (*newsAuthenticated)(MSG_Pane* pane);
  void (*newsGroupListed)(MSG_Pane* pane, MSG_NewsHost* host, const char* name, int32_t first, int32_t second,
                          const char* flags, bool byXactive);
  void (*queueXactiveGroup)(MSG_NewsHost* host, const char* group);
  char* (*nextXactiveGroup)(MSG_NewsHost* host);
  void (*setNewsGroupPrettyName)(MSG_NewsHost* host, const char* group, const char* name);
  int (*newsGroupCounts)(MSG_Pane* pane, MSG_NewsHost* host, const char* group, int32_t first, int32_t last,
                         int32_t count, bool known);
  void (*newsGroupNotFound)(MSG_Pane* pane, MSG_NewsHost* host, const char* group, bool opening);
  int32_t (*subscribedGroupCount)(MSG_Pane* pane);
  char* (*nextSubscribedGroup)(MSG_Pane* pane);
  int (*nextOverviewChunk)(MSG_Pane* pane, void** xoverState, MSG_NewsHost* host, const char* group, int32_t first,
                           int32_t last, int32_t budget, int32_t* chunkFirst, int32_t* chunkLast);
  int (*beginOverviewChunk)(MSG_Pane* pane, void* xoverState, int32_t first, int32_t last);
  int (*overviewLine)(MSG_Pane* pane, const char* line, void* xoverState);
  int (*overviewHeaderLine)(MSG_Pane* pane, const char* line, void* xoverState);
  void (*overviewChunkDone)(MSG_Pane* pane, MSG_NewsHost* host, const char* group, int32_t first, int32_t last);
  int (*finishNewsOverview)(MSG_Pane* pane, void* xoverState, int status);
  void (*newsRequestDone)(MSG_Pane* pane, MSG_NewsHost* host, const char* group, int status);
  bool (*findArticleNumber)(MSG_Pane* pane, const char* messageId, char** group, int32_t* number);
  void (*markArticleRead)(MSG_Pane* pane, int32_t number, const char* xref);
  void (*shownMessageHeaders)(ViewContext* context, void* recordPane, MimeHeaderSet* headers);
  const MailboxJobs* (*mailboxJobs)();
  void (*toggleAttachmentsOfPane)(ViewContext* context, void* displayPane);
  void (*displayAttachmentsUrl)(ViewContext* context);
  const char* (*composePaneMessageId)(MSG_Pane* pane);
  void (*newsPostFailed)(MSG_Pane* pane);
  bool (*articleIsOffline)(MSG_Pane* pane, URLRecord* record, void** folder, uint32_t* key);
  int (*openOfflineArticle)(MSG_Pane* pane, void* folder, uint32_t key, void** reader);
  int32_t (*readOfflineArticle)(void* reader, char* buffer, int32_t size);
  int (*interruptOfflineArticle)(void* reader);
  void (*addNewsSearchHit)(ViewContext* context, int32_t number);
  void (*addNewsSearchLine)(ViewContext* context, const char* line);
  void (*newsProfileCreated)(MSG_Pane* pane, MSG_NewsHost* host, const char* text);
  void* (*beginIdList)(MSG_Pane* pane, MSG_NewsHost* host, const char* group);
  void (*addListedId)(void* collector, int32_t number);
  int (*stepBackgroundTask)(URLRecord* record);
  int (*beginMailDelivery)(MSG_Pane* pane);
  void (*endMailDelivery)(MSG_Pane* pane);
  void (*finishMailDelivery)(MSG_Pane* pane);
  void* (*beginIncomingMessage)(MSG_Pane* pane, int32_t format, const char* uidl, URLRecord* record, uint32_t flags);
  int (*incomingMessageData)(MSG_Pane* pane, void* handle, const char* line, int32_t length);
  int (*endIncomingMessage)(MSG_Pane* pane, void* handle);
  void (*abortIncomingMessage)(MSG_Pane* pane, void* handle, int32_t status);
  void (*clearSenderAuthenticated)(MSG_Pane* pane, void* handle);
  void (*setPasswordVerified)(MSG_Master* master, bool verified);
  void (*setAccountUrl)(MSG_Master* master, const char* url);
  void (*biffSetState)(int32_t state);
  ViewContext* (*biffContext)();
  bool (*biffIsChecking)();
  MSG_Prefs* (*prefsOfPane)(MSG_Pane* pane);
  const char* (*getMailDirectory)(MSG_Prefs* prefs);
  const ImapMailLibrary* (*imapMailLibrary)();
  bool (*keyForReferenceInWindow)(ViewContext* context, const char* reference, uint32_t* key);
  void (*notePartForMessagePane)(ViewContext* context, void* recordPane, MimeObject* part);
  void (*continuePaneJob)(MSG_Pane* pane);
  // The directory replication of the go-offline sequence
  // (mail/protocols/ldap installs it with its module).
  bool (*replicateDirectories)(MSG_Pane* pane);
  // The news cancel's message (mail/compose; see mail/compose/msgbuild.h).
  MSG_CompositionFields* (*buildCompositionFields)(const char* from, const char* replyTo, const char* to,
                                                   const char* cc, const char* bcc, const char* fcc,
                                                   const char* newsgroups, const char* followupTo,
                                                   const char* organization, const char* subject,
                                                   const char* references, const char* otherHeaders,
                                                   const char* priority, const char* attachment,
                                                   const char* newsPostUrl, bool encrypt, bool sign);
  void (*freeCompositionFields)(MSG_CompositionFields* fields);
  void (*buildMessageFile)(MSG_Master* master, ViewContext* context, MSG_CompositionFields* fields,
                           const char* contentType, const char* body, int32_t bodyLength, MSG_BuildDoneFn done,
                           void* closure);
};

// Installs the non-null slots of ops (start-up, or a test's doubles).
void MSG_InstallServiceOps(const MSG_ServiceOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void MSG_ResetServiceOps();
// The live table, for the slots without a function of their own (the
// message building: its functions keep their names in mail/compose).
const MSG_ServiceOps& MSG_Services();

// Panes.
MSG_Pane* MSG_LocatePane(ViewContext* context, int32_t type);
MSG_Master* MSG_MasterOfPane(MSG_Pane* pane);
int32_t MSG_PaneTypeCode(MSG_Pane* pane);
ViewContext* MSG_ContextOfPane(MSG_Pane* pane);

// Sending mail.
bool MSG_PaneWantsDsn(MSG_Pane* pane);
bool MSG_PaneSendsReceipt(MSG_Pane* pane);
// A new obscured copy of the stored password, or null.
char* MSG_GetMailPasswordForHost(MSG_Master* master, const char* host);
void MSG_StoreMailPassword(MSG_Master* master, const char* host, const char* obscuredPassword);
MSG_Pane* MSG_OpenComposeFromFields(ViewContext* context, const char* from, const char* replyTo, const char* to,
                                    const char* cc, const char* bcc, const char* newsgroups, const char* followupTo,
                                    const char* organization, const char* subject, const char* references,
                                    const char* priority, const char* attachment, const char* newsUrl, const char* body,
                                    bool encrypt, bool sign, bool forcePlainText, const char* htmlPart);
// A reply or forward link from a message pane carries the record that marks
// the answered message once the composition is sent: the new composition
// takes it (nothing for other links).
void MSG_AdoptComposeLinkRecord(MSG_Pane* composition, URLRecord* link);

// News hosts.
MSG_NewsHost* MSG_EnsureNewsHost(MSG_Master* master, const char* host, bool secure, int32_t port);
MSG_NewsHost* MSG_PrimaryNewsHost(MSG_Master* master);
void MSG_SetNewsHostPostingAllowed(MSG_NewsHost* host, bool allowed);
void MSG_SetNewsHostExtensionsKnown(MSG_NewsHost* host, bool known);
void MSG_AddNewsExtension(MSG_NewsHost* host, const char* line);
bool MSG_NewsHostHasExtension(MSG_NewsHost* host, const char* name);
void MSG_AddNewsSearchHeader(MSG_NewsHost* host, const char* line);
void MSG_AddNewsSearchField(MSG_NewsHost* host, const char* line);
void MSG_AddNewsHostProperty(MSG_NewsHost* host, const char* name, const char* value);
bool MSG_NewsHostWantsEarlyAuth(MSG_NewsHost* host);
int64_t MSG_NewsHostLastListDate(MSG_NewsHost* host);

// News credentials kept in a pane (obscured texts, new copies out).
void MSG_SetNewsUserName(MSG_Pane* pane, const char* obscured);
char* MSG_NewsUserName(MSG_Pane* pane);
void MSG_SetNewsPassword(MSG_Pane* pane, const char* obscured);
char* MSG_NewsPassword(MSG_Pane* pane);
void MSG_NewsAuthenticated(MSG_Pane* pane);

// Listings.
void MSG_NewsGroupListed(MSG_Pane* pane, MSG_NewsHost* host, const char* name, int32_t first, int32_t second,
                         const char* flags, bool byXactive);
void MSG_QueueXactiveGroup(MSG_NewsHost* host, const char* group);
// The next queued group, a new text, or null.
char* MSG_NextXactiveGroup(MSG_NewsHost* host);
void MSG_SetNewsGroupPrettyName(MSG_NewsHost* host, const char* group, const char* name);
int MSG_NewsGroupCounts(MSG_Pane* pane, MSG_NewsHost* host, const char* group, int32_t first, int32_t last,
                        int32_t count, bool known);
void MSG_NewsGroupNotFound(MSG_Pane* pane, MSG_NewsHost* host, const char* group, bool opening);
int32_t MSG_SubscribedGroupCount(MSG_Pane* pane);
// The next subscribed group, a new text, or null.
char* MSG_NextSubscribedGroup(MSG_Pane* pane);

// Overview of a group.
int MSG_NextOverviewChunk(MSG_Pane* pane, void** xoverState, MSG_NewsHost* host, const char* group, int32_t first,
                          int32_t last, int32_t budget, int32_t* chunkFirst, int32_t* chunkLast);
int MSG_BeginOverviewChunk(MSG_Pane* pane, void* xoverState, int32_t first, int32_t last);
int MSG_OverviewLine(MSG_Pane* pane, const char* line, void* xoverState);
int MSG_OverviewHeaderLine(MSG_Pane* pane, const char* line, void* xoverState);
void MSG_OverviewChunkDone(MSG_Pane* pane, MSG_NewsHost* host, const char* group, int32_t first, int32_t last);
int MSG_FinishNewsOverview(MSG_Pane* pane, void* xoverState, int status);
void MSG_NewsRequestDone(MSG_Pane* pane, MSG_NewsHost* host, const char* group, int status);

// Articles, posting and cancel.
bool MSG_FindArticleNumber(MSG_Pane* pane, const char* messageId, char** group, int32_t* number);
void MSG_MarkArticleRead(MSG_Pane* pane, int32_t number, const char* xref);
// The headers of a message being shown, for the load's message pane (the
// record's pane, else the window's): it keeps the reply addresses and
// settles a pending return receipt.
void MSG_ShownMessageHeaders(ViewContext* context, void* recordPane, MimeHeaderSet* headers);
// The mailbox handler's jobs table (background jobs and copies), taken on
// its first load; null without a mail library.
const MailboxJobs* MSG_MailboxJobs();
// "mailbox:displayattachments": the message pane that shows the window's
// message (the display's pane, else the window's message pane) has its
// window open or close the attachment list.
void MSG_ToggleAttachmentsOfPane(ViewContext* context, void* displayPane);
// The mailbox handler's "mailbox:displayattachments": the display finds the
// pane of the window's message (MIME_ToggleAttachmentPane).
void MSG_DisplayAttachmentsUrl(ViewContext* context);
const char* MSG_ComposePaneMessageId(MSG_Pane* pane);
void MSG_NewsPostFailed(MSG_Pane* pane);
bool MSG_ArticleIsOffline(MSG_Pane* pane, URLRecord* record, void** folder, uint32_t* key);
int MSG_OpenOfflineArticle(MSG_Pane* pane, void* folder, uint32_t key, void** reader);
int32_t MSG_ReadOfflineArticle(void* reader, char* buffer, int32_t size);
int MSG_InterruptOfflineArticle(void* reader);

// Search, profiles and id lists.
void MSG_AddNewsSearchHit(ViewContext* context, int32_t number);
void MSG_AddNewsSearchLine(ViewContext* context, const char* line);
void MSG_NewsProfileCreated(MSG_Pane* pane, MSG_NewsHost* host, const char* text);
void* MSG_BeginIdList(MSG_Pane* pane, MSG_NewsHost* host, const char* group);
void MSG_AddListedId(void* collector, int32_t number);

// One step of the pane's background job that "mailbox:?background" runs:
// 100 again, 101 done (also when the pane has no job), negative an error.
int MSG_StepBackgroundTask(URLRecord* record);

// New mail the POP3 client fetches.
int MSG_BeginMailDelivery(MSG_Pane* pane);
void MSG_EndMailDelivery(MSG_Pane* pane);
void MSG_FinishMailDelivery(MSG_Pane* pane);
void* MSG_BeginIncomingMessage(MSG_Pane* pane, int32_t format, const char* uidl, URLRecord* record, uint32_t flags);
int MSG_IncomingMessageData(MSG_Pane* pane, void* handle, const char* line, int32_t length);
// Negative when the message could not be made durable; the server copy must
// then stay.
int MSG_EndIncomingMessage(MSG_Pane* pane, void* handle);
void MSG_AbortIncomingMessage(MSG_Pane* pane, void* handle, int32_t status);
// The From: line did not name the sender the server vouched for.
void MSG_ClearSenderAuthenticated(MSG_Pane* pane, void* handle);
void MSG_SetPasswordVerified(MSG_Master* master, bool verified);
// The account page the server offered (null clears it).
void MSG_SetAccountUrl(MSG_Master* master, const char* url);
// New-mail state: 0 new mail, 1 none, 2 unknown.
void MSG_BiffSetState(int32_t state);
ViewContext* MSG_BiffContext();
// A timer-driven check runs: nothing may prompt.
bool MSG_BiffIsChecking();
MSG_Prefs* MSG_PrefsOfPane(MSG_Pane* pane);
const char* MSG_GetMailDirectory(MSG_Prefs* prefs);

// The mail library's operations for IMAP loads; the IMAP module installs
// the table when the mail library starts. Null when there is none.
const ImapMailLibrary* MSG_ImapMailLibrary();
// The part hooks of a shown IMAP message: the key of the message the
// window's pane (its thread pane first) knows by that message-id, false
// when none; and a part shown, taken by the load's pane (else the window's)
// when it is a message pane.
bool MSG_KeyForReferenceInWindow(ViewContext* context, const char* reference, uint32_t* key);
void MSG_NotePartForMessagePane(ViewContext* context, void* recordPane, MimeObject* part);
// Tells the job a pane runs (the go-offline sequence) that a step it waited
// for has finished; nothing without a pane or job.
void MSG_ContinuePaneJob(MSG_Pane* pane);
// Starts replicating every directory server marked for it, in the pane's
// window; true when a load started (its job's end continues the pane's
// sequence through MSG_ContinuePaneJob).
bool MSG_ReplicateDirectories(MSG_Pane* pane);
