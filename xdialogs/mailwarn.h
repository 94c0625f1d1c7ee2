// The warning before mail is moved out of the system spool, and the
// question whether a document streams into its viewer.
#pragma once

struct ViewContext;

// With "mail.movemail_warn" set, asks the user (modal prompt dialog
// "movemailWarnDialog") whether to move the spool into the Inbox; its
// toggle turns the warning off for later moves. 1 to go on moving, 0 not
// to (also after the alert when no spool file is known).
int fe_MovemailWarning(ViewContext* context);

// Asks (full-application-modal prompt dialog "streamingAudioQuery", texts
// from the resources) whether a document plays from the network as it
// arrives: 1 play from the network, 0 save first, -1 cancelled or closed.
int fe_AskStreamingAudio(ViewContext* context);
