// Long mail operations run in small steps as the load of the special URL
// "mailbox:?background" on the pane's URL queue: the mailbox handler asks
// for one step at a time (MSG_StepBackgroundTask), each answering 100 to be
// called again, 101 when done or a negative error; the queue's exit routine
// ends the job. A pane runs at most one job: the pane links its current job.
// (These live with the panes, which they drive, rather than with the
// folders, which the panes build on.)
#pragma once

#include <cstdint>
#include <vector>

#include "mail/store/msgchange.h"

class MSG_CompressFolderState;
class MSG_Master;
class MSG_Pane;
class MSG_FolderInfo;
struct URLRecord;
struct ViewContext;

inline constexpr int kBackgroundContinue = 100;
inline constexpr int kBackgroundDone = 101;

class msg_Background : public MSG_ZapIt {
 public:
  msg_Background() = default;
  msg_Background(const msg_Background&) = delete;
  msg_Background& operator=(const msg_Background&) = delete;
  virtual ~msg_Background();
  // 0; -1 when already running; -207 without a URL record (the job stays
  // idle).
  virtual int Begin(MSG_Pane* pane);
  virtual void Interrupt();
  virtual bool IsRunning() { return pane_ != nullptr; }
  virtual void End(URLRecord* record, int32_t status, ViewContext* context);
  virtual int DoSomeWork() = 0;
  // Whether the job deletes itself once it has ended.
  virtual bool AllDone(int32_t /*status*/) { return false; }

  MSG_Pane* Pane() const { return pane_; }
  static msg_Background* JobOfUrl(URLRecord* record);
  static int StepForUrl(URLRecord* record);
  static void ExitRoutine(URLRecord* record, int32_t status, ViewContext* context);

 private:
  MSG_Pane* pane_ = nullptr;
  URLRecord* record_ = nullptr;
};

// Cleans a list of folders one after another: local folders compacted,
// an IMAP Trash emptied and an IMAP Inbox expunged on its server.
// Newsgroups are not purged here.
class MSG_PurgeNewsgroupState;

class MSG_BackgroundCleanup : public msg_Background {
 public:
  explicit MSG_BackgroundCleanup(const std::vector<MSG_FolderInfo*>& folders) : folders_(folders) {}
  ~MSG_BackgroundCleanup() override;
  int DoSomeWork() override;
  void Interrupt() override;
  bool AllDone(int32_t status) override;
  MSG_FolderInfo* CurrentFolder() const { return current_; }

 private:
  std::vector<MSG_FolderInfo*> folders_;
  size_t next_ = 0;
  MSG_FolderInfo* current_ = nullptr;
  int phase_ = 0;
  MSG_CompressFolderState* compress_ = nullptr;
  MSG_PurgeNewsgroupState* purge_ = nullptr;
};

// The folders of the mail root's tree that ask for clean-up, in tree order.
std::vector<MSG_FolderInfo*> MSG_FoldersNeedingCleanup(MSG_Master* master);
