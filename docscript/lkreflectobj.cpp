// The reflection entry points layout and the script thread call: an
// element of layout gets its script object here (images, links, named
// anchors, forms and form elements), is entered in its document's array
// and its form, and has its tag's handlers compiled; and the events an
// image's object receives once it is ready. Script thread, with
// "layout-lock" held on entry (released only around compilation).
#include <cstdlib>
#include <cstring>

#include "docscript/lkelement.h"
#include "docscript/lkint.h"
#include "docscript/lklayout.h"
#include "layout/layout.h"
#include "layout/loform.h"
#include "runtime/viewcontext.h"

using namespace lk;

namespace {

// Makes and looks up the script objects of named anchors, forms and form fields, delivers an
// image's events and dispatches a form's. A reflecting call first looks for the object layout
// already records, then for one kept from before a relayout, and only then creates one, enters it
// in its array and writes it back to the layout record. A field has its form reflected first,
// since the form's object is both its parent and its array. A tag given for an object that is
// already recorded just adds handlers to it. A decoder that was taken is put back on each way out.
constexpr unsigned kRO = SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY;

// Set while same-named radio buttons are reflected together.
bool g_radioPass = false;

}  // namespace

// Bit 0 of pending is a gate: load, abort and error (1 to 3) are only noted until a call with 0
// has come, then go out in that order. A load that comes first leaves pending at 2 and sends
// nothing; the 0 after it makes 3, the load is dispatched and pending stays at 1, so later events
// go out at once. Numbers outside 0 to 3 and objects that are not images are ignored.
void lk_ImageEventReady(ViewContext* context, ScriptObject* image, int32_t which) {
  static const uint32_t kTypes[4] = {0, LK_LOAD, LK_ABORT, LK_ERROR};
  LkDecoder* d = GetDecoder(context);
  if (!d) return;
  LkElement* e = lk_ElementOf(d->cx, image, lk_ImageClass());
  if (!e || which < 0 || which > 3) {
    PutDecoder(d);
    return;
  }
  e->pending |= uint8_t(1u << which);
  if (e->pending & 1) {
    for (int bit = 1; bit <= 3; ++bit) {
      if (!(e->pending & (1u << bit))) continue;
      // Cleared before the dispatch, so a handler that brings the same event about again does not
      // find the old one still pending.
      e->pending &= uint8_t(~(1u << bit));
      // An abort or an error completes the image just as a load does.
      e->complete = 1;
      lk_Event event{};
      event.type = kTypes[bit];
      ScriptValue result = SCRIPT_VOID;
      lk_DispatchEvent(context, image, &event, &result);
    }
  }
  PutDecoder(d);
}

// view.scriptObject points at layout's own slot for the object, so a write through it is what the
// next call finds. Without a decoder or an anchor prototype the caller gets whatever the slot
// held.
void* lk_ReflectNamedAnchor(ViewContext* context, void* anchor, const PARSE_Tag* tag, int32_t layerId, int32_t index) {
  LO_NamedAnchorView view{};
  if (!anchor || index < 0 || !lk_Layout().viewNamedAnchor(static_cast<LO_NamedAnchor*>(anchor), &view)) return nullptr;
  auto* existing = static_cast<ScriptObject*>(*view.scriptObject);
  if (existing && !tag) return existing;
  LkDecoder* d = GetDecoder(context);
  if (!d || !d->anchorPrototype) {
    PutDecoder(d);
    return existing;
  }
  ScriptObject* o = existing;
  const uint32_t key = lk_ReflectionKey(LK_KEY_ANCHOR, layerId, index);
  // An object kept over a relayout is returned as it is; the tag's handlers are not compiled
  // again.
  if (!o && (o = lk_RebuiltObject(d, context, LK_KEY_ANCHOR, layerId, index))) {
    *view.scriptObject = o;
    PutDecoder(d);
    return o;
  }
  if (!o) {
    ScriptObject* array = lk_DocumentArray(d, layerId, LK_ARRAY_ANCHORS);
    ScriptObject* document = lk_DocumentOfLayer(d, layerId);
    o = array ? js_CreateObject(d->cx, lk_AnchorClass(), d->anchorPrototype, document) : nullptr;
    LkElement* e = o ? lk_NewElement(d, o, LK_KIND_ANCHOR, layerId, index) : nullptr;
    // The slot in layout is written only after the array has taken the object, so after a failure
    // here a later call starts afresh.
    if (!e || !lk_DefineArrayElement(d->cx, array, view.name, index, o)) {
      PutDecoder(d);
      return nullptr;
    }
    e->name = view.name ? strdup(view.name) : nullptr;
    // The text is copied by its count; a negative count copies nothing.
    if (view.element && view.element->type == LO_TEXT && view.element->text.text)
      e->text = strndup(view.element->text.text,
                        size_t(view.element->text.textLength > 0 ? view.element->text.textLength : 0));
    *view.scriptObject = o;
    lk_EnterReflected(d, key, o);
  }
  static const char* const kHandlers[] = {"onlocate", nullptr};
  lk_CompileTagHandlers(d, o, tag, kHandlers, nullptr);
  PutDecoder(d);
  return o;
}

