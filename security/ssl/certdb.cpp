// The certificate database file and its in-memory side: record headers and
// bodies byte by byte (big-endian, version 7; one-byte trust in 4 to 6),
// opening and creating cert7.db, converting the older files, the content
// version, walking records, and the trust text.
//
// Both handles are Berkeley DB 1.85 hashes; the in-memory one has no file.
// Every call on them is made under the database's monitor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <db_185.h>

#include "security/ssl/cert.h"
#include "security/ssl/certdbint.h"
#include "security/ssl/derutil.h"
#include "security/token/secerr.h"

namespace certdb {

// The database pointer is kept only when it has a monitor, so a null database, or one not yet
// opened, makes a guard that does nothing. The monitor is re-entrant, so a function holding a
// guard may call others that take their own.
Guard::Guard(SecCertDB* db) : db_(db && db->monitor ? db : nullptr) {
  if (db_) PR_MonitorEnter(db_->monitor);
}
Guard::~Guard() {
  if (db_) PR_MonitorExit(db_->monitor);
}

// A stored key is one type byte followed by the record's own key. Records of different types that
// share a key text, such as a nickname and an e-mail address with the same letters, therefore
// cannot collide in the one hash.
std::string Key(int type, const SecDatum& key) { return std::string(1, char(type)) + sslder::Str(key); }
std::string Key(int type, const std::string& key) { return std::string(1, char(type)) + key; }

namespace {
// The DBT borrows the string's buffer, so the string must outlive the database call and must not
// change before it.
DBT Dbt(const std::string& s) { return DBT{const_cast<char*>(s.data()), s.size()}; }
}  // namespace

// Returns 1 with the stored pointer, 0 when the key is absent and -1 with the error set. The
// pointer is handed out as stored, without taking a reference on what it points to.
int TempGet(SecCertDB* db, const std::string& key, void** out) {
  *out = nullptr;
  if (!db || !db->temp) return SERR_Set(SECERR_BAD_DATABASE), -1;
  Guard g(db);
  DBT k = Dbt(key), v;
  int rc = db->temp->get(db->temp, &k, &v, 0);
  if (rc == 1) return 0;
  // The in-memory hash also holds plain byte values, so a value that is not exactly pointer-sized
  // is refused rather than read as an address.
  if (rc != 0 || v.size != sizeof(void*)) return SERR_Set(SECERR_BAD_DATABASE), -1;
  // The library gives no alignment promise for its data, so the pointer is copied out bytewise. It
  // happens under the guard because the next call on the handle may reuse that memory.
  std::memcpy(out, v.data, sizeof(void*));
  return 1;
}

// Like TempGet, but for values that are bytes rather than a pointer. The string is left unchanged
// unless the result is 1.
int TempGetBytes(SecCertDB* db, const std::string& key, std::string* out) {
  if (!db || !db->temp) return SERR_Set(SECERR_BAD_DATABASE), -1;
  Guard g(db);
  DBT k = Dbt(key), v;
  int rc = db->temp->get(db->temp, &k, &v, 0);
  if (rc == 1) return 0;
  if (rc != 0) return SERR_Set(SECERR_BAD_DATABASE), -1;
  out->assign(static_cast<const char*>(v.data), v.size);
  return 1;
}

// Returns 0 when stored, 1 when the key is already there (the old value stays) and -1 on failure.
// No error is set here, so a caller that reports a failure has to set its own.
int TempPut(SecCertDB* db, const std::string& key, const void* value, uint32_t len) {
  if (!db || !db->temp) return -1;
  Guard g(db);
  DBT k = Dbt(key), v = {const_cast<void*>(value), len};
  int rc = db->temp->put(db->temp, &k, &v, R_NOOVERWRITE);
  return rc == 0 ? 0 : rc == 1 ? 1 : -1;
}

// What is stored is the address itself, sizeof(void*) bytes, which is the form TempGet and
// CloseTemp expect.
int TempPutPointer(SecCertDB* db, const std::string& key, void* value) {
  return TempPut(db, key, &value, sizeof value);
}

int TempDel(SecCertDB* db, const std::string& key) {
  if (!db || !db->temp) return -1;
  Guard g(db);
  DBT k = Dbt(key);
  return db->temp->del(db->temp, &k, 0) == 0 ? 0 : -1;
}

// A database without a permanent handle answers 0, the same as a missing record, and sets no
// error. Only a failing read gives -1.
int PermGet(SecCertDB* db, const std::string& key, std::string* out) {
  if (!db || !db->permanent) return 0;
  Guard g(db);
  DBT k = Dbt(key), v;
  int rc = db->permanent->get(db->permanent, &k, &v, 0);
  if (rc == 1) return 0;
  if (rc != 0) return SERR_Set(SECERR_BAD_DATABASE), -1;
  out->assign(static_cast<const char*>(v.data), v.size);
  return 1;
}

namespace {
// Returns a new entry that the caller frees with SCERTDB_FreeEntry, or null when the record is
// missing or does not read.
SecCertDBEntry* ReadTyped(SecCertDB* db, int type, const SecDatum& key) {
  if (!db || !db->permanent) return nullptr;
  std::string v;
  // This first look exists for the error state: SCERTDB_ReadEntry sets a bad-database error for a
  // missing record, while PermGet lets a plain absence pass without touching it.
  if (PermGet(db, Key(type, key), &v) != 1) return nullptr;
  SecCertDBEntry* e = SCERTDB_NewEntry(type);
  if (!e) return nullptr;
  if (SCERTDB_ReadEntry(db, e, &key) != 0) {
    SCERTDB_FreeEntry(e);
    return nullptr;
  }
  return e;
}
}  // namespace

SecDatum NickKey(const char* nickname) {
  // Nickname and address keys include their closing NUL, so "abc" is a key of 4 bytes. The item
  // points at the caller's text and does not own it.
  return {0, reinterpret_cast<uint8_t*>(const_cast<char*>(nickname)), uint32_t(std::strlen(nickname) + 1)};
}
SecCertDBEntry* ReadSubject(SecCertDB* db, const SecDatum& s) { return ReadTyped(db, SCERTDB_SUBJECT_RECORD, s); }
SecCertDBEntry* ReadNickname(SecCertDB* db, const char* nickname) {
  return nickname ? ReadTyped(db, SCERTDB_NICKNAME_RECORD, NickKey(nickname)) : nullptr;
}
SecCertDBEntry* ReadSmime(SecCertDB* db, const char* address) {
  return address ? ReadTyped(db, SCERTDB_SMIME_RECORD, NickKey(address)) : nullptr;
}
SecCertDBEntry* ReadCertEntry(SecCertDB* db, const SecDatum& k) { return ReadTyped(db, SCERTDB_CERT_RECORD, k); }

}  // namespace certdb

