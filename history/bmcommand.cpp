// The 30 commands of a bookmark or address-book window: when each is
// enabled, and running one inside an edit batch, so that it is undone as a
// whole. Undo and redo replay the log themselves and only freeze drawing.
#include <cstdlib>
#include <string>

#include "history/bmint.h"
#include "history/ghist.h"
#include "history/undo.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"

namespace {

// Only a length above zero is asked for; the form of the data is first looked at when the paste
// reads it.
bool ClipboardHoldsData(BMK_WindowData* w) {
  int32_t length = 0;
  return BMK_ClipboardGet(w, &length) && length > 0;
}

// One selected folder, or selected entries making one unbroken run of lines.
bool OneSelected(ViewContext* context) { return BMK_SelectionCount(context) == 1; }

// The path belongs to the callback, here and in the two callbacks below, and each way out of them
// frees it with std::free.
void ReadChosen(ViewContext* context, char* path, void*) {
  BMK_ReadFile(context, path, nullptr);
  std::free(path);
}

void SaveChosen(ViewContext* context, char* path, void*) {
  if (fe_ConfirmOverwrite(context, path)) BMK_WriteFile(context, path);
  std::free(path);
}

// Reads the file into a scratch window of the same kind and moves its tree
// into this one; the own file and its recorded status stay.
void ImportChosen(ViewContext* context, char* path, void*) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  ViewContext scratch{};
  // The type has to be set before BMK_InitWindow, which gets nothing else to tell a bookmark
  // window from an address book.
  scratch.type = context->type;
  if (!w || BMK_InitWindow(&scratch) != 0) {
    std::free(path);
    return;
  }
  BMK_ReadFile(&scratch, path, nullptr);
  std::free(path);
  BMK_WindowData* s = BMK_WindowDataOf(&scratch);
  BMK_Node* imported = s->root;
  // The scratch window lets go of the tree, its two special folders and the nickname index before
  // it is closed, so that closing it cannot reach entries that now belong to this window.
  s->root = s->menuFolder = s->newFolder = nullptr;
  s->nicknames.clear();
  BMK_CloseWindow(&scratch);
  if (!imported) return;
  UNDO_Clear(w->undo);
  // The log stays off while the imported tree moves in: import is not undone.
  UNDO_Log* log = w->undo;
  // With no log, Record drops its data at once and BMK_DeleteEntry frees instead of keeping. The
  // pointer must be put back before the function ends.
  w->undo = nullptr;
  BMK_Node* root = BMK_Root(context);
  if (!w->addressBook) {
    // In a bookmark window the imported root becomes one folder at the top of this root.
    imported->flags &= ~BMK_FlagSelected;
    BMK_InsertFirst(context, root, imported);
  } else {
    // An address book root is kept sorted, so the children move over one at a time, each to its
    // own place. Taking the first child until there is none empties the old root, and only that
    // shell is freed.
    while (BMK_Node* c = imported->firstChild) {
      BMK_RemoveChild(context, imported, c);
      BMK_InsertSorted(context, root, c);
    }
    BMK_FreeEntry(imported);
  }
  // The index of the scratch window was cleared above, so the imported nicknames have to be
  // entered here before they can be found or checked for duplicates.
  for (BMK_Node* e = root; e; e = BMK_Following(e, false))
    if (e->kind != BMK_Alias && !e->nickname.empty()) w->nicknames.emplace(e->nickname, e);
  w->undo = log;
  BMK_MarkModified(w);
  BMK_RedrawLines(context, 0, 0);
}

void NewEntry(ViewContext* context, BMK_WindowData* w, BMK_Node* e) {
  // BMK_DropIfUnedited removes an entry that still has this flag; setting a text or a nickname
  // clears it.
  e->flags |= BMK_FlagNew;
  BMK_Node* target = BMK_FirstSelected(context);
  // The line is read before the entry is placed, since placing shifts the lines below the target.
  int32_t targetLine = BMK_LineOfEntry(context, target ? target : w->root);
  BMK_PlaceNewEntry(context, target, e);
  BMK_MarkSelected(context, e, false, false, true);
  // Sorting can put the entry on a line far from the target, so here the redraw is not limited to
  // the lines below it.
  if (w->addressBook) BMK_RedrawLines(context, 0, 0);
  else BMK_RedrawLines(context, targetLine + 1, 65535);
  BMK_TellEditProperties(w);
}

}  // namespace

void BMK_ShowFindDialog(ViewContext* context) {
  if (BMK_WindowData* w = BMK_WindowDataOf(context)) BMK_TellShowFind(w);
}

