// The attachment icon panel. The items sit at fixed places in a drawing
// area inside a scrolled window; every change of the list or of the clip
// window's width lays them out again. Icon pixmaps are made once per run
// (for the display the first panel lives on) and kept.
#include "xframe/attachpanel.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/DrawingA.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrolledW.h>

#include "runtime/viewcontext.h"
#include "xframe/dnd.h"
#include "xview/xvicon.h"

namespace {

// Shows attachments as an icon button above a label and tracks which one is selected.
// VOR_AttachPanel owns the array of items; adding or removing one leads to layout, which measures
// the items, lets VOR_AttachPanelFlow compute boxes and has each item place its two widgets.
// createWidgets must run before the first item is made, because items are built inside the pane.
// Clicks reach the panel through the item's callbacks, while clip resizes and keyboard moves to
// hidden items are put off to zero-delay timers. Icons need a realized pane, so the first expose
// refreshes them.
bool Begins(const char* s, const char* prefix) { return strncasecmp(s, prefix, strlen(prefix)) == 0; }

// The copy comes from strdup and is released with free in the item's destructor. Null stays null.
char* Copy(const char* s) { return s ? strdup(s) : nullptr; }

// ---- Icons: a sheet with a folded corner and a mark of its kind -----------------------

constexpr int kIconKinds = 9;
constexpr int kIconSize = 32;
// The cache below is shared by all panels. Pixmap and cursor ids belong to one display, so this
// records which one they are good for.
Display* g_iconDisplay = nullptr;
Pixmap g_icons[kIconKinds];
Cursor g_linkCursor = 0;
// Kept apart from the cursor because a context may supply 0, and that answer counts as taken too.
bool g_cursorTaken = false;

// Clears the ids so that IconFor draws again and the next new item takes a cursor again. A call
// for a display the cache does not belong to changes nothing.
void ForgetIcons(Display* display) {
  if (display != g_iconDisplay) return;
  for (Pixmap& p : g_icons) p = 0;
  g_iconDisplay = nullptr;
  g_linkCursor = 0;
  g_cursorTaken = false;
}

// Bits are in X bitmap order: 4 bytes a row, the leftmost pixel in the lowest bit, so pixel (9, 0)
// is bit 1 of byte 1. Stripe rows are kind % 3 + 2 apart and column gaps kind / 3 + 2 apart, which
// gives the nine kinds nine different pairs; kind 4 uses 3 and 3.
std::vector<unsigned char> IconBits(int kind) {
  const int stride = (kIconSize + 7) / 8;
  std::vector<unsigned char> bits(stride * kIconSize, 0);
  auto set = [&](int x, int y) { bits[y * stride + x / 8] |= 1 << (x % 8); };
  const int left = 5, right = 26, top = 1, bottom = 30, fold = 7;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      // The top edge stops at x = 19 and the right edge starts at y = 8; the diagonal from (19, 1)
      // to (26, 8) joins them as the folded corner.
      bool edge = x == left || y == bottom || (y == top && x <= right - fold) || (x == right && y >= top + fold) ||
                  (x - (right - fold) == y - top && x >= right - fold);
      // Each kind has its own stripe pattern inside the sheet.
      bool mark = y > 10 && y < bottom - 2 && x > left + 2 && x < right - 2 && (y - 11) % (kind % 3 + 2) == 0 &&
                  (x + kind) % (kind / 3 + 2) != 0;
      if (edge || mark) set(x, y);
    }
  return bits;
}

Pixmap IconFor(Widget pane, int kind) {
  // The pixmap is created against the pane's window. Before there is one the answer is 0, and
  // refreshIcon asks again later.
  if (!XtIsRealized(pane)) return 0;
  Display* display = XtDisplay(pane);
  fe_AddIconForgetter(ForgetIcons);
  fe_NoteIconDisplay(display);
  // Ids from another display would be invalid here, so they are dropped before the new display is
  // recorded.
  if (g_iconDisplay && g_iconDisplay != display) ForgetIcons(g_iconDisplay);
  g_iconDisplay = display;
  if (!g_icons[kind]) {
    // The colors of the first pane that asks for a kind are drawn into the pixmap, and later
    // panels share it as it is.
    Pixel fg = 0, bg = 0;
    XtVaGetValues(pane, XmNforeground, &fg, XmNbackground, &bg, nullptr);
    std::vector<unsigned char> bits = IconBits(kind);
    g_icons[kind] = XCreatePixmapFromBitmapData(display, XtWindow(pane), reinterpret_cast<char*>(bits.data()),
                                                kIconSize, kIconSize, fg, bg, pane->core.depth);
  }
  return g_icons[kind];
}

}  // namespace

