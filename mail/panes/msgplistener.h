// PaneListener: what binds a pane to the message view it shows. The view's
// row notices become the pane's change batches; a flag change tells the
// other panes that the folder changed, or only marks that it did while the
// pane holds its notices back.
#pragma once

#include "mail/store/msgchange.h"

class MSG_Pane;

class PaneListener : public ChangeListener {
 public:
  explicit PaneListener(MSG_Pane* pane) : pane_(pane) {}
  void RowsChanged(int32_t first, int32_t count, int32_t code, ChangeListener* instigator) override;
  void RowsChanging(int32_t first, int32_t count, int32_t code, ChangeListener* instigator) override;
  void RowsChangeDone(int32_t first, int32_t count, int32_t code, ChangeListener* instigator) override;
  void KeyChanged(MessageKey key, uint32_t flags, ChangeListener* instigator) override;
  void AnnouncerClosing(ChangeAnnouncer* announcer) override;
  virtual void HoldNotices();
  virtual void ReleaseNotices();
  bool Holding() const { return holding_; }
  bool NoticePending() const { return pending_; }

 private:
  MSG_Pane* pane_;
  bool holding_ = false;
  bool pending_ = false;
};
