// The built-in icon table: the compiled-in pictures by icon number (drawn by
// scripts/make-view-art), the group loaders that build a group's pixmaps
// the first time one of its icons is asked for, the window-manager icons of
// each window kind, the security indicators and the editor's toolbar and
// alignment icons. Pixmaps belong to the display they were made on and are
// forgotten when it closes. Main thread only.
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>

#include "runtime/viewcontext.h"
#include "xview/xvicon.h"
#include "xview/xvimage.h"

namespace {

struct ArtIcon {
  int16_t number;
  const char* name;  // the replacement file's name, or null
  uint16_t width, height;
  const uint8_t* mono;
  const uint8_t* mask;
  const char* pixels;
};

#include "xview/xvicon_art.inc"

// Pictures decoded from the art table, by icon number: palette indices a
// pixel, each made the first time its icon is asked for (a window's first
// map asks for a few of the hundreds) and kept for the run.
struct Decoded {
  const ArtIcon* art = nullptr;
  bool decoded = false;
  std::vector<uint8_t> indices;
  fe_IconBits bits{};
  fe_IconData data{};
};

Decoded* Table() {
  static Decoded table[kFeIconCount];
  static bool made = false;
  if (made) return table;
  made = true;
  for (const ArtIcon& a : kArtIcons)
    if (a.number >= 0 && a.number < kFeIconCount) table[a.number].art = &a;
  return table;
}

const Decoded* Art(int icon) {
  if (icon < 0 || icon >= kFeIconCount) return nullptr;
  Decoded* d = &Table()[icon];
  if (!d->art) return nullptr;
  if (!d->decoded) {
    d->decoded = true;
    const ArtIcon& a = *d->art;
    size_t n = size_t(a.width) * a.height;
    d->indices.assign(n, 4);
    for (size_t i = 0; i < n && a.pixels[i]; ++i) {
      char ch = a.pixels[i];
      if (ch >= '0' && ch <= '9') d->indices[i] = static_cast<uint8_t>(ch - '0');
      else if (ch >= 'a' && ch <= 'z') d->indices[i] = static_cast<uint8_t>(ch - 'a' + 10);
    }
    d->bits = {a.width, a.height, a.mono, a.mask, d->indices.data()};
    d->data = {a.width, a.height, d->indices.data(), a.mask};
  }
  return d;
}

void Forget(Display*) {
  for (fe_IconPixmaps& icon : fe_icons) icon = {};
}

Widget TopWidget(ViewContext* context) {
  if (!context || !context->feData) return nullptr;
  Widget w = reinterpret_cast<Widget>(context->feData->shell);
  if (!w) w = reinterpret_cast<Widget>(context->feData->drawingArea);
  while (w && XtParent(w) && !XtIsShell(w)) w = XtParent(w);
  return w;
}

void Build(Widget widget, Pixel foreground, Pixel background, int icon, bool defaultVisual, bool mono = false) {
  const Decoded* d = Art(icon);
  if (!widget || !d || fe_icons[icon].pixmap) return;
  fe_MakeWidgetIcon(widget, foreground, background, &fe_icons[icon], d->art->name, &d->bits, defaultVisual, mono);
}

void BuildRange(Widget widget, Pixel fg, Pixel bg, int first, int last, int step = 1, bool defaultVisual = false) {
  for (int n = first; n <= last; n += step) Build(widget, fg, bg, n, defaultVisual);
}

Pixel Background(ViewContext* context, Widget w) {
  if (context && context->feData && context->feData->defaultBackground) return context->feData->defaultBackground;
  Pixel p = 0;
  if (w) XtVaGetValues(w, XtNbackground, &p, nullptr);
  return p;
}

Pixel Foreground(ViewContext* context, Widget w) {
  if (context && context->feData && context->feData->defaultForeground) return context->feData->defaultForeground;
  return w ? BlackPixelOfScreen(XtScreen(w)) : 0;
}

// "mono" (any case) builds the window-manager icons from their monochrome
// pictures; the default follows the display.
bool MonoWindowIcons(Widget w) {
  char *name = nullptr, *cls = nullptr;
  Display* dpy = XtDisplay(w);
  XtGetApplicationNameAndClass(dpy, &name, &cls);
  std::string n = std::string(name ? name : "corvanis") + ".wmIconPolicy";
  std::string c = std::string(cls ? cls : "Corvanis") + ".WmIconPolicy";
  char* type = nullptr;
  XrmValue value = {};
  if (XrmGetResource(XtDatabase(dpy), n.c_str(), c.c_str(), &type, &value) && value.addr)
    return strcasecmp(value.addr, "mono") == 0;
  return DefaultDepthOfScreen(XtScreen(w)) == 1;
}

// The window-manager group, once a display: the pictures of windows, and
// the image library's delayed, not-found, bad-data and embed pictures.
void LoadWindowGroup(ViewContext* context) {
  Widget w = TopWidget(context);
  if (!w) return;
  fe_NoteIconDisplay(XtDisplay(w));
  fe_AddIconForgetter(Forget);
  bool mono = MonoWindowIcons(w);
  Pixel fg = BlackPixelOfScreen(XtScreen(w)), bg = WhitePixelOfScreen(XtScreen(w));
  for (int n : {17, 18, 19, 20, 21, 180, 181, 182, 183, 184, 185, 186, 187, 194, 195, 196, 197, 198})
    Build(w, fg, bg, n, true, mono);
}

}  // namespace

void fe_MakeContextIcon(ViewContext* context, Pixel background, fe_IconPixmaps* entry, const char* fileName,
                        const fe_IconBits* bits, bool defaultVisual) {
  Widget w = TopWidget(context);
  if (!w) return;
  fe_MakeWidgetIcon(w, Foreground(context, w), background, entry, fileName, bits, defaultVisual);
}

