// The compiled-in pictures of the toolbar icon groups, the toolbox tabs and
// the logo. They are drawn once, at first use, from a few rules: a group's
// picture is a framed tile in its own colour with the first letters of its
// name; the other states are made from it (greyed, highlighted, pressed one
// pixel down and right). Logo frames are a dark disc with a ring of dots and
// one bright dot that goes round.
// clang-format off
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "xview/xvicon.h"

namespace {

// A picture being drawn: palette indices, -1 transparent.
struct Canvas {
  int w, h;
  std::vector<int> px;
  Canvas(int width, int height) : w(width), h(height), px(size_t(width) * height, -1) {}
  void set(int x, int y, int c) {
    if (x >= 0 && y >= 0 && x < w && y < h) px[size_t(y) * w + x] = c;
  }
  int at(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h ? px[size_t(y) * w + x] : -1; }
};

// Storage of the finished records: they live for the whole run.
struct Stored {
  std::vector<uint8_t> mono, mask, indices;
  fe_IconBits bits;
};
std::vector<std::unique_ptr<Stored>>& Store() {
  static std::vector<std::unique_ptr<Stored>> store;
  return store;
}

// Dark palette entries show as set bits in the monochrome picture.
bool Dark(int index) {
  static const bool dark[36] = {1, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 0, 1, 1, 1, 0, 0, 0,
                                1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
  return index >= 0 && index < 36 && dark[index];
}

const fe_IconBits* Finish(const Canvas& c) {
  auto s = std::make_unique<Stored>();
  int stride = (c.w + 7) / 8;
  s->mono.assign(size_t(stride) * c.h, 0);
  s->mask.assign(size_t(stride) * c.h, 0);
  s->indices.assign(size_t(c.w) * c.h, 4);
  const int* from = c.px.data();
  uint8_t* indices = s->indices.data();
  for (int y = 0; y < c.h; ++y) {
    uint8_t* mask = s->mask.data() + size_t(y) * stride;
    uint8_t* mono = s->mono.data() + size_t(y) * stride;
    for (int x = 0; x < c.w; ++x, ++from, ++indices) {
      int v = *from;
      if (v < 0) continue;
      *indices = static_cast<uint8_t>(v);
      mask[x / 8] |= uint8_t(1 << (x % 8));
      if (Dark(v)) mono[x / 8] |= uint8_t(1 << (x % 8));
    }
  }
  s->bits = {static_cast<uint16_t>(c.w), static_cast<uint16_t>(c.h), s->mono.data(), s->mask.data(),
             s->indices.data()};
  Store().push_back(std::move(s));
  return &Store().back()->bits;
}

// A 3 x 5 font for the initials: five rows of three bits, high bit left.
const uint8_t* Glyph(char ch) {
  static const uint8_t letters[26][5] = {
      {2, 5, 7, 5, 5}, {6, 5, 6, 5, 6}, {3, 4, 4, 4, 3}, {6, 5, 5, 5, 6}, {7, 4, 6, 4, 7}, {7, 4, 6, 4, 4},
      {3, 4, 5, 5, 3}, {5, 5, 7, 5, 5}, {7, 2, 2, 2, 7}, {1, 1, 1, 5, 2}, {5, 5, 6, 5, 5}, {4, 4, 4, 4, 7},
      {5, 7, 7, 5, 5}, {6, 5, 5, 5, 5}, {2, 5, 5, 5, 2}, {6, 5, 6, 4, 4}, {2, 5, 5, 6, 3}, {6, 5, 6, 5, 5},
      {3, 4, 2, 1, 6}, {7, 2, 2, 2, 2}, {5, 5, 5, 5, 7}, {5, 5, 5, 5, 2}, {5, 5, 7, 7, 5}, {5, 5, 2, 5, 5},
      {5, 5, 2, 2, 2}, {7, 1, 2, 4, 7}};
  static const uint8_t blank[5] = {0, 0, 0, 0, 0};
  int i = toupper(static_cast<unsigned char>(ch)) - 'A';
  return i >= 0 && i < 26 ? letters[i] : blank;
}

struct Look {
  int border, fill, letters;
};

Canvas Tile(int w, int h, const char* name, Look look, int shift) {
  Canvas c(w, h);
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      bool corner = (x == 1 || x == w - 2) && (y == 1 || y == h - 2);
      if (corner) continue;
      bool edge = x == 1 || x == w - 2 || y == 1 || y == h - 2;
      c.set(x, y, edge ? look.border : look.fill);
    }
  // Two initials (the first letter and the next capital, else the second
  // letter), centred.
  char initials[2] = {name[0], name[0] ? name[1] : '\0'};
  for (const char* p = name + 1; *name && *p; ++p)
    if (isupper(static_cast<unsigned char>(*p))) {
      initials[1] = *p;
      break;
    }
  int count = initials[1] ? 2 : 1;
  int textW = count * 4 - 1;
  int x0 = (w - textW) / 2, y0 = (h - 5) / 2;
  for (int k = 0; k < count; ++k) {
    const uint8_t* g = Glyph(initials[k]);
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 3; ++col)
        if (g[row] & (4 >> col)) c.set(x0 + k * 4 + col, y0 + row, look.letters);
  }
  if (!shift) return c;
  Canvas moved(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) moved.set(x + shift, y + shift, c.at(x, y));
  return moved;
}

