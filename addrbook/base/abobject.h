// ab_Object: the reference-counted base of every address-book model class,
// with its access tag (open, closing, shut) and usage tag (who owns the
// storage). Faults go to the environment given with each call.
#pragma once

#include <cstdint>

class ab_Env;

// Usage codes: four characters read as a big-endian word.
enum : uint32_t {
  ab_Usage_kHeap = 0x68656170,    // "heap"
  ab_Usage_kStack = 0x7374636B,   // "stck"
  ab_Usage_kMember = 0x6D656D62,  // "memb"
  ab_Usage_kGlobal = 0x676C6F62,  // "glob"
  ab_Usage_kGhost = 0x67687374,   // "ghst"
};

// Access tags.
enum : uint32_t {
  ab_Object_kOpen = 0x6F70656E,     // "open"
  ab_Object_kClosing = 0x636C6F73,  // "clos"
  ab_Object_kShut = 0x73687574,     // "shut"
  ab_Object_kDead = 0x64656164,     // "dead"
};

class ab_Usage {
 public:
  explicit constexpr ab_Usage(uint32_t code) : mUsage_Code(code) {}
  uint32_t Code() const { return mUsage_Code; }
  static const ab_Usage& GetHeap();
  static const ab_Usage& GetStack();
  static const ab_Usage& GetMember();
  static const ab_Usage& GetGlobal();
  static const ab_Usage& GetGhost();

 private:
  uint32_t mUsage_Code;
};

class ab_Object {
 public:
  explicit ab_Object(const ab_Usage& usage);
  virtual void ObjectAsString(ab_Env* ev, char* outText) const;  // slot 0
  virtual void CloseObject(ab_Env* ev);                          // slot 1
  virtual void ObjectHook() {}                                   // slot 2
  virtual ~ab_Object();                                          // slot 3

  // Valid model objects are open, closing or shut.
  bool IsObject() const {
    return mObject_Access == ab_Object_kOpen || mObject_Access == ab_Object_kClosing ||
           mObject_Access == ab_Object_kShut;
  }
  bool IsOpenObject() const { return mObject_Access == ab_Object_kOpen; }
  bool IsOpenOrClosingObject() const {
    return mObject_Access == ab_Object_kOpen || mObject_Access == ab_Object_kClosing;
  }
  bool IsShutObject() const { return mObject_Access == ab_Object_kShut; }

  uint32_t AcquireObject(ab_Env* ev);
  uint32_t ReleaseObject(ab_Env* ev);

  uint32_t ObjectRefCount() const { return mObject_RefCount; }
  uint32_t ObjectAccess() const { return mObject_Access; }
  uint32_t ObjectUsage() const { return mObject_Usage; }

  // Heap objects of the model come from the process allocator.
  static void* operator new(std::size_t size);
  static void operator delete(void* p);

 protected:
  void MarkShut() { mObject_Access = ab_Object_kShut; }
  void MarkClosing() { mObject_Access = ab_Object_kClosing; }
  void MarkOpen() { mObject_Access = ab_Object_kOpen; }

  uint32_t mObject_RefCount;
  uint32_t mObject_Access;
  uint32_t mObject_Usage;
};

// Model fault codes used by the object and environment family.
enum : uint32_t {
  ab_Fault_kNotSupported = 113,
  ab_Fault_kNoObjectMemory = 116,
  ab_Fault_kNotOpen = 150,
  ab_Fault_kNotOpenOrClosing = 151,
  ab_Fault_kNotObject = 152,
  ab_Fault_kNotHeap = 153,
  ab_Fault_kZeroRefCount = 154,
  ab_Fault_kNullObject = 155,
  ab_Fault_kNoHeapMemory = 259,
};
