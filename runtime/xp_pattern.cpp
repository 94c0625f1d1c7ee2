// Shell-style wildcard patterns. The checker runs first (the two match entry
// points call it); the matcher assumes a valid pattern. Unions do not nest:
// a "(" inside an alternative makes the pattern invalid.
#include <cctype>
#include <cstring>
#include <string>

#include "runtime/xp_str.h"

namespace {

// Checks and matches shell-style patterns. The entry points first classify a pattern: an invalid
// one is reported, a plain one is compared directly, and the rest go to the matcher. The matcher
// walks text and pattern together and calls itself for what follows a star and for each
// alternative of a union. Its third result, kAbort, says the text ran out first, which lets a star
// stop trying shorter remainders. A part after "~" is matched separately as an exclusion.
enum Result { kMatch, kNoMatch, kAbort };

// Scans pattern[0..] until the end, or inside a union until an unescaped
// "|" or ")". Returns the length scanned, or -1 when invalid. *special
// counts special characters, *tilde whether a "~" was seen.
int ScanValid(const char* p, bool inUnion, int* special, bool* tilde) {
  // special and tilde are shared with the nested calls, so one "~" is allowed in the whole
  // pattern, unions included.
  int i = 0;
  for (; p[i]; ++i) {
    switch (p[i]) {
      case '\\':
        if (!p[i + 1]) return -1;
        ++i;
        break;
      case '~':
        if (*tilde) return -1;
        *tilde = true;
        ++*special;
        break;
      case '*':
      case '?':
      case '$':
      case '^': ++*special; break;
      case '[': {
        ++*special;
        ++i;
        // A set needs at least one member before its "]".
        if (!p[i] || p[i] == ']') return -1;
        for (; p[i] && p[i] != ']'; ++i) {
          if (p[i] == '\\') {
            if (!p[i + 1]) return -1;
            ++i;
          }
        }
        if (!p[i]) return -1;
        break;
      }
      case '(': {
        if (inUnion) return -1;
        ++*special;
        int alternatives = 0;
        ++i;
        for (;;) {
          // An empty last alternative, as in "(a|)", is invalid.
          if (p[i] == ')') return -1;
          // The nested scan stops on the "|" or ")" without consuming it. For "(a|b)c" it returns
          // 1 at "a", leaving i on "|", then 1 at "b", leaving i on ")".
          int n = ScanValid(p + i, true, special, tilde);
          if (n < 0) return -1;
          i += n;
          if (p[i] == '|') {
            ++alternatives;
            ++i;
            continue;
          }
          if (p[i] == ')') break;
          return -1;  // unclosed union
        }
        // A union needs at least one "|", so "(a)" is invalid.
        if (alternatives == 0) return -1;
        break;
      }
      // Outside a union "|" is an ordinary character, whereas an unescaped ")" or "]" is an error.
      case '|':
        if (inUnion) return i;
        break;
      case ')':
        if (inUnion) return i;
        return -1;
      case ']': return -1;
      default: break;
    }
  }
  return i;
}

inline bool Same(unsigned char a, unsigned char b, bool fold) {
  if (a == b) return true;
  // Only ASCII folds; bytes from 0x80 up must be identical, whatever the locale says about them.
  if (!fold || a >= 0x80 || b >= 0x80) return false;
  return std::tolower(a) == std::tolower(b);
}

Result Match(const unsigned char* t, const std::string& pat, size_t p, bool fold);

// The matching "]" of a set starting after "[" at p.
size_t SetEnd(const std::string& pat, size_t p) {
  for (; p < pat.size() && pat[p] != ']'; ++p)
    if (pat[p] == '\\') ++p;
  return p;
}

bool InSet(unsigned char c, const std::string& pat, size_t start, size_t end) {
  bool negate = false;
  // A "^" that is the only member stands for itself.
  if (pat[start] == '^' && start + 1 < end) {
    negate = true;
    ++start;
  }
  bool hit = false;
  // A range is recognised only when it is the whole set and both ends are alphanumeric. "[a-f]" is
  // a range, but "[a-fx]" lists the four characters a, -, f and x.
  if (end - start == 3 && pat[start + 1] == '-' && std::isalnum(static_cast<unsigned char>(pat[start])) &&
      std::isalnum(static_cast<unsigned char>(pat[start + 2]))) {
    hit = c >= static_cast<unsigned char>(pat[start]) && c <= static_cast<unsigned char>(pat[start + 2]);
  } else {
    for (size_t i = start; i < end; ++i) {
      if (pat[i] == '\\' && i + 1 < end) ++i;
      if (static_cast<unsigned char>(pat[i]) == c) {
        hit = true;
        break;
      }
    }
  }
  return hit != negate;
}

Result Match(const unsigned char* t, const std::string& pat, size_t p, bool fold) {
  while (p < pat.size()) {
    char pc = pat[p];
    // At the end of the text only a star, "$" or a union can still match; any other element needs
    // a character.
    if (!*t && pc != '*' && pc != '$' && pc != '(') return kAbort;
    switch (pc) {
      case '\\':
        ++p;
        if (!Same(*t, static_cast<unsigned char>(pat[p]), fold)) return kNoMatch;
        ++t;
        ++p;
        break;
      case '?':
        ++t;
        ++p;
        break;
      case '$':
        if (*t) return kNoMatch;
        ++p;
        break;
      case '*': {
        while (p < pat.size() && pat[p] == '*') ++p;
        // A trailing star takes whatever is left, including nothing.
        if (p == pat.size()) return kMatch;
        if (pat.compare(p, std::string::npos, "$") == 0) return kMatch;
        for (; *t; ++t) {
          Result r = Match(t, pat, p, fold);
          // kMatch and kAbort both end the search. For "*ab" on "xa", the try at "a" runs out of
          // text while "b" is still wanted, and a shorter remainder could not do better.
          if (r != kNoMatch) return r;
        }
        return kAbort;
      }
      case '[': {
        size_t end = SetEnd(pat, p + 1);
        if (!InSet(*t, pat, p + 1, end)) return kNoMatch;
        ++t;
        p = end + 1;
        break;
      }
      case '(': {
        // Alternatives end at the first unescaped ")". A "~" inside the
        // union cuts it off before its ")": the alternatives then run to
        // the end and nothing follows them.
        size_t close = p + 1;
        while (close < pat.size() && pat[close] != ')') {
          if (pat[close] == '\\') ++close;
          ++close;
        }
        if (close > pat.size()) close = pat.size();
        std::string rest = close < pat.size() ? pat.substr(close + 1) : std::string();
        size_t a = p + 1;
        while (a <= close) {
          size_t b = a;
          while (b < close && pat[b] != '|') {
            if (pat[b] == '\\') ++b;
            ++b;
          }
          // Each alternative is joined to the text after the union and matched as one pattern, so
          // the rest takes part in the choice. For "(a|ab)c" on "abc", "ac" fails and "abc"
          // matches.
          std::string alt = pat.substr(a, b - a) + rest;
          if (Match(t, alt, 0, fold) == kMatch) return kMatch;
          a = b + 1;
        }
        return kNoMatch;
      }
      default:
        if (!Same(*t, static_cast<unsigned char>(pc), fold)) return kNoMatch;
        ++t;
        ++p;
        break;
    }
  }
  // The pattern must cover the whole text, not just a prefix.
  return *t ? kNoMatch : kMatch;
}

bool PlainEqual(const char* a, const char* b, bool fold) {
  for (; *a && *b; ++a, ++b)
    if (!Same(static_cast<unsigned char>(*a), static_cast<unsigned char>(*b), fold)) return false;
  // Both strings must end together, or one is only a prefix of the other.
  return !*a && !*b;
}

}  // namespace

