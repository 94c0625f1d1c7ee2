// Filter lists and the rules file (bytes written and read back, versions,
// failed writes), the Inbox filters on new mail, script filters, and rule
// tracking around a folder rename.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msgfilter.h"
#include "mail/store/msgflags.h"
#include "mail/store/msgregistry.h"
#include "mail/store/msgruletrack.h"
#include "mail/store/msgscriptfilter.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// Sets up the summary application and its classes once, before the first test runs, and leaves an
// application that already exists alone.
class FilterEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!NeoVellumoApplication()) {
      MSG_MakeSummaryApp();
      MSG_RegisterSummaryClasses();
    }
  }
};
// Registered during static initialisation, before the tests start. Google Test takes ownership of
// the object, and nothing reads the pointer, hence maybe_unused.
[[maybe_unused]] ::testing::Environment* const gEnv = ::testing::AddGlobalTestEnvironment(new FilterEnv);

// Gives each test a fresh profile and mail directory and the path of the rules file, which is not
// created here. The preferences are started before one is written, and the profile directory is
// set before the rules path is asked for.
class Filters : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    XP_SetProfileDirectory(profile.path().c_str());
    PREF_WriteString("mail.directory", mail.path().c_str());
    char* path = XP_FileTypePath("", XPFile_MailRules);
    // Checked before the assignment, since a std::string cannot take a null pointer. The path is
    // malloc'd and freed once copied.
    ASSERT_NE(path, nullptr);
    rules = path;
    free(path);
  }
  // Returns the list even when the open reports an error, because a damaged file still yields the
  // filters read before the damage. The caller ends the list with MSG_FilterListDiscard or
  // MSG_FilterListSaveAndFree.
  MSG_FilterList* Open(int32_t expect = FilterError_Success) {
    MSG_FilterList* list = nullptr;
    EXPECT_EQ(MSG_FilterListOpen(nullptr, filterListMail, &list), expect);
    return list;
  }
  cvtest::TempDir profile{"filterprofile"};
  cvtest::TempDir mail{"filtermail"};
  std::string rules;
};

// Three filters in the exact form the writer produces: a move with three terms, a disabled
// priority change on a custom header, and a script. Quotes inside a value are written with a
// backslash, and each term is preceded by its AND or OR, the first one included.
const char* const kRulesFile =
    "version=\"6\"\n"
    "logging=\"yes\"\n"
    "name=\"Lists\"\n"
    "enabled=\"yes\"\n"
    "description=\"mailing \\\"lists\\\"\"\n"
    "type=\"1\"\n"
    "action=\"Move to folder\"\n"
    "actionValue=\"Lists.sbd/cv\"\n"
    "condition=\" AND (subject,contains,[cv]) OR (from,is,a@b) AND (subject,contains,\\\"a)b\\\")\"\n"
    "name=\"prio\"\n"
    "enabled=\"no\"\n"
    "type=\"1\"\n"
    "action=\"Change priority\"\n"
    "actionValue=\"High\"\n"
    "condition=\" AND (\\\"X-Spam\\\",contains,yes)\"\n"
    "name=\"js\"\n"
    "enabled=\"yes\"\n"
    "type=\"2\"\n"
    "scriptName=\"sortMail\"\n";

