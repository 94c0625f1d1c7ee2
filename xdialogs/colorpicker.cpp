// The colour picker. One ColorPickerState (the folder's XmNuserData) holds
// the colour, its pixel and the units; each page registers a listener that
// shows what changed. A page shows its sample of the new colour at once and
// catches up with the other page's changes when its tab is chosen.
#include "xdialogs/colorpicker.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>
#include <Xm/DrawnB.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Scale.h>
#include <Xm/SelectioB.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "compat/vorfolder.h"
#include "layout/loscript.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/viewcontext.h"
#include "widgets/Util.h"
#include "xdialogs/folderpage.h"
#include "xdialogs/propdialog.h"
#include "xview/xvcolor.h"

namespace {

struct PickerPage;
using PageUpdate = void (*)(PickerPage* page, Widget source, int flags);

// One per picker, shared by its pages and freed by PickerDestroyed. The pixel is derived from the
// three components, so whoever changes them must call Recompute or set a matching pixel before
// telling a page.
struct ColorPickerState {
  uint8_t red, green, blue;
  Pixel pixel;
  int units;
  PickerPage* listeners;  // newest first
};

// One page's widgets and its link in the state's list. The page's form owns it: PageDestroyed
// unlinks and frees it. The swatches page leaves the scales, texts, maxLabel and units null, so
// its update function must not touch them.
struct PickerPage {
  ColorPickerState* state;
  PageUpdate update;
  Widget oldSample;
  Widget newSample;
  Widget scales[3];
  Widget texts[3];
  Widget maxLabel;
  Widget units;
  PickerPage* next;
};

// The new sample's own drawing: the colour fills it, the label goes over.
struct SampleRecord {
  // The colour to paint at the next expose; UpdateSamples sets it. Both GCs stay null until the
  // widget has a window.
  Pixel pixel;
  GC fill;
  GC text;
};

// The drawing data of one swatch widget, freed with it. The two arrays run in parallel, count
// entries each: colors answers hit tests with exact components, pixels is what gets drawn.
struct Palette {
  uint32_t* colors;  // 0xRRGGBB
  Pixel* pixels;
  int count;
  GC gc;
};

constexpr int kSwatch = 18;
// One pixel more than the square, which leaves a line of background between neighbours.
// PaletteExpose and fe_SwatchAtPoint both compute places from these three values.
constexpr int kSwatchStep = 19;
constexpr int kSwatchesPerRow = 8;

// Six rows of eight in reading order. The closing null ends the count in fe_CreateSwatches, and a
// caller's own palette needs one too.
const char* const kBuiltinPalette[] = {
    "#FFCCCC", "#FF6666", "#FF0000", "#CC0000", "#990000", "#660000", "#330000", "#FFFFFF",  //
    "#FFFFCC", "#FFFF99", "#FFFF00", "#FFCC00", "#999900", "#666600", "#333300", "#CCCCCC",  //
    "#CCFFFF", "#66FFFF", "#33CCFF", "#3366FF", "#3333FF", "#000099", "#000066", "#999999",  //
    "#FFCCFF", "#FF99FF", "#CC66CC", "#CC33CC", "#993399", "#663366", "#330033", "#666666",  //
    "#FFCC99", "#FFCC33", "#FF9900", "#FF6600", "#CC6600", "#993300", "#663300", "#333333",  //
    "#99FFCC", "#66FF99", "#33FF33", "#33CC00", "#009900", "#006600", "#003300", "#000000",  //
    nullptr};

// Null for anything but a folder, and also for a picker still being built, since the state is
// stored only after its pages exist. Callers take null as nothing to do.
ColorPickerState* StateOf(Widget picker) {
  if (!picker || !VorIsFolder(picker)) return nullptr;
  XtPointer data = nullptr;
  XtVaGetValues(picker, XmNuserData, &data, nullptr);
  return static_cast<ColorPickerState*>(data);
}

// The border on each side that drawing must keep clear of. Painting and hit testing both start
// from it.
int Margin(Widget w) {
  Dimension shadow = 0, highlight = 0;
  XtVaGetValues(w, XmNshadowThickness, &shadow, XmNhighlightThickness, &highlight, nullptr);
  return shadow + highlight;
}

// Lets Motif work out a readable foreground for the background; the shadow and select colours it
// also computes are dropped.
Pixel ContrastFor(Widget w, Pixel background) {
  Colormap colormap = 0;
  XtVaGetValues(w, XmNcolormap, &colormap, nullptr);
  Pixel fg = 0, top = 0, bottom = 0, select = 0;
  XmGetColors(XtScreen(w), colormap, background, &fg, &top, &bottom, &select);
  return fg;
}

void Recompute(Widget picker, ColorPickerState* s) {
  s->pixel = fe_WidgetPixelForRGB(picker, s->red, s->green, s->blue);
}

// A null source makes every control refresh, as no widget equals it. The next link is read after
// the update returns, so an update function must not destroy its own page.
void Tell(ColorPickerState* s, Widget source, int flags) {
  for (PickerPage* p = s->listeners; p; p = p->next) p->update(p, source, flags);
}

// ---- Samples -------------------------------------------------------------------

void SampleRealized(Widget w, SampleRecord* r) {
  // A GC needs a window to be made on, so this waits for the first expose. The fill GC stands for
  // both, as they are made together.
  if (r->fill || !XtIsRealized(w)) return;
  r->fill = XCreateGC(XtDisplay(w), XtWindow(w), 0, nullptr);
  r->text = XCreateGC(XtDisplay(w), XtWindow(w), 0, nullptr);
}

void SampleExpose(Widget w, XtPointer closure, XtPointer) {
  auto* r = static_cast<SampleRecord*>(closure);
  if (!XtIsRealized(w)) return;
  SampleRealized(w, r);
  XSetForeground(XtDisplay(w), r->fill, r->pixel);
  int m = Margin(w);
  Dimension width = 0, height = 0;
  XmString label = nullptr;
  XmFontList fonts = nullptr;
  Pixel fg = 0;
  XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, XmNlabelString, &label, XmNfontList, &fonts, XmNforeground,
                &fg, nullptr);
  // Skipped when the border takes up the whole widget: a negative width would turn into a huge
  // unsigned one in the X call.
  if (width > 2 * m && height > 2 * m)
    XFillRectangle(XtDisplay(w), XtWindow(w), r->fill, m, m, width - 2 * m, height - 2 * m);
  if (label && fonts) {
    XSetForeground(XtDisplay(w), r->text, fg);
    Dimension lw = 0, lh = 0;
    XmStringExtent(fonts, label, &lw, &lh);
    // The label is centred over the fill: across by the alignment, down by half of the height left
    // over.
    XmStringDraw(XtDisplay(w), XtWindow(w), fonts, label, r->text, 0, (height - lh) / 2, width, XmALIGNMENT_CENTER,
                 XmSTRING_DIRECTION_L_TO_R, nullptr);
  }
  // Motif hands out a copy of the label string, which must be freed here. The font list still
  // belongs to the widget.
  XmStringFree(label);
}

