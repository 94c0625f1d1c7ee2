/*
 * Runs a small Python gopher server as a child process and reads back what clients asked it.
 * Start() turns the answer table into JSON, writes it beside the script and launches Python; the
 * script binds a port chosen by the system and reports it through a file, which Start() polls.
 * From then on the two sides share only files: the script appends each selector to a log, and
 * Selectors() parses that log. The table is read once at startup, so answers and pieceSize must be
 * set before Start().
 */
#include "tests/support/gopher_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace cvtest {

namespace {

// Answers one connection per thread: reads the selector line, logs it,
// writes the answer and closes.
const char kServer[] = R"PY(
import json, os, socket, sys, threading, time
answers = json.load(open(sys.argv[1], encoding="latin-1"))
log, piece = sys.argv[2], int(sys.argv[3])
lock = threading.Lock()
def serve(c):
    data = b""
    while b"\n" not in data:
        chunk = c.recv(4096)
        if not chunk:
            break
        data += chunk
    selector = data.split(b"\n")[0].rstrip(b"\r").decode("latin-1")
    with lock:
        with open(log, "a", encoding="latin-1") as f:
            f.write(selector + "\n=====\n")
    answer = answers.get(selector, "3not found\terror\terror.host\t70\r\n.\r\n").encode("latin-1")
    if piece > 0:
        for i in range(0, len(answer), piece):
            c.sendall(answer[i:i + piece])
            time.sleep(0.01)
    else:
        c.sendall(answer)
    c.close()
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 0))
s.listen(16)
with open(log + ".tmp", "w") as f:
    f.write(str(s.getsockname()[1]))
os.rename(log + ".tmp", log + ".port")
while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)PY";

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

bool GopherServer::Start() {
  std::string json = "{";
  for (const auto& [selector, answer] : answers) {
    if (json.size() > 1) json += ",";
    json += JsonString(selector) + ":" + JsonString(answer);
  }
  json += "}";
  WriteFile(dir_ / "server.py", kServer);
  WriteFile(dir_ / "answers.json", json);
  std::string python = FindProgram("python3");
  if (python.empty()) {
    error_ = "python3 is missing (install the python3 package)";
    return false;
  }
  if (!proc_.Start(
          {python, dir_ / "server.py", dir_ / "answers.json", dir_ / "selectors.log", std::to_string(pieceSize)},
          dir_ / "stderr.log", {}, true)) {
    error_ = "python3 did not start";
    return false;
  }
  // The script writes the number to a .tmp file and renames it to this name, so a non-empty read
  // holds the whole number.
  const std::string announced = dir_ / "selectors.log.port";
  // Waits as long as the child lives; a script that dies before announcing its port ends the loop
  // and its stderr is reported.
  while (proc_.Running()) {
    const std::string text = ReadFile(announced);
    if (!text.empty()) {
      port_ = std::atoi(text.c_str());
      return port_ > 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  error_ = "the gopher server ended: " + ReadFile(dir_ / "stderr.log");
  return false;
}

std::vector<std::string> GopherServer::Selectors() const {
  std::vector<std::string> out;
  std::string log = ReadFile(dir_ / "selectors.log");
  size_t start = 0;
  // The separator is seven characters long, hence the step. An empty selector, the usual request
  // for the top menu, is kept as an empty string, and an entry whose separator is not yet written
  // is left out.
  for (size_t end; (end = log.find("\n=====\n", start)) != std::string::npos; start = end + 7)
    out.push_back(log.substr(start, end - start));
  return out;
}

}  // namespace cvtest
