// The editor commands' vocabularies and the small rules behind the caret,
// the save dialogs and the command list, without a window.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/edtplugin.h"
#include "xeditor/xecommands.h"
#include "xeditor/xeview_int.h"
#include "xframe/command.h"

namespace {

struct ParseCase {
  const char* text;
  const EditorParamTable* table;
  int matched;
  int32_t value;
};

TEST(EditorCommandParameters, PiecesJoinedByBarsCombineTheirValues) {
  const ParseCase cases[] = {
      {"+1|+2", &kEditorFontSizeActions, 2, 5},                  // size 4 OR 5
      {"headingOne|headingTwo", &kEditorParagraphStyles, 2, 7},  // tag 5 OR 6: H3
      {"bold|italic", &kEditorCharacterStyles, 2, 3},
      {"nobreak", &kEditorCharacterStyles, 1, 0x8000},
      {"none", &kEditorCharacterStyles, 1, 0},
      {"both", &kEditorLineBreaks, 1, 3},
      {"nextWord", &kEditorCursorMoves, 1, 9},
      // Names are exact: a capital first letter is not the movement.
      {"NextWord", &kEditorCursorMoves, 0, 3},
      {"bogus", &kEditorParagraphStyles, 0, 101},
      {"bold|bogus", &kEditorCharacterStyles, 1, 1},
      {"", &kEditorAlignments, 0, 1},
  };
  for (const ParseCase& c : cases) {
    int32_t value = -1;
    EXPECT_EQ(fe_EditorParseParam(c.text, *c.table, &value), c.matched) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(EditorCommandParameters, ListLookupsIgnoreCaseForNamesOnly) {
  EXPECT_EQ(fe_EditorFindParamName(kEditorAlignments, "CENTER"), 1);
  EXPECT_EQ(fe_EditorFindParamName(kEditorAlignments, "middle"), -1);
  EXPECT_EQ(fe_EditorFindParamValue(kEditorFontSizes, 3), 2);  // "+0"
  EXPECT_EQ(fe_EditorFindParamValue(kEditorFontSizes, 9), -1);
}

// A menu reads a command's label each time it opens and frees none (the
// frame's own labels are resources): the commands keep the texts they hand
// out, so opening the Edit menu loses nothing (LeakSanitizer fails this
// test on a label made anew for each ask).
TEST(EditorCommandList, LabelsAreKeptByTheirCommands) {
  for (const char* name : {"undo", "redo"}) {
    VOR_AbstractCommand* c = fe_EditorFindCommand(name);
    ASSERT_NE(c, nullptr) << name;
    const char* first = c->getLabel(static_cast<VOR_View*>(nullptr), nullptr);
    ASSERT_NE(first, nullptr) << name;
    const std::string label = first;
    const char* again = c->getLabel(static_cast<VOR_View*>(nullptr), nullptr);
    ASSERT_NE(again, nullptr) << name;
    EXPECT_EQ(again, label) << name;
  }
}

// One command per editor plug-in, named by its category and place, with
// the plug-in's menu text and hint. The list is made once per program, so
// the check runs in a program of its own.
TEST(EditorCommandList, EachPluginHasItsOwnCommand) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto check = [] {
    const char* a = "pluginName=\"A\" pluginCategory=\"Tools\" pluginMenuString=\"Run A\" pluginHint=\"does a\"";
    const char* b =
        "pluginName=\"B\" pluginCategory=\"Format\" pluginMenuString=\"Run B\"\n"
        "pluginName=\"C\" pluginCategory=\"Tools\" pluginMenuString=\"Run C\"";
    AddPluginArchiveRecords("/p/a.jar", a, strlen(a), true);
    AddPluginArchiveRecords("/p/b.jar", b, strlen(b), true);
    // The command keeps the texts it hands out.
    auto text = [](const char* s) { return std::string(s ? s : "(null)"); };
    int bad = 0;
    struct {
      const char* name;
      const char* label;
    } rows[] = {{"javaPlugin_0_0", "Run A"}, {"javaPlugin_0_1", "Run C"}, {"javaPlugin_1_0", "Run B"}};
    for (const auto& row : rows) {
      VOR_AbstractCommand* c = fe_EditorFindCommand(row.name);
      if (!c || text(c->getLabel(static_cast<VOR_View*>(nullptr), nullptr)) != row.label) ++bad;
    }
    VOR_AbstractCommand* first = fe_EditorFindCommand("javaPlugin_0_0");
    if (!first || text(first->getDocString(static_cast<VOR_View*>(nullptr), nullptr)) != "does a") ++bad;
    if (fe_EditorFindCommand("javaPlugin_1_1") || fe_EditorFindCommand("javaPlugin_2_0")) ++bad;
    _exit(bad);
  };
  EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
}

TEST(EditorCommandList, OneListOfInternedNames) {
  VOR_AbstractCommand* key = fe_EditorFindCommand("insertKey");
  ASSERT_NE(key, nullptr);
  EXPECT_FALSE(key->isSlow());
  EXPECT_EQ(fe_EditorFindCommand("insertKey"), key) << "made once per program";
  EXPECT_EQ(fe_EditorFindCommand("noSuchCommand"), nullptr);
  for (const char* name : {"undo", "redo", "cut", "copy", "paste", "save", "setFontSize", "moveCursor",
                           "toggleCharacterStyleBold", "setParagraphStyleHeadingSix", "setAlignmentStyleRight"})
    EXPECT_NE(fe_EditorFindCommand(name), nullptr) << name;
  // Typing and pointer moves skip the busy bracket; saving does not.
  EXPECT_FALSE(fe_EditorFindCommand("moveCursor")->isSlow());
  EXPECT_FALSE(fe_EditorFindCommand("deleteItem")->isSlow());
  EXPECT_TRUE(fe_EditorFindCommand("save")->isSlow());
  // The combo commands offer their vocabularies as parameter lists.
  VOR_AbstractCommand* size = fe_EditorFindCommand("setFontSize");
  ASSERT_TRUE(size->hasParameterList());
  ASSERT_EQ(size->getParamCount(static_cast<VOR_View*>(nullptr), nullptr), 7);
  EXPECT_STREQ(size->getParams(static_cast<VOR_View*>(nullptr), nullptr)[2], "+0");
  EXPECT_EQ(fe_EditorCommandCount(), fe_EditorCommandCount());
}

TEST(EditorCaretScroll, KeepsTheCaretTwentyPixelsFromTheFarEdge) {
  // origin, visible, document, caret, size -> new origin
  EXPECT_EQ(fe_EditorCaretScrollTarget(0, 400, 1000, 100, 15), 0) << "in view";
  EXPECT_EQ(fe_EditorCaretScrollTarget(0, 400, 1000, 390, 15), 25);
  EXPECT_EQ(fe_EditorCaretScrollTarget(0, 400, 500, 490, 15), 100) << "never past the document's end";
  EXPECT_EQ(fe_EditorCaretScrollTarget(300, 400, 1000, 305, 15), 295) << "ten above the top";
  EXPECT_EQ(fe_EditorCaretScrollTarget(300, 400, 1000, 5, 15), 0) << "never above the start";
}

TEST(EditorSaveTexts, ProgressCountsFilesOnlyWhenThereAreSeveral) {
  char text[1100];
  fe_EditorProgressText(0, "a.html", 1, 2, text, sizeof text);
  EXPECT_STREQ(text, "Saving file to local disk:\na.html\nFile 1 of 2");
  fe_EditorProgressText(0, "a.html", 1, 1, text, sizeof text);
  EXPECT_STREQ(text, "Saving file to local disk:\na.html");
  fe_EditorProgressText(1, "b.gif", 2, 2, text, sizeof text);
  EXPECT_STREQ(text, "Uploading file to remote server:\nb.gif\nFile 2 of 2");
  std::string longName(2000, 'x');
  fe_EditorProgressText(3, longName.c_str(), 1, 1, text, sizeof text);
  EXPECT_EQ(strlen(text), strlen("Loading image file:\n") + 900) << "names are cut at 900";
}

TEST(EditorSaveTexts, EveryErrorCodeHasAReason) {
  char buffer[64];
  EXPECT_STREQ(fe_EditorSaveErrorReason(1, buffer, sizeof buffer), "The file is marked read-only.");
  EXPECT_STREQ(fe_EditorSaveErrorReason(8, buffer, sizeof buffer), "Error creating the temporary backup file.");
  EXPECT_STREQ(fe_EditorSaveErrorReason(11, buffer, sizeof buffer), "Source not found.");
  EXPECT_STREQ(fe_EditorSaveErrorReason(42, buffer, sizeof buffer), "The error code = (42).");
}

}  // namespace