// The GCs are still null if the sample was never exposed, hence the tests.
void SampleDestroyed(Widget w, XtPointer closure, XtPointer) {
  auto* r = static_cast<SampleRecord*>(closure);
  if (r->fill) XFreeGC(XtDisplay(w), r->fill);
  if (r->text) XFreeGC(XtDisplay(w), r->text);
  delete r;
}

// Valid for widgets made by CreateColorSample, which keep their record in the user data. The old
// sample is a plain drawn button without one.
SampleRecord* SampleOf(Widget w) {
  XtPointer data = nullptr;
  XtVaGetValues(w, XmNuserData, &data, nullptr);
  return static_cast<SampleRecord*>(data);
}

// Returned unmanaged; MakeSampleRow manages it. The record goes to the callbacks as closure and
// into the user data, where UpdateSamples finds it. Its destroy callback frees it.
Widget CreateColorSample(Widget parent, const char* name) {
  Arg args[2];
  Cardinal n = 0;
  XtSetArg(args[n], XmNpushButtonEnabled, False), ++n;
  XtSetArg(args[n], XmNshadowType, XmSHADOW_IN), ++n;
  Widget w = XmCreateDrawnButton(parent, const_cast<char*>(name), args, n);
  auto* r = new SampleRecord{};
  XtVaSetValues(w, XmNuserData, r, nullptr);
  XtAddCallback(w, XmNexposeCallback, SampleExpose, r);
  XtAddCallback(w, XmNdestroyCallback, SampleDestroyed, r);
  return w;
}

// The new sample is painted by SampleExpose from its record, while the old one simply takes the
// colour as its background. The old one changes only with FE_PICK_OLD_SAMPLE, so during editing it
// keeps showing the colour the choice began with.
void UpdateSamples(PickerPage* page, int flags) {
  ColorPickerState* s = page->state;
  Widget w = page->newSample;
  Pixel contrast = ContrastFor(w, s->pixel);
  SampleOf(w)->pixel = s->pixel;
  XtVaSetValues(w, XmNforeground, contrast, nullptr);
  // Zero width and height mean the whole window, and True asks for an expose event, which brings
  // SampleExpose to paint the new pixel. An unrealized sample is painted at its first expose.
  if (XtIsRealized(w)) XClearArea(XtDisplay(w), XtWindow(w), 0, 0, 0, 0, True);
  if (flags & FE_PICK_OLD_SAMPLE)
    XtVaSetValues(page->oldSample, XmNbackground, s->pixel, XmNforeground, ContrastFor(page->oldSample, s->pixel),
                  nullptr);
}

// ---- Listeners ------------------------------------------------------------------

