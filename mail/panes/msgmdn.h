// Return receipts (message disposition notifications): whether a message
// that asks for one gets it, the multipart/report written for it, and its
// delivery on the pane's URL queue.
#pragma once

#include <cstdint>
#include <string>

#include "mail/store/msgchange.h"

class MSG_FolderInfo;
class MailMessageHdr;
class ParseNewMailState;
class MSG_Pane;
struct MimeHeaderSet;
struct URLRecord;
struct ViewContext;

// The creator deletes the object right after making it: the decision, the
// building and the queueing all happen in the constructor; only the
// delivery goes on, owned by its URL record.
class MSG_ProcessMdnNeededState : public MSG_ZapIt {
 public:
  enum Disposition { eDisplayed = 0, eDispatched, eProcessed, eDeleted, eDenied, eFailed };

  MSG_ProcessMdnNeededState(int disposition, MSG_Pane* pane, MSG_FolderInfo* folder, MessageKey key,
                            MimeHeaderSet* headers, bool autoAction);
  // The mailbox parser's form: the values it read, and the header block.
  MSG_ProcessMdnNeededState(int disposition, MSG_Pane* pane, MSG_FolderInfo* folder, MessageKey key,
                            const char* returnPath, const char* notifyTo, const char* to, const char* cc,
                            const char* date, const char* subject, const char* originalRecipient, const char* messageId,
                            const char* headerBlock, int32_t blockLength, bool autoAction);
  ~MSG_ProcessMdnNeededState();

  MSG_ProcessMdnNeededState(const MSG_ProcessMdnNeededState&) = delete;
  MSG_ProcessMdnNeededState& operator=(const MSG_ProcessMdnNeededState&) = delete;

  // Whether a receipt was queued, and whether without asking.
  bool Sent() const { return queued_; }
  bool SentAutomatically() const { return autoSend_; }

  // The delivery's end: clears the pane's flag, alerts a failure, removes
  // the receipt's file.
  static void ReceiptDelivered(URLRecord* record, int32_t status, ViewContext* context);

 private:
  void FlagOnServer(MSG_FolderInfo* folder, MessageKey key);
  void Run();
  bool Decide();
  int Build();
  int WriteText(const std::string& text);
  void Send();

  int disposition_;
  MSG_Pane* pane_;
  int mailCharset_;
  char* fileName_;
  int fd_;
  bool autoSend_;
  bool autoAction_;
  bool queued_;
  std::string returnPath_, notifyTo_, date_, to_, cc_, subject_, messageId_, originalRecipient_, acceptLanguage_;
  std::string headerBlock_;
  std::string boundary_;
  std::string identity_;
};

// The new-mail parser's receipt for a message a delete filter takes out of
// the Inbox: disposition "deleted", automatic action, sent from the
// parser's receipt pane (none, or one already gone: nothing).
void MSG_ReceiptForFilterDeleted(ParseNewMailState* parser, MailMessageHdr* record);
