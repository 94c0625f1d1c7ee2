// The relayout tag source and the relayout every editing operation ends
// with. The source makes tags one element at a time, so a small change
// relays out from its block to the first block boundary after it; the
// source belongs to the relayout that made it and goes when it returns.
#include "editor/edtrelay.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/edtcaret.h"
#include "editor/edtcont.h"
#include "editor/edtdoc.h"
#include "editor/edtpos.h"
#include "editor/edttext.h"
#include "layout/layout.h"
#include "runtime/frontend/feeditorview.h"
#include "runtime/viewcontext.h"

// ---- The tag source ---------------------------------------------------------------------

namespace {
// The root stands for the document, not for a tag.
PARSE_Tag* StartTagsOf(CEditElement* e, int32_t offset) { return e->IsRoot() ? nullptr : e->MakeStartTags(offset); }
PARSE_Tag* EndTagOf(CEditElement* e) { return e->IsRoot() ? nullptr : e->MakeEndTag(); }

bool WantsEndTag(CEditElement* e) {
  if (e->IsContainer()) return true;
  const EditTagSets& s = EditTags();
  return s.paragraph[e->TagType()] || !s.endTagOptional[e->TagType()];
}

void Advance(EditRelayoutSource* s) {
  CEditElement* e = s->current;
  while (e) {
    if (e->Next()) {
      s->current = e->Next();
      s->state = 0;
      return;
    }
    e = e->Parent();
    s->current = e;
    s->state = 1;
    if (!e || e->IsContainer() || WantsEndTag(e)) return;
  }
}

PARSE_Tag* Last(PARSE_Tag* list) {
  while (list && list->next) list = list->next;
  return list;
}
}  // namespace

EditRelayoutSource* MakeRelayoutSource(CEditDocument* document, CEditElement* start, int32_t startOffset,
                                       CEditElement* stop) {
  auto* s = new EditRelayoutSource;
  s->document = document;
  s->current = start;
  s->startOffset = startOffset;
  s->context = document ? document->Context() : nullptr;
  s->stopElement = stop;
  s->stopOffset = 0;
  if (stop) ElementPath(stop, 0, &s->stopPath);
  // The first position of a list item: its bullet is laid out again.
  if (start && start->IsLeaf() && startOffset == 0) {
    CEditContainerElement* c = start->GetContainer();
    if (c && c->TagType() == P_LIST_ITEM && c->DeepestFirstDescendant() == start) s->current = c;
  }
  if (s->current) {
    for (CEditElement* a = s->current->Parent(); a; a = a->Parent()) {
      PARSE_Tag* tags = StartTagsOf(a, 0);
      if (!tags) continue;
      Last(tags)->next = s->deferred;
      s->deferred = tags;
    }
  }
  return s;
}

EditRelayoutSource* EDIT_CopyRelayoutSource(EditRelayoutSource* source) {
  if (!source) return nullptr;
  EditRelayoutSource* copy =
      MakeRelayoutSource(source->document, source->current, source->startOffset, source->stopElement);
  return copy;
}

void EDIT_FreeRelayoutSource(EditRelayoutSource* source) {
  if (!source) return;
  EDIT_FreeTagList(source->deferred);
  delete source;
}

PARSE_Tag* EDIT_FreeTagList(PARSE_Tag* tags) {
  while (tags) {
    PARSE_Tag* next = tags->next;
    tags->next = nullptr;
    PARSE_FreeTagRecord(tags);
    tags = next;
  }
  return nullptr;
}

PARSE_Tag* EDIT_RelayoutTakeDeferred(EditRelayoutSource* source) {
  if (!source) return nullptr;
  PARSE_Tag* tags = source->deferred;
  source->deferred = nullptr;
  return tags;
}

PARSE_Tag* EDIT_RelayoutNextTag(EditRelayoutSource* source) {
  if (!source) return nullptr;
  while (CEditElement* e = source->current) {
    PARSE_Tag* tags = nullptr;
    if (source->state == 1) {
      tags = EndTagOf(e);
      Advance(source);
    } else {
      tags = StartTagsOf(e, source->startOffset);
      source->startOffset = 0;
      if (e->Child()) {
        source->current = e->Child();
        source->state = 0;
      } else if (WantsEndTag(e)) {
        source->state = 1;
      } else {
        Advance(source);
      }
    }
    if (tags) return tags;
  }
  return nullptr;
}

