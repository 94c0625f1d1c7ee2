// RunCommand: the child's standard input and output, and its exit status.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <string>
#include <vector>

namespace {

struct Case {
  std::vector<std::string> argv;
  std::string input;
  int status;
  std::string output;
};

TEST(RunCommand, PassesInputAndGivesOutputAndStatus) {
  // After -c and its script, sh takes the next argument as $0, so "arg zero" shows that a blank
  // does not split an argument. A program that cannot be found gives 127, as in a shell.
  const Case cases[] = {
      {{"/bin/sh", "-c", "tr a-z A-Z"}, "hello\n", 0, "HELLO\n"},
      {{"/bin/sh", "-c", "echo \"$0\"; exit 3", "arg zero"}, "", 3, "arg zero\n"},
      {{"sh", "-c", "cat; echo end"}, "from stdin ", 0, "from stdin end\n"},  // found on PATH
      {{"/nonexistent/program"}, "", 127, ""},
  };
  for (const Case& c : cases) {
    // Fresh for each case, because RunCommand appends to it.
    std::string out;
    EXPECT_EQ(cvtest::RunCommand(c.argv, &out, c.input), c.status) << c.argv[0];
    EXPECT_EQ(out, c.output) << c.argv[0];
  }
}

}  // namespace
