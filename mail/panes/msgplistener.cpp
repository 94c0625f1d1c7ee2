/*
 * Passes a message view's change notices on to the pane that shows it. Row changes go straight
 * through as begin and end notices. A flag change refreshes the shown folder's counts at once, but
 * its broadcast can be put off between HoldNotices and ReleaseNotices, which then sends at most
 * one.
 */
#include "mail/panes/msgplistener.h"

#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgpane.h"

void PaneListener::RowsChanged(int32_t first, int32_t count, int32_t code, ChangeListener*) {
  pane_->NoticeBegin(code, first, count);
  pane_->NoticeEnd(code, first, count);
}

void PaneListener::RowsChanging(int32_t first, int32_t count, int32_t code, ChangeListener*) {
  pane_->NoticeBegin(code, first, count);
}

void PaneListener::RowsChangeDone(int32_t first, int32_t count, int32_t code, ChangeListener*) {
  pane_->NoticeEnd(code, first, count);
}

void PaneListener::KeyChanged(MessageKey, uint32_t, ChangeListener* instigator) {
  MSG_FolderInfo* folder = pane_->ShownFolder();
  if (folder) {
    folder->RefreshCounts();
    // Only changes this pane made reach the others from here; the rest come
    // through their own views.
    if (!holding_ && instigator == this && pane_->Master()) pane_->Master()->BroadcastFolderUpdated(folder);
  }
  pending_ = true;
}

void PaneListener::AnnouncerClosing(ChangeAnnouncer* announcer) {
  if (!announcer || pane_->MessageView() != static_cast<void*>(announcer)) return;
  announcer->Unsubscribe(this);
  pane_->SetMessageView(nullptr);
}

// Clearing pending_ drops marks left by earlier changes, so ReleaseNotices broadcasts only for a
// change, by whichever instigator, that came during the hold.
void PaneListener::HoldNotices() {
  holding_ = true;
  pending_ = false;
}

void PaneListener::ReleaseNotices() {
  holding_ = false;
  if (!pending_) return;
  pending_ = false;
  MSG_FolderInfo* folder = pane_->ShownFolder();
  if (folder && pane_->Master()) pane_->Master()->BroadcastFolderUpdated(folder);
}
