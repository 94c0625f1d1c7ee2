// The message's attachment panel: the labels attachments are listed under,
// the first selected, the popup's buttons sensitive only with a selection,
// the properties dialog showing the rows the selected record has and
// following the selection, clear freeing the list, and every label of the
// panel, its popup and its dialog showing a text of its own.
#include <gtest/gtest.h>
#include "xmail/tests/xmtest.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/Form.h>

#include "mime/mimedisp.h"
#include "net/neturl.h"
#include "runtime/frontend/feframe.h"
#include "runtime/viewcontext.h"
#include "xmail/readattach.h"

namespace {

TEST(AttachmentLabel, NamesInOrderOfPreference) {
  const struct {
    const char *name, *description, *type, *label;
  } cases[] = {
      {"vcard.vcf", "Office card", "text/x-vcard", "Office_card.vcf"},
      {"vcard.vcf", "", "text/x-vcard", "vcard.vcf"},
      {"vcard.vcf", nullptr, nullptr, "vcard.vcf"},
      {"Vcard.vcf", "Office card", nullptr, "Vcard.vcf"},
      {"report 1/2.pdf", "The report", "application/pdf", "report_1_2.pdf"},
      {nullptr, "Scanned page", "image/png", "Scanned_page"},
      {"", "", "image/png", "image_png"},
      {nullptr, nullptr, "text\\plain", "text_plain"},
      {nullptr, nullptr, nullptr, "attachment"},
      {"", "", "", "attachment"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VOR_AttachmentLabel(c.name, c.description, c.type), c.label)
        << (c.name ? c.name : "(null)") << " / " << (c.description ? c.description : "(null)");
}

char* Dup(const char* s) { return s ? strdup(s) : nullptr; }

// A list as the MIME tree hands it out (calloc'ed, ended by a null URL).
MimeAttachmentData* MakeList(const std::vector<std::vector<const char*>>& rows) {
  auto* list = static_cast<MimeAttachmentData*>(calloc(rows.size() + 1, sizeof(MimeAttachmentData)));
  for (size_t i = 0; i < rows.size(); ++i) {
    list[i].url = Dup(rows[i][0]);
    list[i].content_type = Dup(rows[i][1]);
    list[i].encoding = Dup(rows[i][2]);
    list[i].file_name = Dup(rows[i][3]);
    list[i].description = Dup(rows[i][4]);
  }
  return list;
}

std::string LabelText(Widget w) {
  XmString s = nullptr;
  XtVaGetValues(w, XmNlabelString, &s, nullptr);
  char* text =
      static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  std::string out = text ? text : "";
  XtFree(text);
  XmStringFree(s);
  return out;
}

class ReadAttach : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(xmtest::X(), nullptr);
    shell_ = XtVaAppCreateShell("MailMsg", "Corvanis", topLevelShellWidgetClass, xmtest::X()->display(), XmNwidth, 400,
                                XmNheight, 200, XtNtitle, "Attachments test", nullptr);
    Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, shell_, nullptr);
    panel_ = new VOR_ReadAttachPanel(nullptr, nullptr);
    panel_->createWidgets(form);
    XtVaSetValues(panel_->mainWidget(), XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                  XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    panel_->manage();
    XtRealizeWidget(shell_);
    ASSERT_TRUE(xmtest::X()->WaitViewable(panel_->pane()));
  }
  void TearDown() override {
    delete panel_;
    XtDestroyWidget(shell_);
    xmtest::X()->Drain();
  }
  Widget Button(const char* name) { return XtNameToWidget(panel_->popupMenu(), name); }
  Widget Row(const char* name) { return XtNameToWidget(panel_->propertiesDialog(), name); }

  Widget shell_ = nullptr;
  VOR_ReadAttachPanel* panel_ = nullptr;
};

std::string g_offered;
void RecordSave(ViewContext*, URLRecord* url) {
  g_offered = url && url->dispositionFileName ? url->dispositionFileName : "(none)";
}

// Save offers the attachment's own name, not the folder's that its address
// ends with; a part without a name offers what its address gives.
TEST_F(ReadAttach, SaveOffersTheAttachmentsOwnName) {
  ViewContext cx{};
  auto* panel = new VOR_ReadAttachPanel(&cx, nullptr);
  panel->createWidgets(XtParent(panel_->mainWidget()));
  FE_FrameOps ops{};
  ops.saveURLWithPrompt = RecordSave;
  FE_InstallFrameOps(ops);
  panel->showAttachments(nullptr,
                         MakeList({
                             {"mailbox:/tmp/Inbox?id=a&part=1.2", "application/pdf", "base64", "report.pdf", nullptr},
                             {"mailbox:/tmp/Inbox?id=a&part=1.3", nullptr, nullptr, nullptr, nullptr},
                         }));
  ASSERT_EQ(panel->itemCount(), 2);
  g_offered.clear();
  panel->saveSelected();
  EXPECT_EQ(g_offered, "report.pdf");
  panel->deselectItem(panel->items()[0]);
  panel->selectItem(panel->items()[1]);
  g_offered.clear();
  panel->saveSelected();
  EXPECT_EQ(g_offered, "(none)");
  FE_ResetFrameOps();
  delete panel;
}

