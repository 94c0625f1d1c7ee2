// Line breaks at the caret: the kind gives the CLEAR attribute, a blank
// that would start the new line goes, and the break is one undo step.
#include <gtest/gtest.h>
#include "editor/tests/edit_harness.h"

#include "editor/edtapi.h"
#include "editor/edtobject.h"
#include "editor/edtspell.h"

namespace {

TEST(EditorBreaks, KindGivesTheClearAttribute) {
  const char* const expected[] = {"a<br>b", "<br CLEAR=LEFT>", "<br CLEAR=RIGHT>", "<br CLEAR=BOTH>"};
  for (int kind = 0; kind < 4; ++kind) {
    edtest::Doc d("<p>ab</p>");
    EDIT_SelectOffsets(&d.context, 1, 0);
    EDIT_InsertBreak(&d.context, kind);
    std::string html = d.Body();
    EXPECT_NE(html.find(expected[kind]), std::string::npos) << kind << ": " << html;
  }
}

TEST(EditorBreaks, NoBlankStartsTheNewLine) {
  edtest::Doc d("<p>a b</p>");
  EDIT_SelectOffsets(&d.context, 1, 0);
  EDIT_InsertBreak(&d.context, 0);
  std::string html = d.Body();
  EXPECT_NE(html.find("a<br>b"), std::string::npos) << html;
  EDIT_Undo(&d.context);
  EXPECT_NE(d.Body().find("a b"), std::string::npos) << d.Body();
}

}  // namespace
