// The kit's own small pointer list: grows and shrinks by a fixed step, and
// raises failure 12 (through the failure frames) when it cannot grow.
#pragma once

#include <cstdint>

class NeoPtrList {
 public:
  NeoPtrList();
  ~NeoPtrList();
  NeoPtrList(const NeoPtrList&) = delete;
  NeoPtrList& operator=(const NeoPtrList&) = delete;

  void append(void* item);
  void* item(int32_t index) const;
  void remove(int32_t index);
  void resize(int32_t slots);
  int32_t count() const { return fCount; }
  int32_t capacity() const { return fCapacity; }

 private:
  int16_t fStep = 4;
  int32_t fCount = 0;
  int32_t fCapacity = 4;
  void** fItems = nullptr;
};
