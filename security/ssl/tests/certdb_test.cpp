// The certificate database: the file's records byte by byte, opening,
// creating and converting older files, trust text; storing, deleting and
// looking certificates up; nicknames, chains and S/MIME profiles; and
// revocation lists made by openssl ca.
#include <gtest/gtest.h>
#include "tests/support/pkitest.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <db_185.h>

#include "security/ssl/cert.h"
#include "security/ssl/seckey.h"
#include "security/token/secerr.h"

using namespace certtest;
namespace fs = std::filesystem;

namespace {

using Records = std::map<std::string, std::string>;

// Keys and values are copied with their lengths, so zero bytes inside them survive. A file that
// cannot be opened gives an empty map, which a test expecting one record still notices. The map
// sorts by key, so begin() is the lowest key and not the first in the file.
Records ReadAll(const std::string& path) {
  Records out;
  DB* db = dbopen(path.c_str(), O_RDONLY, 0600, DB_HASH, nullptr);
  if (!db) return out;
  DBT k, v;
  // seq answers 0 for a record and something else at the end or on an error, so both end the loop.
  // The key and value point into memory of the database library, which the next call may reuse;
  // each pair is therefore copied first.
  for (int rc = db->seq(db, &k, &v, R_FIRST); rc == 0; rc = db->seq(db, &k, &v, R_NEXT))
    out[std::string(static_cast<char*>(k.data), k.size)] = std::string(static_cast<char*>(v.data), v.size);
  db->close(db);
  return out;
}

// There is no O_TRUNC, so the records are added to a file that already exists, and a put with
// flags 0 replaces a record of the same key. False means the file could not be opened.
bool WriteAll(const std::string& path, const Records& records) {
  DB* db = dbopen(path.c_str(), O_RDWR | O_CREAT, 0600, DB_HASH, nullptr);
  if (!db) return false;
  for (auto& [key, value] : records) {
    // DBT takes plain non-const pointers, hence the casts. The sizes come from the string, so a
    // trailing NUL that belongs to a key is written too.
    DBT k = {const_cast<char*>(key.data()), key.size()}, v = {const_cast<char*>(value.data()), value.size()};
    db->put(db, &k, &v, 0);
  }
  db->close(db);
  return true;
}

// High byte first: 0x238 becomes 02 38 and 0 becomes two zero bytes. Anything above 0xffff loses
// its upper bits, so lengths passed here must fit 16 bits.
std::string Be16(size_t v) { return {char(v >> 8), char(v & 0xff)}; }
std::string S(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
std::string S(const SecDatum& d) { return std::string(reinterpret_cast<char*>(d.data), d.len); }
// A record's key in the file is one type byte followed by the key proper, which keeps a nickname
// and a subject with equal bytes apart.
std::string Type(int t, const std::string& key) { return std::string(1, char(t)) + key; }

// The caller gets a reference and has to give it back with SCERT_Release.
SecCertificate* Import(SecCertDB* db, std::vector<uint8_t>& der) {
  SecDatum d = Item(der);
  return SCERTDB_ImportTempCert(db, &d, nullptr, 0, 1);
}

// ---- file records ----

TEST(CertDatabaseFile, TrustText) {
  // Writing and reading are tested apart because they are not mirror images: "CG,C," is what
  // encoding yields for the first row, yet decoding refuses that same text.
  struct {
    SecTrustWords words;
    const char* text;
  } out[] = {
      {{0x238, 0x38, 0}, "CG,C,"}, {{0x09, 0x41, 0x1C}, "cp,pu,Cw"}, {{0x88, 0x03, 0x100}, "T,P,I"}, {{0, 0, 0}, ",,"}};
  for (auto& k : out) EXPECT_EQ(Text(SCERTDB_EncodeTrustText(&k.words)), k.text);
  struct {
    // Letters of one field are or-ed together and a missing field counts as zero. In "p,,,c" the
    // third comma starts no fourth word: p gives 0x01 in the first and c still lands as 0x08 in
    // the third.
    const char* text;
    int rc;
    SecTrustWords words;
  } in[] = {{"CT,P,u", 0, {0x98, 0x03, 0x40}},
            {"", 0, {0, 0, 0}},
            {"p,,,c", 0, {0x01, 0, 0x08}},
            {"CG,C,", -1, {}},
            {"I", -1, {}},
            {"x", -1, {}}};
  for (auto& k : in) {
    // The words start at 7 so that one left untouched by a successful decode shows up; the empty
    // text must set all three to 0.
    SecTrustWords w = {7, 7, 7};
    EXPECT_EQ(SCERTDB_DecodeTrustText(k.text, &w), k.rc) << k.text;
    // After a refusal the words are not looked at, so callers cannot take from this test that they
    // keep their old values.
    if (k.rc == 0) {
      EXPECT_EQ(w.ssl, k.words.ssl) << k.text;
      EXPECT_EQ(w.email, k.words.email) << k.text;
      EXPECT_EQ(w.objectSigning, k.words.objectSigning) << k.text;
    }
  }
}

// Each entry is encoded, compared with bytes put together by hand, decoded into a second entry and
// compared again. Checking the bytes as well catches an encoder and decoder that agree with each
// other but not with the file layout.
TEST(CertDatabaseFile, RecordBodiesAreBigEndianAndReadBack) {
  struct {
    int type;
    void (*fill)(SecCertDBEntry*);
    std::string body;
  } cases[] = {
      {SCERTDB_CERT_RECORD,
       [](SecCertDBEntry* e) {
         e->trust = {0x238, 0x38, 0};
         // The whole body is 02 38, 00 38, 00 00, 00 02, 00 01, then "ab" and a NUL: three trust
         // words, two lengths, the certificate and the nickname. Without a nickname the length is
         // still 1, for the lone NUL.
         e->derCert = {0, reinterpret_cast<uint8_t*>(const_cast<char*>("ab")), 2};
       },
       Be16(0x238) + Be16(0x38) + Be16(0) + Be16(2) + Be16(1) + "ab" + std::string(1, '\0')},
      {SCERTDB_CERT_RECORD,
       [](SecCertDBEntry* e) {
         // Trust is left unset here and expected as zeros, so a new entry has to start out
         // cleared. The nickname length counts its NUL: "Me" is stored as 3.
         e->derCert = {0, reinterpret_cast<uint8_t*>(const_cast<char*>("x")), 1};
         e->nickname = const_cast<char*>("Me");
       },
       Be16(0) + Be16(0) + Be16(0) + Be16(1) + Be16(3) + "xMe" + std::string(1, '\0')},
      {SCERTDB_NICKNAME_RECORD,
       [](SecCertDBEntry* e) {
         // The subject contains a zero byte, so the expected body needs a std::string with an
         // explicit length; built from the bare literal it would stop after 0x30.
         e->derSubject = {0, reinterpret_cast<uint8_t*>(const_cast<char*>("\x30\x00")), 2};
       },
       Be16(2) + std::string("\x30\x00", 2)},
      {SCERTDB_CRL_RECORD,
       [](SecCertDBEntry* e) {
         // Both lengths come before both contents, and the URL length includes its NUL, so "L" and
         // "u" give 00 01 00 02 and then three bytes.
         e->derCrl = {0, reinterpret_cast<uint8_t*>(const_cast<char*>("L")), 1};
         e->url = const_cast<char*>("u");
       },
       Be16(1) + Be16(2) + "Lu" + std::string(1, '\0')},
  };
  for (auto& k : cases) {
    SecCertDBEntry* e = SCERTDB_NewEntry(k.type);
    k.fill(e);
    uint8_t* body = nullptr;
    uint32_t len = 0;
    ASSERT_EQ(SCERTDB_EncodeBody(e, &body, &len), 0);
    // The body belongs to the caller after encoding. It is copied here, freed at once, and the
    // copy is what gets compared and decoded.
    std::string got(reinterpret_cast<char*>(body), len);
    SMEM_Free(body);
    // Compared as hex so that a mismatch in binary data can be read in the test output.
    EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(got.data()), got.size()),
              Hex(reinterpret_cast<const uint8_t*>(k.body.data()), k.body.size()));
    SecCertDBEntry* back = SCERTDB_NewEntry(k.type);
    ASSERT_EQ(SCERTDB_DecodeBody(back, reinterpret_cast<const uint8_t*>(got.data()), len, 7), 0);
    EXPECT_EQ(back->nickname ? std::string(back->nickname) : "(none)",
              e->nickname ? std::string(e->nickname) : "(none)");
    EXPECT_EQ(back->trust.ssl, e->trust.ssl);
    SCERTDB_FreeEntry(back);
    // The entry's data and strings are literals set by fill, so freeing an entry must release its
    // own storage and not what these pointers refer to.
    SCERTDB_FreeEntry(e);
  }
  // Lengths that run past the body are a database error.
  std::string bad = Be16(0) + Be16(0) + Be16(0) + Be16(9) + Be16(1) + "ab";
  // The header claims 9 bytes of certificate and 1 of nickname, 10 in all, while two bytes follow
  // it. The decoder has to notice this before it copies anything.
  SecCertDBEntry* e = SCERTDB_NewEntry(SCERTDB_CERT_RECORD);
  // The error code outlives the call that set it. Clearing it first proves that the code read
  // below comes from this decode; the other tests do the same.
  SERR_Set(0);
  EXPECT_EQ(SCERTDB_DecodeBody(e, reinterpret_cast<const uint8_t*>(bad.data()), uint32_t(bad.size()), 7), -1);
  EXPECT_EQ(SERR_Get(), SECERR_BAD_DATABASE);
  SCERTDB_FreeEntry(e);
}

