// Documents for the editor's position, relayout and undo tests: loaded
// through the real parser into a document of a test context, with helpers
// to find leaves and to lay leaves out by hand where a test needs layout
// order without the text flow.
#pragma once

#include <gtest/gtest.h>
#include "tests/support/editor_layout_fake.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "editor/edtcont.h"
#include "editor/edtdoc.h"
#include "editor/edtfinish.h"
#include "editor/edtleaf.h"
#include "editor/edtload.h"
#include "editor/edtsnap.h"
#include "editor/edttext.h"
#include "editor/edtwriter.h"
#include "layout/layout.h"
#include "runtime/viewcontext.h"

namespace edtest {

inline CEditDocument*& LoadTarget() {
  static CEditDocument* doc = nullptr;
  return doc;
}

inline int LoadSink(PARSE_Stream*, PARSE_Tag* tag, int) {
  if (!tag) return 0;
  EditParseTag(LoadTarget(), tag);
  PARSE_FreeTagRecord(tag);
  return 1;
}

// The view: 10 px a byte, ascent 10, descent 2, a view of width x 400.
inline int32_t& ViewWidth() {
  static int32_t width = 600;
  return width;
}
inline void StartView(ViewContext*, URLRecord*, int32_t* w, int32_t* h, int32_t* mw, int32_t* mh) {
  *w = ViewWidth();
  *h = 400;
  *mw = *mh = 0;
}
inline int Measure(ViewContext*, LO_Item* text, void* out) {
  auto* m = static_cast<LO_TextMetrics*>(out);
  m->width = 10 * text->text.textLength;
  m->ascent = 10;
  m->descent = 2;
  m->leftBearing = 0;
  m->rightBearing = static_cast<int16_t>(m->width > 32767 ? 32767 : m->width);
  return 0;
}
inline const ViewContextOps* TestOps() {
  static ViewContextOps ops = [] {
    ViewContextOps o{};
    o.startDocumentView = StartView;
    o.measureText = Measure;
    return o;
  }();
  return &ops;
}

// A loaded document of its own context.
struct Doc {
  ViewContext context{};
  CEditDocument* doc = nullptr;
  void Init() {
    context.isEditor = 1;
    context.ops = TestOps();
    context.convertPixX = context.convertPixY = 1;
  }
  explicit Doc(const std::string& html) {
    Init();
    doc = CEditDocument::Create(&context, false);
    LoadTarget() = doc;
    PARSE_Stream* s = PARSE_NewParserStream(1, &context, LoadSink, nullptr);
    EXPECT_NE(s, nullptr);
    EXPECT_EQ(PARSE_Tokenize(s, html.data(), static_cast<int32_t>(html.size())), 1);
    PARSE_ReleaseBusy(s);
    LoadTarget() = nullptr;
    EditFinishLoad(doc);
  }
  // A document loaded the way the editor loads a page: the parser hands
  // every tag to the editor's tag hook, and the load is then finished.
  struct Hooked {};
  Doc(const std::string& html, Hooked) {
    Init();
    PARSE_Stream* s = PARSE_NewParserStream(1, &context, EditRebuildSink, nullptr);
    EXPECT_NE(s, nullptr);
    PARSE_Tokenize(s, html.data(), static_cast<int32_t>(html.size()));
    PARSE_ReleaseBusy(s);
    doc = CEditDocument::OfContext(&context);
    EXPECT_NE(doc, nullptr);
    if (doc) FinishLoad(doc);
  }
  // An empty document whose tree the test builds with the helpers below;
  // Finish adds the end of the document and marks it loaded.
  struct Built {};
  explicit Doc(Built) {
    Init();
    doc = CEditDocument::Create(&context, false);
  }
  void Finish() {
    // Only the end of the document: the tree stays as the test built it.
    auto* end = new CEditEndContainerElement(nullptr);
    new CEditEndElement(end);
    end->AppendUnder(Root());
    doc->loading = false;
    doc->loaded = true;
  }
  CEditContainerElement* P(CEditElement* parent = nullptr, int tagType = P_PARAGRAPH) {
    return new CEditContainerElement(parent ? parent : Root(), tagType);
  }
  CEditListElement* List(CEditElement* parent = nullptr, int tagType = P_UNUM_LIST) {
    return new CEditListElement(parent ? parent : Root(), tagType);
  }
  CEditTextElement* T(CEditElement* parent, const char* text) {
    auto* t = new CEditTextElement(parent, text);
    return t;
  }
  CEditBreakElement* Br(CEditElement* parent) { return new CEditBreakElement(parent, nullptr); }
  CEditHorizRuleElement* Hr(CEditElement* parent) { return new CEditHorizRuleElement(parent, nullptr); }

  ~Doc() {
    for (LO_Item* item : items) free(item);
    delete CEditDocument::OfContext(&context);
    EditLayoutFakeForget(&context);
  }
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;
  CEditDocument* Current() { return CEditDocument::OfContext(&context); }
  CEditElement* Root() { return Current()->Root(); }
  // The document as HTML, without the document frame's head.
  std::string Body() {
    char* text = nullptr;
    EditWriteToBuffer(Current(), &text);
    std::string s = text ? text : "";
    free(text);
    size_t at = s.find("<body");
    if (at != std::string::npos) s = s.substr(s.find('>', at) + 1);
    at = s.find("</body>");
    if (at != std::string::npos) s = s.substr(0, at);
    std::string out;
    for (char ch : s)
      if (ch != '\n') out += ch;
    return out;
  }

  // The leaves in document order, the end element excluded.
  std::vector<CEditLeafElement*> Leaves() {
    std::vector<CEditLeafElement*> out;
    for (CEditLeafElement* l = Root()->NextLeaf(); l; l = l->NextLeaf())
      if (!l->IsEndElement() && l->ElementKind() != eInternalAnchorElementKind) out.push_back(l);
    return out;
  }
  CEditTextElement* Text(const char* text, int nth = 0) {
    for (CEditLeafElement* l : Leaves())
      if (l->IsText()) {
        auto* t = static_cast<CEditTextElement*>(l);
        if (t->GetText() && strcmp(t->GetText(), text) == 0 && nth-- == 0) return t;
      }
    return nullptr;
  }
  // One layout element per leaf, numbered in tree order (a text element is
  // one piece holding all its characters).
  void LayOutByHand() {
    int32_t id = 1;
    for (CEditLeafElement* l = Root()->NextLeaf(); l; l = l->NextLeaf()) {
      if (!l->LayoutType()) continue;
      auto* item = static_cast<LO_Item*>(calloc(1, sizeof(LO_Item)));
      item->type = static_cast<int16_t>(l->LayoutType());
      item->any.elementId = id++;
      item->any.editorElement = l;
      if (l->IsText()) item->text.textLength = static_cast<int16_t>(l->GetLen());
      if (!items.empty()) {
        items.back()->any.next = item;
        item->any.prev = items.back();
      }
      items.push_back(item);
      l->AttachLayoutItem(0, l->LayoutType(), item);
    }
  }
  std::vector<LO_Item*> items;
};

}  // namespace edtest
