#include "tests/support/testsupport.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "preffixture.h"
#include "prefs/prefengine.h"

namespace {

const char kHeader[] = "// Corvanis User Preferences\n// This is a generated file!  Do not edit.\n\n";

using PrefWriter = PrefTableTest;

TEST_F(PrefWriter, SortedLinesUnderTheHeader) {
  cvtest::TempDir dir("prefs");
  PREF_WriteString("zeta.s", "last");
  PREF_WriteInt("alpha.i", -42);
  PREF_WriteBool("beta.b", false);
  PREF_WriteDefaultInt("same", 3);
  PREF_WriteInt("same", 3);                      // equal to the default: left out
  PREF_WriteDefaultString("only.default", "d");  // no user value: left out
  PREF_WriteDefaultBool("locked.b", true);
  PREF_Lock("locked.b");  // locked: written with its default
  PREF_WriteInt("local.i", 1);
  PREF_SetValue("local.i", PREF_IntValue(0), PREF_INT, PREF_SETLOCAL);
  std::string path = dir / "prefs.js";
  ASSERT_EQ(PREF_SaveUserFileAs(path.c_str()), 0);
  EXPECT_EQ(cvtest::ReadFile(path), std::string(kHeader) +
                                        "user_pref(\"alpha.i\", -42);\n"
                                        "user_pref(\"beta.b\", false);\n"
                                        "user_pref(\"local.i\", 1);\n"
                                        "user_pref(\"locked.b\", true);\n"
                                        "user_pref(\"zeta.s\", \"last\");\n");
  // The roaming file leaves out machine-local entries.
  std::string roam = dir / "liprefs.js";
  ASSERT_EQ(PREF_SaveRoamingFile(roam.c_str()), 0);
  EXPECT_EQ(cvtest::ReadFile(roam), std::string(kHeader) +
                                        "user_pref(\"alpha.i\", -42);\n"
                                        "user_pref(\"beta.b\", false);\n"
                                        "user_pref(\"locked.b\", true);\n"
                                        "user_pref(\"zeta.s\", \"last\");\n");
}

TEST_F(PrefWriter, EscapesNamesAndValuesAlike) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "plain"},
      {"a\"b", "a\\\"b"},
      {"back\\slash", "back\\\\slash"},
      {"line\nfeed", "line\\nfeed"},
      {"cr\rlf", "cr\\rlf"},
      {"\xe9t\xc3\xa9", "\xe9t\xc3\xa9"},
      {"\");evil();//", "\\\");evil();//"},
  };
  for (auto& c : cases) {
    char* e = PREF_EscapeString(c.in);
    EXPECT_STREQ(e, c.out);
    free(e);
  }
  EXPECT_EQ(PREF_EscapeString(nullptr), nullptr);

  cvtest::TempDir dir("prefs");
  PREF_WriteString("n\"a\nme", "v\\al\r\nue\"");
  std::string path = dir / "prefs.js";
  ASSERT_EQ(PREF_SaveUserFileAs(path.c_str()), 0);
  EXPECT_EQ(cvtest::ReadFile(path), std::string(kHeader) + "user_pref(\"n\\\"a\\nme\", \"v\\\\al\\r\\nue\\\"\");\n");
}

// Reads back one written line: the string literals as a script would read
// the two escapes the writer uses for quotes and backslashes and the two for
// line ends. Anything else makes the line unreadable.
bool ParseLine(const std::string& line, std::string* name, std::string* value, int* kind) {
  size_t p = 0;
  auto literal = [&](std::string* out) {
    if (line[p] != '"') return false;
    ++p;
    out->clear();
    while (p < line.size() && line[p] != '"') {
      char c = line[p++];
      if (c == '\n' || c == '\r') return false;
      if (c == '\\') {
        if (p >= line.size()) return false;
        char e = line[p++];
        if (e == 'n') c = '\n';
        else if (e == 'r') c = '\r';
        else if (e == '"' || e == '\\') c = e;
        else return false;
      }
      out->push_back(c);
    }
    if (p >= line.size()) return false;
    ++p;
    return true;
  };
  const std::string lead = "user_pref(";
  if (line.compare(0, lead.size(), lead) != 0) return false;
  p = lead.size();
  if (!literal(name)) return false;
  if (line.compare(p, 2, ", ") != 0) return false;
  p += 2;
  if (line[p] == '"') {
    if (!literal(value)) return false;
    *kind = PREF_STRING;
  } else {
    size_t end = line.find(')', p);
    if (end == std::string::npos) return false;
    *value = line.substr(p, end - p);
    *kind = (*value == "true" || *value == "false") ? PREF_BOOL : PREF_INT;
    p = end;
  }
  return line.substr(p) == ");";
}

