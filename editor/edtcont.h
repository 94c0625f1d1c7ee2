// Paragraph containers and lists: a container holds the leaves of one
// paragraph (P, H1-H6, ADDRESS, PRE, LI, DT, DD, ZQDT ...); a list holds
// containers and further lists.
#pragma once

#include "editor/edtele.h"

class CEditContainerElement : public CEditElement {
 public:
  CEditContainerElement(CEditElement* parent, int tagType, const char* tagData = nullptr, int alignment = -1);
  CEditContainerElement(CEditElement* parent, const PARSE_Tag* tag, int defaultAlignment);
  CEditContainerElement(IStreamIn* stream, CEditDocument* document);

  bool IsContainer() override { return true; }
  bool IsParagraphHolder() override { return false; }
  bool AcceptsChild(CEditElement* child) override { return child->IsLeaf(); }
  int32_t ElementKind() override { return eContainerElementKind; }
  void ReadChildRecords(IStreamIn* stream, CEditDocument* document) override;
  void WriteRecord(IStreamOut* stream) override;
  bool WritesOwnRecord(const CEditSelection&, const CEditSelection&) override { return true; }
  void AppendPlainText(char** sink, bool atEnd) override;
  CEditElement* Clone(CEditElement* parent) override;

  int Alignment() const { return alignment_; }
  int DefaultAlignment() const { return defaultAlignment_; }
  void SetAlignment(int alignment) { alignment_ = alignment; }
  // No children, or only one empty text run.
  bool IsEmpty();

 private:
  int32_t defaultAlignment_ = -1;
  int32_t alignment_ = -1;
};
