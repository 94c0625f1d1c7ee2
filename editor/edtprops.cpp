// Character, link and page records: read from the document, applied back.
// Reading a selection merges the records of its runs; a bit in which two
// runs differ is "mixed" and leaves the mask.
#include "editor/edtprops.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "editor/edtcaret.h"
#include "editor/edtcont.h"
#include "editor/edtdoc.h"
#include "editor/edtfinish.h"
#include "editor/edtload.h"
#include "editor/edtpath.h"
#include "editor/edtpos.h"
#include "editor/edtrelay.h"
#include "editor/edttext.h"
#include "editor/edttype.h"
#include "editor/edtundo.h"
#include "editor/edtwriter.h"
#include "runtime/viewcontext.h"

namespace {
// The attribute bits: their values bit says only that the attribute is there.
constexpr uint32_t kAttributeBits =
    TF_FONT_COLOR | TF_FONT_SIZE | TF_HREF | TF_FONT_FACE | TF_FONT_WEIGHT | TF_FONT_POINT_SIZE;
// The low 22 bits. A record read from a single run starts with this mask, since everything about
// one run is known; merging then takes bits away.
constexpr uint32_t kAllBits = 0x3FFFFF;

char* Dup(const char* s) { return s ? strdup(s) : nullptr; }
// An undefined colour is kept as a null pointer, so a null colour in a record means that none is
// set.
EditColor* NewColor(const EditColor& c) { return c.defined ? new (std::nothrow) EditColor(c) : nullptr; }
// Null equals only null: an absent text and an empty one count as different.
bool SameText(const char* a, const char* b) { return (!a && !b) || (a && b && strcmp(a, b) == 0); }

// The gate of the EDIT_ calls: null for a context without a valid document and, when loaded is
// asked for, for one that is still loading.
CEditDocument* Ready(ViewContext* context, bool loaded, bool writable) {
  CEditDocument* doc = CEditDocument::OfContext(context);
  if (!CEditDocument::IsValidDocument(doc)) return nullptr;
  if (loaded && (!doc->IsLoaded() || doc->IsLoading())) return nullptr;
  (void)writable;  // no editor plug-in can hold the document yet
  return doc;
}
}  // namespace

// ---- Records ------------------------------------------------------------------------------

EditCharProps* EDIT_NewCharProps() { return new (std::nothrow) EditCharProps; }

// sharedLink is left alone, because the record only points at the document's link; linkProps holds
// copies of its texts and goes with the record.
void EDIT_FreeCharProps(EditCharProps* p) {
  if (!p) return;
  delete p->color;
  EDIT_FreeLinkProps(p->linkProps);
  free(p->fontFace);
  delete p;
}

EditLinkProps* EDIT_NewLinkProps() { return new (std::nothrow) EditLinkProps; }

EditLinkProps* EDIT_CopyLinkProps(const EditLinkProps* p) { return CopyLinkProps(p); }

void EDIT_FreeLinkProps(EditLinkProps* p) { FreeLinkProps(p); }

EditPageProps* EDIT_NewPageProps() { return new (std::nothrow) EditPageProps; }

// The colours come from new and the texts from strdup, hence the two ways of freeing them.
void EDIT_FreePageProps(EditPageProps* p) {
  if (!p) return;
  delete p->backgroundColor;
  delete p->linkColor;
  delete p->textColor;
  delete p->followedLinkColor;
  delete p->activeLinkColor;
  free(p->backgroundImage);
  free(p->fontDefinition);
  free(p->title);
  delete p;
}

// ---- Character records -----------------------------------------------------------------------

