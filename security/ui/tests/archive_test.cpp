// Signed archives written by a helper (Python's zipfile and tarfile,
// openssl's signature blocks) and read here: the chain manifest, signature
// file, signature block; extraction checked against the manifest; the meta
// files' order and size rules; the directory rules of zip files.
#include <gtest/gtest.h>
#include "security/ui/tests/tokenfixture.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/frontend/fearchive.h"
#include "security/ui/suiarchive.h"

namespace {

// Builds signed archives with outside tools and checks how they open, verify, list and extract.
// The fixture issues a code signing certificate under the test CA; Make has the Python helper
// write a named variant, and the tests open the result and read it through cursors, look-ups and
// extraction. Trust is judged while an archive is opened, so TrustCa has to run before the open in
// a test that expects its signer to verify. The plain tests at the end need no fixture: they feed
// meta file text, hash input and names straight to the parser and helpers.
struct Archives : suitest::TokenFixture {
  std::string python;
  void SetUp() override {
    suitest::TokenFixture::SetUp();
    // A fatal failure in the base SetUp returns from that function only, so without this check the
    // code below would run on a half-built fixture.
    if (HasFatalFailure()) return;
    python = cvtest::FindProgram("python3");
    if (python.empty()) GTEST_SKIP() << "python3 not found";
    ASSERT_TRUE(pki.Issue("signer", "/O=Example/CN=Code Signer", "ca", 9,
                          "keyUsage=digitalSignature\nextendedKeyUsage=codeSigning\nnsCertType=objsign",
                          {"-days", "365", "-sha1"}));
  }
  // The CA, trusted for object signing.
  void TrustCa() {
    std::vector<uint8_t> der = pki.Der("ca");
    SecDatum d = certtest::Item(der);
    SecCertificate* ca = SCERTDB_ImportTempCert(&db->db, &d, nullptr, 0, 1);
    ASSERT_NE(ca, nullptr);
    // The third trust word is the one for object signing. The other two stay 0, so the CA gains no
    // trust for other uses.
    SecTrustWords t = {0, 0, STRUST_VALID_CA | STRUST_TRUSTED_CA};
    ASSERT_EQ(SCERTDB_MakePermanent(ca, "Test CA", &t), 0);
    // Gives back the reference from the import. The permanent record with its trust stays in the
    // database, where later opens find it.
    SCERT_Release(ca);
  }
  // The output name depends on the variant alone, so making the same variant again reuses the
  // path. Failures are reported with EXPECT, since ASSERT cannot be used in a function that
  // returns a value; the path is returned even when the helper failed.
  std::string Make(const std::string& variant) {
    std::string out = pki.Path(variant + (variant == "tar" ? ".tar" : ".jar"));
    std::string log;
    EXPECT_EQ(
        cvtest::RunCommand({python, std::string(CV_SOURCE_DIR) + "/security/ui/tests/sarchive.py", out,
                            cvtest::FindProgram("openssl"), pki.Path("signer.pem"), pki.Path("signer.key"), variant},
                           &log),
        0)
        << log;
    return out;
  }
  // Walks a cursor until it returns nonzero and collects the names in the order found. Items
  // without a name count as empty strings, so the size of the result is still the number of items;
  // the chain certificate checks rely on that.
  std::vector<std::string> Names(SignedArchive* a, const char* pattern, uint32_t kind) {
    std::vector<std::string> names;
    SignedArchiveCursor* c = SARC_CursorNew(a, pattern, kind);
    SarcItem* item = nullptr;
    while (SARC_CursorNext(c, &item) == 0) names.push_back(item->name ? item->name : "");
    SARC_CursorFree(c);
    return names;
  }
};

TEST_F(Archives, ASignedArchiveVerifiesAndItsMembersExtractChecked) {
  TrustCa();
  std::string path = Make("good");
  SignedArchive* a = SARC_New();
  ASSERT_EQ(SARC_Open(0, path.c_str(), "http://example.com/good.jar", a), 0) << SERR_Get();
  EXPECT_EQ(a->status, 0);
  EXPECT_EQ(a->format, 2u);
  SarcSigner* signer = SARC_FindSigner(a, "SIGNER");
  ASSERT_NE(signer, nullptr);
  EXPECT_EQ(signer->status, 0);
  // With a single signer in the archive, the wildcard has to lead to the very same object as the
  // exact name.
  EXPECT_EQ(SARC_FindSigner(a, "*"), signer);
  EXPECT_EQ(Names(a, "*", kSarcManifestEntry), (std::vector<std::string>{"a.txt", "dir/b.class"}));
  // The star also matches across a slash, so dir/b.class is found by its ending.
  EXPECT_EQ(Names(a, "*.class", kSarcManifestEntry), (std::vector<std::string>{"dir/b.class"}));
  // The signer's certificate for an entry its signature file lists, and
  // its chain, signer first.
  SignedArchiveCursor* c = SARC_CursorNew(a, "a.txt", kSarcSignerCert);
  SarcItem* item = nullptr;
  ASSERT_EQ(SARC_CursorNext(c, &item), 0);
  auto* cert = static_cast<SarcCertItem*>(item->value);
  std::vector<uint8_t> der = pki.Der("signer");
  // Comparing as strings with explicit lengths checks size and bytes together and is not stopped
  // by zero bytes in the DER.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cert->der), size_t(cert->length)), std::string(der.begin(), der.end()));
  EXPECT_EQ(SARC_CursorNext(c, &item), -1);
  SARC_CursorFree(c);
  // Two certificates are expected, the signer's and the CA's.
  EXPECT_EQ(Names(a, nullptr, kSarcChainCert).size(), 2u);
  char* value = nullptr;
  int32_t length = 0;
  // A null section name asks for the archive's main attributes. The header is found in lower case
  // here and as Created-By in the table test, so case must not matter. The value belongs to the
  // caller.
  ASSERT_EQ(SARC_FindInfo(a, nullptr, "created-by", &value, &length), 0);
  EXPECT_STREQ(value, "corvanis tests");
  free(value);
  // Both members are extracted to the same path, so the second replaces the first, and the check
  // of the first four bytes afterwards reads dir/b.class. Changing the order of the names would
  // break it.
  for (const char* name : {"a.txt", "dir/b.class"})
    EXPECT_EQ(SARC_ExtractVerified(a, name, pki.Path("out").c_str()), 0) << name;
  EXPECT_EQ(cvtest::ReadFile(pki.Path("out")).substr(0, 4), "\xca\xfe\xba\xbe");
  EXPECT_EQ(SARC_ExtractVerified(a, "missing", pki.Path("out").c_str()), kSarcNoPath);
  SARC_Free(a);

  // A member changed after signing.
  a = SARC_New();
  // Opening still succeeds, because it checks the signature files and not the members' contents.
  // The changed bytes are noticed when a.txt is extracted, and the other member is not affected.
  ASSERT_EQ(SARC_Open(0, Make("tampered").c_str(), nullptr, a), 0);
  EXPECT_EQ(SARC_ExtractVerified(a, "a.txt", pki.Path("out").c_str()), kSarcBadHash);
  EXPECT_EQ(SARC_ExtractVerified(a, "dir/b.class", pki.Path("out").c_str()), 0);
  SARC_Free(a);

  // The same in a tar file.
  EXPECT_EQ(SARC_VerifyFile(Make("tar").c_str()), 0);
}

// The table the Java class loader and signed scripts reach archives by.
TEST_F(Archives, TheArchiveTableVerifiesEntriesAndListsTheirSigners) {
  SUI_InstallArchiveOps();
  std::string good = Make("good");
  // The pointer starts out as a non-null value that is never followed, so the null check after the
  // failed open proves that the function clears it.
  SignedArchive* a = reinterpret_cast<SignedArchive*>(&good);
  // An untrusted signer: nothing opens as signed.
  EXPECT_LT(SARC_OpenVerify(0, good.c_str(), nullptr, &a), 0);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(SARC_OpenVerify(0, pki.Path("none.jar").c_str(), nullptr, &a), kSarcNotFound);
  TrustCa();
  ASSERT_EQ(SARC_OpenVerify(0, good.c_str(), "http://example.com/good.jar", &a), 0) << SERR_Get();
  ASSERT_NE(a, nullptr);
  // Has to equal the content the helper gives a.txt: ten lines of 13 bytes, 130 in all. Dropping
  // the first byte below leaves 129 and changes the hash.
  std::string first;
  for (int k = 0; k < 10; ++k) first += "first member\n";
  auto bytes = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
  EXPECT_EQ(SARC_VerifyEntry(a, "a.txt", bytes(first), first.size()), 0);
  std::string changed = first.substr(1);
  EXPECT_EQ(SARC_VerifyEntry(a, "a.txt", bytes(changed), changed.size()), kSarcBadHash);
  EXPECT_EQ(SARC_VerifyEntry(a, "made-up.class", bytes(first), first.size()), kSarcNoPath);
  // The visitor captures nothing and reaches this list through the closure pointer. It copies the
  // DER bytes, so they can be compared after the call has returned.
  struct Seen {
    std::vector<std::string> certs;
  } seen;
  auto visit = [](const uint8_t* der, size_t length, void* closure) {
    static_cast<Seen*>(closure)->certs.emplace_back(reinterpret_cast<const char*>(der), length);
  };
  // The result is the number of certificates visited; an entry that is not in the archive gives 0
  // and no error.
  EXPECT_EQ(SARC_EntryCertificates(a, "a.txt", visit, &seen), 1);
  std::vector<uint8_t> der = pki.Der("signer");
  ASSERT_EQ(seen.certs.size(), 1u);
  EXPECT_EQ(seen.certs[0], std::string(der.begin(), der.end()));
  EXPECT_EQ(SARC_EntryCertificates(a, "made-up.class", visit, &seen), 0);
  char* value = nullptr;
  int32_t length = 0;
  ASSERT_EQ(SARC_Attribute(a, nullptr, "Created-By", &value, &length), 0);
  EXPECT_STREQ(value, "corvanis tests");
  free(value);
  EXPECT_EQ(SARC_Attribute(a, nullptr, "No-Such", &value, &length), kSarcNoPath);
  // The earlier value was freed but its pointer was left in place, so this shows that a failed
  // look-up resets the output.
  EXPECT_EQ(value, nullptr);
  EXPECT_STREQ(SARC_ErrorMessage(kSarcNoPath), SARC_ErrorText(kSarcNoPath));
  // Archives from SARC_OpenVerify are closed with this call, while those a test makes with
  // SARC_New go to SARC_Free.
  SARC_CloseVerified(a);

  // Without signature files the archive opens and nothing in it is signed.
  std::string plain = Make("plain");
  ASSERT_EQ(SARC_OpenVerify(0, plain.c_str(), nullptr, &a), 0);
  EXPECT_EQ(SARC_VerifyEntry(a, "a.txt", bytes(first), first.size()), kSarcNoPath);
  EXPECT_EQ(SARC_EntryCertificates(a, "a.txt", visit, &seen), 0);
  SARC_CloseVerified(a);
  // The table is shared by the whole process, so it is put back for the tests that run after this
  // one.
  FE_ResetArchiveOps();
}

// An archive made by the JDK's jar and signed by its jarsigner: the newer
// digest names and CR LF lines of its manifest and signature file are
// read, and its sections match the manifest's. The JDK writes sizes only
// in data descriptors, which this reader refuses, so Python's zipfile
// copies the members into a file with sizes in the local headers; the
// signed bytes stay the same.
TEST_F(Archives, AJarsignerManifestAndSignatureFileAreRead) {
  std::string jar = cvtest::FindProgram("jar"), jarsigner = cvtest::FindProgram("jarsigner");
  if (jar.empty() || jarsigner.empty()) GTEST_SKIP() << "jar or jarsigner not found (install default-jdk)";
  std::string log;
  // jarsigner reads the key from a keystore, so the PEM pair is packed into a PKCS12 file. The
  // name given here is the alias passed to jarsigner below, and in upper case it becomes the
  // signature file's name, which is why the signer is looked up as SIGNER.
  ASSERT_EQ(cvtest::RunCommand({cvtest::FindProgram("openssl"), "pkcs12", "-export", "-in", pki.Path("signer.pem"),
                                "-inkey", pki.Path("signer.key"), "-name", "signer", "-passout", "pass:testpass",
                                "-out", pki.Path("signer.p12")},
                               &log),
            0)
      << log;
  std::string dir = pki.Path("classes");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir + "/dir").c_str(), 0700), 0);
  // The space after the last hex escape matters: a letter from a to f directly behind it would be
  // read as part of the escape.
  const std::string first = "first member\n", klass = "\xca\xfe\xba\xbe a class";
  ASSERT_TRUE(cvtest::WriteFile(dir + "/a.txt", first));
  ASSERT_TRUE(cvtest::WriteFile(dir + "/dir/B.class", klass));
  std::string signedJar = pki.Path("jdk.jar"), readable = pki.Path("jdk-repacked.jar");
  ASSERT_EQ(cvtest::RunCommand({jar, "cf", signedJar, "-C", dir, "."}, &log), 0) << log;
  // SHA-1 is asked for by name because signers are checked over SHA-1 only, and newer JDKs choose
  // a stronger digest by default.
  ASSERT_EQ(cvtest::RunCommand({jarsigner, "-keystore", pki.Path("signer.p12"), "-storetype", "PKCS12", "-storepass",
                                "testpass", "-digestalg", "SHA-1", "-sigalg", "SHA1withRSA", signedJar, "signer"},
                               &log),
            0)
      << log;
  // Members are copied in their original order, which keeps the manifest ahead of the signature
  // file, as the meta file rules demand. Directory entries are dropped; they have no signed
  // content.
  ASSERT_EQ(cvtest::RunCommand({python, "-c",
                                "import sys, zipfile\n"
                                "with zipfile.ZipFile(sys.argv[1]) as i, zipfile.ZipFile(sys.argv[2], 'w') as o:\n"
                                "  for e in i.infolist():\n"
                                "    if not e.is_dir(): o.writestr(e.filename, i.read(e), zipfile.ZIP_DEFLATED)\n",
                                signedJar, readable},
                               &log),
            0)
      << log;
  TrustCa();
  SignedArchive* a = SARC_New();
  // Its signature block signs attributes and names the digest in its
  // signature algorithm.
  EXPECT_EQ(SARC_Open(0, readable.c_str(), nullptr, a), 0) << SERR_Get();
  struct Entry {
    const char* name;
    const std::string* data;
  } entries[] = {{"a.txt", &first}, {"dir/B.class", &klass}};
  for (const Entry& e : entries) {
    SignedArchiveCursor* c = SARC_CursorNew(a, e.name, kSarcManifestEntry);
    SarcItem* item = nullptr;
    ASSERT_EQ(SARC_CursorNext(c, &item), 0) << e.name;
    // The item is still read after its cursor is gone, so items have to live as long as the
    // archive and not just as long as the cursor.
    SARC_CursorFree(c);
    auto* want = static_cast<SarcDigest*>(item->value);
    // Hashes the original bytes anew, so the digest parsed from the manifest is compared with one
    // that does not depend on the archive.
    SarcDigest* got = SARC_DigestData(reinterpret_cast<const uint8_t*>(e.data->data()), int32_t(e.data->size()));
    ASSERT_EQ(want->sha1Length, 20) << e.name;
    EXPECT_EQ(memcmp(want->sha1, got->sha1, 20), 0) << e.name;
    free(got);
  }
  SarcSigner* signer = SARC_FindSigner(a, "SIGNER");
  ASSERT_NE(signer, nullptr);
  // One digest for each signed section, here the two members. The repacking must not add or lose
  // any.
  ASSERT_EQ(signer->digestList.items.size(), 2u);
  for (SarcItem* item : signer->digestList.items)
    EXPECT_EQ(static_cast<SarcDigest*>(item->value)->sha1Length, 20) << item->name;
  EXPECT_EQ(signer->status, 0);
  for (const Entry& e : entries) EXPECT_EQ(SARC_ExtractVerified(a, e.name, pki.Path("out").c_str()), 0) << e.name;
  SARC_Free(a);
  // The jar as the JDK wrote it is refused for its data descriptors, which shows that the
  // repacking above is needed.
  EXPECT_EQ(SARC_VerifyFile(signedJar.c_str()), kSarcCorrupt);
}

