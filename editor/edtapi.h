// The editor's function interface: everything outside the editor core
// reaches an edit document through these entries with its context. Each
// finds the context's document in the live-document registry and acts only
// when the document is valid (V), loaded (L) and, for a change, writable
// (W); a refused call changes nothing and answers the entry's neutral value.
// Main thread only.
#pragma once

#include <cstdint>

class CEditDocument;
struct EditMetaEntry;
struct ViewContext;

// EditResult.
enum : int {
  EDIT_RESULT_OK = 0,
  EDIT_RESULT_REFUSED = 1,
  EDIT_RESULT_NO_SELECTION = 2,
  EDIT_RESULT_TABLE_BOUNDARY = 3,
  EDIT_RESULT_ALERTED = 4,
};

// Valid and no editor plug-in runs on it.
bool IsWritable(CEditDocument* document);

// The entry frame: the context's document when it is valid, loaded and
// writable as the checks ask, else null.
enum EditEntryChecks : int { kEditValid = 1, kEditLoaded = 2, kEditWritable = 4 };
CEditDocument* EditEntryDocument(ViewContext* context, int checks);

// ---- General state ----
bool EDIT_IsBusy(ViewContext* context);
bool EDIT_IsWritable(ViewContext* context);
bool EDIT_IsModified(ViewContext* context);
void EDIT_SetDirtyFlag(ViewContext* context, bool dirty);
void EDIT_SetShowParagraphMarks(ViewContext* context, bool show);
bool EDIT_GetShowParagraphMarks(ViewContext* context);
void EDIT_SetShowTableBorders(ViewContext* context, bool show);
bool EDIT_GetShowTableBorders(ViewContext* context);
// The page becomes a new untitled document (addresses made absolute).
void EDIT_MakeNewDocument(ViewContext* context);
void EDIT_SetAutoSavePeriod(ViewContext* context, int32_t minutes);
int32_t EDIT_GetAutoSavePeriod(ViewContext* context);
char* EDIT_GetTempDirectory(ViewContext* context);
char* EDIT_MakeTempFileName(ViewContext* context, const char* prefix, const char* extension);

// ---- Typing and deleting ----
int EDIT_KeyDown(ViewContext* context, uint16_t code);
int EDIT_InsertNonbreakingSpace(ViewContext* context);
int EDIT_DeletePreviousChar(ViewContext* context);
int EDIT_DeleteNextChar(ViewContext* context);
int EDIT_InsertReturn(ViewContext* context);
int EDIT_Tab(ViewContext* context, bool forward, bool noTable);
int EDIT_TypeText(ViewContext* context, const char* text);

// ---- Caret movement ----
void EDIT_MovePreviousChar(ViewContext* context, bool extend);
void EDIT_MoveNextChar(ViewContext* context, bool extend);
void EDIT_MovePreviousWord(ViewContext* context, bool extend);
void EDIT_MoveNextWord(ViewContext* context, bool extend);
void EDIT_MoveBeginOfLine(ViewContext* context, bool extend);
void EDIT_MoveEndOfLine(ViewContext* context, bool extend);
void EDIT_MoveBeginOfDocument(ViewContext* context, bool extend);
void EDIT_MoveEndOfDocument(ViewContext* context, bool extend);
void EDIT_MoveUp(ViewContext* context, bool extend);
void EDIT_MoveDown(ViewContext* context, bool extend);
void EDIT_MovePreviousCell(ViewContext* context, bool extend);
void EDIT_MoveNextCell(ViewContext* context, bool extend);

// ---- Selection ----
void EDIT_SelectAll(ViewContext* context);
void EDIT_RefreshCaret(ViewContext* context);
bool EDIT_HasSelection(ViewContext* context);
int EDIT_CanCut(ViewContext* context, bool tables);
int EDIT_CanCopy(ViewContext* context, bool tables);
int EDIT_CanDelete(ViewContext* context, bool tables);
void EDIT_PlaceCaret(CEditDocument* document, void* leaf, int32_t offset, bool stickAfter);

