// VorToolBox. tabs[i], items[i] and states[i] always describe item i, whose
// positionIndex constraint is i. Items that are alive and managed are laid
// out; closed ones stay managed but unmapped. A drag moves the item with the
// pointer one threshold at a time and swaps it with the first item it
// overlaps; the release snaps it into the stack.
#include "widgets/ToolBox.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>
#include <Xm/Form.h>

#include "compat/vorclass.h"
#include "widgets/OrientedP.h"

namespace {

// Stacks the children of a Motif manager in rows, gives each one a tab button and lets the pointer
// close or reorder them. The class record hands Xt and the manager the hooks: InsertChild and
// DeleteChild keep three parallel arrays, LayoutComponents places the tabs and LayoutChildren the
// items. A tab click goes through the itemStates resource, so SetValues is where a new state lands
// and a layout is asked for. DragHandler turns pointer events into DragStart, DragMotion and
// DragEnd, which share the drag fields of the instance record. The last functions keep a form's
// other children below the box.
struct VorToolBoxClassPart {
  XtPointer extension;
};
// The manager part is followed directly by this class's part, with no oriented part between them,
// because the superclass is the manager itself. The order has to match that chain.
struct VorToolBoxClassRec {
  CoreClassPart core_class;
  CompositeClassPart composite_class;
  ConstraintClassPart constraint_class;
  XmManagerClassPart manager_class;
  VorManagerClassPart vor_manager_class;
  VorToolBoxClassPart vor_tool_box_class;
};
struct VorToolBoxPart {
  XtCallbackList new_item_callback, swap_callback, close_callback, drag_allow_callback, drag_end_callback,
      drag_motion_callback, drag_start_callback, open_callback, snap_callback;
  Cardinal item_count;
  Dimension vertical_spacing, horizontal_spacing, swap_threshold, drag_threshold, tab_opened_width, closed_height,
      tab_offset;
  // These three arrays are allocated by the box and have item_count entries each. They are null
  // while there are no items.
  WidgetList tabs;
  WidgetList items;
  Boolean* item_states;
  Cursor drag_cursor;
  int drag_button;
  Pixmap pixmaps[VorTabPixmapCount];
  WidgetList drag_descendants;
  Cardinal num_drag_descendants;
  // The y reached by the last handled motion. The next motion is limited to one drag_threshold
  // from here.
  int current_y;
  int start_y;
  // Pointer y on the root window at the press. Root coordinates are needed because the item moves
  // under the pointer, which would shift window-relative ones.
  int start_root_y;
  // The item swapped last in the current direction. It blocks a second swap with the same item
  // while the two still overlap.
  Widget last_swapped;
  // 1 while the drag goes down, -1 while it goes up, 0 before the first move.
  int direction;
  Boolean dragging;
  // Set by a drag on a tab, so that the activation that may follow the release does not toggle the
  // item.
  Boolean ignore_tab_activation;
  // True between a tab's arm and disarm callbacks, unless a motion clears it first. DragEnd reads
  // it to tell a plain click from a drag.
  Boolean tab_armed;
};
struct VorToolBoxRec {
  CorePart core;
  CompositePart composite;
  ConstraintPart constraint;
  XmManagerPart manager;
  VorManagerPart vor_manager;
  VorToolBoxPart vor_tool_box;
};
// The cast is unchecked. Public functions test VorIsToolBox before they use it.
#define TB(w) (reinterpret_cast<VorToolBoxRec*>(w)->vor_tool_box)

#define R VorResource
#define Off(field) XtOffsetOf(VorToolBoxRec, vor_tool_box.field)
#define CB(name, field) R(name, XmCCallback, XmRCallback, sizeof(XtCallbackList), Off(field), XmRImmediate, 0)

// With XmRImmediate the default is the value itself, not a pointer to it. The "ReadOnly" class
// name is just a string to Xt; the protection comes from SetValues, which puts the old values
// back.
XtResource kResources[] = {
    CB(XmNcloseCallback, close_callback),
    CB(XmNopenCallback, open_callback),
    CB(XmNdragAllowCallback, drag_allow_callback),
    CB(XmNdragStartCallback, drag_start_callback),
    CB(XmNdragEndCallback, drag_end_callback),
    CB(XmNdragMotionCallback, drag_motion_callback),
    CB(XmNnewItemCallback, new_item_callback),
    CB(XmNswapCallback, swap_callback),
    CB(XmNsnapCallback, snap_callback),
    R(XmNverticalSpacing, XmCSpacing, XmRVerticalDimension, sizeof(Dimension), Off(vertical_spacing), XmRImmediate, 0),
    R(XmNhorizontalSpacing, XmCSpacing, XmRHorizontalDimension, sizeof(Dimension), Off(horizontal_spacing),
      XmRImmediate, 0),
    R(XmNswapThreshold, "SwapThreshold", XmRVerticalDimension, sizeof(Dimension), Off(swap_threshold), XmRImmediate,
      10),
    R(XmNdragThreshold, "DragThreshold", XmRVerticalDimension, sizeof(Dimension), Off(drag_threshold), XmRImmediate,
      10),
    R(XmNtabOpenedWidth, "TabOpenedWidth", XmRHorizontalDimension, sizeof(Dimension), Off(tab_opened_width),
      XmRImmediate, 10),
    R(XmNclosedHeight, "TabClosedHeight", XmRVerticalDimension, sizeof(Dimension), Off(closed_height), XmRImmediate,
      10),
    R(XmNTabOffset, XmCOffset, XmRHorizontalDimension, sizeof(Dimension), Off(tab_offset), XmRImmediate, 10),
    R(XmNtabs, "ReadOnly", XmRWidgetList, sizeof(WidgetList), Off(tabs), XmRImmediate, nullptr),
    R(XmNitems, "ReadOnly", XmRWidgetList, sizeof(WidgetList), Off(items), XmRImmediate, nullptr),
    R(XmNitemCount, "ReadOnly", XmRCardinal, sizeof(Cardinal), Off(item_count), XmRImmediate, 0),
    R(XmNitemStates, "ItemStates", XmRPointer, sizeof(Boolean*), Off(item_states), XmRImmediate, nullptr),
    R(XmNdragDescendants, "ReadOnly", XmRWidgetList, sizeof(WidgetList), Off(drag_descendants), XmRImmediate, nullptr),
    R(XmNnumDragDescendants, "ReadOnly", XmRCardinal, sizeof(Cardinal), Off(num_drag_descendants), XmRImmediate, 0),
    R(XmNdragCursor, "DragCursor", VorRCursorName, sizeof(Cursor), Off(drag_cursor), XmRImmediate, VorCursorByName),
    R(XmNdragButton, "DragButton", XmRInt, sizeof(int), Off(drag_button), XmRImmediate, 1),
    VorTabPixmapResources(Off(pixmaps)),
};
// Motif uses this table to convert the sizes between the widget's unit type and pixels, so a new
// Dimension resource that holds a distance needs an entry here as well as in kResources.
XmSyntheticResource kSynResources[] = {
    VorVerticalPixels(XmNverticalSpacing, Off(vertical_spacing)),
    VorVerticalPixels(XmNswapThreshold, Off(swap_threshold)),
    VorVerticalPixels(XmNdragThreshold, Off(drag_threshold)),
    VorVerticalPixels(XmNclosedHeight, Off(closed_height)),
    VorHorizontalPixels(XmNhorizontalSpacing, Off(horizontal_spacing)),
    VorHorizontalPixels(XmNtabOpenedWidth, Off(tab_opened_width)),
    VorHorizontalPixels(XmNTabOffset, Off(tab_offset)),
};
#undef CB
#undef Off
#undef R

void Warn(Widget w, const char* message) { VorWarning(w, message, "ToolBox", __LINE__); }

// Sizes are summed as int and clamped at the end, since a plain cast to the 16-bit X types would
// wrap. Dim(-5) gives 0 and Dim(70000) gives 65535; Pos(40000) gives 32767.
Dimension Dim(int v) { return static_cast<Dimension>(v < 0 ? 0 : v > USHRT_MAX ? USHRT_MAX : v); }
Position Pos(int v) { return static_cast<Position>(v < SHRT_MIN ? SHRT_MIN : v > SHRT_MAX ? SHRT_MAX : v); }

Dimension ShadowOf(Widget w) { return reinterpret_cast<XmManagerWidget>(w)->manager.shadow_thickness; }

// The live test comes first because the other two read the widget. The RectObj test keeps out
// plain objects, which have no geometry. Closed items count too, as closing does not unmanage
// them.
bool Counted(Widget item) { return VorIsLiveWidget(item) && XtIsRectObj(item) && XtIsManaged(item); }
bool Open(Widget w, Cardinal i) { return Counted(TB(w).items[i]) && TB(w).item_states[i]; }

// Linear search by pointer. The -1 for a widget that is no item must be checked before it is used
// as an index.
int IndexOf(Widget w, Widget item) {
  for (Cardinal i = 0; i < TB(w).item_count; ++i)
    if (TB(w).items[i] == item) return static_cast<int>(i);
  return -1;
}
int TabIndex(Widget w, Widget tab) {
  for (Cardinal i = 0; i < TB(w).item_count; ++i)
    if (TB(w).tabs[i] == tab) return static_cast<int>(i);
  return -1;
}

Cardinal OpenCount(Widget w) {
  Cardinal n = 0;
  for (Cardinal i = 0; i < TB(w).item_count; ++i)
    if (Open(w, i)) n++;
  return n;
}

// Writes the constraint records directly, without XtSetValues, so ConstraintSetValues does not run
// again. It has to follow each change of order or count, and each entry of items must still be a
// valid widget.
void Renumber(Widget w) {
  for (Cardinal i = 0; i < TB(w).item_count; ++i) VMCons(TB(w).items[i]).position_index = static_cast<int>(i);
}

// Swaps two slots and leaves the ones between them alone: exchanging 0 and 2 in A B C gives C B A.
// The three arrays must change together, or a tab would toggle another item.
void Exchange(Widget w, int a, int b) {
  VorToolBoxPart& t = TB(w);
  std::swap(t.items[a], t.items[b]);
  std::swap(t.tabs[a], t.tabs[b]);
  std::swap(t.item_states[a], t.item_states[b]);
  Renumber(w);
}

// Places the tabs and then the items, without waiting for a resize. The stack order must be final
// before the call.
void Relayout(Widget w) {
  VorManagerLayoutComponents(w);
  VorManagerLayoutChildren(w);
}

// Reads the item and tab from the arrays at the moment of the call, so it must run after the
// arrays are up to date. The event is null for these reasons.
void CallItem(Widget w, XtCallbackList list, int reason, int index) {
  if (!list) return;
  VorToolBoxCallbackStruct data = {reason, nullptr, TB(w).items[index], TB(w).tabs[index], index};
  XtCallCallbackList(w, list, &data);
}

void CallSwap(Widget w, XEvent* event, Widget swapped, Widget displaced, int from, int to) {
  if (!TB(w).swap_callback) return;
  VorToolBoxSwapCallbackStruct data = {XmCR_SWAP, event, swapped, displaced, from, to};
  XtCallCallbackList(w, TB(w).swap_callback, &data);
}

// The states are set through the resource so that the box lays out again.
void SetStates(Widget w, int index, Boolean value) {
  // The copy is needed because SetValues compares the array's address, not its contents. Changing
  // item_states in place would look like no change and no layout would follow. SetValues copies
  // the bytes back into the box's own array, so the copy can be freed at once. The caller must
  // pass an index below item_count.
  Cardinal n = TB(w).item_count;
  Boolean* copy = reinterpret_cast<Boolean*>(XtMalloc(n ? n : 1));
  std::memcpy(copy, TB(w).item_states, n);
  copy[index] = value;
  XtVaSetValues(w, XmNitemStates, copy, nullptr);
  XtFree(reinterpret_cast<char*>(copy));
}

// The largest y at which the item still ends above the frame and the closed row. With height 200,
// bottom margin 2, shadow 1, closed row 10 and an item 40 high, this is 200 - 3 - 10 - 40 = 147.
int LowestY(Widget w, Widget item) {
  const VorManagerPart& m = VM(w);
  int closedRow = OpenCount(w) < TB(w).item_count ? TB(w).closed_height : 0;
  return static_cast<int>(w->core.height) - (m.margin_bottom + ShadowOf(w)) - closedRow - item->core.height;
}

// Skips dead and unmanaged items, so a neighbour's index may differ by more than one. The -1 means
// that nothing counted lies above.
int PreviousCounted(Widget w, int i) {
  for (int j = i - 1; j >= 0; --j)
    if (Counted(TB(w).items[j])) return j;
  return -1;
}
int NextCounted(Widget w, int i) {
  for (Cardinal j = i + 1; j < TB(w).item_count; ++j)
    if (Counted(TB(w).items[j])) return static_cast<int>(j);
  return -1;
}

// [b, e) against [c, d), with the threshold.
bool Overlaps(int b, int e, int c, int d, int t) {
  // Three cases: the moving span covers the other one, its lower edge has entered by more than t,
  // or its upper edge has. Against 25 to 55 with t = 10, a span 0 to 30 does not count, as 35 < 30
  // fails, but 6 to 36 does. The comparisons are strict, so two identical spans do not overlap.
  return (d < e && b < c) || (c + t < e && e < d) || (c < b && b < d - t);
}

// Gives the item and its tab the same y and keeps each one's x, so the pair stays side by side
// during a drag.
void MoveItem(Widget w, int index, int y) {
  Widget item = TB(w).items[index], tab = TB(w).tabs[index];
  VorMoveWidget(item, item->core.x, Pos(y));
  if (VorIsLiveWidget(tab)) VorMoveWidget(tab, tab->core.x, Pos(y));
}

// Finds the resting place from the neighbours: the top of the stack for the first item, the lowest
// position for the last, otherwise against the previous or the next item.
void Snap(Widget w, int i) {
  Widget item = TB(w).items[i];
  int target;
  int p = PreviousCounted(w, i), n = NextCounted(w, i);
  if (p < 0) {
    target = VM(w).widget_rect.y;
  } else if (n < 0) {
    target = LowestY(w, item);
  } else {
    Widget pw = TB(w).items[p], nw = TB(w).items[n];
    int b = item->core.y, e = b + item->core.height;
    // With threshold 0 even a small overlap with the previous item pushes this one below it.
    // Otherwise it goes right above the next one.
    if (Overlaps(b, e, pw->core.y, pw->core.y + pw->core.height, 0))
      target = pw->core.y + pw->core.height + TB(w).vertical_spacing;
    else target = nw->core.y - item->core.height - TB(w).vertical_spacing;
  }
  // An item that already rests on its target gets no snap callback.
  if (target == item->core.y) return;
  MoveItem(w, i, target);
  CallItem(w, TB(w).snap_callback, XmCR_SNAP, i);
}

void DragStart(Widget w, Widget item, int rootY) {
  VorToolBoxPart& t = TB(w);
  // One open item has nothing to change places with. dragging stays False, and DragMotion then
  // ignores the motions that follow.
  if (OpenCount(w) < 2) return;
  if (t.drag_cursor) VorCursorDefine(w, VorNamedCursor(w, &t.drag_cursor, "hand2"));
  t.dragging = True;
  t.start_root_y = rootY;
  // start_y stays fixed for the whole drag, while current_y follows each handled motion.
  t.start_y = t.current_y = item->core.y;
  t.last_swapped = nullptr;
  t.direction = 0;
  int i = IndexOf(w, item);
  // Raised so that the item and its tab are drawn over the siblings they pass. An unrealized
  // widget has no window to raise.
  if (XtIsRealized(item)) XRaiseWindow(XtDisplay(w), XtWindow(item));
  if (i >= 0 && XtIsRealized(t.tabs[i])) XRaiseWindow(XtDisplay(w), XtWindow(t.tabs[i]));
}

void DragMotion(Widget w, Widget item, int rootY, XEvent* event) {
  VorToolBoxPart& t = TB(w);
  if (!t.dragging) return;
  int i = IndexOf(w, item);
  if (i < 0) return;
  // The wanted y is measured from the press and not from the last event, so steps cut short by the
  // threshold are caught up by later motions.
  int delta = rootY - t.start_root_y;
  if (!delta) return;
  int y = t.start_y + delta;
  // One event moves the item by at most drag_threshold, so that a fast pointer does not jump over
  // a neighbour unseen. With current_y 50, a wanted y of 90 and threshold 10, the item goes to 60.
  if (y > t.current_y + t.drag_threshold) y = t.current_y + t.drag_threshold;
  if (y < t.current_y - t.drag_threshold) y = t.current_y - t.drag_threshold;
  int lowest = LowestY(w, item), highest = ShadowOf(w) + VM(w).margin_top;
  // The limits are applied after the step, which keeps the item inside the frame and above the
  // closed row. The upper limit comes last and so wins in a box too small for both.
  if (y > lowest) y = lowest;
  if (y < highest) y = highest;
  if (y == item->core.y) return;
  int previousDirection = t.direction;
  MoveItem(w, i, y);
  t.direction = y > t.current_y ? 1 : -1;
  int b = y, e = y + item->core.height;
  int other = -1;
  // Takes the first overlapped item in index order, so one event makes at most one swap.
  for (Cardinal j = 0; j < t.item_count; ++j) {
    Widget o = t.items[j];
    if (static_cast<int>(j) == i || !Counted(o)) continue;
    if (Overlaps(b, e, o->core.y, o->core.y + o->core.height, t.swap_threshold)) {
      other = static_cast<int>(j);
      break;
    }
  }
  if (other >= 0 && t.items[other] != t.last_swapped) {
    Widget o = t.items[other];
    // The slot for the other item is worked out from the neighbours of the dragged one, so it must
    // be found before Exchange changes the indices.
    int slot;
    if (t.direction < 0) {
      int n = NextCounted(w, i);
      // Going up, the other item drops into the space the dragged one leaves, right above the next
      // item. With that item at y 120, a height of 40 and spacing 5, the slot is 75.
      slot = n < 0 ? LowestY(w, o) : t.items[n]->core.y - o->core.height - t.vertical_spacing;
    } else {
      int p = PreviousCounted(w, i);
      slot = p < 0 ? VM(w).widget_rect.y : t.items[p]->core.y + t.items[p]->core.height + t.vertical_spacing;
    }
    MoveItem(w, other, slot);
    Exchange(w, i, other);
    // Without this mark the next event could find the same overlap and swap the two back.
    t.last_swapped = o;
    CallSwap(w, event, item, o, i, other);
  }
  // After a turn the same item may be swapped again. The reset follows the swap test, so the event
  // that turns the drag cannot undo the last swap, but the next one can.
  if (t.direction != previousDirection) t.last_swapped = nullptr;
  t.current_y = y;
}

// Also runs on a release without a drag. A tab that is still armed was merely clicked, so there is
// no snap, but the layout is redone in both cases.
void DragEnd(Widget w, Widget item) {
  VorToolBoxPart& t = TB(w);
  t.dragging = False;
  if (t.drag_cursor) VorCursorUndefine(w);
  int i = IndexOf(w, item);
  if (i >= 0 && !t.tab_armed) Snap(w, i);
  Relayout(w);
}

// One handler serves tabs, items and added descendants, with the box as client data. A tab leads
// to its item through the arrays; from other widgets it climbs the parents up to a direct child of
// the box.
void DragHandler(Widget widget, XtPointer data, XEvent* event, Boolean*) {
  Widget w = static_cast<Widget>(data);
  VorToolBoxPart& t = TB(w);
  bool tab = VorIsTab(widget) && XtParent(widget) == w;
  if (!tab && VorIsButton(widget) && VorIsSensitive(widget)) return;  // buttons in items stay clickable
  Widget item = nullptr;
  if (tab) {
    int i = TabIndex(w, widget);
    if (i >= 0) item = t.items[i];
  } else {
    for (item = widget; item && XtParent(item) != w;) item = XtParent(item);
  }
  // Reached with null when the widget does not lie under the box or the tab has no entry any more.
  if (!item) return;
  switch (event->type) {
    case ButtonPress:
      if (static_cast<int>(event->xbutton.button) != t.drag_button) return;
      DragStart(w, item, event->xbutton.y_root);
      // Drops a mark left by an earlier drag that no activation used up, so this click can toggle
      // again.
      if (tab) t.ignore_tab_activation = False;
      break;
    case ButtonRelease:
      if (static_cast<int>(event->xbutton.button) == t.drag_button) DragEnd(w, item);
      break;
    case MotionNotify:
      if (!(event->xmotion.state & Button1Mask)) return;
      DragMotion(w, item, event->xmotion.y_root, event);
      if (tab) {
        // The press has become a drag: DragEnd may snap, and the activation that may come with the
        // release is to be swallowed.
        t.tab_armed = False;
        t.ignore_tab_activation = True;
      }
      break;
  }
}

const EventMask kDragMask = ButtonPressMask | ButtonReleaseMask | Button1MotionMask;

void TabActivated(Widget tab, XtPointer data, XtPointer) {
  Widget w = static_cast<Widget>(data);
  VorToolBoxPart& t = TB(w);
  // The mark is good for one activation and is cleared here, so the next click toggles as usual.
  if (t.ignore_tab_activation) {
    t.ignore_tab_activation = False;
    return;
  }
  int i = TabIndex(w, tab);
  if (i < 0) return;
  Boolean open = !t.item_states[i];
  // The state is set before the callback, so a callback that asks for it sees the new value.
  SetStates(w, i, open);
  CallItem(w, open ? t.open_callback : t.close_callback, open ? XmCR_OPEN : XmCR_CLOSE, i);
}
void TabArmed(Widget, XtPointer data, XtPointer) { TB(static_cast<Widget>(data)).tab_armed = True; }
void TabDisarmed(Widget, XtPointer data, XtPointer) { TB(static_cast<Widget>(data)).tab_armed = False; }

Boolean AcceptChild(Widget) { return True; }

// Runs for a new item: builds its tab, appends both to the arrays and reports the item. The new
// item starts open and goes to the end of the stack.
Boolean InsertChild(Widget child) {
  Widget w = XtParent(child);
  VorToolBoxPart& t = TB(w);
  int index = static_cast<int>(t.item_count);
  char name[32];
  // The name keeps the index from the insertion. Later swaps and removals move the tab to other
  // slots without renaming it.
  snprintf(name, sizeof name, "Tab%d", index);
  // Must hold the seven fixed resources below plus one for each pixmap. XtSetArg does not check
  // the bound, so enlarge the array when adding more.
  Arg args[8 + VorTabPixmapCount];
  Cardinal n = 0;
  auto add = [&](const char* resource, XtArgVal value) { XtSetArg(args[n], const_cast<char*>(resource), value), n++; };
  add(XmNprivateComponent, True);
  add(XmNwidth, 2);
  add(XmNheight, 2);
  add(XmNusePreferredWidth, False);
  add(XmNusePreferredHeight, False);
  add(XmNbuttonLayout, XmBUTTON_PIXMAP_ONLY);
  add(XmNbuttonType, XmBUTTON_PUSH);
  for (int i = 0; i < VorTabPixmapCount; ++i) add(VorTabPixmapNames[i], static_cast<XtArgVal>(t.pixmaps[i]));
  Widget tab = VorCreateTab(w, name, args, n);
  XtAddEventHandler(tab, kDragMask, False, DragHandler, w);
  XtAddCallback(tab, XmNactivateCallback, TabActivated, w);
  XtAddCallback(tab, XmNarmCallback, TabArmed, w);
  XtAddCallback(tab, XmNdisarmCallback, TabDisarmed, w);
  // The arrays grow before the tab is managed, so a layout it sets off sees
  // every item with its tab.
  Cardinal count = t.item_count + 1;
  // XtRealloc takes null for the first item and may move the block later. An array address read
  // earlier through XmNtabs or XmNitems can then be stale.
  t.tabs = reinterpret_cast<WidgetList>(XtRealloc(reinterpret_cast<char*>(t.tabs), count * sizeof(Widget)));
  t.items = reinterpret_cast<WidgetList>(XtRealloc(reinterpret_cast<char*>(t.items), count * sizeof(Widget)));
  t.item_states = reinterpret_cast<Boolean*>(XtRealloc(reinterpret_cast<char*>(t.item_states), count));
  t.tabs[index] = tab;
  t.items[index] = child;
  t.item_states[index] = True;
  t.item_count = count;
  XtManageChild(tab);
  // Presses on the item's own area can start a drag as well. Widgets deeper inside need
  // VorToolBoxAddDragDescendant.
  XtAddEventHandler(child, kDragMask, False, DragHandler, w);
  Renumber(w);
  CallItem(w, t.new_item_callback, XmCR_NEW_ITEM, index);
  return XtIsManaged(child);
}

// Closes the gap in the three arrays and then destroys the tab. A child that is not an item, such
// as a tab, is left to the first return.
Boolean DeleteChild(Widget child) {
  Widget w = XtParent(child);
  VorToolBoxPart& t = TB(w);
  int i = IndexOf(w, child);
  if (i < 0) return XtIsManaged(child);
  Widget tab = t.tabs[i];
  for (Cardinal j = i + 1; j < t.item_count; ++j) {
    t.tabs[j - 1] = t.tabs[j];
    t.items[j - 1] = t.items[j];
    t.item_states[j - 1] = t.item_states[j];
  }
  t.item_count--;
  // The pointers are set to null after the free, because InsertChild hands them to XtRealloc and
  // Destroy to XtFree.
  if (!t.item_count) {
    XtFree(reinterpret_cast<char*>(t.tabs));
    XtFree(reinterpret_cast<char*>(t.items));
    XtFree(reinterpret_cast<char*>(t.item_states));
    t.tabs = t.items = nullptr;
    t.item_states = nullptr;
  }
  // This pointer is only compared, but a new widget could get the same address and would then be
  // refused a swap.
  if (t.last_swapped == child) t.last_swapped = nullptr;
  Renumber(w);
  // While the box itself goes, Xt frees the tabs with it.
  if (!w->core.being_destroyed && VorIsLiveWidget(tab)) XtDestroyWidget(tab);
  return XtIsManaged(child);
}

// Width is the larger of the widest item with its frame and the closed row; height adds up the
// open rows. With shadow 1, no margins, spacing 2, open items 30 and 40 high and a closed row of
// 10, the height is 2 + 32 + 42 + 10 = 86.
void PreferredGeometry(Widget w, Dimension* width, Dimension* height) {
  const VorManagerPart& m = VM(w);
  const VorToolBoxPart& t = TB(w);
  int widest = 0;
  for (Cardinal i = 0; i < t.item_count; ++i)
    if (Counted(t.items[i]) && t.items[i]->core.width > widest) widest = t.items[i]->core.width;
  int frame = 2 * ShadowOf(w);
  int pw = widest + m.margin_left + m.margin_right + frame;
  int ph = m.margin_top + m.margin_bottom + frame;
  int closedLength = 0;
  bool closedRow = false;
  for (Cardinal i = 0; i < t.item_count; ++i) {
    Widget item = t.items[i];
    if (!Counted(item)) continue;
    if (t.item_states[i]) {
      ph += t.vertical_spacing + item->core.height;
    } else {
      // A closed tab lies on its side, so the item's height becomes its length in the row.
      closedLength += t.horizontal_spacing + item->core.height;
      closedRow = true;
    }
  }
  if (closedRow) ph += t.closed_height;
  if (closedLength > pw) pw = closedLength;
  *width = Dim(pw);
  *height = Dim(ph);
}

// Asks first, so that a layout pass does not run set-values on a tab that is already turned the
// right way.
void SetOrientation(Widget tab, unsigned char orientation) {
  if (VT(tab).orientation != orientation) XtVaSetValues(tab, XmNorientation, orientation, nullptr);
}

void LayoutComponents(Widget w) {
  const VorToolBoxPart& t = TB(w);
  const XRectangle& r = VM(w).widget_rect;
  int x = r.x, y = r.y;
  // The top of the closed row. For the box of height 200 used in LowestY this is 187, just where
  // an item 40 high placed at 147 ends.
  int closedY = static_cast<int>(w->core.height) - (ShadowOf(w) + VM(w).margin_bottom) - t.closed_height;
  for (Cardinal i = 0; i < t.item_count; ++i) {
    Widget item = t.items[i], tab = t.tabs[i];
    if (!VorIsLiveWidget(tab)) continue;
    bool counted = Counted(item);
    if (counted && t.item_states[i]) {
      SetOrientation(tab, XmVERTICAL);
      VorConfigureWidget(tab, Pos(r.x), Pos(y), t.tab_opened_width, item->core.height);
      // LayoutChildren advances y by the same amount. The two sums must stay equal, or tabs and
      // items drift apart.
      y += item->core.height + t.vertical_spacing;
    } else if (counted) {
      SetOrientation(tab, XmHORIZONTAL);
      VorConfigureWidget(tab, Pos(x), Pos(closedY), item->core.height, t.closed_height);
      x += item->core.height;
    }
    if (counted != static_cast<bool>(XtIsManaged(tab))) {
      // A change of a child's managed state can make Xt call the box's change_managed while this
      // layout is still running. The flag is up for that one call and must come down again right
      // after it.
      VM(w).ignore_configure = True;
      VorSetManagedState(tab, counted);
      VM(w).ignore_configure = False;
    }
  }
}

void SetMapped(Widget item, Boolean mapped) {
  // Closing works through the mapping alone. The item stays managed, so its tab stays in the
  // closed row and its height is still known.
  if (item->core.mapped_when_managed != mapped) XtSetMappedWhenManaged(item, mapped);
}

void LayoutChildren(Widget w) {
  const VorToolBoxPart& t = TB(w);
  const XRectangle& r = VM(w).widget_rect;
  int y = r.y;
  for (Cardinal i = 0; i < t.item_count; ++i) {
    Widget item = t.items[i];
    if (!VorIsLiveWidget(item) || !XtIsRectObj(item)) continue;
    // A closed item keeps its old position and takes no room in the stack.
    if (!t.item_states[i]) {
      SetMapped(item, False);
      continue;
    }
    if (!XtIsManaged(item)) continue;
    VorConfigureWidget(item, Pos(r.x + t.tab_opened_width), Pos(y), Dim(r.width - t.tab_opened_width),
                       item->core.height);
    // Mapped after it is placed, so the item appears in its row and not at its old position.
    SetMapped(item, True);
    y += item->core.height + t.vertical_spacing;
  }
}

void Initialize(Widget request, Widget w, ArgList, Cardinal*) {
  VorToolBoxPart& t = TB(w);
  // The arrays belong to the box; whatever a caller passed at creation
  // describes no item yet.
  t.item_count = 0;
  // The null pointers matter: InsertChild reallocates them and Destroy frees them. They are set
  // before the chain call, so whatever that runs finds an empty box.
  t.tabs = t.items = nullptr;
  t.item_states = nullptr;
  t.drag_descendants = nullptr;
  t.num_drag_descendants = 0;
  t.current_y = t.start_y = t.start_root_y = 0;
  t.last_swapped = nullptr;
  t.direction = 0;
  t.dragging = t.ignore_tab_activation = t.tab_armed = False;
  VorManagerChainInitialize(request, w, vorToolBoxWidgetClass);
}

// XtFree accepts null, so an empty box needs no test. The array of drag descendants goes, but the
// widgets in it are not destroyed here.
void Destroy(Widget w) {
  VorToolBoxPart& t = TB(w);
  XtFree(reinterpret_cast<char*>(t.tabs));
  XtFree(reinterpret_cast<char*>(t.items));
  XtFree(reinterpret_cast<char*>(t.item_states));
  XtFree(reinterpret_cast<char*>(t.drag_descendants));
}

Boolean SetValues(Widget old, Widget request, Widget w, ArgList, Cardinal*) {
  VorToolBoxPart& n = TB(w);
  const VorToolBoxPart& o = TB(old);
  int& config = VM(w).config_flags;
  // item_count is put back first because the copy of the states below uses it as its length.
  if (VorRestoreReadOnly(n.item_count, o.item_count)) Warn(w, "XmNitemCount is a read-only resource.");
  if (VorRestoreReadOnly(n.tabs, o.tabs)) Warn(w, "XmNtabs is a read-only resource.");
  if (n.items != o.items) n.items = o.items;
  if (VorRestoreReadOnly(n.drag_descendants, o.drag_descendants))
    Warn(w, "XmNdragDescendants is a read-only resource.");
  if (VorRestoreReadOnly(n.num_drag_descendants, o.num_drag_descendants))
    Warn(w, "XmNnumDragDescendants is a read-only resource.");
  if (n.tab_offset != o.tab_offset || n.tab_opened_width != o.tab_opened_width || n.closed_height != o.closed_height)
    config |= 7;
  if (n.item_states != o.item_states) {
    Boolean* given = n.item_states;
    // The box keeps its own array and copies the caller's bytes into it, so the caller keeps
    // ownership. The given array must hold at least item_count entries; null leaves the states as
    // they were.
    n.item_states = o.item_states;
    if (given && n.item_count) std::memcpy(n.item_states, given, n.item_count);
    config |= 7;
  }
  // Hands each changed pixmap to the existing tabs. Tabs made later take it from the instance
  // record in InsertChild.
  for (int i = 0; i < VorTabPixmapCount; ++i) {
    if (n.pixmaps[i] == o.pixmaps[i]) continue;
    for (Cardinal j = 0; j < n.item_count; ++j)
      if (VorIsLiveWidget(n.tabs[j])) XtVaSetValues(n.tabs[j], VorTabPixmapNames[i], n.pixmaps[i], nullptr);
  }
  return VorManagerChainSetValues(old, request, w, vorToolBoxWidgetClass);
}

void ConstraintInitialize(Widget request, Widget child, ArgList, Cardinal*) {
  VorManagerChainConstraintInitialize(request, child, vorToolBoxWidgetClass);
}

Boolean ConstraintSetValues(Widget old, Widget request, Widget child, ArgList, Cardinal*) {
  Widget w = XtParent(child);
  int was = VMCons(old).position_index, wanted = VMCons(child).position_index;
  int index = IndexOf(w, child);
  // A new positionIndex swaps the child with the item now at that place; it does not shift the
  // rest. An index outside the items is set back with a warning.
  if (wanted != was && index >= 0) {
    if (wanted < 0 || wanted >= static_cast<int>(TB(w).item_count)) {
      VMCons(child).position_index = was;
      VorFormatWarning(w, "XmNpositionIndex out of range for %s", XtName(child), "ToolBox", __LINE__);
    } else {
      Exchange(w, index, wanted);
    }
  }
  Boolean redisplay = VorManagerChainConstraintSetValues(old, request, child, vorToolBoxWidgetClass);
  // Waits until the chain has handled the other constraints. The last test leaves out the index
  // that was set back.
  if (wanted != was && index >= 0 && VMCons(child).position_index == wanted) Relayout(w);
  return redisplay;
}

}  // namespace

