// The colour picker on a real server with the program's fallback texts: the
// RGB page's conversions, a swatch clicked through XTest, the fields typed
// into, the units switched, both samples after a programmatic colour, the
// palette's squares against a stored picture, and every label's text.
#include <gtest/gtest.h>
#include "tests/support/fallback.h"
#include "tests/support/xtoolkit.h"

#include <poll.h>

#include <cstring>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/keysym.h>
#include <Xm/DrawnB.h>
#include <Xm/Scale.h>
#include <Xm/ScrollBar.h>
#include <Xm/TextF.h>

#include "compat/vorfolder.h"
#include "xdialogs/colorpicker.h"

namespace {

// Reading clamps to 0..255 whatever the units, and writing pads to a fixed number of digits.
TEST(ColorPickerText, ComponentsReadAndShownPerUnits) {
  struct Case {
    const char* text;
    int units;
    int component;
  } const reads[] = {
      {"150", FE_RGB_PERCENT, 255},
      {"100", FE_RGB_PERCENT, 255},
      {"50", FE_RGB_PERCENT, 128},
      {"1ff", FE_RGB_HEX, 255},
      {"0x10", FE_RGB_HEX, 16},
      {"0A", FE_RGB_HEX, 10},
      {"300", FE_RGB_DECIMAL, 255},
      {"007", FE_RGB_DECIMAL, 7},
      {"", FE_RGB_DECIMAL, 0},
      {"-4", FE_RGB_DECIMAL, 0},
      {"99999999999999999999", FE_RGB_DECIMAL, 255},
  };
  // Percentages stop at 100 before they count, so "150" gives 255, and 50 percent of 255 is 127.5,
  // rounded up to 128. Hex takes an optional 0x. Empty and negative texts give 0, and a number too
  // long for an integer still ends at 255.
  for (const Case& c : reads) EXPECT_EQ(fe_RgbComponentFromText(c.text, c.units), c.component) << c.text;

  struct Shown {
    int component;
    int units;
    const char* text;
  } const shown[] = {
      {255, FE_RGB_PERCENT, "100"}, {128, FE_RGB_PERCENT, "050"}, {0, FE_RGB_PERCENT, "000"},
      {10, FE_RGB_HEX, "0A"},       {255, FE_RGB_HEX, "FF"},      {7, FE_RGB_DECIMAL, "007"},
  };
  // Percent and decimal take three digits, hex two capital ones. 128 of 255 is 50.2 percent, shown
  // as "050".
  for (const Shown& s : shown) {
    char text[8];
    fe_RgbComponentText(static_cast<uint8_t>(s.component), s.units, text, sizeof text);
    EXPECT_STREQ(text, s.text);
  }
  EXPECT_STREQ(fe_RgbMaxLabel(FE_RGB_HEX), "0xFF");
  EXPECT_STREQ(fe_RgbMaxLabel(FE_RGB_PERCENT), "100%");
  // The leading space makes this label four characters long, like the other two.
  EXPECT_STREQ(fe_RgbMaxLabel(FE_RGB_DECIMAL), " 255");
}

cvtest::XToolkit* g_px = nullptr;

// The server connection is shared by the suite, while the shell and its picker are made anew for
// each test, so colours, units and the active tab do not carry over.
class ColorPicker : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_px = new cvtest::XToolkit;
    if (!g_px->Start("corvanis", cvtest::FallbackResources())) {
      delete g_px;
      // A null pointer is the sign for SetUp to skip.
      g_px = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete g_px;
    g_px = nullptr;
  }
  void SetUp() override {
    if (!g_px) GTEST_SKIP() << "no X server (install xvfb)";
    shell_ = XtVaAppCreateShell("pickerShell", "Corvanis", topLevelShellWidgetClass, g_px->display(), XtNtitle,
                                "Colour picker test", nullptr);
    picker_ = fe_CreateColorPicker(shell_, "colorPicker", nullptr, 0);
    // Managed before the shell is realized, so that the shell takes its size from the picker.
    XtManageChild(picker_);
    XtRealizeWidget(shell_);
    XtPopup(shell_, XtGrabNone);
    ASSERT_TRUE(g_px->WaitViewable(picker_));
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp, when shell_ and g_px are both null.
    if (shell_) XtDestroyWidget(shell_);
    if (g_px) g_px->Drain();
  }
  // A leading "*" finds the name at any depth. Both pages have a "sample" with the same children,
  // so those are asked for by their full path.
  Widget Child(const char* path) { return XtNameToWidget(picker_, path); }
  std::string Text(const char* name) {
    char* t = XmTextFieldGetString(Child(name));
    std::string s = t;
    XtFree(t);
    return s;
  }
  std::string LabelOf(Widget w) {
    XmString s = nullptr;
    XtVaGetValues(w, XmNlabelString, &s, nullptr);
    char* t = static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    std::string out = t ? t : "";
    XtFree(t);
    XmStringFree(s);
    return out;
  }
  void Rgb(uint8_t out[3]) { fe_ColorPickerGetRGB(picker_, out); }
  Pixel Background(Widget w) {
    Pixel p = 0;
    XtVaGetValues(w, XmNbackground, &p, nullptr);
    return p;
  }
  Widget shell_ = nullptr;
  Widget picker_ = nullptr;
};

