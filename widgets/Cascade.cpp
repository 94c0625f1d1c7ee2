// VorCascade. The menu is a popup child of the button; while it is down its
// menuPost stays "<Btn3Down>", and arming switches it to "<Btn1Down>" so the
// press that armed the button can drive the posted menu. A post waits for
// mappingDelay and happens only if the button is still armed and the pointer
// still inside.
#include "widgets/Cascade.h"

#include <cstring>

#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>
#include <Xm/CascadeB.h>
#include <Xm/CascadeBG.h>
#include <Xm/DrawP.h>
#include <Xm/RowColumn.h>
#include <Xm/RowColumnP.h>

#include "compat/vorclass.h"
#include "widgets/ButtonP.h"

// Implements the cascade as an Xt subclass of VorButton whose Initialize creates the menu and
// hooks the events that drive it. Arming runs the cascading callback, then either starts the timer
// or goes straight to Post, which positions the menu and hands it to Motif. The map and unmap
// events of the menu's shell, not the post call, change popped_up and run the popup and popdown
// callbacks. The public functions near the end go through the same actions and Post, so program
// and pointer share one state.
extern "C" void _XmPostPopupMenu(Widget, XEvent*);

namespace {

struct VorCascadeClassPart {
  XtPointer extension;
};
// The parts up to vor_button_class must match VorButtonClassRec exactly, because inherited code
// reads this record as if it were that one.
struct VorCascadeClassRec {
  CoreClassPart core_class;
  XmPrimitiveClassPart primitive_class;
  VorPrimitiveClassPart vor_primitive_class;
  VorLabelClassPart vor_label_class;
  VorButtonClassPart vor_button_class;
  VorCascadeClassPart vor_cascade_class;
};
struct VorCascadePart {
  XtCallbackList popdown_callback, popup_callback, cascading_callback, tear_callback;
  // The row column itself; its parent is the popup shell, which is why the code uses
  // XtParent(menu) for mapping events.
  Widget menu;
  int mapping_delay;
  unsigned char alignment, location;
  // popped_up follows the shell's MapNotify and UnmapNotify, so it lags a post or unpost request
  // until the event has been dispatched.
  Boolean popped_up, match_width;
  unsigned char arrow_direction, arrow_location;
  Boolean draw_arrow, torn, allow_tear_off;
  // After Initialize this is the class's own XtNewString copy or null, and SetTitle and Destroy
  // free it.
  String torn_shell_title;
  // Zero means that no post is pending.
  XtIntervalId timer;
  Cursor menu_cursor;
  Position arrow_x, arrow_y;
  Dimension arrow_width, arrow_height;
};
struct VorCascadeRec {
  CorePart core;
  XmPrimitivePart primitive;
  VorPrimitivePart vor_primitive;
  VorLabelPart vor_label;
  VorButtonPart vor_button;
  VorCascadePart vor_cascade;
};
#define VC(w) (reinterpret_cast<VorCascadeRec*>(w)->vor_cascade)

#define R VorResource
#define Off(field) XtOffsetOf(VorCascadeRec, vor_cascade.field)
// These defaults reappear as the fallbacks in ValidateLocations and Initialize, so change them
// together. The delay is in milliseconds, as XtAppAddTimeOut expects.
XtResource kResources[] = {
    R(XmNcascadingCallback, XmCCallback, XmRCallback, sizeof(XtCallbackList), Off(cascading_callback), XmRImmediate, 0),
    R(XmNpopdownCallback, XmCCallback, XmRCallback, sizeof(XtCallbackList), Off(popdown_callback), XmRImmediate, 0),
    R(XmNpopupCallback, XmCCallback, XmRCallback, sizeof(XtCallbackList), Off(popup_callback), XmRImmediate, 0),
    R(XmNsubmenuTearCallback, XmCCallback, XmRCallback, sizeof(XtCallbackList), Off(tear_callback), XmRImmediate, 0),
    R(XmNmappingDelay, XmCMappingDelay, XmRInt, sizeof(int), Off(mapping_delay), XmRImmediate, 250),
    R(XmNsubMenuId, "ReadOnly", XmRWidget, sizeof(Widget), Off(menu), XmRImmediate, nullptr),
    R(XmNsubMenuAlignment, "SubMenuAlignment", XmRAlignment, sizeof(unsigned char), Off(alignment), XmRImmediate,
      XmALIGNMENT_BEGINNING),
    R(XmNsubMenuLocation, "SubMenuLocation", "LocationType", sizeof(unsigned char), Off(location), XmRImmediate,
      XmLOCATION_SOUTH),
    R(XmNpoppedUp, "ReadOnly", XmRBoolean, sizeof(Boolean), Off(popped_up), XmRImmediate, False),
    R(XmNmatchSubMenuWidth, "MatchSubMenuWidth", XmRBoolean, sizeof(Boolean), Off(match_width), XmRImmediate, False),
    R(XmNtorn, "ReadOnly", XmRBoolean, sizeof(Boolean), Off(torn), XmRImmediate, False),
    R(XmNallowTearOff, XmCBoolean, XmRBoolean, sizeof(Boolean), Off(allow_tear_off), XmRImmediate, False),
    R(XmNtornShellTitle, "TornShellTitle", XmRString, sizeof(String), Off(torn_shell_title), XmRImmediate, nullptr),
    R(XmNcascadeArrowDirection, "CascadeArrowDirection", XmRArrowDirection, sizeof(unsigned char), Off(arrow_direction),
      XmRImmediate, XmARROW_DOWN),
    R(XmNcascadeArrowLocation, "CascadeArrowLocation", "LocationType", sizeof(unsigned char), Off(arrow_location),
      XmRImmediate, XmLOCATION_SOUTH_WEST),
    R(XmNcascadeArrowHeight, "CascadeArrowHeight", XmRVerticalDimension, sizeof(Dimension), Off(arrow_height),
      XmRImmediate, 3),
    R(XmNcascadeArrowWidth, "CascadeArrowWidth", XmRHorizontalDimension, sizeof(Dimension), Off(arrow_width),
      XmRImmediate, 5),
    R(XmNdrawCascadeArrow, "DrawCascadeArrow", XmRBoolean, sizeof(Boolean), Off(draw_arrow), XmRImmediate, False),
};
XmSyntheticResource kSynResources[] = {
    VorVerticalPixels(XmNcascadeArrowHeight, Off(arrow_height)),
    VorHorizontalPixels(XmNcascadeArrowWidth, Off(arrow_width)),
};
#undef Off
#undef R

void Warn(Widget w, const char* message) { VorWarning(w, message, "Cascade", __LINE__); }

void Flush(Widget w) { XFlush(XtDisplay(w)); }

// An empty list costs no flush. Otherwise the flush sends whatever the callbacks drew or requested
// to the server at once, without waiting for the event loop.
void Invoke(Widget w, XtCallbackList list, int reason, XEvent* event) {
  if (!list) return;
  XmAnyCallbackStruct data = {reason, event};
  XtCallCallbackList(w, list, &data);
  Flush(w);
}

// Does nothing once the menu is gone, so handlers can call it during teardown.
void SetMenuPost(Widget w, const char* post) {
  if (VorIsLiveWidget(VC(w).menu)) XtVaSetValues(VC(w).menu, XmNmenuPost, post, nullptr);
}

// The shell is checked as well as the menu, since either may already be on its way to destruction.
bool MenuAlive(Widget w) { return VorIsLiveWidget(VC(w).menu) && VorIsLiveWidget(XtParent(VC(w).menu)); }

bool MenuHasChildren(Widget w) { return VorIsLiveWidget(VC(w).menu) && VorNumChildren(VC(w).menu) > 0; }

// VorButton's own actions, which this class's replace and then call.
XtActionProc ButtonAction(const char* name) { return VorClassActionProc(vorButtonWidgetClass, name); }

int g_posts = 0;  // counts posts, so that arm-and-post posts once

void Post(Widget w, XEvent* given) {
  if (!MenuAlive(w) || !MenuHasChildren(w) || VC(w).torn) return;
  // Counted after the refusals above, so a call that posts nothing leaves the counter alone;
  // VorCascadeArmAndPost depends on that.
  g_posts++;
  Widget menu = VC(w).menu;
  XEvent event;
  if (given) {
    // Works on a copy, because the root coordinates are overwritten below and the caller's event
    // must keep its own.
    event = *given;
    if (event.type == ButtonPress) event.xbutton.state = AnyModifier;
  } else {
    // The timer has no event to pass on, so a button 1 press is made up, which agrees with the
    // "<Btn1Down>" set by ArmAction. Clearing the union first leaves no field undefined, and time
    // 0 is CurrentTime.
    std::memset(&event, 0, sizeof event);
    XButtonEvent& b = event.xbutton;
    b.type = ButtonPress;
    b.display = XtDisplay(w);
    b.window = XtWindow(w);
    b.root = RootWindowOfScreen(XtScreen(w));
    b.subwindow = None;
    b.time = 0;
    b.state = AnyModifier;
    b.button = 1;
    b.same_screen = True;
  }
  // The inset from the widget's outer edge to its visible body; the raise border counts only when
  // raise_on_enter reserves it.
  int m = VPrim(w).highlight_thickness + (VB(w).raise_on_enter ? VB(w).raise_border_thickness : 0);
  int rx = VorRootX(w), ry = VorRootY(w);
  int width = w->core.width, menuWidth = menu->core.width;
  int x;
  // With rx 200, width 100, menu width 160 and m 2, beginning gives 202, centre 170 and end 138. A
  // menu wider than its button therefore reaches out to the left for the last two.
  switch (VC(w).alignment) {
    case XmALIGNMENT_CENTER: x = rx + (width - menuWidth) / 2; break;
    case XmALIGNMENT_END: x = rx + width - menuWidth - m; break;
    default: x = rx + m;
  }
  event.xbutton.x_root = x;
  // The menu's top meets the bottom of the visible body: ry 50, height 24 and m 2 give 72.
  event.xbutton.y_root = ry + w->core.height - m;
  // XmMenuPosition takes the place from x_root and y_root, so both must be filled in before this
  // call.
  XmMenuPosition(menu, &event.xbutton);
  if (!XtWindow(menu)) XtRealizeWidget(menu);
  // The sync lets the server catch up, and XmUpdateDisplay then handles pending exposures, so the
  // button is painted before the menu takes over the pointer.
  XSync(XtDisplay(w), False);
  XmUpdateDisplay(w);
  _XmPostPopupMenu(menu, &event);
}

void PostTimeout(XtPointer data, XtIntervalId*) {
  Widget w = static_cast<Widget>(data);
  // Xt has already dropped a timer that fires. Clearing the id first keeps CancelTimer from
  // removing a stale one.
  VC(w).timer = 0;
  if (VB(w).armed && VP(w).pointer_inside) Post(w, nullptr);
}

void CancelTimer(Widget w) {
  if (VC(w).timer) XtRemoveTimeOut(VC(w).timer);
  VC(w).timer = 0;
}

// Does nothing while the menu is up, so a second press cannot run the cascading callback again. An
// empty or torn-off menu still lets the button arm, but posts nothing.
void ArmAction(Widget w, XEvent* event, String* params, Cardinal* n) {
  if (!VorIsSensitive(w) || VC(w).popped_up) return;
  ButtonAction("Arm")(w, event, params, n);
  // Runs before the children are counted, so a callback can fill an empty menu just in time for
  // this post.
  Invoke(w, VC(w).cascading_callback, XmCR_CASCADING, event);
  if (!MenuHasChildren(w) || VC(w).torn) return;
  // Arming again restarts the delay; without this the older timer would go on running with its id
  // lost.
  CancelTimer(w);
  SetMenuPost(w, "<Btn1Down>");
  // A delay of zero or less posts at once with the real event, while a positive one leaves the
  // post to PostTimeout.
  if (VC(w).mapping_delay > 0)
    VC(w).timer = XtAppAddTimeOut(XtWidgetToApplicationContext(w), VC(w).mapping_delay, PostTimeout, w);
  else Post(w, event);
}

void ActivateAction(Widget w, XEvent* event, String* params, Cardinal* n) {
  // Reset before the button's Activate, so its callbacks find the menu back on its resting button.
  SetMenuPost(w, "<Btn3Down>");
  ButtonAction("Activate")(w, event, params, n);
}

// A pending timer is not cancelled here; PostTimeout decides by testing armed when it fires.
// ShellStructure calls this with a null event and null params.
void DisarmAction(Widget w, XEvent* event, String* params, Cardinal* n) {
  if (!VorIsSensitive(w)) return;
  ButtonAction("Disarm")(w, event, params, n);
  SetMenuPost(w, "<Btn3Down>");
}

// Xt looks up action names in the subclass's table before the superclass's, so translations naming
// these three arrive here first and reach VorButton's versions through ButtonAction.
XtActionsRec kActions[] = {
    {const_cast<char*>("Arm"), ArmAction},
    {const_cast<char*>("Activate"), ActivateAction},
    {const_cast<char*>("Disarm"), DisarmAction},
};

// A press of button 2 or 3 would otherwise leave the menu's passive grab
// holding the pointer.
void UngrabOnOtherButtons(Widget w, XtPointer, XEvent* event, Boolean*) {
  // Button 1 is let through, because its press is the one that drives the posted menu.
  if (event->type != ButtonPress || event->xbutton.button < 2 || !VorIsLiveWidget(VC(w).menu)) return;
  // Xt forgets its own record of the grab; the server grab (passive or the
  // press's own) is released directly.
  XtUngrabPointer(VC(w).menu, event->xbutton.time);
  // Uses the press's time because the server ignores an ungrab older than the latest grab, so a
  // newer grab survives.
  XUngrabPointer(XtDisplay(w), event->xbutton.time);
}

// Registered on the menu's shell, so the widget argument is the shell and the cascade comes in as
// data.
void ShellStructure(Widget, XtPointer data, XEvent* event, Boolean*) {
  Widget w = static_cast<Widget>(data);
  if (event->type == MapNotify) {
    SetMenuPost(w, "<Btn3Down>");
    // Set before the callbacks, so they already see the menu as up and ArmAction refuses to start
    // another post.
    VC(w).popped_up = True;
    Invoke(w, VC(w).popup_callback, XmCR_POPUP, event);
  } else if (event->type == UnmapNotify) {
    // However the menu went down, by a choice, a click elsewhere or an unmanage, the unmap ends
    // here and disarms the button.
    Cardinal zero = 0;
    DisarmAction(w, nullptr, nullptr, &zero);
    // Needed although DisarmAction does the same, because that returns early on an insensitive
    // button and would leave "<Btn1Down>" in force.
    SetMenuPost(w, "<Btn3Down>");
    VC(w).popped_up = False;
    Invoke(w, VC(w).popdown_callback, XmCR_POPDOWN, event);
  }
}

// Serves both the activate and deactivate callbacks of the menu. The torn flag is updated even
// when no tear callback is registered, because Post and ArmAction rely on it to hold back a
// torn-off menu.
void TearOff(Widget, XtPointer data, XtPointer call) {
  Widget w = static_cast<Widget>(data);
  auto* any = static_cast<XmAnyCallbackStruct*>(call);
  if (any->reason == XmCR_TEAR_OFF_ACTIVATE || any->reason == XmCR_TEAR_OFF_DEACTIVATE)
    VC(w).torn = any->reason == XmCR_TEAR_OFF_ACTIVATE;
  if (!VC(w).tear_callback) return;
  VorSubmenuTearCallbackStruct s = {XmCR_SUBMENU_TEAR, any->event, VC(w).torn};
  XtCallCallbackList(w, VC(w).tear_callback, &s);
  Flush(w);
}

void SetTearOffModel(Widget w) {
  XtVaSetValues(VC(w).menu, XmNtearOffModel, VC(w).allow_tear_off ? XmTEAR_OFF_ENABLED : XmTEAR_OFF_DISABLED, nullptr);
}

// A menu shell has no title of its own: the torn-off window takes the
// menu's tear-off title.
void SetTitle(Widget w, const char* title) {
  // The old copy is freed before the new one is made, so title must not point into it. XtFree
  // accepts null.
  XtFree(VC(w).torn_shell_title);
  VC(w).torn_shell_title = title ? XtNewString(title) : nullptr;
  // A null title clears the field but leaves the menu's present title as it was.
  if (!VC(w).torn_shell_title || !VorIsLiveWidget(VC(w).menu)) return;
  XmString s = XmStringCreateLocalized(VC(w).torn_shell_title);
  XtVaSetValues(VC(w).menu, XmNtearOffTitle, s, nullptr);
  XmStringFree(s);
}

// The row column frees a replaced tear-off title but not the last one.
void DropTearOffTitle(Widget menu, XtPointer, XtPointer) { XtVaSetValues(menu, XmNtearOffTitle, nullptr, nullptr); }

void ValidateLocations(Widget w) {
  VorRepTypeCheck(w, "LocationType", &VC(w).arrow_location, XmLOCATION_SOUTH_WEST);
  VorRepTypeCheck(w, "LocationType", &VC(w).location, XmLOCATION_SOUTH);
}

void Initialize(Widget request, Widget w, ArgList, Cardinal*) {
  VorCascadePart& c = VC(w);
  ValidateLocations(w);
  VorRepTypeCheck(w, XmRArrowDirection, &c.arrow_direction, XmARROW_DOWN);
  VorRepTypeCheck(w, XmRAlignment, &c.alignment, XmALIGNMENT_BEGINNING);
  // The shell hangs off the root window, whose defaults may differ from the button's. Colormap,
  // depth and visual go together, because X rejects a window whose three disagree with BadMatch.
  Arg args[] = {{const_cast<char*>(XmNcolormap), static_cast<XtArgVal>(w->core.colormap)},
                {const_cast<char*>(XmNdepth), static_cast<XtArgVal>(w->core.depth)},
                {const_cast<char*>(XmNvisual), reinterpret_cast<XtArgVal>(VorShellVisual(w))}};
  // Must come before the handlers, SetTearOffModel and SetTitle, which all work on this menu.
  c.menu = XmCreatePopupMenu(w, const_cast<char*>("PopupMenu"), args, XtNumber(args));
  XtVaSetValues(c.menu, XmNmenuPost, "<Btn3Down>", nullptr);
  XtInsertEventHandler(w, ButtonPressMask, False, UngrabOnOtherButtons, nullptr, XtListHead);
  XtAddEventHandler(XtParent(c.menu), StructureNotifyMask, False, ShellStructure, w);
  XtAddCallback(c.menu, XmNtearOffMenuActivateCallback, TearOff, w);
  XtAddCallback(c.menu, XmNtearOffMenuDeactivateCallback, TearOff, w);
  XtAddCallback(c.menu, XmNdestroyCallback, DropTearOffTitle, nullptr);
  c.timer = 0;
  c.menu_cursor = XmGetMenuCursor(XtDisplay(w));
  SetTearOffModel(w);
  const char* title = c.torn_shell_title;
  // The field still holds the pointer from the resource, which the class does not own. Clearing it
  // keeps SetTitle from freeing that string.
  c.torn_shell_title = nullptr;
  // Without a title the widget's name is used; if the name is empty too, no title is set.
  if (!title && XtName(w)[0]) title = XtName(w);
  SetTitle(w, title);
  VorPrimitiveChainInitialize(request, w, vorCascadeWidgetClass);
}

// The menu is not destroyed here, since Xt destroys a widget's popup children along with it.
void Destroy(Widget w) {
  CancelTimer(w);  // a pending post must not fire on a freed widget
  XtFree(VC(w).torn_shell_title);
}

Boolean SetValues(Widget old, Widget request, Widget w, ArgList, Cardinal*) {
  VorCascadePart& n = VC(w);
  const VorCascadePart& o = VC(old);
  int& config = VP(w).config_flags;
  // The read-only fields are put back first, so the rest of this method works on the real menu.
  // The class itself changes popped_up and torn by writing the fields directly, never through
  // XtSetValues.
  if (VorRestoreReadOnly(n.menu, o.menu)) Warn(w, "XmNsubMenuId is a read-only resource.");
  if (VorRestoreReadOnly(n.popped_up, o.popped_up)) Warn(w, "XmNpoppedUp is a read-only resource.");
  if (VorRestoreReadOnly(n.torn, o.torn)) Warn(w, "XmNtorn is a read-only resource.");
  if (n.allow_tear_off != o.allow_tear_off) SetTearOffModel(w);
  // Compares pointers, not text: an edited string at the same address goes unnoticed, while equal
  // text at a new address is copied again.
  if (n.torn_shell_title != o.torn_shell_title) {
    // The old pointer is the class's copy; the new one belongs to the caller.
    const char* fresh = n.torn_shell_title ? n.torn_shell_title : " ";
    // Putting the old copy back lets SetTitle free it and leaves the caller's string alone. Null
    // was turned into a space because SetTitle would otherwise keep the old title on the menu.
    n.torn_shell_title = o.torn_shell_title;
    SetTitle(w, fresh);
  }
  if (n.alignment != o.alignment) {
    VorRepTypeCheck(w, XmRAlignment, &n.alignment, XmALIGNMENT_BEGINNING);
    config |= 4;
  }
  // Checked before the comparison below, so that it sees the corrected values.
  if (n.arrow_location != o.arrow_location || n.location != o.location) ValidateLocations(w);
  if (n.arrow_location != o.arrow_location || n.arrow_direction != o.arrow_direction ||
      n.arrow_width != o.arrow_width || n.arrow_height != o.arrow_height || n.draw_arrow != o.draw_arrow)
    config |= 6;
  return VorPrimitiveChainSetValues(old, request, w, vorCascadeWidgetClass);
}

// Starts from VorButton's answer and, when matching, replaces the width with the menu's: a button
// that wants 60 over a menu 140 wide reports 140. The height stays the button's.
void PreferredGeometry(Widget w, Dimension* width, Dimension* height) {
  vorButtonClassRec.vor_primitive_class.preferred_geometry(w, width, height);
  if (VC(w).match_width && MenuHasChildren(w)) *width = VC(w).menu->core.width;
}

void LayoutComponents(Widget w) {
  // Label and pixmap are placed first, because the arrow position is derived from pixmap_rect.
  VLC(XtClass(w)).layout_string(w);
  if (VBC(XtClass(w)).layout_pixmap) VBC(XtClass(w)).layout_pixmap(w);
  VorCascadePart& c = VC(w);
  // Returning here leaves arrow_x and arrow_y unset or stale, which is harmless as DrawComponents
  // makes the same size test before reading them.
  if (!c.arrow_width || !c.arrow_height) return;
  const XRectangle& p = VB(w).pixmap_rect;
  XRectangle r = VP(w).widget_rect;
  // The arrow sits against the pixmap if one is shown and has a size, otherwise against the whole
  // widget rectangle.
  if (VB(w).button_layout != XmBUTTON_LABEL_ONLY && p.width && p.height) r = p;
  int x = r.x, y = r.y, rw = r.width, rh = r.height, aw = c.arrow_width, ah = c.arrow_height;
  int ax, ay;
  switch (c.arrow_location) {
    case XmLOCATION_EAST:
      ax = x - aw;
      ay = y + (rh - ah) / 2;
      break;
    case XmLOCATION_NORTH:
      ax = x + (rw - aw) / 2;
      ay = y;
      break;
    case XmLOCATION_NORTH_EAST:
      ax = x - aw;
      ay = y;
      break;
    case XmLOCATION_NORTH_WEST:
      ax = x + rw - aw;
      ay = y;
      break;
    // For a rectangle at 4,4 of 16 by 16 and the default 5 by 3 arrow, ax is 4 + 11 / 2 = 9 and ay
    // is 4 + 16 - 3 = 17.
    case XmLOCATION_SOUTH:
      ax = x + (rw - aw) / 2;
      ay = y + rh - ah;
      break;
    case XmLOCATION_SOUTH_EAST:
      ax = x - aw;
      ay = y + rh - ah;
      break;
    case XmLOCATION_WEST:
      ax = x + rw - aw;
      ay = y + (rh - ah) / 2;
      break;
    // Also takes XmLOCATION_SOUTH_WEST, the default: the same rectangle and arrow give 15,17, the
    // inner lower right corner.
    default:
      ax = x + rw - aw;
      ay = y + rh - ah;
      break;
  }
  c.arrow_x = ax;
  c.arrow_y = ay;
}

// Calls the methods through the widget's own class and skips null ones, so a subclass can replace
// or omit a component. The arrow comes last and so lies on top of the pixmap.
void DrawComponents(Widget w, XEvent* e, Region r, XRectangle* clip) {
  const VorLabelClassPart& l = VLC(XtClass(w));
  const VorButtonClassPart& b = VBC(XtClass(w));
  if (l.draw_string) l.draw_string(w, e, r, clip);
  if (b.draw_pixmap) b.draw_pixmap(w, e, r, clip);
  if (b.draw_raise_border) b.draw_raise_border(w, e, r, clip);
  const VorCascadePart& c = VC(w);
  if (!c.draw_arrow || !c.arrow_width || !c.arrow_height) return;
  // The stored position is for the unarmed state. While armed, an offset of 1 moves an arrow at
  // 15,17 to 16,18 without a new layout.
  int shift = VB(w).armed ? VB(w).arm_offset : 0;
  Display* dpy = XtDisplay(w);
  Drawable d = VorPrimitiveDrawable(w);
  if (VB(w).emulate_motif) {
    GC top = VPrim(w).top_shadow_GC;
    VorDrawMotifArrow(dpy, d, top, VPrim(w).bottom_shadow_GC, top, c.arrow_x + shift, c.arrow_y + shift, c.arrow_width,
                      c.arrow_height, c.arrow_direction, 2, VB(w).armed);
  } else {
    // Asking the class for the label GC keeps the arrow in the colour the label currently has; the
    // plain label GC is the fallback.
    GC gc = l.get_label_gc ? l.get_label_gc(w) : VL(w).label_GC;
    VorFillArrow(dpy, d, gc, c.arrow_x + shift, c.arrow_y + shift, c.arrow_width, c.arrow_height, c.arrow_direction);
  }
}

}  // namespace

