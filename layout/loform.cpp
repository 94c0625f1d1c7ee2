// Forms: FORM, INPUT, SELECT, OPTION, TEXTAREA, KEYGEN and ISINDEX become
// form records and form elements. Each element's value lives in the page's
// form-data list by element index, so it survives relayout and history; the
// front end's widgets read and write it through the form slots. Submissions
// are built here and written into a request by the network library.
//
// Invariants: the page's forms are kept newest first and numbered from 1 in
// order of appearance; an element joins the newest form (also after its end
// tag) and is not laid out before the first FORM; a form's element array
// holds its laid-out elements in document order.
#include "layout/loform.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "charset/csconv.h"
#include "charset/csdoc.h"
#include "charset/csmbtext.h"
#include "docscript/lkevent.h"
#include "layout/layout.h"
#include "layout/lointernal.h"
#include "layout/lolayers.h"
#include "layout/lonet.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/viewcontext.h"

namespace {

// The string returned belongs to the caller, who frees it or hands it to a record.
char* Param(ViewContext* context, PARSE_Tag* tag, const char* name) { return LO_TagParamValue(context, tag, name); }

// An attribute counts as present whatever its value; the text is freed before the pointer is
// compared, not read.
bool HasParam(ViewContext* context, PARSE_Tag* tag, const char* name) {
  char* v = Param(context, tag, name);
  free(v);
  return v != nullptr;
}

// absent is used when the attribute isn't there at all. A value without leading digits gives 0,
// and "12px" gives 12.
int32_t NumberParam(ViewContext* context, PARSE_Tag* tag, const char* name, int32_t absent) {
  char* v = Param(context, tag, name);
  if (!v) return absent;
  int32_t n = static_cast<int32_t>(strtol(v, nullptr, 10));
  free(v);
  return n;
}

char* Dup(const char* text) { return text ? strdup(text) : nullptr; }

// Takes over text and frees the old string, so the slot must hold heap memory or null, and text
// must not be the slot's current string.
void Replace(char*& slot, char* text) {
  free(slot);
  slot = text;
}

// A no-break-space byte becomes the element charset's own sequence; the
// text is taken and a text (perhaps the same) returned.
char* ConvertNbsp(char* text, int16_t charset) {
  if (!text) return nullptr;
  const char* nb = I18N_NbspFor(charset);
  if (!nb) nb = I18N_DefaultNbsp();
  // Returns early when the charset's sequence is that single byte itself or the text has none to
  // replace.
  if (!nb || strcmp(nb, "\xA0") == 0 || !strchr(text, '\xA0')) return text;
  size_t count = 0, n = strlen(text), nl = strlen(nb);
  for (size_t i = 0; i < n; ++i) count += static_cast<unsigned char>(text[i]) == 0xA0;
  // Slightly generous, since replaced bytes are counted in n as well: 5 bytes with one replacement
  // of 2 get 8 and use 7.
  char* out = static_cast<char*>(malloc(n + count * nl + 1));
  // Without memory the text goes back unconverted and still belongs to the caller.
  if (!out) return text;
  char* w = out;
  for (size_t i = 0; i < n; ++i) {
    if (static_cast<unsigned char>(text[i]) == 0xA0) {
      memcpy(w, nb, nl);
      w += nl;
    } else {
      *w++ = text[i];
    }
  }
  *w = 0;
  free(text);
  return out;
}

// The front end's display form of a default value (slot 4).
char* AdjustForDisplay(ViewContext* context, LO_TextStyle* style, char* text) {
  if (!text || !context->ops || !context->ops->adjustTextForDisplay) return text;
  char* adjusted = context->ops->adjustTextForDisplay(context, style ? style->charset : 0, text);
  // The hook may hand back the same string, a new one or null. The old text is freed just in the
  // second case.
  if (adjusted && adjusted != text) {
    free(text);
    return adjusted;
  }
  return text;
}

// Removes every white-space byte but the space.
char* StripNonSpaceWhite(char* text) {
  if (text) LO_StripControlWhitespace(text, static_cast<int32_t>(strlen(text)));
  return text;
}

// Numbers start at 1, so 0 (no form yet) and -1 find nothing and callers get null.
LO_FormRecord* FormByNumber(LO_PageState* page, int32_t number) {
  for (LO_FormRecord* f = page->forms; f; f = f->next)
    if (f->number == number) return f;
  return nullptr;
}

// The form begun last; after a cell's relayout rewound the count, the one
// open where the cell started.
LO_FormRecord* NewestForm(LO_PageState* page) { return FormByNumber(page, page->formCount); }

LO_PageState* PageOf(ViewContext* context) { return context ? LO_LookupPageState(context->documentId) : nullptr; }

// A copy of the text attribute with the fixed-width bit, pushed for the tag.
void PushFixed(LO_DocState* state, int32_t tagType) {
  LO_TextStyle* top = LO_TopTextStyle(state);
  if (!top) return;
  // Works on a copy, because the style on the stack is shared by other elements and must keep its
  // own font bits.
  LO_TextStyle t = *top;
  // The cached font belongs to the original style; if the copy kept it, LO_ReleasePageFonts could
  // release it twice.
  t.feFont = nullptr;
  t.next = nullptr;
  t.fontMask |= LO_FONT_FIXED;
  LO_AttrStackPush(state, tagType, LO_InternTextStyle(state, &t));
}

// Step 1 and 2 of making an element: the element record and its value by
// index. Null without memory (the page is flagged).
LO_Item* MakeElement(ViewContext* context, LO_DocState* state, int32_t kind, LO_FieldValue** out) {
  // The caller fills in the value, which may be a record kept from an earlier layout with its
  // contents. The element isn't in a form or on a line yet; AddToForm or PlaceElement does that.
  LO_PageState* page = state->page;
  LO_FieldValue* value = LO_NextFieldValue(context, kind);
  if (!value) {
    LO_SetError(state);
    return nullptr;
  }
  LO_Item* e = LO_AllocElement(context, state, LO_FORM_ELE, state->editorElement, state->editorOffset);
  if (!e) return nullptr;
  LO_FormElement& f = e->form;
  f.any.elementId = page->nextElementId++;
  f.any.x = state->x;
  f.any.y = state->y;
  // Ties the element to the current form by number; it is 0 while no form has begun.
  f.formNumber = static_cast<int16_t>(page->formCount);
  f.layerId = 0;
  f.selStart = f.selEnd = -1;
  LO_TextStyle* style = LO_TopTextStyle(state);
  if (!style) style = LO_DefaultTextStyle(state, context);
  f.style = style;
  f.value = value;
  // The index has already moved past the record just fetched, hence minus one.
  f.valueIndex = page->formValues->nextIndex - 1;
  *out = value;
  return e;
}

// The kinds listed take their submitted value from the record alone; for the rest Build asks the
// widget first.
bool ReadsWidget(int32_t kind) {
  return kind != LO_FIELD_HIDDEN && kind != LO_FIELD_SUBMIT && kind != LO_FIELD_RESET && kind != LO_FIELD_BUTTON &&
         kind != LO_FIELD_KEYGEN && kind != LO_FIELD_READONLY && kind != LO_FIELD_OBJECT;
}

// 0 stands for a null element or one without a value record, and CollectForms skips those.
int32_t KindOf(const LO_Item* e) {
  const auto* v = e ? static_cast<const LO_FieldValue*>(e->form.value) : nullptr;
  return v ? v->type : 0;
}

void ReadValue(ViewContext* context, LO_Item* e, int destroy) {
  if (context->ops && context->ops->readFormValue) context->ops->readFormValue(context, e, destroy);
}

// Adds the element to the newest form's array; a slot a relayout re-run
// finds filled hands its widget on.
bool AddToForm(LO_PageState* page, LO_Item* e) {
  LO_FormRecord* form = NewestForm(page);
  if (!form) return false;
  if (form->elementCount >= form->elementCapacity) {
    // Room grows 8, 16, 32 and so on. On failure the old array stays valid and the page is
    // flagged.
    int32_t capacity = form->elementCapacity ? form->elementCapacity * 2 : 8;
    auto* grown = static_cast<LO_Item**>(realloc(form->elements, sizeof(LO_Item*) * capacity));
    if (!grown) {
      page->errorFlag = 1;
      return false;
    }
    // The new slots must be null, because a filled slot is read below as a sign of an earlier
    // layout.
    for (int32_t i = form->elementCapacity; i < capacity; ++i) grown[i] = nullptr;
    form->elements = grown;
    form->elementCapacity = capacity;
  }
  LO_Item*& slot = form->elements[form->elementCount++];
  // A relayout lowers elementCount but leaves the old pointers in place. The new element in the
  // same position takes over that widget, so it isn't made twice.
  if (slot && slot != e && !e->form.feData) e->form.feData = slot->form.feData;
  slot = e;
  return true;
}

// Laying out an element: it joins its form and the line, the front end
// makes its widget and gives its size and baseline.
void PlaceElement(ViewContext* context, LO_DocState* state, LO_Item* e) {
  LO_PageState* page = state->page;
  // Without a form the element gets no widget and no place on the line.
  if (!AddToForm(page, e)) return;
  LO_FormElement& f = e->form;
  // Set again here because a SELECT or TEXTAREA element is made at its start tag but placed at its
  // end tag, when the line may have moved on.
  f.any.x = state->x;
  f.any.y = state->y;
  // Must run before the wrap test, which needs the width the front end fills in.
  if (context->ops && context->ops->createFormWidget) context->ops->createFormWidget(context, e);
  if (!state->lineIsEmpty && state->wrapAllowed && state->preMode != 1 && state->x + f.any.width > state->rightMargin) {
    LO_WrapLine(context, state, 1);
    f.any.x = state->x;
    f.any.y = state->y;
  }
  int32_t push = 0;
  // Lines up the baselines. On a line with baseline 12, an element with baseline 8 is lowered by
  // 4, while one with 18 pushes the line's items down by 6.
  if (state->baseline > 0 || !state->lineIsEmpty) {
    if (f.baseline < state->baseline) f.any.yOffset = state->baseline - f.baseline;
    else push = f.baseline - state->baseline;
  }
  LO_AppendToLine(context, state, e, push);
  state->baseline += push;
  state->lineHeight += push;
  // Covers what push did not: the part below the baseline, and the first element on an empty line,
  // where height 24 and baseline 18 become the line's own.
  int32_t bottom = f.any.yOffset + f.any.height;
  if (state->lineHeight < bottom) state->lineHeight = bottom;
  if (state->baseline < f.baseline) state->baseline = f.baseline;
  state->x += f.any.width;
  state->lineIsEmpty = 0;
  state->endsInSpace = 0;
  state->blankLineCount = 0;
  state->buildingKind = LO_FORM_ELE;
  // Comes last, when the element's position and size are settled.
  if (context->compositor) f.layer = LO_MakeEmbedLayer(context, state, e);
}

// Frees the array but not the elements in it, nor their values, which the page's form-data list
// holds.
void FreeForm(LO_FormRecord* f) {
  free(f->action);
  free(f->encoding);
  free(f->target);
  free(f->name);
  free(f->elements);
  free(f);
}

// Gives a string the caller owns, or null. A name that is empty or has a bad first character is
// dropped, and the page's default target is used in its place if there is one.
char* FormTarget(ViewContext* context, LO_PageState* page, PARSE_Tag* tag) {
  char* target = Param(context, tag, "target");
  if (target) {
    // Surrounding white space goes, inner white space other than the space
    // is dropped.
    char* w = target;
    // Compacts in place; the write position never passes the read position. A value of two spaces,
    // "my frame" and a newline ends as "my frame" once the ends are trimmed.
    for (char* r = target; *r; ++r)
      if (*r == ' ' || !isspace(static_cast<unsigned char>(*r))) *w++ = *r;
    *w = 0;
    char* start = target;
    while (*start == ' ') ++start;
    size_t n = strlen(start);
    while (n && start[n - 1] == ' ') --n;
    // Source and target overlap, so memcpy would not do.
    memmove(target, start, n);
    target[n] = 0;
    if (!*target || !LO_IsNameStart(target)) Replace(target, nullptr);
  }
  if (!target && page->defaultTarget) target = strdup(page->defaultTarget);
  return target;
}

// Starts a form record from FORM (or ISINDEX) attributes.
void BeginForm(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  LO_PageState* page = state->page;
  // Counts from formCount, not from the list, so after a cell's snapshot is restored the same
  // number comes up again and finds its record.
  int32_t number = page->formCount + 1;
  // A cell laid out again re-runs its FORM: the record with that number
  // takes the elements again.
  LO_FormRecord* form = FormByNumber(page, number);
  if (form) {
    // Just the count is reset: the array still holds the old elements, whose widgets AddToForm
    // passes on. The attributes from the first run are kept.
    form->elementCount = 0;
  } else {
    form = static_cast<LO_FormRecord*>(calloc(1, sizeof(LO_FormRecord)));
    if (!form) {
      LO_SetError(state);
      return;
    }
    form->number = number;
    // LO_CollectLayerFormValues picks forms by this id.
    form->layerId = LO_CurrentLayerId(page);
    char* action = Param(context, tag, "action");
    if (action) {
      int32_t n = LO_CleanAddress(action, static_cast<int32_t>(strlen(action)));
      action[n] = 0;
      // A relative action is resolved against the base address if the page has one, else against
      // the document's. With neither it is kept as written.
      const char* base = page->baseAddress ? page->baseAddress : page->documentAddress;
      form->action = base ? NET_ResolveAgainstBase(base, action) : strdup(action);
      free(action);
    } else {
      // Without an action the form submits to the document's own address.
      form->action = Dup(page->documentAddress);
    }
    form->encoding = Param(context, tag, "enctype");
    form->target = FormTarget(context, page, tag);
    char* method = Param(context, tag, "method");
    // Just "post", in any case, gives 1; no method or an unknown one gives 0.
    form->method = method && strcasecmp(method, "post") == 0 ? 1 : 0;
    free(method);
    form->name = Param(context, tag, "name");
    form->next = page->forms;
    page->forms = form;
  }
  // Also done for a reused record, so that NewestForm finds it for the elements that follow.
  page->formCount = number;
  page->inForm = 1;
}

// An absent VALUE stores null. Control white space is stripped before the no-break spaces are
// converted, so the strip can't touch the bytes of the converted sequence.
void DefaultValue(ViewContext* context, LO_Item* e, PARSE_Tag* tag, char** slot, bool strip) {
  char* value = Param(context, tag, "value");
  if (value && strip) StripNonSpaceWhite(value);
  value = ConvertNbsp(value, e->form.style ? e->form.style->charset : 0);
  Replace(*slot, value);
}

// Button size from WIDTH and HEIGHT, unscaled, 0 to 1000.
int32_t ButtonLength(ViewContext* context, PARSE_Tag* tag, const char* name) {
  // An absent length gives 0, -5 gives 0 and 1500 gives 1000.
  int32_t n = NumberParam(context, tag, name, 0);
  return n < 0 ? 0 : n > 1000 ? 1000 : n;
}

// The word is compared without regard to case. No type or an unknown word gives a text field, so
// such a tag still takes input.
int32_t KindOfType(const char* type) {
  if (!type) return LO_FIELD_TEXT;
  static const struct {
    const char* word;
    int32_t kind;
  } kinds[] = {
      {"text", LO_FIELD_TEXT},         {"radio", LO_FIELD_RADIO},   {"checkbox", LO_FIELD_CHECKBOX},
      {"hidden", LO_FIELD_HIDDEN},     {"submit", LO_FIELD_SUBMIT}, {"reset", LO_FIELD_RESET},
      {"password", LO_FIELD_PASSWORD}, {"button", LO_FIELD_BUTTON}, {"jot", LO_FIELD_JOT},
      {"image", LO_FIELD_IMAGE},       {"file", LO_FIELD_FILE},     {"readonly", LO_FIELD_READONLY},
      {"object", LO_FIELD_OBJECT},
  };
  for (const auto& k : kinds)
    if (strcasecmp(type, k.word) == 0) return k.kind;
  return LO_FIELD_TEXT;
}

// A charset converter from the window's display charset to the document's,
// or null when none applies.
CharsetConverter* SubmitConverter(ViewContext* context) {
  int from = context->charset.displayCharset;
  // A document charset of 0 means not known here, and the front end is asked.
  int to = context->charset.docCharset ? context->charset.docCharset : FE_DocCharsetOf(context);
  // This bit is cleared before the comparison, so an id that differs from the display charset in
  // nothing else needs no converter.
  to &= ~0x0800;
  if (!from || !to || from == to) return nullptr;
  CharsetConverter* conv = I18N_MakeConverter();
  if (!conv) return nullptr;
  if (!I18N_SetupConverter(from, to, conv)) {
    I18N_DisposeConverter(conv);
    return nullptr;
  }
  return conv;
}

// The text converted; a new string in every case (null without memory).
char* ConvertForSubmit(CharsetConverter* conv, const char* text) {
  if (!text) return nullptr;
  if (!conv) return strdup(text);
  // The converter may work in place or return another buffer. It therefore runs on a copy, and the
  // element's own text stays as it is.
  char* copy = strdup(text);
  if (!copy) return nullptr;
  unsigned char* out =
      I18N_RunConverter(conv, reinterpret_cast<unsigned char*>(copy), static_cast<int32_t>(strlen(copy)));
  // If the conversion gives nothing, the unconverted copy is sent rather than dropping the pair.
  if (!out) return copy;
  if (reinterpret_cast<char*>(out) != copy) free(copy);
  return reinterpret_cast<char*>(out);
}

// Appends name and value pairs to arrays of fixed size. Once failed is set, further calls do
// nothing and Build throws the whole submission away, so a partial form is never sent.
struct PairBuilder {
  LO_SubmitPairs* pairs;
  int32_t capacity;
  CharsetConverter* conv;
  bool failed = false;

