// Rendering contexts, fonts and size lists, the font cache and the consumer
// operations that work on fonts.
//
// A font gathers one entry per (displayer, handle) that answered a request;
// every entry holds one reference on its font, so a font's count is its
// outside references plus its entries. Releasing prunes entries that cache
// no renderable font once nobody outside holds the font. Only fonts made
// from the default displayer alone are handed out again from the cache.
#include <cstdlib>
#include <cstring>
#include <new>

#include "fonts/fbint.h"

// ---- rendering contexts -------------------------------------------------------
namespace {

// Builds fonts from the answers of displayers and keeps them findable by the string form of the
// request. FbFindFont tries the cache index first, then asks displayers in list order and gathers
// their handles as entries of one new font. RenderableFont and SizeQuery later walk those entries,
// fetching an entry's sizes when first needed. Releases pass through FontRelease and Prune, and at
// count 0 Finalize takes the font out of the cache, which is why the cache can hold fonts without
// a reference. Size lists end in a negative value throughout.
FB_RenderingContextData* RcData(FB_Object* o) { return static_cast<FB_RenderingContextData*>(o->impl); }

FB_Object* RcQuery(FB_Object* self, int32_t, const FB_InterfaceId* id, FB_ExceptionSlot) {
  return FbSameId(id, kFbIdRenderingContext) ? self : nullptr;
}
void RcFinalize(FB_Object* self, int32_t, FB_ExceptionSlot) {
  std::free(self->impl);
  std::free(self);
}
int32_t RcMajor(FB_Object* self, int32_t, FB_ExceptionSlot) { return RcData(self)->majorType; }
int32_t RcMinor(FB_Object* self, int32_t, FB_ExceptionSlot) { return RcData(self)->minorType; }
int32_t RcEquivalent(FB_Object* self, int32_t, int32_t major, int32_t minor, FB_ExceptionSlot) {
  // A minor type of -1 is equivalent to nothing, not even to a context that has -1 itself.
  return minor != -1 && major == RcData(self)->majorType && minor == RcData(self)->minorType;
}
FB_RenderingContextData RcContextData(FB_Object* self, int32_t, FB_ExceptionSlot) { return *RcData(self); }
int32_t RcSetContextData(FB_Object* self, int32_t, const FB_RenderingContextData* data, FB_ExceptionSlot) {
  if (!data) return -1;
  *RcData(self) = *data;
  return 0;
}

// The order of the functions must follow the fields of the table struct, because FBC calls by
// field and passes its position as the operation number.
const FB_RenderingContextOps kRcOps = {RcQuery,      FbAddRefPlain,  FbReleasePlain,  FbIdentityHash, FbEqualsSame,
                                       FbCloneNone,  FbDescribeNone, RcFinalize,      RcMajor,        RcMinor,
                                       RcEquivalent, RcContextData,  RcSetContextData};

}  // namespace

FB_Object* FbNewRenderingContext(int32_t major, int32_t minor, const uintptr_t* words, int32_t count,
                                 FB_ExceptionSlot ex) {
  auto* o = static_cast<FB_Object*>(std::calloc(1, sizeof(FB_Object)));
  auto* data = o ? static_cast<FB_RenderingContextData*>(std::calloc(1, sizeof(FB_RenderingContextData))) : nullptr;
  if (!data) {
    // Either allocation may have failed; freeing a null pointer does nothing.
    std::free(o);
    FbNoteOutOfMemory(ex);
    return nullptr;
  }
  if (major == 1) {
    data->majorType = 1;
    data->minorType = minor;
    // At most four words are copied. With a count of 2, words 0 and 1 are set and the rest stay
    // zero from calloc.
    for (int32_t i = 0; words && i < count && i < 4; i++) data->words[i] = words[i];
  }
  o->ops = &kRcOps;
  o->refCount = 1;
  o->impl = data;
  return o;
}

// ---- size lists --------------------------------------------------------------------
namespace {

inline constexpr size_t kMergeStep = 128;

// A listed size of 0.0 stands for every size, so a list holding it accepts whatever is asked.
bool ListHolds(const double* list, int count, double size) {
  for (int i = 0; i < count; i++)
    if (list[i] == size || list[i] == 0.0) return true;
  return false;
}

}  // namespace

