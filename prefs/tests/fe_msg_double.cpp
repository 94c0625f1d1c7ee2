// The front end's message lookup for the preference tests: the built-in
// table, as the program answers without X resources.
#include "runtime/fe_msg.h"

const char* FE_MessageText(XPMessageId id) { return XP_GetBuiltinString(id); }
