// Keys typed through XTest into a 100 KB page of an editor window, each
// timed from the key sent to its character in the page with the caret drawn
// after it, against an XmText holding the same text and getting the same
// keys. Both sides run in this process on one Xvfb, the process and the
// server on one CPU; the typed texts are checked equal. Medians of
// interleaved keys, a warm-up round left out; ours/XmText printed. Then
// the chrome refresh a command sends, timed alone.
#include "tests/support/fallback.h"
#include "tests/support/testsupport.h"
#include "tests/support/xtoolkit.h"
#include "xframe/tests/shell_doubles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <X11/Intrinsic.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <Xm/Text.h>
#include <Xm/Xm.h>

#include "bench/ratio_reporter.h"
#include "editor/edtapi.h"
#include "editor/edtdoc.h"
#include "editor/edtload.h"
#include "editor/edtspell.h"
#include "editor/edtwriter.h"
#include "layout/pa_parse.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_list.h"
#include "xeditor/xeframe.h"
#include "xeditor/xeslots.h"
#include "xeditor/xeview_int.h"
#include "xeditor/xewindows.h"
#include "xframe/app.h"

namespace {

using Clock = std::chrono::steady_clock;

CEditDocument* g_loading = nullptr;
int Sink(PARSE_Stream*, PARSE_Tag* tag, int) {
  if (!tag) return 0;
  EditParseTag(g_loading, tag);
  PARSE_FreeTagRecord(tag);
  return 1;
}

const char kKeys[] = "thequickbrownfoxjumpsoverthelazydog";
// Rounds of kKeys, the two sides taking each key in turns; the first round
// warms both up and is not counted. A key costs a tenth of a millisecond,
// most of it the server's and this process's turns at the CPU: it takes
// many to hold a median.
constexpr int kRounds = 25;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Gives the window the keys as a click-to-focus window manager would.
void FocusOn(cvtest::XToolkit& x, Widget shell, Widget target) {
  XSetInputFocus(x.display(), XtWindow(shell), RevertToPointerRoot, CurrentTime);
  XtSetKeyboardFocus(shell, target);
  // As a click into the page does: the focus event sets up its input.
  XEvent in{};
  in.xfocus.type = FocusIn;
  in.xfocus.display = x.display();
  in.xfocus.window = XtWindow(target);
  in.xfocus.mode = NotifyNormal;
  in.xfocus.detail = NotifyAncestor;
  XtDispatchEvent(&in);
  x.Drain();
}

// Sends one key and serves events until done() holds; the seconds it took,
// or a negative value when it never did.
template <typename Done>
double TimeKey(cvtest::XToolkit& x, char ch, Done done) {
  KeyCode code = XKeysymToKeycode(x.display(), XStringToKeysym(std::string(1, ch).c_str()));
  auto start = Clock::now();
  XTestFakeKeyEvent(x.display(), code, True, 0);
  XTestFakeKeyEvent(x.display(), code, False, 0);
  XFlush(x.display());
  auto deadline = start + std::chrono::seconds(10);
  // A timer keeps the wait from sleeping past the deadline.
  XtTimerCallbackProc tick = [](XtPointer, XtIntervalId*) {};
  while (!done()) {
    if (Clock::now() > deadline) return -1;
    XtIntervalId id = XtAppAddTimeOut(x.app(), 50, tick, nullptr);
    XtAppProcessEvent(x.app(), XtIMAll);
    XtRemoveTimeOut(id);
  }
  double t = std::chrono::duration<double>(Clock::now() - start).count();
  // The release and whatever the key left behind, outside the timing.
  x.Drain();
  return t;
}

}  // namespace

