// The send job end to end: attachments fetched through the network library,
// the message written, mailed to a real SMTP server and read back by
// python3's email package; the job's single end on every failure.
#include <gtest/gtest.h>
#include "mail/compose/tests/send_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstring>
#include <random>
#include <thread>

#include "mail/compose/msgbuild.h"
#include "mail/compose/msgcompfields.h"
#include "mail/compose/msgsend.h"
#include "mail/protocols/smtp.h"
#include "net/netbuiltin.h"
#include "net/netload.h"
#include "runtime/xp_file.h"
#include "security/token/secerr.h"

namespace composetest {
namespace {

// Every message in the Maildir must parse without defects; the attachment
// parts named in the arguments (name=type=encoding=file) must have that
// type and encoding and decode to the file's bytes; no Bcc header may be
// left; the body part must hold the text given first.
const char kOracle[] = R"PY(
import email, email.policy, mailbox, sys
box, body, specs = sys.argv[1], sys.argv[2], sys.argv[3:]
msgs = list(mailbox.Maildir(box, factory=None, create=False))
if len(msgs) != 1: print("messages:", len(msgs)); sys.exit()
m = email.message_from_bytes(msgs[0].as_bytes(), policy=email.policy.compat32)
problems = []
for part in m.walk():
    if part.defects: problems.append("defects in %s: %r" % (part.get_content_type(), part.defects))
if m.get('Bcc') is not None or m.get('BCC') is not None: problems.append("Bcc header left")
if not m['Message-ID']: problems.append("no Message-ID")
parts = [p for p in m.walk() if not p.is_multipart()]
text = parts[0].get_payload(decode=True).decode('ascii', 'replace')
if body not in text.replace('\r\n', '\n'): problems.append("body %r" % text)
for spec in specs:
    name, ctype, cte, path = spec.split('=', 3)
    found = [p for p in parts if p.get_filename() == name]
    if len(found) != 1: problems.append("part %s found %d times" % (name, len(found))); continue
    p = found[0]
    if p.get_content_type() != ctype: problems.append("%s type %s" % (name, p.get_content_type()))
    if p['Content-Transfer-Encoding'] != cte: problems.append("%s encoding %s" % (name, p['Content-Transfer-Encoding']))
    data = p.get_payload(decode=True)
    want = open(path, 'rb').read()
    if cte in ('7bit', 'quoted-printable') and p.get_content_maintype() == 'text':
        data = data.replace(b'\r\n', b'\n'); want = want.replace(b'\r\n', b'\n')
    if data != want: problems.append("%s bytes differ (%d, %d)" % (name, len(data), len(want)))
print("; ".join(problems) if problems else "OK")
)PY";

// Three files travel the whole way: fetched as file URLs, typed and encoded, mailed to the sink,
// then parsed and compared byte for byte by the Python script. Each file is chosen to lead to a
// different type or encoding.
TEST_F(SendTest, MailWithAttachmentsReachesTheServerWhole) {
  SmtpSink sink;
  std::string why;
  ASSERT_TRUE(sink.Start(&why)) << why;
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(sink.port())).c_str());

  const std::string html = dir / "page.html", bin = dir / "image.png", notes = dir / "notes.txt";
  cvtest::WriteFile(html, "<html><body><p>Hi</p>\n</body></html>\n");
  // The generator has a fixed seed, so the 3000 bytes are the same on each run. They spread over
  // the full byte range, which is why the script expects base64 for this part.
  std::string bytes(3000, '\0');
  std::mt19937 random(7);
  for (char& c : bytes) c = char(random());
  cvtest::WriteFile(bin, bytes);
  // Two lines here are easily damaged in transit. A lone dot ends the message data in SMTP unless
  // the sender doubles it, and a line starting with "From " is one that mailbox writers like to
  // escape. The byte comparison shows either change.
  cvtest::WriteFile(notes, "line one\nFrom the start\n.\nlast\n");
  std::string urls[3] = {"file://" + html, "file://" + bin, "file://" + notes};
  // One entry more than there are files: the zeroed fourth has a null url, which ends the list.
  // The specs only point into urls, so those strings have to stay alive and unmoved while the job
  // runs.
  MSG_AttachmentSpec specs[4] = {};
  for (int i = 0; i < 3; i++) specs[i].url = urls[i].c_str();
  // Only the image has its type given outright. The page and the notes get theirs from their file
  // names, so both ways of typing are covered.
  specs[1].overrideType = "image/png";

  MSG_CompositionFields* fields = Fields();
  // Bcc is checked from two sides: carol must be among the envelope's recipients, while the script
  // reports a problem if a Bcc header is left in the message.
  fields->SetBccText("carol@x.test");
  SendResult result;
  const char body[] = "Dear Bob,\nsee the files.\n\n\n  ";
  MSG_SendWithAttachmentSpecs(pane, &result, fields, false, false, "text/plain", body, int32_t(std::strlen(body)),
                              specs, nullptr, RecordExit);
  RunUntil(result);
  ASSERT_EQ(result.calls, 1);
  EXPECT_EQ(result.status, 0) << result.text;
  // The job's end and the stored file are seen by different processes, so the message may appear
  // in the Maildir a little later. The wait is at most 50 rounds of 100 ms, five seconds.
  for (int i = 0; i < 50 && sink.Messages().empty(); i++) usleep(100000);
  std::vector<std::string> messages = sink.Messages();
  ASSERT_EQ(messages.size(), 1u);
  // The sink's mailbox handler writes the envelope recipients into this header, so it shows whom
  // the dialogue named and not what the message's own headers say.
  EXPECT_NE(messages[0].find("X-RcptTo: bob@x.test, carol@x.test"), std::string::npos) << messages[0];
  // Each attachment argument reads name=type=encoding=path. The script splits at the first three
  // equals signs only, so a path containing one stays whole.
  EXPECT_EQ(RunPython(kOracle, {sink.box(), "Dear Bob,\nsee the files.", "page.html=text/html=7bit=" + html,
                                "image.png=image/png=base64=" + bin, "notes.txt=text/plain=7bit=" + notes}),
            "OK")
      << messages[0];
  // The caller's fields are untouched; no temporary file is left.
  EXPECT_STREQ(fields->BccText(), "carol@x.test");
  // The script insists on a Message-ID in the mail that arrived, yet the caller's fields still
  // have none: the generated one must not be written back to them.
  EXPECT_STREQ(fields->MessageIdText(), "");
  EXPECT_EQ(TempFileCount(), 0);
  delete fields;
}