TEST(CertDatabaseFile, FreshReadOnlyUnreadableAndForeignFiles) {
  cvtest::TempDir dir("cvcertdb");
  // Read-only without a file: fails and makes nothing.
  SecCertDB ro;
  SERR_Set(0);
  EXPECT_EQ(SCERTDB_OpenFixed(&ro, (dir / "cert7.db").c_str(), 1), -1);
  EXPECT_EQ(SERR_Get(), SECERR_BAD_DATABASE);
  EXPECT_TRUE(fs::is_empty(dir.path()));

  {
    Db db(dir.path());
    // This opens the file a second time while the database still has it open, so the version
    // record must already have reached the file when the open returns.
    Records r = ReadAll(db.path);
    ASSERT_EQ(r.size(), 1u);
    // The key is nine bytes with a NUL at each end, so it needs the explicit length. The first
    // byte of the value is the version, 7.
    EXPECT_EQ(r[std::string("\0Version\0", 9)], std::string("\x07\x00\x00", 3));
    // The comparison is exact: a bit more for group or others fails it, as does a missing owner
    // bit.
    EXPECT_EQ(fs::status(db.path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(SCERTDB_GetContentVersion(&db.db), 0);  // the built-in table is empty: nothing written
    // Made under a name of its own and linked in: nothing else is left.
    for (const auto& f : fs::directory_iterator(dir.path())) EXPECT_EQ(f.path().filename(), "cert7.db");
  }

  // A file that does not open, and one without its version record, are
  // kept under another name, never truncated.
  std::string garbage = "not a hash file";
  // The block above has ended by now, so its Db object is gone before the file is overwritten
  // under the same name.
  cvtest::WriteFile(dir / "cert7.db", garbage);
  {
    Db db(dir.path());
    EXPECT_EQ(cvtest::ReadFile(dir / "cert7.db.unreadable"), garbage);
    // The open succeeds in spite of the garbage: the old bytes have moved aside and a new file
    // with just the version record takes their place.
    EXPECT_EQ(ReadAll(db.path).size(), 1u);
  }
  fs::remove(dir / "cert7.db");
  // This is a proper hash file that opens without trouble; what it lacks is the version record, so
  // it takes the second road to being set aside.
  ASSERT_TRUE(WriteAll(dir / "cert7.db", {{"other", "record"}}));
  {
    Db db(dir.path());
    // The first kept file still occupies the plain name, so the next one gets "-2". Reusing the
    // name would destroy what was saved earlier.
    EXPECT_EQ(ReadAll(dir / "cert7.db.unreadable-2").count("other"), 1u);
  }
  // Another version: the open fails and the file stays as it was.
  fs::remove(dir / "cert7.db");
  // The record is well formed and differs from the expected one in its first byte, 8 instead of 7.
  // Such a file is neither set aside nor rewritten, even though the open asks for writing.
  ASSERT_TRUE(WriteAll(dir / "cert7.db", {{std::string("\0Version\0", 9), std::string("\x08\x00\x00", 3)}}));
  SecCertDB other;
  EXPECT_EQ(SCERTDB_OpenFixed(&other, (dir / "cert7.db").c_str(), 0), -1);
  EXPECT_EQ(ReadAll(dir / "cert7.db").begin()->second, std::string("\x08\x00\x00", 3));
}

// Every lookup here follows the release of the reference held before it, so the answers have to
// come from the stored records and not from a certificate the test keeps alive.
TEST(CertDatabaseFile, MemoryOnlyKeepsRecordsForTheRun) {
  Pki pki;
  REQUIRE_OPENSSL(pki);
  ASSERT_TRUE(pki.Root("ca", "/O=Example CA/CN=Root"));
  SecCertDB db;
  ASSERT_EQ(SCERTDB_OpenMemoryOnly(&db), 0);
  std::vector<uint8_t> der = pki.Der("ca");
  SecDatum d = Item(der);
  SecCertificate* c = SCERTDB_ImportTempCert(&db, &d, nullptr, 0, 1);
  ASSERT_NE(c, nullptr);
  SecTrustWords t = {0x18, 0, 0};
  ASSERT_EQ(SCERTDB_MakePermanent(c, "Root", &t), 0);
  SCERT_Release(c);
  c = SCERTDB_LookupByNickname(&db, "Root");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->trust->ssl, 0x18u);
  SecTrustWords more = {0x18, 0x10, 0};
  // The new trust must reach the stored record as well as the certificate in hand: the reference
  // is dropped next and the lookup by DER has to see 0x10.
  ASSERT_EQ(SCERTDB_ChangeTrust(&db, c, &more), 0);
  SCERT_Release(c);
  c = SCERTDB_LookupByDer(&db, &d);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->trust->email, 0x10u);
  SCERT_Release(c);
  // The directory already holds the files of the CA, so what counts in practice is that no
  // cert7.db has appeared among them.
  EXPECT_TRUE(fs::is_empty(pki.dir()) || !fs::exists(pki.Path("cert7.db")));
  SCERTDB_Close(&db);
}

