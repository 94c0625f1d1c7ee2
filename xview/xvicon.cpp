// The icon builder. Palette colours are allocated once per colormap and
// kept; a picture becomes an image of the visual's own pixel size, so the
// same data serves TrueColor, PseudoColor and monochrome screens. An icon
// file is read at most once per entry, since a built entry is never built
// again. The pixmaps built here live as long as their display, so their
// sizes are noted for the widgets' pixmap checks.
#include "xview/xvicon.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/ShellP.h>
#include <X11/StringDefs.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include "widgets/Util.h"

// The display-close hook; last, since it defines min and max.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace {

// The built-in colours, then those a custom logo animation appended.
constexpr int kBuiltInColors = 36;
constexpr int kPaletteSize = 256;
uint16_t g_extraColors[kPaletteSize - kBuiltInColors][3];

const uint16_t* Rgb(int index) {
  return index < kBuiltInColors ? fe_iconPalette[index] : g_extraColors[index - kBuiltInColors];
}

struct PaletteCells {
  unsigned long pixels[kPaletteSize];
  bool allocated[kPaletteSize];
};

// Nearest colour of the map when a cell cannot be had (full PseudoColor maps).
unsigned long Nearest(Display* dpy, Colormap cmap, Visual* visual, XColor* want) {
  int cells = visual->map_entries > 256 ? 256 : visual->map_entries;
  std::vector<XColor> all(cells);
  for (int i = 0; i < cells; ++i) all[i].pixel = i;
  XQueryColors(dpy, cmap, all.data(), cells);
  long best = -1;
  unsigned long pixel = BlackPixel(dpy, DefaultScreen(dpy));
  for (const XColor& c : all) {
    long d = labs(long(c.red) - want->red) + labs(long(c.green) - want->green) + labs(long(c.blue) - want->blue);
    if (best < 0 || d < best) {
      best = d;
      pixel = c.pixel;
    }
  }
  return pixel;
}

std::map<std::pair<Display*, Colormap>, PaletteCells>& PaletteCache() {
  static std::map<std::pair<Display*, Colormap>, PaletteCells> cache;
  return cache;
}

// The depth each built pixmap has: a kept icon is built again for a widget of
// another depth (a window on a deeper visual).
std::map<Pixmap, int>& Depths() {
  static std::map<Pixmap, int> depths;
  return depths;
}

bool Fits(const fe_IconPixmaps* icon, Widget widget) {
  auto it = Depths().find(icon->pixmap);
  return it == Depths().end() || it->second == static_cast<int>(widget->core.depth);
}

std::vector<fe_IconForgetter>& Forgetters() {
  static std::vector<fe_IconForgetter> list;
  return list;
}

int DisplayClosing(Display* dpy, XExtCodes*) {
  auto& cache = PaletteCache();
  for (auto it = cache.begin(); it != cache.end();) it = it->first.first == dpy ? cache.erase(it) : std::next(it);
  Depths().clear();
  for (fe_IconForgetter forget : Forgetters()) forget(dpy);
  return 0;
}

// Once per display: its closing forgets what was built on it. Icons asked
// for on another display forget what the previous one had.
void WatchDisplay(Display* dpy) {
  static std::vector<Display*> watched;
  static Display* last = nullptr;
  if (last && last != dpy) DisplayClosing(last, nullptr);
  last = dpy;
  for (Display* d : watched)
    if (d == dpy) return;
  if (XExtCodes* codes = XAddExtension(dpy)) {
    XESetCloseDisplay(dpy, codes->extension, DisplayClosing);
    watched.push_back(dpy);
  }
}