  void Add(const char* name, const char* value, int32_t kind, uint8_t macBinary, bool convert = true) {
    if (failed) return;
    if (pairs->elementCount >= capacity) {
      failed = true;
      return;
    }
    int32_t i = pairs->elementCount;
    pairs->names[i] = convert ? ConvertForSubmit(conv, name) : Dup(name);
    // A null value becomes an empty string, so a null in the array can just mean that memory ran
    // out.
    pairs->values[i] = convert ? ConvertForSubmit(conv, value ? value : "") : Dup(value ? value : "");
    pairs->types[i] = kind;
    pairs->macBinary[i] = macBinary;
    if (!pairs->names[i] || !pairs->values[i]) failed = true;
    // Counted even after a failure, so LO_FreeSubmission frees whichever of the two strings was
    // made.
    pairs->elementCount = i + 1;
  }
};

LO_SubmitPairs* NewPairs(int32_t capacity) {
  auto* p = static_cast<LO_SubmitPairs*>(calloc(1, sizeof(LO_SubmitPairs)));
  if (!p) return nullptr;
  // At least one entry, as calloc for zero items may return null and would look like a failure.
  size_t n = static_cast<size_t>(capacity > 0 ? capacity : 1);
  p->names = static_cast<char**>(calloc(n, sizeof(char*)));
  p->values = static_cast<char**>(calloc(n, sizeof(char*)));
  p->types = static_cast<int*>(calloc(n, sizeof(int)));
  p->macBinary = static_cast<uint8_t*>(calloc(n, 1));
  if (!p->names || !p->values || !p->types || !p->macBinary) {
    // Works on a half-made record because calloc left the other pointers null and the count 0.
    LO_FreeSubmission(p);
    return nullptr;
  }
  return p;
}

// Makes the pairs for the submitter's form in element order, with the image coordinates last. Null
// means no submission: no form, no memory, or a key still to be made. A non-null result belongs to
// the caller.
LO_SubmitPairs* Build(ViewContext* context, LO_Item* submitter, LO_Item* image, int32_t x, int32_t y) {
  LO_PageState* page = PageOf(context);
  if (!page || !submitter) return nullptr;
  int32_t number = submitter->type == LO_IMAGE ? submitter->image.formId : submitter->form.formNumber;
  LO_FormRecord* form = FormByNumber(page, number);
  if (!form) return nullptr;
  // An upper bound: one pair per element, one more per option of a multiple menu, two for an
  // image. Three elements, one a multiple menu with 4 options, plus an image make 3 + 2 + 4 = 9.
  int32_t capacity = form->elementCount + (image ? 2 : 0);
  for (int32_t i = 0; i < form->elementCount; ++i) {
    auto* v = static_cast<LO_FieldValue*>(form->elements[i]->form.value);
    if (v && v->type == LO_FIELD_SELECT_MULTIPLE) capacity += v->select.optionCount;
  }
  LO_SubmitPairs* pairs = NewPairs(capacity);
  if (!pairs) return nullptr;
  PairBuilder b{pairs, capacity, SubmitConverter(context)};
  for (int32_t i = 0; i < form->elementCount && !b.failed; ++i) {
    LO_Item* e = form->elements[i];
    auto* v = static_cast<LO_FieldValue*>(e->form.value);
    if (!v) continue;
    // The zero leaves the widget in place, since the page stays on screen.
    if (ReadsWidget(v->type)) ReadValue(context, e, 0);
    switch (v->type) {
      case LO_FIELD_TEXT:
      case LO_FIELD_PASSWORD:
      case LO_FIELD_FILE:
        if (v->text.name) b.Add(v->text.name, v->text.current, v->type, static_cast<uint8_t>(v->text.macBinary != 0));
        break;
      case LO_FIELD_RADIO:
      case LO_FIELD_CHECKBOX:
        // A box or button that is off sends nothing at all, not an empty value.
        if (v->toggle.name && v->toggle.checked) b.Add(v->toggle.name, v->toggle.value, v->type, 0);
        break;
      case LO_FIELD_HIDDEN:
      case LO_FIELD_READONLY:
        if (v->plain.name) b.Add(v->plain.name, v->plain.value, v->type, 0);
        break;
      case LO_FIELD_SUBMIT:
      case LO_FIELD_RESET:
      case LO_FIELD_BUTTON:
        // Of several named buttons, just the one pressed is sent.
        if (v->plain.name && e == submitter) b.Add(v->plain.name, v->plain.value, v->type, 0);
        break;
      case LO_FIELD_SELECT_ONE:
        if (!v->select.name) break;
        // Stops at the first selected option. An option without VALUE sends its visible text.
        for (int32_t k = 0; k < v->select.optionCount; ++k) {
          const LO_FieldOption& o = v->select.options[k];
          if (!o.selected) continue;
          b.Add(v->select.name, o.value ? o.value : o.text, v->type, 0);
          break;
        }
        break;
      case LO_FIELD_SELECT_MULTIPLE:
        if (!v->select.name) break;
        for (int32_t k = 0; k < v->select.optionCount; ++k) {
          const LO_FieldOption& o = v->select.options[k];
          if (o.selected) b.Add(v->select.name, o.value ? o.value : o.text, v->type, 0);
        }
        break;
      case LO_FIELD_TEXTAREA:
        if (v->area.name) {
          // Line ends are converted on a copy for sending. Add copies it again, so it is freed
          // right after.
          char* crlf = LO_NewlinesToCRLF(v->area.current ? v->area.current : "");
          if (!crlf) b.failed = true;
          else b.Add(v->area.name, crlf, v->type, 0);
          free(crlf);
        }
        break;
      case LO_FIELD_KEYGEN: {
        // The key-size menu's pair just before carries the chosen size.
        int32_t last = pairs->elementCount - 1;
        if (!v->keygen.name || last < 0 || strcmp(pairs->names[last], v->keygen.name) != 0) break;
        if (!v->keygen.key) {
          // The key is made first (a dialog picks the token); the form is
          // submitted again once it is there. Until then nothing is sent.
          v->keygen.started = SUI_KeyGenForForm(context, submitter, pairs->values[last], v->keygen.challenge,
                                                v->keygen.keyType, v->keygen.pqg, &v->keygen.key) == 1;
          b.failed = true;
          break;
        }
        // One key per submission: the next one makes a new pair.
        Replace(pairs->values[last], v->keygen.key);
        // The pair owns the key string now; keeping the pointer here would free it twice.
        v->keygen.key = nullptr;
        v->keygen.started = 0;
        pairs->types[last] = LO_FIELD_KEYGEN;
        break;
      }
      case LO_FIELD_OBJECT:
        // An object sends its name with an empty value.
        if (v->object.name) b.Add(v->object.name, "", v->type, 0);
        break;
      default: break;
    }
  }
  // An image named "map" clicked at 12, 7 adds map.x=12 and map.y=7; without a name they are plain
  // x and y. These names skip the charset conversion.
  if (image && !b.failed) {
    char number[16];
    const char* name = image->image.formName;
    std::string nx = name ? std::string(name) + ".x" : "x";
    std::string ny = name ? std::string(name) + ".y" : "y";
    snprintf(number, sizeof number, "%d", static_cast<int>(x));
    b.Add(nx.c_str(), number, LO_FIELD_IMAGE, 0, false);
    snprintf(number, sizeof number, "%d", static_cast<int>(y));
    b.Add(ny.c_str(), number, LO_FIELD_IMAGE, 0, false);
  }
  if (b.conv) I18N_DisposeConverter(b.conv);
  pairs->action = Dup(form->action);
  pairs->encoding = Dup(form->encoding);
  pairs->target = Dup(form->target);
  pairs->method = form->method;
  // A form without an action may still be submitted; it fails here just when an action exists and
  // could not be copied.
  if (b.failed || (form->action && !pairs->action)) {
    LO_FreeSubmission(pairs);
    return nullptr;
  }
  return pairs;
}

// Runs after the reset event has been handled; any status but OK cancels the reset. The form is
// looked up again by number and may be gone by now.
void ResetCompletion(ViewContext* context, LO_Item* element, uint32_t, void*, int status) {
  if (status != LK_EVENT_OK) return;
  LO_PageState* page = PageOf(context);
  LO_FormRecord* form = page && element ? FormByNumber(page, element->form.formNumber) : nullptr;
  if (!form) return;
  for (int32_t i = 0; i < form->elementCount; ++i) {
    LO_Item* e = form->elements[i];
    auto* v = static_cast<LO_FieldValue*>(e->form.value);
    if (!v) continue;
    switch (v->type) {
      case LO_FIELD_HIDDEN:
      case LO_FIELD_KEYGEN:
      case LO_FIELD_SUBMIT:
      case LO_FIELD_RESET:
      case LO_FIELD_READONLY:
      case LO_FIELD_BUTTON: continue;
      case LO_FIELD_RADIO:
      // The record is put right before the widget hook runs, so the front end can read the
      // restored state. For the other kinds the hook does the work alone.
      case LO_FIELD_CHECKBOX: v->toggle.checked = v->toggle.defaultChecked; break;
      default: break;
    }
    if (context->ops && context->ops->resetFormWidget) context->ops->resetFormWidget(context, e);
  }
}

// Brings the records up to date from the widgets, for this form and those after it in the list.
// destroy is passed through to the front end.
void CollectForms(ViewContext* context, LO_FormRecord* forms, int destroy) {
  for (LO_FormRecord* f = forms; f; f = f->next)
    for (int32_t i = 0; i < f->elementCount; ++i) {
      LO_Item* e = f->elements[i];
      int32_t kind = KindOf(e);
      if (!kind || kind == LO_FIELD_HIDDEN || kind == LO_FIELD_KEYGEN) continue;
      ReadValue(context, e, destroy);
    }
}

}  // namespace

