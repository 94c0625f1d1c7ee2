// MSG_CompositionPane: the model behind one message-composition window
// (pane type 7). It owns the message's fields, its attachment list with the
// fetched copies, and the plain-text body; fills in the defaults of a new
// message, reply, forward or re-edited draft; runs the composition commands;
// checks the message before it goes out; hands it to the send job and, once
// it is delivered, marks the answered or forwarded message and keeps track
// of the stored draft.
//
// Invariants: `fields_` always exists once Initialize succeeded and its
// owner is this pane; the attachment spec and fetched-file lists are either
// null or end with a null URL; the sending and downloading bytes are set
// exactly while a delivery or a fetch is under way, and while either is set
// no send or save starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mail/compose/msgcompfields.h"
#include "mail/compose/msghtmlaud.h"
#include "mail/compose/msgsend.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgsecinfo.h"
#include "mail/store/msgaddr.h"

struct ViewContext;
struct URLRecord;
struct HtmlDialogState;
struct XLATE_PrintSetup;
class MSG_Master;
class MSG_Prefs;
class MSG_NewsHost;

// Composition kinds: the pane command that starts that kind of message.
enum MSG_CompositionKind : int32_t {
  MSG_ComposeNewNews = 48,
  MSG_ComposeReplyNews = 49,
  MSG_ComposeReplySenderAndNews = 50,
  MSG_ComposeNewMail = 51,
  MSG_ComposeReplySender = 52,
  MSG_ComposeReplyAll = 53,
  MSG_ComposeForwardAttached = 55,
  MSG_ComposeForwardQuoted = 56,
};

// Composition commands.
enum MSG_ComposeCommand : int32_t {
  MSG_CmdSendNow = 77,
  MSG_CmdSendLater = 78,
  MSG_CmdAttach = 79,
  MSG_CmdSave = 80,
  MSG_CmdSaveDraft = 81,
  MSG_CmdSaveDraftAndClose = 82,
  MSG_CmdSaveTemplate = 83,
  MSG_CmdShowFrom = 84,  // 84..93 toggle the header rows, bit 1 << (id - 84)
  MSG_CmdShowAttachment = 93,
  MSG_CmdAttachAsText = 95,
};

// Shown-header bits.
enum : int32_t { MSG_AllHeadersShown = 1023 };

// Codes CheckBeforeSend answers (message-table entries).
enum : int32_t {
  MSG_WarnDuplicateDocument = -438,
  MSG_WarnEmptyMessage = -437,
  MSG_WarnNoSubject = -441,
  MSG_WarnCannotEncrypt = -442,
  MSG_WarnUnencryptedForward = 15126,
  MSG_WarnBadNewsgroups = 15444,
  MSG_WarnBadFollowupTo = 15457,
};

// The caller's quotation callback: a chunk of text, then null at the end.
using MSG_QuoteCallback = int (*)(void* data, const char* text);
// A front end's own HTML-recipients dialog: the second function of the
// pair, given the pane, the hook's data word, the two views (entries
// without and with HTML) and the caller's argument; an answer of 0 or more
// is final, a negative one lets the built-in dialog open.
struct MSG_RecipientsDialogHook {
  void* first;
  int (*dialog)(MSG_Pane* pane, void* data, const MSG_HTMLAudienceList::View* withoutHtml,
                const MSG_HTMLAudienceList::View* withHtml, void* argument);
};

class MSG_CompositionPane : public MSG_Pane {
 public:
  MSG_CompositionPane(ViewContext* context, ViewContext* origin, MSG_Prefs* prefs, MSG_CompositionFields* fields,
                      MSG_Master* master);
  MSG_CompositionPane(ViewContext* context, MSG_Prefs* prefs, MSG_Master* master);
  ~MSG_CompositionPane() override;

  void PrefsChanged(int32_t) override {}
  int32_t PaneKind() override { return MSG_COMPOSITIONPANE; }
  MsgStatus RunCommand(int32_t command, const int32_t* lines, int32_t count) override;
  MsgStatus QueryCommandState(int32_t command, const int32_t* lines, int32_t count, bool* enabled, int32_t* checkState,
                              const char** label, bool* secondFlag) override;
  void SetMessageToQuote(const char* url, const char* htmlPart);
  virtual void RememberStoredMessage(MessageKey key);

  int Initialize(ViewContext* origin, MSG_CompositionFields* fields);