// A form is known by its number, which starts at 1, and sits in the forms array at number - 1:
// form 1 is entry 0. The index argument is ignored. Callers that only need the form's object pass
// no tag.
void* lk_ReflectForm(ViewContext* context, LO_FormRecord* form, const PARSE_Tag* tag, int32_t layerId, int32_t) {
  if (!form || form->number < 1) return nullptr;
  auto* existing = static_cast<ScriptObject*>(form->scriptObject);
  if (existing && !tag) return existing;
  LkDecoder* d = GetDecoder(context);
  if (!d || !d->formPrototype) {
    PutDecoder(d);
    return existing;
  }
  ScriptObject* o = existing;
  // Forms go by their number whoever reflects them.
  const uint32_t key = lk_ReflectionKey(LK_KEY_FORM, layerId, form->number);
  if (!o && (o = lk_RebuiltObject(d, context, LK_KEY_FORM, layerId, form->number))) {
    form->scriptObject = o;
    PutDecoder(d);
    return o;
  }
  if (!o) {
    ScriptObject* document = lk_DocumentOfLayer(d, layerId);
    ScriptObject* array = lk_DocumentArray(d, layerId, LK_ARRAY_FORMS);
    o = array ? js_CreateObject(d->cx, lk_FormClass(), d->formPrototype, document) : nullptr;
    LkElement* f = o ? lk_NewElement(d, o, LK_KIND_FORM, layerId, form->number - 1) : nullptr;
    // An unnamed form is entered in the array only; a named one must also become a property of the
    // document before its object is recorded.
    if (!f || !lk_DefineArrayElement(d->cx, array, form->name, form->number - 1, o) ||
        (form->name && *form->name &&
         !js_PutNamedProperty(d->cx, document, form->name, js_ObjectValue(o), nullptr, nullptr, kRO))) {
      PutDecoder(d);
      return nullptr;
    }
    f->formId = form->number;
    form->scriptObject = o;
    lk_EnterReflected(d, key, o);
  }
  static const char* const kHandlers[] = {"onsubmit", "onreset", nullptr};
  // When a handler fails to compile this call answers null, yet the object stays recorded and a
  // later call without a tag returns it.
  bool ok = lk_CompileTagHandlers(d, o, tag, kHandlers, nullptr);
  PutDecoder(d);
  return ok ? o : nullptr;
}