// Signature blocks as openssl's smime and cms commands write them, with
// signed attributes (content type, time, digest, capabilities): the
// signature covers the attributes, whose digest must be the signature
// file's SHA-1.
TEST_F(Archives, SignatureBlocksWithSignedAttributesVerify) {
  TrustCa();
  struct Case {
    const char* variant;
    bool verifies;
  } cases[] = {{"good", true}, {"attrs", true}, {"cms", true}, {"sha256", false}};
  for (const Case& c : cases) {
    SignedArchive* a = SARC_New();
    // The result is kept and judged later, because the signer is expected to be listed and marked
    // as processed even when its signature fails.
    int rc = SARC_Open(0, Make(c.variant).c_str(), nullptr, a);
    SarcSigner* signer = SARC_FindSigner(a, "SIGNER");
    ASSERT_NE(signer, nullptr) << c.variant;
    EXPECT_EQ(signer->processed, 1u) << c.variant;
    if (c.verifies) {
      EXPECT_EQ(rc, 0) << c.variant << " " << SERR_Get();
      EXPECT_EQ(signer->status, 0) << c.variant;
      EXPECT_EQ(SARC_ExtractVerified(a, "a.txt", pki.Path("out").c_str()), 0) << c.variant;
      EXPECT_EQ(Names(a, nullptr, kSarcChainCert).size(), 2u) << c.variant;
    } else {
      // Signers are checked over SHA-1 only.
      EXPECT_EQ(rc, SECERR_PKCS7_BAD_SIGNATURE) << c.variant;
      EXPECT_EQ(signer->status, rc) << c.variant;
      // The member itself is unchanged. Extraction fails because its signer failed, and the code
      // says so instead of reporting a bad hash.
      EXPECT_EQ(SARC_ExtractVerified(a, "a.txt", pki.Path("out").c_str()), kSarcBadSignatureFile) << c.variant;
    }
    SARC_Free(a);
  }
}

