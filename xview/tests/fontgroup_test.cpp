// Font groups and the Unicode pseudo-font over a real server's Japanese,
// Chinese and Korean fonts: runs by lead byte with the component masks,
// drawn pixels against each component drawn alone, the 1024-byte limit,
// and the pseudo-font's size, components and measuring.
#include <gtest/gtest.h>
#include "xview/tests/xvfixture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xresource.h>

#include "charset/csid.h"
#include "layout/layout.h"
#include "xview/xvfont.h"
#include "xview/xvfontint.h"

namespace {

// Each test gets its own context, while the scan of the server's fonts is done once for the suite.
// The comparisons of width and pixels take their expected values from component fonts measured and
// drawn singly through Xlib, so they hold whatever metrics the server's fonts have.
class FontGroup : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = xvtest::Server::Get("1024x768x24");
    ASSERT_NE(server_, nullptr);
    if (!scanned_) {
      // 75 dots per inch for the pseudo-font, whatever the server says.
      XrmDatabase db = XrmGetDatabase(server_->display());
      // XrmPutStringResource makes a new database when it is handed a null one, which is why it
      // takes the address of db and why db is set on the display again afterwards. Both steps come
      // before the scan, so the scan and the later font choices find the 75 already there.
      XrmPutStringResource(&db, "Corvanis.unicodeFont.screenDpi", "75");
      XrmSetDatabase(server_->display(), db);
      fe_ScanFonts(server_->display());
      scanned_ = true;
    }
    ASSERT_NE(fe_FontCharSets[26].label, nullptr) << "install xfonts-intl-japanese";
    context_ = xvtest::NewContext(server_, VC_Browser);
  }
  void TearDown() override { xvtest::FreeContext(context_); }
  // The flag is cleared together with the fonts. If it stayed true, a second run of the suite in
  // the same process would skip the scan and find no fonts.
  static void TearDownTestSuite() {
    xvtest::ForgetFonts();
    scanned_ = false;
  }

  // The loader takes the charset by pointer and can change it to that of the font it really chose.
  // Comparing it afterwards turns such a substitute into null, so a test stops at its assertion
  // instead of measuring the wrong font. The size arguments 3 and 0 are those the tests use for
  // the composite fonts, which makes the two comparable.
  XFontStruct* ComponentFont(int charsetId) {
    int16_t charset = static_cast<int16_t>(charsetId);
    void* font = fe_LoadFontForCharset(context_, &charset, nullptr, 0, 3, 0);
    return charset == charsetId ? static_cast<XFontStruct*>(font) : nullptr;
  }
  // Draws with fn into a fresh white pixmap and returns its pixels.
  template <typename F>
  std::vector<unsigned long> Pixels(F draw, int width = 200, int height = 40) {
    Display* d = server_->display();
    Pixmap p = XCreatePixmap(d, DefaultRootWindow(d), width, height, DefaultDepth(d, DefaultScreen(d)));
    GC gc = XCreateGC(d, p, 0, nullptr);
    XSetForeground(d, gc, WhitePixel(d, DefaultScreen(d)));
    // A new pixmap has undefined contents, so without this fill two identical drawings could
    // differ in their untouched pixels.
    XFillRectangle(d, p, gc, 0, 0, width, height);
    XSetForeground(d, gc, BlackPixel(d, DefaultScreen(d)));
    draw(p, gc);
    // XGetImage waits for the server's reply, so the drawing requests queued before it have been
    // carried out when the image arrives.
    XImage* image = XGetImage(d, p, 0, 0, width, height, AllPlanes, ZPixmap);
    std::vector<unsigned long> pixels;
    // Pixels are stored row by row, (x, y) at y * width + x. Reading them with XGetPixel leaves
    // out the padding bytes of the image rows, which need not be equal.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) pixels.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    XFreeGC(d, gc);
    XFreePixmap(d, p);
    return pixels;
  }

  static inline bool scanned_ = false;  // once per suite
  xvtest::Server* server_ = nullptr;
  ViewContext* context_ = nullptr;
};

// Five bytes, three characters: 61 is a plain "a"; A4 A2 is a two-byte character, which the
// component font indexes without the high bits as 24 22; 8E announces a single kana byte, B1,
// which keeps its high bit.
const char kEucJp[] = "\x61\xA4\xA2\x8E\xB1";

