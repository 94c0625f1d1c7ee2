// The Window class: every script's global and the object scripts of other
// windows reach. This holds its property reads and writes with the
// same-origin check in front of them, the window-name rule, and the methods
// that need no later object (dialogs, moving and sizing, focus, base64,
// taint), the lazy names of the resolve hook (screen, navigator,
// components, the bars) and the window's load, unload, scroll and help
// events. Timers, open, location and the other window objects have files
// of their own.
// Script thread, under the script lock.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "charset/csid.h"
#include "charset/csunicode.h"
#include "docscript/lkelement.h"
#include "docscript/lkint.h"
#include "docscript/lklayout.h"
#include "docscript/lkorigin.h"
#include "net/neturlutil.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_list.h"
#include "script/jsjava.h"
#include "security/token/secb64.h"
#include "security/token/secerr.h"

namespace {

// Serves the script-visible window: the class hooks answer property reads, writes and lazy
// lookups, and the function table holds the methods. Built-in properties carry these negative tiny
// ids, while ids from 0 up are frame indexes. Hooks find the window's LkDecoder through the
// object, and its context is null once the window is gone, so code tests it before use. Reads and
// writes that need it pass lk_CheckWindowAccess, which compares the running script with the target
// window. lk_InitWindowObject fills a window, lk_ResetWindowObject empties it for the next
// document, and load events climb from frames to their parents.
enum : int8_t {
  kLength = -1,
  kFrames = -2,
  kParent = -3,
  kTop = -4,
  kSelf = -5,
  kName = -6,
  kStatus = -7,
  kDefaultStatus = -8,
  kOpener = -9,
  // WindowGet treats the ids from kClosed down to kLoading as one range that needs no access
  // check. An id added or moved between them becomes readable by scripts of other origins.
  kClosed = -10,
  kInnerWidth = -11,
  kInnerHeight = -12,
  kOuterWidth = -13,
  kOuterHeight = -14,
  kScreenX = -15,
  kScreenY = -16,
  kPageXOffset = -17,
  kPageYOffset = -18,
  kSecure = -19,
  kLoading = -20,
  kFrameRate = -21,
  kOffscreenBuffering = -22,
};

// Follows the prototype chain, so an object that merely inherits from a window is served by that
// window's decoder. Null when no window is on the chain.
LkDecoder* DecoderOf(ScriptContext* cx, ScriptObject* object) {
  for (; object; object = js_ObjPrototype(cx, object))
    if (js_ObjClassRecord(object) == &lk_WindowClass) return static_cast<LkDecoder*>(js_PrivateOf(cx, object));
  return nullptr;
}

// The decoder of the window whose script is running, which may be another than the one being
// touched. Callers allow for null.
LkDecoder* RunningDecoder(ScriptContext* cx) { return static_cast<LkDecoder*>(js_ContextData(cx)); }

// A frame's window is there as soon as its cell is: until an event of the
// frame has needed it, a sibling's script reaching the frame is its first
// need, or a script whose document came first would meet null.
ScriptValue WindowValue(ViewContext* context) {
  LkDecoder* d = context ? lk::GetDecoder(context) : nullptr;
  ScriptValue value = d && d->window ? js_ObjectValue(d->window) : SCRIPT_NULL;
  // The window is read before the decoder is given back, since GetDecoder and PutDecoder bracket
  // its use.
  lk::PutDecoder(d);
  return value;
}

bool MayUseChromePrivilege(ScriptContext* cx) { return lk_RunningMayWriteBrowser(cx); }

// Sizes below 100 need the write privilege; below 10 nothing goes.
int32_t ClampSize(int32_t size, bool privileged) {
  // 0 passes through untouched, because the callers use it for a size that is not being set.
  // Without the privilege 50 becomes 100; with it 50 stays and 5 becomes 10. Negative sizes are
  // raised in the same way.
  if (size != 0 && size < 100 && !privileged) size = 100;
  if (size != 0 && size < 10) size = 10;
  return size;
}

bool CheckAccess(ScriptContext* cx, LkDecoder* target, int mode) { return lk_CheckWindowAccess(cx, target, mode); }

// On false, *out is unchanged, so a caller's default text survives.
bool StringOf(ScriptContext* cx, ScriptValue v, std::string* out) {
  ScriptString* s = js_ValueAsString(cx, v);
  if (!s || !js_StringBytes(s)) return false;
  *out = js_StringBytes(s);
  return true;
}

bool NewString(ScriptContext* cx, const char* text, ScriptValue* vp) {
  ScriptString* s = js_NewCopiedString(cx, text);
  if (!s) return false;
  *vp = js_StringValue(s);
  return true;
}

bool ReadChromeField(LkDecoder* d, int8_t id, ScriptValue* vp) {
  WindowChrome chrome{};
  lk_ReadChrome(d->context, &chrome);
  int32_t value = 0;
  switch (id) {
    case kInnerWidth: value = chrome.innerWidth; break;
    case kInnerHeight: value = chrome.innerHeight; break;
    case kOuterWidth: value = chrome.outerWidth; break;
    case kOuterHeight: value = chrome.outerHeight; break;
    case kScreenX: value = chrome.x; break;
    case kScreenY: value = chrome.y; break;
    default: return true;
  }
  *vp = js_IntValue(value);
  return true;
}

// What scripts read and set of the window's compositor, on the browser
// thread: the scroll origin, the frame rate and the off-screen mode.
struct CompositorRequest {
  ViewContext* context;
  int8_t id;
  // Goes in as the value to set and comes back as the value in force after the call.
  int32_t value;
  bool set;
};

// Runs on the browser thread, with a request that lives on the waiting script thread's stack.
intptr_t RunCompositor(void* argument) {
  auto* r = static_cast<CompositorRequest*>(argument);
  int kind = r->id == kPageXOffset   ? LO_SCROLL_X
             : r->id == kPageYOffset ? LO_SCROLL_Y
             : r->id == kFrameRate   ? LO_FRAME_RATE
                                     : LO_OFFSCREEN;
  // Setting comes before reading, so the value handed back is the one the compositor holds after
  // the write.
  if (r->set) lk_Layout().setCompositorValue(r->context, kind, r->value);
  r->value = lk_Layout().compositorValue(r->context, kind);
  // Without a compositor the view's own scroll origin is the same one.
  FrontEndViewData* fe = r->context->feData;
  if (!r->context->compositor && fe && (kind == LO_SCROLL_X || kind == LO_SCROLL_Y))
    r->value = kind == LO_SCROLL_X ? fe->scrollX : fe->scrollY;
  return 0;
}

bool ReadCompositor(ScriptContext* cx, ViewContext* context, int8_t id, ScriptValue* vp) {
  CompositorRequest r{context, id, 0, false};
  lk_RunOnBrowserThread(RunCompositor, &r);
  // The off-screen mode has three states for scripts: 2 reads as "auto", 0 as false and anything
  // else as true. The other ids read as plain integers.
  if (id != kOffscreenBuffering) *vp = js_IntValue(r.value);
  else if (r.value == 2) return NewString(cx, "auto", vp);
  else *vp = js_BoolValue(r.value != 0);
  return true;
}

bool WriteCompositor(ScriptContext* cx, ViewContext* context, int8_t id, ScriptValue v) {
  CompositorRequest r{context, id, 0, true};
  // The value is converted here, on the script thread, before the request goes over; if conversion
  // fails, the compositor is not touched.
  if (id == kFrameRate) {
    if (!js_ValueAsInt32(cx, v, &r.value)) return false;
  } else {
    bool on = false;
    if (!js_ValueTruth(cx, v, &on)) return false;
    r.value = on;
  }
  lk_RunOnBrowserThread(RunCompositor, &r);
  return true;
}

// *vp arrives with the stored property value, so returning true without writing it means "as
// stored". The order of the steps decides who may read what: self first, then the freely readable
// range, then the access check for everything else.
bool WindowGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  LkDecoder* d = DecoderOf(cx, object);
  if (!d) return true;
  int32_t tiny = js_IsInt(id) ? js_ValueToInt(id) : 0;
  // Comes before the access check: a script that already holds the window learns nothing new from
  // getting it again.
  if (js_IsInt(id) && tiny == kSelf) {
    *vp = js_ObjectValue(d->window);
    return true;
  }
  // The ids run downwards, so this accepts -10 to -20. innerWidth (-11) and secure (-19) pass for
  // any script, while name (-6) and frameRate (-21) go through the check.
  bool anyScript = js_IsInt(id) && tiny <= kClosed && tiny >= kLoading;
  if (!anyScript && !CheckAccess(cx, d, 0)) return false;
  ViewContext* context = d->context;
  // Once the context is gone, closed reads true and every other property keeps its stored value.
  if (!context) {
    if (js_IsInt(id) && tiny == kClosed) *vp = SCRIPT_TRUE;
    return true;
  }
  if (!js_IsInt(id)) return true;
  if (tiny >= 0) {
    // Frames by document order: the cell list keeps the newest first.
    int count = context->gridChildren ? XP_ListLength(context->gridChildren) : 0;
    // The list counts from 1. With three frames, index 0 takes item 3, the oldest, and index 2
    // takes item 1. An index past the end leaves the stored value.
    if (tiny < count) *vp = WindowValue(static_cast<ViewContext*>(XP_ListNth(context->gridChildren, count - tiny)));
    return true;
  }
  switch (tiny) {
    case kClosed: *vp = SCRIPT_FALSE; return true;
    case kInnerWidth:
    case kInnerHeight:
    case kOuterWidth:
    case kOuterHeight:
    case kScreenX:
    case kScreenY: return ReadChromeField(d, static_cast<int8_t>(tiny), vp);
    case kDefaultStatus: return NewString(cx, context->defaultStatus ? context->defaultStatus : "", vp);
    case kName: return NewString(cx, context->name ? context->name : "", vp);
    // Climbs until a context has no parent, so a window that is not a frame is its own top.
    case kTop: {
      ViewContext* top = context;
      while (top->gridParent) top = top->gridParent;
      *vp = WindowValue(top);
      return true;
    }
    // A window outside any frameset is its own parent.
    case kParent: *vp = context->gridParent ? WindowValue(context->gridParent) : js_ObjectValue(d->window); return true;
    // frames is the window itself, so frames[1] comes back through this hook as index 1.
    case kFrames: *vp = js_ObjectValue(d->window); return true;
    case kLoading: *vp = js_BoolValue(!d->loaded); return true;
    case kSecure: {
      // Only states 1 and 2 count as secure.
      int state = lk_ContextSecurity(context);
      *vp = js_BoolValue(state == 1 || state == 2);
      return true;
    }
    case kLength: *vp = js_IntValue(context->gridChildren ? XP_ListLength(context->gridChildren) : 0); return true;
    case kPageXOffset:
    case kPageYOffset:
    case kFrameRate:
    case kOffscreenBuffering: return ReadCompositor(cx, context, static_cast<int8_t>(tiny), vp);
    default: return true;  // status, opener: as stored
  }
}

