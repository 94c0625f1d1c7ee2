// The colour picker: a tab folder with a page of swatches and a page of red,
// green and blue scales and fields (decimal, hexadecimal or percent), both
// over one colour, each with the old and the new colour side by side; the
// dialog that holds one; and the swatches palette on its own, which the
// editor's colour menus reuse. Main thread only.
#pragma once

#include <cstdint>

#include <X11/Intrinsic.h>

// The picker's units.
enum { FE_RGB_DECIMAL = 0, FE_RGB_HEX = 1, FE_RGB_PERCENT = 2 };
// What changed, for the pages that show the colour.
enum {
  FE_PICK_RED = 0x1,
  FE_PICK_GREEN = 0x2,
  FE_PICK_BLUE = 0x4,
  FE_PICK_UNITS = 0x8,
  FE_PICK_OLD_SAMPLE = 0x10,
};

// The creation argument that replaces the built-in palette of a swatches
// widget: a null-terminated array of colour texts ("#RRGGBB" or names).
#define FE_NcolorPalette const_cast<char*>("colorPalette")

// The picker (a tab folder called name, pages "swatches" and "rgb"); its
// units start from the resource "rgbUnits" ("decimal", "hexidecimal",
// "percent") under name.
Widget fe_CreateColorPicker(Widget parent, const char* name, ArgList args, Cardinal count);
// Sets the colour; both samples show it.
void fe_ColorPickerSetRGB(Widget picker, uint8_t red, uint8_t green, uint8_t blue);
void fe_ColorPickerGetRGB(Widget picker, uint8_t rgb[3]);

// A modal property dialog called name (OK and Cancel, unmanaged by the
// caller) over the parent's window, holding a managed picker "colorPicker".
Widget fe_CreateColorPickerDialog(Widget parent, const char* name);
void fe_ColorPickerDialogGetRGB(Widget dialog, uint8_t rgb[3]);
void fe_ColorPickerDialogSetRGB(Widget dialog, uint8_t red, uint8_t green, uint8_t blue);

// The palette: 8 swatches of 18 x 18 pixels a row. FE_NcolorPalette and
// XmNbackground among args are its own; the rest go to the drawn button.
Widget fe_CreateSwatches(Widget parent, const char* name, ArgList args, Cardinal count);
// The swatch at (x, y) of the palette's window: its index and colour (16-bit
// components and the pixel, when colour is given), or -1 between squares.
int fe_SwatchAtPoint(Widget palette, int x, int y, XColor* colour);

// A pixel for the colour in the colormap of the widget's window.
Pixel fe_WidgetPixelForRGB(Widget widget, uint8_t red, uint8_t green, uint8_t blue);

// The conversions of the RGB page: a typed text to a component (0..255), a
// component to its text (at least 5 bytes), the maximum's label.
uint8_t fe_RgbComponentFromText(const char* text, int units);
void fe_RgbComponentText(uint8_t component, int units, char* buffer, size_t size);
const char* fe_RgbMaxLabel(int units);
