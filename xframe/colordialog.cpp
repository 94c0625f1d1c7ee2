// The colour dialog and the push-channel launch. The dialog's outcome goes
// to a watcher record on the waiting caller's stack, so that the caller
// learns it whether the dialog is deleted by the caller or destroyed with
// its parent meanwhile.
#include "xframe/colordialog.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <X11/IntrinsicP.h>
#include <Xm/SelectioB.h>
#include <Xm/Xm.h>

#include "docscript/lkevent.h"
#include "java/bjglue.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/registry/reg.h"
#include "prefs/registry/verreg.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/xp_context.h"
#include "xdialogs/colorpicker.h"
#include "xdialogs/dialogs.h"
#include "xframe/xframe.h"
#include "xview/xvcolor.h"

// The record and the dialog point at each other while fe_ColorDialog waits: the dialog's callbacks
// write the answer through their watcher pointer, and the dialog field here tells the waiting
// function whether the dialog object still exists. Both links must be cut from whichever side goes
// first. The text and pixel fields hold a result only when the answer is 1.
struct Watcher {
  fe_AnswerBase answer;  // -1 open, 1 OK, 0 Cancel, 3 destroyed
  VOR_ColorDialog* dialog;
  char text[32];
  Pixel pixel;
};

VOR_ColorDialog::VOR_ColorDialog(Widget parent, ViewContext* context)
    : VOR_Dialog(parent, "colorDialog", true, true, false, false, true, true), context(context) {
  picker = fe_CreateColorPicker(dialog_, "colorPicker", nullptr, 0);
  XtManageChild(picker);
  XtAddCallback(dialog_, XmNokCallback, Ok, this);
  XtAddCallback(dialog_, XmNcancelCallback, Cancel, this);
  XtAddCallback(dialog_, XmNdestroyCallback, Destroyed, this);
}

VOR_ColorDialog::~VOR_ColorDialog() {
  // The widgets may outlive this object by a dispatch (a destroy waits for
  // the outermost callback); they must not call back into it.
  if (dialog_ && !dialog_->core.being_destroyed) {
    // XtRemoveCallback matches on procedure and closure together, so these calls must name the
    // same pairs the constructor added.
    XtRemoveCallback(dialog_, XmNokCallback, Ok, this);
    XtRemoveCallback(dialog_, XmNcancelCallback, Cancel, this);
    XtRemoveCallback(dialog_, XmNdestroyCallback, Destroyed, this);
  }
  // Clearing the back pointer keeps fe_ColorDialog from deleting this object a second time when
  // its wait ends.
  if (watcher) watcher->dialog = nullptr;
  free(colorText);
}

void VOR_ColorDialog::manage() {
  VOR_Dialog::manage();
  XmProcessTraversal(dialog_, XmTRAVERSE_CURRENT);
}

// Stores the chosen colour twice: in the dialog's own fields, and in the watcher if there is one,
// since the dialog may be gone before the waiting function reads it.
void VOR_ColorDialog::Ok(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_ColorDialog*>(closure);
  self->status = 1;
  uint8_t rgb[3] = {};
  fe_ColorPickerGetRGB(self->picker, rgb);
  char text[32];
  // Red 255, green 128, blue 0 gives "#ff8000", seven characters and a terminator.
  snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  free(self->colorText);
  self->colorText = strdup(text);
  // The pixel comes from the context's colours when the context has front-end data; otherwise the
  // picker widget is enough to find one.
  self->pixel = self->context && self->context->feData ? fe_ContextPixelForRGB(self->context, rgb[0], rgb[1], rgb[2])
                                                       : fe_WidgetPixelForRGB(self->picker, rgb[0], rgb[1], rgb[2]);
  if (Watcher* w = self->watcher) {
    snprintf(w->text, sizeof w->text, "%s", text);
    w->pixel = self->pixel;
    w->answer.answer = 1;
  }
}

void VOR_ColorDialog::Cancel(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_ColorDialog*>(closure);
  // The status and the answer number their outcomes differently: Cancel is status 2 but answer 0,
  // while OK is 1 and destruction 3 in both.
  self->status = 2;
  if (self->watcher) self->watcher->answer.answer = 0;
}

void VOR_ColorDialog::Destroyed(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_ColorDialog*>(closure);
  self->status = 3;
  // Only a still open answer (-1) is replaced, so a destroy that follows OK or Cancel leaves the
  // user's choice standing.
  if (self->watcher && self->watcher->answer.answer < 0) self->watcher->answer.answer = 3;
}

namespace {

// "#" and three two-digit hexadecimal fields, any case.
bool ReadHashColour(const char* text, uint8_t rgb[3]) {
  if (!text || text[0] != '#') return false;
  // A string that is too short fails at its terminator, which is no hexadecimal digit, so nothing
  // beyond it is read. Characters after the seventh are not looked at.
  for (int i = 1; i <= 6; ++i)
    if (!isxdigit(static_cast<unsigned char>(text[i]))) return false;
  for (int i = 0; i < 3; ++i) {
    // For "#ff8000" and i = 1 the pair is text[3] and text[4], "80", which gives 128.
    char pair[3] = {text[1 + 2 * i], text[2 + 2 * i], 0};
    rgb[i] = static_cast<uint8_t>(strtoul(pair, nullptr, 16));
  }
  return true;
}

}  // namespace

