// Element arrays and the objects of a document's images, links and named
// anchors. Layout keeps its elements per layer; an element gets its script
// object lazily (a script reads an array or a name) or eagerly (layout
// sends a laid-out element whose tag has handlers), and keeps it in its
// back-pointer slot. Every private record of an element object is listed
// in its decoder, which forgets them all when the document goes: an object
// a script kept answers nothing afterwards, and never reads layout memory
// of a document that is gone. Indexes and lengths are 32-bit and checked
// before any element is looked up. Script thread, under the script lock;
// layout is read only under "layout-lock".
#include <cstdlib>
#include <cstring>
#include <string>

#include "docscript/lkelement.h"
#include "docscript/lkint.h"
#include "docscript/lklayout.h"
#include "docscript/lkorigin.h"
#include "layout/layout.h"
#include "layout/loform.h"
#include "runtime/viewcontext.h"

using namespace lk;

// ---- Element records ---------------------------------------------------------------------

LkElement* lk_NewElement(LkDecoder* decoder, ScriptObject* object, int32_t kind, int32_t layerId, int32_t index) {
  // The zeroed memory matters: a null own, option, name or text is how the getters and the
  // finalizer tell that a record has none of these.
  auto* e = static_cast<LkElement*>(calloc(1, sizeof(LkElement)));
  if (!e) return nullptr;
  // Attaching comes before linking, so a failure here can free the record without the decoder's
  // list ever having held it. From this point the object owns the record, and lk_FreeElement
  // releases it when the object is collected.
  if (!js_AttachPrivate(decoder->cx, object, e)) {
    free(e);
    return nullptr;
  }
  e->decoder = decoder;
  e->object = object;
  e->kind = kind;
  e->layerId = layerId;
  e->index = index;
  // This stamp ties the record to the document shown now; lk_LiveContext compares it later. With
  // no window it stays 0.
  e->documentId = decoder->context ? decoder->context->documentId : 0;
  // New records go in at the head, so prev stays null for the first record, and Unlink relies on
  // that to know when to move the decoder's head pointer.
  e->next = decoder->elements;
  if (e->next) e->next->prev = e;
  decoder->elements = e;
  return e;
}

namespace {

// Finds the address of layout's back-pointer slot for the record's element, looking the element up
// again by its place instead of keeping a pointer to it. The caller must hold the layout lock for
// as long as it uses the result. Layers are not handled here because ClearLayoutPointer reaches
// theirs through a setter, and the kinds in the default case yield none.
void** LayoutPointer(ViewContext* c, LkElement* e) {
  const LkLayoutOps& layout = lk_Layout();
  switch (e->kind) {
    case LK_KIND_IMAGE: {
      // An Image constructor's record has index -1 and a layer background -2, so neither is looked
      // up among layout's images.
      LO_Item* image = e->own || e->index < 0 ? nullptr : layout.imageByIndex(c, e->layerId, e->index);
      return image && image->type == LO_IMAGE ? &image->image.scriptObject : nullptr;
    }
    case LK_KIND_ANCHOR: {
      LO_NamedAnchor* anchor = layout.namedAnchorByIndex(c, e->layerId, e->index);
      LO_NamedAnchorView view{};
      return anchor && layout.viewNamedAnchor(anchor, &view) ? view.scriptObject : nullptr;
    }
    case LK_KIND_FORM: {
      LO_FormRecord* form = layout.formById(c, e->layerId, e->formId);
      return form ? &form->scriptObject : nullptr;
    }
    case LK_KIND_INPUT: {
      LO_FormRecord* form = layout.formById(c, e->layerId, e->formId);
      LO_Item* element = form ? layout.formElementByIndex(form, e->index) : nullptr;
      // The form part of the item is used only when lk_FieldOf confirms that the item carries
      // field data.
      return element && lk_FieldOf(element) ? &element->form.scriptObject : nullptr;
    }
    default: return nullptr;
  }
}

// Layout's back pointer to the object goes with the record: an object that
// is forgotten, or collected, while its document is still shown (a reset
// that came after a written page's objects were made) must not stay where
// the next event finds it.
void ClearLayoutPointer(LkElement* e) {
  // When the window has moved on to another document there is no slot left to clear, and looking
  // one up by index could hit an element of the new document. The comparison with e->object below
  // likewise spares a slot that already points to a different object.
  ViewContext* c = lk_LiveContext(e);
  if (!c || !e->object) return;
  const LkLayoutOps& layout = lk_Layout();
  layout.acquireLayoutLock();
  if (e->kind == LK_KIND_LAYER) {
    if (layout.scriptObjectOfLayerId(c, e->layerId) == e->object)
      layout.setScriptObjectOfLayerId(c, e->layerId, nullptr);
  } else if (void** slot = LayoutPointer(c, e); slot && *slot == e->object) {
    *slot = nullptr;
  }
  layout.releaseLayoutLock();
}

// Takes the record out of its decoder but does not free it. A null decoder marks a record already
// unlinked, so the finalizer can run after lk_ForgetElements without touching the list twice.
void Unlink(LkElement* e) {
  if (!e->decoder) return;
  if (e->document) {
    lk_DetachLayerDocument(e->decoder->cx, e->document);
    e->document = nullptr;
  }
  // This must come before the decoder is cleared, since lk_LiveContext reaches the window through
  // it.
  ClearLayoutPointer(e);
  if (e->prev) e->prev->next = e->next;
  else e->decoder->elements = e->next;
  if (e->next) e->next->prev = e->prev;
  e->next = e->prev = nullptr;
  e->decoder = nullptr;
}

}  // namespace

