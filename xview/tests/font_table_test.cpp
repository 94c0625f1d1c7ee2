// The font table built from font names alone (no server): how listed fonts
// land in rows, lists, faces and sizes; patterns; defaults, size steps and
// nearest sizes; font lines; the face-list tokenizer; the fallback table.

#include <gtest/gtest.h>
#include "xview/tests/xvfixture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <X11/Xresource.h>

#include "xview/xvfont.h"
#include "xview/xvfontint.h"

namespace {

class FontTable : public ::testing::Test {
 protected:
  void SetUp() override {
    fe_ClearFontTable();
    fe_SizeIncrement = 0.2;
  }
  void TearDown() override { fe_ClearFontTable(); }

  static fe_FontFace* Face(int index, int pitch, const char* display) {
    const fe_FontPitch& list = fe_FontCharSets[index].pitches[pitch];
    for (int i = 0; i < list.count; ++i)
      if (!std::strcmp(list.faces[i]->displayName, display)) return list.faces[i];
    return nullptr;
  }
  static std::vector<int> PointSizes(const fe_FontFace* face) {
    std::vector<int> sizes;
    for (int i = 0; i < face->pointCount; ++i) sizes.push_back(face->pointSizes[i].size);
    return sizes;
  }
};

struct ListedCase {
  const char* name;
  int index;
  bool proportional, fixed;
  const char* face;
  int style;
};

TEST_F(FontTable, ListedFontsLandInTheirCharsetListsAndStyles) {
  const ListedCase cases[] = {
      {"-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1", 2, false, true, "Fixed (Misc)", 0},
      {"-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-5", 16, true, true, "Fixed (Misc)", 0},
      {"-adobe-times-bold-i-normal--14-100-100-100-p-77-iso8859-1", 2, true, false, "Times (Adobe)", 3},
      {"-b&h-lucidatypewriter-medium-r-normal-sans-12-120-75-75-m-70-iso8859-1", 2, false, true,
       "Lucida Typewriter (B&H)", 0},
      {"-misc-dingus-medium-r-normal--10-100-75-75-p-50-symbol-fontspecific", 38, true, false,
       "Dingus (Misc, symbol-fontspecific)", 0},
      {"-adobe-symbol-medium-r-normal--12-120-75-75-p-74-adobe-fontspecific", 38, true, false,
       "Symbol (Adobe, adobe-fontspecific)", 0},
      {"-sony-fixed-medium-r-normal--24-170-100-100-c-120-jisx0201.1976-0", 27, true, true, "Fixed (Sony)", 0},
  };
  for (const ListedCase& c : cases) {
    SCOPED_TRACE(c.name);
    fe_ClearFontTable();
    ASSERT_TRUE(fe_AddListedFont(c.name));
    ASSERT_NE(fe_FontCharSets[c.index].label, nullptr);
    fe_FontFace* prop = Face(c.index, 0, c.face);
    fe_FontFace* fixed = Face(c.index, 1, c.face);
    EXPECT_EQ(prop != nullptr, c.proportional);
    EXPECT_EQ(fixed != nullptr, c.fixed);
    fe_FontFace* face = prop ? prop : fixed;
    ASSERT_NE(face, nullptr);
    ASSERT_EQ(face->pointCount, 1);
    EXPECT_NE(face->pointSizes[0].styles[c.style], nullptr);
  }
  EXPECT_STREQ(fe_FontCharSets[27].label, "Japanese (jis_x0201)");
}

TEST_F(FontTable, MiscFixedKeepsItsSizesAndRowLabel) {
  ASSERT_TRUE(fe_AddListedFont("-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1"));
  EXPECT_STREQ(fe_FontCharSets[2].label, "Western (iso-8859-1)");
  EXPECT_STREQ(fe_FontCharSets[2].name, "iso-8859-1");
  fe_FontFace* face = Face(2, 1, "Fixed (Misc)");
  ASSERT_NE(face, nullptr);
  ASSERT_EQ(face->pixelCount, 1);
  EXPECT_EQ(face->pixelSizes[0].size, 13);
  EXPECT_EQ(PointSizes(face), std::vector<int>{120});
  EXPECT_STREQ(face->pixelSizes[0].styles[0]->name, "-misc-fixed-medium-r-*-*-13-*-*-*-*-*-iso8859-1");
  EXPECT_STREQ(face->pointSizes[0].styles[0]->name, "-misc-fixed-medium-r-*-*-*-120-*-*-*-*-iso8859-1");
}

TEST_F(FontTable, NamesThatCannotBeUsedAreLeftOut) {
  const char* rejected[] = {
      "fixed",
      "-misc-fixed-medium-r-normal--13-120-75-75",                     // too few fields
      "-misc-fixed-medium-r-normal--13-120-75-75-c-60-iso8859",        // a registry without encoding
      "-misc-fixed-medium-r-normal--13-120-75-75-c-60-euc-jp",         // groups are built, not listed
      "-adobe-mincho-medium-r-normal--16-150-75-75-c-160-gb2312-euc",  // unknown: the user-defined row
  };
  EXPECT_FALSE(fe_AddListedFont(rejected[0]));
  EXPECT_FALSE(fe_AddListedFont(rejected[1]));
  EXPECT_FALSE(fe_AddListedFont(rejected[2]));
  EXPECT_FALSE(fe_AddListedFont(rejected[3]));
  EXPECT_EQ(fe_FontCharSets[5].label, nullptr);
  EXPECT_TRUE(fe_AddListedFont(rejected[4]));
  EXPECT_NE(fe_FontCharSets[38].label, nullptr);
  EXPECT_EQ(fe_FontCharSets[2].label, nullptr);
}

// Names are split wherever their dashes fall against the splitter's
// steps: a family of every length up to three steps moves each dash over
// every place in a step, and each cut of a name is taken exactly when it
// still holds fourteen dashes.
TEST_F(FontTable, NamesSplitWhereverTheirDashesFall) {
  for (size_t length = 1; length <= 48; ++length) {
    std::string family(length, 'q');
    std::string name = "-f-" + family + "-bold-r-normal--12-120-75-75-p-60-iso8859-1";
    ASSERT_TRUE(fe_AddListedFont(name.c_str())) << name;
    fe_FontFace* face = Face(2, 0, ("Q" + family.substr(1) + " (F)").c_str());
    ASSERT_NE(face, nullptr) << name;
    ASSERT_EQ(face->pixelCount, 1) << name;
    EXPECT_EQ(face->pixelSizes[0].size, 12) << name;
    EXPECT_EQ(face->pointSizes[0].size, 120) << name;
    ASSERT_NE(face->pixelSizes[0].styles[1], nullptr) << name;
    EXPECT_EQ(face->pixelSizes[0].styles[1]->name, "-f-" + family + "-bold-r-*-*-12-*-*-*-*-*-iso8859-1");
  }
  const std::string whole = "-misc-fixed-medium-r-normal--13-120-75-75-c-60-koi8-r";
  for (size_t cut = 0; cut <= whole.size(); ++cut) {
    std::string name = whole.substr(0, cut);
    fe_ClearFontTable();
    bool enough = std::count(name.begin(), name.end(), '-') >= 14;
    EXPECT_EQ(fe_AddListedFont(name.c_str()), enough) << name;
  }
  fe_FontFace* face = Face(39, 1, "Fixed (Misc)");
  ASSERT_NE(face, nullptr);
  EXPECT_STREQ(face->pointSizes[0].styles[0]->name, "-misc-fixed-medium-r-*-*-*-120-*-*-*-*-koi8-r");
}

TEST_F(FontTable, FirstListedFontKeepsTheStyleSlot) {
  ASSERT_TRUE(fe_AddListedFont("-adobe-times-medium-r-normal--14-140-75-75-p-74-iso8859-1"));
  ASSERT_TRUE(fe_AddListedFont("-adobe-times-medium-r-normal--14-140-100-100-p-74-iso8859-1"));
  fe_FontFace* face = Face(2, 0, "Times (Adobe)");
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->pixelCount, 1);
  EXPECT_STREQ(face->pixelSizes[0].styles[0]->name, "-adobe-times-medium-r-*-*-14-*-*-*-*-*-iso8859-1");
}