// Closing frees the subject lists and cached revocation lists; a
// certificate still held forgets the database and is let go afterwards
// without touching the closed side.
TEST(CertDatabaseFile, ACertificateHeldPastTheCloseIsLetGoCleanly) {
  Pki pki;
  REQUIRE_OPENSSL(pki);
  ASSERT_TRUE(pki.Root("ca", "/O=Example CA/CN=Root"));
  ASSERT_TRUE(pki.Issue("bob", "/O=Example/CN=Bob", "ca", 2));
  // Both kinds are held over the close, since a permanent certificate has a stored record behind
  // it and a temporary one does not.
  for (bool permanent : {false, true}) {
    SCOPED_TRACE(permanent ? "permanent" : "temporary");
    // The record itself goes before the certificate is let go.
    auto db = std::make_unique<SecCertDB>();
    ASSERT_EQ(SCERTDB_OpenMemoryOnly(db.get()), 0);
    std::vector<uint8_t> der = pki.Der("bob"), root = pki.Der("ca");
    SecDatum d = Item(der), r = Item(root);
    SecCertificate* held = SCERTDB_ImportTempCert(db.get(), &d, nullptr, 0, 1);
    SecCertificate* ca = SCERTDB_ImportTempCert(db.get(), &r, nullptr, 0, 1);
    ASSERT_NE(held, nullptr);
    ASSERT_NE(ca, nullptr);
    // Checked before the close so that the null found afterwards shows the close cleared it, and
    // not that it was never set.
    ASSERT_NE(held->subjectList, nullptr);
    SecTrustWords t = {0x18, 0, 0};
    if (permanent) {
      ASSERT_EQ(SCERTDB_MakePermanent(held, "Bob", &t), 0);
    }
    SCERT_Release(ca);
    SCERTDB_Close(db.get());
    // From here the SecCertDB itself is freed memory. A pointer to it left in the held certificate
    // would be followed by the release at the end, which is why the close has to reset these
    // fields.
    db.reset();
    EXPECT_EQ(held->subjectList, nullptr);
    EXPECT_EQ(held->inTempDb, 0);
    EXPECT_EQ(held->db, nullptr);
    SCERT_Release(held);
  }
}

// Old files, written here in their record layouts.
struct OldFiles : ::testing::Test {
  Pki pki;
  std::vector<uint8_t> ca, alice, bob;
  // Its address is handed to SCERTDB_Open as the argument for OldName, so it has to stay in place
  // during that call.
  std::string dir;

  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so without openssl the tests
    // report the missing program instead of failing at random places.
    if (!pki.ok()) GTEST_FAIL() << cvtest::MissingProgram("openssl", "openssl");
    ASSERT_TRUE(pki.Root("ca", "/O=Example CA/CN=Root"));
    ASSERT_TRUE(pki.Issue("alice", "/O=Example/CN=Alice", "ca", 2, "subjectAltName=email:alice@example.com"));
    ASSERT_TRUE(pki.Issue("bob", "/O=Example/CN=Bob", "ca", 3));
    ca = pki.Der("ca");
    alice = pki.Der("alice");
    bob = pki.Der("bob");
    dir = pki.dir();
  }
  // Uses the library's own key computation, both to write old records and to check converted ones.
  // The key lies in the pool, so it is copied into a string before the pool is freed.
  std::string Key(std::vector<uint8_t>& der) {
    ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
    SecDatum d = Item(der), k = {};
    SCERT_ComputeKey(pool, &d, &k);
    std::string out = S(k);
    SPOOL_Free(pool);
    return out;
  }
  // Version 5 and 6 certificate records: one-byte trust.
  std::string OldCert(int version, std::vector<uint8_t>& der, const std::string& nick, uint8_t ssl, uint8_t email) {
    // An empty nickname is written with length 0 in this layout, not as a lone NUL of length 1 as
    // in version 7. "Alice" takes 6 bytes with its NUL.
    std::string n = nick.empty() ? std::string() : nick + '\0';
    // Three header bytes (version, record type 1, zero), three trust bytes, two 16-bit lengths,
    // then the data. For Alice in version 5 that starts 05 01 00 40 00 00. The brace list keeps
    // the zero bytes, which a C string would not.
    return std::string{char(version), 1, 0, char(ssl), char(email), 0} + Be16(der.size()) + Be16(n.size()) + S(der) + n;
  }
  // The extracted subject is allocated for the caller, so it is copied and then freed here. The
  // result serves as the key of subject records and as the body of the records that point to them.
  std::string Subject(std::vector<uint8_t>& der) {
    SecDatum d = Item(der), s = {};
    SCERT_ExtractSubject(&d, &s);
    std::string out = S(s);
    SMEM_Free(s.data);
    return out;
  }
};

// Maps a version to a path: 5 gives cert5.db and 7 gives cert7.db, but version 4 has no number and
// gives cert.db. The result is allocated with the library's allocator because nothing here frees
// it; it passes to the caller.
char* OldName(void* arg, int version) {
  auto* dir = static_cast<std::string*>(arg);
  std::string p = *dir + "/cert" + (version == 4 ? std::string() : std::to_string(version)) + ".db";
  auto* out = static_cast<char*>(SMEM_Alloc(p.size() + 1));
  std::memcpy(out, p.c_str(), p.size() + 1);
  return out;
}

TEST_F(OldFiles, Version5ConvertsAndUserEmailGainsUserTrust) {
  // Only certificate records are written, so the nickname and subject records have to be made by
  // the conversion. The "junk" record has lengths that add up, 1 and 0, but its one byte is no
  // certificate; it must be skipped without failing the open and leaves nothing behind.
  ASSERT_TRUE(WriteAll(dir + "/cert5.db", {{Type(1, Key(alice)), OldCert(5, alice, "Alice", 0x40, 0)},
                                           {Type(1, Key(bob)), OldCert(5, bob, "Bob", 0x40, 0)},
                                           {Type(1, Key(ca)), OldCert(5, ca, "Root", 0x18, 0x18)},
                                           {Type(1, "junk"), std::string{5, 1, 0, 1, 2, 3, 0, 1, 0, 0, 'x'}}}));
  SecCertDB db;
  ASSERT_EQ(SCERTDB_Open(&db, 0, OldName, &dir), 0);
  struct {
    const char* nick;
    // Alice and Bob start with the same trust, 0x40 for SSL and 0 for e-mail. Alice's certificate
    // carries an address and gains 0x40 there; Bob's has none and stays at 0. The CA's trust
    // passes through unchanged.
    SecTrustWords trust;
  } want[] = {{"Alice", {0x40, 0x40, 0}}, {"Bob", {0x40, 0, 0}}, {"Root", {0x18, 0x18, 0}}};
  for (auto& w : want) {
    SecCertificate* c = SCERTDB_LookupByNickname(&db, w.nick);
    ASSERT_NE(c, nullptr) << w.nick;
    ASSERT_NE(c->trust, nullptr);
    EXPECT_EQ(c->trust->ssl, w.trust.ssl) << w.nick;
    EXPECT_EQ(c->trust->email, w.trust.email) << w.nick;
    EXPECT_EQ(c->permanent, 1);
    SCERT_Release(c);
  }
  // Closed before the count below, so that everything the conversion wrote is in the file when it
  // is read from outside.
  SCERTDB_Close(&db);
  EXPECT_EQ(ReadAll(dir + "/cert7.db").size(), 1u + 3 * 3);  // version, and per certificate three records
}