FB_SizeList FbMergeSizes(FB_SizeList into, const double* incoming) {
  // Takes over the list passed in and may move it, so callers must go on with the result. The
  // incoming list is only read.
  size_t used = 0, capacity = 0;
  if (into) {
    while (into[used] >= 0) used++;
    // The capacity is not stored but worked out from the length, so the list must come from this
    // function. 127 sizes and the end mark fill 128 slots; 128 sizes mean 256 slots.
    capacity = (used / kMergeStep + 1) * kMergeStep;
  } else {
    into = static_cast<double*>(std::malloc(kMergeStep * sizeof(double)));
    if (!into) return nullptr;
    capacity = kMergeStep;
    into[0] = -1.0;
  }
  for (const double* p = incoming; p && *p >= 0; p++) {
    bool present = false;
    for (size_t i = 0; i < used; i++)
      if (into[i] == *p) present = true;
    if (present) continue;
    if (used + 1 >= capacity) {
      auto* grown = static_cast<double*>(std::realloc(into, (capacity + kMergeStep) * sizeof(double)));
      // A failed realloc leaves the old block valid, so the sizes merged so far are still
      // returned.
      if (!grown) break;
      into = grown;
      capacity += kMergeStep;
    }
    into[used++] = *p;
    into[used] = -1.0;
  }
  return into;
}

