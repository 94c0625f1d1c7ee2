// Outside bytes through the parser into an editor document: the load is
// finished, the tree written as HTML, the HTML loaded again and written
// again. Nothing may crash or leak, whatever the bytes.
#include <cstdint>
#include <cstdlib>

#include "editor/edtdoc.h"
#include "editor/edtload.h"
#include "editor/edtwriter.h"
#include "layout/pa_parse.h"
#include "runtime/viewcontext.h"

namespace {
CEditDocument* gDoc = nullptr;

int Sink(PARSE_Stream*, PARSE_Tag* tag, int) {
  if (!tag) return 0;
  EditParseTag(gDoc, tag);
  PARSE_FreeTagRecord(tag);
  return 1;
}

char* LoadAndWrite(const char* bytes, size_t size, int32_t* length) {
  ViewContext context{};
  context.isEditor = 1;
  context.charset.docCharset = 2;
  bool plain = size > 0 && bytes[0] == 'P';
  gDoc = CEditDocument::Create(&context, plain);
  PARSE_Stream* s = PARSE_NewParserStream(1, &context, Sink, nullptr);
  // Writes of varying sizes, as the network delivers them.
  for (size_t done = 0; s && done < size;) {
    size_t n = 1 + (done * 7 + size) % 61;
    if (n > size - done) n = size - done;
    if (PARSE_Tokenize(s, bytes + done, static_cast<int32_t>(n)) < 0) break;
    done += n;
  }
  if (s) {
    PARSE_ReleaseBusy(s);  // finishes the stream
  }
  EditFinishLoad(gDoc);
  char* text = nullptr;
  *length = EditWriteToBuffer(gDoc, &text);
  delete gDoc;
  gDoc = nullptr;
  return text;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t length = 0;
  char* once = LoadAndWrite(reinterpret_cast<const char*>(data), size, &length);
  if (once) {
    int32_t again = 0;
    free(LoadAndWrite(once, static_cast<size_t>(length), &again));
    free(once);
  }
  return 0;
}
