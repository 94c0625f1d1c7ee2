// Events from an IMAP connection thread to the main thread. The connection
// thread never touches the mail library, the front end, converter streams,
// preferences or charset converters itself: it wraps the call in a
// TImapFEEvent on its connection's queue and, where it needs the result,
// waits until the handler signals completion. The main thread runs the
// queues (IMAP_RunPendingEvents).
#pragma once

#include <cstdint>
#include <deque>

#include "runtime/rtthread.h"

struct RtMonitor;

// Both arguments are pointers; a value (a message id, the new-mail state)
// travels as intptr_t.
using ImapEventRoutine = void (*)(void* firstArgument, void* data);

class TImapFEEvent {
 public:
  TImapFEEvent(ImapEventRoutine function, void* firstArgument, void* data, bool runOnInterrupt)
      : function_(function), firstArgument_(firstArgument), data_(data), runOnInterrupt_(runOnInterrupt) {}
  virtual ~TImapFEEvent() = default;
  virtual bool RunOnInterrupt() const { return runOnInterrupt_ != 0; }
  virtual void Run() { function_(firstArgument_, data_); }
  virtual ImapEventRoutine Function() const { return function_; }
  virtual void SetFunction(ImapEventRoutine function) { function_ = function; }

 private:
  ImapEventRoutine function_;
  void* firstArgument_;
  void* data_;
  int32_t runOnInterrupt_;
};

// Every operation runs under "list-monitor"; the queue does not own the
// events it holds when destroyed.
class TImapFEEventQueue {
 public:
  TImapFEEventQueue();
  virtual ~TImapFEEventQueue();
  virtual void AppendEvent(TImapFEEvent* event);
  virtual void PushFrontEvent(TImapFEEvent* event);
  // Null when empty; emptying the queue notifies "list-monitor".
  virtual TImapFEEvent* TakeFirstEvent();
  virtual int32_t EventCount();
  // Takes the event out when it is still queued; false once it was taken.
  bool WithdrawEvent(TImapFEEvent* event);
  bool Made() const { return listMonitor_ != nullptr; }
  // Whether the connection's load still has its entry and window: a window
  // that goes stops its loads, and from then on the events still queued or
  // posted later run without them (the entry and context are freed).
  void ForgetEntry();
  void AcceptEntry();
  bool EntryLive();

 private:
  std::deque<TImapFEEvent*> list_;
  RtMonitor* listMonitor_ = nullptr;
  int32_t count_ = 0;
  bool entryGone_ = false;
};

// Null when the queue or its monitor cannot be made.
TImapFEEventQueue* IMAP_NewEventQueue();

// Runs, for every live connection, up to two of its queued events, and
// wakes a thread parked on its socket. Called by the main loop every turn.
void IMAP_RunPendingEvents();
// Whether a live connection has events queued for the main thread.
bool IMAP_EventsPending();

// While one lives, the calling thread runs connections' queued events: what
// it posts itself wakes no main loop, whose next step looks at the queues
// anyway (a wake-up per upload chunk cost the loop a turn per chunk).
class TImapEventRun {
 public:
  TImapEventRun();
  ~TImapEventRun();
  TImapEventRun(const TImapEventRun&) = delete;
  TImapEventRun& operator=(const TImapEventRun&) = delete;

 private:
  RtThread* outer_;
};

// Main-thread handlers the connection thread posts (first argument: the
// connection, unless noted).
// Socket connect steps: the first runs directly when a load is handed to a
// new connection, the second is posted while the connect is in progress.
void IMAP_BeginConnectStep(class TSkeinwalkImapConnection* connection);
void IMAP_ContinueConnectEvent(void* connection, void* unused);
void IMAP_AlertByIdEvent(void* connection, void* messageId);
void IMAP_AlertTextEvent(void* connection, void* text);
void IMAP_AlertServerResponseEvent(void* connection, void* line);
void IMAP_ProgressTextEvent(void* connection, void* text);
void IMAP_ProgressByIdEvent(void* connection, void* messageId);
void IMAP_ProgressByIdWithNameEvent(void* connection, void* record);
void IMAP_PercentProgressEvent(void* connection, void* record);
void IMAP_PaneRefreshEvent(void* connection, void* unused);
// Asks for the password of `user` (text, not owned) on the connection's
// host; a non-null answer becomes the host's password for this run only.
void IMAP_PasswordPromptEvent(void* connection, void* user);
void IMAP_ConvertMailboxNameEvent(void* connection, void* record);
void IMAP_InlineAttachmentsPrefEvent(void* connection, void* resultByte);
void IMAP_CommitNamespacesEvent(void* connection, void* host);
void IMAP_BeginDownloadStreamEvent(void* connection, void* record);
// The cache's record (the connection keeps it) and a record made for one
// long line (the handler frees it once written).
void IMAP_WriteDownloadTextEvent(void* connection, void* record);
void IMAP_WriteOwnedDownloadTextEvent(void* connection, void* record);
void IMAP_NormalEndDownloadEvent(void* connection, void* unused);
void IMAP_AbortDownloadEvent(void* connection, void* unused);
void IMAP_TunnelStep(void* connection, void* tunnel);
void IMAP_TunnelWriteEvent(void* connection, void* record);
bool IMAP_GetInlineAttachmentsPref(class TSkeinwalkImapConnection* connection);
// An APPEND literal written by the main thread's copy machinery; the done
// callback lets the connection read the server's answer.
void IMAP_StartUploadEvent(void* connection, void* unused);
// The load's security status from its socket's secure layer.
void IMAP_SecurityStatusEvent(void* connection, void* unused);
void IMAP_UploadDoneCallback(void* connection);
