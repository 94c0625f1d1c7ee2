// Foundations of the widget set: representation types, the Modifiers
// converter, warnings and the Vor utility functions the classes and the
// window framework call. Main thread only (static buffers and caches).
#pragma once

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

// Representation-type values (the value name upper-cased with Xm).
enum { XmACCENT_BOX, XmACCENT_NONE, XmACCENT_UNDERLINE };
// Values count up from 0 in the order listed and must fit the unsigned char that VorRepTypeCheck
// works on. Inserting a name in the middle renumbers those after it.
enum { XmBOX_NONE, XmBOX_PLAIN, XmBOX_SHADOW };
// Unlike the box and button types, zero here is XmBUFFER_SHARED, not the NONE value, so a zeroed
// field selects the shared buffer.
enum { XmBUFFER_SHARED, XmBUFFER_NONE, XmBUFFER_PRIVATE };
// XmBUTTON_LABEL_ONLY is 0 and XmBUTTON_PIXMAP_ONLY is 5; the four values between place the label
// relative to the pixmap.
enum {
  XmBUTTON_LABEL_ONLY,
  XmBUTTON_LABEL_ON_BOTTOM,
  XmBUTTON_LABEL_ON_LEFT,
  XmBUTTON_LABEL_ON_RIGHT,
  XmBUTTON_LABEL_ON_TOP,
  XmBUTTON_PIXMAP_ONLY
};
enum {
  XmBUTTON_TRIGGER_ANYWHERE,
  XmBUTTON_TRIGGER_LABEL,
  XmBUTTON_TRIGGER_PIXMAP,
  XmBUTTON_TRIGGER_EITHER,
  XmBUTTON_TRIGGER_NEITHER
};
enum { XmBUTTON_NONE, XmBUTTON_PUSH, XmBUTTON_TOGGLE };

// Callback reasons of the widget set.
enum {
  // Reasons travel in the same field of the callback structure as Motif's own XmCR_ values, so a
  // new number must collide with neither set. Explicit numbers keep the existing reasons fixed
  // when one is added.
  XmCR_ACTION = 1045,
  XmCR_ANIMATION = 1046,
  XmCR_TOOL_BAR_VALUE_CHANGED = 1049,
  XmCR_BUTTON_3_DOWN = 1052,
  XmCR_BUTTON_3_UP = 1053,
  XmCR_CHANGE_MANAGED = 1054,
  XmCR_ENTER = 1058,
  XmCR_LEAVE = 1063,
  XmCR_POPDOWN = 1066,
  XmCR_POPUP = 1068,
  XmCR_SELECTION_CHANGED = 1072,
  XmCR_SUBMENU_TEAR = 1074,
  XmCR_CLOSE = 1080,
  XmCR_NEW_ITEM = 1084,
  XmCR_OPEN = 1085,
  XmCR_SNAP = 1086,
  XmCR_SWAP = 1087,
};

// "LocationType" values.
enum {
  // These are plain ordinals, not direction bits: XmLOCATION_NORTH_EAST is 2, while NORTH | EAST
  // gives 1 | 0 = 1, which is NORTH again. Compare whole values instead of masking. A zeroed field
  // means EAST.
  XmLOCATION_EAST,
  XmLOCATION_NORTH,
  XmLOCATION_NORTH_EAST,
  XmLOCATION_NORTH_WEST,
  XmLOCATION_SOUTH,
  XmLOCATION_SOUTH_EAST,
  XmLOCATION_SOUTH_WEST,
  XmLOCATION_WEST
};
// "ToolBarSelectionPolicy" values.
enum { XmTOOL_BAR_SELECT_NONE, XmTOOL_BAR_SELECT_SINGLE, XmTOOL_BAR_SELECT_MULTIPLE };

// Set-values work masks of the base classes.
enum { VorConfigGeometry = 1, VorConfigLayout = 2, VorConfigExpose = 4, VorConfigClear = 8 };

// Xt matches converters to resources by this string, so a resource list must use the same type
// name for conversion to be found.
#define VorRModifiers "Modifiers"

