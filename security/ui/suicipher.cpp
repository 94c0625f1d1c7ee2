// The cipher table and the export policy. The table's order is fixed: lists
// come out in it and the dialogs show it, so rows are never moved. Allowed
// values come from the libraries' policy records, never from the policy
// text: of the text only the marker line's value (the policy name) and the
// text rows are kept. A dialog answer writes only the preferences of its
// own family's rows.
#include "security/ui/suicipher.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "net/protocols/httpreq.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/xp_context.h"
#include "runtime/xp_str.h"
#include "security/ssl/pkcs12.h"
#include "security/ssl/smime.h"
#include "security/ssl/sslciph.h"
#include "security/token/p11wrap.h"
#include "security/ui/suihtmldlg.h"

namespace {

// Keeps one table of cipher rows that joins what the policy allows, what the user has enabled and
// how each cipher is labelled. SUI_LoadExportPolicy fills in the allowed values and must run
// before SUI_ReadCipherPrefs, which skips rows still at 0. The SUI_Apply functions then pass the
// enabled states to the SSL and S/MIME libraries. A cipher dialog lists the permitted rows of one
// family, and its answer goes back through SUI_SetCipherPref, the preference file and the matching
// SUI_Apply function.
constexpr int32_t kNone = -1;
// The mechanism a FORTEZZA row needs some loaded module to offer.
constexpr CK_MECHANISM_TYPE kFortezzaMechanism = 0x1002;

// Type 3 marks a row whose text is taken from the policy text; kNone keeps it out of lookups by
// id.
#define TEXT_ROW(key) \
  { key, "General", nullptr, 0, 0, 0, nullptr, 3, 0, kNone, false }
// Type 1 marks a cipher, the only type that FamilyMatches and so the lists and dialogs accept.
#define CIPHER(key, family, pref, label, id) \
  { key, family, pref, label, 0, 0, nullptr, 1, 0, id, false }
// Differs from CIPHER in the last field, which makes AllowedNow ask for a module offering the
// mechanism.
#define FORTEZZA(key, family, pref, label, id) \
  { key, family, pref, label, 0, 0, nullptr, 1, 0, id, true }

// The untouched starting state, copied into g_rows. The key length row is the only one of type 2
// and starts at 512. The two NULL cipher rows are written out because their fifth field is 1,
// which the macros set to 0. PKCS12 rows have neither preference nor label, so dialogs leave them
// out.
const CipherPolicyRow kInitialRows[kCipherRowCount] = {
    TEXT_ROW("Policy-Name"),
    TEXT_ROW("Software-Version"),
    TEXT_ROW("Countries"),
    TEXT_ROW("Excluded-Countries"),
    {"MAX-GEN-KEY-BITS", "KEYGEN", "security.keygen.maxbits", 0, 0, 0, nullptr, 2, 512, kNone, false},
    CIPHER("PKCS12-DES-EDE3", "PKCS12", nullptr, 0, 0x20012),
    CIPHER("PKCS12-DES-56", "PKCS12", nullptr, 0, 0x20011),
    CIPHER("PKCS12-RC2-128", "PKCS12", nullptr, 0, 0x20002),
    CIPHER("PKCS12-RC4-128", "PKCS12", nullptr, 0, 0x2000A),
    CIPHER("PKCS12-RC2-40", "PKCS12", nullptr, 0, 0x20001),
    CIPHER("PKCS12-RC4-40", "PKCS12", nullptr, 0, 0x20009),
    CIPHER("SSL2-RC4-128-WITH-MD5", "SSLv2", "security.ssl2.rc4_128", 16642, 0xFF01),
    CIPHER("SSL2-RC2-128-CBC-WITH-MD5", "SSLv2", "security.ssl2.rc2_128", 16643, 0xFF03),
    CIPHER("SSL2-DES-168-EDE3-CBC-WITH-MD5", "SSLv2", "security.ssl2.des_ede3_192", 16644, 0xFF07),
    CIPHER("SSL2-DES-56-CBC-WITH-MD5", "SSLv2", "security.ssl2.des_64", 16645, 0xFF06),
    CIPHER("SSL2-RC4-128-EXPORT40-WITH-MD5", "SSLv2", "security.ssl2.rc4_40", 16646, 0xFF02),
    CIPHER("SSL2-RC2-128-CBC-EXPORT40-WITH-MD5", "SSLv2", "security.ssl2.rc2_40", 16647, 0xFF04),
    FORTEZZA("SSL3-FORTEZZA-DMS-WITH-FORTEZZA-CBC-SHA", "SSLv3", "security.ssl3.fortezza_fortezza_sha", 16734, 0x001D),
    FORTEZZA("SSL3-FORTEZZA-DMS-WITH-RC4-128-SHA", "SSLv3", "security.ssl3.fortezza_rc4_sha", 16735, 0x001E),
    CIPHER("SSL3-RSA-WITH-RC4-128-MD5", "SSLv3", "security.ssl3.rsa_rc4_128_md5", 16653, 0x0004),
    CIPHER("SSL3-RSA-FIPS-WITH-3DES-EDE-CBC-SHA", "SSLv3", "security.ssl3.rsa_fips_des_ede3_sha", 16718, 0xFEFF),
    CIPHER("SSL3-RSA-WITH-3DES-EDE-CBC-SHA", "SSLv3", "security.ssl3.rsa_des_ede3_sha", 16654, 0x000A),
    CIPHER("SSL3-RSA-FIPS-WITH-DES-CBC-SHA", "SSLv3", "security.ssl3.rsa_fips_des_sha", 16719, 0xFEFE),
    CIPHER("SSL3-RSA-WITH-DES-CBC-SHA", "SSLv3", "security.ssl3.rsa_des_sha", 16655, 0x0009),
    CIPHER("TLS-RSA-1024-WITH-RC4-56-SHA", "SSLv3", "security.ssl3.rsa_1024_rc4_56_sha", 16659, 0x0064),
    CIPHER("TLS-RSA-1024-WITH-DES-CBC-SHA", "SSLv3", "security.ssl3.rsa_1024_des_cbc_sha", 16660, 0x0062),
    CIPHER("SSL3-RSA-WITH-RC4-40-MD5", "SSLv3", "security.ssl3.rsa_rc4_40_md5", 16656, 0x0003),
    CIPHER("SSL3-RSA-WITH-RC2-CBC-40-MD5", "SSLv3", "security.ssl3.rsa_rc2_40_md5", 16657, 0x0006),
    {"SSL3-FORTEZZA-DMS-WITH-NULL-SHA", "SSLv3", "security.ssl3.fortezza_null_sha", 16736, 1, 0, nullptr, 1, 0, 0x001C,
     true},
    {"SSL3-RSA-WITH-NULL-MD5", "SSLv3", "security.ssl3.rsa_null_md5", 16658, 1, 0, nullptr, 1, 0, 0x0001, false},
    FORTEZZA("SMIME-FORTEZZA", "SMIME", "security.smime.fortezza", 18500, 0x10019),
    CIPHER("SMIME-DES-EDE3", "SMIME", "security.smime.des_ede3", 16340, 0x1000A),
    CIPHER("SMIME-RC2-CBC-128", "SMIME", "security.smime.rc2_128", 16338, 0x10003),
    CIPHER("SMIME-DES-CBC", "SMIME", "security.smime.des", 16339, 0x10009),
    CIPHER("SMIME-RC2-CBC-64", "SMIME", "security.smime.rc2_64", 16337, 0x10002),
    CIPHER("SMIME-RC2-CBC-40", "SMIME", "security.smime.rc2_40", 16336, 0x10001),
};

#undef TEXT_ROW
#undef CIPHER
#undef FORTEZZA

CipherPolicyRow g_rows[kCipherRowCount] = {};
// Set by the first call of Rows; code outside Rows should reach the table through it, or it may
// see empty rows.
bool g_rowsSet = false;
// Where the last lookup of each kind stopped.
int g_lastById = 0, g_lastByKey = 0;

CipherPolicyRow* Rows() {
  if (!g_rowsSet) {
    memcpy(g_rows, kInitialRows, sizeof g_rows);
    g_rowsSet = true;
  }
  return g_rows;
}

// "POLICY-BEGINS-HERE", each byte XOR 1, unscrambled once in place.
char g_marker[] = {'Q', 'N', 'M', 'H', 'B', 'X', ',', 'C', 'D', 'F', 'H', 'O', 'R', ',', 'I', 'D', 'S', 'D', 0};
// A second XOR would scramble the marker again, so this lets it happen once even when the policy
// is loaded repeatedly.
bool g_markerClear = false;

// Starts at the row after the last hit and wraps round, so callers going through ids in table
// order find each at the first try. The last hit itself is tried last, and the whole table is
// covered before null is returned.
CipherPolicyRow* RowById(int32_t id) {
  CipherPolicyRow* rows = Rows();
  for (int n = 1; n <= kCipherRowCount; n++) {
    int i = (g_lastById + n) % kCipherRowCount;
    // Several rows carry kNone, so that id must not match one of them.
    if (rows[i].id == id && id != kNone) {
      g_lastById = i;
      return &rows[i];
    }
  }
  return nullptr;
}

// The same circular search as RowById, with a position of its own so that the two kinds of lookup
// do not disturb each other.
CipherPolicyRow* RowByKey(const char* key) {
  CipherPolicyRow* rows = Rows();
  if (!key) return nullptr;
  for (int n = 1; n <= kCipherRowCount; n++) {
    int i = (g_lastByKey + n) % kCipherRowCount;
    if (strcmp(rows[i].key, key) == 0) {
      g_lastByKey = i;
      return &rows[i];
    }
  }
  return nullptr;
}

bool FortezzaOffered() { return P11W_AnySlotDoesMechanism(kFortezzaMechanism) != 0; }

bool FamilyMatches(const CipherPolicyRow& row, const char* prefix) {
  // A prefix match: "SSL" takes in both SSLv2 and SSLv3, "SSLv3" only the latter, and "" every
  // cipher row.
  return row.type == 1 && strncmp(row.family, prefix, strlen(prefix)) == 0;
}

// The module is asked for on each call rather than remembered, so a FORTEZZA row follows modules
// being loaded or unloaded.
int32_t AllowedNow(const CipherPolicyRow& row) {
  if (row.fortezza && !FortezzaOffered()) return 0;
  return row.allowed;
}

// Consumes the iterator. Ids the table does not know are passed over; rows the iterator does not
// name keep their value.
void AllowFrom(SecPolicyIterator* it, int (*policyOf)(int32_t)) {
  if (!it) return;
  for (int32_t id = SPOL_Next(it); id != -1; id = SPOL_Next(it))
    if (CipherPolicyRow* row = RowById(id)) row->allowed = policyOf(id);
  SPOL_FreeIterator(it);
}

// One line of the policy text: leading line ends skipped, at most 119
// characters, the rest of a longer line left for the next call.
bool NextLine(const char** at, std::string* line) {
  // Skipping all leading line ends handles CR, LF and CRLF alike and drops blank lines, so false
  // means the end of the text.
  const char* p = *at;
  while (*p == '\r' || *p == '\n') p++;
  if (!*p) return false;
  const char* start = p;
  while (*p && *p != '\r' && *p != '\n' && p - start < 119) p++;
  line->assign(start, size_t(p - start));
  *at = p;
  return true;
}

// Key and value at the first ":", blanks after it skipped; false without a
// colon or a value.
bool SplitLine(const std::string& line, std::string* key, std::string* value) {
  // "Software-Version:   x" gives the key "Software-Version" and the value "x"; later colons stay
  // in the value. The outputs are written only on success.
  size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  size_t v = colon + 1;
  while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) v++;
  if (v >= line.size()) return false;
  *key = line.substr(0, colon);
  *value = line.substr(v);
  return true;
}

