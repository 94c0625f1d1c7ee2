// Small widget services the editor's property dialogs share with the other
// tabbed dialogs (the colour picker among them): a named page of a tab
// folder, and setting a text field without its callbacks hearing it.
#pragma once

#include <X11/Intrinsic.h>

// A form named name added to the folder (compat/vorfolder.h) as a page; its
// tab shows the form's "tabLabelString" resource, else the name.
Widget fe_CreateFolderPage(Widget folder, const char* name);
// Sets a text field's (or text's) value; without keepCallbacks its
// value-changed callbacks do not run for this change.
void fe_SetTextQuietly(Widget text, const char* value, bool keepCallbacks);
