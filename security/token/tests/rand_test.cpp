// The SHA-1 generator: step arithmetic, hand-out order, the continuous-output
// test, the process-wide generator and seeding from files and commands.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "security/token/secerr.h"
#include "security/token/sechash.h"
#include "security/token/secrand.h"
#include "testhex.h"

using sectest::ToHex;

namespace {

// A generator brought to a known state: zero state and output, then seeded.
SecRandomGenerator* Known(const char* seed) {
  SecRandomGenerator* g = SRAND_NewGenerator();
  SRAND_ClearGenerator(g);
  SRAND_SeedGenerator(g, reinterpret_cast<const uint8_t*>(seed), uint32_t(std::strlen(seed)));
  return g;
}

TEST(Random, StepMatchesItsDefinition) {
  SecRandomGenerator* g = Known("abc");
  // From zero state: output = SHA1(SHA1(seed)); state = SHA1(output + 1).
  uint8_t t[20], out[20];
  SCRY_Sha1Buffer(t, reinterpret_cast<const uint8_t*>("abc"), 3);
  SCRY_Sha1Buffer(out, t, 20);
  EXPECT_EQ(ToHex(g->output, 20), ToHex(out, 20));
  uint8_t plus1[20];
  std::memcpy(plus1, out, 20);
  for (int i = 19; i >= 0 && ++plus1[i] == 0; --i) {
  }
  uint8_t state[20];
  SCRY_Sha1Buffer(state, plus1, 20);
  EXPECT_EQ(ToHex(g->state, 20), ToHex(state, 20));
  EXPECT_EQ(g->remaining, 20u);
  SRAND_FreeGenerator(g, 1);
}

TEST(Random, SameStateSameOutputAndSeedingDiverges) {
  SecRandomGenerator* a = Known("seed");
  SecRandomGenerator* b = Known("seed");
  uint8_t x[50], y[50];
  SRAND_GenerateBytes(a, x, 50);
  SRAND_GenerateBytes(b, y, 50);
  EXPECT_EQ(ToHex(x, 50), ToHex(y, 50));
  uint8_t one = 1;
  SRAND_SeedGenerator(b, &one, 1);
  SRAND_GenerateBytes(a, x, 20);
  SRAND_GenerateBytes(b, y, 20);
  EXPECT_NE(ToHex(x, 20), ToHex(y, 20));
  SRAND_FreeGenerator(a, 1);
  SRAND_FreeGenerator(b, 1);
}

TEST(Random, BytesComeFromTheFrontOfEachBlock) {
  SecRandomGenerator* g = Known("x");
  uint8_t block[20];
  std::memcpy(block, g->output, 20);
  uint8_t out[45];
  SRAND_GenerateBytes(g, out, 0);
  EXPECT_EQ(g->remaining, 20u);
  SRAND_GenerateBytes(g, out, 20);
  EXPECT_EQ(ToHex(out, 20), ToHex(block, 20));
  EXPECT_EQ(g->remaining, 0u);

  SRAND_SeedGenerator(g, nullptr, 0);
  uint8_t first[20];
  std::memcpy(first, g->output, 20);
  SRAND_GenerateBytes(g, out, 45);
  EXPECT_EQ(ToHex(out, 20), ToHex(first, 20));
  EXPECT_EQ(g->remaining, 15u);
  // The last 5 bytes handed out are the front of the current block.
  EXPECT_EQ(ToHex(out + 40, 5), ToHex(g->output, 5));
  SRAND_FreeGenerator(g, 1);
}

TEST(Random, RepeatedBlockFailsTheStep) {
  SecRandomGenerator* g = Known("y");
  // Force the next unseeded step to reproduce the current output block.
  uint8_t zero[20] = {};
  std::memcpy(g->state, zero, 20);
  uint8_t t[20];
  SCRY_Sha1Buffer(t, zero, 20);
  std::memcpy(g->output, t, 20);
  uint8_t savedState[20];
  std::memcpy(savedState, g->state, 20);
  EXPECT_EQ(SRAND_SeedGenerator(g, nullptr, 0), -1);
  EXPECT_EQ(ToHex(g->state, 20), ToHex(savedState, 20));
  SRAND_FreeGenerator(g, 1);
}

TEST(Random, NewGeneratorsDifferThroughKernelEntropy) {
  SecRandomGenerator* a = SRAND_NewGenerator();
  SecRandomGenerator* b = SRAND_NewGenerator();
  uint8_t x[20], y[20];
  SRAND_GenerateBytes(a, x, 20);
  SRAND_GenerateBytes(b, y, 20);
  EXPECT_NE(ToHex(x, 20), ToHex(y, 20));
  EXPECT_EQ(SRAND_ReseedGenerator(a), 0);
  SRAND_FreeGenerator(a, 1);
  SRAND_FreeGenerator(b, 1);
  SRAND_FreeGenerator(nullptr, 1);
}

// No child generator before the process-wide one exists (checked when this
// test is the first to touch it, as under ctest's one-test-per-process runs).
TEST(Random, GlobalGeneratorAndChildren) {
  if (!SRAND_Global()) {
    EXPECT_EQ(SRAND_NewChildGenerator(), nullptr);
  }
  uint8_t buf[32];
  ASSERT_EQ(SRAND_GetBytes(buf, sizeof buf), 0);
  ASSERT_NE(SRAND_Global(), nullptr);
  EXPECT_EQ(SRAND_EnsureGlobal(), 0);
  EXPECT_EQ(SRAND_AddNoise("noise", 5), 0);
  EXPECT_EQ(SRAND_ReseedGlobal(), 0);
  SecRandomGenerator* child = SRAND_NewChildGenerator();
  ASSERT_NE(child, nullptr);
  uint8_t c[20];
  EXPECT_EQ(SRAND_GenerateBytes(child, c, 20), 0);
  SRAND_FreeGenerator(child, 1);
}

TEST(Random, SystemNoiseIsTimeOfDay) {
  uint8_t buf[8];
  EXPECT_EQ(SRAND_SystemNoise(buf, 8), 8u);
  EXPECT_EQ(SRAND_SystemNoise(buf, 5), 4u);
  EXPECT_EQ(SRAND_SystemNoise(buf, 3), 0u);
}

TEST(Random, SeedFileBudgetAndDirectories) {
  cvtest::TempDir dir("secrand");
  std::string big(1100000, 'q');
  ASSERT_TRUE(cvtest::WriteFile(dir / "big1", big));
  ASSERT_TRUE(cvtest::WriteFile(dir / "big2", big));
  uint64_t before = SRAND_SeedFileTotal();
  SRAND_SeedFromFile((dir / "missing").c_str());
  EXPECT_EQ(SRAND_SeedFileTotal(), before);
  SRAND_SeedFromFile(dir.path().c_str());  // a directory: status record only
  EXPECT_EQ(SRAND_SeedFileTotal(), before);
  SRAND_SeedFromFile((dir / "big1").c_str());
  uint64_t after1 = SRAND_SeedFileTotal();
  EXPECT_GT(after1, 1048576u);
  EXPECT_LE(after1, 1048576u + 8192u + before);
  SRAND_SeedFromFile((dir / "big2").c_str());
  EXPECT_LE(SRAND_SeedFileTotal(), after1 + 8192u);
}

TEST(Random, SeedingCommandsThroughTheFixedPath) {
  FILE* f = SRAND_OpenCommand("echo hello   world");
  ASSERT_NE(f, nullptr);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "hello world\n");
  int status = SRAND_CloseCommand(f);
  EXPECT_TRUE(WIFEXITED(status) || WIFSIGNALED(status));
  EXPECT_EQ(SRAND_CloseCommand(nullptr), -1);

