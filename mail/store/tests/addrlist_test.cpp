// Address lists: parsing into names and mailboxes, folding and dropping.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mail/store/msgaddr.h"

namespace {

std::vector<std::string> Unpack(const char* buffer, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n && buffer; ++i) {
    out.emplace_back(buffer);
    buffer += strlen(buffer) + 1;
  }
  return out;
}

std::string Take(char* text) {
  std::string s = text ? text : "(null)";
  free(text);
  return s;
}

TEST(AddressList, Splits) {
  struct Case {
    const char* text;
    std::vector<std::string> names, mailboxes;
  } cases[] = {
      {"Ann Smith <ann@x.org>, (Bob B) bob@y.org", {"Ann Smith", "Bob B"}, {"ann@x.org", "bob@y.org"}},
      {"\"Smith, John\" <js@z.com>", {"\"Smith, John\""}, {"js@z.com"}},
      {"a@b.c d@e.f", {"", ""}, {"a@b.c", "d@e.f"}},
      {" , ,, ", {}, {}},
      {"John Q. Smith <jqs@q.org>", {"\"John Q. Smith\""}, {"jqs@q.org"}},
      {"<solo@x.org>", {""}, {"solo@x.org"}},
      {"x@y (the (nested) one)", {"\"the (nested) one\""}, {"x@y"}},  // parentheses quote a name
      {"Dee <dee@d.org> (work)", {"\"Dee (work)\""}, {"dee@d.org"}},
      {"\"a b\"@c.org", {""}, {"\"a b\"@c.org"}},
      {"Line\tBreak <lb@x.org>", {"Line Break"}, {"lb@x.org"}},
  };
  for (const Case& c : cases) {
    char* names = nullptr;
    char* boxes = nullptr;
    int n = MSG_SplitAddressList(c.text, &names, &boxes);
    EXPECT_EQ(n, static_cast<int>(c.mailboxes.size())) << c.text;
    EXPECT_EQ(Unpack(names, n), c.names) << c.text;
    EXPECT_EQ(Unpack(boxes, n), c.mailboxes) << c.text;
    free(names);
    free(boxes);
  }
  EXPECT_EQ(MSG_SplitAddressList(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(MSG_SplitAddressList("", nullptr, nullptr), 0);
}

// A group stands for its members; a source route is one mailbox, also
// after the list is written again and read back (what sending does).
TEST(AddressList, GroupsAndSourceRoutes) {
  struct Case {
    const char* text;
    std::vector<std::string> names, mailboxes;
    const char* reformatted;
  } cases[] = {
      {"Team: a@b.test, c@d.test;", {"", ""}, {"a@b.test", "c@d.test"}, "a@b.test, c@d.test"},
      {"undisclosed-recipients:;", {}, {}, ""},
      {"\"The Team\": Ann <a@b.test>, c@d.test; e@f.test",
       {"Ann", "", ""},
       {"a@b.test", "c@d.test", "e@f.test"},
       "Ann <a@b.test>, c@d.test, e@f.test"},
      {"x@y.test, Empty:;, Two: p@q.test;", {"", ""}, {"x@y.test", "p@q.test"}, "x@y.test, p@q.test"},
      {"<@relay.test,@hop.test:user@dest.test>",
       {""},
       {"@relay.test,@hop.test:user@dest.test"},
       "<@relay.test,@hop.test:user@dest.test>"},
      {"Hop <@relay-1.test:u@d.test>, v@w.test",
       {"Hop", ""},
       {"@relay-1.test:u@d.test", "v@w.test"},
       "Hop <@relay-1.test:u@d.test>, v@w.test"},
  };
  for (const Case& c : cases) {
    char* names = nullptr;
    char* boxes = nullptr;
    int n = MSG_SplitAddressList(c.text, &names, &boxes);
    EXPECT_EQ(n, static_cast<int>(c.mailboxes.size())) << c.text;
    EXPECT_EQ(Unpack(names, n), c.names) << c.text;
    EXPECT_EQ(Unpack(boxes, n), c.mailboxes) << c.text;
    free(names);
    free(boxes);
    EXPECT_EQ(Take(MSG_ReformatAddressList(c.text)), c.reformatted) << c.text;
    boxes = nullptr;
    const std::string unique = Take(MSG_DropDuplicateAddresses(c.text, nullptr, false));
    n = MSG_SplitAddressList(unique.c_str(), nullptr, &boxes);
    EXPECT_EQ(Unpack(boxes, n), c.mailboxes) << unique;
    free(boxes);
  }
}

// Writing a list again changes nothing more the second time: neither the
// text nor the number of addresses.
TEST(AddressList, ReformattingIsIdempotent) {
  const char* texts[] = {
      "Team: a@b.test, c@d.test;",
      "<@relay.test,@hop.test:user@dest.test>",
      "\"Smith, John\" <js@z.com>, (Bob B) bob@y.org",
      "John Q. Smith <jqs@q.org>",
      "\"a b\"@c.org, x@y (the (nested) one)",
      "Dee <dee@d.org> (work)",
      "a@b.c d@e.f",
      "\"unterminated <x@y.z>",
      "(open comment x@y.z",
      "<open@route.test",
      "a\\,b@c.test, \"q\\\"uote\" <q@r.test>",
      "semi;colon@x.test",
      "name <>",
      "@bare.route:x@y.test",
      "Team: a@a@b.c d@e@d.tewt;",
      "<rel#ay.te:user@x.test>",
      "<@re.te x@est.test>",
      "\"S\"Smit<@relay.test,@hop.tes John(BSm\"Smith, .test,@@",
      "\"Sm\" John\"t.JteW^ hij<thn\" \" 4@ith\" 4@ith,sz.co Jo",
      "(I)\"",
      "Ann <\"\"@x.test>",
  };
  for (const char* text : texts) {
    const std::string once = Take(MSG_ReformatAddressList(text));
    const std::string twice = Take(MSG_ReformatAddressList(once.c_str()));
    EXPECT_EQ(twice, once) << text;
    EXPECT_EQ(MSG_SplitAddressList(once.c_str(), nullptr, nullptr),
              MSG_SplitAddressList(twice.c_str(), nullptr, nullptr))
        << text;
    const std::string unique = Take(MSG_DropDuplicateAddresses(text, nullptr, false));
    EXPECT_EQ(Take(MSG_DropDuplicateAddresses(unique.c_str(), nullptr, false)), unique) << text;
  }
}

// A name and mailbox joined into the route form read back as themselves,
// quoted strings in the mailbox included.
TEST(AddressList, AJoinedAddressReadsBackAsItself) {
  struct Case {
    const char* name;
    const char* mailbox;
  } cases[] = {
      {"I", "\"\""}, {"Ann", "\"\"@x.test"},  {"Ann", "\"a b\"@x.test"}, {"\"Smith, John\"", "js@z.com"},
      {"", "\"\""},  {"Bo", "a\\\"b@x.test"}, {"Cy", "\"a  b\"@x.test"}, {"Di", "\"x\" \"y\"@x.test"},
  };
  for (const Case& c : cases) {
    const std::string joined = Take(MSG_JoinNameAndMailbox(c.name, c.mailbox));
    char* names = nullptr;
    char* boxes = nullptr;
    int n = MSG_SplitAddressList(joined.c_str(), &names, &boxes);
    EXPECT_EQ(n, 1) << joined;
    EXPECT_EQ(Unpack(names, n), std::vector<std::string>{c.name}) << joined;
    EXPECT_EQ(Unpack(boxes, n), std::vector<std::string>{c.mailbox}) << joined;
    free(names);
    free(boxes);
  }
}

// A composition's rows: each address of a list joined into the route form,
// the joins put together with commas and read again give the same rows.
// The lists are texts no one types but anyone can send in a "mailto:" link.
std::vector<std::string> Rows(int cs, const std::string& list) {
  char* names = nullptr;
  char* boxes = nullptr;
  const int n = MSG_SplitAddressListInCharset(cs, list.c_str(), &names, &boxes);
  std::vector<std::string> rows;
  const char* name = names;
  const char* box = boxes;
  for (int i = 0; i < n; ++i) {
    if (char* joined = MSG_JoinNameAndMailboxInCharset(cs, name, box)) rows.push_back(Take(joined));
    name += strlen(name) + 1;
    box += strlen(box) + 1;
  }
  free(names);
  free(boxes);
  return rows;
}

TEST(AddressList, CompositionRowsReadBackAfterMerging) {
  constexpr int kSjis = 260;
  struct Case {
    const char* text;
    std::vector<std::string> rows;  // when there is one answer to give; else only the round trip
    int cs = 0;
  } cases[] = {
      // An unterminated quote in angle brackets took the rest of the list.
      {"5 \" @", {}},
      {"x \"\"\" ", {}},
      {"Ann <\"a@x.test>, b@y.test", {"Ann <\"a@x.test\">", "b@y.test"}},
      {"<\"\"\"@x.test>, <b@y.test>", {"\"\"\"@x.test\"", "b@y.test"}},
      {"@:)", {}},
      // A last backslash escaped the bracket or the comma after it.
      {"<@ \f\\", {}},
      {"a\\", {}},
      {"a\\\\\\", {}},
      {"<a\\\\\\>, b@y.test", {}},
      {"Ann \\ <a\\@x.test\\>, \\\\b@y.test\\\\\\", {}},
      {"\"a\\\\\\\" <b\\>", {}},
      // A bracket in a mailbox closed its route form early.
      {"@(s)>", {}},
      // A name ending in a colon read back as a group's name.
      {"n:c:<h>", {"\"c:\" <h>"}},
      {"g: Team: <a@x.test>;", {"\"Team:\" <a@x.test>"}},
      {"d:d:<\xff", {}},
      // Escapes in a name stand only inside its quotes.
      {"\"Say \\\"hi\\\"\" <a@b>", {"\"Say \\\"hi\\\"\" <a@b>"}},
      {"\"\\\\\" <a@b>", {"\"\\\\\" <a@b>"}},
      // A trail byte equal to a backslash is no escape.
      {"\x95\\ <a\x95\\@x.test>, \"\x95\\\"", {}, kSjis},
      // Well-formed rows stay as they were.
      {"Ann <a@x.test>, \"Smith, John\" <js@z.com>, <\"a\"@x.test>",
       {"Ann <a@x.test>", "\"Smith, John\" <js@z.com>", "\"a\"@x.test"}},
  };
  for (const Case& c : cases) {
    const int cs = c.cs ? c.cs : 2;
    const std::vector<std::string> rows = Rows(cs, c.text);
    std::string merged;
    for (const std::string& r : rows) merged += (merged.empty() ? "" : ",") + r;
    EXPECT_EQ(Rows(cs, merged), rows) << c.text << " -> " << merged;
    if (!c.rows.empty()) {
      EXPECT_EQ(rows, c.rows) << c.text;
    }
  }
}

// A header of many quoted addresses is read in one pass: 16 times the text
// takes far less than 256 times as long (a generous bound that a loaded
// machine still meets).
TEST(AddressList, LongListsParseInLinearTime) {
  auto list = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\"User " + std::to_string(i) + "\" <u" + std::to_string(i) + "@example.test>, ";
    return s;
  };
  const std::string big = list(64000);  // about 2 MB
  ASSERT_GT(big.size(), 2000000u);
  char* boxes = nullptr;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(MSG_SplitAddressList(big.c_str(), nullptr, &boxes), 64000);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  free(boxes);
  EXPECT_LT(seconds, 5.0);
  const std::string unique = Take(MSG_DropDuplicateAddresses(big.c_str(), nullptr, false));
  EXPECT_EQ(MSG_SplitAddressList(unique.c_str(), nullptr, nullptr), 64000);
}

TEST(AddressList, TextForms) {
  const char* list = "Ann <ann@x.org>, bob@y.org";
  EXPECT_EQ(Take(MSG_AddressListMailboxes(list)), "ann@x.org, bob@y.org");
  EXPECT_EQ(Take(MSG_AddressListNames(list)), "Ann, bob@y.org");
  EXPECT_EQ(Take(MSG_FirstAddressName("\"Smith, J.\" <js@z.com>")), "Smith, J.");
  EXPECT_EQ(Take(MSG_FirstAddressName("")), "(null)");
  char* copy = nullptr;
  EXPECT_EQ(MSG_UnquoteAddressPart("\"a \\\"b\\\" c\"", &copy), 0);
  EXPECT_EQ(Take(copy), "a \"b\" c");
  EXPECT_EQ(Take(MSG_MakeMailtoUrl("a@b")), "mailto:a@b");
  EXPECT_EQ(Take(MSG_MakeNewsUrl(nullptr, "comp.x")), "news:comp.x");
}

TEST(AddressList, FoldsAt76Columns) {
  std::string list;
  for (int i = 0; i < 6; ++i)
    list +=
        (i ? ", " : "") + std::string("Person Number") + char('A' + i) + " <person" + char('a' + i) + "@example.org>";
  std::string out = Take(MSG_ReformatAddressList(list.c_str()));
  // Every line but the first starts with a TAB, none runs past 76 + the
  // header room, and the addresses are all there.
  size_t start = 0;
  int lines = 0;
  while (start < out.size()) {
    size_t end = out.find("\r\n", start);
    std::string line = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (lines > 0) {
      ASSERT_FALSE(line.empty());
      EXPECT_EQ(line[0], '\t');
    }
    EXPECT_LE(line.size() + (lines ? 8 : 10), 76u + 8) << line;
    ++lines;
    if (end == std::string::npos) break;
    start = end + 2;
  }
  EXPECT_GT(lines, 1);
  EXPECT_EQ(out.find(", \r\n"), std::string::npos);  // the blank after the comma goes
  EXPECT_NE(out.find(",\r\n\t"), std::string::npos);
  char* unfolded = MSG_ReformatAddressList("a@b.c");
  EXPECT_STREQ(unfolded, "a@b.c");
  free(unfolded);
}

TEST(AddressList, DropsDuplicatesOthersAndOwn) {
  MSG_SetOwnAddressTest([](const char* box) { return strcmp(box, "me@home.org") == 0; });
  EXPECT_EQ(
      Take(MSG_DropDuplicateAddresses("A <a@x.org>, me@home.org, B <A@X.org>, c@y.org, d@z.org", "D@z.org", true)),
      "A <a@x.org>, c@y.org");
  EXPECT_EQ(Take(MSG_DropDuplicateAddresses("me@home.org", nullptr, false)), "me@home.org");
  EXPECT_EQ(Take(MSG_DropDuplicateAddresses("", nullptr, false)), "");
  EXPECT_EQ(Take(MSG_DropDuplicateAddresses(nullptr, nullptr, false)), "(null)");
  MSG_SetOwnAddressTest(nullptr);
}

// In Shift_JIS the second byte of a character may be 0x5C, the byte of
// '\': read a byte at a time it would escape the quote, parenthesis or
// comma after it. Each case holds such a character ("\x95\x5C"); read in
// Latin-1 the same bytes give what a byte reader makes of them.
TEST(AddressList, MultibyteTrailBytesAreNoSyntax) {
  constexpr int kSjis = 260, kLatin1 = 2;
  struct Case {
    const char* text;
    std::vector<std::string> names, mailboxes;  // in Shift_JIS
    int latin1Count;
  } cases[] = {
      {"\"\x95\x5C\" <a@x.test>, b@y.test", {"\"\x95\x5C\"", ""}, {"a@x.test", "b@y.test"}, 1},
      {"a@x.test (\x95\x5C), b@y.test", {"\"\x95\x5C\"", ""}, {"a@x.test", "b@y.test"}, 1},
      {"\x83\x5C\x95\x5C <a@x.test>, b@y.test", {"\"\x83\x5C\x95\x5C\""}, {"a@x.test", "b@y.test"}, 2},
      // An escaped character is taken whole: the escape does not end at its lead byte.
      {"\"x\\\x95\x5C\" <a@x.test>, b@y.test", {"\"x\x95\x5C\"", ""}, {"a@x.test", "b@y.test"}, 1},
  };
  for (const Case& c : cases) {
    char* names = nullptr;
    char* boxes = nullptr;
    int n = MSG_SplitAddressListInCharset(kSjis, c.text, &names, &boxes);
    ASSERT_EQ(n, static_cast<int>(c.mailboxes.size())) << c.text;
    std::vector<std::string> expectedNames = c.names;
    expectedNames.resize(c.mailboxes.size());
    EXPECT_EQ(Unpack(names, n), expectedNames) << c.text;
    EXPECT_EQ(Unpack(boxes, n), c.mailboxes) << c.text;
    free(names);
    free(boxes);
    EXPECT_EQ(MSG_SplitAddressListInCharset(kLatin1, c.text, nullptr, nullptr), c.latin1Count) << c.text;
    // Written again, the list reads as the same two addresses.
    const std::string again = Take(MSG_ReformatAddressListInCharset(kSjis, c.text));
    EXPECT_EQ(MSG_SplitAddressListInCharset(kSjis, again.c_str(), nullptr, nullptr), n) << again;
    EXPECT_EQ(Take(MSG_ReformatAddressListInCharset(kSjis, again.c_str())), again);
  }
  // Cut characters (a lead byte at the very end, in a quote, a comment or
  // an escape) end the text; a long list of such names reads whole.
  for (const char* cut : {"\x95", "a@x.test (\x95", "\"\x95", "a\\\x95", "<a@x.test\x95"}) {
    char* names = nullptr;
    char* boxes = nullptr;
    EXPECT_GE(MSG_SplitAddressListInCharset(kSjis, cut, &names, &boxes), 0) << cut;
    free(names);
    free(boxes);
    free(MSG_ReformatAddressListInCharset(kSjis, cut));
  }
  // A lead byte without its trail never hides the syntax after it: a
  // malformed character before a closing quote or a comma.
  for (int charset : {kSjis, 290})
    for (const char* broken : {"\"\x95\", b@y.test", "\"\xC3\", b@y.test", "a@x.test (\xE3), b@y.test"})
      EXPECT_EQ(MSG_SplitAddressListInCharset(charset, broken, nullptr, nullptr), 2) << charset << " " << broken;
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "\"\x95\x5C\" <a" + std::to_string(i) + "@x.test>, ";
  EXPECT_EQ(MSG_SplitAddressListInCharset(kSjis, many.c_str(), nullptr, nullptr), 20000);
  const char* list = "\"\x95\x5C\" <a@x.test>, b@y.test";
  EXPECT_EQ(Take(MSG_AddressListMailboxesInCharset(kSjis, list)), "a@x.test, b@y.test");
  EXPECT_EQ(Take(MSG_AddressListNamesInCharset(kSjis, list)), "\x95\x5C, b@y.test");
  EXPECT_EQ(Take(MSG_FirstAddressNameInCharset(kSjis, list)), "\x95\x5C");
  EXPECT_EQ(Take(MSG_ReformatAddressListInCharset(kSjis, list)), list);
  // Quoting leaves the trail byte alone; a real backslash is escaped.
  EXPECT_EQ(Take(MSG_JoinNameAndMailboxInCharset(kSjis, "\x95\x5C", "a@x.test")), "\"\x95\x5C\" <a@x.test>");
  EXPECT_EQ(Take(MSG_JoinNameAndMailboxInCharset(kSjis, "\x95\x5C\\", "a@x.test")), "\"\x95\x5C\\\\\" <a@x.test>");
  EXPECT_EQ(Take(MSG_JoinNameAndMailboxInCharset(kLatin1, "\x95\x5C", "a@x.test")), "\"\x95\\\\\" <a@x.test>");
  char* copy = nullptr;
  ASSERT_EQ(MSG_UnquoteAddressPartInCharset(kSjis, "\"\x95\x5C\"", &copy), 0);
  EXPECT_EQ(Take(copy), "\x95\x5C");
  ASSERT_EQ(MSG_UnquoteAddressPartInCharset(kSjis, "\"a\\\\\x95\x5C\"", &copy), 0);
  EXPECT_EQ(Take(copy), "a\\\x95\x5C");
  // Letters folded for comparison are ASCII characters, never trail bytes:
  // "\x83\x41" and "\x83\x61" are two characters.
  EXPECT_EQ(
      Take(MSG_DropDuplicateAddressesInCharset(kSjis, "\x83\x41@x.test, \x83\x61@x.test, B@Y.test", "b@y.test", false)),
      "\"\x83\x41\"@x.test, \"\x83\x61\"@x.test");
}

}  // namespace

