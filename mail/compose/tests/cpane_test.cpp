// The composition pane: the defaults a new message, reply or forward gets,
// the warnings before sending, the addressing rows, and sending, sending
// later and saving drafts through a real SMTP server and local folders read
// back by python3's email and mailbox packages.
#include <gtest/gtest.h>
#include "mail/compose/tests/send_fixture.h"

#include <sys/stat.h>

#include <cstring>
#include <random>

#include "history/shentry.h"
#include "mail/compose/msgcompfields.h"
#include "mail/compose/msgcompose.h"
#include "mail/compose/msgcpane.h"
#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgcmd.h"
#include "mail/panes/msgfpane.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgmpane.h"
#include "mail/panes/msgprefs.h"
#include "mail/panes/msgtpane.h"
#include "mail/protocols/mailbox/mailbox.h"
#include "mail/protocols/mpservices.h"
#include "mail/protocols/smtp.h"
#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msgaddr.h"
#include "mail/store/msghdr.h"
#include "mail/store/msgview.h"
#include "mime/mimedisp.h"
#include "mime/mimehdrs.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/fewindows.h"

namespace {
// State the front-end doubles share with the tests. PaneTest::SetUp empties the signature and
// zeroes the count of destroyed panes, so no test sees what an earlier one left.
std::string gSignature;
int gFieldsChanged = 0, gPanesDestroyed = 0;
}  // namespace

// The window's alerts reach the recording context of the fixture.
static void SlotShowAlert(ViewContext* context, const char* text) {
  // A context without an alert slot drops the text, so a test can count only alerts raised on a
  // context that records them.
  if (context && context->ops && context->ops->showAlert) context->ops->showAlert(context, text);
}

// The alert table gets this binary's doubles.
static const FE_AtStart kAlertDoubles([] {
  FE_AlertOps ops = {};
  ops.showAlert = SlotShowAlert;
  FE_InstallAlertOps(ops);
});
// The pointer goes into gSignature and dies when that string changes, so tests set the signature
// before they open a pane.
static const char* TestSignatureText() { return gSignature.c_str(); }
static void TestComposeFieldsChanged(MSG_Pane*) { gFieldsChanged++; }
static void TestComposePaneDestroyed(MSG_Pane*) { gPanesDestroyed++; }
// While set, the window loads what it is asked to through the network
// library, as the program's window does; otherwise it refuses.
bool gWindowLoads = false;
// Returns -1 while loading is off, so a test that does not expect a load cannot start one by
// accident.
static int TestOpenURLInContext(ViewContext* context, URLRecord* url) {
  if (!gWindowLoads) return -1;
  // This reference keeps the record alive during the load; the exit callback below gives it back.
  NET_RetainURLRecord(url);
  return NET_BeginURLLoad(url, 65, context, [](URLRecord* r, int32_t, ViewContext*) { NET_ReleaseURLRecord(r); });
}
// The window the openers ask for: what it was given is recorded.
namespace {
// Values are copied out of the fields, so they can be checked after the opener has returned. Kind
// starts at -1 to tell "not called" from a real kind; tests assign {} to it before each opener.
struct Opened {
  int calls = 0;
  bool encrypt = false, sign = false, vcard = false;
  std::string subject, attachment, body, defaultBody;
  int kind = -1;
} gOpened;
}  // namespace
static void* TestOpenComposeWindow(ViewContext* context, void* fields, const char* body, int kind) {
  // A test that wants a real pane sets gComposeWindow, which then handles the call instead and
  // leaves gOpened untouched.
  if (composetest::gComposeWindow) return composetest::gComposeWindow(context, fields, body, kind);
  auto* f = static_cast<MSG_CompositionFields*>(fields);
  gOpened.calls++;
  gOpened.encrypt = f->Encrypt();
  gOpened.sign = f->Sign();
  gOpened.vcard = f->AttachVCard();
  gOpened.subject = f->SubjectText();
  gOpened.attachment = f->AttachmentsText();
  gOpened.defaultBody = f->DefaultBodyText();
  // Keeps a null body apart from an empty one; MSG_StartNewMessage is expected to pass null.
  gOpened.body = body ? body : "(null)";
  gOpened.kind = kind;
  // Null tells the opener that no pane came into being, which
  // NewMessageCommandOpensOneWindowFromEachPane sees as -207.
  return nullptr;
}

namespace composetest {
namespace {

// Turns null into an empty string so that a field can be compared as std::string; a missing field
// and an empty one look the same afterwards.
std::string OrNull(const char* s) { return s ? s : ""; }

// Fixture that owns one composition pane and the preferences object it works with. A test that
// lets the pane be destroyed elsewhere, as MSG_ComposeDeliveryFinished does when it returns 1,
// must set cpane to null, or TearDown deletes it a second time.
struct PaneTest : SendTest {
  MSG_Prefs* prefs = nullptr;
  MSG_CompositionPane* cpane = nullptr;
  void SetUp() override {
    SendTest::SetUp();
    gSignature.clear();
    gPanesDestroyed = 0;
    // Preferences outlive a single test, so those that fill in copies, organization and reply
    // address go back to their defaults here.
    for (const char* name : {"mail.cc_self", "mail.use_default_cc", "mail.default_cc", "mail.use_fcc",
                             "mail.identity.organization", "mail.identity.reply_to", "mail.default_fcc"})
      PREF_ClearUserPref(name);
    // Drafts and templates go under the test's own directory, where the tests read them back as
    // mailbox files.
    PREF_WriteString("mail.default_drafts", (dir / "Drafts").c_str());
    PREF_WriteString("mail.default_templates", (dir / "Templates").c_str());
    // Without this a successful send would also file a copy; CopyFolderTest clears the preference
    // to get the copies back.
    PREF_WriteBool("mail.use_fcc", false);
    // Made after the preferences above are written. DefaultsOfKindRowsSignatureAndCopies likewise
    // makes a new one after each change.
    prefs = new MSG_Prefs;
  }
  void TearDown() override {
    // The pane was built on prefs, so it goes first; both go before the base fixture is torn down.
    delete cpane;
    delete prefs;
    SendTest::TearDown();
  }
  // Replaces the current pane by one made from these fields and deletes the fields, so the caller
  // must not use them afterwards. The pane gets no master, so tests that need the folder tree
  // build theirs by hand.
  MSG_CompositionPane* Open(MSG_CompositionFields* fields) {
    delete cpane;
    cpane = new MSG_CompositionPane(&context, &context, prefs, fields, nullptr);
    delete fields;
    return cpane;
  }
  // Runs the network library until the pane's delivery has reported.
  void RunUntilDelivered() {
    // Needs both an idle pane and a complete set of attachments. After a failed fetch the second
    // part stays false, so tests of such failures wait on conditions of their own. With no send
    // under way it simply waits for the fetch.
    RunUntil(
        [](void* p) {
          return !static_cast<MSG_CompositionPane*>(p)->IsBusy() &&
                 static_cast<MSG_CompositionPane*>(p)->AllAttachmentsFetched();
        },
        cpane);
  }
};

// Each call resumes after the warning the user accepted; -441 skips the
// duplicate, empty-body and subject checks.
TEST_F(PaneTest, WarningsComeInOrderAndResumeAfterTheAcceptedOne) {
  MSG_CompositionFields* fields = Fields();
  // A subject of blanks counts as missing, which gives -441 once the untouched body (-437) has
  // been accepted.
  fields->SetSubjectText("  \t");
  fields->SetNewsgroupsText("a:b");
  fields->SetFollowupToText("x y");
  Open(fields);
  EXPECT_EQ(cpane->CheckBeforeSend(0), -437);  // body as it was opened
  EXPECT_EQ(cpane->CheckBeforeSend(-437), -441);
  // Passing -441 goes straight on to the newsgroups, where "a:b" fails because of the colon.
  EXPECT_EQ(MSG_CheckComposeBeforeSend(cpane, -441), 15444);
  EXPECT_EQ(cpane->CheckBeforeSend(15444), 0);  // blanks pass in Followup-To
  // 15457 is the last warning in the order, so accepting it leaves nothing to check.
  EXPECT_EQ(cpane->CheckBeforeSend(15457), 0);

  // With body and subject filled in, a check from 0 runs through to the newsgroups, so the table
  // below sees the group checks alone.
  cpane->SetBodyText("typed");
  cpane->SetFieldText(MSG_FieldSubject, "Hi");
  EXPECT_EQ(cpane->CheckBeforeSend(0), 15444);
  // Comma and blank may separate groups, and + / = ? _ - may stand in a name, while colon,
  // semicolon and exclamation mark may not. In the last row both fields are bad and 15444 wins, so
  // Newsgroups is checked before Followup-To.
  struct {
    const char *groups, *followup;
    int expected;
  } cases[] = {{"comp.lang.c, alt.test", "", 0},
               {"a+b/c=d?e_f-1", "", 0},
               {"a:b", "", 15444},
               {"ok.group", "bad;group", 15457},
               {"grp!", "bad;group", 15444}};
  for (const auto& c : cases) {
    cpane->SetFieldText(MSG_FieldNewsgroups, c.groups);
    cpane->SetFieldText(MSG_FieldFollowupTo, c.followup);
    EXPECT_EQ(cpane->CheckBeforeSend(0), c.expected) << c.groups << " / " << c.followup;
  }
  // A null pane has nothing to warn about and gives 0.
  EXPECT_EQ(MSG_CheckComposeBeforeSend(nullptr, 0), 0);
}

TEST_F(PaneTest, CopyNamingTheOutboxIsClearedWithTheAlert) {
  // The caller owns this string and frees it at the end of the test.
  char* queue = prefs->SpecialFolderLocation(0x800);
  ASSERT_TRUE(queue);
  MSG_CompositionFields* fields = Fields();
  fields->SetFccText(queue);
  Open(fields);
  EXPECT_STREQ(cpane->FieldText(MSG_FieldFcc), "");
  // The first half of the alert depends on the name the folder goes by: 15150 if it is "Outbox" in
  // any case, otherwise 14587. The expected text is put together the same way, so the test holds
  // for either name.
  const char* name = MSG_LocalizedFolderName(0x800);
  std::string expected =
      std::string(FE_MessageText(strcasecmp(name, "Outbox") == 0 ? 15150 : 14587)) + FE_MessageText(14588);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], expected);
  // Another copy folder stays.
  fields = Fields();
  // The alert count stays at 1 below because alerts add up over the test: this second pane must
  // raise none.
  fields->SetFccText((dir / "Sent").c_str());
  Open(fields);
  EXPECT_EQ(cpane->FieldText(MSG_FieldFcc), dir / "Sent");
  EXPECT_EQ(alerts.size(), 1u);
  free(queue);
}