TEST_F(ColorPicker, ASwatchClickedChangesOnlyTheNewSampleAndTheGapsDoNothing) {
  Widget palette = Child("*swatchesFrame.swatches");
  ASSERT_NE(palette, nullptr);
  Dimension shadow = 0, highlight = 0;
  XtVaGetValues(palette, XmNshadowThickness, &shadow, XmNhighlightThickness, &highlight, nullptr);
  // Distance from the widget's edge to its drawing area. The squares start one pixel further in,
  // at m + 1, and repeat every 19 pixels: 18 of colour and one of gap.
  int m = shadow + highlight;
  // A colour the clicks below do not produce, so a red component of 1 afterwards proves that the
  // click in the gap changed nothing.
  fe_ColorPickerSetRGB(picker_, 1, 2, 3);
  g_px->Drain();
  Widget oldSample = Child("swatches.sample.oldSample");
  Pixel before = Background(oldSample);

  // Between the first two squares of the first row: nothing.
  g_px->Click(palette, m + 1 + 18, m + 1 + 5);
  uint8_t rgb[3];
  Rgb(rgb);
  EXPECT_EQ(rgb[0], 1);
  // The third square is "#FF0000".
  g_px->Click(palette, m + 1 + 19 * 2 + 9, m + 1 + 9);
  Rgb(rgb);
  EXPECT_EQ(rgb[0], 255);
  EXPECT_EQ(rgb[1], 0);
  EXPECT_EQ(rgb[2], 0);
  g_px->Drain();
  Widget newSample = Child("swatches.sample.newSample");
  // The new sample is judged by a pixel on the screen, so what was painted counts. The old one
  // must still have the background read before the clicks.
  EXPECT_EQ(g_px->Pixel(newSample, 10, 10), g_px->Named("red"));
  EXPECT_EQ(Background(oldSample), before);

  // The RGB page catches up when its tab is chosen.
  XtVaSetValues(picker_, XmNactiveTab, 1, nullptr);
  g_px->Drain();
  EXPECT_EQ(Text("*redText"), "255");
  EXPECT_EQ(Text("*greenText"), "000");
  int v = -1;
  XmScaleGetValue(Child("*redScale"), &v);
  EXPECT_EQ(v, 255);
}

// Unlike a click on a swatch, setting the colour from the program also changes the old sample, and
// it does so on both pages.
TEST_F(ColorPicker, SetColourShowsBothSamplesAndEveryField) {
  fe_ColorPickerSetRGB(picker_, 10, 11, 12);
  g_px->Drain();
  EXPECT_EQ(Text("*redText"), "010");
  EXPECT_EQ(Text("*greenText"), "011");
  EXPECT_EQ(Text("*blueText"), "012");
  // The pixel depends on the server's visual, so the expected value is asked for through the
  // picker instead of being written down here.
  Pixel expected = fe_WidgetPixelForRGB(picker_, 10, 11, 12);
  EXPECT_EQ(Background(Child("swatches.sample.oldSample")), expected);
  EXPECT_EQ(Background(Child("rgb.sample.oldSample")), expected);
  EXPECT_EQ(g_px->Pixel(Child("swatches.sample.newSample"), 10, 10), expected);
}