// The texts and look-ups of a signer's certificate that the Java
// principals use, checked against openssl's view of the certificate.
TEST_F(Archives, SignerCertificateTextsAndSaving) {
  TrustCa();
  SignedArchive* a = SARC_New();
  ASSERT_EQ(SARC_Open(0, Make("good").c_str(), nullptr, a), 0);
  SignedArchiveCursor* cursor = SARC_CursorNew(a, "a.txt", kSarcSignerCert);
  SarcItem* item = nullptr;
  ASSERT_EQ(SARC_CursorNext(cursor, &item), 0);
  SARC_CursorFree(cursor);
  // Borrowed from the archive's item and not released here, so the archive is freed only at the
  // very end of the test.
  SecCertificate* cert = static_cast<SarcCertItem*>(item->value)->cert;
  ASSERT_NE(cert, nullptr);
  // Copies the text and frees the original. A null result turns into a visible word, so a
  // comparison fails with a readable message instead of crashing.
  auto text = [](char* t) {
    std::string s = t ? t : "(null)";
    free(t);
    return s;
  };
  // Runs openssl, strips the line end and returns what follows the first equals sign, so
  // serial=0A1B gives 0A1B. Without an equals sign find returns npos, adding 1 wraps to 0, and the
  // whole output is returned.
  auto openssl = [&](std::vector<std::string> args) {
    std::string out;
    args.insert(args.begin(), cvtest::FindProgram("openssl"));
    EXPECT_EQ(cvtest::RunCommand(args, &out), 0) << out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out.substr(out.find('=') + 1);
  };
  std::string fingerprint = openssl({"x509", "-in", pki.Path("signer.pem"), "-noout", "-fingerprint", "-md5"});
  std::string serial = openssl({"x509", "-in", pki.Path("signer.pem"), "-noout", "-serial"});
  std::string serialColons;
  // Puts a colon before every pair of digits but the first, so 0A1B becomes 0A:1B, the form the
  // certificate text uses.
  for (size_t i = 0; i < serial.size(); i += 2) serialColons += (i ? ":" : "") + serial.substr(i, 2);
  EXPECT_EQ(text(SUI_CertText(cert, 0)), "Code Signer <br> Example");
  EXPECT_EQ(text(SUI_CertText(cert, 1)), "Root <br> Test");
  EXPECT_EQ(text(SUI_CertText(cert, 2)), serialColons);
  EXPECT_EQ(text(SUI_CertText(cert, 4)), fingerprint);
  EXPECT_EQ(text(SUI_CertText(cert, 5)), "Code Signer");
  EXPECT_EQ(text(SUI_CertText(cert, 7)), "Example");
  EXPECT_EQ(SUI_CertText(cert, 8), nullptr);
  EXPECT_EQ(SUI_CertDer(cert)->len, uint32_t(pki.Der("signer").size()));
  EXPECT_EQ(SUI_CertIsPermanent(cert), 0);

  // The copied key bytes are what the calls below identify the certificate by; they take no
  // certificate pointer.
  std::vector<uint8_t> key(cert->certKey.data, cert->certKey.data + cert->certKey.len);
  // These type numbers are not those of SUI_CertText: the subject is 1 here and 0 there, the
  // serial 3 and 2, the fingerprint 6 and 4. Only the common name is 5 in both.
  struct Info {
    int type;
    std::string want;
  } infos[] = {
      {1, "Code Signer <br> Example"}, {2, "Root <br> Test"}, {3, serialColons}, {5, "Code Signer"}, {6, fingerprint}};
  for (const Info& info : infos) {
    char* out = nullptr;
    uint32_t length = 99;
    ASSERT_EQ(SARC_CertInfo(info.type, a, uint32_t(key.size()), key.data(), &out, &length), 0) << info.type;
    EXPECT_EQ(std::string(out, length), info.want) << info.type;
    free(out);
  }
  char* out = nullptr;
  // Starts at 99 so that the zero checked after the failing calls must have been written by them.
  uint32_t length = 99;
  EXPECT_EQ(SARC_CertInfo(7, a, uint32_t(key.size()), key.data(), &out, &length), kSarcGeneral);
  EXPECT_EQ(SARC_CertInfo(0, a, uint32_t(key.size()), key.data(), &out, &length), kSarcGeneral);
  EXPECT_EQ(length, 0u);
  const uint8_t unknown[] = {1, 2, 3};
  EXPECT_EQ(SARC_CertInfo(1, nullptr, 3, unknown, &out, &length), kSarcGeneral);
  // An archive whose signature was never checked tells nothing.
  SignedArchive* unchecked = SARC_New();
  // The key belongs to a certificate that was found a moment ago, so the refusal comes from the
  // archive and not from the key.
  EXPECT_EQ(SARC_CertInfo(1, unchecked, uint32_t(key.size()), key.data(), &out, &length), kSarcGeneral);
  SARC_Free(unchecked);

  // Saving keeps it under its display name, once.
  EXPECT_EQ(SARC_SaveCert(0, uint32_t(key.size()), key.data()), 0);
  EXPECT_EQ(SUI_CertIsPermanent(cert), 1);
  // Saving again is a success and not an error, so callers need not ask first whether the
  // certificate is stored.
  EXPECT_EQ(SARC_SaveCert(0, uint32_t(key.size()), key.data()), 0);
  EXPECT_EQ(SARC_SaveCert(0, 3, unknown), kSarcGeneral);
  const char* nickname = "Code Signer";
  // Type 100 looks up by nickname instead of key and returns the DER. It works without an archive,
  // but it has to come after the save, which gives the certificate that nickname.
  ASSERT_EQ(SARC_CertInfo(100, nullptr, uint32_t(strlen(nickname)), reinterpret_cast<const uint8_t*>(nickname), &out,
                          &length),
            0);
  std::vector<uint8_t> der = pki.Der("signer");
  EXPECT_EQ(std::string(out, length), std::string(der.begin(), der.end()));
  free(out);
  EXPECT_EQ(SARC_CertInfo(100, nullptr, 4, reinterpret_cast<const uint8_t*>("none"), &out, &length), kSarcGeneral);
  SARC_Free(a);
}

