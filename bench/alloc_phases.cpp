// Three allocation phases a program goes through, timed one after another in
// one process: small mixed blocks (10,000 live, 16 to 2048 bytes, each step
// frees one at random and allocates another), large blocks (500 live, 4 to
// 64 KB, every page of a new block written), and realloc growth (buffers
// grown by appends up to 64 KB, then dropped), and release (a structure of
// 100,000 small objects with their keys and some node blocks built, then
// freed in the order it was built, as a database closes). The same source is built
// against the runtime's exported allocator and against the C library's;
// bench/alloc_compare.py runs both, and the C library's build under the
// other allocators, and prints the ratios. Prints one line per phase with
// its nanoseconds and a checksum of what the program read back, then the
// peak resident size. Arguments: a scale for the step counts, and the phases
// to run (names separated by commas; all when absent).
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

uint64_t g_x = 0x9E3779B97F4A7C15ull;
uint64_t Next() {
  g_x ^= g_x << 13;
  g_x ^= g_x >> 7;
  g_x ^= g_x << 17;
  return g_x;
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

uint64_t SmallMixed(size_t steps) {
  constexpr size_t kLive = 10000;
  std::vector<unsigned char*> live(kLive);
  uint64_t sum = 0;
  for (auto& p : live) {
    p = static_cast<unsigned char*>(malloc(16 + Next() % 2033));
    p[0] = 1;
  }
  for (size_t i = 0; i < steps; ++i) {
    unsigned char*& p = live[Next() % kLive];
    sum += p[0];
    free(p);
    size_t n = 16 + Next() % 2033;
    p = static_cast<unsigned char*>(malloc(n));
    memset(p, static_cast<int>(i & 0x7f), 16);
  }
  for (auto p : live) free(p);
  return sum;
}

uint64_t Large(size_t steps) {
  constexpr size_t kLive = 500;
  std::vector<unsigned char*> live(kLive);
  std::vector<size_t> size(kLive);
  uint64_t sum = 0;
  auto make = [&](size_t k, unsigned char tag) {
    size[k] = 4096 + Next() % (60 * 1024 + 1);
    live[k] = static_cast<unsigned char*>(malloc(size[k]));
    for (size_t off = 0; off < size[k]; off += 4096) live[k][off] = tag;
    live[k][size[k] - 1] = tag;
  };
  for (size_t k = 0; k < kLive; ++k) make(k, 1);
  for (size_t i = 0; i < steps; ++i) {
    size_t k = Next() % kLive;
    sum += live[k][0] + live[k][size[k] - 1];
    free(live[k]);
    make(k, static_cast<unsigned char>(i & 0x7f));
  }
  for (auto p : live) free(p);
  return sum;
}

uint64_t ReallocGrowth(size_t rounds) {
  constexpr size_t kBuffers = 64;
  uint64_t sum = 0;
  std::vector<char*> buf(kBuffers);
  std::vector<size_t> len(kBuffers);
  for (size_t r = 0; r < rounds; ++r) {
    for (size_t k = 0; k < kBuffers; ++k) {
      buf[k] = nullptr;
      len[k] = 0;
    }
    // Interleaved appends, as several strings built at once grow.
    for (size_t step = 0; step < 1024; ++step)
      for (size_t k = 0; k < kBuffers; ++k) {
        size_t add = 16 + (Next() % 96);
        buf[k] = static_cast<char*>(realloc(buf[k], len[k] + add));
        memset(buf[k] + len[k], 'a' + static_cast<int>(k % 26), add);
        len[k] += add;
      }
    for (size_t k = 0; k < kBuffers; ++k) {
      sum += static_cast<unsigned char>(buf[k][len[k] / 2]) + len[k];
      free(buf[k]);
    }
  }
  return sum;
}

uint64_t Release(size_t rounds) {
  constexpr size_t kObjects = 100000;
  std::vector<unsigned char*> blocks;
  blocks.reserve(kObjects * 2 + kObjects / 12);
  uint64_t sum = 0;
  for (size_t r = 0; r < rounds; ++r) {
    blocks.clear();
    for (size_t i = 0; i < kObjects; ++i) {
      auto* o = static_cast<unsigned char*>(malloc(48 + Next() % 48));
      auto* k = static_cast<unsigned char*>(malloc(16 + Next() % 32));
      o[0] = static_cast<unsigned char>(i);
      k[0] = 1;
      blocks.push_back(o);
      blocks.push_back(k);
      if (i % 12 == 0) {
        auto* n = static_cast<unsigned char*>(malloc(256 + Next() % 768));
        n[0] = 2;
        blocks.push_back(n);
      }
    }
    for (unsigned char* b : blocks) {
      sum += b[0];
      free(b);
    }
  }
  return sum;
}

bool Listed(const char* list, const char* name) {
  size_t n = strlen(name);
  for (const char* at = list; *at;) {
    const char* end = strchr(at, ',');
    size_t len = end ? static_cast<size_t>(end - at) : strlen(at);
    if (len == n && strncmp(at, name, n) == 0) return true;
    if (!end) break;
    at = end + 1;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  double scale = argc > 1 ? atof(argv[1]) : 1.0;
  const char* only = argc > 2 ? argv[2] : nullptr;
  struct Phase {
    const char* name;
    uint64_t (*run)(size_t);
    size_t count;
  } phases[] = {
      {"small", SmallMixed, static_cast<size_t>(2000000 * scale)},
      {"large", Large, static_cast<size_t>(200000 * scale)},
      {"realloc", ReallocGrowth, static_cast<size_t>(40 * scale)},
      {"release", Release, static_cast<size_t>(20 * scale)},
  };
  for (const Phase& p : phases) {
    if (only && !Listed(only, p.name)) continue;
    double t0 = Now();
    uint64_t sum = p.run(p.count);
    double t1 = Now();
    printf("%s %.0f %llu\n", p.name, (t1 - t0) * 1e9, static_cast<unsigned long long>(sum));
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  printf("peak_kb %ld\n", ru.ru_maxrss);
  return 0;
}