TEST_F(ColorPicker, UnitsRewriteTheFieldsAndMaximumButNotTheColour) {
  fe_ColorPickerSetRGB(picker_, 255, 128, 10);
  XtVaSetValues(picker_, XmNactiveTab, 1, nullptr);
  g_px->Drain();
  EXPECT_EQ(LabelOf(Child("*maxLabel")), " 255");
  Widget percent = Child("*unitsMenu.percent");
  ASSERT_NE(percent, nullptr);
  // The callbacks are called directly, without opening the menu, so the fields must be rewritten
  // by the time the call returns.
  XtCallCallbacks(percent, XmNactivateCallback, nullptr);
  EXPECT_EQ(Text("*redText"), "100");
  EXPECT_EQ(Text("*greenText"), "050");
  // 10 of 255 is 3.9 percent, rounded to "004". The colour read at the end is still 10, 128 and
  // 255, so the rounding of the display has not reached it.
  EXPECT_EQ(Text("*blueText"), "004");
  EXPECT_EQ(LabelOf(Child("*maxLabel")), "100%");
  XtCallCallbacks(Child("*unitsMenu.hex"), XmNactivateCallback, nullptr);
  EXPECT_EQ(Text("*greenText"), "80");
  EXPECT_EQ(LabelOf(Child("*maxLabel")), "0xFF");
  uint8_t rgb[3];
  Rgb(rgb);
  EXPECT_EQ(rgb[0], 255);
  EXPECT_EQ(rgb[1], 128);
  EXPECT_EQ(rgb[2], 10);
}

TEST_F(ColorPicker, TypedFieldsAndAMovedScaleSetTheirComponent) {
  XtVaSetValues(picker_, XmNactiveTab, 1, nullptr);
  g_px->Drain();
  XtCallCallbacks(Child("*unitsMenu.percent"), XmNactivateCallback, nullptr);
  Widget red = Child("*redText");
  // Typed as a user would: the field takes the focus and the keys.
  g_px->Click(red, 5, 5);
  // With the whole text selected, the first key replaces it and the field ends up holding just
  // "150".
  XmTextFieldSetSelection(red, 0, XmTextFieldGetLastPosition(red), CurrentTime);
  for (KeySym k : {XK_1, XK_5, XK_0}) g_px->Key(k);
  uint8_t rgb[3];
  Rgb(rgb);
  // 150 percent is clamped to 255 for the component alone; rewriting the field while somebody
  // types would disturb the typing.
  EXPECT_EQ(rgb[0], 255);
  EXPECT_EQ(Text("*redText"), "150");  // the field keeps what was typed

  XtCallCallbacks(Child("*unitsMenu.hex"), XmNactivateCallback, nullptr);
  // Setting the string runs the field's value-changed callbacks, so the component follows as it
  // does for keys. 0x1ff is 511 and is clamped to 255.
  XmTextFieldSetString(Child("*greenText"), const_cast<char*>("1ff"));
  Rgb(rgb);
  EXPECT_EQ(rgb[1], 255);

  // The blue scale's slider moved by the pointer to the trough's right end
  // (XTest); the component follows.
  Widget scale = Child("*blueScale");
  // Starting at 200 leaves some trough to the right of the slider for the pointer to press in.
  XmScaleSetValue(scale, 200);
  g_px->Drain();
  Widget bar = nullptr;
  // The scale's slider is a scroll bar among its children, found by class because the test has no
  // name for it.
  auto* kids = reinterpret_cast<CompositeWidget>(scale);
  for (Cardinal i = 0; i < kids->composite.num_children; ++i)
    if (XmIsScrollBar(kids->composite.children[i])) bar = kids->composite.children[i];
  ASSERT_NE(bar, nullptr);
  Dimension width = 0, height = 0;
  XtVaGetValues(bar, XmNwidth, &width, XmNheight, &height, nullptr);
  int maximum = 0, value = 0;
  XtVaGetValues(scale, XmNmaximum, &maximum, nullptr);
  // Held in the trough (inside its shadow), the button pages the slider up
  // to the pointer.
  g_px->MoveTo(bar, width - 8, height / 2);
  g_px->Press(1);
  // The comma expression reads the value afresh before each comparison. poll waits up to 20 ms for
  // the server, so 500 rounds end after about ten seconds at most, and Drain serves what moves the
  // slider on.
  for (int i = 0; i < 500 && (XmScaleGetValue(scale, &value), value < maximum); ++i) {
    struct pollfd p = {ConnectionNumber(g_px->display()), POLLIN, 0};
    poll(&p, 1, 20);
    g_px->Drain();
  }
  g_px->Release(1);
  XmScaleGetValue(scale, &value);
  EXPECT_EQ(value, maximum);
  Rgb(rgb);
  EXPECT_EQ(rgb[2], 255);
  // The units are still hex from the step above, so 255 reads "FF".
  EXPECT_EQ(Text("*blueText"), "FF");
}

