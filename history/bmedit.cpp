// Editing a bookmark or address-book tree. Every primitive that changes the
// tree resets the cached counts, tells the view that the menu may differ,
// marks the tree modified (which schedules the save) and records its
// inverse in the window's undo log, so one user command, run inside an edit
// batch, is undone as a whole. On top of the primitives: new entries, the
// text fields with the nickname rules, aliases, the menu and new-bookmarks
// folders, delete, cut, copy and paste, and moving by drag and drop.
//
// Entries live in the tree, or (after a delete) in the undo record that
// keeps them for undo; discarding that record frees them.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "history/bmint.h"
#include "history/ghist.h"
#include "history/undo.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/rtprintf.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_str.h"

namespace {

// Natural order keys are handed out process-wide, so two never compare equal.
int32_t g_nextNaturalOrder = 1;

int32_t Now() { return static_cast<int32_t>(std::time(nullptr)); }

// An alias gives the entry it shows; an alias without a target gives itself, and null stays null.
BMK_Node* ShownMutable(BMK_Node* e) { return e && e->kind == BMK_Alias && e->aliasOf ? e->aliasOf : e; }

void Changed(BMK_WindowData* w) {
  BMK_InvalidateCounts(w);
  BMK_TellMenuChanged(w);
  BMK_MarkModified(w);
}

// Without a log nothing is recorded: the record goes, owning nothing.
template <typename T>
void Record(BMK_WindowData* w, UNDO_UndoFunc undo, UNDO_FreeFunc free, T* data) {
  // An undo function works through the same primitives as an edit, so what it records here during
  // an undo is what redo later replays.
  if (w->undo) UNDO_Add(w->undo, undo, free, data, nullptr, nullptr);
  else delete data;
}

// This frees records that only point at entries. Records that may have to answer for an entry use
// FreeRemove or FreeDelete instead.
template <typename T>
void FreeRecord(void* data) {
  delete static_cast<T*>(data);
}

// ---- placing and removing ----------------------------------------------------------

struct PlaceUndo {
  BMK_WindowData* w;
  BMK_Node* folder;
  BMK_Node* entry;
};

int UndoPlace(void* data) {
  auto* r = static_cast<PlaceUndo*>(data);
  // BMK_RemoveChild does nothing when the entry is no longer in that folder, so a record that does
  // not match the tree changes nothing.
  BMK_RemoveChild(r->w->context, r->folder, r->entry);
  return 0;
}

struct RemoveUndo {
  BMK_WindowData* w;
  BMK_Node* folder;
  // The position is kept as the previous sibling; null means the entry was the first child.
  BMK_Node* before;
  BMK_Node* entry;
};

// An entry taken out by an undone placing floats until redo puts it back;
// when the redo is forgotten the entry goes with this record.
// Whether it then still floats is known only when the edit ends: the entry
// waits among the window's orphans.
void FreeRemove(void* data) {
  auto* r = static_cast<RemoveUndo*>(data);
  r->w->orphans.insert(r->entry);
  delete r;
}

int UndoRemove(void* data) {
  auto* r = static_cast<RemoveUndo*>(data);
  // Steps are undone latest first, so by now the noted neighbour is back where it stood when the
  // entry was taken out.
  if (r->before) BMK_InsertAfter(r->w->context, r->before, r->entry, true);
  else BMK_InsertFirst(r->w->context, r->folder, r->entry);
  BMK_DeselectAll(r->w->context, false);
  return 0;
}

// The entry is linked into the folder; what every placing shares.
void Placed(BMK_WindowData* w, BMK_Node* folder, BMK_Node* entry) {
  // LinkAfter has to run first: it sets only the sibling chain, and the parent, the count and the
  // undo record are completed here.
  entry->parent = folder;
  folder->childCount++;
  // A date that is already set stays, so moved and pasted entries keep theirs.
  if (entry->addDate == 0) entry->addDate = Now();
  // While a sort places the entries again they keep their keys, so the order they had before is
  // not lost.
  if (!w->sorting) entry->naturalOrder = g_nextNaturalOrder++;
  Changed(w);
  Record(w, UndoPlace, FreeRecord<PlaceUndo>, new PlaceUndo{w, folder, entry});
}

bool Placeable(BMK_WindowData* w, BMK_Node* folder, BMK_Node* entry) {
  // Only the entry itself is ruled out as its own folder, not a folder deeper inside it.
  // BMK_MoveSelection, which could ask for that, refuses a drop inside the selection beforehand.
  return w && folder && folder->kind == BMK_Folder && entry && entry != folder;
}

void LinkAfter(BMK_Node* folder, BMK_Node* before, BMK_Node* entry) {
  // Null means the front. This also serves an append to an empty folder, whose lastChild is null:
  // the entry then becomes first and last child at once.
  if (!before) {
    entry->next = folder->firstChild;
    folder->firstChild = entry;
    if (!folder->lastChild) folder->lastChild = entry;
  } else {
    // The entry's old next pointer is overwritten, so it must already be out of any other folder.
    entry->next = before->next;
    before->next = entry;
    if (folder->lastChild == before) folder->lastChild = entry;
  }
}

// ---- texts ---------------------------------------------------------------------------

enum Field { kName, kAddress, kTarget, kDescription, kNickname };

std::string& FieldOf(BMK_Node* e, Field f) {
  switch (f) {
    case kName: return e->name;
    case kAddress: return e->address;
    case kTarget: return e->target;
    case kDescription: return e->description;
    default: return e->nickname;
  }
}

struct TextUndo {
  BMK_WindowData* w;
  BMK_Node* entry;
  Field field;
  std::string old;
};

// Declared ahead because UndoText calls SetField and SetField records UndoText.
void SetField(BMK_WindowData* w, BMK_Node* e, Field field, const std::string& text);

int UndoText(void* data) {
  auto* r = static_cast<TextUndo*>(data);
  // A nickname goes back through BMK_SetNickname so that the window's index follows. An empty old
  // text arrives as an empty string and not as null, so this step is recorded for redo as well.
  if (r->field == kNickname) BMK_SetNickname(r->w->context, r->entry, r->old.c_str());
  else SetField(r->w, r->entry, r->field, r->old);
  return 0;
}

void RedrawWithAliases(BMK_WindowData* w, BMK_Node* e) {
  // An alias shows the text of its target, so one change can touch several lines.
  for (BMK_Node* x = w->root; x; x = BMK_Following(x, true)) {
    if (x != e && !(x->kind == BMK_Alias && x->aliasOf == e)) continue;
    int32_t line = BMK_LineOfEntry(w->context, x);
    if (line > 0) BMK_RedrawLines(w->context, line, line);
  }
}

// Sets a text of an entry (not an alias), recording the old one.
void SetField(BMK_WindowData* w, BMK_Node* e, Field field, const std::string& text) {
  std::string& value = FieldOf(e, field);
  // An unchanged text leaves no undo record and does not mark the tree modified.
  if (value == text) return;
  BMK_BeginBatch(w->context);
  // The record copies the old text, so it has to be made before the assignment below.
  Record(w, UndoText, FreeRecord<TextUndo>, new TextUndo{w, e, field, value});
  value = text;
  BMK_MarkModified(w);
  if (field == kName) BMK_TellMenuChanged(w);
  RedrawWithAliases(w, e);
  // An address book stays sorted: the entry goes to its new place.
  if (w->addressBook && field == kName && e->parent) {
    // BMK_RemoveChild clears the parent, so the folder is saved first.
    BMK_Node* folder = e->parent;
    BMK_RemoveChild(w->context, folder, e);
    BMK_InsertSorted(w->context, folder, e);
    BMK_RedrawLines(w->context, 0, 0);
  }
  BMK_EndBatch(w->context);
}

void SetText(ViewContext* context, BMK_Node* entry, Field field, int kinds, const char* text) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w || !entry) return;
  // Both the alias and its target lose the flag, even if the text turns out unchanged or does not
  // fit the kind: opening and confirming the properties is enough for BMK_DropIfUnedited to keep
  // the entry.
  entry->flags &= ~BMK_FlagNew;
  BMK_Node* e = ShownMutable(entry);
  e->flags &= ~BMK_FlagNew;
  // Kinds are single bits, so the mask lists the kinds that have this field; for others the call
  // does nothing more.
  if (!(e->kind & kinds)) return;
  SetField(w, e, field, text ? text : "");
}