  FILE* g = SRAND_OpenCommand("no-such-seeding-command-here");
  ASSERT_NE(g, nullptr);
  char buf[16];
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, g), 0u);
  status = SRAND_CloseCommand(g);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 127);

  // Whole start-up seeding runs to the end whatever is missing.
  SRAND_SeedFromSystem();
  uint8_t b[8];
  EXPECT_EQ(SRAND_GetBytes(b, 8), 0);
  EXPECT_FALSE(SRAND_ProbePending());
}

std::string ReadAll(FILE* f) {
  std::string out;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

// The child's set-up: no standard input, no descriptor of ours above the
// standard three (even one without close-on-exec), the fixed search path,
// shell and field separators over the rest of our environment.
TEST(Random, SeedingCommandGetsOnlyItsPipeAndTheFixedEnvironment) {
  int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  setenv("CV_SEED_TEST_VAR", "kept", 1);
  FILE* f = SRAND_OpenCommand("ls /proc/self/fd");
  ASSERT_NE(f, nullptr);
  // ls's own directory takes the lowest free number, the closed input's.
  EXPECT_EQ(ReadAll(f), "0\n1\n2\n");
  SRAND_CloseCommand(f);
  f = SRAND_OpenCommand("env");
  ASSERT_NE(f, nullptr);
  std::string env = "\n" + ReadAll(f);
  SRAND_CloseCommand(f);
  close(leaked);
  unsetenv("CV_SEED_TEST_VAR");
  EXPECT_NE(env.find("\nPATH=/bin:/usr/bin:/sbin:/usr/sbin:/etc:/usr/etc\n"), std::string::npos) << env;
  EXPECT_NE(env.find("\nSHELL=/bin/sh\n"), std::string::npos);
  EXPECT_NE(env.find("\nIFS= \t\n"), std::string::npos);
  EXPECT_NE(env.find("\nCV_SEED_TEST_VAR=kept\n"), std::string::npos);
}

// The seeding command runs while the program goes on. These tests bring the
// process-wide generator to a known state and compare it with a generator
// given the same seeds one after another, as when the command is waited for.
class SeedProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SRAND_EnsureGlobal(), 0);
    SRAND_ClearGenerator(SRAND_Global());  // also ends a probe still running
    ref_ = SRAND_NewGenerator();
    SRAND_ClearGenerator(ref_);
  }
  void TearDown() override { SRAND_FreeGenerator(ref_, 1); }

  // An executable script in the test's folder.
  std::string Script(const std::string& name, const std::string& body) {
    std::string path = dir_ / name;
    EXPECT_TRUE(cvtest::WriteFile(path, "#!/bin/sh\n" + body + "\n"));
    chmod(path.c_str(), 0755);
    return path;
  }
  void RefSeed(const std::string& seed) {
    SRAND_SeedGenerator(ref_, reinterpret_cast<const uint8_t*>(seed.data()), uint32_t(seed.size()));
  }
  std::string GlobalState() { return ToHex(SRAND_Global()->state, 20); }
  // The next n bytes handed out by the process-wide generator and by the
  // reference one, as hex; empty when the generator refuses.
  std::string GlobalBytes(uint32_t n) {
    std::vector<uint8_t> b(n);
    if (SRAND_GetBytes(b.data(), n) != 0) return "";
    return ToHex(b.data(), n);
  }
  std::string RefBytes(uint32_t n) {
    std::vector<uint8_t> b(n);
    SRAND_GenerateBytes(ref_, b.data(), n);
    return ToHex(b.data(), n);
  }

  cvtest::TempDir dir_{"seedprobe"};
  SecRandomGenerator* ref_ = nullptr;
};

