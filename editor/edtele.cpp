// The element base class: tree links, searches, start and end tags,
// persistent character offsets and the element stream. A parent owns its
// children; there is no last-child or previous-sibling link, so both are
// found by walking the child list.
#include "editor/edtele.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "editor/edtcont.h"
#include "editor/edtdoc.h"
#include "editor/edtstream.h"
#include "editor/edttag.h"

// ---- Tag-type sets ---------------------------------------------------------------

CBitArray::~CBitArray() { free(bytes_); }

// The list of bits ends with -1. A positive size allocates a zeroed array and carries the old bits
// over; size 0 adds bits to the array already there. Bits outside the size are ignored.
void CBitArray::TagBitSet(int32_t size, int first, ...) {
  if (size > 0) {
    size_t bytes = static_cast<size_t>(size) / 8 + 1;
    auto* grown = static_cast<uint8_t*>(calloc(bytes, 1));
    if (!grown) return;
    // The smaller of the two sizes bounds the copy, so it stays inside both the old and the new
    // array.
    if (bytes_) memcpy(grown, bytes_, static_cast<size_t>(size < size_ ? size : size_) / 8 + 1);
    free(bytes_);
    bytes_ = grown;
    size_ = size;
  }
  if (!bytes_) return;
  va_list ap;
  va_start(ap, first);
  for (int bit = first; bit != -1; bit = va_arg(ap, int)) {
    // Bit 12, for example, is byte 1 with mask 1 << 4.
    if (bit >= 0 && bit < size_) bytes_[bit / 8] = static_cast<uint8_t>(bytes_[bit / 8] | (1 << (bit % 8)));
  }
  va_end(ap);
}

// Keeps the array and its size, so bits can be set again with size 0.
void CBitArray::ClearBits() {
  if (bytes_) memset(bytes_, 0, static_cast<size_t>(size_) / 8 + 1);
}