TEST_F(Filters, TheRulesFileReadsAndWritesBackByteForByte) {
  ASSERT_TRUE(cvtest::WriteFile(rules, kRulesFile));
  MSG_FilterList* list = Open();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count(), 3);
  EXPECT_TRUE(list->logging);
  MSG_Filter* lists = list->At(0);
  EXPECT_EQ(lists->description, "mailing \"lists\"");
  ASSERT_NE(lists->rule, nullptr);
  // The file holds the folder relative to the mail directory, while the rule in memory holds the
  // full path.
  EXPECT_EQ(lists->rule->targetPath, mail / "Lists.sbd/cv");
  ASSERT_EQ(lists->rule->terms.Count(), 3);
  EXPECT_EQ(lists->rule->terms.TermAt(0)->isAnd, 1);
  // The flag belongs to the term that the word precedes: the second term follows OR, so it has 0,
  // and the first and third have 1.
  EXPECT_EQ(lists->rule->terms.TermAt(1)->isAnd, 0);
  // The term's value is quoted in the file, so its closing parenthesis does not end the term.
  EXPECT_STREQ(lists->rule->terms.TermAt(2)->value.u.string, "a)b");
  EXPECT_EQ(list->At(1)->rule->priority, 5);
  // A quoted name in the attribute's place is taken as a header name.
  EXPECT_STREQ(list->At(1)->rule->terms.TermAt(0)->headerName, "X-Spam");
  EXPECT_EQ(list->At(2)->scriptName, "sortMail");
  EXPECT_EQ(list->At(2)->rule, nullptr);
  std::string text;
  ASSERT_EQ(list->Write(&text), FilterError_Success);
  // The text is compared before saving and the file after it, so a failure tells whether the
  // writer or the saving went wrong.
  EXPECT_EQ(text, kRulesFile);
  // This call ends the list's life; the pointer must not be used after it.
  ASSERT_EQ(MSG_FilterListSaveAndFree(list), FilterError_Success);
  EXPECT_EQ(cvtest::ReadFile(rules), kRulesFile);
}

// A new profile's mail directory is "~/zqmail/": a move into a local folder
// is written relative to the home's mail directory and reads back as that
// folder (it was written as a server folder without a name, "//imap:").
TEST_F(Filters, AMoveTargetUnderATildeMailDirectoryStaysLocal) {
  cvtest::TempDir home{"filterhome"};
  const char* was = getenv("HOME");
  // Copied before setenv, which may invalidate the string that getenv returned. Later on, was
  // serves just as a flag for whether HOME had been set.
  const std::string saved = was ? was : "";
  // The trailing slash checks that the home and the rest of the path are joined without doubling
  // it.
  setenv("HOME", (home.path() + "/").c_str(), 1);
  // Three spellings: a directory with and without its closing slash, and the home itself. The
  // first two must give the same folder, home/zqmail, without a slash at the end.
  for (const char* pref : {"~/zqmail/", "~/zqmail", "~"}) {
    SCOPED_TRACE(pref);
    PREF_WriteString("mail.directory", pref);
    const std::string dir = std::string(pref) == "~" ? home.path() : home / "zqmail";
    EXPECT_EQ(MSG_LocalMailDirectory(), dir);
    // Emptied in each round, so the filter saved by the round before does not add to the count of
    // 1 expected below.
    ASSERT_TRUE(cvtest::WriteFile(rules, ""));
    MSG_FilterList* list = Open();
    ASSERT_NE(list, nullptr);
    MSG_Filter* filter = nullptr;
    ASSERT_EQ(MSG_FilterNew(filterInboxRule, "local", &filter), FilterError_Success);
    MSG_Rule* rule = nullptr;
    ASSERT_EQ(MSG_FilterRuleOf(filter, &rule), FilterError_Success);
    ASSERT_EQ(MSG_RuleSetAction(rule, acMoveToFolder, (dir + "/Unsent Messages").c_str()), FilterError_Success);
    ASSERT_EQ(MSG_FilterListInsert(list, 0, filter), FilterError_Success);
    ASSERT_EQ(MSG_FilterListSaveAndFree(list), FilterError_Success);
    // The name must stand alone, with neither the directory nor a server prefix before it.
    EXPECT_NE(cvtest::ReadFile(rules).find("actionValue=\"Unsent Messages\"\n"), std::string::npos)
        << cvtest::ReadFile(rules);
    list = Open();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 1);
    ASSERT_NE(list->At(0)->rule, nullptr);
    // Reading joins the stored name to the mail directory again, so the full path survives the
    // round trip.
    EXPECT_EQ(list->At(0)->rule->targetPath, dir + "/Unsent Messages");
    MSG_FilterListDiscard(list);
  }
  // HOME belongs to the whole process, so it is put back for later tests, or removed if it was not
  // set before.
  if (was) setenv("HOME", saved.c_str(), 1);
  else unsetenv("HOME");
}

