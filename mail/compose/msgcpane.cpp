// The composition pane: defaults of a new message, its fields, attachment
// list and body, the composition commands, and the checks before sending.
// Sending, saving and their completion are in msgcpsend.cpp.
#include "mail/compose/msgcpane.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "history/shentry.h"
#include "mail/compose/msgcrypto.h"
#include "mail/compose/msgsendhdr.h"
#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgmpane.h"
#include "mail/panes/msgprefs.h"
#include "mail/store/msgaddr.h"
#include "net/neterror.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/femail.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

const char* OrEmpty(const char* s) { return s ? s : ""; }
bool Empty(const char* s) { return !s || !*s; }

// A failed read gives the fallback, whatever the call left in value.
bool ReadBool(const char* name, bool fallback) {
  bool value = fallback;
  if (PREF_ReadBool(name, &value) != 0) return fallback;
  return value;
}

// Copies the preference into a string and frees the library's text. A failed read and an unset
// preference both give "", so callers can test with empty() alone.
std::string ReadString(const char* name) {
  char* value = nullptr;
  std::string out;
  if (PREF_ReadStringCopy(name, &value) == 0 && value) out = value;
  free(value);
  return out;
}

// Null or empty text shows no alert, so a message lookup can be passed in without a test.
void Alert(ViewContext* context, const char* text) {
  if (text && *text) FE_ShowAlert(context, text);
}

// Newsgroup and Followup-To texts may hold only these characters.
bool ValidGroupList(const char* text) {
  // Null and empty text pass, as a message without newsgroups is valid. "comp.lang.c, misc.test"
  // passes; "comp:lang" fails at the colon.
  for (const char* p = OrEmpty(text); *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (std::isalnum(c) || std::strchr(" +,-./=?_", c)) continue;
    return false;
  }
  return true;
}

// Null counts as blank. The cast matters because isspace is undefined for the negative values a
// plain char may hold.
bool BlankOnly(const char* text) {
  for (const char* p = OrEmpty(text); *p; p++)
    if (!std::isspace(static_cast<unsigned char>(*p))) return false;
  return true;
}

// Allocates with malloc because the address pairs that hold these texts are released with free.
// The extra byte copies the terminator.
char* Dup(const std::string& s) {
  return static_cast<char*>(std::memcpy(std::malloc(s.size() + 1), s.c_str(), s.size() + 1));
}

// CheckBeforeSend compares an HTML body with this text byte for byte, so a change of even one
// newline here stops the empty-message warning from matching.
const char kEmptyHtmlBody[] =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<HTML>\n&nbsp;</HTML>\n";

// The order here is the order in which GetAddressingFields lists its rows. ClearAddressingFields
// empties the same six fields, so an id added here takes part in both.
const uint32_t kAddressingIds[6] = {MSG_FieldTo,  MSG_FieldReplyTo,    MSG_FieldCc,
                                    MSG_FieldBcc, MSG_FieldNewsgroups, MSG_FieldFollowupTo};

}  // namespace

// ---- life ------------------------------------------------------------------------

MSG_CompositionPane::MSG_CompositionPane(ViewContext* context, ViewContext* origin, MSG_Prefs* prefs,
                                         MSG_CompositionFields* fields, MSG_Master* master)
    : MSG_Pane(context, master), prefsObject_(prefs) {
  htmlAction_ = 0;
  // Initialize takes a copy of the fields, so the caller's object stays the caller's.
  Initialize(origin, fields);
  if (master) master->FolderTreeRoot();
}

// Fills in no fields: Initialize has to follow. The accessors below test fields_ for null and
// answer "", false or -1 without it.
MSG_CompositionPane::MSG_CompositionPane(ViewContext* context, MSG_Prefs* prefs, MSG_Master* master)
    : MSG_Pane(context, master), prefsObject_(prefs) {}

MSG_CompositionPane::~MSG_CompositionPane() {
  EndQuotePlaceholder();
  // The window's loads are stopped before any member goes, since a fetch carries this pane as its
  // callback data.
  if (ViewContext* c = WindowContext()) NET_StopWindowLoadsQuiet(c);
  // The temporary files must be unlinked before the records are deleted, because DeleteFetchedFile
  // takes the file name from the record.
  for (size_t i = 0; i < ownedFiles_.size(); i++) DeleteFetchedFile(i);
  for (OwnedFile* f : ownedFiles_) delete f;
  FreeSpecs();
  delete fields_;
  delete initialFields_;
  delete audience_;
  FE_ComposePaneDestroyed(this);
}

// Replaces the pane's fields with a copy of given, or with empty fields for null. given must not
// be the pane's own object, which is deleted before the copy is made.
int MSG_CompositionPane::Initialize(ViewContext* origin, MSG_CompositionFields* given) {
  delete fields_;
  fields_ = given ? new MSG_CompositionFields(*given) : new MSG_CompositionFields;
  fields_->SetOwner(this);
  origin_ = origin;
  // The defaults come first: the shown headers are worked out from the kind and the field texts
  // that ApplyDefaults leaves behind.
  ApplyDefaults(origin, given);
  ComputeDefaultShownHeaders();
  shownHeaders_ = defaultShownHeaders_;
  deliveryMode_ = MSG_DeliverNow;
  vcardAttached_ = false;
  // Cleared after the defaults, so a force-plain-text setting in the given fields does not carry
  // over to the pane's copy.
  fields_->SetForcePlainText(false);
  return 0;
}

