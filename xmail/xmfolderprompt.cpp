// The new-folder dialog (xmfolderprompt.h). The creation of an IMAP folder
// finishes later, through the main loop: OK then serves the loop, a bounded
// number of steps, until the parent gains a child.
#include "xmail/xmfolderprompt.h"

#include <cstdlib>
#include <cstring>

#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/Protocols.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/ToggleBG.h>

#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgiface.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "xdialogs/dialogs.h"
#include "xframe/frame.h"
#include "xframe/view.h"
#include "xmail/xmfolderdrop.h"
#include "xmail/xmfront.h"

namespace {

// Mail folders are listed and pickable; an IMAP server's node is only
// walked through, or its folders could never be parents.
int MailFoldersOnly(MSG_FolderInfo* folder) {
  if (!folder) return 0;
  const uint32_t flags = folder->FlagWord();
  if (flags & folderflag::kMail) return 7;
  return folder->FolderKind() == 5 && (flags & folderflag::kImapBox) ? 2 : 0;
}

// At most this many main-loop steps wait for a creation that finishes later.
constexpr int kCreationSteps = 100;

// A name that would make its file outside the parent's directory.
bool LeavesTheDirectory(const char* name) {
  return strchr(name, '/') != nullptr || strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

const char* LastComponent(const char* path) {
  const char* slash = path ? strrchr(path, '/') : nullptr;
  return slash ? slash + 1 : path;
}

void Tick(XtPointer, XtIntervalId*) {}

}  // namespace

VOR_FolderPromptDialog::VOR_FolderPromptDialog(Widget parent, const char* name, VOR_Frame* frame, VOR_View* view)
    : VOR_Dialog(parent, name, true, true, false, false, true, true), view_(view), frame_(frame) {
  Widget form = XmCreateForm(dialog_, const_cast<char*>("form"), nullptr, 0);
  Widget label = XmCreateLabel(form, const_cast<char*>("name"), nullptr, 0);
  nameField_ = fe_NewTextField(form, "folderText", nullptr, 0);
  Widget under = XmCreateLabel(form, const_cast<char*>("subFolderOf"), nullptr, 0);
  picker_ = new VOR_FolderDropdown(this, form);
  // The picker goes with its widget, before the dialog (children first).
  picker_->deleteOnWidgetDestroy();
  picker_->setFilter(MailFoldersOnly);
  picker_->refresh();
  typeLabel_ = XmCreateLabel(form, const_cast<char*>("folderTypeLabel"), nullptr, 0);
  typeBox_ = XmCreateRadioBox(form, const_cast<char*>("folderType"), nullptr, 0);
  Widget folders = XmCreateToggleButtonGadget(typeBox_, const_cast<char*>("foldersOnly"), nullptr, 0);
  Widget messages = XmCreateToggleButtonGadget(typeBox_, const_cast<char*>("messagesOnly"), nullptr, 0);
  XmToggleButtonGadgetSetState(messages, True, False);
  XtManageChild(folders);
  XtManageChild(messages);

  // The label and the field are as wide as the wider of the two.
  Dimension labelWidth = 0, fieldWidth = 0;
  XtVaGetValues(label, XmNwidth, &labelWidth, nullptr);
  XtVaGetValues(nameField_, XmNwidth, &fieldWidth, nullptr);
  Dimension width = labelWidth > fieldWidth ? labelWidth : fieldWidth;
  XtVaSetValues(label, XmNwidth, width, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                XmNrightAttachment, XmATTACH_FORM, XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
  XtVaSetValues(nameField_, XmNwidth, width, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, label, XmNleftAttachment,
                XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  XtVaSetValues(under, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, nameField_, XmNleftAttachment, XmATTACH_FORM,
                XmNrightAttachment, XmATTACH_FORM, XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
  XtVaSetValues(picker_->mainWidget(), XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, under, XmNleftAttachment,
                XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  XtVaSetValues(typeLabel_, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, picker_->mainWidget(), XmNleftAttachment,
                XmATTACH_FORM, nullptr);
  XtVaSetValues(typeBox_, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, typeLabel_, XmNleftAttachment, XmATTACH_FORM,
                XmNbottomAttachment, XmATTACH_FORM, nullptr);
  XtManageChild(label);
  XtManageChild(nameField_);
  XtManageChild(under);
  picker_->manage();
  XtManageChild(form);

  picker_->subscribe(VOR_FolderDropdown::folderSelected, this, PickedHandler);
  if (ok_) XtAddCallback(ok_, XmNactivateCallback, OkCallback, this);
  if (cancel_) XtAddCallback(cancel_, XmNactivateCallback, CancelCallback, this);
  // The window manager's close is Cancel. Destroying the dialog there would
  // free it under run()'s loop (or, from a menu's callback, leave it on
  // screen until that loop ends, which nothing ends); its callers destroy it
  // once run() returns.
  Widget shell = XtParent(dialog_);
  XtVaSetValues(shell, XmNdeleteResponse, XmDO_NOTHING, nullptr);
  XmAddWMProtocolCallback(shell, XmInternAtom(XtDisplay(shell), const_cast<char*>("WM_DELETE_WINDOW"), False),
                          CancelCallback, this);
}

// The picker, deleted with its widget, took its subscriptions with it.
VOR_FolderPromptDialog::~VOR_FolderPromptDialog() { free(lastHost_); }

void VOR_FolderPromptDialog::PickedHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* folder) {
  static_cast<VOR_FolderPromptDialog*>(self)->updateFolderType(static_cast<MSG_FolderInfo*>(folder));
}

void VOR_FolderPromptDialog::updateFolderType(MSG_FolderInfo* parent) {
  // Only folders on an IMAP server that does not mix folders and messages
  // would ask; until IMAP hosts name themselves every parent is dual-use.
  if (!parent || !(parent->FlagWord() & folderflag::kImapBox)) dualUse_ = true;
  if (dualUse_) {
    XtUnmanageChild(typeLabel_);
    XtUnmanageChild(typeBox_);
  }
}

MSG_FolderInfo* VOR_FolderPromptDialog::run(MSG_FolderInfo* parent) {
  picker_->showFolder(parent, false);
  updateFolderType(parent);
  done_ = false;
  result_ = nullptr;
  manage();
  // A program that is to end takes the dialog as cancelled.
  while (!done_ && !fe_ExitPending()) fe_MainLoopOnce();
  return done_ ? result_ : nullptr;
}

bool VOR_FolderPromptDialog::ok() {
  char* typed = XmTextFieldGetString(nameField_);
  const bool empty = !typed || !*typed;
  if (empty) {
    XtFree(typed);
    return false;
  }
  MSG_FolderInfo* parent = picker_->selectedFolder();
  ViewContext* context = view_ ? view_->browserContext() : frame_ ? frame_->getContext() : nullptr;
  const int children = parent ? parent->ChildCount() : 0;
  // A name is never a path: its file stays in the parent's directory.
  if (!parent || LeavesTheDirectory(typed) || MSG_CreateFolder(fe_EnsureMailMaster(), parent, typed) != 0) {
    FE_ShowAlert(context, "A folder with that name already exists.");
    XtFree(typed);
    return false;
  }
  XtAppContext app = XtWidgetToApplicationContext(dialog_);
  for (int step = 0; step < kCreationSteps && parent->ChildCount() == children; ++step) {
    // Each step returns within a tenth of a second even with no event.
    XtIntervalId tick = XtAppAddTimeOut(app, 100, Tick, nullptr);
    fe_MainLoopOnce();
    XtRemoveTimeOut(tick);
  }
  result_ = nullptr;
  for (int i = 0; i < parent->ChildCount() && !result_; ++i) {
    MSG_FolderInfoMail* mail = parent->ChildAt(i)->AsMailFolder();
    const char* file = mail ? LastComponent(mail->Path()) : nullptr;
    if (file && strcmp(file, typed) == 0) result_ = parent->ChildAt(i);
  }
  XtFree(typed);
  done_ = true;
  unmanage();
  return true;
}

void VOR_FolderPromptDialog::cancel() {
  result_ = nullptr;
  done_ = true;
  unmanage();
}

void VOR_FolderPromptDialog::OkCallback(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_FolderPromptDialog*>(closure)->ok();
}

void VOR_FolderPromptDialog::CancelCallback(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_FolderPromptDialog*>(closure)->cancel();
}
