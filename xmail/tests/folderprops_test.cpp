// The mail folder properties dialog on Xvfb: the counts and space of a
// local folder, a rename on OK only for a changed name, the Inbox's name
// fixed, the Sharing tab of a server without shared folders, one dialog at
// a time, every label with its text; and the space texts' arithmetic.
#include <gtest/gtest.h>
#include "xmail/tests/mailviews.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <Xm/Gadget.h>
#include <Xm/TextF.h>

#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "xmail/xmfolderprops.h"

namespace xmtest {
namespace {

TEST(FolderSpace, WastedIsAWholePercentOfTheSizeAndUsedIsKilobytes) {
  struct Case {
    int64_t size, deleted;
    const char *wasted, *used;
  } cases[] = {{2048, 512, "25 %", "2 k"},
               {0, 0, "0 %", "0 k"},
               {3, 1, "33 %", "0 k"},
               {int64_t{6} << 30, int64_t{3} << 30, "50 %", "6291456 k"}};
  for (const Case& c : cases) {
    EXPECT_EQ(fe_WastedSpaceText(c.size, c.deleted), c.wasted) << c.size;
    EXPECT_EQ(fe_UsedSpaceText(c.size), c.used) << c.size;
  }
}

void ClickOk(Widget w) {
  X()->WaitViewable(XtParent(w));
  Dimension width = 0, height = 0;
  Position x = 0, y = 0;
  XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, XmNx, &x, XmNy, &y, nullptr);
  if (XmIsGadget(w)) X()->Click(XtParent(w), x + width / 2, y + height / 2);
  else X()->Click(w, width / 2, height / 2);
}

TEST_F(Profile, FolderPropertiesShowTheFolderAndRenameOnlyAChangedName) {
  auto* frame = new MailFrame();
  MSG_Pane* pane = MSG_NewFolderPane(frame->getContext(), master_);
  MSG_FolderInfoMail* lists = master_->LocalMailRoot()->FindFolderWithPath((dir_ + "/Lists").c_str());
  ASSERT_NE(lists, nullptr);
  MSG_FolderRow row{};
  MSG_FillFolderRow(master_, lists, &row);
  VOR_MailFolderPropDialog* d = fe_OpenFolderProperties(X()->top(), frame->getContext(), pane, lists);
  ASSERT_NE(d, nullptr);
  std::vector<std::string> named;
  for (const std::string& n : NameLabels(XtParent(d->dialogWidget())))
    if (n != "OK" && n != "Cancel") named.push_back(n);
  EXPECT_EQ(named, std::vector<std::string>{});
  ExpectDialogLooksLike(XtParent(d->dialogWidget()), "folderprops");
  EXPECT_TRUE(XtIsSensitive(d->nameField()));
  // Its summary was never read: the unread count is not known yet.
  ASSERT_LT(row.unread, 0);
  EXPECT_EQ(LabelOf(d->find("unread_value")), "???");
  EXPECT_EQ(LabelOf(d->find("total_value")), std::to_string(row.total));
  struct stat st {};
  ASSERT_EQ(stat((dir_ + "/Lists").c_str(), &st), 0);
  EXPECT_EQ(LabelOf(d->find("space_value")), fe_UsedSpaceText(st.st_size));
  EXPECT_EQ(LabelOf(d->find("not_supported")), "This server does not support shared folders");

  // OK with the name as it was renames nothing.
  ClickOk(d->okButton());
  X()->Drain();
  EXPECT_EQ(VOR_MailFolderPropDialog::current(), nullptr);
  EXPECT_STREQ(lists->FolderName(), "Lists");

  d = fe_OpenFolderProperties(X()->top(), frame->getContext(), pane, lists);
  XmTextFieldSetString(d->nameField(), const_cast<char*>("Letters"));
  ClickOk(d->okButton());
  X()->Drain();
  struct stat renamed {};
  EXPECT_EQ(stat((dir_ + "/Letters").c_str(), &renamed), 0);
  EXPECT_NE(stat((dir_ + "/Lists").c_str(), &renamed), 0);

  // The Inbox keeps its name; a second dialog replaces the first.
  VOR_MailFolderPropDialog* first = fe_OpenFolderProperties(X()->top(), frame->getContext(), pane, Inbox());
  EXPECT_FALSE(XtIsSensitive(first->nameField()));
  VOR_MailFolderPropDialog* second = fe_OpenFolderProperties(X()->top(), frame->getContext(), pane, Trash());
  X()->Drain();
  EXPECT_EQ(VOR_MailFolderPropDialog::current(), second);
  second->close();
  X()->Drain();
  MSG_DisposePane(pane);
  delete frame;
}

}  // namespace
}  // namespace xmtest
