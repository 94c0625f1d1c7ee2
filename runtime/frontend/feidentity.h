// Filled in the program by shell/entry.cpp.
// The user's identity as the preferences give it (mail address, name,
// organization, signature) and the local login name, which mail, news, the address book and the
// network library read: the shell installs it (shell/entry.cpp). See
// runtime/frontend/feservice.h for the pattern.
#pragma once

struct FE_IdentityOps {
  const char* (*identityEmail)();
  const char* (*identityFullName)();
  const char* (*identityOrganization)();
  const char* (*signatureText)();
  const char* (*userLoginName)();
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallIdentityOps(const FE_IdentityOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetIdentityOps();

// Static texts, valid until the preferences change.
const char* FE_IdentityEmail();
const char* FE_IdentityFullName();
const char* FE_IdentityOrganization();
const char* FE_SignatureText();
// The local user's login name from the password database (kept once found),
// or null.
const char* FE_UserLoginName();