TEST_F(Filters, VersionsKeysAndDamagedFiles) {
  // Only a version and logging: an empty list, the file left as it is.
  const std::string bare = "version=\"6\" logging=\"no\"";
  ASSERT_TRUE(cvtest::WriteFile(rules, bare));
  MSG_FilterList* list = Open();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Count(), 0);
  EXPECT_FALSE(list->logging);
  MSG_FilterListDiscard(list);
  // The one-line form differs from what the writer produces, so an unchanged file shows that
  // opening a version 6 file does not rewrite it.
  EXPECT_EQ(cvtest::ReadFile(rules), bare);

  // Version 5 is rewritten as 6 at once; keys match without case.
  ASSERT_TRUE(cvtest::WriteFile(rules,
                                "VERSION=\"5\"\nlogging=\"no\"\nName=\"x\"\nenabled=\"yes\"\ntype=\"1\"\n"
                                "action=\"Mark read\"\ncondition=\" AND (subject,is,x)\"\n"));
  list = Open();
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ(list->At(0)->name, "x");
  MSG_FilterListDiscard(list);
  // The list was discarded, not stored, so the new text comes from the open itself. The keys,
  // matched as VERSION and Name, come out in lower case.
  EXPECT_EQ(cvtest::ReadFile(rules),
            "version=\"6\"\nlogging=\"no\"\nname=\"x\"\nenabled=\"yes\"\ntype=\"1\"\naction=\"Mark read\"\n"
            "condition=\" AND (subject,is,x)\"\n");

  // A value without its opening quote ends the reading; what came before stays.
  ASSERT_TRUE(cvtest::WriteFile(rules, "version=\"6\"\nname=\"kept\"\nenabled=yes\nname=\"lost\"\n"));
  // The value in enabled=yes has no quotes. The open reports a file error but still returns a list
  // with "kept", and the later "lost" is not reached.
  list = Open(FilterError_FileError);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ(list->At(0)->name, "kept");
  MSG_FilterListDiscard(list);

  // No file: an empty list, no error.
  unlink(rules.c_str());
  list = Open();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Count(), 0);
  MSG_FilterListDiscard(list);
}