// Initializers follow the part order of VorCascadeClassRec. The inherit markers are placeholders
// that class initialization swaps for the superclass's functions, so such a slot must not be
// called before then.
static VorCascadeClassRec vorCascadeClassRec = {
    VorMakeCoreClass({.superclass = reinterpret_cast<WidgetClass>(&vorButtonClassRec),
                      .class_name = "VorCascade",
                      .widget_size = sizeof(VorCascadeRec),
                      .initialize = Initialize,
                      .actions = kActions,
                      .resources = kResources,
                      .destroy = Destroy,
                      .set_values = SetValues}),
    {XmInheritBorderHighlight, XmInheritBorderUnhighlight, XtInheritTranslations, XmInheritArmAndActivate,
     kSynResources, XtNumber(kSynResources), nullptr},
    {VorInheritBitGravity, PreferredGeometry, VorInheritGeometry, VorInheritUpdateRect, nullptr, LayoutComponents,
     VorInheritDraw, VorInheritDraw, DrawComponents, nullptr},
    {reinterpret_cast<XtWidgetProc>(_XtInherit), VorInheritDraw, VorInheritDraw, VorInheritGc, VorInheritGc, nullptr},
    {reinterpret_cast<XtWidgetProc>(_XtInherit), VorInheritDraw, VorInheritDraw, nullptr, nullptr},
    {nullptr},
};

