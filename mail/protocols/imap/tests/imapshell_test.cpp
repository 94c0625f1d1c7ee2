// The body shell: its tree and inline rules read from BODYSTRUCTURE texts,
// the host cache, the streams it generates against a scripted server, and
// whole loads against dovecot (large messages through the shell, 30000
// bytes and less whole).
#include <gtest/gtest.h>
#include "mail/protocols/imap/tests/imaploadharness.h"
#include "mail/protocols/imap/tests/imaploads.h"
#include "mail/protocols/tests/lineserver.h"
#include "tests/support/dovecot_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>
#include <vector>

#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/protocols/imap/imapshell.h"
#include "net/netsecsock.h"
#include "net/netstream.h"
#include "prefs/prefapi.h"
#include "runtime/rtinit.h"

namespace {

// Builds BODYSTRUCTURE texts from small pieces, parses them into shells and checks part numbers,
// inline choices, refusals and the cache, all without a server. ImapShellStream then runs shell
// loads against a server that knows exact command strings, and compares both the generated stream
// and the commands sent. The last test loads real messages from dovecot, with 30000 bytes as the
// border between a whole message and a shell. Shells are reference counted: a test drops its own
// reference with Release and never deletes one.
const char kText[] = "(\"text\" \"plain\" (\"charset\" \"us-ascii\") NIL NIL \"7bit\" 13 1 NIL NIL NIL NIL)";
const char kHtml[] = "(\"text\" \"html\" (\"charset\" \"us-ascii\") NIL NIL \"7bit\" 30 1 NIL NIL NIL NIL)";
// The 40000 is the size BodySize() has to return, and it equals the length of the body the
// scripted server sends for this part.
const char kPdf[] =
    "(\"application\" \"pdf\" (\"name\" \"a.pdf\") NIL NIL \"base64\" 40000 NIL (\"attachment\" (\"filename\" "
    "\"a.pdf\")) NIL NIL)";
const char kGif[] = "(\"image\" \"gif\" NIL NIL NIL \"base64\" 9000 NIL NIL NIL NIL)";
const char kSignature[] = "(\"application\" \"x-pkcs7-signature\" NIL NIL NIL \"base64\" 900 NIL NIL NIL NIL)";

// Children follow one another without spaces, then come the subtype and the parameter list. Two
// children a and b give (ab "mixed" ("boundary" "XyZ") NIL NIL NIL). The boundary is required: a
// multipart without one makes the shell invalid.
std::string Multipart(const std::vector<std::string>& children, const std::string& subtype,
                      const std::string& boundary = "XyZ") {
  std::string s = "(";
  for (const auto& c : children) s += c;
  return s + " \"" + subtype + "\" (\"boundary\" \"" + boundary + "\") NIL NIL NIL)";
}

// Between the size and the inner body stands an envelope of ten fields, here all NIL except the
// subject "inner". The parser needs the envelope in that place; a structure with NIL there is
// among the refused ones below.
std::string EmbeddedMessage(const std::string& body) {
  return "(\"message\" \"rfc822\" NIL NIL NIL \"7bit\" 5000 (NIL \"inner\" NIL NIL NIL NIL NIL NIL NIL NIL) " + body +
         " 80 NIL NIL NIL NIL)";
}

// A shell without a connection: never generated, but its tree is built.
struct Tree {
  TIMAPBodyShell* shell;
  Tree(const std::string& structure, int32_t mode)
      : shell(new TIMAPBodyShell(nullptr, structure.c_str(), 3, "INBOX", mode)) {}
  // The constructor leaves one reference with its caller, and this drops it.
  ~Tree() { shell->Release(); }
  // Needs a root, so a test asserts RootValid() before it looks up a part.
  TIMAPBodypart* Node(const char* number) { return shell->Root()->FindByPartNumber(number); }
  bool RootValid() { return shell->Root() && shell->Root()->IsValid(); }
};

TEST(ImapBodyShellTree, NumbersPartsAsTheServerDoes) {
  std::string structure = Multipart(
      {Multipart({kText, kHtml}, "alternative", "alt"), EmbeddedMessage(Multipart({kText, kPdf}, "mixed", "in")), kGif},
      "mixed");
  Tree t(structure, 2);
  ASSERT_TRUE(t.RootValid());
  TIMAPBodypartMessage* root = t.shell->Root();
  EXPECT_TRUE(root->IsTopLevel());
  // The top-level multipart carries the message's number.
  ASSERT_EQ(root->Body()->NodeType(), kImapPartMultipart);
  EXPECT_STREQ(root->Body()->PartNumber(), "0");
  // The stored boundary already carries its leading "--", ready to be written as a separator line.
  EXPECT_STREQ(root->Body()->Boundary(), "--XyZ");
  // The root message and its multipart body share the number 0, and the lookup returns the
  // message.
  EXPECT_EQ(t.Node("0"), root);
  struct Case {
    const char* number;
    int32_t type;
    const char* contentType;
  } cases[] = {{"1", kImapPartMultipart, "multipart/alternative"},
               {"1.1", kImapPartLeaf, "text/plain"},
               {"1.2", kImapPartLeaf, "text/html"},
               {"2", kImapPartMessage, "message/rfc822"},
               {"2.1", kImapPartLeaf, "text/plain"},
               {"2.2", kImapPartLeaf, "application/pdf"},
               {"3", kImapPartLeaf, "image/gif"}};
  for (const auto& c : cases) {
    TIMAPBodypart* n = t.Node(c.number);
    ASSERT_NE(n, nullptr) << c.number;
    EXPECT_EQ(n->NodeType(), c.type) << c.number;
    EXPECT_STREQ(n->ContentType(), c.contentType) << c.number;
  }
  // The embedded message's multipart body is numbered like the message.
  auto* embedded = t.Node("2")->AsMessageNode();
  ASSERT_NE(embedded, nullptr);
  // The inner multipart adds no level of its own, which is why its children are 2.1 and 2.2 and
  // not 2.1.1 and 2.1.2.
  EXPECT_STREQ(embedded->Body()->PartNumber(), "2");
  EXPECT_STREQ(embedded->Body()->Boundary(), "--in");
  EXPECT_EQ(t.Node("2.2")->BodySize(), 40000u);
  EXPECT_STREQ(t.Node("2.2")->BodyEncoding(), "base64");
  EXPECT_EQ(t.Node("4"), nullptr);
}

// In mode 1 the image, the signature and the embedded text message are shown inline, but the pdf
// sent as an attachment is not. Mode 2 leaves out the image and the embedded message with all that
// is in it. In an alternative, mode 2 shows the plain text and leaves out the html, while the
// container itself still counts as inline.
TEST(ImapBodyShellTree, InlineRulesOfBothModes) {
  struct Case {
    std::string structure;
    int32_t mode;
    std::vector<std::pair<const char*, bool>> inlineParts;
    bool allInline;
  } cases[] = {
      {Multipart({kText, kGif}, "mixed"), 2, {{"1", true}, {"2", false}}, false},
      {Multipart({kText, kGif}, "mixed"), 1, {{"1", true}, {"2", true}}, true},
      {Multipart({kText, kPdf, kSignature}, "mixed"), 1, {{"1", true}, {"2", false}, {"3", true}}, false},
      {Multipart({Multipart({kText, kHtml}, "alternative"), kPdf}, "mixed"),
       2,
       {{"1", true}, {"1.1", true}, {"1.2", false}, {"2", false}},
       false},
      {Multipart({kText, EmbeddedMessage(Multipart({kText, kPdf}, "mixed", "in"))}, "mixed"),
       2,
       {{"2", false}, {"2.1", false}},
       false},
      {Multipart({kText, EmbeddedMessage(kText)}, "mixed"), 1, {{"2", true}, {"2.1", true}}, true},
      {kText, 2, {{"1", true}}, true},
  };
  for (const auto& c : cases) {
    Tree t(c.structure, c.mode);
    ASSERT_TRUE(t.RootValid()) << c.structure;
    for (const auto& [number, shown] : c.inlineParts) {
      TIMAPBodypart* n = t.Node(number);
      ASSERT_NE(n, nullptr) << number;
      EXPECT_EQ(n->IsShownInline(), shown) << c.structure << " part " << number << " mode " << c.mode;
    }
    // This decides whether a shell is worth using: a message whose parts are all inline is loaded
    // whole, as the fallback test shows.
    EXPECT_EQ(t.shell->Root()->AllPartsShownInline(), c.allInline) << c.structure;
  }
}

// Nested(2) is the text inside multipart b0 inside multipart b1, so levels counts the multiparts
// around the leaf.
std::string Nested(int levels) {
  std::string s = kText;
  for (int i = 0; i < levels; ++i) s = Multipart({s}, "mixed", "b" + std::to_string(i));
  return s;
}

TEST(ImapBodyShellTree, BadOrTooDeepStructuresMakeAnInvalidShell) {
  // Fifteen multiparts around a leaf are still accepted; the first bad entry below has sixteen.
  EXPECT_TRUE(Tree(Nested(15), 2).RootValid());
  const std::string bad[] = {
      Nested(16),
      "(\"text\" \"plain\" NIL NIL NIL \"7bit\")",                                          // no size
      "(\"text\" \"plain\" NIL NIL NIL \"7bit\" many 1)",                                   // size not a number
      "(" + std::string(kText) + " \"mixed\" NIL NIL NIL)",                                 // no boundary
      "(" + std::string(kText) + " \"mixed\" (\"boundary\" \"b\"",                          // never closed
      "(\"message\" \"rfc822\" NIL NIL NIL \"7bit\" 50 NIL " + std::string(kText) + " 1)",  // envelope missing
      "()",
  };
  for (const auto& s : bad) {
    TIMAPBodyShell* shell = new TIMAPBodyShell(nullptr, s.c_str(), 3, "INBOX", 2);
    // A refused structure may leave no root at all or an invalid one, so both have to be tested
    // before the tree is used.
    EXPECT_FALSE(shell->Root() && shell->Root()->IsValid()) << s;
    shell->Release();
  }
  // A long chain of embedded messages stays off the stack.
  std::string chain = kText;
  for (int i = 0; i < 2000; ++i) chain = EmbeddedMessage(chain);
  EXPECT_FALSE(Tree(chain, 2).RootValid());
}

TEST(ImapBodyShellCache, KeepsTwentyShellsLeastRecentlyUsedOut) {
  TIMAPBodyShellCache cache;
  std::vector<TIMAPBodyShell*> shells;
  for (uint32_t uid = 1; uid <= 21; ++uid) {
    shells.push_back(new TIMAPBodyShell(nullptr, kText, uid, "INBOX", 2));
    // Shells 1 to 19 are in the cache here and number 20 goes in just below. The lookup makes 1
    // the most recently used, so adding 21 pushes out 2 where it would have pushed out 1.
    if (uid == 20) {
      // Using shell 1 makes shell 2 the oldest.
      EXPECT_EQ(cache.Find(1u, "INBOX", 2), shells[0]);
    }
    EXPECT_TRUE(cache.Add(shells.back()));
  }
  EXPECT_EQ(cache.Count(), 20);
  EXPECT_EQ(cache.Find(2u, "INBOX", 2), nullptr);
  EXPECT_FALSE(shells[1]->IsInCache());
  EXPECT_EQ(cache.Find(1u, "INBOX", 2), shells[0]);
  // Another folder or mode does not match.
  EXPECT_EQ(cache.Find(1u, "Sent", 2), nullptr);
  EXPECT_EQ(cache.Find(1u, "INBOX", 1), nullptr);
  // An equal entry is not replaced; the same UID of another folder is.
  auto* again = new TIMAPBodyShell(nullptr, kText, 1, "INBOX", 2);
  // Same UID, folder and mode: Add returns false and keeps the old shell.
  EXPECT_FALSE(cache.Add(again));
  auto* other = new TIMAPBodyShell(nullptr, kText, 1, "Sent", 2);
  // Only one shell is held for a UID, whatever its folder, so shell 1 of Sent pushes out shell 1
  // of INBOX.
  EXPECT_TRUE(cache.Add(other));
  EXPECT_FALSE(shells[0]->IsInCache());
  EXPECT_EQ(cache.Find(1u, "Sent", 2), other);
  // Every shell here is still held by the test: the cache let go of the
  // evicted and displaced ones without freeing them.
  EXPECT_STREQ(shells[1]->UidText(), "2");
  EXPECT_STREQ(shells[0]->FolderName(), "INBOX");
  // Add does not take over the caller's reference, whether it returns true or false, so each shell
  // made here is released once.
  for (auto* s : shells) s->Release();
  again->Release();
  other->Release();
}

// ---- generated streams against a scripted server ---------------------------

std::string TagOf(const std::string& line) { return line.substr(0, line.find(' ')); }

// Literal("abc") gives {3}, a line end and abc. The count is taken from the string, so a changed
// test text cannot disagree with it.
std::string Literal(const std::string& s) { return "{" + std::to_string(s.size()) + "}\r\n" + s; }

const std::string kHeader = "From: a@example.com\r\nSubject: shell\r\n\r\n";
const std::string kMime1 = "Content-Type: text/plain; charset=us-ascii\r\n\r\n";
const std::string kMime2 = "Content-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n";
const std::string kBody1 = "hello, world\r\n";

// Runs shell loads on a connection that has already selected INBOX. The rule records each command
// without its tag and answers known ones by exact text, so the tests can count what was asked for.
// A command it does not know gets a bare OK without data.
class ImapShellStream : public ::testing::Test {
 protected:
  void SetUp() override {
    PR_Init("main", 24, 0, 0);
    static bool prefs = PREF_Init(nullptr) == 1;
    (void)prefs;
    // With this preference off the shells are made in mode 2, the mode the cache lookups below
    // use, and the pdf part is left out.
    PREF_SetValue("mail.inline_attachments", PREF_BoolValue(false), PREF_BOOL, PREF_SETUSER);
    IMAP_HostInfoDestroyAll();
    IMAP_HostInfoAdd("127.0.0.1");
    Sink() = Collected{};
    server.greeting = "* OK scripted\r\n";
    server.rule = [this](int, const std::string& line) -> std::string {
      std::string tag = TagOf(line);
      std::string rest = line.substr(tag.size() + 1);
      commands.push_back(rest);
      if (rest == "capability") return "* CAPABILITY IMAP4rev1\r\n" + tag + " OK done\r\n";
      if (rest.rfind("select", 0) == 0) return "* 1 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n" + tag + " OK selected\r\n";
      // This must come before the next branch, which would send a BODYSTRUCTURE item with nothing
      // in it. Here the answer is a plain OK that names only the UID.
      if (rest == "UID fetch 3 (BODYSTRUCTURE)" && structure.empty())
        return "* 1 FETCH (UID 3)\r\n" + tag + " OK done\r\n";
      if (rest == "UID fetch 3 (BODYSTRUCTURE)")
        return "* 1 FETCH (UID 3 BODYSTRUCTURE " + structure + ")\r\n" + tag + " OK done\r\n";
      // The message header and the MIME headers of both parts are asked for in one command. The
      // text must match exactly: another order of items would get an OK without data, and the
      // stream would lack its headers.
      if (rest == "UID fetch 3 (BODY[HEADER] BODY[1.MIME] BODY[2.MIME])")
        return "* 1 FETCH (UID 3 BODY[HEADER] " + Literal(kHeader) + " BODY[1.MIME] " + Literal(kMime1) +
               " BODY[2.MIME] " + Literal(kMime2) + ")\r\n" + tag + " OK done\r\n";
      if (rest == "UID fetch 3 (BODY[1])")
        return "* 1 FETCH (UID 3 BODY[1] " + Literal(kBody1) + ")\r\n" + tag + " OK done\r\n";
      if (rest == "UID fetch 3 (BODY[2])")
        return "* 1 FETCH (UID 3 BODY[2] " + Literal(pdf) + ")\r\n" + tag + " OK done\r\n";
      return tag + " OK done\r\n";
    };
  }
  void TearDown() override {
    // Same order as a load's normal end: the thread is told to die, and the entry and socket are
    // released only after the destructor has set destroyed.
    if (conn && !destroyed) {
      conn->SignalEventQueueEmpty();
      conn->TellThreadToDie(true);
      cvtest::PumpImap([this]() -> TSkeinwalkImapConnection* { return destroyed ? nullptr : conn; },
                       [this] { return destroyed; });
    }
    delete test;
    if (fd >= 0) close(fd);
    server.Stop();
    IMAP_HostInfoDestroyAll();
  }
  void Run(const std::string& address, std::function<void(ScriptedLoad&)> body) {
    int port = server.Start();
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    SetNonBlocking(fd);
    ASSERT_NE(SSOCK_AttachState(fd), nullptr);
    conn = new ScriptedLoad("127.0.0.1");
    conn->destroyed = &destroyed;
    conn->SetSocket(fd);
    conn->SetFetchPreferences(true, 2, 4, 2048, 6144, 8192, true, 81920);
    test = new ImapTestEntry(address.c_str(), fd);
    conn->body = [body](ScriptedLoad& c) {
      free(c.ReadLine());
      c.Capability();
      // IMAP allows UID FETCH only with a mailbox selected. These setup commands are recorded too,
      // which does no harm because the tests count full command texts.
      c.SelectMailbox("INBOX");
      body(c);
    };
    ASSERT_TRUE(IMAP_StartConnectionThread(conn));
    conn->AssignActiveEntry(&test->entry, false);
    auto current = [this]() -> TSkeinwalkImapConnection* { return destroyed ? nullptr : conn; };
    // Waits for the body to return; the second pump then runs the events it left behind, so the
    // sink is complete when Run returns.
    ASSERT_TRUE(cvtest::PumpImap(current, [this] { return conn->served; }));
    cvtest::PumpImap(current, [this] { return conn->EventQueue()->EventCount() == 0; });
  }
  int Count(const std::string& command) {
    return static_cast<int>(std::count(commands.begin(), commands.end(), command));
  }