TEST_F(PaneTest, DefaultsOfKindRowsSignatureAndCopies) {
  // The kind follows from which fields are filled. Without references it is 51, or 48 with a
  // newsgroup. With references, To alone gives 52, To and Cc 53, a newsgroup alone 49, and To with
  // a newsgroup 50.
  struct {
    const char *to, *cc, *groups, *refs;
    int32_t kind, rows;  // rows: the bits 4 (To) and 64 (Newsgroups) of the mask
  } kinds[] = {
      {"", "", "", "", 51, 4},          {"", "", "n.g", "", 48, 64},
      {"a@x", "", "", "<r@x>", 52, 4},  {"a@x", "b@x", "", "<r@x>", 53, 4},
      {"", "", "n.g", "<r@x>", 49, 64}, {"a@x", "", "n.g", "<r@x>", 50, 68},
  };
  for (const auto& k : kinds) {
    MSG_CompositionFields* f = Fields(k.to);
    f->SetCcText(k.cc);
    f->SetNewsgroupsText(k.groups);
    f->SetReferencesText(k.refs);
    Open(f);
    EXPECT_EQ(cpane->CompositionKind(), k.kind) << k.to << "|" << k.groups << "|" << k.refs;
    // 68 is 64 + 4, so the mask keeps just the Newsgroups and To bits. With both filled, both rows
    // show; with neither, To shows, so a new message has a row to type in.
    EXPECT_EQ(cpane->DefaultShownHeaders() & 68, k.rows) << k.kind;
    EXPECT_EQ(cpane->DefaultShownHeaders() & (256 | 8), 256 | 8);
  }

  // A signature that starts with "-- " is used as it is. "--Ann" lacks the blank and "Ann" the
  // dashes, so both get a "-- " line in front.
  struct {
    const char* signature;
    const char* body;
  } signatures[] = {{"-- Ann\n", "\n-- Ann\n"}, {"--Ann\n", "\n-- \n--Ann\n"}, {"Ann\n", "\n-- \nAnn\n"}};
  for (const auto& s : signatures) {
    gSignature = s.signature;
    MSG_CompositionFields* f = Fields();
    f->SetDefaultBodyText("page");
    Open(f);
    // The default body gets a newline, then the signature part begins with one of its own, so
    // "page" and "-- Ann" end up as "page", an empty line and "-- Ann".
    EXPECT_EQ(cpane->BodyText(), std::string("page\n") + s.body) << s.signature;
  }
  // Later panes of this test are opened without a signature.
  gSignature.clear();

  // The user's own address comes first and the default copy follows after a comma. The default
  // counts only if its switch is on: the last row has an address but leaves Bcc empty.
  struct {
    bool self, useDefault;
    const char* copy;
    const char* bcc;
  } copies[] = {{true, false, "", "ann@example.com"},
                {true, true, "", "ann@example.com"},
                {true, true, "boss@x.test", "ann@example.com, boss@x.test"},
                {false, true, "boss@x.test", "boss@x.test"},
                {false, false, "boss@x.test", ""}};
  for (const auto& c : copies) {
    PREF_WriteBool("mail.cc_self", c.self);
    PREF_WriteBool("mail.use_default_cc", c.useDefault);
    PREF_WriteString("mail.default_cc", c.copy);
    // Open would delete the old pane too, but only after the preferences object it was built on
    // had gone.
    delete cpane;
    cpane = nullptr;
    delete prefs;
    prefs = new MSG_Prefs;
    Open(Fields());
    EXPECT_STREQ(cpane->FieldText(MSG_FieldBcc), c.bcc) << c.self << c.useDefault << c.copy;
  }
}

TEST_F(PaneTest, AddressingRowsSplitMergeAndCommitBack) {
  MSG_CompositionFields* f = Fields("Bob <bob@x.test>, carol@x.test");
  // The comma inside the quotes belongs to the name and must not split the address. So the rows
  // are 2 for To, 1 for Cc and 2 for Newsgroups, 5 in all.
  f->SetCcText("\"Lee, Ann\" <ann@x.test>");
  f->SetNewsgroupsText("a.b, c.d");
  Open(f);
  MSG_HeaderEntry* pairs = nullptr;
  int n = MSG_GetAddressingFields(cpane, &pairs);
  ASSERT_EQ(n, 5);
  std::vector<std::pair<uint32_t, std::string>> got;
  for (int i = 0; i < n; i++) got.emplace_back(pairs[i].header, pairs[i].text);
  std::vector<std::pair<uint32_t, std::string>> want = {
      {4, "Bob <bob@x.test>"}, {4, "carol@x.test"}, {8, "\"Lee, Ann\" <ann@x.test>"}, {64, "a.b"}, {64, "c.d"}};
  EXPECT_EQ(got, want);

  // Rows as a window shows them: To a, Cc b, To c, an empty row.
  MSG_HeaderEntry rows[4] = {
      {4, strdup("a@x.test")}, {8, strdup("b@x.test")}, {4, strdup("c@x.test")}, {16, strdup("")}};
  MSG_HeaderEntry* merged = nullptr;
  int m = MSG_MergeHeaderPairs(rows, 4, &merged);
  ASSERT_EQ(m, 2);
  EXPECT_EQ(merged[0].header, 4u);
  EXPECT_STREQ(merged[0].text, "a@x.test,c@x.test");
  EXPECT_EQ(merged[1].header, 8u);
  // The merged entries are still used below, so they must not point into these rows.
  for (MSG_HeaderEntry& r : rows) free(r.text);
  // Cleared first because the merged rows hold no newsgroups; the old groups would otherwise have
  // to be removed by the setter.
  MSG_ClearAddressingFields(cpane);
  EXPECT_STREQ(cpane->FieldText(MSG_FieldNewsgroups), "");
  EXPECT_EQ(MSG_SetAddressingFields(cpane, merged, m), 0);
  EXPECT_STREQ(cpane->FieldText(MSG_FieldTo), "a@x.test,c@x.test");
  EXPECT_STREQ(cpane->FieldText(MSG_FieldCc), "b@x.test");
  MSG_FreeHeaderEntries(pairs, n);

  // Groups typed as news addresses: one server gives the group names and the
  // posting address; two keep the text and tell the window once.
  cpane->SetFieldText(MSG_FieldNewsgroups, "news://h.test/x, news://h.test/y");
  EXPECT_STREQ(cpane->FieldText(MSG_FieldNewsgroups), "x, y");
  EXPECT_STREQ(cpane->FieldText(MSG_FieldNewsPostUrl), "news://h.test/");
  EXPECT_TRUE(alerts.empty());
  // The posting address of the first case is emptied so that it cannot influence how the next text
  // is taken.
  cpane->SetFieldText(MSG_FieldNewsPostUrl, "");
  cpane->SetFieldText(MSG_FieldNewsgroups, "news://a.test/x news://b.test/y");
  EXPECT_STREQ(cpane->FieldText(MSG_FieldNewsgroups), "news://a.test/x news://b.test/y");
  EXPECT_EQ(alerts.size(), 1u);
}

