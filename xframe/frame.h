// Frames: top-level windows. A frame owns its shell, the window context the
// back end draws and loads into, the chrome (menubar, toolbox, dashboard, a
// bottom component) and the main view. Subclasses give the frame type, which
// picks the shell name, the context kind and the application's frame list.
// Main thread only.
#pragma once

#include <ctime>

#include <X11/Intrinsic.h>

#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "xframe/command.h"
#include "xframe/component.h"
#include "xframe/view.h"

class VOR_MenuBar;
class VOR_Dashboard;
class VOR_Logo;
class VOR_Toolbar;
class VOR_Toolbox;
struct VOR_MenuItemSpec;
struct VOR_ToolbarItemSpec;

// Frame types 0..16 and what they make.
const char* VOR_FrameShellName(int frameType);  // null for 10, 11 and above 16
int VOR_FrameContextKind(int frameType);        // -1 for 11 and above 16

class VOR_Frame : public VOR_Component {
 public:
  VOR_Frame(const char* name, Widget toplevel, VOR_Frame* parentFrame, int frameType, WindowChrome* chrome,
            bool documentWindow, bool hasMenubar, bool hasToolbar, bool hasDashboard, bool destroyOnClose);
  ~VOR_Frame() override;

  void manage() override;
  void unmanage() override;
  bool isManaged() override;
  fe_ColormapInfo* colormapRecord() override { return colormap_; }
  Pixel foregroundPixel() override;
  Pixel backgroundPixel() override;
  Pixel topShadowPixel() override;
  Pixel bottomShadowPixel() override;
  const char* commandDocString(const char* command) override;
  int kind() override { return 4; }
  const char* className() override { return "VOR_Frame::className"; }
  void deleteOnWidgetDestroy() override;

  virtual int getType() { return type_; }
  virtual void setTitle(const char* title);
  virtual void raise();
  virtual void showDecorations();
  virtual void hideDecorations();
  virtual bool decorationsShown();
  virtual void readChrome(WindowChrome* chrome);
  virtual void applyChrome(WindowChrome* chrome);
  virtual VOR_View* getView() { return view_; }
  virtual char* getTitle();
  virtual void moveTo(int x, int y);
  virtual void resize(int width, int height);
  virtual void setWidth(int width);
  virtual void setHeight(int height);
  virtual int getX();
  virtual int getY();
  virtual int getWidth();
  virtual int getHeight();
  virtual Widget viewParentWidget() { return viewParent_; }
  virtual Widget mainFormWidget() { return mainForm_; }
  virtual Widget formWidget() { return form_; }
  virtual Widget dialogParentWidget();
  virtual ViewContext* getContext() { return context_; }
  virtual void updateToolbar();
  virtual void updateMenubar();

