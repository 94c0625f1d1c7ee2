// Faults on the model environment and the reference counts of the file
// interface.
#include <gtest/gtest.h>

#include "addrbook/base/abenv.h"
#include "addrbook/base/abzincfile.h"

namespace {

// Exercises the environment's fault store, heap services, reference counting and environment
// stack, then the two counts of the file interface. Most tests use a local environment as the
// place where faults land, so they can check both a return value and the fault behind it. The
// shared environment and the environment stack outlive a single test, so tests that touch them
// measure the starting depth, pop what they pushed or clear the faults they caused.
TEST(Env, FaultStackKeepsTheFirstSixteen) {
  ab_Env ev(ab_Usage::GetStack());
  EXPECT_TRUE(ev.Good());
  AB_Fault none[2];
  // Starts at a value the call cannot produce here, so the check below proves that it was written.
  uint32_t got = 9;
  EXPECT_EQ(ev.GetAllFaults(none, 2, &got), 1u);  // one zero record on a cleared stack
  EXPECT_EQ(got, 1u);
  // Codes 1000 to 1015 fill slots 0 to 15; 1016 to 1019 only raise the count. Hence 20 errors with
  // 1015 on top.
  for (uint32_t i = 0; i < 20; ++i) ev.NewModelFault(1000 + i);
  EXPECT_EQ(ev.ErrorCount(), 20u);
  EXPECT_EQ(ev.TopFaultCode(), 1015u);
  AB_Fault faults[17];
  EXPECT_EQ(ev.GetAllFaults(faults, 17, &got), 16u);
  EXPECT_EQ(faults[0].sFault_Code, 1000u);
  EXPECT_EQ(faults[0].sFault_Space, ab_Fault_kModelSpace);
  ev.ClearFaults();
  EXPECT_TRUE(ev.Good());
  ev.NewErrnoFault(0);
  EXPECT_EQ(ev.TopFaultCode(), 409u);
  ev.CloseObject(&ev);
  // Clearing works on a shut environment too. Without it the 409 from above would remain and
  // Good() could not show that the next fault was refused.
  ev.ClearFaults();
  ev.NewModelFault(5);  // a shut environment takes no faults
  EXPECT_TRUE(ev.Good());
  EXPECT_FALSE(ev.is_stack_depth_okay());
}

TEST(Env, HeapServicesAndSafeTags) {
  ab_Env* ev = ab_Env::CurrentEnv();
  ASSERT_NE(ev, nullptr);
  char* copy = ev->CopyString(nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "");
  ev->FreeString(copy);
  void* tagged = ev->HeapSafeTagAlloc(0);
  EXPECT_TRUE(ab_Env::IsHeapSafeTagged(tagged));
  ev->HeapSafeTagFree(tagged);
  void* plain = ev->HeapAlloc(8);
  // The offset of 4 makes the tag check read the first four bytes of this block and not memory in
  // front of it.
  EXPECT_FALSE(ab_Env::IsHeapSafeTagged(static_cast<char*>(plain) + 4));
  ev->HeapFree(plain);
  EXPECT_TRUE(ev->Good());
  EXPECT_EQ(ab_Env::GetSimpleEnv(), ev);
  // Making the shared environment pushes it, so the depth is at least 1 in whatever order the
  // tests run.
  EXPECT_GE(ab_Env::EnvStackDepth(), 1);
}

TEST(Object, AcquireAndReleaseCheckTheTag) {
  ab_Env ev(ab_Usage::GetStack());
  auto* env = new ab_Env(ab_Usage::GetHeap());
  EXPECT_EQ(env->AcquireObject(&ev), 2u);
  EXPECT_EQ(env->ReleaseObject(&ev), 1u);
  EXPECT_EQ(env->ReleaseObject(&ev), 0u);  // deleted
  EXPECT_TRUE(ev.Good());
}

TEST(Object, ReleaseFaultsByTagAndUsage) {
  ab_Env ev(ab_Usage::GetStack());
  ab_Env member(ab_Usage::GetMember());
  EXPECT_EQ(member.ReleaseObject(&ev), 0u);  // not heap: closed but kept
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kNotHeap);
  EXPECT_TRUE(member.IsShutObject());
  // The count goes from 0 back to 1, because AcquireObject looks at the access tag and not at the
  // count.
  EXPECT_EQ(member.AcquireObject(&ev), 1u);  // a shut object is still an object
  member.ReleaseObject(&ev);
  // The release above added another not-heap fault; clearing it lets the last check expect exactly
  // one.
  ev.ClearFaults();
  EXPECT_EQ(member.ReleaseObject(&ev), 0u);
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kZeroRefCount);
  EXPECT_EQ(ev.ErrorCount(), 1u);

  // The last release of an environment by itself reports to the shared one.
  ab_Env* shared = ab_Env::GetSimpleEnv();
  ASSERT_NE(shared, nullptr);
  ab_Env self(ab_Usage::GetStack());
  EXPECT_EQ(self.ReleaseObject(&self), 0u);
  // Exactly 1, because fetching the shared environment clears older faults before this one is
  // added.
  EXPECT_EQ(shared->ErrorCount(), 1u);
  EXPECT_EQ(shared->TopFaultCode(), ab_Fault_kNotHeap);
  shared->ClearFaults();
}

