// Forms and form elements: a `Form` object per form layout builds, an
// `Input` per element (lists, text areas and buttons included), an
// `InputArray` gathering elements of one form that share a name, and
// `Option` objects for the options of a list. Scripts change layout's form
// data under "layout-lock" and then ask the browser thread to refresh,
// click, focus, blur or select the widget; they never touch widgets. A
// form of a document the window left answers nothing. Script thread, under
// the script lock.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "docscript/lkelement.h"
#include "docscript/lkint.h"
#include "docscript/lklayout.h"
#include "docscript/lkorigin.h"
#include "layout/layout.h"
#include "layout/loform.h"
#include "net/neturlutil.h"
#include "runtime/viewcontext.h"

using namespace lk;

namespace {

// Gives scripts live access to layout's form data instead of a copy of it. A script object carries
// only ids and an index; FormRecord, InputElement and OptionRecord turn these into the current
// layout record on each access, under the layout lock, and a failed lookup leaves the answer
// untouched. Setters convert the script value first, change the record under the lock, release it,
// and only then ask for a refresh. An option's record belongs either to its own script object or
// to a list, and moves from the first to the second when it is assigned to a list slot.
// lk_InitFormClasses must have run before Option objects can be made.
constexpr unsigned kRO = SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY;

// Indexed directly by a field's type number, so the order must follow the LO_FIELD_ values. The
// last index is 17 ("readonly"), which is the bound InputGet checks before it reads the table; a
// new kind needs a change in both places.
const char* const kTypeNames[] = {"none",     "text",     "radio",  "checkbox", "hidden",     "submit",
                                  "reset",    "password", "button", "jot",      "select-one", "select-multiple",
                                  "textarea", "isindex",  "image",  "file",     "keygen",     "readonly"};

// Gives null for a null item, for an item that is not a form element and for a form element
// without a value, so callers need only the one test on the result.
LO_FieldValue* FieldOf(LO_Item* element) {
  return element && element->type == LO_FORM_ELE ? static_cast<LO_FieldValue*>(element->form.value) : nullptr;
}

// The name a field carries, or none.
const char* FieldName(LO_FieldValue* v) {
  if (!v) return nullptr;
  switch (v->type) {
    case LO_FIELD_KEYGEN: return v->keygen.name;
    default: return v->plain.name;  // the second word of every other kind
  }
}

// The kinds whose value and default are plain texts. A text area keeps them in a different part of
// the record than the other three, so reach them through CurrentText and DefaultText, not
// directly.
bool IsTextKind(int32_t type) {
  return type == LO_FIELD_TEXT || type == LO_FIELD_PASSWORD || type == LO_FIELD_FILE || type == LO_FIELD_TEXTAREA;
}
bool IsSelect(int32_t type) { return type == LO_FIELD_SELECT_ONE || type == LO_FIELD_SELECT_MULTIPLE; }
bool IsToggle(int32_t type) { return type == LO_FIELD_RADIO || type == LO_FIELD_CHECKBOX; }

// The current and default texts of a text kind.
char** CurrentText(LO_FieldValue* v) { return v->type == LO_FIELD_TEXTAREA ? &v->area.current : &v->text.current; }
char** DefaultText(LO_FieldValue* v) {
  return v->type == LO_FIELD_TEXTAREA ? &v->area.defaultText : &v->text.defaultValue;
}

// Puts a fresh heap copy into a slot that owns its text; null becomes the empty string. The copy
// is made before the old text is freed, so text may point into the old value, and when memory runs
// out the slot keeps what it had.
void Replace(char** slot, const char* text) {
  char* copy = strdup(text ? text : "");
  if (!copy) return;
  free(*slot);
  *slot = copy;
}

// ---- Form ----------------------------------------------------------------------------------

enum : int8_t {
  // The ids are negative so that they cannot collide with element indexes, which start at 0 and
  // reach the same getter: form[0] arrives as 0, form.length as -1. Input and Option reuse the
  // same numbers, so an id means something only together with its class.
  kLength = -1,
  kName = -2,
  kElements = -3,
  kMethod = -4,
  kAction = -5,
  kEncoding = -6,
  kTarget = -7,
};

bool FormGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp);
bool FormSet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp);
bool FormResolve(ScriptContext* cx, ScriptObject* object, ScriptValue id);
// The only class here with a resolve hook: FormResolve runs for a name not yet found on the form,
// so elements can be reflected when a script first asks for them by name.
const ScriptClass kFormClass = lk_HostClass("Form", FormGet, FormSet, lk_FreeElement, FormResolve);

