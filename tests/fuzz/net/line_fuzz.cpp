// The buffered line reader on outside bytes arriving in random splits: the
// descriptor's record in the socket layer reads through a method of the
// driver's that hands out the input in pieces whose sizes come from the
// first bytes. The lines returned must be exactly the
// input's complete lines, without their CR LF or LF.
#include <fcntl.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/netsecsock.h"
#include "net/netsock.h"
#include "security/token/secerr.h"

namespace {

const char* gData;
size_t gLeft;
std::vector<uint8_t> gSplits;
size_t gSplitAt;

// Serves the fuzz input; every third call would block once.
int FuzzRead(SecureSocket*, void* buffer, int size) {
  static unsigned calls;
  if (++calls % 3 == 0) {
    SERR_Set(11);
    return -1;
  }
  size_t n = gSplits.empty() ? 1 : gSplits[gSplitAt++ % gSplits.size()] % 40 + 1;
  if (n > gLeft) n = gLeft;
  if (n > static_cast<size_t>(size)) n = size;
  memcpy(buffer, gData, n);
  gData += n;
  gLeft -= n;
  return static_cast<int>(n);
}

// A descriptor of the layer whose reads come from FuzzRead.
int FuzzSocket() {
  static int fd = [] {
    static SecSocketMethods methods = *SSOCK_PlainMethods();
    methods.read = FuzzRead;
    int d = open("/dev/null", O_RDONLY);
    SecureSocket* ss = d >= 0 ? SSOCK_AttachState(d) : nullptr;
    if (!ss) abort();
    ss->methods = &methods;
    return d;
  }();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t splitCount = size ? data[0] % 8 : 0;
  if (size < 1 + splitCount) return 0;
  gSplits.assign(data + 1, data + 1 + splitCount);
  gSplitAt = 0;
  gData = reinterpret_cast<const char*>(data + 1 + splitCount);
  gLeft = size - 1 - splitCount;
  std::string input(gData, gLeft);

  std::vector<std::string> expected;
  for (size_t start = 0, lf; (lf = input.find('\n', start)) != std::string::npos; start = lf + 1) {
    std::string line = input.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    expected.push_back(line.substr(0, line.find('\0')));
  }

  NET_SetReadBufferSize(0);
  char* buffer = nullptr;
  int32_t count = 0;
  std::vector<std::string> got;
  for (int guard = 0; guard < 1000000; ++guard) {
    char* line = nullptr;
    bool pause;
    int r = NET_BufferedReadLine(FuzzSocket(), &line, &buffer, &count, &pause);
    if (line) got.push_back(line);
    if (r == 0 && !line) break;
    if (r < 0) abort();
  }
  free(buffer);
  if (got != expected) abort();
  return 0;
}