// ---- deletion -----------------------------------------------------------------------

struct DeleteUndo {
  BMK_WindowData* w;
  BMK_Node* entry;
  bool owns;  // the entry is out of the tree and goes with this record
  // Set once the undo function has run. From then on another record answers for the entry, and
  // freeing this one must not touch it.
  bool replayed = false;
};

void FreeDelete(void* data) {
  auto* r = static_cast<DeleteUndo*>(data);
  if (r->owns) {
    // The flag protects the entry from BMK_FreeOrphans while a record owns it, and ends with that
    // ownership.
    r->entry->flags &= ~BMK_FlagKept;
    BMK_FreeOwned(r->w, r->entry);
  } else if (!r->replayed) {
    // A redo record: the entry may be out of the tree with nobody holding
    // it, as the temporary folder of a deleted selection is once undone.
    r->w->orphans.insert(r->entry);
  }
  delete r;
}

// The entry and everything below it, parents before children.
void Subtree(BMK_Node* top, std::vector<BMK_Node*>& out) {
  // The vector is its own queue: the loop starts at the entry just pushed and runs on while
  // children are added. A folder A with B and C, where B holds D, gives A, B, C, D. It uses an
  // index because push_back may move the storage, and it starts at the end so that earlier
  // contents are left alone.
  out.push_back(top);
  for (size_t i = out.size() - 1; i < out.size(); i++)
    if (out[i]->kind == BMK_Folder)
      for (BMK_Node* c = out[i]->firstChild; c; c = c->next) out.push_back(c);
}

void ForSubtree(BMK_Node* top, void (*f)(BMK_WindowData*, BMK_Node*), BMK_WindowData* w) {
  f(w, top);
  if (top->kind != BMK_Folder) return;
  for (BMK_Node* c = top->firstChild; c; c = c->next) ForSubtree(c, f, w);
}

void EnterNickname(BMK_WindowData* w, BMK_Node* e) {
  if (e->kind != BMK_Alias && !e->nickname.empty()) w->nicknames.emplace(e->nickname, e);
}

void DropNickname(BMK_WindowData* w, BMK_Node* e) {
  if (e->nickname.empty()) return;
  auto it = w->nicknames.find(e->nickname);
  // The nickname is dropped only if the index leads to this entry; one that leads to another entry
  // stays.
  if (it != w->nicknames.end() && it->second == e) w->nicknames.erase(it);
}

int UndoDelete(void* data) {
  auto* r = static_cast<DeleteUndo*>(data);
  // One function serves both directions. Undoing a deletion finds an owning record and gives the
  // entry back; redoing it finds the record made below, which owns nothing, and deletes once more.
  r->replayed = true;
  if (r->owns) {
    // Back in the tree (the removal before it is undone next): the record
    // lets go, its nicknames count again, and redo deletes it again.
    r->owns = false;
    r->entry->flags &= ~BMK_FlagKept;
    ForSubtree(r->entry, EnterNickname, r->w);
    Record(r->w, UndoDelete, FreeDelete, new DeleteUndo{r->w, r->entry, false});
  } else {
    // The entry is already out of its folder here, since redo replays the removal before the
    // deletion.
    BMK_DeleteEntry(r->w->context, r->entry);
  }
  return 0;
}

struct FolderUndo {
  BMK_WindowData* w;
  BMK_Node* old;
  bool menu;
};

int UndoFolder(void* data) {
  auto* r = static_cast<FolderUndo*>(data);
  if (r->menu) BMK_SetMenuFolder(r->w->context, r->old);
  else BMK_SetNewBookmarksFolder(r->w->context, r->old);
  return 0;
}

void SetSpecialFolder(ViewContext* context, BMK_Node* folder, bool menu) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w || w->addressBook || !folder || folder->kind != BMK_Folder) return;
  // A reference to the window's own pointer, so the assignment below changes the right one of the
  // two roles.
  BMK_Node*& slot = menu ? w->menuFolder : w->newFolder;
  // Choosing the same folder again must not leave an undo step.
  if (slot == folder) return;
  BMK_BeginBatch(context);
  BMK_Node* old = slot;
  Record(w, UndoFolder, FreeRecord<FolderUndo>, new FolderUndo{w, old, menu});
  if (old) RedrawWithAliases(w, old);
  slot = folder;
  RedrawWithAliases(w, folder);
  if (menu) BMK_TellMenuChanged(w);
  BMK_MarkModified(w);
  BMK_EndBatch(context);
}

// The tree order of the selection's top entries: selected entries not inside
// a selected folder; folded unselected folders are not entered.
void TopSelected(BMK_Node* folder, std::vector<BMK_Node*>& out) {
  for (BMK_Node* c = folder->firstChild; c; c = c->next) {
    if (c->flags & BMK_FlagSelected) out.push_back(c);
    else if (c->kind == BMK_Folder && !(c->flags & BMK_FlagFolded)) TopSelected(c, out);
  }
}

