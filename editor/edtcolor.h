// Colour values of the editor: three bytes and whether the colour is set.
#pragma once

#include <cstdint>

struct EditColor {
  uint8_t red = 0, green = 0, blue = 0;
  bool defined = false;
  EditColor() = default;
  EditColor(uint8_t r, uint8_t g, uint8_t b) : red(r), green(g), blue(b), defined(true) {}
  // -1 gives the undefined colour.
  static EditColor FromPacked(int32_t rgb) {
    if (rgb == -1) return EditColor();
    return EditColor(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb));
  }
  // 0xRRGGBB, or -1 when undefined.
  int32_t Packed() const { return defined ? (red << 16 | green << 8 | blue) : -1; }
  bool operator==(const EditColor& o) const {
    return defined == o.defined && (!defined || (red == o.red && green == o.green && blue == o.blue));
  }
};