int main() {
  // A key is hand-overs between this process and the server: on one CPU,
  // none of them waits for another CPU to wake (see PinToOneCpu).
  const int cpu = cvbench::PinToOneCpu();
  cvtest::XToolkit x;
  if (!x.Start("corvanis", cvtest::FallbackResources())) {
    std::printf("%s\n", cvtest::MissingProgram("Xvfb", "xvfb").c_str());
    return 0;
  }
  int major = 0, minor = 0, event = 0, error = 0;
  if (!XTestQueryExtension(x.display(), &event, &error, &major, &minor)) {
    std::printf("the server has no XTest\n");
    return 1;
  }
  PREF_Init(nullptr);
  PREF_WriteBool("taskbar.floating", false);
  VOR_AppExitHook = [](int) {};
  xfdouble::shell().top = x.top();
  // The caret and view slots, and the key bindings, as start-up installs
  // them: the caret is erased and drawn again for every key.
  fe_InstallEditorWindowSlots();
  // The global table binds the page keys to the shell's scroll actions; the
  // shell is not linked here and no timed key reaches them, so they are
  // registered empty rather than leave the toolkit warning at every window.
  static XtActionsRec pageKeys[] = {{const_cast<char*>("PageUp"), [](Widget, XEvent*, String*, Cardinal*) {}},
                                    {const_cast<char*>("PageDown"), [](Widget, XEvent*, String*, Cardinal*) {}}};
  XtAppAddActions(x.app(), pageKeys, XtNumber(pageKeys));
  for (const char* name : {"globalTranslations", "editorTranslations"}) {
    char* value = nullptr;
    XtResource r = {
        const_cast<char*>(name), const_cast<char*>("Translations"), XtRString, sizeof(char*), 0, XtRString, nullptr};
    XtGetApplicationResources(x.top(), &value, &r, 1, nullptr, 0);
    if (value) xfdouble::shell().texts[name] = value;
  }

  // A 100 KB page: paragraphs of words.
  std::string words;
  for (int i = 0; words.size() < 100 * 1024; ++i) words += (i % 12 == 11) ? "paragraph\n\n" : "somewords ";
  std::string html = "<html><body>";
  size_t start = 0;
  for (size_t end; (end = words.find("\n\n", start)) != std::string::npos; start = end + 2)
    html += "<p>" + words.substr(start, end - start) + "</p>\n";
  html += "</body></html>";

  // Ours: an editor window with the page.
  fe_EditorOpenWindow(x.top(), nullptr, nullptr, nullptr);
  x.Drain();
  VOR_EditorFrame* frame = nullptr;
  XPObjectList* cursor = VOR_VellumoApp::singleton()->allFrames();
  while (auto* f = static_cast<VOR_Frame*>(XP_ListStepObject(&cursor)))
    if (f->getType() == 2) frame = static_cast<VOR_EditorFrame*>(f);
  if (!frame || !frame->getContext()) {
    std::printf("no editor window\n");
    return 1;
  }
  ViewContext* context = frame->getContext();
  g_loading = CEditDocument::Create(context, false);
  PARSE_Stream* s = PARSE_NewParserStream(1, context, Sink, nullptr);
  PARSE_Tokenize(s, html.data(), static_cast<int32_t>(html.size()));
  PARSE_ReleaseBusy(s);
  EditFinishLoad(g_loading);
  g_loading = nullptr;
  x.Drain();
  Widget area = reinterpret_cast<Widget>(context->feData->drawingArea);
  Widget editorShell = frame->shell();
  EDIT_MoveBeginOfDocument(context, false);

  // The peer: an XmText in a window of its own with the same text.
  Widget peerShell = XtVaAppCreateShell("peer", "Corvanis", topLevelShellWidgetClass, x.display(), XmNwidth, 600,
                                        XmNheight, 400, nullptr);
  Widget text = XtVaCreateManagedWidget("text", xmTextWidgetClass, peerShell, XmNeditMode, XmMULTI_LINE_EDIT, XmNrows,
                                        24, XmNcolumns, 80, XmNwordWrap, True, nullptr);
  XmTextSetString(text, const_cast<char*>(words.c_str()));
  XmTextSetInsertionPosition(text, 0);
  XtRealizeWidget(peerShell);
  x.WaitViewable(peerShell);
  x.WaitViewable(editorShell);
  x.Drain();

  std::vector<double> ours, peer;
  for (int round = 0; round < kRounds; ++round) {
    for (const char* c = kKeys; *c; ++c) {
      FocusOn(x, editorShell, area);
      int32_t before = EDIT_GetCaretOffset(context);
      double t = TimeKey(x, *c, [&] {
        EditorViewState* st = fe_EditorState(context);
        return EDIT_GetCaretOffset(context) == before + 1 && st && st->drawn;
      });
      if (t < 0) {
        EditorViewState* st = fe_EditorState(context);
        std::printf("the editor did not take the key '%c' (caret %d, then %d, drawn %d)\n", *c, before,
                    EDIT_GetCaretOffset(context), st && st->drawn);
        return 1;
      }
      if (round > 0) ours.push_back(t);

      FocusOn(x, peerShell, text);
      XmTextPosition at = XmTextGetInsertionPosition(text);
      t = TimeKey(x, *c, [&] { return XmTextGetInsertionPosition(text) == at + 1; });
      if (t < 0) {
        std::printf("the XmText did not take the key '%c'\n", *c);
        return 1;
      }
      if (round > 0) peer.push_back(t);
    }
  }
  // Both got the same keys: the typed text leads each.
  std::string typed;
  for (int round = 0; round < kRounds; ++round) typed += kKeys;
  char* body = nullptr;
  EDIT_WriteDocumentToBuffer(context, &body);
  char* peerText = XmTextGetString(text);
  bool same = body && std::string(body).find(typed + "somewords") != std::string::npos &&
              std::string(peerText).compare(0, typed.size(), typed) == 0;
  if (!same) std::printf("the texts differ: the comparison is void\n%.200s\n", body ? body : "(none)");
  free(body);
  XtFree(peerText);
  if (!same) return 1;
  double o = Median(ours), p = Median(peer);
  std::printf(
      "%zu keys into a %zu-byte page: key to caret, ours %.3f ms, XmText %.3f ms, ours/XmText %.2f (goal <= 3; on "
      "CPU %d with its X server)\n",
      ours.size(), html.size(), o * 1000, p * 1000, o / p, cpu);
  // The chrome refresh every command but typing sends: menus and toolbars
  // read their states again, and the window is drawn.
  std::vector<double> refresh;
  for (int i = 0; i < 20; ++i) {
    auto begin = Clock::now();
    frame->broadcast(VOR_View::chromeNeedsUpdating);
    x.Drain();
    refresh.push_back(std::chrono::duration<double>(Clock::now() - begin).count());
  }
  std::printf("chrome refresh after a command: %.2f ms (goal < 5)\n", Median(refresh) * 1000);
  VOR_VellumoApp* app = VOR_VellumoApp::singleton();
  while (auto* f = static_cast<VOR_Frame*>(XP_ListFirst(app->allFrames()))) delete f;
  return 0;
}
