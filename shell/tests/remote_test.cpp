/*
 * Checks the text side of remote commands as plain string work, with no X display opened. A
 * command is split into a name, arguments and a raise flag, the answer is built from that name and
 * those arguments, and a separate function turns an answer into an exit status and a message.
 * Another rewrite adds noraise to a command before it is parsed. The tests are tables of inputs
 * and expected results, so a new case is usually one more row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/shellint.h"

namespace {

// The word goes in as the last argument: a comma precedes it only when the list holds something
// other than blanks, and a bare name gains its parentheses.
TEST(RemoteCommand, NoRaiseRewriting) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"openURL(http://a/)", "openURL(http://a/, noraise)"},
      {"openURL(a, new-window)", "openURL(a, new-window, noraise)"},
      {"ping()", "ping(noraise)"},
      {"ping(  )", "ping(noraise)"},
      {"ping", "ping(noraise)"},
  };
  for (auto c : cases) EXPECT_EQ(fe_RemoteNoRaise(c.in), c.out) << c.in;
}

TEST(RemoteCommand, ParsingAndAnswer) {
  struct {
    const char* command;
    const char* name;
    std::vector<std::string> args;  // without the final "<remote>"
    // Both raise words are taken out of the arguments whatever their case, and the later one wins:
    // NoRaise, x, RAISE leaves just x and true.
    bool raise;
    const char* answer;
  } cases[] = {
      {"ping()", "ping", {}, true, "200 executed command: ping()"},
      {"ping", "ping", {}, true, "200 executed command: ping()"},
      {"  openURL ( http://a/ ,  new-window )  ",
       "openURL",
       {"http://a/", "new-window"},
       true,
       "200 executed command: openURL(http://a/, new-window)"},
      {"openURL(x, noraise)", "openURL", {"x"}, false, "200 executed command: openURL(x)"},
      {"openURL(NoRaise, x, RAISE)", "openURL", {"x"}, true, "200 executed command: openURL(x)"},
      {"f(a,,b)", "f", {"a", "", "b"}, true, "200 executed command: f(a, , b)"},
      {"f(a,)", "f", {"a"}, true, "200 executed command: f(a)"},
      {"f(a", "f", {"a"}, true, "200 executed command: f(a)"},
  };
  for (const auto& c : cases) {
    std::string name;
    std::vector<std::string> args;
    // Starts as false so that the rows expecting true show that the parser set it.
    bool raise = false;
    ASSERT_TRUE(fe_RemoteParse(c.command, &name, &args, &raise)) << c.command;
    EXPECT_EQ(name, c.name) << c.command;
    // Stops here on an empty list, since back() and end() - 1 below need at least one element.
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args.back(), "<remote>");
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.end() - 1), c.args) << c.command;
    EXPECT_EQ(raise, c.raise) << c.command;
    EXPECT_EQ(fe_RemoteAnswer(name, args), c.answer) << c.command;
  }
  std::string name;
  std::vector<std::string> args;
  bool raise;
  EXPECT_FALSE(fe_RemoteParse("   ", &name, &args, &raise));
  EXPECT_FALSE(fe_RemoteParse("(x)", &name, &args, &raise));
}

TEST(RemoteCommand, AnswerGrowsWithTheArguments) {
  // Any X client can write the command: 400 commas make 400 empty
  // arguments (the last one, not followed by a comma, is dropped), and the
  // answer holds them all.
  std::string command = "x(" + std::string(400, ',');
  std::string name;
  std::vector<std::string> args;
  bool raise;
  ASSERT_TRUE(fe_RemoteParse(command.c_str(), &name, &args, &raise));
  EXPECT_EQ(args.size(), 400u + 1);
  std::string answer = fe_RemoteAnswer(name, args);
  // 400 empty arguments are joined by 399 separators of two characters, and the closing
  // parenthesis adds one; the final "<remote>" is not printed.
  EXPECT_EQ(answer.size(), std::string("200 executed command: x(").size() + 399 * 2 + 1);
}

TEST(RemoteAnswer, ClientJudgement) {
  struct {
    const char* answer;
    // For 3xx to 5xx this is the first digit; 1xx and 2xx give 0, while an unknown class or a code
    // with no text after it gives 6.
    int status;
    bool more;
    const char* printed;
  } cases[] = {
      {"200 executed command: ping()", 0, false, ""},
      {"201 done, with a note", 0, false, "corvanis: done, with a note\n"},
      {"100 working", 0, true, "corvanis: working\n"},
      {"300 tell me more", 3, false, "corvanis: internal error: server wants more information?  (300 tell me more)\n"},
      {"401 nope", 4, false, "corvanis: nope\n"},
      {"509 internal error", 5, false, "corvanis: internal error\n"},
      {"600 what", 6, false, "corvanis: unrecognized _VELLUMO_RESPONSE from window 0x2a: 600 what\n"},
      {"200 ", 6, false, "corvanis: invalid data on _VELLUMO_RESPONSE property of window 0x2a.\n"},
  };
  for (auto c : cases) {
    std::string printed;
    bool more = false;
    EXPECT_EQ(fe_RemoteJudge(c.answer, 0x2a, &printed, &more), c.status) << c.answer;
    EXPECT_EQ(more, c.more) << c.answer;
    EXPECT_EQ(printed, c.printed) << c.answer;
  }
}

}  // namespace
