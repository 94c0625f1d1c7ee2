// Import and export through the file dialog, with doubles of the front end's
// dialog and message texts.
#include <gtest/gtest.h>
#include "addrbook/model/tests/fake_parts.h"
#include "tests/support/testsupport.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "addrbook/model/abimport.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"

namespace {
std::string gChoice;  // empty: the dialog is cancelled
std::string gPrompt;
}  // namespace

static int TestBrowseForFile(ViewContext* context, const char* prompt, const char*, bool, bool,
                             FE_FileCallback callback, void* closure) {
  gPrompt = prompt ? prompt : "";
  if (gChoice.empty()) return -1;
  callback(context, strdup(gChoice.c_str()), closure);
  return 0;
}

const char* FE_MessageText(XPMessageId id) {
  return id == 14636 ? "Import Address Book File..." : "Export Address Book File...";
}

namespace {

TEST(Choose, ImportAndExportTheChosenFile) {
  ab_Env ev(ab_Usage::GetStack());
  abtest::FakeBook book(&ev);
  cvtest::TempDir tmp("abchoose");
  std::string in = tmp / "in.ldif";
  ASSERT_TRUE(cvtest::WriteFile(in, "cn: Ann\nmail: ann@x\n\ncn: Bob\n\n"));
  gChoice = in;
  AB_Store_ChooseImportFile(book.store, ev.AsHandle(), nullptr);
  EXPECT_EQ(gPrompt, "Import Address Book File...");
  EXPECT_EQ(book.content->rows.size(), 2u);

  gChoice = tmp / "out.ldif";
  AB_Store_ChooseExportFile(book.store, ev.AsHandle(), nullptr);
  EXPECT_EQ(gPrompt, "Export Address Book File...");
  EXPECT_NE(cvtest::ReadFile(gChoice).find("cn: Ann\nmail: ann@x\n"), std::string::npos);

  gChoice.clear();  // cancelled: nothing happens
  AB_Store_ChooseImportFile(book.store, ev.AsHandle(), nullptr);
  EXPECT_EQ(book.content->rows.size(), 2u);
  EXPECT_TRUE(ev.Good()) << ev.TopFaultCode();
  book.Close(&ev);
}

}  // namespace

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    FE_WindowOps ops = {};
    ops.browseForFile = TestBrowseForFile;
    FE_InstallWindowOps(ops);
  }
});
