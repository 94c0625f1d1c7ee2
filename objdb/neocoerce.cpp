// Conversion table of typed values.
#include "objdb/neocoerce.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "objdb/neoblob.h"
#include "objdb/neofail.h"
#include "objdb/neotext.h"

namespace {

bool isNumeric(NeoTag t) {
  return t == kNeoTypeLong || t == kNeoTypeULong || t == kNeoTypeShort || t == kNeoTypeUShort || t == kNeoTypeSingle ||
         t == kNeoTypeDouble || t == kNeoTypeExtended;
}
bool isFloating(NeoTag t) { return t == kNeoTypeSingle || t == kNeoTypeDouble || t == kNeoTypeExtended; }
bool isTextLike(NeoTag t) { return t == kNeoTypePtr || t == kNeoTypeStrPtr || t == kNeoTypeText || t == kNeoTypeName; }

long double floatingValue(const void* src, NeoTag t) {
  if (t == kNeoTypeSingle) {
    float f;
    std::memcpy(&f, src, sizeof f);
    return f;
  }
  if (t == kNeoTypeDouble) {
    double d;
    std::memcpy(&d, src, sizeof d);
    return d;
  }
  long double e;
  std::memcpy(&e, src, sizeof e);
  return e;
}

// The processor's own truncation: out of range (or not a number) gives the
// most negative value of the width.
int32_t truncate32(long double v) {
  if (std::isnan(v) || v >= 2147483648.0L || v <= -2147483649.0L) return INT32_MIN;
  return static_cast<int32_t>(v);
}
int64_t truncate64(long double v) {
  if (std::isnan(v) || v >= 9223372036854775808.0L || v < -9223372036854775808.0L) return INT64_MIN;
  return static_cast<int64_t>(v);
}

template <class T>
T load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
void store(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Integer source as a 64-bit value (signed types sign-extended).
int64_t integerValue(const void* src, NeoTag t) {
  if (t == kNeoTypeLong) return load<int32_t>(src);
  if (t == kNeoTypeULong) return load<uint32_t>(src);
  if (t == kNeoTypeShort) return load<int16_t>(src);
  return load<uint16_t>(src);
}

bool isTrueWord(const char* s) {
  return s && (!std::strcmp(s, "TRUE") || !std::strcmp(s, "true") || !std::strcmp(s, "T") || !std::strcmp(s, "t") ||
               !std::strcmp(s, "1"));
}

void copyText(char* dst, const char* src, bool nameBuffer) {
  if (nameBuffer) {
    NeoCopyName(dst, src);
  } else {
    std::strcpy(dst, src ? src : "");
  }
}

int32_t fail(int32_t code) { return NeoFailIfError(code); }

int32_t toInteger(const void* src, NeoTag st, void* dst, NeoTag dt) {
  if (st == kNeoTypeBool) {
    int32_t v = load<uint8_t>(src) ? 1 : 0;
    if (dt == kNeoTypeLong || dt == kNeoTypeULong) store<int32_t>(dst, v);
    else store<int16_t>(dst, static_cast<int16_t>(v));
    return 0;
  }
  if (isTextLike(st)) return fail(kNeoCannotConvert);
  if (!isNumeric(st)) return fail(static_cast<int32_t>(kNeoTypeUnknown));
  if (isFloating(st)) {
    long double v = floatingValue(src, st);
    if (dt == kNeoTypeLong) store<int32_t>(dst, truncate32(v));
    else if (dt == kNeoTypeULong) store<uint32_t>(dst, static_cast<uint32_t>(truncate64(v)));
    else if (dt == kNeoTypeShort) store<uint16_t>(dst, static_cast<uint16_t>(truncate32(v)));
    else store<uint16_t>(dst, static_cast<uint16_t>(truncate64(v)));
    return 0;
  }
  int64_t v = integerValue(src, st);
  if (dt == kNeoTypeLong || dt == kNeoTypeULong) store<uint32_t>(dst, static_cast<uint32_t>(v));
  else store<uint16_t>(dst, static_cast<uint16_t>(v));
  return 0;
}

int32_t toFloating(const void* src, NeoTag st, void* dst, NeoTag dt) {
  long double v;
  if (st == kNeoTypeBool) {
    v = load<uint8_t>(src) ? 1.0L : 0.0L;
  } else if (isTextLike(st)) {
    return fail(kNeoCannotConvert);
  } else if (!isNumeric(st)) {
    return fail(static_cast<int32_t>(kNeoTypeUnknown));
  } else if (isFloating(st)) {
    v = floatingValue(src, st);
  } else {
    v = static_cast<long double>(integerValue(src, st));
  }
  if (dt == kNeoTypeSingle) store<float>(dst, static_cast<float>(v));
  else if (dt == kNeoTypeDouble) store<double>(dst, static_cast<double>(v));
  else store<long double>(dst, v);
  return 0;
}

int32_t toBool(const void* src, NeoTag st, void* dst) {
  bool v;
  if (st == kNeoTypeBool) {
    v = load<uint8_t>(src) != 0;
  } else if (isFloating(st)) {
    long double f = floatingValue(src, st);
    v = std::isnan(f) || f != 0;
  } else if (isNumeric(st)) {
    v = integerValue(src, st) != 0;
  } else if (st == kNeoTypePtr) {
    v = src && load<const void*>(src) != nullptr;
  } else if (st == kNeoTypeStrPtr) {
    const char* s = src ? load<const char*>(src) : nullptr;
    v = isTrueWord(s);
  } else if (st == kNeoTypeText || st == kNeoTypeName) {
    v = isTrueWord(static_cast<const char*>(src));
  } else {
    return fail(static_cast<int32_t>(kNeoTypeUnknown));
  }
  store<uint8_t>(dst, v ? 1 : 0);
  return 0;
}

int32_t toText(const void* src, NeoTag st, void* dst, NeoTag dt) {
  char* out = static_cast<char*>(dst);
  const bool name = dt == kNeoTypeName;
  char buf[128];
  if (isNumeric(st)) {
    if (st == kNeoTypeLong) std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(load<int32_t>(src)));
    else if (st == kNeoTypeULong)
      std::snprintf(buf, sizeof buf, "%lu", static_cast<unsigned long>(load<uint32_t>(src)));
    else if (st == kNeoTypeShort) std::snprintf(buf, sizeof buf, "%d", load<int16_t>(src));
    else if (st == kNeoTypeUShort) std::snprintf(buf, sizeof buf, "%u", load<uint16_t>(src));
    else if (st == kNeoTypeSingle) std::snprintf(buf, sizeof buf, "%e", static_cast<double>(load<float>(src)));
    else if (st == kNeoTypeDouble) std::snprintf(buf, sizeof buf, "%le", load<double>(src));
    else std::snprintf(buf, sizeof buf, "%Le", load<long double>(src));
    copyText(out, buf, name);
    return 0;
  }
  if (st == kNeoTypeBool) {
    copyText(out, load<uint8_t>(src) ? "TRUE" : "FALSE", name);
    return 0;
  }
  if (st == kNeoTypeStrPtr) {
    const char* s = src ? load<const char*>(src) : nullptr;
    copyText(out, s ? s : "", name);
    return 0;
  }
  if (st == kNeoTypeText) {
    copyText(out, src ? static_cast<const char*>(src) : "", name);
    return 0;
  }
  if (st == kNeoTypeName) {
    if (name) std::memcpy(out, src, 256);
    else copyText(out, static_cast<const char*>(src), false);
    return 0;
  }
  if (st == kNeoTypeBlob) {
    auto* blob = load<ENeoBlob*>(src);
    const void* bytes = blob ? blob->getBlob() : nullptr;
    if (!bytes) return 0;
    uint32_t n = blob->getLength();
    if (name && n > 255) n = 255;
    std::memcpy(out, bytes, n);
    out[n] = '\0';
    return 0;
  }
  return fail(static_cast<int32_t>(kNeoTypeUnknown));
}

int32_t toPointer(const void* src, NeoTag st, void* dst) {
  if (isNumeric(st) || st == kNeoTypeBool) return fail(kNeoCannotConvert);
  if (st == kNeoTypePtr || st == kNeoTypeStrPtr) {
    store<const void*>(dst, load<const void*>(src));
    return 0;
  }
  if (st == kNeoTypeText || st == kNeoTypeName) {
    store<const void*>(dst, src);
    return 0;
  }
  if (st == kNeoTypeBlob) {
    auto* blob = load<ENeoBlob*>(src);
    store<const void*>(dst, blob ? blob->getBlob() : nullptr);
    return 0;
  }
  return fail(static_cast<int32_t>(kNeoTypeUnknown));
}

int32_t toBlob(const void* src, NeoTag st, void* dst) {
  if (isNumeric(st) || st == kNeoTypeBool || st == kNeoTypeName) return fail(kNeoCannotConvert);
  auto* target = load<ENeoBlob*>(dst);
  if (st == kNeoTypePtr || st == kNeoTypeStrPtr) {
    const char* s = src ? load<const char*>(src) : nullptr;
    if (s && target) target->setBytes(s, static_cast<uint32_t>(std::strlen(s) + 1));
    return 0;
  }
  if (st == kNeoTypeText) {
    const char* s = static_cast<const char*>(src);
    if (s && target) target->setBytes(s, static_cast<uint32_t>(std::strlen(s) + 1));
    return 0;
  }
  if (st == kNeoTypeBlob) {
    auto* from = load<ENeoBlob*>(src);
    if (target && from && from != target) target->setBytes(from->getBlob(), from->getLength());
    return 0;
  }
  return fail(static_cast<int32_t>(kNeoTypeUnknown));
}

}  // namespace

int32_t NeoCoerceValue(const void* source, NeoTag sourceType, void* destination, NeoTag destinationType) {
  switch (destinationType) {
    case kNeoTypeLong:
    case kNeoTypeULong:
    case kNeoTypeShort:
    case kNeoTypeUShort: return toInteger(source, sourceType, destination, destinationType);
    case kNeoTypeSingle:
    case kNeoTypeDouble:
    case kNeoTypeExtended: return toFloating(source, sourceType, destination, destinationType);
    case kNeoTypeBool: return toBool(source, sourceType, destination);
    case kNeoTypeText:
    case kNeoTypeName: return toText(source, sourceType, destination, destinationType);
    case kNeoTypePtr:
    case kNeoTypeStrPtr: return toPointer(source, sourceType, destination);
    case kNeoTypeBlob: return toBlob(source, sourceType, destination);
    default: return fail(static_cast<int32_t>(kNeoTypeUnknown));
  }
}