void PolicyMissingAlert() { FE_ShowAlert(XP_SomeMainContext(), FE_MessageText(kMsgNoValidEncryptionPolicy)); }

const char* FamilyOfCode(int family) {
  switch (family) {
    case kCipherFamilySSL2: return "SSLv2";
    case kCipherFamilySSL3: return "SSLv3";
    case kCipherFamilySMIME: return "SMIME";
    // Unknown codes give null, on which the list and reply functions stop.
    default: return nullptr;
  }
}

XPMessageId TemplateOfCode(int family) {
  switch (family) {
    case kCipherFamilySSL2: return 16355;
    case kCipherFamilySSL3: return 16356;
    case kCipherFamilySMIME: return 16354;
    // 0 stands for no template, and SUI_ShowCipherDialog then opens nothing.
    default: return 0;
  }
}

}  // namespace

const CipherPolicyRow* SUI_CipherRows() { return Rows(); }

const char* SUI_BuiltinPolicyText() {
  // Built once, on the first call, and kept, so the returned pointer stays valid for the rest of
  // the run.
  static std::string text = [] {
    static const char* const kTrue[] = {
        "PKCS12-DES-EDE3",
        "PKCS12-RC2-128",
        "PKCS12-RC4-128",
        "PKCS12-DES-56",
        "PKCS12-RC2-40",
        "PKCS12-RC4-40",
        "PKCS12-NULL",
        "SSL2-RC4-128-WITH-MD5",
        "SSL2-RC2-128-CBC-WITH-MD5",
        "SSL2-DES-168-EDE3-CBC-WITH-MD5",
        "SSL2-DES-56-CBC-WITH-MD5",
        "SSL2-RC4-128-EXPORT40-WITH-MD5",
        "SSL2-RC2-128-CBC-EXPORT40-WITH-MD5",
        "SSL3-FORTEZZA-DMS-WITH-FORTEZZA-CBC-SHA",
        "SSL3-FORTEZZA-DMS-WITH-RC4-128-SHA",
        "SSL3-RSA-WITH-RC4-128-MD5",
        "SSL3-RSA-FIPS-WITH-3DES-EDE-CBC-SHA",
        "SSL3-RSA-WITH-3DES-EDE-CBC-SHA",
        "SSL3-RSA-FIPS-WITH-DES-CBC-SHA",
        "SSL3-RSA-WITH-DES-CBC-SHA",
        "TLS-RSA-1024-WITH-RC4-56-SHA",
        "TLS-RSA-1024-WITH-DES-CBC-SHA",
        "SSL3-RSA-WITH-RC4-40-MD5",
        "SSL3-RSA-WITH-RC2-CBC-40-MD5",
        "SSL3-FORTEZZA-DMS-WITH-NULL-SHA",
        "SSL3-RSA-WITH-NULL-MD5",
        "SMIME-FORTEZZA",
        "SMIME-DES-EDE3",
        "SMIME-RC2-CBC-128",
        "SMIME-RC5PAD-64-16-128",
        "SMIME-DES-CBC",
        "SMIME-RC2-CBC-64",
        "SMIME-RC5PAD-64-16-64",
        "SMIME-RC2-CBC-40",
        "SMIME-RC5PAD-64-16-40",
    };
    auto line = [](const std::string& key, const std::string& value) {
      std::string l = key + ":";
      // Pads to a common column: "SMIME-DES-CBC:" has 14 characters and gets 28 blanks, so its
      // value starts after 42.
      if (l.size() < 42) l.append(42 - l.size(), ' ');
      return l + value + "\n";
    };
    // The version text is the user agent's up to its first blank.
    std::string version = NET_UserAgentVersion() ? NET_UserAgentVersion() : "";
    // Without a blank, find gives npos and the whole version is kept.
    version = version.substr(0, version.find(' '));
    // Must stay the first line, since SUI_LoadExportPolicy checks it for the marker and takes its
    // value as the policy name.
    std::string t = line("POLICY-BEGINS-HERE", "US & CA domestic policy");
    t += line("Software-Version", "Vellumo/" + version);
    t += line("MAX-GEN-KEY-BITS", "2048");
    // Some of these names have no table row, such as PKCS12-NULL; loading passes over them.
    for (const char* key : kTrue) t += line(key, "true");
    return t;
  }();
  return text.c_str();
}

