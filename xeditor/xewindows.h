// The HTML editor's windows as other windows open them. The editor window
// library (xeditor_views) defines them; interim.cpp holds their least forms
// for programs built without the windows.
#pragma once

#include "shell/fe_entry.h"

class VOR_Frame;
class VOR_ToolboxItem;
class VOR_Toolbox;
struct URLRecord;

// A new editor window on the record's address (the empty page without one),
// unless the editor is locked out or the address is an "about:" page (an
// alert on the parent frame's window). Always null: the window loads later.
ViewContext* fe_EditorOpenWindow(Widget parent, VOR_Frame* parentFrame, WindowChrome* chrome, URLRecord* url);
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
// The first live context of the kind whose current address is this one.
ViewContext* fe_EditorFindContextForURL(const char* address, int kind);
// Maps and raises the context's window from a zero-delay timer.
void fe_EditorRaiseSoon(ViewContext* context);
// The normal close (with its save question), and the close without one.
void fe_EditorFrameRequestClose(ViewContext* context);
void fe_EditorFrameDestroy(ViewContext* context);
// Menus and toolbars of the context's window re-read their states.
void fe_EditorFrameChromeChanged(ViewContext* context);
// Reflows the editor view's document to the view's new width.
void fe_EditorReflowDocument(ViewContext* context);
// Asks about every changed editor document (quit): 0 when one answer
// cancels, else 1.
int fe_EditorSaveAllChanges();
// The editor's actions for the application context (start-up).
void fe_EditorRegisterActions();
// The formatting toolbar of an editor frame (null when it cannot be made).
VOR_ToolboxItem* fe_MakeEditorFormatToolbar(VOR_Frame* frame, VOR_Toolbox* toolbox);
