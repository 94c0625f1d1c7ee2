// Search and filters against real servers: the IMAP SEARCH commands the
// encoder builds, run by Debian's dovecot, find what a local search of the
// same messages finds; a move filter files POP3 mail fetched from dovecot
// into its folder. (A directory scope is the address book's search: its
// test against slapd is with the address book's.)
#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"
#include "tests/support/dovecot_fixture.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mail/protocols/pop3.h"
#include "mail/protocols/pop3state.h"
#include "mail/store/maildb.h"
#include "mail/store/msghdr.h"
#include "mail/store/msgregistry.h"
#include "mail/store/msgsearchframe.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// An ASSERT that fails in here only leaves this function; the calling test goes on, with the
// failure recorded.
void StartMailStore() {
  ASSERT_EQ(PREF_Init(nullptr), 1);
  if (!NeoVellumoApplication()) {
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
  }
}

// Claims that the load was taken without starting one, because LocalHits steps the search itself.
bool LoadAccepted(void*, const char*) { return true; }

// The value only borrows the text, so the caller's string must outlive its use; in this file the
// strings belong to terms that live longer than the call.
MSG_SearchTermValue Text(int32_t attribute, const char* text) {
  MSG_SearchTermValue v;
  v.attribute = attribute;
  v.u.string = const_cast<char*>(text);
  return v;
}

// One condition of a query, kept apart from the store's own types so that the same list can feed
// both the local search and the IMAP encoder. isAnd tells how the term joins those before it.
struct Term {
  int32_t attribute;
  int32_t op;
  std::string value;
  bool isAnd;
};

// Takes 0 to 4, the range of the three tables. The subjects are all different, which the
// comparison relies on: hits are compared as sets of subjects, and two equal ones would merge.
std::string Message(int i) {
  static const char* const kSubjects[] = {"quarterly report", "Re: lunch", "report draft", "holiday", "misc"};
  static const char* const kFrom[] = {"Ann <ann@example.org>", "bob@example.org", "Carl <carl@example.net>",
                                      "ann@example.org", "dora@example.net"};
  static const char* const kBodies[] = {"numbers inside\n", "see you at noon\n", "first numbers draft\n", "beach\n",
                                        "nothing\n"};
  return std::string("From: ") + kFrom[i] + "\nTo: team@example.org\nSubject: " + kSubjects[i] + "\nDate: Mon, " +
         std::to_string(2 + i) + " Mar 2026 10:00:00 +0000\nMessage-ID: <m" + std::to_string(i) + "@example.org>\n\n" +
         kBodies[i];
}

// The subjects a local search of the mailbox finds.
std::set<std::string> LocalHits(const std::string& mbox, const std::vector<Term>& terms) {
  // No pane and no context: the frame is driven directly, and the scope names the mailbox by path
  // without a folder object.
  MSG_SearchFrame frame(nullptr, nullptr);
  for (const Term& t : terms) {
    MSG_SearchTermValue v = Text(t.attribute, t.value.c_str());
    frame.AddTerm(t.attribute, t.op, &v, t.isAnd, nullptr);
  }
  MSG_ScopeFolder folder;
  folder.path = mbox;
  folder.name = "Inbox";
  frame.AddScope(scopeMailFolder, folder);
  std::set<std::string> hits;
  // A marker no message has as its subject. An empty set would look like a search without hits and
  // could agree with a server that finds none.
  if (frame.Start() != 1) return {"(not started)"};
  // As long as the step returns 0 the search is not finished; the results are read only after
  // that.
  while (frame.ProcessSearch() == 0) {
  }
  for (int i = 0; i < frame.ResultCount(); ++i) hits.insert(frame.ResultAt(i)->Find(attribSubject)->u.string);
  return hits;
}

