// Library loading: records shared by file identity, symbols, static tables,
// the search path and error texts.
#include <gtest/gtest.h>
#include "runtime/tests/core/rt_test_util.h"
#include "tests/support/testsupport.h"

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "runtime/rtlibrary.h"

namespace {

// Checks library loading through one test library reached by three paths: two symbolic links to
// the same file and one real copy. Opens, successful finds and searches across all libraries each
// add a reference to the record, and each PR_LibraryClose gives one back; the library is unloaded
// with the last. The tests follow these counts through refCount and through what later finds
// return. Error texts, static symbol tables, shutdown and the search path are covered as well.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rttest::Init();
    ASSERT_EQ(mkdir((dir / "one").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "two").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "copy").c_str(), 0755), 0);
    // Both links resolve to one file although their paths differ, so they must share a record.
    ASSERT_EQ(symlink(RT_TESTLIB_PATH, (dir / "one/librt.so").c_str()), 0);
    ASSERT_EQ(symlink(RT_TESTLIB_PATH, (dir / "two/librt.so").c_str()), 0);
    // The copy has the same base name and content but is a separate file, so neither may be used
    // to match it to the others.
    ASSERT_EQ(cvtest::RunCommand({"cp", RT_TESTLIB_PATH, dir / "copy/librt.so"}), 0);
  }
  cvtest::TempDir dir{"rtlib"};
};

// Taking the text hands over a heap string that must be freed and leaves the stored text empty, so
// a second call returns "".
std::string TakeError() {
  char* t = PR_ErrorTextTake();
  std::string s = t;
  free(t);
  return s;
}

TEST_F(LibraryTest, SameFileByTwoDirectoriesSharesOneRecord) {
  RtLibrary* a = PR_LibraryOpen((dir / "one/librt.so").c_str());
  ASSERT_NE(a, nullptr) << TakeError();
  RtLibrary* b = PR_LibraryOpen((dir / "two/librt.so").c_str());
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->refCount, 2);
  auto answer = reinterpret_cast<int (*)()>(PR_LibrarySymbol("rt_testlib_answer", a));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(PR_LibraryFind((dir / "one/librt.so").c_str()), a);
  EXPECT_EQ(a->refCount, 3);
  EXPECT_EQ(PR_LibraryClose(a), 0);
  EXPECT_EQ(PR_LibraryClose(a), 0);
  // Three references less two closes leave one, so the library is still found. This find raises
  // the count to 2, which the next two closes bring to 0.
  EXPECT_EQ(PR_LibraryFind((dir / "one/librt.so").c_str()), a);
  EXPECT_EQ(PR_LibraryClose(a), 0);
  EXPECT_EQ(PR_LibraryClose(a), 0);  // unloaded now
  EXPECT_EQ(PR_LibraryFind((dir / "one/librt.so").c_str()), nullptr);
}

TEST_F(LibraryTest, SameBaseNameButAnotherFileIsAnotherRecord) {
  RtLibrary* a = PR_LibraryOpen((dir / "one/librt.so").c_str());
  RtLibrary* c = PR_LibraryOpen((dir / "copy/librt.so").c_str());
  ASSERT_TRUE(a && c);
  EXPECT_NE(a, c);
  EXPECT_EQ(a->refCount, 1);
  EXPECT_EQ(c->refCount, 1);
  int* va = static_cast<int*>(PR_LibrarySymbol("rt_testlib_value", a));
  int* vc = static_cast<int*>(PR_LibrarySymbol("rt_testlib_value", c));
  ASSERT_TRUE(va && vc);
  // Each copy was loaded separately and has its own variable, so the addresses differ.
  EXPECT_NE(va, vc);  // two loaded copies
  RtLibrary* found = nullptr;
  // Both libraries define the symbol; c was opened last and therefore answers.
  EXPECT_EQ(PR_LibrarySymbolAny("rt_testlib_value", &found), vc);  // newest first
  EXPECT_EQ(found, c);
  // The search took a reference on the library it found, which is why c is closed twice below and
  // a once.
  EXPECT_EQ(c->refCount, 2);
  PR_LibraryClose(c);
  PR_LibraryClose(c);
  PR_LibraryClose(a);
}

TEST_F(LibraryTest, FailuresKeepTheLoaderText) {
  EXPECT_EQ(PR_LibraryOpen((dir / "missing.so").c_str()), nullptr);
  EXPECT_NE(TakeError().find("missing.so"), std::string::npos);
  EXPECT_EQ(TakeError(), "");
  RtLibrary* a = PR_LibraryOpen((dir / "one/librt.so").c_str());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(PR_LibrarySymbol("no_such_symbol", a), nullptr);
  EXPECT_NE(TakeError().find("no_such_symbol"), std::string::npos);
  PR_LibraryClose(a);
  EXPECT_EQ(PR_LibraryClose(nullptr), 0);
}

