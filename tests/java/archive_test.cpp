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

#include "java/bjava.h"
#include "java/bjint.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fearchive.h"
#include "security/token/sechash.h"
#include "security/ui/suiarchive.h"

namespace {

std::vector<std::string>& g_alerts = *new std::vector<std::string>;

struct AppletArchives : suitest::TokenFixture {
  std::string python;
  void SetUp() override {
    suitest::TokenFixture::SetUp();
    if (HasFatalFailure()) return;
    python = cvtest::FindProgram("python3");
    ASSERT_FALSE(python.empty()) << "python3 not found";
    ASSERT_TRUE(pki.Issue("signer", "/O=Example/CN=Code Signer", "ca", 9,
                          "keyUsage=digitalSignature\nextendedKeyUsage=codeSigning\nnsCertType=objsign",
                          {"-days", "365", "-sha1"}));
    PREF_Init(nullptr);
    BJ_SetProgramPath(CV_BINARY_DIR "/corvanis");
    ASSERT_EQ(javatest::StartJava(), BJ_JAVA_RUNNING) << "Java did not start (install the Debian package default-jdk)";
    SUI_InstallArchiveOps();
    FE_AlertOps alerts{};
    alerts.showAlert = [](ViewContext*, const char* text) { g_alerts.push_back(text); };
    FE_InstallAlertOps(alerts);
    g_alerts.clear();
  }
  void TearDown() override {
    BJ_CloseAllArchives();
    FE_ResetAlertOps();
    FE_ResetArchiveOps();
    suitest::TokenFixture::TearDown();
  }

  // A zip archive (sizes in the local headers) of the named members.
  std::string Zip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& members) {
    std::string script = "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n";
    std::vector<std::string> args = {python, "-c", "", pki.Path(name)};
    for (size_t k = 0; k < members.size(); ++k) {
      script += "  z.writestr(sys.argv[" + std::to_string(2 + 2 * k) + "], sys.argv[" + std::to_string(3 + 2 * k) +
                "].encode())\n";
      args.push_back(members[k].first);
      args.push_back(members[k].second);
    }
    args[2] = script;
    std::string log;
    EXPECT_EQ(cvtest::RunCommand(args, &log), 0) << log;
    return pki.Path(name);
  }
  // A signed archive of sarchive.py's variant: "a.txt" and "dir/b.class".
  std::string Signed(const std::string& variant) {
    std::string out = pki.Path(variant + ".jar"), log;
    EXPECT_EQ(
        cvtest::RunCommand({python, std::string(CV_SOURCE_DIR) + "/security/ui/tests/sarchive.py", out,
                            cvtest::FindProgram("openssl"), pki.Path("signer.pem"), pki.Path("signer.key"), variant},
                           &log),
        0)
        << log;
    return out;
  }
  void TrustCa() {
    std::vector<uint8_t> der = pki.Der("ca");
    SecDatum d = certtest::Item(der);
    SecCertificate* ca = SCERTDB_ImportTempCert(&db->db, &d, nullptr, 0, 1);
    ASSERT_NE(ca, nullptr);
    SecTrustWords t = {0, 0, STRUST_VALID_CA | STRUST_TRUSTED_CA};
    ASSERT_EQ(SCERTDB_MakePermanent(ca, "Test CA", &t), 0);
    SCERT_Release(ca);
  }

