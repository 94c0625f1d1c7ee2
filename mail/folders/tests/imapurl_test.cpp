// IMAP command URLs: the exact text of each command family, and the fields
// that cannot be written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "mail/folders/msgimapurl.h"

namespace {

// Checks the URL builders by comparing their whole output with literal text, then checks that bad
// fields yield null. Every string handed to this helper is owned by the caller, so it is copied
// before being freed and must not be used afterwards. A null result turns into "(none)", so an
// unexpected refusal shows as a plain mismatch.
std::string Take(char* url) {
  std::string s = url ? url : "(none)";
  free(url);
  return s;
}

// The folder's hierarchy character is written in front of its name, with "^" standing in for 0, so
// "Sent" with 0 gives "^Sent". Rename swaps only the last path component: "a/b/c" with "d" gives
// "/a/b/d". An empty move destination leaves its field empty, without a hierarchy character. Flags
// are written in decimal, 0x81 as 129. The search row keeps its ">" because it stands inside a
// quoted string.
TEST(ImapUrls, CommandTexts) {
  struct Case {
    char* url;
    const char* want;
  } cases[] = {
      {MSG_MakeImapUrlBase("h"), "IMAP://h?"},
      {MSG_ImapSelectUrl("h", "INBOX", '/', nullptr), "IMAP://h?select>/INBOX>"},
      {MSG_ImapSelectUrl("h", "INBOX", '/', "+1:5"), "IMAP://h?select>/INBOX>+1:5"},
      {MSG_ImapSelectUrl("h", "Sent", 0, ""), "IMAP://h?select>^Sent>"},
      {MSG_ImapLiteSelectUrl("h", "a.b", '.'), "IMAP://h?liteselect>.a.b"},
      {MSG_ImapDiscoverLevelChildrenUrl("h", "a", '/', 3), "IMAP://h?discoverlevelchildren>3>/a"},
      {MSG_ImapRenameFolderUrl("h", "a/b/c", '/', "d"), "IMAP://h?rename>/a/b/c>/a/b/d"},
      {MSG_ImapRenameFolderUrl("h", "top", '/', "new"), "IMAP://h?rename>/top>/new"},
      {MSG_ImapMoveFolderHierarchyUrl("h", "a/b", '/', "", '/'), "IMAP://h?movefolderhierarchy>/a/b>"},
      {MSG_ImapMoveFolderHierarchyUrl("h", "a/b", '/', "c", '.'), "IMAP://h?movefolderhierarchy>/a/b>.c"},
      {MSG_ImapBiffUrl("h", "INBOX", '/', 4000000000u), "IMAP://h?biff>/INBOX>4000000000"},
      {MSG_ImapFetchUrl("h", "INBOX", '/', "7/;section=1.2&part=1.2", true),
       "IMAP://h?fetch>UID>/INBOX>7/;section=1.2&part=1.2"},
      {MSG_ImapHeaderUrl("h", "INBOX", '/', "1:3", false), "IMAP://h?header>SEQUENCE>/INBOX>1:3"},
      {MSG_ImapDeleteMessagesUrl("h", "INBOX", '/', "4", true), "IMAP://h?deletemsg>UID>/INBOX>4"},
      {MSG_ImapAddFlagsUrl("h", "INBOX", '/', "4,6", 0x81, true), "IMAP://h?addmsgflags>UID>/INBOX>4,6>129"},
      {MSG_ImapSubtractFlagsUrl("h", "INBOX", '/', "4", 1, false), "IMAP://h?subtractmsgflags>SEQUENCE>/INBOX>4>1"},
      {MSG_ImapSetFlagsUrl("h", "INBOX", '/', "4", 65535, true), "IMAP://h?setmsgflags>UID>/INBOX>4>65535"},
      {MSG_ImapOnlineCopyUrl("h", "INBOX", '/', "4", "Old", '.', true, true), "IMAP://h?onlinemove>UID>/INBOX>4>.Old"},
      {MSG_ImapOnlineCopyUrl("h", "INBOX", '/', "4", "Old", '.', true, false), "IMAP://h?onlinecopy>UID>/INBOX>4>.Old"},
      {MSG_ImapOnlineToOfflineCopyUrl("h", "INBOX", '/', "4", "Local/Kept", true, false),
       "IMAP://h?onlinetoofflinecopy>UID>/INBOX>4>^Local/Kept"},
      {MSG_ImapAppendFromFileUrl("h", "Drafts", '/', true), "IMAP://h?appenddraftfromfile>/Drafts"},
      {MSG_ImapAppendFromFileUrl("h", "Sent", '/', false), "IMAP://h?appendmsgfromfile>/Sent"},
      {MSG_ImapDiscoverAllAndSubscribedBoxesUrl("h"), "IMAP://h?discoverallandsubscribedboxes"},
      {MSG_ImapRefreshAllAclsUrl("h"), "IMAP://h?refreshallacls>/"},
      {MSG_ImapServerExtensionUrl("h"), "IMAP://h?corvanis"},
      {MSG_ImapUpgradeToSubscriptionUrl("h", true), "IMAP://h?upgradetosubscription>."},
      {MSG_ImapUpgradeToSubscriptionUrl("h", false), "IMAP://h?upgradetosubscription>/"},
      {MSG_ImapSearchUrl("h", "INBOX", '/', "SUBJECT \"a>b\"", true), "IMAP://h?search>UID>/INBOX>SUBJECT \"a>b\""},
      {MSG_ImapAllPartsUrl("IMAP://h?fetch>UID>/INBOX>4"), "IMAP://h?fetch>UID>/INBOX>4&allparts"},
  };
  // Take frees the row's URL, so c.url may be read only once. EXPECT_EQ lets the later rows run
  // after a mismatch.
  for (Case& c : cases) EXPECT_EQ(Take(c.url), c.want);
}

// A ">" would shift every field after it: such a field gives no URL.
TEST(ImapUrls, FieldsHoldingTheSeparatorGiveNoUrl) {
  // In the second search the escaped quote does not close the string; the next quote does, which
  // leaves the ">" outside. Counting the escaped one as a close would make that ">" look quoted
  // and let it through.
  char* refused[] = {
      MSG_ImapSelectUrl("h", "a>b", '/', nullptr),
      MSG_ImapSelectUrl("h", "INBOX", '/', "1>2"),
      MSG_ImapRenameFolderUrl("h", "a/b", '/', "x>y"),
      MSG_ImapFetchUrl("h", "INBOX", '/', "1>deletemsg", true),
      MSG_ImapOnlineCopyUrl("h", "INBOX", '/', "4", "Old>x", '/', true, true),
      MSG_ImapSearchUrl("h", "INBOX", '/', "SUBJECT a>b", true),
      MSG_ImapSearchUrl("h", "INBOX", '/', "SUBJECT \"a\\\"\">b", true),
      MSG_MakeImapUrlBase("h?x"),
      MSG_ImapDeleteFolderUrl("evil>h", "INBOX", '/'),
  };
  // This compares the pointer, not text; the URL is streamed only on failure, when it is not null.
  for (char* url : refused) EXPECT_EQ(url, nullptr) << url;
}

}  // namespace
