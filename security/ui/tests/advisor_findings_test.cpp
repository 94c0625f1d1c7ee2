// What the advisor finds in the window it was opened from: a composition's
// recipients and options (and OK handing the ticked options back to the
// pane), and the layers of a message the window shows, signed and encrypted
// by openssl.
#include <gtest/gtest.h>
#include "tests/support/slapd_fixture.h"
#include "tests/support/smimetest.h"

#include <sys/select.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "addrbook/containers/ldirserver.h"
#include "mail/compose/msgcompfields.h"
#include "mail/compose/msgcompose.h"
#include "mail/panes/msgpane.h"
#include "mime/mimedisp.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecomposewin.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "security/token/secb64.h"
#include "security/ui/suiadvisor.h"
#include "security/ui/suicertldap.h"
#include "security/ui/suihtmldlg.h"
#include "security/ui/suiint.h"

namespace {

// The value the page gets for one variable.
std::string VarOf(const std::string& vars, const std::string& name) {
  // The page's variables are lines such as "var sa_info_context=2;", and the value is cut between
  // the equals sign and the semicolon that ends the line, here "2". Strings keep their quotes, so
  // an empty one reads as two quote characters and cannot be mistaken for a variable that is
  // absent.
  std::string key = "var " + name + "=";
  size_t at = vars.find(key);
  if (at == std::string::npos) return "(missing)";
  at += key.size();
  return vars.substr(at, vars.find(";\n", at) - at);
}

// Starts the test's people, with their keys and certificates, anew for each test. GoogleTest calls
// TearDown even when SetUp failed, so Stop must cope with a Start that did not finish.
class AdvisorFindings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    // A failed ASSERT inside Start only returns from Start; the wrapper makes it end SetUp as
    // well, so that the test body does not run without certificates.
    ASSERT_NO_FATAL_FAILURE(people.Start());
  }
  void TearDown() override { people.Stop(); }
  smimetest::People people;
};

int SinkPut(void* data, const char* bytes, int32_t length) {
  static_cast<std::string*>(data)->append(bytes, length);
  return 0;
}
// The converter is a plain function and cannot capture, so the text it fills is reached through
// this pointer. It has to be set before the display stream opens, because SinkConverter reads it
// when it makes its stream.
std::string* g_shown = nullptr;
NetStream* SinkConverter(OutputFormat, void*, URLRecord*, ViewContext* context) {
  return NET_MakeStream(
      "sink", SinkPut, [](void*) {}, [](void*, int) {}, [](void*) { return unsigned(INT32_MAX); }, g_shown, context);
}

// The message displayed in the window, as the message window does.
void ShowInWindow(const std::string& message, ViewContext* window, const char* address) {
  // The message's rendered output ends in the sink and is not looked at. What the tests need is
  // what the display leaves behind for the window, which the advisor reads afterwards.
  for (const char* type : {"internal/parser", "*"}) NET_AddContentConverter(type, 1, nullptr, SinkConverter);
  std::string shown;
  g_shown = &shown;
  URLRecord* record = NET_AllocURLRecord(address, 0);
  record->contentType = strdup("message/rfc822");
  NetStream* stream = MIME_OpenMessageDisplayStream(1, nullptr, record, window);
  ASSERT_NE(stream, nullptr);
  EXPECT_GE(stream->putBlock(stream->data, message.data(), int32_t(message.size())), 0);
  stream->complete(stream->data);
  free(stream);
  NET_ReleaseURLRecord(record);
  // The sink's text is a local of this function, so the pointer to it must not outlive the call.
  g_shown = nullptr;
}

