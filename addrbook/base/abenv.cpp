// ab_Env faults, heap services and the process-wide environments.
#include "addrbook/base/abenv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
// Records faults on an environment, allocates heap blocks that report failure as a fault, and
// keeps one shared environment plus a small process-wide stack of environments. A failing step
// ends in NewFault, which raises the error count and stores the code and space; callers test
// Good() and start afresh with ClearFaults. Environments are reference-counted objects, hold
// references on their debugger and tracer, and give those up in CloseObject. The plain AB_Env
// functions turn a handle back into an ab_Env and mostly forward to its methods.
constexpr uint32_t kSafeTag = 0x73416645;  // in memory "EfAs"

ab_Env* gSimpleEnv = nullptr;
ab_Env* gEnvStack[ab_Env::kStackRoom] = {};
// Index of the top entry, not a count: -1 means empty, 0 means one entry. EnvStackDepth adds the
// 1.
int gEnvStackCount = -1;

// Fixed points for a debugger; they take no action.
void ab_EnvDiagnostic(const char*) {}
}  // namespace

ab_Env::ab_Env(const ab_Usage& usage) : ab_Object(usage) {}

// Takes over the switches, conflict callback, tracer and debugger of the other environment, but
// not its faults or stack limits. The new environment starts with no errors.
ab_Env::ab_Env(const ab_Usage& usage, ab_Env* other) : ab_Object(usage) {
  if (other) {
    mEnv_TraceOn = other->mEnv_TraceOn;
    mEnv_Reserved1 = other->mEnv_Reserved1;
    mEnv_BreakOnError = other->mEnv_BreakOnError;
    mEnv_Reserved2 = other->mEnv_Reserved2;
    mEnv_ConflictCallback = other->mEnv_ConflictCallback;
    if (other->mEnv_Tracer && other->mEnv_Tracer->AcquireObject(this)) mEnv_Tracer = other->mEnv_Tracer;
    // A refused tracer has already left a fault on this object, so Good() is false here and the
    // debugger is not taken.
    if (Good() && other->mEnv_Debugger && other->mEnv_Debugger->AcquireObject(this))
      mEnv_Debugger = other->mEnv_Debugger;
  }
}

ab_Env::ab_Env(const ab_Usage& usage, ab_Debugger* debugger, ab_Tracer* tracer) : ab_Object(usage) {
  if (tracer && tracer->AcquireObject(this)) mEnv_Tracer = tracer;
  if (Good() && debugger && debugger->AcquireObject(this)) mEnv_Debugger = debugger;
}

ab_Env::~ab_Env() = default;

void ab_Env::CloseObject(ab_Env*) {
  // Closing twice is harmless: the second call finds the tag no longer open and releases nothing
  // again.
  if (IsOpenObject()) {
    MarkClosing();
    ab_Debugger* debugger = mEnv_Debugger;
    ab_Tracer* tracer = mEnv_Tracer;
    // The fields are emptied before the releases, so code that runs during a release finds neither
    // pointer here.
    mEnv_Debugger = nullptr;
    mEnv_Tracer = nullptr;
    // This environment is closing: faults of the releases go to the shared one.
    ab_Env* sink = ab_Env::GetSimpleEnv();
    if (sink == this) sink = nullptr;
    if (debugger) debugger->ReleaseObject(sink);
    if (tracer) tracer->ReleaseObject(sink);
    MarkShut();
  }
}

uint32_t ab_Env::ClearFaults() {
  mEnv_ErrorCount = 0;
  mEnv_FaultTop = 0;
  // TopFaultCode reads the top slot without looking at the error count, so the slots must be
  // zeroed for it to answer 0 after a clear.
  std::memset(mEnv_Faults, 0, sizeof mEnv_Faults);
  return 0;
}

// Copies the oldest faults first and returns how many are stored, while outCount gets how many
// were copied. With 5 faults and room for 2 it returns 5 and sets outCount to 2. Without a buffer
// outCount is left untouched.
uint32_t ab_Env::GetAllFaults(AB_Fault* outFaults, uint32_t room, uint32_t* outCount) const {
  uint32_t n = mEnv_FaultTop + 1;
  if (n > kFaultSlots) n = kFaultSlots;
  if (outFaults && room) {
    uint32_t k = room < n ? room : n;
    std::memcpy(outFaults, mEnv_Faults, k * sizeof(AB_Fault));
    if (outCount) *outCount = k;
  }
  return n;
}