namespace {
// Built once by EDIT_InitTagSets and shared by all documents, so it is not freed with one of them.
EditTagSets* gTagSets = nullptr;

// Tag types by parser name, for the tables below.
enum : int {
  // These numbers must equal the parser's own: an element takes its type straight from the parser
  // tag, and the sets are indexed with it.
  T_TEXT = 0,
  T_TITLE = 1,
  T_ISINDEX = 2,
  T_BASE = 3,
  T_LINK = 4,
  T_H1 = 5,
  T_H2 = 6,
  T_H3 = 7,
  T_H4 = 8,
  T_H5 = 9,
  T_H6 = 10,
  T_A = 11,
  T_P = 12,
  T_ADDRESS = 13,
  T_IMG = 14,
  T_PLAINTEXT = 15,
  T_XMP = 16,
  T_PRE = 17,
  T_LISTING = 18,
  T_UL = 19,
  T_OL = 20,
  T_MENU = 21,
  T_DIR = 22,
  T_LI = 23,
  T_DL = 24,
  T_DT = 25,
  T_DD = 26,
  T_STRIKE = 27,
  T_TT = 28,
  T_B = 29,
  T_I = 30,
  T_EM = 31,
  T_STRONG = 32,
  T_CODE = 33,
  T_SAMP = 34,
  T_KBD = 35,
  T_VAR = 36,
  T_CITE = 37,
  T_BLOCKQUOTE = 38,
  T_FORM = 39,
  T_INPUT = 40,
  T_SELECT = 41,
  T_OPTION = 42,
  T_TEXTAREA = 43,
  T_HR = 44,
  T_BR = 45,
  T_WBR = 46,
  T_NOBR = 47,
  T_FONT = 49,
  T_BLINK = 50,
  T_IMAGE = 51,
  T_CENTER = 52,
  T_SUBDOC = 53,
  T_CELL = 54,
  T_TABLE = 55,
  T_TR = 57,
  T_EMBED = 60,
  T_BODY = 61,
  T_META = 62,
  T_COLORMAP = 63,
  T_HYPE = 64,
  T_BIG = 65,
  T_SMALL = 66,
  T_SUP = 67,
  T_SUB = 68,
  T_FRAMESET = 69,
  T_FRAME = 70,
  T_NOFRAMES = 71,
  T_APPLET = 72,
  T_PARAM = 73,
  T_MAP = 74,
  T_AREA = 75,
  T_KEYGEN = 77,
  T_SCRIPT = 78,
  T_NOSCRIPT = 79,
  T_NOEMBED = 80,
  T_HEAD = 81,
  T_HTML = 82,
  T_SERVER = 83,
  T_CERTIFICATE = 84,
  T_ILAYER = 85,
  T_U = 87,
  T_SPACER = 88,
  T_MULTICOL = 89,
  T_LAYER = 93,
  T_STYLE = 94,
  T_MQUOTE = 95,
  T_SPAN = 96,
  T_SPELL = 97,
  T_INLINEINPUT = 98,
  T_OBJECT = 100,
  T_ZQDT = 101,
  T_NOLAYER = 104,
};
// Every type listed below must be smaller than this, or TagBitSet drops it silently.
constexpr int N = kEditTagSetBits;

// Fills each set once. The element code asks these sets instead of comparing tag types one by one,
// so adding a tag here changes how it is written, merged and searched.
void BuildTagSets(EditTagSets& s) {
  // clang-format off
  s.endTagOptional.TagBitSet(N, T_TEXT, T_ISINDEX, T_BASE, T_LINK, T_P, T_IMG, T_INPUT, T_LI, T_DT, T_DD, T_HR,
                             T_BR, T_WBR, T_IMAGE, T_META, T_FRAME, T_ZQDT, -1);
  // Some of these are also in endTagOptional, such as P and LI. MakeEndTag and WriteEndTag let
  // this set win, so their end tags are still produced.
  s.paragraph.TagBitSet(N, T_H1, T_H2, T_H3, T_H4, T_H5, T_H6, T_P, T_ADDRESS, T_PRE, T_LI, T_DT, T_DD, T_ZQDT, -1);
  // Reduce does not report these as empty, since having no children is normal for them.
  s.leaf.TagBitSet(N, T_TEXT, T_IMG, T_IMAGE, T_HR, T_BR, T_WBR, T_AREA, T_INPUT, -1);
  // Written inline with no line breaks around the tags, and Reduce joins two neighbours of the
  // same type.
  s.characterFormat.TagBitSet(N, T_B, T_I, T_FONT, T_EM, T_STRONG, T_SAMP, T_KBD, T_VAR, T_A, T_STRIKE, T_U, T_TT,
                              T_CODE, T_CITE, T_CENTER, T_BLINK, T_BIG, T_SMALL, T_SUP, T_SUB, T_NOBR, T_SERVER,
                              T_SCRIPT, T_STYLE, T_SPELL, T_INLINEINPUT, 102, 103, -1);
  s.list.TagBitSet(N, T_UL, T_OL, T_DL, T_MENU, T_DIR, T_BLOCKQUOTE, T_MQUOTE, -1);
  s.icon.TagBitSet(N, T_AREA, T_CELL, T_CERTIFICATE, T_ILAYER, T_LAYER, T_NOLAYER, T_COLORMAP, T_EMBED, T_FORM,
                   T_FRAMESET, T_FRAME, T_HYPE, T_ISINDEX, T_INPUT, T_APPLET, T_KEYGEN, T_MAP, T_MULTICOL,
                   T_NOEMBED, T_NOFRAMES, T_NOSCRIPT, T_OBJECT, T_OPTION, T_PARAM, T_SELECT, T_SPACER, T_SUBDOC,
                   T_TEXTAREA, T_WBR, T_SPAN, -1);
  // Allocates the set with no bits, so that the loop below can add to it with size 0.
  s.bodyStart.TagBitSet(N, -1);
  // Lists the exceptions and sets the rest: type 12 (P) gets its bit, type 1 (TITLE) does not.
  // Types above 104 stay clear.
  for (int t = 0; t <= 104; t++) {
    switch (t) {
      case T_TITLE: case T_ISINDEX: case T_BASE: case T_LINK: case T_BODY: case T_META: case T_FRAMESET:
      case T_FRAME: case T_NOFRAMES: case T_SCRIPT: case T_NOSCRIPT: case T_HEAD: case T_HTML: case T_SERVER:
      case T_STYLE:
        break;
      default:
        // Size 0 keeps the array; passing N here would allocate and copy it again for each type.
        s.bodyStart.TagBitSet(0, t, -1);
    }
  }
  s.paragraphOrTitle.TagBitSet(N, T_TITLE, T_H1, T_H2, T_H3, T_H4, T_H5, T_H6, T_P, T_ADDRESS, T_PRE, T_LI, T_DT,
                               T_DD, T_ZQDT, -1);
  s.blockBreak.TagBitSet(N, T_TITLE, T_H1, T_H2, T_H3, T_H4, T_H5, T_H6, T_P, T_BR, T_ADDRESS, T_PRE, T_LI, T_UL,
                         T_OL, T_HR, T_DL, T_DT, T_DD, T_ZQDT, T_MQUOTE, T_TABLE, -1);
  // IsInPreformatted looks for these among an element's ancestors.
  s.preformatted.TagBitSet(N, T_PRE, T_XMP, T_PLAINTEXT, T_LISTING, -1);
  s.heading.TagBitSet(N, T_H1, T_H2, T_H3, T_H4, T_H5, T_H6, -1);
  s.tableStructure.TagBitSet(N, T_TABLE, T_TR, -1);
  // WriteStartTag puts the line break after these tags instead of before them.
  s.lineBreakAfter.TagBitSet(N, T_BR, -1);
  // Together with headingOrPre this makes up the paragraph set, with no type in both.
  s.paragraphLike.TagBitSet(N, T_P, T_LI, T_ADDRESS, T_DT, T_DD, T_ZQDT, -1);
  s.headingOrPre.TagBitSet(N, T_H1, T_H2, T_H3, T_H4, T_H5, T_H6, T_PRE, -1);
  // Holds the same types as paragraph, so a new paragraph type has to be added to both.
  s.container.TagBitSet(N, T_H1, T_H2, T_H3, T_H4, T_H5, T_H6, T_P, T_ADDRESS, T_PRE, T_LI, T_DT, T_DD, T_ZQDT, -1);
  // clang-format on
}
}  // namespace

void EDIT_InitTagSets() {
  if (gTagSets) return;
  auto* sets = new EditTagSets;
  BuildTagSets(*sets);
  // Published after the sets are filled, so gTagSets does not lead to a half-built table.
  gTagSets = sets;
}

const EditTagSets& EditTags() {
  // Lets code that runs before any document exists use the sets.
  if (!gTagSets) EDIT_InitTagSets();
  return *gTagSets;
}

// The sink is null or a string from malloc, and the caller frees it. Text needs no terminator but
// must not point into the sink, which realloc may move. If memory runs out, the old text stays as
// it was.
void EditAppendText(char** sink, const char* text, int32_t length) {
  size_t old = *sink ? strlen(*sink) : 0;
  auto* grown = static_cast<char*>(realloc(*sink, old + static_cast<size_t>(length) + 1));
  if (!grown) return;
  memcpy(grown + old, text, static_cast<size_t>(length));
  grown[old + static_cast<size_t>(length)] = '\0';
  *sink = grown;
}

// ---- Positions -------------------------------------------------------------------