TEST_F(Filters, EditingAListAndAFailedWriteKeepingTheOldFile) {
  MSG_FilterList* list = Open();
  ASSERT_NE(list, nullptr);
  for (const char* name : {"a", "b", "c"}) {
    MSG_Filter* f = nullptr;
    ASSERT_EQ(MSG_FilterNew(filterInboxRule, name, &f), FilterError_Success);
    // Inserting at Count appends, so the order is a, b, c.
    ASSERT_EQ(MSG_FilterListInsert(list, list->Count(), f), FilterError_Success);
  }
  // A shift by 0 succeeds and does nothing, and so does moving the last filter further down, which
  // is why the order is still "abc" afterwards.
  EXPECT_EQ(MSG_FilterListShift(list, 0, 0), FilterError_Success);
  EXPECT_EQ(MSG_FilterListShift(list, 2, 1), FilterError_Success);
  EXPECT_EQ(list->At(0)->name + list->At(1)->name + list->At(2)->name, "abc");
  EXPECT_EQ(MSG_FilterListShift(list, 0, 1), FilterError_Success);
  EXPECT_EQ(list->At(0)->name + list->At(1)->name, "ba");
  // The index is out of range here, while in the next call the index is good but a motion of 2 is
  // refused.
  EXPECT_EQ(MSG_FilterListShift(list, 5, 1), FilterError_InvalidIndex);
  EXPECT_EQ(MSG_FilterListShift(list, 0, 2), FilterError_InvalidMotion);
  MSG_Rule* rule = nullptr;
  ASSERT_EQ(MSG_FilterRuleOf(list->At(0), &rule), FilterError_Success);
  // A move needs a target, so a null one is refused.
  EXPECT_EQ(MSG_RuleSetAction(rule, acMoveToFolder, nullptr), FilterError_NullPointer);
  const std::string target = mail / "Junk";
  EXPECT_EQ(MSG_RuleSetAction(rule, acMoveToFolder, target.c_str()), FilterError_Success);
  const char* script = nullptr;
  EXPECT_EQ(MSG_FilterScriptOf(list->At(0), &script), FilterError_NotScript);
  // count goes in as the room in items and comes back as the number of entries for this filter
  // type.
  MSG_RuleMenuItem items[6];
  int32_t count = 6;
  MSG_FilterActionMenu(filterNewsRule, items, &count);
  EXPECT_EQ(count, 4);  // no move, no priority for news
  // Stores the list and leaves it open, so it can be changed and stored again below.
  ASSERT_EQ(MSG_FilterListStore(list), FilterError_Success);
  const std::string before = cvtest::ReadFile(rules);
  EXPECT_NE(before.find("actionValue=\"Junk\""), std::string::npos) << before;

  // The disk fills while the new text is written: the old file stays.
  MSG_FilterSetName(list->At(0), std::string(4000, 'n').c_str());
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit tight = saved;
  // Lowering the soft limit alone lets the process raise it again afterwards.
  tight.rlim_cur = 100;
  // Passing the file size limit raises SIGXFSZ, which ends the process by default. Ignored, it
  // lets the write fail with an error that the store can report.
  signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  const int32_t r = MSG_FilterListStore(list);
  // Lifted before the checks, so that neither their output nor later files run into the limit.
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(r, FilterError_FileError);
  EXPECT_EQ(cvtest::ReadFile(rules), before);
  MSG_FilterListDiscard(list);
}

// New mail parsed into an Inbox passes the filters of the profile's list.
class NewMail : public Filters {
 protected:
  // Builds one mailbox entry: the "From " separator line, the headers, an empty line and the body.
  // The headers must end with a newline, since the one added here makes the empty line.
  std::string Message(const std::string& headers, const std::string& body) {
    return "From - Mon Jan  2 10:00:00 2006\n" + headers + "\n" + body + "\n";
  }
  // Delivers the messages (already in the Inbox file) as new mail.
  void Deliver(const std::string& messages) {
    // Replaces the Inbox rather than appending, so each delivery starts from exactly these
    // messages.
    ASSERT_TRUE(cvtest::WriteFile(inbox, messages));
    char* summary = XP_FileTypePath(inbox.c_str(), XPFile_MailSummary);
    // Without the old summary the open has to create a new one, which is the status expected
    // below, and the whole file is then parsed as new mail.
    unlink(summary);
    free(summary);
    MailDB* db = nullptr;
    ASSERT_EQ(MailDB::OpenSummary(inbox.c_str(), true, &db, false), MsgErrSummaryCreated);
    {
      // The inner block destroys the parser before the summary it was given is closed.
      ParseNewMailState incoming(inbox.c_str());
      incoming.SetSummary(db);
      ASSERT_EQ(incoming.BeginOpenFolder(), kMsgParseContinue);
      // Parses the folder piece by piece until the parser no longer asks to go on.
      while (incoming.ParseMoreFolder() == kMsgParseContinue) {
      }
      incoming.CloseFolder();
    }
    db->Close(true);
  }
  // Reads a folder's subjects back from its summary, with the flag bits at the same positions if
  // asked for. A summary that cannot be opened gives "(no summary)", which fails the caller's
  // comparison visibly.
  std::vector<std::string> Subjects(const std::string& folder, std::vector<uint32_t>* flags = nullptr) {
    std::vector<std::string> out;
    MailDB* db = nullptr;
    if (MailDB::OpenSummary(folder.c_str(), false, &db, false) != 0 || !db) return {"(no summary)"};
    XPUint32Array keys;
    db->ListAllKeys(&keys);
    // Sorted by key, so that the callers can compare with a list in fixed order.
    keys.Sort();
    for (uint32_t i = 0; i < keys.Count(); ++i) {
      MailMessageHdr* h = db->GetMailHdrForKey(keys.Item(i));
      if (!h) continue;
      char s[200];
      h->SubjectText(s, sizeof s, false, db->Database());
      out.push_back(s);
      if (flags) flags->push_back(h->FlagBits());
      // The header is handed out with a reference that must be given back, here before the summary
      // is closed.
      h->release();
    }
    db->Close(false);
    return out;
  }
  // Base class members are built first, so mail already exists when this path is made.
  std::string inbox = mail / "Inbox";
};

