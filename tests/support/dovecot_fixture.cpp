#include "tests/support/dovecot_fixture.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvtest {

bool DovecotPop3::Start(const std::string& mbox) {
  std::string dovecot = FindProgram("dovecot");
  if (dovecot.empty() || access("/usr/lib/dovecot/pop3", X_OK) != 0) {
    error_ = MissingProgram("dovecot pop3", "dovecot-pop3d");
    return false;
  }
  const std::string d = dir_.path();
  const passwd* me = getpwuid(getuid());
  std::string user = me ? me->pw_name : "root";
  // Rootless or root: everything runs as the current user, no chroots.
  std::string owner = getuid() == 0 ? "nobody" : user;
  std::string group = getuid() == 0 ? "nogroup" : user;
  WriteFile(d + "/users", std::string(kUser) + ":{PLAIN}" + kPassword + "\n");
  WriteFile(d + "/home/test/mail/inbox", mbox);
  if (getuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody) {
      for (const char* p : {"/home", "/home/test", "/home/test/mail", "/home/test/mail/inbox"})
        if (chown((d + p).c_str(), nobody->pw_uid, nobody->pw_gid) != 0) break;
    }
  }
  chmod(d.c_str(), 0755);
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = FreePort();
    std::string conf =
        "protocols = pop3\n"
        "listen = 127.0.0.1\n"
        "base_dir = " + d + "/run\n"
        "state_dir = " + d + "/state\n"
        "log_path = " + d + "/dovecot.log\n"
        "ssl = no\n"
        "disable_plaintext_auth = no\n"
        "auth_mechanisms = plain login\n"
        "default_internal_user = " + (getuid() == 0 ? std::string("dovecot") : user) + "\n"
        "default_login_user = " + (getuid() == 0 ? std::string("dovenull") : user) + "\n"
        "mail_location = mbox:~/mail:INBOX=~/mail/inbox\n"
        "pop3_uidl_format = %08Xu%08Xv\n"
        "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " + d + "/users\n}\n"
        "userdb {\n  driver = static\n  args = uid=" + owner + " gid=" + group + " home=" + d + "/home/%u\n}\n"
        "service pop3-login {\n  chroot =\n  inet_listener pop3 {\n    port = " + std::to_string(port_) +
        "\n  }\n  inet_listener pop3s {\n    port = 0\n  }\n}\n"
        "service anvil {\n  chroot =\n}\n"
        "service imap-login {\n  chroot =\n}\n";
    WriteFile(d + "/dovecot.conf", conf);
    if (!proc_.Start({dovecot, "-F", "-c", d + "/dovecot.conf"}, d + "/stderr.log")) continue;
    if (WaitForPort(port_, 10000)) return true;
    proc_.Stop();
  }
  error_ = "dovecot did not start: " + ReadFile(d + "/stderr.log") + ReadFile(d + "/dovecot.log");
  return false;
}

}  // namespace cvtest
