// Script addresses (javascript:, glowscript:, kaffa:): the text after the
// colon runs in the loading window and the string it evaluates to becomes
// the window's document; the bare scheme opens the script console. Also the
// converter that hands script and style-sheet documents to the script side,
// and the extra schemes the URL classifier reports as kind 999.
#pragma once

#include <cstdint>

#include "net/netstream.h"

struct ConnectionEntry;
struct URLRecord;
struct ViewContext;

int NET_ScriptURLLoad(ConnectionEntry* entry);
int NET_ScriptURLProcess(ConnectionEntry* entry);
int NET_ScriptURLInterrupt(ConnectionEntry* entry);
void NET_ShowScriptConsole(ViewContext* context);
void NET_PrintToScriptConsole(ViewContext* context, const char* text);
NetStream* NET_ScriptSourceStream(OutputFormat format, void* closure, URLRecord* record, ViewContext* context);
void NET_RegisterExtraScheme(const char* scheme);
void NET_UnregisterExtraScheme(const char* scheme);
// True when the address begins with a registered extra scheme and ":".
bool NET_IsExtraScheme(const char* address);
// The console's log (what its output frame shows first) and its length.
const char* NET_ConsoleLog(int32_t* length);
void NET_AppendConsoleLog(const char* text);
// The origin a script of the record runs with, cached in the record.
const char* NET_ScriptOrigin(ViewContext* context, URLRecord* record);
void NET_RegisterScriptURLModule();
