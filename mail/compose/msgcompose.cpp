// The function interface of composition: each entry checks that it was
// given a composition pane and reaches the pane's operation; the window
// openers make fields with the user's defaults and hand them to the front
// end, which makes the pane from a copy.
#include "mail/compose/msgcompose.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "history/shentry.h"
#include "mail/compose/msgbuild.h"
#include "mail/compose/msgcompfields.h"
#include "mail/compose/msgcpane.h"
#include "mail/compose/msgcrypto.h"
#include "mail/compose/msgsend.h"
#include "mail/panes/msgiface.h"
#include "mail/protocols/mpservices.h"
#include "mail/store/msgaddr.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/femail.h"
#include "runtime/viewcontext.h"

namespace {

// Checks the kind before the downcast. A null pane or one of another kind gives null, from which
// the entries below derive their fallback results.
MSG_CompositionPane* Compose(MSG_Pane* pane) {
  return pane && pane->PaneKind() == MSG_COMPOSITIONPANE ? static_cast<MSG_CompositionPane*>(pane) : nullptr;
}

bool Empty(const char* s) { return !s || !*s; }

// The address of the context's current history entry, borrowed from it; null when there is no
// context, no entry or an empty address, so callers test one value.
const char* CurrentAddress(ViewContext* context) {
  HistoryEntry* entry = context ? context->history.current : nullptr;
  return entry && !Empty(entry->address) ? entry->address : nullptr;
}

const char* CurrentTitle(ViewContext* context) {
  HistoryEntry* entry = context ? context->history.current : nullptr;
  return entry && !Empty(entry->title) ? entry->title : nullptr;
}

// Steps 3 to 5 of every opener: default security options, the card, the
// window; the fields are released.
MSG_Pane* OpenWindow(ViewContext* context, MSG_CompositionFields* fields, const char* body, int kind,
                     bool optionsDone = false) {
  // The defaults can switch encryption or signing on but not off: an option already set is kept. A
  // caller that has worked out both passes optionsDone to keep them as they are.
  if (!optionsDone) {
    if (!fields->Encrypt()) fields->SetEncrypt(MSG_DefaultEncrypt());
    if (!fields->Sign()) fields->SetSign(MSG_DefaultSignMail());
  }
  fields->SetAttachVCard(PREF_BoolValue("mail.attach_vcard"));
  void* pane = FE_OpenComposeWindow(context, fields, body, kind);
  // The fields are released whether or not a window opened, so callers must not touch them after
  // this function, and the front end must not keep the pointer.
  delete fields;
  return static_cast<MSG_Pane*>(pane);
}

}  // namespace

// ---- panes -------------------------------------------------------------------------

MSG_Pane* MSG_NewComposePaneWithFields(ViewContext* context, ViewContext* origin, MSG_Prefs* prefs,
                                       MSG_CompositionFields* fields, MSG_Master* master) {
  return new MSG_CompositionPane(context, origin, prefs, fields, master);
}

MSG_Pane* MSG_NewComposePane(ViewContext* context, MSG_Prefs* prefs, MSG_Master* master) {
  return new MSG_CompositionPane(context, prefs, master);
}

int MSG_InitializeComposePane(MSG_Pane* pane, ViewContext* origin, MSG_CompositionFields* fields) {
  // The failure result of -1 also covers a pane of another kind, so a caller cannot tell the two
  // apart by the number alone.
  MSG_CompositionPane* c = Compose(pane);
  return c ? c->Initialize(origin, fields) : -1;
}

// ---- fields, options, body -----------------------------------------------------------

