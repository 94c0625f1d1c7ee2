// The bookmark tree of a bookmark or address-book window: the entries, the
// outline's visible lines, selection, folding, find and sort. The window
// data hangs off the context through a table here, one per window.
// Main thread only; every operation ignores a context without window data.
#include "history/bmtree.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <functional>
#include <new>
#include <vector>

#include "charset/csid.h"
#include "charset/csmbtext.h"
#include "history/bmint.h"
#include "history/undo.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/fenet.h"
#include "runtime/rtprintf.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_str.h"

namespace {

// Windows in the order they were made, newest first.
// Never destroyed: a window may outlive static destruction at exit.
std::vector<BMK_WindowData*>& Windows() {
  static auto* w = new std::vector<BMK_WindowData*>;
  return *w;
}

// One table for all windows, kept by pointer, so it must outlive its use. It may be null, and so
// may its single callbacks; both are tested before a call.
const BMK_ViewCallbacks* g_view = nullptr;

// Frees the entry, its later siblings and all they contain, without unlinking anything. To free
// one entry alone use BMK_FreeEntry.
void FreeTree(BMK_Node* e) {
  while (e) {
    BMK_Node* next = e->next;
    if (e->kind == BMK_Folder) FreeTree(e->firstChild);
    delete e;
    e = next;
  }
}

BMK_Node* Following(BMK_Node* e, bool visibleOnly) { return BMK_Following(e, visibleOnly); }
void Invalidate(BMK_WindowData* w) { BMK_InvalidateCounts(w); }

// The next entry is looked up from the current one after f returns, so f may change flags but must
// not free or unlink the entry it is given.
void ForEach(BMK_Node* root, const std::function<void(BMK_Node*)>& f) {
  for (BMK_Node* e = root; e; e = Following(e, false)) f(e);
}

const BMK_Node* Shown(const BMK_Node* e) { return BMK_Shown(e); }

// The range 1 to 65535 stands for the whole outline; it goes to redrawLines when the view has no
// redrawAll.
void Draw(BMK_WindowData* w, int32_t first, int32_t last) {
  if (!g_view) return;
  if (first <= 1 && last >= 65535 && g_view->redrawAll) g_view->redrawAll(w->context);
  else if (g_view->redrawLines) g_view->redrawLines(w->context, first, last, false);
}

}  // namespace

// Follows one step only. An alias without an entry is returned as itself, so callers still test
// the kind of the result.
const BMK_Node* BMK_Shown(const BMK_Node* e) { return e && e->kind == BMK_Alias && e->aliasOf ? e->aliasOf : e; }

// Preorder step: first child, else next sibling, else the next sibling of the nearest ancestor
// that has one. The entry must not be null. Nothing stops the climb at the folder where a walk
// began, so a walk started in a subfolder runs on through the rest of the tree.
BMK_Node* BMK_Following(BMK_Node* e, bool visibleOnly) {
  if (e->kind == BMK_Folder && e->firstChild && !(visibleOnly && (e->flags & BMK_FlagFolded))) return e->firstChild;
  for (; e; e = e->parent)
    if (e->next) return e->next;
  return nullptr;
}

// Negative counts, depth 0 and a null cached entry each mean "work it out again". A change to the
// order, the folding or the set of entries must come through here, since the cache holds a bare
// pointer to an entry.
void BMK_InvalidateCounts(BMK_WindowData* w) {
  w->entryCount = w->lineCount = -1;
  w->depthCache = 0;
  w->cachedLine = 0;
  w->cachedEntry = nullptr;
}

void BMK_SetViewCallbacks(const BMK_ViewCallbacks* callbacks) { g_view = callbacks; }

void BMK_TellMenuChanged(BMK_WindowData* w) {
  if (g_view && g_view->menuChanged) g_view->menuChanged(w->context);
}
void BMK_TellSelectionChanged(BMK_WindowData* w, BMK_Node* entry) {
  if (g_view && g_view->selectionChanged) g_view->selectionChanged(w->context, entry);
}
void BMK_TellGoingAway(BMK_WindowData* w, BMK_Node* entry) {
  if (g_view && g_view->entryGoingAway) g_view->entryGoingAway(w->context, entry);
}
void BMK_TellMakeVisible(BMK_WindowData* w, BMK_Node* entry) {
  if (g_view && g_view->makeVisible) g_view->makeVisible(w->context, entry);
}
void BMK_TellEditProperties(BMK_WindowData* w) {
  if (g_view && g_view->editProperties) g_view->editProperties(w->context);
}
void BMK_TellOpenAddress(BMK_WindowData* w, const char* address) {
  if (g_view && g_view->openAddress) g_view->openAddress(w->context, address);
}
void BMK_TellShowFind(BMK_WindowData* w) {
  if (g_view && g_view->showFindDialog) g_view->showFindDialog(w->context, &w->findSpec);
}
void BMK_TellCheckProgress(BMK_WindowData* w, const char* address, int32_t done, int32_t total, const char* left) {
  if (g_view && g_view->checkProgress) g_view->checkProgress(w->context, address, done, total, left);
}
void BMK_TellCheckSummary(BMK_WindowData* w, int32_t total, int32_t done, int32_t changed) {
  if (g_view && g_view->checkSummary) g_view->checkSummary(w->context, total, done, changed);
}
void* BMK_ClipboardGet(BMK_WindowData* w, int32_t* length) {
  *length = 0;
  if (!g_view || !g_view->clipboardGet) return nullptr;
  return const_cast<void*>(g_view->clipboardGet(w->context, length));
}
void BMK_ClipboardPut(BMK_WindowData* w, const void* data, int32_t length) {
  if (g_view && g_view->clipboardPut) g_view->clipboardPut(w->context, data, length);
}

