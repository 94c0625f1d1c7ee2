// The runtime's printf. One pass over the format writes through a sink; a
// format with numbered conversions first gets an argument table, filled by
// walking the variadic list in argument-number order with the type each
// number was first used with (a va_list can only be read in order).
// Integers, strings and pointers are formatted here; %e, %f and %g go to the
// C library on a copy of the directive.
#include "runtime/rtprintf.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Sink {
  int (*append)(Sink* sink, const char* bytes, size_t len);
  // len copies of c: padding as wide as a field asks, in one step.
  int (*fill)(Sink* sink, char c, size_t len);
  char* base;
  char* cur;
  size_t size;
  bool dropped;  // bounded: some bytes did not fit
};

int BoundedAppend(Sink* s, const char* bytes, size_t len);

// Grows when the bytes would reach or pass the end; the growth is at least
// the request and 32 bytes, and half the current size so that long strings
// built piece by piece do not copy quadratically.
// The result's length must fit the int the bounded form returns.
constexpr size_t kLimit = static_cast<size_t>(INT32_MAX);

// Whether len more bytes keep a growing sink's result within kLimit; a
// bounded sink takes any field and keeps what fits.
bool SinkFits(const Sink* s, size_t len) {
  return s->append == BoundedAppend || len < kLimit - static_cast<size_t>(s->cur - s->base);
}

bool Reserve(Sink* s, size_t len) {
  size_t used = static_cast<size_t>(s->cur - s->base);
  if (len >= kLimit - used) return false;
  if (used + len >= s->size) {
    size_t grow = std::max({len, static_cast<size_t>(32), s->size / 2});
    size_t nsize = std::min(s->size + grow, kLimit);
    char* nb = static_cast<char*>(realloc(s->base, nsize));
    if (!nb) return false;
    s->base = nb;
    s->cur = nb + used;
    s->size = nsize;
  }
  return true;
}

int GrowingAppend(Sink* s, const char* bytes, size_t len) {
  if (!Reserve(s, len)) return -1;
  memcpy(s->cur, bytes, len);
  s->cur += len;
  return 0;
}

int GrowingFill(Sink* s, char c, size_t len) {
  if (!Reserve(s, len)) return -1;
  memset(s->cur, c, len);
  s->cur += len;
  return 0;
}

int BoundedAppend(Sink* s, const char* bytes, size_t len) {
  size_t room = s->size - static_cast<size_t>(s->cur - s->base);
  if (len > room) {
    len = room;
    s->dropped = true;
  }
  memcpy(s->cur, bytes, len);
  s->cur += len;
  return 0;
}

int BoundedFill(Sink* s, char c, size_t len) {
  size_t room = s->size - static_cast<size_t>(s->cur - s->base);
  if (len > room) {
    len = room;
    s->dropped = true;
  }
  memset(s->cur, c, len);
  s->cur += len;
  return 0;
}

// ---- diagnostics for malformed numbered formats -------------------------

bool LocalizationDebug() {
  static const bool on = [] {
    const char* v = getenv("CORVANIS_LOCALIZATION_DEBUG");
    return v && v[0] == '1';
  }();
  return on;
}

void Diagnose(const char* msg, const char* fmt, int n = -1) {
  if (!LocalizationDebug()) return;
  if (n >= 0) {
    printf(msg, n, fmt);
  } else if (fmt) {
    printf(msg, fmt);
  } else {
    fputs(msg, stdout);
  }
  fflush(stdout);
}

// ---- directives -----------------------------------------------------

enum Size { kSizeNone, kSizeH, kSizeL, kSizeLL };
constexpr int kStar = -2;
constexpr int kTooBig = -3;  // more digits than an int holds

struct Directive {
  int argnum = 0;  // 0: not numbered
  bool minus = false, plus = false, space = false, zero = false;
  int width = -1;  // -1 none, kStar
  int prec = -1;   // -1 none, kStar
  Size size = kSizeNone;
  char conv = 0;  // 0: the format ended inside the directive
};

int ParseNumber(const char*& p) {
  long long v = 0;
  bool big = false;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p - '0');
    if (v > INT_MAX) {
      big = true;
      v = INT_MAX;
    }
    ++p;
  }
  return big ? kTooBig : static_cast<int>(v);
}

