// Internal to the converters: the printer fonts' metrics and the glyph names
// of the ISO Latin-1 encoding the PostScript prolog defines.
#pragma once

#include <cstdint>

// Values in thousandths of the font size.
struct XLATE_FontMetrics {
  const char* name;   // PostScript font name
  int16_t header[6];  // bounding box left, bottom, right, top; underline position, thickness
  // Per Latin-1 byte: horizontal and vertical advance, box left, bottom,
  // right, top; all zero where the byte has no character.
  int16_t chars[256][6];
};

// Indexed by font number: bit 0 bold, bit 1 italic, bit 2 fixed width.
extern const XLATE_FontMetrics XLATE_Fonts[8];
// Null where a position has no glyph.
extern const char* const XLATE_GlyphNames[256];
