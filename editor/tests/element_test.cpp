/*
 * Tests the element tree below the HTML level: single tags, the binary element stream, persistent
 * indexes, searches, merging and splitting, and the sibling links, then the document's defaults
 * and its table of meta entries. Trees are compared through Shape, which turns a subtree into one
 * line of text, so a wrong kind, tag type or nesting shows in a single string. WriteTree and
 * ReadElement are the two halves of the stream format and must agree on the end markers. SmallTree
 * is the shared fixture for indexes and searches.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "editor/edtcont.h"
#include "editor/edtdoc.h"
#include "editor/edtele.h"
#include "editor/edtstream.h"
#include "editor/edttag.h"

namespace {

// Writes one tag only, without the children, so a case can look at the line breaks around a start
// tag and an end tag separately.
std::string Render(CEditElement* e, bool end) {
  CStreamOutMemory out;
  CPrintState ps;
  ps.out = &out;
  if (end) e->WriteEndTag(&ps);
  else e->WriteStartTag(&ps);
  std::string s(out.Buffer(), static_cast<size_t>(out.Length()));
  free(out.Buffer());
  return s;
}

struct TagCase {
  int type;
  const char* data;
  const char* start;
  const char* end;
};

// Block tags put a newline before the start tag and after the end tag, br puts one after itself,
// and bold has none. Images, rules and line breaks have no end tag, so their end is an empty
// string. Null data and a bare > both mean no attributes.
TEST(EditElement, StartAndEndTagsPlaceTheirLineBreaks) {
  const TagCase cases[] = {
      {P_PARAGRAPH, nullptr, "\n<p>", "</p>\n"},
      {P_PARAGRAPH, ">", "\n<p>", "</p>\n"},
      {P_PARAGRAPH, "  ALIGN=left  >", "\n<p ALIGN=left>", "</p>\n"},
      {P_LINEBREAK, nullptr, "<br>\n", ""},
      {P_BOLD, nullptr, "<b>", "</b>"},
      {P_LIST_ITEM, nullptr, "\n<li>", "</li>\n"},
      {P_IMAGE, "SRC=a.gif>", "\n<img SRC=a.gif>", ""},
      {P_HRULE, nullptr, "\n<hr>", ""},
  };
  for (const TagCase& c : cases) {
    CEditElement e(nullptr, c.type, c.data);
    EXPECT_EQ(Render(&e, false), c.start) << c.type;
    EXPECT_EQ(Render(&e, true), c.end) << c.type;
  }
  // The trimmed form is what the element keeps.
  CEditElement p(nullptr, P_PARAGRAPH, "  ALIGN=left  >");
  Render(&p, false);
  EXPECT_STREQ(p.TagData(), "ALIGN=left>");
}

// A whole subtree as the stream holds it: record, children, end marker.
void WriteTree(CEditElement* e, IStreamOut* out) {
  e->WriteRecord(out);
  for (CEditElement* c = e->Child(); c; c = c->Next()) WriteTree(c, out);
  // A zero stands where the next child's kind would be, so it ends the list of children. This is
  // why 0 can't be used as an element kind.
  out->WriteInt32(0);
}

// Gives kind:tagType, then the tag data in quotes, then the children in brackets. A paragraph
// container holding one bold element reads 6:12(1:29).
std::string Shape(CEditElement* e) {
  std::string s = std::to_string(e->ElementKind()) + ":" + std::to_string(e->TagType());
  if (e->TagData()) s += std::string("'") + e->TagData() + "'";
  if (e->Child()) {
    s += "(";
    for (CEditElement* c = e->Child(); c; c = c->Next()) s += Shape(c) + (c->Next() ? " " : "");
    s += ")";
  }
  return s;
}

TEST(EditElement, TreeReadsBackFromTheElementStream) {
  CEditElement top(nullptr, P_BLOCKQUOTE, "TYPE=cite>");
  auto* p = new CEditContainerElement(&top, P_PARAGRAPH, 6);
  new CEditElement(p, P_BOLD);
  new CEditElement(&top, -1);  // a marker tag type goes out as 0xFFFFFFFF
  CStreamOutMemory out;
  WriteTree(&top, &out);
  // Built with an explicit length because the stream holds zero bytes, which would end a plain C
  // string early.
  std::string bytes(out.Buffer(), static_cast<size_t>(out.Length()));
  free(out.Buffer());
  EXPECT_NE(bytes.find(std::string("\xff\xff\xff\xff", 4)), std::string::npos);

  CStreamInMemory in(bytes.data(), static_cast<int64_t>(bytes.size()));
  CEditElement* back = CEditElement::ReadElement(&in, nullptr);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Shape(back), Shape(&top));
  EXPECT_EQ(Shape(back), "1:38'TYPE=cite>'(6:12(1:29) 1:-1)");
  auto* pBack = static_cast<CEditContainerElement*>(back->Child());
  EXPECT_EQ(pBack->Alignment(), 6);
  EXPECT_FALSE(in.Truncated());
  delete back;

  // Cut short inside the second child: what was read whole stays.
  CStreamInMemory cut(bytes.data(), static_cast<int64_t>(bytes.size()) - 14);
  // The 14 missing bytes are the end markers of the top element and of its second child, 4 each,
  // and the last 6 bytes of that child's record. The reader drops the unfinished child and still
  // returns the tree with its first child.
  CEditElement* partial = CEditElement::ReadElement(&cut, nullptr);
  ASSERT_NE(partial, nullptr);
  EXPECT_TRUE(cut.Truncated());
  EXPECT_EQ(Shape(partial), "1:38'TYPE=cite>'(6:12(1:29))");
  delete partial;
}

TEST(EditElement, StreamReaderStopsAtUnknownKindsAndDeepNesting) {
  // The rest of each record is well formed, so the kind alone makes ReadElement return null.
  for (int32_t kind : {0, 10, 17, 99}) {
    CStreamOutMemory out;
    out.WriteInt32(kind);
    out.WriteInt32(12);
    out.WriteString(nullptr);
    CStreamInMemory in(out.Buffer(), out.Length());
    EXPECT_EQ(CEditElement::ReadElement(&in, nullptr), nullptr) << kind;
    // The input stream reads straight from this buffer, so it is freed only after the read.
    free(out.Buffer());
  }
  // 300 nested generic records: the reader keeps 256 levels.
  CStreamOutMemory out;
  // No end marker follows a record here, so each one becomes a child of the one before. The 300
  // zeros after the loop close them all.
  for (int i = 0; i < 300; i++) {
    out.WriteInt32(1);
    out.WriteInt32(P_BLOCKQUOTE);
    out.WriteString(nullptr);
  }
  for (int i = 0; i < 300; i++) out.WriteInt32(0);
  CStreamInMemory in(out.Buffer(), out.Length());
  CEditElement* top = CEditElement::ReadElement(&in, nullptr);
  ASSERT_NE(top, nullptr);
  int depth = 0;
  // There is one child at each level, so following Child() from the top counts the levels, the top
  // itself included.
  for (CEditElement* e = top; e; e = e->Child()) depth++;
  EXPECT_EQ(depth, CEditElement::kMaxStreamDepth);
  delete top;
  free(out.Buffer());
}

// root > P(a b) P(c): leaves of length 1.
struct SmallTree {
  // Members are initialised in the order they are declared, and each constructor appends to its
  // parent. The root must therefore come before the paragraphs and a paragraph before its leaves,
  // and the order also fixes the order in the tree.
  CEditElement root{nullptr, P_BLOCKQUOTE};
  CEditContainerElement* p1 = new CEditContainerElement(&root, P_PARAGRAPH);
  CEditLeafElement* a = new CEditLeafElement(p1, P_LINEBREAK);
  CEditLeafElement* b = new CEditLeafElement(p1, P_HRULE);
  CEditContainerElement* p2 = new CEditContainerElement(&root, P_PARAGRAPH);
  CEditLeafElement* c = new CEditLeafElement(p2, P_LINEBREAK);
};

TEST(EditElement, PersistentIndexesRoundTrip) {
  SmallTree t;
  // Each paragraph end counts as one position.
  EXPECT_EQ(t.root.IndexSpan(), 5);
  // The span of 5 is three leaves of length 1 plus two paragraph ends. The first paragraph takes
  // up 3 of it, so c starts at index 3 and its end is 4.
  EXPECT_EQ(t.b->IndexOfPoint(0), 1);
  EXPECT_EQ(t.c->IndexOfPoint(1), 4);
  EXPECT_EQ(t.c->IndexOfPoint(5), 4);  // clamped to the leaf
  // At a child's end without stick-after: the end of that child.
  CEditInsertPoint p = t.root.PointAtIndex(2, false);
  EXPECT_EQ(p.element, t.b);
  EXPECT_EQ(p.offset, 1);
  // Index 3 is both the end of the first paragraph and the start of the second. The flag decides:
  // false gives the end of b, true gives the start of c.
  p = t.root.PointAtIndex(3, false);
  EXPECT_EQ(p.element, t.b);
  EXPECT_EQ(p.offset, 1);
  p = t.root.PointAtIndex(3, true);
  EXPECT_EQ(p.element, t.c);
  EXPECT_EQ(p.offset, 0);
  // Indexes outside the document are clamped: -4 lands in the first leaf, and 99 at the end of the
  // last.
  p = t.root.PointAtIndex(-4, false);
  EXPECT_EQ(p.element, t.a);
  p = t.root.PointAtIndex(99, false);
  EXPECT_EQ(p.element, t.c);
  EXPECT_EQ(p.offset, 1);
}

bool IsLeafTest(CEditElement* e, void*) { return e->IsLeaf(); }

TEST(EditElement, SearchesWalkDocumentOrder) {
  SmallTree t;
  EXPECT_EQ(t.a->NextLeaf(), t.b);
  EXPECT_EQ(t.b->NextLeaf(), t.c);
  EXPECT_EQ(t.c->PreviousLeaf(), t.b);
  // The search goes down into the element it starts from, so a paragraph finds its own first leaf.
  // From a leaf, NextLeaf crosses into the next paragraph, where NextCaretLeaf stops at the
  // paragraph's end.
  EXPECT_EQ(t.p1->SearchForward(IsLeafTest), t.a);
  EXPECT_EQ(t.c->NextLeaf(), nullptr);
  EXPECT_EQ(t.a->NextCaretLeaf(), t.b);
  EXPECT_EQ(t.b->NextCaretLeaf(), nullptr);  // another paragraph
  EXPECT_EQ(CEditElement::CommonAncestor(t.a, t.c), &t.root);
  EXPECT_EQ(CEditElement::CommonAncestor(t.a, t.b), t.p1);
  EXPECT_EQ(t.a->GetContainer(), t.p1);
  EXPECT_EQ(t.p2->GetPreviousContainer(), t.p1);
  EXPECT_TRUE(t.b->StartsParagraph() == false);
  EXPECT_TRUE(t.a->StartsParagraph());
}

// Reduce returns true to say that the element is empty and can go, but doesn't remove it: the bold
// element, 1:29, is still in the final shape. A childless line break is content and returns false.
// For i1 the result is also false, but the call moves the children of i2 into it and takes i2 out
// of the paragraph.
TEST(EditElement, ReduceDropsEmptyFormatsAndMergesNeighbours) {
  CEditElement p(nullptr, P_PARAGRAPH);
  auto* emptyBold = new CEditElement(&p, P_BOLD);
  auto* br = new CEditElement(&p, P_LINEBREAK);
  auto* i1 = new CEditElement(&p, P_ITALIC);
  new CEditLeafElement(i1, P_LINEBREAK);
  auto* i2 = new CEditElement(&p, P_ITALIC);
  new CEditLeafElement(i2, P_HRULE);
  EXPECT_TRUE(emptyBold->Reduce());
  EXPECT_FALSE(br->Reduce());
  EXPECT_FALSE(i1->Reduce());
  EXPECT_EQ(Shape(&p), "1:12(1:29 1:45 1:30(1:45 1:44))");
}

TEST(EditElement, SplitClimbsToTheAncestorThePredicateNames) {
  CEditElement top(nullptr, P_BLOCKQUOTE);
  auto* p = new CEditContainerElement(&top, P_PARAGRAPH);
  auto* b = new CEditElement(p, P_BOLD);
  auto* x = new CEditLeafElement(b, P_LINEBREAK);
  new CEditLeafElement(b, P_HRULE);
  new CEditLeafElement(p, P_LINEBREAK);
  auto isContainer = [](CEditElement* e, void*) { return e->IsContainer(); };
  // The cut falls after x and climbs from the bold element up to the first ancestor that is a
  // container, which is split too. The first paragraph keeps bold with the line break; the second
  // gets a new bold with the rule, and the line break that followed the old bold.
  CEditElement* copy = b->Split(x, nullptr, isContainer, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Shape(&top), "1:38(6:12(1:29(1:45)) 6:12(1:29(1:44) 1:45))");
}

// Random inserts, appends, prepends and unlinks against a plain list: the
// sibling links both ways, the first and last child and the parents agree.
TEST(EditElement, SiblingLinksStayConsistent) {
  // The fixed seed gives the same sequence of operations on every run, so a failure can be
  // repeated.
  std::mt19937 random(7);
  CEditElement parent(nullptr, P_BLOCKQUOTE);
  std::vector<CEditElement*> model;
  std::vector<CEditElement*> loose;
  for (int step = 0; step < 2000; step++) {
    int op = static_cast<int>(random() % 5);
    // Unlinked elements are used again before new ones are made, so a stale link left by Unlink
    // would show up at the next insert.
    CEditElement* e = loose.empty() ? new CEditElement(nullptr, P_PARAGRAPH) : loose.back();
    if (!loose.empty()) loose.pop_back();
    size_t at = model.empty() ? 0 : random() % model.size();
    // An empty list has no sibling to insert next to and nothing to unlink, so whatever op was
    // drawn, the element is appended.
    if (op == 0 || model.empty()) {
      e->AppendUnder(&parent);
      model.push_back(e);
    } else if (op == 1) {
      e->PrependUnder(&parent);
      model.insert(model.begin(), e);
    } else if (op == 2) {
      e->InsertAfter(model[at]);
      model.insert(model.begin() + static_cast<long>(at) + 1, e);
    } else if (op == 3) {
      e->InsertBefore(model[at]);
      model.insert(model.begin() + static_cast<long>(at), e);
    } else {
      // This branch has no use for e, so it goes back to the loose list. The element unlinked next
      // is pushed after it and is therefore the first to be used again.
      loose.push_back(e);
      model[at]->Unlink();
      loose.push_back(model[at]);
      model.erase(model.begin() + static_cast<long>(at));
    }
    ASSERT_EQ(parent.Child(), model.empty() ? nullptr : model.front());
    ASSERT_EQ(parent.GetLastChild(), model.empty() ? nullptr : model.back());
    // The first and last child are compared at each step. The full walk costs time in proportion
    // to the list, so it runs on every 97th step and whenever fewer than four children are left,
    // where the edge cases are.
    if (step % 97 == 0 || model.size() < 4) {
      CEditElement* c = parent.Child();
      for (size_t i = 0; i < model.size(); i++, c = c->Next()) {
        ASSERT_EQ(c, model[i]);
        ASSERT_EQ(c->Parent(), &parent);
        ASSERT_EQ(c->GetPreviousSibling(), i ? model[i - 1] : nullptr);
      }
      ASSERT_EQ(c, nullptr);
    }
  }
  // Loose elements have no parent that could release them, so they are deleted here, after a check
  // that Unlink left no parent or previous sibling behind.
  for (CEditElement* e : loose) {
    EXPECT_EQ(e->Parent(), nullptr);
    EXPECT_EQ(e->GetPreviousSibling(), nullptr);
    delete e;
  }
}

// A new document has an empty root, no caret and no changes, and counts as loading until the load
// is finished. A desiredCaretX of -1 means that no column is remembered for moving up and down.
TEST(EditDocument, NewDocumentDefaultsAndRegistry) {
  ViewContext* context = reinterpret_cast<ViewContext*>(0x1000);
  CEditDocument* doc = CEditDocument::Create(nullptr, false);
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(CEditDocument::IsValidDocument(doc));
  EXPECT_EQ(doc->Root()->Child(), nullptr);
  EXPECT_EQ(doc->Root()->TagType(), kEditRootTagType);
  EXPECT_EQ(doc->Root()->GetEditDocument(), doc);
  EXPECT_EQ(doc->caretElement, nullptr);
  EXPECT_EQ(doc->desiredCaretX, -1);
  EXPECT_EQ(doc->lastTagType, 255);
  EXPECT_TRUE(doc->IsLoading());
  EXPECT_FALSE(doc->IsLoaded());
  EXPECT_FALSE(doc->IsModified());
  delete doc;
  // A destroyed document is refused whatever its memory says.
  EXPECT_FALSE(CEditDocument::IsValidDocument(doc));
  EXPECT_FALSE(CEditDocument::IsValidDocument(nullptr));
  (void)context;
}

TEST(EditDocument, MetaTableSkipsDeletedSlots) {
  CEditDocument* doc = CEditDocument::Create(nullptr, false);
  EditMetaEntry* a = NewMetaEntry(true, "Content-Type", "text/html");
  EditMetaEntry* b = NewMetaEntry(false, "Author", "me");
  EditMetaEntry* c = NewMetaEntry(false, "Keywords", "x");
  doc->SetMetaEntry(a);
  doc->SetMetaEntry(b);
  doc->SetMetaEntry(c);
  EXPECT_EQ(doc->CountMetaEntries(), 3);
  EditMetaEntry* clear = NewMetaEntry(false, "author", "");
  // The name is matched without regard to case, so author removes the entry stored as Author.
  doc->SetMetaEntry(clear);  // empty content removes it
  EXPECT_EQ(doc->CountMetaEntries(), 2);
  // Indexes count only the entries still in use: with Author gone, Keywords moves from 2 to 1, and
  // index 2 gives null. The flag is part of the key, so the same name with true is not found.
  EXPECT_EQ(doc->IndexOfMetaEntry(false, "Keywords"), 1);
  EXPECT_EQ(doc->IndexOfMetaEntry(true, "Keywords"), -1);
  EditMetaEntry* got = doc->GetMetaEntry(1);
  ASSERT_NE(got, nullptr);
  EXPECT_STREQ(got->name, "Keywords");
  EXPECT_EQ(doc->GetMetaEntry(2), nullptr);
  EXPECT_EQ(doc->GetMetaEntry(-1), nullptr);
  // The document keeps copies of the entries it is given and hands out a copy from GetMetaEntry,
  // so the test frees all five itself before deleting the document.
  for (EditMetaEntry* e : {a, b, c, clear, got}) FreeMetaEntry(e);
  delete doc;
}

}  // namespace
