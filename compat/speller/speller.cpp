// The engine over hunspell.
#include "compat/speller/speller.h"

#include <langinfo.h>
#include <strings.h>
#include <sys/stat.h>

#include <hunspell.hxx>
#include <memory>

struct SPL_Dictionary {
  std::unique_ptr<Hunspell> engine;
  bool utf8 = false;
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

bool IsUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80                 ? 0
                     : c >= 0xC2 && c <= 0xDF ? 1
                     : (c & 0xF0) == 0xE0     ? 2
                     : c >= 0xF0 && c <= 0xF4 ? 3
                                              : 4;
    if (n == 4 || i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

// The text of a single-byte locale is Latin-1 (the C locale's too, and
// stray bytes in a UTF-8 one); other single-byte charsets are left as
// they are.
bool TextIsLatin1() {
  const char* codeset = nl_langinfo(CODESET);
  return !codeset || !*codeset || strcasecmp(codeset, "ANSI_X3.4-1968") == 0 || strcasecmp(codeset, "UTF-8") == 0 ||
         strcasecmp(codeset, "ISO-8859-1") == 0;
}

// A word of 8-bit text as a UTF-8 dictionary reads it: every Debian
// dictionary is UTF-8, the composition's plain body the locale's bytes.
bool ForDictionary(const SPL_Dictionary* d, const std::string& word, std::string* out) {
  if (!d->utf8 || IsUtf8(word) || !TextIsLatin1()) return false;
  out->clear();
  for (char ch : word) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      *out += ch;
    } else {
      *out += static_cast<char>(0xC0 | (c >> 6));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

// A suggestion back in Latin-1; false when it has a character Latin-1 lacks.
bool ToLatin1(const std::string& utf8, std::string* out) {
  out->clear();
  for (size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      *out += utf8[i];
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      *out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      return false;
    }
  }
  return true;
}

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
  d->utf8 = strcasecmp(d->engine->get_dict_encoding().c_str(), "UTF-8") == 0;
  return d;
}

void SPL_CloseDictionary(SPL_Dictionary* dictionary) { delete dictionary; }

bool SPL_Verify(SPL_Dictionary* dictionary, const std::string& word) {
  if (!dictionary || word.empty() || word.size() > kSplMaxWord) return false;
  std::string converted;
  return dictionary->engine->spell(ForDictionary(dictionary, word, &converted) ? converted : word);
}

std::vector<std::string> SPL_Suggest(SPL_Dictionary* dictionary, const std::string& word) {
  if (!dictionary || word.empty() || word.size() > kSplMaxWord) return {};
  std::string converted;
  if (!ForDictionary(dictionary, word, &converted)) return dictionary->engine->suggest(word);
  std::vector<std::string> out;
  std::string back;
  for (const std::string& s : dictionary->engine->suggest(converted))
    if (ToLatin1(s, &back)) out.push_back(back);
  return out;
}

void SPL_AddWord(SPL_Dictionary* dictionary, const std::string& word) {
  std::string converted;
  if (dictionary && !word.empty())
    dictionary->engine->add(ForDictionary(dictionary, word, &converted) ? converted : word);
}

void SPL_RemoveWord(SPL_Dictionary* dictionary, const std::string& word) {
  std::string converted;
  if (dictionary && !word.empty())
    dictionary->engine->remove(ForDictionary(dictionary, word, &converted) ? converted : word);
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
