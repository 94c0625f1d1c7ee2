// The progress dialog of a directory search started from the security
// pages, and the request that closes such a scripted dialog. Main thread.
#pragma once

struct HtmlDialogState;
struct ViewContext;

// A small "Security Info" window with the text and a moving bar; its Cancel
// button, or closeit() run in it, closes it, and closeCallback(argument)
// then runs once. The dialog, or null when it could not open.
HtmlDialogState* SUI_ShowSearchProgress(const char* initText, ViewContext* window, void (*closeCallback)(void*),
                                        void* argument);
// Runs closeit() in the dialog window's script context: false when it
// could not be posted.
bool SUI_CloseScriptedDialog(ViewContext* dialogWindow);
