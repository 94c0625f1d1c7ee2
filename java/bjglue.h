// The applet glue's window side: what the document view hands the Java
// integration to make, show, move and take apart the X window of an applet,
// and the applet record those calls work on. The glue holds the record's
// monitor around its calls into the callbacks; the callbacks take no locks.
#pragma once

#include <cstdint>

struct ViewContext;
struct ScriptContext;
struct RtThread;
struct JRIEnv;
union LO_Item;
struct _WidgetRec;
struct PRMonitor;

// The Java side's record of one applet (the session kept in the applet
// element): its container widget in the view, the applet's own toolkit
// widget, the element's hidden bit and the glue's monitor.
struct BJ_AppletRecord {
  _WidgetRec* container;
  _WidgetRec* appletWidget;
  uint8_t hidden;
  PRMonitor* monitor;
  void* layoutValue;  // what layout last sized the applet with
};

// The view's callbacks for the glue's draw routine, in the order it takes
// them.
struct BJ_AppletWindowCallbacks {
  // The element has no running applet: the glue then makes it 1 x 1.
  void (*noApplet)(ViewContext* context, LO_Item* applet);
  void (*fullViewSize)(ViewContext* context, int32_t* width, int32_t* height);
  _WidgetRec* (*createWindow)(ViewContext* context, LO_Item* applet, int32_t x, int32_t y, int32_t width,
                              int32_t height);
  _WidgetRec* (*appletWindow)(ViewContext* context, BJ_AppletRecord* record);
  void (*showWindow)(ViewContext* context, BJ_AppletRecord* record);
  void (*moveWindow)(ViewContext* context, _WidgetRec* container, int32_t x, int32_t y);
  void (*setMapped)(ViewContext* context, _WidgetRec* container, bool mapped);
};
using BJ_HideCallback = void (*)(ViewContext* context, BJ_AppletRecord* record, _WidgetRec* container);
using BJ_DestroyCallback = void (*)(ViewContext* context, BJ_AppletRecord* record, _WidgetRec* widget);

// Stores layout's value in the applet's record.
void BJ_SizeApplet(ViewContext* context, LO_Item* applet, void* layoutValue);
// Draws the applet through the callbacks (making its window the first time).
void BJ_DrawApplet(ViewContext* context, LO_Item* applet, const BJ_AppletWindowCallbacks* callbacks);
// Hides the applet of the session record with the callback.
void BJ_HideApplet(ViewContext* context, void* session, BJ_HideCallback hide);
// Stops the element's applet: hides it and destroys its widgets.
void BJ_FreeApplet(ViewContext* context, LO_Item* applet, BJ_HideCallback hide, BJ_DestroyCallback destroy);
// Whether the virtual machine draws with its own window toolkit.
bool BJ_WindowToolkitInUse();
// True unless Java is switched off by preference or failed to start.
bool BJ_JavaAllowed();

// ---- What document scripting asks of the integration --------------------------
// The Java environment for scripts of the context, or none.
JRIEnv* BJ_EnvForScriptContext(ScriptContext* cx);
// The script context Java code of the environment runs for; none with a new
// error text (malloc'ed) when it has none.
ScriptContext* BJ_ScriptContextForEnv(JRIEnv* env, char** error);
// A class loader whose classes carry the origin's security, or none.
void* BJ_ClassLoaderForOrigin(ScriptContext* cx, const char* origin);
// Visits each principal of a corvanis/security/Principal array (its text,
// whether it is a codebase); their number, or -1 for anything else.
int32_t BJ_PrincipalList(JRIEnv* env, void* javaPrincipals,
                         void (*visit)(const char* text, bool codebase, void* closure), void* closure);
// A new global reference to a Principal array of the texts (codebase or
// certificate principals), or null; dropped with BJ_DropPrincipalArray from
// any thread.
void* BJ_PrincipalArray(JRIEnv* env, int32_t count, const char* const* texts, const uint8_t* codebase);
void BJ_DropPrincipalArray(void* javaPrincipals);
// The class principals of the Java caller at that depth (a local
// reference), or null with no exception left pending.
void* BJ_CallerPrincipals(JRIEnv* env, int32_t depth);
// The table of the calls above that the program gives document scripting.
struct LkJavaGlue;
const LkJavaGlue* BJ_ScriptGlue();