// Empty when nothing is selected, or when the selected root has no children; the callers then stop
// before changing anything.
std::vector<BMK_Node*> SelectionTops(BMK_WindowData* w) {
  std::vector<BMK_Node*> out;
  if (!w->root) return out;
  if (w->root->flags & BMK_FlagSelected) {
    // The root cannot go: its children stand for it.
    for (BMK_Node* c = w->root->firstChild; c; c = c->next) out.push_back(c);
    return out;
  }
  TopSelected(w->root, out);
  return out;
}

bool Showing(const BMK_Node* folder, const BMK_Node* target) {
  // BMK_Shown sees through aliases, so both the entry itself and an alias of it count.
  for (const BMK_Node* c = folder->firstChild; c; c = c->next)
    if (BMK_Shown(c) == target) return true;
  return false;
}

bool Inside(const BMK_Node* e, const std::set<const BMK_Node*>& tops) {
  // The entry itself counts as inside, and so does everything below one of the tops.
  for (; e; e = e->parent)
    if (tops.count(e)) return true;
  return false;
}

void AliasesOf(BMK_WindowData* w, const BMK_Node* target, std::vector<BMK_Node*>& out) {
  // This walks the tree on each call, which is why BMK_DeleteSelection asks the alias flag first.
  for (BMK_Node* x = w->root; x; x = BMK_Following(x, false))
    if (x->kind == BMK_Alias && x->aliasOf == target) out.push_back(x);
}

// Moves the entries into a new folder outside the tree (each move undoable).
BMK_Node* IntoTemporaryFolder(BMK_WindowData* w, const std::vector<BMK_Node*>& entries) {
  BMK_Node* temp = BMK_NewEntry(BMK_Folder);
  for (BMK_Node* e : entries) {
    // Without a parent the entry is in no folder and there is nothing to take it out of.
    if (!e->parent) continue;
    BMK_RemoveChild(w->context, e->parent, e);
    // The folder is not linked into the tree, so walks from the root do not meet it. The caller
    // has to hand it to BMK_DeleteEntry when done, or nobody holds it.
    BMK_AppendChild(w->context, temp, e);
  }
  return temp;
}

// ---- clipboard data -----------------------------------------------------------------

constexpr uint16_t kEndValue = 12345;

// The low byte goes first, whatever the machine: 12345 is 0x3039 and is written as 0x39, 0x30.
// ClipReader reads in the same order.
void Put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void Put32(std::string& out, int32_t v) {
  // Shifting the unsigned value keeps negative numbers exact: -1 is written as four bytes of 0xFF.
  auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; i++) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

// Mail addresses have no record in this format. PutEntry uses this test both to skip them and to
// count children, so the two agree.
bool Written(const BMK_Node* e) { return e->kind != BMK_MailAddress; }

void PutEntry(std::string& out, const BMK_Node* e) {
  if (!Written(e)) return;
  // Separators and aliases consist of this kind alone, with no body after it.
  Put16(out, static_cast<uint16_t>(e->kind));
  if (e->kind == BMK_Folder) {
    int32_t n = 0;
    // The count must equal the number of child records that follow, because PasteInternal counts
    // it down to know where the folder ends.
    for (const BMK_Node* c = e->firstChild; c; c = c->next) n += Written(c) ? 1 : 0;
    out += e->name + "\n";
    Put32(out, e->addDate);
    Put32(out, n);
    // The description ends with a zero byte and not a newline, so it may itself span several
    // lines.
    out += e->description;
    out.push_back('\0');
    for (const BMK_Node* c = e->firstChild; c; c = c->next) PutEntry(out, c);
  } else if (e->kind == BMK_Link) {
    // The order of the fields is the format: ReadBody reads them back in exactly this order.
    out += e->name + "\n" + e->address + "\n";
    Put32(out, e->addDate);
    Put32(out, e->lastVisit);
    Put32(out, e->lastModified);
    out += e->description;
    out.push_back('\0');
  }
}

void PutText(std::string& out, const BMK_Node* e, int level) {
  const BMK_Node* s = BMK_Shown(e);
  // Three spaces per level, so a grandchild of the copied folder is indented by six.
  std::string indent(size_t(level) * 3, ' ');
  if (s->kind == BMK_Folder) {
    out += indent + s->name + "\n";
    // An alias of a folder gives only the folder's name. Following it could go on without end if
    // the alias lies inside the folder it shows.
    if (e->kind == BMK_Folder)
      for (const BMK_Node* c = e->firstChild; c; c = c->next) PutText(out, c, level + 1);
  } else if (s->kind == BMK_Separator) {
    out += indent + std::string(13, '-') + "\n";
  } else if (s->kind == BMK_Link) {
    out += indent + s->address + "\n";
  }
}

void Collect(const BMK_Node* folder, bool internal, std::string& out) {
  for (const BMK_Node* c = folder->firstChild; c; c = c->next) {
    // A selected folder is written whole, so the walk does not enter it again for its selected
    // children. An unselected folder is entered only while it is open, as in TopSelected.
    if (c->flags & BMK_FlagSelected) {
      if (c->kind == BMK_Folder || c->kind == BMK_Link || c->kind == BMK_Alias || c->kind == BMK_Separator) {
        if (internal) PutEntry(out, c);
        else PutText(out, c, 0);
      }
    } else if (c->kind == BMK_Folder && !(c->flags & BMK_FlagFolded)) {
      Collect(c, internal, out);
    }
  }
}

char* Handed(std::string& out, bool internal, int32_t* length) {
  // The end value and the closing zero byte are part of the length, so even an empty internal
  // selection gives 3 bytes.
  if (internal) Put16(out, kEndValue);
  out.push_back('\0');
  // The buffer comes from malloc, so the receiver releases it with std::free. If there is no
  // memory the result is null and the length 0.
  char* data = static_cast<char*>(std::malloc(out.size()));
  if (!data) {
    if (length) *length = 0;
    return nullptr;
  }
  std::memcpy(data, out.data(), out.size());
  if (length) *length = static_cast<int32_t>(out.size());
  return data;
}