void SwatchPageUpdate(PickerPage* page, Widget, int flags) {
  if (flags & (FE_PICK_RED | FE_PICK_GREEN | FE_PICK_BLUE)) UpdateSamples(page, flags);
}

uint8_t Component(const ColorPickerState* s, int i) { return i == 0 ? s->red : i == 1 ? s->green : s->blue; }

// Brings the page in line with the state, sparing the control the change came from, so that a
// scale being dragged or a text being typed in is not overwritten. The 1 << i tests need
// FE_PICK_RED, FE_PICK_GREEN and FE_PICK_BLUE to be bits 0, 1 and 2.
void RgbEditorUpdate(PickerPage* page, Widget source, int flags) {
  ColorPickerState* s = page->state;
  if (flags & (FE_PICK_RED | FE_PICK_GREEN | FE_PICK_BLUE)) UpdateSamples(page, flags);
  for (int i = 0; i < 3; ++i)
    if ((flags & (1 << i)) && page->scales[i] != source) XmScaleSetValue(page->scales[i], Component(s, i));
  // New units change how all three numbers are written, so this flag also rewrites every text
  // below, though no component changed.
  if (flags & FE_PICK_UNITS) {
    XmString label = XmStringCreateLocalized(const_cast<char*>(fe_RgbMaxLabel(s->units)));
    XtVaSetValues(page->maxLabel, XmNlabelString, label, nullptr);
    XmStringFree(label);
  }
  for (int i = 0; i < 3; ++i)
    if ((flags & ((1 << i) | FE_PICK_UNITS)) && page->texts[i] != source) {
      char text[8];
      fe_RgbComponentText(Component(s, i), s->units, text, sizeof text);
      fe_SetTextQuietly(page->texts[i], text, false);
    }
}

// Xt runs the destroy callbacks of children before their parent's, so the state is still there to
// unlink from when the whole picker goes.
void PageDestroyed(Widget, XtPointer closure, XtPointer) {
  auto* page = static_cast<PickerPage*>(closure);
  for (PickerPage** p = &page->state->listeners; *p; p = &(*p)->next)
    if (*p == page) {
      *p = page->next;
      break;
    }
  delete page;
}

// Puts the page at the head of the list and ties its life to the form. The widget fields are still
// null here, so the update function must not run until the page's builder has filled them.
PickerPage* AddPage(ColorPickerState* s, Widget form, PageUpdate update) {
  auto* page = new PickerPage{};
  page->state = s;
  page->update = update;
  page->next = s->listeners;
  s->listeners = page;
  XtAddCallback(form, XmNdestroyCallback, PageDestroyed, page);
  return page;
}

// The "sample" row at the page's top left; returns it.
Widget MakeSampleRow(Widget form, PickerPage* page) {
  Widget row = XtVaCreateManagedWidget("sample", xmRowColumnWidgetClass, form, XmNorientation, XmHORIZONTAL, XmNpacking,
                                       XmPACK_COLUMN, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                                       nullptr);
  page->oldSample = XtVaCreateManagedWidget("oldSample", xmDrawnButtonWidgetClass, row, XmNpushButtonEnabled, False,
                                            XmNshadowType, XmSHADOW_IN, nullptr);
  page->newSample = CreateColorSample(row, "newSample");
  XtManageChild(page->newSample);
  return row;
}

// ---- Changes from the user ------------------------------------------------------

int ComponentIndexOf(Widget w) {
  switch (XtName(w)[0]) {
    case 'r': return 0;
    case 'g': return 1;
    case 'b': return 2;
  }
  return -1;
}

// Assigns through the reference the conditional yields. Any index other than 0 or 1 lands in blue,
// so callers turn away -1 first.
void Store(ColorPickerState* s, int i, uint8_t v) { (i == 0 ? s->red : i == 1 ? s->green : s->blue) = v; }

void RgbScaleChanged(Widget w, XtPointer closure, XtPointer data) {
  auto* page = static_cast<PickerPage*>(closure);
  int i = ComponentIndexOf(w);
  if (i < 0) return;
  int v = static_cast<XmScaleCallbackStruct*>(data)->value;
  // The scale runs to 256, one past what a byte holds; without the clamp its far end would wrap to
  // 0.
  Store(page->state, i, static_cast<uint8_t>(v > 255 ? 255 : v < 0 ? 0 : v));
  Recompute(w, page->state);
  // Passing the scale as source leaves it alone and refreshes its text and the samples. Only this
  // page is told.
  page->update(page, w, 1 << i);
}

// Runs at each edit, so half-typed text counts at once: typing 128 in decimal passes through 1 and
// 12. The text itself is the source and is not reformatted under the cursor.
void RgbTextChanged(Widget w, XtPointer closure, XtPointer) {
  auto* page = static_cast<PickerPage*>(closure);
  int i = ComponentIndexOf(w);
  if (i < 0) return;
  char* text = XmTextFieldGetString(w);
  Store(page->state, i, fe_RgbComponentFromText(text, page->state->units));
  XtFree(text);
  Recompute(w, page->state);
  page->update(page, w, 1 << i);
}