unsigned long PalettePixel(Display* dpy, Colormap cmap, Visual* visual, int index) {
  auto& cache = PaletteCache();
  if (index < 0 || index >= kPaletteSize) index = 0;
  PaletteCells& cells = cache[{dpy, cmap}];
  if (!cells.allocated[index]) {
    XColor c = {};
    c.red = Rgb(index)[0];
    c.green = Rgb(index)[1];
    c.blue = Rgb(index)[2];
    c.flags = DoRed | DoGreen | DoBlue;
    cells.pixels[index] = XAllocColor(dpy, cmap, &c) ? c.pixel : Nearest(dpy, cmap, visual, &c);
    cells.allocated[index] = true;
  }
  return cells.pixels[index];
}

// On TrueColor every colour is granted whatever the order and holds no cell,
// so the palette entries a picture needs that are not allocated yet are asked
// for together, with every built-in colour still missing: the first picture
// on a colormap takes one round trip and the toolbar's others none (one each
// picture before, which the first window's exposures waited on). Elsewhere
// the cells left depend on the order, and PalettePixel asks one at a time.
void AllocateTogether(Display* dpy, Colormap cmap, Visual* visual, const fe_IconBits* bits, bool everyPixel) {
  if (!visual || visual->c_class != TrueColor) return;
  PaletteCells& cells = PaletteCache()[{dpy, cmap}];
  bool wanted[kPaletteSize] = {};
  for (int i = 0; i < kBuiltInColors; ++i) wanted[i] = !cells.allocated[i];
  const int width = bits->width, height = bits->height, stride = (width + 7) / 8;
  const bool all = everyPixel || !bits->mask;
  for (int y = 0; y < height; ++y) {
    const auto* indices = bits->indices + size_t(y) * width;
    const uint8_t* mask = all ? nullptr : bits->mask + size_t(y) * stride;
    for (int x = 0; x < width; ++x) {
      int index = indices[x];
      if (index < 0 || index >= kPaletteSize) index = 0;
      if (!cells.allocated[index] && (!mask || (mask[x >> 3] >> (x & 7) & 1))) wanted[index] = true;
    }
  }
  xcb_connection_t* connection = XGetXCBConnection(dpy);
  xcb_alloc_color_cookie_t cookies[kPaletteSize];
  for (int i = 0; i < kPaletteSize; ++i)
    if (wanted[i]) cookies[i] = xcb_alloc_color(connection, cmap, Rgb(i)[0], Rgb(i)[1], Rgb(i)[2]);
  for (int i = 0; i < kPaletteSize; ++i) {
    if (!wanted[i]) continue;
    xcb_alloc_color_reply_t* reply = xcb_alloc_color_reply(connection, cookies[i], nullptr);
    if (reply) {
      cells.pixels[i] = reply->pixel;
    } else {
      XColor c = {};
      c.red = Rgb(i)[0];
      c.green = Rgb(i)[1];
      c.blue = Rgb(i)[2];
      cells.pixels[i] = Nearest(dpy, cmap, visual, &c);
    }
    free(reply);
    cells.allocated[i] = true;
  }
}

// Whole bytes first, then the bits of a row's last byte that lie inside the
// width (the rest of that byte is padding and may hold anything).
bool AllOnes(const uint8_t* mask, int width, int height) {
  if (!mask) return true;
  const int stride = (width + 7) / 8, full = width / 8, rest = width % 8;
  const uint8_t tail = static_cast<uint8_t>((1u << rest) - 1);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = mask + size_t(y) * stride;
    for (int i = 0; i < full; ++i)
      if (row[i] != 0xff) return false;
    if (rest && (row[full] & tail) != tail) return false;
  }
  return true;
}

bool ForceMono(Display* dpy) {
  char *name = nullptr, *cls = nullptr;
  XtGetApplicationNameAndClass(dpy, &name, &cls);
  std::string n = std::string(name ? name : "corvanis") + ".forceMono";
  std::string c = std::string(cls ? cls : "Corvanis") + ".ForceMono";
  char* type = nullptr;
  XrmValue value = {};
  if (!XrmGetResource(XtDatabase(dpy), n.c_str(), c.c_str(), &type, &value) || !value.addr) return false;
  const char* v = value.addr;
  return strcasecmp(v, "true") == 0 || strcasecmp(v, "on") == 0 || strcasecmp(v, "yes") == 0 || strcmp(v, "1") == 0;
}

