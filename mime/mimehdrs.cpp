// Header sets: text stored once, an index of header starts built when the
// block ends, lookups that compare names by length first.
#include "mime/mimehdrs.h"

#include <strings.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "charset/csconv.h"
#include "charset/csdoc.h"
#include "charset/csid.h"
#include "charset/csmail.h"
#include "net/neturlutil.h"

namespace {

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool IsEnd(char c) { return c == '\r' || c == '\n'; }

// Index of header starts; -1 when called twice or on a set not done.
int BuildIndex(MimeHeaderSet* set) {
  if (!set->done || set->starts) return -1;
  if (set->text_fill == 0) {
    free(set->text);
    set->text = nullptr;
    set->text_size = 0;
    return 0;
  }
  if (set->text_size - set->text_fill >= 60) {
    if (char* shrunk = static_cast<char*>(realloc(set->text, set->text_fill))) {
      set->text = shrunk;
      set->text_size = set->text_fill;
    }
  }
  const char* t = set->text;
  int32_t n = set->text_fill;
  auto isStart = [&](int32_t i) {  // a line end at i that ends a header
    if (!IsEnd(t[i])) return false;
    if (t[i] == '\r' && i + 1 < n && t[i + 1] == '\n') return false;  // CR of CR LF
    return i + 1 >= n || (t[i + 1] != ' ' && t[i + 1] != '\t');
  };
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i)
    if (isStart(i)) ++count;
  if (count == 0) count = 1;  // text without a final line end
  set->starts = static_cast<int32_t*>(calloc(count + 1, sizeof(int32_t)));
  if (!set->starts) return -207;
  int32_t k = 0;
  set->starts[k++] = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!isStart(i) || i + 1 >= n) continue;
    if (k >= count) return -1;
    set->starts[k++] = i + 1;
  }
  set->start_count = k;
  set->starts[k] = -1;
  return 0;
}

char* CopyRange(const char* p, size_t n) {
  char* s = static_cast<char*>(malloc(n + 1));
  if (!s) return nullptr;
  memcpy(s, p, n);
  s[n] = '\0';
  return s;
}

}  // namespace

MimeHeaderSet* MimeHeaderSet_New() { return static_cast<MimeHeaderSet*>(calloc(1, sizeof(MimeHeaderSet))); }

void MimeHeaderSet_Free(MimeHeaderSet* set) {
  if (!set) return;
  free(set->text);
  free(set->starts);
  free(set->out_buffer);
  free(set->subject);
  free(set);
}

MimeHeaderSet* MimeHeaderSet_Copy(const MimeHeaderSet* set) {
  if (!set) return nullptr;
  MimeHeaderSet* copy = MimeHeaderSet_New();
  if (!copy) return nullptr;
  if (set->text_fill) {
    copy->text = static_cast<char*>(malloc(set->text_fill));
    if (!copy->text) {
      MimeHeaderSet_Free(copy);
      return nullptr;
    }
    memcpy(copy->text, set->text, set->text_fill);
  }
  copy->text_fill = copy->text_size = set->text_fill;
  copy->done = set->done;
  if (set->starts) {
    copy->starts = static_cast<int32_t*>(malloc((set->start_count + 1) * sizeof(int32_t)));
    if (!copy->starts) {
      MimeHeaderSet_Free(copy);
      return nullptr;
    }
    memcpy(copy->starts, set->starts, (set->start_count + 1) * sizeof(int32_t));
    copy->start_count = set->start_count;
  }
  return copy;
}

void MimeHeaderSet_ReleaseScratch(MimeHeaderSet* set) {
  if (!set) return;
  free(set->out_buffer);
  set->out_buffer = nullptr;
  set->out_size = set->out_fill = 0;
}