namespace {
// Where an element stands in document order: its path of child indexes from
// the top. Compared lexicographically, an ancestor before its descendants.
int ComparePositions(CEditElement* a, CEditElement* b) {
  if (a == b) return 0;
  // An ancestor comes before what it contains. A null element has no common ancestor with the
  // other one and so sorts first.
  CEditElement* common = CEditElement::CommonAncestor(a, b);
  if (common == a) return -1;
  if (common == b) return 1;
  // Climbs to the children of the common ancestor on either branch; the order of these two
  // siblings is the order of the elements.
  CEditElement* ca = a;
  while (ca->Parent() != common) ca = ca->Parent();
  CEditElement* cb = b;
  while (cb->Parent() != common) cb = cb->Parent();
  // Both ways from both ends at once: a step past either end of the
  // sibling list settles the order as well as meeting the other does, so
  // an element near either end of a long list is placed in a few steps
  // (copying 100,000 images in one paragraph walked the list per image).
  CEditElement *aAhead = ca, *aBack = ca, *bAhead = cb, *bBack = cb;
  // With ca second and cb ninth of ten siblings, the second round steps back past the first
  // sibling, so ca comes first: two rounds instead of seven steps forward.
  for (;;) {
    aAhead = aAhead->Next();
    if (aAhead == cb) return -1;
    if (!aAhead) return 1;
    aBack = aBack->GetPreviousSibling();
    if (aBack == cb) return 1;
    if (!aBack) return -1;
    bAhead = bAhead->Next();
    if (bAhead == ca) return 1;
    if (!bAhead) return -1;
    bBack = bBack->GetPreviousSibling();
    if (bBack == ca) return -1;
    if (!bBack) return 1;
  }
}
}  // namespace

// Inside one element the offsets decide. Between elements document order does, so the end of one
// leaf comes before the start of the next even if both look like the same place.
bool CEditInsertPoint::IsBefore(const CEditInsertPoint& o) const {
  if (element == o.element) return offset < o.offset;
  return ComparePositions(element, o.element) < 0;
}

// Ends are included: a selection contains itself.
bool CEditSelection::Contains(const CEditSelection& o) const {
  return !o.start.IsBefore(start) && !end.IsBefore(o.end);
}

bool CEditSelection::Intersects(const CEditSelection& o) const {
  // Empty ranges touch what they stand in, ends included.
  if (IsEmpty() || o.IsEmpty()) return !o.end.IsBefore(start) && !end.IsBefore(o.start);
  // Ranges that merely touch do not intersect: in one leaf 0-3 and 3-5 do not, while the empty
  // range 3-3 meets both by the test above.
  return o.start.IsBefore(end) && start.IsBefore(o.end);
}

// ---- Construction and destruction --------------------------------------------

thread_local int CEditElement::readDepth_ = 0;

// A null parent makes a free-standing element that the caller owns; otherwise it becomes the
// parent's last child. The type is kept in eight bits.
CEditElement::CEditElement(CEditElement* parent, int tagType, const char* tagData)
    : tagType_(static_cast<uint8_t>(tagType)) {
  // Empty data is stored as null, so attribute text is either absent or has something in it.
  if (tagData && *tagData) tagData_ = strdup(tagData);
  if (parent) Link(parent);
}

CEditElement::CEditElement(CEditElement* parent, const PARSE_Tag* tag) : tagType_(static_cast<uint8_t>(tag->type)) {
  // The parser's text includes the closing bracket, so a text that starts with one has no
  // attributes and is not kept.
  if (tag->text && tag->text[0] && tag->text[0] != '>') tagData_ = strdup(tag->text);
  if (parent) Link(parent);
}

CEditElement::CEditElement(IStreamIn* stream, CEditDocument*) : tagType_(0) {
  // Reads in the order WriteRecord writes. The kind that comes first has already been taken by
  // ReadElement.
  tagType_ = static_cast<uint8_t>(stream->ReadInt32());
  tagData_ = stream->ReadString();
}

void CEditElement::Link(CEditElement* parent) { AppendUnder(parent); }

CEditElement::~CEditElement() { Finalize(); }

void CEditElement::Finalize() {
  // Leaves the tree first, so that the parent and siblings keep no pointer to an element being
  // destroyed.
  Unlink();
  while (CEditElement* child = child_) {
    // Unlinking moves child_ on to the next child, which is what ends this loop. Deleting the
    // child frees its own subtree in the same way.
    child->Unlink();
    delete child;
  }
  free(tagData_);
  tagData_ = nullptr;
}

void CEditElement::SetTagData(const char* text) {
  // Copied before the old data is freed, because text may point into it.
  char* copy = text && *text ? strdup(text) : nullptr;
  free(tagData_);
  tagData_ = copy;
}

// Turns a parser tag into one for this element, replacing its text. A tag without attributes gets
// a lone closing bracket, the form the constructor above recognises.
void CEditElement::SetTagData(PARSE_Tag* tag, const char* text) {
  tag->type = static_cast<PARSE_TagType>(TagType());
  tag->editorLink = this;
  free(tag->text);
  tag->text = strdup(text ? text : ">");
  tag->textLength = tag->text ? static_cast<int32_t>(strlen(tag->text)) : 0;
}

// ---- Tree ---------------------------------------------------------------------------

void CEditElement::Unlink() {
  // Siblings are doubly linked and a parent knows its last child, so that
  // unlinking, inserting and appending take constant time.
  if (prev_) prev_->next_ = next_;
  if (next_) next_->prev_ = prev_;
  if (parent_) {
    // The parent's first and last links must move on too when this element stood at either end.
    if (parent_->child_ == this) parent_->child_ = next_;
    if (parent_->lastChild_ == this) parent_->lastChild_ = prev_;
  }
  // Cleared links make a second Unlink harmless, as when a child unlinked by Finalize unlinks
  // itself again in its destructor.
  parent_ = nullptr;
  next_ = nullptr;
  prev_ = nullptr;
}

