// window.open and the chrome a features text makes: which bars a new
// window shows, its size and position and its stacking flags, kept inside
// the screen and above 100 pixels unless the script holds the write
// privilege. A named window that exists is re-targeted instead. Scripts
// keep at most 100 script-opened windows alive.
// Script thread, under the script lock; windows are made, found and
// re-chromed on the browser thread through synchronous requests.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "docscript/lkint.h"
#include "net/neturl.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"

namespace {

// Compared in Open with the shared count that TieToOpener raises and lk_ForgetScriptOpened lowers,
// so both must stay paired for the limit to hold.
constexpr int32_t kMaxScriptWindows = 100;

// Case is ignored and a match anywhere in the text counts, even with a zero value. This tells
// "left=0" from no "left" at all, which lk_FeatureValue cannot, as it gives 0 for both.
bool Contains(const char* text, const char* word) { return text && strcasestr(text, word) != nullptr; }

// Whichever of two names of one field is given (the first wins).
int32_t Either(const char* features, const char* a, const char* b) {
  // Zero counts as not given, so "innerWidth=0,width=300" yields 300.
  int32_t v = lk_FeatureValue(features, a);
  return v ? v : lk_FeatureValue(features, b);
}

uint8_t Flag(int32_t v) { return v != 0; }

}  // namespace

// Gives the first nonzero value stored under the name, ignoring case, or 0 when the name is
// absent, zero or the text is null.
int32_t lk_FeatureValue(const char* features, const char* name) {
  if (!features || !name) return 0;
  // A copy: the script's text is never cut.
  std::string text = features;
  size_t start = 0;
  // The last item sets start to size + 1, which ends the loop; an empty text makes one pass with
  // an empty item.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    start = end + 1;
    size_t eq = item.find('=');
    std::string key = item.substr(0, eq);
    if (strcasecmp(key.c_str(), name) != 0) continue;
    // A bare name such as "toolbar" means 1. "yes" does too, while "no" has no digits, so strtol
    // makes it 0.
    int32_t value = 1;
    if (eq != std::string::npos) {
      std::string v = item.substr(eq + 1);
      if (strcasecmp(v.c_str(), "yes") == 0) value = 1;
      else value = static_cast<int32_t>(std::clamp<long>(strtol(v.c_str(), nullptr, 10), INT32_MIN, INT32_MAX));
    }
    // A zero does not end the search: "width=0,width=300" gives 300.
    if (value) return value;
  }
  return 0;
}

// Used when the script passes no features argument. Sizes and position stay zero, meaning not
// given.
void lk_DefaultChrome(WindowChrome* chrome) {
  *chrome = WindowChrome{};
  chrome->showToolbar = chrome->showLocationBar = chrome->showPersonalToolbar = 1;
  chrome->showDashboard = chrome->showMenubar = 1;
  chrome->scrollBars = 1;
  chrome->resizable = 1;
  chrome->closable = 1;
  chrome->contextFlag = 1;
}