// The pane's own preferences win over the master's. Null is possible when there is neither, so
// callers test the result.
MSG_Prefs* MSG_CompositionPane::Prefs() {
  if (prefsObject_) return prefsObject_;
  return Master() ? Master()->GetPrefs() : nullptr;
}

// Turns the copied fields into a ready message: attachments, quote address, kind, header defaults,
// body text and window title, in that order. Header defaults go only into fields that are still
// empty, so what the caller filled in wins; the default body and signature are appended to the
// body instead.
void MSG_CompositionPane::ApplyDefaults(ViewContext* origin, MSG_CompositionFields* given) {
  const char* email = FE_IdentityEmail();
  std::string attachment = fields_->AttachmentsText();
  // The marker is 16 characters long and stands before the address. "$forward_quoted$mailbox:/x"
  // sets forwardQuoted_ and leaves "mailbox:/x" in both the local string and the field. The
  // compare is harmless on shorter texts.
  if (attachment.compare(0, 16, "$forward_quoted$") == 0) {
    attachment.erase(0, 16);
    fields_->SetAttachmentsText(attachment.c_str());
    forwardQuoted_ = true;
  }
  lastDeliveryStatus_ = -1;
  if (MSG_CheckAddressForm(origin, email) < 0) {
    // The fields stay as copied, without defaults.
    initialFields_ = new MSG_CompositionFields(*fields_);
    // Leaving here also skips the attachments, quote address, kind and window title, but the
    // forward marker has already been stripped.
    return;
  }

  std::vector<MSG_AttachmentSpec> specs;
  std::vector<std::string> urls;
  // Forwarded messages take precedence; the attachment text becomes an attachment only when there
  // are none.
  for (int32_t i = 0; i < fields_->ForwardedMessageCount(); i++) urls.push_back(fields_->ForwardedMessageUrl(i));
  if (urls.empty() && !attachment.empty()) urls.push_back(attachment);
  for (const std::string& u : urls) {
    MSG_AttachmentSpec s{};
    // The spec borrows the string's buffer, so urls must stay unchanged until
    // ReplaceAttachmentSpecs has copied the texts.
    s.url = u.c_str();
    s.realName = u.c_str();
    specs.push_back(s);
  }
  if (!specs.empty()) {
    // The empty record ends the list: ReplaceAttachmentSpecs stops at the first null url.
    specs.push_back(MSG_AttachmentSpec{});
    ReplaceAttachmentSpecs(specs.data());
  }

  // What is quoted is the attached address or, with nothing attached or forwarded, the page shown
  // in the originating window. A text starting with '(' is not used as an address, and then
  // nothing is chosen.
  if (!attachment.empty() && attachment[0] != '(') {
    quoteUrl_ = attachment;
  } else if (attachment.empty() && fields_->ForwardedMessageCount() == 0 && origin && origin->history.current &&
             !Empty(origin->history.current->address)) {
    quoteUrl_ = origin->history.current->address;
  }

  if (Empty(fields_->FromText())) {
    if (char* own = MSG_OwnFullAddress()) {
      fields_->SetFromText(own);
      free(own);
    }
  }

  // These flags choose between the news and mail preferences further down as well as the kind.
  bool news = !Empty(fields_->NewsgroupsText());
  bool to = !Empty(fields_->ToText()), cc = !Empty(fields_->CcText());
  // The order decides: a quoted forward also has an attachment spec, so it must be tested before
  // the attached kind. With References set the message is a reply: Newsgroups plus To gives
  // ReplySenderAndNews, and Cc without Newsgroups gives ReplyAll even when To is filled.
  if (forwardQuoted_) kind_ = MSG_ComposeForwardQuoted;
  else if (!specs.empty()) kind_ = MSG_ComposeForwardAttached;
  else if (!Empty(fields_->ReferencesText())) {
    if (news && (to || cc)) kind_ = MSG_ComposeReplySenderAndNews;
    else if (news) kind_ = MSG_ComposeReplyNews;
    else if (cc) kind_ = MSG_ComposeReplyAll;
    else if (to) kind_ = MSG_ComposeReplySender;
    else kind_ = MSG_ComposeNewMail;
  } else {
    kind_ = news ? MSG_ComposeNewNews : MSG_ComposeNewMail;
  }
  (void)given;

  MSG_Prefs* prefs = Prefs();
  if (Empty(fields_->OrganizationText())) {
    std::string org = ReadString("mail.identity.organization");
    if (!org.empty()) fields_->SetOrganizationText(org.c_str());
  }
  if (Empty(fields_->ReplyToText()) && prefs && !Empty(prefs->DefaultHeader(MSG_FieldReplyTo)))
    fields_->SetReplyToText(prefs->DefaultHeader(MSG_FieldReplyTo));
  // The copy folder is used unless the preference turns it off, since the fallback is true.
  // Without a preferences object the field stays empty.
  if (Empty(fields_->FccText()) && ReadBool(news ? "news.use_fcc" : "mail.use_fcc", true) && prefs) {
    const char* fcc = prefs->DefaultHeader(news ? MSG_FieldNewsFcc : MSG_FieldFcc);
    if (!Empty(fcc)) fields_->SetFccText(fcc);
  }
  // Own address and default copy combine: with both on, Bcc becomes the own address, ", " and the
  // default; with one on, just that one. With both off the field is not touched.
  if (Empty(fields_->BccText())) {
    bool useDefault = ReadBool(news ? "news.use_default_cc" : "mail.use_default_cc", false);
    bool self = ReadBool(news ? "news.cc_self" : "mail.cc_self", false);
    const char* copy = prefs ? prefs->DefaultHeader(news ? MSG_FieldNewsBcc : MSG_FieldBcc) : nullptr;
    std::string bcc;
    if (self) {
      bcc = OrEmpty(email);
      if (useDefault && !Empty(copy)) bcc += std::string(", ") + copy;
    } else if (useDefault) {
      bcc = OrEmpty(copy);
    }
    if (self || useDefault) fields_->SetBccText(bcc.c_str());
  }

  // The queue folder takes only messages to be sent later: never the copy.
  if (prefs && !Empty(fields_->FccText())) {
    // The returned path is this function's to free, and it may be null.
    char* queue = prefs->SpecialFolderLocation(folderflag::kQueue);
    if (queue && std::strcmp(queue, fields_->FccText()) == 0) {
      const char* name = MSG_LocalizedFolderName(folderflag::kQueue);
      const char* first = FE_MessageText(name && strcasecmp(name, "Outbox") == 0 ? 15150 : 14587);
      std::string text = std::string(OrEmpty(first)) + OrEmpty(FE_MessageText(kMsgCannotUseAsSentFolder));
      Alert(origin ? origin : WindowContext(), text.c_str());
      // The field is emptied rather than pointed at another folder, so the user is told and no
      // copy folder stays set.
      fields_->SetFccText("");
    }
    free(queue);
  }

  if (!Empty(fields_->DefaultBodyText())) {
    fields_->AppendBodyText(fields_->DefaultBodyText());
    fields_->AppendBodyText("\n");
  }
  const char* signature = FE_SignatureText();
  if (!Empty(signature)) {
    fields_->AppendBodyText("\n");
    // A signature that brings its own "--" line gets no second separator. The tests run left to
    // right, so a signature of one or two characters is never read past its terminator.
    bool separated = signature[0] == '-' && signature[1] == '-' &&
                     (signature[2] == '\n' || signature[2] == '\r' || signature[2] == ' ');
    if (!separated) fields_->AppendBodyText("-- \n");
    fields_->AppendBodyText(signature);
  }

  // The title is the first filled text of subject, To and Newsgroups, with a fixed title when all
  // three are empty.
  if (ViewContext* c = WindowContext(); c && c->ops && c->ops->setDocumentTitle) {
    const char* title = !Empty(fields_->SubjectText())      ? fields_->SubjectText()
                        : !Empty(fields_->ToText())         ? fields_->ToText()
                        : !Empty(fields_->NewsgroupsText()) ? fields_->NewsgroupsText()
                                                            : "Message Composition";
    c->ops->setDocumentTitle(c, title);
  }
  delete initialFields_;
  // The snapshot must come last. CheckBeforeSend compares the body with it, so a body holding just
  // the default text and signature still counts as empty.
  initialFields_ = new MSG_CompositionFields(*fields_);
}