// ---- Tags ----

void LO_OpenForm(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  BeginForm(context, state, tag);
  // BeginForm leaves inForm alone when memory runs out, so a form that could not start is not
  // reflected unless an earlier one is still open.
  if (state->page->inForm) LO_ReflectForm(context, state, tag, NewestForm(state->page));
}

void LO_CloseForm(ViewContext* context, LO_DocState* state) {
  LO_PageState* page = state->page;
  page->inForm = 0;
  // On relayout the reflected form was already ended the first time.
  if (!state->relayout) LO_EndReflectedForm(context);
  LO_FormRecord* form = NewestForm(page);
  if (!form) return;
  LO_Item* only = nullptr;
  int32_t texts = 0;
  for (int32_t i = 0; i < form->elementCount; ++i) {
    int32_t kind = KindOf(form->elements[i]);
    if (kind == LO_FIELD_TEXT || kind == LO_FIELD_PASSWORD) {
      ++texts;
      only = form->elements[i];
    }
  }
  // With exactly one text or password field the front end is told to let that field submit the
  // form. With two or more it isn't, and only would merely be the last one seen.
  if (texts == 1 && context->ops && context->ops->armTextSubmit) context->ops->armTextSubmit(context, only);
}

// Makes the element and its value, fills the value from the attributes, then places it. Image
// inputs take a separate path through the image code and get no form element.
void LO_LayoutInput(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  LO_PageState* page = state->page;
  char* type = Param(context, tag, "type");
  int32_t kind = KindOfType(type);
  free(type);
  if (kind == LO_FIELD_JOT) return;
  if (kind == LO_FIELD_IMAGE) {
    // An image tied to the form; without a form there is nothing to submit.
    if (!page->forms) return;
    // The image code may produce nothing. Comparing lastImage before and after keeps an earlier
    // image from being tied to the form by mistake.
    LO_Item* before = page->lastImage;
    LO_LayoutImageTag(context, state, tag);
    LO_Item* im = page->lastImage;
    if (im && im != before && im->type == LO_IMAGE) {
      im->image.formId = page->formCount;
      // LO_BuildImageSubmission refuses images without this flag.
      im->image.dataFlags |= LO_IMG_FORM_BUTTON;
      im->image.formName = Param(context, tag, "name");
    }
    return;
  }
  if (kind == LO_FIELD_OBJECT) return;  // no JavaBean objects in this layout
  bool text = kind == LO_FIELD_TEXT || kind == LO_FIELD_PASSWORD || kind == LO_FIELD_FILE;
  // MakeElement takes the style on top of the stack, so the fixed font is pushed just around that
  // call and doesn't reach the text after the field.
  if (text) PushFixed(state, P_INPUT);
  LO_FieldValue* v = nullptr;
  LO_Item* e = MakeElement(context, state, kind, &v);
  if (text) LO_AttrStackPop(state, P_INPUT);
  if (!e) return;
  char* name = Param(context, tag, "name");
  switch (kind) {
    case LO_FIELD_TEXT:
    case LO_FIELD_PASSWORD:
    case LO_FIELD_FILE: {
      Replace(v->text.name, name);
      if (kind == LO_FIELD_FILE) {
        // A page can't preset a file field, so its VALUE is ignored.
        Replace(v->text.defaultValue, nullptr);
      } else {
        // A password's default keeps its control white space; a text field's is stripped.
        DefaultValue(context, e, tag, &v->text.defaultValue, kind != LO_FIELD_PASSWORD);
        v->text.defaultValue = AdjustForDisplay(context, e->form.style, v->text.defaultValue);
      }
      int32_t size = NumberParam(context, tag, "size", 20);
      // No SIZE gives 20, while 0 or a negative size gives 1.
      v->text.size = size <= 0 ? 1 : size;
      char* enctype = Param(context, tag, "enctype");
      v->text.macBinary = enctype && strcasecmp(enctype, "macbinary") == 0 ? 1 : 0;
      free(enctype);
      v->text.maxLength = NumberParam(context, tag, "maxlength", -1);
      break;
    }
    case LO_FIELD_RADIO:
    case LO_FIELD_CHECKBOX: {
      // The value is filled below even without a VALUE attribute, so one already there means the
      // record comes from an earlier layout and the user's choice must stand.
      bool fresh = !v->toggle.value;  // a record of the same kind keeps its state
      Replace(v->toggle.name, name);
      v->toggle.defaultChecked = HasParam(context, tag, "checked") ? 1 : 0;
      if (fresh) v->toggle.checked = v->toggle.defaultChecked;
      char* value = Param(context, tag, "value");
      Replace(v->toggle.value, value ? value : strdup("on"));
      break;
    }
    default: {
      Replace(v->plain.name, name);
      char* value = Param(context, tag, "value");
      if (value && (kind == LO_FIELD_SUBMIT || kind == LO_FIELD_RESET)) StripNonSpaceWhite(value);
      // Default labels when VALUE is absent; the other kinds in this branch get two spaces.
      if (!value) value = strdup(kind == LO_FIELD_SUBMIT ? "Submit Query" : kind == LO_FIELD_RESET ? "Reset" : "  ");
      Replace(v->plain.value, ConvertNbsp(value, e->form.style ? e->form.style->charset : 0));
      if (kind == LO_FIELD_SUBMIT || kind == LO_FIELD_RESET || kind == LO_FIELD_BUTTON) {
        e->form.any.width = ButtonLength(context, tag, "width");
        e->form.any.height = ButtonLength(context, tag, "height");
      }
      break;
    }
  }
  // By now the value record has taken its index, form or no form, so the indexes of later elements
  // don't depend on this test.
  if (!page->forms) return;
  // A hidden field joins the form so that it is submitted, but takes no room on the line and gets
  // no widget.
  if (kind == LO_FIELD_HIDDEN) AddToForm(page, e);
  else PlaceElement(context, state, e);
  LO_ReflectFormElement(context, state, tag, e);
}