int32_t EDIT_RelayoutStopElement(EditRelayoutSource* source) {
  if (!source || !source->current || source->state != 0) return -1;
  CEditElement* e = source->current;
  CEditElement* first = e->DeepestFirstDescendant();
  CEditLeafElement* leaf = first->IsLeaf() ? static_cast<CEditLeafElement*>(first) : first->NextLeaf();
  if (!leaf) return -1;
  LO_Item* item = leaf->LayoutItemOf();
  if (!item) return -1;
  LO_Item* hit = LO_HitTestElement(source->context, item->any.x + item->any.width / 2,
                                   item->any.y + item->any.height / 2, nullptr);
  return hit ? hit->any.elementId : -1;
}

bool EDIT_RelayoutCanStop(EditRelayoutSource* source, int32_t* endFlag) {
  if (!source || !source->current) return false;
  // Only before a start tag; an end tag that is due must come.
  if (source->state != 0) return false;
  if (!EditTags().blockBreak[source->current->TagType()]) return false;
  if (endFlag) *endFlag = 0;
  if (source->stopElement) {
    std::vector<int32_t> here;
    ElementPath(source->current, 0, &here);
    if (CompareTreePaths(here, source->stopPath) <= 0) return false;
  }
  return EDIT_RelayoutStopElement(source) != -1;
}

void EDIT_UnlinkLayoutElement(LO_Item* item) { CEditLeafElement::ForgetLayoutItem(item); }

void EDIT_AttachLayoutItem(ViewContext* context, LO_Item* item) {
  if (!item || !CEditDocument::IsValidDocument(CEditDocument::OfContext(context))) return;
  auto* e = static_cast<CEditElement*>(item->any.editorElement);
  if (!e || !e->IsLeaf()) return;
  static_cast<CEditLeafElement*>(e)->AttachLayoutItem(item->any.editorOffset, item->type, item);
}

// ---- Relayout -------------------------------------------------------------------------------

namespace {
bool IsCaretLeaf(CEditElement* e, void*) {
  return e->IsLeaf() && static_cast<CEditLeafElement*>(e)->IsAcceptableForCaret();
}

struct LayoutSelection {
  bool present = false;
  TreeSelection selection;
};

// Layout's selection ends are inclusive; the editor's end is exclusive.
LayoutSelection ReadLayoutSelection(CEditDocument* doc) {
  LayoutSelection out;
  ViewContext* c = doc->Context();
  if (!c || !LO_HaveSelection(c)) return out;
  if (doc->layoutStale) {
    // Its elements may name deleted leaves; what was selected is held by
    // the document already when it mattered.
    LO_DropSelection(c);
    return out;
  }
  LO_Item *start = nullptr, *end = nullptr;
  int32_t so = 0, eo = 0;
  void* layer = nullptr;
  LO_QuerySelectionEnds(c, &start, &end, &so, &eo, &layer);
  auto* se = start ? static_cast<CEditElement*>(start->any.editorElement) : nullptr;
  auto* ee = end ? static_cast<CEditElement*>(end->any.editorElement) : nullptr;
  if (!se || !ee || !se->IsLeaf() || !ee->IsLeaf()) return out;
  out.present = true;
  out.selection = MakeSelection(MakePoint(static_cast<CEditLeafElement*>(se), start->any.editorOffset + so),
                                MakePoint(static_cast<CEditLeafElement*>(ee), end->any.editorOffset + eo + 1));
  LO_DropSelection(c);
  return out;
}

void RestoreLayoutSelection(CEditDocument* doc, const TreeSelection& s) {
  LO_Item *a = nullptr, *b = nullptr;
  int32_t ao = 0, bo = 0;
  if (!s.start.element->LayoutItemAndOffset(s.start.offset, s.start.stickyAfter, &a, &ao) || !a) return;
  if (!s.end.element->LayoutItemAndOffset(s.end.offset, true, &b, &bo) || !b) return;
  LO_SetSelection(doc->Context(), LO_Position{a, ao}, LO_Position{b, bo > 0 ? bo - 1 : 0}, s.fromStart);
}

CEditElement* OutermostTableOrLayer(CEditElement* e) { return e ? e->GetOutermostTableOrLayer() : nullptr; }
}  // namespace

