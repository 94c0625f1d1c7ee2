// The object-identifier table and its index, algorithm identifiers, and the
// UTCTime conversions.
#include "security/token/secoid.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>

#include "security/token/secerr.h"

namespace {
// Dotted identifiers from the included table are encoded to DER once, on first lookup, into a
// static table that serves both directions: bytes to row through a hash index, tag to row by array
// position. The algorithm-identifier functions take their OID bytes from those rows and copy them
// into the caller's record. The time functions are separate from the table and convert between
// microseconds since 1970 and UTCTime text. Decoding feeds the formatting helpers, which print in
// the local zone.
constexpr uint32_t kNoMech = SOID_NO_MECHANISM;
constexpr uint32_t kLibMech = SOID_LIBRARY_MECHANISM;

struct Source {
  int tag;
  const char* dotted;
  const char* description;
  uint32_t mechanism;
  int extension;
};

// The included rows expand to initializers in the field order of Source. Row position must equal
// the tag, since lookup by tag is a plain array index, and each of the SOID_TOTAL slots needs a
// non-null dotted string because Encode dereferences it.
#define OID_ROW(tag, dotted, desc, mech, ext) {tag, dotted, desc, mech, ext},
const Source kSources[SOID_TOTAL] = {
#include "security/token/oidtable.inc"
};
#undef OID_ROW

// DER contents of a dotted identifier: first two arcs in one byte, then each
// arc in base-128 with continuation bits.
std::string Encode(const char* dotted) {
  std::string out;
  if (!*dotted) return out;
  uint64_t arcs[32] = {};
  int n = 0;
  for (const char* p = dotted; *p && n < 32;) {
    arcs[n++] = std::strtoull(p, const_cast<char**>(&p), 10);
    if (*p == '.') ++p;
  }
  // Seven-bit groups are collected lowest first, then written highest first with the top bit set
  // on all but the last. For example 840 = 6 * 128 + 72 becomes 0x86 0x48. Ten groups are enough
  // for 64 bits, and do-while makes a zero arc still yield one byte.
  auto put = [&](uint64_t v) {
    char buf[10];
    int k = 0;
    do {
      buf[k++] = char(v & 0x7f);
      v >>= 7;
    } while (v);
    while (k--) out += char(buf[k] | (k ? 0x80 : 0));
  };
  // For 1.2.840 this gives 1 * 40 + 2 = 42, the byte 0x2a.
  put(arcs[0] * 40 + (n > 1 ? arcs[1] : 0));
  for (int i = 2; i < n; ++i) put(arcs[i]);
  return out;
}

// Rows point into the strings in bytes, and the index points at rows, so a Table must stay where
// it was built and its strings must not change afterwards.
struct Table {
  SecOidRow rows[SOID_TOTAL];
  std::string bytes[SOID_TOTAL];
  std::unordered_map<std::string, const SecOidRow*> index;
  Table() {
    for (int i = 0; i < SOID_TOTAL; ++i) {
      const Source& s = kSources[i];
      bytes[i] = Encode(s.dotted);
      SecOidRow& r = rows[i];
      r.oid.type = 9;
      r.oid.data = bytes[i].empty() ? nullptr : reinterpret_cast<uint8_t*>(bytes[i].data());
      r.oid.len = uint32_t(bytes[i].size());
      r.tag = s.tag;
      r.description = s.description;
      r.mechanism = s.mechanism;
      r.extension = s.extension;
      // First row wins: later duplicates do not overwrite.
      if (!bytes[i].empty()) index.emplace(bytes[i], &r);
    }
  }
};

// Built on the first call; initialization of a function-local static runs once even when threads
// race for it.
const Table& TheTable() {
  static const Table t;
  return t;
}
}  // namespace

const SecDirectTemplate SecAlgorithmIdentifierTemplate[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(SecAlgorithmIdentifier)},
    {SDER_OBJECT_ID, offsetof(SecAlgorithmIdentifier, algorithm), nullptr, 0},
    {SDER_OPTIONAL | SDER_ANY, offsetof(SecAlgorithmIdentifier, parameters), nullptr, 0},
    {0, 0, nullptr, 0},
};

