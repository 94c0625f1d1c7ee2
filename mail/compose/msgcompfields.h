// The composition fields: everything a composition says about its outgoing
// message apart from the body's layout. Header texts are addressed by one-bit
// field identifiers (the slot is the bit number); an unset known header reads
// as "", an unknown identifier as null.
#pragma once

#include <cstdint>

#include "mail/store/msgchange.h"

// Holds the header texts, body, forwarded message addresses and options of one outgoing message.
// Named accessors and raw identifiers both end in StoreField and FieldText, which turn a one-bit
// identifier into an index into a single array of owned strings. The object starts with the user's
// receipt preferences and frees its strings when destroyed. Its owner pane is borrowed and serves
// to find a window for an alert when news URLs name a second server.
class MSG_Pane;

// Values are single bits and their positions index headers_: MSG_FieldSubject, 0x100, is slot 8.
// Changing a value moves the field to another slot.
enum MSG_FieldId : uint32_t {
  MSG_FieldFrom = 0x1,
  MSG_FieldReplyTo = 0x2,
  MSG_FieldTo = 0x4,
  MSG_FieldCc = 0x8,
  MSG_FieldBcc = 0x10,
  MSG_FieldFcc = 0x20,
  MSG_FieldNewsgroups = 0x40,
  MSG_FieldFollowupTo = 0x80,
  MSG_FieldSubject = 0x100,
  MSG_FieldAttachments = 0x200,
  MSG_FieldOrganization = 0x400,
  MSG_FieldReferences = 0x800,
  MSG_FieldExtraHeaders = 0x1000,
  MSG_FieldNewsPostUrl = 0x2000,
  MSG_FieldPriority = 0x4000,
  MSG_FieldNewsFcc = 0x8000,
  MSG_FieldSlot16 = 0x10000,
  MSG_FieldSlot17 = 0x20000,
  MSG_FieldMessageId = 0x40000,
  MSG_FieldNewsBcc = 0x80000,
  MSG_FieldHtmlPartAddress = 0x100000,
  MSG_FieldDefaultBody = 0x200000,
  MSG_FieldSlot22 = 0x400000,
};

// The values combine as bits: 1 | 2 is 3, both kinds.
enum MSG_ReceiptKind : int32_t { MSG_ReceiptDsn = 1, MSG_ReceiptMdn = 2, MSG_ReceiptBoth = 3 };

// Option indices.
enum : int { MSG_OptReturnReceipt = 0, MSG_OptEncrypt = 1, MSG_OptSign = 2, MSG_OptUuencode = 3, MSG_OptVCard = 4 };

class MSG_CompositionFields : public MSG_ZapIt {
 public:
  MSG_CompositionFields();
  // Makes separate copies of the strings, so the source may be deleted afterwards.
  MSG_CompositionFields(const MSG_CompositionFields& other);
  // Memberwise assignment would leave two objects freeing the same strings.
  MSG_CompositionFields& operator=(const MSG_CompositionFields&) = delete;
  virtual ~MSG_CompositionFields();

