// The colours-and-background page of the document properties and the
// editor preferences: the five page colours and the background image, of
// the edited page (document mode) or of new pages (preferences mode), with
// a preview that draws the four text colours on the background. The page
// keeps its own listeners and change bits; the swatches and the preview
// show the page's colours when custom colours are chosen, else the
// browser's.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>

#include "editor/edtapi.h"
#include "editor/edtdoc.h"
#include "editor/edtfileurl.h"
#include "editor/edtprops.h"
#include "history/ghist.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/viewcontext.h"
#include "xdialogs/colorpicker.h"
#include "xdialogs/dialogs.h"
#include "xeditor/xedialogs.h"
#include "xeditor/xedlgkit.h"
#include "xview/xvcolor.h"

// The preview drawing area's record (its user data).
struct PreviewPanel {
  // Kept beside the widget's own background so that fe_PreviewPanelSetColors can tell a real
  // change from a repeat. fe_PreviewPanelCreate seeds it from the widget.
  Pixel background = 0;
  // Indices follow kColorNames 0 to 3: normal, link, active, followed. The labels use the same
  // order.
  Pixel text[4] = {0, 0, 0, 0};
  // The panel owns these strings; PreviewDestroyed frees them, so what is stored here must be a
  // copy or newly made.
  XmString labels[4] = {nullptr, nullptr, nullptr, nullptr};
  // Also an owned copy. While it is null the labels measure as zero and nothing is drawn.
  XmFontList fontList = nullptr;
  Dimension marginHeight = 2, marginWidth = 2, shadow = 0, highlight = 0, spacing = 4;
  // Made at the first redraw, because creating it needs the realized window, and freed with the
  // widget.
  GC gc = nullptr;
};