void lk_FreeElement(ScriptContext* cx, ScriptObject* object) {
  // Objects of these classes can exist without a record, for instance one whose lk_NewElement
  // failed, and for them there is nothing to release.
  auto* e = static_cast<LkElement*>(js_PrivateOf(cx, object));
  if (!e) return;
  // Unlinking comes first because it still reads the record's kind, place and own element, all of
  // which are released below.
  Unlink(e);
  if (e->own && e->requested) {
    // The image library may still hold the element: it goes on the browser
    // thread, after its requests.
    lk_RunOnBrowserThreadAsync(
        [](void* item) -> intptr_t {
          auto* own = static_cast<LO_Item*>(item);
          // The image library lets go of the element before its address strings and the element
          // itself are freed. The record is already gone by then, so this function works from the
          // element pointer alone.
          lk_Layout().acquireLayoutLock();
          lk_Layout().releaseScriptImage(own);
          lk_Layout().releaseLayoutLock();
          free(own->image.address);
          free(own->image.lowAddress);
          free(own);
          return 0;
        },
        e->own);
  } else if (e->own) {
    // No load was ever requested for this element, so it can be freed at once on this thread.
    free(e->own->image.address);
    free(e->own->image.lowAddress);
    free(e->own);
  }
  if (e->option) {
    free(e->option->text);
    free(e->option->value);
    free(e->option);
  }
  free(e->name);
  free(e->text);
  free(e->placedAbove);
  free(e->placedBelow);
  free(e->backdrop);
  free(e);
}

// Each Unlink moves the head to the next record, which ends the loop. The records stay attached to
// their objects, and the finalizer frees each one later; until then getters find a null decoder
// and no live window.
void lk_ForgetElements(LkDecoder* decoder) {
  while (decoder && decoder->elements) Unlink(decoder->elements);
}

LkElement* lk_ElementOf(ScriptContext* cx, ScriptObject* object, const ScriptClass* cls) {
  // Class records are compared by address, so an object of another class is turned away before its
  // private data is read as an LkElement.
  if (!object || js_ObjClassRecord(object) != cls) return nullptr;
  return static_cast<LkElement*>(js_PrivateOf(cx, object));
}

// Both conditions are needed: the decoder may outlive a document. A record made under documentId
// 12 yields none once the window shows document 13, even while it is still listed.
ViewContext* lk_LiveContext(LkElement* e) {
  LkDecoder* d = e ? e->decoder : nullptr;
  return d && d->context && d->context->documentId == e->documentId ? d->context : nullptr;
}

bool lk_NewStringValue(ScriptContext* cx, const char* text, ScriptValue* vp) {
  // Null text becomes the empty string. On failure *vp is left untouched.
  ScriptString* s = js_NewCopiedString(cx, text ? text : "");
  if (!s) return false;
  *vp = js_StringValue(s);
  return true;
}

