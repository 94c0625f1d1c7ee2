// Internal header of the preference module: the rows of the built-in
// defaults, for the module itself and for tests that sample them.
#pragma once

#include <cstddef>
#include <cstdint>

enum class PrefDefaultKind : uint8_t { PREF, LOCAL, CONFIG };

struct PrefDefaultRow {
  PrefDefaultKind kind;
  uint8_t type;  // PREF_STRING, PREF_INT or PREF_BOOL
  const char* name;
  const char* text;  // string rows
  int32_t number;    // integer and boolean rows
};

const PrefDefaultRow* PREF_DefaultRows(size_t* count);
