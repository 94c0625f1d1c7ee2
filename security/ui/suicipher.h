// The cipher table and the export policy: one row per cipher the user
// interface knows (SSL 2.0, SSL 3.0, S/MIME, PKCS #12) with its preference,
// label, library id, policy and enable, plus the general policy texts and the
// key-generation limit. Start-up loads the policy, reads the preferences and
// hands the enables to the SSL and S/MIME libraries; the security pages'
// cipher dialogs change them. Main thread only.
#pragma once

#include <cstdint>

struct ViewContext;
struct HtmlDialogState;

struct CipherPolicyRow {
  const char* key;     // the key in the export policy text
  const char* family;  // "General", "KEYGEN", "PKCS12", "SSLv2", "SSLv3", "SMIME"
  const char* pref;    // boolean preference, or null
  int32_t label;       // message id of the label, 0 for none
  int32_t allowed;     // 0 not allowed, 1 allowed, 2 allowed with restrictions
  int32_t enabled;     // 0 or 1
  char* text;          // text rows: the policy value (heap), or null
  int32_t type;        // 1 cipher, 2 integer, 3 text
  int32_t value;       // the integer row's value
  int32_t id;          // library cipher id, -1 for the other rows
  bool fortezza;       // needs a module with the FORTEZZA mechanisms
};

inline constexpr int kCipherRowCount = 36;
// Cipher dialog family codes.
inline constexpr int kCipherFamilySSL2 = 2;
inline constexpr int kCipherFamilySSL3 = 768;
inline constexpr int kCipherFamilySMIME = -256;

// Refreshes the allowed values from the libraries and reads the built-in
// policy text; the libraries' own refresh status (1). Start-up, once.
int SUI_LoadExportPolicy();
// Cipher preferences into the enabled flags (allowed rows only).
void SUI_ReadCipherPrefs();
// The enables to the SSL library's defaults and the S/MIME preference
// list: 0, or -1 when the list cannot be made.
int SUI_ApplySSLCipherPrefs();
int SUI_ApplySMIMECipherPrefs();
// Writes the row's preference and sets its flag; the write's status, or a
// negative value for an id with no cipher row.
int SUI_SetCipherPref(int32_t id, int on);

// A list of cipher ids: 37 words, the first the index of the last entry
// (-1 when empty). The family prefix matches the start of a row's family
// ("SSL" takes SSLv2 and SSLv3). Null when memory is short.
int32_t* SUI_CipherList(const char* familyPrefix, int onlyAllowed, int onlyEnabled);
// The next id in table order, -1 at the end.
int32_t SUI_CipherListNext(int32_t* list);
void SUI_CipherListFree(int32_t* list);

int32_t SUI_CipherEnabled(int32_t id);
// The allowed value; 0 for an unknown id and for a FORTEZZA row without a
// module offering those mechanisms.
int32_t SUI_CipherAllowed(int32_t id);
// The row's preference name, or the current text of its label; null for an
// unknown id. Static texts.
const char* SUI_CipherPrefName(int32_t id);
const char* SUI_CipherLabel(int32_t id);
int32_t SUI_KeyGenMaxBits();
// The policy text of the row with that key ("Policy-Name",
// "Software-Version", "Countries", "Excluded-Countries"), or null. Owned by
// the table.
const char* SUI_PolicyValue(const char* key);
const char* SUI_PolicyName();

// The cipher dialog of a family code (2 SSL 2.0, 768 SSL 3.0, -256
// S/MIME); any other code does nothing.
void SUI_ShowCipherDialog(ViewContext* context, int family);
int32_t SUI_CipherDialogReply(HtmlDialogState* state, char** reply, int32_t count, int32_t button);

// ---- pieces for tests ----
// The table's rows, in order (kCipherRowCount).
const CipherPolicyRow* SUI_CipherRows();
// The built-in export policy text.
const char* SUI_BuiltinPolicyText();
// The cipher dialog's list argument for a family code.
char* SUI_CipherDialogList(int family);
// The reply for a family code, without a dialog.
void SUI_ApplyCipherReply(int family, char** reply, int32_t count, int32_t button);
// Back to the rows at load (tests).
void SUI_ResetCipherTableForTest();
