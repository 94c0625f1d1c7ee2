// The name-completion picker: the dialog "CompletionPickerDlg" listing the
// lines of an address-book picker pane (line 0 the typed text, then one line
// per match) in "compPickerList"; OK or a double click hands the completion
// of the chosen line (line 0 when none is chosen) to the result callback,
// Cancel hands none. The dialog searches nothing itself; it is made once per
// address outliner and hidden between uses. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

#include "xframe/dialog.h"

class MSG_Pane;
struct AB_NameCompletionCookie;

class VOR_ABComplPickerDlg : public VOR_ViewDashBDlg {
 public:
  // The callback owns the cookie it is given (null for Cancel).
  using ResultCallback = void (*)(void* closure, AB_NameCompletionCookie* cookie);
  VOR_ABComplPickerDlg(Widget parent, const char* name, ViewContext* context, MSG_Pane* pane, ResultCallback callback,
                       void* closure);
  ~VOR_ABComplPickerDlg() override;

  void ok() override;
  void cancel() override;

  // Fills the list from the pane, selects the line when it exists, titles
  // the dialog after the text being completed, and shows it.
  void show(int line);
  Widget list() const { return list_; }
  bool shown() const { return shown_; }

 private:
  void finish(bool ok);
  static void DefaultAction(Widget, XtPointer closure, XtPointer);

  MSG_Pane* pane_;
  ResultCallback callback_;
  void* closure_;
  Widget form_ = nullptr;
  Widget list_ = nullptr;
  bool shown_ = false;
  bool destroying_ = false;
};
