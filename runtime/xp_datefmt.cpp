/*
 * Formats a broken-down time with strftime, choosing the pattern by kind and falling back to "%c".
 */
#include "runtime/xp_datefmt.h"

#include "runtime/fe_msg.h"

size_t fe_FormatDateTime(ViewContext*, char* buffer, size_t size, int kind, const struct tm* fields) {
  if (!buffer || size == 0 || !fields) return 0;
  const char* format;
  switch (kind) {
    case 0: format = "%H:%M"; break;
    case 1: format = "%a %H:%M"; break;
    case 2: format = "%x %H:%M"; break;
    case 4: format = FE_MessageText(kMsgDateFormatMonthDayYear); break;
    default: format = "%c"; break;
  }
  if (!format) format = "%c";
  size_t n = strftime(buffer, size, format, fields);
  // On 0 strftime leaves the buffer's contents unspecified, so it is ended here.
  if (n == 0) buffer[0] = '\0';
  return n;
}
