/*
 * Passes each change batch of a lined pane to the base pane first, then to the front end unless
 * notices are switched off. Folder updates go to the front end even while notices are off.
 */
#include "mail/panes/msglpane.h"

#include "runtime/frontend/femail.h"
#include "runtime/viewcontext.h"

void MSG_LinedPane::NoticeBegin(int32_t code, int32_t first, int32_t count) {
  MSG_Pane::NoticeBegin(code, first, count);
  if (noticesOff_ == 0) FE_ListChangeStarting(this, commandDepth_ == 0, code, first, count);
}

void MSG_LinedPane::NoticeEnd(int32_t code, int32_t first, int32_t count) {
  MSG_Pane::NoticeEnd(code, first, count);
  if (noticesOff_ == 0) FE_ListChangeFinished(this, commandDepth_ == 0, code, first, count);
}

void MSG_LinedPane::FolderUpdated(MSG_FolderInfo* folder) {
  FE_NotifyPaneChange(this, false, 2, reinterpret_cast<uintptr_t>(folder));
}
