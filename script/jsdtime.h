// Internal to the script engine; the rest of the program includes jsapi.h.
// The engine's time support over the runtime's: the clock in microseconds,
// the local standard offset, the daylight-saving shift of an instant, a
// broken-down time record and strftime on it. No state of its own; the zone
// comes from the process's time-zone settings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/rttime.h"

// A broken-down time: the runtime's record.
using ScriptTimeRecord = RtExplodedTime;

// Microseconds since 1970-01-01 00:00:00 UTC.
int64_t js_TimeNow();
// Seconds from local standard time to UTC (positive west of Greenwich).
int32_t js_TimeStandardOffset();
// The daylight-saving shift in force at an instant (microseconds since
// 1970 UTC) in microseconds. Instants after 2037 use the rules of
// 2037-12-31, instants before 1970 those of 1970-01-02.
int64_t js_TimeDaylightShift(int64_t usec);
// strftime on the record; the bytes written, 0 when the text did not fit.
size_t js_TimeFormatC(char* buf, size_t size, const char* format, const ScriptTimeRecord* rec);
// Microseconds from 0000-01-01 to 1970-01-01 (719528 days), less the
// standard offset, plus addend.
int64_t js_TimeBaseOffset(int64_t addend);
// Fills rec with the local standard time of s seconds since 1970 UTC.
void js_TimeBreakDown(int64_t s, ScriptTimeRecord* rec);
