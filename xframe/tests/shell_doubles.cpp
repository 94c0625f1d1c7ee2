// Test doubles of the shell calls that the interim least frame makes; these
// tests never open that frame.
#include "shell/fe_entry.h"

int fe_windowCount = 0;
void fe_AddLiveContext(ViewContext*) {}
const ViewContextOps* fe_GetContextFuncTable() { return nullptr; }
void fe_LastWindowClosed(_WidgetRec*, ViewContext*) {}
void fe_RemoteServeShell(ViewContext*) {}
_WidgetRec* fe_TopLevelShell() { return nullptr; }
