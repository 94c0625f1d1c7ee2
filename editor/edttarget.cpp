// Named anchors and layers.
#include "editor/edttarget.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/edttable.h"
#include "editor/edttag.h"

// Nulls both fields after freeing them, so a second call on the same struct does nothing. The
// struct itself stays with the caller.
void FreeTargetData(EditTargetData* data) {
  free(data->name);
  free(data->extra);
  data->name = data->extra = nullptr;
}

// ---- Targets ------------------------------------------------------------------------------

CEditTargetElement::CEditTargetElement(CEditElement* parent, PARSE_Tag* tag, int charset)
    : CEditIconElement(parent, kNamedAnchor, tag) {
  SetRepresentedType(P_ANCHOR);
  EditTargetData data = ReadTargetName(charset);
  ApplyTargetName(data);
  FreeTargetData(&data);
}

// Parses the stored attribute text again through a temporary anchor tag: the name goes to one
// field, all other attributes to the other, so that ApplyTargetName can write both back.
EditTargetData CEditTargetElement::ReadTargetName(int charset) {
  PARSE_Tag tag{};
  tag.type = static_cast<PARSE_TagType>(P_ANCHOR);
  SetTagText(&tag, TagData() ? TagData() : ">");
  static const char* const kKnown[] = {"name", nullptr};
  EditTargetData data;
  data.name = GetParam(&tag, "name", charset);
  data.extra = GetOtherParams(&tag, kKnown, charset);
  // Only the text was allocated; the tag itself lives on the stack.
  free(tag.text);
  return data;
}

// Stores the attributes with a closing ">", the form ReadTargetName parses, then rebuilds the
// icon's tag text with the name as its alt text. With neither field set the stored data becomes
// null.
void CEditTargetElement::ApplyTargetName(const EditTargetData& data) {
  std::string text;
  if (data.name) text += std::string("NAME=") + QuoteParamValue(data.name) + " ";
  if (data.extra) text += std::string(data.extra) + " ";
  SetTagData(text.empty() ? nullptr : (text + ">").c_str());
  std::string display = std::string("align=absbotom border=0 src=\"internal-edit-named-anchor\" alt=\"") +
                        EscapeQuotes(data.name ? data.name : "") + "\">";
  SetDisplayText(display.c_str());
}

char* CEditTargetElement::GetTargetName() {
  EditTargetData data = ReadTargetName(GetDocumentCharset());
  char* name = data.name;
  // The name passes to the caller, so only the other field is freed here.
  free(data.extra);
  return name;
}

// Reads, replaces and reapplies, so the anchor's other attributes survive a rename. A null name
// changes nothing.
void CEditTargetElement::SetTargetName(const char* name, int charset) {
  if (!name) return;
  EditTargetData data = ReadTargetName(charset);
  free(data.name);
  data.name = strdup(name);
  ApplyTargetName(data);
  FreeTargetData(&data);
}

// ---- Layers -------------------------------------------------------------------------------

CEditLayerElement::CEditLayerElement() : CEditElement(nullptr, P_META) {}

CEditLayerElement::CEditLayerElement(CEditElement* parent, const PARSE_Tag* tag) : CEditElement(parent, tag) {
  SetTagType(P_META);
}

// Strips the tag's ending and outer blanks: " left=5 >" gives "left=5". Text with nothing else in
// it leaves attributes null.
EditLayerData CEditLayerElement::GetData() {
  EditLayerData data;
  const char* text = TagData();
  if (!text) return data;
  // Every attribute is kept: the layer reads none by name.
  std::string attributes(text);
  while (!attributes.empty() && (attributes.back() == '>' || attributes.back() == ' ')) attributes.pop_back();
  size_t start = attributes.find_first_not_of(' ');
  if (start != std::string::npos) data.attributes = strdup(attributes.c_str() + start);
  return data;
}

// Adds the " >" that GetData strips, so the two round-trip.
void CEditLayerElement::SetData(const EditLayerData& data) {
  SetTagData(data.attributes ? (std::string(data.attributes) + " >").c_str() : nullptr);
}

// The base writer goes by the tag type, so it is LAYER just for this call and META again
// afterwards.
void CEditLayerElement::WriteStartTag(CPrintState* ps) {
  SetTagType(P_LAYER);
  CEditElement::WriteStartTag(ps);
  SetTagType(P_META);
}

void CEditLayerElement::WriteEndTag(CPrintState* ps) {
  SetTagType(P_LAYER);
  CEditElement::WriteEndTag(ps);
  SetTagType(P_META);
}

void CEditLayerElement::CompleteLoad(CEditDocument* document) {
  EditAddParagraphsAround(this, document);
  CEditElement::CompleteLoad(document);
}
