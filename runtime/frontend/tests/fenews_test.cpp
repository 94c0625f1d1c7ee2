// The news questions' table: nobody installed, the question names itself and
// answers that nobody can ask (not a refusal); an installed double answers.
#include <gtest/gtest.h>

#include "runtime/frontend/fenews.h"

namespace {

int AnswerAll(ViewContext*, int32_t count, bool* all, MSG_FolderInfo*) {
  *all = count > 100;
  return 1;
}

TEST(NewsTable, TheQuestionNobodyInstalledNamesItselfAndAnInstalledOneAnswers) {
  FE_ResetNewsOps();
  bool all = false;
  testing::internal::CaptureStderr();
  EXPECT_EQ(fe_AskNewsDownload(nullptr, 500, &all, nullptr), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvanis: front-end slot fe_AskNewsDownload is not installed\n");
  FE_NewsOps ops = {};
  ops.askNewsDownload = AnswerAll;
  FE_InstallNewsOps(ops);
  EXPECT_EQ(fe_AskNewsDownload(nullptr, 500, &all, nullptr), 1);
  EXPECT_TRUE(all);
  FE_ResetNewsOps();
}

}  // namespace