TEST_F(PaneTest, AttachmentSummaryCutsLongNames) {
  Open(Fields());
  // The 26-character name is cut to its first 6 and last 6 characters around three dots:
  // "averyv...e.html". An index.html shows its directory instead, a mailbox address shows as a
  // message, %20 is decoded, and an address without a slash is shown whole.
  std::vector<std::string> urls = {"http://h/dir/averyveryverylongname.html", "http://h/docs/index.html",
                                   "mailbox:/x?id=1", "http://h/a%20b.txt", "noslash"};
  // Five addresses in six entries: the last stays zeroed and ends the list.
  MSG_AttachmentSpec specs[6] = {};
  for (size_t i = 0; i < urls.size(); i++) specs[i].url = urls[i].c_str();
  // Only the names are read here; no fetch is wanted.
  specs[0].realName = nullptr;
  cpane->AdoptFetchedAttachments(specs, std::vector<MSG_FetchedAttachment>(1).data(), 5);
  EXPECT_STREQ(cpane->AttachmentSummaryText(), "averyv...e.html; docs/; <message>; a b.txt; noslash");
  EXPECT_STREQ(MSG_GetComposeField(cpane, MSG_FieldAttachments), cpane->AttachmentSummaryText());
}

// A message typed into the pane reaches the server as the user wrote it.
TEST_F(PaneTest, SendReachesTheServerAndTheMessageParses) {
  // Listens on a local port of its own and keeps what it receives as a maildir, which the Python
  // check reads back.
  SmtpSink sink;
  std::string why;
  ASSERT_TRUE(sink.Start(&why)) << why;
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(sink.port())).c_str());
  const std::string file = dir / "data.bin";
  std::string bytes(2000, '\0');
  // The fixed seed gives the same bytes in each run. Random bytes include NULs, high bytes and
  // line ends, so damage by the transfer encoding would show in the comparison.
  std::mt19937 random(3);
  for (char& c : bytes) c = char(random());
  cvtest::WriteFile(file, bytes);

  Open(Fields("bob@x.test"));
  MSG_SetComposeField(cpane, MSG_FieldCc, "carol@x.test");
  MSG_SetComposeField(cpane, MSG_FieldBcc, "dave@x.test");
  MSG_SetComposeField(cpane, MSG_FieldSubject, "Typed subject");
  MSG_SetComposeField(cpane, MSG_FieldPriority, "High");
  MSG_SetComposeBody(cpane, "Hello Bob,\nthe file is attached.\n");
  std::string url = "file://" + file;
  // The second entry stays zeroed and marks the end of the list.
  MSG_AttachmentSpec specs[2] = {};
  specs[0].url = url.c_str();
  specs[0].overrideType = "application/octet-stream";
  ASSERT_EQ(MSG_SetComposeAttachments(cpane, specs), 0);
  // Sent while the file is still being fetched: it goes once the fetch ends.
  ASSERT_FALSE(MSG_AttachmentsFetched(cpane));
  EXPECT_EQ(cpane->SendNow(), 0);
  EXPECT_TRUE(MSG_DeliveryInProgress(cpane));
  RunUntilDelivered();
  EXPECT_TRUE(MSG_AttachmentsFetched(cpane));
  EXPECT_EQ(cpane->LastDeliveryStatus(), 0) << (alerts.empty() ? "" : alerts[0]);
  EXPECT_TRUE(alerts.empty());
  // The pane can report before the server has stored the message, so this waits up to 10 seconds
  // (100 times 0.1) for it.
  for (int i = 0; i < 100 && sink.Messages().empty(); i++) usleep(100000);
  std::vector<std::string> messages = sink.Messages();
  ASSERT_EQ(messages.size(), 1u);
  // The Bcc address must be among the envelope's recipients, while the Python check expects no Bcc
  // header in the message itself.
  EXPECT_NE(messages[0].find("X-RcptTo: bob@x.test, carol@x.test, dave@x.test"), std::string::npos) << messages[0];
  // Python's parser decodes the message independently of the program's own MIME code. It prints
  // the headers, the first body line, whether the attachment equals the file byte for byte, and
  // the defects found.
  const char kCheck[] = R"PY(
import email, email.policy, mailbox, sys
m = list(mailbox.Maildir(sys.argv[1], factory=None, create=False))[0]
e = email.message_from_bytes(m.as_bytes(), policy=email.policy.compat32)
bad = [p.defects for p in e.walk() if p.defects]
parts = [p for p in e.walk() if not p.is_multipart()]
body = parts[0].get_payload(decode=True).decode().replace('\r\n', '\n')
data = parts[1].get_payload(decode=True) if len(parts) > 1 else b''
print("|".join([str(e['To']), str(e['Cc']), str(e['Subject']), str(e['X-Priority']), str(e['Bcc']),
                body.split('\n')[0], str(data == open(sys.argv[2], 'rb').read()), repr(bad)]))
)PY";
  // The priority typed as "High" goes out as "2 (High)"; the empty list at the end means the
  // parser found no defects.
  EXPECT_EQ(RunPython(kCheck, {sink.box(), file}),
            "bob@x.test|carol@x.test|Typed subject|2 (High)|None|Hello Bob,|True|[]");
  // A successful delivery ends the pane.
  EXPECT_EQ(MSG_ComposeDeliveryFinished(cpane), 1);
  // The pane has destroyed itself, so the fixture must forget it.
  cpane = nullptr;
  EXPECT_EQ(gPanesDestroyed, 1);
}

// The attachment list may change while its files are being fetched (a
// file added, one removed): the message goes with the list as it is at the
// send, each file once.
TEST_F(PaneTest, AttachmentsChangedDuringTheFetchGoAsTheListIsAtTheSend) {
  struct Case {
    std::vector<std::string> first, second;
    std::string sent;
  };
  // The rows cover one file added, two added, and the first of two removed while the fetch is
  // under way.
  const Case cases[] = {{{"a.txt"}, {"a.txt", "b.txt"}, "a.txt,b.txt"},
                        {{"a.txt"}, {"a.txt", "b.txt", "c.txt"}, "a.txt,b.txt,c.txt"},
                        {{"a.txt", "b.txt"}, {"b.txt"}, "b.txt"}};
  for (const Case& c : cases) {
    Open(Fields());
    cpane->SetBodyText("text");
    SmtpSink sink;
    std::string why;
    ASSERT_TRUE(sink.Start(&why)) << why;
    NET_SetSmtpServer(("127.0.0.1:" + std::to_string(sink.port())).c_str());
    // Writes the named files and hands their addresses to the pane as a new, complete attachment
    // list. It serves for both the first list and the changed one.
    auto attach = [&](const std::vector<std::string>& names) {
      std::vector<std::string> urls;
      for (const std::string& name : names) {
        cvtest::WriteFile(dir / name, name + "\n");
        urls.push_back("file://" + (dir / name));
      }
      // One entry more than there are files, to end the list. The pointers are taken after urls is
      // complete, because a growing vector moves its strings and would leave earlier pointers
      // dangling.
      std::vector<MSG_AttachmentSpec> specs(urls.size() + 1);
      for (size_t i = 0; i < urls.size(); i++) specs[i].url = urls[i].c_str();
      MSG_SetComposeAttachments(cpane, specs.data());
    };
    attach(c.first);
    // The second list must arrive while the first is still being fetched, or the case tests
    // nothing.
    ASSERT_TRUE(cpane->IsDownloading());
    attach(c.second);
    EXPECT_EQ(cpane->SendNow(), 0);
    RunUntilDelivered();
    ASSERT_EQ(cpane->LastDeliveryStatus(), 0) << (alerts.empty() ? "" : alerts[0]);
    for (int i = 0; i < 100 && sink.Messages().empty(); i++) usleep(100000);
    // The body part has no file name and prints as "None", so the slice cuts off the leading
    // "None," and leaves the attachments' names in order.
    const char kNames[] = R"PY(
import email, email.policy, mailbox, sys
m = list(mailbox.Maildir(sys.argv[1], factory=None, create=False))[0]
e = email.message_from_bytes(m.as_bytes(), policy=email.policy.compat32)
print(",".join(str(p.get_filename()) for p in e.walk() if not p.is_multipart())[len("None,"):])
)PY";
    EXPECT_EQ(RunPython(kNames, {sink.box()}), c.sent) << c.sent;
    EXPECT_EQ(MSG_ComposeDeliveryFinished(cpane), 1);
    // The finished delivery destroyed the pane. Without this, Open in the next round would delete
    // it again.
    cpane = nullptr;
  }
}

