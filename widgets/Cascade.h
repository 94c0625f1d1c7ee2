// VorCascade: a VorButton that owns a popup menu and posts it below itself
// when armed, after a delay; tool-bar buttons with menus are cascades.
#pragma once

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

extern WidgetClass vorCascadeWidgetClass;

#ifndef XmNsubmenuTearCallback
#define XmNsubmenuTearCallback "submenuTearCallback"
#endif
#define XmNsubMenuAlignment "subMenuAlignment"
#define XmNsubMenuLocation "subMenuLocation"
#define XmNpoppedUp "poppedUp"
#define XmNmatchSubMenuWidth "matchSubMenuWidth"
#define XmNtorn "torn"
#define XmNallowTearOff "allowTearOff"
#define XmNtornShellTitle "tornShellTitle"
#define XmNcascadeArrowDirection "cascadeArrowDirection"
#define XmNcascadeArrowLocation "cascadeArrowLocation"
#define XmNcascadeArrowHeight "cascadeArrowHeight"
#define XmNcascadeArrowWidth "cascadeArrowWidth"
#define XmNdrawCascadeArrow "drawCascadeArrow"

struct VorSubmenuTearCallbackStruct {
  int reason;
  XEvent* event;
  Boolean torn;
};

Widget VorCreateCascade(Widget parent, const char* name, ArgList args, Cardinal count);
Boolean VorCascadeArmAndPost(Widget w, XEvent* event);
Boolean VorCascadeDisarmAndUnpost(Widget w, XEvent* event);
void VorCascadeGetChildren(Widget w, WidgetList* children, Cardinal* count);
void VorCascadeDestroyChildren(Widget w);
Boolean VorIsCascade(Widget w);
// The submenu of a Motif cascade button (widget or gadget) or a VorCascade.
Widget VorCascadeSubMenu(Widget w);
