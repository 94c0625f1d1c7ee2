// Saving through real loads: a protocol module on the test's main loop
// delivers a page over a few polls into the save stream. A save that waits
// returns when the page is on disk; a failed load leaves no file; a file
// prepared before its load gets the data; asking for a file name creates it
// empty and fills the caller's buffer only when the path fits.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"
#include "xframe/tests/frames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/FileSB.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>

#include "history/ghist.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/frontend/fenet.h"
#include "runtime/viewcontext.h"
#include "xdialogs/taskdialogs.h"
#include "xframe/dnd.h"
#include "xframe/dragsites.h"
#include "xframe/save.h"

namespace xftest {
namespace {

const char kPage[] = "<html><body>saved page</body></html>\n";
// What the module does with a load: deliver the page on its third poll, or
// fail there.
bool g_fail = false;
int g_polls = 0;
int64_t g_declared = -1;  // the length header, when not the page's own
int32_t g_graphLength = -2;

struct Delivery {
  int polls = 0;
};
int PageLoad(ConnectionEntry* e) {
  e->serviceAlways = 1;
  e->protocolData = new Delivery;
  return 0;
}
int PageProcess(ConnectionEntry* e) {
  auto* d = static_cast<Delivery*>(e->protocolData);
  ++g_polls;
  if (++d->polls < 3) return 0;
  delete d;
  e->protocolData = nullptr;
  if (g_fail) {
    e->status = -201;
    return -1;
  }
  free(e->record->contentType);
  e->record->contentType = strdup("text/html");
  e->record->contentLength = g_declared >= 0 ? g_declared : static_cast<int64_t>(strlen(kPage));
  NetStream* stream = NET_ConverterStreamFor(e->format, e->record, e->context);
  if (!stream) {
    e->status = -1;
    return -1;
  }
  stream->putBlock(stream->data, kPage, static_cast<int32_t>(strlen(kPage)));
  stream->complete(stream->data);
  free(stream);
  e->status = 0;
  return -1;
}
void PageInterrupt(ConnectionEntry* e, bool) { e->status = -201; }
const NetProtocolModule kPageModule = {PageLoad, PageProcess, PageInterrupt, nullptr};

void PollLater(XtPointer app, XtIntervalId*) {
  NET_PollConnections(-2, 0);  // mode 0: the serve-always entries
  XtAppAddTimeOut(static_cast<XtAppContext>(app), 5, PollLater, app);
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class Saving : public Frames {
 protected:
  void SetUp() override {
    Frames::SetUp();
    if (HasFatalFailure()) return;
    NET_SetProtocolModule(URL_GOPHER, &kPageModule);
    for (OutputFormat f : {FO_SAVE_AS, FO_SAVE_AS | FO_CACHE_AND})
      NET_AddContentConverter("*", f, nullptr, fe_MakeSaveToDiskStream);
    for (OutputFormat f : {6, 8}) NET_AddContentConverter("*", f, nullptr, fe_MakeSaveStreamFromPrepared);
    app_ = XtWidgetToApplicationContext(x_->top());
    poller_ = XtAppAddTimeOut(app_, 5, PollLater, app_);
    window_ = XtVaAppCreateShell("Skeinwalk", "Corvanis", topLevelShellWidgetClass, x_->display(), XtNwidth, 200,
                                 XtNheight, 100, nullptr);
    XtVaCreateManagedWidget("area", xmRowColumnWidgetClass, window_, XtNwidth, 200, XtNheight, 100, nullptr);
    XtRealizeWidget(window_);
    XtPopup(window_, XtGrabNone);
    fe_ = {};
    fe_.shell = window_;
    ops_ = {};
    ops_.beginTransferGraph = [](ViewContext*, URLRecord*, int32_t length) { g_graphLength = length; };
    context_ = {};
    context_.type = VC_Browser;
    context_.feData = &fe_;
    context_.ops = &ops_;
    SHL_InitList(&context_);
    g_fail = false;
    g_polls = 0;
    g_declared = -1;
    g_graphLength = -2;
  }
  void TearDown() override {
    if (poller_) XtRemoveTimeOut(poller_);
    NET_SetProtocolModule(URL_GOPHER, nullptr);
    fe_HoldPreparedSave(&context_, nullptr, nullptr);
    SHL_FreeList(&context_);
    if (window_) XtDestroyWidget(window_);
    Frames::TearDown();
  }
  // Answers the save chooser from the loop with the path (Cancel for "").
  void AnswerChooser(const std::string& path) {
    auto* f = new std::function<void()>([this, path] {
      Widget box = nullptr;
      for (Cardinal i = 0; i < window_->core.num_popups && !box; ++i)
        if (!strcmp(XtName(window_->core.popup_list[i]), "fileSelector_popup"))
          box = XtNameToWidget(window_->core.popup_list[i], "fileSelector");
      if (!box) return;
      XmTextFieldSetString(XmFileSelectionBoxGetChild(box, XmDIALOG_TEXT), const_cast<char*>(path.c_str()));
      Widget button = XmFileSelectionBoxGetChild(box, path.empty() ? XmDIALOG_CANCEL_BUTTON : XmDIALOG_OK_BUTTON);
      XmAnyCallbackStruct cb = {XmCR_ACTIVATE, nullptr};
      XtCallCallbacks(button, XmNactivateCallback, &cb);
    });
    XtAppAddTimeOut(
        app_, 50,
        [](XtPointer p, XtIntervalId*) {
          auto* fn = static_cast<std::function<void()>*>(p);
          (*fn)();
          delete fn;
        },
        f);
  }

  XtAppContext app_ = nullptr;
  XtIntervalId poller_ = 0;
  Widget window_ = nullptr;
  FrontEndViewData fe_{};
  ViewContextOps ops_{};
  ViewContext context_{};
  cvtest::TempDir dir_{"saving"};
};

TEST_F(Saving, AWaitingSaveReturnsWithThePageOnDisk) {
  std::string path = dir_.path() + "/page.html";
  URLRecord* url = NET_AllocURLRecord("gopher://h/page.html", 0);
  EXPECT_EQ(fe_SaveURLToFile(&context_, url, path.c_str()), 0);
  EXPECT_GE(g_polls, 3);
  EXPECT_EQ(Read(path), kPage);
  EXPECT_EQ(fe_.syncTransferPending, 0);
  EXPECT_EQ(fe_.activeTransfers, 0);
  EXPECT_EQ(url->refCount, 1);

  // A load that fails on the way leaves nothing behind.
  std::string lost = dir_.path() + "/lost.html";
  g_fail = true;
  EXPECT_LT(fe_SaveURLToFile(&context_, url, lost.c_str()), 0);
  EXPECT_FALSE(Exists(lost));
  EXPECT_EQ(fe_.activeTransfers, 0);
  NET_ReleaseURLRecord(url);
}

// Two saves into one file: while the first is under way a second is
// refused (the two would mix, and the end of either would cut or remove the
// other's file); once the first has ended, the file may be replaced.
TEST_F(Saving, ASecondSaveIntoAFileBeingWrittenIsRefused) {
  static int questions = 0;
  questions = 0;
  ops_.askConfirm = [](ViewContext*, const char*) { return ++questions, 1; };
  // The second save is tried from the loop the first one waits in, under
  // the file's name and under a link to it.
  struct Second {
    ViewContext* context;
    std::vector<std::string> paths;
    std::string firstHeld;  // what the file held then
    int refused = 0;
    bool tried = false;
  } second{&context_, {dir_.path() + "/one.html", dir_.path() + "/link.html"}, "", 0, false};
  ASSERT_EQ(symlink(second.paths[0].c_str(), second.paths[1].c_str()), 0);
  XtAppAddTimeOut(
      app_, 0,
      [](XtPointer p, XtIntervalId*) {
        auto* s = static_cast<Second*>(p);
        s->tried = true;
        s->firstHeld = Read(s->paths[0]);
        for (const std::string& path : s->paths) {
          URLRecord* other = NET_AllocURLRecord("gopher://h/other.html", 0);
          fe_SaveRecord* r = fe_PrepareSave(s->context, false, 4, other, path.c_str());
          if (r) fe_FreeSaveRecord(r, false);
          else ++s->refused;
          NET_ReleaseURLRecord(other);
        }
      },
      &second);
  URLRecord* url = NET_AllocURLRecord("gopher://h/page.html", 0);
  EXPECT_EQ(fe_SaveURLToFile(&context_, url, second.paths[0].c_str()), 0);
  ASSERT_TRUE(second.tried);
  EXPECT_EQ(second.firstHeld, "");  // tried while the first was under way
  EXPECT_EQ(second.refused, 2);
  EXPECT_EQ(questions, 0);
  EXPECT_EQ(Read(second.paths[0]), kPage);
  // Ended: the file is an existing one like any other.
  EXPECT_EQ(fe_SaveURLToFile(&context_, url, second.paths[0].c_str()), 0);
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(Read(second.paths[0]), kPage);
  NET_ReleaseURLRecord(url);
}

// The percentage a save shows follows the length header whatever it says:
// one beyond 32 bits (it was cut to its low bits, so the page showed as half
// done and more) and one shorter than the page (it went past 100).
TEST_F(Saving, ASavesProgressHoldsWhenTheLengthHeaderLies) {
  static std::vector<int32_t> percents;
  ops_.setProgressPercent = [](ViewContext*, int32_t percent) { percents.push_back(percent); };
  const int64_t page = static_cast<int64_t>(strlen(kPage));
  struct Case {
    int64_t declared;
    int32_t most;  // the highest percentage shown
  } const cases[] = {{(int64_t{1} << 32) + page * 2, 0}, {int64_t{1} << 40, 0}, {page / 2, 100}, {page * 2, 50}};
  const std::string path = dir_.path() + "/told.html";
  for (const Case& c : cases) {
    g_declared = c.declared;
    percents.clear();
    unlink(path.c_str());
    URLRecord* url = NET_AllocURLRecord("gopher://h/page.html", 0);
    EXPECT_EQ(fe_SaveURLToFile(&context_, url, path.c_str()), 0);
    NET_ReleaseURLRecord(url);
    EXPECT_EQ(Read(path), kPage);
    ASSERT_FALSE(percents.empty()) << c.declared;
    EXPECT_EQ(*std::max_element(percents.begin(), percents.end()), c.most) << c.declared;
  }
}

TEST_F(Saving, APreparedFileTakesTheNextPreparedLoad) {
  URLRecord* url = NET_AllocURLRecord("gopher://h/page.html", 0);
  // Nothing prepared: no stream, nothing written.
  EXPECT_EQ(fe_MakeSaveStreamFromPrepared(6, nullptr, url, &context_), nullptr);

  // A replaced choice leaves no empty file; the kept one gets the data as
  // sent, and the window's transfer graph starts with the length.
  std::string first = dir_.path() + "/first.bin", second = dir_.path() + "/second.bin";
  fe_HoldPreparedSave(&context_, first.c_str(), fopen(first.c_str(), "w"));
  fe_HoldPreparedSave(&context_, second.c_str(), fopen(second.c_str(), "w"));
  EXPECT_FALSE(Exists(first));
  EXPECT_EQ(fe_LoadURLSynchronously(&context_, window_, "saving", url, 6, nullptr), 0);
  EXPECT_EQ(Read(second), kPage);
  EXPECT_EQ(g_graphLength, static_cast<int32_t>(strlen(kPage)));
  // Used once: the next prepared load has no file.
  EXPECT_EQ(fe_MakeSaveStreamFromPrepared(8, nullptr, url, &context_), nullptr);
  NET_ReleaseURLRecord(url);
}

TEST_F(Saving, AskingForAFileNameCreatesItEmpty) {
  char buffer[1024] = "untouched";
  // No page shown yet: nothing to ask about.
  EXPECT_FALSE(fe_AskSaveFileName(&context_, buffer, sizeof buffer, nullptr));
  URLRecord* shown = NET_AllocURLRecord("gopher://h/shown.html", 0);
  SHL_PushEntry(&context_, SHL_EntryFromURL(&context_, shown, "Shown"));
  NET_ReleaseURLRecord(shown);

  std::string path = dir_.path() + "/asked.html";
  AnswerChooser(path);
  ASSERT_TRUE(fe_AskSaveFileName(&context_, buffer, sizeof buffer, nullptr));
  EXPECT_EQ(std::string(buffer), path);
  EXPECT_TRUE(Exists(path));
  EXPECT_EQ(Read(path), "");

  // A path longer than the buffer is refused and its file removed.
  std::string longer = dir_.path() + "/a-name-that-does-not-fit.html";
  char small[16] = "untouched";
  AnswerChooser(longer);
  EXPECT_FALSE(fe_AskSaveFileName(&context_, small, sizeof small, nullptr));
  EXPECT_STREQ(small, "untouched");
  EXPECT_FALSE(Exists(longer));

  // Cancel: nothing made.
  AnswerChooser("");
  EXPECT_FALSE(fe_AskSaveFileName(&context_, buffer, sizeof buffer, nullptr));
}

// A panel of one attachment per button.
struct Panel : VOR_AttachmentSource {
  ViewContext* context = nullptr;
  std::string url, name;
  Widget selected = nullptr;
  bool attachmentOf(Widget, std::string* u, std::string* n, std::string* type) override {
    *u = url;
    *n = name;
    *type = "text/html";
    return true;
  }
  void selectAttachment(Widget button) override { selected = button; }
  ViewContext* attachmentContext() override { return context; }
};

// An attachment dragged to the desktop is saved, on the drop's demand, as
// one file under its cleaned name in a private directory; both go when the
// drag ends. Script addresses and other widgets drag nothing.
TEST_F(Saving, AnAttachmentDraggedOutIsAFileThatGoesWithTheDrag) {
  Widget area = XtNameToWidget(window_, "area");
  Widget button = XtVaCreateManagedWidget("attachment", xmPushButtonWidgetClass, area, nullptr);
  Widget label = XtVaCreateManagedWidget("label", xmLabelWidgetClass, area, nullptr);
  Panel panel;
  panel.context = &context_;
  panel.url = "gopher://h/part.html";
  panel.name = "../report.html";
  VOR_ReadAttachDrag drag(area, &panel);
  EXPECT_FALSE(drag.startOn(label));
  ASSERT_TRUE(drag.startOn(button));
  EXPECT_EQ(panel.selected, button);
  EXPECT_STREQ(drag.attachmentName(), "report.html");
  drag.targets();
  std::vector<Atom> offered(drag.targetList(), drag.targetList() + drag.numTargets());
  EXPECT_NE(std::find(offered.begin(), offered.end(), VOR_DndAtoms().fileName), offered.end());
  char* address = drag.getTargetData(VOR_DndAtoms().corvanisURL);
  ASSERT_NE(address, nullptr);
  EXPECT_STREQ(address, "gopher://h/part.html");
  XtFree(address);

  char* file = drag.getTargetData(VOR_DndAtoms().fileName);
  ASSERT_NE(file, nullptr);
  std::string path = file, dir = drag.tempDir() ? drag.tempDir() : "";
  XtFree(file);
  EXPECT_EQ(path, dir + "/report.html");
  EXPECT_EQ(Read(path), kPage);
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(XtIsSensitive(window_));
  EXPECT_EQ(fe_.busy, 0);
  drag.dragComplete();
  EXPECT_FALSE(Exists(path));
  EXPECT_FALSE(Exists(dir));

  // An empty name is "noname"; a script address is never dragged.
  panel.name = "";
  ASSERT_TRUE(drag.startOn(button));
  EXPECT_STREQ(drag.attachmentName(), "noname");
  drag.dragComplete();
  panel.url = "javascript:alert(1)";
  EXPECT_FALSE(drag.startOn(button));
}

// Sites of windows that take no drops yet refuse them, saying so once per
// drag.
TEST_F(Saving, SitesWithoutTheirTargetsRefuseAndSaySo) {
  Widget area = XtNameToWidget(window_, "area");
  VOR_EditorDrop editor(area, nullptr);
  for (VOR_RefusingDrop* site : {static_cast<VOR_RefusingDrop*>(&editor)}) {
    site->targets();
    EXPECT_GT(site->numTargets(), 0);
    EXPECT_EQ(site->acceptDrop(VOR_DragCopy, site->targetList(), site->numTargets()), 0u);
    testing::internal::CaptureStderr();
    site->dragIn();
    site->dragMotion();
    site->dragIn();
    std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find(site->refusal()), std::string::npos) << told;
    EXPECT_EQ(told.find(site->refusal()), told.rfind(site->refusal())) << told;
    EXPECT_NE(std::string(site->refusal()).find("not built yet"), std::string::npos);
    site->dragOut();
  }
}

}  // namespace
}  // namespace xftest