// The dialog engine with windows, timers and the page stream as doubles:
// the last page written is kept.
struct Dialogs {
  // These are static because the callbacks below are lambdas without captures. Two Dialogs alive
  // at once would therefore share one page and one window list; each test keeps a single one at a
  // time.
  static inline std::string page;
  static inline std::vector<ViewContext*> windows;
  Dialogs() {
    FE_WindowOps w{};
    w.newWindowContext = [](ViewContext*, URLRecord*, const char*, WindowChrome*) {
      // Closing a window does nothing here, so a context stays valid for a reply or a comparison
      // after its dialog has closed. The destructor frees them all.
      auto* c = static_cast<ViewContext*>(calloc(1, sizeof(ViewContext)));
      windows.push_back(c);
      return c;
    };
    w.closeContextWindow = [](ViewContext*) {};
    w.screenDimensions = [](ViewContext*, int32_t* width, int32_t* height) { *width = 1024, *height = 768; };
    w.readWindowChrome = [](ViewContext*, WindowChrome* chrome) { *chrome = WindowChrome{}; };
    FE_InstallWindowOps(w);
    FE_EventOps e{};
    // The timer fires inside the call that sets it. Whatever the dialog engine puts off is thus
    // done before the engine returns, and the tests need no event loop.
    e.timerAdd = [](FE_TimerCallback fn, void* closure, uint32_t) -> uint32_t {
      fn(closure);
      return 1;
    };
    FE_InstallEventOps(e);
    sui::SetStreamFactoryForTest([](ViewContext* win, URLRecord*) {
      // Each new stream starts the page over, so a search in it sees the dialog written last and
      // no leftovers of the one before.
      page.clear();
      return NET_MakeStream(
          "page",
          [](void*, const char* b, int32_t n) {
            page.append(b, size_t(n));
            return 0;
          },
          [](void*) {}, [](void*, int) {}, [](void*) { return 1u << 20; }, nullptr, win);
    });
    FE_SecurityOps dialogs{};
    // The dialog engine fills in its own entries first, and the table is installed after that; the
    // other entries stay null.
    HDLG_InstallServices(&dialogs);
    FE_InstallSecurityOps(dialogs);
  }
  ~Dialogs() {
    // Factory and tables are global to the process. Without these resets a later test would draw
    // into the doubles of this one, with its windows already freed.
    sui::SetStreamFactoryForTest(nullptr);
    FE_ResetSecurityOps();
    FE_ResetWindowOps();
    FE_ResetEventOps();
    for (ViewContext* c : windows) free(c);
    windows.clear();
    page.clear();
  }
};

const char kBody[] = "Content-Type: text/plain\n\nThe meeting is at noon.\n";
// There is no blank line at the end, so the MIME headers put behind this text join the same header
// block.
const char kFromAlice[] = "From: Alice <alice@example.com>\nTo: bob@example.com\nSubject: noon\n";

TEST_F(AdvisorFindings, AMessageShowsItsSignerItsTimeAndItsCipher) {
  // The signature leaves the body readable, which the next line relies on: it swaps "noon." for
  // "nine.", both five characters, so that the text no longer matches its signature while the
  // structure and all lengths stay as they were.
  std::string bad = people.Sign("alice", kBody, true, "");
  bad.replace(bad.find("noon."), 5, "nine.");
  // This must be built before the table below, whose fourth row inserts the sender's headers into
  // `bad` itself. Here the altered part has to go in without them.
  const std::string mixedBadInside =
      std::string(kFromAlice) +
      "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=outer\n\n--outer\nContent-Type: text/plain\n\n"
      "cover\n--outer\n" +
      bad + "\n--outer--\n";
  // The expected values are the page's script text, not numbers. In these rows a sign error of 0
  // is a good signature, 1 no signature on the message as a whole and 3 a text changed after
  // signing; the encryption array holds 0 for an encrypted message and 1 for one that is not. An
  // altered message still names its signer.
  struct Case {
    const char* name;
    std::string message;
    const char* signError;  // sa_sign_error
    const char* encryptErrors;
    bool signer;     // the signer's name, address and time are given
    bool algorithm;  // the cipher is named
  } cases[] = {
      {"signed", people.Sign("alice", kBody, true, kFromAlice), "0", "sa_init_array(1)", true, false},
      {"encrypted", people.Encrypt({"alice"}, kBody, kFromAlice), "1", "sa_init_array(0)", false, true},
      {"signed inside encrypted", people.Encrypt({"alice"}, people.Sign("alice", kBody, false, ""), kFromAlice), "0",
       "sa_init_array(0)", true, true},
      {"altered after signing", bad.insert(0, kFromAlice), "3", "sa_init_array(1)", true, false},
      // The bad signature covers only a part: the message is not signed.
      {"bad signature inside a mixed message", mixedBadInside, "1", "sa_init_array(1)", false, false},
  };
  // Every case gets an address of its own, id=10 to id=14, so that findings of an earlier message
  // cannot pass for those of the current one.
  int id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewContext window{};
    window.type = 1;
    std::string address = "mailbox:/tmp/inbox?id=" + std::to_string(id++);
    ASSERT_NO_FATAL_FAILURE(ShowInWindow(c.message, &window, address.c_str()));
    // The record the message was displayed with is already released. A new one with the same
    // address has to lead the advisor to the same findings.
    URLRecord* record = NET_AllocURLRecord(address.c_str(), 0);
    EXPECT_EQ(SUI_AdvisorContext(&window, record), 2);
    std::string vars = SUI_AdvisorVariablesFor(&window, record);
    NET_ReleaseURLRecord(record);
    EXPECT_EQ(VarOf(vars, "sa_info_context"), "2");
    EXPECT_EQ(VarOf(vars, "sa_sign_error"), c.signError) << vars;
    EXPECT_EQ(VarOf(vars, "sa_encrypt_errors"), c.encryptErrors);
    EXPECT_EQ(VarOf(vars, "sa_signer_name"), c.signer ? "\"Alice\"" : "\"\"");
    EXPECT_EQ(VarOf(vars, "sa_signer_addr"), c.signer ? "\"alice@example.com\"" : "\"\"");
    // openssl stamps the signature with the time it was made.
    std::string time = VarOf(vars, "sa_signing_time");
    // The time differs with each run, so only its length is checked. The two quotes count, which
    // leaves at least eleven characters of text.
    if (c.signer) EXPECT_GT(time.size(), 12u) << time;
    else EXPECT_EQ(time, "\"\"");
    // Triple DES has three keys of 56 effective bits each, which makes the 168.
    EXPECT_EQ(VarOf(vars, "sa_encryption_algorithm"), c.algorithm ? "\"DES-EDE3-CBC with a 168-bit key\"" : "\"\"");
    if (c.signer) {
      // The stamp's link opens the advisor on the same findings.
      Dialogs dialogs;
      // The address has its own "?", "=" and "&", so it is encoded to travel as the single value
      // of "advisor=". The added part=1 points inside the message, and the findings must still be
      // those of the whole message.
      char* encoded = NET_PercentEncode((address + "&part=1").c_str(), 1);
      SUI_OpenAdvisorFromURL(&window, (std::string("advisor=") + encoded).c_str());
      free(encoded);
      EXPECT_NE(Dialogs::page.find("var sa_signer_name=\"Alice\";"), std::string::npos);
      EXPECT_NE(Dialogs::page.find("var sa_info_context=2;"), std::string::npos);
    }
    // The window is a local made anew in each round, quite possibly at the same place in memory,
    // so what was kept for it is dropped before it goes.
    MIME_ForgetDisplayedMessage(&window);
  }
}