// p points just after the '%'; on return it points after the conversion.
void ParseDirective(const char*& p, Directive& sp) {
  sp = Directive();
  const char* q = p;
  if (*q >= '0' && *q <= '9') {
    int n = ParseNumber(q);
    if (*q == '$') {
      sp.argnum = n <= 0 ? -1 : n;  // -1 marks "%0$" (or too many digits), never valid
      p = q + 1;
    }
  }
  for (;; ++p) {
    if (*p == '-') sp.minus = true;
    else if (*p == '+') sp.plus = true;
    else if (*p == ' ') sp.space = true;
    else if (*p == '0') sp.zero = true;
    else break;
  }
  if (sp.plus) sp.space = false;
  if (sp.minus) sp.zero = false;
  if (*p == '*') {
    sp.width = kStar;
    ++p;
  } else if (*p >= '1' && *p <= '9') {
    sp.width = ParseNumber(p);
  }
  if (*p == '.') {
    ++p;
    if (*p == '*') {
      sp.prec = kStar;
      ++p;
    } else {
      sp.prec = ParseNumber(p);
    }
  }
  if (*p == 'h') {
    sp.size = kSizeH;
    ++p;
  } else if (*p == 'L') {
    sp.size = kSizeLL;
    ++p;
  } else if (*p == 'l') {
    ++p;
    sp.size = kSizeL;
    if (*p == 'l') {
      sp.size = kSizeLL;
      ++p;
    }
  }
  sp.conv = *p;
  if (*p) ++p;
}

// ---- numbered argument table --------------------------------------------

enum ArgType { kUntyped, kInt32, kInt64, kDouble, kPointer, kString };

struct NumArg {
  ArgType type;
  union {
    int64_t i;
    double d;
    void* p;
  };
};

ArgType TypeOf(const Directive& sp) {
  switch (sp.conv) {
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X': return sp.size == kSizeL || sp.size == kSizeLL ? kInt64 : kInt32;
    case 'c': return kInt32;
    case 'e':
    case 'f':
    case 'g': return kDouble;
    case 'n':
    case 'p': return kPointer;
    case 's': return kString;
    default: return kUntyped;
  }
}

class ArgTable {
 public:
  ~ArgTable() {
    if (args_ != stack_) free(args_);
  }
  // Returns 0 with no table (no numbered conversions), 1 with a table, -1 on
  // a malformed format. Consumes ap in number order when a table is made.
  int Build(const char* fmt, va_list ap);
  const NumArg* Get(int n) const { return n >= 1 && n <= count_ ? &args_[n - 1] : nullptr; }

 private:
  NumArg stack_[20];
  NumArg* args_ = stack_;
  int count_ = 0;
};

int ArgTable::Build(const char* fmt, va_list ap) {
  int numbered = 0;
  bool seen_plain = false;
  for (const char* p = fmt; (p = strchr(p, '%')) != nullptr;) {
    ++p;
    if (*p == '%') {
      ++p;
      continue;
    }
    Directive sp;
    ParseDirective(p, sp);
    if (!sp.conv) break;
    if (sp.argnum != 0) {
      if (seen_plain) {
        Diagnose("either no *OR* all arguments are numbered \"%s\"\n", fmt);
        return -1;
      }
      ++numbered;
    } else {
      if (numbered) {
        Diagnose("either no *OR* all arguments are numbered \"%s\"\n", fmt);
        return -1;
      }
      seen_plain = true;
    }
  }
  if (!numbered) return 0;

  if (numbered > 20) {
    args_ = static_cast<NumArg*>(calloc(static_cast<size_t>(numbered), sizeof(NumArg)));
    if (!args_) {
      args_ = stack_;
      Diagnose("calloc() error for \"%s\"\n", fmt);
      return -1;
    }
  }
  count_ = numbered;
  for (int i = 0; i < count_; ++i) args_[i].type = kUntyped;

  for (const char* p = fmt; (p = strchr(p, '%')) != nullptr;) {
    ++p;
    if (*p == '%') {
      ++p;
      continue;
    }
    Directive sp;
    ParseDirective(p, sp);
    if (!sp.conv) break;
    if (sp.argnum < 1 || sp.argnum > count_) {
      Diagnose("invalid argument number (valid range [1, %d]), \"%s\"\n", fmt, count_);
      return -1;
    }
    if (sp.width == kStar) {
      Diagnose("* width specifier not support for numbered arguments \"%s\"\n", fmt);
      return -1;
    }
    if (sp.prec == kStar) {
      Diagnose("* precision specifier not support for numbered arguments \"%s\"\n", fmt);
      return -1;
    }
    ArgType t = TypeOf(sp);
    if (t == kUntyped) {
      Diagnose("unknown type \"%s\"\n", fmt);
      return -1;
    }
    NumArg& a = args_[sp.argnum - 1];
    if (a.type == kUntyped) a.type = t;
  }

  for (int i = 0; i < count_; ++i) {
    NumArg& a = args_[i];
    switch (a.type) {
      case kUntyped: break;
      case kInt32: a.i = va_arg(ap, int); break;
      case kInt64: a.i = va_arg(ap, long long); break;
      case kDouble: a.d = va_arg(ap, double); break;
      case kPointer:
      case kString: a.p = va_arg(ap, void*); break;
    }
  }
  return 1;
}