void RgbUnitsChosen(Widget w, XtPointer closure, XtPointer) {
  auto* page = static_cast<PickerPage*>(closure);
  char c = XtName(w)[0];
  // The first letter of the button's name picks the units, so these names must match unitNames in
  // CreateRgbEditor. The stored components stay as they are; only their notation changes.
  page->state->units = c == 'p' ? FE_RGB_PERCENT : c == 'h' ? FE_RGB_HEX : FE_RGB_DECIMAL;
  page->update(page, w, FE_PICK_UNITS);
}

void SwatchClicked(Widget w, XtPointer closure, XtPointer data) {
  auto* page = static_cast<PickerPage*>(closure);
  XEvent* event = static_cast<XmAnyCallbackStruct*>(data)->event;
  // Activation can also come without an event or from the keyboard, and then there is no pointer
  // position to look up.
  if (!event || (event->type != ButtonPress && event->type != ButtonRelease)) return;
  XColor colour;
  if (fe_SwatchAtPoint(w, event->xbutton.x, event->xbutton.y, &colour) < 0) return;
  ColorPickerState* s = page->state;
  // Undoes the shift by 8 made in fe_SwatchAtPoint, so the palette's exact bytes come back.
  s->red = static_cast<uint8_t>(colour.red >> 8);
  s->green = static_cast<uint8_t>(colour.green >> 8);
  s->blue = static_cast<uint8_t>(colour.blue >> 8);
  // The palette already holds a pixel for this colour, so Recompute is not needed.
  s->pixel = colour.pixel;
  page->update(page, w, FE_PICK_RED | FE_PICK_GREEN | FE_PICK_BLUE);
}

// Tells all pages everything but the old sample, which must go on showing the starting colour.
void TabActivated(Widget picker, XtPointer, XtPointer) {
  ColorPickerState* s = StateOf(picker);
  if (!s) return;
  Recompute(picker, s);
  Tell(s, nullptr, FE_PICK_RED | FE_PICK_GREEN | FE_PICK_BLUE | FE_PICK_UNITS);
}

void PickerDestroyed(Widget, XtPointer closure, XtPointer) {
  auto* s = static_cast<ColorPickerState*>(closure);
  // Pages go first and unlink themselves; anything left is only unlinked.
  s->listeners = nullptr;
  delete s;
}

// ---- Pages ----------------------------------------------------------------------

void CreateSwatchesPage(Widget picker, ColorPickerState* s) {
  Widget form = fe_CreateFolderPage(picker, "swatches");
  PickerPage* page = AddPage(s, form, SwatchPageUpdate);
  Widget row = MakeSampleRow(form, page);
  Widget frame = XtVaCreateManagedWidget("swatchesFrame", xmFrameWidgetClass, form, XmNtopAttachment, XmATTACH_WIDGET,
                                         XmNtopWidget, row, XmNleftAttachment, XmATTACH_FORM, nullptr);
  // No arguments, so the built-in palette is used. The page is the click callback's closure and
  // lives as long as the form above the palette.
  Widget palette = fe_CreateSwatches(frame, "swatches", nullptr, 0);
  XtAddCallback(palette, XmNactivateCallback, SwatchClicked, page);
  XtManageChild(palette);
}

Widget Label(Widget form, const char* name) { return XtVaCreateManagedWidget(name, xmLabelWidgetClass, form, nullptr); }