int SUI_LoadExportPolicy() {
  if (!g_markerClear) {
    for (char* p = g_marker; *p; p++) *p = char(*p ^ 1);
    g_markerClear = true;
  }
  CipherPolicyRow* rows = Rows();
  // The SSL library's iterator ends at a negative id, and ids without a row are ignored.
  if (SslPolicyIterator* it = SSOCK_NewPolicyIterator(0)) {
    for (int id = SSOCK_PolicyNext(it); id >= 0; id = SSOCK_PolicyNext(it))
      if (CipherPolicyRow* row = RowById(id)) row->allowed = SSOCK_PolicyOf(id);
    SSOCK_FreePolicyIterator(it);
  }
  AllowFrom(SMIME_NewPolicyIterator(0), SMIME_PolicyOf);
  AllowFrom(SPKCS12_NewPolicyIterator(0), SPKCS12_PolicyOf);
  // The limit comes from the library; the MAX-GEN-KEY-BITS line of the text is not used, as its
  // row is not of type 3.
  if (CipherPolicyRow* bits = RowByKey("MAX-GEN-KEY-BITS")) bits->value = SSOCK_PolicyMaxKeyBits();

  const char* at = SUI_BuiltinPolicyText();
  std::string line, key, value;
  bool first = true;
  while (NextLine(&at, &line)) {
    // Lines without a colon or value are skipped, even before the marker has been seen.
    if (!SplitLine(line, &key, &value)) continue;
    if (first) {
      first = false;
      // The first usable line has to carry the marker. Otherwise the user is alerted and no text
      // row is filled; the allowed values set above do not depend on it.
      if (key != g_marker) {
        PolicyMissingAlert();
        break;
      }
      // Row 0 is Policy-Name, so it has to stay first in the table. The copy replaces the text of
      // an earlier load.
      XP_StrReplaceCopy(&rows[0].text, value.c_str());
      continue;
    }
    CipherPolicyRow* row = RowByKey(key.c_str());
    // Cipher lines such as "SMIME-DES-CBC: true" find a row of type 1 and are ignored here.
    if (row && row->type == 3) XP_StrReplaceCopy(&row->text, value.c_str());
  }
  SSOCK_ApplyBuiltinPolicy();
  SMIME_ApplyPolicy();
  SPKCS12_ApplyPolicy();
  return 1;
}

