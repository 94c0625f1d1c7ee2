// Programs built without the editor windows (the lower folders' test
// programs) link these: no editor window opens, and each open says so in an
// alert and on standard error; no context is returned. The program itself
// links the real windows (xeditor_views), whose definitions replace these.
#include <cstdio>

#include "runtime/frontend/fealerts.h"
#include "shell/fe_front.h"
#include "xeditor/xeditable.h"
#include "xeditor/xewindows.h"

namespace {
void NoEditorWindow(ViewContext* context) {
  fprintf(stderr, "%s: the editor window is not built in this program\n", fe_ProgramName());
  if (context) FE_ShowAlert(context, "The editor window is not built in this program.");
}
}  // namespace

__attribute__((weak)) ViewContext* fe_EditorOpenWindow(Widget, VOR_Frame*, WindowChrome*, URLRecord*) {
  NoEditorWindow(nullptr);
  return nullptr;
}
__attribute__((weak)) ViewContext* fe_EditorEditURL(ViewContext* context, VOR_Frame*, WindowChrome*, const char*) {
  NoEditorWindow(context);
  return nullptr;
}
__attribute__((weak)) ViewContext* fe_EditorEditOrRaise(ViewContext* context, VOR_Frame*, WindowChrome*, const char*) {
  NoEditorWindow(context);
  return nullptr;
}
__attribute__((weak)) ViewContext* fe_EditorShowAny(ViewContext* context, VOR_Frame*, WindowChrome*) {
  NoEditorWindow(context);
  return nullptr;
}
__attribute__((weak)) char* fe_EditorTemplateLocation(ViewContext* context) {
  NoEditorWindow(context);
  return nullptr;
}
// Without the windows an editor view keeps its old line breaks and no
// document is changed, so nothing needs asking at quit.
__attribute__((weak)) void fe_EditorReflowDocument(ViewContext*) {}
__attribute__((weak)) int fe_EditorSaveAllChanges() { return 1; }
__attribute__((weak)) void fe_EditorRegisterActions() {}

// The HTML editor view will be the body of HTML composition windows. Until
// it is built there is none, and a composition window asked for HTML writes
// its body as plain text; no menu is completed and no input method set up.
__attribute__((weak)) VOR_HtmlBody* fe_NewEditorBody(VOR_Component*, Widget, VOR_View*, ViewContext*) {
  return nullptr;
}
__attribute__((weak)) void fe_EditorCompleteMenuSpec(void*, void*) {}
__attribute__((weak)) void fe_EditorSetupInputMethod(ViewContext*) {}
