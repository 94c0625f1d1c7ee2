// The built-in icon table on a real 24-bit server: the compiled-in pictures'
// numbers, sizes and file names, the groups that load together when one
// icon is asked for, installed files replacing the editor's pictures, the
// monochrome option, the window-manager icon of each window kind and the
// security indicators.
#include <gtest/gtest.h>
#include "xview/tests/xvfixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include <X11/Xresource.h>

#include "xview/xvicon.h"
#include "xview/xvimage.h"

namespace {

// Looks up compiled-in pictures by icon number, which needs no server; the tests below build
// pixmaps from them into the global table fe_icons and check what arrives there. A loader leaves
// an entry alone once it is built, so those tests clear the table whenever they need a fresh load.
// Resources are read while loading, so they have to be set before it.
TEST(IconTable, NumbersSizesAndNamesOfTheCompiledInPictures) {
  struct Case {
    int icon, width, height;
    const char* name;  // null: no replacement file
  };
  const Case cases[] = {
      {17, 29, 32, nullptr},
      {18, 29, 32, nullptr},
      {21, 29, 32, nullptr},
      {20, 32, 32, nullptr},
      {180, 50, 51, nullptr},
      {195, 50, 50, nullptr},
      {65, 20, 21, nullptr},
      {73, 20, 21, nullptr},
      {113, 52, 31, "A_Signed"},
      {117, 52, 31, "A_EncrypBad"},
      {118, 51, 31, "M_Attach"},
      {125, 50, 30, "M_UnverSig"},
      {128, 24, 29, "M_ToggleAttach"},
      {130, 25, 12, "M_ShowAllRecips"},
      {131, 12, 12, "M_ShowShortRecips"},
      {97, 20, 18, "ed_target"},
      {100, 20, 21, "ed_tage"},
      {282, 20, 18, "ed_new"},
      {283, 20, 18, "ed_new.i"},
      {284, 34, 32, "ed_new.pt"},
      {285, 34, 32, "ed_new.pt"},
      {318, 20, 18, "ed_publish"},
      {321, 34, 32, "ed_publish.pt"},
      {326, 20, 18, "ed_shrink"},
      {329, 20, 18, "ed_grow.i"},
      {330, 20, 18, "ed_bold"},
      {364, 20, 18, "ed_right"},
      {133, 23, 21, nullptr},
      {149, 23, 21, nullptr},
      {366, 32, 26, "ImgT2T_r"},
      {378, 32, 26, "ImgWL_r"},
  };
  for (const Case& c : cases) {
    const fe_IconBits* bits = fe_BuiltinIconBits(c.icon);
    ASSERT_NE(bits, nullptr) << c.icon;
    EXPECT_EQ(bits->width, c.width) << c.icon;
    EXPECT_EQ(bits->height, c.height) << c.icon;
    if (c.name) EXPECT_STREQ(fe_BuiltinIconName(c.icon), c.name) << c.icon;
    else EXPECT_EQ(fe_BuiltinIconName(c.icon), nullptr) << c.icon;
  }
  // News icons have no pictures; numbers outside the table have none.
  for (int icon : {33, 40, 54, 96, 101, 102, 112, 129, -1, kFeIconCount}) {
    // kFeIconCount is the first number past the table and -1 lies just below it, so both ends of
    // the range check are tried.
    EXPECT_EQ(fe_BuiltinIconBits(icon), nullptr) << icon;
    EXPECT_EQ(fe_BuiltinIconData(icon), nullptr) << icon;
  }
  // Pictures are opaque somewhere and use palette indices only.
  for (int icon : {18, 113, 282, 366}) {
    const fe_IconBits* b = fe_BuiltinIconBits(icon);
    int opaque = 0;
    for (int i = 0; i < b->width * b->height; ++i) {
      EXPECT_LT(b->indices[i], 36);
      // The mask has one bit per pixel, lowest bit first, with rows padded to whole bytes. For a
      // width of 29 a row takes (29 + 7) / 8 = 4 bytes, so pixel 40, at row 1 and column 11, is
      // bit 3 of byte 4 + 1 = 5.
      opaque += (b->mask[(i / b->width) * ((b->width + 7) / 8) + (i % b->width) / 8] >> ((i % b->width) % 8)) & 1;
    }
    EXPECT_GT(opaque, b->width * b->height / 4) << icon;
  }
}

// Clears fe_icons before and after each test, because the table is global and icons built by one
// test would otherwise pass for those of the next. Contexts made through Context are collected and
// freed at the end.
class IconGroups : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = xvtest::Server::Get("1024x768x24");
    ASSERT_NE(server_, nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    for (fe_IconPixmaps& e : fe_icons) e = {};
  }
  void TearDown() override {
    for (ViewContext* c : contexts_) xvtest::FreeContext(c);
    for (fe_IconPixmaps& e : fe_icons) e = {};
  }
  ViewContext* Context(uint32_t type) {
    ViewContext* c = xvtest::NewContext(server_, type);
    contexts_.push_back(c);
    return c;
  }
  // Puts one "name: value" line into the display's database. A later line with the same name
  // replaces the earlier one, which is how tests set an option back.
  void SetResource(const std::string& line) {
    XrmDatabase db = XtDatabase(server_->display());
    XrmPutLineResource(&db, line.c_str());
  }
  // Fetches the pixmap from the server and collects its distinct 24-bit colours. The rectangle
  // must lie inside the pixmap, or the X server answers with an error.
  std::set<unsigned long> Colours(Pixmap p, int width, int height) {
    XImage* image = XGetImage(server_->display(), p, 0, 0, width, height, AllPlanes, ZPixmap);
    std::set<unsigned long> seen;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) seen.insert(XGetPixel(image, x, y) & 0xffffff);
    XDestroyImage(image);
    return seen;
  }
  // Both ends are included and the numbers come out ascending, so the result can be compared
  // directly with a list built in the same order.
  std::vector<int> Built(int first, int last) {
    std::vector<int> out;
    for (int n = first; n <= last; ++n)
      if (fe_icons[n].pixmap) out.push_back(n);
    return out;
  }
  xvtest::Server* server_ = nullptr;
  std::vector<ViewContext*> contexts_;
};

