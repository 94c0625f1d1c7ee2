// Fills a view opened without listing (a large folder) in steps of 200
// threads as a background job of its pane, so that the window shows the
// first rows and stays responsive while the rest are read. A listener on
// the view lets the job stop touching it when the view closes.
#pragma once

#include <cstdint>

#include "mail/panes/msgbgjob.h"
#include "mail/store/msgchange.h"

class MessageDBView;
class MSG_ListThreadState;

class MSG_ListThreadViewChangeListener : public ChangeListener {
 public:
  explicit MSG_ListThreadViewChangeListener(MSG_ListThreadState* job) : job_(job) {}
  ~MSG_ListThreadViewChangeListener() override = default;
  void AnnouncerClosing(ChangeAnnouncer* announcer) override;

 private:
  MSG_ListThreadState* job_;
};

class MSG_ListThreadState : public msg_Background {
 public:
  static constexpr int32_t kBatch = 200;

  MSG_ListThreadState(MessageDBView* view, MSG_Pane* pane, bool fetchAfter, int32_t total);
  ~MSG_ListThreadState() override;
  int DoSomeWork() override;
  bool AllDone(int32_t status) override;

  MessageDBView* View() const { return view_; }
  void ViewClosed() { view_ = nullptr; }
  int64_t Cursor() const { return cursor_; }
  int32_t Done() const { return done_; }

 private:
  MessageDBView* view_;
  MSG_Pane* owner_;
  int64_t cursor_ = 0;
  int32_t total_;
  int32_t done_ = 0;
  bool fetchAfter_;
  bool ended_ = false;
  MSG_ListThreadViewChangeListener* listener_ = nullptr;
};
