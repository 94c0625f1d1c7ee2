// What the base pane does for the command numbers every pane shares. The
// numbers that need a message view, the undo history or a protocol module
// are answered by the panes that have them.
#include "mail/panes/msgcmd.h"
#include "mail/panes/msgpane.h"

MsgStatus MSG_Pane::RunCommand(int32_t, const int32_t*, int32_t) { return eSUCCESS; }

MsgStatus MSG_Pane::QueryCommandState(int32_t command, const int32_t* lines, int32_t count, bool* enabled,
                                      int32_t* checkState, const char** label, bool* secondFlag) {
  bool on = false;
  const char* text = nullptr;
  switch (command) {
    case MSG_CMD_CompressAllFolders:
      on = true;
      text = "Compact All Folders";
      break;
    case MSG_CMD_OpenAddrBook:
      on = true;
      text = "Address Book";
      break;
    default:
      (void)lines;
      (void)count;
      break;
  }
  if (enabled) *enabled = on;
  if (checkState) *checkState = 0;
  if (label) *label = text;
  if (secondFlag) *secondFlag = false;
  return eSUCCESS;
}

int32_t MSG_Pane::QueryToggleState(int32_t command, const int32_t* lines, int32_t count) {
  int32_t state = 0;
  MsgStatus status = QueryCommandState(command, lines, count, nullptr, &state, nullptr, nullptr);
  return status == eSUCCESS ? state : 0;
}

MsgStatus MSG_Pane::SetToggleState(int32_t command, const int32_t* lines, int32_t count, int32_t wanted) {
  int32_t state = QueryToggleState(command, lines, count);
  if (state == 0) return eUNKNOWN;
  if (state == wanted) return eSUCCESS;
  MsgStatus status = RunCommand(command, lines, count);
  if (status != eSUCCESS) return status;
  return QueryToggleState(command, lines, count) == wanted ? eSUCCESS : eUNKNOWN;
}

MsgStatus MSG_Pane::QueryNavigation(int32_t, int32_t, bool* enabled, const char** label) {
  // Without a message view nothing can be reached.
  if (enabled) *enabled = false;
  if (label) *label = nullptr;
  return eSUCCESS;
}

bool MSG_Pane::SelectionAvailable(const int32_t*, int32_t) { return true; }
