// The process-wide list of command logs, keyed by context. A log follows
// its context across rebuilds of the document when it was asked to keep.
#include "editor/edthist.h"

#include <cstdlib>

#include "editor/edtdoc.h"
#include "editor/edtpath.h"
#include "editor/edtplugin.h"
#include "editor/edtundo.h"

namespace {
EditHistory* gLogs = nullptr;

// A document without a context has a log of its own: there is no context
// for it to follow, and sharing one would let the first such document
// destroyed free the others' log.
EditHistory* FindOf(CEditDocument* document) {
  ViewContext* context = document->Context();
  for (EditHistory* log = gLogs; log; log = log->next)
    if (context ? log->context == context : !log->context && log->document == document) return log;
  return nullptr;
}
}  // namespace

EditHistory* GetEditHistory(CEditDocument* document) {
  if (EditHistory* log = FindOf(document)) {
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

EditHistory* FindEditHistory(CEditDocument* document) { return FindOf(document); }

void KeepEditHistory(CEditDocument* document) {
  if (EditHistory* log = FindOf(document); log && log->context) log->keep = true;
}

void ReleaseEditHistory(CEditDocument* document) {
  EditHistory* log = FindOf(document);
  if (!log) return;
  log->document = nullptr;
  if (log->keep) {
    log->keep = false;
    return;
  }
  ClearUndoHistory(log);
  ReleasePluginPeerOfLog(log);
  if (log->tempDir) {
    RemoveTree(log->tempDir);
    free(log->tempDir);
  }
  EditHistory** link = &gLogs;
  while (*link != log) link = &(*link)->next;
  *link = log->next;
  delete log;
}