int XP_ShellPatternCheck(const char* pattern) {
  int special = 0;
  bool tilde = false;
  if (ScanValid(pattern, false, &special, &tilde) < 0) return XP_SHEXP_INVALID;
  return special ? XP_SHEXP_VALID : XP_SHEXP_PLAIN;
}

// Returns 0 for a match and 1 otherwise. The pattern must already have passed
// XP_ShellPatternCheck.
int XP_ShellMatch(const char* text, const char* pattern, bool ignoreCase) {
  std::string pat(pattern);
  auto* t = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = pat.size(); i-- > 1;) {
    if (pat[i] == '~' && pat[i - 1] != '\\') {
      std::string exclusion = pat.substr(i + 1);
      pat.resize(i);
      // A text that fits the exclusion is refused before the main part is tried: with "*.c~x*",
      // "x.c" gives 1 and "y.c" gives 0.
      if (Match(t, exclusion, 0, ignoreCase) == kMatch) return 1;
      break;
    }
  }
  return Match(t, pat, 0, ignoreCase) == kMatch ? 0 : 1;
}

// Returns 0 for a match, 1 for no match and -1 for an invalid pattern, so the result must not be
// read as a boolean.
int XP_PatternMatch(const char* text, const char* pattern) {
  switch (XP_ShellPatternCheck(pattern)) {
    case XP_SHEXP_INVALID: return -1;
    case XP_SHEXP_PLAIN: return std::strcmp(text, pattern) == 0 ? 0 : 1;
    default: return XP_ShellMatch(text, pattern, false);
  }
}

int XP_PatternCaseMatch(const char* text, const char* pattern) {
  switch (XP_ShellPatternCheck(pattern)) {
    case XP_SHEXP_INVALID: return -1;
    case XP_SHEXP_PLAIN: return PlainEqual(text, pattern, true) ? 0 : 1;
    default: return XP_ShellMatch(text, pattern, true);
  }
}