TEST_F(IconGroups, AskingForOneIconBuildsItsGroupOnly) {
  ViewContext* c = Context(VC_Browser);
  struct Case {
    int asked, first, last;  // the group that is then built
  };
  // 112 and 96 have no picture of their own, yet asking for them loads the group that follows: 113
  // to 125 and 97 to 100.
  const Case cases[] = {{70, 65, 73}, {112, 113, 125}, {131, 128, 131}, {96, 97, 100}};
  for (const Case& k : cases) {
    for (fe_IconPixmaps& e : fe_icons) e = {};
    fe_LoadIconGroupFor(c, k.asked);
    // Scans the whole table, not just the group, so an icon built outside the group makes the
    // comparison fail.
    std::vector<int> built = Built(0, kFeIconCount - 1);
    std::vector<int> want;
    for (int n = k.first; n <= k.last; ++n)
      if (fe_BuiltinIconBits(n)) want.push_back(n);
    EXPECT_EQ(built, want) << k.asked;
    const fe_IconBits* b = fe_BuiltinIconBits(k.first);
    EXPECT_EQ(fe_icons[k.first].width, b->width);
    int32_t w = 0, h = 0;
    fe_IconSize(k.first, &w, &h);
    EXPECT_EQ(w, b->width);
    EXPECT_EQ(h, b->height);
  }
  // A news icon has no loader; the display interface then reports the
  // not-found icon's size once the window icons are built.
  for (fe_IconPixmaps& e : fe_icons) e = {};
  fe_LoadIconGroupFor(c, 40);
  EXPECT_TRUE(Built(0, kFeIconCount - 1).empty());
  int32_t w = 0, h = 0;
  // With nothing built yet the width reported is 50. Once the group of icon 18 is loaded, the same
  // question gives 29 by 32, the size of picture 18.
  fe_IconDimensions(nullptr, 14, c, &w, &h, 40);
  EXPECT_EQ(w, 50);
  fe_LoadIconGroupFor(c, 18);
  fe_IconDimensions(nullptr, 14, c, &w, &h, 40);
  EXPECT_EQ(w, 29);
  EXPECT_EQ(h, 32);
  // Built once: asking again keeps the pixmaps.
  Pixmap first = fe_icons[18].pixmap;
  fe_LoadIconGroupFor(c, 17);
  EXPECT_EQ(fe_icons[18].pixmap, first);
}