const char* MSG_GetComposeField(MSG_Pane* pane, uint32_t id) {
  MSG_CompositionPane* c = Compose(pane);
  // A pane of another kind reads as an empty field, whereas the setter below reports it with -1.
  return c ? c->FieldText(id) : "";
}
int MSG_SetComposeField(MSG_Pane* pane, uint32_t id, const char* text) {
  MSG_CompositionPane* c = Compose(pane);
  return c ? c->SetFieldText(id, text) : -1;
}
bool MSG_GetComposeOption(MSG_Pane* pane, int index) {
  MSG_CompositionPane* c = Compose(pane);
  return c && c->OptionFlag(index);
}
int MSG_SetComposeOption(MSG_Pane* pane, int index, bool value) {
  MSG_CompositionPane* c = Compose(pane);
  return c ? c->SetOptionFlag(index, value) : -1;
}
// Finds the composition pane through its window context. Without one it returns with the outputs
// untouched, so callers must initialise them first. Null output pointers are skipped, and the
// strings handed out are malloc copies the caller has to free.
void MSG_ComposeSecurityInfo(ViewContext* context, char** from, char** recipients, char** newsgroups, uint8_t* encrypt,
                             uint8_t* sign, int32_t* count) {
  MSG_CompositionPane* c = context ? Compose(MSG_LocatePaneStrict(context, MSG_COMPOSITIONPANE)) : nullptr;
  if (!c) return;
  std::string all;
  // Empty fields are skipped so that no stray separator appears: To "a@x", no Cc and Bcc "b@y"
  // give "a@x, b@y".
  for (uint32_t id : {MSG_FieldTo, MSG_FieldCc, MSG_FieldBcc}) {
    const char* text = c->FieldText(id);
    if (Empty(text)) continue;
    if (!all.empty()) all += ", ";
    all += text;
  }
  // strdup must not be given null, hence the "" for a field without text.
  if (from) *from = strdup(c->FieldText(MSG_FieldFrom) ? c->FieldText(MSG_FieldFrom) : "");
  if (recipients) *recipients = strdup(all.c_str());
  if (newsgroups) *newsgroups = strdup(c->FieldText(MSG_FieldNewsgroups) ? c->FieldText(MSG_FieldNewsgroups) : "");
  if (encrypt) *encrypt = c->OptionFlag(MSG_OptEncrypt) ? 1 : 0;
  if (sign) *sign = c->OptionFlag(MSG_OptSign) ? 1 : 0;
  if (count) {
    // Passing no output arrays asks for the number of addresses alone; a negative result is
    // reported as 0.
    int n = MSG_SplitAddressList(all.c_str(), nullptr, nullptr);
    *count = n > 0 ? n : 0;
  }
}

const char* MSG_GetComposeBody(MSG_Pane* pane) {
  MSG_CompositionPane* c = Compose(pane);
  return c ? c->BodyText() : "";
}
int MSG_SetComposeBody(MSG_Pane* pane, const char* text) {
  MSG_CompositionPane* c = Compose(pane);
  return c ? c->SetBodyText(text) : -1;
}
const char* MSG_GetInitialBody(MSG_Pane* pane) {
  MSG_CompositionPane* c = Compose(pane);
  // This is the default body field kept with the headers, not the body that MSG_GetComposeBody
  // returns. An unset field reads as "", which is turned into null so that callers can test for no
  // initial text.
  const char* body = c && c->Fields() ? c->Fields()->DefaultBodyText() : nullptr;
  return Empty(body) ? nullptr : body;
}
int MSG_GetAddressingFields(MSG_Pane* pane, MSG_HeaderEntry** pairs) {
  MSG_CompositionPane* c = Compose(pane);
  // The output is cleared on failure so that the caller does not go on with a stale pointer; pairs
  // itself must not be null.
  if (!c) {
    *pairs = nullptr;
    return -1;
  }
  return c->GetAddressingFields(pairs);
}
int MSG_SetAddressingFields(MSG_Pane* pane, MSG_HeaderEntry* pairs, int count) {
  MSG_CompositionPane* c = Compose(pane);
  // The entries are freed here when there is no composition pane to take them, so the caller must
  // not use or free them after this failure.
  if (!c) {
    MSG_FreeHeaderEntries(pairs, count);
    return -1;
  }
  return c->SetAddressingFields(pairs, count);
}
void MSG_ClearAddressingFields(MSG_Pane* pane) {
  if (MSG_CompositionPane* c = Compose(pane)) c->ClearAddressingFields();
}
int32_t MSG_GetDefaultShownHeaders(MSG_Pane* pane) {
  MSG_CompositionPane* c = Compose(pane);
  return c ? c->DefaultShownHeaders() : 0;
}

// ---- attachments ---------------------------------------------------------------------

