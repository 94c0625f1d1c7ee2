// What the frames give the document view, the mail windows and the shell:
// the stop command, the chrome's focus, and what windows hear of loads.
#pragma once

#include <cstdint>

struct ViewContext;
struct URLRecord;

// Refreshes the stop command of the context's frame (busy or not).
void FE_RefreshStopState(ViewContext* context);
// The keyboard focus leaves the document or a text field for the window's
// chrome: the logo, else the dashboard, else the shell's current widget.
void fe_MoveFocusToChrome(ViewContext* context);

// ---- What windows hear of loads ------------------------------------------------
// The document view's operation table reports loads to the window's frame.

// A new document starts in a top-level view: its frame shows the address.
void fe_AnnounceURLLoading(ViewContext* context, URLRecord* url);
// The status line of the context's window (nothing for a window being taken
// down).
void fe_ShowFrameStatus(ViewContext* context, const char* text);
// The X operation table's progress slots (37, 43 to 45, 55, 56).
void fe_SetProgressPercentSlot(ViewContext* context, int32_t percent);
void fe_BeginTransferSlot(ViewContext* context, URLRecord* url, int32_t length);
void fe_EndTransferSlot(ViewContext* context, URLRecord* url, int32_t status, int32_t length);
void fe_UpdateTransferSlot(ViewContext* context, URLRecord* url, int32_t soFar, int32_t bytes, int32_t total);
int fe_UpdateStopButtonSlot(ViewContext* context);
void fe_AllTransfersCompleteSlot(ViewContext* context);
// Asks for a file (with a format menu) and saves the request there, shown
// in a download window; takes the caller's reference (the view's Shift-click).
void fe_SaveURLWithPrompt(ViewContext* context, URLRecord* url);
