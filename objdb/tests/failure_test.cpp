// Failure frames, the memory budget, the object stacks and NeoPtrList.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objdb/neodatabase.h"
#include "objdb/neofail.h"
#include "objdb/neopersist.h"
#include "objdb/neoptrlist.h"
#include "objdb/neotext.h"

namespace {

// Raises failures through nested frames and checks which cleanups run and what code and message
// remain, then drives the memory budget by allocating large objects. Creating a CNeoPersist object
// counts its size in the global NeoMemory() state; going over the budget asks a purge hook for the
// shortfall, and repeated refusals enlarge the budget. Frames, budget, hook and current database
// are all process-wide, so the tests put back what they change. The last tests cover the object
// stacks, the pointer list and text copying.
TEST(FailFrames, RaiseWithoutFrameHasNoEffect) {
  NeoFailFrame frame;
  try {
    NeoRaiseFailure(7, "seven");
  } catch (const NeoFailure&) {
  }
  // The raise took the frame off the stack although the object is still in scope. This has to hold
  // before the next raise, which stands outside the try block.
  ASSERT_EQ(NeoFailureCode(), 7);
  ASSERT_EQ(NeoTopFailFrame(), nullptr);
  NeoRaiseFailure(9, "nine");  // returns
  EXPECT_EQ(NeoFailureCode(), 7);
  EXPECT_STREQ(NeoFailureMessage(), "seven");
}

// A cleanup that returns normally does not end the failure: it travels on to the next frame until
// NeoCatch stops it and stores the code. The code stays readable in each cleanup.
TEST(FailFrames, NestedFramesCleanUpInnermostFirst) {
  std::vector<std::string> order;
  std::vector<int16_t> codes;
  auto note = [&](const char* who) {
    order.push_back(who);
    codes.push_back(NeoFailureCode());
  };
  int16_t caught = 0;
  NeoCatch(
      [&] {
        NeoTry(
            [&] {
              NeoTry([&] { NeoTry([&] { NeoRaiseFailure(-1, "bad node"); }, [&] { note("inner"); }); },
                     [&] { note("middle"); });
            },
            [&] { note("outer"); });
      },
      &caught);
  EXPECT_EQ(order, (std::vector<std::string>{"inner", "middle", "outer"}));
  EXPECT_EQ(codes, (std::vector<int16_t>{-1, -1, -1}));
  EXPECT_EQ(caught, -1);
  EXPECT_STREQ(NeoFailureMessage(), "bad node");
  EXPECT_EQ(NeoTopFailFrame(), nullptr);
}

TEST(FailFrames, OutermostFrameReturnsNeutral) {
  bool after = false;
  NeoTry([&] { NeoRaiseFailure(3); }, [] {});
  after = true;  // no frame outside: the failure ends here
  EXPECT_TRUE(after);
  EXPECT_EQ(NeoTopFailFrame(), nullptr);
}

TEST(FailFrames, NilWithoutFrameIsBadAlloc) {
  // The same null gives two results: std::bad_alloc with no frame open, and failure code 12 inside
  // NeoCatch.
  EXPECT_THROW(NeoFailNil(nullptr), std::bad_alloc);
  int16_t code = 0;
  EXPECT_TRUE(NeoCatch([] { NeoFailNil(nullptr); }, &code));
  EXPECT_EQ(code, 12);
  EXPECT_EQ(NeoFailIfError(0), 0);
}

TEST(FailFrames, ProtectedCallRestoresDatabaseAndContext) {
  CNeoDatabase a, b;
  NeoMakeDatabaseCurrent(&a);
  NeoCurrentIndexClass = 11;
  int16_t code = 0;
  NeoCatch(
      [&] {
        // The body leaves by a failure after changing the index class to 5, so the restored values
        // below come from unwinding and not from a normal return.
        NeoProtected(&b, [&] {
          EXPECT_EQ(NeoCurrentDatabase(), &b);
          NeoCurrentIndexClass = 5;
          NeoRaiseFailure(-84);
        });
      },
      &code);
  EXPECT_EQ(code, -84);
  EXPECT_EQ(NeoCurrentDatabase(), &a);
  EXPECT_EQ(NeoCurrentIndexClass, 11);
  // Both databases are locals, so the global pointer must not outlive them.
  NeoCurrentIndexClass = 0;
  NeoMakeDatabaseCurrent(nullptr);
}

// A database whose purge frees nothing, counting the requests.
class BarrenDatabase : public CNeoDatabase {
 public:
  // Returning false reports that nothing was freed; the recorded number is the shortfall the
  // budget asked for.
  bool purge(int32_t* bytes) override {
    requests.push_back(*bytes);
    return false;
  }
  std::vector<int32_t> requests;
};

// A database whose purge frees what it holds.
class HoardingDatabase : public CNeoDatabase {
 public:
  bool purge(int32_t*) override {
    ++purges;
    for (CNeoPersist* p : held) p->release();
    // Emptying the list keeps a second purge from releasing the same objects twice.
    held.clear();
    return true;
  }
  std::vector<CNeoPersist*> held;
  int purges = 0;
};

struct BudgetGuard {
  BudgetGuard() : saved(NeoMemory()) {}
  ~BudgetGuard() {
    // Just the budget is put back. inUse follows the objects alive now, and an old copy would
    // falsify the count.
    NeoMemory().budget = saved.budget;
    NeoMakeDatabaseCurrent(nullptr);
  }
  NeoMemoryState saved;
};

class Blob64K : public CNeoPersist {
 public:
  char bytes[65536];
};

TEST(Budget, FittingAllocationMakesNoPurge) {
  BudgetGuard guard;
  BarrenDatabase db;
  NeoMakeDatabaseCurrent(&db);
  NeoSetMemoryBudget(NeoMemory().inUse + 200000);
  const int32_t before = NeoMemory().inUse;
  auto* p = new Blob64K;
  EXPECT_TRUE(db.requests.empty());
  EXPECT_EQ(NeoMemory().inUse, before + static_cast<int32_t>(sizeof(Blob64K)));
  p->release();
  EXPECT_EQ(NeoMemory().inUse, before);
}

TEST(Budget, FutilePurgesGrowTheBudget) {
  BudgetGuard guard;
  BarrenDatabase db;
  NeoMakeDatabaseCurrent(&db);
  // Room for one byte: a 64 KiB object needs the budget to grow.
  NeoSetMemoryBudget(NeoMemory().inUse + 1);
  const int32_t budget = NeoMemory().budget;
  auto* p = new Blob64K;
  // Four purges without effect, the fifth grows the budget by 100 KiB,
  // which is enough.
  ASSERT_EQ(db.requests.size(), 5u);
  // The object takes 65552 bytes and 1 is free, so 65551 are requested.
  EXPECT_EQ(db.requests[0], static_cast<int32_t>(sizeof(Blob64K)) - 1);
  EXPECT_EQ(NeoMemory().budget, budget + 102400);
  p->release();

  db.requests.clear();
  // The shortfall is 250000 + 65552 = 315552. Three steps give 307200, still too little; four give
  // 409600. The count of futile purges starts again with this allocation, hence 4 + 4 requests.
  NeoSetMemoryBudget(NeoMemory().inUse - 250000);
  const int32_t tight = NeoMemory().budget;
  auto* q = new Blob64K;
  // 250000 + 65552 bytes over: purges 5, 6, 7 and 8 add 100 KiB each.
  EXPECT_EQ(db.requests.size(), 8u);
  EXPECT_EQ(NeoMemory().budget, tight + 4 * 102400);
  q->release();
}

TEST(Budget, PurgeThatFreesEndsTheLoop) {
  BudgetGuard guard;
  HoardingDatabase db;
  NeoMakeDatabaseCurrent(&db);
  NeoSetMemoryBudget(NeoMemory().inUse + 150000);
  // Two blobs take 131104 of the 150000 bytes, so neither causes a purge and the count below
  // belongs to the third.
  db.held.push_back(new Blob64K);
  db.held.push_back(new Blob64K);
  const int32_t budget = NeoMemory().budget;
  auto* p = new Blob64K;  // over by about 46 KiB: one purge frees both
  EXPECT_EQ(db.purges, 1);
  EXPECT_EQ(NeoMemory().budget, budget);
  p->release();
}

// The budget knows no database: it asks whatever purge hook is set (a
// database sets its own when made), and with none it only grows.
TEST(Budget, PurgesGoToTheHookThatIsSet) {
  BudgetGuard guard;
  BarrenDatabase db;  // registers the database's hook
  NeoMakeDatabaseCurrent(&db);
  // Static, so that the hook can reach it without a capture; it outlives the test and is therefore
  // cleared first.
  static std::vector<int32_t> asked;
  asked.clear();
  NeoPurgeHook previous = NeoSetPurgeHook([](int32_t bytes) {
    asked.push_back(bytes);
    return false;
  });
  NeoSetMemoryBudget(NeoMemory().inUse + 1);
  auto* p = new Blob64K;
  EXPECT_EQ(asked.size(), 5u);
  EXPECT_TRUE(db.requests.empty());
  p->release();
  // With no hook there is nobody to ask, yet one step of 102400 still covers the 65551 bytes
  // missing.
  NeoSetPurgeHook(nullptr);
  NeoSetMemoryBudget(NeoMemory().inUse + 1);
  const int32_t budget = NeoMemory().budget;
  auto* q = new Blob64K;
  EXPECT_EQ(NeoMemory().budget, budget + 102400);
  EXPECT_EQ(asked.size(), 5u);
  q->release();
  NeoSetPurgeHook(previous);
}

TEST(Stacks, UnwindRestoresCountsAndFlags) {
  auto* a = new CNeoPersist;
  auto* b = new CNeoPersist;
  const uint32_t depths = NeoStackDepths();
  NeoPushReferenced(a);
  NeoPushReferenced(b);
  NeoPushBusy(a);
  EXPECT_EQ(a->getRefCnt(), 2);
  EXPECT_TRUE(a->isBusy());
  // One word holds both depths: the low half grew by two referenced objects, the high half by one
  // busy object.
  EXPECT_EQ(NeoStackDepths(), depths + 0x10002);
  NeoUnwindStacks(depths);
  EXPECT_EQ(NeoStackDepths(), depths);
  EXPECT_EQ(a->getRefCnt(), 1);
  EXPECT_EQ(b->getRefCnt(), 1);
  EXPECT_FALSE(a->isBusy());
  a->release();
  b->release();
}

TEST(PtrList, GrowsAndShrinksByFour) {
  NeoPtrList list;
  int items[9];
  for (int i = 0; i < 4; ++i) list.append(&items[i]);
  EXPECT_EQ(list.capacity(), 4);
  list.append(&items[4]);
  EXPECT_EQ(list.capacity(), 8);
  EXPECT_EQ(list.item(4), &items[4]);
  // Slot 5 lies within the capacity of 8 but past the count of 5, so the count sets the limit.
  EXPECT_EQ(list.item(5), nullptr);
  EXPECT_EQ(list.item(-1), nullptr);
  list.remove(0);
  EXPECT_EQ(list.item(0), &items[1]);
  EXPECT_EQ(list.capacity(), 8);  // 4 + 4 is not below 8
  list.remove(0);
  EXPECT_EQ(list.count(), 3);
  // Now 3 + 4 = 7 is below 8 and the list gives back four slots.
  EXPECT_EQ(list.capacity(), 4);
  EXPECT_EQ(list.item(2), &items[4]);
}

TEST(Texts, CopyNameCutsAt255) {
  std::string longText(300, 'x');
  char name[256];
  NeoCopyName(name, longText.c_str());
  // 255 characters and the closing zero fill the 256-byte buffer exactly.
  EXPECT_EQ(std::string(name).size(), 255u);
  NeoCopyName(name, nullptr);
  EXPECT_STREQ(name, "");
  EXPECT_TRUE(NeoTextEqual("abc", "abc"));
  EXPECT_EQ(NeoTextLength("abcd"), 4);
}

}  // namespace