// Enters an object in an array under its name, its index or both. A missing or empty name is
// skipped, and a negative index means by name only. Index 4 also raises the known length to 5.
bool lk_DefineArrayElement(ScriptContext* cx, ScriptObject* array, const char* name, int32_t index,
                           ScriptObject* object) {
  constexpr unsigned kAttrs = SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY;
  ScriptValue v = js_ObjectValue(object);
  if (name && *name && !js_PutNamedProperty(cx, array, name, v, nullptr, nullptr, kAttrs)) return false;
  if (index < 0) return true;
  if (!js_PutElement(cx, array, index, v, nullptr, nullptr, kAttrs)) return false;
  // The result is ignored because ArrayOf knows just the classes in kArrayClasses; for another
  // kind of array the length is simply not raised here.
  lk_RaiseArrayLength(cx, array, index + 1);
  return true;
}

// With the layout lock held: compiles the tag's handlers into the object,
// releasing the lock meanwhile. False when one did not compile.
bool lk_CompileTagHandlers(LkDecoder* d, ScriptObject* object, const PARSE_Tag* tag, const char* const* names,
                           uint8_t* flags) {
  if (!tag) return true;
  // The attribute texts are fetched while the lock is held and kept as separate strings, so the
  // loop below can compile them after it is released. They are freed here once used.
  char* id = lk_Layout().tagAttribute(tag, "id");
  char* texts[16] = {};
  int count = 0;
  while (names[count] && count < 16) {
    texts[count] = lk_Layout().tagAttribute(tag, names[count]);
    ++count;
  }
  lk_Layout().releaseLayoutLock();
  bool ok = true;
  for (int i = 0; i < count; ++i) {
    if (!texts[i]) continue;
    // The bit is set before compiling, so it records that the attribute is present even if its
    // script fails. Name 9, for example, sets bit 1 of flags[1], and two bytes cover the sixteen
    // names handled here.
    if (flags) flags[i / 8] |= uint8_t(1u << (i % 8));
    // The call stands before "&& ok" so that the remaining handlers are still compiled after one
    // has failed.
    ok = lk_CompileHandler(d, id, tag->text, uint32_t(tag->line > 0 ? tag->line : 0), object, names[i], texts[i]) && ok;
    free(texts[i]);
  }
  free(id);
  // The caller came in holding the lock and expects to hold it again. Layout may have changed in
  // between, so elements looked up before this call may need to be found anew.
  lk_Layout().acquireLayoutLock();
  return ok;
}

// ---- Arrays -----------------------------------------------------------------------------

namespace {

bool ArrayGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp);

// lk_NewElementArray indexes this table with the LK_ARRAY_ kind, so its order must follow those
// constants.
const ScriptClass kArrayClasses[] = {
    lk_HostClass("FormArray", ArrayGet, ArrayGet, lk_FreeElement),
    lk_HostClass("LinkArray", ArrayGet, ArrayGet, lk_FreeElement),
    lk_HostClass("AnchorArray", ArrayGet, ArrayGet, lk_FreeElement),
    lk_HostClass("AppletArray", ArrayGet, ArrayGet, lk_FreeElement),
    lk_HostClass("EmbedArray", ArrayGet, ArrayGet, lk_FreeElement),
    lk_HostClass("ImageArray", ArrayGet, ArrayGet, lk_FreeElement),
};