TEST_F(NewMail, OnlyTheFirstMatchingFilterActs) {
  const std::string lists = mail / "Lists";
  ASSERT_TRUE(cvtest::WriteFile(lists, ""));
  MailDB* made = nullptr;
  // The target folder gets a summary of its own, built by parsing the empty file, before a filter
  // moves mail into it.
  ASSERT_EQ(MailDB::OpenSummary(lists.c_str(), true, &made, false), MsgErrSummaryCreated);
  {
    ParseMailboxState parser(lists.c_str());
    parser.SetSummary(made);
    ASSERT_EQ(parser.BeginOpenFolder(), kMsgParseContinue);
    while (parser.ParseMoreFolder() == kMsgParseContinue) {
    }
    parser.CloseFolder();
  }
  made->Close(true);
  // The disabled "off" filter matches "list one" and "list two" but must not delete them. "list
  // one" also matches both "move" and "read", and the move, being first, wins. "list two" has no
  // X-List header, so it falls through to "read", and "other" matches nothing.
  ASSERT_TRUE(cvtest::WriteFile(rules,
                                "version=\"6\"\nlogging=\"no\"\n"
                                "name=\"off\"\nenabled=\"no\"\ntype=\"1\"\naction=\"Delete\"\n"
                                "condition=\" AND (subject,contains,list)\"\n"
                                "name=\"move\"\nenabled=\"yes\"\ntype=\"1\"\naction=\"Move to folder\"\n"
                                "actionValue=\"Lists\"\ncondition=\" AND (\\\"X-List\\\",contains,dev)\"\n"
                                "name=\"read\"\nenabled=\"yes\"\ntype=\"1\"\naction=\"Mark read\"\n"
                                "condition=\" AND (subject,contains,list)\"\n"));
  Deliver(Message("Subject: list one\nX-List: cv-dev\n", "1") + Message("Subject: list two\n", "2") +
          Message("Subject: other\n", "3"));
  std::vector<uint32_t> flags;
  EXPECT_EQ(Subjects(inbox, &flags), (std::vector<std::string>{"list two", "other"}));
  ASSERT_EQ(flags.size(), 2u);
  // The flags follow the order of the subjects: "list two" was marked read, "other" was left
  // alone.
  EXPECT_TRUE(flags[0] & msgflag::kRead);
  EXPECT_FALSE(flags[1] & msgflag::kRead);
  // The moved message left the Inbox file and arrived as new.
  EXPECT_EQ(cvtest::ReadFile(inbox).find("list one"), std::string::npos);
  EXPECT_NE(cvtest::ReadFile(lists).find("Subject: list one"), std::string::npos);
  EXPECT_EQ(Subjects(lists), (std::vector<std::string>{"list one"}));
  MailDB* db = nullptr;
  ASSERT_EQ(MailDB::OpenSummary(lists.c_str(), false, &db, false), 0u);
  EXPECT_TRUE(db->HasNewMessages());
  db->Close(false);
}