const ScriptPropertySpec kFormProperties[] = {
    {"length", kLength, kRO, nullptr, nullptr},
    {"name", kName, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"elements", kElements, kRO, nullptr, nullptr},
    {"method", kMethod, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"action", kAction, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"encoding", kEncoding, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"target", kTarget, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

// Under the layout lock: the form record of a Form object still shown.
LO_FormRecord* FormRecord(LkElement* f) {
  // The record is looked up by layer and form id every time and no pointer to it is kept in the
  // script object, so an object that outlives its form finds null here.
  ViewContext* c = lk_LiveContext(f);
  return c ? lk_Layout().formById(c, f->layerId, f->formId) : nullptr;
}

// Unknown ids, a missing element record and a form that is gone all return true with *vp
// unchanged; false is kept for a value that could not be made.
bool FormGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  LkElement* f = lk_ElementOf(cx, object, &kFormClass);
  if (!f || !js_IsInt(id)) return true;
  int32_t tiny = js_ValueToInt(id);
  lk_Layout().acquireLayoutLock();
  LO_FormRecord* form = FormRecord(f);
  bool ok = true;
  if (form) {
    ViewContext* c = f->decoder->context;
    switch (tiny) {
      case kTarget: ok = lk_NewStringValue(cx, form->target, vp); break;
      case kEncoding: ok = lk_NewStringValue(cx, form->encoding, vp); break;
      case kAction: ok = lk_NewStringValue(cx, form->action, vp); break;
      case kMethod:
        // Layout holds the method as a number: 0 is get, 1 is post, and anything else, such as the
        // -1 FormSet stores, reads as "unknown".
        ok = lk_NewStringValue(cx, form->method == 0 ? "get" : form->method == 1 ? "post" : "unknown", vp);
        break;
      // The form serves as its own elements array, so form.elements[2] and form[2] end in the same
      // index lookup in the default case below.
      case kElements: *vp = js_ObjectValue(object); break;
      case kName: ok = lk_NewStringValue(cx, form->name, vp); break;
      case kLength:
        // Reflecting the elements comes first, so that the count read next is taken afterwards.
        // The known count only rises: with 5 known and 3 in the record the answer stays 5, and
        // with 7 in the record it becomes 7.
        lk_Layout().reflectAllFormElements(c, form);
        if (form->elementCount > f->known) f->known = form->elementCount;
        *vp = js_IntValue(f->known);
        break;
      default:
        // An index outside 0 to elementCount - 1 leaves *vp as it was, which also covers negative
        // ids without a case. Inside the range the element's object is obtained through
        // lk_ReflectFormElement.
        if (tiny >= 0 && tiny < form->elementCount)
          if (LO_Item* e = lk_Layout().formElementByIndex(form, tiny))
            if (auto* o = static_cast<ScriptObject*>(lk_ReflectFormElement(c, form, e, tiny))) *vp = js_ObjectValue(o);
        break;
    }
  }
  lk_Layout().releaseLayoutLock();
  return ok;
}

bool FormSet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  LkElement* f = lk_ElementOf(cx, object, &kFormClass);
  if (!f || !js_IsInt(id)) return true;
  int32_t tiny = js_ValueToInt(id);
  // The other ids, name among them, are not written: the assignment reads the present value back
  // into *vp, so the script's value does not stick.
  if (tiny != kAction && tiny != kMethod && tiny != kEncoding && tiny != kTarget) return FormGet(cx, object, id, vp);
  // Conversion and the checks below come before the lock is taken, so their early returns have no
  // lock to release.
  ScriptString* s = js_ValueAsString(cx, *vp);
  const char* text = s ? js_StringBytes(s) : nullptr;
  if (!text) return false;
  char* value = nullptr;
  if (tiny == kAction) {
    // The checked URL comes back as a heap string that this function owns until the form takes it
    // over; it is what gets stored, not the script's text.
    if (!(value = lk_CheckURLForLoad(cx, text, true))) return false;
  } else if (tiny == kTarget) {
    if (!lk_CheckWindowName(cx, text)) return false;
  }
  lk_Layout().acquireLayoutLock();
  if (LO_FormRecord* form = FormRecord(f)) {
    switch (tiny) {
      case kAction:
        free(form->action);
        form->action = value;
        // Ownership has passed to the form, so the pointer is cleared to keep the free after the
        // lock from releasing the form's new action. If the form was gone, value is still set and
        // that free disposes of it.
        value = nullptr;
        break;
      // Case does not matter: "POST" stores 1. Any other word stores -1, and the read at the end
      // then hands "unknown" back to the script.
      case kMethod: form->method = strcasecmp(text, "get") == 0 ? 0 : strcasecmp(text, "post") == 0 ? 1 : -1; break;
      case kEncoding: Replace(&form->encoding, text); break;
      case kTarget: Replace(&form->target, text); break;
      default: break;
    }
  }
  lk_Layout().releaseLayoutLock();
  free(value);
  // Reading back makes the assignment yield what layout now holds, which can differ from what the
  // script wrote.
  return FormGet(cx, object, id, vp);
}

