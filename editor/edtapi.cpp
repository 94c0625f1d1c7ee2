// The entry frame and the entries. Documents are found through the live
// registry (CEditDocument::OfContext), never through a pointer a caller
// kept, so a destroyed document is refused.
#include "editor/edtapi.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <thread>

#include "editor/edtcaret.h"
#include "editor/edtcont.h"
#include "editor/edtdoc.h"
#include "editor/edtfinish.h"
#include "editor/edtimage.h"
#include "editor/edtinsert.h"
#include "editor/edtplugin.h"
#include "editor/edtprops.h"
#include "editor/edtrelay.h"
#include "editor/edttext.h"
#include "editor/edttimer.h"
#include "editor/edttype.h"
#include "editor/edtundo.h"
#include "layout/layout.h"
#include "layout/loscript.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feeditorview.h"
#include "runtime/viewcontext.h"

namespace {
// Bits that entries pass to the entry frame. L asks for a fully loaded document and W for a
// writable one. V has no test of its own, because validity is checked whatever the mask is.
// Readers here mostly pass V | L, and entries that change the document or its selection mostly
// pass V | L | W.
enum Checks { V = 1, L = 2, W = 4 };

// The static is set on the first call, so the thread that enters first becomes the one later calls
// are compared with. The cast to void keeps the variable used when NDEBUG removes the assert.
void AssertMainThread() {
  static const std::thread::id main = std::this_thread::get_id();
  assert(std::this_thread::get_id() == main);
  (void)main;
}

CEditDocument* Ready(ViewContext* context, int checks) { return EditEntryDocument(context, checks); }

// Shared body of the caret entries below. The unit is 0 for a character, 1 for a word, 2 for a
// line's begin or end, 3 for the document's and 4 for up and down. W is required although moving
// changes no text.
void Move(ViewContext* context, bool extend, int unit, bool forward) {
  if (CEditDocument* doc = Ready(context, V | L | W)) MoveByUnit(doc, extend, unit, forward);
}
}  // namespace

// Gate for the entries: it returns the context's document, or null if a requested condition fails.
// Callers turn null into their own refusal value, such as EDIT_RESULT_REFUSED, 0, -1 or false. The
// result describes this moment, so entries ask again on each call instead of keeping the pointer.
CEditDocument* EditEntryDocument(ViewContext* context, int checks) {
  AssertMainThread();
  CEditDocument* doc = CEditDocument::OfContext(context);
  if (!CEditDocument::IsValidDocument(doc)) return nullptr;
  // Both flags are needed: a document that has not finished its first load fails IsLoaded, and one
  // with a load under way fails IsLoading.
  if ((checks & L) && (!doc->IsLoaded() || doc->IsLoading())) return nullptr;
  if ((checks & W) && !IsWritable(doc)) return nullptr;
  return doc;
}

// A document is not changed behind a running plug-in's back.
bool IsWritable(CEditDocument* doc) { return CEditDocument::IsValidDocument(doc) && !EditPluginRunning(doc); }

// ---- General state ----

bool EDIT_IsBusy(ViewContext* context) {
  // This does not use the entry frame, since a loading document has to be reported as busy and not
  // refused. A context without a valid document counts as busy too. A running plug-in does not
  // show here; it shows in EDIT_IsWritable.
  CEditDocument* doc = CEditDocument::OfContext(context);
  return !CEditDocument::IsValidDocument(doc) || doc->IsLoading() || doc->saveInProgress != nullptr;
}

bool EDIT_IsWritable(ViewContext* context) { return Ready(context, V | L | W) != nullptr; }

bool EDIT_IsModified(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L);
  return doc && IsDocumentModified(doc->History());
}

void EDIT_SetDirtyFlag(ViewContext* context, bool dirty) {
  // Works in one direction: false marks the present state as saved, while true leaves the document
  // as it is.
  if (CEditDocument* doc = Ready(context, V | L | W); doc && !dirty) doc->MarkSaved();
}

void EDIT_SetShowParagraphMarks(ViewContext* context, bool show) {
  if (CEditDocument* doc = Ready(context, V | L | W)) SetShowParagraphMarks(doc, show);
}

bool EDIT_GetShowParagraphMarks(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L);
  return doc && ShowParagraphMarks(doc);
}

void EDIT_SetShowTableBorders(ViewContext* context, bool show) {
  if (CEditDocument* doc = Ready(context, V | L | W)) SetShowTableBorders(doc, show);
}

bool EDIT_GetShowTableBorders(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L);
  return doc && ShowTableBorders(doc);
}

void EDIT_MakeNewDocument(ViewContext* context) {
  if (CEditDocument* doc = Ready(context, V | L | W)) MakeNewDocument(doc);
}

void EDIT_SetAutoSavePeriod(ViewContext* context, int32_t minutes) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc) return;
  // The period is kept in the document as well as in the timer, so it is remembered when there is
  // no timer yet. The getter prefers the timer's value and falls back to this one.
  doc->autosaveMinutes = minutes;
  if (CAutoSaveTimer* t = AutoSaveTimerOf(doc)) t->SetPeriod(minutes);
}

