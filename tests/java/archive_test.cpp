// The applet class loader's natives driven from the Java thread as the
// loader would: the cache of open archives, which meta files are read, and
// classes verified against archives signed by openssl under a test CA.
#include <gtest/gtest.h>
#include "java/tests/javatest.h"
#include "security/ui/tests/tokenfixture.h"

#include <jni.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "docscript/lkint.h"
#include "java/bjava.h"
#include "java/bjglue.h"
#include "java/bjint.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fearchive.h"
#include "security/token/sechash.h"
#include "security/ui/suiarchive.h"

namespace {

// Makes plain and signed archives with Python scripts and puts them through the applet class
// loader's static natives and the C++ services over the same archives. Integers name the open
// archives, and other integers name signature records; a record gets its manifest, then its
// signatures, and can then verify entries. AppletArchives supplies certificates, Java and OnJava,
// which runs a test's steps on the Java thread. SignedScripts adds a script runtime and a window,
// and checks script text against archive entries through principals, which are counted references.
// Alerts and script errors gather in two process-wide lists, emptied where a test is about to
// examine them.
std::vector<std::string>& g_alerts = *new std::vector<std::string>;

struct AppletArchives : suitest::TokenFixture {
  std::string python;
  void SetUp() override {
    suitest::TokenFixture::SetUp();
    // A fatal failure in the base SetUp merely returns from that function, so it has to be asked
    // for here before going on.
    if (HasFatalFailure()) return;
    python = cvtest::FindProgram("python3");
    ASSERT_FALSE(python.empty()) << "python3 not found";
    // The signer is issued by "ca" for code signing. Nothing trusts that CA yet: tests that expect
    // a signature to verify call TrustCa first.
    ASSERT_TRUE(pki.Issue("signer", "/O=Example/CN=Code Signer", "ca", 9,
                          "keyUsage=digitalSignature\nextendedKeyUsage=codeSigning\nnsCertType=objsign",
                          {"-days", "365", "-sha1"}));
    PREF_Init(nullptr);
    BJ_SetProgramPath(CV_BINARY_DIR "/corvanis");
    ASSERT_EQ(javatest::StartJava(), BJ_JAVA_RUNNING) << "Java did not start (install the Debian package default-jdk)";
    SUI_InstallArchiveOps();
    FE_AlertOps alerts{};
    // The callback is a plain function pointer and cannot capture the fixture, so the texts go to
    // the global list.
    alerts.showAlert = [](ViewContext*, const char* text) { g_alerts.push_back(text); };
    FE_InstallAlertOps(alerts);
    g_alerts.clear();
  }
  void TearDown() override {
    // The cache outlives a fixture, and tests compare its exact size (50, then 49), so it has to
    // be empty for the next one.
    BJ_CloseAllArchives();
    FE_ResetAlertOps();
    FE_ResetArchiveOps();
    suitest::TokenFixture::TearDown();
  }

  // A zip archive (sizes in the local headers) of the named members.
  std::string Zip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& members) {
    // Names and contents reach Python as arguments and not inside the script text, so quotes and
    // backslashes in them need no escaping. A content with a NUL byte could not be passed this
    // way.
    std::string script = "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n";
    // The third element is a placeholder for the script, which is complete only after the loop.
    std::vector<std::string> args = {python, "-c", "", pki.Path(name)};
    for (size_t k = 0; k < members.size(); ++k) {
      // argv[1] is the archive's path, so member 0 takes arguments 2 and 3, member 1 takes 4 and
      // 5, and so on.
      script += "  z.writestr(sys.argv[" + std::to_string(2 + 2 * k) + "], sys.argv[" + std::to_string(3 + 2 * k) +
                "].encode())\n";
      args.push_back(members[k].first);
      args.push_back(members[k].second);
    }
    args[2] = script;
    std::string log;
    // ASSERT needs a function returning void, so a failure is merely recorded here and the path is
    // returned regardless.
    EXPECT_EQ(cvtest::RunCommand(args, &log), 0) << log;
    return pki.Path(name);
  }
  // A signed archive of sarchive.py's variant: "a.txt" and "dir/b.class".
  std::string Signed(const std::string& variant) {
    // The file is named after the variant, so two calls with the same variant in one test write
    // the same path.
    std::string out = pki.Path(variant + ".jar"), log;
    EXPECT_EQ(
        cvtest::RunCommand({python, std::string(CV_SOURCE_DIR) + "/security/ui/tests/sarchive.py", out,
                            cvtest::FindProgram("openssl"), pki.Path("signer.pem"), pki.Path("signer.key"), variant},
                           &log),
        0)
        << log;
    return out;
  }
  // Imports the test CA as a temporary certificate and then makes it permanent with trust
  // attached. It has to run before anything is verified, or the signer's chain ends in an
  // untrusted CA.
  void TrustCa() {
    std::vector<uint8_t> der = pki.Der("ca");
    SecDatum d = certtest::Item(der);
    SecCertificate* ca = SCERTDB_ImportTempCert(&db->db, &d, nullptr, 0, 1);
    ASSERT_NE(ca, nullptr);
    // The CA flags go in the third trust word alone, which is enough for the signed archives here
    // to verify.
    SecTrustWords t = {0, 0, STRUST_VALID_CA | STRUST_TRUSTED_CA};
    ASSERT_EQ(SCERTDB_MakePermanent(ca, "Test CA", &t), 0);
    // Gives up the reference obtained from the import; the permanent entry stays in the database.
    SCERT_Release(ca);
  }

