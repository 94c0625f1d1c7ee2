// Distinguished names: decoding and encoding, the one-line text form (last
// RDN first, ", " between AVAs) with its quoting rules and limits, the text
// reader (one AVA per RDN), attribute getters and comparison.
#include "security/ssl/secname.h"

#include <strings.h>

#include <cctype>
#include <cstdarg>
#include <string>
#include <utility>
#include <vector>

#include "security/ssl/derutil.h"
#include "security/token/secerr.h"
#include "security/token/secoid.h"

using sslder::Tlv;

namespace {

struct AttrRow {
  const char* label;
  int tag;
  uint32_t maxLen;
};
// Table order is the order text labels are matched in.
const AttrRow kAttrs[] = {
    {"CN", 41, 64}, {"ST", 44, 128}, {"OU", 46, 64},   {"C", 42, 2},      {"O", 45, 64},
    {"L", 43, 128}, {"E", 31, 128},  {"UID", 93, 256}, {"MAIL", 94, 256},
};
constexpr size_t kAvaRoom = 384;

const AttrRow* RowOfTag(int tag) {
  for (const AttrRow& r : kAttrs)
    if (r.tag == tag) return &r;
  return nullptr;
}

bool Printable(unsigned char c) {
  return std::isalnum(c) || c == ' ' || c == '\'' || c == '(' || c == ')' || c == '+' || c == ',' || c == '-' ||
         c == '.' || c == '/' || c == ':' || c == '=' || c == '?';
}

int Count(void** array) {
  int n = 0;
  while (array && array[n]) n++;
  return n;
}

// Value bytes of an AVA's DER element.
bool ValueContents(const SecDatum& value, SecDatum* out) {
  const uint8_t* p = value.data;
  Tlv t;
  if (!value.data || !sslder::Next(p, value.data + value.len, &t)) return false;
  *out = t.Content();
  return true;
}

// One AVA's label=value text, or false with the error set.
bool AvaText(const SecAva* ava, std::string* out, bool* unknown) {
  int tag = SNAME_AvaTag(ava);
  const AttrRow* row = RowOfTag(tag);
  if (!row) {
    *unknown = true;
    *out = "ERR=Unknown AVAT";
    return true;
  }
  uint32_t limit = row->maxLen + 2;
  if (limit > 127) limit++;
  if (ava->value.len < 2 || ava->value.len > limit) return SERR_Set(SECERR_INVALID_AVA), false;
  SecDatum v;
  if (!ValueContents(ava->value, &v)) return SERR_Set(SECERR_INVALID_AVA), false;
  std::string value = sslder::Str(v);
  bool quote = false;
  for (char c : value)
    if (std::strchr("\n\r\"#+,;<=>\\", c) && c) quote = true;
  if (!value.empty()) {
    char f = value.front(), l = value.back();
    if (f == ' ' || f == '\n' || f == '\r' || l == ' ' || l == '\n' || l == '\r') quote = true;
  }
  std::string q;
  if (quote) q.push_back('"');
  for (char c : value) {
    if (c == '"' || c == '\\') q.push_back('\\');
    q.push_back(c);
  }
  if (quote) q.push_back('"');
  size_t labelLen = std::strlen(row->label) + 1;
  if (q.size() + 1 > kAvaRoom - labelLen) return SERR_Set(SECERR_OUTPUT_LEN), false;
  *out = std::string(row->label) + "=" + q;
  return true;
}

SecAva*** GrowRdns(ArenaPool* pool, SecAva*** rdns, SecAva** add) {
  int n = Count(reinterpret_cast<void**>(rdns));
  auto** grown = static_cast<SecAva***>(SPOOL_Alloc(pool, (n + 2) * sizeof(SecAva**)));
  if (!grown) return nullptr;
  for (int i = 0; i < n; i++) grown[i] = rdns[i];
  grown[n] = add;
  grown[n + 1] = nullptr;
  return grown;
}

bool IsBlank(char c) { return c == ' ' || c == '\r' || c == '\n'; }

// Reads one AVA at text[*pos]; null with the error set on failure.
SecAva* ReadAva(ArenaPool* pool, const char* text, uint32_t len, uint32_t* pos) {
  uint32_t i = *pos;
  while (i < len && IsBlank(text[i])) i++;
  std::string label;
  while (i < len && text[i] != ' ' && text[i] != '\r' && text[i] != '\n' && text[i] != '=') {
    if (label.size() >= 31) return SERR_Set(SECERR_INVALID_AVA), nullptr;
    label.push_back(text[i++]);
  }
  while (i < len && IsBlank(text[i])) i++;
  if (i >= len || text[i] != '=') return SERR_Set(SECERR_INVALID_AVA), nullptr;
  i++;
  while (i < len && IsBlank(text[i])) i++;
  std::string value;
  if (i < len && text[i] == '"') {
    i++;
    bool closed = false;
    while (i < len) {
      char c = text[i++];
      if (c == '\\') {
        if (i >= len) return SERR_Set(SECERR_INVALID_AVA), nullptr;
        value.push_back(text[i++]);
      } else if (c == '"') {
        closed = true;
        break;
      } else {
        value.push_back(c);
      }
    }
    if (!closed) return SERR_Set(SECERR_INVALID_AVA), nullptr;
    while (i < len && IsBlank(text[i])) i++;
  } else {
    size_t keep = 0;  // length without trailing blanks that were not escaped
    while (i < len && !std::strchr("\n\r\"#+,;<=>", text[i])) {
      char c = text[i++];
      if (c == '\\') {
        if (i >= len) return SERR_Set(SECERR_INVALID_AVA), nullptr;
        value.push_back(text[i++]);
        keep = value.size();
      } else {
        value.push_back(c);
        if (!IsBlank(c)) keep = value.size();
      }
    }
    value.resize(keep);
  }
  if (value.empty() || value.size() > 383) return SERR_Set(SECERR_INVALID_AVA), nullptr;
  if (i < len) {
    if (text[i] != ',' && text[i] != ';') return SERR_Set(SECERR_INVALID_AVA), nullptr;
    i++;
  }
  const AttrRow* row = nullptr;
  for (const AttrRow& r : kAttrs)
    if (strcasecmp(r.label, label.c_str()) == 0) {
      row = &r;
      break;
    }
  if (!row) return SERR_Set(SECERR_INVALID_AVA), nullptr;
  int stringTag;
  if (row->tag == 31 || row->tag == 94) {
    stringTag = SDER_IA5_STRING;
  } else if (row->tag == 42) {
    if (value.size() != 2 || !Printable(value[0]) || !Printable(value[1])) return SERR_Set(SECERR_INVALID_AVA), nullptr;
    stringTag = SDER_PRINTABLE_STRING;
  } else {
    stringTag = SDER_PRINTABLE_STRING;
    for (unsigned char c : value)
      if (!Printable(c)) stringTag = SDER_T61_STRING;
  }
  *pos = i;
  return SNAME_NewAva(pool, row->tag, stringTag, value.c_str());
}

char* Attr(const SecName* name, int tag, bool lower) {
  if (!name || !name->rdns) return nullptr;
  for (SecAva*** r = name->rdns; *r; r++)
    for (SecAva** a = *r; *a; a++) {
      if (SNAME_AvaTag(*a) != tag) continue;
      SecDatum v;
      if (!ValueContents((*a)->value, &v)) continue;
      std::string s = sslder::Str(v);
      if (lower)
        for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
      return sslder::HeapText(s);
    }
  return nullptr;
}

}  // namespace

