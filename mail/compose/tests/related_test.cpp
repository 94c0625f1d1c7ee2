// HTML mail through the multipart/related saver: an editor double writes
// the page and its images into the saver as the editor does, and the
// message filed in a local folder is read back by python3's email package.
// Also the question asked before an HTML message goes to someone who may
// not read HTML.
#include <gtest/gtest.h>
#include "mail/compose/tests/send_fixture.h"

#include <map>

#include "mail/compose/msgcompfields.h"
#include "mail/compose/msgcpane.h"
#include "mail/compose/msgeditor.h"
#include "mail/compose/msgrelated.h"
#include "mail/panes/msgprefs.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fesecurity.h"

namespace composetest {
namespace {

// What the editor double saves: the page refers to these images (one of
// them twice); the page's text names each by the address the tape gives.
struct Page {
  std::vector<std::string> images;
  std::string servedName;  // the images' Content-Disposition name, if any
  int saves = 0;
  int32_t kind = 0;
  std::vector<int32_t> indices;
  std::string written;
  int doneOk = -1;
} gPage;

int32_t SaveDouble(ViewContext*, int32_t kind, const char* source, ITapeFileSystem* tape, bool, bool) {
  gPage.saves++;
  gPage.kind = kind;
  gPage.indices.clear();
  gPage.indices.push_back(tape->AddFile(source, "text/html", 0));
  for (const std::string& image : gPage.images) gPage.indices.push_back(tape->AddFile(image.c_str(), nullptr, 0));
  std::string html = "<HTML><BODY><P>look</P>";
  for (size_t i = 1; i < gPage.indices.size(); i++) {
    char* name = tape->DestinationName(gPage.indices[i]);
    html += std::string("<IMG SRC=\"") + name + "\">";
    free(name);
  }
  html += "</BODY></HTML>\n";
  gPage.written = html;
  for (int32_t i = 0; i < tape->FileCount(); i++) {
    URLRecord record{};
    record.contentType = const_cast<char*>(i == 0 ? "text/html" : "image/gif");
    if (!gPage.servedName.empty()) record.dispositionFileName = gPage.servedName.data();
    if (i > 0) tape->TakeLoadInfo(i, &record);
    IStreamOut* out = tape->OpenStream(i);
    EXPECT_TRUE(out);
    if (!out) continue;
    if (i == 0) out->Write(html.data(), int32_t(html.size()));
    else out->Write("GIF89a-image", 12);
    EXPECT_EQ(out->Status(), 0);
    tape->CloseStream(i);
  }
  tape->Complete(
      true, [](bool ok, void*) { gPage.doneOk = ok; }, nullptr);
  return 0;
}

const MSG_EditorCalls kEditorDouble = {
    nullptr, nullptr, nullptr, nullptr, SaveDouble, nullptr, MSG_MimeRelatedSaver::Make};

// The question dialog, recorded.
struct Question {
  int shown = 0;
  int32_t width = 0, height = 0;
  HtmlDialogReply reply = nullptr;
} gQuestion;
char gState;

struct RelatedTest : SendTest {
  MSG_Prefs* prefs = nullptr;
  MSG_CompositionPane* cpane = nullptr;
  void SetUp() override {
    SendTest::SetUp();
    gPage = Page{};
    gQuestion = Question{};
    MSG_SetEditorCalls(&kEditorDouble);
    FE_SecurityOps ops = {};
    static char templ;
    ops.newTemplate = [](XPMessageId) { return reinterpret_cast<HtmlDialogTemplate*>(&templ); };
    ops.show = [](ViewContext*, const HtmlDialogDescriptor* d, XPMessageId, HtmlDialogTemplate*, void*) {
      gQuestion.shown++;
      gQuestion.width = d->width;
      gQuestion.height = d->height;
      gQuestion.reply = d->reply;
      return reinterpret_cast<HtmlDialogState*>(&gState);
    };
    ops.freeTemplate = [](HtmlDialogTemplate*) {};
    FE_InstallSecurityOps(ops);
    PREF_WriteString("mail.default_drafts", (dir / "Drafts").c_str());
    PREF_WriteBool("mail.use_fcc", false);
    PREF_ClearUserPref("mail.default_html_action");
    prefs = new MSG_Prefs;
    MSG_CompositionFields* fields = Fields();
    cpane = new MSG_CompositionPane(&context, &context, prefs, fields, nullptr);
    delete fields;  // the pane keeps its own copy
    cpane->SetHTMLMode(true);
    cpane->SetBodyText("<P><B>look</B></P>");
  }
  void TearDown() override {
    delete cpane;
    delete prefs;
    FE_ResetSecurityOps();
    MSG_SetEditorCalls(nullptr);
    SendTest::TearDown();
  }
  void RunUntilDelivered() {
    RunUntil([](void* p) { return !static_cast<MSG_CompositionPane*>(p)->IsBusy(); }, cpane);
  }
  // The folder's one message: its structure, one "type|headers|payload"
  // line per part.
  std::string Structure(const std::string& folder) {
    const char kWalk[] = R"PY(
import mailbox, sys
for m in mailbox.mbox(sys.argv[1], create=False):
    for part in m.walk():
        line = part.get_content_type()
        if part['Content-ID']: line += '|' + part['Content-ID']
        if part['Content-Disposition']: line += '|' + part['Content-Disposition']
        if not part.is_multipart():
            line += '|' + part.get_payload(decode=True).decode('latin-1').strip()
        print(line)
)PY";
    return RunPython(kWalk, {folder});
  }
};

TEST_F(RelatedTest, PageWithoutImagesIsOneHtmlBody) {
  int before = TempFileCount();
  ASSERT_EQ(cpane->SaveAsDraft(), 0);
  RunUntilDelivered();
  EXPECT_EQ(gPage.saves, 1);
  EXPECT_EQ(gPage.kind, 2);  // a draft that keeps the window
  EXPECT_EQ(gPage.doneOk, 1);
  EXPECT_EQ(cpane->LastDeliveryStatus(), -1);  // drafts keep the pane's status
  EXPECT_TRUE(alerts.empty()) << alerts[0];
  EXPECT_EQ(Structure(dir / "Drafts"), "text/html|<HTML><BODY><P>look</P></BODY></HTML>");
  EXPECT_EQ(TempFileCount(), before);
}

// Two images, one added twice: one part each, Content-IDs "part1." and
// "part2." plus the part identifier, and the page names the first image's
// "cid:" address twice.
TEST_F(RelatedTest, ImagesBecomeRelatedPartsWithContentIds) {
  gPage.images = {"file:///pictures/a.gif", "file:///pictures/b.gif", "file:///pictures/a.gif"};
  int before = TempFileCount();
  ASSERT_EQ(cpane->SaveAsDraft(), 0);
  RunUntilDelivered();
  ASSERT_EQ(gPage.indices, (std::vector<int32_t>{0, 1, 2, 1}));
  size_t at = gPage.written.find("cid:part1.");
  ASSERT_NE(at, std::string::npos) << gPage.written;
  std::string cid1 = gPage.written.substr(at + 4, gPage.written.find('"', at) - at - 4);
  EXPECT_NE(gPage.written.find("cid:" + cid1, at + 1), std::string::npos) << gPage.written;
  std::string id = cid1.substr(6);
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(id.find_first_of("<>"), std::string::npos);
  // The file name: the Content-ID without its last "." part, and the
  // type's extension.
  std::string stem = id.substr(0, id.rfind('.'));
  std::string expected = "multipart/related\ntext/html|" + gPage.written.substr(0, gPage.written.size() - 1) +
                         "\nimage/gif|<part1." + id + ">|inline; filename=part1." + stem + ".gif|GIF89a-image" +
                         "\nimage/gif|<part2." + id + ">|inline; filename=part2." + stem + ".gif|GIF89a-image";
  EXPECT_EQ(Structure(dir / "Drafts"), expected);
  EXPECT_TRUE(alerts.empty()) << alerts[0];
  EXPECT_EQ(TempFileCount(), before);
}

// An image named by its server keeps that name whole, blanks and quotes
// too: a name that is no token is quoted.
TEST_F(RelatedTest, AnImageNamedByItsServerKeepsItsWholeName) {
  gPage.images = {"http://example.test/photo"};
  gPage.servedName = "my \"best\" photo.gif";
  ASSERT_EQ(cpane->SaveAsDraft(), 0);
  RunUntilDelivered();
  const char kName[] = R"PY(
import mailbox, sys
for m in mailbox.mbox(sys.argv[1], create=False):
    print([p.get_filename() for p in m.walk() if p.get_content_type() == 'image/gif'])
)PY";
  EXPECT_EQ(RunPython(kName, {dir / "Drafts"}), "['my \"best\" photo.gif']");
}

