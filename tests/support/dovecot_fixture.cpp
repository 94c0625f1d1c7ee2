/*
 * Runs a real dovecot on loopback for mail tests, and can put a relay before a server that splits
 * its stream at line-starting dots. Each Start writes the user list, the mail folder and a
 * configuration under the object's temporary folder, then launches the server and waits for its
 * port. The doveadm helpers read that same configuration and the python one connects to the chosen
 * port, so they need a Start that succeeded. The relay works on a thread of its own and watches
 * the client's descriptor to see when sent bytes were read.
 */
#include "tests/support/dovecot_fixture.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string_view>

namespace cvtest {

bool DovecotPop3::Start(const std::string& mbox) {
  std::string dovecot = FindProgram("dovecot");
  // The dovecot program alone is not enough: the protocol has its own executable, whose absence is
  // reported here as a missing program and not later as a failed start.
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
      // Mail is opened as nobody here, so each level from the home down to the mailbox is handed
      // over; the first chown that fails ends the loop.
      for (const char* p : {"/home", "/home/test", "/home/test/mail", "/home/test/mail/inbox"})
        if (chown((d + p).c_str(), nobody->pw_uid, nobody->pw_gid) != 0) break;
    }
  }
  chmod(d.c_str(), 0755);
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Another program may take the port between this pick and dovecot's bind, so each of the three
    // attempts picks again and rewrites the configuration.
    port_ = FreePort();
    // The userdb turns %u into the login name, so the user test gets the home under /home/test,
    // where INBOX names the mbox file written above. The pop3s port of 0 switches that listener
    // off.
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
    // With -F dovecot stays in the foreground, so proc_ holds the master process itself and Stop
    // can end it.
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
    // In the shared namespace a doubled percent sign stands for the mailbox's owner, not the user
    // logged in, so the folders of a user anna appear below shared.anna. A messageQuota of 3 loads
    // the quota plugin with the rule *:messages=3; 0 leaves both out.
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

// The arguments are passed as they stand, so a command that needs a user must name it itself. The
// output reaches out on failure too.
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

// The dash makes python read the script from standard input. The body follows the login line at
// top level, so it must start without indentation, and an exception it lets through gives the
// failure text.
std::string DovecotImap::Oracle(const std::string& body, const std::vector<std::string>& arguments) const {
  const std::string script = "import imaplib, email, sys\nm = imaplib.IMAP4('127.0.0.1', " + std::to_string(port_) +
                             ")\nm.login('" + kUser + "', '" + kPassword + "')\n" + body;
  std::vector<std::string> argv = {"python3", "-"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::string out;
  if (RunCommand(argv, &out, script) != 0) return "<python3 failed> " + out;
  return out;
}

bool DovecotImap::FillInbox(int count, const std::function<std::string(int)>& message,
                            const std::function<std::string(int)>& flags) {
  const std::string maildir = dir_ / "home/test/Maildir";
  const passwd* nobody = getuid() == 0 ? getpwnam("nobody") : nullptr;
  // The empty entry comes first because mkdir makes no parents; a folder that exists already, as
  // the Maildir does after Start, is left in place.
  for (const char* sub : {"", "/cur", "/new", "/tmp"}) {
    std::string path = maildir + sub;
    mkdir(path.c_str(), 0700);
    if (nobody && chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
      error_ = "cannot give " + path + " to the mail user";
      return false;
    }
  }
  for (int i = 0; i < count; ++i) {
    // Message 2 with flags S becomes cur/1700000002.M2P1.cv:2,S. The index in both the time and
    // the M part keeps the names unique and in order of time.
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

namespace {

int LoopbackPortOf(int fd, bool peer) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len)
                : getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  if (rc != 0 || a.sin_family != AF_INET || a.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) return -1;
  return ntohs(a.sin_port);
}

// The client's own descriptor of the connection this process accepted as
// `accepted`, or -1 when the client is not in this process.
int ClientDescriptorOf(int accepted) {
  // The two ends of a connection mirror each other: if the accepted socket has port 5000 and its
  // peer 41000, the client's descriptor is the one with 41000 as its own port and 5000 as its
  // peer's.
  const int clientPort = LoopbackPortOf(accepted, true), ourPort = LoopbackPortOf(accepted, false);
  DIR* fds = opendir("/proc/self/fd");
  if (!fds) return -1;
  int found = -1;
  while (dirent* d = readdir(fds)) {
    const int fd = atoi(d->d_name);
    struct stat st {};
    if (fd == accepted || fd == dirfd(fds) || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    if (LoopbackPortOf(fd, false) == clientPort && LoopbackPortOf(fd, true) == ourPort) {
      found = fd;
      break;
    }
  }
  closedir(fds);
  return found;
}

bool SendAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    // One send may take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a closed peer
    // into an error return instead of a SIGPIPE that could end the test program.
    ssize_t n = send(fd, bytes, length, MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Waits (boundedly) until the client has read everything sent to it.
bool Drained(int clientFd) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    int queued = 0;
    // FIONREAD gives the bytes still unread in the client's socket, which can be asked because the
    // descriptor belongs to this process. A failure ends the wait at once.
    if (ioctl(clientFd, FIONREAD, &queued) != 0) return false;
    if (queued == 0) return true;
    poll(nullptr, 0, 1);
  }
  return false;
}

}  // namespace

bool DotSplitRelay::Start(int serverPort) {
  serverPort_ = serverPort;
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_, 1) != 0 ||
      getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return false;
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Run(); });
  return true;
}

