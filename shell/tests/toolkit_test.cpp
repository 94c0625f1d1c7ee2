// The toolkit's opening with the start-up atoms asked for together: the same
// command line left to the caller and given to the shell as XtOpenApplication
// leaves and gives, the atoms answered from Xlib's cache afterwards, and the
// toolkit's own message when the display does not open.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xlib.h>

#include "shell/shellint.h"

namespace {

XrmOptionDescRec g_options[] = {
    {const_cast<char*>("-flag"), const_cast<char*>("*flag"), XrmoptionNoArg, const_cast<char*>("True")},
    {const_cast<char*>("-word"), const_cast<char*>("*word"), XrmoptionSepArg, nullptr},
};

const char* g_fallback[] = {"*word: fallen",
                            "! a comment line",
                            "*one: fallback",
                            "*two: fallback",
                            "Corvanis*three: fallback, by class",
                            "*Sample.four: fallback, deeper",
                            "*five:\\tescaped\\nvalue",
                            "",
                            "*six: fallback",
                            "*six: fallback again",
                            "*nine: one\\n\\\n two",
                            "*ten: first line\nnot: a resource",
                            nullptr};

// Resources read back after the opening, from the fallback, the command
// line, the user's file or an app-defaults file.
const char* const g_samples[] = {"one",   "two",   "three", "sample.four", "five", "six",
                                 "seven", "eight", "nine",  "ten",         "not"};

struct Opened {
  std::vector<std::string> left;    // the caller's argv afterwards
  std::vector<std::string> shell;   // the shell's XtNargv
  std::vector<std::string> values;  // g_samples, "-" when not set
  std::string word;                 // a resource from the options or the fallback
};

Opened OpenHere(bool ours, const std::string& display, std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(words.size());
  XtAppContext app = nullptr;
  setenv("DISPLAY", display.c_str(), 1);
  Widget top = ours ? fe_OpenApplication(&app, "Corvanis", g_options, XtNumber(g_options), &argc, argv.data(),
                                         const_cast<String*>(g_fallback), applicationShellWidgetClass)
                    : XtOpenApplication(&app, "Corvanis", g_options, XtNumber(g_options), &argc, argv.data(),
                                        const_cast<String*>(g_fallback), applicationShellWidgetClass, nullptr, 0);
  Opened out;
  for (int i = 0; i < argc; ++i) out.left.push_back(argv[static_cast<size_t>(i)]);
  int shellArgc = 0;
  char** shellArgv = nullptr;
  XtVaGetValues(top, XtNargc, &shellArgc, XtNargv, &shellArgv, nullptr);
  for (int i = 0; i < shellArgc; ++i) out.shell.push_back(shellArgv[i]);
  char* word = nullptr;
  XtResource r = {const_cast<char*>("word"),
                  const_cast<char*>("Word"),
                  const_cast<char*>(XtRString),
                  sizeof(char*),
                  0,
                  const_cast<char*>(XtRImmediate),
                  nullptr};
  XtGetApplicationResources(top, &word, &r, 1, nullptr, 0);
  out.word = word ? word : "";
  char *name = nullptr, *cls = nullptr;
  XtGetApplicationNameAndClass(XtDisplay(top), &name, &cls);
  for (const char* sample : g_samples) {
    std::string n = std::string(name) + "." + sample, c = std::string(cls) + ".Sample.X";
    char* type = nullptr;
    XrmValue value = {0, nullptr};
    bool set = XrmGetResource(XtDatabase(XtDisplay(top)), n.c_str(), c.c_str(), &type, &value) && value.addr;
    out.values.push_back(set ? value.addr : "-");
  }
  return out;
}

// Each opening in a process of its own, as the program opens the toolkit
// once: Motif keeps (and, per further application shell, loses) records of
// every display it has seen.
Opened Open(bool ours, const std::string& display, const std::vector<std::string>& words,
            const std::vector<std::pair<std::string, std::string>>& env = {}) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    Opened o = OpenHere(ours, display, words);
    std::string text;
    for (const auto* list : {&o.left, &o.shell, &o.values}) {
      for (const std::string& w : *list) text += w + '\x1f';
      text += '\x1e';
    }
    text += o.word;
    if (write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  Opened out;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return out;
  size_t at = 0;
  for (auto* list : {&out.left, &out.shell, &out.values}) {
    size_t end = text.find('\x1e', at);
    for (size_t i = at; i < end;) {
      size_t sep = text.find('\x1f', i);
      list->push_back(text.substr(i, sep - i));
      i = sep + 1;
    }
    at = end + 1;
  }
  out.word = text.substr(at);
  return out;
}

class Toolkit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xvfb_.Start()) GTEST_SKIP() << "no Xvfb";
  }
  cvtest::Xvfb xvfb_;
};

TEST_F(Toolkit, CommandLinesAsTheToolkitsOwnOpening) {
  const std::vector<std::vector<std::string>> lines = {
      {"corvanis"},
      {"corvanis", "-flag", "file.html"},
      {"corvanis", "-word", "given", "-xrm", "*other: 1", "a", "b"},
      {"corvanis", "-name", "other", "-word"},  // an option missing its value stays
  };
  for (const auto& line : lines) {
    Opened plain = Open(false, xvfb_.display(), line);
    Opened ours = Open(true, xvfb_.display(), line);
    EXPECT_EQ(ours.left, plain.left) << line.size();
    EXPECT_EQ(ours.shell, plain.shell) << line.size();
    EXPECT_EQ(ours.shell, line);
    EXPECT_EQ(ours.word, plain.word) << line.size();
  }
}