struct Row {
  const char* name;
  int width, height;
  bool normalOnly;
};

const Row kRows[kFeIconGroupCount] = {
    {"Back", 23, 21, false},      {"Forward", 23, 21, false},    {"Home", 23, 21, false},
    {"Search", 23, 21, false},    {"Guide", 23, 21, false},      {"MyQorn", 23, 21, false},
    {"DiVizudazo", 23, 21, false}, {"LoadImages", 23, 21, false}, {"Print", 23, 21, false},
    {"Reload", 23, 21, false},    {"Stop", 23, 21, false},       {"MixSecurity", 23, 21, false},
    {"GetMsg", 23, 21, false},    {"Compose", 23, 21, false},    {"Addgroup", 23, 21, false},
    {"Reply", 23, 21, false},     {"ReplyAll", 23, 21, false},   {"Forward", 23, 21, false},
    {"File", 23, 21, false},      {"Trash", 23, 21, false},      {"Next", 23, 21, false},
    {"Prev", 23, 21, false},      {"NewFolder", 23, 21, false},  {"MarkRead", 23, 21, false},
    {"Send", 23, 21, false},      {"Quote", 23, 21, false},      {"Address", 23, 21, false},
    {"Attach", 23, 21, true},     {"Options", 22, 21, false},    {"SpellCheck", 23, 21, false},
    {"Save", 23, 21, false},      {"Directory", 23, 21, false},  {"NewPerson", 23, 21, false},
    {"NewList", 23, 21, false},   {"Properties", 23, 21, false}, {"Call", 23, 21, false},
    {"New", 20, 18, false},       {"Open", 20, 18, false},       {"Browse", 20, 18, false},
    {"Save", 20, 18, false},      {"Publish", 20, 18, false},    {"Cut", 20, 18, false},
    {"Copy", 20, 18, false},      {"Paste", 20, 18, false},      {"Link", 20, 18, false},
    {"Target", 20, 18, false},    {"Image", 20, 18, false},      {"Hrule", 20, 18, false},
    {"Table", 20, 18, false},     {"Bold", 20, 18, false},       {"Italic", 20, 18, false},
    {"Underline", 20, 18, false}, {"Bullet", 20, 18, false},     {"Number", 20, 18, false},
    {"Indent", 20, 18, false},    {"Outdent", 20, 18, false},    {"Left", 20, 18, false},
    {"Center", 20, 18, false},    {"Right", 20, 18, false},      {"Find", 20, 18, false},
    {"Spellcheck", 20, 18, false}, {"Print", 20, 18, false},     {"Insert", 20, 18, false},
    {"Clear", 20, 18, false},
};

