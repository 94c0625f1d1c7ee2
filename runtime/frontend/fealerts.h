// Filled in the program by xdialogs/dialogs.cpp, xdialogs/prompts.cpp and
// xdialogs/filesel.cpp.
// The front end's alerts, questions and prompts, for every layer: the
// dialogs (xdialogs/) install them at start-up. See
// runtime/frontend/feservice.h for the pattern. A slot nobody installed
// shows nothing and answers as the user's refusal would (false, null, -1),
// after naming itself on stderr.
#pragma once

struct ViewContext;
struct _WidgetRec;

struct FE_AlertOps {
  int (*askStreamingQuery)(ViewContext* context);
  void (*showAlert)(ViewContext* context, const char* text);
  void (*showAlertAndWait)(ViewContext* context, const char* text);
  bool (*confirm)(ViewContext* context, const char* text);
  bool (*askConfirm)(ViewContext* context, const char* text);
  bool (*confirmForProgress)(ViewContext* context, const char* text);
  void (*showMessage)(ViewContext* context, const char* text);
  char* (*askPassword)(ViewContext* context, const char* message);
  bool (*askUserAndPassword)(ViewContext* context, const char* message, char** user, char** password);
  char* (*askText)(ViewContext* context, const char* name, const char* message, const char* defaultText);
  void (*browseFileIntoField)(ViewContext* context, _WidgetRec* text, bool directoriesOnly);
  bool (*askQuestion)(_WidgetRec* widget, const char* text);
  int (*securityTransitionDialog)(ViewContext* context, int kind, unsigned char* showAgain);
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallAlertOps(const FE_AlertOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetAlertOps();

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
// Whether a save may write path: yes when nothing is there, else the answer
// to the overwrite question (resource "overwriteFileMessage") asked through
// the context's confirm slot.
bool fe_ConfirmOverwrite(ViewContext* context, const char* path);
// A plain non-modal message (nothing for a null or notifier context).
void FE_ShowMessage(ViewContext* context, const char* text);
// A modal yes/no question over the widget's window (the first live window
// when null), for callers that have a widget but no context: true for Yes.
bool fe_AskQuestion(_WidgetRec* widget, const char* text);
// The modal warning for a security transition of kind 1-7 (the kinds of
// runtime/frontend/fesecurity.h): 1 to go on, 0 to stop. With a "show again"
// flag its toggle changes the flag, and a flag already false answers 1
// without showing anything.
int FE_SecurityTransitionDialog(ViewContext* context, int kind, unsigned char* showAgain);

// ---- Prompts -----------------------------------------------------------------------
// Modal prompts on the context's window. A password comes back as a new
// string (null for Cancel); the user-and-password prompt starts with *user
// in its "User ID:" field and on OK stores new strings in both (true), on
// Cancel nulls (false). A text prompt returns the typed text or null.
char* fe_AskPassword(ViewContext* context, const char* message);
bool fe_AskUserAndPassword(ViewContext* context, const char* message, char** user, char** password);
char* fe_AskText(ViewContext* context, const char* name, const char* message, const char* defaultText);
// A modal file browser writing the chosen path into the text widget.
void fe_BrowseFileIntoField(ViewContext* context, _WidgetRec* text, bool directoriesOnly);