TEST_F(FontTable, ScalablePatternsKeepOneSizeDirectiveWhateverTheFieldsHold) {
  ASSERT_TRUE(fe_AddListedFont("-foo-we%sird%d-medium-r-normal--0-0-0-0-p-0-iso8859-1"));
  fe_FontFace* face = Face(2, 0, "We%sird%d (Foo)");
  ASSERT_NE(face, nullptr);
  ASSERT_EQ(face->pointCount, 1);
  EXPECT_EQ(face->pointSizes[0].size, 0);
  char* name = fe_FormatFontPattern(face->pointSizes[0].styles[0]->name, 140);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "-foo-we%sird%d-medium-r-*-*-*-140-*-*-*-*-iso8859-1");
  free(name);
  name = fe_FormatFontPattern(face->pixelSizes[0].styles[0]->name, 17);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "-foo-we%sird%d-medium-r-*-*-17-*-*-*-*-*-iso8859-1");
  free(name);
  // Patterns of other origin are refused rather than formatted.
  EXPECT_EQ(fe_FormatFontPattern("-a-%s-%d", 1), nullptr);
  EXPECT_EQ(fe_FormatFontPattern("-a-b-c", 1), nullptr);
  EXPECT_EQ(fe_FormatFontPattern("-a-%d-%d", 1), nullptr);
}

