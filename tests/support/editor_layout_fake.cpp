// Layout's editor calls for the editor's tests, where layout does not yet
// provide them. Positions step along the layout list as layout would:
// character by character through a text piece, then to the next element
// that shows an editor leaf. Relayout hands the source's tags to the real
// text flow of the context (the whole document, from the top) and ties the
// new layout elements to their leaves.
#include "tests/support/editor_layout_fake.h"

#include <cstdlib>

#include "editor/edtele.h"
#include "editor/edtrelay.h"
#include "layout/layout.h"
#include "layout/lointernal.h"
#include "layout/pa_parse.h"
#include "runtime/viewcontext.h"

namespace {
CEditLeafElement* LeafOf(LO_Item* item) {
  auto* e = item ? static_cast<CEditElement*>(item->any.editorElement) : nullptr;
  return e && e->IsLeaf() ? static_cast<CEditLeafElement*>(e) : nullptr;
}
int32_t PieceLength(LO_Item* item) { return item->type == LO_TEXT ? item->text.textLength : 1; }
}  // namespace

bool LO_NextEditPosition(ViewContext*, LO_Item* element, int32_t offset, void** editElement, int32_t* editOffset) {
  CEditLeafElement* leaf = LeafOf(element);
  if (!leaf) return false;
  if (offset < PieceLength(element)) {
    *editElement = leaf;
    *editOffset = element->any.editorOffset + offset + 1;
    return true;
  }
  for (LO_Item* e = element->any.next; e; e = e->any.next) {
    CEditLeafElement* next = LeafOf(e);
    if (!next || next == leaf) continue;
    *editElement = next;
    // The end of the leaf before stands for the start of one in the same
    // paragraph.
    *editOffset = e->any.editorOffset + (next->PreviousCaretLeaf() ? 1 : 0);
    return true;
  }
  return false;
}

bool LO_PreviousEditPosition(ViewContext*, LO_Item* element, int32_t offset, void** editElement, int32_t* editOffset) {
  CEditLeafElement* leaf = LeafOf(element);
  if (!leaf) return false;
  int32_t o = element->any.editorOffset + offset - 1;
  if (offset > 0 && !(o == 0 && leaf->PreviousCaretLeaf())) {
    *editElement = leaf;
    *editOffset = o;
    return true;
  }
  for (LO_Item* e = element->any.prev; e; e = e->any.prev) {
    CEditLeafElement* before = LeafOf(e);
    if (!before || before == leaf) continue;
    *editElement = before;
    *editOffset = before->GetLen();
    return true;
  }
  return false;
}

// ---- Relayout through the real text flow ----------------------------------------------------

#include <map>

#include "editor/edtdoc.h"
#include "editor/edttext.h"
#include "layout/loscript.h"

namespace {
// Each editor context is laid out in a shadow editor context of its own,
// from the top, so that tests see the whole document's elements.
struct Shadow {
  ViewContext context{};
};
std::map<ViewContext*, Shadow*>& Shadows() {
  static std::map<ViewContext*, Shadow*> shadows;
  return shadows;
}
ViewContext* ShadowOf(ViewContext* context, bool create) {
  auto it = Shadows().find(context);
  if (it != Shadows().end()) return &it->second->context;
  if (!create) return nullptr;
  static int32_t nextId = 7700000;
  auto* s = new Shadow;
  s->context.ops = context->ops;
  s->context.documentId = nextId++;
  s->context.convertPixX = s->context.convertPixY = 1;
  s->context.charset = context->charset;
  s->context.isEditor = 1;
  Shadows()[context] = s;
  return &s->context;
}

std::vector<LO_Item*> Elements(ViewContext* shadow) {
  std::vector<LO_Item*> out;
  LO_DocState* s = LO_MainDocState(shadow);
  if (!s) return out;
  if (s->lineCount > 1)
    for (LO_Item* e = s->lineIndex[0]; e; e = e->any.next) out.push_back(e);
  for (LO_Item* e = s->lineHead; e; e = e->any.next) out.push_back(e);
  return out;
}
}  // namespace

void EditLayoutFakeForget(ViewContext* context) {
  auto it = Shadows().find(context);
  if (it == Shadows().end()) return;
  LO_DestroyDocumentLayout(&it->second->context);
  delete it->second;
  Shadows().erase(it);
}

int EditLayoutFakeRuns = 0;

int LO_RelayoutFromSource(ViewContext* context, const LO_RelayoutTagStream*, int32_t, int32_t, bool) {
  CEditDocument* doc = CEditDocument::OfContext(context);
  if (!doc || !context->ops) return -1;
  ++EditLayoutFakeRuns;
  for (CEditLeafElement* l = doc->Root()->NextLeaf(); l; l = l->NextLeaf()) l->DetachLayoutItem(0, l->LayoutItemOf());
  ViewContext* shadow = ShadowOf(context, true);
  LO_DestroyDocumentLayout(shadow);
  PARSE_Stream* stream = PARSE_NewParserStream(1, shadow, LO_TakeParserTag, nullptr);
  if (!stream) return -1;
  // From the top: the whole document.
  EditRelayoutSource* all = MakeRelayoutSource(doc, doc->Root(), 0, nullptr);
  auto feed = [&](PARSE_Tag* tags) {
    while (tags) {
      PARSE_Tag* next = tags->next;
      tags->next = nullptr;
      LO_TakeParserTag(stream, tags, 1);
      tags = next;
    }
  };
  feed(EDIT_RelayoutTakeDeferred(all));
  while (PARSE_Tag* tags = EDIT_RelayoutNextTag(all)) feed(tags);
  EDIT_FreeRelayoutSource(all);
  PARSE_ReleaseBusy(stream);
  for (LO_Item* e : Elements(shadow)) {
    EDIT_AttachLayoutItem(context, e);
  }
  return 0;
}

LO_Item* LO_EditElementOfLineAt(ViewContext* context, int32_t, int32_t y, int32_t* lineIndex) {
  ViewContext* shadow = ShadowOf(context, false);
  *lineIndex = 0;
  if (!shadow) return nullptr;
  LO_DocState* s = LO_MainDocState(shadow);
  for (int32_t i = 0; s && i < LO_LineCount(s); i++) {
    LO_Item* start = LO_LineStart(s, i);
    LO_Item* nextStart = LO_LineStart(s, i + 1);
    if (!start) break;
    if (nextStart && y >= nextStart->any.y) continue;
    for (LO_Item* e = start; e && e != nextStart; e = e->any.next)
      if (e->any.editorElement) {
        *lineIndex = i;
        return e;
      }
  }
  return nullptr;
}

std::vector<LO_Item*> EditLayoutFakeElements(ViewContext* context) {
  ViewContext* shadow = ShadowOf(context, false);
  return shadow ? Elements(shadow) : std::vector<LO_Item*>{};
}

ViewContext* EditLayoutFakeShadow(ViewContext* context) { return ShadowOf(context, false); }
