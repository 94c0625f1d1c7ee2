// Dialog bases: a Motif prompt dialog used as a plain container with chosen
// buttons, a dialog whose buttons run its view's "dialogOk", "dialogApply",
// "dialogCancel" and "dialogHelp", the same with a status area, one page of
// a tabbed dialog, and the one-line command field at the bottom of a frame.
// Main thread only.
#pragma once

#include <X11/Intrinsic.h>

#include "xframe/component.h"
#include "xframe/view.h"

struct ViewContext;
class VOR_Frame;

class VOR_Dialog : public VOR_Component {
 public:
  VOR_Dialog(Widget parent, const char* name, bool ok, bool cancel, bool help, bool apply, bool separator, bool modal,
             Widget existing = nullptr);

  void manage() override;
  void unmanage() override;
  virtual Widget createPromptDialog(Widget parentShell, const char* name, bool ok, bool cancel, bool help, bool apply,
                                    bool separator, bool modal);
  void setShellTitle(const char* title);
  Widget dialogWidget() const { return dialog_; }
  Widget okButton() const { return ok_; }
  Widget cancelButton() const { return cancel_; }
  Widget applyButton() const { return apply_; }

 protected:
  Widget parentShell_;
  Widget dialog_ = nullptr;
  Widget ok_ = nullptr;
  Widget cancel_ = nullptr;
  Widget help_ = nullptr;  // never made: the help key still reaches the dialog
  Widget apply_ = nullptr;
};

class VOR_ViewDialog : public VOR_Dialog {
 public:
  VOR_ViewDialog(VOR_View* view, Widget parent, const char* name, ViewContext* context, bool ok, bool cancel, bool help,
                 bool apply, bool separator, bool modal, Widget existing = nullptr);
  ~VOR_ViewDialog() override;

  Pixel foregroundPixel() override;
  Pixel backgroundPixel() override;
  Pixel topShadowPixel() override;
  Pixel bottomShadowPixel() override;
  virtual void cancel();
  virtual void help();
  virtual void apply();
  virtual void ok();

  void attachView(VOR_View* view);
  VOR_View* view() const { return view_; }
  ViewContext* context() const { return context_; }
  void setDestroyAfterOkOrCancel(bool on) { destroyAfter_ = on; }

 protected:
  void addButtonCallbacks(Widget owner, bool ok, bool cancel, bool help, bool apply);
  VOR_View* view_;
  ViewContext* context_;
  bool destroyAfter_ = true;

 private:
  void runViewCommand(const char* name);
  void destroyShell();
  static void OkCallback(Widget, XtPointer closure, XtPointer);
  static void CancelCallback(Widget, XtPointer closure, XtPointer);
  static void HelpCallback(Widget, XtPointer closure, XtPointer);
  static void ApplyCallback(Widget, XtPointer closure, XtPointer);
};

class VOR_ViewDashBDlg : public VOR_ViewDialog {
 public:
  VOR_ViewDashBDlg(Widget parent, const char* name, ViewContext* context, bool ok, bool cancel, bool help, bool ignored,
                   bool modal);
  virtual void showViewArea();
  Widget buttonArea() const { return buttonArea_; }

 protected:
  VOR_Component* dashboard_ = nullptr;  // the status area's component, when built
  Widget viewArea_ = nullptr;           // set by subclasses
  Widget areaOk_ = nullptr;
  Widget buttonArea_ = nullptr;
};

class VOR_XmLTabView : public VOR_View {
 public:
  // The tabbed view's main widget is the folder the page joins.
  VOR_XmLTabView(VOR_Component* topComponent, VOR_View* tabbedView, int labelId, ViewContext* context);
  void manage() override;
  void unmanage() override;
  virtual void fillPage() {}
  virtual void readPage() {}
  virtual void applyPage() {}
  Widget tabButton() const { return tab_; }

 protected:
  int word_ = 0;
  Widget tab_ = nullptr;
};

class VOR_Minibuffer : public VOR_Component {
 public:
  VOR_Minibuffer(VOR_Frame* frame, Widget parent);
  VOR_Frame* frame() const { return frame_; }

 private:
  static void Activated(Widget, XtPointer closure, XtPointer);
  VOR_Frame* frame_;
};

void openMinibufferForContext(ViewContext* context);
