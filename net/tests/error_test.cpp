// Error texts by code family, progress text, local listings, publishing
// addresses and base64.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/neterror.h"
#include "nettest.h"
#include "runtime/xp_msg.h"

namespace {

// Checks the texts made for network error codes, the progress text, the file listing and address
// helpers for publishing, and base64 encoding. The functions under test hand back malloc memory
// that the caller frees: Take does so for a text and turns null into "(null)", so results can be
// compared in one expression. Message supplies the built-in text to compare with where a code's
// text takes no argument. The alert and opened-record lists are shared, so a test clears one
// before it relies on its contents.
std::string Take(char* text) {
  std::string s = text ? text : "(null)";
  free(text);
  return s;
}

std::string Message(int id) { return XP_GetBuiltinString(id); }

TEST(ErrorTexts, EachCodeFamily) {
  EXPECT_EQ(Take(NET_ErrorMessageFor(-209, "http://x/")),
            "This Location (URL) is not recognized:\n  http://x/\n\nCheck the Location and try again.");
  // The second argument can change which text is chosen: with 98 or 22, code -240 gives the text
  // of -281, while 111 gives its own text with the system's reason filled in. These are Linux
  // error numbers.
  EXPECT_EQ(Take(NET_ErrorMessageFor(-240, 98)), Message(-281));
  EXPECT_EQ(Take(NET_ErrorMessageFor(-240, 22)), Message(-281));
  EXPECT_EQ(Take(NET_ErrorMessageFor(-240, 111)),
            "A network error occurred:\nunable to connect to server (TCP Error: Connection refused)\nThe server may "
            "be down or unreachable.\n\nTry connecting again later.");
  EXPECT_EQ(Take(NET_ErrorMessageFor(-204, 104)),
            "A communications error occurred.\n (TCP Error: Connection reset by peer)\n\nTry connecting again.");
  // The argument is itself a code here, and its text replaces that of -252.
  EXPECT_EQ(Take(NET_ErrorMessageFor(-252, -12284)), Message(-12284));
  EXPECT_EQ(Take(NET_ErrorMessageFor(-207)), Message(-207));
  EXPECT_EQ(Take(NET_ErrorMessageFor(-12284)), Message(-12284));
  // Null means there is no text to show, so callers must test for it; codes that are merely
  // unknown get the general text of -308 instead.
  for (int code : {-201, -226, -225, -438, -208}) EXPECT_EQ(NET_ErrorMessageFor(code), nullptr) << code;
  for (int code : {-999, -239, -1}) EXPECT_EQ(Take(NET_ErrorMessageFor(code)), Message(-308)) << code;
}

// A caller holding only a code gets the argument its text takes, whichever
// family the code is in.
TEST(ErrorTexts, WithPicksTheArgumentTheCodeTakes) {
  EXPECT_EQ(Take(NET_ErrorMessageWith(-209, "http://x/", 0)), Take(NET_ErrorMessageFor(-209, "http://x/")));
  EXPECT_EQ(Take(NET_ErrorMessageWith(-242, "smtp.x", 0)), Take(NET_ErrorMessageFor(-242, "smtp.x")));
  // A null string counts as an empty one for a code whose text takes a string.
  EXPECT_EQ(Take(NET_ErrorMessageWith(-242, nullptr, 0)), Take(NET_ErrorMessageFor(-242, "")));
  // Both arguments are passed whatever the code is: -240 uses the number and ignores the string,
  // the reverse of -209.
  EXPECT_EQ(Take(NET_ErrorMessageWith(-240, "ignored", 111)), Take(NET_ErrorMessageFor(-240, 111)));
  EXPECT_EQ(Take(NET_ErrorMessageWith(-207, "ignored", 5)), Message(-207));
  EXPECT_EQ(NET_ErrorMessageWith(-201, "ignored", 0), nullptr);
}

TEST(ErrorTexts, ProgressGoesToTheWindow) {
  nettest::Window w;
  EXPECT_EQ(NET_PostProgressText(&w.cx, "Connecting..."), 0);
  EXPECT_EQ(NET_PostProgressText(nullptr, "nowhere"), 0);
  // Both calls returned 0, but the one with a null window was recorded nowhere.
  ASSERT_EQ(w.calls.size(), 1u);
  EXPECT_EQ(w.calls[0], "progress Connecting...");
}

TEST(Publishing, LocalFilesAreTheNonDirectories) {
  // A writable array, because mkdtemp puts the real name over the six X characters in place.
  char dir[] = "/tmp/netlistXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string d = dir;
  for (const char* name : {"/a", "/c"}) close(open((d + name).c_str(), O_CREAT | O_WRONLY, 0600));
  mkdir((d + "/b").c_str(), 0700);
  char** list = NET_ListLocalFiles(nullptr, (d + "/").c_str());
  ASSERT_NE(list, nullptr);
  std::vector<std::string> names;
  // The list ends with a null pointer, and the caller owns both the strings and the array.
  for (char** p = list; *p; ++p) {
    names.push_back(*p);
    free(*p);
  }
  free(list);
  // Directory entries come in no fixed order, so they are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{d + "/a", d + "/c"}));
  nettest::Alerts().clear();
  EXPECT_EQ(NET_ListLocalFiles(nullptr, (d + "/missing").c_str()), nullptr);
  EXPECT_EQ(nettest::Alerts(), std::vector<std::string>{"Unable to open local directory"});
  // The files and the inner directory go first, since rmdir removes only an empty directory.
  for (const char* name : {"/a", "/c"}) unlink((d + name).c_str());
  rmdir((d + "/b").c_str());
  rmdir(dir);
}

TEST(Publishing, AddressesWithAndWithoutCredentials) {
  char* out = nullptr;
  EXPECT_TRUE(NET_MakePublishAddress(&out, "ftp://old@h/dir/", "me", "p@ss"));
  // The new user replaces "old", and the @ in the password becomes %40, so the one @ left marks
  // the end of the credentials.
  EXPECT_STREQ(out, "ftp://me:p%40ss@h/dir/");
  // Without a user the password is dropped and the address stays as it was.
  EXPECT_TRUE(NET_MakePublishAddress(&out, "http://h/x", "", "secret"));
  EXPECT_STREQ(out, "http://h/x");
  EXPECT_FALSE(NET_MakePublishAddress(&out, "nothing", "me", ""));
  // On failure the result is an empty string, not null.
  EXPECT_STREQ(out, "");
  free(out);

  char *address = nullptr, *user = nullptr, *password = nullptr;
  EXPECT_TRUE(NET_SplitPublishAddress("ftp://me:p%40ss@h/dir/", &address, &user, &password));
  EXPECT_STREQ(address, "ftp://h/dir/");
  EXPECT_STREQ(user, "me");
  // Splitting undoes the escaping: p%40ss comes back as p@ss.
  EXPECT_STREQ(password, "p@ss");
  EXPECT_TRUE(NET_SplitPublishAddress("file://me@h/x", &address, &user, &password));
  // A file address is not split, so "me@" stays in it and the user comes back empty.
  EXPECT_STREQ(address, "file://me@h/x");
  EXPECT_STREQ(user, "");
  EXPECT_FALSE(NET_SplitPublishAddress("h/x", &address, &user, &password));
  free(address);
  free(user);
  free(password);
}

TEST(Publishing, UploadsGoToTheWindowAsAPost) {
  nettest::Window w;
  nettest::Opened().clear();
  auto list = [](std::initializer_list<const char*> items) {
    // The one extra zeroed slot is the null pointer that ends the list.
    char** out = static_cast<char**>(calloc(items.size() + 1, sizeof(char*)));
    size_t i = 0;
    for (const char* item : items) out[i++] = strdup(item);
    return out;
  };
  // Without a window nothing happens and the lists stay the caller's.
  char** files = list({"/a"});
  char** targets = list({"http://h/a"});
  NET_PublishFiles(nullptr, files, targets, nullptr, "http://h/", "u", "p", nullptr, nullptr);
  EXPECT_TRUE(nettest::Opened().empty());
  for (char** l : {files, targets}) {
    for (char** p = l; *p; ++p) free(*p);
    free(l);
  }
  uint8_t* modes = static_cast<uint8_t*>(calloc(1, 1));
  // With a window the lists pass to the callee, so the test does not free them as it did above.
  NET_PublishFiles(&w.cx, list({"/a"}), list({"http://h/a"}), modes, "http://h/", "u", "p", nullptr, &w);
  ASSERT_EQ(nettest::Opened().size(), 1u);
  URLRecord* r = nettest::Opened()[0];
  EXPECT_EQ(r->method, URL_POST);
  EXPECT_EQ(r->reloadMethod, 3);
  EXPECT_STREQ(r->uploadFiles[0], "/a");
  EXPECT_STREQ(r->uploadTargets[0], "http://h/a");
  EXPECT_STREQ(r->userName, "u");
  EXPECT_EQ(r->ownerData, &w);
  // The window's reference is the only one left: the publisher gave its own back.
  EXPECT_EQ(r->refCount, 1);
  // The test stands in for the window and has to give back the reference the window was handed.
  NET_ReleaseURLRecord(r);
}

TEST(Base64, StandardAlphabetAndPadding) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="}};
  for (const Case& c : cases) {
    char out[64];
    int n = NET_Base64Encode(reinterpret_cast<const uint8_t*>(c.in), out, static_cast<int32_t>(strlen(c.in)));
    EXPECT_STREQ(out, c.out);
    // The returned length leaves out the closing null: "fo" gives 4.
    EXPECT_EQ(n, static_cast<int>(strlen(c.out)));
  }
  // Long input stays on one line.
  std::string big(100, 'x');
  char out[200];
  NET_Base64Encode(reinterpret_cast<const uint8_t*>(big.data()), out, 100);
  // Each group of up to three bytes gives four characters: 100 bytes make 34 groups, so 136.
  EXPECT_EQ(strlen(out), 136u);
  EXPECT_EQ(strchr(out, '\n'), nullptr);
}

}  // namespace
