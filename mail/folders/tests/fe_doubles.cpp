// The front end's date formatter, which the runtime's date texts call.
#include <cstddef>
#include <ctime>

struct ViewContext;

size_t fe_FormatDateTime(ViewContext*, char* buffer, size_t size, int kind, const struct tm* fields) {
  static const char* const kFormats[] = {"%H:%M", "%a %H:%M", "%x %H:%M"};
  return strftime(buffer, size, kFormats[kind < 0 || kind > 2 ? 2 : kind], fields);
}