int32_t EDIT_GetAutoSavePeriod(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L);
  // -1 stands for no ready document, which keeps it apart from a stored period of 0.
  if (!doc) return -1;
  return doc->autosaveTimer ? doc->autosaveTimer->Period() : doc->autosaveMinutes;
}

char* EDIT_GetTempDirectory(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L);
  return doc ? GetEditorTempDir(doc->History()) : nullptr;
}

char* EDIT_MakeTempFileName(ViewContext* context, const char* prefix, const char* extension) {
  CEditDocument* doc = Ready(context, V | L);
  return doc ? MakeEditorTempFileName(doc->History(), prefix, extension) : nullptr;
}

// ---- Typing and deleting ----

int EDIT_KeyDown(ViewContext* context, uint16_t code) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc) return EDIT_RESULT_REFUSED;
  // Control codes below 32 are swallowed and reported as OK, not inserted: code 13 does nothing
  // here, because Return, Tab and the delete keys have entries of their own. The document is
  // checked first, so a refused document is still reported as refused.
  if (code < 32) return EDIT_RESULT_OK;
  return InsertTypedChar(doc, code, true);
}

int EDIT_InsertNonbreakingSpace(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc) return EDIT_RESULT_REFUSED;
  // The non-breaking space of the Latin-1 default charset.
  return InsertTypedChar(doc, 0xA0, true);
}

// Backspace changes the document like any other key: it is refused while
// the document is not writable.
int EDIT_DeletePreviousChar(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L | W);
  return doc ? RemoveCharAt(doc, false, true) : EDIT_RESULT_REFUSED;
}

int EDIT_DeleteNextChar(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L | W);
  return doc ? RemoveCharAt(doc, true, true) : EDIT_RESULT_REFUSED;
}

int EDIT_InsertReturn(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L | W);
  return doc ? HandleReturn(doc, true) : EDIT_RESULT_REFUSED;
}

int EDIT_Tab(ViewContext* context, bool forward, bool noTable) {
  CEditDocument* doc = Ready(context, V | L | W);
  return doc ? HandleTab(doc, forward, noTable) : EDIT_RESULT_REFUSED;
}

int EDIT_TypeText(ViewContext* context, const char* text) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc) return EDIT_RESULT_REFUSED;
  // Typed text replaces the selection, so the deletion comes first. If the selection crosses a
  // table boundary, nothing is inserted and the caller gets that result; other results of the
  // deletion let the typing go on.
  int r = DeleteSelection(doc, true);
  if (r == EDIT_RESULT_TABLE_BOUNDARY) return r;
  return InsertTypedText(doc, text, true);
}

// ---- Caret movement ----

void EDIT_MovePreviousChar(ViewContext* c, bool extend) { Move(c, extend, 0, false); }
void EDIT_MoveNextChar(ViewContext* c, bool extend) { Move(c, extend, 0, true); }
void EDIT_MovePreviousWord(ViewContext* c, bool extend) { Move(c, extend, 1, false); }
void EDIT_MoveNextWord(ViewContext* c, bool extend) { Move(c, extend, 1, true); }
void EDIT_MoveBeginOfLine(ViewContext* c, bool extend) { Move(c, extend, 2, false); }
void EDIT_MoveEndOfLine(ViewContext* c, bool extend) { Move(c, extend, 2, true); }
void EDIT_MoveBeginOfDocument(ViewContext* c, bool extend) { Move(c, extend, 3, false); }
void EDIT_MoveEndOfDocument(ViewContext* c, bool extend) { Move(c, extend, 3, true); }
void EDIT_MoveUp(ViewContext* c, bool extend) { Move(c, extend, 4, false); }
void EDIT_MoveDown(ViewContext* c, bool extend) { Move(c, extend, 4, true); }
// The unnamed flag is accepted to match the other movement entries, but a move between cells does
// not extend the selection.
void EDIT_MovePreviousCell(ViewContext* context, bool) {
  if (CEditDocument* doc = Ready(context, V | L | W)) MoveToAdjacentCell(doc, false);
}
void EDIT_MoveNextCell(ViewContext* context, bool) {
  if (CEditDocument* doc = Ready(context, V | L | W)) MoveToAdjacentCell(doc, true);
}

// ---- Selection ----

void EDIT_SelectAll(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc) return;
  // Pending caret state, the remembered column and the typing run are closed before the old
  // selection is dropped, so that none of them carries over to the new selection.
  ClearProvisionalCaret(doc);
  ForgetCaretColumn(doc, true);
  EndTyping(doc);
  DropDocumentSelection(doc);
  CEditLeafElement* first = doc->Root()->NextLeaf();
  CEditLeafElement* last = nullptr;
  // The walk goes through all leaves and remembers the last one that is not the end marker, so the
  // selection stops at the end of real content. With no such leaf the entry returns, and the old
  // selection has already been dropped.
  for (CEditLeafElement* l = first; l; l = l->NextLeaf())
    if (!l->IsEndElement()) last = l;
  if (!first || !last) return;
  SetDocumentSelection(doc, MakeSelection(MakePoint(first, 0), MakePoint(last, last->GetLen())));
}

