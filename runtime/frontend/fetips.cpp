// The tips table, its default and the thin function the document view
// reaches it by. Without the dialogs' tips no document tip shows.
#include "runtime/frontend/fetips.h"

#include "runtime/frontend/feservice.h"

namespace {

void DefaultTrackDocumentTip(ViewContext*, LYR_Layer*, int32_t, int32_t, int, const char*) {
  FE_ReportMissingSlot("fe_TrackDocumentTip");
}

constexpr FE_TipOps kDefaults = {DefaultTrackDocumentTip};
// In slot order.
constexpr const char* kSlotNames[] = {"fe_TrackDocumentTip"};

constinit FE_TipOps g_ops = kDefaults;
FE_ServiceRecord g_record("FE_TipOps", "runtime/frontend/fetips.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

void FE_InstallTipOps(const FE_TipOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
void FE_ResetTipOps() { g_ops = kDefaults; }

void fe_TrackDocumentTip(ViewContext* context, LYR_Layer* layer, int32_t x, int32_t y, int kind, const char* altText) {
  g_ops.trackDocumentTip(context, layer, x, y, kind, altText);
}