EditCharProps* TextCharProps(CEditTextElement* t) {
  EditCharProps* p = EDIT_NewCharProps();
  if (!p) return nullptr;
  p->mask = kAllBits;
  p->values = t->Flags();
  p->color = NewColor(t->GetColor());
  p->fontSize = t->GetFontSize();
  if (EditLinkRecord* link = t->GetLink()) {
    // The pointer is stored without taking a reference here, so it is good only as long as the
    // document keeps that link. The copied texts in linkProps do not depend on it.
    p->sharedLink = link;
    p->linkProps = EDIT_NewLinkProps();
    if (p->linkProps) {
      p->linkProps->address = Dup(link->address);
      p->linkProps->extra = Dup(link->extra);
    }
  }
  p->fontFace = Dup(t->GetFontFace());
  p->fontWeight = t->GetFontWeight();
  p->pointSize = t->GetPointSize();
  return p;
}

// Narrows into's mask to what both records agree on. Bits only ever leave the mask, so the order
// of the runs does not change which ones remain; the values stay those of the first run and mean
// something only where the mask bit is set.
void MergeCharProps(EditCharProps* into, const EditCharProps* o) {
  // Bits that differ, and bits the other record does not know. With values 0101 and 0110 and full
  // masks, differ is 0011 and the mask keeps 1100.
  uint32_t differ = (into->values ^ o->values) | ~o->mask;
  // Two runs can both have a colour and still differ in which one. If only one has a colour, the
  // presence bits have already told them apart.
  if ((into->mask & TF_FONT_COLOR) && into->color && o->color && !(*into->color == *o->color)) differ |= TF_FONT_COLOR;
  if (into->fontSize != o->fontSize) differ |= TF_FONT_SIZE;
  // Links are compared by record, not by address text.
  if (into->sharedLink != o->sharedLink) differ |= TF_HREF;
  if (!SameText(into->fontFace, o->fontFace)) differ |= TF_FONT_FACE;
  if (into->fontWeight != o->fontWeight) differ |= TF_FONT_WEIGHT;
  if (into->pointSize != o->pointSize) differ |= TF_FONT_POINT_SIZE;
  into->mask &= ~differ;
}

EditCharProps* CollectCharProps(CEditDocument* doc) {
  // While a selection update runs the selection is not read, and the caller gets a fresh record.
  if (doc->selectionUpdateRunning) return EDIT_NewCharProps();
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  // At a caret the format is that of its text leaf, else of the nearest text before it, else the
  // defaults of a new text element.
  if (!s.start.element || IsInsertPoint(s)) {
    CEditLeafElement* l = s.start.element;
    if (l && l->IsText()) return TextCharProps(static_cast<CEditTextElement*>(l));
    for (CEditLeafElement* e = l ? l->PreviousCaretLeaf() : nullptr; e; e = e->PreviousCaretLeaf())
      if (e->IsText()) return TextCharProps(static_cast<CEditTextElement*>(e));
    CEditTextElement fresh(nullptr);
    return TextCharProps(&fresh);
  }
  EditCharProps* record = nullptr;
  auto merge = [&](CEditLeafElement* l) {
    EditCharProps* p = nullptr;
    if (l->IsText()) {
      p = TextCharProps(static_cast<CEditTextElement*>(l));
    } else if (l->IsImage()) {
      p = EDIT_NewCharProps();
      if (p) {
        p->mask = kAllBits;
        p->sharedLink = l->GetLink();
        p->values = p->sharedLink ? static_cast<uint32_t>(TF_HREF) : 0u;
      }
    }
    if (!p) return;
    // The first record becomes the result; each later one is merged into it and freed.
    if (!record) {
      record = p;
      return;
    }
    MergeCharProps(record, p);
    EDIT_FreeCharProps(p);
  };
  for (CEditLeafElement* l = s.start.element; l && l != s.end.element; l = l->NextLeaf()) {
    // A selection that starts at the end of a leaf holds none of its characters, so that leaf's
    // format must not count. From offset 5 of a five-character leaf to offset 3 of the next, only
    // the next leaf is read.
    if (l == s.start.element && IsEndOfElement(s.start) && l != s.end.element) continue;
    if (l->IsAcceptableForCaret()) merge(l);
  }
  // The loop stops before the end leaf, which counts only if the selection reaches into it. When
  // start and end lie in the same leaf the loop does not run at all, and this line does the
  // reading.
  if (s.end.offset != 0 && s.end.element->IsText()) merge(s.end.element);
  return record ? record : EDIT_NewCharProps();
}