void EDIT_RefreshCaret(ViewContext* context) {
  if (CEditDocument* doc = Ready(context, V | L)) RefreshCaret(doc);
}

bool EDIT_HasSelection(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L);
  // A selection whose two ends meet is just a caret and does not count as one.
  if (!doc || !HasDocumentSelection(doc)) return false;
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  return !IsInsertPoint(s);
}

int EDIT_CanCut(ViewContext* context, bool tables) {
  CEditDocument* doc = Ready(context, V | L);
  return doc ? CheckSelection(doc, tables) : EDIT_RESULT_REFUSED;
}

int EDIT_CanCopy(ViewContext* context, bool tables) {
  CEditDocument* doc = Ready(context, V | L);
  return doc ? CheckSelection(doc, tables) : EDIT_RESULT_REFUSED;
}

int EDIT_CanDelete(ViewContext* context, bool tables) {
  CEditDocument* doc = Ready(context, V | L);
  return doc ? CheckDelete(doc, tables) : EDIT_RESULT_REFUSED;
}

// Takes the document itself, not a context, so it repeats the thread and validity checks by hand.
// The leaf arrives as void* and is cast to CEditElement, so the caller must pass a pointer of that
// type; an element that is not a leaf is ignored.
void EDIT_PlaceCaret(CEditDocument* doc, void* leaf, int32_t offset, bool stickAfter) {
  AssertMainThread();
  if (!CEditDocument::IsValidDocument(doc) || doc->IsLoading() || !leaf) return;
  auto* e = static_cast<CEditElement*>(leaf);
  if (!e->IsLeaf()) return;
  DropDocumentSelection(doc);
  SetCaretAt(doc, MakePoint(static_cast<CEditLeafElement*>(e), offset, stickAfter));
}

// ---- Paragraphs and characters ----

void EDIT_Indent(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L | W);
  // CheckDelete is used here purely as a test of the selection: nothing is deleted, but a
  // selection across a table boundary is not indented.
  if (!doc || CheckDelete(doc, true) == EDIT_RESULT_TABLE_BOUNDARY) return;
  BeginBatch(doc->History(), kCmdIndent);
  Indent(doc);
  EndBatch(doc->History());
}

void EDIT_Outdent(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc) return;
  BeginBatch(doc->History(), kCmdIndent);
  Outdent(doc);
  EndBatch(doc->History());
}

int EDIT_SetParagraphFormat(ViewContext* context, int tagType) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc) return 0;
  BeginBatch(doc->History(), kCmdParagraphAlign);
  // These four tags name containers around paragraphs, so they go through the list code; the
  // remaining values become the paragraph's own tag. Either way the work sits in one batch, whose
  // result is returned.
  if (tagType == P_MENU || tagType == P_DIRECTORY || tagType == P_DESC_LIST || tagType == P_BLOCKQUOTE)
    SetListFormat(doc, tagType);
  else SetParagraphTag(doc, tagType);
  return EndBatch(doc->History());
}

EditListProps* EDIT_GetListProps(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L);
  return doc ? GetListProps(doc) : nullptr;
}

void EDIT_SetListProps(ViewContext* context, const EditListProps* props) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc || !props) return;
  BeginBatch(doc->History(), kCmdSetListData);
  SetListProps(doc, props);
  EndBatch(doc->History());
}

int EDIT_RemoveLists(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc) return 0;
  BeginBatch(doc->History(), kCmdParagraphAlign);
  // The paragraph tag is reset first, then the loop takes the enclosing lists away from the inside
  // out. For a paragraph three lists deep, three outdents leave a fourth round that finds no list
  // and stops.
  SetParagraphTag(doc, P_ZQDT);
  // The bound makes the loop end even if Outdent keeps reporting success without leaving the list.
  for (int guard = 0; guard < 256; guard++) {
    EditListProps* list = GetListProps(doc);
    FreeListProps(list);
    if (!list || !Outdent(doc)) break;
  }
  return EndBatch(doc->History());
}

bool EDIT_IsInListOfType(ViewContext* context, int listTag) {
  CEditDocument* doc = Ready(context, V | L);
  EditListProps* list = doc ? GetListProps(doc) : nullptr;
  // In a definition list any paragraph tag counts. In the other lists the paragraph must be a list
  // item, so a plain paragraph that merely sits inside the list gives false.
  bool in = list && list->listTag == listTag && (listTag == P_DESC_LIST || CurrentParagraphTag(doc) == P_LIST_ITEM);
  FreeListProps(list);
  return in;
}

