// Japanese text to UTF-8 and back: Shift_JIS, EUC-JP and ISO-2022-JP (the
// last through its EUC-JP rows, as documents take it), and Western text
// between ISO-8859-1 and UTF-8, 4 MiB fed in 10 KB
// blocks cut anywhere, against ICU's ucnv_convertEx and glibc's iconv(3) on
// the same blocks in the same run. Every side is timed in the same rounds
// of about 5 ms a side, in turns (--rounds=N, default 61), on the thread's
// CPU clock; the table at the end gives each side's median and ours / peer.
#include <benchmark/benchmark.h>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unicode/ucnv.h>

#include "bench/ratio_reporter.h"
#include "charset/csconv.h"

namespace {

constexpr size_t kTotal = 4 << 20;
constexpr size_t kBlock = 10 * 1024;

// Convert a whole text with ICU (set-up only).
std::string IcuConvert(const char* from, const char* to, const std::string& in) {
  UErrorCode e = U_ZERO_ERROR;
  UConverter* s = ucnv_open(from, &e);
  UConverter* t = ucnv_open(to, &e);
  std::string out(in.size() * 4 + 16, '\0');
  char* o = out.data();
  const char* i = in.data();
  ucnv_convertEx(t, s, &o, out.data() + out.size(), &i, in.data() + in.size(), nullptr, nullptr, nullptr, nullptr, true,
                 true, &e);
  out.resize(o - out.data());
  ucnv_close(s);
  ucnv_close(t);
  return out;
}

// Japanese prose-like UTF-8: kanji, kana, punctuation, some ASCII words.
const std::string& Utf8Text() {
  static const std::string text = [] {
    std::mt19937 rng(42);
    std::string euc;
    while (euc.size() < kTotal) {
      const unsigned r = rng() % 100;
      if (r < 45) {  // kanji rows 16-46 (row 47 is only partly assigned)
        euc += static_cast<char>(0xB0 + rng() % 31);
        euc += static_cast<char>(0xA1 + rng() % 94);
      } else if (r < 80) {  // hiragana
        euc += '\xA4';
        euc += static_cast<char>(0xA1 + rng() % 83);
      } else if (r < 88) {  // katakana
        euc += '\xA5';
        euc += static_cast<char>(0xA1 + rng() % 86);
      } else if (r < 92) {
        euc += "\xA1\xA2";
      } else {
        euc += " text";
      }
      if (rng() % 60 == 0) euc += "\n";
    }
    return IcuConvert("EUC-JP", "UTF-8", euc);
  }();
  return text;
}

// Western prose-like UTF-8: words of ASCII letters, one letter in twenty
// accented, punctuation and line ends.
const std::string& WesternText() {
  static const std::string text = [] {
    std::mt19937 rng(7);
    static const char* const accents[] = {"\u00e9", "\u00e8", "\u00e0", "\u00fc",
                                          "\u00f6", "\u00e7", "\u00df", "\u00c9"};
    std::string t;
    while (t.size() < kTotal) {
      int len = 2 + int(rng() % 8);
      for (int k = 0; k < len; ++k) {
        if (rng() % 20 == 0) t += accents[rng() % 8];
        else t += char('a' + rng() % 26);
      }
      t += rng() % 12 == 0 ? ", " : " ";
      if (rng() % 15 == 0) t += ".\n";
    }
    return t;
  }();
  return text;
}

std::vector<std::string> Blocks(const std::string& text) {
  std::vector<std::string> blocks;
  for (size_t at = 0; at < text.size(); at += kBlock) blocks.push_back(text.substr(at, kBlock));
  return blocks;
}

struct Input {
  std::vector<std::string> blocks;
  size_t bytes;
};

const Input& InputFor(const char* icuName) {
  static std::map<std::string, Input> cache;
  auto it = cache.find(icuName);
  if (it != cache.end()) return it->second;
  const std::string name = icuName;
  const bool western = name == "ISO-8859-1" || name == "UTF-8/western";
  const std::string& source = western ? WesternText() : Utf8Text();
  const std::string text = name == "UTF-8" || name == "UTF-8/western" ? source : IcuConvert("UTF-8", icuName, source);
  return cache[icuName] = Input{Blocks(text), text.size()};
}

// ---- ours -------------------------------------------------------------------

// Runs every block through the chain of converters, giving each block's
// final bytes to take(bytes, length).
template <class Take>
void RunChain(const Input& in, const std::vector<std::pair<int, int>>& chain, Take&& take) {
  std::vector<CharsetConverter*> convs;
  for (auto [f, t] : chain) {
    CharsetConverter* c = I18N_MakeConverter();
    I18N_SetupConverter(f, t, c);
    convs.push_back(c);
  }
  for (const std::string& b : in.blocks) {
    unsigned char* buf = reinterpret_cast<unsigned char*>(const_cast<char*>(b.data()));
    int32_t len = static_cast<int32_t>(b.size());
    unsigned char* owned = nullptr;
    for (CharsetConverter* c : convs) {
      unsigned char* out = I18N_RunConverter(c, buf, len);
      if (!out) {
        len = 0;
        break;
      }
      if (out != buf && owned) std::free(owned);
      if (out != buf) owned = out;
      buf = out;
      len = c->outputLength;
    }
    take(buf, len);
    std::free(owned);
  }
  for (CharsetConverter* c : convs) I18N_DisposeConverter(c);
}

void Ours(int64_t n, const char* inputName, const std::vector<std::pair<int, int>>& chain) {
  const Input& in = InputFor(inputName);
  for (int64_t call = 0; call < n; ++call) {
    size_t produced = 0;
    RunChain(in, chain, [&](const unsigned char*, int32_t len) { produced += len; });
    benchmark::DoNotOptimize(produced);
  }
}

// ---- ICU ----------------------------------------------------------------------

// Input names carry the text they stand for; ICU wants the charset alone.
const char* IcuCharset(const char* name) { return std::strcmp(name, "UTF-8/western") == 0 ? "UTF-8" : name; }

void Icu(int64_t n, const char* from, const char* to) {
  const Input& in = InputFor(from);
  std::vector<char> out(kBlock * 4 + 64);
  UChar pivot[1024];
  for (int64_t call = 0; call < n; ++call) {
    UErrorCode e = U_ZERO_ERROR;
    UConverter* s = ucnv_open(IcuCharset(from), &e);
    UConverter* t = ucnv_open(to, &e);
    UChar *ps = pivot, *pt = pivot;
    size_t produced = 0;
    for (size_t k = 0; k < in.blocks.size(); ++k) {
      const std::string& b = in.blocks[k];
      const char* i = b.data();
      char* o = out.data();
      e = U_ZERO_ERROR;
      ucnv_convertEx(t, s, &o, out.data() + out.size(), &i, b.data() + b.size(), pivot, &ps, &pt, pivot + 1024, false,
                     k + 1 == in.blocks.size(), &e);
      produced += o - out.data();
    }
    benchmark::DoNotOptimize(produced);
    ucnv_close(s);
    ucnv_close(t);
  }
}

// ---- iconv --------------------------------------------------------------------

void Iconv(int64_t n, const char* icuFrom, const char* from, const char* to) {
  const Input& in = InputFor(icuFrom);
  std::vector<char> out(kBlock * 4 + 64);
  for (int64_t call = 0; call < n; ++call) {
    iconv_t cd = iconv_open(to, from);
    std::string carry;
    size_t produced = 0;
    for (const std::string& b : in.blocks) {
      std::string block = carry + b;
      char* i = block.data();
      size_t il = block.size();
      char* o = out.data();
      size_t ol = out.size();
      while (il > 0 && iconv(cd, &i, &il, &o, &ol) == static_cast<size_t>(-1) && errno == EILSEQ) {
        ++i, --il;  // skip what it cannot read
      }
      carry.assign(i, il);  // an incomplete character waits for the next block
      produced += out.size() - ol;
    }
    benchmark::DoNotOptimize(produced);
    iconv_close(cd);
  }
}

// ---- the same output on every side -----------------------------------------

std::string OursOutput(const char* inputName, const std::vector<std::pair<int, int>>& chain) {
  std::string all;
  RunChain(InputFor(inputName), chain, [&](const unsigned char* buf, int32_t len) {
    all.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
  });
  return all;
}

std::string IcuOutput(const char* from, const char* to) {
  const Input& in = InputFor(from);
  std::string all;
  for (const std::string& b : in.blocks) all += b;
  return IcuConvert(IcuCharset(from), to, all);
}

std::string IconvWhole(const char* from, const char* to, std::string all) {
  iconv_t cd = iconv_open(to, from);
  std::string out(all.size() * 4 + 64, '\0');
  char* i = all.data();
  size_t il = all.size(), ol = out.size();
  char* o = out.data();
  iconv(cd, &i, &il, &o, &ol);
  iconv(cd, nullptr, nullptr, &o, &ol);
  iconv_close(cd);
  out.resize(out.size() - ol);
  return out;
}

std::string IconvOutput(const char* icuFrom, const char* from, const char* to) {
  const Input& in = InputFor(icuFrom);
  std::string all;
  for (const std::string& b : in.blocks) all += b;
  return IconvWhole(from, to, all);
}

// Where two outputs first differ, or -1 when they are the same.
long FirstDifference(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t k = 0; k < n; ++k)
    if (a[k] != b[k]) return static_cast<long>(k);
  return a.size() == b.size() ? -1 : static_cast<long>(n);
}

