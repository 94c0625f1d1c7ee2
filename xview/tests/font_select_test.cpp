// Fonts chosen for text attributes from the fonts of a real X server: the
// start-up scan, attribute normalisation, faces and generic names, the
// fall-back order, made sizes shared by several documents, metric helpers.
#include <gtest/gtest.h>
#include "xview/tests/xvfixture.h"

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xresource.h>

#include "charset/csid.h"
#include "layout/layout.h"
#include "xview/xvfont.h"
#include "xview/xvfontint.h"

namespace {

class FontSelect : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = xvtest::Server::Get("1024x768x24");
    ASSERT_NE(server_, nullptr);
    if (!scanned_) {
      fe_ScanFonts(server_->display());
      scanned_ = true;
    }
    ASSERT_NE(fe_FontCharSets[2].label, nullptr) << "install xfonts-base, xfonts-75dpi and xfonts-100dpi";
    context_ = xvtest::NewContext(server_, VC_Browser);
  }
  void TearDown() override { xvtest::FreeContext(context_); }
  static void TearDownTestSuite() {
    xvtest::ForgetFonts();
    scanned_ = false;
  }

  static LO_TextStyle Attr(int size, int mask = 0, double points = 0, int weight = 0, int charset = CS_LATIN1) {
    LO_TextStyle attr{};
    attr.size = static_cast<int16_t>(size);
    attr.fontMask = mask;
    attr.pointSize = points;
    attr.fontWeight = static_cast<uint16_t>(weight);
    attr.charset = static_cast<int16_t>(charset);
    return attr;
  }
  static std::string FontName(Display* display, void* font) {
    unsigned long atom = 0;
    if (!XGetFontProperty(static_cast<XFontStruct*>(font), XA_FONT, &atom)) return "";
    char* name = XGetAtomName(display, atom);
    std::string out = name ? name : "";
    if (name) XFree(name);
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
  }
  static int Field(const std::string& xlfd, int field) {  // 1-based XLFD field as a number
    size_t p = 0;
    for (int i = 0; i < field; ++i) p = xlfd.find('-', p) + 1;
    return std::atoi(xlfd.c_str() + p);
  }

  static inline bool scanned_ = false;  // once per suite
  xvtest::Server* server_ = nullptr;
  ViewContext* context_ = nullptr;
};

TEST_F(FontSelect, ScanSortsServerFontsIntoTheTable) {
  EXPECT_STREQ(fe_FontCharSets[2].label, "Western (iso-8859-1)");
  EXPECT_TRUE(fe_FontCharSets[2].flags & FE_CHARSET_DEFAULT);
  EXPECT_NE(fe_FixedFont, nullptr);
  fe_FontFace* fixed = fe_FindFace(2, 1, "fixed");
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fe_FindFace(2, 0, "fixed") == nullptr, true) << "misc fixed is only in the fixed list";
  // The compiled-in defaults: adobe times 12 points, adobe courier 10 points.
  fe_FontFace* times = fe_DefaultFace(2, 0);
  fe_FontFace* courier = fe_DefaultFace(2, 1);
  ASSERT_TRUE(times && courier);
  EXPECT_STREQ(times->family, "times");
  EXPECT_STREQ(times->foundry, "adobe");
  EXPECT_STREQ(courier->family, "courier");
  ASSERT_NE(times->steps[2], nullptr);
  EXPECT_EQ(times->steps[2]->size, 120);
  // Sorted: faces by display name, sizes ascending, rows by label.
  const fe_FontPitch& list = fe_FontCharSets[2].pitches[0];
  for (int i = 1; i < list.count; ++i)
    EXPECT_LE(std::strcmp(list.faces[i - 1]->displayName, list.faces[i]->displayName), 0);
  for (int i = 1; i < times->pointCount; ++i) EXPECT_LT(times->pointSizes[i - 1].size, times->pointSizes[i].size);
  int labelled = 0;
  while (labelled < kFontCharsetRows && fe_FontCharSets[fe_SortedCharsets[labelled]].label) ++labelled;
  for (int i = 1; i < labelled; ++i)
    EXPECT_LE(std::strcmp(fe_FontCharSets[fe_SortedCharsets[i - 1]].label, fe_FontCharSets[fe_SortedCharsets[i]].label),
              0);
  // The pseudo-font faces of UTF-8.
  EXPECT_STREQ(fe_FontCharSets[34].label, "Unicode (unicode-2-0)");
  EXPECT_NE(fe_FindFace(34, 0, "helvetica"), nullptr);
  EXPECT_NE(fe_FindFace(34, 1, "courier"), nullptr);
}