// Every pattern in the table, of every size and style, is what
// fe_MakeFontPattern makes of the name's fields, a '%' in any field and
// size 0 included, whether the names go in together or one by one.
TEST_F(FontTable, TablePatternsAreTheNamesMadePatterns) {
  struct Listed {
    const char* name;
    const char *foundry, *family, *weightSlant, *registry;
  } listed[] = {
      {"-adobe-times-bold-i-normal--0-0-0-0-p-0-iso8859-1", "adobe", "times", "bold-i", "iso8859-1"},
      {"-adobe-times-bold-i-normal--14-140-75-75-p-77-iso8859-1", "adobe", "times", "bold-i", "iso8859-1"},
      {"-adobe-times-medium-r-normal--20-140-100-100-p-77-iso8859-1", "adobe", "times", "medium-r", "iso8859-1"},
      {"-f%o-times-medium-r-normal--0-0-0-0-p-0-iso8859-1", "f%o", "times", "medium-r", "iso8859-1"},
      {"-misc-fi%ed-medium-r-normal--13-120-75-75-c-60-iso8859-1", "misc", "fi%ed", "medium-r", "iso8859-1"},
      {"-misc-fi%ed-medium-r-normal--0-0-75-75-c-0-iso8859-1", "misc", "fi%ed", "medium-r", "iso8859-1"},
      {"-misc-fixed-bo%d-r-normal--0-0-75-75-c-0-iso8859-1", "misc", "fixed", "bo%d-r", "iso8859-1"},
      {"-misc-fixed-medium-r-normal--0-0-75-75-c-0-iso8859-%", "misc", "fixed", "medium-r", "iso8859-%"},
      {"-misc-fixed-medium-r-normal--0-0-75-75-c-0-iso8859-5", "misc", "fixed", "medium-r", "iso8859-5"},
  };
  std::vector<char*> names;
  for (Listed& l : listed) names.push_back(const_cast<char*>(l.name));
  for (bool together : {true, false}) {
    fe_ClearFontTable();
    if (together) fe_AddListedFonts(names.data(), static_cast<int>(names.size()));
    else
      for (char* name : names) fe_AddListedFont(name);
    int checked = 0;
    for (const fe_FontCharSet& row : fe_FontCharSets) {
      for (const fe_FontPitch& list : row.pitches) {
        for (int f = 0; f < list.count; ++f) {
          const fe_FontFace* face = list.faces[f];
          for (bool pixel : {true, false}) {
            const fe_FontSize* sizes = pixel ? face->pixelSizes : face->pointSizes;
            int count = pixel ? face->pixelCount : face->pointCount;
            for (int k = 0; k < count; ++k) {
              for (const fe_FontName* slot : sizes[k].styles) {
                if (!slot) continue;
                bool made = false;
                for (const Listed& l : listed) {
                  if (std::strcmp(face->foundry, l.foundry) || std::strcmp(face->family, l.family)) continue;
                  char* pattern = fe_MakeFontPattern(pixel, l.foundry, l.family, l.weightSlant, sizes[k].size,
                                                     pixel ? nullptr : "*", pixel ? nullptr : "*", l.registry);
                  made |= !std::strcmp(pattern, slot->name);
                  free(pattern);
                }
                EXPECT_TRUE(made) << slot->name;
                ++checked;
              }
            }
          }
        }
      }
    }
    EXPECT_GE(checked, 2 * 9) << together;
  }
}

TEST_F(FontTable, DefaultsFillSlotsFlagTheMiddleSizeAndCopyOneSidedRows) {
  for (const char* size : {"80", "100", "120", "140"}) {
    std::string bold = std::string("-adobe-helvetica-bold-r-normal--10-") + size + "-75-75-p-60-iso8859-1";
    ASSERT_TRUE(fe_AddListedFont(bold.c_str()));
  }
  fe_ApplyFontDefaults();
  fe_FontFace* face = Face(2, 0, "Helvetica (Adobe)");
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(PointSizes(face), (std::vector<int>{80, 100, 120, 140}));
  for (int i = 0; i < face->pointCount; ++i) {
    EXPECT_EQ((face->pointSizes[i].flags & FE_SIZE_DEFAULT) != 0, face->pointSizes[i].size == 100);
    // normal, italic and bold italic all take the bold name
    for (int s = 0; s < 4; ++s) EXPECT_EQ(face->pointSizes[i].styles[s], face->pointSizes[i].styles[1]);
  }
  EXPECT_TRUE(face->flags & FE_FACE_DEFAULT);
  EXPECT_EQ(fe_FontCharSets[2].pitches[0].defaultFace, face);
  // Only proportional fonts were listed: the fixed list is a copy sharing the slots.
  fe_FontFace* copy = Face(2, 1, "Helvetica (Adobe)");
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, face);
  EXPECT_EQ(copy->pointSizes[1].styles[0], face->pointSizes[1].styles[0]);
  EXPECT_EQ(fe_FontCharSets[2].pitches[1].defaultFace, nullptr);
  EXPECT_STREQ(fe_DefaultCharsetName(), "iso-8859-1");
}

TEST_F(FontTable, SizeStepsFollowTheIncrementAndTheDefaultSize) {
  ASSERT_TRUE(fe_AddListedFont("-adobe-utopia-medium-r-normal--0-0-0-0-p-0-iso8859-1"));
  fe_ApplyFontDefaults();
  fe_FontFace* face = Face(2, 0, "Utopia (Adobe)");
  ASSERT_NE(face, nullptr);
  EXPECT_TRUE(face->flags & FE_FACE_SCALABLE);
  struct {
    double increment;
    std::vector<int> steps;
  } cases[] = {
      {0.2, {72, 96, 120, 144, 168, 192, 216}},
      {0.5, {10, 60, 120, 180, 240, 300, 360}},
  };
  for (auto& c : cases) {
    fe_SizeIncrement = c.increment;
    fe_ResetFaceSizes(face);
    fe_ComputeFaceSizes(face);
    ASSERT_TRUE(face->flags & FE_FACE_STEPS);
    std::vector<int> got;
    for (fe_FontSize* step : face->steps) got.push_back(step ? step->size : -1);
    EXPECT_EQ(got, c.steps) << c.increment;
    char* expected = fe_FormatFontPattern(face->pointSizes[0].styles[0]->name, c.steps[3]);
    EXPECT_STREQ(face->steps[3]->styles[0]->name, expected);
    free(expected);
  }
}

