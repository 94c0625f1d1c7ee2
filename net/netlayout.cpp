// The defaults of the layout table: each reports its name and answers
// nothing (no stream, no document), never a laid-out page.
#include "net/netlayout.h"

#include "runtime/frontend/feservice.h"

namespace {

// Holds the table through which the network library calls layout. The table starts as a copy of
// the defaults, NET_InstallLayoutOps replaces the slots it is given, and NET_ResetLayoutOps puts
// the defaults back. A default reports its slot's name and returns null, false or -1, so callers
// must cope with those answers.
NetStream* DefaultHtmlConverter(int32_t, void*, URLRecord*, ViewContext*) {
  FE_ReportMissingSlot("PARSE_HTMLConverter");
  return nullptr;
}
int32_t DefaultWindowWidthInChars(ViewContext*) {
  FE_ReportMissingSlot("LO_WindowWidthInChars");
  return -1;
}
bool DefaultHasDocument(ViewContext*) {
  FE_ReportMissingSlot("LO_MainDocState");
  return false;
}
int32_t DefaultDocumentHeight(ViewContext*) {
  FE_ReportMissingSlot("LO_DocumentHeight");
  return -1;
}
bool DefaultFrameStillListed(ViewContext*, ViewContext*) {
  FE_ReportMissingSlot("LO_FrameStillListed");
  return false;
}
void DefaultSetDocumentAddress(ViewContext*, const char*) { FE_ReportMissingSlot("LO_SetDocumentAddress"); }

constexpr NET_LayoutOps kDefaults{DefaultHtmlConverter,  DefaultWindowWidthInChars, DefaultHasDocument,
                                  DefaultDocumentHeight, DefaultFrameStillListed,   DefaultSetDocumentAddress};
// Initialized at compile time, so start-up code in other source files already finds the defaults
// here.
constinit NET_LayoutOps g_ops = kDefaults;

// Names stand in the order of the struct's members, as do the defaults above; a new slot needs its
// place in both.
const char* const kSlotNames[] = {"PARSE_HTMLConverter", "LO_WindowWidthInChars", "LO_MainDocState",
                                  "LO_DocumentHeight",   "LO_FrameStillListed",   "LO_SetDocumentAddress"};
FE_ServiceRecord g_record("NET_LayoutOps", "net/netlayout.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

void NET_InstallLayoutOps(const NET_LayoutOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
void NET_ResetLayoutOps() { g_ops = kDefaults; }
const NET_LayoutOps& NET_Layout() { return g_ops; }
