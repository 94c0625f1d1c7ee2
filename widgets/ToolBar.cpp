// VorToolBar. Buttons are forced to the largest button's size unless told
// otherwise, separators and labels keep their length along the bar and get a
// percentage of its thickness; nothing wraps. Radio behaviour and selection
// are kept by hooks on the buttons' own callbacks.
#include <algorithm>
#include <climits>
#include <cstdint>

#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>
#include <Xm/DrawP.h>
#include <Xm/LabelG.h>
#include <Xm/LabelP.h>
#include <Xm/RepType.h>
#include <Xm/SeparatoG.h>
#include <Xm/Separator.h>

#include "compat/vorclass.h"
#include "widgets/Cascade.h"
#include "widgets/ToolBarP.h"

namespace {

// Places children one after another along the bar's orientation and keeps track of one active and
// one selected button. CountChildren stores the largest child size in the instance record;
// PreferredGeometry and LayoutChildren both work from it, so the space asked for and the space
// used follow the same rules. GeometryManager tries out a child's request against those values
// before it asks for a new bar size. Presses and selections arrive through callbacks hooked onto
// the buttons, pass through MakeActive or MakeSelected and end in Notify. Changes made through
// resources or the public functions take the same path without notifying.
#define R VorResource
#define Off(field) XtOffsetOf(VorToolBarRec, vor_tool_bar.field)
// With XmRImmediate the last column is the default value itself, not an address. Each size must
// match the type of the field at that offset, as Xt copies that many bytes.
XtResource kResources[] = {
    R(XmNbutton3DownCallback, XmCCallback, XmRCallback, sizeof(XtCallbackList), Off(button_3_down_callback),
      XmRImmediate, 0),
    R(XmNbutton3UpCallback, XmCCallback, XmRCallback, sizeof(XtCallbackList), Off(button_3_up_callback), XmRImmediate,
      0),
    R(XmNselectionChangedCallback, XmCCallback, XmRCallback, sizeof(XtCallbackList), Off(selection_changed_callback),
      XmRImmediate, 0),
    R(XmNvalueChangedCallback, XmCCallback, XmRCallback, sizeof(XtCallbackList), Off(value_changed_callback),
      XmRImmediate, 0),
    R(XmNbuttonLayout, "ButtonLayout", "ButtonLayout", sizeof(unsigned char), Off(button_layout), XmRImmediate,
      XmBUTTON_LABEL_ONLY),
    R(XmNseparatorThickness, "SeparatorThickness", XmRInt, sizeof(int), Off(separator_thickness), XmRImmediate, 50),
    R(XmNraised, "Raised", XmRBoolean, sizeof(Boolean), Off(raised), XmRImmediate, False),
    R(XmNraiseBorderThickness, "RaiseBorderThickness", XmRHorizontalDimension, sizeof(Dimension),
      Off(raise_border_thickness), XmRImmediate, 0),
    R(XmNchildUsePreferredHeight, "ChildUsePreferredHeight", XmRBoolean, sizeof(Boolean),
      Off(child_use_preferred_height), XmRImmediate, False),
    R(XmNchildUsePreferredWidth, "ChildUsePreferredWidth", XmRBoolean, sizeof(Boolean), Off(child_use_preferred_width),
      XmRImmediate, False),
    R(XmNchildForceHeight, "ChildForceHeight", XmRBoolean, sizeof(Boolean), Off(child_force_height), XmRImmediate,
      True),
    R(XmNchildForceWidth, "ChildForceWidth", XmRBoolean, sizeof(Boolean), Off(child_force_width), XmRImmediate, True),
    R(XmNradioBehavior, XmCRadioBehavior, XmRBoolean, sizeof(Boolean), Off(radio_behavior), XmRImmediate, False),
    R(XmNactiveButton, "ActiveButton", XmRWidget, sizeof(Widget), Off(active_button), XmRImmediate, nullptr),
    R(XmNselectedButton, "SelectedButton", XmRWidget, sizeof(Widget), Off(selected_button), XmRImmediate, nullptr),
    R(XmNselectionModifiers, "SelectionModifiers", VorRModifiers, sizeof(unsigned int), Off(selection_modifiers),
      XmRImmediate, 0),
    R(XmNselectionPolicy, XmCSelectionPolicy, "ToolBarSelectionPolicy", sizeof(unsigned char), Off(selection_policy),
      XmRImmediate, XmTOOL_BAR_SELECT_NONE),
    R(XmNallowWrap, XmCBoolean, XmRBoolean, sizeof(Boolean), Off(allow_wrap), XmRImmediate, False),
    R(XmNmaxNumColumns, "MaxNumColumns", XmRCardinal, sizeof(Cardinal), Off(max_num_columns), XmRImmediate, 10),
    R(XmNmaxNumRows, "MaxNumRows", XmRCardinal, sizeof(Cardinal), Off(max_num_rows), XmRImmediate, 10),
    R(XmNmaxChildHeight, "ReadOnly", XmRVerticalDimension, sizeof(Dimension), Off(max_child_height), XmRImmediate, 0),
    R(XmNmaxChildWidth, "ReadOnly", XmRHorizontalDimension, sizeof(Dimension), Off(max_child_width), XmRImmediate, 0),
};
// Motif uses this table to convert the thickness between pixels and the widget's unit type when it
// is set or read.
XmSyntheticResource kSynResources[] = {
    VorHorizontalPixels(XmNraiseBorderThickness, Off(raise_border_thickness)),
};
#undef Off
#undef R

void Warn(Widget w, const char* message) { VorWarning(w, message, "ToolBar", __LINE__); }

// Layout runs in int and is stored in 16-bit fields.
Dimension Dim(int v) { return static_cast<Dimension>(v < 0 ? 0 : v > USHRT_MAX ? USHRT_MAX : v); }
// Keeps negative values, unlike Dim: centring a child 30 thick in a bar 20 thick gives (20 - 30) /
// 2 = -5, which overhangs equally on both sides.
Position Pos(int v) { return static_cast<Position>(v < SHRT_MIN ? SHRT_MIN : v > SHRT_MAX ? SHRT_MAX : v); }

bool IsButtonChild(Widget c) { return VorIsButton(c) || VorIsCascade(c); }

// Labels are grouped with separators because both keep their own length along the bar. The size
// and layout loops test IsButtonChild first, so a widget matching both tests is treated as a
// button.
bool IsSeparatorLike(Widget c) {
  return XmIsSeparator(c) || XmIsSeparatorGadget(c) || XmIsLabel(c) || XmIsLabelGadget(c) || VorIsLabel(c);
}

// The order of the tests matters: a child must be alive and at least a RectObj before its managed
// state and constraint record are read. Private components are left out because a subclass places
// them itself.
bool LaidOut(Widget c) {
  return VorIsLiveWidget(c) && XtIsRectObj(c) && XtIsManaged(c) && !VMCons(c).private_component;
}

Dimension ShadowOf(Widget w) { return reinterpret_cast<XmManagerWidget>(w)->manager.shadow_thickness; }

// Unlike LaidOut, this also visits unmanaged buttons, so a hidden button has the right armed and
// selected state and hooks when it is shown again.
template <typename F>
void ForEachButton(Widget w, F f) {
  for (Cardinal i = 0; i < VorNumChildren(w); ++i) {
    Widget c = VorChildrenList(w)[i];
    if (VorIsLiveWidget(c) && !VMCons(c).private_component && IsButtonChild(c)) f(c);
  }
}

Boolean ButtonBoolean(Widget b, const char* name) {
  // Stays False for a null widget, which is how Notify reports that no button is active or
  // selected.
  Boolean v = False;
  if (VorIsLiveWidget(b)) XtVaGetValues(b, name, &v, nullptr);
  return v;
}

void Notify(Widget w, Widget b, XEvent* event) {
  // Sends the queued drawing requests to the server first, so the button's new look does not have
  // to wait for an application callback that runs long.
  XFlush(XtDisplay(w));
  if (!VTB(w).value_changed_callback) return;
  VorToolBarCallbackStruct data = {XmCR_TOOL_BAR_VALUE_CHANGED, event, ButtonBoolean(b, XmNarmed),
                                   ButtonBoolean(b, XmNselected)};
  XtCallCallbackList(w, VTB(w).value_changed_callback, &data);
}

// Arms b and disarms the other buttons; a null b disarms them all.
void MakeActive(Widget w, Widget b, XEvent* event, bool notify) {
  // Runs before the early return on purpose. Pressing the active button again may have changed its
  // armed state, and this pass puts it back although nothing is reported.
  ForEachButton(w, [&](Widget c) {
    Boolean armed = c == b;
    // Buttons already in the right state are skipped, which avoids a needless SetValues on each of
    // them.
    if (VB(c).armed != armed) XtVaSetValues(c, XmNarmed, armed, nullptr);
  });
  if (b == VTB(w).active_button) return;
  // Stored before Notify, so a callback that reads XmNactiveButton already gets the new button.
  VTB(w).active_button = b;
  if (notify) Notify(w, b, event);
}

// Works like MakeActive but on the selected state; the two are independent, so one button can be
// active while another is selected. Selecting the current button again leaves it selected and
// reports nothing.
void MakeSelected(Widget w, Widget b, XEvent* event, bool notify) {
  ForEachButton(w, [&](Widget c) {
    Boolean selected = c == b;
    if (VL(c).selected != selected) XtVaSetValues(c, XmNselected, selected, nullptr);
  });
  if (b == VTB(w).selected_button) return;
  VTB(w).selected_button = b;
  if (notify) Notify(w, b, event);
}

// The client data is the tool bar, as given in HookActivate. Presses come from the user, so this
// path notifies, unlike SetValues and the public setters.
void ButtonActivated(Widget b, XtPointer data, XtPointer call) {
  Widget w = static_cast<Widget>(data);
  MakeActive(w, b, call ? static_cast<XmAnyCallbackStruct*>(call)->event : nullptr, true);
}

void ButtonSelectionChanged(Widget b, XtPointer data, XtPointer call) {
  Widget w = static_cast<Widget>(data);
  MakeSelected(w, b, call ? static_cast<XmAnyCallbackStruct*>(call)->event : nullptr, true);
}

// Removing first makes repeated calls harmless: Xt matches the procedure together with its client
// data, so the hook is on the list at most once and other callbacks on the button stay.
void HookActivate(Widget w, Widget c, bool on) {
  XtRemoveCallback(c, XmNactivateCallback, ButtonActivated, w);
  if (on) XtAddCallback(c, XmNactivateCallback, ButtonActivated, w);
}
// The same remove-then-add rule as HookActivate. The pair passed to both Xt calls must stay
// identical, or the old hook would remain.
void HookSelection(Widget w, Widget c, bool on) {
  XtRemoveCallback(c, XmNselectionChangedCallback, ButtonSelectionChanged, w);
  if (on) XtAddCallback(c, XmNselectionChangedCallback, ButtonSelectionChanged, w);
}

void Btn3DownAction(Widget w, XEvent* event, String*, Cardinal*) {
  VorInvokeCallbacks(w, VTB(w).button_3_down_callback, XmCR_BUTTON_3_DOWN, event, False);
}
void Btn3UpAction(Widget w, XEvent* event, String*, Cardinal*) {
  VorInvokeCallbacks(w, VTB(w).button_3_up_callback, XmCR_BUTTON_3_UP, event, False);
}
// These names are what the translations set in Initialize refer to; rename them in both places.
XtActionsRec kActions[] = {
    {const_cast<char*>("Btn3Down"), Btn3DownAction},
    {const_cast<char*>("Btn3Up"), Btn3UpAction},
};

// Refreshes the largest child size and the totals together. This is also where the maximum can
// shrink again, since GeometryManager only ever raises it.
void CountChildren(Widget w) {
  VorToolBarPart& t = VTB(w);
  Cardinal n = 0, np = 0;
  VorManagerChildrenInfo(w, &t.max_child_width, &t.max_child_height, &t.total_width, &t.total_height, &n, &np);
  t.num_managed = static_cast<int>(n);
  t.num_private = static_cast<int>(np);
}

Boolean AcceptChild(Widget child) { return IsButtonChild(child) || IsSeparatorLike(child); }

// Gives a new button the bar's current settings, overriding those it was created with. Private
// components and children that are not buttons are accepted unchanged.
Boolean InsertChild(Widget child) {
  Widget w = XtParent(child);
  if (VMCons(child).private_component || !IsButtonChild(child)) return True;
  const VorToolBarPart& t = VTB(w);
  // Exactly enough for the three fixed and two conditional arguments below; a further one needs a
  // larger array.
  Arg args[5];
  Cardinal n = 0;
  auto add = [&](const char* name, XtArgVal value) { XtSetArg(args[n], const_cast<char*>(name), value), n++; };
  add(XmNbuttonLayout, t.button_layout);
  add(XmNusePreferredWidth, t.child_use_preferred_width);
  add(XmNusePreferredHeight, t.child_use_preferred_height);
  if (t.radio_behavior) add(XmNbuttonType, XmBUTTON_TOGGLE);
  if (t.selection_policy != XmTOOL_BAR_SELECT_NONE) add(XmNselectionModifiers, t.selection_modifiers);
  XtSetValues(child, args, n);
  // Hooks are added only for behaviour that is switched on now; SetValues adds or removes them on
  // existing buttons when it changes later.
  if (t.radio_behavior) HookActivate(w, child, true);
  if (t.selection_policy != XmTOOL_BAR_SELECT_NONE) HookSelection(w, child, true);
  return True;
}

void ChangeManaged(Widget w) { CountChildren(w); }

void PrepareComponents(Widget w, int flags) {
  if (flags & 1) CountChildren(w);
}

// Sums lengths along the bar and takes the largest button across it. Take a horizontal bar with no
// margins, shadow 1, raised border 2, spacing 4 and three buttons of 24 x 22: the frame is 6, the
// length 3 * (24 + 4) = 84, and the result is 90 x 28.
void PreferredGeometry(Widget w, Dimension* width, Dimension* height) {
  const VorManagerPart& m = VM(w);
  const VorToolBarPart& t = VTB(w);
  const int spacing = VO(w).spacing;
  const bool vertical = VO(w).orientation == XmVERTICAL;
  // Shadow and raised border lie on both sides, hence the factor of two; LayoutChildren adds each
  // of them once to find its starting point.
  int frame = 2 * t.raise_border_thickness + 2 * ShadowOf(w);
  int pw = m.margin_left + m.margin_right + frame;
  int ph = m.margin_top + m.margin_bottom + frame;
  int along = 0;
  // The counted largest child, or a larger one: a button that took its
  // size after the count (its pictures came later) still counts, or the bar
  // would ask for no more than its frame and hide its buttons.
  int widest = t.max_child_width, tallest = t.max_child_height;
  for (Cardinal i = 0; i < VorNumChildren(w); ++i) {
    Widget c = VorChildrenList(w)[i];
    if (!LaidOut(c)) continue;
    if (IsButtonChild(c)) {
      widest = std::max<int>(widest, c->core.width);
      tallest = std::max<int>(tallest, c->core.height);
    }
    if (IsButtonChild(c)) {
      // Only the direction along the bar matters here. A forced button counts with the shared
      // maximum and others with their own size, the same choice LayoutChildren makes.
      if (vertical) along += (t.child_force_height ? t.max_child_height : c->core.height) + spacing;
      else along += (t.child_force_width ? t.max_child_width : c->core.width) + spacing;
    } else if (IsSeparatorLike(c)) {
      int length = vertical ? c->core.height : c->core.width;
      // A child without length adds no spacing either, so it leaves no gap.
      if (length) along += length + spacing;
    }
  }
  if (vertical) {
    ph += along;
    pw += widest;
  } else {
    pw += along;
    ph += tallest;
  }
  *width = Dim(pw);
  *height = Dim(ph);
}

// Walks the children in list order with a running position. For the bar described at
// PreferredGeometry the buttons land at 3, 31 and 59.
void LayoutChildren(Widget w) {
  const VorToolBarPart& t = VTB(w);
  const VorManagerPart& m = VM(w);
  const int spacing = VO(w).spacing;
  const int r = t.raise_border_thickness;
  const int barW = w->core.width, barH = w->core.height;
  const bool vertical = VO(w).orientation == XmVERTICAL;
  // Starts inside the margin, the shadow and the raised border. A subclass can move all children
  // along by changing the leading margin for the duration of the call, as the task bar does.
  int pos = (vertical ? m.margin_top : m.margin_left) + ShadowOf(w) + r;
  for (Cardinal i = 0; i < VorNumChildren(w); ++i) {
    Widget c = VorChildrenList(w)[i];
    if (!LaidOut(c)) continue;
    if (IsButtonChild(c)) {
      int cw, ch;
      if (vertical) {
        // Across the bar a forced button fills the manager's inner rectangle less the raised
        // border on both sides; along the bar it takes the shared maximum.
        cw = t.child_force_width ? m.widget_rect.width - 2 * r : c->core.width;
        ch = t.child_force_height ? t.max_child_height : c->core.height;
        VorConfigureWidget(c, Pos((barW - cw) / 2), Pos(pos), Dim(cw), Dim(ch));
        // Advances by the size the child has after being configured, not by the size that was
        // requested.
        pos += c->core.height + spacing;
      } else {
        cw = t.child_force_width ? t.max_child_width : c->core.width;
        ch = t.child_force_height ? m.widget_rect.height - 2 * r : c->core.height;
        VorConfigureWidget(c, Pos(pos), Pos((barH - ch) / 2), Dim(cw), Dim(ch));
        pos += c->core.width + spacing;
      }
    } else if (IsSeparatorLike(c) && c->core.width && c->core.height) {
      // A zero length cannot be given to a window; such a separator is hidden.
      if (vertical) {
        int d = barW * t.separator_thickness / 100;
        VorConfigureOrHideWidget(c, Pos((barW - d) / 2), Pos(pos), Dim(d), c->core.height);
        pos += c->core.height + spacing;
      } else {
        // Multiplies before dividing, since 50 / 100 in integers would be 0. A bar 28 high at 50
        // percent gives a separator of 14, placed 7 from the top.
        int d = barH * t.separator_thickness / 100;
        VorConfigureOrHideWidget(c, Pos(pos), Pos((barH - d) / 2), c->core.width, Dim(d));
        pos += c->core.width + spacing;
      }
    }
  }
}

// Draws the raised border, which needs a thickness, the raised flag and a realized widget, as
// there is no window to draw in before that.
void DrawComponents(Widget w, XEvent*, Region, XRectangle*) {
  const VorToolBarPart& t = VTB(w);
  if (!t.raise_border_thickness || !t.raised || !XtIsRealized(w)) return;
  const XmManagerPart& mgr = reinterpret_cast<XmManagerWidget>(w)->manager;
  Display* dpy = XtDisplay(w);
  Window win = XtWindow(w);
  int th = t.raise_border_thickness;
  // Only 2 and 4 are split into an outline and a shadow of equal width; other values give a plain
  // outline of the full thickness.
  if (th != 2 && th != 4) {
    VorDrawRectangle(dpy, win, mgr.highlight_GC, 0, 0, w->core.width, w->core.height, th);
    return;
  }
  // For a thickness of 4, the outer 2 pixels are the highlight outline, and a raised shadow 2 wide
  // starts at 2,2 in an area 4 smaller each way.
  int half = th / 2;
  VorDrawRectangle(dpy, win, mgr.highlight_GC, 0, 0, w->core.width, w->core.height, half);
  // Without this test a bar no larger than its border would pass a zero or negative size, and a
  // negative one turns into a huge unsigned value.
  if (w->core.width > th && w->core.height > th)
    XmeDrawShadows(dpy, win, mgr.top_shadow_GC, mgr.bottom_shadow_GC, half, half, w->core.width - th,
                   w->core.height - th, half, XmSHADOW_OUT);
}

// Answers a child's wish for a new size in two rounds: try it and measure, then commit only if the
// bar itself gets the size it needs. It replies Yes or No and never offers a compromise, so the
// reply argument stays unused.
XtGeometryResult GeometryManager(Widget child, XtWidgetGeometry* request, XtWidgetGeometry*) {
  Widget w = XtParent(child);
  // Positions belong to the layout, so a request that only moves the child is refused.
  if (!(request->request_mode & (CWWidth | CWHeight))) return XtGeometryNo;
  VorToolBarPart& t = VTB(w);
  VorManagerPart& m = VM(w);
  const Dimension oldW = child->core.width, oldH = child->core.height;
  const Dimension oldMaxW = t.max_child_width, oldMaxH = t.max_child_height;
  // Used twice, for the trial and for the commit. It raises the shared maximum as well: if one of
  // three forced buttons 24 wide asks for 30 at spacing 4, the length goes from 84 to 3 * 34 =
  // 102.
  auto apply = [&] {
    if (request->request_mode & CWWidth) child->core.width = request->width;
    if (request->request_mode & CWHeight) child->core.height = request->height;
    if (child->core.width > t.max_child_width) t.max_child_width = child->core.width;
    if (child->core.height > t.max_child_height) t.max_child_height = child->core.height;
  };
  apply();
  Dimension pw, ph;
  VorManagerPreferredGeometry(w, &pw, &ph);
  // The trial is undone before the parent is asked, so a refusal leaves the child and the maxima
  // exactly as they were.
  child->core.width = oldW;
  child->core.height = oldH;
  t.max_child_width = oldMaxW;
  t.max_child_height = oldMaxH;
  bool widthChanges = m.use_preferred_width && pw != m.preferred_width;
  bool heightChanges = m.use_preferred_height && ph != m.preferred_height;
  // The request is granted only when it changes a preferred dimension that the bar follows;
  // otherwise the bar has no reason to ask for space and the child keeps its size.
  if (!widthChanges && !heightChanges) return XtGeometryNo;
  if (VorManagerRequestSize(w, widthChanges, pw, heightChanges, ph) != XtGeometryYes) return XtGeometryNo;
  apply();
  // Remembered so that the next request is compared with the size now granted.
  if (widthChanges) m.preferred_width = pw;
  if (heightChanges) m.preferred_height = ph;
  // Lays out the other children again, since their positions or forced sizes may depend on the new
  // maximum.
  VorResize(w);
  return XtGeometryYes;
}

void Initialize(Widget request, Widget w, ArgList, Cardinal*) {
  VorToolBarPart& t = VTB(w);
  // A nonzero value here came from the creator. It is dropped because CountChildren owns the
  // field, and a stale maximum would distort the first layout.
  if (t.max_child_height) {
    t.max_child_height = 0;
    Warn(w, "XmNmaxChildHeight is a read-only resource.");
  }
  if (t.max_child_width) {
    t.max_child_width = 0;
    Warn(w, "XmNmaxChildWidth is a read-only resource.");
  }
  VorOverrideTranslations(w, "<Btn3Down>:\t\t\t\t\tBtn3Down()\n<Btn3Up>:\t\t\t\t\tBtn3Up()");
  t.total_width = t.total_height = 0;
  t.num_managed = t.num_private = 0;
  VorManagerChainInitialize(request, w, vorToolBarWidgetClass);
}

void Destroy(Widget) {}

// The layout value travels inside the client data pointer itself, so the casts here must mirror
// those in SetValues.
void SetButtonLayout(Widget, Widget c, XtPointer data) {
  if (IsButtonChild(c)) XtVaSetValues(c, XmNbuttonLayout, static_cast<int>(reinterpret_cast<intptr_t>(data)), nullptr);
}
// Reaches every primitive child, not only buttons, and reads both flags from the bar, which
// already holds the new values when SetValues calls it.
void SetUsePreferred(Widget w, Widget c, XtPointer) {
  if (VorIsPrimitive(c))
    XtVaSetValues(c, XmNusePreferredWidth, VTB(w).child_use_preferred_width, XmNusePreferredHeight,
                  VTB(w).child_use_preferred_height, nullptr);
}
void SetModifiers(Widget w, Widget c, XtPointer) {
  if (IsButtonChild(c)) XtVaSetValues(c, XmNselectionModifiers, VTB(w).selection_modifiers, nullptr);
}

Boolean SetValues(Widget old, Widget request, Widget w, ArgList, Cardinal*) {
  VorToolBarPart& n = VTB(w);
  const VorToolBarPart& o = VTB(old);
  int& config = VM(w).config_flags;
  // Puts the measured values back before anything else runs, so layout never works with a maximum
  // set from outside.
  if (VorRestoreReadOnly(n.max_child_height, o.max_child_height)) Warn(w, "XmNmaxChildHeight is a read-only resource.");
  if (VorRestoreReadOnly(n.max_child_width, o.max_child_width)) Warn(w, "XmNmaxChildWidth is a read-only resource.");
  if (n.button_layout != o.button_layout)
    VorManagerApply(w, SetButtonLayout, reinterpret_cast<XtPointer>(static_cast<intptr_t>(n.button_layout)), False);
  if (n.child_use_preferred_width != o.child_use_preferred_width ||
      n.child_use_preferred_height != o.child_use_preferred_height)
    VorManagerApply(w, SetUsePreferred, nullptr, False);
  // Leaves the geometry flag out, because PreferredGeometry does not read this percentage; only
  // the children's thickness changes.
  if (n.separator_thickness != o.separator_thickness) config |= VorConfigLayout | VorConfigExpose | VorConfigClear;
  // Sets the low four flag bits together: the thickness is part of the frame, so it affects the
  // size asked for as well as the layout and the drawing.
  if (n.raise_border_thickness != o.raise_border_thickness) config |= 15;
  // The flag is read only when drawing, so neither size nor layout has to be redone.
  if (n.raised != o.raised) config |= VorConfigExpose | VorConfigClear;
  if (n.active_button != o.active_button) {
    Widget b = n.active_button;
    // The old button is put back for a moment so that MakeActive sees a real change and records
    // the new one itself. The final False keeps a change made by the application from being
    // reported back to it.
    n.active_button = o.active_button;
    MakeActive(w, b, nullptr, false);
  }
  if (n.radio_behavior != o.radio_behavior) {
    // Comes after the active button was updated, so setting both resources in one call arms the
    // new button. Switching radio behaviour off disarms all buttons and clears the active one.
    MakeActive(w, n.radio_behavior ? n.active_button : nullptr, nullptr, false);
    ForEachButton(w, [&](Widget c) { HookActivate(w, c, n.radio_behavior); });
  }
  if (n.selected_button != o.selected_button) {
    Widget b = n.selected_button;
    n.selected_button = o.selected_button;
    MakeSelected(w, b, nullptr, false);
  }
  if (n.selection_policy != o.selection_policy) {
    // Checked before the branches below compare the value.
    VorRepTypeCheck(w, "ToolBarSelectionPolicy", &n.selection_policy, XmTOOL_BAR_SELECT_NONE);
    // Single selection applies the current choice to all buttons again, and no selection clears
    // it. Any other policy leaves the buttons as they are and only updates the hooks.
    if (n.selection_policy == XmTOOL_BAR_SELECT_SINGLE) MakeSelected(w, n.selected_button, nullptr, false);
    else if (n.selection_policy == XmTOOL_BAR_SELECT_NONE) MakeSelected(w, nullptr, nullptr, false);
    ForEachButton(w, [&](Widget c) { HookSelection(w, c, n.selection_policy != XmTOOL_BAR_SELECT_NONE); });
  }
  if (n.selection_modifiers != o.selection_modifiers) VorManagerApply(w, SetModifiers, nullptr, False);
  return VorManagerChainSetValues(old, request, w, vorToolBarWidgetClass);
}

void ConstraintInitialize(Widget request, Widget child, ArgList, Cardinal*) {
  VorManagerChainConstraintInitialize(request, child, vorToolBarWidgetClass);
}
Boolean ConstraintSetValues(Widget old, Widget request, Widget child, ArgList, Cardinal*) {
  return VorManagerChainConstraintSetValues(old, request, child, vorToolBarWidgetClass);
}

}  // namespace