namespace {

// This order is shared by the preference tables, the colour arrays of the page, the widgets' user
// data and the change bits (colour i is bit 1 << i). Reordering one means reordering the others.
const char* const kColorNames[] = {"normal", "link", "active", "followed", "background"};
const char* const kEditorColorPrefs[] = {"editor.text_color", "editor.link_color", "editor.active_link_color",
                                         "editor.followed_link_color", "editor.background_color"};
const char* const kBrowserColorPrefs[] = {"browser.foreground_color", "browser.anchor_color", "",
                                          "browser.visited_color", "browser.background_color"};
// The last resort, in the same order, for a browser colour that can't be read.
const uint8_t kBuiltIn[5][3] = {{0, 0, 0}, {0, 0, 0xee}, {0xff, 0, 0}, {0x55, 0x1a, 0x8b}, {0xc0, 0xc0, 0xc0}};

// Takes "#" and six hex digits: "#C0C0C0" gives 192, 192, 192. Two digits are a maximum for %2x,
// not a minimum, so the count from %n is checked as well: "#12345" would yield three numbers but
// uses 5 characters and is refused. On failure rgb stays untouched.
bool ParseColor(const char* text, uint8_t rgb[3]) {
  unsigned r = 0, g = 0, b = 0;
  int used = 0;
  if (!text || *text != '#' || sscanf(text + 1, "%2x%2x%2x%n", &r, &g, &b, &used) != 3 || used != 6) return false;
  rgb[0] = static_cast<uint8_t>(r), rgb[1] = static_cast<uint8_t>(g), rgb[2] = static_cast<uint8_t>(b);
  return true;
}

// Returns false, with rgb unchanged, when the preference can't be read or doesn't parse; callers
// then copy in a fallback. The string read is owned here and freed on both outcomes.
bool ReadColor(const char* pref, uint8_t rgb[3]) {
  char* value = nullptr;
  bool ok = *pref && PREF_ReadStringCopy(pref, &value) == PREF_NOERROR && ParseColor(value, rgb);
  free(value);
  return ok;
}

void WriteColor(const char* pref, const uint8_t rgb[3]) {
  // Room for "#", six digits and the terminator, in the form ParseColor reads back.
  char text[8];
  snprintf(text, sizeof text, "#%02X%02X%02X", rgb[0], rgb[1], rgb[2]);
  PREF_WriteString(pref, text);
}

// The chosen colours stay in p->colors while the browser's are shown, so switching back to custom
// brings them back. The result points into the page: copy it before changing the page.
const uint8_t* Shown(const AppearancePage* p, int i) { return p->custom ? p->colors[i] : p->builtIn[i]; }

// Adds to the bits gathered since the page was made and tells the listeners about the new ones.
// Bits 0x01 to 0x10 are the five colours, 0x20 the image text, 0x40 the custom or browser choice,
// 0x80 the image switches.
void Signal(Widget cause, AppearancePage* p, uint32_t bits) {
  p->changes |= bits;
  fe_NotifyListeners(p->listeners, cause, bits);
}

// A missing callback record counts as "not set".
bool Set(XtPointer call) { return call && static_cast<XmToggleButtonCallbackStruct*>(call)->set; }
AppearancePage* PageOf(XtPointer c) { return static_cast<AppearancePage*>(c); }

// ---- Listeners ----

void StrategyShow(Widget w, XtPointer c, const PropertiesChange*) {
  // The button's user data is 1 for custom and 0 for browser, and the button is set when that
  // matches the page. The final False keeps the toggle's own callback from firing, which would
  // signal again from inside a notification.
  XmToggleButtonGadgetSetState(w, (fe_GetUserData(w) != 0) == PageOf(c)->custom, False);
}
void ColorButtonShow(Widget w, XtPointer c, const PropertiesChange*) { XtSetSensitive(w, PageOf(c)->custom); }
void SwatchShow(Widget w, XtPointer c, const PropertiesChange*) {
  AppearancePage* p = PageOf(c);
  // The user data is the colour index given at creation.
  fe_SetSwatchColor(w, Shown(p, static_cast<int>(fe_GetUserData(w))));
  XtSetSensitive(w, p->custom);
}
void PreviewShow(Widget w, XtPointer c, const PropertiesChange* change) {
  AppearancePage* p = PageOf(c);
  uint8_t colors[5][3];
  // The panel takes one block of five colours, while Shown picks between two arrays, so they are
  // gathered here first.
  for (int i = 0; i < 5; ++i) memcpy(colors[i], Shown(p, i), 3);
  // A switch between custom and browser colours can change the five at once, so bit 0x40 is
  // widened to the full mask. Otherwise the panel looks just at the colours named by the bits;
  // 0x80 alone changes none.
  fe_PreviewPanelSetColors(w, p->context, (change->bits & 0x40) ? 0xffffffffu : change->bits, colors);
  XtSetSensitive(w, p->custom);
}
void UseImageShow(Widget w, XtPointer c, const PropertiesChange*) {
  XmToggleButtonGadgetSetState(w, PageOf(c)->hasImage, False);
}
void ImageTextShow(Widget w, XtPointer c, const PropertiesChange* change) {
  AppearancePage* p = PageOf(c);
  // The text is written only on the notification fe_AppearancePageInit sends, with every bit set
  // and fillImage pointing at the address. Later signals, such as toggling the image, must not
  // overwrite what the user typed.
  if (change->bits == 0xffffffffu && p->fillImage) fe_SetFieldText(w, p->fillImage, false);
  fe_SetFieldEditable(w, p->hasImage);
}
void LeaveImageShow(Widget w, XtPointer c, const PropertiesChange*) {
  XmToggleButtonGadgetSetState(w, PageOf(c)->leaveImage, False);
}
void BrowseShow(Widget w, XtPointer c, const PropertiesChange*) { XtSetSensitive(w, PageOf(c)->hasImage); }

// ---- Actions ----

void StrategyToggled(Widget w, XtPointer c, XtPointer call) {
  AppearancePage* p = PageOf(c);
  // Both radio buttons report a click, and both give the same answer. Choosing "browser" calls the
  // custom button with set false (false == true, so false) and the browser button with set true
  // (true == false, so false).
  p->custom = Set(call) == (fe_GetUserData(w) != 0);
  Signal(w, p, 0x40);
}
void ColorPressed(Widget w, XtPointer c, XtPointer) {
  fe_AppearancePickColor(PageOf(c)->context, w, PageOf(c), static_cast<int>(fe_GetUserData(w)));
}
void PreviewInput(Widget w, XtPointer c, XtPointer call) {
  AppearancePage* p = PageOf(c);
  auto* cbs = static_cast<XmDrawingAreaCallbackStruct*>(call);
  // The input callback also reports presses and keys. Acting on the release alone opens the colour
  // picker once per click, and a page showing the browser's colours has nothing to pick.
  if (!p->custom || !cbs || !cbs->event || cbs->event->type != ButtonRelease) return;
  Dimension height = 0;
  XtVaGetValues(w, XmNheight, &height, nullptr);
  fe_AppearancePickColor(p->context, w, p, fe_PreviewLineAt(height, cbs->event->xbutton.y));
}
void UseImageToggled(Widget w, XtPointer c, XtPointer call) {
  AppearancePage* p = PageOf(c);
  // Stored before the signal, because the listeners for the text field and the browse button read
  // it to set their sensitivity.
  p->hasImage = Set(call);
  Signal(w, p, 0x80);
}
// Records the change without notifying: the one widget it concerns is the field being typed in.
void ImageTyped(Widget, XtPointer c, XtPointer) { PageOf(c)->changes |= 0x20; }
// No other widget depends on this choice, so the bit is recorded without a round of notifications.
void LeaveImageToggled(Widget, XtPointer c, XtPointer call) {
  PageOf(c)->leaveImage = Set(call);
  PageOf(c)->changes |= 0x80;
}
void BrowsePressed(Widget w, XtPointer c, XtPointer) {
  // The user data of the browse button is the text field that receives the chosen file.
  fe_BrowseForLink(PageOf(c)->context, reinterpret_cast<Widget>(fe_GetUserData(w)));
}

// The page is both the owner of the listener list and the closure handed to the procedure, so it
// has to outlive the widgets that listen.
void Listen(AppearancePage* p, Widget w, uint32_t mask, PropertiesListenerProc proc) {
  fe_AddListener(&p->listeners, w, mask, proc, p);
}

// ---- Preview ----

PreviewPanel* PanelOf(Widget w) { return reinterpret_cast<PreviewPanel*>(fe_GetUserData(w)); }

void PreviewExpose(Widget w, XtPointer, XtPointer) {
  if (XtIsRealized(w)) fe_PreviewPanelRedraw(w, PanelOf(w));
}

// Releases what the panel owns before the panel itself. The GC needs the display, which is still
// reachable from the widget during its destroy callback.
void PreviewDestroyed(Widget w, XtPointer, XtPointer) {
  PreviewPanel* panel = PanelOf(w);
  if (!panel) return;
  for (XmString s : panel->labels) XmStringFree(s);
  if (panel->fontList) XmFontListFree(panel->fontList);
  if (panel->gc) XFreeGC(XtDisplay(w), panel->gc);
  delete panel;
}

}  // namespace

