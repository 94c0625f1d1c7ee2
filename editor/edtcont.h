// Paragraph containers and lists: a container holds the leaves of one
// paragraph (P, H1-H6, ADDRESS, PRE, LI, DT, DD, or the implicit paragraph
// ZQDT for text no paragraph tag enclosed); a list holds containers and
// further lists. A container's alignment is written as a DIV or CENTER
// around it, never as its own ALIGN.
#pragma once

#include "editor/edtele.h"

struct EditContainerProps {
  int32_t alignment = 1;
  char* extra = nullptr;
};
void FreeContainerProps(EditContainerProps* props);

class CEditContainerElement : public CEditElement {
 public:
  // An implicit paragraph.
  static CEditContainerElement* NewImplicit(CEditElement* parent, int defaultAlignment);
  // From a parser tag; P when there is none.
  CEditContainerElement(CEditElement* parent, const PARSE_Tag* tag, int charset, int defaultAlignment);
  CEditContainerElement(IStreamIn* stream, CEditDocument* document);
  // A container of the tag type with the given alignment (tests, clones).
  CEditContainerElement(CEditElement* parent, int tagType, int alignment = -1);

  bool IsContainer() override { return true; }
  bool IsParagraphHolder() override { return false; }
  bool AcceptsChild(CEditElement* child) override { return child->IsLeaf(); }
  int32_t ElementKind() override { return eContainerElementKind; }
  void ReadChildRecords(IStreamIn* stream, CEditDocument* document) override;
  PARSE_Tag* MakeStartTags(int32_t offset) override;
  PARSE_Tag* MakeEndTag() override;
  void WriteStartTag(CPrintState* ps) override;
  void WriteEndTag(CPrintState* ps) override;
  void WriteRecord(IStreamOut* stream) override;
  bool WritesOwnRecord(const CEditSelection&, const CEditSelection&) override { return true; }
  void AppendPlainText(char** sink, bool atEnd) override;
  CEditElement* Clone(CEditElement* parent) override;
  int32_t IndexSpan() override { return CEditElement::IndexSpan() + 1; }
  void CompleteLoad(CEditDocument* document) override;
  CEditElement* FixContainers(CEditDocument* document) override;

  EditContainerProps* GetData();
  void SetData(const EditContainerProps* props);
  void SetAlignment(int alignment);
  void SetAlignmentIfNoText(int alignment);
  void CopyContainerAttributes(CEditContainerElement* other);
  int Alignment() const { return alignment_; }
  int DefaultAlignment() const { return defaultAlignment_; }
  void SetDefaultAlignment(int alignment) { defaultAlignment_ = alignment; }
  bool IsEmpty();
  bool HasExtraAttributes();
  bool IsImplicit() const { return TagType() == P_ZQDT; }
  void SetEndTagSeen(bool seen) { endTagSeen_ = seen; }
  bool EndTagSeen() const { return endTagSeen_; }
  // What is written in front of an implicit paragraph, 0 to 6.
  int SeparatorKind();
  bool IsSuppressedFirstInCell();

  static bool CompatibleAlignments(int a, int b);

 private:
  void ParseTag(const PARSE_Tag* tag, int charset, EditContainerProps* props);
  int32_t alignment_ = -1;
  int32_t defaultAlignment_ = -1;
  bool conversion_ = false;
  bool endTagSeen_ = false;
};

struct EditListProps {
  uint8_t listTag = P_UNUM_LIST;
  bool compact = false;
  int32_t style = 0;
  int32_t start = 1;
  char* listText = nullptr;
  char* extra = nullptr;
};
void FreeListProps(EditListProps* props);

class CEditListElement : public CEditElement {
 public:
  CEditListElement(CEditElement* parent, const PARSE_Tag* tag, int charset);
  CEditListElement(CEditElement* parent, int tagType, const char* tagData = nullptr);
  CEditListElement(IStreamIn* stream, CEditDocument* document) : CEditElement(stream, document) {}
  ~CEditListElement() override;

  bool IsList() override { return true; }
  int32_t ElementKind() override { return eListElementKind; }
  CEditElement* Clone(CEditElement* parent) override;

  EditListProps* GetData();
  void SetData(const EditListProps* props);
  bool IsMailQuote();
  // A quoted message's base address, which its relative links resolve against.
  const char* ListText() const { return listText_; }
  void SetListText(const char* text);

 private:
  char* listText_ = nullptr;
};

// A DIV: its alignment moves to the containers inside; it is written only
// when it keeps an alignment or other attributes.
struct EditDivisionProps {
  int32_t alignment = -1;
  char* extra = nullptr;
};

class CEditDivisionElement : public CEditElement {
 public:
  CEditDivisionElement(CEditElement* parent, const PARSE_Tag* tag) : CEditElement(parent, tag) {}
  CEditDivisionElement(IStreamIn* stream, CEditDocument* document) : CEditElement(stream, document) {}
  bool IsDivision() override { return true; }
  bool AcceptsChild(CEditElement* child) override { return !child->IsLeaf(); }
  int32_t ElementKind() override { return eDivisionElementKind; }
  void WriteStartTag(CPrintState* ps) override;
  void WriteEndTag(CPrintState* ps) override;

  // Caller frees extra.
  EditDivisionProps GetData();
  void SetData(const EditDivisionProps& props);
  int GetAlignment();
  void ClearAlignment();
  bool HasData();
};