TEST_F(FontSelect, AttributesAreNormalisedBeforeTheSearch) {
  Display* display = server_->display();
  struct {
    LO_TextStyle attr;
    int step;
    int mask;
  } cases[] = {
      {Attr(3), 0, 0},             // step 0 counts as 1
      {Attr(3), 8, 0},             // 8 has low bits 0: step 1
      {Attr(3, 0, 0, 501), 1, 0},  // weight above 500 makes it bold
      {Attr(3, 1, 0, 500), 1, 1},  // 500 clears the bold bit
  };
  int16_t charset = CS_LATIN1;
  fe_FontHandle* plain = fe_LoadFontFromFace(context_, nullptr, &charset, nullptr, 1, 0);
  fe_FontHandle* bold = fe_LoadFontFromFace(context_, nullptr, &charset, nullptr, 1, LO_FONT_BOLD);
  ASSERT_TRUE(plain && bold);
  EXPECT_NE(plain->font, bold->font);
  for (int i = 0; i < 4; ++i) {
    auto& c = cases[i];
    charset = CS_LATIN1;
    fe_FontHandle* handle = fe_LoadFontFromFace(context_, &c.attr, &charset, nullptr, c.step, c.mask);
    ASSERT_NE(handle, nullptr) << i;
    EXPECT_EQ(handle->type, FE_FONT_8BIT);
    EXPECT_EQ(c.attr.feFont, handle);
    void* want = i == 2 ? bold->font : plain->font;
    EXPECT_EQ(handle->font, want) << i << " " << FontName(display, handle->font);
    EXPECT_EQ(fe_LoadFontFromFace(context_, &c.attr, &charset, "helvetica", 5, 0), handle) << "cached";
    fe_ReleaseTextAttrFont(context_, &c.attr);
    EXPECT_EQ(c.attr.feFont, nullptr);
  }
  fe_FreeFontHandle(plain);
  fe_FreeFontHandle(bold);
}