TEST_F(FontGroup, EucJpTextDrawsAsThreeRunsWithTheComponentMasks) {
  Display* d = server_->display();
  int16_t charset = CS_EUCJP;
  fe_FontHandle* handle = fe_LoadFontFromFace(context_, nullptr, &charset, nullptr, 3, 0);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(handle->type, FE_FONT_COMPOSITE);
  XFontStruct* latin = ComponentFont(CS_LATIN1);
  XFontStruct* kanji = ComponentFont(282);
  XFontStruct* kana = ComponentFont(27);
  ASSERT_TRUE(latin && kanji && kana);

  const fe_FontKindOps* kind = fe_FontKindOf(CS_EUCJP);
  int direction, ascent, descent;
  XCharStruct overall;
  // The length counts bytes, not characters, so the three characters are passed as 5.
  kind->textExtents(handle->font, kEucJp, 5, &direction, &ascent, &descent, &overall);
  // A4 & 7F = 24 and A2 & 7F = 22: the two-byte font is addressed in seven bits, unlike the kana
  // font below, which gets B1 unchanged.
  XChar2b kanjiChar = {0x24, 0x22};
  int wa = XTextWidth(latin, "a", 1), wk = XTextWidth16(kanji, &kanjiChar, 1), wh = XTextWidth(kana, "\xB1", 1);
  EXPECT_EQ(overall.width, wa + wk + wh);
  // The group reports its total advance as the right bearing, not the ink edge of the last glyph.
  EXPECT_EQ(overall.rbearing, overall.width);
  int groupAscent = 0, groupDescent = 0;
  fe_GroupAscentDescent(CS_EUCJP, handle->font, &groupAscent, &groupDescent);
  EXPECT_EQ(ascent, groupAscent);
  EXPECT_GE(groupAscent, std::max(latin->ascent, kanji->ascent));

  auto grouped = Pixels([&](Pixmap p, GC gc) { kind->drawString(d, p, handle->font, gc, 2, 30, kEucJp, 5); });
  // The expected picture places each run where the one before it ended. With widths of 7 for the
  // "a" and 14 for the kanji, the runs would start at x = 2, 9 and 23, all on baseline 30. A wrong
  // mask, font or advance in the group shifts or changes some pixel.
  auto separate = Pixels([&](Pixmap p, GC gc) {
    XSetFont(d, gc, latin->fid);
    XDrawString(d, p, gc, 2, 30, "a", 1);
    XSetFont(d, gc, kanji->fid);
    XDrawString16(d, p, gc, 2 + wa, 30, &kanjiChar, 1);
    XSetFont(d, gc, kana->fid);
    XDrawString(d, p, gc, 2 + wa + wk, 30, "\xB1", 1);
  });
  EXPECT_EQ(grouped, separate);
  fe_FreeFontHandle(handle);
}

TEST_F(FontGroup, ByteClassesAndLimits) {
  int16_t charset = CS_EUCJP;
  fe_FontHandle* handle = fe_LoadFontFromFace(context_, nullptr, &charset, nullptr, 3, 0);
  ASSERT_NE(handle, nullptr);
  const fe_FontKindOps* kind = fe_FontKindOf(CS_EUCJP);
  XFontStruct* kana = ComponentFont(27);
  XFontStruct* latin = ComponentFont(CS_LATIN1);
  ASSERT_TRUE(kana && latin);
  // Measures through the group with an explicit byte count, so cut characters and strings longer
  // than the limit can be passed as they are.
  auto width = [&](const std::string& text) {
    int direction, ascent, descent;
    XCharStruct overall;
    kind->textExtents(handle->font, text.data(), static_cast<int>(text.size()), &direction, &ascent, &descent,
                      &overall);
    return static_cast<int>(overall.width);
  };
  // The byte is in the ASCII range, yet it is measured in the kana component while "a" goes to the
  // Latin one. One-byte characters are therefore not all a single run.
  EXPECT_EQ(width("\\"), XTextWidth(kana, "\\", 1)) << "0x5C is the yen sign of jis_x0201";
  EXPECT_EQ(width("a\xA4"), XTextWidth(latin, "a", 1)) << "a cut two-byte character is dropped";
  // Checked just where the component is absent, since with the font present the character has a
  // width of its own. The zero also shows that B0 A1 is consumed with its 8F lead and not measured
  // as a two-byte character.
  if (fe_FontCharSets[30].label == nullptr) {
    EXPECT_EQ(width("\x8F\xB0\xA1"), 0) << "no jis_x0212 component: 0x8F characters take no width";
  }
  std::string longText(1500, 'a');
  // Of the 1500 bytes the first 1024 count and the remaining 476 add nothing.
  EXPECT_EQ(width(longText), 1024 * XTextWidth(latin, "a", 1));
  fe_FreeFontHandle(handle);
}