// A failed delivery must report exactly one end with a negative status, and leave the fields as
// they were so that the same message could be sent again.
TEST_F(SendTest, RefusingOrMissingServerEndsOnceAndKeepsTheFields) {
  // Nobody listens on the port.
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(cvtest::FreePort())).c_str());
  MSG_CompositionFields* fields = Fields();
  fields->SetFccText((dir / "Sent").c_str());
  SendResult result;
  MSG_SendComposition(pane, &result, fields, false, false, MSG_DeliverNow, "text/plain", "hi", 2, nullptr, nullptr,
                      RecordExit);
  RunUntil(result);
  // RunUntil stops at the first end. These further rounds give a wrongly repeated end the chance
  // to arrive and raise calls to 2 before the count is checked.
  for (int i = 0; i < 200; i++) NET_PollConnections(-1, 2);
  EXPECT_EQ(result.calls, 1);
  EXPECT_LT(result.status, 0);
  EXPECT_STREQ(fields->ToText(), "bob@x.test");
  EXPECT_STREQ(fields->FccText(), (dir / "Sent").c_str());
  // Nothing was copied to Sent for a message that did not go out.
  EXPECT_FALSE(access((dir / "Sent").c_str(), F_OK) == 0 && !cvtest::ReadFile(dir / "Sent").empty());
  EXPECT_EQ(TempFileCount(), 0);
  delete fields;
}

// A server that greets and then goes away in the middle of the dialogue.
TEST_F(SendTest, ServerStoppingMidwayEndsOnce) {
  // The port is left at zero in the bind, so the system picks a free one and getsockname reads it
  // back. Listening starts before the thread does, so a client can connect even if accept has not
  // been reached yet.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  // The thread serves a single connection: it sends the greeting without its terminating NUL,
  // waits for the client's first bytes and closes. The client therefore loses the server after the
  // dialogue has begun, not while connecting.
  std::thread server([listener] {
    int c = accept(listener, nullptr, nullptr);
    const char greeting[] = "220 sink ready\r\n";
    if (c >= 0 && write(c, greeting, sizeof greeting - 1) > 0) {
      char buffer[512];
      (void)!read(c, buffer, sizeof buffer);  // EHLO, then gone
    }
    if (c >= 0) close(c);
  });
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(ntohs(address.sin_port))).c_str());
  MSG_CompositionFields* fields = Fields();
  fields->SetFccText((dir / "Sent").c_str());
  SendResult result;
  MSG_SendComposition(pane, &result, fields, false, false, MSG_DeliverNow, "text/plain", "hi", 2, nullptr, nullptr,
                      RecordExit);
  RunUntil(result);
  // The join returns once the thread has had its one connection and closed it. The listener is
  // captured by value and stays open until then, because accept still needs it.
  server.join();
  close(listener);
  for (int i = 0; i < 200; i++) NET_PollConnections(-1, 2);
  EXPECT_EQ(result.calls, 1);
  EXPECT_LT(result.status, 0);
  EXPECT_STREQ(fields->ToText(), "bob@x.test");
  // Stricter than the refused connection above, where an empty folder file would pass: here the
  // Sent file must not exist at all.
  EXPECT_NE(access((dir / "Sent").c_str(), F_OK), 0);
  EXPECT_EQ(TempFileCount(), 0);
  delete fields;
}