void LO_OpenSelection(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  // Text waiting from before the SELECT has to be laid out first, or it would end up after the
  // menu.
  LO_FlushPending(context, state);
  if (state->selectElement) return;  // SELECT does not nest
  bool multiple = HasParam(context, tag, "multiple");
  int32_t size = NumberParam(context, tag, "size", 0);
  // Read a second time to tell an absent SIZE, which stays 0 for LO_CloseSelection to settle, from
  // a given size of 0 or less, which becomes 1.
  char* sizeText = Param(context, tag, "size");
  if (sizeText && size <= 0) size = 1;
  free(sizeText);
  // SIZE=4 without MULTIPLE also makes the list kind; the multiple field still records what the
  // attribute said.
  int32_t kind = multiple || size > 1 ? LO_FIELD_SELECT_MULTIPLE : LO_FIELD_SELECT_ONE;
  LO_FieldValue* v = nullptr;
  LO_Item* e = MakeElement(context, state, kind, &v);
  if (!e) return;
  Replace(v->select.name, Param(context, tag, "name"));
  v->select.rows = size;
  v->select.multiple = multiple ? 1 : 0;
  int32_t width = NumberParam(context, tag, "width", 0);
  if (width > 0) e->form.any.width = width > 1000 ? 1000 : width;
  int32_t height = NumberParam(context, tag, "height", 0);
  if (height > 0 && kind == LO_FIELD_SELECT_ONE) e->form.any.height = height > 1000 ? 1000 : height;
  // Marks the menu as open. It is placed at the end tag, once its options are known.
  state->selectElement = e;
  LO_ReflectFormElement(context, state, tag, e);
  state->collectingType = -1;
}