TEST_F(SeedProbe, OutputGoesInAheadOfLaterNoiseBeforeAnyByteIsHandedOut) {
  // More than a chunk, so that the output goes in as two seeds, as read.
  std::string data(9000, 0);
  for (size_t i = 0; i < data.size(); i++) data[i] = char('a' + i % 23);
  ASSERT_TRUE(cvtest::WriteFile(dir_ / "data", data));
  std::string slow = Script("slow", "sleep 0.5\ncat " + dir_ / "data");
  ASSERT_EQ(SRAND_StartProbe(slow.c_str()), 0);
  std::string start = GlobalState();
  EXPECT_EQ(SRAND_AddNoise("first", 5), 0);
  EXPECT_EQ(SRAND_AddNoise("second", 6), 0);
  EXPECT_TRUE(SRAND_ProbePending());
  EXPECT_EQ(GlobalState(), start) << "noise went in ahead of the command's output";

  std::string got = GlobalBytes(40);
  ASSERT_FALSE(got.empty());
  EXPECT_FALSE(SRAND_ProbePending());
  RefSeed(data.substr(0, 8192));
  RefSeed(data.substr(8192));
  RefSeed("first");
  RefSeed("second");
  EXPECT_EQ(got, RefBytes(40));
}

TEST_F(SeedProbe, EndedCommandGoesInWithTheNextNoise) {
  ASSERT_EQ(SRAND_StartProbe(Script("quick", "printf probe-output").c_str()), 0);
  usleep(300000);  // the command ends meanwhile; nothing asks for it
  EXPECT_TRUE(SRAND_ProbePending());
  EXPECT_EQ(SRAND_AddNoise("x", 1), 0);
  EXPECT_FALSE(SRAND_ProbePending());
  RefSeed("probe-output");
  RefSeed("x");
  EXPECT_EQ(GlobalState(), ToHex(ref_->state, 20));
}