// ---- fonts -------------------------------------------------------------------------
namespace {

void FetchSizes(FbFontEntry* e, FB_Object* rc) {
  // Sizes are fetched once per entry, with the context of the first caller. A displayer that
  // cannot be called leaves a count of 0, which is not retried.
  if (e->sizeCount != -1) return;
  FB_Object* o = FbCallable(e->displayer);
  e->sizes = o ? FBC(o, FB_DisplayerObjectOps, handleSizes, rc, e->handle) : nullptr;
  e->sizeCount = 0;
  while (e->sizes && e->sizes[e->sizeCount] >= 0) e->sizeCount++;
}

void RemoveSize(FbFontEntry* e, double size) {
  for (int i = 0; i < e->sizeCount;) {
    if (e->sizes[i] == size) {
      // The last size fills the gap, so order is not kept: removing 12 from {10, 12, 14} leaves
      // {10, 14} with a new end mark.
      e->sizes[i] = e->sizes[e->sizeCount - 1];
      e->sizeCount--;
      e->sizes[e->sizeCount] = -1.0;
      // The value moved in is not looked at again.
    }
    i++;
  }
}

void Finalize(FB_Object* self, int32_t, FB_ExceptionSlot);

// Gives the handle back; `release` false while the font is being finalized.
void RemoveEntry(FbFont* f, size_t index, bool release) {
  FbFontEntry* e = f->entries[index];
  f->entries.erase(f->entries.begin() + static_cast<long>(index));
  FbDisplayer* d = e->displayer;
  // The handle must be forgotten before the idle check, which sets no timer while live handles
  // remain.
  FbForgetHandle(d, e->handle);
  // FbCallable may load an idle module again just to give the handle back.
  if (FB_Object* o = FbCallable(d)) FBC(o, FB_DisplayerObjectOps, releaseHandle, e->handle);
  if (d->kind == 1) FbRearmIdleCheck(d);
  std::free(e->sizes);
  delete e;
  // This drops the reference that FbAddEntry took. A plain decrement is used during finalizing, so
  // that FontRelease does not run again on the same font.
  if (release) FbRelease(f->self);
  else f->self->refCount--;
}

int32_t Prune(FbFont* f) {
  // Removing an entry releases the font, which leads back here. The nested call only reports the
  // count.
  if (f->pruning) return f->self->refCount;
  f->pruning = 1;
  int32_t before = f->self->refCount;
  // The extra reference keeps the count above 0 while entries give up theirs.
  f->self->refCount++;
  // A count of 3 with two entries means one outside holder, so nothing is removed. A count of 2
  // means none: if one entry has a renderable font, only the other goes and the result is 1.
  int32_t outside = before - static_cast<int32_t>(f->entries.size());
  for (size_t i = 0; i < f->entries.size();) {
    if (static_cast<int32_t>(f->entries[i]->renderables.size()) + outside == 0) RemoveEntry(f, i, true);
    else i++;
  }
  f->self->refCount--;
  f->pruning = 0;
  return f->self->refCount;
}

FB_Object* FontQuery(FB_Object* self, int32_t, const FB_InterfaceId* id, FB_ExceptionSlot) {
  return FbSameId(id, kFbIdFont) ? self : nullptr;
}
int32_t FontRelease(FB_Object* self, int32_t, FB_ExceptionSlot) {
  FbFont* f = FbFontOf(self);
  self->refCount--;
  int32_t n = Prune(f);
  // Pruning can lower the count further, so its result decides. The font may be freed here, which
  // is why the local copy is returned.
  if (n == 0 && !f->pruning) Finalize(self, 7, nullptr);
  return n;
}
void Finalize(FB_Object* self, int32_t, FB_ExceptionSlot) {
  FbFont* f = FbFontOf(self);
  // The cache holds a bare pointer to this font, so its pair has to go before the memory does.
  if (f->broker) FbCacheRemoveFont(f->broker, self);
  f->pruning = 1;
  while (!f->entries.empty()) RemoveEntry(f, f->entries.size() - 1, false);
  delete f;
  std::free(self);
}
int32_t FontState(FB_Object* self, int32_t, FB_ExceptionSlot) { return FbFontOf(self)->state; }
FB_SizeList FontSizes(FB_Object* self, int32_t, FB_Object* rc, FB_ExceptionSlot) {
  // The caller receives a new list of its own, or null when the font has no entries.
  FB_SizeList result = nullptr;
  for (FbFontEntry* e : FbFontOf(self)->entries) {
    FetchSizes(e, rc);
    FB_SizeList merged = FbMergeSizes(result, e->sizes);
    if (!merged) break;
    result = merged;
  }
  return result;
}
FB_Object* RenderableFont(FB_Object* self, int32_t, FB_Object* rc, double size, FB_ExceptionSlot) {
  FbFont* f = FbFontOf(self);
  if (!rc || !FbContextAccepts(rc, f->major, f->minor)) return nullptr;
  // A font with one entry skips the size list and asks its displayer directly, as there is no
  // other entry to choose from.
  bool single = f->entries.size() == 1;
  for (size_t i = 0; i < f->entries.size(); i++) {
    FbFontEntry* e = f->entries[i];
    for (FB_Object* r : e->renderables) {
      if (FBC(r, FB_RenderableFontOps, pointSize) == size) {
        // The entry itself holds no reference, so the caller is given a new one.
        FbAddRef(r);
        return r;
      }
    }
    if (!single) {
      FetchSizes(e, rc);
      if (!ListHolds(e->sizes, e->sizeCount, size)) continue;
    }
    FB_Object* o = FbCallable(e->displayer);
    FB_Object* r = o ? FBC(o, FB_DisplayerObjectOps, renderableFontFor, rc, e->handle, size) : nullptr;
    if (r) {
      // Only the pointer is kept. FbRenderableFontGone has to clear it when the renderable font
      // goes away.
      e->renderables.push_back(r);
      return r;
    }
    // The displayer could not deliver this size, so it is struck off and later searches pass over
    // the entry. The list is null if it was never fetched.
    if (e->sizes) RemoveSize(e, size);
  }
  return nullptr;
}
int32_t SizeQuery(FB_Object* self, int32_t, FB_Object* rc, int32_t size, FB_ExceptionSlot) {
  // Converted once so that it compares with the listed sizes, which are doubles.
  double s = size;
  for (FbFontEntry* e : FbFontOf(self)->entries) {
    FetchSizes(e, rc);
    if (!ListHolds(e->sizes, e->sizeCount, s)) continue;
    FB_Object* o = FbCallable(e->displayer);
    int32_t answer = o ? FBC(o, FB_DisplayerObjectOps, handleQuery, e->handle) : 0;
    if (answer) return answer;
    // An answer of 0 counts as a refusal, and the size is dropped just as in RenderableFont.
    RemoveSize(e, s);
  }
  return 0;
}
int32_t ContextMajor(FB_Object* self, int32_t, FB_ExceptionSlot) { return FbFontOf(self)->major; }
int32_t ContextMinor(FB_Object* self, int32_t, FB_ExceptionSlot) { return FbFontOf(self)->minor; }

// Release is the font's own function and not FbReleasePlain, because each release has to prune
// entries.
const FB_FontOps kFontOps = {FontQuery,      FbAddRefPlain,  FontRelease,  FbIdentityHash, FbEqualsSame,
                             FbCloneNone,    FbDescribeNone, Finalize,     FontState,      FontSizes,
                             RenderableFont, SizeQuery,      ContextMajor, ContextMinor};

}  // namespace