TEST_F(OldFiles, Version6SubjectTakesNicknameAndEmail) {
  // Three certificates of one subject (Alice's key, serials 2, 4, 5).
  std::vector<std::vector<uint8_t>> ders = {alice};
  // Signing the same request again keeps subject and key and changes the serial. Each certificate
  // therefore needs a record key of its own, while all three share one subject record.
  for (int serial : {4, 5}) {
    std::string name = "alice" + std::to_string(serial);
    ASSERT_TRUE(
        pki.Run({"x509", "-req", "-in", pki.Path("alice.csr"), "-CA", pki.Path("ca.pem"), "-CAkey", pki.Path("ca.key"),
                 "-set_serial", std::to_string(serial), "-days", "30", "-out", pki.Path(name + ".pem")}));
    ders.push_back(pki.Der(name));
  }
  std::string subject = Subject(alice);
  Records old;
  std::string keys, ids, klen, ilen;
  // The four strings grow in step, so the nth length always belongs to the nth key or id. The
  // nicknames are left empty to make sure the name found later comes from the nickname record.
  for (auto& d : ders) {
    old[Type(1, Key(d))] = OldCert(6, d, "", 0x40, 0x01);
    keys += Key(d);
    // One digit after "id" makes each id exactly three bytes, which is what the fixed length 3
    // below relies on; a size of 612 gives "id2".
    ids += "id" + std::to_string(d.size() % 10);
    klen += Be16(Key(d).size());
    ilen += Be16(3);
  }
  // After the header come the count 3, three key lengths, three id lengths, and then all keys
  // followed by all ids. Reading needs the complete length table before it can find the first id.
  old[Type(3, subject)] = std::string{6, 3, 0} + Be16(3) + klen + ilen + keys + ids;
  old[Type(2, std::string("Alice") + '\0')] = std::string{6, 2, 0} + Be16(subject.size()) + subject;
  // The two zero lengths mean that nothing follows the subject. Like a nickname, the address is
  // keyed with its trailing NUL.
  old[Type(6, std::string("alice@example.com") + '\0')] =
      std::string{6, 6, 0} + Be16(subject.size()) + Be16(0) + Be16(0) + subject;
  ASSERT_TRUE(WriteAll(dir + "/cert6.db", old));
  SecCertDB db;
  ASSERT_EQ(SCERTDB_Open(&db, 0, OldName, &dir), 0);
  SecCertDBEntry* e = SCERTDB_NewEntry(SCERTDB_SUBJECT_RECORD);
  SecDatum sk = {0, reinterpret_cast<uint8_t*>(subject.data()), uint32_t(subject.size())};
  ASSERT_EQ(SCERTDB_ReadEntry(&db, e, &sk), 0);
  ASSERT_EQ(e->count, 3u);
  // The keys keep the order of the old subject record.
  for (int i = 0; i < 3; i++) EXPECT_EQ(S(e->certKeys[i]), Key(ders[i]));
  // In the old file the nickname and the address stood in records of their own that point to the
  // subject. The converted subject record carries both itself.
  EXPECT_STREQ(e->nickname, "Alice");
  EXPECT_STREQ(e->email, "alice@example.com");
  SCERTDB_FreeEntry(e);
  // The address was stored in lower case, so the lookup has to ignore case to find it.
  SecCertificate* c = SCERTDB_LookupByEmail(&db, "Alice@Example.com");
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->trust, nullptr);
  EXPECT_EQ(c->trust->email, 0x01u);  // widened to 16 bits
  SCERT_Release(c);
  SCERTDB_Close(&db);
}

// A hash file without any record opens well enough but offers nothing to convert. That is an error
// and not an empty success, although the new file has already been created by then.
TEST_F(OldFiles, EmptyOldFileFailsTheOpen) {
  DB* empty = dbopen((dir + "/cert6.db").c_str(), O_RDWR | O_CREAT, 0600, DB_HASH, nullptr);
  ASSERT_NE(empty, nullptr);
  empty->close(empty);
  SecCertDB db;
  SERR_Set(0);
  EXPECT_EQ(SCERTDB_Open(&db, 0, OldName, &dir), -1);
  EXPECT_EQ(SERR_Get(), SECERR_BAD_DATABASE);
  EXPECT_EQ(ReadAll(dir + "/cert7.db").size(), 1u);  // only its version record
}

// ---- operations and lookups ----

struct Stored : ::testing::Test {
  Pki pki;
  // Declared after pki and so destroyed before it. It is a pointer because it needs the directory,
  // which is known to be usable only once SetUp has checked pki.
  std::unique_ptr<Db> db;
  void SetUp() override {
    if (!pki.ok()) GTEST_FAIL() << cvtest::MissingProgram("openssl", "openssl");
    ASSERT_TRUE(pki.Root("ca", "/O=Example CA/CN=Root"));
    db = std::make_unique<Db>(pki.dir());
  }
  // Returns a reference the test has to release. The DER bytes die with this function, so the
  // certificate must hold a copy of its own. The CA is not imported by SetUp; tests that need it
  // ask for it here.
  SecCertificate* Cert(const std::string& name) {
    std::vector<uint8_t> der = pki.Der(name);
    return Import(&db->db, der);
  }
};

TEST_F(Stored, LookupsShareTheRecord) {
  SecCertificate* ca = Cert("ca");
  ASSERT_NE(ca, nullptr);
  SecTrustWords t = {0x18, 0x18, 0};
  ASSERT_EQ(SCERTDB_MakePermanent(ca, "Root", &t), 0);
  SecCertificate* a = SCERTDB_LookupByKey(&db->db, &ca->certKey);
  SecCertificate* b = SCERTDB_LookupByKey(&db->db, &ca->certKey);
  EXPECT_EQ(a, ca);
  EXPECT_EQ(b, ca);
  // One reference from the import and one from each lookup: a lookup that finds the certificate in
  // memory hands out the same object and counts up.
  EXPECT_EQ(ca->refCount.load(), 3);
  SecCertificate* byNick = SCERTDB_LookupByNickname(&db->db, "Root");
  // The text form names the parts in reverse of the openssl argument: /O=Example CA/CN=Root is
  // looked up with CN first.
  SecCertificate* byName = SCERTDB_LookupByName(&db->db, "CN=Root, O=Example CA");
  SecCertificate* bySubject = SCERTDB_LookupBySubject(&db->db, &ca->derSubject);
  EXPECT_EQ(byNick, ca);
  EXPECT_EQ(byName, ca);
  EXPECT_EQ(bySubject, ca);
  // Six references are given back, the import and five lookups. One missed here would keep the
  // object in memory, and the lookup below would not have to read the file.
  for (SecCertificate* c : {a, b, byNick, byName, bySubject, ca}) SCERT_Release(c);
  // From the file again once the run's record is gone.
  std::vector<uint8_t> der = pki.Der("ca");
  SecDatum d = Item(der);
  // The DER bytes alone could not supply a nickname or trust, so finding both shows that the
  // stored record was read. The count of 1 shows a newly made object.
  SecCertificate* again = SCERTDB_LookupByDer(&db->db, &d);
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(again->nickname, "Root");
  EXPECT_EQ(again->trust->ssl, 0x18u);
  EXPECT_EQ(again->refCount.load(), 1);
  SCERT_Release(again);
}