using certdb::Guard;

// ---- entries and bodies ----

SecCertDBEntry* SCERTDB_NewEntry(int type) {
  // The entry lives inside its own pool and starts zeroed, so absent fields read as null or empty.
  // Whatever is attached to it later should come from the same pool, since SCERTDB_FreeEntry
  // releases the pool and nothing else.
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  if (!pool) return SERR_Set(SECERR_NO_MEMORY), nullptr;
  auto* e = static_cast<SecCertDBEntry*>(SPOOL_ZAlloc(pool, sizeof(SecCertDBEntry)));
  if (!e) {
    SPOOL_Free(pool);
    return SERR_Set(SECERR_NO_MEMORY), nullptr;
  }
  e->type = type;
  e->version = SCERTDB_FILE_VERSION;
  e->pool = pool;
  return e;
}

void SCERTDB_FreeEntry(SecCertDBEntry* e) {
  if (e) SPOOL_Free(e->pool);
}

namespace {

// The result is always false, so the form "Bad() ? 0 : -1" used below sets the error and yields -1
// in one expression.
bool Bad() { return SERR_Set(SECERR_BAD_DATABASE), false; }

// A stored length counts the closing NUL. An absent text succeeds with a null result, so false
// means only that memory ran out.
bool CopyText(ArenaPool* pool, char** out, const uint8_t* p, uint32_t len) {
  *out = nullptr;
  if (len <= 1) return true;  // 0 or 1: absent
  auto* s = static_cast<char*>(SPOOL_Alloc(pool, len));
  if (!s) return false;
  std::memcpy(s, p, len);
  // The last byte is overwritten with NUL whatever the file held, so a damaged record cannot yield
  // an unterminated string.
  s[len - 1] = 0;
  *out = s;
  return true;
}

// The counterpart of CopyText: a text with its NUL, or nothing at all for null, which then gets a
// length of 0.
std::string TextField(const char* s) { return s ? std::string(s) + '\0' : std::string(); }

}  // namespace

// Fills the entry from a body without its 3-byte record header. Each length read from the file is
// checked against n before bytes are copied, and sums are made in 64 bits so that they cannot
// wrap. On failure the entry may be partly filled; its pool still owns whatever was copied, so
// freeing the entry is enough.
int SCERTDB_DecodeBody(SecCertDBEntry* e, const uint8_t* b, uint32_t n, int fileVersion) {
  ArenaPool* pool = e->pool;
  auto need = [&](uint64_t k) { return uint64_t(n) >= k; };
  switch (e->type) {
    case SCERTDB_VERSION_RECORD: return 0;
    case SCERTDB_CONTENT_VERSION_RECORD:
      if (n < 1) return Bad() ? 0 : -1;
      e->contentVersion = b[0];
      return 0;
    case SCERTDB_CERT_RECORD: {
      // The trust words take two bytes each from version 7 on and one byte before it, so the fixed
      // part is 6 + 4 = 10 bytes or 3 + 4 = 7.
      bool wide = fileVersion >= 7;
      uint32_t h = wide ? 10 : 7;
      if (!need(h)) return Bad() ? 0 : -1;
      if (wide) {
        e->trust = {sslder::GetBe16(b), sslder::GetBe16(b + 2), sslder::GetBe16(b + 4)};
      } else {
        e->trust = {b[0], b[1], b[2]};
      }
      // The two lengths are the last four bytes of the fixed part: offsets 6 and 8 in the wide
      // layout, 3 and 5 in the narrow one.
      uint32_t derLen = sslder::GetBe16(b + h - 4), nickLen = sslder::GetBe16(b + h - 2);
      // The parts must fill the body exactly. In version 7, a DER of 500 bytes with the nickname
      // "abc" (4 with its NUL) needs n to be 514; trailing bytes are refused as well as missing
      // ones.
      if (uint64_t(h) + derLen + nickLen != n) return Bad() ? 0 : -1;
      if (sslder::CopyBytes(pool, &e->derCert, b + h, derLen) != 0) return -1;
      return CopyText(pool, &e->nickname, b + h + derLen, nickLen) ? 0 : -1;
    }
    case SCERTDB_NICKNAME_RECORD: {
      if (!need(2)) return Bad() ? 0 : -1;
      uint32_t len = sslder::GetBe16(b);
      if (2 + uint64_t(len) != n) return Bad() ? 0 : -1;
      return sslder::CopyBytes(pool, &e->derSubject, b + 2, len);
    }
    case SCERTDB_SUBJECT_RECORD: {
      // Version 6 subject records have only the count before the arrays, while the later layout
      // adds the lengths of a nickname and an e-mail address.
      bool v6 = fileVersion == 6;
      uint32_t h = v6 ? 2 : 6;
      if (!need(h)) return Bad() ? 0 : -1;
      uint32_t count = sslder::GetBe16(b);
      uint32_t nickLen = v6 ? 0 : sslder::GetBe16(b + 2), mailLen = v6 ? 0 : sslder::GetBe16(b + 4);
      // After the texts come all key lengths, then all key-id lengths, then all keys, then all
      // ids. With a count of 2, a 4-byte nickname and no address, pos is 10, the four lengths take
      // bytes 10 to 17 and the first key starts at 18.
      uint64_t pos = uint64_t(h) + nickLen + mailLen;
      if (!need(pos + 4ull * count)) return Bad() ? 0 : -1;
      if (!CopyText(pool, &e->nickname, b + h, nickLen) || !CopyText(pool, &e->email, b + h + nickLen, mailLen))
        return -1;
      e->count = count;
      // One element more than needed is asked for, so that a count of 0 does not become a request
      // for zero bytes, whose null result would look like a lack of memory.
      e->certKeys = static_cast<SecDatum*>(SPOOL_ZAlloc(pool, (count + 1) * sizeof(SecDatum)));
      e->keyIds = static_cast<SecDatum*>(SPOOL_ZAlloc(pool, (count + 1) * sizeof(SecDatum)));
      if (!e->certKeys || !e->keyIds) return -1;
      std::vector<uint32_t> kl(count), il(count);
      for (uint32_t i = 0; i < count; i++) kl[i] = sslder::GetBe16(b + pos + 2 * i);
      for (uint32_t i = 0; i < count; i++) il[i] = sslder::GetBe16(b + pos + 2 * (count + i));
      pos += 4ull * count;
      for (uint32_t i = 0; i < count; i++) {
        // The earlier check covered only the length table. The data has to be checked item by item
        // as pos moves on.
        if (!need(pos + kl[i])) return Bad() ? 0 : -1;
        if (sslder::CopyBytes(pool, &e->certKeys[i], b + pos, kl[i]) != 0) return -1;
        pos += kl[i];
      }
      for (uint32_t i = 0; i < count; i++) {
        if (!need(pos + il[i])) return Bad() ? 0 : -1;
        if (sslder::CopyBytes(pool, &e->keyIds[i], b + pos, il[i]) != 0) return -1;
        pos += il[i];
      }
      return pos == n ? 0 : (Bad() ? 0 : -1);
    }
    case SCERTDB_CRL_RECORD:
    case SCERTDB_KRL_RECORD: {
      if (!need(4)) return Bad() ? 0 : -1;
      uint32_t len = sslder::GetBe16(b), urlLen = sslder::GetBe16(b + 2);
      if (4 + uint64_t(len) + urlLen != n) return Bad() ? 0 : -1;
      if (sslder::CopyBytes(pool, &e->derCrl, b + 4, len) != 0) return -1;
      return CopyText(pool, &e->url, b + 4 + len, urlLen) ? 0 : -1;
    }
    case SCERTDB_SMIME_RECORD: {
      if (!need(6)) return Bad() ? 0 : -1;
      uint32_t sl = sslder::GetBe16(b), ol = sslder::GetBe16(b + 2), tl = sslder::GetBe16(b + 4);
      // Options and their time come as a pair, so a record with just one of them is refused.
      if (6 + uint64_t(sl) + ol + tl != n || (ol == 0) != (tl == 0)) return Bad() ? 0 : -1;
      if (sslder::CopyBytes(pool, &e->derSubject, b + 6, sl) != 0 ||
          sslder::CopyBytes(pool, &e->options, b + 6 + sl, ol) != 0 ||
          sslder::CopyBytes(pool, &e->optionsTime, b + 6 + sl + ol, tl) != 0)
        return -1;
      return 0;
    }
    default: return Bad() ? 0 : -1;
  }
}

