// S/MIME cipher policy and messages. The cipher table, the enabled mask and
// the committed preference list are process-wide; the capabilities encoding
// made from the list is cached until the list or the Fortezza flag changes.
#include "security/ssl/smime.h"

#include <array>
#include <cstring>
#include <vector>

#include "security/ssl/p7int.h"
#include "security/ssl/seckey.h"
#include "security/token/secerr.h"

namespace {
// Chooses a bulk cipher the recipients can read, announces our own ciphers in signed messages, and
// creates the signed and enveloped PKCS #7 objects. The row index in kRows ties this together:
// received capabilities decode to row numbers, the choice is scored per row, and committed ids are
// mapped to rows for encoding. The enabled mask starts empty, so SMIME_EnableCipher or
// SMIME_ApplyPolicy has to run before a choice can succeed. Preferences count only after a
// SMIME_COMMIT call, and SMIME_AddCapabilities fails until the first one.
struct Row {
  int32_t cipher;
  int tag;
  const uint8_t* param;
  uint32_t paramLen;
};
// Complete DER elements, header included. MatchRow compares them byte for byte and
// SMIME_BuildCapabilities copies them unchanged, so both directions depend on this exact encoding.
const uint8_t k40[] = {0x02, 0x01, 0x28}, k64[] = {0x02, 0x01, 0x40}, k128[] = {0x02, 0x02, 0x00, 0x80};
// clang-format off
const Row kRows[6] = {
    {SMIME_RC2_40, SOID_RC2_CBC, k40, sizeof k40},
    {SMIME_RC2_64, SOID_RC2_CBC, k64, sizeof k64},
    {SMIME_RC2_128, SOID_RC2_CBC, k128, sizeof k128},
    {SMIME_DES, SOID_DES_CBC, nullptr, 0},
    {SMIME_DES_EDE3, SOID_DES_EDE3_CBC, nullptr, 0},
    {SMIME_FORTEZZA, 126, nullptr, 0},
};
// clang-format on
constexpr int kTripleDesRow = 4, kFortezzaRow = 5;

// The ids the export policy covers, in its order, all allowed here.
const int32_t kPolicyIds[9] = {0x10019, 0x1000A, 0x10003, 0x10013, 0x10009, 0x10002, 0x10012, 0x10001, 0x10011};
// The nine trailing bytes equal kPolicyIds in number. Both arrays go together into the SPOL calls,
// so they have to grow together.
const uint8_t kPolicyRecord[2 + 9] = {9, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1};

struct State {
  uint32_t enabled = 0;
  // Filled only between the first SMIME_SetPreference call of a round and its commit; the
  // committed list stays in force meanwhile.
  std::vector<int32_t> building;
  bool isBuilding = false;
  // Packed from the front in preference order, with zeros after committedCount.
  std::array<int32_t, 6> committed{};
  int committedCount = 0;
  bool everCommitted = false;
  bool changed = true;
  bool haveCache = false;
  int cachedFortezza = 0;
  p7::Bytes cache;
  // Points into cache, so it has to be set again whenever cache is rebuilt.
  SecDatum cacheItem{};
};
State& S() {
  static State s;
  return s;
}

// The low half must stay below 32 because it becomes a bit number in the enabled mask. Without
// this test 0x10020 would share bit 0 with 0x10000.
bool InRange(int32_t id) { return id >= 0x10000 && id <= 0x1FFFF && (id & 0xFFFF) < 32; }

int RowOf(int32_t cipher) {
  for (int i = 0; i < 6; i++)
    if (kRows[i].cipher == cipher) return i;
  return -1;
}

bool IsFortezza(SecCertificate* cert) {
  // A null certificate gives tag 0, which matches none of the tags below.
  int tag = cert ? SOID_AlgorithmTag(&cert->spki.algorithm) : 0;
  return tag == 52 || tag == 54 || tag == 56;
}

// One capability: the row it names, or -1.
int MatchRow(const uint8_t* oid, uint32_t oidLen, const uint8_t* param, uint32_t paramLen) {
  SecDatum o = {0, const_cast<uint8_t*>(oid), oidLen};
  int tag = SOID_TagOf(&o);
  // The three RC2 rows share one tag, so only the parameter bytes tell them apart. A row without a
  // parameter matches only when nothing follows the OID: DES with an explicit NULL is unknown.
  for (int i = 0; i < 6; i++) {
    if (kRows[i].tag != tag || kRows[i].paramLen != paramLen) continue;
    if (paramLen && std::memcmp(kRows[i].param, param, paramLen) != 0) continue;
    return i;
  }
  return -1;
}

// SEQUENCE OF SEQUENCE {OID, ANY OPTIONAL}: the rows named, in order;
// false when the bytes are not such a list.
bool DecodeCapabilities(const SecDatum* der, std::vector<int>* rows) {
  uint32_t hs, cl;
  const uint8_t* p = der->data;
  const uint8_t* end = der->data + der->len;
  // The list has to fill the item exactly; trailing bytes make it invalid. An empty list is valid
  // and yields no rows.
  if (der->len < 2 || p[0] != 0x30 || SDER_ParseHeader(p, end, &hs, &cl) != 0 || hs + cl != der->len) return false;
  p += hs;
  while (p < end) {
    if (p[0] != 0x30 || SDER_ParseHeader(p, end, &hs, &cl) != 0 || cl > uint32_t(end - p) - hs) return false;
    const uint8_t* q = p + hs;
    const uint8_t* qend = q + cl;
    // Moves on to the next element before this one is examined; q and qend keep the bounds of the
    // current one.
    p = qend;
    uint32_t ohs, ocl;
    if (q >= qend || q[0] != 0x06 || SDER_ParseHeader(q, qend, &ohs, &ocl) != 0 || ocl > uint32_t(qend - q) - ohs)
      return false;
    const uint8_t* param = q + ohs + ocl;
    // What follows the OID is taken whole as the parameter, possibly with length 0. Unknown
    // capabilities are kept as -1 so that positions in the list survive.
    rows->push_back(MatchRow(q + ohs, ocl, param, uint32_t(qend - param)));
  }
  return true;
}
}  // namespace