// A name of the form: its elements of that name get their objects.
bool FormResolve(ScriptContext* cx, ScriptObject* object, ScriptValue id) {
  LkElement* f = lk_ElementOf(cx, object, &kFormClass);
  if (!f || js_IsInt(id)) return true;
  ScriptString* s = js_ValueAsString(cx, id);
  const char* name = s ? js_StringBytes(s) : nullptr;
  if (!name) return true;
  lk_Layout().acquireLayoutLock();
  if (LO_FormRecord* form = FormRecord(f))
    for (int32_t i = 0; i < form->elementCount; ++i) {
      LO_Item* e = lk_Layout().formElementByIndex(form, i);
      // The marker means this element's object is being made at this moment, so the search ends
      // here and starts no further reflection from inside that one.
      if (e && e->form.scriptObject == kBeingReflected) break;
      const char* n = FieldName(FieldOf(e));
      if (e && !e->form.scriptObject && n && strcmp(n, name) == 0)
        lk_ReflectFormElement(f->decoder->context, form, e, i);
    }
  lk_Layout().releaseLayoutLock();
  return true;
}

// reset() and submit(): the browser thread acts on the form's first element.
bool FormAction(ScriptContext* cx, ScriptObject* object, ScriptValue* argv, bool submit) {
  auto* f = static_cast<LkElement*>(js_PrivateIfInstance(cx, object, &kFormClass, argv));
  // A Form object without an element record makes the call a quiet no-op, while an object of
  // another class makes it fail.
  if (!f) return js_ObjClassRecord(object) == &kFormClass;
  lk_Layout().acquireLayoutLock();
  LO_FormRecord* form = FormRecord(f);
  // The request to the browser thread names an element, not a form, so a form without elements is
  // neither reset nor submitted.
  LO_Item* first = form && form->elementCount > 0 ? lk_Layout().formElementByIndex(form, 0) : nullptr;
  // Copied while the lock is held, because the scheme is examined after the release, when layout
  // may replace the form's own string.
  std::string action = form && form->action ? form->action : "";
  ViewContext* c = f->decoder ? f->decoder->context : nullptr;
  lk_Layout().releaseLayoutLock();
  if (!first || !c) return true;
  if (!submit) {
    lk_ResetForm(c, first);
    return true;
  }
  // Mail and news submissions send in the user's name: only with the privilege.
  int kind = NET_SchemeKind(action.c_str());
  // Without the privilege the submission is dropped but the call still returns true, so the script
  // sees no error and carries on.
  if ((kind == URL_MAILTO || kind == URL_NEWS) && !lk_CallerHolds(cx, LK_SEND_MAIL)) return true;
  lk_SubmitForm(c, first);
  return true;
}

bool FormReset(ScriptContext* cx, ScriptObject* object, unsigned, ScriptValue* argv, ScriptValue*) {
  return FormAction(cx, object, argv, false);
}
bool FormSubmit(ScriptContext* cx, ScriptObject* object, unsigned, ScriptValue* argv, ScriptValue*) {
  return FormAction(cx, object, argv, true);
}

const ScriptFunctionSpec kFormFunctions[] = {
    {"reset", FormReset, 0, 0, 0}, {"submit", FormSubmit, 0, 0, 0}, {nullptr, nullptr, 0, 0, 0}};

// ---- InputArray ----------------------------------------------------------------------------

bool InputArrayGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp);
// The getter serves as the setter too, so writing length just puts the known count back into *vp.
const ScriptClass kInputArrayClass = lk_HostClass("InputArray", InputArrayGet, InputArrayGet, lk_FreeElement);
const ScriptPropertySpec kInputArrayProperties[] = {
    {"length", -1, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

bool InputArrayGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  LkElement* a = lk_ElementOf(cx, object, &kInputArrayClass);
  if (a && js_IsInt(id) && js_ValueToInt(id) == -1) *vp = js_IntValue(a->known);
  return true;
}

// ---- Input ----------------------------------------------------------------------------------

enum : int8_t {
  // Negative for the same reason as the form ids: in a list, 0 and up are option indexes. The
  // enumerators share one namespace with the form's, hence the longer names for name and length.
  kType = -1,
  kInputName = -2,
  kForm = -3,
  kValue = -4,
  kDefaultValue = -5,
  kInputLength = -6,
  kOptions = -7,
  kSelectedIndex = -8,
  kChecked = -9,
  kDefaultChecked = -10,
};

bool InputGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp);
bool InputSet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp);
const ScriptClass kInputClass = lk_HostClass("Input", InputGet, InputSet, lk_FreeElement);