// The order of the tests matters: the unknown type must come before the "application" prefix and
// the vcard before "text", or the wider test would take them. Matching ignores case, so
// "Image/PNG" gives 4. Results stay within 0 to 8, the range of g_icons.
int VOR_AttachIconKind(const char* type) {
  if (!type || strcasecmp(type, "application/x-unknown-content-type") == 0) return 0;
  if (strcasecmp(type, "_url") == 0) return 1;
  if (Begins(type, "audio")) return 2;
  if (Begins(type, "application")) return 3;
  if (Begins(type, "image")) return 4;
  if (Begins(type, "message")) return 5;
  if (Begins(type, "video")) return 6;
  if (strcasecmp(type, "text/x-vcard") == 0) return 7;
  if (Begins(type, "text")) return 8;
  return 0;
}

// Fills one box per item, row by row, and returns the total height. It touches no widget. With
// count 0 it writes no box and still returns the height of one row.
int VOR_AttachPanelFlow(int clipWidth, const int* widths, int count, int maxHeight, int gap, int shadow,
                        VOR_AttachBox* boxes) {
  int maxWidth = 0;
  for (int i = 0; i < count; ++i) maxWidth = std::max(maxWidth, widths[i]);
  // The lower bounds here and on perRow keep at least one item in a row however narrow the clip
  // window is.
  const int usable = std::max(1, clipWidth - 10);
  const int cell = maxWidth + 10;
  const int perRow = std::max(1, usable / cell);
  int height = maxHeight + 2 * shadow + gap + 10;
  int used = 0, row = 0;
  for (int i = 0; i < count; ++i) {
    // For clipWidth 210 and widths 40, 90 and 30, cell is 100 and perRow 2. No width reaches cell,
    // so each span is 1. The third item starts row 1; with maxHeight 50, gap 8 and shadow 2 the
    // boxes start at (5, 5), (105, 5) and (5, 63), and the height is 72 + 58 = 130.
    const int span = std::min(perRow, widths[i] / cell + 1);
    // The test on used keeps a row from being left empty.
    if (perRow - used < span && used > 0) {
      ++row;
      height += maxHeight + gap;
      used = 0;
    }
    boxes[i] = {used * cell + 5, (maxHeight + gap) * row + 5, span * cell, maxHeight};
    used += span;
  }
  return height;
}

// ---- VOR_AttachPanelItem -------------------------------------------------------------

