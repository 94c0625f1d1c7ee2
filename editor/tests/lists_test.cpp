/*
 * Checks the font face and colour lists, read as runs of strings, and how colours convert between
 * bytes, packed integers and list indexes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor/edtcolor.h"
#include "editor/edtlists.h"

namespace {

// The strings lie end to end, each with its own terminator, and an empty one ends the run, so no
// entry can itself be empty.
std::vector<std::string> Entries(const char* run) {
  std::vector<std::string> out;
  for (const char* p = run; *p; p += strlen(p) + 1) out.push_back(p);
  return out;
}

TEST(EditLists, FontFacesFromTheMessages) {
  EXPECT_EQ(Entries(FontFaceMenu()),
            (std::vector<std::string>{"Variable Width", "Fixed Width", "Helvetica", "Times", "Courier"}));
  EXPECT_EQ(Entries(FontFaceValues()),
            (std::vector<std::string>{" ", " ", "Arial,Helvetica", "Times New Roman,Times", "Courier New,Courier"}));
  // A name found whole in a face list gives that full list; "Cour" is only the beginning of one
  // and comes back as given.
  EXPECT_STREQ(FullFontFace("Arial"), "Arial,Helvetica");
  EXPECT_STREQ(FullFontFace("_Times"), "Times New Roman,Times");
  EXPECT_STREQ(FullFontFace("Courier New"), "Courier New,Courier");
  EXPECT_STREQ(FullFontFace("Cour"), "Cour");
}

TEST(EditLists, ColourListHasFortyNineDistinctEntries) {
  std::vector<std::string> colors = Entries(ColorList());
  ASSERT_EQ(colors.size(), 49u);
  EXPECT_EQ(colors.front(), "0,0,0,Default color");
  EXPECT_EQ(colors.back(), "51,0,51,#330033");
  uint8_t rgb[3];
  // Starts at 1 because entry 0 carries a label instead of its hex value.
  for (int i = 1; i < 49; i++) {
    const char* name = ColorOfIndex(rgb, i);
    ASSERT_NE(name, nullptr);
    char hex[8];
    snprintf(hex, sizeof hex, "#%02X%02X%02X", rgb[0], rgb[1], rgb[2]);
    EXPECT_STREQ(name, hex) << i;  // each name is its own value
    EXPECT_EQ(IndexOfColor(rgb), i) << i;
  }
  EXPECT_STREQ(ColorOfIndex(rgb, 1), "#FFFFFF");
  EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 3 * 255);
  EXPECT_STREQ(ColorOfIndex(rgb, 0), "Default color");
  EXPECT_EQ(ColorOfIndex(rgb, -1), nullptr);
  EXPECT_EQ(ColorOfIndex(rgb, 49), nullptr);
  const uint8_t odd[3] = {1, 2, 3};
  EXPECT_EQ(IndexOfColor(odd), -1);
  EXPECT_STREQ(ParseColorEntry(rgb, "1,2"), "2");
}

TEST(EditLists, ColourValues) {
  EXPECT_FALSE(EditColor::FromPacked(-1).IsDefined());
  EXPECT_EQ(EditColor::FromPacked(-1).Packed(), -1);
  for (int32_t v : {0, 0x123456, 0xFFFFFF}) EXPECT_EQ(EditColor::FromPacked(v).Packed(), v);
  // Parts are clamped to 0 to 255: 300 becomes FF, -4 becomes 00, and 7 stays.
  EditColor c = EditColor::FromInts(300, -4, 7);
  EXPECT_EQ(c.Packed(), 0xFF0007);
  uint8_t* bytes = c.NewColorBytes();
  EXPECT_EQ(EditColor::FromBytes(bytes), c);
  delete[] bytes;
  // An undefined colour has no bytes, so there is no array to delete.
  EXPECT_EQ(EditColor().NewColorBytes(), nullptr);
}

}  // namespace