// The entries status and defaultStatus are second names for checked and defaultChecked: they carry
// the same ids, so both spellings reach the same branches, and they are left out of enumeration.
const ScriptPropertySpec kInputProperties[] = {
    {"type", kType, kRO, nullptr, nullptr},
    {"name", kInputName, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"form", kForm, kRO, nullptr, nullptr},
    {"value", kValue, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"defaultValue", kDefaultValue, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"length", kInputLength, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"options", kOptions, kRO, nullptr, nullptr},
    {"selectedIndex", kSelectedIndex, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"checked", kChecked, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"defaultChecked", kDefaultChecked, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"status", kChecked, 0, nullptr, nullptr},
    {"defaultStatus", kDefaultChecked, 0, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

// Under the layout lock: the element of an Input object still shown.
LO_Item* InputElement(LkElement* e) {
  ViewContext* c = lk_LiveContext(e);
  LO_FormRecord* form = c ? lk_Layout().formById(c, e->layerId, e->formId) : nullptr;
  LO_Item* item = form ? lk_Layout().formElementByIndex(form, e->index) : nullptr;
  return FieldOf(item) ? item : nullptr;
}

bool OptionObject(ScriptContext* cx, LkElement* list, ScriptObject* listObject, int32_t i, ScriptValue* vp);

bool InputGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  LkElement* e = lk_ElementOf(cx, object, &kInputClass);
  if (!e || !js_IsInt(id)) return true;
  int32_t tiny = js_ValueToInt(id);
  // Answered from the object's parent link without the lock or a layout lookup, so it works even
  // when the layout element can no longer be found.
  if (tiny == kForm) {
    if (ScriptObject* parent = js_ObjParent(cx, object)) *vp = js_ObjectValue(parent);
    return true;
  }
  lk_Layout().acquireLayoutLock();
  LO_Item* item = InputElement(e);
  LO_FieldValue* v = FieldOf(item);
  bool ok = true;
  if (v) {
    int32_t type = v->type;
    if (tiny == kType) {
      // The number comes from layout and is about to index kTypeNames, so one outside 0 to 17 is
      // reported as a script error instead.
      if (type < 0 || type > 17) {
        js_ReportFailure(cx, "unknown form element type %u", unsigned(type));
        ok = false;
      } else {
        ok = lk_NewStringValue(cx, kTypeNames[type], vp);
      }
    } else if (tiny == kInputName) {
      // Type and name are handled before the split by kind because every kind answers them; the
      // branches below see only the ids that depend on the kind.
      ok = lk_NewStringValue(cx, FieldName(v), vp);
    } else if (IsTextKind(type)) {
      if (tiny == kValue) ok = lk_NewStringValue(cx, *CurrentText(v), vp);
      else if (tiny == kDefaultValue) ok = lk_NewStringValue(cx, *DefaultText(v), vp);
    } else if (IsToggle(type)) {
      if (tiny == kChecked) *vp = js_BoolValue(v->toggle.checked != 0);
      else if (tiny == kDefaultChecked) *vp = js_BoolValue(v->toggle.defaultChecked != 0);
      else if (tiny == kValue) ok = lk_NewStringValue(cx, v->toggle.value, vp);
    } else if (IsSelect(type)) {
      // A list is its own options array, as a form is its own elements: list.options[1] and
      // list[1] both come through here with the id 1.
      int32_t count = v->select.optionCount;
      if (tiny == kOptions) {
        *vp = js_ObjectValue(object);
      } else if (tiny == kInputLength) {
        *vp = js_IntValue(count);
      } else if (tiny == kSelectedIndex) {
        // The first selected option wins, also in a multiple list: with options 1 and 3 selected
        // the answer is 1. With none selected, or an empty list, it is -1.
        int32_t first = -1;
        for (int32_t i = 0; i < count && first < 0; ++i)
          if (v->select.options[i].selected) first = i;
        *vp = js_IntValue(first);
      } else if (tiny >= 0 && tiny < count) {
        // An object already in *vp is the Option stored by an earlier read and is kept, so
        // repeated reads give the script the same object. Only an empty place gets a new one.
        if (!js_IsObject(*vp) || js_IsNull(*vp)) ok = OptionObject(cx, e, object, tiny, vp);
      }
    } else if (tiny == kValue && type != LO_FIELD_KEYGEN) {
      // The kinds not caught above, such as hidden fields and buttons, keep one plain value. A
      // keygen record is laid out differently, so it must stay out of this branch.
      ok = lk_NewStringValue(cx, v->plain.value, vp);
    }
  }
  lk_Layout().releaseLayoutLock();
  return ok;
}

// Resizes the option array under the layout lock; a negative length counts as 0. Going from 5 to 3
// frees the texts of options 3 and 4 and drops their script objects from the list, but the array
// keeps its size in memory. The slots past optionCount then hold stale pointers, so nothing may
// read or free them.
bool SetSelectLength(ScriptContext* cx, ScriptObject* object, LO_FieldValue* v, int32_t length) {
  if (length < 0) length = 0;
  int32_t old = v->select.optionCount;
  if (length > old) {
    auto* grown = static_cast<LO_FieldOption*>(realloc(v->select.options, sizeof(LO_FieldOption) * size_t(length)));
    // When realloc fails the old array is still valid and still in the record, so the list stays
    // as it was.
    if (!grown) {
      js_ReportNoMemory(cx);
      return false;
    }
    // The added slots must be zeroed: after a shrink they may still hold pointers already freed,
    // and a later free or read of a slot relies on null meaning no text.
    memset(grown + old, 0, sizeof(LO_FieldOption) * size_t(length - old));
    v->select.options = grown;
  } else {
    for (int32_t i = length; i < old; ++i) {
      free(v->select.options[i].text);
      free(v->select.options[i].value);
      js_RemoveElement(cx, object, i);
    }
  }
  // Set last, once the array really has room for the new count.
  v->select.optionCount = length;
  return true;
}

// Works in three stages: convert the value by the id's type, change the record under the lock,
// then ask for a refresh if something visible changed. Ids that do not fit the element's kind fall
// through without effect.
bool InputSet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  LkElement* e = lk_ElementOf(cx, object, &kInputClass);
  if (!e) return true;
  if (!js_IsInt(id)) {
    // Key handlers assigned by scripts: the widget reports keys from now on.
    ScriptString* s = js_ValueAsString(cx, id);
    const char* name = s ? js_StringBytes(s) : nullptr;
    if (name &&
        (strcasecmp(name, "onkeydown") == 0 || strcasecmp(name, "onkeyup") == 0 || strcasecmp(name, "onkeypress") == 0))
      e->handlers[1] |= 0x80;
    return true;
  }
  int32_t tiny = js_ValueToInt(id);
  bool truth = false;
  int32_t number = 0;
  std::string text;
  // Which conversion applies depends on the id alone, as the element's kind is not known before
  // the lock. A failed conversion returns here, before there is a lock to release or a half-made
  // change.
  if (tiny == kChecked || tiny == kDefaultChecked) {
    if (!js_ValueTruth(cx, *vp, &truth)) return false;
  } else if (tiny == kSelectedIndex || tiny == kInputLength) {
    if (!js_ValueAsInt32(cx, *vp, &number)) return false;
  } else if (tiny == kValue || tiny == kDefaultValue || tiny == kInputName) {
    ScriptString* s = js_ValueAsString(cx, *vp);
    if (!s || !js_StringBytes(s)) return false;
    // A copy of the bytes, so the later steps do not depend on the script string staying alive.
    text = js_StringBytes(s);
  } else if (tiny < 0) {
    // The ids left are type, form and options, which cannot be written; the present value is read
    // back instead.
    return InputGet(cx, object, id, vp);
  }
  lk_Layout().acquireLayoutLock();
  LO_Item* item = InputElement(e);
  LO_FieldValue* v = FieldOf(item);
  ViewContext* c = item ? e->decoder->context : nullptr;
  bool ok = true, refresh = false;
  if (v) {
    int32_t type = v->type;
    if (tiny == kInputName && type != LO_FIELD_READONLY && type != LO_FIELD_KEYGEN) {
      // Read-only and keygen fields keep their names. No refresh follows, since only the record
      // changes.
      Replace(&v->plain.name, text.c_str());
    } else if (IsToggle(type)) {
      if (tiny == kChecked) v->toggle.checked = truth, refresh = true;
      else if (tiny == kDefaultChecked) v->toggle.defaultChecked = truth;
      else if (tiny == kValue) Replace(&v->toggle.value, text.c_str());
    } else if (IsSelect(type)) {
      if (tiny == kInputLength) {
        ok = SetSelectLength(cx, object, v, number);
        refresh = ok;
      } else if (tiny == kSelectedIndex) {
        // Exactly one option ends up selected, in a multiple list too. A number that matches no
        // index, such as -1, clears the whole selection.
        for (int32_t i = 0; i < v->select.optionCount; ++i) v->select.options[i].selected = i == number;
        refresh = true;
      } else if (tiny >= 0 && js_IsNull(*vp) && tiny < v->select.optionCount) {
        // Removing option i: the later ones move down.
        free(v->select.options[tiny].text);
        free(v->select.options[tiny].value);
        // The old count is kept for the loop below. With 5 options and option 1 removed, 5 - 1 - 1
        // = 3 records move from slots 2 to 4 down to 1 to 3, and the count becomes 4.
        int32_t count = v->select.optionCount;
        memmove(v->select.options + tiny, v->select.options + tiny + 1,
                sizeof(LO_FieldOption) * size_t(count - tiny - 1));
        v->select.optionCount = count - 1;
        // The stored Option objects from the removed slot up to the old end are dropped, because
        // the records behind these indexes have moved; the next read of an index makes a matching
        // object.
        for (int32_t i = tiny; i < count; ++i) js_RemoveElement(cx, object, i);
        refresh = true;
      } else if (tiny >= 0 && js_IsObject(*vp) && !js_IsNull(*vp)) {
        ScriptObject* value = js_ValueToObject(*vp);
        LkElement* o = lk_ElementOf(cx, value, lk_OptionClass());
        if (!o) {
          js_ReportFailure(cx, "cannot set %s.%s to incompatible %s", "Input", "options",
                           js_ObjClassRecord(value)->name);
          ok = false;
        } else if (!o->option && !(o->formId == e->formId && o->type == e->index && o->layerId == e->layerId)) {
          js_ReportFailure(cx, "can't share options between select elements");
          ok = false;
        } else if (o->option) {
          // A free-standing option takes slot i, the list growing to it.
          if (tiny >= v->select.optionCount) ok = SetSelectLength(cx, object, v, tiny + 1);
          if (ok) {
            // Taken only after a possible growth, since realloc may have moved the array. For
            // example, storing at index 6 in a list of 4 first grows it to 7, leaving 4 and 5 as
            // blank options.
            LO_FieldOption& slot = v->select.options[tiny];
            free(slot.text);
            free(slot.value);
            // The struct copy hands the text and value pointers to the slot, so only the outer
            // record is freed next and not its strings. With o->option cleared, OptionRecord finds
            // this option through the list from now on.
            slot = *o->option;
            free(o->option);
            o->option = nullptr;
            o->index = tiny;
            o->formId = e->formId;
            // For an option in a list, type holds the list's element index, not a field kind;
            // OptionList depends on that.
            o->type = e->index;
            o->layerId = e->layerId;
            o->decoder = e->decoder;
            o->documentId = e->documentId;
            // The option now hangs under its list, as one made by OptionObject does from the
            // start.
            js_SetObjParent(cx, value, object);
            refresh = true;
          }
        }
      }
    } else if (type == LO_FIELD_FILE && !lk_CallerHolds(cx, LK_FILE_READ)) {
      // A script may not choose which file a page uploads.
    } else if (IsTextKind(type)) {
      if (tiny == kValue || tiny == kDefaultValue) {
        ScriptString* normal = lk_NormalizeLineBreaks(cx, text.c_str());
        if (!normal) ok = false;
        else Replace(tiny == kValue ? CurrentText(v) : DefaultText(v), js_StringBytes(normal));
        // Only the current text is on show; a new default changes the record without a refresh.
        refresh = ok && tiny == kValue;
      }
    } else if (type != LO_FIELD_READONLY && type != LO_FIELD_KEYGEN && tiny == kValue) {
      Replace(&v->plain.value, text.c_str());
      refresh = true;
    }
  }
  lk_Layout().releaseLayoutLock();
  if (!ok) return false;
  // Called with the layout lock already released, as are the other calls of lk_FormElementAction
  // here; keep that order when adding one.
  if (refresh && c) lk_FormElementAction(c, item, LK_CHANGE);
  // For an option index the assigned value stays in *vp; for a named property the value layout now
  // holds is read back.
  return tiny >= 0 ? true : InputGet(cx, object, id, vp);
}