CEditElement* FindRestartLeaf(CEditDocument* document, CEditElement* element) {
  CEditElement* e = element;
  while (e) {
    CEditElement* next = nullptr;
    CEditElement* outer = document->relayoutWholeTables ? OutermostTableOrLayer(e) : nullptr;
    if (outer) {
      next = outer->SearchBackward(IsCaretLeaf);
    } else if (e->IsLeaf() && static_cast<CEditLeafElement*>(e)->LayoutItemOf()) {
      return e;
    } else {
      next = e->SearchBackward(IsCaretLeaf);
    }
    if (next == e) return e;
    e = next;
  }
  return nullptr;
}

namespace {
// The lines layout replaced are painted again from their top.
void RepaintBand(ViewContext* context, int32_t top, int32_t height) { FE_EditorRepaintFrom(context, top, height); }
}  // namespace

int Relayout(CEditDocument* doc, CEditElement* start, int32_t startOffset, CEditElement* end, int flags) {
  if (!CEditDocument::IsValidDocument(doc) || doc->relayoutSuppressed || !start) return 0;
  LayoutSelection selection = ReadLayoutSelection(doc);
  CEditElement* first = start;
  CEditElement* q = FindRestartLeaf(doc, start);
  if (q != start) {
    startOffset = q && q->IsLeaf() ? static_cast<CEditLeafElement*>(q)->GetLen() : 0;
    if (!end) end = first;
    start = q;
  }
  if (!end) end = start;
  if (doc->relayoutWholeTables) {
    if (CEditElement* outer = OutermostTableOrLayer(end)) {
      CEditElement* after = outer->DeepestLastDescendant()->SearchForward(IsCaretLeaf);
      if (after) end = after;
    }
  }
  CEditElement* restart = doc->Root();
  int32_t restartOffset = 0;
  int32_t line = 0;
  if (q) {
    auto* leaf = static_cast<CEditLeafElement*>(q);
    LO_Item* item = nullptr;
    int32_t itemOffset = 0;
    if (!leaf->LayoutItemAndOffset(startOffset, false, &item, &itemOffset) || !item) {
      CEditContainerElement* c = q->GetContainer();
      if (c && c != first) {
        if (selection.present) RestoreLayoutSelection(doc, selection.selection);
        return Relayout(doc, c, 0, end, flags);
      }
      item = nullptr;
    }
    LO_Item* head = item ? LO_EditElementOfLineAt(doc->Context(), item->any.x + item->any.width / 2,
                                                  item->any.y + item->any.height / 2, &line)
                         : nullptr;
    auto* headElement = head ? static_cast<CEditElement*>(head->any.editorElement) : nullptr;
    if (headElement) {
      restart = headElement;
      restartOffset = head->any.editorOffset;
    } else {
      line = 0;
    }
  }
  EditRelayoutSource* source = MakeRelayoutSource(doc, restart, restartOffset, end);
  const LO_RelayoutTagStream stream{
      source,      EDIT_RelayoutTakeDeferred, EDIT_RelayoutNextTag, EDIT_RelayoutCanStop, EDIT_RelayoutStopElement,
      RepaintBand, EDIT_AttachLayoutItem};
  LO_RelayoutFromSource(doc->Context(), &stream, line, restartOffset, doc->relayoutWholeTables);
  EDIT_FreeRelayoutSource(source);
  FixLayoutAfterRelayout(doc);
  doc->layoutStale = false;
  if (selection.present) RestoreLayoutSelection(doc, selection.selection);
  else if (!(flags & kRelayoutKeepCaret)) ShowCaret(doc, false);
  return 0;
}