// The id -1 given to length is what ArrayGet tests for; zero and above are element indexes.
const ScriptPropertySpec kArrayProperties[] = {
    {"length", -1, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

LkElement* ArrayOf(ScriptContext* cx, ScriptObject* object) {
  if (!object) return nullptr;
  const ScriptClass* c = js_ObjClassRecord(object);
  for (const ScriptClass& k : kArrayClasses)
    if (c == &k) return static_cast<LkElement*>(js_PrivateOf(cx, object));
  return nullptr;
}

// Asks layout to reflect every element of the kind in the layer and returns the count it reports.
// An unknown kind counts as 0.
int32_t ReflectAll(ViewContext* c, int kind, int32_t layer) {
  switch (kind) {
    case LK_ARRAY_FORMS: return lk_Layout().reflectAllForms(c, layer);
    case LK_ARRAY_LINKS: return lk_Layout().reflectAllLinks(c, layer);
    case LK_ARRAY_ANCHORS: return lk_Layout().reflectAllNamedAnchors(c, layer);
    case LK_ARRAY_APPLETS: return lk_Layout().reflectAllApplets(c, layer);
    case LK_ARRAY_EMBEDS: return lk_Layout().reflectAllEmbeds(c, layer);
    case LK_ARRAY_IMAGES: return lk_Layout().reflectAllImages(c, layer);
    default: return 0;
  }
}

// Returns the script object for one element, or null when layout has no element at that index. The
// caller holds the layout lock.
void* ReflectIndex(ViewContext* c, int kind, int32_t layer, int32_t i) {
  switch (kind) {
    case LK_ARRAY_FORMS:
      // Form ids start at 1 while script indexes start at 0, so forms[0] is looked up and
      // reflected as form 1.
      if (LO_FormRecord* f = lk_Layout().formById(c, layer, i + 1)) return lk_ReflectForm(c, f, nullptr, layer, i + 1);
      return nullptr;
    case LK_ARRAY_LINKS:
      if (LO_LinkRecord* l = lk_Layout().linkByIndex(c, layer, i)) return lk_ReflectLink(c, l, nullptr, layer, i);
      return nullptr;
    case LK_ARRAY_ANCHORS:
      if (LO_NamedAnchor* a = lk_Layout().namedAnchorByIndex(c, layer, i))
        return lk_ReflectNamedAnchor(c, a, nullptr, layer, i);
      return nullptr;
    case LK_ARRAY_IMAGES:
      if (LO_Item* m = lk_Layout().imageByIndex(c, layer, i)) return lk_ReflectImage(c, m, nullptr, layer, i);
      return nullptr;
    case LK_ARRAY_APPLETS:
      if (LO_Item* a = lk_Layout().appletByIndex(c, layer, i)) return lk_ReflectApplet(c, a, nullptr, layer, i);
      return nullptr;
    case LK_ARRAY_EMBEDS:
      if (LO_Item* m = lk_Layout().embedByIndex(c, layer, i)) return lk_ReflectEmbed(c, m, nullptr, layer, i);
      return nullptr;
    default: return nullptr;
  }
}

// Getter and setter alike (assignments to the arrays are ignored).
bool ArrayGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  LkElement* a = ArrayOf(cx, object);
  // Ids that are not integers, and arrays without a record, succeed with *vp left as it came.
  if (!js_IsInt(id) || !a) return true;
  ViewContext* c = lk_LiveContext(a);
  if (!c) return true;
  LkDecoder* d = a->decoder;
  int which = a->type;
  bool java = which == LK_ARRAY_APPLETS || which == LK_ARRAY_EMBEDS;
  // Java has to be running before applets or embeds can be reflected. This is done before the
  // layout lock is taken, and returning false stops the script.
  if (java && lk_StartJava(c) != 1) return false;
  int32_t i = js_ValueToInt(id);
  lk_Layout().acquireLayoutLock();
  if (i == -1) {
    // The decoder's current layer is switched to the array's own while everything is reflected,
    // then put back so that the surrounding work continues in its layer.
    int32_t layer = d->currentLayer;
    d->currentLayer = a->layerId;
    int32_t count = ReflectAll(c, which, a->layerId);
    d->currentLayer = layer;
    if (count > a->known) a->known = count;
    // Forms, applets and embeds answer the highest length known so far, the others the fresh
    // count. With known at 5 and a count of 3, a form array says 5 and an image array says 3.
    bool known = which == LK_ARRAY_FORMS || java;
    *vp = js_IntValue(known ? a->known : count);
  } else if (i >= 0 && java) {
    // Applets and embeds that do not exist, or have no object yet, end
    // the script.
    bool applet = which == LK_ARRAY_APPLETS;
    LO_Item* e = applet ? lk_Layout().appletByIndex(c, a->layerId, i) : lk_Layout().embedByIndex(c, a->layerId, i);
    auto* o = e ? static_cast<ScriptObject*>(ReflectIndex(c, which, a->layerId, i)) : nullptr;
    // This branch releases the lock itself, before reporting, and returns on each path, so the
    // shared release at the end is not reached.
    lk_Layout().releaseLayoutLock();
    if (!e) {
      js_ReportFailure(cx, applet ? "no applet with index %d\n" : "no embed with index %d\n", i);
      return false;
    }
    if (!o) {
      if (applet)
        js_ReportFailure(cx, "unable to reflect applet \"%s\", index %d - not loaded yet?",
                         e->java.name ? e->java.name : "", i);
      else js_ReportFailure(cx, "unable to reflect embed with index %d - not loaded yet?", i);
      return false;
    }
    if (applet && a->known < i + 1) a->known = i + 1;
    *vp = js_ObjectValue(o);
    return true;
  } else if (i >= 0) {
    if (a->known < i + 1) a->known = i + 1;
    if (auto* o = static_cast<ScriptObject*>(ReflectIndex(c, which, a->layerId, i))) *vp = js_ObjectValue(o);
  }
  lk_Layout().releaseLayoutLock();
  return true;
}

}  // namespace