// Unprivileged scripts keep the window on the screen.
void KeepOnScreen(LkDecoder* d, WindowChrome* chrome, bool privileged) {
  // Moves the window and leaves its size alone. On a screen 800 wide, a window 300 wide asked to x
  // = 700 ends at 500.
  int32_t width = 0, height = 0;
  lk_ScreenSize(d->context, &width, &height);
  // In 64 bits: a script's coordinates plus the size must not wrap.
  int64_t x = chrome->x, y = chrome->y, w = chrome->outerWidth, h = chrome->outerHeight;
  bool fits = x >= 0 && x + w <= width && y >= 0 && y + h <= height;
  if (fits || privileged) return;
  if (x > width - w) x = width - w;
  // Follows the right-edge step on purpose: a window wider than the screen gets a negative x there
  // and is set back to 0, so its left edge shows.
  if (x < 0) x = 0;
  if (y > height - h) y = height - h;
  if (y < 0) y = 0;
  // The steps above either keep the coordinate, lower it or set it to 0, so it fits 32 bits again.
  chrome->x = static_cast<int32_t>(x);
  chrome->y = static_cast<int32_t>(y);
}

// Reads the whole geometry, changes one value and applies the lot, so the other values go back as
// they were read.
bool WriteChrome(ScriptContext* cx, LkDecoder* d, int8_t id, ScriptValue v) {
  int32_t value = 0;
  if (!js_ValueAsInt32(cx, v, &value)) return false;
  WindowChrome chrome{};
  lk_ReadChrome(d->context, &chrome);
  bool privileged = MayUseChromePrivilege(cx);
  switch (id) {
    case kInnerWidth:
    case kInnerHeight:
      // Ignored without an error, so a page written for a top-level window also runs inside a
      // frame.
      if (d->context->gridParent) return true;  // a frame's size is its frameset's
      (id == kInnerWidth ? chrome.innerWidth : chrome.innerHeight) = ClampSize(value, privileged);
      // Setting an inner size clears the outer one, so the request does not carry an old outer
      // size that contradicts it. Resize does the same.
      chrome.outerWidth = chrome.outerHeight = 0;
      break;
    case kOuterWidth: chrome.outerWidth = ClampSize(value, privileged); break;
    case kOuterHeight: chrome.outerHeight = ClampSize(value, privileged); break;
    case kScreenX:
    case kScreenY:
      (id == kScreenX ? chrome.x : chrome.y) = value;
      KeepOnScreen(d, &chrome, privileged);
      break;
    default: return true;
  }
  lk_ApplyChrome(d->context, &chrome);
  return true;
}

