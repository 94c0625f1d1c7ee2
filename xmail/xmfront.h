// The mail front end's process state and the services the mail windows
// share: the one mail master and preferences object, the new-mail (biff)
// state with its hidden window and its command, movemail (the spool path is
// the movemail warning's, xdialogs/mailwarn.h), and the labels of folder
// commands. The back end's plain entry points
// (FE_NotifyPaneChange and the others) are in the mail table,
// runtime/frontend/femail.h. Main thread only.
#pragma once

#include <cstdint>

#include <X11/Intrinsic.h>

class MSG_Master;
class MSG_Prefs;
class MSG_FolderInfo;
class MSG_NewsHost;
class VOR_Frame;
struct ViewContext;

// The preferences object, made on first use unless start-up made it.
MSG_Prefs* fe_EnsureMailPrefs();
// The master, made on first use: reads the biff command, makes the hidden
// biff window and starts the periodic new-mail check on it.
MSG_Master* fe_EnsureMailMaster();
MSG_Master* fe_MailMasterObject();
// The news server properties dialog for the host, on the context's window.
void fe_OpenNewsServerProperties(ViewContext* context, MSG_NewsHost* host);
// 0 new mail, 1 none, 2 unknown (from the start), others an error.
int32_t fe_BiffState();
// The biff window's context, or null until made.
ViewContext* fe_BiffContext();
// Runs "mail.biff.command" (as read when the master was made) with the
// state's word: NewMail, NoMail, Unknown or Error.
void fe_RunBiffCommand(int32_t state);
// The new-mail state changed: kept, the biff command run and the windows
// told (while notices are on).
void fe_SetBiffState(int32_t state);
// The quit sequence's: stops the new-mail check without telling the
// windows, deletes the master and shuts the message store down.
void fe_ShutdownMail();

// Runs "mail.movemail_program" with the spool and the destination; true
// when it exited with status 0, else an alert says why.
bool fe_RunMovemail(ViewContext* context, const char* spool, const char* destination);

// Labels of folder commands: the server a folder lives on (null for news,
// "Local Mail" for local folders), "Empty Trash on %s" and the compress
// label. The texts are the module's until the next call.
const char* fe_FolderServerName(MSG_FolderInfo* folder);
const char* fe_EmptyTrashLabel(MSG_FolderInfo* folder);
const char* fe_CompressLabel(MSG_FolderInfo* folder);

// The colours the mail icons are built with, and one icon built into its
// slot once (a filled slot is left alone).
struct fe_IconPixmaps;
struct fe_IconBits;
void fe_SetMailIconColors(Widget widget, Pixel foreground, Pixel background);
void fe_MakeMailIcon(fe_IconPixmaps* slot, const fe_IconBits* bits);

// Forgets the process state (tests that start over): the master and the
// preferences are not deleted, only forgotten.
void fe_ForgetMailStateForTests();
