// Key-size choices of a form's key-generation element, and the start of
// the generation when the form is submitted.
#pragma once

#include <cstdint>

struct SecPqgParams;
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
// At submission: 1 when the generation of a key of the chosen label's size
// was started, 0 otherwise (a label or key type that is not offered, DSA
// without fitting parameters, or no key-generation dialog to run it).
// The key-generation dialog of the client-certificate dialogs: generates a
// key pair of that size and type (1 RSA, 2 DSA with params, which it takes
// over) and stores the form value in *result. 1 when started.
int SUI_KeyGenDialog(ViewContext* window, void* element, int32_t bits, const char* challenge, int keyType,
                     SecPqgParams* params, char** result, void* formData);
int SUI_KeyGenForForm(ViewContext* window, void* element, const char* label, const char* challenge, const char* keyType,
                      const char* pqgList, char** result, void* formData);
