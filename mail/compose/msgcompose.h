// The function interface of composition: windows and other subsystems start
// compositions and drive a composition pane only through these entries.
// Handles are opaque; an entry given a pane that is not a composition pane
// (or null) gives its neutral answer where the entry names one.
//
// Header ids and option indexes are those of the composition fields
// (mail/compose/msgcompfields.h); attachment records those of the send job
// (mail/compose/msgsend.h); address pairs those of mail/store/msgaddr.h.
#pragma once

#include <cstdint>

#include "mail/panes/msgstatus.h"

struct ViewContext;
class MSG_Pane;
class MSG_Prefs;
class MSG_Master;
class MSG_CompositionFields;
struct MSG_AttachmentSpec;
struct MSG_FetchedAttachment;
struct MSG_HeaderEntry;
struct MSG_AfterDeliveryRecord;
struct MSG_RecipientsDialogHook;
class msg_SendJob;

// ---- Panes ----
// A new composition pane initialised from the fields (the caller keeps
// them) and the window it was started from; null when memory runs out.
MSG_Pane* MSG_NewComposePaneWithFields(ViewContext* context, ViewContext* origin, MSG_Prefs* prefs,
                                       MSG_CompositionFields* fields, MSG_Master* master);
// An empty composition pane; the front end initialises it afterwards.
MSG_Pane* MSG_NewComposePane(ViewContext* context, MSG_Prefs* prefs, MSG_Master* master);
int MSG_InitializeComposePane(MSG_Pane* pane, ViewContext* origin, MSG_CompositionFields* fields);

// ---- Fields, options, body ----
// The field's text ("" when unset); id 512 gives the attachment summary.
const char* MSG_GetComposeField(MSG_Pane* pane, uint32_t id);
int MSG_SetComposeField(MSG_Pane* pane, uint32_t id, const char* text);
// Puts the compositions the protocol modules open (mailto: and news links)
// and the news cancel's message into the mail library's table (start-up).
void MSG_InstallComposeServices();
bool MSG_GetComposeOption(MSG_Pane* pane, int index);             // false for null
int MSG_SetComposeOption(MSG_Pane* pane, int index, bool value);  // -1 for null
const char* MSG_GetComposeBody(MSG_Pane* pane);
int MSG_SetComposeBody(MSG_Pane* pane, const char* text);
// The body the back end put in the pane's fields (the default body), or null.
const char* MSG_GetInitialBody(MSG_Pane* pane);
// Addressing rows: To, Reply-To, Cc, Bcc, Newsgroups, Followup-To one pair
// per address (count, -1 out of memory; the caller frees with
// MSG_FreeHeaderEntries); set takes the pairs in order and frees them.
int MSG_GetAddressingFields(MSG_Pane* pane, MSG_HeaderEntry** pairs);
int MSG_SetAddressingFields(MSG_Pane* pane, MSG_HeaderEntry* pairs, int count);
void MSG_ClearAddressingFields(MSG_Pane* pane);
int32_t MSG_GetDefaultShownHeaders(MSG_Pane* pane);

// ---- Security ----
// What the security advisor reads of the window's composition pane: new
// texts (free) of From, of To, Cc and Bcc joined into one address list and
// of Newsgroups, the encrypt and sign options, and the number of addresses
// in that list. Nothing is written for a window without a composition pane.
void MSG_ComposeSecurityInfo(ViewContext* context, char** from, char** recipients, char** newsgroups, uint8_t* encrypt,
                             uint8_t* sign, int32_t* count);

// ---- Attachments ----
int MSG_SetComposeAttachments(MSG_Pane* pane, const MSG_AttachmentSpec* specs);
const MSG_AttachmentSpec* MSG_GetComposeAttachments(MSG_Pane* pane);
bool MSG_AttachmentsFetched(MSG_Pane* pane);
int MSG_AdoptFetchedAttachments(MSG_Pane* pane, ViewContext* context, const MSG_AttachmentSpec* specs,
                                const MSG_FetchedAttachment* files, int32_t count);

