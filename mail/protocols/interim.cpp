// Interim login name: the front end will answer from its own record of the
// user; until it does, the account's name from the password database.
#include <pwd.h>
#include <unistd.h>

#include "mail/protocols/smtp.h"

const char* FE_UserLoginName() {
  const passwd* pw = getpwuid(getuid());
  return pw ? pw->pw_name : nullptr;
}
