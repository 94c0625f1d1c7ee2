// The progress pane: new mail and news for an owner pane, run in the
// progress pane's own context so that the owner's window stays free.
#include "mail/panes/msgprogress.h"

#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgcmd.h"
#include "mail/panes/msgfpane.h"
#include "mail/panes/msgiface.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/femail.h"
#include "runtime/viewcontext.h"

MSG_ProgressPane::MSG_ProgressPane(ViewContext* context, MSG_Master* master, MSG_Pane* owner)
    : MSG_Pane(context, master), owner_(owner) {
  if (context && context->type != VC_ProgressPane) context->type = VC_ProgressPane;
  if (owner_) owner_->SetProgressBusy(true);
}

MSG_ProgressPane::~MSG_ProgressPane() {
  if (MSG_Pane* owner = OwnerPane()) owner->SetProgressBusy(false);
  if (ViewContext* context = WindowContext(); context && context->mailPane == this) context->mailPane = nullptr;
}

MSG_Pane* MSG_ProgressPane::OwnerPane() {
  if (owner_ && !PaneExists(owner_)) owner_ = nullptr;
  return owner_;
}

MSG_FolderInfo* MSG_ProgressPane::ShownFolder() {
  MSG_Pane* owner = OwnerPane();
  return owner ? owner->ShownFolder() : nullptr;
}

void MSG_ProgressPane::NoticeBegin(int32_t code, int32_t first, int32_t count) {
  if (MSG_Pane* owner = OwnerPane()) owner->NoticeBegin(code, first, count);
}

void MSG_ProgressPane::NoticeEnd(int32_t code, int32_t first, int32_t count) {
  if (MSG_Pane* owner = OwnerPane()) owner->NoticeEnd(code, first, count);
}

MsgStatus MSG_ProgressPane::RunCommand(int32_t command, const int32_t* lines, int32_t count) {
  MSG_Pane* owner = OwnerPane();
  if ((command != MSG_CMD_GetNewMail && command != MSG_CMD_GetNextChunkMessages) || !owner)
    return MSG_Pane::RunCommand(command, lines, count);
  MSG_FolderInfo* folder = owner->ShownFolder();
  if (!folder && lines && count > 0 && owner->PaneKind() == MSG_FOLDERPANE)
    folder = static_cast<MSG_FolderPane*>(owner)->FolderAtLine(lines[0]);
  // A newsgroup's articles come by the group listing, which this pane does
  // not start yet: nothing was fetched.
  if (folder && folder->FolderKind() == 2) return eUNKNOWN;
  if (command == MSG_CMD_GetNextChunkMessages) return eSUCCESS;
  return GetNewMailFor(owner, folder, true);
}

void MSG_ProgressPane::FolderCreated(MSG_FolderInfo* folder) {
  FE_NotifyPaneChange(this, false, 10, reinterpret_cast<uintptr_t>(folder));
}

MSG_Pane* MSG_NewProgressPane(ViewContext* context, MSG_Master* master, MSG_Pane* owner) {
  return new MSG_ProgressPane(context, master, owner);
}