// The composite insert and delete methods stay inherited; this class joins in through AcceptChild,
// InsertChild and DeleteChild in the manager part. The inner initializers are positional, so their
// order must match the class parts.
static VorToolBoxClassRec vorToolBoxClassRec = {
    VorMakeCoreClass({.superclass = reinterpret_cast<WidgetClass>(&vorManagerClassRec),
                      .class_name = "VorToolBox",
                      .widget_size = sizeof(VorToolBoxRec),
                      .initialize = Initialize,
                      .resources = kResources,
                      .destroy = Destroy,
                      .set_values = SetValues}),
    {XtInheritGeometryManager, XtInheritChangeManaged, XtInheritInsertChild, XtInheritDeleteChild, nullptr},
    {nullptr, 0, sizeof(VorManagerConstraintRec), ConstraintInitialize, nullptr, ConstraintSetValues, nullptr},
    {XtInheritTranslations, kSynResources, XtNumber(kSynResources), nullptr, 0, XmInheritParentProcess, nullptr},
    {VorInheritBitGravity, PreferredGeometry, VorInheritGeometry, VorInheritUpdateRect, AcceptChild, InsertChild,
     DeleteChild, reinterpret_cast<XtWidgetProc>(_XtInherit), nullptr, LayoutComponents, LayoutChildren, VorInheritDraw,
     VorInheritDraw, VorInheritDraw, nullptr},
    {nullptr},
};