  // Runs the steps on the Java thread with the loader class.
  void OnJava(const std::function<void(JNIEnv*, jclass)>& steps) {
    ASSERT_TRUE(BJ_RunOnJava(
        [](JRIEnv* env, void* arg) {
          auto* j = static_cast<JNIEnv*>(jri_JNIEnv(env));
          jclass loader = j->FindClass("corvanis/applet/AppletClassLoader");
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
  jthrowable e = j->ExceptionOccurred();
  if (!e) return "";
  j->ExceptionClear();
  jstring name = static_cast<jstring>(j->CallObjectMethod(
      j->GetObjectClass(e), j->GetMethodID(j->FindClass("java/lang/Class"), "getName", "()Ljava/lang/String;")));
  jstring message = static_cast<jstring>(j->CallObjectMethod(
      e, j->GetMethodID(j->FindClass("java/lang/Throwable"), "getMessage", "()Ljava/lang/String;")));
  auto text = [&](jstring s) {
    if (!s) return std::string("(null)");
    const char* c = j->GetStringUTFChars(s, nullptr);
    std::string out = c;
    j->ReleaseStringUTFChars(s, c);
    return out;
  };
  return text(name) + " " + text(message);
}

jint Open(JNIEnv* j, jclass l, const std::string& path) {
  return j->CallStaticIntMethod(l, j->GetStaticMethodID(l, "openArchive0", "(Ljava/lang/String;)I"),
                                j->NewStringUTF(path.c_str()));
}
// The entry's text, "null", or the exception raised.
std::string Load(JNIEnv* j, jclass l, jint archive, const char* entry) {
  auto bytes = static_cast<jbyteArray>(j->CallStaticObjectMethod(
      l, j->GetStaticMethodID(l, "loadFromArchive0", "(ILjava/lang/String;)[B"), archive, j->NewStringUTF(entry)));
  std::string raised = Raised(j);
  if (!raised.empty()) return raised;
  if (!bytes) return "null";
  std::string out(size_t(j->GetArrayLength(bytes)), '\0');
  j->GetByteArrayRegion(bytes, 0, jsize(out.size()), reinterpret_cast<jbyte*>(out.data()));
  return out;
}
void Close(JNIEnv* j, jclass l, jint archive) {
  j->CallStaticVoidMethod(l, j->GetStaticMethodID(l, "closeArchive0", "(I)V"), archive);
}
jint NewZig(JNIEnv* j, jclass l) { return j->CallStaticIntMethod(l, j->GetStaticMethodID(l, "setupZignature", "()I")); }
bool Manifest(JNIEnv* j, jclass l, jint archive, jint zig) {
  return j->CallStaticBooleanMethod(l, j->GetStaticMethodID(l, "loadManifest", "(IILjava/lang/String;)Z"), archive, zig,
                                    j->NewStringUTF("test.jar"));
}
jint Signatures(JNIEnv* j, jclass l, jint archive, jint zig) {
  return j->CallStaticIntMethod(l, j->GetStaticMethodID(l, "loadSignatures", "(IILjava/lang/String;)I"), archive, zig,
                                j->NewStringUTF("test.jar"));
}
bool Verify(JNIEnv* j, jclass l, jint zig, jclass c, const char* entry) {
  return j->CallStaticBooleanMethod(
      l, j->GetStaticMethodID(l, "verifySignature", "(ILjava/lang/Class;Ljava/lang/String;)Z"), zig, c,
      j->NewStringUTF(entry));
}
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
    for (const std::string& p : paths) ids.push_back(Open(j, l, p));
    ASSERT_EQ(Raised(j), "");
    EXPECT_EQ(BJ_OpenArchiveCount(), 50);
    // The first was closed for the 51st; reading opens it again (closing
    // the now least recently used second).
    EXPECT_EQ(Load(j, l, ids[0], "n.txt"), "archive 0");
    EXPECT_EQ(BJ_OpenArchiveCount(), 50);
    EXPECT_EQ(Load(j, l, ids[1], "n.txt"), "archive 1");
    EXPECT_EQ(Load(j, l, ids[50], "n.txt"), "archive 50");
    EXPECT_EQ(Load(j, l, ids[0], "absent.txt"), "null");
    Close(j, l, ids[0]);
    Close(j, l, ids[0]);
    EXPECT_EQ(Raised(j), "");
    EXPECT_EQ(BJ_OpenArchiveCount(), 49);
    EXPECT_EQ(Load(j, l, ids[0], "n.txt"), "java.io.IOException bad zip file format");
    EXPECT_EQ(Load(j, l, 0, "n.txt"), "java.io.IOException bad zip file format");
    EXPECT_EQ(Open(j, l, paths[0] + ".missing"), 0);
    EXPECT_EQ(Raised(j), "java.io.IOException bad zip file format");
    EXPECT_EQ(Open(j, l, pki.Path("ca.pem")), 0);
    EXPECT_EQ(Raised(j), "java.io.IOException bad zip file format");
  });
}

// Only META-INF's manifest is a manifest, with either separator and in any
// case; another ".mf" there is never parsed, and a broken manifest is
// reported as an alert while the console is down.
TEST_F(AppletArchives, OnlyTheManifestUnderMetaInfIsReadAndABrokenOneIsReported) {
  const std::string manifest =
      "Manifest-Version: 1.0\r\n\r\nName: n.txt\r\nSHA1-Digest: EfatjsUqKYSrqv18O1FlA3hcIHI=\r\n\r\n";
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
    g_alerts.clear();
    OnJava([&](JNIEnv* j, jclass l) {
      jint archive = Open(j, l, path), zig = NewZig(j, l);
      ASSERT_NE(archive, 0);
      ASSERT_NE(zig, 0);
      EXPECT_EQ(Manifest(j, l, archive, zig), c.read) << c.name;
      EXPECT_EQ(Raised(j), "") << c.name;
    });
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
    jclass probe = j->FindClass("java/lang/Runnable"), other = j->FindClass("java/lang/Thread");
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
    auto der = static_cast<jbyteArray>(j->GetObjectArrayElement(certs, 0));
    std::vector<uint8_t> got(size_t(j->GetArrayLength(der)));
    j->GetByteArrayRegion(der, 0, jsize(got.size()), reinterpret_cast<jbyte*>(got.data()));
    EXPECT_EQ(got, signer);
    EXPECT_EQ(Certificates(j, l, second, probe, "dir/b.class"), nullptr);
    EXPECT_NE(Certificates(j, l, zig, nullptr, "a.txt"), nullptr);
    EXPECT_FALSE(Verify(j, l, zig, nullptr, "a.txt"));
    EXPECT_EQ(Raised(j), "java.lang.NullPointerException internal error - no class block to verify?");
    j->CallStaticVoidMethod(
        l, j->GetStaticMethodID(l, "setPrincipals", "(Ljava/lang/Class;[Lcorvanis/security/Principal;)V"), nullptr,
        nullptr);
    EXPECT_EQ(Raised(j), "java.lang.NullPointerException internal error - no class block for annotation?");

    jint bad = Open(j, l, tampered), badZig = NewZig(j, l);
    ASSERT_TRUE(Manifest(j, l, bad, badZig));
    ASSERT_EQ(Signatures(j, l, bad, badZig), 1);
    EXPECT_FALSE(Verify(j, l, badZig, probe, "a.txt"));
    EXPECT_TRUE(Verify(j, l, badZig, probe, "dir/b.class"));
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
  OnJava([&](JNIEnv* j, jclass l) {
    archive = Open(j, l, good);
    unsigned_ = Open(j, l, plain);
  });
  SignedArchive* record = BJ_OpenSignedArchive(archive, "good.jar");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(SARC_EntryCertificates(record, "a.txt", nullptr, nullptr), 1);
  BJ_FreeSignedArchive(record);
  EXPECT_EQ(BJ_OpenSignedArchive(unsigned_, "plain.jar"), nullptr);
  EXPECT_EQ(BJ_OpenSignedArchive(12345, "none.jar"), nullptr);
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
  ASSERT_EQ(stat(first.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  BJ_RemoveTemporaryArchives();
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
    uint8_t digest[20];
    ASSERT_EQ(SCRY_Sha1Buffer(digest, der.data(), uint32_t(der.size())), 0);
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
    std::string got;
    OnJava([&](JNIEnv* j, jclass l) {
      jclass urlClass = j->FindClass("java/net/URL");
      jmethodID makeUrl = j->GetMethodID(urlClass, "<init>", "(Ljava/lang/String;)V");
      jobject codebase = j->NewObject(urlClass, makeUrl, j->NewStringUTF(("file:" + pki.dir() + "/").c_str()));
      jobject archive = j->NewObject(urlClass, makeUrl, j->NewStringUTF(("file:" + c.archive).c_str()));
      jobjectArray archives = j->NewObjectArray(1, urlClass, archive);
      jmethodID make = j->GetMethodID(l, "<init>",
                                      "(Lcorvanis/applet/VellumoAppletContext;Ljava/net/URL;[Ljava/net/URL;Ljava/lang/"
                                      "String;Z)V");
      jobject loader = j->NewObject(l, make, nullptr, codebase, archives, j->NewStringUTF("file:/page.html"), false);
      ASSERT_EQ(Raised(j), "");
      auto probe = static_cast<jclass>(
          j->CallObjectMethod(loader, j->GetMethodID(l, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;"),
                              j->NewStringUTF("SignedProbe")));
      ASSERT_EQ(Raised(j), "") << c.archive;
      ASSERT_NE(probe, nullptr);
      jobject classLoader = j->CallObjectMethod(
          probe, j->GetMethodID(j->FindClass("java/lang/Class"), "getClassLoader", "()Ljava/lang/ClassLoader;"));
      EXPECT_TRUE(j->IsSameObject(classLoader, loader)) << c.archive;
      jobjectArray p = bj_ClassPrincipals(j, probe);
      if (!p) {
        got = "none";
        return;
      }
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

}  // namespace