// focus(), blur(), select(), click(): the widget acts on the browser
// thread; the element's own handler for it does not run again meanwhile.
bool InputAction(ScriptContext* cx, ScriptObject* object, ScriptValue* argv, uint32_t bit) {
  auto* e = static_cast<LkElement*>(js_PrivateIfInstance(cx, object, &kInputClass, argv));
  if (!e) return js_ObjClassRecord(object) == &kInputClass;
  lk_Layout().acquireLayoutLock();
  LO_Item* item = InputElement(e);
  ViewContext* c = item ? e->decoder->context : nullptr;
  lk_Layout().releaseLayoutLock();
  if (!c) return true;
  e->inProgress |= bit;
  lk_FormElementAction(c, item, bit);
  // Clears only this action's bit, so a focus() made while a click() is in progress leaves the
  // click's mark standing.
  e->inProgress &= ~bit;
  return true;
}

bool InputFocus(ScriptContext* cx, ScriptObject* o, unsigned, ScriptValue* argv, ScriptValue*) {
  return InputAction(cx, o, argv, LK_FOCUS);
}
bool InputBlur(ScriptContext* cx, ScriptObject* o, unsigned, ScriptValue* argv, ScriptValue*) {
  return InputAction(cx, o, argv, LK_BLUR);
}
bool InputSelect(ScriptContext* cx, ScriptObject* o, unsigned, ScriptValue* argv, ScriptValue*) {
  return InputAction(cx, o, argv, LK_SELECT);
}
bool InputClick(ScriptContext* cx, ScriptObject* o, unsigned, ScriptValue* argv, ScriptValue*) {
  return InputAction(cx, o, argv, LK_CLICK);
}