void CreateRgbEditor(Widget form, Widget above, PickerPage* page) {
  Widget frame = XtVaCreateManagedWidget("rgbEditor", xmFrameWidgetClass, form, XmNtopAttachment, XmATTACH_WIDGET,
                                         XmNtopWidget, above, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                                         XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  Widget rgb = XtVaCreateManagedWidget("rgbForm", xmFormWidgetClass, frame, nullptr);

  Widget menu = XmCreatePulldownMenu(rgb, const_cast<char*>("unitsMenu"), nullptr, 0);
  // The order must follow the FE_RGB_ values, since the units index unitButtons below to choose
  // the entry first shown: decimal 0, hex 1, percent 2.
  const char* const unitNames[] = {"decimal", "hex", "percent"};
  Widget unitButtons[3];
  for (int i = 0; i < 3; ++i) {
    unitButtons[i] = XtVaCreateManagedWidget(unitNames[i], xmPushButtonWidgetClass, menu, nullptr);
    XtAddCallback(unitButtons[i], XmNactivateCallback, RgbUnitsChosen, page);
  }
  Arg args[4];
  Cardinal n = 0;
  XtSetArg(args[n], XmNsubMenuId, menu), ++n;
  XtSetArg(args[n], XmNmenuHistory, unitButtons[page->state->units]), ++n;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_FORM), ++n;
  XtSetArg(args[n], XmNrightAttachment, XmATTACH_FORM), ++n;
  page->units = XmCreateOptionMenu(rgb, const_cast<char*>("units"), args, n);
  XtManageChild(page->units);

  Widget minLabel = Label(rgb, "minLabel");
  page->maxLabel = Label(rgb, "maxLabel");
  const char* const labels[] = {"redLabel", "greenLabel", "blueLabel"};
  const char* const scales[] = {"redScale", "greenScale", "blueScale"};
  const char* const texts[] = {"redText", "greenText", "blueText"};
  Widget rowLabels[3];
  // The first row hangs below the units menu with room for the labels over
  // its scale, which leave the rows' vertical places alone.
  Dimension labelHeight = 0;
  XtVaGetValues(minLabel, XmNheight, &labelHeight, nullptr);
  // Each row's text hangs below the one before it, and the first below the units menu. The text
  // sets the row's place; its scale and label align with it.
  Widget previous = page->units;
  // The scales' own title label stays empty: R, G and B name the rows.
  XmString empty = XmStringCreateLocalized(const_cast<char*>(""));
  for (int i = 0; i < 3; ++i) {
    rowLabels[i] = Label(rgb, labels[i]);
    page->texts[i] = XtVaCreateManagedWidget(texts[i], xmTextFieldWidgetClass, rgb, XmNcolumns, 4, XmNtopAttachment,
                                             XmATTACH_WIDGET, XmNtopWidget, previous, XmNtopOffset,
                                             i == 0 ? labelHeight + 2 : 0, XmNrightAttachment, XmATTACH_FORM, nullptr);
    // The scale fills the space between the row's label and its text and shares the text's top
    // edge. Its own value display is off because the text shows the number in the chosen units.
    page->scales[i] = XtVaCreateManagedWidget(
        scales[i], xmScaleWidgetClass, rgb, XmNorientation, XmHORIZONTAL, XmNminimum, 0, XmNmaximum, 256, XmNshowValue,
        False, XmNtitleString, empty, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, page->texts[i],
        XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, rowLabels[i], XmNrightAttachment, XmATTACH_WIDGET,
        XmNrightWidget, page->texts[i], nullptr);
    XtVaSetValues(rowLabels[i], XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, page->texts[i],
                  XmNleftAttachment, XmATTACH_FORM, nullptr);
    // Dragging reports while the slider moves; the value callback covers its release and moves by
    // key or trough click. Both lead to the same handler.
    XtAddCallback(page->scales[i], XmNdragCallback, RgbScaleChanged, page);
    XtAddCallback(page->scales[i], XmNvalueChangedCallback, RgbScaleChanged, page);
    XtAddCallback(page->texts[i], XmNvalueChangedCallback, RgbTextChanged, page);
    previous = page->texts[i];
  }
  // The scales keep copies of their title, so the one string serves all three and is freed once.
  XmStringFree(empty);
  // The two end labels can be placed only now, as they line up with the ends of the first scale,
  // which the loop has just made.
  XtVaSetValues(minLabel, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, page->units, XmNleftAttachment,
                XmATTACH_WIDGET, XmNleftWidget, rowLabels[0], nullptr);
  XtVaSetValues(page->maxLabel, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, page->units, XmNrightAttachment,
                XmATTACH_OPPOSITE_WIDGET, XmNrightWidget, page->scales[0], nullptr);
}

void CreateRgbPage(Widget picker, ColorPickerState* s) {
  Widget form = fe_CreateFolderPage(picker, "rgb");
  PickerPage* page = AddPage(s, form, RgbEditorUpdate);
  Widget row = MakeSampleRow(form, page);
  CreateRgbEditor(form, row, page);
  // Fills the maximum label and the texts in the starting units. The samples need a pixel, which
  // is not computed yet, so the colour flags wait for the Tell in fe_CreateColorPicker.
  page->update(page, nullptr, FE_PICK_UNITS);
}

// ---- The palette ----------------------------------------------------------------

Palette* PaletteOf(Widget w) {
  XtPointer data = nullptr;
  XtVaGetValues(w, XmNuserData, &data, nullptr);
  return static_cast<Palette*>(data);
}

void PaletteExpose(Widget w, XtPointer closure, XtPointer) {
  auto* p = static_cast<Palette*>(closure);
  if (!XtIsRealized(w)) return;
  // Made at the first expose, when there is a window, then kept for later ones until
  // PaletteDestroyed frees it.
  if (!p->gc) p->gc = XCreateGC(XtDisplay(w), XtWindow(w), 0, nullptr);
  int m = Margin(w);
  for (int i = 0; i < p->count; ++i) {
    XSetForeground(XtDisplay(w), p->gc, p->pixels[i]);
    // Square 10 is column 2, row 1, so it starts at m + 39 across and m + 20 down.
    // fe_SwatchAtPoint repeats this sum; change both together or clicks will miss what is drawn.
    XFillRectangle(XtDisplay(w), XtWindow(w), p->gc, m + 1 + kSwatchStep * (i % kSwatchesPerRow),
                   m + 1 + kSwatchStep * (i / kSwatchesPerRow), kSwatch, kSwatch);
  }
}

