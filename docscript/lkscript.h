// Document scripting: the calls other subsystems make into it.
#pragma once

#include <cstdint>

struct ScriptContext;
struct ScriptObject;

// Defines the software-installation object AutoInstall on the global object
// of a script context; false when it could not be defined.
bool lk_DefineAutoInstall(ScriptContext* cx, ScriptObject* global);

struct ViewContext;

// Posts a document-level script event (an lk_EventType bit) for the window
// to the script thread.
void lk_PostDocumentEvent(ViewContext* context, unsigned eventType, void* a, void* b, void* c, int d);

// The source address inside a wysiwyg: address: for an address longer than
// 10 characters, the text after the first "/" from the eleventh character
// on (a pointer into the address); null otherwise.
const char* lk_WysiwygSourceAddress(const char* address);

struct NetStream;
struct URLRecord;

// The stream a load's data goes to next, through the script debugger when
// one is attached (without it, the registry's stream for the record's type).
NetStream* lk_DebuggerStreamFor(int outputFormat, URLRecord* record, ViewContext* context);

// Whether scripts may run in the window (the preference and the window
// kind); layout skips script blocks and entities where they may not.
bool lk_ScriptingAllowed(ViewContext* context);

// Evaluates the condition of a conditional comment, [begin, end) of the
// source, in the window; true only when its value is exactly true.
bool lk_EvaluateCondition(ViewContext* context, const char* begin, const char* end, uint32_t line);

// A stream for the record into which the prefix text (or nothing) is
// written first; null when the content type is null. Scripts read a
// document's first bytes through it.
NetStream* lk_NewSourceStream(ViewContext* context, URLRecord* record, const char* contentType, const char* prefix);

// The string value of a script entity's expression (the text between "&{"
// and "};") evaluated in the window's document, line counted from 1; a new
// string, or null when it could not be evaluated.
char* lk_EvaluateEntity(ViewContext* context, const char* expression, int32_t length, uint32_t line);