FB_Object* FbMakeFont(FbBroker* b, FB_Object* rc, const char* source) {
  auto* o = static_cast<FB_Object*>(std::calloc(1, sizeof(FB_Object)));
  auto* f = o ? new (std::nothrow) FbFont{} : nullptr;
  if (!f) {
    std::free(o);
    return nullptr;
  }
  f->broker = b;
  f->self = o;
  f->major = FbContextMajor(rc);
  f->minor = FbContextMinor(rc);
  // A source makes this a document font that starts in state 0; otherwise the state stays 1.
  if (source && *source) {
    f->source = source;
    f->documentFont = 1;
    f->state = 0;
  }
  o->ops = &kFontOps;
  // This one reference belongs to the caller; entries add theirs later.
  o->refCount = 1;
  o->impl = f;
  return o;
}

bool FbAddEntry(FB_Object* font, FbDisplayer* d, FB_FontHandle handle) {
  FbFont* f = FbFontOf(font);
  auto* e = new (std::nothrow) FbFontEntry;
  if (e) {
    e->displayer = d;
    e->handle = handle;
  }
  // On failure nothing has been changed and the handle still belongs to the caller, as FbFindFont
  // relies on.
  if (!e) return false;
  f->entries.push_back(e);
  // A live handle keeps the idle timer from unloading the displayer's module.
  d->liveHandles.push_back(handle);
  FbAddRef(font);
  // One entry from another displayer is enough to stop reuse, and nothing sets the flag back.
  if (!FbIsDefault(d)) f->cacheable = 0;
  return true;
}

// ---- the font cache -----------------------------------------------------------------
void FbCacheRemoveFont(FbBroker* b, FB_Object* font) {
  for (auto it = b->cache.begin(); it != b->cache.end();) {
    if (it->font != font) {
      ++it;
      continue;
    }
    // The index is cleaned first: it stores list iterators, and erasing the pair would leave this
    // one dangling. The request is also still needed here for its string form.
    auto bucket = b->cacheIndex.find(std::string_view(FbMatchForm(it->request)));
    if (bucket != b->cacheIndex.end()) {
      std::erase(bucket->second, it);
      if (bucket->second.empty()) b->cacheIndex.erase(bucket);
    }
    FbRelease(it->request);
    it = b->cache.erase(it);
  }
}

FB_Object* FbFindFont(FbBroker* b, FB_Object* rc, FB_Object* request, const char* accessor) {
  if (!rc || !request) return nullptr;
  std::string_view form = FbMatchForm(request);
  if (auto bucket = b->cacheIndex.find(form); bucket != b->cacheIndex.end()) {
    for (auto it : bucket->second) {
      FbFont* f = FbFontOf(it->font);
      // The string form alone is not enough: the font must also suit the caller's rendering
      // context.
      if (f->cacheable && FbContextAccepts(rc, f->major, f->minor)) {
        FbAddRef(it->font);
        return it->font;
      }
    }
  }
  FB_Object* font = nullptr;
  for (size_t i = 0; i < b->displayers.size(); i++) {
    FbDisplayer* d = b->displayers[i];
    bool ask;
    if (FbIsDefault(d)) {
      ask = true;
    } else if (b->documentFonts <= 0) {
      ask = FbMayServe(d, rc, request) != 0;
    } else if (FbUsable(d) && (d->object || d->kind == 0)) {
      // These displayers can be asked without loading a module. An unloaded one must first pass
      // FbMayServe, since FbCallable would load it.
      ask = true;
    } else {
      ask = FbMayServe(d, rc, request) != 0 || (FbUsable(d) && d->object);
    }
    if (!ask) continue;
    FB_Object* o = FbCallable(d);
    FB_FontHandle h = o ? FBC(o, FB_DisplayerObjectOps, findFont, rc, request, accessor) : nullptr;
    if (!h) continue;
    if (!font) {
      // The font is made only when the first handle arrives, so a request nobody answers leaves
      // nothing behind.
      font = FbMakeFont(b, rc, nullptr);
      if (!font) {
        FBC(o, FB_DisplayerObjectOps, releaseHandle, h);
        return nullptr;
      }
    }
    if (!FbAddEntry(font, d, h)) FBC(o, FB_DisplayerObjectOps, releaseHandle, h);
  }
  if (!font) return nullptr;
  FbAddRef(request);
  // Fonts that may not be reused are listed too, because FbFontOfRenderable and
  // FbRenderableFontGone find fonts through this list.
  b->cache.push_back({request, font});
  auto it = std::prev(b->cache.end());
  b->cacheIndex[std::string(form)].push_back(it);
  // The count is now 1 for the caller plus one per entry, so a font answered by two displayers
  // returns with 3.
  return font;
}

