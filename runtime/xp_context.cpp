// The window-context registry and named-window lookup. Owns the global
// context list (made on the first registration, never freed) and reads the
// frame-cell fields of ViewContext: gridParent, gridChildren, isGridCell.
// A context is in the global list at most once; a child list holds the
// cells of its context, most recently added first.
#include "runtime/xp_context.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "runtime/xp_list.h"

namespace {

XPObjectList* g_all = nullptr;
// Starts with every hook null, and each use below tests its hook before calling it.
XPContextServices g_services = {};

// Both outputs are optional and are reset to null and 0 on failure. True can still come with a
// null address, so callers that need one test it separately.
bool CurrentEntry(ViewContext* c, const char** address, int* level) {
  const char* a = nullptr;
  int l = 0;
  bool has = c && g_services.currentEntry && g_services.currentEntry(c, &a, &l);
  if (address) *address = has ? a : nullptr;
  if (level) *level = has ? l : 0;
  return has;
}

// The origin of the context's current document, or null.
char* DocumentOrigin(ViewContext* c) {
  const char* address = nullptr;
  if (!CurrentEntry(c, &address, nullptr) || !address) return nullptr;
  // The string is newly allocated and the caller frees it.
  return XP_OriginOf(address);
}

bool IsTopLevel(ViewContext* c) { return c && !c->isGridCell; }

// Also stops at a cell whose gridParent is null, as XP_ContextListRemove leaves the children of a
// removed context, so the result may itself be a grid cell.
ViewContext* TopOf(ViewContext* c) {
  while (c && c->isGridCell && c->gridParent) c = c->gridParent;
  return c;
}

// The host part of an origin ("scheme://host:port" gives "host:port"), or
// null when it has none.
const char* HostOf(const char* origin) {
  const char* colon = std::strchr(origin, ':');
  // The tests run left to right and stop at the terminator, so a bare "file:" is not read past its
  // end. An empty host counts as none. The result points into the argument and lives only as long
  // as it.
  if (!colon || colon[1] != '/' || colon[2] != '/' || !colon[3]) return nullptr;
  return colon + 3;
}

bool SameScheme(const char* a, const char* b) {
  const char* ca = std::strchr(a, ':');
  const char* cb = std::strchr(b, ':');
  // Comparing the lengths first keeps "http" (4) from matching the start of "https" (5).
  if (!ca || !cb || ca - a != cb - b) return false;
  return strncasecmp(a, b, static_cast<size_t>(ca - a)) == 0;
}

// A script-set origin matches O, or names a domain O's host lies in.
bool SetOriginMatches(const char* set, const char* o) {
  if (XP_OriginsMatch(set, o)) return true;
  const char* host = HostOf(set);
  if (!host || !SameScheme(set, o)) return false;
  size_t hl = std::strlen(host), ol = std::strlen(o);
  // Keeps the index ol - hl - 1 below from going negative.
  if (hl >= ol) return false;
  // The character before the tail must end a label or the "//". With the set host "b.c", the host
  // "a.b.c" passes on its "." while "ab.c" fails on its "a". A port is part of the host text, so
  // it must match too.
  char before = o[ol - hl - 1];
  return (before == '.' || before == '/') && strcasecmp(o + ol - hl, host) == 0;
}

// A top-level window passes without any comparison. A cell passes when its own document or that of
// its direct parent matches o; ancestors further up are not asked.
bool PassesOriginTest(ViewContext* c, const char* o) {
  if (IsTopLevel(c)) return true;
  for (ViewContext* x : {c, c->gridParent}) {
    if (!x) continue;
    char* origin = DocumentOrigin(x);
    bool ok = origin && XP_OriginsMatch(origin, o);
    std::free(origin);
    if (ok) return true;
  }
  if (g_services.scriptSetOrigin) {
    for (ViewContext* x : {c, c->gridParent}) {
      if (!x) continue;
      // Unlike the result of DocumentOrigin, this string is not freed here.
      const char* set = g_services.scriptSetOrigin(x);
      if (set && SetOriginMatches(set, o)) return true;
    }
  }
  return false;
}

// Only Origin reads the origin argument, so the other two are used with null. TopLevelOnly refuses
// each grid cell, whatever its document.
enum class Test { Origin, TopLevelOnly, Any };

bool Passes(ViewContext* c, Test test, const char* o) {
  switch (test) {
    case Test::Origin: return PassesOriginTest(c, o);
    case Test::TopLevelOnly: return IsTopLevel(c);
    case Test::Any: return true;
  }
  return false;
}

// Up the requester's frame chain, then every other top-level window.
ViewContext* SearchOutward(ViewContext* r, const char* name, Test test, const char* o) {
  // The caller has already searched r's own tree, so each step up leaves out the child it came
  // from. For r inside F inside T, this searches F without r, then T without F.
  for (ViewContext* cur = r; cur->isGridCell && cur->gridParent; cur = cur->gridParent) {
    ViewContext* m = XP_FindNamedContextInTree(cur->gridParent, name, cur);
    // A tree yields only its first match. When that one is refused, the search goes on with the
    // next tree.
    if (m && Passes(m, test, o)) return m;
  }
  ViewContext* top = TopOf(r);
  XPObjectList* cursor = g_all;
  while (void* obj = XP_ListStepObject(&cursor)) {
    ViewContext* t = static_cast<ViewContext*>(obj);
    // Cells are reached through their top-level window, and the climb above has already covered
    // the requester's own.
    if (!IsTopLevel(t) || t == top) continue;
    ViewContext* m = XP_FindNamedContextInTree(t, name, nullptr);
    if (m && Passes(m, test, o)) return m;
  }
  return nullptr;
}

bool TreeAny(ViewContext* c, bool (*pred)(ViewContext*)) {
  if (!c) return false;
  if (pred(c)) return true;
  XPObjectList* cursor = c->gridChildren;
  while (void* obj = XP_ListStepObject(&cursor))
    if (TreeAny(static_cast<ViewContext*>(obj), pred)) return true;
  return false;
}

bool HasLoads(ViewContext* c) { return g_services.hasLoads && g_services.hasLoads(c); }
bool LoadsOrScripts(ViewContext* c) { return HasLoads(c) || (g_services.scriptRunning && g_services.scriptRunning(c)); }

}  // namespace

