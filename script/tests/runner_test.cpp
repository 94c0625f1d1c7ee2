// The jsrun runner: scripts given as text with a version print their
// output, their error reports with file and line, and exit non-zero on an
// error; -d prints regenerated source instead of running.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <string>
#include <vector>

namespace {

struct RunnerCase {
  std::vector<std::string> args;
  int status;
  const char* out;
};

TEST(Runner, TextInTextOut) {
  std::string jsrun = std::string(CV_BINARY_DIR) + "/script/jsrun";
  const RunnerCase cases[] = {
      {{"-e", "print(1 + 2, 'a' + 1)"}, 0, "3 a1\n"},
      {{"-v", "120", "-e", "print(1 == '1')"}, 0, "false\n"},
      {{"-v", "130", "-e", "print(1 == '1')"}, 0, "true\n"},
      {{"-r", "-e", "6 * 7"}, 0, "42\n"},
      {{"-e", "x = 1 y = 2"}, 1, "-e:1: missing ; before statement\nx = 1 y = 2\n......^\n"},
      {{"-e", "print(1)\nnothing"}, 1, "1\n-e:2: nothing is not defined\n"},
      {{"-d", "-e", "if (a) b = (c + d) * e"}, 0, "if (a) {\n    b = (c + d) * e;\n}\n"},
      {{"-v", "110", "-e", "export = 1; print(export)"}, 0, "1\n"},
  };
  for (const RunnerCase& c : cases) {
    std::vector<std::string> argv = {jsrun};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string out;
    int status = cvtest::RunCommand(argv, &out);
    EXPECT_EQ(status, c.status) << c.args.back();
    EXPECT_EQ(out, c.out) << c.args.back();
  }
}

}  // namespace