// Return receipts go to the Sent folder before any rule of the user's,
// only while "mail.incorporate.return_receipt" is 1.
TEST_F(NewMail, ReceiptsAreFiledIntoSentWhenAsked) {
  const std::string sent = mail / "Sent";
  ASSERT_TRUE(cvtest::WriteFile(sent, ""));
  // Static, because the hook below is a lambda without captures and could not reach a local
  // variable.
  static std::string sentPath;
  sentPath = sent;
  // One copy is changed and the other kept, so the hooks can be restored at the end.
  MSG_FilterHooks hooks = MSG_GetFilterHooks();
  MSG_FilterHooks saved = hooks;
  hooks.sentPath = [](MSG_Master*) { return sentPath; };
  MSG_SetFilterHooks(hooks);
  ASSERT_TRUE(cvtest::WriteFile(rules,
                                "version=\"6\"\nlogging=\"no\"\n"
                                "name=\"read\"\nenabled=\"yes\"\ntype=\"1\"\naction=\"Mark read\"\n"
                                "condition=\" AND (subject,contains,receipt)\"\n"));
  // The Content-Type is folded over two lines, so the receipt must be recognised in a continued
  // header. The lookalike is a multipart/report too, but with another report-type, and must stay
  // in the Inbox.
  const std::string report =
      "Subject: receipt one\nContent-Type: multipart/report; report-type=disposition-notification;\n"
      " boundary=\"b\"\n";
  const std::string mails = Message(report, "r") + Message(
                                                       "Subject: receipt lookalike\nContent-Type: "
                                                       "multipart/report; report-type=delivery-status\n",
                                                       "d");
  PREF_WriteInt("mail.incorporate.return_receipt", 0);
  Deliver(mails);
  EXPECT_EQ(Subjects(inbox), (std::vector<std::string>{"receipt one", "receipt lookalike"}));
  PREF_WriteInt("mail.incorporate.return_receipt", 1);
  // The same messages again. With the preference on, the receipt leaves before the user's "read"
  // rule, which would match its subject, can take it.
  Deliver(mails);
  std::vector<uint32_t> flags;
  EXPECT_EQ(Subjects(inbox, &flags), (std::vector<std::string>{"receipt lookalike"}));
  ASSERT_EQ(flags.size(), 1u);
  EXPECT_TRUE(flags[0] & msgflag::kRead);  // the user's rule still acts on the rest
  EXPECT_NE(cvtest::ReadFile(sent).find("Subject: receipt one"), std::string::npos);
  // The built-in filter is never written into the user's rules file.
  EXPECT_EQ(cvtest::ReadFile(rules).find("receipt\""), std::string::npos);
  PREF_WriteInt("mail.incorporate.return_receipt", 0);
  // The hooks are global; left in place, they would hand this test's Sent path to later ones.
  MSG_SetFilterHooks(saved);
}

// A function-local static that the captureless page sink can reach. It is not cleared between
// deliveries, so the test compares running totals.
std::vector<std::string>& Pages() {
  static std::vector<std::string> pages;
  return pages;
}

