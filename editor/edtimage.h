// Images: the size and alignment layout and the writer need are fields;
// every other attribute lives in one attribute text in HTML syntax.
#pragma once

#include <string>

#include "editor/edtele.h"
#include "editor/edtpath.h"

struct EditImageProps {
  bool isMap = false;
  int32_t alignment = -1;
  char* address = nullptr;
  char* lowAddress = nullptr;
  char* name = nullptr;
  char* altText = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  bool widthPercent = false;
  bool heightPercent = false;
  int32_t hSpace = 0;
  int32_t vSpace = 0;
  int32_t border = -1;  // -1: no BORDER attribute
  bool noSave = false;
  int32_t naturalWidth = 0;
  int32_t naturalHeight = 0;
  EditLinkProps* link = nullptr;
  char* extra = nullptr;
};
EditImageProps* NewImageProps();
EditImageProps* CopyImageProps(const EditImageProps* props);
void FreeImageProps(EditImageProps* props);

class CEditImageElement : public CEditLeafElement {
 public:
  CEditImageElement(CEditElement* parent, const PARSE_Tag* tag, int charset, EditLinkRecord* link);
  CEditImageElement(IStreamIn* stream, CEditDocument* document);
  ~CEditImageElement() override;

  bool IsImage() override { return true; }
  int32_t ElementKind() override { return eImageElementKind; }
  int LayoutType() const override { return kLayoutImage; }
  PARSE_Tag* MakeStartTags(int32_t offset) override;
  void WriteStartTag(CPrintState* ps) override;
  void WriteRecord(IStreamOut* stream) override;
  void AttachLayoutItem(int32_t editOffset, int layoutType, LO_Item* item) override;
  void CompleteLoad(CEditDocument* document) override;
  bool LayoutItemAndOffset(int32_t offset, bool stickyAfter, LO_Item** item, int32_t* itemOffset) override;
  void SetLink(EditLinkRecord* link) override;
  EditLinkRecord* GetLink() override { return link_; }

  static EditImageProps* ParseImageProps(const PARSE_Tag* tag, int charset);
  EditImageProps* ReadImageProps();
  void ApplyImageProps(const EditImageProps* props);
  // SRC and LOWSRC resolved against the base; whether either changed.
  bool MakeAddressesAbsolute(const char* base);
  // Null for an empty text. Without the writing flag the border is always
  // written (-1 standing for none).
  static char* ImageAttributeText(const EditImageProps* props, bool writing);
  bool HasHeight() const { return height_ > 0; }
  int32_t Alignment() const { return alignment_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  bool SizeGiven() const { return sizeGiven_; }
  bool Placeholder() const { return placeholder_; }
  const char* AttributeText() const { return attributes_; }
  // The picture's own size in pixels, once known, for a picture whose tag
  // gave none; the HTML written stays without it. False when nothing
  // changed.
  bool TakeNaturalSize(int32_t width, int32_t height, int32_t factorX, int32_t factorY);

 private:
  // The IMG tag's text with the size as the element has it; layout's form
  // clamps percentages and shows an image without a height at the
  // placeholder size.
  std::string ImageTagText(bool forLayout);
  // The stored attribute text, with the addresses of a page never saved
  // made absolute against its base: layout knows only the address the page
  // was opened from, which no local name resolves against.
  std::string LayoutAttributes();

  int32_t alignment_ = -1;
  char* attributes_ = nullptr;
  int32_t height_ = 0;
  int32_t width_ = 0;
  EditLinkRecord* link_ = nullptr;
  bool sizeGiven_ = false;
  bool placeholder_ = false;
  bool widthPercent_ = false;
  bool heightPercent_ = false;
};
