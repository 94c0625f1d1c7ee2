// File-system wrappers, raw system calls and the descriptor table.
#include <gtest/gtest.h>
#include "runtime/tests/core/rt_test_util.h"
#include "tests/support/testsupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "runtime/rtio.h"

namespace {

// Checks the file, directory, pipe and descriptor wrappers against real files in a temporary
// directory and real sockets. Most tests run one call over a small table of cases, or compare the
// wrapper with the plain system call. They also pin down how failures are reported: raw calls
// return the negated errno directly, while the descriptor table's open and read return -1 and
// leave the negated code for PR_ErrorGet. Descriptors are closed on purpose in places to reach the
// failure paths.
class IoTest : public ::testing::Test {
 protected:
  void SetUp() override { rttest::Init(); }
  // The test framework builds a new fixture for each test, so file names such as "f" can be reused
  // without clashing.
  cvtest::TempDir dir{"rtio"};
};

TEST_F(IoTest, DirReadSkipsExactlyDotAndDotDot) {
  ASSERT_EQ(PR_DirCreate((dir / "d").c_str(), 0755), 0);
  EXPECT_NE(PR_DirCreate((dir / "d").c_str(), 0755), 0);  // exists
  // Names that merely begin with dots: a comparison by prefix instead of the whole name would
  // wrongly skip "..x" and ".hidden".
  for (const char* name : {"..x", ".hidden", "plain"})
    ASSERT_TRUE(cvtest::WriteFile(dir / ("d/" + std::string(name)), "1"));
  struct Case {
    int flags;
    // A set, because the order in which a directory lists its entries is not specified.
    std::set<std::string> expected;
  } cases[] = {{RT_SKIP_BOTH, {"..x", ".hidden", "plain"}},
               {RT_SKIP_DOT, {"..", "..x", ".hidden", "plain"}},
               {RT_SKIP_DOT_DOT, {".", "..x", ".hidden", "plain"}},
               {0, {".", "..", "..x", ".hidden", "plain"}}};
  // The two flags act independently: skipping just "." must still return "..", and the reverse.
  for (const Case& c : cases) {
    RtDir* d = PR_DirOpen((dir / "d").c_str());
    ASSERT_NE(d, nullptr);
    std::set<std::string> got;
    while (RtDirEntry* e = PR_DirRead(d, c.flags)) got.insert(e->name);
    PR_DirClose(d);
    EXPECT_EQ(got, c.expected) << c.flags;
  }
  EXPECT_EQ(PR_DirOpen((dir / "missing").c_str()), nullptr);
  PR_DirClose(nullptr);
}

TEST_F(IoTest, FileInfoTypesSizesAndTimes) {
  ASSERT_TRUE(cvtest::WriteFile(dir / "f", std::string(100, 'x')));
  struct stat st;
  ASSERT_EQ(stat((dir / "f").c_str(), &st), 0);
  struct Case {
    std::string path;
    int result, type;
    // -1 means the size is not checked, since a directory's size depends on the file system.
    int64_t size;
  } cases[] = {{dir / "f", 0, RT_FILE_REGULAR, 100},
               {dir.path(), 0, RT_FILE_DIRECTORY, -1},
               {"/dev/null", 0, RT_FILE_OTHER, 0},
               {dir / "missing", -1, 0, 0}};
  for (const Case& c : cases) {
    RtFileInfo info = {};
    EXPECT_EQ(PR_FileInfo(c.path.c_str(), &info), c.result) << c.path;
    // After a failure there are no fields worth comparing.
    if (c.result != 0) continue;
    EXPECT_EQ(info.type, c.type) << c.path;
    if (c.size >= 0) {
      EXPECT_EQ(info.size, c.size) << c.path;
    }
  }
  RtFileInfo info;
  PR_FileInfo((dir / "f").c_str(), &info);
  // The time is in nanoseconds but built from whole seconds, so st_mtime 5 gives 5000000000 and
  // any fraction is dropped. The cast makes the product 64-bit.
  EXPECT_EQ(info.modifyTime, int64_t(st.st_mtime) * 1000000000);
  // A null record turns the call into a plain existence test.
  EXPECT_EQ(PR_FileInfo((dir / "f").c_str(), nullptr), 0);
  int fd = open((dir / "f").c_str(), O_RDONLY);
  EXPECT_EQ(PR_FileSize(fd), 100);
  close(fd);
  // The descriptor was just closed, so the size cannot be had and -1 stands apart from an empty
  // file's 0.
  EXPECT_EQ(PR_FileSize(fd), -1);
}

TEST_F(IoTest, AccessKindsAndRename) {
  ASSERT_TRUE(cvtest::WriteFile(dir / "ro", "x"));
  chmod((dir / "ro").c_str(), 0444);
  // Root passes the write check even on a file with mode 0444, so the expected result depends on
  // who runs the test.
  bool root = geteuid() == 0;
  struct Case {
    std::string path;
    int kind, result;
  } cases[] = {{dir / "ro", RT_ACCESS_EXISTS, 0},
               {dir / "ro", RT_ACCESS_READ_OK, 0},
               {dir / "ro", RT_ACCESS_WRITE_OK, root ? 0 : -1},
               {dir / "none", RT_ACCESS_EXISTS, -1},
               {dir / "none", 99, -1}};
  for (const Case& c : cases) EXPECT_EQ(PR_PathAccess(c.path.c_str(), c.kind), c.result) << c.path << " " << c.kind;
  EXPECT_EQ(PR_PathRename((dir / "ro").c_str(), (dir / "moved").c_str()), 0);
  EXPECT_EQ(PR_PathAccess((dir / "moved").c_str(), RT_ACCESS_EXISTS), 0);
  // The first rename moved the source away, so a second one from the same name has nothing to
  // rename.
  EXPECT_NE(PR_PathRename((dir / "ro").c_str(), (dir / "again").c_str()), 0);
}

TEST_F(IoTest, BytesAvailableOnPipesAndFiles) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "0123456789", 10), 10);
  int64_t n = -1;
  // Here 1 means success and 0 failure, unlike the neighbouring calls that return 0 for success.
  EXPECT_EQ(PR_BytesAvailable(fds[0], &n), 1);
  EXPECT_EQ(n, 10);
  close(fds[0]);
  close(fds[1]);

  ASSERT_TRUE(cvtest::WriteFile(dir / "f", std::string(100, 'x')));
  int fd = open((dir / "f").c_str(), O_RDONLY);
  ASSERT_EQ(lseek(fd, 40, SEEK_SET), 40);
  EXPECT_EQ(PR_BytesAvailable(fd, &n), 1);
  // Size 100 minus position 40 leaves 60 bytes to read.
  EXPECT_EQ(n, 60);
  // Finding the end must not move the caller's position, so it has to be back at 40.
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 40);
  close(fd);
  EXPECT_EQ(PR_BytesAvailable(fd, &n), 0);  // closed: the seek fails
}