void ApplyCharPropsToText(CEditTextElement* t, const EditCharProps* p) {
  // The plain style bits named by the mask. Attribute bits are kept out, as they go through their
  // own setters, which need a value as well as a bit.
  uint32_t styles = p->mask & ~kAttributeBits;
  // Styles outside the mask keep their state: flags 0110 with styles 0011 and values 0001 become
  // 0101.
  t->SetFlags((t->Flags() & ~styles) | (p->values & styles));
  // From here on, a mask bit whose values bit is clear removes the attribute: no colour, size 0,
  // no link, no face, weight 400, point size 0. Without the mask bit the run keeps what it has.
  if (p->mask & TF_FONT_COLOR) t->SetColor((p->values & TF_FONT_COLOR) && p->color ? *p->color : EditColor());
  if (p->mask & TF_FONT_SIZE) t->SetFontSize((p->values & TF_FONT_SIZE) ? p->fontSize : 0);
  if (p->mask & TF_HREF) t->SetLink((p->values & TF_HREF) ? p->sharedLink : nullptr);
  if (p->mask & TF_FONT_FACE) t->SetFontFace((p->values & TF_FONT_FACE) ? p->fontFace : nullptr);
  if (p->mask & TF_FONT_WEIGHT) t->SetFontWeight((p->values & TF_FONT_WEIGHT) ? p->fontWeight : 400);
  if (p->mask & TF_FONT_POINT_SIZE) t->SetPointSize((p->values & TF_FONT_POINT_SIZE) ? p->pointSize : 0);
}

