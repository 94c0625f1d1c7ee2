// Tables, rows, cells and captions: their records parsed from and printed
// into the tag text, the table's wrapper for its alignment, the repairs
// after a load and the structure operations the table commands use.
#include "editor/edttable.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/edtcont.h"
#include "editor/edtstream.h"
#include "editor/edttag.h"
#include "editor/edttext.h"

namespace {

// The element's own start tag, for the parameter readers.
class OwnTag {
 public:
  // Builds a throwaway tag from the element's current type and stored text, so the same readers
  // serve a parsed page and a live element. An element without stored text reads as a bare ">",
  // which means no parameters.
  explicit OwnTag(CEditElement* e) {
    tag_.type = static_cast<PARSE_TagType>(e->TagType());
    SetTagText(&tag_, e->TagData() ? e->TagData() : ">");
  }
  ~OwnTag() { free(tag_.text); }
  OwnTag(const OwnTag&) = delete;
  OwnTag& operator=(const OwnTag&) = delete;
  const PARSE_Tag* get() const { return &tag_; }

 private:
  PARSE_Tag tag_{};
};

// Null means the parameter is absent, which is different from any colour value. A result is
// allocated with new, so the props free it with delete while their strings go through free.
EditColor* ColorParam(const PARSE_Tag* tag, const char* name, int charset) {
  if (!HasParam(tag, name, charset)) return nullptr;
  return new EditColor(GetColorParam(tag, name, charset));
}

char* StringParam(const PARSE_Tag* tag, const char* name, int charset) { return GetParam(tag, name, charset); }

// Only the codes in allowed are taken; anything else is none.
int FilteredAlign(const PARSE_Tag* tag, bool vertical, int low, int high, bool alsoCenter, int charset) {
  // The -1 passed as the default lies outside every range used here, so a missing parameter and a
  // refused code both end as -1. With the range 1 to 2 and alsoCenter, codes 1, 2 and 6 pass,
  // while 7 becomes -1.
  int code = GetAlignParam(tag, -1, vertical, charset);
  if (code >= low && code <= high) return code;
  if (alsoCenter && code == 6) return code;
  return -1;
}

void Add(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Meant for short pieces, since the buffer holds 63 characters and the NUL. Text of open length,
// such as an image name or the extra parameters, is appended to the string directly instead.
void Add(std::string& out, const char* format, ...) {
  char buffer[64];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // vsnprintf answers the length the whole text would have needed, which can exceed the buffer.
  // The append is therefore capped at the 63 characters really there, and a negative answer adds
  // nothing.
  if (n > 0) out.append(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

// Percentages are forced into 1 to 100, so 150 is written as "100%" and 0 as "1%". Absolute sizes
// are written unchanged.
void AddSize(std::string& out, const char* name, bool percent, int32_t value) {
  if (percent) {
    long clamped = value < 1 ? 1 : value > 100 ? 100 : value;
    Add(out, "%s=\"%ld%%\" ", name, clamped);
  } else {
    Add(out, "%s=\"%ld\" ", name, static_cast<long>(value));
  }
}

// The pieces every record ends with.
void AddTail(std::string& out, const EditColor* color, const char* image, bool noSave, const char* extra) {
  // The mask keeps the low 24 bits, so exactly six hex digits come out: a packed value of 0xFF
  // prints as #0000FF.
  if (color) Add(out, "BGCOLOR=\"#%06lX\" ", static_cast<unsigned long>(color->Packed() & 0xFFFFFF));
  if (image) {
    out += "BACKGROUND=";
    out += QuoteParamValue(image);
    out += ' ';
  }
  if (noSave) out += "NOSAVE ";
  if (extra) {
    out += extra;
    out += ' ';
  }
}

// The pieces each end with a space and no bracket; the closing ">" is added here once, giving for
// example "NOWRAP >". Empty text clears the tag data rather than storing a lone ">", and OwnTag
// reads both alike.
void StoreText(CEditElement* e, const std::string& text) {
  e->SetTagData(text.empty() ? nullptr : (text + ">").c_str());
}

// The copy is made before the old string is freed, so value may point at the very string the field
// holds. A null value clears the field.
void ReplaceString(char** field, const char* value) {
  char* copy = value ? strdup(value) : nullptr;
  free(*field);
  *field = copy;
}

int32_t CountChildren(CEditElement* parent, bool (CEditElement::*test)()) {
  int32_t n = 0;
  for (CEditElement* c = parent->Child(); c; c = c->Next())
    if ((c->*test)()) n++;
  return n;
}

// The index goes down only on children that pass the test, because && skips the decrement for the
// others. With a caption and two rows, index 1 passes over the caption, drops to 0 at the first
// row and returns the second. Past the end the answer is null.
CEditElement* NthChild(CEditElement* parent, bool (CEditElement::*test)(), int32_t index) {
  if (index < 0) return nullptr;
  for (CEditElement* c = parent->Child(); c; c = c->Next())
    if ((c->*test)() && index-- == 0) return c;
  return nullptr;
}

// These lists name the parameters that have fields of their own, and everything else is carried
// along as extra. A parameter that gains a field must be added to its list too, or it would be
// printed from both the field and extra. The null ends the list.
const char* const kTableKnown[] = {"align",  "border",  "cellspacing", "cellpadding", "cols", "width",
                                   "height", "bgcolor", "background",  "nosave",      nullptr};
const char* const kRowKnown[] = {"align", "valign", "bgcolor", "background", "nosave", nullptr};
const char* const kCellKnown[] = {"align",  "valign",  "colspan",    "rowspan", "nowrap", "width",
                                  "height", "bgcolor", "background", "nosave",  nullptr};
const char* const kCaptionKnown[] = {"align", nullptr};

// The caller owns the result and releases it with FreeTableProps. The counts passed in are what
// the table really holds; a positive COLS replaces the column count, so COLS=4 on a table of three
// columns gives columns 4 with columnsGiven set.
EditTableProps* ParseTableTag(const PARSE_Tag* tag, int charset, int32_t rows, int32_t columns) {
  auto* p = new EditTableProps;
  p->floatAlignment = FilteredAlign(tag, false, 1, 2, false, charset);
  p->rows = rows;
  p->columns = columns;
  // Kept apart from the value so that a written BORDER=0 differs from no BORDER at all: the first
  // is printed again, the second is not.
  p->borderGiven = HasParam(tag, "border", charset);
  p->border = GetIntParam(tag, "border", 0, 1, charset);
  p->cellSpacing = GetIntParam(tag, "cellspacing", 1, charset);
  p->cellPadding = GetIntParam(tag, "cellpadding", 1, charset);
  int32_t cols = GetIntParam(tag, "cols", 0, charset);
  p->columnsGiven = cols > 0;
  if (cols > 0) p->columns = cols;
  p->widthGiven = GetSizeParam(tag, "width", &p->width, &p->widthPercent, 100, true, charset);
  p->heightGiven = GetSizeParam(tag, "height", &p->height, &p->heightPercent, 100, true, charset);
  p->backgroundColor = ColorParam(tag, "bgcolor", charset);
  p->backgroundImage = StringParam(tag, "background", charset);
  p->noSave = HasParam(tag, "nosave", charset);
  p->extra = GetOtherParams(tag, kTableKnown, charset);
  return p;
}

// Brings any incoming code down to the three places a table can have: 0 becomes 6; 1, 2 and 6
// stay; everything else, such as 4 or -1, becomes 1.
int MapTableAlignment(int alignment) {
  if (alignment == 0) return 6;
  if (alignment == 1 || alignment == 2 || alignment == 6) return alignment;
  return 1;
}

CEditContainerElement* NewParagraph(CEditElement* parent) {
  return CEditContainerElement::NewImplicit(nullptr, parent->InheritedAlignment());
}
}  // namespace

// The props own their colour and both strings, so whoever receives a record from GetData must pass
// it here, and must not keep pointers into it afterwards. Null is accepted.
void FreeTableProps(EditTableProps* p) {
  if (!p) return;
  delete p->backgroundColor;
  free(p->backgroundImage);
  free(p->extra);
  delete p;
}

void FreeRowProps(EditRowProps* p) {
  if (!p) return;
  delete p->backgroundColor;
  free(p->backgroundImage);
  free(p->extra);
  delete p;
}

void FreeCellProps(EditCellProps* p) {
  if (!p) return;
  delete p->backgroundColor;
  free(p->backgroundImage);
  free(p->extra);
  delete p;
}

// Caption props own a single string, the extra parameters; there is no colour or image to release.
void FreeCaptionProps(EditCaptionProps* p) {
  if (!p) return;
  free(p->extra);
  delete p;
}

// Makes sure the element has a container as neighbour on both sides, adding an implicit paragraph
// where one is missing. An end container does not count as a neighbour after it. The new
// paragraphs are completed here, since they are created while the load is already being finished.
// An element without a parent is left alone.
void EditAddParagraphsAround(CEditElement* element, CEditDocument* document) {
  CEditElement* parent = element->Parent();
  if (!parent) return;
  CEditElement* before = element->GetPreviousSibling();
  if (!before || !before->IsContainer()) {
    CEditContainerElement* c = NewParagraph(parent);
    c->InsertBefore(element);
    c->CompleteLoad(document);
  }
  CEditElement* after = element->Next();
  if (!after || !after->IsContainer() || after->IsEndContainer()) {
    CEditContainerElement* c = NewParagraph(parent);
    c->InsertAfter(element);
    c->CompleteLoad(document);
  }
}

// ---- Table ------------------------------------------------------------------------------

CEditTableElement::CEditTableElement(int32_t columns, int32_t rows) : CEditElement(nullptr, P_TABLE) {
  // Each row makes its own cells, so the table starts as a full grid. A count of zero or less
  // leaves it without rows until CompleteLoad adds one.
  for (int32_t r = 0; r < rows; r++) (new CEditTableRowElement(columns))->AppendUnder(this);
}

CEditTableElement::CEditTableElement(CEditElement* parent, const PARSE_Tag* tag, int charset, int alignment)
    : CEditElement(parent, P_TABLE) {
  tableAlignment_ = MapTableAlignment(alignment);
  if (!tag) return;
  // No children exist yet while the start tag is being parsed, so the counts are passed as 0;
  // GetData counts them afresh later.
  EditTableProps* p = ParseTableTag(tag, charset, 0, 0);
  p->tableAlignment = tableAlignment_;
  // ALIGN=CENTER is no float alignment; the table keeps it as its place
  // in the page instead of losing it.
  if (p->tableAlignment == 1 && GetAlignParam(tag, -1, false, charset) == 6) p->tableAlignment = 6;
  // Rewrites the stored text from the record instead of keeping the page's wording. ALIGN is left
  // out of it, so from here on the two alignments live in the members. The table alignment has to
  // be in the record before this call, because PrintProps copies it back into the member.
  SetData(p);
  FreeTableProps(p);
}

// Reads the two alignments in the order WriteRecord puts them, after the base class has read its
// part. Changing one side without the other shifts everything that follows in the stream.
CEditTableElement::CEditTableElement(IStreamIn* stream, CEditDocument* document) : CEditElement(stream, document) {
  tableAlignment_ = stream->ReadInt32();
  floatAlignment_ = stream->ReadInt32();
}

CEditTableElement::~CEditTableElement() { free(backgroundImage_); }

void CEditTableElement::SetBackgroundImage(const char* image) { ReplaceString(&backgroundImage_, image); }

// Parses the stored text again on each call and counts the rows and columns as they are now. Both
// alignments are then taken from the members, because the stored text has no ALIGN to read them
// from.
EditTableProps* CEditTableElement::GetData() {
  OwnTag tag(this);
  EditTableProps* p = ParseTableTag(tag.get(), GetDocumentCharset(), RowCount(), ColumnCount());
  p->tableAlignment = tableAlignment_;
  p->floatAlignment = floatAlignment_;
  return p;
}

// Does more than print: it also copies alignments, colour and image from the record into the
// members, so a caller must pass a complete record. With withAlign false the text is for storage,
// with true it is for the written page.
std::string CEditTableElement::PrintProps(const EditTableProps* p, bool withAlign) {
  std::string out;
  if (withAlign && p->floatAlignment != -1) Add(out, "ALIGN=%s ", AlignName(p->floatAlignment));
  if (p->borderGiven) {
    if (p->border == 1) out += "BORDER ";
    else Add(out, "BORDER=%d ", p->border);
  }
  // The value 1 is left out because ParseTableTag falls back to 1 for a missing parameter, so the
  // record survives the round trip. The same holds for the padding.
  if (p->cellSpacing != 1) Add(out, "CELLSPACING=%d ", p->cellSpacing);
  if (p->cellPadding != 1) Add(out, "CELLPADDING=%d ", p->cellPadding);
  if (p->columnsGiven) {
    // The real column count wins over the recorded one, so COLS follows inserted and deleted
    // columns. The record's number is used just while the table has no cells to count.
    int32_t columns = ColumnCount();
    Add(out, "COLS=%d ", columns > 0 ? columns : p->columns);
  }
  if (p->widthGiven) AddSize(out, "WIDTH", p->widthPercent, p->width);
  if (p->heightGiven) AddSize(out, "HEIGHT", p->heightPercent, p->height);
  AddTail(out, p->backgroundColor, p->backgroundImage, p->noSave, p->extra);
  tableAlignment_ = p->tableAlignment;
  floatAlignment_ = p->floatAlignment;
  backgroundColor_ = p->backgroundColor ? *p->backgroundColor : EditColor();
  SetBackgroundImage(p->backgroundImage);
  return out;
}

void CEditTableElement::SetData(const EditTableProps* props) { StoreText(this, PrintProps(props, false)); }

// Builds the table's tag list, with the wrapper for its place in the page first so that it
// encloses the table: 6 gives a centre tag, 2 a right-aligned division, 1 none. The caller owns
// the list.
PARSE_Tag* CEditTableElement::OpenTags(bool withAlign) {
  PARSE_Tag *head = nullptr, *tail = nullptr;
  if (tableAlignment_ == 6) AppendTag(&head, &tail, P_CENTER, false, ">");
  if (tableAlignment_ == 2) AppendTag(&head, &tail, P_DIVISION, false, "ALIGN=right>");
  EditTableProps* p = GetData();
  std::string text = PrintProps(p, withAlign);
  FreeTableProps(p);
  if (!text.empty()) text += ">";
  AppendTag(&head, &tail, P_TABLE, false, !text.empty() ? text.c_str() : TagData() ? TagData() : ">");
  // The wrapper tags are linked to the table as well, since no element of their own stands behind
  // them.
  for (PARSE_Tag* t = head; t; t = t->next) t->editorLink = this;
  return head;
}

PARSE_Tag* CEditTableElement::MakeStartTags(int32_t) { return OpenTags(false); }

PARSE_Tag* CEditTableElement::MakeEndTag() {
  PARSE_Tag* end = CEditElement::MakeEndTag();
  PARSE_Tag* tail = end;
  while (tail && tail->next) tail = tail->next;
  PARSE_Tag* head = end;
  // This test must match the one in OpenTags, or a wrapper would be opened and not closed. The
  // wrapper's end tag goes behind the table's, closing in the reverse order of opening.
  if (tableAlignment_ == 2 || tableAlignment_ == 6)
    AppendTag(&head, &tail, tableAlignment_ == 2 ? P_DIVISION : P_CENTER, true, ">");
  for (PARSE_Tag* t = head; t; t = t->next) t->editorLink = this;
  return head;
}

namespace {
// The next pointer is read before the tag that holds it is freed.
void FreeTags(PARSE_Tag* tags) {
  while (tags) {
    PARSE_Tag* next = tags->next;
    free(tags->text);
    free(tags);
    tags = next;
  }
}
}  // namespace

// Prints the tags of OpenTags, this time with the float alignment as ALIGN. The line length
// restarts at 0 after the newline and then grows by what each tag took; a failed Printf answers -1
// and is not added.
void CEditTableElement::WriteStartTag(CPrintState* ps) {
  ps->out->Write("\n", 1);
  ps->textLength = 0;
  PARSE_Tag* tags = OpenTags(true);
  for (PARSE_Tag* t = tags; t; t = t->next) {
    const char* name = TagName(t->type);
    // Stored text brings its own closing bracket, so the first format adds none. Text that is
    // missing, empty or begins with the bracket means no parameters, and the name is printed
    // alone.
    int32_t n = t->text && t->text[0] && t->text[0] != '>' ? ps->out->Printf("<%s %s", name, t->text)
                                                           : ps->out->Printf("<%s>", name);
    if (n > 0) ps->textLength += n;
  }
  FreeTags(tags);
}

void CEditTableElement::WriteEndTag(CPrintState* ps) {
  PARSE_Tag* tags = MakeEndTag();
  for (PARSE_Tag* t = tags; t; t = t->next) ps->out->Printf("</%s>", TagName(t->type));
  FreeTags(tags);
  ps->textLength = 0;
  ps->out->Write("\n", 1);
}

void CEditTableElement::WriteRecord(IStreamOut* stream) {
  CEditElement::WriteRecord(stream);
  // Both alignments are written separately because the stored tag text leaves ALIGN out. The order
  // is the one the stream constructor reads.
  stream->WriteInt32(tableAlignment_);
  stream->WriteInt32(floatAlignment_);
}

// Repairs the children so that the table directly holds rows and at most one caption, then
// completes them. Runs of loose cells are gathered into a row and runs of other content into a
// caption. For example, row, cell, cell, text becomes row, a row with both cells, and a caption
// with the text.
void CEditTableElement::CompleteLoad(CEditDocument* document) {
  bool hasRow = false;
  for (CEditElement* c = Child(); c && !hasRow; c = c->Next()) hasRow = c->IsTableRow();
  // The added row has no cells yet; its own CompleteLoad, reached in the loop below, gives it one.
  if (!hasRow) (new CEditTableRowElement(0))->PrependUnder(this);
  CEditElement* rowWrapper = nullptr;
  CEditElement* captionWrapper = nullptr;
  // Completes a wrapper once its run of children has ended, and clears the caller's pointer so
  // that the next loose child starts a new one. Without an open wrapper it does nothing.
  auto finish = [document](CEditElement*& wrapper) {
    if (wrapper) wrapper->CompleteLoad(document);
    wrapper = nullptr;
  };
  CEditElement* c = Child();
  while (c) {
    // Taken before anything moves: the child may be unlinked, and a new wrapper is inserted right
    // behind it. Going on from the saved pointer skips that wrapper, which finish completes
    // instead.
    CEditElement* next = c->Next();
    if (c->IsTableRow() || c->IsCaption()) {
      finish(rowWrapper);
      finish(captionWrapper);
      c->CompleteLoad(document);
    } else if (c->IsTableCell()) {
      if (!rowWrapper) {
        rowWrapper = new CEditTableRowElement(0);
        rowWrapper->InsertAfter(c);
      }
      // Finishing the wrapper completes what it holds.
      c->Unlink();
      c->AppendUnder(rowWrapper);
      finish(captionWrapper);
    } else {
      finish(rowWrapper);
      if (!captionWrapper) {
        captionWrapper = new CEditCaptionElement;
        captionWrapper->InsertAfter(c);
      }
      c->Unlink();
      c->AppendUnder(captionWrapper);
    }
    c = next;
  }
  // A run that reaches the end of the table has no following child to close it, so whatever is
  // still open is completed here.
  finish(rowWrapper);
  finish(captionWrapper);
  // Comes after the loop because the loop itself can create captions. The contents of later
  // captions are moved in order to the end of the first one, and the emptied elements are deleted.
  CEditCaptionElement* first = GetCaption();
  if (first) {
    CEditElement* e = first->Next();
    while (e) {
      CEditElement* next = e->Next();
      if (e->IsCaption()) {
        while (CEditElement* moved = e->Child()) {
          moved->Unlink();
          moved->AppendUnder(first);
        }
        delete e;
      }
      e = next;
    }
  }
  // The surviving caption may stand anywhere among the rows; this moves it to the first or last
  // place, as its alignment asks.
  RepositionCaption();
  EditAddParagraphsAround(this, document);
}

int32_t CEditTableElement::RowCount() { return CountChildren(this, &CEditElement::IsTableRow); }

// The widest row decides, counted in cell elements: rows of 3 and 2 cells give 3. A cell with a
// COLSPAN counts once.
int32_t CEditTableElement::ColumnCount() {
  int32_t most = 0;
  for (CEditElement* c = Child(); c; c = c->Next()) {
    if (!c->IsTableRow()) continue;
    int32_t n = static_cast<CEditTableRowElement*>(c)->CellCount();
    if (n > most) most = n;
  }
  return most;
}

// Counts rows alone, so a caption in front does not shift the index. Null comes back for an index
// below 0 or past the last row.
CEditTableRowElement* CEditTableElement::RowAt(int32_t index) {
  return static_cast<CEditTableRowElement*>(NthChild(this, &CEditElement::IsTableRow, index));
}

CEditCaptionElement* CEditTableElement::GetCaption() {
  return static_cast<CEditCaptionElement*>(NthChild(this, &CEditElement::IsCaption, 0));
}

void CEditTableElement::DeleteCaption() { delete GetCaption(); }

// Takes ownership of the caption and deletes the one already there. The caption passed in must
// therefore not be linked into this table at the time. Null just removes the present one.
void CEditTableElement::SetCaption(CEditCaptionElement* caption) {
  DeleteCaption();
  if (!caption) return;
  EditCaptionProps* p = caption->GetData();
  int align = p->alignment;
  FreeCaptionProps(p);
  // Codes 7 and 4 put the caption behind the rows; any other, the default 8 included, puts it in
  // front.
  if (align == 7 || align == 4) caption->AppendUnder(this);
  else caption->PrependUnder(this);
}

void CEditTableElement::RepositionCaption() {
  CEditCaptionElement* caption = GetCaption();
  if (!caption) return;
  // Must come before SetCaption: once unlinked, the caption is not found by GetCaption and so is
  // not deleted as the old one.
  caption->Unlink();
  SetCaption(caption);
}

// Index equal to the row count appends. The width is measured once before the first insertion, so
// each new row gets as many cells as the widest existing one.
void CEditTableElement::InsertRows(int32_t index, int32_t count) {
  if (count <= 0 || index < 0 || index > RowCount()) return;
  int32_t columns = ColumnCount();
  if (index > 0) {
    CEditTableRowElement* after = RowAt(index - 1);
    if (!after) return;
    // All new rows go behind the same row. They are equal and empty, so the reversed order in
    // which they end up makes no difference.
    for (int32_t i = 0; i < count; i++) (new CEditTableRowElement(columns))->InsertAfter(after);
    return;
  }
  for (int32_t i = 0; i < count; i++) (new CEditTableRowElement(columns))->PrependUnder(this);
  // Prepending puts the new rows in front of a caption that stood first, so it has to be moved
  // back to its place.
  RepositionCaption();
}

// The index is checked against the widest row, then again by each row against its own cells. In a
// table with rows of 3 and 1 cells, inserting at 2 changes the first row and leaves the second as
// it is.
void CEditTableElement::InsertColumns(int32_t index, int32_t count) {
  if (count <= 0 || index < 0 || index > ColumnCount()) return;
  for (CEditElement* c = Child(); c; c = c->Next())
    if (c->IsTableRow()) static_cast<CEditTableRowElement*>(c)->InsertCells(index, count);
}

// A range that does not fit entirely is refused as a whole. With a holder the rows are moved there
// and belong to it, otherwise they are deleted.
void CEditTableElement::DeleteRows(int32_t index, int32_t count, CEditTableElement* holder) {
  int32_t rows = RowCount();
  if (count <= 0 || index < 0 || index >= rows || index + count > rows) return;
  // Going from last to first keeps the remaining indexes valid, and prepending restores the order:
  // for rows 1 and 2, row 2 goes into the holder first and row 1 then lands in front of it.
  for (int32_t i = index + count - 1; i >= index; i--) {
    CEditTableRowElement* row = RowAt(i);
    if (!row) continue;
    row->Unlink();
    if (holder) row->PrependUnder(holder);
    else delete row;
  }
}

void CEditTableElement::DeleteColumns(int32_t index, int32_t count, CEditTableElement* holder) {
  int32_t columns = ColumnCount();
  if (count <= 0 || index < 0 || index >= columns || index + count > columns) return;
  for (CEditElement* c = Child(); c; c = c->Next()) {
    if (!c->IsTableRow()) continue;
    CEditTableRowElement* into = nullptr;
    if (holder) {
      // The holder gets one row for each row of this table, even where DeleteCells refuses the
      // range because the row is too short. Its rows thus keep matching the table's by position.
      into = new CEditTableRowElement(0);
      into->AppendUnder(holder);
    }
    static_cast<CEditTableRowElement*>(c)->DeleteCells(index, count, into);
  }
}

// ---- Row ----------------------------------------------------------------------------------

CEditTableRowElement::CEditTableRowElement(int32_t cells) : CEditElement(nullptr, P_TABLE_ROW) {
  for (int32_t i = 0; i < cells; i++) (new CEditTableCellElement)->AppendUnder(this);
}

// Unlike the table, a row keeps the tag text it was given and just copies colour and image out of
// it into the members. The charset for reading comes from the document, through GetData.
CEditTableRowElement::CEditTableRowElement(CEditElement* parent, const PARSE_Tag* tag, int charset)
    : CEditElement(parent, tag) {
  EditRowProps* p = GetData();
  (void)charset;
  backgroundColor_ = p->backgroundColor ? *p->backgroundColor : EditColor();
  ReplaceString(&backgroundImage_, p->backgroundImage);
  FreeRowProps(p);
}

CEditTableRowElement::~CEditTableRowElement() { free(backgroundImage_); }

// Everything is read from the stored text, which is the row's real record; the members are copies
// of two of its values. The caller frees the result with FreeRowProps.
EditRowProps* CEditTableRowElement::GetData() {
  OwnTag own(this);
  const PARSE_Tag* tag = own.get();
  int cs = GetDocumentCharset();
  auto* p = new EditRowProps;
  p->alignment = FilteredAlign(tag, false, 1, 2, true, cs);
  // Vertical codes run from 5 to 8, and code 6 is inside that range, so no separate permission for
  // centre is needed here.
  p->vAlignment = FilteredAlign(tag, true, 5, 8, false, cs);
  p->backgroundColor = ColorParam(tag, "bgcolor", cs);
  p->backgroundImage = StringParam(tag, "background", cs);
  p->noSave = HasParam(tag, "nosave", cs);
  p->extra = GetOtherParams(tag, kRowKnown, cs);
  return p;
}

// Replaces the whole tag text, so a parameter absent from the record is lost; start from GetData
// when changing a single value. The strings are copied and the record stays the caller's.
void CEditTableRowElement::SetData(const EditRowProps* p) {
  std::string out;
  if (p->alignment != -1) Add(out, "ALIGN=%s ", AlignName(p->alignment));
  if (p->vAlignment != -1) Add(out, "VALIGN=%s ", AlignName(p->vAlignment));
  AddTail(out, p->backgroundColor, p->backgroundImage, p->noSave, p->extra);
  backgroundColor_ = p->backgroundColor ? *p->backgroundColor : EditColor();
  ReplaceString(&backgroundImage_, p->backgroundImage);
  StoreText(this, out);
}

void CEditTableRowElement::CompleteLoad(CEditDocument* document) {
  // Done before the loop reads the first child, so the added cell is completed there like any
  // other.
  if (!Child()) (new CEditTableCellElement)->PrependUnder(this);
  CEditElement* wrapper = nullptr;
  CEditElement* c = Child();
  while (c) {
    // Saved before the move for the same reason as in the table: a new wrapper cell is inserted
    // directly behind this child and must not be visited as a child of its own.
    CEditElement* next = c->Next();
    if (c->IsTableCell()) {
      if (wrapper) wrapper->CompleteLoad(document);
      wrapper = nullptr;
      c->CompleteLoad(document);
    } else {
      // Neighbouring loose children share one cell, and a real cell ends the run: text, text, cell
      // becomes a new cell holding both texts, then the cell.
      if (!wrapper) {
        wrapper = new CEditTableCellElement;
        wrapper->InsertAfter(c);
      }
      c->Unlink();
      c->AppendUnder(wrapper);
    }
    c = next;
  }
  if (wrapper) wrapper->CompleteLoad(document);
}

int32_t CEditTableRowElement::CellCount() { return CountChildren(this, &CEditElement::IsTableCell); }

CEditTableCellElement* CEditTableRowElement::CellAt(int32_t index) {
  return static_cast<CEditTableCellElement*>(NthChild(this, &CEditElement::IsTableCell, index));
}

// The position among the table's rows, starting at 0, with captions not counted. A row outside any
// table also answers 0.
int32_t CEditTableRowElement::RowIndex() {
  CEditElement* table = GetTable();
  if (!table) return 0;
  int32_t n = 0;
  for (CEditElement* c = table->Child(); c && c != this; c = c->Next())
    if (c->IsTableRow()) n++;
  return n;
}

// Accepts 0 up to the cell count, the latter appending. Index 0 has no cell to insert behind, so
// those cells are prepended to the row.
void CEditTableRowElement::InsertCells(int32_t index, int32_t count) {
  if (count <= 0 || index < 0 || index > CellCount()) return;
  if (index > 0) {
    CEditTableCellElement* after = CellAt(index - 1);
    if (!after) return;
    for (int32_t i = 0; i < count; i++) (new CEditTableCellElement)->InsertAfter(after);
    return;
  }
  for (int32_t i = 0; i < count; i++) (new CEditTableCellElement)->PrependUnder(this);
}

void CEditTableRowElement::DeleteCells(int32_t index, int32_t count, CEditTableRowElement* holder) {
  int32_t cells = CellCount();
  if (count <= 0 || index < 0 || index >= cells || index + count > cells) return;
  // Runs backwards as DeleteRows does, so indexes stay valid and the holder receives the cells in
  // their old order.
  for (int32_t i = index + count - 1; i >= index; i--) {
    CEditTableCellElement* cell = CellAt(i);
    if (!cell) continue;
    cell->Unlink();
    if (holder) cell->PrependUnder(holder);
    else delete cell;
  }
}

// ---- Cell ---------------------------------------------------------------------------------

CEditTableCellElement::CEditTableCellElement() : CEditSubDocElement(nullptr, P_TABLE_DATA) {}

// The base class has the tag by now, so GetData can read the element's own text; the background
// members are filled from it and the text itself stays unchanged.
CEditTableCellElement::CEditTableCellElement(CEditElement* parent, const PARSE_Tag* tag, int)
    : CEditSubDocElement(parent, tag) {
  EditCellProps* p = GetData();
  backgroundColor_ = p->backgroundColor ? *p->backgroundColor : EditColor();
  ReplaceString(&backgroundImage_, p->backgroundImage);
  FreeCellProps(p);
}

CEditTableCellElement::~CEditTableCellElement() { free(backgroundImage_); }

EditCellProps* CEditTableCellElement::GetData() {
  OwnTag own(this);
  const PARSE_Tag* tag = own.get();
  int cs = GetDocumentCharset();
  auto* p = new EditCellProps;
  p->alignment = FilteredAlign(tag, false, 1, 2, true, cs);
  p->vAlignment = FilteredAlign(tag, true, 5, 8, false, cs);
  p->columnSpan = GetIntParam(tag, "colspan", 1, cs);
  p->rowSpan = GetIntParam(tag, "rowspan", 1, cs);
  // Whether a cell is a header is held by the element's tag type and not by a parameter, which is
  // why SetData changes the type as well as the text.
  p->header = TagType() == P_TABLE_HEADER;
  p->noWrap = HasParam(tag, "nowrap", cs);
  p->widthGiven = GetSizeParam(tag, "width", &p->width, &p->widthPercent, 100, true, cs);
  p->heightGiven = GetSizeParam(tag, "height", &p->height, &p->heightPercent, 100, true, cs);
  p->backgroundColor = ColorParam(tag, "bgcolor", cs);
  p->backgroundImage = StringParam(tag, "background", cs);
  p->noSave = HasParam(tag, "nosave", cs);
  p->extra = GetOtherParams(tag, kCellKnown, cs);
  return p;
}

void CEditTableCellElement::SetData(const EditCellProps* p) {
  SetTagType(p->header ? P_TABLE_HEADER : P_TABLE_DATA);
  std::string out;
  if (p->alignment != -1) Add(out, "ALIGN=%s ", AlignName(p->alignment));
  if (p->vAlignment != -1) Add(out, "VALIGN=%s ", AlignName(p->vAlignment));
  // Spans of 1 are omitted, as GetData supplies 1 when the parameter is missing.
  if (p->columnSpan != 1) Add(out, "COLSPAN=\"%d\" ", p->columnSpan);
  if (p->rowSpan != 1) Add(out, "ROWSPAN=\"%d\" ", p->rowSpan);
  if (p->noWrap) out += "NOWRAP ";
  if (p->widthGiven) AddSize(out, "WIDTH", p->widthPercent, p->width);
  if (p->heightGiven) AddSize(out, "HEIGHT", p->heightPercent, p->height);
  AddTail(out, p->backgroundColor, p->backgroundImage, p->noSave, p->extra);
  backgroundColor_ = p->backgroundColor ? *p->backgroundColor : EditColor();
  ReplaceString(&backgroundImage_, p->backgroundImage);
  StoreText(this, out);
}

int32_t CEditTableCellElement::RowIndex() {
  CEditElement* row = GetTableRow();
  return row ? static_cast<CEditTableRowElement*>(row)->RowIndex() : 0;
}

// Counts the cell elements in front of this one, without regard to spans: a cell right after one
// with COLSPAN 2 at the row's start has index 1, matching CellAt.
int32_t CEditTableCellElement::ColumnIndex() {
  CEditElement* row = GetTableRow();
  if (!row) return 0;
  int32_t n = 0;
  for (CEditElement* c = row->Child(); c && c != this; c = c->Next())
    if (c->IsTableCell()) n++;
  return n;
}

// ---- Caption ------------------------------------------------------------------------------

CEditCaptionElement::CEditCaptionElement() : CEditSubDocElement(nullptr, P_CAPTION) {}

CEditCaptionElement::CEditCaptionElement(CEditElement* parent, const PARSE_Tag* tag)
    : CEditSubDocElement(parent, tag) {}

EditCaptionProps* CEditCaptionElement::GetData() {
  OwnTag own(this);
  int cs = GetDocumentCharset();
  auto* p = new EditCaptionProps;
  // A caption without ALIGN gets 8, which SetCaption places in front of the rows. Codes are not
  // filtered here as they are for rows and cells.
  p->alignment = GetAlignParam(own.get(), 8, false, cs);
  p->extra = GetOtherParams(own.get(), kCaptionKnown, cs);
  return p;
}

void CEditCaptionElement::SetData(const EditCaptionProps* p) {
  std::string out;
  // Code 7 is the one alignment written out. Any other leaves ALIGN off and so reads back as the
  // default 8.
  if (p->alignment == 7) Add(out, "ALIGN=%s ", AlignName(p->alignment));
  if (p->extra) {
    out += p->extra;
    out += ' ';
  }
  StoreText(this, out);
}