// Whether a group can be built is worked out from the labels of the scanned charsets, so the test
// expects the right outcome on servers with or without these fonts. Charset 265, for example,
// needs entries 24 and 25 together, or entry 50 alone.
TEST_F(FontGroup, OtherEucCharsetsMakeGroupsWhenTheirFontsExist) {
  struct {
    int charset;
    bool has;
  } cases[] = {{264, fe_FontCharSets[31].label || fe_FontCharSets[47].label},
               {1292, fe_FontCharSets[28].label || fe_FontCharSets[49].label},
               {265, (fe_FontCharSets[24].label && fe_FontCharSets[25].label) || fe_FontCharSets[50].label},
               {263, fe_FontCharSets[37].label != nullptr}};
  for (auto& c : cases) {
    // hasFonts takes the index of the charset, not its id, hence the conversion.
    EXPECT_EQ(fe_FontKindOf(c.charset)->hasFonts(fe_CharsetIndex(c.charset)), c.has) << c.charset;
    int16_t charset = static_cast<int16_t>(c.charset);
    fe_FontHandle* handle = fe_LoadFontFromFace(context_, nullptr, &charset, nullptr, 3, 0);
    ASSERT_NE(handle, nullptr) << c.charset;
    // The charset stays as requested even when the handle falls back to an 8-bit font, so a caller
    // must look at the handle's type to learn which it got.
    EXPECT_EQ(charset, c.charset);
    // Without the component fonts the text falls back to iso-8859-1.
    EXPECT_EQ(handle->type, c.has ? FE_FONT_COMPOSITE : FE_FONT_8BIT) << c.charset;
    fe_FreeFontHandle(handle);
  }
}

TEST_F(FontGroup, PseudoFontTakesItsPixelSizeFromTheScreenAndMeasuresRuns) {
  Display* d = server_->display();
  int16_t charset = CS_UTF8;
  fe_FontHandle* handle = fe_LoadFontFromFace(context_, nullptr, &charset, nullptr, 3, 0);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(handle->type, FE_FONT_COMPOSITE);
  // The font pointer may be read as a composite record just because the type was asserted above.
  auto* pseudo = static_cast<fe_CompositeFont*>(handle->font);
  XFontStruct* latin = fe_PseudoComponent(pseudo, CS_LATIN1);
  ASSERT_NE(latin, nullptr);
  unsigned long pixels = 0;
  ASSERT_TRUE(XGetFontProperty(latin, XInternAtom(d, "PIXEL_SIZE", False), &pixels));
  // 12 points at 75 dpi: 0.10377 x 124 = 12.87, so 12 pixels; search A takes 11 or 12.
  EXPECT_GE(pixels, 11u);
  EXPECT_LE(pixels, 12u);
  EXPECT_EQ(fe_PseudoComponent(pseudo, CS_LATIN1), latin) << "chosen once";

  const fe_FontKindOps* kind = fe_FontKindOf(CS_UTF8);
  int direction, ascent, descent;
  XCharStruct overall;
  kind->textExtents(handle->font, "abc", 3, &direction, &ascent, &descent, &overall);
  EXPECT_EQ(overall.width, XTextWidth(latin, "abc", 3));
  int pa = 0, pd = 0;
  fe_GroupAscentDescent(CS_UTF8, handle->font, &pa, &pd);
  EXPECT_EQ(ascent, pa);
  // The pseudo-font's extents add one pixel to the group's descent: a group descent of 3 is
  // reported as 4. The ascent is passed on unchanged.
  EXPECT_EQ(descent, pd + 1);
  // Latin, Japanese, Korean: three runs; an unshowable character measures as "?".
  const char mixed[] = "a\xE3\x81\x82\xEA\xB0\x80";
  kind->textExtents(handle->font, mixed, static_cast<int>(std::strlen(mixed)), &direction, &ascent, &descent, &overall);
  // Just a lower bound, because the fonts that serve U+3042 and U+AC00 depend on the server.
  EXPECT_GT(overall.width, XTextWidth(latin, "a", 1));
  const char unshowable[] = "\xEF\xBF\xBF";  // U+FFFF: no charset has it
  kind->textExtents(handle->font, unshowable, 3, &direction, &ascent, &descent, &overall);
  EXPECT_EQ(overall.width, XTextWidth(latin, "?", 1));
  // FF cannot begin a UTF-8 sequence. The single bad byte still takes the width of one "?", so
  // broken input is neither dropped nor read past its end.
  const char invalid[] = "\xFF";
  kind->textExtents(handle->font, invalid, 1, &direction, &ascent, &descent, &overall);
  EXPECT_EQ(overall.width, XTextWidth(latin, "?", 1));

  // Drawing: the same pixels as the iso-8859-1 component drawing the text.
  auto viaPseudo = Pixels([&](Pixmap p, GC gc) { kind->drawString(d, p, handle->font, gc, 2, 30, "Hello", 5); });
  auto direct = Pixels([&](Pixmap p, GC gc) {
    XSetFont(d, gc, latin->fid);
    XDrawString(d, p, gc, 2, 30, "Hello", 5);
  });
  EXPECT_EQ(viaPseudo, direct);
  XmFontList list = nullptr;
  XmString text = fe_PseudoXmString(pseudo, "Hello", 5, &list);
  EXPECT_NE(text, nullptr);
  EXPECT_NE(list, nullptr);
  if (text) XmStringFree(text);
  fe_FreeFontHandle(handle);
}

