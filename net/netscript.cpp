// The defaults of the scripting table: each reports its name and answers
// nothing (no principals, nothing posted, no decoder, the lock refused),
// never an evaluated script.
#include "net/netscript.h"

#include <cstdlib>
#include <cstring>

#include "net/netstream.h"
#include "runtime/frontend/feservice.h"

namespace {

LkPrincipals* DefaultNewScriptPrincipals(URLRecord*, const char*, const char*) {
  FE_ReportMissingSlot("lk_NewScriptPrincipals");
  return nullptr;
}
// False tells the caller that nothing was posted; the LkEvalDone callback is not called.
bool DefaultPostScriptEvaluation(ViewContext*, const char*, LkEvalRequest*, void*, LkEvalDone) {
  FE_ReportMissingSlot("lk_PostScriptEvaluation");
  return false;
}
LkDecoder* DefaultWindowDecoder(ViewContext*) {
  FE_ReportMissingSlot("lk_WindowDecoder");
  return nullptr;
}
NetStream* DefaultDecoderDocumentStream(LkDecoder*) {
  FE_ReportMissingSlot("lk_DecoderDocumentStream");
  return nullptr;
}
void DefaultReleaseDecoder(LkDecoder*) { FE_ReportMissingSlot("lk_ReleaseDecoder"); }
void DefaultPostDocumentStream(ViewContext*, NetStream*, URLRecord*, bool) {
  FE_ReportMissingSlot("lk_PostDocumentStream");
}
// The buffer was handed over: it is freed here, as the script side would.
void DefaultPostScriptSource(ViewContext*, void* buffer, int32_t, const char*, bool, const char*) {
  FE_ReportMissingSlot("lk_PostScriptSource");
  free(buffer);
}
void DefaultPostScriptSourceAbort(ViewContext*, int) { FE_ReportMissingSlot("lk_PostScriptSourceAbort"); }
// The callback is neither kept nor called, so a caller that gets false here must not wait for it.
bool DefaultTryLockScripting(LkLockCallback, void*) {
  FE_ReportMissingSlot("lk_TryLockScripting");
  return false;
}
bool DefaultCancelLockCallback(LkLockCallback, void*) {
  FE_ReportMissingSlot("lk_CancelLockCallback");
  return false;
}
void DefaultUnlockScripting() { FE_ReportMissingSlot("lk_UnlockScripting"); }
void DefaultPostDocumentEvent(ViewContext*, uint32_t, void (*)(void*), void*, int32_t, int) {
  FE_ReportMissingSlot("lk_PostDocumentEvent");
}
NetStream* DefaultNewSourceStream(ViewContext*, URLRecord*, const char*, const char*) {
  FE_ReportMissingSlot("lk_NewSourceStream");
  return nullptr;
}
void DefaultPostHelpEvent(ViewContext*) { FE_ReportMissingSlot("lk_PostHelpEvent"); }

// Filled by position, so the order must follow the members of NET_ScriptOps, and kSlotNames below
// must list the names in the same order.
constexpr NET_ScriptOps kDefaults{DefaultNewScriptPrincipals,   DefaultPostScriptEvaluation,  DefaultWindowDecoder,
                                  DefaultDecoderDocumentStream, DefaultReleaseDecoder,        DefaultPostDocumentStream,
                                  DefaultPostScriptSource,      DefaultPostScriptSourceAbort, DefaultTryLockScripting,
                                  DefaultCancelLockCallback,    DefaultUnlockScripting,       DefaultPostDocumentEvent,
                                  DefaultNewSourceStream,       DefaultPostHelpEvent};
// Constant initialisation makes the defaults callable before any file's run-time initialisers have
// started.
constinit NET_ScriptOps g_ops = kDefaults;

const char* const kSlotNames[] = {"lk_NewScriptPrincipals",   "lk_PostScriptEvaluation",  "lk_WindowDecoder",
                                  "lk_DecoderDocumentStream", "lk_ReleaseDecoder",        "lk_PostDocumentStream",
                                  "lk_PostScriptSource",      "lk_PostScriptSourceAbort", "lk_TryLockScripting",
                                  "lk_CancelLockCallback",    "lk_UnlockScripting",       "lk_PostDocumentEvent",
                                  "lk_NewSourceStream",       "lk_PostHelpEvent"};
// The record is given the address of g_ops, so installs and resets change that table in place.
FE_ServiceRecord g_record("NET_ScriptOps", "net/netscript.cpp", &g_ops, &kDefaults, kSlotNames);

NET_DebuggerStreamHook g_debuggerHook = nullptr;

}  // namespace

// Passing null removes the hook and brings back the converter lookup.
void NET_SetDebuggerStreamHook(NET_DebuggerStreamHook hook) { g_debuggerHook = hook; }

NetStream* NET_DebuggerStreamFor(int outputFormat, URLRecord* record, ViewContext* context) {
  if (g_debuggerHook) return g_debuggerHook(outputFormat, record, context);
  return NET_ConverterStreamFor(outputFormat, record, context);
}

void NET_InstallScriptOps(const NET_ScriptOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
void NET_ResetScriptOps() { g_ops = kDefaults; }
// This is a reference to the live table, so one that is kept sees later installs and resets.
const NET_ScriptOps& NET_Script() { return g_ops; }

const char* NET_WysiwygSourceAddress(const char* address) {
  if (!address || strlen(address) <= 10) return nullptr;
  const char* slash = strchr(address + 10, '/');
  return slash ? slash + 1 : nullptr;
}

const char* NET_StripWysiwygURL(const char* address) {
  if (address && strncmp(address, "wysiwyg:", 8) == 0)
    if (const char* inner = NET_WysiwygSourceAddress(address)) return inner;
  return address;
}