TEST_F(Stored, DefaultNicknamesCountUp) {
  ASSERT_TRUE(pki.Issue("a1", "/CN=Alice", "ca", 2));
  ASSERT_TRUE(pki.Issue("a2", "/CN=Alice", "ca", 3));
  ASSERT_TRUE(pki.Issue("unit", "/OU=Sales", "ca", 4));
  SecCertificate* a1 = Cert("a1");
  SecCertificate* a2 = Cert("a2");
  SecCertificate* unit = Cert("unit");
  ASSERT_NE(a1, nullptr);
  // The name joins the subject's common name and the issuer's organization. Asking for it reserves
  // nothing, so the second call below gives the same name again.
  EXPECT_EQ(Text(SCERT_DefaultNickname(a1)), "Alice - Example CA");
  SecTrustWords t = {};
  char* n1 = SCERT_DefaultNickname(a1);
  ASSERT_EQ(SCERTDB_MakePermanent(a1, n1, &t), 0);
  SMEM_Free(n1);
  // Storing a1 has taken the plain name, so a2 is numbered even though both certificates have the
  // same subject.
  EXPECT_EQ(Text(SCERT_DefaultNickname(a2)), "Alice - Example CA #2");
  // Without a common name the organizational unit stands in for it.
  EXPECT_EQ(Text(SCERT_DefaultNickname(unit)), "Sales - Example CA");
  SecCertificate* ca = Cert("ca");
  EXPECT_EQ(Text(SCERT_DefaultNickname(ca)), "Root - Example CA");
  for (SecCertificate* c : {a1, a2, unit, ca}) SCERT_Release(c);
}

TEST_F(Stored, ChainsToSend) {
  ASSERT_TRUE(pki.Issue("server", "/O=Example/CN=www.example", "ca", 2, "keyUsage=keyEncipherment"));
  SecCertificate* ca = Cert("ca");
  SecCertificate* server = Cert("server");
  ASSERT_NE(server, nullptr);
  // Without the root the chain stops at the server's own certificate; with it the CA follows. The
  // CA was merely imported, not made permanent, so chain building must also see certificates held
  // in memory.
  for (int root : {0, 1}) {
    SecCertChain* chain = SCERT_BuildChain(server, 1, root);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->count, root ? 2 : 1);
    EXPECT_EQ(Hex(chain->certs[0]), Hex(server->derCert));
    if (root) {
      EXPECT_EQ(Hex(chain->certs[1]), Hex(ca->derCert));
    }
    SCERT_FreeChain(chain);
  }
  SecCertificate* issuer = SCERT_FindIssuer(server, SCERT_Now(), 1);
  // The issuer found is the object already held, and the call adds a reference, which is why it is
  // released separately from ca.
  EXPECT_EQ(issuer, ca);
  SCERT_Release(issuer);
  SCERT_Release(server);
  SCERT_Release(ca);
}

TEST_F(Stored, SubjectRecordsFollowStoreAndDelete) {
  ASSERT_TRUE(
      pki.Issue("old", "/O=Example/CN=Alice", "ca", 2, "subjectAltName=email:alice@example.com", {"-days", "30"}));
  ASSERT_TRUE(
      pki.Issue("new", "/O=Example/CN=Alice", "ca", 3, "subjectAltName=email:alice@example.com", {"-days", "60"}));
  SecCertificate* older = Cert("old");
  SecCertificate* newer = Cert("new");
  ASSERT_NE(newer, nullptr);
  SecTrustWords t = {0, 0x01, 0};
  ASSERT_EQ(SCERTDB_MakePermanent(older, "Alice", &t), 0);
  // A second certificate of the subject keeps the subject's nickname.
  ASSERT_EQ(SCERTDB_MakePermanent(newer, "Other", &t), 0);
  EXPECT_STREQ(newer->nickname, "Alice");
  Records r = ReadAll(db->path);
  // The nickname asked for is replaced before anything is written, so no record that points
  // nowhere is left under "Other".
  EXPECT_EQ(r.count(Type(2, std::string("Other") + '\0')), 0u);
  ASSERT_EQ(r.count(Type(3, S(older->derSubject))), 1u);
  SecCertDBEntry* e = SCERTDB_NewEntry(SCERTDB_SUBJECT_RECORD);
  ASSERT_EQ(SCERTDB_ReadEntry(&db->db, e, &older->derSubject), 0);
  ASSERT_EQ(e->count, 2u);
  // The certificate of 60 days comes first although it was stored second, so the order follows the
  // certificates' dates and not the order of storing.
  EXPECT_EQ(S(e->certKeys[0]), S(newer->certKey));  // newest first
  SCERTDB_FreeEntry(e);
  // Even without options or a time, saving a profile creates the record of the address, which the
  // later deletion has to clean up.
  ASSERT_EQ(SCERT_SaveSmimeProfile(newer, nullptr, nullptr), 0);
  EXPECT_EQ(ReadAll(db->path).count(Type(6, std::string("alice@example.com") + '\0')), 1u);

  // One of two: the nickname stays, the subject lists one key.
  SCERT_AddRef(newer);
  ASSERT_EQ(SCERTDB_DeletePermanent(newer), 0);
  r = ReadAll(db->path);
  EXPECT_EQ(r.count(Type(2, std::string("Alice") + '\0')), 1u);
  // The key can still be read after the deletion because references are held; deleting removes the
  // records and does not use up a reference.
  EXPECT_EQ(r.count(Type(1, S(newer->certKey))), 0u);
  e = SCERTDB_NewEntry(SCERTDB_SUBJECT_RECORD);
  ASSERT_EQ(SCERTDB_ReadEntry(&db->db, e, &older->derSubject), 0);
  EXPECT_EQ(e->count, 1u);
  SCERTDB_FreeEntry(e);
  // The only one: certificate, nickname, subject and profile records go.
  ASSERT_EQ(SCERTDB_DeletePermanent(older), 0);
  r = ReadAll(db->path);
  EXPECT_EQ(r.size(), 1u) << "only the version record stays";
  // Two releases for newer, one for the import and one for the reference added above; older has
  // just the one from its import.
  SCERT_Release(newer);
  SCERT_Release(newer);
  SCERT_Release(older);
}