TEST_F(Archives, AnUntrustedSignerFailsEveryEntry) {
  SignedArchive* a = SARC_New();
  int rc = SARC_Open(0, Make("good").c_str(), nullptr, a);
  EXPECT_LT(rc, 0);
  EXPECT_EQ(a->status, rc);
  // The digest of empty input does not fit a.txt either, yet the expected code is the signature
  // one: a failed signer is reported ahead of any mismatch in the hash.
  SarcDigest* any = SARC_DigestData(nullptr, 0);
  EXPECT_EQ(SARC_VerifyDigest(a, "a.txt", any), kSarcBadSignatureFile);
  free(any);
  SARC_Free(a);
}

TEST_F(Archives, DirectoryRules) {
  // No META-INF: status 0, nothing to check against.
  SignedArchive* a = SARC_New();
  ASSERT_EQ(SARC_Open(0, Make("plain").c_str(), nullptr, a), 0);
  // The zeroed digest is never a match for anything here; the archive has no manifest, so the
  // look-up ends at the missing entry.
  SarcDigest d = {};
  EXPECT_EQ(SARC_VerifyDigest(a, "a.txt", &d), kSarcNoPath);
  SARC_Free(a);
  struct {
    const char* variant;
    int open;
  } cases[] = {{"descriptor", kSarcCorrupt}, {"longname", kSarcCorrupt}};
  for (const auto& c : cases) {
    a = SARC_New();
    EXPECT_EQ(SARC_Open(0, Make(c.variant).c_str(), nullptr, a), c.open) << c.variant;
    // An archive whose open failed still belongs to the test and has to be freed.
    SARC_Free(a);
  }
  EXPECT_EQ(SARC_VerifyFile(pki.Path("no such file").c_str()), kSarcNotFound);
  // A member the archive marks 0777 extracts without group or world write.
  TrustCa();
  a = SARC_New();
  ASSERT_EQ(SARC_Open(0, Make("mode").c_str(), nullptr, a), 0);
  ASSERT_EQ(SARC_Extract(a, "a.txt", pki.Path("moded").c_str()), 0);
  struct stat st = {};
  ASSERT_EQ(stat(pki.Path("moded").c_str(), &st), 0);
  // 0777 without the write bits for group and others, 0022, leaves 0755.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  SARC_Free(a);
  // A megabyte manifest deflated a hundredfold opens.
  a = SARC_New();
  // Signed like the others, so it relies on the CA having been trusted earlier in this test.
  EXPECT_EQ(SARC_Open(0, Make("bigmanifest").c_str(), nullptr, a), 0);
  EXPECT_GT(a->manifestList.items.size(), 20000u);
  SARC_Free(a);
}

