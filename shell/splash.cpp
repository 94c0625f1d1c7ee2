// The start-up splash: a page shown in the first browser window until the
// user presses a key or a button, something else asks for a document, or a
// minute has gone by; then a second page unless the window moved on.
//
// The pages live in the program and are served as about: pages, so the
// splash needs no network. Their addresses and texts are kept scrambled so
// that they do not show up in the binary's strings.
#include <strings.h>
#include <sys/select.h>
#include <time.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "editor/edtdoc.h"
#include "history/ghist.h"
#include "net/neturl.h"
#include "runtime/frontend/fenet.h"
#include "runtime/viewcontext.h"
#include "shell/fe_front.h"
#include "shell/neighbours.h"
#include "shell/shellint.h"
#include "xview/xvabout.h"

int fe_splashTimeoutMs = 60 * 1000;

namespace {

// Byte i is XORed with 0x5b + 29 * i (mod 256), so no two neighbouring
// bytes share a key and plain text never sits in the binary.
constexpr unsigned char KeyAt(size_t i) { return static_cast<unsigned char>(0x5b + 29 * i); }

template <size_t N>
struct Hidden {
  std::array<unsigned char, N> bytes{};
  std::string Reveal() const {
    std::string out(N - 1, '\0');
    for (size_t i = 0; i + 1 < N; ++i) out[i] = static_cast<char>(bytes[i] ^ KeyAt(i));
    return out;
  }
};

template <size_t N>
constexpr Hidden<N> Hide(const char (&text)[N]) {
  Hidden<N> h;
  for (size_t i = 0; i < N; ++i) h.bytes[i] = static_cast<unsigned char>(text[i]) ^ KeyAt(i);
  return h;
}

// The three pages: the splash, the page after the key combination, and the
// page after any other ending.
constexpr auto kSplashName = Hide("splash");
constexpr auto kComboName = Hide("splash-crew");
constexpr auto kAfterName = Hide("splash-welcome");

constexpr auto kSplashPage = Hide(
    "<HTML><HEAD><TITLE>Corvanis 4.73</TITLE></HEAD>"
    "<BODY BGCOLOR=\"#000000\" TEXT=\"#FFFFFF\"><CENTER><BR><BR><FONT SIZE=7>Corvanis</FONT><BR>"
    "<FONT SIZE=4>Version 4.73</FONT><P>Browser, editor, mail and news in one program.<P>"
    "<FONT SIZE=2>Press any key or click to go on.</FONT></CENTER></BODY></HTML>");
constexpr auto kComboPage = Hide(
    "<HTML><HEAD><TITLE>Corvanis: the crew</TITLE></HEAD>"
    "<BODY BGCOLOR=\"#102040\" TEXT=\"#F0F0F0\"><CENTER><BR><FONT SIZE=6>You found the crew page.</FONT><P>"
    "Written by the people who keep the skein walking.<P>Thank you for looking.</CENTER></BODY></HTML>");
constexpr auto kAfterPage = Hide(
    "<HTML><HEAD><TITLE>Welcome to Corvanis</TITLE></HEAD>"
    "<BODY><H1>Welcome to Corvanis</H1><P>Type an address in the location field, open your mail from the "
    "Window menu, or start writing a page in the editor.</P></BODY></HTML>");

struct AboutText {
  std::string text;
};

enum Ending { kRunning, kTimedOut, kDismissed, kOtherInput, kCombination };

struct SplashState {
  Ending ending = kRunning;
  bool heldControl = false;
  bool heldLeftAlt = false;
  bool heldRightAlt = false;
  bool timerFired = false;
};

// The first ending counts; the toolkit may run the time-out just before it
// hands over the event that also ends the splash.
void End(SplashState* state, Ending ending) {
  if (state->ending == kRunning) state->ending = ending;
}

SplashState* g_running = nullptr;

void TimedOut(XtPointer closure, XtIntervalId*) {
  auto* state = static_cast<SplashState*>(closure);
  state->timerFired = true;
  End(state, kTimedOut);
}

void LoadAbout(ViewContext* context, const std::string& name) {
  std::string address = "about:" + name;
  if (URLRecord* url = NET_AllocURLRecord(address.c_str(), 0)) {
    fe_OpenURLIn(context, url);
    NET_ReleaseURLRecord(url);
  }
}

// The window moved on: its session history holds a current entry, and not
// the one a recorded splash page itself would leave.
bool Navigated(ViewContext* context) {
  HistoryEntry* entry = SHL_CurrentEntry(&context->history);
  if (!entry) return false;
  const char* address = SHL_EntryAddress(entry);
  return !address || strcasecmp(address, ("about:" + kSplashName.Reveal()).c_str()) != 0;
}

// A key press during the splash: true when it is to be swallowed.
bool HoldModifier(SplashState* state, XKeyEvent* key) {
  KeySym sym = XLookupKeysym(key, 0);
  switch (sym) {
    case XK_Control_L:
    case XK_Control_R: state->heldControl = true; break;
    case XK_Alt_L:
    case XK_Meta_L: state->heldLeftAlt = true; break;
    case XK_Alt_R:
    case XK_Meta_R: state->heldRightAlt = true; break;
    default: End(state, kOtherInput); return false;
  }
  if (!state->heldControl || !state->heldLeftAlt || !state->heldRightAlt) return true;
  End(state, kCombination);
  return false;
}

int64_t NowMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Waits on the X connection for up to a second, and never past the splash's
// own timer, which only the toolkit's dispatch runs.
void WaitForX(Display* display, int64_t deadlineMs) {
  int fd = ConnectionNumber(display);
  fd_set read;
  FD_ZERO(&read);
  FD_SET(fd, &read);
  int64_t left = deadlineMs - NowMs();
  if (left > 1000) left = 1000;
  if (left < 0) left = 0;
  struct timeval wait = {static_cast<time_t>(left / 1000), static_cast<suseconds_t>(left % 1000 * 1000)};
  select(fd + 1, &read, nullptr, nullptr, &wait);
}

void RunLoop(SplashState* state, Display* display, int64_t deadlineMs) {
  while (state->ending == kRunning) {
    XtInputMask pending = XtAppPending(fe_appContext);
    // While loads wait to be polled, the network library is polled instead
    // of waiting on the X connection.
    if (!pending && fe_netBusyCount <= 0) {
      WaitForX(display, deadlineMs);
      pending = XtAppPending(fe_appContext);
    }
    if (pending & XtIMXEvent) {
      XEvent event;
      XtAppNextEvent(fe_appContext, &event);
      bool swallow = false;
      if (event.type == KeyPress) swallow = HoldModifier(state, &event.xkey);
      else if (event.type == ButtonPress) End(state, kOtherInput);
      if (!swallow) XtDispatchEvent(&event);
    } else if (pending) {
      XtAppProcessEvent(fe_appContext, pending);
    }
    if (fe_netBusyCount > 0) NET_PollConnections(-1, 3);
  }
}

}  // namespace

