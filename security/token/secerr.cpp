// The last-error value and the heap wrappers of the security library.
#include "security/token/secerr.h"

#include <sys/time.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/rtthread.h"

namespace {
// One value per runtime thread, so that a secure-socket thread never
// overwrites the reason a main-thread call just failed; code that runs
// outside the runtime's threads shares one process-wide value.
std::atomic<int32_t> g_lastError{0};
char g_errorKey;
bool g_started = false;
}  // namespace

int32_t SERR_Set(int32_t code) {
  if (RtThread* t = PR_ThreadSelf()) {
    PR_ThreadSetPrivate(t, &g_errorKey, reinterpret_cast<void*>(static_cast<intptr_t>(code)));
    return code;
  }
  g_lastError.store(code, std::memory_order_relaxed);
  return code;
}

int32_t SERR_Get() {
  if (RtThread* t = PR_ThreadSelf())
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(PR_ThreadGetPrivate(t, &g_errorKey)));
  return g_lastError.load(std::memory_order_relaxed);
}

void* SMEM_Alloc(size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) SERR_Set(SECERR_NO_MEMORY);
  return p;
}

void* SMEM_ZAlloc(size_t size) {
  void* p = std::calloc(1, size ? size : 1);
  if (!p) SERR_Set(SECERR_NO_MEMORY);
  return p;
}

void* SMEM_Realloc(void* block, size_t size) {
  void* p = std::realloc(block, size ? size : 1);
  if (!p) SERR_Set(SECERR_NO_MEMORY);
  return p;
}

void SMEM_Free(void* block) { std::free(block); }

void SMEM_Wipe(void* block, size_t length) {
  if (block && length) explicit_bzero(block, length);
}

void SMEM_WipeFree(void* block, size_t length) {
  if (!block) return;
  SMEM_Wipe(block, length);
  std::free(block);
}

void* SSOCK_MemAlloc(size_t size) { return SMEM_Alloc(size); }
void* SSOCK_MemRealloc(void* block, size_t size) { return SMEM_Realloc(block, size); }
void SSOCK_MemFree(void* block) { SMEM_Free(block); }

int64_t SUTIL_NowSeconds() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec);
}

void SSEC_InitOnce() {
  if (g_started) return;
  g_started = true;
}