// Kept outside the unnamed namespace because the task bar names it as superclass and calls its
// methods directly. Slots are positional, and AcceptChild and InsertChild have the same signature,
// so swapping them would still compile.
VorToolBarClassRec vorToolBarClassRec = {
    VorMakeCoreClass({.superclass = reinterpret_cast<WidgetClass>(&vorOrientedClassRec),
                      .class_name = "VorToolBar",
                      .widget_size = sizeof(VorToolBarRec),
                      .initialize = Initialize,
                      .actions = kActions,
                      .resources = kResources,
                      .destroy = Destroy,
                      .set_values = SetValues}),
    {GeometryManager, XtInheritChangeManaged, XtInheritInsertChild, XtInheritDeleteChild, nullptr},
    {nullptr, 0, sizeof(VorOrientedConstraintRec), ConstraintInitialize, nullptr, ConstraintSetValues, nullptr},
    {XtInheritTranslations, kSynResources, XtNumber(kSynResources), nullptr, 0, XmInheritParentProcess, nullptr},
    {VorInheritBitGravity, PreferredGeometry, VorInheritGeometry, VorInheritUpdateRect, AcceptChild, InsertChild,
     VorInheritChildProc, ChangeManaged, PrepareComponents, nullptr, LayoutChildren, nullptr, VorInheritDraw,
     DrawComponents, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {nullptr},
};

WidgetClass vorToolBarWidgetClass = reinterpret_cast<WidgetClass>(&vorToolBarClassRec);

// Accepts null and answers False; subclasses such as the task bar count as tool bars.
Boolean VorIsToolBar(Widget w) { return w && XtIsSubclass(w, vorToolBarWidgetClass); }

// As with other Xt create functions, the result is unmanaged until the caller manages it.
Widget VorCreateToolBar(Widget parent, const char* name, ArgList args, Cardinal count) {
  return XtCreateWidget(name, vorToolBarWidgetClass, parent, args, count);
}

// Returns True only when the active button changed, and does not run the value changed callback. A
// null button is refused; to clear the active button, set XmNactiveButton to null instead.
Boolean VorToolBarSetActiveButton(Widget w, Widget button) {
  if (!VorIsLiveWidget(w) || !VorIsLiveWidget(button) || VTB(w).active_button == button) return False;
  MakeActive(w, button, nullptr, false);
  return True;
}

// Also refuses while the selection policy is none, so the policy has to be set before a button can
// be selected here.
Boolean VorToolBarSetSelectedButton(Widget w, Widget button) {
  if (!VorIsLiveWidget(w) || !VorIsLiveWidget(button) || VTB(w).selection_policy == XmTOOL_BAR_SELECT_NONE ||
      VTB(w).selected_button == button)
    return False;
  MakeSelected(w, button, nullptr, false);
  return True;
}