int32_t EDIT_UseImageAsBackground(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc || !HasDocumentSelection(doc)) return 0;
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  // The selection has to start on the image itself; where it ends is not looked at.
  if (!s.start.element || !s.start.element->IsImage()) return 0;
  EditImageProps* image = static_cast<CEditImageElement*>(s.start.element)->ReadImageProps();
  EditPageProps* page = ReadPageProps(doc);
  // The page record holds its own copy of the address: the old string is freed and the image's is
  // duplicated, so the image record can be released before the page record is used. An image
  // without an address clears the background.
  free(page->backgroundImage);
  page->backgroundImage = image->address ? strdup(image->address) : nullptr;
  FreeImageProps(image);
  EDIT_OpenUndoGroup(context);
  EDIT_SetPageProps(context, page);
  EDIT_FreePageProps(page);
  return EDIT_CloseUndoGroup(context);
}

// Switches the current paragraphs into a list, out of it, or from one list type to another. The
// steps run inside one undo group, so a single undo takes back the indent, the tag change and the
// list change together.
int32_t EDIT_ToggleList(ViewContext* context, int listTag) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc) return 0;
  int paragraph = CurrentParagraphTag(doc);
  EDIT_OpenUndoGroup(context);
  bool inItem = paragraph == P_LIST_ITEM, definitions = listTag == P_DESC_LIST;
  // The surrounding list is read if the paragraph is a list item or a definition list is asked
  // for. In the remaining case props stays null, and the code below makes a new list even if the
  // plain paragraph already sits in one.
  EditListProps* props = inItem || definitions ? GetListProps(doc) : nullptr;
  if (props && props->listTag == listTag) {
    // The same list again: its paragraphs leave it.
    SetParagraphTag(doc, P_ZQDT);
    Outdent(doc);
  } else {
    if (!props) {
      // A new list comes from indenting, after which the paragraph is made an item unless it
      // already was one or the list is a definition list. The properties are then read again,
      // because the list did not exist before.
      Indent(doc);
      if (!inItem && !definitions) SetParagraphTag(doc, P_LIST_ITEM);
      props = GetListProps(doc);
    } else if (inItem && definitions) {
      // Items turned into a definition list become titles first. The old properties were read
      // before that change, so they are freed and fetched again.
      SetParagraphTag(doc, P_DESC_TITLE);
      FreeListProps(props);
      props = GetListProps(doc);
    }
    // What is left is a list of the wrong type: its tag is replaced and its style set back to 0,
    // since a style chosen for the old type need not fit the new one. A list that already has the
    // right type is not written again.
    if (props && props->listTag != listTag) {
      props->listTag = static_cast<uint8_t>(listTag);
      props->style = 0;
      EDIT_SetListProps(context, props);
    }
  }
  FreeListProps(props);
  return EDIT_CloseUndoGroup(context);
}

int EDIT_SetParagraphAlign(ViewContext* context, int alignment) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc) return 0;
  BeginBatch(doc->History(), kCmdParagraphAlign);
  SetParagraphAlignment(doc, alignment);
  return EndBatch(doc->History());
}

int EDIT_GetParagraphAlign(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L);
  return doc ? GetParagraphAlignment(doc) : 1;
}

int EDIT_CurrentParagraphTag(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L);
  return doc ? CurrentParagraphTag(doc) : -1;
}

int EDIT_CurrentElementKind(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L);
  return doc ? CurrentElementKind(doc) : 1;
}

void EDIT_ToggleCharacterStyle(ViewContext* context, uint32_t bits) {
  if (CEditDocument* doc = Ready(context, V | L | W)) ToggleCharacterStyle(doc, bits);
}

uint32_t EDIT_GetCharacterStyle(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L);
  return doc ? GetCharacterStyle(doc) : 0;
}

// ---- META entries ----

int32_t EDIT_CountMetaEntries(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L);
  return doc ? doc->CountMetaEntries() : 0;
}

EditMetaEntry* EDIT_GetMetaEntry(ViewContext* context, int32_t index) {
  CEditDocument* doc = Ready(context, V);
  return doc ? doc->GetMetaEntry(index) : nullptr;
}

// A change of the page's data: it waits until the page is loaded too.
int32_t EDIT_SetMetaEntry(ViewContext* context, const EditMetaEntry* entry) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc) return 0;
  BeginBatch(doc->History(), kCmdSetMetaData);
  doc->SetMetaEntry(entry);
  return EndBatch(doc->History());
}

int32_t EDIT_DeleteMetaEntry(ViewContext* context, const EditMetaEntry* entry) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc) return 0;
  BeginBatch(doc->History(), kCmdDeleteMetaData);
  doc->DeleteMetaEntry(entry);
  return EndBatch(doc->History());
}

// ---- Undo ----

void EDIT_Undo(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc) return;
  // The typing run is closed first, so the undo works on a finished step and later typing starts a
  // new one.
  EndTyping(doc);
  UndoLastStep(doc->History());
}

