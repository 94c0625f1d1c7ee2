// File choosers: one factory for every file selection box of the program,
// the modal save-as chooser with its format menu, and the choosers that
// fill a text field with a path.
#pragma once

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

#include "xdialogs/dialogs.h"

struct ViewContext;

// The record a save-as chooser keeps in its box's XmNuserData: the format
// buttons by slot (2 text, 4 HTML source, 6 PostScript), the chosen slot,
// whether the menu is wanted, the box and the suggestion (not owned).
struct SaveAsChooser {
  Widget formatButtons[10];
  intptr_t chosenFormat;
  intptr_t wantsFormat;
  Widget box;
  const char* suggestion;
};

// What a chooser's callbacks fill for the waiting code: laid out like
// DialogAnswer's start, the chosen path in the place of its text.
struct ChooserAnswer {
  fe_AnswerBase base;
  char* path;  // owned
  bool mustExist;
};

// An XmFileSelectionBox with the program's listings (dot files hidden,
// names relative to the directory), a directory remembered across
// choosers, typed names made absolute and Alt-Up to the parent.
Widget fe_CreateFileSelectionBox(Widget parent, const char* name, ArgList args, Cardinal count);
// The same box inside a dialog shell named name + "_popup".
Widget fe_CreateFileSelectionDialog(Widget parent, const char* name, ArgList args, Cardinal count);
// The body of fe_PromptSaveAsFile; *box and *chooser hold the chooser
// between calls when there is no context. The chosen path (owned by the
// caller) or null.
char* fe_SaveAsChooser(ViewContext* context, Widget parent, Widget* box, SaveAsChooser** chooser, const char* title,
                       const char* suggestion, bool mustExist, int* format);
// A chooser filling a text field with the chosen path.
void fe_BrowsePathIntoField(ViewContext* context, Widget text, bool directoriesOnly);
// A chooser filling a text field with "file://" and the chosen path.
void fe_BrowseFileIntoURLField(ViewContext* context, Widget text, bool directoriesOnly);
// The directory every new chooser starts in (as a new string; null until a
// chooser has listed one).
char* fe_RememberedDirectory();
// Forgets it, as at the start of a run (for tests).
void fe_ForgetRememberedDirectoryForTest();