// Makes the body in the version 7 layout, whatever version the entry was read from, and hands it
// over as a heap buffer. At least one byte is allocated, so an empty body, as for the version
// record, still gives a non-null buffer with a length of 0.
int SCERTDB_EncodeBody(const SecCertDBEntry* e, uint8_t** out, uint32_t* len) {
  std::string body;
  using sslder::PutBe16;
  // Lengths and counts are stored in 16 bits, so 65535 is the largest that can be written.
  auto fits = [](uint64_t n) { return n <= 0xffff; };
  switch (e->type) {
    case SCERTDB_VERSION_RECORD: break;
    case SCERTDB_CONTENT_VERSION_RECORD: body.push_back(char(e->contentVersion)); break;
    case SCERTDB_CERT_RECORD: {
      // A missing nickname is written as a single NUL with length 1, not as length 0. CopyText
      // reads both as absent, so it comes back as null.
      std::string nick = e->nickname ? TextField(e->nickname) : std::string(1, '\0');
      if (!fits(e->derCert.len) || !fits(nick.size()) || e->trust.ssl > 0xffff || e->trust.email > 0xffff ||
          e->trust.objectSigning > 0xffff)
        return SERR_Set(SECERR_INVALID_ARGS), -1;
      PutBe16(body, e->trust.ssl);
      PutBe16(body, e->trust.email);
      PutBe16(body, e->trust.objectSigning);
      PutBe16(body, e->derCert.len);
      PutBe16(body, uint32_t(nick.size()));
      body += sslder::Str(e->derCert) + nick;
      break;
    }
    case SCERTDB_NICKNAME_RECORD:
      if (!fits(e->derSubject.len)) return SERR_Set(SECERR_INVALID_ARGS), -1;
      PutBe16(body, e->derSubject.len);
      body += sslder::Str(e->derSubject);
      break;
    case SCERTDB_SUBJECT_RECORD: {
      std::string nick = TextField(e->nickname), mail = TextField(e->email);
      if (!fits(e->count) || !fits(nick.size()) || !fits(mail.size())) return SERR_Set(SECERR_INVALID_ARGS), -1;
      PutBe16(body, e->count);
      PutBe16(body, uint32_t(nick.size()));
      PutBe16(body, uint32_t(mail.size()));
      body += nick + mail;
      for (uint32_t i = 0; i < e->count; i++) PutBe16(body, e->certKeys[i].len);
      for (uint32_t i = 0; i < e->count; i++) PutBe16(body, e->keyIds[i].len);
      for (uint32_t i = 0; i < e->count; i++) body += sslder::Str(e->certKeys[i]);
      for (uint32_t i = 0; i < e->count; i++) body += sslder::Str(e->keyIds[i]);
      break;
    }
    case SCERTDB_CRL_RECORD:
    case SCERTDB_KRL_RECORD: {
      std::string url = TextField(e->url);
      if (!fits(e->derCrl.len) || !fits(url.size())) return SERR_Set(SECERR_INVALID_ARGS), -1;
      PutBe16(body, e->derCrl.len);
      PutBe16(body, uint32_t(url.size()));
      body += sslder::Str(e->derCrl) + url;
      break;
    }
    case SCERTDB_SMIME_RECORD: {
      // If either part is empty both are written as empty, because the decoder refuses a record
      // with only one of them.
      bool opts = e->options.len && e->optionsTime.len;
      PutBe16(body, e->derSubject.len);
      PutBe16(body, opts ? e->options.len : 0);
      PutBe16(body, opts ? e->optionsTime.len : 0);
      body += sslder::Str(e->derSubject);
      if (opts) body += sslder::Str(e->options) + sslder::Str(e->optionsTime);
      break;
    }
    default: return SERR_Set(SECERR_INVALID_ARGS), -1;
  }
  *len = uint32_t(body.size());
  *out = static_cast<uint8_t*>(SMEM_Alloc(body.size() ? body.size() : 1));
  if (!*out) return -1;
  std::memcpy(*out, body.data(), body.size());
  return 0;
}

