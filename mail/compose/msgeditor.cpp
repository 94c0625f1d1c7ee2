// The editor's calls as the composition code reaches them: a table whose
// defaults fail loudly, never pretending an insertion or a save happened.
#include "mail/compose/msgeditor.h"

#include <cstdio>
#include <cstring>

#include "editor/edttapefs.h"
#include "runtime/frontend/feservice.h"

namespace {

void Missing(const char* name) { FE_ReportMissingSlot(name); }

int NoOpen(ViewContext*, bool) {
  Missing("MSG_EditorCalls.openInsert");
  return -1;
}
int NoWrite(ViewContext*, const char*) {
  Missing("MSG_EditorCalls.writeInsert");
  return -1;
}
int NoWriteCharset(ViewContext*, const char*, int) {
  Missing("MSG_EditorCalls.writeInsertCharset");
  return -1;
}
int NoClose(ViewContext*) {
  Missing("MSG_EditorCalls.closeInsert");
  return -1;
}
// The tape is the callee's once given: it is rolled back as the editor
// rolls back a save it cannot make.
int32_t NoSave(ViewContext*, int32_t, const char*, ITapeFileSystem* tape, bool, bool) {
  Missing("MSG_EditorCalls.saveToTape");
  if (tape) tape->Complete(false, nullptr, nullptr);
  return 2;
}
bool PlainSame(const char* a, const char* b, const char*) {
  Missing("MSG_EditorCalls.sameAddress");
  return a && b && std::strcmp(a, b) == 0;
}
ITapeFileSystem* NoSaver(MSG_CompositionPane*, ViewContext*, MSG_CompositionFields*, bool, MSG_SendMode, const char*,
                         int32_t, const MSG_FetchedAttachment*, MSG_SendExitFn, std::string*) {
  Missing("MSG_EditorCalls.newRelatedSaver");
  return nullptr;
}

constexpr MSG_EditorCalls kDefaults = {NoOpen, NoWrite, NoWriteCharset, NoClose, NoSave, PlainSame, NoSaver};
constinit MSG_EditorCalls gCalls = kDefaults;

// In slot order.
constexpr const char* kSlotNames[] = {"MSG_EditorCalls.openInsert",         "MSG_EditorCalls.writeInsert",
                                      "MSG_EditorCalls.writeInsertCharset", "MSG_EditorCalls.closeInsert",
                                      "MSG_EditorCalls.saveToTape",         "MSG_EditorCalls.sameAddress",
                                      "MSG_EditorCalls.newRelatedSaver"};
FE_ServiceRecord gRecord("MSG_EditorCalls", "mail/compose/msgeditor.cpp", &gCalls, &kDefaults, kSlotNames);

}  // namespace

void MSG_SetEditorCalls(const MSG_EditorCalls* calls, const char* by) {
  gCalls = kDefaults;
  if (calls) FE_InstallSlots(gCalls, *calls, by);
}

const MSG_EditorCalls& MSG_Editor() { return gCalls; }
