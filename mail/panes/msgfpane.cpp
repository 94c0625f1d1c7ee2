// The folder pane's lines (msgfpane.h). Invariant: lines_ and flags_ have
// the same length, and every listed child of an open line follows it with
// its own visible descendants.
#include "mail/panes/msgfpane.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgundo.h"
#include "mail/panes/msgcmd.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgnews.h"
#include "runtime/xp_context.h"
#include "xdialogs/fedialogs.h"

bool MSG_FolderPane::Listed(MSG_FolderInfo* folder) {
  if (!folder) return false;
  if (folder->FolderKind() == 2) return static_cast<MSG_FolderInfoNews*>(folder)->Subscribed();
  return true;
}

void MSG_FolderPane::VisibleDescendants(MSG_FolderInfo* folder, std::vector<MSG_FolderInfo*>* out) {
  for (int i = 0; i < folder->ChildCount(); ++i) {
    MSG_FolderInfo* child = folder->ChildAt(i);
    if (!Listed(child)) continue;
    out->push_back(child);
    auto at = std::find(lines_.begin(), lines_.end(), child);
    bool open =
        at != lines_.end() ? !(flags_[at - lines_.begin()] & kClosedLine) : !(child->FlagWord() & folderflag::kElided);
    if (open) VisibleDescendants(child, out);
  }
}

void MSG_FolderPane::InsertLines(int32_t at, const std::vector<MSG_FolderInfo*>& folders) {
  lines_.insert(lines_.begin() + at, folders.begin(), folders.end());
  std::vector<uint8_t> bytes;
  for (MSG_FolderInfo* f : folders) bytes.push_back(static_cast<uint8_t>(f->FlagWord() & 0xff));
  flags_.insert(flags_.begin() + at, bytes.begin(), bytes.end());
}

void MSG_FolderPane::RemoveLines(int32_t at, int32_t count) {
  lines_.erase(lines_.begin() + at, lines_.begin() + at + count);
  flags_.erase(flags_.begin() + at, flags_.begin() + at + count);
}

void MSG_FolderPane::BuildLines() {
  lines_.clear();
  flags_.clear();
  MSG_FolderInfo* root = Master() ? Master()->FolderTreeRoot() : nullptr;
  if (!root) return;
  NoticeBegin(4, 0, 0);
  for (int i = 0; i < root->ChildCount(); ++i) {
    MSG_FolderInfo* child = root->ChildAt(i);
    if (!Listed(child)) continue;
    InsertLines(LineCount(), {child});
    if (!(child->FlagWord() & folderflag::kElided) && child->FolderKind() != 4) {
      std::vector<MSG_FolderInfo*> below;
      VisibleDescendants(child, &below);
      InsertLines(LineCount(), below);
    }
  }
  NoticeEnd(4, 0, 0);
}

int32_t MSG_FolderPane::ToggleDelta(int32_t line) {
  if (!IsValidLine(line)) return 0;
  std::vector<MSG_FolderInfo*> below;
  VisibleDescendants(lines_[line], &below);
  int32_t n = static_cast<int32_t>(below.size());
  return (flags_[line] & kClosedLine) ? n : -n;
}

void MSG_FolderPane::ToggleLine(int32_t line, int32_t* countChange) {
  if (countChange) *countChange = 0;
  if (!IsValidLine(line)) return;
  MSG_FolderInfo* folder = lines_[line];
  std::vector<MSG_FolderInfo*> below;
  VisibleDescendants(folder, &below);
  NoticeBegin(2, line, 1);
  flags_[line] ^= kClosedLine;
  folder->ToggleFlagBits(folderflag::kElided);
  NoticeEnd(2, line, 1);
  bool nowClosed = flags_[line] & kClosedLine;
  int32_t delta = static_cast<int32_t>(below.size()) * (nowClosed ? -1 : 1);
  NoticeBegin(1, line + 1, delta);
  if (nowClosed) RemoveLines(line + 1, static_cast<int32_t>(below.size()));
  else InsertLines(line + 1, below);
  NoticeEnd(1, line + 1, delta);
  if (countChange) *countChange = delta;
}

MSG_FolderInfo* MSG_FolderPane::FolderAtLine(int32_t line) { return IsValidLine(line) ? lines_[line] : nullptr; }

int32_t MSG_FolderPane::LineOfFolder(MSG_FolderInfo* folder, bool openAncestors) {
  auto at = std::find(lines_.begin(), lines_.end(), folder);
  if (at != lines_.end()) return static_cast<int32_t>(at - lines_.begin());
  if (!openAncestors || !folder || !folder->Parent()) return -1;
  MSG_FolderInfo* parent = folder->Parent();
  int32_t parentLine = LineOfFolder(parent, true);
  if (parentLine < 0) return -1;
  if (flags_[parentLine] & kClosedLine) ToggleLine(parentLine, nullptr);
  return LineOfFolder(folder, false);
}

