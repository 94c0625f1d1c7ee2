// Menus whose items are made when they open: the Window menu's list of open
// windows (one numbered item per shown window; choosing one raises it) and
// the related-links menu of a browser window's location bar. Each object
// goes with its cascade. Main thread only.
#pragma once

#include <string>
#include <vector>

#include <X11/Intrinsic.h>

#include "xframe/notify.h"

class VOR_Frame;
struct RLNode;
struct RL_Context;

class VOR_FrameListMenu : public VOR_NotificationCenter {
 public:
  VOR_FrameListMenu(Widget cascade, VOR_Frame* frame);
  ~VOR_FrameListMenu() override;
  void fill();
  int fixedItemCount() const { return fixed_; }
  // The shown frames in registration order.
  static std::vector<VOR_Frame*> shownFrames();

 private:
  static void Cascading(Widget, XtPointer closure, XtPointer);
  static void Destroyed(Widget, XtPointer closure, XtPointer);
  static void Activate(Widget w, XtPointer closure, XtPointer);

  VOR_Frame* frame_;
  Widget cascade_;
  Widget submenu_;
  int fixed_;
};

class VOR_RelatedLinksMenu {
 public:
  VOR_RelatedLinksMenu(VOR_Frame* frame, Widget cascade);
  virtual ~VOR_RelatedLinksMenu();
  // The page whose related links the menu lists.
  void setURL(const char* address);
  const std::string& address() const { return address_; }
  // The links to list (a tree of groups, separators and links); the menu
  // keeps its own copy. The window's related-links context replaces them
  // once it has a request for the page.
  void setItems(const RLNode* items);
  void fill();
  static VOR_RelatedLinksMenu* forCascade(Widget cascade);

 private:
  struct Link;
  void addItems(Widget menu, const RLNode* first);
  static void Cascading(Widget, XtPointer closure, XtPointer);
  static void Destroyed(Widget, XtPointer closure, XtPointer);
  static void Activate(Widget w, XtPointer closure, XtPointer);
  static void Arm(Widget w, XtPointer closure, XtPointer);
  static void Disarm(Widget w, XtPointer closure, XtPointer);
  static void LinkDestroyed(Widget, XtPointer closure, XtPointer);
  static void AnswerArrived(void* closure, RL_Context* context);

  VOR_Frame* frame_;
  Widget cascade_;
  Widget submenu_;
  std::string address_;
  RLNode* items_ = nullptr;
  RL_Context* related_ = nullptr;
};

// The generators of "frameListPlaceHolder" (the cascade of the Window menu)
// and "relatedLinksPlaceHolder" (the related-links button, whose
// "instancePointer" then holds the menu).
void VOR_FrameListMenuGenerator(Widget cascade, void* callData, VOR_Frame* frame);
void VOR_RelatedLinksMenuGenerator(Widget cascade, void* callData, VOR_Frame* frame);
