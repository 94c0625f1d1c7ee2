// The editor's calls as composition reaches them: every call nobody
// installed fails and names its slot, and the listings show which calls the
// editor filled and which still hold their defaults.
#include <gtest/gtest.h>
#include "runtime/frontend/tests/fetest.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "mail/compose/msgeditor.h"

namespace {

std::string SlotInstallers() {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  FE_PrintSlotInstallers(out);
  fclose(out);
  std::string list(text, size);
  free(text);
  return list;
}

TEST(EditorCalls, CallsNobodyInstalledFailAndNameThemselves) {
  MSG_SetEditorCalls(nullptr);
  const MSG_EditorCalls& editor = MSG_Editor();
  fetest::ExpectEveryCaseMissing(
      "mail/compose/msgeditor.cpp",
      {
          {"MSG_EditorCalls.openInsert", [&] { return editor.openInsert(nullptr, true) == -1; }},
          {"MSG_EditorCalls.writeInsert", [&] { return editor.writeInsert(nullptr, "x") == -1; }},
          {"MSG_EditorCalls.writeInsertCharset", [&] { return editor.writeInsertCharset(nullptr, "x", 2) == -1; }},
          {"MSG_EditorCalls.closeInsert", [&] { return editor.closeInsert(nullptr) == -1; }},
          // No document is saved: 2, the answer for a context without one.
          {"MSG_EditorCalls.saveToTape",
           [&] { return editor.saveToTape(nullptr, 2, "file:///a.html", nullptr, false, false) == 2; }},
          // Without the editor's comparison two addresses are one only when equal.
          {"MSG_EditorCalls.sameAddress", [&] { return !editor.sameAddress("a.html", "./a.html", "file:///"); }},
          {"MSG_EditorCalls.newRelatedSaver",
           [&] {
             return editor.newRelatedSaver(nullptr, nullptr, nullptr, false, MSG_SendMode{}, nullptr, 0, nullptr,
                                           nullptr, nullptr) == nullptr;
           }},
      });
}

int OpenInsert(ViewContext*, bool) { return 0; }

TEST(EditorCalls, AnInstalledCallNamesItsInstallerAndANewTableReplacesTheOld) {
  MSG_EditorCalls mine{};
  mine.openInsert = OpenInsert;
  MSG_SetEditorCalls(&mine);
  testing::internal::CaptureStderr();
  EXPECT_EQ(MSG_Editor().openInsert(nullptr, false), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  std::string listed = SlotInstallers();
  EXPECT_NE(listed.find("MSG_EditorCalls.openInsert mail/compose/tests/editorcalls_test.cpp\n"), std::string::npos)
      << listed;
  EXPECT_NE(listed.find("MSG_EditorCalls.closeInsert mail/compose/msgeditor.cpp\n"), std::string::npos) << listed;
  // A table without the call puts its default back.
  MSG_EditorCalls other{};
  MSG_SetEditorCalls(&other);
  EXPECT_NE(fetest::DefaultSlotList().find("mail/compose/msgeditor.cpp MSG_EditorCalls.openInsert\n"),
            std::string::npos);
  MSG_SetEditorCalls(nullptr);
}

}  // namespace
