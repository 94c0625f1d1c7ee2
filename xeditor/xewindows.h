// The HTML editor's windows as other windows open them.
#pragma once

#include "shell/fe_entry.h"

class VOR_Frame;

// The editor with its default start.
void fe_OpenEditorWindow(ViewContext* context, VOR_Frame* frame, void* unused);
// A new editor window on the address; its context, or null.
ViewContext* fe_EditURLInNewWindow(ViewContext* context, VOR_Frame* parent, WindowChrome* chrome, const char* address);
// Reflows the editor view's document to the view's new width.
void fe_EditorReflowDocument(ViewContext* context);
// Brings forward the editor window showing the address, or opens one.
ViewContext* fe_EditURLInWindow(ViewContext* context, VOR_Frame* top, WindowChrome* chrome, const char* address);