ScriptObject* lk_NewElementArray(LkDecoder* decoder, ScriptObject* document, int which, int32_t layerId) {
  // The range check guards the index into kArrayClasses, with LK_ARRAY_IMAGES as its last entry.
  if (!decoder || which < 0 || which > LK_ARRAY_IMAGES) return nullptr;
  ScriptObject* array = js_CreateObject(decoder->cx, &kArrayClasses[which], nullptr, document);
  LkElement* a = array ? lk_NewElement(decoder, array, LK_KIND_ARRAY, layerId, 0) : nullptr;
  // If the property table cannot be added, the record is not freed here: it is already attached,
  // and the object's finalizer takes care of it.
  if (!a || !js_AddPropertyTable(decoder->cx, array, kArrayProperties)) return nullptr;
  a->type = which;
  return array;
}

bool lk_RaiseArrayLength(ScriptContext* cx, ScriptObject* array, int32_t length) {
  LkElement* a = ArrayOf(cx, array);
  if (!a) return false;
  // The known length only grows; a smaller value leaves it alone and still counts as success.
  if (a->known < length) a->known = length;
  return true;
}

// ---- Images ------------------------------------------------------------------------------

namespace {

// The engine passes these back as the integer id, and ImageGet and ImageSet choose the property by
// them.
enum : int8_t {
  kName = -2,
  kSrc = -3,
  kLowsrc = -4,
  kX = -5,
  kY = -6,
  kHeight = -7,
  kWidth = -8,
  kBorder = -9,
  kVspace = -10,
  kHspace = -11,
  kComplete = -12,
};

bool ImageGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp);
bool ImageSet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp);
const ScriptClass kImageClass = lk_HostClass("Image", ImageGet, ImageSet, lk_FreeElement);