void EDIT_Redo(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc) return;
  EndTyping(doc);
  RedoLastStep(doc->History());
}

uint32_t EDIT_GetUndoKind(ViewContext* context, int32_t index) {
  CEditDocument* doc = Ready(context, V | L);
  return doc ? UndoKindAt(doc->History(), index) : 0;
}

uint32_t EDIT_GetRedoKind(ViewContext* context, int32_t index) {
  CEditDocument* doc = Ready(context, V | L);
  return doc ? RedoKindAt(doc->History(), index) : 0;
}

int32_t EDIT_OpenUndoGroup(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc) return 0;
  // Ending the typing run keeps characters typed earlier out of the group. Each successful open
  // needs one EDIT_CloseUndoGroup, whose return value is the result of the batch.
  EndTyping(doc);
  return BeginBatch(doc->History(), kCmdGroupOfChanges);
}

int32_t EDIT_CloseUndoGroup(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L | W);
  return doc ? EndBatch(doc->History()) : 0;
}

// ---- Pointer ----

namespace {
// The leaf a layout element gives the caret a place in: not a line feed,
// not the document's end marker.
CEditLeafElement* CaretLeafOf(LO_Item* item) {
  auto* e = item && item->type != LO_LINEFEED ? static_cast<CEditElement*>(item->any.editorElement) : nullptr;
  auto* leaf = e && e->IsLeaf() ? static_cast<CEditLeafElement*>(e) : nullptr;
  return leaf && !leaf->IsEndElement() && leaf->IsAcceptableForCaret() ? leaf : nullptr;
}

// Right of a line's end: the last element before the line feed that has a
// caret place, or null (a line of only a table or a gap between blocks).
LO_Item* LineEndBefore(LO_Item* lineFeed) {
  // Walks left and stops at the previous line feed, so a click beside a line without a caret place
  // never lands on the line above.
  for (LO_Item* e = lineFeed->any.prev; e && e->type != LO_LINEFEED; e = e->any.prev)
    if (CaretLeafOf(e)) return e;
  return nullptr;
}

// Below the last line with a caret place (over the end marker or nothing
// at all), a point is taken as one on that line, at least as far right as
// its first caret place.
void ToLastLine(CEditDocument* doc, int32_t* x, int32_t* y) {
  ViewContext* c = doc->Context();
  // A stale layout no longer matches the tree, so the point is left alone; PointAt refuses it for
  // the same reason.
  if (doc->layoutStale) return;
  LO_Item* hit = LO_HitTestElement(c, *x, *y, nullptr);
  if (hit && hit->type != LO_LINEFEED) {
    auto* e = static_cast<CEditElement*>(hit->any.editorElement);
    // The point hit something other than the end marker, so it is good as it stands.
    if (!e || !e->IsLeaf() || !static_cast<CEditLeafElement*>(e)->IsEndElement()) return;
  }
  LO_DocState* s = LO_MainDocState(c);
  for (int32_t line = LO_LineCount(s) - 1; line >= 0; --line) {
    LO_Item* first = LO_LineStart(s, line);
    LO_Item* stop = LO_LineStart(s, line + 1);
    for (LO_Item* e = first; e && e != stop; e = e->any.next) {
      if (!CaretLeafOf(e)) continue;
      // Lines are searched from the bottom up, and the first one with a caret place decides. With
      // its top at 200 and a height of 20, a y of 215 stays as it is, and a y of 260 becomes 200.
      if (*y < first->any.y + first->any.lineHeight) return;
      *y = first->any.y;
      // Left of the first caret place the point is pulled right to it, so the later hit test does
      // not miss the line's content.
      if (*x < e->any.x) *x = e->any.x;
      return;
    }
  }
}

// The tree point layout shows at a document point, or none; *lineEnd is set
// to the layout place when the point is right of a line's end, else null.
bool PointAt(CEditDocument* doc, int32_t x, int32_t y, TreePoint* out, LO_Position* lineEnd = nullptr) {
  ViewContext* c = doc->Context();
  if (lineEnd) *lineEnd = LO_Position{nullptr, 0};
  if (doc->layoutStale) return false;
  LO_Item* item = LO_HitTestElement(c, x, y, nullptr);
  if (item && item->type == LO_LINEFEED) {
    LO_Item* before = LineEndBefore(item);
    if (!before) return false;
    auto* leaf = CaretLeafOf(before);
    // The end of a text item is its editor offset plus its length; other items count as one
    // position. An item at offset 30 with length 12 gives 42, but if the leaf is only 41 long the
    // result is held to 41.
    int32_t length = before->type == LO_TEXT ? before->text.textLength : 1;
    *out = MakePoint(leaf, std::min(before->any.editorOffset + length, leaf->GetLen()));
    if (lineEnd) *lineEnd = LO_Position{before, length};
    return true;
  }
  auto* e = item ? static_cast<CEditElement*>(item->any.editorElement) : nullptr;
  if (!e || !e->IsLeaf()) return false;
  int32_t offset = 0;
  if (item->type == LO_TEXT) {
    int where = 0;
    offset = LO_ByteAtPoint(c, item, x, &where);
    if (offset < 0) offset = 0;
    // LO_ByteAtPoint also reports which part of the character was hit; a value of 2 puts the place
    // after that character instead of before it.
    if (where == 2) offset++;
  } else {
    // An item that is not text has two places, before and after, split at its middle. With x at
    // 100 and a width of 40, points from 120 on fall after it.
    offset = x >= item->any.x + item->any.width / 2 ? 1 : 0;
  }
  *out = MakePoint(static_cast<CEditLeafElement*>(e), item->any.editorOffset + offset);
  return true;
}

// A plain click: it drops the selection and sets the caret. The point is corrected before layout
// hears of it, so layout's selection start and the tree's caret come from the same coordinates. If
// no caret place is found there, the old selection is gone and no new caret is set.
void ClickAt(CEditDocument* doc, int32_t x, int32_t y) {
  ClearProvisionalCaret(doc);
  EndTyping(doc);
  ForgetCaretColumn(doc, true);
  DropDocumentSelection(doc);
  ToLastLine(doc, &x, &y);
  LO_StartSelection(doc->Context(), x, y, nullptr);
  TreePoint p;
  LO_Position lineEnd;
  if (!PointAt(doc, x, y, &p, &lineEnd)) return;
  // A drag from here starts where the caret is.
  if (lineEnd.element) LO_SetInsertPoint(doc->Context(), lineEnd.element, lineEnd.offset, nullptr);
  SetCaretAt(doc, p);
}

// A selection command: the step that changes only the selection.
class SelectionCommand : public CEditCommand {
 public:
  // The target is stored as indexes, not as pointers into the tree, and turned back into a
  // selection when the command runs.
  SelectionCommand(CEditDocument* doc, const TreeSelection& to)
      : CEditCommand(doc, kCmdSelection), to_(ToIndexSelection(to)) {}
  void Do() override { SetIndexSelection(Document(), to_); }