TEST_F(NewMail, AScriptFilterMovesAndAReadingScriptChangesNothing) {
  const std::string junk = mail / "Junk";
  ASSERT_TRUE(cvtest::WriteFile(junk, ""));
  char* script = XP_FileTypePath("", XPFile_FilterScript);
  ASSERT_NE(script, nullptr);
  ASSERT_TRUE(
      cvtest::WriteFile(script,
                        "function look(m) { var s = m.subject; var h = m['X-Nothing']; }\n"
                        "function junk(m) { if (m.subject.indexOf('buy') >= 0) m.folder = 'mailbox:Junk'; }\n"));
  // "look" stands first on purpose: a script that just reads the message, even a header it lacks,
  // must not count as a match, or "junk" would never see the mail.
  ASSERT_TRUE(cvtest::WriteFile(rules,
                                "version=\"6\"\nlogging=\"no\"\n"
                                "name=\"look\"\nenabled=\"yes\"\ntype=\"2\"\nscriptName=\"look\"\n"
                                "name=\"junk\"\nenabled=\"yes\"\ntype=\"2\"\nscriptName=\"junk\"\n"));
  Deliver(Message("Subject: buy now\n", "1") + Message("Subject: hello\n", "2"));
  // "buy now" was moved by setting m.folder in the script; "hello" passed both scripts and stayed.
  EXPECT_EQ(Subjects(inbox), (std::vector<std::string>{"hello"}));
  EXPECT_NE(cvtest::ReadFile(junk).find("Subject: buy now"), std::string::npos);

  // A one-byte file runs nothing; a syntax error shows one page per run.
  ASSERT_TRUE(cvtest::WriteFile(script, "x"));
  Deliver(Message("Subject: buy again\n", "1"));
  EXPECT_EQ(Subjects(inbox), (std::vector<std::string>{"buy again"}));
  ASSERT_TRUE(cvtest::WriteFile(script, "function junk(m) { m.folder = ; }\n"));
  // The error pages need a window and a sink, both set before the delivery that fails.
  ViewContext window{};
  MSG_SetScriptFilterContext(&window);
  MSG_SetScriptFilterPageSink([](ViewContext*, const char* html) { Pages().push_back(html); });
  Deliver(Message("Subject: buy one\n", "1") + Message("Subject: buy two\n", "2"));
  // A script that cannot be compiled moves nothing, so both messages stay in the Inbox.
  EXPECT_EQ(Subjects(inbox), (std::vector<std::string>{"buy one", "buy two"}));
  // Two messages and two enabled script filters, yet a single page.
  ASSERT_EQ(Pages().size(), 1u);
  EXPECT_NE(Pages()[0].find("JavaScript Mail Filter Error:"), std::string::npos);
  Deliver(Message("Subject: buy three\n", "1"));
  EXPECT_EQ(Pages().size(), 2u);  // once per run
  // The sink and the context are global, and window is a local that ends with this test, so both
  // are cleared.
  MSG_SetScriptFilterPageSink(nullptr);
  MSG_SetScriptFilterContext(nullptr);
  free(script);
}

TEST(ScriptFilterPage, EscapesWhatItQuotes) {
  const std::string page = MSG_ScriptFilterErrorPage("bad <b>", "/p/filters.js&x", 3, "if (a < \"b\") {", 9);
  // The path appears twice, as link target and as visible text, and the ampersand must be escaped
  // in both.
  EXPECT_NE(page.find("<A HREF=\"/p/filters.js&amp;x\">/p/filters.js&amp;x</A>, <B>line 3:</B>"), std::string::npos)
      << page;
  EXPECT_NE(page.find("bad &lt;b&gt;."), std::string::npos);
  // The offset 9 counts characters of the raw line, from 0, and falls on the b after the quote.
  // The line is split there first and each half escaped, so the colour change lands before b and
  // not inside an escape.
  EXPECT_NE(page.find("if (a &lt; &quot;</FONT><FONT SIZE=4 COLOR=#ff2020>b&quot;) {"), std::string::npos) << page;
  // Nine dots put the caret under column 9 of the unescaped line.
  EXPECT_NE(page.find(".........<B>^</B>"), std::string::npos);
}

// --- rule tracking ---------------------------------------------------------------

std::map<void*, std::string>& Paths() {
  // Maps a folder's address to its current path. Changing an entry is how the test renames a
  // folder.
  static std::map<void*, std::string> paths;
  return paths;
}
std::string PathOf(void* folder) { return Paths()[folder]; }

// Records what the tracker asked and holds the reply for each entry: 2 lets the rules follow the
// folder, 3 calls the rename off.
struct Asked {
  int calls = 0;
  uint32_t answer = 2;
  std::vector<std::string> tails;
};
void Ask(void* data, XPPtrArray* entries, XPUint32Array* decisions, bool) {
  // The pointer given to the tracker's constructor comes back here as data.
  auto* asked = static_cast<Asked*>(data);
  ++asked->calls;
  for (int i = 0; i < entries->Count(); ++i) {
    // The tail is what follows the watched folder's path in a rule's target: empty for the folder
    // itself, ".sbd/child" for one inside it.
    asked->tails.push_back(static_cast<MSG_RuleTrackEntry*>(entries->Item(i))->tail);
    // Each decision is stored at the same index as the entry it answers.
    decisions->SetItem(static_cast<uint32_t>(i), asked->answer);
  }
}