// Two attachments of one address are two copies: one of them removed
// takes its copy (and file) with it, and the other stays.
TEST_F(PaneTest, OneOfTwoAttachmentsOfOneAddressRemovedTakesItsCopy) {
  Open(Fields());
  cvtest::WriteFile(dir / "image.png", "picture");
  std::string url = "file://" + (dir / "image.png");
  MSG_AttachmentSpec two[3] = {}, one[2] = {};
  two[0].url = two[1].url = one[0].url = url.c_str();
  // Walks the fetched list up to the entry without an address, which ends it.
  auto copies = [&] {
    int n = 0;
    for (const MSG_FetchedAttachment* r = cpane->FetchedAttachments(); r && r->url; r++) n++;
    return n;
  };
  // Counts are compared with this starting point, so temporary files from elsewhere do not matter.
  const int before = TempFileCount();
  MSG_SetComposeAttachments(cpane, two);
  // Nothing is being sent, so this just waits until both copies are there.
  RunUntilDelivered();
  ASSERT_EQ(copies(), 2);
  EXPECT_EQ(TempFileCount(), before + 2);
  MSG_SetComposeAttachments(cpane, one);
  // Removing one needs no new fetch: the remaining copy is kept and the list is complete at once.
  EXPECT_TRUE(cpane->AllAttachmentsFetched());
  EXPECT_EQ(copies(), 1);
  EXPECT_EQ(TempFileCount(), before + 1);
}

TEST_F(PaneTest, FailedFetchAlertsAndSendsNothing) {
  SmtpSink sink;
  std::string why;
  ASSERT_TRUE(sink.Start(&why)) << why;
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(sink.port())).c_str());
  Open(Fields());
  cpane->SetBodyText("text");
  // No such file is created, so the fetch has to fail.
  std::string url = "file://" + (dir / "missing.bin");
  MSG_AttachmentSpec specs[2] = {};
  specs[0].url = url.c_str();
  MSG_SetComposeAttachments(cpane, specs);
  // Waits for the end of the download alone, because AllAttachmentsFetched remains false after a
  // failure and RunUntilDelivered would not be satisfied.
  RunUntil([](void* p) { return !static_cast<MSG_CompositionPane*>(p)->IsDownloading(); }, cpane);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_FALSE(MSG_AttachmentsFetched(cpane));
  // Sending fetches again; failing again, it sends nothing without the file.
  cpane->SendNow();
  // The send starts another fetch, so both the delivery and the download must have come to rest.
  RunUntil(
      [](void* p) {
        auto* c = static_cast<MSG_CompositionPane*>(p);
        return !c->IsBusy() && !c->IsDownloading();
      },
      cpane);
  // Polls on after the pane is idle, so that a late alert or a connection to the server would
  // still be noticed. The count of 2 is one alert for each failed fetch.
  for (int i = 0; i < 200; i++) NET_PollConnections(-1, 2);
  EXPECT_EQ(alerts.size(), 2u);
  EXPECT_FALSE(cpane->IsBusy());
  EXPECT_EQ(cpane->LastDeliveryStatus(), -1);
  // Gives the server time to store a message that should not exist before its absence is checked.
  usleep(200000);
  EXPECT_TRUE(sink.Messages().empty());
}

// A window closed while its attachments are fetched takes their temporary
// files with it: the one being fetched and those still waiting their turn.
TEST_F(PaneTest, ClosingWhileAttachmentsAreFetchedLeavesNoTemporaryFile) {
  Open(Fields());
  std::vector<std::string> urls;
  for (int i = 0; i < 3; i++) {
    std::string file = dir / ("a" + std::to_string(i) + ".txt");
    cvtest::WriteFile(file, "attached " + std::to_string(i) + "\n");
    urls.push_back("file://" + file);
  }
  MSG_AttachmentSpec specs[4] = {};
  for (int i = 0; i < 3; i++) specs[i].url = urls[size_t(i)].c_str();
  // Taken before the fetch starts and after the source files are written, so the difference is the
  // pane's own temporary files.
  const int before = TempFileCount();
  MSG_SetComposeAttachments(cpane, specs);
  // The pane must go while the fetch is running; after its end there would be nothing left to
  // interrupt.
  ASSERT_TRUE(cpane->IsDownloading());
  delete cpane;
  cpane = nullptr;
  // Lets the network library work off what was pending for the deleted pane. A callback that still
  // touched the pane would do so here.
  for (int i = 0; i < 200; i++) NET_PollConnections(-1, 2);
  EXPECT_EQ(TempFileCount(), before);
}

TEST_F(PaneTest, RefusingServerAlertsOnceAndKeepsThePane) {
  // No server is started on this port, so the connection is refused.
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(cvtest::FreePort())).c_str());
  Open(Fields());
  cpane->SetBodyText("kept text");
  ASSERT_EQ(cpane->RunCommand(77, nullptr, 0), 0);
  RunUntilDelivered();
  // One failure must give one alert; polling on would bring up a second.
  for (int i = 0; i < 200; i++) NET_PollConnections(-1, 2);
  EXPECT_EQ(alerts.size(), 1u);
  EXPECT_LT(cpane->LastDeliveryStatus(), 0);
  // 0 means that the pane stays open, so the text and the address can be checked and sent again.
  EXPECT_EQ(MSG_ComposeDeliveryFinished(cpane), 0);
  EXPECT_STREQ(cpane->BodyText(), "kept text");
  EXPECT_STREQ(cpane->FieldText(MSG_FieldTo), "bob@x.test");
  // The next attempt keeps the Message-ID of the first.
  std::string id = OrNull(cpane->MessageId());
  EXPECT_FALSE(id.empty());
  ASSERT_EQ(cpane->RunCommand(77, nullptr, 0), 0);
  // The flag is set as soon as the retry starts, before its outcome is known.
  EXPECT_TRUE(cpane->MessageIdReused());
  EXPECT_EQ(OrNull(cpane->MessageId()), id);
  // The second attempt must have ended before the id is dropped below.
  RunUntilDelivered();
  EXPECT_EQ(gPanesDestroyed, 0);
  // A news server that refused the posting and does not hold its
  // Message-ID: the pane lets the id go.
  MSG_NewsPostFailed(cpane);
  EXPECT_EQ(cpane->MessageId(), nullptr);
  EXPECT_FALSE(cpane->MessageIdReused());
}

TEST_F(PaneTest, DraftsReplaceEachOtherAndSendLaterQueuesWhole) {
  Open(Fields());
  cpane->SetBodyText("first draft\n");
  ASSERT_EQ(MSG_RunPaneCommand(cpane, 81, nullptr, 0), 0);
  RunUntilDelivered();
  cpane->SetBodyText("second draft\n");
  ASSERT_EQ(MSG_RunPaneCommand(cpane, 81, nullptr, 0), 0);
  RunUntilDelivered();
  // The pane remembers that it was saved as a draft, so the same command is offered for the next
  // save.
  EXPECT_EQ(MSG_GetSaveCommand(cpane), 81);
  // A draft leaves the pane open.
  EXPECT_EQ(MSG_ComposeDeliveryFinished(cpane), 0);
  // Prints the messages of a mailbox that do not have bit 8 set in their status. A replaced draft
  // stays in the file with that bit, so it is skipped.
  const char kLive[] = R"PY(
import mailbox, sys
for m in mailbox.mbox(sys.argv[1], create=False):
    if int(m['X-Vellumo-Status'], 16) & 8: continue
    print(m['X-Vellumo-Status'] + "|" + m.get_payload().strip())
)PY";
  // A single line of output proves the replacement: with both drafts live there would be two.
  EXPECT_EQ(RunPython(kLive, {dir / "Drafts"}), "0001|second draft");

  cpane->SetBodyText("to go later\n");
  ASSERT_EQ(MSG_RunPaneCommand(cpane, 78, nullptr, 0), 0);
  RunUntilDelivered();
  EXPECT_EQ(cpane->LastDeliveryStatus(), 0);
  // The queued message holds the whole text and gets status 0801, where a draft has 0001.
  EXPECT_EQ(RunPython(kLive, {dir / "Unsent Messages"}), "0801|to go later");
  EXPECT_TRUE(alerts.empty()) << alerts[0];
}