  // The rule reads this and pdf when it answers, so a test changes them before it calls Run.
  std::string structure = Multipart({kText, kPdf}, "mixed");
  std::string pdf = std::string(40000, 'A');
  std::vector<std::string> commands;
  LineServer server;
  ScriptedLoad* conn = nullptr;
  ImapTestEntry* test = nullptr;
  bool destroyed = false;
  int fd = -1;
};

// What TakeMessageLine makes of each piece: a final CR LF becomes LF.
std::string Piece(const std::string& s) {
  // Only the end of the whole piece changes. kHeader keeps the CR LF after each of its lines and
  // just its closing blank line becomes LF, while "--XyZ" has no line end and gains one.
  if (s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0) return s.substr(0, s.size() - 2) + "\n";
  return s + "\n";
}

TEST_F(ImapShellStream, LeftOutPartsAreMarkedAndNeverFetched) {
  Run("IMAP://127.0.0.1?fetch>UID>/INBOX>3", [](ScriptedLoad& c) { c.FetchBodyStructure("3", true); });
  // Part 1 is shown with its body. Part 2 gets a marker line with its number ahead of its MIME
  // header, and a notice stands where its body would be.
  std::string expected = Piece(kHeader) + Piece("--XyZ") + Piece(kMime1) + Piece(kBody1) + Piece("--XyZ") +
                         Piece("X-Vellumo-IMAP-Part: 2") + Piece(kMime2) +
                         Piece("This body part will be downloaded on demand.") + Piece("--XyZ--");
  EXPECT_EQ(Sink().bytes, expected);
  EXPECT_EQ(Sink().opened, 1);
  EXPECT_EQ(Sink().completed, 1);
  EXPECT_EQ(Count("UID fetch 3 (BODY[HEADER] BODY[1.MIME] BODY[2.MIME])"), 1);
  EXPECT_EQ(Count("UID fetch 3 (BODY[1])"), 1);
  // The left-out body is not asked for, though its MIME header was, since the marked part still
  // shows that header.
  EXPECT_EQ(Count("UID fetch 3 (BODY[2])"), 0);
  // The valid shell went into the host's cache for later part loads.
  TIMAPBodyShell* cached = IMAP_HostInfoFindShell("127.0.0.1", 3, "INBOX", 2);
  ASSERT_NE(cached, nullptr);
  // The lookup hands out a reference of its own, which the caller has to release.
  cached->Release();
}

TEST_F(ImapShellStream, APartLoadFetchesThatPartWholeAndReusesTheCachedShell) {
  Run("IMAP://127.0.0.1?fetch>UID>/INBOX>3/;section=2", [](ScriptedLoad& c) {
    c.FetchOnePart("3", "2");
    // The second load of the part finds the shell in the host's cache.
    c.FetchOnePart("3", "2");
  });
  // Two loads but one structure fetch: the second load took the shell from the cache.
  EXPECT_EQ(Count("UID fetch 3 (BODYSTRUCTURE)"), 1);
  // Chunking is off for the part asked for, though it passes the threshold.
  EXPECT_EQ(Count("UID fetch 3 (BODY[2])"), 2);
  // A part load turns the inline choice round: part 1, normally shown, is now the one marked and
  // left out.
  EXPECT_EQ(Count("UID fetch 3 (BODY[1])"), 0);
  EXPECT_EQ(Sink().opened, 2);
  EXPECT_EQ(Sink().completed, 2);
  std::string once = Piece(kHeader) + Piece("--XyZ") + Piece("X-Vellumo-IMAP-Part: 1") + Piece(kMime1) +
                     Piece("This body part will be downloaded on demand.") + Piece("--XyZ") + Piece(kMime2) + pdf +
                     "\n" + Piece("--XyZ--");
  // Each load writes a complete message of its own into a stream of its own, so the sink holds the
  // same text twice.
  EXPECT_EQ(Sink().bytes, once + once);
}

TEST_F(ImapShellStream, AnAnswerWithoutAStructureLoadsTheMessageWhole) {
  structure.clear();
  Run("IMAP://127.0.0.1?fetch>UID>/INBOX>3/;section=2", [](ScriptedLoad& c) { c.FetchOnePart("3", "2"); });
  EXPECT_EQ(Count("UID fetch 3 (BODYSTRUCTURE)"), 1);
  // Without a structure the part cannot be picked out, so the load falls back to the full message
  // although only section 2 was wanted.
  EXPECT_EQ(Count("UID fetch 3 (UID RFC822.SIZE BODY[])"), 1);
}

class ImapShellFallback : public ImapShellStream, public ::testing::WithParamInterface<std::string> {};

TEST_P(ImapShellFallback, LoadsTheMessageWhole) {
  structure = GetParam();
  Run("IMAP://127.0.0.1?fetch>UID>/INBOX>3", [](ScriptedLoad& c) { c.FetchBodyStructure("3", true); });
  EXPECT_EQ(Count("UID fetch 3 (UID RFC822.SIZE BODY[])"), 1);
  EXPECT_EQ(Count("UID fetch 3 (BODY[HEADER] BODY[1.MIME] BODY[2.MIME])"), 0);
  // Only a valid shell is cached.
  TIMAPBodyShell* cached = IMAP_HostInfoFindShell("127.0.0.1", 3, "INBOX", 2);
  // The plain text message is valid, so its shell is cached, yet it loads whole because nothing
  // would be left out. The broken structure also loads whole but leaves nothing in the cache.
  EXPECT_EQ(cached != nullptr, structure == kText);
  if (cached) cached->Release();
}

// The cut at 60 characters falls just after the line count of the first child. The added
// parenthesis closes that child, and the multipart is left without its subtype and boundary.
INSTANTIATE_TEST_SUITE_P(AllInlineOrBroken, ImapShellFallback,
                         ::testing::Values(std::string(kText), Multipart({kText, kPdf}, "mixed").substr(0, 60) + ")"));

// ---- whole loads against dovecot -------------------------------------------

using imaptest::ImapLoadTest;
using imaptest::Load;
using imaptest::RunAll;

// A window's load: its stream is the collector as well.
struct ShownLoad : Load {
  explicit ShownLoad(const std::string& address) : Load(address) {
    // The converter table belongs to the process, so the entry is added once and not again for
    // each load.
    static bool registered = false;
    if (!registered) {
      NET_AddContentConverter("message/rfc822", FO_PRESENT, nullptr, CollectingConverter);
      registered = true;
    }
    // Replaces the collecting format that the base class's entry has set.
    t.entry.format = FO_PRESENT;
  }
};

std::string Attachment(size_t bytes) {
  const std::string head =
      "From: a@example.com\r\nSubject: big\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; "
      "boundary=\"zz\"\r\n\r\n--zz\r\nContent-Type: text/plain\r\n\r\nsee the attachment\r\n--zz\r\nContent-Type: "
      "application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  const std::string tail = "\r\n--zz--\r\n";
  std::string body;
  while (head.size() + body.size() + 78 + tail.size() <= bytes) body += std::string(76, 'Q') + "\r\n";
  // Fills up to exactly the size asked for, which must be at least head plus tail. For 30000
  // bytes, a head of 239 and a tail of 10 leave 29751; 381 lines of 78 bytes take 29718, and this
  // last line gets 33.
  body += std::string(bytes - head.size() - body.size() - tail.size(), 'Q');
  return head + body + tail;
}

class ImapShellLoads : public ImapLoadTest {};

TEST_F(ImapShellLoads, LargeMessagesOfAWindowComeAsAShell) {
  cvtest::DovecotImap server;
  ASSERT_TRUE(server.Start()) << server.error();
  std::string big = Attachment(30001), small = Attachment(30000);
  ASSERT_EQ(big.size(), 30001u);
  ASSERT_EQ(small.size(), 30000u);
  // Saved first, so the big message is UID 1 and the small one UID 2 in the addresses below.
  ASSERT_TRUE(server.Save("INBOX", big)) << server.error();
  ASSERT_TRUE(server.Save("INBOX", small)) << server.error();
  std::string host = "127.0.0.1:" + std::to_string(server.port());
  PREF_SetValue("mail.inline_attachments", PREF_BoolValue(false), PREF_BOOL, PREF_SETUSER);

  // The mail double supplies the message size, so this must be set to match the message before
  // each load that depends on it.
  mail.summarySize = 30001;
  ShownLoad a("IMAP://" + host + "?fetch>UID>/INBOX>1");
  ASSERT_TRUE(RunAll({&a})) << server.Log();
  EXPECT_EQ(a.e()->status, 0) << server.Log();
  EXPECT_NE(Sink().bytes.find("X-Vellumo-IMAP-Part: 2\n"), std::string::npos) << Sink().bytes.substr(0, 400);
  EXPECT_NE(Sink().bytes.find("This body part will be downloaded on demand."), std::string::npos);
  EXPECT_NE(Sink().bytes.find("see the attachment"), std::string::npos);
  // No run of Q may appear: the attachment's body was left on the server, and the stream stays
  // under 1000 bytes for a 30001-byte message.
  EXPECT_EQ(Sink().bytes.find("QQQQQQQQ"), std::string::npos);
  EXPECT_LT(Sink().bytes.size(), 1000u);

  // A click on the left-out part loads it through the cached shell.
  Sink() = Collected{};
  ShownLoad part("IMAP://" + host + "?fetch>UID>/INBOX>1/;section=2");
  ASSERT_TRUE(RunAll({&part})) << server.Log();
  EXPECT_EQ(part.e()->status, 0);
  // A full line of 76 Q proves that the attachment's body came this time, while the text part is
  // now the marked one.
  EXPECT_NE(Sink().bytes.find(std::string(76, 'Q') + "\n"), std::string::npos);
  EXPECT_NE(Sink().bytes.find("X-Vellumo-IMAP-Part: 1\n"), std::string::npos);
  EXPECT_EQ(Sink().completed, 1);

  Sink() = Collected{};
  // One byte less than the first message, and the load takes the whole message instead of a shell.
  mail.summarySize = 30000;
  ShownLoad b("IMAP://" + host + "?fetch>UID>/INBOX>2");
  ASSERT_TRUE(RunAll({&b})) << server.Log();
  EXPECT_EQ(b.e()->status, 0);
  std::string whole = small;
  whole.erase(std::remove(whole.begin(), whole.end(), '\r'), whole.end());
  EXPECT_EQ(Sink().bytes, whole);

  // "&allparts" loads the big one whole too.
  Sink() = Collected{};
  mail.summarySize = 30001;
  ShownLoad c("IMAP://" + host + "?fetch>UID>/INBOX>1&allparts");
  ASSERT_TRUE(RunAll({&c})) << server.Log();
  std::string all = big;
  all.erase(std::remove(all.begin(), all.end(), '\r'), all.end());
  // The same message gave under 1000 bytes in the first load; its cached shell does not get in the
  // way of the whole one.
  EXPECT_EQ(Sink().bytes, all);
}

}  // namespace
