// Address-book icons (abicons.h). Each picture is a small pattern on a 16
// by 16 grid: a head and shoulders for a person, two of them for a list, a
// stack of cards for an address book and a globe for a directory.
#include "xaddrbook/abicons.h"

#include <cstdint>

#include <Xm/Xm.h>

#include "xview/xvicon.h"
#include "xview/xvimage.h"

namespace {

constexpr int kSide = 16;
fe_IconPixmaps g_icons[kABIconCount];
Display* g_display = nullptr;

void Forget(Display* display) {
  if (display != g_display) return;
  for (fe_IconPixmaps& icon : g_icons) icon = {};
  g_display = nullptr;
}

bool Person(int x, int y, int cx) {
  const int dx = x - cx, dy = y - 4;
  if (dx * dx + dy * dy <= 6) return true;                       // head
  return y >= 8 && y <= 13 && dx * dx <= (y - 6) * (y - 6) + 1;  // shoulders
}

// Whether a pixel is drawn (dark) and whether it is opaque.
void Dot(int icon, int x, int y, bool* dark, bool* opaque) {
  switch (icon) {
    case kABIconPerson: *opaque = *dark = Person(x, y, 7); break;
    case kABIconList: *opaque = *dark = Person(x, y, 5) || Person(x, y, 10); break;
    case kABIconBook: {
      const bool card = x >= 2 && x < 14 && y >= 3 && y < 14;
      *opaque = card || (x >= 4 && x < 16 && y >= 1 && y < 12);
      *dark = (card && (x == 2 || x == 13 || y == 3 || y == 13 || (y % 3 == 0 && x > 4 && x < 12))) ||
              (!card && *opaque && (y == 1 || x == 15));
      break;
    }
    default: {
      const int dx = x - 7, dy = y - 7, r = dx * dx + dy * dy;
      *opaque = r <= 49;
      *dark = *opaque && (r >= 40 || x == 7 || y == 7 || (r >= 12 && r <= 16));
    }
  }
}

const fe_IconBits* Picture(int icon) {
  struct Art {
    uint8_t mono[kSide * 2], mask[kSide * 2], indices[kSide * kSide];
    fe_IconBits bits;
  };
  static Art arts[kABIconCount];
  static bool made[kABIconCount];
  Art& art = arts[icon];
  if (made[icon]) return &art.bits;
  made[icon] = true;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      bool dark = false, opaque = false;
      Dot(icon, x, y, &dark, &opaque);
      const int byte = y * 2 + x / 8;
      if (dark) art.mono[byte] |= static_cast<uint8_t>(1 << (x % 8));
      if (opaque) art.mask[byte] |= static_cast<uint8_t>(1 << (x % 8));
      art.indices[y * kSide + x] = dark ? 0 : 4;
    }
  art.bits = {kSide, kSide, art.mono, art.mask, art.indices};
  return &art.bits;
}

}  // namespace

fe_IconPixmaps* fe_ABIcon(Widget w, int icon) {
  if (!w || !XtIsRealized(w) || icon < 0 || icon >= kABIconCount) return nullptr;
  Display* display = XtDisplay(w);
  fe_AddIconForgetter(Forget);
  fe_NoteIconDisplay(display);
  if (g_display != display) {
    if (g_display) Forget(g_display);
    g_display = display;
  }
  fe_IconPixmaps& slot = g_icons[icon];
  if (slot.pixmap) return &slot;
  Pixel fg = 0, bg = 0;
  XtVaGetValues(w, XmNforeground, &fg, XmNbackground, &bg, nullptr);
  fe_MakeIcon(&slot, Picture(icon), w, fg, bg);
  return slot.pixmap ? &slot : nullptr;
}