int fe_PreviewLineAt(int height, int y) {
  int h = (height + 3) / 4 * 4;
  for (int i = 0; i < 3; ++i)
    if (h / 4 * (i + 1) > y) return i;
  return 3;
}

// Creates the drawing area, reads the panel's resources and makes the area large enough for the
// four labels. The widget comes back unmanaged, and its colours are set later through
// fe_PreviewPanelSetColors.
Widget fe_PreviewPanelCreate(Widget parent, const char* name, ArgList args, Cardinal count) {
  auto* panel = new PreviewPanel;
  Widget w = XmCreateDrawingArea(parent, const_cast<char*>(name), args, count);
  // Set after creation so that these values win over the caller's arguments. The panel counts its
  // own margins when it places the text.
  XtVaSetValues(w, XmNuserData, panel, XmNmarginWidth, 0, XmNmarginHeight, 0, nullptr);
  // The toolkit fills this struct through byte offsets, so the types and sizes in the resource
  // table below must agree with it.
  struct Values {
    XmString labels[4];
    XmFontList fontList;
    Dimension marginHeight, marginWidth, shadow, highlight, spacing;
  } values{};
  // Used twice: as resource names, and as the visible text of a label whose resource isn't set.
  static const char* const kLabelNames[] = {"normalLabelString", "linkLabelString", "activeLabelString",
                                            "followedLabelString"};
  // The four labels share one array, so entry i is found at the array's offset plus i times the
  // size of an XmString. The defaults are margins 2, shadow and highlight 0, spacing 4 and the
  // font "fixed".
  XtResource resources[] = {
      {const_cast<char*>(kLabelNames[0]), const_cast<char*>(XmCXmString), XmRXmString, sizeof(XmString),
       offsetof(Values, labels), XmRImmediate, nullptr},
      {const_cast<char*>(kLabelNames[1]), const_cast<char*>(XmCXmString), XmRXmString, sizeof(XmString),
       offsetof(Values, labels) + sizeof(XmString), XmRImmediate, nullptr},
      {const_cast<char*>(kLabelNames[2]), const_cast<char*>(XmCXmString), XmRXmString, sizeof(XmString),
       offsetof(Values, labels) + 2 * sizeof(XmString), XmRImmediate, nullptr},
      {const_cast<char*>(kLabelNames[3]), const_cast<char*>(XmCXmString), XmRXmString, sizeof(XmString),
       offsetof(Values, labels) + 3 * sizeof(XmString), XmRImmediate, nullptr},
      {const_cast<char*>(XmNfontList), const_cast<char*>(XmCFontList), XmRFontList, sizeof(XmFontList),
       offsetof(Values, fontList), XmRString, const_cast<char*>("fixed")},
      {const_cast<char*>(XmNmarginHeight), const_cast<char*>(XmCMarginHeight), XmRHorizontalDimension,
       sizeof(Dimension), offsetof(Values, marginHeight), XmRImmediate, reinterpret_cast<XtPointer>(2)},
      {const_cast<char*>(XmNmarginWidth), const_cast<char*>(XmCMarginWidth), XmRHorizontalDimension, sizeof(Dimension),
       offsetof(Values, marginWidth), XmRImmediate, reinterpret_cast<XtPointer>(2)},
      {const_cast<char*>(XmNshadowThickness), const_cast<char*>(XmCShadowThickness), XmRHorizontalDimension,
       sizeof(Dimension), offsetof(Values, shadow), XmRImmediate, reinterpret_cast<XtPointer>(0)},
      {const_cast<char*>(XmNhighlightThickness), const_cast<char*>(XmCHighlightThickness), XmRHorizontalDimension,
       sizeof(Dimension), offsetof(Values, highlight), XmRImmediate, reinterpret_cast<XtPointer>(0)},
      {const_cast<char*>(XmNspacing), const_cast<char*>(XmCSpacing), XmRHorizontalDimension, sizeof(Dimension),
       offsetof(Values, spacing), XmRImmediate, reinterpret_cast<XtPointer>(4)},
  };
  // Looked up below the parent under the panel's name and class. No argument list is passed, so
  // these values come from the resource database or the defaults, not from args.
  XtGetSubresources(parent, &values, name, const_cast<char*>("ZqPreviewPanel"), resources, XtNumber(resources), nullptr,
                    0);
  // Converted resource values belong to the toolkit. The panel takes copies because
  // PreviewDestroyed frees them.
  for (int i = 0; i < 4; ++i)
    panel->labels[i] =
        values.labels[i] ? XmStringCopy(values.labels[i]) : XmStringCreateLocalized(const_cast<char*>(kLabelNames[i]));
  panel->fontList = values.fontList ? XmFontListCopy(values.fontList) : nullptr;
  panel->marginHeight = values.marginHeight;
  panel->marginWidth = values.marginWidth;
  panel->shadow = values.shadow;
  panel->highlight = values.highlight;
  panel->spacing = values.spacing;
  // With the true starting pixel stored, a first colour equal to it causes no needless repaint.
  XtVaGetValues(w, XmNbackground, &panel->background, nullptr);
  // The widest label decides the width, and the four heights are added up for the total.
  Dimension widest = 0, total = 0;
  for (XmString s : panel->labels) {
    Dimension width = 0, height = 0;
    if (panel->fontList) XmStringExtent(panel->fontList, s, &width, &height);
    widest = std::max(widest, width);
    total = static_cast<Dimension>(total + height);
  }
  Dimension wantWidth = static_cast<Dimension>(2 * (panel->shadow + panel->highlight + panel->marginWidth) + widest);
  // Matches the steps of fe_PreviewPanelRedraw. With the default resources this is 8 * 2 + 3 * 4 =
  // 28 pixels plus the label heights: the first label starts at 2, and the gap after each of the
  // first three is 8.
  Dimension wantHeight = static_cast<Dimension>(2 * panel->highlight + 8 * (panel->shadow + panel->marginHeight) +
                                                3 * panel->spacing + total);
  Dimension width = 0, height = 0;
  XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
  // The size is only raised to the minimum; a larger one set by resources or arguments stays.
  if (width < wantWidth) XtVaSetValues(w, XmNwidth, wantWidth, nullptr);
  if (height < wantHeight) XtVaSetValues(w, XmNheight, wantHeight, nullptr);
  XtAddCallback(w, XmNexposeCallback, PreviewExpose, nullptr);
  XtAddCallback(w, XmNdestroyCallback, PreviewDestroyed, nullptr);
  return w;
}