  // Fields, options and body.
  const char* FieldText(uint32_t id);
  int SetFieldText(uint32_t id, const char* text);
  bool OptionFlag(int index) const;
  int SetOptionFlag(int index, bool flag);
  const char* BodyText() const { return fields_ ? fields_->BodyText() : ""; }
  int SetBodyText(const char* text);
  void SetEncryptOption(bool flag);
  MSG_CompositionFields* Fields() const { return fields_; }
  MSG_CompositionFields* InitialFields() const { return initialFields_; }

  // The To, Reply-To, CC, BCC, Newsgroups and Followup-To fields one entry
  // per address: the count, -1 out of memory. Free with MSG_FreeHeaderEntries.
  int GetAddressingFields(MSG_HeaderEntry** pairs);
  void ClearAddressingFields();
  // Sets each pair's field in order and frees the array.
  int SetAddressingFields(MSG_HeaderEntry* pairs, int count);
  int32_t DefaultShownHeaders() const { return defaultShownHeaders_; }
  int32_t ShownHeaders() const { return shownHeaders_; }

  const char* QuotedMessageURL() const { return quoteUrl_.empty() ? nullptr : quoteUrl_.c_str(); }
  bool WantsAutomaticQuote();
  bool IsBusy() const { return sending_ || quoteLoading_; }
  bool IsSending() const { return sending_; }
  bool IsDownloading() const { return downloading_; }
  void SetHTMLMode(bool flag) { html_ = flag; }
  bool IsHTMLMode() const { return html_; }
  int32_t CompositionKind() const { return kind_; }

  const char* MessageId() const { return messageId_.empty() ? nullptr : messageId_.c_str(); }
  bool MessageIdReused() const { return messageIdReused_; }
  void ClearMessageId();
  void SetSecurityStatus(int value);
  int SecurityStatus() const { return securityStatus_; }
  std::string GetSecuritySummary();
  MSG_SecurityInfo* SecurityInfo() { return &securityInfo_; }

  // Quoting: 0 when started, finished at once or not needed; the
  // out-of-memory code, or 9999 when no temporary file can be made.
  int StartQuotation(MSG_QuoteCallback callback, void* data);
  const std::string& QuotedText() const { return quotedText_; }
  bool QuoteFinished() const { return quoteFinished_; }
  int32_t LongestQuotedLine() const { return longestQuotedLine_; }
  int InsertCitedText(const char* text);
  void SetLongestQuotedLine(int32_t width) { longestQuotedLine_ = width; }

  // HTML decision: 0 ask, 1 plain text only, 2 HTML only, 3 both.
  int SetRecipientsDialogHook(const MSG_RecipientsDialogHook* hook, void* data);
  int SetHtmlAction(int32_t action);
  int32_t HtmlAction() const { return htmlAction_; }
  // Rebuilds the audience; 0 or the out-of-memory code.
  int CollectRecipients(bool* someLacksHtml, bool* groupLacksHtml);
  MSG_HTMLAudienceList* Audience() const { return audience_; }
  int32_t DecideHTMLAction();
  bool BodyConvertsToPlainText();
  int ShowHTMLRecipientsDialog(void* argument);
  // The index lists end with -1; every entry must be named in one of them
  // (else -1 and nothing changes).
  int ApplyHTMLRecipients(bool cancelled, const int32_t* withoutHtml, const int32_t* withHtml);
  // The "HTML Mail Question" dialog; 0 when it opened.
  int ShowHTMLQuestion();

  // Attachments.
  int ReplaceAttachmentSpecs(const MSG_AttachmentSpec* specs);
  int AdoptFetchedAttachments(const MSG_AttachmentSpec* specs, const MSG_FetchedAttachment* files, int32_t count);
  const MSG_AttachmentSpec* AttachmentSpecs() const { return specs_.empty() ? nullptr : specs_.data(); }
  const MSG_FetchedAttachment* FetchedAttachments() const { return files_.empty() ? nullptr : files_.data(); }
  bool AllAttachmentsFetched() const { return pending_ == 0; }
  const char* AttachmentSummaryText();
  int FetchAttachments();

  // Sending and saving.
  int SendNow();
  int SendLater();
  int SaveDraftOrTemplate();
  int SaveAsDraft();
  int SaveAsTemplate();
  int StartDelivery(int32_t mode);
  int32_t SaveCommand() const { return deliveryMode_ == MSG_SaveAsTemplate ? MSG_CmdSaveTemplate : MSG_CmdSaveDraft; }
  int32_t DeliveryMode() const { return deliveryMode_; }
  // The first warning after `lastConfirmed` that applies (0 from the start),
  // or 0 when none is left.
  int CheckBeforeSend(int lastConfirmed);
  // After a successful delivery destroys the pane (true); else keeps it.
  bool DeliveryFinished();
  int LastDeliveryStatus() const { return lastDeliveryStatus_; }
  MSG_NewsHost* NewsHostForGroups();

