// The progress-only window context (kind 24): a context without a document
// window that work such as roaming transfers runs its loads in. Its status
// text, percentage and byte counts go to the front-end progress window bound
// to it; its alerts go to the application's main shell.
#pragma once

struct ViewContext;
struct FE_ProgressWindow;

// A new context and its table; null when an allocation fails.
ViewContext* MSG_NewProgressContext();
// The same, answering no to every confirmation question.
ViewContext* MSG_NewProgressContextNoConfirm();
// Takes the context out of the registry and frees it (null is ignored).
void MSG_FreeProgressContext(ViewContext* context);
// Ties a progress window (or none) to a kind-24 context; false for others.
bool MSG_BindProgressWindow(ViewContext* context, FE_ProgressWindow* window);
FE_ProgressWindow* MSG_ProgressWindowOf(ViewContext* context);