// Until the send job can take an editor's document, and without the user's
// certificate for signing or encrypting, such a message fails before
// anything goes out or is filed.
TEST_F(PaneTest, HtmlOrEncryptedSendFailsBeforeAnythingGoesOut) {
  SmtpSink sink;
  std::string why;
  ASSERT_TRUE(sink.Start(&why)) << why;
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(sink.port())).c_str());
  for (int variant = 0; variant < 3; variant++) {
    // Emptied for each variant, so that exactly one alert per failure can be expected.
    alerts.clear();
    MSG_CompositionFields* f = Fields();
    f->SetFccText((dir / "Sent").c_str());
    Open(f);
    cpane->SetBodyText("secret");
    // Variant 0 is HTML and is sent at once with 77; variants 1 (encrypt) and 2 (sign) go through
    // 78, sending later. So both ways out are covered.
    if (variant == 0) MSG_SetHTMLMode(cpane, true);
    if (variant == 1) MSG_SetComposeOption(cpane, MSG_OptEncrypt, true);
    if (variant == 2) MSG_SetComposeOption(cpane, MSG_OptSign, true);
    cpane->RunCommand(variant == 0 ? 77 : 78, nullptr, 0);
    RunUntilDelivered();
    EXPECT_EQ(alerts.size(), 1u) << variant;
    EXPECT_LT(cpane->LastDeliveryStatus(), 0) << variant;
  }
  // Leaves the server time to store a message before its absence is checked.
  usleep(300000);
  EXPECT_TRUE(sink.Messages().empty());
  // The copy folder was set in the fields, yet its file must not even have been created.
  EXPECT_NE(access((dir / "Sent").c_str(), F_OK), 0);
  // The queue file may exist, as long as it is empty.
  EXPECT_FALSE(access((dir / "Unsent Messages").c_str(), F_OK) == 0 &&
               !cvtest::ReadFile(dir / "Unsent Messages").empty());
}

TEST_F(PaneTest, UsersCardIsAPrivateFileSentWithTheMessage) {
  // The card as the address book stores it in the preferences.
  PREF_WriteString("mail.identity.vcard.fn", "Ann Example");
  PREF_WriteString("mail.identity.vcard.email.internet", "ann@example.com");
  PREF_WriteString("mail.identity.useremail", "ann@example.com");
  Open(Fields());
  cpane->SetBodyText("with card\n");
  MSG_SetComposeOption(cpane, MSG_OptVCard, true);
  ASSERT_EQ(cpane->RunCommand(78, nullptr, 0), 0);
  // Looked at before the network library runs: the card's file is already there when the command
  // returns.
  const MSG_FetchedAttachment* files = cpane->FetchedAttachments();
  ASSERT_TRUE(files && files[0].url);
  struct stat st {};
  ASSERT_EQ(stat(files[0].file, &st), 0);
  // The card holds personal data, so its owner alone may read and write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  char* tmp = XP_TempDirCopy();
  // The path must begin with the temporary directory; rfind with position 0 tests just the start
  // of the string.
  EXPECT_EQ(std::string(files[0].file).rfind(tmp, 0), 0u) << files[0].file;
  free(tmp);
  RunUntilDelivered();
  EXPECT_EQ(cpane->LastDeliveryStatus(), 0) << (alerts.empty() ? "" : alerts[0]);
  // Finds the part by its type and checks the decoded card for the name from the preferences.
  const char kCard[] = R"PY(
import mailbox, sys
m = list(mailbox.mbox(sys.argv[1], create=False))[0]
p = [p for p in m.walk() if p.get_content_type() == 'text/x-vcard'][0]
print(p.get_filename() + "|" + str('fn:Ann Example' in p.get_payload(decode=True).decode()))
)PY";
  EXPECT_EQ(RunPython(kCard, {dir / "Unsent Messages"}), "ann.vcf|True");
  // Sent once more, the card is not attached twice.
  cpane->RunCommand(78, nullptr, 0);
  RunUntilDelivered();
  int cards = 0;
  for (const MSG_FetchedAttachment* r = cpane->FetchedAttachments(); r && r->url; r++) cards++;
  EXPECT_EQ(cards, 1);
  PREF_ClearUserPref("mail.identity.vcard.fn");
  PREF_ClearUserPref("mail.identity.vcard.email.internet");
}

// What the openers put into the fields of a new window.
TEST_F(PaneTest, OpenersSetSecurityCardAndPageFields) {
  // For mail, encryption comes from the argument or the preference. With a newsgroup it stays off
  // even if both ask for it (row 4), since the readers are unknown. The preference for signing
  // news takes effect for a newsgroup (row 5).
  struct {
    const char* groups;
    bool encryptArg, signArg, encryptPref, signNewsPref;
    bool encrypt, sign;
  } cases[] = {
      {"", false, false, false, false, false, false},  {"", true, false, false, false, true, false},
      {"", false, false, true, false, true, false},    {"n.g", true, false, true, false, false, false},
      {"n.g", false, false, false, true, false, true},
  };
  for (const auto& c : cases) {
    PREF_WriteBool("mail.encrypt_outgoing_mail", c.encryptPref);
    PREF_WriteBool("mail.crypto_sign_outgoing_news", c.signNewsPref);
    PREF_WriteBool("mail.attach_vcard", true);
    // Reset for each row so that calls counts a single opener and no value is left from the row
    // before.
    gOpened = {};
    MSG_OpenComposeFromFields(&context, nullptr, nullptr, "bob@x.test", nullptr, nullptr, c.groups, nullptr, nullptr,
                              "s", nullptr, nullptr, nullptr, nullptr, "typed", c.encryptArg, c.signArg, false,
                              nullptr);
    ASSERT_EQ(gOpened.calls, 1);
    EXPECT_EQ(gOpened.encrypt, c.encrypt) << c.groups << c.encryptArg << c.encryptPref;
    EXPECT_EQ(gOpened.sign, c.sign) << c.groups << c.signNewsPref;
    EXPECT_TRUE(gOpened.vcard);
    EXPECT_EQ(gOpened.defaultBody, "typed");
  }
  // Later tests open windows too and must not inherit these settings.
  PREF_ClearUserPref("mail.encrypt_outgoing_mail");
  PREF_ClearUserPref("mail.crypto_sign_outgoing_news");
  PREF_ClearUserPref("mail.attach_vcard");

  // Mailing a page: its address is the attachment and body, its title the subject.
  HistoryEntry entry{};
  // The entry points at string literals, so nothing may write to these texts or free them.
  entry.title = const_cast<char*>("A page");
  entry.address = const_cast<char*>("http://h.test/page.html");
  // The context borrows an entry that lives on this function's stack, so the pointer is taken back
  // to null further down, before the test ends.
  context.history.current = &entry;
  gOpened = {};
  MSG_MailCurrentPage(&context);
  EXPECT_EQ(gOpened.subject, "A page");
  EXPECT_EQ(gOpened.attachment, "http://h.test/page.html");
  EXPECT_EQ(gOpened.body, "http://h.test/page.html");
  gOpened = {};
  // Mailing the address alone puts it in the body but attaches nothing, unlike MSG_MailCurrentPage
  // above.
  MSG_MailPageAddress(&context);
  EXPECT_EQ(gOpened.attachment, "");
  EXPECT_EQ(gOpened.body, "http://h.test/page.html");
  EXPECT_EQ(gOpened.kind, 1);
  context.history.current = nullptr;
  gOpened = {};
  MSG_StartNewMessage(&context);
  EXPECT_EQ(gOpened.calls, 1);
  EXPECT_EQ(gOpened.body, "(null)");
}

