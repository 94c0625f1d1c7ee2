// The spell text and the marked words.
#include "editor/edtspell.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "charset/csmbtext.h"
#include "editor/edtapi.h"
#include "editor/edtcaret.h"
#include "editor/edtdoc.h"
#include "editor/edtleaf.h"
#include "editor/edtobject.h"
#include "editor/edtprops.h"
#include "editor/edtrelay.h"
#include "editor/edttext.h"
#include "editor/edtundo.h"
#include "editor/edtwriter.h"
#include "layout/layout.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/rtprintf.h"

namespace {

// Each element is asked for its text twice, with false before its children and with true after
// them, so it can add something on both sides of its content. The sink goes by address because the
// buffer starts out null and is made along the way.
void AppendTree(CEditElement* element, char** sink) {
  for (CEditElement* e = element; e; e = e->Next()) {
    e->AppendPlainText(sink, false);
    if (e->Child()) AppendTree(e->Child(), sink);
    e->AppendPlainText(sink, true);
  }
}

bool Marked(CEditLeafElement* leaf) { return IsMarkedMisspelled(leaf); }

// The next leaf of the same run: marked, and in the same paragraph.
CEditLeafElement* NextInRun(CEditLeafElement* leaf) {
  // The given leaf's own mark is not tested here. Callers test the first leaf themselves and then
  // follow the run with this.
  CEditLeafElement* next = leaf->NextLeaf();
  if (!next || !Marked(next) || next->GetContainer() != leaf->GetContainer()) return nullptr;
  return next;
}

CEditTextElement* Text(CEditLeafElement* leaf) { return static_cast<CEditTextElement*>(leaf); }

}  // namespace

// Null stands for failure: no valid document, no root, no memory or a text over the limit. A
// document without text gives an empty string instead, so callers can tell the two apart.
char* GetSpellText(CEditDocument* doc) {
  if (!CEditDocument::IsValidDocument(doc) || !doc->Root()) return nullptr;
  EditReduceTree(doc);
  char* text = nullptr;
  AppendTree(doc->Root(), &text);
  if (!text) text = strdup("");
  if (!text) return nullptr;
  int64_t length = static_cast<int64_t>(strlen(text));
  if (length > kSpellTextLimit) {
    char* message = PR_PrintfNew(FE_MessageText(kMsgTooManyCharactersToSpell), static_cast<long>(length),
                                 static_cast<long>(kSpellTextLimit));
    FE_ShowAlert(doc->Context(), message ? message : "");
    free(message);
    free(text);
    return nullptr;
  }
  // The walk goes by whole characters of the document's charset, so an 0xA0 that is a later byte
  // of a multibyte character is left alone and only one standing at a character's start becomes a
  // space. A step of zero or less counts as 1, or the loop would not end.
  for (char* p = text; *p;) {
    if (static_cast<unsigned char>(*p) == 0xA0) *p = ' ';
    int step = I18N_CharByteLen(doc->Charset(), p);
    p += step > 0 ? step : 1;
  }
  return text;
}

bool FindMarkedText(CEditDocument* doc, bool includeCurrent, bool select, CEditLeafElement** element) {
  CEditLeafElement* leaf = element && *element ? *element : GetSelectedElement(doc);
  // Without a caret the search starts at the top.
  if (!leaf && !(element && *element) && doc->Root()) leaf = doc->Root()->NextLeaf();
  // Leaves the run at the start point first. The break matters when one paragraph ends in a marked
  // word and the next begins with one: the second is a word of its own and must be found, not
  // skipped with the first.
  if (!includeCurrent) {
    while (leaf && Marked(leaf)) {
      leaf = leaf->NextLeaf();
      if (leaf && leaf->StartsParagraph()) break;
    }
  }
  while (leaf && !Marked(leaf)) leaf = leaf->NextLeaf();
  // Written on failure too, so a caller's element becomes null when no marked word follows.
  if (element) *element = leaf;
  if (!leaf) return false;
  if (select) {
    CEditLeafElement* end = leaf;
    while (CEditLeafElement* next = NextInRun(end)) end = next;
    SetDocumentSelection(doc, MakeSelection(MakePoint(leaf, 0), MakePoint(end, end->GetLen())));
  }
  return true;
}

