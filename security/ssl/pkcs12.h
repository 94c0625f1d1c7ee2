// PKCS #12: importing a user's certificate, key and chain from a version 1.0
// file (decode, integrity check, bag validation with nickname settling,
// storing on the token), writing such files, and the PKCS #12 cipher policy
// that both sides consult.
//
// Passwords are the BMP form (big-endian UCS-2 with a two-byte terminator);
// the records that hold them are wiped when freed and they are never logged.
#pragma once

#include <cstdint>

#include "security/ssl/pkcs7.h"

// Text to UCS-2 (toBmp set) with a two-byte terminator, or UCS-2 back to
// text; swap set means big-endian. 0 on success.
using SecP12NameConversion = int (*)(ArenaPool* pool, SecDatum* out, const SecDatum* in, int toBmp, int swap);
// A new nickname for a taken or missing one, or null; *cancel abandons.
using SecP12NicknameCollision = SecDatum* (*)(SecDatum* proposed, int* cancel, void* wincx);
// The front end's temporary store: phase 0 writes, phase 1 reads back.
using SecP12Open = int (*)(void* arg, int phase);
using SecP12Close = void (*)(void* arg, int phase);
using SecP12Read = int (*)(void* arg, uint8_t* buf, int len);
using SecP12Write = int (*)(void* arg, const uint8_t* data, int len);

// UTF-8 and UCS-2 (the usual name conversion).
int SPKCS12_ConvertUcs2(ArenaPool* pool, SecDatum* out, const SecDatum* in, int toBmp, int swap);

// ---- cipher policy ----
int SPKCS12_CipherAllowed(const SecAlgorithmIdentifier* algid);
int SPKCS12_AnyCipherEnabled();
int SPKCS12_PreferredAlgorithm();
int SPKCS12_StrongestAlgorithm();
int SPKCS12_EnableCipher(int32_t id, int on);
int SPKCS12_SetPreferred(int32_t id);
int SPKCS12_ApplyPolicy();
// The policy record's ids (walk with SPOL_Next, free with SPOL_FreeIterator)
// and one id's policy.
SecPolicyIterator* SPKCS12_NewPolicyIterator(int onlyAllowed);
int SPKCS12_PolicyOf(int32_t id);
void SPKCS12_ResetPolicyForTest();

// ---- import ----
int SPKCS12_LooksLikePfx(const uint8_t* first, int count, uint64_t fileSize);
struct SecP12Decoder;
SecP12Decoder* SPKCS12_DecoderStart(const SecDatum* bmpPassword, SecSlot* slot, void* wincx, SecP12Open open,
                                    SecP12Close close, SecP12Read read, SecP12Write write, void* fileArg,
                                    SecP12NameConversion convert);
int SPKCS12_DecoderUpdate(SecP12Decoder* d, const uint8_t* data, uint32_t len);
int SPKCS12_VerifyIntegrity(SecP12Decoder* d);
int SPKCS12_ValidateBags(SecP12Decoder* d, SecP12NicknameCollision collision);
int SPKCS12_ImportBags(SecP12Decoder* d);
void SPKCS12_DecoderDestroy(SecP12Decoder* d);
// The earlier draft form, whole file in one buffer: integrity, decryption,
// bags, validation and import in one call. The password is the text as the
// user gave it. 0, or -1 with the error set.
int SPKCS12_ImportDraft(const SecDatum* file, const SecDatum* password, SecP12NicknameCollision collision,
                        SecSlot* slot, SecP12NameConversion convert, void* wincx);

// ---- export ----
struct SecP12ExportContext;
struct SecP12Safe;
struct SecP12SafeContents;
SecP12ExportContext* SPKCS12_ExportStart(SecP12NameConversion convert, SecPasswordFn pwfn, void* pwArg, SecSlot* slot,
                                         void* wincx);
int SPKCS12_SetPasswordIntegrity(SecP12ExportContext* cx, const SecDatum* password, int hashTag);
SecP12Safe* SPKCS12_NewPasswordPrivacySafe(SecP12ExportContext* cx, const SecDatum* password, int pbeTag);
SecP12Safe* SPKCS12_NewUnencryptedSafe(SecP12ExportContext* cx);
// Enveloped for cert (which must pass as an e-mail signer) and every
// certificate of the null-terminated, non-empty recipients list.
SecP12Safe* SPKCS12_NewPublicKeyPrivacySafe(SecP12ExportContext* cx, SecCertDB* db, SecCertificate* cert,
                                            SecCertificate** recipients, int bulkTag, int keyBits);
// A safe-contents bag in the safe (or in contents, when given); bags added
// to the record it returns are written inside that bag.
SecP12SafeContents* SPKCS12_AddNestedSafeContents(SecP12ExportContext* cx, SecP12Safe* safe,
                                                  SecP12SafeContents* contents);
// A clear (unshrouded) key is refused (-8096) unless the safe its bag goes
// into is encrypted.
int SPKCS12_AddCertAndKey(SecP12ExportContext* cx, SecP12Safe* certSafe, SecP12SafeContents* certContents,
                          SecCertificate* cert, SecCertDB* db, SecP12Safe* keySafe, SecP12SafeContents* keyContents,
                          int shroud, const SecDatum* password, int pbeTag);
int SPKCS12_Encode(SecP12ExportContext* cx, SecPkcs7Output out, void* outArg);
void SPKCS12_ExportEnd(SecP12ExportContext* cx);
// The whole file for one certificate and its key in a new heap item: the
// certificates in a password-privacy safe (certPrivacy) or a clear one, the
// key shrouded in a second clear safe (separateKeySafe) or clear beside them
// (refused with -8096 when they are not encrypted), and a password MAC.
SecDatum* SPKCS12_ExportToItem(SecP12NameConversion convert, SecPasswordFn pwfn, void* pwArg, SecCertificate* cert,
                               SecSlot* slot, SecCertDB* db, const SecDatum* password, int separateKeySafe, int keyTag,
                               int certPrivacy, int certTag, int hashTag, void* wincx);