  // Runs the steps on the Java thread with the loader class.
  void OnJava(const std::function<void(JNIEnv*, jclass)>& steps) {
    // The function object itself is passed by address. The const_cast is needed because the
    // argument is a plain void pointer; the callback casts it back to const. The object must
    // outlive the call, which holds because the steps finish before BJ_RunOnJava returns.
    ASSERT_TRUE(BJ_RunOnJava(
        [](JRIEnv* env, void* arg) {
          auto* j = static_cast<JNIEnv*>(jri_JNIEnv(env));
          jclass loader = j->FindClass("corvanis/applet/AppletClassLoader");
          // A failed FindClass leaves an exception pending, which must not stay behind on the Java
          // thread for whatever runs there next.
          if (!loader) {
            j->ExceptionClear();
            ADD_FAILURE() << "no AppletClassLoader";
            return;
          }
          (*static_cast<const std::function<void(JNIEnv*, jclass)>*>(arg))(j, loader);
        },
        const_cast<std::function<void(JNIEnv*, jclass)>*>(&steps)));
  }
};

// The pending exception as "Class message" (cleared), or "".
std::string Raised(JNIEnv* j) {
  // Taken and cleared first, because the calls that follow are not legal with an exception
  // pending.
  jthrowable e = j->ExceptionOccurred();
  if (!e) return "";
  j->ExceptionClear();
  jstring name = static_cast<jstring>(j->CallObjectMethod(
      j->GetObjectClass(e), j->GetMethodID(j->FindClass("java/lang/Class"), "getName", "()Ljava/lang/String;")));
  jstring message = static_cast<jstring>(j->CallObjectMethod(
      e, j->GetMethodID(j->FindClass("java/lang/Throwable"), "getMessage", "()Ljava/lang/String;")));
  auto text = [&](jstring s) {
    // An exception may carry no message, and the null then becomes the text "(null)".
    if (!s) return std::string("(null)");
    const char* c = j->GetStringUTFChars(s, nullptr);
    std::string out = c;
    j->ReleaseStringUTFChars(s, c);
    return out;
  };
  return text(name) + " " + text(message);
}

// Failure gives 0 with the exception still pending, so a caller that expects one must collect it
// with Raised before other JNI calls.
jint Open(JNIEnv* j, jclass l, const std::string& path) {
  return j->CallStaticIntMethod(l, j->GetStaticMethodID(l, "openArchive0", "(Ljava/lang/String;)I"),
                                j->NewStringUTF(path.c_str()));
}
// The entry's text, "null", or the exception raised.
std::string Load(JNIEnv* j, jclass l, jint archive, const char* entry) {
  auto bytes = static_cast<jbyteArray>(j->CallStaticObjectMethod(
      l, j->GetStaticMethodID(l, "loadFromArchive0", "(ILjava/lang/String;)[B"), archive, j->NewStringUTF(entry)));
  // Checked before the array is looked at, since a call that threw has no meaningful result. An
  // entry that is absent gives "null" without an exception.
  std::string raised = Raised(j);
  if (!raised.empty()) return raised;
  if (!bytes) return "null";
  // Sized from the array and not by a terminator, so entries with NUL bytes arrive whole.
  std::string out(size_t(j->GetArrayLength(bytes)), '\0');
  j->GetByteArrayRegion(bytes, 0, jsize(out.size()), reinterpret_cast<jbyte*>(out.data()));
  return out;
}
void Close(JNIEnv* j, jclass l, jint archive) {
  j->CallStaticVoidMethod(l, j->GetStaticMethodID(l, "closeArchive0", "(I)V"), archive);
}
jint NewZig(JNIEnv* j, jclass l) { return j->CallStaticIntMethod(l, j->GetStaticMethodID(l, "setupZignature", "()I")); }
// The archive is found by its number. "test.jar" is the name used in reports, and it is what the
// test of the broken manifest looks for in the alert.
bool Manifest(JNIEnv* j, jclass l, jint archive, jint zig) {
  return j->CallStaticBooleanMethod(l, j->GetStaticMethodID(l, "loadManifest", "(IILjava/lang/String;)Z"), archive, zig,
                                    j->NewStringUTF("test.jar"));
}
// Returns how many signatures were read, 1 for the archives signed here. The tests call it after
// Manifest on the same record.
jint Signatures(JNIEnv* j, jclass l, jint archive, jint zig) {
  return j->CallStaticIntMethod(l, j->GetStaticMethodID(l, "loadSignatures", "(IILjava/lang/String;)I"), archive, zig,
                                j->NewStringUTF("test.jar"));
}
// Success also ties the class to this record, which is what Certificates later asks about.
bool Verify(JNIEnv* j, jclass l, jint zig, jclass c, const char* entry) {
  return j->CallStaticBooleanMethod(
      l, j->GetStaticMethodID(l, "verifySignature", "(ILjava/lang/Class;Ljava/lang/String;)Z"), zig, c,
      j->NewStringUTF(entry));
}
// With a class, the answer is null unless that class was verified against this very record. With a
// null class, the entry alone decides.
jobjectArray Certificates(JNIEnv* j, jclass l, jint zig, jclass c, const char* entry) {
  return static_cast<jobjectArray>(j->CallStaticObjectMethod(
      l, j->GetStaticMethodID(l, "getCertificates", "(ILjava/lang/Class;Ljava/lang/String;)[Ljava/lang/Object;"), zig,
      c, j->NewStringUTF(entry)));
}