// Every write needs write access to the window, including names the class does not know. Returning
// true lets the engine store the value.
bool WindowSet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  LkDecoder* d = DecoderOf(cx, object);
  if (!d) return true;
  if (!CheckAccess(cx, d, 1)) return false;
  ViewContext* context = d->context;
  if (!context) return true;
  if (!js_IsInt(id)) {
    // A mouse-move handler asks the front end for pointer motion.
    ScriptString* name = js_ValueAsString(cx, id);
    const char* text = name ? js_StringBytes(name) : nullptr;
    // The flag is set here when a function is assigned under either spelling; assigning something
    // else later does not clear it here.
    if (text && js_ValueKind(cx, *vp) == SCRIPT_TYPE_FUNCTION &&
        (strcmp(text, "onmousemove") == 0 || strcmp(text, "onMouseMove") == 0))
      context->scriptFlags |= LK_CONTEXT_WANTS_MOUSE_MOVE;
    return true;
  }
  switch (js_ValueToInt(id)) {
    case kName: {
      // Other kinds of context keep their name: the write succeeds, but a later read still answers
      // context->name.
      if (context->type != VC_Browser) return true;
      std::string name;
      if (!StringOf(cx, *vp, &name)) return false;
      // Refuses the name with a script error before anything has changed.
      if (!lk_CheckWindowName(cx, name.c_str())) return false;
      // The copy is made before the old name is released, so running out of memory leaves the
      // window with its old name.
      char* copy = strdup(name.c_str());
      if (!copy) {
        js_ReportNoMemory(cx);
        return false;
      }
      // The parent's window may hold a property under the old name that leads to this frame. It is
      // deleted before the free below, because the deletion still reads that name. DefineFrameName
      // adds the new name when it is looked up.
      if (context->name && context->gridParent)
        if (auto* parent = static_cast<LkDecoder*>(context->gridParent->scriptWindow))
          if (parent->window) js_DeleteNamed(cx, parent->window, context->name);
      free(context->name);
      context->name = copy;
      return true;
    }
    case kStatus: {
      std::string text;
      if (!StringOf(cx, *vp, &text)) return false;
      lk_ShowStatus(context, text.c_str());
      return true;
    }
    case kDefaultStatus: {
      std::string text;
      if (!StringOf(cx, *vp, &text)) return false;
      char* copy = strdup(text.c_str());
      if (!copy) {
        js_ReportNoMemory(cx);
        return false;
      }
      free(context->defaultStatus);
      context->defaultStatus = copy;
      // Comes after the new default is in place, as the call itself carries no text.
      lk_ShowStatus(context, nullptr);
      return true;
    }
    // Close treats a window with d->opener as opened by a script, so setting opener to null can
    // make a later close() ask the user. Values other than null leave d->opener alone.
    case kOpener:
      // A window whose opener is forgotten counts as the user's.
      if (d->opener && js_IsNull(*vp)) d->opener = nullptr;
      return true;
    case kInnerWidth:
    case kInnerHeight:
    case kOuterWidth:
    case kOuterHeight:
    case kScreenX:
    case kScreenY: return WriteChrome(cx, d, static_cast<int8_t>(js_ValueToInt(id)), *vp);
    case kFrameRate:
    case kOffscreenBuffering: return WriteCompositor(cx, context, static_cast<int8_t>(js_ValueToInt(id)), *vp);
    default: return true;
  }
}

// The accessors are null, so these ids are served by WindowGet and WindowSet. window shares the id
// of self but is not enumerable, so a for-in loop shows self alone. loading is missing here
// because lk_ResolveWindowName defines it on first use.
const ScriptPropertySpec kWindowProperties[] = {
    {"length", kLength, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"frames", kFrames, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"parent", kParent, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"top", kTop, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"self", kSelf, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"window", kSelf, SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"name", kName, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"status", kStatus, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"defaultStatus", kDefaultStatus, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"closed", kClosed, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"innerWidth", kInnerWidth, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"innerHeight", kInnerHeight, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"outerWidth", kOuterWidth, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"outerHeight", kOuterHeight, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"screenX", kScreenX, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"screenY", kScreenY, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"opener", kOpener, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"secure", kSecure, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"pageXOffset", kPageXOffset, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"pageYOffset", kPageYOffset, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"frameRate", kFrameRate, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"offscreenBuffering", kOffscreenBuffering, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

// ---- Methods -------------------------------------------------------------------------

LkDecoder* ThisWindow(ScriptContext* cx, ScriptObject* object, ScriptValue* argv) {
  // Null when the object is not a window, and the methods then fail. A window whose context is
  // gone still passes, which is why they test d->context separately.
  return static_cast<LkDecoder*>(js_PrivateIfInstance(cx, object, &lk_WindowClass, argv));
}

// Line breaks as the dialogs show them: CR LF and lone CR become LF.
std::string DialogText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // The bound is checked before the next character is read. "a\r\n\rb" becomes "a\n\nb".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Without an argument the box is shown empty; an argument that cannot be made a string fails the
// call.
bool Alert(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  LkDecoder* d = ThisWindow(cx, object, argv);
  if (!d) return false;
  std::string text;
  if (argc > 0 && !StringOf(cx, argv[0], &text)) return false;
  if (d->context) lk_AskAlertOrConfirm(d->context, DialogText(text).c_str(), false);
  return true;
}

bool Confirm(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  LkDecoder* d = ThisWindow(cx, object, argv);
  if (!d) return false;
  *rval = SCRIPT_FALSE;
  std::string text;
  // Differs from alert and prompt: a failed conversion answers false to the script instead of
  // failing the call.
  if (argc > 0 && !StringOf(cx, argv[0], &text)) return true;
  if (d->context) *rval = js_BoolValue(lk_AskAlertOrConfirm(d->context, DialogText(text).c_str(), true) != 0);
  return true;
}

// The result is null until an answer arrives, so a cancelled prompt can be told from an empty
// answer. Line breaks are normalised in the message but not in the initial text.
bool Prompt(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  LkDecoder* d = ThisWindow(cx, object, argv);
  if (!d) return false;
  *rval = SCRIPT_NULL;
  std::string message, initial;
  if (argc > 0 && !StringOf(cx, argv[0], &message)) return false;
  if (argc > 1 && !StringOf(cx, argv[1], &initial)) return false;
  if (!d->context) return true;
  char* answer = lk_AskText(d->context, DialogText(message).c_str(), initial.c_str());
  if (!answer) return true;
  bool ok = NewString(cx, answer, rval);
  // The answer is released whether or not the script string could be made.
  free(answer);
  return ok;
}

bool Focus(ScriptContext* cx, ScriptObject* object, unsigned, ScriptValue* argv, ScriptValue*) {
  LkDecoder* d = ThisWindow(cx, object, argv);
  if (!d) return false;
  if (d->context) lk_FormElementAction(d->context, nullptr, 0x1000);
  return true;
}

bool Blur(ScriptContext* cx, ScriptObject* object, unsigned, ScriptValue* argv, ScriptValue*) {
  LkDecoder* d = ThisWindow(cx, object, argv);
  if (!d) return false;
  if (d->context) lk_FormElementAction(d->context, nullptr, 0x2000);
  return true;
}

// Demands exactly two arguments and reports an error otherwise, so the callers need no message of
// their own.
bool TwoIntegers(ScriptContext* cx, unsigned argc, ScriptValue* argv, int32_t* a, int32_t* b) {
  if (argc != 2) {
    js_ReportFailure(cx, "incorrect number of arguments");
    return false;
  }
  return js_ValueAsInt32(cx, argv[0], a) && js_ValueAsInt32(cx, argv[1], b);
}

// Arguments are checked before the context, so a wrong count fails even on a closed window, while
// a correct call there does nothing.
bool Move(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, bool by) {
  LkDecoder* d = ThisWindow(cx, object, argv);
  if (!d) return false;
  int32_t x = 0, y = 0;
  if (!TwoIntegers(cx, argc, argv, &x, &y)) return false;
  if (!d->context) return true;
  WindowChrome chrome{};
  lk_ReadChrome(d->context, &chrome);
  chrome.x = by ? chrome.x + x : x;
  chrome.y = by ? chrome.y + y : y;
  // The whole target position is worked out first and then fitted, so moveBy is held to the screen
  // just as moveTo is.
  KeepOnScreen(d, &chrome, MayUseChromePrivilege(cx));
  lk_ApplyChrome(d->context, &chrome);
  return true;
}

bool MoveTo(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  return Move(cx, object, argc, argv, false);
}
bool MoveBy(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  return Move(cx, object, argc, argv, true);
}

bool Resize(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, bool by) {
  LkDecoder* d = ThisWindow(cx, object, argv);
  if (!d) return false;
  if (argc > 3 || argc < 2) {
    js_ReportFailure(cx, "incorrect number of arguments");
    return false;
  }
  int32_t w = 0, h = 0;
  if (!js_ValueAsInt32(cx, argv[0], &w) || !js_ValueAsInt32(cx, argv[1], &h)) return false;
  if (!d->context) return true;
  WindowChrome chrome{};
  lk_ReadChrome(d->context, &chrome);
  // Only a real boolean true as third argument selects the outer size; a 1 or a string still means
  // the inner size.
  bool outer = argc == 3 && js_IsBoolean(argv[2]) && js_ValueToBool(argv[2]);
  if (outer) {
    chrome.outerWidth = by ? chrome.outerWidth + w : w;
    chrome.outerHeight = by ? chrome.outerHeight + h : h;
    // A size that comes out as 0 or less drops the request quietly instead of being raised to the
    // minimum.
    if (chrome.outerWidth <= 0 || chrome.outerHeight <= 0) return true;
  } else {
    chrome.innerWidth = by ? chrome.innerWidth + w : w;
    chrome.innerHeight = by ? chrome.innerHeight + h : h;
    chrome.outerWidth = chrome.outerHeight = 0;
    // The same quiet refusal for the inner size, and also for a frame, whose size its frameset
    // decides.
    if (chrome.innerWidth < 1 || chrome.innerHeight < 1 || d->context->gridParent) return true;
  }
  bool privileged = MayUseChromePrivilege(cx);
  // Works on all four because a cleared size stays 0. resizeTo(50, 300) without the privilege
  // gives an inner size of 100 by 300 and an outer size of 0 by 0.
  for (int32_t* size : {&chrome.innerWidth, &chrome.innerHeight, &chrome.outerWidth, &chrome.outerHeight})
    *size = ClampSize(*size, privileged);
  lk_ApplyChrome(d->context, &chrome);
  return true;
}

bool ResizeTo(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  return Resize(cx, object, argc, argv, false);
}
bool ResizeBy(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  return Resize(cx, object, argc, argv, true);
}

// The decoder skips what it does not know; a script's atob of text that is
// not base64 must fail instead of answering bytes from the rest.
bool IsBase64Text(const char* text) {
  // After the first '=' nothing but '=' and white space may follow: "QQ==" passes and "QQ=Q"
  // fails. The number of characters and of '=' signs is not checked here.
  bool padding = false;
  for (const char* p = text; *p; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      padding = true;
      continue;
    }
    bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!alphabet || padding) return false;
  }
  return true;
}

