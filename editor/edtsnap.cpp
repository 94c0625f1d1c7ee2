// Snapshots and the rebuild from text. After ReplaceDocumentText has
// destroyed the document nothing of it is touched: what the rebuild still
// needs (the context, the log) is read beforehand.
#include "editor/edtsnap.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "editor/edtapi.h"
#include "editor/edtcaret.h"
#include "editor/edtdoc.h"
#include "editor/edtfinish.h"
#include "editor/edtload.h"
#include "editor/edtpos.h"
#include "editor/edttimer.h"
#include "editor/edtundo.h"
#include "editor/edtwriter.h"
#include "history/ghist.h"
#include "layout/layout.h"
#include "layout/pa_parse.h"
#include "net/neturl.h"
#include "runtime/fe_msg.h"
#include "runtime/viewcontext.h"

int DocumentCharset(CEditDocument* doc) { return EditDocumentCharset(doc) & ~0x800; }
int OutputCharset(CEditDocument* doc) { return EditOutputCharset(doc) & ~0x800; }
void SetOutputCharset(CEditDocument* doc, int charset) {
  if (!CEditDocument::IsValidDocument(doc)) return;
  doc->outputCharsetOverrideSet = true;
  doc->outputCharsetOverride = static_cast<int16_t>(charset);
}

CEditDocState* TakeSnapshot(CEditDocument* doc) {
  if (!CEditDocument::IsValidDocument(doc)) return nullptr;
  auto* state = new (std::nothrow) CEditDocState;
  if (!state) return nullptr;
  // Writing tidies the tree, which may delete leaves layout still shows:
  // a selection layout holds is kept by the document as indexes, and
  // layout is stale until the next relayout.
  TreeSelection shown;
  bool inLayout = GetLayoutSelection(doc, &shown);
  EditWriteToBuffer(doc, &state->text);
  doc->layoutStale = true;
  if (inLayout) {
    doc->heldSelection = ToIndexSelection(shown);
    doc->hasHeldSelection = true;
    if (doc->Context()) LO_DropSelection(doc->Context());
  }
  state->version = CurrentVersion(doc->History());
  if (doc->hasHeldSelection) {
    state->selection = doc->heldSelection;
    state->hasSelection = true;
  } else if (doc->caretElement) {
    TreePoint caret = MakePoint(doc->caretElement, doc->caretOffset, doc->caretStickyAfter);
    state->selection = ToIndexSelection(MakeSelection(caret, caret));
    state->hasSelection = true;
  }
  return state;
}

namespace {
int RebuildFromText(CEditDocument* doc, const char* text, PARSE_TagSink sink);
int SnapshotSink(PARSE_Stream* parser, PARSE_Tag* tag, int status);
}  // namespace

void RestoreFromSnapshot(CEditDocument* doc, CEditDocState* snapshot) {
  if (!snapshot || !CEditDocument::IsValidDocument(doc)) return;
  ViewContext* context = doc->Context();
  SetCurrentVersion(doc->History(), snapshot->version);
  if (RebuildFromText(doc, snapshot->text, SnapshotSink) != 0) return;
  // The text carries no selection comments yet: the caret or selection
  // comes back from its character indexes.
  CEditDocument* rebuilt = CEditDocument::OfContext(context);
  if (!snapshot->hasSelection || !CEditDocument::IsValidDocument(rebuilt) || rebuilt->selectionRestored) return;
  if (!snapshot->selection.IsInsertPoint()) {
    SetIndexSelection(rebuilt, snapshot->selection);
    return;
  }
  TreePoint p = ToTreePoint(rebuilt->Root(), snapshot->selection.start);
  if (p.element && !p.element->IsEndElement()) {
    rebuilt->caretElement = p.element;
    rebuilt->caretOffset = p.offset;
    rebuilt->caretStickyAfter = p.stickyAfter;
  }
}

int FeedInPieces(const char* text, int32_t length, int (*put)(void*, const char*, int32_t), void* closure) {
  for (int32_t at = 0; at < length;) {
    int32_t n = length - at < kRebuildPiece ? length - at : kRebuildPiece;
    int status = put(closure, text + at, n);
    if (status < 0) return status;
    at += n;
  }
  return 0;
}

