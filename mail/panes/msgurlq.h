// Per-pane URL queues: mail operations run as a sequence of URL loads, one
// at a time, each started when the previous one's exit routine has run.
// Every live queue is in one global list, through which a finished load
// finds its queue again.
#pragma once

#include <cstdint>
#include <vector>

#include "mail/store/xpptrarray.h"
#include "net/neturl.h"

class MSG_Pane;
class MSG_UrlQueue;
struct CopyState;
struct ViewContext;
using OutputFormat = int32_t;

class MSG_UrlQueueElement {
 public:
  MSG_UrlQueueElement(const char* url, MSG_UrlQueue* queue, NetExitRoutine exit, MSG_Pane* pane, bool directLoad,
                      int32_t reloadMethod, OutputFormat format);
  MSG_UrlQueueElement(URLRecord* record, MSG_UrlQueue* queue, NetExitRoutine exit, MSG_Pane* pane, bool directLoad,
                      OutputFormat format);
  virtual ~MSG_UrlQueueElement();
  MSG_UrlQueueElement(const MSG_UrlQueueElement&) = delete;
  MSG_UrlQueueElement& operator=(const MSG_UrlQueueElement&) = delete;

  virtual URLRecord* GetUrlRecord();
  virtual const char* GetUrlString() const;
  virtual void PrepareToRun() {}

  char* m_urlString = nullptr;
  bool m_directLoad = false;
  MSG_Pane* m_pane = nullptr;
  URLRecord* m_url = nullptr;
  // Set once m_url went to a load, whose end releases it; a record that
  // never did goes with the element.
  bool m_started = false;
  MSG_UrlQueue* m_queue = nullptr;
  NetExitRoutine m_exitFunction = nullptr;
  int32_t m_reloadMethod = 0;
  OutputFormat m_outputFormat = 65;
};

// A "mailbox:copymessages" load: just before it runs, its copy becomes the
// one the pane's window context steps. Until then the element owns it.
class MSG_UrlLocalMsgCopyQueueElement : public MSG_UrlQueueElement {
 public:
  MSG_UrlLocalMsgCopyQueueElement(CopyState* state, URLRecord* record, MSG_UrlQueue* queue, NetExitRoutine exit,
                                  MSG_Pane* pane, bool directLoad);
  ~MSG_UrlLocalMsgCopyQueueElement() override;
  void PrepareToRun() override;

  CopyState* m_copyState;
};

class MSG_UrlQueue : public XPPtrArray {
 public:
  using InterruptRoutine = void (*)(MSG_UrlQueue* queue, URLRecord* record, int32_t status, ViewContext* context);

  explicit MSG_UrlQueue(MSG_Pane* pane);
  ~MSG_UrlQueue() override;

  virtual int AddElement(MSG_UrlQueueElement* element) { return Append(element); }
  virtual void InsertUrl(int32_t index, const char* url, NetExitRoutine exit, MSG_Pane* pane = nullptr,
                         int32_t reloadMethod = 0);
  virtual int RemoveLaterDuplicates(const char* url, NetExitRoutine exit);
  virtual int32_t GetIndexOfNextUrl() const { return m_IndexOfNextUrl; }
  virtual int RunNextUrl();
  virtual MSG_Pane* GetPane() const { return m_pane; }
  virtual bool IsImapLoadFolderQueue() const { return false; }
  virtual void AddInterruptRoutine(InterruptRoutine routine) { interruptRoutines_.push_back(routine); }
  virtual void CallInterruptRoutines(URLRecord* record, int32_t status, ViewContext* context);

  MSG_UrlQueueElement* ElementAt(int index) const { return static_cast<MSG_UrlQueueElement*>(Item(index)); }

  static MSG_UrlQueue* AppendTextForPane(const char* url, NetExitRoutine exit, MSG_Pane* pane,
                                         int32_t reloadMethod = 0);
  static MSG_UrlQueue* AppendForPane(URLRecord* record, NetExitRoutine exit, MSG_Pane* pane, bool directLoad = false,
                                     OutputFormat format = 65);
  static MSG_UrlQueue* AppendLocalCopyForPane(CopyState* state, URLRecord* record, NetExitRoutine exit, MSG_Pane* pane,
                                              bool directLoad = false);
  static MSG_UrlQueueElement* AddUrl(MSG_UrlQueue* queue, const char* url, NetExitRoutine exit,
                                     MSG_Pane* pane = nullptr, int32_t reloadMethod = 0);
  static ViewContext* ContextOfPane(MSG_Pane* pane);
  static MSG_UrlQueue* FindQueueOfPane(MSG_Pane* pane);
  static MSG_UrlQueue* FindQueueForPane(MSG_Pane* pane);
  static MSG_UrlQueue* GetQueueForPane(MSG_Pane* pane, bool* created);
  static MSG_UrlQueue* FindQueueForUrl(const char* url, ViewContext* context);
  static MSG_UrlQueue* FindQueueForLoad(URLRecord* record, ViewContext* context);
  static bool QueueExists(const MSG_UrlQueue* queue);
  static void ExitRoutine(URLRecord* record, int32_t status, ViewContext* context);
  // A closing pane: queues made for it keep running other panes' elements
  // but no longer answer for it, so a later pane at its address gets a
  // queue of its own.
  static void ForgetPane(MSG_Pane* pane);
  static void ContinueAfterExit(MSG_UrlQueue* queue, URLRecord* record, int32_t status, ViewContext* context);

 protected:
  // Runs the running element's exit routine; false when the queue has
  // ended (and is deleted), true when the next element should run.
  bool FinishRunning(URLRecord* record, int32_t status, ViewContext* context);
  // Starts a queue just made; negative when the start failed (a queue no
  // load runs for is then deleted).
  static int StartNew(MSG_UrlQueue* queue);
  // Drops elements whose pane has closed, keeping the index on the
  // running element.
  void DropDeadElements();

  int32_t m_IndexOfNextUrl = -1;
  MSG_Pane* m_pane;
  int32_t m_insertionPoint = -1;
  MSG_UrlQueueElement* running_ = nullptr;
  // The record of the load now running; it finds the queue also after its
  // element was dropped with a closed pane.
  URLRecord* runningRecord_ = nullptr;
  int32_t exitsRun_ = 0;
  std::vector<InterruptRoutine> interruptRoutines_;
};

// The queue of a pane that loads an IMAP folder: with an insertion point
// set, added URLs go just after the running one, in the order added.
class MSG_ImapLoadFolderUrlQueue : public MSG_UrlQueue {
 public:
  explicit MSG_ImapLoadFolderUrlQueue(MSG_Pane* pane) : MSG_UrlQueue(pane) {}
  bool IsImapLoadFolderQueue() const override { return true; }
  int AddElement(MSG_UrlQueueElement* element) override;
  virtual MSG_UrlQueueElement* AddUrl(const char* url, NetExitRoutine exit, MSG_Pane* pane = nullptr,
                                      int32_t reloadMethod = 0);
  void SetInsertionPoint(int32_t point) { m_insertionPoint = point; }
};

// Interrupt routine of IMAP folder-load queues: the pane's open change
// batches are closed. No IMAP folders are in the tree yet, so there is no
// folder to tell that its load ended and no copy state to take apart.
void MSG_ImapFolderLoadInterrupted(MSG_UrlQueue* queue, URLRecord* record, int32_t status, ViewContext* context);
