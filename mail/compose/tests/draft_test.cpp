// Stored messages turned back into compositions: the fields, body and
// attachments the window is opened with, the stored options, forwarding
// inline, the private temporary files and their removal, and a draft
// reopened from a Drafts folder and saved again replacing its old copy.
#include <gtest/gtest.h>
#include "mail/compose/tests/send_fixture.h"
#include "tests/support/smimetest.h"

#include <cstring>
#include <memory>

#include "mail/compose/msgcompfields.h"
#include "mail/compose/msgcompose.h"
#include "mail/compose/msgcpane.h"
#include "mail/compose/msgsend.h"
#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgcmd.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgmpane.h"
#include "mail/panes/msgprefs.h"
#include "mail/panes/msgtpane.h"
#include "mail/protocols/mailbox/mailbox.h"
#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msgview.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"

namespace composetest {
namespace {

// What the latest OpenWindow call was handed, kept so that a test can check it after the
// conversion is over. A test that converts more than once and checks calls assigns a fresh Window
// first, because the counter otherwise runs on.
struct Window {
  int calls = 0;
  std::unique_ptr<MSG_CompositionFields> fields;
  std::string body;
  bool bodyGiven = false;
  // Stays -1 until a window is opened; the tests expect 1 for a plain text body and 2 for an HTML
  // one.
  int kind = -1;
};
Window gWindow;
// Made anew by SetUp and handed to each pane OpenWindow builds, so it has to outlive gPane.
MSG_Prefs* gPrefs = nullptr;
// Null except between OpenMailRoot and CloseMailRoot; panes opened without a mail root are built
// with a null master.
MSG_Master* gMaster = nullptr;
// The pane of the last window opened, owned here: OpenWindow deletes the one before it, and
// TearDown the one that remains.
MSG_CompositionPane* gPane = nullptr;

// Takes the place of the compose window through gComposeWindow. It records what it is given and
// then builds a real composition pane, so the tests see both the raw arguments and what the pane
// makes of them. A non-null return tells the converter that the window opened.
void* OpenWindow(ViewContext* context, void* fields, const char* body, int kind) {
  gWindow.calls++;
  auto* f = static_cast<MSG_CompositionFields*>(fields);
  // Copied before the pane is built from f, so Field reports what the converter passed, whatever
  // the pane does with its fields later, and still works once the pane is deleted.
  gWindow.fields = std::make_unique<MSG_CompositionFields>(*f);
  gWindow.bodyGiven = body != nullptr;
  gWindow.body = body ? body : "";
  gWindow.kind = kind;
  delete gPane;
  gPane = new MSG_CompositionPane(context, context, gPrefs, f, gMaster);
  return gPane;
}

// Without a window the result is a text that no test expects, so a check for an empty field cannot
// pass just because nothing was opened.
std::string Field(uint32_t id) { return gWindow.fields ? gWindow.fields->FieldText(id) : "(no fields)"; }

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, so
// comparing with non-empty contents fails instead of crashing.
std::string FileText(const char* path) {
  std::string out;
  if (FILE* f = fopen(path, "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    fclose(f);
  }
  return out;
}

struct DraftTest : SendTest {
  void SetUp() override {
    SendTest::SetUp();
    gWindow = Window{};
    gPrefs = new MSG_Prefs;
    gMaster = nullptr;
    // Set for every test, because one test puts in a function of its own that opens nothing and
    // leaves it there.
    gComposeWindow = OpenWindow;
    // Cleared here and in TearDown, since the forwarding test changes this preference and its
    // value decides how quoted headers look.
    PREF_ClearUserPref("mail.show_headers");
  }
  void TearDown() override {
    // The pane goes first: it was built with gPrefs and its temporary files live as long as it
    // does.
    delete gPane;
    gPane = nullptr;
    delete gPrefs;
    gPrefs = nullptr;
    PREF_ClearUserPref("mail.show_headers");
    SendTest::TearDown();
  }
  // Streams the message through the converter in small uneven pieces.
  void Convert(const std::string& message, OutputFormat format = 22, MSG_AfterDeliveryRecord* after = nullptr,
               bool abort = false) {
    URLRecord* record = NET_AllocURLRecord("mailbox:/stored?number=1", 0);
    ASSERT_TRUE(record);
    record->ownerData = after;
    NetStream* stream = MIME_OpenDraftStream(format, nullptr, record, &context);
    ASSERT_TRUE(stream);
    EXPECT_STREQ(stream->name, "MIME To Draft Converter Stream");
    // Piece sizes run 7, 12, 17, 22, 27, 9, 14 and so on, between 5 and 27 bytes, so the cuts fall
    // inside header names, encoded words and boundary lines. A converter that relied on whole
    // lines per block would fail here.
    size_t at = 0, step = 7;
    while (at < message.size()) {
      size_t n = std::min(step, message.size() - at);
      ASSERT_GE(stream->putBlock(stream->data, message.data() + at, static_cast<int32_t>(n)), 0);
      at += n;
      step = step % 23 + 5;
    }
    // Exactly one of the two ends the conversion; the stream structure itself is then still the
    // caller's to free.
    if (abort) stream->abort(stream->data, -1);
    else stream->complete(stream->data);
    free(stream);
    // Read after the stream has ended and before the URL record is released. Null means that a
    // pane took the delivery record; otherwise the test still owns it.
    left = static_cast<MSG_AfterDeliveryRecord*>(record->ownerData);
    NET_ReleaseURLRecord(record);
  }
  MSG_AfterDeliveryRecord* left = nullptr;  // what no pane took

  // A local folder file with its summary, before the mail root opens.
  void Store(const char* name, const std::string& contents) {
    cvtest::WriteFile(dir / name, contents);
    MailDB* db = nullptr;
    // The folder file was written a moment ago and has no summary yet, so the expected result is
    // the code for a newly created one, not plain success. The parser below then fills that
    // summary.
    ASSERT_EQ(MailDB::OpenSummary((dir / name).c_str(), true, &db, false), MsgErrSummaryCreated);
    ParseMailboxState parser((dir / name).c_str());
    parser.SetSummary(db);
    ASSERT_EQ(parser.BeginOpenFolder(), kMsgParseContinue);
    // Each call parses a portion of the folder; the loop ends at the first result other than
    // kMsgParseContinue.
    while (parser.ParseMoreFolder() == kMsgParseContinue) {
    }
    parser.CloseFolder();
    db->Close(true);
  }
  MSG_Prefs* rootPrefs = nullptr;
  // Call it after Store has written the folders. The mailbox module must be registered because
  // stored messages are loaded through mailbox: URLs, and setting gMaster lets OpenWindow build
  // its panes on this mail root.
  MSG_FolderInfoMail* OpenMailRoot() {
    NET_RegisterMailboxModule();
    rootPrefs = MSG_NewPrefs();
    gMaster = MSG_OpenMaster(rootPrefs);
    return gMaster->LocalMailRoot();
  }
  // Takes things down in reverse order of dependence: the pane built on the master, the master,
  // then the preferences the master was opened with. Both globals are set to null, so the delete
  // in TearDown finds nothing left to do.
  void CloseMailRoot() {
    delete gPane;
    gPane = nullptr;
    MSG_DisposeMaster(gMaster);
    gMaster = nullptr;
    MSG_DisposePrefs(rootPrefs);
  }
};

// Returns the key listed first in the folder's summary, or kMsgKeyNone when the summary cannot be
// opened or holds no messages. Callers check for kMsgKeyNone or store exactly the message they
// want at the front of the file.
MessageKey FirstKey(MSG_FolderInfo* folder) {
  NeoFolderInfo* info = nullptr;
  MailDB* db = nullptr;
  MessageKey key = kMsgKeyNone;
  if (folder->OpenSummaryInfo(&info, &db) == 0 && db) {
    XPUint32Array keys;
    db->ListAllKeys(&keys);
    if (keys.Count() > 0) key = keys.Item(0);
    db->Close(false);
  }
  return key;
}

// Stored options with values that can be told apart when read back: receipt=3 has to give both the
// receipt flag and receipt kind 3, and html=3 the pane's HtmlAction. It ends in a line break so
// that it can be placed among other header lines.
const char kDraftInfo[] =
    "X-Vellumo-Draft-Info: internal/draft; vcard=1; receipt=3; uuencode=1; html=3; linewidth=60\n";

// The message packs several header forms together: a folded To, a second To, an encoded subject
// and a quoted-printable body. In the expected subject the literal is split after \xDF because the
// letter e that follows would otherwise be read as another hex digit.
TEST_F(DraftTest, PlainDraftComesBackWithItsFieldsBodyAndOptions) {
  std::string message = std::string("From: Ann Example <ann@example.com>\n") +
                        "To: bob@x.test,\n carol@x.test\nTo: dave@x.test\nCC: erin@x.test\nBCC: frank@x.test\n"
                        "Reply-To: replies@x.test\nSubject: =?ISO-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=\n"
                        "References: <a@x.test> <b@x.test>\nX-Priority: 2 (High)\n" +
                        kDraftInfo +
                        "MIME-Version: 1.0\nContent-Type: text/plain; charset=us-ascii\n"
                        "Content-Transfer-Encoding: quoted-printable\n\n"
                        "first line, soft=\n broken\nsecond =3D line\n";
  Convert(message);
  ASSERT_EQ(gWindow.calls, 1);
  // Decoded into the display charset of the body's charset.
  EXPECT_EQ(Field(MSG_FieldSubject),
            "Gr\xFC\xDF"
            "e aus K\xF6ln");
  // The fold's line break and the space after it both go, and the second To line is joined on with
  // a comma.
  EXPECT_EQ(Field(MSG_FieldTo), "bob@x.test,carol@x.test,dave@x.test");  // unfolded, every occurrence
  EXPECT_EQ(Field(MSG_FieldCc), "erin@x.test");
  EXPECT_EQ(Field(MSG_FieldBcc), "frank@x.test");
  EXPECT_EQ(Field(MSG_FieldReplyTo), "replies@x.test");
  EXPECT_EQ(Field(MSG_FieldReferences), "<a@x.test> <b@x.test>");
  EXPECT_EQ(Field(MSG_FieldPriority), "2 (High)");
  EXPECT_EQ(Field(MSG_FieldFrom), "");  // the sender is the user's again
  // The "=" at the line end is a soft break and vanishes with its newline, so "soft=" and "
  // broken" become "soft broken"; "=3D" becomes "=".
  EXPECT_EQ(gWindow.body, "first line, soft broken\nsecond = line\n");
  EXPECT_EQ(gWindow.kind, 1);
  EXPECT_TRUE(gWindow.fields->Flag(MSG_OptVCard));
  EXPECT_TRUE(gWindow.fields->Flag(MSG_OptReturnReceipt));
  EXPECT_EQ(gWindow.fields->ReceiptKind(), 3);
  EXPECT_TRUE(gWindow.fields->Flag(MSG_OptUuencode));
  ASSERT_TRUE(gPane);
  EXPECT_EQ(gPane->HtmlAction(), 3);
  EXPECT_EQ(gPane->AttachmentSpecs(), nullptr);
  // The body's file is gone once the window has the text.
  EXPECT_EQ(TempFileCount(), 0);
}

// Addresses whose encoded display names hold a comma ("Last, First", as
// other programs write them) come back one address each.
TEST_F(DraftTest, EncodedNamesWithCommasStayOneAddressEach) {
  Convert(
      "From: Ann Example <ann@example.com>\n"
      "To: =?UTF-8?Q?Doe=2C_John?= <john@x.test>, carol@x.test\n"
      "CC: =?ISO-8859-1?Q?M=FCller=2C_Hans?= <hans@x.test>\n"
      "Reply-To: =?US-ASCII?Q?Team=2C_All?= <team@x.test>\nSubject: s\n" +
      std::string(kDraftInfo) + "MIME-Version: 1.0\nContent-Type: text/plain; charset=iso-8859-1\n\nbody\n");
  ASSERT_EQ(gWindow.calls, 1);
  EXPECT_EQ(Field(MSG_FieldTo), "\"Doe, John\" <john@x.test>, carol@x.test");
  EXPECT_EQ(Field(MSG_FieldCc), "\"M\xFCller, Hans\" <hans@x.test>");
  EXPECT_EQ(Field(MSG_FieldReplyTo), "\"Team, All\" <team@x.test>");
}

// A signed or encrypted message reopened as a composition: the body is the
// signed (or decrypted) text, and the options ask for signing or encryption
// again.
struct SmimeDraftTest : DraftTest {
  smimetest::People people;
  void SetUp() override {
    DraftTest::SetUp();
    // A fatal failure inside Start returns from Start alone; this check ends SetUp as well, and
    // GoogleTest then does not run the test body.
    ASSERT_NO_FATAL_FAILURE(people.Start());
  }
  void TearDown() override {
    people.Stop();
    DraftTest::TearDown();
  }
};

TEST_F(SmimeDraftTest, SignedOrEncryptedDraftsComeBackWithTheirBodyAndOptions) {
  const char kHeaders[] = "From: Alice <alice@example.com>\nTo: bob@example.com\nSubject: plans\n";
  const char kText[] = "Content-Type: text/plain\n\nThe plan stands.\n";
  // In the third case the inner signed message is made with empty mail headers and the encrypted
  // layer carries them. Both layers must be opened to reach the text, and each has to turn on its
  // own option.
  struct Case {
    const char* name;
    std::string message;
    bool sign, encrypt;
  } cases[] = {
      {"clear-signed", people.Sign("alice", kText, true, kHeaders), true, false},
      {"encrypted", people.Encrypt({"alice"}, kText, kHeaders), false, true},
      {"signed and encrypted", people.Encrypt({"alice"}, people.Sign("alice", kText, true, ""), kHeaders), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Tells a message that could not be built from a converter that failed on a good one.
    ASSERT_FALSE(c.message.empty());
    // Cleared for each case, so that a conversion that opens nothing is not judged by the window
    // and pane of the case before.
    gWindow = Window{};
    delete gPane;
    gPane = nullptr;
    Convert(c.message);
    ASSERT_EQ(gWindow.calls, 1);
    EXPECT_EQ(gWindow.body, "The plan stands.\n");
    EXPECT_EQ(Field(MSG_FieldSubject), "plans");
    EXPECT_EQ(gWindow.fields->Sign(), c.sign);
    EXPECT_EQ(gWindow.fields->Encrypt(), c.encrypt);
    // A clear-signed message carries its signature as a separate part; the empty list shows that
    // this part is not taken for an attachment.
    EXPECT_EQ(gPane ? gPane->AttachmentSpecs() : nullptr, nullptr);
    EXPECT_EQ(TempFileCount(), 0);
  }
}

TEST_F(DraftTest, MultipartBodyAndAttachmentsAsStored) {
  // Ends in a line break that belongs to the boundary following it. The later check takes sizeof
  // minus 2, which drops the terminating zero and that line break: 22 bytes become the 20
  // characters of base64.
  const char kPdf64[] = "JVBERi0xLjQKJcfsj6IK\n";
  std::string message = std::string("To: bob@x.test\nSubject: parts\nMIME-Version: 1.0\n") +
                        "Content-Type: multipart/mixed; boundary=\"outer\"\n\n"
                        "preamble\n--outer\nContent-Type: text/html; charset=utf-8\n\n<b>body</b>\n"
                        "--outer\nContent-Type: application/pdf; name=\"a.pdf\"; x-mac-type=PDF; x-mac-creator=CARO\n"
                        "Content-Transfer-Encoding: base64\nContent-Description: the report\n"
                        "Content-Disposition: attachment; filename=\"a.pdf\"\n\n" +
                        kPdf64 +
                        "--outer\nContent-Type: multipart/mixed; boundary=\"inner\"\n\n"
                        "--inner\nContent-Type: text/plain\n\nnested\n--inner--\n"
                        "--outer--\n";
  Convert(message);
  ASSERT_EQ(gWindow.calls, 1);
  EXPECT_EQ(gWindow.body, "<b>body</b>\n");
  EXPECT_EQ(gWindow.kind, 2);
  ASSERT_TRUE(gPane);
  // The two arrays run in parallel: specs[i] describes the part whose contents are in files[i]. An
  // entry with a null url ends the list.
  const MSG_AttachmentSpec* specs = gPane->AttachmentSpecs();
  const MSG_FetchedAttachment* files = gPane->FetchedAttachments();
  ASSERT_TRUE(specs && files);
  ASSERT_TRUE(specs[0].url && specs[1].url);
  EXPECT_EQ(specs[2].url, nullptr);
  EXPECT_TRUE(gPane->AllAttachmentsFetched());

  EXPECT_STREQ(specs[0].url, "a.pdf");
  EXPECT_STREQ(specs[0].realName, "a.pdf");
  // The name and the two Mac parameters are taken off the type here and come back in realName,
  // macType and macCreator.
  EXPECT_STREQ(specs[0].overrideType, "application/pdf");
  EXPECT_STREQ(specs[0].overrideEncoding, "base64");
  EXPECT_STREQ(specs[0].description, "the report");
  EXPECT_STREQ(specs[0].macType, "PDF");
  EXPECT_STREQ(specs[0].macCreator, "CARO");
  // Still transfer-encoded, in a private file; the line break before the
  // boundary is the boundary's.
  EXPECT_EQ(FileText(files[0].file), std::string(kPdf64, sizeof kPdf64 - 2));
  struct stat st {};
  ASSERT_EQ(stat(files[0].file, &st), 0);
  // The file holds mail contents, so only its owner may read or write it. The mask removes the
  // file type bits that stat returns along with the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A part without a name is known by its file; a multipart keeps its boundary.
  EXPECT_EQ(std::string(specs[1].url), std::string("file://") + files[1].file);
  EXPECT_STREQ(specs[1].overrideType, "multipart/mixed; boundary=\"inner\"");
  // The nested multipart is one attachment with its inner boundaries and headers left in the text;
  // it is not split into further parts.
  EXPECT_NE(FileText(files[1].file).find("--inner\nContent-Type: text/plain\n\nnested\n--inner--"), std::string::npos)
      << FileText(files[1].file);

  // The composition's files go with it.
  EXPECT_EQ(TempFileCount(), 2);
  // Two files exist before this although the message has three parts, because the body's file was
  // already removed when the window got its text.
  delete gPane;
  gPane = nullptr;
  EXPECT_EQ(TempFileCount(), 0);
}

// Attachments saved in a draft come back as they were: the line break
// before each boundary is not added to the attachment before it, so a
// draft saved and reopened again and again keeps its files unchanged.
TEST_F(DraftTest, AttachmentsSavedAndReopenedComeBackEqual) {
  // Three endings, each catching a different mistake: the text without a line end shows a break
  // that was added, the one ending in a blank line shows breaks that were trimmed.
  const std::string texts[] = {"line one\nline two\n", "no line end", "ends in a blank line\n\n"};
  std::string files[3], urls[3];
  // One entry more than there are files; the zeroed fourth ends the list.
  MSG_FetchedAttachment records[4] = {};
  for (int i = 0; i < 3; i++) {
    files[i] = dir / ("note" + std::to_string(i) + ".txt");
    cvtest::WriteFile(files[i], texts[i]);
    urls[i] = "file://" + files[i];
    records[i].url = urls[i].data();
    records[i].file = files[i].data();
    records[i].type = const_cast<char*>("text/plain");
    records[i].encoding = const_cast<char*>("7bit");
  }
  // The second round saves the files restored by the first, so a single byte gained or lost in one
  // pass shows up.
  for (int round = 0; round < 2; round++) {
    std::unique_ptr<MSG_CompositionFields> fields(Fields());
    SendResult result;
    // Saves to the Drafts file instead of sending; the 10 is the length of "draft body".
    MSG_SendComposition(pane, &result, fields.get(), false, false, MSG_SaveAsDraft, "text/plain", "draft body", 10,
                        records, nullptr, RecordExit);
    RunUntil(result);
    ASSERT_EQ(result.status, 0) << result.text;
    std::string stored = FileText((dir / "Drafts").c_str());
    // Removed once read, so the next round's Drafts file holds a single message and starts with
    // it.
    unlink((dir / "Drafts").c_str());
    // Drops the mailbox separator line in front of the message, which is not one of its headers.
    Convert(stored.substr(stored.find('\n') + 1));
    ASSERT_TRUE(gPane);
    const MSG_FetchedAttachment* back = gPane->FetchedAttachments();
    ASSERT_TRUE(back && back[0].url && back[1].url && back[2].url && !back[3].url);
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(FileText(back[i].file), texts[i]) << "round " << round << ", file " << i;
      // The next round saves what came back.
      files[i] = back[i].file;
      // Assigning to the string can move its buffer, so the pointer is taken again. The file it
      // names belongs to gPane and lasts until the next conversion opens a window, which comes
      // after the next save is done.
      records[i].file = files[i].data();
    }
  }
}

// A body that is itself a message keeps the embedded headers in its text.
TEST_F(DraftTest, EmbeddedMessageBodyStaysOneBody) {
  Convert(
      "Subject: outer\nMIME-Version: 1.0\nContent-Type: message/rfc822\n\n"
      "Subject: inner\nContent-Type: text/plain\n\ninner text\n");
  ASSERT_EQ(gWindow.calls, 1);
  EXPECT_EQ(Field(MSG_FieldSubject), "outer");
  // Both messages have a Subject: the outer one fills the field, and the inner one must stay
  // visible in the body text.
  EXPECT_NE(gWindow.body.find("Subject: inner"), std::string::npos) << gWindow.body;
  EXPECT_NE(gWindow.body.find("inner text"), std::string::npos);
  ASSERT_TRUE(gPane);
  EXPECT_EQ(gPane->AttachmentSpecs(), nullptr);
  EXPECT_EQ(TempFileCount(), 0);
}

TEST_F(DraftTest, StoredOptionsAndNewsHosts) {
  // The second row has an options header without a receipt value and gets a receipt of kind 0; the
  // two news rows have no options header and get none. The "/secure" ending of the stored host
  // turns into the snews scheme, keeping port 563, while a bare posting host gives a news URL.
  struct {
    const char* headers;
    bool receipt;
    int32_t receiptKind, html;
    const char* newsUrl;
  } cases[] = {
      {"X-Vellumo-Draft-Info: internal/draft; vcard=0; receipt=0; html=1\n", false, 0, 1, ""},
      {"X-Vellumo-Draft-Info: internal/draft; vcard=0\n", true, 0, 0, ""},
      {"Newsgroups: comp.test\nX-Vellumo-News-Host: news.x.test:563/secure\n", false, 0, 0, "snews://news.x.test:563/"},
      {"Newsgroups: comp.test\nNNTP-Posting-Host: news.x.test\n", false, 0, 0, "news://news.x.test"},
  };
  for (const auto& c : cases) {
    gWindow = Window{};
    // Each headers string ends its own last line, so the line break before "body" forms the empty
    // line that closes the header.
    Convert(std::string("Subject: s\n") + c.headers + "\nbody\n");
    ASSERT_EQ(gWindow.calls, 1) << c.headers;
    EXPECT_EQ(gWindow.fields->Flag(MSG_OptReturnReceipt), c.receipt) << c.headers;
    if (c.receipt) {
      EXPECT_EQ(gWindow.fields->ReceiptKind(), c.receiptKind) << c.headers;
    }
    EXPECT_EQ(gPane->HtmlAction(), c.html) << c.headers;
    EXPECT_EQ(Field(MSG_FieldNewsPostUrl), c.newsUrl) << c.headers;
  }
}

TEST_F(DraftTest, ForwardInlineQuotesTheHeadersAndDropsRecipients) {
  auto* after = new MSG_AfterDeliveryRecord(nullptr);
  // The record's action is what makes this a forward. With 0x1000 the subject gets its prefix, the
  // recipients are dropped and the headers are quoted; the edit command, whose action is 0, brings
  // the same kind of message back as stored.
  after->action = 0x1000;
  after->keys.Append(7);
  PREF_WriteInt("mail.show_headers", 0);
  Convert(
      "From: Bob <bob@x.test>\nTo: ann@example.com\nSubject: =?UTF-8?B?w6lsw6g=?=\nDate: Mon, 2 Jan 2006\n"
      "Content-Type: text/plain\n\nplease read\n",
      22, after);
  ASSERT_EQ(gWindow.calls, 1);
  // The subject arrives as UTF-8 and leaves in the single-byte display charset, where \xE9 and
  // \xE8 are one byte each; the prefix is put around the decoded text.
  EXPECT_EQ(Field(MSG_FieldSubject), "[Fwd: \xE9l\xE8]");
  EXPECT_EQ(Field(MSG_FieldTo), "");
  // The quoted block has its own order, From, Subject, To, whatever the order in the message, and
  // in this header form Date is left out.
  EXPECT_EQ(gWindow.body,
            "\n\n-------- Original Message --------\nFrom: Bob <bob@x.test>\nSubject: \xE9l\xE8\nTo: ann@example.com"
            "\n\nplease read\n");
  // The forwarded message is marked once this composition goes out.
  ASSERT_TRUE(gPane);
  EXPECT_EQ(gPane->PostDeliveryInfo(), after);
  EXPECT_EQ(left, nullptr);

  // The HTML block: text before <HTML> stays only with all headers.
  struct {
    int32_t form;
    bool keepsPrefix;
  } forms[] = {{2, true}, {1, false}, {0, false}};
  for (const auto& f : forms) {
    PREF_WriteInt("mail.show_headers", f.form);
    gWindow = Window{};
    // A new record for each pass, because the one before was handed over to the pane of the
    // previous conversion.
    after = new MSG_AfterDeliveryRecord(nullptr);
    after->action = 0x1000;
    Convert(
        "From: Bob <bob@x.test>\nTo: a<b\nSubject: s\nContent-Type: text/html\n\n"
        "prefix<html><p>text</p></html>\n",
        22, after);
    ASSERT_EQ(gWindow.calls, 1);
    EXPECT_EQ(gWindow.kind, 2);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the body begins with "prefix".
    EXPECT_EQ(gWindow.body.rfind("prefix", 0) == 0, f.keepsPrefix) << f.form << gWindow.body;
    EXPECT_NE(gWindow.body.find("<TR><TH VALIGN=BASELINE ALIGN=RIGHT NOWRAP>From: </TH><TD>Bob &lt;bob@x.test></TD>"),
              std::string::npos)
        << gWindow.body;
    EXPECT_NE(gWindow.body.find("<TD>a<b</TD>"), std::string::npos) << gWindow.body;
    // The message's text follows straight after the header table: its own opening HTML tag must
    // not turn up between the two.
    EXPECT_NE(gWindow.body.find("</TABLE>\n<BR><BR><p>text</p></html>"), std::string::npos) << gWindow.body;
  }
}

TEST_F(DraftTest, AbortedOrRefusedConversionLeavesNoFiles) {
  std::string message =
      "Subject: x\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n"
      "--b\nContent-Type: text/plain\n\nbody\n--b\nContent-Type: image/png\n"
      "Content-Transfer-Encoding: base64\n\niVBORw0K\n--b--\n";
  // Convert aborts after every block has been accepted, so whatever files the parts needed by then
  // must be removed by the abort itself.
  Convert(message, 22, nullptr, true);
  EXPECT_EQ(gWindow.calls, 0);
  EXPECT_EQ(TempFileCount(), 0);
  // A window that does not open takes neither the files nor the record.
  gComposeWindow = [](ViewContext*, void*, const char*, int) -> void* { return nullptr; };
  auto* after = new MSG_AfterDeliveryRecord(nullptr);
  after->action = 8;
  Convert(message, 22, after);
  EXPECT_EQ(TempFileCount(), 0);
  // The refused record is still in the URL record, so it remains this test's to delete.
  EXPECT_EQ(left, after);
  delete after;
}

// Format 22 takes both mail and news messages, while 29 takes mail alone.
TEST_F(DraftTest, ConverterServesTheDraftFormats) {
  struct {
    OutputFormat format;
    const char* type;
    bool draft;
  } cases[] = {{22, "message/rfc822", true},
               {29, "message/rfc822", true},
               {22, "message/news", true},
               {29, "message/news", false},
               {1, "message/rfc822", false}};
  for (const auto& c : cases) {
    ContentConverter function = nullptr;
    void* closure = nullptr;
    bool found = NET_FindContentConverter(c.format, c.type, &function, &closure);
    // For the false rows another converter may well be registered; what counts is that it is not
    // this one.
    EXPECT_EQ(found && function == MIME_OpenDraftStream, c.draft) << c.format << " " << c.type;
  }
  URLRecord* record = NET_AllocURLRecord("mailbox:/x", 0);
  // With the context or the URL record missing, the converter returns null instead of a stream.
  EXPECT_EQ(MIME_OpenDraftStream(22, nullptr, record, nullptr), nullptr);
  EXPECT_EQ(MIME_OpenDraftStream(22, nullptr, nullptr, &context), nullptr);
  NET_ReleaseURLRecord(record);
}

// A draft opened from the Drafts list and saved again replaces its old copy
// there; a queued message or a template opened and saved stays where it was
// and makes a draft.
TEST_F(DraftTest, ReopenedDraftSavedAgainReplacesTheStoredCopy) {
  Store("Drafts",
        "From - Mon Jan  2 10:00:00 2006\nFrom: Ann Example <ann@example.com>\nTo: bob@x.test\n"
        "Subject: plan\nMessage-ID: <d1@x.test>\nX-Vellumo-Status: 0001\n" +
            std::string(kDraftInfo) + "\nold text\n\n");
  Store("Templates",
        "From - Mon Jan  2 10:00:00 2006\nFrom: Ann Example <ann@example.com>\nTo: team@x.test\n"
        "Subject: weekly\nMessage-ID: <t1@x.test>\nX-Vellumo-Status: 0001\n\ntemplate text\n\n");
  Store("Unsent Messages",
        "From - Mon Jan  2 10:00:00 2006\nFrom: Ann Example <ann@example.com>\nTo: bob@x.test\n"
        "Subject: queued\nMessage-ID: <q1@x.test>\nX-Vellumo-Status: 0801\n\nqueued text\n\n");
  MSG_FolderInfoMail* root = OpenMailRoot();
  ASSERT_TRUE(root);
  // Prints "subject|body" for the messages still present. A replaced draft stays in the file with
  // bit 8 set in its status and is skipped: 0801 & 8 is 0, so the queued message is printed,
  // whereas 0009 would not be.
  const char kLive[] = R"PY(
import mailbox, sys
for m in mailbox.mbox(sys.argv[1], create=False):
    if int(m['X-Vellumo-Status'], 16) & 8: continue
    print(m['Subject'] + "|" + m.get_payload().strip())
)PY";
  // Opens the first message of a folder, gives it a new body, saves it as a draft and deletes the
  // pane. gWindow is left filled, so the caller can still check what the window was opened with.
  auto reopenAndSave = [&](const char* name, const char* text) {
    MSG_FolderInfo* folder = root->FindFolderWithPath((dir / name).c_str());
    ASSERT_TRUE(folder);
    MessageKey key = FirstKey(folder);
    ASSERT_NE(key, kMsgKeyNone);
    MSG_ThreadPane list(&context, gMaster);
    ASSERT_EQ(list.LoadFolder(folder, 0), 0);
    gWindow = Window{};
    // A result of 0 means that loading has started; the window opens later from the event loop,
    // hence the wait.
    ASSERT_EQ(MSG_OpenDraft(&list, folder, key), 0);
    RunUntil([](void*) { return gWindow.calls > 0; }, nullptr);
    ASSERT_EQ(gWindow.calls, 1);
    ASSERT_TRUE(gPane);
    gPane->SetBodyText(text);
    ASSERT_EQ(gPane->RunCommand(MSG_CmdSaveDraft, nullptr, 0), 0);
    // The save goes on after RunCommand returns, so the pane has to be kept until it is idle and
    // its attachments are fetched.
    RunUntil([](void*) { return !gPane->IsBusy() && gPane->AllAttachmentsFetched(); }, nullptr);
    // The message is evaluated only when the check fails, so alerts[0] is not touched while the
    // list is empty.
    EXPECT_TRUE(alerts.empty()) << alerts[0];
    delete gPane;
    gPane = nullptr;
  };
  // A queued message saved as a draft: the Outbox keeps it, and the draft
  // at the same place in the Drafts file stays.
  reopenAndSave("Unsent Messages", "queued edit\n");
  EXPECT_EQ(RunPython(kLive, {dir / "Unsent Messages"}), "queued|queued text");
  EXPECT_EQ(RunPython(kLive, {dir / "Drafts"}), "plan|old text\nqueued|queued edit");

  // Drafts now holds two messages; the first, "plan", is the one that gets opened.
  reopenAndSave("Drafts", "new text\n");
  EXPECT_EQ(Field(MSG_FieldTo), "bob@x.test");
  EXPECT_EQ(gWindow.body.rfind("old text\n", 0), 0u) << gWindow.body;
  // The new copy is added at the end, which is why "plan" now comes after "queued".
  EXPECT_EQ(RunPython(kLive, {dir / "Drafts"}), "queued|queued edit\nplan|new text");

  reopenAndSave("Templates", "this week\n");
  EXPECT_EQ(gWindow.body.rfind("template text\n", 0), 0u) << gWindow.body;
  EXPECT_EQ(RunPython(kLive, {dir / "Templates"}), "weekly|template text");
  std::string drafts = RunPython(kLive, {dir / "Drafts"});
  EXPECT_NE(drafts.find("plan|new text"), std::string::npos) << drafts;
  EXPECT_NE(drafts.find("weekly|this week"), std::string::npos) << drafts;
  CloseMailRoot();
}

// The pane commands: 57 forwards the selected messages inline, 69 opens
// them for editing; outside the stored-message folders nothing is replaced.
TEST_F(DraftTest, ForwardInlineAndEditCommandsOfTheMessageList) {
  Store("Inbox",
        "From - Mon Jan  2 10:00:00 2006\nFrom: Bob <bob@x.test>\nTo: ann@example.com\nSubject: question\n"
        "Message-ID: <m1@x.test>\nX-Vellumo-Status: 0001\n\nwhat now?\n\n");
  MSG_FolderInfoMail* root = OpenMailRoot();
  ASSERT_TRUE(root);
  MSG_FolderInfo* inbox = root->FindFolderWithPath((dir / "Inbox").c_str());
  ASSERT_TRUE(inbox);
  MessageKey key = FirstKey(inbox);
  {  // the panes go before the mail root
    MSG_ThreadPane list(&context, gMaster);
    ASSERT_EQ(list.LoadFolder(inbox, 0), 0);
    int32_t line = 0;
    struct {
      int32_t command;
      const char* subject;
      const char* to;
      int32_t action;
    } cases[] = {{MSG_CMD_ForwardInline, "[Fwd: question]", "", 0x1000},
                 {MSG_CMD_OpenMessageAsDraft, "question", "ann@example.com", 0}};
    for (const auto& c : cases) {
      bool enabled = false;
      ASSERT_EQ(list.QueryCommandState(c.command, &line, 1, &enabled, nullptr, nullptr, nullptr), 0);
      EXPECT_TRUE(enabled) << c.command;
      // The preceding query left enabled true, so this shows that an empty selection turns the
      // command off.
      list.QueryCommandState(c.command, nullptr, 0, &enabled, nullptr, nullptr, nullptr);
      EXPECT_FALSE(enabled) << c.command;
      EXPECT_EQ(list.RunCommand(c.command, nullptr, 0), eUNKNOWN);

      gWindow = Window{};
      ASSERT_EQ(list.RunCommand(c.command, &line, 1), 0) << c.command;
      RunUntil([](void*) { return gWindow.calls > 0; }, nullptr);
      ASSERT_EQ(gWindow.calls, 1) << c.command;
      EXPECT_EQ(Field(MSG_FieldSubject), c.subject);
      EXPECT_EQ(Field(MSG_FieldTo), c.to);
      EXPECT_NE(gWindow.body.find("what now?"), std::string::npos) << gWindow.body;
      // Both sides are truth values: the quoted header block must open the body when forwarding
      // and be absent when editing.
      EXPECT_EQ(gWindow.body.rfind("\n\n-------- Original Message --------", 0) == 0, c.action == 0x1000);
      // Editing an Inbox message also brings a record, naming the folder and the key, but its
      // action of 0 asks for nothing to be done to that message.
      ASSERT_TRUE(gPane && gPane->PostDeliveryInfo());
      MSG_AfterDeliveryRecord* after = gPane->PostDeliveryInfo();
      EXPECT_EQ(after->action, c.action);
      EXPECT_EQ(after->folder, inbox);
      ASSERT_EQ(after->keys.Count(), 1u);
      EXPECT_EQ(after->keys.Item(0), key);
    }

    // The message window's commands work on the message it shows.
    MSG_MessagePane message(&context, gMaster);
    // Starts true so that the query has to clear it; a query that left the value alone would fail.
    bool enabled = true;
    message.QueryCommandState(MSG_CMD_ForwardInline, nullptr, 0, &enabled, nullptr, nullptr, nullptr);
    EXPECT_FALSE(enabled);
    auto* view = static_cast<MessageDBView*>(list.MessageView());
    ASSERT_TRUE(view);
    // The view belongs to the list pane; the extra reference is for the message pane that is about
    // to share it.
    view->AddReference();
    message.SetMessageView(view);
    message.SetShownMessage(inbox, key);
    message.QueryCommandState(MSG_CMD_ForwardInline, nullptr, 0, &enabled, nullptr, nullptr, nullptr);
    EXPECT_TRUE(enabled);
    gWindow = Window{};
    // No lines are passed, which the list pane answers with eUNKNOWN; here the message shown takes
    // the place of a selection.
    ASSERT_EQ(message.RunCommand(MSG_CMD_ForwardInline, nullptr, 0), 0);
    RunUntil([](void*) { return gWindow.calls > 0; }, nullptr);
    ASSERT_EQ(gWindow.calls, 1);
    EXPECT_EQ(Field(MSG_FieldSubject), "[Fwd: question]");
  }
  CloseMailRoot();
}

}  // namespace
}  // namespace composetest
