// Client-side image maps: MAP and AREA define named maps; a point inside an
// image that names a map (USEMAP) becomes the link of the first area that
// contains it.
#pragma once

#include <cstdint>

#include "layout/layout.h"

struct ViewContext;

enum : int16_t { LO_AREA_UNKNOWN = 0, LO_AREA_DEFAULT = 1, LO_AREA_RECT = 2, LO_AREA_CIRCLE = 3, LO_AREA_POLY = 4 };

struct LO_ImageMapArea {
  int16_t shape;
  int16_t altLength;
  char* altText;  // or null
  int32_t* coords;
  int32_t coordCount;
  LO_LinkRecord* anchor;  // in the page's anchor list; null without HREF
  LO_ImageMapArea* next;
};

struct LO_ImageMap {
  char* name;  // compared exactly
  LO_ImageMapArea* first;
  LO_ImageMapArea* last;
  LO_ImageMap* next;
};

// The link of the area at (x, y), relative to the image, of the map the
// image names; null when no area (or one without HREF) takes the point.
LO_LinkRecord* LO_MapAreaAtPoint(ViewContext* context, LO_Item* image, int32_t x, int32_t y);
// Frees the map with its areas; the next map.
LO_ImageMap* LO_FreeImageMap(LO_ImageMap* map);
// The coordinate list of COORDS (a new array, null when empty) and its
// count.
int32_t* LO_ParseCoords(const char* text, int32_t* count);
// Whether the area contains the point.
bool LO_AreaContains(const LO_ImageMapArea* area, int32_t x, int32_t y);
