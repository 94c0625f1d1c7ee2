// The document's side of spell checking: the plain text the checker reads,
// and the words the checker marked as misspelled (runs of neighbouring text
// elements with the spell bit, within one paragraph), which the user
// ignores or replaces.
#pragma once

#include <cstdint>

class CEditDocument;
class CEditLeafElement;
struct EditCharProps;
struct ViewContext;
union LO_Item;

inline constexpr int64_t kSpellTextLimit = 2147483632;

// A new buffer (caller frees) or null, after the alert for a text too long.
char* GetSpellText(CEditDocument* document);
// The next marked word from the element (or the caret) on; *element is the
// word's first text, or null.
bool FindMarkedText(CEditDocument* document, bool includeCurrent, bool select, CEditLeafElement** element);
char* MarkedText(CEditLeafElement* element);
void ClearMarks(CEditLeafElement* element);
void ReplaceMarked(CEditLeafElement* element, const char* text);
// Mode 0 ignores (clears the marks of) the word, mode 1 replaces it; with
// all, every marked run of the same text.
void ProcessMarkedWords(CEditDocument* document, int mode, const char* word, const char* replacement, bool all);

char* EDIT_GetSpellText(ViewContext* context);
void EDIT_IgnoreMarkedWord(ViewContext* context, const char* word, bool all);
void EDIT_ReplaceMarkedWord(ViewContext* context, const char* word, const char* replacement, bool all);
// Selects the next marked word after the one at the caret (Next) or the
// one at or after the caret; whether one was found.
bool EDIT_SelectNextMarkedWord(ViewContext* context);
bool EDIT_SelectMarkedWord(ViewContext* context);

// Persistent character indexes of the caret and the selection.
int32_t EDIT_GetCaretOffset(ViewContext* context);
// Length 0 places the caret at the index; otherwise selects the range.
void EDIT_SelectOffsets(ViewContext* context, int32_t start, int32_t length);
void EDIT_GetSelectionOffsets(ViewContext* context, int32_t* start, int32_t* end);
// The leaf at a persistent index: its element kind and the offset in it;
// false (kind 0, offset -1) when the index is in no leaf.
bool EDIT_ElementAtOffset(ViewContext* context, int32_t index, int32_t* kind, int32_t* offset);
// The persistent index of an offset in a layout text element; -1 for other
// layout elements and for elements of no edit element.
int32_t EDIT_OffsetOfLayoutText(ViewContext* context, LO_Item* element, int32_t offset);
// Applies the properties to the range (the checker's marks); the
// selection stays where it was.
void EDIT_MarkWordRange(ViewContext* context, const EditCharProps* props, int32_t start, int32_t length);
