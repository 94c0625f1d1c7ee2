// The HTML view: the view that owns a browser context's document area (a
// form holding a paned window with the document view's scroller). It runs
// the browse commands (back, forward, reload, stop, source, the document's
// popup menu ...) and is the way an address enters its window (getURL).
// Drawing, scrolling and events belong to the document view. Main thread.
#pragma once

#include "xframe/view.h"

class VOR_PopupMenu;
struct VOR_HTMLViewPopupSpec;
struct URLRecord;

class VOR_HTMLView : public VOR_View {
 public:
  VOR_HTMLView(VOR_Component* topComponent, Widget parent, VOR_View* parentView, ViewContext* context);
  ~VOR_HTMLView() override;

  const char* className() override { return "VOR_HTMLView::className"; }
  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  char* commandLabel(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool commandChecked(const char* command, void* callData, VOR_CommandRequest* request) override;

  // 0 without a record; negative when the load was refused.
  virtual int getURL(URLRecord* url, bool noInterrupt);
  virtual void afterRealize();
  virtual void encodingChanged();

  VOR_PopupMenu* popup() const { return popup_; }
  void setPopup(VOR_PopupMenu* popup);
  URLRecord* linkURL() const { return linkURL_; }
  URLRecord* imageURL() const { return imageURL_; }

  // The names of the popup menu the last showPopup built (for tests and
  // the editor), "--" for separators.
  static int popupItems(VOR_HTMLView* view, const char** names, int room);

  static const char* newURLLoading;
  static const char* popupNeedsShowing;
  static const char* spacebarAtPageBottom;

 private:
  void showPopup(VOR_CommandRequest* request);
  void clearRemembered();
  char* openImageLabel();
  // A remembered record handed on: the field is cleared, the caller owns it.
  static URLRecord* Take(URLRecord** field);
  void uploadFile();
  void editLink();
  static void AfterRealizeHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void EncodingHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);

  VOR_PopupMenu* popup_ = nullptr;
  URLRecord* linkURL_ = nullptr;
  URLRecord* imageURL_ = nullptr;
  URLRecord* backgroundURL_ = nullptr;
  bool imageHeldBack_ = false;
  char openImageText_[100] = {};
  Widget scrollerForm_ = nullptr;
  VOR_HTMLViewPopupSpec* spec_ = nullptr;
};

// "openPageChooseFile" with its parameters: a path opens as "file:" in a
// new window of the context's kind, or in the window a last parameter
// names ("new-window", "new_window", "newWindow", "new" or an unknown name
// ask for a new one); no path asks with the open-file chooser; more print
// the usage. A last "<remote>" is dropped.
void fe_OpenPageChooseFile(Widget widget, ViewContext* context, char** params, int count);

// Shows the window's document again in another charset (its frame's HTML
// views reload); nothing when the window shows that charset already. The
// front end's FE_ChangeDocumentEncoding.
void fe_ChangeDocumentEncoding(ViewContext* context, int charsetId);
