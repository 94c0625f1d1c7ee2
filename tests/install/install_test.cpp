// Software installation end to end: install packages signed (detached
// SHA-1 blocks by openssl) with the certificate of a test CA, served by nginx as a java archive, as an octet stream and
// as an HTML page; downloaded through the network library, checked by the signed-archive reader, and handed (when
// signed) to the script engine's slot, which the test answers in place of the hidden window's script. The
// installer's changes wait for the user's grant to the archive's signer.
#include "java/install/tests/swtest.h"
#include "security/ui/tests/tokenfixture.h"
#include "tests/support/nginx_fixture.h"

#include <dirent.h>
#include <jni.h>
#include <sys/stat.h>

#include <functional>

#include "charset/csid.h"
#include "history/ghist.h"
#include "java/bjava.h"
#include "java/bjprivilege.h"
#include "java/install/swiint.h"
#include "java/install/swinstall.h"
#include "net/netbuiltin.h"
#include "net/netscript.h"
#include "net/protocols/http.h"
#include "prefs/prefapi.h"
#include "prefs/registry/reg.h"
#include "prefs/registry/verreg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fearchive.h"
#include "runtime/frontend/feprogress.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "security/ssl/cert.h"
#include "security/ui/suiarchive.h"

namespace {

// Every archive built here carries this text as its install.js, so a test can compare what reaches
// the script slot with it character for character.
const std::string kScript = "var su = new Packages.corvanis.softupdate.SoftwareUpdate(this, 'Thing');\n";

// One entry for each script handed to the script slot. The strings are copies, so they can be
// examined after the install that posted them has ended.
struct Posted {
  std::string text, scope, address;
  ViewContext* window;
  int charset;  // the window's, when the script was posted
};
// What the test's front end was asked to do and how it answers. The installed callbacks capture
// nothing, so this global is their only way to the test; SetUp replaces it whole, which keeps one
// test's records out of the next.
struct World {
  std::vector<std::string> alerts, questions;
  bool answerYes = true;
  std::vector<Posted> scripts;
  std::vector<std::pair<int, int32_t>> completions;  // (closure tag, status)
  std::string progressTitle, progressLine1;
  ViewContext hidden{};
  int closed = 0;
} g;

// Called once an install has ended. Entries are appended, so their order in the list is the order
// in which the installs finished.
void Done(int32_t status, void* closure) {
  g.completions.push_back({static_cast<int>(reinterpret_cast<intptr_t>(closure)), status});
}

// Carries a small number through the closure pointer, and Done turns it back. The pointer is never
// followed, so nothing has to be allocated or freed.
void* Tag(int n) { return reinterpret_cast<void*>(static_cast<intptr_t>(n)); }

// Joins a certificate database with a trusted test CA, a web server and a recording front end.
// SetUp prepares these but leaves the server to each test, since a test may want files or settings
// in place first.
struct Install : suitest::TokenFixture {
  void SetUp() override {
    suitest::TokenFixture::SetUp();
    // A fatal failure in the base SetUp leaves only that function, so it must be looked for here
    // before its database and keys are used.
    if (HasFatalFailure()) return;
    g = World{};
    python = cvtest::FindProgram("python3");
    // TearDown runs even after a skip or a failure in SetUp, so its steps must also work when the
    // lines below were never reached.
    if (python.empty()) GTEST_SKIP() << "python3 not found";
    // Serial number 9 belongs to this signer; the tests below use 20 to 24, 40 and 41, so no two
    // certificates of the CA share a number.
    ASSERT_TRUE(pki.Issue("signer", "/O=Example/CN=Package Signer", "ca", 9,
                          "keyUsage=digitalSignature\nextendedKeyUsage=codeSigning\nnsCertType=objsign",
                          {"-days", "365", "-sha1"}));
    std::vector<uint8_t> der = pki.Der("ca");
    SecDatum d = certtest::Item(der);
    SecCertificate* ca = SCERTDB_ImportTempCert(&db->db, &d, nullptr, 0, 1);
    ASSERT_NE(ca, nullptr);
    // Only the third trust word carries flags. The CA is first imported as a temporary
    // certificate, then made permanent with these words, and the reference taken by the import is
    // released last.
    SecTrustWords t = {0, 0, STRUST_VALID_CA | STRUST_TRUSTED_CA};
    ASSERT_EQ(SCERTDB_MakePermanent(ca, "Test CA", &t), 0);
    SCERT_Release(ca);

    // Preferences start afresh for each test, because one of them turns installation off through a
    // preference.
    PREF_Cleanup();
    ASSERT_EQ(PREF_Init(nullptr), 1);
    swtest::InstallTimers();
    SUI_InstallArchiveOps();
    // Install scripts reach the installer's classes: Java starts with them.
    BJ_SetProgramPath(CV_BINARY_DIR "/corvanis");
    InstallFrontEnd();
    // Each test has an nginx of its own, so connections kept open to an earlier test's server must
    // not be taken up again. TearDown drops them for the same reason.
    NET_HTTPCloseIdleSockets();
    NET_RegisterHTTPModule();
    NET_RegisterBuiltinConverters();
    SWI_RegisterConverter();
    context.type = VC_Browser;
    context.ops = &ops;
  }
  void TearDown() override {
    // Installs still under way use this fixture's context and the callbacks reset below, so they
    // are run to their end first, and then any timers left over.
    swtest::RunUntil([] { return !SWI_Busy(); });
    while (swtest::RunOneTimer()) {
    }
    // The probe is a process-wide setting that the disk space test leaves in place, so it is taken
    // out here.
    swi_SetFreeSpaceProbe(nullptr);
    NET_HTTPCloseIdleSockets();
    NET_ResetScriptOps();
    FE_ResetAlertOps();
    FE_ResetProgressOps();
    FE_ResetWindowOps();
    FE_ResetArchiveOps();
    FE_ResetEventOps();
    PREF_Cleanup();
    GH_Close();  // the loads' visits opened the history store, which the program closes at exit
    suitest::TokenFixture::TearDown();
  }
  // Puts recording callbacks in place of the windows, dialogs and script engine. TearDown resets
  // each group installed here, so a group added here needs its reset there.
  static void InstallFrontEnd() {
    FE_AlertOps alerts{};
    alerts.showAlert = [](ViewContext*, const char* text) { g.alerts.push_back(text); };
    // Answers at once with the test's choice, so a question never holds up the timers that drive
    // the install.
    alerts.confirm = [](ViewContext*, const char* text) {
      g.questions.push_back(text);
      return g.answerYes;
    };
    FE_InstallAlertOps(alerts);
    FE_ProgressOps progress{};
    // The installer needs some window handle to pass back. The address of g serves as one, and
    // none of the progress callbacks looks inside it.
    progress.progressWindowNew = [](ViewContext*, int) { return reinterpret_cast<FE_ProgressWindow*>(&g); };
    progress.progressWindowTitle = [](FE_ProgressWindow*, const char* t) { g.progressTitle = t; };
    progress.progressWindowLine1 = [](FE_ProgressWindow*, const char* t) { g.progressLine1 = t; };
    progress.progressWindowLine2 = [](FE_ProgressWindow*, const char*) {};
    progress.progressWindowShow = progress.progressWindowFree = [](FE_ProgressWindow*) {};
    // The cancel handler is dropped, so no install in these tests can be cancelled from its
    // progress window.
    progress.progressWindowOnCancel = [](FE_ProgressWindow*, void (*)(void*), void*) {};
    progress.progressWindowAttach = [](ViewContext*, FE_ProgressWindow*) {};
    FE_InstallProgressOps(progress);
    FE_WindowOps windows{};
    windows.newWindowContext = [](ViewContext*, URLRecord*, const char*, WindowChrome* chrome) -> ViewContext* {
      // Only a dependent window placed off screen at -3000, -3000 is granted. Any other request
      // gets null, so a script posted with g.hidden as its window shows that the right kind of
      // window was asked for.
      if (chrome->x != -3000 || chrome->y != -3000 || !chrome->dependent) return nullptr;
      return &g.hidden;
    };
    windows.closeContextWindow = [](ViewContext*) { ++g.closed; };
    windows.copyProgramDir = [](char* buffer, size_t size) { snprintf(buffer, size, "/opt/corvanis/bin/"); };
    FE_InstallWindowOps(windows);
    NET_ScriptOps script{};
    script.newScriptPrincipals = [](URLRecord*, const char*, const char*) {
      return static_cast<LkPrincipals*>(nullptr);
    };
    script.postScriptEvaluation = [](ViewContext* window, const char* text, LkEvalRequest* request, void* closure,
                                     LkEvalDone done) {
      // The text is cut by the length in the request. The charset is noted now because all
      // installs share the one hidden window, and a later install may set another charset on it.
      g.scripts.push_back({std::string(text, static_cast<size_t>(request->length)),
                           request->scope ? request->scope : "", request->address ? request->address : "", window,
                           window->charset.docCharset});
      // The evaluation is reported as finished before this callback returns, with no result value.
      // The installer therefore has to accept its completion arriving from inside its own call.
      done(closure, nullptr, 0, nullptr, nullptr, true);
      return true;
    };
    NET_InstallScriptOps(script);
  }
  // An install package: the script and two files below bin/, signed by
  // the test CA's signer or not.
  std::string MakeArchive(const std::string& name, bool sign, const std::string& signer = "signer",
                          const std::vector<std::string>& attributes = {}) {
    // The source files are rewritten in the same folder for each archive; only the archive's name,
    // signer and attributes differ between calls.
    std::string dir = pki.Path("files");
    std::filesystem::create_directories(dir);
    cvtest::WriteFile(dir + "/install.js", kScript);
    cvtest::WriteFile(dir + "/a", "a");
    cvtest::WriteFile(dir + "/b", "b");
    std::string out = nginx.root() + "/" + name;
    // The name doubles as the path in the URL, so "octet/b.jar" is served below /octet/ and needs
    // that folder made under the server's root.
    std::filesystem::create_directories(std::filesystem::path(out).parent_path());
    std::string log;
    std::vector<std::string> command = {python,
                                        std::string(CV_SOURCE_DIR) + "/tests/install/signjar.py",
                                        out,
                                        cvtest::FindProgram("openssl"),
                                        pki.Path(signer + ".pem"),
                                        pki.Path(signer + ".key"),
                                        sign ? "signed" : "unsigned"};
    // An attribute is written as "file:Name=value". With nothing before the colon, as in
    // ":Charset=UTF-8", it applies to the archive as a whole, and it reaches the script as
    // "attr::Charset=UTF-8".
    for (const std::string& a : attributes) command.push_back("attr:" + a);
    command.insert(command.end(),
                   {"install.js=" + dir + "/install.js", "bin/a=" + dir + "/a", "bin/sub/b=" + dir + "/b"});
    // This function returns a value, so a fatal assertion cannot be used. On failure the log is
    // reported and the path is returned all the same.
    EXPECT_EQ(cvtest::RunCommand(command, &log), 0) << log;
    return out;
  }
  // The empty types block removes nginx's mapping from file extension to content type. Without it
  // a .jar below these paths would keep its mapped type and default_type would have no effect.
  bool StartServer() {
    return nginx.Start(
        {"location /octet/ { types { } default_type application/octet-stream; }\n"
         "    location /page/ { types { } default_type text/html; }"});
  }
  // Tests wait for this as well as for the completion count, so that checks of closed windows and
  // leftover files do not run while work is still queued.
  bool Settled() { return !SWI_Busy() && swtest::Timers().empty(); }
  // Private download and script files left behind.
  static int Leftovers() {
    std::string dir = BJ_TemporaryArchiveDirectory();
    int n = 0;
    // When the folder cannot be opened the loop sees null at once and the count stays 0.
    DIR* d = opendir(dir.c_str());
    while (dirent* e = d ? readdir(d) : nullptr) n += strncmp(e->d_name, "zqinst", 6) == 0;
    if (d) closedir(d);
    return n;
  }