int EditRebuildSink(PARSE_Stream* parser, PARSE_Tag* tag, int status) {
  int answer = EDIT_TakeParserTag(parser, tag, status);
  return answer < 0 ? 1 : answer;
}

namespace {
int TokenizePiece(void* closure, const char* bytes, int32_t length) {
  return PARSE_Tokenize(static_cast<PARSE_Stream*>(closure), bytes, length);
}

const char* CurrentAddress(ViewContext* context) {
  HistoryEntry* entry = context ? SHL_CurrentEntry(&context->history) : nullptr;
  const char* address = entry ? SHL_EntryAddress(entry) : nullptr;
  return address && *address ? address : "about:blank";
}

int RebuildFromText(CEditDocument* doc, const char* text, PARSE_TagSink sink) {
  if (!CEditDocument::IsValidDocument(doc)) return -1;
  ViewContext* context = doc->Context();
  if (!context) return -1;
  EditHistory* log = doc->History();
  KeepEditHistory(doc);
  SetRestoringSnapshot(log, true);
  URLRecord* url = NET_AllocURLRecord(CurrentAddress(context), 0);
  if (!url) return -1;
  free(url->contentType);
  url->contentType = strdup("text/html");
  // The editor's tag hook builds the new document of the context from the
  // parser's tags, as a load of the page would.
  PARSE_Stream* stream = PARSE_NewParserStream(1, context, sink, url);
  if (!stream) {
    NET_ReleaseURLRecord(url);
    return -1;
  }
  // Layout's selection names the old tree's elements: it goes with it.
  DropDocumentSelection(doc);
  delete doc;  // the page state and every back pointer let go of it
  if (!text || !*text) text = EDIT_EmptyDocumentText();
  int status = FeedInPieces(text, static_cast<int32_t>(strlen(text)), TokenizePiece, stream);
  if (status < 0) PARSE_AbortStream(stream, status);
  else PARSE_ReleaseBusy(stream);
  NET_ReleaseURLRecord(url);
  // The parser's output has ended: the load finishes now rather than from
  // the main loop, so the caller finds the rebuilt document.
  CEditDocument* rebuilt = CEditDocument::OfContext(context);
  if (!rebuilt) {
    // Not even the document frame came: an empty document stands in.
    rebuilt = EDIT_CreateBuffer(context, false);
  }
  if (rebuilt) FinishLoad(rebuilt);
  return 0;
}

// A snapshot is the editor's own writing: the body's tags need no layout
// of their own before the tree is laid out.
int SnapshotSink(PARSE_Stream* parser, PARSE_Tag* tag, int status) {
  int answer = EditTakeRebuildTag(parser, tag, status);
  return answer < 0 ? 1 : answer;
}
}  // namespace

int ReplaceDocumentText(CEditDocument* doc, const char* text) { return RebuildFromText(doc, text, EditRebuildSink); }

void ChangeCharset(CEditDocument* doc, int charset) {
  if (!CEditDocument::IsValidDocument(doc)) return;
  SetOutputCharset(doc, charset);
  BeginBatch(doc->History(), kCmdNull);
  EditSetContentTypeMeta(doc, charset);
  EndBatch(doc->History());
  CEditDocState* snapshot = TakeSnapshot(doc);
  if (!snapshot) return;
  RestoreFromSnapshot(doc, snapshot);
  delete snapshot;
}

bool EDIT_SetDocumentCharset(ViewContext* context, int charset) {
  CEditDocument* doc = EditEntryDocument(context, kEditValid | kEditLoaded);
  if (!doc) return false;
  const char* question = FE_MessageText(kMsgChangingCharacterSet);
  bool agreed = !question || (context->ops && context->ops->askConfirm && context->ops->askConfirm(context, question));
  if (agreed) ChangeCharset(doc, charset);
  return agreed;
}

void EDIT_ReplaceDocumentText(ViewContext* context, const char* text) {
  CEditDocument* doc = CEditDocument::OfContext(context);
  if (!CEditDocument::IsValidDocument(doc) || !doc->IsLoaded() || doc->IsLoading()) return;
  ReplaceDocumentText(doc, text);
}