TEST_F(FontSelect, CharsetsOutsideTheTableAndZeroComeBackAsAsked) {
  struct {
    int16_t asked;
    int16_t back;
  } cases[] = {{0x143, CS_LATIN1}, {0, CS_LATIN1}, {CS_LATIN1, CS_LATIN1}};
  context_->charset.displayCharset = 0;
  for (auto& c : cases) {
    int16_t charset = c.asked;
    fe_FontHandle* handle = fe_LoadFontFromFace(context_, nullptr, &charset, nullptr, 3, 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->type, FE_FONT_8BIT);
    EXPECT_EQ(charset, c.back);
    fe_FreeFontHandle(handle);
  }
  // A charset with no fonts of its own falls back to iso-8859-1 fonts, and
  // the caller's variable still holds what it asked for.
  int16_t charset = 16;  // iso-8859-5 has misc fonts; koi8-u (index 57) has none here
  charset = static_cast<int16_t>(fe_CharsetFullId(57));
  ASSERT_EQ(fe_FontCharSets[57].label, nullptr);
  fe_FontHandle* handle = fe_LoadFontFromFace(context_, nullptr, &charset, nullptr, 3, 0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(charset, fe_CharsetFullId(57));
  EXPECT_EQ(handle->type, FE_FONT_8BIT);
  fe_FreeFontHandle(handle);
  EXPECT_EQ(fe_LoadFontForCharset(nullptr, &charset, nullptr, 0, 3, 0), nullptr);
}

TEST_F(FontSelect, FaceListsTryEachFaceThenThePitchFlipThenTheDefault) {
  Display* display = server_->display();
  struct {
    const char* list;
    int mask;
    const char* family;  // expected XLFD family
  } cases[] = {
      {"'Times New Roman', helvetica ,serif", 0, "helvetica"},
      {"nosuchface, serif", 0, "times"},  // generic name in iso-8859-1
      {"SANS-SERIF", 0, "helvetica"},
      {"fixed", 0, "fixed"},                   // only in the fixed list: found by the flip
      {"nosuchface", LO_FONT_FIXED, "times"},  // after a failed face: the other pitch's default
      {"", LO_FONT_FIXED, "courier"},          // no face: the fixed default
      {"", 0, "times"},
  };
  for (auto& c : cases) {
    int16_t charset = CS_LATIN1;
    LO_TextStyle attr = Attr(3, c.mask);
    fe_FontHandle* handle = fe_LoadFontFromFace(context_, &attr, &charset, c.list, 3, c.mask);
    ASSERT_NE(handle, nullptr) << c.list;
    std::string name = FontName(display, handle->font);
    EXPECT_NE(name.find(std::string("-") + c.family + "-"), std::string::npos) << c.list << ": " << name;
    fe_ReleaseTextAttrFont(context_, &attr);
  }
  // A named face that is not there is not found in a one-font charset.
  int16_t charset = CS_LATIN1;
  EXPECT_EQ(fe_LoadFontForCharset(context_, &charset, "nosuchface", 0, 3, 0), nullptr);
  EXPECT_EQ(fe_LoadNamedFaceFont(context_, &charset, "nosuchface", 0, 3, 0), nullptr);
}

TEST_F(FontSelect, PointSizesPickTheNearestOrMakeScaledSizes) {
  Display* display = server_->display();
  // Without a face an explicit point size is ignored: the step decides.
  int16_t charset = CS_LATIN1;
  void* step3 = fe_LoadFontForCharset(context_, &charset, nullptr, 0, 3, 0);
  EXPECT_EQ(fe_LoadFontForCharset(context_, &charset, nullptr, 30, 3, 0), step3);
  // The server lists its bitmap faces with a scalable name too, so a size
  // between the bitmap ones is made; an existing one is the bitmap.
  void* font = fe_LoadFontForCharset(context_, &charset, "helvetica", 23, 3, 0);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(Field(FontName(display, font), 8), 230) << FontName(display, font);
  font = fe_LoadFontForCharset(context_, &charset, "helvetica", 24, 3, 0);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(Field(FontName(display, font), 8), 240) << FontName(display, font);
  // Above the maximum the attribute's size is clamped.
  fe_MaximumPoints = 20;
  LO_TextStyle big = Attr(3, LO_FONT_FIXED, 96.0);
  fe_FontHandle* handle = fe_LoadFontFromFace(context_, &big, &charset, "courier", 3, LO_FONT_FIXED);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(Field(FontName(display, handle->font), 8), 200) << FontName(display, handle->font);
  fe_ReleaseTextAttrFont(context_, &big);
  fe_MaximumPoints = 200;
}

TEST_F(FontSelect, MadeSizeFontStaysOpenWhileAnotherDocumentUsesIt) {
  Display* display = server_->display();
  fe_FontFace* face = fe_FindFace(2, 1, "courier");
  ASSERT_NE(face, nullptr);
  ASSERT_EQ(face->pointSizes[0].size, 0) << "courier scales";
  ViewContext* other = xvtest::NewContext(server_, VC_Browser);
  LO_TextStyle one = Attr(3, LO_FONT_FIXED, 13.0), two = Attr(3, LO_FONT_FIXED, 13.0);
  int16_t charset = CS_LATIN1;
  fe_FontHandle* a = fe_LoadFontFromFace(context_, &one, &charset, "courier", 3, LO_FONT_FIXED);
  fe_FontHandle* b = fe_LoadFontFromFace(other, &two, &charset, "courier", 3, LO_FONT_FIXED);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->font, b->font) << "one made size shared by both documents";
  EXPECT_EQ(Field(FontName(display, a->font), 8), 130);
  ASSERT_NE(face->madeSizes, nullptr);
  EXPECT_EQ(face->madeSizes->next, nullptr);
  Font fid = static_cast<XFontStruct*>(b->font)->fid;

  fe_ReleaseTextAttrFont(context_, &one);
  XFontStruct* still = XQueryFont(display, fid);
  EXPECT_NE(still, nullptr) << "the other document still draws with it";
  if (still) XFreeFontInfo(nullptr, still, 1);
  EXPECT_NE(face->madeSizes, nullptr);

  fe_ReleaseTextAttrFont(other, &two);
  EXPECT_EQ(face->madeSizes, nullptr) << "the last user closed it";
  // A start-up size is never closed.
  LO_TextStyle stock = Attr(3, 0, 12.0);
  fe_FontHandle* c = fe_LoadFontFromFace(context_, &stock, &charset, "times", 3, 0);
  ASSERT_NE(c, nullptr);
  Font stockId = static_cast<XFontStruct*>(c->font)->fid;
  fe_ReleaseTextAttrFont(context_, &stock);
  XFontStruct* open = XQueryFont(display, stockId);
  EXPECT_NE(open, nullptr);
  if (open) XFreeFontInfo(nullptr, open, 1);
  xvtest::FreeContext(other);
}