VOR_AttachPanelItem::VOR_AttachPanelItem(VOR_AttachPanel* panel, const char* url, const char* label,
                                         const char* contentType)
    : panel_(panel),
      url_(Copy(url)),
      label_(Copy(label ? label : url)),
      contentType_(Copy(contentType ? contentType : VOR_DragBase::typeForURL(url))),
      parent_(panel->pane()) {
  Pixel bg = 0;
  XtVaGetValues(parent_, XmNbackground, &bg, nullptr);
  // The arm color equals the background, so pressing does not flash the icon. XmMULTICLICK_KEEP
  // makes Motif report the second click with a count of 2, which Activate depends on.
  image_ = XtVaCreateWidget("attachItemImage", xmPushButtonWidgetClass, parent_, XmNbackground, bg, XmNarmColor, bg,
                            XmNalignment, XmALIGNMENT_CENTER, XmNshadowThickness, 0, XmNmarginWidth, 0, XmNmarginHeight,
                            0, XmNlabelType, XmPIXMAP, XmNmultiClick, XmMULTICLICK_KEEP, XmNuserData, this, nullptr);
  // Without an icon yet the button is held at the icon's size, so the layout already has the right
  // measure.
  if (Pixmap icon = IconFor(parent_, VOR_AttachIconKind(contentType_)))
    XtVaSetValues(image_, XmNlabelPixmap, icon, nullptr);
  else XtVaSetValues(image_, XmNwidth, kIconSize, XmNheight, kIconSize, XmNrecomputeSize, False, nullptr);
  XtAddCallback(image_, XmNactivateCallback, Activate, this);
  XtAddCallback(image_, XmNarmCallback, Arm, this);
  XtAddCallback(image_, XmNdisarmCallback, Disarm, this);
  if (panel->iconTranslations()) XtOverrideTranslations(image_, panel->iconTranslations());
  XmString text = XmStringCreateLocalized(label_ ? label_ : const_cast<char*>(""));
  // The label's user data holds the highlight state for setHighlighted; null means not
  // highlighted.
  labelWidget_ = XtVaCreateWidget("attachItemLabel", xmLabelWidgetClass, parent_, XmNbackground, bg, XmNalignment,
                                  XmALIGNMENT_CENTER, XmNshadowThickness, 0, XmNlabelString, text, XmNuserData,
                                  static_cast<XtPointer>(nullptr), nullptr);
  XmStringFree(text);
  // While the layout is held the widgets stay unmanaged, and holdLayout manages them together when
  // it ends.
  if (!panel->layoutHeld()) {
    XtManageChild(image_);
    XtManageChild(labelWidget_);
  }
  // Must follow the icon and label settings, which decide the widget sizes.
  measure();
  // The link cursor of the first context that made an item serves the run.
  if (!g_cursorTaken && panel->context() && panel->context()->feData) {
    g_linkCursor = panel->context()->feData->linkCursor;
    g_cursorTaken = true;
  }
  // A cursor can be set only on an existing window. Items not realized yet get it from refresh or
  // holdLayout.
  if (g_linkCursor && XtIsRealized(image_)) XDefineCursor(XtDisplay(image_), XtWindow(image_), g_linkCursor);
}

VOR_AttachPanelItem::~VOR_AttachPanelItem() {
  free(url_);
  free(label_);
  free(contentType_);
  // When the panel goes because its widget tree is being destroyed, Xt takes these widgets down
  // itself and they must not be touched here.
  if (!widgetsGone_) {
    if (image_) XtUnmanageChild(image_);
    if (labelWidget_) XtUnmanageChild(labelWidget_);
    if (image_) XtDestroyWidget(image_);
    if (labelWidget_) XtDestroyWidget(labelWidget_);
  }
}

// Reads the current sizes straight from the widget records. The item is as wide as the wider part
// and as high as both together.
void VOR_AttachPanelItem::measure() {
  imageWidth_ = image_->core.width;
  imageHeight_ = image_->core.height;
  labelWidth_ = labelWidget_->core.width;
  labelHeight_ = labelWidget_->core.height;
  width_ = std::max(imageWidth_, labelWidth_);
  height_ = imageHeight_ + labelHeight_;
}

// Aligns to the bottom of the box, so labels in a row line up whatever the icon heights. For a box
// at y = 5 of height 50 with a label of 14 and an icon of 32, the label goes to 41 and the icon to
// 9. Both are centered across the box.
void VOR_AttachPanelItem::place(int x, int y, int width, int height) {
  const int labelTop = y + height - labelHeight_;
  XtConfigureWidget(labelWidget_, x + (width - labelWidth_) / 2, labelTop, labelWidth_, labelHeight_, 0);
  XtConfigureWidget(image_, x + (width - imageWidth_) / 2, labelTop - imageHeight_, imageWidth_, imageHeight_, 0);
}

void VOR_AttachPanelItem::setHighlighted(bool on) {
  XtPointer was = nullptr;
  XtVaGetValues(labelWidget_, XmNuserData, &was, nullptr);
  // Highlighting swaps the two colors, so doing it twice would undo it. The stored state makes a
  // repeated call harmless.
  if ((was != nullptr) == on) return;
  Pixel fg = 0, bg = 0;
  XtVaGetValues(labelWidget_, XmNforeground, &fg, XmNbackground, &bg, nullptr);
  XtVaSetValues(labelWidget_, XmNforeground, bg, XmNbackground, fg, XmNuserData,
                reinterpret_cast<XtPointer>(static_cast<intptr_t>(on)), nullptr);
}

// Lets the button size itself to the pixmap again, undoing the fixed size set for a missing icon,
// and measures anew. The caller has to lay out afterwards.
void VOR_AttachPanelItem::refreshIcon() {
  if (Pixmap icon = IconFor(parent_, VOR_AttachIconKind(contentType_))) {
    XtVaSetValues(image_, XmNlabelPixmap, icon, XmNrecomputeSize, True, nullptr);
    measure();
  }
}