// No certificate database, no certificate of the user's: a message asking to
// be signed or encrypted fails before any byte goes out or is filed.
TEST_F(SendTest, SendLackingTheUsersCertificateFailsBeforeAnyByte) {
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(cvtest::FreePort())).c_str());
  // Two options times three modes give six runs. Nobody listens on the port, so a job that went on
  // to connect would end with a different status than the missing certificate's.
  for (int option : {MSG_OptEncrypt, MSG_OptSign}) {
    for (MSG_SendMode mode : {MSG_DeliverNow, MSG_QueueForLater, MSG_SaveAsDraft}) {
      MSG_CompositionFields* fields = Fields();
      fields->SetFlag(option, true);
      SendResult result;
      MSG_SendComposition(pane, &result, fields, false, false, mode, "text/plain", "secret", 6, nullptr, nullptr,
                          RecordExit);
      RunUntil(result);
      EXPECT_EQ(result.calls, 1);
      EXPECT_EQ(result.status, SECERR_NO_EMAIL_CERT);
      EXPECT_EQ(TempFileCount(), 0);
      delete fields;
    }
  }
  // A Drafts file may have been created by the draft runs, but it must be empty. The check passes
  // if the file is missing or has no bytes.
  EXPECT_FALSE(access((dir / "Drafts").c_str(), F_OK) == 0 && !cvtest::ReadFile(dir / "Drafts").empty());
}

// With the fifth argument true the finished message stays on disk and its name arrives as the
// end's text. There is nothing to fetch, so the end has already come when the call returns and no
// loop is run.
TEST_F(SendTest, DontDeliverKeepsTheFileAndReportsItsName) {
  MSG_CompositionFields* fields = Fields();
  SendResult result;
  MSG_SendComposition(pane, &result, fields, false, true, MSG_DeliverNow, "text/plain", " \r\n\t\n", 5, nullptr,
                      nullptr, RecordExit);
  ASSERT_EQ(result.calls, 1);
  ASSERT_EQ(result.status, 0);
  std::string text = cvtest::ReadFile(result.text);
  // A body of blanks is no body: the part holds a single blank.
  EXPECT_NE(text.find("Subject: Hello\r\n"), std::string::npos) << text;
  // The last five bytes are the end of the final header line, the empty line that closes the
  // headers, and the single blank that stands for the body.
  EXPECT_EQ(text.substr(text.size() - 5), "\r\n\r\n ") << text;
  struct stat st {};
  EXPECT_EQ(stat(result.text.c_str(), &st), 0);
  // The file holds private mail, so only its owner may read or write it. The test then removes it
  // itself, since a kept file belongs to the caller.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  XP_FileUnlink(result.text.c_str(), XPFile_MailTemp);
  delete fields;
}

// The start values cannot pass for a good end: calls is 0 and status is 1, while success is 0. A
// callback that never ran is thus told apart from one that succeeded.
struct Built {
  int calls = 0, status = 1;
  std::string file;
};
// Takes its own copy of the file name, because the test reads it after the callback has returned.
// A null name becomes an empty string.
void BuiltDone(ViewContext*, void* closure, int status, const char*, const char* fileName) {
  auto* b = static_cast<Built*>(closure);
  b->calls++;
  b->status = status;
  b->file = fileName ? fileName : "";
}

