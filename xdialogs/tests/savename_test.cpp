// The names the save-as chooser offers for what is being saved.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/frontend/fealerts.h"
#include "xdialogs/xdcalls.h"

namespace {

TEST(SaveName, LastComponentCutAndCleaned) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"d/my file.htm?x", "my_file.htm"},
      {"http://host.example/a/b/page.html#top", "page.html"},
      {"http://host.example/dir/", ""},
      {"report (final).txt", "report__final_.txt"},
      {"x+y-z=1@[2]_.tar.gz", "x+y-z=1@[2]_.tar.gz"},
      {"caf\xc3\xa9.html", "caf__.html"},
      {"semi;colon|pipe", "semi_colon_pipe"},
      // A mail attachment's announced name: never the folder above, never
      // a hidden file beside the user's start-up files.
      {"..", ""},
      {"a/..", ""},
      {".", ""},
      {"...bashrc.sh", "bashrc.sh"},
      {"\x1b[31m.txt", "_[31m.txt"},
      {"archive..tar.gz", "archive..tar.gz"},
      {"", ""},
      {nullptr, ""},
      // A server's name (Content-Disposition or address) hides no file and
      // names no folder.
      {".profile", "profile"},
      {"http://h/..", ""},
      {"../..", ""},
      {"..\\..\\x.sh", "_.._x.sh"},
      {"...", ""},
      {"a/./.bashrc", "bashrc"},
      {"ok\x01\x1b[2J\r\n.txt", "ok__[2J__.txt"},
  };
  for (auto& k : cases) {
    char* name = fe_SuggestedSaveName(k.in);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name), k.out) << (k.in ? k.in : "(null)");
    free(name);
  }
}

// A name longer than a file system takes is cut to 255 bytes, keeping a
// short ending; a long ending is cut with the rest.
TEST(SaveName, ALongNameIsCutToWhatAFileSystemTakes) {
  struct {
    std::string in;
    std::string out;
  } cases[] = {
      {std::string(300, 'a') + ".tar.gz", std::string(252, 'a') + ".gz"},
      {std::string(300, 'b'), std::string(255, 'b')},
      {"c." + std::string(300, 'd'), "c." + std::string(253, 'd')},
      {std::string(255, 'e'), std::string(255, 'e')},
      {"http://h/" + std::string(250, 'f') + ".html?" + std::string(100, 'q'), std::string(250, 'f') + ".html"},
  };
  for (auto& k : cases) {
    char* name = fe_SuggestedSaveName(k.in.c_str());
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name), k.out) << k.in.size();
    free(name);
  }
}

}  // namespace