  // Downloads and extracted scripts go to a folder of this test's own, so
  // that installs of tests running beside it are not counted as left over.
  cvtest::TempDir tmp{"install"};
  // Must stay below tmp: members are built in the order they are declared, and this one needs the
  // folder's path.
  swtest::Env tmpdir{"TMPDIR", tmp.path().c_str()};
  std::string python;
  cvtest::Nginx nginx;
  ViewContextOps ops{};
  ViewContext context{};
};

TEST_F(Install, RequestsRunInArrivalOrderAndASignedScriptIsHandedOverWithItsText) {
  ASSERT_TRUE(StartServer()) << nginx.error();
  MakeArchive("a.jar", true);
  MakeArchive("octet/b.jar", true);
  MakeArchive("c.jar", true);
  // The last argument holds two flag bits. The requests pass 0, 2 and 1, so each one can be
  // recognised later by the letters in its scope text.
  ASSERT_TRUE(SWI_StartInstall(&context, (nginx.url() + "/a.jar").c_str(), nullptr, Done, Tag(1), 0));
  ASSERT_TRUE(SWI_StartInstall(&context, (nginx.url() + "/octet/b.jar").c_str(), nullptr, Done, Tag(2), 2));
  ASSERT_TRUE(SWI_StartInstall(&context, (nginx.url() + "/c.jar").c_str(), "pkg", Done, Tag(3), 1));
  // The first request is already running and is not counted, which leaves 3 - 1 = 2 waiting.
  EXPECT_EQ(SWI_PendingCount(), 2);
  ASSERT_TRUE(swtest::RunUntil([&] { return g.completions.size() == 3 && Settled(); }));
  EXPECT_EQ(g.completions, (std::vector<std::pair<int, int32_t>>{{1, 0}, {2, 0}, {3, 0}}));
  EXPECT_TRUE(g.alerts.empty()) << g.alerts[0];
  ASSERT_EQ(g.scripts.size(), 3u);
  EXPECT_EQ(g.progressTitle, "Freshload: Downloading Install");
  // Each install overwrites this line, so the value left is that of the last one to run, c.jar.
  EXPECT_EQ(g.progressLine1, nginx.url() + "/c.jar");
  // Bit 2 sets the first letter and bit 1 the second. In arrival order 0 gives F F, 2 gives T F
  // and 1 gives F T.
  const char* flags[] = {"\rF\rF\r", "\rT\rF\r", "\rF\rT\r"};
  for (int i = 0; i < 3; ++i) {
    const Posted& p = g.scripts[i];
    EXPECT_EQ(p.text, kScript);
    EXPECT_EQ(p.window, &g.hidden);
    ASSERT_EQ(p.scope.rfind("autoinstall:/", 0), 0u) << p.scope;
    // The archive's path ends at the first carriage return. The five characters from there are
    // return, letter, return, letter, return, and whatever follows them is the charset name.
    size_t cr = p.scope.find('\r');
    ASSERT_NE(cr, std::string::npos);
    EXPECT_EQ(p.scope.substr(cr, 5), flags[i]) << i;
    EXPECT_FALSE(p.scope.substr(cr + 5).empty()) << "a charset name";
  }
  // The script's address is the archive's URL with the script's name appended, as if the archive
  // were a folder.
  EXPECT_EQ(g.scripts[1].address, nginx.url() + "/octet/b.jar/install.js");
  // One hidden window is closed for each install, so none stays open after its script has run.
  EXPECT_EQ(g.closed, 3);
  EXPECT_EQ(Leftovers(), 0);
}

TEST_F(Install, RefusedRequestsChangeNothing) {
  ASSERT_TRUE(StartServer()) << nginx.error();
  MakeArchive("unsigned.jar", false);
  // This archive is signed just like the accepted ones; only the text/html type that nginx gives
  // to /page/ differs.
  MakeArchive("page/signed.jar", true);
  // An unsigned archive never reaches the script engine.
  ASSERT_TRUE(SWI_StartInstall(&context, (nginx.url() + "/unsigned.jar").c_str(), nullptr, Done, Tag(1), 0));
  ASSERT_TRUE(swtest::RunUntil([&] { return g.completions.size() == 1 && Settled(); }))
      << g.completions.size() << " ended, busy " << SWI_Busy() << ", " << swtest::Timers().size() << " timers";
  EXPECT_EQ(g.completions[0].second, SWI_BAD_ARCHIVE);
  ASSERT_EQ(g.alerts.size(), 1u) << (g.alerts.empty() ? "" : g.alerts.back());
  // Only the start of the message is compared, as the text after it gives further detail.
  EXPECT_EQ(g.alerts[0].rfind("Freshload failed: JAR archive failed security check. ", 0), 0u) << g.alerts[0];
  EXPECT_TRUE(g.scripts.empty());

  // An HTML answer is no archive.
  ASSERT_TRUE(SWI_StartInstall(&context, (nginx.url() + "/page/signed.jar").c_str(), nullptr, Done, Tag(2), 0));
  ASSERT_TRUE(swtest::RunUntil([&] { return g.completions.size() == 2 && Settled(); }));
  EXPECT_EQ(g.completions[1].second, SWI_BAD_ARCHIVE);
  ASSERT_EQ(g.alerts.size(), 2u) << g.alerts.back();
  EXPECT_EQ(g.alerts[1], "Freshload failed: Downloaded archive is not a JAR file.");
  EXPECT_TRUE(g.scripts.empty());

  // Installation turned off: nothing is taken or loaded.
  PREF_WriteBool("autoupdate.enabled", false);
  // A request turned down here returns false and never calls Done, so the completion count below
  // stays at 2. A caller must not wait for a callback after false.
  EXPECT_FALSE(SWI_StartInstall(&context, (nginx.url() + "/page/signed.jar").c_str(), nullptr, Done, Tag(3), 0));
  EXPECT_FALSE(SWI_StartInstall(nullptr, (nginx.url() + "/page/signed.jar").c_str(), nullptr, Done, Tag(4), 0));
  EXPECT_FALSE(SWI_Busy());
  EXPECT_TRUE(swtest::Timers().empty());
  EXPECT_EQ(g.completions.size(), 2u);
  EXPECT_EQ(Leftovers(), 0);
}

TEST_F(Install, TheScriptIsReadInItsOwnCharsetAndTheScopeNamesTheArchives) {
  ASSERT_TRUE(StartServer()) << nginx.error();
  // The requesting window gets a known charset, which the second case expects to see in both
  // places where a name is missing or unknown.
  context.charset.docCharset = static_cast<int16_t>(I18N_CharsetIDFromName("iso-8859-1"));
  struct Case {
    const char* name;
    std::vector<std::string> attributes;
    const char* scriptCharset;   // the window's when the script is posted
    const char* archiveCharset;  // at the scope text's end
  } cases[] = {
      {"both.jar", {"install.js:Charset=iso-8859-2", ":Charset=UTF-8"}, "iso-8859-2", "UTF-8"},
      // Unknown or missing names: the requesting window's charset.
      {"unknown.jar", {"install.js:Charset=x-no-such-set"}, "iso-8859-1", "iso-8859-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.scripts.clear();
    MakeArchive(std::string("cs/") + c.name, true, "signer", c.attributes);
    // Scripts are cleared for each case but completions pile up, so the wait is for one more than
    // were there before.
    size_t ends = g.completions.size();
    ASSERT_TRUE(SWI_StartInstall(&context, (nginx.url() + "/cs/" + c.name).c_str(), nullptr, Done, Tag(1), 0));
    ASSERT_TRUE(swtest::RunUntil([&] { return g.completions.size() == ends + 1 && Settled(); }));
    ASSERT_EQ(g.scripts.size(), 1u) << (g.alerts.empty() ? "" : g.alerts.back());
    // The bit 0x800 is masked off the window's charset, so an id with that bit matches the same id
    // without it.
    EXPECT_EQ(g.scripts[0].charset & ~0x800, I18N_CharsetIDFromName(c.scriptCharset));
    const std::string& scope = g.scripts[0].scope;
    std::string tail = scope.substr(scope.rfind('\r') + 1);
    // Names are compared through their ids, so another spelling of the same charset also passes.
    EXPECT_EQ(I18N_CharsetIDFromName(tail.c_str()), I18N_CharsetIDFromName(c.archiveCharset)) << tail;
  }
}

// Global because the free space probes capture nothing and have no other way to learn the size.
int64_t g_archiveSize = 0;

// The limit itself still asks. For an archive of 1001 bytes, 1001 * 3 / 2 is 1501 in whole numbers
// and brings the question, while 1502 does not.
TEST_F(Install, FreeSpaceOfOneAndAHalfTimesTheArchiveAsksFirst) {
  ASSERT_TRUE(StartServer()) << nginx.error();
  std::string path = MakeArchive("d.jar", true);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  g_archiveSize = st.st_size;
  // Exactly 1.5 times (an odd size: the largest space not above it).
  swi_SetFreeSpaceProbe([](const char*) { return g_archiveSize * 3 / 2; });
  g.answerYes = false;
  ASSERT_TRUE(SWI_StartInstall(&context, (nginx.url() + "/d.jar").c_str(), nullptr, Done, Tag(1), 0));
  ASSERT_TRUE(swtest::RunUntil([&] { return g.completions.size() == 1 && Settled(); }));
  ASSERT_EQ(g.questions.size(), 1u);
  EXPECT_EQ(g.questions[0],
            "Freshload warning:\n\nYou are running low on disk space.  This install may not complete successfully.  Do "
            "you want to continue?");
  EXPECT_EQ(g.completions[0].second, SWI_STOPPED);
  EXPECT_TRUE(g.scripts.empty());

  // One byte more than that, and no question.
  swi_SetFreeSpaceProbe([](const char*) { return g_archiveSize * 3 / 2 + 1; });
  // The prepared answer is still no, so an install that ends with status 0 also shows that nothing
  // was asked.
  ASSERT_TRUE(SWI_StartInstall(&context, (nginx.url() + "/d.jar").c_str(), nullptr, Done, Tag(2), 0));
  ASSERT_TRUE(swtest::RunUntil([&] { return g.completions.size() == 2 && Settled(); }));
  EXPECT_EQ(g.questions.size(), 1u);
  EXPECT_EQ(g.completions[1].second, 0);
  EXPECT_EQ(g.scripts.size(), 1u);
}

// The user's answers to the install request and who was asked.
struct Asked {
  // The value passed to PM_SetUserAnswer. As the cases below use it, 1 grants for good, 2 grants
  // for the session, 3 refuses for good and 4 refuses this once.
  int answer = 0;
  // When false, the callback reports that no dialog could be shown and sets no answer, which
  // counts as a refusal.
  bool shown = true;
  std::vector<std::string> requests;  // "principal|target|signed"
} g_asked;

TEST_F(Install, ChangesWaitForTheUserToGrantTheSignerTheRightToInstall) {
  swtest::OutsideTmp dir;
  swtest::Env home("HOME", dir.path().c_str());
  std::string plugins = dir / ".corvanis/plugins";
  std::filesystem::create_directories(plugins);
  ASSERT_TRUE(SWI_EnsureNatives()) << "Java did not start (install the Debian package default-jdk)";
  FE_SecurityOps security{};
  // Any non-null window will do, since the request callback ignores the one it is given.
  security.privilegeRequestWindow = [] { return reinterpret_cast<ViewContext*>(&g_asked); };
  security.requestPrivilegeFromUser = [](ViewContext*, const char* principal, const char*, const char* target,
                                         int isSigned) {
    g_asked.requests.push_back(std::string(principal) + "|" + target + "|" + std::to_string(isSigned));
    if (g_asked.shown) PM_SetUserAnswer(g_asked.answer);
    return g_asked.shown;
  };
  FE_InstallSecurityOps(security);

  struct Case {
    const char* signer;
    int answer;  // 0: no dialog could be shown
    bool granted;
    // Both grants and the lasting refusal are remembered for the signer, so its second install
    // adds no request. A refusal for now, or a missing dialog, is not remembered and the question
    // comes again.
    int askedAgain;  // requests the signer's second install adds
  } cases[] = {
      {"grant-session", 2, true, 0}, {"grant-always", 1, true, 0}, {"refuse-always", 3, false, 0},
      {"refuse-now", 4, false, 1},   {"no-dialog", 0, false, 1},
  };
  int serial = 20;
  // Each case has a signer of its own, so an answer remembered for one cannot decide another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signer);
    ASSERT_TRUE(pki.Issue(c.signer, std::string("/O=Example/CN=Signer ") + c.signer, "ca", serial++,
                          "keyUsage=digitalSignature\nextendedKeyUsage=codeSigning\nnsCertType=objsign",
                          {"-days", "365", "-sha1"}));
    std::string jar = MakeArchive(std::string("grant/") + c.signer + ".jar", true, c.signer);
    g_asked = Asked{c.answer, c.answer != 0, {}};
    // Two installs of the signer, each deleting two files of its own.
    std::vector<std::string> files;
    // Files 0 and 1 belong to the first install, 2 and 3 to the second; the index is install * 2 +
    // k, so install 1 with k 0 takes file 2.
    for (int i = 0; i < 4; ++i) {
      files.push_back(plugins + "/" + c.signer + std::to_string(i));
      ASSERT_TRUE(cvtest::WriteFile(files.back(), "x"));
    }
    std::vector<std::string> thrown;
    // The Java callback receives a single pointer, so the function travels inside this struct. It
    // lives on the stack, which relies on BJ_RunOnJava returning only after the callback has run.
    struct Job {
      std::function<void(JNIEnv*)> fn;
    } job{[&](JNIEnv* j) {
      jclass su = j->FindClass("corvanis/softupdate/SoftwareUpdate");
      jclass del = j->FindClass("corvanis/softupdate/InstallDelete");
      jmethodID make = j->GetMethodID(del, "<init>", "(Lcorvanis/softupdate/SoftwareUpdate;Ljava/lang/String;)V");
      jmethodID complete = j->GetMethodID(del, "NativeComplete", "()I");
      for (int install = 0; install < 2; ++install) {
        // AllocObject makes the object without running a constructor, so jarName is set by hand
        // before OpenJARFile reads it.
        jobject installer = j->AllocObject(su);
        j->SetObjectField(installer, j->GetFieldID(su, "jarName", "Ljava/lang/String;"), j->NewStringUTF(jar.c_str()));
        j->CallVoidMethod(installer, j->GetMethodID(su, "OpenJARFile", "()V"));
        if (j->ExceptionCheck()) {
          j->ExceptionClear();
          thrown.push_back("open failed");
          continue;
        }
        for (int k = 0; k < 2; ++k) {
          jobject d = j->NewObject(del, make, installer, j->NewStringUTF(files[install * 2 + k].c_str()));
          j->CallIntMethod(d, complete);
          // A refusal shows as a Java exception, not through the returned number. It must be read
          // before it is cleared, and cleared before the next JNI call.
          thrown.push_back(j->ExceptionCheck() ? "refused" : "done");
          j->ExceptionClear();
        }
        j->CallVoidMethod(installer, j->GetMethodID(su, "CloseJARFile", "()V"));
      }
    }};
    ASSERT_TRUE(BJ_RunOnJava(
        [](JRIEnv* env, void* arg) { static_cast<Job*>(arg)->fn(static_cast<JNIEnv*>(jri_JNIEnv(env))); }, &job));
    const char* each = c.granted ? "done" : "refused";
    // Two installs with two deletions each give four entries, all alike, because one answer covers
    // all the actions of an install.
    EXPECT_EQ(thrown, std::vector<std::string>(4, each));
    for (const std::string& f : files) EXPECT_EQ(std::filesystem::exists(f), !c.granted) << f;
    // Asked once for the first install, whatever its actions.
    std::string request = std::string("Signer ") + c.signer + "|SoftwareInstall|1";
    EXPECT_EQ(g_asked.requests, std::vector<std::string>(1 + c.askedAgain, request));
  }
  FE_ResetSecurityOps();
}

// Runs fn on the Java thread with an installer whose archive is open (null
// when it would not open), closing it afterwards unless fn closed it.
void WithInstaller(const std::string& jar, const std::function<void(JNIEnv*, jobject)>& fn) {
  // An empty jar name makes the open fail, and fn then runs with null. The tests use this to run
  // code on the Java thread while no install is under way.
  struct Job {
    const std::string* jar;
    const std::function<void(JNIEnv*, jobject)>* fn;
  } job{&jar, &fn};
  ASSERT_TRUE(BJ_RunOnJava(
      [](JRIEnv* env, void* arg) {
        auto* job = static_cast<Job*>(arg);
        auto* j = static_cast<JNIEnv*>(jri_JNIEnv(env));
        jclass su = j->FindClass("corvanis/softupdate/SoftwareUpdate");
        jobject installer = j->AllocObject(su);
        j->SetObjectField(installer, j->GetFieldID(su, "jarName", "Ljava/lang/String;"),
                          j->NewStringUTF(job->jar->c_str()));
        j->CallVoidMethod(installer, j->GetMethodID(su, "OpenJARFile", "()V"));
        bool opened = !j->ExceptionCheck();
        // Most JNI calls are not allowed while an exception is pending, so a failed open is noted
        // and cleared before fn runs.
        j->ExceptionClear();
        (*job->fn)(j, opened ? installer : nullptr);
        if (opened) j->CallVoidMethod(installer, j->GetMethodID(su, "CloseJARFile", "()V"));
      },
      &job));
}

// What installComponent answers for the component (status), and whether
// the registry then holds it.
std::string RecordComponent(JNIEnv* j, const char* name) {
  jclass vr = j->FindClass("corvanis/softupdate/VersionRegistry");
  jclass vi = j->FindClass("corvanis/softupdate/VersionInfo");
  jobject version = j->NewObject(vi, j->GetMethodID(vi, "<init>", "(IIIII)V"), 1, 2, 3, 4, 0);
  jint status = j->CallStaticIntMethod(
      vr,
      j->GetStaticMethodID(vr, "installComponent",
                           "(Ljava/lang/String;Ljava/lang/String;Lcorvanis/softupdate/VersionInfo;)I"),
      j->NewStringUTF(name), j->NewStringUTF("/nowhere/file"), version);
  // inRegistry answers 0 for a component it holds. The two parts of the result are independent: "0
  // recorded" is a change that took effect, "18 absent" a refusal that left no trace.
  jint present = j->CallStaticIntMethod(vr, j->GetStaticMethodID(vr, "inRegistry", "(Ljava/lang/String;)I"),
                                        j->NewStringUTF(name));
  j->ExceptionClear();
  return std::to_string(status) + (present == 0 ? " recorded" : " absent");
}

void AnswerRequests() {
  FE_SecurityOps security{};
  security.privilegeRequestWindow = [] { return reinterpret_cast<ViewContext*>(&g_asked); };
  security.requestPrivilegeFromUser = [](ViewContext*, const char* principal, const char*, const char* target,
                                         int isSigned) {
    g_asked.requests.push_back(std::string(principal) + "|" + target + "|" + std::to_string(isSigned));
    if (g_asked.shown) PM_SetUserAnswer(g_asked.answer);
    return g_asked.shown;
  };
  FE_InstallSecurityOps(security);
}

// Registry changes made outside actions (a script calling the registry
// classes itself) need a running install and its signer's grant, as
// actions do; a refusal records nothing.
TEST_F(Install, RegistryChangesOutsideActionsNeedTheSignersGrant) {
  swtest::OutsideTmp dir;
  swtest::Env home("HOME", dir.path().c_str());
  ASSERT_TRUE(SWI_EnsureNatives()) << "Java did not start (install the Debian package default-jdk)";
  // The registry's folder is set before REG_Startup, so that the registry opens in this test's own
  // directory.
  QR_SetProgramDirectory(dir.path().c_str());
  REG_Startup();
  AnswerRequests();
  ASSERT_TRUE(pki.Issue("registry", "/O=Example/CN=Signer registry", "ca", 40,
                        "keyUsage=digitalSignature\nextendedKeyUsage=codeSigning\nnsCertType=objsign",
                        {"-days", "365", "-sha1"}));
  std::string jar = MakeArchive("grant/registry.jar", true, "registry");
  std::vector<std::string> seen;
  // No install runs: refused without a question.
  g_asked = Asked{1, true, {}};
  // The prepared answer 1 would grant, so the refusal together with an empty request list shows
  // that nobody was asked.
  WithInstaller("", [&](JNIEnv* j, jobject) { seen.push_back(RecordComponent(j, "Corvanis/test/none")); });
  EXPECT_TRUE(g_asked.requests.empty());
  // The user refuses this time, then grants the next install.
  g_asked = Asked{4, true, {}};
  WithInstaller(jar, [&](JNIEnv* j, jobject installer) {
    // A fatal assertion leaves only this lambda. The entry is then missing from seen, and the
    // comparison below fails too.
    ASSERT_TRUE(installer);
    seen.push_back(RecordComponent(j, "Corvanis/test/refused"));
  });
  // Only the answer changes here, not the list of requests. The refused install adds one and the
  // granted install one for both its components, which gives the 2 checked below.
  g_asked.answer = 2;
  WithInstaller(jar, [&](JNIEnv* j, jobject installer) {
    ASSERT_TRUE(installer);
    seen.push_back(RecordComponent(j, "Corvanis/test/granted"));
    seen.push_back(RecordComponent(j, "Corvanis/test/again"));
  });
  // Once the install closed its archive, its grant is no one's.
  WithInstaller("", [&](JNIEnv* j, jobject) { seen.push_back(RecordComponent(j, "Corvanis/test/after")); });
  EXPECT_EQ(seen, (std::vector<std::string>{"18 absent", "18 absent", "0 recorded", "0 recorded", "18 absent"}));
  EXPECT_EQ(g_asked.requests.size(), 2u);

  // A script that ends with its archive still open leaves no grant behind.
  struct Job {
    std::string jar;
    std::vector<std::string>* seen;
  } job{jar, &seen};
  // WithInstaller would close the archive, so the steps are repeated here without the close. The
  // signer's grant for the session still holds, so the component is recorded.
  ASSERT_TRUE(BJ_RunOnJava(
      [](JRIEnv* env, void* arg) {
        auto* job = static_cast<Job*>(arg);
        auto* j = static_cast<JNIEnv*>(jri_JNIEnv(env));
        jclass su = j->FindClass("corvanis/softupdate/SoftwareUpdate");
        jobject installer = j->AllocObject(su);
        j->SetObjectField(installer, j->GetFieldID(su, "jarName", "Ljava/lang/String;"),
                          j->NewStringUTF(job->jar.c_str()));
        j->CallVoidMethod(installer, j->GetMethodID(su, "OpenJARFile", "()V"));
        j->ExceptionClear();
        job->seen->push_back(RecordComponent(j, "Corvanis/test/open"));
      },
      &job));
  // Closes whatever installers the script left open. Without this the next change would still find
  // a running install with a granted signer.
  swi_CloseOpenInstallers();
  WithInstaller("", [&](JNIEnv* j, jobject) { seen.push_back(RecordComponent(j, "Corvanis/test/left")); });
  EXPECT_EQ(seen.back(), "18 absent");
  EXPECT_EQ(seen[seen.size() - 2], "0 recorded");
  REG_Shutdown();
  FE_ResetSecurityOps();
}

// The signer's right to install is a target of the security pages: listed
// under the signer (named with its certificate's fingerprint), described,
// and once removed there asked again.
TEST_F(Install, TheInstallRightShowsOnTheSecurityPagesAndGoesWithThem) {
  swtest::OutsideTmp dir;
  swtest::Env home("HOME", dir.path().c_str());
  ASSERT_TRUE(SWI_EnsureNatives()) << "Java did not start (install the Debian package default-jdk)";
  QR_SetProgramDirectory(dir.path().c_str());
  REG_Startup();
  AnswerRequests();
  ASSERT_TRUE(pki.Issue("pages", "/O=Example/CN=Signer pages", "ca", 41,
                        "keyUsage=digitalSignature\nextendedKeyUsage=codeSigning\nnsCertType=objsign",
                        {"-days", "365", "-sha1"}));
  std::string jar = MakeArchive("grant/pages.jar", true, "pages");
  g_asked = Asked{1, true, {}};
  std::vector<std::string> seen;
  // Each call is a complete install of the same archive: open, record one component, close. Only
  // remembered privileges carry over from one call to the next.
  auto install = [&](const char* name) {
    WithInstaller(jar, [&](JNIEnv* j, jobject installer) {
      ASSERT_TRUE(installer);
      seen.push_back(RecordComponent(j, name));
    });
  };
  install("Corvanis/test/pages1");
  ASSERT_EQ(g_asked.requests, std::vector<std::string>{"Signer pages|SoftwareInstall|1"});

  char* all = PM_AllPrincipalsText();
  ASSERT_TRUE(all);
  std::string principals = all;
  free(all);
  size_t at = principals.find("\"Signer pages (SHA-1 ");
  ASSERT_NE(at, std::string::npos) << principals;
  // The key lies between two quotes, with at on the opening one. With quotes at 10 and 91 it has
  // 91 - 10 - 1 = 80 characters.
  std::string key = principals.substr(at + 1, principals.find('"', at + 1) - at - 1);
  // A SHA-1 fingerprint has 20 bytes: 40 hex digits and 19 separators make 59. With the 21
  // characters around it the key is 80 long.
  EXPECT_EQ(key.size(), std::string("Signer pages (SHA-1 )").size() + 59);
  char *always = nullptr, *session = nullptr, *never = nullptr;
  ASSERT_TRUE(PM_TargetsWithPrivileges(key.c_str(), &always, &session, &never));
  EXPECT_STREQ(always, "<option>SoftwareInstall</option>");
  EXPECT_STREQ(session, "");
  // The texts handed out by these calls belong to the caller and are released with free.
  free(always);
  free(session);
  free(never);
  char *parts = nullptr, *risk = nullptr;
  ASSERT_TRUE(PM_TargetDetails("SoftwareInstall", &parts, &risk));
  EXPECT_STREQ(parts, "<option>Installing and running software on the computer</option>");
  EXPECT_STREQ(risk, "high");
  free(parts);
  free(risk);

  install("Corvanis/test/pages2");
  // The grant for good still answers for the second install, so the count stays at 1 until the
  // privilege is removed.
  EXPECT_EQ(g_asked.requests.size(), 1u);
  EXPECT_TRUE(PM_RemovePrincipalPrivilege(key.c_str(), "SoftwareInstall"));
  g_asked.answer = 3;
  install("Corvanis/test/pages3");
  install("Corvanis/test/pages4");
  // After the removal pages3 asks once more and is refused for good. That refusal is remembered
  // too, so pages4 fails without a third question.
  EXPECT_EQ(g_asked.requests.size(), 2u);
  EXPECT_EQ(seen, (std::vector<std::string>{"0 recorded", "0 recorded", "18 absent", "18 absent"}));
  REG_Shutdown();
  FE_ResetSecurityOps();
}

TEST(InstallText, TheScopeTextCarriesThePathTheFlagsAndTheCharset) {
  EXPECT_EQ(SWI_AutoInstallText("/tmp/zq/a.jar", 2, "UTF-8"), "autoinstall:/tmp/zq/a.jar\rT\rF\rUTF-8");
  EXPECT_EQ(SWI_AutoInstallText("/a.jar", 1, "iso-8859-1"), "autoinstall:/a.jar\rF\rT\riso-8859-1");
  // With an empty charset the last carriage return remains, so the path, the two letters and the
  // charset keep their places for whoever splits the text.
  EXPECT_EQ(SWI_AutoInstallText("/a.jar", 3, ""), "autoinstall:/a.jar\rT\rT\r");
}

}  // namespace
