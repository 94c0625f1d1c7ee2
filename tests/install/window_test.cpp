// The download window of an install under Xvfb with the program's fallback
// resources: an archive served slowly by nginx opens "Freshload:
// Downloading Install" with the address on its first line, every label
// shows a text of its own, a region of it matches the stored picture, and
// its Stop button, clicked through XTest, stops the load: the install ends
// without a script run and leaves no file behind.
#include <gtest/gtest.h>
#include "java/install/tests/swtest.h"
#include "tests/support/fallback.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/refpicture.h"
#include "tests/support/wmclose.h"
#include "tests/support/xtoolkit.h"
#include "xframe/tests/shell_doubles.h"

#include <dirent.h>

#include <random>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/PushB.h>
#include <Xm/TextF.h>

#include "history/ghist.h"
#include "java/bjava.h"
#include "java/install/swinstall.h"
#include "net/netbuiltin.h"
#include "net/netscript.h"
#include "net/protocols/http.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/viewcontext.h"
#include "xframe/xfslots.h"

namespace {

cvtest::XToolkit* g_x = nullptr;
// The frames put the program's name before a window's own title.
constexpr const char* kTitle = "Corvanis: Freshload: Downloading Install";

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

// Every managed label-like widget below w with its text.
void Labels(Widget w, std::vector<std::pair<Widget, std::string>>* out) {
  if (!w || w->core.being_destroyed) return;
  if ((XmIsLabel(w) || XmIsLabelGadget(w)) && XtIsManaged(w)) {
    unsigned char type = XmSTRING;
    XtVaGetValues(w, XmNlabelType, &type, nullptr);
    if (type == XmSTRING) out->push_back({w, LabelOf(w)});
  }
  if (XtIsComposite(w)) {
    auto* c = reinterpret_cast<CompositeWidget>(w);
    for (Cardinal i = 0; i < c->composite.num_children; ++i) Labels(c->composite.children[i], out);
  }
  if (XtIsWidget(w))
    for (Cardinal i = 0; i < w->core.num_popups; ++i) Labels(w->core.popup_list[i], out);
}

struct World {
  std::vector<std::string> alerts;
  std::vector<int32_t> ends;
  int scripts = 0;
} g;

class InstallWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_x = new cvtest::XToolkit;
    if (!g_x->Start("corvanis", cvtest::FallbackResources())) {
      delete g_x;
      g_x = nullptr;
      return;
    }
    // The progress window's parent when its requester has no window.
    xfdouble::shell().top = g_x->top();
  }
  static void TearDownTestSuite() {
    xfdouble::shell().top = nullptr;
    delete g_x;
    g_x = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(g_x, nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    g = World{};
    PREF_Cleanup();
    ASSERT_EQ(PREF_Init(nullptr), 1);
    fe_InstallProgressSlots();
    swtest::InstallTimers();
    FE_AlertOps alerts{};
    alerts.showAlert = [](ViewContext*, const char* text) { g.alerts.push_back(text); };
    FE_InstallAlertOps(alerts);
    NET_ScriptOps script{};
    script.postScriptEvaluation = [](ViewContext*, const char*, LkEvalRequest*, void*, LkEvalDone) {
      ++g.scripts;
      return false;
    };
    NET_InstallScriptOps(script);
    NET_HTTPCloseIdleSockets();
    NET_RegisterHTTPModule();
    NET_RegisterBuiltinConverters();
    SWI_RegisterConverter();
    context.type = VC_Browser;
    context.ops = &ops;
  }
  void TearDown() override {
    Serve([] { return !SWI_Busy(); }, 20000);
    NET_HTTPCloseIdleSockets();
    NET_ResetScriptOps();
    FE_ResetAlertOps();
    FE_ResetEventOps();
    PREF_Cleanup();
    GH_Close();  // the loads' visits opened the history store, which the program closes at exit
  }
  // The network, the timers and X until done() holds or timeoutMs pass.
  static bool Serve(const std::function<bool()>& done, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      bool busy = NET_PollConnections(-1, 2) != 0;
      busy = swtest::RunOneTimer() || busy;
      g_x->Drain();
      if (!busy) usleep(2000);
    }
    return true;
  }
  // Private download files.
  static int Leftovers() {
    std::string dir = BJ_TemporaryArchiveDirectory();
    int n = 0;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = d ? readdir(d) : nullptr) n += strncmp(e->d_name, "zqinst", 6) == 0;
    if (d) closedir(d);
    return n;
  }

  cvtest::Nginx nginx;
  ViewContextOps ops{};
  ViewContext context{};
};

void Done(int32_t status, void*) { g.ends.push_back(status); }