// Returns the full count even when it exceeds max, so a caller can tell that rows were left out.
// Rows decoded before an error stay in the local vector and are not written.
int SMIME_DecodeCapabilities(const SecDatum* der, int* rows, int max) {
  std::vector<int> found;
  if (!der || !DecodeCapabilities(der, &found)) return -1;
  for (size_t i = 0; i < found.size() && int(i) < max; i++) rows[i] = found[i];
  return int(found.size());
}

int SMIME_SetPreference(int32_t cipher, int enabled) {
  State& s = S();
  // The first call after a commit starts an empty list, so each round must name its ciphers again.
  // A commit with nothing before it commits an empty list.
  if (!s.isBuilding) {
    s.building.clear();
    s.isBuilding = true;
  }
  // SMIME_COMMIT is negative as int32_t; the unsigned cast turns the test into one comparison that
  // also accepts the ids above it.
  if (uint32_t(cipher) >= 0xFFFF0000u) {
    std::array<int32_t, 6> next{};
    for (size_t i = 0; i < s.building.size(); i++) next[i] = s.building[i];
    s.changed = !s.everCommitted || next != s.committed;
    s.committed = next;
    s.committedCount = int(s.building.size());
    s.everCommitted = true;
    s.isBuilding = false;
    return 0;
  }
  if (cipher < 0x10000 || cipher > 0x1FFFF) return -1;
  // A disabled cipher is simply left out, so the order of the calls with enabled set is the order
  // of preference.
  if (!enabled) return 0;
  // Six is the size of the committed array, so the copy at commit cannot overrun it. A repeated id
  // takes another slot.
  if (s.building.size() >= 6) return -1;
  s.building.push_back(cipher);
  return 0;
}

int SMIME_EnableCipher(int32_t cipher, int on) {
  if (!InRange(cipher)) return -1;
  // For example 0x1000A uses bit 10 and 0x10019 bit 25.
  uint32_t bit = 1u << (cipher & 31);
  if (on) S().enabled |= bit;
  else S().enabled &= ~bit;
  return 0;
}

int SMIME_IsEnabled(int32_t cipher) { return InRange(cipher) && (S().enabled & (1u << (cipher & 31))) ? 1 : 0; }

int SMIME_AnyEnabled() { return S().enabled != 0; }

int32_t SMIME_CipherOfAlgId(const SecAlgorithmIdentifier* algid, SecSymKey* key) {
  switch (algid ? SOID_AlgorithmTag(algid) : 0) {
    case SOID_RC2_CBC:
      // RC2 has one OID for its key sizes, so the size must come from the key. Without a key, or
      // with another strength, the cipher is unknown.
      switch (key ? P11W_SymKeyStrength(key, algid) : 0) {
        case 40: return SMIME_RC2_40;
        case 64: return SMIME_RC2_64;
        case 128: return SMIME_RC2_128;
        default: return -1;
      }
    case SOID_DES_EDE3_CBC: return SMIME_DES_EDE3;
    case SOID_DES_CBC: return SMIME_DES;
    case 126: return SMIME_FORTEZZA;
    default: return -1;
  }
}

