// The objects at the caret that the property dialogs work on (images,
// rules, targets, tags the editor does not edit, tables), read, set in
// place and inserted at the caret, and the names of the page's targets.
#pragma once

#include <cstdint>

class CEditDocument;
class CEditLeafElement;
class CEditTableElement;
class CEditElement;
class CEditLayerElement;
struct EditImageProps;
struct EditLayerData;
struct EditRuleProps;
struct EditTableProps;
struct ViewContext;

// The start leaf of the selection, or the caret's.
CEditLeafElement* GetSelectedElement(CEditDocument* document);
// The new leaf goes in at the caret (splitting a text run), the caret after it.
void InsertLeafAtCaret(CEditDocument* document, CEditLeafElement* leaf);

// Getters answer new records (or null when the element is not there);
// setters change the element at the caret in place.
EditImageProps* GetSelectedImageProps(CEditDocument* document);
// Another picture, or a record without a size, is loaded first for its
// size (StartProbe); otherwise the picture takes the record at once.
void SetSelectedImageProps(CEditDocument* document, const EditImageProps* props);
// The picture at the caret takes the record now, relaid out and selected.
void ApplySelectedImageProps(CEditDocument* document, const EditImageProps* props);
void InsertImageFromProps(CEditDocument* document, const EditImageProps* props);
EditRuleProps* GetSelectedRuleProps(CEditDocument* document);
void SetSelectedRuleProps(CEditDocument* document, const EditRuleProps* props);
void InsertRuleFromProps(CEditDocument* document, const EditRuleProps* props);
char* GetSelectedTargetName(CEditDocument* document);
void SetSelectedTargetName(CEditDocument* document, const char* name);
void InsertTargetNamed(CEditDocument* document, const char* name);
char* GetSelectedUnknownTag(CEditDocument* document);
void SetSelectedUnknownTag(CEditDocument* document, const char* text);
void InsertUnknownTag(CEditDocument* document, const char* text);
// NUL-terminated names ended by an empty one; the caller frees.
char* ListTargets(CEditDocument* document);
int GetDefaultImageBorder(CEditDocument* document);
// The names of the A NAME tags of another page, a local file named by the
// address (or by it resolved against this document's base); null when no
// such file can be read.
char* ListTargetsInFile(CEditDocument* document, const char* address);
// The absolute addresses of the files the page uses (font definition,
// background, images, table backgrounds), each once, as a name list; with
// flags, one byte per address (1 chosen: the default, unless marked not to
// be saved). Null when there is none or no base address.
char* GetDocumentFiles(CEditDocument* document, uint8_t** flags, bool defaultChoice);

// The table holding the insert point, or null.
CEditTableElement* TableAtCaret(CEditDocument* document);
bool IsInNestedTable(CEditDocument* document);
// The paragraph is cut at the caret and a new table of the record's rows
// and columns goes between the halves, the caret into its first cell.
void InsertTableFromProps(CEditDocument* document, const EditTableProps* props);
void SetTablePropsInPlace(CEditDocument* document, const EditTableProps* props);
// The caret leaves the table first: to the leaf after it, else before it.
void DeleteTableAtCaret(CEditDocument* document);
// Rows go before or after the caret's row; deleting starts at it.
void InsertTableRows(CEditDocument* document, bool after, int32_t count);
void DeleteTableRows(CEditDocument* document, int32_t count);

// The row, cell and caption of the table position, or null.
class CEditTableRowElement* RowAtTablePosition(CEditDocument* document);
class CEditTableCellElement* CellAtTablePosition(CEditDocument* document);
class CEditCaptionElement* CaptionAtTablePosition(CEditDocument* document);
// Columns (cells of every row) and cells of the caret's row, before or
// after the caret's cell; new columns take the cell record when given.
void InsertTableColumns(CEditDocument* document, const struct EditCellProps* props, bool after, int32_t count);
void DeleteTableColumns(CEditDocument* document, int32_t count);
void InsertTableCells(CEditDocument* document, bool after, int32_t count);
void DeleteTableCells(CEditDocument* document, int32_t count);
void InsertCaptionAtCaret(CEditDocument* document, const struct EditCaptionProps* props);
void DeleteCaptionAtCaret(CEditDocument* document);

// The layer holding the insert point, or null.
CEditLayerElement* LayerAtCaret(CEditDocument* document);
// A new record of that layer's attributes, or null.
EditLayerData* GetLayerProps(CEditDocument* document);
// The paragraph is cut at the caret and a new layer with one empty
// paragraph goes between the halves, the caret into it.
void InsertLayerFromProps(CEditDocument* document, const EditLayerData* props);
// The caret leaves the layer (to the leaf after it, else before it) and the
// layer goes with its content.
void DeleteLayerAtCaret(CEditDocument* document);
// The end of the content of the cell at (column, row), each index clamped
// to the last row or cell there is; the end of the document's first leaf
// without a table or such a cell. The leaf is null in an empty tree.
void TableCellPoint(CEditDocument* document, CEditTableElement* table, int32_t column, int32_t row,
                    CEditLeafElement** leaf, int32_t* offset);
void SelectTableCell(CEditDocument* document, CEditTableElement* table, int32_t column, int32_t row);
// The caret goes to the start of the element's first leaf when its first
// descendant is one, else to the document's first leaf.
void PutCaretInElement(CEditDocument* document, CEditElement* element);

