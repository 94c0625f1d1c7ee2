// Motif opens a display's input method the first time a widget registers
// with it (the location field, as the first window is built) or a shell
// with such widgets is realized. With the local method that parses the
// locale's whole compose table, some 10 ms before the first page can be
// painted, and nobody has typed anything yet.
//
// Until a widget of a display takes the focus or looks up a key, its
// registration is held here with the values it hands the method (pointed-to
// spots, areas and callbacks copied, since callers pass their own stack),
// and shells' realize hooks wait with it. The first such call opens the
// method: the held widgets register in their order with their latest
// values, the waiting shells get their realize hook, and from then on every
// call goes straight to Motif. A widget destroyed or unregistered while
// held is simply dropped. Main thread only, like the toolkit.
#include <dlfcn.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/XmIm.h>

// The display-close hook; last, since it defines min and max.
#include <X11/Xlibint.h>
#undef min
#undef max

// Motif's shell realize hook for the input method (no public header).
extern "C" void _XmImRealize(Widget shell);

namespace {

template <typename Fn>
Fn Real(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

using RegisterFn = void (*)(Widget, unsigned int);
using WidgetFn = void (*)(Widget);
using ValuesFn = void (*)(Widget, ArgList, Cardinal);
using LookupFn = int (*)(Widget, XKeyPressedEvent*, char*, int, KeySym*, int*);
using GetXimFn = XIM (*)(Widget);
#if NeedWidePrototypes
using PolicyArg = unsigned int;
#else
using PolicyArg = XmInputPolicy;
#endif
using GetXicFn = XIC (*)(Widget, PolicyArg, ArgList, Cardinal);
using SetXicFn = XIC (*)(Widget, XIC);
using FreeXicFn = void (*)(Widget, XIC);
using ResetFn = void (*)(Widget, char**);
using ResetStateFn = XIMResetState (*)(Widget);

// One held value: a pointed-to record is kept in `copy`.
struct Value {
  std::string name;
  XtArgVal value;
  std::shared_ptr<std::vector<char>> copy;
};

struct Held {
  Widget widget;
  Display* display;
  std::vector<Value> values;
};

std::vector<Held> g_held;
std::vector<Widget> g_waitingShells;
std::vector<Display*> g_open;

bool IsOpen(Display* d) { return std::find(g_open.begin(), g_open.end(), d) != g_open.end(); }

Held* HeldOf(Widget w) {
  for (Held& h : g_held)
    if (h.widget == w) return &h;
  return nullptr;
}

void Drop(Widget w) {
  g_held.erase(std::remove_if(g_held.begin(), g_held.end(), [w](const Held& h) { return h.widget == w; }),
               g_held.end());
  g_waitingShells.erase(std::remove(g_waitingShells.begin(), g_waitingShells.end(), w), g_waitingShells.end());
}

void Destroyed(Widget w, XtPointer, XtPointer) { Drop(w); }

// How many bytes a value points at, for the values whose callers pass
// their own stack; 0 for values kept as they are.
size_t PointedSize(const char* name) {
  if (strcmp(name, XmNspotLocation) == 0) return sizeof(XPoint);
  if (strcmp(name, XmNarea) == 0) return sizeof(XRectangle);
  size_t n = strlen(name);
  if (n > 8 && strcmp(name + n - 8, "Callback") == 0) return sizeof(XIMCallback);
  return 0;
}

void Keep(Held* h, const char* name, XtArgVal value) {
  if (!name) return;
  Value v{name, value, nullptr};
  if (size_t size = PointedSize(name); size && value) {
    v.copy = std::make_shared<std::vector<char>>(size);
    memcpy(v.copy->data(), reinterpret_cast<const void*>(value), size);
    v.value = reinterpret_cast<XtArgVal>(v.copy->data());
  }
  for (Value& old : h->values)
    if (old.name == v.name) {
      old = v;
      return;
    }
  h->values.push_back(v);
}

std::vector<Arg> Args(const std::vector<Value>& values) {
  std::vector<Arg> args;
  for (const Value& v : values) args.push_back({const_cast<char*>(v.name.c_str()), v.value});
  return args;
}

int DisplayClosed(Display* d, XExtCodes*) {
  g_open.erase(std::remove(g_open.begin(), g_open.end(), d), g_open.end());
  g_held.erase(std::remove_if(g_held.begin(), g_held.end(), [d](const Held& h) { return h.display == d; }),
               g_held.end());
  return 0;
}

void Open(Display* d) {
  if (!d || IsOpen(d)) return;
  g_open.push_back(d);
  if (XExtCodes* codes = XAddExtension(d)) XESetCloseDisplay(d, codes->extension, DisplayClosed);
  static RegisterFn reg = Real<RegisterFn>("XmImRegister");
  static ValuesFn set = Real<ValuesFn>("XmImSetValues");
  static WidgetFn realize = Real<WidgetFn>("_XmImRealize");
  std::vector<Held> mine;
  for (auto it = g_held.begin(); it != g_held.end();)
    if (it->display == d) {
      mine.push_back(std::move(*it));
      it = g_held.erase(it);
    } else {
      ++it;
    }
  std::vector<Widget> shells;
  for (auto it = g_waitingShells.begin(); it != g_waitingShells.end();)
    if (XtDisplay(*it) == d) {
      shells.push_back(*it);
      it = g_waitingShells.erase(it);
    } else {
      ++it;
    }
  for (Held& h : mine) {
    if (!reg || h.widget->core.being_destroyed) continue;
    reg(h.widget, 0);
    std::vector<Arg> args = Args(h.values);
    if (set && !args.empty()) set(h.widget, args.data(), static_cast<Cardinal>(args.size()));
  }
  for (Widget shell : shells)
    if (realize && !shell->core.being_destroyed && XtIsRealized(shell)) realize(shell);
}

std::vector<Arg> VaArgs(va_list list) {
  std::vector<Arg> args;
  while (char* name = va_arg(list, char*)) args.push_back({name, va_arg(list, XtArgVal)});
  return args;
}

}  // namespace

extern "C" {

void XmImRegister(Widget w, unsigned int reserved) {
  static RegisterFn real = Real<RegisterFn>("XmImRegister");
  if (!w) return;
  if (IsOpen(XtDisplayOfObject(w))) {
    if (real) real(w, reserved);
    return;
  }
  if (HeldOf(w)) return;
  g_held.push_back({w, XtDisplayOfObject(w), {}});
  XtAddCallback(w, XtNdestroyCallback, Destroyed, nullptr);
}

void XmImUnregister(Widget w) {
  static WidgetFn real = Real<WidgetFn>("XmImUnregister");
  if (!w) return;
  if (HeldOf(w)) {
    Drop(w);
    return;
  }
  if (IsOpen(XtDisplayOfObject(w)) && real) real(w);
}

void XmImSetValues(Widget w, ArgList args, Cardinal count) {
  static ValuesFn real = Real<ValuesFn>("XmImSetValues");
  if (!w) return;
  if (Held* h = HeldOf(w)) {
    for (Cardinal i = 0; i < count; ++i) Keep(h, args[i].name, args[i].value);
    return;
  }
  // Only held widgets are registered before the method opens.
  if (IsOpen(XtDisplayOfObject(w)) && real) real(w, args, count);
}

void XmImVaSetValues(Widget w, ...) {
  va_list list;
  va_start(list, w);
  std::vector<Arg> args = VaArgs(list);
  va_end(list);
  XmImSetValues(w, args.data(), static_cast<Cardinal>(args.size()));
}

void XmImSetFocusValues(Widget w, ArgList args, Cardinal count) {
  static ValuesFn real = Real<ValuesFn>("XmImSetFocusValues");
  if (!w) return;
  Open(XtDisplayOfObject(w));
  if (real) real(w, args, count);
}

void XmImVaSetFocusValues(Widget w, ...) {
  va_list list;
  va_start(list, w);
  std::vector<Arg> args = VaArgs(list);
  va_end(list);
  XmImSetFocusValues(w, args.data(), static_cast<Cardinal>(args.size()));
}

void XmImUnsetFocus(Widget w) {
  static WidgetFn real = Real<WidgetFn>("XmImUnsetFocus");
  if (w && IsOpen(XtDisplayOfObject(w)) && real) real(w);
}

int XmImMbLookupString(Widget w, XKeyPressedEvent* event, char* buffer, int bytes, KeySym* keysym, int* status) {
  static LookupFn real = Real<LookupFn>("XmImMbLookupString");
  if (w) Open(XtDisplayOfObject(w));
  return real ? real(w, event, buffer, bytes, keysym, status) : 0;
}

XIM XmImGetXIM(Widget w) {
  static GetXimFn real = Real<GetXimFn>("XmImGetXIM");
  if (w) Open(XtDisplayOfObject(w));
  return real ? real(w) : nullptr;
}

void XmImCloseXIM(Widget w) {
  static WidgetFn real = Real<WidgetFn>("XmImCloseXIM");
  if (w && IsOpen(XtDisplayOfObject(w)) && real) real(w);
}

XIC XmImGetXIC(Widget w, PolicyArg policy, ArgList args, Cardinal count) {
  static GetXicFn real = Real<GetXicFn>("XmImGetXIC");
  if (w) Open(XtDisplayOfObject(w));
  return real ? real(w, policy, args, count) : nullptr;
}

XIC XmImSetXIC(Widget w, XIC context) {
  static SetXicFn real = Real<SetXicFn>("XmImSetXIC");
  if (w) Open(XtDisplayOfObject(w));
  return real ? real(w, context) : nullptr;
}

void XmImFreeXIC(Widget w, XIC context) {
  static FreeXicFn real = Real<FreeXicFn>("XmImFreeXIC");
  if (w && IsOpen(XtDisplayOfObject(w)) && real) real(w, context);
}

void XmImMbResetIC(Widget w, char** text) {
  static ResetFn real = Real<ResetFn>("XmImMbResetIC");
  if (text) *text = nullptr;
  if (w && IsOpen(XtDisplayOfObject(w)) && real) real(w, text);
}

XIMResetState XmImGetXICResetState(Widget w) {
  static ResetStateFn real = Real<ResetStateFn>("XmImGetXICResetState");
  if (w && IsOpen(XtDisplayOfObject(w)) && real) return real(w);
  return XIMInitialState;
}

void _XmImRealize(Widget shell) {
  static WidgetFn real = Real<WidgetFn>("_XmImRealize");
  if (!shell) return;
  if (IsOpen(XtDisplayOfObject(shell))) {
    if (real) real(shell);
    return;
  }
  if (std::find(g_waitingShells.begin(), g_waitingShells.end(), shell) != g_waitingShells.end()) return;
  g_waitingShells.push_back(shell);
  XtAddCallback(shell, XtNdestroyCallback, Destroyed, nullptr);
}

}  // extern "C"