namespace {
// The width layout measures for a text piece.
int32_t MeasurePiece(ViewContext* c, LO_Item* piece) {
  if (!c || !c->ops || !c->ops->measureText) return piece->any.width;
  LO_TextMetrics m{};
  c->ops->measureText(c, piece, &m);
  return m.width;
}

LO_Item* NextPiece(LO_Item* piece, CEditElement* owner) {
  for (LO_Item* e = piece->any.next; e; e = e->any.next) {
    if (e->type != LO_TEXT) continue;
    return e->any.editorElement == owner ? e : nullptr;
  }
  return nullptr;
}

void FixText(ViewContext* c, CEditTextElement* t) {
  LO_Item* piece = t->LayoutItemOf();
  if (!piece || piece->type != LO_TEXT) return;
  int32_t length = t->GetLen();
  const char* text = t->GetText();
  if (length == 0) {
    // Layout's placeholder character for an empty run goes.
    if (piece->text.textLength == 1) LO_SetEditorText(piece, nullptr, 0);
    return;
  }
  if (t->IsInPreformatted() || !text) return;
  for (LO_Item* p = piece; p; p = NextPiece(p, t)) {
    int32_t pieceEnd = p->any.editorOffset + p->text.textLength;
    LO_Item* next = NextPiece(p, t);
    int32_t nextStart = next ? next->any.editorOffset : length;
    int32_t gap = nextStart - pieceEnd;
    if (pieceEnd >= length || gap <= 0) continue;
    std::string grown(p->text.text && p->text.textLength > 0 ? p->text.text : "",
                      p->text.text && p->text.textLength > 0 ? static_cast<size_t>(p->text.textLength) : 0);
    grown.append(text + pieceEnd, static_cast<size_t>(gap));
    // Layout's counts are 16-bit: a piece it cannot grow keeps its text.
    int32_t oldWidth = p->any.width;
    if (!LO_SetEditorText(p, grown.data(), static_cast<int32_t>(grown.size()))) continue;
    p->any.width = MeasurePiece(c, p);
    int32_t growth = p->any.width - oldWidth;
    LO_Item* after = p->any.next;
    if (after && after->type == LO_LINEFEED && after->any.width > growth) {
      after->any.width -= growth;
      after->any.x += growth;
    }
  }
}

void MarkParagraphEnd(CEditLeafElement* leaf) {
  LO_Item* item = nullptr;
  int32_t o = 0;
  if (!leaf->LayoutItemAndOffset(leaf->GetLen(), true, &item, &o) || !item) {
    CEditElement* prev = leaf->GetPreviousSibling();
    if (prev && prev->IsLeaf()) {
      auto* p = static_cast<CEditLeafElement*>(prev);
      if (!p->LayoutItemAndOffset(p->GetLen(), true, &item, &o)) item = nullptr;
    }
  }
  // A text element's last piece may be followed by others of the element.
  while (item && item->any.next && item->any.next->type == LO_TEXT &&
         item->any.next->any.editorElement == item->any.editorElement)
    item = item->any.next;
  if (item && item->any.next && item->any.next->type == LO_LINEFEED) item->any.next->lineFeed.breakKind = 2;
}
}  // namespace

void FixLayoutAfterRelayout(CEditDocument* doc) {
  ViewContext* c = doc->Context();
  for (CEditLeafElement* leaf = doc->Root()->NextLeaf(); leaf; leaf = leaf->NextLeaf()) {
    if (leaf->IsText()) {
      FixText(c, static_cast<CEditTextElement*>(leaf));
    } else if (leaf->IsHorizRule()) {
      LO_Item* item = leaf->LayoutItemOf();
      LO_Item* after = item ? item->any.next : nullptr;
      if (after && after->type == LO_LINEFEED && after->any.width <= 6) after->any.width = 7;
    } else if (leaf->IsBreak()) {
      if (LO_Item* lf = leaf->LayoutItemOf(); lf && lf->type == LO_LINEFEED) {
        lf->lineFeed.breakKind = 1;
        lf->any.editorElement = leaf;
        lf->any.editorOffset = 0;
      }
    }
    if (!leaf->Next()) MarkParagraphEnd(leaf);
  }
}

void SuppressRelayout(CEditDocument* doc, bool suppress) {
  if (!CEditDocument::IsValidDocument(doc)) return;
  doc->relayoutSuppressed = suppress;
  if (suppress) return;
  Relayout(doc, doc->Root(), 0, nullptr, 0);
}