namespace {

int Sync(DB* db) { return db->sync(db, 0) == 0 ? 0 : -1; }

int PutRaw(DB* db, const std::string& key, const std::string& value, unsigned flags) {
  DBT k = {const_cast<char*>(key.data()), key.size()}, v = {const_cast<char*>(value.data()), value.size()};
  return db->put(db, &k, &v, flags);
}

// Puts a 3-byte header of version, type and a zero flags byte before the body, so entry->flags is
// not carried to the file. A body of 514 bytes makes a value of 517. A null key leaves just the
// type byte as the key.
int WriteEntryTo(DB* file, const SecCertDBEntry* e, const SecDatum* key) {
  uint8_t* body = nullptr;
  uint32_t len = 0;
  if (SCERTDB_EncodeBody(e, &body, &len) != 0) return -1;
  std::string value;
  value.push_back(char(SCERTDB_FILE_VERSION));
  value.push_back(char(e->type));
  value.push_back(char(0));
  value.append(reinterpret_cast<const char*>(body), len);
  SMEM_Free(body);
  std::string k = certdb::Key(e->type, key ? sslder::Str(*key) : std::string());
  // With flags of 0 the put replaces a record already under this key. The sync that follows makes
  // success mean that the library has written its pages out.
  if (PutRaw(file, k, value, 0) != 0) return -1;
  return Sync(file);
}

}  // namespace

// A missing record is an error here, unlike in PermGet. The entry's type must be set beforehand,
// as it forms the key and must match the type byte of the stored value.
int SCERTDB_ReadEntry(SecCertDB* db, SecCertDBEntry* e, const SecDatum* key) {
  if (!db || !db->permanent || !e) return SERR_Set(SECERR_BAD_DATABASE), -1;
  std::string v;
  if (certdb::PermGet(db, certdb::Key(e->type, key ? sslder::Str(*key) : std::string()), &v) != 1)
    return SERR_Set(SECERR_BAD_DATABASE), -1;
  // The full 3-byte header has to be there before the flags are read and the body, which may be
  // empty, is taken from offset 3.
  if (v.size() <= 2 || uint8_t(v[0]) != SCERTDB_FILE_VERSION || uint8_t(v[1]) != e->type)
    return SERR_Set(SECERR_BAD_DATABASE), -1;
  e->version = uint8_t(v[0]);
  e->flags = uint8_t(v[2]);
  return SCERTDB_DecodeBody(e, reinterpret_cast<const uint8_t*>(v.data()) + 3, uint32_t(v.size() - 3), 7);
}

int SCERTDB_WriteEntry(SecCertDB* db, SecCertDBEntry* e, const SecDatum* key) {
  if (!db || !db->permanent) return -1;
  // The guard spans the making of a pending file and the write, so no other thread can change the
  // handle between the two.
  Guard g(db);
  // A change is kept only once the file holds it.
  if (db->pendingPath && SCERTDB_MakePendingFile(db) != 0) return -1;
  // The handle is read only now, because making the pending file closes the in-memory hash and
  // puts another handle in db->permanent.
  return WriteEntryTo(db->permanent, e, key);
}

// Deleting a key that is not there fails with the error set, so a caller to whom absence is fine
// must ignore the result and restore the error itself.
int SCERTDB_DeleteEntry(SecCertDB* db, int type, const SecDatum* key) {
  if (!db || !db->permanent) return SERR_Set(SECERR_BAD_DATABASE), -1;
  Guard g(db);
  if (db->pendingPath && SCERTDB_MakePendingFile(db) != 0) return -1;
  std::string k = certdb::Key(type, key ? sslder::Str(*key) : std::string());
  DBT dk = {const_cast<char*>(k.data()), k.size()};
  if (db->permanent->del(db->permanent, &dk, 0) != 0 || Sync(db->permanent) != 0)
    return SERR_Set(SECERR_BAD_DATABASE), -1;
  return 0;
}

namespace {

// Every record of a file; false when the walk cannot start.
bool AllRecords(DB* file, std::vector<std::pair<std::string, std::string>>* out) {
  DBT k, v;
  int rc = file->seq(file, &k, &v, R_FIRST);
  // An empty hash reports its end at once and so gives false too. A usable database has at least
  // its version record.
  if (rc != 0) return false;
  while (rc == 0) {
    // Keys and values are copied as the walk goes, since the library's memory for them holds only
    // until the next call.
    out->emplace_back(std::string(static_cast<const char*>(k.data), k.size),
                      std::string(static_cast<const char*>(v.data), v.size));
    rc = file->seq(file, &k, &v, R_NEXT);
  }
  // The library returns 1 at the end and -1 on an error, so a walk that breaks off halfway is not
  // taken for a complete one.
  return rc == 1;
}

}  // namespace

int SCERTDB_ForEachRecord(SecCertDB* db, int type, SecRecordFn fn, void* arg) {
  if (!db || !db->permanent) return SERR_Set(SECERR_BAD_DATABASE), -1;
  // The records are copied first and the callback runs after the guard is gone. The callback may
  // therefore read, write or delete records without disturbing the hash's cursor, but it sees the
  // state from before the walk.
  std::vector<std::pair<std::string, std::string>> records;
  {
    Guard g(db);
    if (!AllRecords(db->permanent, &records)) return SERR_Set(SECERR_BAD_DATABASE), -1;
  }
  for (auto& [k, v] : records) {
    // Records are selected by the type byte in the value. The callback gets the key without its
    // type byte, but the value with its 3-byte header.
    if (v.size() < 2 || uint8_t(v[1]) != type || k.empty()) continue;
    SecDatum key = {0, reinterpret_cast<uint8_t*>(k.data() + 1), uint32_t(k.size() - 1)};
    SecDatum value = {0, reinterpret_cast<uint8_t*>(v.data()), uint32_t(v.size())};
    int rc = fn(&key, &value, arg);
    // A nonzero result stops the walk and becomes the result of the whole call.
    if (rc) return rc;
  }
  return 0;
}

namespace {
struct CertWalk {
  SecCertDB* db;
  SecCertFn fn;
  void* arg;
};
int OneCert(const SecDatum* key, const SecDatum*, void* argp) {
  auto* w = static_cast<CertWalk*>(argp);
  SecCertDBEntry* e = SCERTDB_NewEntry(SCERTDB_CERT_RECORD);
  if (!e) return -1;
  if (SCERTDB_ReadEntry(w->db, e, key) != 0) {
    SCERTDB_FreeEntry(e);
    return 0;  // a record that does not read is passed over
  }
  // A certificate already in memory is preferred over making a second object from the record. The
  // entry that was read is then not needed.
  SecCertificate* c = SCERTDB_LookupByKey(w->db, key);
  if (c) {
    SCERTDB_FreeEntry(e);
  } else if (!(c = SCERTDB_NewFromEntry(w->db, e))) {
    SCERTDB_FreeEntry(e);
    return 0;
  }
  // The callback borrows the certificate: the reference is dropped right after it, so a callback
  // that wants to keep the certificate must take its own.
  int rc = w->fn(c, w->arg);
  SCERT_Release(c);
  return rc;
}
}  // namespace

