// Interim MIME library: the real subsystem parses and decodes MIME messages
// and has its own encoders with their line rules. Until it exists the base64
// encoder is the security floor's streaming encoder (lines of 64 characters
// ended by a line feed), handing each piece of output to the caller's
// callback, without a line end after the last line. Weak, so the real definitions replace these.
#include "security/token/secb64.h"
#include "security/token/secerr.h"

#include <cstdint>
#include <cstdlib>

struct MimeEncoder {
  SB64Encoder b64;
  uint32_t heldNewlines;  // line ends go out only when more text follows
  int (*output)(const char* bytes, int32_t length, void* closure);
  void* closure;
};

using MimeEncoderOutput = int (*)(const char* bytes, int32_t length, void* closure);

namespace {

int Emit(MimeEncoder* e, const char* out, uint32_t n) {
  uint32_t text = n;
  while (text && out[text - 1] == '\n') --text;
  if (text) {
    for (; e->heldNewlines; --e->heldNewlines) {
      int status = e->output("\n", 1, e->closure);
      if (status < 0) return status;
    }
    int status = e->output(out, static_cast<int32_t>(text), e->closure);
    if (status < 0) return status;
  }
  e->heldNewlines += n - text;
  return 0;
}

}  // namespace

__attribute__((weak)) MimeEncoder* MIME_MakeBase64Encoder(MimeEncoderOutput output, void* closure) {
  auto* e = static_cast<MimeEncoder*>(calloc(1, sizeof(MimeEncoder)));
  if (!e) return nullptr;
  SB64_EncoderBegin(&e->b64);
  e->output = output;
  e->closure = closure;
  return e;
}

__attribute__((weak)) int MIME_EncoderWrite(MimeEncoder* e, const char* bytes, int32_t length) {
  if (!e || length < 0) return -1;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes);
  char out[1100];
  while (length > 0) {
    int32_t piece = length < 768 ? length : 768;
    uint32_t n = 0;
    if (SB64_EncoderUpdate(&e->b64, out, &n, sizeof out, p, static_cast<uint32_t>(piece)) != 0) return -1;
    int status = Emit(e, out, n);
    if (status < 0) return status;
    p += piece;
    length -= piece;
  }
  return 0;
}

__attribute__((weak)) int MIME_FinishEncoder(MimeEncoder* e, bool aborted) {
  if (!e) return -1;
  int status = 0;
  if (!aborted) {
    char out[16];
    uint32_t n = 0;
    if (SB64_EncoderFinish(&e->b64, out, &n, sizeof out) != 0) status = -1;
    else status = Emit(e, out, n);
  }
  free(e);
  return status;
}
