// The converter table, its defaults (nothing is written, the image keeps
// its size) and the thin functions layout reaches it by.
#include "runtime/frontend/feconvert.h"

#include "runtime/frontend/feservice.h"

namespace {

void DefaultTextImageWriter(ViewContext*, int, LO_Item*) { FE_ReportMissingSlot("XLATE_TextImageWriter"); }
void DefaultLayoutImage(LO_Item*) { FE_ReportMissingSlot("TXT_LayoutImage"); }

constexpr FE_ConvertOps kDefaults = {DefaultTextImageWriter, DefaultLayoutImage};
// In slot order.
constexpr const char* kSlotNames[] = {"XLATE_TextImageWriter", "TXT_LayoutImage"};

constinit FE_ConvertOps g_ops = kDefaults;
FE_ServiceRecord g_record("FE_ConvertOps", "runtime/frontend/feconvert.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

void FE_InstallConvertOps(const FE_ConvertOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
void FE_ResetConvertOps() { g_ops = kDefaults; }

void XLATE_TextImageWriter(ViewContext* context, int location, LO_Item* image) {
  g_ops.textImageWriter(context, location, image);
}
void TXT_LayoutImage(LO_Item* image) { g_ops.layoutImage(image); }