FB_Object** FbListFonts(FbBroker* b, FB_Object* rc, FB_Object* matchInfo) {
  FB_Object** result = nullptr;
  size_t used = 0;
  for (FbDisplayer* d : b->displayers) {
    FB_Object* o = FbCallable(d);
    FB_Object** list = o ? FBC(o, FB_DisplayerObjectOps, listFonts, rc, matchInfo) : nullptr;
    if (!list) continue;
    size_t n = 0;
    while (list[n]) n++;
    if (n == 0) {
      std::free(list);
      continue;
    }
    if (!result) {
      // The first non-empty list becomes the result as it is, without copying.
      result = list;
      used = n;
      continue;
    }
    // The extra slot is for the closing null: 3 fonts held and 2 new ones need 6 slots.
    auto* grown = static_cast<FB_Object**>(std::realloc(result, (used + n + 1) * sizeof(FB_Object*)));
    if (!grown) {
      // The fonts of this list cannot be passed on, so their references are dropped; the earlier
      // result stays valid.
      for (size_t i = 0; i < n; i++) FbRelease(list[i]);
      std::free(list);
      continue;
    }
    result = grown;
    std::memcpy(result + used, list, n * sizeof(FB_Object*));
    used += n;
    result[used] = nullptr;
    // The references moved over with the pointers, so only the array is freed.
    std::free(list);
  }
  return result;
}

FB_SizeList FbListSizes(FbBroker* b, FB_Object* rc, FB_Object* matchInfo) {
  FB_SizeList result = nullptr;
  for (FbDisplayer* d : b->displayers) {
    FB_Object* o = FbCallable(d);
    FB_SizeList list = o ? FBC(o, FB_DisplayerObjectOps, listSizes, rc, matchInfo) : nullptr;
    // Empty lists are not merged, so the result stays null when no displayer reports a size.
    if (list && list[0] >= 0) {
      FB_SizeList merged = FbMergeSizes(result, list);
      if (merged) result = merged;
    }
    std::free(list);
  }
  return result;
}

FB_Object* FbFontOfRenderable(FbBroker* b, FB_Object* renderable) {
  for (FbCachePair& p : b->cache)
    for (FbFontEntry* e : FbFontOf(p.font)->entries)
      for (FB_Object* r : e->renderables)
        if (r == renderable) {
          // The caller gets its own reference and must release it.
          FbAddRef(p.font);
          return p.font;
        }
  return nullptr;
}

int32_t FbRenderableFontGone(FbBroker* b, FB_Object* renderable) {
  int32_t cleared = 0;
  // Holders are collected first, because releasing one can erase its pair from the cache while the
  // loop is still walking it.
  std::vector<FB_Object*> holders;
  for (FbCachePair& p : b->cache) {
    bool held = false;
    for (FbFontEntry* e : FbFontOf(p.font)->entries) {
      for (size_t i = 0; i < e->renderables.size();) {
        if (e->renderables[i] == renderable) {
          // The last pointer fills the gap, and i stays put so that the moved one is checked too.
          e->renderables[i] = e->renderables.back();
          e->renderables.pop_back();
          cleared++;
          held = true;
        } else {
          i++;
        }
      }
    }
    if (held) holders.push_back(p.font);
  }
  // Taking and dropping a reference prunes each holder, which finalizes a
  // font nobody holds any more (and takes its pair out of the cache).
  for (FB_Object* font : holders) {
    FbAddRef(font);
    FbRelease(font);
  }
  return cleared;
}