TEST_F(IoTest, RawCallsReturnNegatedErrors) {
  char b;
  // Descriptor -1 is never open, so the kernel answers EBADF and the wrapper passes it on as a
  // negative result rather than through errno.
  EXPECT_EQ(PR_RawRead(-1, &b, 1), -EBADF);
  EXPECT_EQ(PR_RawWrite(-1, &b, 1), -EBADF);
  EXPECT_EQ(PR_RawOpen((dir / "missing").c_str(), O_RDONLY, 0), -ENOENT);
  EXPECT_EQ(PR_RawClose(-1), -EBADF);
  EXPECT_EQ(PR_RawFcntl(-1, F_GETFL, 0), -EBADF);
  EXPECT_EQ(PR_RawIoctl(-1, 0, nullptr), -EBADF);
  int fd = PR_RawOpen((dir / "w").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(PR_RawWrite(fd, "abc", 3), 3);
  EXPECT_GE(PR_RawFcntl(fd, F_GETFL, 0), 0);
  EXPECT_EQ(PR_RawClose(fd), 0);
  EXPECT_EQ(cvtest::ReadFile(dir / "w"), "abc");

  int s = PR_RawSocket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_in sin = {};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(uint16_t(cvtest::FreePort()));
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The refusal depends on nothing listening on the chosen loopback port.
  EXPECT_EQ(PR_RawConnect(s, reinterpret_cast<sockaddr*>(&sin), sizeof sin), -ECONNREFUSED);
  PR_RawClose(s);

  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  EXPECT_EQ(PR_RawSend(sv[0], "hi", 2, 0), 2);
  // Zeroed so that the two received bytes are followed by a terminator for the string comparison.
  char buf[4] = {};
  EXPECT_EQ(PR_RawRecv(sv[1], buf, sizeof buf, 0), 2);
  EXPECT_STREQ(buf, "hi");
  // The two bytes were already read, so without MSG_DONTWAIT this call would block forever.
  EXPECT_EQ(PR_RawRecv(sv[1], buf, sizeof buf, MSG_DONTWAIT), -EAGAIN);
  close(sv[0]);
  close(sv[1]);
}

TEST_F(IoTest, DescriptorTableBoundsAndOperations) {
  // Static because the hook is a plain function pointer and its lambda cannot capture a local.
  static int opened;
  // Replaces just the open hook, which records the installed value; the other operations stay the
  // default ones.
  static const RtFdOps hooked = {[](RtFd* e) { opened = int(e->value); }, PR_DefaultFdOps.close, PR_DefaultFdOps.read,
                                 PR_DefaultFdOps.write};
  // A copy of the last valid entry, taken to show that the rejected calls at index
  // RT_FD_TABLE_SIZE do not spill into it.
  RtFd before = *PR_FdEntry(RT_FD_TABLE_SIZE - 1);
  EXPECT_EQ(PR_FdInstall(RT_FD_TABLE_SIZE, 5, &hooked), -1);
  EXPECT_EQ(PR_FdSet(RT_FD_TABLE_SIZE, &hooked), -1);
  EXPECT_EQ(PR_FdEntry(RT_FD_TABLE_SIZE), nullptr);
  EXPECT_EQ(PR_FdEntry(RT_FD_TABLE_SIZE - 1)->ops, before.ops);

  ASSERT_TRUE(cvtest::WriteFile(dir / "f", "content"));
  int fd = PR_FdOpen((dir / "f").c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  // The caller passed just O_RDONLY; the table's open adds non-blocking mode itself.
  EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
  char buf[16] = {};
  EXPECT_EQ(PR_FdRead(fd, buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "content");
  // Installing over an open descriptor replaces its entry, returns the same number and calls the
  // open hook with the value 77.
  EXPECT_EQ(PR_FdInstall(fd, 77, &hooked), fd);
  EXPECT_EQ(opened, 77);
  EXPECT_EQ(PR_FdClose(fd), 0);
  // Close resets the entry to -1 and the default operations, so a later file that gets the same
  // number does not inherit the hooks.
  EXPECT_EQ(PR_FdEntry(fd)->fd, -1);
  EXPECT_EQ(PR_FdEntry(fd)->ops, &PR_DefaultFdOps);
  EXPECT_EQ(PR_FdClose(fd), -EBADF);
  EXPECT_EQ(PR_FdWrite(fd, "x", 1), -EBADF);

  EXPECT_EQ(PR_FdOpen((dir / "missing").c_str(), O_RDONLY, 0), -1);
  EXPECT_EQ(PR_ErrorGet(), -ENOENT);
  EXPECT_EQ(PR_FdOpen(nullptr, O_RDONLY, 0), 0);

  // Built by hand to look like an entry after close, so the default read is tried without going
  // through the table.
  RtFd freed = {-1, 0, 0, &PR_DefaultFdOps};
  EXPECT_EQ(PR_DefaultFdOps.read(&freed, buf, 1), -1);
  EXPECT_EQ(PR_ErrorGet(), -EBADF);
  EXPECT_EQ(PR_DefaultFdOps.read(nullptr, buf, 1), -1);
  EXPECT_EQ(PR_DefaultFdOps.close(nullptr), -EBADF);
}

}  // namespace