void PaletteDestroyed(Widget w, XtPointer closure, XtPointer) {
  auto* p = static_cast<Palette*>(closure);
  if (p->gc) XFreeGC(XtDisplay(w), p->gc);
  delete[] p->colors;
  delete[] p->pixels;
  delete p;
}

// The palette's dialog-less colour pixels: the context's colormap when the
// widget belongs to a window, else the widget's own.
Pixel AllocInWidgetColormap(Widget w, uint8_t r, uint8_t g, uint8_t b) {
  Colormap colormap = 0;
  XtVaGetValues(w, XmNcolormap, &colormap, nullptr);
  // Falls back to the screen's default when the widget reports no colormap.
  if (!colormap) colormap = DefaultColormapOfScreen(XtScreen(w));
  XColor c{};
  c.red = static_cast<unsigned short>(r * 257);
  c.green = static_cast<unsigned short>(g * 257);
  c.blue = static_cast<unsigned short>(b * 257);
  c.flags = DoRed | DoGreen | DoBlue;
  if (XAllocColor(XtDisplay(w), colormap, &c)) return c.pixel;
  // A full colormap: the nearer of black and white.
  return r + g + b >= 384 ? WhitePixelOfScreen(XtScreen(w)) : BlackPixelOfScreen(XtScreen(w));
}

}  // namespace

// ---- Conversions --------------------------------------------------------------------

