/*
 * Copies text into a malloc'd buffer the caller frees.
 */
#include "mail/protocols/mpescape.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

char* NET_EscapeStrayPercent(const char* text) {
  if (!text) return nullptr;
  size_t n = strlen(text);
  // Worst case: "%%" becomes "%25%25", three times the length.
  char* out = static_cast<char*>(malloc(3 * n + 1));
  if (!out) return nullptr;
  char* w = out;
  for (const char* p = text; *p; ++p) {
    *w++ = *p;
    // At a final %, p[1] is the terminator, so p[2] goes unread.
    if (*p == '%' && !(isxdigit(static_cast<unsigned char>(p[1])) && isxdigit(static_cast<unsigned char>(p[2])))) {
      *w++ = '2';
      *w++ = '5';
    }
  }
  *w = '\0';
  return out;
}