void LO_AddOptionText(ViewContext*, LO_DocState* state, const char* text) {
  LO_Item* e = state->selectElement;
  auto* v = e ? static_cast<LO_FieldValue*>(e->form.value) : nullptr;
  // Text before the first OPTION is dropped, as is text for a menu whose options were restored.
  if (!v || v->select.complete || v->select.optionCount == 0) return;
  char* copy = strdup(text ? text : "");
  if (!copy) return;
  LO_CollapseWhitespace(copy, static_cast<int32_t>(strlen(copy)));
  // Leading and trailing spaces of the option's text go.
  char* start = copy;
  while (*start == ' ') ++start;
  // The two trims leave a length within the same buffer: "  Red " becomes "Red", and text made of
  // spaces becomes empty.
  size_t n = strlen(start);
  while (n && start[n - 1] == ' ') --n;
  memmove(copy, start, n);
  copy[n] = 0;
  copy = ConvertNbsp(copy, e->form.style ? e->form.style->charset : 0);
  // Belongs to the option added last, so it must be called before the next one is added.
  Replace(v->select.options[v->select.optionCount - 1].text, copy);
}

namespace {

// The text collected after an OPTION goes to that option.
void TakeOptionText(ViewContext* context, LO_DocState* state) {
  if (state->collectingType != P_OPTION) return;
  // Copied out before the pending buffer is emptied for the next option.
  std::string text(state->pendingText ? state->pendingText : "", static_cast<size_t>(state->pendingLength));
  state->pendingLength = 0;
  if (state->pendingText) state->pendingText[0] = 0;
  state->collectingType = -1;
  LO_AddOptionText(context, state, text.c_str());
}

}  // namespace

