// The command log of an editor context: the "modified" bookkeeping and the
// per-context resources that outlive a rebuild of the document. One log per
// context, found through a process-wide list; undo (editor/edtundo.h) keeps
// one whole-document snapshot each way.
#pragma once

#include <cstdint>

class CEditDocument;
struct ViewContext;
struct EditHistoryEntry;

struct EditHistory {
  CEditDocument* document = nullptr;
  EditHistoryEntry* undoEntry = nullptr;
  EditHistoryEntry* redoEntry = nullptr;
  int32_t batchDepth = 0;
  bool restoring = false;
  EditHistory* next = nullptr;
  ViewContext* context = nullptr;
  bool keep = false;
  int32_t currentVersion = 0;
  int32_t savedVersion = 0;
  int32_t stepCounter = 0;
  void* pluginPeer = nullptr;
  char* tempDir = nullptr;
  int32_t tempFileCounter = 1;
};

EditHistory* GetEditHistory(CEditDocument* document);
EditHistory* FindEditHistory(CEditDocument* document);
void KeepEditHistory(CEditDocument* document);
void ReleaseEditHistory(CEditDocument* document);
