// A small spelling engine over hunspell dictionaries: the operations the
// editor's spell checker needs of an engine (a main dictionary by name,
// word verification, suggestions, words added for the session, and a
// scanner that cuts a text into word tokens). Dictionaries are the
// "<name>.aff" and "<name>.dic" pair in a directory; texts are passed as the
// dictionary's bytes (UTF-8 for the Debian dictionaries).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SPL_Dictionary;

// Null when the pair cannot be read.
SPL_Dictionary* SPL_OpenDictionary(const std::string& directory, const std::string& name);
void SPL_CloseDictionary(SPL_Dictionary* dictionary);
// True when "<directory>/<name>.dic" and its .aff exist.
bool SPL_DictionaryExists(const std::string& directory, const std::string& name);

// Words longer than this are never known.
inline constexpr size_t kSplMaxWord = 64;
bool SPL_Verify(SPL_Dictionary* dictionary, const std::string& word);
std::vector<std::string> SPL_Suggest(SPL_Dictionary* dictionary, const std::string& word);
// Words known for the dictionary's life (personal and ignored words).
void SPL_AddWord(SPL_Dictionary* dictionary, const std::string& word);
void SPL_RemoveWord(SPL_Dictionary* dictionary, const std::string& word);

// Token kinds: 1 a word to check, 2 a word with digits (never checked).
struct SPL_Token {
  int32_t offset;
  int32_t length;
  int32_t kind;
};
// Cuts the bytes into tokens; answers the bytes consumed, which stops
// before a word the end of the piece may cut unless last is set.
int32_t SPL_Scan(const char* text, int32_t length, bool last, std::vector<SPL_Token>* tokens);
