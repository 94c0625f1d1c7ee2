// Applets and other Java objects of pages: the record that ties a layout
// Java element to its Java side, the attribute list Java gets, and the
// calls of layout, the view, printing and the windows into it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "java/bjglue.h"

struct ViewContext;
union LO_Item;

enum { BJ_APPLET_CREATED = 0, BJ_APPLET_INITIALISED, BJ_APPLET_RUNNING, BJ_APPLET_STOPPED, BJ_APPLET_STALE };

// One per Java element (the element's session); the window part comes first
// so that the view reaches it as a BJ_AppletRecord.
struct BJ_AppletData {
  BJ_AppletRecord window;
  int32_t state;
  char* baseAddress;
  int32_t reloadMethod;
  ViewContext* context;
  ViewContext* topContext;
  int32_t documentId;
  bool mayScript;
  bool inCall;
  int16_t elementIndex;
  int32_t kind;
  uint16_t generation;
};

// The attribute list of an element, in order; *fixed counts the entries
// before the PARAMs.
std::vector<std::string> BJ_AppletAttributes(const LO_Item* applet, int* fixed);
// Makes the element's record (starting Java first when it has not run);
// none when Java does not run or the element names no class.
void BJ_CreateApplet(LO_Item* applet, ViewContext* context, int32_t reloadMethod);
// The record's kind-3 text for layout (a new copy; empty when none).
char* BJ_AppletText(LO_Item* applet);
void BJ_PrintApplet(void* record, void* printData);
// Layout's freer of a kept record: the applet stops and goes, with its
// window. BJ_DropSavedApplet is the same for layout's embed data list.
void BJ_FreeSavedApplet(ViewContext* context, void* record);
void BJ_DropSavedApplet(void* record);
// The applet record an id names, or null for any other record.
BJ_AppletData* bj_AppletFor(int32_t id);
void BJ_IconifyApplets(ViewContext* context);
void BJ_UniconifyApplets(ViewContext* context);
void BJ_ContextGoing(ViewContext* context);
// The applet's Java object (a handle of the calling thread's current
// native scope), or null while it is not loaded or the record is stale.
void* BJ_AppletObject(LO_Item* applet);
// The JSObject of a browser window's script window object (a handle of the
// calling runtime thread's current native scope), or null when the window
// has none or Java is not available to scripts. Takes the script lock.
void* BJ_WindowJavaObject(ViewContext* context);
// The same for the window of an applet with MAYSCRIPT (from any Java
// thread: env is its environment, the handle one of that thread); null for
// an applet without it or without a live record.
void* BJ_AppletWindowObject(JRIEnv* env, void* applet);