// Returns the code it was given, even when nothing is recorded, so a caller can fault and return
// in one statement.
uint32_t ab_Env::NewFault(uint32_t code, uint32_t space) {
  if (!IsOpenObject()) {
    PanicHook(this, "ev not open");
    return code;
  }
  // Only the text and the debugger call are skipped when the stack is too deep; the fault itself
  // is still recorded below.
  if (is_stack_depth_okay()) {
    char text[96];
    std::snprintf(text, sizeof text, "<AB_Fault code=\"#%lX\" space=\"#%lX\"/>", static_cast<unsigned long>(code),
                  static_cast<unsigned long>(space));
    ab_EnvDiagnostic(text);
    if (mEnv_Debugger && mEnv_BreakOnError) mEnv_Debugger->Break(this, text);
  }
  uint32_t top = mEnv_FaultTop;
  // The first fault finds a count of 0 and goes to slot 0; the second goes to slot 1. This test
  // must come before the count is raised, or slot 0 would be skipped.
  if (mEnv_ErrorCount != 0) ++top;
  ++mEnv_ErrorCount;
  // Faults past the sixteenth are counted but not stored, so the top stays at slot 15 and the
  // earliest faults, nearest the cause, survive.
  if (top <= 15) {
    mEnv_FaultTop = top;
    mEnv_Faults[top].sFault_Code = code;
    mEnv_Faults[top].sFault_Space = space;
  }
  return code;
}

uint32_t ab_Env::NewErrnoFault(int err) {
  return NewFault(err ? static_cast<uint32_t>(err) : ab_Fault_kZeroErrno, ab_Fault_kErrnoSpace);
}

bool ab_Env::is_stack_depth_okay() const {
  if (!IsOpenObject()) {
    PanicHook(this, "is_stack_depth_okay env not open");
    return false;
  }
  // The address of a local stands for the current depth. The distance is taken without sign, so
  // the growth direction of the stack does not matter. A limit of 4096 allows 5120 bytes; a zero
  // limit or null base turns the check off.
  if (mEnv_StackLimit && mEnv_StackBase) {
    char here;
    auto a = reinterpret_cast<uintptr_t>(&here);
    auto b = reinterpret_cast<uintptr_t>(mEnv_StackBase);
    uintptr_t dist = a > b ? a - b : b - a;
    return dist <= static_cast<uintptr_t>(mEnv_StackLimit) + 1024;
  }
  return true;
}

void* ab_Env::HeapAlloc(std::size_t size) {
  // malloc(0) may return null, so at least one byte is requested and null can only mean failure.
  void* p = std::malloc(size ? size : 1);
  if (!p) NewModelFault(ab_Fault_kNoHeapMemory);
  return p;
}

void ab_Env::HeapFree(void* block) {
  if (block) std::free(block);
}

