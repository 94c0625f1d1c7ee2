// Named anchors (A NAME), shown as icons, and layers. A layer stands in the
// tree as a META tag so that layout does not lay it out as a layer; it is
// written as LAYER.
#pragma once

#include "editor/edtleaf.h"

struct EditTargetData {
  char* name = nullptr;
  char* extra = nullptr;
};
void FreeTargetData(EditTargetData* data);

class CEditTargetElement : public CEditIconElement {
 public:
  CEditTargetElement(CEditElement* parent, PARSE_Tag* tag, int charset);
  CEditTargetElement(IStreamIn* stream, CEditDocument* document) : CEditIconElement(stream, document) {}
  int32_t ElementKind() override { return eTargetElementKind; }

  // The caller frees the fields.
  EditTargetData ReadTargetName(int charset);
  void ApplyTargetName(const EditTargetData& data);
  // A copy the caller frees, or null.
  char* GetTargetName();
  void SetTargetName(const char* name, int charset);
};

struct EditLayerData {
  char* attributes = nullptr;
};

class CEditLayerElement : public CEditElement {
 public:
  // A new layer without attributes.
  CEditLayerElement();
  CEditLayerElement(CEditElement* parent, const PARSE_Tag* tag);
  CEditLayerElement(IStreamIn* stream, CEditDocument* document) : CEditElement(stream, document) {}
  bool AcceptsChild(CEditElement* child) override { return child->IsContainer(); }
  bool IsLayer() override { return true; }
  int32_t ElementKind() override { return eLayerElementKind; }
  void WriteStartTag(CPrintState* ps) override;
  void WriteEndTag(CPrintState* ps) override;
  void CompleteLoad(CEditDocument* document) override;

  // The caller frees attributes.
  EditLayerData GetData();
  void SetData(const EditLayerData& data);
};
