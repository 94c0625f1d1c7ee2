// FE_MessageText: resource, then front-end default, then built-in text.
// Main thread only: the name buffers are static and the resource database
// belongs to the toolkit.
#include "runtime/fe_msg.h"

#include <cstdint>
#include <cstring>

namespace {

struct FeMessageRow {
  int number;
  const char* text;
};

#include "runtime/fe_msg_table.inc"

constexpr int kFirstNumber = 8000;
constexpr int kLastNumber = 8686;

// One slot per number from 8000 to 8686, null for the holes.
struct DefaultIndex {
  const char* text[kLastNumber - kFirstNumber + 1] = {};
  DefaultIndex() {
    for (const FeMessageRow& row : kFeDefaultMessages)
      if (row.number >= kFirstNumber && row.number <= kLastNumber) text[row.number - kFirstNumber] = row.text;
  }
};

const DefaultIndex& Index() {
  static const DefaultIndex index;
  return index;
}

char g_name[128];
char g_class[128];
FeMessageResourceHook g_hook = nullptr;

}  // namespace

const char* fe_DefaultMessageText(int number) {
  int16_t n = static_cast<int16_t>(number);
  if (n < kFirstNumber || n > kLastNumber) return nullptr;
  return Index().text[n - kFirstNumber];
}

void fe_SetMessageResourceHook(FeMessageResourceHook hook) { g_hook = hook; }

const char* fe_MessageResourceName() { return g_name; }

const char* fe_MessageResourceClass() { return g_class; }

const char* FE_MessageText(XPMessageId id) {
  const int16_t id16 = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(id)));
  const int number = id16 + 7000;
  // "%s.strings.%d" and "%s.Strings.Number" with the application class
  // (fe_appClass), made without the formatter: every load asks for a text.
  static const char kNamePrefix[] = "Corvanis.strings.";
  static const char kClass[] = "Corvanis.Strings.Number";
  static_assert(sizeof kNamePrefix + 12 <= sizeof g_name && sizeof kClass <= sizeof g_class);
  char digits[12];
  int count = 0;
  for (unsigned v = number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number); v || !count;
       v /= 10)
    digits[count++] = static_cast<char>('0' + v % 10);
  char* at = g_name + sizeof kNamePrefix - 1;
  memcpy(g_name, kNamePrefix, sizeof kNamePrefix - 1);
  if (number < 0) *at++ = '-';
  while (count) *at++ = digits[--count];
  *at = '\0';
  memcpy(g_class, kClass, sizeof kClass);
  if (g_hook) {
    if (const char* value = g_hook(g_name, g_class)) return value;
  }
  if (const char* text = fe_DefaultMessageText(number)) return text;
  return XP_GetBuiltinString(id16);
}