// Base64 of the string's bytes; these two do not ask what `this` is.
bool Base64(ScriptContext* cx, unsigned argc, ScriptValue* argv, ScriptValue* rval, bool decode) {
  if (argc != 1) {
    js_ReportFailure(cx, "incorrect number of arguments");
    return false;
  }
  ScriptString* s = js_ValueAsString(cx, argv[0]);
  if (!s) return false;
  const char* bytes = js_StringBytes(s);
  if (!bytes) {
    js_ReportNoMemory(cx);
    return false;
  }
  size_t length = strlen(bytes);
  // Empty text is answered before either coder is called, so neither gets to turn it into a
  // failure.
  if (length == 0) return NewString(cx, "", rval);
  ScriptString* result = nullptr;
  if (decode) {
    uint32_t n = 0;
    // Text that fails the check takes the same path as a decoder failure, so the script sees one
    // error for both.
    uint8_t* data = IsBase64Text(bytes) ? SB64_Decode(bytes, &n) : nullptr;
    if (!data) {
      js_ReportFailure(cx, "base64 decoder failure");
      return false;
    }
    // Made with an explicit length, since decoded bytes may include a 0. "TQ==" gives the single
    // byte "M".
    result = js_NewCopiedBytesString(cx, reinterpret_cast<const char*>(data), n);
    SMEM_Free(data);
  } else {
    char* text = SB64_Encode(reinterpret_cast<const uint8_t*>(bytes), static_cast<uint32_t>(length));
    if (!text) {
      js_ReportFailure(cx, "base64 encoder failure");
      return false;
    }
    result = js_NewCopiedString(cx, text);
    // Memory from the SB64 calls goes back through SMEM_Free, unlike the strings elsewhere here
    // that are released with free.
    SMEM_Free(text);
  }
  if (!result) return false;
  *rval = js_StringValue(result);
  return true;
}

bool Atob(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  return Base64(cx, argc, argv, rval, true);
}
bool Btoa(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  return Base64(cx, argc, argv, rval, false);
}

intptr_t CloseOnBrowserThread(void* argument) {
  FE_CloseContextWindow(static_cast<ViewContext*>(argument));
  return 0;
}

// A window the user browsed in is closed only when asked; one a script
// opened, or a fresh one whose only document's script closes it, goes.
bool Close(ScriptContext* cx, ScriptObject* object, unsigned, ScriptValue* argv, ScriptValue*) {
  LkDecoder* d = ThisWindow(cx, object, argv);
  if (!d) return false;
  ViewContext* context = d->context;
  // A frame cannot be closed on its own; the call succeeds and does nothing.
  if (!context || context->gridParent) return true;
  LkDecoder* running = RunningDecoder(cx);
  // Closes without asking when a browser window has an opener, when its own script closes it with
  // at most one history entry, or when the script holds the write privilege. Contexts of other
  // types are always asked about.
  bool quiet = context->type == VC_Browser &&
               (d->opener || (context->history.entryCount <= 1 && running == d) || MayUseChromePrivilege(cx));
  if (!quiet) {
    // A window called news asks "Close Window news?".
    std::string question = context->name && *context->name ? std::string("Close Window ") + context->name + "?"
                                                           : std::string("Close Window?");
    if (!lk_AskAlertOrConfirm(context, question.c_str(), true)) return true;
  }
  // A second close() before the first is carried out must not post another close for the same
  // context, so the flag is set before posting.
  if (d->closeRequested) return true;
  d->closeRequested = 1;
  // Posted and not waited for, so the call can return to a script that may be running in this very
  // window.
  lk_RunOnBrowserThreadAsync(CloseOnBrowserThread, context);
  return true;
}

// Hands the first argument back unchanged, or undefined without one. Serves both taint and
// untaint.
bool Taint(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  if (!ThisWindow(cx, object, argv)) return false;
  *rval = argc > 0 ? argv[0] : SCRIPT_VOID;
  return true;
}

// Does nothing beyond checking that it was called on a window.
bool Delay(ScriptContext* cx, ScriptObject* object, unsigned, ScriptValue* argv, ScriptValue*) {
  return ThisWindow(cx, object, argv) != nullptr;
}

bool Escape(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  if (!ThisWindow(cx, object, argv)) return false;
  int32_t mask = 7;
  if (argc > 1) {
    if (!js_ValueAsInt32(cx, argv[1], &mask)) return false;
    // Checked after conversion and before any encoding, so a bad mask reports an error and leaves
    // the result unset. Without a second argument the mask is 7.
    if (mask < 0 || mask > 7) {
      js_ReportFailure(cx, "invalid string escape mask %x", static_cast<unsigned>(mask));
      return false;
    }
  }
  std::string text;
  if (argc > 0 && !StringOf(cx, argv[0], &text)) return false;
  char* escaped = NET_PercentEncode(text.c_str(), mask);
  if (!escaped) {
    js_ReportNoMemory(cx);
    return false;
  }
  bool ok = NewString(cx, escaped, rval);
  free(escaped);
  return ok;
}

