// The document-view table, its defaults and the thin functions callers
// reach it by.
#include "runtime/frontend/fedocview.h"

#include "runtime/frontend/feservice.h"

namespace {

// Routes layout and script calls to the installed document view through one table of function
// pointers, g_ops. The table starts as a copy of kDefaults, so a call made before installation
// reports its slot's name and, where a result is due, gives a neutral one instead of jumping
// through a null pointer. Installing replaces slots, resetting copies the defaults back, and the
// public functions pass their arguments on unchanged without checking them. The table is shared by
// the whole process and read without a lock, so installation belongs at start-up, before the
// calls.
void DefaultClickFormWidget(ViewContext*, LO_Item*) { FE_ReportMissingSlot("fe_ClickFormWidget"); }
void DefaultFocusFormWidget(ViewContext*, LO_Item*) { FE_ReportMissingSlot("fe_FocusFormWidget"); }
void DefaultBlurFormWidget(ViewContext*, LO_Item*) { FE_ReportMissingSlot("fe_BlurFormWidget"); }
void DefaultSelectFormText(ViewContext*, LO_Item*) { FE_ReportMissingSlot("fe_SelectFormText"); }
void DefaultRefreshFormWidget(ViewContext*, LO_Item*) { FE_ReportMissingSlot("fe_RefreshFormWidget"); }
void DefaultSubmitFormOf(ViewContext*, LO_Item*) { FE_ReportMissingSlot("fe_SubmitFormOf"); }
// Nothing is freed here: without an installed view the value keeps whatever widget data it holds.
void DefaultFreeFormWidgetData(ViewContext*, LO_FieldValue*) { FE_ReportMissingSlot("fe_FreeFormWidgetData"); }
void DefaultReleaseTextAttrFont(ViewContext*, LO_TextStyle*) { FE_ReportMissingSlot("fe_ReleaseTextAttrFont"); }
// Zero means not handled, so an absent view never claims an event.
int DefaultLayerEventDefault(ViewContext*, LYR_Layer*, LYR_Event*) {
  FE_ReportMissingSlot("FE_LayerEventDefault");
  return 0;
}
// The outputs are written even though no view answers, so a caller does not go on with
// uninitialised sizes. Each pointer is tested by itself, so one dimension may be left out.
void DefaultGetFullViewSize(ViewContext*, int32_t* width, int32_t* height) {
  FE_ReportMissingSlot("FE_GetFullViewSize");
  if (width) *width = 0;
  if (height) *height = 0;
}
void DefaultDefaultGridEdgeWidth(ViewContext*, int32_t* width) {
  FE_ReportMissingSlot("FE_DefaultGridEdgeWidth");
  if (width) *width = 0;
}
// Null is the ordinary answer for a cell that could not be made, so callers need no special case
// for an empty slot. The saved history is not touched and stays with the caller.
ViewContext* DefaultMakeGridWindow(ViewContext*, ViewHistory*, HistoryEntry*, int32_t, int32_t, int32_t, int32_t,
                                   const char*, const char*, int32_t, int32_t, bool) {
  FE_ReportMissingSlot("FE_MakeGridWindow");
  return nullptr;
}
void DefaultRestructureGridWindow(ViewContext*, int32_t, int32_t, int32_t, int32_t) {
  FE_ReportMissingSlot("FE_RestructureGridWindow");
}
void DefaultDisposeGridCells(ViewContext*) { FE_ReportMissingSlot("fe_DisposeGridCells"); }
void DefaultLoadHistoryEntry(ViewContext*, HistoryEntry*, int32_t) { FE_ReportMissingSlot("FE_LoadHistoryEntry"); }
void DefaultScrollDocTo(ViewContext*, int, int32_t, int32_t) { FE_ReportMissingSlot("FE_ScrollDocTo"); }
void DefaultScrollDocBy(ViewContext*, int, int32_t, int32_t) { FE_ReportMissingSlot("FE_ScrollDocBy"); }
// Gives the same 0 by 0 as an unknown icon number; only the report tells the two cases apart.
void DefaultIconDataSize(int, int32_t* width, int32_t* height) {
  FE_ReportMissingSlot("fe_IconDataSize");
  if (width) *width = 0;
  if (height) *height = 0;
}
// Returns failure with the header and its pixel bits left as they were.
int DefaultIconDataToPixels(int, IMG_PixmapHeader*) {
  FE_ReportMissingSlot("fe_IconDataToPixels");
  return 0;
}

// Matched to the members of FE_DocViewOps by position alone. Many neighbours share a signature,
// such as the first six, so swapping two of them still compiles and sends calls to the wrong
// default. An entry left off the end would become a null pointer.
constexpr FE_DocViewOps kDefaults = {
    DefaultClickFormWidget,       DefaultFocusFormWidget,  DefaultBlurFormWidget,       DefaultSelectFormText,
    DefaultRefreshFormWidget,     DefaultSubmitFormOf,     DefaultFreeFormWidgetData,   DefaultReleaseTextAttrFont,
    DefaultLayerEventDefault,     DefaultGetFullViewSize,  DefaultDefaultGridEdgeWidth, DefaultMakeGridWindow,
    DefaultRestructureGridWindow, DefaultDisposeGridCells, DefaultLoadHistoryEntry,     DefaultScrollDocTo,
    DefaultScrollDocBy,           DefaultIconDataSize,     DefaultIconDataToPixels,
};
// In slot order.
constexpr const char* kSlotNames[] = {
    "fe_ClickFormWidget",       "fe_FocusFormWidget",  "fe_BlurFormWidget",       "fe_SelectFormText",
    "fe_RefreshFormWidget",     "fe_SubmitFormOf",     "fe_FreeFormWidgetData",   "fe_ReleaseTextAttrFont",
    "FE_LayerEventDefault",     "FE_GetFullViewSize",  "FE_DefaultGridEdgeWidth", "FE_MakeGridWindow",
    "FE_RestructureGridWindow", "fe_DisposeGridCells", "FE_LoadHistoryEntry",     "FE_ScrollDocTo",
    "FE_ScrollDocBy",           "fe_IconDataSize",     "fe_IconDataToPixels",
};

// Constant initialisation fills the table before any constructor of a static object runs, so even
// a call made that early finds the defaults.
constinit FE_DocViewOps g_ops = kDefaults;
// Receives the addresses of both tables, so it refers to the live slots and not to a snapshot of
// them.
FE_ServiceRecord g_record("FE_DocViewOps", "runtime/frontend/fedocview.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

// Null slots are skipped, so several files can each install their own part: one that sets only
// scrollDocTo leaves the other 18 slots alone. The header's default for by is evaluated at the
// call, so it names the installing file.
void FE_InstallDocViewOps(const FE_DocViewOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
// Copies the whole table, which undoes the slots of every installer at once.
void FE_ResetDocViewOps() { g_ops = kDefaults; }

void fe_ClickFormWidget(ViewContext* context, LO_Item* element) { g_ops.clickFormWidget(context, element); }
void fe_FocusFormWidget(ViewContext* context, LO_Item* element) { g_ops.focusFormWidget(context, element); }
void fe_BlurFormWidget(ViewContext* context, LO_Item* element) { g_ops.blurFormWidget(context, element); }
void fe_SelectFormText(ViewContext* context, LO_Item* element) { g_ops.selectFormText(context, element); }
void fe_RefreshFormWidget(ViewContext* context, LO_Item* element) { g_ops.refreshFormWidget(context, element); }
void fe_SubmitFormOf(ViewContext* context, LO_Item* element) { g_ops.submitFormOf(context, element); }
void fe_FreeFormWidgetData(ViewContext* context, LO_FieldValue* value) { g_ops.freeFormWidgetData(context, value); }
void fe_ReleaseTextAttrFont(ViewContext* context, LO_TextStyle* attr) { g_ops.releaseTextAttrFont(context, attr); }
int FE_LayerEventDefault(ViewContext* context, LYR_Layer* layer, LYR_Event* event) {
  return g_ops.layerEventDefault(context, layer, event);
}
void FE_GetFullViewSize(ViewContext* context, int32_t* width, int32_t* height) {
  g_ops.getFullViewSize(context, width, height);
}
void FE_DefaultGridEdgeWidth(ViewContext* context, int32_t* width) { g_ops.defaultGridEdgeWidth(context, width); }
ViewContext* FE_MakeGridWindow(ViewContext* parent, ViewHistory* savedHistory, HistoryEntry* entry, int32_t x,
                               int32_t y, int32_t width, int32_t height, const char* address, const char* name,
                               int32_t scrolling, int32_t reloadMethod, bool noBorder) {
  return g_ops.makeGridWindow(parent, savedHistory, entry, x, y, width, height, address, name, scrolling, reloadMethod,
                              noBorder);
}
void FE_RestructureGridWindow(ViewContext* cell, int32_t x, int32_t y, int32_t width, int32_t height) {
  g_ops.restructureGridWindow(cell, x, y, width, height);
}
void fe_DisposeGridCells(ViewContext* context) { g_ops.disposeGridCells(context); }
void FE_LoadHistoryEntry(ViewContext* context, HistoryEntry* entry, int32_t reloadMethod) {
  g_ops.loadHistoryEntry(context, entry, reloadMethod);
}
void FE_ScrollDocTo(ViewContext* context, int layer, int32_t x, int32_t y) { g_ops.scrollDocTo(context, layer, x, y); }
// Takes a distance where FE_ScrollDocTo takes a position: from (0, 100), the arguments (0, 50) ask
// for (0, 150) here and for (0, 50) there.
void FE_ScrollDocBy(ViewContext* context, int layer, int32_t dx, int32_t dy) {
  g_ops.scrollDocBy(context, layer, dx, dy);
}
void fe_IconDataSize(int icon, int32_t* width, int32_t* height) { g_ops.iconDataSize(icon, width, height); }
int fe_IconDataToPixels(int icon, IMG_PixmapHeader* header) { return g_ops.iconDataToPixels(icon, header); }