std::string ReadFile(const std::string& path) {
  std::string text;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < (1u << 22)) text.append(buffer, n);
  fclose(f);
  return text;
}

// The visual of the widget's shell; null when the shell uses its parent's.
Visual* ShellVisual(Widget w) {
  while (w && !XtIsShell(w)) w = XtParent(w);
  if (!w) return nullptr;
  // The resource's own field: asked for each icon, a get-values call cost
  // more than the picture.
  return reinterpret_cast<ShellWidget>(w)->shell.visual;
}

}  // namespace

void fe_NoteIconDisplay(Display* display) {
  if (display) WatchDisplay(display);
}

void fe_AddIconForgetter(fe_IconForgetter forget) {
  for (fe_IconForgetter f : Forgetters())
    if (f == forget) return;
  Forgetters().push_back(forget);
}

const char* fe_IconDirectory(Display* display) {
  static std::string dir;
  char *name = nullptr, *cls = nullptr;
  XtGetApplicationNameAndClass(display, &name, &cls);
  (void)name;
  std::string c = cls ? cls : "Corvanis";
  char* type = nullptr;
  XrmValue value = {};
  if (XrmGetResource(XtDatabase(display), (c + ".appDir").c_str(), (c + ".AppDir").c_str(), &type, &value) &&
      value.addr && *value.addr)
    dir = value.addr;
  else dir = "/usr/lib/X11/corvanis";
  return dir.c_str();
}

void fe_SetIconColor(int index, uint16_t red, uint16_t green, uint16_t blue) {
  if (index < kBuiltInColors || index >= kPaletteSize) return;
  uint16_t* rgb = g_extraColors[index - kBuiltInColors];
  rgb[0] = red;
  rgb[1] = green;
  rgb[2] = blue;
  // A cell made for the old colour of this index is stale.
  for (auto& entry : PaletteCache()) entry.second.allocated[index] = false;
}