void fe_PreviewDrawString(Display* display, Window window, GC gc, XmFontList fontList, Pixel pixel, XmString string,
                          int x, int y, Dimension width, bool underline) {
  // Without a font or a label there is nothing to draw.
  if (!fontList || !string) return;
  // One GC serves the four lines, so the colour is set again for each string.
  XSetForeground(display, gc, pixel);
  // XmStringDrawUnderline underlines the part that matches its last argument. Passing the string
  // itself underlines the whole label.
  if (underline)
    XmStringDrawUnderline(display, window, fontList, string, gc, static_cast<Position>(x), static_cast<Position>(y),
                          width, XmALIGNMENT_BEGINNING, XmSTRING_DIRECTION_L_TO_R, nullptr, string);
  else
    XmStringDraw(display, window, fontList, string, gc, static_cast<Position>(x), static_cast<Position>(y), width,
                 XmALIGNMENT_BEGINNING, XmSTRING_DIRECTION_L_TO_R, nullptr);
}

// Clears the window and draws the four labels from the stored pixels. Does nothing before the
// widget is realized; the first expose comes back here.
void fe_PreviewPanelRedraw(Widget w, PreviewPanel* panel) {
  if (!panel || !XtIsRealized(w)) return;
  Display* display = XtDisplay(w);
  Window window = XtWindow(w);
  if (!panel->gc) panel->gc = XCreateGC(display, window, 0, nullptr);
  // Clearing this way produces no expose event, so a redraw called from the expose callback
  // doesn't set off another.
  XClearWindow(display, window);
  Dimension width = 0;
  XtVaGetValues(w, XmNwidth, &width, nullptr);
  int x = panel->shadow + panel->highlight + panel->marginWidth;
  int d = panel->shadow + panel->highlight + panel->marginHeight;
  int y = d;
  for (int i = 0; i < 4; ++i) {
    // A window narrower than the left margin would give a negative width, which a Dimension turns
    // into a huge one, so 1 is used instead. The three link lines are underlined, the normal text
    // is not.
    fe_PreviewDrawString(display, window, panel->gc, panel->fontList, panel->text[i], panel->labels[i], x, y,
                         static_cast<Dimension>(width > x ? width - x : 1), i > 0);
    Dimension height = panel->fontList ? XmStringHeight(panel->fontList, panel->labels[i]) : 0;
    y += 2 * d + height + panel->spacing;
  }
}

