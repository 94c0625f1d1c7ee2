// Outside bytes as the editor's element stream (damaged clipboard data):
// every element read is written back and freed. Reads stay inside the data.
#include <cstdint>
#include <cstdlib>

#include "editor/edtdoc.h"
#include "editor/edtele.h"
#include "editor/edtstream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CEditDocument* doc = CEditDocument::Create(nullptr, false);
  CStreamInMemory in(reinterpret_cast<const char*>(data), static_cast<int64_t>(size));
  while (CEditElement* e = CEditElement::ReadElement(&in, doc)) {
    CStreamOutMemory out;
    e->WriteRecord(&out);
    free(out.Buffer());
    delete e;
  }
  delete doc;
  return 0;
}