int SNAME_AvaTag(const SecAva* ava) {
  if (!ava) return -1;
  const SecOidRow* row = SOID_FindByItem(&ava->type);
  return row ? row->tag : -1;
}

int SNAME_Decode(ArenaPool* pool, SecName* name, const SecDatum* der) {
  name->pool = pool;
  name->rdns = nullptr;
  if (!der || !der->data) return SERR_Set(SECERR_BAD_DER), -1;
  const uint8_t* p = der->data;
  const uint8_t* end = p + der->len;
  Tlv seq;
  if (!sslder::Expect(p, end, 0x30, &seq)) return -1;
  std::vector<SecAva**> rdns;
  for (const uint8_t* q = seq.content; q < seq.content + seq.len;) {
    Tlv set;
    if (!sslder::Expect(q, seq.content + seq.len, 0x31, &set)) return -1;
    std::vector<SecAva*> avas;
    for (const uint8_t* r = set.content; r < set.content + set.len;) {
      Tlv ava, oid, value;
      if (!sslder::Expect(r, set.content + set.len, 0x30, &ava)) return -1;
      const uint8_t* s = ava.content;
      const uint8_t* se = ava.content + ava.len;
      if (!sslder::Expect(s, se, 0x06, &oid) || !sslder::Next(s, se, &value)) return -1;
      if (s != se) return SERR_Set(SECERR_BAD_DER), -1;
      auto* a = static_cast<SecAva*>(SPOOL_ZAlloc(pool, sizeof(SecAva)));
      if (!a) return -1;
      a->type = oid.Content();
      a->value = value.Whole();
      avas.push_back(a);
    }
    auto** arr = static_cast<SecAva**>(SPOOL_Alloc(pool, (avas.size() + 1) * sizeof(SecAva*)));
    if (!arr) return -1;
    for (size_t i = 0; i < avas.size(); i++) arr[i] = avas[i];
    arr[avas.size()] = nullptr;
    rdns.push_back(arr);
  }
  auto** arr = static_cast<SecAva***>(SPOOL_Alloc(pool, (rdns.size() + 1) * sizeof(SecAva**)));
  if (!arr) return -1;
  for (size_t i = 0; i < rdns.size(); i++) arr[i] = rdns[i];
  arr[rdns.size()] = nullptr;
  name->rdns = arr;
  return 0;
}

