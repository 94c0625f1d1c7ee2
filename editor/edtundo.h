// Undo: one level each way of whole-document snapshots. Before a change
// the log stores the document's HTML; undo rebuilds the document from it.
// Commands run once and are deleted; the log never keeps one. The log is
// also the "modified" bookkeeping: a recorded step gives the document a
// new version number, undo and redo put back the snapshot's, and the
// document is modified while its version differs from the saved one.
#pragma once

#include <cstdint>

#include "editor/edthist.h"

class CEditDocState;

enum EditCommandKind : int32_t {
  kCmdNull = 0,
  kCmdTyping = 1,
  kCmdAddText = 2,
  kCmdDeleteText = 3,
  kCmdCut = 4,
  kCmdPasteText = 5,
  kCmdPasteHTML = 6,
  kCmdPasteHREF = 7,
  kCmdChangeAttributes = 8,
  kCmdIndent = 9,
  kCmdParagraphAlign = 10,
  kCmdMorphContainer = 11,
  kCmdInsertHorizRule = 12,
  kCmdSetHorizRuleData = 13,
  kCmdInsertImage = 14,
  kCmdSetImageData = 15,
  kCmdInsertBreak = 16,
  kCmdChangePageData = 17,
  kCmdSetMetaData = 18,
  kCmdDeleteMetaData = 19,
  kCmdInsertTarget = 20,
  kCmdSetTargetData = 21,
  kCmdInsertUnknownTag = 22,
  kCmdSetUnknownTagData = 23,
  kCmdGroupOfChanges = 24,
  kCmdSetListData = 25,
  kCmdInsertTable = 26,
  kCmdDeleteTable = 27,
  kCmdSetTableData = 28,
  kCmdInsertTableCaption = 29,
  kCmdSetTableCaptionData = 30,
  kCmdDeleteTableCaption = 31,
  kCmdInsertTableRow = 32,
  kCmdSetTableRowData = 33,
  kCmdDeleteTableRow = 34,
  kCmdInsertTableColumn = 35,
  kCmdSetTableCellData = 36,
  kCmdDeleteTableColumn = 37,
  kCmdInsertTableCell = 38,
  kCmdDeleteTableCell = 39,
  kCmdLayerProperties = 42,
  kCmdSelection = 43,
  kCmdPluginBatch = 44,
};

// The front end's names of the kinds, ended by {-1, null}.
struct EditCommandName {
  int32_t kind;
  const char* name;
};
extern const EditCommandName kEditCommandNames[];

struct EditHistoryEntry {
  uint32_t kind = 0;
  CEditDocState* snapshot = nullptr;
  ~EditHistoryEntry();
};

class CEditDocument;
class CEditCommand {
 public:
  CEditCommand(CEditDocument* document, int32_t kind) : document_(document), kind_(kind) {}
  virtual ~CEditCommand() = default;
  virtual void Do() {}
  virtual void Undo() {}
  virtual void Redo() { Do(); }
  CEditDocument* Document() const { return document_; }
  int32_t Kind() const { return kind_; }

 private:
  CEditDocument* document_;
  int32_t kind_;
};

// ---- The log -----------------------------------------------------------------------
void ExecuteCommand(EditHistory* log, CEditCommand* command);
// The new step counter, or -1 when nothing was recorded.
int32_t RecordUndoPoint(EditHistory* log, uint32_t kind);
void UndoLastStep(EditHistory* log);
void RedoLastStep(EditHistory* log);
int32_t BeginBatch(EditHistory* log, uint32_t kind);
int32_t EndBatch(EditHistory* log);
void ClearUndoHistory(EditHistory* log);
int32_t UndoCount(EditHistory* log);
int32_t RedoCount(EditHistory* log);
uint32_t UndoKindAt(EditHistory* log, int32_t index);
uint32_t RedoKindAt(EditHistory* log, int32_t index);
bool IsDocumentModified(EditHistory* log);
void MarkDocumentSaved(EditHistory* log);
int32_t CurrentVersion(EditHistory* log);
void SetCurrentVersion(EditHistory* log, int32_t version);
bool IsRestoringSnapshot(EditHistory* log);
void SetRestoringSnapshot(EditHistory* log, bool restoring);
// New strings the caller frees, or null.
char* GetEditorTempDir(EditHistory* log);
char* MakeEditorTempFileName(EditHistory* log, const char* prefix, const char* extension);
// The process-wide number the next temporary directory is named after.
int32_t& EditorTempDirCounter();

// ---- Through the document ----------------------------------------------------------
// Ends the typing run, then runs and deletes the command.
void AddCommand(CEditDocument* document, CEditCommand* command);
// Starting to type records one undo point for the whole run of keys.
void BeginTyping(CEditDocument* document);
void EndTyping(CEditDocument* document);
void ClearUndo(CEditDocument* document);
// The end of a load: a snapshot restore keeps the history, a fresh load
// starts it anew and counts as saved.
void EndOfLoadHistory(CEditDocument* document);
