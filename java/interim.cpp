// Interim applet glue: the real Java integration runs applets in the virtual
// machine and drives their windows through the view's callbacks. Until it
// exists no applet element has a running applet: drawing one tells the view
// so (it stays 1 x 1), and there is no record to size, hide or free. A real
// definition takes its stand-in out of here.
#include <cstring>

#include "java/bjglue.h"
#include "layout/layout.h"

void BJ_SizeApplet(ViewContext*, LO_Item* applet, void* layoutValue) {
  if (applet && applet->type == LO_JAVA && applet->java.session)
    static_cast<BJ_AppletRecord*>(applet->java.session)->layoutValue = layoutValue;
}

void BJ_DrawApplet(ViewContext* context, LO_Item* applet, const BJ_AppletWindowCallbacks* callbacks) {
  if (!applet || applet->type != LO_JAVA || !callbacks) return;
  if (callbacks->noApplet) callbacks->noApplet(context, applet);
  applet->java.any.width = applet->java.any.height = 1;
}

void BJ_HideApplet(ViewContext*, void*, BJ_HideCallback) {}
void BJ_FreeApplet(ViewContext*, LO_Item*, BJ_HideCallback, BJ_DestroyCallback) {}
bool BJ_WindowToolkitInUse() { return false; }

// Without a virtual machine no thread or script context has a Java
// environment, and Java code runs for no script.
JRIEnv* BJ_EnvForScriptContext(ScriptContext*) { return nullptr; }
ScriptContext* BJ_ScriptContextForEnv(JRIEnv*, char** error) {
  if (error) *error = strdup("no Java virtual machine is running");
  return nullptr;
}
void* BJ_ClassLoaderForOrigin(ScriptContext*, const char*) { return nullptr; }