// The caller owns the copy and gives it back through FreeString. Null text is copied as an empty
// string, so a null result means that the allocation failed.
char* ab_Env::CopyString(const char* text) {
  if (!text) text = "";
  std::size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(HeapAlloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

void ab_Env::FreeString(char* text) { HeapFree(text); }

void* ab_Env::HeapSafeTagAlloc(std::size_t size) {
  // Four bytes in front hold the tag: a request for 10 takes 14. A request for 0 takes 5, which
  // leaves one usable byte behind the tag. The caller gets the address after the tag, so the block
  // must go back through HeapSafeTagFree and not HeapFree.
  auto* p = static_cast<uint8_t*>(std::malloc(size ? size + 4 : 5));
  if (!p) {
    NewModelFault(ab_Fault_kNoHeapMemory);
    return nullptr;
  }
  uint32_t tag = kSafeTag;
  std::memcpy(p, &tag, 4);
  return p + 4;
}

bool ab_Env::IsHeapSafeTagged(const void* block) {
  if (!block) return false;
  uint32_t tag;
  // Reads the four bytes in front of the block, so those must be readable whatever pointer is
  // passed. memcpy avoids any demand on alignment.
  std::memcpy(&tag, static_cast<const uint8_t*>(block) - 4, 4);
  return tag == kSafeTag;
}

void ab_Env::HeapSafeTagFree(void* block) {
  if (!block) return;
  // A block without the tag is neither freed nor reported as a fault.
  if (IsHeapSafeTagged(block)) {
    std::free(static_cast<uint8_t*>(block) - 4);
    return;
  }
  char text[64];
  // The precision of 4 is needed because the tag bytes have no terminator.
  std::snprintf(text, sizeof text, "<ab_Env::HeapSafeTagFree tag=\"%.4s\"/>", static_cast<const char*>(block) - 4);
  ab_EnvDiagnostic(text);
}

char* ab_Env::CopyStringSafeTag(const char* text) {
  if (!text) text = "";
  std::size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(HeapSafeTagAlloc(n));
  if (!copy) {
    NewModelFault(ab_Fault_kNoHeapMemory);
    return nullptr;
  }
  std::memcpy(copy, text, n);
  return copy;
}

void ab_Env::FreeSafeTagString(char* text) {
  if (text) HeapSafeTagFree(text);
}

void ab_Env::SetDebugger(ab_Debugger* debugger) {
  if (!Good() || !IsOpenObject()) return;
  // The new debugger is acquired before the old one is released; setting the same debugger again
  // therefore cannot drop its count to zero. Null simply removes the current one.
  if (debugger && !debugger->AcquireObject(this)) return;
  if (Good()) {
    ab_Debugger* old = mEnv_Debugger;
    mEnv_Debugger = debugger;
    if (old) old->ReleaseObject(this);
  }
}

void ab_Env::SetTracer(ab_Tracer* tracer) {
  if (!Good() || !IsOpenObject()) return;
  if (tracer && !tracer->AcquireObject(this)) return;
  if (Good()) {
    ab_Tracer* old = mEnv_Tracer;
    mEnv_Tracer = tracer;
    if (old) old->ReleaseObject(this);
  }
}

void ab_Env::TraceObject(const ab_Object* a, const ab_Object* b) {
  if (IsOpenObject() && mEnv_Tracer && mEnv_TraceOn) mEnv_Tracer->TraceObject(this, a, b);
}

void ab_Env::TraceEnd() {
  if (IsOpenObject() && mEnv_Tracer && mEnv_TraceOn) mEnv_Tracer->TraceEnd(this);
}

// Each call also clears faults left on the shared environment, so read them before calling this
// again, directly or through CurrentEnv.
ab_Env* ab_Env::GetSimpleEnv() {
  bool made = false;
  if (!gSimpleEnv) {
    try {
      gSimpleEnv = new ab_Env(ab_Usage::GetHeap());
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    made = true;
  }
  if (gSimpleEnv->Bad()) gSimpleEnv->ClearFaults();
  // Also runs on later calls, so a debugger that could not be allocated earlier is tried again.
  if (!gSimpleEnv->mEnv_Debugger) {
    ab_Debugger* debugger = nullptr;
    try {
      debugger = new ab_Debugger(ab_Usage::GetHeap());
    } catch (const std::bad_alloc&) {
      gSimpleEnv->NewModelFault(ab_Fault_kNoObjectMemory);
    }
    if (debugger) {
      // The construction reference passes to the environment, so no acquire is needed.
      if (gSimpleEnv->Good()) gSimpleEnv->mEnv_Debugger = debugger;
      else debugger->ReleaseObject(gSimpleEnv);
    }
  }
  if (made) {
    // Together with the construction reference this makes 2; PushEnv takes another if the stack
    // has room.
    gSimpleEnv->AcquireObject(gSimpleEnv);  // the shared reference
    PushEnv(gSimpleEnv, gSimpleEnv);
  }
  return gSimpleEnv;
}

ab_Env* ab_Env::CurrentEnv() { return GetSimpleEnv(); }

void ab_Env::PushEnv(ab_Env* ev, ab_Env* env) {
  if (!env || !env->IsOpenObject()) {
    if (ev) ev->NewModelFault(ab_Fault_kNotOpen);
    return;
  }
  int next = gEnvStackCount + 1;
  // With eight entries next is 8, and the push is dropped without a fault or a reference.
  if (next > kStackRoom - 1) return;
  // The entry is stored only once its reference is held, so PopEnv has exactly one to release.
  if (env->AcquireObject(ev)) {
    gEnvStack[next] = env;
    gEnvStackCount = next;
  }
}

ab_Env* ab_Env::PopEnv(ab_Env* ev) {
  if (gEnvStackCount < 0 || gEnvStackCount > kStackRoom - 1) return nullptr;
  ab_Env* env = gEnvStack[gEnvStackCount];
  gEnvStack[gEnvStackCount] = nullptr;
  --gEnvStackCount;
  // The stack's reference ends here, so the returned pointer is usable only while someone else
  // still holds one.
  if (env) env->ReleaseObject(ev);
  return env;
}

ab_Env* ab_Env::TopEnv() { return gEnvStackCount >= 0 ? gEnvStack[gEnvStackCount] : nullptr; }

int ab_Env::EnvStackDepth() { return gEnvStackCount + 1; }

void ab_Env::PanicHook(const ab_Object*, const char*) { (void)TopEnv(); }

void ab_Env::DescribeInTopEnv(const ab_Object* object) {
  ab_Env* top = TopEnv();
  if (object && top && top->IsOpenObject()) {
    // The size is not passed on, so an ObjectAsString override must stay within 256 bytes.
    char scratch[256];
    object->ObjectAsString(top, scratch);
  }
}

// ab_Debugger

void ab_Debugger::CloseObject(ab_Env*) {
  if (IsOpenObject()) {
    MarkClosing();
    MarkShut();
  }
}

void ab_Debugger::Break(ab_Env*, const char*) {}

ab_Debugger* ab_Debugger::GetSharedDebugger(ab_Env* ev) {
  static ab_Debugger* shared = nullptr;
  if (!shared) {
    try {
      shared = new ab_Debugger(ab_Usage::GetHeap());
    } catch (const std::bad_alloc&) {
      if (ev) ev->NewModelFault(ab_Fault_kNoObjectMemory);
      return nullptr;
    }
    // This second reference belongs to the static pointer and is never released here.
    shared->AcquireObject(ev);
  }
  return shared;
}

// Plain functions

AB_Env AB_Env_New() {
  ab_Env* simple = ab_Env::GetSimpleEnv();
  if (!simple) return nullptr;
  ab_Env* ev = nullptr;
  try {
    // Starts with one reference, which the caller drops through AB_Env_Release.
    ev = new ab_Env(ab_Usage::GetHeap(), simple);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return ev->AsHandle();
}

uint32_t AB_Env_Acquire(AB_Env h) {
  ab_Env* ev = ab_Env::FromHandle(h);
  return ev ? ev->AcquireObject(ev) : 0;
}

uint32_t AB_Env_Release(AB_Env h) {
  ab_Env* ev = ab_Env::FromHandle(h);
  return ev ? ev->ReleaseObject(ev) : 0;
}

uint32_t AB_Env_ForgetErrors(AB_Env h) {
  ab_Env* ev = ab_Env::FromHandle(h);
  return ev ? ev->ClearFaults() : 0;
}

uint32_t AB_Env_GetError(AB_Env h) {
  ab_Env* ev = ab_Env::FromHandle(h);
  return ev ? ev->TopFaultCode() : 0;
}

uint32_t AB_Env_ErrorCount(AB_Env h) {
  ab_Env* ev = ab_Env::FromHandle(h);
  return ev ? ev->ErrorCount() : 0;
}

uint32_t AB_Env_GetAllFaults(AB_Env h, AB_Fault* outFaults, uint32_t room, uint32_t* outCount) {
  if (!h) return 0;
  // Counts from the error count, so a clear environment gives 0 here, where the method gives one
  // zero record.
  uint32_t n = h->mEnv_ErrorCount;
  if (n > AB_EnvHandle::kFaultSlots) n = AB_EnvHandle::kFaultSlots;
  if (outFaults && room) {
    uint32_t k = room < n ? room : n;
    std::memcpy(outFaults, h->mEnv_Faults, k * sizeof(AB_Fault));
    if (outCount) *outCount = k;
  }
  return n;
}

uint32_t AB_Env_NewFault(AB_Env h, uint32_t code, uint32_t space) {
  ab_Env* ev = ab_Env::FromHandle(h);
  // A null handle still hands back the code, so the caller's error return works without an
  // environment.
  return ev ? ev->NewFault(code, space) : code;
}

uint32_t AB_Env_NewModelFault(AB_Env h, uint32_t code) {
  ab_Env* ev = ab_Env::FromHandle(h);
  return ev ? ev->NewModelFault(code) : code;
}

void AB_Env_TraceObject(AB_Env h, const ab_Object* a, const ab_Object* b) {
  if (ab_Env* ev = ab_Env::FromHandle(h)) ev->TraceObject(a, b);
}

void AB_Env_TraceEnd(AB_Env h) {
  if (ab_Env* ev = ab_Env::FromHandle(h)) ev->TraceEnd();
}

uint32_t AB_Object_Acquire(ab_Object* object, AB_Env h) {
  return object ? object->AcquireObject(ab_Env::FromHandle(h)) : 0;
}

uint32_t AB_Object_Release(ab_Object* object, AB_Env h) {
  return object ? object->ReleaseObject(ab_Env::FromHandle(h)) : 0;
}
