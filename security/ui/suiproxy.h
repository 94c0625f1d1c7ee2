// The security library's answer to a "fortezzaproxy" proxy challenge.
#pragma once

struct ViewContext;

// 0 on success, with new strings in the three slots; non-zero on failure.
int SUI_SignProxyChallenge(ViewContext* context, const char* challenge, char** signature, char** clientRandom,
                           char** certChain);