BMK_WindowData* BMK_FirstWindow() { return Windows().empty() ? nullptr : Windows().front(); }
// Looks the window up again on each step, so w must still be in the table; the last window and an
// unknown one both give null.
BMK_WindowData* BMK_NextWindow(BMK_WindowData* w) {
  auto& all = Windows();
  auto it = std::find(all.begin(), all.end(), w);
  return it == all.end() || it + 1 == all.end() ? nullptr : *(it + 1);
}

// Collects line ranges while a batch is open and draws at once otherwise. Ranges that overlap or
// touch are joined: 3 to 5 pending and 6 to 8 new become 3 to 8, while 10 to 12 would first draw 3
// to 5 and then wait itself.
void BMK_RedrawLines(ViewContext* context, int32_t first, int32_t last) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w) return;
  // A start of 0 or a reversed range asks for everything, which is how callers pass 0, 0.
  if (first <= 0 || last < first) {
    first = 1;
    last = 65535;
  }
  if (w->pendingFirst <= 0) {
    w->pendingFirst = first;
    w->pendingLast = last;
  } else if (last + 1 < w->pendingFirst || first > w->pendingLast + 1) {
    // Apart from the pending range: that one is drawn first.
    Draw(w, w->pendingFirst, w->pendingLast);
    w->pendingFirst = first;
    w->pendingLast = last;
  } else {
    w->pendingFirst = std::min(first, w->pendingFirst);
    w->pendingLast = std::max(last, w->pendingLast);
  }
  if (w->batchDepth == 0) {
    Draw(w, w->pendingFirst, w->pendingLast);
    w->pendingFirst = w->pendingLast = 0;
  }
}

// Batches nest. The view hears only of the outermost one, but the undo log is told of each level
// and must get as many ends as begins.
void BMK_BeginBatch(ViewContext* context) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w) return;
  if (w->batchDepth++ == 0 && g_view && g_view->batchBegins) g_view->batchBegins(context);
  UNDO_BeginBatch(w->undo);
}

// An end without a begin is ignored, so the depth cannot go below zero.
void BMK_EndBatch(ViewContext* context) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w || w->batchDepth == 0) return;
  UNDO_EndBatch(w->undo, nullptr, nullptr);
  if (--w->batchDepth > 0) return;
  // Orphans are freed after the undo batch has closed, since closing it can still drop records
  // that held entries. The waiting lines are drawn next, before the view learns that the batch is
  // over.
  BMK_FreeOrphans(w);
  if (w->pendingFirst > 0) {
    Draw(w, w->pendingFirst, w->pendingLast);
    w->pendingFirst = w->pendingLast = 0;
  }
  if (g_view && g_view->batchEnds) g_view->batchEnds(context);
}

// Returns 0 for a window that already has its data, so a second call does no harm; -1 means a
// wrong kind of context or no memory.
int BMK_InitWindow(ViewContext* context) {
  if (!context || (context->type != VC_Bookmarks && context->type != VC_AddressBook)) return -1;
  if (BMK_WindowDataOf(context)) return 0;
  auto* w = new (std::nothrow) BMK_WindowData;
  if (!w) return -1;
  w->undo = UNDO_New(10);
  if (!w->undo) {
    delete w;
    return -1;
  }
  w->context = context;
  w->addressBook = context->type == VC_AddressBook;
  // The data must be in the table before the two calls below, because both find it there by its
  // context.
  Windows().insert(Windows().begin(), w);
  BMK_Root(context);
  BMK_RedrawLines(context, 0, 0);
  return 0;
}

// The order matters: the file is saved while the tree is whole, and the timer and running checks
// are stopped before the data they refer to is freed.
void BMK_CloseWindow(ViewContext* context) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w) return;
  if (w->modified && !w->filePath.empty()) BMK_WriteFile(context, nullptr);
  if (w->saveTimer) FE_TimerRemove(w->saveTimer);
  // Checks still running end now, while their links exist.
  if (!w->checking.empty()) NET_StopWindowLoadsQuiet(context);
  // Undo records can own entries that are out of the tree, so the log goes first, then the
  // orphans, then the tree itself.
  UNDO_Free(w->undo);
  w->undo = nullptr;
  BMK_FreeOrphans(w);
  FreeTree(w->root);
  auto& all = Windows();
  all.erase(std::find(all.begin(), all.end(), w));
  delete w;
}