// Bit i stands for colours[i], so 0x10 is the background. Pixels are allocated through the context
// when there is one, else through the widget. Pixels are stored even before the widget is
// realized, and the first expose then uses them.
void fe_PreviewPanelSetColors(Widget w, ViewContext* context, uint32_t bits, const uint8_t colors[5][3]) {
  PreviewPanel* panel = PanelOf(w);
  if (!panel) return;
  auto pixel = [&](const uint8_t* c) {
    return context ? fe_ContextPixelForRGB(context, c[0], c[1], c[2]) : fe_WidgetPixelForRGB(w, c[0], c[1], c[2]);
  };
  bool background = false, text = false;
  if (bits & 0x10) {
    Pixel p = pixel(colors[4]);
    if (p != panel->background) {
      panel->background = p;
      XtVaSetValues(w, XmNbackground, p, nullptr);
      background = true;
    }
  }
  for (int i = 0; i < 4; ++i)
    if (bits & (1u << i)) {
      Pixel p = pixel(colors[i]);
      // The comparison has to come before the new pixel is stored.
      text = text || p != panel->text[i];
      panel->text[i] = p;
    }
  // Zero width and height reach to the window's edges, and True asks for an expose event, so
  // PreviewExpose draws the text on the new background. Redrawing here too would draw it twice.
  if (background && XtIsRealized(w)) XClearArea(XtDisplay(w), XtWindow(w), 0, 0, 0, 0, True);
  else if (text) fe_PreviewPanelRedraw(w, panel);
}

// The picker works on a copy, so cancelling leaves the page as it was. An accepted colour goes to
// p->colors and is signalled by its own bit: index 2 sends 0x04, which reaches its swatch and the
// preview.
void fe_AppearancePickColor(ViewContext* context, Widget widget, AppearancePage* p, int index) {
  if (index < 0 || index > 4) return;
  uint8_t rgb[3];
  memcpy(rgb, Shown(p, index), 3);
  if (!fe_EditorPickColor(context ? context : fe_ContextForWidget(widget), rgb)) return;
  memcpy(p->colors[index], rgb, 3);
  Signal(widget, p, 1u << index);
}

