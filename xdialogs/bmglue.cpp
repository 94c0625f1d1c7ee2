// Bookmark menu glue: how the shell, the windows and the history dialog reach
// the bookmark model. The model's bookmark context is made once, on first
// use, with the file named by "browser.bookmark_file" read into it, until
// the bookmark window gives its own: from then on that one is the context.
#include <cstdlib>
#include <ctime>
#include <string>

#include "history/bmtree.h"
#include "history/ghist.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "shell/fe_entry.h"
#include "xdialogs/fedialogs.h"

namespace {

ViewContext* g_bookmarks = nullptr;
ViewContext* g_window = nullptr;

bool Append(ViewContext* bookmarks, const char* title, const char* address, int64_t time) {
  if (!bookmarks || !address) return false;
  BMK_Node* folder = BMK_NewBookmarksFolder(bookmarks);
  BMK_Node* link = BMK_MakeLinkEntry(title && *title ? title : address, address, nullptr, time);
  if (!folder || !link) {
    BMK_FreeEntry(link);
    return false;
  }
  BMK_AddChildEntry(bookmarks, folder, link);
  return link->parent == folder;
}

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
    std::string base = "file:" + path;
    BMK_ReadFile(c, path.c_str(), base.c_str());
  }
  std::free(value);
  g_bookmarks = c;
  return c;
}

void fe_AddBookmark(ViewContext*, const char* title, URLRecord* request, long date) {
  if (!request || !request->address) return;
  Append(fe_BookmarkContext(), title, request->address, date);
}

bool fe_BookmarkCurrentPage(_WidgetRec*, ViewContext* context) {
  HistoryEntry* entry = context ? SHL_CurrentEntry(&context->history) : nullptr;
  const char* address = SHL_EntryAddress(entry);
  if (!address) return false;
  fe_PromoteContext(context);
  return Append(fe_BookmarkContext(), SHL_EntryTitle(entry), address, SHL_EntryVisitTime(entry));
}

bool fe_SaveBookmarks() {
  ViewContext* c = g_window ? g_window : g_bookmarks;
  return !c || BMK_WriteFile(c, nullptr) != -1;
}

void fe_StampHotlistVisit(ViewContext*, HistoryEntry* entry, BMK_OldEntry* list) {
  const char* address = SHL_EntryAddress(entry);
  if (!address) return;
  int32_t now = static_cast<int32_t>(std::time(nullptr));
  SHL_SetEntryVisitTime(entry, now);
  for (BMK_OldEntry* e = list; e; e = e->next) {
    if (e->kind == 0 && e->address == address) {
      e->lastVisit = now;
      fe_HotlistChanged();
    } else if (e->kind == 1 && e->children) {
      fe_StampHotlistVisit(nullptr, entry, e->children);
    }
  }
}

void fe_HotlistChanged() {}