// A plain search through the windows. A null context finds nothing, since BMK_InitWindow refuses
// one.
BMK_WindowData* BMK_WindowDataOf(ViewContext* context) {
  for (BMK_WindowData* w : Windows())
    if (w->context == context) return w;
  return nullptr;
}

// Creates the root on first use, so for a window with data the result is not null. A bookmark
// window starts with the root as both its menu folder and its folder for new bookmarks; an address
// book gets neither here.
BMK_Node* BMK_Root(ViewContext* context) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w) return nullptr;
  if (!w->root) {
    w->root = BMK_NewEntry(BMK_Folder);
    w->root->name = FE_MessageText(w->addressBook ? kMsgAddressBookRootName : kMsgMainBookmarksRootName);
    w->root->naturalOrder = w->nextNaturalOrder++;
    if (!w->addressBook) w->menuFolder = w->newFolder = w->root;
    Invalidate(w);
  }
  return w->root;
}

// Frees the entry with its contents but not its siblings. The caller must have unlinked it and
// dealt with cached pointers to it, as neither the parent nor the window is touched.
void BMK_FreeEntry(BMK_Node* entry) {
  if (!entry) return;
  if (entry->kind == BMK_Folder) FreeTree(entry->firstChild);
  delete entry;
}

BMK_Node* BMK_NewEntry(int16_t kind) {
  auto* e = new BMK_Node;
  e->kind = kind;
  return e;
}

// Siblings are linked forwards only, so this scans from the parent's first child. Null means a
// first child, the root or an entry without a parent.
BMK_Node* BMK_PreviousSibling(const BMK_Node* entry) {
  if (!entry || !entry->parent) return nullptr;
  BMK_Node* before = nullptr;
  for (BMK_Node* c = entry->parent->firstChild; c && c != entry; c = c->next) before = c;
  return before;
}

// This test and the similar ones below accept null and look at the entry itself: an alias of a
// link is an alias here, not a link.
bool BMK_KindIsFolder(const BMK_Node* e) { return e && e->kind == BMK_Folder; }
bool BMK_KindIsLink(const BMK_Node* e) { return e && e->kind == BMK_Link; }
bool BMK_FolderIsCollapsed(const BMK_Node* e) { return e && (e->flags & BMK_FlagFolded); }
bool BMK_IsSelected(const BMK_Node* e) { return e && (e->flags & BMK_FlagSelected); }
BMK_Node* BMK_AliasedEntry(const BMK_Node* e) { return e && e->kind == BMK_Alias ? e->aliasOf : nullptr; }
bool BMK_KindIsMailAddress(const BMK_Node* e) { return e && e->kind == BMK_MailAddress; }
bool BMK_KindIsDivider(const BMK_Node* e) { return e && e->kind == BMK_Separator; }
bool BMK_KindIsAlias(const BMK_Node* e) { return e && e->kind == BMK_Alias; }
int16_t BMK_EntryKind(const BMK_Node* e) { return e ? e->kind : 0; }

// Looks through an alias. The text belongs to the entry and is valid only while the entry exists
// and its address is unchanged.
const char* BMK_EntryTargetAddress(const BMK_Node* e) {
  e = Shown(e);
  return e && (e->kind == BMK_Link || e->kind == BMK_MailAddress) ? e->address.c_str() : nullptr;
}

// An alias has no target, not even that of its entry. The entry's own target wins, then with
// inherit that of the nearest enclosing folder that has one; if none is set the result is null,
// not an empty text.
const char* BMK_EntryTarget(const BMK_Node* e, bool inherit) {
  if (!e || !(e->kind == BMK_Folder || e->kind == BMK_Link)) return nullptr;
  if (!e->target.empty()) return e->target.c_str();
  if (inherit)
    for (const BMK_Node* p = e->parent; p; p = p->parent)
      if (!p->target.empty()) return p->target.c_str();
  return nullptr;
}

const char* BMK_EntryDescription(const BMK_Node* e) {
  e = Shown(e);
  return e ? e->description.c_str() : nullptr;
}
const char* BMK_EntryNickname(const BMK_Node* e) {
  e = Shown(e);
  return e ? e->nickname.c_str() : nullptr;
}
BMK_Node* BMK_FirstChild(const BMK_Node* e) { return e && e->kind == BMK_Folder ? e->firstChild : nullptr; }
BMK_Node* BMK_NextSibling(const BMK_Node* e) { return e ? e->next : nullptr; }
BMK_Node* BMK_Parent(const BMK_Node* e) { return e ? e->parent : nullptr; }
bool BMK_HasNextSibling(const BMK_Node* e) { return e && e->next; }
bool BMK_HasPreviousSibling(const BMK_Node* e) { return e && e->parent && e->parent->firstChild != e; }
int32_t BMK_LastVisit(const BMK_Node* e) {
  e = Shown(e);
  return e && e->kind == BMK_Link ? e->lastVisit : 0;
}
int32_t BMK_AddDate(const BMK_Node* e) {
  e = Shown(e);
  return e ? e->addDate : 0;
}
void BMK_SetView(ViewContext* context, void* view) {
  if (BMK_WindowData* w = BMK_WindowDataOf(context)) w->view = view;
}
void* BMK_GetView(ViewContext* context) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  return w ? w->view : nullptr;
}
BMK_Node* BMK_MenuFolder(ViewContext* context) {
  // Called for its effect: creating the root is what first sets the menu folder.
  BMK_Root(context);
  BMK_WindowData* w = BMK_WindowDataOf(context);
  return w ? w->menuFolder : nullptr;
}
BMK_Node* BMK_NewBookmarksFolder(ViewContext* context) {
  BMK_Root(context);
  BMK_WindowData* w = BMK_WindowDataOf(context);
  return w ? w->newFolder : nullptr;
}
const char* BMK_FilePath(ViewContext* context) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  return w && !w->filePath.empty() ? w->filePath.c_str() : nullptr;
}

