// nginx and tinyproxy for the network tests. Both run unprivileged where they
// can and keep every file under their temporary folder.
#include "tests/support/nginx_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

namespace cvtest {

// Both Start methods follow one path: find the program, pick free loopback ports, write a
// configuration into the temporary folder, launch it through proc_, then wait until the ports
// answer. A failed step returns false with error_ set, so callers read port() or url() only after
// true.
bool Nginx::Start(const std::vector<std::string>& serverBlocks, const std::string& httpDirectives) {
  std::string nginx = cvtest::FindProgram("nginx");
  if (nginx.empty()) {
    error_ = cvtest::MissingProgram("nginx", "nginx-light");
    return false;
  }
  // The result is ignored because the folder may already exist, holding files a test wrote before
  // Start.
  mkdir(root().c_str(), 0755);
  // The parent comes first, since mkdir makes one level only; the rest match the relative temp
  // paths in the configuration, which nginx resolves against its -p prefix.
  for (const char* sub : {"/tmp", "/tmp/b", "/tmp/p", "/tmp/f", "/tmp/u", "/tmp/s"})
    mkdir((dir_.path() + sub).c_str(), 0755);
  // Without a daemon or master, the process that proc_ started is the one serving, so Stop()
  // reaches it.
  std::string conf =
      "daemon off; master_process off; worker_processes 1; pid nginx.pid; error_log stderr warn;\n"
      "events { worker_connections 256; }\n"
      "http { include /etc/nginx/mime.types; access_log off; keepalive_requests 100000;\n"
      "  client_body_temp_path tmp/b; proxy_temp_path tmp/p; fastcgi_temp_path tmp/f;\n"
      "  uwsgi_temp_path tmp/u; scgi_temp_path tmp/s;\n  " +
      httpDirectives + "\n";
  for (const std::string& block : serverBlocks) {
    int port = cvtest::FreePort();
    // Ports keep the order of the blocks: port(1) belongs to serverBlocks[1].
    ports_.push_back(port);
    conf += "  server { listen 127.0.0.1:" + std::to_string(port) + "; root " + root() + ";\n    " + block + "\n  }\n";
  }
  conf += "}\n";
  if (!cvtest::WriteFile(dir_ / "nginx.conf", conf)) {
    error_ = "cannot write nginx.conf";
    return false;
  }
  if (!proc_.Start({nginx, "-e", "stderr", "-p", dir_.path(), "-c", dir_ / "nginx.conf"}, dir_ / "nginx.log")) {
    error_ = "nginx did not start";
    return false;
  }
  for (int port : ports_) {
    if (!cvtest::WaitForPort(port)) {
      error_ = "nginx did not listen: " + cvtest::ReadFile(dir_ / "nginx.log");
      return false;
    }
  }
  return true;
}

bool Tinyproxy::Start() {
  std::string program = cvtest::FindProgram("tinyproxy");
  if (program.empty()) {
    error_ = cvtest::MissingProgram("tinyproxy", "tinyproxy");
    return false;
  }
  port_ = cvtest::FreePort();
  std::string conf = "Port " + std::to_string(port_) +
                     "\nListen 127.0.0.1\nTimeout 30\nMaxClients 50\nAllow 127.0.0.1\n"
                     "LogLevel Info\nLogFile \"" +
                     (dir_ / "tinyproxy.log") +
                     "\"\n"
                     "PidFile \"" +
                     (dir_ / "tinyproxy.pid") + "\"\n";
  if (getuid() == 0) conf += "User nobody\nGroup nogroup\n";
  // Once tinyproxy has switched to nobody, it still has to create its log and pid files here.
  chmod(dir_.path().c_str(), 0777);
  if (!cvtest::WriteFile(dir_ / "tinyproxy.conf", conf) ||
      !proc_.Start({program, "-d", "-c", dir_ / "tinyproxy.conf"}, dir_ / "stderr.log")) {
    error_ = "tinyproxy did not start";
    return false;
  }
  if (!cvtest::WaitForPort(port_)) {
    error_ =
        "tinyproxy did not listen: " + cvtest::ReadFile(dir_ / "stderr.log") + cvtest::ReadFile(dir_ / "tinyproxy.log");
    return false;
  }
  return true;
}

}  // namespace cvtest