TEST(ImapSearch, DovecotFindsWhatALocalSearchFinds) {
  StartMailStore();
  MSG_SearchPaneOps ops;
  ops.loadUrl = LoadAccepted;
  MSG_SetSearchPaneOps(ops);
  cvtest::DovecotImap server;
  ASSERT_TRUE(server.Start()) << server.error() << " (install dovecot-imapd: scripts/setup)";
  cvtest::TempDir dir{"imapsearch"};
  std::string mbox;
  // Server and local file get the same five messages, so any difference in the results comes from
  // the searching and not from the data. The added newline leaves a blank line before the next
  // envelope.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(server.Save("INBOX", Message(i))) << server.error();
    mbox += "From - Mon Mar  2 10:00:00 2026\n" + Message(i) + "\n";
  }
  ASSERT_TRUE(cvtest::WriteFile(dir / "Inbox", mbox));

  // UID -> subject, as another client reads them.
  const std::string listing = server.Oracle(
      "m.select('INBOX')\n"
      "typ, d = m.uid('FETCH', '1:*', '(BODY.PEEK[HEADER.FIELDS (SUBJECT)])')\n"
      "for part in d:\n"
      "  if isinstance(part, tuple):\n"
      "    uid = part[0].decode().split('UID ')[1].split(' ')[0]\n"
      "    print(uid + '|' + email.message_from_bytes(part[1])['Subject'])\n");
  std::map<uint32_t, std::string> subjects;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    // A line such as "3|Re: lunch" is split at the first bar, so a bar inside a subject would stay
    // in the subject. Lines without a bar are skipped.
    const size_t bar = line.find('|');
    if (bar != std::string::npos)
      subjects[static_cast<uint32_t>(std::stoul(line.substr(0, bar)))] = line.substr(bar + 1);
  }
  ASSERT_EQ(subjects.size(), 5u) << listing;

  // The expected hits are not written down; both sides only have to agree. The fifth query depends
  // on grouping: taken left to right, (report or lunch) and example.org gives messages 0 and 1,
  // while binding "and" first would add message 2. The last query matches nothing, since every
  // message goes to the team.
  const std::vector<std::vector<Term>> queries = {
      {{attribSubject, opContains, "report", true}},
      {{attribSender, opDoesntContain, "ann", true}},
      {{attribBody, opContains, "numbers", true}},
      {{attribSubject, opContains, "report", true}, {attribSubject, opContains, "holiday", false}},
      {{attribSubject, opContains, "report", true},
       {attribSubject, opContains, "lunch", false},
       {attribSender, opContains, "example.org", true}},
      {{attribToOrCC, opDoesntContain, "team", true}},
  };
  for (const auto& query : queries) {
    MSG_SearchTermArray terms;
    for (const Term& t : query) {
      MSG_SearchTermValue v = Text(t.attribute, t.value.c_str());
      MSG_AddTermToArray(&terms, t.attribute, t.op, &v, t.isAnd, nullptr);
    }
    std::string command;
    ASSERT_EQ(msg_BuildImapSearchCommand(&terms, 290, &command), 1);
    // The finished command is a string of its own, so the terms can go before it is sent.
    terms.DeleteTerms();
    // The client's uid call supplies the word SEARCH itself, so it is cut from the front of the
    // command and only the criteria are passed.
    const std::string answer =
        server.Oracle("m.select('INBOX')\ntyp, d = m.uid('SEARCH', sys.argv[1])\nprint(typ + '|' + d[0].decode())\n",
                      {command.substr(strlen("SEARCH "))});
    ASSERT_EQ(answer.rfind("OK|", 0), 0u) << command << ": " << answer;
    std::set<std::string> remote;
    // Rebuilds the untagged line the parser expects: "OK|1 3" becomes "* SEARCH 1 3". A UID that
    // was not listed earlier would map to an empty subject, which no local hit has, so the
    // comparison would fail.
    for (uint32_t uid : msg_ParseImapSearchLine(("* SEARCH " + answer.substr(3)).c_str())) remote.insert(subjects[uid]);
    EXPECT_EQ(remote, LocalHits(dir / "Inbox", query)) << command;
  }

  // doveadm's own search finds the same UIDs as the command.
  std::string out;
  ASSERT_TRUE(server.Doveadm({"search", "-u", "test", "mailbox", "INBOX", "subject", "report"}, &out))
      << server.error();
  std::set<std::string> viaDoveadm;
  std::istringstream rows(out);
  // Each row holds the mailbox's GUID and the message's UID; only the UID is used.
  for (std::string guid, uid; rows >> guid >> uid;) viaDoveadm.insert(subjects[static_cast<uint32_t>(std::stoul(uid))]);
  EXPECT_EQ(viaDoveadm, LocalHits(dir / "Inbox", {{attribSubject, opContains, "report", true}}));
}

// --- POP3 mail through a move filter -----------------------------------------------