void XP_SetContextServices(const XPContextServices* services) {
  g_services = services ? *services : XPContextServices{};
}

void XP_ContextListAdd(ViewContext* context) {
  if (!context) return;
  // If the list can't be made, nothing is registered.
  if (!g_all && !(g_all = XP_ListMake())) return;
  // Erasing first keeps the entry single when a context is added again, and moves it to the front.
  XP_ListErase(g_all, context);
  XP_ListPushFront(g_all, context);
  // gridParent must be set before this call, or the cell enters no child list and tree walks from
  // the parent miss it. If the child list can't be made, the context stays in the global list
  // alone.
  if (ViewContext* parent = context->gridParent) {
    if (!parent->gridChildren && !(parent->gridChildren = XP_ListMake())) return;
    XP_ListErase(parent->gridChildren, context);
    XP_ListPushFront(parent->gridChildren, context);
  }
}

void XP_ContextListRemove(ViewContext* context) {
  if (!context) return;
  if (context->gridParent && context->gridParent->gridChildren)
    XP_ListErase(context->gridParent->gridChildren, context);
  // The children are detached, not destroyed: they stay in the global list. Clearing gridParent
  // keeps TopOf and the outward search from following a pointer to the removed context.
  if (XPObjectList* children = context->gridChildren) {
    while (void* child = XP_ListPopFront(children)) static_cast<ViewContext*>(child)->gridParent = nullptr;
    XP_ListFree(children);
    context->gridChildren = nullptr;
  }
  // Only the links go; the context itself is not freed here.
  if (g_all) XP_ListErase(g_all, context);
}

// The live list, not a copy; null until the first registration.
XPObjectList* XP_AllContextsList() { return g_all; }

bool XP_IsContextRegistered(ViewContext* context) { return context && g_all && XP_ListIndexOf(g_all, context) != 0; }

// The given context wins if it has the type; with null the search goes straight to the registry,
// where grid cells count as well.
ViewContext* XP_ContextOfType(ViewContext* context, uint32_t type) {
  if (context && context->type == type) return context;
  XPObjectList* cursor = g_all;
  while (void* obj = XP_ListStepObject(&cursor))
    if (static_cast<ViewContext*>(obj)->type == type) return static_cast<ViewContext*>(obj);
  return nullptr;
}

ViewContext* XP_SomeMainContext() {
  // The order is the preference: a browser context is returned ahead of mail, and mail ahead of
  // news, wherever they stand in the list.
  for (uint32_t type : {VC_Browser, VC_Mail, VC_News})
    if (ViewContext* c = XP_ContextOfType(nullptr, type)) return c;
  return nullptr;
}