TEST_F(FontTable, NearestSizePrefersTheSmallerOfTwoAndMakesScaledSizesOnce) {
  for (const char* size : {"100", "140"})
    ASSERT_TRUE(fe_AddListedFont(
        (std::string("-adobe-courier-medium-r-normal--10-") + size + "-75-75-m-60-iso8859-1").c_str()));
  ASSERT_TRUE(fe_AddListedFont("-adobe-courier-medium-r-normal--0-0-0-0-m-0-iso8859-1"));
  fe_SortFontTable();
  fe_FontFace* face = Face(2, 1, "Courier (Adobe)");
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(PointSizes(face), (std::vector<int>{0, 100, 140}));
  EXPECT_EQ(fe_NearestSize(face, 120, false, false)->size, 100);  // tie: the smaller
  EXPECT_EQ(fe_NearestSize(face, 130, false, false)->size, 140);
  EXPECT_EQ(fe_NearestSize(face, 20, false, false)->size, 100);
  EXPECT_EQ(fe_NearestSize(face, 900, false, false)->size, 140);
  // On a face with the scalable pattern an existing size is reused, any other is made once.
  EXPECT_EQ(fe_NearestSize(face, 140, true, true), &face->pointSizes[2]);
  fe_FontSize* made = fe_NearestSize(face, 130, true, true);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->size, 130);
  EXPECT_TRUE(made->flags & FE_SIZE_MADE);
  EXPECT_EQ(fe_NearestSize(face, 130, true, true), made);
  EXPECT_EQ(face->madeSizes, made);
  EXPECT_EQ(made->next, nullptr);
}

TEST_F(FontTable, FontLinesSetDefaultsAndComeBackAsPreferenceLines) {
  for (const char* size : {"100", "120", "140"}) {
    ASSERT_TRUE(
        fe_AddListedFont((std::string("-adobe-times-medium-r-normal--10-") + size + "-75-75-p-60-iso8859-1").c_str()));
    ASSERT_TRUE(fe_AddListedFont(
        (std::string("-adobe-helvetica-medium-r-normal--10-") + size + "-75-75-p-60-iso8859-1").c_str()));
  }
  fe_SortFontTable();
  fe_ApplyFontDefaults();
  fe_ApplyFontLine("adobe-times-140-noscale-prop-iso-8859-1");
  fe_FontFace* times = Face(2, 0, "Times (Adobe)");
  fe_FontFace* helvetica = Face(2, 0, "Helvetica (Adobe)");
  ASSERT_TRUE(times && helvetica);
  EXPECT_EQ(fe_FontCharSets[2].pitches[0].defaultFace, times);
  EXPECT_FALSE(helvetica->flags & FE_FACE_DEFAULT);
  EXPECT_TRUE(times->pointSizes[2].flags & FE_SIZE_DEFAULT);
  EXPECT_FALSE(times->pointSizes[1].flags & FE_SIZE_DEFAULT);
  EXPECT_EQ(fe_DefaultFace(2, 0)->steps[2]->size, 140);

  // Lines naming no row or no face change nothing.
  fe_ApplyFontLine("adobe-times-100-noscale-prop-koi8-r");
  fe_ApplyFontLine("adobe-palatino-100-noscale-prop-iso-8859-1");
  fe_ApplyFontLine("adobe-times-100");
  EXPECT_EQ(fe_FontCharSets[2].pitches[0].defaultFace, times);

  std::vector<std::string> lines;
  fe_FontPrefLine* list = fe_FontPrefLines();
  for (fe_FontPrefLine* l = list; l; l = l->next) lines.push_back(l->line);
  fe_FreeFontPrefLines(list);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "adobe-times-140-noscale-prop-iso-8859-1\n"), lines.end());
  EXPECT_EQ(lines.size(), 2u);  // one default per list
}

TEST_F(FontTable, DefaultCharsetFallsToTheFirstRowWithFontsAndExitsWithNone) {
  ASSERT_TRUE(fe_AddListedFont("-misc-fixed-medium-r-normal--13-120-75-75-c-60-iso8859-5"));
  fe_SetDefaultCharset("iso-8859-1");
  EXPECT_STREQ(fe_DefaultCharsetName(), "iso-8859-5");
  fe_SetDefaultCharset("iso-8859-5");
  EXPECT_TRUE(fe_FontCharSets[16].flags & FE_CHARSET_DEFAULT);
  fe_ClearFontTable();
  // The exit runs the process's exit handlers; a forked child would stop the
  // X servers that earlier tests started, under the later tests' feet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(fe_SetDefaultCharset("iso-8859-1"), ::testing::ExitedWithCode(1), "no recognized font charsets!");
}

