// The engine over hunspell.
#include "compat/speller/speller.h"

#include <sys/stat.h>

#include <hunspell.hxx>
#include <memory>

struct SPL_Dictionary {
  std::unique_ptr<Hunspell> engine;
};

namespace {

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Letters of any script (bytes of multi-byte characters count as letters)
// and the apostrophe inside a word.
bool WordByte(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80; }
bool Digit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool SPL_DictionaryExists(const std::string& directory, const std::string& name) {
  std::string base = directory + (directory.empty() || directory.back() == '/' ? "" : "/") + name;
  return IsFile(base + ".dic") && IsFile(base + ".aff");
}

SPL_Dictionary* SPL_OpenDictionary(const std::string& directory, const std::string& name) {
  if (!SPL_DictionaryExists(directory, name)) return nullptr;
  std::string base = directory + (directory.back() == '/' ? "" : "/") + name;
  auto* d = new SPL_Dictionary;
  d->engine = std::make_unique<Hunspell>((base + ".aff").c_str(), (base + ".dic").c_str());
  return d;
}

void SPL_CloseDictionary(SPL_Dictionary* dictionary) { delete dictionary; }

bool SPL_Verify(SPL_Dictionary* dictionary, const std::string& word) {
  if (!dictionary || word.empty() || word.size() > kSplMaxWord) return false;
  return dictionary->engine->spell(word);
}

std::vector<std::string> SPL_Suggest(SPL_Dictionary* dictionary, const std::string& word) {
  if (!dictionary || word.empty() || word.size() > kSplMaxWord) return {};
  return dictionary->engine->suggest(word);
}

void SPL_AddWord(SPL_Dictionary* dictionary, const std::string& word) {
  if (dictionary && !word.empty()) dictionary->engine->add(word);
}

void SPL_RemoveWord(SPL_Dictionary* dictionary, const std::string& word) {
  if (dictionary && !word.empty()) dictionary->engine->remove(word);
}

int32_t SPL_Scan(const char* text, int32_t length, bool last, std::vector<SPL_Token>* tokens) {
  tokens->clear();
  int32_t at = 0;
  int32_t consumed = 0;
  while (at < length) {
    auto c = static_cast<unsigned char>(text[at]);
    if (!WordByte(c) && !Digit(c)) {
      consumed = ++at;
      continue;
    }
    int32_t start = at;
    bool digits = false;
    while (at < length) {
      auto b = static_cast<unsigned char>(text[at]);
      if (WordByte(b)) {
        ++at;
      } else if (Digit(b)) {
        digits = true;
        ++at;
      } else if (b == '\'' && at + 1 < length && WordByte(static_cast<unsigned char>(text[at + 1])) && at > start) {
        ++at;
      } else {
        break;
      }
    }
    // A word running into the end of a piece may go on in the next one.
    if (at == length && !last && start > 0) break;
    tokens->push_back({start, at - start, digits ? 2 : 1});
    consumed = at;
  }
  return consumed;
}