// Turns the features text into a chrome record in three steps: read the fields, drop what needs
// the privilege, then bring size and position into range. The order matters, since the range
// checks work on the values already read.
void lk_ChromeForFeatures(const char* f, bool privileged, int32_t screenWidth, int32_t screenHeight, WindowChrome* c) {
  *c = WindowChrome{};
  c->showToolbar = Flag(lk_FeatureValue(f, "toolbar"));
  c->showLocationBar = Flag(lk_FeatureValue(f, "location"));
  c->showPersonalToolbar = Flag(lk_FeatureValue(f, "directories") || lk_FeatureValue(f, "personalbar"));
  c->showDashboard = Flag(lk_FeatureValue(f, "status"));
  c->showMenubar = Flag(lk_FeatureValue(f, "menubar"));
  c->innerWidth = Either(f, "innerWidth", "width");
  c->innerHeight = Either(f, "innerHeight", "height");
  c->outerWidth = lk_FeatureValue(f, "outerWidth");
  c->outerHeight = lk_FeatureValue(f, "outerHeight");
  c->x = Either(f, "left", "screenX");
  c->y = Either(f, "top", "screenY");
  c->scrollBars = Flag(lk_FeatureValue(f, "scrollbars"));
  c->resizable = Flag(lk_FeatureValue(f, "resizable"));
  c->closable = 1;
  c->dependent = Flag(lk_FeatureValue(f, "dependent"));
  c->alwaysRaised = Flag(lk_FeatureValue(f, "alwaysRaised"));
  c->alwaysLowered = Flag(lk_FeatureValue(f, "alwaysLowered"));
  c->zOrderLock = Flag(lk_FeatureValue(f, "z-lock"));
  // The front end has no modal field: the flag rides in a spare byte it
  // does not read.
  c->spareB = Flag(lk_FeatureValue(f, "modal"));
  // Absence reads as 0 here and would hide the title bar, so the Contains tests below undo that.
  // Only a text that names the feature, like "titlebar=no", keeps the decorations hidden.
  c->hideDecorations = !lk_FeatureValue(f, "titlebar");
  // Hot keys can be disabled only in a window without a menu bar: "menubar,hotkeys=no" leaves them
  // working.
  if (!c->showMenubar) c->hotKeysDisabled = !lk_FeatureValue(f, "hotkeys");
  if (!Contains(f, "hotkeys")) c->hotKeysDisabled = 0;
  if (!Contains(f, "titlebar")) c->hideDecorations = 0;
  bool special =
      c->alwaysRaised || c->alwaysLowered || c->zOrderLock || c->spareB || c->hideDecorations || c->hotKeysDisabled;
  // Without the privilege these six are cleared together and silently; the window still opens with
  // the rest of its features.
  if (special && !privileged)
    c->alwaysRaised = c->alwaysLowered = c->zOrderLock = c->spareB = c->hideDecorations = c->hotKeysDisabled = 0;
  // In 64 bits: a script's position plus its size must not wrap.
  int64_t w = c->innerWidth ? c->innerWidth : c->outerWidth ? c->outerWidth : 100;
  int64_t h = c->innerHeight ? c->innerHeight : c->outerHeight ? c->outerHeight : 100;
  // Zero passes because it means the size was not given.
  auto sizeOk = [](int32_t s) { return s == 0 || s >= 100; };
  bool fits = sizeOk(c->innerWidth) && sizeOk(c->innerHeight) && sizeOk(c->outerWidth) && sizeOk(c->outerHeight) &&
              c->x >= 0 && c->x + w <= screenWidth && c->y >= 0 && c->y + h <= screenHeight;
  // A privileged caller skips this whole block and may place a window off the screen or make it
  // smaller than 100.
  if (!fits && !privileged) {
    // Negative sizes are raised to 100 as well; zero is left alone so that it still reads as not
    // given.
    for (int32_t* s : {&c->innerWidth, &c->innerHeight, &c->outerWidth, &c->outerHeight})
      if (*s != 0 && *s < 100) *s = 100;
    if (w < 100) w = 100;
    if (h < 100) h = 100;
    // On an 800 wide screen, "left=750,width=200" ends at 950, so x moves back to 600. With a
    // width of 1000 the difference is -200, and the max makes x 0.
    if (c->x > screenWidth - w) c->x = static_cast<int32_t>(std::max<int64_t>(screenWidth - w, 0));
    if (c->x < 0) c->x = 0;
    if (c->y > screenHeight - h) c->y = static_cast<int32_t>(std::max<int64_t>(screenHeight - h, 0));
    if (c->y < 0) c->y = 0;
  }
  // A floor for privileged callers too: a size of 3 or -5 becomes 10. Other callers already have
  // at least 100 or zero.
  for (int32_t* s : {&c->innerWidth, &c->innerHeight, &c->outerWidth, &c->outerHeight})
    if (*s != 0 && *s < 10) *s = 10;
  // A size counts only as a pair: "width=300" without a height leaves both at zero.
  if (!c->innerWidth || !c->innerHeight) c->innerWidth = c->innerHeight = 0;
  if (!c->outerWidth || !c->outerHeight) c->outerWidth = c->outerHeight = 0;
  // Lets a position of 0,0 that was asked for be told from one that was never given.
  c->positionGiven = Contains(f, "top") || Contains(f, "left") || Contains(f, "screenX") || Contains(f, "screenY");
  c->contextFlag = 1;
}

// The caller frees the result, which is null when memory runs out.
WindowChrome* lk_ReadChromeCopy(ViewContext* context) {
  auto* chrome = static_cast<WindowChrome*>(calloc(1, sizeof(WindowChrome)));
  if (chrome) lk_ReadChrome(context, chrome);
  return chrome;
}

// Clearing the flag first makes a second call harmless, so one window lowers the count once.
void lk_ForgetScriptOpened(LkDecoder* decoder) {
  if (!decoder || !decoder->openedByScript) return;
  decoder->openedByScript = 0;
  --lk::S().scriptOpenedWindows;
}

