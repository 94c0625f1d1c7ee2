// The HTTP test harness.
#include "httptest.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "net/netconnect.h"
#include "net/netprefs.h"
#include "net/protocols/http.h"
#include "net/protocols/httpreq.h"

namespace nettest {

std::vector<Captured>& Captures() {
  static std::vector<Captured> c;
  return c;
}

unsigned& CaptureRoom() {
  static unsigned room = 1 << 20;
  return room;
}
int32_t& CaptureLargestBlock() {
  static int32_t largest = 0;
  return largest;
}
void (*&CaptureAfterPut())(Captured&) {
  static void (*hook)(Captured&) = nullptr;
  return hook;
}

namespace {

int CapturePut(void* data, const char* bytes, int32_t length) {
  Captured& c = Captures()[reinterpret_cast<intptr_t>(data)];
  c.bytes.append(bytes, length);
  CaptureLargestBlock() = std::max(CaptureLargestBlock(), length);
  if (CaptureAfterPut()) CaptureAfterPut()(c);
  return 0;
}
unsigned CaptureReady(void*) { return CaptureRoom(); }
void CaptureComplete(void* data) {
  Captured& c = Captures()[reinterpret_cast<intptr_t>(data)];
  c.completed++;
  if (c.stream) c.morePartsFollow = c.stream->morePartsFollow;
  c.stream = nullptr;
}
void CaptureAbort(void* data, int status) {
  Captured& c = Captures()[reinterpret_cast<intptr_t>(data)];
  c.aborted++;
  c.abortStatus = status;
  c.stream = nullptr;
}

constexpr char kServer[] = R"PY(
import os, socket, sys
port, log, script = int(sys.argv[1]), sys.argv[2], sys.argv[3]
replies = []
with open(script, 'rb') as f:
    data = f.read()
for chunk in data.split(b'\n=====REPLY=====\n')[1:]:
    mode, _, body = chunk.partition(b'\n')
    replies.append((body, mode == b'close'))
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', port))
s.listen(16)
# The port the system gave, announced once the server listens.
with open(log + '.port.new', 'w') as f:
    f.write(str(s.getsockname()[1]))
os.rename(log + '.port.new', log + '.port')
conns = open(log + '.conns', 'w')
i = 0
while True:
    c, _ = s.accept()
    buf = b''
    first = True
    while True:
        while b'\r\n\r\n' not in buf:
            more = c.recv(65536)
            if not more: break
            buf += more
        if b'\r\n\r\n' not in buf:
            break
        head, _, buf = buf.partition(b'\r\n\r\n')
        length = 0
        for line in head.split(b'\r\n'):
            if line.lower().startswith(b'content-length:'):
                length = int(line.split(b':')[1])
        while len(buf) < length:
            more = c.recv(65536)
            if not more: break
            buf += more
        body, buf = buf[:length], buf[length:]
        if first:
            conns.write('x'); conns.flush()
            first = False
        with open(log, 'ab') as f:
            f.write(head + b'\r\n\r\n' + body + b'\n=====\n')
        if i >= len(replies):
            break
        reply, close = replies[i]
        i += 1
        c.sendall(reply)
        if close:
            break
    c.close()
)PY";

}  // namespace

NetStream* CaptureConverter(OutputFormat, void* closure, URLRecord* record, ViewContext* context) {
  Captures().push_back({});
  Captures().back().type = record->contentType ? record->contentType : "";
  Captures().back().closure = reinterpret_cast<intptr_t>(closure);
  auto index = static_cast<intptr_t>(Captures().size() - 1);
  NetStream* s = NET_MakeStream("capture", CapturePut, CaptureComplete, CaptureAbort, CaptureReady,
                                reinterpret_cast<void*>(index), context);
  Captures().back().stream = s;
  return s;
}

bool ScriptServer::Start(const std::vector<Reply>& replies) {
  std::string script;
  for (const Reply& r : replies)
    script += std::string("\n=====REPLY=====\n") + (r.close ? "close" : "keep") + "\n" + r.bytes;
  cvtest::WriteFile(dir_ / "server.py", kServer);
  cvtest::WriteFile(dir_ / "replies", script);
  std::string python = cvtest::FindProgram("python3");
  if (python.empty()) return false;
  // The server takes a port of the system's choosing and names it once it
  // listens: no other test's server can hold it, and the wait is for that
  // event (however long a loaded machine takes to start python), not for a
  // fixed time.
  if (!proc_.Start({python, dir_ / "server.py", "0", dir_ / "requests.log", dir_ / "replies"}, dir_ / "stderr.log"))
    return false;
  const std::string announced = dir_ / "requests.log.port";
  for (;;) {
    const std::string text = cvtest::ReadFile(announced);
    if (!text.empty()) {
      port_ = std::atoi(text.c_str());
      return port_ > 0;
    }
    if (!proc_.Running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<std::string> ScriptServer::Requests() const {
  std::string all = cvtest::ReadFile(dir_ / "requests.log");
  std::vector<std::string> out;
  size_t at = 0, next;
  while ((next = all.find("\n=====\n", at)) != std::string::npos) {
    out.push_back(all.substr(at, next - at));
    at = next + 7;
  }
  return out;
}

int ScriptServer::Connections() const { return static_cast<int>(cvtest::ReadFile(dir_ / "requests.log.conns").size()); }

void HTTPTest::SetUp() {
  ResetEngine();
  NET_HTTPCloseIdleSockets();
  NET_ClearDNSCache();
  NET_SetDNSCacheExpiry(900);
  NET_RegisterHTTPModule();
  NET_FreeConverterRegistry();
  NET_AddContentConverter("*", FO_PRESENT, nullptr, CaptureConverter);
  Captures().clear();
  CaptureRoom() = 1 << 20;
  CaptureLargestBlock() = 0;
  CaptureAfterPut() = nullptr;
  NET_SetUserAgentVersion("4.73 [en] (X11; U; Linux x86_64)");
  NET_SetSendReferer(true);
}

void HTTPTest::TearDown() {
  ResetEngine();
  NET_HTTPCloseIdleSockets();
  NET_ClearDNSCache();
  NET_FreeConverterRegistry();
  for (URLRecord* r : records) NET_ReleaseURLRecord(r);
}

URLRecord* HTTPTest::Make(const std::string& address) {
  URLRecord* r = NET_AllocURLRecord(address.c_str(), 0);
  records.push_back(r);
  return r;
}

int32_t HTTPTest::Run(URLRecord* record, OutputFormat format) {
  size_t before = Exits().size();
  NET_BeginURLLoad(record, format, &window.cx, RecordExit);
  // Only a guard against a hang: on a loaded machine a secure load of a
  // mebibyte took longer than the 20 s this once was.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (Exits().size() == before) {
    if (std::chrono::steady_clock::now() > deadline) return 9999;
    if (NET_PollConnections(-1, 2) == 0 && Exits().size() == before)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return Exits().back().status;
}

}  // namespace nettest
