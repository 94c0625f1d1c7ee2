// The command log's undo, batches, versions and temporary files. The log
// outlives the documents of its context: undo destroys the document and
// parses the snapshot into a new one, which finds the same log again.
#include "editor/edtundo.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor/edtdoc.h"
#include "editor/edtsnap.h"
#include "editor/edttimer.h"
#include "runtime/xp_file.h"

// clang-format off
const EditCommandName kEditCommandNames[] = {
    {0, "Null"}, {1, "Typing"}, {2, "AddText"}, {3, "DeleteText"}, {4, "Cut"}, {5, "PasteText"},
    {6, "PasteHTML"}, {7, "PasteHREF"}, {8, "ChangeAttributes"}, {9, "Indent"}, {10, "ParagraphAlign"},
    {11, "MorphContainer"}, {12, "InsertHorizRule"}, {13, "SetHorizRuleData"}, {14, "InsertImage"},
    {15, "SetImageData"}, {16, "InsertBreak"}, {17, "ChangePageData"}, {18, "SetMetaData"},
    {19, "DeleteMetaData"}, {20, "InsertTarget"}, {21, "SetTargetData"}, {22, "InsertUnknownTag"},
    {23, "SetUnknownTagData"}, {24, "GroupOfChanges"}, {25, "SetListData"}, {26, "InsertTable"},
    {27, "DeleteTable"}, {28, "SetTableData"}, {29, "InsertTableCaption"}, {30, "SetTableCaptionData"},
    {31, "DeleteTableCaption"}, {32, "InsertTableRow"}, {33, "SetTableRowData"}, {34, "DeleteTableRow"},
    {35, "InsertTableColumn"}, {36, "SetTableCellData"}, {37, "DeleteTableColumn"}, {38, "InsertTableCell"},
    {39, "DeleteTableCell"}, {-1, nullptr},
};
// clang-format on

EditHistoryEntry::~EditHistoryEntry() { delete snapshot; }

namespace {
// Takes the slot by reference, so the log never keeps a pointer to a freed entry; an empty slot
// passes through unharmed.
void DeleteEntry(EditHistoryEntry*& entry) {
  delete entry;
  entry = nullptr;
}

// Without a document the entry carries only its kind, and its snapshot is never set here.
EditHistoryEntry* NewEntry(uint32_t kind, CEditDocument* doc) {
  auto* e = new EditHistoryEntry;
  e->kind = kind;
  if (doc) e->snapshot = TakeSnapshot(doc);
  return e;
}
}  // namespace

// Takes ownership of the command and deletes it once done. The snapshot has to come before Do,
// since undo returns to the state it captured. Inside a batch none is taken, because the one from
// BeginBatch already covers every command. With no log the command still runs, just without undo.
void ExecuteCommand(EditHistory* log, CEditCommand* command) {
  if (!command) return;
  if (log && log->batchDepth == 0) RecordUndoPoint(log, static_cast<uint32_t>(command->Kind()));
  command->Do();
  delete command;
}

// Keeps a single level of undo: the new snapshot replaces the previous one, and the redo entry
// goes because it belongs to a state the coming change leaves behind. Returns the new version, or
// -1 when nothing was recorded.
int32_t RecordUndoPoint(EditHistory* log, uint32_t kind) {
  // While a snapshot is being restored, changes made by the rebuild must not replace the entries
  // that undo and redo depend on.
  if (!log || log->restoring) return -1;
  DeleteEntry(log->undoEntry);
  log->undoEntry = NewEntry(kind, log->document);
  DeleteEntry(log->redoEntry);
  log->restoring = false;
  // The counter only climbs, even when SetCurrentVersion has moved the version back. With the
  // counter at 5 and the version set to 3, the next step becomes 6, not 4, so it can't be mistaken
  // for an earlier saved version 4.
  log->stepCounter++;
  log->currentVersion = log->stepCounter;
  return log->stepCounter;
}

