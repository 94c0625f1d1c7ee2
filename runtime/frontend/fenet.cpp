// The network table, its defaults and the thin functions callers reach it
// by.
#include "runtime/frontend/fenet.h"

#include "runtime/frontend/feservice.h"

namespace {

// The result is -1 and not FE_HOST_LOOKUP_WAIT (-248), so a caller sees a failed lookup and does
// not wait for an answer that would not come. *entry is not written, so the status has to be
// tested before it is read.
int DefaultLookupHost(ViewContext*, const char*, hostent**, int32_t) {
  FE_ReportMissingSlot("FE_LookupHost");
  return -1;
}
int DefaultAbortHostLookup(ViewContext*, int32_t) {
  FE_ReportMissingSlot("FE_AbortHostLookup");
  return -1;
}
const char* const* DefaultEncodingFilterSuffixes() {
  FE_ReportMissingSlot("fe_EncodingFilterSuffixes");
  return nullptr;
}
// The text, length and content type stay as the caller left them, so a null handle means none of
// the three may be used.
void* DefaultAboutPage(const char*, char**, int32_t*, char**) {
  FE_ReportMissingSlot("fe_AboutPage");
  return nullptr;
}
// The default page function hands out no handles, so nothing needs releasing here. An installer
// that supplies aboutPage has to supply freeAboutPage as well, or its handles end up here and stay
// allocated.
void DefaultFreeAboutPage(void*) { FE_ReportMissingSlot("fe_FreeAboutPage"); }
NetStream* DefaultMakeSaveToDiskStream(int32_t, void*, URLRecord*, ViewContext*) {
  FE_ReportMissingSlot("fe_MakeSaveToDiskStream");
  return nullptr;
}

char* DefaultLocalHelpDirectory() {
  FE_ReportMissingSlot("fe_LocalHelpDirectory");
  return nullptr;
}
void DefaultRunMinibuffer(ViewContext*) { FE_ReportMissingSlot("fe_RunMinibuffer"); }
ViewContext* DefaultDefaultContext() {
  FE_ReportMissingSlot("fe_DefaultContext");
  return nullptr;
}
bool DefaultPushChannelsEnabled() {
  FE_ReportMissingSlot("FE_PushChannelsEnabled");
  return false;
}

// Matched to FE_NetOps by position. The ten signatures all differ, so a swapped pair fails to
// compile; the names below are plain text, and a swap there would only make a report name the
// wrong slot.
constexpr FE_NetOps kDefaults = {
    DefaultLookupHost,     DefaultAbortHostLookup,      DefaultEncodingFilterSuffixes, DefaultAboutPage,
    DefaultFreeAboutPage,  DefaultMakeSaveToDiskStream, DefaultLocalHelpDirectory,     DefaultRunMinibuffer,
    DefaultDefaultContext, DefaultPushChannelsEnabled,
};
// In slot order.
constexpr const char* kSlotNames[] = {
    "FE_LookupHost",     "FE_AbortHostLookup",      "fe_EncodingFilterSuffixes", "fe_AboutPage",
    "fe_FreeAboutPage",  "fe_MakeSaveToDiskStream", "fe_LocalHelpDirectory",     "fe_RunMinibuffer",
    "fe_DefaultContext", "FE_PushChannelsEnabled",
};

constinit FE_NetOps g_ops = kDefaults;
FE_ServiceRecord g_record("FE_NetOps", "runtime/frontend/fenet.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

void FE_InstallNetOps(const FE_NetOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
// Drops the slots of all installers at once, so each of them has to install again before its calls
// work.
void FE_ResetNetOps() { g_ops = kDefaults; }

int FE_LookupHost(ViewContext* context, const char* host, hostent** entry, int32_t key) {
  return g_ops.lookupHost(context, host, entry, key);
}
int FE_AbortHostLookup(ViewContext* context, int32_t key) { return g_ops.abortHostLookup(context, key); }
const char* const* fe_EncodingFilterSuffixes() { return g_ops.encodingFilterSuffixes(); }
void* fe_AboutPage(const char* name, char** text, int32_t* length, char** contentType) {
  return g_ops.aboutPage(name, text, length, contentType);
}
void fe_FreeAboutPage(void* handle) { g_ops.freeAboutPage(handle); }
NetStream* fe_MakeSaveToDiskStream(int32_t format, void* closure, URLRecord* record, ViewContext* context) {
  return g_ops.makeSaveToDiskStream(format, closure, record, context);
}
char* fe_LocalHelpDirectory() { return g_ops.localHelpDirectory(); }
void fe_RunMinibuffer(ViewContext* context) { g_ops.runMinibuffer(context); }
ViewContext* fe_DefaultContext() { return g_ops.defaultContext(); }
bool FE_PushChannelsEnabled() { return g_ops.pushChannelsEnabled(); }
