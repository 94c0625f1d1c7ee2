// VorFolder: the tab folder that tabbed dialogs put their pages in, built on
// Motif's notebook. Each tab is a push button over one page form; the
// notebook's binding, back pages and page scroller are not shown, so the
// folder looks like a row of tabs over the current page. Main thread only.
#pragma once

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

extern WidgetClass vorFolderWidgetClass;

// Read-only: the tab buttons in the order they were added, and their count.
#define XmNtabWidgetList "tabWidgetList"
#define XmNtabCount "tabCount"
// Looked up on a page made by VorFolderAddPage: the text of its tab.
#ifndef XmNtabLabelString
#define XmNtabLabelString "tabLabelString"
#define XmCTabLabelString "TabLabelString"
#endif

// The tab row's place as callers name it (VorFOLDER_*; kept and read back,
// the notebook draws its tabs along the top whatever it says), the widget class
// of tabs made from now on (push buttons by default; any label subclass), and
// the current tab counted from 0: setting it shows that tab's page and calls
// the activate callback as a click would.
#define XmNtabPlacement "tabPlacement"
#define XmNtabWidgetClass "tabWidgetClass"
#define XmNactiveTab "activeTab"
enum { VorFOLDER_TOP = 0, VorFOLDER_LEFT = 1, VorFOLDER_BOTTOM = 2, VorFOLDER_RIGHT = 3 };

// Call data of the folder's XmNactivateCallback (reason XmCR_ACTIVATE): the
// tab that became current, counted from 0, and the event that chose it.
struct VorFolderCallbackStruct {
  int reason;
  XEvent* event;
  int pos;
  int allowActivate;
};

Widget VorCreateFolder(Widget parent, const char* name, ArgList args, Cardinal count);
// A tab button with the label (copied; null gives an empty label) and no page.
Widget VorFolderAddTab(Widget folder, XmString label);
// A tab with the label and a new page form under it; returns the form.
Widget VorFolderAddTabForm(Widget folder, XmString label);
// A page form with the name; its tab shows the form's "tabLabelString"
// resource, else the name. Returns the form.
Widget VorFolderAddPage(Widget folder, const char* name);
Boolean VorIsFolder(Widget w);
// A tab with the label over a new page form of the name; the form, and the
// tab through `tab` when given.
Widget VorFolderAddNamedTabForm(Widget folder, const char* formName, XmString label, Widget* tab);
// The page a tab shows, or null.
Widget VorFolderTabManagedWidget(Widget folder, Widget tab);