 private:
  IndexSelection to_;
};
}  // namespace

void EDIT_StartSelection(ViewContext* context, int32_t x, int32_t y) {
  if (CEditDocument* doc = Ready(context, V | L | W)) ClickAt(doc, x, y);
}

void EDIT_DeleteSelectionAndMoveTo(ViewContext* context, int32_t x, int32_t y) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc) return;
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  TreePoint target;
  // With nothing selected, or no place in the tree under the point, there is nothing to move
  // relative to, so it acts as a plain click.
  if (IsInsertPoint(s) || !PointAt(doc, x, y, &target)) {
    ClickAt(doc, x, y);
    return;
  }
  // Both places are turned into indexes before the deletion, because the element under the point
  // may be removed by it.
  IndexSelection range = ToIndexSelection(s);
  IndexPoint at = ToIndexPoint(target);
  // Moves the target back by the part of the selection that lay before it. With a selection
  // starting at 10 and a span of 5, target 20 becomes 15, target 12 inside the range becomes 10,
  // and target 8 stays.
  if (at.index > range.start.index) at.index -= std::min(range.Span(), at.index - range.start.index);
  DeleteSelection(doc, true);
  TreePoint p = ToTreePoint(doc->Root(), at);
  if (p.element) SetCaretAt(doc, p);
}

// Start of a mouse drag: EDIT_DragSelection follows for each move and EDIT_EndSelection closes it.
// Unlike a plain click, it places no caret; it gives layout the anchor point.
void EDIT_BeginSelection(ViewContext* context, int32_t x, int32_t y) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc) return;
  ClearProvisionalCaret(doc);
  FE_EditorDropCaret(doc->Context());
  ForgetCaretColumn(doc, true);
  EndTyping(doc);
  ToLastLine(doc, &x, &y);
  LO_StartSelection(doc->Context(), x, y, nullptr);
}

void EDIT_SelectWordAt(ViewContext* context, int32_t x, int32_t y) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc) return;
  ClearProvisionalCaret(doc);
  FE_EditorDropCaret(doc->Context());
  ForgetCaretColumn(doc, true);
  EndTyping(doc);
  TreePoint p;
  if (!PointAt(doc, x, y, &p)) return;
  TreeSelection word;
  // Where the point touches no word, the click still sets the caret there.
  if (WordAround(p, &word)) SetDocumentSelection(doc, word);
  else SetCaretAt(doc, p);
}

