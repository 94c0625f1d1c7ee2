// The image cache: every container lives in one most-recently-used list;
// containers without requests keep their decoded pixels until the total
// exceeds the limit. Also the two information pages of the about: handler.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "image/imgint.h"
#include "net/nethelpers.h"
#include "net/netimage.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/rtprintf.h"

namespace {

// Keeps image containers in a doubly linked list, latest use first, and in a table by address
// hash; img_CacheInsert and img_CacheRemove change both together. A request that finds a match
// moves it to the head, and otherwise a new container is built and inserted; either way it is
// marked in use. Eviction works from the tail, passes over containers in use and compares a
// running byte total with the limit. The information pages walk the same list and turn it into
// HTML. All of this state is global and has no lock, so calls must not overlap.
struct Cache {
  IMG_ImageContainer* head = nullptr;
  IMG_ImageContainer* tail = nullptr;
  // Sum of DecodedBytes over the linked containers. It is kept up step by step and not recounted,
  // so a size change in a linked container has to be reported through img_CacheResized.
  int64_t total = 0;
  int32_t count = 0;
  // Zero until IMG_SetCacheSize is called, and until then any shrink evicts unused containers as
  // soon as pixels are counted.
  int64_t limit = 0;
  // Highest total reached so far; it is not lowered when containers go.
  int64_t peak = 0;
};
Cache gCache;
// The cached containers of each address hash, each with the time it last
// came to the list's head: a request looks at those of its address only,
// and the latest that matches is the one a walk from the head finds first
// (a page of 100,000 images walked the whole cache for each, and printing
// it after it was shown did again).
struct HashEntry {
  IMG_ImageContainer* container;
  uint64_t stamp;
};
std::unordered_map<uint32_t, std::vector<HashEntry>> gByHash;
// Grows by one with each insertion, so a larger stamp means nearer to the head.
uint64_t gStamp = 0;

// Worked out afresh from the image header at each call; the mask is not counted. A rowBytes of 400
// and a height of 300 give 120,000. The product is taken in 64 bits so that large images do not
// overflow.
int64_t DecodedBytes(const IMG_ImageContainer* c) {
  if (!c->sizeKnown || !c->image) return 0;
  return static_cast<int64_t>(c->image->rowBytes) * c->image->height;
}

// Two missing colours are equal, but a missing one differs from any real colour.
bool SameColour(const IMG_Pixel* a, const IMG_Pixel* b) {
  if (!a || !b) return !a && !b;
  return a->red == b->red && a->green == b->green && a->blue == b->blue;
}

bool Matches(const IMG_ImageContainer* c, int32_t displayType, const char* url, const IMG_Pixel* background, int32_t w,
             int32_t h) {
  bool known = c->state > 3;
  int32_t W = c->targetWidth, H = c->targetHeight;
  // A request fits by exact size, by one dimension with the other left at 0, or as 0 by 0 against
  // an image at its natural size. A 200 by 100 container serves a request for 200 by 0 only once
  // its state is past 3, and only if proportion is not set.
  bool fits = (w == W && h == H) || (known && w == W && h == 0 && !c->proportion) ||
              (known && h == H && w == 0 && !c->proportion) || (w == 0 && h == 0 && c->naturalSize);
  if (!fits) return false;
  // The background counts while it is still unknown whether the image is transparent, and
  // afterwards only if it is. An opaque image is thus shared between pages of different
  // backgrounds.
  if ((!known || (c->image && c->image->transparentPixel)) && !SameColour(c->background, background)) return false;
  // Different addresses can share a hash, so the text itself decides.
  return strcmp(c->url, url) == 0 && displayType == c->displayType;
}

// Not symmetric, because b plays the part of the request. A finished 200 by 100 container a can
// serve a b of 200 by 0, but not the other way round.
bool Equivalent(const IMG_ImageContainer* a, const IMG_ImageContainer* b) {
  return Matches(a, b->displayType, b->url, b->background, b->targetWidth, b->targetHeight);
}

IMG_PixmapHeader* NewHeader(IMG_ColorSpace* space) {
  auto* h = static_cast<IMG_PixmapHeader*>(calloc(1, sizeof(IMG_PixmapHeader)));
  // Each header takes its own reference to the colour space, which img_FreeHeader drops again.
  if (h) h->colorSpace = IMG_HoldColorSpace(space);
  return h;
}

}  // namespace

