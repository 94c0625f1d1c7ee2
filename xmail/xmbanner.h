// VOR_MNBanner: the strip under the toolbars of the folder, message-list
// and message windows: title, subtitle and information texts, an optional
// up button ("mommy") to the parent window, an optional draggable location
// icon, an optional arrow that shows or hides the folder pane, and the
// window's logo. It drags like any toolbox item. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

#include "xframe/toolbox.h"

class VOR_Frame;
class VOR_ProxyIcon;
struct fe_IconGroup;
struct fe_IconPixmaps;

class VOR_MNBanner : public VOR_ToolboxItem {
 public:
  VOR_MNBanner(VOR_Frame* frame, VOR_Toolbox* toolbox, const char* title, const char* subtitle, const char* info);
  ~VOR_MNBanner() override;

  void update() override {}
  // The frame runs its "mommy" command.
  virtual void upButtonPressed();

  // A null text shows as a single space.
  void setTitle(const char* text);
  void setSubtitle(const char* text);
  // Unchanged text leaves the label alone (progress updates do not flicker).
  void setInfo(const char* text);
  // The first call makes the up button; later calls change its icons.
  void setUpButton(fe_IconGroup* const icons[4]);
  void setProxyIcon(fe_IconPixmaps* icon);
  // Puts a component (the message list's folder picker) where the title is.
  void setTitleComponent(VOR_Component* component);
  void showFolderArrow(bool shown);

  Widget formWidget() const { return form_; }
  Widget titleWidget() const { return title_; }
  Widget subtitleWidget() const { return subtitle_; }
  Widget infoWidget() const { return info_; }
  Widget arrowWidget() const { return arrow_; }
  VOR_ProxyIcon* proxyIcon() const { return proxy_; }
  VOR_Button* upButton() const { return upButton_; }
  VOR_Frame* frame() const { return frame_; }
  bool folderShown() const { return folderShown_; }

  // Broadcast from the top component when the arrow is pressed.
  static const char* twoPaneView;

 private:
  void attachTitle();
  static void ArrowActivated(Widget, XtPointer closure, XtPointer);
  static void UpHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);

  VOR_Frame* frame_;
  bool folderShown_ = true;
  Widget form_ = nullptr;
  Widget title_ = nullptr;
  Widget subtitle_ = nullptr;
  Widget info_ = nullptr;
  Widget arrow_ = nullptr;
  VOR_Button* upButton_ = nullptr;
  VOR_ProxyIcon* proxy_ = nullptr;
  VOR_Component* titleComponent_ = nullptr;
};