bool EDIT_SelectObjectAt(ViewContext* context, int32_t x, int32_t y) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc || doc->layoutStale) return false;
  LO_Item* item = LO_HitTestElement(context, x, y, nullptr);
  auto* e = item && item->type != LO_TEXT ? static_cast<CEditElement*>(item->any.editorElement) : nullptr;
  if (!e || !e->IsLeaf()) return false;
  auto* leaf = static_cast<CEditLeafElement*>(e);
  // Images, rules, targets and icons can be selected as objects. The refusals come before any
  // state is touched, so after false the caret and selection are as they were.
  if (!leaf->IsImage() && !leaf->IsHorizRule() && !leaf->IsTarget() && !leaf->IsIcon()) return false;
  ClearProvisionalCaret(doc);
  FE_EditorDropCaret(doc->Context());
  ForgetCaretColumn(doc, true);
  EndTyping(doc);
  TreeSelection whole;
  whole.start = MakePoint(leaf, 0);
  whole.end = MakePoint(leaf, leaf->GetLen());
  SetDocumentSelection(doc, whole);
  return true;
}

void EDIT_DragSelection(ViewContext* context, int32_t x, int32_t y) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc) return;
  ForgetCaretColumn(doc, true);
  // While this flag is up, FormatRun finds no run, so the font size reads 0 and the text colour
  // reads as unset. It stays up until EDIT_EndSelection lowers it.
  doc->selectionUpdateRunning = true;
  ToLastLine(doc, &x, &y);
  LO_ExtendSelection(doc->Context(), x, y);
  // Once a real selection exists there is no single caret element; entries that read caretElement
  // must allow for null.
  if (HasDocumentSelection(doc)) doc->caretElement = nullptr;
}

bool EDIT_EndSelection(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc) return false;
  ForgetCaretColumn(doc, true);
  LO_EndSelection(doc->Context());
  doc->selectionUpdateRunning = false;
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  // The view follows the end the user was dragging, which may be the start of the selection when
  // the drag went backwards.
  const TreePoint& active = MovingPoint(s);
  return active.element && ScrollIntoView(doc, active.element, active.offset, active.stickyAfter);
}

void EDIT_PopupAt(ViewContext* context, int32_t x, int32_t y) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc) return;
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  TreePoint p;
  // A popup opened inside the selection keeps it, so the menu acts on what is selected. Elsewhere
  // the popup first acts as a click at that point.
  if (!IsInsertPoint(s) && PointAt(doc, x, y, &p) && SelectionContains(s, MakeSelection(p, p))) return;
  ClickAt(doc, x, y);
}

void EDIT_CollapseSelection(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc) return;
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  if (!s.start.element || IsInsertPoint(s)) return;
  // Collapses to the start of the selection, and does so through a command, not by setting the
  // selection directly.
  AddCommand(doc, new SelectionCommand(doc, MakeSelection(s.start, s.start)));
}

// ---- More selection and character entries ----

namespace {
// The search begins with the element itself and climbs to the nearest ancestor that passes the
// test. A null start gives null, so callers need not check the selection's ends first.
CEditElement* EnclosingOf(CEditElement* e, bool (CEditElement::*test)()) {
  for (CEditElement* x = e; x; x = x->Parent())
    if ((x->*test)()) return x;
  return nullptr;
}

void PrepareSelect(CEditDocument* doc) {
  ClearProvisionalCaret(doc);
  ForgetCaretColumn(doc, true);
  EndTyping(doc);
}
}  // namespace

void EDIT_SelectTable(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc) return;
  PrepareSelect(doc);
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  CEditElement* a = EnclosingOf(s.start.element, &CEditElement::IsTable);
  CEditElement* b = EnclosingOf(s.end.element, &CEditElement::IsTable);
  CEditSelection ra, rb;
  bool hasA = a && a->OwnRange(&ra), hasB = b && b->OwnRange(&rb);
  // When the ends lie in two tables, the selection runs from the start of the first to the end of
  // the second. If just one end is in a table, that table alone is selected; if neither is, the
  // selection stays.
  if (hasA && hasB) SetDocumentSelection(doc, MakeSelection(ra.start, rb.end));
  else if (hasA) SetDocumentSelection(doc, MakeSelection(ra.start, ra.end));
  else if (hasB) SetDocumentSelection(doc, MakeSelection(rb.start, rb.end));
}

void EDIT_SelectTableCell(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc) return;
  PrepareSelect(doc);
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  // The cell is taken from the start of the selection; where it ends plays no part.
  CEditElement* cell = EnclosingOf(s.start.element, &CEditElement::IsTableCell);
  CEditSelection range;
  if (!cell || !cell->OwnRange(&range)) return;
  AddCommand(doc, new SelectionCommand(doc, MakeSelection(range.start, range.end, true)));
}

char* EDIT_GetLinkText(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L);
  CEditLeafElement* caret = doc ? doc->caretElement : nullptr;
  EditLinkRecord* link = caret && caret->IsText() ? caret->GetLink() : nullptr;
  if (!link) return nullptr;
  CEditLeafElement* first = caret;
  // Runs belong to the same link when they share the same link record. The loop goes back to the
  // first such run, and the next one collects text forward from there, so a link split by a style
  // change is returned whole.
  for (CEditLeafElement* l = caret->PreviousLeaf(); l && l->IsText() && l->GetLink() == link; l = l->PreviousLeaf())
    first = l;
  char* out = nullptr;
  for (CEditLeafElement* l = first; l && l->IsText() && l->GetLink() == link; l = l->NextLeaf()) {
    const char* t = static_cast<CEditTextElement*>(l)->GetText();
    if (t) EditAppendText(&out, t, static_cast<int32_t>(strlen(t)));
  }
  return out;
}

