// Element dispatch: an event the front end reported on a layout element
// goes to that element's script object (a link's, an image's, a form
// element's or the document's), reflected on demand when the window's
// frames capture the type. Keys and mouse buttons of form elements follow
// one sequencing table for the whole process, so that a cancelled key-down
// suppresses its key-press and a double click reaches the element as
// mouse-down, mouse-up, mouse-down, mouse-up, double-click. Entered with
// "layout-lock" held; every path releases it before a script runs.
#include <cstdlib>

#include "docscript/lkelement.h"
#include "docscript/lkint.h"
#include "docscript/lklayout.h"
#include "layout/layout.h"
#include "runtime/viewcontext.h"

using namespace lk;

namespace {

// 0-255 by key code, 256-511 by mouse button.
enum : uint8_t { kDown = 1, kUp = 2, kPress = 4, kCancelled = 8 };
uint8_t g_sequence[512];

bool CapturedByFrames(ViewContext* c, uint32_t type) {
  for (; c; c = c->isGridCell ? c->gridParent : nullptr)
    if (lk_ContextCaptureMask(c) & type) return true;
  return false;
}

int Result(bool ok, ScriptValue result) {
  if (!ok) return LK_DISPATCH_NONE;
  if (result == SCRIPT_FALSE) return LK_DISPATCH_FALSE;
  if (result == SCRIPT_TRUE) return LK_DISPATCH_TRUE;
  return LK_DISPATCH_NONE;
}

// Whether the object is a link object of the decoder's current document:
// a link's slot may still name the object of an earlier document, which a
// collection may have freed since.
bool IsCurrentLinkObject(LkDecoder* d, void* object) {
  for (LkUrlData* u = d->links; u; u = u->nextLink)
    if (u->object == object) return u->documentId == d->context->documentId;
  return false;
}

// The layout lock held: the element's object, or none; *gone when the
// event's link is no longer one of the document's.
ScriptObject* TargetOf(LkDecoder* d, lk_Event* e, bool* gone) {
  ViewContext* c = d->context;
  LO_Item* element = e->element;
  if (!element) return nullptr;
  bool captured = CapturedByFrames(c, e->type);
  LO_LinkRecord* link = nullptr;
  if (element->type == LO_TEXT) link = element->text.anchor;
  else if (element->type == LO_IMAGE) link = element->image.anchor;
  if (link) {
    // Only a link the current document lists is looked at further.
    if (lk_Layout().linkByIndex(c, link->layerId, link->index) != link) {
      *gone = true;
      return nullptr;
    }
    if (link->scriptObject && !IsCurrentLinkObject(d, link->scriptObject)) link->scriptObject = nullptr;
    if (link->scriptObject) return static_cast<ScriptObject*>(link->scriptObject);
    return captured ? static_cast<ScriptObject*>(lk_ReflectLink(c, link, nullptr, link->layerId, link->index))
                    : nullptr;
  }
  if (element->type == LO_IMAGE) {
    if (element->image.scriptObject) return static_cast<ScriptObject*>(element->image.scriptObject);
    return captured ? static_cast<ScriptObject*>(
                          lk_ReflectImage(c, element, nullptr, element->image.layerId, element->image.imageIndex))
                    : nullptr;
  }
  if (element->type == LO_FORM_ELE) {
    if (element->form.scriptObject == kBeingReflected) return nullptr;
    if (element->form.scriptObject) return static_cast<ScriptObject*>(element->form.scriptObject);
    return captured ? lk_FormElementObject(d, element) : nullptr;
  }
  return nullptr;
}

int Dispatch(LkDecoder* d, lk_Event* e) {
  ViewContext* c = d->context;
  bool gone = false;
  ScriptObject* target = TargetOf(d, e, &gone);
  if (gone) {
    // The element's document went: nobody is there to receive it.
    lk_Layout().releaseLayoutLock();
    return LK_DISPATCH_NONE;
  }
  bool toDocument = !target;
  if (toDocument) {
    // No element object: the document (or, for pointer and focus events
    // without an element, the window) receives it.
    bool windowKind =
        !e->element && (e->type == LK_MOUSEOVER || e->type == LK_MOUSEOUT || e->type == LK_FOCUS || e->type == LK_BLUR);
    target = windowKind ? d->window : lk_DocumentOfLayer(d, e->layerId);
    if (e->element && e->element->type != LO_TEXT && !CapturedByFrames(c, e->type) &&
        (e->element->type == LO_IMAGE || e->element->type == LO_FORM_ELE)) {
      // An element without an object and nobody capturing: nothing to run.
      lk_Layout().releaseLayoutLock();
      return LK_DISPATCH_NONE;
    }
  }
  lk_Layout().releaseLayoutLock();
  if (!target) return LK_DISPATCH_NONE;
  // The window and element records keep masks of the types they handle
  // now: an event of a type already running there is not sent again.
  uint32_t* inProgress = target == d->window ? &d->inProgressMask : nullptr;
  const ScriptClass* cls = js_ObjClassRecord(target);
  if (!inProgress && cls && cls->finalize == lk_FreeElement)
    if (auto* record = static_cast<LkElement*>(js_PrivateOf(d->cx, target))) inProgress = &record->inProgress;
  if (inProgress && (*inProgress & e->type)) return LK_DISPATCH_NONE;
  d->eventTarget = target;
  if (inProgress) *inProgress |= e->type;
  ScriptValue result = SCRIPT_VOID;
  bool ok = lk_DispatchEvent(c, target, e, &result);
  if (inProgress) *inProgress &= ~e->type;
  d->eventTarget = nullptr;
  return Result(ok, result);
}

bool IsFormElement(lk_Event* e) { return e->element && e->element->type == LO_FORM_ELE; }

int DispatchKey(LkDecoder* d, lk_Event* e) {
  uint8_t* entry = e->which < 256 ? &g_sequence[e->which] : nullptr;
  if (entry) {
    if (e->type == LK_KEYDOWN) *entry = kDown;
    else if (e->type == LK_KEYUP) *entry = kUp;
    else if (e->type == LK_KEYPRESS) {
      if (*entry == kCancelled) {
        lk_Layout().releaseLayoutLock();
        return LK_DISPATCH_FALSE;
      }
      *entry = kPress;
    }
  }
  int result = Dispatch(d, e);
  if (entry && e->type == LK_KEYDOWN && result == LK_DISPATCH_FALSE) *entry = kCancelled;
  return result;
}

int DispatchMouse(LkDecoder* d, lk_Event* e) {
  uint8_t* entry = e->which < 256 ? &g_sequence[256 + e->which] : nullptr;
  if (!entry) return Dispatch(d, e);
  if (e->type == LK_MOUSEDOWN) {
    *entry = kDown;
  } else if (e->type == LK_DBLCLICK) {
    // The second press: a mouse-down now, the double click after its up.
    *entry = kCancelled;
    e->type = LK_MOUSEDOWN;
  }
  if (e->type == LK_MOUSEDOWN) {
    uint8_t mark = *entry;
    int result = Dispatch(d, e);
    *entry = result == LK_DISPATCH_FALSE ? uint8_t{kPress} : mark;
    return result;
  }
  if (e->type != LK_MOUSEUP) return Dispatch(d, e);
  uint8_t mark = *entry;
  if (mark == kPress) {
    lk_Layout().releaseLayoutLock();
    *entry = kUp;
    return LK_DISPATCH_FALSE;
  }
  int result = Dispatch(d, e);
  if (mark == kCancelled && result != LK_DISPATCH_FALSE) {
    auto* twice = static_cast<lk_Event*>(calloc(1, sizeof(lk_Event)));
    if (twice) {
      *twice = lk_Event{};
      twice->head = e->head;
      twice->type = LK_DBLCLICK;
      twice->element = e->element;
      twice->layerId = e->layerId;
      twice->x = e->x;
      twice->y = e->y;
      twice->pageX = e->pageX;
      twice->pageY = e->pageY;
      twice->screenX = e->screenX;
      twice->screenY = e->screenY;
      twice->which = e->which;
      twice->modifiers = e->modifiers;
      lk_Layout().acquireLayoutLock();
      result = Dispatch(d, twice);
      free(twice);
    }
  }
  *entry = kUp;
  return result;
}

}  // namespace

int lk_DispatchElementEvent(LkDecoder* decoder, lk_Event* event) {
  if (!decoder || !decoder->cx || !decoder->context || !event) {
    lk_Layout().releaseLayoutLock();
    return LK_DISPATCH_NONE;
  }
  if (event->type == LK_SUBMIT || event->type == LK_RESET)
    return lk_DispatchFormEvent(decoder, event) ? LK_DISPATCH_NONE : LK_DISPATCH_FALSE;
  if (IsFormElement(event)) {
    if (event->type == LK_KEYDOWN || event->type == LK_KEYUP || event->type == LK_KEYPRESS)
      return DispatchKey(decoder, event);
    if (event->type == LK_MOUSEDOWN || event->type == LK_MOUSEUP || event->type == LK_DBLCLICK)
      return DispatchMouse(decoder, event);
  }
  return Dispatch(decoder, event);
}
