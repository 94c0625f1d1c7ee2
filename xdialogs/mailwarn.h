// The warning before mail is moved out of the system spool, the security
// transition warnings, and the question whether a document streams into
// its viewer.
#pragma once

struct ViewContext;

// With "mail.movemail_warn" set, asks the user (modal prompt dialog
// "movemailWarnDialog") whether to move the spool into the Inbox; its
// toggle turns the warning off for later moves. 1 to go on moving, 0 not
// to (also after the alert when no spool file is known).
int fe_MovemailWarning(ViewContext* context);

// The system mail spool file: $MAIL when it is absolute and shorter than
// 1024 characters, else the user's file in the first spool directory that
// exists; null when there is none. Cached once found (mailspool.cpp).
const char* fe_MailSpoolPath();
// Forgets the spool path found (tests that change $MAIL).
void fe_ForgetMailSpoolPath();

// Asks (full-application-modal prompt dialog "streamingAudioQuery", texts
// from the resources) whether a document plays from the network as it
// arrives: 1 play from the network, 0 save first, -1 cancelled or closed.
int fe_AskStreamingAudio(ViewContext* context);

// The security transition warning of kind 1-7 (prompt dialogs
// "insecurePostFromSecureDocDialog" ... "redirectionToSecureDialog", texts
// from the resources): 1 to go on, 0 to stop. With a show-again flag its
// toggle stores into the flag, and a flag already false answers 1 at once.
int fe_SecurityWarning(ViewContext* context, int kind, unsigned char* showAgain);
