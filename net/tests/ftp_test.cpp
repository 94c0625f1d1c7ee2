// The FTP module against vsftpd and a scripted server: logins, listings of
// each server style, downloads with resume, uploads, directory commands,
// PASV refusal, VMS paths, multi-line messages and the connection cache.
#include <gtest/gtest.h>
#include "tests/support/ftp_fixture.h"
#include "tests/support/testsupport.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "httptest.h"
#include "net/neterror.h"
#include "net/netsock.h"
#include "net/neturl.h"
#include "net/protocols/file.h"
#include "net/protocols/ftp.h"
#include "nettest.h"
#include "runtime/xp_file.h"

namespace nettest {
namespace {

// Runs FTP loads through the engine and compares both ends: what the window's streams captured and
// which commands the server logged. Some tests talk to a real vsftpd over a temporary tree; others
// use a scripted server whose replies and data are looked up by command and are set before
// Start(). Kept connections outlive a load, so the fixture drops them around each test, and loops
// that start a new server per case do so themselves. The reply parser is also fed lines directly,
// without a server.
int gPasswordAsks = 0;
// The password callback is a lambda without captures and cannot reach the fixture, so it leaves
// its count and prompt in globals.
std::string gLastPrompt;

// Adds the FTP module, a password prompt that answers by itself and helpers for reading command
// logs to the HTTP fixture. It starts no server; each test brings its own.
class FtpLoad : public HTTPTest {
 protected:
  void SetUp() override {
    HTTPTest::SetUp();
    // Connections kept from earlier loads are dropped first, so that the login counts in a test
    // start from nothing.
    NET_CleanupFTP();
    NET_RegisterFTPModule();
    // This switch belongs to the process, not the window, so it is set back here whatever an
    // earlier test chose.
    NET_SetFTPEmailPassword(false);
    window.ops.fancyFtpListing = [](ViewContext*) { return 1; };
    window.ops.askPassword = [](ViewContext*, const char* prompt) -> char* {
      ++gPasswordAsks;
      gLastPrompt = prompt;
      return strdup("secret");
    };
    gPasswordAsks = 0;
  }
  // The connections go first, while the base fixture's environment still stands.
  void TearDown() override {
    NET_CleanupFTP();
    HTTPTest::TearDown();
  }
  // Counts commands that begin with the prefix: rfind from position 0 can match only at the start.
  // A short prefix such as "USER" thus covers every login, and "PORT " any arguments.
  static size_t Count(const std::vector<std::string>& commands, const std::string& prefix) {
    return std::count_if(commands.begin(), commands.end(),
                         [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  }
  // Puts the whole log on one line for failure messages.
  static std::string Joined(const std::vector<std::string>& commands) {
    std::string out;
    for (const std::string& c : commands) out += c + "|";
    return out;
  }
};

// Gives each test its own vsftpd with a small public tree, so its command log holds only what that
// test caused.
class Vsftp : public FtpLoad {
 protected:
  void SetUp() override {
    FtpLoad::SetUp();
    ASSERT_TRUE(cvtest::WriteFile(server.pub() + "/readme.txt", "hello from ftp\n"));
    ASSERT_TRUE(cvtest::WriteFile(server.pub() + "/data.bin", "0123456789"));
    ASSERT_EQ(mkdir((server.pub() + "/sub").c_str(), 0755), 0);
    // The server starts last, once the files that the tests ask for are in place.
    ASSERT_TRUE(server.Start()) << server.error();
  }
  cvtest::Vsftpd server;
};

TEST_F(Vsftp, AnonymousLoginListsTheLoginDirectory) {
  URLRecord* r = Make(server.url(""));
  // Errors are negative statuses, so a load counts as successful from 0 up.
  EXPECT_GE(Run(r), 0);
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_EQ(Captures()[0].type, "text/html");
  const std::string& page = Captures()[0].bytes;
  EXPECT_NE(page.find("readme.txt"), std::string::npos) << page;
  EXPECT_NE(page.find("sub/"), std::string::npos) << page;
  EXPECT_EQ(Captures()[0].completed, 1);
  auto commands = server.Commands();
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(commands[0], "USER anonymous");
  EXPECT_EQ(commands[1], "PASS <password>");  // vsftpd hides it, but names it at the login
  // The command log masks the password, so the server's own log is the place to see the fixed one
  // sent while the e-mail setting is off.
  EXPECT_NE(server.Log().find("anon password \"tevrins@\""), std::string::npos) << server.Log();
  // The address names no path, so the client asks once where the login landed and lists that
  // directory.
  EXPECT_EQ(Count(commands, "PWD"), 1u) << Joined(commands);
  EXPECT_EQ(Count(commands, "LIST"), 1u) << Joined(commands);
  // The address names the directory the login landed in.
  EXPECT_EQ(std::string(r->address), server.url("/"));
}

TEST_F(Vsftp, AFileThenASecondOnTheKeptConnection) {
  // The ;type=a ending asks for a text transfer; the two later loads use binary.
  URLRecord* a = Make(server.url("/readme.txt;type=a"));
  EXPECT_GE(Run(a), 0);
  URLRecord* b = Make(server.url("/data.bin"));
  EXPECT_GE(Run(b), 0);
  URLRecord* c = Make(server.url("/data.bin"));
  EXPECT_GE(Run(c), 0);
  ASSERT_EQ(Captures().size(), 3u);
  EXPECT_EQ(Captures()[0].bytes, "hello from ftp\n");
  EXPECT_EQ(Captures()[1].bytes, "0123456789");
  auto commands = server.Commands();
  EXPECT_EQ(Count(commands, "USER"), 1u) << Joined(commands);
  EXPECT_EQ(Count(commands, "TYPE A"), 1u) << Joined(commands);
  // The transfer type is remembered with the connection: three loads need one TYPE A and one TYPE
  // I, as the third finds binary already set.
  EXPECT_EQ(Count(commands, "TYPE I"), 1u) << Joined(commands);
  EXPECT_EQ(Count(commands, "RETR /data.bin"), 2u) << Joined(commands);
  EXPECT_EQ(NET_FTPCachedConnections(), 1);
}

// A file of several read turns (pieces of 64 KiB, a megabyte a turn)
// arrives whole and in order, and the kept connection serves the next one.
TEST_F(Vsftp, ALargeFileArrivesWholeAcrossReadTurns) {
  // The size is 3,158,073 bytes: three full megabytes and 12,345 more, so the last turn and the
  // last piece are both partly filled.
  std::string big(3 * 1024 * 1024 + 12345, '\0');
  uint32_t x = 12345;
  for (char& c : big) {
    x = x * 1103515245u + 12345u;
    // The low bits of this generator repeat after short periods; the lowest 16 would repeat every
    // 65,536 bytes, and two swapped 64 KiB pieces would look alike. The bits taken here, from 23
    // up, do not repeat within the file. The fixed start value gives the same file on each run.
    c = static_cast<char>(x >> 23);
  }
  ASSERT_TRUE(cvtest::WriteFile(server.pub() + "/big.bin", big));
  URLRecord* a = Make(server.url("/big.bin"));
  EXPECT_GE(Run(a), 0);
  URLRecord* b = Make(server.url("/data.bin"));
  EXPECT_GE(Run(b), 0);
  ASSERT_EQ(Captures().size(), 2u);
  EXPECT_EQ(Captures()[0].bytes.size(), big.size());
  // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of binary data.
  EXPECT_TRUE(Captures()[0].bytes == big);
  EXPECT_EQ(Captures()[1].bytes, "0123456789");
  EXPECT_EQ(NET_FTPCachedConnections(), 1);
}

TEST_F(Vsftp, ADirectoryWithoutSlashIsListedAndGainsOne) {
  URLRecord* r = Make(server.url("/sub"));
  EXPECT_GE(Run(r), 0);
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_EQ(Captures()[0].type, "text/html");
  EXPECT_EQ(std::string(r->address), server.url("/sub/"));
  auto commands = server.Commands();
  // Without a slash the path is first tried as a file. Only after the server refuses that does the
  // client change into it and list it, and the address then gains its slash.
  EXPECT_EQ(Count(commands, "RETR /sub"), 1u) << Joined(commands);
  EXPECT_EQ(Count(commands, "CWD /sub"), 1u) << Joined(commands);
}

TEST_F(Vsftp, AMissingFileIsNotFound) {
  URLRecord* r = Make(server.url("/none.txt"));
  // The code is the same one a missing local file gives, and a message for the user comes with it.
  EXPECT_EQ(Run(r), -215);
  ASSERT_NE(r->errorText, nullptr);
}

// The parameter is the full length the record claims to know from an earlier load; the file on the
// server has 10 bytes.
class Resume : public Vsftp, public ::testing::WithParamInterface<int32_t> {};

TEST_P(Resume, ACachedBeginningIsReplayedWhenTheSizeAgrees) {
  cvtest::TempDir cache("ftpcache");
  XP_SetCacheDirectorySetting(cache.path().c_str());
  // The cache holds the first 4 of the 10 bytes, and contentLength below says so.
  ASSERT_TRUE(cvtest::WriteFile(cache / "part.bin", "0123"));
  URLRecord* r = Make(server.url("/data.bin"));
  r->cacheFileName = strdup("part.bin");
  r->contentLength = 4;
  r->fullLength = GetParam();
  EXPECT_GE(Run(r), 0);
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_EQ(Captures()[0].bytes, "0123456789");
  auto commands = server.Commands();
  // If the claimed length equals the SIZE reply, the client sends REST 4, replays "0123" from the
  // cache and fetches only "456789". With 11 against 10 the cached part is not used and the whole
  // file is fetched. The document is the same either way, so only the command log tells the two
  // apart.
  bool agrees = GetParam() == 10;
  EXPECT_EQ(Count(commands, "REST 4"), agrees ? 1u : 0u) << Joined(commands);
  EXPECT_EQ(Count(commands, "SIZE /data.bin"), 1u);
  EXPECT_EQ(Count(commands, "MDTM /data.bin"), 1u);
  // The server's figure replaces the claimed one, which matters for the case that started with 11.
  EXPECT_EQ(r->fullLength, 10);
}

// 10 agrees with the server and 11 does not, one value for each branch.
INSTANTIATE_TEST_SUITE_P(FullLength, Resume, ::testing::Values(10, 11));

TEST_F(Vsftp, ThreeUploadsSendThreeStorsLastFileFirst) {
  cvtest::TempDir files("ftpup");
  std::vector<std::string> names = {"one.txt", "two.bin", "three.txt"};
  URLRecord* r = Make(server.url("/incoming/"));
  r->method = URL_POST;
  // Four zeroed slots for three names leave a null at the end to close the list.
  r->uploadFiles = static_cast<char**>(calloc(4, sizeof(char*)));
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_TRUE(cvtest::WriteFile(files / names[i], "content of " + names[i] + "\n"));
    r->uploadFiles[i] = strdup((files / names[i]).c_str());
  }
  EXPECT_GE(Run(r), 0);
  auto commands = server.Commands();
  std::vector<std::string> stors;
  for (const std::string& c : commands)
    if (c.rfind("STOR ", 0) == 0) stors.push_back(c);
  // The count has to hold before the three entries are indexed.
  ASSERT_EQ(stors.size(), 3u) << Joined(commands);
  EXPECT_EQ(stors[0], "STOR three.txt");
  EXPECT_EQ(stors[1], "STOR two.bin");
  EXPECT_EQ(stors[2], "STOR one.txt");
  // Each file needs a data connection of its own, while all three share one login.
  EXPECT_EQ(Count(commands, "PASV"), 3u) << Joined(commands);
  for (const std::string& n : names)
    EXPECT_EQ(cvtest::ReadFile(server.pub() + "/incoming/" + n), "content of " + n + "\n");
}

TEST_F(Vsftp, UploadsFromAWindowShowingAnFtpPageListTheDirectoryAgain) {
  cvtest::TempDir files("ftpup");
  ASSERT_TRUE(cvtest::WriteFile(files / "new.txt", "new\n"));
  URLRecord* r = Make(server.url("/incoming/"));
  r->method = URL_POST;
  r->uploadFiles = static_cast<char**>(calloc(2, sizeof(char*)));
  r->uploadFiles[0] = strdup((files / "new.txt").c_str());
  std::string shown = server.url("/incoming/");
  // The window is made to show the upload directory, which is what makes the client list it again
  // after the STOR.
  ShowPage(window, shown.c_str());
  EXPECT_GE(Run(r), 0);
  // The window is cleared before the address string goes out of scope.
  ShowPage(window, nullptr);
  auto commands = server.Commands();
  EXPECT_EQ(Count(commands, "STOR new.txt"), 1u) << Joined(commands);
  EXPECT_EQ(Count(commands, "LIST"), 1u) << Joined(commands);
  // The one captured document is the fresh listing, and it must already contain the uploaded file.
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_NE(Captures()[0].bytes.find("new.txt"), std::string::npos) << Captures()[0].bytes;
}

TEST_F(Vsftp, MakeAndRemoveDirectoriesAndDeleteFiles) {
  URLRecord* mk = Make(server.url("/incoming/made"));
  // The method on the record, not the address, decides between making, removing and fetching. The
  // results are checked in the server's tree as well as in its log.
  mk->method = URL_MKDIR;
  EXPECT_GE(Run(mk), 0);
  struct stat st;
  EXPECT_EQ(stat((server.pub() + "/incoming/made").c_str(), &st), 0);
  URLRecord* rm = Make(server.url("/incoming/made"));
  rm->method = URL_DELETE;
  EXPECT_GE(Run(rm), 0);  // DELE refused, RMD removes it
  EXPECT_NE(stat((server.pub() + "/incoming/made").c_str(), &st), 0);
  URLRecord* again = Make(server.url("/incoming/made"));
  again->method = URL_MKDIR;
  URLRecord* refused = Make(server.url("/made-at-the-root"));
  refused->method = URL_MKDIR;
  // The server does not allow a new directory at its root, and the refusal of MKD comes back as
  // -330.
  EXPECT_EQ(Run(refused), -330);
  auto commands = server.Commands();
  EXPECT_EQ(Count(commands, "MKD /incoming/made"), 1u) << Joined(commands);
  EXPECT_EQ(Count(commands, "DELE /incoming/made"), 1u);
  EXPECT_EQ(Count(commands, "RMD /incoming/made"), 1u);
}

TEST_F(Vsftp, AMethodWithoutAnFtpCommandEndsWithAnError) {
  URLRecord* r = Make(server.url("/readme.txt"));
  r->method = URL_MOVE;
  // The load ends with an error rather than falling back to fetching the file.
  EXPECT_EQ(Run(r), NET_UNRECOGNIZED_URL);
  EXPECT_TRUE(Captures().empty());
}

// Lines are fed one at a time, and only the last of each reply may report completion. The text
// gathers every line without its code, while the welcome part takes the 220 and 230 lines except
// the closing one. The text of a 250 reply goes to cwd only when the type argument is 1.
TEST(FtpReply, MultiLineRepliesAndTheirMessages) {
  struct Case {
    int type;
    std::vector<const char*> lines;
    int code;
    const char* text;
    const char* welcome;
    const char* cwd;
  } cases[] = {
      {0, {"220-Welcome", "220-second", "220 ready"}, 220, "Welcome\nsecond\nready", "Welcome\nsecond\n", ""},
      {0, {"230-Hello", "plain line", "230 ok"}, 230, "Hello\nplain line\nok", "Hello\nplain line\n", ""},
      {1, {"250-moved", "250 done"}, 250, "moved\ndone", "", "moved\n"},
      {0, {"250-moved", "250 done"}, 250, "moved\ndone", "", ""},
      {0, {"331 Password required"}, 331, "Password required", "", ""},
      // A line with another code or no blank does not end the reply.
      {0, {"211-Status", "211-more", "212 other", "211 end"}, 211, "Status\nmore\nother\nend", "", ""},
  };
  for (const Case& c : cases) {
    // The reply gathers state from line to line, so each case starts with a new one.
    FtpReply reply;
    int done = 0;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      done = NET_FTPReplyLine(&reply, c.lines[i], c.type);
      EXPECT_EQ(done, i + 1 == c.lines.size() ? 1 : 0) << c.lines[i];
    }
    EXPECT_EQ(reply.code, c.code);
    // The class is the first digit of the code: 230 / 100 = 2.
    EXPECT_EQ(reply.replyClass, c.code / 100);
    EXPECT_EQ(reply.text, c.text);
    EXPECT_EQ(reply.welcome, c.welcome);
    EXPECT_EQ(reply.cwd, c.cwd);
  }
}

// ---- The scripted server ---------------------------------------------------------

TEST_F(FtpLoad, TheServerTypeDecidesBetweenPwdAndMacb) {
  struct Case {
    const char* syst;
    const char* path;
    bool pwd;
    bool macb;
  } cases[] = {
      {"215 UNIX Type: L8", "", true, false},
      {"215 MACOS WebSTAR FTP", "", false, true},
      {"215 Windows_NT", "/x", false, false},
      {"215 MAC-OS TCP/Connect II", "/x", true, true},  // a "/" path from PWD: UNIX-style Macintosh
      {"215 Something Else", "", true, true},           // PWD answers "/": UNIX, then MACB
  };
  for (const Case& c : cases) {
    cvtest::ScriptedFtp server;
    // Replies are found by the full command text, so "RETR /" and "RETR /x" can be answered
    // differently.
    server.replies["SYST"] = std::string(c.syst) + "\r\n";
    server.replies["PWD"] = "257 \"/\" is the current directory\r\n";
    server.replies["RETR /"] = "550 a directory\r\n";
    server.data["LIST"] = "";
    server.data["NLST"] = "";
    server.data["RETR /x"] = "x";
    ASSERT_TRUE(server.Start()) << server.error();
    EXPECT_GE(Run(Make(server.url(c.path))), 0) << c.syst;
    auto commands = server.Commands();
    // Only whether the command was sent matters here, not how often.
    EXPECT_EQ(Count(commands, "PWD") > 0, c.pwd) << c.syst << ": " << Joined(commands);
    EXPECT_EQ(Count(commands, "MACB DISABLE") > 0, c.macb) << c.syst << ": " << Joined(commands);
    // Each pass has its own server, so the connection to this one is dropped before the next
    // begins.
    NET_CleanupFTP();
  }
}

TEST_F(FtpLoad, LineBreaksInTheAddressSendNothing) {
  cvtest::ScriptedFtp server;
  ASSERT_TRUE(server.Start()) << server.error();
  // Decoded, the first path would end its command line and start a second one, DELE y. A lone line
  // feed and a zero byte are refused in the same way.
  for (const char* path : {"/x%0D%0ADELE%20y", "/x%0Ay", "/x%00y"}) {
    URLRecord* r = Make(server.url(path));
    EXPECT_EQ(Run(r), NET_UNRECOGNIZED_URL) << path;
  }
  // The user name goes into a command as well and gets the same check as the path.
  URLRecord* user = Make("ftp://me%0D%0AQUIT@127.0.0.1:" + std::to_string(server.port()) + "/");
  EXPECT_EQ(Run(user), NET_UNRECOGNIZED_URL);
  // Not even USER was sent, so the address is turned down before any login.
  EXPECT_TRUE(server.Commands().empty());
}

// In active mode the data connection is taken from the server's host only:
// one from 127.0.0.2 comes first each time and is refused.
TEST_F(FtpLoad, ARefusedPasvLeadsToPortForTheConnection) {
  cvtest::ScriptedFtp server;
  server.intruderBeforeData = true;
  server.replies["PASV"] = "502 no passive here\r\n";
  server.replies["SYST"] = "215 UNIX Type: L8\r\n";
  server.replies["SIZE /f.txt"] = "213 3\r\n";
  server.data["RETR /f.txt"] = "abc";
  ASSERT_TRUE(server.Start()) << server.error();
  EXPECT_GE(Run(Make(server.url("/f.txt"))), 0);
  // The second load runs on the kept connection, which has to remember that PASV was refused.
  EXPECT_GE(Run(Make(server.url("/f.txt"))), 0);
  ASSERT_EQ(Captures().size(), 2u);
  EXPECT_EQ(Captures()[0].bytes, "abc");
  EXPECT_EQ(Captures()[1].bytes, "abc");
  auto commands = server.Commands();
  // One PASV serves both loads, while each transfer needs its own PORT.
  EXPECT_EQ(Count(commands, "PASV"), 1u) << Joined(commands);
  EXPECT_EQ(Count(commands, "PORT "), 2u) << Joined(commands);
  EXPECT_EQ(server.DataConnections(), 2);
}

TEST_F(FtpLoad, ATransferReplyThatCameWithTheFirstEndsTheLoad) {
  cvtest::ScriptedFtp server;
  // The reply that closes the transfer arrives together with the one that opens it. A client that
  // waited for new control input after the data would wait for something it has already read.
  server.repliesBeforeData = true;
  server.replies["SYST"] = "215 UNIX Type: L8\r\n";
  server.replies["SIZE /f.txt"] = "213 3\r\n";
  server.data["RETR /f.txt"] = "abc";
  server.data["LIST"] = "-rw-r--r--   1 u  g   3 Jan  1  2001 f.txt\r\n";
  ASSERT_TRUE(server.Start()) << server.error();
  EXPECT_GE(Run(Make(server.url("/f.txt"))), 0);
  // The listing takes the same early reply, so both a file and a directory have to finish.
  EXPECT_GE(Run(Make(server.url("/d/"))), 0);
  ASSERT_EQ(Captures().size(), 2u);
  EXPECT_EQ(Captures()[0].bytes, "abc");
  EXPECT_NE(Captures()[1].bytes.find("f.txt"), std::string::npos);
  EXPECT_EQ(Captures()[1].completed, 1);
}

TEST_F(FtpLoad, PassiveDataGoesToTheControlPeerNotTheNamedAddress) {
  cvtest::ScriptedFtp server;  // its PASV names 10.9.8.7
  server.replies["SYST"] = "215 UNIX Type: L8\r\n";
  server.data["RETR /f.txt"] = "abc";
  ASSERT_TRUE(server.Start()) << server.error();
  // Only the port of the PASV reply is used, together with the host of the control connection.
  // Following the address named in the reply would not lead to this server.
  EXPECT_GE(Run(Make(server.url("/f.txt"))), 0);
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_EQ(Captures()[0].bytes, "abc");
}

// Names from the server and the path from the address are shown as text:
// a listing page never carries markup or script of theirs.
TEST_F(FtpLoad, ListedNamesAndTheAddressPathStayText) {
  cvtest::ScriptedFtp server;
  server.replies["SYST"] = "215 UNIX Type: L8\r\n";
  // The names bring markup, an ampersand with both kinds of quotes, a symbolic link with its
  // target, and control bytes.
  server.data["LIST"] =
      "-rw-r--r--   1 u  g   3 Jan  1  2001 <script>alert(1)</script>\r\n"
      "-rw-r--r--   1 u  g   3 Jan  1  2001 a&b \"q\" 'r'\r\n"
      "lrwxrwxrwx   1 u  g   3 Jan  1  2001 <img src=x onerror=y> -> /etc\r\n"
      "-rw-r--r--   1 u  g   3 Jan  1  2001 c\x01\x1b\x7f\r\n";
  ASSERT_TRUE(server.Start()) << server.error();
  // Decoded, the first path part reads "><script>x, which would close an attribute and open a tag
  // if it were put into the page as it stands.
  EXPECT_GE(Run(Make(server.url("/d%22%3E%3Cscript%3Ex/sub/"))), 0);
  ASSERT_EQ(Captures().size(), 1u);
  const std::string& page = Captures()[0].bytes;
  EXPECT_EQ(page.find("<script"), std::string::npos) << page;
  EXPECT_EQ(page.find("<img"), std::string::npos) << page;
  EXPECT_NE(page.find("> &lt;script&gt;"), std::string::npos) << page;
  // In visible text the ampersand is escaped while the quotes may stay as they are.
  EXPECT_NE(page.find("> a&amp;b \"q\" 'r'</A>"), std::string::npos) << page;
  // Inside the link the path keeps its percent-encoding, so its quote cannot end the attribute.
  EXPECT_NE(page.find("HREF=\"/d%22%3E%3Cscript%3Ex/\">Up to higher level directory"), std::string::npos) << page;
}

// A reply line, or a multi-line reply, past the limit ends the load with an
// error instead of filling memory.
TEST_F(FtpLoad, RepliesPastTheLimitEndTheLoad) {
  // Every line has a dash after the code, so the reply never reaches its closing line and can only
  // end at the limit.
  std::string endless;
  while (endless.size() <= 2u * kMaxServerReply) endless += "220-welcome and more welcome\r\n";
  // The first greeting is one overlong line, the second many short ones: a limit on single lines
  // alone would let the second through.
  for (const std::string& greeting : {"220 " + std::string(2 * kMaxServerReply, 'x') + "\r\n", endless}) {
    cvtest::ScriptedFtp server;
    server.greeting = greeting;
    ASSERT_TRUE(server.Start()) << server.error();
    URLRecord* r = Make(server.url("/f.txt"));
    EXPECT_EQ(Run(r), NET_RECEIVE_ERROR) << greeting.substr(0, 8);
    // errorText may be null, and a std::string must not be built from a null pointer.
    EXPECT_NE(std::string(r->errorText ? r->errorText : "").find("(Network Error: I/O error)"), std::string::npos);
    // The greeting was never complete, so the client must not have begun to log in.
    EXPECT_TRUE(server.Commands().empty());
    NET_CleanupFTP();
  }
}

// The SIZE reply becomes the document's length: one that is negative or no
// number in 64 bits leaves the length unknown, a large one stays whole.
TEST_F(FtpLoad, SizeRepliesOutsideTheRangeGiveNoLength) {
  // 0 stands for an unknown length. 4294967299 is 2^32 + 3 and would shrink to 3 in 32 bits, while
  // the twenty nines do not fit in 64.
  const struct {
    const char* reply;
    int64_t length;
  } cases[] = {
      {"213 3", 3}, {"213 -5", 0}, {"213 99999999999999999999", 0}, {"213 4294967299", 4294967299LL}, {"213 lots", 0}};
  for (const auto& c : cases) {
    cvtest::ScriptedFtp server;
    server.replies["SYST"] = "215 UNIX Type: L8\r\n";
    server.replies["SIZE /f.txt"] = std::string(c.reply) + "\r\n";
    server.data["RETR /f.txt"] = "abc";
    ASSERT_TRUE(server.Start()) << server.error();
    URLRecord* r = Make(server.url("/f.txt"));
    // An unusable SIZE reply costs only the length; the load itself succeeds and delivers the
    // file.
    EXPECT_GE(Run(r), 0) << c.reply;
    EXPECT_EQ(r->contentLength, c.length) << c.reply;
    EXPECT_EQ(r->fullLength, c.length) << c.reply;
    EXPECT_EQ(Captures().back().bytes, "abc") << c.reply;
    NET_CleanupFTP();
  }
}

TEST_F(FtpLoad, VmsPathsAndListing) {
  cvtest::ScriptedFtp server;
  server.replies["SYST"] = "215 VMS V5.5-2\r\n";
  // The directory part of /dir/file becomes [.dir] for CWD, and RETR then gets the bare file name.
  server.replies["CWD [.dir]"] = "250 ok\r\n";
  server.data["RETR file"] = "vms data";
  // The listing page shows these names in lower case without the version after the semicolon, and
  // SUB.DIR as the directory sub/.
  server.data["LIST"] = "README.TXT;3        5/10  12-JAN-1998 10:23:45\r\nSUB.DIR;1  1/3  01-FEB-1999 00:00\r\n";
  ASSERT_TRUE(server.Start()) << server.error();
  EXPECT_GE(Run(Make(server.url("/dir/file"))), 0);
  EXPECT_EQ(NET_FTPCachedConnections(), 0);  // VMS connections are not kept
  URLRecord* listing = Make(server.url("/"));
  EXPECT_GE(Run(listing), 0);
  ASSERT_EQ(Captures().size(), 2u);
  EXPECT_EQ(Captures()[0].bytes, "vms data");
  const std::string& page = Captures()[1].bytes;
  EXPECT_NE(page.find("readme.txt"), std::string::npos) << page;
  EXPECT_NE(page.find("sub/"), std::string::npos) << page;
  auto commands = server.Commands();
  // SIZE and MDTM are left out for this server type.
  EXPECT_EQ(Count(commands, "SIZE"), 0u) << Joined(commands);
  EXPECT_EQ(Count(commands, "MDTM"), 0u);
  EXPECT_EQ(Count(commands, "CWD [.dir]"), 1u) << Joined(commands);
  EXPECT_EQ(Count(commands, "RETR file"), 1u);
  // Two loads mean two logins, because the first connection was not kept.
  EXPECT_EQ(Count(commands, "USER"), 2u);
}

TEST_F(FtpLoad, NtListingAndMessagesAboveIt) {
  cvtest::ScriptedFtp server;
  server.greeting = "220-Welcome to the scripted server\r\n220-second line\r\n220 ready\r\n";
  server.replies["USER me"] = "331 password please\r\n";
  server.replies["PASS secret"] = "230-Hello there\r\n230 logged in\r\n";
  server.replies["SYST"] = "215 Windows_NT\r\n";
  server.replies["CWD /d/"] = "250-only UNIX shows this\r\n250 ok\r\n";
  server.data["LIST"] =
      "07-13-98  09:06PM       <DIR>          aix\r\n12-01-99  12:15AM                 1234 readme.txt\r\n";
  ASSERT_TRUE(server.Start()) << server.error();
  std::string base = "ftp://me@127.0.0.1:" + std::to_string(server.port());
  EXPECT_GE(Run(Make(base + "/d/")), 0);
  ASSERT_EQ(Captures().size(), 1u);
  const std::string& page = Captures()[0].bytes;
  // The page puts the greeting and login messages above the listing, without the closing lines
  // "ready" and "logged in".
  EXPECT_NE(page.find("<HR>Welcome to the scripted server\nsecond line\nHello there\n"), std::string::npos) << page;
  EXPECT_EQ(page.find("only UNIX shows this"), std::string::npos);
  EXPECT_NE(page.find("aix"), std::string::npos);
  EXPECT_NE(page.find("readme.txt"), std::string::npos);
  EXPECT_EQ(gPasswordAsks, 1);
  // The prompt names the port too, so the user can tell which server is asking.
  EXPECT_EQ(gLastPrompt, "Enter password for user me@127.0.0.1:" + std::to_string(server.port()) + ":");
  // The typed password is remembered for the user and host.
  NET_CleanupFTP();
  // The cleanup dropped the connection but not the password: this load logs in again, sending PASS
  // a second time without a new prompt.
  EXPECT_GE(Run(Make(base + "/d/")), 0);
  EXPECT_EQ(gPasswordAsks, 1);
  EXPECT_EQ(Count(server.Commands(), "PASS secret"), 2u);
}

TEST_F(FtpLoad, ARefusedLoginShowsTheServersText) {
  cvtest::ScriptedFtp server;
  server.replies["USER anonymous"] = "530 no anonymous logins\r\n";
  ASSERT_TRUE(server.Start()) << server.error();
  EXPECT_EQ(Run(Make(server.url("/"))), -210);
  ASSERT_EQ(Captures().size(), 1u);
  // The load fails with -210, yet the window still gets a page with the server's words, the 530
  // removed.
  EXPECT_NE(Captures()[0].bytes.find("<h2>Could not login to FTP server</h2>\n<PRE>no anonymous logins</PRE>"),
            std::string::npos)
      << Captures()[0].bytes;
}

TEST_F(FtpLoad, A551ReplyShowsTheTransferFailedPage) {
  cvtest::ScriptedFtp server;
  server.replies["SYST"] = "215 UNIX Type: L8\r\n";
  server.replies["RETR /f.txt"] = "551 disk gone away\r\n";
  ASSERT_TRUE(server.Start()) << server.error();
  // The load counts as interrupted even though its error page is delivered and completed like a
  // normal document.
  EXPECT_EQ(Run(Make(server.url("/f.txt"))), NET_INTERRUPTED);
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_NE(Captures()[0].bytes.find("<h2>FTP Transfer failed:</h2>\n<PRE> disk gone away</PRE>"), std::string::npos)
      << Captures()[0].bytes;
  EXPECT_EQ(Captures()[0].completed, 1);
}

TEST_F(FtpLoad, AnEmailAddressServesAsTheAnonymousPassword) {
  cvtest::ScriptedFtp server;
  // The 331 reply is what makes the client send a password at all.
  server.replies["USER anonymous"] = "331 send your address\r\n";
  server.replies["SYST"] = "215 UNIX Type: L8\r\n";
  server.data["LIST"] = "";
  ASSERT_TRUE(server.Start()) << server.error();
  NET_SetFTPEmailPassword(true);
  EXPECT_GE(Run(Make(server.url("/d/"))), 0);
  // The switch is turned off as soon as the load is over, since it holds for the whole process.
  NET_SetFTPEmailPassword(false);
  auto commands = server.Commands();
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(commands[1].rfind("PASS ", 0), 0u);
  EXPECT_NE(commands[1].find('@'), std::string::npos) << commands[1];
}

TEST_F(FtpLoad, AKeptConnectionTheServerClosedIsRetriedOnceOnAFreshOne) {
  // Both servers answer alike, so the second load can differ only in the connection it uses.
  auto script = [](cvtest::ScriptedFtp& s) {
    s.replies["SYST"] = "215 UNIX Type: L8\r\n";
    s.replies["SIZE /f.txt"] = "213 3\r\n";
    s.data["RETR /f.txt"] = "abc";
  };
  cvtest::ScriptedFtp first;
  script(first);
  ASSERT_TRUE(first.Start()) << first.error();
  EXPECT_GE(Run(Make(first.url("/f.txt"))), 0);
  EXPECT_EQ(NET_FTPCachedConnections(), 1);
  // The second server takes over the first one's port. The address thus stays the same, and the
  // second load tries the dead connection before it opens a new one.
  int port = first.port();
  first.Stop();  // the kept connection dies with it
  cvtest::ScriptedFtp second;
  script(second);
  ASSERT_TRUE(second.Start(port)) << second.error();
  EXPECT_GE(Run(Make(second.url("/f.txt"))), 0);
  ASSERT_EQ(Captures().size(), 2u);
  EXPECT_EQ(Captures()[1].bytes, "abc");
  // The new server sees a single login, so the retry happened once and delivered the file.
  EXPECT_EQ(Count(second.Commands(), "USER anonymous"), 1u) << Joined(second.Commands());
}

TEST_F(FtpLoad, AnInterruptedLoadOnAKeptConnectionIsNotRetried) {
  cvtest::ScriptedFtp server;
  server.replies["SYST"] = "215 UNIX Type: L8\r\n";
  server.replies["SIZE /f.txt"] = "213 3\r\n";
  server.replies["RETR /slow.txt"] = "150 one moment\r\n";  // and nothing more
  server.data["RETR /f.txt"] = "abc";
  ASSERT_TRUE(server.Start()) << server.error();
  // This first load leaves a kept connection behind, so the slow one runs under the conditions in
  // which a retry is possible.
  EXPECT_GE(Run(Make(server.url("/f.txt"))), 0);
  URLRecord* r = Make(server.url("/slow.txt"));
  // The load is begun and polled by hand, since it has to be stopped while it still waits for the
  // server.
  NET_BeginURLLoad(r, 1, &window.cx, RecordExit);
  for (int i = 0; i < 50; ++i) NET_PollConnections(-1, 2);
  EXPECT_EQ(NET_StopRecordLoad(r), 0);
  ASSERT_FALSE(Exits().empty());
  EXPECT_EQ(Exits().back().status, NET_INTERRUPTED);
  // A stop by the user must not look like a dead kept connection: there is no second login.
  EXPECT_EQ(Count(server.Commands(), "USER"), 1u) << Joined(server.Commands());
  // The server still owes a transfer on this connection, so it is closed instead of being kept for
  // the next load.
  EXPECT_EQ(NET_FTPCachedConnections(), 0);
}

// A file: address that names a host is that host's FTP file. (The load
// ended with the hand-over code as its error, the server never asked.)
TEST_F(Vsftp, AFileAddressOfAHostIsFetchedByFtp) {
  // The fixture registers only FTP. The file module is needed as well, because it receives the
  // address first and hands it over.
  NET_RegisterFileModule();
  URLRecord* r = Make("file://127.0.0.1:" + std::to_string(server.port()) + "/readme.txt");
  EXPECT_GE(Run(r), 0);
  ASSERT_EQ(Captures().size(), 1u) << Joined(server.Commands());
  EXPECT_EQ(Captures()[0].bytes, "hello from ftp\n");
  EXPECT_EQ(Count(server.Commands(), "RETR /readme.txt"), 1u) << Joined(server.Commands());
}

}  // namespace
}  // namespace nettest
