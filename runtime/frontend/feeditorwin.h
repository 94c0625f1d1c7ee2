// Filled in the program by xeditor/xeframe.cpp, xeditor/xeprefsdlg.cpp and
// xeditor/xecaret.cpp.
// What the frames, dialogs, document view and composition window ask of the
// HTML editor's windows, which are built above them (xeditor): open an
// editor window, reflow an editor view, make the HTML body of a composition
// and forget its view state when the composition closes.
// The editor windows install the slots at start-up. See
// runtime/frontend/feservice.h for the pattern.
#pragma once

struct ViewContext;
struct WindowChrome;
struct URLRecord;
struct _WidgetRec;
class VOR_Frame;
class VOR_Component;
class VOR_View;
class VOR_HtmlBody;

struct FE_EditorWindowOps {
  ViewContext* (*openWindow)(_WidgetRec* parent, VOR_Frame* parentFrame, WindowChrome* chrome, URLRecord* url);
  ViewContext* (*editURL)(ViewContext* context, VOR_Frame* frame, WindowChrome* chrome, const char* address);
  ViewContext* (*editOrRaise)(ViewContext* context, VOR_Frame* frame, WindowChrome* chrome, const char* address);
  ViewContext* (*showAny)(ViewContext* context, VOR_Frame* frame, WindowChrome* chrome);
  char* (*templateLocation)(ViewContext* context);
  void (*reflowDocument)(ViewContext* context);
  void (*registerActions)();
  VOR_HtmlBody* (*newEditorBody)(VOR_Component* topComponent, _WidgetRec* parent, VOR_View* parentView,
                                 ViewContext* context);
  void (*completeMenuSpec)(void* frame, void* menuTable);
  void (*setupInputMethod)(ViewContext* context);
  void (*forgetViewState)(ViewContext* context);
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallEditorWindowOps(const FE_EditorWindowOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetEditorWindowOps();

// A new editor window on the record's address (the empty page without one),
// unless the editor is locked out or the address is an "about:" page (an
// alert on the parent frame's window). Always null: the window loads later.
ViewContext* fe_EditorOpenWindow(_WidgetRec* parent, VOR_Frame* parentFrame, WindowChrome* chrome, URLRecord* url);
// The same with an address text, from a context (and its frame).
ViewContext* fe_EditorEditURL(ViewContext* context, VOR_Frame* frame, WindowChrome* chrome, const char* address);
// Raises the editor window that shows the address (the context's own
// address without one) and answers its context, or opens one (null).
ViewContext* fe_EditorEditOrRaise(ViewContext* context, VOR_Frame* frame, WindowChrome* chrome, const char* address);
// Raises the first editor window, or opens an empty one (null).
ViewContext* fe_EditorShowAny(ViewContext* context, VOR_Frame* frame, WindowChrome* chrome);
// The new-document template's address (a copy the caller frees); when none
// is set, null after offering the editor preferences where it is entered.
char* fe_EditorTemplateLocation(ViewContext* context);
// Reflows the editor view's document to the view's new width.
void fe_EditorReflowDocument(ViewContext* context);
// The editor's actions for the application context (start-up).
void fe_EditorRegisterActions();
// The HTML editor view for a composition context in the parent widget, or
// null without one: the composition window then writes the body as plain
// text.
VOR_HtmlBody* fe_NewEditorBody(VOR_Component* topComponent, _WidgetRec* parent, VOR_View* parentView,
                               ViewContext* context);
// Once per run, fills the "toolsMenu" and "fontStyleMenu" of an HTML
// composition menu bar's table.
void fe_EditorCompleteMenuSpec(void* frame, void* menuTable);
// The input-method handling of an editor context.
void fe_EditorSetupInputMethod(ViewContext* context);
// The editor view's state of a context whose view goes (a composition's
// HTML body): its caret, timers and handlers, so that a later context at
// the same address starts afresh.
void fe_EditorForgetViewState(ViewContext* context);