// The walk state can live on the stack because the walk is finished when this returns.
int SCERTDB_ForEachCert(SecCertDB* db, SecCertFn fn, void* arg) {
  CertWalk w = {db, fn, arg};
  return SCERTDB_ForEachRecord(db, SCERTDB_CERT_RECORD, OneCert, &w);
}

// ---- trust text ----

char* SCERTDB_EncodeTrustText(const SecTrustWords* t) {
  if (!t) return nullptr;
  std::string out;
  for (int i = 0; i < 3; i++) {
    uint32_t w = i == 0 ? t->ssl : i == 1 ? t->email : t->objectSigning;
    if (i) out += ",";
    // The weaker letter is left out when a stronger one implies it: a word of 0x008 gives "c", but
    // 0x018 gives only "C".
    if ((w & STRUST_VALID_CA) && !(w & (STRUST_TRUSTED_CA | STRUST_TRUSTED_CLIENT_CA))) out += "c";
    if ((w & STRUST_VALID_PEER) && !(w & STRUST_TRUSTED_PEER)) out += "p";
    if (w & STRUST_TRUSTED_CA) out += "C";
    if (w & STRUST_TRUSTED_CLIENT_CA) out += "T";
    if (w & STRUST_TRUSTED_PEER) out += "P";
    if (w & STRUST_USER) out += "u";
    if (w & STRUST_WARN) out += "w";
    if (w & STRUST_HIDDEN_CA) out += "I";
    if (w & STRUST_STEP_UP_CA) out += "G";
  }
  return sslder::HeapText(out);
}

// Letters add bits to the current word and a comma moves to the next. "CT,c," gives 0x018 | 0x088
// = 0x098, then 0x008, then 0. Null text gives three zero words, and an unknown letter returns -1
// before anything is written to the output.
int SCERTDB_DecodeTrustText(const char* text, SecTrustWords* out) {
  uint32_t w[3] = {0, 0, 0};
  int i = 0;
  for (const char* p = text ? text : ""; *p; p++) {
    switch (*p) {
      case 'p': w[i] |= 0x001; break;
      case 'P': w[i] |= 0x003; break;
      case 'w': w[i] |= 0x004; break;
      case 'c': w[i] |= 0x008; break;
      case 'C': w[i] |= 0x018; break;
      case 'u': w[i] |= 0x040; break;
      case 'T': w[i] |= 0x088; break;
      case ',':
        // Further commas stay on the third word, which keeps the index inside the array.
        if (i < 2) i++;
        break;
      default: return -1;
    }
  }
  *out = {w[0], w[1], w[2]};
  return 0;
}

// ---- content version ----

int SCERTDB_GetContentVersion(SecCertDB* db) {
  SecCertDBEntry* e = SCERTDB_NewEntry(SCERTDB_CONTENT_VERSION_RECORD);
  if (!e) return 0;
  std::string key = "ContentVersion";
  // The closing NUL is part of the key, as with nicknames; the type byte is put in front by the
  // read.
  key.push_back('\0');
  SecDatum k = {0, reinterpret_cast<uint8_t*>(key.data()), uint32_t(key.size())};
  int32_t keepError = SERR_Get();
  int v = SCERTDB_ReadEntry(db, e, &k) == 0 ? e->contentVersion : 0;
  SERR_Set(keepError);  // a missing record is no failure here
  SCERTDB_FreeEntry(e);
  return v;
}

int SCERTDB_SetContentVersion(SecCertDB* db) {
  std::string key = "ContentVersion";
  key.push_back('\0');
  SecDatum k = {0, reinterpret_cast<uint8_t*>(key.data()), uint32_t(key.size())};
  int32_t keepError = SERR_Get();
  // On a new database there is nothing to delete and the call fails. That failure is ignored, and
  // the error from before is put back.
  SCERTDB_DeleteEntry(db, SCERTDB_CONTENT_VERSION_RECORD, &k);
  SERR_Set(keepError);
  SecCertDBEntry* e = SCERTDB_NewEntry(SCERTDB_CONTENT_VERSION_RECORD);
  if (!e) return -1;
  e->contentVersion = SCERTDB_CONTENT_VERSION;
  int rc = SCERTDB_WriteEntry(db, e, &k);
  SCERTDB_FreeEntry(e);
  return rc;
}