// Reads the internal form strictly within its length.
struct ClipReader {
  const unsigned char* p;
  // The bytes not read yet, starting at p. Each method compares against this before it reads, and
  // a failed read moves neither p nor this count.
  size_t left;
  bool Get16(uint16_t& v) {
    if (left < 2) return false;
    v = static_cast<uint16_t>(p[0] | p[1] << 8);
    p += 2;
    left -= 2;
    return true;
  }
  bool Get32(int32_t& v) {
    if (left < 4) return false;
    // Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more does not
    // overflow a signed int.
    v = static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    p += 4;
    left -= 4;
    return true;
  }
  bool Until(char end, std::string& s) {
    const void* at = std::memchr(p, end, left);
    if (!at) return false;
    // The end character is consumed but not returned: from "ab\n" the text is "ab" and three bytes
    // are used up. Without an end character in the remaining data the read fails.
    size_t n = static_cast<const unsigned char*>(at) - p;
    s.assign(reinterpret_cast<const char*>(p), n);
    p += n + 1;
    left -= n + 1;
    return true;
  }
};

// Reads the body of a record of the given kind; null when it makes nothing
// or the data ends (`ended` then says so).
BMK_Node* ReadBody(ClipReader& in, uint16_t kind, bool& ended) {
  if (kind == BMK_Folder) {
    std::string name, description;
    int32_t addDate = 0, count = 0;
    // The reads stop at the first one that fails, and no entry has been made by then, so cut-off
    // data leaves nothing to free.
    if (!in.Until('\n', name) || !in.Get32(addDate) || !in.Get32(count) || !in.Until('\0', description)) {
      ended = true;
      return nullptr;
    }
    BMK_Node* f = BMK_NewFolder(name.c_str());
    f->addDate = addDate;
    f->description = description;
    f->childCount = count;  // children still to read; reset when placed
    return f;
  }
  if (kind == BMK_Link) {
    std::string name, address, description;
    int32_t addDate = 0, visit = 0, modified = 0;
    if (!in.Until('\n', name) || !in.Until('\n', address) || !in.Get32(addDate) || !in.Get32(visit) ||
        !in.Get32(modified) || !in.Until('\0', description)) {
      ended = true;
      return nullptr;
    }
    BMK_Node* l = BMK_NewEntry(BMK_Link);
    l->name = name;
    l->address = address;
    l->addDate = addDate;
    l->lastVisit = visit;
    l->lastModified = modified;
    l->description = description;
    return l;
  }
  // A separator has no body, so nothing more is read for it.
  if (kind == BMK_Separator) return BMK_NewSeparator();
  // An alias or an unknown kind gives no entry but is not the end of the data, so `ended` stays
  // false and the caller goes on to the next record.
  return nullptr;
}

void PasteInternal(BMK_WindowData* w, const unsigned char* data, size_t length, BMK_Node* target) {
  ViewContext* context = w->context;
  ClipReader in{data, length};
  BMK_Node* previous = nullptr;
  // Folders still reading their children, with the number still to come;
  // a stack, so that deep nesting in the data cannot exhaust ours.
  struct Open {
    BMK_Node* folder;
    int64_t remaining;
  };
  std::vector<Open> open;
  for (;;) {
    while (!open.empty() && open.back().remaining <= 0) open.pop_back();
    uint16_t kind;
    if (!in.Get16(kind)) return;
    bool inFolder = !open.empty();
    // The record is counted before its kind is looked at, so one that makes no entry, such as an
    // alias, still uses up its place in the folder.
    if (inFolder) open.back().remaining--;
    if (kind == kEndValue) {
      if (inFolder) return;  // the end inside a folder ends the paste
      // At the top level reading goes on. In data from Handed a single zero byte is left after the
      // end value, too short for another kind, so the next Get16 ends the loop.
      continue;
    }
    bool known = kind == BMK_Folder || kind == BMK_Link || kind == BMK_Separator || kind == BMK_Alias;
    // An unknown kind ends the paste at the top level, while inside a folder it is passed over.
    if (!known && !inFolder) return;
    bool ended = false;
    BMK_Node* e = ReadBody(in, kind, ended);
    if (ended) return;
    if (!e) continue;
    int64_t children = 0;
    if (e->kind == BMK_Folder) {
      // ReadBody parked the announced number here. It must be zero again before children are
      // placed, because Placed adds one for each.
      children = e->childCount;
      e->childCount = 0;
    }
    if (inFolder) {
      BMK_AppendChild(context, open.back().folder, e);
    } else {
      // Only the first top-level entry is placed relative to the target; each later one follows
      // its predecessor, which keeps the order of the data.
      if (previous) BMK_InsertAfter(context, previous, e, false);
      else if (target->kind == BMK_Folder && !(target->flags & BMK_FlagFolded)) BMK_InsertFirst(context, target, e);
      else BMK_InsertAfter(context, target, e, false);
      previous = e;
    }
    // The folder is opened after it has been placed, so its children join a folder that is already
    // in the tree. A count of zero or less opens nothing.
    if (e->kind == BMK_Folder && children > 0) open.push_back({e, children});
  }
}

void PasteText(BMK_WindowData* w, const char* data, size_t length, BMK_Node* target) {
  // The text ends at the first zero byte, or at the given length if there is none.
  const char* end = static_cast<const char*>(std::memchr(data, '\0', length));
  std::string text(data, end ? size_t(end - data) : length);
  BMK_Node* previous = nullptr;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? text.size() : nl + 1;
    // Lines may end in a carriage return and a newline: "a\r\nb" gives the two links "a" and "b",
    // and empty lines give none.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    BMK_Node* e = BMK_NewEntry(BMK_Link);
    e->name = e->address = line;
    e->addDate = Now();
    // Following the previous link keeps the lines in order; placing each one at the target would
    // reverse them. Only the root is entered here, while other targets, open folders included, get
    // the links after them.
    if (previous) BMK_InsertAfter(w->context, previous, e, false);
    else if (target == w->root) BMK_InsertFirst(w->context, w->root, e);
    else BMK_InsertAfter(w->context, target, e, false);
    previous = e;
  }
}

}  // namespace

void BMK_FreeOwned(BMK_WindowData* w, BMK_Node* entry) {
  if (!w->orphans.empty()) {
    std::vector<BMK_Node*> all;
    // Entries of this subtree may also wait among the orphans. They are taken off that list before
    // the memory goes, or BMK_FreeOrphans would read freed entries.
    Subtree(entry, all);
    for (BMK_Node* e : all) w->orphans.erase(e);
  }
  BMK_FreeEntry(entry);
}

void BMK_FreeOrphans(BMK_WindowData* w) {
  while (!w->orphans.empty()) {
    // Each round starts from the beginning, because BMK_FreeOwned may remove further orphans from
    // the set and an iterator kept across it could become invalid.
    BMK_Node* e = *w->orphans.begin();
    w->orphans.erase(w->orphans.begin());
    // An entry with a parent was put back, a kept one belongs to a delete record, and the root has
    // no parent although it is in use. Only what is left is freed.
    if (!e->parent && !(e->flags & BMK_FlagKept) && e != w->root) BMK_FreeOwned(w, e);
  }
}