// Expects an element that is linked nowhere, since its old neighbours are not told. The sibling
// may be a top element without a parent, in which case this one gets none either.
void CEditElement::InsertAfter(CEditElement* sibling) {
  parent_ = sibling->parent_;
  next_ = sibling->next_;
  prev_ = sibling;
  // With nothing after it, this element is now the parent's last child.
  if (next_) next_->prev_ = this;
  else if (parent_) parent_->lastChild_ = this;
  sibling->next_ = this;
}

void CEditElement::InsertBefore(CEditElement* sibling) {
  // A sibling with a predecessor is handled by InsertAfter; what follows deals with becoming the
  // first child.
  if (CEditElement* prev = sibling->prev_) {
    InsertAfter(prev);
    return;
  }
  parent_ = sibling->parent_;
  next_ = sibling;
  prev_ = nullptr;
  sibling->prev_ = this;
  if (parent_) parent_->child_ = this;
}

void CEditElement::PrependUnder(CEditElement* parent) {
  parent_ = parent;
  prev_ = nullptr;
  next_ = parent->child_;
  // Under a parent without children the element is the first and the last child at once.
  if (next_) next_->prev_ = this;
  else parent->lastChild_ = this;
  parent->child_ = this;
}

void CEditElement::AppendUnder(CEditElement* parent) {
  // InsertAfter updates lastChild_, so just the first child needs the links set by hand below.
  if (CEditElement* last = parent->lastChild_) {
    InsertAfter(last);
    return;
  }
  parent_ = parent;
  next_ = nullptr;
  prev_ = nullptr;
  parent->child_ = this;
  parent->lastChild_ = this;
}

// A top element reports none even where Split has placed it beside another, since that pair has no
// parent.
CEditElement* CEditElement::GetPreviousSibling() const { return parent_ ? prev_ : nullptr; }

CEditElement* CEditElement::GetLastChild() const { return lastChild_; }

// Answers the element itself when it has no children, which OwnRange uses to detect an empty one.
CEditElement* CEditElement::DeepestFirstDescendant() {
  CEditElement* e = this;
  while (e->child_) e = e->child_;
  return e;
}

CEditElement* CEditElement::DeepestLastDescendant() {
  CEditElement* e = this;
  while (CEditElement* last = e->GetLastChild()) e = last;
  return e;
}

// May be the top of a detached subtree, unlike GetRoot, which answers null there.
CEditElement* CEditElement::GetTopmost() {
  CEditElement* e = this;
  while (e->parent_) e = e->parent_;
  return e;
}

// Starts at the parent, so a PRE element is not itself inside preformatted text.
bool CEditElement::IsInPreformatted() const {
  for (CEditElement* e = parent_; e; e = e->parent_)
    if (EditTags().preformatted[e->TagType()]) return true;
  return false;
}

// The element's own paragraph or title tag decides, otherwise its container's: text in an H2 gets
// 5. H4 and ordinary paragraphs share 3, and 0 means there is no container to go by.
int CEditElement::GetDefaultFontSize() {
  int tag = -1;
  if (HasParagraphOrTitleTag()) {
    tag = TagType();
  } else if (CEditElement* c = GetContainer()) {
    tag = c->TagType();
  } else {
    return 0;
  }
  switch (tag) {
    case T_H1: return 6;
    case T_H2: return 5;
    case T_H3: return 4;
    case T_H5: return 2;
    case T_H6: return 1;
    default: return 3;
  }
}

// The element itself can be the answer. The climb stops at a sub-document above it, so content of
// a nested one does not find the paragraph around that.
CEditContainerElement* CEditElement::GetContainer() {
  for (CEditElement* e = this; e; e = e->parent_) {
    if (e->IsContainer()) return static_cast<CEditContainerElement*>(e);
    if (e != this && e->IsSubDoc()) return nullptr;
  }
  return nullptr;
}

// The search starts afresh at the parent, so a parent that is a sub-document does not stop it.
CEditContainerElement* CEditElement::GetParentContainer() { return parent_ ? parent_->GetContainer() : nullptr; }

namespace {
CEditElement* FindUp(CEditElement* from, bool (CEditElement::*test)(), bool boundBySubDoc) {
  for (CEditElement* e = from; e; e = e->Parent()) {
    // Tested before the bound, so an element that is both the wanted kind and a sub-document is
    // still found.
    if ((e->*test)()) return e;
    if (boundBySubDoc && e != from && e->IsSubDoc()) return nullptr;
  }
  return nullptr;
}
}  // namespace

CEditElement* CEditElement::GetTableCell(bool bound) { return FindUp(this, &CEditElement::IsTableCell, bound); }
CEditElement* CEditElement::GetTableRow(bool bound) { return FindUp(this, &CEditElement::IsTableRow, bound); }
CEditElement* CEditElement::GetTable(bool bound) { return FindUp(this, &CEditElement::IsTable, bound); }
CEditElement* CEditElement::GetLayer() { return FindUp(this, &CEditElement::IsLayer, false); }
CEditElement* CEditElement::GetSubDoc() { return FindUp(this, &CEditElement::IsSubDoc, false); }
CEditElement* CEditElement::GetRoot() { return FindUp(this, &CEditElement::IsRoot, false); }

CEditListElement* CEditElement::GetMailQuote() {
  for (CEditElement* e = this; e; e = e->parent_)
    if (e->IsList() && static_cast<CEditListElement*>(e)->IsMailQuote()) return static_cast<CEditListElement*>(e);
  return nullptr;
}

CEditElement* CEditElement::GetTableOrLayer() {
  for (CEditElement* e = this; e; e = e->parent_)
    if (e->IsTable() || e->IsLayer()) return e;
  return nullptr;
}