// ---- opening ----
namespace {

// The length is given because the text begins with a NUL, which is the type byte of the version
// record; without it the string would be empty. The result equals what certdb::Key makes of type 0
// and "Version" with its NUL.
const std::string kVersionKey = std::string("\0Version\0", 9);

// Gives two answers: whether a version record exists, and whether it says 7. OpenPermanent needs
// both, since a file of another version is left alone while one without a version record is moved
// aside.
bool HasVersion7(DB* file, bool* present) {
  DBT k = {const_cast<char*>(kVersionKey.data()), kVersionKey.size()}, v;
  int rc = file->get(file, &k, &v, 0);
  *present = rc == 0;
  if (rc != 0) return false;
  const auto* b = static_cast<const uint8_t*>(v.data);
  return v.size >= 3 && b[0] == SCERTDB_FILE_VERSION && b[1] == SCERTDB_VERSION_RECORD;
}

// The sync can be left out for a hash that has no file behind it yet.
int WriteVersion(DB* file, bool sync = true) {
  std::string value = {char(SCERTDB_FILE_VERSION), char(SCERTDB_VERSION_RECORD), 0};
  if (PutRaw(file, kVersionKey, value, 0) != 0) return -1;
  return sync ? Sync(file) : 0;
}

// A file that is there but cannot serve is kept under another name.
void MoveAside(const char* path) {
  std::string aside;
  // Takes the first free name: ".unreadable" after the path, then ".unreadable-2", ".unreadable-3"
  // and so on, so that files kept earlier stay.
  for (int n = 1; n < 1000; n++) {
    aside = std::string(path) + ".unreadable" + (n > 1 ? "-" + std::to_string(n) : std::string());
    if (access(aside.c_str(), F_OK) != 0) break;
  }
  if (rename(path, aside.c_str()) == 0)
    std::fprintf(stderr, "corvanis: the certificate database %s could not be read; it was kept as %s\n", path,
                 aside.c_str());
}

// The new file is made under a name of its own and linked into place, so
// that a file that appeared meanwhile is never replaced (the library does
// not honour O_EXCL).
DB* CreateFresh(const char* path, const std::vector<std::pair<std::string, std::string>>* records = nullptr) {
  std::string fresh = std::string(path) + ".new-" + std::to_string(getpid());
  // Removes what an earlier process with the same id may have left under this name.
  unlink(fresh.c_str());
  std::string version = {char(SCERTDB_FILE_VERSION), char(SCERTDB_VERSION_RECORD), 0};
  // The records are synced with the new file before it is linked in.
  bool ok = records ? certdb::CreateFileWithRecords(fresh.c_str(), *records) == 0
                    : certdb::CreateFileWithRecord(fresh.c_str(), kVersionKey, version) == 0;
  // link fails when the target exists, where rename would replace it; that is what protects a file
  // made by another process in the meantime.
  ok = ok && link(fresh.c_str(), path) == 0;
  // The temporary name goes whether or not the link worked. After a successful link the data stays
  // reachable under the final path.
  unlink(fresh.c_str());
  return ok ? dbopen(path, O_RDWR, 0600, DB_HASH, nullptr) : nullptr;
}

// Returns null both when there is no name for the version and when its file does not open. noName
// tells them apart: the first ends the search, the second lets it go on to the next older version.
DB* OpenOld(SecCertDBFileName name, void* arg, int version, bool* noName, const std::string& current) {
  char* path = name(arg, version);
  *noName = path == nullptr;
  if (!path) return nullptr;
  // A callback that names one file for every version has no old file: the
  // new one must not be read as its own predecessor.
  DB* old = current == path ? nullptr : dbopen(path, O_RDONLY, 0600, DB_HASH, nullptr);
  SMEM_Free(path);
  return old;
}

// Version 6: records copied with the wider layout, then nicknames and
// e-mail addresses moved onto their subject records.
bool Convert6(SecCertDB* db, DB* old) {
  std::vector<std::pair<std::string, std::string>> records;
  if (!AllRecords(old, &records)) return false;
  std::vector<std::string> nicknames, profiles;
  for (auto& [k, v] : records) {
    // Records that are too short or not marked as version 6 are passed over without failing the
    // conversion.
    if (v.size() <= 2 || uint8_t(v[0]) != 6 || k.empty()) continue;
    std::string nv = v;
    uint8_t type = uint8_t(v[1]);
    if (type == SCERTDB_SUBJECT_RECORD) {
      if (nv.size() < 5) continue;
      // The 3-byte header and the 2-byte count end at offset 5. Four zero bytes there are the
      // nickname and address lengths of the version 7 layout, both 0 for now; attach fills them in
      // below.
      nv.insert(5, std::string(4, '\0'));
    } else if (type == SCERTDB_CERT_RECORD) {
      // The smallest certificate record is the header (3), one-byte trust words (3) and two
      // lengths (4), so 10 bytes.
      if (nv.size() < 10) continue;
      std::string wide;
      // Each trust byte gets a zero byte in front, which is its big-endian 16-bit form: 0x18
      // becomes 00 18.
      for (int i = 0; i < 3; i++) {
        wide.push_back('\0');
        wide.push_back(nv[3 + i]);
      }
      nv = nv.substr(0, 3) + wide + nv.substr(6);
    } else if (type == SCERTDB_NICKNAME_RECORD) {
      // Only the key is remembered here. The subject record that it refers to may come later in
      // the walk, so linking waits until all records are copied.
      nicknames.push_back(k);
    } else if (type == SCERTDB_SMIME_RECORD) {
      profiles.push_back(k);
    }
    nv[0] = char(SCERTDB_FILE_VERSION);
    if (PutRaw(db->permanent, k, nv, 0) != 0) return false;
  }
  if (Sync(db->permanent) != 0) return false;
  // Reads the converted nickname or S/MIME record to learn its subject, then writes the key's text
  // into that subject's record. A reference whose subject has no record is left as it is and
  // counts as success; one that does not read ends the conversion.
  auto attach = [&](const std::string& k, bool isNickname) {
    SecDatum key = {0, reinterpret_cast<uint8_t*>(const_cast<char*>(k.data() + 1)), uint32_t(k.size() - 1)};
    SecCertDBEntry* ref = SCERTDB_NewEntry(isNickname ? SCERTDB_NICKNAME_RECORD : SCERTDB_SMIME_RECORD);
    if (!ref) return false;
    bool ok = SCERTDB_ReadEntry(db, ref, &key) == 0;
    SecCertDBEntry* subject = ok ? certdb::ReadSubject(db, ref->derSubject) : nullptr;
    if (subject) {
      // The key's closing NUL ends the text, and the copy goes into the subject's pool so that it
      // is freed with that entry.
      char* text = SPOOL_StrDup(subject->pool, reinterpret_cast<const char*>(key.data));
      if (isNickname) subject->nickname = text;
      else subject->email = text;
      ok = text && WriteEntryTo(db->permanent, subject, &ref->derSubject) == 0;
      SCERTDB_FreeEntry(subject);
    }
    SCERTDB_FreeEntry(ref);
    return ok;
  };
  for (auto& k : nicknames)
    if (!attach(k, true)) return false;
  for (auto& k : profiles)
    if (!attach(k, false)) return false;
  return Sync(db->permanent) == 0;
}

// Brings one old certificate in through the normal path: decoded into memory, then stored with its
// nickname and trust. False means that storing failed, which ends the conversion.
bool StoreOld(SecCertDB* db, const SecDatum& der, const char* nickname, SecTrustWords trust, bool v5) {
  SecCertificate* c = SCERTDB_ImportTempCert(db, &der, nullptr, 0, 1);
  if (!c) return true;  // a certificate that does not decode is skipped
  // For version 5, a certificate with the user bit for SSL and an e-mail address also gets the
  // user bit for e-mail, but only when its e-mail trust word is 0.
  if (v5 && c->emailAddress && (trust.ssl & STRUST_USER) && trust.email == 0) trust.email = STRUST_USER;
  SecCertDBEntry* e = SCERTDB_StoreCert(db, c, nickname, &trust);
  SCERT_Release(c);
  SCERTDB_FreeEntry(e);
  return e != nullptr;
}

bool Convert5(SecCertDB* db, DB* old) {
  std::vector<std::pair<std::string, std::string>> records;
  if (!AllRecords(old, &records)) return false;
  for (auto& [k, v] : records) {
    // Only certificate records are taken over from version 5.
    if (v.size() <= 2 || uint8_t(v[0]) != 5 || uint8_t(v[1]) != SCERTDB_CERT_RECORD) continue;
    SecCertDBEntry* e = SCERTDB_NewEntry(SCERTDB_CERT_RECORD);
    if (!e) return false;
    // The version passed here selects the narrow layout with one-byte trust words. A record that
    // does not decode is skipped, while one that decodes but cannot be stored fails the
    // conversion.
    if (SCERTDB_DecodeBody(e, reinterpret_cast<const uint8_t*>(v.data()) + 3, uint32_t(v.size() - 3), 5) == 0 &&
        !StoreOld(db, e->derCert, e->nickname, e->trust, true)) {
      SCERTDB_FreeEntry(e);
      return false;
    }
    SCERTDB_FreeEntry(e);
  }
  return true;
}

bool Convert4(SecCertDB* db, DB* old) {
  std::vector<std::pair<std::string, std::string>> records;
  if (!AllRecords(old, &records)) return false;
  for (auto& [k, v] : records) {
    // Version 4 values have no 3-byte header: three trust bytes and two lengths come first, so
    // anything under 7 bytes cannot be a certificate.
    if (v.size() == 1 || v.size() < 7) continue;
    const auto* b = reinterpret_cast<const uint8_t*>(v.data());
    uint32_t derLen = sslder::GetBe16(b + 3), nickLen = sslder::GetBe16(b + 5);
    // A value whose parts do not add up exactly is skipped. A DER of 500 bytes and a 4-byte
    // nickname need 7 + 504 = 511.
    if (7 + uint64_t(derLen) + nickLen != v.size()) continue;
    SecDatum der = {0, const_cast<uint8_t*>(b + 7), derLen};
    std::string nick = nickLen ? std::string(reinterpret_cast<const char*>(b + 7 + derLen), nickLen) : "";
    // Cuts the text at its first NUL, so the stored 4 bytes of "abc" become 3 characters and a
    // nickname of just a NUL becomes empty, which is passed on as null.
    nick = nick.c_str();
    if (!StoreOld(db, der, nick.empty() ? nullptr : nick.c_str(), {b[0], b[1], b[2]}, false)) return false;
  }
  return true;
}

// Makes only what is not there yet, so it may be called again on a database that was closed
// before. It runs before the guard is taken, because the guard needs the monitor made here.
int OpenTemp(SecCertDB* db) {
  if (!db->monitor && !(db->monitor = PR_MonitorNewNamed("certdb"))) return -1;
  if (!db->temp) db->temp = dbopen(nullptr, O_CREAT | O_RDWR, 0600, DB_HASH, nullptr);
  return db->temp ? 0 : -1;
}

// The in-memory side holds the only pointers to the subject lists and to
// cached revocation lists nobody holds: those go with it. Certificates and
// revocation lists still held forget it, so that letting them go later
// touches neither the closed hash nor a freed list.
void CloseTemp(SecCertDB* db) {
  if (!db->temp) return;
  std::vector<SecCertificate*> certs;
  std::vector<SecSubjectIndex*> lists;
  std::vector<SecRevocationList*> crls;
  DBT k, v;
  // The walk only collects pointers. Objects are changed after the hash is closed, so that nothing
  // done to them can reach the hash while its cursor is in use.
  for (int rc = db->temp->seq(db->temp, &k, &v, R_FIRST); rc == 0; rc = db->temp->seq(db->temp, &k, &v, R_NEXT)) {
    // Values of another size are byte values, not pointers.
    if (k.size < 1 || v.size != sizeof(void*)) continue;
    void* p = nullptr;
    std::memcpy(&p, v.data, sizeof p);
    const int type = static_cast<const uint8_t*>(k.data)[0];
    if (type == SCERTDB_CERT_RECORD) certs.push_back(static_cast<SecCertificate*>(p));
    else if (type == SCERTDB_SUBJECT_RECORD) lists.push_back(static_cast<SecSubjectIndex*>(p));
    else if (type == SCERTDB_CRL_RECORD || type == SCERTDB_KRL_RECORD)
      crls.push_back(static_cast<SecRevocationList*>(p));
  }
  db->temp->close(db->temp);
  // Cleared before any object is let go, so that code run by a release finds no in-memory side
  // instead of a closed handle.
  db->temp = nullptr;
  // Held certificates (a token object's, say) may outlive the database
  // record itself: they forget it.
  for (SecCertificate* c : certs) {
    c->inTempDb = 0;
    // This has to happen before the lists are freed below, or a certificate still held would point
    // at a freed list.
    c->subjectList = nullptr;
    c->db = nullptr;
  }
  for (SecSubjectIndex* list : lists) {
    if (list->entry) SCERTDB_FreeEntry(list->entry);
    // The list lies inside its own pool, so the pool pointer is saved first, the destructor is
    // called by hand and the pool is freed last.
    ArenaPool* pool = list->pool;
    list->~SecSubjectIndex();
    SPOOL_Free(pool);
  }
  for (SecRevocationList* l : crls) {
    l->inTempDb = 0;
    l->cached = 0;
    // Unheld: the release frees it as for any list let go.
    if (l->refCount.load() == 0) {
      // The count is raised from 0 to 1 so that the release has a reference to drop and takes its
      // usual path down to 0.
      l->refCount.store(1);
      SCRL_Release(l);
    }
  }
}

// Whether a file of an older version is there to be converted.
bool HasOlderFile(SecCertDBFileName name, void* arg, const std::string& current) {
  for (int version = 6; version >= 4; version--) {
    char* path = name(arg, version);
    if (!path) return false;
    // A callback that gives the current path for every version has no older file, the same rule as
    // in OpenOld.
    const bool there = current != path && access(path, F_OK) == 0;
    SMEM_Free(path);
    if (there) return true;
  }
  return false;
}

// A new database's records in memory, its file made later: the version
// record and the built-in roots are what any new file starts with, so
// nothing is lost if the file is never made.
int OpenPending(SecCertDB* db, const std::string& path) {
  db->permanent = dbopen(nullptr, O_CREAT | O_RDWR, 0600, DB_HASH, nullptr);
  if (!db->permanent || WriteVersion(db->permanent, false) != 0 || SCERTDB_InstallRoots(db) != 0) {
    if (db->permanent) db->permanent->close(db->permanent);
    db->permanent = nullptr;
    return -1;
  }
  // The pending path is set after the roots are installed and updated. Until then their writes see
  // no pending file and go to the in-memory hash; with the path set earlier, the first of them
  // would create the file at once.
  SCERTDB_UpdateRoots(db);
  db->pendingPath = strdup(path.c_str());
  return 0;
}

// Opens an existing version 7 file, or else makes a new one and fills it from the newest older
// file or with the built-in roots. A database opened read-only never gets past the first of these.
int OpenPermanent(SecCertDB* db, int readOnly, SecCertDBFileName name, void* arg, bool deferNew = false) {
  char* path = name(arg, SCERTDB_FILE_VERSION);
  if (!path) return -1;
  std::string p = path;
  SMEM_Free(path);
  // Without O_CREAT a missing file gives null, so a file is created only by CreateFresh.
  DB* file = dbopen(p.c_str(), readOnly ? O_RDONLY : O_RDWR, 0600, DB_HASH, nullptr);
  if (file) {
    bool present;
    bool v7 = HasVersion7(file, &present);
    if (present && !v7) {
      file->close(file);
      return -1;  // another version: not touched
    }
    if (v7) {
      db->permanent = file;
      SCERTDB_UpdateRoots(db);
      return 0;
    }
    file->close(file);
  }
  if (readOnly) return -1;
  // Putting off the file is possible only when nothing is there: an existing file has to be moved
  // aside, and an older one has to be converted into a real file now.
  if (deferNew && access(p.c_str(), F_OK) != 0 && !HasOlderFile(name, arg, p)) return OpenPending(db, p);
  // A file still there at this point did not open, or opened without a version record. The path
  // must be free before CreateFresh can link the new file in.
  if (access(p.c_str(), F_OK) == 0) MoveAside(p.c_str());
  // The fresh file holds its version record already.
  file = CreateFresh(p.c_str());
  if (!file) return -1;
  db->permanent = file;
  bool noName = false, converted = false, ok = true;
  // Goes from the newest old version to the oldest and stops at the first file that opens, so at
  // most one is converted.
  for (int version = 6; version >= 4 && !converted && ok; version--) {
    DB* old = OpenOld(name, arg, version, &noName, p);
    if (noName) break;
    if (!old) continue;
    converted = true;
    ok = version == 6 ? Convert6(db, old) : version == 5 ? Convert5(db, old) : Convert4(db, old);
    old->close(old);
    // Only a version 4 conversion installs the roots in full; after version 6 or 5 the update
    // further down is the only step that deals with them.
    if (ok && version == 4 && SCERTDB_InstallRoots(db) != 0) ok = false;
  }
  if (ok && !converted && SCERTDB_InstallRoots(db) != 0) ok = false;
  if (!ok) {
    db->permanent->close(db->permanent);
    db->permanent = nullptr;
    return -1;
  }
  SCERTDB_UpdateRoots(db);
  return 0;
}

struct FixedName {
  const char* path;
};
// Ignores the version and gives the same path each time, so a database opened this way is never
// converted from an older file. The copy is on the heap because the callers free what a name
// callback returns.
char* FixedPath(void* arg, int) {
  auto* f = static_cast<FixedName*>(arg);
  size_t n = std::strlen(f->path) + 1;
  auto* out = static_cast<char*>(SMEM_Alloc(n));
  if (out) std::memcpy(out, f->path, n);
  return out;
}

}  // namespace