// Everything the table holds, row by row, for comparing two ways of filling it.
std::string DumpFontTable() {
  std::string out;
  auto sizes = [&out](const char* what, const fe_FontSize* entries, int count) {
    for (int k = 0; k < count; ++k) {
      out += std::string("  ") + what + " " + std::to_string(entries[k].size) + " " + std::to_string(entries[k].flags);
      for (const fe_FontName* slot : entries[k].styles) out += std::string(" [") + (slot ? slot->name : "") + "]";
      out += "\n";
    }
  };
  for (int i = 0; i < kFontCharsetRows; ++i) {
    const fe_FontCharSet& row = fe_FontCharSets[i];
    if (!row.label) continue;
    out += std::to_string(i) + " " + row.label + " " + (row.name ? row.name : "") + "\n";
    for (int pitch = 0; pitch < 2; ++pitch) {
      const fe_FontPitch& list = row.pitches[pitch];
      for (int f = 0; f < list.count; ++f) {
        const fe_FontFace* face = list.faces[f];
        out += " " + std::to_string(pitch) + " " + face->displayName + " " + face->foundry + " " + face->family + " " +
               std::to_string(face->flags) + "\n";
        sizes("pixel", face->pixelSizes, face->pixelCount);
        sizes("point", face->pointSizes, face->pointCount);
      }
    }
  }
  return out;
}

// The start-up scan describes each face once for all its listed sizes; the
// table must come out as if every name had been looked at on its own.
TEST_F(FontTable, ScanOfTheServersListFillsTheTableAsNameByName) {
  xvtest::Server* server = xvtest::Server::Get("1024x768x24");
  ASSERT_NE(server, nullptr);
  int count = 0;
  char** listed = XListFonts(server->display(), "-*-*-*-*-*-*-*-*-*-*-*-*-*-*", 2147483647, &count);
  ASSERT_NE(listed, nullptr);
  ASSERT_GT(count, 100) << "install xfonts-base, xfonts-75dpi and xfonts-100dpi";
  std::vector<std::string> extra = {
      // One face under several sizes, resolutions, widths and styles.
      "-adobe-times-medium-r-normal--14-140-75-75-p-74-iso8859-1",
      "-adobe-times-medium-r-normal--20-140-100-100-p-90-iso8859-1",
      "-adobe-times-medium-r-condensed--14-100-75-75-p-60-iso8859-1",
      "-adobe-times-bold-r-normal--14-140-75-75-p-74-iso8859-1",
      // The same face key but another spacing, and no spacing at all.
      "-adobe-times-medium-r-normal--15-150-75-75-m-74-iso8859-1",
      "-adobe-times-medium-r-normal--16-160-75-75--74-iso8859-1",
      // Sizes that leave a name out after an earlier one of its face went in.
      "-adobe-times-medium-r-normal---1-140-75-75-p-74-iso8859-1",
      "-adobe-times-medium-r-normal--14--140-75-75-p-74-iso8859-1",
      "-adobe-times-medium-r-normal----140-75-75-p-74-iso8859-1",
      // Left out by charset, twice over so the remembered answer is used.
      "-misc-fixed-medium-r-normal--13-120-75-75-c-60-euc-jp",
      "-misc-fixed-medium-r-normal--14-130-75-75-c-70-euc-jp",
      // Directives in fields, a user-defined charset, a foundry unknown.
      "-foo-we%sird%d-medium-r-normal--0-0-0-0-p-0-iso8859-1",
      "-foo-we%sird%d-medium-r-normal--12-120-75-75-p-0-iso8859-1",
      "-misc-dingus-medium-r-normal--10-100-75-75-p-50-symbol-fontspecific",
      "-nosuch-fixed-medium-r-normal--10-100-75-75-c-50-iso8859-5",
  };
  std::vector<char*> names(listed, listed + count);
  for (std::string& name : extra) names.push_back(name.data());
  // Ask the server's resource database, as the scan does.
  Display* before = fe_fontScanDisplay;
  fe_fontScanDisplay = server->display();

  fe_AddListedFonts(names.data(), static_cast<int>(names.size()));
  std::string scanned = DumpFontTable();
  fe_ClearFontTable();
  int added = 0;
  for (char* name : names) added += fe_AddListedFont(name);
  std::string oneByOne = DumpFontTable();

  fe_fontScanDisplay = before;
  XFreeFontNames(listed);
  EXPECT_GT(added, count / 2);
  EXPECT_NE(scanned.find("Times (Adobe)"), std::string::npos);
  EXPECT_EQ(scanned, oneByOne);
}