uint8_t fe_RgbComponentFromText(const char* text, int units) {
  if (!text) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  unsigned long v = 0;
  if (units == FE_RGB_HEX) {
    v = strtoul(text, nullptr, 16);
  } else {
    // Unsigned: a minus sign reads as nothing.
    if (*text == '-') return 0;
    v = strtoul(text, nullptr, 10);
    if (units == FE_RGB_PERCENT) {
      // Capping before the multiplication also keeps a very long number from overflowing it.
      if (v > 100) v = 100;
      v = v * 256 / 100;
    }
  }
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

// Adding 128 rounds percent to the nearest, so a typed value survives the trip: 50 is stored as
// 128 and (12800 + 128) / 256 gives 050 again. At most three characters come out, and snprintf
// cuts them to fit a smaller buffer.
void fe_RgbComponentText(uint8_t c, int units, char* buffer, size_t size) {
  if (!buffer || !size) return;
  if (units == FE_RGB_HEX) snprintf(buffer, size, "%02X", c);
  else if (units == FE_RGB_PERCENT) snprintf(buffer, size, "%03d", (c * 100 + 128) / 256);
  else snprintf(buffer, size, "%03d", c);
}

const char* fe_RgbMaxLabel(int units) {
  // All three labels are four characters long.
  return units == FE_RGB_HEX ? "0xFF" : units == FE_RGB_PERCENT ? "100%" : " 255";
}

Pixel fe_WidgetPixelForRGB(Widget widget, uint8_t red, uint8_t green, uint8_t blue) {
  if (!widget) return 0;
  ViewContext* context = fe_ContextForWidget(widget);
  // A widget in a window with a live context takes its pixel from that context; others allocate in
  // their own colormap.
  if (context && context->feData) return fe_ContextPixelForRGB(context, red, green, blue);
  return AllocInWidgetColormap(widget, red, green, blue);
}

// ---- The palette widget -------------------------------------------------------------

Widget fe_CreateSwatches(Widget parent, const char* name, ArgList args, Cardinal count) {
  const char* const* texts = kBuiltinPalette;
  Pixel background = BlackPixelOfScreen(XtScreen(parent));
  // Up to three arguments are added below, so the four spare slots are enough even when nothing is
  // filtered out.
  ArgList rest = new Arg[count + 4];
  Cardinal n = 0;
  bool labelled = false;
  for (Cardinal i = 0; i < count; ++i) {
    if (strcmp(args[i].name, XmNlabelString) == 0) labelled = true;
    if (strcmp(args[i].name, FE_NcolorPalette) == 0) {
      // A null palette value keeps the built-in colours.
      if (args[i].value) texts = reinterpret_cast<const char* const*>(args[i].value);
    } else if (strcmp(args[i].name, XmNbackground) == 0) {
      background = static_cast<Pixel>(args[i].value);
    } else {
      rest[n++] = args[i];
    }
  }
  XtSetArg(rest[n], XmNbackground, background), ++n;
  XtSetArg(rest[n], XmNpushButtonEnabled, False), ++n;
  // The squares are the palette's whole face.
  XmString empty = XmStringCreateLocalized(const_cast<char*>(""));
  if (!labelled) XtSetArg(rest[n], XmNlabelString, empty), ++n;
  Widget w = XmCreateDrawnButton(parent, const_cast<char*>(name), rest, n);
  XmStringFree(empty);
  delete[] rest;
  // The border is known only once the widget exists, so the size is set afterwards. Eight steps of
  // 19 and the leading pixel make 153; six rows need 115 of the 117. Without turning off
  // recomputing, the button could size itself to its empty label.
  int m = Margin(w);
  XtVaSetValues(w, XmNwidth, 153 + 2 * m, XmNheight, 117 + 2 * m, XmNrecomputeSize, False, nullptr);

  auto* p = new Palette{};
  while (texts[p->count]) ++p->count;
  p->colors = new uint32_t[p->count ? p->count : 1];
  p->pixels = new Pixel[p->count ? p->count : 1];
  for (int i = 0; i < p->count; ++i) {
    uint8_t r = 0, g = 0, b = 0;
    // A colour that cannot be parsed becomes black and keeps its place, so the indices still match
    // the caller's list.
    if (!LO_ParseColorString(texts[i], &r, &g, &b)) r = g = b = 0;
    // Packs the bytes with red on top, as fe_SwatchAtPoint unpacks them: "#FFCC99" becomes
    // 0xFFCC99.
    p->colors[i] = (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
    p->pixels[i] = fe_WidgetPixelForRGB(parent, r, g, b);
  }
  XtVaSetValues(w, XmNuserData, p, nullptr);
  XtAddCallback(w, XmNexposeCallback, PaletteExpose, p);
  XtAddCallback(w, XmNdestroyCallback, PaletteDestroyed, p);
  return w;
}

// Returns the index of the square under the point, or -1 in a gap, on the border or past the last
// square. With a margin of 2, the point 45, 25 falls in 41 to 58 by 22 to 39, which is index 10.
// The colour may be null when only the index matters, and a miss leaves it unset.
int fe_SwatchAtPoint(Widget palette, int x, int y, XColor* colour) {
  Palette* p = palette ? PaletteOf(palette) : nullptr;
  if (!p) return -1;
  int m = Margin(palette);
  for (int i = 0; i < p->count; ++i) {
    int left = m + 1 + kSwatchStep * (i % kSwatchesPerRow);
    int top = m + 1 + kSwatchStep * (i / kSwatchesPerRow);
    if (x >= left && x < left + kSwatch && y >= top && y < top + kSwatch) {
      if (colour) {
        // The byte goes into the high half of the 16-bit channel: 0xCC becomes 0xCC00. The pixel
        // beside it is the one drawn.
        colour->red = static_cast<unsigned short>(((p->colors[i] >> 16) & 0xff) << 8);
        colour->green = static_cast<unsigned short>(((p->colors[i] >> 8) & 0xff) << 8);
        colour->blue = static_cast<unsigned short>((p->colors[i] & 0xff) << 8);
        colour->pixel = p->pixels[i];
        colour->flags = DoRed | DoGreen | DoBlue;
      }
      return i;
    }
  }
  return -1;
}

// ---- The picker ---------------------------------------------------------------------

Widget fe_CreateColorPicker(Widget parent, const char* name, ArgList args, Cardinal count) {
  // Zeroed, so a new picker starts at black with no pages.
  auto* s = new ColorPickerState{};
  // The units must be settled before the pages are built, because the units menu and the texts
  // read them. A value other than the two spelled below leaves the zero the state began with.
  const char* units = VorSubResourceString(parent, name, "VorColorPicker", "rgbUnits", "RgbUnits", nullptr);
  if (units && strcmp(units, "percent") == 0) s->units = FE_RGB_PERCENT;
  else if (units && strcmp(units, "hexidecimal") == 0) s->units = FE_RGB_HEX;
  // Copied to make room for one more argument without writing past the caller's array.
  ArgList all = new Arg[count + 1];
  for (Cardinal i = 0; i < count; ++i) all[i] = args[i];
  XtSetArg(all[count], XmNshadowThickness, 2);
  Widget picker = VorCreateFolder(parent, name, all, count + 1);
  delete[] all;
  XtAddCallback(picker, XmNactivateCallback, TabActivated, nullptr);
  XtAddCallback(picker, XmNdestroyCallback, PickerDestroyed, s);
  CreateSwatchesPage(picker, s);
  CreateRgbPage(picker, s);
  // From here on StateOf finds the state, so tab changes and the calls that set and get the colour
  // work. Before this TabActivated returns early.
  XtVaSetValues(picker, XmNuserData, s, nullptr);
  Recompute(picker, s);
  // The pixel has just been computed, so every control on both pages can now show the starting
  // colour, the old sample included.
  Tell(s, nullptr, FE_PICK_RED | FE_PICK_GREEN | FE_PICK_BLUE | FE_PICK_UNITS | FE_PICK_OLD_SAMPLE);
  return picker;
}

// Starts a new choice: the old sample takes this colour too, and later edits are compared with it.
// Does nothing if the widget holds no picker state.
void fe_ColorPickerSetRGB(Widget picker, uint8_t red, uint8_t green, uint8_t blue) {
  ColorPickerState* s = StateOf(picker);
  if (!s) return;
  s->red = red;
  s->green = green;
  s->blue = blue;
  Recompute(picker, s);
  Tell(s, nullptr, FE_PICK_RED | FE_PICK_GREEN | FE_PICK_BLUE | FE_PICK_UNITS | FE_PICK_OLD_SAMPLE);
}

// Without a picker state rgb is left as it was, so a caller that cannot be sure should fill it
// beforehand.
void fe_ColorPickerGetRGB(Widget picker, uint8_t rgb[3]) {
  ColorPickerState* s = StateOf(picker);
  if (!s || !rgb) return;
  rgb[0] = s->red;
  rgb[1] = s->green;
  rgb[2] = s->blue;
}

// ---- The picker's dialog ------------------------------------------------------------

namespace {

// The name must match the one fe_CreateColorPickerDialog gives. A null result passes on to
// StateOf, which makes the get and set calls below do nothing.
Widget PickerIn(Widget dialog) { return dialog ? XtNameToWidget(dialog, "colorPicker") : nullptr; }

// A window without a context of its own (a dialog's child): the same
// property dialog over the widget's shell.
Widget PlainPropertyDialog(Widget parent, const char* name) {
  Widget shell = parent;
  while (shell && !XtIsShell(shell)) shell = XtParent(shell);
  if (!shell) return nullptr;
  Visual* visual = nullptr;
  Colormap colormap = 0;
  Cardinal depth = 0;
  // Visual, colormap and depth are taken together from the shell, since X refuses a window whose
  // three do not match.
  XtVaGetValues(shell, XtNvisual, &visual, XtNcolormap, &colormap, XtNdepth, &depth, nullptr);
  Arg args[10];
  Cardinal n = 0;
  if (visual) XtSetArg(args[n], XtNvisual, visual), ++n;
  XtSetArg(args[n], XtNcolormap, colormap), ++n;
  XtSetArg(args[n], XtNdepth, depth), ++n;
  XtSetArg(args[n], XtNallowShellResize, True), ++n;
  XtSetArg(args[n], XtNtransientFor, shell), ++n;
  // Closing the dialog from the window manager destroys it, and the picker's state with it, so the
  // colour cannot be read afterwards.
  XtSetArg(args[n], XmNdeleteResponse, XmDESTROY), ++n;
  // The buttons do not take the dialog down by themselves; the code that handles OK and Cancel
  // must.
  XtSetArg(args[n], XmNautoUnmanage, False), ++n;
  XtSetArg(args[n], XmNdialogStyle, XmDIALOG_PRIMARY_APPLICATION_MODAL), ++n;
  Widget dialog = XmCreatePromptDialog(shell, const_cast<char*>(name), args, n);
  XtUnmanageChild(XmSelectionBoxGetChild(dialog, XmDIALOG_SELECTION_LABEL));
  // The text field is hidden but still exists; fe_CreateColorPickerDialog destroys the label, Help
  // and Apply but not this.
  XtUnmanageChild(XmSelectionBoxGetChild(dialog, XmDIALOG_TEXT));
  XtUnmanageChild(XmSelectionBoxGetChild(dialog, XmDIALOG_HELP_BUTTON));
  XtUnmanageChild(XmSelectionBoxGetChild(dialog, XmDIALOG_APPLY_BUTTON));
  return dialog;
}

}  // namespace

Widget fe_CreateColorPickerDialog(Widget parent, const char* name) {
  if (!parent || !name) return nullptr;
  ViewContext* context = fe_ContextForWidget(parent);
  // The full property dialog needs the context's shell, so each pointer on the way is tested.
  // Otherwise the plain one is built over the nearest shell above the parent, and null comes back
  // if there is none.
  Widget dialog = context && context->feData && context->feData->shell
                      ? fe_CreatePropertyDialog(context, name, true, true, true, false, true)
                      : PlainPropertyDialog(parent, name);
  if (!dialog) return nullptr;
  // The prompt's label, Help and Apply have no place here.
  for (unsigned char child : {XmDIALOG_SELECTION_LABEL, XmDIALOG_HELP_BUTTON, XmDIALOG_APPLY_BUTTON})
    if (Widget w = XmSelectionBoxGetChild(dialog, child)) XtDestroyWidget(w);
  // Made as a child of the dialog, so destroying the dialog also frees the picker's pages and
  // state.
  Widget picker = fe_CreateColorPicker(dialog, "colorPicker", nullptr, 0);
  XtManageChild(picker);
  return dialog;
}

void fe_ColorPickerDialogGetRGB(Widget dialog, uint8_t rgb[3]) { fe_ColorPickerGetRGB(PickerIn(dialog), rgb); }

void fe_ColorPickerDialogSetRGB(Widget dialog, uint8_t red, uint8_t green, uint8_t blue) {
  fe_ColorPickerSetRGB(PickerIn(dialog), red, green, blue);
}