// ---- Quoting ----
// Chunks of the quotation go to callback(data, text), then (data, null).
int MSG_StartQuotation(MSG_Pane* pane, int (*callback)(void* data, const char* text), void* data);
bool MSG_ShouldAutoQuote(MSG_Pane* pane);
const char* MSG_GetQuotedMessageUrl(MSG_Pane* pane);
int MSG_InsertQuotedText(MSG_Pane* pane, const char* text);
void MSG_SetLongestQuotedLine(MSG_Pane* pane, int32_t width);

// ---- HTML ----
int MSG_SetRecipientsDialogHook(MSG_Pane* pane, const MSG_RecipientsDialogHook* hook, void* data);
int MSG_SetHtmlSendChoice(MSG_Pane* pane, int32_t action);  // 0 ask, 1 plain, 2 HTML, 3 both
int32_t MSG_GetHtmlSendChoice(MSG_Pane* pane);
int MSG_ShowHTMLRecipientsDialog(MSG_Pane* pane, void* datum);
int MSG_ApplyHTMLRecipients(MSG_Pane* pane, bool cancelled, const int32_t* withoutHtml, const int32_t* withHtml);
bool MSG_GetHTMLMode(MSG_Pane* pane);
void MSG_SetHTMLMode(MSG_Pane* pane, bool flag);

// ---- Sending ----
// The first warning after lastConfirmed (0 starts) that applies, or 0.
int MSG_CheckComposeBeforeSend(MSG_Pane* pane, int lastConfirmed);
// 83 when the last save was a template, else 81.
int MSG_GetSaveCommand(MSG_Pane* pane);
// After the window saw the delivery end: a successful one destroys the
// pane (1), a failed one keeps it (0).
int MSG_ComposeDeliveryFinished(MSG_Pane* pane);
bool MSG_ComposeIsBusy(MSG_Pane* pane);       // sending or quoting; false for others
bool MSG_DeliveryInProgress(MSG_Pane* pane);  // sending; false for others
bool MSG_MessageIdReused(MSG_Pane* pane);
void MSG_ClearMessageId(MSG_Pane* pane);
const char* MSG_GetMessageId(MSG_Pane* pane);
void MSG_SetPostDeliveryInfo(MSG_Pane* pane, MSG_AfterDeliveryRecord* record);
int MSG_GetPostDeliveryKind(MSG_AfterDeliveryRecord* record);  // 0 for null
// Always null: completion lives in the address book.
char* MSG_CompleteComposeAddress(MSG_Pane* pane, int ignored, const char* text);
const char* MSG_SendStateMessageId(msg_SendJob* state);
bool MSG_SendStateIsSaving(msg_SendJob* state);

// ---- Fields objects ----
void MSG_DestroyCompositionFields(MSG_CompositionFields* fields);
void MSG_SetReceiptKind(MSG_CompositionFields* fields, int32_t kind);
int32_t MSG_GetReceiptKind(MSG_CompositionFields* fields);
int MSG_SetCompositionFieldsOption(MSG_CompositionFields* fields, int index, bool value);
bool MSG_GetCompositionFieldsOption(MSG_CompositionFields* fields, int index);
bool MSG_GetForcePlainText(MSG_CompositionFields* fields);

// ---- Opening composition windows ----
// Each opens a window through the front end with new fields (the front
// end's pane copies them) and answers that pane, or null.
MSG_Pane* MSG_StartNewMessage(ViewContext* context);
MSG_Pane* MSG_MailCurrentPage(ViewContext* context);
MSG_Pane* MSG_MailPage(ViewContext* context, const char* url);
MSG_Pane* MSG_MailPageAddress(ViewContext* context);
// The SMTP module's composition from a "mailto:" link is
// MSG_OpenComposeFromFields (mail/protocols/mpservices.h).

// ---- The shell's mail commands ---------------------------------------------------
struct ViewContext;
// A composition window with only To filled (the shell's mailto command).
void MSG_ComposeTo(ViewContext* context, const char* to);
// Whether an address is a "mailto:" one.
bool MSG_IsMailtoUrl(const char* address);