int MSG_SetComposeAttachments(MSG_Pane* pane, const MSG_AttachmentSpec* specs) {
  MSG_CompositionPane* c = Compose(pane);
  return c ? c->ReplaceAttachmentSpecs(specs) : -1;
}
const MSG_AttachmentSpec* MSG_GetComposeAttachments(MSG_Pane* pane) {
  MSG_CompositionPane* c = Compose(pane);
  return c ? c->AttachmentSpecs() : nullptr;
}
bool MSG_AttachmentsFetched(MSG_Pane* pane) {
  MSG_CompositionPane* c = Compose(pane);
  // A pane that is not a composition has nothing to wait for and counts as fetched.
  return !c || c->AllAttachmentsFetched();
}
int MSG_AdoptFetchedAttachments(MSG_Pane* pane, ViewContext*, const MSG_AttachmentSpec* specs,
                                const MSG_FetchedAttachment* files, int32_t count) {
  MSG_CompositionPane* c = Compose(pane);
  return c ? c->AdoptFetchedAttachments(specs, files, count) : -1;
}

// ---- quoting -------------------------------------------------------------------------

int MSG_StartQuotation(MSG_Pane* pane, int (*callback)(void* data, const char* text), void* data) {
  MSG_CompositionPane* c = Compose(pane);
  return c ? c->StartQuotation(callback, data) : -1;
}
bool MSG_ShouldAutoQuote(MSG_Pane* pane) {
  MSG_CompositionPane* c = Compose(pane);
  // Without a composition pane the answer is no, so nothing is quoted by accident.
  return c && c->WantsAutomaticQuote();
}
const char* MSG_GetQuotedMessageUrl(MSG_Pane* pane) {
  MSG_CompositionPane* c = Compose(pane);
  return c ? c->QuotedMessageURL() : nullptr;
}
int MSG_InsertQuotedText(MSG_Pane* pane, const char* text) {
  MSG_CompositionPane* c = Compose(pane);
  return c ? c->InsertCitedText(text) : -1;
}
void MSG_SetLongestQuotedLine(MSG_Pane* pane, int32_t width) {
  if (MSG_CompositionPane* c = Compose(pane)) c->SetLongestQuotedLine(width);
}

// ---- HTML ----------------------------------------------------------------------------

int MSG_SetRecipientsDialogHook(MSG_Pane* pane, const MSG_RecipientsDialogHook* hook, void* data) {
  MSG_CompositionPane* c = Compose(pane);
  return c ? c->SetRecipientsDialogHook(hook, data) : -1;
}
int MSG_SetHtmlSendChoice(MSG_Pane* pane, int32_t action) {
  MSG_CompositionPane* c = Compose(pane);
  return c ? c->SetHtmlAction(action) : -1;
}
int32_t MSG_GetHtmlSendChoice(MSG_Pane* pane) {
  MSG_CompositionPane* c = Compose(pane);
  // 0 is returned without a composition pane, where the setter above returns -1.
  return c ? c->HtmlAction() : 0;
}
int MSG_ShowHTMLRecipientsDialog(MSG_Pane* pane, void* datum) {
  MSG_CompositionPane* c = Compose(pane);
  return c ? c->ShowHTMLRecipientsDialog(datum) : -1;
}
int MSG_ApplyHTMLRecipients(MSG_Pane* pane, bool cancelled, const int32_t* withoutHtml, const int32_t* withHtml) {
  MSG_CompositionPane* c = Compose(pane);
  return c ? c->ApplyHTMLRecipients(cancelled, withoutHtml, withHtml) : -1;
}
bool MSG_GetHTMLMode(MSG_Pane* pane) {
  MSG_CompositionPane* c = Compose(pane);
  return c && c->IsHTMLMode();
}
void MSG_SetHTMLMode(MSG_Pane* pane, bool flag) {
  if (MSG_CompositionPane* c = Compose(pane)) c->SetHTMLMode(flag);
}

// ---- sending -------------------------------------------------------------------------

