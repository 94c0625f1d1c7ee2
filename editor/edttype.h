// Caret movement and the operations behind the keyboard and the format
// commands: typing, deleting, Return and Tab, indenting, paragraph tags and
// character styles at the caret or over the selection. Every change ends
// with a relayout from the first changed element; typing hands it to the
// relayout timer.
#pragma once

#include <cstdint>

#include "editor/edtpos.h"

class CEditDocument;
class CEditContainerElement;

// ---- Caret -----------------------------------------------------------------------
// The place between two leaves of a paragraph is the end of the earlier.
void NormalizeInsertPoint(CEditDocument* document, TreePoint* point);
void NormalizeCaret(CEditDocument* document);
// An empty text run not alone in its paragraph, made to carry a format.
bool IsProvisional(CEditDocument* document, const TreePoint& point);
bool IsProvisionalCaret(CEditDocument* document);
void ClearProvisionalCaret(CEditDocument* document);
// Units: 0 character, 1 word, 2 line edge, 3 document edge, 4 line up or
// down (forward is down).
void MoveByUnit(CEditDocument* document, bool extend, int unit, bool forward);
// One line up or down, keeping the caret's column across consecutive moves.
void CaretUpDown(CEditDocument* document, bool extend, bool down);
bool MoveToAdjacentCell(CEditDocument* document, bool forward);
// The word at the point (a point just after a word takes that word); an
// image or other leaf is its own word. False on blanks.
bool WordAround(const TreePoint& point, TreeSelection* word);

// ---- Typing and deleting -----------------------------------------------------------
int InsertTypedText(CEditDocument* document, const char* text, bool asTyping);
int InsertTypedChar(CEditDocument* document, int code, bool asTyping);
// 0 done (or nothing at the document's ends), 3 across a table boundary.
int RemoveCharAt(CEditDocument* document, bool forward, bool asTyping);
// 2 nothing selected, 3 across a table boundary, else 0.
int DeleteSelection(CEditDocument* document, bool asTyping);
int SetSelectionAndDelete(CEditDocument* document, const TreeSelection& selection, bool asTyping);
int InsertParagraphBreak(CEditDocument* document, bool tidy);
int HandleReturn(CEditDocument* document, bool asTyping);
int HandleTab(CEditDocument* document, bool forward, bool insertSpaces);

// ---- Paragraphs ------------------------------------------------------------------------
void Indent(CEditDocument* document);
bool Outdent(CEditDocument* document);
void SetParagraphTag(CEditDocument* document, int tagType);
void SetParagraphAlignment(CEditDocument* document, int alignment);
int GetParagraphAlignment(CEditDocument* document);
int CurrentParagraphTag(CEditDocument* document);
// The list at the caret, or the one holding both ends of the selection;
// null when there is none (or the ends lie in different lists).
struct EditListProps* GetListProps(CEditDocument* document);
// Every list the selection touches (the caret's) takes the properties.
void SetListProps(CEditDocument* document, const EditListProps* props);
// The paragraphs become, or move into, a list of that kind.
void SetListFormat(CEditDocument* document, int listTag);

// ---- Characters ------------------------------------------------------------------------
void ToggleCharacterStyle(CEditDocument* document, uint32_t bits);
uint32_t GetCharacterStyle(CEditDocument* document);
int CurrentElementKind(CEditDocument* document);