// Builds the widgets and registers their callbacks and listeners, but sets no values.
// fe_AppearancePageInit must follow, since it supplies the context and the first notification. The
// callbacks keep the raw page pointer.
Widget fe_AppearancePageCreate(ViewContext*, Widget parent, AppearancePage* p) {
  Widget top =
      XtVaCreateManagedWidget("appearance", xmRowColumnWidgetClass, parent, XmNorientation, XmVERTICAL, nullptr);
  Widget colors = fe_FramedRowCol(top, "documentColors", XmVERTICAL);
  Widget strategy = XtVaCreateManagedWidget("strategy", xmRowColumnWidgetClass, colors, XmNorientation, XmHORIZONTAL,
                                            XmNradioBehavior, True, nullptr);
  const std::pair<const char*, intptr_t> strategies[] = {{"custom", 1}, {"browser", 0}};
  for (const auto& [name, value] : strategies) {
    Widget t = fe_RadioButtonGadget(strategy, name);
    XtVaSetValues(t, XmNuserData, reinterpret_cast<XtPointer>(value), nullptr);
    XtAddCallback(t, XmNvalueChangedCallback, StrategyToggled, p);
    Listen(p, t, 0x40, StrategyShow);
  }
  Widget form = XtVaCreateManagedWidget("custom", xmFormWidgetClass, colors, nullptr);
  // Built in two passes: the first makes the buttons and finds the widest, the second gives that
  // width to the five so that the swatches line up in a column.
  Widget buttons[5], swatches[5];
  Dimension widest = 0;
  for (int i = 0; i < 5; ++i) {
    buttons[i] = XtVaCreateManagedWidget(kColorNames[i], xmPushButtonGadgetClass, form, XmNuserData,
                                         reinterpret_cast<XtPointer>(static_cast<intptr_t>(i)), nullptr);
    widest = std::max(widest, fe_WidgetWidth(buttons[i]));
  }
  for (int i = 0; i < 5; ++i) {
    XtVaSetValues(buttons[i], XmNwidth, widest, XmNleftAttachment, XmATTACH_FORM, nullptr);
    fe_AttachBelow(buttons[i], i ? buttons[i - 1] : nullptr);
    std::string swatchName = std::string(kColorNames[i]) + "Swatch";
    swatches[i] = fe_CreateDrawnButton(form, swatchName.c_str());
    Dimension height = 0;
    XtVaGetValues(buttons[i], XmNheight, &height, nullptr);
    // The swatch copies its button's height, and with XmNrecomputeSize off it keeps its 60 pixels
    // whatever its label asks for.
    XtVaSetValues(swatches[i], XmNwidth, 60, XmNheight, height, XmNrecomputeSize, False, XmNuserData,
                  reinterpret_cast<XtPointer>(static_cast<intptr_t>(i)), XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET,
                  XmNtopWidget, buttons[i], nullptr);
    fe_AttachRightOf(swatches[i], buttons[i]);
    XtAddCallback(buttons[i], XmNactivateCallback, ColorPressed, p);
    XtAddCallback(swatches[i], XmNactivateCallback, ColorPressed, p);
    Listen(p, buttons[i], i == 4 ? 0xc0 : 0x40, ColorButtonShow);
    // Swatch 1 listens to 0x42, its own colour and the choice of colours; the background swatch
    // adds the image bit and listens to 0xd0.
    Listen(p, swatches[i], (1u << i) | 0x40 | (i == 4 ? 0x80 : 0), SwatchShow);
  }
  // Stretched from the top of swatch 0 to the bottom of swatch 3, so the four preview lines stand
  // beside the four text colours. The space beside swatch 4 goes to the background note.
  Widget previewFrame = XtVaCreateManagedWidget(
      "previewFrame", xmFrameWidgetClass, form, XmNmarginWidth, 0, XmNmarginHeight, 0, XmNtopAttachment,
      XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, swatches[0], XmNbottomAttachment, XmATTACH_OPPOSITE_WIDGET,
      XmNbottomWidget, swatches[3], XmNrightAttachment, XmATTACH_FORM, nullptr);
  fe_AttachRightOf(previewFrame, swatches[0]);
  Widget preview = fe_PreviewPanelCreate(previewFrame, "preview", nullptr, 0);
  // The creation function leaves the widget unmanaged; without this call it wouldn't appear.
  XtManageChild(preview);
  XtAddCallback(preview, XmNinputCallback, PreviewInput, p);
  Listen(p, preview, 0xff, PreviewShow);
  Widget info = fe_DialogLabel(form, "backgroundInfo");
  XtVaSetValues(info, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, swatches[4], nullptr);
  fe_AttachRightOf(info, swatches[4]);

  Widget image = fe_FramedForm(top, "backgroundImage");
  Widget useImage = fe_ToggleButtonGadget(image, "useImage");
  fe_AttachBelow(useImage, nullptr);
  fe_AttachRightOf(useImage, nullptr);
  // Kept in the page because fe_AppearancePageApply reads the text from this field.
  p->imageText = fe_DialogTextField(image, "imageText", 30);
  fe_AttachBelow(p->imageText, nullptr);
  fe_AttachRightOf(p->imageText, useImage);
  XtVaSetValues(p->imageText, XmNrightAttachment, XmATTACH_FORM, nullptr);
  Widget leave = fe_ToggleButtonGadget(image, "leaveImage");
  fe_AttachBelow(leave, p->imageText);
  fe_AttachRightOf(leave, nullptr);
  Widget browse = XtVaCreateManagedWidget("browseImageFile", xmPushButtonGadgetClass, image, XmNuserData, p->imageText,
                                          XmNrightAttachment, XmATTACH_FORM, nullptr);
  fe_AttachBelow(browse, p->imageText);
  XtAddCallback(useImage, XmNvalueChangedCallback, UseImageToggled, p);
  XtAddCallback(p->imageText, XmNvalueChangedCallback, ImageTyped, p);
  XtAddCallback(leave, XmNvalueChangedCallback, LeaveImageToggled, p);
  XtAddCallback(browse, XmNactivateCallback, BrowsePressed, p);
  Listen(p, useImage, 0xc0, UseImageShow);
  // The mask takes in 0x20, the text's own bit, but ImageTyped doesn't notify, so typing doesn't
  // come back to this listener.
  Listen(p, p->imageText, 0xe0, ImageTextShow);
  Listen(p, leave, 0xc0, LeaveImageShow);
  Listen(p, browse, 0xc0, BrowseShow);
  fe_DialogLabel(top, "infoLabel");
  return top;
}

