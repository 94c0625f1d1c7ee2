// The local-file module through the engine: files typed by their first
// bytes, byte ranges as segments, directory listings and their parent link,
// and the address-to-path mapping.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "httptest.h"
#include "net/diskcache.h"
#include "net/netdir.h"
#include "net/neterror.h"
#include "net/neturlutil.h"
#include "net/protocols/file.h"
#include "nettest.h"

namespace nettest {
namespace {

// Runs file: addresses through the engine against files and directories written to a temporary
// directory. A test builds a record with Make, may set a type or method on it, calls Run for the
// exit status, and then reads what the window's streams received from Captures(). Captures() grows
// from load to load, so tests that run several loads clear it or count on the order. The address
// mapping and the entry list are checked by direct calls, without a load.
class FileLoad : public HTTPTest {
 protected:
  void SetUp() override {
    HTTPTest::SetUp();
    NET_RegisterFileModule();
  }
  cvtest::TempDir dir{"netfile"};
};

// A file: path comes back percent-decoded, while a mailbox: path keeps its %20 and loses only the
// query and fragment. The host compares without regard to case, and a null address has no path,
// like a foreign host.
TEST(LocalPath, MapsOnlyLocalHostsAndMailboxPaths) {
  struct Case {
    const char* address;
    const char* path;  // null: no local path
  } cases[] = {
      {"file:///tmp/a%20b.txt", "/tmp/a b.txt"},
      {"file://LOCALHOST/etc/hosts", "/etc/hosts"},
      {"file://localhost/etc/hosts", "/etc/hosts"},
      {"file://elsewhere/etc/hosts", nullptr},
      {"mailbox:/var/mail/me%20x?id=1#top", "/var/mail/me%20x"},
      {"IMAP://host/INBOX", nullptr},
      {"http://h/x", nullptr},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // The path is a heap string the caller frees; free accepts the null of the cases without one.
    char* p = NET_LocalPathOf(c.address);
    if (c.path) {
      ASSERT_NE(p, nullptr) << c.address;
      EXPECT_STREQ(p, c.path);
    } else {
      EXPECT_EQ(p, nullptr) << (c.address ? c.address : "null");
    }
    // The yes-or-no question has to agree with the path lookup for every address in the table.
    EXPECT_EQ(NET_MapsToLocalFile(c.address), c.path != nullptr);
    free(p);
  }
}

TEST_F(FileLoad, AnUntypedPNGFileIsAnImage) {
  // The length is given outright: 8 signature bytes and 10 digits make 18, the figure
  // contentLength must show below. The .dat name does not suggest an image, so the type has to
  // come from the content.
  std::string png("\x89PNG\r\n\x1a\n0123456789", 18);
  cvtest::WriteFile(dir / "picture.dat", png);
  URLRecord* r = Make("file://" + std::string(dir / "picture.dat"));
  EXPECT_EQ(Run(r), 1);
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_EQ(Captures()[0].type, "image/png");
  EXPECT_EQ(Captures()[0].bytes, png);
  EXPECT_EQ(Captures()[0].completed, 1);
  EXPECT_EQ(r->contentLength, 18);
}

// The two failures keep distinct codes: -215 for a file that is not there, -251 for one that is
// there but holds nothing.
TEST_F(FileLoad, MissingAndEmptyFilesEndWithTheirErrors) {
  cvtest::WriteFile(dir / "empty", "");
  EXPECT_EQ(Run(Make("file://" + std::string(dir / "none"))), -215);
  EXPECT_EQ(Run(Make("file://" + std::string(dir / "empty"))), -251);
  // Another host's file goes to FTP, which this fixture does not have.
  EXPECT_EQ(Run(Make("file://otherhost/etc/hosts")), NET_UNRECOGNIZED_URL);
  // None of the three loads may get as far as opening a stream in the window.
  EXPECT_TRUE(Captures().empty());
}

// Read calls this process has made, or -1 where the system does not count them.
long ReadCalls() {
  // Reading the counter takes read calls too, so the second reading includes those of the first;
  // the limit in the test below leaves room for them.
  const std::string io = cvtest::ReadFile("/proc/self/io");
  const size_t at = io.find("syscr: ");
  // The 7 skips the label "syscr: ", and atol stops at the end of that line.
  return at == std::string::npos ? -1 : std::atol(io.c_str() + at + 7);
}

TEST_F(FileLoad, ALargeFileIsReadInLargeBlocks) {
  // The stream takes a few kilobytes a step; the file is still read from
  // the system in large blocks, not a call per step.
  std::string text;
  // The numbered lines run on until the text reaches 1,048,576 bytes. As no two lines are alike, a
  // block lost, repeated or out of order changes the result.
  for (int i = 0; text.size() < (1u << 20); ++i) text += "line " + std::to_string(i) + "\n";
  cvtest::WriteFile(dir / "large.txt", text);
  URLRecord* r = Make("file://" + std::string(dir / "large.txt"));
  r->contentType = strdup("text/plain");
  // The first count is taken after the file is written and the record made, which keeps reads done
  // by the setup out of the difference.
  const long before = ReadCalls();
  if (before < 0) GTEST_SKIP() << "no read-call count in /proc/self/io";
  EXPECT_EQ(Run(r), 1);
  const long calls = ReadCalls() - before;
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_EQ(Captures()[0].bytes, text);
  // Fewer than 50 calls for 1,048,576 bytes means over 21,000 bytes a call on average, where reads
  // of 4 KiB would take 256. The max keeps the message from dividing by zero.
  EXPECT_LT(calls, 50) << "a megabyte in reads of " << text.size() / std::max(calls, 1L) << " bytes";
}

// Byte i is the letter i % 26, so byte 900 is 'q' (900 - 884 = 16). A segment cut at a wrong
// offset therefore differs from the expected one unless it is off by a multiple of 26.
std::string Thousand() {
  std::string s;
  for (int i = 0; i < 1000; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

// Both ends of a range count: 10-19 is ten bytes. A leading dash counts from the end, so -100 of
// 1000 bytes starts at 900, and an open end runs to the last byte. Each range of a list arrives as
// a capture of its own, in the order asked.
TEST_F(FileLoad, ByteRangesSendTheirSegments) {
  const std::string text = Thousand();
  cvtest::WriteFile(dir / "k.txt", text);
  const std::string base = "file://" + std::string(dir / "k.txt");
  struct Case {
    const char* range;
    std::vector<std::string> segments;
  } cases[] = {
      {"-100", {text.substr(900)}},
      {"100-", {text.substr(100)}},
      {"10-19", {text.substr(10, 10)}},
      {"0-4,990-", {text.substr(0, 5), text.substr(990)}},
  };
  for (const Case& c : cases) {
    Captures().clear();
    URLRecord* r = Make(base + ";bytes=" + c.range);
    r->contentType = strdup("text/plain");
    EXPECT_EQ(Run(r), 1) << c.range;
    // The count has to hold before the loop below indexes the captures by segment number.
    ASSERT_EQ(Captures().size(), c.segments.size()) << c.range;
    for (size_t i = 0; i < c.segments.size(); ++i) {
      EXPECT_EQ(Captures()[i].bytes, c.segments[i]) << c.range;
      EXPECT_EQ(Captures()[i].completed, 1);
    }
  }
  // Ranges that cannot be served send nothing and end the load.
  for (const char* bad : {"1000-", "5000-6000", "12"}) {
    // 1000- starts one past the last byte, 999; 5000-6000 lies wholly beyond the end; 12 has no
    // dash.
    Captures().clear();
    URLRecord* r = Make(base + ";bytes=" + bad);
    r->contentType = strdup("text/plain");
    EXPECT_NE(Run(r), 9999) << bad;
    // A stream may have been opened for such a range, but no byte may have reached it.
    for (const Captured& c : Captures()) EXPECT_TRUE(c.bytes.empty()) << bad;
  }
}

TEST_F(FileLoad, ADirectoryGetsItsSlashAndASortedListing) {
  cvtest::WriteFile(dir / "b.txt", "12345");
  // 3000 bytes are listed as 2 Kb: the size is divided by 1024 and the fraction dropped. The 5
  // bytes of b.txt stay below that unit and are listed as bytes.
  cvtest::WriteFile(dir / "a name.txt", std::string(3000, 'x'));
  cvtest::WriteFile(dir / "a-very-long-file-name.txt", "1");
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
  const std::string path = dir.path();
  URLRecord* r = Make("file://" + path);
  EXPECT_EQ(Run(r), 1);
  EXPECT_EQ(std::string(r->address), "file://" + path + "/");
  ASSERT_EQ(Captures().size(), 1u);
  const std::string page = Captures()[0].bytes;
  EXPECT_EQ(Captures()[0].type, "text/html");
  // A find result of 0 means the page begins with this text. The title shows the path without the
  // slash that the address gained.
  EXPECT_EQ(
      page.find("<TITLE>Directory listing of " + path + "</TITLE>\n<H1>Directory listing of " + path + "</H1>\n<PRE>"),
      0u);
  std::string parent = path.substr(0, path.rfind('/'));
  EXPECT_NE(page.find("<A HREF=\"" + parent + "/\">Up to higher level directory</A><BR>"), std::string::npos);
  // Links carry the name percent-encoded while the visible text is decoded, so the searches use
  // a%20name.txt here and "a name.txt" further down. The three positions then prove the sort
  // order.
  size_t a = page.find("a%20name.txt\">"), b = page.find("/b.txt\">"), s = page.find("/sub/\">");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(s, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, s);
  // Names are shown decoded, cut at the column width with "...", and padded.
  EXPECT_NE(page.find(" a name.txt</A>  "), std::string::npos);
  // The cut name keeps 9 characters and takes 3 dots, 12 in all.
  EXPECT_NE(page.find(" a-very-lo...</A> "), std::string::npos);
  EXPECT_NE(page.find("     2 Kb    "), std::string::npos);
  EXPECT_NE(page.find("     5 bytes "), std::string::npos);
  EXPECT_NE(page.find("internal-gopher-menu\"> sub/"), std::string::npos);
  EXPECT_NE(page.find("Directory\n"), std::string::npos);
  // Seven is the length of the line break and the closing tag. The names found above guarantee
  // that the page is longer, so the subtraction cannot wrap.
  EXPECT_EQ(page.substr(page.size() - 7), "\n</PRE>");
}

// These loads list the machine's own /tmp and root directory. The parent of /tmp must come out as
// a single slash, neither empty nor doubled.
TEST_F(FileLoad, TopLevelDirectoriesLinkToTheRootAndTheRootToNothing) {
  URLRecord* t = Make("file:///tmp");
  EXPECT_EQ(Run(t), 1);
  EXPECT_STREQ(t->address, "file:///tmp/");
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_NE(Captures()[0].bytes.find("<PRE><A HREF=\"/\">Up to higher level directory"), std::string::npos);
  Captures().clear();
  URLRecord* r = Make("file:///");
  EXPECT_EQ(Run(r), 1);
  ASSERT_EQ(Captures().size(), 1u);
  EXPECT_EQ(Captures()[0].bytes.find("Up to higher level"), std::string::npos);
}

// The list starts with room for 400 entries, so the 401st append is the one that makes it grow, to
// 800. Index 400 must then give the entry just added, while 401 and -1 lie outside and give null.
TEST(EntryList, GrowsPastItsFirstBlockAndAnswersInRange) {
  DirEntryList* l = NET_EntryListNew();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->capacity, 400);
  std::vector<DirEntry*> made;
  for (int i = 0; i < 401; ++i) {
    made.push_back(NET_NewDirEntry());
    ASSERT_TRUE(NET_EntryListAppend(l, made.back()));
  }
  EXPECT_EQ(l->capacity, 800);
  EXPECT_EQ(NET_EntryListAt(l, 400), made[400]);
  EXPECT_EQ(NET_EntryListAt(l, 401), nullptr);
  EXPECT_EQ(NET_EntryListAt(l, -1), nullptr);
  EXPECT_EQ(made[0]->permissions, -1);
  EXPECT_FALSE(NET_EntryListAppend(nullptr, made[0]));
  // The test frees the entries one by one and then the list, which is released without them.
  for (DirEntry* e : made) NET_FreeDirEntry(e);
  NET_EntryListFree(l);
}

}  // namespace
}  // namespace nettest

namespace nettest {
namespace {

// The replay hands back an open stream that already holds the given prefix and the first bytes
// asked for, here "<pre>" and 4 of 10. The caller completes it and frees it.
TEST_F(FileLoad, ScriptsReadTheFirstBytesOfALocalFile) {
  cvtest::WriteFile(dir / "s.html", "0123456789");
  URLRecord* r = Make("file://" + std::string(dir / "s.html"));
  NetStream* s = NET_ReplayCachedDocument(&window.cx, r, 4, "text/html", "<pre>");
  ASSERT_NE(s, nullptr);
  s->complete(s->data);
  free(s);
  EXPECT_EQ(Captures().back().bytes, "<pre>0123");
  // Asking for 11 bytes of a 10-byte file gives no stream at all, not a shorter document.
  EXPECT_EQ(NET_ReplayCachedDocument(&window.cx, r, 11, "text/html", nullptr), nullptr);
  URLRecord* missing = Make("file://" + std::string(dir / "none.html"));
  EXPECT_EQ(NET_ReplayCachedDocument(&window.cx, missing, 1, "text/html", nullptr), nullptr);
}

}  // namespace
}  // namespace nettest

namespace nettest {
namespace {

// No method here changes the disk or opens a stream. HEAD and POST end with status 1; PUT does so
// only when the user declines the confirmation, and ends with -207 once it is accepted. MKDIR on
// an existing file has its own code, -329, unlike the new directory at the end.
TEST_F(FileLoad, MethodsOtherThanGet) {
  cvtest::WriteFile(dir / "m.txt", "text");
  const std::string file = "file://" + std::string(dir / "m.txt");
  struct Case {
    int method;
    bool confirm;
    int32_t status;
  } cases[] = {
      {URL_HEAD, true, 1},   {URL_POST, true, 1}, {URL_DELETE, true, -207}, {URL_MOVE, true, -207},
      {URL_PUT, true, -207}, {URL_PUT, false, 1}, {URL_MKDIR, true, -329},  {URL_INDEX_GET, true, -331},
  };
  for (const Case& c : cases) {
    Captures().clear();
    URLRecord* r = Make(file);
    r->method = c.method;
    window.confirmAnswer = c.confirm;
    EXPECT_EQ(Run(r), c.status) << c.method;
    EXPECT_TRUE(Captures().empty()) << c.method;
  }
  // One check after the loop covers every case, since a delete, move or put that took effect would
  // have left the file gone or altered.
  EXPECT_EQ(cvtest::ReadFile(dir / "m.txt"), "text");
  // A new directory is not made either.
  URLRecord* r = Make("file://" + std::string(dir / "newdir"));
  r->method = URL_MKDIR;
  EXPECT_EQ(Run(r), -207);
}

}  // namespace
}  // namespace nettest
