// The end of a load: the loader's levels close, the tree is repaired, the
// caret or the selection the text recorded comes back, and the document is
// marked loaded (a rebuild keeps its undo history, a fresh load starts one).
// Also what pushes the page colours and background to layout.
#pragma once

#include "editor/edttimer.h"

class CEditDocument;
class CEditElement;
struct ViewContext;

class CFinishLoadTimer : public CEditTimer {
 public:
  void SetDocument(CEditDocument* document) { document_ = document; }
  void OnFire() override;

 private:
  CEditDocument* document_ = nullptr;
};

void StartFinishLoadTimer(CEditDocument* document);
void FinishLoad(CEditDocument* document);
void RestoreSelectionFromMarkers(CEditDocument* document);
void FillEmptyListItems(CEditElement* element);
void ApplyPageDisplay(CEditDocument* document);
void SetShowParagraphMarks(CEditDocument* document, bool show);
bool ShowParagraphMarks(CEditDocument* document);
void SetShowTableBorders(CEditDocument* document, bool show);
bool ShowTableBorders(CEditDocument* document);
// The page becomes a new untitled document: its links, images and
// background are made absolute against its old address first.
void MakeNewDocument(CEditDocument* document);

// The document's timers, made on first use and deleted (cancelled) first
// when the document goes.
CRelayoutTimer* RelayoutTimerOf(CEditDocument* document);
CAutoSaveTimer* AutoSaveTimerOf(CEditDocument* document);
void DeleteDocumentTimers(CEditDocument* document);

// Layout calls it when the parser's output for an editor context ends.
void EDIT_StartFinishLoadTimer(ViewContext* context);
void EDIT_ReflowDocument(ViewContext* context);