WidgetClass vorToolBoxWidgetClass = reinterpret_cast<WidgetClass>(&vorToolBoxClassRec);

Boolean VorIsToolBox(Widget w) { return w && XtIsSubclass(w, vorToolBoxWidgetClass); }

Widget VorCreateToolBox(Widget parent, const char* name, ArgList args, Cardinal count) {
  return XtCreateWidget(name, vorToolBoxWidgetClass, parent, args, count);
}

// The other item functions rely on this one for the class check: a wrong widget or a foreign item
// gives -1, and they then do nothing.
int VorToolBoxItemGetIndex(Widget w, Widget item) { return VorIsToolBox(w) ? IndexOf(w, item) : -1; }

Widget VorToolBoxItemGetByIndex(Widget w, Cardinal index) {
  return VorIsToolBox(w) && index < TB(w).item_count ? TB(w).items[index] : nullptr;
}

// True as soon as one item is managed, even if it is closed, since its tab still needs the closed
// row.
Boolean VorToolBoxIsNeeded(Widget w) {
  if (!VorIsToolBox(w)) return False;
  for (Cardinal i = 0; i < TB(w).item_count; ++i)
    if (Counted(TB(w).items[i])) return True;
  return False;
}

Boolean VorToolBoxItemGetOpen(Widget w, Widget item) {
  int i = VorToolBoxItemGetIndex(w, item);
  return i >= 0 ? TB(w).item_states[i] : False;
}