// Takes each browser colour from its preference, or the built-in one when that can't be read, so
// the five are filled in any case.
void fe_EditorDefaultColors(uint8_t colors[5][3]) {
  for (int i = 0; i < 5; ++i)
    if (!ReadColor(kBrowserColorPrefs[i], colors[i])) memcpy(colors[i], kBuiltIn[i], 3);
}

// Loads the page from the preferences or from the edited document, then brings the widgets up to
// date with one notification. The context and the browser colours come first, as the fallbacks and
// the listeners use them.
void fe_AppearancePageInit(ViewContext* context, AppearancePage* p) {
  p->context = context;
  fe_EditorDefaultColors(p->builtIn);
  std::string image;
  if (p->prefsMode) {
    // Starts as true, so a read that leaves it alone means custom colours.
    bool custom = true;
    PREF_ReadBool("editor.use_custom_colors", &custom);
    p->custom = custom;
    for (int i = 0; i < 5; ++i)
      if (!ReadColor(kEditorColorPrefs[i], p->colors[i])) memcpy(p->colors[i], p->builtIn[i], 3);
    char* value = nullptr;
    if (PREF_ReadStringCopy("editor.background_image", &value) == PREF_NOERROR && value) image = value;
    free(value);
    p->leaveImage = false;
  } else {
    EditPageProps* page = EDIT_GetPageProps(context);
    // These point into the page's properties, so they are used up before EDIT_FreePageProps.
    const EditColor* colors[5] = {};
    if (page) {
      colors[0] = page->textColor, colors[1] = page->linkColor, colors[2] = page->activeLinkColor;
      colors[3] = page->followedLinkColor, colors[4] = page->backgroundColor;
    }
    p->custom = false;
    for (int i = 0; i < 5; ++i) {
      // One defined colour is enough to count the page as custom. A page that sets just its link
      // colour shows that one, with the browser's colours in the other four places.
      if (colors[i] && colors[i]->defined) {
        colors[i]->StoreColorBytes(p->colors[i]);
        p->custom = true;
      } else {
        memcpy(p->colors[i], p->builtIn[i], 3);
      }
    }
    if (page && page->backgroundImage) image = page->backgroundImage;
    p->leaveImage = page && page->backgroundNoSave;
    if (page) EDIT_FreePageProps(page);
  }
  p->hasImage = !image.empty();
  // Borrowed from the local string for the length of the notification, then cleared so that no
  // later listener follows a dead pointer.
  p->fillImage = image.c_str();
  // ImageTextShow tests for exactly this value to know that the field must be filled.
  fe_NotifyListeners(p->listeners, nullptr, 0xffffffffu);
  p->fillImage = nullptr;
}

// Turns what was typed into an address. Blank input gives an empty string, meaning no image, and
// text with a colon is taken as an address already. In preferences mode there is no document to be
// relative to, so a path is used as it stands.
std::string fe_AppearanceImageAddress(const char* typed, bool prefsMode, const char* documentPath) {
  std::string text = typed ? typed : "";
  // For " a.gif " the first and last kept characters are at 1 and 5, so 5 characters remain. With
  // nothing but blanks both searches fail, which the next line turns into an empty string.
  size_t a = text.find_first_not_of(" \t\r\n"), b = text.find_last_not_of(" \t\r\n");
  text = a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
  if (text.empty() || text.find(':') != std::string::npos) return text;
  // A path's "#", "?" and "%" are its own.
  if (prefsMode || text[0] == '/') return NET_AddressOf("file:", text.c_str());
  // A relative name is joined to the folder of the edited document, so "img/x.gif" is looked for
  // beside it.
  return NET_AddressOf("file:", (fe_DirName(documentPath ? documentPath : "") + "/" + text).c_str());
}

