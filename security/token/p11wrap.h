// The token layer's crypto contexts: every bulk cipher, MAC and digest above
// the token layer runs through one of these on some slot.
#pragma once

#include <cstdint>

struct SecCryptoContext;

// A digest context on the best slot for the algorithm tag (1 MD2, 3 MD5,
// 4 SHA-1); null when no slot offers it.
SecCryptoContext* P11W_NewDigestContext(int tag);
void P11W_FreeContext(SecCryptoContext* cx, int freeIt);
SecCryptoContext* P11W_CloneContext(SecCryptoContext* cx);
int P11W_BeginContext(SecCryptoContext* cx);
int P11W_DigestOp(SecCryptoContext* cx, const uint8_t* data, uint32_t len);
int P11W_FinishContext(SecCryptoContext* cx, uint8_t* out, uint32_t* outLen, uint32_t capacity);