int MimeHeaderSet_AddLine(const char* line, int32_t length, MimeHeaderSet* set) {
  if (!set || set->done) return -1;
  if (length <= 0 || IsEnd(line[0])) {
    set->done = 1;
    return BuildIndex(set);
  }
  if (static_cast<int64_t>(set->text_fill) + length > set->text_size) {
    // Doubling: a block of many lines grown some bytes at a time was copied
    // whole at each step by the program's allocator.
    const int64_t want = static_cast<int64_t>(set->text_fill) + length;
    if (want > INT32_MAX) return -207;
    int64_t grown = static_cast<int64_t>(set->text_size) * 2;
    if (grown < want + 255) grown = want + 255;
    if (grown > INT32_MAX) grown = INT32_MAX;
    char* t = static_cast<char*>(realloc(set->text, static_cast<size_t>(grown)));
    if (!t) return -207;
    set->text = t;
    set->text_size = static_cast<int32_t>(grown);
  }
  memcpy(set->text + set->text_fill, line, length);
  set->text_fill += length;
  return 0;
}

char* MimeHeaderSet_Lookup(MimeHeaderSet* set, const char* name, bool firstTokenOnly, bool allOccurrences) {
  if (!set || !name) return nullptr;
  if (!set->done) {
    set->done = 1;
    if (BuildIndex(set) < 0) return nullptr;
  }
  if (!set->starts) return nullptr;
  size_t nameLength = strlen(name);
  std::string result;
  bool found = false;
  for (int32_t h = 0; h < set->start_count; ++h) {
    const char* start = set->text + set->starts[h];
    const char* end = set->text + (h + 1 < set->start_count ? set->starts[h + 1] : set->text_fill);
    if (h == 0 && end - start >= 5 && memcmp(start, "From ", 5) == 0) continue;
    const char* colon = static_cast<const char*>(memchr(start, ':', end - start));
    if (!colon) continue;
    const char* nameEnd = colon;
    while (nameEnd > start && IsWhite(nameEnd[-1])) --nameEnd;
    if (static_cast<size_t>(nameEnd - start) != nameLength || strncasecmp(start, name, nameLength) != 0) continue;
    const char* v = colon + 1;
    while (v < end && IsWhite(*v)) ++v;
    const char* ve = end;
    if (firstTokenOnly) {
      ve = v;
      while (ve < end && *ve != ';' && *ve != ',' && !IsWhite(*ve)) ++ve;
    }
    while (ve > v && IsWhite(ve[-1])) --ve;
    if (found) result += ",\n\t";
    result.append(v, ve - v);
    found = true;
    if (!allOccurrences) break;
  }
  if (result.empty()) return nullptr;
  return strdup(result.c_str());
}

char* MIME_UnfoldHeaderValue(char* text) {
  if (!text) return nullptr;
  char* w = text;
  for (char* r = text; *r;) {
    if (IsEnd(*r)) {
      while (*r && IsWhite(*r)) ++r;
      continue;
    }
    *w++ = *r++;
  }
  *w = '\0';
  return text;
}