void VorRegisterRepresentationTypes();
// The value goes in by address and the fallback by value. Both are unsigned char, the width Motif
// uses for enumerated resources, so the field behind the pointer must have that width too.
Boolean VorRepTypeCheck(Widget w, const char* type, unsigned char* value, unsigned char fallback);
void VorRegisterModifiersConverter();
// Has the XtTypeConverter signature. Under that protocol a null to->addr asks the converter to
// supply the storage; otherwise to->size must state the room available at to->addr.
Boolean VorCvtStringToModifiers(Display* dpy, XrmValuePtr args, Cardinal* nargs, XrmValuePtr from, XrmValuePtr to,
                                XtPointer* data);
void VorWarning(Widget w, const char* message, const char* module, int line);
// There is a single string argument, so the format has room for one %s and no other conversion.
void VorFormatWarning(Widget w, const char* format, const char* arg, const char* module, int line);
// The text VorWarning hands to Xt (tests).
const char* VorWarningText(Widget w, const char* message, const char* module, int line);
void VorNameClassWarning(Widget w, const char* message);
XtActionProc VorClassActionProc(WidgetClass wc, const char* name);

// The untyped form: size must be the byte size of a value of the given type. A Boolean takes one
// byte but a Pixel is an unsigned long, so a mismatch would read or write the wrong number of
// bytes.
XtPointer VorSubResourceGet(Widget w, const char* part, const char* partClass, const char* name, const char* className,
                            const char* type, Cardinal size, XtPointer fallback);
Boolean VorSubResourceBoolean(Widget w, const char* part, const char* partClass, const char* name,
                              const char* className, Boolean fallback);
XmString VorSubResourceXmString(Widget w, const char* part, const char* partClass, const char* name,
                                const char* className, XmString fallback);
String VorSubResourceString(Widget w, const char* part, const char* partClass, const char* name, const char* className,
                            String fallback);
Pixel VorSubResourcePixel(Widget w, const char* part, const char* partClass, const char* name, const char* className,
                          Pixel fallback);
String VorChildResourceString(Widget w, const char* name, const char* className);
Boolean VorSubResourceIsEnabled(Widget w, const char* part, const char* partClass, Boolean fallback);

Boolean VorIsLiveWidget(Widget w);
Boolean VorIsViewableWidget(Widget w);
// Dimension is an unsigned short. Do subtractions in int and test the sign before storing: 3 - 5
// put back into a Dimension becomes 65534.
Dimension VorCoreWidth(Widget w);
Dimension VorCoreHeight(Widget w);
Dimension VorBorderWidth(Widget w);
// Position is a signed short, so coordinates left of or above the parent's origin are valid
// negative values.
Position VorX(Widget w);
Position VorY(Widget w);
Position VorRootX(Widget w);
Position VorRootY(Widget w);
int VorScreenWidth(Widget w);
int VorScreenHeight(Widget w);
Colormap VorCoreColormap(Widget w);
int VorCoreDepth(Widget w);
String VorNameOf(Widget w);
String VorClassNameOf(Widget w);
WidgetClass VorClassOf(Widget w);
// Gadgets have no window of their own, so Xlib calls made on their behalf need the window of a
// widget ancestor.
Widget VorWindowedWidget(Widget w);
Visual* VorShellVisual(Widget w);
Boolean VorShellIsPoppedUp(Widget w);
XtPointer VorInstancePointer(Widget w);
Pixel VorForegroundOf(Widget w);
XtPointer VorGetUserDataOf(Widget w);
// Cardinal is unsigned: with no children, count - 1 wraps to a huge index, so test for zero before
// counting down.
Cardinal VorNumChildren(Widget w);
// Xt may reallocate a composite's child array when children are added, so a list pointing into it
// should be fetched again after such a change.
WidgetList VorChildrenList(Widget w);
Widget VorChildAt(Widget w, Cardinal index);
Widget VorChildrenIndex(Widget w, Cardinal index);
Widget VorLastChild(Widget w);
int VorChildIndexInParent(Widget w);
// XtDestroyWidget works in two phases, and a child marked for destruction can stay in its parent's
// list until the second. A count of live children can therefore be lower than the list length.
Cardinal VorChildrenCountAlive(Widget w);
Cardinal VorChildrenCountManaged(Widget w);
Widget VorBiggestWidget(Boolean byWidth, WidgetList widgets, Cardinal count);
// There is no count parameter, so the end has to be found from the arguments themselves. A closing
// null must be passed as a pointer, such as (Widget)nullptr, because a bare 0 is passed as an int.
Dimension VorMaxWidthOf(Widget first, ...);
Dimension VorMaxHeightOf(Widget first, ...);
// The result is a signed int because either extent may be the larger, and the offset between their
// centres can then be negative.
int VorVerticalCenterOffset(Dimension first, Dimension second);
int VorHorizontalCenterOffset(Dimension first, Dimension second);
void VorCursorDefine(Widget w, Cursor cursor);
// Cursor resources of type VorRCursorName hold a cursor, or the name of one
// to be made the first time the widget shows it ("watch" from a resource
// file, or VorCursorByName for the resource's own default): loading a cursor
// theme's pictures (4 MB for an animated one) would be most of the cost of
// making the widget. Names are never X ids (top bit set).
#define VorRCursorName "VorCursorName"
// All bits are set, which differs from None (0) and from any X id, since ids leave the top three
// of their 32 bits clear. Building it from Cursor{0} sets every bit of the type, where ~0u would
// fill just 32 bits of a 64-bit Cursor.
inline constexpr Cursor VorCursorByName = ~Cursor{0};
// Registers the String to VorRCursorName converter (once).
void VorRegisterCursorNameConverter();
// The cursor in *slot, made first when the slot holds a name (name is the
// resource's default); None when the name converts to none.
Cursor VorNamedCursor(Widget w, Cursor* slot, const char* name);
void VorCursorUndefine(Widget w);
// Taking a long keeps the value whole until it is tested. Boolean is a char, so assigning 0x100 to
// one directly would cut it to 0, which reads as False.
Boolean VorBoolean(long value);

