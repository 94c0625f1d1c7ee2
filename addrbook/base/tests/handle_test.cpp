// The plain environment handle, debuggers and tracers carried between
// environments.
#include <gtest/gtest.h>

#include "addrbook/base/abenv.h"

namespace {

// Checks the plain environment handle against the object behind it: conversion both ways, fault
// counting, and reference counting down to deletion. A second test builds one environment from
// another and follows the tracer they share through its reference count. CountingTracer tallies
// the calls that reach it, so the test can tell a forwarded call from one held back by the trace
// switch.
class CountingTracer : public ab_Tracer {
 public:
  CountingTracer() : ab_Tracer(ab_Usage::GetHeap()) {}
  void TraceHook4() override {}
  void TraceObject(ab_Env*, const ab_Object*, const ab_Object*) override { ++objects; }
  void TraceEnd(ab_Env*) override { ++ends; }
  void TraceHook7() override {}
  ab_Printer* GetTracePrinter(ab_Env*) override { return nullptr; }
  int objects = 0, ends = 0;
};

TEST(Handle, RoundTripsAndCountsFaultsByErrorCount) {
  AB_Env h = AB_Env_New();
  ASSERT_NE(h, nullptr);
  ab_Env* ev = AB_Env_FromHandle(h);
  EXPECT_EQ(AB_Env_ToHandle(ev), h);
  EXPECT_NE(static_cast<void*>(h), static_cast<void*>(ev));  // the public part, not the object
  AB_Fault faults[4];
  uint32_t got = 9;
  EXPECT_EQ(AB_Env_GetAllFaults(h, faults, 4, &got), 0u);  // a cleared stack answers 0 here
  EXPECT_EQ(AB_Env_NewModelFault(h, 42), 42u);
  EXPECT_EQ(h->mEnv_ErrorCount, 1u);
  EXPECT_EQ(AB_Env_GetError(h), 42u);
  EXPECT_EQ(AB_Env_GetAllFaults(h, faults, 4, &got), 1u);
  EXPECT_EQ(faults[0].sFault_Space, ab_Fault_kModelSpace);
  AB_Env_ForgetErrors(h);
  EXPECT_EQ(AB_Env_ErrorCount(h), 0u);
  // The new handle holds one reference, so the count goes 2, 1, 0 and h must not be touched after
  // the second release.
  EXPECT_EQ(AB_Env_Acquire(h), 2u);
  EXPECT_EQ(AB_Env_Release(h), 1u);
  EXPECT_EQ(AB_Env_Release(h), 0u);  // closed and deleted
}

TEST(Handle, EnvironmentsShareTracerAndDebugger) {
  ab_Env* simple = ab_Env::GetSimpleEnv();
  ASSERT_NE(simple, nullptr);
  ASSERT_NE(simple->GetDebugger(), nullptr);
  // Lives on the heap with one reference of its own; base adds the second and copy the third.
  auto* tracer = new CountingTracer;
  ab_Env base(ab_Usage::GetStack());
  base.SetTracer(tracer);
  base.SetTraceSwitch(1);
  EXPECT_EQ(tracer->ObjectRefCount(), 2u);
  ab_Env copy(ab_Usage::GetStack(), &base);
  EXPECT_EQ(copy.GetTracer(), tracer);
  EXPECT_EQ(copy.GetTraceSwitch(), 1);
  EXPECT_EQ(tracer->ObjectRefCount(), 3u);
  AB_Env_TraceObject(copy.AsHandle(), nullptr, nullptr);
  AB_Env_TraceEnd(copy.AsHandle());
  EXPECT_EQ(tracer->objects, 1);
  EXPECT_EQ(tracer->ends, 1);
  copy.SetTraceSwitch(0);
  copy.TraceEnd();  // switch off: no call
  EXPECT_EQ(tracer->ends, 1);
  copy.CloseObject(&copy);  // gives the tracer back
  base.CloseObject(&base);
  EXPECT_EQ(tracer->ObjectRefCount(), 1u);
  // Base and copy are closed by now, so the last reference is given back through the simple
  // environment.
  tracer->ReleaseObject(simple);
  EXPECT_TRUE(simple->Good());
}

}  // namespace