// The titles of the top-level windows, for a failure's message.
std::string Titles(Display* display) {
  Window root, parent, *kids = nullptr;
  unsigned int n = 0;
  std::string out;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &kids, &n)) return out;
  for (unsigned int i = 0; i < n; ++i) {
    char* name = nullptr;
    XWindowAttributes a;
    if (XFetchName(display, kids[i], &name) && name) {
      XGetWindowAttributes(display, kids[i], &a);
      out += std::string("[") + name + (a.map_state == IsViewable ? " viewable" : "") + "]";
      XFree(name);
    }
  }
  if (kids) XFree(kids);
  return out;
}

// The viewable top-level window of that title, or None.
Window ViewableTitled(Display* display, const char* title) {
  Window w = cvtest::FindWindowNamed(display, title);
  XWindowAttributes a;
  return w != None && XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable ? w : None;
}

TEST_F(InstallWindow, TheDownloadWindowShowsItsTextsAndItsStopEndsTheLoad) {
  ASSERT_TRUE(nginx.Start({"location /slow/ { limit_rate 8k; types { } default_type application/java-archive; }"}))
      << nginx.error() << " " << cvtest::MissingProgram("nginx", "nginx-light");
  // Bytes that no compression shortens: the load lasts about a minute.
  std::string bytes(512 * 1024, '\0');
  std::mt19937 random(7);
  for (char& c : bytes) c = static_cast<char>(random());
  std::filesystem::create_directories(nginx.root() + "/slow");
  ASSERT_TRUE(cvtest::WriteFile(nginx.root() + "/slow/big.jar", bytes));
  std::string address = nginx.url() + "/slow/big.jar";
  // Downloads go to a private folder of this test's own.
  cvtest::TempDir tmp{"install-window"};
  swtest::Env tmpdir("TMPDIR", tmp.path().c_str());
  ASSERT_TRUE(SWI_StartInstall(&context, address.c_str(), nullptr, Done, nullptr, 0));

  Display* display = g_x->display();
  Window window = None;
  ASSERT_TRUE(Serve([&] { return (window = ViewableTitled(display, kTitle)) != None; }, 10000))
      << "no download window; ends " << g.ends.size() << " busy " << SWI_Busy() << " alerts " << g.alerts.size()
      << (g.alerts.empty() ? "" : g.alerts[0]) << " " << Titles(display);
  Widget shell = XtWindowToWidget(display, window);
  ASSERT_NE(shell, nullptr);
  ASSERT_TRUE(g_x->WaitViewable(shell));

  std::vector<std::pair<Widget, std::string>> labels;
  Labels(shell, &labels);
  Widget stop = nullptr;
  for (auto& [w, text] : labels) {
    EXPECT_NE(text, XtName(w)) << "a label shows its widget's name";
    if (text == "Stop" && XmIsPushButton(w)) stop = w;
  }
  ASSERT_NE(stop, nullptr) << "no Stop button";
  Widget line1 = XtNameToWidget(shell, "*downloadURLValue");
  ASSERT_TRUE(line1 && XmIsTextField(line1));
  char* shown = XmTextFieldGetString(line1);
  EXPECT_EQ(std::string(shown ? shown : ""), address);
  XtFree(shown);

  // The window's top left corner: its background and the corner of the
  // address field beside the blank label. No text reaches it, so other
  // fonts leave it alike; a window drawn in other colours, or not at all,
  // does not.
  std::string reference = std::string(CV_SOURCE_DIR) + "/tests/install/download_corner.ppm";
  int differing = cvtest::PixelsDifferingFromReference(display, window, 0, 0, 106, 34, reference);
  ASSERT_GE(differing, 0) << "no picture at " << reference << " (CV_WRITE_REFERENCE=1 stores one)";
  EXPECT_LE(differing, 106 * 34 / 20) << "more than 5% of the corner differs";

  Dimension width = 0, height = 0;
  XtVaGetValues(stop, XmNwidth, &width, XmNheight, &height, nullptr);
  g_x->Click(stop, width / 2, height / 2);
  ASSERT_TRUE(Serve([] { return !g.ends.empty() && !SWI_Busy(); }, 20000)) << "the load went on";
  ASSERT_EQ(g.ends.size(), 1u);
  EXPECT_NE(g.ends[0], 0);
  EXPECT_EQ(g.scripts, 0);
  EXPECT_EQ(Leftovers(), 0) << "the partial download stayed";
  EXPECT_TRUE(Serve([&] { return ViewableTitled(display, kTitle) == None; }, 10000)) << "the window stayed";
}

}  // namespace
