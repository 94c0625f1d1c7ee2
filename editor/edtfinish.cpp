// Finishing a load and pushing the page display to layout. The finish-load
// timer fires from the main loop, so FinishLoad never runs inside the
// parser; a rebuild from a snapshot runs it directly once its text is in.
#include "editor/edtfinish.h"

#include <new>

#include "editor/edtcaret.h"
#include "editor/edtcont.h"
#include "editor/edtdoc.h"
#include "editor/edtimage.h"
#include "editor/edtleaf.h"
#include "editor/edtload.h"
#include "editor/edtpath.h"
#include "editor/edtpos.h"
#include "editor/edtprops.h"
#include "editor/edtrelay.h"
#include "editor/edttext.h"
#include "editor/edtundo.h"
#include "editor/edtwriter.h"
#include "history/ghist.h"
#include "layout/loscript.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feeditorview.h"
#include "runtime/frontend/fenet.h"
#include "runtime/viewcontext.h"

// The timer holds a plain pointer to its document, so the document is checked before anything is
// read through it.
void CFinishLoadTimer::OnFire() {
  if (CEditDocument::IsValidDocument(document_)) FinishLoad(document_);
}

// Can return null when memory is short, since the allocation does not throw; a later call then
// tries again.
CRelayoutTimer* RelayoutTimerOf(CEditDocument* doc) {
  if (!doc->relayoutTimer) {
    doc->relayoutTimer = new (std::nothrow) CRelayoutTimer;
    if (doc->relayoutTimer) doc->relayoutTimer->SetDocument(doc);
  }
  return doc->relayoutTimer;
}

CAutoSaveTimer* AutoSaveTimerOf(CEditDocument* doc) {
  if (!doc->autosaveTimer) {
    doc->autosaveTimer = new (std::nothrow) CAutoSaveTimer;
    if (doc->autosaveTimer) doc->autosaveTimer->SetDocument(doc);
  }
  return doc->autosaveTimer;
}

void DeleteDocumentTimers(CEditDocument* doc) {
  delete doc->relayoutTimer;
  delete doc->autosaveTimer;
  delete doc->finishLoadTimer;
  // Cleared so that a later RelayoutTimerOf or AutoSaveTimerOf makes a new timer instead of
  // handing out a deleted one.
  doc->relayoutTimer = nullptr;
  doc->autosaveTimer = nullptr;
  doc->finishLoadTimer = nullptr;
}

void StartFinishLoadTimer(CEditDocument* doc) {
  if (!CEditDocument::IsValidDocument(doc)) return;
  if (!doc->finishLoadTimer) doc->finishLoadTimer = new (std::nothrow) CFinishLoadTimer;
  if (!doc->finishLoadTimer) return;
  // A second call before the timer fires reuses the same timer and sets its timeout again, so a
  // document has at most one pending finish.
  doc->finishLoadTimer->SetDocument(doc);
  doc->finishLoadTimer->SetTimeout(1);
}

void EDIT_StartFinishLoadTimer(ViewContext* context) { StartFinishLoadTimer(CEditDocument::OfContext(context)); }

// Walks the tree down to its childless elements. Of these, a container that is the last child of a
// list gets a text element, so that there is a leaf for the caret. The new element goes below the
// element being visited, not beside it, so the sibling walk in the calling level is not disturbed.
void FillEmptyListItems(CEditElement* e) {
  if (!e->Child()) {
    if (e->IsContainer() && e->Parent() && e->Parent()->IsList() && !e->Next()) new CEditTextElement(e);
    return;
  }
  for (CEditElement* c = e->Child(); c; c = c->Next()) FillEmptyListItems(c);
}

namespace {
// Selection markers are passed over because they are deleted during the load; a caret left on one
// would point at freed memory. Null when the tree has no other leaf.
CEditLeafElement* FirstLeaf(CEditDocument* doc) {
  for (CEditLeafElement* l = doc->Root()->NextLeaf(); l; l = l->NextLeaf())
    if (l->ElementKind() != eInternalAnchorElementKind) return l;
  return nullptr;
}
void CaretAtStart(CEditDocument* doc) {
  doc->caretElement = FirstLeaf(doc);
  doc->caretOffset = 0;
  doc->caretStickyAfter = false;
}
bool IsMarker(CEditElement* e) { return e && e->ElementKind() == eInternalAnchorElementKind; }

// The marker's neighbour in the direction of its flag, else the other way
// with the flag turned.
CEditLeafElement* Neighbour(CEditElement* marker, bool* sticksAfter) {
  // The flag is both input and output. A marker at the very end with the flag true has no next
  // leaf, so the flag turns false and the previous leaf is returned; the caller then uses that
  // leaf's end rather than its start.
  CEditLeafElement* n = *sticksAfter ? marker->NextLeaf() : marker->PreviousLeaf();
  if (n) return n;
  *sticksAfter = !*sticksAfter;
  return *sticksAfter ? marker->NextLeaf() : marker->PreviousLeaf();
}

// Takes the pointer by reference so that the document's own marker field is cleared along with the
// element.
void DeleteMarker(CEditElement*& marker) {
  if (!marker) return;
  marker->Unlink();
  delete marker;
  marker = nullptr;
}
}  // namespace

