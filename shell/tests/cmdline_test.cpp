/*
 * Checks the shell's start-up helpers by calling them directly, without starting the program: the
 * early scan of the command line, the usage text, the turning of arguments into addresses, string
 * and path helpers, the choice of a document charset and the shared background context. The scan
 * tests go through one helper that builds an argument vector and hands back the scan's result; the
 * others mostly compare returned text or numbers with literal tables. The last two tests also read
 * process-wide variables, so they compare against the current values rather than fixed ones.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "shell/fe_front.h"
#include "shell/shellint.h"

namespace {

// Puts a program name in front as argv[0], so args holds just the options. The callers pass string
// literals, so an argument pointer kept in the result outlives the local argv array.
FePreScan Scan(std::vector<const char*> args) {
  std::vector<char*> argv{const_cast<char*>("corvanis")};
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  return fe_PreScanArgs(static_cast<int>(argv.size()), argv.data(), "corvanis");
}

// Each row is scanned on its own. An unknown option does not end the scan: "-bogus" is passed over
// and "-v" still gives Version. A "-remote" with nothing after it is reported as an empty command.
TEST(PreScan, OptionsInOrder) {
  struct Case {
    std::vector<const char*> args;
    FePreScan::Outcome outcome;
    const char* error;  // a part of the message, or ""
  } cases[] = {
      {{"-v"}, FePreScan::Version, ""},
      {{"--VERSION"}, FePreScan::Version, ""},
      {{"-remote"}, FePreScan::Error, "invalid `-remote' option \"\"\n"},
      {{"-remote", "-raise"}, FePreScan::Error, "invalid `-remote' option \"-raise\""},
      {{"-remote", "ping()", "-id", "0x20"}, FePreScan::Error, "must come before all `-remote'"},
      {{"-id", "0x20", "-id", "1"}, FePreScan::Error, "only one `-id'"},
      {{"-id", "12abc"}, FePreScan::Error, "invalid `-id' option \"12abc\""},
      // An earlier error hides a later one.
      {{"-id", "x", "-id", "0x1"}, FePreScan::Error, "invalid `-id' option \"x\""},
      {{"-id", "0x2a", "-remote", "ping()"}, FePreScan::Continue, ""},
      {{"-bogus", "-v"}, FePreScan::Version, ""},
      {{"-java", "Foo"}, FePreScan::Java, ""},
  };
  for (const Case& c : cases) {
    FePreScan r = Scan(c.args);
    std::string joined;
    for (const char* a : c.args) joined += std::string(a) + " ";
    EXPECT_EQ(r.outcome, c.outcome) << joined;
    // Searching for "" succeeds at position 0, so rows without an expected message check the
    // outcome alone.
    EXPECT_NE(r.error.find(c.error), std::string::npos) << joined << ": " << r.error;
  }
}

TEST(PreScan, RemoteCommandsRaiseMarkersAndRestartArguments) {
  FePreScan r = Scan({"-noraise", "-remote", "a()", "-geometry", "10x10", "--raise", "-remote", "b()", "-guest",
                      "-broadwicker", "-id", " 42 ", "x.html"});
  EXPECT_EQ(r.outcome, FePreScan::Error);  // -id after -remote
  // The same options with "-id" moved to the front are accepted, and the blanks around 42 do no
  // harm.
  r = Scan({"-id", " 42 ", "-noraise", "-remote", "a()", "-geometry", "10x10", "--raise", "-remote", "b()", "-guest",
            "-broadwicker", "x.html"});
  ASSERT_EQ(r.outcome, FePreScan::Continue) << r.error;
  // Raise markers share one list with the commands, in the order given, so each keeps its place
  // before the command it precedes; "--raise" is stored as "-raise".
  EXPECT_EQ(r.remote, (std::vector<std::string>{"-noraise", "a()", "-raise", "b()"}));
  EXPECT_EQ(r.window, 42u);
  EXPECT_TRUE(r.guest);
  EXPECT_TRUE(r.broadwicker);
  std::vector<std::string> restart(r.restart.begin(), r.restart.end());
  // The restart list leaves out the window id, the remote commands, the raise markers and
  // "-broadwicker", but keeps "-guest" even though it also sets a flag.
  EXPECT_EQ(restart, (std::vector<std::string>{"-geometry", "10x10", "-guest", "x.html"}));
}

TEST(Usage, LayoutOfTheOptionLines) {
  std::string text = fe_UsageText("corvanis");
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_GT(lines.size(), 60u);
  EXPECT_NE(lines[0].find("Corvanis 4.73"), std::string::npos);
  EXPECT_EQ(lines[1], "usage: corvanis [ options ... ]");
  // Every description starts at column 34; a longer option is followed by
  // two blanks and its continuation lines keep that column.
  auto find = [&](const std::string& start) {
    // Returns the first line that begins with start, or lines.size() if there is none; the
    // ASSERT_LT checks below stop on that value before it is used as an index.
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].rfind(start, 0) == 0) return i;
    return lines.size();
  };
  size_t help = find("       -help");
  ASSERT_LT(help, lines.size());
  // Seven blanks and "-help" make 12 characters, so 21 blanks follow to reach column 34.
  EXPECT_EQ(lines[help], "       -help" + std::string(33 - 12, ' ') + "to show this message.");
  size_t ncols = find("       -ncols <N>");
  ASSERT_LT(ncols + 1, lines.size());
  EXPECT_EQ(lines[ncols + 1], std::string(33, ' ') + "number of colors to allocate for images.");
  size_t stacking = find("       -dont-force-window-stacking");
  ASSERT_LT(stacking + 2, lines.size());
  // This option ends at character 34, past the column, so its text starts after 36 characters and
  // the continuation lines are indented by 36 rather than 33.
  EXPECT_EQ(lines[stacking], "       -dont-force-window-stacking  Ignore the alwaysraised, alwayslowered ");
  EXPECT_EQ(lines[stacking + 1], std::string(36, ' ') + "and z-lock JavaScript window.open() ");
  EXPECT_EQ(lines[stacking + 2], std::string(36, ' ') + "attributes.");
  EXPECT_EQ(lines[find("       -no-irix-session-management")], "       -no-irix-session-management");
  EXPECT_NE(
      text.find("       -no-install" + std::string(33 - 18, ' ') + "to use the default colormap.\n\n       -ncols"),
      std::string::npos);
  EXPECT_NE(text.find("Same as -discussions.\n\n\n       Arguments which are not switches"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
}

// Relative paths gain the current directory, while full addresses pass unchanged. In a path "#"
// becomes %23, "?" %3F and "%" %25, but a blank stays a blank. An empty argument succeeds with an
// empty address.
TEST(StartupArguments, AddressesOfCommandLineArguments) {
  char cwd[1024];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  struct {
    const char* arg;
    std::string address;
  } cases[] = {
      {"x.html", std::string("file:") + cwd + "/x.html"},
      {"sub/x.html", std::string("file:") + cwd + "/sub/x.html"},
      {"/tmp/a b.html", "file:/tmp/a b.html"},
      // A path's "#", "?" and "%" are its own.
      {"/tmp/r #3?%.html", "file:/tmp/r %233%3F%25.html"},
      {"r #3.html", std::string("file:") + cwd + "/r %233.html"},
      {"http://h/x", "http://h/x"},
      {"mailto:kim@example.com", "mailto:kim@example.com"},
      {"localhost", "localhost"},  // a host name the resolver knows
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string address;
    ASSERT_TRUE(fe_ArgumentAddress(c.arg, &address)) << c.arg;
    EXPECT_EQ(address, c.address) << c.arg;
  }
}

TEST(Helpers, TextAndPathHelpers) {
  struct {
    const char* in;
    const char* out;
  } trims[] = {{"  a b  ", "a b"}, {"\t\n", ""}, {"x", "x"}, {" \xe9 ", "\xe9"}};
  for (auto t : trims) {
    // The input is copied because a literal must not be written to, and trimming takes a writable
    // buffer. The byte 0xe9 has its high bit set and must not be taken for a blank.
    char buffer[32];
    std::strcpy(buffer, t.in);
    EXPECT_STREQ(fe_TrimBlanks(buffer), t.out);
  }
  EXPECT_EQ(fe_TrimBlanks(nullptr), nullptr);
  EXPECT_TRUE(fe_EndsWith("a.html", ".html"));
  EXPECT_TRUE(fe_EndsWith("a", nullptr));
  EXPECT_FALSE(fe_EndsWith(nullptr, "a"));
  EXPECT_STREQ(fe_BaseName("/a/b/c.txt"), "c.txt");
  for (auto [name, mode] : {std::pair{"True", 1}, {"dither", 1}, {"FALSE", 0}, {"ClosestColor", 0}, {"Auto", 2}})
    EXPECT_EQ(fe_DitherMode(name), mode) << name;
  // The caller owns both the strings and the array, which ends with a null pointer; each result is
  // freed before lines is used again.
  auto freeLines = [](char** lines) {
    for (char** l = lines; l && *l; ++l) free(*l);
    free(lines);
  };
  char** lines = nullptr;
  // Trimmed splitting drops lines that are empty or only blanks, leaving "a" and "b" of four.
  EXPECT_EQ(fe_SplitTrimmedLines(" a \n\n  \nb", &lines), 2);
  EXPECT_STREQ(lines[0], "a");
  EXPECT_STREQ(lines[1], "b");
  EXPECT_EQ(lines[2], nullptr);
  freeLines(lines);
  // Plain splitting keeps the empty middle line, and the final newline does not start a fourth.
  EXPECT_EQ(fe_SplitLines("a\n\nb\n", &lines), 3);
  EXPECT_STREQ(lines[1], "");
  freeLines(lines);
  EXPECT_FALSE(fe_PathExists(""));
  EXPECT_TRUE(fe_PathIsDir("/"));
}

// The context's own charset wins over the one in its front-end data, which wins over the global
// default. Zero means unset, so the zeroed structs fall through to the next choice.
TEST(Charsets, DocumentCharsetPrecedence) {
  ViewContext c{};
  FrontEndViewData fe{};
  EXPECT_EQ(FE_DocCharsetOf(nullptr), fe_defaultDocCharset);
  EXPECT_EQ(FE_DocCharsetOf(&c), fe_defaultDocCharset);
  c.feData = &fe;
  fe.docCharset = 260;
  EXPECT_EQ(FE_DocCharsetOf(&c), 260);
  c.charset.docCharset = 290 | 0x800;
  // The 0x800 bit comes back with the number: 290 + 2048 = 2338, not masked to 290.
  EXPECT_EQ(FE_DocCharsetOf(&c), 290 | 0x800);
  EXPECT_EQ(FE_LocaleCharsetID(1), fe_localeCharset);
  EXPECT_EQ(FE_LocaleCharsetID(3), 0);
}

TEST(Contexts, BackgroundContextIsMadeOnce) {
  ViewContext* a = FE_BackgroundContext();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(FE_BackgroundContext(), a);
  EXPECT_EQ(a->type, VC_Dialog);
  EXPECT_EQ(a->convertPixX, 1);
  EXPECT_FALSE(fe_ContextIsLive(a));
  // The least slot table: spare queries answer 0, alerts on the notifier are
  // dropped, and the busy count follows raise and lower.
  EXPECT_EQ(a->ops->spareQueryA(a) + a->ops->spareQueryB(a) + a->ops->spareQueryC(a), 0);
  // The count is shared by the whole process, so the test measures the change from its present
  // value.
  int before = fe_netBusyCount;
  a->ops->raiseNetBusy(a);
  EXPECT_EQ(fe_netBusyCount, before + 1);
  a->ops->lowerNetBusy(a);
  EXPECT_EQ(fe_netBusyCount, before);
}

}  // namespace
