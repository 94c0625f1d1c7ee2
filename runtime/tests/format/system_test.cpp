// Host lookups, environment, system information and the trace log. The log
// reads PRLOG once per process, so each log case runs in a forked child.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/rtinit.h"
#include "runtime/rtlog.h"
#include "runtime/rtsystem.h"

namespace {

// The forward lookup of localhost is followed by a reverse lookup into a second hostent and
// buffer, so the first entry is not overwritten while both are in scope. On success both calls
// return the caller's own hostent pointer, which is why the result is compared with its address.
TEST(HostLookup, LocalhostIntoCallerBuffer) {
  struct hostent he;
  char buf[1024];
  int err = 0;
  ASSERT_EQ(&he, PR_HostByName("localhost", &he, buf, sizeof buf, &err));
  EXPECT_EQ(0, err);
  EXPECT_STREQ("localhost", he.h_name);
  ASSERT_EQ(AF_INET, he.h_addrtype);
  ASSERT_NE(nullptr, he.h_addr_list[0]);
  // Everything points into the caller's buffer.
  auto inside = [&](const void* p) { return p >= buf && p < buf + sizeof buf; };
  EXPECT_TRUE(inside(he.h_name));
  EXPECT_TRUE(inside(he.h_addr_list));
  EXPECT_TRUE(inside(he.h_addr_list[0]));
  // buf is a plain char array with no promised alignment, so the lookup has to place the pointer
  // array on a suitable boundary itself.
  EXPECT_EQ(0, reinterpret_cast<uintptr_t>(he.h_addr_list) % alignof(char*));
  bool loopback = false;
  for (char** a = he.h_addr_list; *a; ++a) loopback |= (memcmp(*a, "\x7f\0\0\x01", 4) == 0);
  EXPECT_TRUE(loopback);

  struct hostent back;
  char bbuf[1024];
  in_addr lo;
  inet_pton(AF_INET, "127.0.0.1", &lo);
  ASSERT_EQ(&back, PR_HostByAddr(&lo, sizeof lo, AF_INET, &back, bbuf, sizeof bbuf, &err));
  EXPECT_EQ(0, memcmp(back.h_addr_list[0], &lo, 4));
}

TEST(HostLookup, BufferTooSmallAndUnknownNames) {
  struct hostent he;
  // A fixed alignment keeps the smallest workable size from depending on where the stack happens
  // to place buf.
  alignas(8) char buf[1024];
  int err = 0;
  // Find the smallest buffer that holds the entry; one byte less fails.
  size_t need = 0;
  // Sizes grow from one byte, so the first success is the minimum. Each failure must set err to
  // -1, and err is cleared afterwards so that a stale -1 cannot satisfy the next round.
  for (size_t n = 1; n <= sizeof buf; ++n) {
    if (PR_HostByName("localhost", &he, buf, n, &err)) {
      need = n;
      break;
    }
    EXPECT_EQ(-1, err);
    err = 0;
  }
  // This has to stop the test when nothing fitted: need is unsigned, and need - 1 below would wrap
  // from 0 to a huge size.
  ASSERT_GT(need, 0u);
  err = 0;
  EXPECT_EQ(nullptr, PR_HostByName("localhost", &he, buf, need - 1, &err));
  EXPECT_EQ(-1, err);

  err = 0;
  // The .invalid domain is reserved and never resolves, so this failure does not depend on the
  // network's names.
  EXPECT_EQ(nullptr, PR_HostByName("no-such-host.invalid", &he, buf, sizeof buf, &err));
  EXPECT_EQ(0, err);  // the resolver's own error is not reported
  EXPECT_EQ(nullptr, PR_HostByName("localhost", nullptr, buf, sizeof buf, &err));
}

TEST(Environment, GetAndPut) {
  // Static storage keeps the entry valid after the test returns, even if the environment holds the
  // pointer itself, as putenv does.
  static char entry[] = "CV_FORMAT_TEST_VAR=value 1";
  EXPECT_EQ(nullptr, PR_EnvGet("CV_FORMAT_TEST_VAR"));
  EXPECT_EQ(0, PR_EnvPut(entry));
  EXPECT_STREQ("value 1", PR_EnvGet("CV_FORMAT_TEST_VAR"));
  unsetenv("CV_FORMAT_TEST_VAR");
}

TEST(SystemInfo, KindsAndTruncation) {
  struct utsname u;
  ASSERT_EQ(0, uname(&u));
  char buf[256];
  EXPECT_EQ(strlen(u.sysname), PR_SystemInfo(RT_SI_SYSNAME, buf, sizeof buf));
  EXPECT_STREQ(u.sysname, buf);
  EXPECT_EQ(strlen(u.release), PR_SystemInfo(RT_SI_RELEASE, buf, sizeof buf));
  EXPECT_STREQ(u.release, buf);
  EXPECT_EQ(strlen(u.machine), PR_SystemInfo(RT_SI_ARCHITECTURE, buf, sizeof buf));
  EXPECT_STREQ(u.machine, buf);
  EXPECT_EQ(0u, PR_SystemInfo(7, buf, sizeof buf));
  // Four bytes hold three characters and the terminator. The result is the stored length, not the
  // full one: "Linux" would give "Lin" and 3.
  EXPECT_EQ(3u, PR_SystemInfo(RT_SI_SYSNAME, buf, 4));
  EXPECT_EQ(std::string(u.sysname).substr(0, 3), buf);

  char host[256];
  gethostname(host, sizeof host);
  // Without a dot, find returns npos and substr keeps the whole name, so the check works for short
  // and qualified host names.
  std::string shortname = std::string(host).substr(0, std::string(host).find('.'));
  EXPECT_EQ(shortname.size(), PR_SystemInfo(RT_SI_HOSTNAME, buf, sizeof buf));
  EXPECT_EQ(shortname, buf);
}

// The host name is cut at its first dot; a private UTS namespace lets the
// test choose one (skipped where namespaces are not allowed).
TEST(SystemInfo, HostNameCutAtFirstDot) {
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    // sethostname takes the length without a terminator, here 17. Status 77 means the setup was
    // refused and becomes a skip in the parent, while 1 means a wrong answer.
    if (unshare(CLONE_NEWUTS) != 0 || sethostname("alpha.example.org", 17) != 0) _exit(77);
    char buf[64];
    _exit(PR_SystemInfo(RT_SI_HOSTNAME, buf, sizeof buf) == 5 && strcmp(buf, "alpha") == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no UTS namespace here";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Runs f in a child with the given environment changes; returns its exit
// status and what it wrote on standard error.
int InChild(const std::vector<std::pair<const char*, const char*>>& env, const std::function<void()>& f,
            std::string* err) {
  // Created before the fork so both processes know the path. The child leaves through _exit, which
  // runs no destructors, so only the parent destroys the directory object, after reading the file.
  cvtest::TempDir dir("cvlog");
  std::string errpath = dir / "stderr";
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    for (auto& [k, v] : env) {
      // A null value removes the variable, so a PRLOG set in the tester's own shell cannot reach
      // the child.
      if (v) setenv(k, v, 1);
      else unsetenv(k);
    }
    f();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  *err = cvtest::ReadFile(errpath);
  // This is the raw wait status. It is 0 only for a normal exit with code 0, so comparing it with
  // 0 also catches a child killed by a signal.
  return status;
}

TEST(Log, OffWithoutPrlog) {
  std::string err;
  int st = InChild(
      {{"PRLOG", nullptr}},
      [] {
        static RtLogModule m = {"imap", 0, -1};
        // The exit code tells which check failed: 11 to 14 name the level that was not skipped,
        // and 20 means the module's depth or level was not 0.
        for (int level = 1; level <= 4; ++level)
          if (PR_LogHeader(&m, level, 0) != RT_LOG_SKIP) _exit(10 + level);
        if (m.depth != 0 || m.level != 0) _exit(20);
      },
      &err);
  EXPECT_EQ(0, st);
  EXPECT_EQ("", err);
}

// A log file path made only of characters the settings accept.
std::string LogPath() {
  // mkdtemp rewrites the X characters in place, so the template must be a writable array. The
  // caller removes the log and its directory.
  char tmpl[] = "/tmp/cvlogXXXXXX";
  EXPECT_NE(nullptr, mkdtemp(tmpl));
  return std::string(tmpl) + "/trace.log";
}

TEST(Log, FileSinkLevelsAndDepth) {
  std::string path = LogPath();
  // The upper-case name must still match the module "imap", and level 4 lets its debug lines
  // through.
  std::string prlog = "IMAP:4,file:" + path;
  std::string err;
  int st = InChild(
      {{"PRLOG", prlog.c_str()}},
      [] {
        static RtLogModule imap = {"imap", 0, -1};
        static RtLogModule other = {"smtp", 0, -1};
        PR_LOG(imap, RT_LOG_DEBUG, ("hello %d", 42));
        // Each header with 1 goes one level deeper. The expected lines show no number at depth 1,
        // "2 " at depth 2 and "3 | " at depth 3.
        for (int i = 0; i < 3; ++i) {
          int s = PR_LogHeader(&imap, RT_LOG_WARN, 1);
          PR_LogPrintf("enter %d", i + 1);
          PR_LogTrailer(s, "file.cpp", 10 + i);
        }
        // The leaving line still carries depth 3, so the -1 takes effect only after the prefix is
        // made.
        int s = PR_LogHeader(&imap, RT_LOG_OUT, -1);
        PR_LogPrintf("leave");
        PR_LogTrailer(s, "file.cpp", 20);
        if (PR_LogHeader(&other, RT_LOG_OUT, 0) != RT_LOG_SKIP) _exit(3);
      },
      &err);
  EXPECT_EQ(0, st);
  EXPECT_NE(std::string::npos, err.find("PRLOG: Logging to \"" + path + "\"\n")) << err;
  EXPECT_NE(std::string::npos, err.find("PRLOG: Enabling imap debug logs\n")) << err;
  EXPECT_EQ(std::string::npos, err.find("smtp")) << err;  // not named: no report
  std::string log = cvtest::ReadFile(path);
  const char* want = "main imap debug:\thello 42\t[" __FILE__ ":";
  // Position 0 proves nothing precedes the first line. The text stops before the line number, so
  // moving the PR_LOG call does not break the test.
  EXPECT_EQ(0u, log.find(want)) << log;
  EXPECT_NE(std::string::npos, log.find("main imap warn>\tenter 1\t[file.cpp:10]\n")) << log;
  EXPECT_NE(std::string::npos, log.find("main imap warn>\t2 enter 2\t[file.cpp:11]\n")) << log;
  EXPECT_NE(std::string::npos, log.find("main imap warn>\t3 | enter 3\t[file.cpp:12]\n")) << log;
  EXPECT_NE(std::string::npos, log.find("main imap stdout<\t3 | leave\t[file.cpp:20]\n")) << log;
  unlink(path.c_str());
  rmdir(path.substr(0, path.rfind('/')).c_str());
}

TEST(Log, AsynchronousSinkHoldsLinesUntilWritten) {
  std::string path = LogPath();
  std::string prlog = "*:warn sync:0 file:" + path;
  std::string err;
  int st = InChild(
      {{"PRLOG", prlog.c_str()}},
      [path] {
        static RtLogModule m = {"Net", 0, -1};
        PR_LOG(m, RT_LOG_DEBUG, ("not shown"));
        PR_LOG(m, RT_LOG_WARN, ("kept %s", "back"));
        // The file must still be empty here, since sync:0 holds the line until PR_LogBufferWrite.
        // Status 4 reports a line written too early.
        if (!cvtest::ReadFile(path).empty()) _exit(4);
        PR_LogBufferWrite();
      },
      &err);
  EXPECT_EQ(0, st);
  EXPECT_NE(std::string::npos, err.find("PRLOG: Logging is asynchronous\n")) << err;
  EXPECT_NE(std::string::npos, err.find("PRLOG: Enabling Net warn logs\n")) << err;
  std::string log = cvtest::ReadFile(path);
  EXPECT_EQ(std::string::npos, log.find("not shown")) << log;
  EXPECT_EQ(0u, log.find("main Net warn:\tkept back\t[")) << log;
  unlink(path.c_str());
  rmdir(path.substr(0, path.rfind('/')).c_str());
}

TEST(Log, SettingErrorsAreReported) {
  const struct {
    const char* prlog;
    const char* message;
  } cases[] = {
      {"imap:4,-x", "PRLOG: Can't parse name -x\n"},
      {"imap:", "PRLOG: Can't parse value for imap: \n"},
      {"file:/nonexistent/dir/log,imap:4", "PRLOG: unable to create log file \"/nonexistent/dir/log\"\n"},
      {"imap:bogus", "PRLOG: Disabling imap logs\n"},
  };
  for (const auto& c : cases) {
    std::string err;
    // The child's status is ignored on purpose, as the outcome under test is the text on standard
    // error. PR_LogModuleInit alone is enough to have the settings read and reported.
    InChild(
        {{"PRLOG", c.prlog}},
        [] {
          static RtLogModule m = {"imap", 0, -1};
          PR_LogModuleInit(&m);
        },
        &err);
    EXPECT_NE(std::string::npos, err.find(c.message)) << c.prlog << ": " << err;
  }
}

// Under the running runtime: lookups take "dns-lock" and log lines carry the
// thread's name; an asynchronous line is written with interrupts off.
TEST(Log, UnderTheRuntimeNamesTheThread) {
  std::string path = LogPath();
  std::string prlog = "dns:4 sync:0 file:" + path;
  std::string err;
  int st = InChild(
      {{"PRLOG", prlog.c_str()}, {"ZQPR_NOCLOCK", "1"}},
      [] {
        // The name given here replaces "main" at the start of the log line checked below.
        PR_Init("vellumo", 24, 0, 0);
        struct hostent he;
        char buf[1024];
        int e = 0;
        if (!PR_HostByName("localhost", &he, buf, sizeof buf, &e)) _exit(5);
        static RtLogModule m = {"dns", 0, -1};
        PR_LOG(m, RT_LOG_OUT, ("resolved %s", he.h_name));
        PR_LogBufferWrite();
      },
      &err);
  EXPECT_EQ(0, st) << err;
  std::string log = cvtest::ReadFile(path);
  EXPECT_EQ(0u, log.find("vellumo dns stdout:\tresolved localhost\t[")) << log;
  unlink(path.c_str());
  rmdir(path.substr(0, path.rfind('/')).c_str());
}

}  // namespace