namespace {
void PutHeader(std::string& out, uint8_t tag, size_t len) {
  out.push_back(char(tag));
  if (len < 0x80) {
    out.push_back(char(len));
  } else {
    std::string l;
    for (size_t v = len; v; v >>= 8) l.insert(l.begin(), char(v & 0xff));
    out.push_back(char(0x80 | l.size()));
    out += l;
  }
}
std::string Wrap(uint8_t tag, const std::string& body) {
  std::string out;
  PutHeader(out, tag, body.size());
  return out + body;
}
}  // namespace

int SNAME_Encode(ArenaPool* pool, SecDatum* out, const SecName* name) {
  std::string body;
  if (name && name->rdns)
    for (SecAva*** r = name->rdns; *r; r++) {
      std::string set;
      for (SecAva** a = *r; *a; a++) set += Wrap(0x30, Wrap(0x06, sslder::Str((*a)->type)) + sslder::Str((*a)->value));
      body += Wrap(0x31, set);
    }
  std::string der = Wrap(0x30, body);
  return sslder::CopyBytes(pool, out, reinterpret_cast<const uint8_t*>(der.data()), uint32_t(der.size()));
}

char* SNAME_ToText(const SecName* name) {
  if (!name || !name->rdns || !name->rdns[0]) return nullptr;
  int n = Count(reinterpret_cast<void**>(name->rdns));
  std::string text;
  bool first = true;
  for (int i = n - 1; i >= 0; i--)
    for (SecAva** a = name->rdns[i]; *a; a++) {
      std::string piece;
      bool unknown = false;
      if (!AvaText(*a, &piece, &unknown)) return nullptr;
      if (unknown) SERR_Set(SECERR_INVALID_AVA);
      if (!first) text += ", ";
      first = false;
      text += piece;
    }
  char* out = sslder::HeapText(text);
  if (!out) SERR_Set(SECERR_NO_MEMORY);
  return out;
}

char* SNAME_DerToText(const SecDatum* der) {
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  if (!pool) return nullptr;
  SecName name;
  char* text = SNAME_Decode(pool, &name, der) == 0 ? SNAME_ToText(&name) : nullptr;
  SPOOL_Free(pool);
  return text;
}