const SecOidRow* SOID_FindByItem(const SecDatum* oid) {
  const Table& t = TheTable();
  if (oid && oid->data && oid->len) {
    auto it = t.index.find(std::string(reinterpret_cast<const char*>(oid->data), oid->len));
    if (it != t.index.end()) return it->second;
  }
  // A miss and a null or empty OID both end here, so callers see the same error for either.
  SERR_Set(SECERR_LIBRARY_FAILURE);
  return nullptr;
}

int SOID_TagOf(const SecDatum* oid) {
  const SecOidRow* r = SOID_FindByItem(oid);
  return r ? r->tag : SOID_UNKNOWN;
}

int SOID_AlgorithmTag(const SecAlgorithmIdentifier* id) {
  // An empty algorithm is answered before the lookup, so it yields SOID_UNKNOWN without setting
  // the library error.
  if (!id || !id->algorithm.data || !id->algorithm.len) return SOID_UNKNOWN;
  return SOID_TagOf(&id->algorithm);
}

const SecOidRow* SOID_RowByTag(int tag) {
  if (tag < 0 || tag >= SOID_TOTAL) return nullptr;
  return &TheTable().rows[tag];
}

const char* SOID_DescriptionOf(int tag) {
  const SecOidRow* r = SOID_RowByTag(tag);
  return r ? r->description : nullptr;
}

bool SOID_IsSupportedExtension(const SecDatum* oid) {
  const SecOidRow* r = SOID_FindByItem(oid);
  return r && r->extension == SOID_EXT_SUPPORTED;
}

// Null params means an explicit DER NULL (05 00) is written, not that parameters are left out. If
// the second copy fails, the algorithm has already been replaced.
int SOID_SetAlgorithmID(ArenaPool* pool, SecAlgorithmIdentifier* id, int tag, const SecDatum* params) {
  const SecOidRow* r = SOID_RowByTag(tag);
  if (!r) return SERR_Set(SECERR_INVALID_ALGORITHM), -1;
  if (SDATUM_CopyInto(pool, &id->algorithm, &r->oid) != 0) return -1;
  if (params) return SDATUM_CopyInto(pool, &id->parameters, params);
  static uint8_t derNull[2] = {0x05, 0x00};
  SecDatum n = {0, derNull, 2};
  return SDATUM_CopyInto(pool, &id->parameters, &n);
}

int SOID_CopyAlgorithmID(ArenaPool* pool, SecAlgorithmIdentifier* dest, const SecAlgorithmIdentifier* src) {
  if (SDATUM_CopyInto(pool, &dest->algorithm, &src->algorithm) != 0) return -1;
  return SDATUM_CopyInto(pool, &dest->parameters, &src->parameters);
}

// The two items are embedded in the record, so their contents are released before the record
// itself, which is freed only on request.
void SOID_FreeAlgorithmID(SecAlgorithmIdentifier* id, int freeRecord) {
  if (!id) return;
  SDATUM_Release(&id->algorithm, 0);
  SDATUM_Release(&id->parameters, 0);
  if (freeRecord) SMEM_Free(id);
}

// Parameters decide only when the algorithms compare equal.
int SOID_CompareAlgorithmID(const SecAlgorithmIdentifier* a, const SecAlgorithmIdentifier* b) {
  int c = SDATUM_Compare(&a->algorithm, &b->algorithm);
  return c ? c : SDATUM_Compare(&a->parameters, &b->parameters);
}

