// The outliner: the multi-column list of every list window (bookmarks,
// history, folders, threads, address books, subscriptions) on the grid of
// compat/vorgrid.h. It owns the column layout and its preference, the
// heading with its sort arrow, the selection, clicks and double clicks, the
// tree column, drop feedback, the start of in-program drags and cell tips;
// the rows come one at a time from a data source. Main thread only.
#pragma once

#include <climits>
#include <cstdint>

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

#include "xframe/component.h"
#include "xframe/dragnotify.h"

struct fe_IconPixmaps;
struct TipCallbackData;
class VOR_Outliner;

struct OutlinerClickData {
  int row;  // -1 the heading
  int column;
  int x, y;  // from the cell's top-left corner
  unsigned char ctrl;
  unsigned char shift;
  int clicks;  // 1 or 2
  int button;
};

struct OutlinerExpanderData {
  int row;
  unsigned char leftOfExpander;  // only in extra-indent mode
};

// Text styles of cells and headings.
enum { VOR_OutlinerPlain = 0, VOR_OutlinerBold = 1, VOR_OutlinerItalic = 2 };

// What a list view answers. Column ids are the source's own, 0..n-1; rows
// count from 0, -1 the heading. The pipe array of treeInfo holds two bytes
// per level from 0 to the row's depth: a following sibling, something above.
class VOR_Outlinable {
 public:
  virtual void* rowKey(int row) = 0;
  virtual int rowForKey(void* key) = 0;
  virtual const char* columnName(int column) = 0;
  virtual const char* columnHeaderText(int column) = 0;
  virtual fe_IconPixmaps* columnHeaderIcon(int column) = 0;
  virtual int columnHeaderStyle(int column) = 0;
  virtual void* acquireRow(int row) = 0;
  virtual void treeInfo(bool* expandable, bool* expanded, int* depth, unsigned char** pipes) = 0;
  virtual int cellStyle(int column) = 0;
  virtual const char* cellText(int column) = 0;
  virtual fe_IconPixmaps* cellIcon(int column) = 0;
  virtual void releaseRow() = 0;
  virtual void clicked(OutlinerClickData* click) = 0;
  virtual void expanderClicked(OutlinerExpanderData* expander) = 0;
  virtual VOR_Outliner* outliner() = 0;
  virtual const char* cellTipText(int row, int column) = 0;
  virtual const char* cellDocText(int row, int column) = 0;

 protected:
  ~VOR_Outlinable() = default;
};

class VOR_Outliner : public VOR_Component {
 public:
  VOR_Outliner(const char* name, VOR_Outlinable* source, VOR_Component* top, Widget parent, bool constantWidth,
               bool hasHeading, int totalColumns, int visibleColumns, const int* widthsInChars,
               const char* geometryPref);
  ~VOR_Outliner() override;

  // Selection.
  void selectOnlyRow(int row);
  void addRowToSelection(int row);
  void removeRowFromSelection(int row);
  void toggleRowSelection(int row);
  void selectRowSpan(int from, int to);
  void growSelectionTo(int row);
  void selectAllRows();
  void clearSelection();
  void selectedRows(const int** rows, int* count) const;
  bool rowIsSelected(int row) const;
  void selectAndReveal(int row);

  // Rows.
  int rowCount() const { return rowCount_; }
  void rowsChanged(int first, int count, int total);
  void redrawRow(int row);
  void redrawRows(int first, int count);
  void redrawAll();
  void scrollRowIntoView(int row);
  int visibleRowRange(int* first, int* last);
  int rowAtPoint(int x, int y, bool* lower);
  virtual void listChangeStarting(bool async, int kind);
  virtual void listChangeFinished(bool async, int kind, int first, int count, int total);
  int changeDepth() const { return changeDepth_; }

  // Columns.
  void setColumnPixelWidth(int column, int width);
  int columnPixelWidth(int column);
  void setColumnResizeAllowed(int column, bool allowed);
  bool columnResizeAllowed(int column);
  void setColumnTogglesShown(bool shown);
  void setPipeColumn(int column) { pipeColumn_ = column; }
  // The heading is drawn again when the indicator moves or turns.
  void markSortColumn(int column, bool ascending);
  int sortColumn() const { return sortColumn_; }
  bool sortAscending() const { return sortAscending_; }
  void toggleSortDirection() { sortAscending_ = !sortAscending_; }
  bool textFitsInCell(const char* text, int row, int column);
  void moveColumn(int from, int to);
  void hideColumn();
  void showColumn();
  int visibleColumns() const { return visibleColumns_; }
  int columnAt(int position) const { return position >= 0 && position < totalColumns_ ? ids_[position] : -1; }

