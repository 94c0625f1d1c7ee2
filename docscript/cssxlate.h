// The style-sheet translator: a CSS style sheet becomes script statements
// on the document's style objects (document.tags, .classes, .ids and
// contextual), one line per selector and declaration, which the document
// then runs like any script.
#pragma once

#include <cstdint>

// Translates length bytes of text. True with *out (a new string, or null
// when nothing was written) and *outLength (counting the terminating NUL,
// 0 without output); false when the sheet could not be parsed at all.
// Not re-entrant: calls are serialised internally.
bool CSS_TranslateStyleSheet(const char* text, int32_t length, char** out, int32_t* outLength);

// A CSS name as a script identifier: tag names upper-cased (tag mode),
// reserved words prefixed with "_" (otherwise), a leading digit prefixed
// with "_" and every "-" turned into "_". A new string, or null.
char* CSS_ScriptIdentifier(const char* name, bool tagMode);
