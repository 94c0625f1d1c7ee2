// The HTML dialog engine: templates and their expansion, the reply decoder,
// the dialog chrome, the page writer against a slow stream, and who may
// answer a dialog. Windows, timers and the display stream are doubles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "charset/csdoc.h"
#include "charset/csid.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/rtinit.h"
#include "runtime/viewcontext.h"
#include "security/ui/suihtmldlg.h"
#include "security/ui/suiint.h"
#include "security/ui/suistartup.h"

// ---- Front-end doubles, installed in the window table ----
namespace {
// Contexts made by the window double. They stay allocated across tests and are freed when the
// whole run ends, unlike the list of closed windows, which each dialog test starts empty.
std::vector<ViewContext*> g_windows;
std::vector<ViewContext*> g_closed;
WindowChrome g_lastChrome;
// The chrome test counts on this 800 by 600 screen for its limits.
int32_t g_screenW = 800, g_screenH = 600;
WindowChrome g_parentChrome;
}  // namespace

static ViewContext* TestNewWindowContext(ViewContext*, URLRecord*, const char*, WindowChrome* chrome) {
  auto* c = static_cast<ViewContext*>(calloc(1, sizeof(ViewContext)));
  g_windows.push_back(c);
  if (chrome) g_lastChrome = *chrome;
  return c;
}
// The context is recorded and not freed, so a test can compare it with the window of the dialog
// that was closed.
static void TestCloseContextWindow(ViewContext* context) { g_closed.push_back(context); }
static void TestScreenDimensions(ViewContext*, int32_t* width, int32_t* height) {
  *width = g_screenW;
  *height = g_screenH;
}
static void TestReadWindowChrome(ViewContext*, WindowChrome* chrome) { *chrome = g_parentChrome; }
static void InstallWindowDoubles() {
  FE_WindowOps ops = {};
  ops.newWindowContext = TestNewWindowContext;
  ops.closeContextWindow = TestCloseContextWindow;
  ops.screenDimensions = TestScreenDimensions;
  ops.readWindowChrome = TestReadWindowChrome;
  FE_InstallWindowOps(ops);
}
// Hands the installer over during static initialization, before main runs.
static const FE_AtStart kWindowDoubles(InstallWindowDoubles);
// Other tests of this program install and reset doubles of their own.
static void InstallDoubles() {
  InstallWindowDoubles();
  SUI_InstallServices();
}

