// The HTTP store against nginx with WebDAV and Basic authentication, and a
// python raw server for the statuses and split listings nginx does not give.
#include "roaming/tests/roamtest.h"
#include "tests/support/nginx_fixture.h"

#include <dirent.h>
#include <sys/stat.h>

#include "net/netauth.h"
#include "prefs/prefapi.h"
#include "roaming/lihttp.h"

namespace {

// One record for the three callback shapes, so that Wait can serve all of them. done is separate
// from result because an operation may end with any code.
struct Reply {
  bool done = false;
  int result = -1;
  std::string stamp;
  std::unique_ptr<LIFolderList> list;
};
void Stamped(void* c, int r, const char* stamp) {
  auto* o = static_cast<Reply*>(c);
  o->done = true;
  o->result = r;
  // A failed operation may come without a stamp, and a std::string can't be assigned from a null
  // pointer.
  o->stamp = stamp ? stamp : "";
}
void Plain(void* c, int r) {
  auto* o = static_cast<Reply*>(c);
  o->done = true;
  o->result = r;
}
void Listed(void* c, int r, LIFolderList* list) {
  auto* o = static_cast<Reply*>(c);
  o->done = true;
  o->result = r;
  // The callback owns the list, so it goes straight into the unique_ptr and is freed with the
  // reply; null is fine here.
  o->list.reset(list);
}

class HttpStore : public roamtest::RoamingTest {
 protected:
  void SetUp() override {
    RoamingTest::SetUp();
    roamtest::StartNet();
    PREF_WriteString("li.login.name", "ann");
  }
  // The store goes first, while the network layer it uses is still running. Tests that never
  // opened one delete a null pointer, which does nothing.
  void TearDown() override {
    delete storage;
    roamtest::StopNet();
    RoamingTest::TearDown();
  }
  // Serves /roam with a password and prepares three targets: "news", a listing whose last line
  // lacks a fifth word; "taken", a directory that blocks an upload of that name; and "moved",
  // which answers with a redirect.
  bool StartNginx() {
    std::string htpasswd;
    if (cvtest::RunCommand({"openssl", "passwd", "-apr1", "secret"}, &htpasswd) != 0) return false;
    std::string file = nginx.dir() + "/htpasswd";
    cvtest::WriteFile(file, "ann:" + htpasswd);
    cvtest::WriteFile(nginx.root() + "/roam/news",
                      "a.txt file 12 915246245 x\r\nsub directory 0 77 more\nshort file 1 2\n");
    mkdir((nginx.root() + "/roam/taken").c_str(), 0755);
    std::string block = "location /roam/ { dav_methods PUT DELETE MKCOL MOVE; client_body_temp_path " + nginx.dir() +
                        "/body; auth_basic \"roam\"; auth_basic_user_file " + file +
                        "; }\n    location /roam/moved { return 302 /roam/elsewhere; }";
    return nginx.Start({block});
  }
  // Replaces any store opened earlier in the test, so pointers from a former call are no longer
  // valid.
  LIRemoteStorage* Open(const char* password) {
    delete storage;
    storage = LI_NewHttpStorage((nginx.url() + "/roam").c_str(), password);
    return storage;
  }
  // Starts one operation and runs the program until it reports. It also checks for every operation
  // that the callback did not run inside the call.
  template <typename Start>
  Reply Wait(Start start) {
    Reply r;
    start(&r);
    EXPECT_FALSE(r.done) << "never inside the call";
    EXPECT_TRUE(roamtest::RunUntil([&] { return r.done; }));
    return r;
  }
  // The visible names in the server's folder, sorted because readdir promises no order. A folder
  // that can't be opened gives an empty list.
  std::vector<std::string> Left() const {
    std::vector<std::string> out;
    DIR* d = opendir((nginx.root() + "/roam").c_str());
    while (dirent* e = d ? readdir(d) : nullptr)
      if (e->d_name[0] != '.') out.push_back(e->d_name);
    if (d) closedir(d);
    std::sort(out.begin(), out.end());
    return out;
  }
  cvtest::Nginx nginx;
  LIRemoteStorage* storage = nullptr;
};

TEST_F(HttpStore, UploadsThroughATemporaryNameAndReadsTheStampBack) {
  ASSERT_TRUE(StartNginx()) << nginx.error();
  Open("secret");
  WriteLocal("prefs.js", "user_pref(\"a\", 1);\n");
  Reply up = Wait([&](Reply* r) { storage->upload("liprefs", Local("prefs.js").c_str(), Stamped, r); });
  EXPECT_EQ(up.result, 0);
  EXPECT_EQ(cvtest::ReadFile(nginx.root() + "/roam/liprefs"), "user_pref(\"a\", 1);\n");
  struct stat st;
  ASSERT_EQ(stat((nginx.root() + "/roam/liprefs").c_str(), &st), 0);
  // The reported stamp must be the server's own file time, since later runs compare it with what
  // the server says then.
  EXPECT_EQ(up.stamp, std::to_string(st.st_mtime));
  EXPECT_EQ(Left(), (std::vector<std::string>{"liprefs", "news", "taken"}));  // no li<n>.tmp

  Reply head = Wait([&](Reply* r) { storage->lastModified("liprefs", Stamped, r); });
  EXPECT_EQ(head.result, 0);
  EXPECT_EQ(head.stamp, up.stamp);

  std::string local = Local("fetched");
  Reply get = Wait([&](Reply* r) { storage->download("liprefs", local.c_str(), Stamped, r); });
  EXPECT_EQ(get.result, 0);
  EXPECT_EQ(get.stamp, up.stamp);
  EXPECT_EQ(cvtest::ReadFile(local), "user_pref(\"a\", 1);\n");
  ASSERT_EQ(stat(local.c_str(), &st), 0);
  // Fetched profile files are private to the user.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Reply del = Wait([&](Reply* r) { storage->deleteFile("liprefs", Plain, r); });
  EXPECT_EQ(del.result, 0);
  EXPECT_EQ(Left(), (std::vector<std::string>{"news", "taken"}));
}

TEST_F(HttpStore, StatusesBecomeResults) {
  ASSERT_TRUE(StartNginx()) << nginx.error();
  Open("secret");
  EXPECT_EQ(Wait([&](Reply* r) { storage->lastModified("missing", Stamped, r); }).result, LI_NOT_FOUND);
  // The redirect is not followed; it counts as a missing file.
  EXPECT_EQ(Wait([&](Reply* r) { storage->lastModified("moved", Stamped, r); }).result, LI_NOT_FOUND);
  EXPECT_EQ(Wait([&](Reply* r) { storage->verifyLogin(Plain, r); }).result, 0);
  EXPECT_EQ(Left(), (std::vector<std::string>{"news", "taken"}));  // WRITETEST is gone again
  NET_ClearCredentials();                                          // the good password is remembered for the server
  Open("wrong");
  // Checking the login writes and removes a test file, so a wrong password is refused here
  // already, not just at the first transfer.
  EXPECT_EQ(Wait([&](Reply* r) { storage->verifyLogin(Plain, r); }).result, LI_REFUSED);
  EXPECT_EQ(Wait([&](Reply* r) { storage->lastModified("news", Stamped, r); }).result, LI_REFUSED);
}

TEST_F(HttpStore, AFailedMoveLeavesNothingBehind) {
  ASSERT_TRUE(StartNginx()) << nginx.error();
  Open("secret");
  WriteLocal("f", "x");
  // The bytes reach the server under a temporary name, but can't be moved onto a directory. The
  // store then has to remove the temporary file, so the folder must look as it did before.
  Reply up = Wait([&](Reply* r) { storage->upload("taken", Local("f").c_str(), Stamped, r); });
  EXPECT_NE(up.result, 0);
  EXPECT_EQ(Left(), (std::vector<std::string>{"news", "taken"}));
}

TEST_F(HttpStore, ListsAFolder) {
  ASSERT_TRUE(StartNginx()) << nginx.error();
  Open("secret");
  Reply list = Wait([&](Reply* r) { storage->enumerateFolder("news", Listed, r); });
  ASSERT_EQ(list.result, 0);
  // Stops the test if no list came, since the lines below dereference it.
  ASSERT_TRUE(list.list);
  ASSERT_EQ(list.list->entries.size(), 2u);  // the short line adds nothing
  EXPECT_EQ(list.list->entries[0].name, "a.txt");
  EXPECT_EQ(list.list->entries[0].isFolder, 0);
  EXPECT_EQ(*list.list->entries[0].stamp, "915246245");
  EXPECT_EQ(list.list->entries[1].name, "sub");
  // The word "directory" marks a folder; "file" gives 0. The first line ends in CR LF and the
  // second in LF alone, and both are read.
  EXPECT_EQ(list.list->entries[1].isFolder, 1);
  EXPECT_EQ(*list.list->entries[1].stamp, "77");
}

TEST_F(HttpStore, RawStatusesAndAListingSplitMidLine) {
  auto reply = [](const char* status, const char* headers = "") {
    return std::string("HTTP/1.0 ") + status + "\r\n" + headers + "Content-Length: 0\r\n\r\n";
  };
  // Cut after 10 and 30 bytes, the pieces are "first file", then " 1 100 x" with its newline and
  // "second dire", then the rest. Both lines are therefore split, the second one inside a word.
  std::string body = "first file 1 100 x\nsecond directory 2 200 y\n";
  std::string head =
      "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  roamtest::RawServer raw;
  // The replies are used up in order, so they must match the sequence of operations below.
  ASSERT_TRUE(raw.Start({{reply("299 Odd")},
                         {reply("300 Multiple Choices")},
                         {reply("304 Not Modified", "Last-Modified: Sat, 02 Jan 1999 03:04:05 GMT\r\n")},
                         {head + body.substr(0, 10), body.substr(10, 20), body.substr(30)}}));
  storage = LI_NewHttpStorage(raw.url().c_str(), "secret");
  // Neither 299 nor 300 passes for success, although one lies in the 2xx range.
  EXPECT_EQ(Wait([&](Reply* r) { storage->deleteFile("a", Plain, r); }).result, LI_SERVER_ERROR);
  EXPECT_EQ(Wait([&](Reply* r) { storage->deleteFile("a", Plain, r); }).result, LI_SERVER_ERROR);
  Reply notModified = Wait([&](Reply* r) { storage->lastModified("a", Stamped, r); });
  // A 304 still carries the date that was asked for, so here it counts as success and its header
  // is turned into decimal seconds.
  EXPECT_EQ(notModified.result, 0);
  EXPECT_EQ(notModified.stamp, "915246245");
  Reply list = Wait([&](Reply* r) { storage->enumerateFolder("dir", Listed, r); });
  ASSERT_EQ(list.result, 0);
  ASSERT_EQ(list.list->entries.size(), 2u);
  EXPECT_EQ(list.list->entries[1].name, "second");
  EXPECT_EQ(*list.list->entries[1].stamp, "200");
}

TEST(HttpListing, LinesSplitAnywhereParseWhole) {
  // Only a and b count. c has no word after its stamp, and d is neither a file nor a directory and
  // has no line end.
  std::string text = "a file 1 10 rest\r\nb directory 2 20 rest\nc file 3 30\nd x y 40 z";
  // The cut runs from 0 to the full length, so an empty first or second piece is tried too, as is
  // a cut between CR and LF.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    LIFolderList list;
    LIListingParser p(&list);
    p.feed(text.data(), cut);
    p.feed(text.data() + cut, text.size() - cut);
    ASSERT_EQ(list.entries.size(), 2u) << cut;
    EXPECT_EQ(*list.entries[0].stamp, "10");
    EXPECT_EQ(list.entries[1].isFolder, 1);
  }
}

}  // namespace
