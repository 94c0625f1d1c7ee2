// Client-side image maps: coordinate lists, the shapes' hit tests, area
// order, and maps found by name on the page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "layout/lomap.h"
#include "layout_harness.h"

using lotest::TestView;

namespace {

// Checks coordinate parsing, the hit tests of single shapes, and the link a point on a loaded
// page's image gives. Coords runs the parser alone, copies its values into a vector and frees the
// parser's array, so a case compares plain lists. The shape cases fill an area by hand and need no
// page. The page tests load markup through MapView and look points up on the first image, so they
// cover map names, area order and link records together.
std::vector<int32_t> Coords(const char* text) {
  int32_t n = 0;
  int32_t* c = LO_ParseCoords(text, &n);
  std::vector<int32_t> out(c, c + n);
  free(c);
  return out;
}

TEST(ImageMaps, CoordinateLists) {
  using V = std::vector<int32_t>;
  EXPECT_EQ(Coords("1 2 3 4"), (V{1, 2, 3, 4}));
  EXPECT_EQ(Coords("1,2,3,4"), (V{1, 2, 3, 4}));
  EXPECT_EQ(Coords("  1 , 2 , 3 , 4"), (V{1, 2, 3, 4}));
  // A place left empty between two commas still counts as a value and reads as 0, so the values
  // after it keep their positions.
  EXPECT_EQ(Coords("1,,3"), (V{1, 0, 3}));
  EXPECT_EQ(Coords("5,6,"), (V{5, 6, 0}));
  EXPECT_EQ(Coords("   "), V{});
  EXPECT_EQ(Coords(nullptr), V{});
  // Text that is no number reads as one 0, and the 7 behind the letter adds no third value.
  EXPECT_EQ(Coords("-3 x7"), (V{-3, 0}));
}

struct HitCase {
  int16_t shape;
  const char* coords;
  int32_t x, y;
  bool hit;
};

// clang-format off
const HitCase kHits[] = {
  {LO_AREA_RECT, "10,10,0,0", 5, 5, false},       // reversed corners: nothing
  {LO_AREA_RECT, "0,0,10,10", 10, 10, true},
  {LO_AREA_RECT, "0,0,10,10", 0, 0, true},
  {LO_AREA_RECT, "0,0,10,10", 11, 5, false},
  {LO_AREA_RECT, "0,0,10", 5, 5, false},          // too few values
  {LO_AREA_CIRCLE, "5,5,0", 5, 5, true},          // radius 0: the centre only
  {LO_AREA_CIRCLE, "5,5,0", 5, 6, false},
  {LO_AREA_CIRCLE, "0,0,5", 3, 4, true},
  {LO_AREA_CIRCLE, "0,0,5", 4, 4, false},
  {LO_AREA_CIRCLE, "0,0,-5", 0, 0, false},
  {LO_AREA_POLY, "0,0,10,0,10", 8, 0, false},   // five values: two pairs
  {LO_AREA_POLY, "0,0,10,0,10,10", 8, 2, true},
  {LO_AREA_POLY, "0,0,10,0,10,10", 2, 8, false},
  {LO_AREA_DEFAULT, "", 1000, -5, true},
  {LO_AREA_UNKNOWN, "0,0,10,10", 5, 5, false},
};
// clang-format on

TEST(ImageMaps, Shapes) {
  for (const HitCase& c : kHits) {
    LO_ImageMapArea a{};
    a.shape = c.shape;
    a.coords = LO_ParseCoords(c.coords, &a.coordCount);
    // The edge belongs to the shape: for circle 0,0,5 the point 3,4 gives 9 + 16 = 25, equal to 5
    // squared, and hits, while 4,4 gives 32 and misses.
    EXPECT_EQ(LO_AreaContains(&a, c.x, c.y), c.hit) << c.shape << " " << c.coords << " at " << c.x << "," << c.y;
    // The area lives on the stack, but its coordinate array comes from the parser and has to be
    // freed in each round.
    free(a.coords);
  }
}

struct MapView : TestView {
  LO_Item* Image() {
    for (LO_Item* e : Elements())
      if (e->type == LO_IMAGE) return e;
    return nullptr;
  }
  std::string At(int32_t x, int32_t y) {
    LO_LinkRecord* l = LO_MapAreaAtPoint(&context, Image(), x, y);
    // A dash stands for no link, whether no area holds the point or the area that does has no
    // HREF.
    return l ? l->address : "-";
  }
};

TEST(ImageMaps, FirstContainingAreaDecides) {
  MapView view;
  view.Load(
      "<MAP NAME=\" m \"><AREA COORDS=\"0,0,9,9\"><AREA HREF=a.html COORDS=\"0 0 19 19\" TARGET=\" _top \">"
      "<AREA SHAPE=circle COORDS=50,50,5 HREF=\" c.html \" ALT=\"circle\ttext\"></MAP>"
      "<MAP NAME=d><AREA SHAPE=default HREF=all.html><AREA HREF=never.html COORDS=0,0,5,5></MAP>"
      "<IMG SRC=x.gif USEMAP=#m WIDTH=100 HEIGHT=100>");
  ASSERT_NE(view.Image(), nullptr);
  EXPECT_EQ(view.At(5, 5), "-");  // an area without HREF hides what follows
  EXPECT_EQ(view.At(15, 15), "http://host/a.html");
  // From the centre 50,50 the point is 2 and 1 away: 4 + 1 = 5, well inside 5 squared.
  EXPECT_EQ(view.At(52, 51), "http://host/c.html");
  EXPECT_EQ(view.At(80, 80), "-");
  LO_LinkRecord* a = LO_MapAreaAtPoint(&view.context, view.Image(), 15, 15);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->target, "_top");
  LO_LinkRecord* c = LO_MapAreaAtPoint(&view.context, view.Image(), 50, 50);
  ASSERT_NE(c, nullptr);
  // The tab inside the ALT text is dropped without a blank in its place, so the two words join.
  EXPECT_STREQ(c->altText, "circletext");
}

TEST(ImageMaps, TheLaterMapOfANameIsUsedAndNamesKeepTheirCase) {
  MapView view;
  view.Load(
      "<IMG SRC=x.gif USEMAP=#m WIDTH=10 HEIGHT=10><MAP NAME=m><AREA SHAPE=default HREF=old.html></MAP>"
      "<MAP NAME=m><AREA SHAPE=default HREF=new.html></MAP><MAP NAME=M><AREA SHAPE=default HREF=case.html></MAP>");
  // The image comes before the maps in the markup, so its USEMAP has to find a map that is read
  // later.
  EXPECT_EQ(view.At(1, 1), "http://host/new.html");
  int maps = 0;
  for (LO_ImageMap* m = view.Page()->imageMaps; m; m = m->next) ++maps;
  // The second m takes the place of the first instead of adding to the list, and M counts as a
  // name of its own: three MAPs leave two entries.
  EXPECT_EQ(maps, 2);
}

TEST(ImageMaps, AreasOutsideAMapAndMapsWithoutANameAreIgnored) {
  MapView view;
  view.Load("<AREA HREF=stray.html><MAP><AREA SHAPE=default HREF=x.html></MAP><IMG SRC=x.gif USEMAP=#m>");
  EXPECT_EQ(view.Page()->imageMaps, nullptr);
  EXPECT_EQ(view.Page()->linkCount, 0);
}

}  // namespace