// The index is the field's place in its form's element list and must match the element, since the
// object is entered under it. Without a tag the object is made or found but no handlers are
// compiled; a later call with the tag adds them.
void* lk_ReflectFormElementTag(ViewContext* context, LO_FormRecord* form, LO_Item* element, int32_t index,
                               const PARSE_Tag* tag) {
  LO_FieldValue* v = lk_FieldOf(element);
  if (!form || !v || index < 0 || index >= form->elementCount) return nullptr;
  auto* formObject = static_cast<ScriptObject*>(lk_ReflectForm(context, form, nullptr, form->layerId, form->number));
  LkDecoder* d = formObject ? GetDecoder(context) : nullptr;
  if (!d || !d->inputPrototype) {
    PutDecoder(d);
    return nullptr;
  }
  // lk_ReflectImage reads this to enter a named image in the form as well.
  d->currentForm = form->number;
  // The mark is not an object. Finding it means that a lookup on the form led back to the field
  // being worked on, and the null ends the recursion.
  if (element->form.scriptObject == kBeingReflected) {
    PutDecoder(d);
    return nullptr;
  }
  auto* o = static_cast<ScriptObject*>(element->form.scriptObject);
  const char* name = lk_FieldName(v);
  // Laid out again for a resize: the form kept its elements' objects.
  if (!o && lk_Rebuilding(context)) {
    ScriptValue old = SCRIPT_VOID;
    // Looking up the index can make the form reflect this very field; the mark turns such a call
    // away.
    element->form.scriptObject = kBeingReflected;
    bool found = js_FindElement(d->cx, formObject, index, &old);
    element->form.scriptObject = nullptr;
    LkElement* e = found && js_IsObject(old) && !js_IsNull(old)
                       ? lk_ElementOf(d->cx, js_ValueToObject(old), lk_InputClass())
                       : nullptr;
    // The old object is taken over only if decoder, index, form and type all agree. A field that
    // came back with another type gets a new object.
    if (e && e->decoder == d && e->index == index && e->formId == form->number && e->type == v->type) {
      element->form.scriptObject = e->object;
      PutDecoder(d);
      return e->object;
    }
  }
  // Radio buttons of one name come into being together, in list order.
  if (!o && tag && v->type == LO_FIELD_RADIO && !g_radioPass) {
    g_radioPass = true;
    for (int32_t i = 0; i < form->elementCount; ++i) {
      LO_Item* other = lk_Layout().formElementByIndex(form, i);
      LO_FieldValue* ov = lk_FieldOf(other);
      if (!ov || other->form.scriptObject || other == element) continue;
      const char* n = lk_FieldName(ov);
      // Two names are compared as they are, whatever the type of the other field. If either name
      // is missing, being a radio button is enough.
      bool same = name && n ? strcmp(name, n) == 0 : ov->type == LO_FIELD_RADIO;
      // Only fields before this one are made here. For a button at index 2 with fellows at 0 and
      // 1, those two are reflected first, so the array under their name follows list order.
      if (same && i < index && !lk_ReflectFormElementTag(context, form, other, i, nullptr)) break;
    }
    g_radioPass = false;
  }
  if (!o) {
    o = js_CreateObject(d->cx, lk_InputClass(), d->inputPrototype, formObject);
    LkElement* e = o ? lk_NewElement(d, o, LK_KIND_INPUT, form->layerId, index) : nullptr;
    if (!e) {
      PutDecoder(d);
      return nullptr;
    }
    e->formId = form->number;
    e->type = v->type;
    bool ok = true;
    constexpr unsigned kAttrs = SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY;
    ScriptValue existing = SCRIPT_VOID;
    // Marked as being reflected: the form's name resolution leaves it alone.
    element->form.scriptObject = kBeingReflected;
    // What the form already has under this name decides how the new object is entered: nothing, an
    // InputArray, a single input, or something else.
    if (name && *name && !js_LookupNamed(d->cx, formObject, name, &existing)) ok = false;
    element->form.scriptObject = nullptr;
    ScriptObject* x = ok && js_IsObject(existing) && !js_IsNull(existing) ? js_ValueToObject(existing) : nullptr;
    if (!ok) {
    } else if (!name || !*name || !x) {
      ok = lk_DefineArrayElement(d->cx, formObject, name, index, o);
    } else if (LkElement* a = lk_ElementOf(d->cx, x, lk_InputArrayClass())) {
      // known is the next free place: a third field of the name goes to place 2, after the pair
      // that set known to 2. The form itself gets the object by index only, as its name stands for
      // the array.
      ok = js_PutElement(d->cx, x, a->known, js_ObjectValue(o), nullptr, nullptr, kAttrs) &&
           lk_DefineArrayElement(d->cx, formObject, nullptr, index, o);
      ++a->known;
    } else if (lk_ElementOf(d->cx, x, lk_InputClass())) {
      // A second element of the name: both go into an InputArray.
      ScriptObject* array = js_CreateObject(d->cx, lk_InputArrayClass(), nullptr, formObject);
      LkElement* a = array ? lk_NewElement(d, array, LK_KIND_INPUT_ARRAY, form->layerId, 0) : nullptr;
      // The first field goes to place 0 and the new one to place 1. The name is taken from the
      // first field before the array is put under it.
      ok = a && lk_AddInputArrayLength(d->cx, array) &&
           js_PutElement(d->cx, array, 0, existing, nullptr, nullptr, kAttrs) &&
           js_PutElement(d->cx, array, 1, js_ObjectValue(o), nullptr, nullptr, kAttrs) &&
           js_DeleteNamed(d->cx, formObject, name) &&
           js_PutNamedProperty(d->cx, formObject, name, js_ObjectValue(array), nullptr, nullptr, kAttrs) &&
           lk_DefineArrayElement(d->cx, formObject, nullptr, index, o);
      if (a) a->known = 2;
    } else {
      // The name means something else of the form (an image): the index only.
      ok = lk_DefineArrayElement(d->cx, formObject, nullptr, index, o);
    }
    if (!ok) {
      PutDecoder(d);
      return nullptr;
    }
    element->form.scriptObject = o;
  }
  static const char* const kHandlers[] = {"onclick",    "onfocus",     "onblur",    "onchange",  "onselect",
                                          "onscroll",   "onmousedown", "onmouseup", "onkeydown", "onkeyup",
                                          "onkeypress", "ondblclick",  nullptr};
  if (tag) {
    LkElement* e = lk_ElementOf(d->cx, o, lk_InputClass());
    uint8_t flags[2] = {};
    lk_CompileTagHandlers(d, o, tag, kHandlers, flags);
    if (e) {
      // Bits are added and none is cleared, so handlers noted earlier stay noted.
      e->handlers[0] |= flags[0];
      e->handlers[1] |= flags[1];
    }
  }
  PutDecoder(d);
  return o;
}