// Gives 1 when the page changed after the last visit, 0 when it did not, and -1 when that is
// unknown or being checked. A visit at 100 and a change at 200 give 1; equal times give 0.
int BMK_ChangeStatus(const BMK_Node* e) {
  e = Shown(e);
  if (!e || e->kind != BMK_Link) return -1;
  if (e->lastModified == 0 || (e->flags & BMK_FlagChecking)) return -1;
  return e->lastVisit < e->lastModified ? 1 : 0;
}

namespace {
// The result sits in a static buffer that the next call overwrites.
const char* TimeText(int32_t when) {
  static char buffer[128];
  time_t t = when;
  struct tm local;
  // strftime leaves the buffer's contents undefined when the text does not fit, so it is emptied
  // on failure.
  if (!localtime_r(&t, &local) || !std::strftime(buffer, sizeof buffer, "%c", &local)) buffer[0] = 0;
  return buffer;
}
}  // namespace

// Ages below one day are told in hours, below 31 days in days, and older ones as a date. A link
// not visited gives an empty text, and anything but a link gives null.
const char* BMK_LastVisitText(const BMK_Node* e) {
  e = Shown(e);
  if (!e || e->kind != BMK_Link) return nullptr;
  static char buffer[128];
  if (e->lastVisit == 0) return "";
  int64_t age = int64_t(std::time(nullptr)) - e->lastVisit;
  if (age <= 86399) {
    // Adding half an hour rounds to the nearest hour: 5400 seconds give 2, and anything from 0 to
    // 1799 gives 0 and the "less than one hour" text.
    long hours = static_cast<long>((age + 1800) / 3600);
    if (hours == 0) return FE_MessageText(kMsgLessThanOneHourAgo);
    // The message is the format itself, so its wording must keep a conversion that takes a long.
    std::snprintf(buffer, sizeof buffer, FE_MessageText(kMsgHoursAgo), hours);
    return buffer;
  }
  if (age > 2678399) return TimeText(e->lastVisit);
  // Rounded to the nearest day in the same way: 129600 seconds, a day and a half, give 2.
  std::snprintf(buffer, sizeof buffer, FE_MessageText(kMsgDaysAgo), static_cast<long>((age + 43200) / 86400));
  return buffer;
}

// Unlike the last visit, a missing date gives null and not an empty text.
const char* BMK_AddDateText(const BMK_Node* e) {
  e = Shown(e);
  if (!e || e->addDate == 0) return nullptr;
  return TimeText(e->addDate);
}

// None, one and several have separate messages. The plural one takes the count as a long ahead of
// the noun, and its wording must keep to that order.
char* BMK_AliasCountText(ViewContext* context, BMK_Node* e) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w || !e) return nullptr;
  int32_t n = BMK_CountAliases(context, e);
  const char* what = FE_MessageText(w->addressBook ? kMsgThisEntry : kMsgThisBookmark);
  if (n == 0) return PR_PrintfNew(FE_MessageText(kMsgNoAliasesTo), what);
  if (n == 1) return PR_PrintfNew(FE_MessageText(kMsgOneAliasTo), what);
  return PR_PrintfNew(FE_MessageText(kMsgAliasesTo), static_cast<long>(n), what);
}

int32_t BMK_TreeDepth(ViewContext* context) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w) return 0;
  // The depth is at least 1 for the root alone, which leaves 0 free to mean "not known". Only
  // visible entries count, so folding changes the result.
  if (w->depthCache == 0) {
    int32_t deepest = 1;
    for (BMK_Node* e = BMK_Root(context); e; e = Following(e, true)) deepest = std::max(deepest, BMK_EntryDepth(e) + 1);
    w->depthCache = deepest;
  }
  return w->depthCache;
}

const char* BMK_EntryTitle(const BMK_Node* e) {
  e = Shown(e);
  // The kinds are used as bits here. A separator, and an alias without an entry, fall outside the
  // mask and have no title.
  if (!e || !(e->kind & (BMK_Folder | BMK_Link | BMK_MailAddress))) return nullptr;
  if (e->kind == BMK_Link && e->name.empty()) return e->address.c_str();
  return e->name.c_str();
}