TEST_F(FontSelect, StrikeAndUnderlineOffsets) {
  int16_t charset = CS_LATIN1;
  fe_FontHandle* handle = fe_LoadFontFromFace(context_, nullptr, &charset, nullptr, 3, 0);
  ASSERT_NE(handle, nullptr);
  int direction, ascent, descent;
  XCharStruct overall;
  XTextExtents(static_cast<XFontStruct*>(handle->font), "a", 1, &direction, &ascent, &descent, &overall);
  EXPECT_EQ(fe_StrikeOffset(CS_LATIN1, handle), -((overall.ascent + 1) / 2));
  EXPECT_LT(fe_StrikeOffset(CS_LATIN1, handle), 0);
  fe_FontHandle wide{FE_FONT_16BIT, handle->font};
  EXPECT_EQ(fe_StrikeOffset(282, &wide), 0);
  EXPECT_EQ(fe_UnderlineOffset(CS_LATIN1), 1);
  EXPECT_EQ(fe_UnderlineOffset(CS_EUCJP), 3);
  EXPECT_EQ(fe_UnderlineOffset(CS_UTF8), 3);
  EXPECT_EQ(fe_UnderlineOffset(282), 1);
  fe_FreeFontHandle(handle);
}

TEST_F(FontSelect, FontListForSizeHoldsTheSizeStepFont) {
  XmFontList list = fe_FontListForSize(context_, 3, 0);
  ASSERT_NE(list, nullptr);
  XmFontContext walk;
  ASSERT_TRUE(XmFontListInitFontContext(&walk, list));
  XmFontListEntry entry = XmFontListNextEntry(walk);
  ASSERT_NE(entry, nullptr);
  XmFontType type;
  XtPointer font = XmFontListEntryGetFont(entry, &type);
  EXPECT_NE(font, nullptr);
  XmFontListFreeFontContext(walk);
  XmFontListFree(list);
}

