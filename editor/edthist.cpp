// The process-wide list of command logs, keyed by context. A log follows
// its context across rebuilds of the document when it was asked to keep.
#include "editor/edthist.h"

#include <cstdlib>

#include "editor/edtdoc.h"
#include "editor/edtpath.h"
#include "editor/edtundo.h"

namespace {
EditHistory* gLogs = nullptr;

EditHistory* FindOf(ViewContext* context) {
  for (EditHistory* log = gLogs; log; log = log->next)
    if (log->context == context) return log;
  return nullptr;
}
}  // namespace

EditHistory* GetEditHistory(CEditDocument* document) {
  if (EditHistory* log = FindOf(document->Context())) {
    log->keep = false;
    log->document = document;
    return log;
  }
  auto* log = new EditHistory;
  log->context = document->Context();
  log->document = document;
  log->next = gLogs;
  gLogs = log;
  return log;
}

EditHistory* FindEditHistory(CEditDocument* document) { return FindOf(document->Context()); }

void KeepEditHistory(CEditDocument* document) {
  if (EditHistory* log = FindOf(document->Context())) log->keep = true;
}

void ReleaseEditHistory(CEditDocument* document) {
  EditHistory* log = FindOf(document->Context());
  if (!log) return;
  log->document = nullptr;
  if (log->keep) {
    log->keep = false;
    return;
  }
  ClearUndoHistory(log);
  if (log->tempDir) {
    RemoveTree(log->tempDir);
    free(log->tempDir);
  }
  EditHistory** link = &gLogs;
  while (*link != log) link = &(*link)->next;
  *link = log->next;
  delete log;
}
