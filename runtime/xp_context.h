// The window-context registry: every ViewContext of the process in one list,
// every frame cell also in its parent's child list, and the named-window
// lookup that resolves link, form and window.open targets, refusing frames
// of other windows whose documents come from another origin.
//
// The registry lives at the bottom of the tree, so what it needs of history,
// the network library, images, scripting and preferences comes through a
// table of services that start-up installs (XP_SetContextServices). A
// missing service answers "nothing there": no current document, no loads,
// nothing to stop, and validate_origin true. Main thread only.
#pragma once

#include <cstdint>

#include "runtime/viewcontext.h"

struct XPContextServices {
  // The current session-history entry of the context: true with its address
  // (may be null) and security level (0 insecure, 1..3 encrypted).
  bool (*currentEntry)(ViewContext* context, const char** address, int* securityLevel);
  // The origin a script set for the context's window (document.domain), or
  // null when none was set.
  const char* (*scriptSetOrigin)(ViewContext* context);
  // A boolean preference, with the value to use when it is missing.
  bool (*boolPref)(const char* name, bool missing);
  // Stopping: the context's network loads, its image group's requests and
  // its scripts (whose result XP_StopContextTree returns).
  void (*stopLoads)(ViewContext* context);
  void (*interruptImages)(void* imageGroup);
  int (*interruptScripts)(ViewContext* context);
  // Loads of the context: active or waiting (busy), and scripts running.
  bool (*hasLoads)(ViewContext* context);
  bool (*scriptRunning)(ViewContext* context);
  // The request's address, method and reload method.
  bool (*urlParts)(URLRecord* url, const char** address, int* method, int* reloadMethod);
  // Layout: the anchor position when the address is the document shown.
  bool (*fragmentPosition)(ViewContext* context, URLRecord* url, int32_t* x, int32_t* y);
  // Global history: a visit of the request's address.
  void (*recordVisit)(URLRecord* url);
};

// Installs the services (copied); null clears them.
void XP_SetContextServices(const XPContextServices* services);

void XP_ContextListAdd(ViewContext* context);
void XP_ContextListRemove(ViewContext* context);
XPObjectList* XP_AllContextsList();
bool XP_IsContextRegistered(ViewContext* context);
ViewContext* XP_ContextOfType(ViewContext* context, uint32_t type);
ViewContext* XP_SomeMainContext();
ViewContext* XP_TopContext(ViewContext* context);
bool XP_IsContextInTree(ViewContext* context, ViewContext* other);
ViewContext* XP_FindNamedContextInTree(ViewContext* context, const char* name, ViewContext* excludedChild);
// The target context, or null when a new window is to be made.
ViewContext* XP_LookupNamedContext(ViewContext* requester, const char* name, bool scriptOpen);
int XP_StopContextTree(ViewContext* context);
bool XP_ContextTreeBusy(ViewContext* context);
bool XP_ContextTreeActive(ViewContext* context);
int XP_ContextTreeSecurity(ViewContext* context);
bool XP_FragmentTarget(ViewContext* context, URLRecord* url, int32_t* x, int32_t* y);

// The origin of an address ("scheme://host:port"), as a new string, or null
// when the address has no scheme. A "wysiwyg:" address gives the origin of
// the address it wraps.
char* XP_OriginOf(const char* address);
// The origin test of two origins: both "file:", equal ignoring case, or the
// same scheme and host ignoring case.
bool XP_OriginsMatch(const char* a, const char* b);