namespace {
bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// Days before each month in a common year; the leap day is added by the decoder.
const int kCumDays[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Two digits in [lo, hi]; advances p.
bool Two(const uint8_t*& p, const uint8_t* end, int lo, int hi, int* out) {
  // On failure neither p nor out changes, so a caller's default value survives.
  if (end - p < 2 || p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return false;
  int v = (p[0] - '0') * 10 + (p[1] - '0');
  if (v < lo || v > hi) return false;
  *out = v;
  p += 2;
  return true;
}
}  // namespace

int SDER_EncodeUTCTime(SecDatum* item, int64_t time) {
  int64_t secs = time / 1000000;
  // The sign is tested on time, not secs: -1 microsecond divides to 0 seconds and would otherwise
  // pass as 1970.
  if (time < 0) return -1;
  time_t t = time_t(secs);
  struct tm tm;
  // Two digits read back as 1970 to 2069: a later year would come back a
  // century early, so it is refused like one before 1970.
  if (!gmtime_r(&t, &tm) || tm.tm_year < 70 || tm.tm_year > 169) return -1;
  // UTCTime here is exactly 13 bytes without a terminator. The text is formatted in a larger local
  // buffer because snprintf also writes a NUL.
  auto* p = static_cast<uint8_t*>(SMEM_Alloc(13));
  if (!p) return -1;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d%02d%02dZ", tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  std::memcpy(p, buf, 13);
  item->data = p;
  item->len = 13;
  return 0;
}

int SDER_DecodeUTCTime(int64_t* time, const SecDatum* item) {
  if (!item || !item->data) return SERR_Set(SECERR_INVALID_TIME), -1;
  const uint8_t* p = item->data;
  const uint8_t* end = p + item->len;
  int yy, mo, dd, hh, mi, ss = 0;
  if (!Two(p, end, 0, 99, &yy) || !Two(p, end, 1, 12, &mo) || !Two(p, end, 1, 31, &dd) || !Two(p, end, 0, 23, &hh) ||
      !Two(p, end, 0, 59, &mi))
    return SERR_Set(SECERR_INVALID_TIME), -1;
  // Seconds are optional: a digit here must start a valid pair, while a zone mark leaves ss at 0.
  if (p < end && *p >= '0' && *p <= '9' && !Two(p, end, 0, 59, &ss)) return SERR_Set(SECERR_INVALID_TIME), -1;
  int64_t zone = 0;
  if (p < end && *p == 'Z') {
    ++p;
  } else if (p < end && (*p == '+' || *p == '-')) {
    int sign = *p++ == '+' ? 1 : -1;
    int zh, zm;
    if (!Two(p, end, 0, 23, &zh) || !Two(p, end, 0, 59, &zm)) return SERR_Set(SECERR_INVALID_TIME), -1;
    // The offset is local time minus UTC, so it is subtracted below: 1200+0100 is 11:00 UTC.
    zone = sign * (zh * 3600 + zm * 60);
  } else {
    return SERR_Set(SECERR_INVALID_TIME), -1;
  }
  // Years 70 to 99 are 19xx and 00 to 69 are 20xx, matching the range the encoder accepts.
  int64_t year = yy < 70 ? 2000 + yy : 1900 + yy;
  int64_t days = 0;
  for (int64_t y = 1970; y < year; ++y) days += IsLeap(y) ? 366 : 365;
  // For 1 March 2000, the 10957 days up to the year plus 59, 1 leap day and 0 give day 11017.
  days += kCumDays[mo - 1] + ((mo > 2 && IsLeap(year)) ? 1 : 0) + (dd - 1);
  int64_t secs = days * 86400 + hh * 3600 + mi * 60 + ss - zone;
  *time = secs * 1000000;
  return 0;
}

// The caller owns the returned 100-byte buffer. Null means allocation failed; a failed conversion
// or text that does not fit gives an empty string.
char* SDER_FormatLocalTime(int64_t time, const char* format) {
  auto* buf = static_cast<char*>(SMEM_Alloc(100));
  if (!buf) return nullptr;
  int64_t secs = time / 1000000;
  // Division truncates toward zero, so negative times with a fraction are moved down: -1
  // microsecond belongs to second -1. The decoder can produce negative times, as when 1 January
  // 1970 00:00 carries +0100.
  if (time < 0 && time % 1000000) --secs;
  time_t t = time_t(secs);
  struct tm tm;
  if (!localtime_r(&t, &tm) || std::strftime(buf, 100, format, &tm) == 0) buf[0] = 0;
  return buf;
}

// Null means either an undecodable item, with SECERR_INVALID_TIME set, or a failed allocation.
char* SDER_FormatTimeItem(const SecDatum* item, const char* format) {
  int64_t t;
  if (SDER_DecodeUTCTime(&t, item) != 0) return nullptr;
  return SDER_FormatLocalTime(t, format);
}

char* SDER_TimeToText(const SecDatum* item) { return SDER_FormatTimeItem(item, "%a %b %d %H:%M:%S %Y"); }
char* SDER_TimeToDayText(const SecDatum* item) { return SDER_FormatTimeItem(item, "%a %b %d, %Y"); }