TEST_F(Filters, RenamedFoldersTakeTheirRulesAlong) {
  MSG_RuleTrackerHooks hooks;
  hooks.pathOf = PathOf;
  MSG_SetRuleTrackerHooks(hooks);
  // The addresses of these two serve as folder identities; their values are not used.
  int nodeP = 0, nodeQ = 0;
  const std::string p = mail / "P", q = mail / "Q";
  Paths()[&nodeP] = p;
  Paths()[&nodeQ] = q;
  // One rule for P itself, one for a folder inside it, and one for PX, which merely begins with
  // the same letter and must not follow the rename.
  ASSERT_TRUE(cvtest::WriteFile(rules,
                                "version=\"6\"\nlogging=\"no\"\n"
                                "name=\"self\"\nenabled=\"yes\"\ntype=\"1\"\naction=\"Move to folder\"\n"
                                "actionValue=\"P\"\ncondition=\" AND (subject,is,a)\"\n"
                                "name=\"child\"\nenabled=\"yes\"\ntype=\"1\"\naction=\"Move to folder\"\n"
                                "actionValue=\"P.sbd/child\"\ncondition=\" AND (subject,is,b)\"\n"
                                "name=\"prefix\"\nenabled=\"yes\"\ntype=\"1\"\naction=\"Move to folder\"\n"
                                "actionValue=\"PX\"\ncondition=\" AND (subject,is,c)\"\n"));
  const std::string original = cvtest::ReadFile(rules);
  MSG_Master* master = reinterpret_cast<MSG_Master*>(&nodeQ);
  {
    // No rule moves to Q: nothing is asked and nothing saved.
    Asked asked;
    MSG_RuleTracker tracker(master, Ask, &asked);
    MSG_TrackedFolder folder{&nodeQ, true, false};
    // With nothing to ask, the rename may go ahead, so the answer is true.
    EXPECT_TRUE(tracker.WatchFolders(&folder, 1));
    EXPECT_EQ(asked.calls, 0);
    // One tracker at a time.
    MSG_RuleTracker second(master, Ask, &asked);
    // Refused while the first tracker is still alive. The block's end removes both, so the next
    // part can watch again.
    EXPECT_FALSE(second.WatchFolders(&folder, 1));
  }
  EXPECT_EQ(cvtest::ReadFile(rules), original);
  {
    Asked asked;
    asked.answer = 3;
    MSG_RuleTracker tracker(master, Ask, &asked);
    MSG_TrackedFolder folder{&nodeP, true, false};
    EXPECT_FALSE(tracker.WatchFolders(&folder, 1));  // the rename must not go on
  }
  // Read after the tracker is gone, to show that its destruction writes nothing once the rename
  // was called off.
  EXPECT_EQ(cvtest::ReadFile(rules), original);
  {
    Asked asked;
    // The default answer of 2 applies here. The block must enclose the rename, since the tracker
    // has to see the path before and after it.
    MSG_RuleTracker tracker(master, Ask, &asked);
    MSG_TrackedFolder folder{&nodeP, true, false};
    EXPECT_TRUE(tracker.WatchFolders(&folder, 1));
    // PX is missing from the list, so a target must equal the path or continue it with ".sbd/" to
    // be tracked.
    EXPECT_EQ(asked.tails, (std::vector<std::string>{"", ".sbd/child"}));
    Paths()[&nodeP] = mail / "R";  // the rename happens
  }
  // Opened after the tracker's block has ended, by which time the new paths must be in the rules
  // file.
  MSG_FilterList* list = Open();
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ(list->At(0)->rule->targetPath, mail / "R");
  EXPECT_EQ(list->At(1)->rule->targetPath, mail / "R.sbd/child");
  EXPECT_EQ(list->At(2)->rule->targetPath, mail / "PX");
  MSG_FilterListDiscard(list);
  // Back to default hooks, so later tests do not look folders up in this test's map.
  MSG_SetRuleTrackerHooks({});
}

}  // namespace
