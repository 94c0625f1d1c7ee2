// Bases shared by the mail library's objects: zero-filled allocation, and
// the hook through which the preferences object reports changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

class MSG_ZapIt {
 public:
  // Fields a constructor leaves alone start as zero, false or null.
  static void* operator new(std::size_t size) {
    void* p = std::calloc(1, size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
  }
  static void operator delete(void* p) noexcept { std::free(p); }
};

class MSG_PrefsNotify : public MSG_ZapIt {
 public:
  virtual void PrefsChanged(int32_t /*code*/) {}
  virtual ~MSG_PrefsNotify() = default;
};
