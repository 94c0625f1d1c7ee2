// The runtime's trace log: per-module levels switched on by the environment
// variable PRLOG (for example "IMAP:4,file:/tmp/log"), lines written to
// standard error or a file, synchronously or through a 16 KB buffer.
#pragma once

#include <cstdint>

#include "runtime/rtprintf.h"

enum { RT_LOG_NONE = 0, RT_LOG_OUT = 1, RT_LOG_ERROR = 2, RT_LOG_WARN = 3, RT_LOG_DEBUG = 4 };

// What PR_LogHeader returns when the module does not log at that level.
#define RT_LOG_SKIP (-99999)

// One static record per traced module: {"name", 0, -1}.
struct RtLogModule {
  const char* name;
  int32_t level;
  int32_t depth;  // -1 until PR_LogModuleInit has read the settings
};

void PR_LogModuleInit(RtLogModule* module);
// Starts a line; depthChange > 0 opens a nesting level, < 0 closes one.
// Returns RT_LOG_SKIP (nothing written) or a state for PR_LogTrailer.
int PR_LogHeader(RtLogModule* module, int level, int depthChange);
void PR_LogPrintf(const char* fmt, ...) PR_PRINTF_FMT(1, 2);
void PR_LogTrailer(int state, const char* file, int line);
void PR_LogBufferWrite(void);

// Names some subsystems use for the same calls.
inline int PR_LogModuleEnabled(RtLogModule* module, int level, int depthChange) {
  return PR_LogHeader(module, level, depthChange);
}
#define PR_LogPrint PR_LogPrintf
inline void PR_LogEndLine(int state, const char* file, int line) { PR_LogTrailer(state, file, line); }

#define PR_LOG(module, level, args)                          \
  do {                                                       \
    int rt_log_state_ = PR_LogHeader(&(module), (level), 0); \
    if (rt_log_state_ != RT_LOG_SKIP) {                      \
      PR_LogPrintf args;                                     \
      PR_LogTrailer(rt_log_state_, __FILE__, __LINE__);      \
    }                                                        \
  } while (0)