TEST_F(IconGroups, InstalledFilesReplaceTheEditorsPictures) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/xvicontable-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  auto write = [&](const char* name, const char* text) {
    FILE* f = fopen((std::string(dir) + "/" + name).c_str(), "w");
    fputs(text, f);
    fclose(f);
  };
  // The first string gives 4 columns, 2 rows, 1 colour and 1 character per pixel. The built-in
  // bold picture is 20 wide, so a width of 4 proves the file was used.
  write("ed_bold.xpm", "\"4 2 1 1\", \"a c #FF0000\", \"aaaa\", \"aaaa\"");
  SetResource(std::string("Corvanis.appDir: ") + dir);
  EXPECT_EQ(fe_EditorAlignmentIcon(Context(VC_Browser), 366, 0, 0), None) << "only editor windows";
  ViewContext* editor = Context(VC_Editor);
  // Asking for one alignment icon also builds the editor's buttons, so entries such as 330 can be
  // checked without being asked for.
  Pixmap top = fe_EditorAlignmentIcon(editor, 366, 0, 0);
  SetResource("Corvanis.appDir: /usr/lib/X11/corvanis");
  EXPECT_NE(top, None);
  EXPECT_EQ(top, fe_icons[366].pixmap);
  EXPECT_EQ(fe_icons[330].width, 4);  // the bold button's file
  EXPECT_EQ(Colours(fe_icons[330].pixmap, 4, 2), (std::set<unsigned long>{0xff0000}));
  // The directory has no file for this one, so the fallback to the compiled-in picture is made
  // icon by icon.
  EXPECT_EQ(fe_icons[332].width, 20);  // italic keeps its picture
  for (int n : {282, 283, 326, 364, 378}) EXPECT_NE(fe_icons[n].pixmap, None) << n;
  // Icon 330 is built by now, so None here comes from its number and not from an empty entry.
  EXPECT_EQ(fe_EditorAlignmentIcon(editor, 330, 0, 0), None) << "not an alignment icon";
  // The file goes first, since rmdir removes only an empty directory.
  unlink((std::string(dir) + "/ed_bold.xpm").c_str());
  rmdir(dir);
}

TEST_F(IconGroups, BothLargeNewDocumentPicturesComeFromOneFile) {
  char dir[] = "/tmp/xvicontable-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/ed_new.pt.xpm";
  FILE* f = fopen(path.c_str(), "w");
  fputs("\"3 3 1 1\", \"b c #0000FF\", \"bbb\", \"bbb\", \"bbb\"", f);
  fclose(f);
  SetResource(std::string("Corvanis.appDir: ") + dir);
  Widget top = reinterpret_cast<Widget>(Context(VC_Editor)->feData->shell);
  // Builds the two entries directly, without the group loader. Both have the name "ed_new.pt", and
  // the compiled-in picture goes along as the fallback; it is 34 wide, so a width of 3 shows the
  // file won.
  for (int n : {284, 285})
    fe_MakeWidgetIcon(top, 0, 0, &fe_icons[n], fe_BuiltinIconName(n), fe_BuiltinIconBits(n), false);
  SetResource("Corvanis.appDir: /usr/lib/X11/corvanis");
  for (int n : {284, 285}) {
    EXPECT_EQ(fe_icons[n].width, 3) << n;
    EXPECT_EQ(Colours(fe_icons[n].pixmap, 3, 3), (std::set<unsigned long>{0x0000ff})) << n;
  }
  unlink(path.c_str());
  rmdir(dir);
}