void RestoreSelectionFromMarkers(CEditDocument* doc) {
  if (!doc->Root()) return;
  CEditElement* start = doc->selectionStartMarker;
  CEditElement* end = doc->selectionEndMarker;
  bool startAfter = doc->startMarkerSticksAfter, endAfter = doc->endMarkerSticksAfter;
  if (!start && !end) {
    CaretAtStart(doc);
    return;
  }
  // A single marker stands for both ends, which makes the selection a caret.
  if (!start) {
    start = end;
    startAfter = endAfter;
  }
  if (!end) {
    end = start;
    endAfter = startAfter;
  }
  CEditLeafElement* a = Neighbour(start, &startAfter);
  CEditLeafElement* b = Neighbour(end, &endAfter);
  // With both markers side by side, one can find the other as its neighbour. For leaf A, start,
  // end, leaf B with both flags false, a is A and b is the start marker, so b becomes A too. If
  // neither finds a real leaf, the test below catches it.
  if (b == start) b = a;
  if (a == end) a = b;
  doc->selectionRestored = true;
  if (IsMarker(a) || IsMarker(b) || !a || !b) {
    DeleteMarker(doc->selectionStartMarker);
    DeleteMarker(doc->selectionEndMarker);
    doc->Root()->CompleteLoad(doc);
    CaretAtStart(doc);
    Relayout(doc, doc->Root(), 0, nullptr, 0);
    return;
  }
  // From here on start and end point at deleted elements; only a and b may be used, and the test
  // above has made sure that neither is a marker.
  DeleteMarker(doc->selectionStartMarker);
  DeleteMarker(doc->selectionEndMarker);
  // A leaf after the marker is entered at offset 0, a leaf before it at its full length, so both
  // describe the place where the marker stood.
  TreePoint s = MakePoint(a, startAfter ? 0 : a->GetLen(), startAfter);
  TreePoint e = MakePoint(b, endAfter ? 0 : b->GetLen(), endAfter);
  bool backwards = false;
  // The points are put in document order for the steps below, and the direction of the selection
  // is kept apart in backwards.
  if (PointGreater(s, e)) {
    std::swap(s, e);
    backwards = true;
  }
  // An end at the very start of a container would take in that container without any of its
  // content, so it moves back to the end of the leaf before. If the start lies in the same element
  // it moves along, or it would come after the end.
  if (!PointEquals(s, e) && IsStartOfContainer(e)) {
    if (CEditLeafElement* before = e.element->PreviousLeaf()) {
      bool same = s.element == e.element;
      e = MakePoint(before, before->GetLen());
      if (same) s = e;
    }
  }
  // Held as indexes across the tidying, which may replace elements.
  IndexSelection held = ToIndexSelection(MakeSelection(s, e, backwards));
  doc->Root()->CompleteLoad(doc);
  EditReduceTree(doc);
  TreeSelection back = ToTreeSelection(doc->Root(), held);
  // The indexes may no longer lead to an element in the tidied tree; the caret then goes to the
  // first leaf.
  if (!back.start.element) {
    CaretAtStart(doc);
    return;
  }
  SetDocumentSelection(doc, back);
  Relayout(doc, doc->Root(), 0, nullptr, kRelayoutKeepCaret);
}

void ApplyPageDisplay(CEditDocument* doc) {
  if (!CEditDocument::IsValidDocument(doc)) return;
  ViewContext* c = doc->Context();
  if (c) {
    const EditColor* colours[5] = {&doc->backgroundColor, &doc->textColor, &doc->linkColor, &doc->followedLinkColor,
                                   &doc->activeLinkColor};
    for (int i = 0; i < 5; i++) {
      uint8_t rgb[3] = {colours[i]->red, colours[i]->green, colours[i]->blue};
      // The index is the colour number layout is given, so the order of the array above matters. A
      // colour the page does not define is passed as null.
      LO_SetDocumentColor(c, i, colours[i]->defined ? rgb : nullptr);
    }
    LO_SetBackgroundImage(c, doc->backgroundImage);
  }
  bool whole = doc->relayoutWholeTables;
  // The flag is raised for this one relayout and then put back to what it was, not to false, since
  // the caller may have set it itself.
  doc->relayoutWholeTables = true;
  Relayout(doc, doc->Root(), 0, nullptr, 0);
  doc->relayoutWholeTables = whole;
}

