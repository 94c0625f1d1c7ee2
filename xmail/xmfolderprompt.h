// VOR_FolderPromptDialog: asks for the name and the parent of a new mail
// folder and creates it. The parent is picked from the mail folders (a
// folder picker); OK with an existing name alerts and keeps the dialog
// open, so that the user can type another. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

#include "xframe/dialog.h"

class MSG_FolderInfo;
class VOR_Frame;
class VOR_FolderDropdown;
class VOR_View;

class VOR_FolderPromptDialog : public VOR_Dialog {
 public:
  VOR_FolderPromptDialog(Widget parent, const char* name, VOR_Frame* frame, VOR_View* view);
  ~VOR_FolderPromptDialog() override;

  // Shows the dialog over the application with the parent proposed and
  // waits; the folder made, or null on Cancel.
  MSG_FolderInfo* run(MSG_FolderInfo* parent);
  // What OK does: true when the dialog is done (a folder was made).
  bool ok();
  void cancel();

  Widget nameField() const { return nameField_; }
  VOR_FolderDropdown* picker() const { return picker_; }
  bool done() const { return done_; }
  MSG_FolderInfo* result() const { return result_; }

 private:
  void updateFolderType(MSG_FolderInfo* parent);
  static void OkCallback(Widget, XtPointer closure, XtPointer);
  static void CancelCallback(Widget, XtPointer closure, XtPointer);
  static void PickedHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* folder);

  VOR_FolderDropdown* picker_ = nullptr;
  Widget nameField_ = nullptr;
  Widget typeLabel_ = nullptr;
  Widget typeBox_ = nullptr;
  char* lastHost_ = nullptr;
  bool dualUse_ = true;
  bool done_ = false;
  MSG_FolderInfo* result_ = nullptr;
  VOR_View* view_;
  VOR_Frame* frame_;
};
