// Flag word conversions.
#include "mail/store/msgflags.h"

namespace {
// Converts the flag word between its stored and interface forms: bits in this mask keep their
// place, the pairs in kMoves change theirs, and the rest are dropped.
constexpr uint32_t kShared = 0x102013e7;
struct Move {
  uint32_t stored;
  uint32_t iface;
};
constexpr Move kMoves[] = {{0x400, 0x8},       {0x800, 0x10},      {0x2000, 0x40000},   {0x100000, 0x400},
                           {0x4000, 0x400000}, {0x8000, 0x800000}, {0x40000, 0x1000000}};
}  // namespace

uint32_t MSG_StoredToMessageFlags(uint32_t stored) {
  uint32_t out = stored & kShared;
  for (const Move& m : kMoves)
    if (stored & m.stored) out |= m.iface;
  return out;
}

uint32_t MSG_MessageToStoredFlags(uint32_t flags) {
  uint32_t out = flags & kShared;
  for (const Move& m : kMoves)
    if (flags & m.iface) out |= m.stored;
  return out;
}

uint16_t MSG_MailboxStatusWord(uint32_t stored, uint8_t priority) {
  uint32_t word = stored & 0x2013e7;
  if (stored & 0x400) word |= 0x8;
  if (stored & 0x800) word |= 0x10;
  if (stored & 0x100000) word |= 0x400;
  // The priority takes bits 13 to 15, so 5 adds 0xa000. The cast below cuts whatever lies above
  // bit 15.
  if (priority) word |= static_cast<uint32_t>(priority) << 13;
  return static_cast<uint16_t>(word);
}
