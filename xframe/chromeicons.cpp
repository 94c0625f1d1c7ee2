// Pictures of our own: a framed tile in a colour of its kind with a small
// glyph, and a greyed copy for the insensitive state.
#include "xframe/chromeicons.h"

#include <cstdint>
#include <vector>

#include "xview/xvicon.h"

namespace {

struct Picture {
  std::vector<uint8_t> mono, mask, indices;
  fe_IconBits bits;
};

struct Look {
  int width, height, fill, glyph;
};

// Palette indices: 0 black, 4 light grey, 5 grey, 8 white, 10 blue, 11
// yellow, 17 green, 21 red, 20 orange, 14 teal.
constexpr Look kLooks[VOR_IconChromeCount] = {
    {16, 14, 5, 0},  {16, 14, 11, 1}, {16, 14, 4, 2},  {16, 14, 17, 3},                   // indicators
    {32, 22, 14, 4}, {34, 22, 11, 5}, {25, 12, 20, 6}, {32, 22, 10, 7}, {32, 22, 21, 8},  // floating
    {32, 22, 17, 5}, {32, 22, 4, 5},  {34, 22, 11, 5},                                    // inbox states
    {25, 12, 14, 4}, {25, 12, 11, 5}, {25, 12, 20, 6}, {25, 12, 10, 7}, {25, 12, 21, 8},  // docked
    {25, 12, 17, 5}, {25, 12, 4, 5},  {25, 12, 11, 5},                                    // inbox states
    {10, 16, 5, 9},  {16, 16, 4, 2},  {16, 16, 11, 1}, {16, 16, 10, 3},                   // undock, location bar
    {23, 21, 11, 1}, {23, 21, 17, 3}, {23, 21, 10, 2},                                    // composition security
};

Picture* Draw(const Look& look, bool grey) {
  auto* p = new Picture;
  const int w = look.width, h = look.height, stride = (w + 7) / 8;
  p->mono.assign(stride * h, 0);
  p->mask.assign(stride * h, 0);
  p->indices.assign(w * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool corner = (x == 0 || x == w - 1) && (y == 0 || y == h - 1);
      if (corner) continue;
      p->mask[y * stride + x / 8] |= 1 << (x % 8);
      bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
      // A glyph of diagonal strokes whose slope differs by kind.
      bool glyph = x > 2 && x < w - 3 && y > 2 && y < h - 3 && ((x + y * (look.glyph % 3 + 1)) % (look.glyph + 4) == 0);
      int index = edge ? 0 : glyph ? 8 : look.fill;
      if (grey && index != 0) index = index == 8 ? 4 : 5;
      p->indices[y * w + x] = static_cast<uint8_t>(index);
      if (edge || glyph) p->mono[y * stride + x / 8] |= 1 << (x % 8);
    }
  p->bits = {static_cast<uint16_t>(w), static_cast<uint16_t>(h), p->mono.data(), p->mask.data(), p->indices.data()};
  return p;
}

fe_IconGroup* g_groups[VOR_IconChromeCount];

// Pixmaps of another display are forgotten, not freed: that display is gone.
void Forget(Display*) {
  for (fe_IconGroup* g : g_groups)
    if (g)
      for (fe_IconPixmaps& icon : g->icons) icon = fe_IconPixmaps{};
}

}  // namespace

fe_IconGroup* VOR_ChromeIconGroup(int which) {
  if (which < 0 || which >= VOR_IconChromeCount) return nullptr;
  fe_IconGroup** groups = g_groups;
  static bool registered = false;
  if (!registered) {
    registered = true;
    fe_AddIconForgetter(Forget);
  }
  if (!groups[which]) {
    Picture* normal = Draw(kLooks[which], false);
    Picture* insensitive = Draw(kLooks[which], true);
    auto* g = new fe_IconGroup{};
    g->states[FE_ICON_NORMAL] = &normal->bits;
    g->states[FE_ICON_INSENSITIVE] = &insensitive->bits;
    g->states[FE_ICON_RAISED] = &normal->bits;
    g->states[FE_ICON_PRESSED] = &normal->bits;
    groups[which] = g;
  }
  return groups[which];
}