TEST_F(FontSelect, StepsThatDoNotOpenFallToOtherStepsThenToFixed) {
  Display* display = server_->display();
  fe_ClearFontTable();
  for (const char* name : {"-adobe-helvetica-medium-r-normal--8-80-75-75-p-46-iso8859-1",
                           "-adobe-helvetica-medium-r-normal--10-100-75-75-p-56-iso8859-1",
                           "-adobe-helvetica-medium-r-normal--12-120-75-75-p-67-iso8859-1"})
    ASSERT_TRUE(fe_AddListedFont(name));
  fe_SortFontTable();
  fe_ApplyFontDefaults();
  fe_FontFace* face = fe_DefaultFace(2, 0);
  ASSERT_NE(face, nullptr);
  ASSERT_EQ(face->steps[2]->size, 100);  // the middle size is the default
  auto breakName = [](fe_FontSize* size) {
    std::free(size->styles[0]->name);
    size->styles[0]->name = strdup("-nosuch-font-medium-r-*-*-*-100-*-*-*-*-iso8859-1");
  };
  breakName(&face->pointSizes[1]);
  int16_t charset = CS_LATIN1;
  void* font = fe_LoadFontForCharset(context_, &charset, nullptr, 0, 3, 0);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(charset, CS_LATIN1);
  EXPECT_EQ(Field(FontName(display, font), 8), 80) << "the next smaller step";
  EXPECT_EQ(face->pointSizes[1].styles[0]->font, nullptr) << "a font of another step is not stored";
  breakName(&face->pointSizes[0]);
  breakName(&face->pointSizes[2]);
  // Forget the step-2 font opened above: closed here, since nothing else holds it.
  XFreeFont(display, static_cast<XFontStruct*>(face->pointSizes[0].styles[0]->font));
  face->pointSizes[0].styles[0]->font = nullptr;
  font = fe_LoadFontForCharset(context_, &charset, nullptr, 0, 3, 0);
  EXPECT_EQ(font, fe_FixedFont);
  EXPECT_EQ(face->pointSizes[1].styles[0]->font, fe_FixedFont) << "fixed for good";

  // A 16-bit charset whose slot came to hold the fall-back font: later loads
  // say the font is for iso-8859-1, so nobody draws two-byte text with it.
  ASSERT_TRUE(fe_AddListedFont("-nosuch-mincho-medium-r-normal--16-150-75-75-c-160-jisx0208.1983-0"));
  fe_ApplyFontDefaults();
  for (int round = 0; round < 2; ++round) {
    charset = 282;
    EXPECT_EQ(fe_LoadFontForCharset(context_, &charset, nullptr, 0, 3, 0), fe_FixedFont);
    EXPECT_EQ(charset, CS_LATIN1) << round;
    charset = 282;
    fe_FontHandle* handle = fe_LoadFontFromFace(context_, nullptr, &charset, nullptr, 3, 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->type, FE_FONT_8BIT) << round;
    EXPECT_EQ(charset, 282);
    fe_FreeFontHandle(handle);
  }
  // The rescan opens "fixed" again; keep the one handed out already.
  XFontStruct* fixed = fe_FixedFont;
  fe_ClearFontTable();
  fe_ScanFonts(display);
  XFreeFont(display, fe_FixedFont);
  fe_FixedFont = fixed;
}

TEST_F(FontSelect, LocaleFontSetsAreMadeOnceForTheirNameList) {
  static uint8_t charsets[] = {2, 16, 0};  // iso-8859-1 and iso-8859-5
  fe_LocaleFontSetCharsetList();           // the scan's own list first, so it cannot replace this one
  uint8_t* saved = fe_LocaleFontSetCharsets;
  fe_LocaleFontSetCharsets = charsets;
  int isFontSet = -1;
  void* set = fe_LoadFontSet(context_, nullptr, 3, 0, &isFontSet);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(isFontSet, 1);
  XFontStruct** fonts = nullptr;
  char** names = nullptr;
  EXPECT_GE(XFontsOfFontSet(static_cast<XFontSet>(set), &fonts, &names), 1);
  EXPECT_EQ(fe_LoadFontSet(context_, nullptr, 3, 0, &isFontSet), set) << "cached by its name list";
  EXPECT_NE(fe_LoadFontSet(context_, nullptr, 5, 0, &isFontSet), set);
  EXPECT_EQ(fe_LoadFontSet(context_, "nosuchface", 3, 0, &isFontSet), nullptr);
  // A list of faces tries each, then the default.
  EXPECT_EQ(fe_LoadFontSetFromFace(context_, "nosuchface, 'other'", 3, 0, &isFontSet), set);
  fe_LocaleFontSetCharsets = saved;
  void* single = fe_LoadFontSet(context_, nullptr, 3, 0, &isFontSet);
  EXPECT_EQ(isFontSet, 0);
  int16_t charset = CS_LATIN1;
  EXPECT_EQ(single, fe_LoadFontForCharset(context_, &charset, nullptr, 0, 3, 0));
}

