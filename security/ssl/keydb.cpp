// The key database (key3.db): private keys encrypted under a key derived
// from the user's password, a password-check record, the global salt, and
// the conversion of the older key.db. A Berkeley DB 1.85 hash file.
//
// Invariants: an existing file is never truncated (one that will not open
// as version 3 is renamed aside); a password change writes a complete new
// file and renames it over the old one, so every key stays under one
// password whatever fails; entry lengths are checked against the value.
#include "security/ssl/keydb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <db_185.h>

#include "security/ssl/cert.h"
#include "security/ssl/seckey.h"
#include "security/token/p11wrap.h"
#include "security/token/secciph.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"
#include "security/token/secoid.h"
#include "security/token/secpbe.h"
#include "security/token/secrand.h"
#include "security/token/secrsa.h"

// Allocated with calloc and released with free in FreeRecord, so no constructor or destructor
// runs: a member must be valid as zero bytes, and one that owns something needs its own release
// there.
struct SecKeyDB {
  DB* db;
  // Non-null only inside Open, while an older file is being converted.
  DB* oldDb;
  // Owned copy of the global-salt record; stays null when the file has none.
  SecDatum* globalSalt;
  int version;
  // Nonzero while CheckPassword is moving the file to the default form. It keeps ChangePassword
  // from calling CheckPassword again, which would otherwise recurse without end.
  int reencrypting;
  std::string* path;  // the version 3 file, for the password change
  int readOnly;
  // A new file not made yet: `db` is an in-memory hash holding the records
  // the file will start with.
  bool pending;
};