TEST_F(Stored, SavedProfileDemotesWithoutDeleting) {
  // Two certificates of one address; the one that ends later is its
  // current e-mail certificate. A profile saved with newer options for the
  // other takes the address away from it but keeps it in the database.
  ASSERT_TRUE(
      pki.Issue("a", "/O=Example/CN=Alice", "ca", 2, "subjectAltName=email:alice@example.com", {"-days", "30"}));
  // The second certificate is made from the same request and extension section, so it has the same
  // subject and address. With 90 days against 30 it outlives the first.
  ASSERT_TRUE(pki.Run({"x509", "-req", "-in", pki.Path("a.csr"), "-CA", pki.Path("ca.pem"), "-CAkey",
                       pki.Path("ca.key"), "-set_serial", "3", "-days", "90", "-out", pki.Path("b.pem"), "-extfile",
                       pki.Path("a.ext"), "-extensions", "ext"}));
  SecCertificate* a = Cert("a");
  SecCertificate* b = Cert("b");
  ASSERT_NE(b, nullptr);
  SecTrustWords t = {0, 0x01, 0};
  ASSERT_EQ(SCERTDB_MakePermanent(a, "Alice", &t), 0);
  ASSERT_EQ(SCERTDB_MakePermanent(b, "Alice", &t), 0);
  ASSERT_EQ(SCERT_SaveSmimeProfile(b, nullptr, nullptr), 0);
  SecCertificate* best = SCERTDB_FindEmailCert(&db->db, "alice@example.com");
  EXPECT_EQ(best, b);
  SCERT_Release(best);
  // The times are two-digit-year texts: this one is the start of 2030, the one tried later the
  // start of 2020. The profile saved for b had no time at all, so this one counts as newer.
  std::vector<uint8_t> opts = {0x30, 0x00}, when = Bytes("300101000000Z");
  SecDatum o = Item(opts), w = Item(when);
  ASSERT_EQ(SCERT_SaveSmimeProfile(a, &o, &w), 0);
  EXPECT_EQ(b->trust->email & 0x01, 0u);
  EXPECT_EQ(b->permanent, 1);
  Records r = ReadAll(db->path);
  ASSERT_EQ(r.count(Type(1, S(b->certKey))), 1u);
  // Skips the three header bytes and takes the three 16-bit trust words. All are zero, so the
  // demotion was written to the file and not just to the certificate in memory.
  EXPECT_EQ(r[Type(1, S(b->certKey))].substr(3, 6), Be16(0) + Be16(0) + Be16(0));
  // An older time changes nothing.
  std::vector<uint8_t> older = Bytes("200101000000Z"), other = {0x30, 0x03, 0x02, 0x01, 0x05};
  SecDatum ow = Item(older), oo = Item(other);
  // Ignoring an older profile still counts as success. The options read back below therefore have
  // to be the earlier 30 00, not the five bytes passed here.
  ASSERT_EQ(SCERT_SaveSmimeProfile(a, &oo, &ow), 0);
  SecDatum* kept = SCERT_GetSmimeOptions(a);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(Hex(*kept), "3000");
  SDATUM_Release(kept, 1);
  SCERT_Release(a);
  SCERT_Release(b);
}

TEST_F(Stored, ValidCertificatesListFirst) {
  ASSERT_TRUE(pki.Key("dan"));
  std::vector<uint8_t> issuer = NameDer({{kO, 0x13, "Example CA"}}), subject = NameDer({{kCN, 0x13, "Dan"}});
  // Listing does not check signatures: hand-made certificates will do.
  std::vector<uint8_t> later = HandCert(2, issuer, subject, pki.Spki("dan"), {}, "200101000000Z", "210101000000Z");
  std::vector<uint8_t> valid = HandCert(3, issuer, subject, pki.Spki("dan"), {}, "190101000000Z", "491231000000Z");
  // The expired certificate starts later, in 2020 against 2019, and is imported first. Neither the
  // start date nor the order of import would put the current one in front, so validity must
  // decide.
  SecCertificate* expired = Import(&db->db, later);
  SecCertificate* current = Import(&db->db, valid);
  ASSERT_NE(current, nullptr);
  ASSERT_NE(expired, nullptr);
  int64_t now = SCERT_Now();
  SecCertRing* list = SCERTDB_ListBySubject(nullptr, &db->db, &current->derSubject, now, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count.load(), 2);
  // The ring's head is no member itself: the first certificate is at next. The last argument of
  // the listing is 0 here and keeps the expired one; with 1 it is dropped.
  EXPECT_EQ(list->next->cert, current);
  SCERT_FreeList(list);
  list = SCERTDB_ListBySubject(nullptr, &db->db, &current->derSubject, now, 1);
  EXPECT_EQ(list->count.load(), 1);
  SCERT_FreeList(list);
  EXPECT_EQ(SCERT_CheckValidity(expired, now, 0), SCERT_EXPIRED);
  EXPECT_EQ(SCERT_CheckValidity(expired, now, 1), SCERT_EXPIRED);
  // Allowing an override in the call is not enough, as the check before this shows. The
  // certificate has to carry the mark as well.
  expired->validityOverride = 1;
  EXPECT_EQ(SCERT_CheckValidity(expired, now, 1), SCERT_VALID);
  // Not-before moves only 86.4 ms earlier.
  int64_t nb, na;
  ASSERT_EQ(SCERT_GetValidity(current, &nb, &na), 0);
  // Times are in microseconds, so the margin is 86400: 50000 earlier lies within it, 1000000
  // earlier, a full second, does not.
  EXPECT_EQ(SCERT_CheckValidity(current, nb - 50000, 0), SCERT_VALID);
  EXPECT_EQ(SCERT_CheckValidity(current, nb - 1000000, 0), SCERT_NOT_YET_VALID);
  SCERT_Release(current);
  SCERT_Release(expired);
}