// A click toggles the selection. If the panel activates on double clicks, the first click of the
// pair still toggles and the second activates; further quick clicks are ignored.
void VOR_AttachPanelItem::Activate(Widget, XtPointer closure, XtPointer call) {
  auto* item = static_cast<VOR_AttachPanelItem*>(closure);
  auto* cb = static_cast<XmPushButtonCallbackStruct*>(call);
  VOR_AttachPanel* panel = item->panel_;
  const bool selected = panel->selectedItem() == item;
  if (panel->doubleClickActivates()) {
    if (cb->click_count == 2) {
      panel->itemActivated(panel->indexOf(item));
      return;
    }
    if (cb->click_count != 1) return;
  }
  if (selected) panel->deselectItem(item);
  else panel->selectItem(item);
}

// While a button is armed TraverseObscured does not scroll, so the item does not slide away
// between press and release. Disarm makes up for it.
void VOR_AttachPanelItem::Arm(Widget w, XtPointer closure, XtPointer) {
  static_cast<VOR_AttachPanelItem*>(closure)->panel_->setArmed(w);
}

void VOR_AttachPanelItem::Disarm(Widget, XtPointer closure, XtPointer) {
  auto* item = static_cast<VOR_AttachPanelItem*>(closure);
  // Cleared before scrolling, so the panel no longer counts as pressed.
  item->panel_->setArmed(nullptr);
  item->panel_->scrollToItem(item->panel_->indexOf(item));
}

// ---- VOR_AttachPanel -----------------------------------------------------------------

VOR_AttachPanel::VOR_AttachPanel(ViewContext* context, VOR_Component* top) : VOR_Component(top), context_(context) {}

VOR_AttachPanel::~VOR_AttachPanel() {
  // Set first because removeAllItems reads it. The timers hold a plain pointer to the panel and
  // must be removed before it is gone.
  destroying_ = true;
  if (resizeTimer_) XtRemoveTimeOut(resizeTimer_);
  if (scrollTimer_) XtRemoveTimeOut(scrollTimer_);
  resizeTimer_ = scrollTimer_ = 0;
  removeAllItems();
}

void VOR_AttachPanel::createWidgets(Widget parent) {
  parent_ = parent;
  Widget sw = XtVaCreateWidget("attach", xmScrolledWindowWidgetClass, parent, XmNscrollingPolicy, XmAUTOMATIC,
                               XmNscrollBarDisplayPolicy, XmAS_NEEDED, nullptr);
  XtAddCallback(sw, XmNtraverseObscuredCallback, TraverseObscured, this);
  Widget hscroll = nullptr;
  // The scrolled window made these parts itself; they are fetched to watch the clip's width and to
  // hide the pane and its scroll bar together.
  XtVaGetValues(sw, XmNclipWindow, &clip_, XmNverticalScrollBar, &vscroll_, XmNhorizontalScrollBar, &hscroll, nullptr);
  if (vscroll_) XtVaSetValues(vscroll_, XmNtraversalOn, False, nullptr);
  pane_ = XtVaCreateManagedWidget("pane", xmDrawingAreaWidgetClass, sw, XmNmarginWidth, 0, XmNmarginHeight, 0,
                                  XmNresizePolicy, XmRESIZE_ANY, nullptr);
  XtAddCallback(pane_, XmNexposeCallback, PaneExpose, this);
  XtAddCallback(pane_, XmNinputCallback, DeselectInput, this);
  if (clip_ && XmIsDrawingArea(clip_)) {
    XtAddCallback(clip_, XmNresizeCallback, ClipResize, this);
    XtAddCallback(clip_, XmNinputCallback, DeselectInput, this);
  }
  // Items wrap to the clip's width, so no sideways bar is wanted. The automatic policy manages the
  // bar by itself, so it is shrunk to one pixel and kept unmapped.
  if (hscroll) XtVaSetValues(hscroll, XmNheight, 1, XmNmappedWhenManaged, False, nullptr);
  // Gives the area around the pane the pane's own background, so no seam shows.
  if (clip_) {
    Pixel bg = 0;
    XtVaGetValues(pane_, XmNbackground, &bg, nullptr);
    XtVaSetValues(clip_, XmNbackground, bg, nullptr);
  }
  setMainWidget(sw);
  popupEventWidget_ = sw;
}