TEST_F(SeedProbe, FailedCommandLeavesTheNoiseBehindItInOrder) {
  ASSERT_EQ(SRAND_StartProbe("no-such-seeding-probe"), 0);  // the child exits 127
  EXPECT_EQ(SRAND_AddNoise("a", 1), 0);
  EXPECT_EQ(SRAND_AddNoise("b", 1), 0);
  std::string got = GlobalBytes(20);
  ASSERT_FALSE(got.empty());
  RefSeed("a");
  RefSeed("b");
  EXPECT_EQ(got, RefBytes(20));
}

// Each use of the generator other than adding noise waits for the command
// and takes its output first.
TEST_F(SeedProbe, OtherUsesWaitForTheCommand) {
  std::string slow = Script("slow", "sleep 0.2\nprintf P");

  ASSERT_EQ(SRAND_StartProbe(slow.c_str()), 0);
  EXPECT_EQ(SRAND_SeedGenerator(SRAND_Global(), reinterpret_cast<const uint8_t*>("z"), 1), 0);
  EXPECT_FALSE(SRAND_ProbePending());
  RefSeed("P");
  RefSeed("z");
  EXPECT_EQ(GlobalState(), ToHex(ref_->state, 20));

  // Key generation draws its child generator's seed from the process-wide one.
  ASSERT_EQ(SRAND_StartProbe(slow.c_str()), 0);
  SecRandomGenerator* child = SRAND_NewChildGenerator();
  ASSERT_NE(child, nullptr);
  SRAND_FreeGenerator(child, 1);
  EXPECT_FALSE(SRAND_ProbePending());
  RefSeed("P");
  RefBytes(20);  // the child's seed
  EXPECT_EQ(GlobalState(), ToHex(ref_->state, 20));

  ASSERT_EQ(SRAND_StartProbe(slow.c_str()), 0);
  EXPECT_EQ(SRAND_ReseedGlobal(), 0);
  EXPECT_FALSE(SRAND_ProbePending());

  // One child at a time: another command waits for the probe to end.
  ASSERT_EQ(SRAND_StartProbe(slow.c_str()), 0);
  FILE* f = SRAND_OpenCommand("echo other");
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(SRAND_ProbePending());
  char line[16] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "other\n");
  SRAND_CloseCommand(f);
}

// Noise waiting behind the probe outgrows its first buffers (each growth
// copies and wipes the digests) and still goes in whole and in order.
TEST_F(SeedProbe, ManyWaitingNoisesGoInInOrder) {
  ASSERT_EQ(SRAND_StartProbe(Script("slow", "sleep 0.2\nprintf P").c_str()), 0);
  for (int i = 0; i < 100; i++) {
    std::string n = "noise" + std::to_string(i);
    ASSERT_EQ(SRAND_AddNoise(n.data(), uint32_t(n.size())), 0);
  }
  EXPECT_TRUE(SRAND_ProbePending());
  std::string got = GlobalBytes(20);
  ASSERT_FALSE(got.empty());
  RefSeed("P");
  for (int i = 0; i < 100; i++) RefSeed("noise" + std::to_string(i));
  EXPECT_EQ(got, RefBytes(20));
}