void SUI_ReadCipherPrefs() {
  CipherPolicyRow* rows = Rows();
  for (int i = 0; i < kCipherRowCount; i++) {
    CipherPolicyRow& row = rows[i];
    // Tests the stored value and not AllowedNow, so a FORTEZZA choice is read even while no module
    // offers it.
    if (row.type != 1 || !row.pref || row.allowed == 0) continue;
    bool on = false;
    // When the preference cannot be read the row keeps the state it had.
    if (PREF_ReadBool(row.pref, &on) == 0) row.enabled = on ? 1 : 0;
  }
}

// Returns a malloc block for SUI_CipherListFree. Slot 0 holds the index of the next id to hand
// out, -1 for an empty list, and the ids follow from slot 1; the table's 31 cipher rows fit in the
// 37 slots. For "SMIME" six ids are stored and slot 0 becomes 5.
int32_t* SUI_CipherList(const char* familyPrefix, int onlyAllowed, int onlyEnabled) {
  auto* list = static_cast<int32_t*>(malloc(37 * sizeof(int32_t)));
  if (!list) return nullptr;
  const CipherPolicyRow* rows = Rows();
  const char* prefix = familyPrefix ? familyPrefix : "";
  int32_t last = -1;
  // Filled from the last row so that reading from the end gives table order.
  for (int i = kCipherRowCount - 1; i >= 0; i--) {
    const CipherPolicyRow& row = rows[i];
    if (!FamilyMatches(row, prefix)) continue;
    if (onlyAllowed && AllowedNow(row) == 0) continue;
    if (onlyEnabled && !row.enabled) continue;
    list[1 + ++last] = row.id;
  }
  list[0] = last;
  return list;
}