void VOR_AttachPanel::mapItems() {
  if (pane_ && XtIsManaged(pane_)) XtSetMappedWhenManaged(pane_, True);
  if (vscroll_ && XtIsManaged(vscroll_)) XtSetMappedWhenManaged(vscroll_, True);
}

// Unmapping leaves the widgets managed with their geometry intact, while moves beneath are not
// painted one by one. Each call needs a later mapItems; holdLayout leaves that to layout.
void VOR_AttachPanel::unmapItems() {
  if (pane_ && XtIsManaged(pane_)) XtSetMappedWhenManaged(pane_, False);
  if (vscroll_ && XtIsManaged(vscroll_)) XtSetMappedWhenManaged(vscroll_, False);
}

void VOR_AttachPanel::refresh() {
  for (int i = 0; i < count_; ++i) {
    items_[i]->refreshIcon();
    if (g_linkCursor && XtIsRealized(items_[i]->image()))
      XDefineCursor(XtDisplay(pane_), XtWindow(items_[i]->image()), g_linkCursor);
  }
  layout();
}

// The panel owns the returned item and deletes it; callers must not.
VOR_AttachPanelItem* VOR_AttachPanel::addItem(const char* url, const char* label, const char* contentType,
                                              int position) {
  auto* item = new VOR_AttachPanelItem(this, url, label, contentType);
  insertItem(item, position);
  return item;
}

void VOR_AttachPanel::insertItem(VOR_AttachPanelItem* item, int position) {
  // Capacity starts at 50 and doubles, so the 51st item moves the array to 100 slots.
  if (count_ == capacity_) {
    capacity_ = capacity_ ? capacity_ * 2 : 50;
    auto** grown = new VOR_AttachPanelItem*[capacity_];
    std::copy(items_, items_ + count_, grown);
    delete[] items_;
    items_ = grown;
  }
  // A position out of range, such as -1, appends.
  if (position < 0 || position > count_) position = count_;
  // The ranges overlap, so the copy runs from the end; a forward copy would overwrite items before
  // moving them.
  std::copy_backward(items_ + position, items_ + count_, items_ + count_ + 1);
  items_[position] = item;
  ++count_;
  if (!layoutHeld_) layout();
}

// Holding lets many items be added without a layout for each. Releasing manages the waiting ones
// in one call and lays out once, even if nothing was added.
void VOR_AttachPanel::holdLayout(bool held) {
  layoutHeld_ = held;
  if (held) return;
  std::vector<VOR_AttachPanelItem*> shown;
  std::vector<Widget> widgets;
  for (int i = 0; i < count_; ++i) {
    if (XtIsManaged(items_[i]->image())) continue;
    shown.push_back(items_[i]);
    widgets.push_back(items_[i]->image());
    widgets.push_back(items_[i]->labelWidget());
  }
  if (!widgets.empty()) {
    unmapItems();
    XtManageChildren(widgets.data(), static_cast<Cardinal>(widgets.size()));
    for (VOR_AttachPanelItem* item : shown)
      if (g_linkCursor && XtIsRealized(item->image()))
        XDefineCursor(XtDisplay(item->image()), XtWindow(item->image()), g_linkCursor);
  }
  layout();
}

int VOR_AttachPanel::indexOf(VOR_AttachPanelItem* item) const {
  for (int i = 0; i < count_; ++i)
    if (items_[i] == item) return i;
  return -1;
}

void VOR_AttachPanel::removeItem(VOR_AttachPanelItem* item) {
  int index = indexOf(item);
  if (index >= 0) removeItemAt(index);
}

// The mark comes first, so that selectItem and layout skip the item if they are reached while its
// destructor runs.
void VOR_AttachPanel::DeleteItem(VOR_AttachPanelItem* item) {
  item->setDeleted();
  delete item;
}

void VOR_AttachPanel::removeItemAt(int index) {
  if (index < 0 || index >= count_) return;
  VOR_AttachPanelItem* item = items_[index];
  // Removing the last item in the row of items while it has the keyboard focus passes the focus to
  // the one before, so the panel does not lose it.
  if (index == count_ - 1 && count_ > 1 && pane_ && XmGetFocusWidget(pane_) == item->image())
    XmProcessTraversal(items_[index - 1]->image(), XmTRAVERSE_CURRENT);
  // Must come before the delete, while the item can still drop its highlight, and so that
  // selected_ does not point to freed memory.
  if (selected_ == item) deselectItem(item);
  DeleteItem(item);
  std::copy(items_ + index + 1, items_ + count_, items_ + index);
  --count_;
  layout();
}