int MSG_CheckComposeBeforeSend(MSG_Pane* pane, int lastConfirmed) {
  MSG_CompositionPane* c = Compose(pane);
  // Unlike the setters, which give -1, this gives 0 when there is no composition pane.
  return c ? c->CheckBeforeSend(lastConfirmed) : 0;
}
int MSG_GetSaveCommand(MSG_Pane* pane) {
  MSG_CompositionPane* c = Compose(pane);
  // Falls back to saving as a draft, so the caller gets a usable command for other panes too.
  return c ? c->SaveCommand() : MSG_CmdSaveDraft;
}
int MSG_ComposeDeliveryFinished(MSG_Pane* pane) {
  MSG_CompositionPane* c = Compose(pane);
  // The pane's answer is reduced to 1 or 0, with 0 for a pane of another kind.
  return c && c->DeliveryFinished() ? 1 : 0;
}
bool MSG_ComposeIsBusy(MSG_Pane* pane) {
  MSG_CompositionPane* c = Compose(pane);
  return c && c->IsBusy();
}
bool MSG_DeliveryInProgress(MSG_Pane* pane) {
  MSG_CompositionPane* c = Compose(pane);
  return c && c->IsSending();
}
bool MSG_MessageIdReused(MSG_Pane* pane) {
  MSG_CompositionPane* c = Compose(pane);
  return c && c->MessageIdReused();
}
void MSG_ClearMessageId(MSG_Pane* pane) {
  if (MSG_CompositionPane* c = Compose(pane)) c->ClearMessageId();
}
const char* MSG_GetMessageId(MSG_Pane* pane) {
  MSG_CompositionPane* c = Compose(pane);
  // The text is the pane's own, as no copy is made here. The news hook below returns this same
  // pointer.
  return c ? c->MessageId() : nullptr;
}
// The NNTP module asks which Message-ID a refused posting had.
static const char* msg_ComposePaneMessageId(MSG_Pane* pane) { return MSG_GetMessageId(pane); }
// A posting the server refused, and does not hold under its Message-ID
// either: the next attempt takes a new one.
static void msg_NewsPostFailed(MSG_Pane* pane) { MSG_ClearMessageId(pane); }
// Works on whatever pane it is given, without the composition check the neighbouring entries make.
void MSG_SetPostDeliveryInfo(MSG_Pane* pane, MSG_AfterDeliveryRecord* record) {
  if (pane) pane->SetPostDeliveryInfo(record);
}
// 0 stands for no record.
int MSG_GetPostDeliveryKind(MSG_AfterDeliveryRecord* record) { return record ? record->action : 0; }
char* MSG_CompleteComposeAddress(MSG_Pane*, int, const char*) { return nullptr; }
// A null send job gives no identifier, and in the next function counts as not saving.
const char* MSG_SendStateMessageId(msg_SendJob* state) { return state ? msg_SendJobMessageId(state) : nullptr; }
bool MSG_SendStateIsSaving(msg_SendJob* state) { return state && msg_SendJobIsSave(state); }

// ---- fields objects ------------------------------------------------------------------

void MSG_DestroyCompositionFields(MSG_CompositionFields* fields) { delete fields; }
// The fields must exist: this function, the one below it and MSG_GetForcePlainText use the pointer
// unchecked, while the two option functions accept null.
void MSG_SetReceiptKind(MSG_CompositionFields* fields, int32_t kind) { fields->SetReceiptKind(kind); }
int32_t MSG_GetReceiptKind(MSG_CompositionFields* fields) { return fields->ReceiptKind(); }
// -1 reports null fields as well as an index that SetFlag refuses.
int MSG_SetCompositionFieldsOption(MSG_CompositionFields* fields, int index, bool value) {
  return fields ? fields->SetFlag(index, value) : -1;
}
bool MSG_GetCompositionFieldsOption(MSG_CompositionFields* fields, int index) { return fields && fields->Flag(index); }
bool MSG_GetForcePlainText(MSG_CompositionFields* fields) { return fields->ForcePlainText(); }

// ---- opening windows -----------------------------------------------------------------

MSG_Pane* MSG_StartNewMessage(ViewContext* context) {
  // Starts from the constructor's receipt preferences; OpenWindow then adds the security defaults
  // and the card, and takes over the fields.
  auto* fields = new MSG_CompositionFields;
  return OpenWindow(context, fields, nullptr, 0);
}

// A null address makes MSG_MailPage use the page the context is showing.
MSG_Pane* MSG_MailCurrentPage(ViewContext* context) { return MSG_MailPage(context, nullptr); }

void MSG_ComposeTo(ViewContext* context, const char* to) {
  auto* fields = new MSG_CompositionFields;
  // An empty recipient leaves the field unset, and the window opens all the same.
  if (to && *to) fields->SetToText(to);
  OpenWindow(context, fields, nullptr, 0);
}

