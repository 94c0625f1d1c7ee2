// Bookmark menu glue: how the shell, the windows and the history dialog reach
// the bookmark model, through the bookmark context of bmcontext.cpp.
#include <cstdlib>
#include <ctime>
#include <string>

#include "history/bmtree.h"
#include "history/ghist.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/viewcontext.h"
#include "xdialogs/xdcalls.h"

namespace {

// Both the folder and the link are looked up before either is checked, so a link made without a
// folder to hold it is freed again. An empty or null title falls back to the address.
bool Append(ViewContext* bookmarks, const char* title, const char* address, int64_t time) {
  if (!bookmarks || !address) return false;
  BMK_Node* folder = BMK_NewBookmarksFolder(bookmarks);
  BMK_Node* link = BMK_MakeLinkEntry(title && *title ? title : address, address, nullptr, time);
  if (!folder || !link) {
    BMK_FreeEntry(link);
    return false;
  }
  BMK_AddChildEntry(bookmarks, folder, link);
  // The add call reports nothing here, so the link's parent tells whether it really landed in the
  // folder.
  return link->parent == folder;
}

}  // namespace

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

// Stamps the history entry first, so it gets the new time even when no bookmark matches. Kind 1
// entries with children are walked by recursion, which stamps the entry again at each level; every
// match calls fe_HotlistChanged once.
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

// Does nothing; fe_StampHotlistVisit calls it for each bookmark it stamps.
void fe_HotlistChanged() {}