TEST_F(SendTest, CancelMessageFileIsBuilt) {
  MSG_CompositionFields* fields = MSG_BuildCompositionFields(
      "ann@example.com", nullptr, nullptr, nullptr, nullptr, nullptr, "local.test", nullptr, nullptr, "cancel <a@b>",
      "<a@b>", "Control: cancel <a@b>\r\n", nullptr, nullptr, "news://127.0.0.1/", false, false);
  Built built;
  const char body[] = "This message was cancelled.\r\n";
  // No pane is passed, only the context. The callback has run by the time the call returns, so the
  // checks follow without polling.
  MSG_BuildMessageFile(nullptr, &context, fields, "text/plain", body, int32_t(std::strlen(body)), BuiltDone, &built);
  ASSERT_EQ(built.calls, 1);
  ASSERT_EQ(built.status, 0);
  std::string text = cvtest::ReadFile(built.file);
  // The extra header line was given with its own line end and must appear in the file exactly so,
  // next to the Newsgroups line made from the group name.
  EXPECT_NE(text.find("Control: cancel <a@b>\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Newsgroups: local.test\r\n"), std::string::npos) << text;
  XP_FileUnlink(built.file.c_str(), XPFile_MailTemp);
  MSG_FreeCompositionFields(fields);
}

TEST_F(SendTest, MissingRecipientsAndFailedFetchEndOnce) {
  {
    // An empty To and no other recipient: the job is refused inside the call itself, so the end is
    // checked without running any loads.
    MSG_CompositionFields* fields = Fields("");
    SendResult result;
    MSG_SendComposition(pane, &result, fields, false, false, MSG_DeliverNow, "text/plain", "x", 1, nullptr, nullptr,
                        RecordExit);
    EXPECT_EQ(result.calls, 1);
    EXPECT_EQ(result.status, -267);
    delete fields;
  }
  {
    // The second attachment does not exist: the first one's file goes too.
    std::string there = dir / "there.txt";
    cvtest::WriteFile(there, "x\n");
    std::string urls[2] = {"file://" + there, "file://" + (dir / "missing.txt")};
    MSG_AttachmentSpec specs[3] = {};
    specs[0].url = urls[0].c_str();
    specs[1].url = urls[1].c_str();
    MSG_CompositionFields* fields = Fields();
    SendResult result;
    MSG_SendWithAttachmentSpecs(pane, &result, fields, false, false, "text/plain", "x", 1, specs, nullptr, RecordExit);
    RunUntil(result);
    for (int i = 0; i < 100; i++) NET_PollConnections(-1, 2);
    EXPECT_EQ(result.calls, 1);
    EXPECT_LT(result.status, 0);
    EXPECT_EQ(TempFileCount(), 0);
    // Cleaning up after the failure may remove only the fetched copy. The user's own file, from
    // which the copy was made, must keep its contents.
    EXPECT_EQ(cvtest::ReadFile(there), "x\n");
    delete fields;
  }
}

// A page sent as plain text goes through the text converter: the message
// holds the page's text, not its markup.
TEST_F(SendTest, HtmlSentAsPlainTextIsThePagesText) {
  NET_RegisterBuiltinConverters();  // the page's way into layout, as start-up makes it
  MSG_CompositionFields* fields = Fields();
  fields->SetForcePlainText(true);
  SendResult result;
  const char html[] = "<html><body><p>Hello <b>there</b></p><p>Second line</p></body></html>";
  // Not delivered, so the converted message can be read from the file named in the result. The
  // body is passed as text/html; the flag on the fields is what turns it into text.
  MSG_SendComposition(pane, &result, fields, false, true, MSG_DeliverNow, "text/html", html, int32_t(strlen(html)),
                      nullptr, nullptr, RecordExit);
  RunUntil(result);
  ASSERT_EQ(result.calls, 1);
  ASSERT_EQ(result.status, 0) << result.text;
  std::string text = cvtest::ReadFile(result.text);
  EXPECT_NE(text.find("Content-Type: text/plain"), std::string::npos) << text;
  // In the markup a tag stands between these two words. Finding them side by side shows that the
  // inline tag was dropped without breaking the line.
  EXPECT_NE(text.find("Hello there"), std::string::npos) << text;
  EXPECT_NE(text.find("Second line"), std::string::npos) << text;
  EXPECT_EQ(text.find("<b>"), std::string::npos) << text;
  XP_FileUnlink(result.text.c_str(), XPFile_MailTemp);
  delete fields;
}

struct FetchResult {
  int calls = 0, status = 1;
  std::vector<std::string> files, types, encodings;
};
// Copies what the test needs out of the records during the callback. The array ends at the record
// with a null url, and a null array, as a failure may bring, yields no entries.
void RecordFetched(ViewContext*, void* feData, int status, const char*, MSG_FetchedAttachment* records) {
  auto* r = static_cast<FetchResult*>(feData);
  r->calls++;
  r->status = status;
  for (MSG_FetchedAttachment* a = records; a && a->url; a++) {
    r->files.push_back(a->file);
    r->types.push_back(a->type);
    r->encodings.push_back(a->encoding);
  }
}

