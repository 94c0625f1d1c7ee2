// The collected heap against live threads: roots on other threads' stacks,
// finalizers on the finalizer thread, weak references, big segments.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/rtgc.h"
#include "runtime/rtinit.h"
#include "runtime/rtmonitor.h"
#include "runtime/rtthread.h"

namespace {

// Addresses are kept masked so that the test's own frames hold no pointer
// the collector could take for a root.
constexpr uintptr_t kMask = 0x5A5A5A5A5A5A5A5Aull;
uintptr_t Hide(const void* p) { return reinterpret_cast<uintptr_t>(p) ^ kMask; }

// Unoptimised and sanitizer builds spill every temporary to the stack, where
// conservative scanning finds stale copies: there a dead block may survive a
// collection, and only the survival of live ones can be checked.
#if defined(__has_feature)
#define CV_HAS_FEATURE(x) __has_feature(x)  // clang names its sanitizers only so
#else
#define CV_HAS_FEATURE(x) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || CV_HAS_FEATURE(address_sanitizer) || !defined(__OPTIMIZE__)
constexpr bool kStacksAreTidy = false;
#else
constexpr bool kStacksAreTidy = true;
#endif
#define EXPECT_SWEPT(a, b) \
  do {                     \
    if (kStacksAreTidy) {  \
      EXPECT_EQ(a, b);     \
    }                      \
  } while (0)

int freedCount;
uintptr_t lastFreed;
void CountFree(void* body) {
  freedCount++;
  lastFreed = Hide(body);
}

int finalizedCount;
std::string finalizerThreadName;
void Finalize(void*) {
  finalizedCount++;
  finalizerThreadName = PR_ThreadName(PR_ThreadSelf());
}

// A scanned holder: word 0 is a strong reference, word 1 a weak one.
void ScanHolder(void* body) { PR_GcInfo()->processRootPointer(static_cast<void**>(body)[0]); }
size_t WeakOffset(void*) { return sizeof(void*); }

int plainType, finalType, holderType;

void InitOnce() {
  static bool done;
  if (done) return;
  done = true;
  PR_Init("main", 24, 0, 0);
  ASSERT_EQ(PR_GcInit(0, 0, 0), 0);
  GCType plain{};
  plain.free = CountFree;
  plain.kind = 'U';
  plainType = PR_GcRegisterType(&plain);
  GCType fin{};
  fin.finalize = Finalize;
  fin.free = CountFree;
  fin.kind = 'F';
  finalType = PR_GcRegisterType(&fin);
  GCType holder{};
  holder.scan = ScanHolder;
  holder.weakOffset = WeakOffset;
  holder.kind = 'W';
  holderType = PR_GcRegisterType(&holder);
  ASSERT_GE(plainType, 0);
  ASSERT_GE(finalType, 0);
  ASSERT_GE(holderType, 0);
}

class GcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitOnce();
    // Leave nothing from an earlier test to be swept now.
    PR_GcCollectAndFinalize();
    freedCount = 0;
    finalizedCount = 0;
    lastFreed = 0;
  }
};

// Conservative scanning sees stale words in frames reused by later calls:
// clear the stack below the caller after each allocation.
__attribute__((noinline)) void ScrubStack() {
  volatile char area[16384];
  for (size_t i = 0; i < sizeof area; i++) area[i] = 0;
}

__attribute__((noinline)) uintptr_t AllocHiddenRaw(int type, size_t n) { return Hide(PR_GcAlloc(n, type, 0)); }
uintptr_t AllocHidden(int type, size_t n) {
  uintptr_t h = AllocHiddenRaw(type, n);
  ScrubStack();
  return h;
}

struct HolderThread {
  RtMonitor* m = PR_MonitorNewNamed("gc-test");
  int step = 0;     // main -> thread
  int reached = 0;  // thread -> main
  uintptr_t object = 0;
};