TEST_F(AppletArchives, AFiftyFirstArchiveClosesTheLeastRecentlyUsedWhichReopensOnRead) {
  std::vector<std::string> paths;
  std::string log;
  ASSERT_EQ(cvtest::RunCommand({python, "-c",
                                "import sys, zipfile\n"
                                "for k in range(51):\n"
                                "  with zipfile.ZipFile('%s/a%d.jar' % (sys.argv[1], k), 'w') as z:\n"
                                "    z.writestr('n.txt', 'archive %d' % k)\n",
                                pki.dir()},
                               &log),
            0)
      << log;
  for (int k = 0; k < 51; ++k) paths.push_back(pki.Path("a" + std::to_string(k) + ".jar"));
  OnJava([&](JNIEnv* j, jclass l) {
    std::vector<jint> ids;
    // Archives 0 to 49 fill the cache, and opening archive 50 pushes out number 0, which leaves 1
    // to 50 open.
    for (const std::string& p : paths) ids.push_back(Open(j, l, p));
    ASSERT_EQ(Raised(j), "");
    EXPECT_EQ(BJ_OpenArchiveCount(), 50);
    // The first was closed for the 51st; reading opens it again (closing
    // the now least recently used second).
    EXPECT_EQ(Load(j, l, ids[0], "n.txt"), "archive 0");
    EXPECT_EQ(BJ_OpenArchiveCount(), 50);
    // Number 1 was pushed out by the read above and comes back now at the cost of number 2. An id
    // therefore stays good while its file is closed by the cache. Archive 50 is still open and is
    // read without any change.
    EXPECT_EQ(Load(j, l, ids[1], "n.txt"), "archive 1");
    EXPECT_EQ(Load(j, l, ids[50], "n.txt"), "archive 50");
    // The archive is fine and just the entry is lacking, so the answer is null and not an
    // exception.
    EXPECT_EQ(Load(j, l, ids[0], "absent.txt"), "null");
    Close(j, l, ids[0]);
    // Closing twice is allowed: no exception, and the count falls by one, from 50 to 49, not by
    // two.
    Close(j, l, ids[0]);
    EXPECT_EQ(Raised(j), "");
    EXPECT_EQ(BJ_OpenArchiveCount(), 49);
    // An explicit close ends the id for good, unlike eviction, after which a read reopens the
    // file. The id 0 gets the same error.
    EXPECT_EQ(Load(j, l, ids[0], "n.txt"), "java.io.IOException bad zip file format");
    EXPECT_EQ(Load(j, l, 0, "n.txt"), "java.io.IOException bad zip file format");
    EXPECT_EQ(Open(j, l, paths[0] + ".missing"), 0);
    EXPECT_EQ(Raised(j), "java.io.IOException bad zip file format");
    // An existing file that is no zip archive fails exactly as a path without a file does: 0 and
    // the same exception.
    EXPECT_EQ(Open(j, l, pki.Path("ca.pem")), 0);
    EXPECT_EQ(Raised(j), "java.io.IOException bad zip file format");
  });
}

// Only META-INF's manifest is a manifest, with either separator and in any
// case; another ".mf" there is never parsed, and a broken manifest is
// reported as an alert while the console is down.
TEST_F(AppletArchives, OnlyTheManifestUnderMetaInfIsReadAndABrokenOneIsReported) {
  // Blank lines separate the sections of a manifest: first the main one, then one for each named
  // entry.
  const std::string manifest =
      "Manifest-Version: 1.0\r\n\r\nName: n.txt\r\nSHA1-Digest: EfatjsUqKYSrqv18O1FlA3hcIHI=\r\n\r\n";
  // "read" is the result expected of loadManifest. "outside.jar" and "broken.jar" both give false,
  // but just the broken one must cause an alert. In "backslash.jar" the bad text of other.mf would
  // cause one too if it were parsed.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> members;
    bool read;
  } cases[] = {
      {"backslash.jar",
       {{"META-INF\\MANIFEST.MF", manifest}, {"META-INF/other.mf", "not a manifest"}, {"n.txt", "x"}},
       true},
      {"lower.jar", {{"meta-inf/manifest.mf", manifest}, {"n.txt", "x"}}, true},
      {"outside.jar", {{"n.txt", "x"}}, false},
      {"broken.jar", {{"META-INF/MANIFEST.MF", "not a manifest"}, {"n.txt", "x"}}, false},
  };
  for (Case& c : cases) {
    std::string path = Zip(c.name, c.members);
    // Alerts add up over the cases, so one left from an earlier archive would be counted for this
    // one.
    g_alerts.clear();
    OnJava([&](JNIEnv* j, jclass l) {
      jint archive = Open(j, l, path), zig = NewZig(j, l);
      ASSERT_NE(archive, 0);
      ASSERT_NE(zig, 0);
      EXPECT_EQ(Manifest(j, l, archive, zig), c.read) << c.name;
      // A manifest that is absent or broken is told by the return value, and no Java exception
      // goes with it.
      EXPECT_EQ(Raised(j), "") << c.name;
    });
    // Both parts must be in the same alert: rfind with position 0 tests that the text begins with
    // the error line, and find looks for the archive's name anywhere after it.
    bool reported = false;
    for (const std::string& a : g_alerts)
      reported |= a.rfind("# Error: internal error - error in manifest file", 0) == 0 &&
                  a.find("#\tjar file: test.jar\n") != std::string::npos;
    EXPECT_EQ(reported, std::string(c.name) == "broken.jar") << c.name;
  }
}

