// Stored preference text from outside (a user's edited prefs.js) read through
// the typed readers, and written back: the line made from any value must be
// one line that holds the value only.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "prefs/prefapi.h"
#include "prefs/prefint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = pref_CreateTable();
  if (!ready) return 0;
  std::string text((const char*)data, size);
  text = text.c_str();  // values are NUL-terminated texts
  PREF_WriteString("fuzz.value", text.c_str());
  uint8_t r, g, b;
  PREF_ReadColor("fuzz.value", &r, &g, &b);
  int16_t a, c, d, e;
  PREF_ReadRect("fuzz.value", &a, &c, &d, &e);
  unsigned char bytes[64];
  PREF_ReadBinaryInto("fuzz.value", bytes, sizeof bytes);
  void* copy = nullptr;
  int length = 0;
  if (PREF_ReadBinaryCopy("fuzz.value", &copy, &length) == 0) free(copy);
  char** list = nullptr;
  if (PREF_ReadStringList("fuzz.value", &list) == 0) PREF_FreeStringList(&list);
  PREF_WriteString(text.c_str(), "v");
  const PrefEntry* entry = pref_Find("fuzz.value");
  char* line = PREF_FormatUserLine(text.c_str(), entry);
  if (line) {
    size_t n = strlen(line);
    if (n == 0 || line[n - 1] != '\n' || memchr(line, '\n', n - 1) || strchr(line, '\r')) abort();
    free(line);
  }
  PREF_RemoveBranch(text.c_str());
  return 0;
}
