// mailcap files and external viewers: entry parsing and tests, what each
// entry registers, the user's file written back, command warnings, and the
// spooled and piped viewers running real shell commands.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "httptest.h"
#include "net/netfiletypes.h"
#include "net/netmailcap.h"
#include "net/neturl.h"
#include "nettest.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/feservice.h"
#include "runtime/xp_file.h"
#include "runtime/xp_list.h"

// The encoding filters of the front end: ".gz" only.
static const char* const* TestEncodingFilterSuffixes() {
  static const char* const kSuffixes[] = {".gz", nullptr};
  return kSuffixes;
}

namespace nettest {
namespace {

class Mailcap : public HTTPTest {
 protected:
  void TearDown() override {
    NET_SaveMailcap(nullptr);
    NET_SaveFileTypes(nullptr);
    HTTPTest::TearDown();
  }
  ViewerEntry* Find(const char* type) {
    ViewerEntry probe{};
    probe.type = const_cast<char*>(type);
    return NET_FindViewerEntry(&probe);
  }
  cvtest::TempDir dir{"mailcap"};
};

TEST_F(Mailcap, EntriesAndWhatTheyRegister) {
  const std::string user = dir / "mailcap";
  const std::string text =
      "# my viewers\n"
      "audio/*; play %s; needsterminal; description=Sound\n"
      "text/html; lynx %s\n"
      "image/x-a; first %s\n"
      "image/x-a; second %s; test=false\n"
      "image/x-b; view %s; test=test \"$HOME\" = \"$HOME\"\n"
      "no semicolon here\n"
      "image/x-c; \\\n  cont %s; \\\n  description=Joined\\;still\n"
      "image/x-d; ignored; x-vellumo-flags=deleted\n";
  cvtest::WriteFile(user, text);
  NET_InitFileTypes(nullptr, nullptr);
  NET_InitMailcap(user.c_str(), nullptr);
  ViewerEntry* audio = Find("audio/*");
  ASSERT_NE(audio, nullptr);
  EXPECT_STREQ(audio->description, "Sound");
  EXPECT_STREQ(audio->command, " play %s");
  EXPECT_TRUE(audio->testPassed);
  EXPECT_EQ(NET_FindViewerEntry(audio), nullptr);
  ViewerEntry* a = Find("image/x-a");
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->command, " second %s");  // the later entry replaces, even with a failed test
  EXPECT_FALSE(a->testPassed);
  EXPECT_TRUE(Find("image/x-b")->testPassed);
  EXPECT_STREQ(Find("image/x-c")->description, "Joined;still");
  EXPECT_EQ(Find("no semicolon here"), nullptr);
  EXPECT_NE(NET_TypeRecordForType("image/x-b"), nullptr);
  // Written back as read, less the invalid entry and the replaced one.
  NET_SaveMailcap(dir.path().c_str());
  EXPECT_NE(NET_ViewerEntryList(), nullptr);  // a directory keeps the list
  NET_SaveMailcap(user.c_str());
  EXPECT_EQ(NET_ViewerEntryList(), nullptr);
  EXPECT_EQ(cvtest::ReadFile(user),
            "# my viewers\n"
            "audio/*; play %s; needsterminal; description=Sound\n"
            "text/html; lynx %s\n"
            "image/x-a; second %s; test=false\n"
            "image/x-b; view %s; test=test \"$HOME\" = \"$HOME\"\n"
            "image/x-c; \\\n  cont %s; \\\n  description=Joined\\;still\n"
            "image/x-d; ignored; x-vellumo-flags=deleted\n");
}

TEST(MailcapText, CommandLevelsAndExpansion) {
  struct Case {
    const char* command;
    int level;
    const char* program;
  } cases[] = {
      {"bash -c x", 2, "bash"},  {"/usr/local/bin/perl5 -x", 1, "perl"},
      {"myownsh", 1, "myownsh"}, {"rsh host", 0, "rsh"},
      {"  /bin/sh", 2, "sh"},    {"xv %s", 0, "xv"},
      {"emacs", 1, "emacs"},     {"remsh", 0, "remsh"},
  };
  for (const Case& c : cases) {
    std::string program;
    EXPECT_EQ(NET_ViewerCommandLevel(c.command, &program), c.level) << c.command;
    EXPECT_EQ(program, c.program);
  }
  char out[1024];
  ASSERT_TRUE(NET_ExpandMailcapTest(out, sizeof out, "test -f %s && echo 100%% %q", "/tmp/f"));
  EXPECT_STREQ(out, "test -f /tmp/f && echo 100% ");
  std::string big(1030, 'x');
  EXPECT_FALSE(NET_ExpandMailcapTest(out, sizeof out, big.c_str(), nullptr));
  ViewerEntry e{};
  e.test = const_cast<char*>(big.c_str());
  EXPECT_FALSE(NET_RunMailcapTest(&e));
  EXPECT_EQ(NET_ExpandPercentCodes("a %s b %u %% %z%", 's', "S", 'u', "U", 0), "a S b U % ");
}

bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    if (!cvtest::ReadFile(path).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(Mailcap, ASpooledViewerGetsAPrivateFileWithTheInnerExtension) {
  const std::string out = dir / "seen";
  std::string command = "sh -c 'echo \"$0\" > " + out + ".name; cat \"$0\" > " + out + "' %s";
  ExternalViewerClosure viewer{command.data(), 0};
  cvtest::TempDir spool{"mailcapspool"};
  XP_SetTempDirectorySetting(spool.path().c_str());
  URLRecord* r = Make("http://h/docs/paper.ps.gz");
  r->contentLength = 5;
  window.confirmAnswer = true;
  NetStream* s = NET_ExternalViewerStream(FO_PRESENT, &viewer, r, &window.cx);
  ASSERT_NE(s, nullptr);  // level 2: the window said yes
  EXPECT_STREQ(s->name, "Execute external viewer");
  EXPECT_GE(s->putBlock(s->data, "hello", 5), 0);
  s->complete(s->data);
  free(s);
  ASSERT_TRUE(WaitForFile(out));
  EXPECT_EQ(cvtest::ReadFile(out), "hello");
  std::string spooled = cvtest::ReadFile(out + ".name");
  EXPECT_EQ(spooled.substr(spooled.size() - 4), ".ps\n");
  // The viewer's shell removes the spool file; nothing else may stay.
  bool emptied = false;
  for (int i = 0; i < 3000 && !emptied; ++i) {
    emptied = std::filesystem::is_empty(spool.path());
    if (!emptied) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  XP_SetTempDirectorySetting(nullptr);
  EXPECT_TRUE(emptied) << "a reserved spool name stayed in " << spool.path();
  window.confirmAnswer = false;
  EXPECT_EQ(NET_ExternalViewerStream(FO_PRESENT, &viewer, r, &window.cx), nullptr);
}

TEST_F(Mailcap, APipedViewerReadsAsTheDocumentArrives) {
  const std::string out = dir / "piped";
  std::string command = "tr a-z A-Z > " + out;
  ExternalViewerClosure viewer{command.data(), 2000};
  URLRecord* r = Make("about:blank");
  NetStream* s = NET_ExternalViewerStream(FO_PRESENT, &viewer, r, &window.cx);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->isWriteReady(s->data), 2000u);
  s->putBlock(s->data, "abc", 3);
  s->complete(s->data);  // waits for the viewer
  free(s);
  EXPECT_EQ(cvtest::ReadFile(out), "ABC");
}

// The percentage a viewer's load shows follows the length header whatever
// it says: one beyond 32 bits (it was cut to its low bits: 2^32 + 100 read as
// 100, and half of a hundred bytes showed as half done) and one shorter than
// what comes (it went past 100).
TEST_F(Mailcap, AViewersProgressHoldsWhenTheLengthHeaderLies) {
  static std::vector<int32_t> percents;
  window.ops.setProgressPercent = [](ViewContext*, int32_t percent) { percents.push_back(percent); };
  const std::string out = dir / "piped";
  std::string command = "cat > " + out;
  ExternalViewerClosure viewer{command.data(), 2000};
  struct Case {
    int64_t declared;
    std::vector<int32_t> shown;  // after each of two puts of 50 bytes
  } const cases[] = {
      {(int64_t{1} << 32) + 100, {0, 0}},
      {int64_t{1} << 40, {0, 0}},
      {60, {83, 100}},
      {100, {50, 100}},
  };
  const std::string half(50, 'x');
  for (const Case& c : cases) {
    URLRecord* r = Make("about:blank");
    r->contentLength = c.declared;
    percents.clear();
    NetStream* s = NET_ExternalViewerStream(FO_PRESENT, &viewer, r, &window.cx);
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 2; ++i) s->putBlock(s->data, half.data(), static_cast<int32_t>(half.size()));
    EXPECT_EQ(percents, c.shown) << c.declared;
    s->complete(s->data);  // waits for the viewer
    free(s);
    EXPECT_EQ(cvtest::ReadFile(out), half + half);
  }
  window.ops.setProgressPercent = nullptr;
}

}  // namespace
}  // namespace nettest

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    FE_NetOps ops = {};
    ops.encodingFilterSuffixes = TestEncodingFilterSuffixes;
    FE_InstallNetOps(ops);
  }
});
