// The signed-archive table, its defaults and the thin functions callers
// reach it by. A default opens nothing, so nothing counts as signed.
#include "runtime/frontend/fearchive.h"

#include "runtime/frontend/feservice.h"

namespace {

// Returned by every default here with an int result. It is negative, so callers of the counting
// functions can tell it from a count of 0, and it differs from the codes the header lists, such as
// -7890 for not found.
constexpr int kGeneralError = -7891;

// Keeps the defaults on one reporting path; each passes the public function's name, not its own.
void NotInstalled(const char* slot) { FE_ReportMissingSlot(slot); }

// Clears the caller's pointer as well as failing, so code that looks at the archive after an error
// finds null and not an uninitialized value.
int DefaultOpenVerify(int, const char*, const char*, SignedArchive** archive) {
  NotInstalled("SARC_OpenVerify");
  if (archive) *archive = nullptr;
  return kGeneralError;
}
// Any result but 0 means the entry did not verify, so with this default in place no data pass as
// signed.
int DefaultVerifyEntry(SignedArchive*, const char*, const uint8_t*, size_t) {
  NotInstalled("SARC_VerifyEntry");
  return kGeneralError;
}
// The visitor is not called, so whatever the closure collects stays as the caller prepared it.
int DefaultEntryCertificates(SignedArchive*, const char*, SarcCertificateVisitor, void*) {
  NotInstalled("SARC_EntryCertificates");
  return kGeneralError;
}
// Both outputs are optional here. Clearing value matters because the caller owns the text and
// releases it with free(), which accepts null.
int DefaultAttribute(SignedArchive*, const char*, const char*, char** value, int32_t* length) {
  NotInstalled("SARC_Attribute");
  if (value) *value = nullptr;
  if (length) *length = 0;
  return kGeneralError;
}
// Null is also the answer for a code that is no archive error, so callers already have to cope
// with it.
const char* DefaultErrorMessage(int) {
  NotInstalled("SARC_ErrorMessage");
  return nullptr;
}
// Frees nothing: the opening and record-making defaults hand out only null, so they leave no
// archive to release.
void DefaultCloseVerified(SignedArchive*) { NotInstalled("SARC_CloseVerified"); }
int DefaultExtractEntry(SignedArchive*, const char*, const char*) {
  NotInstalled("SARC_ExtractEntry");
  return kGeneralError;
}
int DefaultManifestNames(SignedArchive*, const char*, SarcNameVisitor, void*) {
  NotInstalled("SARC_ManifestNames");
  return kGeneralError;
}
int DefaultOpenMembers(const char*, SignedArchive** archive) {
  NotInstalled("SARC_OpenMembers");
  if (archive) *archive = nullptr;
  return kGeneralError;
}
int DefaultMemberNames(SignedArchive*, SarcNameVisitor, void*) {
  NotInstalled("SARC_MemberNames");
  return kGeneralError;
}
// Leaves an empty result, null data with length 0, so a caller that frees or measures the block
// after a failure has defined values to work with.
int DefaultReadMember(SignedArchive*, const char*, uint8_t** data, size_t* length) {
  NotInstalled("SARC_ReadMember");
  if (data) *data = nullptr;
  if (length) *length = 0;
  return kGeneralError;
}
SignedArchive* DefaultNewRecord() {
  NotInstalled("SARC_NewRecord");
  return nullptr;
}
// Touches neither the writable data nor the record.
int DefaultParseMetaEntry(char*, int32_t, const char*, const char*, SignedArchive*) {
  NotInstalled("SARC_ParseMetaEntry");
  return kGeneralError;
}

// Read row by row, this must follow the member order of FE_ArchiveOps. The thirteen signatures all
// differ, so a swap here fails to compile, while a swap in the name list below would go unnoticed
// and report the wrong slot.
constexpr FE_ArchiveOps kDefaults = {
    DefaultOpenVerify,    DefaultVerifyEntry,  DefaultEntryCertificates, DefaultAttribute,   DefaultErrorMessage,
    DefaultCloseVerified, DefaultExtractEntry, DefaultManifestNames,     DefaultOpenMembers, DefaultMemberNames,
    DefaultReadMember,    DefaultNewRecord,    DefaultParseMetaEntry,
};

// In slot order.
constexpr const char* kSlotNames[] = {
    "SARC_OpenVerify",    "SARC_VerifyEntry",  "SARC_EntryCertificates", "SARC_Attribute",   "SARC_ErrorMessage",
    "SARC_CloseVerified", "SARC_ExtractEntry", "SARC_ManifestNames",     "SARC_OpenMembers", "SARC_MemberNames",
    "SARC_ReadMember",    "SARC_NewRecord",    "SARC_ParseMetaEntry",
};

// The one table all the SARC_ functions below call through. Its compile-time start value means
// every slot can be called even during static initialization.
constinit FE_ArchiveOps g_services = kDefaults;
FE_ServiceRecord g_record("FE_ArchiveOps", "runtime/frontend/fearchive.cpp", &g_services, &kDefaults, kSlotNames);

}  // namespace

// A null member of ops leaves the current slot alone, so a test can replace a single call and keep
// the others.
void FE_InstallArchiveOps(const FE_ArchiveOps& ops, const char* by) { FE_InstallSlots(g_services, ops, by); }
// Copies the whole table, dropping every installed slot at once, including those from separate
// installs.
void FE_ResetArchiveOps() { g_services = kDefaults; }

int SARC_OpenVerify(int mode, const char* path, const char* url, SignedArchive** archive) {
  return g_services.openVerify(mode, path, url, archive);
}
int SARC_VerifyEntry(SignedArchive* archive, const char* name, const uint8_t* data, size_t length) {
  return g_services.verifyEntry(archive, name, data, length);
}
int SARC_EntryCertificates(SignedArchive* archive, const char* name, SarcCertificateVisitor visit, void* closure) {
  return g_services.entryCertificates(archive, name, visit, closure);
}
int SARC_Attribute(SignedArchive* archive, const char* section, const char* name, char** value, int32_t* length) {
  return g_services.attribute(archive, section, name, value, length);
}
const char* SARC_ErrorMessage(int code) { return g_services.errorMessage(code); }
// Should run through the same installed set that opened the archive; after a reset this call
// reaches the default, which frees nothing.
void SARC_CloseVerified(SignedArchive* archive) { g_services.closeVerified(archive); }
int SARC_ExtractEntry(SignedArchive* archive, const char* name, const char* outPath) {
  return g_services.extractEntry(archive, name, outPath);
}
int SARC_ManifestNames(SignedArchive* archive, const char* pattern, SarcNameVisitor visit, void* closure) {
  return g_services.manifestNames(archive, pattern, visit, closure);
}
int SARC_OpenMembers(const char* path, SignedArchive** archive) { return g_services.openMembers(path, archive); }
int SARC_MemberNames(SignedArchive* archive, SarcNameVisitor visit, void* closure) {
  return g_services.memberNames(archive, visit, closure);
}
int SARC_ReadMember(SignedArchive* archive, const char* name, uint8_t** data, size_t* length) {
  return g_services.readMember(archive, name, data, length);
}
SignedArchive* SARC_NewRecord() { return g_services.newRecord(); }
int SARC_ParseMetaEntry(char* data, int32_t length, const char* path, const char* url, SignedArchive* record) {
  return g_services.parseMetaEntry(data, length, path, url, record);
}
