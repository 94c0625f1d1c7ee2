// The shared read buffer, the line reader and the blocking writer. The line
// buffer's layout after a call: the bytes not yet returned at its front
// (bufferedCount of them), the line just returned right after them.
#include "net/netsock.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "net/neterror.h"
#include "net/netsecsock.h"
#include "security/token/secerr.h"

namespace {

constexpr int32_t kWouldBlock = 11;
constexpr int32_t kReadStep = 1024;

char* gReadBuffer = nullptr;
int32_t gReadBufferSize = 0;

int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

}  // namespace

bool NET_SetReadBufferSize(int32_t size) {
  if (size <= 0) size = kDefaultReadBufferSize;
  if (size > kMaxReadBufferSize) size = kMaxReadBufferSize;
  free(gReadBuffer);
  gReadBuffer = static_cast<char*>(malloc(size));
  gReadBufferSize = gReadBuffer ? size : 0;
  return gReadBuffer != nullptr;
}

int32_t NET_ReadBufferSize() { return gReadBufferSize; }
char* NET_ReadBuffer() { return gReadBuffer; }

int NET_SendAll(int socket, const char* bytes, int32_t length) {
  int last = 1;
  int32_t done = 0;
  while (done < length) {
    int n = SSOCK_Write(socket, bytes + done, length - done);
    if (n > 0) {
      done += n;
      last = n;
      continue;
    }
    int32_t error = SERR_Get();
    if (n < 0 && error == kWouldBlock) {
      // Wait for room instead of spinning on the socket.
      pollfd p = {socket, POLLOUT, 0};
      while (poll(&p, 1, -1) < 0 && errno == EINTR) {
      }
      continue;
    }
    return -Abs(error ? error : EIO);
  }
  return last;
}

int NET_SendAllChecked(int socket, const char* bytes, int32_t length) {
  int r = NET_SendAll(socket, bytes, length);
  if (r == -EPIPE || r == -ECONNRESET || r == -ENOTCONN) return NET_TCP_ERROR;
  return r;
}

int NET_BufferedReadLine(int socket, char** lineOut, char** lineBuffer, int32_t* bufferedCount, bool* pauseOut) {
  *lineOut = nullptr;
  *pauseOut = true;
  int result = 1;
  char* buf = *lineBuffer;
  int32_t count = *bufferedCount;
  char* lf = buf ? static_cast<char*>(memchr(buf, '\n', count)) : nullptr;
  if (!lf) {
    char local[kReadStep];
    char* into = gReadBuffer ? gReadBuffer : local;
    int32_t want = gReadBuffer ? std::min(gReadBufferSize, kReadStep) : kReadStep;
    int n = SSOCK_Read(socket, into, want);
    if (n < 0) {
      int32_t error = SERR_Get();
      if (error == kWouldBlock) return 1;
      *pauseOut = false;
      return -Abs(error ? error : EIO);
    }
    // Room for the terminator that replaces a line feed, or the one a line
    // without one gets later.
    char* grown = static_cast<char*>(realloc(buf, count + n + 1));
    if (!grown) {
      *pauseOut = false;
      return NET_OUT_OF_MEMORY;
    }
    buf = grown;
    *lineBuffer = buf;
    memcpy(buf + count, into, n);
    // The bytes before held no line feed: a long line costs one scan.
    lf = static_cast<char*>(memchr(buf + count, '\n', n));
    count += n;
    *bufferedCount = count;
    result = n;
    if (!lf) return n;
  }
  *lf = '\0';
  if (lf > buf && lf[-1] == '\r') lf[-1] = '\0';
  int32_t lineLength = static_cast<int32_t>(lf - buf) + 1;
  if (lineLength == count) {
    *bufferedCount = 0;
    *lineOut = buf;
    return result;
  }
  int32_t rest = count - lineLength;
  // Header lines are short and the bytes behind them many: move the rest
  // in one memmove with the line parked aside, where a rotate would go
  // byte by byte through the whole buffer for every line.
  char parked[kReadStep];
  if (lineLength <= static_cast<int32_t>(sizeof parked)) {
    memcpy(parked, buf, lineLength);
    memmove(buf, buf + lineLength, rest);
    memcpy(buf + rest, parked, lineLength);
  } else {
    std::rotate(buf, buf + lineLength, buf + count);
  }
  *bufferedCount = rest;
  *lineOut = buf + rest;
  if (memchr(buf, '\n', rest)) *pauseOut = false;
  return result;
}

int NET_ReadServerLine(int socket, char** lineOut, char** lineBuffer, int32_t* bufferedCount, bool* pauseOut) {
  int n = NET_BufferedReadLine(socket, lineOut, lineBuffer, bufferedCount, pauseOut);
  if (n > 0 && !*lineOut && *bufferedCount > kMaxServerReply) {
    *pauseOut = false;
    return -EIO;
  }
  return n;
}
