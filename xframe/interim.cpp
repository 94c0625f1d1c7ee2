// Interim frame layer. The real frames build browser, mail, editor and
// dialog windows with menus and toolbars and run every command by name.
// Until then a browser request gets the least window: a TopLevelShell
// "Skeinwalk" with an empty drawing area, whose context answers remote
// control and whose close runs the shell's last-window path. Other kinds
// make no window and say so; the dispatch knows only "exit" and "quit";
// a charset change has no document to show again.
#include <Xm/DrawingA.h>
#include <Xm/Protocols.h>
#include <Xm/Xm.h>

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xframe/xframe.h"

namespace {

void CloseRequested(Widget shell, XtPointer closure, XtPointer) {
  fe_LastWindowClosed(shell, static_cast<ViewContext*>(closure));
}

bool g_exiting = false;

}  // namespace


__attribute__((weak)) ViewContext* fe_MakeFrameOfType(Widget toplevel, ViewContext*, URLRecord*,
                                                      const char* name, int kind, int, WindowChrome*) {
  if (kind != 0) {
    fprintf(stderr, "%s: no window of kind %d yet\n", fe_ProgramName(), kind);
    return nullptr;
  }
  Display* dpy = XtDisplay(toplevel);
  Widget shell = XtVaAppCreateShell("Skeinwalk", "Corvanis", topLevelShellWidgetClass, dpy, XmNdeleteResponse,
                                    XmDO_NOTHING, XmNtitle, "Corvanis", nullptr);
  Widget area = XtVaCreateManagedWidget("drawingArea", xmDrawingAreaWidgetClass, shell, XmNwidth, 640, XmNheight,
                                        480, nullptr);
  auto* context = static_cast<ViewContext*>(calloc(1, sizeof(ViewContext)));
  auto* fe = static_cast<FrontEndViewData*>(calloc(1, sizeof(FrontEndViewData)));
  if (!context || !fe) {
    free(context);
    free(fe);
    XtDestroyWidget(shell);
    return nullptr;
  }
  context->type = VC_Browser;
  context->feData = fe;
  context->ops = fe_GetContextFuncTable();
  context->convertPixX = context->convertPixY = 1;
  context->layoutScale = 1.0;
  if (name) context->name = strdup(name);
  fe->shell = shell;
  fe->drawingArea = area;
  Atom wmDelete = XmInternAtom(dpy, const_cast<char*>("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(shell, wmDelete, CloseRequested, context);
  XtRealizeWidget(shell);
  fe_AddLiveContext(context);
  fe_windowCount++;
  fe_RemoteServeShell(context);
  XtPopup(shell, XtGrabNone);
  return context;
}

static void ExitNow(XtPointer, XtIntervalId*) { exit(0); }

__attribute__((weak)) void fe_AppExit() {
  if (g_exiting) return;
  g_exiting = true;
  // Closing every window is the frames' work. The exit waits for the main
  // loop's next turn, so that the command or signal that asked for it is
  // answered first; exit runs the shell's exit handler, which writes the
  // stores and removes the lock.
  Widget top = fe_TopLevelShell();
  if (top)
    XtAppAddTimeOut(XtWidgetToApplicationContext(top), 0, ExitNow, nullptr);
  else
    exit(0);
}

__attribute__((weak)) void VOR_App_ExitRequest(int) { fe_AppExit(); }

__attribute__((weak)) int fe_FrameCommandDispatch(Widget, XEvent*, char** args, int count) {
  int i = 0;
  if (i < count && (strcasecmp(args[i], "vorDoCommand") == 0 || strcasecmp(args[i], "vorDoCmd") == 0)) ++i;
  if (i >= count) return -1;
  if (strcasecmp(args[i], "exit") == 0 || strcasecmp(args[i], "quit") == 0) {
    fe_AppExit();
    return 0;
  }
  fprintf(stderr, "%s: no command \"%s\" yet\n", fe_ProgramName(), args[i]);
  return -1;
}

// No document is shown yet, so there is nothing to show again in another
// charset; the chrome record keeps what the caller put in it.
__attribute__((weak)) void FE_ChangeDocumentEncoding(ViewContext*, int) {}
__attribute__((weak)) void FE_ReadWindowChrome(ViewContext*, WindowChrome*) {}

// No file-selection dialog yet: every request is a cancelled dialog.
__attribute__((weak)) int FE_BrowseForFile(ViewContext*, const char*, const char*, bool, bool, FE_FileCallback,
                                            void*) {
  return -1;
}

// ---- Until frames exist -------------------------------------------------------
// The frame classes will map contexts to their frames, give a frame's main
// view and context, stop the loads of a window tree through the network
// library and show the about page. Until then no context has a frame, and
// stopping and the about page only say they cannot run.

#include "xframe/command.h"
#include "xframe/view.h"
#include "runtime/xp_list.h"

__attribute__((weak)) VOR_Frame* VOR_FrameForContext(ViewContext*) { return nullptr; }
__attribute__((weak)) VOR_View* fe_FrameMainView(VOR_Frame*) { return nullptr; }
__attribute__((weak)) ViewContext* fe_FrameContext(VOR_Frame*) { return nullptr; }

__attribute__((weak)) bool fe_ContextTreeActive(ViewContext* context) {
  if (!context) return false;
  if (context->feData && (context->feData->busy || context->feData->loadCount > 0)) return true;
  XPObjectList* cursor = context->gridChildren;
  while (auto* cell = static_cast<ViewContext*>(XP_ListStepObject(&cursor)))
    if (fe_ContextTreeActive(cell)) return true;
  return false;
}

__attribute__((weak)) void fe_StopContextLoads(ViewContext*) {
  fprintf(stderr, "%s: stopping loads is not built yet\n", fe_ProgramName());
}

__attribute__((weak)) void fe_ShowAboutPage(ViewContext*) {
  fprintf(stderr, "%s: no about page yet\n", fe_ProgramName());
}