BMK_Node* BMK_EntryAtLine(ViewContext* context, int32_t line) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w || line < 1) return nullptr;
  BMK_Node* e;
  int32_t at;
  if (w->cachedEntry && line >= w->cachedLine) {
    e = w->cachedEntry;
    at = w->cachedLine;
  } else {
    e = BMK_Root(context);
    at = 1;
  }
  for (; e && at < line; at++) e = Following(e, true);
  if (e) {
    w->cachedLine = line;
    w->cachedEntry = e;
  }
  return e;
}

// Gives 0 for an entry that has no line, either inside a folded folder or not in the tree. The
// ancestors are tested first, which spares a hidden entry the walk through the outline.
int32_t BMK_LineOfEntry(ViewContext* context, const BMK_Node* entry) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w || !entry) return 0;
  for (const BMK_Node* p = entry->parent; p; p = p->parent)
    if (p->flags & BMK_FlagFolded) return 0;
  int32_t line = 1;
  for (BMK_Node* e = BMK_Root(context); e; e = Following(e, true), line++)
    if (e == entry) return line;
  return 0;
}

int32_t BMK_LineCount(ViewContext* context) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w) return 0;
  if (w->lineCount < 0) {
    w->lineCount = 0;
    for (BMK_Node* e = BMK_Root(context); e; e = Following(e, true)) w->lineCount++;
  }
  return w->lineCount;
}

// Counts the root and the contents of folded folders as well, unlike BMK_LineCount. The find loop
// relies on this number to cover the tree once.
int32_t BMK_EntryCount(ViewContext* context) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w) return 0;
  if (w->entryCount < 0) {
    w->entryCount = 0;
    ForEach(BMK_Root(context), [&](BMK_Node*) { w->entryCount++; });
  }
  return w->entryCount;
}

// Indexes start at 1 and ignore folding, so they differ from line numbers as soon as a folder is
// folded. BMK_EntryAtIndex is the reverse.
int32_t BMK_IndexOfEntry(ViewContext* context, const BMK_Node* entry) {
  int32_t index = 1;
  for (BMK_Node* e = BMK_Root(context); e; e = Following(e, false), index++)
    if (e == entry) return index;
  return 0;
}

BMK_Node* BMK_EntryAtIndex(ViewContext* context, int32_t index) {
  if (index < 1) return nullptr;
  BMK_Node* e = BMK_Root(context);
  for (int32_t at = 1; e && at < index; at++) e = Following(e, false);
  return e;
}

int32_t BMK_EntryDepth(const BMK_Node* entry) {
  int32_t depth = 0;
  for (const BMK_Node* p = entry ? entry->parent : nullptr; p; p = p->parent) depth++;
  return depth;
}

namespace {

// A selection change or a fold forgets which folders a find opened: they
// stay open.
void ForgetFindMarks(BMK_WindowData* w) {
  // The window's flag says whether any entry may carry a mark, which saves a walk through the tree
  // on ordinary selection changes.
  if (!w->findUnfolded) return;
  ForEach(w->root, [](BMK_Node* e) { e->flags &= ~BMK_FlagFindUnfolded; });
  w->findUnfolded = false;
}

// Keeps the cached count right while entries are added, and gives it up when one is removed.
void Select(BMK_WindowData* w, BMK_Node* e, bool on) {
  if (on) {
    if (!(e->flags & BMK_FlagSelected) && w->selectionCount >= 0) w->selectionCount++;
    e->flags |= BMK_FlagSelected;
    w->selectionKinds |= e->kind;
  } else if (e->flags & BMK_FlagSelected) {
    e->flags &= ~BMK_FlagSelected;
    // The kind bits cannot simply be taken back, because another selected entry may share the
    // kind. A negative count makes BMK_SelectionCount work out both again.
    w->selectionCount = -1;
  }
}

}  // namespace

void BMK_DeselectAll(ViewContext* context, bool redraw) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w) return;
  ForEach(w->root, [&](BMK_Node* e) {
    if (!(e->flags & BMK_FlagSelected)) return;
    e->flags &= ~BMK_FlagSelected;
    if (redraw) {
      int32_t line = BMK_LineOfEntry(context, e);
      if (line > 0) BMK_RedrawLines(context, line, line);
    }
  });
  w->selectionCount = 0;
  w->selectionKinds = 0;
}

// Without keep the entry replaces the selection, becomes the anchor for ranges and is reported to
// the view. With keep only this entry changes, the anchor stays and the view is not told.
void BMK_MarkSelected(ViewContext* context, BMK_Node* entry, bool redraw, bool keep, bool select) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w || !entry) return;
  ForgetFindMarks(w);
  if (!keep) {
    BMK_DeselectAll(context, redraw);
    w->anchor = entry;
  }
  Select(w, entry, select);
  if (redraw) {
    int32_t line = BMK_LineOfEntry(context, entry);
    if (line > 0) BMK_RedrawLines(context, line, line);
  }
  if (!keep) BMK_TellSelectionChanged(w, entry);
}

