// Security-status blocks, written and read byte by byte.
#include "security/ui/suistatus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/fe_msg.h"
#include "security/ssl/cert.h"
#include "security/ssl/sslciph.h"
#include "security/ssl/sslsock.h"
#include "security/token/secerr.h"
#include "security/ui/suicapages.h"
#include "security/ui/suicipher.h"

// Packs what a finished handshake leaves into one malloc'd block, and later reads the key sizes,
// cipher name and certificate back out of it. Whoever wants the certificate goes through DerStart,
// which finds the end of the cipher name; the HTML description then goes from block to temporary
// certificate to text. The policy texts at the end do not touch the blocks: they ask the SSL
// library, after loading the export policy when none is set. Blocks and texts belong to the
// caller, except the static text of SUI_PolicyGrade.
uint16_t SUI_StatusBlobLength(const uint8_t* block) {
  if (!block) return 0;
  return uint16_t(block[0] | (block[1] << 8));
}

uint8_t* SUI_CopyStatusBlob(const uint8_t* block) {
  uint16_t length = SUI_StatusBlobLength(block);
  if (length < 2) return nullptr;
  auto* copy = static_cast<uint8_t*>(malloc(length));
  if (copy) memcpy(copy, block, length);
  return copy;
}

uint8_t* SUI_BuildStatusBlob(int keyBits, int secretBits, const char* cipher, const uint8_t* der, uint32_t derLength) {
  size_t n = strlen(cipher ? cipher : "");
  // Five is the four header bytes plus the name's NUL. For "RC4" and 600 bytes of DER the total is
  // 3 + 600 + 5 = 608, stored as 0x60 0x02, and the DER starts at offset 8.
  size_t total = n + derLength + 5;
  if (total > 65535) return nullptr;
  auto* b = static_cast<uint8_t*>(malloc(total));
  if (!b) return nullptr;
  b[0] = uint8_t(total & 0xff);
  b[1] = uint8_t(total >> 8);
  b[2] = uint8_t(keyBits & 0xff);
  b[3] = uint8_t(secretBits & 0xff);
  memcpy(b + 4, cipher ? cipher : "", n + 1);
  if (derLength) memcpy(b + 5 + n, der, derLength);
  return b;
}

uint8_t* SUI_MakeSocketStatusBlob(int socket, int* level) {
  int lvl = 0, keyBits = 0, secretBits = 0;
  char* cipher = nullptr;
  uint8_t* block = nullptr;
  if (SSOCK_GetSecurityStatus(socket, &lvl, &cipher, &keyBits, &secretBits, nullptr, nullptr) == 0 && lvl != 0) {
    if (SecCertificate* cert = SSOCK_GetPeerCertificate(socket)) {
      block = SUI_BuildStatusBlob(keyBits, secretBits, cipher, cert->derCert.data, cert->derCert.len);
      SCERT_Release(cert);
    }
  }
  // The name can be set even when no block comes of it, so the free stands outside the branches.
  // The level is reported too when the peer certificate is missing and the block stays null.
  if (cipher) SMEM_Free(cipher);
  if (level) *level = lvl;
  return block;
}

namespace {
// The cipher name's end, or null for a block without a NUL inside it.
const uint8_t* DerStart(const uint8_t* block, uint16_t length) {
  // Five bytes are the least a block with an empty name takes; a null block comes with length 0
  // and stops here before it is read. When the NUL is the last byte, the result is block + length,
  // one past the end, so callers must check for an empty certificate.
  if (length < 5) return nullptr;
  const void* nul = memchr(block + 4, 0, length - 4u);
  return nul ? static_cast<const uint8_t*>(nul) + 1 : nullptr;
}
}  // namespace