// ---- output -------------------------------------------------------------

class Formatter {
 public:
  Formatter(Sink* sink, const char* fmt, va_list ap) : sink_(sink), fmt_(fmt) { va_copy(ap_, ap); }
  ~Formatter() { va_end(ap_); }
  int64_t Run();

 private:
  int Put(const char* b, size_t n) { return n ? sink_->append(sink_, b, n) : 0; }
  int Pad(char c, long n);
  // A field of n bytes that could never fit fails before any of it is made.
  bool Fits(long n) const { return n <= 0 || SinkFits(sink_, static_cast<size_t>(n)); }
  int Integer(const Directive& sp, uint64_t mag, bool neg, unsigned base, bool upper, bool is_signed);
  int String(const Directive& sp, const char* s);
  int Double(const Directive& sp, double d);
  // Argument fetchers; with a table, the entry of sp.argnum (null when the
  // conversion cannot read the recorded type).
  bool FetchInt(const Directive& sp, bool wide, int64_t* out);
  bool FetchDouble(const Directive& sp, double* out);
  bool FetchPointer(const Directive& sp, void** out);

  Sink* sink_;
  const char* fmt_;
  va_list ap_;
  ArgTable table_;
  bool numbered_ = false;
};

int Formatter::Pad(char c, long n) { return n > 0 ? sink_->fill(sink_, c, static_cast<size_t>(n)) : 0; }

int Formatter::Integer(const Directive& sp, uint64_t mag, bool neg, unsigned base, bool upper, bool is_signed) {
  if (sp.prec == 0 && mag == 0) return 0;
  const char* digitset = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char buf[24];
  char* end = buf + sizeof buf;
  char* d = end;
  if (base == 10) {
    do {
      *--d = static_cast<char>('0' + mag % 10);
      mag /= 10;
    } while (mag);
  } else {
    unsigned shift = base == 16 ? 4 : 3;
    do {
      *--d = digitset[mag & (base - 1)];
      mag >>= shift;
    } while (mag);
  }
  long ndig = end - d;
  const char* sign = neg ? "-" : (sp.plus && is_signed ? "+" : "");
  long slen = static_cast<long>(strlen(sign));
  long width = sp.width > 0 ? sp.width : 0;
  long pz = sp.prec > ndig ? sp.prec - ndig : 0;
  long zf = (sp.zero && sp.prec < 0 && width > slen + ndig) ? width - slen - ndig : 0;
  long fill = width - slen - pz - zf - ndig;
  if (!Fits(std::max(width, slen + pz + zf + ndig))) return -1;
  int rv;
  if (!sp.minus && fill > 0 && (rv = Pad(' ', fill)) < 0) return rv;
  if ((rv = Put(sign, static_cast<size_t>(slen))) < 0) return rv;
  if ((rv = Pad('0', pz + zf)) < 0) return rv;
  if ((rv = Put(d, static_cast<size_t>(ndig))) < 0) return rv;
  if (sp.minus && fill > 0 && (rv = Pad(' ', fill)) < 0) return rv;
  return 0;
}

int Formatter::String(const Directive& sp, const char* s) {
  if (sp.prec == 0) return 0;
  if (!s) s = "(null)";
  size_t len = sp.prec > 0 ? strnlen(s, static_cast<size_t>(sp.prec)) : strlen(s);
  long fill = sp.width > 0 ? sp.width - static_cast<long>(len) : 0;
  if (!Fits(std::max<long>(sp.width, static_cast<long>(len)))) return -1;
  int rv;
  if (!sp.minus && fill > 0 && (rv = Pad(sp.zero ? '0' : ' ', fill)) < 0) return rv;
  if ((rv = Put(s, len)) < 0) return rv;
  if (sp.minus && fill > 0 && (rv = Pad(' ', fill)) < 0) return rv;
  return 0;
}

