// The front end's date formatter, which the runtime's date texts call.
#include <cstddef>
#include <ctime>

struct ViewContext;

size_t fe_FormatDateTime(ViewContext*, char* buffer, size_t size, int kind, const struct tm* fields) {
  static const char* const kFormats[] = {"%H:%M", "%a %H:%M", "%x %H:%M"};
  return strftime(buffer, size, kFormats[kind < 0 || kind > 2 ? 2 : kind], fields);
}

// The preferences define the software-installation hook through the
// document scripting layer, which these tests do not link.
struct ScriptContext;
struct ScriptObject;
bool lk_DefineAutoInstall(ScriptContext*, ScriptObject*) { return false; }
