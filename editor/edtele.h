// Edit elements: the nodes of an edit document's tree. A parent owns its
// children, which form a singly linked list in document order; every node
// has a parser tag type (105 the root, 255 read as -1 for the selection
// markers) and the attribute text of its start tag. The element stream is
// the byte form subtrees travel in through the editor's own clipboard data.
#pragma once

#include <cstdint>
#include <vector>

#include "layout/pa_parse.h"

class CEditDocument;
class CEditElement;
class CEditLeafElement;
class CEditContainerElement;
class IStreamIn;
class IStreamOut;
struct EditLinkRecord;
union LO_Item;

// Layout types the leaves accept.
inline constexpr int kLayoutText = 1, kLayoutBreak = 2, kLayoutRule = 3, kLayoutImage = 4;

inline constexpr int kEditRootTagType = 105;
inline constexpr int kEditTagSetBits = 106;

enum EditElementKind : int32_t {
  eElementKind = 1,
  eTextElementKind = 2,
  eImageElementKind = 3,
  eHorizRuleElementKind = 4,
  eBreakElementKind = 5,
  eContainerElementKind = 6,
  eIconElementKind = 7,
  eTargetElementKind = 8,
  eListElementKind = 9,
  eEndElementKind = 10,
  eTableElementKind = 11,
  eTableRowElementKind = 12,
  eTableCellElementKind = 13,
  eCaptionElementKind = 14,
  eLayerElementKind = 15,
  eDivisionElementKind = 16,
  eInternalAnchorElementKind = 17,
};

// ---- Tag-type sets ---------------------------------------------------------
// Bit sets over parser tag types; a negative type is in no set.
class CBitArray {
 public:
  // size 0 keeps the current bytes; growing keeps the old bits.
  void TagBitSet(int32_t size, int first, ...);
  void ClearBits();
  bool operator[](int bit) const { return bit >= 0 && bit < size_ && (bytes_[bit / 8] & (1 << (bit % 8))) != 0; }
  ~CBitArray();

 private:
  uint8_t* bytes_ = nullptr;
  int32_t size_ = 0;
};

struct EditTagSets {
  CBitArray endTagOptional, paragraph, leaf, characterFormat, list, icon, bodyStart, paragraphOrTitle, blockBreak,
      preformatted, heading, tableStructure, lineBreakAfter, paragraphLike, headingOrPre, container;
};
// Built once per process on first use.
void EDIT_InitTagSets();
const EditTagSets& EditTags();

// ---- Positions ---------------------------------------------------------------
struct CEditInsertPoint {
  CEditLeafElement* element = nullptr;
  int32_t offset = 0;
  bool stickyAfter = false;
  bool operator==(const CEditInsertPoint& o) const { return element == o.element && offset == o.offset; }
  // Document order; both points must be in one tree.
  bool IsBefore(const CEditInsertPoint& o) const;
};

struct CEditSelection {
  CEditInsertPoint start, end;
  bool fromStart = false;
  bool IsEmpty() const { return start == end; }
  bool Intersects(const CEditSelection& o) const;
  bool Contains(const CEditSelection& o) const;
};

// The HTML writer's state as elements see it: where output goes and how
// long the current line is.
class CEditTextElement;
struct CPrintState {
  IStreamOut* out = nullptr;
  int32_t textLength = 0;
  CEditDocument* document = nullptr;
  int charset = 2;
  // Format tags open in the output: the bit and the run that opened it.
  struct OpenFormat {
    uint32_t bit;
    CEditTextElement* run;
  };
  std::vector<OpenFormat> formats;
};

using EditPredicate = bool (*)(CEditElement* element, void* data);

// ---- The base element ----------------------------------------------------------
class CEditElement {
 public:
  CEditElement(CEditElement* parent, int tagType, const char* tagData = nullptr);
  CEditElement(CEditElement* parent, const PARSE_Tag* tag);
  CEditElement(IStreamIn* stream, CEditDocument* document);
  CEditElement(const CEditElement&) = delete;
  CEditElement& operator=(const CEditElement&) = delete;

