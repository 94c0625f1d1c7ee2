// vsftpd runs as root here only to drop to its "ftp" user for anonymous
// sessions; its anonymous root must be owned by root and not writable, so the
// writable part is a subfolder owned by that user.
#include "tests/support/ftp_fixture.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

namespace cvtest {

namespace {

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (c == '\r') {
      out += "\\r";
      continue;
    }
    // Without the cast, a byte such as 0xE9 is negative where char is signed and would be taken
    // for a control character. An escape is six characters long, so it fits the buffer with its
    // terminator.
    if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
      out += escaped;
      continue;
    }
    out += c;
  }
  return out + "\"";
}

std::string JsonMap(const std::map<std::string, std::string>& m) {
  std::string out = "{";
  // The opening brace alone has size 1, so a comma precedes every pair but the first. An empty map
  // gives {}.
  for (const auto& [k, v] : m) out += (out.size() > 1 ? "," : "") + Quote(k) + ":" + Quote(v);
  return out + "}";
}

// Both logs are line-buffered, so they can be read while the server runs, and a command is logged
// before it is answered: a client that holds the reply finds its command there. The port in the
// 227 reply is split into high and low byte, so 50000 goes out as 195,80 (195 * 256 + 80). A
// listener opened by PASV serves one transfer and is then dropped. A configured reply that starts
// with 421 ends the session.
const char kScript[] = R"PY(
import json, socket, sys, threading
cfg = json.load(open(sys.argv[1]))
log = open(cfg['log'], 'a', buffering=1)
count = open(cfg['log'] + '.data', 'a', buffering=1)
srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(('127.0.0.1', cfg['port']))
srv.listen(8)

def serve(c):
    f = c.makefile('rb')
    c.sendall(cfg['greeting'].encode('latin-1'))
    listener = None
    active = None
    while True:
        line = f.readline()
        if not line:
            break
        cmd = line.decode('latin-1').rstrip('\r\n')
        log.write(cmd + '\n')
        verb = cmd.split(' ')[0].upper()
        rule = cfg['replies'].get(cmd, cfg['replies'].get(verb))
        if rule is not None:
            c.sendall(rule.encode('latin-1'))
            if rule.startswith('421'):
                break
            continue
        if verb == 'PASV':
            listener = socket.socket()
            listener.bind(('127.0.0.1', 0))
            listener.listen(1)
            p = listener.getsockname()[1]
            c.sendall(('227 Entering Passive Mode (10,9,8,7,%d,%d).\r\n' % (p >> 8, p & 255)).encode())
            continue
        if verb == 'PORT':
            n = [int(x) for x in cmd[5:].split(',')]
            active = ('.'.join(map(str, n[:4])), n[4] * 256 + n[5])
            if cfg.get('intruder'):
                # Another host reaches the client's port before the server.
                x = socket.socket()
                x.bind(('127.0.0.2', 0))
                x.connect(active)
                x.sendall(b'intruder data')
                x.close()
            c.sendall(b'200 PORT command successful.\r\n')
            continue
        text = cfg['data'].get(cmd, cfg['data'].get(verb))
        if text is not None:
            early = cfg.get('early', False)
            c.sendall(b'150 Here it comes.\r\n226 Transfer complete.\r\n' if early else b'150 Here it comes.\r\n')
            if listener is not None:
                d, _ = listener.accept()
                listener.close()
                listener = None
            else:
                d = socket.create_connection(active)
            count.write('1\n')
            d.sendall(text.encode('latin-1'))
            d.close()
            if not early:
                c.sendall(b'226 Transfer complete.\r\n')
            continue
        if verb == 'QUIT':
            c.sendall(b'221 Goodbye.\r\n')
            break
        c.sendall(b'200 OK\r\n')
    c.close()

while True:
    conn, _ = srv.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
)PY";

// A final line break adds no empty entry: "1\n1\n" gives two lines and empty text gives none,
// which DataConnections relies on for its count.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

}  // namespace

