// String search filters turned into the BER filter choice of a search
// request. Filter texts come from outside (addresses in documents), so
// nesting is bounded and every malformed text fails cleanly.
#include <cstring>

#include "ldap/ldapint.h"

namespace {

// Sets nested deeper than this are refused.
constexpr int kMaxFilterDepth = 64;

int put_filter(BerBuf* ber, char* str, int depth);

}  // namespace

extern "C" {

int LDC_HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int LDC_IsAttrDesc(const char* s) {
  for (; *s; ++s) {
    unsigned char c = static_cast<unsigned char>(*s);
    bool ok = (c < 0x80 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) || c == '-' ||
              c == '.' || c == ':' || c == ';';
    if (!ok) return 0;
  }
  return 1;
}

char* LDC_FilterCloseParen(char* s) {
  int balance = 1;
  bool escape = false;
  while (*s && balance) {
    if (!escape) {
      if (*s == '(') balance++;
      else if (*s == ')') balance--;
    }
    escape = (*s == '\\' && !escape);
    if (balance) s++;
  }
  return *s ? s : nullptr;
}

char* LDC_FindStar(char* s) {
  for (; *s; ++s) {
    if (*s == '*') return s;
    if (*s == '\\') {
      ++s;
      if (!*s) break;
      if (LDC_HexValue(s[0]) >= 0 && s[1] && LDC_HexValue(s[1]) >= 0) ++s;
    }
  }
  return nullptr;
}

int LDC_UnescapeFilterValue(char* val) {
  char* s = val;
  char* d = val;
  while (*s) {
    if (*s != '\\') {
      *d++ = *s++;
      continue;
    }
    ++s;
    if (!*s) break;  // a trailing backslash is dropped
    int hi = LDC_HexValue(s[0]);
    if (hi < 0) {
      *d++ = *s++;
      continue;
    }
    if (!s[1]) break;  // so is a trailing single digit
    int lo = LDC_HexValue(s[1]);
    if (lo < 0) return -1;
    *d++ = static_cast<char>((hi << 4) | lo);
    s += 2;
  }
  *d = 0;
  return static_cast<int>(d - val);
}

int LDC_PutSubstrings(BerBuf* ber, char* type, char* val) {
  if (BER_Encode(ber, "t{s{", 0xA4, type) == -1) return -1;
  bool gotstar = false;
  while (val && *val) {
    char* nextstar = LDC_FindStar(val);
    if (nextstar) *nextstar++ = 0;
    int ftype = !gotstar ? 0x80 : (nextstar ? 0x81 : 0x82);
    if (*val) {
      int len = LDC_UnescapeFilterValue(val);
      if (len < 0 || BER_Encode(ber, "to", ftype, val, static_cast<size_t>(len)) == -1) return -1;
    }
    gotstar = true;
    val = nextstar;
  }
  return BER_Encode(ber, "}}") == -1 ? -1 : 0;
}

int LDC_PutSimpleFilter(BerBuf* ber, char* str) {
  char* eq = strchr(str, '=');
  if (!eq) return -1;
  *eq = 0;
  char* value = eq + 1;
  int rc = -1;
  char sel = eq > str ? eq[-1] : 0;
  int ftype = 0;
  switch (sel) {
    case '<': ftype = 0xA6; break;
    case '>': ftype = 0xA5; break;
    case '~': ftype = 0xA8; break;
    case ':': ftype = 0xA9; break;
    default: ftype = 0xA3; break;
  }
  if (ftype != 0xA3) eq[-1] = 0;
  if (!LDC_IsAttrDesc(str)) goto done;
  if (ftype == 0xA9) {
    char* type = str;
    char* dnpart = strchr(type, ':');
    if (!dnpart) goto done;
    *dnpart++ = 0;
    char* rule = strchr(dnpart, ':');
    int dnattrs = 0;
    if (!rule) {
      if (strcasecmp(dnpart, "dn") == 0) {
        dnattrs = 1;
        rule = nullptr;
      } else {
        rule = dnpart;
      }
    } else {
      *rule++ = 0;
      if (strcasecmp(dnpart, "dn") != 0) goto done;
      dnattrs = 1;
    }
    if (rule && !*rule) {
      if (!dnattrs) goto done;
      rule = nullptr;
    }
    int len = LDC_UnescapeFilterValue(value);
    if (len < 0) goto done;
    if (BER_Encode(ber, "t{", 0xA9) == -1) goto done;
    if (rule && BER_Encode(ber, "ts", 0x81, rule) == -1) goto done;
    if (*type && BER_Encode(ber, "ts", 0x82, type) == -1) goto done;
    if (BER_Encode(ber, "totb}", 0x83, value, static_cast<size_t>(len), 0x84, dnattrs) == -1) goto done;
    rc = 0;
  } else if (ftype == 0xA3) {
    if (strcmp(value, "*") == 0) {
      rc = BER_Encode(ber, "ts", 0x87, str) == -1 ? -1 : 0;
    } else if (LDC_FindStar(value)) {
      rc = LDC_PutSubstrings(ber, str, value);
    } else {
      int len = LDC_UnescapeFilterValue(value);
      if (len >= 0 && BER_Encode(ber, "t{so}", 0xA3, str, value, static_cast<size_t>(len)) != -1) rc = 0;
    }
  } else {
    int len = LDC_UnescapeFilterValue(value);
    if (len >= 0 && BER_Encode(ber, "t{so}", ftype, str, value, static_cast<size_t>(len)) != -1) rc = 0;
  }
done:
  *eq = '=';
  return rc;
}

int LDC_PutFilterList(BerBuf* ber, char* str, int depth) {
  while (*str) {
    while (*str == ' ') ++str;
    if (!*str) break;
    char* next = LDC_FilterCloseParen(str + 1);
    if (!next) return -1;
    ++next;
    char save = *next;
    *next = 0;
    int rc = put_filter(ber, str, depth);
    *next = save;
    if (rc == -1) return -1;
    str = next;
  }
  return 0;
}

char* LDC_PutFilterSet(BerBuf* ber, char* str, int tag, int depth) {
  if (depth >= kMaxFilterDepth) return nullptr;
  ++str;  // the operator character
  if (BER_Encode(ber, "t[", tag) == -1) return nullptr;
  char* next = LDC_FilterCloseParen(str);
  if (!next) return nullptr;
  *next = 0;
  int rc = LDC_PutFilterList(ber, str, depth + 1);
  *next++ = ')';
  if (rc == -1 || BER_Encode(ber, "]") == -1) return nullptr;
  return next;
}

int LDC_PutFilter(BerBuf* ber, char* filter) {
  if (!ber || !filter) return -1;
  return put_filter(ber, filter, 0);
}

}  // extern "C"

namespace {

int put_filter(BerBuf* ber, char* str, int depth) {
  int parens = 0;
  while (*str) {
    switch (*str) {
      case '(': {
        ++str;
        ++parens;
        if (*str == '&' || *str == '|' || *str == '!') {
          int tag = *str == '&' ? 0xA0 : *str == '|' ? 0xA1 : 0xA2;
          str = LDC_PutFilterSet(ber, str, tag, depth);
          if (!str) return -1;
          --parens;
        } else {
          char* next = LDC_FilterCloseParen(str);
          if (!next) return -1;
          *next = 0;
          int rc = LDC_PutSimpleFilter(ber, str);
          *next = ')';
          if (rc == -1) return -1;
          str = next + 1;
          --parens;
        }
        break;
      }
      case ')':
        // Every "(" consumes its own ")", so one here is unbalanced; closing
        // a value for it would close one that is not the filter's.
        return -1;
      case ' ': ++str; break;
      default:
        if (LDC_PutSimpleFilter(ber, str) == -1) return -1;
        str += strlen(str);
        break;
    }
  }
  return parens == 0 ? 0 : -1;
}

}  // namespace