// A list far longer than a server's, with thousands of faces (every memo
// of the pass grows several times over), names given twice and out of
// order, fields missing, scalable sizes, and names longer than any key or
// name block: sorted and with its defaults, the table is the one made name
// by name.
TEST_F(FontTable, VeryLongListFillsTheTableAsNameByName) {
  const char* const registries[] = {"iso8859-1", "iso8859-5", "koi8-r", "jisx0201.1976-0", "x-unknown-0"};
  const char* const pairs[] = {"medium-r", "bold-r", "medium-i", "bold-o", "demibold-r", "light-i"};
  const char* const spacings[] = {"p", "m", "c", "", "x"};
  const int sizes[] = {0, 8, 10, 12, 14, 24, 7};
  std::vector<std::string> listed;
  // A foundry and family come with several registries and spacings, so
  // that each field tells faces apart.
  for (int f = 0; f < 900; ++f)
    for (int p = 0; p < 6; ++p)
      for (int s = 0; s < 7; ++s) {
        std::string weight(pairs[p], std::strchr(pairs[p], '-')), slant(std::strchr(pairs[p], '-') + 1);
        listed.push_back("-fnd" + std::to_string(f) + "-fam" + std::to_string(f % 37) + "-" + weight + "-" + slant +
                         "-normal--" + std::to_string(sizes[s]) + "-" + std::to_string(sizes[s] * 10) + "-75-75-" +
                         spacings[(f + s / 4) % 5] + "-60-" + registries[(f + p / 3) % 5]);
      }
  for (size_t i = 0; i < listed.size(); i += 7) listed.push_back(listed[i]);  // again, later
  std::string longField(600, 'w'), hugeField(20000, 'h');
  listed.insert(listed.end(), {
                                  "-" + longField + "-" + longField + "-medium-r-normal--12-120-75-75-p-60-iso8859-1",
                                  "-" + longField + "-" + longField + "-medium-r-normal--14-140-75-75-p-60-iso8859-1",
                                  "-big-" + hugeField + "-bold-r-normal--0-0-0-0-p-0-iso8859-1",
                                  "-big-" + hugeField + "-bold-r-normal--10-100-75-75-p-0-iso8859-1",
                                  "-short-fields-medium-r",
                                  "--------------",
                                  "-a-b-c-d-e-f-g-h-i-j-k-l-m-n-o-p",
                                  "no-dash-first-medium-r-normal--12-120-75-75-p-60-iso8859-1",
                              });
  std::vector<char*> names;
  for (std::string& name : listed) names.push_back(name.data());
  auto finished = [] {
    fe_SortFontTable();
    fe_ApplyFontDefaults();
    return DumpFontTable();
  };
  fe_AddListedFonts(names.data(), static_cast<int>(names.size()));
  std::string scanned = finished();
  fe_ClearFontTable();
  for (char* name : names) fe_AddListedFont(name);
  std::string oneByOne = finished();
  EXPECT_NE(scanned.find("Fam7 (Fnd895)"), std::string::npos);
  EXPECT_NE(scanned.find("Fam11 (Fnd899, x-unknown-0)"), std::string::npos);
  EXPECT_NE(scanned.find(hugeField), std::string::npos);
  EXPECT_TRUE(scanned == oneByOne);  // too long to print
}

// A table holds names made by a pass over listed names and names added
// one by one after it, which their holder may replace; clearing frees each
// the way it was made, and the table fills again the same.
TEST_F(FontTable, NamesOfAPassAndOfLaterNamesGoWithTheTable) {
  std::vector<std::string> listed = {
      "-adobe-times-medium-r-normal--14-140-75-75-p-74-iso8859-1",
      "-adobe-times-medium-r-normal--0-0-0-0-p-0-iso8859-1",
      "-misc-fixed-medium-r-normal--13-120-75-75-c-60-iso8859-5",
  };
  std::vector<char*> names;
  for (std::string& name : listed) names.push_back(name.data());
  std::string first;
  for (int round = 0; round < 2; ++round) {
    fe_AddListedFonts(names.data(), static_cast<int>(names.size()));
    ASSERT_TRUE(fe_AddListedFont("-misc-fixed-bold-r-normal--13-120-75-75-c-70-iso8859-5"));
    fe_FontFace* face = Face(16, 1, "Fixed (Misc)");
    ASSERT_NE(face, nullptr);
    ASSERT_EQ(face->pointCount, 1);
    fe_FontName* bold = face->pointSizes[0].styles[1];
    ASSERT_NE(bold, nullptr);
    free(bold->name);
    bold->name = strdup("-misc-fixed-bold-r-*-*-*-120-*-*-*-*-iso8859-5");
    fe_ApplyFontDefaults();
    std::string dump = DumpFontTable();
    EXPECT_NE(dump.find("-adobe-times-medium-r-*-*-*-%d-*-*-*-*-iso8859-1"), std::string::npos);
    if (round == 0) first = dump;
    else EXPECT_EQ(dump, first);
    fe_ClearFontTable();
  }
}

