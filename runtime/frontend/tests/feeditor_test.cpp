// The editor-save table: every slot nobody installed fails and names
// itself; an installed double is what the thin function reaches.
#include <gtest/gtest.h>
#include "runtime/frontend/tests/fetest.h"

#include <cstdlib>
#include <cstring>

#include "runtime/frontend/feeditor.h"

namespace {

char* Backup(const char* address) {
  char* out = static_cast<char*>(malloc(strlen(address) + 2));
  strcpy(out, address);
  strcat(out, "~");
  return out;
}

TEST(EditorTable, SlotsNobodyInstalledFailAndNameThemselves) {
  FE_ResetEditorOps();
  fetest::ExpectEveryCaseMissing(
      "runtime/frontend/feeditor.cpp",
      {
          {"FE_EditorSaveProgressBegin", [] { return FE_EditorSaveProgressBegin(nullptr, 1, 0), true; }},
          {"FE_EditorSaveProgressFile", [] { return FE_EditorSaveProgressFile(nullptr, "a"), true; }},
          {"FE_EditorSaveProgressEnd", [] { return FE_EditorSaveProgressEnd(nullptr, 0, nullptr), true; }},
          // Neither yes nor cancel: the save decides what an unanswered question means.
          {"FE_EditorConfirmOverwrite", [] { return FE_EditorConfirmOverwrite(nullptr, "/a") == -1; }},
          {"FE_EditorBackupFileName", [] { return FE_EditorBackupFileName("file:///a") == nullptr; }},
          {"FE_EditorAutoSaveQuery", [] { return FE_EditorAutoSaveQuery(nullptr) == 0; }},
          {"FE_EditorSaveObjectNotice", [] { return FE_EditorSaveObjectNotice(nullptr), true; }},
          {"FE_EditorImageLoadBegin", [] { return FE_EditorImageLoadBegin(nullptr), true; }},
          {"FE_EditorImageLoadEnd", [] { return FE_EditorImageLoadEnd(nullptr), true; }},
      });
}

TEST(EditorTable, AnInstalledSlotAnswers) {
  FE_EditorOps ops = {};
  ops.backupFileName = Backup;
  FE_InstallEditorOps(ops);
  char* name = FE_EditorBackupFileName("/tmp/a");
  EXPECT_STREQ(name, "/tmp/a~");
  free(name);
  testing::internal::CaptureStderr();
  EXPECT_EQ(FE_EditorConfirmOverwrite(nullptr, "/a"), -1);  // the others keep their defaults
  EXPECT_NE(testing::internal::GetCapturedStderr().find("FE_EditorConfirmOverwrite"), std::string::npos);
  FE_ResetEditorOps();
}

}  // namespace