TEST_F(IconGroups, ForceMonoBuildsEveryIconInTheWidgetsTwoColours) {
  ViewContext* c = Context(VC_Browser);
  // Two colours other than black and white, so the result shows that they are taken from the
  // context.
  c->feData->defaultForeground = 0x102030;
  c->feData->defaultBackground = 0xf0e0d0;
  SetResource("*forceMono: True");
  fe_LoadIconGroupFor(c, 113);
  // Set back before the checks, because an ASSERT that fails leaves the test at once and would
  // leave the option on.
  SetResource("*forceMono: False");
  for (int n = 113; n <= 125; ++n) {
    ASSERT_NE(fe_icons[n].pixmap, None) << n;
    EXPECT_EQ(fe_icons[n].mask, None) << n;
    std::set<unsigned long> seen = Colours(fe_icons[n].pixmap, fe_icons[n].width, fe_icons[n].height);
    EXPECT_EQ(seen, (std::set<unsigned long>{0x102030, 0xf0e0d0})) << n;
  }
  // Without the option the same group has its colours and masks.
  for (fe_IconPixmaps& e : fe_icons) e = {};
  fe_LoadIconGroupFor(c, 113);
  EXPECT_NE(fe_icons[113].mask, None);
  EXPECT_GT(Colours(fe_icons[113].pixmap, 52, 31).size(), 2u);
}

TEST_F(IconGroups, EachWindowKindGetsItsWindowManagerIcon) {
  struct Case {
    uint32_t type;
    bool flag;
    int icon;
  };
  // The flag matters for mail windows: VC_Mail takes 184 with it and 185 without.
  const Case cases[] = {
      {VC_Browser, false, 180}, {VC_Mail, true, 184},       {VC_Mail, false, 185},        {VC_Message, true, 184},
      {VC_Compose, false, 197}, {VC_Bookmarks, false, 182}, {VC_AddressBook, false, 181}, {VC_Editor, false, 186},
      {VC_Search, false, 198},  {VC_Other19, false, 198},   {VC_History, false, 194},     {VC_Download, false, 187},
  };
  for (const Case& k : cases) {
    ViewContext* c = Context(k.type);
    fe_SetShellIconForContext(c, k.flag);
    Pixmap pixmap = None, mask = None;
    XtVaGetValues(reinterpret_cast<Widget>(c->feData->shell), XtNiconPixmap, &pixmap, XtNiconMask, &mask, nullptr);
    EXPECT_EQ(pixmap, fe_icons[k.icon].pixmap) << k.type << " " << k.flag;
    // The comparison above would also hold if both sides were None, so this check makes sure an
    // icon was really set.
    EXPECT_NE(pixmap, None);
    EXPECT_NE(mask, None) << "window managers get a mask with every icon";
  }
  EXPECT_EQ(fe_icons[180].height, 51);
}

TEST_F(IconGroups, TheMonoPolicyDrawsWindowIconsInBlackAndWhite) {
  ViewContext* c = Context(VC_Browser);
  SetResource("*wmIconPolicy: MONO");
  fe_LoadIconGroupFor(c, 180);
  // The policy counts while the icons are built, so it can be put back before the finished pixmap
  // is examined.
  SetResource("*wmIconPolicy: color");
  EXPECT_EQ(Colours(fe_icons[180].pixmap, 50, 51), (std::set<unsigned long>{0x000000, 0xffffff}));
  // Without clearing, the black and white pixmap would be kept and the second load would change
  // nothing.
  for (fe_IconPixmaps& e : fe_icons) e = {};
  fe_LoadIconGroupFor(c, 180);
  EXPECT_GT(Colours(fe_icons[180].pixmap, 50, 51).size(), 2u) << "a colour display's default";
}

TEST_F(IconGroups, SecurityIndicatorsByKind) {
  Widget top = server_->top();
  struct Case {
    int kind, icon;
  };
  // Kinds 1 and 2 have pictures of their own, 172 and 170, while 0 and 3 share 171.
  for (Case k : {Case{1, 172}, Case{2, 170}, Case{0, 171}, Case{3, 171}}) {
    int32_t w = 0, h = 0;
    Pixmap p = fe_SecurityIcon(top, &w, &h, k.kind);
    EXPECT_NE(p, None);
    EXPECT_EQ(p, fe_icons[k.icon].pixmap) << k.kind;
    EXPECT_EQ(w, fe_BuiltinIconBits(k.icon)->width);
    EXPECT_EQ(h, fe_BuiltinIconBits(k.icon)->height);
  }
  EXPECT_NE(fe_icons[20].pixmap, None) << "the insecure picture comes with the group";
  // Without a widget the answer is None, and null size pointers are accepted in that case.
  EXPECT_EQ(fe_SecurityIcon(nullptr, nullptr, nullptr, 1), None);
}

}  // namespace