// Keeps climbing after a match, so the last one found is the outermost.
CEditElement* CEditElement::GetOutermostTableOrLayer() {
  CEditElement* found = nullptr;
  for (CEditElement* e = this; e; e = e->parent_)
    if (e->IsTable() || e->IsLayer()) found = e;
  return found;
}

CEditElement* CEditElement::GetInnerSubDoc() {
  for (CEditElement* e = this; e; e = e->parent_)
    if (e->IsSubDoc() && !e->IsRoot()) return e;
  return nullptr;
}

CEditElement* CEditElement::GetInnerSubDocOrLayer() {
  for (CEditElement* e = this; e; e = e->parent_)
    if ((e->IsSubDoc() && !e->IsRoot()) || e->IsLayer()) return e;
  return nullptr;
}

// Null for a subtree that hangs under no root, such as a fresh clone.
CEditDocument* CEditElement::GetEditDocument() {
  CEditElement* root = GetRoot();
  return root ? static_cast<CEditRootDocElement*>(root)->Document() : nullptr;
}

int CEditElement::GetDocumentCharset() {
  CEditDocument* doc = GetEditDocument();
  // Without a document the answer is 2, the value a new document's charset field starts with.
  return doc ? doc->Charset() : 2;
}

namespace {
bool IsEmptyContainer(CEditElement* e) { return static_cast<CEditContainerElement*>(e)->IsEmpty(); }
}  // namespace

// Empty containers are skipped, but a list, table or other non-container in between ends the
// search: paragraphs count as neighbours just within one run of containers.
CEditContainerElement* CEditElement::GetPreviousContainer() {
  for (CEditElement* e = GetPreviousSibling(); e; e = e->GetPreviousSibling()) {
    if (!e->IsContainer()) return nullptr;
    if (!IsEmptyContainer(e)) return static_cast<CEditContainerElement*>(e);
  }
  return nullptr;
}

CEditContainerElement* CEditElement::GetNextContainer() {
  for (CEditElement* e = next_; e; e = e->next_) {
    if (!e->IsContainer()) return nullptr;
    if (!IsEmptyContainer(e)) return static_cast<CEditContainerElement*>(e);
  }
  return nullptr;
}

// ---- Searches ---------------------------------------------------------------------

namespace {
// Tests an element before its children, which gives document order.
CEditElement* SearchSubtreeForward(CEditElement* e, EditPredicate p, void* data) {
  if (p(e, data)) return e;
  for (CEditElement* c = e->Child(); c; c = c->Next())
    if (CEditElement* found = SearchSubtreeForward(c, p, data)) return found;
  return nullptr;
}

// The exact reverse of the forward order, so going back meets the elements in the opposite
// sequence.
CEditElement* SearchSubtreeBackward(CEditElement* e, EditPredicate p, void* data) {
  // Last descendant first, the element itself last.
  for (CEditElement* c = e->GetLastChild(); c; c = c->GetPreviousSibling())
    if (CEditElement* found = SearchSubtreeBackward(c, p, data)) return found;
  return p(e, data) ? e : nullptr;
}
}  // namespace

CEditElement* CEditElement::SearchForward(EditPredicate p, void* data) { return SearchForwardWithin(p, data, nullptr); }

CEditElement* CEditElement::SearchBackward(EditPredicate p, void* data) {
  return SearchBackwardWithin(p, data, nullptr);
}

// Visits the descendants, then what follows this element and its ancestors up to the bound.
// Neither this element nor an ancestor is tested, and siblings of the bound are left out.
CEditElement* CEditElement::SearchForwardWithin(EditPredicate p, void* data, CEditElement* bound) {
  for (CEditElement* c = child_; c; c = c->next_)
    if (CEditElement* found = SearchSubtreeForward(c, p, data)) return found;
  for (CEditElement* e = this; e && e != bound; e = e->parent_)
    for (CEditElement* s = e->next_; s; s = s->next_)
      if (CEditElement* found = SearchSubtreeForward(s, p, data)) return found;
  return nullptr;
}

// Visits what precedes this element and its ancestors, nearest first. Its own descendants are not
// visited, as they come after it.
CEditElement* CEditElement::SearchBackwardWithin(EditPredicate p, void* data, CEditElement* bound) {
  for (CEditElement* e = this; e && e != bound; e = e->parent_)
    for (CEditElement* s = e->GetPreviousSibling(); s; s = s->GetPreviousSibling())
      if (CEditElement* found = SearchSubtreeBackward(s, p, data)) return found;
  return nullptr;
}

namespace {
bool LeafTest(CEditElement* e, void*) { return e->IsLeaf(); }
bool CaretLeafTest(CEditElement* e, void* container) {
  return e->IsLeaf() && static_cast<CEditLeafElement*>(e)->IsAcceptableForCaret() && e->GetContainer() == container;
}
}  // namespace

// The cast holds because LeafTest accepts leaves alone, and a null result stays null.
CEditLeafElement* CEditElement::PreviousLeaf() { return static_cast<CEditLeafElement*>(SearchBackward(LeafTest)); }
CEditLeafElement* CEditElement::NextLeaf() { return static_cast<CEditLeafElement*>(SearchForward(LeafTest)); }

// Searches stay inside the container: a leaf of another paragraph never
// answers, and a paragraph's neighbours are not walked.
CEditLeafElement* CEditElement::PreviousCaretLeaf() {
  CEditContainerElement* c = GetContainer();
  if (!c) return nullptr;
  return static_cast<CEditLeafElement*>(SearchBackwardWithin(CaretLeafTest, c, c));
}

CEditLeafElement* CEditElement::NextCaretLeaf() {
  CEditContainerElement* c = GetContainer();
  if (!c) return nullptr;
  return static_cast<CEditLeafElement*>(SearchForwardWithin(CaretLeafTest, c, c));
}