// Adds one zeroed slot at the end but leaves optionCount to the caller. The array may move, so
// pointers to options taken earlier are stale; on failure the old array is unchanged.
bool LO_GrowOptionArray(LO_SelectValue* select) {
  auto* grown = static_cast<LO_FieldOption*>(
      realloc(select->options, sizeof(LO_FieldOption) * static_cast<size_t>(select->optionCount + 1)));
  if (!grown) return false;
  grown[select->optionCount] = LO_FieldOption{};
  select->options = grown;
  return true;
}

void LO_AddOption(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  // The text so far belongs to the previous option and must be stored before the count goes up.
  TakeOptionText(context, state);
  LO_Item* e = state->selectElement;
  auto* v = e ? static_cast<LO_FieldValue*>(e->form.value) : nullptr;
  if (!v) return;
  // Collection starts even for a restored menu; LO_AddOptionText then discards the text.
  state->collectingType = P_OPTION;
  state->pendingLength = 0;
  if (v->select.complete) return;  // restored: the old options stay
  if (!LO_GrowOptionArray(&v->select)) {
    LO_SetError(state);
    return;
  }
  LO_FieldOption& o = v->select.options[v->select.optionCount++];
  o.value = Param(context, tag, "value");
  o.defaultSelected = HasParam(context, tag, "selected") ? 1 : 0;
  o.selected = o.defaultSelected;
}

// Stores the last option's text, settles the selection and row count, and lays the menu out.
// Calling it with no open SELECT does nothing more than end a collection.
void LO_CloseSelection(ViewContext* context, LO_DocState* state) {
  TakeOptionText(context, state);
  LO_Item* e = state->selectElement;
  state->selectElement = nullptr;
  auto* v = e ? static_cast<LO_FieldValue*>(e->form.value) : nullptr;
  if (!v) return;
  LO_SelectValue& s = v->select;
  if (!s.complete) {
    for (int32_t i = 0; i < s.optionCount; ++i)
      if (!s.options[i].text) s.options[i].text = strdup("");
    if (v->type == LO_FIELD_SELECT_ONE) {
      bool seen = false;
      for (int32_t i = 0; i < s.optionCount; ++i) {
        // A single-choice menu keeps just the first option marked SELECTED: if the second and
        // third are marked, the third loses its mark. With none marked the first option is chosen.
        if (s.options[i].defaultSelected && seen) s.options[i].defaultSelected = 0;
        if (s.options[i].defaultSelected) seen = true;
        s.options[i].selected = s.options[i].defaultSelected;
      }
      if (!seen && s.optionCount > 0) s.options[0].defaultSelected = s.options[0].selected = 1;
    }
  }
  // Without SIZE, a multiple list of 5 options shows 5 rows and an empty one shows 1; a pop-up
  // menu has 1.
  if (s.rows <= 0) s.rows = v->type == LO_FIELD_SELECT_MULTIPLE ? (s.optionCount > 0 ? s.optionCount : 1) : 1;
  // From here on a relayout finds the record finished and keeps its options and the user's
  // selection.
  s.complete = 1;
  if (state->page->forms) PlaceElement(context, state, e);
}

void LO_OpenTextArea(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  LO_FlushPending(context, state);
  PushFixed(state, P_TEXTAREA);
  LO_FieldValue* v = nullptr;
  LO_Item* e = MakeElement(context, state, LO_FIELD_TEXTAREA, &v);
  LO_AttrStackPop(state, P_TEXTAREA);
  // Set before the test for a failed element, so the content is still collected up to the end tag
  // and not taken for page text.
  state->collectingType = P_TEXTAREA;
  state->pendingLength = 0;
  if (!e) return;
  Replace(v->area.name, Param(context, tag, "name"));
  int32_t rows = NumberParam(context, tag, "rows", 1);
  v->area.rows = rows <= 0 ? 1 : rows;
  int32_t cols = NumberParam(context, tag, "cols", 20);
  v->area.columns = cols <= 0 ? 1 : cols;
  char* wrap = Param(context, tag, "wrap");
  // 0 for no WRAP or "off", 2 for "hard", 1 for any other word.
  v->area.wrap = !wrap ? 0 : strcasecmp(wrap, "off") == 0 ? 0 : strcasecmp(wrap, "hard") == 0 ? 2 : 1;
  free(wrap);
  state->textAreaElement = e;
  LO_ReflectFormElement(context, state, tag, e);
}

void LO_CloseTextArea(ViewContext* context, LO_DocState* state, const char* text) {
  LO_Item* e = state->textAreaElement;
  state->textAreaElement = nullptr;
  auto* v = e ? static_cast<LO_FieldValue*>(e->form.value) : nullptr;
  if (!v) return;
  // One line end right after the start tag belongs to the markup.
  const char* t = text ? text : "";
  // Takes one CR, one LF or one CR LF pair: a second line end is content, so two LFs before "abc"
  // leave one.
  if (*t == '\r') ++t;
  if (*t == '\n') ++t;
  int32_t n = 0;
  char* normal = LO_NormalizeLineEnds(t, static_cast<int32_t>(strlen(t)), &n);
  if (!normal) {
    LO_SetError(state);
    return;
  }
  normal = ConvertNbsp(normal, e->form.style ? e->form.style->charset : 0);
  // Just the default text is replaced; the current text in the record is left, so what the user
  // typed survives a relayout.
  Replace(v->area.defaultText, AdjustForDisplay(context, e->form.style, normal));
  if (state->page->forms) PlaceElement(context, state, e);
}

// The TEXTAREA's content, collected since its start tag, arrives with the
// end tag.
void LO_TextAreaEndTag(ViewContext* context, LO_DocState* state) {
  // Stays empty if nothing was collected; the area is then closed with an empty default.
  std::string text;
  if (state->collectingType == P_TEXTAREA) {
    text.assign(state->pendingText ? state->pendingText : "", static_cast<size_t>(state->pendingLength));
    state->pendingLength = 0;
    if (state->pendingText) state->pendingText[0] = 0;
    state->collectingType = -1;
  }
  LO_CloseTextArea(context, state, text.c_str());
}

void LO_LayoutKeygen(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  // A pop-up menu of the key sizes the security services offer for the key
  // type, named after the generator, and the generator's record.
  LO_FieldValue* v = nullptr;
  LO_Item* menu = MakeElement(context, state, LO_FIELD_SELECT_ONE, &v);
  if (!menu) return;
  char* name = Param(context, tag, "name");
  // The menu gets a copy because the name itself goes to the generator's record below, and each
  // record frees its own.
  Replace(v->select.name, Dup(name));
  char* keyType = Param(context, tag, "keytype");
  char* pqg = Param(context, tag, "pqg");
  if (const char** labels = SUI_KeyGenChoices(keyType, pqg)) {
    for (const char** l = labels; *l; l++) {
      if (!LO_GrowOptionArray(&v->select)) break;
      LO_FieldOption& o = v->select.options[v->select.optionCount++];
      // The labels are copied, since just the array holding them is freed here, not the strings.
      o.text = Dup(*l);
      o.defaultSelected = o.selected = l == labels ? 1 : 0;
    }
    free(labels);
  }
  free(keyType);
  free(pqg);
  v->select.complete = 1;
  v->select.rows = 1;
  // The menu has to join the form before the generator: Build looks for the chosen size in the
  // pair just before.
  if (state->page->forms) PlaceElement(context, state, menu);
  LO_FieldValue* k = nullptr;
  LO_Item* gen = MakeElement(context, state, LO_FIELD_KEYGEN, &k);
  if (!gen) {
    // The name has not been handed to a record yet, so it is freed here.
    free(name);
    return;
  }
  Replace(k->keygen.name, name);
  Replace(k->keygen.challenge, Param(context, tag, "challenge"));
  Replace(k->keygen.keyType, Param(context, tag, "keytype"));
  Replace(k->keygen.pqg, Param(context, tag, "pqg"));
  // Drops a key left from an earlier layout, so the next submission makes a new one.
  Replace(k->keygen.key, nullptr);
  k->keygen.started = 0;
  // Joins the form without being placed: the menu is the visible part.
  if (state->page->forms) AddToForm(state->page, gen);
  LO_ReflectFormElement(context, state, tag, menu);
}

