// Time as text both ways: the tolerant parser of the dates found in mail and
// news headers, cookies, HTTP headers and cache entries; the local zone
// offset; display formatting through the front end; and the status line of
// a running transfer. Main thread only: the zone cache, the static text of
// XP_TimeText and the transfer state are process-wide and take no lock.
#pragma once

#include <cstdint>
#include <ctime>

#include "runtime/xp_msg.h"

struct ViewContext;

// Seconds since 1970, or 0 when the text holds no usable date. Without a
// zone in the text the date is UTC when defaultToUTC is set, else local.
time_t XP_ParseDateText(const char* text, bool defaultToUTC);
// The broken-down time read as UTC (tm_sec, tm_min, tm_hour, tm_mday,
// tm_mon 0-11, tm_year since 1900; fields may lie outside their ranges).
// 0 for times before 1970.
time_t XP_MakeGMTSeconds(const struct tm* fields);
// Minutes east of UTC of the local zone at the time.
int XP_ZoneOffsetAt(time_t when);
// The offset now, recomputed at most once a minute.
int XP_LocalZoneMinutes();

// Formats through the front end: code 0 "%H:%M", 1 "%a %H:%M", 2 "%x %H:%M",
// 4 the message table's date format, any other code "%c". Returns the
// length written.
size_t XP_FormatDateTime(ViewContext* context, char* buffer, size_t size, int code, const struct tm* fields);
// The time formatted with code 3 into one static 40-byte buffer; an empty
// text for a null time.
const char* XP_TimeText(ViewContext* context, const time_t* when);

// The message's text when the charset is shown in the locale's charset,
// else the fallback.
const char* XP_MessageTextForCharset(XPMessageId id, int16_t charset, const char* fallback);

// The status line of the one transfer being shown ("50% of 50K (at
// 2.5K/sec, 10 secs remaining)"), in a static buffer; null when there is
// nothing to say. A total of 0 means the size is not known; times in seconds.
const char* XP_TransferStatusText(unsigned long total, unsigned long done, time_t start, time_t now);

// The charset answers the message lookup needs, installed by the charset
// library (the runtime sits below it): a name's CharsetID, and the charset a
// document charset is shown in.
struct XPDateCharsetHooks {
  int (*charsetIdFromName)(const char* name);
  int (*docToWindowCharset)(int charset);
};
void XP_SetDateCharsetHooks(const XPDateCharsetHooks* hooks);
const XPDateCharsetHooks* XP_DateCharsetHooks();

// Testing: forget the transfer state and the cached zone offset.
void XP_ResetTimeTextState();
