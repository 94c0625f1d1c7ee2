// Copies of security-status blocks, by their leading length word.
#include "security/ui/suistatus.h"

#include <cstdlib>
#include <cstring>

uint16_t SUI_StatusBlobLength(const uint8_t* block) {
  if (!block) return 0;
  uint16_t length;
  memcpy(&length, block, sizeof length);
  return length;
}

uint8_t* SUI_CopyStatusBlob(const uint8_t* block) {
  uint16_t length = SUI_StatusBlobLength(block);
  if (length < sizeof length) return nullptr;
  auto* copy = static_cast<uint8_t*>(malloc(length));
  if (copy) memcpy(copy, block, length);
  return copy;
}