// Search flags.
enum { VorFindAlive = 1, VorFindManaged = 2, VorFindRealized = 4 };
using VorFindPredicate = Boolean (*)(Widget w, XtPointer data);
// Flags combine with OR, so live and managed is 1 | 2 = 3. Xt keeps popup shells in a list
// separate from the ordinary children, hence the popups switch; data is meant for the predicate.
Widget VorDescendantFind(Widget w, VorFindPredicate predicate, int flags, Boolean popups, XtPointer data);
Widget VorDescendantFindByName(Widget w, const char* name, int flags, Boolean popups);
Widget VorDescendantFindByClass(Widget w, WidgetClass wc, int flags, Boolean popups);
// No popups switch is needed going up, because a popup shell reaches its parent through XtParent
// like any other widget.
Widget VorAncestorFind(Widget w, VorFindPredicate predicate, int flags, XtPointer data);
Widget VorAncestorFindByClass(Widget w, WidgetClass wc, int flags);
Widget VorAncestorFindByName(Widget w, const char* name, int flags);
Widget VorTopLevelShellAncestor(Widget w);

// Sizes arrive as int, but Xt stores Dimensions: -1 would turn into 65535. X also rejects windows
// of zero width or height, so computed sizes need care at both ends.
void VorConfigureWidget(Widget w, int x, int y, int width, int height);
void VorConfigureOrHideWidget(Widget w, int x, int y, int width, int height);
void VorResizeWidget(Widget w, int width, int height);
void VorMoveWidget(Widget w, int x, int y);
void VorPreferredGeometry(Widget w, Dimension* width, Dimension* height);
void VorResize(Widget w);
void VorExpose(Widget w, XEvent* event, Region region);
void VorSetManagedState(Widget w, Boolean managed);
void VorToggleManagedState(Widget w);

// XRectangle holds 16-bit fields, so larger values do not survive: a width of 70000 would be
// stored as 70000 - 65536 = 4464.
XRectangle* VorRectSet(XRectangle* r, int x, int y, int width, int height);
// The destination comes first, as in memcpy.
void VorRectCopy(XRectangle* to, const XRectangle* from);
Boolean VorPointInRect(const XRectangle* r, int x, int y);
// Key, button, motion and crossing events carry a pointer position, but many other types do not.
// Check the result before using *x and *y.
Boolean VorEventGetXY(XEvent* event, int* x, int* y);
Boolean VorEventGetRootXY(XEvent* event, int* x, int* y);
Modifiers VorEventGetModifiers(XEvent* event);

