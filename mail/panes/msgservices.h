// The panes' side of the mail library's service table
// (mail/protocols/mpservices.h): the functions behind its slots, installed
// by msg_InstallPaneServices at start-up.
#pragma once

#include <cstdint>

struct ViewContext;
struct URLRecord;
struct MimeHeaderSet;
struct MailboxJobs;
struct MimeObject;
struct ImapMailLibrary;
class MSG_Pane;
class MSG_Master;
class MSG_NewsHost;
class MSG_IMAPHost;
class MSG_Prefs;

MSG_Pane* msg_LocatePane(ViewContext* context, int32_t type);
MSG_Master* msg_MasterOfPane(MSG_Pane* pane);
int32_t msg_PaneTypeCode(MSG_Pane* pane);
ViewContext* msg_ContextOfPane(MSG_Pane* pane);
bool msg_PaneWantsDsn(MSG_Pane* pane);
bool msg_PaneSendsReceipt(MSG_Pane* pane);
void msg_AdoptComposeLinkRecord(MSG_Pane* composition, URLRecord* link);
MSG_NewsHost* msg_EnsureNewsHost(MSG_Master* master, const char* host, bool secure, int32_t port);
MSG_NewsHost* msg_PrimaryNewsHost(MSG_Master* master);
void msg_SetNewsHostPostingAllowed(MSG_NewsHost* host, bool allowed);
void msg_SetNewsHostExtensionsKnown(MSG_NewsHost* host, bool known);
void msg_AddNewsExtension(MSG_NewsHost* host, const char* line);
bool msg_NewsHostHasExtension(MSG_NewsHost* host, const char* name);
void msg_AddNewsSearchHeader(MSG_NewsHost* host, const char* line);
void msg_AddNewsSearchField(MSG_NewsHost* host, const char* line);
void msg_AddNewsHostProperty(MSG_NewsHost* host, const char* name, const char* value);
bool msg_NewsHostWantsEarlyAuth(MSG_NewsHost* host);
int64_t msg_NewsHostLastListDate(MSG_NewsHost* host);
void msg_SetNewsUserName(MSG_Pane* pane, const char* obscured);
char* msg_NewsUserName(MSG_Pane* pane);
void msg_SetNewsPassword(MSG_Pane* pane, const char* obscured);
char* msg_NewsPassword(MSG_Pane* pane);
void msg_NewsAuthenticated(MSG_Pane* pane);
void msg_NewsGroupListed(MSG_Pane* pane, MSG_NewsHost* host, const char* name, int32_t first, int32_t second,
                         const char* flags, bool byXactive);
void msg_QueueXactiveGroup(MSG_NewsHost* host, const char* group);
char* msg_NextXactiveGroup(MSG_NewsHost* host);
void msg_SetNewsGroupPrettyName(MSG_NewsHost* host, const char* group, const char* name);
int msg_NewsGroupCounts(MSG_Pane* pane, MSG_NewsHost* host, const char* group, int32_t first, int32_t last,
                        int32_t count, bool known);
void msg_NewsGroupNotFound(MSG_Pane* pane, MSG_NewsHost* host, const char* group, bool opening);
int32_t msg_SubscribedGroupCount(MSG_Pane* pane);
char* msg_NextSubscribedGroup(MSG_Pane* pane);
int msg_NextOverviewChunk(MSG_Pane* pane, void** xoverState, MSG_NewsHost* host, const char* group, int32_t first,
                          int32_t last, int32_t budget, int32_t* chunkFirst, int32_t* chunkLast);
