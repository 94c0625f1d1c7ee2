// The property dialogs of a news server ("NewsServerProps") and of a
// newsgroup ("NewsgroupProps"), each a tabbed dialog with one General tab.
// Their toggles store at once (the server's early login, the group's HTML
// setting); OK and Cancel only close. At most one of each kind exists:
// opening another replaces it. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

#include "xmail/xmfolderdlg.h"

class MSG_FolderInfo;
class MSG_FolderInfoNews;
class MSG_NewsHost;
struct ViewContext;

class VOR_NewsServerPropDialog : public VOR_XmLFolderDialog {
 public:
  VOR_NewsServerPropDialog(Widget parent, ViewContext* context, MSG_NewsHost* host);
  ~VOR_NewsServerPropDialog() override;
  static VOR_NewsServerPropDialog* current() { return current_; }
  Widget promptToggle() const { return prompt_; }
  Widget anonymousToggle() const { return anonymous_; }
  void ok() override { close(); }
  void cancel() override { close(); }
  // A click on either toggle: the host's flag, then both from it.
  void choose(bool prompt);

 private:
  static void Toggled(Widget w, XtPointer closure, XtPointer);
  MSG_NewsHost* host_;
  Widget prompt_ = nullptr, anonymous_ = nullptr;
  static VOR_NewsServerPropDialog* current_;
};

class VOR_NewsgroupPropDialog : public VOR_XmLFolderDialog {
 public:
  VOR_NewsgroupPropDialog(Widget parent, ViewContext* context, MSG_FolderInfoNews* group);
  ~VOR_NewsgroupPropDialog() override;
  static VOR_NewsgroupPropDialog* current() { return current_; }
  Widget htmlToggle() const { return html_; }
  // The value shown beside a label ("name_value", "unread_value", ...).
  Widget value(const char* name) const;
  void ok() override { close(); }
  void cancel() override { close(); }

 private:
  static void HtmlToggled(Widget w, XtPointer closure, XtPointer);
  MSG_FolderInfoNews* group_;
  Widget page_ = nullptr, html_ = nullptr;
  static VOR_NewsgroupPropDialog* current_;
};

// Open (replacing the one of the same kind) and show; null without a host
// or group.
VOR_NewsServerPropDialog* fe_OpenNewsServerPropertiesOver(Widget parent, ViewContext* context, MSG_NewsHost* host);
VOR_NewsgroupPropDialog* fe_OpenNewsgroupProperties(Widget parent, ViewContext* context, MSG_FolderInfo* group);
