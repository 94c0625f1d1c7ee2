// Stack switching for the streaming DER codec, with the address sanitizer
// told about every switch so that it follows the right stack.
#include "security/token/coroutine.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define SEC_ASAN 1
#endif

namespace {
constexpr size_t kStackSize = 512 * 1024;

// Stacks of finished routines kept for the next ones: a certificate's
// check decodes a dozen structures, and a mapping, its first page faults
// and its unmapping cost more than most decodes. Slots are taken and
// given back by atomic exchanges, so that threads need no lock.
constexpr int kKeptStacks = 4;
std::atomic<void*> gKept[kKeptStacks];

void* TakeStack() {
  for (auto& slot : gKept)
    if (slot.load(std::memory_order_relaxed))
      if (void* s = slot.exchange(nullptr, std::memory_order_acquire)) return s;
  void* s = mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return s == MAP_FAILED ? nullptr : s;
}

void GiveBackStack(void* s) {
  for (auto& slot : gKept) {
    void* empty = nullptr;
    if (slot.compare_exchange_strong(empty, s, std::memory_order_release, std::memory_order_relaxed)) return;
  }
  munmap(s, kStackSize);
}
}  // namespace

SecCoroutine::~SecCoroutine() {
  if (stack_) GiveBackStack(stack_);
}

bool SecCoroutine::Start(Body body, void* arg) {
  void* s = TakeStack();
  if (!s) return false;
  stack_ = s;
  stackSize_ = kStackSize;
  body_ = body;
  arg_ = arg;
  getcontext(&self_);
  self_.uc_stack.ss_sp = stack_;
  self_.uc_stack.ss_size = stackSize_;
  self_.uc_link = &caller_;
  uintptr_t me = reinterpret_cast<uintptr_t>(this);
  makecontext(&self_, reinterpret_cast<void (*)()>(Trampoline), 2, unsigned(me & 0xffffffffu), unsigned(me >> 32));
  SwitchIn();
  return true;
}

void SecCoroutine::Resume() {
  if (!finished_) SwitchIn();
}

void SecCoroutine::SwitchIn() {
#ifdef SEC_ASAN
  void* fake = nullptr;
  __sanitizer_start_switch_fiber(&fake, stack_, stackSize_);
  swapcontext(&caller_, &self_);
  __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#else
  swapcontext(&caller_, &self_);
#endif
}

void SecCoroutine::Yield() {
#ifdef SEC_ASAN
  __sanitizer_start_switch_fiber(&fakeStack_, callerBottom_, callerSize_);
  swapcontext(&self_, &caller_);
  __sanitizer_finish_switch_fiber(fakeStack_, &callerBottom_, &callerSize_);
#else
  swapcontext(&self_, &caller_);
#endif
}

void SecCoroutine::Trampoline(unsigned lo, unsigned hi) {
  auto* self = reinterpret_cast<SecCoroutine*>(uintptr_t(lo) | (uintptr_t(hi) << 32));
#ifdef SEC_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &self->callerBottom_, &self->callerSize_);
#endif
  self->body_(self->arg_);
  self->finished_ = true;
#ifdef SEC_ASAN
  __sanitizer_start_switch_fiber(nullptr, self->callerBottom_, self->callerSize_);
#endif
  // uc_link returns to the caller's context.
}
