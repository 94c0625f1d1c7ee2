// The message-list window ("MailThread", frame type 6) and its main view.
// VOR_ThreePaneView puts the folder list and the message list (with its
// message pane) side by side in a paned window, keeps track of which list
// has the keyboard focus and routes each command to the list it belongs
// to. VOR_ThreadFrame wraps it with the banner, whose title is a folder
// picker, and opens, finds and reuses message-list windows
// (fe_OpenThreadWindow and fe_OpenInboxWindow of xmail/xmwindows.h).
// Main thread only.
#pragma once

#include <cstdint>

#include <X11/Intrinsic.h>

#include "xframe/frame.h"
#include "xframe/view.h"

class MSG_FolderInfo;
class MSG_Pane;
class VOR_FolderDropdown;
class VOR_FolderView;
class VOR_MNBanner;
class VOR_MNListView;
class VOR_ThreadView;

class VOR_ThreePaneView : public VOR_View {
 public:
  VOR_ThreePaneView(VOR_Component* topComponent, Widget parent, VOR_View* parentView, ViewContext* context);
  ~VOR_ThreePaneView() override;

  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  char* commandLabel(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool commandChecked(const char* command, void* callData, VOR_CommandRequest* request) override;

  virtual void onFolderSelected(VOR_NotificationCenter* center, void* clientData, MSG_FolderInfo* folder);
  virtual void onTwoPaneToggle();
  virtual void onChangeFocus(VOR_NotificationCenter* center, void* clientData, VOR_MNListView* view);

  VOR_ThreadView* threadView() const { return threadView_; }
  VOR_FolderView* folderView() const { return folderView_; }
  VOR_MNListView* focused() const { return focused_; }
  bool folderListShown() const;
  void selectFolder(MSG_FolderInfo* folder);

 private:
  // The list that handles the command and the name it handles it by.
  VOR_MNListView* route(const char* command, const char** name);
  static void SelectedHandler(VOR_NotificationCenter* center, VOR_NotificationCenter* self, void* client, void* call);
  static void ToggleHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void FocusHandler(VOR_NotificationCenter* center, VOR_NotificationCenter* self, void* client, void* call);

  VOR_FolderView* folderView_ = nullptr;
  VOR_ThreadView* threadView_ = nullptr;
  VOR_MNListView* focused_ = nullptr;
};

class VOR_ThreadFrame : public VOR_Frame {
 public:
  VOR_ThreadFrame(Widget toplevel, VOR_Frame* parentFrame, WindowChrome* chrome);
  ~VOR_ThreadFrame() override;

  const char* className() override { return "VOR_ThreadFrame::className"; }
  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  char* commandLabel(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool commandChecked(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool isOkToClose() override;

  virtual void openFolderWindow();
  virtual void onFolderPicked(VOR_NotificationCenter* center, void* clientData, MSG_FolderInfo* folder);
  virtual void onMailChrome();
  virtual void onFolderChrome(VOR_NotificationCenter* center, void* clientData, MSG_FolderInfo* folder);
  virtual void updateBanner();

  void loadFolder(MSG_FolderInfo* folder);
  MSG_FolderInfo* shownFolder() const;
  VOR_ThreePaneView* threePaneView() const { return threePane_; }
  VOR_ThreadView* threadView() const;
  VOR_MNBanner* banner() const { return banner_; }
  VOR_FolderDropdown* folderPicker() const { return picker_; }

 private:
  // Delivers the Outbox's messages (pane command 3).
  void sendOutbox(MSG_Pane* pane);
  static void PickedHandler(VOR_NotificationCenter* center, VOR_NotificationCenter* self, void* client, void* call);
  static void BannerHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void MailChromeHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void FolderChromeHandler(VOR_NotificationCenter* center, VOR_NotificationCenter* self, void* client,
                                  void* call);

  VOR_MNBanner* banner_ = nullptr;
  VOR_FolderDropdown* picker_ = nullptr;
  VOR_ThreePaneView* threePane_ = nullptr;
};

// A press held this long on a mail toolbar button opens its pulldown; a
// quicker click runs the button's own command.
inline constexpr int kMailPulldownDelay = 350;
// The message-list window's menu bar, which message windows share.
VOR_MenuItemSpec* VOR_MessageListMenubar();
// Shows or hides the toolbar's button for a command, whatever its kind
// (plain, with a pulldown, or with a folder menu).
void VOR_ShowMailToolbarButton(VOR_Toolbar* toolbar, const char* name, bool shown);
// The pulldown a mail toolbar button offers ("composeMessage", the replies,
// "nextUnreadMessage", "markMessageRead"...); null for a plain button.
VOR_MenuItemSpec* VOR_MailToolbarPulldown(const char* button);