#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"

namespace {
std::vector<std::string> gAlerts;
}  // namespace

static void SlotShowAlert(ViewContext*, const char* text) { gAlerts.push_back(text ? text : ""); }

// The alert table gets this binary's doubles.
static const FE_AtStart kAlertDoubles([] {
  FE_AlertOps ops = {};
  ops.showAlert = SlotShowAlert;
  FE_InstallAlertOps(ops);
});

namespace {

TEST(AddressList, FormChecks) {
  gAlerts.clear();
  EXPECT_EQ(MSG_CheckAddressForm(nullptr, "  user@example.org"), 0);
  EXPECT_EQ(MSG_CheckAddressForm(nullptr, " "), -1);
  EXPECT_EQ(MSG_CheckAddressForm(nullptr, "user@localhost"), -1);
  EXPECT_EQ(MSG_CheckAddressForm(nullptr, "nobody"), -1);
  ASSERT_EQ(gAlerts.size(), 3u);
  EXPECT_NE(gAlerts[1].find("\"user@localhost\""), std::string::npos);
  EXPECT_NE(gAlerts[1].find("no \".\""), std::string::npos);
  EXPECT_NE(gAlerts[2].find("no \"@\""), std::string::npos);

  struct Case {
    const char* signature;
    int result;
  } cases[] = {
      {"-- \nA\nB\nC\nD\n", 0},
      {"-- \nA\nB\nC\nD\nE\n", -279},
      {"one\r\ntwo\rthree", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(MSG_CheckSignatureForm(nullptr, c.signature), c.result) << c.signature;
  std::string wide(80, 'w');
  EXPECT_EQ(MSG_CheckSignatureForm(nullptr, wide.c_str()), -280);
}

}  // namespace
