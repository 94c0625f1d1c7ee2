// The locale glue's converters on 10 MB of text against glibc iconv on the
// same text in the same run (charset to hub text and back; iconv's side is
// UTF-32 in host order; both sides must give the same text first), and the
// calendar's date-time parsing against libical's icaltime_from_string on
// the same texts, which must read to the same times. Every side is timed
// in the same rounds, in turns (--rounds=N, default 21), on the thread's
// CPU clock; the ratio table compares each side's median.
#include <benchmark/benchmark.h>

#include <iconv.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <libical/ical.h>

#include "bench/ratio_reporter.h"
#include "calendar/objects/calvixdatetime.h"
#include "calendar/services/locale/nlsbuiltin.h"

namespace {

constexpr size_t kSize = 10 << 20;

// Mostly ASCII prose with Latin-1 letters and, for the Unicode charsets,
// some CJK, as mail text is.
std::u32string SampleText(bool wide) {
  std::mt19937 rng(42);
  std::u32string s;
  s.reserve(kSize);
  while (s.size() < kSize) {
    unsigned k = rng() % 100;
    if (k < 80) s += static_cast<char32_t>("abcdefghijklmnopqrstuvwxyz    ,.ETAOIN"[rng() % 38]);
    else if (k < 92 || !wide) s += static_cast<char32_t>(0xC0 + rng() % 0x3F);
    else s += static_cast<char32_t>(0x4E00 + rng() % 0x2000);
  }
  return s;
}

std::string Iconv(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  std::string out(in.size() * 4 + 64, '\0');
  char* src = const_cast<char*>(in.data());
  size_t left = in.size(), room = out.size();
  char* dst = out.data();
  iconv(cd, &src, &left, &dst, &room);
  iconv_close(cd);
  out.resize(out.size() - room);
  return out;
}

struct Charset {
  const char* tag;
  const char* iconvName;
  TEncodingConverter* (*reader)();
  TEncodingConverter* (*writer)();
  bool wide;
};

const Charset kCharsets[] = {
    {"utf8", "UTF-8", NewUTF8ToUnicodeEncodingConverter, NewUnicodeToUTF8EncodingConverter, true},
    {"latin1", "ISO-8859-1", NewLatin1ToUnicodeEncodingConverter, NewUnicodeToLatin1EncodingConverter, false},
    {"utf7", "UTF-7", NewUTF7ToUnicodeEncodingConverter, NewUnicodeToUTF7EncodingConverter, true},
    {"imap", "UTF-7-IMAP", NewModifiedUTF7ToUnicodeEncodingConverter, NewUnicodeToModifiedUTF7EncodingConverter, true},
    {"macroman", "MACINTOSH", NewMacRomanToUnicodeEncodingConverter, NewUnicodeToMacRomanEncodingConverter, false},
};

struct Inputs {
  std::string hub;    // UTF-32 host order, as iconv and the glue both take it
  std::string bytes;  // the text in the charset
};

const Inputs& InputsFor(const Charset& c) {
  static std::vector<Inputs> all(sizeof kCharsets / sizeof kCharsets[0]);
  Inputs& in = all[&c - kCharsets];
  if (in.hub.empty() && std::strcmp(c.tag, "macroman") == 0) {
    // Mac Roman cannot hold every Latin-1 letter: start from its bytes,
    // those of the upper half that both tables read alike (glibc's and
    // ours differ on a few, such as 0xBD and 0xF0).
    std::string upper;
    {
      std::string all;
      for (int b = 0x80; b < 0x100; ++b) all += static_cast<char>(b);
      std::string theirs = Iconv("UTF-32LE", c.iconvName, all);
      std::vector<uint32_t> ours(all.size() + 16);
      TEncodingConverter* conv = c.reader();
      int32_t written = 0, used = 0;
      conv->Convert(ours.data(), &written, static_cast<int32_t>(ours.size() * 4), all.data(),
                    static_cast<int32_t>(all.size()), &used);
      conv->Release();
      for (size_t k = 0; k < all.size(); ++k)
        if (theirs.size() >= 4 * (k + 1) && std::memcmp(&ours[k], &theirs[4 * k], 4) == 0) upper += all[k];
      if (upper.empty()) upper = "a";
    }
    std::mt19937 rng(42);
    in.bytes.resize(kSize);
    for (char& b : in.bytes) b = rng() % 100 < 80 ? static_cast<char>('a' + rng() % 26) : upper[rng() % upper.size()];
    in.hub = Iconv("UTF-32LE", c.iconvName, in.bytes);
  } else if (in.hub.empty()) {
    std::u32string text = SampleText(c.wide);
    in.hub.assign(reinterpret_cast<const char*>(text.data()), text.size() * 4);
    in.bytes = Iconv(c.iconvName, "UTF-32LE", in.hub);
  }
  return in;
}

// One whole conversion by each side, for the check before timing; the
// byte counts written, and whether all the input was taken.
std::string OursWhole(const Charset& c, bool read, bool* all) {
  const Inputs& in = InputsFor(c);
  const std::string& source = read ? in.bytes : in.hub;
  TEncodingConverter* conv = read ? c.reader() : c.writer();
  std::string out(in.hub.size() * 2 + 16, '\0');
  int32_t written = 0, used = 0;
  conv->Convert(out.data(), &written, static_cast<int32_t>(out.size()), source.data(),
                static_cast<int32_t>(source.size()), &used);
  conv->Release();
  *all = used == static_cast<int32_t>(source.size());
  out.resize(static_cast<size_t>(written));
  return out;
}

// Each charset's reading and writing must give iconv's bytes (UTF-7 and
// its IMAP form may encode a text more than one way: compared read back).
bool SameOutputs() {
  bool same = true;
  for (const Charset& c : kCharsets) {
    const Inputs& in = InputsFor(c);
    bool allRead = false, allWritten = false;
    std::string read = OursWhole(c, true, &allRead), written = OursWhole(c, false, &allWritten);
    bool readSame = read == in.hub;
    bool writtenSame = written == in.bytes;
    if (!writtenSame && c.wide && std::strncmp(c.iconvName, "UTF-7", 5) == 0)
      writtenSame = Iconv("UTF-32LE", c.iconvName, written) == in.hub;
    if (!readSame) {
      size_t k = 0;
      while (k + 4 <= read.size() && k + 4 <= in.hub.size() && std::memcmp(&read[k], &in.hub[k], 4) == 0) k += 4;
      uint32_t a = 0, b = 0;
      if (k + 4 <= read.size()) std::memcpy(&a, &read[k], 4);
      if (k + 4 <= in.hub.size()) std::memcpy(&b, &in.hub[k], 4);
      std::fprintf(stderr, "%s: character %zu reads as U+%04X, iconv's U+%04X\n", c.tag, k / 4, a, b);
    }
    if (!allRead || !allWritten || !readSame || !writtenSame) {
      std::fprintf(stderr, "%s: read %s (%zu of %zu bytes%s), written %s (%zu of %zu bytes%s)\n", c.tag,
                   readSame ? "same" : "differs", read.size(), in.hub.size(), allRead ? "" : ", input left",
                   writtenSame ? "same" : "differs", written.size(), in.bytes.size(), allWritten ? "" : ", input left");
      same = false;
    }
  }
  return same;
}

// A side makes n whole conversions of the text, each with a new converter
// (one left in a charset's shifted state would start the next text
// otherwise); the output buffer (and iconv's descriptor, reset before each
// text) is made once, before the rounds.
std::function<void(int64_t)> OursSide(const Charset* c, bool read) {
  const Inputs& in = InputsFor(*c);
  const std::string& source = read ? in.bytes : in.hub;
  // Reading writes UTF-32, four bytes a character of the charset's text at most.
  auto out = std::make_shared<std::vector<char>>(read ? in.bytes.size() * 4 + 64 : in.hub.size() * 2 + 16);
  return [c, read, out, &source](int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
      TEncodingConverter* conv = read ? c->reader() : c->writer();
      int32_t written = 0, used = 0;
      conv->Convert(out->data(), &written, static_cast<int32_t>(out->size()), source.data(),
                    static_cast<int32_t>(source.size()), &used);
      benchmark::DoNotOptimize(written);
      conv->Release();
    }
  };
}