namespace {

// Runs once around the whole program. The runtime and the preferences have to be up before a
// dialog turns scripting on.
struct InstallServices : ::testing::Environment {
  void SetUp() override {
    // The dialog windows switch scripting on, which starts its thread.
    PR_Init("main", 24, 0, 0);
    PREF_Init(nullptr);
    SUI_InstallServices();
  }
  // A window's close would free its own context.
  void TearDown() override {
    for (ViewContext* c : g_windows) free(c);
    g_windows.clear();
  }
};
// The test library takes ownership of the environment and deletes it. Registering it in a static
// initializer puts it in place before the tests start.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new InstallServices);

// Timers run when the test says.
struct Timer {
  FE_TimerCallback fn;
  void* closure;
  uint32_t ms;
};
std::vector<Timer> g_timers;
uint32_t AddTimer(FE_TimerCallback fn, void* closure, uint32_t ms) {
  // The delay is kept for the tests to check. The returned number is the new length of the queue,
  // so it is at least 1.
  g_timers.push_back({fn, closure, ms});
  return uint32_t(g_timers.size());
}
void RunTimers() {
  // The queue is swapped out first because a callback may add timers, which would move the vector
  // under the inner loop. The outer loop goes on until nothing is added. A page writer that finds
  // no room adds itself again, so the sink needs room when this is called.
  while (!g_timers.empty()) {
    std::vector<Timer> now;
    now.swap(g_timers);
    for (Timer& t : now) t.fn(t.closure);
  }
}

// The display stream: takes what room allows, records the pieces.
struct Sink {
  // The number of bytes the stream says it can take. It shrinks with each piece, and the default
  // is far more than the test pages need.
  unsigned room = 100000;
  std::vector<std::string> pieces;
  bool completed = false;
  int aborted = 0;
};
Sink g_sink;
NetStream* SinkStream(ViewContext* window, URLRecord*) {
  return NET_MakeStream(
      "sink",
      [](void*, const char* b, int32_t n) {
        g_sink.pieces.emplace_back(b, size_t(n));
        // The subtraction is unsigned, so it is guarded: a piece of 2000 with room for 500 leaves
        // 0 instead of wrapping to a huge number.
        g_sink.room = g_sink.room > unsigned(n) ? g_sink.room - unsigned(n) : 0;
        return 0;
      },
      [](void*) { g_sink.completed = true; }, [](void*, int s) { g_sink.aborted = s; },
      [](void*) { return g_sink.room; }, nullptr, window);
}
std::string Page() {
  std::string s;
  for (auto& p : g_sink.pieces) s += p;
  return s;
}

// Gives each dialog test an empty sink, an empty timer queue and a parent without a position, so
// that what it counts is its own. Nothing queued by a dialog happens until the test runs the
// timers.
class HtmlDialogs : public ::testing::Test {
 protected:
  ViewContext parent{};
  void SetUp() override {
    InstallDoubles();
    FE_EventOps ops{};
    ops.timerAdd = AddTimer;
    FE_InstallEventOps(ops);
    sui::SetStreamFactoryForTest(SinkStream);
    g_sink = Sink();
    g_timers.clear();
    g_closed.clear();
    memset(&g_parentChrome, 0, sizeof g_parentChrome);
  }
  void TearDown() override {
    // Work still queued has to run while the sink, the event double and this test's parent window
    // exist.
    RunTimers();
    sui::SetStreamFactoryForTest(nullptr);
    FE_ResetEventOps();
  }
};

// Creates, fills, expands and frees a template in one step. Arguments fill the positions from 0 in
// the order given, and an unknown message gives "(none)".
std::string Expand(XPMessageId id, std::initializer_list<const char*> args = {}, bool escape = false) {
  HtmlDialogTemplate* t = HDLG_NewTemplate(id);
  if (!t) return "(none)";
  int i = 0;
  for (const char* a : args) HDLG_SetTemplateArg(t, i++, a);
  std::string s = HDLG_ExpandTemplate(t, escape);
  HDLG_FreeTemplate(t);
  return s;
}

TEST(HtmlDialogTemplates, ArgumentCountsComeFromTheHighestPlaceholder) {
  InstallDoubles();
  struct Case {
    XPMessageId id;
    int32_t count;
  } cases[] = {{16294, 1}, {16009, 0}, {16049, 4}, {16084, 7}, {16000, 1}};
  for (const Case& c : cases) {
    HtmlDialogTemplate* t = HDLG_NewTemplate(c.id);
    ASSERT_NE(t, nullptr) << c.id;
    EXPECT_EQ(HDLG_TemplateArgCount(t), c.count) << c.id;
    HDLG_FreeTemplate(t);
  }
  // No argument array: setting one does nothing.
  EXPECT_EQ(Expand(16009, {"ignored"}), "';\nvar butstring ='");
}

TEST(HtmlDialogTemplates, ChainsJoinAndTokensExpand) {
  InstallDoubles();
  // Three texts joined by "%-cont-%"; "%%" is "%"; the markers write nothing.
  HtmlDialogTemplate* t = HDLG_NewTemplate(16194);
  ASSERT_NE(t, nullptr);
  // The unexpanded text still contains the chain markers, so it equals the three messages simply
  // put together. Expansion takes the markers out, as checked below.
  std::string joined = std::string(FE_MessageText(16194)) + FE_MessageText(16195) + FE_MessageText(16196);
  EXPECT_EQ(HDLG_TemplateText(t), joined);
  HDLG_FreeTemplate(t);
  std::string row = Expand(16194);
  EXPECT_NE(row.find("width=\"100%\""), std::string::npos);
  EXPECT_EQ(row.find("%-cont-%"), std::string::npos);
  EXPECT_NE(row.find("value=\"More Info...\""), std::string::npos);
  EXPECT_NE(row.find("value=\"OK\""), std::string::npos);
  EXPECT_NE(row.find("value=\"Cancel\""), std::string::npos);
  // Labels, arguments and unknown tokens.
  EXPECT_EQ(Expand(16026).find("Next&gt;") != std::string::npos, true);
  // With escape off, an argument goes into the page as it is. Text that is not meant as markup has
  // to be escaped before it is set.
  EXPECT_EQ(Expand(16294, {"a<b"}), "a<b");
  std::string style = Expand(16008, {"T"});
  // A "%" left over would mean that a token was not expanded.
  EXPECT_EQ(style.find("%"), std::string::npos);
  EXPECT_NE(style.find("<STYLE TYPE=\"text/css\">"), std::string::npos);
  EXPECT_NE(style.find("<TITLE>T</TITLE>"), std::string::npos);
}

TEST(HtmlDialogTemplates, EscapedTextStaysInsideAScriptString) {
  InstallDoubles();
  // In "</script>" the slash gets a backslash. The script still reads the same string, but the
  // HTML parser no longer sees the end of the script element in the middle of it.
  EXPECT_EQ(HDLG_EscapeScript("it's </script>\n\\"), "it\\'s <\\/script>\\n\\\\");
  EXPECT_EQ(SUI_HtmlEscape("<b>\"x\" & 'y'"), "&lt;b&gt;&quot;x&quot; &amp; &#39;y&#39;");
}

// The data is split at "&" and "=" alike into one flat list, so "a=b=c=d" gives four strings. An
// empty value keeps its place, which keeps names and values in step. An incomplete or invalid "%"
// sequence is left as it stands, and a line end after the data is dropped.
TEST(HtmlDialogReplies, DecoderSplitsAndDecodes) {
  struct Case {
    const char* data;
    std::vector<std::string> strings;
  } cases[] = {
      {"handle=X&button=OK%21\r\n", {"handle", "X", "button", "OK!"}},
      {"a=1", {"a", "1"}},
      {"plain", {"plain"}},
      {"a=b=c=d", {"a", "b", "c", "d"}},
      {"n=two+words%2b%2F&e=", {"n", "two words+/", "e", ""}},
      {"x=%4", {"x", "%4"}},
      {"x=%zz", {"x", "%zz"}},
  };
  for (const Case& c : cases) {
    int32_t count = 0;
    char** reply = HDLG_ParseReply(c.data, int32_t(strlen(c.data)), &count);
    ASSERT_NE(reply, nullptr) << c.data;
    ASSERT_EQ(count, int32_t(c.strings.size())) << c.data;
    for (int32_t i = 0; i < count; i++) EXPECT_EQ(reply[i], c.strings[size_t(i)]) << c.data;
    free(reply);
  }
  int32_t count = 0;
  // 21 is the length of the text without its terminator.
  char** reply = HDLG_ParseReply("handle=X&button=OK%21", 21, &count);
  EXPECT_STREQ(HDLG_ReplyValue("button", reply, count), "OK!");
  // Field names are compared with case, whereas button labels are not, as the "ok" and "CANCEL"
  // posts further down show.
  EXPECT_EQ(HDLG_ReplyValue("Button", reply, count), nullptr);
  free(reply);
}

TEST_F(HtmlDialogs, ChromeIsClampedToTheScreenAndCentredOnTheParent) {
  g_parentChrome.positionGiven = 1;
  g_parentChrome.x = 100;
  g_parentChrome.y = 50;
  g_parentChrome.outerWidth = 640;
  g_parentChrome.outerHeight = 480;
  WindowChrome c;
  // 700 fits the width of 800 and is kept, while 900 is cut to 570, which is 30 less than the
  // screen height. Centring this size gives x = 100 + (640 - 700) / 2 = 70 and y = 50 + (480 -
  // 570) / 2 = 5, so the window stays on the screen.
  HDLG_ComputeChrome(&parent, 700, 900, &c);
  EXPECT_EQ(c.kind, 15);
  EXPECT_TRUE(c.dialog);
  EXPECT_EQ(c.innerWidth, 700);
  EXPECT_EQ(c.innerHeight, 570);
  EXPECT_TRUE(c.positionGiven);
  EXPECT_GE(c.x, 0);
  EXPECT_GE(c.y, 0);
  EXPECT_LE(c.x + c.innerWidth, 800);
  EXPECT_LE(c.y + c.innerHeight, 600);
  // A small one is centred exactly.
  HDLG_ComputeChrome(&parent, 300, 200, &c);
  EXPECT_EQ(c.innerWidth, 300);
  // 100 + 170 = 270, and below 50 + 140 = 190.
  EXPECT_EQ(c.x, 100 + (640 - 300) / 2);
  EXPECT_EQ(c.y, 50 + (480 - 200) / 2);
  // No parent: only kind, size and the flag.
  HDLG_ComputeChrome(nullptr, 700, 900, &c);
  // Without a parent the height is not cut, although the screen is just 600 high.
  EXPECT_EQ(c.innerHeight, 900);
  // The same structure had a position from the calls before, so this also shows that the old
  // contents are cleared.
  EXPECT_FALSE(c.positionGiven);
}

TEST_F(HtmlDialogs, ASlowStreamGetsThePageInOrderInSmallPiecesOnTheTimer) {
  // The whole page in one go, for comparison.
  HtmlDialogTemplate* body = HDLG_NewTemplate(16294);
  // Longer than three pieces of 2000 bytes, so the page cannot go out in a few large writes.
  std::string big(7000, 'x');
  HDLG_SetTemplateArg(body, 0, big.c_str());
  static const HtmlDialogDescriptor kOk = {4, nullptr, 400, 300};
  ASSERT_NE(HDLG_Show(&parent, &kOk, 16516, body, nullptr), nullptr);
  RunTimers();
  ASSERT_TRUE(g_sink.completed);
  std::string whole = Page();
  // The handles differ; compare around them.
  g_sink = Sink();
  // With no room from the start, showing the dialog must write nothing and just queue a timer
  // without delay.
  g_sink.room = 0;
  HtmlDialogState* s = HDLG_Show(&parent, &kOk, 16516, body, nullptr);
  ASSERT_NE(s, nullptr);
  // Showing does not use the template up, which is why it could be passed twice, and the caller
  // frees it. No byte of the second page has been written yet, so the dialog must not depend on
  // the template any more.
  HDLG_FreeTemplate(body);
  EXPECT_TRUE(g_sink.pieces.empty());
  ASSERT_EQ(g_timers.size(), 1u);
  EXPECT_EQ(g_timers[0].ms, 0u);
  int runs = 0;
  // The limit turns a writer that makes no progress into a failed check instead of an endless
  // loop.
  while (!g_sink.completed && runs < 100) {
    ASSERT_FALSE(g_timers.empty());
    // The timer is taken out by hand instead of through RunTimers, so that its delay can be
    // checked and the room set for one run at a time.
    Timer t = g_timers.back();
    g_timers.pop_back();
    // The first timer had no delay. The later ones are retries after the room ran out, and those
    // wait 100 ms. At 2500 bytes a run, 7000 bytes need at least three runs, so this branch is
    // reached.
    if (runs > 0) {
      EXPECT_EQ(t.ms, 100u);
    }
    g_sink.room = 2500;  // one piece fits each run, then the room is gone
    size_t before = Page().size();
    t.fn(t.closure);
    g_sink.room = 0;
    EXPECT_LE(Page().size(), before + 2500);
    runs++;
  }
  EXPECT_TRUE(g_sink.completed);
  for (auto& p : g_sink.pieces) EXPECT_LE(p.size(), 2000u);
  std::string slow = Page();
  ASSERT_EQ(slow.size(), whole.size());
  // The offset of the 32-character handle, which differs between the two dialogs. Everything
  // before it and after it must match byte for byte.
  size_t h = whole.find("name=\"handle\" value=\"") + 21;
  EXPECT_EQ(slow.substr(0, h), whole.substr(0, h));
  EXPECT_EQ(slow.substr(h + 32), whole.substr(h + 32));
  EXPECT_NE(slow.find(big), std::string::npos);
}

// What Reply last saw. g_result is what it returns to the engine: 0 closes the dialog and 1 keeps
// it open.
int32_t g_calls = 0, g_lastButton = -1, g_result = 0;
std::string g_lastField;
int32_t Reply(HtmlDialogState*, char** reply, int32_t count, int32_t button) {
  g_calls++;
  g_lastButton = button;
  // A missing field is recorded as an empty text, since a string cannot be built from null.
  const char* f = HDLG_ReplyValue("field", reply, count);
  g_lastField = f ? f : "";
  return g_result;
}

// Hands the form data directly to the reply handler, as if the window "from" had submitted it.
void Post(ViewContext* from, const std::string& data) {
  URLRecord* r = NET_AllocURLRecord("internal-dialog-handler", 0);
  r->postData = strdup(data.c_str());
  r->postDataLength = int32_t(data.size());
  HDLG_HandleDialogReply(r, from);
  NET_ReleaseURLRecord(r);
}

TEST_F(HtmlDialogs, OnlyThePagesOwnWindowWithTheRealHandleAnswers) {
  static const HtmlDialogDescriptor kDesc = {5, Reply, 400, 300};
  HtmlDialogTemplate* body = HDLG_NewTemplate(16294);
  HDLG_SetTemplateArg(body, 0, "<input name=field>");
  HtmlDialogState* s = HDLG_Show(&parent, &kDesc, 16516, body, nullptr);
  HDLG_FreeTemplate(body);
  ASSERT_NE(s, nullptr);
  RunTimers();
  ViewContext* window = HDLG_DialogWindow(s);
  ASSERT_NE(window, nullptr);
  std::string handle = HDLG_HandleText(s);
  EXPECT_EQ(handle.size(), 32u);
  EXPECT_NE(Page().find(handle), std::string::npos);
  // A frame of the dialog window posts the form.
  ViewContext frame{};
  // The link to the dialog window is what makes a post from this frame count as the dialog's own.
  frame.gridParent = window;
  g_calls = 0;
  Post(&parent, "handle=" + handle + "&button=OK");  // another window
  std::string guessed = handle;
  // One character is changed to a different one, so the guess keeps the right length and fails on
  // its value alone.
  guessed[0] = guessed[0] == 'a' ? 'b' : 'a';
  Post(&frame, "handle=" + guessed + "&button=OK");  // a guessed handle
  Post(&frame, "handle=" + handle);                  // no button
  EXPECT_EQ(g_calls, 0);
  struct Case {
    // Labels are matched without regard to case. An unknown label gives code 0 and still reaches
    // the reply function.
    const char* button;
    int32_t code;
  } cases[] = {{"ok", 4}, {"CANCEL", 1}, {"Continue", 2}, {"More+Info...", 128}, {"Search", 64}, {"Other", 0}};
  g_result = 1;  // stays open
  for (const Case& c : cases) {
    // "%26" is decoded after the split, so the "&" stays inside the value and does not start a new
    // field.
    Post(&frame, "handle=" + handle + "&field=v%26w&button=" + c.button);
    EXPECT_EQ(g_lastButton, c.code) << c.button;
    EXPECT_EQ(g_lastField, "v&w");
  }
  // A close that had been queued would happen now, so the empty list shows that the result 1 kept
  // the window open.
  RunTimers();
  EXPECT_TRUE(g_closed.empty());
  // 0 closes it, once, though posted twice.
  g_result = 0;
  int before = g_calls;
  Post(&frame, "handle=" + handle + "&button=OK");
  // This second post comes before the timers have run. The dialog must refuse it already, whether
  // or not its window has closed yet.
  Post(&frame, "handle=" + handle + "&button=OK");
  EXPECT_EQ(g_calls, before + 1);
  RunTimers();
  ASSERT_EQ(g_closed.size(), 1u);
  EXPECT_EQ(g_closed[0], window);
  // After the close the handle no longer leads to a dialog, and the post has no effect.
  Post(&frame, "handle=" + handle + "&button=OK");
  EXPECT_EQ(g_calls, before + 1);
}

TEST_F(HtmlDialogs, FramedPageCarriesTheEscapedBodyAndTheButtonRow) {
  // 133 is 128 + 4 + 1, the codes that More Info..., OK and Cancel report in the test above.
  static const HtmlDialogDescriptor kDesc = {133, Reply, 400, 300};
  HtmlDialogTemplate* body = HDLG_NewTemplate(16294);
  HDLG_SetTemplateArg(body, 0, "it's </script>");
  ASSERT_NE(HDLG_Show(&parent, &kDesc, 16517, body, nullptr), nullptr);
  HDLG_FreeTemplate(body);
  RunTimers();
  std::string page = Page();
  // A backward search from position 0 can match nowhere but at the start, so this checks how the
  // page begins.
  EXPECT_EQ(page.rfind("<HTML><HEAD>", 0), 0u);
  EXPECT_NE(page.find("<TITLE>View A Certificate</TITLE>"), std::string::npos);
  EXPECT_NE(page.find("var dlgstring ='<head>"), std::string::npos);
  EXPECT_NE(page.find("it\\'s <\\/script>"), std::string::npos);
  // The search respects case. An end tag spelled as in the body text would cut off the script that
  // holds it.
  EXPECT_EQ(page.find("</script>"), std::string::npos);
  EXPECT_NE(page.find("action=internal-dialog-handler method=post"), std::string::npos);
  EXPECT_NE(page.find("value=\"More Info...\""), std::string::npos);
  EXPECT_NE(page.find("</FRAMESET></HTML>\n"), std::string::npos);
  EXPECT_EQ(page.find("%-cont-%"), std::string::npos);
}

// A three-page wizard: a reply's N shows page N - 1; Back and Next move;
// the last page gets Back, Finish and Cancel; Finish calls the finish with 0.
int g_finished = -1;
// Puts the number of the current page into the text, so a test can tell from the output which page
// was shown. The template is not freed here and is left to the engine.
HtmlDialogTemplate* PageText(HtmlPanelState* p) {
  HtmlDialogTemplate* t = HDLG_NewTemplate(16294);
  std::string text = "PAGE" + std::to_string(HDLG_PanelCurrentPage(p));
  HDLG_SetTemplateArg(t, 0, text.c_str());
  return t;
}
// Jumps just for an unknown button, which has code 0. For the others it returns 0, which leaves
// the move to Back or Next.
int32_t JumpToThree(HtmlPanelState*, char**, int32_t, int32_t button) { return button == 0 ? 3 : 0; }
// The second and third pages have no reply function, so the buttons alone decide where they lead.
const HtmlPanelPage kPages[] = {{JumpToThree, PageText, 0}, {nullptr, PageText, 0}, {nullptr, PageText, 0}};
const HtmlPanelDescriptor kWizard = {kPages, 3, [](HtmlPanelState*, int c) { g_finished = c; }, 500, 300};

TEST_F(HtmlDialogs, WizardMovesBetweenPages) {
  HtmlPanelState* p = HDLG_ShowPanels(&parent, &kWizard, 16544, nullptr);
  ASSERT_NE(p, nullptr);
  RunTimers();
  EXPECT_NE(Page().find("PAGE0"), std::string::npos);
  EXPECT_NE(Page().find("Next&gt;"), std::string::npos);
  EXPECT_EQ(Page().find("&lt;Back"), std::string::npos);
  ViewContext* window = HDLG_PanelWindow(p);
  // Read once and used for all the posts below, so the handle has to stay the same while the
  // wizard changes pages.
  std::string handle = HDLG_PanelHandleText(p);
  auto post = [&](const char* button) {
    // A new sink for each post means that Page() returns just the page written in answer to it.
    g_sink = Sink();
    URLRecord* r = NET_AllocURLRecord("internal-panel-handler", 0);
    std::string data = "handle=" + handle + "&button=" + button;
    r->postData = strdup(data.c_str());
    r->postDataLength = int32_t(data.size());
    HDLG_HandlePanelReply(r, window);
    NET_ReleaseURLRecord(r);
    RunTimers();
  };
  post("Other");  // the reply's 3 shows page 2, the last
  EXPECT_EQ(HDLG_PanelCurrentPage(p), 2);
  EXPECT_NE(Page().find("&lt;Back"), std::string::npos);
  EXPECT_NE(Page().find("Finish"), std::string::npos);
  // "%3CBack" decodes to "<Back", the label as the button shows it.
  post("%3CBack");
  EXPECT_EQ(HDLG_PanelCurrentPage(p), 1);
  post("%3CBack");
  EXPECT_EQ(HDLG_PanelCurrentPage(p), 0);
  EXPECT_EQ(Page().find("&lt;Back"), std::string::npos);
  post("Next%3E");
  EXPECT_EQ(HDLG_PanelCurrentPage(p), 1);
  // Sent from page 1, which is not the last, and accepted there too. The panel must not be used
  // after this, because its window closes.
  post("Finish");
  EXPECT_EQ(g_finished, 0);
  ASSERT_EQ(g_closed.size(), 1u);
  EXPECT_EQ(g_closed[0], window);
}

}  // namespace