TEST(ArchiveMetaFiles, OrderAndSizeRules) {
  // Taking the text by value gives the parser a writable buffer of its own, which is destroyed on
  // return. Nothing the archive keeps may point into it.
  auto parse = [](SignedArchive* a, std::string text, const char* path) {
    return SARC_ParseMetaFile(text.data(), int32_t(text.size()), path, nullptr, a);
  };
  // The digest is the SHA-1 of empty input, the same value the streamed digest test expects when
  // it hashes nothing.
  std::string manifest = "Manifest-Version: 1.0\n\nName: a\nSHA1-Digest: 2jmj7l5rSw0yVb/vlWAYkK/YBwk=\n\n";
  std::string sf = "Signature-Version: 1.0\n\n";
  // 200 bytes lie within the accepted size, since 128 is refused as too short and 64001 as too
  // long. This block therefore reaches the PKCS7 decoder, which cannot read it.
  std::string block(200, '\x30');
  struct Case {
    // The order rules are manifest, then signature file, then block, with no repeats. The manifest
    // is recognised even under the path m, so it is not told by its name.
    std::vector<std::pair<std::string, const char*>> files;  // text, path
    int last;
  } cases[] = {
      {{{manifest, "META-INF/MANIFEST.MF"}, {manifest, "META-INF/MANIFEST.MF"}}, kSarcInconsistent},
      {{{sf, "META-INF/A.SF"}}, kSarcInconsistent},
      {{{manifest, "m"}, {block, "META-INF/A.RSA"}}, kSarcInconsistent},
      {{{manifest, "m"}, {sf, "META-INF/A.SF"}, {sf, "META-INF/A.SF"}}, kSarcInconsistent},
      {{{manifest, "m"}, {sf, "META-INF/A.SF"}, {std::string(128, '\x30'), "META-INF/A.RSA"}}, kSarcBadSignatureFile},
      {{{manifest, "m"}, {sf, "META-INF/A.SF"}, {std::string(64001, '\x30'), "META-INF/A.RSA"}}, kSarcBadSignatureFile},
      {{{manifest, "m"}, {sf, "META-INF/A.SF"}, {block, "META-INF/A.RSA"}}, kSarcPkcs7},
      {{{manifest, "m"}, {"Signature-Version: 1.0\nSHA1-Digest: 2jmj7l5rSw0yVb/vlWAYkK/YBwk=\n\n", "A.SF"}},
       kSarcMetaFailed},
  };
  for (const Case& c : cases) {
    SignedArchive* a = SARC_New();
    int rc = 0;
    // Each file overwrites the result, so only the code of the last one is compared; the files
    // before it merely prepare the state.
    for (const auto& [text, path] : c.files) rc = parse(a, text, path);
    EXPECT_EQ(rc, c.last) << c.files.back().second;
    SARC_Free(a);
  }
  // A section the manifest does not have, and one whose hash differs: the
  // error callback hears of each; the differing entry fails afterwards.
  SignedArchive* a = SARC_New();
  // Static, because the callback captures nothing. It is cleared at once so that running the test
  // again in the same process starts empty.
  static std::vector<int> heard;
  heard.clear();
  // Returning 0 lets parsing go on, which is why both signature files below return 0 although an
  // error was reported for each.
  SARC_SetCallback(1, a, [](int code, SignedArchive*, const char*, const char*, const char* text) {
    heard.push_back(code);
    EXPECT_STREQ(text, SARC_ErrorText(code));
    return 0;
  });
  ASSERT_EQ(parse(a, manifest, "m"), 0);
  // A signature file's digest covers the entry's section in the manifest, not the member. The
  // digest of empty input cannot match that section, so entry a is marked as failed.
  ASSERT_EQ(parse(a, "Signature-Version: 1.0\n\nName: a\nSHA1-Digest: 2jmj7l5rSw0yVb/vlWAYkK/YBwk=\n\n", "S.SF"), 0);
  ASSERT_EQ(parse(a, "Signature-Version: 1.0\n\nName: zz\nSHA1-Digest: 2jmj7l5rSw0yVb/vlWAYkK/YBwk=\n\n", "T.SF"), 0);
  EXPECT_EQ(heard, (std::vector<int>{kSarcBadHash, kSarcNoManifestEntry}));
  SarcDigest* empty = SARC_DigestData(nullptr, 0);
  // The digest offered equals the one the manifest lists for a, and is refused all the same,
  // because the mark left by S.SF decides.
  EXPECT_EQ(SARC_VerifyDigest(a, "a", empty), kSarcBadHash);
  free(empty);
  SARC_Free(a);
}