TEST(Pop3Filters, AMoveFilterFilesDovecotMailIntoItsFolder) {
  StartMailStore();
  cvtest::TempDir home{"pop3filter"};
  cvtest::TempDir profile{"pop3profile"};
  // The profile is kept apart from the mail directory: rules and filter log are found here, Inbox
  // and Lists under home.
  panes_test::ProfileDirectory profileDir{profile.path()};
  PREF_WriteString("mail.directory", home.path().c_str());
  PREF_WriteBool("mail.leave_on_server", false);
  PREF_WriteBool("mail.limit_message_size", false);
  // The target exists with a summary, so the filed message is listed new.
  const std::string lists = home / "Lists";
  ASSERT_TRUE(cvtest::WriteFile(lists, ""));
  MailDB* made = nullptr;
  // Creating the summary is reported through this code, so here it is the expected result and not
  // a failure.
  ASSERT_EQ(MailDB::OpenSummary(lists.c_str(), true, &made, false), MsgErrSummaryCreated);
  made->SetSummaryValid(true);
  made->Close(true);
  char* rules = XP_FileTypePath("", XPFile_MailRules);
  // The rules have to be on disk before the load starts. Of the three subjects, "[cv] build green"
  // and "[CV] release" are to match, so the comparison must ignore case, while "hello" stays in
  // the Inbox.
  ASSERT_TRUE(cvtest::WriteFile(rules,
                                "version=\"6\"\nlogging=\"yes\"\n"
                                "name=\"lists\"\nenabled=\"yes\"\ntype=\"1\"\naction=\"Move to folder\"\n"
                                "actionValue=\"Lists\"\ncondition=\" AND (subject,begins with,[cv])\"\n"));
  free(rules);

  cvtest::DovecotPop3 server;
  std::string mbox;
  for (const char* subject : {"[cv] build green", "hello", "[CV] release"})
    mbox += std::string("From a@example.org Thu Jan  1 00:00:00 2026\nSubject: ") + subject + "\n\nbody of " + subject +
            "\n\n";
  ASSERT_TRUE(server.Start(mbox)) << server.error() << " (install dovecot-pop3d: scripts/setup)";
  NET_SetPop3UserName(cvtest::DovecotPop3::kUser);
  NET_SetPop3Password(cvtest::DovecotPop3::kPassword);

  ViewContextOps ops{};
  ViewContext context{};
  context.ops = &ops;
  // The record and the entry live on the stack, so the strings hung on the record are freed by
  // hand after the load.
  URLRecord record{};
  std::string address = "pop3://127.0.0.1:" + std::to_string(server.port()) + "/";
  record.address = strdup(address.c_str());
  record.mailFlag = 1;
  ConnectionEntry entry{};
  entry.record = &record;
  // No socket yet: -1 matters because the loop below takes any value from 0 up as an open
  // descriptor.
  entry.socket = -1;
  entry.connectSocket = -1;
  entry.context = &context;
  int rc = NET_Pop3Load(&entry);
  // Stands in for the network library's event loop. A negative result ends it, on success as well
  // as on failure, so the outcome is read from the entry's status afterwards. The round limit
  // keeps a stalled conversation from running forever.
  for (int rounds = 0; rc >= 0 && rounds < 10000; ++rounds) {
    // While a connection is being made, the socket becoming writable tells that it is ready; after
    // that the loop waits for the server's data.
    pollfd p{entry.connectSocket >= 0 ? entry.connectSocket : entry.socket,
             static_cast<short>(entry.connectSocket >= 0 ? POLLOUT : POLLIN), 0};
    poll(&p, 1, 2000);
    rc = NET_ProcessPop3(&entry);
  }
  EXPECT_GE(entry.status, 0) << (record.errorText ? record.errorText : "");
  free(record.address);
  free(record.errorText);

  // Reads the subjects from a folder's summary, not from its text, so it also checks that filing
  // kept the summary current. A summary that cannot be opened gives "(none)", which differs from
  // an empty folder.
  auto subjectsOf = [](const std::string& path, bool* anyNew) {
    std::vector<std::string> out;
    MailDB* db = nullptr;
    if (MailDB::OpenSummary(path.c_str(), false, &db, false) != 0 || !db) return std::vector<std::string>{"(none)"};
    XPUint32Array keys;
    db->ListAllKeys(&keys);
    // Sorted keys give a fixed order, which the comparison with a vector needs.
    keys.Sort();
    for (uint32_t k = 0; k < keys.Count(); ++k) {
      MailMessageHdr* h = db->GetMailHdrForKey(keys.Item(k));
      if (!h) continue;
      char s[100];
      h->SubjectText(s, sizeof s, false, db->Database());
      out.push_back(s);
      // Each header fetched is released before the database is closed.
      h->release();
    }
    if (anyNew) *anyNew = db->HasNewMessages();
    db->Close(false);
    return out;
  };
  bool listsNew = false;
  EXPECT_EQ(subjectsOf(home / "Inbox", nullptr), (std::vector<std::string>{"hello"}));
  EXPECT_EQ(subjectsOf(lists, &listsNew), (std::vector<std::string>{"[cv] build green", "[CV] release"}));
  // The summary was made empty before the load, so the new mark can only come from the messages
  // filed into it.
  EXPECT_TRUE(listsNew);
  const std::string filed = cvtest::ReadFile(lists);
  EXPECT_NE(filed.find("body of [cv] build green"), std::string::npos);
  // Together with the body found in Lists, this shows that the message was moved and not copied.
  EXPECT_EQ(cvtest::ReadFile(home / "Inbox").find("[cv]"), std::string::npos);
  const std::string log = cvtest::ReadFile(profile / ".corvanis-mailfilterlog");
  EXPECT_NE(log.find("Applied filter \"lists\" to message from "), std::string::npos) << log;
  // Removes the record of POP3 state this load may have left, so that it cannot influence a later
  // test.
  char* state = XP_FileTypePath("", XPFile_PopState);
  if (state) unlink(state);
  free(state);
}

}  // namespace
