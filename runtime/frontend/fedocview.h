// Filled in the program by xview/xvform.cpp, xview/xvfont.cpp,
// xview/xvevent.cpp, xview/xvgrid.cpp, shell/gridcells.cpp, xview/xvscroll.cpp
// and xview/xvimage.cpp.
// What layout and document scripting ask of the document view: form
// widgets, cached fonts, a layer event's default action, frame cells and
// scrolling. The document view and the shell install it (xview/, shell/);
// see runtime/frontend/feservice.h for the pattern.
#pragma once

#include <cstdint>

struct ViewContext;
union LO_Item;
struct LO_FieldValue;
struct LO_TextStyle;
struct LYR_Layer;
struct LYR_Event;
struct ViewHistory;
struct HistoryEntry;
struct IMG_PixmapHeader;

struct FE_DocViewOps {
  void (*clickFormWidget)(ViewContext* context, LO_Item* element);
  void (*focusFormWidget)(ViewContext* context, LO_Item* element);
  void (*blurFormWidget)(ViewContext* context, LO_Item* element);
  void (*selectFormText)(ViewContext* context, LO_Item* element);
  void (*refreshFormWidget)(ViewContext* context, LO_Item* element);
  void (*submitFormOf)(ViewContext* context, LO_Item* element);
  void (*freeFormWidgetData)(ViewContext* context, LO_FieldValue* value);
  void (*releaseTextAttrFont)(ViewContext* context, LO_TextStyle* attr);
  int (*layerEventDefault)(ViewContext* context, LYR_Layer* layer, LYR_Event* event);
  void (*getFullViewSize)(ViewContext* context, int32_t* width, int32_t* height);
  void (*defaultGridEdgeWidth)(ViewContext* context, int32_t* width);
  ViewContext* (*makeGridWindow)(ViewContext* parent, ViewHistory* savedHistory, HistoryEntry* entry, int32_t x,
                                 int32_t y, int32_t width, int32_t height, const char* address, const char* name,
                                 int32_t scrolling, int32_t reloadMethod, bool noBorder);
  void (*restructureGridWindow)(ViewContext* cell, int32_t x, int32_t y, int32_t width, int32_t height);
  void (*disposeGridCells)(ViewContext* context);
  void (*loadHistoryEntry)(ViewContext* context, HistoryEntry* entry, int32_t reloadMethod);
  void (*scrollDocTo)(ViewContext* context, int layer, int32_t x, int32_t y);
  void (*scrollDocBy)(ViewContext* context, int layer, int32_t dx, int32_t dy);
  void (*iconDataSize)(int icon, int32_t* width, int32_t* height);
  int (*iconDataToPixels)(int icon, IMG_PixmapHeader* header);
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallDocViewOps(const FE_DocViewOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetDocViewOps();

// ---- Form widgets of the document view -----------------------------------------
// Press, focus, blur (without an element: the window's blur event), select
// all text of, refresh from its value, or submit the form of a form element's
// widget.
void fe_ClickFormWidget(ViewContext* context, LO_Item* element);
void fe_FocusFormWidget(ViewContext* context, LO_Item* element);
void fe_BlurFormWidget(ViewContext* context, LO_Item* element);
void fe_SelectFormText(ViewContext* context, LO_Item* element);
void fe_RefreshFormWidget(ViewContext* context, LO_Item* element);
void fe_SubmitFormOf(ViewContext* context, LO_Item* element);
// Layout throws a form value away: its widget record and widgets go.
void fe_FreeFormWidgetData(ViewContext* context, LO_FieldValue* value);

// ---- Fonts ------------------------------------------------------------------
void fe_ReleaseTextAttrFont(ViewContext* context, LO_TextStyle* attr);

// ---- Default actions of document layers --------------------------------------
// What the view does with a mouse or key event that no script kept: arm,
// follow or describe a link, select, type. Non-zero when handled.
int FE_LayerEventDefault(ViewContext* context, LYR_Layer* layer, LYR_Event* event);

// ---- Frame cells ----------------------------------------------------------------

// The size of the window's whole view (scroll bars included), 0 when it has
// none.
void FE_GetFullViewSize(ViewContext* context, int32_t* width, int32_t* height);
// The width of a frame edge where the frameset gives none.
void FE_DefaultGridEdgeWidth(ViewContext* context, int32_t* width);
// A frame cell's window at (x, y, width, height) of the parent's view: a new
// child context that shows the entry (else the address), taking the saved
// history list (and its record) when given; scrolling 0 no, 1 yes, 2 auto.
// Null when it could not be made.
ViewContext* FE_MakeGridWindow(ViewContext* parent, ViewHistory* savedHistory, HistoryEntry* entry, int32_t x,
                               int32_t y, int32_t width, int32_t height, const char* address, const char* name,
                               int32_t scrolling, int32_t reloadMethod, bool noBorder);
// Moves and resizes a cell's window; nothing for a null context.
void FE_RestructureGridWindow(ViewContext* cell, int32_t x, int32_t y, int32_t width, int32_t height);
// Takes apart the context's frame cells (their cells first); a new document
// in the context and the context going do so.
void fe_DisposeGridCells(ViewContext* context);
// Loads the session-history entry into the context with the reload method;
// nothing for no entry or context.
void FE_LoadHistoryEntry(ViewContext* context, HistoryEntry* entry, int32_t reloadMethod);

// ---- Scrolling --------------------------------------------------------------
// Scrolls the context's document so that (x, y) is its top left corner.
void FE_ScrollDocTo(ViewContext* context, int layer, int32_t x, int32_t y);
// Moves the context's document by dx, dy from where it is scrolled now.
void FE_ScrollDocBy(ViewContext* context, int layer, int32_t dx, int32_t dy);

// ---- Built-in icons for the converters --------------------------------------
// The size in pixels of a built-in icon, 0 by 0 for a number without one.
void fe_IconDataSize(int icon, int32_t* width, int32_t* height);
// Fills the header's bits (its width, height, row bytes and colour space of
// depth 16 or 32 set) with the icon's pixels, transparent ones white; 1 when
// done, 0 for no such icon or another depth.
int fe_IconDataToPixels(int icon, IMG_PixmapHeader* header);