TEST_F(RelatedTest, WithoutAnEditorNothingIsSavedAndTheUserIsTold) {
  MSG_SetEditorCalls(nullptr);
  int before = TempFileCount();
  EXPECT_EQ(cpane->SaveAsDraft(), -1);
  EXPECT_FALSE(cpane->IsBusy());
  EXPECT_EQ(alerts.size(), 1u);
  EXPECT_NE(access((dir / "Drafts").c_str(), F_OK), 0);
  EXPECT_EQ(TempFileCount(), before);
}

// A recipient not known to read HTML and a body that needs HTML: the
// question opens; "Send in HTML Only" queues the HTML message.
TEST_F(RelatedTest, QuestionDecidesAndTheDeliveryGoesOn) {
  ASSERT_EQ(cpane->SendLater(), 0);
  EXPECT_EQ(gQuestion.shown, 1);
  EXPECT_EQ(gQuestion.width, 500);
  EXPECT_EQ(gQuestion.height, 300);
  EXPECT_EQ(gPage.saves, 0);
  ASSERT_TRUE(gQuestion.reply);
  const char* fields[] = {"mail", "3", "cmd", "0"};
  char* reply[4];
  for (int i = 0; i < 4; i++) reply[i] = const_cast<char*>(fields[i]);
  EXPECT_EQ(gQuestion.reply(reinterpret_cast<HtmlDialogState*>(&gState), reply, 4, 0), 0);
  EXPECT_EQ(cpane->HtmlAction(), 2);
  RunUntilDelivered();
  EXPECT_EQ(gPage.saves, 1);
  EXPECT_EQ(gPage.kind, 3);
  EXPECT_EQ(cpane->LastDeliveryStatus(), 0);
  EXPECT_EQ(Structure(dir / "Unsent Messages"), "text/html|<HTML><BODY><P>look</P></BODY></HTML>");
  // "Don't Send" on a later question sends nothing.
  cpane->SetHtmlAction(0);
  ASSERT_EQ(cpane->SendLater(), 0);
  const char* stop[] = {"mail", "1", "cmd", "1"};
  for (int i = 0; i < 4; i++) reply[i] = const_cast<char*>(stop[i]);
  EXPECT_EQ(gQuestion.reply(reinterpret_cast<HtmlDialogState*>(&gState), reply, 4, 0), 0);
  EXPECT_EQ(gPage.saves, 1);
}

}  // namespace
}  // namespace composetest
