// The download and progress windows with the program's fallback resources:
// every label shows its text, the fields show the address and the file,
// Stop is off without loads; the progress window's labels are blank, its
// Stop runs the owner's cancel and its value is a percent of its range.
#include <gtest/gtest.h>
#include "tests/support/fallback.h"
#include "xframe/tests/frames.h"

#include <unistd.h>

#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/TextF.h>

#include "xframe/download.h"
#include "xframe/save.h"

namespace xftest {
namespace {

// The label is a compound string, of which XtVaGetValues hands out a copy. It is flattened to
// plain text, and both the text and the copy are freed here.
std::string LabelOf(Widget w) {
  XmString s = nullptr;
  XtVaGetValues(w, XmNlabelString, &s, nullptr);
  if (!s) return "";
  char* text =
      static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  std::string out = text ? text : "";
  XtFree(text);
  XmStringFree(s);
  return out;
}

// name=text of every managed label-like widget below w.
void Labels(Widget w, std::vector<std::pair<std::string, std::string>>* out) {
  // A destroyed widget can stay in the tree until Xt finishes the destruction, so it is skipped
  // along with its children.
  if (!w || w->core.being_destroyed) return;
  // Label gadgets are not a subclass of the label widget, so both are asked for. Push buttons
  // derive from the label and are listed as well.
  if ((XmIsLabel(w) || XmIsLabelGadget(w)) && XtIsManaged(w)) {
    // Must be an unsigned char, the size of this resource, because XtVaGetValues writes exactly
    // that much through the pointer.
    unsigned char type = XmSTRING;
    XtVaGetValues(w, XmNlabelType, &type, nullptr);
    // A label that shows a pixmap has no text to check.
    if (type == XmSTRING) out->push_back({XtName(w), LabelOf(w)});
  }
  if (XtIsComposite(w)) {
    // Descends into unmanaged children too; only the label itself has to be managed to be listed.
    auto* c = reinterpret_cast<CompositeWidget>(w);
    for (Cardinal i = 0; i < c->composite.num_children; ++i) Labels(c->composite.children[i], out);
  }
}

// Motif returns an allocated copy of the field's text, freed here once it is in the string.
std::string Text(Widget field) {
  char* t = XmTextFieldGetString(field);
  std::string out = t ? t : "";
  XtFree(t);
  return out;
}

// Starts the toolkit once for the whole suite with the fallback resources, which supply the label
// texts. If the start fails, x_ is null and no preferences file is made.
class DownloadWindows : public Frames {
 protected:
  static void SetUpTestSuite() {
    x_ = new cvtest::XToolkit;
    if (!x_->Start("corvanis", cvtest::FallbackResources())) {
      delete x_;
      x_ = nullptr;
      return;
    }
    // mkstemp creates the file, and the descriptor is closed at once because PREF_Init takes the
    // path. prefsPath_ is set only then, so the teardown unlinks nothing but a file made here.
    char path[] = "/tmp/xframe-prefs-XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) {
      close(fd);
      PREF_Init(path);
      prefsPath_ = path;
    }
  }
  static void TearDownTestSuite() {
    if (!prefsPath_.empty()) unlink(prefsPath_.c_str());
    prefsPath_.clear();
    delete x_;
    x_ = nullptr;
  }
};

TEST_F(DownloadWindows, TheDownloadWindowShowsWhatIsSavedWhere) {
  ViewContext* c = fe_ShowDownloadWindow(x_->top(), nullptr);
  ASSERT_NE(c, nullptr);
  auto* f = static_cast<VOR_DownloadFrame*>(VOR_FrameForContext(c));
  ASSERT_TRUE(x_->WaitViewable(f->shell()));
  f->setAddressText("http://127.0.0.1/big.bin");
  f->setFileNameText("/tmp/big.bin");
  EXPECT_EQ(Text(f->downloadView()->urlText()), "http://127.0.0.1/big.bin");
  EXPECT_EQ(Text(f->downloadView()->fileText()), "/tmp/big.bin");
  std::vector<std::pair<std::string, std::string>> labels;
  Labels(f->shell(), &labels);
  EXPECT_GE(labels.size(), 3u);
  for (auto& [name, text] : labels) {
    // A Motif label without a labelString shows its widget's name, so equal name and text would
    // mean that the resource was not found.
    EXPECT_NE(name, text);
    EXPECT_FALSE(text.empty()) << name;
  }
  // The "*" finds the label at any depth below the shell.
  EXPECT_EQ(LabelOf(XtNameToWidget(f->shell(), "*downloadURLLabel")), "Saving Location:");
  EXPECT_EQ(LabelOf(XtNameToWidget(f->shell(), "*downloadFileLabel")), "Saving File:");
  EXPECT_EQ(LabelOf(f->stopButton()), "Stop");
  // Nothing loads: Stop is off, and the window has its own logo.
  VOR_CommandRequest request(VOR_CommandRequest::Callback, f->stopButton());
  // Known and enabled are separate answers: the frame handles the command but can't run it now.
  EXPECT_TRUE(f->knowsCommand("stopLoading", nullptr, &request));
  EXPECT_FALSE(f->commandEnabled("stopLoading", nullptr, &request));
  EXPECT_NE(f->logo(), nullptr);
}

TEST_F(DownloadWindows, TheProgressWindowReportsToItsOwner) {
  FE_ProgressWindow* w = FE_ProgressWindowNew(nullptr, 0);
  ASSERT_NE(w, nullptr);
  // The handle is the frame object itself under another type, so the cast gives access to its
  // shell and fields.
  auto* f = reinterpret_cast<VOR_Progress1*>(w);
  FE_ProgressWindowShow(w);
  ASSERT_TRUE(x_->WaitViewable(f->shell()));
  EXPECT_EQ(LabelOf(XtNameToWidget(f->shell(), "*downloadURLLabel")), "");
  EXPECT_EQ(LabelOf(XtNameToWidget(f->shell(), "*downloadFileLabel")), "");
  FE_ProgressWindowLine1(w, "Importing");
  FE_ProgressWindowLine2(w, "book.ldif");
  EXPECT_EQ(Text(f->downloadView()->urlText()), "Importing");
  EXPECT_EQ(Text(f->downloadView()->fileText()), "book.ldif");
  int cancels = 0;
  // A lambda without captures converts to a plain function pointer, so the counter travels as the
  // closure argument and has to outlive the callback.
  FE_ProgressWindowOnCancel(
      w, [](void* n) { ++*static_cast<int*>(n); }, &cancels);
  VOR_CommandRequest request(VOR_CommandRequest::Callback, f->stopButton());
  // Unlike in the download window above, Stop is on here although nothing loads.
  ASSERT_TRUE(f->commandEnabled("stopLoading", nullptr, &request));
  f->runCommand("stopLoading", nullptr, &request);
  EXPECT_EQ(cancels, 1);
  FE_ProgressWindowRange(w, 0, 200);
  EXPECT_EQ(f->rangeMax, 200);
  // A window-less progress context takes the window's widget while bound
  // and gives it back when unbound.
  ViewContext progress{};
  progress.type = VC_MailProgress;
  FE_ProgressWindowAttach(&progress, w);
  ASSERT_NE(progress.feData, nullptr);
  EXPECT_EQ(progress.feData->shell, f->mainWidget());
  // Unbound before the window is freed, so that the context keeps no reference to the window's
  // widget.
  FE_ProgressWindowAttach(&progress, nullptr);
  EXPECT_EQ(progress.feData, nullptr);
  FE_ProgressWindowFree(w);
  // Null windows are ignored.
  FE_ProgressWindowShow(nullptr);
  FE_ProgressWindowValue(nullptr, 1);
}

TEST(ProgressPercent, IsAShareOfTheRangeClampedAndZeroWithoutOne) {
  // The percent is (value - minimum) of (maximum - minimum): 30 in 20 to 40 is 10 of 20, so 50.
  // Values outside are held at 0 or 100, and an empty or reversed range gives 0. The case with
  // 3000000000 needs more than 32 bits.
  struct Case {
    int64_t value, minimum, maximum;
    int percent;
  } cases[] = {{50, 0, 200, 25}, {0, 0, 100, 0}, {100, 0, 100, 100}, {150, 0, 100, 100},
               {-5, 0, 100, 0},  {5, 10, 10, 0}, {5, 10, 0, 0},      {int64_t{3000000000}, 0, int64_t{6000000000}, 50},
               {30, 20, 40, 50}};
  for (const Case& c : cases)
    EXPECT_EQ(fe_ProgressPercent(c.value, c.minimum, c.maximum), c.percent) << c.value << " " << c.minimum;
}

// A compressed page is proposed without its encoding suffix and keeps the
// format menu; a compressed archive is proposed whole, without the menu.
TEST(SaveProposal, DropsAnEncodingSuffixOnlyFromText) {
  // The null ends the list.
  static const char* const kSuffixes[] = {".gz", ".Z", nullptr};
  // Stands in for the lookup of a type by name. The length is tested first because size() - 5
  // would wrap around on a shorter name and compare would throw.
  auto typeOf = [](const char* name) -> const char* {
    std::string n = name;
    if (n.size() > 5 && n.compare(n.size() - 5, 5, ".html") == 0) return "text/html";
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".txt") == 0) return "text/plain";
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".tar") == 0) return "application/x-tar";
    return "application/x-unknown-content-type";
  };
  struct Case {
    const char* name;
    const char* proposal;
    bool formatMenu;
  } cases[] = {{"http://h/page.html.gz", "http://h/page.html", true},
               {"notes.txt.Z", "notes.txt", true},
               {"ball.tar.gz", "ball.tar.gz", false},
               {"plain.html", "plain.html", true},
               {".gz", ".gz", true},
               {"readme.gz", "readme", true}};
  // "page.html.gz" without its suffix is text/html, so the short name is proposed. "ball.tar" is
  // not text, so the whole name stays and the menu goes. The unknown type of "readme" counts as
  // text, and ".gz" is kept because nothing would be left of it.
  for (const Case& c : cases) {
    // Starts as true, so a false afterwards can only come from the call.
    bool menu = true;
    EXPECT_EQ(fe_SaveProposal(c.name, kSuffixes, &menu, typeOf), c.proposal) << c.name;
    EXPECT_EQ(menu, c.formatMenu) << c.name;
  }
  bool menu = true;
  // Without a suffix list the name is proposed unchanged.
  EXPECT_EQ(fe_SaveProposal("page.html.gz", nullptr, &menu, typeOf), "page.html.gz");
  EXPECT_TRUE(menu);
}

}  // namespace
}  // namespace xftest