void VOR_AttachPanel::removeAllItems() {
  if (selected_) deselectItem(selected_);
  // Off the screen: each item taken away from a shown pane costs a look
  // at every sibling.
  const bool hide = count_ > 0 && !destroying_;
  if (hide) unmapItems();
  std::vector<Widget> widgets;
  for (int i = 0; i < count_ && hide; ++i)
    for (Widget w : {items_[i]->image(), items_[i]->labelWidget()})
      if (w && XtIsManaged(w)) widgets.push_back(w);
  if (!widgets.empty()) XtUnmanageChildren(widgets.data(), static_cast<Cardinal>(widgets.size()));
  for (int i = 0; i < count_; ++i) {
    // If the main widget is missing or already being destroyed, the items are told to leave their
    // widgets alone; otherwise each destroys its own.
    if (destroying_ && (!main_ || main_->core.being_destroyed)) items_[i]->setWidgetsGone();
    DeleteItem(items_[i]);
  }
  delete[] items_;
  items_ = nullptr;
  count_ = capacity_ = 0;
  if (hide) mapItems();
}

// At most one item is selected. Selecting the current one again still reports through
// selectionChanged.
void VOR_AttachPanel::selectItem(VOR_AttachPanelItem* item) {
  if (!item || item->deleted()) return;
  if (selected_) selected_->setHighlighted(false);
  item->setHighlighted(true);
  selected_ = item;
  selectionChanged();
}

void VOR_AttachPanel::deselectItem(VOR_AttachPanelItem* item) {
  if (!item || item != selected_) return;
  item->setHighlighted(false);
  selected_ = nullptr;
  selectionChanged();
}

// Unlike insertItem, this does not look at layoutHeld_, so a direct call lays out even during a
// hold.
void VOR_AttachPanel::layout() {
  if (!pane_) return;
  std::vector<VOR_AttachPanelItem*> live;
  int maxHeight = 0;
  for (int i = 0; i < count_; ++i) {
    if (items_[i]->deleted()) continue;
    items_[i]->measure();
    live.push_back(items_[i]);
    maxHeight = std::max(maxHeight, items_[i]->height());
  }
  // Returns before anything is unmapped, so an empty panel keeps its last height.
  if (live.empty()) return;
  const int gap = live[0]->labelHeight() / 2;
  std::vector<int> widths;
  for (VOR_AttachPanelItem* item : live) widths.push_back(item->width());
  // Unmapping the pane takes the focus away from its child, so it is noted here and given back
  // after the items are mapped again. Focus on a widget that is not a direct child of the pane is
  // left alone.
  Widget focus = XmGetFocusWidget(pane_);
  if (focus && XtParent(focus) != pane_) focus = nullptr;
  unmapItems();
  Dimension shadow = 0;
  XtVaGetValues(main_, XmNshadowThickness, &shadow, nullptr);
  std::vector<VOR_AttachBox> boxes(live.size());
  const int clipWidth = clip_ ? clip_->core.width : pane_->core.width;
  layoutHeight_ = VOR_AttachPanelFlow(clipWidth, widths.data(), static_cast<int>(live.size()), maxHeight, gap, shadow,
                                      boxes.data());
  for (size_t i = 0; i < live.size(); ++i) live[i]->place(boxes[i].x, boxes[i].y, boxes[i].width, boxes[i].height);
  mapItems();
  if (focus) XmProcessTraversal(focus, XmTRAVERSE_CURRENT);
}

void VOR_AttachPanel::scrollToItem(int index) {
  if (index < 0 || index >= count_ || !main_) return;
  VOR_AttachPanelItem* item = items_[index];
  // The vertical margin of label height plus 2 brings the label below the icon into view with it;
  // the second call makes sure of the label's full width.
  XmScrollVisible(main_, item->image(), 0, static_cast<Dimension>(item->labelHeight() + 2));
  XmScrollVisible(main_, item->labelWidget(), 0, 0);
}

