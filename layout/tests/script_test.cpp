// Script and style blocks in the test view: what counts as code, what is
// refused, and that their text is never laid out. A scripting double says
// whether scripts may run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/tests/layout_harness.h"
#include "prefs/prefapi.h"
#include "script/tests/libharness.h"

namespace {
bool gScriptsAllowed = false;
LibHarness* gEngine = nullptr;  // the script engine behind the entity double
}  // namespace

bool lk_ScriptingAllowed(ViewContext*) { return gScriptsAllowed; }

char* lk_EvaluateEntity(ViewContext*, const char* expression, int32_t length, uint32_t line) {
  if (!gEngine) return nullptr;
  ScriptValue rval;
  if (!js_EvalSourceBytes(gEngine->cx, gEngine->global, expression, static_cast<size_t>(length), "entity", line,
                          &rval))
    return nullptr;
  ScriptString* s = js_ValueAsString(gEngine->cx, rval);
  return s ? strdup(LibHarness::utf8(s).c_str()) : nullptr;
}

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

TEST(ScriptEntities, ExpandWhereScriptsRun) {
  LibHarness engine;
  ASSERT_TRUE(engine.start());
  gEngine = &engine;
  struct Case {
    bool allowed;
    const char* address;
  } cases[] = {{true, "http://host/a2b"}, {false, "http://host/a&{1+1};b"}};
  for (const Case& c : cases) {
    gScriptsAllowed = c.allowed;
    TestView view;
    view.Load("<A HREF=\"a&{1+1};b\">x</A>");
    ASSERT_FALSE(view.Texts().empty());
    LO_LinkRecord* link = view.Texts()[0]->text.anchor;
    ASSERT_NE(link, nullptr);
    EXPECT_STREQ(link->address, c.address);
  }
  gScriptsAllowed = false;
  char* two = LO_ExpandScriptEntities(nullptr, "&{'x'};-&{2*3};", 0);
  EXPECT_STREQ(two, "x-6");
  free(two);
  EXPECT_EQ(LO_ExpandScriptEntities(nullptr, "no entity &{ here", 0), nullptr);
  gEngine = nullptr;
  engine.stop();
}

}  // namespace