// Tile colours, taken in turn: each with the letter colour that reads on it.
const Look kLooks[] = {{0, 3, 8},  {0, 14, 8}, {0, 19, 8}, {0, 12, 8},  {0, 30, 8}, {0, 15, 0},
                       {0, 29, 0}, {0, 20, 0}, {0, 34, 0}, {0, 31, 0}, {0, 13, 8}, {0, 32, 8}};

fe_IconGroup* TabGroups();

// The pixmaps die with their display; the pictures stay.
void ForgetPixmaps(Display*);

// Each group is drawn the first time it is asked for: a window shows a
// dozen of the groups, and each takes four pictures.
fe_IconGroup* Groups() {
  static fe_IconGroup groups[kFeIconGroupCount];
  return groups;
}

fe_IconGroup* Group(int i) {
  static bool drawn[kFeIconGroupCount];
  static bool watching = false;
  if (!watching) {
    watching = true;
    fe_AddIconForgetter(ForgetPixmaps);
  }
  fe_IconGroup* groups = Groups();
  if (drawn[i]) return &groups[i];
  drawn[i] = true;
  const int looks = sizeof kLooks / sizeof kLooks[0];
  const Row& r = kRows[i];
  Look normal = kLooks[(i + i / looks) % looks];
  Look greyed = {5, 28, 5};
  Look raised = {10, normal.fill, 11};
  groups[i] = {};
  groups[i].states[FE_ICON_NORMAL] = Finish(Tile(r.width, r.height, r.name, normal, 0));
  if (r.normalOnly) return &groups[i];
  groups[i].states[FE_ICON_INSENSITIVE] = Finish(Tile(r.width, r.height, r.name, greyed, 0));
  groups[i].states[FE_ICON_RAISED] = Finish(Tile(r.width, r.height, r.name, raised, 0));
  groups[i].states[FE_ICON_PRESSED] = Finish(Tile(r.width, r.height, r.name, normal, 1));
  return &groups[i];
}

// ---- Toolbox tabs -------------------------------------------------------------------

// A tab piece: a silver strip with light and dark edges across the tab, an
// arrow on the ends that open or close the item.
Canvas TabPiece(int w, int h, bool vertical, int arrow, bool raised) {
  Canvas c(w, h);
  int fill = raised ? 24 : 4;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int across = vertical ? x : y;
      int size = vertical ? w : h;
      c.set(x, y, across == 0 ? 8 : across == size - 1 ? 5 : fill);
    }
  if (arrow) {
    int mark = raised ? 7 : 0;
    for (int k = 0; k < 3; ++k)
      for (int j = -k; j <= k; ++j) {
        if (vertical)
          c.set(w / 2 + j, h / 2 + 1 - k, mark);  // points down
        else
          c.set(w / 2 + 1 - k, h / 2 + j, mark);  // points right
      }
  }
  return c;
}

fe_IconGroup* TabGroups() {
  static fe_IconGroup groups[6];
  static bool made = false;
  if (made) return groups;
  made = true;
  fe_AddIconForgetter(ForgetPixmaps);
  struct Piece {
    int w, h;
    bool vertical;
    int arrow;
  };
  // bottom, horizontal, left, right, top, vertical
  // The closed row is taller than the 10 pixels a manager needs before it
  // lays anything out.
  const Piece pieces[6] = {{10, 4, true, 0},  {3, 12, false, 0}, {14, 12, false, 1},
                           {4, 12, false, 0}, {10, 14, true, 1}, {10, 3, true, 0}};
  for (int i = 0; i < 6; ++i) {
    const Piece& p = pieces[i];
    groups[i] = {};
    groups[i].states[FE_ICON_NORMAL] = Finish(TabPiece(p.w, p.h, p.vertical, p.arrow, false));
    groups[i].states[FE_ICON_RAISED] = Finish(TabPiece(p.w, p.h, p.vertical, p.arrow, true));
  }
  return groups;
}

void ForgetPixmaps(Display*) {
  for (int i = 0; i < kFeIconGroupCount; ++i)
    for (fe_IconPixmaps& icon : Groups()[i].icons) icon = {};
  for (int i = 0; i < 6; ++i)
    for (fe_IconPixmaps& icon : TabGroups()[i].icons) icon = {};
}