void MSG_CompositionPane::ComputeDefaultShownHeaders() {
  // Bit n stands for the row of command MSG_CmdShowFrom + n, in the order of kRowLabels below. 256
  // and 8 are Subject and Mail CC, shown for every kind; with To filled 4 is added, so a plain
  // mail starts at 268.
  int32_t mask = 256 | 8;
  auto kindIn = [this](std::initializer_list<int32_t> kinds) {
    for (int32_t k : kinds)
      if (kind_ == k) return true;
    return false;
  };
  // The kinds are written as numbers here and in WantsAutomaticQuote, so renumbering the kind
  // constants means changing these lists too.
  if (!Empty(fields_->ToText()) || kindIn({50, 51, 52, 53, 55, 56})) mask |= 4;
  MSG_Prefs* prefs = Prefs();
  const char* replyDefault = prefs ? prefs->DefaultHeader(MSG_FieldReplyTo) : nullptr;
  // A Reply-To equal to the preference's default keeps its row hidden; one that differs is shown
  // so the user sees it.
  if (!Empty(fields_->ReplyToText()) && std::strcmp(fields_->ReplyToText(), OrEmpty(replyDefault)) != 0) mask |= 2;
  const char* bccDefault = prefs ? prefs->DefaultHeader(MSG_FieldBcc) : nullptr;
  if (!Empty(fields_->BccText()) && std::strcmp(fields_->BccText(), OrEmpty(bccDefault)) != 0) mask |= 16;
  if (!Empty(fields_->NewsgroupsText()) || kindIn({48, 49, 50})) mask |= 64;
  // A Followup-To that repeats Newsgroups tells the user nothing new, so its row stays hidden.
  if (!Empty(fields_->FollowupToText()) && std::strcmp(fields_->FollowupToText(), fields_->NewsgroupsText()) != 0)
    mask |= 128;
  defaultShownHeaders_ = mask;
}

void MSG_CompositionPane::Refresh() { FE_ComposeFieldsChanged(this); }

// ---- fields ----------------------------------------------------------------------

const char* MSG_CompositionPane::FieldText(uint32_t id) {
  // The attachment text is built from the pane's spec list instead of being read from the fields.
  if (id == MSG_FieldAttachments) return AttachmentSummaryText();
  const char* text = fields_ ? fields_->FieldText(id) : nullptr;
  return text ? text : "";
}

int MSG_CompositionPane::SetFieldText(uint32_t id, const char* text) {
  // A changed field makes it another message, so the id kept from before is dropped, even if
  // storing the text then fails.
  ClearMessageId();
  return fields_ ? fields_->StoreField(id, text) : -1;
}

