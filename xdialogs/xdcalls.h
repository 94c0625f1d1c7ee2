// What the X front end's windows and the shell call of the dialogs: error
// boxes and questions on a widget, errno messages, captured output, the
// user's names, the writable check, the open-location, print and save-as
// dialogs, the bookmark and history glue the document view and the windows
// reach, and the installers of the dialogs' service slots. Names no X type.
#pragma once

#include <cstdint>

#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fehistory.h"

struct ViewContext;
struct _WidgetRec;
struct URLRecord;
struct HistoryEntry;
struct BMK_OldEntry;

// The showAlert slot: a non-modal alert on the context's window.
void fe_AlertOnContext(ViewContext* context, const char* text);
// Error box on the widget's shell.
void fe_ShowErrorDialog(_WidgetRec* widget, const char* text);
void fe_ShowErrorDialogModal(_WidgetRec* widget, const char* text);
// An error box telling errno, after the leading text when given.
void fe_ShowErrnoMessage(ViewContext* context, const char* lead);
void fe_ShowErrnoMessageOnWidget(_WidgetRec* widget, const char* lead);
// The text such a box shows, for an error number (at most size bytes).
void fe_ErrnoMessageText(int error, const char* lead, char* out, int size);
// A plain non-modal message (nothing for a null or notifier context).
void fe_ShowMessagePopup(ViewContext* context, const char* text);
// Output that child processes wrote, in a box named after which streams the
// program captures.
void fe_ShowCapturedOutput(ViewContext* context, const char* text);
// Takes down the menus the context's window has posted.
void fe_TakeDownMenus(ViewContext* context);
// "host:port - [JavaScript Application]" for a dialog a script raised; new
// string or null.
char* fe_ScriptDialogTitle(ViewContext* context);

// Login and full name, both new strings the caller frees. The login is the
// effective user's; unless effectiveOnly, LOGNAME or USER may name another
// whose password entry then gives the full name.
void fe_LookupUserNames(char** login, char** fullName, bool effectiveOnly);
// The full name in a password comment: up to the first ",", its first "&"
// replaced by the login with a capital first letter ("&" alone for none).
char* fe_FullNameFromComment(const char* comment, const char* login);
// Whether a file may be written: its directory readable and writable, the
// file too when it exists (and not a directory when rejectDirectory).
bool fe_CheckWritable(const char* path, bool rejectDirectory, bool mustExist);
// The open-location dialog ("openURLDialog") of the context's window.
void fe_OpenPageDialog(ViewContext* context);
// Prints the request as PostScript into the file, or through the print
// command ("print.print_command") when toFile is false; no dialog is shown.
// A failure (no file or command, an unopenable output, a write or command
// that fails) is reported to the user.
void fe_PrintDocument(ViewContext* context, URLRecord* request, bool toFile, const char* file);
// The address of the context's current history entry, or null.
const char* fe_HistoryCurrentAddress(ViewContext* context);
// The base name a save-as chooser offers for an address or path (a new
// string, "" when there is none): "d/my file.htm?x" offers "my_file.htm".
char* fe_SuggestedSaveName(const char* suggestion);
// ---- File choosers -----------------------------------------------------------------
// The window's modal save-as (or open) chooser: the title (null: "Open
// File"), the suggested name or address, whether the file must exist, and
// with format non-null a format menu whose choice (2 text, 4 source, 6
// PostScript) comes back there. The chosen path (owned by the caller) or
// null for Cancel or a window that went meanwhile.
char* fe_PromptSaveAsFile(ViewContext* context, const char* title, const char* suggestion, bool mustExist, int* format);

// ---- Bookmarks and the window history ----------------------------------------
// Adds a bookmark for the request named by the title (its address when the
// title is empty) at the end of the folder for new bookmarks; the date is
// its visit time.
void fe_AddBookmark(ViewContext* context, const char* title, URLRecord* request, long date);
// The bookmark model's context: made on first use with the file named by
// "browser.bookmark_file" read into it; the bookmark window shows it.
ViewContext* fe_BookmarkContext();
// The bookmark window's context (null when the window goes): the bookmark
// context from then on, in place of the one made here.
void fe_SetBookmarkWindowContext(ViewContext* context);
// Bookmarks the page the context shows (moving the context to the front of
// the live list); false when it has shown none.
bool fe_BookmarkCurrentPage(_WidgetRec* widget, ViewContext* context);
// Writes the bookmark file at quit: false when that write failed.
bool fe_SaveBookmarks();
// Sets the entry's visit time to now and stamps it on every link of the
// older list with the entry's address.
void fe_StampHotlistVisit(ViewContext* context, HistoryEntry* entry, BMK_OldEntry* list);
void fe_HotlistChanged();
// A window's history views: its history menu (a pulldown whose first seven
// items stay; null forgets it) and its modeless "history" dialog, made on
// first use. Both are rebuilt after every load, newest entry first.
void fe_SetHistoryMenu(ViewContext* context, _WidgetRec* pulldown);
void fe_RefreshHistoryViews(ViewContext* context);
// The rebuild fe_RefreshHistoryViews runs, set by the views when a window
// first gets one.
void fe_SetHistoryViewsRebuild(void (*rebuild)(ViewContext* context));
void fe_ShowHistoryDialog(ViewContext* context);
// The window's history dialog, or null before the first fe_ShowHistoryDialog.
_WidgetRec* fe_HistoryDialogOf(ViewContext* context);
// A history menu item chosen: loads the entry its user data names.
void fe_HistoryItemActivated(_WidgetRec* item, void* context);
// The dialog's buttons by callback reason: OK goes to the selected entry,
// Apply bookmarks it, Cancel closes the dialog.
void fe_HistoryDialogCallback(ViewContext* context, int reason);
// Run when a document's title is set.
void fe_TitleChangedHook();

// ---- The dialogs' service slots (the shell installs them at start-up) ------------
void fe_InstallAlertSlots();       // runtime/frontend/fealerts.h: showAlert
void fe_InstallDialogSlots();      // the modal alert, questions and message
void fe_InstallPromptSlots();      // the password, user-and-password and text prompts
void fe_InstallFileFieldSlots();   // the file browser of a text field
void fe_InstallHistorySlots();     // runtime/frontend/fehistory.h
void fe_InstallFindSlots();        // runtime/frontend/fewindows.h: the find dialog
void fe_InstallPrintSetupSlots();  // runtime/frontend/fewindows.h: the print set-up dialog
