// URL files: names taken from addresses, the files a drag writes into its
// own directory and removes again, and reading them (and web-jump files)
// back into addresses.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "xframe/desktop.h"

namespace {

// Binary and whole, so line ends are compared exactly. A file that can't be opened reads as an
// empty string.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The name for entry 0 of a list with one address. The caller owns the returned buffer and frees
// it, so it is copied first.
std::string NameFor(const char* url) {
  VOR_URLDesktopType list(url);
  char* name = fileNameForURL(&list, 0);
  std::string s = name;
  free(name);
  return s;
}

struct NameCase {
  const char* url;
  const char* name;
};

class FileNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileNames, AreOneComponentOfTheAddress) {
  EXPECT_EQ(NameFor(GetParam().url), GetParam().name) << GetParam().url;
}

// An index or home page takes its directory's name, or the host's at the root. Query and fragment
// don't count. News and mailbox addresses give just their scheme in lower case. Escapes are
// decoded before the result is one component: a%2Fb gives "b", %2e%2e would be ".." and becomes
// "unknown", and a decoded NUL turns into "_".
INSTANTIATE_TEST_SUITE_P(Addresses, FileNames,
                         ::testing::Values(NameCase{"http://h/a/index.htm", "a"},
                                           NameCase{"http://h/a/INDEX.HTML", "a"}, NameCase{"http://h/", "h"},
                                           NameCase{"http://h/dir/page.html", "page.html"},
                                           NameCase{"http://h/dir/page.html?q=1#top", "page.html"},
                                           NameCase{"http://h/a/home.shtml#x", "a"}, NameCase{"news:x", "news:"},
                                           NameCase{"SNEWS:group", "snews:"},
                                           NameCase{"mailbox:/var/mail/me", "mailbox:"},
                                           NameCase{"about:index.html", "index.html"},  // no separator: the tail stays
                                           NameCase{"file:/tmp/index.html", "index.html"},
                                           NameCase{"http://h/a%2Fb", "b"},  // an encoded "/" never reaches a path
                                           NameCase{"http://h/%2e%2e", "unknown"},
                                           NameCase{"http://h/x/%2E", "unknown"}, NameCase{"http://h/a%00b", "a_b"},
                                           NameCase{"http://h/caf%C3%A9", "caf\xC3\xA9"}, NameCase{"", "(null)"}));

// Names of received attachments become one name inside the drag directory.
TEST(AttachmentNames, AreCleanedIntoOneComponent) {
  // std::string rather than a plain pointer, because a name may hold a NUL: "a\0b" needs its
  // length 3 spelled out, or it would end after the "a".
  struct Case {
    std::string name, cleaned;
  } const cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../.bashrc", ".bashrc"},
      {"C:\\Users\\me\\memo.doc", "memo.doc"},
      {"/etc/passwd", "passwd"},
      {"dir/", "noname"},
      {"..", "noname"},
      {".", "noname"},
      {"", "noname"},
      {std::string("a\0b", 3), "a_b"},
  };
  // Both "/" and "\" separate components and the last one is kept, so "dir/" leaves nothing and
  // becomes "noname", as do "." and "..".
  for (const Case& c : cases) EXPECT_EQ(fe_CleanAttachmentName(c.name.data(), c.name.size()), c.cleaned) << c.name;
  EXPECT_EQ(fe_CleanAttachmentName(nullptr, 0), "noname");
}

