// The alerts, questions, prompts and messages back-end code calls up to,
// with the bookmark and history glue the document view and the history
// library reach. It names no X type. What only the X front end's windows and
// the shell call of the dialogs is in xdialogs/xdcalls.h.
#pragma once

#include <cstdint>

struct ViewContext;
struct _WidgetRec;
struct URLRecord;

// Whether to stream a document to its viewer as it arrives: 1 stream, 0 save
// it first and then run the viewer, -1 cancelled.
int fe_AskStreamingQuery(ViewContext* context);
// Non-modal error alert for the context's window (the application shell
// when the context is null); nothing for the new-mail notifier's context.
void FE_ShowAlert(ViewContext* context, const char* text);
// Modal alert; returns when the user has closed it (with a null context it
// does not wait).
void FE_ShowAlertAndWait(ViewContext* context, const char* text);
// The same for a context (the slot askConfirm answers through it); false
// without a window.
bool FE_Confirm(ViewContext* context, const char* text);
bool FE_AskConfirm(ViewContext* context, const char* text);
bool FE_ConfirmForProgress(ViewContext* context, const char* text);
// A plain non-modal message (nothing for a null or notifier context).
void FE_ShowMessage(ViewContext* context, const char* text);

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
struct HistoryEntry;
struct BMK_OldEntry;
// Sets the entry's visit time to now and stamps it on every link of the
// older list with the entry's address.
void fe_StampHotlistVisit(ViewContext* context, HistoryEntry* entry, BMK_OldEntry* list);
void fe_HotlistChanged();
// A modal file browser writing the chosen path into the text widget.
void fe_BrowseFileIntoField(ViewContext* context, _WidgetRec* text, bool directoriesOnly);

// ---- The window history ----------------------------------------------------------
struct URLRecord;
// A new document in the context: with a record, a history entry (the title
// or "") goes after the current one; then the history views are refreshed.
void fe_HistoryAfterLoad(ViewContext* context, URLRecord* url, const char* title);

// ---- Prompts -----------------------------------------------------------------------
// Modal prompts on the context's window. A password comes back as a new
// string (null for Cancel); the user-and-password prompt starts with *user
// in its "User ID:" field and on OK stores new strings in both (true), on
// Cancel nulls (false). A text prompt returns the typed text or null.
char* fe_AskPassword(ViewContext* context, const char* message);
bool fe_AskUserAndPassword(ViewContext* context, const char* message, char** user, char** password);
char* fe_AskText(ViewContext* context, const char* name, const char* message, const char* defaultText);