namespace {
// Undo and redo mirror each other: from names the entry applied, to the
// entry that will take the document back.
void Step(EditHistory* log, EditHistoryEntry*& from, EditHistoryEntry*& to) {
  if (!log || !from) return;
  // Stepping abandons any open batch; the EndBatch calls still to come find depth 0 and leave it
  // there.
  if (log->batchDepth > 0) log->batchDepth = 0;
  if (CEditDocument* doc = log->document) doc->typingRunOpen = false;
  // Must capture the document before the restore replaces it. The kind is carried over, so redo
  // reports the same command that undo did.
  if (!to) to = NewEntry(from->kind, log->document);
  // Taken out first: the restore destroys the document, and nothing of the
  // entry may be reached through it afterwards.
  EditHistoryEntry* applied = from;
  from = nullptr;
  // The rebuild ends its load before it returns, and the end of that load
  // clears the restoring flag the restore set.
  if (log->document) RestoreFromSnapshot(log->document, applied->snapshot);
  // Freed only now, as the restore reads the snapshot this entry owns.
  delete applied;
}
}  // namespace

void UndoLastStep(EditHistory* log) {
  if (log) Step(log, log->undoEntry, log->redoEntry);
}
void RedoLastStep(EditHistory* log) {
  if (log) Step(log, log->redoEntry, log->undoEntry);
}

// Only the outermost call records an undo point and returns its result; a nested call returns the
// depth before it, so the second of two returns 1. The depth rises even when recording is refused,
// so each call still needs its EndBatch.
int32_t BeginBatch(EditHistory* log, uint32_t kind) {
  if (!log) return 0;
  if (log->document) log->document->typingRunOpen = false;
  if (log->batchDepth < 0) log->batchDepth = 0;
  int32_t previous = log->batchDepth++;
  if (previous != 0) return previous;
  return RecordUndoPoint(log, kind);
}

// Returns the depth that remains, 0 once the outermost batch is closed. A surplus call stays at 0
// instead of going negative, which would upset the next depth test.
int32_t EndBatch(EditHistory* log) {
  if (!log) return 0;
  if (log->batchDepth > 0) log->batchDepth--;
  else log->batchDepth = 0;
  return log->batchDepth;
}

// Drops both entries but leaves the version numbers alone, so whether the document counts as
// modified doesn't change.
void ClearUndoHistory(EditHistory* log) {
  if (!log) return;
  if (log->document) log->document->typingRunOpen = false;
  DeleteEntry(log->undoEntry);
  DeleteEntry(log->redoEntry);
}

int32_t UndoCount(EditHistory* log) { return log && log->undoEntry ? 1 : 0; }
int32_t RedoCount(EditHistory* log) { return log && log->redoEntry ? 1 : 0; }
// Index 0 is the only one that can succeed, as the count is at most 1; otherwise the result is 0,
// the kind named "Null".
uint32_t UndoKindAt(EditHistory* log, int32_t index) {
  return index >= 0 && index < UndoCount(log) ? log->undoEntry->kind : 0;
}
uint32_t RedoKindAt(EditHistory* log, int32_t index) {
  return index >= 0 && index < RedoCount(log) ? log->redoEntry->kind : 0;
}
bool IsDocumentModified(EditHistory* log) { return log && log->currentVersion != log->savedVersion; }
void MarkDocumentSaved(EditHistory* log) {
  if (!log) return;
  // Closing the run makes the next typed character record a new step and version. If the run
  // stayed open, typing after a save would keep the saved version and the document would look
  // unmodified.
  if (log->document) log->document->typingRunOpen = false;
  log->savedVersion = log->currentVersion;
}
int32_t CurrentVersion(EditHistory* log) { return log ? log->currentVersion : 0; }
void SetCurrentVersion(EditHistory* log, int32_t version) {
  if (log) log->currentVersion = version;
}
bool IsRestoringSnapshot(EditHistory* log) { return log && log->restoring; }
void SetRestoringSnapshot(EditHistory* log, bool restoring) {
  if (log) log->restoring = restoring;
}

// ---- Temporary directories -----------------------------------------------------------------

int32_t& EditorTempDirCounter() {
  // One counter for the whole process, so logs of different contexts get different directories.
  static int32_t counter = 0;
  return counter;
}

