/*
 * Sets up a private INN news server in a temporary folder and posts articles to it over NNTP.
 * Start() must run as root: it writes the configuration and an empty news database, gives the tree
 * to the news user, builds the history index and then launches innd under that user. The order
 * matters, because the index builder and innd can write only to what the news user owns. Post()
 * opens a connection of its own for each article and needs the port that Start() chose.
 */
#include "tests/support/inn_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace cvtest {

namespace {

// Absolute paths, because these programs are started by path without a search through PATH.
const char* const kInnd = "/usr/lib/news/bin/innd";
const char* const kMakedbz = "/usr/lib/news/bin/makedbz";

// Runs a program as the news user and waits for it.
bool RunAsNews(const passwd* news, const std::vector<std::string>& argv, const std::string& innconf) {
  // The child drops its rights, sets INNCONF and becomes the program, while the parent waits for
  // its exit status.
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // The group goes first: once setuid has given up root, the process may no longer change its
    // group.
    if (setgid(news->pw_gid) != 0 || setuid(news->pw_uid) != 0) _exit(126);
    setenv("INNCONF", innconf.c_str(), 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
    // from the test program, which would otherwise run or be flushed twice.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A program killed by a signal counts as failed, as does any exit status other than zero.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void ChownTree(const std::string& root, uid_t uid, gid_t gid) {
  std::string cmd = "chown -R " + std::to_string(uid) + ":" + std::to_string(gid) + " '" + root + "'";
  if (system(cmd.c_str()) != 0) return;
}

// Reads byte by byte so that nothing beyond the line feed is taken from the socket; the next call
// starts exactly at the next reply. When the connection ends early, it returns what has arrived,
// perhaps an empty string.
std::string ReadReply(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1) {
    if (c == '\n') break;
    if (c != '\r') line += c;
  }
  return line;
}

}  // namespace

bool InnServer::Start(const std::vector<std::string>& groups) {
  if (access(kInnd, X_OK) != 0) {
    error_ = MissingProgram("innd", "inn2");
    return false;
  }
  const passwd* news = getpwnam("news");
  if (!news || getuid() != 0) {
    error_ = "innd must be started by root so that it can run as the news user";
    return false;
  }
  const std::string d = dir_.path();
  chmod(d.c_str(), 0755);
  port_ = FreePort();
  std::string conf =
      "mta: \"/bin/true %s\"\norganization: \"test\"\novmethod: tradindexed\nhismethod: hisv6\n"
      "pathhost: news.test\ndomain: localdomain\npathnews: /usr/lib/news\n"
      "pathbin: /usr/lib/news/bin\n";
  for (const char* p : {"etc", "db", "spool", "run", "log", "tmp", "http"})
    conf += std::string("path") + p + ": " + d + "/" + p + "\n";
  for (const char* p : {"articles", "overview", "incoming", "outgoing", "archive"})
    conf += std::string("path") + p + ": " + d + "/spool/" + p + "\n";
  // nnrpd, which serves readers, hands posted articles to innd through nnrpdpostport, so both
  // settings must name the same port.
  conf += "port: " + std::to_string(port_) +
          "\nbindaddress: 127.0.0.1\nserver: 127.0.0.1\nnnrpdpostport: " + std::to_string(port_) +
          "\ndoinnwatch: false\nenableoverview: true\nwireformat: true\n"
          // Busy build machines run well above the default reader load limit.
          "nnrpdloadlimit: 0\n";
  WriteFile(d + "/etc/inn.conf", conf);
  // The packaged feeds, storage and reader rules: localhost reads and posts.
  for (const char* f :
       {"newsfeeds", "incoming.conf", "readers.conf", "storage.conf", "expire.ctl", "control.ctl", "control.ctl.local",
        "distrib.pats", "moderators", "innwatch.ctl", "inn-secrets.conf", "subscriptions", "localgroups"})
    WriteFile(d + "/etc/" + f, ReadFile(std::string("/etc/news/") + f));
  // Each line holds a group, its highest and lowest article number and a flag. High 0 with low 1
  // means an empty group; y allows posting and n forbids it.
  std::string active =
      "control 0000000000 0000000001 n\ncontrol.cancel 0000000000 0000000001 n\n"
      "junk 0000000000 0000000001 n\n";
  for (auto& g : groups) active += g + " 0000000000 0000000001 y\n";
  WriteFile(d + "/db/active", active);
  WriteFile(d + "/db/active.times", "");
  WriteFile(d + "/db/newsgroups", "");
  WriteFile(d + "/db/history", "");
  for (const char* p : {"spool/articles", "spool/overview", "spool/incoming", "spool/outgoing", "spool/archive", "run",
                        "log", "tmp", "http"})
    WriteFile(d + "/" + p + "/.keep", "");
  // Everything so far was written by root, so this has to follow the last WriteFile and precede
  // makedbz.
  ChownTree(d, news->pw_uid, news->pw_gid);
  std::string innconf = d + "/etc/inn.conf";
  if (!RunAsNews(news, {kMakedbz, "-i", "-o"}, innconf)) {
    error_ = "makedbz failed in " + d;
    return false;
  }
  std::string setpriv = FindProgram("setpriv");
  if (setpriv.empty()) {
    error_ = MissingProgram("setpriv", "util-linux");
    return false;
  }
  // setpriv and env each replace themselves with the next program, and -f keeps innd in the
  // foreground, so proc_ holds innd itself and Stop() ends the server.
  if (!proc_.Start({setpriv, "--reuid=" + std::to_string(news->pw_uid), "--regid=" + std::to_string(news->pw_gid),
                    "--clear-groups", "/usr/bin/env", "INNCONF=" + innconf, kInnd, "-f"},
                   d + "/innd.out")) {
    error_ = "innd did not start";
    return false;
  }
  if (!WaitForPort(port_, 10000)) {
    error_ = "innd did not listen: " + ReadFile(d + "/innd.out") + ReadFile(d + "/log/errlog");
    return false;
  }
  return true;
}

// Returns the server's last reply before QUIT: the verdict on the article, or the refusal if POST
// was not answered with 340.
std::string InnServer::Post(const std::string& article) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port_));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return "connect failed";
  }
  auto say = [fd](const std::string& s) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would kill the test program.
    return send(fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
  };
  // The greeting has to be read first, or each later reply would be taken for the answer to the
  // command after it.
  std::string last = ReadReply(fd);
  // innd itself handles feeds from other servers; this command makes it pass the connection to
  // nnrpd, which accepts POST.
  say("MODE READER\r\n");
  last = ReadReply(fd);
  say("POST\r\n");
  last = ReadReply(fd);
  if (last.rfind("340", 0) == 0) {
    std::string wire;
    size_t start = 0;
    while (start < article.size()) {
      size_t nl = article.find('\n', start);
      std::string line = article.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      // A lone dot ends the article on the wire, so a leading dot is doubled and the server strips
      // it again: ".sig" travels as "..sig".
      if (!line.empty() && line[0] == '.') line = "." + line;
      wire += line + "\r\n";
      // An article that ends in a line break gains no extra blank line, and one without it still
      // gets its CR LF.
      start = nl == std::string::npos ? article.size() : nl + 1;
    }
    say(wire + ".\r\n");
    last = ReadReply(fd);
  }
  say("QUIT\r\n");
  close(fd);
  return last;
}

}  // namespace cvtest
