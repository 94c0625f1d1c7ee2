// Front-end dialogs and utilities: alerts and questions for back-end code,
// and the user's login and full name.
#pragma once

struct ViewContext;
struct _WidgetRec;

// Non-modal error alert for the context's window (the application shell
// when the context is null).
void FE_ShowAlert(ViewContext* context, const char* text);
// Modal alert; returns when the user has closed it.
void FE_ShowAlertAndWait(ViewContext* context, const char* text);
// Error box on the widget's shell.
void fe_ShowErrorDialog(_WidgetRec* widget, const char* text);
// Modal question on the widget's shell; true for OK.
bool fe_AskQuestion(_WidgetRec* widget, const char* text);
// The same for a context (the slot askConfirm answers through it).
bool FE_Confirm(ViewContext* context, const char* text);

// Login and full name, both new strings the caller frees. The login is the
// effective user's; unless effectiveOnly, LOGNAME or USER may name another
// whose password entry then gives the full name.
void fe_LookupUserNames(char** login, char** fullName, bool effectiveOnly);
// The full name in a password comment: up to the first ",", its first "&"
// replaced by the login with a capital first letter ("&" alone for none).
char* fe_FullNameFromComment(const char* comment, const char* login);