WidgetClass vorCascadeWidgetClass = reinterpret_cast<WidgetClass>(&vorCascadeClassRec);

Boolean VorIsCascade(Widget w) { return w && XtIsSubclass(w, vorCascadeWidgetClass); }

Widget VorCreateCascade(Widget parent, const char* name, ArgList args, Cardinal count) {
  return XtCreateWidget(name, vorCascadeWidgetClass, parent, args, count);
}

// True means the request was taken, not that a menu is up: Post still declines an empty one. The
// fields are read without a class check, so w must be a VorCascade.
Boolean VorCascadeArmAndPost(Widget w, XEvent* event) {
  if (!VorIsLiveWidget(w) || VC(w).popped_up || VC(w).torn || !MenuAlive(w)) return False;
  Cardinal zero = 0;
  int before = g_posts;
  ArmAction(w, event, nullptr, &zero);
  // With a delay of 250, ArmAction only started a timer, which is dropped here in favour of an
  // immediate post. With a delay of 0 it has already posted and raised g_posts, so the test below
  // prevents a second post.
  CancelTimer(w);
  if (g_posts == before) Post(w, event);
  return True;
}

Boolean VorCascadeDisarmAndUnpost(Widget w, XEvent* event) {
  if (!VorIsLiveWidget(w) || !VC(w).popped_up) return False;
  Cardinal zero = 0;
  DisarmAction(w, event, nullptr, &zero);
  // Unmanaging the menu takes its shell down. The later UnmapNotify clears popped_up and runs the
  // popdown callbacks, so both may still be outstanding on return.
  if (MenuAlive(w)) XtUnmanageChild(VC(w).menu);
  return True;
}

