// The popstate reader on outside bytes: whatever it reads must survive a
// write and a second read unchanged (records merged, letters kept).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "mail/protocols/pop3state.h"

namespace {

std::map<std::string, std::map<std::string, char>> Flatten(const Pop3UidlState* list) {
  std::map<std::string, std::map<std::string, char>> out;
  for (const Pop3UidlState* r = list; r; r = r->next) {
    if (r->table.empty()) continue;
    auto& t = out[r->host + " " + r->user];
    for (auto& [k, l] : r->table) t[k] = l;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto* head = new Pop3UidlState{"h", "u", {}, nullptr};
  NET_ParsePop3State(head, reinterpret_cast<const char*>(data), size);
  for (const Pop3UidlState* r = head; r; r = r->next)
    for (auto& [k, l] : r->table)
      if (l != 'k' && l != 'd' && l != 'b') abort();
  std::string text = NET_FormatPop3State(head);
  auto* again = new Pop3UidlState{"h", "u", {}, nullptr};
  NET_ParsePop3State(again, text.data(), text.size());
  // Ids or names with characters the format cannot carry (blanks, line
  // breaks, over-long lines) may not round-trip; ids from the file never
  // hold blanks, so the letters must.
  bool plain = true;
  for (const Pop3UidlState* r = head; r; r = r->next) {
    if (r->host.size() + r->user.size() > 500) plain = false;
    for (auto& [k, l] : r->table)
      if (k.size() > 500 || k.find('\r') != std::string::npos) plain = false;
  }
  if (plain && Flatten(head) != Flatten(again)) abort();
  NET_FreePop3State(head);
  NET_FreePop3State(again);
  return 0;
}