// Only its address is compared; it is never called.
int NativeOne() { return 1; }

TEST_F(LibraryTest, StaticTableAnswersItsNamesOnly) {
  // The entry with a null name ends the table. The table is static, so it stays valid after the
  // test returns.
  static const RtStaticSymbol table[] = {{"native_one", reinterpret_cast<void*>(&NativeOne)}, {nullptr, nullptr}};
  RtLibrary* lib = PR_LibraryRegisterStatic("builtin-natives", table);
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(PR_LibrarySymbol("native_one", lib), reinterpret_cast<void*>(&NativeOne));
  // The C library exports malloc, so a fallback to the dynamic loader would have found it.
  EXPECT_EQ(PR_LibrarySymbol("malloc", lib), nullptr);  // no dlsym behind the table
  // Registering the same name again returns the existing record instead of a second one.
  EXPECT_EQ(PR_LibraryRegisterStatic("builtin-natives", table), lib);
  RtLibrary* found = nullptr;
  EXPECT_EQ(PR_LibrarySymbolAny("native_one", &found), reinterpret_cast<void*>(&NativeOne));
  EXPECT_EQ(found, lib);
}

TEST_F(LibraryTest, LinkerShutdownUnloadsEverythingAndStartsAfresh) {
  RtLibrary* a = PR_LibraryOpen((dir / "one/librt.so").c_str());
  ASSERT_NE(a, nullptr);
  PR_LibraryOpen((dir / "two/librt.so").c_str());
  // Discards the records whatever their counts, here 2, so a must not be used or closed after
  // this.
  PR_RuntimeShutdown();
  EXPECT_EQ(PR_LibraryFind((dir / "one/librt.so").c_str()), nullptr);
  EXPECT_NE(PR_LibraryFind("a.out"), nullptr);  // set up again on the next call
  RtLibrary* again = PR_LibraryOpen((dir / "one/librt.so").c_str());
  ASSERT_NE(again, nullptr);
  // A count of 1 shows a new record, not the old one carried over.
  EXPECT_EQ(again->refCount, 1);
  PR_LibraryClose(again);
}

TEST_F(LibraryTest, SearchPathFromTheEnvironment) {
  struct Case {
    // In these three fields null means the variable is unset, while "" means it is set but empty.
    const char* ld;
    const char* home;
    const char* vhome;
    const char* expected;
  } cases[] = {
      {nullptr, "/h", nullptr, "/usr/lib:/lib:/h:/usr/local/corvanis/lib/linux"},
      {"/x:/y", nullptr, nullptr, "/x:/y:/usr/local/corvanis/lib/linux"},
      {nullptr, "/h", "/v", "/usr/lib:/lib:/h:/v/lib:/usr/local/corvanis/lib/linux"},
      {"/x", "/h", "", "/x:/h:/usr/local/corvanis/lib/linux"},
  };
  auto set = [](const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  };
  std::string saved[3];
  const char* names[3] = {"LD_LIBRARY_PATH", "HOME", "VELLUMO_HOME"};
  // Kept apart from the values because an unset variable and an empty one must be restored
  // differently.
  bool had[3];
  for (int i = 0; i < 3; i++) {
    const char* v = getenv(names[i]);
    had[i] = v != nullptr;
    // Copied, since the pointer from getenv may not survive the setenv calls below.
    if (v) saved[i] = v;
  }
  for (const Case& c : cases) {
    set("LD_LIBRARY_PATH", c.ld);
    set("HOME", c.home);
    set("VELLUMO_HOME", c.vhome);
    PR_LibrarySetSearchPath(nullptr);  // rebuild from the environment
    EXPECT_STREQ(PR_LibrarySearchPath(), c.expected);
  }
  // Must come before the last rebuild, so that the path left behind reflects the process's own
  // environment and not the final case.
  for (int i = 0; i < 3; i++) set(names[i], had[i] ? saved[i].c_str() : nullptr);
  // An explicit path is taken as given, without the fixed directory appended.
  PR_LibrarySetSearchPath("/only/here");
  EXPECT_STREQ(PR_LibrarySearchPath(), "/only/here");
  PR_LibrarySetSearchPath(nullptr);
  // Puts "lib" before and ".so" after the name; the result is a heap string that the caller frees.
  char* name = PR_LibraryFileName("/opt/lib", "xyz");
  EXPECT_STREQ(name, "/opt/lib/libxyz.so");
  free(name);
}

}  // namespace