const ScriptFunctionSpec kInputFunctions[] = {{"focus", InputFocus, 0, 0, 0},
                                              {"blur", InputBlur, 0, 0, 0},
                                              {"select", InputSelect, 0, 0, 0},
                                              {"click", InputClick, 0, 0, 0},
                                              {nullptr, nullptr, 0, 0, 0}};

// ---- Option -------------------------------------------------------------------------------

enum : int8_t { kIndex = -1, kText = -2, kOptionValue = -3, kDefaultSelected = -4, kSelected = -5 };

bool OptionGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp);
bool OptionSet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp);
const ScriptClass kOptionClass = lk_HostClass("Option", OptionGet, OptionSet, lk_FreeElement);

const ScriptPropertySpec kOptionProperties[] = {
    {"index", kIndex, kRO, nullptr, nullptr},
    {"text", kText, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"value", kOptionValue, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"defaultSelected", kDefaultSelected, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"selected", kSelected, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

// An option in a list keeps its list's form and element index (in type).
LO_FieldValue* OptionList(LkElement* o) {
  ViewContext* c = lk_LiveContext(o);
  LO_FormRecord* form = c ? lk_Layout().formById(c, o->layerId, o->formId) : nullptr;
  LO_FieldValue* v = form ? FieldOf(lk_Layout().formElementByIndex(form, o->type)) : nullptr;
  return v && IsSelect(v->type) && o->index < v->select.optionCount ? v : nullptr;
}

// A free-standing option answers from its own record and leaves *list null; one in a list answers
// from the list's array. Callers use *list to tell the two apart. The pointer leads into an array
// that can be reallocated, so use it only while the lock is held.
LO_FieldOption* OptionRecord(LkElement* o, LO_FieldValue** list) {
  *list = nullptr;
  if (o->option) return o->option;
  *list = OptionList(o);
  return *list ? &(*list)->select.options[o->index] : nullptr;
}

bool OptionGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  LkElement* o = lk_ElementOf(cx, object, &kOptionClass);
  if (!o || !js_IsInt(id)) return true;
  lk_Layout().acquireLayoutLock();
  LO_FieldValue* list = nullptr;
  LO_FieldOption* r = OptionRecord(o, &list);
  bool ok = true;
  if (r) {
    switch (js_ValueToInt(id)) {
      case kIndex: *vp = js_IntValue(o->index); break;
      case kText: ok = lk_NewStringValue(cx, r->text, vp); break;
      case kOptionValue: ok = lk_NewStringValue(cx, r->value, vp); break;
      case kDefaultSelected: *vp = js_BoolValue(r->defaultSelected != 0); break;
      case kSelected: *vp = js_BoolValue(r->selected != 0); break;
      default: break;
    }
  }
  lk_Layout().releaseLayoutLock();
  return ok;
}

bool OptionSet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  LkElement* o = lk_ElementOf(cx, object, &kOptionClass);
  if (!o || !js_IsInt(id)) return true;
  int32_t tiny = js_ValueToInt(id);
  bool truth = false;
  std::string text;
  if (tiny == kSelected || tiny == kDefaultSelected) {
    if (!js_ValueTruth(cx, *vp, &truth)) return false;
  } else if (tiny == kText || tiny == kOptionValue) {
    ScriptString* s = js_ValueAsString(cx, *vp);
    if (!s || !js_StringBytes(s)) return false;
    text = js_StringBytes(s);
  } else {
    // The index and unknown ids are not writable; the present value is read back.
    return OptionGet(cx, object, id, vp);
  }
  lk_Layout().acquireLayoutLock();
  LO_FieldValue* list = nullptr;
  LO_FieldOption* r = OptionRecord(o, &list);
  bool refresh = false;
  // A free-standing option has no widget, so its context stays null and no refresh is asked for.
  ViewContext* c = list ? o->decoder->context : nullptr;
  LO_Item* item = nullptr;
  if (r) {
    if (tiny == kSelected || tiny == kDefaultSelected) {
      // Choosing the member once lets the same code below serve both the current and the default
      // selection.
      uint8_t LO_FieldOption::*field = tiny == kSelected ? &LO_FieldOption::selected : &LO_FieldOption::defaultSelected;
      // One selection in a single-selection list.
      if (truth && list && list->type == LO_FIELD_SELECT_ONE)
        for (int32_t i = 0; i < list->select.optionCount; ++i) list->select.options[i].*field = 0;
      // Must follow the clearing loop, which also clears this option: with option 0 selected in a
      // list of 3, selecting option 2 first sets all three to 0 and then option 2 to 1. Setting
      // false touches this option alone.
      r->*field = truth;
      refresh = tiny == kSelected;
    } else {
      Replace(tiny == kText ? &r->text : &r->value, text.c_str());
      // A changed value, like a changed default, is only data; text and selection are what the
      // list shows.
      refresh = tiny == kText;
    }
    if (list) {
      // OptionRecord yields the field data, but the refresh needs the layout item, so it is looked
      // up again while the lock is still held.
      LO_FormRecord* form = lk_Layout().formById(c, o->layerId, o->formId);
      item = form ? lk_Layout().formElementByIndex(form, o->type) : nullptr;
    }
  }
  lk_Layout().releaseLayoutLock();
  if (refresh && c && item) lk_FormElementAction(c, item, LK_CHANGE);
  return OptionGet(cx, object, id, vp);
}