// Entries of an archive signed under a trusted CA verify, and their
// signer's certificate comes back only for a class verified against that
// very record; a changed entry does not verify.
TEST_F(AppletArchives, ASignedEntryVerifiesAndGivesItsSignersCertificate) {
  TrustCa();
  std::string good = Signed("good"), tampered = Signed("tampered");
  std::vector<uint8_t> signer = pki.Der("signer");
  OnJava([&](JNIEnv* j, jclass l) {
    // Two distinct classes are enough here. Neither comes from the archive, because the entry is
    // what gets verified and the class is what the result is tied to.
    jclass probe = j->FindClass("java/lang/Runnable"), other = j->FindClass("java/lang/Thread");
    // Two records over one archive, each loaded by itself, so that a class verified against one
    // can be asked for in the other.
    jint archive = Open(j, l, good), zig = NewZig(j, l), second = NewZig(j, l);
    ASSERT_TRUE(Manifest(j, l, archive, zig));
    ASSERT_EQ(Signatures(j, l, archive, zig), 1);
    ASSERT_TRUE(Manifest(j, l, archive, second));
    ASSERT_EQ(Signatures(j, l, archive, second), 1);
    EXPECT_TRUE(Verify(j, l, zig, probe, "dir/b.class"));
    EXPECT_TRUE(Verify(j, l, second, other, "a.txt"));
    jobjectArray certs = Certificates(j, l, zig, probe, "dir/b.class");
    ASSERT_NE(certs, nullptr);
    ASSERT_EQ(j->GetArrayLength(certs), 1);
    // Each element is a byte array with one certificate in DER, so it can be compared byte by byte
    // with the one that was issued.
    auto der = static_cast<jbyteArray>(j->GetObjectArrayElement(certs, 0));
    std::vector<uint8_t> got(size_t(j->GetArrayLength(der)));
    j->GetByteArrayRegion(der, 0, jsize(got.size()), reinterpret_cast<jbyte*>(got.data()));
    EXPECT_EQ(got, signer);
    // Probe was verified against the first record and not this one, so it gets nothing, although
    // the archive and the entry are the same.
    EXPECT_EQ(Certificates(j, l, second, probe, "dir/b.class"), nullptr);
    EXPECT_NE(Certificates(j, l, zig, nullptr, "a.txt"), nullptr);
    // Reading certificates works without a class, but verifying does not: it returns false and
    // raises the exception checked next.
    EXPECT_FALSE(Verify(j, l, zig, nullptr, "a.txt"));
    EXPECT_EQ(Raised(j), "java.lang.NullPointerException internal error - no class block to verify?");
    j->CallStaticVoidMethod(
        l, j->GetStaticMethodID(l, "setPrincipals", "(Ljava/lang/Class;[Lcorvanis/security/Principal;)V"), nullptr,
        nullptr);
    EXPECT_EQ(Raised(j), "java.lang.NullPointerException internal error - no class block for annotation?");

    // Manifest and signature of the changed archive still load, with a count of 1. The damage
    // shows entry by entry: "a.txt" fails its check, while "dir/b.class" still passes.
    jint bad = Open(j, l, tampered), badZig = NewZig(j, l);
    ASSERT_TRUE(Manifest(j, l, bad, badZig));
    ASSERT_EQ(Signatures(j, l, bad, badZig), 1);
    EXPECT_FALSE(Verify(j, l, badZig, probe, "a.txt"));
    EXPECT_TRUE(Verify(j, l, badZig, probe, "dir/b.class"));
    // A failed verification raises no Java exception. It is told by the result and by the alert
    // searched for below.
    EXPECT_EQ(Raised(j), "");
  });
  bool reported = false;
  for (const std::string& a : g_alerts) reported |= a.find("#\tpath:     a.txt\n") != std::string::npos;
  EXPECT_TRUE(reported);
}

// The security code's services over the same cache: a record with its
// signatures read, and an entry as text.
TEST_F(AppletArchives, TheSecurityCodeOpensARecordAndReadsAnEntry) {
  TrustCa();
  std::string good = Signed("good"), plain = Zip("plain.jar", {{"n.txt", "x"}});
  jint archive = 0, unsigned_ = 0;
  // The numbers obtained on the Java thread are used on the test's own thread afterwards, since
  // both reach the same cache.
  OnJava([&](JNIEnv* j, jclass l) {
    archive = Open(j, l, good);
    unsigned_ = Open(j, l, plain);
  });
  SignedArchive* record = BJ_OpenSignedArchive(archive, "good.jar");
  ASSERT_NE(record, nullptr);
  // Counts the certificates for the entry. The two output pointers may be null when the count is
  // all that is wanted.
  EXPECT_EQ(SARC_EntryCertificates(record, "a.txt", nullptr, nullptr), 1);
  BJ_FreeSignedArchive(record);
  // An archive without signatures gives no record at all, and neither does a number that was not
  // handed out.
  EXPECT_EQ(BJ_OpenSignedArchive(unsigned_, "plain.jar"), nullptr);
  EXPECT_EQ(BJ_OpenSignedArchive(12345, "none.jar"), nullptr);
  // The text ends in a NUL and belongs to the caller, who releases it with free.
  char* text = BJ_ArchiveEntryText(unsigned_, "n.txt");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "x");
  free(text);
  EXPECT_EQ(BJ_ArchiveEntryText(unsigned_, "absent"), nullptr);
}

