// A local message as the server is to take it: the mailbox file's envelope
// line and the empty line after the message are the file's, not the
// message's, whatever its line ends; and its flags in the IMAP module's bits.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mail/folders/msgimapfolder.h"
#include "mail/protocols/imap/imapflags.h"
#include "mail/store/msgflags.h"
#include "mail/store/msghdr.h"
#include "mail/store/msgregistry.h"
#include "objdb/neoapp.h"

namespace {

TEST(LocalMessageText, TheFilesFramingIsLeftOutAndTheMessageKept) {
  if (!NeoVellumoApplication()) {
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
  }
  struct Case {
    const char* stored;
    const char* text;
  } cases[] = {
      {"From - Mon Jan  2 10:00:00 2006\nSubject: a\n\nbody\n\n", "Subject: a\n\nbody\n"},
      {"From - Mon Jan  2 10:00:00 2006\r\nSubject: a\r\n\r\nbody\r\n\r\n", "Subject: a\r\n\r\nbody\r\n"},
      // The last message of a file may lack the empty line.
      {"From - Mon Jan  2 10:00:00 2006\nSubject: a\n\nbody\n", "Subject: a\n\nbody\n"},
      // A message whose own text ends in an empty line keeps it.
      {"From - Mon Jan  2 10:00:00 2006\nSubject: a\n\nbody\n\n\n", "Subject: a\n\nbody\n\n"},
      {"Subject: no envelope\n\nx\n\n", "Subject: no envelope\n\nx\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    const std::string before = "From - x\n\n";  // another message first: the offset counts
    const std::string stored = c.stored;
    fwrite(before.data(), 1, before.size(), file);
    fwrite(stored.data(), 1, stored.size(), file);
    fflush(file);
    auto* h = new MailMessageHdr;
    h->AssignKey(static_cast<uint32_t>(before.size()));
    h->PutByteLength(static_cast<uint32_t>(stored.size()));
    std::string text;
    EXPECT_TRUE(MSG_ReadLocalMessage(file, h, &text));
    EXPECT_EQ(text, c.text);
    // A header that reaches past the file's end is not read.
    h->PutByteLength(static_cast<uint32_t>(stored.size() + 1));
    EXPECT_FALSE(MSG_ReadLocalMessage(file, h, &text));
    h->release();
    fclose(file);
  }
}

TEST(LocalMessageText, FlagsBecomeTheServersFlags) {
  struct Case {
    uint32_t flags;
    uint16_t imap;
  } cases[] = {
      {0, 0},
      {msgflag::kRead, kImapSeen},
      {msgflag::kReplied | msgflag::kMarked, kImapAnswered | kImapFlagged},
      {msgflag::kForwarded | msgflag::kNew | msgflag::kOffline, kImapForwarded},
  };
  for (const Case& c : cases) EXPECT_EQ(MSG_ImapFlagsOf(c.flags), c.imap) << c.flags;
}

}  // namespace
