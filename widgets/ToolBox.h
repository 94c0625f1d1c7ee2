// VorToolBox: the stacked rows at the top of a window. Every child is an
// item with a tab beside it; a tab toggles its item open (full width) or
// closed (a short tab along the bottom), and open items can be dragged into
// a new order.
#pragma once

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

extern WidgetClass vorToolBoxWidgetClass;

#define XmNcloseCallback "closeCallback"
#define XmNopenCallback "openCallback"
#define XmNdragAllowCallback "dragAllowCallback"
#ifndef XmNdragStartCallback
#define XmNdragStartCallback "dragStartCallback"
#endif
#define XmNdragEndCallback "dragEndCallback"
#define XmNnewItemCallback "newItemCallback"
#define XmNswapCallback "swapCallback"
#define XmNsnapCallback "snapCallback"
#define XmNswapThreshold "swapThreshold"
#define XmNdragThreshold "dragThreshold"
#define XmNtabOpenedWidth "TabOpenedWidth"
#define XmNclosedHeight "ClosedHeight"
// Motif's own "tabOffset" is another resource.
#define XmNTabOffset "TabOffset"
#define XmNtabs "tabs"
#define XmNitemStates "itemStates"
#define XmNdragDescendants "dragDescendants"
#define XmNnumDragDescendants "numDragDescendants"
#define XmNdragCursor "dragCursor"
#define XmNdragButton "dragButton"

struct VorToolBoxCallbackStruct {
  int reason;
  XEvent* event;
  Widget item;
  Widget tab;
  int index;
};

struct VorToolBoxSwapCallbackStruct {
  int reason;
  XEvent* event;
  Widget swapped;
  Widget displaced;
  int from;
  int to;
};

Widget VorCreateToolBox(Widget parent, const char* name, ArgList args, Cardinal count);
int VorToolBoxItemGetIndex(Widget w, Widget item);
Widget VorToolBoxItemGetByIndex(Widget w, Cardinal index);
Boolean VorToolBoxIsNeeded(Widget w);
Boolean VorToolBoxItemGetOpen(Widget w, Widget item);
void VorToolBoxItemSetOpen(Widget w, Widget item, Boolean open);
void VorToolBoxItemToggleOpen(Widget w, Widget item);
void VorToolBoxItemSetPosition(Widget w, Widget item, int position);
void VorToolBoxAddDragDescendant(Widget w, Widget descendant);
void VorToolBoxItemStatesSet(Widget w, Boolean* states);
void VorToolBoxAttachToForm(Widget form, Widget w);
Boolean VorIsToolBox(Widget w);