// The C library formats the number without its width, at a precision no
// longer than a double's exact decimal form needs; the zeros past that and
// the field's fill come from the sink, so a huge width or precision costs
// what the output costs and no more.
int Formatter::Double(const Directive& sp, double d) {
  char copy[40];
  char* o = copy;
  *o++ = '%';
  if (sp.minus) *o++ = '-';
  if (sp.plus) *o++ = '+';
  if (sp.space) *o++ = ' ';
  if (sp.zero) *o++ = '0';
  int n = 0;
  if (sp.width > 0) n = snprintf(o, copy + sizeof copy - o, "%d", sp.width);
  o += n;
  if (sp.prec >= 0) o += snprintf(o, copy + sizeof copy - o, ".%d", sp.prec);
  *o++ = sp.conv;
  *o = 0;
  if (o - copy > 19) return 0;

  // 1074 fractional digits hold any double exactly; %g drops trailing zeros.
  constexpr int kExactDigits = 1100;
  int prec = sp.prec;
  long zeros = 0;
  if (prec > kExactDigits) {
    if (sp.conv != 'g' && std::isfinite(d)) zeros = prec - kExactDigits;
    prec = kExactDigits;
  }
  char bare[16];
  char* b = bare;
  *b++ = '%';
  if (sp.plus) *b++ = '+';
  if (sp.space) *b++ = ' ';
  if (prec >= 0) b += snprintf(b, bare + sizeof bare - b, ".%d", prec);
  *b++ = sp.conv;
  *b = 0;
  char local[kExactDigits + 400];
  int len = snprintf(local, sizeof local, bare, d);
  if (len < 0 || static_cast<size_t>(len) >= sizeof local) return 0;

  // The zeros past the exact digits go before an exponent.
  long split = len;
  if (zeros && sp.conv == 'e')
    if (const char* e = strchr(local, 'e')) split = e - local;
  long fill = sp.width > len + zeros ? sp.width - len - zeros : 0;
  if (!Fits(len + zeros + fill)) return -1;
  // "0" fills after the sign, and never for infinities and NaNs.
  bool zeroFill = sp.zero && std::isfinite(d);
  long sign = zeroFill && (local[0] == '-' || local[0] == '+' || local[0] == ' ') ? 1 : 0;
  int rv;
  if (!sp.minus && !zeroFill && (rv = Pad(' ', fill)) < 0) return rv;
  if ((rv = Put(local, static_cast<size_t>(sign))) < 0) return rv;
  if (!sp.minus && zeroFill && (rv = Pad('0', fill)) < 0) return rv;
  if ((rv = Put(local + sign, static_cast<size_t>(split - sign))) < 0) return rv;
  if ((rv = Pad('0', zeros)) < 0) return rv;
  if ((rv = Put(local + split, static_cast<size_t>(len - split))) < 0) return rv;
  if (sp.minus && (rv = Pad(' ', fill)) < 0) return rv;
  return 0;
}

bool Formatter::FetchInt(const Directive& sp, bool wide, int64_t* out) {
  if (!numbered_) {
    *out = wide ? va_arg(ap_, long long) : va_arg(ap_, int);
    return true;
  }
  const NumArg* a = table_.Get(sp.argnum);
  if (!a || (a->type != kInt32 && a->type != kInt64)) return false;
  *out = a->i;
  return true;
}

bool Formatter::FetchDouble(const Directive& sp, double* out) {
  if (!numbered_) {
    *out = va_arg(ap_, double);
    return true;
  }
  const NumArg* a = table_.Get(sp.argnum);
  if (!a || a->type != kDouble) return false;
  *out = a->d;
  return true;
}

bool Formatter::FetchPointer(const Directive& sp, void** out) {
  if (!numbered_) {
    *out = va_arg(ap_, void*);
    return true;
  }
  const NumArg* a = table_.Get(sp.argnum);
  if (!a || (a->type != kPointer && a->type != kString)) return false;
  *out = a->p;
  return true;
}

