// Collation and the locale name.
#include "runtime/fe_locale.h"

#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "runtime/xp_str.h"

namespace {

int (*gCollate)(const char*, const char*) = strcoll;

}  // namespace

void fe_PickCollation() {
  // In the "C" locale "A" sorts before "B" but "a" (97) after "B" (66), so the signs differ and
  // case is ignored. A dictionary order gives two negative results and keeps strcoll.
  int upper = strcoll("A", "B"), lower = strcoll("a", "B");
  // A locale that sorts capitals apart from small letters (or cannot tell
  // A from B) sorts without regard to case instead.
  if ((upper < 0 && lower >= 0) || (upper > 0 && lower <= 0) || upper == 0) gCollate = XP_CompareNoCase;
  else gCollate = strcoll;
}

int fe_CollateStrings(const char* a, const char* b) { return gCollate(a ? a : "", b ? b : ""); }

char* fe_LocaleName() {
  const char* name = setlocale(LC_CTYPE, nullptr);
  return strdup(name && *name ? name : "C");
}

size_t fe_mbstowcs(wchar_t* to, const char* from, size_t n) {
  if (!from) return 0;
  std::mbstate_t state{};
  size_t count = 0, left = strlen(from);
  // Without a destination the limit is ignored and the whole text is counted.
  while (!to || count < n) {
    if (!*from) {
      if (to) to[count] = 0;
      break;
    }
    wchar_t wc = 0;
    size_t used = mbrtowc(&wc, from, left, &state);
    // The value -2 means the text ends inside a character; no more bytes can follow, so it counts
    // as invalid too.
    if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2) || used == 0) return static_cast<size_t>(-1);
    if (to) to[count] = wc;
    ++count;
    from += used;
    left -= used;
  }
  return count;
}

size_t fe_wcstombs(char* to, const wchar_t* from, size_t n) {
  if (!from) return 0;
  char buffer[MB_LEN_MAX];
  std::mbstate_t state{};
  if (*from && wcrtomb(buffer, *from, &state) == static_cast<size_t>(-1)) {
    // Not wide text after all: the bytes as they are.
    const char* bytes = reinterpret_cast<const char*>(from);
    size_t length = strnlen(bytes, n);
    // With "ab" and room for 5, three bytes are copied, the NUL included; with room for 2 there is
    // no terminator.
    if (to) memcpy(to, bytes, n < length + 1 ? n : length + 1);
    return n < length ? n : length;
  }
  // The trial conversion above may have changed the state, and the loop converts the first
  // character again.
  state = std::mbstate_t{};
  size_t written = 0;
  for (const wchar_t* w = from;; ++w) {
    if (*w == 0) {
      if (to && written < n) to[written] = 0;
      return written;
    }
    size_t length = wcrtomb(buffer, *w, &state);
    if (length == static_cast<size_t>(-1)) return static_cast<size_t>(-1);
    if (to) {
      // A character is written whole or not at all, so the result may be shorter than n and is
      // then not terminated.
      if (written + length > n) return written;
      memcpy(to + written, buffer, length);
    }
    written += length;
    if (to && written == n) return written;
  }
}