// "New Msg" in any mail window is pane command 51: the folder list, the
// message list and the message each ask for one composition window. The
// window double makes no pane, so each says so rather than succeeding.
TEST_F(PaneTest, NewMessageCommandOpensOneWindowFromEachPane) {
  // Declared in this order so that they are destroyed in reverse: first the panes, then the
  // master, then the preferences they use.
  MSG_Prefs prefs;
  MSG_Master master(&prefs);
  MSG_FolderPane folders(&context, &master);
  MSG_ThreadPane messages(&context, &master);
  MSG_Pane message(&context, &master);
  // The casts give the list one element type. The commands run through MSG_Pane pointers, as the
  // program would send them to any pane.
  for (MSG_Pane* p : {static_cast<MSG_Pane*>(&folders), static_cast<MSG_Pane*>(&messages), &message}) {
    gOpened = {};
    EXPECT_EQ(p->RunCommand(MSG_CMD_MailNew, nullptr, 0), static_cast<MsgStatus>(-207));
    EXPECT_EQ(gOpened.calls, 1);
    EXPECT_EQ(gOpened.subject, "");
  }
}

// The answered message is marked only once the reply went out; saving the
// reply as a draft marks nothing and makes the record follow the draft.
TEST_F(PaneTest, ReplyIsMarkedWhenSentNotWhenSaved) {
  SmtpSink sink;
  std::string why;
  ASSERT_TRUE(sink.Start(&why)) << why;
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(sink.port())).c_str());
  // One unanswered message: status 0001 has bit 2 clear, the bit that marks it as answered.
  cvtest::WriteFile(dir / "Inbox",
                    "From - Mon Jan  2 10:00:00 2006\nFrom: Bob <bob@x.test>\nTo: ann@example.com\nSubject: q\n"
                    "Message-ID: <q@x.test>\nX-Vellumo-Status: 0001\n\nquestion\n\n");
  // Written along with Inbox before the master is opened, so the file is there when the folder
  // tree is built.
  cvtest::WriteFile(dir / "Drafts", "");
  {
    MailDB* db = nullptr;
    // Builds the summary the folder code reads. MsgErrSummaryCreated is the expected result here:
    // a new summary was made and the parser has to fill it from the mailbox.
    ASSERT_EQ(MailDB::OpenSummary((dir / "Inbox").c_str(), true, &db, false), MsgErrSummaryCreated);
    ParseMailboxState parser((dir / "Inbox").c_str());
    parser.SetSummary(db);
    ASSERT_EQ(parser.BeginOpenFolder(), kMsgParseContinue);
    // The parsing happens in steps; the loop body is empty because each call does one step.
    while (parser.ParseMoreFolder() == kMsgParseContinue) {
    }
    parser.CloseFolder();
    // Closed before the master opens the same folder below.
    db->Close(true);
  }
  MSG_Prefs* rootPrefs = MSG_NewPrefs();
  MSG_Master* master = MSG_OpenMaster(rootPrefs);
  // The mail root hands the account's server to the SMTP module.
  PREF_WriteString("network.hosts.smtp_server", ("127.0.0.1:" + std::to_string(sink.port())).c_str());
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(sink.port())).c_str());
  MSG_FolderInfoMail* root = master->LocalMailRoot();
  ASSERT_TRUE(root);
  MSG_FolderInfo* inbox = root->FindFolderWithPath((dir / "Inbox").c_str());
  ASSERT_TRUE(inbox);
  // Reads the flags of the single message from the summary anew at each call, and its key if
  // asked. If the folder cannot be read, the result has all bits set, so a check that bit 2 is
  // clear fails.
  auto flagsOf = [&](MessageKey* keyOut) {
    NeoFolderInfo* info = nullptr;
    MailDB* db = nullptr;
    uint32_t flags = 0xFFFFFFFF;
    if (inbox->OpenSummaryInfo(&info, &db) == 0 && db) {
      XPUint32Array keys;
      db->ListAllKeys(&keys);
      if (keys.Count() == 1) {
        if (keyOut) *keyOut = keys.Item(0);
        if (MailMessageHdr* h = db->GetMailHdrForKey(keys.Item(0))) {
          flags = h->FlagBits();
          // The lookup returns a counted reference, which has to be given back before the database
          // is closed.
          h->release();
        }
      }
      db->Close(false);
    }
    return flags;
  };
  MessageKey key = kMsgKeyNone;
  // Checks the starting state and also fetches the key that the reply record needs.
  ASSERT_EQ(flagsOf(&key) & 0x2, 0u);

  MSG_CompositionFields* f = Fields("bob@x.test");
  f->SetReferencesText("<q@x.test>");
  // Built by hand because Open passes no master, and this pane needs one to reach the folders.
  cpane = new MSG_CompositionPane(&context, &context, rootPrefs, f, master);
  delete f;
  // Makes the record a reply window carries: action 2 on this key in Inbox. It is made anew for
  // each use, since saving the draft replaces the pane's record.
  auto replyRecord = [&] {
    auto* record = new MSG_AfterDeliveryRecord(inbox);
    record->action = 2;
    record->keys.Append(key);
    cpane->SetPostDeliveryInfo(record);
  };
  replyRecord();
  cpane->SetBodyText("answer\n");
  ASSERT_EQ(cpane->RunCommand(81, nullptr, 0), 0);
  RunUntilDelivered();
  EXPECT_EQ(flagsOf(nullptr) & 0x2, 0u);
  ASSERT_TRUE(cpane->PostDeliveryInfo());
  // After the save the record is of kind 8 and its folder has flag 0x400, the one the drafts
  // folder carries, instead of naming the answered message.
  EXPECT_EQ(MSG_GetPostDeliveryKind(cpane->PostDeliveryInfo()), 8);
  ASSERT_TRUE(cpane->PostDeliveryInfo()->folder);
  EXPECT_TRUE(cpane->PostDeliveryInfo()->folder->FlagWord() & 0x400);

  // Puts the reply record back, so that the send has a message to mark.
  replyRecord();
  ASSERT_EQ(cpane->RunCommand(77, nullptr, 0), 0);
  RunUntilDelivered();
  EXPECT_EQ(cpane->LastDeliveryStatus(), 0) << (alerts.empty() ? "" : alerts[0]);
  EXPECT_EQ(flagsOf(nullptr) & 0x2, 0x2u);
  // The pane was built on this master and these preferences, so it has to go before them.
  delete cpane;
  cpane = nullptr;
  MSG_DisposeMaster(master);
  MSG_DisposePrefs(rootPrefs);
  PREF_ClearUserPref("network.hosts.smtp_server");
}

// Reply, Reply All and Forward in a message window open a composition
// addressed from the shown message's headers; a reply or forward carries
// the record that marks the message once it is sent.
struct ReplyCase {
  int32_t command;
  const char* to;
  const char* cc;
  const char* subject;
  // Compared as a prefix: a forward gives the start of the address, a reply gives an empty text.
  const char* attachment;
  int32_t action;
};

struct MessageReplyTest : PaneTest, ::testing::WithParamInterface<ReplyCase> {};