void HolderMain(void* arg, void*) {
  auto* h = static_cast<HolderThread*>(arg);
  volatile uintptr_t slot = AllocHidden(plainType, 40) ^ kMask;  // the real pointer
  h->object = slot ^ kMask;
  PR_MonitorEnter(h->m);
  h->reached = 1;
  PR_MonitorNotifyAll(h->m);
  while (h->step < 1) PR_MonitorWait(h->m, RT_INTERVAL_NO_TIMEOUT);
  slot = 0;
  h->reached = 2;
  PR_MonitorNotifyAll(h->m);
  while (h->step < 2) PR_MonitorWait(h->m, RT_INTERVAL_NO_TIMEOUT);
  h->reached = 3;
  PR_MonitorNotifyAll(h->m);
  PR_MonitorExit(h->m);
  (void)slot;
}

void WaitFor(HolderThread& h, int value) {
  PR_MonitorEnter(h.m);
  while (h.reached < value) PR_MonitorWait(h.m, 10000);
  PR_MonitorExit(h.m);
}

void Advance(HolderThread& h, int value) {
  PR_MonitorEnter(h.m);
  h.step = value;
  PR_MonitorNotifyAll(h.m);
  PR_MonitorExit(h.m);
}

TEST_F(GcTest, AWordOnAnotherThreadsStackKeepsABlockUntilOverwritten) {
  HolderThread h;
  RtThread* t = PR_ThreadCreate("holder", 20, 0);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(PR_ThreadStart(t, HolderMain, &h, nullptr), 0);
  WaitFor(h, 1);
  ASSERT_NE(h.object, Hide(nullptr));

  PR_GcCollect();
  EXPECT_EQ(freedCount, 0) << "a block held from a blocked thread's stack was swept";

  Advance(h, 1);
  WaitFor(h, 2);
  PR_GcCollect();
  EXPECT_SWEPT(freedCount, 1);
  EXPECT_SWEPT(lastFreed, h.object);

  Advance(h, 2);
  WaitFor(h, 3);
}

TEST_F(GcTest, AFinalizedBlockSurvivesOneCollectionAndGoesAtTheNext) {
  uintptr_t obj = AllocHidden(finalType, 24);
  ASSERT_NE(obj, Hide(nullptr));
  PR_GcCollect();
  EXPECT_EQ(freedCount, 0);
  EXPECT_SWEPT(PR_GcWaitFinalized(), 1);
  EXPECT_SWEPT(finalizedCount, 1);
  EXPECT_SWEPT(finalizerThreadName, "finalizer");
  PR_GcCollect();
  EXPECT_SWEPT(freedCount, 1);
  EXPECT_SWEPT(lastFreed, obj);
  EXPECT_SWEPT(finalizedCount, 1);
}

struct Holder {
  void* strong;
  void* weak;
};

TEST_F(GcTest, AWeakReferenceToADeadBlockReadsZeroWhileItsHolderLives) {
  // The holder is kept alive by a registered root.
  static Holder* root;
  static bool registered;
  if (!registered) {
    registered = true;
    PR_GcRegisterRoots([](void*) { PR_GcInfo()->processRootPointer(root); }, "test holder", nullptr);
  }
  []() __attribute__((noinline)) {
    root = static_cast<Holder*>(PR_GcAlloc(sizeof(Holder), holderType, GC_ALIGN_8));
    root->strong = PR_GcAlloc(16, plainType, 0);
    root->weak = PR_GcAlloc(16, plainType, 0);
  }
  ();
  ScrubStack();
  ASSERT_NE(root, nullptr);
  uintptr_t strong = Hide(root->strong);
  PR_GcCollect();
  EXPECT_SWEPT(root->weak, nullptr);
  EXPECT_EQ(Hide(root->strong), strong);
  EXPECT_SWEPT(freedCount, 1);
  root = nullptr;
  ScrubStack();
  PR_GcCollect();
  EXPECT_SWEPT(freedCount, 2);  // the strong target with its holder
}

