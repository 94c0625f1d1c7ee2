// The message flag word in its two forms. Header records store one form;
// panes, views, filters and search use the interface form, which moves some
// bits. Bits outside the converted sets are dropped either way.
#pragma once

#include <cstdint>

namespace msgflag {
// Stored form.
inline constexpr uint32_t kRead = 0x1;
inline constexpr uint32_t kReplied = 0x2;
inline constexpr uint32_t kMarked = 0x4;
inline constexpr uint32_t kThreadMany = 0x8;   // thread listings only
inline constexpr uint32_t kThreadLine = 0x10;  // thread listings only
inline constexpr uint32_t kCollapsed = 0x20;
inline constexpr uint32_t kExpired = 0x40;
inline constexpr uint32_t kOffline = 0x80;
inline constexpr uint32_t kWatched = 0x100;
inline constexpr uint32_t kDeleted = 0x400;
inline constexpr uint32_t kHasRe = 0x800;
inline constexpr uint32_t kForwarded = 0x1000;
inline constexpr uint32_t kIgnored = 0x2000;
inline constexpr uint32_t kReceiptWanted = 0x4000;
inline constexpr uint32_t kReceiptSent = 0x8000;
inline constexpr uint32_t kNew = 0x10000;
inline constexpr uint32_t kJustAdded = 0x20000;  // in notices only
inline constexpr uint32_t kChanged = 0x80000;
inline constexpr uint32_t kImapDeleted = 0x200000;
inline constexpr uint32_t kFlag10000000 = 0x10000000;
}  // namespace msgflag

uint32_t MSG_StoredToMessageFlags(uint32_t stored);
uint32_t MSG_MessageToStoredFlags(uint32_t flags);
// The 16-bit word after "X-Vellumo-Status: " in folder files.
uint16_t MSG_MailboxStatusWord(uint32_t stored, uint8_t priority);