// The setting lives on the context, not on the document, so it outlasts a rebuild of the document.
// The relayout makes it visible.
void SetShowParagraphMarks(CEditDocument* doc, bool show) {
  if (!CEditDocument::IsValidDocument(doc) || !doc->Context()) return;
  doc->Context()->displayParagraphMarks = show ? 1 : 0;
  ApplyPageDisplay(doc);
}

bool ShowParagraphMarks(CEditDocument* doc) {
  return CEditDocument::IsValidDocument(doc) && doc->Context() && doc->Context()->displayParagraphMarks;
}

void SetShowTableBorders(CEditDocument* doc, bool show) {
  if (!CEditDocument::IsValidDocument(doc) || !doc->Context()) return;
  doc->Context()->displayTableBorders = show ? 1 : 0;
  ApplyPageDisplay(doc);
}

bool ShowTableBorders(CEditDocument* doc) {
  return CEditDocument::IsValidDocument(doc) && doc->Context() && doc->Context()->displayTableBorders;
}

void MakeNewDocument(CEditDocument* doc) {
  if (!CEditDocument::IsValidDocument(doc)) return;
  ViewContext* c = doc->Context();
  const char* untitled = FE_MessageText(kMsgEditorUntitledUrl);
  if (!untitled || !*untitled) untitled = "file:///Untitled";
  // Taken before the history entry is replaced below, while the context still stands for the old
  // page. Without a base the addresses stay as they are.
  char* base = c ? DocumentBaseAddress(c) : nullptr;
  EditPageProps* props = ReadPageProps(doc);
  if (base) {
    AdjustAllLinks(doc->LinkTable(), base, nullptr, nullptr);
    for (CEditLeafElement* l = doc->Root()->NextLeaf(); l; l = l->NextLeaf())
      if (l->IsImage()) static_cast<CEditImageElement*>(l)->MakeAddressesAbsolute(base);
    // Only the copy in props changes here; ApplyPageProps below brings it into the document
    // together with the cleared title.
    if (props->backgroundImage && *props->backgroundImage) {
      if (char* absolute = NET_ResolveAgainstBase(base, props->backgroundImage)) {
        free(props->backgroundImage);
        props->backgroundImage = absolute;
      }
    }
  }
  free(base);
  if (c) {
    free(c->title);
    c->title = nullptr;
    // From now on images resolve their addresses for layout and are no longer made relative when
    // layout attaches its items (see LayoutAttributes and AttachLayoutItem in
    // editor/edtimage.cpp).
    c->editorNewDocument = 1;
    // An editor's history keeps its latest document only: the untitled
    // entry takes the place of the page's.
    if (URLRecord* url = NET_AllocURLRecord(untitled, 0)) {
      SHL_PushEntry(c, SHL_EntryFromURL(c, url, nullptr));
      NET_ReleaseURLRecord(url);
    }
  }
  free(props->title);
  props->title = nullptr;
  ApplyPageProps(doc, props);
  EDIT_FreePageProps(props);
  BeginTyping(doc);
}

void FinishLoad(CEditDocument* doc) {
  // A document that is already loaded is left alone, so a late timer does not repeat the repair or
  // reset the caret.
  if (!CEditDocument::IsValidDocument(doc) || doc->IsLoaded()) return;
  EditHistory* log = doc->History();
  while (doc->parseStates.size() > 1) PopParseLevel(doc);
  doc->loadParent = nullptr;
  FillEmptyListItems(doc->Root());
  EditReduceTree(doc);
  doc->Root()->CompleteLoad(doc);
  doc->Root()->FixContainers(doc);
  doc->Root()->CompleteLoad(doc);
  EditReduceTree(doc);
  // Set only after the tree is tidied, which may replace elements, and before ApplyPageDisplay
  // lays the page out. RestoreSelectionFromMarkers then sets the final caret or selection.
  CaretAtStart(doc);
  bool fresh = !IsRestoringSnapshot(log);
  ViewContext* c = doc->Context();
  ApplyPageDisplay(doc);
  EditSetGeneratorMeta(doc);
  RestoreSelectionFromMarkers(doc);
  doc->loading = false;
  doc->loaded = true;
  // The defaults go in through the entries, which act on a loaded document
  // only; the history that follows forgets them, so the new page is clean.
  if (c && c->isEditor && c->editorNewDocument && fresh) {
    FE_EditorNewDocumentDefaults(c);
    doc->loadFinishedNotified = true;
  }
  EndOfLoadHistory(doc);
  if (doc->IsPlainTextImport()) MakeNewDocument(doc);
  // Comes last, so the front end is told when the selection, the history and the loaded flag are
  // all in place.
  if (c) FE_EditorDocumentLoaded(c);
}

void EDIT_ReflowDocument(ViewContext* context) {
  CEditDocument* doc = CEditDocument::OfContext(context);
  // Nothing is lost by skipping a document still loading: FinishLoad calls ApplyPageDisplay
  // itself.
  if (CEditDocument::IsValidDocument(doc) && doc->IsLoaded()) ApplyPageDisplay(doc);
}