bool Unescape(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  if (!ThisWindow(cx, object, argv)) return false;
  std::string text;
  if (argc > 0 && !StringOf(cx, argv[0], &text)) return false;
  // Decoded bytes may hold a 0: the string keeps its length.
  std::string bytes = text;
  // Decodes in place, which works because three characters become one byte: "a%00b" shrinks from 5
  // characters to 3 bytes.
  int n = NET_DecodePercent(bytes.data());
  ScriptString* s = js_NewCopiedBytesString(cx, bytes.data(), static_cast<size_t>(n >= 0 ? n : 0));
  if (!s) return false;
  *rval = js_StringValue(s);
  return true;
}

// Two masks are kept: windowCaptureMask for what the window itself asked for, and captureMask for
// that together with what its documents capture. A wrong argument count is ignored without an
// error.
bool Capture(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, bool capture) {
  LkDecoder* d = ThisWindow(cx, object, argv);
  if (!d) return false;
  if (argc != 1 || !d->context) return true;
  double number = 0;
  if (!js_ValueAsNumber(cx, argv[0], &number)) return false;
  // Goes through a 64-bit integer so that a mask using the top bit, such as 2147483648, keeps it;
  // a signed 32-bit conversion could not hold that value.
  auto mask = static_cast<uint32_t>(static_cast<int64_t>(number));
  if (capture) {
    d->windowCaptureMask |= mask;
    d->captureMask |= mask;
  } else {
    // If the window captures 5 and releases 4, its own mask becomes 1. Should a document still
    // capture 4, captureMask is rebuilt as 5.
    d->windowCaptureMask &= ~mask;
    // Kinds a document of the window still captures stay captured.
    d->captureMask = d->windowCaptureMask | lk_DocumentCaptureMask(d);
  }
  return true;
}

bool CaptureEvents(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  return Capture(cx, object, argc, argv, true);
}
bool ReleaseEvents(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  return Capture(cx, object, argc, argv, false);
}

// External capture needs the write privilege and principals of the window's own.
bool ExternalCapture(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, bool on) {
  LkDecoder* d = ThisWindow(cx, object, argv);
  if (!d) return false;
  // An argument, missing principals or a missing privilege makes the call do nothing, yet it still
  // succeeds.
  if (argc == 0 && d->principals && MayUseChromePrivilege(cx)) lk_SetExternalCapture(cx, d->principals, on);
  return true;
}

bool EnableExternalCapture(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  return ExternalCapture(cx, object, argc, argv, true);
}
bool DisableExternalCapture(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  return ExternalCapture(cx, object, argc, argv, false);
}

// Acts on the principals record itself, so whatever else refers to that record is affected too.
bool DowngradePrincipals(ScriptContext* cx, ScriptObject* object, unsigned, ScriptValue* argv, ScriptValue*) {
  LkDecoder* d = ThisWindow(cx, object, argv);
  if (!d) return false;
  if (d->principals) lk_InvalidatePrincipals(d->principals);
  return true;
}

intptr_t StopTree(void* context) { return XP_StopContextTree(static_cast<ViewContext*>(context)); }

bool Stop(ScriptContext* cx, ScriptObject* object, unsigned, ScriptValue* argv, ScriptValue*) {
  LkDecoder* d = ThisWindow(cx, object, argv);
  if (!d) return false;
  // Runs on the browser thread because stopping works on the context tree there.
  if (d->context) lk_RunOnBrowserThread(StopTree, d->context);
  return true;
}

bool Scroll(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, bool by) {
  LkDecoder* d = ThisWindow(cx, object, argv);
  if (!d) return false;
  int32_t x = 0, y = 0;
  if (!TwoIntegers(cx, argc, argv, &x, &y)) return false;
  if (!d->context) return true;
  // Relative scrolling keeps negative amounts, which move back towards the start; an absolute
  // position below 0 is taken as 0.
  if (by) lk_ScrollBy(d->context, x, y);
  else lk_ScrollTo(d->context, x < 0 ? 0 : x, y < 0 ? 0 : y);
  return true;
}

bool ScrollTo(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  return Scroll(cx, object, argc, argv, false);
}
bool ScrollBy(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  return Scroll(cx, object, argc, argv, true);
}

// The window's commands that need only its context.
bool Command(ScriptContext* cx, ScriptObject* object, ScriptValue* argv, void (*request)(ViewContext*)) {
  // Shared by back, forward, home, print and openFile. On a closed window the request is skipped
  // and the call succeeds.
  LkDecoder* d = ThisWindow(cx, object, argv);
  if (!d) return false;
  if (d->context) request(d->context);
  return true;
}
bool Back(ScriptContext* cx, ScriptObject* object, unsigned, ScriptValue* argv, ScriptValue*) {
  return Command(cx, object, argv, lk_GoBack);
}
bool Forward(ScriptContext* cx, ScriptObject* object, unsigned, ScriptValue* argv, ScriptValue*) {
  return Command(cx, object, argv, lk_GoForward);
}
bool Home(ScriptContext* cx, ScriptObject* object, unsigned, ScriptValue* argv, ScriptValue*) {
  return Command(cx, object, argv, lk_GoHome);
}
bool Print(ScriptContext* cx, ScriptObject* object, unsigned, ScriptValue* argv, ScriptValue*) {
  return Command(cx, object, argv, lk_Print);
}
bool OpenFile(ScriptContext* cx, ScriptObject* object, unsigned, ScriptValue* argv, ScriptValue*) {
  return Command(cx, object, argv, lk_OpenFileNoOp);
}

// Script text in the window's document charset, as layout's text holds it.
std::string DocumentCharsetText(LkDecoder* d, ScriptString* s) {
  // The 0x800 bit is masked off before the value is compared or used. The values 0, 1 and 255, and
  // a window without a context, fall back to Latin-1.
  int charset = d->context ? d->context->charset.docCharset & ~0x800 : int{CS_LATIN1};
  if (charset == 0 || charset == 1 || charset == 255) charset = CS_LATIN1;
  const auto* units = reinterpret_cast<const uint16_t*>(js_StringChars(s));
  auto n = static_cast<int32_t>(js_StringCharCount(s));
  int32_t size = I18N_TextLenForUnicode(charset, units, n);
  // One byte more than the computed size leaves room for a terminator, and a size of 0 or less
  // still gives a buffer of one byte.
  std::string out(static_cast<size_t>(size > 0 ? size : 0) + 1, '\0');
  int32_t got = I18N_UnicodeToText(charset, units, n, reinterpret_cast<unsigned char*>(out.data()),
                                   static_cast<int32_t>(out.size()));
  // When no positive count comes back, the length is taken from the text; the buffer started
  // zero-filled, so an untouched one gives an empty string.
  out.resize(got > 0 ? static_cast<size_t>(got) : strlen(out.c_str()));
  return out;
}

bool Find(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  LkDecoder* d = ThisWindow(cx, object, argv);
  if (!d) return false;
  if (argc == 0) {
    // Called without text, it passes none on and ends before the access check, as no search result
    // reaches the script.
    if (d->context) lk_Find(d->context, nullptr, false, false);
    return true;
  }
  if (argc > 3) return false;
  // What a search finds tells what the page holds: only readers of the
  // window search it. Layers come with their own objects and checks.
  if (!CheckAccess(cx, d, 0)) return false;
  ScriptString* s = js_ValueAsString(cx, argv[0]);
  if (!s) return false;
  // Putting the string back into argv keeps it reachable for the garbage collector while the flags
  // are converted.
  argv[0] = js_StringValue(s);
  bool caseSensitive = false, backwards = false;
  // The flags count only when both are given: find("x", true) searches with both off. A flag that
  // cannot be converted also counts as off.
  if (argc == 3) {
    ScriptValue v = SCRIPT_FALSE;
    caseSensitive = js_CoerceValue(cx, argv[1], SCRIPT_TYPE_BOOLEAN, &v) && js_ValueToBool(v);
    v = SCRIPT_FALSE;
    backwards = js_CoerceValue(cx, argv[2], SCRIPT_TYPE_BOOLEAN, &v) && js_ValueToBool(v);
  }
  *rval = SCRIPT_FALSE;
  if (!d->context) return true;
  std::string text = DocumentCharsetText(d, s);
  *rval = js_BoolValue(lk_Find(d->context, text.c_str(), caseSensitive, backwards));
  return true;
}

