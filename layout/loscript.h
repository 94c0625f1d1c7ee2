// What document scripting calls of layout: the layout lock, the end of a
// script block and the teardown of a window's document. Scripting sits beside
// layout and layout calls it, so these few calls are resolved by the
// program's link rather than by a library dependency.
#pragma once

struct ViewContext;

// The re-entrant "layout-lock".
void LO_AcquireLayoutLock();
void LO_ReleaseLayoutLock();

// Scripting reports that a block's code ran (or could not run).
void LO_ScriptDone(ViewContext* context, int ran);

// Frees the layout of the context's document.
void LO_DestroyDocumentLayout(ViewContext* context);