TEST_F(ColorPicker, NineColourPaletteHasTwoRows) {
  const char* nine[] = {"#000000", "#111111", "#222222", "#333333", "#444444",
                        "#555555", "#666666", "#777777", "#884422", nullptr};
  Arg args[1];
  // The palette is a list of colour names ended by a null pointer; no count is passed.
  XtSetArg(args[0], FE_NcolorPalette, nine);
  Widget palette = fe_CreateSwatches(XtNameToWidget(picker_, "swatches"), "palette9", args, 1);
  int m = 0;
  {
    Dimension shadow = 0, highlight = 0;
    XtVaGetValues(palette, XmNshadowThickness, &shadow, XmNhighlightThickness, &highlight, nullptr);
    m = shadow + highlight;
  }
  Dimension w = 0, h = 0;
  XtVaGetValues(palette, XmNwidth, &w, XmNheight, &h, nullptr);
  // Eight columns of 19 pixels and one more for the edge make 153, so the ninth colour has to
  // start a second row.
  EXPECT_EQ(w, 153 + 2 * m);
  EXPECT_EQ(h, 117 + 2 * m);
  XColor c{};
  // One row down, at the first column, is index 8. The row's second column has no colour and gives
  // -1, as does the gap between two squares.
  EXPECT_EQ(fe_SwatchAtPoint(palette, m + 1 + 3, m + 1 + 19 + 3, &c), 8);
  // XColor components have 16 bits, with the 8-bit value in the upper half: 0x88 becomes 0x8800.
  EXPECT_EQ(c.red, 0x88 << 8);
  EXPECT_EQ(c.green, 0x44 << 8);
  EXPECT_EQ(fe_SwatchAtPoint(palette, m + 1 + 19 + 3, m + 1 + 19 + 3, &c), -1);
  EXPECT_EQ(fe_SwatchAtPoint(palette, m + 1 + 18, m + 1 + 3, &c), -1);
  XtDestroyWidget(palette);
}

TEST_F(ColorPicker, ThePaletteLooksAsStored) {
  Widget palette = Child("*swatchesFrame.swatches");
  Dimension w = 0, h = 0;
  XtVaGetValues(palette, XmNwidth, &w, XmNheight, &h, nullptr);
  g_px->Drain();
  int differing = cvtest::PixelsDifferingFromReference(g_px->display(), XtWindow(palette), 0, 0, w, h,
                                                       CV_SOURCE_DIR "/xdialogs/tests/data/swatches.ppm");
  ASSERT_GE(differing, 0) << "no stored picture (CV_WRITE_REFERENCE=1 writes it)";
  // Up to two percent of the pixels may differ: for 200 by 100 pixels, fewer than 400.
  EXPECT_LT(differing, w * h / 50);
}

TEST_F(ColorPicker, EveryLabelShowsText) {
  Widget dialog = fe_CreateColorPickerDialog(shell_, "colorPickerDialog");
  ASSERT_NE(dialog, nullptr);
  XtManageChild(dialog);
  g_px->Drain();
  std::vector<std::string> named;
  int seen = 0;
  // A Motif label without a text of its own shows its widget name, so a label listed here is one
  // whose text is missing from the resources.
  cvtest::LabelsShowingTheirNames(shell_, &named, &seen);
  // Guards against a walk that finds no labels and would pass for that reason.
  EXPECT_GT(seen, 20);
  // The names are joined so that one failure prints them all.
  std::string all;
  // The message box's own buttons are named by their English texts.
  for (const std::string& n : named)
    if (n != "OK" && n != "Cancel") all += n + " ";
  EXPECT_EQ(all, "");
  fe_ColorPickerDialogSetRGB(dialog, 1, 2, 3);
  uint8_t rgb[3] = {};
  fe_ColorPickerDialogGetRGB(dialog, rgb);
  EXPECT_EQ(rgb[2], 3);
  // The dialog sits in a shell of its own; destroying that shell takes the dialog with it.
  XtDestroyWidget(XtParent(dialog));
}

}  // namespace
