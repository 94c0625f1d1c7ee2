// Library start-up through a fake host table of 23 slots.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "calendar/services/locale/nlsglue.h"
#include "calendar/services/util/calvixhost.h"
#include "calendar/services/util/calvixstring.h"

namespace {

// The directory WriteDirectory reports. The callback takes no context argument, so each test hands
// it the value through this global.
std::string g_directory;

void WriteDirectory(char** buffer, int size) { std::snprintf(*buffer, size, "%s", g_directory.c_str()); }

const char* MessageText(int id) { return id == 7 ? "seventh text" : "other"; }

class CalvixInitializeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so the template must be a writable
    // array.
    char tmpl[] = "/tmp/calvixhostXXXXXX";
    existing_ = mkdtemp(tmpl);
    // A value inherited from the environment would decide the fallback cases, so it is cleared
    // before and after each test.
    unsetenv("ZQ_NLS_DATADIRECTORY");
    table_ = CalvixHostCallbacks{};
    table_.getDataDirectory = WriteDirectory;
    table_.messageText = MessageText;
    // A recognisable earlier value: a test can tell from it whether CalvixInitialize passed a
    // directory on to the glue.
    NlsSetDataDirectory("/before");
  }
  void TearDown() override {
    CalvixFreeCallbacks();
    NlsShutdown();
    unsetenv("ZQ_NLS_DATADIRECTORY");
    rmdir(existing_.c_str());
  }
  std::string existing_;
  CalvixHostCallbacks table_;
};

TEST_F(CalvixInitializeTest, ExistingDirectoryStartsTheGlueThere) {
  g_directory = existing_;
  EXPECT_EQ(CalvixInitialize(&table_), 1);
  EXPECT_EQ(std::string(NlsDataDirectory()), existing_ + "/conv30/");
  EXPECT_TRUE(CalvixHostInstalled());
  ASSERT_NE(CalvixHost(), &table_);  // a copy
  EXPECT_EQ(CalvixHost()->messageText, MessageText);
}

TEST_F(CalvixInitializeTest, MissingDirectoryWithExistingEnvironmentPassesNothingOn) {
  // The host's directory is missing but the environment's exists. That is enough for the result 1,
  // yet the glue keeps "/before" and only has "conv30/" appended.
  g_directory = existing_ + "/missing";
  setenv("ZQ_NLS_DATADIRECTORY", existing_.c_str(), 1);
  EXPECT_EQ(CalvixInitialize(&table_), 1);
  EXPECT_STREQ(NlsDataDirectory(), "/before/conv30/");
}

TEST_F(CalvixInitializeTest, NeitherAnswersZero) {
  g_directory = existing_ + "/missing";
  setenv("ZQ_NLS_DATADIRECTORY", (existing_ + "/also-missing").c_str(), 1);
  EXPECT_EQ(CalvixInitialize(&table_), 0);
  EXPECT_TRUE(CalvixHostInstalled());  // the table is still in place
}

TEST_F(CalvixInitializeTest, NullTableOrNoDirectorySlot) {
  EXPECT_EQ(CalvixInitialize(nullptr), 0);
  ASSERT_NE(CalvixHost(), nullptr);
  // Reads the callback struct as 23 consecutive pointers, which holds only while each slot is
  // pointer-sized and nothing else is added.
  const void* const* slots = reinterpret_cast<const void* const*>(CalvixHost());
  for (int i = 0; i < 23; ++i) EXPECT_EQ(slots[i], nullptr) << i;
  EXPECT_FALSE(CalvixHostInstalled());
  table_.getDataDirectory = nullptr;
  EXPECT_EQ(CalvixInitialize(&table_), 0);
  EXPECT_FALSE(CalvixHostInstalled());
}

// Without a host, loadMessage leaves the string as it was and hostMessage gives null; both are
// checked again around CalvixFreeCallbacks.
TEST_F(CalvixInitializeTest, MessageTextsComeFromTheHostOnlyOnceInstalled) {
  CalvixString s("kept");
  s.loadMessage(7);
  EXPECT_EQ(s, "kept");
  EXPECT_EQ(CalvixString::hostMessage(7), nullptr);
  g_directory = existing_;
  CalvixInitialize(&table_);
  s.loadMessage(7);
  EXPECT_EQ(s, "seventh text");
  EXPECT_STREQ(CalvixString::hostMessage(1), "other");
  CalvixFreeCallbacks();
  EXPECT_EQ(CalvixHost(), nullptr);
  EXPECT_EQ(CalvixString::hostMessage(7), nullptr);
}

}  // namespace
