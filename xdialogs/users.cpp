// The user's login and full name from the password database.
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/frontend/fealerts.h"
#include "xdialogs/xdcalls.h"

char* fe_FullNameFromComment(const char* comment, const char* login) {
  std::string c = comment && *comment ? comment : "&";
  size_t comma = c.find(',');
  if (comma != std::string::npos) c.resize(comma);
  size_t amp = c.find('&');
  if (amp != std::string::npos && login && *login) {
    std::string l = login;
    l[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(l[0])));
    c.replace(amp, 1, l);
  }
  return strdup(c.c_str());
}

void fe_LookupUserNames(char** login, char** fullName, bool effectiveOnly) {
  struct passwd* pw = getpwuid(geteuid());
  std::string entryName = pw && pw->pw_name ? pw->pw_name : "";
  std::string comment = pw && pw->pw_gecos ? pw->pw_gecos : "";
  bool hasEntry = pw != nullptr;
  std::string name = entryName;
  if (!effectiveOnly) {
    const char* env = getenv("LOGNAME");
    if (!env || !*env) env = getenv("USER");
    if (env && *env) name = env;
    if (name != entryName) {
      if (struct passwd* other = getpwnam(name.c_str())) {
        comment = other->pw_gecos ? other->pw_gecos : "";
        hasEntry = true;
      }
    }
  }
  if (login) *login = strdup(name.c_str());
  if (fullName) *fullName = fe_FullNameFromComment(hasEntry ? comment.c_str() : nullptr, name.c_str());
}