int SMIME_DecryptAllowed(const SecAlgorithmIdentifier* algid, SecSymKey* key) {
  int32_t cipher = SMIME_CipherOfAlgId(algid, key);
  // An unknown algorithm comes back as -1 and is refused before the mask is consulted.
  return cipher > 0 && SMIME_IsEnabled(cipher);
}

int SMIME_ApplyPolicy() {
  // The 0 asks for disallowed ids too, so the loop can clear bits as well as set them. Bits of ids
  // outside the record keep their value.
  SecPolicyIterator* it = SPOL_NewIterator(0, kPolicyRecord, kPolicyIds);
  if (!it) return 1;
  for (int32_t id = SPOL_Next(it); id != -1; id = SPOL_Next(it))
    SMIME_EnableCipher(id, SPOL_PolicyOf(id, kPolicyRecord, kPolicyIds));
  SPOL_FreeIterator(it);
  return 1;
}

SecPolicyIterator* SMIME_NewPolicyIterator(int onlyAllowed) {
  return SPOL_NewIterator(onlyAllowed, kPolicyRecord, kPolicyIds);
}

int SMIME_PolicyOf(int32_t cipher) { return SPOL_PolicyOf(cipher, kPolicyRecord, kPolicyIds); }

// RC2 is the one cipher here with a choice of key size; the others report 0, and -1 means an
// unknown id.
int SMIME_KeyBitsOfCipher(int32_t cipher) {
  switch (cipher) {
    case SMIME_RC2_40: return 40;
    case SMIME_RC2_64: return 64;
    case SMIME_RC2_128: return 128;
    case SMIME_DES:
    case SMIME_DES_EDE3:
    case SMIME_FORTEZZA: return 0;
    default: return -1;
  }
}

int32_t SMIME_ChooseCipher(SecCertificate* sender, SecCertificate** recipients) {
  State& s = S();
  if (!SMIME_AnyEnabled()) return SERR_Set(SECERR_BAD_EXPORT_ALGORITHM), -1;
  bool fortezza = IsFortezza(sender);
  bool fortezzaListed = false;
  for (int i = 0; i < s.committedCount; i++) fortezzaListed |= s.committed[size_t(i)] == SMIME_FORTEZZA;
  // The row assumed for a recipient who has no readable capabilities list.
  int def = fortezza && fortezzaListed ? kFortezzaRow : kTripleDesRow;
  int count[6] = {}, score[6] = {}, n = 0;
  for (; recipients && recipients[n]; n++) {
    SecDatum* options = SCERT_GetSmimeOptions(recipients[n]);
    std::vector<int> rows;
    if (options && DecodeCapabilities(options, &rows)) {
      // Earlier entries weigh more: a list of triple DES, then RC2-128 adds 6 and 5. Unknown
      // entries are skipped without using up a weight, and from the seventh known entry on nothing
      // is added.
      int weight = 6;
      for (int r : rows) {
        if (r < 0) continue;
        count[r]++;
        score[r] += weight > 0 ? weight : 0;
        weight--;
      }
    } else {
      SecPublicKey* pub = SKEY_PublicKeyOfCert(recipients[n]);
      // The strength is scaled by 8 to compare in bits: 64 gives 512 and falls short, 65 gives 520
      // and passes. A recipient below the limit adds to no count, which leads to the RC2-40
      // fallback.
      if (pub && SKEY_KeyStrength(pub) * 8 >= 520) {
        count[def]++;
        score[def] += 6;
      }
      if (pub) SKEY_FreePublicKey(pub);
    }
    if (options) SDATUM_Release(options, 1);
  }
  int best = -1;
  for (int r = 0; r < 6; r++) {
    // A row stays in the running only when its count equals the number of recipients. Fortezza
    // also needs a sender with a Fortezza certificate.
    if (count[r] != n || !SMIME_IsEnabled(kRows[r].cipher) || (r == kFortezzaRow && !fortezza)) continue;
    // The strict comparison lets the lower row win a tie. If one recipient lists triple DES then
    // RC2-128 and another the reverse, both score 11 and RC2-128 (row 2) beats triple DES (row 4).
    if (best < 0 || score[r] > score[best]) best = r;
  }
  if (best >= 0) return kRows[best].cipher;
  // The weakest cipher is the fallback only when the user allows it.
  if (!SMIME_IsEnabled(SMIME_RC2_40)) return SERR_Set(SECERR_BAD_EXPORT_ALGORITHM), -1;
  return SMIME_RC2_40;
}