// The locale's charset list is made when a font set first needs it, from
// the display and locale of the last scan: a UTF-8 locale covers more than
// iso-8859-1, so its list starts with iso-8859-1 and goes on; in the C
// locale nothing is missing and there is no list.
TEST_F(FontSelect, LocaleFontSetCharsetsFollowTheLocaleOfTheLastScan) {
  Display* display = server_->display();
  std::string before = setlocale(LC_CTYPE, nullptr);
  struct Restore {
    std::string locale;
    ~Restore() { setlocale(LC_CTYPE, locale.c_str()); }
  } restore{before};
  if (!setlocale(LC_CTYPE, "C.UTF-8") || !XSupportsLocale()) GTEST_SKIP() << "no C.UTF-8 locale";
  XFontStruct* fixed = fe_FixedFont;  // handed out already; the rescans open their own
  auto rescan = [&] {
    fe_ClearFontTable();
    fe_ScanFonts(display);
    XFreeFont(display, fe_FixedFont);
    fe_FixedFont = fixed;
  };
  rescan();
  const uint8_t* list = fe_LocaleFontSetCharsetList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0], 2);
  EXPECT_NE(list[1], 0) << "the UTF-8 locale needs more than iso-8859-1";
  EXPECT_EQ(fe_LocaleFontSetCharsetList(), list) << "made once per scan";
  int isFontSet = -1;
  fe_LoadFontSet(context_, nullptr, 3, 0, &isFontSet);
  EXPECT_NE(isFontSet, 0) << "font sets are used where the locale has a list";

  setlocale(LC_CTYPE, "C");
  rescan();
  EXPECT_EQ(fe_LocaleFontSetCharsetList(), nullptr);
  void* single = fe_LoadFontSet(context_, nullptr, 3, 0, &isFontSet);
  EXPECT_EQ(isFontSet, 0);
  EXPECT_NE(single, nullptr);
}

TEST_F(FontSelect, ResourcesRenameSkipAndRouteListedFonts) {
  Display* display = server_->display();
  XrmDatabase db = XrmGetDatabase(display);
  const char* lines[] = {
      "Corvanis.documentFonts.skipFoundry.sony.iso8859-1: Skip",
      "*documentFonts.foundry.misc: Miscellany",
      "*documentFonts.family.fixed: Terminal",
      "*documentFonts.face.heavy-r: boldItalic",
      "*documentFonts.charset.fixed.koi8-u: koi8-r",
      "*documentFonts.xResolution.koi8-r: 75",
      "*documentFonts.charsetlang.koi8-r: Russian",
  };
  for (const char* line : lines) XrmPutLineResource(&db, line);
  XrmSetDatabase(display, db);
  fe_fontScanDisplay = display;
  fe_ClearFontTable();
  EXPECT_FALSE(fe_AddListedFont("-sony-fixed-medium-r-normal--16-120-100-100-c-80-iso8859-1"));
  EXPECT_TRUE(fe_AddListedFont("-sony-fixed-medium-r-normal--16-120-100-100-c-80-iso8859-5"));
  ASSERT_TRUE(fe_AddListedFont("-misc-fixed-heavy-r-normal--13-120-75-75-c-60-koi8-u"));
  int koi8r = fe_CharsetIndex(I18N_CharsetIDFromName("koi8-r"));
  ASSERT_NE(fe_FontCharSets[koi8r].label, nullptr);
  EXPECT_STREQ(fe_FontCharSets[koi8r].label, "Russian (koi8-r)");
  const fe_FontPitch& list = fe_FontCharSets[koi8r].pitches[1];
  ASSERT_EQ(list.count, 1);
  fe_FontFace* face = list.faces[0];
  EXPECT_STREQ(face->displayName, "Terminal (Miscellany)");
  ASSERT_EQ(face->pointCount, 1);
  ASSERT_NE(face->pointSizes[0].styles[3], nullptr) << "heavy-r is bold italic here";
  EXPECT_STREQ(face->pointSizes[0].styles[3]->name, "-misc-fixed-heavy-r-*-*-*-120-75-*-*-*-koi8-u");
  fe_ClearFontTable();
}

}  // namespace
