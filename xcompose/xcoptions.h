// The options tab of the composition window: the per-message choices
// (encrypt, sign, return receipt, uuencode attachments, 8-bit text and the
// format an HTML message goes out in), written into the composition pane
// and kept in step with it. A choice whose preference is locked shows the
// preference and cannot be changed. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

#include "xmail/xmview.h"

class VOR_OptionFolderView : public VOR_MNView {
 public:
  VOR_OptionFolderView(VOR_Component* topComponent, VOR_View* parentView, MSG_Pane* pane, ViewContext* context);
  ~VOR_OptionFolderView() override;

  void createWidgets(Widget parent);
  void syncFromPane();
  // The security options changed elsewhere: the two toggles follow
  // without running their callbacks.
  virtual void updateSecurityToggles();

  Widget form() const { return form_; }
  Widget toggle(const char* name) const;
  Widget actionMenu() const { return actionOption_; }

 private:
  static void Toggled(Widget w, XtPointer closure, XtPointer call);
  static void ActionChosen(Widget w, XtPointer closure, XtPointer call);
  static void SecurityChanged(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  void setSecurityOption(int option, bool on);

  Widget form_ = nullptr;
  Widget uuencode_ = nullptr, eightBit_ = nullptr, encrypted_ = nullptr, signed_ = nullptr, receipt_ = nullptr;
  Widget actionOption_ = nullptr, actionMenu_ = nullptr;
};
