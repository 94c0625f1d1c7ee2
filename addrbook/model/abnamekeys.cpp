// Two-part name keys and the begins-with select.
#include "addrbook/model/abnamekeys.h"

#include <cstring>
#include <string>
#include <strings.h>

void AB_MakeTwoPartKey(char* key, const char* first, const char* second) {
  if (!first) first = "";
  if (!second) second = "";
  std::size_t a = std::strlen(first), b = std::strlen(second);
  std::memset(key, 0, AB_kTwoPartKeySize);
  if (a + b + 2 > AB_kTwoPartKeySize) {
    if (a > 34) a = 34;
    if (b > 34) b = 34;
    if (a < 22)
      b = 34 - a;
    else if (b < 12)
      a = 34 - b;
    else
      a = 22, b = 12;
  }
  std::memcpy(key, first, a);
  std::memcpy(key + a + 1, second, b);
}

const char* AB_SecondKeyPart(const char* key) { return key + std::strlen(key) + 1; }

int16_t CNeoSubStringSelect::matchEntry(void* target, int16_t index, int16_t* order) {
  const char* value = nullptr;
  NeoSelectTargetValue(target, index, fTag, NeoTag4("strp"), &value);
  const char* text = getText();
  int16_t raw;
  if (matchesAnything()) {
    raw = 2;
  } else if (value && text) {
    std::size_t n = std::strlen(text);
    int c;
    if (hasLocale())
      c = compareLocalized(std::string(value).substr(0, n).c_str(), text);
    else if (caseSensitive())
      c = std::strncmp(value, text, n);
    else
      c = strncasecmp(value, text, n);
    raw = c < 0 ? 1 : (c == 0 ? 2 : 4);
  } else if (!text) {
    raw = value && *value ? 4 : 2;
  } else {
    raw = *text ? 1 : 2;
  }
  return answer(raw, order);
}