SecCertificate* SUI_StatusBlobCert(const uint8_t* block) {
  uint16_t length = SUI_StatusBlobLength(block);
  const uint8_t* der = DerStart(block, length);
  if (!der || der >= block + length) return nullptr;
  SecDatum d = {0, const_cast<uint8_t*>(der), uint32_t(block + length - der)};
  SecCertDB* db = SCERTDB_GetDefault();
  return db ? SCERTDB_ImportTempCert(db, &d, nullptr, 0, 1) : nullptr;
}

int SUI_SameStatusCert(const uint8_t* a, const uint8_t* b) {
  uint16_t la = SUI_StatusBlobLength(a), lb = SUI_StatusBlobLength(b);
  const uint8_t* da = DerStart(a, la);
  const uint8_t* db = DerStart(b, lb);
  if (!da || !db) return 0;
  // Only the DER counts: the same certificate under two different ciphers still gives 1, and two
  // blocks with empty certificates give 0.
  size_t na = size_t(a + la - da), nb = size_t(b + lb - db);
  return na && na == nb && memcmp(da, db, na) == 0 ? 1 : 0;
}

char* SUI_StatusText(int level, const uint8_t* block) {
  const char* grade = FE_MessageText(level == 1   ? kMsgSecureHighGrade
                                     : level == 2 ? kMsgSecureMediumGrade
                                                  : kMsgInsecureDocument);
  if (level != 1 && level != 2) return strdup(grade);
  int k = block ? block[2] : 0, s = block ? block[3] : 0;
  const char* cipher = block && SUI_StatusBlobLength(block) >= 5 ? reinterpret_cast<const char*>(block + 4) : "";
  char buf[512];
  // With RC4, sizes 128 and 128 end the line in "(RC4, 128 bit).", and 128 with 40 in "(RC4, 128
  // bit with 40 secret).".
  if (k == s) snprintf(buf, sizeof buf, "%s (%s, %d bit).", grade, cipher, k);
  else snprintf(buf, sizeof buf, "%s (%s, %d bit with %d secret).", grade, cipher, k, s);
  return strdup(buf);
}

char* SUI_StatusBlobHtml(const uint8_t* block) {
  SecCertificate* cert = SUI_StatusBlobCert(block);
  if (!cert) return nullptr;
  std::string page;
  char* html = SCERT_FormatHtml(cert, 1, 1);
  if (html) {
    page = html;
    SMEM_Free(html);
    if (char* buttons = SUI_CertPolicyButtons(cert)) {
      page += buttons;
      free(buttons);
    }
  }
  SCERT_Release(cert);
  return html ? strdup(page.c_str()) : nullptr;
}

namespace {
// The library needs its policy before it can answer.
void EnsurePolicy() {
  if (!SUI_PolicyName()) SUI_LoadExportPolicy();
}
}  // namespace

const char* SUI_PolicyGrade(int longForm) {
  EnsurePolicy();
  if (SSOCK_Allows3DES()) return longForm ? "U.S." : "U";
  return longForm ? FE_MessageText(kMsgInternational) : "I";
}

char* SUI_AlgorithmsText() {
  EnsurePolicy();
  uint32_t bits = SSOCK_AllowedBulkMask();
  const struct {
    uint32_t bit;
    const char* text;
  } kRows[] = {{0x1, FE_MessageText(kMsgRsaPublicKeyCryptography)},
               {0x10, "MD2"},
               {0x20, "MD5"},
               {0x1000, "RC2-CBC"},
               {0x2000, "RC4"},
               {0x4000, "DES-CBC"},
               {0x8000, "DES-EDE3-CBC"},
               {0x10000, "IDEA-CBC"}};
  std::string text;
  for (const auto& r : kRows)
    if (bits & r.bit) text += std::string(r.text ? r.text : "") + ", ";
  if (text.empty()) return nullptr;
  // Each row adds at least ", ", so a text that is not empty has the two characters this index
  // needs: "MD2, MD5, " becomes "MD2, MD5" with two blanks behind it.
  text[text.size() - 2] = ' ';
  return strdup(text.c_str());
}