DotSplitRelay::~DotSplitRelay() {
  // The shutdown wakes a Run still polling for a client. Closing comes after the join, so the
  // descriptor number cannot be reused while the thread needs it; with a connection open, the join
  // lasts until Run ends by itself.
  if (listen_ >= 0) shutdown(listen_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  if (listen_ >= 0) close(listen_);
}

void DotSplitRelay::Run() {
  pollfd waiting{listen_, POLLIN, 0};
  if (poll(&waiting, 1, 30000) != 1) return;
  const int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return;
  const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(serverPort_));
  if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(client);
    if (server >= 0) close(server);
    return;
  }
  const int clientFd = ClientDescriptorOf(client);
  char last = '\n';  // the last byte handed on: the stream begins a line
  char buffer[4096];
  for (;;) {
    pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    if (poll(p, 2, 30000) <= 0) break;
    // Any event counts, a hang-up or error too, since the read then returns 0 or less and ends the
    // relay.
    if (p[0].revents) {
      ssize_t n = read(client, buffer, sizeof buffer);
      if (n <= 0 || !SendAll(server, buffer, static_cast<size_t>(n))) break;
    }
    if (p[1].revents) {
      ssize_t n = read(server, buffer, sizeof buffer);
      if (n <= 0) break;
      std::string_view rest(buffer, static_cast<size_t>(n));
      while (!rest.empty()) {
        size_t cut = rest.size();
        bool atDot = false;
        // A read of a, CR, LF, dot, CR, LF goes out as two pieces, the first ending with the dot.
        // The first byte of a piece is judged by last, so a line start is also found when the line
        // end came in an earlier read.
        for (size_t i = 0; i < rest.size() && !atDot; ++i)
          if (rest[i] == '.' && (i > 0 ? rest[i - 1] : last) == '\n') {
            cut = i + 1;
            atDot = true;
          }
        if (!SendAll(client, rest.data(), cut)) break;
        // After a cut last is the dot, so in a stuffed line beginning with two dots the second one
        // is not cut again.
        last = rest[cut - 1];
        // Without a known client descriptor the pieces are still cut but neither waited for nor
        // counted; a wait that times out leaves the count alone and the relay goes on.
        if (atDot && clientFd >= 0 && Drained(clientFd)) cuts_ += 1;
        rest.remove_prefix(cut);
      }
    }
  }
  close(client);
  close(server);
}

}  // namespace cvtest