constexpr unsigned kRO = SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY;
const ScriptPropertySpec kImageProperties[] = {
    {"name", kName, kRO, nullptr, nullptr},
    {"src", kSrc, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"lowsrc", kLowsrc, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"x", kX, kRO, nullptr, nullptr},
    {"y", kY, kRO, nullptr, nullptr},
    {"height", kHeight, kRO, nullptr, nullptr},
    {"width", kWidth, kRO, nullptr, nullptr},
    {"border", kBorder, kRO, nullptr, nullptr},
    {"vspace", kVspace, kRO, nullptr, nullptr},
    {"hspace", kHspace, kRO, nullptr, nullptr},
    {"complete", kComplete, kRO, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

// Under the layout lock: the image's element, its own or layout's.
LO_ImageElement* ImageElement(LkElement* e) {
  // An own element is found without a window, so a constructed image can still report its size and
  // address after its document has gone.
  if (e->own) return &e->own->image;
  ViewContext* c = lk_LiveContext(e);
  LO_Item* item = c ? lk_Layout().imageByIndex(c, e->layerId, e->index) : nullptr;
  return item ? &item->image : nullptr;
}

// Both src and lowsrc are guarded, since an address can tell a script about another page. Windows
// of type 1 to 4 additionally require the browser-read privilege.
bool ImageSourceReadable(ScriptContext* cx, LkElement* e) {
  if (!lk_CheckWindowAccess(cx, e->decoder, 0)) return false;
  ViewContext* c = e->decoder ? e->decoder->context : nullptr;
  if (c && c->type >= 1 && c->type <= 4 && !lk_CallerHolds(cx, LK_BROWSER_READ)) return false;
  return true;
}

// A layer's `background`: an Image whose picture is the block's backdrop.
constexpr int32_t kBackdropIndex = -2;

// A backdrop has no element of its own, so position and size properties answer 0 and lowsrc
// answers null. Only src is looked up.
bool BackdropGet(ScriptContext* cx, LkElement* e, int32_t tiny, ScriptValue* vp) {
  if (tiny != kSrc) {
    if (tiny == kLowsrc) *vp = SCRIPT_NULL;
    else if (tiny != kName && tiny != kComplete) *vp = js_IntValue(0);
    return true;
  }
  ViewContext* c = lk_LiveContext(e);
  if (!c) return true;
  lk_Layout().acquireLayoutLock();
  const char* address = lk_Layout().layerBackdropURL(c, e->layerId);
  // The address is copied under the lock so that the script string can be made after release. The
  // separate flag keeps a missing picture (null) distinct from an empty address.
  std::string copy = address ? address : "";
  bool has = address != nullptr;
  lk_Layout().releaseLayoutLock();
  if (!has) {
    *vp = SCRIPT_NULL;
    return true;
  }
  return lk_NewStringValue(cx, copy.c_str(), vp);
}

// Arguments handed to the browser thread. The struct lives on the caller's stack and the address
// stays the caller's; a null address removes the picture.
struct BackdropChange {
  ViewContext* context;
  int32_t documentId, layerId;
  const char* address;
};

intptr_t RunBackdropChange(void* argument) {
  auto* r = static_cast<BackdropChange*>(argument);
  // The document is checked again here because the window may have moved on before the browser
  // thread got to the request.
  if (r->context->documentId != r->documentId) return 0;
  lk_Layout().acquireLayoutLock();
  bool ok = lk_Layout().setLayerBackdrop(r->context, r->layerId, r->address);
  lk_Layout().releaseLayoutLock();
  return ok ? 1 : 0;
}

bool ImageGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  LkElement* e = lk_ElementOf(cx, object, &kImageClass);
  if (!e || !js_IsInt(id)) return true;
  int32_t tiny = js_ValueToInt(id);
  // Name and complete are left to the general code below, which answers them from the record for
  // backdrops too.
  if (e->index == kBackdropIndex && tiny != kComplete && tiny != kName) {
    if (tiny == kSrc && !ImageSourceReadable(cx, e)) return false;
    return BackdropGet(cx, e, tiny, vp);
  }
  // These two come from the record and need neither the lock nor a live document, so they keep
  // answering after the document goes.
  if (tiny == kComplete) {
    *vp = js_BoolValue(e->complete != 0);
    return true;
  }
  if (tiny == kName) {
    if (e->name) return lk_NewStringValue(cx, e->name, vp);
    *vp = SCRIPT_NULL;
    return true;
  }
  if ((tiny == kSrc || tiny == kLowsrc) && !ImageSourceReadable(cx, e)) return false;
  lk_Layout().acquireLayoutLock();
  // With no element found, the remaining properties leave *vp as it was and the call still
  // succeeds.
  LO_ImageElement* m = e->decoder || e->own ? ImageElement(e) : nullptr;
  bool ok = true;
  if (m) {
    switch (tiny) {
      case kSrc: ok = lk_NewStringValue(cx, m->address, vp); break;
      case kLowsrc: ok = lk_NewStringValue(cx, m->lowAddress, vp); break;
      // The position is the element's origin plus its offset inside the line: x 100 with xOffset 4
      // answers 104.
      case kX: *vp = js_IntValue(m->any.x + m->any.xOffset); break;
      case kY: *vp = js_IntValue(m->any.y + m->any.yOffset); break;
      case kHeight: *vp = js_IntValue(m->any.height); break;
      case kWidth: *vp = js_IntValue(m->any.width); break;
      case kBorder: *vp = js_IntValue(m->borderWidth); break;
      case kVspace: *vp = js_IntValue(m->vSpace); break;
      case kHspace: *vp = js_IntValue(m->hSpace); break;
      default: break;
    }
  }
  lk_Layout().releaseLayoutLock();
  return ok;
}

// A new picture for an image: layout's element (found again by its place,
// the document unchanged) or an Image constructor's own one.
struct ImageLoad {
  ViewContext* context;
  int32_t documentId;
  int32_t layerId, index;
  // When set, it is used directly and layerId and index are ignored.
  LO_Item* own;
  const char* address;
};

intptr_t RunImageLoad(void* argument) {
  auto* r = static_cast<ImageLoad*>(argument);
  // An own element belongs to the script object and not to a document, so a change of document
  // does not cancel its load.
  if (!r->own && r->context->documentId != r->documentId) return 0;
  const LkLayoutOps& layout = lk_Layout();
  layout.acquireLayoutLock();
  LO_Item* item = r->own ? r->own : layout.imageByIndex(r->context, r->layerId, r->index);
  bool ok = item && item->type == LO_IMAGE && layout.loadScriptImage(r->context, item, r->address);
  layout.releaseLayoutLock();
  return ok ? 1 : 0;
}

bool ImageSet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  LkElement* e = lk_ElementOf(cx, object, &kImageClass);
  if (!e || !js_IsInt(id)) return true;
  int32_t tiny = js_ValueToInt(id);
  // Writing a read-only property runs the getter instead, so *vp ends up with the current value
  // and not the assigned one.
  if (tiny != kLowsrc && tiny != kSrc) return ImageGet(cx, object, id, vp);
  if (!lk_CheckWindowAccess(cx, e->decoder, 1)) return false;
  if (e->index == kBackdropIndex) {
    if (tiny != kSrc) return ImageGet(cx, object, id, vp);
    // null takes the background picture away.
    char* absolute = nullptr;
    // A null assignment leaves the address null, which passes through RunBackdropChange as
    // removal. Anything else must convert to a string and pass the URL check before the picture is
    // touched.
    if (!js_IsNull(*vp)) {
      ScriptString* s = js_ValueAsString(cx, *vp);
      const char* text = s ? js_StringBytes(s) : nullptr;
      if (!text || !(absolute = lk_CheckURLForLoad(cx, text, true))) return false;
    }
    if (ViewContext* c = lk_LiveContext(e)) {
      BackdropChange r{c, e->documentId, e->layerId, absolute};
      // The layer remembers it for a rebuilt block.
      if (lk_RunOnBrowserThread(RunBackdropChange, &r))
        if (LkElement* layer = lk_ElementOf(cx, js_ObjParent(cx, object), lk_LayerClass())) {
          free(layer->backdrop);
          layer->backdrop = strdup(absolute ? absolute : "");
        }
    }
    free(absolute);
    return ImageGet(cx, object, id, vp);
  }
  // Unlike a backdrop, an ordinary image ignores null and keeps its picture.
  if (js_IsNull(*vp)) return ImageGet(cx, object, id, vp);
  ScriptString* s = js_ValueAsString(cx, *vp);
  const char* text = s ? js_StringBytes(s) : nullptr;
  if (!text) return false;
  char* absolute = lk_CheckURLForLoad(cx, text, true);
  if (!absolute) return false;
  if (tiny == kSrc) {
    // The request waits for the browser thread, so the getter reads the
    // new address at once.
    ViewContext* c = e->own ? (e->decoder ? e->decoder->context : nullptr) : lk_LiveContext(e);
    if (c) {
      // Set before the request goes out: from then on lk_FreeElement leaves releasing the element
      // to the browser thread.
      if (e->own) e->requested = 1;
      ImageLoad r{c, e->documentId, e->layerId, e->index, e->own, absolute};
      lk_RunOnBrowserThread(RunImageLoad, &r);
    }
    free(absolute);
    return ImageGet(cx, object, id, vp);
  }
  // Setting lowsrc only replaces the stored address and starts no load.
  lk_Layout().acquireLayoutLock();
  if (LO_ImageElement* m = ImageElement(e)) {
    if (e->own) free(m->lowAddress);
    else if (!m->ownsTexts) m->lowAddress = nullptr;  // the pool's copy stays the pool's
    else free(m->lowAddress);
    m->lowAddress = absolute;
    // Ownership has passed to the element, so the free below does nothing. If no element was
    // found, that same free releases the unused string.
    absolute = nullptr;
    if (!e->own) m->ownsTexts = 1;
  }
  lk_Layout().releaseLayoutLock();
  free(absolute);
  return ImageGet(cx, object, id, vp);
}