// Stores the page's values in the preferences or in the document. With the image switched off the
// address stays empty, which removes the image in both modes, whatever the text field still holds.
void fe_AppearancePageApply(ViewContext* context, AppearancePage* p) {
  std::string image;
  if (p->hasImage) {
    char* typed = fe_GetFieldText(p->imageText);
    std::string path;
    // The document's folder comes from the current history entry, and is known only if that
    // address names a local file.
    HistoryEntry* entry = context ? SHL_CurrentEntry(&context->history) : nullptr;
    const char* address = entry ? SHL_EntryAddress(entry) : nullptr;
    char* local = nullptr;
    if (address && FE_EditorLocalFileOfURL(address, &local) && local) path = local;
    free(local);
    image = fe_AppearanceImageAddress(typed, p->prefsMode, path.c_str());
    free(typed);
  }
  if (p->prefsMode) {
    PREF_WriteBool("editor.use_custom_colors", p->custom);
    // The five colours are left alone while the browser's are in use, so the custom set is still
    // there when it is chosen again.
    if (p->custom)
      for (int i = 0; i < 5; ++i) WriteColor(kEditorColorPrefs[i], p->colors[i]);
    PREF_WriteString("editor.background_image", image.c_str());
    return;
  }
  EditPageProps* page = EDIT_GetPageProps(context);
  if (!page) return;
  // Addresses of the members, so that one loop can free and replace the five pointers in the usual
  // colour order.
  EditColor** slots[5] = {&page->textColor, &page->linkColor, &page->activeLinkColor, &page->followedLinkColor,
                          &page->backgroundColor};
  for (int i = 0; i < 5; ++i) {
    // The old colour is owned by the properties and is deleted before its slot is overwritten. A
    // null slot means the page sets no colour of its own, which fe_AppearancePageInit reads back
    // as the browser's.
    delete *slots[i];
    *slots[i] = p->custom ? new EditColor(p->colors[i][0], p->colors[i][1], p->colors[i][2]) : nullptr;
  }
  free(page->backgroundImage);
  page->backgroundImage = image.empty() ? nullptr : strdup(image.c_str());
  page->backgroundNoSave = p->hasImage && p->leaveImage;
  // The properties remain ours after being set, so they are freed here.
  EDIT_SetPageProps(context, page);
  EDIT_FreePageProps(page);
}

// Gives a new document the colours, image and image-keeping choice from the preferences, clears
// its title, and writes the author and generator entries. The two entries are written even when
// the page properties can't be had.
void fe_EditorNewDocumentDefaults(ViewContext* context) {
  if (EditPageProps* page = EDIT_GetPageProps(context)) {
    bool keep = true;
    PREF_ReadBool("editor.publish_keep_images", &keep);
    page->keepImages = keep;
    bool custom = true;
    PREF_ReadBool("editor.use_custom_colors", &custom);
    uint8_t builtIn[5][3];
    fe_EditorDefaultColors(builtIn);
    EditColor** slots[5] = {&page->textColor, &page->linkColor, &page->activeLinkColor, &page->followedLinkColor,
                            &page->backgroundColor};
    for (int i = 0; i < 5; ++i) {
      // The slot is emptied before the test on custom colours; skipping ahead with the old value
      // would leave a deleted pointer in the properties.
      delete *slots[i];
      *slots[i] = nullptr;
      uint8_t rgb[3];
      if (!custom) continue;
      if (!ReadColor(kEditorColorPrefs[i], rgb)) memcpy(rgb, builtIn[i], 3);
      *slots[i] = new EditColor(rgb[0], rgb[1], rgb[2]);
    }
    free(page->backgroundImage);
    page->backgroundImage = nullptr;
    char* image = nullptr;
    // The image is taken only together with custom colours, and an empty preference leaves the
    // page without one.
    if (custom && PREF_ReadStringCopy("editor.background_image", &image) == PREF_NOERROR && image && *image)
      page->backgroundImage = strdup(image);
    free(image);
    free(page->title);
    page->title = nullptr;
    EDIT_SetPageProps(context, page);
    EDIT_FreePageProps(page);
  }
  char* author = nullptr;
  PREF_ReadStringCopy("editor.author", &author);
  EditMetaEntry entry{};
  entry.name = const_cast<char*>("Author");
  // Borrowed, so author may be freed only after the entry has been handed over. Without an author
  // the entry is deleted rather than set to nothing.
  entry.content = author && *author ? author : nullptr;
  if (entry.content) EDIT_SetMetaEntry(context, &entry);
  else EDIT_DeleteMetaEntry(context, &entry);
  free(author);
  EditMetaEntry generator{};
  generator.name = const_cast<char*>("GENERATOR");
  generator.content = const_cast<char*>("Vellumo/X");
  EDIT_SetMetaEntry(context, &generator);
}