std::function<void(int64_t)> PeerSide(const Charset* c, bool read) {
  const Inputs& in = InputsFor(*c);
  const std::string& source = read ? in.bytes : in.hub;
  auto out = std::make_shared<std::vector<char>>(in.hub.size() * 2 + 16);
  std::shared_ptr<void> cd(read ? iconv_open("UTF-32LE", c->iconvName) : iconv_open(c->iconvName, "UTF-32LE"),
                           [](void* d) { iconv_close(static_cast<iconv_t>(d)); });
  return [cd, out, &source](int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
      iconv_t d = static_cast<iconv_t>(cd.get());
      iconv(d, nullptr, nullptr, nullptr, nullptr);
      char* src = const_cast<char*>(source.data());
      size_t left = source.size(), room = out->size();
      char* dst = out->data();
      iconv(d, &src, &left, &dst, &room);
      benchmark::DoNotOptimize(room);
    }
  };
}

std::vector<std::string> DateTexts() {
  std::mt19937 rng(3);
  std::vector<std::string> texts;
  for (int i = 0; i < 10000; ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02dZ", 1990 + static_cast<int>(rng() % 40),
                  1 + static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 28), static_cast<int>(rng() % 24),
                  static_cast<int>(rng() % 60), static_cast<int>(rng() % 60));
    texts.push_back(buf);
  }
  return texts;
}

