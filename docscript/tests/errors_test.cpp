// Script error reports: the window's onerror first, then an HTML page in the
// console (with the status-line hint, or the console opened) or in an HTML
// alert; ten pages a document at most.
#include "docscript/tests/lktest.h"

#include <string>
#include <vector>

#include "runtime/frontend/fescripting.h"

namespace {

// The hooks that fill these two lists are lambdas without captures, so the records have to live at
// namespace scope. SetUp empties both before a test body runs.
std::vector<std::string> g_status;
std::vector<std::string> g_htmlAlerts;

class ErrorReportTest : public lktest::ScriptTest {
 protected:
  void SetUp() override {
    // A null text is recorded as an empty string, because building a std::string from a null
    // pointer is undefined.
    ops.showProgressText = [](ViewContext*, const char* text) { g_status.push_back(text ? text : ""); };
    ScriptTest::SetUp();
    // Emptied after the base SetUp has run, so whatever that may have recorded does not count in
    // the test.
    g_status.clear();
    g_htmlAlerts.clear();
    scripttest::console.clear();
    scripttest::consoleShown = 0;
    PREF_WriteBool("javascript.classic_error_alerts", false);
    PREF_WriteBool("javascript.console.open_on_error", false);
  }
  void TearDown() override {
    ScriptTest::TearDown();
    // Preferences and hooks outlast a single test, so they are put back here and a test may change
    // them without undoing it itself.
    PREF_WriteBool("javascript.classic_error_alerts", false);
    PREF_WriteBool("javascript.console.open_on_error", false);
    FE_ResetScriptingOps();
  }
  void Fail(const std::string& text) { lktest::Eval(&window, text); }
};

TEST_F(ErrorReportTest, TenPagesADocumentTheTenthSaysSo) {
  // Twelve failing scripts with numbered names: page i has to name undefinedName i, and the last
  // two, 10 and 11, leave no page.
  for (int i = 0; i < 12; ++i) Fail("undefinedName" + std::to_string(i) + "()");
  ASSERT_EQ(scripttest::console.size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    const std::string& page = scripttest::console[i];
    // rfind with position 0 can match only at the very start, so this is a starts-with test.
    EXPECT_EQ(page.rfind("</TT><TT><FONT SIZE=4>\n<B>JavaScript Error:</B> ", 0), 0u) << page;
    EXPECT_NE(page.find("undefinedName" + std::to_string(i)), std::string::npos) << page;
    // Comparing two truth values checks both directions: the notice stands on page 9 and is absent
    // from pages 0 to 8.
    EXPECT_EQ(page.find("Too many errors") != std::string::npos, i == 9) << page;
  }
  const std::string& last = scripttest::console[9];
  const std::string tail = "<BR>Too many errors.  No further JavaScript errors will be displayed for this page.<BR>";
  EXPECT_EQ(last.substr(last.size() - tail.size()), tail);
  ASSERT_FALSE(g_status.empty());
  EXPECT_EQ(g_status.back(), "JavaScript error: Type 'javascript:' into Location for details");
  EXPECT_EQ(scripttest::consoleShown, 0);

  // A new document counts again.
  lk_PostWindowReset(&window, 0, nullptr);
  Fail("again()");
  // The reset does not empty the recorded console, so one new page makes 10 + 1.
  EXPECT_EQ(scripttest::console.size(), 11u);
}

// The console is not cleared between the steps, so the expected page counts add up: 0, 0, 1, 2.
TEST_F(ErrorReportTest, OnerrorDecidesFirst) {
  // null: no page at all.
  Fail("window.onerror = null; nothing()");
  EXPECT_TRUE(scripttest::console.empty());
  // true: handled; the handler saw the message, a file name and the line.
  Fail("window.onerror = function(m, f, l) { note(typeof m, typeof f, l); return true }; nothing()");
  EXPECT_TRUE(scripttest::console.empty());
  // One entry for each argument of note(). The assert guards the indexing below; the third entry,
  // the line, is counted but its value is not compared.
  ASSERT_EQ(lktest::Notes().size(), 3u);
  EXPECT_EQ(lktest::Notes()[0], "string");
  EXPECT_EQ(lktest::Notes()[1], "string");
  // Anything else: the page shows; a handler that fails itself shows its own
  // error as a page without being asked again.
  Fail("window.onerror = function() { return 0 }; nothing()");
  EXPECT_EQ(scripttest::console.size(), 1u);
  Fail("window.onerror = function() { alsoNothing() }; nothing()");
  // Two errors happened in this script, the handler's and the one it was called for, yet just one
  // page is added.
  ASSERT_EQ(scripttest::console.size(), 2u);
  EXPECT_NE(scripttest::console[1].find("alsoNothing"), std::string::npos);
}

TEST_F(ErrorReportTest, ThePreferencesPickAlertOrOpenConsole) {
  FE_ScriptingOps mine{};
  mine.showHTMLAlert = [](ViewContext*, const char* html) {
    // Stored as a std::string copy, so the record does not depend on how long the caller keeps the
    // page.
    g_htmlAlerts.push_back(html);
    return true;
  };
  FE_InstallScriptingOps(mine);
  PREF_WriteBool("javascript.classic_error_alerts", true);
  Fail("nothing()");
  ASSERT_EQ(g_htmlAlerts.size(), 1u);
  EXPECT_NE(g_htmlAlerts[0].find("nothing"), std::string::npos);
  EXPECT_TRUE(scripttest::console.empty());

  PREF_WriteBool("javascript.classic_error_alerts", false);
  PREF_WriteBool("javascript.console.open_on_error", true);
  Fail("nothing()");
  // The count is 1 and not 2 because the first error went to the alert alone.
  EXPECT_EQ(scripttest::console.size(), 1u);
  EXPECT_EQ(scripttest::consoleShown, 1);
  EXPECT_TRUE(g_status.empty());
}

TEST(ErrorPageText, TheLineTheCaretAndTheFileLink) {
  struct Case {
    const char* file;
    unsigned line;
    const char* text;
    int at;  // offset of the error in text, -1 without text
    // In the first case the caret stands after 12 dots: 8 columns for the tab and 4 for "x = ".
    // The red part runs from the error to the end of the text. In the third case single quotes
    // become &#39; inside the HREF, which is itself delimited by them, but stay as they are in the
    // visible name.
    const char* expected;
  } cases[] = {
      {"http://a.example/p.html", 3, "\tx = ;", 5,
       "</TT><TT><FONT SIZE=4>\n<B>JavaScript Error:</B> <A HREF='http://a.example/p.html' PRIVATE "
       "TARGET=_blank>http://a.example/p.html</A>, <B>line 3</B>:<BR><BR>syntax error.</FONT>\n"
       "<PRE><FONT SIZE=4>\tx = </FONT><FONT SIZE=4 COLOR=#ff2020>;</FONT><FONT SIZE=4>\n"
       "............<B>^</B></FONT></PRE>\n"},
      {"[unknown origin]", 0, nullptr, -1,
       "</TT><TT><FONT SIZE=4>\n<B>JavaScript Error:</B> [unknown origin]:<BR><BR>syntax error.</FONT>\n<BR>\n"},
      {"file:/x'onmouseover='a<b>.html", 1, "a < b && c", 2,
       "</TT><TT><FONT SIZE=4>\n<B>JavaScript Error:</B> <A HREF='file:/x&#39;onmouseover=&#39;a&lt;b&gt;.html' "
       "PRIVATE TARGET=_blank>file:/x'onmouseover='a&lt;b&gt;.html</A>, <B>line 1</B>:<BR><BR>syntax error.</FONT>\n"
       "<PRE><FONT SIZE=4>a </FONT><FONT SIZE=4 COLOR=#ff2020>&lt; b &amp;&amp; c</FONT><FONT SIZE=4>\n"
       "..<B>^</B></FONT></PRE>\n"},
  };
  for (const Case& c : cases) {
    // The error position is a pointer into the text itself. Without text it must be null, since an
    // offset cannot be added to a null pointer.
    ScriptErrorReport report{c.file, c.line, c.text, c.text && c.at >= 0 ? c.text + c.at : nullptr, nullptr, nullptr};
    EXPECT_EQ(lk_ScriptErrorPageText("syntax error", &report, false), c.expected) << c.file;
  }
  // Without a report the message alone, escaped.
  EXPECT_EQ(lk_ScriptErrorPageText("a<b", nullptr, false),
            "</TT><TT><FONT SIZE=4>\n<B>JavaScript Error:</B> <B>a&lt;b</B>\n");
}

}  // namespace