void BMK_MarkModified(BMK_WindowData* w) {
  // While a file is being read only the flag is set, so reading alone does not schedule a save.
  if (w->reading) w->modified = true;
  else BMK_ScheduleSave(w->context, true);
}

int BMK_CompareForAddressBook(const BMK_Node* a, const BMK_Node* b) {
  const BMK_Node* sa = BMK_Shown(a);
  const BMK_Node* sb = BMK_Shown(b);
  // An alias equals the entry it shows. Zero can also come from two different entries with equal
  // names, so it does not prove that they are the same.
  if (sa == sb) return 0;
  bool fa = sa->kind == BMK_Folder, fb = sb->kind == BMK_Folder;
  // Folders sort after everything else, whatever their names.
  if (fa != fb) return fa ? 1 : -1;
  return XP_StrColl(sa->name.c_str(), sb->name.c_str());
}

// ---- free-standing entries ---------------------------------------------------------

BMK_Node* BMK_NewFolder(const char* name) {
  BMK_Node* f = BMK_NewEntry(BMK_Folder);
  f->name = name ? name : "";
  return f;
}

BMK_Node* BMK_MakeLinkEntry(const char* name, const char* address, const char* further, int64_t time) {
  BMK_Node* l = BMK_NewEntry(BMK_Link);
  l->name = name ? name : "";
  l->address = address ? address : "";
  l->extra = further ? further : "";
  // Visit and modification get the same time, so the link does not start out as changed since its
  // last visit.
  l->lastVisit = l->lastModified = static_cast<int32_t>(time);
  return l;
}

BMK_Node* BMK_NewMailEntry(const char* name, const char* address) {
  BMK_Node* m = BMK_NewEntry(BMK_MailAddress);
  m->name = name ? name : "";
  m->address = address ? address : "";
  return m;
}

BMK_Node* BMK_NewSeparator() { return BMK_NewEntry(BMK_Separator); }

BMK_Node* BMK_NewAlias(BMK_Node* entry) {
  // An alias of an alias is made to point at the real entry, so aliases made here do not form
  // chains.
  BMK_Node* target = ShownMutable(entry);
  if (!target) return nullptr;
  BMK_Node* a = BMK_NewEntry(BMK_Alias);
  a->aliasOf = target;
  // BMK_DeleteSelection looks for aliases only on entries with this flag, so it must be set
  // whenever an alias is made.
  target->flags |= BMK_FlagHasAliases;
  return a;
}

BMK_Node* BMK_CopyEntry(ViewContext* context, const BMK_Node* entry) {
  if (!entry) return nullptr;
  // A copied alias still shows the original entry, even if that entry is copied in the same call.
  if (entry->kind == BMK_Alias) return BMK_NewAlias(entry->aliasOf);
  BMK_Node* c = BMK_NewEntry(entry->kind);
  c->name = entry->name;
  c->description = entry->description;
  c->nickname = entry->nickname;
  c->addDate = entry->addDate;
  c->target = entry->target;
  c->address = entry->address;
  c->extra = entry->extra;
  c->lastVisit = entry->lastVisit;
  c->lastModified = entry->lastModified;
  // Only the folded state is carried over. The copy is not selected, not new, and has no aliases
  // of its own yet.
  c->flags = entry->flags & BMK_FlagFolded;
  if (entry->kind == BMK_Folder)
    for (const BMK_Node* child = entry->firstChild; child; child = child->next) {
      BMK_Node* copy = BMK_CopyEntry(context, child);
      // The children are linked directly and not through BMK_AppendChild: the copy is outside the
      // tree, so nothing is recorded for undo and the window is not marked modified.
      copy->parent = c;
      if (c->lastChild) c->lastChild->next = copy;
      else c->firstChild = copy;
      c->lastChild = copy;
      c->childCount++;
    }
  return c;
}

// ---- primitives ----------------------------------------------------------------------

void BMK_AppendChild(ViewContext* context, BMK_Node* folder, BMK_Node* entry) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!Placeable(w, folder, entry)) return;
  LinkAfter(folder, folder->lastChild, entry);
  Placed(w, folder, entry);
}

void BMK_InsertFirst(ViewContext* context, BMK_Node* folder, BMK_Node* entry) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!Placeable(w, folder, entry)) return;
  LinkAfter(folder, nullptr, entry);
  Placed(w, folder, entry);
}

void BMK_InsertAfter(ViewContext* context, BMK_Node* sibling, BMK_Node* entry, bool reset) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w || !entry) return;
  if (!sibling || !sibling->parent) {
    // Nothing to follow (or the root itself): last in the root.
    BMK_AppendChild(context, BMK_Root(context), entry);
  } else {
    LinkAfter(sibling->parent, sibling, entry);
    Placed(w, sibling->parent, entry);
  }
  if (reset) BMK_InvalidateCounts(w);
}

// This only unlinks the entry. The caller must place it again or pass it to BMK_DeleteEntry, and a
// folder that is not the entry's parent makes the call do nothing.
void BMK_RemoveChild(ViewContext* context, BMK_Node* folder, BMK_Node* entry) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w || !folder || !entry || entry->parent != folder) return;
  if (entry->flags & BMK_FlagSelected) {
    entry->flags &= ~BMK_FlagSelected;
    w->selectionCount = -1;
  }
  // Found before the links are cleared. It is needed to close the gap, as the new last child if
  // the entry was last, and as the position in the undo record.
  BMK_Node* before = BMK_PreviousSibling(entry);
  if (before) before->next = entry->next;
  else folder->firstChild = entry->next;
  if (folder->lastChild == entry) folder->lastChild = before;
  entry->next = entry->parent = nullptr;
  folder->childCount--;
  // Walking up from the anchor also catches an anchor deep inside a removed folder.
  for (const BMK_Node* e = w->anchor; e; e = e->parent)
    if (e == entry) {
      w->anchor = nullptr;
      break;
    }
  // The last find result may lie in the removed part, so it is forgotten without a search.
  w->findSpec.lastFound = nullptr;
  Changed(w);
  Record(w, UndoRemove, FreeRemove, new RemoveUndo{w, folder, before, entry});
}

void BMK_InsertSorted(ViewContext* context, BMK_Node* folder, BMK_Node* entry) {
  // The result is dropped, so callers must not touch an alias afterwards: as a duplicate it has
  // been freed.
  BMK_InsertSortedNoted(context, folder, entry);
}

