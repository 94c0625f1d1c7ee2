// Front-end dialogs and utilities: alerts and prompts for back-end code.
#pragma once

struct ViewContext;

// Non-modal error alert for the context's window (the application shell
// when the context is null).
void FE_ShowAlert(ViewContext* context, const char* text);
// Modal alert; returns when the user has closed it.
void FE_ShowAlertAndWait(ViewContext* context, const char* text);