// Either output pointer may be null. A dead widget or menu yields a null list and a count of 0.
void VorCascadeGetChildren(Widget w, WidgetList* children, Cardinal* count) {
  bool ok = VorIsLiveWidget(w) && VorIsLiveWidget(VC(w).menu);
  if (children) *children = ok ? VorChildrenList(VC(w).menu) : nullptr;
  if (count) *count = ok ? VorNumChildren(VC(w).menu) : 0;
}

void VorCascadeDestroyChildren(Widget w) {
  if (!VorIsLiveWidget(w) || !VorIsLiveWidget(VC(w).menu)) return;
  Widget menu = VC(w).menu;
  Cardinal n = VorNumChildren(menu);
  // A copy is walked because destroying children can change the menu's own list. The extra byte
  // keeps the request above zero for an empty menu.
  WidgetList copy = reinterpret_cast<WidgetList>(XtMalloc(n * sizeof(Widget) + 1));
  std::memcpy(copy, VorChildrenList(menu), n * sizeof(Widget));
  // Each entry is tested again, since destroying one child may already have taken a later one with
  // it.
  for (Cardinal i = 0; i < n; ++i)
    if (VorIsLiveWidget(copy[i])) XtDestroyWidget(copy[i]);
  XtFree(reinterpret_cast<char*>(copy));
  XmUpdateDisplay(w);
  XFlush(XtDisplay(w));
}

Widget VorCascadeSubMenu(Widget w) {
  if (!VorIsLiveWidget(w)) return nullptr;
  // The class is tested before VC is used, because a Motif cascade button has no such part and
  // must be asked through its resource. Other widgets give null.
  if (VorIsCascade(w)) return VC(w).menu;
  if (XmIsCascadeButton(w) || XmIsCascadeButtonGadget(w)) {
    Widget menu = nullptr;
    XtVaGetValues(w, XmNsubMenuId, &menu, nullptr);
    return menu;
  }
  return nullptr;
}