// Does nothing until popup_ is set and createWidgets has run. Each call adds to the scrolled
// window, where the handler below waits for button 3.
void VOR_AttachPanel::enablePopup() {
  if (!popup_ || !popupEventWidget_) return;
  XtAddEventHandler(popupEventWidget_, ButtonPressMask, False, PopupHandler, this);
}

void VOR_AttachPanel::PopupHandler(Widget, XtPointer closure, XEvent* event, Boolean*) {
  auto* panel = static_cast<VOR_AttachPanel*>(closure);
  if (event->type != ButtonPress || event->xbutton.button != 3 || !panel->popup_) return;
  // Motif needs the position set before the menu is managed, since managing posts it.
  XmMenuPosition(panel->popup_, &event->xbutton);
  XtManageChild(panel->popup_);
  panel->selectionChanged();
}

void VOR_AttachPanel::TraverseObscured(Widget, XtPointer closure, XtPointer call) {
  auto* panel = static_cast<VOR_AttachPanel*>(closure);
  auto* cb = static_cast<XmTraverseObscuredCallbackStruct*>(call);
  // Only keyboard moves to an item's icon are followed. If several arrive before the timer fires,
  // the last target wins and one timer serves them all.
  if (cb->reason != XmCR_OBSCURED_TRAVERSAL || panel->armed_) return;
  Widget target = cb->traversal_destination;
  if (!target || strcmp(XtName(target), "attachItemImage") != 0) return;
  panel->scrollTarget_ = target;
  if (!panel->scrollTimer_)
    panel->scrollTimer_ = XtAppAddTimeOut(XtWidgetToApplicationContext(panel->main_), 0, ScrollTimer, panel);
}

void VOR_AttachPanel::ScrollTimer(XtPointer closure, XtIntervalId*) {
  auto* panel = static_cast<VOR_AttachPanel*>(closure);
  // Xt has already dropped a timer that fired, so its id must be cleared or the destructor would
  // remove a stale one.
  panel->scrollTimer_ = 0;
  Widget target = panel->scrollTarget_;
  panel->scrollTarget_ = nullptr;
  if (panel->destroying_ || !target) return;
  // The target is compared and not read, so a widget destroyed since then simply matches nothing.
  for (int i = 0; i < panel->count_; ++i)
    if (panel->items_[i]->image() == target) panel->scrollToItem(i);
}

// One pending timer covers a burst of resizes, and it reads the width when it fires.
void VOR_AttachPanel::ClipResize(Widget, XtPointer closure, XtPointer) {
  auto* panel = static_cast<VOR_AttachPanel*>(closure);
  if (!panel->resizeTimer_)
    panel->resizeTimer_ = XtAppAddTimeOut(XtWidgetToApplicationContext(panel->main_), 0, ResizeTimer, panel);
}

void VOR_AttachPanel::ResizeTimer(XtPointer closure, XtIntervalId*) {
  auto* panel = static_cast<VOR_AttachPanel*>(closure);
  panel->resizeTimer_ = 0;
  if (panel->destroying_) return;
  // Dimension is unsigned, so a clip 6 wide would turn -4 into a huge width without the lower
  // bound. The 10 matches the margin taken off in VOR_AttachPanelFlow.
  const int width = std::max(1, static_cast<int>(panel->clip_->core.width) - 10);
  XtVaSetValues(panel->pane_, XmNwidth, static_cast<Dimension>(width), nullptr);
  panel->layout();
}

// By the first expose the pane has a window, so icons and cursors that could not be made earlier
// are set now. Later exposes are ignored.
void VOR_AttachPanel::PaneExpose(Widget, XtPointer closure, XtPointer) {
  auto* panel = static_cast<VOR_AttachPanel*>(closure);
  if (!panel->firstExpose_) return;
  panel->firstExpose_ = false;
  panel->refresh();
}

// The input callback also reports presses, keys and other buttons; the release of button 1 alone
// clears the selection.
void VOR_AttachPanel::DeselectInput(Widget, XtPointer closure, XtPointer call) {
  auto* panel = static_cast<VOR_AttachPanel*>(closure);
  auto* cb = static_cast<XmDrawingAreaCallbackStruct*>(call);
  if (cb->event && cb->event->type == ButtonRelease && cb->event->xbutton.button == 1 && panel->selected_)
    panel->deselectItem(panel->selected_);
}