// The texts whose times differ between ours (milliseconds) and libical's.
int DateTimeDifferences() {
  int n = 0;
  CalvixDateTime d(0.0);
  for (const std::string& t : DateTexts()) {
    d.setFromText(icu::UnicodeString(t.c_str(), -1, US_INV), nullptr);
    double theirs = static_cast<double>(icaltime_as_timet(icaltime_from_string(t.c_str())));
    if (d.getTime() != theirs * 1000) {
      if (n == 0) std::fprintf(stderr, "%s: ours %.0f ms, libical %.0f s\n", t.c_str(), d.getTime(), theirs);
      ++n;
    }
  }
  return n;
}

void OursDateTimes(int64_t n) {
  static const std::vector<icu::UnicodeString> unicode = [] {
    std::vector<icu::UnicodeString> u;
    for (const auto& t : DateTexts()) u.emplace_back(t.c_str(), -1, US_INV);
    return u;
  }();
  CalvixDateTime d(0.0);
  for (int64_t i = 0; i < n; ++i)
    for (const auto& t : unicode) {
      d.setFromText(t, nullptr);
      benchmark::DoNotOptimize(d.getTime());
    }
}

void PeerDateTimes(int64_t n) {
  static const std::vector<std::string> texts = DateTexts();
  for (int64_t i = 0; i < n; ++i)
    for (const auto& t : texts) {
      struct icaltimetype v = icaltime_from_string(t.c_str());
      benchmark::DoNotOptimize(icaltime_as_timet(v));
    }
}

}  // namespace

int main(int argc, char** argv) {
  if (!SameOutputs()) return 1;
  if (int n = DateTimeDifferences()) {
    std::fprintf(stderr, "%d date-times read differently\n", n);
    return 1;
  }
  // --rounds=N: rounds of all sides in turns (default 21).
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 21, 3);
  benchmark::Initialize(&argc, argv);
  // Every pair in the same rounds, each pair's two sides side by side: a
  // burst of load falls on both sides of every pair alike.
  std::vector<cvbench::BatchPair> pairs;
  for (const Charset& c : kCharsets) {
    std::string tag = c.tag;
    pairs.push_back({tag + "_read", OursSide(&c, true), PeerSide(&c, true)});
    pairs.push_back({tag + "_write", OursSide(&c, false), PeerSide(&c, false)});
  }
  pairs.push_back({"datetime_parse", OursDateTimes, PeerDateTimes});
  // Every side runs in this thread: timed on its CPU clock, so that a round
  // another process shares the CPU with counts the conversion, not the wait
  // (on the wall clock iconv's Latin-1 reading moved by a quarter between
  // runs on a busy machine, ours by a fifteenth).
  cvbench::RegisterInterleavedPairs("peer", pairs, rounds, benchmark::kMillisecond, 5, cvbench::Clock::kCpu);
  cvbench::RatioReporter reporter("peer", "converter (peer: glibc iconv; datetime: libical)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("(medians of %d rounds, all sides in turns, on this thread's CPU clock)\n", rounds);
  return 0;
}