TEST_P(MessageReplyTest, CommandOpensAddressedComposition) {
  const ReplyCase& c = GetParam();
  const std::string message =
      "From - Mon Jan  2 10:00:00 2006\nFrom: Bob <bob@x.test>\nTo: ann@example.com, Cy <cy@x.test>\n"
      "Subject: Re: q\nMessage-ID: <q@x.test>\n\nquestion\n\n";
  cvtest::WriteFile(dir / "Inbox", message);
  MailDB* db = nullptr;
  // A new summary is made and then filled by the parser below, since the view needs the message in
  // it.
  ASSERT_EQ(MailDB::OpenSummary((dir / "Inbox").c_str(), true, &db, false), MsgErrSummaryCreated);
  {
    ParseMailboxState parser((dir / "Inbox").c_str());
    parser.SetSummary(db);
    ASSERT_EQ(parser.BeginOpenFolder(), kMsgParseContinue);
    while (parser.ParseMoreFolder() == kMsgParseContinue) {
    }
    parser.CloseFolder();
  }
  MessageDBView* view = nullptr;
  ASSERT_EQ(MessageDBView::OpenViewForDB(db, 0, &view, true), 0u);
  // The view is used after this, so it has to hold the database by itself.
  db->Close(true);
  MSG_Prefs* rootPrefs = MSG_NewPrefs();
  MSG_Master* master = MSG_OpenMaster(rootPrefs);
  MSG_FolderInfo* inbox = master->LocalMailRoot()->FindFolderWithPath((dir / "Inbox").c_str());
  ASSERT_TRUE(inbox);
  const MessageKey key = view->KeyAt(0);
  {
    MSG_MessagePane message_pane(&context, master);
    message_pane.SetMessageView(view);
    message_pane.SetShownMessage(inbox, key);
    // No message is loaded into the pane, so its headers are fed by hand; the line with just a
    // newline ends them.
    MimeHeaderSet* h = MimeHeaderSet_New();
    for (const char* line : {"From: Bob <bob@x.test>\n", "To: ann@example.com, Cy <cy@x.test>\n", "Subject: Re: q\n",
                             "Message-ID: <q@x.test>\n", "\n"})
      MimeHeaderSet_AddLine(line, static_cast<int32_t>(strlen(line)), h);
    message_pane.HeadersArrived(h);
    // Freed before any command runs, so the pane must have taken what it needs from the set.
    MimeHeaderSet_Free(h);

    // Static so that the lambdas below can reach them without a capture. The body runs once per
    // parameter, so they are set again each time.
    static MSG_CompositionPane* opened;
    static MSG_Prefs* openedPrefs;
    static MSG_Master* openedMaster;
    opened = nullptr;
    openedPrefs = rootPrefs;
    openedMaster = master;
    // Builds a real pane in place of the recording double, so the fields can be checked as the
    // composition window would have them.
    gComposeWindow = [](ViewContext* ctx, void* fields, const char*, int) -> void* {
      opened =
          new MSG_CompositionPane(ctx, ctx, openedPrefs, static_cast<MSG_CompositionFields*>(fields), openedMaster);
      return opened;
    };
    // The command loads an address through the window, which is refused while this is off.
    gWindowLoads = true;
    bool enabled = false;
    ASSERT_EQ(message_pane.QueryCommandState(c.command, nullptr, 0, &enabled, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(enabled);
    ASSERT_EQ(message_pane.RunCommand(c.command, nullptr, 0), 0);
    RunUntil([](void*) { return opened != nullptr; }, nullptr);
    // Switched off before the assertion, so that a failure to open does not leave loading on for
    // the next test.
    gWindowLoads = false;
    ASSERT_TRUE(opened) << "no composition opened";
    // The fixture takes the pane over, so a later failed assertion still gets it deleted.
    cpane = opened;
    EXPECT_EQ(OrNull(cpane->FieldText(MSG_FieldTo)), c.to);
    EXPECT_EQ(OrNull(cpane->FieldText(MSG_FieldCc)), c.cc);
    EXPECT_EQ(OrNull(cpane->FieldText(MSG_FieldSubject)), c.subject);
    // A forward attaches the shown message's own address.
    EXPECT_EQ(OrNull(cpane->FieldText(MSG_FieldAttachments)).rfind(c.attachment, 0), 0u)
        << cpane->FieldText(MSG_FieldAttachments);
    // An empty prefix matches any text, so for a reply the field is compared once more in full. A
    // reply also names the answered message in References.
    if (!*c.attachment) {
      EXPECT_EQ(OrNull(cpane->FieldText(MSG_FieldAttachments)), "");
      EXPECT_EQ(OrNull(cpane->FieldText(MSG_FieldReferences)), "<q@x.test>");
    }
    MSG_AfterDeliveryRecord* after = cpane->PostDeliveryInfo();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->action, c.action);
    EXPECT_EQ(after->folder, inbox);
    ASSERT_EQ(after->keys.Count(), 1u);
    EXPECT_EQ(after->keys.Item(0), key);
    // The composition goes before the message pane and the master it was opened from.
    delete cpane;
    cpane = nullptr;
    message_pane.SetMessageView(nullptr);
  }
  MSG_DisposeMaster(master);
  MSG_DisposePrefs(rootPrefs);
}

// From the message list, with no window showing the message: a hidden
// message pane loads it, runs the command and goes away.
TEST_F(PaneTest, ListReplyWithoutShownMessageLoadsItInAHiddenPane) {
  // Unlike in the test above, the message is really fetched from the mailbox and displayed, so the
  // mailbox protocol and the message converters have to be registered.
  NET_RegisterMailboxModule();
  MIME_RegisterMessageConverters();
  // The list window's page: what the display writes is dropped.
  NET_AddContentConverter("internal/parser", FO_PRESENT, nullptr,
                          [](OutputFormat, void*, URLRecord*, ViewContext* ctx) -> NetStream* {
                            // Accepts every write and reports room for 2 to the power of 30 bytes,
                            // so the display does not wait for the page.
                            return NET_MakeStream(
                                "page", [](void*, const char*, int32_t) { return 0; }, [](void*) {}, [](void*, int) {},
                                [](void*) -> unsigned { return 1u << 30; }, nullptr, ctx);
                          });
  // The message has a Reply-To different from its From, so the reply must go to Bee and not to
  // Bob.
  cvtest::WriteFile(dir / "Inbox",
                    "From - Mon Jan  2 10:00:00 2006\nFrom: Bob <bob@x.test>\nReply-To: Bee <bee@x.test>\n"
                    "To: ann@example.com\nSubject: q\nMessage-ID: <q@x.test>\n\nquestion\n\n");
  MailDB* db = nullptr;
  ASSERT_EQ(MailDB::OpenSummary((dir / "Inbox").c_str(), true, &db, false), MsgErrSummaryCreated);
  {
    ParseMailboxState parser((dir / "Inbox").c_str());
    parser.SetSummary(db);
    ASSERT_EQ(parser.BeginOpenFolder(), kMsgParseContinue);
    while (parser.ParseMoreFolder() == kMsgParseContinue) {
    }
    parser.CloseFolder();
  }
  MessageDBView* view = nullptr;
  ASSERT_EQ(MessageDBView::OpenViewForDB(db, 0, &view, true), 0u);
  db->Close(true);
  MSG_Prefs* rootPrefs = MSG_NewPrefs();
  MSG_Master* master = MSG_OpenMaster(rootPrefs);
  MSG_FolderInfo* inbox = master->LocalMailRoot()->FindFolderWithPath((dir / "Inbox").c_str());
  ASSERT_TRUE(inbox);
  const MessageKey key = view->KeyAt(0);
  {
    // The inner block ends the list pane's life before the master and preferences are disposed of.
    MSG_ThreadPane list(&context, master);
    list.SetShownFolder(inbox);
    list.SetMessageView(view);
    static MSG_CompositionPane* opened;
    static MSG_Prefs* openedPrefs;
    static MSG_Master* openedMaster;
    opened = nullptr;
    openedPrefs = rootPrefs;
    openedMaster = master;
    gComposeWindow = [](ViewContext* ctx, void* fields, const char*, int) -> void* {
      opened =
          new MSG_CompositionPane(ctx, ctx, openedPrefs, static_cast<MSG_CompositionFields*>(fields), openedMaster);
      return opened;
    };
    // Counts the message panes in the program's list of panes. Static, so that the lambda given to
    // RunUntil can call it without a capture.
    static auto hiddenPanes = [] {
      int n = 0;
      for (MSG_Pane* p = MSG_Pane::FirstPane(); p; p = p->NextPane())
        if (p->PaneKind() == MSG_MESSAGEPANE) n++;
      return n;
    };
    gWindowLoads = true;
    const int32_t line = 0;
    ASSERT_EQ(list.RunCommand(52, &line, 1), 0);
    EXPECT_EQ(hiddenPanes(), 1);
    RunUntil([](void*) { return opened != nullptr; }, nullptr);
    ASSERT_TRUE(opened) << "no composition opened";
    cpane = opened;
    EXPECT_EQ(OrNull(cpane->FieldText(MSG_FieldTo)), "Bee <bee@x.test>");
    EXPECT_EQ(OrNull(cpane->FieldText(MSG_FieldSubject)), "Re: q");
    ASSERT_TRUE(cpane->PostDeliveryInfo());
    EXPECT_EQ(cpane->PostDeliveryInfo()->action, 2);
    ASSERT_EQ(cpane->PostDeliveryInfo()->keys.Count(), 1u);
    EXPECT_EQ(cpane->PostDeliveryInfo()->keys.Item(0), key);
    // The hidden pane goes away some time after the composition has opened, so this is a wait of
    // its own.
    RunUntil([](void*) { return hiddenPanes() == 0; }, nullptr);
    EXPECT_EQ(hiddenPanes(), 0) << "the hidden pane stays";
    // Loading stays on until the hidden pane has gone, since that pane fetches the message through
    // the window.
    gWindowLoads = false;
    delete cpane;
    cpane = nullptr;
    list.SetMessageView(nullptr);
  }
  MSG_DisposeMaster(master);
  MSG_DisposePrefs(rootPrefs);
}

INSTANTIATE_TEST_SUITE_P(Commands, MessageReplyTest,
                         ::testing::Values(ReplyCase{52, "Bob <bob@x.test>", "", "Re: q", "", 2},
                                           ReplyCase{53, "Bob <bob@x.test>", "Cy <cy@x.test>", "Re: q", "", 2},
                                           ReplyCase{55, "", "", "[Fwd: Re: q]", "mailbox:", 0x1000}));

// The copy folders of a profile that moves only its mail directory: the
// Sent, Drafts and Templates settings it never chose follow the directory;
// a chosen or locked one is kept. Each case opens the mail root as the
// program does and checks the file the message went into and the folder
// the tree marks.
struct CopyFolderTest : PaneTest {
  // How a case leaves the preference: without a user value, with a written one, or with one locked
  // against change.
  enum How { kCleared, kWritten, kLocked };
  struct Case {
    const char* subject;
    const char* pref;
    How how;
    std::string value;
    std::string folder;  // where the message is expected
    int32_t command;
    uint32_t flag;
  };
  // A home of its own, without a mail directory: a copy that goes to the
  // default directory fails instead of landing in the user's real one.
  cvtest::TempDir home{"home"};
  // The HOME to put back after the test, since the environment belongs to the whole process.
  std::string oldHome;
  void SetUp() override {
    const char* h = std::getenv("HOME");
    oldHome = h ? h : "";
    // Set before the base fixture starts, so that everything it sets up already sees the private
    // home.
    setenv("HOME", home.path().c_str(), 1);
    PaneTest::SetUp();
    // A mail-only profile: no news host list to read from that home.
    PREF_WriteBool("news.enabled", false);
  }
  void TearDown() override {
    // The base fixture is torn down first, while HOME still names the private directory.
    PaneTest::TearDown();
    setenv("HOME", oldHome.c_str(), 1);
  }
  // The subject of the last message of the mailbox file.
  std::string LastSubject(const std::string& path) {
    // A missing file gives "(no file)" as the exit message instead of a Python traceback.
    const char kSubjects[] = R"PY(
import mailbox, os, sys
if not os.path.exists(sys.argv[1]): sys.exit("(no file)")
print([str(m['Subject']) for m in mailbox.mbox(sys.argv[1], create=False)][-1])
)PY";
    return RunPython(kSubjects, {path});
  }
  // Runs one case from setting the preference to reading the file. The preference is changed
  // before MSG_NewPrefs and MSG_OpenMaster, so both start from the case's value, as they would at
  // program start.
  void Run(const Case& c) {
    SCOPED_TRACE(c.subject);
    alerts.clear();
    questions.clear();
    if (c.how == kCleared) PREF_ClearUserPref(c.pref);
    else if (c.how == kWritten) PREF_WriteString(c.pref, c.value.c_str());
    else PREF_SetValue(c.pref, PREF_StringValue(c.value.c_str()), PREF_STRING, PREF_LOCK);
    MSG_Prefs* rootPrefs = MSG_NewPrefs();
    MSG_Master* master = MSG_OpenMaster(rootPrefs);
    ASSERT_TRUE(master->LocalMailRoot());
    MSG_CompositionFields* f = Fields();
    f->SetSubjectText(c.subject);
    // An assertion that failed in an earlier case leaves Run early and its pane behind; the loop
    // still goes on to this case.
    delete cpane;
    cpane = new MSG_CompositionPane(&context, &context, rootPrefs, f, master);
    delete f;
    cpane->SetBodyText("copy\n");
    ASSERT_EQ(cpane->RunCommand(c.command, nullptr, 0), 0);
    RunUntilDelivered();
    // Saves leave the pane open and keep no status of their own.
    if (c.command == MSG_CmdSendNow) {
      EXPECT_EQ(cpane->LastDeliveryStatus(), 0);
    }
    EXPECT_TRUE(alerts.empty()) << alerts[0];
    EXPECT_TRUE(questions.empty()) << questions[0];
    // Each case has its own subject, so a copy left in the same file by an earlier case cannot
    // pass for this one.
    EXPECT_EQ(LastSubject(c.folder), c.subject);
    // A folder outside the mail directory is not expected in the tree, so its flag is not checked.
    // The slash keeps a directory whose name merely begins the same from matching.
    if (c.folder.rfind(dir.path() + "/", 0) == 0) {
      MSG_FolderInfo* folder = master->LocalMailRoot()->FindFolderWithPath(c.folder.c_str());
      ASSERT_TRUE(folder);
      EXPECT_TRUE(folder->FlagWord() & c.flag);
    }
    delete cpane;
    cpane = nullptr;
    // The order is pane, master, preferences, each before what it was built on.
    MSG_DisposeMaster(master);
    MSG_DisposePrefs(rootPrefs);
    // A preference left locked would keep its value in the cases and tests that follow.
    if (c.how == kLocked) PREF_Unlock(c.pref);
  }
};

