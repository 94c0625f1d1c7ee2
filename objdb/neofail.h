// Failure frames and the kit's object stacks.
//
// The object database does not return error codes through its call chains.
// A failure unwinds to the innermost failure frame as a C++ exception
// (NeoFailure) carrying a signed 16-bit code and an optional static message;
// each frame runs its clean-up and, since frames propagate, hands the failure
// on to the next outer frame. A raise with no frame pushed has no effect.
// The object stacks record what a failure must release while it unwinds.
// Everything here is main-thread state without locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>

class CNeoPersist;

enum : int16_t {
  kNeoNoMemory = 12,
  kNeoStructural = -1,
  kNeoNotRecognised = -84,
  kNeoStreamMisuse = 1,
};

struct NeoFailure : std::exception {
  NeoFailure(int16_t c, const char* m) : code(c), message(m) {}
  const char* what() const noexcept override { return message ? message : "object database failure"; }
  int16_t code;
  const char* message;
};

// One protected region. Constructing pushes it; a raise pops the innermost
// frame before throwing; the destructor unlinks a frame still pushed.
class NeoFailFrame {
 public:
  inline NeoFailFrame();
  inline ~NeoFailFrame();
  NeoFailFrame(const NeoFailFrame&) = delete;
  NeoFailFrame& operator=(const NeoFailFrame&) = delete;

  // Takes the frame out of the chain wherever it is (normally the top).
  void unlink();

  bool propagate;
  NeoFailFrame* next;
  bool linked;
};

// The chain of frames and the propagate default (kit state; inline so that
// the frames of the hot paths cost a few stores).
namespace neo_detail {
inline NeoFailFrame* gTopFrame = nullptr;
inline bool gDefaultPropagate = true;
}  // namespace neo_detail

inline NeoFailFrame::NeoFailFrame()
    : propagate(neo_detail::gDefaultPropagate), next(neo_detail::gTopFrame), linked(true) {
  neo_detail::gTopFrame = this;
}

inline NeoFailFrame::~NeoFailFrame() {
  if (linked && neo_detail::gTopFrame == this) {
    linked = false;
    neo_detail::gTopFrame = next;
  } else {
    unlink();
  }
}

void NeoFailFramePush(NeoFailFrame* frame);
void NeoFailFramePop();
NeoFailFrame* NeoTopFailFrame();
// With a frame: records code and message, pops the innermost frame and throws.
// Without one: returns at once and records nothing.
void NeoRaiseFailure(int32_t code, const char* message = nullptr);
// Allocation failure: raises 12; with no frame to catch it, std::bad_alloc.
void NeoFailNil(const void* pointer);
int32_t NeoFailIfError(int32_t code);
int16_t NeoFailureCode();
const char* NeoFailureMessage();
bool& NeoDefaultPropagate();

// Re-raise a caught failure when the frame propagates (the default). With
// no outer frame this returns and the caller answers its neutral result.
inline void NeoPassOn(const NeoFailFrame& frame, const NeoFailure& f) {
  if (frame.propagate) NeoRaiseFailure(f.code, f.message);
}

// Run work inside a failure frame; on failure run cleanup, then pass the
// failure on. std::bad_alloc inside the work is taken as failure 12.
template <class Work, class Cleanup>
void NeoTry(Work&& work, Cleanup&& cleanup) {
  NeoFailFrame frame;
  int16_t code = 0;
  const char* message = nullptr;
  bool badAlloc = false;
  try {
    work();
    return;
  } catch (const NeoFailure& f) {
    code = f.code;
    message = f.message;
  } catch (const std::bad_alloc&) {
    code = kNeoNoMemory;
    badAlloc = true;
  }
  frame.unlink();
  cleanup();
  if (!frame.propagate) return;
  if (NeoTopFailFrame()) NeoRaiseFailure(code, message);
  if (badAlloc) throw std::bad_alloc();
}

// Run work inside a failure frame and keep a failure here: answers true
// when work failed, with the failure's code in *code.
template <class Work>
bool NeoCatch(Work&& work, int16_t* code = nullptr, const char** message = nullptr) {
  NeoFailFrame frame;
  try {
    work();
    return false;
  } catch (const NeoFailure& f) {
    if (code) *code = f.code;
    if (message) *message = f.message;
  } catch (const std::bad_alloc&) {
    if (code) *code = kNeoNoMemory;
    if (message) *message = nullptr;
  }
  frame.unlink();
  return true;
}

// An entry point of the database: work runs inside a frame; a failure is
// passed on to an outer frame when there is one, else answered as its
// (non-zero) code. 0 when work ended normally.
template <class Work>
int32_t NeoGuarded(Work&& work) {
  int16_t code = 0;
  const char* message = nullptr;
  if (!NeoCatch(work, &code, &message)) return 0;
  if (NeoTopFailFrame()) NeoRaiseFailure(code, message);
  return code ? static_cast<int32_t>(code) : static_cast<int32_t>(kNeoStructural);
}

// --- object stacks ---

constexpr int kNeoReferencedRoom = 64;
constexpr int kNeoBusyRoom = 32;
void NeoPushReferenced(CNeoPersist* object);
void NeoPopReferenced(CNeoPersist* object);
// Inline, defined with CNeoPersist (objdb/neopersist.h).
inline void NeoPushBusy(CNeoPersist* object);
inline void NeoPopBusy(CNeoPersist* object);
namespace neo_detail {
inline CNeoPersist* gBusy[kNeoBusyRoom];
inline uint16_t gBusyDepth = 0;
}  // namespace neo_detail
uint32_t NeoStackDepths();
void NeoUnwindStacks(uint32_t depths);