TEST(ArchiveHashes, StreamedDigestsInBase64) {
  // Kind 2 is SHA-1 and kind 1 is MD5. Splitting abc into pieces, one of them empty, must not
  // change the result, and a hash that was never fed gives the digest of empty input.
  struct Case {
    int kind;
    std::vector<std::string> parts;
    const char* base64;
  } cases[] = {
      {2, {"abc"}, "qZk+NkcGgWq6PiVxeFDCbJzQ2J0="},
      {2, {"a", "", "bc"}, "qZk+NkcGgWq6PiVxeFDCbJzQ2J0="},
      {2, {}, "2jmj7l5rSw0yVb/vlWAYkK/YBwk="},
      {1, {"ab", "c"}, "kAFQmDzST7DWlj99KOF/cg=="},
  };
  for (const Case& c : cases) {
    SarcHash* h = SARC_HashBegin(c.kind);
    ASSERT_NE(h, nullptr);
    for (const std::string& p : c.parts)
      EXPECT_EQ(SARC_HashUpdate(h, reinterpret_cast<const uint8_t*>(p.data()), uint32_t(p.size())), h);
    char* text = SARC_HashFinishBase64(h);
    EXPECT_STREQ(text, c.base64) << c.kind;
    free(text);
  }
  EXPECT_EQ(SARC_HashBegin(3), nullptr);
  EXPECT_EQ(SARC_HashFinishBase64(nullptr), nullptr);
  EXPECT_EQ(SARC_EmptyQuery(), nullptr);
  EXPECT_EQ(SARC_CheckUnsupported(nullptr, nullptr, nullptr, nullptr), kSarcGeneral);
}