// Runs the dialog and returns true only for OK. colorText is both the starting colour and the
// result, so its buffer needs room for eight bytes; it and pixel may each be null, and both stay
// untouched on a false return.
bool fe_ColorDialog(Widget parent, ViewContext* context, char* colorText, Pixel* pixel) {
  if (!parent) return false;
  auto* dialog = new VOR_ColorDialog(parent, context);
  if (!dialog->dialogWidget() || !dialog->picker) {
    delete dialog;
    fe_ShowErrnoMessageOnWidget(parent, FE_MessageText(kMsgOutOfMemoryCannotOpenUrl));
    return false;
  }
  Watcher watcher{};
  watcher.answer = {context, -1};
  watcher.dialog = dialog;
  dialog->watcher = &watcher;
  uint8_t rgb[3];
  // Text that is empty or not in the hash form is no error: the picker just keeps its initial
  // colour.
  if (colorText && *colorText && ReadHashColour(colorText, rgb))
    fe_ColorPickerSetRGB(dialog->picker, rgb[0], rgb[1], rgb[2]);
  dialog->manage();
  fe_WaitForAnswer(&watcher.answer, dialog->dialogWidget());
  // A null dialog here means the destructor has already run. Otherwise the watcher is detached
  // before the delete, so that the teardown cannot write to this record any more.
  if (watcher.dialog) {
    watcher.dialog->watcher = nullptr;
    delete watcher.dialog;
  }
  if (watcher.answer.answer != 1) return false;
  if (colorText) strcpy(colorText, watcher.text);
  if (pixel) *pixel = watcher.pixel;
  return true;
}

// ---- The push channel -----------------------------------------------------------------

namespace {

constexpr size_t kPathRoom = 4095;
char g_startPage[kPathRoom];
char g_startURL[kPathRoom];
const char kWindowName[] = "Broadwicker_SelectorTab";

// The length limit guarantees that Keep copies an accepted path whole into its buffer.
bool IsFile(const std::string& path) {
  struct stat st;
  return !path.empty() && path.size() < kPathRoom && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string Under(const char* directory, const char* tail) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  return path + tail;
}

bool Keep(const std::string& path) {
  if (!IsFile(path)) return false;
  snprintf(g_startPage, sizeof g_startPage, "%s", path.c_str());
  return true;
}

}  // namespace

// Tries the home directory, the VELLUMO_HOME directory, the registry and the program's directory,
// in that order. The first hit is kept for the run and not checked again; a miss is not
// remembered, so the next call searches anew.
const char* fe_PushChannelStartPage() {
  if (*g_startPage) return g_startPage;
  if (const char* home = getenv("HOME"); home && *home && Keep(Under(home, ".corvanis/broadwick/tab.htm")))
    return g_startPage;
  if (const char* install = getenv("VELLUMO_HOME"); install && *install && Keep(Under(install, "broadwick/tab.htm")))
    return g_startPage;
  char registered[kPathRoom] = "";
  // The registry's entry counts only if its component also verifies and the path names an existing
  // file.
  if (QR_GetPath("Broadwicker/tab.htm", sizeof registered, registered) == REGERR_OK &&
      QR_VerifyComponentFile("Broadwicker/tab.htm") == REGERR_OK && Keep(registered))
    return g_startPage;
  char program[kPathRoom - 1] = "";
  FE_CopyProgramDir(program, sizeof program);
  if (*program && Keep(Under(program, "broadwick/tab.htm"))) return g_startPage;
  g_startPage[0] = 0;
  return nullptr;
}

bool fe_PushChannelInstalled() { return fe_PushChannelStartPage() != nullptr; }

// Null either when there is no page or when its address does not fit the buffer, so an installed
// channel can still have no address.
const char* fe_PushChannelStartURL() {
  if (*g_startURL) return g_startURL;
  const char* page = fe_PushChannelStartPage();
  if (!page) return nullptr;
  const std::string address = NET_AddressOf("file:", page);
  if (address.size() >= sizeof g_startURL) return nullptr;
  memcpy(g_startURL, address.c_str(), address.size() + 1);
  return g_startURL;
}

// Finds the window by the same name that fe_StartPushChannel gives it on creation; this is what
// keeps a second launch from opening another.
ViewContext* fe_PushChannelWindow() {
  return fe_PushChannelInstalled() ? XP_LookupNamedContext(nullptr, kWindowName, false) : nullptr;
}

bool fe_StartPushChannel(Widget toplevel) {
  if (!fe_PushChannelInstalled()) return false;
  // An existing window is raised before the scripting and Java settings are looked at, so these
  // matter only for a new one.
  if (ViewContext* window = fe_PushChannelWindow()) {
    fe_RaiseContextShell(window);
    return true;
  }
  const char* address = fe_PushChannelStartURL();
  if (!address) {
    fe_ShowErrorDialog(toplevel, FE_MessageText(kMsgNoStartPage));
    return false;
  }
  if (!lk_ScriptingEnabledPref() || !BJ_JavaAllowed()) {
    fe_ShowErrorDialog(toplevel, FE_MessageText(kMsgPushChannelNeedsJavaScriptAndJava));
    return false;
  }
  // Allocated after all the checks, so none of the earlier returns has a record to release.
  URLRecord* url = NET_AllocURLRecord(address, 0);
  if (!url) return false;
  WindowChrome chrome{};
  chrome.hideDecorations = 1;
  chrome.innerWidth = 21;
  chrome.innerHeight = 59;
  chrome.x = -1000;
  chrome.y = -1000;
  chrome.positionGiven = 1;
  chrome.alwaysRaised = 1;
  chrome.zOrderLock = 1;
  chrome.hotKeysDisabled = 1;
  chrome.contextFlag = 1;
  // The frame factory takes the record, whether or not a window is made.
  return fe_MakeFrameOfType(toplevel, nullptr, url, kWindowName, 0, 0, &chrome) != nullptr;
}