void MSG_FolderPane::FolderInserted(MSG_FolderInfo* folder, MSG_Pane* instigator) {
  MSG_FolderInfo* parent = folder ? folder->Parent() : nullptr;
  if (!parent || LineOfFolder(folder, false) >= 0 || !Listed(folder)) return;
  MSG_FolderInfo* root = Master() ? Master()->FolderTreeRoot() : nullptr;
  int32_t parentLine = parent == root ? -1 : LineOfFolder(parent, false);
  if (parent != root && (parentLine < 0 || (flags_[parentLine] & kClosedLine))) return;
  // The line goes after the preceding sibling's last visible descendant.
  int32_t at = parentLine + 1;
  for (int i = 0; i < parent->ChildCount() && parent->ChildAt(i) != folder; ++i) {
    int32_t sibling = LineOfFolder(parent->ChildAt(i), false);
    if (sibling < 0) continue;
    std::vector<MSG_FolderInfo*> below;
    if (!(flags_[sibling] & kClosedLine)) VisibleDescendants(parent->ChildAt(i), &below);
    at = sibling + 1 + static_cast<int32_t>(below.size());
  }
  std::vector<MSG_FolderInfo*> added{folder};
  if (!(folder->FlagWord() & folderflag::kElided)) VisibleDescendants(folder, &added);
  NoticeBegin(1, at, static_cast<int32_t>(added.size()));
  InsertLines(at, added);
  NoticeEnd(1, at, static_cast<int32_t>(added.size()));
  MSG_LinedPane::FolderInserted(folder, instigator);
}

void MSG_FolderPane::FolderRemoved(MSG_FolderInfo* folder) {
  int32_t line = LineOfFolder(folder, false);
  if (line >= 0) {
    std::vector<MSG_FolderInfo*> below;
    if (!(flags_[line] & kClosedLine)) VisibleDescendants(folder, &below);
    int32_t n = 1 + static_cast<int32_t>(below.size());
    NoticeBegin(1, line, -n);
    RemoveLines(line, n);
    NoticeEnd(1, line, -n);
  }
  MSG_LinedPane::FolderRemoved(folder);
}

MsgStatus MSG_FolderPane::RunCommand(int32_t command, const int32_t* lines, int32_t count) {
  if (ViewContext* context = WindowContext()) XP_StopContextTree(context);
  MSG_FolderInfo* first = lines && count > 0 ? FolderAtLine(lines[0]) : nullptr;
  switch (command) {
    case MSG_CMD_GetNewMail: return GetNewMailFor(this, first, true);
    case MSG_CMD_ManageMailAccount: return ManageMailAccount(first);
    case MSG_CMD_Undo:
    case MSG_CMD_Redo: {
      UndoManager* undo = UndoHistory();
      int32_t r = !undo ? 0 : command == MSG_CMD_Undo ? undo->Undo() : undo->Redo();
      return r >= 1 && r <= 2 ? eSUCCESS : eUNKNOWN;
    }
    case 13: return eUNKNOWN;
    default: return MSG_LinedPane::RunCommand(command, lines, count);
  }
}

MsgStatus MSG_FolderPane::RenameFolder(MSG_FolderInfo* folder, const char* name) {
  if (!folder) return eUNKNOWN;
  if (folder->HasChildren() && Master()) {
    for (MSG_Pane* p = FirstPane(); p; p = p->NextPane()) {
      MSG_FolderInfo* shown = p->Master() == Master() ? p->ShownFolder() : nullptr;
      if (!shown || shown == folder || !folder->IsAncestorOf(shown, true)) continue;
      if (ViewContext* context = WindowContext()) {
        char text[600];
        std::snprintf(text, sizeof text,
                      "Can't delete message folder '%s' because you are viewing\nits contents. Please close those "
                      "windows and try again.",
                      shown->BestDisplayName() ? shown->BestDisplayName() : "");
        FE_ShowAlert(context, text);
      }
      return -1;
    }
  }
  if (!name) return eUNKNOWN;
  MSG_FolderInfo* parent = folder->Parent();
  if (std::strchr(name, '/') || (parent && parent->ChildByName(name) && parent->ChildByName(name) != folder))
    return eNO_SUCH_FOLDER;
  const char* current = folder->FolderName() ? folder->FolderName() : "";
  if (!*name || std::strcmp(name, current) == 0) return eSUCCESS;
  if (!folder->AsMailFolder() || folder->FolderKind() != 0) return eUNKNOWN;
  std::string old = current;
  UndoManager* undo = UndoHistory();
  int r = folder->RenameFolder(name);
  if (r != 0) return r;
  if (undo && undo->State() == 0) undo->AddUndoObject(new RenameFolderUndoAction(this, folder, old.c_str(), name));
  NoticeBegin(4, 0, 0);
  lines_.clear();
  flags_.clear();
  BuildLines();
  NoticeEnd(4, 0, 0);
  return eSUCCESS;
}

RenameFolderUndoAction::RenameFolderUndoAction(MSG_FolderPane* pane, MSG_FolderInfo* folder, const char* oldName,
                                               const char* newName)
    : pane_(pane), folder_(folder), oldName_(strdup(oldName)), newName_(strdup(newName)) {}

RenameFolderUndoAction::~RenameFolderUndoAction() {
  std::free(oldName_);
  std::free(newName_);
}

int32_t RenameFolderUndoAction::DoUndo() {
  if (!manager_ || !pane_ || !MSG_Pane::PaneExists(pane_) || !oldName_ || !newName_) return kUndoFailed;
  const char* name = manager_->State() == 1 ? oldName_ : newName_;
  return pane_->RenameFolder(folder_, name) == eSUCCESS ? kUndoDone : kUndoFailed;
}

MSG_Pane* MSG_NewFolderPane(ViewContext* context, MSG_Master* master) {
  auto* pane = new MSG_FolderPane(context, master);
  if (pane) pane->BuildLines();
  return pane;
}
