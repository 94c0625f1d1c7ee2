// Outside texts through the spell checker's scanner: every misspelled word
// it reports lies inside the text, the scan ends, and replacing words keeps
// the text's length as the checker reports it. A tiny dictionary of its own
// keeps the run independent of the dictionaries installed.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "editor/edtspellchk.h"
#include "tests/fuzz/fuzzdir.h"

namespace {

std::string& Directory() {
  static std::string dir = [] {
    std::string made = fuzzdir::Make("/tmp/spellfuzzXXXXXX");
    std::string d = made.empty() ? "/tmp" : made;
    if (FILE* f = fopen((d + "/en_US.aff").c_str(), "w")) {
      fputs("SET UTF-8\nTRY esianrtolcdugmphbyfvkwz\nSFX S Y 1\nSFX S 0 s .\n", f);
      fclose(f);
    }
    if (FILE* f = fopen((d + "/en_US.dic").c_str(), "w")) {
      fputs("5\nthe\ncat/S\nsat\nword/S\nline\n", f);
      fclose(f);
    }
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string& dir = Directory();
  ISpellChecker* c = SC_CreateSpellChecker();
  if (!c) return 0;
  if (c->Initialize(16, 0x80, dir.c_str(), (dir + "/personal.dic").c_str()) != 0) {
    SC_DestroySpellChecker(c);
    return 0;
  }
  uint8_t mode = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (mode & 1) {
    c->SetCheckText(text.c_str());
  } else {
    int32_t n = static_cast<int32_t>(text.size());
    c->SetTextRange(text.c_str(), n ? (mode >> 1) % (n + 1) : 0, n);
  }
  int32_t offset = 0, length = 0;
  for (int words = 0; words < 10000 && c->GetNextMisspelledWord(&offset, &length) == 0; ++words) {
    int32_t total = c->GetTextLength();
    if (offset < 0 || length <= 0 || offset + length > total) abort();
    if (mode & 2) {
      c->ReplaceWord("word", (mode & 4) != 0);
    } else if ((mode & 8) && static_cast<size_t>(offset + length) <= text.size()) {
      c->IgnoreWord(text.substr(static_cast<size_t>(offset), static_cast<size_t>(length)).c_str());
    }
  }
  int32_t total = c->GetTextLength();
  std::string back(static_cast<size_t>(total > 0 ? total : 0) + 1, '\0');
  c->GetText(back.data(), static_cast<int32_t>(back.size()));
  SC_DestroySpellChecker(c);
  return 0;
}