// Checks the program, the user id and the ftp account before it touches the disk, then lays out
// the folders, writes the configuration and launches the server. True means that the port was seen
// listening; each failure leaves its reason in error_.
bool Vsftpd::Start() {
  std::string program = FindProgram("vsftpd");
  if (program.empty()) {
    error_ = MissingProgram("vsftpd", "vsftpd");
    return false;
  }
  if (getuid() != 0) {
    error_ = "vsftpd needs root to drop to its ftp user";
    return false;
  }
  struct passwd* ftp = getpwnam("ftp");
  if (!ftp) {
    error_ = "no ftp user (vsftpd creates it)";
    return false;
  }
  // The ftp user has to pass through the temporary folder to reach pub(), so others need search
  // permission on it.
  chmod(dir_.path().c_str(), 0755);
  mkdir(pub().c_str(), 0755);
  // Becomes secure_chroot_dir, where vsftpd confines itself when it needs no file access, so
  // nothing may be put in it.
  mkdir((dir_ / "empty").c_str(), 0755);
  std::string incoming = pub() + "/incoming";
  mkdir(incoming.c_str(), 0755);
  if (chown(incoming.c_str(), ftp->pw_uid, ftp->pw_gid) != 0) {
    error_ = "cannot give incoming/ to the ftp user";
    return false;
  }
  port_ = FreePort();
  // Gives each process id modulo 200 its own block of 100 passive ports, so that test programs
  // running side by side seldom share one. Process 12345 has remainder 145 and gets 54500 to
  // 54599; the highest block ends at 59999.
  int pasv = 40000 + (getpid() % 200) * 100;
  // background=NO keeps the server in the process that proc_ started, so Stop() reaches it.
  // log_ftp_protocol=YES produces the lines that Commands() parses. anon_umask=022 leaves uploads
  // world-readable, without which vsftpd would refuse to send them back to an anonymous client.
  std::string conf = "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port_) +
                     "\nbackground=NO\nanonymous_enable=YES\nlocal_enable=NO\nanon_root=" + pub() +
                     "\nwrite_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
                     "anon_other_write_enable=YES\nanon_umask=022\n"
                     "pasv_enable=YES\npasv_address=127.0.0.1\npasv_min_port=" +
                     std::to_string(pasv) + "\npasv_max_port=" + std::to_string(pasv + 99) +
                     "\nport_enable=YES\nconnect_from_port_20=NO\nsecure_chroot_dir=" + (dir_ / "empty") +
                     "\nseccomp_sandbox=NO\nlog_ftp_protocol=YES\nxferlog_enable=YES\nxferlog_std_format=NO\n"
                     "syslog_enable=NO\nvsftpd_log_file=" +
                     (dir_ / "vsftpd.log") + "\ndirmessage_enable=NO\nftpd_banner=ready\nmax_per_ip=0\n";
  if (!WriteFile(dir_ / "vsftpd.conf", conf)) {
    error_ = "cannot write vsftpd.conf";
    return false;
  }
  if (!proc_.Start({program, dir_ / "vsftpd.conf"}, dir_ / "stderr.log")) {
    error_ = "vsftpd did not start";
    return false;
  }
  if (!WaitForPort(port_)) {
    error_ = "vsftpd did not listen: " + ReadFile(dir_ / "stderr.log");
    return false;
  }
  return true;
}

std::vector<std::string> Vsftpd::Commands() const {
  std::vector<std::string> out;
  for (const std::string& line : Lines(ReadFile(dir_ / "vsftpd.log"))) {
    size_t at = line.find("FTP command: Client ");
    if (at == std::string::npos) continue;
    // Searching from the marker onwards finds the separator between the client address and the
    // command, not something earlier in the line.
    size_t comma = line.find("\", \"", at);
    if (comma == std::string::npos) continue;
    // The separator is four characters long: quote, comma, space, quote. What follows still
    // carries the closing quote, which is removed next.
    std::string command = line.substr(comma + 4);
    if (!command.empty() && command.back() == '"') command.pop_back();
    out.push_back(command);
  }
  return out;
}

// Greeting, replies, data and both switches are copied into config.json here and read once by the
// script, so they must be set before this call; later changes do not reach the running server.
bool ScriptedFtp::Start(int port) {
  std::string python = FindProgram("python3");
  if (python.empty()) {
    error_ = MissingProgram("python3", "python3");
    return false;
  }
  // Zero and negative values, the default -1 among them, mean a free port.
  port_ = port > 0 ? port : FreePort();
  std::string cfg = "{\"port\":" + std::to_string(port_) + ",\"log\":" + Quote(dir_ / "commands.log") +
                    ",\"greeting\":" + Quote(greeting) + ",\"replies\":" + JsonMap(replies) +
                    ",\"data\":" + JsonMap(data) + ",\"early\":" + (repliesBeforeData ? "true" : "false") +
                    ",\"intruder\":" + (intruderBeforeData ? "true" : "false") + "}";
  if (!WriteFile(dir_ / "server.py", kScript) || !WriteFile(dir_ / "config.json", cfg)) {
    error_ = "cannot write the server script";
    return false;
  }
  if (!proc_.Start({python, dir_ / "server.py", dir_ / "config.json"}, dir_ / "server.log")) {
    error_ = "python did not start";
    return false;
  }
  // A script that fails at startup, for instance because the port is taken, never listens; its
  // Python traceback in server.log then becomes part of the error.
  if (!WaitForPort(port_)) {
    error_ = "scripted FTP server did not listen: " + ReadFile(dir_ / "server.log");
    return false;
  }
  return true;
}

std::vector<std::string> ScriptedFtp::Commands() const { return Lines(ReadFile(dir_ / "commands.log")); }

// The script appends one line to this second log per data connection of its own, before it sends
// the data. The intruder's connection is not counted.
int ScriptedFtp::DataConnections() const {
  return static_cast<int>(Lines(ReadFile(dir_ / "commands.log.data")).size());
}

}  // namespace cvtest
