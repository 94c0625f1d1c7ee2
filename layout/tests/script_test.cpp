// Script and style blocks in the test view: what counts as code, what is
// refused, and that their text is never laid out. A scripting double says
// whether scripts may run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/tests/layout_harness.h"
#include "prefs/prefapi.h"

namespace {
bool gScriptsAllowed = false;
}  // namespace

bool lk_ScriptingAllowed(ViewContext*) { return gScriptsAllowed; }

namespace {

using lotest::TestView;

std::string AllText(TestView& view) {
  std::string out;
  for (LO_Item* e : view.Texts()) out.append(e->text.text, e->text.textLength);
  return out;
}

TEST(ScriptBlocks, StateOfEachBlock) {
  struct Case {
    const char* html;
    const char* address;
    int state;
  } cases[] = {
      {"<SCRIPT>x=1</SCRIPT>", "http://host/d.html", 1},
      {"<SCRIPT LANGUAGE=JavaScript1.2>x=1</SCRIPT>", "http://host/d.html", 1},
      {"<SCRIPT LANGUAGE=OtherScript>x=1</SCRIPT>", "http://host/d.html", 4},
      {"<STYLE>p {}</STYLE>", "http://host/d.html", 2},
      {"<STYLE TYPE=text/css MEDIA=print>p {}</STYLE>", "http://host/d.html", 4},
      {"<STYLE TYPE=text/javascript>x</STYLE>", "http://host/d.html", 3},
      {"<SCRIPT SRC=\"file:/tmp/a.js\"></SCRIPT>", "http://host/d.html", 4},
      {"<SCRIPT SRC=\"file:/tmp/a.js\"></SCRIPT>", "file:///tmp/d.html", 1},
      {"<SCRIPT SRC=\"b.js\"></SCRIPT>", "http://host/d.html", 1},
  };
  gScriptsAllowed = true;
  for (const Case& c : cases) {
    TestView view;
    view.LoadPieces({std::string("before") + c.html + "after"}, c.address);
    EXPECT_EQ(view.Page()->lastBlockState, c.state) << c.html;
    EXPECT_EQ(AllText(view), "beforeafter") << c.html;
  }
  gScriptsAllowed = false;
}

TEST(ScriptBlocks, FileSourceAllowedByPreference) {
  gScriptsAllowed = true;
  PREF_Init(nullptr);
  PREF_WriteBool("javascript.allow.file_src_from_non_file", true);
  TestView view;
  view.LoadPieces({"<SCRIPT SRC=\"file:/tmp/a.js\"></SCRIPT>"}, "http://host/d.html");
  EXPECT_EQ(view.Page()->lastBlockState, 1);
  PREF_ClearUserPref("javascript.allow.file_src_from_non_file");
  gScriptsAllowed = false;
}

TEST(ScriptBlocks, SkippedWithoutBlockingWhereScriptsMayNotRun) {
  TestView view;
  view.Load("a<SCRIPT>document.write('x')</SCRIPT>b<STYLE>p { }</STYLE>c");
  EXPECT_EQ(view.Page()->lastBlockState, 4);
  EXPECT_EQ(view.Page()->blockingElement, nullptr);
  EXPECT_EQ(AllText(view), "abc");
}

}  // namespace