// Punctuation, Greek and Cyrillic in a UTF-8 page: where the server has
// the iso10646-1 font of the Latin-1 text's family, weight, slant and size,
// the pseudo-font draws them with it, glyph for glyph as that font draws
// them, and measures them with its widths, so that no other face and no
// gaps come between the letters.
TEST_F(FontGroup, PseudoFontDrawsCharactersBeyondLatin1InTheTextsOwnFamilyAndSize) {
  Display* d = server_->display();
  int16_t charset = CS_UTF8;
  fe_FontHandle* handle = fe_LoadFontFromFace(context_, nullptr, &charset, nullptr, 3, 0);
  ASSERT_NE(handle, nullptr);
  auto* pseudo = static_cast<fe_CompositeFont*>(handle->font);
  XFontStruct* latin = fe_PseudoComponent(pseudo, CS_LATIN1);
  ASSERT_NE(latin, nullptr);
  unsigned long atom = 0;
  // The FONT property holds an atom, and the atom's name is the full name of the font the server
  // opened, from which the matching Unicode name is built.
  ASSERT_TRUE(XGetFontProperty(latin, XA_FONT, &atom));
  char* full = XGetAtomName(d, static_cast<Atom>(atom));
  ASSERT_NE(full, nullptr);
  std::string name = full;
  XFree(full);
  // The same name with the Unicode registry: what the server has of that
  // family and size decides whether there is anything to check.
  const size_t registry = name.rfind('-', name.rfind('-') - 1);
  ASSERT_NE(registry, std::string::npos) << name;
  const std::string wanted = name.substr(0, registry) + "-iso10646-1";
  XFontStruct* unicode = XLoadQueryFont(d, wanted.c_str());
  if (!unicode) {
    // GTEST_SKIP returns from the test, so the handle has to be released first.
    fe_FreeFontHandle(handle);
    GTEST_SKIP() << "no " << wanted << " on this server";
  }
  const fe_FontKindOps* kind = fe_FontKindOf(CS_UTF8);
  struct Case {
    const char* utf8;
    std::vector<XChar2b> ucs2;
  };
  // Each UTF-8 string is paired with the same characters as high and low byte: E2 80 99 carries
  // the bits 0010 000000 011001, which is 2019, so {0x20, 0x19}.
  const Case cases[] = {
      {"\xE2\x80\x99", {{0x20, 0x19}}},                            // right single quotation mark
      {"\xE2\x80\x94\xE2\x80\xA6", {{0x20, 0x14}, {0x20, 0x26}}},  // em dash, ellipsis
      {"\xCE\x95\xCE\xBB", {{0x03, 0x95}, {0x03, 0xBB}}},          // Greek
      {"\xD0\xA0\xD1\x83", {{0x04, 0x20}, {0x04, 0x43}}},          // Cyrillic
  };
  // A glyph of the font's own, not its default character.
  auto has = [&](XChar2b ch) {
    if (ch.byte1 < unicode->min_byte1 || ch.byte1 > unicode->max_byte1 || ch.byte2 < unicode->min_char_or_byte2 ||
        ch.byte2 > unicode->max_char_or_byte2)
      return false;
    // A null per_char means that the glyphs in the range share the same metrics, so being in range
    // is enough.
    if (!unicode->per_char) return true;
    // The metrics form a table with one row for each byte1. With both minimums 0 and 256 columns,
    // U+2019 is at 0x20 * 256 + 0x19 = 8217.
    const unsigned columns = unicode->max_char_or_byte2 - unicode->min_char_or_byte2 + 1;
    const XCharStruct& m =
        unicode->per_char[(ch.byte1 - unicode->min_byte1) * columns + (ch.byte2 - unicode->min_char_or_byte2)];
    // A character whose metrics are all zero does not exist in the font, and the server would draw
    // the default character for it.
    return m.width != 0 || m.ascent != 0 || m.descent != 0 || m.lbearing != 0 || m.rbearing != 0;
  };
  // Counts the cases really compared, so that a font lacking them all fails the test at the end
  // instead of passing without a check.
  int checked = 0;
  for (const Case& c : cases) {
    const int length = static_cast<int>(std::strlen(c.utf8));
    const int count = static_cast<int>(c.ucs2.size());
    if (!std::all_of(c.ucs2.begin(), c.ucs2.end(), has)) continue;  // the server's font lacks them
    ++checked;
    auto viaPseudo = Pixels([&](Pixmap p, GC gc) { kind->drawString(d, p, handle->font, gc, 2, 30, c.utf8, length); });
    auto direct = Pixels([&](Pixmap p, GC gc) {
      XSetFont(d, gc, unicode->fid);
      XDrawString16(d, p, gc, 2, 30, c.ucs2.data(), count);
    });
    EXPECT_EQ(viaPseudo, direct) << c.utf8;
    // Between Latin-1 letters, each takes its own width and nothing more.
    const std::string mixed = std::string("a") + c.utf8 + "b";
    int direction = 0, ascent = 0, descent = 0;
    XCharStruct overall;
    kind->textExtents(handle->font, mixed.c_str(), static_cast<int>(mixed.size()), &direction, &ascent, &descent,
                      &overall);
    EXPECT_EQ(overall.width,
              XTextWidth(latin, "a", 1) + XTextWidth16(unicode, c.ucs2.data(), count) + XTextWidth(latin, "b", 1))
        << c.utf8;
  }
  EXPECT_GT(checked, 0) << wanted << " has none of the characters";
  XFreeFont(d, unicode);
  fe_FreeFontHandle(handle);
}