// new Image() or new Image(width, height): a free-standing image.
bool ImageConstructor(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  // Either no size or both sizes must be given, and both must be integers.
  if (argc != 0 && argc != 2) {
    js_ReportFailure(cx, "incorrect number of arguments");
    return false;
  }
  int32_t width = 0, height = 0;
  if (argc == 2) {
    if (!js_IsInt(argv[0]) || !js_IsInt(argv[1])) return false;
    width = js_ValueToInt(argv[0]);
    height = js_ValueToInt(argv[1]);
  }
  auto* d = static_cast<LkDecoder*>(js_ContextData(cx));
  auto* item = static_cast<LO_Item*>(calloc(1, sizeof(LO_Item)));
  // The class check makes sure the record is attached only to a real Image object. Index -1 marks
  // it as having no place in layout.
  LkElement* e =
      item && d && js_ObjClassRecord(object) == &kImageClass ? lk_NewElement(d, object, LK_KIND_IMAGE, 0, -1) : nullptr;
  if (!e) {
    // Until e->own is set the record does not own the element, so a failure has to free it here.
    free(item);
    js_ReportNoMemory(cx);
    return false;
  }
  item->type = LO_IMAGE;
  item->any.elementId = -1;
  item->any.width = width;
  item->any.height = height;
  item->image.formId = -1;
  item->image.scriptObject = object;  // where the image's events find it
  e->own = item;
  e->pending = 1;  // ready: its events are delivered as they come
  *rval = js_ObjectValue(object);
  return true;
}

}  // namespace