int32_t SUI_CipherListNext(int32_t* list) {
  if (!list || list[0] < 0) return -1;
  // Reads from the end and counts down: with slot 0 at 5 it returns list[6], the family's first
  // table row, and leaves 4. At -1 the list is used up, so it can be walked only once.
  return list[1 + list[0]--];
}

void SUI_CipherListFree(int32_t* list) { free(list); }

int SUI_ApplySSLCipherPrefs() {
  // Takes every SSL row, permitted or not, so that disabled ciphers are switched off in the
  // library as well.
  int32_t* list = SUI_CipherList("SSL", 0, 0);
  if (!list) return -1;
  for (int32_t id = SUI_CipherListNext(list); id != -1; id = SUI_CipherListNext(list))
    SSOCK_EnableCipher(id, SUI_CipherEnabled(id));
  SUI_CipherListFree(list);
  return 0;
}

int SUI_ApplySMIMECipherPrefs() {
  int32_t* list = SUI_CipherList("SMIME", 0, 0);
  if (!list) return -1;
  for (int32_t id = SUI_CipherListNext(list); id != -1; id = SUI_CipherListNext(list))
    SMIME_SetPreference(id, SUI_CipherEnabled(id));
  // Sent after the last cipher to close the series of preferences.
  SMIME_SetPreference(SMIME_COMMIT, 0);
  SUI_CipherListFree(list);
  return 0;
}

