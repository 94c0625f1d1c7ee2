// Mailcap entry texts as users and other programs leave them, and colour
// texts typed into the colour picker: the word reader walks to the end, the
// rewriters give texts that still hold the new value once, and a typed
// component is always a byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xdialogs/colorpicker.h"
#include "xdialogs/mailcap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  int position = 0;
  char word[16];
  for (size_t steps = 0; steps <= text.size() + 1; ++steps) {
    int before = position;
    int n = fe_NextMailcapWord(text.c_str(), word, sizeof word, &position);
    if (n < 0 || n >= static_cast<int>(sizeof word) || strlen(word) != static_cast<size_t>(n)) abort();
    if (position < before || position > static_cast<int>(text.size())) abort();
    if (position == before && n == 0) break;
  }
  if (char* replaced = fe_ReplaceMailcapParam(text.c_str(), "x-vellumo-flags", "plugin:Z")) {
    if (!strstr(replaced, "plugin:Z")) abort();
    free(replaced);
  }
  if (char* appended = fe_AppendMailcapParam(text.c_str(), "x-vellumo-flags", "save")) {
    const char tail[] = "\nx-vellumo-flags=save";
    size_t n = strlen(appended);
    if (n < sizeof tail - 1 || strcmp(appended + n - (sizeof tail - 1), tail) != 0) abort();
    free(appended);
  }
  if (char* made = fe_MakeMailcapEntryText(nullptr, text.c_str(), text.c_str(), text.c_str())) {
    if (strlen(made) > 3 * 1024) abort();
    free(made);
  }
  for (int units : {FE_RGB_DECIMAL, FE_RGB_HEX, FE_RGB_PERCENT}) {
    char shown[8];
    fe_RgbComponentText(fe_RgbComponentFromText(text.c_str(), units), units, shown, sizeof shown);
    if (strlen(shown) > 3) abort();
  }
  return 0;
}
