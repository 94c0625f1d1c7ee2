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
        "base_dir = " +
        d +
        "/run\n"
        "state_dir = " +
        d +
        "/state\n"
        "log_path = " +
        d +
        "/dovecot.log\n"
        "ssl = no\n"
        "disable_plaintext_auth = no\n"
        "auth_mechanisms = plain login\n"
        "default_internal_user = " +
        (getuid() == 0 ? std::string("dovecot") : user) +
        "\n"
        "default_login_user = " +
        (getuid() == 0 ? std::string("dovenull") : user) +
        "\n"
        "mail_location = mbox:~/mail:INBOX=~/mail/inbox\n"
        "pop3_uidl_format = %08Xu%08Xv\n"
        "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " +
        d +
        "/users\n}\n"
        "userdb {\n  driver = static\n  args = uid=" +
        owner + " gid=" + group + " home=" + d +
        "/home/%u\n}\n"
        "service pop3-login {\n  chroot =\n  inet_listener pop3 {\n    port = " +
        std::to_string(port_) +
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

bool DovecotImap::Start() {
  std::string dovecot = FindProgram("dovecot");
  if (dovecot.empty() || access("/usr/lib/dovecot/imap", X_OK) != 0) {
    error_ = MissingProgram("dovecot imap", "dovecot-imapd");
    return false;
  }
  const std::string d = dir_.path();
  const passwd* me = getpwuid(getuid());
  std::string user = me ? me->pw_name : "root";
  std::string owner = getuid() == 0 ? "nobody" : user;
  std::string group = getuid() == 0 ? "nogroup" : user;
  WriteFile(d + "/users", std::string(kUser) + ":{PLAIN}" + kPassword + "\n");
  WriteFile(d + "/home/test/Maildir/.keep", "");
  if (getuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody) {
      for (const char* p : {"/home", "/home/test", "/home/test/Maildir", "/home/test/Maildir/.keep"})
        if (chown((d + p).c_str(), nobody->pw_uid, nobody->pw_gid) != 0) break;
    }
  }
  chmod(d.c_str(), 0755);
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = FreePort();
    std::string conf =
        "protocols = imap\n"
        "listen = 127.0.0.1\n"
        "base_dir = " +
        d +
        "/run\n"
        "state_dir = " +
        d +
        "/state\n"
        "log_path = " +
        d +
        "/dovecot.log\n"
        "ssl = no\n"
        "disable_plaintext_auth = no\n"
        "auth_mechanisms = plain login\n"
        "default_internal_user = " +
        (getuid() == 0 ? std::string("dovecot") : user) +
        "\n"
        "default_login_user = " +
        (getuid() == 0 ? std::string("dovenull") : user) +
        "\n"
        "mail_location = maildir:~/Maildir\n"
        "mail_plugins = acl" +
        std::string(messageQuota > 0 ? " quota" : "") +
        "\n"
        "namespace inbox {\n  inbox = yes\n  prefix = INBOX.\n  separator = .\n}\n"
        "namespace shared {\n  type = shared\n  separator = .\n  prefix = shared.%%u.\n"
        "  location = maildir:%%h/Maildir:INDEX=~/Maildir/shared/%%u\n  subscriptions = no\n  list = children\n}\n"
        "plugin {\n  acl = vfile\n  acl_shared_dict = file:" +
        d + "/home/shared-mailboxes.db\n" +
        (messageQuota > 0 ? "  quota = count:User quota\n  quota_vsizes = yes\n  quota_rule = *:messages=" +
                                std::to_string(messageQuota) + "\n"
                          : std::string()) +
        "}\n"
        "protocol imap {\n  mail_plugins = $mail_plugins imap_acl\n}\n"
        "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " +
        d +
        "/users\n}\n"
        "userdb {\n  driver = static\n  args = uid=" +
        owner + " gid=" + group + " home=" + d +
        "/home/%u\n}\n"
        "service imap-login {\n  chroot =\n  inet_listener imap {\n    port = " +
        std::to_string(port_) +
        "\n  }\n  inet_listener imaps {\n    port = 0\n  }\n}\n"
        "service anvil {\n  chroot =\n}\n"
        "service pop3-login {\n  chroot =\n}\n";
    WriteFile(d + "/dovecot.conf", conf);
    if (!proc_.Start({dovecot, "-F", "-c", d + "/dovecot.conf"}, d + "/stderr.log")) continue;
    if (WaitForPort(port_, 10000)) return true;
    proc_.Stop();
  }
  error_ = "dovecot did not start: " + ReadFile(d + "/stderr.log") + ReadFile(d + "/dovecot.log");
  return false;
}

bool DovecotImap::Doveadm(const std::vector<std::string>& arguments, std::string* out) {
  std::string doveadm = FindProgram("doveadm");
  if (doveadm.empty()) {
    error_ = MissingProgram("doveadm", "dovecot-core");
    return false;
  }
  std::vector<std::string> argv = {doveadm, "-c", dir_ / "dovecot.conf"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::string output;
  int rc = RunCommand(argv, &output);
  if (out) *out = output;
  if (rc != 0) error_ = "doveadm failed: " + output;
  return rc == 0;
}

bool DovecotImap::FillInbox(int count, const std::function<std::string(int)>& message,
                            const std::function<std::string(int)>& flags) {
  const std::string maildir = dir_ / "home/test/Maildir";
  const passwd* nobody = getuid() == 0 ? getpwnam("nobody") : nullptr;
  for (const char* sub : {"", "/cur", "/new", "/tmp"}) {
    std::string path = maildir + sub;
    mkdir(path.c_str(), 0700);
    if (nobody && chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
      error_ = "cannot give " + path + " to the mail user";
      return false;
    }
  }
  for (int i = 0; i < count; ++i) {
    std::string path =
        maildir + "/cur/" + std::to_string(1700000000 + i) + ".M" + std::to_string(i) + "P1.cv:2," + flags(i);
    if (!WriteFile(path, message(i)) || (nobody && chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)) {
      error_ = "cannot write " + path;
      return false;
    }
  }
  return true;
}

bool DovecotImap::Save(const std::string& mailbox, const std::string& message) {
  std::string doveadm = FindProgram("doveadm");
  if (doveadm.empty()) {
    error_ = MissingProgram("doveadm", "dovecot-core");
    return false;
  }
  std::string output;
  int rc = RunCommand({doveadm, "-c", dir_ / "dovecot.conf", "save", "-u", kUser, "-m", mailbox}, &output, message);
  if (rc != 0) error_ = "doveadm save failed: " + output;
  return rc == 0;
}

}  // namespace cvtest
