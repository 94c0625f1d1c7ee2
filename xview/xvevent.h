// Pointer and keyboard events in document views: the drawing area's X
// actions, turned into compositor events and routed to the document's layers,
// and the default actions that arm, follow and describe links. Main thread.
#pragma once

#include <cstdint>

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>

#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/feeditorview.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feframe.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/femailwin.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/feprogress.h"
#include "runtime/frontend/feregions.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/festartup.h"
#include "runtime/frontend/feviewshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"

struct LYR_Layer;
struct LYR_Event;

// Action codes and activate parameters of the front-end event record.
enum {
  FE_ACT_ARM = 1,
  FE_ACT_ACTIVATE = 3,
  FE_ACT_TRACK = 4,
  FE_ACT_EXTEND = 5,
  FE_ACT_DESCRIBE = 6,
  FE_ACT_KEY_UP_IN_TEXT = 8,
  FE_ACT_KEY_DOWN_IN_TEXT = 9,
  FE_ACT_POPUP_RELEASE = 10,
};
enum { FE_PARAM_INVALID = 0, FE_PARAM_NONE = 1, FE_PARAM_SAVE_ONLY = 2, FE_PARAM_NEW_WINDOW = 3 };

// The front-end record kept with each compositor event; its size is
// sizeof(fe_EventRecord).
struct fe_EventRecord {
  int32_t type;  // X event type, 0 when made without an event
  int32_t x, y, rootX, rootY;
  unsigned long word5;  // key state, or a button event's root window
  unsigned long word6;  // key code
  unsigned long time;   // 0 for motion
  int32_t reserved;
  int32_t parameter;  // FE_PARAM_*, activate only
  int32_t action;     // FE_ACT_*
};

// Document coordinates of a button, key or motion event.
void fe_EventLOCoords(ViewContext* context, XEvent* event, int32_t* x, int32_t* y);
// Fills the record; for the activate action the parameters are checked.
void fe_EventRecordFromX(ViewContext* context, XEvent* event, int action, String* params, Cardinal count,
                         fe_EventRecord* out);
// Shift 4, Control 2, Mod1 1, any of Mod2..Mod5 8.
int32_t fe_ScriptModifiers(unsigned int state);

// Registers the view's X actions with the application (once).
void fe_AddDocumentActions(XtAppContext app);

// The default actions, after routing; the layer is the one that took the
// event, null for a view without compositor.
void fe_ArmLinkAt(ViewContext* context, LYR_Layer* layer, LYR_Event* event);
void fe_DisarmLink(ViewContext* context, XEvent* event);
void fe_TrackArmedLink(ViewContext* context, LYR_Layer* layer, LYR_Event* event);
void fe_ActivateLinkAt(ViewContext* context, LYR_Layer* layer, LYR_Event* event);
void fe_DescribeLinkAt(ViewContext* context, LYR_Layer* layer, LYR_Event* event);

// The text that describes an element's link at a document point: the
// address to follow, the empty text for form image buttons, null for none.
const char* fe_LinkTextAt(ViewContext* context, LO_Item* element, int32_t x, int32_t y);
void fe_SetDocumentCursor(ViewContext* context, bool overLink);

// Keys held down, by key symbol; both return the old flag. Symbols above
// 65,535 are never held.
bool fe_SetKeyDown(KeySym key);
bool fe_ClearKeyDown(KeySym key);

// The process-wide link state, for tests and the selection code.
LO_Item* fe_ArmedLink();
