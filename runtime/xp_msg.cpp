// Lookup in the five tables of xp_msg_table.inc (generated from the design
// documents and xp_msg_extra.txt by scripts/harvest-messages), in the order
// network and mail, security, SSL, operating system, general. The ranges do
// not overlap, so the first hit is the only one.
#include "runtime/xp_msg.h"

#include <algorithm>

#include "runtime/rtprintf.h"

namespace {

struct XPMessageRow {
  int32_t id;
  const char* text;
};

#include "runtime/xp_msg_table.inc"

struct Table {
  const XPMessageRow* rows;
  size_t count;
};

template <size_t N>
constexpr Table Of(const XPMessageRow (&rows)[N]) {
  return {rows, N};
}

const Table kTables[] = {Of(kMessages_net), Of(kMessages_sec), Of(kMessages_ssl), Of(kMessages_os),
                         Of(kMessages_general)};

// Only the low 16 bits of an id count, as in the resource names.
int16_t KeyOf(XPMessageId id) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(id) + 7000u)); }

const char* Find(int16_t key) {
  const int32_t id = static_cast<int32_t>(key) - 7000;
  for (const Table& t : kTables) {
    const XPMessageRow* end = t.rows + t.count;
    const XPMessageRow* r =
        std::lower_bound(t.rows, end, id, [](const XPMessageRow& row, int32_t v) { return row.id < v; });
    if (r != end && r->id == id) return r->text;
  }
  return nullptr;
}

char g_notFound[64];

}  // namespace

const char* XP_GetBuiltinString(XPMessageId id) {
  int16_t key = KeyOf(id);
  if (const char* text = Find(key)) return text;
  PR_PrintfInto(g_notFound, sizeof g_notFound, "XP_GetBuiltinString: %d not found", key);
  return g_notFound;
}

bool XP_HasBuiltinString(XPMessageId id) { return Find(KeyOf(id)) != nullptr; }
