// Internal header of the preference pages: the modal folder chooser of the
// copies and folders page. It offers the folder of the standard name on a
// chosen server (made when missing) or any existing mail folder, and can
// make a new folder. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

#include "xframe/dialog.h"

class MSG_FolderInfo;
class MSG_Master;
class VOR_FolderDropdown;
struct ViewContext;

class VOR_PrefsMailFolderDialog : public VOR_Dialog {
 public:
  VOR_PrefsMailFolderDialog(Widget parent, MSG_Master* master, ViewContext* context);
  ~VOR_PrefsMailFolderDialog() override;
  virtual void createWidgets();
  // The folder shown as chosen; id names the standard folder (0 keeps the
  // last purpose).
  void prepare(MSG_FolderInfo* folder, int id);
  // Shows the chooser and waits; the folder chosen (the one prepared on
  // Cancel).
  MSG_FolderInfo* runModal();
  // What OK and Cancel do.
  void ok();
  void cancel();

  const char* purpose() const { return purpose_; }
  VOR_FolderDropdown* serverDropdown() const { return servers_; }
  VOR_FolderDropdown* folderDropdown() const { return folders_; }
  Widget onServerToggle() const { return onServer_; }
  Widget specificToggle() const { return specific_; }
  bool done() const { return done_; }

 private:
  static void OkCallback(Widget, XtPointer closure, XtPointer);
  static void CancelCallback(Widget, XtPointer closure, XtPointer);
  static void OnServerChanged(Widget, XtPointer closure, XtPointer call);
  static void SpecificChanged(Widget, XtPointer closure, XtPointer call);
  static void NewFolder(Widget, XtPointer closure, XtPointer);

  char* purpose_ = nullptr;
  MSG_FolderInfo* chosen_ = nullptr;
  bool done_ = false;
  [[maybe_unused]] ViewContext* context_;
  MSG_Master* master_;
  Widget instructions_ = nullptr, onServer_ = nullptr, specific_ = nullptr, newFolder_ = nullptr;
  VOR_FolderDropdown* servers_ = nullptr;
  VOR_FolderDropdown* folders_ = nullptr;
};

class VOR_PrefsDialog;
// The chooser of the dialog's copies page once it was made, else null.
VOR_PrefsMailFolderDialog* fe_PrefsCopiesChooser(VOR_PrefsDialog* dialog);