TEST(Env, StackTakesEightAndRefusesClosedOnes) {
  ab_Env ev(ab_Usage::GetStack());
  ab_Env::GetSimpleEnv();  // occupies the bottom entry
  // Measured, not assumed, so that entries from elsewhere do not upset the counts below.
  int base = ab_Env::EnvStackDepth();
  ab_Env extra(ab_Usage::GetStack());
  // From a base of 1 this makes seven pushes, and the reference count of extra goes from 1 to 8.
  for (int i = base; i < ab_Env::kStackRoom; ++i) ab_Env::PushEnv(&ev, &extra);
  EXPECT_EQ(ab_Env::EnvStackDepth(), 8);
  uint32_t refs = extra.ObjectRefCount();
  ab_Env::PushEnv(&ev, &extra);  // a ninth: no entry, no reference
  EXPECT_EQ(ab_Env::EnvStackDepth(), 8);
  EXPECT_EQ(extra.ObjectRefCount(), refs);
  EXPECT_TRUE(ev.Good());
  while (ab_Env::EnvStackDepth() > base) EXPECT_EQ(ab_Env::PopEnv(&ev), &extra);
  EXPECT_EQ(extra.ObjectRefCount(), 1u);

  ab_Env shut(ab_Usage::GetStack());
  shut.CloseObject(&ev);
  // Unlike a push onto a full stack, a push of a shut environment does report a fault.
  ab_Env::PushEnv(&ev, &shut);
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kNotOpen);
  EXPECT_EQ(ab_Env::EnvStackDepth(), base);

  ev.ClearFaults();
  char* tagged = ev.CopyStringSafeTag(nullptr);
  ASSERT_NE(tagged, nullptr);
  EXPECT_STREQ(tagged, "");
  EXPECT_TRUE(ab_Env::IsHeapSafeTagged(tagged));
  ev.FreeSafeTagString(tagged);
  // An untagged block is left alone and adds no fault.
  alignas(8) char untagged[16] = "abcdefgh";
  // The four bytes in front of this pointer are "abcd", inside the array and different from the
  // tag, so nothing is passed to free.
  ev.HeapSafeTagFree(untagged + 4);
  ev.HeapSafeTagFree(nullptr);
  EXPECT_TRUE(ev.Good());
  // A base with a limit of 0 leaves the depth check off.
  ev.SetStackControl(&ev, 0);
  EXPECT_TRUE(ev.is_stack_depth_okay());
}

// Reports closes and destruction through the test's own integers, which stay readable after the
// object has deleted itself. The remaining overrides are stubs that make the class concrete.
class CountingFile : public ab_ZincFile {
 public:
  explicit CountingFile(int* closes, int* destroyed) : closes_(closes), destroyed_(destroyed) {}
  ~CountingFile() override { ++*destroyed_; }
  int32_t CloseFile() override {
    ++*closes_;
    return 0;
  }
  const char* GetLeafName() override { return ""; }
  int32_t CopyLeafName(char*, uint32_t) override { return 0; }
  const char* GetPathName() override { return ""; }
  int32_t CopyPathName(char*, uint32_t) override { return 0; }
  int32_t SetPathName(const char*) override { return 0; }
  const char* GetFileSpec() override { return ""; }
  int32_t SetFileSpec(const char*) override { return 0; }
  int32_t CreateFile() override { return 0; }
  int32_t DeleteFile() override { return 0; }
  bool FileExists() override { return false; }
  bool SameFileSpec(const char*) override { return false; }
  bool SamePathName(const char*) override { return false; }
  int32_t OpenFile(int32_t) override { return 0; }
  bool IsFileOpen() override { return false; }
  int32_t CloseFileHandle() override { return 0; }
  int32_t GetFileLength(uint32_t*) override { return 0; }
  int32_t SetFileLength(uint32_t) override { return 0; }
  int32_t GetFilePos(uint32_t*) override { return 0; }
  int32_t SetFilePos(uint32_t) override { return 0; }
  int32_t ReadFile(void*, uint32_t) override { return 0; }
  int32_t WriteFile(const void*, uint32_t) override { return 0; }
  int32_t FlushFile() override { return 0; }
  int32_t SyncFile() override { return 0; }

 private:
  int* closes_;
  int* destroyed_;
};

TEST(ZincFile, StrongAndHandleCounts) {
  int closes = 0, destroyed = 0;
  // Must come from new, since the last ReleaseHandle deletes it.
  auto* file = new CountingFile(&closes, &destroyed);
  int32_t handles = 0;
  EXPECT_EQ(file->AcquireBoth(&handles), 2);
  EXPECT_EQ(handles, 2);
  // Both counts go from 2 back to 1, so nothing is closed or destroyed yet.
  EXPECT_EQ(file->ReleaseBoth(&handles), 1);
  EXPECT_EQ(closes, 0);
  // One handle count remains, so the object is still valid for the calls that follow.
  EXPECT_EQ(file->ReleaseFile(), 0);  // the last strong claim closes
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(file->AcquireFile(), 0);  // no strong claim left: refused
  EXPECT_EQ(file->ReleaseHandle(), 0);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(closes, 1);  // no second close without a strong claim
}

}  // namespace