// Builds a small form of its own: a rule, the prompt, one text field and another rule. The tag's
// own attributes are read as FORM attributes.
void LO_LayoutIsindex(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  LO_SeparateBlock(context, state, 0, 1);
  BeginForm(context, state, tag);
  LO_LayoutRule(context, state, nullptr);
  LO_WrapLine(context, state, 0);
  char* prompt = Param(context, tag, "prompt");
  std::string text = prompt ? prompt : "This is a searchable index. Enter search keywords: ";
  free(prompt);
  // The text routines take a writable buffer ending in zero, hence a copy.
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back(0);
  if (state->buildingKind != 1) {
    LO_StartTextBlock(state);
    state->buildingKind = 1;
  }
  if (state->preMode) LO_FlowPreText(context, state, buffer.data());
  else LO_FlowText(context, state, buffer.data());
  // Puts the prompt on the line before the field is placed after it.
  LO_EmitPendingText(context, state);
  // A made-up INPUT tag sends the field through the normal path. With no type or size it becomes a
  // text field 20 wide, named isindex.
  PARSE_Tag field{};
  static char fieldText[] = "name=isindex>";
  field.type = P_INPUT;
  field.text = fieldText;
  field.textLength = static_cast<int32_t>(strlen(fieldText));
  LO_LayoutInput(context, state, &field);
  LO_SeparateBlock(context, state, 0, 1);
  LO_LayoutRule(context, state, nullptr);
  LO_WrapLine(context, state, 0);
  // Closing the form also finds its single text field and arms it for submitting.
  LO_CloseForm(context, state);
}

// ---- For the front end ----

LO_SubmitPairs* LO_BuildSubmission(ViewContext* context, LO_Item* element) {
  if (!element || element->type != LO_FORM_ELE) return nullptr;
  return Build(context, element, nullptr, 0, 0);
}

LO_SubmitPairs* LO_BuildImageSubmission(ViewContext* context, LO_Item* image, int32_t x, int32_t y) {
  if (!image || image->type != LO_IMAGE || !(image->image.dataFlags & LO_IMG_FORM_BUTTON)) return nullptr;
  // The image is passed twice: as the submitter, whose formId finds the form, and as the source of
  // the coordinate pairs.
  return Build(context, image, image, x, y);
}

void LO_FreeSubmission(LO_SubmitPairs* pairs) {
  if (!pairs) return;
  for (int i = 0; i < pairs->elementCount; ++i) {
    // The name and value arrays may be null when NewPairs gives up halfway, so both are tested.
    if (pairs->names) free(pairs->names[i]);
    if (pairs->values) free(pairs->values[i]);
  }
  free(pairs->names);
  free(pairs->values);
  free(pairs->types);
  free(pairs->macBinary);
  free(pairs->action);
  free(pairs->encoding);
  free(pairs->target);
  free(pairs);
}

// Changes nothing itself: it posts the reset event, and ResetCompletion restores the fields if the
// event isn't cancelled. A form without elements posts none.
void LO_ResetFormFields(ViewContext* context, LO_Item* element) {
  LO_PageState* page = PageOf(context);
  if (!page || !element || element->type != LO_FORM_ELE) return;
  LO_FormRecord* form = FormByNumber(page, element->form.formNumber);
  if (!form || form->elementCount == 0) return;
  auto* event = static_cast<lk_Event*>(calloc(1, sizeof(lk_Event)));
  if (!event) return;
  event->type = LK_RESET;
  lk_PostElementEvent(context, element, event, ResetCompletion, nullptr);
}

// Turns off the other radio buttons of the same name in the same form, in records and widgets.
// Returns the one that was on before, or the element itself if there was none.
LO_Item* LO_RadioTurnedOn(ViewContext* context, LO_Item* element) {
  auto* v = element && element->type == LO_FORM_ELE ? static_cast<LO_FieldValue*>(element->form.value) : nullptr;
  if (!v || v->type != LO_FIELD_RADIO || !v->toggle.name) return nullptr;
  LO_PageState* page = PageOf(context);
  LO_FormRecord* form = page ? FormByNumber(page, element->form.formNumber) : nullptr;
  LO_Item* before = element;
  v->toggle.checked = 1;
  for (int32_t i = 0; form && i < form->elementCount; ++i) {
    LO_Item* e = form->elements[i];
    auto* o = static_cast<LO_FieldValue*>(e->form.value);
    if (e == element || !o || o->type != LO_FIELD_RADIO || !o->toggle.name) continue;
    // Buttons belong together when their names match exactly, case included.
    if (strcmp(o->toggle.name, v->toggle.name) != 0) continue;
    if (o->toggle.checked) before = e;
    o->toggle.checked = 0;
    if (context->ops && context->ops->setFormToggle) context->ops->setFormToggle(context, e, 0);
  }
  return before;
}

// Returns the page's own list after refreshing it from the widgets, not a copy, so the caller must
// not free it as its own.
LO_FormValueList* LO_CollectPageFormValues(ViewContext* context, LO_PageState* page, int destroy) {
  if (!page || !page->formValues) return nullptr;
  CollectForms(context, page->forms, destroy);
  page->formValues->current = 1;
  return page->formValues;
}

void LO_CollectLayerFormValues(ViewContext* context, int32_t layerId, int destroy) {
  LO_PageState* page = PageOf(context);
  if (!page || !page->formValues) return;
  for (LO_FormRecord* f = page->forms; f; f = f->next) {
    if (f->layerId != layerId) continue;
    LO_FormRecord* next = f->next;
    // CollectForms follows next to the end of the list, so the link is cut for the call. It must
    // be put back, or the forms behind would be lost.
    f->next = nullptr;  // one form at a time
    CollectForms(context, f, destroy);
    f->next = next;
  }
}

LO_FormValueList* LO_CollectFormValues(ViewContext* context) {
  return LO_CollectPageFormValues(context, PageOf(context), 0);
}