void ApplyCharProps(CEditDocument* doc, const EditCharProps* p) {
  if (!p) return;
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  // A selection that is only a paragraph boundary is left as it is.
  if (!s.start.element || IsParagraphBoundary(s)) return;
  if (!IsInsertPoint(s)) {
    // The undo point's snapshot tidies the tree: the selection is read again.
    IndexSelection held = ToIndexSelection(s);
    BeginBatch(doc->History(), kCmdChangeAttributes);
    s = ToTreeSelection(doc->Root(), held);
    // The batch is already open, so it has to be closed on this way out too.
    if (!s.start.element || !s.end.element) {
      EndBatch(doc->History());
      return;
    }
    CEditLeafElement* endLeaf = s.end.element;
    CEditLeafElement* after = endLeaf;
    // The end is cut before the start, because a cut at the start would make the end offset wrong
    // when both lie in one leaf. For 2 to 4 in "abcdef", the first cut leaves "abcd" and "ef", the
    // second "ab" and "cd", and the loop formats "cd" and stops at "ef".
    if (s.end.offset > 0) {
      CEditElement* cut = endLeaf->CutLeaf(s.end.offset);
      // If the cut gave no separate later leaf, the next leaf of the tree is the stop. With an end
      // offset of 0 the end leaf itself is the stop and stays unformatted.
      after = cut && cut->IsLeaf() && cut != endLeaf ? static_cast<CEditLeafElement*>(cut) : endLeaf->NextLeaf();
    }
    CEditLeafElement* first = s.start.element;
    if (s.start.offset > 0) {
      CEditElement* cut = first->CutLeaf(s.start.offset);
      first = cut && cut->IsLeaf() && cut != first ? static_cast<CEditLeafElement*>(cut) : first->NextLeaf();
    }
    for (CEditLeafElement* l = first; l && l != after; l = l->NextLeaf()) {
      if (l->IsText()) ApplyCharPropsToText(static_cast<CEditTextElement*>(l), p);
      else if (l->IsImage() && (p->mask & TF_HREF) && (p->values & TF_HREF)) l->SetLink(p->sharedLink);
    }
    // The selection points into leaves that the reduction may join or remove, so it is dropped
    // first. Formatting changes no characters, so the held index selection still names the same
    // range and is turned back into tree points afterwards.
    DropDocumentSelection(doc);
    EditReduceTree(doc);
    TreeSelection back = ToTreeSelection(doc->Root(), held);
    if (back.start.element) {
      Relayout(doc, back.start.element, 0, back.end.element, kRelayoutKeepCaret);
      SetDocumentSelection(doc, back);
    }
    EndBatch(doc->History());
    return;
  }
  // At the caret: an empty run carries the format for the next keys.
  if (!doc->caretElement) {
    // Without a caret element the collapsed selection supplies the place.
    doc->caretElement = s.start.element;
    doc->caretOffset = s.start.offset;
  }
  NormalizeCaret(doc);
  CEditLeafElement* leaf = doc->caretElement;
  if (!leaf) return;
  CEditTextElement* target = nullptr;
  // An empty run already at the caret is reused, so changing several formats in a row does not
  // pile up empty runs.
  if (leaf->IsText() && leaf->GetLen() == 0) {
    target = static_cast<CEditTextElement*>(leaf);
  } else {
    // Inside a leaf the text is split at the caret, and an empty run with the leaf's format goes
    // between the halves.
    CEditElement* q = doc->caretOffset == 0 ? leaf : leaf->CutLeaf(doc->caretOffset);
    target = static_cast<CEditTextElement*>(leaf->CopyFormatOnly(nullptr));
    // Three places: before the later half when the leaf was cut, before the whole leaf at offset
    // 0, and after it when the cut gave no second leaf.
    if (q && q != leaf) target->InsertBefore(q);
    else if (doc->caretOffset == 0) target->InsertBefore(leaf);
    else target->InsertAfter(leaf);
  }
  ApplyCharPropsToText(target, p);
  // The caret moves into the empty run, so that typing picks up its format.
  doc->caretElement = target;
  doc->caretOffset = 0;
  Relayout(doc, target->GetContainer(), 0, nullptr, 0);
}

EditCharProps* EDIT_GetCharProps(ViewContext* context) {
  CEditDocument* doc = Ready(context, true, false);
  return doc ? CollectCharProps(doc) : nullptr;
}

void EDIT_SetCharProps(ViewContext* context, const EditCharProps* props) {
  if (CEditDocument* doc = Ready(context, true, true)) ApplyCharProps(doc, props);
}

// ---- Links ----------------------------------------------------------------------------------