// Random names and values with quotes, backslashes, line breaks and bytes
// above 0x7f: the writer puts each on one line of its own, sorted, with only
// the four escapes, and the script runtime reads the file back to the same
// table, which saves to the same bytes again.
TEST_F(PrefWriter, RandomEntriesRoundTripThroughTheScriptRuntime) {
  std::mt19937 rng(20261221);
  const char alphabet[] = "ab.\"\\\n\r ;()/*'\x80\xc3\xa9\xff\t=x_9\x01";
  auto randomText = [&](size_t maxLen) {
    std::string s;
    size_t n = rng() % maxLen;
    for (size_t i = 0; i < n; ++i) s += alphabet[rng() % (sizeof alphabet - 1)];
    return s;
  };
  struct Want {
    int kind;
    std::string value;  // as the file spells it
  };
  std::map<std::string, Want> want;
  for (int i = 0; i < 500; ++i) {
    std::string name = "r" + std::to_string(i) + randomText(14);
    unsigned pick = rng() % 3;
    if (pick == 0) {
      std::string v = randomText(48);
      ASSERT_GE(PREF_WriteString(name.c_str(), v.c_str()), 0);
      want[name] = {PREF_STRING, v};
    } else if (pick == 1) {
      int32_t v = (int32_t)rng();
      if (i == 1) v = INT32_MIN;
      if (i == 2) v = INT32_MAX;
      ASSERT_GE(PREF_WriteInt(name.c_str(), v), 0);
      want[name] = {PREF_INT, std::to_string(v)};
    } else {
      bool v = rng() & 1;
      ASSERT_GE(PREF_WriteBool(name.c_str(), v), 0);
      want[name] = {PREF_BOOL, v ? "true" : "false"};
    }
  }
  cvtest::TempDir dir("prefs");
  std::string path = dir / "prefs.js";
  ASSERT_EQ(PREF_SaveUserFileAs(path.c_str()), 0);
  const std::string written = cvtest::ReadFile(path);
  std::string text = written;
  ASSERT_EQ(text.compare(0, strlen(kHeader), kHeader), 0);
  text.erase(0, strlen(kHeader));
  size_t lines = 0, pos = 0;
  std::string prev;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    ASSERT_NE(nl, std::string::npos);
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    ++lines;
    EXPECT_EQ(line.find('\r'), std::string::npos);
    EXPECT_LT(prev, line);
    prev = line;
    std::string name, value;
    int kind;
    ASSERT_TRUE(ParseLine(line, &name, &value, &kind)) << line;
    ASSERT_TRUE(want.count(name)) << line;
    EXPECT_EQ(kind, want[name].kind);
    EXPECT_EQ(value, want[name].value);
  }
  EXPECT_EQ(lines, want.size());

  PREF_Cleanup();
  ASSERT_EQ(PREF_Init(path.c_str()), 1);
  EXPECT_TRUE(CapturedAlerts().empty()) << CapturedAlerts()[0];
  for (const auto& [name, w] : want) {
    ASSERT_EQ(PREF_GetType(name.c_str()), w.kind) << name;
    EXPECT_TRUE(pref_HasUserValue(pref_Find(name.c_str()))) << name;
    if (w.kind == PREF_STRING) {
      char* s = nullptr;
      ASSERT_EQ(PREF_ReadStringCopy(name.c_str(), &s), 0) << name;
      EXPECT_EQ(std::string(s), w.value) << name;
      free(s);
    } else if (w.kind == PREF_INT) {
      int32_t v = 0;
      ASSERT_EQ(PREF_ReadInt(name.c_str(), &v), 0) << name;
      EXPECT_EQ(std::to_string(v), w.value) << name;
    } else {
      bool v = false;
      ASSERT_EQ(PREF_ReadBool(name.c_str(), &v), 0) << name;
      EXPECT_EQ(v ? "true" : "false", w.value) << name;
    }
  }
  ASSERT_EQ(PREF_SaveUserFileAs((dir / "again.js").c_str()), 0);
  EXPECT_EQ(cvtest::ReadFile(dir / "again.js"), written);
}