 private:
  // Owned copies of an attachment record's texts, and fetched-file records
  // handed out.
  struct OwnedSpec {
    std::string s[8];  // the record's eight texts in order
  };
  struct OwnedFile {
    std::string url, file, type, encoding, description, macType, macCreator, realName;
    MSG_FetchedAttachment counts{};
  };
  MSG_Prefs* Prefs();
  void ApplyDefaults(ViewContext* origin, MSG_CompositionFields* given);
  void ComputeDefaultShownHeaders();
  void Refresh();
  void FreeSpecs();
  void DeleteFetchedFile(size_t index);
  void AppendFetched(const MSG_FetchedAttachment& record);
  void RebuildLists();
  int AttachVCard();
  static void FetchDone(ViewContext* context, void* data, int status, const char* text, MSG_FetchedAttachment* records);
  static void DeliveryDone(ViewContext* context, void* data, int status, const char* text);
  void DeliveryCompleted(int status, const char* text);
  void MarkAfterDelivery();
  struct QuoteJob;
  static void QuotationDone(XLATE_PrintSetup* setup);
  static int32_t QuestionReply(HtmlDialogState* state, char** reply, int32_t count, int32_t button);
  static int32_t RecipientsReply(HtmlDialogState* state, char** reply, int32_t count, int32_t button);
  std::string RecipientOptions(int which);
  static void HtmlQuoteLoaded(URLRecord* record, int32_t status, ViewContext* context);
  void QuotationRendered(const char* fileName);
  // The "about:" load the window counts while a plain quotation renders
  // (so that it shows activity), ended with the exit routine it gave.
  void StartQuotePlaceholder();
  void EndQuotePlaceholder();

  ViewContext* origin_ = nullptr;
  MSG_Prefs* prefsObject_ = nullptr;
  int32_t kind_ = MSG_ComposeNewMail;
  bool html_ = false;
  std::vector<OwnedSpec*> ownedSpecs_;
  std::vector<OwnedFile*> ownedFiles_;
  std::vector<MSG_AttachmentSpec> specs_;     // null-URL ended when not empty
  std::vector<MSG_FetchedAttachment> files_;  // null-URL ended when not empty
  std::string quoteUrl_;
  MSG_CompositionFields* initialFields_ = nullptr;
  MSG_CompositionFields* fields_ = nullptr;
  std::string messageId_;
  bool messageIdReused_ = false;
  std::string attachmentSummary_;
  std::string quotedText_;
  bool quoteLoading_ = false, quotingStarted_ = false, quoteFinished_ = false;
  MSG_QuoteCallback quoteCallback_ = nullptr;
  void* quoteData_ = nullptr;
  ViewContext* quoteTextContext_ = nullptr;
  URLRecord* quotePlaceholder_ = nullptr;
  void (*quotePlaceholderExit_)(URLRecord*, int32_t, ViewContext*) = nullptr;
  int32_t longestQuotedLine_ = 0;
  bool sending_ = false, downloading_ = false;
  bool specsChangedWhileFetching_ = false;
  int32_t pending_ = 0;
  int32_t deliveryMode_ = MSG_DeliverNow;
  int32_t htmlAction_ = 0;
  int lastDeliveryStatus_ = -1;
  int32_t shownHeaders_ = 0, defaultShownHeaders_ = 0;
  MSG_NewsHost* newsHost_ = nullptr;
  MSG_HTMLAudienceList* audience_ = nullptr;
  MSG_NewsHost* audienceHost_ = nullptr;
  bool closeAfterSave_ = false, vcardAttached_ = false;
  MSG_RecipientsDialogHook recipientsHook_{};
  void* recipientsHookData_ = nullptr;
  int securityStatus_ = 0;
  MSG_SecurityInfo securityInfo_;
  bool forwardQuoted_ = false;
};

// The recorded state of a composition pane's or a message pane's security
// record; 1 for any other pane and for null.
int32_t MSG_SecurityState(MSG_Pane* pane);
// The recorded recipients of either kind of pane, null otherwise.
const std::vector<MSG_SecurityRecipient>* MSG_SecurityRecipients(MSG_Pane* pane);