// Temporary names are fresh files of the private directory, cleaned with
// the cache closed.
TEST_F(AppletArchives, TemporaryNamesAreFreshPrivateFiles) {
  std::string first, second;
  OnJava([&](JNIEnv* j, jclass l) {
    auto name = [&] {
      auto s = static_cast<jstring>(
          j->CallStaticObjectMethod(l, j->GetStaticMethodID(l, "getTempName", "()Ljava/lang/String;")));
      // A null name becomes an empty string, which fails the prefix check below and leads to no
      // null access.
      const char* c = s ? j->GetStringUTFChars(s, nullptr) : nullptr;
      std::string out = c ? c : "";
      if (c) j->ReleaseStringUTFChars(s, c);
      return out;
    };
    first = name();
    second = name();
  });
  std::string dir = BJ_TemporaryArchiveDirectory() + "/jzip";
  ASSERT_EQ(first.rfind(dir, 0), 0u) << first;
  EXPECT_NE(first, second);
  struct stat st;
  // The file already exists when its name is handed out, readable and writable by its owner alone.
  ASSERT_EQ(stat(first.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  BJ_RemoveTemporaryArchives();
  // Removing the temporary archives deletes the file, so stat must now fail.
  EXPECT_NE(stat(first.c_str(), &st), 0);
}

// An applet's archive through the loader itself: the class comes from the
// program's cache and carries its signer's principals (certificate, then
// codebase) when its entry verifies; from a changed archive it loads
// without them.
TEST_F(AppletArchives, AnAppletClassFromASignedArchiveCarriesItsSignersPrincipals) {
  TrustCa();
  std::string log, good = pki.Path("probe-signed.jar"), changed = pki.Path("probe-changed.jar");
  std::string script = std::string(CV_SOURCE_DIR) + "/tests/java/signjar.py";
  ASSERT_EQ(cvtest::RunCommand({python, script, CV_SIGNED_APPLETS "/unsigned.jar", good, cvtest::FindProgram("openssl"),
                                pki.Path("signer.pem"), pki.Path("signer.key")},
                               &log),
            0)
      << log;
  // The same archive with the class's source-file name changed after signing
  // (the class stays well formed).
  ASSERT_EQ(cvtest::RunCommand({python, "-c",
                                "import sys, zipfile\n"
                                "with zipfile.ZipFile(sys.argv[1]) as i, zipfile.ZipFile(sys.argv[2], 'w') as o:\n"
                                "  for e in i.infolist():\n"
                                "    d = i.read(e)\n"
                                "    o.writestr(e.filename, d.replace(b'SignedProbe.java', b'SignedProbe.javb'))\n",
                                good, changed},
                               &log),
            0)
      << log;
  std::vector<uint8_t> der = pki.Der("signer");
  std::string fingerprint;
  {
    // A signer is named by the SHA-1 digest of its DER certificate, in upper-case hex pairs with
    // colons between them. The bytes 0x0A and 0xFF would give "0A:FF", and all 20 bytes give 59
    // characters.
    uint8_t digest[20];
    ASSERT_EQ(SCRY_Sha1Buffer(digest, der.data(), uint32_t(der.size())), 0);
    // Room for a colon, two digits and the terminating NUL.
    char hex[4];
    for (uint8_t b : digest) {
      snprintf(hex, sizeof hex, "%s%02X", fingerprint.empty() ? "" : ":", b);
      fingerprint += hex;
    }
  }
  struct Case {
    std::string archive;
    std::string principals;
  } cases[] = {{good, fingerprint + ", file:" + pki.dir() + "/"}, {changed, "none"}};
  for (const Case& c : cases) {
    // An ASSERT inside the steps ends the lambda alone. The text then stays empty, which matches
    // neither expectation, so the comparison after the call fails too.
    std::string got;
    OnJava([&](JNIEnv* j, jclass l) {
      jclass urlClass = j->FindClass("java/net/URL");
      jmethodID makeUrl = j->GetMethodID(urlClass, "<init>", "(Ljava/lang/String;)V");
      jobject codebase = j->NewObject(urlClass, makeUrl, j->NewStringUTF(("file:" + pki.dir() + "/").c_str()));
      jobject archive = j->NewObject(urlClass, makeUrl, j->NewStringUTF(("file:" + c.archive).c_str()));
      // The third argument is the initial value of the elements, so the single slot already holds
      // the archive's address.
      jobjectArray archives = j->NewObjectArray(1, urlClass, archive);
      jmethodID make = j->GetMethodID(l, "<init>",
                                      "(Lcorvanis/applet/VellumoAppletContext;Ljava/net/URL;[Ljava/net/URL;Ljava/lang/"
                                      "String;Z)V");
      jobject loader = j->NewObject(l, make, nullptr, codebase, archives, j->NewStringUTF("file:/page.html"), false);
      ASSERT_EQ(Raised(j), "");
      // Loading must succeed for the changed archive as well: a failed check costs the class its
      // principals, not its existence.
      auto probe = static_cast<jclass>(
          j->CallObjectMethod(loader, j->GetMethodID(l, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;"),
                              j->NewStringUTF("SignedProbe")));
      ASSERT_EQ(Raised(j), "") << c.archive;
      ASSERT_NE(probe, nullptr);
      jobject classLoader = j->CallObjectMethod(
          probe, j->GetMethodID(j->FindClass("java/lang/Class"), "getClassLoader", "()Ljava/lang/ClassLoader;"));
      // Shows that the class was defined by this loader and not found by a parent, in which case
      // its principals would say nothing about the archive. JNI references have to be compared
      // with IsSameObject, as two different ones may denote one object.
      EXPECT_TRUE(j->IsSameObject(classLoader, loader)) << c.archive;
      jobjectArray p = bj_ClassPrincipals(j, probe);
      // No principals array at all is how a class without a verified signer appears.
      if (!p) {
        got = "none";
        return;
      }
      // The method is looked up on Object, but the call is virtual, so the text comes from the
      // principal's own toString.
      jmethodID text = j->GetMethodID(j->FindClass("java/lang/Object"), "toString", "()Ljava/lang/String;");
      for (jsize k = 0; k < j->GetArrayLength(p); ++k) {
        auto s = static_cast<jstring>(j->CallObjectMethod(j->GetObjectArrayElement(p, k), text));
        const char* t = j->GetStringUTFChars(s, nullptr);
        got += (k ? ", " : "") + std::string(t);
        j->ReleaseStringUTFChars(s, t);
      }
    });
    EXPECT_EQ(got, c.principals) << c.archive;
  }
}

// Signed scripts: a script's text checked against its entry in the signed
// archive its source names, and the principals windows and scripts get.
struct SignedScripts : AppletArchives {
  // The runtime must outlive the windows made on it, as each window holds a context opened from
  // it.
  ScriptRuntime* rt = nullptr;
  LkDecoder* window = nullptr;
  std::string good, tampered, plain, signerPrint;
  // Ten lines of 13 bytes, 130 in all, which must equal the signed "a.txt" byte for byte or
  // nothing below verifies.
  const std::string text = [] {
    std::string t;
    for (int k = 0; k < 10; ++k) t += "first member\n";
    return t;
  }();
  // The error reporter is a captureless callback, so it reaches the messages through a static
  // function. The vector is made on first use.
  static std::vector<std::string>& Reports() {
    static std::vector<std::string> r;
    return r;
  }
  void SetUp() override {
    AppletArchives::SetUp();
    if (HasFatalFailure()) return;
    TrustCa();
    good = Signed("good");
    tampered = Signed("tampered");
    // The same text under the same name but without signatures, so the signature is the one thing
    // in which this archive differs.
    plain = Zip("plain.jar", {{"a.txt", text}});
    std::vector<uint8_t> der = pki.Der("signer");
    uint8_t digest[SCRY_SHA1_LENGTH];
    ASSERT_EQ(SCRY_Sha1Buffer(digest, der.data(), uint32_t(der.size())), 0);
    for (uint8_t b : digest) {
      char hex[4];
      snprintf(hex, sizeof hex, "%s%02X", signerPrint.empty() ? "" : ":", b);
      signerPrint += hex;
    }
    // The script code reaches the archives through this glue. Without it no script verifies, as
    // one of the tests shows by taking it away.
    lk_SetJavaGlue(BJ_ScriptGlue());
    rt = js_StartRuntime(0xffffffff);
    ASSERT_NE(rt, nullptr);
    window = NewWindow("file://" + pki.dir() + "/page.html");
    Reports().clear();
  }
  void TearDown() override {
    // The window goes before the runtime that its context came from, and the glue stays until both
    // are gone. The base class then closes the archives. After a SetUp that stopped early the
    // window is null, which CloseWindow accepts.
    CloseWindow(window);
    if (rt) js_EndRuntime(rt);
    lk_SetJavaGlue(nullptr);
    AppletArchives::TearDown();
  }
  // Makes a bare decoder with a context, an origin and an error reporter. The struct and the
  // origin come from the C allocator, so CloseWindow has to release them with free.
  LkDecoder* NewWindow(const std::string& origin) {
    auto* d = static_cast<LkDecoder*>(calloc(1, sizeof(LkDecoder)));
    d->cx = js_OpenContext(rt, 8192);
    js_InstallErrorReporter(d->cx, [](ScriptContext*, const char* message, ScriptErrorReport*) {
      Reports().push_back(message ? message : "");
    });
    d->originText = strdup(origin.c_str());
    d->version = -1;
    return d;
  }
  static void CloseWindow(LkDecoder* d) {
    if (!d) return;
    // The recorded accessors and the window's own principals are let go while the decoder and its
    // context still exist.
    lk_ForgetAccessors(d);
    lk_DropScriptPrincipals(d->principals);
    js_CloseContext(d->cx);
    free(d->originText);
    free(d->cachedOrigin);
    free(d);
  }
  // Principals of a script that came from the archive at path.
  LkPrincipals* FromArchive(const std::string& path, const char* entry = nullptr) {
    // The address record is needed just to create the principals and is released at once. The
    // principals belong to the caller, who drops them.
    URLRecord* record = NET_AllocURLRecord(("file://" + path).c_str(), 0);
    LkPrincipals* p = lk_NewScriptPrincipals(record, entry, ("file://" + path).c_str());
    NET_ReleaseURLRecord(record);
    return p;
  }
  // A record of the good archive verified as a window's script, so signed.
  LkPrincipals* SignedRecord(const std::string& origin) {
    // The record names the archive while the origin is passed separately, so a test can have the
    // same signer under a different origin.
    URLRecord* record = NET_AllocURLRecord(("file://" + good).c_str(), 0);
    LkPrincipals* p = lk_NewScriptPrincipals(record, nullptr, origin.c_str());
    NET_ReleaseURLRecord(record);
    // Verification happens when a script is checked for a window, so a scratch window serves for
    // that and the test's own stays untouched.
    LkDecoder* scratch = NewWindow(origin);
    LkPrincipals* used = lk_ScriptPrincipals(scratch, p, "a.txt", text.data(), text.size());
    EXPECT_EQ(lk_PrincipalsSignedState(p), 2);
    // Drops the reference that the check returned. The caller's p stays valid after the scratch
    // window is closed.
    lk_DropScriptPrincipals(used);
    CloseWindow(scratch);
    return p;
  }
  std::string Signers(LkPrincipals* p) {
    // Joins the list in its order, signer first and codebase after it. Principals without a list
    // give an empty string.
    std::string out;
    if (const std::vector<std::string>* list = lk_SignerPrincipals(p))
      for (const std::string& s : *list) out += (out.empty() ? "" : ", ") + s;
    return out;
  }
};

TEST_F(SignedScripts, ATextVerifiesOnlyAsTheSignedEntryOfItsArchive) {
  // "madeUp" says that the name was invented and not given by the page. An absent entry is then no
  // error and goes unreported, while the same name given by the page brings a report.
  struct Case {
    const char* what;
    std::string archive;
    const char* name;
    std::string text;
    bool madeUp;
    bool verified;
    const char* report;  // part of the report, or "" for none
  } cases[] = {
      {"signed entry", good, "a.txt", text, false, true, ""},
      {"changed text", good, "a.txt", text + "x", false, false, "a.txt: "},
      {"the member changed after signing", tampered, "a.txt", "changed after signing\n", false, false, "a.txt: "},
      {"made-up name the archive lacks", good, "_page0", text, true, false, ""},
      {"given name the archive lacks", good, "_page0", text, false, false, "_page0: "},
      {"archive without signatures", plain, "a.txt", text, false, false, "a.txt: "},
  };
  for (const Case& c : cases) {
    Reports().clear();
    // New principals for each case, because a successful check leaves its entry name and signers
    // in them.
    LkPrincipals* p = FromArchive(c.archive);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(lk_VerifySignedScript(window, nullptr, p, c.name, c.text.data(), c.text.size(), c.madeUp), c.verified)
        << c.what;
    if (c.verified) {
      EXPECT_STREQ(lk_PrincipalsEntryName(p), c.name) << c.what;
      EXPECT_EQ(Signers(p), signerPrint + ", file:" + pki.dir() + "/") << c.what;
    }
    if (*c.report) {
      ASSERT_EQ(Reports().size(), 1u) << c.what;
      // A report begins with the name of the script that failed, so the prefix is compared and the
      // wording after it is left open.
      EXPECT_EQ(Reports()[0].rfind(c.report, 0), 0u) << c.what << ": " << Reports()[0];
    } else {
      EXPECT_TRUE(Reports().empty()) << c.what << ": " << (Reports().empty() ? "" : Reports()[0]);
    }
    lk_DropScriptPrincipals(p);
  }
  // A record the archive is not named by, an unsigned one, and no Java.
  LkPrincipals* none = lk_NewScriptPrincipals(nullptr, nullptr, ("file://" + good).c_str());
  // These principals state the archive as their origin but were made without an address record,
  // and the origin alone is no proof.
  EXPECT_FALSE(lk_VerifySignedScript(window, nullptr, none, "a.txt", text.data(), text.size(), false));
  lk_InvalidatePrincipals(none);
  LkPrincipals* p = FromArchive(good);
  lk_InvalidatePrincipals(p);
  EXPECT_FALSE(lk_VerifySignedScript(window, nullptr, p, "a.txt", text.data(), text.size(), false));
  lk_DropScriptPrincipals(p);
  // A fresh record, since the invalidated one would fail in any case. The check below must fail
  // for lack of the glue alone.
  p = FromArchive(good);
  lk_SetJavaGlue(nullptr);
  EXPECT_FALSE(lk_VerifySignedScript(window, nullptr, p, "a.txt", text.data(), text.size(), false));
  // Put back at once, as the remaining checks of this test depend on it.
  lk_SetJavaGlue(BJ_ScriptGlue());
  // A name fixed at creation must be the one verified.
  LkPrincipals* named = FromArchive(good, "dir/b.class");
  // Name and text are those of a genuine signed entry, but the principals were created for
  // "dir/b.class", so the check must refuse.
  EXPECT_FALSE(lk_VerifySignedScript(window, nullptr, named, "a.txt", text.data(), text.size(), false));
  for (LkPrincipals* q : {none, p, named}) lk_DropScriptPrincipals(q);

  // The record's archive gives its entries; a translated text verifies as
  // the signed original it was made from.
  LkPrincipals* styled = FromArchive(good);
  int32_t length = 0;
  // The length comes back separately and the buffer belongs to the caller. An entry that is absent
  // gives null.
  char* entry = lk_ArchiveEntryText(styled, "a.txt", &length);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(std::string(entry, size_t(length)), text);
  free(entry);
  EXPECT_EQ(lk_ArchiveEntryText(styled, "absent.txt", &length), nullptr);
  ASSERT_TRUE(lk_RecordTranslation(styled, text.c_str(), "document.tags.P.color = 'red'"));
  // The text passed is the translation, 29 characters long. It is accepted because it was recorded
  // as made from the original, which is what the signature covers.
  LkPrincipals* used = lk_ScriptPrincipals(window, styled, "a.txt", "document.tags.P.color = 'red'", 29);
  EXPECT_EQ(used, styled);
  EXPECT_EQ(lk_PrincipalsSignedState(styled), 2);
  // The result is a further reference to the same principals, so there are two to drop.
  lk_DropScriptPrincipals(used);
  lk_DropScriptPrincipals(styled);
}

TEST_F(SignedScripts, ASignedScriptSignsItsWindowAndAnUnsignedOneUndoesIt) {
  LkPrincipals* signedScript = FromArchive(good);
  LkPrincipals* used = lk_ScriptPrincipals(window, signedScript, "a.txt", text.data(), text.size());
  ASSERT_NE(used, nullptr);
  // The window had checked nothing yet: it takes the signed script's.
  EXPECT_EQ(used, signedScript);
  EXPECT_EQ(window->principals, signedScript);
  EXPECT_EQ(lk_PrincipalsSignedState(used), 2);
  // The two are the signer and the codebase.
  EXPECT_EQ(lk_PrincipalsCount(nullptr, used), 2);
  // Drops the returned reference alone; the window keeps its own, and signedScript is dropped at
  // the end.
  lk_DropScriptPrincipals(used);

  // Another window's unsigned script of the same origin may not touch it;
  // a script signed by the same signer may.
  LkDecoder* other = NewWindow("file://" + pki.dir() + "/other.html");
  LkPrincipals* unsignedScript =
      lk_NewScriptPrincipals(nullptr, nullptr, ("file://" + pki.dir() + "/other.html").c_str());
  LkPrincipals* ran = lk_ScriptPrincipals(other, unsignedScript, nullptr, "x = 1", 5);
  ASSERT_NE(ran, nullptr);
  // In these tests a signed state of 2 belongs to verified principals and 1 to principals found to
  // be unsigned.
  EXPECT_EQ(lk_PrincipalsSignedState(ran), 1);
  Reports().clear();
  EXPECT_FALSE(lk_SignedContainerAccess(other->cx, ran, window->principals));
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0], "script at '" + std::string(lk_PrincipalsOrigin(ran)) +
                              "' is not signed by sufficient principals to access signed container");
  LkPrincipals* cosigned = FromArchive(good);
  // Rebuilds the content of "dir/b.class": 4 bytes and then 40 rounds of all 256 byte values,
  // 10244 bytes in total. It contains NULs, so the check gets its size and does not look for a
  // terminator.
  std::string member = "\xca\xfe\xba\xbe";
  for (int k = 0; k < 40; ++k)
    for (int b = 0; b < 256; ++b) member += char(b);
  ASSERT_TRUE(lk_VerifySignedScript(other, nullptr, cosigned, "dir/b.class", member.data(), member.size(), false));
  // The script came from another entry than the window's did. A signer in common is enough for
  // access, so the entries need not match.
  EXPECT_TRUE(lk_SignedContainerAccess(other->cx, cosigned, window->principals));
  for (LkPrincipals* q : {unsignedScript, ran, cosigned}) lk_DropScriptPrincipals(q);
  CloseWindow(other);

  // An unsigned inline script in the signed window runs unsigned, and so
  // does the window from then on.
  LkPrincipals* inline_ = lk_NewScriptPrincipals(nullptr, nullptr, ("file://" + pki.dir() + "/page.html").c_str());
  // The window held principals with state 2 and count 2. After this script both are 1, so the
  // signer's standing is gone from the window itself and not just from this script.
  used = lk_ScriptPrincipals(window, inline_, nullptr, "y = 2", 5);
  ASSERT_NE(used, nullptr);
  EXPECT_EQ(lk_PrincipalsSignedState(used), 1);
  EXPECT_EQ(lk_PrincipalsSignedState(window->principals), 1);
  EXPECT_EQ(lk_PrincipalsCount(nullptr, window->principals), 1);  // the codebase alone
  for (LkPrincipals* q : {used, inline_, signedScript}) lk_DropScriptPrincipals(q);
}

TEST_F(SignedScripts, IntersectionKeepsCommonSignersAndTheOriginOnlyWhenShared) {
  // A signer survives if both sides have it, and the origin survives if both sides share it; the
  // two are decided apart. The middle case keeps the signer while losing the origin.
  struct Case {
    const char* what;
    bool otherSigned;
    const char* otherOrigin;  // "" for the archive's own address
    int state;
    bool keepsSigner;
    bool keepsOrigin;
  } cases[] = {
      {"both signed, same origin", true, "", 2, true, true},
      {"both signed, other origin", true, "http://elsewhere.example/", 2, true, false},
      {"one unsigned", false, "", 1, false, true},
  };
  for (const Case& c : cases) {
    LkPrincipals* r = SignedRecord("file://" + good);
    std::string origin = *c.otherOrigin ? c.otherOrigin : "file://" + good;
    LkPrincipals* p = nullptr;
    if (c.otherSigned) {
      p = SignedRecord(origin);
    } else {
      p = lk_NewScriptPrincipals(nullptr, nullptr, origin.c_str());
      // Marks the record as checked and unsigned, so the intersection meets a settled state.
      lk_InvalidatePrincipals(p);
    }
    // Copied into a string, because the intersection works on r in place and may replace the text
    // behind the pointer.
    std::string before = lk_PrincipalsOrigin(r);
    // True even when no signer remains: losing the signature is a valid outcome and not a failure.
    EXPECT_TRUE(lk_IntersectPrincipals(window, r, p)) << c.what;
    EXPECT_EQ(lk_PrincipalsSignedState(r), c.state) << c.what;
    // Searched for as a part, since the list may also hold the codebase next to the fingerprint.
    EXPECT_EQ(Signers(r).find(signerPrint) != std::string::npos, c.keepsSigner) << c.what << ": " << Signers(r);
    EXPECT_EQ(std::string(lk_PrincipalsOrigin(r)), c.keepsOrigin ? before : "[unknown origin]") << c.what;
    lk_DropScriptPrincipals(p);
    lk_DropScriptPrincipals(r);
  }
  // A window already checked joins a second signed script by intersection.
  LkPrincipals* first = SignedRecord("file://" + good);
  // The window needs a reference of its own, because CloseWindow drops it and the test drops
  // "first" separately.
  window->principals = lk_HoldPrincipals(first);
  URLRecord* record = NET_AllocURLRecord(("file://" + good).c_str(), 0);
  LkPrincipals* second = lk_NewScriptPrincipals(record, nullptr, "http://elsewhere.example/");
  NET_ReleaseURLRecord(record);
  LkPrincipals* used = lk_ScriptPrincipals(window, second, "a.txt", text.data(), text.size());
  // The window's own record comes back, narrowed in place, and not the new script's.
  EXPECT_EQ(used, first);
  EXPECT_STREQ(lk_PrincipalsOrigin(first), "[unknown origin]");
  // The fingerprint is left alone in the list: the codebase went together with the shared origin.
  EXPECT_EQ(Signers(first), signerPrint);
  for (LkPrincipals* q : {used, second, first}) lk_DropScriptPrincipals(q);
}

TEST_F(SignedScripts, ScriptsThatTouchedAWindowEarlyAreCheckedWhenItGetsPrincipals) {
  struct Case {
    const char* what;
    const char* accessorOrigin;
    bool signedWindow;
    const char* message;  // "" when allowed
  } cases[] = {
      {"same origin, unsigned window", "file:/x/other.html", false, ""},
      {"other origin, unsigned window", "http://elsewhere.example/a.html", false,
       "access disallowed from scripts at http://elsewhere.example/a.html to documents at another domain"},
      {"unsigned script, signed window", "file:/x/other.html", true,
       "script at 'file:/x/other.html' is not signed by sufficient principals to access signed container"},
  };
  for (const Case& c : cases) {
    LkPrincipals* accessor = lk_NewScriptPrincipals(nullptr, nullptr, c.accessorOrigin);
    lk_AddAccessor(window, accessor);
    // Added twice on purpose. The cases that fail still expect exactly one report, so a repeated
    // script must not be reported twice.
    lk_AddAccessor(window, accessor);
    EXPECT_TRUE(lk_HasAccessors(window));
    Reports().clear();
    // The signed window gets the same origin as the unsigned one, so in the last case the lack of
    // a signature is the reason for the refusal and not the origin.
    LkPrincipals* p = c.signedWindow ? SignedRecord("file:/x/page.html")
                                     : lk_NewScriptPrincipals(nullptr, nullptr, "file:/x/page.html");
    EXPECT_EQ(lk_CheckAccessors(window, p), !*c.message) << c.what;
    // The list is emptied whether access was allowed or refused, so a later check does not judge
    // the same scripts again.
    EXPECT_FALSE(lk_HasAccessors(window)) << c.what;
    if (*c.message) {
      ASSERT_EQ(Reports().size(), 1u) << c.what;
      EXPECT_EQ(Reports()[0], c.message);
    } else {
      EXPECT_TRUE(Reports().empty()) << c.what;
    }
    lk_DropScriptPrincipals(p);
    lk_DropScriptPrincipals(accessor);
  }
}

}  // namespace