// The scan skips Xrm for questions no database entry can answer; whatever
// the entries (tight, loose, by class, "?"), its table is the one built by
// asking Xrm name by name, and the entries do take effect.
TEST_F(FontTable, ScanAnswersResourcesAsXrmDoes) {
  xvtest::Server* server = xvtest::Server::Get("1024x768x24");
  ASSERT_NE(server, nullptr);
  Display* display = server->display();
  std::vector<std::string> listed = {
      "-adobe-times-medium-r-normal--14-140-75-75-p-74-iso8859-1",
      "-adobe-times-bold-r-normal--14-140-75-75-p-74-iso8859-1",
      "-adobe-helvetica-medium-r-normal--12-120-75-75-p-67-iso8859-1",
      "-misc-fixed-medium-r-normal--13-120-75-75-c-60-iso8859-5",
      "-sony-fixed-medium-r-normal--24-170-100-100-c-120-jisx0201.1976-0",
      "-misc-dingus-medium-r-normal--10-100-75-75-p-50-symbol-fontspecific",
  };
  struct {
    const char* resources;
    std::vector<const char*> shown, hidden;  // in the table's dump or not
  } cases[] = {
      {"", {"Times (Adobe)", "Fixed (Sony)"}, {}},
      // Tight and loose entries ending with the question's last name component.
      {"Corvanis.documentFonts.family.times: Tymes\n"
       "*foundry.adobe: Adobay\n"
       "*skipFoundry.sony.jisx0201.1976-0: skip\n"
       "Corvanis*charset.fixed.iso8859-5: koi8-r\n"
       "*face.bold-r: italic\n"
       "*background: grey\n",
       {"Tymes (Adobay)", "Helvetica (Adobay)", "koi8-r"},
       {"Fixed (Sony)", "Times (Adobe)"}},
      // By the class's last component, and the foundry's entry out of reach.
      {"*family.Name: Everyfam\n"
       "Corvanis.documentFonts.foundry.adobe.more: Never\n",
       {"Everyfam (Adobe)", "Everyfam (Misc)"},
       {"Never", "Times (Adobe)"}},
      // "?" stands for one component; as the last one, whatever Xrm makes of it.
      {"Corvanis.documentFonts.?.adobe: Anyone\n", {"Times (Anyone)"}, {"Times (Adobe)", "Fixed (Anyone)"}},
      {"Corvanis.documentFonts.foundry.?: Anyone\n", {}, {}},
  };
  XrmDatabase before = XrmGetDatabase(display);
  Display* scanDisplay = fe_fontScanDisplay;
  fe_fontScanDisplay = display;
  for (const auto& c : cases) {
    XrmDatabase database = XrmGetStringDatabase(c.resources);
    XrmSetDatabase(display, database);
    std::vector<char*> names;
    for (std::string& name : listed) names.push_back(name.data());
    fe_AddListedFonts(names.data(), static_cast<int>(names.size()));
    std::string scanned = DumpFontTable();
    fe_ClearFontTable();
    for (char* name : names) fe_AddListedFont(name);
    std::string asked = DumpFontTable();
    fe_ClearFontTable();
    XrmSetDatabase(display, before);
    XrmDestroyDatabase(database);
    EXPECT_EQ(scanned, asked) << c.resources;
    for (const char* text : c.shown) EXPECT_NE(scanned.find(text), std::string::npos) << c.resources << text;
    for (const char* text : c.hidden) EXPECT_EQ(scanned.find(text), std::string::npos) << c.resources << text;
  }
  fe_fontScanDisplay = scanDisplay;
}

// The names asked for ahead come back as the scan's own request gives
// them, though other requests and their answers went between.
TEST_F(FontTable, ScanTakesTheNamesAskedForAhead) {
  xvtest::Server* server = xvtest::Server::Get("1024x768x24");
  ASSERT_NE(server, nullptr);
  Display* display = server->display();
  XFontStruct* fixed = fe_FixedFont;
  auto scan = [&] {
    fe_ScanFonts(display);
    if (fe_FixedFont && fe_FixedFont != fixed) XFreeFont(display, fe_FixedFont);
    fe_FixedFont = fixed;
    return DumpFontTable();
  };
  std::string asked = scan();
  ASSERT_NE(asked.find("Times (Adobe)"), std::string::npos);
  fe_RequestServerFonts(display);
  fe_RequestServerFonts(display);  // one request is enough
  int count = 0;
  char** some = XListFonts(display, "-misc-fixed-*", 10, &count);
  EXPECT_GT(count, 0);
  if (some) XFreeFontNames(some);
  XSync(display, False);
  EXPECT_EQ(scan(), asked);
  EXPECT_EQ(scan(), asked) << "the next scan asks again";
}

// A request asked for ahead on a display that then closes is not waited
// for on the next display, though it may open at the same address.
TEST_F(FontTable, RequestOfAClosedDisplayIsForgotten) {
  xvtest::Server* server = xvtest::Server::Get("1024x768x24");
  ASSERT_NE(server, nullptr);
  XFontStruct* fixed = fe_FixedFont;
  auto scan = [&](Display* display) {
    fe_ScanFonts(display);
    if (fe_FixedFont && fe_FixedFont != fixed) XFreeFont(display, fe_FixedFont);
    fe_FixedFont = fixed;
    return DumpFontTable();
  };
  std::string whole = scan(server->display());
  Display* first = XOpenDisplay(DisplayString(server->display()));
  ASSERT_NE(first, nullptr);
  fe_RequestServerFonts(first);
  XCloseDisplay(first);
  Display* second = XOpenDisplay(DisplayString(server->display()));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(scan(second), whole);
  // Nor is the charset list of font sets made on a display closed since the
  // scan.
  XCloseDisplay(second);
  fe_LocaleFontSetCharsetList();
  EXPECT_EQ(scan(server->display()), whole);
}

