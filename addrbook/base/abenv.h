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

enum : uint32_t {
  ab_Fault_kModelSpace = 0x61426752,  // "aBgR"
  ab_Fault_kErrnoSpace = 0x65526E4F,  // "eRnO"
  ab_Fault_kZeroErrno = 409,
};

class ab_Env : public ab_Object {
 public:
  static constexpr int kFaultSlots = 17;
  static constexpr int kStackRoom = 8;

  explicit ab_Env(const ab_Usage& usage);
  ab_Env(const ab_Usage& usage, ab_Env* other);

  void CloseObject(ab_Env* ev) override;
  ~ab_Env() override;

  virtual uint32_t ClearFaults();                                                // slot 4
  virtual uint32_t GetAllFaults(AB_Fault* outFaults, uint32_t room, uint32_t* outCount) const;  // 5
  virtual uint32_t NewFault(uint32_t code, uint32_t space);                      // slot 6
  virtual void EnvHook7() {}
  virtual void EnvHook8() {}

  uint32_t NewModelFault(uint32_t code) { return NewFault(code, ab_Fault_kModelSpace); }
  // A failed system call: errno, or 409 when errno was 0.
  uint32_t NewErrnoFault(int err);
  bool Good() const { return mEnv_ErrorCount == 0; }
  bool Bad() const { return mEnv_ErrorCount != 0; }
  uint32_t ErrorCount() const { return mEnv_ErrorCount; }
  uint32_t TopFaultCode() const { return mEnv_Faults[mEnv_FaultTop].sFault_Code; }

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
  // The environment the object database's file layer works with.
  static ab_Env* CurrentEnv();

  static void PushEnv(ab_Env* ev, ab_Env* env);
  static ab_Env* PopEnv(ab_Env* ev);
  static ab_Env* TopEnv();
  static int EnvStackDepth();
  static void PanicHook(const ab_Object* object, const char* text);

 private:
  uint32_t mEnv_ErrorCount = 0;
  uint8_t mEnv_TraceOn = 0;
  uint8_t mEnv_Reserved1 = 0;
  uint8_t mEnv_BreakOnError = 0;
  uint8_t mEnv_Reserved2 = 0;
  void* mEnv_ConflictCallback = nullptr;
  uint32_t mEnv_ReservedWord = 0;
  // Debugger and tracer belong to later model layers; kept null here.
  ab_Object* mEnv_Debugger = nullptr;
  ab_Object* mEnv_Tracer = nullptr;
  const void* mEnv_StackBase = nullptr;
  uint32_t mEnv_StackLimit = 0;
  uint32_t mEnv_FaultTop = 0;
  AB_Fault mEnv_Faults[kFaultSlots] = {};
};

// Plain handle for code outside the model: the address of the public part.
typedef struct AB_EnvHandle* AB_Env;
