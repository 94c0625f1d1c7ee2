// VOR_TextEditorView: the plain-text body of a composition window, a
// scrolled text "mailto_bodyText" in the form "plainTextForm". The body
// widget, the "wrap long lines" switch and the saved and modified flags live
// in the context's front-end data, where the composition view and the
// clipboard commands find them. Main thread only.
#pragma once

#include <cstdint>

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

#include "xcompose/xceditable.h"
#include "xmail/xmview.h"

class VOR_TextEditorView : public VOR_MNView, public VOR_Editable {
 public:
  VOR_TextEditorView(VOR_Component* topComponent, VOR_View* parentView, MSG_Pane* pane, ViewContext* context);
  ~VOR_TextEditorView() override;

  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) override;

  void createWidgets(Widget parent, bool wrap);
  void setFont(XmFontList fontList);
  // Rebuilds the text with the other wrapping, keeping text and cursor.
  void setWrap(bool wrap);

  void insertText(const char* text, bool leaveCursorAtStart, bool html) override;
  // Hard-wrapped at "mailnews.wraplength" (72 when not positive) while the
  // context's wrap switch is on.
  void getMessageBody(char** body, int32_t* length, int32_t* flags) override;
  void freeMessageBody(char* body) override;
  bool isModified() override;

  Widget text() const { return text_; }

  static const char* textFocusIn;
  static const char* textClicked;

 private:
  void makeText(bool wrap, bool rebuilt);
  bool bodyHasFocus();
  static void ModifyCallback(Widget, XtPointer closure, XtPointer call);
  static void FocusCallback(Widget, XtPointer closure, XtPointer);
  static void ButtonHandler(Widget, XtPointer closure, XEvent* event, Boolean*);

  Widget form_ = nullptr;
  Widget text_ = nullptr;
  XmFontList fontList_ = nullptr;
  bool quietInsert_ = false;
};

// The body as sent: the text hard-wrapped at the column when wrap is set
// (a column of 0 or less means 72). New text.
char* fe_ComposeBodyForSending(const char* text, bool wrap, int32_t column, uint16_t charset);
// Text of a composition's widgets, held in the locale's charset, in the
// window charset of the context's document (what the pane keeps and sends),
// and back. New strings (malloc); null for null.
char* fe_ComposeTextFromLocale(ViewContext* context, const char* text);
char* fe_ComposeTextToLocale(ViewContext* context, const char* text);
