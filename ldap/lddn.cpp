// Distinguished names (splitting into components, the user-friendly form),
// the small UTF-8 walkers they use, and the library's list helpers.
#include <strings.h>

#include <cstring>
#include <string>

#include "ldap/ldapint.h"

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Null-terminated string list that grows one slot at a time beyond 8.
struct StrList {
  char** v = nullptr;
  size_t n = 0, cap = 0;
  bool push(const char* s, size_t len) {
    if (n + 1 >= cap) {
      // Doubling: a DN of many components must not copy the list once per
      // component.
      size_t ncap = cap ? cap * 2 : 8;
      char** nv = static_cast<char**>(LDC_Realloc(v, ncap * sizeof(char*)));
      if (!nv) return false;
      v = nv;
      cap = ncap;
    }
    char* c = static_cast<char*>(LDC_Malloc(len + 1));
    if (!c) return false;
    memcpy(c, s, len);
    c[len] = 0;
    v[n++] = c;
    v[n] = nullptr;
    return true;
  }
  void drop() {
    LDC_FreeStringList(v);
    v = nullptr;
  }
};

bool add_component(StrList& out, const char* start, const char* end, bool notypes) {
  while (end > start && is_space(end[-1])) --end;
  if (notypes) {
    const char* eq = static_cast<const char*>(memchr(start, '=', end - start));
    if (eq) start = eq + 1;
    if (end - start >= 2 && *start == '"' && end[-1] == '"') {
      ++start;
      --end;
    }
  }
  return out.push(start, end - start);
}

}  // namespace

extern "C" {

int LDC_UTF8CharLength(const char* p) { return static_cast<int>(LDC_UTF8Next(p) - p); }

static int announced_length(unsigned char c) {
  if (c < 0x80) return 1;
  if (c < 0xC0) return 6;  // a continuation byte met as a lead
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  if (c < 0xF8) return 4;
  if (c < 0xFC) return 5;
  return 6;
}

char* LDC_UTF8Next(const char* p) {
  int n = announced_length(static_cast<unsigned char>(*p));
  ++p;
  for (int i = 1; i < n; ++i) {
    if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) break;
    ++p;
  }
  return const_cast<char*>(p);
}

char* LDC_UTF8Prev(const char* p) {
  for (int i = 0; i < 6; ++i) {
    --p;
    if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) break;
  }
  return const_cast<char*>(p);
}

int LDC_UTF8CopyChar(char* dst, const char* src) {
  int n = LDC_UTF8CharLength(src);
  memcpy(dst, src, n);
  return n;
}

size_t LDC_UTF8CharCount(const char* s) {
  size_t n = 0;
  while (*s) {
    s = LDC_UTF8Next(s);
    ++n;
  }
  return n;
}

uint32_t LDC_UTF8Decode(const char** pp, uint32_t fallback) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(*pp);
  unsigned char c = *p;
  if (c >= 0x80 && c < 0xC0) {
    *pp += 1;
    return fallback;
  }
  int n = announced_length(c);
  static const unsigned char kLeadMask[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
  uint32_t v = c & kLeadMask[n];
  int used = 1;
  for (int i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) break;
    v = (v << 6) | (p[i] & 0x3F);
    ++used;
  }
  *pp += used;
  return v;
}

char* LDC_UTF8Tokenize(char* text, const char* delims, char** saved) {
  char* s = text ? text : *saved;
  if (!s) return nullptr;
  auto is_delim = [&](const char* at) {
    const char* a = at;
    uint32_t c = LDC_UTF8Decode(&a, 0xFFFD);
    for (const char* d = delims; *d;) {
      if (LDC_UTF8Decode(&d, 0xFFFD) == c) return true;
    }
    return false;
  };
  while (*s && is_delim(s)) s = LDC_UTF8Next(s);
  if (!*s) {
    *saved = s;
    return nullptr;
  }
  char* tok = s;
  while (*s && !is_delim(s)) s = LDC_UTF8Next(s);
  if (*s) {
    char* after = LDC_UTF8Next(s);
    *s = 0;
    *saved = after;
  } else {
    *saved = s;
  }
  return tok;
}

static int ascii(const char* p) {
  unsigned char c = static_cast<unsigned char>(*p);
  return c < 0x80 ? c : -1;
}
int LDC_UTF8IsAlnum(const char* p) {
  int c = ascii(p);
  return c >= 0 && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
}
int LDC_UTF8IsAlpha(const char* p) {
  int c = ascii(p);
  return c >= 0 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
}
int LDC_UTF8IsDigit(const char* p) {
  int c = ascii(p);
  return c >= '0' && c <= '9';
}
int LDC_UTF8IsXDigit(const char* p) {
  int c = ascii(p);
  return c >= 0 && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}
