// Interim answers from subsystems the dialogs ask: document scripting will
// say when a context shows a dialog for a script, and the session history
// will give the address of a context's current entry (which titles such a
// dialog). Until they do, no context is in a script dialog and none has a
// current entry, so script dialogs keep their resource titles.
// The bookmark, Open Page, printing and file-browsing dialogs are not built yet: they say
// so on standard error and do nothing.
#include "shell/viewcontext.h"

__attribute__((weak)) bool fe_ContextInScriptDialog(ViewContext*) { return false; }
__attribute__((weak)) const char* fe_HistoryCurrentAddress(ViewContext*) { return nullptr; }

#include <cstdio>

#include "shell/fe_entry.h"

__attribute__((weak)) void fe_AddBookmark(ViewContext*, const char* title, URLRecord*, long) {
  fprintf(stderr, "%s: bookmarks are not built yet; not adding \"%s\"\n", fe_ProgramName(), title ? title : "");
}
__attribute__((weak)) void fe_OpenPageDialog(ViewContext*) {
  fprintf(stderr, "%s: the Open Page dialog is not built yet\n", fe_ProgramName());
}
__attribute__((weak)) void fe_PrintDocument(ViewContext*, URLRecord*, bool, const char*) {
  fprintf(stderr, "%s: printing is not built yet\n", fe_ProgramName());
}
__attribute__((weak)) void fe_BrowseFileIntoField(ViewContext*, _WidgetRec*, bool) {
  fprintf(stderr, "%s: the file browser is not built yet\n", fe_ProgramName());
}
