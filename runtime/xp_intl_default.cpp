// Single-byte answers, or the installed hooks; see the header.
#include "runtime/xp_intl_default.h"

#include <atomic>
#include <cstring>

namespace {
// Holds one shared pointer to the hook table. Each question loads it once, calls the matching hook
// if there is one, and otherwise gives the built-in answer. The table must stay valid while it is
// installed.
std::atomic<const XP_IntlHooks*> gHooks{nullptr};
}

// Release pairs with the acquire loads below, so a thread that sees the new pointer also sees the
// members filled in before the call.
void XP_SetIntlHooks(const XP_IntlHooks* hooks) { gHooks.store(hooks, std::memory_order_release); }

int XP_IntlCharByteLen(uint16_t charset, const unsigned char* text) {
  const XP_IntlHooks* h = gHooks.load(std::memory_order_acquire);
  if (h && h->charByteLen) return h->charByteLen(charset, text);
  return 1;
}

int XP_IntlCharColumns(uint16_t charset, const unsigned char* text) {
  const XP_IntlHooks* h = gHooks.load(std::memory_order_acquire);
  if (h && h->charColumns) return h->charColumns(charset, text);
  return *text ? 1 : 0;
}

int XP_IntlLineBreakClass(uint16_t charset, const unsigned char* text) {
  const XP_IntlHooks* h = gHooks.load(std::memory_order_acquire);
  if (h && h->lineBreakClass) return h->lineBreakClass(charset, text);
  return 0;
}

int XP_IntlCollate(const char* a, const char* b) {
  const XP_IntlHooks* h = gHooks.load(std::memory_order_acquire);
  if (h && h->collate) return h->collate(a, b);
  return std::strcoll(a, b);
}
