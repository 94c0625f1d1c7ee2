// Paragraph containers: the element that holds the leaves of one paragraph.
#include "editor/edtcont.h"

#include "editor/edtstream.h"
#include "editor/edttext.h"

CEditContainerElement::CEditContainerElement(CEditElement* parent, int tagType, const char* tagData, int alignment)
    : CEditElement(parent, tagType, tagData), alignment_(alignment) {}

CEditContainerElement::CEditContainerElement(CEditElement* parent, const PARSE_Tag* tag, int defaultAlignment)
    : CEditElement(parent, tag), defaultAlignment_(defaultAlignment), alignment_(defaultAlignment) {}

CEditContainerElement::CEditContainerElement(IStreamIn* stream, CEditDocument* document)
    : CEditElement(stream, document) {
  defaultAlignment_ = stream->ReadInt32();
  alignment_ = stream->ReadInt32();
}

void CEditContainerElement::ReadChildRecords(IStreamIn* stream, CEditDocument* document) {
  CEditElement::ReadChildRecords(stream, document);
  // A paragraph always holds a place for the caret.
  if (!Child()) new CEditTextElement(this);
}

void CEditContainerElement::WriteRecord(IStreamOut* stream) {
  CEditElement::WriteRecord(stream);
  stream->WriteInt32(defaultAlignment_);
  stream->WriteInt32(alignment_);
}

void CEditContainerElement::AppendPlainText(char** sink, bool atEnd) {
  if (atEnd) EditAppendText(sink, " ", 1);
}

CEditElement* CEditContainerElement::Clone(CEditElement* parent) {
  return new CEditContainerElement(parent, TagType(), TagData(), alignment_);
}

bool CEditContainerElement::IsEmpty() {
  CEditElement* c = Child();
  if (!c) return true;
  return !c->Next() && c->IsText() && static_cast<CEditLeafElement*>(c)->GetLen() == 0;
}