ViewContext* XP_TopContext(ViewContext* context) { return TopOf(context); }

bool XP_IsContextInTree(ViewContext* context, ViewContext* other) {
  if (!context || !other) return false;
  if (context == other) return true;
  XPObjectList* cursor = context->gridChildren;
  while (void* obj = XP_ListStepObject(&cursor))
    if (XP_IsContextInTree(static_cast<ViewContext*>(obj), other)) return true;
  return false;
}

ViewContext* XP_FindNamedContextInTree(ViewContext* context, const char* name, ViewContext* excludedChild) {
  if (!context || !name) return nullptr;
  // The name is compared with case, and a context is tested before its children, so the outermost
  // match on a branch wins.
  if (context->name && std::strcmp(context->name, name) == 0) return context;
  XPObjectList* cursor = context->gridChildren;
  while (void* obj = XP_ListStepObject(&cursor)) {
    ViewContext* child = static_cast<ViewContext*>(obj);
    // Applies to direct children only, since the recursive call passes null.
    if (child == excludedChild) continue;
    if (ViewContext* m = XP_FindNamedContextInTree(child, name, nullptr)) return m;
  }
  return nullptr;
}

ViewContext* XP_LookupNamedContext(ViewContext* r, const char* name, bool scriptOpen) {
  // A null or empty name means the requester itself, which may be null.
  if (!name || !*name || !g_all) return r;
  if (name[0] == '_') {
    // Compared on their first characters: "_selfish" is "_self".
    if (std::strncmp(name, "_self", 5) == 0) return r;
    // A context without a parent is its own parent here, as in "_top". Names with "_" that match
    // none of the four go on as ordinary names.
    if (std::strncmp(name, "_parent", 7) == 0) return r && r->gridParent ? r->gridParent : r;
    if (std::strncmp(name, "_top", 4) == 0) return TopOf(r);
    if (std::strncmp(name, "_blank", 6) == 0) return nullptr;
  }
  // Without a requester there is no origin to compare, so the first match in a top-level tree is
  // taken.
  if (!r) {
    XPObjectList* cursor = g_all;
    while (void* obj = XP_ListStepObject(&cursor)) {
      ViewContext* t = static_cast<ViewContext*>(obj);
      if (!IsTopLevel(t)) continue;
      if (ViewContext* m = XP_FindNamedContextInTree(t, name, nullptr)) return m;
    }
    return nullptr;
  }
  // Matches in the requester's own subtree are returned without an origin test.
  if (ViewContext* m = XP_FindNamedContextInTree(r, name, nullptr)) return m;

  bool validate = g_services.boolPref ? g_services.boolPref("browser.frame.validate_origin", true) : true;
  if (!validate) return SearchOutward(r, name, Test::Any, nullptr);
  char* o = DocumentOrigin(r);
  ViewContext* found = nullptr;
  // An origin with a host, or a "file:" one, is compared with each candidate. With any other
  // origin, or no document, only a script open may reach out, and then only to top-level windows;
  // otherwise null leads to a new window.
  if (o && HostOf(o)) found = SearchOutward(r, name, Test::Origin, o);
  else if (o && strncasecmp(o, "file:", 5) == 0) found = SearchOutward(r, name, Test::Origin, o);
  else if (scriptOpen) found = SearchOutward(r, name, Test::TopLevelOnly, nullptr);
  std::free(o);
  return found;
}

int XP_StopContextTree(ViewContext* context) {
  if (!context) return 0;
  // Children are stopped before their parent. Each is fetched by position, counted from 1, so no
  // list cursor is held across the recursive call and the hooks it runs.
  for (int i = 1;; ++i) {
    void* child = XP_ListNth(context->gridChildren, i);
    if (!child) break;
    XP_StopContextTree(static_cast<ViewContext*>(child));
  }
  if (g_services.stopLoads) g_services.stopLoads(context);
  if (context->imageGroup && g_services.interruptImages) g_services.interruptImages(context->imageGroup);
  // The children's results are dropped; only this context's own is returned.
  return g_services.interruptScripts ? g_services.interruptScripts(context) : 0;
}

bool XP_ContextTreeBusy(ViewContext* context) { return TreeAny(context, HasLoads); }

bool XP_ContextTreeActive(ViewContext* context) { return TreeAny(context, LoadsOrScripts); }

