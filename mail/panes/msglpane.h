// MSG_LinedPane: base of the panes whose window shows a list of lines. It
// turns change batches into the front end's list-change callbacks.
#pragma once

#include <cstdint>

#include "mail/panes/msgpane.h"

class MSG_LinedPane : public MSG_Pane {
 public:
  MSG_LinedPane(ViewContext* context, MSG_Master* master) : MSG_Pane(context, master) {}
  ~MSG_LinedPane() override = default;

  bool HasLines() override { return true; }
  void NoticeBegin(int32_t code, int32_t first, int32_t count) override;
  void NoticeEnd(int32_t code, int32_t first, int32_t count) override;
  void FolderUpdated(MSG_FolderInfo* folder) override;

  virtual void ToggleLine(int32_t line, int32_t* countChange) = 0;
  virtual int32_t ToggleDelta(int32_t line) = 0;
  virtual int32_t LineCount() = 0;
  virtual bool IsValidLine(int32_t line) {
    return line != -1 && static_cast<uint32_t>(line) < static_cast<uint32_t>(LineCount());
  }
  virtual void BeginCommandNotices() { commandDepth_++; }
  virtual void EndCommandNotices() { commandDepth_--; }
  virtual void NoticesOff() { noticesOff_++; }
  virtual void NoticesOn() { noticesOff_--; }
  // Above 0 while a command holds its notices back.
  int32_t CommandNoticeDepth() const { return commandDepth_; }

 private:
  int32_t commandDepth_ = 0;
  int32_t noticesOff_ = 0;
};
