// Random editing on a page: the bytes before the first NUL are the page,
// those after it a sequence of editing entries (keys, moves, selections,
// formats, undo). Nothing may crash or leak, whatever the page and keys.
#include "tests/support/editor_layout_fake.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "editor/edtapi.h"
#include "editor/edtcont.h"
#include "editor/edtdoc.h"
#include "editor/edtfinish.h"
#include "editor/edtimage.h"
#include "editor/edtinsert.h"
#include "editor/edtleaf.h"
#include "editor/edtlists.h"
#include "editor/edtobject.h"
#include "editor/edtprops.h"
#include "editor/edtsnap.h"
#include "editor/edttable.h"
#include "editor/edttarget.h"
#include "editor/edttext.h"
#include "editor/edtwriter.h"
#include "layout/layout.h"
#include "layout/loscript.h"
#include "layout/pa_parse.h"
#include "runtime/frontend/feeditorview.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"

namespace {
// No window: the caret goes nowhere, no position or view is known, and no
// timer can be set (the editor then does at once what it would put off), as
// the stand-ins answer, without a line each.
const FE_AtStart kNoWindow([] {
  FE_EditorViewOps view = {};
  view.editorShowTextCaret = [](ViewContext*, int, LO_Item*, int32_t) {};
  view.editorShowImageCaret = [](ViewContext*, LO_Item*, int) {};
  view.editorShowElementCaret = [](ViewContext*, LO_Item*, int) {};
  view.editorDropCaret = [](ViewContext*) {};
  // Returns 0 and leaves the three outputs unwritten.
  view.editorCaretPosition = [](ViewContext*, const EditorCaretPosition*, int32_t*, int32_t*, int32_t*) { return 0; };
  view.editorViewRect = [](ViewContext*, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    // Each output is tested for null before it is zeroed, so a caller may leave some out; the
    // others describe an empty rectangle.
    for (int32_t* v : {x, y, width, height})
      if (v) *v = 0;
  };
  view.editorDocumentLoaded = [](ViewContext*) {};
  FE_InstallEditorViewOps(view);
  FE_EventOps events = {};
  events.timerAdd = [](FE_TimerCallback, void*, uint32_t) -> uint32_t { return 0; };
  events.timerRemove = [](uint32_t) { return false; };
  FE_InstallEventOps(events);
});

// Fixed metrics keep layout independent of fonts, so an input replays the same way: five
// characters are 50 wide, and every text has ascent 10 and descent 2.
int Measure(ViewContext*, LO_Item* text, void* out) {
  auto* m = static_cast<LO_TextMetrics*>(out);
  m->width = 10 * text->text.textLength;
  m->ascent = 10;
  m->descent = 2;
  return 0;
}
// A 200 by 200 view without margins; at the 10 units a character that Measure gives, 20 characters
// fill its width.
void StartView(ViewContext*, URLRecord*, int32_t* w, int32_t* h, int32_t* mw, int32_t* mh) {
  *w = 200;
  *h = 200;
  *mw = *mh = 0;
}

// Each edit lays the page out again and each undo point writes it out whole,
// so an input costs its edits times the page's size: a user makes hundreds of
// edits on a page, not tens of thousands, and more only run past the time-out.
constexpr size_t kMaxEdits = 1000;

// Runs one edit: op % 48 picks the action and the bits and remainders of arg its variant, so one
// arg bit can steer several choices. Renumbering or adding cases changes what saved inputs do. No
// case is labelled 45, so that remainder goes to default; op 93 gives 93 - 48 = 45.
void Apply(ViewContext* c, uint8_t op, uint8_t arg) {
  bool extend = arg & 1;
  switch (op % 48) {
    case 0: EDIT_KeyDown(c, static_cast<uint16_t>('a' + arg % 26)); break;
    case 1: EDIT_KeyDown(c, ' '); break;
    case 2: EDIT_DeletePreviousChar(c); break;
    case 3: EDIT_DeleteNextChar(c); break;
    case 4: EDIT_InsertReturn(c); break;
    case 5: EDIT_Tab(c, extend, arg & 2); break;
    case 6: EDIT_MovePreviousChar(c, extend); break;
    case 7: EDIT_MoveNextChar(c, extend); break;
    case 8: EDIT_MovePreviousWord(c, extend); break;
    case 9: EDIT_MoveNextWord(c, extend); break;
    case 10: EDIT_MoveBeginOfDocument(c, extend); break;
    case 11: EDIT_MoveEndOfDocument(c, extend); break;
    case 12: EDIT_SelectAll(c); break;
    case 13: {
      static const uint32_t bits[] = {0, TF_BOLD, TF_ITALIC, TF_SUPER, TF_SUB, TF_FIXED};
      EDIT_ToggleCharacterStyle(c, bits[arg % 6]);
      break;
    }
    case 14: EDIT_Undo(c); break;
    case 15: EDIT_Redo(c); break;
    case 16: EDIT_OpenUndoGroup(c); break;
    case 17: EDIT_CloseUndoGroup(c); break;
    case 18: EDIT_Indent(c); break;
    case 19: EDIT_Outdent(c); break;
    case 20: {
      static const int tags[] = {P_HEADER_1, P_PARAGRAPH, P_LIST_ITEM, P_ZQDT, P_PREFORMAT};
      EDIT_SetParagraphFormat(c, tags[arg % 5]);
      break;
    }
    // Ranges from -1 to 7, so a negative alignment is passed as well.
    case 21: EDIT_SetParagraphAlign(c, arg % 9 - 1); break;
    case 22: EDIT_SetLink(c, arg & 2 ? "http://host/page" : ""); break;
    case 23: {
      // The record stays the caller's after EDIT_SetCharProps and is freed here; fontSize runs
      // from 0 to 7.
      EditCharProps* p = EDIT_NewCharProps();
      p->mask = TF_FONT_SIZE;
      p->values = TF_FONT_SIZE;
      p->fontSize = arg % 8;
      EDIT_SetCharProps(c, p);
      EDIT_FreeCharProps(p);
      break;
    }
    case 24: {
      // Writes the page out and loads that text back in its place. The buffer is released only
      // after the replacement has read it.
      char* text = nullptr;
      EDIT_WriteDocumentToBuffer(c, &text);
      EDIT_ReplaceDocumentText(c, text);
      free(text);
      break;
    }
    case 25: EDIT_MoveBeginOfLine(c, extend); break;
    case 26: EDIT_MoveEndOfLine(c, extend); break;
    case 27: EDIT_MoveUp(c, extend); break;
    case 28: EDIT_MoveDown(c, extend); break;
    case 29: {
      static const int lists[] = {P_UNUM_LIST, P_NUM_LIST, P_DESC_LIST, P_BLOCKQUOTE, P_MENU, P_DIRECTORY};
      if (arg & 2) EDIT_ToggleList(c, lists[arg % 6]);
      else EDIT_SetParagraphFormat(c, lists[arg % 6]);
      break;
    }
    case 30: {
      // The getter may return null, in which case nothing is changed; otherwise the record must be
      // released here.
      EditListProps* p = EDIT_GetListProps(c);
      if (p) {
        p->start = arg;
        p->style = arg % 10;
        EDIT_SetListProps(c, p);
        FreeListProps(p);
      }
      break;
    }
    case 31: {
      EditRuleProps r;
      // Width takes the whole byte, so large values also occur with widthPercent set: arg 254
      // sends width 254 with the flag on to EDIT_SetRuleProps.
      r.width = arg;
      r.widthPercent = arg & 2;
      if (arg & 4) EDIT_SetRuleProps(c, &r);
      else EDIT_InsertRule(c, &r);
      break;
    }
    case 32: {
      static const char* const names[] = {"top", "", "a\"b", "`x`"};
      if (arg & 4) EDIT_SetTargetName(c, names[arg % 4]);
      else EDIT_InsertTarget(c, names[arg % 4]);
      // Both listings return memory that the caller frees.
      free(EDIT_ListTargets(c));
      free(EDIT_ListTargetsInFile(c, arg & 8 ? "file:///nonexistent/x.html" : "other.html"));
      break;
    }
    case 33: {
      static const char* const tags[] = {
          "<span class=x>", "</span>", "<!-- note -->", "<", "\r\n", "<object localdata=\"a/b x.png+ +c\">"};
      if (arg & 8) EDIT_SetUnknownTag(c, tags[arg % 6]);
      else EDIT_InsertUnknownTag(c, tags[arg % 6]);
      free(EDIT_GetUnknownTag(c));
      break;
    }
    case 34: {
      // Without an image to describe, a new one is inserted; otherwise the border of the existing
      // one changes, from 0 to 3. Both paths leave p to be freed below.
      EditImageProps* p = EDIT_GetImageProps(c);
      if (!p) {
        p = NewImageProps();
        // A heap copy, because the record that holds it is handed to FreeImageProps.
        p->address = strdup(arg & 2 ? "a.gif" : "http://host/b.png");
        EDIT_InsertImage(c, p, false);
      } else {
        p->border = arg % 4;
        EDIT_SetImageProps(c, p, false);
      }
      FreeImageProps(p);
      break;
    }
    case 35: {
      // The first matching test wins, so low bits hide higher ones: 2 sets properties, 4 inserts
      // rows, 8 deletes rows, 16 works on columns and 32 on cells. With all five clear the table
      // is deleted. For arg 112 (64 + 32 + 16) the column branch inserts with &cell, false and 112
      // % 3 = 1.
      EditTableProps* t = EDIT_GetTableProps(c);
      if (!t) {
        EditTableProps fresh;
        // Zero rows can be asked for, but columns is at least 1.
        fresh.rows = arg % 4;
        fresh.columns = arg % 3 + 1;
        EDIT_InsertTable(c, &fresh);
      } else if (arg & 2) {
        t->rows += arg & 4 ? 1 : 0;
        t->border = arg % 5;
        EDIT_SetTableProps(c, t);
      } else if (arg & 4) {
        EDIT_InsertTableRows(c, nullptr, arg & 8, arg % 3);
      } else if (arg & 8) {
        EDIT_DeleteTableRows(c, arg % 4);
      } else if (arg & 16) {
        EditCellProps cell;
        if (arg & 32) EDIT_InsertTableColumns(c, arg & 64 ? &cell : nullptr, arg & 128, arg % 3);
        else EDIT_DeleteTableColumns(c, arg % 4);
      } else if (arg & 32) {
        if (arg & 64) EDIT_InsertTableCells(c, nullptr, arg & 128, arg % 3);
        else EDIT_DeleteTableCells(c, arg % 4);
      } else {
        EDIT_DeleteTable(c);
      }
      // Here t is null if a new table was just inserted, so FreeTableProps has to accept null.
      FreeTableProps(t);
      EDIT_IsInNestedTable(c);
      EDIT_GetDefaultImageBorder(c);
      if (arg & 64) {
        // The call can hand back a second allocation through flags; starting from null keeps the
        // later free valid if it is left unset.
        uint8_t* flags = nullptr;
        free(EDIT_GetImageFilesFor(c, &flags, arg & 128));
        free(flags);
      }
      break;
    }
    case 36:
      // Bit 2 is tested before bit 4, so arg 6 removes lists and leaves the background alone.
      if (arg & 2) EDIT_RemoveLists(c);
      else if (arg & 4) EDIT_UseImageAsBackground(c);
      else EDIT_SetShowTableBorders(c, arg & 1);
      EDIT_GetFontFaceName(c);
      break;
    case 37: EDIT_MakeNewDocument(c); break;
    case 38: {
      // Parity ties the two choices together: odd args pass a record with "Fixed Width" or a null
      // face, even ones pass no record with "Arial" or "Variable Width". EDIT_FreeCharProps
      // therefore also receives null.
      EditCharProps* p = arg & 1 ? EDIT_NewCharProps() : nullptr;
      static const char* const faces[] = {"Arial", "Fixed Width", "Variable Width", nullptr};
      SetFontFace(c, p, arg % 4, faces[arg % 4]);
      EDIT_FreeCharProps(p);
      break;
    }
    case 39: {
      static const char* const texts[] = {"a\r\nb", "x\ty\n", "\r\r", "plain words", ""};
      EDIT_InsertPlainText(c, texts[arg % 5]);
      break;
    }
    case 40: {
      static const char* const pieces[] = {"<b>", "bold", "</b>", "<table><tr><td>", "<!-- selection end -->", "\xe9"};
      // Opening, writing and closing are separate edits that nothing pairs up, so writes can come
      // without an open stream. For example, arg 19 opens (19 % 7 = 5), arg 20 closes, and arg 11
      // writes pieces[5], the non-ASCII byte, with charset 4.
      if (arg % 7 == 6) EDIT_CloseInsertStream(c);
      else if (arg % 7 == 5) EDIT_OpenInsertStream(c, arg & 8);
      else EDIT_WriteInsertStreamCharset(c, pieces[arg % 6], arg & 16 ? 2 : 4);
      break;
    }
    case 41: {
      // Copy or cut, then paste what came out (whole, or cut short).
      char* data = nullptr;
      int32_t length = 0;
      int r = arg & 1 ? EDIT_CutSelection(c, nullptr, nullptr, &data, &length)
                      : EDIT_CopySelection(c, nullptr, nullptr, &data, &length);
      if (r == 0 && data) {
        // Moves the caret to the end without extending, so the paste doesn't land on the text just
        // copied.
        EDIT_MoveEndOfDocument(c, false);
        EDIT_PasteClipboardData(c, data, arg & 2 ? length / 2 : length);
      }
      // Runs whatever the result; data began as null, so a refused copy or cut is fine too.
      free(data);
      break;
    }
    case 42:
      if (arg & 1) {
        const char* addresses[] = {"http://x/", "", "b.html"};
        const char* titles[] = {"  two  words ", nullptr, "\t"};
        // Only an odd arg gets here, so the count is 1 or 3 and stays within the three-entry
        // arrays. An even arg falls through to the next case.
        EDIT_PasteLinks(c, addresses, titles, arg % 4);
        break;
      }
      [[fallthrough]];
    case 43: {
      static const uint8_t junk[] = {0xAF, 0x54, 0x39, 0xC4, 0, 0, 4, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
      // Passes between 13 and 20 of the 20 bytes, so the data may end early: arg 10 gives 20 - 2 =
      // 18.
      EDIT_PasteClipboardData(c, reinterpret_cast<const char*>(junk), static_cast<int32_t>(sizeof junk) - arg % 8);
      break;
    }
    case 44: {
      if (arg & 1) {
        EditCaptionProps caption;
        caption.alignment = arg % 9;
        if (arg & 2) EDIT_InsertCaption(c, &caption);
        else if (arg & 4) EDIT_SetCaptionProps(c, &caption);
        else EDIT_DeleteCaption(c);
      } else if (EditRowProps* row = EDIT_GetRowProps(c); row && (arg & 2)) {
        row->alignment = arg % 4 - 1;
        EDIT_SetRowProps(c, row);
        FreeRowProps(row);
      } else {
        // row is still in scope here and may be a real record when bit 2 is clear, so it must be
        // freed on this path as well; it may also be null.
        FreeRowProps(row);
        if (EditCellProps* cell = EDIT_GetCellProps(c)) {
          // Spans run from 0 to 4, so zero is tried as well.
          cell->columnSpan = arg % 5;
          cell->header = arg & 4;
          EDIT_SetCellProps(c, cell);
          FreeCellProps(cell);
        }
      }
      break;
    }
    case 46: {
      if (arg & 1) {
        EditLayerData* layer = EDIT_NewLayerProps();
        // The layer is tested for null before its attributes are set, but the calls below receive
        // it either way.
        if (layer && (arg & 2)) layer->attributes = strdup("left=10 top=20");
        if (arg & 4) EDIT_InsertLayer(c, layer);
        else EDIT_SetLayerProps(c, layer);
        EDIT_FreeLayerProps(layer);
      } else {
        // Fetches the properties just to release them again, then deletes the layer.
        EDIT_FreeLayerProps(EDIT_GetLayerProps(c));
        EDIT_DeleteLayer(c);
      }
      break;
    }
    case 47: {
      // The calls below work on the document directly instead of through the context, so it is
      // looked up afresh for each edit and must be loaded. Earlier edits may have replaced it, for
      // example through EDIT_MakeNewDocument.
      CEditDocument* doc = CEditDocument::OfContext(c);
      if (!doc || !doc->IsLoaded()) break;
      // Bits 1 to 3 give the first index (0 to 7) and bits 4 to 7 the second (0 to 15): arg 53
      // gives 26 & 7 = 2 and 3.
      if (arg & 1) SelectTableCell(doc, TableAtCaret(doc), arg >> 1 & 7, arg >> 4);
      else PutCaretInElement(doc, doc->caretElement ? doc->caretElement->GetTableOrLayer() : nullptr);
      break;
    }
    default: {
      // The entry lives on the stack and points at string literals, so the callee must neither
      // write to nor free its strings.
      EditMetaEntry e;
      e.name = const_cast<char*>("Author");
      e.content = const_cast<char*>(arg & 1 ? "someone" : "");
      EDIT_SetMetaEntry(c, &e);
      break;
    }
  }
}
}  // namespace

// Builds a page from the first part of the input, finishes loading it, applies the edits, then
// tears everything down. The context and its ops are locals, so nothing may keep a pointer to them
// after the return.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto* bytes = reinterpret_cast<const char*>(data);
  // Ends as the index of the first NUL, or as size if there is none; in that case the whole input
  // is page and no edits follow.
  size_t page = 0;
  while (page < size && bytes[page]) page++;
  ViewContextOps ops{};
  ops.measureText = Measure;
  ops.startDocumentView = StartView;
  ViewContext context{};
  context.isEditor = 1;
  context.ops = &ops;
  context.convertPixX = context.convertPixY = 1;
  context.charset.docCharset = 2;
  PARSE_Stream* s = PARSE_NewParserStream(1, &context, EditRebuildSink, nullptr);
  if (s) {
    if (page) PARSE_Tokenize(s, bytes, static_cast<int32_t>(page));
    PARSE_ReleaseBusy(s);
  }
  CEditDocument* doc = CEditDocument::OfContext(&context);
  // If parsing left no document on the context, for instance because the page was empty, one is
  // created so the edits have something to work on.
  if (!doc) doc = EDIT_CreateBuffer(&context, false);
  if (doc) FinishLoad(doc);
  // Skips the NUL and allows two bytes per edit: with page 5 and size 5000, end is 5 + 1 + 2000 =
  // 2006, which gives 1000 edits. A trailing odd byte is ignored, as the loop needs both op and
  // arg.
  size_t end = std::min(size, page + 1 + 2 * kMaxEdits);
  for (size_t i = page + 1; i + 1 < end; i += 2) Apply(&context, data[i], data[i + 1]);
  // The editor's document goes first, while the layout still exists, then the fake's record of
  // this context, then the layout itself. State left behind under this address could be picked up
  // by a later input whose context lands in the same place.
  EDIT_DestroyBuffer(&context);
  EditLayoutFakeForget(&context);
  LO_DestroyDocumentLayout(&context);
  return 0;
}