  // 0, or NET_OUT_OF_MEMORY (the old value is gone then). Unknown ids: 0.
  int StoreField(uint32_t id, const char* text);
  // The pointer belongs to this object and lasts until the field is stored again or the object is
  // destroyed.
  const char* FieldText(uint32_t id) const;
  // Null fields read as null, the same answer as an unknown identifier.
  static const char* FieldTextOf(const MSG_CompositionFields* fields, uint32_t id) {
    return fields ? fields->FieldText(id) : nullptr;
  }

// Pastes the name into both accessors and the identifier, so From yields FromText, SetFromText and
// MSG_FieldFrom. An entry in the list therefore needs an identifier spelled the same way.
#define MSG_FIELD_ACCESSORS(Name)                                       \
  const char* Name##Text() const { return FieldText(MSG_Field##Name); } \
  int Set##Name##Text(const char* text) { return StoreField(MSG_Field##Name, text); }
  MSG_FIELD_ACCESSORS(From)
  MSG_FIELD_ACCESSORS(ReplyTo)
  MSG_FIELD_ACCESSORS(To)
  MSG_FIELD_ACCESSORS(Cc)
  MSG_FIELD_ACCESSORS(Bcc)
  MSG_FIELD_ACCESSORS(Fcc)
  MSG_FIELD_ACCESSORS(Newsgroups)
  MSG_FIELD_ACCESSORS(FollowupTo)
  MSG_FIELD_ACCESSORS(Subject)
  MSG_FIELD_ACCESSORS(Attachments)
  MSG_FIELD_ACCESSORS(Organization)
  MSG_FIELD_ACCESSORS(References)
  MSG_FIELD_ACCESSORS(ExtraHeaders)
  MSG_FIELD_ACCESSORS(NewsPostUrl)
  MSG_FIELD_ACCESSORS(Priority)
  MSG_FIELD_ACCESSORS(NewsFcc)
  MSG_FIELD_ACCESSORS(Slot16)
  MSG_FIELD_ACCESSORS(Slot17)
  MSG_FIELD_ACCESSORS(MessageId)
  MSG_FIELD_ACCESSORS(NewsBcc)
  MSG_FIELD_ACCESSORS(HtmlPartAddress)
  MSG_FIELD_ACCESSORS(DefaultBody)
  MSG_FIELD_ACCESSORS(Slot22)
#undef MSG_FIELD_ACCESSORS

  int SetBodyText(const char* text);
  // Gives "" when no body is set, so callers need no null check.
  const char* BodyText() const { return body_ ? body_ : ""; }
  int AppendBodyText(const char* text);

  int AddForwardedMessageUrl(const char* url);  // -1 for null or empty
  int32_t ForwardedMessageCount() const { return forwardCount_; }
  const char* ForwardedMessageUrl(int32_t index) const;

  int SetFlag(int index, bool value);  // -1 above 4, nothing changed
  // An index out of range reads as false.
  bool Flag(int index) const { return index >= 0 && index < 5 && options_[index]; }
  bool ReturnReceipt() const { return Flag(MSG_OptReturnReceipt); }
  void SetReturnReceipt(bool on) { SetFlag(MSG_OptReturnReceipt, on); }
  bool Encrypt() const { return Flag(MSG_OptEncrypt); }
  void SetEncrypt(bool on) { SetFlag(MSG_OptEncrypt, on); }
  bool Sign() const { return Flag(MSG_OptSign); }
  void SetSign(bool on) { SetFlag(MSG_OptSign, on); }
  bool AttachVCard() const { return Flag(MSG_OptVCard); }
  void SetAttachVCard(bool on) { SetFlag(MSG_OptVCard, on); }

  bool ForcePlainText() const { return forcePlainText_; }
  void SetForcePlainText(bool on) { forcePlainText_ = on; }
  bool SendBothFormats() const { return sendBothFormats_; }
  void SetSendBothFormats(bool on) { sendBothFormats_ = on; }
  int32_t ReceiptKind() const { return receiptKind_; }
  void SetReceiptKind(int32_t kind) { receiptKind_ = kind; }
  MSG_Pane* Owner() const { return owner_; }
  void SetOwner(MSG_Pane* pane) { owner_ = pane; }

 private:
  int StoreNewsgroupUrls(const char* text);

  // Not owned: the destructor leaves the pane alone, so it must outlive its use here.
  MSG_Pane* owner_{};
  // Allocated with strdup and released with free. SlotOf admits slots 0 to 22 and the rest stay
  // null.
  char* headers_[32]{};
  char* body_{};
  char** forward_{};
  // Entries in use and entries allocated; the list grows when the two are equal.
  int32_t forwardCount_{}, forwardSize_{};
  // Indexed by the MSG_Opt constants, so another option needs a larger array and a wider range
  // check in Flag and SetFlag.
  bool options_[5]{};
  bool forcePlainText_{};
  bool sendBothFormats_{};
  int32_t receiptKind_{};
};
