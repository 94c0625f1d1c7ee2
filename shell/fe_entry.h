// The front end's entry points that back-end code calls directly (besides the
// ViewContextOps slots and the service tables of runtime/frontend/): host
// lookups, charsets, identity, windows and the progress window, regions,
// mail windows, frame cells and the editor view.
//
// Every layer may include this header; it names no X type. The definitions
// live in the shell and the X front end; unit tests of lower folders supply
// doubles for the ones they reach. What only the X front end calls of the
// shell is in shell/fe_front.h, what one front-end folder gives the others in
// that folder's headers.
#pragma once

#include <cstdint>

#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/viewcontext.h"

struct hostent;

// ---- Form widgets of the document view -----------------------------------------
// Press, focus, blur (without an element: the window's blur event), select
// all text of, refresh from its value, or submit the form of a form element's
// widget.
void fe_ClickFormWidget(ViewContext* context, LO_Item* element);
void fe_FocusFormWidget(ViewContext* context, LO_Item* element);
void fe_BlurFormWidget(ViewContext* context, LO_Item* element);
void fe_SelectFormText(ViewContext* context, LO_Item* element);
void fe_RefreshFormWidget(ViewContext* context, LO_Item* element);
void fe_SubmitFormOf(ViewContext* context, LO_Item* element);
// Layout throws a form value away: its widget record and widgets go.
struct LO_FieldValue;
void fe_FreeFormWidgetData(ViewContext* context, LO_FieldValue* value);

// ---- Host lookups -----------------------------------------------------------

// Waiting status of an asynchronous lookup.
inline constexpr int FE_HOST_LOOKUP_WAIT = -248;
// Looks up the host of "user@host:port" for the connection key. Returns -248
// while the helper works on it; otherwise *entry is set when an address is
// known (null when not) and the result is 0 or 1 on success, a negative
// status on failure. The entry stays valid until the next lookup.
int FE_AsyncHostLookup(ViewContext* context, const char* host, hostent** entry, int32_t key);
// The same call under the name the network library's Parts use.
int FE_LookupHost(ViewContext* context, const char* host, hostent** entry, int32_t key);
// Drops the pending lookup of the key; the helper's answer, or 0.
int FE_AbortHostLookup(ViewContext* context, int32_t key);

// ---- Charsets ---------------------------------------------------------------

// The document CharsetID of the context: its CharsetInfo document charset when
// non-zero, else the one in its front-end data, else the start-up default
// (locale and preferences); with no context the default. May carry 0x800.
int16_t FE_DocCharsetOf(ViewContext* context);
// The locale's CharsetID for kinds 1 and 2; 0 for any other kind.
int16_t FE_LocaleCharsetID(int kind);
// The locale charset's name chosen at start-up (static text).
const char* FE_LocaleCharsetText();
// Shows the window's document again in another charset (the frame's
// "changeDocumentEncoding" command).
void FE_ChangeDocumentEncoding(ViewContext* context, int charsetId);

// ---- Identity ---------------------------------------------------------------

const char* FE_IdentityEmail();
const char* FE_IdentityFullName();
const char* FE_IdentityOrganization();
const char* FE_SignatureText();

// ---- Windows and loads --------------------------------------------------------

// How a new window should look (window.open features and the like): what
// scripts and the back end ask of a window, and what a frame reads back.
struct WindowChrome {
  int32_t kind;  // not read by frames; 20 skips the browser's splash
  uint8_t showToolbar, showLocationBar, showPersonalToolbar, showDashboard, showMenubar;
  uint8_t contextSwitch;  // read back only
  uint8_t hideDecorations;
  int32_t innerWidth, innerHeight;
  int32_t outerWidth, outerHeight;
  int32_t x, y;
  uint8_t alwaysRaised, alwaysLowered, zOrderLock;
  uint8_t dependent;  // on the parent window
  uint8_t scrollBars, positionGiven, resizable, closable;
  uint8_t spareA, spareB;  // not read by frames
  uint8_t hotKeysDisabled;
  uint8_t contextFlag;                   // copied into the new window's context
  void (*closeCallback)(void* closure);  // run when the window closes
  void* closeClosure;
  uint8_t dialog;  // made as a dialog of its parent
};