// More names than the engine numbers literals in one script (16 bits): the
// file the writer makes reads back whole, and quickly.
TEST_F(PrefWriter, HundredThousandEntriesReadBackWhole) {
  constexpr int kCount = 100000;
  for (int i = 0; i < kCount; ++i) {
    std::string name = "many." + std::to_string(i);
    if (i % 2) ASSERT_GE(PREF_WriteString(name.c_str(), ("v" + std::to_string(i)).c_str()), 0);
    else ASSERT_GE(PREF_WriteInt(name.c_str(), i), 0);
  }
  cvtest::TempDir dir("prefs");
  std::string path = dir / "prefs.js";
  ASSERT_EQ(PREF_SaveUserFileAs(path.c_str()), 0);
  PREF_Cleanup();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(PREF_Init(path.c_str()), 1) << (CapturedAlerts().empty() ? "" : CapturedAlerts()[0]);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(CapturedAlerts().empty()) << CapturedAlerts()[0];
#if !defined(__SANITIZE_ADDRESS__)
  // Alone it reads in well under 2 s; the bound leaves room for a loaded
  // machine running every test at once, and still catches the quadratic
  // read (45 s for 30,000 lines). Sanitizers slow every step several times.
  EXPECT_LT(seconds, 8.0);
#endif
  std::printf("read %d entries in %.2f s\n", kCount, seconds);
  int found = 0;
  for (int i = 0; i < kCount; ++i) {
    std::string name = "many." + std::to_string(i);
    if (i % 2) {
      char* s = nullptr;
      if (PREF_ReadStringCopy(name.c_str(), &s) == 0 && s == "v" + std::to_string(i)) ++found;
      free(s);
    } else {
      int32_t v = -1;
      if (PREF_ReadInt(name.c_str(), &v) == 0 && v == i) ++found;
    }
  }
  EXPECT_EQ(found, kCount);
  // A piece that does not compile applies nothing of the file.
  std::string text = cvtest::ReadFile(path) + "user_pref(\"many.last\", ;\n";
  ASSERT_TRUE(cvtest::WriteFile(path, text));
  PREF_Cleanup();
  EXPECT_EQ(PREF_Init(path.c_str()), 0);
  EXPECT_EQ(pref_Find("many.0"), nullptr);
  EXPECT_FALSE(CapturedAlerts().empty());
}

// A shorter file with more names on each line passes the engine's literal
// limit as well: refused whole, it is read in pieces.
TEST_F(PrefWriter, DenseFileBeyondTheLiteralLimitReadsBack) {
  std::string text = "// dense\n";
  constexpr int kLines = 20000;
  for (int i = 0; i < kLines; ++i) {
    std::string n = std::to_string(i);
    text +=
        "user_pref(\"a." + n + "\", 1); user_pref(\"b." + n + "\", 2); user_pref(\"c." + n + "\", \"" + n + "\");\n";
  }
  cvtest::TempDir dir("prefs");
  std::string path = dir / "prefs.js";
  ASSERT_TRUE(cvtest::WriteFile(path, text));
  PREF_Cleanup();
  ASSERT_EQ(PREF_Init(path.c_str()), 1) << (CapturedAlerts().empty() ? "" : CapturedAlerts()[0]);
  EXPECT_TRUE(CapturedAlerts().empty());
  int32_t v = 0;
  EXPECT_EQ(PREF_ReadInt("a.0", &v), 0);
  EXPECT_EQ(PREF_ReadInt("b.19999", &v), 0);
  EXPECT_EQ(v, 2);
  char* s = nullptr;
  ASSERT_EQ(PREF_ReadStringCopy("c.12345", &s), 0);
  EXPECT_STREQ(s, "12345");
  free(s);
}