namespace {

// The double reads this on each call, so a test changes the locale by assigning it, without
// installing the double again.
const char* g_locale = nullptr;

// Reply values come back in the locale charset: a locale whose display
// charset differs (windows-1250 shown as ISO-8859-2) converts them, one
// shown in its own charset copies them.
TEST(HtmlDialogReplies, ValuesReachTheLocaleCharset) {
  FE_CharsetOps ops{};
  ops.localeCharsetText = [] { return g_locale; };
  FE_InstallCharsetOps(ops);
  char name[] = "field";
  // The "z" is not a hexadecimal digit, so it ends the escape and stays a character of its own.
  char value[] = "\xA1z";  // A with ogonek in ISO-8859-2
  char* reply[] = {name, value};
  g_locale = "windows-1250";
  // If these two charsets were the same, the value would simply be copied and the conversion below
  // would go untested.
  ASSERT_EQ(I18N_DocToWindowCharset(I18N_CharsetIDFromName(g_locale)), I18N_CharsetIDFromName("iso-8859-2"));
  char* copy = HDLG_ReplyValueCopy("field", reply, 2);
  // The same letter is 0xA1 in ISO-8859-2 and 0xA5 in windows-1250, and "z" is the same in both.
  EXPECT_STREQ(copy, "\xA5z");
  HDLG_FreeText(copy);
  g_locale = "iso-8859-1";
  copy = HDLG_ReplyValueCopy("field", reply, 2);
  EXPECT_STREQ(copy, "\xA1z");
  HDLG_FreeText(copy);
  // A field that is missing gives null, while one that is present but empty gives an empty text,
  // which the caller still has to free. The case below checks this on the path that converts.
  EXPECT_EQ(HDLG_ReplyValueCopy("other", reply, 2), nullptr);
  char empty[] = "";
  char* blank[] = {name, empty};
  g_locale = "windows-1250";
  copy = HDLG_ReplyValueCopy("field", blank, 2);
  EXPECT_STREQ(copy, "");
  HDLG_FreeText(copy);
  FE_ResetCharsetOps();
}

}  // namespace