bool BMK_CommandEnabled(ViewContext* context, int32_t command) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w) return false;
  int32_t selected = BMK_SelectionCount(context);
  // Null when nothing is selected, which is why the cases below test it before reading its kind.
  BMK_Node* first = selected > 0 ? BMK_FirstSelected(context) : nullptr;
  switch (command) {
    case BMK_CmdOpenFile:
    case BMK_CmdImport:
    case BMK_CmdSaveAs:
    case BMK_CmdSave:
    case BMK_CmdSelectAll:
    case BMK_CmdFind:
    case BMK_CmdNewBookmark:
    case BMK_CmdNewFolder: return true;
    case BMK_CmdUndo: return UNDO_CanUndo(w->undo);
    case BMK_CmdRedo: return UNDO_CanRedo(w->undo);
    case BMK_CmdCut:
    case BMK_CmdCopy:
    case BMK_CmdDelete: return selected > 0;
    case BMK_CmdPaste: return ClipboardHoldsData(w);
    case BMK_CmdFindAgain: return !w->findSpec.text.empty();
    case BMK_CmdProperties: return OneSelected(context) && first && first->kind != BMK_Separator;
    case BMK_CmdOpenSelected:
      if (w->addressBook) return selected > 0;
      return OneSelected(context) && first && (first->kind == BMK_Link || first->kind == BMK_Alias);
    case BMK_CmdNewSeparator: return !w->addressBook;
    case BMK_CmdMakeAlias: return OneSelected(context) && first && first->kind == BMK_Link;
    case BMK_CmdSetNewBookmarksFolder:
      // A folder that already has the role is not offered it again; the menu folder case works the
      // same way.
      return !w->addressBook && OneSelected(context) && first && first->kind == BMK_Folder && first != w->newFolder;
    case BMK_CmdSetMenuFolder:
      return !w->addressBook && OneSelected(context) && first && first->kind == BMK_Folder && first != w->menuFolder;
    default:
      if (command >= BMK_CmdSortFirst && command <= BMK_CmdSortLast) return BMK_SortEnabled(context);
      return false;
  }
}

void BMK_Command(ViewContext* context, int32_t command) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  // The command is checked again here, so a caller may send one that is disabled at the moment and
  // nothing happens.
  if (!w || !BMK_CommandEnabled(context, command)) return;
  if (command == BMK_CmdUndo || command == BMK_CmdRedo) {
    // The replay is a batch of the log itself: an edit batch around it
    // would count as a new edit and forget what can be redone.
    ++w->batchDepth;
    if (command == BMK_CmdUndo) UNDO_Undo(w->undo);
    else UNDO_Redo(w->undo);
    BMK_InvalidateCounts(w);
    BMK_RedrawLines(context, 0, 0);
    // No BMK_EndBatch runs on this path, so the lines noted during the replay are drawn by hand,
    // and only after the depth is back down.
    --w->batchDepth;
    if (w->pendingFirst > 0) BMK_RedrawLines(context, w->pendingFirst, w->pendingLast);
    return;
  }
  BMK_BeginBatch(context);
  // Taken before the command runs, because commands may change the selection. It can be null for
  // commands that need no selection.
  BMK_Node* first = BMK_FirstSelected(context);
  switch (command) {
    case BMK_CmdOpenFile:
      FE_BrowseForFile(context, FE_MessageText(kMsgOpenBookmarksFile), nullptr, true, false, ReadChosen, nullptr);
      break;
    case BMK_CmdImport:
      FE_BrowseForFile(context, FE_MessageText(w->addressBook ? kMsgImportAddressBookFile : kMsgImportBookmarksFile),
                       nullptr, true, false, ImportChosen, nullptr);
      break;
    case BMK_CmdSaveAs:
      FE_BrowseForFile(context, FE_MessageText(w->addressBook ? kMsgExportAddressBookFile : kMsgSaveBookmarksFile),
                       nullptr, false, false, SaveChosen, nullptr);
      break;
    case BMK_CmdSave: BMK_WriteFile(context, nullptr); break;
    case BMK_CmdCut: BMK_CutSelection(context); break;
    case BMK_CmdCopy: BMK_CopySelection(context); break;
    case BMK_CmdPaste: BMK_PasteClipboard(context); break;
    case BMK_CmdDelete: BMK_DeleteSelection(context); break;
    case BMK_CmdSelectAll: BMK_SelectAll(context, true); break;
    case BMK_CmdFind: BMK_ShowFindDialog(context); break;
    case BMK_CmdFindAgain: BMK_FindEntry(context, &w->findSpec); break;
    case BMK_CmdProperties: BMK_TellEditProperties(w); break;
    case BMK_CmdOpenSelected:
      if (w->addressBook) BMK_MailToSelection(context);
      else if (const char* address = BMK_EntryTargetAddress(first)) BMK_TellOpenAddress(w, address);
      break;
    case BMK_CmdNewBookmark:
      // The zero time becomes both the last visit and the last modification, so a new link does
      // not count as changed.
      NewEntry(context, w,
               w->addressBook ? BMK_NewMailEntry("", "")
                              : BMK_MakeLinkEntry(FE_MessageText(kMsgNewBookmark), "", nullptr, 0));
      break;
    case BMK_CmdNewFolder: NewEntry(context, w, BMK_NewFolder(FE_MessageText(kMsgNewFolder))); break;
    case BMK_CmdNewSeparator: {
      BMK_Node* s = BMK_NewSeparator();
      // With nothing selected, BMK_InsertAfter gets a null sibling and puts the separator last in
      // the root.
      BMK_InsertAfter(context, first ? first : nullptr, s, true);
      BMK_RedrawLines(context, 0, 0);
      break;
    }
    case BMK_CmdMakeAlias: BMK_AliasSelectedLinks(context); break;
    case BMK_CmdSetNewBookmarksFolder: BMK_SetNewBookmarksFolder(context, first); break;
    case BMK_CmdSetMenuFolder: BMK_SetMenuFolder(context, first); break;
    default:
      // The sort order is the offset from the first sort command: BMK_CmdSortFirst itself gives 0,
      // the next command 1.
      if (command >= BMK_CmdSortFirst && command <= BMK_CmdSortLast)
        BMK_SortSelection(context, command - BMK_CmdSortFirst);
      break;
  }
  BMK_EndBatch(context);
}