TEST_F(CopyFolderTest, SentCopyGoesToTheMailDirectoryUnlessChosen) {
  SmtpSink sink;
  std::string why;
  ASSERT_TRUE(sink.Start(&why)) << why;
  // The mail root hands the account's server to the SMTP module.
  PREF_WriteString("network.hosts.smtp_server", ("127.0.0.1:" + std::to_string(sink.port())).c_str());
  // Copies are on by default.
  PREF_ClearUserPref("mail.use_fcc");
  // A second directory, outside the mail directory, for a choice that has to be kept although the
  // tree does not show it.
  cvtest::TempDir other{"elsewhere"};
  const char* fcc = "mail.default_fcc";
  // An empty value and the mail directory itself both count as no choice and lead to Sent inside
  // it. A file that was named, inside or outside the directory, is used as it stands.
  const Case cases[] = {
      {"left at default", fcc, kCleared, "", dir / "Sent", MSG_CmdSendNow, 0x200},
      {"emptied", fcc, kWritten, "", dir / "Sent", MSG_CmdSendNow, 0x200},
      {"the directory", fcc, kWritten, dir.path(), dir / "Sent", MSG_CmdSendNow, 0x200},
      {"chosen", fcc, kWritten, dir / "Copies", dir / "Copies", MSG_CmdSendNow, 0x200},
      {"chosen elsewhere", fcc, kWritten, other / "Kept", other / "Kept", MSG_CmdSendNow, 0x200},
      {"locked", fcc, kLocked, dir / "Locked", dir / "Locked", MSG_CmdSendNow, 0x200},
  };
  for (const Case& c : cases) Run(c);
  // Every case sends one message to the same server, so the total must equal the number of cases.
  EXPECT_EQ(sink.Messages().size(), std::size(cases));
}

TEST_F(CopyFolderTest, DraftsAndTemplatesGoToTheMailDirectoryUnlessChosen) {
  const char* drafts = "mail.default_drafts";
  const char* templates = "mail.default_templates";
  // The directory in address form: a setting with "mailbox:" in front must be recognised as the
  // mail directory too.
  const std::string inDirectory = "mailbox:" + dir.path();
  // Drafts and templates follow the same rule as Sent, with their own file names and folder flags:
  // 0x400 for drafts and 0x400000 for templates.
  const Case cases[] = {
      {"draft left at default", drafts, kCleared, "", dir / "Drafts", MSG_CmdSaveDraft, 0x400},
      {"draft in the directory", drafts, kWritten, inDirectory, dir / "Drafts", MSG_CmdSaveDraft, 0x400},
      {"draft chosen", drafts, kWritten, dir / "Mine", dir / "Mine", MSG_CmdSaveDraft, 0x400},
      {"template left at default", templates, kCleared, "", dir / "Templates", MSG_CmdSaveTemplate, 0x400000},
      {"template in the directory", templates, kWritten, inDirectory, dir / "Templates", MSG_CmdSaveTemplate, 0x400000},
  };
  for (const Case& c : cases) Run(c);
}

}  // namespace
}  // namespace composetest

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    // Each table starts zeroed and gets just the slots these tests need; the blocks let each one
    // be called ops.
    FE_IdentityOps ops = {};
    ops.signatureText = TestSignatureText;
    FE_InstallIdentityOps(ops);
  }
  {
    FE_MailOps ops = {};
    // Leads to gComposeWindow if a test has set it, otherwise to the recording double.
    ops.openComposeWindow = TestOpenComposeWindow;
    ops.composeFieldsChanged = TestComposeFieldsChanged;
    ops.composePaneDestroyed = TestComposePaneDestroyed;
    FE_InstallMailOps(ops);
  }
  {
    FE_WindowOps ops = {};
    // This slot obeys gWindowLoads, so the reply tests can let a load through while the others
    // refuse it.
    ops.openURLInContext = TestOpenURLInContext;
    FE_InstallWindowOps(ops);
  }
});