// Changes the table and the preference but not the libraries; the SUI_Apply functions do that.
// PKCS12 rows have no preference and give -1.
int SUI_SetCipherPref(int32_t id, int on) {
  CipherPolicyRow* row = RowById(id);
  if (!row || row->type != 1 || !row->pref) return -1;
  row->enabled = on ? 1 : 0;
  return PREF_WriteBool(row->pref, on != 0);
}

int32_t SUI_CipherEnabled(int32_t id) {
  const CipherPolicyRow* row = RowById(id);
  return row && row->type == 1 ? row->enabled : 0;
}

// 0 means not permitted, also for an unknown id or a FORTEZZA row without its module.
int32_t SUI_CipherAllowed(int32_t id) {
  const CipherPolicyRow* row = RowById(id);
  return row && row->type == 1 ? AllowedNow(*row) : 0;
}

const char* SUI_CipherPrefName(int32_t id) {
  const CipherPolicyRow* row = RowById(id);
  return row ? row->pref : nullptr;
}

const char* SUI_CipherLabel(int32_t id) {
  const CipherPolicyRow* row = RowById(id);
  // Rows with label 0, such as the PKCS12 ones, give null.
  return row && row->label ? FE_MessageText(row->label) : nullptr;
}

int32_t SUI_KeyGenMaxBits() {
  const CipherPolicyRow* row = RowByKey("MAX-GEN-KEY-BITS");
  return row ? row->value : 0;
}

// The string belongs to the table and is replaced by the next policy load; null when the row was
// not filled.
const char* SUI_PolicyValue(const char* key) {
  const CipherPolicyRow* row = RowByKey(key);
  return row ? row->text : nullptr;
}

const char* SUI_PolicyName() { return SUI_PolicyValue("Policy-Name"); }

