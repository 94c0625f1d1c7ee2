// Roaming input from outside: the state file as any bytes (what it loads
// must write back as a file that loads the same), folder listings cut into
// blocks anywhere (the entries must not depend on the cuts), and directory
// preference lines (never "li.enabled").
#include <cstdint>
#include <cstdlib>
#include <string>

#include "prefs/prefapi.h"
#include "roaming/lidb.h"
#include "roaming/lihttp.h"
#include "roaming/liint.h"
#include "roaming/lildap.h"

namespace {

std::string Entries(const LIFolderList& list) {
  std::string out;
  for (const LIFolderEntry& e : list.entries)
    out += e.name + "|" + std::to_string(e.isFolder) + "|" + (e.stamp ? *e.stamp : "-") + "\n";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  LIdb db;
  db.parse(text);
  std::string once = db.format();
  LIdb again;
  again.parse(once);
  if (again.format() != once) abort();

  LIFolderList whole, split;
  LIListingParser(&whole).feed(text.data(), text.size());
  LIListingParser cut(&split);
  size_t at = 0;
  for (size_t i = 0; at < text.size(); ++i) {
    size_t n = 1 + (size > 0 ? data[i % size] % 7 : 0);
    if (n > text.size() - at) n = text.size() - at;
    cut.feed(text.data() + at, n);
    at += n;
  }
  if (Entries(whole) != Entries(split)) abort();

  static bool prefs = PREF_Init(nullptr) == 1;
  if (prefs) {
    std::string line = text.c_str();
    LI_ApplyPrefLine(line.c_str());
    if (PREF_BoolValue("li.enabled") || PREF_HasLock("li.enabled")) abort();
  }
  return 0;
}