// ---- Paragraphs and characters ----
void EDIT_Indent(ViewContext* context);
void EDIT_Outdent(ViewContext* context);
int EDIT_SetParagraphFormat(ViewContext* context, int tagType);
int EDIT_SetParagraphAlign(ViewContext* context, int alignment);
int EDIT_GetParagraphAlign(ViewContext* context);
int EDIT_CurrentParagraphTag(ViewContext* context);
// The list at the caret (or holding the selection), or null; caller frees.
struct EditListProps* EDIT_GetListProps(ViewContext* context);
void EDIT_SetListProps(ViewContext* context, const EditListProps* props);
// A list of that kind around the paragraphs, or, when they are in one
// already, out of it again.
int32_t EDIT_ToggleList(ViewContext* context, int listTag);
// The paragraphs become normal text outside every list.
int EDIT_RemoveLists(ViewContext* context);
// In a list of that kind and, unless it is DL, in one of its items.
bool EDIT_IsInListOfType(ViewContext* context, int listTag);
// The selected image's address becomes the page's background image.
int32_t EDIT_UseImageAsBackground(ViewContext* context);
int EDIT_CurrentElementKind(ViewContext* context);
void EDIT_ToggleCharacterStyle(ViewContext* context, uint32_t bits);
uint32_t EDIT_GetCharacterStyle(ViewContext* context);

// ---- META entries ----
int32_t EDIT_CountMetaEntries(ViewContext* context);
EditMetaEntry* EDIT_GetMetaEntry(ViewContext* context, int32_t index);
int32_t EDIT_SetMetaEntry(ViewContext* context, const EditMetaEntry* entry);
int32_t EDIT_DeleteMetaEntry(ViewContext* context, const EditMetaEntry* entry);

// ---- Undo ----
void EDIT_Undo(ViewContext* context);
void EDIT_Redo(ViewContext* context);
uint32_t EDIT_GetUndoKind(ViewContext* context, int32_t index);
uint32_t EDIT_GetRedoKind(ViewContext* context, int32_t index);
int32_t EDIT_OpenUndoGroup(ViewContext* context);
int32_t EDIT_CloseUndoGroup(ViewContext* context);

// ---- Pointer ----
// x and y in document coordinates.
void EDIT_StartSelection(ViewContext* context, int32_t x, int32_t y);
void EDIT_DeleteSelectionAndMoveTo(ViewContext* context, int32_t x, int32_t y);
void EDIT_BeginSelection(ViewContext* context, int32_t x, int32_t y);
void EDIT_DragSelection(ViewContext* context, int32_t x, int32_t y);
// Whether the view scrolled.
bool EDIT_EndSelection(ViewContext* context);
void EDIT_SelectWordAt(ViewContext* context, int32_t x, int32_t y);
// An image, rule, target or tag icon under the point becomes the selection,
// as a double click on it opens its dialog; false (nothing changed) on
// text or nothing.
bool EDIT_SelectObjectAt(ViewContext* context, int32_t x, int32_t y);
void EDIT_PopupAt(ViewContext* context, int32_t x, int32_t y);
// Collapses to the selection's start as an undoable step.
void EDIT_CollapseSelection(ViewContext* context);
// Layout's element at the document point, or null.
union LO_Item* EDIT_ElementAtPoint(ViewContext* context, int32_t x, int32_t y);
// The caret to the point, then both texts typed there, as one undo step.
void EDIT_InsertTextsAtPoint(ViewContext* context, const char* first, const char* second, int32_t x, int32_t y);
// Off holds every relayout back; on lays the whole page out again with its
// colours.
void EDIT_EnableRelayout(ViewContext* context, bool on);

// ---- More selection and character entries ----
void EDIT_SelectTable(ViewContext* context);
void EDIT_SelectTableCell(ViewContext* context);
// The texts of the neighbouring runs that carry the caret's link; caller frees.
char* EDIT_GetLinkText(ViewContext* context);
int EDIT_GetFontSize(ViewContext* context);
int EDIT_SetFontSize(ViewContext* context, int size);
bool EDIT_GetTextColor(ViewContext* context, uint8_t rgb[3]);
void EDIT_SetTextColor(ViewContext* context, const uint8_t* rgb);