void SetLink(CEditDocument* doc, const char* address, const char* extra) {
  EditLinkRecord* link = nullptr;
  // A null or empty address leaves link null, which takes the link away further down.
  if (address && *address) {
    EditCharProps* current = nullptr;
    // With no extra given, the present link's extra is carried over, but only if the whole
    // selection shares that one link.
    if (!extra) {
      current = CollectCharProps(doc);
      if (current && (current->mask & TF_HREF) && (current->values & TF_HREF) && current->sharedLink)
        extra = current->sharedLink->extra;
    }
    // The reference obtained here is held until the function ends; every return from here on gives
    // it back with ReleaseLink.
    link = FindOrAddLink(doc->LinkTable(), address, extra);
    EDIT_FreeCharProps(current);
  }
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  if (!s.start.element || IsParagraphBoundary(s)) {
    if (link) ReleaseLink(doc->LinkTable(), link);
    return;
  }
  IndexSelection held = ToIndexSelection(s);
  BeginBatch(doc->History(), kCmdChangeAttributes);
  // Tree points do not outlast the rebuild that opening the batch can cause, so the selection is
  // made again from its character counts.
  s = ToTreeSelection(doc->Root(), held);
  if (!doc->caretElement && IsInsertPoint(s)) doc->caretElement = s.start.element;
  if (!s.start.element) {
    EndBatch(doc->History());
    if (link) ReleaseLink(doc->LinkTable(), link);
    return;
  }
  if (!IsInsertPoint(s)) {
    EditCharProps p;
    // Only the link bit is in the mask, so colours, sizes and styles of the selected runs stay as
    // they are. The record lives on the stack and merely borrows the link.
    p.mask = TF_HREF;
    p.values = link ? static_cast<uint32_t>(TF_HREF) : 0u;
    p.sharedLink = link;
    ApplyCharProps(doc, &p);
  } else {
    // The run of leaves around the caret that share its link.
    CEditLeafElement* caret = doc->caretElement;
    // With only a caret, the whole link around it changes, even where it is spread over several
    // leaves of different format. The run is gathered in document order, so its front and back
    // bound the relayout.
    EditLinkRecord* old = caret->GetLink();
    std::vector<CEditLeafElement*> run{caret};
    for (CEditLeafElement* l = caret->PreviousCaretLeaf(); l && l->GetLink() == old; l = l->PreviousCaretLeaf())
      run.insert(run.begin(), l);
    for (CEditLeafElement* l = caret->NextCaretLeaf(); l && l->GetLink() == old; l = l->NextCaretLeaf())
      run.push_back(l);
    for (CEditLeafElement* l : run) l->SetLink(link);
    Relayout(doc, run.front(), 0, run.back(), 0);
  }
  EndBatch(doc->History());
  if (link) ReleaseLink(doc->LinkTable(), link);
}

EditLinkProps* EDIT_GetLinkProps(ViewContext* context) {
  CEditDocument* doc = Ready(context, true, false);
  if (!doc) return nullptr;
  EditCharProps* p = CollectCharProps(doc);
  EditLinkProps* out = EDIT_NewLinkProps();
  // If the selection mixes links, or has none, the caller gets an empty record rather than null.
  // The texts are copied, so the result stays usable once the character record is freed.
  if (p && out && p->linkProps && (p->mask & TF_HREF)) {
    out->address = Dup(p->linkProps->address);
    out->extra = Dup(p->linkProps->extra);
  }
  EDIT_FreeCharProps(p);
  return out;
}

int EDIT_SetLinkProps(ViewContext* context, const EditLinkProps* props) {
  CEditDocument* doc = Ready(context, true, true);
  if (!doc || !props) return 0;
  // A null extra in the record keeps the present link's one, as SetLink describes it. The answer
  // is 0 whether or not anything changed.
  SetLink(doc, props->address, props->extra);
  return 0;
}

int EDIT_SetLink(ViewContext* context, const char* address) {
  CEditDocument* doc = Ready(context, true, true);
  if (!doc) return 0;
  SetLink(doc, address, nullptr);
  return 0;
}

bool EDIT_CanSetLink(ViewContext* context) {
  CEditDocument* doc = Ready(context, true, false);
  if (!doc) return false;
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  // Any real range can be linked; a bare caret only offers a link to change when it already stands
  // in one.
  if (s.start.element && !IsInsertPoint(s)) return true;
  return doc->caretElement && doc->caretElement->GetLink();
}

const char* EDIT_GetLinkUrl(ViewContext* context) {
  CEditDocument* doc = Ready(context, true, false);
  if (!doc) return nullptr;
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  // Only the leaf at the selection's start is looked at. The text returned belongs to the link
  // record and is not a copy: the caller must not free it, nor keep it past a change of the link.
  CEditLeafElement* l = s.start.element;
  EditLinkRecord* link = l ? l->GetLink() : nullptr;
  return link ? link->address : nullptr;
}

// ---- Page records ------------------------------------------------------------------------------

