// ab_Env: the address-book model's error channel and per-operation context.
// An operation that fails adds a fault (code and code space) here and returns
// a neutral value; callers test Good() after each step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "addrbook/base/abobject.h"

struct AB_Fault {
  uint32_t sFault_Code;
  uint32_t sFault_Space;
};

class ab_Debugger;
class ab_Tracer;
class ab_Env;

// Asked by an import for its conflict policy; fills a 256-byte buffer with the
// conflict file name.
typedef uint32_t (*AB_ConflictCallback)(struct AB_EnvHandle* ev, char* nameBuffer);

// The public part of an environment, which plain code reaches through the
// AB_Env handle. Standard layout, so the handle is the address of this base
// and the compiler's base conversion gives the displacement both ways.
struct AB_EnvHandle {
  static constexpr int kFaultSlots = 17;
  uint32_t mEnv_ErrorCount = 0;
  uint8_t mEnv_TraceOn = 0;
  uint8_t mEnv_Reserved1 = 0;
  uint8_t mEnv_BreakOnError = 0;
  uint8_t mEnv_Reserved2 = 0;
  AB_ConflictCallback mEnv_ConflictCallback = nullptr;
  uint32_t mEnv_ReservedWord = 0;
  ab_Debugger* mEnv_Debugger = nullptr;
  ab_Tracer* mEnv_Tracer = nullptr;
  const void* mEnv_StackBase = nullptr;
  uint32_t mEnv_StackLimit = 0;
  uint32_t mEnv_FaultTop = 0;
  AB_Fault mEnv_Faults[kFaultSlots] = {};
};

enum : uint32_t {
  ab_Fault_kModelSpace = 0x61426752,  // "aBgR"
  ab_Fault_kErrnoSpace = 0x65526E4F,  // "eRnO"
  ab_Fault_kZeroErrno = 409,
};

class ab_Env : public ab_Object, public AB_EnvHandle {
 public:
  static constexpr int kFaultSlots = 17;
  static constexpr int kStackRoom = 8;

  explicit ab_Env(const ab_Usage& usage);
  ab_Env(const ab_Usage& usage, ab_Env* other);
  ab_Env(const ab_Usage& usage, ab_Debugger* debugger, ab_Tracer* tracer);

  void CloseObject(ab_Env* ev) override;
  ~ab_Env() override;

  virtual uint32_t ClearFaults();                                                               // slot 4
  virtual uint32_t GetAllFaults(AB_Fault* outFaults, uint32_t room, uint32_t* outCount) const;  // 5
  virtual uint32_t NewFault(uint32_t code, uint32_t space);                                     // slot 6
  virtual void EnvHook7() {}
  virtual void EnvHook8() {}

  uint32_t NewModelFault(uint32_t code) { return NewFault(code, ab_Fault_kModelSpace); }
  // A failed system call: errno, or 409 when errno was 0.
  uint32_t NewErrnoFault(int err);
  bool Good() const { return mEnv_ErrorCount == 0; }
  bool Bad() const { return mEnv_ErrorCount != 0; }
  uint32_t ErrorCount() const { return mEnv_ErrorCount; }
  uint32_t TopFaultCode() const { return mEnv_Faults[mEnv_FaultTop].sFault_Code; }

  void SetDebugger(ab_Debugger* debugger);
  void SetTracer(ab_Tracer* tracer);
  ab_Debugger* GetDebugger() const { return mEnv_Debugger; }
  ab_Tracer* GetTracer() const { return mEnv_Tracer; }
  uint8_t GetTraceSwitch() const { return mEnv_TraceOn; }
  uint8_t GetBreakSwitch() const { return mEnv_BreakOnError; }
  uint8_t GetSwitchByte5() const { return mEnv_Reserved2; }
  void SetTraceSwitch(uint8_t on) { mEnv_TraceOn = on; }
  void SetBreakSwitch(uint8_t on) { mEnv_BreakOnError = on; }
  AB_ConflictCallback GetConflictCallback() const { return mEnv_ConflictCallback; }
  void SetConflictCallback(AB_ConflictCallback cb) { mEnv_ConflictCallback = cb; }
  void TraceObject(const ab_Object* a, const ab_Object* b);
  void TraceEnd();
  const void* GetStackBase() const { return mEnv_StackBase; }
  uint32_t GetStackLimit() const { return mEnv_StackLimit; }