  virtual bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request);
  virtual void runCommand(const char* command, void* callData, VOR_CommandRequest* request);
  virtual bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request);
  virtual char* commandLabel(const char* command, void* callData, VOR_CommandRequest* request);
  virtual bool commandChecked(const char* command, void* callData, VOR_CommandRequest* request);
  virtual VOR_AbstractCommand* findCommand(const char* id);

  virtual char* promptInDialog(const char* name, const char* message, const char* defaultText);
  virtual void allConnectionsComplete(void* callData);
  virtual void closeAfterDialogs();
  virtual void requestClose();
  virtual bool isSecure();
  // The icon set of the security buttons, 0 to 3: here 1 when the document
  // is secure; a window with its own notion of security answers its own.
  virtual int securityStatus() { return isSecure() ? 1 : 0; }
  virtual VOR_Logo* logo();
  virtual VOR_Component* getDashboard() { return dashboard_; }
  virtual bool isOkToClose() { return true; }
  virtual void doClose();
  virtual void installMenubarSpec(VOR_MenuItemSpec* spec);
  virtual void installToolbarSpec(VOR_ToolbarItemSpec* spec);
  virtual void attachView(VOR_View* view);
  virtual void attachUpperComponent(VOR_Component* component);
  virtual void attachLowerComponent(VOR_Component* component);
  virtual void destroyChrome();
  virtual void toolbarSnapped(void*) {}
  virtual void toolbarSwapped(void*) {}
  virtual void toolbarClosed(void*) {}
  virtual void toolbarOpened(void*) {}
  virtual void navigationToolbarToggled(VOR_Component*) {}
  virtual void updateLogoItem();

  // Lays out the chrome; unforced, only when something changed.
  void layoutChrome(bool force = false);
  VOR_MenuBar* menubar() const { return menubar_; }
  VOR_Toolbar* toolbar() const { return toolbar_; }
  VOR_Toolbox* toolbox() const { return toolbox_; }
  VOR_Logo* currentLogo() const { return currentLogo_; }
  VOR_Component* bottomComponent() const { return bottom_; }
  VOR_Frame* parentFrame() const { return parent_; }
  Widget shell() const { return shell_; }
  bool fromChromeRecord() const { return fromChrome_; }
  bool hotKeysDisabled() const { return hotKeysDisabled_; }
  bool closable() const { return closable_; }
  bool destroysOnClose() const { return destroyOnClose_; }
  bool deferredDeletion() const { return deferredDeletion_; }
  int restackCount() const { return restackCount_; }
  // The shell's window-manager close: "exit" or "close" (or nothing).
  void windowManagerClose();

  static void setWindowProperty(ViewContext* context, const char* property, const char* text);
  static VOR_Frame* frameOfNextContext();

  static const char* beforeDestroyCallback;
  static const char* userActivityHere;
  static const char* encodingChanged;
  static const char* allConnectionsCompleteCallback;
  static const char* frameBusyCallback;
  static const char* frameNotBusyCallback;

 protected:
  const char* geometryPrefix_ = nullptr;  // "browser", "editor", ...
  ViewContext* context_ = nullptr;
  Widget viewParent_ = nullptr;
  Widget mainForm_ = nullptr;
  Widget form_ = nullptr;
  VOR_MenuBar* menubar_ = nullptr;
  VOR_Toolbar* toolbar_ = nullptr;
  VOR_Toolbox* toolbox_ = nullptr;
  VOR_Component* top_component_ = nullptr;
  VOR_View* view_ = nullptr;
  VOR_Component* bottom_ = nullptr;
  VOR_Component* dashboard_ = nullptr;
  VOR_Logo* currentLogo_ = nullptr;
  fe_ColormapInfo* colormap_ = nullptr;
  void (*closeCallback_)(void*) = nullptr;
  void* closeData_ = nullptr;
  bool fromChrome_ = false;
  bool iconicAllowed_ = true;
  bool resizable_ = true;
  bool closable_ = true;
  bool dependent_ = false;
  bool hotKeysDisabled_ = false;
  bool alwaysRaised_ = false;
  bool alwaysLowered_ = false;
  bool zOrderLock_ = false;
  time_t restackTime_ = 0;
  int restackCount_ = 0;
  bool raiseWatch_ = false;
  bool lowerWatch_ = false;
  VOR_Frame* parent_;
  int type_;
  bool documentWindow_;
  bool destroyOnClose_;
  bool layoutPending_ = true;
  bool deferredDeletion_ = false;

 private:
  void createShell(Widget toplevel, const char* name, WindowChrome* chrome);
  bool createContext();
  void realize();
  void applyStacking();
  void restack();
  void addSessionProtocol();
  void installTranslations();
  void freeContext();
  void finishDeferredDeletion();

  static void ShellDestroyed(Widget, XtPointer closure, XtPointer);
  static void ConfigureHandler(Widget, XtPointer closure, XEvent* event, Boolean*);
  static void MapWaitHandler(Widget, XtPointer closure, XEvent* event, Boolean*);
  static void StackingHandler(Widget, XtPointer closure, XEvent* event, Boolean*);
  static void DeleteWindowCallback(Widget, XtPointer closure, XtPointer);
  static void SaveYourselfCallback(Widget, XtPointer closure, XtPointer);
  static void PopupGoneCallback(Widget, XtPointer closure, XtPointer);
  static void BusyHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void* client, void*);
  static void RunCommandHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call);
  static void FrameListHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void LogoStartHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void LogoStopHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void ToolboxHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void* which, void* item);
  static void ChromeGoneCallback(Widget, XtPointer closure, XtPointer);
  static void DashboardGoneCallback(Widget, XtPointer closure, XtPointer);
  static void DeferredDeleteTimer(XtPointer closure, XtIntervalId*);

  Widget shell_ = nullptr;
  Widget formDialog_ = nullptr;  // a dependent window's form dialog
  bool realized_ = false;
  bool waitingForMap_ = false;
  bool startIconic_ = false;
  bool negativePosition_ = false;  // chrome record placed it off screen
  bool sessionProtocol_ = false;
  XtIntervalId deleteTimer_ = 0;
};

// Context binding: a context's front-end data names the object that owns it.
void VOR_BindContextFrame(VOR_Frame* frame, ViewContext* context);
void VOR_BindContextObject(VOR_Component* object, ViewContext* context);
VOR_Component* VOR_ContextFrameObject(ViewContext* context);

// Runs a command through the frame with the busy bracket for slow commands.
// Opens the preferences dialog from a window (the shell installs it; the
// "editPreferences" command is off until then).
extern void (*VOR_OpenPreferencesHook)(VOR_Component* from, ViewContext* context);
void dispatchCommand(VOR_Frame* frame, const char* command, void* callData, VOR_CommandRequest* request);
// Starts the calendar program when start-up found it; false when it could
// not be started.
bool launchCalendar();
void openHostOnDemandPage();

// Moves the keyboard focus out of the document to the frame's logo, its
// dashboard or else the shell (frame.cpp).
void fe_FocusChrome(ViewContext* context);