// The secinfo page's buttons for a signed message: View/Edit on a
// correspondent's mail certificate checks it and offers its trust; on a
// certificate not kept as someone's mail certificate, and View Certificate
// always, the plain viewer.
TEST_F(AdvisorFindings, AMessageSignersCertificateIsViewedOrEditedByItsKind) {
  const char kFromBob[] = "From: Bob <bob@example.com>\nTo: alice@example.com\nSubject: noon\n";
  ViewContext window{};
  window.type = 1;
  const std::string address = "mailbox:/tmp/inbox?id=90";
  ASSERT_NO_FATAL_FAILURE(ShowInWindow(people.Sign("bob", kBody, true, kFromBob), &window, address.c_str()));
  SecCertDB* db = SCERTDB_GetDefault();
  ASSERT_NE(db, nullptr);
  SecCertificate* bob = SCERTDB_LookupByEmail(db, "bob@example.com");
  ASSERT_NE(bob, nullptr);
  // The button names are percent-encoded because they go straight into the posted form data:
  // "View%2FEdit" arrives as "View/Edit". The first and last rows press the same button, and only
  // the trust decides which dialog opens.
  struct Case {
    uint32_t emailTrust;
    const char* button;
    const char* title;  // of the dialog the button opens
  } cases[] = {
      {STRUST_VALID_PEER, "View%2FEdit", "View/Edit A Personal Certificate"},
      {STRUST_VALID_PEER, "View%20Certificate", "View A Certificate"},
      {0, "View%2FEdit", "View A Certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button + std::to_string(c.emailTrust));
    SecTrustWords trust = {0, c.emailTrust, 0};
    // The trust is set before the advisor opens, so that both the page and the button's handler
    // work with this row's value. The reference in `bob` serves all rounds and is released once,
    // after the loop.
    ASSERT_EQ(SCERTDB_ChangeTrust(db, bob, &trust), 0);
    Dialogs dialogs;
    URLRecord* record = NET_AllocURLRecord(address.c_str(), 0);
    ASSERT_EQ(SUI_ShowSecurityAdvisor(&window, record), 0);
    NET_ReleaseURLRecord(record);
    EXPECT_NE(Dialogs::page.find("sa_button('View/Edit')"), std::string::npos);
    size_t at = Dialogs::page.find("var sa_handle = '");
    ASSERT_NE(at, std::string::npos);
    // The reply is made by hand as the page's form would send it. The marker searched for above is
    // 17 characters long, and the 32 after it are the handle that ties the reply to its open
    // dialog.
    URLRecord* post = NET_AllocURLRecord("internal-dialog-handler", 0);
    std::string data =
        "handle=" + Dialogs::page.substr(at + 17, 32) + "&submit_current_page=secinfo&button=" + c.button;
    post->postData = strdup(data.c_str());
    post->postDataLength = int32_t(data.size());
    // The advisor's window is the first of this round, because the previous Dialogs emptied the
    // list when it ended.
    HDLG_HandleDialogReply(post, Dialogs::windows.at(0));
    NET_ReleaseURLRecord(post);
    EXPECT_NE(Dialogs::page.find(c.title), std::string::npos) << Dialogs::page.substr(0, 400);
    // The page now holds what the button opened. The advisor's own title in it would mean that the
    // advisor had only been drawn again.
    EXPECT_EQ(Dialogs::page.find("Security Info</title>"), std::string::npos);
  }
  SCERT_Release(bob);
  MIME_ForgetDisplayedMessage(&window);
}

// The advisor's address with the one stored word shows the stored saying
// instead of the advisor; any other word opens the advisor.
TEST_F(AdvisorFindings, TheStoredWordShowsTheStoredSayingInstead) {
  // Static, since the alert callback cannot capture; it is cleared so that a repeated run starts
  // at zero.
  static std::vector<std::string> alerts;
  alerts.clear();
  FE_AlertOps a{};
  a.showAlert = [](ViewContext*, const char* text) { alerts.push_back(text ? text : ""); };
  FE_InstallAlertOps(a);
  ViewContext window{};
  window.type = 1;
  {
    Dialogs dialogs;
    // %61 is the letter a, so this also checks that the word is decoded before it is compared. The
    // empty page shows that no dialog was drawn besides the alert.
    SUI_OpenAdvisorFromURL(&window, "advisor=security%61dvice");
    EXPECT_TRUE(Dialogs::page.empty());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Trust is a certificate you grant yourself.");
  }
  // One letter short, one letter too many and a capital S: the word has to match as a whole and in
  // its case.
  for (const char* other : {"advisor=securityadvic", "advisor=securityadvicee", "advisor=Securityadvice"}) {
    Dialogs dialogs;
    SUI_OpenAdvisorFromURL(&window, other);
    EXPECT_NE(Dialogs::page.find("var sa_handle"), std::string::npos) << other;
  }
  EXPECT_EQ(alerts.size(), 1u);
  FE_ResetAlertOps();
}

std::vector<ViewContext*> g_updated;

TEST_F(AdvisorFindings, ACompositionGivesEachRecipientItsStatusAndOkSetsTheTickedOptions) {
  FE_ComposeWindowOps ops{};
  ops.updateComposeSecurityOption = [](ViewContext* c) { g_updated.push_back(c); };
  FE_InstallComposeWindowOps(ops);
  ViewContext window{};
  window.type = VC_Compose;
  MSG_CompositionFields fields;
  // The pane is tied to the window here, and that is how the advisor finds it: the calls below
  // pass only the window and no URL record.
  MSG_Pane* pane = MSG_NewComposePaneWithFields(&window, nullptr, nullptr, &fields, nullptr);
  ASSERT_NE(pane, nullptr);
  MSG_SetComposeField(pane, MSG_FieldTo, "Bob <bob@example.com>, carol@example.com");
  MSG_SetComposeField(pane, MSG_FieldCc, "bob@example.com");
  MSG_SetComposeField(pane, MSG_FieldNewsgroups, "local.test");
  MSG_SetComposeOption(pane, MSG_OptSign, true);

  std::string vars = SUI_AdvisorVariablesFor(&window, nullptr);
  EXPECT_EQ(VarOf(vars, "sa_info_context"), "1");
  // Bob once, though named twice; Carol has no certificate; a newsgroup
  // cannot be encrypted to.
  EXPECT_EQ(VarOf(vars, "sa_dest_names"), "sa_init_array(\"bob@example.com\",\"carol@example.com\",\"local.test\")");
  // The statuses stand in the order of the names above: 0 for Bob, whose certificate can be used,
  // 2 for Carol, who has none, and 6 for the newsgroup.
  EXPECT_EQ(VarOf(vars, "sa_encrypt_errors"), "sa_init_array(0,2,6)");
  EXPECT_EQ(VarOf(vars, "sa_encrypt_this"), "false");
  EXPECT_EQ(VarOf(vars, "sa_sign_this"), "true");

  // Nobody to send to: the single status 1.
  MSG_SetComposeField(pane, MSG_FieldTo, "");
  MSG_SetComposeField(pane, MSG_FieldCc, "");
  MSG_SetComposeField(pane, MSG_FieldNewsgroups, "");
  EXPECT_EQ(VarOf(SUI_AdvisorVariablesFor(&window, nullptr), "sa_encrypt_errors"), "sa_init_array(1)");
  MSG_SetComposeField(pane, MSG_FieldTo, "carol@example.com");
  // Signing is turned off again, so that the reply below must switch on encryption and nothing
  // else.
  MSG_SetComposeOption(pane, MSG_OptSign, false);

  // The advisor opens over the window; ticking Encrypt this message and OK
  // turn the pane's option on and refresh the window's buttons.
  Dialogs dialogs;
  std::string& page = Dialogs::page;
  std::vector<ViewContext*>& windows = Dialogs::windows;
  ASSERT_EQ(SUI_ShowSecurityAdvisor(&window, nullptr), 0);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_NE(page.find("var sa_dest_names=sa_init_array(\"carol@example.com\");"), std::string::npos);
  EXPECT_NE(page.find("Encrypt this message"), std::string::npos);
  size_t at = page.find("var sa_handle = '");
  ASSERT_NE(at, std::string::npos);
  URLRecord* post = NET_AllocURLRecord("internal-dialog-handler", 0);
  // A form sends nothing for a box that is not ticked. The data therefore has a field for
  // encryption and none for signing, and signing must still read false afterwards. Carol's missing
  // certificate does not keep the option from being set.
  std::string data = "handle=" + page.substr(at + 17, 32) +
                     "&submit_current_page=secinfo&submit_this_shown=true&submit_encrypt_this=true&button=OK";
  post->postData = strdup(data.c_str());
  post->postDataLength = int32_t(data.size());
  HDLG_HandleDialogReply(post, windows[0]);
  NET_ReleaseURLRecord(post);
  EXPECT_TRUE(MSG_GetComposeOption(pane, MSG_OptEncrypt));
  EXPECT_FALSE(MSG_GetComposeOption(pane, MSG_OptSign));
  ASSERT_EQ(g_updated.size(), 1u);
  // The refresh has to name the compose window, not the dialog's window that the reply came from.
  EXPECT_EQ(g_updated[0], &window);
  FE_ResetComposeWindowOps();
  delete pane;
}

// Get Certificates... looks the recipients up in the directories: Carol,
// who had no certificate, is found on slapd, and once her certificate is
// saved the advisor finds it usable.
TEST_F(AdvisorFindings, GetCertificatesFindsARecipientInTheDirectory) {
  // This issues the certificate among the test's key files only. The certificate database does not
  // have it yet, which the status 2 checked further down confirms.
  ASSERT_TRUE(people.pki.Issue("carol", "/O=Example/CN=Carol/emailAddress=carol@example.com", "ca", 9,
                               smimetest::kUserExt, {"-days", "365", "-sha1"}));
  std::vector<uint8_t> der = people.pki.Der("carol");
  char* encoded = SB64_Encode(der.data(), uint32_t(der.size()));
  ASSERT_NE(encoded, nullptr);
  std::string value = encoded;
  SMEM_Free(encoded);
  // In LDIF a line that goes on from the one before starts with a blank. "AB", newline, "CD" has
  // its newline at 2; the blank goes in at 3 and the search resumes at 4, behind it.
  for (size_t at = value.find('\n'); at != std::string::npos; at = value.find('\n', at + 2)) value.insert(at + 1, " ");
  ldtest::Slapd slapd;
  ldtest::Slapd::Config cfg;
  // The double colon after userCertificate;binary marks a base64 value. The mail attribute is the
  // one the look-up below searches by.
  cfg.ldif =
      "dn: dc=example,dc=com\nobjectClass: dcObject\nobjectClass: organization\no: Example\ndc: example\n\n"
      "dn: cn=Carol,dc=example,dc=com\nobjectClass: inetOrgPerson\ncn: Carol\nsn: C\nmail: carol@example.com\n"
      "userCertificate;binary:: " +
      value + "\n\n";
  if (!slapd.Start(cfg)) GTEST_FAIL() << slapd.error();
  PREF_WriteString("ldap_2.servers.hubvale.description", "Test Directory");
  PREF_WriteString("ldap_2.servers.hubvale.serverName", "127.0.0.1");
  PREF_WriteInt("ldap_2.servers.hubvale.port", slapd.port());
  PREF_WriteString("ldap_2.servers.hubvale.searchBase", "dc=example,dc=com");
  // The server list is dropped after the preferences are written, so that the next use builds it
  // with the test directory in it.
  LDIR_FreeServerList();

  ViewContext window{};
  window.type = VC_Compose;
  MSG_CompositionFields fields;
  MSG_Pane* pane = MSG_NewComposePaneWithFields(&window, nullptr, nullptr, &fields, nullptr);
  ASSERT_NE(pane, nullptr);
  MSG_SetComposeField(pane, MSG_FieldTo, "Carol <carol@example.com>");
  EXPECT_EQ(VarOf(SUI_AdvisorVariablesFor(&window, nullptr), "sa_encrypt_errors"), "sa_init_array(2)");

  {
    // The button opens the search for the recipients, on the directory.
    Dialogs dialogs;
    ASSERT_EQ(SUI_ShowSecurityAdvisor(&window, nullptr), 0);
    size_t at = Dialogs::page.find("var sa_handle = '");
    ASSERT_NE(at, std::string::npos);
    URLRecord* post = NET_AllocURLRecord("internal-dialog-handler", 0);
    std::string data =
        "handle=" + Dialogs::page.substr(at + 17, 32) + "&submit_current_page=secinfo&button=Get%20Certificates...";
    post->postData = strdup(data.c_str());
    post->postDataLength = int32_t(data.size());
    HDLG_HandleDialogReply(post, Dialogs::windows.at(0));
    NET_ReleaseURLRecord(post);
    // The option shows that the directory was read from the preferences, and the address that the
    // recipient was carried over into the search.
    EXPECT_NE(Dialogs::page.find("<OPTION>Test Directory"), std::string::npos) << Dialogs::page;
    EXPECT_NE(Dialogs::page.find("carol@example.com"), std::string::npos);
  }

  // The look-up the dialog's Search starts, as the network library polls it.
  CertLookupRequest* r =
      SUI_NewCertLookupRequest(&window, &window, "127.0.0.1", slapd.port(), "dc=example,dc=com", "mail", false, 1);
  ASSERT_EQ(SUI_SplitSearchNames(r, "carol@example.com", 1), 0);
  // The callback does nothing, so the request stays alive for SUI_SaveFoundCerts and is deleted by
  // the test itself.
  r->done = [](CertLookupRequest*, int) {};
  URLRecord* record = NET_AllocURLRecord("internal-certldap", 0);
  // The record only carries the request into the start call. It is released right after, and the
  // polling goes on with the returned state alone.
  record->ownerData = r;
  void* state = SUI_CertLookupStart(record, &window);
  NET_ReleaseURLRecord(record);
  ASSERT_NE(state, nullptr);
  int rc = 0;
  // A result of 0 means that the look-up wants another round. The limit on rounds and the
  // ten-second wait turn a silent server into a failed check on rc instead of a test that hangs.
  for (int rounds = 0; rounds < 1000 && rc == 0; rounds++) {
    rc = SUI_CertLookupProcess(state);
    if (rc != 0) break;
    fd_set in;
    // Both the set and the wait are built anew each round, because select() overwrites the set and
    // may change the time as well.
    FD_ZERO(&in);
    FD_SET(r->socket, &in);
    timeval wait = {10, 0};
    if (select(r->socket + 1, &in, nullptr, nullptr, &wait) <= 0) break;
  }
  ASSERT_EQ(rc, 1);
  EXPECT_EQ(SUI_SaveFoundCerts(r), 1);
  delete r;
  // The same question that gave 2 before the look-up now gives 0, with nothing changed but the
  // saved certificate.
  EXPECT_EQ(VarOf(SUI_AdvisorVariablesFor(&window, nullptr), "sa_encrypt_errors"), "sa_init_array(0)");
  delete pane;
  // Later tests must not find a directory whose server has stopped, so the preferences are cleared
  // first and the list built from them is dropped after that.
  for (const char* key : {"description", "serverName", "port", "searchBase"})
    PREF_ClearUserPref((std::string("ldap_2.servers.hubvale.") + key).c_str());
  LDIR_FreeServerList();
}

}  // namespace
