// VorOriented: the container base of the tool bars, with an orientation, a
// spacing between children, resize cursors and pointer hooks for itself and
// chosen children. VorTab: the button a tool box puts beside each item,
// painted from end pixmaps and a tiled middle.
#pragma once

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

extern WidgetClass vorOrientedWidgetClass;
extern WidgetClass vorTabWidgetClass;

#define XmNallowDrag "allowDrag"
#define XmNdragInProgress "dragInProgress"
#define XmNcursorOn "cursorOn"
#define XmNverticalCursor "verticalCursor"
#define XmNhorizontalCursor "horizontalCursor"

#define XmNbottomPixmap "bottomPixmap"
#define XmNhorizontalPixmap "horizontalPixmap"
#define XmNleftPixmap "leftPixmap"
#define XmNrightPixmap "rightPixmap"
#define XmNtopPixmap "topPixmap"
#define XmNverticalPixmap "verticalPixmap"
#define XmNbottomRaisedPixmap "bottomRaisedPixmap"
#define XmNhorizontalRaisedPixmap "horizontalRaisedPixmap"
#define XmNleftRaisedPixmap "leftRaisedPixmap"
#define XmNrightRaisedPixmap "rightRaisedPixmap"
#define XmNtopRaisedPixmap "topRaisedPixmap"
#define XmNverticalRaisedPixmap "verticalRaisedPixmap"

Boolean VorOrientedSetAllowDrag(Widget w, Boolean flag);
Boolean VorOrientedDescendantSetAllowDrag(Widget w, Widget descendant, Boolean flag);
void VorOrientedSetChildrenAllowDrag(Widget w, Boolean flag);
Boolean VorIsOriented(Widget w);

Widget VorCreateTab(Widget parent, const char* name, ArgList args, Cardinal count);
Boolean VorIsTab(Widget w);
// The names of the twelve tab pixmap resources, in the tab's order.
extern const char* const VorTabPixmapNames[12];