bool BMK_InsertSortedNoted(ViewContext* context, BMK_Node* folder, BMK_Node* entry) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w || !entry) return false;
  // In an address book only aliases live inside folders; other kinds go to the root whichever
  // folder was given.
  if (entry->kind != BMK_Alias || !folder || folder->kind != BMK_Folder) folder = BMK_Root(context);
  // A second round comes only after a duplicate was taken out, when the neighbours have to be
  // found anew.
  for (;;) {
    // If the last child sorts before the entry, or there is none, the entry goes to the end
    // without a search.
    if (!folder->lastChild || BMK_CompareForAddressBook(folder->lastChild, entry) < 0) {
      BMK_AppendChild(context, folder, entry);
      return true;
    }
    BMK_Node* before = nullptr;
    BMK_Node* duplicate = nullptr;
    BMK_Node* c = folder->firstChild;
    for (; c; before = c, c = c->next) {
      // The same entry is recognised by identity, since two people may have the same name.
      if (BMK_Shown(c) == BMK_Shown(entry)) {
        duplicate = c;
        break;
      }
      // The walk stops at the first child that sorts later: for Carl among Ann, Bob and Dan it
      // stops at Dan with `before` on Bob. Equal names are passed, so the new entry comes after
      // them.
      if (BMK_CompareForAddressBook(c, entry) > 0) break;
    }
    if (!duplicate) {
      if (before) BMK_InsertAfter(context, before, entry, false);
      else BMK_InsertFirst(context, folder, entry);
      return true;
    }
    if (entry->kind == BMK_Alias) {
      // The folder already shows this target. The alias is freed here, and false tells the caller
      // that its pointer is gone.
      BMK_FreeEntry(entry);
      return false;
    }
    // The new entry takes the old one's place.
    BMK_RemoveChild(context, folder, duplicate);
    BMK_DeleteEntry(context, duplicate);
  }
}

void BMK_AddChildEntry(ViewContext* context, BMK_Node* folder, BMK_Node* entry) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!Placeable(w, folder, entry)) return;
  BMK_BeginBatch(context);
  BMK_AppendChild(context, folder, entry);
  int32_t line = BMK_LineOfEntry(context, entry);
  // The lines below the new entry have moved down as well, so the redraw does not stop at its own
  // line.
  if (line > 0) BMK_RedrawLines(context, line, 65535);
  BMK_EndBatch(context);
}

void BMK_PlaceNewEntry(ViewContext* context, BMK_Node* selected, BMK_Node* entry) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w || !entry) return;
  BMK_Node* root = BMK_Root(context);
  BMK_Node* target = selected ? selected : root;
  // The root is opened so that the new entry can be seen. This must come before openFolder is
  // worked out, which reads the same flag.
  if (target == root && (root->flags & BMK_FlagFolded)) BMK_SetFolded(context, root, false, true, false);
  bool openFolder = target->kind == BMK_Folder && !(target->flags & BMK_FlagFolded);
  if (!w->addressBook) {
    if (openFolder) BMK_InsertFirst(context, target, entry);
    else BMK_InsertAfter(context, target, entry, true);
    return;
  }
  if (entry->kind != BMK_Alias) BMK_InsertSorted(context, root, entry);
  else BMK_InsertSorted(context, openFolder ? target : (target->parent ? target->parent : root), entry);
}

void BMK_DeleteEntry(ViewContext* context, BMK_Node* entry) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  // The entry must already be out of its folder, because nothing here unlinks it. The root is
  // refused.
  if (!w || !entry || entry == w->root) return;
  BMK_BeginBatch(context);
  std::vector<BMK_Node*> all;
  Subtree(entry, all);
  for (BMK_Node* e : all) {
    // A special folder that goes, even deep inside the entry, passes its role to the root. This is
    // recorded before the deletion, so undo first restores the entry and then the role.
    if (e == w->menuFolder) BMK_SetMenuFolder(context, w->root);
    if (e == w->newFolder) BMK_SetNewBookmarksFolder(context, w->root);
    if (w->anchor == e) w->anchor = nullptr;
    // The view hears about each entry while it can still be read, before the step below may free
    // it.
    BMK_TellGoingAway(w, e);
    DropNickname(w, e);
  }
  w->findSpec.lastFound = nullptr;
  if (w->undo) {
    // With a log the record takes over the entry, and the flag tells BMK_FreeOrphans to leave it
    // alone. Without one the entry is freed at once.
    entry->flags |= BMK_FlagKept;
    Record(w, UndoDelete, FreeDelete, new DeleteUndo{w, entry, true});
  } else {
    BMK_FreeOwned(w, entry);
  }
  BMK_EndBatch(context);
}

int32_t BMK_CountAliases(ViewContext* context, BMK_Node* entry) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  BMK_Node* target = ShownMutable(entry);
  if (!w || !target) return 0;
  std::vector<BMK_Node*> aliases;
  AliasesOf(w, target, aliases);
  // Counting also corrects the flag, which is not cleared when an alias is deleted.
  if (aliases.empty()) target->flags &= ~BMK_FlagHasAliases;
  else target->flags |= BMK_FlagHasAliases;
  return static_cast<int32_t>(aliases.size());
}

void BMK_SetName(ViewContext* context, BMK_Node* entry, const char* text) {
  SetText(context, entry, kName, BMK_Folder | BMK_Link | BMK_MailAddress, text);
}
void BMK_SetAddress(ViewContext* context, BMK_Node* entry, const char* text) {
  SetText(context, entry, kAddress, BMK_Link | BMK_MailAddress, text);
}
void BMK_SetTarget(ViewContext* context, BMK_Node* entry, const char* text) {
  SetText(context, entry, kTarget, BMK_Folder | BMK_Link, text);
}
void BMK_SetDescription(ViewContext* context, BMK_Node* entry, const char* text) {
  SetText(context, entry, kDescription, BMK_Folder | BMK_Link | BMK_MailAddress, text);
}

