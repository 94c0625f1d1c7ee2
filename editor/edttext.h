// Text runs: a leaf holding characters with one character format. A
// paragraph with mixed formatting is a sequence of runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "editor/edtcolor.h"
#include "editor/edtele.h"

// Character-format bits, shared with the property records and the front end.
enum : uint32_t {
  TF_BOLD = 0x1,
  TF_ITALIC = 0x2,
  TF_FIXED = 0x4,
  TF_SUPER = 0x8,
  TF_SUB = 0x10,
  TF_STRIKEOUT = 0x20,
  TF_BLINK = 0x40,
  TF_FONT_COLOR = 0x80,
  TF_FONT_SIZE = 0x100,
  TF_HREF = 0x200,
  TF_SERVER = 0x400,
  TF_SCRIPT = 0x800,
  TF_STYLE = 0x1000,
  TF_UNDERLINE = 0x2000,
  TF_FONT_FACE = 0x4000,
  TF_NOBREAK = 0x8000,
  TF_SPELL = 0x10000,
  TF_INLINEINPUT = 0x20000,
  TF_INLINEINPUTTHICK = 0x40000,
  TF_INLINEINPUTDOTTED = 0x80000,
  TF_FONT_WEIGHT = 0x100000,
  TF_FONT_POINT_SIZE = 0x200000,
};

class CEditTextElement : public CEditLeafElement {
 public:
  CEditTextElement(CEditElement* parent, const char* text = nullptr);
  CEditTextElement(IStreamIn* stream, CEditDocument* document);
  ~CEditTextElement() override;

  bool IsText() override { return true; }
  int32_t ElementKind() override { return eTextElementKind; }
  int LayoutType() const override { return kLayoutText; }
  int32_t GetLen() override;
  bool LayoutItemAndOffset(int32_t offset, bool stickyAfter, LO_Item** item, int32_t* itemOffset) override;
  void RemoveCharAt(CEditDocument* document, int32_t offset) override;
  CEditLeafElement* CopyFormatOnly(CEditElement* parent) override;
  void SetLink(EditLinkRecord* link) override;
  EditLinkRecord* GetLink() override { return link_; }
  CEditElement* CutLeaf(int32_t offset) override;
  PARSE_Tag* MakeStartTags(int32_t offset) override;
  void WriteStartTag(CPrintState* ps) override;
  void WriteRecord(IStreamOut* stream) override;
  void WriteSelectedRecords(IStreamOut* stream, const CEditSelection& selection) override;
  void AppendPlainText(char** sink, bool atEnd) override;
  bool Reduce() override;
  CEditElement* Clone(CEditElement* parent) override;

  virtual void WriteTextRun(CPrintState* ps, bool trim);
  virtual void WriteLiteralText(CPrintState* ps);

  const char* GetText() const { return text_; }
  void SetText(const char* text, bool convert = false, int charset = 2);
  void SetColor(EditColor color);
  EditColor GetColor() const { return color_; }
  void SetFontSize(int size);
  int GetFontSize();
  void SetFontFace(const char* face);
  const char* GetFontFace() const { return face_; }
  void SetFontWeight(int16_t weight);
  int16_t GetFontWeight() const { return weight_; }
  void SetPointSize(int16_t size);
  int16_t GetPointSize() const { return pointSize_; }
  void ClearFormatting();
  uint32_t Flags() const { return flags_; }
  void SetFlags(uint32_t flags) { flags_ = flags; }
  void AddFlags(uint32_t flags) { flags_ |= flags; }
  // Inserts at a byte offset; the bytes inserted, 0 when memory is short.
  int32_t InsertTypedText(int32_t offset, const char* characters);
  int32_t InsertTypedChar(int32_t offset, char c);
  // The text as layout shows it: blanks that would collapse become
  // non-breaking spaces. A shared buffer; null for an empty run.
  const char* GetDisplayText();
  const char* DescribeFormat();
  // The next caret-acceptable text run of the same paragraph.
  CEditTextElement* NextTextInParagraph();
  // Whether this run's value bits equal the other's for the given bit.
  bool SameValue(uint32_t bit, CEditTextElement* other);

 private:
  void CopyFormatTo(CEditTextElement* to) const;
  char* text_ = nullptr;
  // strlen(text_), kept: the caret's searches ask for it at every run.
  int32_t length_ = 0;
  int32_t capacity_ = 0;
  uint32_t flags_ = 0;
  int32_t fontSize_ = 3;
  EditColor color_;
  EditLinkRecord* link_ = nullptr;
  char* face_ = nullptr;
  int16_t weight_ = 400;
  int16_t pointSize_ = 0;
};

bool IsMarkedMisspelled(CEditElement* element);

// Closes the writer's open format tags down to the given depth, innermost
// first (a leaf that must not stand inside one of them).
void EditCloseFormatsFrom(CPrintState* ps, size_t from);