// Does nothing when the state already matches. Unlike a click on the tab, this does not call the
// open or close callbacks.
void VorToolBoxItemSetOpen(Widget w, Widget item, Boolean open) {
  int i = VorToolBoxItemGetIndex(w, item);
  if (i < 0 || VorBoolean(TB(w).item_states[i]) == VorBoolean(open)) return;
  SetStates(w, i, VorBoolean(open));
}

void VorToolBoxItemToggleOpen(Widget w, Widget item) {
  int i = VorToolBoxItemGetIndex(w, item);
  if (i >= 0) SetStates(w, i, !TB(w).item_states[i]);
}

void VorToolBoxItemSetPosition(Widget w, Widget item, int position) {
  int i = VorToolBoxItemGetIndex(w, item);
  if (i < 0) return;
  int count = static_cast<int>(TB(w).item_count);
  // -1 stands for the last place, so it means 3 in a box of four items. Other values out of range
  // are ignored.
  if (position == -1) position = count - 1;
  if (count < 2 || position < 0 || position >= count || position == i) return;
  Widget displaced = TB(w).items[position];
  Exchange(w, i, position);
  // The layout comes before the callback, so the callback sees the items at their new places. The
  // event is null, as no pointer is involved.
  Relayout(w);
  CallSwap(w, nullptr, item, displaced, position, i);
}

