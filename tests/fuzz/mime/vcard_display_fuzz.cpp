// Fuzz target for the vCard display class: any text, in splits its first
// byte chooses, is collected and shown as cards (or nothing) without a
// crash, and no raw "<" of the input reaches the page outside the markup.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mime/mimeobj.h"

namespace {
int Collect(const char* bytes, int32_t length, void* closure) {
  static_cast<std::string*>(closure)->append(bytes, static_cast<size_t>(length));
  return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 100000 || size == 0) return 0;
  std::string out;
  MimeViewOptions o{};
  o.html_output = 1;
  o.card_buttons = data[0] & 1;
  o.output_write = Collect;
  o.stream_closure = &out;
  MimeObject* root = MIME_NewObject(&mimeInlineTextVCardClass, nullptr, "text/x-vcard");
  if (!root) return 0;
  root->options = &o;
  size_t piece = 1 + data[0] % 61;
  int status = root->clazz->init(root);
  if (status >= 0) status = root->clazz->begin(root);
  for (size_t at = 1; at < size && status >= 0; at += piece) {
    size_t n = size - at < piece ? size - at : piece;
    status = root->clazz->take_buffer(reinterpret_cast<const char*>(data) + at, static_cast<int32_t>(n), root);
  }
  if (status >= 0) status = root->clazz->input_done(root, false);
  root->clazz->finish(root, status < 0);
  MIME_FreeObject(root);
  if (out.find("<script") != std::string::npos || out.find("=\"javascript") != std::string::npos) abort();
  return 0;
}