// Hands an EUC-JP group to the pseudo-font's functions. The record is composite but of another
// kind, so they must recognise it and answer with fixed values instead of using it as their own.
TEST_F(FontGroup, RecordsThatAreNotPseudoFontsGetTheDefaults) {
  int16_t charset = CS_EUCJP;
  fe_FontHandle* group = fe_LoadFontFromFace(context_, nullptr, &charset, nullptr, 3, 0);
  ASSERT_NE(group, nullptr);
  const fe_FontKindOps* pseudoKind = &fe_FontKinds[7];
  int direction, ascent, descent;
  XCharStruct overall;
  pseudoKind->textExtents(group->font, "abcd", 4, &direction, &ascent, &descent, &overall);
  // Four bytes at the default of 9 pixels each give 36, independent of the group's fonts.
  EXPECT_EQ(overall.width, 36);
  EXPECT_EQ(ascent, 14);
  EXPECT_EQ(descent, 3);
  auto* composite = static_cast<fe_CompositeFont*>(group->font);
  EXPECT_EQ(fe_PseudoComponent(composite, CS_LATIN1), fe_FixedFont);
  EXPECT_EQ(fe_PseudoXmString(composite, "x", 1, nullptr), nullptr);
  fe_FreeFontHandle(group);
}

}  // namespace