int SCERTDB_Open(SecCertDB* db, int readOnly, SecCertDBFileName name, void* arg) {
  if (!db || !name) return SERR_Set(SECERR_INVALID_ARGS), -1;
  if (OpenTemp(db) != 0) return SERR_Set(SECERR_BAD_DATABASE), -1;
  // The guard can be taken only after OpenTemp, which makes the monitor. It stays valid through a
  // failed open, as CloseTemp leaves the monitor in place.
  Guard g(db);
  if (OpenPermanent(db, readOnly, name, arg) != 0) {
    CloseTemp(db);
    return SERR_Set(SECERR_BAD_DATABASE), -1;
  }
  return 0;
}

int SCERTDB_OpenDeferringNewFile(SecCertDB* db, SecCertDBFileName name, void* arg) {
  if (!db || !name) return SERR_Set(SECERR_INVALID_ARGS), -1;
  if (OpenTemp(db) != 0) return SERR_Set(SECERR_BAD_DATABASE), -1;
  Guard g(db);
  if (OpenPermanent(db, 0, name, arg, true) != 0) {
    CloseTemp(db);
    return SERR_Set(SECERR_BAD_DATABASE), -1;
  }
  return 0;
}

// Writes the records held in memory to the real file and switches the database over to it. On
// failure the in-memory hash and the pending path both stay, so the next change tries again.
int SCERTDB_MakePendingFile(SecCertDB* db) {
  if (!db) return SERR_Set(SECERR_INVALID_ARGS), -1;
  Guard g(db);
  if (!db->pendingPath) return 0;
  std::vector<std::pair<std::string, std::string>> records;
  if (!db->permanent || !AllRecords(db->permanent, &records)) return SERR_Set(SECERR_BAD_DATABASE), -1;
  // A file that appeared meanwhile is not ours to replace.
  DB* file = access(db->pendingPath, F_OK) == 0 ? nullptr : CreateFresh(db->pendingPath, &records);
  if (!file) return SERR_Set(SECERR_BAD_DATABASE), -1;
  // The in-memory hash is closed only once the file is open with all its records, so the database
  // has a working permanent handle at each point.
  db->permanent->close(db->permanent);
  db->permanent = file;
  free(db->pendingPath);
  db->pendingPath = nullptr;
  return 0;
}