// From here on lk_CheckWindowAccess holds a signed window to its origin instead of its signature.
// lk_ResetWindowObject clears the flag for the next document.
bool CompromisePrincipals(ScriptContext* cx, ScriptObject* object, unsigned, ScriptValue* argv, ScriptValue*) {
  LkDecoder* d = ThisWindow(cx, object, argv);
  if (!d) return false;
  d->principalsCompromised = 1;
  return true;
}

// The number is the declared argument count, not a limit: find states 0 but takes up to three.
// scroll and scrollTo are the same function.
const ScriptFunctionSpec kWindowFunctions[] = {
    {"alert", Alert, 1, 0, 0},
    {"confirm", Confirm, 1, 0, 0},
    {"prompt", Prompt, 2, 0, 0},
    {"focus", Focus, 0, 0, 0},
    {"blur", Blur, 0, 0, 0},
    {"moveTo", MoveTo, 2, 0, 0},
    {"moveBy", MoveBy, 2, 0, 0},
    {"resizeTo", ResizeTo, 2, 0, 0},
    {"resizeBy", ResizeBy, 2, 0, 0},
    {"atob", Atob, 1, 0, 0},
    {"btoa", Btoa, 1, 0, 0},
    {"taint", Taint, 1, 0, 0},
    {"untaint", Taint, 1, 0, 0},
    {"delay", Delay, 0, 0, 0},
    {"close", Close, 0, 0, 0},
    {"escape", Escape, 2, 0, 0},
    {"unescape", Unescape, 1, 0, 0},
    {"captureEvents", CaptureEvents, 1, 0, 0},
    {"releaseEvents", ReleaseEvents, 1, 0, 0},
    {"compromisePrincipals", CompromisePrincipals, 0, 0, 0},
    {"stop", Stop, 0, 0, 0},
    {"scroll", ScrollTo, 2, 0, 0},
    {"scrollTo", ScrollTo, 2, 0, 0},
    {"scrollBy", ScrollBy, 2, 0, 0},
    {"back", Back, 0, 0, 0},
    {"forward", Forward, 0, 0, 0},
    {"home", Home, 0, 0, 0},
    {"find", Find, 0, 0, 0},
    {"print", Print, 0, 0, 0},
    {"openFile", OpenFile, 0, 0, 0},
    {"enableExternalCapture", EnableExternalCapture, 0, 0, 0},
    {"disableExternalCapture", DisableExternalCapture, 0, 0, 0},
    {"downgradePrincipals", DowngradePrincipals, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};

// The decoder can outlive its script object. Clearing the pointer keeps later code off a collected
// object, and the count gives up the hold the object had on the decoder.
void FinalizeWindow(ScriptContext* cx, ScriptObject* object) {
  if (auto* d = static_cast<LkDecoder*>(js_PrivateOf(cx, object))) {
    d->window = nullptr;
    --d->lifeCount;
  }
}

// A child frame's name reaches its window as well as its index does: the
// cell list keeps the newest first, so the first in the list has the
// highest index.
bool DefineFrameName(ScriptContext* cx, LkDecoder* d, const char* name) {
  ViewContext* context = d->context;
  int32_t count = context && context->gridChildren ? XP_ListLength(context->gridChildren) : 0;
  for (int32_t i = 0; i < count; ++i) {
    auto* frame = static_cast<ViewContext*>(XP_ListNth(context->gridChildren, i + 1));
    // The first match wins, so of two frames with the same name the newest one is reached.
    if (!frame || !frame->name || strcmp(frame->name, name) != 0) continue;
    // With three frames the first list item gets index 2, which WindowGet turns back into item 1.
    // Both sides must keep the same formula.
    int32_t index = count - 1 - i;
    // Both steps are needed: the first makes the name a property with the frame's tiny id, the
    // second ties it to the element index. A name that fits no frame defines nothing and still
    // succeeds.
    return js_PutPropertyWithTinyId(cx, d->window, name, static_cast<int8_t>(index), SCRIPT_VOID, nullptr, nullptr,
                                    SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY) &&
           js_MakeElementAlias(cx, d->window, name, index);
  }
  return true;
}

bool WindowResolve(ScriptContext* cx, ScriptObject* object, ScriptValue id) {
  LkDecoder* d = DecoderOf(cx, object);
  // Objects that inherit from the window get nothing defined on their behalf, and integer ids are
  // left to WindowGet.
  if (!d || !d->window || object != d->window || js_IsInt(id)) return true;
  ScriptString* s = js_ValueAsString(cx, id);
  const char* name = s ? js_StringBytes(s) : nullptr;
  if (!name) return true;
  // For an assignment nothing is defined, so that a script can create its own variable under a
  // lazy name such as screen without meeting the built-in first.
  if (js_IsAssignmentInProgress(cx)) return true;
  // What is not the window's own comes from its prototypes (constructor,
  // watch, ...): another origin's script reaches none of them, or through
  // them the window's objects.
  if (!CheckAccess(cx, d, 0)) return false;
  if (!DefineFrameName(cx, d, name)) return false;
  return lk_ResolveWindowName(cx, d, d->window, name);
}

// __proto__, watch and import skip the property hooks: they are held to the
// window's origin too. The parent link keeps its own rule.
bool WindowCheckAccess(ScriptContext* cx, ScriptObject* object, ScriptValue, ScriptAccessMode mode, ScriptValue*) {
  LkDecoder* d = DecoderOf(cx, object);
  // Strips the read and write bits to leave the kind of access. Where both bits are set, the write
  // rule applies below.
  const int kind = mode & ~(SCRIPT_ACCESS_READ | SCRIPT_ACCESS_WRITE);
  if (!d || kind == SCRIPT_ACCESS_PARENT) return true;
  return CheckAccess(cx, d, (mode & SCRIPT_ACCESS_WRITE) ? 1 : 0);
}

// Frame names are defined when first looked up, so a for-in loop would miss those nobody has used
// yet. They are all defined here first; frames without a name are reached by index alone.
bool WindowEnumerate(ScriptContext* cx, ScriptObject* object) {
  LkDecoder* d = DecoderOf(cx, object);
  if (!d || !d->context || object != d->window || !d->context->gridChildren) return true;
  int32_t count = XP_ListLength(d->context->gridChildren);
  for (int32_t i = 0; i < count; ++i) {
    auto* frame = static_cast<ViewContext*>(XP_ListNth(d->context->gridChildren, i + 1));
    if (frame && frame->name && *frame->name && !DefineFrameName(cx, d, frame->name)) return false;
  }
  return true;
}

// The check hook is set after lk_HostClass has filled in the others.
ScriptClass WindowClass() {
  ScriptClass c = lk_HostClass("Window", WindowGet, WindowSet, FinalizeWindow, WindowResolve, SCRIPT_CLASS_HAS_PRIVATE,
                               WindowEnumerate);
  c.checkAccess = WindowCheckAccess;
  return c;
}

}  // namespace

