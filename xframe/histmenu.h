// The menus of a window's own history: VOR_HistoryMenu lists the entries of
// its back-and-forward list (newest first, the current one checked) in a
// menu of the menubar, rebuilt at the next opening after a page load;
// VOR_BackForwardMenu lists the pages behind or ahead of the current one as
// the pulldown of the Back or Forward button, rebuilt at every opening.
// Main thread only.
#pragma once

#include <string>

#include <X11/Intrinsic.h>

#include "xframe/notify.h"

class VOR_Frame;
struct HistoryEntry;
struct ViewContext;

class VOR_HistoryMenu : public VOR_NotificationCenter {
 public:
  VOR_HistoryMenu(Widget cascade, void* callData, VOR_Frame* frame);
  ~VOR_HistoryMenu() override;
  virtual void refreshOnNextOpen();
  void rebuild();
  int fixedItemCount() const { return fixed_; }

 private:
  static void Cascading(Widget, XtPointer closure, XtPointer);
  static void Destroyed(Widget, XtPointer closure, XtPointer);
  static void LoadingHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);

  VOR_Frame* frame_;
  Widget cascade_;
  Widget submenu_;
  int fixed_;
  bool pending_ = true;
};

class VOR_BackForwardMenu {
 public:
  VOR_BackForwardMenu(Widget cascade, bool forward, VOR_Frame* frame);
  virtual ~VOR_BackForwardMenu();
  void rebuild();

 private:
  static void Cascading(Widget, XtPointer closure, XtPointer);
  static void Destroyed(Widget, XtPointer closure, XtPointer);

  VOR_Frame* frame_;
  Widget cascade_;
  Widget submenu_;
  bool forward_;
};

// The generators the menu and toolbar specs name: the history menu's
// place holder (the cascade it fills), and the Back (closure 0) and
// Forward (closure 1) buttons.
void VOR_HistoryMenuGenerator(Widget cascade, void* callData, VOR_Frame* frame);

// An entry's text in a history menu before the window charset: its title
// unless that is "Untitled", else its address's last "/" part, else
// "Untitled"; cut in the middle to 40 bytes.
std::string VOR_HistoryItemText(const HistoryEntry* entry, int charset);