  virtual ~CEditElement();
  virtual void ReadChildRecords(IStreamIn* stream, CEditDocument* document);
  virtual bool AcceptsChild(CEditElement* child);
  virtual int InheritedAlignment();
  virtual int InheritedVAlignment();
  virtual void SetSize(bool widthPercent, int32_t width, bool heightPercent, int32_t height);
  virtual bool IsLeaf() { return false; }
  virtual bool IsRoot() { return false; }
  virtual bool IsContainer() { return false; }
  virtual bool IsList() { return false; }
  virtual bool IsBreak() { return false; }
  virtual bool IsHorizRule() { return false; }
  virtual bool BreaksAfter() { return false; }
  virtual bool BreaksBefore() { return false; }
  virtual bool IsImage() { return false; }
  virtual bool IsIcon() { return false; }
  virtual bool IsReservedTest() { return false; }
  virtual bool IsSubDoc() { return false; }
  virtual bool IsTable() { return false; }
  virtual bool IsTableRow() { return false; }
  virtual bool IsTableCell() { return false; }
  virtual bool IsCaption() { return false; }
  virtual bool IsText() { return false; }
  virtual bool IsLayer() { return false; }
  virtual bool IsDivision() { return false; }
  virtual bool IsEndContainer() { return false; }
  virtual bool IsParagraphHolder();
  virtual PARSE_Tag* MakeStartTags(int32_t offset);
  virtual PARSE_Tag* MakeEndTag();
  virtual void WriteStartTag(CPrintState* ps);
  virtual void WriteEndTag(CPrintState* ps);
  virtual void WriteRecord(IStreamOut* stream);
  virtual void WriteSelectedRecords(IStreamOut* stream, const CEditSelection& selection);
  virtual bool WritesOwnRecord(const CEditSelection& own, const CEditSelection& selection);
  virtual void AppendPlainText(char** sink, bool atEnd);
  virtual int32_t ElementKind() { return eElementKind; }
  virtual bool Reduce();
  virtual bool OwnRange(CEditSelection* out);
  virtual CEditElement* Split(CEditElement* child, CEditElement* carried, EditPredicate predicate, void* data);
  virtual CEditElement* Clone(CEditElement* parent);
  virtual void Unlink();
  virtual void Merge(CEditElement* other, bool mergeAttributes = true);
  virtual bool StartsParagraph();
  virtual CEditElement* CutLeaf(int32_t offset);
  virtual CEditInsertPoint PointAtIndex(int32_t index, bool stickyAfter);
  virtual int32_t IndexOfPoint(int32_t offset);
  virtual int32_t IndexOfChild(CEditElement* child);
  virtual int32_t IndexSpan();
  virtual void CompleteLoad(CEditDocument* document);
  virtual CEditElement* FixContainers(CEditDocument* document);
  virtual void Finalize();

  // ---- Fields ----
  int TagType() const { return static_cast<int8_t>(tagType_); }
  void SetTagType(int type) { tagType_ = static_cast<uint8_t>(type); }
  CEditElement* Parent() const { return parent_; }
  CEditElement* Next() const { return next_; }
  CEditElement* Child() const { return child_; }
  const char* TagData() const { return tagData_; }
  // Copies the text; null or an empty text clears it.
  void SetTagData(const char* text);
  // Fills a parser tag for this element with a copy of the text.
  void SetTagData(PARSE_Tag* tag, const char* text);

  // ---- Tree ----
  void InsertAfter(CEditElement* sibling);
  void InsertBefore(CEditElement* sibling);
  void PrependUnder(CEditElement* parent);
  void AppendUnder(CEditElement* parent);
  CEditElement* GetPreviousSibling() const;
  CEditElement* GetLastChild() const;
  CEditElement* DeepestFirstDescendant();
  CEditElement* DeepestLastDescendant();
  CEditElement* GetTopmost();
  bool IsInPreformatted() const;
  int GetDefaultFontSize();

  CEditContainerElement* GetContainer();
  CEditContainerElement* GetParentContainer();
  CEditElement* GetTableCell(bool boundBySubDoc = true);
  CEditElement* GetTableRow(bool boundBySubDoc = true);
  CEditElement* GetTable(bool boundBySubDoc = true);
  CEditElement* GetLayer();
  CEditElement* GetTableOrLayer();
  CEditElement* GetOutermostTableOrLayer();
  CEditElement* GetSubDoc();
  CEditElement* GetInnerSubDoc();
  CEditElement* GetInnerSubDocOrLayer();
  CEditElement* GetRoot();
  // The nearest quoted message (a cite BLOCKQUOTE) around the element.
  class CEditListElement* GetMailQuote();
  CEditDocument* GetEditDocument();
  int GetDocumentCharset();
  CEditContainerElement* GetPreviousContainer();
  CEditContainerElement* GetNextContainer();

  CEditElement* SearchForward(EditPredicate predicate, void* data = nullptr);
  CEditElement* SearchBackward(EditPredicate predicate, void* data = nullptr);
  // The same, never leaving the bound (an ancestor, or null for none).
  CEditElement* SearchForwardWithin(EditPredicate predicate, void* data, CEditElement* bound);
  CEditElement* SearchBackwardWithin(EditPredicate predicate, void* data, CEditElement* bound);
  CEditLeafElement* PreviousLeaf();
  CEditLeafElement* NextLeaf();
  CEditLeafElement* PreviousCaretLeaf();
  CEditLeafElement* NextCaretLeaf();
  static CEditElement* CommonAncestor(CEditElement* a, CEditElement* b);
  CEditElement* CloneChainBelow(int tagType);
  static bool DeleteUpward(CEditElement* element, CEditElement* watch);
  bool GetIntersection(const CEditSelection& selection, CEditSelection* out);

  bool IsEndElement() { return ElementKind() == eEndElementKind; }
  bool IsTarget() { return ElementKind() == eTargetElementKind; }
  bool HasParagraphOrTitleTag() const { return EditTags().paragraphOrTitle[TagType()]; }
  bool IsTextTag() const { return TagType() == P_TEXT; }

