// VOR_MailFolderPropDialog: "MailFolderProps", a mail folder's General tab
// (its name, editable but for the special folders; its counts, wasted and
// used space) and Sharing tab (the server's access rights when it shares
// folders). OK renames the folder when its name was changed. One dialog at
// a time: opening another replaces it. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include <X11/Intrinsic.h>

#include "xmail/xmfolderdlg.h"

class MSG_FolderInfo;
class MSG_Pane;
struct ViewContext;

class VOR_MailFolderPropDialog : public VOR_XmLFolderDialog {
 public:
  VOR_MailFolderPropDialog(Widget parent, ViewContext* context, MSG_Pane* pane, MSG_FolderInfo* folder);
  ~VOR_MailFolderPropDialog() override;
  static VOR_MailFolderPropDialog* current() { return current_; }
  Widget nameField() const { return name_; }
  Widget find(const char* name) const;
  void ok() override;
  void cancel() override { close(); }

 private:
  MSG_Pane* pane_;
  MSG_FolderInfo* folder_;
  Widget name_ = nullptr;
  static VOR_MailFolderPropDialog* current_;
};

// "%d %%" of deleted bytes in the folder's size (0 for an empty folder),
// and "%d k" of the size.
std::string fe_WastedSpaceText(int64_t size, int64_t deleted);
std::string fe_UsedSpaceText(int64_t size);
VOR_MailFolderPropDialog* fe_OpenFolderProperties(Widget parent, ViewContext* context, MSG_Pane* pane,
                                                  MSG_FolderInfo* folder);
