// ab_Object reference counting and closing.
#include "addrbook/base/abobject.h"

#include <cstdlib>
#include <new>

#include "addrbook/base/abenv.h"

namespace {
// Counts references to model objects and takes an object down when the last one goes.
// ReleaseObject closes an open object through the virtual CloseObject, then deletes it if its
// usage tag is heap. The access tag decides whether a call is accepted, and refusals become faults
// on the environment passed in, or are dropped if that is null.
const ab_Usage gHeap(ab_Usage_kHeap);
const ab_Usage gStack(ab_Usage_kStack);
const ab_Usage gMember(ab_Usage_kMember);
const ab_Usage gGlobal(ab_Usage_kGlobal);
const ab_Usage gGhost(ab_Usage_kGhost);

// A fixed point for a debugger; takes no action.
void ab_ObjectDiagnostic(const ab_Object*, const char*) {}
}  // namespace

const ab_Usage& ab_Usage::GetHeap() { return gHeap; }
const ab_Usage& ab_Usage::GetStack() { return gStack; }
const ab_Usage& ab_Usage::GetMember() { return gMember; }
const ab_Usage& ab_Usage::GetGlobal() { return gGlobal; }
const ab_Usage& ab_Usage::GetGhost() { return gGhost; }

// The creator holds the first reference, so it owes one ReleaseObject without a prior acquire.
ab_Object::ab_Object(const ab_Usage& usage)
    : mObject_RefCount(1), mObject_Access(ab_Object_kOpen), mObject_Usage(usage.Code()) {}

ab_Object::~ab_Object() {
  if (mObject_RefCount != 0) ab_ObjectDiagnostic(this, "destroyed with non-zero refcount");
  mObject_Access = ab_Object_kDead;
  mObject_Usage = ab_Usage_kGhost;
}

void ab_Object::ObjectAsString(ab_Env*, char* outText) const {
  if (outText) *outText = '\0';
}

void ab_Object::CloseObject(ab_Env*) {
  if (IsObject()) mObject_Access = ab_Object_kShut;
}

uint32_t ab_Object::AcquireObject(ab_Env* ev) {
  if (!IsObject()) {
    if (ev) ev->NewModelFault(ab_Fault_kNotObject);
    return 0;
  }
  return ++mObject_RefCount;
}

uint32_t ab_Object::ReleaseObject(ab_Env* ev) {
  // An environment releasing itself for the last time cannot take its own
  // faults any more.
  if (ev == this && mObject_RefCount == 1) ev = ab_Env::GetSimpleEnv();
  if (!IsObject()) {
    if (ev) ev->NewModelFault(ab_Fault_kNotObject);
    return 0;
  }
  if (mObject_RefCount == 0) {
    if (ev) ev->NewModelFault(ab_Fault_kZeroRefCount);
    return 0;
  }
  uint32_t left = --mObject_RefCount;
  if (left == 0) {
    // Closing comes before delete, while the derived object is still whole. An object closed
    // earlier by hand is not closed again.
    if (IsOpenObject()) CloseObject(ev);
    if (mObject_Usage == ab_Usage_kHeap) {
      delete this;
    } else if (ev) {
      // Stack, member and global objects end up shut but stay in memory, since their storage
      // belongs to someone else.
      ev->NewModelFault(ab_Fault_kNotHeap);
    }
  }
  return left;
}

void* ab_Object::operator new(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

void ab_Object::operator delete(void* p) { std::free(p); }