// The sides' medians, after checking they convert alike; false when some
// side converts the text differently.
bool Measure(int rounds) {
  struct Dir {
    const char* tag;
    const char* icuFrom;
    const char* icuTo;
    const char* iconvFrom;
    const char* iconvTo;
    std::vector<std::pair<int, int>> chain;
  };
  const Dir dirs[] = {
      {"sjis_to_utf8", "Shift_JIS", "UTF-8", "SHIFT_JIS", "UTF-8", {{260, 290}}},
      {"utf8_to_sjis", "UTF-8", "Shift_JIS", "UTF-8", "SHIFT_JIS", {{290, 260}}},
      {"eucjp_to_utf8", "EUC-JP", "UTF-8", "EUC-JP", "UTF-8", {{261, 290}}},
      {"utf8_to_eucjp", "UTF-8", "EUC-JP", "UTF-8", "EUC-JP", {{290, 261}}},
      {"iso2022jp_to_utf8", "ISO-2022-JP", "UTF-8", "ISO-2022-JP", "UTF-8", {{515, 261}, {261, 290}}},
      {"utf8_to_iso2022jp", "UTF-8", "ISO-2022-JP", "UTF-8", "ISO-2022-JP", {{290, 261}, {261, 515}}},
      {"latin1_to_utf8", "ISO-8859-1", "UTF-8", "ISO-8859-1", "UTF-8", {{2, 290}}},
      {"utf8_to_latin1", "UTF-8/western", "ISO-8859-1", "UTF-8", "ISO-8859-1", {{290, 2}}},
  };
  bool same = true;
  for (const Dir& d : dirs) {
    std::string ours = OursOutput(d.icuFrom, d.chain);
    std::string icuText = IcuOutput(d.icuFrom, d.icuTo), iconvText = IconvOutput(d.icuFrom, d.iconvFrom, d.iconvTo);
    if (std::string(d.icuTo) == "ISO-2022-JP") {
      // Ours returns to ASCII at the end of each block: the same text with
      // more escapes (ICU reads an empty segment as an error; iconv does
      // not). Compared as the text they read back to.
      ours = IconvWhole("ISO-2022-JP", "UTF-8", ours);
      icuText = IconvWhole("ISO-2022-JP", "UTF-8", icuText);
      iconvText = IconvWhole("ISO-2022-JP", "UTF-8", iconvText);
    }
    long icu = FirstDifference(ours, icuText);
    long ic = FirstDifference(ours, iconvText);
    if (icu >= 0 || ic >= 0) {
      std::fprintf(stderr, "%s: ours (%zu bytes) differs from icu at %ld, from iconv at %ld\n", d.tag, ours.size(), icu,
                   ic);
      same = false;
    }
  }
  if (!same) return false;
  // Every side of every conversion in the same rounds, the three sides of
  // a conversion side by side: a burst of load falls on all of them alike.
  std::vector<std::function<void(int64_t)>> sides;
  for (const Dir& d : dirs) {
    sides.push_back([d](int64_t n) { Ours(n, d.icuFrom, d.chain); });
    sides.push_back([d](int64_t n) { Icu(n, d.icuFrom, d.icuTo); });
    sides.push_back([d](int64_t n) { Iconv(n, d.icuFrom, d.iconvFrom, d.iconvTo); });
  }
  // Every side runs in this thread: timed on its CPU clock, so that a
  // round in which another process shares the CPU counts the side's work,
  // not its wait (a wall clock put ours at 1.3 to 1.8 times its usual time
  // for minutes while ICU and iconv moved less).
  const std::vector<double> ms = cvbench::InterleavedBatchMs(sides, rounds, 5, cvbench::Clock::kCpu);
  std::printf("%-20s %10s %10s %10s %10s %10s\n", "conversion", "ours ms", "icu ms", "iconv ms", "vs icu", "vs iconv");
  // In the order of their names, as earlier runs list them.
  std::vector<size_t> order;
  for (size_t k = 0; k < sizeof dirs / sizeof dirs[0]; ++k) order.push_back(k);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return std::strcmp(dirs[a].tag, dirs[b].tag) < 0; });
  for (size_t k : order) {
    const double t = ms[3 * k], icu = ms[3 * k + 1], ic = ms[3 * k + 2];
    std::printf("%-20s %10.4f %10.4f %10.4f %10.3f %10.3f\n", dirs[k].tag, t, icu, ic, icu > 0 ? t / icu : 0,
                ic > 0 ? t / ic : 0);
  }
  std::printf("(medians of %d rounds of about 5 ms a side, all sides in turns, on this thread's CPU clock)\n", rounds);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // --rounds=N: rounds of all sides in turns (default 61).
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 61, 3);
  return Measure(rounds) ? 0 : 1;
}
