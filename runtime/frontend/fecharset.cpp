// The charset table, its defaults and the thin functions callers reach it
// by.
#include "runtime/frontend/fecharset.h"

#include "runtime/frontend/feservice.h"

namespace {

// Gives charset questions and the command to change a document's encoding a single table to go
// through. Each public function forwards to the current slot in g_ops, which begins as kDefaults,
// so a slot can be called before anything is installed. The defaults report the slot and answer 0
// or null, or do nothing.
int16_t DefaultDocCharsetOf(ViewContext*) {
  FE_ReportMissingSlot("FE_DocCharsetOf");
  return 0;
}
// The same 0 an installed function gives for a kind other than 1 and 2.
int16_t DefaultLocaleCharsetID(int) {
  FE_ReportMissingSlot("FE_LocaleCharsetID");
  return 0;
}
const char* DefaultLocaleCharsetText() {
  FE_ReportMissingSlot("FE_LocaleCharsetText");
  return nullptr;
}
void DefaultChangeDocumentEncoding(ViewContext*, int) { FE_ReportMissingSlot("FE_ChangeDocumentEncoding"); }

constexpr FE_CharsetOps kDefaults = {
    DefaultDocCharsetOf,
    DefaultLocaleCharsetID,
    DefaultLocaleCharsetText,
    DefaultChangeDocumentEncoding,
};
// In slot order.
constexpr const char* kSlotNames[] = {
    "FE_DocCharsetOf",
    "FE_LocaleCharsetID",
    "FE_LocaleCharsetText",
    "FE_ChangeDocumentEncoding",
};

// Set at compile time, so installs made during static initialization are kept.
constinit FE_CharsetOps g_ops = kDefaults;
FE_ServiceRecord g_record("FE_CharsetOps", "runtime/frontend/fecharset.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

// Null slots in ops are skipped, so the shell and the frames can each supply their share in either
// order.
void FE_InstallCharsetOps(const FE_CharsetOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
void FE_ResetCharsetOps() { g_ops = kDefaults; }

int16_t FE_DocCharsetOf(ViewContext* context) { return g_ops.docCharsetOf(context); }
int16_t FE_LocaleCharsetID(int kind) { return g_ops.localeCharsetID(kind); }
const char* FE_LocaleCharsetText() { return g_ops.localeCharsetText(); }
void FE_ChangeDocumentEncoding(ViewContext* context, int charsetId) {
  g_ops.changeDocumentEncoding(context, charsetId);
}
