// The application object: every top-level frame in one list and one list
// per frame type, the count of windows that keep the program alive, the
// program-wide busy state, the Xt actions through which bindings and remote
// control run commands, and the order in which the program closes and ends.
// Main thread only.
#pragma once

#include <X11/Intrinsic.h>

#include "runtime/xp_list.h"
#include "xframe/notify.h"

// Top-level windows alive; the frames keep it.
extern int fe_windowCount;

class VOR_Frame;
struct URLRecord;
struct ViewContext;

class VOR_VellumoApp : public VOR_NotificationCenter {
 public:
  static VOR_VellumoApp* singleton();
  // Forgets the application object (tests that start over).
  static void destroyForTests();

  virtual void forgetFrame(VOR_Frame* frame);
  virtual void setBusy(bool busy) { busy_ = busy; }

  void addFrame(VOR_Frame* frame);
  void removeFrame(VOR_Frame* frame);
  bool isBusy() const { return busy_ != 0; }
  bool isExiting() const { return exiting_; }
  // False when an exit is already running or a window refused to close.
  bool exit(int status);
  // Ends the process through VOR_AppExitHook.
  void quit(int status);
  XPObjectList* allFrames() const { return all_; }
  XPObjectList* framesOfType(int type) const;
  int countedWindows() const;
  int mailWindowCount() const { return mailWindows_; }
  int registeredCount() const { return registered_; }
  // No counted window left: the program may end.
  bool noCountedWindowLeft() const;
  void remoteCommand(Widget widget, XEvent* event, char** params, Cardinal count);
  void urlExitNotice(URLRecord* url);
  ViewContext* bookmarkWindowContext();

  static char* userDirectory(char* buffer);
  static int findInstalledFile(char* buffer, const char* directory, const char* language, const char* name, int kind);
  static char* defaultBookmarkFile();
  static char* helpDirectoryURL();

  // The Xt actions, callable directly.
  static void DoCommandAction(Widget widget, XEvent* event, String* params, Cardinal* count);
  static void DoTextAction(Widget widget, XEvent* event, String* params, Cardinal* count);
  static void DoPopupAction(Widget widget, XEvent* event, String* params, Cardinal* count);
  static void DoClickAction(Widget widget, XEvent* event, String* params, Cardinal* count);
  static void UndefinedKeyAction(Widget widget, XEvent* event, String* params, Cardinal* count);

  static const char* appBusyCallback;
  static const char* appNotBusyCallback;
  static const char* changeInToplevelFrames;
  static const char* bookmarksHaveChanged;
  static const char* biffStateChanged;
  static const char* updateToolbarAppearance;
  static const char* updateRelatedLinksShowing;
  static const char* linksAttributeChanged;
  static const char* defaultColorsChanged;
  static const char* defaultFontChanged;
  static const char* refreshMsgWindow;
  static const char* personalToolbarFolderChanged;
  static const char* urlExitNotification;
  static const char* startingToGetNewMail;
  static const char* doneGettingNewMail;

 private:
  VOR_VellumoApp();
  ~VOR_VellumoApp() override;
  bool closable(XPObjectList* list);
  void closeAll(XPObjectList* list);

  int busy_ = 0;
  int mailWindows_ = 0;
  XPObjectList* all_;
  XPObjectList* byType_[17] = {};
  bool exiting_ = false;
  bool quitting_ = false;
  int exitStatus_ = 0;
  int registered_ = 0;
};

// Exits the process (tests replace it to watch the program end).
extern void (*VOR_AppExitHook)(int status);