void fe_ShowStartupSplash(ViewContext* context) {
  if (fe_globalData.noAboutSplash || !context || fe_urlOnCommandLine) return;
  if (context->type != VC_Browser && context->type != VC_Mail && context->type != VC_News) return;
  if (context->noSplash || !fe_appContext || !context->feData || !context->feData->shell) return;
  fe_urlOnCommandLine = true;
  Display* display = XtDisplay(reinterpret_cast<Widget>(context->feData->shell));
  LoadAbout(context, kSplashName.Reveal());

  SplashState state;
  g_running = &state;
  XtIntervalId timer = XtAppAddTimeOut(fe_appContext, static_cast<unsigned long>(fe_splashTimeoutMs), TimedOut, &state);
  RunLoop(&state, display, NowMs() + fe_splashTimeoutMs);
  if (!state.timerFired) XtRemoveTimeOut(timer);
  g_running = nullptr;

  if (!fe_ShellContextIsLive(context) || Navigated(context) || state.ending == kDismissed) return;
  LoadAbout(context, state.ending == kCombination ? kComboName.Reveal() : kAfterName.Reveal());
}

void fe_DismissSplash() {
  if (g_running) End(g_running, kDismissed);
}

// The front end's own about: pages for the network library.
static void* AboutPageSlot(const char* name, char** text, int32_t* length, char** contentType) {
  static char html[] = "text/html";
  *text = nullptr;
  *length = 0;
  *contentType = nullptr;
  if (!name) return nullptr;
  std::string page;
  if (strcasecmp(name, "blank") == 0) page = "";
  else if (strcasecmp(name, kSplashName.Reveal().c_str()) == 0) page = kSplashPage.Reveal();
  else if (strcasecmp(name, kComboName.Reveal().c_str()) == 0) page = kComboPage.Reveal();
  else if (strcasecmp(name, kAfterName.Reveal().c_str()) == 0) page = kAfterPage.Reveal();
  else if (strcmp(name, "editfilenew") == 0) {
    static char mdl[] = "text/mdl";
    auto* handle = new AboutText{EDIT_EmptyDocumentText()};
    *text = handle->text.data();
    *length = static_cast<int32_t>(handle->text.size());
    *contentType = mdl;
    return handle;
  } else {
    // The document view's built-in data: pictures, the sound and its pages.
    const char* data = nullptr;
    const char* type = nullptr;
    int32_t size = 0;
    char* buffer = fe_AboutData(name, &data, &size, &type);
    if (!data || !type) {
      fe_FreeAboutData(buffer);
      return nullptr;
    }
    auto* handle = new AboutText{std::string(data, static_cast<size_t>(size))};
    fe_FreeAboutData(buffer);
    *text = handle->text.data();
    *length = size;
    *contentType = const_cast<char*>(type);
    return handle;
  }
  auto* handle = new AboutText{std::move(page)};
  *text = handle->text.data();
  *length = static_cast<int32_t>(handle->text.size());
  *contentType = html;
  return handle;
}

static void FreeAboutPageSlot(void* handle) { delete static_cast<AboutText*>(handle); }

static bool IsSplashAddressSlot(const char* address) {
  return address && strcasecmp(address, ("about:" + kSplashName.Reveal()).c_str()) == 0;
}

void fe_InstallAboutPageSlots() {
  FE_NetOps ops = {};
  ops.aboutPage = AboutPageSlot;
  ops.freeAboutPage = FreeAboutPageSlot;
  FE_InstallNetOps(ops);
  FE_StartupOps splash = {};
  splash.isSplashAddress = IsSplashAddressSlot;
  FE_InstallStartupOps(splash);
}