// Loads the record in the context; -1 without a context.
int FE_OpenURLInContext(ViewContext* context, URLRecord* url);
// A new top-level browser window as the chrome describes, or null.
ViewContext* FE_NewWindowContext(ViewContext* parent, URLRecord* url, const char* name, WindowChrome* chrome);
// Fills the chrome record from the window.
void FE_ReadWindowChrome(ViewContext* context, WindowChrome* chrome);
// Closes the context's window (a script's window.close()).
void FE_CloseContextWindow(ViewContext* context);
// The window takes the chrome's position and sizes.
void FE_ApplyChrome(ViewContext* context, WindowChrome* chrome);
// The screen's width and height in pixels.
void FE_ScreenDimensions(ViewContext* context, int32_t* width, int32_t* height);
// Tell the window's frame whether back and forward are possible; 0 when the
// frame was told.
int FE_EnableBack(ViewContext* context);
int FE_DisableBack(ViewContext* context);
int FE_EnableForward(ViewContext* context);
int FE_DisableForward(ViewContext* context);
// Browser contexts only: replaces the pending refresh with the record's.
void FE_ScheduleRefresh(ViewContext* context, URLRecord* url);
// The context loads are grouped by: the argument itself.
ViewContext* FE_TopContext(ViewContext* context);
// The one window-less context, made on first use; null when out of memory.
ViewContext* FE_BackgroundContext();
// True when the profile lock was declined: named databases stay closed.
bool fe_DatabasesLockedOut();
// Starts telnet (1), tn3270 (2) or rlogin (3) from the resource templates.
void FE_StartRemoteTerminal(ViewContext* context, int kind, const char* host, const char* port, const char* user);

// ---- Progress window --------------------------------------------------------
// Every call but New does nothing without a window.

struct FE_ProgressWindow;
FE_ProgressWindow* FE_ProgressWindowNew(ViewContext* context, int flags);
void FE_ProgressWindowOnCancel(FE_ProgressWindow* window, void (*callback)(void*), void* closure);
void FE_ProgressWindowShow(FE_ProgressWindow* window);
void FE_ProgressWindowHide(FE_ProgressWindow* window);
void FE_ProgressWindowFree(FE_ProgressWindow* window);
void FE_ProgressWindowTitle(FE_ProgressWindow* window, const char* text);
void FE_ProgressWindowLine1(FE_ProgressWindow* window, const char* text);
void FE_ProgressWindowLine2(FE_ProgressWindow* window, const char* text);
void FE_ProgressWindowText(FE_ProgressWindow* window, const char* text);
void FE_ProgressWindowRange(FE_ProgressWindow* window, int32_t minimum, int32_t maximum);
void FE_ProgressWindowValue(FE_ProgressWindow* window, int32_t value);
void FE_ProgressWindowAttach(ViewContext* context, FE_ProgressWindow* window);

// ---- Roaming conflict dialog ------------------------------------------------
// answer(closure, a): a is 0 for the first button, 1 for the second, with bit
// 31 set when "Apply this decision to remaining items." is on.

void FE_ShowLIConflictDialog(void (*answer)(void* closure, int32_t a), void* closure, const char* title,
                             const char* message, const char* first, const char* second);

// ---- Network configuration ----------------------------------------------------

// Null-terminated list of the encoding filters' suffixes (".gz"), or null.
const char* const* fe_EncodingFilterSuffixes();

// ---- File selection -----------------------------------------------------------

using FE_FileCallback = void (*)(ViewContext* context, char* path, void* closure);
// A modal file-selection dialog: when a path is chosen, callback(context, path,
// closure) runs before this returns and owns the path (free); nothing is called
// when the dialog is cancelled, and the answer is then negative.
int FE_BrowseForFile(ViewContext* context, const char* prompt, const char* defaultName, bool mustExist, bool directory,
                     FE_FileCallback callback, void* closure);

