// VOR_NewsPromptDialog: asked before many new article headers of a
// newsgroup are fetched: all of them, or the number "news.max_articles"
// gives (marking the others read as "news.mark_old_read" says). Modal; the
// main loop runs until OK, Cancel or the window's close. Main thread only.
#pragma once

#include <cstdint>

#include <X11/Intrinsic.h>

#include "xframe/dialog.h"

class VOR_NewsPromptDialog : public VOR_Dialog {
 public:
  VOR_NewsPromptDialog(Widget parent, int32_t headerCount);
  ~VOR_NewsPromptDialog() override;

  // Shows the dialog and waits for the answer: true for OK.
  bool run();
  void ok();
  void cancel();
  // Turns one of the pair on, as a click does.
  void chooseAll(bool all);

  // The prompt whose loop runs now, or null.
  static VOR_NewsPromptDialog* running() { return running_; }
  bool downloadAll() const { return downloadAll_; }
  bool finished() const { return finished_; }
  Widget allToggle() const { return all_; }
  Widget numberToggle() const { return number_; }
  Widget numberField() const { return numberField_; }
  Widget markOthersRead() const { return markRead_; }

 private:
  static void Toggled(Widget w, XtPointer closure, XtPointer call);
  static void MarkReadChanged(Widget w, XtPointer, XtPointer);
  static void OkCallback(Widget, XtPointer closure, XtPointer);
  static void CancelCallback(Widget, XtPointer closure, XtPointer);
  static void Gone(Widget, XtPointer closure, XtPointer);

  Widget all_ = nullptr;
  Widget number_ = nullptr;
  Widget numberField_ = nullptr;
  Widget markRead_ = nullptr;
  bool result_ = false;
  bool downloadAll_ = false;
  bool finished_ = false;
  bool gone_ = false;
  static VOR_NewsPromptDialog* running_;
};

// Runs the prompt over the parent for that many new headers: true for OK,
// with *downloadAll (may be null) telling whether all are to be fetched.
bool fe_RunNewsDownloadPrompt(Widget parent, int32_t headerCount, bool* downloadAll);
// Puts the prompt into the news questions' table (runtime/frontend/fenews.h).
void XM_InstallNewsSlots();