  // Behaviour.
  void allowMultipleSelection(bool multiple);
  void setBlockingClicks(bool blocking) { blockClicks_ = blocking; }
  void setExtraIndent(bool on) { extraIndent_ = on; }
  bool extraIndent() const { return extraIndent_; }
  void setFocusBorder(bool on);
  bool focusBorder() const { return focusBorder_; }
  Widget verticalScrollBar();

  // Drags and drops.
  void setDragType(int type, fe_IconPixmaps* icon, void* sourceData, fe_DragCallback callback);
  void outlineRowForDrop(int row);
  void underlineRowForDrop(int row);
  void columnDropped(XEvent* event, int reason, fe_DragState* drag);

  // Tips: the grid's tip callback.
  virtual void tipStringFor(TipCallbackData* tip);

  // The geometry preference's value as written last (tests and views).
  const char* geometryValue() const { return geometry_; }
  void saveGeometryPref();

 private:
  int positionOf(int column) const;
  bool readGeometry(char* value);
  int distributeWidth(int delta, int firstPosition);
  void releaseAcquired();
  void drawCell(struct VorGridDrawStruct* cell);
  void drawHeading(struct VorGridDrawStruct* cell, int column);
  void drawTree(struct VorGridDrawStruct* cell, int* x);
  void drawIcon(struct VorGridDrawStruct* cell, fe_IconPixmaps* icon, int x, int y);
  void dottedLine(struct VorGridDrawStruct* cell, int x1, int y1, int x2, int y2);
  int textOffset(int column, int width);
  void gridResized(struct VorGridCallbackStruct* call);
  void buttonEvent(XEvent* event, Boolean* dispatch);
  void processClick(XEvent* event, int x, int y, bool forDrag);
  void startDrag();
  void setDropRow(int row, bool box);
  XmFontList fontList();
  static void DrawCallback(Widget, XtPointer, XtPointer);
  static void ResizeCallback(Widget, XtPointer, XtPointer);
  static void ButtonHandler(Widget, XtPointer, XEvent*, Boolean*);
  static void TipCallback(Widget, XtPointer, TipCallbackData*);

  VOR_Outlinable* source_;
  [[maybe_unused]] uint16_t charset_ = 0;
  int rowCount_ = 0;
  int totalColumns_;
  int visibleColumns_;
  int* ids_;
  int* widths_;
  bool* resizable_;
  int pipeColumn_ = -1;
  int sortColumn_ = -1;
  bool sortAscending_ = true;
  bool togglesShown_ = false;
  bool extraIndent_ = false;
  bool blockClicks_ = false;
  bool focusBorder_ = false;
  bool useEllipsis_ = false;
  int* selection_;
  int selectionRoom_ = 5;
  int selectionCount_ = 0;
  int lowest_ = INT_MAX;
  int highest_ = -1;
  int direction_ = 1;
  void** savedKeys_ = nullptr;
  int savedCount_ = 0;
  int changeDepth_ = 0;
  int acquired_ = -1;
  Time lastPress_ = 0, lastRelease_ = 0;
  int lastClickX_ = -999, lastClickY_ = -999;
  int pressX_ = 0, pressY_ = 0;
  int pressedPosition_ = -1;
  bool buttonPressed_ = false;
  bool dragging_ = false;
  int dragType_ = 0;
  fe_IconPixmaps* dragIcon_ = nullptr;
  void* dragSource_ = nullptr;
  fe_DragCallback dragCallback_ = nullptr;
  int dropRow_ = -1;
  bool dropBox_ = false;
  GC feedbackGC_ = nullptr;
  // An icon's mask repeated down the window a row apart, and a gc clipped
  // by it: the icons of every row at one x draw with no gc change.
  struct IconStrip {
    Pixmap mask = None;
    int period = 0, width = 0, iconHeight = 0, height = 0;
    int originX = INT_MIN, originY = INT_MIN;
    Pixmap strip = None;
    GC gc = nullptr;
  };
  IconStrip* iconStrip(Display* d, Drawable window, fe_IconPixmaps* icon, int period, int height);
  IconStrip iconStrips_[4];
  int nextStrip_ = 0;
  GC iconGC_ = nullptr;  // clipped by iconGCMask_
  Pixmap iconGCMask_ = None;
  char* prefName_ = nullptr;
  char* geometry_ = nullptr;
  char* lastTip_ = nullptr;
  char* lastDoc_ = nullptr;
};

// Clamps a stored column width.
int VOR_OutlinerClampWidth(int width);
// Reads a column-geometry value ("%dx(%d)" then "%s:%d;" per column) for
// columns named names[0..total-1]: true for a valid value, with the column
// id and width of every display position, the visible count (all when out of
// range) and the height. The value is taken apart in place and put back.
bool VOR_ParseOutlinerGeometry(char* value, int total, const char* const* names, int* ids, int* widths, int* visible,
                               int* height);