int msg_BeginOverviewChunk(MSG_Pane* pane, void* xoverState, int32_t first, int32_t last);
int msg_OverviewLine(MSG_Pane* pane, const char* line, void* xoverState);
int msg_OverviewHeaderLine(MSG_Pane* pane, const char* line, void* xoverState);
void msg_OverviewChunkDone(MSG_Pane* pane, MSG_NewsHost* host, const char* group, int32_t first, int32_t last);
int msg_FinishNewsOverview(MSG_Pane* pane, void* xoverState, int status);
void msg_NewsRequestDone(MSG_Pane* pane, MSG_NewsHost* host, const char* group, int status);
bool msg_FindArticleNumber(MSG_Pane* pane, const char* messageId, char** group, int32_t* number);
void msg_MarkArticleRead(MSG_Pane* pane, int32_t number, const char* xref);
void msg_ShownMessageHeaders(ViewContext* context, void* recordPane, MimeHeaderSet* headers);
const MailboxJobs* msg_MailboxJobs();
// "mailbox:?deliver-queued" on a pane: the begin makes the delivery job
// for the pane's Outbox (100, 14589 without a master, -207 out of memory);
// a step answers as the delivery's step; the finish ends and frees the job
// and, when the pane runs a chain of loads, lets the record's end take the
// chain's next step.
int msg_QueueDeliveryBegin(MSG_Pane* pane, URLRecord* record, void** job);
int msg_QueueDeliveryStep(MSG_Pane* pane, URLRecord* record, void* job);
int msg_QueueDeliveryFinish(MSG_Pane* pane, URLRecord* record, void* job);
// "mailbox:PATH?compress-folder" (one folder) and "mailbox:?compress-folder"
// (every local mail folder) on a pane: the begin makes the compaction job
// and answers its begin (0, -207 out of memory, -416 when the path names
// no local mail folder); a step answers 100, 101 done or an error; the
// finish ends the job without committing what is unfinished and frees it.
int msg_CompactBegin(MSG_Pane* pane, URLRecord* record, const char* path, void** job);
int msg_CompactStep(MSG_Pane* pane, URLRecord* record, const char* path, void* job);
int msg_CompactFinish(MSG_Pane* pane, URLRecord* record, void* job);
void msg_ToggleAttachmentsOfPane(ViewContext* context, void* displayPane);
void msg_DisplayAttachmentsUrl(ViewContext* context);
bool msg_ArticleIsOffline(MSG_Pane* pane, URLRecord* record, void** folder, uint32_t* key);
int msg_OpenOfflineArticle(MSG_Pane* pane, void* folder, uint32_t key, void** reader);
int32_t msg_ReadOfflineArticle(void* reader, char* buffer, int32_t size);
int msg_InterruptOfflineArticle(void* reader);
void msg_AddNewsSearchHit(ViewContext* context, int32_t number);
void msg_AddNewsSearchLine(ViewContext* context, const char* line);
void msg_NewsProfileCreated(MSG_Pane* pane, MSG_NewsHost* host, const char* text);
void* msg_BeginIdList(MSG_Pane* pane, MSG_NewsHost* host, const char* group);
void msg_AddListedId(void* collector, int32_t number);
int msg_StepBackgroundTask(URLRecord* record);
int msg_BeginMailDelivery(MSG_Pane* pane);
void msg_EndMailDelivery(MSG_Pane* pane);
void msg_FinishMailDelivery(MSG_Pane* pane);
void* msg_BeginIncomingMessage(MSG_Pane* pane, int32_t format, const char* uidl, URLRecord* record, uint32_t flags);
int msg_IncomingMessageData(MSG_Pane* pane, void* handle, const char* line, int32_t length);
int msg_EndIncomingMessage(MSG_Pane* pane, void* handle);
void msg_AbortIncomingMessage(MSG_Pane* pane, void* handle, int32_t status);
void msg_ClearSenderAuthenticated(MSG_Pane* pane, void* handle);
void msg_SetPasswordVerified(MSG_Master* master, bool verified);
char* msg_GetMailPasswordForHost(MSG_Master* master, const char* host);
void msg_StoreMailPassword(MSG_Master* master, const char* host, const char* obscured);
void msg_SetAccountUrl(MSG_Master* master, const char* url);
void msg_BiffSetState(int32_t state);
ViewContext* msg_BiffContext();
bool msg_BiffIsChecking();
MSG_Prefs* msg_PrefsOfPane(MSG_Pane* pane);
const char* msg_GetMailDirectory(MSG_Prefs* prefs);
const ImapMailLibrary* msg_ImapMailLibrary();
// Ends the cached connections of the host (null: of every host); a changed
// user name or security setting makes them useless.
void msg_DropImapHostConnections(MSG_Master* master, MSG_IMAPHost* host);
// Whether the connection kept for the host's mailbox saw new mail at its
// last check; the connection stays kept (or is ended when the cache will
// not take it back).
bool msg_KeptImapConnectionSawNewMail(const char* host, const char* mailbox);
bool msg_KeyForReferenceInWindow(ViewContext* context, const char* reference, uint32_t* key);
void msg_NotePartForMessagePane(ViewContext* context, void* recordPane, MimeObject* part);
// The go-offline sequence's next step, when the pane still runs one
// (mail/panes/msgchain.cpp).
void msg_ContinuePaneJob(MSG_Pane* pane);

// Installs the slots above (start-up).
void msg_InstallPaneServices();
