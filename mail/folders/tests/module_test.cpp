// Start and stop of the mail library: the IMAP module's monitors come and
// go with it, and the news client's article-range calls are counted.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include "mail/folders/msgmodule.h"
#include "mail/protocols/imapmonitors.h"
#include "mail/store/folderinfo.h"
#include "mail/store/maildb.h"
#include "objdb/neoapp.h"
#include "objdb/neometaclass.h"
#include "prefs/prefapi.h"
#include "runtime/rtmonitor.h"

namespace {
int gMaxCalls = 0;
int32_t gMax = -1;
}  // namespace

// The news module's setting, redirected here by the test link: a plain
// definition would collide with the module's when a build pulls it in.
extern "C" void __wrap__Z22NET_SetNewsMaxArticlesi(int32_t count) {
  ++gMaxCalls;
  gMax = count;
}

namespace {

TEST(MailModule, StartsOnceAndStops) {
  if (NeoApplication()) MSG_ModuleStop();  // another test of this process started it
  gMaxCalls = 0;
  ASSERT_EQ(NeoApplication(), nullptr);
  // The preference is set here: other tests of the process may have read
  // the defaults in.
  ASSERT_EQ(PREF_Init(nullptr), 1);
  PREF_WriteInt("news.max_articles", 321);
  MSG_ModuleStart(nullptr);
  PREF_ClearUserPref("news.max_articles");
  EXPECT_NE(PR_MonitorFind("inbox-data-safe-monitor"), nullptr);
  EXPECT_EQ(gMaxCalls, 1);
  EXPECT_EQ(gMax, 321);
  ASSERT_NE(CNeoMetaClass::forClassID(30), nullptr);
  EXPECT_STREQ(CNeoMetaClass::forClassID(30)->name(), "NeoMailmessageHdr");
  EXPECT_STREQ(CNeoMetaClass::forClassID(42)->name(), "SubjectString");
  EXPECT_TRUE(CNeoMetaClass::forClassID(30)->isSubclassOf(28));

  // A second start keeps the monitors and makes nothing else.
  CNeoMetaClass* before = CNeoMetaClass::forClassID(28);
  MSG_ModuleStart(nullptr);
  EXPECT_NE(PR_MonitorFind("inbox-data-safe-monitor"), nullptr);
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
  EXPECT_EQ(PR_MonitorFind("inbox-data-safe-monitor"), nullptr);
  EXPECT_EQ(NeoApplication(), nullptr);
  struct stat st;
  EXPECT_EQ(stat((tmp / ".Inbox.summary").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace

// --- the blank page ---------------------------------------------------------------

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mail/store/msglines.h"
#include "net/neturl.h"
#include "runtime/viewcontext.h"

namespace {

struct BlankRun {
  int writeAnswer = 0;
  bool makeStream = true;
  OutputFormat format = -1;
  std::string address = "unset";
  int32_t reload = -1;
  std::string bytes;
  int completes = 0, aborts = 0, abortStatus = 0;
  std::vector<int32_t> percents;
} gBlank;

int BlankPut(void*, const char* bytes, int32_t length) {
  gBlank.bytes.append(bytes, static_cast<size_t>(length));
  return gBlank.writeAnswer;
}
void BlankComplete(void*) { ++gBlank.completes; }
void BlankAbort(void*, int status) {
  ++gBlank.aborts;
  gBlank.abortStatus = status;
}
NetStream* RecordingConverter(OutputFormat format, void*, URLRecord* url, ViewContext* context) {
  gBlank.format = format;
  gBlank.address = url && url->address ? url->address : "null";
  gBlank.reload = url ? url->reloadMethod : -1;
  if (!gBlank.makeStream) return nullptr;
  return NET_MakeStream("blank", BlankPut, BlankComplete, BlankAbort, nullptr, nullptr, context);
}
void BlankPercent(ViewContext*, int32_t p) { gBlank.percents.push_back(p); }

TEST(BlankPage, WritesAnEmptyBodyAndResetsProgress) {
  ViewContextOps ops{};
  ops.setProgressPercent = BlankPercent;
  ViewContext context{};
  context.ops = &ops;
  struct Case {
    bool stream;
    int write;
    int result, completes, aborts;
  } cases[] = {{true, 13, 13, 1, 0}, {true, -5, -5, 0, 1}, {false, 0, -1, 0, 0}};
  for (const Case& c : cases) {
    gBlank = BlankRun{};
    gBlank.makeStream = c.stream;
    gBlank.writeAnswer = c.write;
    EXPECT_EQ(MSG_WriteBlankPage(&context, RecordingConverter), c.result);
    EXPECT_EQ(gBlank.format, FO_PRESENT);
    EXPECT_EQ(gBlank.address, "");
    EXPECT_EQ(gBlank.reload, 2);
    EXPECT_EQ(gBlank.bytes, c.stream ? "<BODY></BODY>" : "");
    EXPECT_EQ(gBlank.completes, c.completes);
    EXPECT_EQ(gBlank.aborts, c.aborts);
    if (c.aborts) {
      EXPECT_EQ(gBlank.abortStatus, -5);
    }
    EXPECT_EQ(gBlank.percents, (std::vector<int32_t>{0}));
  }
  // The store's entry reaches whichever writer was registered.
  static ViewContext* shown = nullptr;
  MSG_SetBlankPageShower([](ViewContext* c) { shown = c; });
  MSG_ShowBlankPage(&context);
  EXPECT_EQ(shown, &context);
  MSG_SetBlankPageShower(nullptr);
  MSG_ShowBlankPage(&context);  // none: nothing happens
}

}  // namespace