SecName* SNAME_ParseTextN(const char* text, uint32_t len) {
  if (!text) return SERR_Set(SECERR_INVALID_ARGS), nullptr;
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  if (!pool) return nullptr;
  auto* name = static_cast<SecName*>(SPOOL_ZAlloc(pool, sizeof(SecName)));
  bool ok = name != nullptr;
  if (ok) name->pool = pool;
  uint32_t pos = 0;
  while (ok && pos < len) {
    SecAva* ava = ReadAva(pool, text, len, &pos);
    if (!ava) {
      ok = false;
      break;
    }
    SecAva** rdn = SNAME_NewRdn(pool, ava, nullptr);
    ok = rdn && (name->rdns = GrowRdns(pool, name->rdns, rdn)) != nullptr;
    while (pos < len && IsBlank(text[pos])) pos++;
  }
  if (ok && !name->rdns) ok = false;
  if (!ok) {
    SPOOL_Free(pool);
    return nullptr;
  }
  int n = Count(reinterpret_cast<void**>(name->rdns));
  for (int i = 0; i < n / 2; i++) std::swap(name->rdns[i], name->rdns[n - 1 - i]);
  return name;
}

SecName* SNAME_ParseText(const char* text) {
  return text ? SNAME_ParseTextN(text, uint32_t(std::strlen(text))) : nullptr;
}

char* SNAME_GetAttr(const SecName* name, int tag) { return Attr(name, tag, false); }

char* SNAME_JoinAttr(const SecName* name, int tag, const char* separator) {
  if (!name || !name->rdns) return nullptr;
  std::string out;
  bool any = false;
  for (SecAva*** r = name->rdns; *r; r++)
    for (SecAva** a = *r; *a; a++) {
      SecDatum v;
      if (SNAME_AvaTag(*a) != tag || !ValueContents((*a)->value, &v)) continue;
      if (any) out += separator ? separator : "";
      out += sslder::Str(v);
      any = true;
    }
  return any ? sslder::HeapText(out) : nullptr;
}

char* SNAME_GetCommonName(const SecName* n) { return Attr(n, 41, false); }
char* SNAME_GetCountry(const SecName* n) { return Attr(n, 42, false); }
char* SNAME_GetLocality(const SecName* n) { return Attr(n, 43, false); }
char* SNAME_GetState(const SecName* n) { return Attr(n, 44, false); }
char* SNAME_GetOrg(const SecName* n) { return Attr(n, 45, false); }
char* SNAME_GetOrgUnit(const SecName* n) { return Attr(n, 46, false); }
char* SNAME_GetUserId(const SecName* n) { return Attr(n, 93, false); }
char* SNAME_GetEmail(const SecName* n) {
  char* e = Attr(n, 31, true);
  return e ? e : Attr(n, 94, true);
}

SecAva* SNAME_NewAva(ArenaPool* pool, int attributeTag, int stringTag, const char* value) {
  const AttrRow* row = RowOfTag(attributeTag);
  const SecOidRow* oid = SOID_RowByTag(attributeTag);
  size_t len = value ? std::strlen(value) : 0;
  if (!row || !oid || !value || len > row->maxLen ||
      (stringTag != SDER_PRINTABLE_STRING && stringTag != SDER_T61_STRING && stringTag != SDER_IA5_STRING))
    return SERR_Set(SECERR_INVALID_ARGS), nullptr;
  auto* ava = static_cast<SecAva*>(SPOOL_ZAlloc(pool, sizeof(SecAva)));
  if (!ava || SDATUM_CopyInto(pool, &ava->type, &oid->oid) != 0) return nullptr;
  std::string der;
  PutHeader(der, uint8_t(stringTag), len);
  der.append(value, len);
  if (sslder::CopyBytes(pool, &ava->value, reinterpret_cast<const uint8_t*>(der.data()), uint32_t(der.size())) != 0)
    return nullptr;
  return ava;
}

SecAva* SNAME_CopyAva(ArenaPool* pool, const SecAva* ava) {
  auto* copy = static_cast<SecAva*>(SPOOL_ZAlloc(pool, sizeof(SecAva)));
  if (!copy || SDATUM_CopyInto(pool, &copy->type, &ava->type) != 0 ||
      SDATUM_CopyInto(pool, &copy->value, &ava->value) != 0)
    return nullptr;
  return copy;
}