TEST_F(Stored, UserCertificatesNicknamesAndIssuers) {
  ASSERT_TRUE(pki.Issue("me1", "/O=Example/CN=Me", "ca", 2, "", {"-days", "30"}));
  ASSERT_TRUE(pki.Run({"x509", "-req", "-in", pki.Path("me1.csr"), "-CA", pki.Path("ca.pem"), "-CAkey",
                       pki.Path("ca.key"), "-set_serial", "3", "-days", "60", "-out", pki.Path("me2.pem")}));
  SecCertificate* ca = Cert("ca");
  SecCertificate* me1 = Cert("me1");
  SecCertificate* me2 = Cert("me2");
  ASSERT_NE(me2, nullptr);
  SecTrustWords user = {0x40, 0x40, 0}, authority = {0x18, 0x18, 0};
  ASSERT_EQ(SCERTDB_MakePermanent(ca, "Root", &authority), 0);
  ASSERT_EQ(SCERTDB_MakePermanent(me1, "Me", &user), 0);
  ASSERT_EQ(SCERTDB_MakePermanent(me2, "Me", &user), 0);
  struct {
    int kind;
    std::vector<std::string> names;
  } kinds[] = {{2, {"Me"}}, {4, {"Root"}}, {3, {}}};
  for (auto& k : kinds) {
    SecNicknameList* names = SCERTDB_ListNicknames(&db->db, k.kind, nullptr);
    ASSERT_NE(names, nullptr);
    std::vector<std::string> got(names->nicknames, names->nicknames + names->count);
    EXPECT_EQ(got, k.names) << "kind " << k.kind;
    SCERTDB_FreeNicknames(names);
  }
  SecCertRing* mine = SCERTDB_ListUserCerts(&db->db, 0, 0, 1, nullptr);
  ASSERT_NE(mine, nullptr);
  // Here both certificates of the nickname are counted, unlike in the listing by issuer further
  // down, which keeps the one that ends later.
  EXPECT_EQ(mine->count.load(), 2);
  SCERT_FreeList(mine);
  const char* issuers[] = {"CN=Root, O=Example CA"};
  const char* others[] = {"CN=Other"};
  SecCertRing* byIssuer = SCERTDB_ListUserCertsByIssuer(&db->db, 0, 1, issuers, nullptr);
  ASSERT_NE(byIssuer, nullptr);
  EXPECT_EQ(byIssuer->count.load(), 1);  // one per nickname
  EXPECT_EQ(byIssuer->next->cert, me2);
  SecNicknameList* status = SCERT_ListNicknamesWithStatus(byIssuer, " (expired)", " (not yet valid)");
  ASSERT_NE(status, nullptr);
  ASSERT_EQ(status->count, 1);
  // The certificate is within its dates, so neither suffix is added.
  EXPECT_STREQ(status->nicknames[0], "Me");
  SCERTDB_FreeNicknames(status);
  SCERT_FreeList(byIssuer);
  byIssuer = SCERTDB_ListUserCertsByIssuer(&db->db, 0, 1, others, nullptr);
  // No matching issuer gives an empty list that still has to be freed; null would mean failure.
  ASSERT_NE(byIssuer, nullptr);
  EXPECT_EQ(byIssuer->count.load(), 0);
  SCERT_FreeList(byIssuer);
  EXPECT_EQ(Text(SCERT_StripNicknameStatus("Me (expired)", " (expired)", " (not yet valid)")), "Me");
  EXPECT_EQ(Text(SCERT_StripNicknameStatus("Me", " (expired)", " (not yet valid)")), "Me");
  SecCertificate* found = SCERTDB_FindUserCert(&db->db, "Me", 0, 1, nullptr);
  EXPECT_EQ(found, me2);
  SCERT_Release(found);
  const char* names[] = {"Me", "Root"};
  SecSubjectSet* set = SCERTDB_SubjectsForNicknames(&db->db, names, 2);
  ASSERT_NE(set, nullptr);
  // The subjects stand in the order of the names asked for, so index 1 belongs to "Root".
  EXPECT_EQ(Hex(set->subjects[1]), Hex(ca->derSubject));
  SCERTDB_FreeSubjectSet(set);
  const char* missing[] = {"Me", "Nobody"};
  // One unknown nickname fails the whole set; the subject found for "Me" is not returned on its
  // own.
  EXPECT_EQ(SCERTDB_SubjectsForNicknames(&db->db, missing, 2), nullptr);
  for (SecCertificate* c : {ca, me1, me2}) SCERT_Release(c);
}

// ---- revocation lists ----

struct Revocation : Stored {
  void SetUp() override {
    Stored::SetUp();
    // A fatal failure inside the base SetUp returns from that function only, so it has to be asked
    // for here before the files are written.
    if (HasFatalFailure()) return;
    // openssl ca keeps its record of revoked serials in this file and expects it to exist, even if
    // empty.
    cvtest::WriteFile(pki.Path("index.txt"), "");
    cvtest::WriteFile(pki.Path("ca.cnf"),
                      "[ca]\ndefault_ca=d\n[d]\ndatabase=" + pki.Path("index.txt") + "\ndefault_md=sha1\n");
  }
  // Makes a list from the current index, so a certificate has to be revoked before the call to
  // appear in it. The options carry the lifetime, 30 days unless a test asks for another.
  std::vector<uint8_t> Crl(const std::string& name, std::vector<std::string> extra = {"-crldays", "30"}) {
    std::vector<std::string> a = {
        "ca",    "-gencrl",          "-config", pki.Path("ca.cnf"),     "-keyfile", pki.Path("ca.key"),
        "-cert", pki.Path("ca.pem"), "-out",    pki.Path(name + ".pem")};
    a.insert(a.end(), extra.begin(), extra.end());
    pki.Run(a);
    pki.Run({"crl", "-in", pki.Path(name + ".pem"), "-outform", "DER", "-out", pki.Path(name + ".der")});
    return pki.File(name + ".der");
  }
};

TEST_F(Revocation, OpensslListsImportAndRevoke) {
  ASSERT_TRUE(pki.Issue("leaf", "/O=Example/CN=Leaf", "ca", 0x2A));
  ASSERT_TRUE(pki.Run({"ca", "-config", pki.Path("ca.cnf"), "-keyfile", pki.Path("ca.key"), "-cert", pki.Path("ca.pem"),
                       "-revoke", pki.Path("leaf.pem")}));
  // One hour of lifetime lets the test step past the end of the list by shifting the time it
  // passes in.
  std::vector<uint8_t> v1 = Crl("v1", {"-crlhours", "1"});
  SecDatum d = Item(v1);
  SecRevocationList* l = SCRL_Import(&db->db, "http://crl.example/", &d, SCRL_CRL);
  ASSERT_NE(l, nullptr) << SERR_Get();
  // A version 1 list leaves the version field out, so its length is 0. The configuration names no
  // crlnumber file, which is what keeps the list at version 1.
  EXPECT_EQ(l->crl.version.len, 0u);
  ASSERT_NE(l->crl.entries[0], nullptr);
  SCRL_Release(l);
  // The same list again is not newer.
  SERR_Set(0);
  EXPECT_EQ(SCRL_Import(&db->db, nullptr, &d, SCRL_CRL), nullptr);
  EXPECT_EQ(SERR_Get(), SECERR_OLD_CRL);

  SecCertificate* ca = Cert("ca");
  SecCertificate* leaf = Cert("leaf");
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(SCRL_CheckCert(&db->db, leaf, ca, SCERT_Now(), nullptr), -1);
  EXPECT_EQ(SERR_Get(), SECERR_REVOKED_CERTIFICATE);
  // Two hours on, the list is out of date and the serial still revoked.
  SERR_Set(0);
  // Two hours are 7200000000 microseconds, too many for 32 bits, hence the 64-bit factor. Being
  // out of date must not hide the revocation, so the error stays the same.
  EXPECT_EQ(SCRL_CheckCert(&db->db, leaf, ca, SCERT_Now() + 2 * 3600 * int64_t(1000000), nullptr), -1);
  EXPECT_EQ(SERR_Get(), SECERR_REVOKED_CERTIFICATE);
  // Another certificate of the issuer is not listed.
  EXPECT_EQ(SCRL_CheckCert(&db->db, ca, ca, SCERT_Now(), nullptr), 0);

  // Listed, renamed and deleted.
  SecCrlListing* all = nullptr;
  ASSERT_EQ(SCRL_ListAll(&db->db, &all, -1), 0);
  ASSERT_NE(all->first, nullptr);
  EXPECT_EQ(all->first->type, SCRL_CRL);
  // The refused second import passed no URL; the first URL is still there, so a refusal leaves the
  // stored list alone.
  EXPECT_STREQ(all->first->url, "http://crl.example/");
  EXPECT_EQ(all->first->next, nullptr);
  // The change goes to the stored record too, since the reopened database below has to show the
  // new URL.
  ASSERT_EQ(SCRL_SetUrl(all->first->list, "http://moved.example/"), 0);
  SCRL_FreeListing(all);

  // Stored in the file: a fresh database handle finds it with its URL.
  SCERTDB_Close(&db->db);
  SecCertDB again;
  ASSERT_EQ(SCERTDB_OpenFixed(&again, db->path.c_str(), 0), 0);
  SecRevocationList* found = SCRL_Find(&again, &ca->derSubject, SCRL_CRL);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->url, "http://moved.example/");
  // Deleting removes the stored list, but the reference in hand stays and is released as usual.
  ASSERT_EQ(SCRL_Delete(found), 0);
  SCRL_Release(found);
  EXPECT_EQ(SCRL_Find(&again, &ca->derSubject, SCRL_CRL), nullptr);
  SCERTDB_Close(&again);
  SCERT_Release(leaf);
  SCERT_Release(ca);
}

