// The editor's calls as the composition code reaches them: a table whose
// defaults fail loudly, never pretending an insertion or a save happened.
#include "mail/compose/msgeditor.h"

#include <cstdio>
#include <cstring>

#include "editor/edttapefs.h"

namespace {

void Missing(const char* name) { std::fprintf(stderr, "corvanis: editor call %s is not installed\n", name); }

int NoOpen(ViewContext*, bool) {
  Missing("openInsert");
  return -1;
}
int NoWrite(ViewContext*, const char*) {
  Missing("writeInsert");
  return -1;
}
int NoWriteCharset(ViewContext*, const char*, int) {
  Missing("writeInsertCharset");
  return -1;
}
int NoClose(ViewContext*) {
  Missing("closeInsert");
  return -1;
}
// The tape is the callee's once given: it is rolled back as the editor
// rolls back a save it cannot make.
int32_t NoSave(ViewContext*, int32_t, const char*, ITapeFileSystem* tape, bool, bool) {
  Missing("saveToTape");
  if (tape) tape->Complete(false, nullptr, nullptr);
  return 2;
}
bool PlainSame(const char* a, const char* b, const char*) { return a && b && std::strcmp(a, b) == 0; }
ITapeFileSystem* NoSaver(MSG_CompositionPane*, ViewContext*, MSG_CompositionFields*, bool, MSG_SendMode, const char*,
                         int32_t, const MSG_FetchedAttachment*, MSG_SendExitFn, std::string*) {
  Missing("newRelatedSaver");
  return nullptr;
}

const MSG_EditorCalls kDefaults = {NoOpen, NoWrite, NoWriteCharset, NoClose, NoSave, PlainSame, NoSaver};
MSG_EditorCalls gCalls = kDefaults;

}  // namespace

void MSG_SetEditorCalls(const MSG_EditorCalls* calls) {
  gCalls = kDefaults;
  if (!calls) return;
  if (calls->openInsert) gCalls.openInsert = calls->openInsert;
  if (calls->writeInsert) gCalls.writeInsert = calls->writeInsert;
  if (calls->writeInsertCharset) gCalls.writeInsertCharset = calls->writeInsertCharset;
  if (calls->closeInsert) gCalls.closeInsert = calls->closeInsert;
  if (calls->saveToTape) gCalls.saveToTape = calls->saveToTape;
  if (calls->sameAddress) gCalls.sameAddress = calls->sameAddress;
  if (calls->newRelatedSaver) gCalls.newRelatedSaver = calls->newRelatedSaver;
}

const MSG_EditorCalls& MSG_Editor() { return gCalls; }