  // ---- The element stream ----
  // Reads one record and its children; null at an end marker, an unknown
  // kind, damaged data or nesting deeper than kMaxStreamDepth.
  static CEditElement* ReadElement(IStreamIn* stream, CEditDocument* document);
  static constexpr int kMaxStreamDepth = 256;

 protected:
  // The start tag's text: the data, blank-trimmed in place.
  void WriteTagWithData(CPrintState* ps, const char* name);

 private:
  void Link(CEditElement* parent);
  static thread_local int readDepth_;

  uint8_t tagType_;
  CEditElement* parent_ = nullptr;
  CEditElement* next_ = nullptr;
  CEditElement* child_ = nullptr;
  char* tagData_ = nullptr;
  CEditElement* prev_ = nullptr;
  CEditElement* lastChild_ = nullptr;
  friend class CEditContainerElement;
};

// The abstract base of all leaves; its length is 1 until its one character
// is deleted. Text runs answer their text length instead.
class CEditLeafElement : public CEditElement {
 public:
  using CEditElement::CEditElement;
  ~CEditLeafElement() override;
  // Layout is freeing the element: the leaf whose first element it is lets
  // it go (found without reading the element's editor link, which may name
  // a leaf deleted since).
  static void ForgetLayoutItem(LO_Item* item);
  bool IsLeaf() override { return true; }
  bool AcceptsChild(CEditElement*) override { return false; }
  bool IsParagraphHolder() override { return false; }
  void AppendPlainText(char** sink, bool atEnd) override;
  bool OwnRange(CEditSelection* out) override;
  bool StartsParagraph() override;
  int32_t IndexOfPoint(int32_t offset) override;
  int32_t IndexSpan() override { return GetLen(); }
  CEditInsertPoint PointAtIndex(int32_t index, bool stickyAfter) override;

  virtual int32_t GetLen() { return leafLength_; }
  // The layout type this leaf is shown by; 0 accepts none.
  virtual int LayoutType() const { return 0; }
  // Layout stamps each element it makes for the leaf with (leaf, offset);
  // the leaf keeps the first.
  virtual void AttachLayoutItem(int32_t editOffset, int layoutType, LO_Item* item);
  virtual LO_Item* DetachLayoutItem(int32_t editOffset, LO_Item* item);
  virtual LO_Item* LayoutItemOf() { return layoutItem_; }
  virtual bool LayoutItemAndOffset(int32_t offset, bool stickyAfter, LO_Item** item, int32_t* itemOffset);
  virtual void RemoveCharAt(CEditDocument* document, int32_t offset);
  // A new empty text run (with this run's format, for a text run).
  virtual CEditLeafElement* CopyFormatOnly(CEditElement* parent);
  virtual void SetLink(EditLinkRecord*) {}
  virtual EditLinkRecord* GetLink() { return nullptr; }
  virtual bool IsUnsupportedTagIcon() { return false; }
  virtual bool IsComment() { return false; }
  virtual bool IsCommentWithPrefix(const char*) { return false; }
  CEditElement* CutLeaf(int32_t offset) override;
  PARSE_Tag* MakeStartTags(int32_t offset) override;

  // Not text, or non-empty text, or an empty text run no other text
  // precedes in its container.
  bool IsAcceptableForCaret();

 protected:
  // Every change of the first layout element goes through here, so that
  // ForgetLayoutItem finds the leaf.
  void SetLayoutItem(LO_Item* item);
  int32_t leafLength_ = 1;
  LO_Item* layoutItem_ = nullptr;
};

// A nested document area whose children are paragraph-level.
class CEditSubDocElement : public CEditElement {
 public:
  using CEditElement::CEditElement;
  bool IsSubDoc() override { return true; }
  bool AcceptsChild(CEditElement* child) override { return !child->IsLeaf(); }
  bool Reduce() override { return false; }
  void CompleteLoad(CEditDocument* document) override;
};

class CEditRootDocElement : public CEditSubDocElement {
 public:
  explicit CEditRootDocElement(CEditDocument* document)
      : CEditSubDocElement(nullptr, kEditRootTagType), document_(document) {}
  bool IsRoot() override { return true; }
  bool WritesOwnRecord(const CEditSelection&, const CEditSelection&) override { return false; }
  // The document frame around the body.
  void WriteStartTag(CPrintState* ps) override;
  void WriteEndTag(CPrintState* ps) override;
  // Ends the tree with the end container and its end element, once.
  void CompleteLoad(CEditDocument* document) override;
  CEditDocument* Document() const { return document_; }

 private:
  CEditDocument* document_;
};

// The element of a stream record's kind, its own fields read; null for a
// kind that no record is written for, 0 among them.
CEditElement* EditMakeElementFromStream(int32_t kind, IStreamIn* stream, CEditDocument* document);

// Appends text to a malloc'ed string (null starts one).
void EditAppendText(char** sink, const char* text, int32_t length);
