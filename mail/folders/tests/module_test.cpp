// Start and stop of the mail library, with the protocol calls counted.
#include <gtest/gtest.h>

#include "mail/folders/msgmodule.h"
#include "mail/protocols/imapmonitors.h"
#include "mail/store/maildb.h"
#include "mail/store/folderinfo.h"
#include "objdb/neoapp.h"
#include "objdb/neometaclass.h"
#include "tests/support/testsupport.h"

namespace {
int gCreates = 0, gFrees = 0, gMaxCalls = 0;
int32_t gMax = -1;
}  // namespace

void IMAP_CreateMonitors(ViewContext*) { ++gCreates; }
void IMAP_FreeMonitors() { ++gFrees; }
void NET_SetNewsMaxArticles(int32_t count) {
  ++gMaxCalls;
  gMax = count;
}

namespace {

TEST(MailModule, StartsOnceAndStops) {
  if (NeoApplication()) MSG_ModuleStop();  // another test of this process started it
  gCreates = gFrees = gMaxCalls = 0;
  ASSERT_EQ(NeoApplication(), nullptr);
  MSG_ModuleStart(nullptr);
  EXPECT_EQ(gCreates, 1);
  EXPECT_EQ(gMaxCalls, 1);
  EXPECT_EQ(gMax, 0);  // the preference is unset
  ASSERT_NE(CNeoMetaClass::forClassID(30), nullptr);
  EXPECT_STREQ(CNeoMetaClass::forClassID(30)->name(), "NeoMailmessageHdr");
  EXPECT_STREQ(CNeoMetaClass::forClassID(42)->name(), "SubjectString");
  EXPECT_TRUE(CNeoMetaClass::forClassID(30)->isSubclassOf(28));

  // A second start makes the monitors again and nothing else.
  CNeoMetaClass* before = CNeoMetaClass::forClassID(28);
  MSG_ModuleStart(nullptr);
  EXPECT_EQ(gCreates, 2);
  EXPECT_EQ(gMaxCalls, 1);
  EXPECT_EQ(CNeoMetaClass::forClassID(28), before);

  // Open summaries are closed at the stop.
  cvtest::TempDir tmp("module");
  std::string mbox = tmp / "Inbox";
  FILE* f = fopen(mbox.c_str(), "wb");
  fclose(f);
  MailDB* db = nullptr;
  ASSERT_EQ(MailDB::OpenSummary(mbox.c_str(), true, &db, false), MsgErrSummaryCreated);
  EXPECT_EQ(MessageDB::OpenDatabases()->Count(), 1);
  MSG_ModuleStop();
  EXPECT_EQ(gFrees, 1);
  EXPECT_EQ(NeoApplication(), nullptr);
  struct stat st;
  EXPECT_EQ(stat((tmp / ".Inbox.summary").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
