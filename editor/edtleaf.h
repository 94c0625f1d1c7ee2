// The small leaves and structural classes: horizontal rules, line breaks,
// selection markers, the end-of-document leaf and the container that holds
// it; and the check of a tag typed by the user.
#pragma once

#include "editor/edtcont.h"
#include "editor/edtele.h"

struct EditRuleProps {
  int32_t alignment = 0;
  int32_t size = 2;
  int32_t width = 100;
  bool widthPercent = true;
  bool noShade = false;
  char* extra = nullptr;
};
void FreeRuleProps(EditRuleProps* props);

class CEditHorizRuleElement : public CEditLeafElement {
 public:
  CEditHorizRuleElement(CEditElement* parent, const PARSE_Tag* tag);
  CEditHorizRuleElement(IStreamIn* stream, CEditDocument* document) : CEditLeafElement(stream, document) {}
  bool IsHorizRule() override { return true; }
  bool BreaksAfter() override { return true; }
  bool BreaksBefore() override { return true; }
  int32_t ElementKind() override { return eHorizRuleElementKind; }
  int LayoutType() const override { return kLayoutRule; }
  EditRuleProps* ReadRuleProps();
  void ApplyRuleProps(const EditRuleProps* props);
};

class CEditBreakElement : public CEditLeafElement {
 public:
  CEditBreakElement(CEditElement* parent, const PARSE_Tag* tag);
  CEditBreakElement(IStreamIn* stream, CEditDocument* document) : CEditLeafElement(stream, document) {}
  bool IsBreak() override { return true; }
  bool BreaksAfter() override { return true; }
  int32_t ElementKind() override { return eBreakElementKind; }
  int LayoutType() const override { return kLayoutBreak; }
  void WriteStartTag(CPrintState* ps) override;
};

// A selection marker the loader leaves where a selection comment stood.
class CEditInternalAnchorElement : public CEditLeafElement {
 public:
  explicit CEditInternalAnchorElement(CEditElement* parent) : CEditLeafElement(parent, -1) {}
  void WriteStartTag(CPrintState*) override {}
  void WriteEndTag(CPrintState*) override {}
  void WriteRecord(IStreamOut*) override {}
  bool WritesOwnRecord(const CEditSelection&, const CEditSelection&) override { return false; }
  bool Reduce() override { return false; }
  int32_t ElementKind() override { return eInternalAnchorElementKind; }
  void AttachLayoutItem(int32_t, int, LO_Item*) override {}
  LO_Item* DetachLayoutItem(int32_t, LO_Item* item) override { return item; }
  LO_Item* LayoutItemOf() override { return nullptr; }
  bool LayoutItemAndOffset(int32_t, bool, LO_Item** item, int32_t*) override {
    *item = nullptr;
    return false;
  }
};

// The leaf that ends the document.
class CEditEndElement : public CEditHorizRuleElement {
 public:
  explicit CEditEndElement(CEditElement* parent)
      : CEditHorizRuleElement(parent, static_cast<const PARSE_Tag*>(nullptr)) {}
  int32_t ElementKind() override { return eEndElementKind; }
  void WriteStartTag(CPrintState*) override {}
  void WriteEndTag(CPrintState*) override {}
  void WriteRecord(IStreamOut*) override {}
  bool WritesOwnRecord(const CEditSelection&, const CEditSelection&) override { return false; }
};

class CEditEndContainerElement : public CEditContainerElement {
 public:
  explicit CEditEndContainerElement(CEditElement* parent);
  bool AcceptsChild(CEditElement* child) override { return child->ElementKind() == eEndElementKind; }
  bool IsEndContainer() override { return true; }
  void WriteStartTag(CPrintState*) override {}
  void WriteEndTag(CPrintState*) override {}
  void WriteRecord(IStreamOut*) override {}
  bool WritesOwnRecord(const CEditSelection&, const CEditSelection&) override { return false; }
  CEditElement* FixContainers(CEditDocument*) override { return this; }
};

// 0 for a valid tag text, else 1 no "<", 2 no ">", 3 an open quote, 4 text
// after the ">" (or a bad comment), 5 a blank after the "<".
int ValidateTagText(const char* text, bool attributesOnly);
bool IsScriptStyleServerBlock(const char* text);

// A tag the editor cannot edit, shown as an icon. Its tag data holds the
// represented tag's text without "<" (and "/"); represented type 255 means
// the tag's name is part of that text.
class CEditIconElement : public CEditLeafElement {
 public:
  enum { kNamedAnchor = 0, kUnsupportedTag = 2, kUnsupportedEndTag = 3 };
  CEditIconElement(CEditElement* parent, int iconKind, PARSE_Tag* tag);
  CEditIconElement(IStreamIn* stream, CEditDocument* document);
  ~CEditIconElement() override;
  bool IsIcon() override { return true; }
  int32_t ElementKind() override { return eIconElementKind; }
  int LayoutType() const override { return kLayoutImage; }
  PARSE_Tag* MakeStartTags(int32_t offset) override;
  void WriteStartTag(CPrintState* ps) override;
  void WriteEndTag(CPrintState* ps) override;
  void WriteRecord(IStreamOut* stream) override;
  bool IsUnsupportedTagIcon() override { return iconKind_ == kUnsupportedTag || iconKind_ == kUnsupportedEndTag; }
  bool IsComment() override;
  bool IsCommentWithPrefix(const char* text) override;

  void BuildIconText(const PARSE_Tag* tag);
  // "<", "/" for an end tag, then the tag data; caller frees.
  char* GetIconTagText();
  // The icon stands for a tag typed as text instead (the tag's text holds
  // its name, without "<" or "</").
  void SetIconTag(const PARSE_Tag* tag);
  // The (MIME type, address) pairs of the tag's "localdata" attribute, the
  // local files it refers to; their number. FreeLocalData frees them.
  int32_t GetLocalData(char*** types, char*** addresses);
  static void FreeLocalData(char** types, char** addresses, int32_t count);
  // The parser tag takes the icon's IMG tag; its old contents are freed.
  void AdoptParserTag(PARSE_Tag* tag);
  const char* DisplayText() const { return displayText_; }
  int RepresentedType() const { return static_cast<int8_t>(representedType_); }
  bool IsEndTag() const { return endTag_; }
  // The icon stands for an IMG or IMAGE tag.
  bool IsImageTag() const;

 protected:
  void SetDisplayText(const char* text);
  void SetRepresentedType(int type) { representedType_ = static_cast<uint8_t>(type); }

 private:
  uint8_t representedType_ = 255;
  int32_t iconKind_ = kUnsupportedTag;
  bool endTag_ = false;
  char* displayText_ = nullptr;
};
