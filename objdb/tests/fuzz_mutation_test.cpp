// Mutated database files through the fuzz target: byte flips, stomped
// words and cut files of every seed in the corpus. Nothing may crash or
// hang (run it under the sanitizers), and the database must stay usable for
// the next file.
#include <gtest/gtest.h>
#include "objdb/tests/objdb_test_util.h"

#include <dirent.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "tests/fuzz/objdb/open_database_fuzz.cpp"

namespace {

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> out;
  const std::string dir = OBJDB_CORPUS_DIR;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.push_back(dir + "/" + e->d_name);
    closedir(d);
  }
  return out;
}

TEST(FuzzMutations, DamagedFilesEndInFailuresOnly) {
  std::vector<std::string> files = CorpusFiles();
  ASSERT_GE(files.size(), 5u) << "corpus missing";
  std::mt19937 rng(424242);
  const auto start = std::chrono::steady_clock::now();
  int runs = 0;
  // OBJDB_FUZZ_ROUNDS runs a longer search by hand.
  const char* rounds = std::getenv("OBJDB_FUZZ_ROUNDS");
  const int perSeed = rounds ? std::atoi(rounds) : 300;
  if (const char* seed = std::getenv("OBJDB_FUZZ_SEED")) rng.seed(static_cast<uint32_t>(std::atoi(seed)));
  for (const std::string& file : files) {
    const std::vector<uint8_t> seed = objdb_test::ReadFile(file);
    for (int i = 0; i < perSeed; ++i) {
      std::vector<uint8_t> bytes = seed;
      const int kind = static_cast<int>(rng() % 4);
      if (bytes.empty()) bytes.push_back(0);
      if (kind == 0) {
        for (int k = 0; k < 1 + static_cast<int>(rng() % 8); ++k) bytes[rng() % bytes.size()] ^= 1u << (rng() % 8);
      } else if (kind == 1 && bytes.size() >= 4) {
        // A whole word replaced: marks, counts and lengths become wild.
        const size_t at = rng() % (bytes.size() - 3);
        const uint32_t values[] = {0, 1, 255, 256, 0x7FFFFFFF, 0xFFFFFFFF, static_cast<uint32_t>(rng())};
        uint32_t v = values[rng() % 7];
        for (int b = 0; b < 4; ++b) bytes[at + b] = static_cast<uint8_t>(v >> (24 - 8 * b));
      } else if (kind == 2) {
        bytes.resize(rng() % (bytes.size() + 1));
      } else {
        // A node's count byte set beyond the node's room.
        const size_t at = 256 + 7 + 264 * (rng() % 8);
        if (at < bytes.size()) bytes[at] = static_cast<uint8_t>(33 + rng() % 200);
      }
      const int32_t inUse = NeoMemory().inUse;
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++runs;
      // Every object the run made is gone again, failure or not.
      ASSERT_EQ(NeoMemory().inUse, inUse) << file << " mutation " << i;
      ASSERT_EQ(NeoTopFailFrame(), nullptr);
      ASSERT_EQ(NeoCurrentDatabase(), nullptr);
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(runs, 7 * perSeed);
  if (!rounds) {
    EXPECT_LT(seconds, 120.0);
  }
}

}  // namespace