// The fallback resources read back as the toolkit's own opening leaves them:
// under the command line's and the user's file's, and not at all beside an
// app-defaults file.
TEST_F(Toolkit, FallbackResourcesAsTheToolkitsOwnOpening) {
  cvtest::TempDir dir("fallback");
  ASSERT_TRUE(cvtest::WriteFile(dir / "user", "*two: user file\n*seven: user file\ncorvanis.three: user, by name\n"));
  ASSERT_TRUE(cvtest::WriteFile(dir / "app/Corvanis", "*eight: app defaults\n"));
  ASSERT_TRUE(cvtest::WriteFile(dir / "empty/Corvanis", ""));
  // No user file of this machine's: an empty one.
  ASSERT_TRUE(cvtest::WriteFile(dir / "none", ""));
  using Env = std::vector<std::pair<std::string, std::string>>;
  const Env noFiles = {{"XENVIRONMENT", dir / "none"}, {"XFILESEARCHPATH", dir / "nowhere/%N"}};
  const struct Case {
    std::vector<std::string> line;
    Env env;
    std::vector<std::string> expected;  // g_samples
  } cases[] = {
      {{"corvanis"},
       noFiles,
       {"fallback", "fallback", "fallback, by class", "fallback, deeper", "tescaped\nvalue", "fallback again", "-", "-",
        "one\n two", "first line", "-"}},
      {{"corvanis", "-xrm", "*one: command line", "-xrm", "*sample.four: command line"},
       noFiles,
       {"command line", "fallback", "fallback, by class", "command line", "tescaped\nvalue", "fallback again", "-", "-",
        "one\n two", "first line", "-"}},
      {{"corvanis"},
       {{"XENVIRONMENT", dir / "user"}, {"XFILESEARCHPATH", dir / "nowhere/%N"}},
       {"fallback", "user file", "user, by name", "fallback, deeper", "tescaped\nvalue", "fallback again", "user file",
        "-", "one\n two", "first line", "-"}},
      {{"corvanis"},
       {{"XENVIRONMENT", dir / "none"}, {"XFILESEARCHPATH", dir / "app/%N"}},
       {"-", "-", "-", "-", "-", "-", "-", "app defaults", "-", "-", "-"}},
      {{"corvanis"},
       {{"XENVIRONMENT", dir / "none"}, {"XFILESEARCHPATH", dir / "empty/%N"}},
       {"-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"}},
  };
  for (const Case& c : cases) {
    Opened plain = Open(false, xvfb_.display(), c.line, c.env);
    Opened ours = Open(true, xvfb_.display(), c.line, c.env);
    ASSERT_EQ(plain.values.size(), std::size(g_samples)) << c.env[1].second;
    EXPECT_EQ(plain.values, c.expected) << c.env[1].second << " " << c.line.size();
    EXPECT_EQ(ours.values, plain.values) << c.env[1].second << " " << c.line.size();
    EXPECT_EQ(ours.word, plain.word);
  }
}

TEST_F(Toolkit, StartupAtomsComeFromTheCacheAfterwards) {
  Display* d = XOpenDisplay(xvfb_.display().c_str());
  ASSERT_NE(d, nullptr);
  fe_InternStartupAtoms(d);
  ASSERT_GT(fe_StartupAtomCount(), 0);
  unsigned long before = XNextRequest(d);
  Display* other = XOpenDisplay(xvfb_.display().c_str());
  ASSERT_NE(other, nullptr);
  for (const char* name :
       {"_MOTIF_DEFAULT_BINDINGS", "WM_LOCALE_NAME", "WM_CLIENT_LEADER", "WM_SAVE_YOURSELF", "_VELLUMO_URL"}) {
    Atom cached = XInternAtom(d, name, False);
    EXPECT_EQ(cached, XInternAtom(other, name, True)) << name;
    EXPECT_NE(cached, static_cast<Atom>(None)) << name;
  }
  EXPECT_EQ(XNextRequest(d), before) << "an atom was asked of the server again";
  XCloseDisplay(other);
  XCloseDisplay(d);
}

// The message names the display tried, as the toolkit's opening does: the
// command line's -display (abbreviated too), else DISPLAY. The numbers lie
// far above what the test Xvfbs take (each takes the first free number, so
// a parallel suite climbs past 1000), so no test ever serves one.
// A resource line ends at a newline not continued by a backslash: a label
// of two lines writes its break as backslash and n, or its second line is lost.
TEST(FallbackText, EveryNewlineInAResourceIsAContinuation) {
  for (const char** line = fe_fallbackResources; *line; ++line) {
    std::string text = *line;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
      EXPECT_TRUE(at > 0 && text[at - 1] == '\\') << text.substr(0, at);
  }
}

TEST(ToolkitDeath, NoDisplayGivesTheToolkitsMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    std::vector<std::string> words;
    const char* message;
  } cases[] = {
      {{"corvanis"}, "Can't open display: :59999"},
      {{"corvanis", "-display", ":59997"}, "Can't open display: :59997"},
      {{"corvanis", "-disp", ":59996"}, "Can't open display: :59996"},
      {{"corvanis", "-xrm", "*word: x", "-display", ":59995", "left"}, "Can't open display: :59995"},
  };
  for (const auto& c : cases) {
    for (bool ours : {false, true})
      EXPECT_EXIT(OpenHere(ours, ":59999", c.words), ::testing::ExitedWithCode(1), c.message) << c.words.back();
  }
}

}  // namespace