// A word whose letters are split over several text elements is joined again: marked neighbours
// "mis" and "teak" give "misteak". The caller frees the result, which is an empty string for a
// null or unmarked element.
char* MarkedText(CEditLeafElement* element) {
  std::string out;
  for (CEditLeafElement* leaf = element; leaf && Marked(leaf); leaf = NextInRun(leaf))
    if (const char* t = Text(leaf)->GetText()) out += t;
  return strdup(out.c_str());
}

// Works forward from the given element, so it must be the first of its run for the whole word to
// lose its marks.
void ClearMarks(CEditLeafElement* element) {
  for (CEditLeafElement* leaf = element; leaf && Marked(leaf);) {
    CEditLeafElement* next = NextInRun(leaf);
    Text(leaf)->SetFlags(Text(leaf)->Flags() & ~TF_SPELL);
    leaf = next;
  }
}

// The whole replacement goes into the first element of the run and the others are deleted, so the
// new word takes the first element's formatting. An empty or null text becomes one space, which
// keeps the element from being empty.
void ReplaceMarked(CEditLeafElement* element, const char* text) {
  if (!element || !Marked(element)) return;
  CEditLeafElement* rest = NextInRun(element);
  Text(element)->SetFlags(Text(element)->Flags() & ~TF_SPELL);
  Text(element)->SetText(text && *text ? text : " ");
  while (rest) {
    // Must be fetched before the unlinking, since an element taken out of the tree and deleted can
    // no longer lead to its neighbour.
    CEditLeafElement* next = NextInRun(rest);
    rest->Unlink();
    delete rest;
    rest = next;
  }
}

// Goes from run to run: the first search starts at the caret with the current word included, each
// later one behind the run handled last. No layout is done until the end.
void ProcessMarkedWords(CEditDocument* doc, int mode, const char* word, const char* replacement, bool all) {
  CEditLeafElement* found = nullptr;
  CEditLeafElement* first = nullptr;
  CEditLeafElement* last = nullptr;
  bool includeCurrent = true;
  for (;;) {
    CEditLeafElement* at = found;
    if (!FindMarkedText(doc, includeCurrent, false, &at)) break;
    // On the first pass a selection shrinks to its start, before any element it might reach into
    // is deleted.
    if (includeCurrent && HasDocumentSelection(doc)) {
      TreeSelection s;
      GetDocumentSelection(doc, &s);
      SetDocumentSelection(doc, MakeSelection(s.start, s.start));
    }
    includeCurrent = false;
    char* text = MarkedText(at);
    // A null word matches any run when ignoring, but nothing when replacing. Otherwise the whole
    // text of the run must be equal, upper and lower case included.
    bool matches = (mode == 0 && !word) || (word && text && strcmp(text, word) == 0);
    free(text);
    CEditLeafElement* after = at;
    while (CEditLeafElement* next = NextInRun(after)) after = next;
    if (matches) {
      if (!first) first = at;
      last = at;
      if (mode == 0) ClearMarks(at);
      else ReplaceMarked(at, replacement);
      // The later elements of a replaced run are deleted by now, so the search goes on from the
      // first one, which survives and no longer carries the mark.
      after = at;
    }
    found = after;
    if (!all) break;
  }
  // One layout pass covers everything from the first changed run to the last, and none is done
  // when nothing matched.
  if (first) Relayout(doc, first, 0, last, 0);
}

char* EDIT_GetSpellText(ViewContext* context) {
  CEditDocument* doc = EditEntryDocument(context, kEditValid | kEditLoaded);
  return doc ? GetSpellText(doc) : nullptr;
}

void EDIT_IgnoreMarkedWord(ViewContext* context, const char* word, bool all) {
  if (CEditDocument* doc = EditEntryDocument(context, kEditValid | kEditLoaded | kEditWritable))
    ProcessMarkedWords(doc, 0, word, nullptr, all);
}