TEST_F(Revocation, VersionTwoWithoutCriticalExtensionIsRefused) {
  cvtest::WriteFile(pki.Path("crlnumber"), "01\n");
  // Naming a crlnumber file makes openssl write a version 2 list with a number extension, which it
  // does not mark critical.
  cvtest::WriteFile(pki.Path("ca.cnf"), "[ca]\ndefault_ca=d\n[d]\ndatabase=" + pki.Path("index.txt") +
                                            "\ncrlnumber=" + pki.Path("crlnumber") + "\ndefault_md=sha1\n");
  std::vector<uint8_t> v2 = Crl("v2");
  SecDatum d = Item(v2);
  SERR_Set(0);
  EXPECT_EQ(SCRL_Decode(nullptr, &d, SCRL_CRL), nullptr);
  EXPECT_EQ(SERR_Get(), SECERR_BAD_DER);
  // The same bytes fail with another code here: the decoder reports bad DER, the import reports an
  // invalid list.
  EXPECT_EQ(SCRL_Import(&db->db, nullptr, &d, SCRL_CRL), nullptr);
  EXPECT_EQ(SERR_Get(), SECERR_CRL_INVALID);
}

// Builds a compromised key list by hand, with the given issuer and start, a fixed end in 2049 and
// a single entry for the id 01 to 08. Tests vary the two arguments to set lists against each
// other.
std::vector<uint8_t> Ckl(const std::string& issuerOrg, const std::string& thisUpdate) {
  std::vector<uint8_t> alg = Tlv(0x30, Tlv(0x06, {0x2a, 0x86, 0x48, 0xce, 0x38, 4, 3}));
  std::vector<uint8_t> entry = Tlv(0x30, Cat({Tlv(0x04, {1, 2, 3, 4, 5, 6, 7, 8}), UtcTime("200101000000Z")}));
  std::vector<uint8_t> tbs = Tlv(0x30, Cat({alg, NameDer({{kO, 0x13, issuerOrg}}), UtcTime(thisUpdate),
                                            UtcTime("491231000000Z"), Tlv(0x30, entry)}));
  // The signature is a bit string with no unused bits around an empty sequence, so nothing really
  // signs the list. Importing accepts it all the same; checking a key does not.
  return Tlv(0x30, Cat({tbs, alg, Tlv(0x03, {0, 0x30, 0})}));
}

TEST_F(Revocation, OneCompromisedKeyListFromOneIssuer) {
  std::vector<uint8_t> first = Ckl("Issuer A", "200101000000Z"), other = Ckl("Issuer B", "210101000000Z"),
                       newer = Ckl("Issuer A", "220101000000Z");
  SecDatum f = Item(first), o = Item(other), n = Item(newer);
  SecRevocationList* a = SCRL_Import(&db->db, nullptr, &f, SCRL_CKL);
  ASSERT_NE(a, nullptr) << SERR_Get();
  EXPECT_EQ(Hex(a->crl.entries[0]->serialNumber), "0102030405060708");
  SCRL_Release(a);
  SERR_Set(0);
  // Issuer B's list starts a year after the stored one, and the conflict is reported even so.
  // Being newer does not let a list from a different issuer replace it.
  EXPECT_EQ(SCRL_Import(&db->db, nullptr, &o, SCRL_CKL), nullptr);
  EXPECT_EQ(SERR_Get(), SECERR_CKL_CONFLICT);
  SecRevocationList* b = SCRL_Import(&db->db, nullptr, &n, SCRL_CKL);
  ASSERT_NE(b, nullptr);
  SCRL_Release(b);
  SERR_Set(0);
  // The stored list is now the one of 2022, so the list of 2020 that was accepted at first is
  // refused. The error differs from the one for ordinary revocation lists.
  EXPECT_EQ(SCRL_Import(&db->db, nullptr, &f, SCRL_CKL), nullptr);
  EXPECT_EQ(SERR_Get(), SECERR_OLD_KRL);
}

TEST_F(Revocation, CompromisedKeysNeedTheirList) {
  // The bytes 1 to 8 after the first two are the same ones that Ckl lists in its entry.
  std::vector<uint8_t> bits = {1, 1, 1, 2, 3, 4, 5, 6, 7, 8, 0x04, 0x10, 0, 1, 0xAA};
  std::vector<uint8_t> der = Tlv(
      0x30, Cat({Tlv(0x30, Tlv(0x06, {0x60, 0x86, 0x48, 0x01, 0x65, 2, 1, 1, 0x0c})), Tlv(0x03, Cat({{0}, bits}))}));
  SecDatum d = Item(der);
  SecSpkiRecord* spki = SKEY_DecodeSpkiDer(&d);
  ASSERT_NE(spki, nullptr);
  SecPublicKey* key = SKEY_DecodeSpki(spki);
  ASSERT_NE(key, nullptr);
  SERR_Set(0);
  // With no list in the database the check fails instead of letting the key pass.
  EXPECT_EQ(SCRL_CheckKey(&db->db, key, SCERT_Now(), nullptr), -1);
  EXPECT_EQ(SERR_Get(), SECERR_NO_KRL);
  std::vector<uint8_t> ckl = Ckl("Issuer A", "200101000000Z");
  SecDatum c = Item(ckl);
  SecRevocationList* l = SCRL_Import(&db->db, nullptr, &c, SCRL_CKL);
  ASSERT_NE(l, nullptr);
  SCRL_Release(l);
  // The listed id matches the key's bytes, yet the answer concerns the signature and not a
  // compromised key: a list has to be verified before its entries count.
  EXPECT_EQ(SCRL_CheckKey(&db->db, key, SCERT_Now(), nullptr), -1);
  EXPECT_EQ(SERR_Get(), SECERR_KRL_BAD_SIGNATURE);  // nobody signed it
  SKEY_FreePublicKey(key);
  SKEY_FreeSpki(spki);
}

}  // namespace
