// Client-side image maps: the maps a page defines (newest first, at most one
// being defined), their areas in document order, and the hit test of a
// point against them.
#include "layout/lomap.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "layout/lointernal.h"
#include "net/neturlutil.h"
#include "runtime/viewcontext.h"

namespace {

// Surrounding white space goes, inner white space other than blanks is
// dropped.
void Trim(char* text) {
  // Null is let through, so callers can pass an absent attribute's value straight in.
  if (!text) return;
  char* w = text;
  for (char* r = text; *r; ++r)
    if (*r == ' ' || !isspace(static_cast<unsigned char>(*r))) *w++ = *r;
  *w = 0;
  // The first pass left blanks as the only white space, so blanks are all the two loops look for.
  // "\n a\tb " becomes " ab " and then "ab"; text of white space alone ends up empty, not null.
  char* start = text;
  while (*start == ' ') ++start;
  size_t n = strlen(start);
  while (n && start[n - 1] == ' ') --n;
  // The ranges can overlap, hence memmove. The terminator is not among the n bytes moved and is
  // written afterwards.
  memmove(text, start, n);
  text[n] = 0;
}

// The anchors are left alone: those link records belong to the page's anchor list and may outlive
// the area.
void FreeAreas(LO_ImageMapArea* a) {
  while (a) {
    LO_ImageMapArea* next = a->next;
    free(a->altText);
    free(a->coords);
    free(a);
    a = next;
  }
}

// The cast keeps bytes above 127 from reaching isspace as negative values. The terminating zero is
// not white space, so loops that skip with this stop at the end of the text.
bool Space(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

// Even-odd rule: counts the edges that cross the horizontal line through the point at or to the
// right of it; an odd count means inside. For the square 0,0,10,0,10,10,0,10 and the point (5,5),
// only the edge at x = 10 counts, so the point is inside.
bool InPolygon(const int32_t* c, int32_t n, int32_t x, int32_t y) {
  // An odd last number has no partner and is ignored. The early return also keeps a null array
  // from being read.
  int32_t points = n / 2;
  if (points < 3) return false;
  bool inside = false;
  for (int32_t i = 0; i < points; ++i) {
    int64_t x1 = c[2 * i], y1 = c[2 * i + 1];
    // The last point joins back to the first, so the list need not repeat it.
    int32_t j = (i + 1) % points;
    int64_t x2 = c[2 * j], y2 = c[2 * j + 1];
    // Only an edge with exactly one end above the line goes on. A corner lying on the line is thus
    // not counted twice, and horizontal edges drop out, which keeps the divisor below from being
    // zero.
    if ((y1 < y) == (y2 < y)) continue;
    int64_t cross = x1;
    // With both ends on the same side of x, x1 alone tells the side. Otherwise the crossing is
    // interpolated: for the edge (0,0)-(10,10) and y = 4 it is 0 - (-4) * 10 / 10 = 4.
    if ((x1 < x) != (x2 < x)) cross = x1 - (y1 - y) * (x2 - x1) / (y2 - y1);
    if (cross >= x) inside = !inside;
  }
  return inside;
}

}  // namespace

// Each item becomes one number: strtol reads its leading digits, the rest up to a separator is
// skipped, and an item without digits gives 0. So "50%" is 50 and "1,,2" is 1, 0, 2. The caller
// frees the array.
int32_t* LO_ParseCoords(const char* text, int32_t* count) {
  *count = 0;
  if (!text) return nullptr;
  const char* p = text;
  while (Space(*p)) ++p;
  if (!*p) return nullptr;
  int32_t capacity = 8;
  auto* out = static_cast<int32_t*>(malloc(sizeof(int32_t) * capacity));
  if (!out) return nullptr;
  for (;;) {
    while (Space(*p)) ++p;
    int32_t value = static_cast<int32_t>(strtol(p, nullptr, 10));
    while (*p && *p != ',' && !Space(*p)) ++p;
    if (*count == capacity) {
      capacity *= 2;
      auto* grown = static_cast<int32_t*>(realloc(out, sizeof(int32_t) * capacity));
      // A failed realloc leaves the old block allocated, so it is freed here and the count goes
      // back to match the null result.
      if (!grown) {
        free(out);
        *count = 0;
        return nullptr;
      }
      out = grown;
    }
    out[(*count)++] = value;
    // One separator: white space, a comma, or white space around one comma.
    bool comma = false;
    while (Space(*p)) ++p;
    if (*p == ',') {
      comma = true;
      ++p;
      while (Space(*p)) ++p;
    }
    if (!*p) {
      // A comma at the end announces one more, empty item: "5," gives 5 and 0.
      if (comma) {
        if (*count == capacity) {
          // One more slot is enough, since the loop ends here. If it can't be had, the numbers
          // read so far are still returned.
          auto* grown = static_cast<int32_t*>(realloc(out, sizeof(int32_t) * (capacity + 1)));
          if (!grown) break;
          out = grown;
        }
        out[(*count)++] = 0;
      }
      break;
    }
  }
  return out;
}

// The count is tested before any coordinate is read, because coords is null when COORDS was
// missing or blank.
bool LO_AreaContains(const LO_ImageMapArea* a, int32_t x, int32_t y) {
  const int32_t* c = a->coords;
  switch (a->shape) {
    case LO_AREA_DEFAULT: return true;
    // Left, top, right, bottom, with all four edges counted as inside.
    case LO_AREA_RECT: return a->coordCount >= 4 && c[0] <= x && x <= c[2] && c[1] <= y && y <= c[3];
    case LO_AREA_CIRCLE: {
      if (a->coordCount < 3 || c[2] < 0) return false;
      // Squares are compared in 64 bits, which needs no root. With centre (50,50) and radius 10,
      // the point (56,58) gives 36 + 64 = 100 and is just inside.
      int64_t dx = static_cast<int64_t>(c[0]) - x, dy = static_cast<int64_t>(c[1]) - y, r = c[2];
      return dx * dx + dy * dy <= r * r;
    }
    case LO_AREA_POLY: return InPolygon(c, a->coordCount, x, y);
    default: return false;
  }
}

void LO_OpenImageMap(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  LO_PageState* page = state->page;
  // A MAP inside an open one is ignored; its areas go to the map already open.
  if (page->currentMap) return;
  char* name = LO_TagParamValue(context, tag, "name");
  Trim(name);
  if (!name) return;
  auto* map = static_cast<LO_ImageMap*>(calloc(1, sizeof(LO_ImageMap)));
  if (!map) {
    free(name);
    LO_SetError(state);
    return;
  }
  map->name = name;
  // The map owns the name from here on. Hit tests don't see it until LO_CloseImageMap puts it on
  // the page's list.
  page->currentMap = map;
}

void LO_AddMapArea(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  LO_PageState* page = state->page;
  LO_ImageMap* map = page->currentMap;
  if (!map) return;
  auto* area = static_cast<LO_ImageMapArea*>(calloc(1, sizeof(LO_ImageMapArea)));
  if (!area) {
    LO_SetError(state);
    return;
  }
  char* shape = LO_TagParamValue(context, tag, "shape");
  // A missing SHAPE means a rectangle, while an unrecognised one becomes LO_AREA_UNKNOWN, which
  // LO_AreaContains never matches.
  if (!shape) area->shape = LO_AREA_RECT;
  else if (strcasecmp(shape, "rect") == 0) area->shape = LO_AREA_RECT;
  else if (strcasecmp(shape, "circle") == 0) area->shape = LO_AREA_CIRCLE;
  else if (strcasecmp(shape, "poly") == 0 || strcasecmp(shape, "polygon") == 0) area->shape = LO_AREA_POLY;
  else if (strcasecmp(shape, "default") == 0) area->shape = LO_AREA_DEFAULT;
  else area->shape = LO_AREA_UNKNOWN;
  free(shape);
  if (char* alt = LO_TagParamValue(context, tag, "alt")) {
    int32_t n = LO_StripControlWhitespace(alt, static_cast<int32_t>(strlen(alt)));
    alt[n] = 0;
    area->altText = alt;
    // The length is capped to fit its 16-bit field; the text itself is not cut.
    area->altLength = static_cast<int16_t>(n > 32767 ? 32767 : n);
  }
  char* coords = LO_TagParamValue(context, tag, "coords");
  area->coords = LO_ParseCoords(coords, &area->coordCount);
  free(coords);
  char* href = LO_TagParamValue(context, tag, "href");
  Trim(href);
  if (href) {
    const char* base = page->baseAddress ? page->baseAddress : page->documentAddress;
    char* absolute = base ? NET_ResolveAgainstBase(base, href) : strdup(href);
    free(href);
    char* target = LO_TagParamValue(context, tag, "target");
    Trim(target);
    // A target that is empty or has no valid start counts as absent, so the page's default target
    // applies below.
    if (target && (!*target || !LO_IsNameStart(target))) {
      free(target);
      target = nullptr;
    }
    if (absolute) {
      LO_LinkRecord* link = LO_MakeLinkRecord(state, absolute, target ? target : page->defaultTarget);
      if (link) {
        // A copy, because FreeAreas frees the area's own text.
        if (area->altText) link->altText = strdup(area->altText);
        if (char* suppress = LO_TagParamValue(context, tag, "suppress")) {
          if (strcasecmp(suppress, "true") == 0) link->flags |= 1;
          free(suppress);
        }
        // The anchor is set only once the page's list has taken the link, so an area never points
        // at a dropped record.
        if (LO_AppendLinkRecord(context, state, link)) {
          area->anchor = link;
          LO_RegisterLink(context, state, tag, link);
        } else {
          LO_DropLinkRecord(link);
        }
      }
    }
    free(absolute);
    free(target);
  }
  // Added at the tail even without a link: order decides which of two overlapping areas wins, and
  // an area without one still takes its points.
  if (map->last) map->last->next = area;
  else map->first = area;
  map->last = area;
}

// Leaves page->currentMap as it is; a caller passing that map must clear it, or LO_FreePageMaps
// would free the map twice.
void LO_CloseImageMap(ViewContext*, LO_DocState* state, LO_ImageMap* map) {
  if (!map) return;
  LO_PageState* page = state->page;
  // LO_FreeImageMap returns the following map, so storing that through p also unlinks the old one.
  // Names stay unique on the list, and one removal is enough.
  for (LO_ImageMap** p = &page->imageMaps; *p; p = &(*p)->next)
    if (strcmp((*p)->name, map->name) == 0) {
      *p = LO_FreeImageMap(*p);
      break;
    }
  map->next = page->imageMaps;
  page->imageMaps = map;
}

LO_ImageMap* LO_FreeImageMap(LO_ImageMap* map) {
  if (!map) return nullptr;
  LO_ImageMap* next = map->next;
  FreeAreas(map->first);
  free(map->name);
  free(map);
  return next;
}

void LO_FreePageMaps(LO_PageState* page) {
  for (LO_ImageMap* m = page->imageMaps; m;) m = LO_FreeImageMap(m);
  page->imageMaps = nullptr;
  // A map whose end tag never came is not on the list and needs its own release.
  LO_FreeImageMap(page->currentMap);
  page->currentMap = nullptr;
}

LO_LinkRecord* LO_MapAreaAtPoint(ViewContext* context, LO_Item* image, int32_t x, int32_t y) {
  if (!context || !image || image->type != LO_IMAGE || !image->image.mapName) return nullptr;
  LO_PageState* page = LO_LookupPageState(context->documentId);
  if (!page) return nullptr;
  // Looked up at every query: a later MAP of the same name replaces the one
  // an image found before.
  for (LO_ImageMap* m = page->imageMaps; m; m = m->next) {
    if (strcmp(m->name, image->image.mapName) != 0) continue;
    for (LO_ImageMapArea* a = m->first; a; a = a->next)
      if (LO_AreaContains(a, x, y)) return a->anchor;
    // Names are unique on the list, so no later map could match.
    return nullptr;
  }
  return nullptr;
}
