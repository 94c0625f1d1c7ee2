// The browser window: the frame of type 0 with the browser's menubar, a
// toolbox of the command toolbar and the location bar, the HTML view as its
// main view and the dashboard. It publishes the address it shows in the
// _VELLUMO_URL property of its window. Main thread only.
#pragma once

#include <string>

#include "xframe/frame.h"

class VOR_HTMLView;
class VOR_PersonalToolbar;
class VOR_ToolboxItem;
class VOR_URLBar;
struct URLRecord;

class VOR_BrowserFrame : public VOR_Frame {
 public:
  VOR_BrowserFrame(Widget parent, VOR_Frame* parentFrame, WindowChrome* chrome);
  ~VOR_BrowserFrame() override;

  const char* className() override { return "VOR_BrowserFrame::className"; }
  void readChrome(WindowChrome* chrome) override;
  void applyChrome(WindowChrome* chrome) override;
  void updateToolbar() override;
  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool commandChecked(const char* command, void* callData, VOR_CommandRequest* request) override;
  // Toolbar memory: the user's arrangement of the command toolbar, the
  // location bar and the personal toolbar goes into the preferences at
  // once, and every browser window made without a chrome record opens so.
  void toolbarSnapped(void* item) override;
  void toolbarClosed(void* item) override;
  void toolbarOpened(void* item) override;
  void navigationToolbarToggled(VOR_Component* item) override;
  virtual void toolboxItemShowingChanged(VOR_ToolboxItem* item);
  virtual void restoreToolboxState();

  // Negative when the load could not start, 0 for no record.
  virtual int getURL(URLRecord* url, bool noInterrupt);
  virtual void navigateToURL(URLRecord* url);
  virtual void newURLLoading(URLRecord* url);
  virtual void updateToolbarAppearance();

  VOR_HTMLView* htmlView() const { return htmlView_; }
  VOR_URLBar* locationBar() const { return locationBar_; }
  VOR_PersonalToolbar* personalToolbar() const { return personalToolbar_; }

 private:
  void setURLProperty(const char* address);
  static void NavigateHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call);
  static void LoadingHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call);
  static void AppearanceHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void LocationBarGone(_WidgetRec*, void* closure, void*);
  static void PersonalToolbarGone(_WidgetRec*, void* closure, void*);
  // 0 command toolbar, 1 location bar, 2 personal toolbar, -1 another item.
  int toolboxSlot(const void* item) const;

  VOR_HTMLView* htmlView_ = nullptr;
  VOR_URLBar* locationBar_ = nullptr;
  VOR_PersonalToolbar* personalToolbar_ = nullptr;
};

// Opens a browser window (shown) and loads the record into it (the window
// owns it); without one it loads the start page, unless chrome is given or
// there is no start page: then the location bar and _VELLUMO_URL are empty
// and nothing loads. Null when no window could be made.
ViewContext* fe_OpenBrowserWindowFor(Widget parent, VOR_Frame* parentFrame, WindowChrome* chrome, URLRecord* url);
// The start page's address by "browser.startup.page" (1 home page, with the
// one-time override; 2 the last page of the user history list), or "". A
// browser window opened without an address and without a script's chrome
// loads it.
std::string fe_StartPageAddress();
// The frame command "openOrBringUpBrowser": a new browser window when
// there is none, or when the only one is the window in use; otherwise the
// least recently used browser window comes to the front. 0, or -1 when no
// window could be made.
int fe_BringUpBrowserWindow(Widget parent);
// The browser frame of a context's top-level context, or null.
VOR_BrowserFrame* fe_BrowserFrameOf(ViewContext* context);