// Returns 1 when the nickname stands and 0 when it was refused, after the user has been told why.
int BMK_SetNickname(ViewContext* context, BMK_Node* entry, const char* text) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w || !entry) return 0;
  // Null clears the nickname without an undo record or a check; an empty string goes through the
  // normal path and can be undone.
  if (!text) {
    BMK_Node* e = ShownMutable(entry);
    DropNickname(w, e);
    e->nickname.clear();
    return 1;
  }
  entry->flags &= ~BMK_FlagNew;
  BMK_Node* e = ShownMutable(entry);
  e->flags &= ~BMK_FlagNew;
  std::string nick = text;
  // An unchanged nickname is not checked, so one that breaks the rules, from a file for instance,
  // does not block the editing of other fields.
  if (nick != e->nickname) {
    for (char& c : nick) {
      // The character functions need an unsigned value; a negative char would be undefined
      // behaviour.
      auto u = static_cast<unsigned char>(c);
      if (!std::isalnum(u) && c != '-' && c != '_') {
        FE_ShowAlert(context, FE_MessageText(kMsgNicknameLettersAndNumbers));
        return 0;
      }
      // Nicknames are stored in lower case, so "Joe-1" and "joe-1" are the same one and the lookup
      // below finds it.
      c = static_cast<char>(std::tolower(u));
    }
    auto it = w->nicknames.find(nick);
    if (!nick.empty() && it != w->nicknames.end() && it->second != e) {
      FE_ShowAlert(context, FE_MessageText(kMsgNicknameExists));
      return 0;
    }
  }
  // Compared again because lower case may have made them equal: "JOE" typed over "joe" changes
  // nothing.
  if (nick == e->nickname) return 1;
  // The index is keyed by the text: the old key is dropped while the entry still has it, and the
  // new one is entered after the change.
  DropNickname(w, e);
  SetField(w, e, kNickname, nick);
  EnterNickname(w, e);
  return 1;
}

void BMK_DropIfUnedited(ViewContext* context, BMK_Node* entry) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w || !entry || !(entry->flags & BMK_FlagNew) || !entry->parent) return;
  // An entry that already has aliases stays even if unedited, since they would point at nothing.
  if (entry->kind != BMK_Alias && BMK_CountAliases(context, entry) > 0) return;
  BMK_BeginBatch(context);
  // Removal comes first because BMK_DeleteEntry does not unlink. Undo then puts the entry back in
  // its old place.
  BMK_RemoveChild(context, entry->parent, entry);
  BMK_DeleteEntry(context, entry);
  BMK_RedrawLines(context, 0, 0);
  BMK_EndBatch(context);
}

void BMK_SetMenuFolder(ViewContext* context, BMK_Node* folder) { SetSpecialFolder(context, folder, true); }
void BMK_SetNewBookmarksFolder(ViewContext* context, BMK_Node* folder) { SetSpecialFolder(context, folder, false); }

void BMK_SelectAliases(ViewContext* context, BMK_Node* entry) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  BMK_Node* target = ShownMutable(entry);
  if (!w || !target) return;
  std::vector<BMK_Node*> aliases;
  AliasesOf(w, target, aliases);
  BMK_BeginBatch(context);
  for (BMK_Node* a : aliases) {
    // All folded folders above the alias are opened, or it would be selected without being
    // visible.
    for (BMK_Node* p = a->parent; p; p = p->parent)
      if (p->flags & BMK_FlagFolded) BMK_SetFolded(context, p, false, true, false);
    BMK_MarkSelected(context, a, true, true, true);
  }
  BMK_EndBatch(context);
  if (!aliases.empty()) BMK_TellMakeVisible(w, aliases.front());
}

void BMK_AliasSelectedLinks(ViewContext* context) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w) return;
  std::vector<BMK_Node*> links;
  for (BMK_Node* e = w->root; e; e = BMK_Following(e, false))
    if ((e->flags & BMK_FlagSelected) && e->kind == BMK_Link) links.push_back(e);
  BMK_BeginBatch(context);
  for (BMK_Node* l : links) {
    BMK_Node* a = BMK_NewAlias(l);
    // Each alias goes directly after its link and stays unselected.
    BMK_InsertAfter(context, l, a, true);
    int32_t line = BMK_LineOfEntry(context, a);
    if (line > 0) BMK_RedrawLines(context, line, 65535);
  }
  BMK_EndBatch(context);
}

void BMK_DeleteSelection(ViewContext* context) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w) return;
  std::vector<BMK_Node*> tops = SelectionTops(w);
  if (tops.empty()) return;
  std::set<const BMK_Node*> going(tops.begin(), tops.end());
  // Aliases elsewhere of anything that goes, inside deleted folders too:
  // an alias must never outlive the entry it shows.
  std::vector<BMK_Node*> aliases;
  for (BMK_Node* top : tops) {
    std::vector<BMK_Node*> all;
    Subtree(top, all);
    for (BMK_Node* e : all) {
      // The flag spares a walk through the whole tree for entries that never had an alias.
      if (e->kind == BMK_Alias || !(e->flags & BMK_FlagHasAliases)) continue;
      std::vector<BMK_Node*> of;
      AliasesOf(w, e, of);
      for (BMK_Node* a : of)
        if (!Inside(a, going)) aliases.push_back(a);
    }
  }
  if (!aliases.empty()) {
    // Both texts are allocated here, so one free serves both. If the allocation fails, the general
    // message is asked instead.
    char* question = tops.size() == 1
                         ? PR_PrintfNew(FE_MessageText(kMsgItemAliasesRemoved), static_cast<int>(aliases.size()))
                         : strdup(FE_MessageText(kMsgSomeItemsHaveAliases));
    bool yes = FE_Confirm(context, question ? question : FE_MessageText(kMsgSomeItemsHaveAliases));
    std::free(question);
    // Nothing has been changed up to here, so a refusal leaves the tree and the undo log as they
    // were.
    if (!yes) return;
  }
  // The entry that takes the selection: the last unselected visible one
  // before the first that goes.
  BMK_Node* heir = nullptr;
  for (int32_t line = BMK_LineOfEntry(context, tops.front()) - 1; line >= 1 && !heir; line--) {
    BMK_Node* e = BMK_EntryAtLine(context, line);
    if (e && !(e->flags & BMK_FlagSelected) && !Inside(e, going)) heir = e;
  }
  BMK_BeginBatch(context);
  for (BMK_Node* a : aliases) {
    // An alias that an earlier step has already taken out is passed over.
    if (!a->parent) continue;
    BMK_RemoveChild(context, a->parent, a);
    BMK_DeleteEntry(context, a);
  }
  // Collecting the tops in one folder lets a single delete record own them all, while the recorded
  // moves bring each one back to its place.
  BMK_Node* temp = IntoTemporaryFolder(w, tops);
  BMK_DeleteEntry(context, temp);
  BMK_InvalidateCounts(w);
  BMK_MarkSelected(context, heir ? heir : w->root, false, false, true);
  BMK_RedrawLines(context, 0, 0);
  BMK_EndBatch(context);
}

char* BMK_SelectionData(ViewContext* context, bool internal, int32_t* length) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (length) *length = 0;
  if (!w || !w->root) return nullptr;
  std::string out;
  // A selected root stands for the whole tree, so the search for selected entries is not needed.
  if (w->root->flags & BMK_FlagSelected) {
    if (internal) PutEntry(out, w->root);
    else PutText(out, w->root, 0);
  } else {
    Collect(w->root, internal, out);
  }
  return Handed(out, internal, length);
}

