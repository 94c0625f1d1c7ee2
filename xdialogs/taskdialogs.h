// The dialogs a browser window opens for a task: find in the page, open a
// location, print set-up; and the synchronous transfers printing and saving
// wait on. Main thread only.
#pragma once

#include <cstddef>

#include <X11/Intrinsic.h>

#include "runtime/viewcontext.h"

struct URLRecord;
struct XLATE_PrintSetup;
union LO_Item;

// One per window, made on the first find and kept in its front-end data.
struct FindState {
  ViewContext* owner;
  ViewContext* target;  // the frame cell searched
  unsigned char caseSensitive;
  unsigned char backwards;
  char* text;  // in the window's charset; null when none
  Widget dialog, field, caseToggle, backwardsToggle;
  LO_Item* startElement;
  int32_t startOffset;
  LO_Item* endElement;
  int32_t endOffset;
};

enum { FIND_Found = 0, FIND_NotFound = 1, FIND_Declined = 2, FIND_NothingToFind = 5 };

// fe_OpenFindDialog: runtime/frontend/fewindows.h.
int fe_FindNext(FindState* find);
void fe_SyncFindState(FindState* find);
void fe_ForgetFindContext(ViewContext* context);
// The window's record, or null before its first find.
FindState* fe_FindStateOf(ViewContext* context);

// The location text as it is opened: no blanks around it, only its first
// line, tabs, vertical tabs and form feeds as spaces, at most size - 1
// characters. destination may be text.
void fe_CleanLocationText(char* destination, const char* text, size_t size);
// where: 0 a browser window, 17 an editor window; anything else, or a null
// address, opens nothing.
void fe_OpenLocationIn(ViewContext* context, const char* address, int where);
// The last location opened from the dialog (owned here), or null.
const char* fe_LastOpenedLocation();
void fe_SetLastOpenedLocation(const char* address);
// The modal open-file chooser ("Open File", the last opened location
// suggested); the chosen file opens in a window of the context's kind
// (browser or editor; other kinds open nothing).
void fe_OpenFileDialog(ViewContext* context);

// fe_PrintSetupDialog: runtime/frontend/fewindows.h.
// The converter's defaults with the print preferences: reverse order,
// colour, landscape, and the paper by "print.print_paper_size" (0 letter,
// 1 legal, 2 executive, 3 A4 at 589 x 833 points).
void fe_InitPrintSetup(XLATE_PrintSetup* setup);
// Whether the last print went to a file, and to which (owned here).
bool fe_PrintToFile();
const char* fe_PrintFileName();

// Synchronous transfers: the window goes busy and pending; the waiter spins
// the main loop until the exit routine reports.
void fe_BeginSynchronousTransfer(ViewContext* context, Widget widget, const char* text);
int fe_WaitSynchronousTransfer(ViewContext* context);
void fe_SynchronousTransferExit(URLRecord* url, int status, ViewContext* context);
void fe_ContextLoadFinished(ViewContext* context);
// Loads the request into the context with the output format as a
// synchronous transfer and waits for its end: the load's status, or the
// negative start status at once. The converter data becomes the request's
// owner data for the stream maker. The caller keeps its reference.
int fe_LoadURLSynchronously(ViewContext* context, Widget widget, const char* text, URLRecord* url, int32_t format,
                            void* converterData);