namespace {
// The text run the formats are read from: the caret's, or the selection's first.
CEditTextElement* FormatRun(CEditDocument* doc) {
  if (doc->selectionUpdateRunning) return nullptr;
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  CEditLeafElement* l = s.start.element;
  // A selection that starts at the very end of a leaf covers nothing of it: starting at offset 5
  // of a five-byte run, the formats come from the next leaf. A bare caret at that place keeps its
  // own run.
  if (l && !IsInsertPoint(s) && IsEndOfElement(s.start) && l->NextLeaf()) l = l->NextLeaf();
  // If the leaf is not text, such as an image, the nearest text run before it supplies the
  // formats.
  for (CEditLeafElement* e = l; e; e = e->PreviousLeaf())
    if (e->IsText()) return static_cast<CEditTextElement*>(e);
  return nullptr;
}
}  // namespace

int EDIT_GetFontSize(ViewContext* context) {
  CEditDocument* doc = Ready(context, V | L);
  if (!doc || doc->selectionUpdateRunning) return 0;
  CEditTextElement* t = FormatRun(doc);
  if (t) return t->GetFontSize();
  // Without a text run the container's default size is used, and 3 if there is no caret element or
  // container. A result of 0 means no ready document or a drag in progress.
  CEditContainerElement* c = doc->caretElement ? doc->caretElement->GetContainer() : nullptr;
  return c ? c->GetDefaultFontSize() : 3;
}

int EDIT_SetFontSize(ViewContext* context, int size) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc) return 0;
  EditCharProps p;
  p.mask = TF_FONT_SIZE;
  p.values = TF_FONT_SIZE;
  // Sizes are held to 0 through 7, so -2 becomes 0 and 9 becomes 7.
  p.fontSize = size < 0 ? 0 : (size > 7 ? 7 : size);
  ApplyCharProps(doc, &p);
  return 0;
}

bool EDIT_GetTextColor(ViewContext* context, uint8_t rgb[3]) {
  CEditDocument* doc = Ready(context, V | L);
  CEditTextElement* t = doc ? FormatRun(doc) : nullptr;
  // The array is filled only when the run carries a colour of its own; on false the caller's
  // values are left as they were.
  if (!t || !(t->Flags() & TF_FONT_COLOR) || !t->GetColor().defined) return false;
  rgb[0] = t->GetColor().red;
  rgb[1] = t->GetColor().green;
  rgb[2] = t->GetColor().blue;
  return true;
}

void EDIT_SetTextColor(ViewContext* context, const uint8_t* rgb) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc) return;
  EditColor colour = rgb ? EditColor(rgb[0], rgb[1], rgb[2]) : EditColor();
  EditCharProps p;
  p.mask = TF_FONT_COLOR;
  // The mask names the colour in both cases, while the value bit is set only when one is given. A
  // null rgb therefore takes the colour off instead of leaving it unchanged.
  p.values = rgb ? static_cast<uint32_t>(TF_FONT_COLOR) : 0u;
  p.color = rgb ? &colour : nullptr;
  ApplyCharProps(doc, &p);
  // The pointer refers to a local variable, so it is taken out of the record before both go away.
  p.color = nullptr;
}

LO_Item* EDIT_ElementAtPoint(ViewContext* context, int32_t x, int32_t y) {
  // Asks layout directly without looking up the editor document, so neither loading nor a running
  // plug-in makes it refuse.
  LO_DocState* state = context ? LO_MainDocState(context) : nullptr;
  return state ? LO_ElementAtPoint(context, state, x, y, true, true, true, false, nullptr, nullptr) : nullptr;
}

void EDIT_InsertTextsAtPoint(ViewContext* context, const char* first, const char* second, int32_t x, int32_t y) {
  CEditDocument* doc = Ready(context, V | L | W);
  if (!doc) return;
  // One batch spans both insertions, so they form a single undo step. The click sets the caret,
  // the first text goes in there and the second is inserted after it; null or empty texts are
  // skipped.
  BeginBatch(doc->History(), kCmdGroupOfChanges);
  EDIT_StartSelection(context, x, y);
  if (first && *first) EDIT_InsertPlainText(context, first);
  if (second && *second) EDIT_InsertPlainText(context, second);
  EndBatch(doc->History());
}

void EDIT_EnableRelayout(ViewContext* context, bool on) {
  // The flag is turned round, because the editor stores suppression and callers speak of enabling.
  // Loading is not checked, so relayout can be switched while the page still loads.
  if (CEditDocument* doc = Ready(context, V)) SuppressRelayout(doc, !on);
}
