// Editor data as another client's clipboard or PRIMARY reply hands it over:
// bytes of exactly the length received, pasted into a page (over a
// selection or at the caret), with and without the data's own header in
// front. Reads stay inside the bytes; nothing crashes or leaks, and the
// page can still be written and undone.
#include "tests/support/editor_layout_fake.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/edtapi.h"
#include "editor/edtdoc.h"
#include "editor/edtfinish.h"
#include "editor/edtinsert.h"
#include "editor/edtsnap.h"
#include "editor/edtwriter.h"
#include "layout/layout.h"
#include "layout/pa_parse.h"
#include "runtime/viewcontext.h"

namespace {
int Measure(ViewContext*, LO_Item* text, void* out) {
  auto* m = static_cast<LO_TextMetrics*>(out);
  m->width = 10 * text->text.textLength;
  m->ascent = 10;
  m->descent = 2;
  return 0;
}
void StartView(ViewContext*, URLRecord*, int32_t* w, int32_t* h, int32_t* mw, int32_t* mh) {
  *w = 200;
  *h = 200;
  *mw = *mh = 0;
}

// The header editor data starts with.
const unsigned char kHeader[] = {0xAF, 0x54, 0x39, 0xC4, 0x00, 0x00, 0x04, 0x00};

void Paste(ViewContext* c, const std::string& bytes) {
  // A block of exactly the received length, so that a read past it shows.
  char* block = static_cast<char*>(malloc(bytes.size() ? bytes.size() : 1));
  if (!block) return;
  memcpy(block, bytes.data(), bytes.size());
  EDIT_PasteClipboardData(c, block, static_cast<int32_t>(bytes.size()));
  free(block);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ViewContextOps ops{};
  ops.measureText = Measure;
  ops.startDocumentView = StartView;
  ViewContext context{};
  context.isEditor = 1;
  context.ops = &ops;
  context.convertPixX = context.convertPixY = 1;
  context.charset.docCharset = 2;
  static const char kPage[] =
      "<p>one <b>two</b> three</p><table><tr><td>cell</td><td>next</td></tr></table><ul><li>item</ul>";
  PARSE_Stream* s = PARSE_NewParserStream(1, &context, EditRebuildSink, nullptr);
  if (s) {
    PARSE_Tokenize(s, kPage, static_cast<int32_t>(sizeof kPage - 1));
    PARSE_ReleaseBusy(s);
  }
  CEditDocument* doc = CEditDocument::OfContext(&context);
  if (!doc) doc = EDIT_CreateBuffer(&context, false);
  if (doc) FinishLoad(doc);
  uint8_t how = data[0];
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (how & 1) EDIT_SelectAll(&context);
  else if (how & 2) EDIT_MoveEndOfDocument(&context, false);
  Paste(&context, bytes);
  Paste(&context, std::string(reinterpret_cast<const char*>(kHeader), sizeof kHeader) + bytes);
  char* html = nullptr;
  EDIT_WriteDocumentToBuffer(&context, &html);
  free(html);
  if (how & 4) EDIT_Undo(&context);
  EDIT_DestroyBuffer(&context);
  EditLayoutFakeForget(&context);
  LO_DestroyDocumentLayout(&context);
  return 0;
}
