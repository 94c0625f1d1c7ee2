// Document charset state and detection.
#include <gtest/gtest.h>
#include "charset/tests/cstest.h"
#include "charset/tests/support/fe_doubles.h"

#include <cstring>
#include <string>

#include "charset/cscjk.h"
#include "charset/csdoc.h"
#include "charset/cspref.h"

namespace {

int Sniff(const std::string& s) {
  return I18N_SniffMetaCharset(reinterpret_cast<const unsigned char*>(s.data()), static_cast<int32_t>(s.size()));
}

// A body or p tag ends the search, while pre does not, so tags are told apart by the full name. An
// unquoted value may end at the closing bracket or at the end of the text; followed by a blank or
// a semicolon it gives 0. A first META without a charset does not stop a later one from being
// found.
TEST(MetaSniff, Cases) {
  const std::string pad = "<html><head><title>t</title>";
  struct Case {
    std::string text;
    int want;
  } cases[] = {
      {pad + "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-jp\">", 261},
      {pad + "<META HTTP-EQUIV=\"Content-Type\" CONTENT='text/html' CHARSET='koi8-r'>", 39},
      {pad + "<meta charset=koi8-r >", 0},
      {pad + "<meta charset=x-sjis", 260},
      {"<body>" + pad + "<meta charset=\"euc-jp\">", 0},
      {"<p>xxxxxxxxxxxxxxxxx<meta charset=\"euc-jp\">", 0},
      {"<pre>xxxxxxxxxxxxxxxxx<meta charset=\"euc-jp\">", 261},
      {pad + "<meta charset=x-sjis;y>", 0},
      {pad + "<meta charset=\"no-such\">", 0},
      {pad + "<meta name=x><meta charset=big5>", 263},
      {"<meta", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Sniff(c.text), c.want) << c.text;
}

TEST(DocToWindow, DisplayCharsets) {
  // Each pair is a document charset and the one used to display it. Several share a target: 260,
  // 2308 and 515 all show as 261, and the 0x800 bit in 2308 makes no difference.
  const int pairs[][2] = {{1, 2},      {2, 2},     {44, 10},   {39, 16},   {61, 16},    {15, 64},   {64, 15},
                          {43, 18},    {20, 20},   {66, 66},   {260, 261}, {2308, 261}, {515, 261}, {284, 1292},
                          {525, 1292}, {566, 264}, {263, 265}, {38, 38},   {819, 290},  {547, 290}, {6, 2}};
  for (auto& p : pairs) EXPECT_EQ(I18N_DocToWindowCharset(p[0]), p[1]) << p[0];
  EXPECT_EQ(I18N_DetectUcs2Signature(nullptr, reinterpret_cast<const unsigned char*>("\xFE\xFF"), 2), 800);
  EXPECT_EQ(I18N_DetectUcs2Signature(nullptr, reinterpret_cast<const unsigned char*>("\xFF\xFE"), 2), 819);
  // The signature needs two bytes; a lone 0xFF decides nothing.
  EXPECT_EQ(I18N_DetectUcs2Signature(nullptr, reinterpret_cast<const unsigned char*>("\xFF"), 1), 0);
}

// One info object goes through several loads in a row, and each step depends on the relayout state
// left by the one before. A known header sets state 1 and an unknown one sets 0 with no routine.
TEST(DocumentConverter, HeaderAndRelayoutStates) {
  CharsetInfo* info = I18N_NewCharsetInfo();
  CharsetConverter* c = I18N_DocumentConverterFor("Shift_JIS", info, VC_Browser);
  EXPECT_STREQ(I18N_InfoHeaderCharsetText(info), "shift_jis");
  EXPECT_EQ(I18N_InfoDocCharset(info), 260);
  EXPECT_EQ(I18N_InfoRelayoutState(info), 1);
  EXPECT_EQ(I18N_InfoWindowCharset(info), 261);
  EXPECT_EQ(c->routine, &I18N_SjisToEucJp);
  I18N_DisposeConverter(c);

  c = I18N_DocumentConverterFor("no-such-charset", info, VC_Browser);
  EXPECT_EQ(I18N_InfoDocCharset(info), 0);
  EXPECT_EQ(I18N_InfoRelayoutState(info), 0);
  EXPECT_EQ(c->routine, nullptr);
  I18N_DisposeConverter(c);

  // A META beyond the first block asked for a reload in windows-1251.
  I18N_SetInfoDocCharset(info, 41);
  // State 3 keeps the preset charset although no header is given, and moves on to 4. The next such
  // load finds 4 and clears the charset.
  I18N_SetInfoRelayoutState(info, 3);
  c = I18N_DocumentConverterFor(nullptr, info, VC_Browser);
  EXPECT_EQ(I18N_InfoDocCharset(info), 41);
  EXPECT_EQ(I18N_InfoRelayoutState(info), 4);
  EXPECT_EQ(I18N_InfoWindowCharset(info), 16);
  I18N_DisposeConverter(c);
  // The next load without a header forgets it, except in conversion jobs.
  c = I18N_DocumentConverterFor(nullptr, info, VC_Browser);
  EXPECT_EQ(I18N_InfoDocCharset(info), 0);
  EXPECT_EQ(I18N_InfoHeaderCharsetText(info), nullptr);
  I18N_DisposeConverter(c);
  I18N_SetInfoDocCharset(info, 39);
  c = I18N_DocumentConverterFor("", info, VC_PostScript);
  EXPECT_EQ(I18N_InfoDocCharset(info), 39);
  I18N_DisposeConverter(c);
  I18N_FreeCharsetInfo(info);
}

TEST(ContextCharsets, LabelsAndChanges) {
  ViewContext ctx{};
  EXPECT_EQ(I18N_CharsetInfoOf(&ctx), &ctx.charset);
  EXPECT_EQ(I18N_WindowCharsetOrDefault(nullptr), 2);
  char* label = I18N_CharsetLabel(&ctx);
  EXPECT_STREQ(label, "iso-8859-1 (default)");
  std::free(label);
  // The 0x800 bit marks a detected charset: it changes the suffix of the label, while the name is
  // still that of 260.
  ctx.charset.docCharset = 260 | 0x800;
  label = I18N_CharsetLabel(&ctx);
  EXPECT_STREQ(label, "Shift_JIS (autoselect)");
  std::free(label);
  ctx.charset.docCharset = 255;
  // With id 255 there is no name to show, so the label falls back on the header text. The copy is
  // handed over, and the test does not free it itself.
  I18N_SetInfoHeaderCharsetText(&ctx.charset, strdup("x-odd"));
  label = I18N_CharsetLabel(&ctx);
  EXPECT_STREQ(label, "x-odd (unrecognized)");
  std::free(label);
  I18N_SetInfoHeaderCharsetText(&ctx.charset, nullptr);

  // The counter is shared by the whole test program, so only its increase is checked.
  const int before = g_testEncodingChanges;
  I18N_SetDocCharset(&ctx, 41);
  EXPECT_EQ(ctx.charset.displayCharset, 16);
  EXPECT_EQ(I18N_WindowCharsetOf(&ctx), 16);
  EXPECT_EQ(g_testEncodingChanges, before + 1);
  // The front end is told the document charset, 41, not the display charset, 16.
  EXPECT_EQ(g_testLastEncoding, 41);
  EXPECT_EQ(I18N_LocaleCharset(2), g_testLocaleCharset);
  EXPECT_EQ(I18N_LocaleCharset(3), 0);
}

TEST(ContextCharsets, ConvertibleList) {
  ConvertibleCharsetList* list = nullptr;
  ASSERT_EQ(I18N_ConvertibleCharsets(&list, 261, 1), 1);
  EXPECT_EQ(I18N_NextConvertibleCharset(list), 515);  // its mail charset first
  std::vector<int> rest;
  // Each call moves the list on by one entry, and 0 marks the end, which also ends the loop.
  for (int id; (id = I18N_NextConvertibleCharset(list));) rest.push_back(id);
  EXPECT_EQ(rest, (std::vector<int>{261, 260, 290}));
  I18N_FreeConvertibleCharsets(list);
  EXPECT_EQ(I18N_ConvertibleCharsets(&list, 261, 2), 0);
}

TEST(AcceptPrefs, BracketedCodes) {
  // The text is rewritten in place, so it must be a writable array and not a pointer to a literal.
  // Without brackets it stays as it was.
  char v[] = "German [de], English [en]";
  I18N_ExtractBracketedCodes(v);
  EXPECT_STREQ(v, "de,en");
  char plain[] = "en, fr";
  I18N_ExtractBracketedCodes(plain);
  EXPECT_STREQ(plain, "en, fr");
}

}  // namespace