void BMK_ToggleSelected(ViewContext* context, BMK_Node* entry, bool redraw, bool keep) {
  // The state is read before the others are cleared, so toggling the only selected entry without
  // keep leaves nothing selected.
  if (entry) BMK_MarkSelected(context, entry, redraw, keep, !(entry->flags & BMK_FlagSelected));
}

void BMK_SelectRange(ViewContext* context, BMK_Node* entry) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w || !entry) return;
  int32_t to = BMK_LineOfEntry(context, entry);
  int32_t from = w->anchor ? BMK_LineOfEntry(context, w->anchor) : 0;
  BMK_Node* anchor = w->anchor;
  BMK_DeselectAll(context, false);
  ForgetFindMarks(w);
  w->anchor = anchor;
  // Without an anchor, or when either end is hidden, there is no range of lines, and just the
  // entry is selected.
  if (from <= 0 || to <= 0) {
    Select(w, entry, true);
    return;
  }
  if (from > to) std::swap(from, to);
  for (int32_t line = from; line <= to; line++) Select(w, BMK_EntryAtLine(context, line), true);
}

void BMK_SelectAll(ViewContext* context, bool redraw) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w) return;
  // Takes in the root and the entries hidden in folded folders.
  ForEach(w->root, [&](BMK_Node* e) { Select(w, e, true); });
  if (redraw) BMK_RedrawLines(context, 0, 0);
}

// First in tree order, which may be an entry hidden in a folded folder.
BMK_Node* BMK_FirstSelected(ViewContext* context) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w) return nullptr;
  for (BMK_Node* e = w->root; e; e = Following(e, false))
    if (e->flags & BMK_FlagSelected) return e;
  return nullptr;
}

int32_t BMK_SelectionCount(ViewContext* context) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w) return 0;
  if (w->selectionCount < 0) {
    w->selectionCount = 0;
    w->selectionKinds = 0;
    ForEach(w->root, [&](BMK_Node* e) {
      if (!(e->flags & BMK_FlagSelected)) return;
      w->selectionCount++;
      w->selectionKinds |= e->kind;
    });
  }
  return w->selectionCount;
}

// The folder keeps its own selection; everything below it loses its own, at any depth and whether
// folded or not.
void BMK_DeselectInside(ViewContext* context, BMK_Node* folder, bool) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w || !folder || folder->kind != BMK_Folder) return;
  for (BMK_Node* c = folder->firstChild; c; c = c->next) {
    Select(w, c, false);
    if (c->kind == BMK_Folder) BMK_DeselectInside(context, c, false);
  }
}

// With deep, the same state is given to every folder below as well.
void BMK_SetFolded(ViewContext* context, BMK_Node* folder, bool fold, bool redraw, bool deep) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w || !folder || folder->kind != BMK_Folder) return;
  ForgetFindMarks(w);
  // Entries about to be hidden lose their selection. In a deep fold the parent is already folded
  // when its subfolders are reached, so they have no line and this work is not repeated for them.
  if (fold && BMK_LineOfEntry(context, folder) > 0) BMK_DeselectInside(context, folder, redraw);
  if (fold) folder->flags |= BMK_FlagFolded;
  else folder->flags &= ~BMK_FlagFolded;
  if (deep)
    for (BMK_Node* c = folder->firstChild; c; c = c->next)
      if (c->kind == BMK_Folder) BMK_SetFolded(context, c, fold, redraw, true);
  // The folded state is saved with the file.
  BMK_MarkModified(w);
  Invalidate(w);
  if (redraw) {
    int32_t line = BMK_LineOfEntry(context, folder);
    // Every line below the folder moves, so drawing runs from it to the end.
    if (line > 0) BMK_RedrawLines(context, line, 65535);
  }
}

bool BMK_IsModified(ViewContext* context) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  return w && w->modified;
}

// ---- find -------------------------------------------------------------------------

namespace {

bool IsBoundary(char c) {
  // The terminating zero counts as a boundary, so a match at the very end of a field is a whole
  // word.
  return c == 0 || std::isspace(static_cast<unsigned char>(c)) || std::ispunct(static_cast<unsigned char>(c));
}

bool FieldMatches(const std::string& field, const BMK_FindSpec& spec) {
  // An empty search text matches nothing, so such a find ends with the "not found" alert.
  if (field.empty() || spec.text.empty()) return false;
  const char* at = spec.caseSensitive ? I18N_FindText(CS_DEFAULT, field.c_str(), spec.text.c_str())
                                      : I18N_FindTextFolded(CS_DEFAULT, field.c_str(), spec.text.c_str());
  if (!at) return false;
  if (!spec.wholeWord) return true;
  // Only the first occurrence counts.
  bool before = at == field.c_str() || IsBoundary(at[-1]);
  // The text "art" is a whole word in "art-show", since the hyphen is punctuation, but not in
  // "artist".
  return before && IsBoundary(at[spec.text.size()]);
}

bool EntryMatches(const BMK_Node* e, const BMK_FindSpec& spec) {
  // An alias is searched by the texts of its entry, so a find can stop at both the entry and its
  // aliases.
  e = Shown(e);
  if (spec.nicknames && FieldMatches(e->nickname, spec)) return true;
  if (spec.names && FieldMatches(e->name, spec)) return true;
  if (spec.addresses && e->kind == BMK_Link && FieldMatches(e->address, spec)) return true;
  return spec.descriptions && FieldMatches(e->description, spec);
}

}  // namespace

