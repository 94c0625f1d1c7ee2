// The task bar ("Component Bar"): buttons that open the browser, the inbox,
// the newsgroups, the address book and the editor. Each dashboard that asks
// for it holds a docked bar; one floating bar for the process lives in a
// dialog shell of its own and, while shown, counts as an open window. Four
// buttons are drop sites: URLs dropped on the browser or editor button are
// opened, on the inbox or newsgroups button they become attachments of a
// new message. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

#include "xframe/component.h"
#include "xframe/dnd.h"

class VOR_Frame;
class VOR_PopupMenu;

class VOR_TaskBar : public VOR_Component {
 public:
  VOR_TaskBar(Widget parent, VOR_Frame* frame, bool floating);
  ~VOR_TaskBar() override;

  virtual void runButton(void* record);
  virtual void biffChanged(int state);
  virtual void appearanceChanged();
  virtual void busyChanged(bool busy);

  // Managed buttons (a docked bar's undock button not counted).
  int numButtons();
  void setTitle(const char* title);
  bool floating() const { return floating_; }
  VOR_Frame* frame() const { return frame_; }

 private:
  void addButtons(bool floating);
  static void RunButtonHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call);
  static void BiffHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call);
  static void AppearanceHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void BusyHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void* busy, void*);

  bool floating_;
  VOR_Frame* frame_;
  bool biffSubscribed_ = false;
};

// A task-bar button's drop site; it lives as long as the button widget.
class VOR_TaskBarDrop : public VOR_DropCorvanis {
 public:
  VOR_TaskBarDrop(Widget button, const char* command);
  void operations() override;
  void targets() override;
  void dragIn() override;
  void dragOut() override;
  bool processTargets(Atom* types, char** values, int count) override;

 private:
  void openURL(const char* text);
  void composeWithAttachments(char** items, int count);
  static void ButtonDestroyed(Widget, XtPointer closure, XtPointer);
  const char* command_;
};

// The floating bar, made once by the first dashboard that has a frame; the
// dashboards made before it are given its shell.
void fe_CreateFloatingTaskBar(VOR_Frame* frame);
// "taskbar.floating": the floating bar shows as soon as it is made.
bool fe_FloatingTaskBarShownAtStart();
void fe_ShowFloatingTaskBarForFrame(VOR_Frame* frame);
void fe_ShowFloatingTaskBarForBookmarks();
VOR_TaskBar* fe_FloatingTaskBar();
Widget fe_FloatingTaskBarShell();
bool fe_FloatingTaskBarExists();
bool fe_FloatingTaskBarHidden();
void fe_ShowFloatingTaskBar();
void fe_HideFloatingTaskBar();
void fe_ToggleFloatingTaskBar();
void fe_UnmapFloatingTaskBar();
void fe_SetFloatingTaskBarPosition(int x, int y);
void fe_SetFloatingTaskBarHorizontal(bool horizontal);
void fe_SetFloatingTaskBarOnTop(bool onTop);
// Raises the floating bar, at most five times a second.
void fe_KeepFloatingTaskBarOnTop();
// How many raises the bar has had (tests).
int fe_FloatingTaskBarRaiseCount();
// Takes the floating bar, its shell and menu down; the frame it runs its
// commands through does it before it goes.
void fe_DestroyFloatingTaskBar();
// The docking handler every dashboard holding the floating shell adds to
// its "floatingMapCallback" and "floatingUnmapCallback".
void fe_FloatingTaskBarDocking(Widget dashBoard, XtPointer, XtPointer call);