GC VorAllocateStringGc(Widget w, XmFontList fontList, Pixel foreground, Pixel background, Boolean sensitive);
GC VorAllocateColorGc(Widget w, Pixel foreground, Pixel background, Boolean sensitive);
// X requires a tile to have the same root and depth as the GC it is set in.
GC VorAllocateTileGc(Widget w, Pixmap tile);
GC VorAllocateClipGc(Widget w);
// Xor drawing undoes itself: a GC pixel of 6 turns 3 into 5, and a second pass turns 5 back into
// 3. An outline must be redrawn with identical geometry to disappear.
GC VorAllocateXorGc(Widget w, int lineWidth, Pixel foreground, Pixel background);
GC VorAllocatePlainGc(Widget w);

void VorDrawRectangle(Display* dpy, Drawable d, GC gc, Position x, Position y, Dimension width, Dimension height,
                      Dimension thickness);
// Takes a Window where the drawing calls take a Drawable, because X can clear windows but not
// pixmaps. XClearArea reads a zero width or height as reaching to the window's edge, not as empty.
void VorClearRectangleFrame(Display* dpy, Window window, Position x, Position y, Dimension width, Dimension height,
                            Dimension thickness, Boolean exposures);
void VorDrawVerticalLines(Display* dpy, Drawable d, GC gc, Position x, Position y, Dimension height,
                          Dimension thickness);
void VorDrawHorizontalLines(Display* dpy, Drawable d, GC gc, Position x, Position y, Dimension width,
                            Dimension thickness);
void VorFillCheckerboard(Display* dpy, Drawable d, GC gc, Position x, Position y, Dimension width, Dimension height,
                         Dimension period);
void VorDrawMotifArrow(Display* dpy, Drawable d, GC top, GC bottom, GC centre, Position x, Position y, Dimension width,
                       Dimension height, unsigned char direction, Dimension shadow, Boolean swap);
void VorFillArrow(Display* dpy, Drawable d, GC gc, Position x, Position y, Dimension width, Dimension height,
                  int direction);

// With no display argument this can judge the id value but cannot ask the server whether the
// pixmap exists.
Boolean VorPixmapGood(Pixmap pixmap);
Boolean VorPixmapExtent(Display* dpy, Pixmap pixmap, Dimension* width, Dimension* height, int* depth);
// A pixmap the client made and keeps (an icon) has its size and depth
// noted when it is made, so that its checks answer without a round trip to
// the server. Whoever frees a noted pixmap forgets it first; the notes of a
// display go when it closes.
void VorNotePixmapExtent(Display* dpy, Pixmap pixmap, Dimension width, Dimension height, int depth);
// X ids can be reused after a free, so a stale note would give a new pixmap the old one's size and
// depth. The display is part of the key because ids from different servers can coincide.
void VorForgetPixmapExtent(Display* dpy, Pixmap pixmap);
Pixmap VorInsensitiveTile(Screen* screen, int depth, Pixel foreground, Pixel background);
void VorPixmapFill(Display* dpy, Drawable d, GC gc, Dimension width, Dimension height);
Pixmap VorPixmapCheck(Widget w, Pixmap pixmap, Dimension* width, Dimension* height);
void VorPixmapCheckResource(Widget w, Pixmap* pixmap, Dimension* width, Dimension* height, const char* name);
Pixmap VorSharedBufferAllocate(Widget w);
// Takes no arguments, so it can answer just from state left by earlier calls such as
// VorSharedBufferAllocate. Other widgets may draw into a shared buffer, so its contents should not
// be relied on between redraws.
Pixmap VorSharedBufferPixmap();

XmString VorXmStringCopy(Widget w, XmString string, const char* text);
String VorXmStringGetText(XmString string, XmStringCharSet charset);
void VorSetXmStringResource(Widget w, const char* name, XmStringCharSet charset, const char* text);
XmFontList VorFontListCopy(Widget w, XmFontList fontList, unsigned char kind);
Pixel VorSelectPixel(Widget w, Pixel background);

void VorShellAddCloseCallback(Widget shell, XtCallbackProc callback, XtPointer data);
// Xt removes a callback when both the procedure and the data match, so pass the same pair that was
// added.
void VorShellRemoveCloseCallback(Widget shell, XtCallbackProc callback, XtPointer data);
void VorOverrideTranslations(Widget w, const char* table);
Widget VorFindModalDialogShell(Widget w);