// The answer is a or b itself when one contains the other; ComparePositions depends on that.
// Elements of different trees, or a null, give null.
CEditElement* CEditElement::CommonAncestor(CEditElement* a, CEditElement* b) {
  if (a == b) return a;
  if (!a || !b || a->GetTopmost() != b->GetTopmost()) return nullptr;
  for (CEditElement* x = a; x; x = x->parent_)
    for (CEditElement* y = b; y; y = y->parent_)
      if (x == y) return x;
  return nullptr;
}

CEditElement* CEditElement::CloneChainBelow(int tagType) {
  if (TagType() == tagType) return nullptr;
  CEditElement* parentClone = nullptr;
  if (parent_ && parent_->TagType() != tagType) parentClone = parent_->CloneChainBelow(tagType);
  return Clone(parentClone);
}

// Deletes the element, then each ancestor left without children, and tells whether watch was among
// them. Watch is compared with these elements, not with what lay inside them.
bool CEditElement::DeleteUpward(CEditElement* element, CEditElement* watch) {
  bool deletedWatch = false;
  while (element) {
    // Read before the delete, after which the element's links are gone.
    CEditElement* parent = element->parent_;
    if (element == watch) deletedWatch = true;
    delete element;
    if (!parent || parent->child_) break;
    element = parent;
  }
  return deletedWatch;
}

// Clips the element's range to the selection: own 0-10 against 4-20 gives 4-10. Out may be
// overwritten even when the answer is false.
bool CEditElement::GetIntersection(const CEditSelection& selection, CEditSelection* out) {
  if (!OwnRange(out)) return false;
  if (!out->Intersects(selection)) return false;
  if (out->start.IsBefore(selection.start)) out->start = selection.start;
  if (selection.end.IsBefore(out->end)) out->end = selection.end;
  return true;
}

// ---- Virtual operations: defaults ---------------------------------------------------

void CEditElement::ReadChildRecords(IStreamIn* stream, CEditDocument* document) {
  while (CEditElement* child = ReadElement(stream, document)) child->AppendUnder(this);
}

bool CEditElement::AcceptsChild(CEditElement*) { return true; }

// The question goes up until an override answers it; -1 means that no ancestor did.
int CEditElement::InheritedAlignment() { return parent_ ? parent_->InheritedAlignment() : -1; }

int CEditElement::InheritedVAlignment() { return parent_ ? parent_->InheritedVAlignment() : 3; }

void CEditElement::SetSize(bool, int32_t, bool, int32_t) {}

// By default a tag that needs an end tag can hold paragraphs; CEditContainerElement overrides
// this.
bool CEditElement::IsParagraphHolder() { return !EditTags().endTagOptional[TagType()]; }

// The caller owns the tag and its text. Zeroed memory leaves the fields not set here at null or 0.
PARSE_Tag* CEditElement::MakeStartTags(int32_t) {
  auto* tag = static_cast<PARSE_Tag*>(calloc(1, sizeof(PARSE_Tag)));
  if (!tag) return nullptr;
  SetTagData(tag, tagData_ ? tagData_ : ">");
  return tag;
}

PARSE_Tag* CEditElement::MakeEndTag() {
  const EditTagSets& s = EditTags();
  // BR gets no end tag, being optional and no paragraph; P is optional too, but as a paragraph it
  // gets one.
  if (s.endTagOptional[TagType()] && !s.paragraph[TagType()]) return nullptr;
  auto* tag = static_cast<PARSE_Tag*>(calloc(1, sizeof(PARSE_Tag)));
  if (!tag) return nullptr;
  tag->type = static_cast<PARSE_TagType>(TagType());
  tag->isEnd = 1;
  tag->editorLink = this;
  return tag;
}

// Tidies the stored attribute text while writing it. That text brings its own closing bracket, so
// the format with data has none.
void CEditElement::WriteTagWithData(CPrintState* ps, const char* name) {
  int32_t written;
  if (tagData_ && tagData_[0] != '>') {
    char* data = tagData_;
    while (*data == ' ' || *data == '\t' || *data == '\n' || *data == '\r') data++;
    size_t len = strlen(data);
    // Trim the blanks before the final ">" in place.
    if (len > 0 && data[len - 1] == '>') {
      // Moves the bracket left over the blanks before it: "align=center  >" becomes
      // "align=center>". The text can just get shorter, so it fits its buffer.
      size_t end = len - 1;
      while (end > 0 &&
             (data[end - 1] == ' ' || data[end - 1] == '\t' || data[end - 1] == '\n' || data[end - 1] == '\r'))
        end--;
      data[end] = '>';
      data[end + 1] = '\0';
    }
    // The leading blanks are dropped by shifting the text down; source and target overlap, hence
    // memmove.
    if (data != tagData_) memmove(tagData_, data, strlen(data) + 1);
    written = ps->out->Printf("<%s %s", name, tagData_);
  } else {
    written = ps->out->Printf("<%s>", name);
  }
  // Counts what stands on the current output line, so a failed write adds nothing and each line
  // break resets it.
  if (written > 0) ps->textLength += written;
}

void CEditElement::WriteStartTag(CPrintState* ps) {
  const EditTagSets& s = EditTags();
  // Block tags start on a new line. Character formats do not, since a break there would put white
  // space into the running text.
  if (!s.characterFormat[TagType()] && !s.lineBreakAfter[TagType()]) {
    ps->out->Write("\n", 1);
    ps->textLength = 0;
  }
  WriteTagWithData(ps, TagName(TagType()));
  if (s.lineBreakAfter[TagType()]) {
    ps->out->Write("\n", 1);
    ps->textLength = 0;
  }
}

void CEditElement::WriteEndTag(CPrintState* ps) {
  const EditTagSets& s = EditTags();
  if (s.endTagOptional[TagType()] && !s.paragraph[TagType()]) return;
  int32_t written = ps->out->Printf("</%s>", TagName(TagType()));
  if (written > 0) ps->textLength += written;
  // Ends the line after a block's end tag, while text may go on directly after a character format.
  if (!s.characterFormat[TagType()]) {
    ps->out->Write("\n", 1);
    ps->textLength = 0;
  }
}