// ---- Document fonts and the editor view's geometry ------------------------------

// Frees the document font cached in a text attribute and clears its feFont.
struct LO_TextStyle;
void fe_ReleaseTextAttrFont(ViewContext* context, LO_TextStyle* attr);
// The editor view's scroll position and size.
void FE_EditorViewGeometry(ViewContext* context, int32_t* x, int32_t* y, int32_t* width, int32_t* height);

// ---- Regions (X regions; main thread or under the compositor's monitor) ----
// The handle is the X library's Region, named here without the X headers.

struct _XRegion;
using LYR_Region = _XRegion*;
// Top, left, bottom, right; right and bottom exclusive.
struct LYR_Rect {
  int32_t top, left, bottom, right;
};
using FE_RgnRectFn = void (*)(void* closure, const LYR_Rect* rect);

LYR_Region FE_RgnNew();
void FE_RgnFree(LYR_Region region);
// Coordinates are cut to 16 bits, as the X library keeps them.
LYR_Region FE_RgnFromRect(const LYR_Rect* rect);
// Copies source into destination, made when null; null when that fails.
LYR_Region FE_RgnDup(LYR_Region source, LYR_Region destination);
void FE_RgnAnd(LYR_Region a, LYR_Region b, LYR_Region destination);
void FE_RgnOr(LYR_Region a, LYR_Region b, LYR_Region destination);
void FE_RgnMinus(LYR_Region a, LYR_Region b, LYR_Region destination);
int FE_RgnIsVoid(LYR_Region region);
void FE_RgnBounds(LYR_Region region, LYR_Rect* out);
void FE_RgnShift(LYR_Region region, int32_t dx, int32_t dy);
// Each box in stored order; nothing for an empty region.
void FE_RgnVisitRects(LYR_Region region, FE_RgnRectFn function, void* closure);

// --- Mail and news windows ---------------------------------------------------
// Change notices of a mail pane, forwarded to the pane's front-end view;
// asynchronous is false while a user command of the pane makes the change.
class MSG_Pane;
void FE_NotifyPaneChange(MSG_Pane* pane, bool asynchronous, int32_t code, uintptr_t value);
void FE_ListChangeStarting(MSG_Pane* pane, bool asynchronous, int32_t code, int32_t first, int32_t count);
void FE_ListChangeFinished(MSG_Pane* pane, bool asynchronous, int32_t code, int32_t first, int32_t count);
// The new-mail indicator's state: 0 new mail, 1 none, 2 unknown.
void FE_BiffStateChanged(int32_t state);
// Runs the program ZQ_MSG_DELIVERY_HOOK names (read once) with the message
// file as its only argument: 0 when no hook is set, 1 when it exited 0 (it
// delivered the message), -1 after an alert otherwise.
int FE_RunDeliveryHook(ViewContext* context, const char* messageFile);
class MSG_FolderInfo;
// Asks, over the context's window, whether to fetch all of a newsgroup's
// new headers or at most "news.max_articles": true for OK, with
// *downloadAll set from the choice; false without a window.
bool FE_PromptNewsDownload(ViewContext* context, int32_t headerCount, bool* downloadAll, MSG_FolderInfo* newsgroup);
// The one mail master, the same at every call; made on first use (start-up
// makes it once the first windows are open).
class MSG_Master;
MSG_Master* FE_MailMaster();
// The never-shown "biff" frame (frame type 14) of the new-mail check under
// the top-level shell; its context, or null.
ViewContext* fe_MakeBiffFrame(_WidgetRec* toplevel);
// The folder window (Message Center) for mail folders, or at the first news
// server for newsgroups; the frames' window commands open it.
class VOR_Frame;
void fe_OpenFoldersWindow(_WidgetRec* toplevel, VOR_Frame* frame, void* unused);
void fe_OpenNewsgroupsWindow(_WidgetRec* toplevel, VOR_Frame* frame, void* unused);
// The Inbox in a message-list window, reused when asked, getting new
// messages when asked; its context, or null after an alert when there is
// no Inbox.
ViewContext* fe_OpenInboxWindow(_WidgetRec* parent, VOR_Frame* parentFrame, WindowChrome* chrome, bool reuse,
                                bool getNewMail);