int SMIME_BuildCapabilities(int fortezza) {
  State& s = S();
  if (s.haveCache && !s.changed && s.cachedFortezza == fortezza) return 0;
  p7::Bytes list;
  for (int i = 0; i < s.committedCount; i++) {
    int32_t id = s.committed[size_t(i)];
    if (id == SMIME_FORTEZZA && !fortezza) continue;
    int r = RowOf(id);
    // An id without a table row ends the list, so ids after it are not announced.
    if (r < 0) break;
    const SecOidRow* oid = SOID_RowByTag(kRows[r].tag);
    // Returns before the cache is touched, so an earlier encoding stays as it was.
    if (!oid) return SERR_Set(SECERR_INVALID_ALGORITHM), -1;
    p7::Bytes element;
    p7::PutItem(&element, SDER_OBJECT_ID, oid->oid);
    // The parameter is already DER and goes in without another header; rows without one insert
    // nothing.
    element.insert(element.end(), kRows[r].param, kRows[r].param + kRows[r].paramLen);
    p7::Put(&list, 0x30, element);
  }
  s.cache.clear();
  p7::Put(&s.cache, 0x30, list);
  // Set only after the encoding is finished, since appending can move the vector's storage.
  s.cacheItem = {0, s.cache.data(), uint32_t(s.cache.size())};
  s.cachedFortezza = fortezza;
  s.haveCache = true;
  s.changed = false;
  return 0;
}

// The result points into the shared state: a later rebuild or reset changes what the caller sees.
const SecDatum* SMIME_CachedCapabilities() { return S().haveCache ? &S().cacheItem : nullptr; }

int SMIME_AddCapabilities(SecCertificate* cert, SecPkcs7Info* signedInfo) {
  State& s = S();
  // Nothing committed means no attribute, whereas a committed empty list still produces an empty
  // SEQUENCE.
  if (!s.everCommitted) return -1;
  int fortezza = IsFortezza(cert) ? 1 : 0;
  if (SMIME_BuildCapabilities(fortezza) != 0) return -1;
  return SPKCS7_AddEncodedAttribute(signedInfo, SPKCS9_SMIME_CAPABILITIES, &s.cacheItem);
}

SecPkcs7Info* SPKCS7_NewSmimeEnveloped(SecCertificate* sender, SecCertificate** recipients, SecCertDB* db, void* pwArg,
                                       void* wincx) {
  int32_t cipher = SMIME_ChooseCipher(sender, recipients);
  int r = RowOf(cipher);
  // A failed choice returns -1, which has no row, so it ends here with the error
  // SMIME_ChooseCipher set.
  if (r < 0) return nullptr;
  void* arg = pwArg ? pwArg : wincx;
  SecPkcs7Info* info = SPKCS7_NewEnveloped(sender, SCERT_USAGE_EMAIL_RECIPIENT, db, kRows[r].tag,
                                           SMIME_KeyBitsOfCipher(cipher), nullptr, arg);
  if (!info) return nullptr;
  for (int i = 0; recipients && recipients[i]; i++) {
    // The sender's certificate was already handed to SPKCS7_NewEnveloped, so it is not added again
    // as a recipient.
    if (SCERT_SameDer(recipients[i], sender)) continue;
    if (SPKCS7_AddRecipient(info, recipients[i], SCERT_USAGE_EMAIL_RECIPIENT, db) != 0) {
      SPKCS7_Release(info);
      return nullptr;
    }
  }
  return info;
}

SecPkcs7Info* SPKCS7_NewSmimeSigned(SecCertificate* signer, SecCertificate* encryptionCert, SecCertDB* db,
                                    int digestTag, const SecDatum* digest, void* pwArg, void* wincx) {
  void* arg = pwArg ? pwArg : wincx;
  SecPkcs7Info* info = SPKCS7_NewSigned(signer, SCERT_USAGE_EMAIL_SIGNER, db, digestTag, digest, nullptr, arg);
  if (!info) return nullptr;
  // The steps run left to right and stop at the first failure. The encryption certificate is added
  // only when it differs from the signer's.
  if (SPKCS7_IncludeCertChain(info, 0) != 0 ||
      (encryptionCert && !SCERT_SameDer(encryptionCert, signer) && SPKCS7_AddCertificate(info, encryptionCert) != 0) ||
      SPKCS7_AddSigningTime(info) != 0) {
    SPKCS7_Release(info);
    return nullptr;
  }
  // The message is good without the capabilities.
  SMIME_AddCapabilities(encryptionCert, info);
  return info;
}

const SecStreamTemplate* SMIME_ContentTemplate(SecPkcs7Info* info) { return p7::TemplateOfContent(info); }

void SMIME_ResetForTest() {
  State& s = S();
  // Destroys and rebuilds the object in the same storage, so references from S() refer to the new
  // state.
  s.~State();
  new (&s) State();
}
