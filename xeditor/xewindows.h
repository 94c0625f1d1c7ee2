// The HTML editor's windows: what other windows open them by (the table of
// runtime/frontend/feeditorwin.h, which the windows fill at start-up), and
// what the editor window library (xeditor_views) gives its own files.
#pragma once

#include <X11/Intrinsic.h>

#include "runtime/frontend/feeditorwin.h"

struct ViewContext;
class VOR_Frame;
class VOR_ToolboxItem;
class VOR_Toolbox;

// The first live context of the kind whose current address is this one.
ViewContext* fe_EditorFindContextForURL(const char* address, int kind);
// Maps and raises the context's window from a zero-delay timer.
void fe_EditorRaiseSoon(ViewContext* context);
// The normal close (with its save question), and the close without one.
void fe_EditorFrameRequestClose(ViewContext* context);
void fe_EditorFrameDestroy(ViewContext* context);
// Menus and toolbars of the context's window re-read their states.
void fe_EditorFrameChromeChanged(ViewContext* context);
// Asks about every changed editor document (quit): 0 when one answer
// cancels, else 1.
int fe_EditorSaveAllChanges();
// The formatting toolbar of an editor frame (null when it cannot be made).
VOR_ToolboxItem* fe_MakeEditorFormatToolbar(VOR_Frame* frame, VOR_Toolbox* toolbox);