// Selects the next match after the last one found and brings it into view, opening the folders
// around it. The last match is kept in the spec as a pointer, so it must still be in this window's
// tree on the next call.
BMK_Node* BMK_FindEntry(ViewContext* context, BMK_FindSpec* spec) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w || !spec) return nullptr;
  // Folders that the previous find opened are folded again, unless a selection change or a fold
  // has dropped their marks since.
  if (w->findUnfolded) {
    ForEach(w->root, [](BMK_Node* e) {
      if (e->flags & BMK_FlagFindUnfolded) e->flags = (e->flags & ~BMK_FlagFindUnfolded) | BMK_FlagFolded;
    });
    w->findUnfolded = false;
    Invalidate(w);
  }
  BMK_Node* start = spec->lastFound ? spec->lastFound : w->root;
  BMK_Node* e = spec->lastFound ? Following(start, false) : start;
  // Bounds the search to one round: each entry is tested at most once, and after a wrap the
  // previous match comes last, so a single match is found again.
  int32_t total = BMK_EntryCount(context);
  for (int32_t seen = 0; seen < total; seen++) {
    if (!e) e = w->root;  // wrap round to the root
    if (EntryMatches(e, *spec)) {
      // Every folded ancestor is opened, as one closed folder is enough to hide the entry, and
      // marked so that the next find can close it.
      for (BMK_Node* p = e->parent; p; p = p->parent)
        if (p->flags & BMK_FlagFolded) {
          p->flags = (p->flags & ~BMK_FlagFolded) | BMK_FlagFindUnfolded;
          w->findUnfolded = true;
        }
      Invalidate(w);
      bool marks = w->findUnfolded;
      w->findUnfolded = false;  // selecting it must not forget the marks
      BMK_DeselectAll(context, false);
      w->anchor = e;
      Select(w, e, true);
      w->findUnfolded = marks;
      spec->lastFound = e;
      BMK_RedrawLines(context, 0, 0);
      BMK_TellSelectionChanged(w, e);
      BMK_TellMakeVisible(w, e);
      return e;
    }
    e = Following(e, false);
  }
  FE_ShowAlert(context, FE_MessageText(kMsgNotFound));
  // The next find starts from the root again.
  spec->lastFound = nullptr;
  return nullptr;
}

// ---- sort -------------------------------------------------------------------------

namespace {

bool HasAddress(const BMK_Node* e) { return e->kind == BMK_Link || e->kind == BMK_MailAddress; }

// Strict order of kind k; entries without addresses are equal in 2 and 3.
bool Before(const BMK_Node* a, const BMK_Node* b, int32_t k) {
  // std::sort needs a strict order, so equal entries must give false both ways round. Odd kinds
  // are the reverse of the even ones before them.
  switch (k) {
    case 0: return XP_StrColl(a->name.c_str(), b->name.c_str()) < 0;
    case 1: return XP_StrColl(a->name.c_str(), b->name.c_str()) > 0;
    case 2:
      // Entries without an address come first here and last in kind 3; among themselves they are
      // equal.
      if (HasAddress(a) != HasAddress(b)) return !HasAddress(a);
      return HasAddress(a) && XP_StrColl(a->address.c_str(), b->address.c_str()) < 0;
    case 3:
      if (HasAddress(a) != HasAddress(b)) return HasAddress(a);
      return HasAddress(a) && XP_StrColl(a->address.c_str(), b->address.c_str()) > 0;
    case 4: return a->addDate > b->addDate;
    case 5: return a->addDate < b->addDate;
    case 6:
      // Links come before everything else, the latest visit first; kind 7 turns both rules round.
      if ((a->kind == BMK_Link) != (b->kind == BMK_Link)) return a->kind == BMK_Link;
      return a->kind == BMK_Link && a->lastVisit > b->lastVisit;
    case 7:
      if ((a->kind == BMK_Link) != (b->kind == BMK_Link)) return b->kind == BMK_Link;
      return a->kind == BMK_Link && a->lastVisit < b->lastVisit;
    // Kind 8 lands here and restores the order that BMK_SortSelection numbered.
    default: return a->naturalOrder < b->naturalOrder;
  }
}

// Rebuilds the sibling links and both ends of the folder, but no parent pointers. The list must
// hold exactly the folder's own children, as one left out would be lost from the tree.
void Relink(BMK_Node* folder, const std::vector<BMK_Node*>& children) {
  folder->firstChild = folder->lastChild = nullptr;
  for (BMK_Node* c : children) {
    c->next = nullptr;
    if (folder->lastChild) folder->lastChild->next = c;
    else folder->firstChild = c;
    folder->lastChild = c;
  }
}

// Sorts all of a folder's children (whole) or its selected ones as one
// block, then the same inside every subfolder.
void SortFolder(BMK_Node* folder, int32_t kind, bool whole) {
  std::vector<BMK_Node*> children;
  for (BMK_Node* c = folder->firstChild; c; c = c->next) children.push_back(c);
  if (whole) {
    std::sort(children.begin(), children.end(), [&](BMK_Node* a, BMK_Node* b) { return Before(a, b, kind); });
  } else {
    // The selected children are gathered into one block at the place of the first of them. With D
    // and C selected in A, D, B, C, the rest is A, B, the block goes in at 1 and the result is A,
    // C, D, B.
    std::vector<BMK_Node*> picked, rest;
    size_t insertAt = std::string::npos;
    for (BMK_Node* c : children) {
      if (c->flags & BMK_FlagSelected) {
        if (insertAt == std::string::npos) insertAt = rest.size();
        picked.push_back(c);
      } else {
        rest.push_back(c);
      }
    }
    if (!picked.empty()) {
      std::sort(picked.begin(), picked.end(), [&](BMK_Node* a, BMK_Node* b) { return Before(a, b, kind); });
      rest.insert(rest.begin() + static_cast<long>(insertAt), picked.begin(), picked.end());
      children = rest;
    }
  }
  Relink(folder, children);
  for (BMK_Node* c : children)
    if (c->kind == BMK_Folder) SortFolder(c, kind, whole);
}

}  // namespace