// Builds the checkboxes in table order and returns a strdup copy for the caller to free, or null
// for an unknown family.
char* SUI_CipherDialogList(int family) {
  const char* name = FamilyOfCode(family);
  if (!name) return nullptr;
  std::string items;
  const CipherPolicyRow* rows = Rows();
  for (int i = 0; i < kCipherRowCount; i++) {
    const CipherPolicyRow& row = rows[i];
    if (!FamilyMatches(row, name) || !row.pref) continue;
    int32_t allowed = AllowedNow(row);
    if (allowed == 0) continue;
    items += "<li><input type=checkbox name=";
    // The box is named after its preference, and SUI_ApplyCipherReply looks the answer up by that
    // name.
    items += row.pref;
    if (row.enabled) items += " checked";
    items += "> ";
    items += FE_MessageText(row.label);
    // A value of 2 or more marks a cipher usable only under conditions, and the label says so.
    if (allowed >= 2) items += FE_MessageText(kMsgWhenPermitted);
  }
  if (items.empty()) items = FE_MessageText(kMsgNoCiphersPermitted);
  return strdup(items.c_str());
}

void SUI_ShowCipherDialog(ViewContext* context, int family) {
  XPMessageId id = TemplateOfCode(family);
  if (!id) return;
  char* list = SUI_CipherDialogList(family);
  HtmlDialogTemplate* t = list ? HDLG_CreateTemplate(id) : nullptr;
  if (t) {
    // Static because the open dialog is given its address.
    static const HtmlDialogDescriptor kCipherDialog = {kHtmlDialogOK | kHtmlDialogCancel, SUI_CipherDialogReply, 550,
                                                       400};
    HDLG_SetArg(t, 0, FE_MessageText(kMsgConfigureCiphers));
    HDLG_SetArg(t, 1, "");
    HDLG_SetArg(t, 2, list);
    // The family code travels as the caller data.
    HDLG_OpenDialog(context, &kCipherDialog, 16556, t, reinterpret_cast<void*>(intptr_t(family)));
    HDLG_DeleteTemplate(t);
  }
  // Runs on every path below the template check; free accepts the null of an unknown family.
  free(list);
}

void SUI_ApplyCipherReply(int family, char** reply, int32_t count, int32_t button) {
  if (button != kHtmlDialogOK) return;
  const char* name = FamilyOfCode(family);
  if (!name) return;
  const CipherPolicyRow* rows = Rows();
  bool handled = false;
  for (int i = 0; i < kCipherRowCount; i++) {
    const CipherPolicyRow& row = rows[i];
    // The same conditions as in SUI_CipherDialogList: a row without a box has no answer, and must
    // not be taken as switched off.
    if (!FamilyMatches(row, name) || !row.pref || AllowedNow(row) == 0) continue;
    // Done once, before the first change, so that sessions agreed with a cipher now switched off
    // are not resumed.
    if (!handled) SSOCK_FlushSessionCache();
    handled = true;
    const char* value = HDLG_ReplyValue(row.pref, reply, count);
    // The boxes carry no value attribute, so a browser form sends "on" for a checked one and
    // nothing for a cleared one; a missing answer therefore means off.
    SUI_SetCipherPref(row.id, value && strcasecmp(value, "on") == 0);
  }
  // With no permitted row in the family nothing was changed, so there is nothing to save or apply.
  if (!handled) return;
  PREF_SaveUserFile();
  if (family == kCipherFamilySMIME) SUI_ApplySMIMECipherPrefs();
  else SUI_ApplySSLCipherPrefs();
}

int32_t SUI_CipherDialogReply(HtmlDialogState* state, char** reply, int32_t count, int32_t button) {
  SUI_ApplyCipherReply(int(reinterpret_cast<intptr_t>(HDLG_CallerData(state))), reply, count, button);
  return 0;
}

void SUI_ResetCipherTableForTest() {
  CipherPolicyRow* rows = Rows();
  // The texts are freed before the copy overwrites their pointers with null.
  for (int i = 0; i < kCipherRowCount; i++) free(rows[i].text);
  memcpy(g_rows, kInitialRows, sizeof g_rows);
  // Lookups start from the beginning again; the marker stays unscrambled along with its flag.
  g_lastById = g_lastByKey = 0;
}