namespace {

LkDecoder* ThisWindow(ScriptContext* cx, ScriptObject* object, ScriptValue* argv) {
  return static_cast<LkDecoder*>(js_PrivateIfInstance(cx, object, &lk_WindowClass, argv));
}

// The target window now belongs to its opener.
bool TieToOpener(ScriptContext* cx, LkDecoder* opener, LkDecoder* target) {
  // The origin is copied before the target is touched, so a failure here leaves its old opener and
  // origin in place.
  std::string origin = lk_CallerOrigin(cx);
  char* copy = origin.empty() ? nullptr : strdup(origin.c_str());
  if (!copy) return false;
  free(target->openerOrigin);
  target->openerOrigin = copy;
  target->opener = opener->window;
  // The pin covers the address of the field, not one value, so it is made once and later openers
  // are stored in the same slot.
  if (!target->openerPinned) target->openerPinned = js_PinRoot(target->cx, &target->opener);
  if (target->window && !js_PutPropertyWithTinyId(cx, target->window, "opener", -9, js_ObjectValue(opener->window),
                                                  nullptr, nullptr, SCRIPT_PROP_ENUMERATE))
    return false;
  // A named window may be re-targeted many times but is counted once. An existing window that no
  // script opened is counted from its first re-targeting.
  if (!target->openedByScript) {
    target->openedByScript = 1;
    ++lk::S().scriptOpenedWindows;
  }
  return true;
}

// Lives on Open's stack and borrows its pointers, which holds only because the request to the
// browser thread is synchronous.
struct LookupRequest {
  ViewContext* context;
  const char* name;
};

intptr_t LookupNamed(void* argument) {
  auto* r = static_cast<LookupRequest*>(argument);
  return reinterpret_cast<intptr_t>(XP_LookupNamedContext(r->context, r->name, true));
}

// A false return is a script failure; true with a null result means that no window was handed
// back. The steps run from address to name to features, and only then is a window found or made.
bool Open(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  LkDecoder* d = ThisWindow(cx, object, argv);
  if (!d) return false;
  *rval = SCRIPT_NULL;
  URLRecord* record = nullptr;
  // Each early exit must call this until the record is handed to a load. It may be called with no
  // record.
  auto release = [&] {
    if (record) NET_ReleaseURLRecord(record);
    record = nullptr;
  };
  // A missing, undefined, null or empty address leaves the record null, and the window is opened
  // or found without a load.
  if (argc > 0 && !js_IsVoid(argv[0]) && !js_IsNull(argv[0])) {
    ScriptString* s = js_ValueAsString(cx, argv[0]);
    if (!s) return false;
    std::string address = js_StringBytesOrEmpty(s);
    if (!address.empty()) {
      char* checked = lk_CheckURLForLoad(cx, address.c_str(), true);
      if (!checked) return false;
      record = NET_AllocURLRecord(checked, 0);
      free(checked);
      std::string origin = lk_CallerOrigin(cx);
      // The calling script's origin becomes the referrer; without an origin the open fails.
      if (!record || origin.empty() || !(record->referrer = strdup(origin.c_str()))) {
        release();
        if (!record) js_ReportNoMemory(cx);
        return false;
      }
    }
  }
  std::string name;
  bool named = false;
  if (argc > 1 && !js_IsVoid(argv[1]) && !js_IsNull(argv[1])) {
    ScriptString* s = js_ValueAsString(cx, argv[1]);
    if (!s) {
      release();
      return false;
    }
    argv[1] = js_StringValue(s);
    name = js_StringBytesOrEmpty(s);
    named = !name.empty();
    if (named && !lk_CheckWindowName(cx, name.c_str())) {
      release();
      return true;
    }
  }
  WindowChrome chrome{};
  // The count of arguments decides, not the text: an empty third argument still goes through
  // lk_ChromeForFeatures and yields a window without bars.
  bool features = argc > 2;
  if (!features) {
    lk_DefaultChrome(&chrome);
  } else {
    ScriptString* s = js_ValueAsString(cx, argv[2]);
    if (!s) {
      release();
      return true;
    }
    int32_t width = 0, height = 0;
    lk_ScreenSize(d->context, &width, &height);
    lk_ChromeForFeatures(js_StringBytesOrEmpty(s), lk_CallerHolds(cx, LK_BROWSER_WRITE), width, height, &chrome);
  }
  if (!d->context) {
    release();
    return true;
  }
  LkDecoder* target = nullptr;
  ViewContext* existing = nullptr;
  if (named) {
    LookupRequest lookup{d->context, name.c_str()};
    // The lookup goes to the browser thread, and its pointer comes back as the integer result.
    existing = reinterpret_cast<ViewContext*>(lk_RunOnBrowserThread(LookupNamed, &lookup));
  }
  if (existing) {
    target = lk::GetDecoder(existing);
    if (!target) {
      release();
      return true;
    }
    if (record) {
      // The load takes the record over, so the pointer is cleared and release cannot free it
      // again.
      lk_LoadURLInWindow(cx, target, record);
      record = nullptr;
    }
    // Without a features argument an existing window keeps its present chrome.
    if (features) lk_ApplyChrome(existing, &chrome);
  } else {
    // Checked only for new windows; re-targeting a named one still works at the limit.
    if (lk::S().scriptOpenedWindows >= kMaxScriptWindows) {
      release();
      return true;
    }
    // The new window's load takes the record over.
    ViewContext* opened = lk_OpenWindow(d->context, record, named ? name.c_str() : nullptr, &chrome);
    record = nullptr;
    if (!opened) return true;
    target = lk::GetDecoder(opened);
    if (!target) {
      // With no decoder there is no window object to return, so the new window is closed rather
      // than left open outside the count.
      lk_RunOnBrowserThreadAsync(
          [](void* c) -> intptr_t {
            FE_CloseContextWindow(static_cast<ViewContext*>(c));
            return 0;
          },
          opened);
      return true;
    }
  }
  // If the tie fails, the window stays open but the script gets null.
  bool ok = TieToOpener(cx, d, target);
  if (ok && target->window) *rval = js_ObjectValue(target->window);
  // Gives back what lk::GetDecoder took, on both the existing and the new path.
  lk::PutDecoder(target);
  return true;
}

bool OneArgument(ScriptContext* cx, unsigned argc) {
  if (argc == 1) return true;
  js_ReportFailure(cx, "incorrect number of arguments");
  return false;
}

// This and the two setters below read the whole chrome, change their own fields and apply it all,
// so the other settings survive.
bool SetZOptions(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  LkDecoder* d = ThisWindow(cx, object, argv);
  if (!d || !OneArgument(cx, argc)) return false;
  if (!d->context) return true;
  WindowChrome* chrome = lk_ReadChromeCopy(d->context);
  if (!chrome) return false;
  ScriptString* s = js_ValueAsString(cx, argv[0]);
  if (!s) {
    free(chrome);
    return false;
  }
  // Without the privilege the chrome is applied again unchanged and no error is raised.
  if (lk_CallerHolds(cx, LK_BROWSER_WRITE)) {
    const char* f = js_StringBytesOrEmpty(s);
    // A name left out is cleared: "alwaysRaised" alone also switches off the other two.
    chrome->alwaysRaised = Flag(lk_FeatureValue(f, "alwaysRaised"));
    chrome->alwaysLowered = Flag(lk_FeatureValue(f, "alwaysLowered"));
    chrome->zOrderLock = Flag(lk_FeatureValue(f, "z-lock"));
  }
  lk_ApplyChrome(d->context, chrome);
  free(chrome);
  return true;
}

bool SetHotkeys(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  LkDecoder* d = ThisWindow(cx, object, argv);
  if (!d || !OneArgument(cx, argc)) return false;
  if (!d->context) return true;
  WindowChrome* chrome = lk_ReadChromeCopy(d->context);
  if (!chrome) return false;
  // Keeps the rule of lk_ChromeForFeatures that hot keys go only where no menu bar shows. The
  // argument is inverted, so true enables them; a value that is not a boolean changes nothing.
  if (js_IsBoolean(argv[0]) && lk_CallerHolds(cx, LK_BROWSER_WRITE) && !chrome->showMenubar)
    chrome->hotKeysDisabled = !js_ValueToBool(argv[0]);
  lk_ApplyChrome(d->context, chrome);
  free(chrome);
  return true;
}

bool SetResizable(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  LkDecoder* d = ThisWindow(cx, object, argv);
  if (!d || !OneArgument(cx, argc)) return false;
  if (!d->context) return true;
  WindowChrome* chrome = lk_ReadChromeCopy(d->context);
  if (!chrome) return false;
  // Needs no privilege, unlike the two setters above.
  if (js_IsBoolean(argv[0])) chrome->resizable = js_ValueToBool(argv[0]);
  lk_ApplyChrome(d->context, chrome);
  free(chrome);
  return true;
}

// The null row ends the table.
const ScriptFunctionSpec kOpenFunctions[] = {
    {"open", Open, 1, 0, 0},
    {"setZOptions", SetZOptions, 1, 0, 0},
    {"setHotkeys", SetHotkeys, 1, 0, 0},
    {"setResizable", SetResizable, 1, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};

}  // namespace

bool lk_DefineOpenMethods(ScriptContext* cx, ScriptObject* window) {
  return js_AddFunctionTable(cx, window, kOpenFunctions);
}
