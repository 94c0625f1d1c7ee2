// Security-status blocks: what a finished secure handshake leaves in a URL
// record (certificate, cipher and key size), kept with history entries and
// cache records. Layout, byte by byte: total length (16 bits, little-endian,
// these two bytes included), key bits and secret key bits (low 8 bits each),
// the NUL-terminated cipher name, then the peer certificate's DER to the
// end. No block exceeds 65535 bytes.
#pragma once

#include <cstdint>

struct SecCertificate;

// A copy of the block (free()), or null for none, for a block shorter than
// its own length word, and when memory is short.
uint8_t* SUI_CopyStatusBlob(const uint8_t* block);
// The block's length by its leading word; 0 for none.
uint16_t SUI_StatusBlobLength(const uint8_t* block);
// The block of a socket whose handshake finished (free()), with its security
// level (0 not secure, 1 high, 2 medium) in *level; null when not secure,
// without a peer certificate, too large or out of memory.
// (SUI_MakeStatusBlob of the security table.)
uint8_t* SUI_MakeSocketStatusBlob(int socket, int* level);
// The block built from its parts (tests and the socket form): null when it
// would exceed 65535 bytes.
uint8_t* SUI_BuildStatusBlob(int keyBits, int secretBits, const char* cipher, const uint8_t* der, uint32_t derLength);
// The peer certificate as a temporary certificate of the default database
// (the caller releases it), or null.
SecCertificate* SUI_StatusBlobCert(const uint8_t* block);
// 1 when both blocks carry the same certificate.
int SUI_SameStatusCert(const uint8_t* a, const uint8_t* b);
// One line on the level and cipher (free()).
char* SUI_StatusText(int level, const uint8_t* block);
// The certificate's HTML description with issuer and details, followed
// by its policy and revocation buttons when it has them (free()); null
// without a block or a certificate in it.
char* SUI_StatusBlobHtml(const uint8_t* block);
// The grade of the SSL library's policy: "U.S." / "U" under the domestic
// policy (the one that allows triple DES), else "International" / "I".
// Static text.
const char* SUI_PolicyGrade(int longForm);
// The algorithms the policy offers, each followed by ", " and the last
// comma made a blank (free()), or null when there are none.
char* SUI_AlgorithmsText();