XtPointer VorWidgetSelf(Widget w);
XmFontList VorFontListOf(Widget w);
Boolean VorToggleButtonGetState(Widget w);
void VorChildrenGet(Widget w, WidgetList* children, Cardinal* count);
Cardinal VorNumPopups(Widget w);
WidgetList VorPopupList(Widget w);
Widget VorPopupAt(Widget w, Cardinal index);
Cardinal VorPopupsCountAlive(Widget w);
void VorChildrenDestroy(Widget w);
void VorChildrenAddCallback(Widget w, const char* name, XtCallbackProc proc, XtPointer data);
void VorChildrenRemoveCallback(Widget w, const char* name, XtCallbackProc proc, XtPointer data);
void VorChildrenAddEventHandler(Widget w, EventMask mask, Boolean nonMaskable, XtEventHandler proc, XtPointer data);
// Xt identifies a handler by its procedure and data together, and the mask says which events to
// drop. Pass the values used when adding, or the handler may stay installed.
void VorChildrenRemoveEventHandler(Widget w, EventMask mask, Boolean nonMaskable, XtEventHandler proc, XtPointer data);
Cursor VorCursorBitmapCursor(Widget w);

Widget VorDescendantFindByWindow(Widget w, Window window, int flags, Boolean popups);
Widget VorDescendantFindByCoordinates(Widget w, int x, int y);
Widget VorAncestorFindByWindow(Widget w, Window window, int flags);
Widget VorAppShellAncestor(Widget w);

void VorFillCross(Display* dpy, Drawable d, GC gc, Position x, Position y, Dimension width, Dimension height,
                  Dimension thickness);
// The two unnamed Positions still have to be passed before offset. Leaving one out shifts integer
// arguments that convert to each other silently.
void VorDrawShadowsAround(Widget manager, Widget child, Position, Position, Dimension offset, Dimension thickness,
                          unsigned char type);
Boolean VorDrawableGeometry(Display* dpy, Drawable d, int* x, int* y, unsigned int* width, unsigned int* height);

void VorMenuPositionXY(Widget menu, int rootX, int rootY);
int VorMenuItemPositionIndex(Widget item);
Widget VorMenuItemNextItem(Widget item);
Widget VorMenuItemPreviousItem(Widget item);
unsigned char VorMenuType(Widget menu);
Boolean VorIsOptionMenu(Widget w);
Boolean VorMenuIsFull(Widget menu);
Widget VorMenuFindLastMoreCascade(Widget menu, const char* name);
Widget VorMenuGetMoreMenu(Widget menu, const char* name);
void VorOptionMenuSetItem(Widget optionMenu, int index);
int VorOptionMenuGetItem(Widget optionMenu);
// The two new widgets come back through cascade and pulldown, since the function itself returns
// nothing.
void VorMenuCreatePulldownPane(Widget parent, const char* cascadeName, const char* pulldownName,
                               WidgetClass cascadeClass, Widget* cascade, Widget* pulldown);
Boolean VorDisplayGetUserGrabbed(Widget w);
void VorDisplaySetUserGrabbed(Widget w, Boolean grabbed);

// A window manager usually reparents a shell into a frame of its own, so the frame's corner can
// differ from the shell's position by the width of the decorations.
Boolean VorShellGetFramePosition(Widget w, int* x, int* y);
int VorShellGetGeometry(Widget shell, int* x, int* y, unsigned int* width, unsigned int* height);
void VorShellSetIconicState(Widget shell, Boolean iconic);
Boolean VorShellGetIconicState(Widget shell);
// Mapping a shell goes through the window manager and is asynchronous, so popping it up does not
// make it viewable at once. Requests such as XSetInputFocus fail with BadMatch on a window that is
// not yet viewable.
void VorWaitForShellViewable(Widget w);
Boolean VorIsSunWindowManager(Widget w);
void VorAddActions(Widget w, XtActionList actions, Cardinal count);
using VorSleepProc = void (*)(Widget w);
void VorAppSleep(Widget w, VorSleepProc proc, int milliseconds);