bool MSG_CompositionPane::OptionFlag(int index) const { return fields_ && fields_->Flag(index); }
int MSG_CompositionPane::SetOptionFlag(int index, bool flag) { return fields_ ? fields_->SetFlag(index, flag) : -1; }
// Unlike SetFieldText, the body and option setters leave the message id alone.
int MSG_CompositionPane::SetBodyText(const char* text) { return fields_ ? fields_->SetBodyText(text) : -1; }

void MSG_CompositionPane::SetEncryptOption(bool flag) {
  SetOptionFlag(MSG_OptEncrypt, flag);
  Refresh();
}

// Builds one row per address or group in a local vector and hands out an array only on full
// success. On failure the rows made so far are freed and the answer is -1; with no addresses it is
// 0. In both cases *out stays null.
int MSG_CompositionPane::GetAddressingFields(MSG_HeaderEntry** out) {
  *out = nullptr;
  std::vector<MSG_HeaderEntry> pairs;
  bool failed = false;
  for (uint32_t id : kAddressingIds) {
    const char* text = fields_ ? fields_->FieldText(id) : nullptr;
    if (Empty(text)) continue;
    if (id == MSG_FieldNewsgroups || id == MSG_FieldFollowupTo) {
      // Group names are no addresses: split at the commas.
      std::string all = text;
      size_t start = 0;
      // For "a.b, c.d" the first pass takes "a.b" and sets start to 4; the second finds no comma,
      // trims " c.d" and sets start to 9, past the 8 characters, which ends the loop. Empty parts,
      // as after a trailing comma, are skipped.
      while (start <= all.size()) {
        size_t comma = all.find(',', start);
        std::string one = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? all.size() + 1 : comma + 1;
        size_t a = one.find_first_not_of(" \t"), b = one.find_last_not_of(" \t");
        if (a == std::string::npos) continue;
        pairs.push_back({id, Dup(one.substr(a, b - a + 1))});
      }
      continue;
    }
    char *names = nullptr, *mailboxes = nullptr;
    // Names and mailboxes come back as parallel runs of n terminated strings; the loop below steps
    // past each terminator to reach the next. When n is 0 or negative neither run is read.
    int n = MSG_SplitAddressList(text, &names, &mailboxes);
    if (n < 0) failed = true;
    const char *name = names, *box = mailboxes;
    for (int i = 0; i < n && !failed; i++) {
      char* joined = MSG_JoinNameAndMailbox(name, box);
      if (joined) pairs.push_back({id, joined});
      name += std::strlen(name) + 1;
      box += std::strlen(box) + 1;
    }
    free(names);
    free(mailboxes);
    // The break waits until both runs are freed, and the rows are released after the loop.
    if (failed) break;
  }
  if (failed || pairs.empty()) {
    for (MSG_HeaderEntry& p : pairs) free(p.text);
    return failed ? -1 : 0;
  }
  auto* array = static_cast<MSG_HeaderEntry*>(std::malloc(pairs.size() * sizeof(MSG_HeaderEntry)));
  if (!array) {
    for (MSG_HeaderEntry& p : pairs) free(p.text);
    return -1;
  }
  // The copied pairs point at the same texts, so ownership moves to the caller with the array and
  // the vector must free none of them.
  std::memcpy(array, pairs.data(), pairs.size() * sizeof(MSG_HeaderEntry));
  *out = array;
  return int(pairs.size());
}

void MSG_CompositionPane::ClearAddressingFields() {
  for (uint32_t id : kAddressingIds) SetFieldText(id, "");
}

// Takes the pairs over and frees them, but only past the first test: with a negative count they
// remain the caller's. A field without a pair keeps its old text, so a full replacement needs
// ClearAddressingFields first.
int MSG_CompositionPane::SetAddressingFields(MSG_HeaderEntry* pairs, int count) {
  if (!pairs || count < 0) return 0;
  for (int i = 0; i < count; i++) SetFieldText(pairs[i].header, pairs[i].text);
  MSG_FreeHeaderEntries(pairs, count);
  return 0;
}

void MSG_CompositionPane::SetMessageToQuote(const char* url, const char* htmlPart) {
  quoteUrl_ = OrEmpty(url);
  // Text collected for the previous address must go, as CheckBeforeSend compares the body with it.
  // quotingStarted_ is not reset here.
  quotedText_.clear();
  quoteFinished_ = false;
  if (fields_) fields_->SetHtmlPartAddressText(htmlPart);
}

bool MSG_CompositionPane::WantsAutomaticQuote() {
  // Once a quotation has started there is no second automatic one.
  if (quotingStarted_) return false;
  // A quoted forward ignores the preference, because without the quotation it would carry no
  // forwarded text in its body.
  if (kind_ != MSG_ComposeForwardQuoted && !ReadBool("mail.auto_quote", true)) return false;
  switch (kind_) {
    case 49:
    case 50:
    case 52:
    case 53:
    case 56: return true;
    default: return false;
  }
}

void MSG_CompositionPane::ClearMessageId() {
  messageId_.clear();
  messageIdReused_ = false;
}

// A negative status sticks: after 1, -1 and 2 in turn the value is still -1.
void MSG_CompositionPane::SetSecurityStatus(int value) {
  if (securityStatus_ >= 0) securityStatus_ = value;
}