void EDIT_ReplaceMarkedWord(ViewContext* context, const char* word, const char* replacement, bool all) {
  CEditDocument* doc = EditEntryDocument(context, kEditValid | kEditLoaded | kEditWritable);
  if (!doc) return;
  // The batch opens after the document check, so each begin has its end.
  BeginBatch(doc->History(), kCmdPasteText);
  ProcessMarkedWords(doc, 1, word, replacement, all);
  EndBatch(doc->History());
}

namespace {
// The null leaf makes the search start at the caret.
bool SelectMarked(ViewContext* context, bool includeCurrent) {
  CEditDocument* doc = EditEntryDocument(context, kEditValid | kEditLoaded | kEditWritable);
  CEditLeafElement* leaf = nullptr;
  return doc && FindMarkedText(doc, includeCurrent, true, &leaf);
}
}  // namespace

bool EDIT_SelectNextMarkedWord(ViewContext* context) { return SelectMarked(context, false); }
bool EDIT_SelectMarkedWord(ViewContext* context) { return SelectMarked(context, true); }

int32_t EDIT_GetCaretOffset(ViewContext* context) {
  CEditDocument* doc = EditEntryDocument(context, kEditValid | kEditLoaded);
  if (!doc) return -1;
  IndexSelection s;
  GetIndexSelection(doc, &s);
  return s.start.index;
}

void EDIT_SelectOffsets(ViewContext* context, int32_t start, int32_t length) {
  CEditDocument* doc = EditEntryDocument(context, kEditValid | kEditLoaded | kEditWritable);
  if (!doc || start < 0 || length < 0) return;
  SetIndexSelection(doc, IndexSelection(IndexPoint(start), IndexPoint(start + length)));
}

void EDIT_GetSelectionOffsets(ViewContext* context, int32_t* start, int32_t* end) {
  *start = *end = -1;
  CEditDocument* doc = EditEntryDocument(context, kEditValid | kEditLoaded);
  if (!doc) return;
  IndexSelection s;
  GetIndexSelection(doc, &s);
  *start = s.start.index;
  *end = s.end.index;
}

bool EDIT_ElementAtOffset(ViewContext* context, int32_t index, int32_t* kind, int32_t* offset) {
  *kind = 0;
  *offset = -1;
  CEditDocument* doc = EditEntryDocument(context, kEditValid | kEditLoaded | kEditWritable);
  if (!doc || index < 0) return false;
  TreePoint p = ToTreePoint(doc->Root(), IndexPoint(index));
  // An index past the end comes back as the end's.
  if (!p.element || ToIndexPoint(p).index != index) return false;
  *kind = p.element->ElementKind();
  *offset = p.offset;
  return true;
}

int32_t EDIT_OffsetOfLayoutText(ViewContext* context, LO_Item* element, int32_t offset) {
  CEditDocument* doc = EditEntryDocument(context, kEditValid | kEditLoaded | kEditWritable);
  if (!doc || !element || element->type != LO_TEXT || !element->any.editorElement || offset < 0) return -1;
  auto* edit = static_cast<CEditElement*>(element->any.editorElement);
  if (!edit->IsLeaf()) return -1;
  auto* leaf = static_cast<CEditLeafElement*>(edit);
  // A layout item can begin in the middle of its text element, so its own start is added: offset 3
  // in an item that begins at 40 is offset 43 in the leaf.
  return ToIndexPoint(MakePoint(leaf, element->any.editorOffset + offset)).index;
}

void EDIT_MarkWordRange(ViewContext* context, const EditCharProps* props, int32_t start, int32_t length) {
  CEditDocument* doc = EditEntryDocument(context, kEditValid | kEditLoaded | kEditWritable);
  if (!doc || !props || start < 0 || length <= 0) return;
  // The properties are applied through the selection, so the user's own is put aside as character
  // indexes and set again afterwards.
  IndexSelection held;
  GetIndexSelection(doc, &held);
  SetIndexSelection(doc, IndexSelection(IndexPoint(start), IndexPoint(start + length)));
  ApplyCharProps(doc, props);
  SetIndexSelection(doc, held);
}
