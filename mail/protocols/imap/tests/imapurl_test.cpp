// IMAP addresses: actions, arguments, what outside loads may ask, and the
// mailbox name forms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapurl.h"
#include "runtime/rtinit.h"

namespace {

// Parses address strings with TIMAPUrl and checks the accessors and the validity verdict; no
// connection is opened. The constructor's second argument separates internal loads (true) from
// outside ones (false), so one address can be valid for the first and refused for the second. Text
// the accessors hand over for freeing goes through Take, which turns a null into visible text, so
// that a missing value and an empty one compare differently. The last test also uses the
// process-wide host list and empties it before and after.
std::string Take(char* text) {
  std::string s = text ? text : "<null>";
  free(text);
  return s;
}

// The address splits at '>' into action, id kind, mailbox and ids. The character in front of the
// mailbox name is its hierarchy delimiter, so "/INBOX" yields '/' and "INBOX".
TEST(ImapUrl, OutsideFetch) {
  TIMAPUrl url("IMAP://h?fetch>UID>/INBOX>12", false);
  ASSERT_TRUE(url.IsValid());
  EXPECT_EQ(url.Action(), kImapFetch);
  EXPECT_TRUE(url.IdsAreUids());
  EXPECT_EQ(url.SelectedState(), 1);
  EXPECT_EQ(Take(url.SourceMailboxCopy()), "INBOX");
  EXPECT_EQ(url.Delimiter(), '/');
  EXPECT_EQ(Take(url.MessageIdsCopy()), "12");
  EXPECT_STREQ(url.Host(), "h");
}

struct UrlCase {
  const char* address;
  bool internal;
  bool valid;
};

class ImapUrlValidity : public ::testing::TestWithParam<UrlCase> {};

TEST_P(ImapUrlValidity, Validity) {
  const UrlCase& c = GetParam();
  TIMAPUrl url(c.address, c.internal);
  EXPECT_EQ(url.IsValid(), c.valid) << c.address;
}

// Encoded control bytes count as the bytes they stand for, so %0D%0A or %0A refuses an address
// even for internal loads, as the create, list and rename cases show. A missing argument refuses
// it too: no ids, an empty search text, no level count.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImapUrlValidity,
    ::testing::Values(
        UrlCase{"IMAP://h?select>/INBOX", false, false}, UrlCase{"IMAP://h?select>/INBOX", true, true},
        UrlCase{"IMAP://h?deletemsg>UID>/INBOX>1", false, false},
        UrlCase{"IMAP://h?fetch>UID>/INBOX>1%0D%0Ax", false, false},
        UrlCase{"IMAP://h?fetch>UID>/INBOX>1,3:5,*", false, true},
        UrlCase{"IMAP://h?fetch>UID>/INBOX>4/;section=1.2", false, true},
        UrlCase{"IMAP://h?fetch>UID>/INBOX>4/;section=1.2&part=x", false, false},
        UrlCase{"IMAP://h?fetch>UID>/INBOX>4 x", false, false}, UrlCase{"IMAP://h?fetch>UID>/IN%0ABOX>4", false, false},
        UrlCase{"IMAP://h?fetch>UID>/IN%00BOX>4", false, false},
        UrlCase{"IMAP://h?create>/a%0D%0A1 logout", true, false},
        UrlCase{"IMAP://h?search>UID>/INBOX>SUBJECT \"x\r\ny\"", true, false},
        UrlCase{"IMAP://h?list>/%0A*", true, false}, UrlCase{"IMAP://h?rename>/a>%0Ab/c", true, false},
        UrlCase{"http://h?fetch>UID>/INBOX>1", false, false}, UrlCase{"IMAP://h", true, false},
        UrlCase{"IMAP://h?nosuchaction>/INBOX", true, false}, UrlCase{"IMAP://h?fetch>UID>/INBOX", false, false},
        UrlCase{"IMAP://h?discoverlevelchildren", true, false}, UrlCase{"IMAP://h?search>UID>/INBOX>", true, false}));

TEST(ImapUrl, ArgumentsOfInternalActions) {
  {
    TIMAPUrl url("IMAP://h?select>^INBOX", true);
    ASSERT_TRUE(url.IsValid());
    // A '^' in the delimiter position reads back as '/', and the ids this address lacks come back
    // as an empty string, not as null.
    EXPECT_EQ(url.Delimiter(), '/');
    EXPECT_EQ(Take(url.MessageIdsCopy()), "");
  }
  {
    TIMAPUrl url("IMAP://h?list>.INBOX.*", true);
    ASSERT_TRUE(url.IsValid());
    EXPECT_STREQ(url.DestinationMailbox(), "INBOX.*");
    EXPECT_TRUE(url.DelimiterIsDot());
  }
  {
    TIMAPUrl url("IMAP://h?search>UID>/INBOX>SUBJECT \"a>b\">ignored", true);
    ASSERT_TRUE(url.IsValid());
    // The '>' inside the quotes belongs to the criteria; the one after the closing quote ends
    // them.
    EXPECT_EQ(Take(url.CriteriaCopy()), "SUBJECT \"a>b\"");
  }
  {
    TIMAPUrl url("IMAP://h?fetch>UID>/INBOX>5:7/;section=2&part=3", true);
    EXPECT_TRUE(url.PartRequested());
    // The ids stop before "/;section=" and the section stops at '&', so neither swallows the
    // other.
    EXPECT_EQ(Take(url.MessageIdsCopy()), "5:7");
    EXPECT_EQ(Take(url.SectionCopy()), "2");
  }
  {
    TIMAPUrl url("IMAP://h?addmsgflags>SEQUENCE>/INBOX>3>9", true);
    EXPECT_FALSE(url.IdsAreUids());
    EXPECT_EQ(url.Flags(), 9);
  }
  {
    TIMAPUrl url("IMAP://h?discoverlevelchildren>2>/a", true);
    EXPECT_EQ(url.Levels(), 2);
  }
  {
    // A stray percent survives decoding.
    TIMAPUrl url("IMAP://h?select>/100%zz", true);
    EXPECT_EQ(Take(url.SourceMailboxCopy()), "100%zz");
  }
}

TEST(ImapUrl, CanonicalAndServerPaths) {
  PR_Init("main", 24, 0, 0);
  IMAP_HostInfoDestroyAll();
  TIMAPUrl url("IMAP://h?select>.INBOX.Sent", true);
  EXPECT_EQ(Take(url.CanonicalPath("INBOX.Sent", '.')), "INBOX/Sent");
  EXPECT_EQ(Take(url.CanonicalPath("a\\/b", '.')), "a/b");
  // With '^' as the delimiter the path comes out with '.', the one this address carries.
  EXPECT_EQ(Take(url.ServerPath("a/b", '^')), "a.b");
  // Registering the host with "mail/" changes the paths below: server paths gain that prefix,
  // INBOX stays bare, and canonical paths lose it again.
  IMAP_HostInfoRegister("h", true, false, "\"\"", nullptr, nullptr, false, "mail/");
  EXPECT_EQ(Take(url.ServerPath("Sent", '/')), "mail/Sent");
  EXPECT_EQ(Take(url.ServerPath("INBOX", '/')), "INBOX");
  EXPECT_EQ(Take(url.CanonicalPath("mail/Sent", '/')), "Sent");
  IMAP_HostInfoDestroyAll();
}

}  // namespace
