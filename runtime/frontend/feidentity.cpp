// The identity table, its defaults and the thin functions callers reach it
// by.
#include "runtime/frontend/feidentity.h"

#include "runtime/frontend/feservice.h"

namespace {

// Mail, news and the network library ask here for the user's name, address, organization,
// signature and login name. The shell's functions answer once installed in g_ops; before that each
// getter reports its slot and returns null, so readers have to accept a null text.
const char* DefaultIdentityEmail() {
  FE_ReportMissingSlot("FE_IdentityEmail");
  return nullptr;
}
const char* DefaultIdentityFullName() {
  FE_ReportMissingSlot("FE_IdentityFullName");
  return nullptr;
}
const char* DefaultIdentityOrganization() {
  FE_ReportMissingSlot("FE_IdentityOrganization");
  return nullptr;
}
const char* DefaultSignatureText() {
  FE_ReportMissingSlot("FE_SignatureText");
  return nullptr;
}
const char* DefaultUserLoginName() {
  FE_ReportMissingSlot("FE_UserLoginName");
  return nullptr;
}

// All five slots have the same type, so the compiler cannot catch a wrong order: with the first
// two exchanged, the full name would be returned as the mail address.
constexpr FE_IdentityOps kDefaults = {
    DefaultIdentityEmail, DefaultIdentityFullName, DefaultIdentityOrganization,
    DefaultSignatureText, DefaultUserLoginName,
};
// In slot order.
constexpr const char* kSlotNames[] = {
    "FE_IdentityEmail", "FE_IdentityFullName", "FE_IdentityOrganization", "FE_SignatureText", "FE_UserLoginName",
};

constinit FE_IdentityOps g_ops = kDefaults;
FE_ServiceRecord g_record("FE_IdentityOps", "runtime/frontend/feidentity.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

void FE_InstallIdentityOps(const FE_IdentityOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
void FE_ResetIdentityOps() { g_ops = kDefaults; }

// The slot's pointer is returned as it is, without a copy, so the caller must not free it.
const char* FE_IdentityEmail() { return g_ops.identityEmail(); }
const char* FE_IdentityFullName() { return g_ops.identityFullName(); }
const char* FE_IdentityOrganization() { return g_ops.identityOrganization(); }
const char* FE_SignatureText() { return g_ops.signatureText(); }
const char* FE_UserLoginName() { return g_ops.userLoginName(); }
