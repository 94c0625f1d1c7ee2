// Queued delivery: the messages waiting in the outbox go out one after
// another. The state reads the folder line by line, cuts each due message
// into a temporary file without its private headers, posts it to news and
// mails it, copies it to its FCC folder and flags it deleted in place. Only
// when every message went out is the outbox emptied; a message that failed
// stays with its flags, so a later run sends only the rest.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct ViewContext;
struct URLRecord;
class MSG_Pane;

class MSG_DeliverQueuedMailState {
 public:
  MSG_DeliverQueuedMailState(const char* folderPath, MSG_Pane* pane);
  virtual ~MSG_DeliverQueuedMailState();
  MSG_DeliverQueuedMailState(const MSG_DeliverQueuedMailState&) = delete;
  MSG_DeliverQueuedMailState& operator=(const MSG_DeliverQueuedMailState&) = delete;

  void SetContext(ViewContext* context) { context_ = context; }
  // 100 call again, 101 done, negative an error.
  int Step();
  void End();

  int32_t Failures() const { return failures_; }
  int32_t Unscheduled() const { return unscheduled_; }

 private:
  int ReadLine();
  int ProcessLine(const char* data, int32_t length);
  int WriteCleanedHeaders();
  void DeliverCurrent();
  void SendNews();
  void SendMail();
  // True while an IMAP copy runs: its end finishes the message.
  bool CopyToFcc();
  void FinishCurrent();
  void RecordFailure(const char* text);
  // A sent copy that failed after the delivery: asked, and still sent.
  void SentCopyFailed(const char* text);
  void EmptyOutbox();
  void Alert(const std::string& text);
  static void LoadDone(URLRecord* record, int32_t status, ViewContext* context);
  static void FccDone(URLRecord* record, int32_t status, ViewContext* context);

  MSG_Pane* pane_;
  ViewContext* context_ = nullptr;
  std::string folderPath_;
  std::string messageFile_;
  std::string fccCopy_;  // the temporary copy with "Bcc:" an IMAP copy sends
  FILE* folderFile_ = nullptr;
  FILE* messageOut_ = nullptr;
  std::string bcc_, recipients_, newsgroups_, fcc_, newsHost_;
  // The network library's text for the current message's failed load,
  // shown with its status when the message finishes.
  std::string errorText_;
  uint16_t flags_ = 0;
  int32_t status_ = 0;
  bool stopped_ = false;
  bool waiting_ = false;
  bool failedCurrent_ = false;
  bool mailAfterNews_ = false;
  bool messageReady_ = false;  // a header block was read: a message to deliver
  int32_t failures_ = 0;
  int32_t unscheduled_ = 0;
  bool inHeaders_ = false;
  int64_t bytesRead_ = 0;
  int64_t headerStart_ = 0;
  int64_t statusOffset_ = 0;
  char* lineBuffer_ = nullptr;
  int32_t lineBufferSize_ = 0;
  std::string headerBuffer_;
  int32_t messageNumber_ = 0;
  int64_t folderSize_ = 0;
  int64_t progressBytes_ = 0;
  bool started_ = false;
  bool ended_ = false;
};

// Gives the panes composition's new-message opener and queued delivery
// (mail/panes/msgcomposecalls.h); the front end's start-up calls it.
void MSG_InstallPaneComposeCalls();
