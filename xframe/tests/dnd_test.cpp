// Drag sources and drop sites on a real server: the drag threshold as a
// user's pointer meets it, what a source answers for each target, drops
// between two widgets through Motif (a move asks the source to delete), and
// the desktop's file lists.
#include <gtest/gtest.h>
#include "tests/support/xtoolkit.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <X11/Xatom.h>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>

#include "net/neturl.h"
#include "xframe/desktop.h"
#include "xframe/dnd.h"
#include "xframe/dragsites.h"

namespace {

cvtest::XToolkit* g_x = nullptr;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct TextDrag : VOR_DragBase {
  explicit TextDrag(Widget w) : VOR_DragBase(w) {}
  bool dragStart(int, int) override {
    ++starts;
    return true;
  }
  void operations() override { operations_ = ops; }
  void deleteTarget() override { ++deletes; }
  int starts = 0, deletes = 0, ops = VOR_DragMove | VOR_DragCopy;
};

struct URLDrag : VOR_DragCorvanis {
  URLDrag(Widget w, const char* url) : VOR_DragCorvanis(w), url_(url) {}
  void targets() override {
    Atom list[2] = {VOR_DndAtoms().corvanisURL, XA_STRING};
    setTargets(list, 2);
    addDesktopTargets(VOR_DndAtoms().corvanisURL);
  }
  char* getTargetData(Atom) override { return XtNewString(url_); }
  const char* url_;
};

struct RecordingDrop : VOR_DropBase {
  explicit RecordingDrop(Widget w) : VOR_DropBase(w) {}
  bool processTargets(Atom* types, char** values, int count) override {
    for (int i = 0; i < count; ++i) {
      this->types.push_back(types[i]);
      this->values.push_back(values[i] ? values[i] : "");
    }
    return true;
  }
  void dragIn() override { ++entered; }
  void dropComplete() override { ++completed; }
  std::vector<Atom> types;
  std::vector<std::string> values;
  int entered = 0, completed = 0;
};

struct FileListDrop : VOR_DropDesktop {
  explicit FileListDrop(Widget w) : VOR_DropDesktop(w) {}
  bool processFileList(char** files, int count) override {
    names.assign(files, files + count);
    return true;
  }
  bool processURLTarget(const char* t, const char* u) override {
    title = t ? t : "(none)";
    url = u ? u : "(none)";
    return true;
  }
  std::vector<std::string> names;
  std::string title, url;
};

void CountMotion(Widget, XtPointer closure, XEvent* event, Boolean*) {
  if (event->type == MotionNotify) ++*static_cast<int*>(closure);
}

class DragAndDrop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_x = new cvtest::XToolkit;
    if (!g_x->Start()) {
      delete g_x;
      g_x = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete g_x;
    g_x = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(g_x, nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    shell_ = XtVaCreatePopupShell("dndWindow", topLevelShellWidgetClass, g_x->top(), XtNx, 0, XtNy, 0, nullptr);
    Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, shell_, nullptr);
    source_ = XtVaCreateManagedWidget("source", xmDrawingAreaWidgetClass, form, XmNwidth, 200, XmNheight, 200,
                                      XmNleftAttachment, XmATTACH_FORM, XmNtopAttachment, XmATTACH_FORM, nullptr);
    target_ = XtVaCreateManagedWidget("target", xmDrawingAreaWidgetClass, form, XmNwidth, 200, XmNheight, 200,
                                      XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, source_, XmNtopAttachment,
                                      XmATTACH_FORM, nullptr);
    XtPopup(shell_, XtGrabNone);
    ASSERT_TRUE(g_x->WaitViewable(shell_));
  }
  void TearDown() override {
    XtDestroyWidget(shell_);
    g_x->Drain();
  }
  // A running Motif drag always has work pending (its timers), so events
  // are served a bounded number at a time.
  static void Pump() {
    XSync(g_x->display(), False);
    for (int i = 0; i < 500 && XtAppPending(g_x->app()); ++i) XtAppProcessEvent(g_x->app(), XtIMAll);
  }
  // Serves events until the condition holds (a bounded number of rounds).
  template <class F>
  bool Until(F done) {
    for (int i = 0; i < 400 && !done(); ++i) {
      Pump();
      usleep(5000);
    }
    return done();
  }
  static void MoveTo(Widget w, int x, int y) {
    Window child;
    int rx = 0, ry = 0;
    XTranslateCoordinates(g_x->display(), XtWindow(w), DefaultRootWindow(g_x->display()), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(g_x->display(), -1, rx, ry, CurrentTime);
    Pump();
  }
  static void Button(bool down) {
    XTestFakeButtonEvent(g_x->display(), 1, down ? True : False, CurrentTime);
    Pump();
  }
  // Motif serves a drag inside XmDragStart, so what the user does once it
  // runs is played from timers that its loop serves.
  struct Step {
    Widget widget;  // null: (x, y) on the root window
    int x, y;
    bool release = false;
  };
  static void PlayLater(std::vector<Step> steps) {
    script_ = std::move(steps);
    played_ = 0;
    XtAppAddTimeOut(g_x->app(), 30, PlayStep, nullptr);
  }
  static void PlayStep(XtPointer, XtIntervalId*) {
    if (played_ >= script_.size()) return;
    const Step& s = script_[played_++];
    if (s.release) {
      XTestFakeButtonEvent(g_x->display(), 1, False, CurrentTime);
    } else {
      Window child;
      int rx = s.x, ry = s.y;
      if (s.widget)
        XTranslateCoordinates(g_x->display(), XtWindow(s.widget), DefaultRootWindow(g_x->display()), s.x, s.y, &rx, &ry,
                              &child);
      XTestFakeMotionEvent(g_x->display(), -1, rx, ry, CurrentTime);
    }
    XFlush(g_x->display());
    XtAppAddTimeOut(g_x->app(), 30, PlayStep, nullptr);
  }
  static bool Played() { return played_ >= script_.size(); }
  static inline std::vector<Step> script_;
  static inline size_t played_ = 0;
  // A user's drag from the source's (20, 20) to the target's middle.
  void DragToTarget() {
    MoveTo(source_, 20, 20);
    Button(true);
    std::vector<Step> path;
    for (int step = 0; step <= 10; ++step) path.push_back({target_, 10 * step, 100});
    path.push_back({target_, 100, 100});
    path.push_back({nullptr, 0, 0, true});
    PlayLater(path);
    MoveTo(source_, 30, 20);  // the drag starts (and runs) here
    Until([] { return Played(); });
  }
  Widget shell_ = nullptr, source_ = nullptr, target_ = nullptr;
};

TEST_F(DragAndDrop, ThePointerMustMoveFourPixelsWithTheButtonHeld) {
  TextDrag drag(source_);
  int later = 0;
  XtAddEventHandler(source_, Button1MotionMask, False, CountMotion, &later);
  // A click never drags.
  MoveTo(source_, 50, 50);
  Button(true);
  Button(false);
  EXPECT_EQ(drag.starts, 0);
  // Three pixels both ways neither drag nor reach the widget's own handlers.
  Button(true);
  MoveTo(source_, 53, 53);
  MoveTo(source_, 47, 47);
  EXPECT_EQ(drag.starts, 0);
  EXPECT_FALSE(drag.dragStarted());
  EXPECT_EQ(later, 0);
  // Four in one direction do; the window is the dragging one meanwhile.
  struct Seen {
    static void During(XtPointer closure, XtIntervalId*) {
      auto* self = static_cast<Seen*>(closure);
      self->started = self->drag->dragStarted();
      self->shell = VOR_CurrentDragShell();
    }
    TextDrag* drag;
    bool started = false;
    Widget shell = nullptr;
  } seen{&drag};
  XtAppAddTimeOut(g_x->app(), 40, Seen::During, &seen);
  PlayLater({{source_, 60, 60}, {source_, 70, 70}, {source_, 75, 75}, {nullptr, 0, 0, true}});
  MoveTo(source_, 54, 50);
  EXPECT_EQ(drag.starts, 1);
  EXPECT_TRUE(Until([] { return Played(); }));
  EXPECT_TRUE(seen.started);
  EXPECT_EQ(seen.shell, shell_);
  EXPECT_EQ(later, 0);
  EXPECT_TRUE(Until([&] { return !drag.dragStarted(); }));
  EXPECT_EQ(VOR_CurrentDragShell(), nullptr);
  XtRemoveEventHandler(source_, Button1MotionMask, False, CountMotion, &later);
}

// Every drag atom is the server's atom of its own name (they are asked for
// in one batch, where a slip of one place would swap two targets).
TEST_F(DragAndDrop, EachDragAtomNamesItsOwnTarget) {
  URLDrag drag(source_, "http://h/a/index.htm");
  const VOR_DragAtoms& a = VOR_DndAtoms();
  const std::pair<Atom, const char*> cases[] = {{a.targets, "TARGETS"},
                                                {a.deleteAtom, "DELETE"},
                                                {a.multiple, "MULTIPLE"},
                                                {a.timestamp, "TIMESTAMP"},
                                                {a.null, "NULL"},
                                                {a.sgiIcon, "_SGI_ICON"},
                                                {a.sgiIconType, "_SGI_ICON_TYPE"},
                                                {a.sgiFile, "SGI_FILE"},
                                                {a.fileName, "FILE_NAME"},
                                                {a.corvanisURL, "_CORVANIS_URL"},
                                                {a.sgiURL, "_SGI_URL"}};
  for (const auto& [atom, name] : cases) {
    ASSERT_NE(atom, static_cast<Atom>(None)) << name;
    char* got = XGetAtomName(XtDisplay(source_), atom);
    EXPECT_STREQ(got, name);
    XFree(got);
  }
}

TEST_F(DragAndDrop, TargetsAndFileNamesAreAnsweredAsPeersReadThem) {
  char dir[] = "/tmp/zqdndtest-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  setenv("TMPDIR", dir, 1);
  URLDrag drag(source_, "http://h/a/index.htm");
  drag.targets();
  const VOR_DragAtoms& a = VOR_DndAtoms();
  std::vector<Atom> expected = {a.corvanisURL, a.sgiIconType, a.sgiIcon, a.sgiFile, a.fileName, XA_STRING};
  ASSERT_EQ(std::vector<Atom>(drag.targetList(), drag.targetList() + drag.numTargets()), expected);
  Atom type = 0;
  XtPointer value = nullptr;
  unsigned long length = 0;
  int format = 0;
  ASSERT_TRUE(drag.convertTarget(a.targets, &type, &value, &length, &format));
  EXPECT_EQ(type, XA_ATOM);
  EXPECT_EQ(format, 32);
  ASSERT_EQ(length, expected.size() + 4);
  const Atom* atoms = static_cast<Atom*>(value);  // Xt's format 32: one Atom a word
  EXPECT_EQ(std::vector<Atom>(atoms, atoms + 6), expected);
  EXPECT_EQ(std::vector<Atom>(atoms + 6, atoms + 10),
            (std::vector<Atom>{a.deleteAtom, a.targets, a.multiple, a.timestamp}));
  XtFree(static_cast<char*>(value));
  // FILE_NAME is a STRING: the URL file's path, NUL, NUL.
  ASSERT_TRUE(drag.convertTarget(a.fileName, &type, &value, &length, &format));
  EXPECT_EQ(type, XA_STRING);
  EXPECT_EQ(format, 8);
  std::string names(static_cast<char*>(value), length);
  XtFree(static_cast<char*>(value));
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names.substr(names.size() - 2), std::string("\0\0", 2));
  std::string path = names.c_str();
  EXPECT_EQ(path.substr(path.rfind('/')), "/a");
  EXPECT_EQ(Read(path), "#CorvanisURL\n\nhttp://h/a/index.htm\n");
  // The same drag makes its files once; the icon records name this host.
  ASSERT_TRUE(drag.convertTarget(a.sgiIconType, &type, &value, &length, &format));
  EXPECT_EQ(std::string(static_cast<char*>(value), length), "CorvanisURL");
  XtFree(static_cast<char*>(value));
  EXPECT_FALSE(drag.convertTarget(a.sgiIcon, &type, &value, &length, &format));
  char** files = nullptr;
  int count = -1;
  drag.getDragFiles(a.corvanisURL, &files, &count);
  EXPECT_EQ(count, 0);
  // DELETE answers NULL; the end of the drag takes the files with it.
  ASSERT_TRUE(drag.convertTarget(a.deleteAtom, &type, &value, &length, &format));
  EXPECT_EQ(type, a.null);
  EXPECT_EQ(length, 0u);
  drag.cleanupDrag();
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  EXPECT_EQ(rmdir(dir), 0);  // nothing left behind
  unsetenv("TMPDIR");
}

