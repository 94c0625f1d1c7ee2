// Colour records and colour allocation of the document view. One
// fe_ColormapInfo per colormap in use, made by the window framework's
// display factory and shared by every context that draws with that colormap;
// each context keeps its own list of the colours it holds (FrontEndViewData).
// Main thread only.
#pragma once

#include <cstdint>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

struct ViewContext;
struct IMG_ColorSpace;
struct IMG_ColorMap;

// Cell flag bits.
enum : uint8_t {
  FE_CELL_FREE = 0x01,       // free, or unknown to the program
  FE_CELL_MARK = 0x02,       // set during one search or cube pass
  FE_CELL_SHARED = 0x04,     // allocated read-only at the server
  FE_CELL_WRITABLE = 0x08,   // read-write cell the program holds
  FE_CELL_IMAGE = 0x10,      // image (cube) colour
  FE_CELL_DOCUMENT = 0x20,   // document colour
  FE_CELL_PERMANENT = 0x40,  // gray ramp, icons
};
// Kinds of use of an allocation.
enum : int { FE_COLOR_IMAGE = 16, FE_COLOR_DOCUMENT = 32, FE_COLOR_PERMANENT = 64 };

struct fe_ColormapInfo {
  Screen* screen;
  Display* display;
  Visual* visual;
  XVisualInfo* visualInfo;
  int cellCount;  // 0 for TrueColor: no cell tables
  Colormap colormap;
  XColor* cells;   // the cell cache: entry i describes pixel i
  long lastQuery;  // seconds; 0 = never asked
  uint8_t* cellFlags;
  uint16_t* documentUses;  // document allocations holding each cell, all contexts
  int cubeColorCount;
  bool isPrivate;  // PseudoColor record made on its own colormap
  int refCount;    // contexts set up on the record
  int reuseMask;   // 0x40 private, 0x50 shared
  bool cubeCellsReserved;
  IMG_ColorSpace* colorSpace;  // made by the first context, shared
  bool ownsColormap;           // made for this record: freed with it
};

// Null when memory runs out (nothing kept).
fe_ColormapInfo* fe_MakeColormapInfo(Screen* screen, Visual* visual, Colormap colormap, bool isPrivate);
// The same; the display factory's older name.
fe_ColormapInfo* fe_NewColormapInfo(Screen* screen, Visual* visual, Colormap colormap, bool isPrivate);
// Frees the tables and the record (and a private record's colormap); the
// display factory forgets it when it was the shared one.
void fe_FreeColormapInfo(fe_ColormapInfo* info);
Colormap fe_ColormapId(fe_ColormapInfo* info);
Colormap fe_ColormapOfInfo(fe_ColormapInfo* info);
int fe_ColormapDepth(fe_ColormapInfo* info);
Colormap fe_ColormapOfContext(ViewContext* context);
Colormap fe_DefaultColormap();
int fe_MaxImageColors();

// The 16-bit value a requested 8-bit component becomes (c * 257, masked by
// the server's colour precision once the first record is made).
extern unsigned fe_colorPrecisionMask;

// Pixels for 8-bit components; 0 without a context, view data or record.
unsigned long fe_ContextPixelForRGB(ViewContext* context, int r, int g, int b);
unsigned long fe_ImagePixelForRGB(ViewContext* context, int r, int g, int b);
unsigned long fe_PermanentPixelForRGB(ViewContext* context, int r, int g, int b);
unsigned long fe_AllocPixelForRGB(ViewContext* context, int r, int g, int b, int kind);
// The pixels of count colours (8-bit r, g, b each), as count calls of
// fe_AllocPixelForRGB in order would give them; on a TrueColor visual the
// server is asked for all of them at once instead of one round trip each.
void fe_AllocPixelsForRGB(ViewContext* context, const int (*rgb)[3], int count, int kind, unsigned long* pixels);

Status fe_AllocExactColor(fe_ColormapInfo* info, XColor* colour);
void fe_AllocClosestColor(fe_ColormapInfo* info, XColor* colour);
void fe_QueryPixelColor(ViewContext* context, XColor* colour);
// The distance (4 green, 2 red, 1 blue, high bytes) of the closest cell whose
// flags share a bit with the mask, the colour becoming that cell's; -1 and
// the colour unchanged when no cell qualifies.
int fe_FindClosestCell(fe_ColormapInfo* info, XColor* colour, int mask);
void fe_RefreshCellCache(fe_ColormapInfo* info);

void fe_FreeContextColors(ViewContext* context, int kind);
void fe_FreeImageColors(ViewContext* context);
void fe_FreeImageColorsOfInfo(fe_ColormapInfo* info);
void fe_FreeDocumentColors(ViewContext* context);
void fe_ReleaseColormap(ViewContext* context);

// Read-write cells granted by halving chunks; each granted one is black and
// flagged writable. `granted` and `others` (may be null) get new arrays the
// caller frees; the counts come back.
void fe_GrabFreeCells(fe_ColormapInfo* info, unsigned long** granted, int* grantedCount, unsigned long** others,
                      int* otherCount);
int fe_CountFreeCells(fe_ColormapInfo* info, bool grab);
void fe_ProbeFreeCells(ViewContext* context);
void fe_AllocGrayRamp(ViewContext* context, Visual* visual);
IMG_ColorMap* fe_MakeImageCube(ViewContext* context, int n);
void fe_AllocImageCube(ViewContext* context, IMG_ColorMap* map, int count);
void fe_MaskShiftAndWidth(unsigned long mask, int* shift, int* width);

void fe_InitColormap(ViewContext* context);
void fe_SetTransparentColor(ViewContext* context, int r, int g, int b, unsigned long pixel);

// The application resources the colour code reads (-mono, -ncols and the
// text shown when the image cube is small), taken from the first context's
// shell unless set beforehand (fe_colorResourcesRead).
extern bool fe_forceMono;
extern int fe_maxImageColors;
extern const char* fe_cubeTooSmallMessage;
extern bool fe_colorResourcesRead;
extern bool fe_colorWarningShown;

// The visual every window uses once chosen (null until then), and the colour
// record of the screen's default visual and colormap, made once.
extern Visual* fe_chosenVisual;
extern fe_ColormapInfo* fe_defaultColormapInfo;

// Set by the display factory so that freeing its shared record makes it
// forget it.
extern void (*fe_forgetColormapHook)(fe_ColormapInfo* info);