// Kinds 1 and 2 of the frame factory: the window a mail or news URL wants
// (the folder window, or a message-list window on the URL's folder that
// honours "mailnews.reuse_thread_window"); without a URL the Inbox's
// (kind 1) or the news folders' (kind 2). The window's context, or null.
ViewContext* fe_MakeMailFrame(_WidgetRec* toplevel, const char* url, int kind);
// Free bytes of the file system holding the path, in 64 bits; 1 GiB when
// it cannot be asked.
int64_t FE_BytesFreeOnDisk(ViewContext* context, const char* path);
// Keeps a POP3 password the user typed and the server accepted, obscured as
// given, when "mail.remember_password" or "mail.password_protect_local_cache"
// is on (the empty text otherwise), and saves the preference file.
void FE_RememberMailPassword(ViewContext* context, const char* obscuredPassword);
// A composition window over the context's window once the user's address
// passes its check; its composition pane, or null. formatFlag 2 forces
// HTML, 1 plain text, 0 follows "mail.html_compose".
void* FE_OpenComposeWindow(ViewContext* context, void* fields, const char* initialText, int formatFlag);
// A composition pane's fields changed: its view hears it and its window's
// chrome is refreshed.
void FE_ComposeFieldsChanged(MSG_Pane* pane);
// A composition pane is being destroyed (after a successful send, or by its
// window): the front end closes the composition frame that showed it.
void FE_ComposePaneDestroyed(MSG_Pane* pane);
// The pane's front-end context.
ViewContext* FE_PaneContext(MSG_Pane* pane, int flag);
// Moves the system mail spool into the destination file under the spool's
// lock files; false after telling the user why it could not.
bool fe_BuiltinMovemail(ViewContext* context, const char* spool, const char* destination);
// A new temporary name "<path>.<pid>.<n>" beside the name's path for the file
// kind (n counts up from 0 for the run); the out kind becomes 26, the kind
// whose path is the name itself. Null, the out kind untouched, on failure.
char* FE_MakeTempMailFileName(ViewContext* context, const char* name, int fileKind, int* outFileKind);

// --- Calls of the network library and the document view ----------------------
// The front end's own about: pages for the network library's about: module
// (the part after "about:"); the handle frees the text. Null when there is no
// such page.
void* fe_AboutPage(const char* name, char** text, int32_t* length, char** contentType);
void fe_FreeAboutPage(void* handle);
// Scrolls the context's document so that (x, y) is its top left corner.
void FE_ScrollDocTo(ViewContext* context, int layer, int32_t x, int32_t y);
// Moves the context's document by dx, dy from where it is scrolled now.
void FE_ScrollDocBy(ViewContext* context, int layer, int32_t dx, int32_t dy);
// With findAgain and a find record: the next match's answer (FIND_Found 0
// ..., xdialogs/taskdialogs.h). Otherwise shows the window's find dialog
// (made on first use) and answers 0.
int fe_OpenFindDialog(ViewContext* context, bool findAgain);
// The print set-up dialog of the window (the print command).
void fe_PrintSetupDialog(ViewContext* context);
// Refreshes the stop command of the context's frame (busy or not).
void FE_RefreshStopState(ViewContext* context);
// Copies the program's directory, ending in "/", into the buffer; leaves it
// empty when the directory cannot be found.
void FE_CopyProgramDir(char* buffer, size_t size);
// Realizes, maps and raises the context's top-level shell.
void fe_RaiseContextShell(ViewContext* context);
// Gives the context's window the keyboard focus.
void fe_FocusContext(ViewContext* context, void* unused);
// The keyboard focus leaves the document or a text field for the window's
// chrome: the logo, else the dashboard, else the shell's current widget.
void fe_MoveFocusToChrome(ViewContext* context);