// Gives four lines: From, the joined To, Cc and Bcc, Newsgroups, and the flags, such as "encrypt=1
// sign=0 status=0". Empty fields are left out of the join, so no stray comma appears between
// recipients.
std::string MSG_CompositionPane::GetSecuritySummary() {
  std::string out = FieldText(MSG_FieldFrom);
  std::string recipients;
  for (uint32_t id : {MSG_FieldTo, MSG_FieldCc, MSG_FieldBcc}) {
    const char* t = FieldText(id);
    if (!*t) continue;
    if (!recipients.empty()) recipients += ", ";
    recipients += t;
  }
  out += "\n" + recipients + "\n" + FieldText(MSG_FieldNewsgroups);
  out += "\nencrypt=" + std::to_string(OptionFlag(MSG_OptEncrypt)) + " sign=" + std::to_string(OptionFlag(MSG_OptSign));
  out += " status=" + std::to_string(securityStatus_);
  return out;
}

// ---- HTML decision ------------------------------------------------------------

int MSG_CompositionPane::SetRecipientsDialogHook(const MSG_RecipientsDialogHook* hook, void* data) {
  // The hook is copied, so the caller's structure may go after the call, but data is kept as a
  // bare pointer and must outlive its use. A null hook removes the current one.
  recipientsHook_ = hook ? *hook : MSG_RecipientsDialogHook{};
  recipientsHookData_ = data;
  return 0;
}

int MSG_CompositionPane::SetHtmlAction(int32_t action) {
  htmlAction_ = action;
  return 0;
}

// ---- attachments -----------------------------------------------------------------

void MSG_CompositionPane::FreeSpecs() {
  // The records in specs_ borrow the strings of the owned specs, so both lists are cleared
  // together.
  for (OwnedSpec* s : ownedSpecs_) delete s;
  ownedSpecs_.clear();
  specs_.clear();
}

// Rebuilds the two plain record lists from the owned copies. Their pointers lead into the owned
// strings, so this must run after a change to either owned list, and pointers into the earlier
// lists are no longer valid then.
void MSG_CompositionPane::RebuildLists() {
  specs_.clear();
  for (OwnedSpec* o : ownedSpecs_) {
    MSG_AttachmentSpec s{};
    const char** slots[8] = {&s.url,      &s.desiredType, &s.overrideType, &s.overrideEncoding,
                             &s.realName, &s.description, &s.macType,      &s.macCreator};
    // An empty text becomes null, except for the url in slot 0: a null url would end the list
    // early.
    for (int i = 0; i < 8; i++) *slots[i] = (i == 0 || !o->s[i].empty()) ? o->s[i].c_str() : nullptr;
    specs_.push_back(s);
  }
  // The ending record makes specs_ one longer than ownedSpecs_; an empty list gets none.
  if (!specs_.empty()) specs_.push_back(MSG_AttachmentSpec{});
  files_.clear();
  for (OwnedFile* o : ownedFiles_) {
    // The copy supplies the plain values; its text pointers came from the fetch job's records and
    // are all replaced below.
    MSG_FetchedAttachment r = o->counts;
    auto slot = [](std::string& s) { return s.empty() ? nullptr : s.data(); };
    r.url = o->url.data();
    r.file = slot(o->file);
    r.type = slot(o->type);
    r.encoding = slot(o->encoding);
    r.description = slot(o->description);
    r.macType = slot(o->macType);
    r.macCreator = slot(o->macCreator);
    r.realName = slot(o->realName);
    files_.push_back(r);
  }
  if (!files_.empty()) files_.push_back(MSG_FetchedAttachment{});
}

// Copies the given list, drops the message id and starts fetching what is missing. Null empties
// the list. specs must not point into the pane's own list, which is freed before the copying
// starts.
int MSG_CompositionPane::ReplaceAttachmentSpecs(const MSG_AttachmentSpec* specs) {
  ClearMessageId();
  FreeSpecs();
  for (const MSG_AttachmentSpec* s = specs; s && s->url; s++) {
    auto* o = new OwnedSpec;
    const char* in[8] = {s->url,      s->desiredType, s->overrideType, s->overrideEncoding,
                         s->realName, s->description, s->macType,      s->macCreator};
    for (int i = 0; i < 8; i++) o->s[i] = OrEmpty(in[i]);
    ownedSpecs_.push_back(o);
  }
  attachmentSummary_.clear();
  RebuildLists();
  int rv = FetchAttachments();
  // A fetch still running fetches the new list when it ends.
  if (rv == -201) specsChangedWhileFetching_ = true;
  return rv;
}

void MSG_CompositionPane::DeleteFetchedFile(size_t index) {
  OwnedFile* f = ownedFiles_[index];
  if (!f->file.empty()) XP_FileUnlink(f->file.c_str(), XPFile_MailTemp);
  // Clearing the name keeps a second call from unlinking the file again.
  f->file.clear();
}

// Copies the texts, because the giver keeps its records, while the temporary file itself becomes
// the pane's to delete. RebuildLists must follow before files_ shows the new entry.
void MSG_CompositionPane::AppendFetched(const MSG_FetchedAttachment& r) {
  auto* o = new OwnedFile;
  o->url = OrEmpty(r.url);
  o->file = OrEmpty(r.file);
  o->type = OrEmpty(r.type);
  o->encoding = OrEmpty(r.encoding);
  o->description = OrEmpty(r.description);
  o->macType = OrEmpty(r.macType);
  o->macCreator = OrEmpty(r.macCreator);
  o->realName = OrEmpty(r.realName);
  o->counts = r;
  ownedFiles_.push_back(o);
}

