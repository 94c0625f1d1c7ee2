// Between the two PKCS #12 import paths: the draft form reads its whole file
// itself and hands its keys and certificates to the bag stage of the
// current form's decoder.
#pragma once

#include <string>

#include "security/ssl/pkcs12.h"

// A decoder with no stream, ready for bags; its integrity is the caller's
// to have checked. The password is the BMP form the shrouded keys take.
SecP12Decoder* sp12_NewBagDecoder(const SecDatum* bmpPassword, SecSlot* slot, void* wincx,
                                  SecP12NameConversion convert);
// A key bag: PrivateKeyInfo DER, or EncryptedPrivateKeyInfo DER when
// shrouded. 0, or -1 with the decoder failed.
int sp12_AddKeyBag(SecP12Decoder* d, bool shrouded, const SecDatum* der, const std::string& nickname,
                   const SecDatum* localKeyId);
int sp12_AddCertBag(SecP12Decoder* d, const SecDatum* certDer, const std::string& nickname, const SecDatum* localKeyId);
