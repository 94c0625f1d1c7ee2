// The token password prompt and the logout calls.
#include "security/ui/suipassword.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/fe_msg.h"
#include "runtime/viewcontext.h"
#include "security/ssl/sslciph.h"
#include "security/token/p11wrap.h"

namespace {
char g_marker;
}  // namespace

void* SUI_NoPromptMarker() { return &g_marker; }

char* SUI_TokenPasswordPrompt(SecSlot* slot, int retry, void* wincx) {
  if (wincx == &g_marker) return nullptr;
  auto* window = static_cast<ViewContext*>(wincx);
  if (!window || !window->ops || !window->ops->askPassword) return nullptr;
  const char* name = slot ? P11W_TokenName(slot) : nullptr;
  const char* format = FE_MessageText(retry ? 17103 : 16742);
  std::string prompt;
  // The message holds one %s for the token's name.
  if (const char* at = strstr(format, "%s")) {
    prompt.assign(format, size_t(at - format));
    prompt += name ? name : "";
    prompt += at + 2;
  } else {
    prompt = format;
  }
  // A prompt while loads run would leave the window's busy cursor over it.
  bool busy = window->ops->lowerNetBusy && window->ops->raiseNetBusy && window->feData;
  if (busy) window->ops->lowerNetBusy(window);
  char* answer = window->ops->askPassword(window, prompt.c_str());
  if (busy) window->ops->raiseNetBusy(window);
  return answer;
}

char* SUI_WipeText(char* text) {
  if (text) {
    volatile char* p = text;
    while (*p) *p++ = '\0';
  }
  return text;
}

void SUI_FreePassword(char* text) { free(SUI_WipeText(text)); }

void SUI_LogoutAll() { P11W_LogoutAll(); }

void SUI_LogoutAllTokens() {
  P11W_LogoutAll();
  SSOCK_FlushSessionCache();
}