// Only what lies directly in a drag directory is ever removed from it.
TEST(DragDirectories, OnlyTheirOwnEntriesAreInside) {
  // A common prefix is not enough: "/tmp/zqdnd12/a" starts with the directory's characters but has
  // no "/" right after them. One more level down, as in "a/b", is outside too.
  struct Case {
    const char* path;
    bool inside;
  } const cases[] = {
      {"/tmp/zqdnd1/a", true},  {"/tmp/zqdnd1/a/b", false}, {"/tmp/zqdnd1", false},
      {"/tmp/zqdnd1/", false},  {"/tmp/zqdnd12/a", false},  {"/tmp/zqdnd1/..", false},
      {"/tmp/zqdnd1/.", false}, {"/etc/passwd", false},     {nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(fe_PathDirectlyIn(c.path, "/tmp/zqdnd1"), c.inside) << (c.path ? c.path : "");
  // An empty directory name contains nothing, although "/a" would follow it directly.
  EXPECT_FALSE(fe_PathDirectlyIn("/a", ""));
}

TEST(FileNamesOutside, AnEntryOutsideTheListIsUnknown) {
  // The list has only entry 0. The fallback name is freed like any other.
  VOR_URLDesktopType list("http://h/a");
  char* name = fileNameForURL(&list, 3);
  EXPECT_STREQ(name, "unknown");
  free(name);
}

// Gives each test a fresh directory and points TMPDIR at it, so that what a drag writes lands
// there and can be checked and removed without touching other files.
class DragFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array, not a literal, because mkdtemp writes the chosen name over the X's.
    char dir[] = "/tmp/zqdesktop-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    tmp_ = dir;
    // Empty when TMPDIR was unset, which makes TearDown unset it again.
    old_ = getenv("TMPDIR") ? getenv("TMPDIR") : "";
    setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    if (old_.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", old_.c_str(), 1);
    // Recursive, so that it also clears what a failed test left behind.
    std::string cmd = "rm -rf '" + tmp_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string tmp_, old_;
};

TEST_F(DragFiles, AURLIsWrittenAsAPrivateFileAndGoesWithTheDrag) {
  VOR_URLDesktopType list("http://h/a/index.htm");
  list.writeFiles(false);
  ASSERT_NE(list.fileName(0), nullptr);
  std::string path = list.fileName(0);
  std::string dir = list.directory();
  // rfind from position 0 asks whether dir starts with the prefix.
  EXPECT_EQ(dir.rfind(tmp_ + "/zqdnd", 0), 0u) << dir;
  EXPECT_EQ(path, dir + "/a");
  EXPECT_EQ(Read(path), "#CorvanisURL\n\nhttp://h/a/index.htm\n");
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  // The mask drops the file type bits. Directory and file are open to their owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  list.writeFiles(false);  // once a list
  EXPECT_EQ(list.fileName(0), path);
  // Read back as a drop or the URL loader would.
  char* url = nullptr;
  EXPECT_TRUE(fe_URLFromDesktopFile(("file:" + path).c_str(), &url, false));
  EXPECT_STREQ(url, "http://h/a/index.htm");
  free(url);
  // Dropped by another program, a name's blanks, "#" and "%" come escaped.
  const std::string named = dir + "/my link #1 100%";
  // A hard link gives the same contents a second name with a blank, "#" and "%" in it.
  ASSERT_EQ(link(path.c_str(), named.c_str()), 0);
  url = nullptr;
  // "%231" is "%23" followed by "1", so it decodes to "#1".
  EXPECT_TRUE(fe_URLFromDesktopFile(("file://" + dir + "/my%20link%20%231%20100%25").c_str(), &url, false));
  EXPECT_STREQ(url, "http://h/a/index.htm");
  free(url);
  // The test made this name, so it removes it first: a directory must be empty before it can be
  // removed.
  unlink(named.c_str());
  list.removeFiles();
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  EXPECT_NE(access(dir.c_str(), F_OK), 0);
  EXPECT_EQ(list.fileName(0), nullptr);
}

TEST_F(DragFiles, LocalPathsAreUsedAsTheyAreAndNeverRemoved) {
  std::string sub = tmp_ + "/folder";
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  // A local address is used in place: no drag directory is made, so there is nothing for
  // removeFiles to delete and the folder survives.
  VOR_URLDesktopType list(("file:" + sub + "/").c_str());
  list.writeFiles(true);
  EXPECT_STREQ(list.fileName(0), sub.c_str());  // without its trailing "/"
  EXPECT_EQ(list.directory(), nullptr);
  list.removeFiles();
  EXPECT_EQ(access(sub.c_str(), F_OK), 0);
}

TEST_F(DragFiles, EmptyEntriesGetNoFile) {
  VOR_URLDesktopType list;
  // Entry 0 never gets an address and entry 1 gets an empty one. Neither gets a file, and
  // removeFiles must cope with that.
  list.setCount(2);
  list.setURL(1, "");
  list.writeFiles(false);
  EXPECT_EQ(list.fileName(0), nullptr);
  EXPECT_EQ(list.fileName(1), nullptr);
  list.removeFiles();
}

TEST_F(DragFiles, ReadingFilesBackHonoursWebJumpsOnlyWhenAsked) {
  std::string jump = tmp_ + "/jump", plain = tmp_ + "/plain", url = tmp_ + "/url";
  // Each stream is a temporary that closes at the end of its statement, so the text is in the file
  // before it is read back.
  std::ofstream(jump) << "#SGIWebJumpsite\nnot a url\nhttp://j/\n";
  std::ofstream(plain) << "hello\nhttp://p/\n";
  std::ofstream(url) << "#CorvanisURL\n\nno scheme here\nftp://f/x  \n";
  char* out = nullptr;
  EXPECT_FALSE(fe_URLFromDesktopFile(jump.c_str(), &out, false));
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(fe_URLFromDesktopFile(jump.c_str(), &out, true));
  EXPECT_STREQ(out, "http://j/");
  free(out);
  EXPECT_FALSE(fe_URLFromDesktopFile(plain.c_str(), &out, true));
  EXPECT_TRUE(fe_URLFromDesktopFile((url + "  \n").c_str(), &out, false));  // trailing blanks go
  // The blanks after the file's name were dropped, but those at the end of the address line are
  // kept.
  EXPECT_STREQ(out, "ftp://f/x  ");
  free(out);
  EXPECT_FALSE(fe_URLFromDesktopFile("relative/name", &out, true));
  EXPECT_FALSE(fe_URLFromDesktopFile("", &out, true));
  EXPECT_FALSE(fe_URLFromDesktopFile((tmp_ + "/missing").c_str(), &out, true));
}

}  // namespace