// ---- Logo frames ------------------------------------------------------------------

const int kLogoCounts[3] = {40, 41, 39};
const int kLogoSizes[3] = {40, 40, 32};

// The disc every frame of one size and body colour starts from.
const Canvas& LogoDisc(int size, int body) {
  struct Disc {
    int body;
    Canvas canvas;
  };
  static std::vector<std::unique_ptr<Disc>> discs;
  for (const auto& d : discs)
    if (d->canvas.w == size && d->body == body) return d->canvas;
  auto disc = std::make_unique<Disc>(Disc{body, Canvas(size, size)});
  const double r = size / 2.0 - 0.5, centre = size / 2.0 - 0.5;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      double d = std::hypot(x - centre, y - centre);
      if (d <= r) disc->canvas.set(x, y, d > r - 1.2 ? 0 : body);
    }
  discs.push_back(std::move(disc));
  return discs.back()->canvas;
}

Canvas LogoFrame(int size, int frames, int index, int style) {
  Canvas c = LogoDisc(size, style == 1 ? 2 : 7);
  const double r = size / 2.0 - 0.5, centre = size / 2.0 - 0.5;
  const double ring = r * 0.62;
  const int dot = size >= 32 ? 2 : 1;
  auto spot = [&](double angle, int colour) {
    int cx = static_cast<int>(std::lround(centre + ring * std::cos(angle)));
    int cy = static_cast<int>(std::lround(centre + ring * std::sin(angle)));
    for (int y = -dot / 2; y < dot - dot / 2; ++y)
      for (int x = -dot / 2; x < dot - dot / 2; ++x) c.set(cx + x, cy + y, colour);
  };
  const int ringDots = 12;
  for (int k = 0; k < ringDots; ++k) spot(2 * M_PI * k / ringDots, 5);
  if (index == 0) {
    // The still picture: a bright centre.
    for (int y = -dot; y <= dot; ++y)
      for (int x = -dot; x <= dot; ++x) c.set(int(centre) + x, int(centre) + y, 11);
    return c;
  }
  double step = 2 * M_PI / (frames - 1);
  double a = step * (index - 1) - M_PI / 2;
  spot(a - 2 * step, style == 0 ? 1 : 13);
  spot(a - step, style == 0 ? 20 : 17);
  spot(a, 11);
  return c;
}

const fe_IconBits* LogoFrameBits(int animation, bool small, int index) {
  static std::vector<const fe_IconBits*> frames[3][2];
  std::vector<const fe_IconBits*>& list = frames[animation][small ? 1 : 0];
  if (list.empty()) {
    int size = small ? kLogoSizes[animation] / 2 : kLogoSizes[animation];
    for (int i = 0; i < kLogoCounts[animation]; ++i)
      list.push_back(Finish(LogoFrame(size, kLogoCounts[animation], i, animation)));
  }
  return list[static_cast<size_t>(index)];
}

}  // namespace

fe_IconGroup* fe_IconGroupByName(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < kFeIconGroupCount; ++i)
    if (strcasecmp(kRows[i].name, name) == 0) return Group(i);
  return Group(2);  // Home
}

const char* fe_IconGroupNameAt(int index) {
  return index >= 0 && index < kFeIconGroupCount ? kRows[index].name : nullptr;
}

fe_IconGroup* fe_IconGroupAt(int index) {
  return index >= 0 && index < kFeIconGroupCount ? Group(index) : nullptr;
}

fe_IconGroup* fe_ToolboxTabGroup(int which) { return which >= 0 && which < 6 ? &TabGroups()[which] : nullptr; }

int fe_LogoFrameCount(int animation) { return animation >= 0 && animation < 3 ? kLogoCounts[animation] : 0; }

const fe_IconBits* fe_LogoFrame(int animation, bool small, int index) {
  if (animation < 0 || animation > 2 || index < 0 || index >= kLogoCounts[animation]) return nullptr;
  return LogoFrameBits(animation, small, index);
}
