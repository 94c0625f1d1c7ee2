// The front end's message lookup: every user-visible text of the program
// comes through FE_MessageText.
#pragma once

#include "runtime/xp_msg.h"

// The text for the id: the X resource "<class>.strings.<id+7000>" when the
// display is open and one is set, else the front end's default, else the
// built-in table (which answers every id). The caller must not free it.
const char* FE_MessageText(XPMessageId id);

// The default text of a resource number (id + 7000), or null.
const char* fe_DefaultMessageText(int number);

// The X resource step. Until the display is open (and in processes without
// one) no hook is set and the lookup starts at the defaults. The display
// code installs a hook that looks name and class up in the display's
// resource database and returns the value, or null when unset.
using FeMessageResourceHook = const char* (*)(const char* name, const char* className);
void fe_SetMessageResourceHook(FeMessageResourceHook hook);

// The two names of the last lookup (static, rewritten on every call).
const char* fe_MessageResourceName();
const char* fe_MessageResourceClass();
