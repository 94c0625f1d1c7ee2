// The trace log. Settings are read once per process from PRLOG; each module
// reads its own level on first use. A synchronous sink writes every piece at
// once; an asynchronous one appends to its buffer with interrupts off from
// the header to the trailer, so that a thread switch never splits a line.
#include "runtime/rtlog.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/rtinit.h"
#include "runtime/rtthread.h"

namespace {

constexpr size_t kBufSize = 16384;
// Bounds the header, the message and the trailer separately, not the line they form; the arrays
// add one byte for the terminating null.
constexpr size_t kLineMax = 400;

struct LogSink {
  int fd = 2;
  bool sync = true;
  char* buf = nullptr;
  size_t fill = 0;
  bool settingsRead = false;
};
LogSink g_sink;

const char* LevelName(int level) {
  static const char* const names[] = {"none", "stdout", "error", "warn", "debug"};
  return level >= 0 && level <= 4 ? names[level] : "?";
}

// Continues after short writes and retries when a signal interrupts; any other error silently
// drops the rest of the piece.
void RawWrite(int fd, const char* p, size_t n) {
  while (n) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void FlushBuffer() {
  if (g_sink.buf && g_sink.fill) RawWrite(g_sink.fd, g_sink.buf, g_sink.fill);
  // Reset even when the write failed, so the buffer is usable again at the price of the lost text.
  g_sink.fill = 0;
}

void Emit(const char* p, size_t n) {
  if (g_sink.sync || !g_sink.buf) {
    RawWrite(g_sink.fd, p, n);
    return;
  }
  // A piece is never split across the buffer's end: with 16300 bytes held, 100 more would make
  // 16400, so the 16300 go out first and the piece lands at offset 0.
  if (g_sink.fill + n > kBufSize) FlushBuffer();
  // Written directly, but only after the flush above, so output keeps its order.
  if (n > kBufSize) {
    RawWrite(g_sink.fd, p, n);
    return;
  }
  memcpy(g_sink.buf + g_sink.fill, p, n);
  g_sink.fill += n;
}

// Before the runtime is initialised there is nothing to switch off, and 0 merely fills the state's
// place.
int InterruptsOff() {
  if (PR_InitDone()) return PR_InterruptsOff();
  return 0;
}

void InterruptsRestore(int state) {
  if (PR_InitDone()) PR_InterruptsRestore(state, 1);
}

const char* ThreadName() {
  if (PR_InitDone()) {
    const char* n = PR_ThreadName(PR_ThreadSelf());
    if (n) return n;
  }
  return "main";
}

// One name:value pair of PRLOG.
struct Pair {
  std::string name, value;
};

inline bool IsNameChar(char c) { return isalnum(static_cast<unsigned char>(c)) != 0; }
// Comma, semicolon and space end a value, but a colon belongs to it: "IMAP:4,file:/tmp/log" gives
// IMAP=4 and file=/tmp/log, while "IMAP:4:x" gives the value "4:x".
inline bool IsValueChar(char c) { return IsNameChar(c) || c == '/' || c == '\\' || c == ':' || c == '.'; }

// Calls f(pair) for each pair; reports a parse error and stops there.
template <typename F>
void ScanPairs(const char* ev, F f) {
  const char* p = ev;
  for (;;) {
    while (*p == ',' || *p == ';' || *p == ' ') ++p;
    if (!*p) return;
    Pair pr;
    // Names are letters and digits, or "*" for every module.
    while ((IsNameChar(*p) || *p == '*') && pr.name.size() < 64) pr.name.push_back(*p++);
    if (pr.name.empty()) {
      fprintf(stderr, "PRLOG: Can't parse name %s\n", p);
      return;
    }
    while (*p == ':' || *p == '=' || *p == ' ') ++p;
    while (IsValueChar(*p) && pr.value.size() < 64) pr.value.push_back(*p++);
    if (pr.value.empty()) {
      fprintf(stderr, "PRLOG: Can't parse value for %s: %s\n", pr.name.c_str(), p);
      return;
    }
    if (!f(pr)) return;
  }
}

// Handles only the pairs "file" and "sync"; others are passed over here and matched later by
// PR_LogModuleInit.
void ReadSettings() {
  if (g_sink.settingsRead) return;
  g_sink.settingsRead = true;
  const char* ev = getenv("PRLOG");
  if (ev && *ev) {
    ScanPairs(ev, [](const Pair& pr) {
      if (strcasecmp(pr.name.c_str(), "file") == 0) {
        int fd = open(pr.value.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
          fprintf(stderr, "PRLOG: unable to create log file \"%s\"\n", pr.value.c_str());
          // Ends the scan, so a "sync" pair after an unusable file name is not applied.
          return false;
        }
        // A later "file" pair replaces an earlier one; descriptor 2 is standard error and must
        // stay open.
        if (g_sink.fd != 2) close(g_sink.fd);
        g_sink.fd = fd;
        fprintf(stderr, "PRLOG: Logging to \"%s\"\n", pr.value.c_str());
      } else if (strcasecmp(pr.name.c_str(), "sync") == 0) {
        g_sink.sync = atoi(pr.value.c_str()) != 0;
        fprintf(stderr, "PRLOG: Logging is %ssynchronous\n", g_sink.sync ? "" : "a");
      }
      return true;
    });
  }
  // Done after the scan, when the final sync setting is known. Without memory for the buffer the
  // sink falls back to synchronous writes.
  if (!g_sink.sync && !g_sink.buf) {
    g_sink.buf = static_cast<char*>(malloc(kBufSize));
    if (!g_sink.buf) g_sink.sync = true;
  }
}

// Accepts a digit 1 to 4 or a word in any case: "3" and "WARN" both give 3. Anything else, such as
// "0" or "5", gives 0, which disables the module.
int ParseLevel(const std::string& v) {
  static const struct {
    const char* word;
    int level;
  } words[] = {{"out", 1}, {"stdout", 1}, {"err", 2}, {"error", 2}, {"wrn", 3}, {"warn", 3}, {"dbg", 4}, {"debug", 4}};
  if (v.size() == 1 && v[0] >= '1' && v[0] <= '4') return v[0] - '0';
  for (const auto& w : words)
    if (strcasecmp(v.c_str(), w.word) == 0) return w.level;
  return 0;
}

}  // namespace

void PR_LogModuleInit(RtLogModule* module) {
  // A depth of 0 or more marks the module as initialised, so every path below ends by setting it
  // to 0.
  if (module->depth >= 0) return;
  ReadSettings();
  module->level = 0;
  const char* ev = getenv("PRLOG");
  if (!ev || !*ev) {
    module->depth = 0;
    return;
  }
  bool found = false;
  ScanPairs(ev, [&](const Pair& pr) {
    if (strcasecmp(pr.name.c_str(), module->name) == 0 || pr.name == "*") {
      module->level = ParseLevel(pr.value);
      found = true;
      // The first match wins: with "*:2,IMAP:4" the module IMAP gets level 2, so specific names
      // must precede "*".
      return false;
    }
    return true;
  });
  if (found) {
    if (module->level != 0) fprintf(stderr, "PRLOG: Enabling %s %s logs\n", module->name, LevelName(module->level));
    else fprintf(stderr, "PRLOG: Disabling %s logs\n", module->name);
  }
  module->depth = 0;
}

int PR_LogHeader(RtLogModule* module, int level, int depthChange) {
  if (module->depth < 0) PR_LogModuleInit(module);
  // Higher numbers are more detailed: a module at level 3 logs warnings but not debug lines. A
  // skipped call leaves the depth unchanged too.
  if (module->level < level) return RT_LOG_SKIP;
  char line[kLineMax + 1];
  int n = snprintf(line, sizeof line, "%s %s %s", ThreadName(), module->name, LevelName(level));
  int shown;
  const char* mark;
  // Opening raises the depth before showing it and closing lowers it afterwards, so a pair shows
  // the same number: from depth 1, both lines show 2 and the depth returns to 1.
  if (depthChange > 0) {
    module->depth += depthChange;
    shown = module->depth;
    mark = ">\t";
  } else if (depthChange < 0) {
    shown = module->depth;
    module->depth += depthChange;
    mark = "<\t";
  } else {
    shown = module->depth;
    mark = ":\t";
  }
  // snprintf returns the length the full text would have had, which can exceed what the array
  // holds, hence the clamp.
  std::string head(line, static_cast<size_t>(std::min<int>(n, kLineMax)));
  head += mark;
  // Depth 3 adds "3 " and one "| "; depths up to 1 add nothing.
  if (shown > 1) {
    char d[16];
    snprintf(d, sizeof d, "%-2d", shown);
    head += d;
    for (int i = 0; i < shown - 2; ++i) head += "| ";
  }
  if (head.size() > kLineMax) head.resize(kLineMax);
  if (g_sink.sync || !g_sink.buf) {
    RawWrite(g_sink.fd, head.data(), head.size());
    return 0;
  }
  // Interrupts stay off on return, so the caller must pass this state to PR_LogTrailer.
  int state = InterruptsOff();
  Emit(head.data(), head.size());
  return state;
}

// Checks no level itself; call it only after PR_LogHeader returned something other than
// RT_LOG_SKIP.
void PR_LogPrintf(const char* fmt, ...) {
  char line[kLineMax + 1];
  va_list ap;
  va_start(ap, fmt);
  int32_t n = PR_VPrintfInto(line, sizeof line, fmt, ap);
  va_end(ap);
  if (n > 0) Emit(line, static_cast<size_t>(n));
}

void PR_LogTrailer(int state, const char* file, int line) {
  char t[kLineMax + 1];
  int32_t n = PR_PrintfInto(t, sizeof t, "\t[%s:%d]\n", file, line);
  if (n > 0) Emit(t, static_cast<size_t>(n));
  // Same test as in PR_LogHeader, since only a buffered line switched interrupts off. The text
  // stays in the buffer until it fills or PR_LogBufferWrite runs.
  if (!g_sink.sync && g_sink.buf) InterruptsRestore(state);
}

void PR_LogBufferWrite(void) {
  // Keeps another thread from appending between the write and the reset of the fill count, which
  // would lose its text.
  int state = InterruptsOff();
  FlushBuffer();
  InterruptsRestore(state);
}
