// Built-in icons built into X pixmaps: the compiled-in picture records, the
// builder that turns one into a pixmap and mask for the widget that shows it
// (a file of the icon's name in the installation directory replaces the
// picture), the toolbar icon groups with their four states, the toolbox tab
// pictures and the logo's animation frames. Main thread only.
#pragma once

#include <cstdint>

#include <X11/Intrinsic.h>

#include "xview/xvimage.h"

struct ViewContext;

// One compiled-in picture. Bit rows are padded to whole bytes, least
// significant bit first; a set mask bit is opaque, a set monochrome bit dark.
struct fe_IconBits {
  uint16_t width;
  uint16_t height;
  const uint8_t* mono;
  const uint8_t* mask;
  const uint8_t* indices;  // one palette index a pixel
};

// The built-in icons' 36 colours (16-bit components), by the palette index
// their pixels carry.
extern const uint16_t fe_iconPalette[36][3];
// Palette entries 36 to 255, which a custom logo animation's pictures index;
// other indices are left alone.
void fe_SetIconColor(int index, uint16_t red, uint16_t green, uint16_t blue);

// Builds the entry once (an entry that has a pixmap is left alone): from the
// file "<installation directory>/<name>.xpm" when a name is given and the
// file parses, else from the picture. With defaultVisual the screen's
// default visual and colormap are used instead of the widget's.
// With mono the monochrome picture is used whatever the visual.
void fe_MakeWidgetIcon(Widget widget, Pixel foreground, Pixel background, fe_IconPixmaps* entry, const char* fileName,
                       const fe_IconBits* bits, bool defaultVisual, bool mono = false);
// The same for the top-level widget of a context, in its foreground.
void fe_MakeContextIcon(ViewContext* context, Pixel background, fe_IconPixmaps* entry, const char* fileName,
                        const fe_IconBits* bits, bool defaultVisual);
// The icon unchanged when it has its pixmap or no picture is given; else
// builds it from the picture for the widget's shell.
fe_IconPixmaps* fe_MakeIcon(fe_IconPixmaps* icon, const fe_IconBits* bits, Widget widget, Pixel foreground,
                            Pixel background);

// Pixmaps made here and kept for the run belong to one display; a keeper
// registers a forgetter that is called when that display closes or icons
// are first asked for on another one (a program has one display; tests
// open one server after another). Keepers note the display before they
// look at what they kept.
using fe_IconForgetter = void (*)(Display* display);
void fe_AddIconForgetter(fe_IconForgetter forget);
void fe_NoteIconDisplay(Display* display);

// The installation directory: the resource "Corvanis.appDir", else
// "/usr/lib/X11/corvanis".
const char* fe_IconDirectory(Display* display);

// Reads an icon file, mapping its colours to the nearest of the palette's
// entries (16-bit components); false (and nothing kept) when it does not
// parse. The buffers are the caller's (delete[]).
struct fe_IconFile {
  int width = 0, height = 0;
  uint8_t* mono = nullptr;
  uint8_t* mask = nullptr;
  uint8_t* indices = nullptr;
};
bool fe_ReadIconFile(const char* text, size_t length, const uint16_t (*palette)[3], int paletteSize, fe_IconFile* out);

// ---- Toolbar icon groups --------------------------------------------------------------

enum { FE_ICON_NORMAL, FE_ICON_INSENSITIVE, FE_ICON_RAISED, FE_ICON_PRESSED, FE_ICON_STATES };

struct fe_IconGroup {
  const fe_IconBits* states[FE_ICON_STATES];  // null: no picture for the state
  fe_IconPixmaps icons[FE_ICON_STATES];
};

inline constexpr int kFeIconGroupCount = 64;
// The first group whose name matches without regard to case; the "Home"
// group when none does; null for a null name.
fe_IconGroup* fe_IconGroupByName(const char* name);
const char* fe_IconGroupNameAt(int index);
fe_IconGroup* fe_IconGroupAt(int index);
// Builds the pixmaps of the states not built yet for the widget; returns the
// last state's entry.
fe_IconPixmaps* fe_MakeIconGroup(fe_IconGroup* group, Widget widget, Pixel foreground, Pixel background);

// The toolbox tab pictures, in the order of the tab's pixmap resources
// (bottom, horizontal, left, right, top, vertical); normal and raised states.
fe_IconGroup* fe_ToolboxTabGroup(int which);

// The logo's frames: animations 0 (40 frames), 1 (41) and 2 (39), large
// (40 x 40, 32 x 32 for 2) or small (half that).
int fe_LogoFrameCount(int animation);
const fe_IconBits* fe_LogoFrame(int animation, bool small, int index);

// ---- The built-in icon table ------------------------------------------------------------

// The compiled-in picture of an icon number and the name of the file that
// may replace it; null when the number has none.
const fe_IconBits* fe_BuiltinIconBits(int icon);
const char* fe_BuiltinIconName(int icon);
// The built entry's size (0 x 0 while it has no pixmap).
void fe_IconSize(int icon, int32_t* width, int32_t* height);
// The security indicator of a kind (1 strong, 2 open, else closed), its
// group built for the widget first; the context form builds the
// window-manager group first.
Pixmap fe_SecurityIcon(Widget widget, int32_t* width, int32_t* height, int kind);
Pixmap fe_ContextSecurityIcon(ViewContext* context, int32_t* width, int32_t* height, int kind);
// The window-manager icon of the context's kind on its top-level shell; for
// mail windows flag chooses the new-mail picture.
void fe_SetShellIconForContext(ViewContext* context, bool flag);
// For an editor context: builds the editor's toolbar, formatting and
// alignment icons (once) and gives the alignment icon's pixmap (366 to 378).
Pixmap fe_EditorAlignmentIcon(ViewContext* context, int icon, int unused1, int unused2);