void fe_MakeWidgetIcon(Widget widget, Pixel foreground, Pixel background, fe_IconPixmaps* entry, const char* fileName,
                       const fe_IconBits* bits, bool defaultVisual, bool mono) {
  if (!widget || !entry || entry->pixmap) return;
  Display* dpy = XtDisplay(widget);
  WatchDisplay(dpy);
  fe_IconFile file;
  fe_IconBits fromFile = {};
  if (fileName && *fileName) {
    std::string text = ReadFile(std::string(fe_IconDirectory(dpy)) + "/" + fileName + ".xpm");
    if (!text.empty() && fe_ReadIconFile(text.data(), text.size(), fe_iconPalette, kBuiltInColors, &file)) {
      fromFile = {static_cast<uint16_t>(file.width), static_cast<uint16_t>(file.height), file.mono, file.mask,
                  file.indices};
      bits = &fromFile;
    }
  }
  if (!bits || !bits->width || !bits->height) return;
  const int width = bits->width, height = bits->height;
  Screen* screen = XtScreen(widget);
  Window root = RootWindowOfScreen(screen);
  Visual* visual = defaultVisual ? nullptr : ShellVisual(widget);
  Colormap cmap = widget->core.colormap;
  int depth = widget->core.depth;
  if (!visual) {
    visual = DefaultVisualOfScreen(screen);
    cmap = DefaultColormapOfScreen(screen);
    depth = DefaultDepthOfScreen(screen);
  }
  if (mono || depth == 1 || ForceMono(dpy)) {
    entry->pixmap = XCreatePixmapFromBitmapData(dpy, root, reinterpret_cast<char*>(const_cast<uint8_t*>(bits->mono)),
                                                width, height, foreground, background, depth);
    Depths()[entry->pixmap] = depth;
    VorNotePixmapExtent(dpy, entry->pixmap, width, height, depth);
    entry->mask = None;
  } else {
    XImage* image = XCreateImage(dpy, visual, depth, ZPixmap, 0, nullptr, width, height, 32, 0);
    if (!image) return;
    image->data = static_cast<char*>(malloc(size_t(image->bytes_per_line) * height));
    if (!image->data) {
      XDestroyImage(image);
      return;
    }
    AllocateTogether(dpy, cmap, visual, bits, defaultVisual);
    // Each palette entry is looked up once a picture, in pixel order (the
    // order decides the cells a full colormap still grants).
    unsigned long pixels[kPaletteSize];
    bool known[kPaletteSize] = {};
    // 32-bit pixels in the host's order are stored directly; XPutPixel
    // serves every other layout.
    const bool direct = image->bits_per_pixel == 32 &&
                        image->byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
    const int stride = (width + 7) / 8;
    const bool everyPixel = !bits->mask || defaultVisual;
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<unsigned char*>(image->data) + size_t(y) * image->bytes_per_line;
      const auto* indices = bits->indices + size_t(y) * width;
      const uint8_t* mask = everyPixel ? nullptr : bits->mask + size_t(y) * stride;
      for (int x = 0; x < width; ++x) {
        unsigned long pixel = background;
        if (!mask || (mask[x >> 3] >> (x & 7) & 1)) {
          int index = indices[x];
          if (index < 0 || index >= kPaletteSize) index = 0;
          if (!known[index]) {
            pixels[index] = PalettePixel(dpy, cmap, visual, index);
            known[index] = true;
          }
          pixel = pixels[index];
        }
        if (direct) {
          auto word = static_cast<uint32_t>(pixel);
          std::memcpy(row + size_t(x) * 4, &word, 4);
        } else {
          XPutPixel(image, x, y, pixel);
        }
      }
    }
    Pixmap pixmap = XCreatePixmap(dpy, root, width, height, depth);
    GC gc = XCreateGC(dpy, pixmap, 0, nullptr);
    XPutImage(dpy, pixmap, gc, image, 0, 0, 0, 0, width, height);
    XFreeGC(dpy, gc);
    XDestroyImage(image);
    entry->pixmap = pixmap;
    Depths()[pixmap] = depth;
    VorNotePixmapExtent(dpy, pixmap, width, height, depth);
    entry->mask = AllOnes(bits->mask, width, height)
                      ? None
                      : XCreateBitmapFromData(dpy, root, reinterpret_cast<char*>(const_cast<uint8_t*>(bits->mask)),
                                              width, height);
    VorNotePixmapExtent(dpy, entry->mask, width, height, 1);
  }
  entry->width = static_cast<uint16_t>(width);
  entry->height = static_cast<uint16_t>(height);
  delete[] file.mono;
  delete[] file.mask;
  delete[] file.indices;
}

fe_IconPixmaps* fe_MakeIcon(fe_IconPixmaps* icon, const fe_IconBits* bits, Widget widget, Pixel foreground,
                            Pixel background) {
  if (widget) WatchDisplay(XtDisplay(widget));
  if (icon && icon->pixmap && widget && !Fits(icon, widget)) *icon = {};
  if (!icon || icon->pixmap || !bits) return icon;
  fe_MakeWidgetIcon(widget, foreground, background, icon, nullptr, bits, false);
  return icon;
}

fe_IconPixmaps* fe_MakeIconGroup(fe_IconGroup* group, Widget widget, Pixel foreground, Pixel background) {
  if (!group) return nullptr;
  if (widget) WatchDisplay(XtDisplay(widget));
  fe_IconPixmaps* last = nullptr;
  for (int i = 0; i < FE_ICON_STATES; ++i) {
    if (!group->states[i]) continue;
    if (group->icons[i].pixmap && widget && !Fits(&group->icons[i], widget)) group->icons[i] = {};
    if (!group->icons[i].pixmap)
      fe_MakeWidgetIcon(widget, foreground, background, &group->icons[i], nullptr, group->states[i], false);
    last = &group->icons[i];
  }
  return last;
}
