// Failure frames, the memory budget, the object stacks, the kit's text
// helpers and NeoPtrList.
#include "objdb/neofail.h"

#include <cstdlib>
#include <cstring>

#include "objdb/neodatabase.h"
#include "objdb/neopersist.h"

namespace {
NeoFailFrame* gTopFrame = nullptr;
int16_t gFailCode = 0;
const char* gFailMessage = nullptr;
bool gDefaultPropagate = true;

NeoMemoryState gMemory;
std::new_handler gOuterNewHandler = nullptr;
bool gNewHandlerInstalled = false;

CNeoPersist* gReferenced[kNeoReferencedRoom];
uint16_t gReferencedDepth = 0;
CNeoPersist* gBusy[kNeoBusyRoom];
uint16_t gBusyDepth = 0;
}  // namespace

NeoFailFrame::NeoFailFrame() : propagate(false), next(nullptr), linked(false) { NeoFailFramePush(this); }

NeoFailFrame::~NeoFailFrame() { unlink(); }

void NeoFailFrame::unlink() {
  if (!linked) return;
  linked = false;
  if (gTopFrame == this) {
    gTopFrame = next;
    return;
  }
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
  NeoFailFramePop();
  throw NeoFailure(gFailCode, message);
}

void NeoFailNil(const void* pointer) {
  if (pointer) return;
  if (!gTopFrame) throw std::bad_alloc();
  NeoRaiseFailure(kNeoNoMemory, nullptr);
}

int32_t NeoFailIfError(int32_t code) {
  if (code != 0) NeoRaiseFailure(code, nullptr);
  return code;
}

int16_t NeoFailureCode() { return gFailCode; }
const char* NeoFailureMessage() { return gFailMessage; }
bool& NeoDefaultPropagate() { return gDefaultPropagate; }

// --- memory budget ---

NeoMemoryState& NeoMemory() { return gMemory; }

void NeoSetMemoryBudget(int32_t bytes) { gMemory.budget = bytes; }

bool NeoPurgeMemory(int32_t bytes) {
  CNeoDatabase* db = NeoCurrentDatabase();
  if (!db) return false;
  return db->purge(&bytes);
}

void* NeoBudgetedAlloc(std::size_t size) {
  if (gMemory.budget == 0) gMemory.budget = 1048576;
  int16_t futile = 0;
  const int32_t want = static_cast<int32_t>(size);
  void* block = nullptr;
  for (;;) {
    if (static_cast<int64_t>(gMemory.inUse) + want <= gMemory.budget) {
      block = std::malloc(size ? size : 1);
      if (block) break;
    }
    gMemory.inUseBeforePurge = gMemory.inUse;
    gMemory.futilePurges = futile;
    NeoPurgeMemory(gMemory.inUse + want - gMemory.budget);
    if (gMemory.inUse == gMemory.inUseBeforePurge) ++futile;
    if (futile > 4) {
      gMemory.budget += 102400;
      // Once the budget is no obstacle, only the system allocator is; give
      // it one more try and then report the shortage.
      if (static_cast<int64_t>(gMemory.inUse) + want <= gMemory.budget) {
        block = std::malloc(size ? size : 1);
        if (block) break;
        if (futile > 9) {
          NeoFailNil(nullptr);
          return nullptr;
        }
      }
    }
  }
  gMemory.inUse += want;
  return block;
}

void NeoBudgetedFree(void* p, std::size_t size) {
  if (!p) return;
  gMemory.inUse -= static_cast<int32_t>(size);
  std::free(p);
}

void NeoAccountMemory(int32_t bytes) {
  if (gMemory.budget == 0) gMemory.budget = 1048576;
  int16_t futile = 0;
  while (static_cast<int64_t>(gMemory.inUse) + bytes > gMemory.budget) {
    gMemory.inUseBeforePurge = gMemory.inUse;
    gMemory.futilePurges = futile;
    NeoPurgeMemory(gMemory.inUse + bytes - gMemory.budget);
    if (gMemory.inUse == gMemory.inUseBeforePurge) ++futile;
    if (futile > 4) gMemory.budget += 102400;
  }
  gMemory.inUse += bytes;
}