  AB_EnvHandle* AsHandle() { return this; }
  static ab_Env* FromHandle(AB_EnvHandle* h) { return h ? static_cast<ab_Env*>(h) : nullptr; }

  void SetStackControl(const void* base, uint32_t limit) {
    mEnv_StackBase = base;
    mEnv_StackLimit = limit;
  }
  bool is_stack_depth_okay() const;

  void* HeapAlloc(std::size_t size);
  void HeapFree(void* block);
  char* CopyString(const char* text);
  void FreeString(char* text);
  void* HeapSafeTagAlloc(std::size_t size);
  void HeapSafeTagFree(void* block);
  static bool IsHeapSafeTagged(const void* block);
  char* CopyStringSafeTag(const char* text);
  void FreeSafeTagString(char* text);

  // The shared simple environment, made on first use; null when it cannot be.
  static ab_Env* GetSimpleEnv();
  // The shared environment with the log tracer; defined by the model library
  // (its tracer writes to the model's log file).
  static ab_Env* GetLogEnv();
  // The environment the object database's file layer works with.
  static ab_Env* CurrentEnv();

  static void PushEnv(ab_Env* ev, ab_Env* env);
  static ab_Env* PopEnv(ab_Env* ev);
  static ab_Env* TopEnv();
  static int EnvStackDepth();
  static void PanicHook(const ab_Object* object, const char* text);
  static void DescribeInTopEnv(const ab_Object* object);
};

// Plain handle for code outside the model: the address of the public part.
typedef struct AB_EnvHandle* AB_Env;

// Debugger: receives fault texts when the fault-break switch is on; this
// system's debugger takes no action.
class ab_Debugger : public ab_Object {
 public:
  explicit ab_Debugger(const ab_Usage& usage) : ab_Object(usage) {}
  void CloseObject(ab_Env* ev) override;
  virtual void Break(ab_Env* ev, const char* text);
  static ab_Debugger* GetSharedDebugger(ab_Env* ev);
};

// Tracer interface; the file tracer of the model implements it.
class ab_Tracer : public ab_Object {
 public:
  explicit ab_Tracer(const ab_Usage& usage) : ab_Object(usage) {}
  virtual void TraceHook4() = 0;
  virtual void TraceObject(ab_Env* ev, const ab_Object* a, const ab_Object* b) = 0;
  virtual void TraceEnd(ab_Env* ev) = 0;
  virtual void TraceHook7() = 0;
  virtual class ab_Printer* GetTracePrinter(ab_Env* ev) = 0;

 protected:
  int32_t mTracer_Depth = 0;
};

// Plain functions for the container layer.
AB_Env AB_Env_New();
AB_Env AB_Env_GetLogEnv();  // in the model library, beside GetLogEnv
uint32_t AB_Env_Acquire(AB_Env ev);
uint32_t AB_Env_Release(AB_Env ev);
uint32_t AB_Env_ForgetErrors(AB_Env ev);
uint32_t AB_Env_GetError(AB_Env ev);
uint32_t AB_Env_ErrorCount(AB_Env ev);
uint32_t AB_Env_GetAllFaults(AB_Env ev, AB_Fault* outFaults, uint32_t room, uint32_t* outCount);
uint32_t AB_Env_NewFault(AB_Env ev, uint32_t code, uint32_t space);
uint32_t AB_Env_NewModelFault(AB_Env ev, uint32_t code);
void AB_Env_TraceObject(AB_Env ev, const ab_Object* a, const ab_Object* b);
void AB_Env_TraceEnd(AB_Env ev);
inline ab_Env* AB_Env_FromHandle(AB_Env h) { return ab_Env::FromHandle(h); }
inline AB_Env AB_Env_ToHandle(ab_Env* ev) { return ev ? ev->AsHandle() : nullptr; }
uint32_t AB_Object_Acquire(ab_Object* object, AB_Env ev);
uint32_t AB_Object_Release(ab_Object* object, AB_Env ev);
