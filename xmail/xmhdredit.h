// VOR_EditHdrDialog: "Customize Headers", the list of extra header names
// that searches and filters can test, kept in "mailnews.customHeaders" as
// names separated by single spaces. Modal; one dialog per use. Main thread
// only.
#pragma once

#include <X11/Intrinsic.h>

#include "xframe/dialog.h"

struct ViewContext;

class VOR_EditHdrDialog : public VOR_Dialog {
 public:
  VOR_EditHdrDialog(Widget parent, const char* name, ViewContext* context);
  ~VOR_EditHdrDialog() override;

  // Fills the list from the preference and waits for OK or Cancel: a new
  // copy of the first selected header after OK (the caller frees it), else
  // null.
  char* runEditHeaders();
  void ok();
  void cancel();
  void newHeader();
  void editHeader();
  void deleteHeaders();

  // Asks for a header name with a default; a new string or null. The
  // text prompt on the context unless a test puts its own.
  using Prompt = char* (*)(ViewContext* context, const char* defaultText);
  void setPrompt(Prompt prompt) { prompt_ = prompt; }
  static VOR_EditHdrDialog* running() { return running_; }
  Widget list() const { return list_; }
  Widget editButton() const { return edit_; }
  Widget deleteButton() const { return delete_; }
  bool finished() const { return finished_; }

  // A header name holds no blank, colon or control character.
  static bool ValidName(const char* name);

 private:
  void fill();
  void sensitize();
  char* ask(const char* defaultText);
  static void Selected(Widget, XtPointer closure, XtPointer);
  static void NewCallback(Widget, XtPointer closure, XtPointer);
  static void EditCallback(Widget, XtPointer closure, XtPointer);
  static void DeleteCallback(Widget, XtPointer closure, XtPointer);
  static void OkCallback(Widget, XtPointer closure, XtPointer);
  static void CancelCallback(Widget, XtPointer closure, XtPointer);
  static void Gone(Widget, XtPointer closure, XtPointer);

  ViewContext* context_;
  Widget list_ = nullptr;
  Widget edit_ = nullptr;
  Widget delete_ = nullptr;
  Prompt prompt_ = nullptr;
  bool result_ = false;
  bool finished_ = false;
  bool gone_ = false;
  static VOR_EditHdrDialog* running_;
};