// Kind, type and data, in the order ReadElement and the stream constructor take them. Children are
// not included: WriteSelectedRecords adds them.
void CEditElement::WriteRecord(IStreamOut* stream) {
  stream->WriteInt32(ElementKind());
  stream->WriteInt32(TagType());
  stream->WriteString(tagData_);
}

void CEditElement::WriteSelectedRecords(IStreamOut* stream, const CEditSelection& selection) {
  CEditSelection own;
  if (!OwnRange(&own) || !own.Intersects(selection)) return;
  // When the own record is left out, the children are written at this level, as if they belonged
  // to the parent.
  bool include = WritesOwnRecord(own, selection);
  if (include) WriteRecord(stream);
  // Children before the one holding the start and after the one holding
  // the end are outside: they are not placed one by one.
  auto holding = [this](CEditElement* e) {
    while (e && e->parent_ != this) e = e->parent_;
    // Null when the endpoint lies outside this element.
    return e;
  };
  CEditElement* first = holding(selection.start.element);
  CEditElement* last = holding(selection.end.element);
  // A child's range runs to the next caret leaf: the ones just before may
  // still reach into the selection.
  auto reaches = [&selection](CEditElement* e) {
    CEditSelection range;
    return !e->OwnRange(&range) || range.Intersects(selection);
  };
  CEditElement* from = first;
  while (from && from->prev_ && reaches(from->prev_)) from = from->prev_;
  // The children between those two are wholly selected: each is written
  // against its own range, placed against its near neighbours only.
  bool inside = !first;
  // A selection that starts outside begins at the first child, and one that ends outside leaves
  // last null, so the loop runs through to the end.
  for (CEditElement* c = from ? from : child_; c; c = c->next_) {
    CEditSelection whole;
    if (inside && c != last) {
      // Handing the child its own range as the selection makes WritesOwnRecord answer true for it.
      // A child without a range is skipped.
      if (c->OwnRange(&whole)) c->WriteSelectedRecords(stream, whole);
    } else {
      c->WriteSelectedRecords(stream, selection);
    }
    if (c == first) inside = true;
    if (c == last) break;
  }
  // The zero stands where a reader expects the kind of another child, and so closes this element's
  // list.
  if (include) stream->WriteInt32(0);
}

// A selection strictly inside the element copies just its content. With an own range of 0-10, 2-6
// gives no record, while 0-10 and 5-20 do.
bool CEditElement::WritesOwnRecord(const CEditSelection& own, const CEditSelection& selection) {
  if (own.start == selection.start && own.end == selection.end) return true;
  return !own.Contains(selection);
}

void CEditElement::AppendPlainText(char**, bool) {}

bool CEditElement::Reduce() {
  const EditTagSets& s = EditTags();
  // True tells the caller that the element holds nothing and can be dropped.
  if (!s.leaf[TagType()] && !child_) return true;
  // Two B elements in a row become one, with the second one's children moved into the first.
  if (s.characterFormat[TagType()] && next_ && next_->TagType() == TagType()) Merge(next_);
  return false;
}

// The end is the start of the next caret leaf, not the end of the last one here. For paragraphs
// "abc" and "de" the first runs from abc 0 to de 0, and the second from de 0 to de 2. False if the
// element starts with no leaf.
bool CEditElement::OwnRange(CEditSelection* out) {
  CEditElement* first = DeepestFirstDescendant();
  if (first == this || !first->IsLeaf()) return false;
  CEditElement* last = DeepestLastDescendant();
  out->start = {static_cast<CEditLeafElement*>(first), 0, false};
  CEditLeafElement* after = nullptr;
  for (CEditElement* e = last->NextLeaf(); e; e = e->NextLeaf()) {
    // Empty texts the caret cannot enter are passed over, so the range ends at a place a selection
    // can have.
    if (static_cast<CEditLeafElement*>(e)->IsAcceptableForCaret()) {
      after = static_cast<CEditLeafElement*>(e);
      break;
    }
  }
  if (after) {
    out->end = {after, 0, false};
  } else if (last->IsLeaf()) {
    auto* leaf = static_cast<CEditLeafElement*>(last);
    out->end = {leaf, leaf->GetLen(), false};
  } else {
    return false;
  }
  out->fromStart = false;
  return true;
}

// Splits after child, which must be a direct child, and repeats upward until the predicate accepts
// or there is no parent. With x, y, z in a B in a P, splitting after x up to P leaves x behind and
// returns a new P that starts with a B of y and z.
CEditElement* CEditElement::Split(CEditElement* child, CEditElement* carried, EditPredicate predicate, void* data) {
  CEditElement* copy = Clone(nullptr);
  if (!copy) return nullptr;
  // The carried half goes first, because it stood directly before the siblings moved next.
  if (carried) carried->AppendUnder(copy);
  while (CEditElement* moved = child->next_) {
    moved->Unlink();
    moved->AppendUnder(copy);
  }
  if (predicate(this, data) || !parent_) {
    copy->InsertAfter(this);
    return copy;
  }
  return parent_->Split(this, copy, predicate, data);
}

// Copies type and data but no children; Split fills the copy itself.
CEditElement* CEditElement::Clone(CEditElement* parent) { return new CEditElement(parent, TagType(), tagData_); }

