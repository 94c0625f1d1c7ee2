// While the toolkit opens its display, Motif asks the server for the row of
// one key per virtual binding: some 35 round trips before the first window.
// Inside fe_BeginKeyRowsFromOneMap .. fe_EndKeyRowsFromOneMap those rows are
// copied from the whole keyboard map, asked for once. The server answers
// every such request with its one keysyms-per-keycode figure, so a row from
// the copy is the row the server would have sent.
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "shell/shellint.h"

namespace {

bool g_on = false;
Display* g_display = nullptr;
KeySym* g_map = nullptr;  // rows of g_min .. g_max, g_per keysyms each
int g_min = 0, g_max = 0, g_per = 0;

#if NeedWidePrototypes
using KeyCodeArg = unsigned int;
#else
using KeyCodeArg = KeyCode;
#endif
using MappingFn = KeySym* (*)(Display*, KeyCodeArg, int, int*);

MappingFn RealMapping() {
  static MappingFn real = reinterpret_cast<MappingFn>(dlsym(RTLD_NEXT, "XGetKeyboardMapping"));
  return real;
}

void Forget() {
  if (g_map) XFree(g_map);
  g_map = nullptr;
  g_display = nullptr;
}

}  // namespace

void fe_BeginKeyRowsFromOneMap() { g_on = true; }

void fe_EndKeyRowsFromOneMap() {
  g_on = false;
  Forget();
}

extern "C" KeySym* XGetKeyboardMapping(Display* display, KeyCodeArg first, int count, int* perKeycode) {
  MappingFn real = RealMapping();
  if (!real) return nullptr;
  if (!g_on || !display || count <= 0) return real(display, first, count, perKeycode);
  if (g_display != display) {
    Forget();
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(display, &min, &max);
    KeySym* map = min > 0 && max >= min ? real(display, static_cast<KeyCodeArg>(min), max - min + 1, &per) : nullptr;
    if (!map || per <= 0) {
      if (map) XFree(map);
      g_on = false;  // ask the server row by row, as without the copy
      return real(display, first, count, perKeycode);
    }
    g_display = display;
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