void* lk_ReflectFormElement(ViewContext* context, LO_FormRecord* form, LO_Item* element, int32_t index) {
  return lk_ReflectFormElementTag(context, form, element, index, nullptr);
}

// Gives a field's object from the element alone, reflecting it on demand. An element in no form,
// or one just being reflected, gives null.
ScriptObject* lk_FormElementObject(LkDecoder* decoder, LO_Item* element) {
  if (!decoder || !decoder->context || !lk_FieldOf(element)) return nullptr;
  if (element->form.scriptObject == kBeingReflected) return nullptr;
  if (element->form.scriptObject) return static_cast<ScriptObject*>(element->form.scriptObject);
  LO_FormRecord* form = lk_Layout().formOfElement(decoder->context, element);
  for (int32_t i = 0; form && i < form->elementCount; ++i)
    if (lk_Layout().formElementByIndex(form, i) == element)
      return static_cast<ScriptObject*>(lk_ReflectFormElement(decoder->context, form, element, i));
  return nullptr;
}

// Must be entered with the layout lock held and gives it up on every path, so the caller must not
// release it again. The answer is whether the default action may go on: false only when a handler
// ran well and returned false.
bool lk_DispatchFormEvent(LkDecoder* decoder, lk_Event* event) {
  LO_FormRecord* form =
      decoder->context && event->element ? lk_Layout().formOfElement(decoder->context, event->element) : nullptr;
  auto* o =
      form ? static_cast<ScriptObject*>(lk_ReflectForm(decoder->context, form, nullptr, form->layerId, form->number))
           : nullptr;
  LkElement* f = o ? lk_ElementOf(decoder->cx, o, lk_FormClass()) : nullptr;
  // The lock goes before the handler runs, since a script may need the browser thread, which may
  // itself want the lock.
  lk_Layout().releaseLayoutLock();
  // The same event already running on this form is not dispatched again: a submit raised from
  // within onsubmit returns true at once.
  if (!f || (f->inProgress & event->type)) return true;
  f->inProgress |= event->type;
  ScriptValue result = SCRIPT_VOID;
  bool ok = lk_DispatchEvent(decoder->context, o, event, &result);
  f->inProgress &= ~event->type;
  return !(ok && result == SCRIPT_FALSE);
}