void NeoNewHandler() {
  for (int i = 0; i < 5; ++i) {
    NeoPurgeMemory(1);
    if (gMemory.inUse != gMemory.inUseBeforePurge) return;
  }
  if (gOuterNewHandler) {
    gOuterNewHandler();
    return;
  }
  // No frame to take failure 12: end the allocation as the language does.
  if (!NeoTopFailFrame()) throw std::bad_alloc();
  NeoRaiseFailure(kNeoNoMemory, nullptr);
}

void NeoInstallNewHandler() {
  if (gNewHandlerInstalled) return;
  gOuterNewHandler = std::set_new_handler(NeoNewHandler);
  gNewHandlerInstalled = true;
}

void* CNeoObject::operator new(std::size_t size) { return NeoBudgetedAlloc(size); }

void CNeoObject::operator delete(void* p, std::size_t size) { NeoBudgetedFree(p, size); }

// --- object stacks ---

void NeoPushReferenced(CNeoPersist* object) {
  if (gReferencedDepth >= kNeoReferencedRoom) NeoRaiseFailure(kNeoNoMemory);
  if (gReferencedDepth >= kNeoReferencedRoom) return;
  object->addRef();
  gReferenced[gReferencedDepth++] = object;
}

void NeoPopReferenced(CNeoPersist* object) {
  if (gReferencedDepth > 0) --gReferencedDepth;
  if (object) object->release();
}

void NeoPushBusy(CNeoPersist* object) {
  if (gBusyDepth >= kNeoBusyRoom) NeoRaiseFailure(kNeoNoMemory);
  if (gBusyDepth >= kNeoBusyRoom) return;
  object->setBusy(true);
  gBusy[gBusyDepth++] = object;
}

void NeoPopBusy(CNeoPersist* object) {
  if (gBusyDepth > 0) --gBusyDepth;
  if (object) object->setBusy(false);
}

uint32_t NeoStackDepths() { return (static_cast<uint32_t>(gBusyDepth) << 16) | gReferencedDepth; }

void NeoUnwindStacks(uint32_t depths) {
  uint16_t busy = static_cast<uint16_t>(depths >> 16);
  uint16_t referenced = static_cast<uint16_t>(depths & 0xFFFF);
  while (gBusyDepth > busy) gBusy[--gBusyDepth]->setBusy(false);
  while (gReferencedDepth > referenced) gReferenced[--gReferencedDepth]->release();
}

// --- texts ---

void NeoCopyName(char* buffer, const char* text) {
  std::size_t n = 0;
  if (text)
    while (n < 255 && text[n]) ++n;
  if (n) std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

void NeoCopyText(char* destination, const char* text) { std::strcpy(destination, text); }

bool NeoTextEqual(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

int16_t NeoTextLength(const char* text) { return static_cast<int16_t>(std::strlen(text)); }

void NeoClearText(char* buffer) {
  buffer[0] = 0;
  buffer[1] = 0;
}

// --- NeoPtrList ---

NeoPtrList::NeoPtrList() {
  fItems = static_cast<void**>(std::malloc(sizeof(void*) * fCapacity));
  NeoFailNil(fItems);
}

NeoPtrList::~NeoPtrList() { std::free(fItems); }

void NeoPtrList::append(void* item) {
  if (fCount >= fCapacity) resize(fCapacity + fStep);
  fItems[fCount++] = item;
}

void* NeoPtrList::item(int32_t index) const {
  if (index < 0 || index >= fCount) return nullptr;
  return fItems[index];
}

void NeoPtrList::remove(int32_t index) {
  if (index < 0 || index >= fCount) return;
  --fCount;
  std::memmove(&fItems[index], &fItems[index + 1], sizeof(void*) * (fCount - index));
  if (fStep + fCount < fCapacity) resize(fCapacity - fStep);
}

void NeoPtrList::resize(int32_t slots) {
  void** grown = static_cast<void**>(std::realloc(fItems, sizeof(void*) * (slots > 0 ? slots : 1)));
  NeoFailNil(grown);
  if (!grown) return;
  fItems = grown;
  fCapacity = slots;
}