int MSG_CompositionPane::AdoptFetchedAttachments(const MSG_AttachmentSpec* specs, const MSG_FetchedAttachment* files,
                                                 int32_t count) {
  // Both lists are required; the answer -1 comes before anything is changed.
  if (!specs || !files) return -1;
  FreeSpecs();
  for (int32_t i = 0; i < count && specs[i].url; i++) {
    auto* o = new OwnedSpec;
    const MSG_AttachmentSpec* s = &specs[i];
    const char* in[8] = {s->url,      s->desiredType, s->overrideType, s->overrideEncoding,
                         s->realName, s->description, s->macType,      s->macCreator};
    for (int k = 0; k < 8; k++) o->s[k] = OrEmpty(in[k]);
    ownedSpecs_.push_back(o);
  }
  pending_ = count;
  downloading_ = true;
  attachmentSummary_.clear();
  int32_t added = 0;
  // files must end with a record without a url, because the loop looks at the next record's url
  // before it tests the count. With a count of 3 and two files, pending_ ends at 1.
  for (const MSG_FetchedAttachment* r = files; r->url && added < count; r++, added++) AppendFetched(*r);
  downloading_ = false;
  pending_ -= added;
  RebuildLists();
  return 0;
}

// Brings the fetched copies in line with the specs: pairs them up, deletes copies left over and
// starts one job for the specs without a copy. Answers 0 when nothing is missing or the job has
// started, and -201 while an earlier job still runs.
int MSG_CompositionPane::FetchAttachments() {
  if (downloading_) return -201;
  // Fetched copies no spec asks for any more go, with their files.
  auto matches = [](const OwnedSpec* s, const OwnedFile* f) {
    if (s->s[0] != f->url) return false;
    // An empty or "text/html" desired type accepts whatever type was fetched. Any other must match
    // exactly: "text/plain" rejects a copy of type "image/gif", which is then fetched again.
    const std::string& desired = s->s[1];
    return desired.empty() || strcasecmp(desired.c_str(), "text/html") == 0 || desired == f->type;
  };
  // Each spec takes one copy: of two attachments of one name, one removed
  // takes its copy with it.
  std::vector<bool> taken(ownedFiles_.size(), false);
  std::vector<MSG_AttachmentSpec> missing;
  for (size_t i = 0; i < ownedSpecs_.size(); i++) {
    bool found = false;
    for (size_t k = 0; k < ownedFiles_.size() && !found; k++)
      if (!taken[k] && matches(ownedSpecs_[i], ownedFiles_[k])) taken[k] = found = true;
    // specs_ and ownedSpecs_ share their indexes, which holds only if RebuildLists ran after the
    // last change of the specs.
    if (!found) missing.push_back(specs_[i]);
  }
  // Going backwards keeps the remaining indexes of ownedFiles_ in step with taken while entries
  // are erased.
  for (size_t i = ownedFiles_.size(); i-- > 0;) {
    if (taken[i]) continue;
    DeleteFetchedFile(i);
    delete ownedFiles_[i];
    ownedFiles_.erase(ownedFiles_.begin() + long(i));
  }
  // This replaces the records in specs_, but the texts that missing points at live in the owned
  // specs and stay valid.
  RebuildLists();
  if (missing.empty()) {
    pending_ = 0;
    return 0;
  }
  pending_ = int32_t(missing.size());
  missing.push_back(MSG_AttachmentSpec{});
  // Set before the job starts, so a completion that arrives during the start finds the flag and
  // clears it.
  downloading_ = true;
  Refresh();
  int rv = MSG_FetchAttachments(this, this, missing.data(), FetchDone);
  if (rv < 0) {
    // A start that failed has reported (except a refused rendering); the
    // specs stay unfetched, so a send fetches again and sends nothing
    // without them.
    downloading_ = false;
    if (rv == -666) FE_ShowAlert(WindowContext(), "A communications error occurred.\nPlease try again.");
    Refresh();
  }
  return rv < 0 ? rv : 0;
}

void MSG_CompositionPane::FetchDone(ViewContext* context, void* data, int status, const char* text,
                                    MSG_FetchedAttachment* records) {
  // The job frees the records after this returns; the files are ours.
  if (!MSG_Pane::PaneExists(data)) {
    // With the pane gone no one else would delete the temporary files, so they are unlinked here.
    // The test must come before the cast, since data may point at a destroyed pane.
    for (MSG_FetchedAttachment* r = records; r && r->url; r++)
      if (r->file) XP_FileUnlink(r->file, XPFile_MailTemp);
    return;
  }
  auto* pane = static_cast<MSG_CompositionPane*>(data);
  // Cleared first, or the FetchAttachments call below would refuse with -201.
  pane->downloading_ = false;
  if (status >= 0) {
    int32_t n = 0;
    for (MSG_FetchedAttachment* r = records; r && r->url; r++, n++) pane->AppendFetched(*r);
    int rv = 0;
    if (pane->specsChangedWhileFetching_) {
      // The list changed while this fetch ran: copies it no longer asks for
      // go, files it gained are fetched now.
      pane->specsChangedWhileFetching_ = false;
      rv = pane->FetchAttachments();
    } else {
      // Stops at 0: 3 pending and 2 arrived leave 1. The other branch needs no such step, as
      // FetchAttachments counts anew.
      pane->pending_ = pane->pending_ > n ? pane->pending_ - n : 0;
      pane->RebuildLists();
    }
    pane->Refresh();
    if (rv < 0) {
      // The new fetch did not start, so a waiting send is given up; otherwise the pane would stay
      // marked as sending.
      pane->sending_ = false;
      return;
    }
    // A send that waited for its attachments goes now, in the mode it was asked for. If a further
    // fetch was started above, pending_ is over 0 and the send keeps waiting for that one.
    if (pane->sending_ && pane->pending_ == 0) {
      pane->sending_ = false;
      pane->StartDelivery(pane->deliveryMode_);
    }
    return;
  }
  // What failed stays pending: a later send fetches it again.
  pane->sending_ = false;
  if (!Empty(text)) Alert(context, text);
  else if (status != -201) Alert(context, "A communications error occurred.\nPlease try again.");
  pane->Refresh();
}

