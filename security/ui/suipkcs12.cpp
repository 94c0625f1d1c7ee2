// PKCS #12 passwords. Every copy of a password made here is wiped before it
// is freed; none is logged.
#include "security/ui/suipkcs12.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/fe_msg.h"
#include "runtime/viewcontext.h"
#include "security/token/secerr.h"
#include "security/token/secitem.h"

namespace {

void Wipe(char* text) {
  if (!text) return;
  volatile char* p = text;
  while (*p) *p++ = 0;
  free(text);
}

char* Ask(ViewContext* window, XPMessageId prompt) {
  if (!window || !window->ops || !window->ops->askPassword) return nullptr;
  return window->ops->askPassword(window, FE_MessageText(prompt));
}

}  // namespace

int SUI_ConvertPkcs12Password(ArenaPool* pool, SecDatum* out, const SecDatum* in, int toBmp, int) {
  if (!out || !in || (in->len && !in->data)) return SERR_Set(SECERR_INVALID_ARGS), -1;
  if (toBmp) {
    // Charset 1 text: one UCS-2 character per byte.
    uint32_t n = in->len;
    while (n && in->data[n - 1] == 0) n--;
    if (!SDATUM_Alloc(pool, out, 2 * n + 2)) return -1;
    for (uint32_t i = 0; i < n; i++) {
      out->data[2 * i] = 0;
      out->data[2 * i + 1] = in->data[i];
    }
    out->data[2 * n] = out->data[2 * n + 1] = 0;
    out->len = 2 * n + 2;
    return 0;
  }
  if (in->len & 1) return SERR_Set(SECERR_INVALID_ARGS), -1;
  if (!SDATUM_Alloc(pool, out, in->len / 2 + 1)) return -1;
  uint32_t n = 0;
  for (uint32_t i = 0; i + 1 < in->len; i += 2) {
    uint32_t c = (uint32_t(in->data[i]) << 8) | in->data[i + 1];
    if (c == 0) break;
    out->data[n++] = c < 0x100 ? uint8_t(c) : uint8_t('?');
  }
  out->data[n] = 0;
  out->len = n;
  return 0;
}

SecDatum* SUI_Pkcs12AskPassword(int32_t promptId, ViewContext* window, int confirm) {
  XPMessageId prompt = promptId;
  for (;;) {
    char* first = Ask(window, prompt);
    if (!first) return SERR_Set(SECERR_USER_CANCELLED), nullptr;
    if (confirm) {
      char* again = Ask(window, 15295);
      if (!again) {
        Wipe(first);
        return SERR_Set(SECERR_USER_CANCELLED), nullptr;
      }
      bool same = strcmp(first, again) == 0;
      Wipe(again);
      if (!same) {
        Wipe(first);
        prompt = 15296;
        continue;
      }
    }
    uint32_t n = uint32_t(strlen(first));
    SecDatum* item = SDATUM_Alloc(nullptr, nullptr, n ? n : 1);
    if (item) {
      if (n) memcpy(item->data, first, n);
      item->len = n;
    }
    Wipe(first);
    return item;
  }
}
