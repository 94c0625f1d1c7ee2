// Internal header of the preference pages: the makers of the pages built
// here, the sub-dialogs the pages open, and resource texts the pages ask.
#pragma once

#include <string>

#include <X11/Intrinsic.h>

#include "xprefs/prefsdialog.h"

// Each answers null for a kind it does not build.
VOR_PrefsPage* fe_MakeBrowserPage(int kind, VOR_PrefsDialog* dialog);
VOR_PrefsPage* fe_MakeLanguagesPage(int kind, VOR_PrefsDialog* dialog);
VOR_PrefsPage* fe_MakeApplicationsPage(int kind, VOR_PrefsDialog* dialog);
VOR_PrefsPage* fe_MakeFontsPage(int kind, VOR_PrefsDialog* dialog);
VOR_PrefsPage* fe_MakeEditorPage(int kind, VOR_PrefsDialog* dialog);
VOR_PrefsPage* fe_MakeMailPage(int kind, VOR_PrefsDialog* dialog);
VOR_PrefsPage* fe_MakeCopiesPage(VOR_PrefsDialog* dialog);
VOR_PrefsPage* fe_MakeServerPage(int kind, VOR_PrefsDialog* dialog);
VOR_PrefsPage* fe_MakeBuiltinPrefsPage(int kind, VOR_PrefsDialog* dialog);

// The modal manual proxy dialog over the preferences; false when it could
// not be made.
bool fe_OpenManualProxyDialog(VOR_PrefsDialog* prefs);

// The application resource of that name (class: the name with a capital
// first letter) looked up from the widget's display, else the fallback.
std::string fe_PageResource(Widget w, const char* name, const char* fallback);