TEST_F(PrefWriter, ReplacesAtomicallyWithPrivateMode) {
  cvtest::TempDir dir("prefs");
  std::string path = dir / "prefs.js";
  ASSERT_TRUE(cvtest::WriteFile(path, "old contents\n"));
  chmod(path.c_str(), 0644);
  PREF_WriteInt("a", 1);
  ASSERT_EQ(PREF_SaveUserFileAs(path.c_str()), 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing but the file itself is left in the directory.
  DIR* d = opendir(dir.path().c_str());
  int entries = 0;
  while (dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) ++entries;
  closedir(d);
  EXPECT_EQ(entries, 1);

  // A target that cannot be replaced stays whole, and the error is told.
  std::string blocker = dir / "blocked";
  ASSERT_EQ(mkdir(blocker.c_str(), 0700), 0);
  ASSERT_TRUE(cvtest::WriteFile(blocker + "/keep", "x"));
  EXPECT_GT(PREF_SaveUserFileAs(blocker.c_str()), 0);
  EXPECT_EQ(cvtest::ReadFile(blocker + "/keep"), "x");
  EXPECT_EQ(PREF_SaveUserFileAs((dir / "no/such/dir/prefs.js").c_str()), ENOENT);
  EXPECT_EQ(PREF_SaveUserFileAs(nullptr), 0);
}

TEST_F(PrefWriter, ForgetsUnsavedPasswordsBeforeRoaming) {
  cvtest::TempDir dir("prefs");
  PREF_WriteString("mail.pop_password", "secret");
  PREF_WriteString("network.hosts.imap_servers", "one,two");
  PREF_WriteString("mail.imap.server.one.password", "p1");
  PREF_WriteBool("mail.imap.server.one.remember_password", true);
  PREF_WriteString("mail.imap.server.two.password", "p2");
  std::string roam = dir / "liprefs.js";
  ASSERT_EQ(PREF_SaveRoamingFile(roam.c_str()), 0);
  std::string text = cvtest::ReadFile(roam);
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_EQ(text.find("p2"), std::string::npos);
  EXPECT_NE(text.find("user_pref(\"mail.imap.server.one.password\", \"p1\");"), std::string::npos);
  // Left out of the roaming file only: the user file written after it at
  // exit still has what a protected local cache keeps.
  char* kept = nullptr;
  ASSERT_EQ(PREF_ReadStringCopy("mail.pop_password", &kept), 0);
  EXPECT_STREQ(kept, "secret");
  free(kept);
  std::string user = dir / "prefs.js";
  ASSERT_EQ(PREF_SaveUserFileAs(user.c_str()), 0);
  EXPECT_NE(cvtest::ReadFile(user).find("user_pref(\"mail.pop_password\", \"secret\");"), std::string::npos);
}

// The reading side: header rule, blocking and alerts.
using PrefReading = PrefModuleTest;

TEST_F(PrefReading, FirstLineIsKeptAndWrittenBackUnchanged) {
  cvtest::TempDir dir("prefs");
  const std::string first[] = {"user_pref(\"x\", 1);\n", "// mine\r\n", "// lone cr\r", "// no line end"};
  for (const std::string& line : first) {
    bool ended = line.back() == '\n' || line.back() == '\r';
    std::string body = ended ? line + "user_pref(\"y\", 2);\n" : line;
    PREF_EvalBuffer(body.data(), body.size(), "prefs.js", false, false, true);
    std::string path = dir / "out.js";
    ASSERT_EQ(PREF_SaveUserFileAs(path.c_str()), 0);
    std::string out = cvtest::ReadFile(path);
    std::string expectHead = line;
    if (!ended) expectHead += '\n';
    EXPECT_EQ(out.compare(0, expectHead.size(), expectHead), 0) << out;
    const std::string header = "// This is a generated file!  Do not edit.\n\n";
    EXPECT_EQ(out.compare(expectHead.size(), header.size(), header), 0) << out;
  }
}

TEST_F(PrefReading, OneByteFileIsAbsentAndSavingStaysAllowed) {
  cvtest::TempDir dir("prefs");
  std::string path = dir / "prefs.js";
  ASSERT_TRUE(cvtest::WriteFile(path, "x"));
  EXPECT_EQ(PREF_Init(path.c_str()), 0);
  EXPECT_TRUE(CapturedAlerts().empty());
  PREF_WriteInt("network.max_connections", 8);
  ASSERT_EQ(PREF_SaveUserFile(), 0);
  EXPECT_EQ(cvtest::ReadFile(path), std::string(kHeader) + "user_pref(\"network.max_connections\", 8);\n");
}

TEST_F(PrefReading, AnUnreadableFileIsNeverOverwritten) {
  cvtest::TempDir dir("prefs");
  std::string path = dir / "prefs.js";
  // Broken script text: whatever the engine, this file does not run.
  const std::string broken = "// header\nuser_pref(\"a\", 1);\nuser_pref(\"b\", ;\n";
  ASSERT_TRUE(cvtest::WriteFile(path, broken));
  EXPECT_EQ(PREF_Init(path.c_str()), 0);
  int32_t v;
  EXPECT_EQ(PREF_ReadInt("a", &v), PREF_ERROR);  // nothing of it applied
  ASSERT_EQ(CapturedAlerts().size(), 1u);
  EXPECT_EQ(CapturedAlerts()[0].rfind("An error occurred reading the startup configuration file.  Please contact "
                                      "your administrator.\n\n",
                                      0),
            0u);
  EXPECT_NE(CapturedAlerts()[0].find(path), std::string::npos);  // names the file
  PREF_WriteInt("network.max_connections", 8);
  EXPECT_EQ(PREF_SaveUserFile(), 0);
  EXPECT_EQ(PREF_SaveRoamingFile((dir / "liprefs.js").c_str()), 0);
  EXPECT_EQ(cvtest::ReadFile(path), broken);
  EXPECT_FALSE(cvtest::ReadFile(dir / "liprefs.js").size());
  // user.js does not block saving, and reads after the user file.
  EXPECT_EQ(PREF_ReadFileGlobal((dir / "missing.js").c_str()), PREF_ERROR);
}

TEST_F(PrefReading, ReportTextAndQuietSwitch) {
  ScriptErrorReport report{};
  report.filename = "/p/prefs.js";
  report.lineno = 3;
  report.linebuf = "user_pref(<b>\"x\", 1);";
  PREF_ReportScriptError(nullptr, "x is not defined", &report);
  PREF_ReportScriptError(nullptr, "bare", nullptr);
  ASSERT_EQ(CapturedAlerts().size(), 2u);
  const std::string lead =
      "An error occurred reading the startup configuration file.  Please contact your administrator.\n\n";
  EXPECT_EQ(CapturedAlerts()[0], lead + "/p/prefs.js, line 3: x is not defined. user_pref(b>\"x\", 1);");
  EXPECT_EQ(CapturedAlerts()[1], lead + "bare\n");
  setenv("NO_PREF_SPAM", "1", 1);
  PREF_Alert("hidden");
  unsetenv("NO_PREF_SPAM");
  EXPECT_EQ(CapturedAlerts().size(), 2u);
}

TEST_F(PrefReading, EvalBufferRestoresReporterAndNotification) {
  ScriptContext* cx = nullptr;
  ASSERT_EQ(PREF_ConfigContext(&cx), 1);
  ASSERT_NE(cx, nullptr);
  ScriptObject *global = nullptr, *config = nullptr;
  PREF_ConfigGlobal(&global);
  PREF_ConfigObject(&config);
  EXPECT_NE(global, nullptr);
  EXPECT_NE(config, nullptr);
  EXPECT_EQ(PREF_ConfigContext(nullptr), 0);
  PREF_SetNotify(false);
  PREF_EvalBuffer("pref(\"q\", 1);", 13, nullptr, true, false, false);
  EXPECT_TRUE(gPref.notify);                         // on afterwards, whatever it was
  EXPECT_EQ(prefeng_SetReporter(nullptr), nullptr);  // no reporter outside a file
}

// Round trip through the script runtime itself, once the engine runs
// source text: writer -> PREF_Init reading the file -> the same values.
TEST_F(PrefReading, WrittenFileReadsBackThroughTheScriptRuntime) {
  cvtest::TempDir dir("prefs");
  std::string path = dir / "prefs.js";
  PREF_WriteString("q.\"name\"\n", "va\\l\"ue\r\n\xe9");
  PREF_WriteInt("q.int", -2147483647 - 1);
  PREF_WriteBool("q.bool", true);
  ASSERT_EQ(PREF_SaveUserFileAs(path.c_str()), 0);
  PREF_Cleanup();
  ASSERT_EQ(PREF_Init(path.c_str()), 1);
  char* s = nullptr;
  ASSERT_EQ(PREF_ReadStringCopy("q.\"name\"\n", &s), 0);
  EXPECT_STREQ(s, "va\\l\"ue\r\n\xe9");
  free(s);
  int32_t i = 0;
  ASSERT_EQ(PREF_ReadInt("q.int", &i), 0);
  EXPECT_EQ(i, INT32_MIN);
}

// With a running engine: user.js after prefs.js, and the difference between
// a syntax error (nothing applied) and a run-time error (earlier lines kept).
TEST_F(PrefReading, UserScriptAfterUserFileAndErrorKinds) {
  cvtest::TempDir dir("prefs");
  std::string prefs = dir / "prefs.js", user = dir / "user.js";
  ASSERT_TRUE(cvtest::WriteFile(prefs, std::string(kHeader) + "user_pref(\"u.a\", 1);\nuser_pref(\"u.b\", 1);\n"));
  ASSERT_TRUE(cvtest::WriteFile(user, "with (PrefConfig) { user_pref(\"u.a\", 2); }\n"));
  ASSERT_EQ(PREF_Init(prefs.c_str()), 1);
  ASSERT_EQ(PREF_ReadFileGlobal(user.c_str()), 0);
  int32_t v = 0;
  ASSERT_EQ(PREF_ReadInt("u.a", &v), 0);
  EXPECT_EQ(v, 2);
  ASSERT_EQ(PREF_ReadInt("u.b", &v), 0);
  EXPECT_EQ(v, 1);

  // A call of a missing function on the third line: the lines before stay,
  // the alert names the file, and the file is not rewritten this run.
  PREF_Cleanup();
  CapturedAlerts().clear();
  const std::string runtimeError = "// x\nuser_pref(\"r.a\", 1);\nnoSuchFunction();\nuser_pref(\"r.b\", 1);\n";
  ASSERT_TRUE(cvtest::WriteFile(prefs, runtimeError));
  EXPECT_EQ(PREF_Init(prefs.c_str()), 0);
  EXPECT_EQ(PREF_ReadInt("r.a", &v), 0);
  EXPECT_EQ(PREF_ReadInt("r.b", &v), PREF_ERROR);
  ASSERT_EQ(CapturedAlerts().size(), 1u);
  EXPECT_NE(CapturedAlerts()[0].find(prefs), std::string::npos);
  EXPECT_EQ(PREF_SaveUserFile(), 0);
  EXPECT_EQ(cvtest::ReadFile(prefs), runtimeError);
}

}  // namespace