TEST_F(DragAndDrop, IconRecordsNameThisHost) {
  char dir[] = "/tmp/zqdndtest-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  setenv("TMPDIR", dir, 1);
  URLDrag drag(source_, "http://h/p.html");
  drag.targets();
  Atom type;
  XtPointer value;
  unsigned long length;
  int format;
  ASSERT_TRUE(drag.convertTarget(VOR_DndAtoms().sgiIcon, &type, &value, &length, &format));
  std::string record(static_cast<char*>(value));
  XtFree(static_cast<char*>(value));
  std::string host = std::string("Host:") + VOR_DndHostName() + " ";
  EXPECT_EQ(record.rfind("Category:File Name:", 0), 0u) << record;
  EXPECT_NE(record.find(" Type:CorvanisURL " + host + "ViewX:-10 ViewY:-10 ViewGallery:0"), std::string::npos)
      << record;
  drag.cleanupDrag();
  rmdir(dir);
  unsetenv("TMPDIR");
}

struct DropCase {
  int operations;
  int deletes;
};

class DropOperations : public DragAndDrop, public ::testing::WithParamInterface<DropCase> {};

// A move drop asks for the data and then DELETE; a copy only for the data.
TEST_P(DropOperations, AMoveAlsoAsksTheSourceToDelete) {
  TextDrag drag(source_);
  drag.ops = GetParam().operations;
  RecordingDrop drop(target_);
  drop.enable();
  DragToTarget();
  ASSERT_TRUE(Until([&] { return drop.completed > 0; }));
  EXPECT_GE(drop.entered, 1);
  ASSERT_EQ(drop.values.size(), 1u);
  EXPECT_EQ(drop.types[0], XA_STRING);
  EXPECT_EQ(drop.values[0], "Corvanis 4.0 Default Drag Data");
  EXPECT_TRUE(Until([&] { return drag.deletes == GetParam().deletes && !drag.dragStarted(); }));
  EXPECT_EQ(drag.deletes, GetParam().deletes);
}

