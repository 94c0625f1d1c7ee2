// The colour dialog its caller waits on (a colour picker with OK and
// Cancel), and the launch of the push-channel component's start page in its
// own undecorated window. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

#include "xframe/dialog.h"

struct ViewContext;

class VOR_ColorDialog : public VOR_Dialog {
 public:
  VOR_ColorDialog(Widget parent, ViewContext* context);
  ~VOR_ColorDialog() override;
  // Shown as any dialog, with the keyboard focus inside it.
  void manage() override;

  ViewContext* context;
  Widget picker;              // the "colorPicker"
  int status = 0;             // 0 open, 1 OK, 2 Cancel, 3 destroyed
  char* colorText = nullptr;  // "#rrggbb" after OK
  Pixel pixel = 0;

  // Where the waiting caller hears the outcome; cleared when either goes.
  struct Watcher* watcher = nullptr;

 private:
  static void Ok(Widget, XtPointer self, XtPointer);
  static void Cancel(Widget, XtPointer self, XtPointer);
  static void Destroyed(Widget, XtPointer self, XtPointer);
};

// Asks for a colour, starting from colorText when it is "#rrggbb" (any
// case). True after OK: colorText (at least 8 bytes) holds the choice as
// lower-case "#rrggbb" and pixel its pixel in the context's colormap (the
// parent's window's without a context). False after Cancel or when the
// dialog went away; colorText is then untouched.
bool fe_ColorDialog(Widget parent, ViewContext* context, char* colorText, Pixel* pixel);

// The push-channel component: its start page ("broadwick/tab.htm" under
// the user's ".corvanis", the installation, the client registry or the
// program's directory; found once and kept), as a "file:" address, and its
// window (named "Broadwicker_SelectorTab"), or null.
bool fe_PushChannelInstalled();
const char* fe_PushChannelStartPage();
const char* fe_PushChannelStartURL();
ViewContext* fe_PushChannelWindow();
// Raises the window, or opens it on the start page under toplevel (alerts
// say why it cannot); true when the window is up.
bool fe_StartPushChannel(Widget toplevel);