namespace {

// Borrowed, not owned. SKEYDB_Close clears it when that database goes away.
SecKeyDB* gDefault = nullptr;
// PKCS #12 PBE with SHA-1 and triple-DES CBC.
constexpr int kPbeSha1TripleDes = 112;
// Process-wide, and read each time an entry or check value is encrypted, so a change affects later
// writes and leaves stored records as they are.
int gAlgorithm = kPbeSha1TripleDes;

// The three reserved names are stored without a terminating zero; see IsReserved.
const char kVersion[] = "Version";
const char kGlobalSalt[] = "global-salt";
const char kPasswordCheck[] = "password-check";
// The plaintext of the check value (14 bytes).
const uint8_t kCheckText[14] = {'p', 'a', 's', 's', 'w', 'o', 'r', 'd', '-', 'c', 'h', 'e', 'c', 'k'};
// Salt bytes for RC4 entries and for every check value; entries under a PBE use 8 instead.
constexpr uint32_t kEntrySalt = 16;

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kOidType = 9;

int DbError() {
  SERR_Set(SECERR_BAD_DATABASE);
  return -1;
}

// Borrows the bytes: they must stay alive and unmoved until the database call returns.
DBT Dbt(const void* p, size_t n) { return DBT{const_cast<void*>(p), n}; }

// The value is copied out because the library owns the returned memory and may reuse it on the
// next call. Through rc a caller can tell a missing record (1) from a read error (negative), which
// the bool alone merges.
bool Get(DB* db, const void* key, size_t keyLen, Bytes* out, int* rc = nullptr) {
  DBT k = Dbt(key, keyLen), v{};
  int r = db->get(db, &k, &v, 0);
  if (rc) *rc = r;
  if (r != 0) return false;
  auto* p = static_cast<const uint8_t*>(v.data);
  out->assign(p, p + v.size);
  return true;
}

// Without replace, a key that is already there makes put return 1, and that is reported as a
// failure too. Pass sync as false when several records are to be flushed together by one later
// sync.
int Put(DB* db, const void* key, size_t keyLen, const Bytes& value, bool replace, bool sync = true) {
  DBT k = Dbt(key, keyLen), v = Dbt(value.data(), value.size());
  int r = db->put(db, &k, &v, replace ? 0 : R_NOOVERWRITE);
  if (r != 0) return DbError();
  if (!sync) return 0;
  return db->sync(db, 0) == 0 ? 0 : DbError();
}

// The length has to match as well as the bytes. A record key "Version" of 7 bytes is reserved,
// while a nickname key "Version" with its terminating zero has 8 bytes and counts as a key record.
bool IsReserved(const DBT& k) {
  auto is = [&](const char* name) { return k.size == strlen(name) && memcmp(k.data, name, k.size) == 0; };
  return is(kGlobalSalt) || is(kPasswordCheck) || is(kVersion);
}

// Borrows the vector's storage, so the result goes stale as soon as the vector is resized or
// destroyed.
SecDatum View(const Bytes& b) { return {0, const_cast<uint8_t*>(b.data()), uint32_t(b.size())}; }

// ---- DER of an EncryptedPrivateKeyInfo ----

void PutLength(Bytes* out, size_t n) {
  // Lengths below 128 take one byte. Longer ones take a count byte with the top bit set and then
  // the length, high byte first: 300 becomes 82 01 2C.
  if (n < 0x80) {
    out->push_back(uint8_t(n));
    return;
  }
  Bytes len;
  for (size_t v = n; v; v >>= 8) len.insert(len.begin(), uint8_t(v));
  out->push_back(uint8_t(0x80 | len.size()));
  out->insert(out->end(), len.begin(), len.end());
}

// Wraps body as one element; nested structures are built from the inside out, since the length
// must be known before the header is written.
Bytes Tlv(uint8_t tag, const Bytes& body) {
  Bytes out{tag};
  PutLength(&out, body.size());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes Of(const SecDatum& d) { return d.len ? Bytes(d.data, d.data + d.len) : Bytes(); }

// The parameters are appended as they stand, so they must already be complete DER. An empty datum
// leaves the field out altogether, as the RC4 identifiers built here do.
Bytes EncodeAlgorithm(const SecAlgorithmIdentifier& a) {
  Bytes body = Tlv(0x06, Of(a.algorithm));
  Bytes params = Of(a.parameters);
  body.insert(body.end(), params.begin(), params.end());
  return Tlv(0x30, body);
}

// SEQUENCE of the algorithm identifier and an OCTET STRING with the ciphertext; DecodeEpki is the
// inverse.
Bytes EncodeEpki(const SecAlgorithmIdentifier& a, const Bytes& data) {
  Bytes body = EncodeAlgorithm(a);
  Bytes octets = Tlv(0x04, data);
  body.insert(body.end(), octets.begin(), octets.end());
  return Tlv(0x30, body);
}

// Reads one TLV; false when it runs past the end or uses forms DER forbids.
bool ReadTlv(const uint8_t*& p, const uint8_t* end, uint8_t* tag, const uint8_t** content, size_t* len) {
  if (end - p < 2) return false;
  *tag = p[0];
  size_t n = p[1], hdr = 2;
  if (n & 0x80) {
    size_t bytes = n & 0x7f;
    // A count of zero would be the indefinite form. At most four length bytes are taken, so the
    // shift below cannot overflow n.
    if (bytes == 0 || bytes > 4 || size_t(end - p) < 2 + bytes) return false;
    n = 0;
    for (size_t i = 0; i < bytes; i++) n = n << 8 | p[2 + i];
    hdr += bytes;
  }
  // The checks above guarantee that hdr fits in what is left, so the subtraction cannot wrap;
  // adding hdr to n instead could, where size_t has 32 bits.
  if (n > size_t(end - p) - hdr) return false;
  *content = p + hdr;
  *len = n;
  p += hdr + n;
  return true;
}

// Owned copies of the parts of a decoded EncryptedPrivateKeyInfo, independent of the buffer they
// came from.
struct Epki {
  Bytes oid;
  Bytes params;  // whole DER, may be empty
  Bytes data;
};

// Walks outer SEQUENCE, algorithm SEQUENCE, OID, then OCTET STRING. Bytes left over after the
// outer element or after the octets make it fail. On failure out may be partly filled.
bool DecodeEpki(const Bytes& der, Epki* out) {
  const uint8_t* p = der.data();
  const uint8_t* end = p + der.size();
  uint8_t tag;
  const uint8_t* c;
  size_t n;
  if (!ReadTlv(p, end, &tag, &c, &n) || tag != 0x30 || p != end) return false;
  // ReadTlv overwrites c and n on each call, so the bounds of every level are saved before going
  // deeper.
  const uint8_t* q = c;
  const uint8_t* qend = c + n;
  if (!ReadTlv(q, qend, &tag, &c, &n) || tag != 0x30) return false;
  const uint8_t* a = c;
  const uint8_t* aend = c + n;
  if (!ReadTlv(a, aend, &tag, &c, &n) || tag != 0x06 || n == 0) return false;
  out->oid.assign(c, c + n);
  // ReadTlv has moved a past the OID, so whatever remains in the algorithm SEQUENCE is the
  // parameters, kept with their own header.
  out->params.assign(a, aend);
  if (!ReadTlv(q, qend, &tag, &c, &n) || tag != 0x04 || q != qend) return false;
  out->data.assign(c, c + n);
  return true;
}

// The identifier points into e, so e must outlive it, and it must not be handed to a function that
// frees identifiers.
bool MakeAlgorithm(const Epki& e, SecAlgorithmIdentifier* id) {
  id->algorithm = {kOidType, const_cast<uint8_t*>(e.oid.data()), uint32_t(e.oid.size())};
  id->parameters = {0, e.params.empty() ? nullptr : const_cast<uint8_t*>(e.params.data()), uint32_t(e.params.size())};
  return true;
}

// ---- the two encryption forms ----

Bytes Rc4Key(const Bytes& salt, const SecDatum* passwordKey) {
  // The key is MD5 over the entry salt followed by the password key. A null or empty password key
  // leaves the salt alone as input. The joined buffer holds password material and is wiped before
  // return.
  Bytes in = salt;
  if (passwordKey && passwordKey->len) in.insert(in.end(), passwordKey->data, passwordKey->data + passwordKey->len);
  Bytes key(SCRY_MD5_LENGTH);
  SCRY_Md5Buffer(key.data(), in.data(), uint32_t(in.size()));
  SMEM_Wipe(in.data(), in.size());
  return key;
}

// RC4 is its own inverse, so this serves both directions. A wrong password is not noticed here:
// the call succeeds and yields garbage, which callers must detect from the plaintext.
bool Rc4(const Bytes& salt, const SecDatum* passwordKey, const Bytes& in, Bytes* out) {
  Bytes key = Rc4Key(salt, passwordKey);
  SRc4Context* cx = SRC4_CreateContext(key.data(), uint32_t(key.size()));
  SMEM_Wipe(key.data(), key.size());
  if (!cx) return false;
  out->assign(in.size(), 0);
  uint32_t n = 0;
  int rc = SRC4_Encrypt(cx, out->data(), &n, uint32_t(out->size()), in.data(), uint32_t(in.size()));
  SRC4_DestroyContext(cx, 1);
  return rc == 0 && n == in.size();
}

// PBE over data with the identifier; fallback set when triple DES only
// decrypted as single DES.
bool Pbe(const SecAlgorithmIdentifier* id, const SecDatum* passwordKey, const Bytes& in, bool encrypt, Bytes* out,
         int* fallback = nullptr) {
  // Borrowed view of in; the result comes back as a separate datum, which is copied to out and
  // then freed.
  SecDatum data = View(in);
  SecDatum* r = SPBE_Crypt(id, passwordKey, &data, encrypt ? 1 : 0, fallback);
  if (!r) return false;
  out->assign(r->data, r->data + r->len);
  SPBE_FreeItem(r);
  return true;
}

// Uses a generator of its own, reseeded before use. The shared locked one is the fallback only
// when none can be created; a failed reseed or generation returns false, and the caller must then
// drop the buffer.
bool RandomBytes(uint8_t* out, uint32_t n) {
  SecRandomGenerator* g = SRAND_NewChildGenerator();
  if (!g) return SRAND_GetBytesLocked(out, n) == 0;
  bool ok = SRAND_ReseedGenerator(g) == 0 && SRAND_GenerateBytes(g, out, n) == 0;
  SRAND_FreeGenerator(g, 1);
  return ok;
}

// Encrypts in the default form: the entry salt and the EncryptedPrivateKeyInfo.
bool EncryptEntry(const Bytes& plain, const SecDatum* passwordKey, Bytes* salt, Bytes* epki) {
  // The form is chosen at the time of the call. Both forms produce an EncryptedPrivateKeyInfo,
  // whose OID later tells DecryptEntry which way to go.
  int tag = gAlgorithm;
  if (tag == SOID_RC4) {
    // RC4 identifiers carry no parameters, so the salt stored in the entry is the one needed for
    // decryption.
    salt->assign(kEntrySalt, 0);
    if (!RandomBytes(salt->data(), kEntrySalt)) return false;
    Bytes cipher;
    if (!Rc4(*salt, passwordKey, plain, &cipher)) return false;
    SecAlgorithmIdentifier id{};
    const SecOidRow* row = SOID_RowByTag(SOID_RC4);
    if (!row) return false;
    id.algorithm = row->oid;
    *epki = EncodeEpki(id, cipher);
    return true;
  }
  // Here the salt goes into the algorithm identifier, and DecryptEntry takes it from there; the
  // copy stored in the entry is not read back for decryption.
  salt->assign(8, 0);
  if (!RandomBytes(salt->data(), 8)) return false;
  SecDatum s = View(*salt);
  SecAlgorithmIdentifier* id = SPBE_NewAlgorithmId(tag, &s, 1);
  if (!id) return false;
  Bytes cipher;
  bool ok = Pbe(id, passwordKey, plain, true, &cipher);
  if (ok) *epki = EncodeEpki(*id, cipher);
  SOID_FreeAlgorithmID(id, 1);
  return ok;
}

// ---- entries ----

struct Entry {
  // What DecodeEntry found. EncodeEntry ignores it and writes 3, which is how a converted version
  // 2 entry gets its new layout.
  int version = 3;
  Bytes salt;
  std::string nickname;
  bool hasNickname = false;
  Bytes encrypted;
};

// Layout: version, salt length, nickname length including its zero, salt, nickname, zero,
// ciphertext. With a 16-byte salt and nickname "ab" the header is 3, 16, 3 and the ciphertext
// starts at offset 3 + 16 + 3 = 22. Each length is one byte, so the nickname may have at most 254
// bytes.
Bytes EncodeEntry(const Entry& e) {
  Bytes out{3, uint8_t(e.salt.size()), uint8_t(e.nickname.size() + 1)};
  out.insert(out.end(), e.salt.begin(), e.salt.end());
  out.insert(out.end(), e.nickname.begin(), e.nickname.end());
  out.push_back(0);
  out.insert(out.end(), e.encrypted.begin(), e.encrypted.end());
  return out;
}

// Version 3 (with nickname) or, for the old file, version 2.
bool DecodeEntry(const uint8_t* p, size_t n, int wantVersion, Entry* e) {
  if (n < 2 || p[0] != wantVersion) return false;
  // Version 2 has a two-byte header, version 3 a third byte for the nickname length. Version 2
  // entries have no nickname inside; it was their record key.
  size_t s = p[1];
  size_t at = 2;
  size_t m = 0;
  if (wantVersion == 3) {
    if (n < 3) return false;
    m = p[2];
    at = 3;
  }
  // Lengths that run past the value are a malformed entry.
  if (s > n - at || m > n - at - s) return false;
  e->version = wantVersion;
  e->salt.assign(p + at, p + at + s);
  at += s;
  if (wantVersion == 3) {
    // The stored length counts the terminating zero, so an entry without a nickname still has
    // length 1, and 0 is malformed.
    if (m == 0 || p[at + m - 1] != 0) return false;
    e->nickname.assign(reinterpret_cast<const char*>(p + at), strnlen(reinterpret_cast<const char*>(p + at), m));
    e->hasNickname = !e->nickname.empty();
    at += m;
  }
  // The ciphertext has no length of its own; it is the rest of the value.
  e->encrypted.assign(p + at, p + n);
  return true;
}

// Reads the version 3 layout only. False covers a missing record as well as a malformed one and
// sets no error; callers do that.
bool ReadEntry(SecKeyDB* db, const SecDatum* recordKey, Entry* e) {
  Bytes v;
  if (!db || !recordKey || !Get(db->db, recordKey->data, recordKey->len, &v)) return false;
  return DecodeEntry(v.data(), v.size(), 3, e);
}

// The PrivateKeyInfo DER of an entry, decrypted with the password key.
bool DecryptEntry(const Entry& e, const SecDatum* passwordKey, Bytes* plain, int* tagOut = nullptr) {
  // The OID in the entry decides the method, not the current default, so entries of different
  // forms can sit side by side. An RC4 entry decrypts "successfully" under any password; KeyOf is
  // what exposes a wrong one.
  Epki epki;
  if (!DecodeEpki(e.encrypted, &epki)) return SERR_Set(SECERR_BAD_DATABASE), false;
  SecDatum oid = {kOidType, epki.oid.data(), uint32_t(epki.oid.size())};
  int tag = SOID_TagOf(&oid);
  if (tagOut) *tagOut = tag;
  if (tag == SOID_RC4) return Rc4(e.salt, passwordKey, epki.data, plain);
  SecAlgorithmIdentifier id{};
  MakeAlgorithm(epki, &id);
  if (!Pbe(&id, passwordKey, epki.data, false, plain)) return SERR_Set(SECERR_BAD_PASSWORD), false;
  return true;
}

// Returns a new key for the caller to destroy, or null with the error set. The decoder's bad-DER
// error is turned into bad-password, because garbage from a wrong key looks the same as damaged
// data here.
SecLowPrivateKey* KeyOf(const Bytes& plain) {
  SecDatum d = View(plain);
  SecLowPrivateKey* k = SKEY_DecodeLowPrivateKeyInfo(&d);
  // A wrong password gives bytes that do not parse.
  if (!k && SERR_Get() == SECERR_BAD_DER) SERR_Set(SECERR_BAD_PASSWORD);
  return k;
}

bool EncodeKey(const SecLowPrivateKey* key, Bytes* out) {
  SecDatum der{};
  if (SKEY_EncodeLowPrivateKeyInfo(key, &der) != 0) return false;
  out->assign(der.data, der.data + der.len);
  // The encoding is an unencrypted private key, so it is wiped when released. The caller has to do
  // the same with out, by Wipe.
  SDATUM_WipeRelease(&der, 0);
  return true;
}

// Overwrites before clearing, since clear alone leaves the bytes in the vector's storage.
void Wipe(Bytes* b) {
  if (!b->empty()) SMEM_Wipe(b->data(), b->size());
  b->clear();
}

// ---- the check value ----

Bytes MakeCheckValue(const SecDatum* passwordKey, Bytes* salt) {
  // An empty result means failure. The salt goes back through the pointer and has to be stored in
  // the same entry, as CheckValue needs it.
  salt->assign(kEntrySalt, 0);
  if (!RandomBytes(salt->data(), kEntrySalt)) return {};
  int tag = gAlgorithm;
  const SecOidRow* row = SOID_RowByTag(tag);
  if (!row) return {};
  Bytes plain(kCheckText, kCheckText + sizeof kCheckText), cipher;
  if (tag == SOID_RC4) {
    if (!Rc4(*salt, passwordKey, plain, &cipher)) return {};
  } else {
    // Only the bare OID is stored with the ciphertext, not the parameters. CheckValue rebuilds the
    // identifier from the entry salt, so the arguments here and there must stay the same.
    SecDatum s = View(*salt);
    SecAlgorithmIdentifier* id = SPBE_NewAlgorithmId(tag, &s, 1);
    if (!id) return {};
    bool ok = Pbe(id, passwordKey, plain, true, &cipher);
    SOID_FreeAlgorithmID(id, 1);
    if (!ok) return {};
  }
  // Layout: OID length, OID, ciphertext. Key entries differ, as they hold a full DER structure.
  Bytes out{uint8_t(row->oid.len)};
  out.insert(out.end(), row->oid.data, row->oid.data + row->oid.len);
  out.insert(out.end(), cipher.begin(), cipher.end());
  return out;
}

// 0 on a match; *legacy set for forms that should move to the default.
int CheckValue(const Entry& e, const SecDatum* passwordKey, bool* upgrade) {
  const Bytes& v = e.encrypted;
  // One length byte, the OID and at least the 14 bytes of the check text must be there. For a
  // 9-byte OID that is 9 + 15 = 24 bytes; anything shorter is refused before the slices below are
  // taken.
  if (v.empty() || v.size() < size_t(v[0]) + 15) return -1;
  size_t n = v[0];
  SecDatum oid = {kOidType, const_cast<uint8_t*>(v.data() + 1), uint32_t(n)};
  int tag = SOID_TagOf(&oid);
  Bytes cipher(v.begin() + 1 + long(n), v.end()), plain;
  int fallback = 0;
  if (tag == SOID_RC4) {
    if (!Rc4(e.salt, passwordKey, cipher, &plain)) return -1;
    *upgrade = true;
  } else {
    SecDatum s = View(e.salt);
    SecAlgorithmIdentifier* id = SPBE_NewAlgorithmId(tag, &s, 1);
    if (!id) return -1;
    bool ok = Pbe(id, passwordKey, cipher, false, &plain, &fallback);
    SOID_FreeAlgorithmID(id, 1);
    if (!ok) return -1;
    *upgrade = fallback != 0;
  }
  // The comparison is the real password test: RC4 accepts any key, so only the recovered text
  // shows whether it was the right one.
  return plain.size() == sizeof kCheckText && memcmp(plain.data(), kCheckText, sizeof kCheckText) == 0 ? 0 : -1;
}

// Replaces an existing check record and syncs. It touches no key entries, so the caller must see
// to it that they are under the same password key.
int WriteCheck(DB* file, const SecDatum* passwordKey) {
  Entry check;
  check.encrypted = MakeCheckValue(passwordKey, &check.salt);
  if (check.encrypted.empty()) return DbError();
  return Put(file, kPasswordCheck, strlen(kPasswordCheck), EncodeEntry(check), true);
}

// ---- open and conversion ----

DB* OpenFile(const std::string& path, int flags) { return dbopen(path.c_str(), flags, 0600, DB_HASH, nullptr); }

// Any stat failure counts as absent. Creation therefore uses O_EXCL, so a file that is there after
// all makes the open fail instead of being reused.
bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Moves a file that will not open as a key database out of the way: the
// user's keys may still be in it.
bool RenameAside(const std::string& path) {
  // Tries path.unusable, then path.unusable1 up to path.unusable99, and skips names in use, so
  // earlier copies are kept. With all 100 taken it gives up and Open fails.
  for (int i = 0; i < 100; i++) {
    std::string aside = path + (i ? ".unusable" + std::to_string(i) : ".unusable");
    if (FileExists(aside)) continue;
    if (rename(path.c_str(), aside.c_str()) != 0) return false;
    fprintf(stderr, "The key database %s could not be read; it was kept as %s.\n", path.c_str(), aside.c_str());
    return true;
  }
  return false;
}

// Best effort: a missing record or failed allocation leaves globalSalt null, and the open still
// succeeds.
void ReadGlobalSalt(SecKeyDB* k) {
  Bytes salt;
  if (!Get(k->db, kGlobalSalt, strlen(kGlobalSalt), &salt)) return;
  auto* d = static_cast<SecDatum*>(SMEM_ZAlloc(sizeof(SecDatum)));
  if (!d) return;
  if (!SDATUM_Alloc(nullptr, d, uint32_t(salt.size()))) {
    SMEM_Free(d);
    return;
  }
  if (!salt.empty()) memcpy(d->data, salt.data(), salt.size());
  d->len = uint32_t(salt.size());
  k->globalSalt = d;
}

void Convert(SecKeyDB* k) {
  DB* old = k->oldDb;
  Bytes version, salt, check;
  // The old file must declare version 2 in exactly one byte; otherwise nothing is copied from it.
  if (!Get(old, kVersion, strlen(kVersion), &version) || version.size() != 1 || version[0] != 2) return;
  if (!Get(old, kGlobalSalt, strlen(kGlobalSalt), &salt)) return;
  Entry oldCheck;
  if (!Get(old, kPasswordCheck, strlen(kPasswordCheck), &check) ||
      !DecodeEntry(check.data(), check.size(), 2, &oldCheck))
    return;
  // The global salt moves over unchanged, because password keys hashed with it must keep
  // decrypting the old entries.
  if (Put(k->db, kGlobalSalt, strlen(kGlobalSalt), salt, true) != 0) return;
  const SecOidRow* rc4 = SOID_RowByTag(SOID_RC4);
  Entry newCheck;
  newCheck.salt = oldCheck.salt;
  // The old check value was bare ciphertext. Prefixing the OID length and OID gives the layout
  // CheckValue reads, and since the tag is RC4, the first successful CheckPassword on a writable
  // database moves everything to the default form.
  newCheck.encrypted.push_back(uint8_t(rc4->oid.len));
  newCheck.encrypted.insert(newCheck.encrypted.end(), rc4->oid.data, rc4->oid.data + rc4->oid.len);
  newCheck.encrypted.insert(newCheck.encrypted.end(), oldCheck.encrypted.begin(), oldCheck.encrypted.end());
  Put(k->db, kPasswordCheck, strlen(kPasswordCheck), EncodeEntry(newCheck), true);
  DBT key, value;
  for (int rc = old->seq(old, &key, &value, R_FIRST); rc == 0; rc = old->seq(old, &key, &value, R_NEXT)) {
    if (value.size < 2 || IsReserved(key) || key.size == 0) continue;
    auto* kp = static_cast<const uint8_t*>(key.data);
    // Old record keys are nicknames with their terminating zero; a key that ends otherwise is
    // skipped.
    if (kp[key.size - 1] != 0) continue;
    Entry e;
    if (!DecodeEntry(static_cast<const uint8_t*>(value.data), value.size, 2, &e)) continue;
    // The old records were keyed by nickname.
    e.nickname.assign(reinterpret_cast<const char*>(kp), strnlen(reinterpret_cast<const char*>(kp), key.size));
    // Old entries hold bare RC4 data; the new layout wants the identifier.
    SecAlgorithmIdentifier id{};
    id.algorithm = rc4->oid;
    e.encrypted = EncodeEpki(id, e.encrypted);
    Bytes encoded = EncodeEntry(e);
    // The record keeps its old key, so a converted entry is still found by nickname with the zero,
    // not by its public value.
    DBT nk = Dbt(key.data, key.size), nv = Dbt(encoded.data(), encoded.size());
    k->db->put(k->db, &nk, &nv, R_NOOVERWRITE);
  }
  k->db->sync(k->db, 0);
}

// Copes with a half-built record, as the failure paths in Open need. It writes nothing, so pending
// records are simply dropped here.
void FreeRecord(SecKeyDB* k) {
  if (!k) return;
  if (k->db) k->db->close(k->db);
  if (k->oldDb) k->oldDb->close(k->oldDb);
  if (k->globalSalt) SDATUM_Release(k->globalSalt, 1);
  delete k->path;
  free(k);
}

// Returns a heap copy because callers free the name. The version argument is ignored, so both
// versions get the same path; Open compares the two and then does not take the file for its own
// predecessor.
char* FixedName(void* arg, int) { return strdup(static_cast<const char*>(arg)); }

bool OldFileThere(SecKeyDBFileName name, void* arg, const std::string& current) {
  char* p2 = name(arg, 2);
  const bool there = p2 && current != p2 && FileExists(p2);
  free(p2);
  return there;
}

// The in-memory records become the file: written under a name of its own,
// synced, and linked into place, so that no half-made file and no file
// that appeared meanwhile is ever taken for it.
int MakeFile(SecKeyDB* k) {
  // Success when nothing is pending, so functions that write can call this unconditionally first.
  if (!k->pending) return 0;
  std::string temp = *k->path + ".new";
  // A leftover from an interrupted run would make the O_EXCL open fail.
  unlink(temp.c_str());
  DB* fresh = OpenFile(temp, O_RDWR | O_CREAT | O_EXCL);
  if (!fresh) return DbError();
  bool ok = true;
  DBT key, value;
  int rc = k->db->seq(k->db, &key, &value, R_FIRST);
  for (; ok && rc == 0; rc = k->db->seq(k->db, &key, &value, R_NEXT)) ok = fresh->put(fresh, &key, &value, 0) == 0;
  // seq returns 1 at the end of the records and a negative value on an error; demanding 1 keeps a
  // walk that broke off from passing as complete.
  ok = ok && rc == 1 && fresh->sync(fresh, 0) == 0;
  ok = fresh->close(fresh) == 0 && ok;
  // link fails when the target exists, where rename would silently replace it.
  ok = ok && link(temp.c_str(), k->path->c_str()) == 0;
  unlink(temp.c_str());
  DB* file = ok ? OpenFile(*k->path, O_RDWR) : nullptr;
  if (!file) return DbError();
  // The in-memory hash is given up only once the real file is open; on failure the record stays
  // pending with its contents intact.
  k->db->close(k->db);
  k->db = file;
  k->pending = false;
  return 0;
}

struct KeyList {
  std::vector<Bytes> keys;
};
// Copies the key, since the datum passed by SKEYDB_Traverse is gone after the walk. Returning 0
// keeps the walk going.
int Collect(const SecDatum* key, const SecDatum*, void* arg) {
  static_cast<KeyList*>(arg)->keys.push_back(Of(*key));
  return 0;
}

}  // namespace

namespace {
// The name callback gives the path for a version number, as heap text freed here. An existing
// version 3 file is opened, anything else at that path is moved aside, and then a new file is
// made: from the version 2 file if there is one, or with a fresh salt. With deferNew the new file
// stays in memory when there is nothing to convert.
SecKeyDB* Open(int readOnly, SecKeyDBFileName name, void* arg, bool deferNew) {
  auto* k = static_cast<SecKeyDB*>(calloc(1, sizeof(SecKeyDB)));
  if (!k) return SERR_Set(SECERR_NO_MEMORY), nullptr;
  k->readOnly = readOnly;
  char* p3 = name ? name(arg, 3) : nullptr;
  if (!p3) {
    FreeRecord(k);
    DbError();
    return nullptr;
  }
  k->path = new std::string(p3);
  free(p3);
  const std::string& path = *k->path;
  // Cleanup comes first and the error last, so cleanup cannot disturb the reported code. The path
  // reference dangles after this; return at once.
  auto fail = [&]() -> SecKeyDB* {
    FreeRecord(k);
    DbError();
    return nullptr;
  };
  if (FileExists(path)) {
    k->db = OpenFile(path, readOnly ? O_RDONLY : O_RDWR);
    if (k->db) {
      Bytes v;
      int rc = 0;
      // A read error is not proof of a foreign file, so it fails the open without renaming. A
      // missing Version record (rc 1) goes on to the rename below.
      if (!Get(k->db, kVersion, strlen(kVersion), &v, &rc) && rc < 0) return fail();
      if (!v.empty() && v[0] == 3) {
        k->version = 3;
        ReadGlobalSalt(k);
        return k;
      }
      k->db->close(k->db);
      k->db = nullptr;
    }
    // It exists but is no version 3 key database: keep it, never empty it.
    if (readOnly || !RenameAside(path)) return fail();
  }
  // A read-only open creates nothing; a missing file is an error.
  if (readOnly) return fail();
  // Conversion writes into a real file, so the old file must be ruled out before deferring.
  if (deferNew && !OldFileThere(name, arg, path)) {
    // Version and salt are all a new file holds; a salt never written
    // protects nothing yet.
    k->db = dbopen(nullptr, O_CREAT | O_RDWR, 0600, DB_HASH, nullptr);
    Bytes salt(16);
    if (!k->db || Put(k->db, kVersion, strlen(kVersion), Bytes{3}, true, false) != 0 ||
        SRAND_GetBytesLocked(salt.data(), 16) != 0 ||
        Put(k->db, kGlobalSalt, strlen(kGlobalSalt), salt, true, false) != 0)
      return fail();
    k->version = 3;
    k->pending = true;
    ReadGlobalSalt(k);
    return k;
  }
  k->db = OpenFile(path, O_RDWR | O_CREAT | O_EXCL);
  if (!k->db) return fail();
  k->version = 3;
  // A new file: its first records are synced together, by the sync below.
  if (Put(k->db, kVersion, strlen(kVersion), Bytes{3}, true, false) != 0) return fail();
  char* p2 = name(arg, 2);
  // When both versions map to one path, this would open the file just created as its own source.
  if (p2 && path != p2) k->oldDb = dbopen(p2, O_RDONLY, 0600, DB_HASH, nullptr);
  free(p2);
  if (k->oldDb) {
    Convert(k);
    k->oldDb->close(k->oldDb);
    k->oldDb = nullptr;
  } else {
    Bytes salt(16);
    if (SRAND_GetBytesLocked(salt.data(), 16) != 0 ||
        Put(k->db, kGlobalSalt, strlen(kGlobalSalt), salt, true, false) != 0)
      return fail();
  }
  // The records put with sync off reach the disk here; Convert has already synced some of its own.
  if (k->db->sync(k->db, 0) != 0) return fail();
  ReadGlobalSalt(k);
  return k;
}
}  // namespace

SecKeyDB* SKEYDB_Open(int readOnly, SecKeyDBFileName name, void* arg) { return Open(readOnly, name, arg, false); }

// The file appears on SKEYDB_MakePendingFile, on the first call that writes, or at close.
SecKeyDB* SKEYDB_OpenDeferringNewFile(SecKeyDBFileName name, void* arg) { return Open(0, name, arg, true); }

int SKEYDB_MakePendingFile(SecKeyDB* db) { return db ? MakeFile(db) : DbError(); }

SecKeyDB* SKEYDB_OpenFixed(int readOnly, const char* path) {
  return SKEYDB_Open(readOnly, FixedName, const_cast<char*>(path));
}

void SKEYDB_Close(SecKeyDB* db) {
  if (!db) return;
  // A database still pending gets its file even if nothing was stored. If that fails, only the
  // version and an unused salt are lost, as functions that store something make the file first.
  MakeFile(db);
  if (gDefault == db) gDefault = nullptr;
  FreeRecord(db);
}

void SKEYDB_SetDefault(SecKeyDB* db) { gDefault = db; }
SecKeyDB* SKEYDB_GetDefault() { return gDefault; }
void SKEYDB_SetDefaultAlgorithm(int tag) { gAlgorithm = tag; }
int SKEYDB_DefaultAlgorithm() { return gAlgorithm; }
// Borrowed: valid until the database is closed. Null when db is null or the file has no salt.
const SecDatum* SKEYDB_GlobalSalt(SecKeyDB* db) { return db ? db->globalSalt : nullptr; }

// SHA-1 over the salt followed by the password, returned as a heap datum the caller releases. A
// null password adds nothing and so hashes like an empty one. This hash is the password key the
// other calls expect, not the password itself.
SecDatum* SKEYDB_HashPassword(const char* password, const SecDatum* salt) {
  auto* out = static_cast<SecDatum*>(SMEM_ZAlloc(sizeof(SecDatum)));
  if (!out || !SDATUM_Alloc(nullptr, out, SCRY_SHA1_LENGTH)) {
    SMEM_Free(out);
    return nullptr;
  }
  SSha1Context* cx = SCRY_Sha1NewContext();
  if (!cx) {
    SDATUM_Release(out, 1);
    return nullptr;
  }
  SCRY_Sha1Begin(cx);
  if (salt && salt->len) SCRY_Sha1Update(cx, salt->data, salt->len);
  if (password) SCRY_Sha1Update(cx, reinterpret_cast<const uint8_t*>(password), uint32_t(strlen(password)));
  uint32_t n;
  SCRY_Sha1End(cx, out->data, &n, SCRY_SHA1_LENGTH);
  SCRY_Sha1DestroyContext(cx, 1);
  out->len = n;
  return out;
}

// 0 means a check record exists and -1 that none does, so the result must not be used as a
// boolean. No error is set.
int SKEYDB_HasPassword(SecKeyDB* db) {
  Bytes v;
  return db && Get(db->db, kPasswordCheck, strlen(kPasswordCheck), &v) ? 0 : -1;
}

int SKEYDB_Reencrypting(SecKeyDB* db) { return db && db->reencrypting ? 1 : 0; }

// Writes the check record without asking for an old password and without re-encrypting stored
// keys; SKEYDB_ChangePassword does both.
int SKEYDB_SetPassword(SecKeyDB* db, const SecDatum* key) {
  if (!db || db->readOnly || MakeFile(db) != 0) return DbError();
  return WriteCheck(db->db, key);
}

int SKEYDB_CheckPassword(SecKeyDB* db, const SecDatum* key) {
  Bytes v;
  if (!db || !Get(db->db, kPasswordCheck, strlen(kPasswordCheck), &v)) return DbError();
  Entry e;
  if (!DecodeEntry(v.data(), v.size(), 3, &e)) return DbError();
  bool upgrade = false;
  if (CheckValue(e, key, &upgrade) != 0) return SERR_Set(SECERR_BAD_PASSWORD), -1;
  // The password has matched, so the rewrite is a bonus: its result is ignored and 0 is returned
  // either way. A read-only database keeps its old form.
  if (upgrade && !db->readOnly) {
    db->reencrypting = 1;
    SKEYDB_ChangePassword(db, key, key);
    db->reencrypting = 0;
  }
  return 0;
}

int SKEYDB_ChangePassword(SecKeyDB* db, const SecDatum* oldKey, const SecDatum* newKey) {
  if (!db || db->readOnly || MakeFile(db) != 0) return DbError();
  // Skipped during an upgrade, where CheckPassword has just verified this very key.
  if (!db->reencrypting && SKEYDB_CheckPassword(db, oldKey) != 0) return -1;
  KeyList list;
  if (SKEYDB_Traverse(db, Collect, &list) < 0) return DbError();
  // Every key is decrypted before anything is written.
  struct Plain {
    // One key held in the clear between reading and rewriting: its record key, the decoded entry
    // with nickname, and the plaintext that wipeAll must erase on each way out.
    Bytes key;
    Entry entry;
    Bytes pkcs8;
  };
  std::vector<Plain> plains;
  auto wipeAll = [&] {
    for (Plain& p : plains) Wipe(&p.pkcs8);
  };
  for (Bytes& rk : list.keys) {
    Plain p;
    p.key = rk;
    SecDatum d = View(rk);
    // One entry that cannot be read or decrypted stops the whole change, because leaving it out
    // would lose that key.
    if (!ReadEntry(db, &d, &p.entry) || !DecryptEntry(p.entry, oldKey, &p.pkcs8)) {
      wipeAll();
      return DbError();
    }
    // Parsed only as a test and destroyed again. An RC4 entry decrypts under any key, so without
    // this, garbage could be encrypted into the new file.
    SecLowPrivateKey* k = KeyOf(p.pkcs8);
    if (!k) {
      wipeAll();
      return DbError();
    }
    SKEY_DestroyLowPrivateKey(k);
    plains.push_back(std::move(p));
  }
  // The whole new file, then one rename: a failure leaves the old file.
  std::string temp = *db->path + ".new";
  unlink(temp.c_str());
  DB* fresh = OpenFile(temp, O_RDWR | O_CREAT | O_EXCL);
  if (!fresh) {
    wipeAll();
    return DbError();
  }
  bool ok = true;
  DBT key, value;
  for (int rc = db->db->seq(db->db, &key, &value, R_FIRST); ok && rc == 0;
       rc = db->db->seq(db->db, &key, &value, R_NEXT)) {
    bool isKey = false;
    for (const Plain& p : plains)
      if (p.key.size() == key.size && memcmp(p.key.data(), key.data, key.size) == 0) isKey = true;
    auto is = [&](const char* name) { return key.size == strlen(name) && memcmp(key.data, name, key.size) == 0; };
    // Keys and the check record are written anew below. The rest, including Version and the global
    // salt, is copied as it is, so the salt stays the same across a password change.
    if (isKey || is(kPasswordCheck)) continue;
    ok = fresh->put(fresh, &key, &value, 0) == 0;
  }
  for (Plain& p : plains) {
    if (!ok) break;
    // The copy keeps the nickname; salt and ciphertext are replaced, in whatever form is the
    // default now.
    Entry e = p.entry;
    ok = EncryptEntry(p.pkcs8, newKey, &e.salt, &e.encrypted) &&
         Put(fresh, p.key.data(), p.key.size(), EncodeEntry(e), true) == 0;
  }
  wipeAll();
  if (ok) ok = WriteCheck(fresh, newKey) == 0 && fresh->sync(fresh, 0) == 0;
  fresh->close(fresh);
  if (!ok || rename(temp.c_str(), db->path->c_str()) != 0) {
    unlink(temp.c_str());
    return DbError();
  }
  // The old handle still refers to the file that the rename replaced, so later writes through it
  // would be lost; the path has to be opened again.
  db->db->close(db->db);
  db->db = OpenFile(*db->path, O_RDWR);
  if (!db->db) return DbError();
  return 0;
}

int SKEYDB_StoreKey(SecKeyDB* db, const SecLowPrivateKey* key, const SecDatum* recordKey, const char* nickname,
                    SecKeyDBPasswordFn password, void* arg) {
  if (!db || db->readOnly || !key || !recordKey || !password || MakeFile(db) != 0) return DbError();
  // The callback hands over a heap datum, wiped and released below. When it returns null, the
  // result is -1 and no error is set here.
  SecDatum* pw = password(arg, db);
  if (!pw) return -1;
  Bytes plain;
  Entry e;
  bool ok = EncodeKey(key, &plain) && EncryptEntry(plain, pw, &e.salt, &e.encrypted);
  Wipe(&plain);
  SDATUM_WipeRelease(pw, 1);
  if (!ok) return DbError();
  if (nickname) e.nickname = nickname;
  // The length byte counts the terminating zero as well: 254 + 1 = 255 is the most it can hold.
  if (e.nickname.size() > 254) e.nickname.resize(254);
  // An existing record is not overwritten; storing under a key already in use fails.
  return Put(db->db, recordKey->data, recordKey->len, EncodeEntry(e), false);
}

SecLowPrivateKey* SKEYDB_FindKeyWithKey(const SecDatum* recordKey, const SecDatum* password, SecKeyDB* db) {
  return SKEYDB_FindKeyAndNickname(recordKey, password, db, nullptr);
}

// The nickname comes back as a strdup copy for the caller to free. It stays null when the key is
// not found or does not decode, or when the entry has none. The returned key belongs to the caller
// too.
SecLowPrivateKey* SKEYDB_FindKeyAndNickname(const SecDatum* recordKey, const SecDatum* password, SecKeyDB* db,
                                            char** nickname) {
  if (nickname) *nickname = nullptr;
  Entry e;
  if (!ReadEntry(db, recordKey, &e)) return DbError(), nullptr;
  Bytes plain;
  if (!DecryptEntry(e, password, &plain)) return nullptr;
  SecLowPrivateKey* k = KeyOf(plain);
  Wipe(&plain);
  if (k && nickname && e.hasNickname) *nickname = strdup(e.nickname.c_str());
  return k;
}

// Like SKEYDB_FindKeyWithKey, but fetches the password key through the callback and wipes it once
// the lookup is done.
SecLowPrivateKey* SKEYDB_FindKey(SecKeyDB* db, const SecDatum* recordKey, SecKeyDBPasswordFn password, void* arg) {
  if (!db || !password) return DbError(), nullptr;
  SecDatum* pw = password(arg, db);
  if (!pw) return nullptr;
  SecLowPrivateKey* k = SKEYDB_FindKeyWithKey(recordKey, pw, db);
  SDATUM_WipeRelease(pw, 1);
  return k;
}

namespace {
// The certificate's public value: RSA modulus or DSA public value.
Bytes PublicValueOf(SecCertificate* cert) {
  SecPublicKey* k = SKEY_PublicKeyOfCert(cert);
  if (!k) return {};
  Bytes v;
  // Other key types leave v empty, which both callers treat as failure.
  if (k->keyType == SKEY_RSA_KEY) v = Of(k->u.rsa.modulus);
  else if (k->keyType == SKEY_DSA_KEY) v = Of(k->u.dsa.publicValue);
  SKEY_FreePublicKey(k);
  return v;
}
}  // namespace

// The record key is the certificate's public value, so no separate index from certificates to keys
// is needed.
SecLowPrivateKey* SKEYDB_FindKeyForCert(SecKeyDB* db, SecCertificate* cert, SecKeyDBPasswordFn password, void* arg) {
  Bytes v = PublicValueOf(cert);
  if (v.empty()) return DbError(), nullptr;
  SecDatum d = View(v);
  return SKEYDB_FindKey(db, &d, password, arg);
}

// Returns 0 when a record exists. No password is needed because nothing is decrypted.
int SKEYDB_KeyExistsForCert(SecKeyDB* db, SecCertificate* cert) {
  if (!db || !cert) return DbError();
  Bytes v = PublicValueOf(cert), value;
  if (v.empty()) return DbError();
  if (Get(db->db, v.data(), v.size(), &value)) return 0;
  // The token may hold the value with or without a leading zero byte.
  if (v[0] == 0 && v.size() > 1 && Get(db->db, v.data() + 1, v.size() - 1, &value)) return 0;
  // The reverse case: for a value starting with C3 the record may be stored as 00 C3 and so on.
  if (v[0] != 0) {
    v.insert(v.begin(), 0);
    if (Get(db->db, v.data(), v.size(), &value)) return 0;
  }
  return DbError();
}

int SKEYDB_DeleteKey(SecKeyDB* db, const SecDatum* recordKey) {
  if (!db || db->readOnly || !recordKey || MakeFile(db) != 0) return DbError();
  DBT k = Dbt(recordKey->data, recordKey->len);
  // A missing record makes del return 1, so deleting an unknown key is reported as a failure.
  if (db->db->del(db->db, &k, 0) != 0) return DbError();
  return db->db->sync(db->db, 0) == 0 ? 0 : DbError();
}

// Calls fn for each key record in the hash's own order, still encrypted. A nonzero result from fn
// ends the walk and is returned. The datums point into the local list and are valid only during
// the call.
int SKEYDB_Traverse(SecKeyDB* db, SecKeyDBTraverseFn fn, void* arg) {
  if (!db || !fn) return DbError();
  // Collected first: the callback may write to the file.
  std::vector<std::pair<Bytes, Bytes>> records;
  DBT key, value;
  int rc;
  for (rc = db->db->seq(db->db, &key, &value, R_FIRST); rc == 0; rc = db->db->seq(db->db, &key, &value, R_NEXT)) {
    if (value.size < 2 || IsReserved(key)) continue;
    auto* kp = static_cast<const uint8_t*>(key.data);
    auto* vp = static_cast<const uint8_t*>(value.data);
    records.emplace_back(Bytes(kp, kp + key.size), Bytes(vp, vp + value.size));
  }
  // A read error is reported before any callback has run, so fn does not see a partial list.
  if (rc < 0) return DbError();
  for (auto& [k, v] : records) {
    SecDatum kd = View(k), vd = View(v);
    if (int r = fn(&kd, &vd, arg)) return r;
  }
  return 0;
}

// Needs no password, as the OID is stored in the clear. 0 stands for a missing or malformed entry
// as well as for an unknown algorithm.
int SKEYDB_EntryAlgorithm(SecKeyDB* db, const SecDatum* recordKey) {
  Entry e;
  Epki epki;
  if (!ReadEntry(db, recordKey, &e) || !DecodeEpki(e.encrypted, &epki)) return 0;
  SecDatum oid = {kOidType, epki.oid.data(), uint32_t(epki.oid.size())};
  int tag = SOID_TagOf(&oid);
  return tag > 0 ? tag : 0;
}

// Describes a raw entry without a database or password. Ciphertext that is not an
// EncryptedPrivateKeyInfo is no error; it only clears encryptedKeyDecodes.
int SKEYDB_DecodeEntry(const uint8_t* value, uint32_t length, int version, SecKeyDBEntry* out) {
  Entry e;
  if (!DecodeEntry(value, length, version, &e)) return SERR_Set(SECERR_BAD_DATABASE), -1;
  out->version = e.version;
  out->saltLength = uint32_t(e.salt.size());
  out->hasNickname = e.hasNickname ? 1 : 0;
  out->encryptedLength = uint32_t(e.encrypted.size());
  Epki epki;
  out->encryptedKeyDecodes = DecodeEpki(e.encrypted, &epki) ? 1 : 0;
  return 0;
}