// For widgets inside an item that should drag it. DragHandler climbs from the descendant to its
// item, so one outside the box has no effect.
void VorToolBoxAddDragDescendant(Widget w, Widget descendant) {
  if (!VorIsToolBox(w) || !VorIsLiveWidget(descendant)) return;
  VorToolBoxPart& t = TB(w);
  t.drag_descendants = reinterpret_cast<WidgetList>(
      XtRealloc(reinterpret_cast<char*>(t.drag_descendants), (t.num_drag_descendants + 1) * sizeof(Widget)));
  t.drag_descendants[t.num_drag_descendants++] = descendant;
  XtAddEventHandler(descendant, kDragMask, False, DragHandler, w);
}

void VorToolBoxItemStatesSet(Widget w, Boolean* states) {
  if (VorIsToolBox(w)) XtVaSetValues(w, XmNitemStates, states, nullptr);
}

namespace {

bool Shown(Widget w) { return VorIsLiveWidget(w) && XtIsManaged(w); }

// Stacks the form's children: the box at the top, then r, with q filling the rest. The roles
// follow the order of the child list: the first tool box is box, the first other child q, the last
// one after that r.
void FormLayout(Widget form) {
  Widget box = nullptr, q = nullptr, r = nullptr;
  for (Cardinal i = 0; i < VorNumChildren(form); ++i) {
    Widget c = VorChildrenList(form)[i];
    if (!box && VorIsToolBox(c)) box = c;
    else if (!q) q = c;
    else r = c;
  }
  if (!box) return;
  XtVaSetValues(box, XmNusePreferredHeight, True, nullptr);
  bool counted = VorToolBoxIsNeeded(box);
  Dimension ph = 0;
  if (counted) {
    XtVaSetValues(box, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNtopAttachment,
                  XmATTACH_FORM, XmNbottomAttachment, XmATTACH_NONE, XmNtopOffset, 0, nullptr);
    // The preferred height is taken and applied by hand, since the offset of r below is computed
    // from it in the same pass.
    VorManagerPreferredGeometry(box, nullptr, &ph);
    VorResizeWidget(box, box->core.width, ph);
    VorResize(box);
  } else {
    XtVaSetValues(box, XmNtopOffset, -2, nullptr);
  }
  // r hangs from the form with an offset, not from the box. With the box at y 0 and 86 high it
  // starts 86 below the top, and at 0 when the box has no rows.
  bool rShown = Shown(r);
  if (rShown)
    XtVaSetValues(r, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNtopAttachment,
                  XmATTACH_FORM, XmNbottomAttachment, XmATTACH_NONE, XmNtopOffset, counted ? box->core.y + ph : 0,
                  nullptr);
  if (Shown(q)) {
    XtVaSetValues(q, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment,
                  XmATTACH_FORM, nullptr);
    // The top of q goes to the lowest neighbour present: r, else the box, else the form.
    if (rShown) XtVaSetValues(q, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, r, nullptr);
    else if (counted) XtVaSetValues(q, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, box, nullptr);
    else XtVaSetValues(q, XmNtopAttachment, XmATTACH_FORM, nullptr);
  }
}

void FormStructure(Widget form, XtPointer, XEvent*, Boolean*) { FormLayout(form); }
void BoxChanged(Widget, XtPointer form, XtPointer) { FormLayout(static_cast<Widget>(form)); }

}  // namespace

// The form is laid out again when its structure changes, when a tab opens or closes an item, and
// when the managed children change. The callbacks keep the form pointer, so the form must live as
// long as they can run.
void VorToolBoxAttachToForm(Widget form, Widget w) {
  if (!VorIsLiveWidget(form) || !VorIsToolBox(w)) return;
  XtAddEventHandler(form, StructureNotifyMask, False, FormStructure, nullptr);
  XtAddCallback(w, XmNopenCallback, BoxChanged, form);
  XtAddCallback(w, XmNcloseCallback, BoxChanged, form);
  XtAddCallback(w, XmNchangeManagedCallback, BoxChanged, form);
}