// Takes over the children of other and deletes it, so the caller must not use that pointer again.
void CEditElement::Merge(CEditElement* other, bool) {
  if (!other || other == this) return;
  // When other lies below this element, its children go after the child on
  // whose branch it lies.
  CEditElement* after = GetLastChild();
  // If this holds a, other and b, and other holds x and y, the result is a, x, y, b. Appending at
  // the end would have put b first.
  for (CEditElement* e = other; e && e != this; e = e->parent_)
    if (e->parent_ == this) after = e;
  while (CEditElement* moved = other->child_) {
    moved->Unlink();
    if (after) {
      moved->InsertAfter(after);
    } else {
      moved->AppendUnder(this);
    }
    // Moving the mark along keeps the children in their old order.
    after = moved;
  }
  other->Unlink();
  delete other;
}

// Also true for an element outside any container, since PreviousCaretLeaf then answers null.
bool CEditElement::StartsParagraph() { return PreviousCaretLeaf() == nullptr; }

CEditElement* CEditElement::CutLeaf(int32_t) { return this; }

// Steps through the children, taking off each span. With spans 3 and 5, index 3 is the end of the
// first child, or the start of the second when stickyAfter is set.
CEditInsertPoint CEditElement::PointAtIndex(int32_t index, bool stickyAfter) {
  if (index < 0) index = 0;
  CEditElement* last = nullptr;
  for (CEditElement* c = child_; c; c = c->next_) {
    int32_t count = c->IndexSpan();
    if (index < count || (index == count && !stickyAfter)) return c->PointAtIndex(index, stickyAfter);
    index -= count;
    last = c;
  }
  // An index past the end is clamped to the end of the last child; without children the point has
  // no element.
  if (last) return last->PointAtIndex(last->IndexSpan(), stickyAfter);
  return {};
}

// The reverse of PointAtIndex: what precedes the element in the whole tree plus the offset in it.
int32_t CEditElement::IndexOfPoint(int32_t offset) { return (parent_ ? parent_->IndexOfChild(this) : 0) + offset; }

// Adds the spans of earlier siblings on every level up to the top. A container counts one more
// than its children, so one whose leaves span 3 puts the next container at 4.
int32_t CEditElement::IndexOfChild(CEditElement* child) {
  int32_t index = parent_ ? parent_->IndexOfChild(this) : 0;
  for (CEditElement* c = child_; c && c != child; c = c->next_) index += c->IndexSpan();
  return index;
}

int32_t CEditElement::IndexSpan() {
  int32_t n = 0;
  for (CEditElement* c = child_; c; c = c->next_) n += c->IndexSpan();
  return n;
}

void CEditElement::CompleteLoad(CEditDocument* document) {
  CEditElement* c = child_;
  while (c) {
    // Read first, because the child may be deleted below.
    CEditElement* next = c->next_;
    if (AcceptsChild(c)) {
      c->CompleteLoad(document);
    } else {
      // A child its parent cannot hold goes with its whole subtree: a container, for example,
      // accepts leaves alone.
      delete c;
    }
    c = next;
  }
}

CEditElement* CEditElement::FixContainers(CEditDocument* document) {
  // A child may insert paragraphs after itself; they are walked in turn.
  CEditElement* answer = this;
  // Answers with the last child's result, or this element when it has no children. The next link
  // is read after the call, so a child must survive its own turn.
  for (CEditElement* c = child_; c; c = c->next_) answer = c->FixContainers(document);
  return answer;
}

// ---- Leaves --------------------------------------------------------------------------

void CEditLeafElement::AppendPlainText(char** sink, bool atEnd) {
  // By default a leaf counts as one blank, left out at the end of the text.
  if (!atEnd) EditAppendText(sink, " ", 1);
}

// Covers the leaf alone, whereas the base version runs on to the next caret leaf.
bool CEditLeafElement::OwnRange(CEditSelection* out) {
  out->start = {this, 0, false};
  out->end = {this, GetLen(), false};
  out->fromStart = false;
  return true;
}

// An empty text takes the caret just when no other text precedes it in its container. Of two empty
// texts in a paragraph the first is accepted and the second is not; leaves other than text are
// accepted.
bool CEditLeafElement::IsAcceptableForCaret() {
  if (!IsText() || GetLen() > 0) return true;
  CEditContainerElement* c = GetContainer();
  if (!c) return true;
  auto isText = [](CEditElement* e, void*) { return e->IsText(); };
  return SearchBackwardWithin(isText, nullptr, c) == nullptr;
}

bool CEditLeafElement::StartsParagraph() { return PreviousCaretLeaf() == nullptr; }

// An offset past the end counts as the end, so it cannot yield an index inside the next leaf.
int32_t CEditLeafElement::IndexOfPoint(int32_t offset) {
  int32_t len = GetLen();
  if (offset > len) offset = len;
  return CEditElement::IndexOfPoint(offset);
}

// Clamps to the leaf: with length 5, -1 gives 0, 3 stays 3, and 9 gives 5.
CEditInsertPoint CEditLeafElement::PointAtIndex(int32_t index, bool stickyAfter) {
  int32_t len = GetLen();
  return {this, index < len ? (index < 0 ? 0 : index) : len, stickyAfter};
}

// ---- The element stream ------------------------------------------------------------

CEditElement* CEditElement::ReadElement(IStreamIn* stream, CEditDocument* document) {
  // Limits the nesting a stream can ask for, since each level recurses through ReadChildRecords.
  // Null also ends the parent's list of children.
  if (readDepth_ >= kMaxStreamDepth) return nullptr;
  int32_t kind = stream->ReadInt32();
  if (stream->Truncated()) return nullptr;
  CEditElement* element = EditMakeElementFromStream(kind, stream, document);
  if (!element) return nullptr;
  // The constructor may have run off the end of the stream, so the half-read element is discarded.
  if (stream->Truncated()) {
    delete element;
    return nullptr;
  }
  // Counts a level while the children are read and must come back down afterwards, or later reads
  // on this thread would start too deep.
  readDepth_++;
  element->ReadChildRecords(stream, document);
  readDepth_--;
  return element;
}
