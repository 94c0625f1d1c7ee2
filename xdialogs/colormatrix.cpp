// The colour matrix: a grid of fixed colour cells drawn in a drawing area,
// the quick choice under a colour button. Cells are 18 pixels square on a
// pitch of 19, eight to a row; a point between cells is on none.
#include <Xm/DrawingA.h>
#include <Xm/Xm.h>

#include "xdialogs/dialogs.h"

namespace {

// Pitch less cell leaves a one-pixel gap: column 2 covers x 38 to 55 and 56 belongs to no cell.
constexpr int kCell = 18, kPitch = 19, kColumns = 8;
// Greys, then rows of the common hues from light to dark.
const uint8_t kColors[][3] = {
    {255, 255, 255}, {224, 224, 224}, {192, 192, 192}, {160, 160, 160}, {128, 128, 128}, {96, 96, 96},
    {64, 64, 64},    {0, 0, 0},       {255, 204, 204}, {255, 229, 204}, {255, 255, 204}, {204, 255, 204},
    {204, 255, 255}, {204, 229, 255}, {204, 204, 255}, {255, 204, 255}, {255, 102, 102}, {255, 178, 102},
    {255, 255, 102}, {102, 255, 102}, {102, 255, 255}, {102, 178, 255}, {102, 102, 255}, {255, 102, 255},
    {255, 0, 0},     {255, 128, 0},   {255, 255, 0},   {0, 255, 0},     {0, 255, 255},   {0, 128, 255},
    {0, 0, 255},     {255, 0, 255},   {192, 0, 0},     {192, 96, 0},    {192, 192, 0},   {0, 192, 0},
    {0, 192, 192},   {0, 96, 192},    {0, 0, 192},     {192, 0, 192},   {128, 0, 0},     {128, 64, 0},
    {128, 128, 0},   {0, 128, 0},     {0, 128, 128},   {0, 64, 128},    {0, 0, 128},     {128, 0, 128},
};
constexpr int kCount = sizeof kColors / sizeof kColors[0];
// Rounds up so that a part-filled last row still counts; the 48 colours give 55 / 8 = 6 rows.
constexpr int kRows = (kCount + kColumns - 1) / kColumns;

Pixel PixelFor(Widget w, const uint8_t rgb[3]) {
  Colormap map = 0;
  XtVaGetValues(w, XmNcolormap, &map, nullptr);
  XColor c{};
  // X channels have 16 bits. Multiplying by 257 repeats the byte, so 255 becomes 65535 and 128
  // becomes 0x8080.
  c.red = static_cast<unsigned short>(rgb[0] * 257);
  c.green = static_cast<unsigned short>(rgb[1] * 257);
  c.blue = static_cast<unsigned short>(rgb[2] * 257);
  c.flags = DoRed | DoGreen | DoBlue;
  if (!XAllocColor(XtDisplay(w), map, &c)) return BlackPixelOfScreen(XtScreen(w));
  return c.pixel;
}

void DrawCells(Widget w, XtPointer, XtPointer) {
  // The GC and the fills need a window, which an unrealized widget does not have yet.
  if (!XtIsRealized(w)) return;
  Display* d = XtDisplay(w);
  GC gc = XCreateGC(d, XtWindow(w), 0, nullptr);
  for (int i = 0; i < kCount; ++i) {
    XSetForeground(d, gc, PixelFor(w, kColors[i]));
    XFillRectangle(d, XtWindow(w), gc, (i % kColumns) * kPitch, (i / kColumns) * kPitch, kCell, kCell);
  }
  XFreeGC(d, gc);
}

}  // namespace

Widget fe_CreateColorMatrix(Widget parent, const char* name, ArgList args, Cardinal count) {
  Widget w = XmCreateDrawingArea(parent, const_cast<char*>(name), args, count);
  // The gap after the last column and row is dropped: 8 * 19 - 1 = 151 wide, 6 * 19 - 1 = 113
  // high. With zero margins cell 0 starts at the origin, as fe_ColorMatrixHit assumes.
  XtVaSetValues(w, XmNwidth, kColumns * kPitch - 1, XmNheight, kRows * kPitch - 1, XmNmarginWidth, 0, XmNmarginHeight,
                0, XmNresizePolicy, XmRESIZE_NONE, nullptr);
  XtAddCallback(w, XmNexposeCallback, DrawCells, nullptr);
  return w;
}

int fe_ColorMatrixHit(Widget, int x, int y, uint8_t rgb[3]) {
  // Negative points must go first: -5 / 19 is 0 and -5 % 19 is below kCell, so they would pass for
  // column 0.
  if (x < 0 || y < 0) return -1;
  int column = x / kPitch, row = y / kPitch;
  // Without the column test a point right of the grid would count as a cell of the next row. The
  // point 40, 20 leaves remainders 2 and 1 and gives column 2, row 1, index 10. A miss leaves rgb
  // untouched.
  if (x % kPitch >= kCell || y % kPitch >= kCell || column >= kColumns) return -1;
  int index = row * kColumns + column;
  if (index >= kCount) return -1;
  for (int i = 0; i < 3; ++i) rgb[i] = kColors[index][i];
  return index;
}
