// The attachment icon panel: attachments as icons with labels in a scrolled
// area, flowed into rows of equal cells, with single selection, keyboard
// traversal that scrolls the focused icon into view and an optional popup
// menu. The composition window and the message window subclass it. The
// panel owns its items; an item owns its strings and its two widgets.
// Main thread only.
#pragma once

#include <X11/Intrinsic.h>

#include "xframe/component.h"

struct ViewContext;
class VOR_AttachPanel;

class VOR_AttachPanelItem {
 public:
  // Label null: the URL; content type null: the type guessed from the URL.
  VOR_AttachPanelItem(VOR_AttachPanel* panel, const char* url, const char* label, const char* contentType);
  virtual ~VOR_AttachPanelItem();
  VOR_AttachPanelItem(const VOR_AttachPanelItem&) = delete;
  VOR_AttachPanelItem& operator=(const VOR_AttachPanelItem&) = delete;

  const char* url() const { return url_; }
  const char* label() const { return label_; }
  const char* contentType() const { return contentType_; }
  Widget image() const { return image_; }
  Widget labelWidget() const { return labelWidget_; }
  bool deleted() const { return deleted_; }
  void setDeleted() { deleted_ = true; }
  void setWidgetsGone() { widgetsGone_ = true; }
  int width() const { return width_; }
  int height() const { return height_; }
  int labelHeight() const { return labelHeight_; }

  // Sizes from the widgets' current geometry.
  void measure();
  // The label at the bottom of the box, centred; the image right above it.
  void place(int x, int y, int width, int height);
  void setHighlighted(bool on);
  // The pixmap for the content type (none before "pane" is realized).
  void refreshIcon();

 private:
  static void Activate(Widget, XtPointer closure, XtPointer call);
  static void Arm(Widget, XtPointer closure, XtPointer);
  static void Disarm(Widget, XtPointer closure, XtPointer);

  VOR_AttachPanel* panel_;
  bool widgetsGone_ = false;
  bool deleted_ = false;
  char* url_;
  char* label_;
  char* contentType_;
  int width_ = 0, height_ = 0;
  int imageWidth_ = 0, imageHeight_ = 0, labelWidth_ = 0, labelHeight_ = 0;
  Widget parent_;
  Widget image_ = nullptr;
  Widget labelWidget_ = nullptr;
};

class VOR_AttachPanel : public VOR_Component {
 public:
  VOR_AttachPanel(ViewContext* context, VOR_Component* top);
  // Takes the pending timers off; the items go with the widgets.
  ~VOR_AttachPanel() override;

  virtual void createWidgets(Widget parent);
  virtual void mapItems();
  virtual void unmapItems();
  virtual void itemActivated(int) {}
  virtual void refresh();
  virtual void selectionChanged() {}

  // Position -1 appends. Each change of the list lays out again.
  VOR_AttachPanelItem* addItem(const char* url, const char* label, const char* contentType, int position = -1);
  void insertItem(VOR_AttachPanelItem* item, int position);
  int indexOf(VOR_AttachPanelItem* item) const;
  void removeItem(VOR_AttachPanelItem* item);
  void removeItemAt(int index);
  void removeAllItems();
  VOR_AttachPanelItem** items() const { return items_; }
  int itemCount() const { return count_; }
  // While held, added items are neither shown nor laid out; the release
  // shows them at once and lays out once (each layout places every item,
  // each item shown alone looks at every sibling).
  void holdLayout(bool held);
  bool layoutHeld() const { return layoutHeld_; }
  VOR_AttachPanelItem* selectedItem() const { return selected_; }
  void selectItem(VOR_AttachPanelItem* item);
  void deselectItem(VOR_AttachPanelItem* item);
  void layout();
  void scrollToItem(int index);
  // 20 before the first layout.
  int layoutHeight() const { return layoutHeight_; }
  void enablePopup();

  ViewContext* context() const { return context_; }
  Widget pane() const { return pane_; }
  Widget clipWindow() const { return clip_; }
  Widget popupMenu() const { return popup_; }
  bool doubleClickActivates() const { return doubleClickActivates_; }
  bool destroying() const { return destroying_; }
  XtTranslations iconTranslations() const { return translations_; }
  void setArmed(Widget w) { armed_ = w; }
  Widget armed() const { return armed_; }

 protected:
  ViewContext* context_;
  Widget parent_ = nullptr;
  Widget clip_ = nullptr;
  Widget vscroll_ = nullptr;
  Widget pane_ = nullptr;
  Widget popup_ = nullptr;
  Widget popupEventWidget_ = nullptr;
  XtTranslations translations_ = nullptr;
  bool doubleClickActivates_ = false;

 private:
  static void TraverseObscured(Widget, XtPointer closure, XtPointer call);
  static void ScrollTimer(XtPointer closure, XtIntervalId*);
  static void ResizeTimer(XtPointer closure, XtIntervalId*);
  static void PaneExpose(Widget, XtPointer closure, XtPointer);
  static void DeselectInput(Widget, XtPointer closure, XtPointer call);
  static void ClipResize(Widget, XtPointer closure, XtPointer);
  static void PopupHandler(Widget, XtPointer closure, XEvent* event, Boolean*);
  static void DeleteItem(VOR_AttachPanelItem* item);

  XtIntervalId resizeTimer_ = 0;
  XtIntervalId scrollTimer_ = 0;
  Widget scrollTarget_ = nullptr;
  Widget armed_ = nullptr;
  bool destroying_ = false;
  bool layoutHeld_ = false;
  bool firstExpose_ = true;
  int layoutHeight_ = 20;
  VOR_AttachPanelItem** items_ = nullptr;
  int count_ = 0;
  int capacity_ = 0;
  VOR_AttachPanelItem* selected_ = nullptr;
};

// The flow of a layout apart from any widget: items of the widths given,
// all maxHeight high, in a panel whose clip window is clipWidth wide; each
// item's box and the height needed. gap is the spacing between rows.
struct VOR_AttachBox {
  int x, y, width, height;
};
int VOR_AttachPanelFlow(int clipWidth, const int* widths, int count, int maxHeight, int gap, int shadow,
                        VOR_AttachBox* boxes);
// Which icon a content type gets: 0 document, 1 URL, 2 sound, 3 binary, 4
// image, 5 message, 6 video, 7 address card, 8 text.
int VOR_AttachIconKind(const char* contentType);