// ---- Links and named anchors -------------------------------------------------------------

namespace {

enum : int8_t { kAnchorText = -1, kAnchorName = -2, kAnchorX = -3, kAnchorY = -4 };

bool AnchorGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp);
const ScriptClass kAnchorClass = lk_HostClass("Anchor", AnchorGet, AnchorGet, lk_FreeElement);

const ScriptPropertySpec kAnchorProperties[] = {
    {"text", kAnchorText, kRO, nullptr, nullptr},
    {"name", kAnchorName, kRO, nullptr, nullptr},
    {"x", kAnchorX, kRO, nullptr, nullptr},
    {"y", kAnchorY, kRO, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

// Text and name are kept in the record and stay readable after the document goes. The position is
// read from layout each time, so it follows a new layout. As the class's setter too, it answers
// assignments with the current value.
bool AnchorGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  LkElement* e = lk_ElementOf(cx, object, &kAnchorClass);
  if (!e || !js_IsInt(id)) return true;
  int32_t tiny = js_ValueToInt(id);
  if (tiny == kAnchorText) return lk_NewStringValue(cx, e->text, vp);
  if (tiny == kAnchorName) return lk_NewStringValue(cx, e->name, vp);
  ViewContext* c = lk_LiveContext(e);
  if (!c) return true;
  lk_Layout().acquireLayoutLock();
  LO_NamedAnchorView view{};
  if (LO_NamedAnchor* a = lk_Layout().namedAnchorByIndex(c, e->layerId, e->index);
      a && lk_Layout().viewNamedAnchor(a, &view))
    *vp = js_IntValue(tiny == kAnchorX ? view.x : view.y);
  lk_Layout().releaseLayoutLock();
  return true;
}

// The Anchor constructor: it succeeds but attaches no record, so AnchorGet leaves such an object's
// properties alone.
bool Nothing(ScriptContext*, ScriptObject*, unsigned, ScriptValue*, ScriptValue*) { return true; }

}  // namespace

const ScriptClass* lk_ImageClass() { return &kImageClass; }

ScriptObject* lk_NewLayerBackground(LkDecoder* decoder, ScriptObject* layer, int32_t layerId) {
  if (!decoder || !decoder->cx || !decoder->imagePrototype || layerId <= 0) return nullptr;
  // The layer must be the parent, because ImageSet finds the layer's record through it to remember
  // a changed picture.
  ScriptObject* o = js_CreateObject(decoder->cx, &kImageClass, decoder->imagePrototype, layer);
  LkElement* e = o ? lk_NewElement(decoder, o, LK_KIND_IMAGE, layerId, kBackdropIndex) : nullptr;
  if (!e) return nullptr;
  // complete is answered from the record even for a backdrop, and is set once here so that scripts
  // see the picture as finished.
  e->complete = 1;
  return o;
}
const ScriptClass* lk_AnchorClass() { return &kAnchorClass; }

// ---- Class set-up ------------------------------------------------------------------------

bool lk_InitElementClasses(LkDecoder* decoder) {
  if (!decoder || !decoder->window || !decoder->receiverPrototype) return false;
  // The stored image prototype doubles as the mark that set-up was done, so a repeated call
  // returns without defining the classes again.
  if (decoder->imagePrototype) return true;
  ScriptContext* cx = decoder->cx;
  ScriptObject* image = js_SetUpClass(cx, decoder->window, decoder->receiverPrototype, &kImageClass, ImageConstructor,
                                      0, kImageProperties, nullptr, nullptr, nullptr);
  ScriptObject* anchor = image ? js_SetUpClass(cx, decoder->window, decoder->receiverPrototype, &kAnchorClass, Nothing,
                                               0, kAnchorProperties, nullptr, nullptr, nullptr)
                               : nullptr;
  // Prototypes are stored before the form and layer classes are set up, and the first failing step
  // stops the rest. lk_NewLayerBackground depends on the image prototype kept here.
  return lk_KeepPrototype(decoder, &decoder->imagePrototype, image) &&
         lk_KeepPrototype(decoder, &decoder->anchorPrototype, anchor) && lk_InitFormClasses(decoder) &&
         lk_InitLayerClasses(decoder);
}
