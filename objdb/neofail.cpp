// Failure frames and the object stacks (see neofail.h).
#include "objdb/neofail.h"

#include "objdb/neopersist.h"

namespace {
using neo_detail::gBusy;
using neo_detail::gBusyDepth;
using neo_detail::gDefaultPropagate;
using neo_detail::gTopFrame;
// Code and message stay as the last raise left them; catching a failure does not clear them.
int16_t gFailCode = 0;
const char* gFailMessage = nullptr;

CNeoPersist* gReferenced[kNeoReferencedRoom];
uint16_t gReferencedDepth = 0;
}  // namespace

void NeoFailFrame::unlink() {
  if (!linked) return;
  linked = false;
  if (gTopFrame == this) {
    gTopFrame = next;
    return;
  }
  // An inner frame is still pushed above this one, so the link that points here is found and
  // bypassed.
  for (NeoFailFrame* f = gTopFrame; f; f = f->next) {
    if (f->next == this) {
      f->next = next;
      return;
    }
  }
}

void NeoFailFramePush(NeoFailFrame* frame) {
  if (frame->linked) return;  // a frame pushes itself when it is made
  frame->propagate = gDefaultPropagate;
  frame->next = gTopFrame;
  frame->linked = true;
  gTopFrame = frame;
}

void NeoFailFramePop() {
  if (!gTopFrame) return;
  gTopFrame->linked = false;
  gTopFrame = gTopFrame->next;
}

NeoFailFrame* NeoTopFailFrame() { return gTopFrame; }

void NeoRaiseFailure(int32_t code, const char* message) {
  if (!gTopFrame) return;
  gFailCode = static_cast<int16_t>(code);
  gFailMessage = message;
  // The frame leaves the chain before the throw, so a failure raised during its clean-up goes to
  // the next outer frame.
  NeoFailFramePop();
  throw NeoFailure(gFailCode, message);
}

void NeoFailNil(const void* pointer) {
  if (pointer) return;
  if (!gTopFrame) throw std::bad_alloc();
  NeoRaiseFailure(kNeoNoMemory, nullptr);
}

// A non-zero code comes back to the caller only when no frame is pushed.
int32_t NeoFailIfError(int32_t code) {
  if (code != 0) NeoRaiseFailure(code, nullptr);
  return code;
}

int16_t NeoFailureCode() { return gFailCode; }
const char* NeoFailureMessage() { return gFailMessage; }
bool& NeoDefaultPropagate() { return gDefaultPropagate; }

// --- object stacks ---

void NeoPushReferenced(CNeoPersist* object) {
  if (gReferencedDepth >= kNeoReferencedRoom) NeoRaiseFailure(kNeoNoMemory);
  // Without a frame the raise above returns, and this second test keeps the store inside the
  // array.
  if (gReferencedDepth >= kNeoReferencedRoom) return;
  object->addRef();
  gReferenced[gReferencedDepth++] = object;
}

// Drops the top slot without comparing it with object, so pops must mirror pushes in reverse
// order.
void NeoPopReferenced(CNeoPersist* object) {
  if (gReferencedDepth > 0) --gReferencedDepth;
  if (object) object->release();
}

// Busy depth sits in the high half: 2 busy and 3 referenced give 0x00020003.
uint32_t NeoStackDepths() { return (static_cast<uint32_t>(gBusyDepth) << 16) | gReferencedDepth; }

// Undoes only entries pushed since depths was taken, newest first; stacks already at or below
// those depths are left alone.
void NeoUnwindStacks(uint32_t depths) {
  uint16_t busy = static_cast<uint16_t>(depths >> 16);
  uint16_t referenced = static_cast<uint16_t>(depths & 0xFFFF);
  while (gBusyDepth > busy) gBusy[--gBusyDepth]->setBusy(false);
  while (gReferencedDepth > referenced) gReferenced[--gReferencedDepth]->release();
}