MSG_Pane* MSG_MailPage(ViewContext* context, const char* url) {
  // Checked before the fields are made, so a refused identity address leaves nothing to release.
  if (MSG_CheckAddressForm(context, FE_IdentityEmail()) < 0) return nullptr;
  auto* fields = new MSG_CompositionFields;
  // A given address wins over the current page's; if neither exists, the message opens without an
  // attachment.
  const char* attachment = !Empty(url) ? url : CurrentAddress(context);
  if (attachment) fields->SetAttachmentsText(attachment);
  // The subject comes from the context's current page even when another address was passed in.
  if (const char* title = CurrentTitle(context)) fields->SetSubjectText(title);
  // The address is used twice, as the attachment field and as the body argument.
  return OpenWindow(context, fields, attachment, 0);
}

MSG_Pane* MSG_MailPageAddress(ViewContext* context) {
  if (MSG_CheckAddressForm(context, FE_IdentityEmail()) < 0) return nullptr;
  auto* fields = new MSG_CompositionFields;
  if (const char* title = CurrentTitle(context)) fields->SetSubjectText(title);
  // Mails the address rather than the page: it is passed as body text with kind 1, and the
  // attachment field stays empty.
  return OpenWindow(context, fields, CurrentAddress(context), 1);
}

// A "mailto:" link's composition (the SMTP module hands over only what an
// internal request may set: a page's link never names attachments).
static MSG_Pane* msg_OpenComposeFromFields(ViewContext* context, const char* from, const char* replyTo, const char* to,
                                           const char* cc, const char* bcc, const char* newsgroups,
                                           const char* followupTo, const char* organization, const char* subject,
                                           const char* references, const char* priority, const char* attachment,
                                           const char* newsUrl, const char* body, bool encrypt, bool sign,
                                           bool forcePlainText, const char* htmlPart) {
  if (MSG_CheckAddressForm(context, FE_IdentityEmail()) < 0) return nullptr;
  // Encryption and signing are passed as false because their final values depend on the newsgroups
  // and are set further down. The file copy and extra header texts are null and so stay unset.
  MSG_CompositionFields* fields =
      MSG_BuildCompositionFields(from, replyTo, to, cc, bcc, nullptr, newsgroups, followupTo, organization, subject,
                                 references, nullptr, priority, attachment, newsUrl, false, false);
  // A null result means that a field could not be stored; the builder has already freed its
  // object, so there is nothing to clean up.
  if (!fields) return nullptr;
  // Goes into the default body field, which MSG_GetInitialBody reads back, rather than through
  // OpenWindow's body argument.
  if (!Empty(body)) fields->SetDefaultBodyText(body);
  if (!Empty(htmlPart)) fields->SetHtmlPartAddressText(htmlPart);
  fields->SetForcePlainText(forcePlainText);
  // A message with newsgroups is not encrypted even if the request asks for it, and its signing
  // default is the news one. Mail takes the request or the user's default, whichever turns the
  // option on.
  if (!Empty(newsgroups)) {
    fields->SetEncrypt(false);
    fields->SetSign(sign || MSG_DefaultSignNews());
  } else {
    fields->SetEncrypt(encrypt || MSG_DefaultEncrypt());
    fields->SetSign(sign || MSG_DefaultSignMail());
  }
  // The true keeps OpenWindow from applying the mail defaults again, which could turn encryption
  // back on for a news message.
  return OpenWindow(context, fields, nullptr, 0, true);
}

// Looks at the scheme alone, in either case: "MAILTO:" with nothing after it already qualifies,
// and null does not.
bool MSG_IsMailtoUrl(const char* address) { return address && !strncasecmp(address, "mailto:", 7); }

// The protocol modules open compositions (mailto: and news links) and build
// the news cancel through the mail library's service table.
void MSG_InstallComposeServices() {
  // Cleared first, so a service not assigned below is null instead of a stray pointer.
  MSG_ServiceOps ops = {};
  ops.openComposeFromFields = msg_OpenComposeFromFields;
  ops.composePaneMessageId = msg_ComposePaneMessageId;
  ops.newsPostFailed = msg_NewsPostFailed;
  ops.buildCompositionFields = MSG_BuildCompositionFields;
  ops.freeCompositionFields = MSG_FreeCompositionFields;
  ops.buildMessageFile = MSG_BuildMessageFile;
  // Comes after the assignments so that the table is handed over complete. Modules that reach
  // composition through it depend on this function having run first.
  MSG_InstallServiceOps(ops);
}
