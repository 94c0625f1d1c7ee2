// VorManager: the abstract base of the widget set's containers.
#pragma once

#include <X11/Intrinsic.h>

// Gives applications the container class, its resource names and helpers that set, visit or
// measure a manager's children in one call. Given a widget of another class, these helpers warn
// and leave their outputs untouched.
extern WidgetClass vorManagerWidgetClass;

#define XmNbusy "busy"
#define XmNbusyCursor "busyCursor"
#define XmNbusyCursorOn "busyCursorOn"
#define XmNignoreConfigure "ignoreConfigure"
#define XmNchangeManagedCallback "changeManagedCallback"
#define XmNlayoutCallback "layoutCallback"
#define XmNprivateComponent "privateComponent"

// Null gives False.
Boolean VorIsManager(Widget w);
void VorManagerSetChildrenValues(Widget manager, ArgList args, Cardinal count, Boolean onlyManaged);
using VorManagerApplyProc = void (*)(Widget manager, Widget child, XtPointer data);
// The manager is laid out again once proc has seen all the children.
void VorManagerApply(Widget manager, VorManagerApplyProc proc, XtPointer data, Boolean onlyManaged);
void VorManagerChildrenInfo(Widget manager, Dimension* maxWidth, Dimension* maxHeight, Dimension* totalWidth,
                            Dimension* totalHeight, Cardinal* count, Cardinal* privateCount);
void VorManagerPrivateChildrenMaxSize(Widget manager, Dimension* maxWidth, Dimension* maxHeight);