// ---- Entries ----
EditImageProps* EDIT_GetImageProps(ViewContext* context);
void EDIT_SetImageProps(ViewContext* context, const EditImageProps* props, bool ignored);
void EDIT_InsertImage(ViewContext* context, const EditImageProps* props, bool ignored);
int EDIT_GetDefaultImageBorder(ViewContext* context);
EditRuleProps* EDIT_GetRuleProps(ViewContext* context);
int32_t EDIT_SetRuleProps(ViewContext* context, const EditRuleProps* props);
void EDIT_InsertRule(ViewContext* context, const EditRuleProps* props);
char* EDIT_GetTargetName(ViewContext* context);
void EDIT_SetTargetName(ViewContext* context, const char* name);
void EDIT_InsertTarget(ViewContext* context, const char* name);
char* EDIT_ListTargets(ViewContext* context);
char* EDIT_ListTargetsInFile(ViewContext* context, const char* address);
char* EDIT_GetImageFiles(ViewContext* context);
char* EDIT_GetImageFilesFor(ViewContext* context, uint8_t** flags, bool defaultChoice);
char* EDIT_GetUnknownTag(ViewContext* context);
void EDIT_SetUnknownTag(ViewContext* context, const char* text);
void EDIT_InsertUnknownTag(ViewContext* context, const char* text);
bool EDIT_IsInTable(ViewContext* context);
bool EDIT_IsInNestedTable(ViewContext* context);
EditTableProps* EDIT_GetTableProps(ViewContext* context);
void EDIT_SetTableProps(ViewContext* context, const EditTableProps* props);
void EDIT_InsertTable(ViewContext* context, const EditTableProps* props);
// Whether a table may go in at the caret: not while the context or the
// document is busy, nor with an object (not text) selected.
bool EDIT_CanInsertTable(ViewContext* context);
// Nothing blocks a table today; the front end's insert test asks too.
bool EDIT_TableInsertBlocked(ViewContext* context);
// 0 or the error code of a tag typed by the user (attributesOnly: only
// the attributes were typed).
int EDIT_ValidateTagText(const char* text, bool attributesOnly);
// New records with the core's defaults (null when memory is short), and
// their free functions (with their strings and colours).
EditImageProps* EDIT_NewImageProps();
void EDIT_FreeImageProps(EditImageProps* props);
EditRuleProps* EDIT_NewRuleProps();
void EDIT_FreeRuleProps(EditRuleProps* props);
EditTableProps* EDIT_NewTableProps();
void EDIT_FreeTableProps(EditTableProps* props);
struct EditRowProps* EDIT_NewRowProps();
void EDIT_FreeRowProps(struct EditRowProps* props);
struct EditCellProps* EDIT_NewCellProps();
void EDIT_FreeCellProps(struct EditCellProps* props);
struct EditCaptionProps* EDIT_NewCaptionProps();
void EDIT_FreeCaptionProps(struct EditCaptionProps* props);
void EDIT_DeleteTable(ViewContext* context);
void EDIT_InsertTableRows(ViewContext* context, const void* unused, bool after, int32_t count);
void EDIT_DeleteTableRows(ViewContext* context, int32_t count);
void EDIT_InsertTableColumns(ViewContext* context, const EditCellProps* props, bool after, int32_t count);
void EDIT_DeleteTableColumns(ViewContext* context, int32_t count);
void EDIT_InsertTableCells(ViewContext* context, const void* unused, bool after, int32_t count);
void EDIT_DeleteTableCells(ViewContext* context, int32_t count);
bool EDIT_IsInTableRow(ViewContext* context);
bool EDIT_IsInTableCell(ViewContext* context);
bool EDIT_TableHasCaption(ViewContext* context);
struct EditRowProps* EDIT_GetRowProps(ViewContext* context);
void EDIT_SetRowProps(ViewContext* context, const EditRowProps* props);
struct EditCellProps* EDIT_GetCellProps(ViewContext* context);
void EDIT_SetCellProps(ViewContext* context, const EditCellProps* props);
EditCaptionProps* EDIT_GetCaptionProps(ViewContext* context);
void EDIT_SetCaptionProps(ViewContext* context, const EditCaptionProps* props);
void EDIT_InsertCaption(ViewContext* context, const EditCaptionProps* props);
void EDIT_DeleteCaption(ViewContext* context);
bool EDIT_IsInLayer(ViewContext* context);
EditLayerData* EDIT_GetLayerProps(ViewContext* context);
// 0 when there is no layer, else what closing the batch answers.
int32_t EDIT_SetLayerProps(ViewContext* context, const EditLayerData* props);
void EDIT_InsertLayer(ViewContext* context, const EditLayerData* props);
void EDIT_DeleteLayer(ViewContext* context);
EditLayerData* EDIT_NewLayerProps();
void EDIT_FreeLayerProps(EditLayerData* props);
// A line break at the caret (a selection collapses to its end first): kind
// 0 plain, 1 CLEAR=LEFT, 2 CLEAR=RIGHT, 3 CLEAR=BOTH. A blank that would
// start the new line goes.
void EDIT_InsertBreak(ViewContext* context, int kind);
