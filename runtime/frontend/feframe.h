// Filled in the program by xframe/browser.cpp, xframe/frame.cpp,
// xframe/progress.cpp and xframe/save.cpp.
// What the document view and the mail windows ask of the frame of a
// context's window, which is built above them (xframe): the stop command,
// the chrome's focus, the status line, what the window hears of loads and
// their progress, and the save-as prompt. The frames install the slots at
// start-up. See runtime/frontend/feservice.h for the pattern.
#pragma once

#include <cstdint>

struct ViewContext;
struct URLRecord;

struct FE_FrameOps {
  void (*refreshStopState)(ViewContext* context);
  void (*moveFocusToChrome)(ViewContext* context);
  void (*announceURLLoading)(ViewContext* context, URLRecord* url);
  void (*showFrameStatus)(ViewContext* context, const char* text);
  void (*setProgressPercent)(ViewContext* context, int32_t percent);
  void (*beginTransfer)(ViewContext* context, URLRecord* url, int32_t length);
  void (*endTransfer)(ViewContext* context, URLRecord* url, int32_t status, int32_t length);
  void (*updateTransfer)(ViewContext* context, URLRecord* url, int32_t soFar, int32_t bytes, int32_t total);
  int (*updateStopButton)(ViewContext* context);
  void (*allTransfersComplete)(ViewContext* context);
  void (*saveURLWithPrompt)(ViewContext* context, URLRecord* url);
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallFrameOps(const FE_FrameOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetFrameOps();

// Refreshes the stop command of the context's frame (busy or not).
void FE_RefreshStopState(ViewContext* context);
// The keyboard focus leaves the document or a text field for the window's
// chrome: the logo, else the dashboard, else the shell's current widget.
void fe_MoveFocusToChrome(ViewContext* context);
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
// 0 (the operation table's answer); -1 when no frame is there to tell.
int fe_UpdateStopButtonSlot(ViewContext* context);
void fe_AllTransfersCompleteSlot(ViewContext* context);
// Asks for a file (with a format menu) and saves the request there, shown
// in a download window; takes the caller's reference (the view's Shift-click).
void fe_SaveURLWithPrompt(ViewContext* context, URLRecord* url);
