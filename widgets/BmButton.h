// The menu item and the drop accents of bookmark menus. VorBmButton is a
// Motif push button that draws a small pixmap left of its label and, while
// a bookmark is dragged over the menus, a sunken line above or below itself
// where the bookmark would land. The accent switch and its shape are
// process-wide, shared with VorBmCascade. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

#define XmNaccentType "accentType"
#define XmCAccentType "AccentType"
#define XmNarmPixmapMask "armPixmapMask"
#define XmCArmPixmapMask "ArmPixmapMask"
#define XmNlabelPixmapMask "labelPixmapMask"
#define XmCLabelPixmapMask "LabelPixmapMask"

// Where an item's accent is shown ("accentType"; read-only).
enum { VorAccentNone = 0, VorAccentBelow = 1, VorAccentAbove = 2, VorAccentBox = 3 };

extern WidgetClass vorBmButtonWidgetClass;

// An unmanaged VorBmButton.
Widget VorCreateBmButton(Widget parent, const char* name, ArgList args, Cardinal count);
Boolean VorIsBmButton(Widget w);

void VorBmAccentEnable();
void VorBmAccentDisable();
Boolean VorBmAccentIsEnabled();
void VorBmAccentSetOffsetLeft(Dimension inset);
Dimension VorBmAccentGetOffsetLeft();
void VorBmAccentSetOffsetRight(Dimension inset);
Dimension VorBmAccentGetOffsetRight();
void VorBmAccentSetShadowThickness(Dimension thickness);
Dimension VorBmAccentGetShadowThickness();
void VorBmAccentSetThickness(Dimension thickness);
Dimension VorBmAccentGetThickness();
// Box-only mode: cascades show only the box (filing into a folder).
void VorBmAccentSetBoxOnly(int boxOnly);
int VorBmAccentIsBoxOnly();
// The gap between an item's pixmap and its label.
void VorBmPixmapSetSpacing(Dimension spacing);
Dimension VorBmPixmapGetSpacing();

// Accent geometry of a menu item: lines go into the parent menu's window,
// the box into the item's own.
void VorMenuItemDrawAccent(Widget item, unsigned char location, Dimension left, Dimension right, Dimension shadow,
                           Dimension inner);
void VorMenuItemEraseAccent(Widget item, unsigned char location, Dimension left, Dimension right, Dimension shadow,
                            Dimension inner);
// The location a pointer at y shows on an item of the height (0 none,
// 1 below, 2 above): the upper half (y from 0 to h/2) above, the rest below.
unsigned char VorBmButtonAccentFor(int y, int height);
// Moves the item's accent to the location that y gives (-1: none).
void VorBmButtonUpdateAccent(Widget w, int y);
void VorBmButtonDrawPixmap(Widget w);

// Runs a Motif action or method with the widget's window replaced by its
// shell's, so that Motif's own arming and highlight land out of sight.
void VorBmCallWithShellWindow(Widget w, XtActionProc proc, XEvent* event, String* params, Cardinal* count);
void VorBmCallMethodWithShellWindow(Widget w, void (*proc)(Widget));
