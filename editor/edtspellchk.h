// The spell checker the spell-check dialog drives: it takes a plain text
// (the document's spell text or a plain message body), finds the next
// misspelled word (skipping addresses, and quoted mail lines when the whole
// text is checked), replaces words, offers suggestions and keeps the
// personal dictionary and the words ignored for its life. The engine is
// compat/speller over hunspell dictionaries; the rows of the language table
// name the hunspell dictionary standing for each language and dialect.
// Results are 0 for success, non-zero otherwise, unless an entry says.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ISpellChecker {
 public:
  virtual int Initialize(int language, int dialect, const char* directory, const char* personalPath) = 0;
  virtual int SetLanguage(int language, int dialect) = 0;
  virtual int GetLanguage(int* language, int* dialect) = 0;
  virtual int GetDictionaryCount() = 0;
  virtual int GetDictionaryLanguage(int index, int* language, int* dialect) = 0;
  virtual int SetCheckText(const char* text) = 0;
  virtual int SetTextRange(const char* text, int32_t start, int32_t end) = 0;
  virtual int ReplaceWord(const char* replacement, bool all) = 0;
  virtual int32_t GetTextLength() = 0;
  virtual int GetText(char* buffer, int32_t size) = 0;
  virtual int GetNextMisspelledWord(int32_t* offset, int32_t* length) = 0;
  virtual int ReplaceText(const char* text, bool restart) = 0;
  virtual int CheckWord(const char* word) = 0;
  virtual int GetSuggestionCount(const char* word) = 0;
  virtual int GetSuggestion(int index, char* buffer, int32_t size) = 0;
  virtual int AddWord(const char* word) = 0;
  virtual int RemoveWord(const char* word) = 0;
  virtual int IgnoreWord(const char* word) = 0;
  virtual int GetFirstPersonalWord(char* buffer, int32_t size) = 0;
  virtual int GetNextPersonalWord(char* buffer, int32_t size) = 0;
  virtual int ClearPersonalDictionary() = 0;
  virtual ~ISpellChecker() = default;
};

ISpellChecker* SC_CreateSpellChecker();
void SC_DestroySpellChecker(ISpellChecker* checker);

struct SpellDictionaryRow {
  int language;
  int dialect;
  const char* label;
  const char* dictionary;  // the hunspell dictionary's name
};
inline constexpr int kSpellDictionaryRows = 19;
extern const SpellDictionaryRow kSpellDictionaries[kSpellDictionaryRows];

// The engine sees a text in pieces of at most this many bytes.
inline constexpr int32_t kSpellPiece = 65535;

// Opens directory/name with the low 12 bits of mode as open flags and the
// lock kind in bits 12 and 13 (0 read, 1 write, 2 none); 0 with *fd open,
// 4 a lock is held elsewhere or cannot be asked for, 8 no file.
int SC_OpenDictionaryFile(const char* directory, const char* name, int* fd, int mode);