void fe_LoadIconGroupFor(ViewContext* context, int icon) {
  Widget w = TopWidget(context);
  if (!w || icon < 0 || icon >= kFeIconCount) return;
  fe_NoteIconDisplay(XtDisplay(w));
  fe_AddIconForgetter(Forget);
  Pixel fg = Foreground(context, w), bg = Background(context, w);
  if (icon >= 65 && icon <= 73) BuildRange(w, fg, bg, 65, 73);
  else if (icon >= 112 && icon <= 125) BuildRange(w, fg, bg, 113, 125);
  else if (icon >= 128 && icon <= 131) BuildRange(w, fg, bg, 128, 131);
  else if (icon >= 96 && icon <= 102) BuildRange(w, fg, bg, 97, 100);
  else if ((icon >= 17 && icon <= 21) || (icon >= 180 && icon <= 198)) LoadWindowGroup(context);
}

void fe_IconSize(int icon, int32_t* width, int32_t* height) {
  const fe_IconPixmaps* e = icon >= 0 && icon < kFeIconCount ? &fe_icons[icon] : nullptr;
  if (width) *width = e ? e->width : 0;
  if (height) *height = e ? e->height : 0;
}

Pixmap fe_SecurityIcon(Widget widget, int32_t* width, int32_t* height, int kind) {
  if (!widget) return None;
  fe_NoteIconDisplay(XtDisplay(widget));
  fe_AddIconForgetter(Forget);
  Pixel bg = 0;
  XtVaGetValues(widget, XtNbackground, &bg, nullptr);
  for (int n : {20, 170, 171, 172}) Build(widget, BlackPixelOfScreen(XtScreen(widget)), bg, n, false);
  int icon = kind == 1 ? 172 : kind == 2 ? 170 : 171;
  if (width) *width = fe_icons[icon].width;
  if (height) *height = fe_icons[icon].height;
  return fe_icons[icon].pixmap;
}

Pixmap fe_ContextSecurityIcon(ViewContext* context, int32_t* width, int32_t* height, int kind) {
  LoadWindowGroup(context);
  return fe_SecurityIcon(TopWidget(context), width, height, kind);
}

void fe_SetShellIconForContext(ViewContext* context, bool flag) {
  Widget shell = TopWidget(context);
  if (!shell || !XtIsShell(shell)) return;
  LoadWindowGroup(context);
  int icon = 187;
  switch (context->type) {
    case VC_Browser: icon = 180; break;
    case VC_Mail:
    case VC_Message: icon = strcmp(XtName(shell), "MailFolder") == 0 ? 196 : flag ? 184 : 185; break;
    case VC_Compose: icon = 197; break;
    case VC_Bookmarks: icon = 182; break;
    case VC_AddressBook: icon = 181; break;
    case VC_Editor: icon = 186; break;
    case VC_Search:
    case VC_Other19: icon = 198; break;
    case VC_History: icon = 194; break;
    default: break;
  }
  fe_IconPixmaps& e = fe_icons[icon];
  if (!e.pixmap) return;
  // Window managers want a mask with the picture.
  if (!e.mask) {
    Display* dpy = XtDisplay(shell);
    e.mask = XCreatePixmap(dpy, RootWindowOfScreen(XtScreen(shell)), e.width, e.height, 1);
    GC gc = XCreateGC(dpy, e.mask, 0, nullptr);
    XSetForeground(dpy, gc, 1);
    XFillRectangle(dpy, e.mask, gc, 0, 0, e.width, e.height);
    XFreeGC(dpy, gc);
  }
  XtVaSetValues(shell, XtNiconPixmap, e.pixmap, XtNiconMask, e.mask, nullptr);
}

Pixmap fe_EditorAlignmentIcon(ViewContext* context, int icon, int, int) {
  if (!context || context->type != VC_Editor) return None;
  Widget w = TopWidget(context);
  if (!w) return None;
  fe_NoteIconDisplay(XtDisplay(w));
  fe_AddIconForgetter(Forget);
  Pixel fg = Foreground(context, w), bg = Background(context, w);
  // The file toolbar's small pictures and their insensitive variants.
  for (int n = 282; n <= 318; n += 4) {
    Build(w, fg, bg, n, false);
    Build(w, fg, bg, n + 1, false);
  }
  BuildRange(w, fg, bg, 326, 365);
  for (int n : {133, 135, 141, 149}) Build(w, fg, bg, n, false);
  BuildRange(w, fg, bg, 366, 378, 2);
  return icon >= 366 && icon <= 378 ? fe_icons[icon].pixmap : None;
}

const fe_IconBits* fe_BuiltinIconBits(int icon) {
  const Decoded* d = Art(icon);
  return d ? &d->bits : nullptr;
}

const char* fe_BuiltinIconName(int icon) {
  const Decoded* d = Art(icon);
  return d ? d->art->name : nullptr;
}

const fe_IconData* fe_BuiltinIconData(int icon) {
  const Decoded* d = Art(icon);
  return d ? &d->data : nullptr;
}

const fe_IconColor* fe_BuiltinIconColors() {
  static fe_IconColor colors[36];
  if (!colors[8].red)
    for (int i = 0; i < 36; ++i)
      colors[i] = {static_cast<uint16_t>(fe_iconPalette[i][0] >> 8), static_cast<uint16_t>(fe_iconPalette[i][1] >> 8),
                   static_cast<uint16_t>(fe_iconPalette[i][2] >> 8)};
  return colors;
}