SecAva** SNAME_NewRdn(ArenaPool* pool, ...) {
  std::vector<SecAva*> avas;
  va_list ap;
  va_start(ap, pool);
  while (SecAva* a = va_arg(ap, SecAva*)) avas.push_back(a);
  va_end(ap);
  auto** rdn = static_cast<SecAva**>(SPOOL_Alloc(pool, (avas.size() + 1) * sizeof(SecAva*)));
  if (!rdn) return nullptr;
  for (size_t i = 0; i < avas.size(); i++) rdn[i] = avas[i];
  rdn[avas.size()] = nullptr;
  return rdn;
}

int SNAME_AddAva(ArenaPool* pool, SecAva*** rdn, SecAva* ava) {
  int n = Count(reinterpret_cast<void**>(*rdn));
  auto** grown = static_cast<SecAva**>(SPOOL_Alloc(pool, (n + 2) * sizeof(SecAva*)));
  if (!grown) return -1;
  for (int i = 0; i < n; i++) grown[i] = (*rdn)[i];
  grown[n] = ava;
  grown[n + 1] = nullptr;
  *rdn = grown;
  return 0;
}

SecName* SNAME_New(SecAva** first, ...) {
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  if (!pool) return nullptr;
  auto* name = static_cast<SecName*>(SPOOL_ZAlloc(pool, sizeof(SecName)));
  if (!name) {
    SPOOL_Free(pool);
    return nullptr;
  }
  name->pool = pool;
  va_list ap;
  va_start(ap, first);
  for (SecAva** r = first; r; r = va_arg(ap, SecAva**))
    if (SNAME_AddRdn(name, r) != 0) {
      va_end(ap);
      SPOOL_Free(pool);
      return nullptr;
    }
  va_end(ap);
  return name;
}

int SNAME_AddRdn(SecName* name, SecAva** rdn) {
  SecAva*** grown = GrowRdns(name->pool, name->rdns, rdn);
  if (!grown) return -1;
  name->rdns = grown;
  return 0;
}

int SNAME_Copy(ArenaPool* pool, SecName* dest, const SecName* src) {
  dest->pool = pool;
  dest->rdns = nullptr;
  if (!src->rdns) return 0;
  int n = Count(reinterpret_cast<void**>(src->rdns));
  auto** rdns = static_cast<SecAva***>(SPOOL_Alloc(pool, (n + 1) * sizeof(SecAva**)));
  if (!rdns) return -1;
  for (int i = 0; i < n; i++) {
    int m = Count(reinterpret_cast<void**>(src->rdns[i]));
    rdns[i] = static_cast<SecAva**>(SPOOL_Alloc(pool, (m + 1) * sizeof(SecAva*)));
    if (!rdns[i]) return -1;
    for (int j = 0; j < m; j++)
      if (!(rdns[i][j] = SNAME_CopyAva(pool, src->rdns[i][j]))) return -1;
    rdns[i][m] = nullptr;
  }
  rdns[n] = nullptr;
  dest->rdns = rdns;
  return 0;
}

void SNAME_Free(SecName* name) {
  if (name && name->pool) SPOOL_Free(name->pool);
}

int SNAME_Compare(const SecName* a, const SecName* b) {
  int na = Count(reinterpret_cast<void**>(a->rdns)), nb = Count(reinterpret_cast<void**>(b->rdns));
  if (na != nb) return na < nb ? -1 : 1;
  for (int i = 0; i < na; i++) {
    int ma = Count(reinterpret_cast<void**>(a->rdns[i])), mb = Count(reinterpret_cast<void**>(b->rdns[i]));
    if (ma != mb) return ma < mb ? -1 : 1;
    for (int j = 0; j < ma; j++) {
      int c = SDATUM_Compare(&a->rdns[i][j]->type, &b->rdns[i][j]->type);
      if (c == 0) c = SDATUM_Compare(&a->rdns[i][j]->value, &b->rdns[i][j]->value);
      if (c) return c;
    }
  }
  return 0;
}
