// Script filters: a filter of type 2 (mail) or 8 (news) names a function of
// the user's "filters.js", compiled in the preference engine's script
// context and called with one object describing the message, which the
// script may read, move, delete, flag or thread-flag. The file is compiled
// once per filtering run; a script error shows one error page per run.
#pragma once

#include <cstdint>
#include <string>

class MSG_Filter;
class MailDB;
class MailMessageHdr;
class MessageDB;
class NeoMessageHdr;
class ParseNewMailState;
struct ViewContext;

// 1 when the script changed anything, 24 when not, 3 when it could not
// run; moved tells whether the script moved the message.
int32_t MSG_RunMailScriptFilter(ParseNewMailState* parser, MSG_Filter* filter, MailMessageHdr* header, MailDB* summary,
                                bool* moved);
int32_t MSG_RunNewsScriptFilter(MSG_Filter* filter, NeoMessageHdr* header, MessageDB* summary, const char* group);
// Ends a filtering run: the next call compiles "filters.js" again.
void MSG_EndScriptFiltering();
// The window whose HTML display shows the error page (none: no page).
void MSG_SetScriptFilterContext(ViewContext* context);
// Where the error page goes: the window's HTML display (none: nowhere).
void MSG_SetScriptFilterPageSink(void (*sink)(ViewContext* context, const char* html));
// The error page of a script error, HTML-escaped.
std::string MSG_ScriptFilterErrorPage(const char* message, const char* file, unsigned line, const char* source,
                                      int32_t column);
