// The http-index reader on outside listings, fed in pieces whose sizes the
// first byte chooses; every stored entry must have a non-empty name.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/netdir.h"
#include "net/neturlutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t step = data[0] % 64 + 1;
  const char* text = reinterpret_cast<const char*>(data + 1);
  size_t left = size - 1;
  HTTPIndex* index = NET_HTTPIndexNew();
  while (left > 0) {
    size_t n = left < step ? left : step;
    if (NET_HTTPIndexPut(index, text, static_cast<int32_t>(n)) != 0) abort();
    text += n;
    left -= n;
  }
  for (int32_t i = 0; i < NET_HTTPIndexCount(index); ++i) {
    DirEntry* e = NET_HTTPIndexEntry(index, i);
    if (!e || !e->name || !*e->name) abort();
    if (e->kind < 0 || e->kind > 4) abort();
  }
  if (NET_HTTPIndexEntry(index, NET_HTTPIndexCount(index))) abort();
  // Both texts are read to their end (an over-read shows under the sanitizers).
  if (strlen(NET_HTTPIndexText1(index)) + strlen(NET_HTTPIndexText2(index)) == SIZE_MAX) abort();
  NET_HTTPIndexFree(index);
  return 0;
}
