// While the toolkit opens its display, Motif asks the server for the row of
// one key per virtual binding: some 35 round trips before the first window.
// Inside fe_BeginKeyRowsFromOneMap .. fe_EndKeyRowsFromOneMap those rows are
// copied from the whole keyboard map, asked for once. The server answers
// every such request with its one keysyms-per-keycode figure, so a row from
// the copy is the row the server would have sent. The modifier map is kept
// the same way: the toolkit asks for it as it opens, the first menu bar
// asks again.
//
// The copies outlive a window so that the first browser window's asks come
// from them too; a later window takes them only while no keyboard or
// modifier MappingNotify has come in, else it asks the server afresh. (Xlib
// passes those on once its keyboard extension holds the map, which the
// toolkit's opening loads.) An announcement that an event loop has taken
// already (a dialog's or the start-up splash's) ends the copies as the
// toolkit passes it to XRefreshKeyboardMapping.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include <X11/Xlib.h>

#include "shell/shellint.h"

namespace {

bool g_on = false;
bool g_checkKept = false;  // a window reopened over kept copies
Display* g_display = nullptr;
KeySym* g_map = nullptr;  // rows of g_min .. g_max, g_per keysyms each
int g_min = 0, g_max = 0, g_per = 0;
XModifierKeymap* g_mods = nullptr;

#if NeedWidePrototypes
using KeyCodeArg = unsigned int;
#else
using KeyCodeArg = KeyCode;
#endif
using MappingFn = KeySym* (*)(Display*, KeyCodeArg, int, int*);
using ModifiersFn = XModifierKeymap* (*)(Display*);
using RefreshFn = int (*)(XMappingEvent*);

MappingFn RealMapping() {
  static MappingFn real = reinterpret_cast<MappingFn>(dlsym(RTLD_NEXT, "XGetKeyboardMapping"));
  return real;
}

ModifiersFn RealModifiers() {
  static ModifiersFn real = reinterpret_cast<ModifiersFn>(dlsym(RTLD_NEXT, "XGetModifierMapping"));
  return real;
}

void Forget() {
  if (g_map) XFree(g_map);
  if (g_mods) XFreeModifiermap(g_mods);
  g_map = nullptr;
  g_mods = nullptr;
  g_display = nullptr;
}

Bool NoteMappingChange(Display*, XEvent* event, XPointer changed) {
  if (event->type == MappingNotify &&
      (event->xmapping.request == MappingKeyboard || event->xmapping.request == MappingModifier))
    *reinterpret_cast<bool*>(changed) = true;
  return False;  // looks at every queued event, takes none
}

// Copies of another display are dropped; kept ones of this display go when
// the server has said since that its map changed.
void UseDisplay(Display* display) {
  if (g_display != display) {
    Forget();
    g_display = display;
    g_checkKept = false;
    return;
  }
  if (!g_checkKept) return;
  g_checkKept = false;
  bool changed = false;
  XEvent unused;
  XCheckIfEvent(display, &unused, NoteMappingChange, reinterpret_cast<XPointer>(&changed));
  if (changed) {
    Forget();
    g_display = display;
  }
}

XModifierKeymap* CopyModifiers(const XModifierKeymap* from) {
  XModifierKeymap* to = XNewModifiermap(from->max_keypermod);
  if (to && from->max_keypermod > 0)
    std::memcpy(to->modifiermap, from->modifiermap, static_cast<size_t>(8 * from->max_keypermod));
  return to;
}

}  // namespace

void fe_BeginKeyRowsFromOneMap() {
  g_on = true;
  g_checkKept = g_display != nullptr;
}

void fe_EndKeyRowsFromOneMap() { g_on = false; }

void fe_ForgetKeyRows() {
  g_on = false;
  g_checkKept = false;
  Forget();
}

extern "C" KeySym* XGetKeyboardMapping(Display* display, KeyCodeArg first, int count, int* perKeycode) {
  MappingFn real = RealMapping();
  if (!real) return nullptr;
  if (!g_on || !display || count <= 0) return real(display, first, count, perKeycode);
  UseDisplay(display);
  if (!g_map) {
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(display, &min, &max);
    KeySym* map = min > 0 && max >= min ? real(display, static_cast<KeyCodeArg>(min), max - min + 1, &per) : nullptr;
    if (!map || per <= 0) {
      if (map) XFree(map);
      g_on = false;  // ask the server row by row, as without the copy
      return real(display, first, count, perKeycode);
    }
    g_map = map;
    g_min = min;
    g_max = max;
    g_per = per;
  }
  int last = static_cast<int>(first) + count - 1;
  // Out of range: the server's own error, as without the copy.
  if (static_cast<int>(first) < g_min || last > g_max) return real(display, first, count, perKeycode);
  size_t n = static_cast<size_t>(count) * static_cast<size_t>(g_per);
  auto* rows = static_cast<KeySym*>(std::malloc(n * sizeof(KeySym)));
  if (!rows) return nullptr;
  std::memcpy(rows, g_map + static_cast<size_t>(static_cast<int>(first) - g_min) * g_per, n * sizeof(KeySym));
  *perKeycode = g_per;
  return rows;
}

extern "C" int XRefreshKeyboardMapping(XMappingEvent* event) {
  static RefreshFn real = reinterpret_cast<RefreshFn>(dlsym(RTLD_NEXT, "XRefreshKeyboardMapping"));
  if (event && event->display == g_display && (event->request == MappingKeyboard || event->request == MappingModifier))
    Forget();
  return real ? real(event) : 0;
}

extern "C" XModifierKeymap* XGetModifierMapping(Display* display) {
  ModifiersFn real = RealModifiers();
  if (!real) return nullptr;
  if (!g_on || !display) return real(display);
  UseDisplay(display);
  if (!g_mods) {
    XModifierKeymap* map = real(display);
    if (map) g_mods = CopyModifiers(map);
    return map;
  }
  return CopyModifiers(g_mods);
}
