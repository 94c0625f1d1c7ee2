// Folder icons. The pictures are drawn here: a folder outline whose inner
// pattern names the kind of folder, with its tab filled when open and a
// corner cut for a shared namespace, so that no two icons are alike; the
// pixmaps are made once per display and forgotten with it.
#include "xmail/xmfoldericons.h"

#include <Xm/Xm.h>

#include "xmail/xmfront.h"
#include "xview/xvicon.h"

namespace {

constexpr int kSide = 16;
fe_IconPixmaps g_icons[kFolderIconCount];
Display* g_display = nullptr;

void Forget(Display* display) {
  if (display != g_display) return;
  for (fe_IconPixmaps& icon : g_icons) icon = {};
  g_display = nullptr;
}

// The kind of folder an icon stands for (its inner pattern) and its state:
// an open folder has a filled tab, one of a shared namespace a cut corner.
struct Look {
  int kind;
  bool open, shared;
};

Look LookOf(int icon) {
  if (icon <= 6) return {icon, false, false};
  if (icon >= 31) return {13, icon == 31, false};
  const int variant = (icon - 7) % 4;
  return {7 + (icon - 7) / 4, (variant & 1) == 0, variant >= 2};
}

// Fourteen patterns, each unlike the others.
bool Marked(int kind, int x, int y) {
  switch (kind) {
    case 0: return (x + y) % 2 == 0 || y == 12;  // secure news server
    case 1: return (x + y) % 2 == 0;             // news server
    case 2: return x % 3 == 0;                   // IMAP server
    case 3: return (x + y) % 4 == 0;             // local mail
    case 4: return x % 3 == 1 && y % 3 == 0;     // newsgroup
    case 5: return x % 2 == 0 && y % 2 == 1;     // newsgroup, second kind
    case 6: return y % 2 == 0 || x == 7;         // Inbox, single
    case 7: return x == 4 || x == 11 || y == 8;  // templates
    case 8: return (x - y + 16) % 4 == 0;        // drafts
    case 9: return y % 2 == 0;                   // Inbox
    case 10: return x == y - 1 || x == 15 - y;   // trash
    case 11: return y % 3 == 2 || x % 4 == 2;    // sent
    case 12: return false;                       // plain folder
    default: return y == 8 && x % 2 == 0;        // unsent messages
  }
}

const fe_IconBits* Picture(int icon) {
  struct Art {
    uint8_t mono[kSide * 2], mask[kSide * 2], indices[kSide * kSide];
    fe_IconBits bits;
  };
  static Art arts[kFolderIconCount];
  static bool made[kFolderIconCount];
  Art& art = arts[icon];
  if (made[icon]) return &art.bits;
  made[icon] = true;
  const Look look = LookOf(icon);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      // A tab over the left half, the body below it.
      const bool cut = look.shared && x + y >= 26;
      const bool tab = y >= 2 && y < 4 && x >= 1 && x < 7;
      const bool body = y >= 4 && y < 14 && x >= 1 && x < 15 && !cut;
      const bool edge = (tab && (y == 2 || x == 1 || x == 6 || look.open)) ||
                        (body && (y == 4 || y == 13 || x == 1 || x == 14 || (look.shared && x + y == 25)));
      const bool mark = body && !edge && Marked(look.kind, x, y);
      const int byte = y * 2 + x / 8;
      if (edge || mark) art.mono[byte] |= static_cast<uint8_t>(1 << (x % 8));
      if (tab || body) art.mask[byte] |= static_cast<uint8_t>(1 << (x % 8));
      art.indices[y * kSide + x] = edge || mark ? 0 : 4;
    }
  art.bits = {kSide, kSide, art.mono, art.mask, art.indices};
  return &art.bits;
}

}  // namespace

int fe_FolderIcon(int depth, uint32_t flags, bool open, bool secure) {
  if (depth <= 0) {
    if (flags & 0x2) return secure ? 0 : 1;
    return (flags & 0x2000) ? 2 : kFolderIconLocalMail;
  }
  if (flags & 0x1) return (flags & 0x20000) ? 5 : 4;
  const int variant = ((flags & 0x300000) == 0 ? 0 : 2) + (open ? 0 : 1);
  if (flags & 0x400000) return 7 + variant;
  if (flags & 0x400) return 11 + variant;
  if (flags & 0x1000) return (flags & 0x20000) ? 6 : 15 + variant;
  if (flags & 0x100) return 19 + variant;
  if (flags & 0x800) return open ? 31 : 32;
  if (flags & 0x200) return 23 + variant;
  return 27 + variant;
}

fe_IconPixmaps* fe_FolderIconPixmaps(Widget w, int icon) {
  if (!w || !XtIsRealized(w) || icon < 0 || icon >= kFolderIconCount) return nullptr;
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
  fe_SetMailIconColors(w, fg, bg);
  fe_MakeMailIcon(&slot, Picture(icon));
  return slot.pixmap ? &slot : nullptr;
}