TEST_F(ReadAttach, ListsSelectsAndShowsPropertiesOfTheSelection) {
  EXPECT_FALSE(XtIsSensitive(Button("open")));
  panel_->showAttachments(nullptr,
                          MakeList({
                              {"mailbox:/tmp/Inbox?id=a&part=1.2", "text/x-vcard", "7bit", "vcard.vcf", "Office card"},
                              {"mailbox:/tmp/Inbox?id=a&part=1.3", nullptr, nullptr, nullptr, nullptr},
                          }));
  ASSERT_EQ(panel_->itemCount(), 2);
  EXPECT_EQ(LabelText(panel_->items()[0]->labelWidget()), "Office_card.vcf");
  EXPECT_EQ(LabelText(panel_->items()[1]->labelWidget()), "attachment");
  EXPECT_STREQ(panel_->items()[0]->contentType(), "text/x-vcard");
  EXPECT_EQ(panel_->selectedItem(), panel_->items()[0]);
  for (const char* name : {"open", "save", "properties"}) EXPECT_TRUE(XtIsSensitive(Button(name))) << name;

  panel_->showProperties();
  ASSERT_NE(panel_->propertiesDialog(), nullptr);
  for (const char* name : {"*nameValue", "*typeValue", "*encValue", "*descValue", "*descLabel"})
    EXPECT_TRUE(XtIsManaged(Row(name))) << name;
  EXPECT_EQ(LabelText(Row("*nameValue")), "vcard.vcf");
  EXPECT_EQ(LabelText(Row("*descValue")), "Office card");
  // The open dialog follows the selection: the second record has no rows.
  panel_->selectItem(panel_->items()[1]);
  for (const char* name : {"*nameValue", "*typeValue", "*encValue", "*descValue", "*nameLabel"})
    EXPECT_FALSE(XtIsManaged(Row(name))) << name;
  panel_->deselectItem(panel_->items()[1]);
  EXPECT_FALSE(XtIsSensitive(Button("properties")));

  std::vector<std::string> named;
  int seen = 0;
  panel_->selectItem(panel_->items()[0]);
  cvtest::LabelsShowingTheirNames(shell_, &named, &seen);
  EXPECT_GE(seen, 2 + 3 + 8);  // item labels, the popup's buttons, the dialog's rows
  EXPECT_EQ(named, std::vector<std::string>{});
  EXPECT_EQ(LabelText(Button("properties")), "Properties...");
  EXPECT_EQ(LabelText(Row("*encLabel")), "Encoding:");

  panel_->clear();
  EXPECT_EQ(panel_->itemCount(), 0);
  EXPECT_EQ(panel_->attachments(), nullptr);
  EXPECT_FALSE(XtIsManaged(panel_->propertiesDialog()));
  EXPECT_FALSE(XtIsSensitive(Button("open")));
}

// A message of many parts lists them without laying the panel out again
// for each: every layout takes the pane off the screen and back with all
// its items, so a list of thousands held the window for minutes.
void CountMaps(Widget, XtPointer closure, XEvent* event, Boolean*) {
  if (event->type == MapNotify) ++*static_cast<int*>(closure);
}

TEST_F(ReadAttach, AListOfManyPartsIsLaidOutOnce) {
  std::vector<std::string> urls;
  for (int i = 0; i < 300; ++i) urls.push_back("mailbox:/tmp/Inbox?id=a&part=1." + std::to_string(i + 2));
  std::vector<std::vector<const char*>> rows;
  for (const std::string& url : urls)
    rows.push_back({url.c_str(), "application/octet-stream", nullptr, "a.bin", nullptr});
  int maps = 0;
  XtAddEventHandler(panel_->pane(), StructureNotifyMask, False, CountMaps, &maps);
  panel_->showAttachments(nullptr, MakeList(rows));
  xmtest::X()->Drain();
  XtRemoveEventHandler(panel_->pane(), StructureNotifyMask, False, CountMaps, &maps);
  EXPECT_EQ(panel_->itemCount(), 300);
  EXPECT_EQ(panel_->selectedItem(), panel_->items()[0]);
  EXPECT_LE(maps, 2) << maps;
  panel_->clear();
}

}  // namespace
