// VorToolBar: the strip of command buttons, cascades, labels and separators
// of every window, laid out in one row or column; buttons share one size,
// separators take a percentage of the bar's thickness, and the bar can keep
// one armed (radio) and one selected button.
#pragma once

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

extern WidgetClass vorToolBarWidgetClass;

#define XmNseparatorThickness "separatorThickness"
#define XmNchildUsePreferredHeight "childUsePreferredHeight"
#define XmNchildUsePreferredWidth "childUsePreferredWidth"
#define XmNchildForceHeight "childForceHeight"
#define XmNchildForceWidth "childForceWidth"
#define XmNactiveButton "activeButton"
#define XmNselectedButton "selectedButton"
#define XmNallowWrap "allowWrap"
#define XmNmaxNumColumns "maxNumColumns"
#define XmNmaxNumRows "maxNumRows"
#define XmNmaxChildHeight "maxChildHeight"
#define XmNmaxChildWidth "maxChildWidth"

// Call data of valueChangedCallback: the "armed" and "selected" values of
// the button that became active or selected (both False for none).
struct VorToolBarCallbackStruct {
  int reason;
  XEvent* event;
  Boolean armed;
  Boolean selected;
};

Widget VorCreateToolBar(Widget parent, const char* name, ArgList args, Cardinal count);
Boolean VorToolBarSetActiveButton(Widget w, Widget button);
Boolean VorToolBarSetSelectedButton(Widget w, Widget button);
Boolean VorIsToolBar(Widget w);