char* BMK_HistoryRowsData(GH_ViewList* view, const int32_t* rows, int32_t count, int32_t* length, bool internal) {
  if (length) *length = 0;
  if (!view || (count > 0 && !rows)) return nullptr;
  std::string out;
  int32_t now = Now();
  for (int32_t i = 0; i < count; i++) {
    GH_RowRecord* row = GH_ViewRow(view, rows[i]);
    // Rows that cannot be fetched or have no address are left out, and the rest keep their order.
    if (!row || !row->address) continue;
    if (!internal) {
      out += std::string(row->address) + "\n";
      continue;
    }
    // A temporary link that is not in any tree. It only carries the row's values to PutEntry, so
    // history rows have the same form as copied bookmarks and can be pasted like them.
    BMK_Node link;
    link.kind = BMK_Link;
    link.name = row->title ? row->title : "";
    link.address = row->address;
    link.addDate = link.lastModified = now;
    link.lastVisit = row->lastVisit;
    PutEntry(out, &link);
  }
  return Handed(out, internal, length);
}

void BMK_CopySelection(ViewContext* context) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w) return;
  int32_t length = 0;
  char* data = BMK_SelectionData(context, true, &length);
  if (data) BMK_ClipboardPut(w, data, length);
  std::free(data);
}

void BMK_CutSelection(ViewContext* context) {
  if (!BMK_WindowDataOf(context)) return;
  // The copy is made first, while the selection still exists. If the user then refuses the
  // deletion, the entries stay and the clipboard has been filled.
  BMK_CopySelection(context);
  BMK_DeleteSelection(context);
}

void BMK_PasteData(ViewContext* context, const void* data, int32_t length, BMK_Node* target, bool internal) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w || !data || length <= 0) return;
  // The place is the given target, else the first selected entry, else the root.
  if (!target) target = BMK_FirstSelected(context);
  if (!target) target = BMK_Root(context);
  BMK_BeginBatch(context);
  if (internal) PasteInternal(w, static_cast<const unsigned char*>(data), size_t(length), target);
  else PasteText(w, static_cast<const char*>(data), size_t(length), target);
  BMK_MarkModified(w);
  BMK_EndBatch(context);
}

void BMK_PasteClipboard(ViewContext* context) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w) return;
  int32_t length = 0;
  void* data = BMK_ClipboardGet(w, &length);
  if (!data || length <= 0) return;
  // BMK_PasteData opens a batch of its own inside this one; the outer batch takes the redraw in as
  // well.
  BMK_BeginBatch(context);
  BMK_PasteData(context, data, length, nullptr, true);
  BMK_InvalidateCounts(w);
  BMK_RedrawLines(context, 0, 0);
  BMK_EndBatch(context);
}

bool BMK_CanDropInto(ViewContext* context, int32_t line, bool intoOpenFolders) {
  BMK_Node* e = BMK_EntryAtLine(context, line);
  if (!e || e->kind != BMK_Folder) return false;
  if (!intoOpenFolders) return true;
  // In this mode a folder takes the drop only if it is open and has children; otherwise the
  // entries go after it.
  return !(e->flags & BMK_FlagFolded) && e->firstChild;
}

void BMK_MoveSelection(ViewContext* context, int32_t line, bool intoOpenFolders) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w) return;
  BMK_Node* drop = BMK_EntryAtLine(context, line);
  if (!drop) return;
  // A folder cannot be moved into itself or below itself. With the root selected each drop is
  // refused, since every line lies under it.
  for (BMK_Node* p = drop; p; p = p->parent)
    if (p->flags & BMK_FlagSelected) return;
  bool into = BMK_CanDropInto(context, line, intoOpenFolders);
  // Without dropping inside, the entries join the folder that holds the drop line. The root has no
  // parent and stands for itself.
  BMK_Node* folder = into ? drop : (drop->parent ? drop->parent : drop);
  std::vector<BMK_Node*> tops = SelectionTops(w);
  if (tops.empty()) return;
  BMK_BeginBatch(context);
  BMK_Node* temp = IntoTemporaryFolder(w, tops);
  BMK_DeselectAll(context, false);
  BMK_Node* previous = nullptr;
  bool folded = (folder->flags & BMK_FlagFolded) != 0;
  while (BMK_Node* e = temp->firstChild) {
    BMK_RemoveChild(context, temp, e);
    // The flag is cleared because the entries are marked again below, once they are in place.
    e->flags &= ~BMK_FlagSelected;
    BMK_Node* shown = e;
    if (!w->addressBook) {
      if (previous) BMK_InsertAfter(context, previous, e, false);
      else if (into || !drop->parent) BMK_InsertFirst(context, folder, e);
      else BMK_InsertAfter(context, drop, e, false);
      // The next entry follows this one, which keeps the order the selection had.
      previous = e;
    } else {
      if (e->kind != BMK_Alias) {
        // The entry itself stays in the root; the folder gets an alias.
        BMK_InsertSorted(context, w->root, e);
        if (folder != w->root) {
          shown = BMK_NewAlias(e);
          // A false result means the new alias was freed, so the entry itself is marked instead of
          // a dead pointer.
          if (!BMK_InsertSortedNoted(context, folder, shown)) shown = e;  // the folder shows it already
        }
      } else if (Showing(folder, e->aliasOf)) {
        // Already in the folder: the moved alias goes (undoably).
        BMK_DeleteEntry(context, e);
        continue;
      } else {
        BMK_InsertSorted(context, folder, e);
      }
    }
    // In a folded folder the moved entries cannot be seen, so the folder is selected in their
    // place after the loop.
    if (!folded && shown->parent) BMK_MarkSelected(context, shown, false, true, true);
  }
  if (folded) BMK_MarkSelected(context, folder, false, true, true);
  BMK_TellMenuChanged(w);
  BMK_InvalidateCounts(w);
  BMK_RedrawLines(context, 0, 0);
  // The folder is empty by now but cannot simply be freed: the recorded moves still name it as
  // their folder, and undo needs it. Deleting it hands it to the log.
  BMK_DeleteEntry(context, temp);
  BMK_EndBatch(context);
}

bool BMK_CanUndo(ViewContext* context) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  // Without a window the answer is false and the log is not asked.
  return w && UNDO_CanUndo(w->undo);
}

bool BMK_CanRedo(ViewContext* context) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  return w && UNDO_CanRedo(w->undo);
}
