// Outside bytes into the MIME library: a message tree in HTML and raw output
// (streamed in pieces whose sizes come from the input), the three decoders,
// and header parameters. Nothing may crash or leak.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mime/mimeobj.h"

namespace {

// Both callers pass the address of a local size_t as closure, so that local must outlive the
// object or decoder writing here.
int Sink(const char*, int32_t length, void* closure) {
  *static_cast<size_t*>(closure) += static_cast<size_t>(length);
  return 0;
}
// The length test needs a character before the suffix: "a.gif" gives image/gif, but ".gif" alone
// or "a.GIF" gives application/octet-stream.
char* TypeFor(const char* name, void*) {
  size_t n = strlen(name);
  return strdup(n > 4 && strcmp(name + n - 4, ".gif") == 0 ? "image/gif" : "application/octet-stream");
}
void* ImageBegin(const char*, const char*, void*) { return malloc(1); }
void ImageEnd(void* image, int) { free(image); }
int ImageWrite(const char*, int32_t, void*) { return 0; }
char* ImageHtml(void*) { return strdup("<IMG>"); }

// `piece` must not be zero, or the feeding loop would never advance.
void Tree(const std::string& input, bool html, const char* part, size_t piece) {
  size_t written = 0;
  MimeViewOptions o{};
  o.html_output = html;
  o.output_write = Sink;
  o.stream_closure = &written;
  o.type_for_file = TypeFor;
  o.attachment_layer = 1;
  o.message_url = strdup("mailbox:/f?id=1");
  if (html) {
    o.image_begin = ImageBegin;
    o.image_end = ImageEnd;
    o.image_write = ImageWrite;
    o.image_html = ImageHtml;
  }
  if (part) o.part_wanted = strdup(part);
  MimeObject* root = MIME_NewObject(&mimeMessageClass, nullptr, "message/rfc822");
  if (root) {
    root->options = &o;
    int status = root->clazz->begin(root);
    for (size_t at = 0; at < input.size() && status >= 0; at += piece) {
      // substr shortens the last piece: 10 bytes in pieces of 4 go in as 4, 4 and 2.
      std::string p = input.substr(at, piece);
      status = root->clazz->take_buffer(p.data(), static_cast<int32_t>(p.size()), root);
    }
    // Runs even when begin or a write failed; the second argument then tells the object that the
    // input was cut short.
    root->clazz->input_done(root, status < 0);
    // The tree points at the local `o`, so it goes before the strings `o` holds.
    MIME_FreeObject(root);
  }
  free(o.message_url);
  free(o.part_wanted);
  free(o.default_charset);
}

void Decoders(const std::string& input) {
  size_t written = 0;
  for (auto make : {MIME_MakeBase64Decoder, MIME_MakeQPDecoder, MIME_MakeUUDecoder}) {
    MimeDecoder* d = make(Sink, &written);
    // Each decoder gets its own writable copy, so changes one makes can't reach the next.
    std::string copy = input;
    size_t half = copy.size() / 2;
    MIME_DecodeBuffer(d, copy.data(), static_cast<int32_t>(half));
    MIME_DecodeBuffer(d, copy.data() + half, static_cast<int32_t>(copy.size() - half));
    MIME_FreeDecoder(d, false);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  // The first byte sets the size and stays in the message: 200 gives 18 here and 31 for the raw
  // pass.
  size_t piece = size ? 1 + data[0] % 61 : 1;
  Tree(input, true, nullptr, piece);
  Tree(input, false, "1.1", piece + 13);
  Decoders(input);
  std::string value(input.c_str());  // up to the first zero byte
  for (const char* name : {"filename", "name", "boundary"}) {
    // Reset for each name, so no pointer is freed twice.
    char* charset = nullptr;
    char* language = nullptr;
    free(MimeHeaderSet_Param(value.c_str(), name, &charset, &language));
    free(charset);
    free(language);
  }
  return 0;
}
