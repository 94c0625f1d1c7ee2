// Tables, rows, cells and captions. Cells and captions are sub-documents
// holding paragraphs like the body. A table's place in the page (left,
// right, centre) comes from the alignment around it and is written as a DIV
// or CENTER wrapper; its own ALIGN is the float alignment. Rows and columns
// count elements: spans play no part, and rows are not kept rectangular.
#pragma once

#include <string>

#include "editor/edtcolor.h"
#include "editor/edtele.h"

struct EditTableProps {
  int32_t tableAlignment = 1;
  int32_t floatAlignment = -1;
  bool columnsGiven = true;
  int32_t rows = 1;
  int32_t columns = 2;
  bool borderGiven = true;
  int32_t border = 1;
  int32_t cellSpacing = 1;
  int32_t cellPadding = 1;
  bool widthGiven = true;
  bool widthPercent = true;
  int32_t width = 100;
  bool heightGiven = false;
  bool heightPercent = true;
  int32_t height = 100;
  EditColor* backgroundColor = nullptr;
  char* backgroundImage = nullptr;
  bool noSave = false;
  char* extra = nullptr;
};

struct EditRowProps {
  int32_t alignment = -1;
  int32_t vAlignment = -1;
  EditColor* backgroundColor = nullptr;
  char* backgroundImage = nullptr;
  bool noSave = false;
  char* extra = nullptr;
};

struct EditCellProps {
  int32_t alignment = -1;
  int32_t vAlignment = -1;
  int32_t columnSpan = 1;
  int32_t rowSpan = 1;
  bool header = false;
  bool noWrap = false;
  bool widthGiven = false;
  bool widthPercent = true;
  int32_t width = 100;
  bool heightGiven = false;
  bool heightPercent = true;
  int32_t height = 100;
  EditColor* backgroundColor = nullptr;
  char* backgroundImage = nullptr;
  bool noSave = false;
  char* extra = nullptr;
};

struct EditCaptionProps {
  int32_t alignment = 0;
  char* extra = nullptr;
};

// Each frees the record with its colour and strings.
void FreeTableProps(EditTableProps* props);
void FreeRowProps(EditRowProps* props);
void FreeCellProps(EditCellProps* props);
void FreeCaptionProps(EditCaptionProps* props);

class CEditTableRowElement;
class CEditTableCellElement;
class CEditCaptionElement;

class CEditTableElement : public CEditElement {
 public:
  // A detached table of rows x columns TD cells.
  CEditTableElement(int32_t columns, int32_t rows);
  // alignment is the loader's current alignment.
  CEditTableElement(CEditElement* parent, const PARSE_Tag* tag, int charset, int alignment);
  CEditTableElement(IStreamIn* stream, CEditDocument* document);
  ~CEditTableElement() override;

  bool AcceptsChild(CEditElement* child) override { return child->IsTableRow() || child->IsCaption(); }
  bool IsTable() override { return true; }
  int32_t ElementKind() override { return eTableElementKind; }
  PARSE_Tag* MakeStartTags(int32_t offset) override;
  PARSE_Tag* MakeEndTag() override;
  void WriteStartTag(CPrintState* ps) override;
  void WriteEndTag(CPrintState* ps) override;
  void WriteRecord(IStreamOut* stream) override;
  void CompleteLoad(CEditDocument* document) override;

  // A new record; the caller frees it with FreeTableProps.
  EditTableProps* GetData();
  void SetData(const EditTableProps* props);

  int32_t RowCount();
  int32_t ColumnCount();
  CEditTableRowElement* RowAt(int32_t index);
  CEditCaptionElement* GetCaption();
  void SetCaption(CEditCaptionElement* caption);
  void DeleteCaption();
  void RepositionCaption();
  void InsertRows(int32_t index, int32_t count);
  void InsertColumns(int32_t index, int32_t count);
  void DeleteRows(int32_t index, int32_t count, CEditTableElement* holder);
  void DeleteColumns(int32_t index, int32_t count, CEditTableElement* holder);

  int32_t TableAlignment() const { return tableAlignment_; }
  int32_t FloatAlignment() const { return floatAlignment_; }
  const EditColor& BackgroundColor() const { return backgroundColor_; }
  const char* BackgroundImage() const { return backgroundImage_; }

 private:
  PARSE_Tag* OpenTags(bool withAlign);
  // The tag text of a record ("" for none); copies its alignments, colour
  // and image into the table.
  std::string PrintProps(const EditTableProps* props, bool withAlign);
  void SetBackgroundImage(const char* image);

  EditColor backgroundColor_;
  char* backgroundImage_ = nullptr;
  int32_t tableAlignment_ = 1;
  int32_t floatAlignment_ = -1;
};

class CEditTableRowElement : public CEditElement {
 public:
  // An empty row, or one of cells new TD cells.
  explicit CEditTableRowElement(int32_t cells = 0);
  CEditTableRowElement(CEditElement* parent, const PARSE_Tag* tag, int charset);
  CEditTableRowElement(IStreamIn* stream, CEditDocument* document) : CEditElement(stream, document) {}
  ~CEditTableRowElement() override;

  bool AcceptsChild(CEditElement* child) override { return child->IsTableCell(); }
  bool IsTableRow() override { return true; }
  int32_t ElementKind() override { return eTableRowElementKind; }
  void CompleteLoad(CEditDocument* document) override;

  EditRowProps* GetData();
  void SetData(const EditRowProps* props);
  int32_t CellCount();
  CEditTableCellElement* CellAt(int32_t index);
  int32_t RowIndex();
  void InsertCells(int32_t index, int32_t count);
  void DeleteCells(int32_t index, int32_t count, CEditTableRowElement* holder);

 private:
  EditColor backgroundColor_;
  char* backgroundImage_ = nullptr;
};

class CEditTableCellElement : public CEditSubDocElement {
 public:
  CEditTableCellElement();
  CEditTableCellElement(CEditElement* parent, const PARSE_Tag* tag, int charset);
  CEditTableCellElement(IStreamIn* stream, CEditDocument* document) : CEditSubDocElement(stream, document) {}
  ~CEditTableCellElement() override;

  bool IsTableCell() override { return true; }
  int InheritedAlignment() override { return -1; }
  int32_t ElementKind() override { return eTableCellElementKind; }

  EditCellProps* GetData();
  void SetData(const EditCellProps* props);
  int32_t RowIndex();
  int32_t ColumnIndex();

 private:
  EditColor backgroundColor_;
  char* backgroundImage_ = nullptr;
};

class CEditCaptionElement : public CEditSubDocElement {
 public:
  CEditCaptionElement();
  CEditCaptionElement(CEditElement* parent, const PARSE_Tag* tag);
  CEditCaptionElement(IStreamIn* stream, CEditDocument* document) : CEditSubDocElement(stream, document) {}

  bool IsCaption() override { return true; }
  int32_t ElementKind() override { return eCaptionElementKind; }

  EditCaptionProps* GetData();
  void SetData(const EditCaptionProps* props);
};

// Puts an implicit paragraph right before and right after the element
// where no paragraph stands (tables, layers).
void EditAddParagraphsAround(CEditElement* element, CEditDocument* document);
