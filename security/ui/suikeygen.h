// Key-size choices of a form's key-generation element, and the start of
// the generation when the form is submitted.
#pragma once

#include <cstdint>

struct SecPqgParams;
struct SecSlot;
struct ViewContext;

struct KeySizeChoice {
  const char* label;
  int32_t bits;  // 0 ends the table
};

// The three rows (1024, 768, 512 bits) and the end row; the labels are the
// texts of messages 16582-16584, taken once.
const KeySizeChoice* SUI_KeySizeChoices();
// The labels to offer: a new null-terminated array (free() it; the labels
// stay the table's), at most three. keyType null or anything but "dsa"
// offers every size up to the key-generation limit; "dsa" one label per
// comma-separated PQG text whose prime has a size of the table, in the
// list's order.
// (Installed as SUI_KeyGenChoices of runtime/frontend/fesecurity.h.)
const char** SUI_KeyGenChoices_(const char* keyType, const char* pqgList);
// The prime's size in bits of one base64 PQG text, 0 when it cannot be
// decoded.
int32_t SUI_PqgPrimeBits(const char* pqgText);
// The parameters of the first PQG text in the list whose prime has that
// size (SPQG_Free), or null.
SecPqgParams* SUI_DecodePqg(const char* pqgList, int32_t bits);
// At submission (SUI_KeyGenForForm of runtime/frontend/fesecurity.h): 1
// when the generation of a key of the chosen label's size was started (or
// is already under way for that element), 0 otherwise (a label or key type
// that is not offered, DSA without fitting parameters, no token that can
// make the key).
int SUI_KeyGenForForm_(ViewContext* window, void* submitter, const char* label, const char* challenge,
                       const char* keyType, const char* pqgList, char** result);
// The dialog that picks the token and makes the key pair (1 RSA, 2 DSA with
// params, which it takes over): 0 when it opened, -1 when not (-8128 when
// no token can make keys of that type). Once the key is made, *result gets
// the signed public key and challenge and the form of submitter is
// submitted again, provided the window still shows the same document.
int SUI_KeyGenDialog(ViewContext* window, void* submitter, int32_t bits, const char* challenge, int keyType,
                     SecPqgParams* params, char** result);
// Makes a permanent, sensitive key pair on slot (logged in) and the base64
// text of its signed public key and challenge (an empty challenge signs an
// empty IA5String): 0 with *result a heap text (free()), or -1 with the key
// destroyed again.
int SUI_GenerateKeyRequest(int32_t bits, const char* challenge, int keyType, const SecPqgParams* params,
                           ViewContext* window, char** result, SecSlot* slot);
// Key-generation dialogs still open (tests).
int SUI_KeyGenPendingCount();
