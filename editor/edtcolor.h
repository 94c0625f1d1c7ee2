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
  // Each component clamped to 0..255.
  static EditColor FromInts(int r, int g, int b) {
    auto c = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    return EditColor(c(r), c(g), c(b));
  }
  // Null gives the undefined colour.
  static EditColor FromBytes(const uint8_t* rgb) { return rgb ? EditColor(rgb[0], rgb[1], rgb[2]) : EditColor(); }
  bool IsDefined() const { return defined; }
  uint8_t Red() const { return red; }
  uint8_t Green() const { return green; }
  uint8_t Blue() const { return blue; }
  void SetUndefined() { *this = EditColor(); }
  // A new three-byte copy (delete[]), null when undefined.
  uint8_t* NewColorBytes() const {
    if (!defined) return nullptr;
    auto* bytes = new uint8_t[3]{red, green, blue};
    return bytes;
  }
  void StoreColorBytes(uint8_t* rgb) const {
    if (!defined || !rgb) return;
    rgb[0] = red;
    rgb[1] = green;
    rgb[2] = blue;
  }
  bool operator==(const EditColor& o) const {
    return defined == o.defined && (!defined || (red == o.red && green == o.green && blue == o.blue));
  }
};
