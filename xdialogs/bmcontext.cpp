// The bookmark context the glue adds to: the bookmark window's once it
// exists, else one made on first use with the file named by
// "browser.bookmark_file" read into it. Apart from the glue's entries so
// that the window can hand its context over without bringing them along.
#include <cstdlib>
#include <string>

#include "history/bmtree.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "xdialogs/xdcalls.h"

namespace {

ViewContext* g_bookmarks = nullptr;
ViewContext* g_window = nullptr;

}  // namespace

void fe_SetBookmarkWindowContext(ViewContext* context) {
  // The window read the file itself; what the context made here holds is
  // written first so that nothing added before the window is lost.
  if (context && g_bookmarks) {
    BMK_WriteFile(g_bookmarks, nullptr);
    BMK_CloseWindow(g_bookmarks);
    delete g_bookmarks;
    g_bookmarks = nullptr;
  }
  g_window = context;
}

ViewContext* fe_BookmarkContext() {
  if (g_window) return g_window;
  if (g_bookmarks) return g_bookmarks;
  auto* c = new ViewContext{};
  c->type = VC_Bookmarks;
  if (BMK_InitWindow(c) != 0) {
    delete c;
    return nullptr;
  }
  char* value = nullptr;
  if (PREF_ReadStringCopy("browser.bookmark_file", &value) == 0 && value && *value) {
    std::string path = value;
    // The built-in default names the home folder as "~".
    const char* home = std::getenv("HOME");
    if (path.compare(0, 2, "~/") == 0 && home && *home) path = home + path.substr(1);
    // Relative entries resolve against the file's own address: a "#" in its
    // folder's name must not end it.
    std::string base = NET_AddressOf("file:", path.c_str());
    BMK_ReadFile(c, path.c_str(), base.c_str());
  }
  std::free(value);
  g_bookmarks = c;
  return c;
}

bool fe_SaveBookmarks() {
  ViewContext* c = g_window ? g_window : g_bookmarks;
  return !c || BMK_WriteFile(c, nullptr) != -1;
}