namespace {

bool CopyText(char** to, const char* from) {
  *to = nullptr;
  // A null source counts as copied; false just means that strdup failed.
  return !from || (*to = strdup(from)) != nullptr;
}

// A copy of a value record's names, values, texts and options; no widget
// data, an object's applet shared.
LO_FieldValue* CopyValue(const LO_FieldValue* v) {
  auto* c = static_cast<LO_FieldValue*>(calloc(1, sizeof(LO_FieldValue)));
  if (!c) return nullptr;
  // Set before anything is copied, so the cleanup after a failure knows which kind of contents to
  // free.
  c->type = v->type;
  bool ok = true;
  switch (v->type) {
    case LO_FIELD_TEXT:
    case LO_FIELD_PASSWORD:
    case LO_FIELD_FILE:
      ok = CopyText(&c->text.name, v->text.name) && CopyText(&c->text.defaultValue, v->text.defaultValue) &&
           CopyText(&c->text.current, v->text.current);
      c->text.size = v->text.size;
      c->text.maxLength = v->text.maxLength;
      c->text.macBinary = v->text.macBinary;
      break;
    case LO_FIELD_RADIO:
    case LO_FIELD_CHECKBOX:
      ok = CopyText(&c->toggle.name, v->toggle.name) && CopyText(&c->toggle.value, v->toggle.value);
      c->toggle.defaultChecked = v->toggle.defaultChecked;
      c->toggle.checked = v->toggle.checked;
      break;
    case LO_FIELD_HIDDEN:
    case LO_FIELD_SUBMIT:
    case LO_FIELD_RESET:
    case LO_FIELD_BUTTON:
    case LO_FIELD_READONLY:
      ok = CopyText(&c->plain.name, v->plain.name) && CopyText(&c->plain.value, v->plain.value);
      break;
    case LO_FIELD_SELECT_ONE:
    case LO_FIELD_SELECT_MULTIPLE:
      ok = CopyText(&c->select.name, v->select.name);
      c->select.rows = v->select.rows;
      c->select.multiple = v->select.multiple;
      c->select.complete = v->select.complete;
      if (ok && v->select.optionCount > 0) {
        c->select.options =
            static_cast<LO_FieldOption*>(calloc(static_cast<size_t>(v->select.optionCount), sizeof(LO_FieldOption)));
        ok = c->select.options != nullptr;
        for (int32_t i = 0; ok && i < v->select.optionCount; ++i) {
          const LO_FieldOption& o = v->select.options[i];
          LO_FieldOption& n = c->select.options[i];
          // Raised option by option, so if a copy fails the cleanup covers the options begun so
          // far, including the half-copied one.
          c->select.optionCount = i + 1;
          ok = CopyText(&n.text, o.text) && CopyText(&n.value, o.value);
          n.defaultSelected = o.defaultSelected;
          n.selected = o.selected;
        }
      }
      break;
    case LO_FIELD_TEXTAREA:
      ok = CopyText(&c->area.name, v->area.name) && CopyText(&c->area.defaultText, v->area.defaultText) &&
           CopyText(&c->area.current, v->area.current);
      c->area.rows = v->area.rows;
      c->area.columns = v->area.columns;
      c->area.wrap = v->area.wrap;
      break;
    case LO_FIELD_KEYGEN:
      ok = CopyText(&c->keygen.name, v->keygen.name) && CopyText(&c->keygen.challenge, v->keygen.challenge) &&
           CopyText(&c->keygen.keyType, v->keygen.keyType) && CopyText(&c->keygen.pqg, v->keygen.pqg) &&
           CopyText(&c->keygen.key, v->keygen.key);
      break;
    case LO_FIELD_OBJECT:
      ok = CopyText(&c->object.name, v->object.name);
      // The pointer is shared with the original record, not duplicated.
      c->object.applet = v->object.applet;
      break;
    default: break;
  }
  if (!ok) {
    LO_FreeFieldValueContents(c);
    free(c);
    return nullptr;
  }
  return c;
}

}  // namespace

void LO_CopyFormStateForPrint(LO_FormValueList* saved, ViewContext*, URLRecord* url) {
  // A request that already carries form values keeps them, and an empty list isn't worth
  // attaching.
  if (!url || url->savedForms || !saved || saved->count == 0) return;
  LO_FormValueList* copy = LO_MakeFormValueList();
  if (!copy) return;
  copy->values = static_cast<LO_FieldValue**>(calloc(static_cast<size_t>(saved->count), sizeof(LO_FieldValue*)));
  bool ok = copy->values != nullptr;
  if (ok) copy->capacity = saved->count;
  for (int32_t i = 0; ok && i < saved->count; ++i) {
    // Null entries stay null, so each value keeps its index, by which elements find their values.
    if (saved->values[i] && !(copy->values[i] = CopyValue(saved->values[i]))) ok = false;
    // Counted before the loop tests ok again, so dropping the list after a failure covers the
    // entries copied so far.
    copy->count = i + 1;
  }
  if (!ok) {
    LO_DropFormValueList(copy);
    return;
  }
  copy->restored = 1;
  copy->current = 1;
  // The request holds the copy from here on; the page's list is untouched.
  url->savedForms = copy;
}

LO_FormRecord* LO_FormOfElement(ViewContext* context, LO_Item* element) {
  LO_PageState* page = PageOf(context);
  if (!page || !element) return nullptr;
  // Elements of other types get -1, which no form has.
  int32_t number = element->type == LO_IMAGE      ? element->image.formId
                   : element->type == LO_FORM_ELE ? element->form.formNumber
                                                  : -1;
  return FormByNumber(page, number);
}

int32_t LO_FormFieldCount(ViewContext* context) {
  LO_PageState* page = PageOf(context);
  return page && page->formValues ? page->formValues->count : 0;
}

// The elements and values live on elsewhere. The count goes back to 0 so that the next form is
// number 1 again.
void LO_FreePageForms(LO_PageState* page) {
  for (LO_FormRecord* f = page->forms; f;) {
    LO_FormRecord* next = f->next;
    FreeForm(f);
    f = next;
  }
  page->forms = nullptr;
  page->formCount = 0;
}

// Records the counters before a cell is laid out, so its tags can run again. Slots: 0 form count,
// 1 next value index, 2 and 3 the number and element count of the form at the list's head, 4
// images, 5 embeds; 6 to 8 stay 0. LO_RestoreFormSnapshot reads the same order.
void LO_SaveFormSnapshot(LO_PageState* page, uint8_t* inForm, uint32_t snapshot[9]) {
  *inForm = page->inForm;
  for (int i = 0; i < 9; ++i) snapshot[i] = 0;
  snapshot[0] = static_cast<uint32_t>(page->formCount);
  snapshot[1] = static_cast<uint32_t>(page->formValues ? page->formValues->nextIndex : 0);
  LO_FormRecord* form = page->forms;
  snapshot[2] = static_cast<uint32_t>(form ? form->number : 0);
  snapshot[3] = static_cast<uint32_t>(form ? form->elementCount : 0);
  snapshot[4] = static_cast<uint32_t>(page->imageCount);
  snapshot[5] = static_cast<uint32_t>(page->embedCounter);
}

void LO_RestoreFormSnapshot(LO_PageState* page, uint8_t inForm, const uint32_t snapshot[9]) {
  page->inForm = inForm;
  page->formCount = static_cast<int32_t>(snapshot[0]);
  page->imageCount = static_cast<int32_t>(snapshot[4]);
  page->embedCounter = static_cast<int32_t>(snapshot[5]);
  // Elements made again get the same value records: if the index was 4 and the cell used 4 to 6,
  // the second run gets 4 to 6 with what the user entered.
  if (page->formValues) page->formValues->nextIndex = static_cast<int32_t>(snapshot[1]);
  // Forms begun inside the cell are found again by number when its FORM
  // re-runs; the form open at the cell's start takes its elements again.
  if (LO_FormRecord* form = FormByNumber(page, static_cast<int32_t>(snapshot[2])))
    form->elementCount = static_cast<int32_t>(snapshot[3]);
}