char* MimeHeaderSet_Param(const char* value, const char* name, char** charset, char** language) {
  if (charset) *charset = nullptr;
  if (language) *language = nullptr;
  if (!value || !*value || !name || !*name) return nullptr;
  size_t nameLength = strlen(name);
  const char* p = value;
  while (*p && *p != ';' && *p != ',') ++p;
  if (!*p) return nullptr;
  ++p;
  std::string accumulated;
  bool started = false;
  while (*p) {
    while (*p && IsWhite(*p)) ++p;
    const char* token = p;
    while (*p && !IsWhite(*p) && *p != '=' && *p != ';') ++p;
    size_t tokenLength = p - token;
    while (*p && IsWhite(*p)) ++p;
    if (*p == '=') ++p;
    while (*p && IsWhite(*p)) ++p;
    const char* v = p;
    const char* ve;
    if (*p == '"') {
      v = ++p;
      while (*p && *p != '"') {
        if (*p == '\\' && p[1]) ++p;
        ++p;
      }
      ve = p;
      if (*p) ++p;
    } else {
      while (*p && *p != ';' && !IsWhite(*p)) ++p;
      ve = p;
    }
    while (*p && *p != ';') ++p;
    if (*p) ++p;
    if (tokenLength == 0) continue;
    if (tokenLength == nameLength && strncasecmp(token, name, nameLength) == 0) {
      char* copy = CopyRange(v, ve - v);
      return MIME_UnfoldHeaderValue(copy);
    }
    if (tokenLength <= nameLength || strncasecmp(token, name, nameLength) != 0 || token[nameLength] != '*') continue;
    std::string rest(token + nameLength + 1, tokenLength - nameLength - 1);  // after "name*"
    std::string text(v, ve - v);
    if (rest.empty() || rest == "0*") {
      size_t a1 = text.find('\'');
      size_t a2 = a1 == std::string::npos ? std::string::npos : text.find('\'', a1 + 1);
      if (a2 != std::string::npos) {
        // a repeated name* keeps the last charset and language
        if (charset && a1 > 0) {
          free(*charset);
          *charset = strdup(text.substr(0, a1).c_str());
        }
        if (language && a2 > a1 + 1) {
          free(*language);
          *language = strdup(text.substr(a1 + 1, a2 - a1 - 1).c_str());
        }
        text = text.substr(a2 + 1);
      }
      char* decoded = strdup(text.c_str());
      if (!decoded) return nullptr;
      NET_DecodePercentInPlace(decoded);
      if (rest.empty()) return decoded;
      accumulated = decoded;
      free(decoded);
      started = true;
    } else if (rest[0] >= '0' && rest[0] <= '9' && (rest.size() == 1 || (rest.size() == 2 && rest[1] == '*'))) {
      if (rest[0] == '0') {
        accumulated = text;
        started = true;
      } else if (started) {
        if (rest.size() == 2) {
          char* decoded = strdup(text.c_str());
          if (!decoded) return nullptr;
          NET_DecodePercentInPlace(decoded);
          accumulated += decoded;
          free(decoded);
        } else {
          accumulated += text;
        }
      }
    }
  }
  if (!started) return nullptr;
  return strdup(accumulated.c_str());
}

char* MimeHeaderSet_FileName(MimeHeaderSet* set) {
  char* name = nullptr;
  if (char* disposition = MimeHeaderSet_Lookup(set, "Content-Disposition", false, false)) {
    name = MimeHeaderSet_Param(disposition, "filename", nullptr, nullptr);
    free(disposition);
  }
  if (!name) {
    if (char* type = MimeHeaderSet_Lookup(set, "Content-Type", false, false)) {
      name = MimeHeaderSet_Param(type, "name", nullptr, nullptr);
      free(type);
    }
  }
  if (!name) name = MimeHeaderSet_Lookup(set, "Content-Name", false, false);
  if (!name) name = MimeHeaderSet_Lookup(set, "X-Sun-Data-Name", false, false);
  if (!name) return nullptr;
  MIME_UnfoldHeaderValue(name);
  char* w = name;
  for (char* r = name; *r; ++r) {
    if (*r == '\\' && (r[1] == '\n' || r[1] == '\r' || r[1] == '"' || r[1] == '\\')) ++r;
    *w++ = *r;
  }
  *w = '\0';
  if (const char* q = strstr(name, "=?")) {
    const char* cs = q + 2;
    const char* ce = strchr(cs, '?');
    if (ce) {
      std::string csName(cs, ce - cs);
      int id = I18N_CharsetIDFromName(csName.c_str());
      char* decoded = I18N_DecodeHeaderForDisplay(name, I18N_DocToWindowCharset(id), false);
      if (decoded && strcmp(decoded, name) != 0) {
        free(name);
        name = decoded;
      } else {
        free(decoded);
      }
    }
  }
  if (strlen(name) > 3 && name[0] == 0x1B && name[1] == '$' && name[2] == 'B') {
    constexpr int kIso2022Jp = 515;
    unsigned char* converted =
        I18N_ConvertBetween(kIso2022Jp, I18N_DocToWindowCharset(kIso2022Jp), reinterpret_cast<unsigned char*>(name),
                            static_cast<int32_t>(strlen(name)));
    if (converted && converted != reinterpret_cast<unsigned char*>(name)) {
      free(name);
      name = reinterpret_cast<char*>(converted);
    }
  }
  return name;
}