bool BMK_SortEnabled(ViewContext* context) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w) return false;
  int32_t count = BMK_SelectionCount(context);
  if (count <= 0) return false;
  BMK_Node* first = BMK_FirstSelected(context);
  if (count == 1 && first->kind == BMK_Folder) return true;
  int32_t line = BMK_LineOfEntry(context, first);
  // The first selected entry is hidden in a folded folder, so there is no run of lines to test.
  if (line <= 0) return false;
  for (int32_t i = 0; i < count; i++) {
    BMK_Node* e = BMK_EntryAtLine(context, line + i);
    if (!e || !(e->flags & BMK_FlagSelected)) return false;
  }
  return true;
}

void BMK_SortSelection(ViewContext* context, int32_t kind) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w || kind < 0 || kind > 8 || !BMK_SortEnabled(context)) return;
  w->sorting = true;
  // The present order is recorded only when leaving the natural one. Sorting by name and then by
  // date keeps the first numbering, so kind 8 can still return to it.
  if (w->sortKind == 8)
    ForEach(w->root, [](BMK_Node* e) {
      if (e->kind != BMK_Folder) return;
      int32_t n = 0;
      // Numbers start from 0 in every folder, as only siblings are compared.
      for (BMK_Node* c = e->firstChild; c; c = c->next) c->naturalOrder = n++;
    });
  BMK_Node* first = BMK_FirstSelected(context);
  // A lone folder has its whole contents sorted, subfolders included; otherwise the selected
  // entries are sorted within each folder.
  if (BMK_SelectionCount(context) == 1 && first->kind == BMK_Folder) SortFolder(first, kind, true);
  else SortFolder(w->root, kind, false);
  w->sortKind = kind;
  w->sorting = false;
  BMK_MarkModified(w);
  // The cached line may now belong to another entry, so the cache goes before anything is drawn.
  Invalidate(w);
  BMK_RedrawLines(context, 0, 0);
}

// Leaves sortKind and the modified flag alone, so a caller can reorder the tree for a while
// without it counting as the user's sort or as a change.
void BMK_SortWholeTree(BMK_WindowData* w, int32_t kind) {
  if (!w->root) return;
  bool was = w->sorting;
  w->sorting = true;
  SortFolder(w->root, kind, true);
  w->sorting = was;
  Invalidate(w);
}

// Updates every link with exactly this address in all bookmark windows, repeated links included;
// address books are passed over.
void BMK_NoteVisit(URLRecord* record, int32_t when) {
  if (!record || !record->address) return;
  for (BMK_WindowData* w : Windows()) {
    if (w->addressBook) continue;
    ForEach(w->root, [&](BMK_Node* e) {
      if (e->kind != BMK_Link || e->address != record->address) return;
      // The status is taken before the dates change, so that only lines whose status differs
      // afterwards are redrawn. A link changed at 400 and last visited at 300 goes from 1 to 0 on
      // a visit at 500.
      int before = BMK_ChangeStatus(e);
      e->lastVisit = when;
      // With no known change date the visit stands in for it, and the status turns from unknown to
      // unchanged.
      if (e->lastModified == 0) e->lastModified = when;
      // No save is scheduled for a visit: the next save takes it along.
      w->modified = true;
      if (BMK_ChangeStatus(e) != before) {
        int32_t line = BMK_LineOfEntry(w->context, e);
        if (line > 0) BMK_RedrawLines(w->context, line, line);
      }
    });
  }
}