// Joins the attachment names with "; ", shortened to share one line. The text sits in a member
// that the next call rebuilds, so callers must copy it to keep it.
const char* MSG_CompositionPane::AttachmentSummaryText() {
  size_t n = 0;
  for (const OwnedSpec* s : ownedSpecs_) n += s->s[0].empty() ? 0 : 1;
  attachmentSummary_.clear();
  if (n == 0) return "";
  // Width per name, with two characters set aside for each separator: one name gets 61, two get
  // 29, three get 19. Four would get 13 and are raised to 15. The early return for n == 0 protects
  // the division.
  int c = int((63 - 2 * long(n)) / long(n));
  if (c < 15) c = 15;
  for (const OwnedSpec* s : ownedSpecs_) {
    std::string name = s->s[4];
    if (name.empty()) {
      const std::string& url = s->s[0];
      std::string scheme = url.substr(0, url.find(':'));
      bool message = strncasecmp(url.c_str(), "mailbox:", 8) == 0 || strncasecmp(url.c_str(), "IMAP:", 5) == 0 ||
                     strncasecmp(url.c_str(), "news:", 5) == 0 || strncasecmp(url.c_str(), "snews:", 6) == 0;
      if (message) {
        name = "<message>";
      } else {
        std::string rest = url.find(':') == std::string::npos ? url : url.substr(url.find(':') + 1);
        // Query and fragment go first. An index page is named after its folder: "/docs/index.html"
        // gives "docs/", while "/docs/a.txt" gives "a.txt".
        rest = rest.substr(0, rest.find_first_of("?#"));
        size_t slash = rest.rfind('/');
        if (slash == std::string::npos) {
          name = rest;
        } else {
          std::string last = rest.substr(slash + 1);
          if (last.empty() || strcasecmp(last.c_str(), "index.html") == 0 ||
              strcasecmp(last.c_str(), "index.htm") == 0) {
            std::string before = rest.substr(0, slash);
            size_t prev = before.rfind('/');
            name = (prev == std::string::npos ? before : before.substr(prev + 1)) + "/";
          } else {
            name = last;
          }
        }
        std::string decoded = name;
        NET_DecodePercentInPlace(decoded.data());
        // Decoding shortens the text but not the string's size; assigning from c_str() cuts it at
        // the new terminator.
        name = decoded.c_str();
      }
    }
    if (int(name.size()) > c) {
      // Keeps both ends of a long name, so the extension stays visible. At a width of 29 each half
      // is 13, and 13 + 3 + 13 fills it exactly.
      int half = (c - 3) / 2;
      name = name.substr(0, size_t(half)) + "..." + name.substr(name.size() - size_t(half));
    }
    if (!attachmentSummary_.empty()) attachmentSummary_ += "; ";
    attachmentSummary_ += name;
  }
  return attachmentSummary_.c_str();
}

// ---- commands --------------------------------------------------------------------

MsgStatus MSG_CompositionPane::RunCommand(int32_t command, const int32_t* lines, int32_t count) {
  bool busy = sending_ || downloading_;
  // A send pressed while attachments are still being fetched waits for the
  // fetch and goes when it ends; refusing it lost the user's Send without a
  // word, as the window's Send is never disabled.
  switch (command) {
    case MSG_CmdSendNow:
      if (sending_) return -1;
      // Sending now also switches the online preference on.
      PREF_WriteBool("network.online", true);
      return SendNow();
    case MSG_CmdSendLater:
      if (sending_) return -1;
      return SendLater();
    case MSG_CmdSave:
      if (busy) return -1;
      return SaveDraftOrTemplate();
    case MSG_CmdSaveDraft:
      if (busy) return -1;
      return SaveAsDraft();
    case MSG_CmdSaveDraftAndClose:
      if (busy) return -1;
      // Must be set before the save starts, so that its completion can find it.
      closeAfterSave_ = true;
      return SaveAsDraft();
    case MSG_CmdSaveTemplate:
      if (busy) return -1;
      return SaveAsTemplate();
    default:
      if (command >= MSG_CmdShowFrom && command <= MSG_CmdShowAttachment) {
        // Toggles the row's bit: the fourth row, Mail CC, flips 8. The range test above keeps the
        // shift between 0 and 9.
        shownHeaders_ ^= 1 << (command - MSG_CmdShowFrom);
        Refresh();
        return 0;
      }
      return MSG_Pane::RunCommand(command, lines, count);
  }
}

