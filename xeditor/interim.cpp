// The editor window reflows its document to the new view width when the view
// is resized. Until it exists an editor view keeps its old line breaks.
#include "xeditor/xewindows.h"

__attribute__((weak)) void fe_EditorReflowDocument(ViewContext*) {}

// The editor windows open nothing yet and say so, in an alert on the window
// the command came from and on standard error; no context is returned.
#include <cstdio>

#include "runtime/frontend/fealerts.h"
#include "shell/fe_front.h"
#include "xeditor/xewindows.h"

namespace {
void NoEditorWindow(ViewContext* context) {
  fprintf(stderr, "%s: the editor window is not built yet\n", fe_ProgramName());
  FE_ShowAlert(context, "The editor window is not built yet.");
}
}  // namespace

__attribute__((weak)) void fe_OpenEditorWindow(ViewContext* context, VOR_Frame*, void*) { NoEditorWindow(context); }
__attribute__((weak)) ViewContext* fe_EditURLInNewWindow(ViewContext* context, VOR_Frame*, WindowChrome*, const char*) {
  NoEditorWindow(context);
  return nullptr;
}
__attribute__((weak)) ViewContext* fe_EditURLInWindow(ViewContext* context, VOR_Frame*, WindowChrome*, const char*) {
  NoEditorWindow(context);
  return nullptr;
}

// The HTML editor view will be the body of HTML composition windows. Until
// it is built there is none, and a composition window asked for HTML writes
// its body as plain text; no menu is completed and no input method set up.
#include "xeditor/xeditable.h"

__attribute__((weak)) VOR_HtmlBody* fe_NewEditorBody(VOR_Component*, Widget, VOR_View*, ViewContext*) {
  return nullptr;
}
__attribute__((weak)) void fe_EditorCompleteMenuSpec(void*, void*) {}
__attribute__((weak)) void fe_EditorSetupInputMethod(ViewContext*) {}