int LDC_UTF8IsSpace(const char* p) {
  int c = ascii(p);
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

char** LDC_ExplodeDN(const char* text, int notypes, int mode) {
  if (!text) text = "";
  while (is_space(*text)) ++text;
  StrList out;
  const char* p = text;
  const char* start = p;
  bool inquote = false, gottype = false;
  for (;;) {
    char c = *p;
    if (c == '\\') {
      ++p;
      if (*p) p = LDC_UTF8Next(p);
      continue;
    }
    if (c == '"') inquote = !inquote;
    else if (c == '=' && !inquote) gottype = true;
    bool sep = false;
    if (c == 0) {
      sep = true;
    } else if (!inquote) {
      if (c == ',' || c == ';') {
        if (mode == 2) {
          out.drop();
          return nullptr;
        }
        sep = true;
      } else if (c == '+' && mode == 2) {
        sep = true;
      }
    }
    if (sep) {
      if ((c == ',' || c == ';') && !gottype) {
        out.drop();
        return nullptr;
      }
      if (mode == 2 && !gottype) {
        out.drop();
        return nullptr;
      }
      if (!add_component(out, start, p, notypes != 0)) {
        out.drop();
        return nullptr;
      }
      if (c == 0) break;
      ++p;
      while (is_space(*p)) ++p;
      start = p;
      gottype = false;
      continue;
    }
    p = LDC_UTF8Next(p);
  }
  return out.v;
}

char** LDC_SplitDN(const char* dn, int notypes) { return LDC_ExplodeDN(dn, notypes, 1); }
char** LDC_SplitRDN(const char* rdn, int notypes) { return LDC_ExplodeDN(rdn, notypes, 2); }

int LDC_IsDNSStyle(const char* name) { return name && *name && !strchr(name, '=') && !strchr(name, ','); }

char* LDC_DNToUFN(const char* dn) {
  if (!dn) dn = "";
  if (LDC_IsDNSStyle(dn) || !strchr(dn, '=')) return LDC_StrDup(dn);
  std::string out;
  bool inquote = false;
  for (const char* p = strchr(dn, '=') + 1; *p; ++p) {
    char c = *p;
    if (c == '\\') {
      out += c;
      if (p[1]) out += *++p;
    } else if (c == '"') {
      inquote = !inquote;
      out += c;
    } else if (!inquote && (c == ',' || c == ';')) {
      out += ',';
    } else if (!inquote && c == '=') {
      size_t r = out.size();
      while (r > 0 && out[r - 1] != ' ' && out[r - 1] != ',' && out[r - 1] != ';') --r;
      std::string type = out.substr(r);
      static const char* const kDropped[] = {"c", "o", "ou", "st", "l", "cn"};
      bool drop = false;
      for (const char* t : kDropped)
        if (strcasecmp(type.c_str(), t) == 0) drop = true;
      if (drop) out.resize(r);
      else out += '=';
    } else {
      out += c;
    }
  }
  return LDC_StrDup(out.c_str());
}

char** LDC_SplitDNSName(const char* name) {
  if (!name) return nullptr;
  std::string copy(name);
  size_t cap = 8, n = 0;
  char** list = static_cast<char**>(LDC_Malloc(cap * sizeof(char*)));
  if (!list) return nullptr;
  list[0] = nullptr;
  size_t i = 0;
  while (i <= copy.size()) {
    size_t j = copy.find_first_of("@.", i);
    if (j == std::string::npos) j = copy.size();
    if (j > i) {
      if (n + 1 >= cap) {
        char** nl = static_cast<char**>(LDC_Realloc(list, cap * 2 * sizeof(char*)));
        if (!nl) {
          LDC_FreeStringList(list);
          return nullptr;
        }
        list = nl;
        cap *= 2;
      }
      char* part = LDC_StrDup(copy.substr(i, j - i).c_str());
      if (!part) {
        LDC_FreeStringList(list);
        return nullptr;
      }
      list[n++] = part;
      list[n] = nullptr;
    }
    i = j + 1;
  }
  return list;
}

void LDC_FreeStringList(char** list) {
  if (!list) return;
  for (int i = 0; list[i]; ++i) LDC_Free(list[i]);
  LDC_Free(list);
}

int LDC_StringIndex(char** list, const char* s) {
  for (int i = 0; list && s && list[i]; ++i)
    if (strcasecmp(list[i], s) == 0) return i;
  return -1;
}

int LDC_StringInList(char** list, const char* s) { return LDC_StringIndex(list, s) >= 0; }

char** LDC_CopyStringList(char** list) {
  if (!list) return nullptr;
  int n = 0;
  while (list[n]) ++n;
  char** c = static_cast<char**>(LDC_Calloc(n + 1, sizeof(char*)));
  if (!c) return nullptr;
  for (int i = 0; i < n; ++i)
    if (!(c[i] = LDC_StrDup(list[i]))) {
      LDC_FreeStringList(c);
      return nullptr;
    }
  return c;
}

char** LDC_SplitString(char* text, const char* delims) {
  if (!text || !delims) return nullptr;
  StrList out;
  char* save = nullptr;
  for (char* t = strtok_r(text, delims, &save); t; t = strtok_r(nullptr, delims, &save))
    if (!out.push(t, strlen(t))) {
      out.drop();
      return nullptr;
    }
  if (!out.v) {
    out.v = static_cast<char**>(LDC_Calloc(1, sizeof(char*)));
  }
  return out.v;
}

int LDC_IntListAppend(int32_t** list, int32_t value) {
  int n = 0;
  if (*list)
    while ((*list)[n]) ++n;
  int32_t* nl = static_cast<int32_t*>(LDC_Realloc(*list, (n + 2) * sizeof(int32_t)));
  if (!nl) return -1;
  nl[n] = value;
  nl[n + 1] = 0;
  *list = nl;
  return 0;
}

int LDC_IntListAppendAll(int32_t** list, const int32_t* more) {
  for (int i = 0; more && more[i]; ++i)
    if (LDC_IntListAppend(list, more[i]) != 0) return -1;
  return 0;
}

}  // extern "C"