namespace {
// A directory only we can write into, reached without a symbolic link.
bool IsPrivateDirectory(const std::string& path) {
  struct stat st;
  // Trailing slashes are dropped because lstat on "link/" would follow the link and describe its
  // target.
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (lstat(p.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Opens or makes one level, mode 0700; the level must then be ours.
bool EnsureLevel(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // An existing level is accepted at first, perhaps left from an earlier log, and the check below
  // decides. Just one level is made, so callers work from the top down.
  if (mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return IsPrivateDirectory(p);
}

std::string UserName() {
  if (struct passwd* pw = getpwuid(getuid()); pw && pw->pw_name && *pw->pw_name) return pw->pw_name;
  return std::string();
}

// The base below the temporary directory: "zqorch40-" and the user.
std::string TempBase() {
  char* dir = XP_TempDirCopy();
  std::string base = dir && *dir ? dir : "/tmp";
  free(dir);
  if (base.empty() || base.back() != '/') base += "/";
  std::string user = UserName();
  base += user.empty() ? std::string("zqorch40/") : "zqorch40-" + user + "/";
  return base;
}
}  // namespace

// Makes the directory on first use and remembers it in the log; later calls return a copy of the
// same path. The caller frees the result, which is null if any level fails.
char* GetEditorTempDir(EditHistory* log) {
  if (!log) return nullptr;
  if (log->tempDir) return strdup(log->tempDir);
  std::string base = TempBase();
  if (!EnsureLevel(base)) {
    // Someone else's, a link, or writable by others: a fresh one of ours.
    std::string pattern = base.substr(0, base.size() - 1) + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, terminated buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data())) return nullptr;
    base = std::string(buffer.data()) + "/";
    if (!IsPrivateDirectory(base)) return nullptr;
  }
  // With process id 812 and the counter at 0, the path ends in "812/tmp0/".
  std::string path = base + std::to_string(getpid()) + "/";
  if (!EnsureLevel(path)) return nullptr;
  std::string level = "tmp" + std::to_string(EditorTempDirCounter());
  if (level.size() > 8) level.resize(8);
  path += level + "/";
  if (!EnsureLevel(path)) return nullptr;
  // Advanced only once the directory exists, so a failed attempt doesn't use up a number.
  EditorTempDirCounter()++;
  log->tempDir = strdup(path.c_str());
  return log->tempDir ? strdup(log->tempDir) : nullptr;
}

// Builds a name without creating the file. Prefix "image", counter 2 and extension "gif" give
// "ima2.gif" in the log's directory. The caller frees the result.
char* MakeEditorTempFileName(EditHistory* log, const char* prefix, const char* extension) {
  char* dir = GetEditorTempDir(log);
  if (!dir) return nullptr;
  std::string name = dir;
  free(dir);
  name += prefix ? std::string(prefix).substr(0, 3) : std::string("edt");
  name += std::to_string(log->tempFileCounter) + "." + (extension ? extension : "tmp");
  log->tempFileCounter++;
  return strdup(name.c_str());
}

// ---- Through the document -----------------------------------------------------------------

void AddCommand(CEditDocument* doc, CEditCommand* command) {
  // The command is owned from here on, so it is deleted even when there is no document to run it
  // on.
  if (!CEditDocument::IsValidDocument(doc)) {
    delete command;
    return;
  }
  doc->typingRunOpen = false;
  ExecuteCommand(doc->History(), command);
}

// Called before typed text goes in, so one undo takes back a whole run: for "abc" the first call
// records and the next two return early. Within a batch the run opens without a snapshot of its
// own.
void BeginTyping(CEditDocument* doc) {
  if (!CEditDocument::IsValidDocument(doc) || doc->typingRunOpen) return;
  EditHistory* log = doc->History();
  if (log && log->batchDepth == 0) RecordUndoPoint(log, kCmdTyping);
  doc->typingRunOpen = true;
}

void EndTyping(CEditDocument* doc) {
  if (CEditDocument::IsValidDocument(doc)) doc->typingRunOpen = false;
}

void ClearUndo(CEditDocument* doc) {
  if (CEditDocument::IsValidDocument(doc)) ClearUndoHistory(doc->History());
}

void EndOfLoadHistory(CEditDocument* doc) {
  EditHistory* log = CEditDocument::IsValidDocument(doc) ? doc->History() : nullptr;
  if (!log) return;
  // A load that rebuilds a snapshot keeps the entries and versions, or undo would erase its own
  // redo. Any other load starts out saved, with nothing to undo.
  if (log->restoring) {
    log->restoring = false;
    return;
  }
  MarkDocumentSaved(log);
  ClearUndoHistory(log);
}