// new Option(text, value, defaultSelected, selected): free-standing.
bool OptionConstructor(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  auto* d = static_cast<LkDecoder*>(js_ContextData(cx));
  if (!d || !d->optionPrototype) return false;
  // Called without new, the function gets some other object, so a fresh Option is made and
  // returned in its place.
  if (js_ObjClassRecord(object) != &kOptionClass &&
      !(object = js_CreateObject(cx, &kOptionClass, d->optionPrototype, nullptr)))
    return false;
  // Zeroed, so both flags start false and the null texts can go straight into Replace, which frees
  // the old pointer.
  auto* r = static_cast<LO_FieldOption*>(calloc(1, sizeof(LO_FieldOption)));
  LkElement* o = r ? lk_NewElement(d, object, LK_KIND_OPTION, 0, 0) : nullptr;
  if (!o) {
    // Reached when either allocation failed; r is null in the first case, which free accepts.
    free(r);
    js_ReportNoMemory(cx);
    return false;
  }
  // From here the element holds the record, so the failure returns below leave r alone. The form
  // id of -1 marks an option that is in no form yet.
  o->option = r;
  o->formId = -1;
  // Arguments past the fourth are ignored, and missing ones keep their zeroed state.
  for (unsigned i = 0; i < argc && i < 4; ++i) {
    if (i < 2) {
      ScriptString* s = js_ValueAsString(cx, argv[i]);
      if (!s || !js_StringBytes(s)) return false;
      Replace(i == 0 ? &r->text : &r->value, js_StringBytes(s));
    } else {
      bool truth = false;
      if (!js_ValueTruth(cx, argv[i], &truth)) return false;
      (i == 2 ? r->defaultSelected : r->selected) = truth;
    }
  }
  // Missing texts become empty strings: new Option("A") ends with text "A" and value "", both
  // flags false.
  if (!r->text) Replace(&r->text, "");
  if (!r->value) Replace(&r->value, "");
  *rval = js_ObjectValue(object);
  return true;
}

