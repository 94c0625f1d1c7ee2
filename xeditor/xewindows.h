// The HTML editor's windows: what other windows open them by (the table of
// runtime/frontend/feeditorwin.h, which the windows fill at start-up), and
// what the editor window library (xeditor) gives its own files.
#pragma once

#include <cstdint>

#include <X11/Intrinsic.h>

#include "runtime/frontend/feeditorwin.h"

struct ViewContext;
class VOR_Frame;
class VOR_ToolboxItem;
class VOR_Toolbox;
struct URLRecord;

// The first live context of the kind whose current address is this one.
ViewContext* fe_EditorFindContextForURL(const char* address, int kind);
// Maps and raises the context's window from a zero-delay timer.
void fe_EditorRaiseSoon(ViewContext* context);
// The normal close (with its save question), and the close without one.
void fe_EditorFrameRequestClose(ViewContext* context);
void fe_EditorFrameDestroy(ViewContext* context);
// A load of an editor context ended: a failed one (negative status, not an
// upload) closes the window without a question once the load's alert is
// down.
void FE_EditorLoadFinished(ViewContext* context, URLRecord* url, int32_t status);
// The context of an editor window goes: a changed document that was saved
// before is saved again when autosave is on; the caret and the document go.
void fe_EditorContextClosing(ViewContext* context);
// Opens (or raises) an editor on the address from the first editor
// context, else the first main one; null without either, or when the
// window opens later.
ViewContext* fe_EditorOpenAddress(const char* address);
// Opens address (a new document without one) in an editor window of its
// own; the window opens later, so always null (xeframe.cpp).
ViewContext* fe_EditorOpenURL(ViewContext* context, VOR_Frame* frame, WindowChrome* chrome, const char* address);
// Start-up: the Java integration opens editors through fe_EditorOpenAddress.
void fe_EditorStartup();
// Menus and toolbars of the context's window re-read their states.
void fe_EditorFrameChromeChanged(ViewContext* context);
// Asks about every changed editor document (quit): 0 when one answer
// cancels, else 1.
int fe_EditorSaveAllChanges();
// The formatting toolbar of an editor frame (null when it cannot be made).
VOR_ToolboxItem* fe_MakeEditorFormatToolbar(VOR_Frame* frame, VOR_Toolbox* toolbox);