// Returning true without defining anything means the name is not known here, and the lookup goes
// on. False is kept for a definition that failed.
bool lk_ResolveWindowName(ScriptContext* cx, LkDecoder* d, ScriptObject* owner, const char* name) {
  if (strcmp(name, "screen") == 0) return lk_ScreenObject(d, owner) != nullptr;
  // Stored without a value: the tiny id sends reads to WindowGet, which answers from d->loaded
  // each time.
  if (strcmp(name, "loading") == 0)
    return js_PutPropertyWithTinyId(cx, owner, name, kLoading, SCRIPT_VOID, nullptr, nullptr, SCRIPT_PROP_ENUMERATE);
  bool navigator = strcmp(name, "navigator") == 0;
  if (navigator || strcmp(name, "components") == 0) {
    // One object serves every window: the shared decoder keeps it.
    LkDecoder* shared = lk::S().shared;
    ScriptObject* o = !shared ? nullptr : navigator ? lk_NavigatorObject(shared) : lk_ComponentsObject(shared);
    // Without a shared decoder or its object the name simply stays undefined; that is not an
    // error.
    if (!o) return true;
    (navigator ? d->navigator : d->components) = o;
    return js_PutNamedProperty(cx, owner, name, js_ObjectValue(o), nullptr, nullptr,
                               SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY);
  }
  // Every remaining name arrives here, most of them not bars, so the result is not examined.
  lk_BarObject(d, name);
  return true;
}

// DecoderOf and ThisWindow recognise a window by the address of this object, so a copy of the
// record would not be taken for a window.
const ScriptClass lk_WindowClass = WindowClass();

// Fills a window step by step and stops at the first failure, leaving what was already defined.
// The standard classes come first, then the window's own properties and methods, then the objects
// that hang on it.
bool lk_InitWindowObject(LkDecoder* decoder) {
  if (!decoder || !decoder->window) return false;
  ScriptContext* cx = decoder->cx;
  if (!js_InstallStandardClasses(cx, decoder->window) || !lk_InitEventClasses(decoder) ||
      !lk_InitElementClasses(decoder) || !js_DefineJavaGlobals(cx, decoder->window) ||
      !js_AddPropertyTable(cx, decoder->window, kWindowProperties) ||
      !js_AddFunctionTable(cx, decoder->window, kWindowFunctions))
    return false;
  // Defined again with its value when there is an opener, keeping the tiny id so that a later
  // opener = null still reaches WindowSet.
  if (decoder->opener &&
      !js_PutPropertyWithTinyId(cx, decoder->window, "opener", kOpener, js_ObjectValue(decoder->opener), nullptr,
                                nullptr, SCRIPT_PROP_ENUMERATE))
    return false;
  return lk_DefineTimeoutMethods(cx, decoder->window) && lk_DefineOpenMethods(cx, decoder->window) &&
         lk_NewDocumentObject(decoder, 0) != nullptr && lk_HistoryObject(decoder) != nullptr &&
         lk_NewLocationObject(decoder) != nullptr && lk_CryptoObject(decoder) != nullptr && lk_InitBarClass(decoder) &&
         lk_Pkcs11Object(decoder) != nullptr;
}

// Empties the decoder for the next document but keeps the decoder and the window object, so
// references held by other windows stay valid. Afterwards the window lacks its methods until
// lk_InitWindowObject fills it again.
void lk_ResetWindowObject(LkDecoder* decoder, int) {
  if (!decoder) return;
  ++decoder->resetCount;
  // Timers go first, so none is left to run against the objects forgotten below.
  lk_ClearAllTimeouts(decoder);
  decoder->replaceNextLoad = 0;
  decoder->resizeReload = 0;
  // The old document's objects answer nothing from now on.
  lk_ForgetDocumentDecoder(decoder);
  lk_ForgetLocation(decoder);
  lk_ForgetWindowParts(decoder);
  lk_ForgetCrypto(decoder);
  lk_ForgetPrototypes(decoder);
  lk_ForgetElements(decoder);
  lk_FreeReflectionTable(decoder);
  // These are references to objects the shared decoder keeps, so dropping the pointers is enough.
  decoder->navigator = decoder->components = nullptr;
  decoder->principalsCompromised = 0;
  decoder->currentLayer = 0;
  decoder->currentForm = 0;
  decoder->inProgressMask = 0;
  decoder->errorCount = 0;
  decoder->version = -1;
  // The hold on the principals is given up before the pointer is cleared; the new document must
  // not inherit the old one's rights.
  lk_DropScriptPrincipals(decoder->principals);
  decoder->principals = nullptr;
  lk_ForgetAccessors(decoder);
  // The state above is reset even for a decoder without a script object; only the property work
  // below needs one.
  if (!decoder->window) return;
  // The new document starts from an empty window that is not closed.
  js_ClearProperties(decoder->cx, decoder->window);
  // Clearing took the built-in properties too. With its tiny id back, closed can be read from
  // other windows before the property table is added again.
  js_PutPropertyWithTinyId(decoder->cx, decoder->window, "closed", kClosed, SCRIPT_FALSE, nullptr, nullptr,
                           SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY);
}

// Allows ASCII letters, digits and the underscore whatever the locale. An empty name passes and a
// null one fails. "my window" fails at the space, reported as '\40' in octal; without a script
// context the failure is silent.
bool lk_CheckWindowName(ScriptContext* cx, const char* name) {
  if (!name) return false;
  for (const char* p = name; *p; ++p) {
    auto c = static_cast<unsigned char>(*p);
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) {
      if (cx) js_ReportFailure(cx, "illegal character '%c' ('\\%o') in window name %s", c, c, name);
      return false;
    }
  }
  return true;
}

namespace {

// Whether the running script came with the content of one of the window's
// layers that a script loaded from another origin than the window's: such
// a script runs in the window but may not reach it.
bool FromForeignLayer(ScriptContext* cx, LkDecoder* d) {
  const char* script = lk_PrincipalsOrigin(lk_RunningScriptPrincipals(cx));
  // A script without a known origin cannot be matched to a layer, so it is not treated as foreign.
  if (!script || strcmp(script, kLkUnknownOrigin) == 0) return false;
  bool layerFromScript = false;
  // Looks for a layer whose address, held in e->text, has the script's origin, and stops at the
  // first one.
  for (LkElement* e = d->elements; e && !layerFromScript; e = e->next)
    layerFromScript = e->kind == LK_KIND_LAYER && e->text && lk_SameOrigin(cx, script, e->text);
  if (!layerFromScript) return false;
  // The window's origin; before it has one, its document's address.
  if (const char* window = lk_DecoderOrigin(d)) return !lk_SameOrigin(cx, script, window);
  char* address = lk_LocationAddress(cx, d);
  // A missing or empty address gives nothing to compare with, and the script then counts as the
  // window's own.
  bool foreign = address && *address && !lk_SameOrigin(cx, script, address);
  free(address);
  return foreign;
}

}  // namespace