TEST(ArchiveNames, BucketsFoldTheStemBackwards) {
  // Starts at the last character and multiplies by 37 on the way to the front. For the bytes 0xff
  // 0xfe that is 254, then 255 + 37 * 254 = 9653, and 9653 % 256 gives bucket 181. The index is
  // signed so that the loop can end below 0.
  auto fold = [](const char* stem) {
    uint32_t h = 0;
    for (int i = int(strlen(stem)) - 1; i >= 0; i--) h = uint32_t(uint8_t(stem[i])) + 37u * h;
    return h % 256;
  };
  EXPECT_EQ(SARC_HashName("META-INF/MANIFEST.MF"), fold("MANIFEST"));
  // A backslash ends the directory part just as a slash does, which leaves b and bucket 98.
  EXPECT_EQ(SARC_HashName("dir\\b.class"), fold("b"));
  // An empty stem folds to 0, and names without a dot and null names share that bucket.
  EXPECT_EQ(SARC_HashName(".hidden"), 0u);
  EXPECT_EQ(SARC_HashName("noext"), 0u);
  EXPECT_EQ(SARC_HashName(nullptr), 0u);
  EXPECT_EQ(SARC_HashName("\xff\xfe.x"), fold("\xff\xfe"));
  EXPECT_STREQ(SARC_ErrorText(-7884), "JAR metadata failed verification");
}

}  // namespace