int IMG_Init() { return 1; }

// Unsigned arithmetic wraps on purpose. Null and empty text both give 1, and "A" gives 87, since
// the two constants differ by 22 and the character adds 65.
uint32_t IMG_HashName(const char* text) {
  uint32_t hash = 1;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p; p++)
    hash = hash * 0x63C63CD9u + *p - 0x63C63CC3u;
  return hash;
}

// The container must not be linked already, and its urlHash must be set, since it is filed under
// that value. Nothing is evicted here, so a new container cannot be lost before its caller marks
// it in use.
void img_CacheInsert(IMG_ImageContainer* c) {
  c->prev = nullptr;
  c->next = gCache.head;
  if (gCache.head) gCache.head->prev = c;
  gCache.head = c;
  if (!gCache.tail) gCache.tail = c;
  gCache.total += DecodedBytes(c);
  gCache.count++;
  gByHash[c->urlHash].push_back({c, ++gStamp});
  gCache.peak = std::max(gCache.peak, gCache.total);
}

void img_CacheRemove(IMG_ImageContainer* c) {
  // A container alone in the list has no neighbours, so the head is checked as well. One that is
  // not linked is left alone, which keeps the count and total right on a second removal.
  bool linked = c->prev || c->next || gCache.head == c;
  if (!linked) return;
  if (c->prev) c->prev->next = c->next;
  else gCache.head = c->next;
  if (c->next) c->next->prev = c->prev;
  else gCache.tail = c->prev;
  c->prev = c->next = nullptr;
  gCache.total = std::max<int64_t>(0, gCache.total - DecodedBytes(c));
  gCache.count--;
  auto it = gByHash.find(c->urlHash);
  if (it == gByHash.end()) return;
  std::vector<HashEntry>& same = it->second;
  for (size_t i = 0; i < same.size(); ++i)
    if (same[i].container == c) {
      same.erase(same.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  // Empty buckets are dropped so that the table does not grow with each address ever seen.
  if (same.empty()) gByHash.erase(it);
}

void img_CacheResized(int64_t delta) {
  gCache.total = std::max<int64_t>(0, gCache.total + delta);
  // The peak is taken before shrinking, so it includes the moment when the total was over the
  // limit.
  gCache.peak = std::max(gCache.peak, gCache.total);
  img_CacheShrink();
}

// Evicts the least recently used containers first. With a limit of 100, a total of 130, a tail of
// 50 in use and an unused 40 before it, the 40 goes and the total of 90 ends the loop. If all are
// in use, the total stays above the limit.
void img_CacheShrink() {
  while (gCache.total > gCache.limit) {
    int64_t before = gCache.total;
    IMG_ImageContainer* victim = gCache.tail;
    while (victim && victim->inUse) victim = victim->prev;
    if (!victim) return;
    img_CacheRemove(victim);
    img_DestroyContainer(victim);
    if (gCache.total == before) return;
  }
}

void img_RemoveEquivalent(IMG_ImageContainer* c) {
  auto it = gByHash.find(c->urlHash);
  if (it == gByHash.end()) return;
  // Collected first because img_CacheRemove erases from the very vector being read and may drop
  // the whole bucket.
  std::vector<IMG_ImageContainer*> same;
  for (const HashEntry& e : it->second)
    if (e.container != c) same.push_back(e.container);
  for (IMG_ImageContainer* o : same)
    if (!o->inUse && Equivalent(o, c)) {
      img_CacheRemove(o);
      img_DestroyContainer(o);
    }
}

// The display interface destroys the pixmap, so the container must still hold that interface when
// this runs. The source header is freed with destroyPixmap false.
void img_FreeHeader(IMG_ImageContainer* c, IMG_PixmapHeader* h, bool destroyPixmap) {
  if (!h) return;
  if (destroyPixmap && c->displayInterface && (h->bits || h->clientData))
    c->displayInterface->ops->destroyPixmap(c->displayInterface, 11, nullptr, h);
  IMG_DropColorSpace(h->colorSpace);
  free(h->transparentPixel);
  free(h);
}

void img_DestroyContainer(IMG_ImageContainer* c) {
  // While a load is active the container is only marked doomed and its memory stays. A later call,
  // made once loadActive is clear, does the freeing.
  if (c->loadActive) {
    c->state = IMG_StateDoomed;
    return;
  }
  img_CancelFlushTimer(c);
  if (c->abort) {
    IMG_DecoderAbort abort = c->abort;
    // Cleared before the call, so that a destroy reached again from the decoder's abort does not
    // run it twice.
    c->abort = nullptr;
    abort(c);
  }
  img_FreeDither(c);
  free(c->scaledRow);
  img_DetachStream(c);
  IMG_FreeNetContext(c->netContext);
  free(c->background);
  if (c->source) {
    img_FreeHeader(c, c->source, false);
    c->source = nullptr;
  }
  img_FreeHeader(c, c->image, true);
  img_FreeHeader(c, c->mask, true);
  while (c->groups) {
    IMG_Link* l = c->groups;
    c->groups = l->next;
    free(l);
  }
  // Released only after the image and mask headers, whose pixmaps were destroyed through it.
  if (c->displayInterface) {
    IfcException exc = nullptr;
    c->displayInterface->ops->release(c->displayInterface, 2, &exc);
    IfcException_Free(exc);
  }
  free(c->comment);
  free(c->url);
  free(c->currentAddress);
  free(c);
}

IMG_ImageContainer* IMG_CacheGetContainer(IMG_DisplayGroup* group, int32_t reloadMethod, const char* url,
                                          const IMG_Pixel* background, int32_t ditherMode, int32_t width,
                                          int32_t height) {
  if (!group || !url) return nullptr;
  uint32_t hash = IMG_HashName(url);
  // Matches does not look at the dither mode, so the key keeps modes apart: modes 0 and 1 of one
  // address differ by 21117. Buckets use the plain hash, which lets img_RemoveEquivalent find all
  // containers of an address.
  uint32_t key = hash + static_cast<uint32_t>(ditherMode) * 21117u;
  bool scriptUrl = NET_SchemeKind(url) == 21;
  IMG_ImageContainer* latest = nullptr;
  uint64_t latestStamp = 0;
  if (auto it = gByHash.find(hash); it != gByHash.end())
    for (const HashEntry& e : it->second) {
      IMG_ImageContainer* c = e.container;
      // The stamp is compared first, as it is cheap and rules out anything older than the best
      // match so far.
      if (e.stamp < latestStamp || c->key != key || !Matches(c, group->displayType, url, background, width, height))
        continue;
      if (c->state == IMG_StateDoomed) continue;
      latest = c;
      latestStamp = e.stamp;
    }
  if (IMG_ImageContainer* c = latest) {
    // An expiry of 0 means none is set, and reload method 4 accepts an expired image.
    bool expired = reloadMethod != 4 && c->expires != 0 && c->expires < time(nullptr);
    bool discard = reloadMethod == 3 || (reloadMethod == 2 && !c->reloaded) || expired || scriptUrl;
    if (!discard) {
      // Taking it out and putting it back moves it to the head and gives it a new stamp, while the
      // byte total comes out the same.
      img_CacheRemove(c);
      img_CacheInsert(c);
      c->inUse = 1;
      return c;
    }
    // A container in use stays linked for those who hold it. The new one made below gets a later
    // stamp, so the next request finds that one first.
    if (!c->inUse) {
      img_CacheRemove(c);
      img_DestroyContainer(c);
    }
  }

  auto* c = static_cast<IMG_ImageContainer*>(calloc(1, sizeof(IMG_ImageContainer)));
  if (!c) return nullptr;
  IMG_ColorSpace* space = static_cast<IMG_ColorSpace*>(calloc(1, sizeof(IMG_ColorSpace)));
  if (space) space->refCount = 1;
  c->source = space ? NewHeader(space) : nullptr;
  c->image = space ? NewHeader(space) : nullptr;
  // Gives up the reference from creation, leaving the headers as the owners of the colour space.
  IMG_DropColorSpace(space);
  c->url = strdup(url);
  if (background) {
    c->background = static_cast<IMG_Pixel*>(malloc(sizeof(IMG_Pixel)));
    if (c->background) *c->background = *background;
  }
  bool ok = c->source && c->image && c->url && (!background || c->background);
  if (ok) {
    IfcException exc = nullptr;
    group->displayInterface->ops->addRef(group->displayInterface, 1, &exc);
    if (exc) {
      IfcException_Free(exc);
      ok = false;
    } else {
      // Stored only after addRef succeeded, so img_DestroyContainer does not release a reference
      // that was never taken.
      c->displayInterface = group->displayInterface;
    }
  }
  if (!ok) {
    img_DestroyContainer(c);
    return nullptr;
  }
  c->key = key;
  c->urlHash = hash;
  c->targetWidth = width;
  c->targetHeight = height;
  c->displayGroup = group;
  c->displayType = group->displayType;
  c->ditherMode = ditherMode;
  img_CacheInsert(c);
  c->inUse = 1;
  return c;
}

void IMG_SetCacheSize(int32_t limit) {
  // A negative limit counts as 0, and a lower limit takes effect at once.
  gCache.limit = std::max<int32_t>(limit, 0);
  img_CacheShrink();
}

int64_t IMG_CacheSize() { return gCache.total; }
int64_t IMG_CacheLimit() { return gCache.limit; }
int32_t IMG_CacheCount() { return gCache.count; }

void IMG_FlushCache() {
  IMG_ImageContainer* next = nullptr;
  for (IMG_ImageContainer* c = gCache.head; c; c = next) {
    // Read before c may be freed.
    next = c->next;
    if (!c->inUse) {
      img_CacheRemove(c);
      img_DestroyContainer(c);
    }
  }
}

void IMG_CacheDestroyForHeader(IMG_PixmapHeader* header) {
  for (IMG_ImageContainer* c = gCache.head; c; c = c->next)
    if (!c->inUse && (c->image == header || (c->mask && c->mask == header))) {
      img_CacheRemove(c);
      img_DestroyContainer(c);
      return;
    }
}

// ---- Information pages -----------------------------------------------------------------

namespace {

// Address text safe inside a double-quoted attribute and as element text.
std::string Escaped(const char* text) {
  std::string out;
  for (const char* p = text; *p; p++) {
    switch (*p) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += *p;
    }
  }
  return out;
}

// Copies the allocated text into a string and frees it; a failed allocation gives an empty string.
template <typename... A>
std::string Format(const char* fmt, A... args) {
  char* text = PR_PrintfNew(fmt, args...);
  std::string s = text ? text : "";
  free(text);
  return s;
}

// Label and value go in as they are, so text from outside has to be escaped by the caller.
void Row(std::string& out, const std::string& label, const std::string& value) {
  out += "<TR><TD VALIGN=BASELINE ALIGN=RIGHT><B>";
  out += label;
  out += "</B></TD><TD>";
  out += value;
  out += "</TD></TR>";
}

void InfoRows(std::string& out, const IMG_ImageContainer* c, bool longForm, bool withComment) {
  const IMG_PixmapHeader* img = c->image;
  Row(out, img_Text(14559),
      Format("%lu", static_cast<unsigned long>(static_cast<uint64_t>(img->rowBytes) * img->height + 232)));
  std::string dims = Format(img_Text(14560), img->width, img->height);
  // The source size is added only when the image was scaled to another one.
  if (c->source->width != img->width || c->source->height != img->height)
    dims += Format(img_Text(14561), c->source->width, c->source->height);
  Row(out, img_Text(14562), dims);
  if (longForm) {
    const IMG_ColorSpace* s = img->colorSpace;
    std::string colour;
    if (s && s->type == IMG_TrueColor) colour = Format(img_Text(14558), s->pixelDepth);
    else if (s && s->type == IMG_PseudoColor) colour = Format(img_Text(14555), s->pixelDepth);
    else if (s && s->type == IMG_GreyScale)
      colour = s->pixelDepth == 1 ? img_Text(14556) : Format(img_Text(14557), s->pixelDepth);
    Row(out, img_Text(14563), colour);
    Row(out, img_Text(14566),
        s && s->mapEntries && s->mapCount ? Format(img_Text(14564), s->mapCount) : std::string(img_Text(14565)));
    const IMG_Pixel* t = img->transparentPixel;
    std::string transparency = !t        ? img_Text(14569)
                               : c->mask ? img_Text(14567)
                                         : Format(img_Text(14568), t->red, t->green, t->blue);
    Row(out, img_Text(14570), transparency);
  }
  if (withComment && c->comment) {
    // Cut first, then escaped, so the cut cannot split an entity.
    std::string comment(c->comment, strnlen(c->comment, 500));
    Row(out, img_Text(14571), Escaped(comment.c_str()));
  }
}

}  // namespace

// Describes the most recently used complete container of this address. The caller owns the
// returned text, and null means there was none.
char* IMG_ImageInfoPage(const char* url) {
  if (!url) return nullptr;
  for (IMG_ImageContainer* c = gCache.head; c; c = c->next) {
    if (c->state != IMG_StateComplete || strcmp(c->url, url) != 0) continue;
    std::string out = "<TABLE CELLSPACING=0 CELLPADDING=1 BORDER=0 ALIGN=LEFT WIDTH=66%>";
    InfoRows(out, c, true, true);
    std::string address = Escaped(c->url);
    out += "</TABLE> <A HREF=\"" + address + "\"> <IMG WIDTH=90% ALIGN=CENTER SRC=\"" + address + "\"></A>\n";
    return strdup(out.c_str());
  }
  return nullptr;
}

int IMG_CacheInfoPage(int32_t format, URLRecord* record, ViewContext* context) {
  if (!record) return 0;
  bool longForm = record->address && strcasestr(record->address, "?long");
  free(record->contentType);
  record->contentType = strdup("text/html");
  NetStream* s = NET_ConverterStreamFor(format & ~0x40, record, context);
  if (!s) return 0;
  std::string head = "<TITLE>Information about the Corvanis image cache</TITLE>\n";
  head += Format(
      "<h2>Image Cache statistics</h2>\n<TABLE CELLSPACING=0 CELLPADDING=1>\n<TR>\n<TD ALIGN=RIGHT><b>Maximum "
      "size:</b></TD>\n<TD>%ld</TD>\n</TR>\n<TR>\n<TD ALIGN=RIGHT><b>Current size:</b></TD>\n<TD>%ld</TD>\n</TR>\n"
      "<TR>\n<TD ALIGN=RIGHT><b>Number of images in cache:</b></TD>\n<TD>%d</TD>\n</TR>\n<TR>\n<TD "
      "ALIGN=RIGHT><b>Average cached image size:</b></TD>\n<TD>%ld</TD>\n</TR>\n</TABLE>\n<HR>",
      static_cast<long>(gCache.peak), static_cast<long>(gCache.total), gCache.count,
      static_cast<long>(gCache.total && gCache.count ? gCache.total / gCache.count : 0));
  std::string body;
  for (IMG_ImageContainer* c = gCache.head; c; c = c->next) {
    if (c->state != IMG_StateSizeKnown && c->state != IMG_StateNextPart && c->state != IMG_StateComplete) continue;
    body += "<TABLE>\n";
    std::string quoted;
    // A double quote in the address would end the attribute, so it is written as %22 there; the
    // visible text is escaped separately.
    for (const char* p = c->url; *p; p++) quoted += *p == '"' ? std::string("%22") : std::string(1, *p);
    char* shown = NET_HTMLEscapeCopy(c->url);
    Row(body, "URL:", "<A TARGET=Internal_URL_Info HREF=\"about:" + quoted + "\">" + (shown ? shown : "") + "</A>");
    free(shown);
    InfoRows(body, c, longForm, false);
    body += "</TABLE><P>\n";
  }
  int status = s->putBlock(s->data, head.data(), static_cast<int32_t>(head.size()));
  // The list is sent only if the stream took the head. After that either abort or complete is
  // called, never both, and the result is 1 in both cases.
  if (status >= 0 && !body.empty()) status = s->putBlock(s->data, body.data(), static_cast<int32_t>(body.size()));
  if (status < 0) s->abort(s->data, status);
  else s->complete(s->data);
  free(s);
  return 1;
}

// The network library reaches the converters, the cache and the sniffing
// through its table.
void IMG_InstallNetImageOps() {
  // The functions are matched to the table by position, so their order here must follow its
  // declaration.
  NET_InstallImageOps({IMG_ImageConverter, IMG_InternalImageConverter, IMG_SetCacheSize, IMG_SniffImageType,
                       IMG_RequestWantsData, IMG_ImageInfoPage, IMG_CacheInfoPage});
}
