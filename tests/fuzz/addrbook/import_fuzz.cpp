// Fuzz target for the address-book readers: the LDIF line functions over the
// raw input, then the input as an LDIF file (both passes) and as an HTML
// address book, imported into a store of test doubles.
#include "addrbook/model/tests/fake_parts.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "addrbook/model/abimport.h"

namespace {

void Lines(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  char* cursor = text.data();
  for (int i = 0; i < 10000; ++i) {
    char* line = AB_LdifNextLine(&cursor);
    if (!line) break;
    char *name, *value;
    uint32_t length;
    if (AB_LdifParseLine(line, &name, &value, &length)) {
      char* back = AB_LdifPutLine(name, value, length);
      std::free(back);
    }
  }
}

void Import(const uint8_t* data, size_t size, uint32_t format) {
  ab_Env ev(ab_Usage::GetStack());
  abtest::FakeBook book(&ev);
  ab_String content(&ev, ab_Usage::GetStack(), "");
  content.PutBlockAt(&ev, data, static_cast<uint32_t>(size < 200000 ? size : 200000), 0);
  ab_StringFile file(&ev, ab_Usage::GetStack(), &content);
  file.SetFormat(format);
  ab_Thumb thumb(ab_Usage::GetStack());
  thumb.mThumb_MaxRows = 7;
  for (int i = 0; i < 64 && ev.Good(); ++i)
    if (!AB_Store_ContinueImport(book.store, ev.AsHandle(), &file, &thumb)) break;
  ev.ClearFaults();
  thumb.CloseObject(&ev);
  file.CloseObject(&ev);
  content.CloseObject(&ev);
  book.Close(&ev);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Lines(data, size);
  Import(data, size, ab_File_kLdif);
  Import(data, size, ab_File_kHtml);
  return 0;
}
