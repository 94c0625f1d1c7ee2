// The reflection entry point of an image, in a file of its own: tests of layout
// replace it by a recorder.
#include <cstdlib>
#include <cstring>

#include "docscript/lkelement.h"
#include "docscript/lkint.h"
#include "docscript/lklayout.h"
#include "layout/layout.h"
#include "layout/loform.h"
#include "runtime/viewcontext.h"

using namespace lk;

void* lk_ReflectImage(ViewContext* context, LO_Item* image, const PARSE_Tag* tag, int32_t layerId, int32_t index) {
  if (!image || index < 0) return nullptr;
  auto* existing = static_cast<ScriptObject*>(image->image.scriptObject);
  if (existing && !tag) return existing;
  LkDecoder* d = GetDecoder(context);
  if (!d || !d->imagePrototype) {
    PutDecoder(d);
    return existing;
  }
  ScriptObject* o = existing;
  const uint32_t key = lk_ReflectionKey(LK_KEY_IMAGE, layerId, index);
  // Laid out again for a resize: the image is the one scripts knew.
  if (!o && (o = lk_RebuiltObject(d, context, LK_KEY_IMAGE, layerId, index))) {
    image->image.scriptObject = o;
    PutDecoder(d);
    return o;
  }
  if (!o) {
    ScriptObject* array = lk_DocumentArray(d, layerId, LK_ARRAY_IMAGES);
    o = array ? js_CreateObject(d->cx, lk_ImageClass(), d->imagePrototype, lk_DocumentOfLayer(d, layerId)) : nullptr;
    LkElement* e = o ? lk_NewElement(d, o, LK_KIND_IMAGE, layerId, index) : nullptr;
    char* name = e && tag ? lk_Layout().tagAttribute(tag, "name") : nullptr;
    if (e && !name && image->image.formName) name = strdup(image->image.formName);
    if (!e || !lk_DefineArrayElement(d->cx, array, name, index, o)) {
      free(name);
      PutDecoder(d);
      return nullptr;
    }
    e->name = name;
    image->image.scriptObject = o;
    lk_EnterReflected(d, key, o);
    // An image named inside a form is the form's too; the later of two
    // alike is the one the name means.
    if (name && d->currentForm > 0) {
      if (LO_FormRecord* f = lk_Layout().formById(context, layerId, d->currentForm))
        if (auto* form = static_cast<ScriptObject*>(lk_ReflectForm(context, f, nullptr, layerId, f->number)))
          js_PutNamedProperty(d->cx, form, name, js_ObjectValue(o), nullptr, nullptr,
                              SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY);
    }
  }
  static const char* const kHandlers[] = {"onload", "onabort", "onerror", "onmousedown", "onmouseup", nullptr};
  lk_CompileTagHandlers(d, o, tag, kHandlers, nullptr);
  PutDecoder(d);
  return o;
}