TEST(FontFaceList, SplitsAtCommasOutsideQuotes) {
  struct {
    const char* list;
    std::vector<std::string> faces;
  } cases[] = {
      {"'Times New Roman', helvetica ,serif", {"Times New Roman", "helvetica", "serif"}},
      {",, \"A, B\" ,'C'", {"A, B", "C"}},
      {"  ", {}},
      {"'unclosed, x", {"'unclosed, x"}},
      {"a,'b\"c',d", {"a", "b\"c", "d"}},
      {"Times, ''", {"Times"}},  // an empty face is no face
      {"\"\", '' ,x", {"x"}},
  };
  for (auto& c : cases) {
    EXPECT_EQ(fe_SplitFaces(c.list), c.faces) << c.list;
    std::vector<std::string> walked;
    for (char* face = fe_NextFace(c.list); face; face = fe_NextFace(nullptr)) walked.push_back(face);
    EXPECT_EQ(walked, c.faces) << c.list;
  }
}

TEST(FontKinds, CharsetRowsGiveTypesKindsAndFullIds) {
  struct {
    int index, type, kind, fullId;
  } cases[] = {
      {2, 1, 0, 2},    {5, 4, 3, 261},  {7, 4, 6, 263},  {8, 4, 2, 264},  {9, 4, 5, 265}, {12, 4, 4, 1292},
      {26, 2, 1, 282}, {34, 4, 7, 290}, {51, 2, 1, 819}, {54, 1, 0, 566}, {38, 1, 0, 38}, {66, 1, 0, 66},
  };
  for (auto& c : cases) {
    EXPECT_EQ(fe_CharsetFontType(c.index), c.type) << c.index;
    EXPECT_EQ(fe_CharsetFontKind(c.index), c.kind) << c.index;
    EXPECT_EQ(fe_CharsetFullId(c.index), c.fullId) << c.index;
  }
  EXPECT_EQ(fe_CharsetIndex(0x143), 2);  // index 67 and above count as iso-8859-1
  EXPECT_EQ(fe_FontKinds[3].fontCount, 4);
  EXPECT_EQ(fe_FontKinds[5].fontCount, 3);
}

TEST(FontFallbacks, TableIsSortedAndEveryRowIsFound) {
  int charsets = 0, ignored = 0;
  for (int i = 0; i < fe_FontFallbackCount; ++i) {
    const fe_FontFallback& row = fe_FontFallbacks[i];
    if (i > 0) {
      const fe_FontFallback& before = fe_FontFallbacks[i - 1];
      int c = std::strcmp(before.category, row.category);
      EXPECT_TRUE(c < 0 || (c == 0 && std::strcmp(before.key, row.key) < 0)) << row.key;
    }
    EXPECT_EQ(fe_FontFallbackValue(row.category, row.key), row.value) << row.key;
    if (!std::strcmp(row.category, "charset")) {
      ++charsets;
      ignored += !std::strcmp(row.value, "x-ignore");
    }
  }
  EXPECT_EQ(charsets, 111);
  EXPECT_EQ(ignored, 75);
  EXPECT_STREQ(fe_FontFallbackValue("face", "demibold-i"), "boldItalic");
  EXPECT_STREQ(fe_FontFallbackValue("defaultFont", "UTF-8.fixed"), "zqPseudoFont-courier-100-noscale");
  EXPECT_STREQ(fe_FontFallbackValue("unicodeFont", "times.jis_x0208-1983"), "mincho");
  EXPECT_EQ(fe_FontFallbackValue("charset", "iso8859-15"), nullptr);
}

}  // namespace

namespace {

TEST_F(FontTable, FontPreferencesRoundTrip) {
  for (const char* name : {"-adobe-times-medium-r-normal--10-100-75-75-p-60-iso8859-1",
                           "-adobe-times-medium-r-normal--14-140-75-75-p-60-iso8859-1",
                           "-adobe-courier-medium-r-normal--10-100-75-75-m-60-iso8859-1",
                           "-adobe-courier-medium-r-normal--12-120-75-75-m-60-iso8859-1",
                           "-misc-fixed-medium-r-normal--13-120-75-75-c-60-koi8-r"})
    ASSERT_TRUE(fe_AddListedFont(name));
  fe_SortFontTable();
  fe_ApplyFontDefaults();
  fe_ApplyFontPreferences("koi8-r",
                          "adobe-times-140-noscale-prop-iso-8859-1\n,adobe-courier-120-noscale-fixed-iso-8859-1,");
  EXPECT_STREQ(fe_DefaultCharsetName(), "koi8-r");
  EXPECT_EQ(fe_DefaultFace(2, 0)->steps[2]->size, 140);
  EXPECT_EQ(fe_DefaultFace(2, 1)->steps[2]->size, 120);
  char* text = fe_FontSpecListText();
  ASSERT_NE(text, nullptr);
  std::string spec(text);
  free(text);
  for (const char* line : {"adobe-times-140-noscale-prop-iso-8859-1,", "adobe-courier-120-noscale-fixed-iso-8859-1,"})
    EXPECT_NE(spec.find(line), std::string::npos) << spec;
  EXPECT_EQ(spec.find('\n'), std::string::npos);
  // What was written reads back to the same defaults.
  fe_ApplyFontPreferences("", "adobe-times-100-noscale-prop-iso-8859-1,");
  EXPECT_EQ(fe_DefaultFace(2, 0)->steps[2]->size, 100);
  fe_ApplyFontPreferences(nullptr, spec.c_str());
  EXPECT_EQ(fe_DefaultFace(2, 0)->steps[2]->size, 140);
  EXPECT_STREQ(fe_DefaultCharsetName(), "koi8-r");
}

}  // namespace