TEST_F(SendTest, FetchedAttachmentsAreSentLaterUnchanged) {
  std::string latin = dir / "latin.txt";
  cvtest::WriteFile(latin, "caf\xe9\n");
  std::string url = "file://" + latin;
  MSG_AttachmentSpec specs[2] = {};
  specs[0].url = url.c_str();
  FetchResult fetched;
  ASSERT_EQ(MSG_FetchAttachments(pane, &fetched, specs, RecordFetched), 0);
  // The lambda captures nothing, so it can be passed as a plain function pointer; the result it
  // watches comes in through the closure.
  RunUntil([](void* c) { return static_cast<FetchResult*>(c)->calls > 0; }, &fetched);
  ASSERT_EQ(fetched.calls, 1);
  ASSERT_EQ(fetched.files.size(), 1u);
  EXPECT_EQ(fetched.types[0], "text/plain");
  EXPECT_EQ(fetched.encodings[0], "8bit");  // 7bit with high bytes seen
  EXPECT_EQ(cvtest::ReadFile(fetched.files[0]), "caf\xe9\n");

  // Sent from the records: the file is the caller's and stays.
  MSG_FetchedAttachment records[2] = {};
  records[0].url = const_cast<char*>(url.c_str());
  records[0].file = const_cast<char*>(fetched.files[0].c_str());
  records[0].type = const_cast<char*>("text/plain");
  records[0].encoding = const_cast<char*>("8bit");
  records[0].size = 6;
  records[0].highBit = 1;
  records[0].unprintable = 1;
  // The longest line is "caf" and the one high byte, four bytes without the line end.
  records[0].longestLine = 4;
  MSG_CompositionFields* fields = Fields();
  SendResult result;
  MSG_SendComposition(pane, &result, fields, false, true, MSG_DeliverNow, "text/plain", "see", 3, records, nullptr,
                      RecordExit);
  ASSERT_EQ(result.calls, 1);
  ASSERT_EQ(result.status, 0);
  std::string text = cvtest::ReadFile(result.text);
  EXPECT_NE(text.find("multipart/mixed"), std::string::npos);
  EXPECT_NE(text.find("latin.txt"), std::string::npos) << text;
  EXPECT_EQ(cvtest::ReadFile(fetched.files[0]), "caf\xe9\n");
  XP_FileUnlink(result.text.c_str(), XPFile_MailTemp);
  // The send leaves the fetched copy alone, so the test removes it along with the message file.
  XP_FileUnlink(fetched.files[0].c_str(), XPFile_MailTemp);
  delete fields;
}

// The fetched copy of an attachment gone, or unreadable, by the send: the
// send fails naming the attachment; nothing goes out cut or without it.
TEST_F(SendTest, AnAttachmentCopyGoneOrUnreadableFailsTheSendNamingIt) {
  // Two ways for the copy to fail: the first path is never created, while the second exists but is
  // a directory, whose contents cannot be read as a file's bytes.
  const std::string gone = dir / "gone", folder = dir / "folder";
  mkdir(folder.c_str(), 0700);
  for (const std::string& file : {gone, folder}) {
    MSG_FetchedAttachment records[2] = {};
    records[0].url = const_cast<char*>("file:///home/ann/notes.txt");
    records[0].file = const_cast<char*>(file.c_str());
    records[0].type = const_cast<char*>("text/plain");
    records[0].encoding = const_cast<char*>("7bit");
    records[0].realName = const_cast<char*>("notes.txt");
    MSG_CompositionFields* fields = Fields();
    SendResult result;
    MSG_SendComposition(pane, &result, fields, false, true, MSG_DeliverNow, "text/plain", "see", 3, records, nullptr,
                        RecordExit);
    ASSERT_EQ(result.calls, 1) << file;
    EXPECT_EQ(result.status, -223) << file << ": " << result.text;
    // The message names the attachment by its real name, which the user knows, and not by the path
    // of the temporary copy.
    EXPECT_NE(result.text.find("unable to open the file \nnotes.txt."), std::string::npos) << result.text;
    EXPECT_EQ(TempFileCount(), 0);
    delete fields;
  }
}

}  // namespace
}  // namespace composetest