// The download window's converter that saves a document into a file the user
// chooses (the network library registers it for mailcap's "save" types); null
// when no such stream can be made.
struct NetStream;
NetStream* fe_MakeSaveToDiskStream(int32_t format, void* closure, URLRecord* record, ViewContext* context);

// ---- Default actions of document layers --------------------------------------
struct LYR_Layer;
struct LYR_Event;
// What the view does with a mouse or key event that no script kept: arm,
// follow or describe a link, select, type. Non-zero when handled.
int FE_LayerEventDefault(ViewContext* context, LYR_Layer* layer, LYR_Event* event);

// ---- The browse commands ------------------------------------------------------
// The routines behind the browse commands of windows, actions and scripts. Each
// moves its context to the front of the recently used list first; a
// missing document or address ends in an alert, never an error result.
void fe_Back(ViewContext* context);
void fe_Forward(ViewContext* context);
void fe_Home(ViewContext* context);

// ---- What windows hear of loads ------------------------------------------------
// The document view's operation table reports loads to the window's frame.

// The X front end's slot table, the same for every X context.
const ViewContextOps* fe_GetContextFuncTable();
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

// ---- Frame cells ----------------------------------------------------------------

// The size of the window's whole view (scroll bars included), 0 when it has
// none.
void FE_GetFullViewSize(ViewContext* context, int32_t* width, int32_t* height);
// The width of a frame edge where the frameset gives none.
void FE_DefaultGridEdgeWidth(ViewContext* context, int32_t* width);
// A frame cell's window at (x, y, width, height) of the parent's view: a new
// child context that shows the entry (else the address), taking the saved
// history list (and its record) when given; scrolling 0 no, 1 yes, 2 auto.
// Null when it could not be made.
ViewContext* FE_MakeGridWindow(ViewContext* parent, ViewHistory* savedHistory, HistoryEntry* entry, int32_t x,
                               int32_t y, int32_t width, int32_t height, const char* address, const char* name,
                               int32_t scrolling, int32_t reloadMethod, bool noBorder);
// Moves and resizes a cell's window; nothing for a null context.
void FE_RestructureGridWindow(ViewContext* cell, int32_t x, int32_t y, int32_t width, int32_t height);
// Takes apart the context's frame cells (their cells first); a new document
// in the context and the context going do so.
void fe_DisposeGridCells(ViewContext* context);
// Loads the session-history entry into the context with the reload method;
// nothing for no entry or context.
void FE_LoadHistoryEntry(ViewContext* context, HistoryEntry* entry, int32_t reloadMethod);

// ---- The editor view's callbacks ----------------------------------------------
// The editor core's calls of its view (caret, view area, a loaded document);
// the editor windows define them.
// The caret at a character offset of a text element; the integer is ignored.
void FE_EditorShowTextCaret(ViewContext* context, int ignored, LO_Item* text, int32_t offset);
// Position 0 before the element, 1 after it, anything else over all of it.
void FE_EditorShowImageCaret(ViewContext* context, LO_Item* image, int position);
void FE_EditorShowElementCaret(ViewContext* context, LO_Item* element, int position);
void FE_EditorDropCaret(ViewContext* context);
// A caret position of the editor: a layout element and an offset in it.
struct EditorCaretPosition {
  LO_Item* element;
  int32_t offset;
};
// 1 with x, top and bottom filled; 0 (outputs untouched) when the position
// cannot be measured.
int FE_EditorCaretPosition(ViewContext* context, const EditorCaretPosition* position, int32_t* x, int32_t* top,
                           int32_t* bottom);
// The visible part of the view in document coordinates.
void FE_EditorViewRect(ViewContext* context, int32_t* x, int32_t* y, int32_t* width, int32_t* height);
// A new document's page data from the editor preferences.
void FE_EditorNewDocumentDefaults(ViewContext* context);
// The document is loaded: the view starts and autosave gets its period.
void FE_EditorDocumentLoaded(ViewContext* context);