INSTANTIATE_TEST_SUITE_P(Drops, DropOperations, ::testing::Values(DropCase{VOR_DragMove, 1}, DropCase{VOR_DragCopy, 0}),
                         [](const ::testing::TestParamInfo<DropCase>& info) {
                           return std::string(info.param.operations == VOR_DragMove ? "Move" : "Copy");
                         });

// The location bar's address dragged onto the browser site of its own
// window: the drop arrives and is known to be from that window, so it loads
// nothing there.
struct SameWindowDrop : VOR_BrowserDrop {
  explicit SameWindowDrop(Widget w) : VOR_BrowserDrop(w, nullptr) {}
  bool processTargets(Atom* types, char** values, int count) override {
    for (int i = 0; i < count; ++i) this->values.push_back(values[i] ? values[i] : "");
    bool taken = VOR_BrowserDrop::processTargets(types, values, count);
    same = fromSameWindow();
    return taken;
  }
  std::vector<std::string> values;
  bool same = false;
};

TEST_F(DragAndDrop, AnAddressDroppedOnItsOwnWindowIsKnownToBeFromIt) {
  VOR_LocationDrag drag(source_);
  URLRecord shown{};
  shown.address = const_cast<char*>("http://shown.example/page.html");
  drag.setDragURL(&shown);
  SameWindowDrop drop(target_);
  drop.enable();
  DragToTarget();
  ASSERT_TRUE(Until([&] { return !drop.values.empty(); }));
  EXPECT_EQ(drop.values[0], "http://shown.example/page.html");
  EXPECT_TRUE(drop.same);
  EXPECT_TRUE(Until([&] { return !drag.dragStarted(); }));
  // Without an address there is nothing to drag.
  drag.setDragURL(nullptr);
  EXPECT_EQ(drag.dragURLText(), nullptr);
  EXPECT_FALSE(drag.dragStart(0, 0));
}

