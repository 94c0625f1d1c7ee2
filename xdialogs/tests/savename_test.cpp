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
      {"..", "__"},
      {"../..", "__"},
      {"a/..", "__"},
      {".", "_"},
      {".profile", "_profile"},
      {"...bashrc.sh", "___bashrc.sh"},
      {"\x1b[31m.txt", "_[31m.txt"},
      {"archive..tar.gz", "archive..tar.gz"},
      {"", ""},
      {nullptr, ""},
  };
  for (auto& k : cases) {
    char* name = fe_SuggestedSaveName(k.in);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name), k.out) << (k.in ? k.in : "(null)");
    free(name);
  }
}

}  // namespace