// Under the layout lock: a new Option object for option i of the list.
bool OptionObject(ScriptContext* cx, LkElement* list, ScriptObject* listObject, int32_t i, ScriptValue* vp) {
  LkDecoder* d = list->decoder;
  ScriptObject* o = d->optionPrototype ? js_CreateObject(cx, &kOptionClass, d->optionPrototype, listObject) : nullptr;
  LkElement* e = o ? lk_NewElement(d, o, LK_KIND_OPTION, list->layerId, i) : nullptr;
  if (!e) return false;
  // Form id, list index and layer together lead OptionList back to the record; e->option is not
  // set here, as the list owns the data.
  e->formId = list->formId;
  e->type = list->index;
  e->documentId = list->documentId;
  *vp = js_ObjectValue(o);
  // Stores the object on the list under its index, so the next read finds it there and InputGet
  // does not make another.
  return js_PutElement(cx, listObject, i, *vp, nullptr, nullptr, SCRIPT_PROP_ENUMERATE);
}

// Constructor for Form and Input: it attaches no element record, so an object a script makes
// itself has nothing behind it and its properties stay unanswered.
bool Nothing(ScriptContext*, ScriptObject*, unsigned, ScriptValue*, ScriptValue*) { return true; }

}  // namespace

// The class records are private to this source, so other code compares and creates objects through
// these accessors.
const ScriptClass* lk_OptionClass() { return &kOptionClass; }
const ScriptClass* lk_FormClass() { return &kFormClass; }
const ScriptClass* lk_InputClass() { return &kInputClass; }
const ScriptClass* lk_InputArrayClass() { return &kInputArrayClass; }
// InputArray is not set up by lk_InitFormClasses, so each array object needs its length property
// added through this call.
bool lk_AddInputArrayLength(ScriptContext* cx, ScriptObject* array) {
  return js_AddPropertyTable(cx, array, kInputArrayProperties);
}
LO_FieldValue* lk_FieldOf(LO_Item* element) { return FieldOf(element); }
const char* lk_FieldName(LO_FieldValue* value) { return FieldName(value); }

// Turns both "\r\n" and a lone "\r" into "\n": "a\r\nb\rc" becomes "a\nb\nc". Null counts as empty
// text.
ScriptString* lk_NormalizeLineBreaks(ScriptContext* cx, const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == '\r') {
      out += '\n';
      // Skips the second half of a pair so it does not give two breaks. Looking one ahead stays
      // inside the string, as p[1] is at worst the closing null.
      if (p[1] == '\n') ++p;
    } else {
      out += *p;
    }
  }
  return js_NewCopiedString(cx, out.c_str());
}

// Each class is set up only if the one before succeeded, and the result is true only when all
// three prototypes were kept. Form and Input inherit from the receiver prototype, whereas Option
// is given none. OptionConstructor and OptionObject both fail while optionPrototype is unset.
bool lk_InitFormClasses(LkDecoder* decoder) {
  ScriptContext* cx = decoder->cx;
  ScriptObject* receiver = decoder->receiverPrototype;
  ScriptObject* form = js_SetUpClass(cx, decoder->window, receiver, &kFormClass, Nothing, 0, kFormProperties,
                                     kFormFunctions, nullptr, nullptr);
  ScriptObject* input = form ? js_SetUpClass(cx, decoder->window, receiver, &kInputClass, Nothing, 0, kInputProperties,
                                             kInputFunctions, nullptr, nullptr)
                             : nullptr;
  ScriptObject* option = input ? js_SetUpClass(cx, decoder->window, nullptr, &kOptionClass, OptionConstructor, 4,
                                               kOptionProperties, nullptr, nullptr, nullptr)
                               : nullptr;
  return lk_KeepPrototype(decoder, &decoder->formPrototype, form) &&
         lk_KeepPrototype(decoder, &decoder->inputPrototype, input) &&
         lk_KeepPrototype(decoder, &decoder->optionPrototype, option);
}