TEST_F(GcTest, ABigBlockHasItsOwnSegmentUntilItDies) {
  int before = PR_GcInfo()->bigSegmentCount;
  uintptr_t big = AllocHidden(plainType, 100000);
  ASSERT_NE(big, Hide(nullptr));
  EXPECT_EQ(PR_GcInfo()->bigSegmentCount, before + 1);
  PR_GcCollect();
  EXPECT_SWEPT(PR_GcInfo()->bigSegmentCount, before);
  EXPECT_SWEPT(lastFreed, big);
}

TEST_F(GcTest, AlignedBodiesSitOnEightByteBoundariesAndStartZeroed) {
  for (size_t n : {1u, 4u, 8u, 12u, 20u, 100u, 20000u}) {
    for (int i = 0; i < 5; i++) {
      auto* p = static_cast<unsigned char*>(PR_GcAlloc(n, plainType, GC_ALIGN_8));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << n;
      for (size_t k = 0; k < n; k++) ASSERT_EQ(p[k], 0) << n << " byte " << k;
      memset(p, 0xAB, n);
      p = static_cast<unsigned char*>(PR_GcAllocPlain(n, plainType));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << n;
      memset(p, 0xCD, n);
    }
  }
  // Swept blocks come back zeroed.
  PR_GcCollect();
  for (int i = 0; i < 50; i++) {
    auto* p = static_cast<unsigned char*>(PR_GcAlloc(64, plainType, 0));
    ASSERT_NE(p, nullptr);
    for (int k = 0; k < 64; k++) ASSERT_EQ(p[k], 0);
  }
}

TEST_F(GcTest, ClientFlagsAndFindObjectSeeTheBlockFromAnyInteriorAddress) {
  auto* p = static_cast<char*>(PR_GcAlloc(32, plainType, 0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(PR_GcSetFlags(p + 17, 2), 0);
  EXPECT_EQ(PR_GcGetFlags(p), 2);
  int seen = PR_GcFindObject(
      p + 30, [](uint32_t* header, void* arg) { return header + 1 == arg ? 7 : 0; }, p);
  EXPECT_EQ(seen, 7);
  int local = 0;
  EXPECT_EQ(PR_GcGetFlags(&local), 0);
}

TEST_F(GcTest, ManyBlocksOfMixedSizesFillSeveralSegmentsAndComeBack) {
  // A chain kept alive from a root: every block but the chained ones dies.
  int segmentsBefore = PR_GcInfo()->segmentCount;
  for (int round = 0; round < 3; round++) {
    for (int i = 0; i < 20000; i++) ASSERT_NE(PR_GcAlloc(8 + (i * 37) % 900, plainType, i & 2), nullptr);
  }
  PR_GcCollect();
  if (kStacksAreTidy) {
    EXPECT_GT(freedCount, 50000);
  }
  // The heap reuses what it swept instead of growing without end.
  EXPECT_LT(PR_GcInfo()->segmentCount, segmentsBefore + 100);
}

TEST_F(GcTest, DumpToFileWritesTheLegendToMemoryOut) {
  char dir[] = "/tmp/gcdumpXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir), 0);
  ASSERT_NE(PR_GcAlloc(16, plainType, 0), nullptr);
  PR_GcDumpToFile(0);
  std::ifstream in(std::string(dir) + "/memory.out");
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  EXPECT_NE(text.find("\nThe kinds are:\n U unscanned block\n W weak link block\n"), std::string::npos);
  EXPECT_NE(text.find("Beginning of segment"), std::string::npos);
  EXPECT_NE(text.find(" U  "), std::string::npos);
  EXPECT_NE(text.find("End of heap"), std::string::npos);
  EXPECT_EQ(text.find("SEGMENT OVERRUN"), std::string::npos);
  ASSERT_EQ(chdir(old), 0);
  std::remove((std::string(dir) + "/memory.out").c_str());
  rmdir(dir);
}

}  // namespace
