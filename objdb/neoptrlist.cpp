// The kit's pointer list (see neoptrlist.h).
#include "objdb/neoptrlist.h"

#include <cstdlib>
#include <cstring>

#include "objdb/neofail.h"

NeoPtrList::NeoPtrList() {
  fItems = static_cast<void**>(std::malloc(sizeof(void*) * fCapacity));
  // Tested here rather than passed on: the fresh block is not read.
  if (!fItems) NeoFailNil(nullptr);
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