TEST_F(DragAndDrop, AnInactiveSiteTakesNothing) {
  TextDrag drag(source_);
  RecordingDrop drop(target_);  // never enabled
  DragToTarget();
  EXPECT_TRUE(Until([&] { return !drag.dragStarted(); }));
  EXPECT_TRUE(drop.values.empty());
}

TEST_F(DragAndDrop, DesktopFileListsKeepThisHostsFilesOnly) {
  FileListDrop drop(target_);
  const VOR_DragAtoms& a = VOR_DndAtoms();
  std::string here = std::string("Host:") + VOR_DndHostName() + ".example.org";
  std::string data;
  auto add = [&](const std::string& r) { data += r, data.push_back('\0'); };
  add("Category:File Name:/tmp/mine Type:Unknown " + here + " ViewX:0 ViewY:0 ViewGallery:0");
  add("Category:File Name:/tmp/theirs Type:Unknown Host:elsewhere ViewX:0 ViewY:0 ViewGallery:0");
  add("");
  add("garbage");
  EXPECT_TRUE(drop.processFileTarget(a.sgiIcon, data.data(), data.size()));
  EXPECT_EQ(drop.names, std::vector<std::string>{"/tmp/mine"});
  // Plain file lists: empty names and URLs are skipped, 200 names at most.
  data.clear();
  add("/tmp/a");
  add("");
  add("http://h/");
  for (int i = 0; i < 250; ++i) add("/tmp/n" + std::to_string(i));
  EXPECT_TRUE(drop.processFileTarget(a.fileName, data.data(), data.size()));
  ASSERT_EQ(drop.names.size(), 198u);  // 200 items taken, two of them skipped
  EXPECT_EQ(drop.names.front(), "/tmp/a");
  EXPECT_EQ(drop.names.back(), "/tmp/n196");
  // A URL from the desktop with its title; a quote escaped in the title.
  const char url[] = "<A SRC=\"http://h/x\" TITLE=\"say \\\"hi\\\"\">";
  EXPECT_TRUE(drop.processFileTarget(a.sgiURL, url, sizeof url - 1));
  EXPECT_EQ(drop.url, "http://h/x");
  EXPECT_EQ(drop.title, "say \\\"hi\\\"");
  EXPECT_FALSE(drop.processFileTarget(a.sgiFile, nullptr, 0));
}

}  // namespace