EditPageProps* ReadPageProps(CEditDocument* doc) {
  EditPageProps* p = EDIT_NewPageProps();
  if (!p) return nullptr;
  p->backgroundColor = NewColor(doc->backgroundColor);
  p->linkColor = NewColor(doc->linkColor);
  p->textColor = NewColor(doc->textColor);
  p->followedLinkColor = NewColor(doc->followedLinkColor);
  p->activeLinkColor = NewColor(doc->activeLinkColor);
  p->backgroundImage = Dup(doc->backgroundImage);
  p->backgroundNoSave = doc->backgroundNoSave;
  p->fontDefinition = Dup(doc->fontDefinition);
  p->fontDefinitionNoSave = doc->fontDefinitionNoSave;
  // An untitled document gives an empty title rather than null, unlike the other texts;
  // ApplyPageProps turns an empty title back into null.
  p->title = strdup(doc->title ? doc->title : "");
  return p;
}

// Replaces the whole page record: a null colour or text in it clears the document's own. To change
// one field, start from ReadPageProps. The texts are copied, so the record stays the caller's.
void ApplyPageProps(CEditDocument* doc, const EditPageProps* p) {
  if (!p) return;
  auto colour = [](const EditColor* c) { return c ? *c : EditColor(); };
  doc->backgroundColor = colour(p->backgroundColor);
  doc->linkColor = colour(p->linkColor);
  doc->textColor = colour(p->textColor);
  doc->followedLinkColor = colour(p->followedLinkColor);
  doc->activeLinkColor = colour(p->activeLinkColor);
  // The old text is freed before the new one is copied, so the record must hold its own strings
  // and not point at the document's.
  free(doc->title);
  doc->title = p->title && *p->title ? strdup(p->title) : nullptr;
  EditTitleReplaced(doc);
  if (ViewContext* c = doc->Context(); c && c->ops && c->ops->setDocumentTitle)
    c->ops->setDocumentTitle(c, doc->title ? doc->title : "");
  free(doc->backgroundImage);
  doc->backgroundImage = Dup(p->backgroundImage);
  doc->backgroundNoSave = p->backgroundNoSave;
  free(doc->fontDefinition);
  doc->fontDefinition = Dup(p->fontDefinition);
  doc->fontDefinitionNoSave = p->fontDefinitionNoSave;
  // Comes last, when all the new colours and the background are in place.
  ApplyPageDisplay(doc);
}

bool EDIT_SelectionHasLink(ViewContext* context) {
  CEditDocument* doc = Ready(context, true, false);
  if (!doc || !HasDocumentSelection(doc)) return false;
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  // A single selected picture answers for itself, without going through the merged record.
  if (s.start.element && s.start.element == s.end.element && s.start.element->IsImage())
    return s.start.element->GetLink() != nullptr;
  EditCharProps* p = CollectCharProps(doc);
  // Only a selection known to have no link throughout answers false. One linked run beside a plain
  // one takes the link bit out of the mask, and the answer is true.
  bool none = p && (p->mask & TF_HREF) && !(p->values & TF_HREF);
  EDIT_FreeCharProps(p);
  return !none;
}

EditPageProps* EDIT_GetPageProps(ViewContext* context) {
  // Unlike the character and link calls, this one also answers while the document is still
  // loading.
  CEditDocument* doc = Ready(context, false, false);
  return doc ? ReadPageProps(doc) : nullptr;
}

namespace {
// Carries the page change through the document's command list. It keeps the caller's pointer and
// copies nothing, so the record must stay alive until Do has run.
class PageDataCommand : public CEditCommand {
 public:
  PageDataCommand(CEditDocument* doc, const EditPageProps* props)
      : CEditCommand(doc, kCmdChangePageData), props_(props) {}
  void Do() override { ApplyPageProps(Document(), props_); }

 private:
  const EditPageProps* props_;
};
}  // namespace

// Changing the page waits until it is loaded, as every other change does.
void EDIT_SetPageProps(ViewContext* context, const EditPageProps* props) {
  CEditDocument* doc = Ready(context, true, true);
  if (!doc || !props) return;
  AddCommand(doc, new PageDataCommand(doc, props));
}