// Returns -1 for "no answer": a null context, a cell without a current entry, or a parent whose
// children all give -1. A top-level window without an entry gives 0.
int XP_ContextTreeSecurity(ViewContext* context) {
  if (!context) return -1;
  int level = 0;
  if (!CurrentEntry(context, nullptr, &level)) return context->gridParent ? -1 : 0;
  if (!context->gridChildren || !XP_ListFirst(context->gridChildren)) return level;
  // With children, only their levels count. A 0 settles it at once, 2 outranks the rest, and 1 or
  // 3 give 1: children 3 and -1 yield 1, 1 and 2 yield 2, and 2 and 0 yield 0.
  int result = -1;
  XPObjectList* cursor = context->gridChildren;
  while (void* obj = XP_ListStepObject(&cursor)) {
    int c = XP_ContextTreeSecurity(static_cast<ViewContext*>(obj));
    if (c == 0) return 0;
    if (c == 2) result = 2;
    else if ((c == 1 || c == 3) && result == -1) result = 1;
  }
  return result;
}

bool XP_FragmentTarget(ViewContext* context, URLRecord* url, int32_t* x, int32_t* y) {
  const char* current = nullptr;
  if (!CurrentEntry(context, &current, nullptr) || !current || !url || !g_services.urlParts) return false;
  const char* address = nullptr;
  // Starting at -1 makes the test for 0 below fail if the hook leaves either value unset.
  int method = -1, reload = -1;
  if (!g_services.urlParts(url, &address, &method, &reload)) return false;
  if (!address || !std::strchr(address, '#') || method != 0 || reload != 0) return false;
  if (!g_services.fragmentPosition || !g_services.fragmentPosition(context, url, x, y)) return false;
  // Recorded only once the position is found, so a refused request leaves no visit from here.
  if (g_services.recordVisit) g_services.recordVisit(url);
  return true;
}

char* XP_OriginOf(const char* address) {
  if (!address) return nullptr;
  // "wysiwyg://N/address": the address after the first "/" past position 10.
  if (strncasecmp(address, "wysiwyg:", 8) == 0) {
    // The search starts at position 10, so the text must be longer than that. Nested wrappers are
    // unwrapped by the recursion.
    if (std::strlen(address) <= 10) return nullptr;
    const char* slash = std::strchr(address + 10, '/');
    return slash ? XP_OriginOf(slash + 1) : nullptr;
  }
  const char* p = address;
  while (*p && *p != ':' && *p != '/' && *p != '?' && *p != '#') ++p;
  // The colon must come before any "/", "?" or "#" and may not be first, so a relative address
  // like "a/b:c" has no origin.
  if (*p != ':' || p == address) return nullptr;
  // Counts the colon too.
  size_t len = static_cast<size_t>(p - address) + 1;
  if (p[1] == '/' && p[2] == '/') {
    const char* h = p + 3;
    // Skip "user:password@" and stop at the path.
    const char* end = h;
    while (*end && *end != '/' && *end != '?' && *end != '#') ++end;
    // Looks only as far as the end of the host part, so an "@" in the path or query is not taken
    // for the end of a user name.
    const char* at = static_cast<const char*>(std::memchr(h, '@', static_cast<size_t>(end - h)));
    size_t schemeLen = len;
    const char* hostStart = at ? at + 1 : h;
    size_t hostLen = static_cast<size_t>(end - hostStart);
    // Scheme with colon, "//", host and terminator: for "http:" and "h:80" that is 5 + 2 + 4 + 1 =
    // 12 bytes.
    char* out = static_cast<char*>(std::malloc(schemeLen + 2 + hostLen + 1));
    if (!out) return nullptr;
    std::memcpy(out, address, schemeLen);
    std::memcpy(out + schemeLen, "//", 2);
    std::memcpy(out + schemeLen + 2, hostStart, hostLen);
    out[schemeLen + 2 + hostLen] = 0;
    return out;
  }
  // Without "//" just the scheme and its colon remain: "mailto:x" gives "mailto:".
  char* out = static_cast<char*>(std::malloc(len + 1));
  if (!out) return nullptr;
  std::memcpy(out, address, len);
  out[len] = 0;
  return out;
}

bool XP_OriginsMatch(const char* a, const char* b) {
  // A missing origin matches nothing, not even another missing one.
  if (!a || !b) return false;
  if (strncasecmp(a, "file:", 5) == 0 && strncasecmp(b, "file:", 5) == 0) return true;
  if (strcasecmp(a, b) == 0) return true;
  const char* ha = HostOf(a);
  const char* hb = HostOf(b);
  return ha && hb && SameScheme(a, b) && strcasecmp(ha, hb) == 0;
}
