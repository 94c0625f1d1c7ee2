// The system mail spool file movemail takes the user's new mail from,
// beside the movemail warning that names it; the mail windows and the mail
// preferences read it from here.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "xdialogs/mailwarn.h"

namespace {
char* g_spoolPath = nullptr;
}  // namespace

const char* fe_MailSpoolPath() {
  if (g_spoolPath) return g_spoolPath;
  if (const char* mail = getenv("MAIL"); mail && *mail) {
    if (strlen(mail) > 1023 || mail[0] != '/') return nullptr;
    g_spoolPath = strdup(mail);
    return g_spoolPath;
  }
  // The spool is the account's own: its login name, not one LOGNAME names.
  const passwd* account = getpwuid(geteuid());
  if (!account || !account->pw_name || !*account->pw_name) return nullptr;
  const char* login = account->pw_name;
  for (const char* directory : {"/var/spool/mail", "/usr/spool/mail", "/var/mail", "/usr/mail"}) {
    struct stat st;
    if (stat(directory, &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    std::string path = std::string(directory) + "/" + login;
    g_spoolPath = strdup(path.c_str());
    break;
  }
  return g_spoolPath;
}

void fe_ForgetMailSpoolPath() {
  free(g_spoolPath);
  g_spoolPath = nullptr;
}
