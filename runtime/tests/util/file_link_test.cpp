// Opening per-user files for writing where links may have been planted: the
// temporary directory is writable by everyone, the profile only by the user.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/rterror.h"
#include "runtime/rtinit.h"
#include "runtime/xp_file.h"

namespace {

// A file that cannot be opened reads as "", the same as an empty one.
std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Write(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path) << text;
  // The stream is a temporary, so the text is flushed and the file closed before chmod runs. The
  // mode is set here because the umask would cut the one given at creation.
  chmod(path.c_str(), mode);
}

// Follows links, so asking about a link gives its target's mode. A missing file gives -1, which
// matches no real mode.
int ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// Uses lstat, so a link counts as existing even when its target does not.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

class FileLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    // The refusal's text is kept on the runtime thread.
    static const bool runtime = (PR_Init("main", 24, 0, 0), true);
    ASSERT_TRUE(runtime);
    shared_ = tmp_.path() + "/shared";
    profile_ = tmp_.path() + "/profile";
    outside_ = tmp_.path() + "/outside";
    ASSERT_EQ(mkdir(shared_.c_str(), 0777), 0);
    // mkdir's mode is cut by the umask, so the open permissions and the sticky bit are set by a
    // second call.
    ASSERT_EQ(chmod(shared_.c_str(), 01777), 0);
    ASSERT_EQ(mkdir(profile_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(outside_.c_str(), 0755), 0);
    XP_SetTempDirectorySetting(shared_.c_str());
    XP_SetProfileDirectory(profile_.c_str());
    // With this mask a plain fopen would create files as 0644, so a 0600 seen later must come from
    // the open call under test.
    umask(022);
  }
  void TearDown() override {
    XP_SetTempDirectorySetting(nullptr);
    XP_SetProfileDirectory(nullptr);
  }
  cvtest::TempDir tmp_{"links"};
  std::string shared_, profile_, outside_;
};

TEST_F(FileLinks, APlantedLinkInTheTemporaryDirectoryIsRefused) {
  const std::string target = outside_ + "/victim";
  Write(target, "keep", 0644);
  const std::string link = shared_ + "/planted";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  // Each of these modes can write or create. errno is cleared on every pass so that an ELOOP
  // cannot be left over from the mode before.
  for (const char* mode : {"w", "a", "w+", "a+"}) {
    errno = 0;
    EXPECT_EQ(XP_FileOpenByType("planted", XPFile_Temporary, mode), nullptr) << mode;
    EXPECT_EQ(errno, ELOOP) << mode;
    char* why = PR_ErrorTextTake();
    // The text must name the link itself, in the shared directory, and the caller frees it.
    EXPECT_NE(std::string(why).find(link), std::string::npos) << why;
    free(why);
    EXPECT_EQ(Read(target), "keep") << mode;
    EXPECT_EQ(ModeOf(target), 0644) << mode;
  }
  // A dangling link creates nothing.
  const std::string dangling = shared_ + "/dangling";
  ASSERT_EQ(symlink((outside_ + "/new").c_str(), dangling.c_str()), 0);
  EXPECT_EQ(XP_FileOpenByType("dangling", XPFile_Temporary, "w"), nullptr);
  EXPECT_FALSE(Exists(outside_ + "/new"));
  // Reading is as before: it follows the link.
  FILE* f = XP_FileOpenByType("planted", XPFile_Temporary, "r");
  ASSERT_NE(f, nullptr);
  fclose(f);
}

TEST_F(FileLinks, NewFilesInTheTemporaryDirectoryAreTheUsersAlone) {
  FILE* f = XP_FileOpenByType("fresh", XPFile_Temporary, "w");
  ASSERT_NE(f, nullptr);
  fputs("x", f);
  fclose(f);
  EXPECT_EQ(ModeOf(shared_ + "/fresh"), 0600);
  // An existing regular file is opened and truncated as before.
  f = XP_FileOpenByType("fresh", XPFile_Temporary, "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_EQ(Read(shared_ + "/fresh"), "");
}

TEST_F(FileLinks, PrivateProfileFilesAreMadePrivateAndLinksWrittenThrough) {
  // A plain new cookie file is private.
  FILE* f = XP_FileOpenByType("", XPFile_Cookies, "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  const std::string cookies = profile_ + "/cookies";
  EXPECT_EQ(ModeOf(cookies), 0600);
  // The name has to be free again before symlink can take it.
  ASSERT_EQ(unlink(cookies.c_str()), 0);

  // The user's own link to their own file: written through, made private.
  const std::string mine = outside_ + "/my-cookies";
  Write(mine, "old", 0644);
  ASSERT_EQ(symlink(mine.c_str(), cookies.c_str()), 0);
  f = XP_FileOpenByType("", XPFile_Cookies, "w");
  ASSERT_NE(f, nullptr);
  fputs("new", f);
  fclose(f);
  EXPECT_EQ(Read(mine), "new");
  // The mode changes on the link's target, from 0644 to 0600, since ModeOf follows the link.
  EXPECT_EQ(ModeOf(mine), 0600);
}

TEST_F(FileLinks, ALinkedFileThatIsNotTheUsersKeepsItsMode) {
  // Only root can give a file away with chown. Root can also open it whatever its mode, so the
  // open below succeeds and only the mode is in question.
  if (geteuid() != 0) GTEST_SKIP() << "needs a file owned by someone else";
  const std::string theirs = outside_ + "/theirs";
  Write(theirs, "old", 0644);
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  ASSERT_EQ(symlink(theirs.c_str(), (profile_ + "/cookies").c_str()), 0);
  FILE* f = XP_FileOpenByType("", XPFile_Cookies, "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  // Cookies are a private kind, yet the target belongs to another user, so it stays 0644 instead
  // of becoming 0600.
  EXPECT_EQ(ModeOf(theirs), 0644);
}

}  // namespace
