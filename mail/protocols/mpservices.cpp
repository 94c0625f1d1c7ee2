// The defaults of the mail library's service table: each reports its name
// and answers nothing or an error, never a success.
#include "mail/protocols/mpservices.h"

#include "runtime/frontend/feservice.h"

namespace {

// The defaults leave their parameters unnamed because none of them looks at an argument, so a null
// pane, host or master does no harm here. The text given to FE_ReportMissingSlot repeats the
// slot's entry in kSlotNames; renaming a slot means changing both.
MSG_Pane* DefaultLocatePane(ViewContext*, int32_t) {
  FE_ReportMissingSlot("MSG_LocatePane");
  return nullptr;
}
// Lookups that give an object (pane, master, context, news host) answer null by default, so their
// results need a test before use wherever the real table may not be installed yet.
MSG_Master* DefaultMasterOfPane(MSG_Pane*) {
  FE_ReportMissingSlot("MSG_MasterOfPane");
  return nullptr;
}
int32_t DefaultPaneTypeCode(MSG_Pane*) {
  FE_ReportMissingSlot("MSG_PaneTypeCode");
  return -1;
}
ViewContext* DefaultContextOfPane(MSG_Pane*) {
  FE_ReportMissingSlot("MSG_ContextOfPane");
  return nullptr;
}
// Both yes-or-no questions about a pane answer false, so a caller that adds something on true adds
// nothing.
bool DefaultPaneWantsDsn(MSG_Pane*) {
  FE_ReportMissingSlot("MSG_PaneWantsDsn");
  return false;
}
bool DefaultPaneSendsReceipt(MSG_Pane*) {
  FE_ReportMissingSlot("MSG_PaneSendsReceipt");
  return false;
}
// Null and not an empty string, which keeps "no password known" apart from a blank password.
char* DefaultGetMailPasswordForHost(MSG_Master*, const char*) {
  FE_ReportMissingSlot("MSG_GetMailPasswordForHost");
  return nullptr;
}
// Host and password are dropped; only the slot's name goes into the report.
// MSG_GetMailPasswordForHost goes on giving null afterwards while its default is in place.
void DefaultStoreMailPassword(MSG_Master*, const char*, const char*) { FE_ReportMissingSlot("MSG_StoreMailPassword"); }
// The parameter list has to match the slot's type in MSG_ServiceOps exactly, since function
// pointers of different signatures do not convert. A parameter added to the slot therefore stops
// kDefaults from compiling until it is added here and in the forwarding function too.
MSG_Pane* DefaultOpenComposeFromFields(ViewContext*, const char*, const char*, const char*, const char*, const char*,
                                       const char*, const char*, const char*, const char*, const char*, const char*,
                                       const char*, const char*, const char*, bool, bool, bool, const char*) {
  FE_ReportMissingSlot("MSG_OpenComposeFromFields");
  return nullptr;
}
// The record is neither kept nor freed here, so it stays with whoever passed it in.
void DefaultAdoptComposeLinkRecord(MSG_Pane*, URLRecord*) { FE_ReportMissingSlot("MSG_AdoptComposeLinkRecord"); }
// No host is created. The null can be handed on to the other defaults, which ignore it, but an
// installed slot may not accept it.
MSG_NewsHost* DefaultEnsureNewsHost(MSG_Master*, const char*, bool, int32_t) {
  FE_ReportMissingSlot("MSG_EnsureNewsHost");
  return nullptr;
}
MSG_NewsHost* DefaultPrimaryNewsHost(MSG_Master*) {
  FE_ReportMissingSlot("MSG_PrimaryNewsHost");
  return nullptr;
}
void DefaultSetNewsHostPostingAllowed(MSG_NewsHost*, bool) { FE_ReportMissingSlot("MSG_SetNewsHostPostingAllowed"); }
void DefaultSetNewsHostExtensionsKnown(MSG_NewsHost*, bool) { FE_ReportMissingSlot("MSG_SetNewsHostExtensionsKnown"); }
// The line is not remembered: DefaultNewsHostHasExtension answers false whatever was added before.
void DefaultAddNewsExtension(MSG_NewsHost*, const char*) { FE_ReportMissingSlot("MSG_AddNewsExtension"); }
bool DefaultNewsHostHasExtension(MSG_NewsHost*, const char*) {
  FE_ReportMissingSlot("MSG_NewsHostHasExtension");
  return false;
}
void DefaultAddNewsSearchHeader(MSG_NewsHost*, const char*) { FE_ReportMissingSlot("MSG_AddNewsSearchHeader"); }
void DefaultAddNewsSearchField(MSG_NewsHost*, const char*) { FE_ReportMissingSlot("MSG_AddNewsSearchField"); }
void DefaultAddNewsHostProperty(MSG_NewsHost*, const char*, const char*) {
  FE_ReportMissingSlot("MSG_AddNewsHostProperty");
}
bool DefaultNewsHostWantsEarlyAuth(MSG_NewsHost*) {
  FE_ReportMissingSlot("MSG_NewsHostWantsEarlyAuth");
  return false;
}
// Answers 0 and not -1, so the sign of the result does not show that the slot was empty; only the
// report does.
int64_t DefaultNewsHostLastListDate(MSG_NewsHost*) {
  FE_ReportMissingSlot("MSG_NewsHostLastListDate");
  return 0;
}
// The set and get defaults for the news name and password share no state. What is set here is
// lost, and DefaultNewsUserName still gives null.
void DefaultSetNewsUserName(MSG_Pane*, const char*) { FE_ReportMissingSlot("MSG_SetNewsUserName"); }
char* DefaultNewsUserName(MSG_Pane*) {
  FE_ReportMissingSlot("MSG_NewsUserName");
  return nullptr;
}
void DefaultSetNewsPassword(MSG_Pane*, const char*) { FE_ReportMissingSlot("MSG_SetNewsPassword"); }
char* DefaultNewsPassword(MSG_Pane*) {
  FE_ReportMissingSlot("MSG_NewsPassword");
  return nullptr;
}
void DefaultNewsAuthenticated(MSG_Pane*) { FE_ReportMissingSlot("MSG_NewsAuthenticated"); }
void DefaultNewsGroupListed(MSG_Pane*, MSG_NewsHost*, const char*, int32_t, int32_t, const char*, bool) {
  FE_ReportMissingSlot("MSG_NewsGroupListed");
}
// Keeps nothing, which agrees with DefaultNextXactiveGroup: a loop that takes groups until null
// ends at its first call, even after groups were queued.
void DefaultQueueXactiveGroup(MSG_NewsHost*, const char*) { FE_ReportMissingSlot("MSG_QueueXactiveGroup"); }
char* DefaultNextXactiveGroup(MSG_NewsHost*) {
  FE_ReportMissingSlot("MSG_NextXactiveGroup");
  return nullptr;
}
void DefaultSetNewsGroupPrettyName(MSG_NewsHost*, const char*, const char*) {
  FE_ReportMissingSlot("MSG_SetNewsGroupPrettyName");
}
// The -1 lets the caller see the failure, while the void news slots around it leave the report as
// the only sign.
int DefaultNewsGroupCounts(MSG_Pane*, MSG_NewsHost*, const char*, int32_t, int32_t, int32_t, bool) {
  FE_ReportMissingSlot("MSG_NewsGroupCounts");
  return -1;
}
void DefaultNewsGroupNotFound(MSG_Pane*, MSG_NewsHost*, const char*, bool) {
  FE_ReportMissingSlot("MSG_NewsGroupNotFound");
}
// The 0 and the null of DefaultNextSubscribedGroup agree: nothing to count and nothing to fetch.
int32_t DefaultSubscribedGroupCount(MSG_Pane*) {
  FE_ReportMissingSlot("MSG_SubscribedGroupCount");
  return 0;
}
char* DefaultNextSubscribedGroup(MSG_Pane*) {
  FE_ReportMissingSlot("MSG_NextSubscribedGroup");
  return nullptr;
}
// Neither the state pointer nor the two chunk bounds are written. After the -1 they still hold
// what the caller put there and must not be taken for a chunk.
int DefaultNextOverviewChunk(MSG_Pane*, void**, MSG_NewsHost*, const char*, int32_t, int32_t, int32_t, int32_t*,
                             int32_t*) {
  FE_ReportMissingSlot("MSG_NextOverviewChunk");
  return -1;
}
int DefaultBeginOverviewChunk(MSG_Pane*, void*, int32_t, int32_t) {
  FE_ReportMissingSlot("MSG_BeginOverviewChunk");
  return -1;
}
// Each overview line is refused with an error, so a caller that checks the status learns at the
// first line that nothing is being stored.
int DefaultOverviewLine(MSG_Pane*, const char*, void*) {
  FE_ReportMissingSlot("MSG_OverviewLine");
  return -1;
}
int DefaultOverviewHeaderLine(MSG_Pane*, const char*, void*) {
  FE_ReportMissingSlot("MSG_OverviewHeaderLine");
  return -1;
}
void DefaultOverviewChunkDone(MSG_Pane*, MSG_NewsHost*, const char*, int32_t, int32_t) {
  FE_ReportMissingSlot("MSG_OverviewChunkDone");
}
// The incoming status is ignored: -1 comes back even for a load that went well. The state pointer
// is not released either.
int DefaultFinishNewsOverview(MSG_Pane*, void*, int) {
  FE_ReportMissingSlot("MSG_FinishNewsOverview");
  return -1;
}
void DefaultNewsRequestDone(MSG_Pane*, MSG_NewsHost*, const char*, int) { FE_ReportMissingSlot("MSG_NewsRequestDone"); }
// With false, the group and number outputs stay unwritten; they mean something only after true.
bool DefaultFindArticleNumber(MSG_Pane*, const char*, char**, int32_t*) {
  FE_ReportMissingSlot("MSG_FindArticleNumber");
  return false;
}
void DefaultMarkArticleRead(MSG_Pane*, int32_t, const char*) { FE_ReportMissingSlot("MSG_MarkArticleRead"); }
void DefaultShownMessageHeaders(ViewContext*, void*, MimeHeaderSet*) {
  FE_ReportMissingSlot("MSG_ShownMessageHeaders");
}
// Null stands in for a whole structure, so the result needs a test before any member is read.
// DefaultImapMailLibrary answers the same way.
const MailboxJobs* DefaultMailboxJobs() {
  FE_ReportMissingSlot("MSG_MailboxJobs");
  return nullptr;
}
void DefaultToggleAttachmentsOfPane(ViewContext*, void*) { FE_ReportMissingSlot("MSG_ToggleAttachmentsOfPane"); }
void DefaultDisplayAttachmentsUrl(ViewContext*) { FE_ReportMissingSlot("MSG_DisplayAttachmentsUrl"); }
const char* DefaultComposePaneMessageId(MSG_Pane*) {
  FE_ReportMissingSlot("MSG_ComposePaneMessageId");
  return nullptr;
}
void DefaultNewsPostFailed(MSG_Pane*) { FE_ReportMissingSlot("MSG_NewsPostFailed"); }
// The folder and key outputs are not written, so after false there is nothing to pass to
// MSG_OpenOfflineArticle.
bool DefaultArticleIsOffline(MSG_Pane*, URLRecord*, void**, uint32_t*) {
  FE_ReportMissingSlot("MSG_ArticleIsOffline");
  return false;
}
// No reader is stored through the last argument. The caller's pointer keeps its old value and must
// not be read from after the -1.
int DefaultOpenOfflineArticle(MSG_Pane*, void*, uint32_t, void**) {
  FE_ReportMissingSlot("MSG_OpenOfflineArticle");
  return -1;
}
// A result of 0 could pass for an empty read, while -1 is plainly an error. The buffer is left as
// it was.
int32_t DefaultReadOfflineArticle(void*, char*, int32_t) {
  FE_ReportMissingSlot("MSG_ReadOfflineArticle");
  return -1;
}
int DefaultInterruptOfflineArticle(void*) {
  FE_ReportMissingSlot("MSG_InterruptOfflineArticle");
  return -1;
}
void DefaultAddNewsSearchHit(ViewContext*, int32_t) { FE_ReportMissingSlot("MSG_AddNewsSearchHit"); }
void DefaultAddNewsSearchLine(ViewContext*, const char*) { FE_ReportMissingSlot("MSG_AddNewsSearchLine"); }
void DefaultNewsProfileCreated(MSG_Pane*, MSG_NewsHost*, const char*) {
  FE_ReportMissingSlot("MSG_NewsProfileCreated");
}
// No collector exists, so there is only null to give to MSG_AddListedId.
void* DefaultBeginIdList(MSG_Pane*, MSG_NewsHost*, const char*) {
  FE_ReportMissingSlot("MSG_BeginIdList");
  return nullptr;
}
// Takes the null from DefaultBeginIdList without touching it. A table that installs one of these
// two slots needs the other as well, or the numbers are collected nowhere.
void DefaultAddListedId(void*, int32_t) { FE_ReportMissingSlot("MSG_AddListedId"); }
int DefaultStepBackgroundTask(URLRecord*) {
  FE_ReportMissingSlot("MSG_StepBackgroundTask");
  return -1;
}
// Refuses the delivery at its start. The end and finish defaults return nothing, so this -1 is the
// caller's one chance to notice.
int DefaultBeginMailDelivery(MSG_Pane*) {
  FE_ReportMissingSlot("MSG_BeginMailDelivery");
  return -1;
}
void DefaultEndMailDelivery(MSG_Pane*) { FE_ReportMissingSlot("MSG_EndMailDelivery"); }
void DefaultFinishMailDelivery(MSG_Pane*) { FE_ReportMissingSlot("MSG_FinishMailDelivery"); }
// No message is opened and there is no handle. The data and end defaults answer -1 in their turn,
// so a caller that goes on regardless still meets an error at its next step.
void* DefaultBeginIncomingMessage(MSG_Pane*, int32_t, const char*, URLRecord*, uint32_t) {
  FE_ReportMissingSlot("MSG_BeginIncomingMessage");
  return nullptr;
}
int DefaultIncomingMessageData(MSG_Pane*, void*, const char*, int32_t) {
  FE_ReportMissingSlot("MSG_IncomingMessageData");
  return -1;
}
int DefaultEndIncomingMessage(MSG_Pane*, void*) {
  FE_ReportMissingSlot("MSG_EndIncomingMessage");
  return -1;
}
// Nothing needs cleaning up as long as DefaultBeginIncomingMessage is in place too, because it
// never hands out a handle.
void DefaultAbortIncomingMessage(MSG_Pane*, void*, int32_t) { FE_ReportMissingSlot("MSG_AbortIncomingMessage"); }
void DefaultClearSenderAuthenticated(MSG_Pane*, void*) { FE_ReportMissingSlot("MSG_ClearSenderAuthenticated"); }
void DefaultSetPasswordVerified(MSG_Master*, bool) { FE_ReportMissingSlot("MSG_SetPasswordVerified"); }
void DefaultSetAccountUrl(MSG_Master*, const char*) { FE_ReportMissingSlot("MSG_SetAccountUrl"); }
void DefaultBiffSetState(int32_t) { FE_ReportMissingSlot("MSG_BiffSetState"); }
// Null here and false from DefaultBiffIsChecking fit together: no context and no check under way.
ViewContext* DefaultBiffContext() {
  FE_ReportMissingSlot("MSG_BiffContext");
  return nullptr;
}
bool DefaultBiffIsChecking() {
  FE_ReportMissingSlot("MSG_BiffIsChecking");
  return false;
}
// With this default and the next both in place, the null prefs go into MSG_GetMailDirectory unread
// and a null directory comes back.
MSG_Prefs* DefaultPrefsOfPane(MSG_Pane*) {
  FE_ReportMissingSlot("MSG_PrefsOfPane");
  return nullptr;
}
const char* DefaultGetMailDirectory(MSG_Prefs*) {
  FE_ReportMissingSlot("MSG_GetMailDirectory");
  return nullptr;
}
const ImapMailLibrary* DefaultImapMailLibrary() {
  FE_ReportMissingSlot("MSG_ImapMailLibrary");
  return nullptr;
}
// The key output is left alone, so it may be used only after true.
bool DefaultKeyForReferenceInWindow(ViewContext*, const char*, uint32_t*) {
  FE_ReportMissingSlot("MSG_KeyForReferenceInWindow");
  return false;
}
void DefaultNotePartForMessagePane(ViewContext*, void*, MimeObject*) {
  FE_ReportMissingSlot("MSG_NotePartForMessagePane");
}
void DefaultContinuePaneJob(MSG_Pane*) { FE_ReportMissingSlot("MSG_ContinuePaneJob"); }
bool DefaultReplicateDirectories(MSG_Pane*) {
  FE_ReportMissingSlot("MSG_ReplicateDirectories");
  return false;
}
// Null means there are no fields to free later, which is why DefaultFreeCompositionFields can do
// nothing. The two slots belong together: a builder installed without its matching free would
// leave every set of fields allocated.
MSG_CompositionFields* DefaultBuildCompositionFields(const char*, const char*, const char*, const char*, const char*,
                                                     const char*, const char*, const char*, const char*, const char*,
                                                     const char*, const char*, const char*, const char*, const char*,
                                                     bool, bool) {
  FE_ReportMissingSlot("MSG_BuildCompositionFields");
  return nullptr;
}
void DefaultFreeCompositionFields(MSG_CompositionFields*) { FE_ReportMissingSlot("MSG_FreeCompositionFields"); }
// The done callback is not called: no file was built, and the caller sees
// that no name came.
void DefaultBuildMessageFile(MSG_Master*, ViewContext*, MSG_CompositionFields*, const char*, const char*, int32_t,
                             MSG_BuildDoneFn, void*) {
  FE_ReportMissingSlot("MSG_BuildMessageFile");
}

// The entries are matched to the members of MSG_ServiceOps by position alone. A swap of neighbours
// with different signatures does not compile, but DefaultAddNewsSearchHeader and
// DefaultAddNewsSearchField have the same type and would trade places unnoticed. A new slot goes
// at the same position in the struct, in this list and in kSlotNames.
constexpr MSG_ServiceOps kDefaults = {
    DefaultLocatePane,
    DefaultMasterOfPane,
    DefaultPaneTypeCode,
    DefaultContextOfPane,
    DefaultPaneWantsDsn,
    DefaultPaneSendsReceipt,
    DefaultGetMailPasswordForHost,
    DefaultStoreMailPassword,
    DefaultOpenComposeFromFields,
    DefaultAdoptComposeLinkRecord,
    DefaultEnsureNewsHost,
    DefaultPrimaryNewsHost,
    DefaultSetNewsHostPostingAllowed,
    DefaultSetNewsHostExtensionsKnown,
    DefaultAddNewsExtension,
    DefaultNewsHostHasExtension,
    DefaultAddNewsSearchHeader,
    DefaultAddNewsSearchField,
    DefaultAddNewsHostProperty,
    DefaultNewsHostWantsEarlyAuth,
    DefaultNewsHostLastListDate,
    DefaultSetNewsUserName,
    DefaultNewsUserName,
    DefaultSetNewsPassword,
    DefaultNewsPassword,
    DefaultNewsAuthenticated,
    DefaultNewsGroupListed,
    DefaultQueueXactiveGroup,
    DefaultNextXactiveGroup,
    DefaultSetNewsGroupPrettyName,
    DefaultNewsGroupCounts,
    DefaultNewsGroupNotFound,
    DefaultSubscribedGroupCount,
    DefaultNextSubscribedGroup,
    DefaultNextOverviewChunk,
    DefaultBeginOverviewChunk,
    DefaultOverviewLine,
    DefaultOverviewHeaderLine,
    DefaultOverviewChunkDone,
    DefaultFinishNewsOverview,
    DefaultNewsRequestDone,
    DefaultFindArticleNumber,
    DefaultMarkArticleRead,
    DefaultShownMessageHeaders,
    DefaultMailboxJobs,
    DefaultToggleAttachmentsOfPane,
    DefaultDisplayAttachmentsUrl,
    DefaultComposePaneMessageId,
    DefaultNewsPostFailed,
    DefaultArticleIsOffline,
    DefaultOpenOfflineArticle,
    DefaultReadOfflineArticle,
    DefaultInterruptOfflineArticle,
    DefaultAddNewsSearchHit,
    DefaultAddNewsSearchLine,
    DefaultNewsProfileCreated,
    DefaultBeginIdList,
    DefaultAddListedId,
    DefaultStepBackgroundTask,
    DefaultBeginMailDelivery,
    DefaultEndMailDelivery,
    DefaultFinishMailDelivery,
    DefaultBeginIncomingMessage,
    DefaultIncomingMessageData,
    DefaultEndIncomingMessage,
    DefaultAbortIncomingMessage,
    DefaultClearSenderAuthenticated,
    DefaultSetPasswordVerified,
    DefaultSetAccountUrl,
    DefaultBiffSetState,
    DefaultBiffContext,
    DefaultBiffIsChecking,
    DefaultPrefsOfPane,
    DefaultGetMailDirectory,
    DefaultImapMailLibrary,
    DefaultKeyForReferenceInWindow,
    DefaultNotePartForMessagePane,
    DefaultContinuePaneJob,
    DefaultReplicateDirectories,
    DefaultBuildCompositionFields,
    DefaultFreeCompositionFields,
    DefaultBuildMessageFile,
};

// The live table, which every forwarding function below reads. Because constinit makes the
// compiler fill it with the defaults before any start-up code runs, a constructor in another
// source file can already call a MSG_ function or install its slots without depending on the order
// of initialisation.
constinit MSG_ServiceOps g_ops = kDefaults;

// Runs parallel to kDefaults: index 0 is DefaultLocatePane and "MSG_LocatePane", index 1 is
// DefaultMasterOfPane and "MSG_MasterOfPane", and so on down to the message file slot. The array
// takes its length from the list, so a forgotten name still compiles and shifts every later name
// by one slot.
const char* const kSlotNames[] = {
    "MSG_LocatePane",
    "MSG_MasterOfPane",
    "MSG_PaneTypeCode",
    "MSG_ContextOfPane",
    "MSG_PaneWantsDsn",
    "MSG_PaneSendsReceipt",
    "MSG_GetMailPasswordForHost",
    "MSG_StoreMailPassword",
    "MSG_OpenComposeFromFields",
    "MSG_AdoptComposeLinkRecord",
    "MSG_EnsureNewsHost",
    "MSG_PrimaryNewsHost",
    "MSG_SetNewsHostPostingAllowed",
    "MSG_SetNewsHostExtensionsKnown",
    "MSG_AddNewsExtension",
    "MSG_NewsHostHasExtension",
    "MSG_AddNewsSearchHeader",
    "MSG_AddNewsSearchField",
    "MSG_AddNewsHostProperty",
    "MSG_NewsHostWantsEarlyAuth",
    "MSG_NewsHostLastListDate",
    "MSG_SetNewsUserName",
    "MSG_NewsUserName",
    "MSG_SetNewsPassword",
    "MSG_NewsPassword",
    "MSG_NewsAuthenticated",
    "MSG_NewsGroupListed",
    "MSG_QueueXactiveGroup",
    "MSG_NextXactiveGroup",
    "MSG_SetNewsGroupPrettyName",
    "MSG_NewsGroupCounts",
    "MSG_NewsGroupNotFound",
    "MSG_SubscribedGroupCount",
    "MSG_NextSubscribedGroup",
    "MSG_NextOverviewChunk",
    "MSG_BeginOverviewChunk",
    "MSG_OverviewLine",
    "MSG_OverviewHeaderLine",
    "MSG_OverviewChunkDone",
    "MSG_FinishNewsOverview",
    "MSG_NewsRequestDone",
    "MSG_FindArticleNumber",
    "MSG_MarkArticleRead",
    "MSG_ShownMessageHeaders",
    "MSG_MailboxJobs",
    "MSG_ToggleAttachmentsOfPane",
    "MSG_DisplayAttachmentsUrl",
    "MSG_ComposePaneMessageId",
    "MSG_NewsPostFailed",
    "MSG_ArticleIsOffline",
    "MSG_OpenOfflineArticle",
    "MSG_ReadOfflineArticle",
    "MSG_InterruptOfflineArticle",
    "MSG_AddNewsSearchHit",
    "MSG_AddNewsSearchLine",
    "MSG_NewsProfileCreated",
    "MSG_BeginIdList",
    "MSG_AddListedId",
    "MSG_StepBackgroundTask",
    "MSG_BeginMailDelivery",
    "MSG_EndMailDelivery",
    "MSG_FinishMailDelivery",
    "MSG_BeginIncomingMessage",
    "MSG_IncomingMessageData",
    "MSG_EndIncomingMessage",
    "MSG_AbortIncomingMessage",
    "MSG_ClearSenderAuthenticated",
    "MSG_SetPasswordVerified",
    "MSG_SetAccountUrl",
    "MSG_BiffSetState",
    "MSG_BiffContext",
    "MSG_BiffIsChecking",
    "MSG_PrefsOfPane",
    "MSG_GetMailDirectory",
    "MSG_ImapMailLibrary",
    "MSG_KeyForReferenceInWindow",
    "MSG_NotePartForMessagePane",
    "MSG_ContinuePaneJob",
    "MSG_ReplicateDirectories",
    "MSG_BuildCompositionFields",
    "MSG_FreeCompositionFields",
    "MSG_BuildMessageFile",
};

// Ties the live table, its defaults and the slot names together for the front end's service code.
// It gets pointers to g_ops and kDefaults, both of which live as long as the program. It must stay
// below the three objects it names.
FE_ServiceRecord g_record("MSG_ServiceOps", "mail/protocols/mpservices.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

// Writes into g_ops through FE_InstallSlots, with "by" naming the installer. Nothing else has to
// be told: the forwarding functions look in g_ops at each call, so the new slots count from the
// next call on.
void MSG_InstallServiceOps(const MSG_ServiceOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
// Puts back every slot in one assignment, whoever installed it, without going through
// FE_InstallSlots. Calls made afterwards report their missing slot again.
void MSG_ResetServiceOps() { g_ops = kDefaults; }
// Gives the live table and not a copy. A later install or reset shows through the reference, so a
// caller that wants to restore the present slots must copy the struct first.
const MSG_ServiceOps& MSG_Services() { return g_ops; }

// This and the functions below look up their slot at the moment of the call and pass the arguments
// on unchanged. Before an install, MSG_LocatePane(context, 3) reaches DefaultLocatePane, which
// reports the name and gives null; after one, the same call reaches the installed function. Slots
// are called without a null test, so each must always hold a function.
MSG_Pane* MSG_LocatePane(ViewContext* context, int32_t type) { return g_ops.locatePane(context, type); }
MSG_Master* MSG_MasterOfPane(MSG_Pane* pane) { return g_ops.masterOfPane(pane); }
int32_t MSG_PaneTypeCode(MSG_Pane* pane) { return g_ops.paneTypeCode(pane); }
ViewContext* MSG_ContextOfPane(MSG_Pane* pane) { return g_ops.contextOfPane(pane); }
bool MSG_PaneWantsDsn(MSG_Pane* pane) { return g_ops.paneWantsDsn(pane); }
bool MSG_PaneSendsReceipt(MSG_Pane* pane) { return g_ops.paneSendsReceipt(pane); }
char* MSG_GetMailPasswordForHost(MSG_Master* master, const char* host) {
  return g_ops.getMailPasswordForHost(master, host);
}
// The password is passed on as it comes. Nothing on this path obscures it, so the caller has to do
// that beforehand.
void MSG_StoreMailPassword(MSG_Master* master, const char* host, const char* obscuredPassword) {
  g_ops.storeMailPassword(master, host, obscuredPassword);
}
// Fourteen strings in a row, from "from" to "body", share one type, as do the three flags after
// them. The compiler cannot catch two that trade places, so their order must be kept the same
// here, in the slot's type and in each implementation. The HTML part stands apart, after the
// flags.
MSG_Pane* MSG_OpenComposeFromFields(ViewContext* context, const char* from, const char* replyTo, const char* to,
                                    const char* cc, const char* bcc, const char* newsgroups, const char* followupTo,
                                    const char* organization, const char* subject, const char* references,
                                    const char* priority, const char* attachment, const char* newsUrl, const char* body,
                                    bool encrypt, bool sign, bool forcePlainText, const char* htmlPart) {
  return g_ops.openComposeFromFields(context, from, replyTo, to, cc, bcc, newsgroups, followupTo, organization, subject,
                                     references, priority, attachment, newsUrl, body, encrypt, sign, forcePlainText,
                                     htmlPart);
}
// Whether the record changes hands is up to the installed slot; the default leaves it alone.
void MSG_AdoptComposeLinkRecord(MSG_Pane* composition, URLRecord* link) {
  g_ops.adoptComposeLinkRecord(composition, link);
}
// The result can be null, as it is with the default, so it needs a test before it goes into the
// host setters below.
MSG_NewsHost* MSG_EnsureNewsHost(MSG_Master* master, const char* host, bool secure, int32_t port) {
  return g_ops.ensureNewsHost(master, host, secure, port);
}
MSG_NewsHost* MSG_PrimaryNewsHost(MSG_Master* master) { return g_ops.primaryNewsHost(master); }
void MSG_SetNewsHostPostingAllowed(MSG_NewsHost* host, bool allowed) { g_ops.setNewsHostPostingAllowed(host, allowed); }
void MSG_SetNewsHostExtensionsKnown(MSG_NewsHost* host, bool known) { g_ops.setNewsHostExtensionsKnown(host, known); }
void MSG_AddNewsExtension(MSG_NewsHost* host, const char* line) { g_ops.addNewsExtension(host, line); }
bool MSG_NewsHostHasExtension(MSG_NewsHost* host, const char* name) { return g_ops.newsHostHasExtension(host, name); }
void MSG_AddNewsSearchHeader(MSG_NewsHost* host, const char* line) { g_ops.addNewsSearchHeader(host, line); }
void MSG_AddNewsSearchField(MSG_NewsHost* host, const char* line) { g_ops.addNewsSearchField(host, line); }
void MSG_AddNewsHostProperty(MSG_NewsHost* host, const char* name, const char* value) {
  g_ops.addNewsHostProperty(host, name, value);
}
bool MSG_NewsHostWantsEarlyAuth(MSG_NewsHost* host) { return g_ops.newsHostWantsEarlyAuth(host); }
int64_t MSG_NewsHostLastListDate(MSG_NewsHost* host) { return g_ops.newsHostLastListDate(host); }
// As with the mail password, the text must already be obscured when it arrives. The same holds for
// MSG_SetNewsPassword.
void MSG_SetNewsUserName(MSG_Pane* pane, const char* obscured) { g_ops.setNewsUserName(pane, obscured); }
char* MSG_NewsUserName(MSG_Pane* pane) { return g_ops.newsUserName(pane); }
void MSG_SetNewsPassword(MSG_Pane* pane, const char* obscured) { g_ops.setNewsPassword(pane, obscured); }
char* MSG_NewsPassword(MSG_Pane* pane) { return g_ops.newsPassword(pane); }
void MSG_NewsAuthenticated(MSG_Pane* pane) { g_ops.newsAuthenticated(pane); }
// The two numbers are called only first and second and are passed on in the order received, with
// byXactive beside them; any reading of their order is left to the installed slot.
void MSG_NewsGroupListed(MSG_Pane* pane, MSG_NewsHost* host, const char* name, int32_t first, int32_t second,
                         const char* flags, bool byXactive) {
  g_ops.newsGroupListed(pane, host, name, first, second, flags, byXactive);
}
// Works as a pair with MSG_NextXactiveGroup on the same host, so a table should install both or
// neither.
void MSG_QueueXactiveGroup(MSG_NewsHost* host, const char* group) { g_ops.queueXactiveGroup(host, group); }
char* MSG_NextXactiveGroup(MSG_NewsHost* host) { return g_ops.nextXactiveGroup(host); }
void MSG_SetNewsGroupPrettyName(MSG_NewsHost* host, const char* group, const char* name) {
  g_ops.setNewsGroupPrettyName(host, group, name);
}
// The status comes straight from the slot. Before an install this is -1, whatever counts were
// passed and whether or not known is true.
int MSG_NewsGroupCounts(MSG_Pane* pane, MSG_NewsHost* host, const char* group, int32_t first, int32_t last,
                        int32_t count, bool known) {
  return g_ops.newsGroupCounts(pane, host, group, first, last, count, known);
}
void MSG_NewsGroupNotFound(MSG_Pane* pane, MSG_NewsHost* host, const char* group, bool opening) {
  g_ops.newsGroupNotFound(pane, host, group, opening);
}
int32_t MSG_SubscribedGroupCount(MSG_Pane* pane) { return g_ops.subscribedGroupCount(pane); }
char* MSG_NextSubscribedGroup(MSG_Pane* pane) { return g_ops.nextSubscribedGroup(pane); }
// Only this overview call takes the state by address, so only here can a slot replace the caller's
// pointer. The calls below get the pointer's value, so the caller must pass what it holds after
// this call and not an earlier copy.
int MSG_NextOverviewChunk(MSG_Pane* pane, void** xoverState, MSG_NewsHost* host, const char* group, int32_t first,
                          int32_t last, int32_t budget, int32_t* chunkFirst, int32_t* chunkLast) {
  return g_ops.nextOverviewChunk(pane, xoverState, host, group, first, last, budget, chunkFirst, chunkLast);
}
// Takes the bounds by value, where MSG_NextOverviewChunk hands them out through chunkFirst and
// chunkLast.
int MSG_BeginOverviewChunk(MSG_Pane* pane, void* xoverState, int32_t first, int32_t last) {
  return g_ops.beginOverviewChunk(pane, xoverState, first, last);
}
int MSG_OverviewLine(MSG_Pane* pane, const char* line, void* xoverState) {
  return g_ops.overviewLine(pane, line, xoverState);
}
// Has the same signature as MSG_OverviewLine, so the compiler does not notice if one is called for
// the other.
int MSG_OverviewHeaderLine(MSG_Pane* pane, const char* line, void* xoverState) {
  return g_ops.overviewHeaderLine(pane, line, xoverState);
}
void MSG_OverviewChunkDone(MSG_Pane* pane, MSG_NewsHost* host, const char* group, int32_t first, int32_t last) {
  g_ops.overviewChunkDone(pane, host, group, first, last);
}
// The caller's status goes in and the slot's own status comes out, and the two can differ: with
// the default, a status of 0 comes back as -1.
int MSG_FinishNewsOverview(MSG_Pane* pane, void* xoverState, int status) {
  return g_ops.finishNewsOverview(pane, xoverState, status);
}
void MSG_NewsRequestDone(MSG_Pane* pane, MSG_NewsHost* host, const char* group, int status) {
  g_ops.newsRequestDone(pane, host, group, status);
}
// Two outputs and a result: group and number may be read only when the result is true, because the
// default leaves them unset on false.
bool MSG_FindArticleNumber(MSG_Pane* pane, const char* messageId, char** group, int32_t* number) {
  return g_ops.findArticleNumber(pane, messageId, group, number);
}
void MSG_MarkArticleRead(MSG_Pane* pane, int32_t number, const char* xref) {
  g_ops.markArticleRead(pane, number, xref);
}
// MP_HeadersToPane calls this with the load record's mailData as recordPane. That pointer is
// untyped, so the installed slot has to know what the record was started with.
void MSG_ShownMessageHeaders(ViewContext* context, void* recordPane, MimeHeaderSet* headers) {
  g_ops.shownMessageHeaders(context, recordPane, headers);
}
// The pointer is fetched anew at each call. A caller that keeps it does not see a table installed
// later.
const MailboxJobs* MSG_MailboxJobs() { return g_ops.mailboxJobs(); }
void MSG_ToggleAttachmentsOfPane(ViewContext* context, void* displayPane) {
  g_ops.toggleAttachmentsOfPane(context, displayPane);
}
void MSG_DisplayAttachmentsUrl(ViewContext* context) { g_ops.displayAttachmentsUrl(context); }
const char* MSG_ComposePaneMessageId(MSG_Pane* pane) { return g_ops.composePaneMessageId(pane); }
void MSG_NewsPostFailed(MSG_Pane* pane) { g_ops.newsPostFailed(pane); }
// On true, folder and key are meant for MSG_OpenOfflineArticle, which takes the same two values.
bool MSG_ArticleIsOffline(MSG_Pane* pane, URLRecord* record, void** folder, uint32_t* key) {
  return g_ops.articleIsOffline(pane, record, folder, key);
}
// The reader stored here is the handle for MSG_ReadOfflineArticle and MSG_InterruptOfflineArticle.
// It is untyped, so all three slots must come from the same implementation.
int MSG_OpenOfflineArticle(MSG_Pane* pane, void* folder, uint32_t key, void** reader) {
  return g_ops.openOfflineArticle(pane, folder, key, reader);
}
// The size is passed on as given, so the installed slot has to keep its writing within that many
// bytes of the buffer.
int32_t MSG_ReadOfflineArticle(void* reader, char* buffer, int32_t size) {
  return g_ops.readOfflineArticle(reader, buffer, size);
}
int MSG_InterruptOfflineArticle(void* reader) { return g_ops.interruptOfflineArticle(reader); }
void MSG_AddNewsSearchHit(ViewContext* context, int32_t number) { g_ops.addNewsSearchHit(context, number); }
void MSG_AddNewsSearchLine(ViewContext* context, const char* line) { g_ops.addNewsSearchLine(context, line); }
void MSG_NewsProfileCreated(MSG_Pane* pane, MSG_NewsHost* host, const char* text) {
  g_ops.newsProfileCreated(pane, host, text);
}
// The untyped collector returned here goes back in through MSG_AddListedId, and null has to be
// expected.
void* MSG_BeginIdList(MSG_Pane* pane, MSG_NewsHost* host, const char* group) {
  return g_ops.beginIdList(pane, host, group);
}
void MSG_AddListedId(void* collector, int32_t number) { g_ops.addListedId(collector, number); }
int MSG_StepBackgroundTask(URLRecord* record) { return g_ops.stepBackgroundTask(record); }
// The status needs a check before any message is begun; with the default it is -1 and no delivery
// takes place.
int MSG_BeginMailDelivery(MSG_Pane* pane) { return g_ops.beginMailDelivery(pane); }
void MSG_EndMailDelivery(MSG_Pane* pane) { g_ops.endMailDelivery(pane); }
void MSG_FinishMailDelivery(MSG_Pane* pane) { g_ops.finishMailDelivery(pane); }
// The handle returned is what the data, end, abort and sender calls below expect as their second
// argument. Null means that no message was opened.
void* MSG_BeginIncomingMessage(MSG_Pane* pane, int32_t format, const char* uidl, URLRecord* record, uint32_t flags) {
  return g_ops.beginIncomingMessage(pane, format, uidl, record, flags);
}
// The length travels beside the line, so an implementation need not rely on a terminator to find
// the end.
int MSG_IncomingMessageData(MSG_Pane* pane, void* handle, const char* line, int32_t length) {
  return g_ops.incomingMessageData(pane, handle, line, length);
}
int MSG_EndIncomingMessage(MSG_Pane* pane, void* handle) { return g_ops.endIncomingMessage(pane, handle); }
// Unlike MSG_EndIncomingMessage it returns nothing; the status goes inward, to tell the slot why
// the message is given up.
void MSG_AbortIncomingMessage(MSG_Pane* pane, void* handle, int32_t status) {
  g_ops.abortIncomingMessage(pane, handle, status);
}
void MSG_ClearSenderAuthenticated(MSG_Pane* pane, void* handle) { g_ops.clearSenderAuthenticated(pane, handle); }
void MSG_SetPasswordVerified(MSG_Master* master, bool verified) { g_ops.setPasswordVerified(master, verified); }
void MSG_SetAccountUrl(MSG_Master* master, const char* url) { g_ops.setAccountUrl(master, url); }
void MSG_BiffSetState(int32_t state) { g_ops.biffSetState(state); }
ViewContext* MSG_BiffContext() { return g_ops.biffContext(); }
bool MSG_BiffIsChecking() { return g_ops.biffIsChecking(); }
// The result is the argument for MSG_GetMailDirectory, and it may be null.
MSG_Prefs* MSG_PrefsOfPane(MSG_Pane* pane) { return g_ops.prefsOfPane(pane); }
const char* MSG_GetMailDirectory(MSG_Prefs* prefs) { return g_ops.getMailDirectory(prefs); }
const ImapMailLibrary* MSG_ImapMailLibrary() { return g_ops.imapMailLibrary(); }
// The key is valid only after true, since the default returns false without writing it.
bool MSG_KeyForReferenceInWindow(ViewContext* context, const char* reference, uint32_t* key) {
  return g_ops.keyForReferenceInWindow(context, reference, key);
}
// Takes the same pair of context and untyped recordPane as MSG_ShownMessageHeaders, with a single
// part in place of the headers.
void MSG_NotePartForMessagePane(ViewContext* context, void* recordPane, MimeObject* part) {
  g_ops.notePartForMessagePane(context, recordPane, part);
}

void MSG_ContinuePaneJob(MSG_Pane* pane) { g_ops.continuePaneJob(pane); }
// The result is false by default, so a caller that waits for a replication only on true does not
// wait for one that never began.
bool MSG_ReplicateDirectories(MSG_Pane* pane) { return g_ops.replicateDirectories(pane); }