// The rules run from the most specific to the general one, and the first that applies decides:
// same window, target without origin, signed target, cross-origin setting, and last the comparison
// of origins. Mode 0 asks to read, other modes to write.
bool lk_CheckWindowAccess(ScriptContext* cx, LkDecoder* target, int mode) {
  LkDecoder* running = RunningDecoder(cx);
  if (!target) return true;
  if (running == target) {
    // A window's own scripts pass at once; one from a foreign layer is checked against the
    // window's origin with the browser privilege for the mode.
    if (!FromForeignLayer(cx, target)) return true;
    const int privilege = mode == 0 ? LK_BROWSER_READ : LK_BROWSER_WRITE;
    return lk_CheckAccess(cx, lk_RunningScriptPrincipals(cx), lk_DecoderOrigin(target), privilege);
  }
  LkPrincipals* script = lk_RunningScriptPrincipals(cx);
  const char* origin = lk_DecoderOrigin(target);
  // A window without an origin yet checks the script once it has one.
  if (!origin) {
    // Access is granted now and the script's principals are noted on the target for the later
    // check.
    lk_AddAccessor(target, script);
    return true;
  }
  LkPrincipals* container = target->principals;
  bool isSigned = lk_PrincipalsSignedState(container) == 2;
  // A signed window that gave its principals away (compromisePrincipals) is
  // held to its origin, cross-origin setting or not.
  if (isSigned && !target->principalsCompromised) return lk_SignedContainerAccess(cx, script, container);
  // The setting opens unsigned windows alone; a signed one whose principals were given away goes
  // on to the origin comparison.
  if (!isSigned && lk_CrossOriginAllowed()) return true;
  // The running window's origin, as document.domain left it.
  LkPrincipals* p = running ? lk_NewScriptPrincipals(nullptr, nullptr, lk_DecoderOrigin(running)) : nullptr;
  if (running && !p) {
    js_ReportNoMemory(cx);
    return false;
  }
  // p exists for this one check and is dropped on the next line, so the result is kept in a
  // variable first.
  bool allowed = lk_CheckAccess(cx, p, origin, mode);
  lk_DropScriptPrincipals(p);
  return allowed;
}

// ---- Load, unload and transfer-done --------------------------------------------------

namespace {

LkDecoder* DecoderOfContext(ViewContext* context) {
  return context ? static_cast<LkDecoder*>(context->scriptWindow) : nullptr;
}

// Whether the window's document tree still waits for loads or frames: a
// frameset's load follows its last frame's.
bool TreePending(ViewContext* context) {
  // A busy transfer anywhere in the tree is enough. Otherwise each direct frame must have had its
  // load; a frame without a decoder does not hold the parent back.
  if (XP_ContextTreeBusy(context)) return true;
  int32_t count = context->gridChildren ? XP_ListLength(context->gridChildren) : 0;
  for (int32_t i = 1; i <= count; ++i) {
    auto* frame = static_cast<ViewContext*>(XP_ListNth(context->gridChildren, i));
    LkDecoder* fd = DecoderOfContext(frame);
    if (frame && fd && !fd->loaded) return true;
  }
  return false;
}

// Declared ahead because SendLoad and TransferDone call each other on the way up the frame tree.
void TransferDone(LkDecoder* d);

void SendLoad(LkDecoder* d) {
  ViewContext* context = d->context;
  // Leaves loadPending set, so the next TransferDone tries again. With two frames, the first one's
  // load finds the second still unloaded and stops here; the second one's load lets the frameset's
  // through.
  if (!context || TreePending(context)) return;
  if (!d->loaded) {
    lk_Event event{};
    // After a reload caused by a resize the page gets a resize event in place of load. The mark is
    // used up here, so the next load is an ordinary one.
    event.type = d->resizeReload ? LK_RESIZE : LK_LOAD;
    d->resizeReload = 0;
    // Both flags change before the handler runs, so a transfer that ends during the handler does
    // not send the event twice.
    d->loaded = 1;
    d->loadPending = 0;
    ScriptValue result = SCRIPT_VOID;
    if (d->window) lk_DispatchEvent(context, d->window, &event, &result);
  }
  // Also done when this window had its load earlier, since the parent may have been waiting for a
  // later transfer in this tree.
  if (context->gridParent) TransferDone(DecoderOfContext(context->gridParent));
}

void TransferDone(LkDecoder* d) {
  if (!d || !d->context) return;
  // A window that waits for its load tries to send it, and SendLoad then goes on to the parent.
  // One that does not wait passes the news straight up.
  if (d->loadPending) SendLoad(d);
  else if (d->context->gridParent) TransferDone(DecoderOfContext(d->context->gridParent));
}

}  // namespace

void lk_WindowDocumentEvent(LkDecoder* decoder, uint32_t type, int flag) {
  if (!decoder || !decoder->context || !decoder->window) return;
  switch (type) {
    case LK_LOAD:
      // Marked before the attempt, because SendLoad may have to wait and relies on the mark being
      // there later.
      decoder->loadPending = 1;
      // A non-zero flag means a reload for a resize. The timers suspended at the matching unload
      // are resumed before the event goes out.
      if (flag) {
        decoder->resizeReload = 1;
        lk_ResumeTimeouts(decoder);
      }
      SendLoad(decoder);
      break;
    case LK_UNLOAD: {
      // From here the loading property reads true, and a parent frameset counts this window as
      // pending again.
      decoder->loaded = 0;
      decoder->loadPending = 0;
      if (flag) {
        // A reload for a resize keeps the page's state and its timers.
        lk_SuspendTimeouts(decoder);
        break;
      }
      lk_Event event{};
      event.type = LK_UNLOAD;
      ScriptValue result = SCRIPT_VOID;
      lk_DispatchEvent(decoder->context, decoder->window, &event, &result);
      break;
    }
    case LK_XFER_DONE: TransferDone(decoder); break;
    // Other types go straight to the window's handler and leave the load state alone.
    default: {
      lk_Event event{};
      event.type = type;
      ScriptValue result = SCRIPT_VOID;
      lk_DispatchEvent(decoder->context, decoder->window, &event, &result);
      break;
    }
  }
}

// ---- Help and scroll events ------------------------------------------------------------

void lk_PostHelpEvent(ViewContext* context) {
  // Allocated on the heap because the event is posted and has to outlive this call; for the same
  // reason it is not released here. If memory runs out, no help event is sent.
  auto* event = static_cast<lk_Event*>(calloc(1, sizeof(lk_Event)));
  if (!event) return;
  event->type = LK_HELP;
  lk_PostElementEvent(context, nullptr, event, nullptr, nullptr);
}

namespace {

void SendScrollOnce(ViewContext* context, void*) {
  LkDecoder* d = lk::GetDecoder(context);
  if (!d) return;
  // One scroll event until the window's handler has run for it.
  if (!(d->pendingEvents & LK_SCROLL) && d->window) {
    d->pendingEvents |= LK_SCROLL;
    lk_Event event{};
    event.type = LK_SCROLL;
    ScriptValue result = SCRIPT_VOID;
    lk_DispatchEvent(context, d->window, &event, &result);
    d->pendingEvents &= ~static_cast<uint32_t>(LK_SCROLL);
  }
  // Matches GetDecoder above and must be reached on every path that got a decoder.
  lk::PutDecoder(d);
}

}  // namespace

void lk_SendScrollEventOnce(ViewContext* context) {
  // A window without a script side has nobody to tell, so nothing is posted and no decoder is made
  // just for scrolling.
  if (context && context->scriptWindow) lk_PostCall(context, SendScrollOnce, nullptr);
}

// Decides by the origin of the running window, not by the principals of the running script. They
// are built for this question and dropped again; without a running window the question is asked
// with null principals.
bool lk_RunningMayWriteBrowser(ScriptContext* cx) {
  auto* running = static_cast<LkDecoder*>(js_ContextData(cx));
  LkPrincipals* p = running ? lk_NewScriptPrincipals(nullptr, nullptr, lk_DecoderOrigin(running)) : nullptr;
  bool granted = lk_HasPrivilege(cx, p, LK_BROWSER_WRITE);
  lk_DropScriptPrincipals(p);
  return granted;
}