int SCERTDB_OpenFixed(SecCertDB* db, const char* path, int readOnly) {
  // The callback is used only during the open, so its argument may live on this stack frame.
  FixedName f = {path};
  return SCERTDB_Open(db, readOnly, FixedPath, &f);
}

int SCERTDB_OpenMemoryOnly(SecCertDB* db) {
  if (!db) return SERR_Set(SECERR_INVALID_ARGS), -1;
  if (OpenTemp(db) != 0) return SERR_Set(SECERR_BAD_DATABASE), -1;
  Guard g(db);
  // The permanent handle is also a hash without a file here, so the record functions work as
  // usual. No pending path is set, so a later change does not create a file.
  db->permanent = dbopen(nullptr, O_CREAT | O_RDWR, 0600, DB_HASH, nullptr);
  if (!db->permanent || WriteVersion(db->permanent) != 0) {
    if (db->permanent) db->permanent->close(db->permanent);
    db->permanent = nullptr;
    CloseTemp(db);
    return SERR_Set(SECERR_BAD_DATABASE), -1;
  }
  SCERTDB_InstallRoots(db);
  return 0;
}

void SCERTDB_Close(SecCertDB* db) {
  if (!db) return;
  Guard g(db);
  // The last chance to make a file that was put off. It must come before the permanent handle is
  // closed, since the records are read from it; a failure does not stop the close.
  SCERTDB_MakePendingFile(db);
  free(db->pendingPath);
  db->pendingPath = nullptr;
  // The monitor is not destroyed: the guard above still has to leave it, and a later open uses it
  // again.
  if (db->permanent) db->permanent->close(db->permanent);
  db->permanent = nullptr;
  // The in-memory side goes too: its pages hold the only references the
  // leak checker cannot see. Certificates still held find no record to
  // drop when they go.
  CloseTemp(db);
}