// A command started early runs once; its output waits untouched until the
// probe of the same command, and then goes in at the probe's place in the
// order, as if the probe had started it. A probe of another command starts
// its own and leaves the early one waiting.
TEST_F(SeedProbe, PrestartedCommandGoesInAtItsProbe) {
  std::string runs = dir_ / "runs";
  std::string early = Script("early", "echo run >> " + runs + "\nprintf early-output");
  std::string other = Script("other", "printf other-output");
  ASSERT_EQ(SRAND_PrestartProbe(early.c_str()), 0);
  EXPECT_EQ(SRAND_PrestartProbe(early.c_str()), 0);   // already waiting
  EXPECT_EQ(SRAND_PrestartProbe(other.c_str()), -1);  // one at a time
  for (int i = 0; i < 1000 && cvtest::ReadFile(runs).empty(); i++) usleep(5000);
  usleep(50000);
  EXPECT_FALSE(SRAND_ProbePending());
  EXPECT_EQ(SRAND_AddNoise("a", 1), 0);
  RefSeed("a");
  EXPECT_EQ(GlobalState(), ToHex(ref_->state, 20)) << "the early command's output went in before its probe";

  ASSERT_EQ(SRAND_StartProbe(other.c_str()), 0);
  EXPECT_EQ(SRAND_AddNoise("b", 1), 0);
  ASSERT_EQ(SRAND_StartProbe(early.c_str()), 0);
  EXPECT_EQ(SRAND_AddNoise("c", 1), 0);
  std::string got = GlobalBytes(20);
  ASSERT_FALSE(got.empty());
  EXPECT_FALSE(SRAND_ProbePending());
  RefSeed("other-output");
  RefSeed("b");
  RefSeed("early-output");
  RefSeed("c");
  EXPECT_EQ(got, RefBytes(20));
  EXPECT_EQ(cvtest::ReadFile(runs), "run\n") << "the early command ran again";

  // Taken: the next probe of it starts it anew.
  ASSERT_EQ(SRAND_StartProbe(early.c_str()), 0);
  ASSERT_FALSE(GlobalBytes(20).empty());
  EXPECT_EQ(cvtest::ReadFile(runs), "run\nrun\n");
}

std::atomic<int> g_reaped{0};
int g_reapedPipe[2] = {-1, -1};  // a byte for every child reaped
void Reap(int) {
  int saved = errno;
  int reaped = 0;
  while (waitpid(-1, nullptr, WNOHANG) > 0) reaped++;
  // The byte goes once the reaping is over: the handler may run on another
  // thread, and a test that goes on at the byte must not have its next
  // child taken by a waitpid still under way.
  if (reaped) {
    g_reaped += reaped;
    if (g_reapedPipe[1] >= 0) (void)!write(g_reapedPipe[1], "r", 1);
  }
  errno = saved;
}

// The probe runs under the program's own reaper, which stays in force all
// along (other children are reaped meanwhile), may collect the probe's child
// first, and the probe's output still goes in. A command opened directly
// still has the default action while it runs, and the reaper comes back.
TEST_F(SeedProbe, ProbeLeavesTheChildReaperInForce) {
  struct sigaction reaper, was, now;
  std::memset(&reaper, 0, sizeof reaper);
  reaper.sa_handler = Reap;
  sigfillset(&reaper.sa_mask);
  ASSERT_EQ(pipe2(g_reapedPipe, O_CLOEXEC), 0);
  ASSERT_EQ(sigaction(SIGCHLD, &reaper, &was), 0);
  g_reaped = 0;
  ASSERT_EQ(SRAND_StartProbe(Script("quick", "printf probe-output").c_str()), 0);
  sigaction(SIGCHLD, nullptr, &now);
  EXPECT_EQ(now.sa_handler, Reap);
  // Waits for the reaper's byte, however long a loaded machine takes.
  char byte;
  ssize_t got;
  while ((got = read(g_reapedPipe[0], &byte, 1)) < 0 && errno == EINTR) {
  }
  EXPECT_EQ(got, 1);
  EXPECT_EQ(g_reaped, 1) << "the reaper did not collect the probe's child";
  EXPECT_TRUE(SRAND_ProbePending());
  EXPECT_EQ(SRAND_AddNoise("x", 1), 0);
  EXPECT_FALSE(SRAND_ProbePending());
  RefSeed("probe-output");
  RefSeed("x");
  EXPECT_EQ(GlobalState(), ToHex(ref_->state, 20));
  sigaction(SIGCHLD, nullptr, &now);
  EXPECT_EQ(now.sa_handler, Reap);

  FILE* f = SRAND_OpenCommand("echo direct");
  ASSERT_NE(f, nullptr);
  sigaction(SIGCHLD, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  EXPECT_EQ(ReadAll(f), "direct\n");
  // The end of its output is not yet the end of the command: wait, without
  // reaping, for it to exit, so that its status is the one it exited with
  // (a command still running when closed is killed).
  siginfo_t info;
  while (waitid(P_ALL, 0, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  int status = SRAND_CloseCommand(f);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  sigaction(SIGCHLD, nullptr, &now);
  EXPECT_EQ(now.sa_handler, Reap);
  sigaction(SIGCHLD, &was, nullptr);
  close(g_reapedPipe[0]);
  close(g_reapedPipe[1]);
  g_reapedPipe[0] = g_reapedPipe[1] = -1;
}

}  // namespace