int64_t Formatter::Run() {
  if (strchr(fmt_, '$')) {
    int t = table_.Build(fmt_, ap_);
    if (t < 0) return -1;
    numbered_ = t > 0;
  }
  const char* p = fmt_;
  int rv;
  for (;;) {
    const char* pct = strchrnul(p, '%');
    if ((rv = Put(p, static_cast<size_t>(pct - p))) < 0) return rv;
    if (!*pct) break;
    p = pct + 1;
    if (*p == '%') {
      if ((rv = Put("%", 1)) < 0) return rv;
      ++p;
      continue;
    }
    if (!*p) {
      if ((rv = Put("%", 1)) < 0) return rv;
      break;
    }
    Directive sp;
    ParseDirective(p, sp);
    if (!sp.conv) break;  // the format ended inside a directive
    // No count of the result could hold such a field.
    if (sp.width == kTooBig || sp.prec == kTooBig) return -1;
    if (sp.width == kStar) {
      int w = va_arg(ap_, int);
      sp.width = w < 0 ? -1 : w;
    }
    if (sp.prec == kStar) {
      int pr = va_arg(ap_, int);
      sp.prec = pr < 0 ? -1 : pr;
    }
    bool wide = sp.size == kSizeL || sp.size == kSizeLL;
    int64_t iv;
    void* pv;
    double dv;
    switch (sp.conv) {
      case 'd':
      case 'i': {
        if (!FetchInt(sp, wide, &iv)) goto untyped;
        if (!wide) iv = static_cast<int32_t>(iv);
        bool neg = iv < 0;
        uint64_t mag = neg ? 0 - static_cast<uint64_t>(iv) : static_cast<uint64_t>(iv);
        rv = Integer(sp, mag, neg, 10, false, true);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        if (!FetchInt(sp, wide, &iv)) goto untyped;
        uint64_t u = static_cast<uint64_t>(iv);
        if (sp.size == kSizeH) u = static_cast<uint16_t>(u);
        else if (!wide) u = static_cast<uint32_t>(u);
        unsigned base = sp.conv == 'u' ? 10 : sp.conv == 'o' ? 8 : 16;
        rv = Integer(sp, u, false, base, sp.conv == 'X', false);
        break;
      }
      case 'p': {
        if (!FetchPointer(sp, &pv)) goto untyped;
        rv = Integer(sp, reinterpret_cast<uintptr_t>(pv), false, 16, false, false);
        break;
      }
      case 'c': {
        if (!FetchInt(sp, false, &iv)) goto untyped;
        char c = static_cast<char>(iv & 0xff);
        rv = Put(&c, 1);
        break;
      }
      case 's': {
        if (!FetchPointer(sp, &pv)) goto untyped;
        rv = String(sp, static_cast<const char*>(pv));
        break;
      }
      case 'e':
      case 'f':
      case 'g': {
        if (!FetchDouble(sp, &dv)) goto untyped;
        rv = Double(sp, dv);
        break;
      }
      case 'n': {
        if (!FetchPointer(sp, &pv)) goto untyped;
        if (pv) *static_cast<int*>(pv) = static_cast<int>(sink_->cur - sink_->base);
        rv = 0;
        break;
      }
      case 'C':
      case 'E':
      case 'G':
      case 'S': rv = 0; break;
      default: {
        char two[2] = {'%', sp.conv};
        rv = Put(two, 2);
        break;
      }
    }
    if (rv < 0) return rv;
  }
  if ((rv = Put("", 1)) < 0) return rv;
  return sink_->cur - sink_->base;

untyped:
  Diagnose("numbered argument type unknown\n", nullptr);
  return -1;
}

int64_t Format(Sink* sink, const char* fmt, va_list ap) {
  Formatter f(sink, fmt, ap);
  return f.Run();
}

}  // namespace

char* PR_VPrintfNew(const char* fmt, va_list ap) {
  Sink s{GrowingAppend, GrowingFill, nullptr, nullptr, 0, false};
  if (Format(&s, fmt, ap) < 0) {
    free(s.base);
    return nullptr;
  }
  return s.base;
}

char* PR_PrintfNew(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char* r = PR_VPrintfNew(fmt, ap);
  va_end(ap);
  return r;
}

int32_t PR_VPrintfInto(char* buf, int64_t size, const char* fmt, va_list ap) {
  if (size <= 0 || !buf) return 0;
  Sink s{BoundedAppend, BoundedFill, buf, buf, static_cast<size_t>(size), false};
  int64_t n = Format(&s, fmt, ap);
  if (n < 0) {
    buf[0] = 0;
    return 0;
  }
  // The terminator went through the sink; when it did not fit, the last
  // byte becomes one.
  if (s.dropped) {
    buf[size - 1] = 0;
    return static_cast<int32_t>(size - 1);
  }
  return static_cast<int32_t>(n - 1);
}

int32_t PR_PrintfInto(char* buf, int64_t size, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int32_t r = PR_VPrintfInto(buf, size, fmt, ap);
  va_end(ap);
  return r;
}

char* PR_VPrintfAppend(char* str, const char* fmt, va_list ap) {
  Sink s{GrowingAppend, GrowingFill, nullptr, nullptr, 0, false};
  if (str) {
    size_t len = strlen(str);
    s.base = str;
    s.cur = str + len;
    s.size = len + 1;
  }
  if (Format(&s, fmt, ap) < 0) {
    free(s.base);
    return nullptr;
  }
  return s.base;
}

char* PR_PrintfAppend(char* str, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char* r = PR_VPrintfAppend(str, fmt, ap);
  va_end(ap);
  return r;
}