// Mirrors the tests in RunCommand: sends are disabled only while sending, saves also while
// fetching. The two must be changed together. Each out pointer may be null, and commands not
// handled here go to the base pane.
MsgStatus MSG_CompositionPane::QueryCommandState(int32_t command, const int32_t* lines, int32_t count, bool* enabled,
                                                 int32_t* checkState, const char** label, bool* secondFlag) {
  // Indexed by command - MSG_CmdShowFrom, so the labels must keep the order of the commands and of
  // the shownHeaders_ bits.
  static const char* const kRowLabels[10] = {"From",    "Reply To",   "Mail To",      "Mail CC", "Mail BCC",
                                             "File CC", "Newsgroups", "Followups To", "Subject", "Attachment"};
  bool busy = sending_ || downloading_;
  const char* text = nullptr;
  bool on = true;
  int32_t check = 0;
  switch (command) {
    case MSG_CmdSendNow: text = "Send", on = !sending_; break;
    case MSG_CmdSendLater: text = "Send Later", on = !sending_; break;
    case MSG_CmdSave:
    case MSG_CmdSaveDraft:
    case MSG_CmdSaveDraftAndClose: text = "Draft", on = !busy; break;
    case MSG_CmdSaveTemplate: text = "Template", on = !busy; break;
    default:
      if (command >= MSG_CmdShowFrom && command <= MSG_CmdShowAttachment) {
        text = kRowLabels[command - MSG_CmdShowFrom];
        check = (shownHeaders_ & (1 << (command - MSG_CmdShowFrom))) ? 1 : 0;
        break;
      }
      return MSG_Pane::QueryCommandState(command, lines, count, enabled, checkState, label, secondFlag);
  }
  if (enabled) *enabled = on;
  if (checkState) *checkState = check;
  if (label) *label = text;
  if (secondFlag) *secondFlag = false;
  return 0;
}

// ---- checks before sending ---------------------------------------------------------

int MSG_CompositionPane::CheckBeforeSend(int last) {
  // The order of the questions to the user. The caller passes back the warning just confirmed and
  // the checks resume behind it: after MSG_WarnNoSubject, index 2, they go on at 3. A value not in
  // the table, such as 0, starts from the beginning.
  static const int kOrder[7] = {MSG_WarnDuplicateDocument, MSG_WarnEmptyMessage,       MSG_WarnNoSubject,
                                MSG_WarnCannotEncrypt,     MSG_WarnUnencryptedForward, MSG_WarnBadNewsgroups,
                                MSG_WarnBadFollowupTo};
  int start = 0;
  for (int i = 0; i < 7; i++)
    if (kOrder[i] == last) start = i + 1;
  const char* body = BodyText();
  for (int i = start; i < 7; i++) {
    switch (kOrder[i]) {
      case MSG_WarnDuplicateDocument:
        // Warns when the body still begins with the whole quotation and the first attachment is
        // that same document, so it would go out twice.
        if (!quotedText_.empty() && std::strncmp(body, quotedText_.c_str(), quotedText_.size()) == 0 &&
            !ownedSpecs_.empty() && ownedSpecs_[0]->s[0] == quoteUrl_)
          return kOrder[i];
        break;
      case MSG_WarnEmptyMessage:
        // Without attachments, a body equal to the one the pane began with counts as empty, as
        // does the bare HTML skeleton in HTML mode.
        if (ownedSpecs_.empty() && ((initialFields_ && std::strcmp(body, initialFields_->BodyText()) == 0) ||
                                    (html_ && std::strcmp(body, kEmptyHtmlBody) == 0)))
          return kOrder[i];
        break;
      case MSG_WarnNoSubject:
        if (BlankOnly(fields_ ? fields_->SubjectText() : nullptr)) return kOrder[i];
        break;
      case MSG_WarnCannotEncrypt:
        if (OptionFlag(MSG_OptEncrypt) && fields_) {
          // The recipients are recorded anew first, since the test works on this record and the
          // addresses may have changed since the last check.
          securityInfo_.RecordRecipients(fields_->ToText(), fields_->CcText(), fields_->BccText());
          if (!msg_CanEncryptToAll(securityInfo_)) return kOrder[i];
        }
        break;
      case MSG_WarnUnencryptedForward: {
        // Applies only to a message going out unencrypted, when a fetched attachment was encrypted
        // at its source and the preference has not turned the warning off.
        if (OptionFlag(MSG_OptEncrypt) || ownedFiles_.empty() || !ReadBool("mail.warn_forward_encrypted", true)) break;
        for (const OwnedFile* f : ownedFiles_)
          if (f->counts.encrypted) return kOrder[i];
        break;
      }
      case MSG_WarnBadNewsgroups:
        if (!ValidGroupList(fields_ ? fields_->NewsgroupsText() : nullptr)) return kOrder[i];
        break;
      case MSG_WarnBadFollowupTo:
        if (!ValidGroupList(fields_ ? fields_->FollowupToText() : nullptr)) return kOrder[i];
        break;
    }
  }
  return 0;
}

// ---- security record queries --------------------------------------------------------

int32_t MSG_SecurityState(MSG_Pane* pane) {
  // PaneExists must come before PaneKind, which would otherwise be called on a pane already
  // destroyed. Null, vanished and other panes all give 1.
  if (!pane || !MSG_Pane::PaneExists(pane)) return 1;
  if (pane->PaneKind() == MSG_COMPOSITIONPANE) return static_cast<MSG_CompositionPane*>(pane)->SecurityInfo()->State();
  if (pane->PaneKind() == MSG_MESSAGEPANE) return static_cast<MSG_MessagePane*>(pane)->SecurityInfo()->State();
  return 1;
}

// The result points into the pane's own record, so it must not be used after the pane is gone.
// Panes without such a record give null.
const std::vector<MSG_SecurityRecipient>* MSG_SecurityRecipients(MSG_Pane* pane) {
  if (!pane || !MSG_Pane::PaneExists(pane)) return nullptr;
  if (pane->PaneKind() == MSG_COMPOSITIONPANE)
    return &static_cast<MSG_CompositionPane*>(pane)->SecurityInfo()->Recipients();
  if (pane->PaneKind() == MSG_MESSAGEPANE) return &static_cast<MSG_MessagePane*>(pane)->SecurityInfo()->Recipients();
  return nullptr;
}
