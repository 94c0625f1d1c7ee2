// Scanner: numbers and their radix rules, string escapes, keywords by
// language version, regular-expression literals, comments, line pieces and
// errors.
#include "script/tests/compiler_fixture.h"

#include <cmath>

namespace {

using scripttest::ScriptEngine;

// Tokens of src as text: kinds with their values, then any reports.
std::string scanWith(ScriptEngine& e, const std::string& src, bool regexp) {
  // Reports gather in shared storage, so whatever an earlier scan left there is dropped before
  // this one's are added to the result.
  scripttest::collected().clear();
  std::u16string chars = scripttest::widen(src);
  // Taken before the scanner starts and released after it ends, so what the scan takes from
  // tempPool goes back and repeated scans on one engine don't pile up.
  ArenaMark mark = js_ArenaMark(&e.cx->tempPool);
  ScriptScanner* ts =
      js_StartScanner(e.cx, reinterpret_cast<const ScriptChar*>(chars.data()), chars.size(), "scan.js", 1, nullptr);
  std::string out;
  // The bound keeps a scanner that fails to advance from hanging the test; a source of more than
  // 50 tokens would come out without its "end".
  for (int n = 0; n < 50; ++n) {
    // The flag holds for a single call: it makes a slash at the start of this token open a regular
    // expression, and is cleared at once, then set again for the next token.
    if (regexp) ts->flags |= TSF_REGEXP;
    int32_t tt = js_ScanToken(e.cx, ts);
    ts->flags &= ~TSF_REGEXP;
    if (!out.empty()) out += " ";
    const ScriptToken& t = ts->token;
    switch (tt) {
      case TokNumber: {
        char buf[64];
        // Seventeen significant digits tell any two doubles apart, so a rounding error in the last
        // place shows, while 0.02 still prints as "0.02".
        std::snprintf(buf, sizeof buf, "num:%.17g", t.dval);
        out += buf;
        break;
      }
      case TokName: out += "name:" + scripttest::narrow(js_AtomString(t.atom)); break;
      case TokString: out += "str:" + scripttest::narrow(js_AtomString(t.atom)); break;
      case TokReserved: out += "reserved:" + scripttest::narrow(js_AtomString(t.atom)); break;
      case TokObject: {
        // A regular expression comes back as an object held by an atom, so the text gives its
        // class name and not its source.
        ScriptObject* re = js_ValueToObject(js_AtomKey(t.atom));
        out += std::string("regexp:") + js_GetClass(re)->name;
        break;
      }
      case TokNewline: out += "nl@" + std::to_string(t.begin.line); break;
      case TokError: out += "error"; break;
      case TokEnd: out += "end"; break;
      default: out += "tok" + std::to_string(tt); break;
    }
    // TokEnd and the error token both stop the loop, which is why an expected text with "error"
    // has no token after it.
    if (tt <= TokEnd) break;
  }
  js_EndScanner(e.cx, ts);
  js_ArenaRelease(&e.cx->tempPool, mark);
  std::string errors = scripttest::collected();
  // Drops the last character of the collected text, so a single report reads " | E:missing
  // exponent" with nothing trailing.
  return errors.empty() ? out : out + " | " + errors.substr(0, errors.size() - 1);
}

// Gives each test its own engine, opened with the default version. The scans within one test share
// it, so the rows of a table also run one after another on the same context.
class ScannerTest : public ::testing::Test {
 protected:
  ScriptEngine e;
  void SetUp() override { ASSERT_TRUE(e.open()); }
  void TearDown() override { e.close(); }
  std::string scan(const std::string& src, bool regexp = false) { return scanWith(e, src, regexp); }
};

// One source and its expected text in the form scanWith builds: tokens parted by spaces, then " |
// " and the reports if there were any.
struct ScanCase {
  const char* src;
  const char* tokens;
};

// A leading zero means octal if the next digit allows it: 017 is 1*8+7 = 15, and 0789 stops at the
// 8, giving 7 and then 89. With 08 and 09.5 the digit after the zero isn't octal, so they are read
// as decimal. Seventeen hex F digits exceed a double's precision and round to 2^68. A name may
// follow a number directly, as in 3in.
TEST_F(ScannerTest, NumbersAndRadixRules) {
  const ScanCase cases[] = {
      {"0x1F", "num:31 end"},
      {"017", "num:15 end"},
      {"08", "num:8 end"},
      {"09.5", "num:9.5 end"},
      {"0789", "num:7 num:89 end"},
      {".5", "num:0.5 end"},
      {"1.", "num:1 end"},
      {"1e3 2E-2", "num:1000 num:0.02 end"},
      {"1e", "error | E:missing exponent"},
      {"0xFFFFFFFFFFFFFFFFF", "num:2.9514790517935283e+20 end"},
      {"3in", "num:3 tok47 end"},
  };
  for (const ScanCase& c : cases) EXPECT_EQ(scan(c.src), c.tokens) << c.src;
}

// An octal escape stops before it would pass 255: \400 would be 256, so \40 gives a space and the
// 0 stays as text. Hex and Unicode escapes with too few digits lose just the backslash, so \x4
// becomes x4. A raw line end inside the quotes counts as unterminated.
TEST_F(ScannerTest, StringEscapes) {
  const ScanCase cases[] = {
      {R"("\101")", "str:A end"},
      {R"("\400")", "str: 0 end"},
      {R"("\x4")", "str:x4 end"},
      {R"("\x41\u0041\u12")", "str:AAu12 end"},
      {R"('a\'b')", "str:a'b end"},
      {R"("\b\f\n\r\t\v")", "str:\b\f\n\r\t\v end"},
      {"\"abc", "error | E:unterminated string literal"},
      {"'ab\ncd'", "error | E:unterminated string literal"},
  };
  for (const ScanCase& c : cases) EXPECT_EQ(scan(c.src), c.tokens) << c.src;
}

TEST_F(ScannerTest, CommentsOperatorsAndSharps) {
  const ScanCase cases[] = {
      {"a<!-- rest\nb", "name:a name:b end"},
      {"a <! b", "name:a tok19 tok25 name:b end"},
      {"a /* x /* y */ b", "name:a name:b end | E:nested comment"},
      {"a /* x /*/ b", "name:a name:b end"},
      {"a /* open", "name:a error | E:unterminated comment"},
      {"a // c\nb", "name:a name:b end"},
      {">>>= >>> >>= === !== <<=", "tok10 tok20 tok10 tok18 tok18 tok10 end"},
      {"#1= #2#", "tok53 tok54 end"},
      {"#65536=", "error | E:overlarge sharp variable number"},
      {"#1 ", "error | E:illegal character"},
      {"@", "error | E:illegal character"},
      {"\xa0", "error | E:illegal character"},
  };
  for (const ScanCase& c : cases) EXPECT_EQ(scan(c.src), c.tokens) << c.src;
}

// The same text is scanned both ways: with the flag the escaped slash stays inside the literal;
// without it the first slash is an operator and the backslash is illegal.
TEST_F(ScannerTest, RegularExpressionLiteralsOnlyWhereExpected) {
  EXPECT_EQ(scan("/a\\/b/gi", true), "regexp:RegExp end");
  EXPECT_EQ(scan("/a\\/b/gi", false), "tok24 name:a error | E:illegal character");
  EXPECT_EQ(scan("/a/x", true), "error | E:invalid flag after regular expression");
  EXPECT_EQ(scan("/abc\n/", true), "error | E:unterminated regular expression literal");
}

// Calls the scanner directly because scanWith stops at the first error. Neither a push-back nor a
// further call gets past the "@" to the names behind it.
TEST_F(ScannerTest, ErrorIsSticky) {
  std::u16string chars = u"@ a b";
  ScriptScanner* ts =
      js_StartScanner(e.cx, reinterpret_cast<const ScriptChar*>(chars.data()), chars.size(), nullptr, 1, nullptr);
  EXPECT_EQ(js_ScanToken(e.cx, ts), TokError);
  js_PushBackToken(ts);
  EXPECT_EQ(js_ScanToken(e.cx, ts), TokError);
  EXPECT_EQ(js_ScanToken(e.cx, ts), TokError);
  js_EndScanner(e.cx, ts);
}

TEST_F(ScannerTest, LineEndingsAndLongLines) {
  EXPECT_EQ(scan("a\r\nb"), "name:a name:b end");
  // Newline tokens carry the line they end; CR alone ends a line too.
  std::u16string chars = u"a\rb\r\nc";
  ScriptScanner* ts =
      js_StartScanner(e.cx, reinterpret_cast<const ScriptChar*>(chars.data()), chars.size(), nullptr, 1, nullptr);
  // Line ends are skipped without this flag, as the scan above shows; with it they come back as
  // tokens.
  ts->flags |= TSF_NEWLINES;
  std::vector<std::pair<int, unsigned>> seen;
  for (int tt; (tt = js_ScanToken(e.cx, ts)) > TokEnd;) seen.push_back({tt, ts->token.begin.line});
  std::vector<std::pair<int, unsigned>> expected = {
      {TokName, 1}, {TokNewline, 1}, {TokName, 2}, {TokNewline, 2}, {TokName, 3}};
  EXPECT_EQ(seen, expected);
  js_EndScanner(e.cx, ts);

  // A 300-unit line arrives in pieces; columns keep counting.
  std::string longLine(290, ' ');
  longLine += "tail";
  std::u16string lc = scripttest::widen(longLine);
  ts = js_StartScanner(e.cx, reinterpret_cast<const ScriptChar*>(lc.data()), lc.size(), nullptr, 1, nullptr);
  ASSERT_EQ(js_ScanToken(e.cx, ts), TokName);
  // Columns count from zero, so 290 spaces put the name at column 290.
  EXPECT_EQ(ts->token.begin.col, 290u);
  EXPECT_EQ(ts->token.begin.line, 1u);
  js_EndScanner(e.cx, ts);
}

struct KeywordCase {
  int version;
  const char* src;
  const char* tokens;
};

// A plain TEST, since the version is given when an engine is opened and each row needs a new one.
// The rows pin the steps: export is a name at 110 and a keyword at 120; debugger is still a name
// at 120 and reserved at 130; import and super are keywords even at 100.
TEST(ScannerVersions, KeywordsDependOnVersion) {
  const KeywordCase cases[] = {
      {0, "export debugger enum", "tok35 reserved:debugger reserved:enum end"},
      {130, "export debugger", "tok35 reserved:debugger end"},
      {120, "export debugger enum", "tok35 name:debugger name:enum end"},
      {110, "export debugger", "name:export name:debugger end"},
      {100, "export import super", "name:export tok36 tok33 end"},
      {0, "try catch throw instanceof", "reserved:try reserved:catch reserved:throw reserved:instanceof end"},
  };
  for (const KeywordCase& c : cases) {
    ScriptEngine e;
    ASSERT_TRUE(e.open(c.version));
    EXPECT_EQ(scanWith(e, c.src, false), c.tokens) << c.version << " " << c.src;
    e.close();
  }
}

TEST_F(ScannerTest, KeywordTableHasFiftyNineRowsInOrder) {
  std::vector<std::string> names;
  // The callback is a lambda without captures, so it reaches the list through a static pointer.
  static std::vector<std::string>* sink;
  sink = &names;
  js_ForEachKeyword([](const char* n) { sink->push_back(n); });
  // Must hold before the fixed indexes below are read.
  ASSERT_EQ(names.size(), js_KeywordCount);
  EXPECT_EQ(names.front(), "break");
  EXPECT_EQ(names[24], "try");
  EXPECT_EQ(names[41], "import");
  EXPECT_EQ(names[52], "super");
  EXPECT_EQ(names.back(), "enum");
}

TEST_F(ScannerTest, SyntaxErrorReportCarriesLineAndCaret) {
  // Static so that the reporter, a lambda without captures, can fill them; the text is copied
  // while the report is still at hand.
  static std::string line, caret;
  static unsigned lineno;
  js_InstallErrorReporter(e.cx, [](ScriptContext*, const char*, ScriptErrorReport* r) {
    ASSERT_NE(r, nullptr);
    line = r->linebuf;
    caret = r->tokenptr;
    lineno = r->lineno;
  });
  EXPECT_EQ(e.compile("x = 1;\ny = 2 z = 3;\n"), nullptr);
  EXPECT_EQ(line, "y = 2 z = 3;");
  // The caret text is the rest of the line from the offending token: the missing semicolon is
  // noticed at z, not at the end of "y = 2".
  EXPECT_EQ(caret, "z = 3;");
  EXPECT_EQ(lineno, 2u);
}

}  // namespace
