// Bookmark editing and the undo log: deletes undone in place and redone,
// the bounded log, redo lost to a new edit, nickname rules, sorted
// address-book placement, alias questions, copy and paste, drag moves, the
// commands' enabling, and the log's own batching rules.
#include <gtest/gtest.h>
#include "history/tests/fe_doubles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "history/bmint.h"
#include "history/ghist.h"
#include "history/undo.h"
#include "runtime/fe_msg.h"
#include "runtime/viewcontext.h"

namespace {

// Gives each test a newly opened bookmark window and the helpers to fill, select and read it.
// Tests of the address book call Open again with the other type.
class BookmarkEditing : public ::testing::Test {
 protected:
  // Can be called in the middle of a test: it closes the present window, resets the doubles and
  // fetches root again. Entries taken from the earlier window must not be used afterwards.
  void Open(uint32_t type) {
    BMK_CloseWindow(&context);
    hist_test::Reset();
    context.type = type;
    ASSERT_EQ(BMK_InitWindow(&context), 0);
    root = BMK_Root(&context);
  }
  void SetUp() override { Open(VC_Bookmarks); }
  void TearDown() override {
    BMK_CloseWindow(&context);
    BMK_SetViewCallbacks(nullptr);
  }
  // One user command: an edit batch.
  template <typename F>
  void Command(F f) {
    // The undo log counts batches, so whatever f does between these calls is undone by a single
    // undo command.
    BMK_BeginBatch(&context);
    f();
    BMK_EndBatch(&context);
  }
  BMK_Node* Link(BMK_Node* folder, const char* name) {
    BMK_Node* e = BMK_MakeLinkEntry(name, (std::string("http://h/") + name).c_str(), nullptr, 0);
    BMK_AppendChild(&context, folder, e);
    return e;
  }
  BMK_Node* Mail(const char* name) {
    BMK_Node* e = BMK_NewMailEntry(name, (std::string(name) + "@h").c_str());
    // Placed by sort order instead of appended, so the order of the Mail calls does not decide the
    // order in the root.
    BMK_InsertSorted(&context, root, e);
    return e;
  }
  std::vector<std::string> Kids(BMK_Node* folder) {
    std::vector<std::string> out;
    // Titles are read through BMK_EntryTitle, not the name field, so an alias shows the title of
    // its target. An entry without a title, such as a separator, becomes "-".
    for (BMK_Node* c = folder->firstChild; c; c = c->next) out.push_back(BMK_EntryTitle(c) ? BMK_EntryTitle(c) : "-");
    return out;
  }
  void Select(std::initializer_list<BMK_Node*> entries) {
    // The old selection goes first, so afterwards exactly the listed entries are selected.
    BMK_DeselectAll(&context, false);
    for (BMK_Node* e : entries) BMK_MarkSelected(&context, e, false, true, true);
  }

  ViewContext context{};
  BMK_Node* root = nullptr;
};

using Names = std::vector<std::string>;

TEST_F(BookmarkEditing, UndoingADeleteOfThreeRestoresThemInPlaceAndRedoDeletesThemAgain) {
  BMK_Node* f = BMK_NewFolder("f");
  BMK_AppendChild(&context, root, f);
  BMK_Node* a = Link(root, "a");
  Link(root, "b");
  BMK_Node* c = Link(root, "c");
  BMK_Node* inner = Link(f, "inner");
  Link(f, "keep");
  // Building the tree is forgotten here. The delete is then the only step in the log, which the
  // later check that nothing is left to undo relies on.
  UNDO_Clear(BMK_WindowDataOf(&context)->undo);
  // The selection spans two folders and skips b between a and c, so undo has to put each entry
  // back at its own place and not merely as one block.
  Select({a, c, inner});
  BMK_Command(&context, BMK_CmdDelete);
  EXPECT_EQ(Kids(root), (Names{"f", "b"}));
  EXPECT_EQ(Kids(f), (Names{"keep"}));
  ASSERT_TRUE(BMK_CommandEnabled(&context, BMK_CmdUndo));
  BMK_Command(&context, BMK_CmdUndo);
  EXPECT_EQ(Kids(root), (Names{"f", "a", "b", "c"}));
  EXPECT_EQ(Kids(f), (Names{"inner", "keep"}));
  EXPECT_FALSE(BMK_CommandEnabled(&context, BMK_CmdUndo));
  ASSERT_TRUE(BMK_CommandEnabled(&context, BMK_CmdRedo));
  BMK_Command(&context, BMK_CmdRedo);
  EXPECT_EQ(Kids(root), (Names{"f", "b"}));
  EXPECT_EQ(Kids(f), (Names{"keep"}));
  // And back once more: the entries survived both trips.
  BMK_Command(&context, BMK_CmdUndo);
  EXPECT_EQ(Kids(root), (Names{"f", "a", "b", "c"}));
  // Seven includes the root: root, f, a, b, c, inner and keep.
  EXPECT_EQ(BMK_EntryCount(&context), 7);
}

TEST_F(BookmarkEditing, ElevenCommandsLeaveTenToUndoAndANewEditForgetsRedo) {
  BMK_Node* e = Link(root, "x");
  UNDO_Clear(BMK_WindowDataOf(&context)->undo);
  // Eleven batches go into a log that holds ten. The oldest, "x" to "n1", is dropped, so the undos
  // run from "n11" back to "n1" and never reach "x".
  for (int i = 1; i <= 11; i++) Command([&] { BMK_SetName(&context, e, ("n" + std::to_string(i)).c_str()); });
  int undone = 0;
  while (BMK_CanUndo(&context)) {
    BMK_Command(&context, BMK_CmdUndo);
    undone++;
  }
  EXPECT_EQ(undone, 10);
  EXPECT_EQ(e->name, "n1");
  BMK_Command(&context, BMK_CmdRedo);
  EXPECT_EQ(e->name, "n2");
  EXPECT_TRUE(BMK_CanRedo(&context));
  // After one redo the steps to "n3" and beyond are still waiting. A new edit discards them all,
  // since they no longer follow from the present state.
  Command([&] { BMK_SetName(&context, e, "fresh"); });
  EXPECT_FALSE(BMK_CanRedo(&context));
  EXPECT_FALSE(BMK_CommandEnabled(&context, BMK_CmdRedo));
  BMK_Command(&context, BMK_CmdUndo);
  // Undoing "fresh" returns to the name that was there when it was set, "n2".
  EXPECT_EQ(e->name, "n2");
}

TEST_F(BookmarkEditing, NicknamesAreSmallLettersAndRefusedWithTheirMessages) {
  Open(VC_AddressBook);
  BMK_Node* a = Mail("Ann");
  BMK_Node* b = Mail("Bob");
  // One attempt: the entry, the nickname tried, the expected return value, the nickname held
  // afterwards and the message shown, if any.
  struct Case {
    BMK_Node* entry;
    const char* nick;
    int accepted;
    const char* stored;
    int alert;  // 0 none
  };
  // The rows build on each other and must stay in this order. "ABC" is stored as "abc"; b is
  // refused it while a holds it; a may set its own nickname again; once a has cleared it, b can
  // take it.
  const Case cases[] = {
      {a, "ABC", 1, "abc", 0}, {a, "a b", 0, "abc", 14287}, {b, "abc", 0, "", 14288}, {b, "Ab_c-1", 1, "ab_c-1", 0},
      {a, "ABC", 1, "abc", 0}, {a, "", 1, "", 0},           {b, "abc", 1, "abc", 0},
  };
  for (const Case& c : cases) {
    // Alerts pile up in the double, so they are emptied to let each row be checked for its own
    // message only.
    hist_test::D().alerts.clear();
    EXPECT_EQ(BMK_SetNickname(&context, c.entry, c.nick), c.accepted) << c.nick;
    EXPECT_EQ(c.entry->nickname, c.stored) << c.nick;
    if (c.alert) {
      ASSERT_EQ(hist_test::D().alerts.size(), 1u) << c.nick;
      EXPECT_EQ(hist_test::D().alerts[0], FE_MessageText(c.alert));
    } else {
      EXPECT_TRUE(hist_test::D().alerts.empty()) << c.nick;
    }
  }
  // Undoing the last change gives "abc" back to nobody: a takes it again.
  BMK_Command(&context, BMK_CmdUndo);
  // BMK_SetNickname was called without a batch around it, yet one undo reverts just the last row:
  // each change is a step of its own.
  EXPECT_EQ(b->nickname, "ab_c-1");
  EXPECT_EQ(BMK_SetNickname(&context, a, "abc"), 1);
}

TEST_F(BookmarkEditing, AddressBookEntriesStaySortedWhenAddedAndRenamed) {
  Open(VC_AddressBook);
  Mail("Carol");
  BMK_Node* list = BMK_NewFolder("List");
  BMK_InsertSorted(&context, root, list);
  Mail("Alice");
  BMK_Node* bob = Mail("Bob");
  EXPECT_EQ(Kids(root), (Names{"Alice", "Bob", "Carol", "List"}));
  Command([&] { BMK_SetName(&context, bob, "Dave"); });
  // Renaming moves the entry as well: "Dave" belongs after "Carol". Name and place come back
  // together in one undo.
  EXPECT_EQ(Kids(root), (Names{"Alice", "Carol", "Dave", "List"}));
  BMK_Command(&context, BMK_CmdUndo);
  EXPECT_EQ(Kids(root), (Names{"Alice", "Bob", "Carol", "List"}));
  // An alias already in the folder is not placed twice.
  BMK_InsertSorted(&context, list, BMK_NewAlias(bob));
  BMK_InsertSorted(&context, list, BMK_NewAlias(bob));
  EXPECT_EQ(Kids(list), (Names{"Bob"}));
}

TEST_F(BookmarkEditing, DroppingAnAddressOnAListKeepsItInTheRootAndPutsAnAliasInTheList) {
  Open(VC_AddressBook);
  BMK_Node* list = BMK_NewFolder("List");
  BMK_InsertSorted(&context, root, list);
  BMK_Node* ann = Mail("Ann");
  Select({ann});
  // A drop target is given as a line of the view, so the list's line is looked up just before the
  // move.
  BMK_MoveSelection(&context, BMK_LineOfEntry(&context, list), false);
  EXPECT_EQ(Kids(root), (Names{"Ann", "List"}));
  ASSERT_NE(list->firstChild, nullptr);
  EXPECT_EQ(BMK_AliasedEntry(list->firstChild), ann);
  // Dropped again, and an alias of it from another list: the list shows
  // Ann once, and undo puts everything back.
  BMK_Node* other = BMK_NewFolder("Other");
  BMK_InsertSorted(&context, root, other);
  BMK_InsertSorted(&context, other, BMK_NewAlias(ann));
  // Both selected entries stand for Ann, and the list already has an alias of her. The drop must
  // add nothing to the list but still take the alias out of Other.
  Select({ann, other->firstChild});
  BMK_MoveSelection(&context, BMK_LineOfEntry(&context, list), false);
  EXPECT_EQ(Kids(list), (Names{"Ann"}));
  EXPECT_EQ(other->firstChild, nullptr);
  // Only the second drop is undone. Other gets its alias back, while the list keeps the one from
  // the first drop.
  BMK_Command(&context, BMK_CmdUndo);
  EXPECT_EQ(Kids(other), (Names{"Ann"}));
  EXPECT_EQ(Kids(list), (Names{"Ann"}));
  BMK_Command(&context, BMK_CmdRedo);
  EXPECT_EQ(other->firstChild, nullptr);
}

TEST_F(BookmarkEditing, DeletingTwoAliasedEntriesAsksOnceAndTakesTheirAliases) {
  BMK_Node* a = Link(root, "a");
  BMK_Node* b = Link(root, "b");
  BMK_Node* f = BMK_NewFolder("f");
  BMK_AppendChild(&context, root, f);
  BMK_AppendChild(&context, f, BMK_NewAlias(a));
  BMK_AppendChild(&context, f, BMK_NewAlias(b));
  BMK_AppendChild(&context, f, BMK_NewAlias(b));
  Select({a, b});
  // The double answers the question with no. a has one alias and b has two, yet a single question
  // has to cover both entries.
  hist_test::D().confirmAnswer = false;
  BMK_Command(&context, BMK_CmdDelete);
  ASSERT_EQ(hist_test::D().questions.size(), 1u);
  EXPECT_EQ(hist_test::D().questions[0], FE_MessageText(14290));
  EXPECT_EQ(Kids(root), (Names{"a", "b", "f"}));  // no: nothing goes
  hist_test::D().questions.clear();
  hist_test::D().confirmAnswer = true;
  Select({a, b});
  BMK_Command(&context, BMK_CmdDelete);
  EXPECT_EQ(hist_test::D().questions.size(), 1u);
  EXPECT_EQ(Kids(root), (Names{"f"}));
  // The aliases in f were not selected; they go because their targets went.
  EXPECT_EQ(f->firstChild, nullptr);
  // One selected entry names its count.
  BMK_Node* c = Link(root, "c");
  BMK_AppendChild(&context, f, BMK_NewAlias(c));
  BMK_AppendChild(&context, f, BMK_NewAlias(c));
  hist_test::D().questions.clear();
  hist_test::D().confirmAnswer = false;
  Select({c});
  BMK_Command(&context, BMK_CmdDelete);
  ASSERT_EQ(hist_test::D().questions.size(), 1u);
  // Only the sentence with the count is looked for, so the rest of the message may change freely.
  EXPECT_NE(hist_test::D().questions[0].find("This item has 2 alias(es)."), std::string::npos);
}

TEST_F(BookmarkEditing, AFolderCopiedAndPastedComesBackWithItsChildrenInOrder) {
  BMK_Node* f = BMK_NewFolder("f");
  BMK_AppendChild(&context, root, f);
  // Description and last visit are set straight on the entries, so that the paste can show that
  // the clipboard data carries them.
  f->description = "about f";
  BMK_Node* one = Link(f, "one");
  one->lastVisit = 77;
  BMK_AppendChild(&context, f, BMK_NewSeparator());
  BMK_Node* sub = BMK_NewFolder("sub");
  BMK_AppendChild(&context, f, sub);
  Link(sub, "deep");
  Link(f, "two");
  BMK_Node* after = Link(root, "after");
  Select({f});
  BMK_Command(&context, BMK_CmdCopy);
  ASSERT_FALSE(hist_test::D().clipboard.empty());
  // The selected entry decides where the paste goes: behind "after", in the same folder.
  Select({after});
  ASSERT_TRUE(BMK_CommandEnabled(&context, BMK_CmdPaste));
  BMK_Command(&context, BMK_CmdPaste);
  ASSERT_EQ(Kids(root), (Names{"f", "after", "f"}));
  BMK_Node* copy = root->lastChild;
  // The paste makes a new entry, and the original f stays where it was.
  EXPECT_NE(copy, f);
  EXPECT_EQ(copy->description, "about f");
  EXPECT_EQ(Kids(copy), (Names{"one", "-", "sub", "two"}));
  EXPECT_EQ(copy->firstChild->lastVisit, 77);
  EXPECT_EQ(copy->firstChild->address, "http://h/one");
  // Two steps past "one" and the separator lies "sub", whose own child shows that nested folders
  // are copied too.
  EXPECT_EQ(Kids(copy->firstChild->next->next), (Names{"deep"}));
  // The pasted folder and everything in it disappear in one undo.
  BMK_Command(&context, BMK_CmdUndo);
  EXPECT_EQ(Kids(root), (Names{"f", "after"}));
}

TEST_F(BookmarkEditing, ClipboardDataIsLittleEndianAndEndsInTheEndValue) {
  BMK_Node* l = Link(root, "n");
  // Four different bytes make the order visible: 0x01020304 must be written as 04 03 02 01.
  l->addDate = 0x01020304;
  Select({l});
  int32_t length = 0;
  char* data = BMK_SelectionData(&context, true, &length);
  ASSERT_NE(data, nullptr);
  std::string bytes(data, size_t(length));
  // The caller owns the buffer and releases it with free, for the text form as well.
  std::free(data);
  // The length is given because the literal holds a zero byte, where a plain C string would end.
  // It counts 4 bytes for the kind and name, 11 for the address line and 4 for the date.
  std::string expected("\x02\x00n\nhttp://h/n\n\x04\x03\x02\x01", 19);
  // The end value 0x3039 is also written low byte first, as 39 30, and the closing zero is part of
  // the reported length.
  expected += std::string(8, '\0') + '\0' + "\x39\x30" + '\0';
  EXPECT_EQ(bytes, expected);
  data = BMK_SelectionData(&context, false, &length);
  // The text form is one address per line, and its length includes the final zero.
  EXPECT_EQ(std::string(data, size_t(length)), std::string("http://h/n\n") + '\0');
  std::free(data);
}

TEST_F(BookmarkEditing, PastedDataIsReadOnlyWithinItsLength) {
  struct Case {
    std::string data;
    Names made;
  };
  const std::string link = std::string("\x02\x00L\nhttp://x/\n", 15) + std::string(12, '\0') + '\0';
  // Each row pairs the bytes with the titles expected in the root. The folder's literal is split
  // after \x00 because F is a hex digit and would otherwise be read as part of the escape.
  const Case cases[] = {
      {link + "\x39\x30", {"L"}},
      {link.substr(0, link.size() - 3), {}},  // cut inside the link
      {std::string("\x01\x00"
                   "F\n",
                   4) +
           std::string(4, '\0') + std::string("\x05\x00\x00\x00", 4) + '\0' + link,
       {"F"}},                                             // claims five children, has one
      {std::string("\x08\x00\x63\x00", 4) + link, {"-"}},  // an unknown kind ends the paste
      {std::string("\x10\x00", 2) + link, {"L"}},          // an alias makes nothing
  };
  for (const Case& c : cases) {
    // A new window for each row, so that the root holds only what this paste made.
    Open(VC_Bookmarks);
    BMK_PasteData(&context, c.data.data(), int32_t(c.data.size()), root, true);
    EXPECT_EQ(Kids(root), c.made);
  }
  Open(VC_Bookmarks);
  const char text[] = "http://a/\nhttp://b/\0http://c/";
  BMK_PasteData(&context, text, sizeof text, root, false);
  EXPECT_EQ(Kids(root), (Names{"http://a/", "http://b/"}));
}

TEST_F(BookmarkEditing, NewEntriesTheMenuFolderAndUneditedDrops) {
  BMK_Node* f = BMK_NewFolder("f");
  BMK_AppendChild(&context, root, f);
  Select({f});
  // With a folder selected, the new bookmark goes inside it rather than after it.
  BMK_Command(&context, BMK_CmdNewBookmark);
  ASSERT_NE(f->firstChild, nullptr);
  BMK_Node* made = f->firstChild;
  EXPECT_EQ(made->name, FE_MessageText(14295));
  EXPECT_TRUE(made->flags & BMK_FlagNew);
  EXPECT_TRUE(BMK_IsSelected(made));
  // The view was asked to show the properties of the new entry. The request is searched for, as
  // other calls may have been recorded around it.
  EXPECT_NE(std::find(hist_test::D().told.begin(), hist_test::D().told.end(), "properties"), hist_test::D().told.end());
  // Nothing was edited since the entry was made, so it is removed again and made must not be used
  // from here on.
  BMK_DropIfUnedited(&context, made);
  EXPECT_EQ(f->firstChild, nullptr);
  Select({f});
  EXPECT_TRUE(BMK_CommandEnabled(&context, BMK_CmdSetMenuFolder));
  BMK_Command(&context, BMK_CmdSetMenuFolder);
  EXPECT_EQ(BMK_MenuFolder(&context), f);
  // The command is off for the folder that already has the role.
  EXPECT_FALSE(BMK_CommandEnabled(&context, BMK_CmdSetMenuFolder));
  BMK_Command(&context, BMK_CmdUndo);
  // Until a folder is chosen, the root is the menu folder, so undo returns to it.
  EXPECT_EQ(BMK_MenuFolder(&context), root);
  // A deleted menu folder hands its role to the root, and undo brings both
  // back.
  BMK_Command(&context, BMK_CmdRedo);
  Select({f});
  BMK_Command(&context, BMK_CmdDelete);
  EXPECT_EQ(BMK_MenuFolder(&context), root);
  BMK_Command(&context, BMK_CmdUndo);
  EXPECT_EQ(BMK_MenuFolder(&context), f);
}

TEST_F(BookmarkEditing, DraggedEntriesGoIntoAFolderOrAfterTheDropLineAndUndoInOneStep) {
  BMK_Node* a = Link(root, "a");
  BMK_Node* b = Link(root, "b");
  BMK_Node* f = BMK_NewFolder("f");
  BMK_AppendChild(&context, root, f);
  Link(f, "inside");
  BMK_Node* z = Link(root, "z");
  // Only the drops that follow are meant to be in the log.
  UNDO_Clear(BMK_WindowDataOf(&context)->undo);
  Select({a, b});
  // Onto their own line nothing happens; onto the folder they go first in it.
  BMK_MoveSelection(&context, BMK_LineOfEntry(&context, a), false);
  EXPECT_EQ(Kids(root), (Names{"a", "b", "f", "z"}));
  ASSERT_TRUE(BMK_CanDropInto(&context, BMK_LineOfEntry(&context, f), true));
  BMK_MoveSelection(&context, BMK_LineOfEntry(&context, f), true);
  EXPECT_EQ(Kids(root), (Names{"f", "z"}));
  EXPECT_EQ(Kids(f), (Names{"a", "b", "inside"}));
  // The next drop makes no new selection and depends on both entries still being selected after
  // this move.
  EXPECT_TRUE(BMK_IsSelected(a) && BMK_IsSelected(b));
  // Onto a link: after it, in its folder.
  BMK_MoveSelection(&context, BMK_LineOfEntry(&context, z), false);
  EXPECT_EQ(Kids(root), (Names{"f", "z", "a", "b"}));
  // Each drop moved two entries but is one step, so two undos lead back through f to the first
  // order.
  BMK_Command(&context, BMK_CmdUndo);
  EXPECT_EQ(Kids(f), (Names{"a", "b", "inside"}));
  BMK_Command(&context, BMK_CmdUndo);
  EXPECT_EQ(Kids(root), (Names{"a", "b", "f", "z"}));
  // The text form indents the contents of copied folders.
  Select({f});
  int32_t length = 0;
  char* text = BMK_SelectionData(&context, false, &length);
  // The folder gives its name, and the link inside it gives its address, indented by three spaces.
  EXPECT_EQ(std::string(text, size_t(length)), std::string("f\n   http://h/inside\n") + '\0');
  std::free(text);
}

TEST_F(BookmarkEditing, RedrawsInABatchWaitForItsEnd) {
  Link(root, "a");
  // Adding the link may have told the view something, which is removed so that the exact lists
  // below hold.
  hist_test::D().told.clear();
  BMK_BeginBatch(&context);
  BMK_RedrawLines(&context, 3, 4);
  BMK_RedrawLines(&context, 5, 6);    // touches: merged
  BMK_RedrawLines(&context, 10, 12);  // apart: 3-6 drawn now
  EXPECT_EQ(hist_test::D().told, (std::vector<std::string>{"freeze", "lines 3-6"}));
  BMK_EndBatch(&context);
  // The waiting range is drawn at the end of the batch, before the view is thawed.
  EXPECT_EQ(hist_test::D().told, (std::vector<std::string>{"freeze", "lines 3-6", "lines 10-12", "thaw"}));
  hist_test::D().told.clear();
  // Outside a batch nothing waits, and the range 0 to 0 reaches the view as a redraw of
  // everything.
  BMK_RedrawLines(&context, 0, 0);
  EXPECT_EQ(hist_test::D().told, (std::vector<std::string>{"all"}));
}

// ---- the undo log on its own ---------------------------------------------------------

struct Counter {
  std::vector<std::string>* log;
  std::string name;
};

// Undo and free calls share one list, so the tests can check how they interleave.
std::vector<std::string> g_events;
// The callbacks receive only their data pointer, so the log they add to has to be reachable from
// here.
UNDO_Log* g_log = nullptr;

// The log calls this when it is finished with an event. The name is recorded before the delete,
// which takes it away.
void FreeCounter(void* data) {
  auto* c = static_cast<Counter*>(data);
  g_events.push_back("free " + c->name);
  delete c;
}
// Adds its own inverse to the log while being replayed, which is what gives redo something to run;
// "a" leaves "a'". The data is not deleted here, since the log calls FreeCounter for it
// afterwards.
int UndoCounter(void* data) {
  auto* c = static_cast<Counter*>(data);
  g_events.push_back("undo " + c->name);
  UNDO_Add(g_log, UndoCounter, FreeCounter, new Counter{nullptr, c->name + "'"}, nullptr, nullptr);
  return 0;
}

TEST(UndoLog, BatchesReplayNewestFirstAndABrokenLogRecordsNothingUntilItsBatchEnds) {
  // A limit of two batches, small enough to be exceeded with a third.
  g_log = UNDO_New(2);
  g_events.clear();
  UNDO_BeginBatch(g_log);
  UNDO_Add(g_log, UndoCounter, FreeCounter, new Counter{nullptr, "a"}, nullptr, nullptr);
  UNDO_Add(g_log, UndoCounter, FreeCounter, new Counter{nullptr, "b"}, nullptr, nullptr);
  UNDO_EndBatch(g_log, nullptr, nullptr);
  // Two events, but one batch: the limit and this count are about batches.
  EXPECT_EQ(UNDO_BatchCount(g_log), 1);
  UNDO_Undo(g_log);
  // Each event is freed right after its own undo, before the next one is replayed.
  EXPECT_EQ(g_events, (std::vector<std::string>{"undo b", "free b", "undo a", "free a"}));
  EXPECT_FALSE(UNDO_CanUndo(g_log));
  ASSERT_TRUE(UNDO_CanRedo(g_log));
  g_events.clear();
  UNDO_Redo(g_log);
  // The inverses were recorded newest first, so a' comes back first.
  EXPECT_EQ(g_events, (std::vector<std::string>{"undo a'", "free a'", "undo b'", "free b'"}));
  // The redo recorded inverses in turn, so the batch can be undone again and the redo side is
  // empty.
  EXPECT_TRUE(UNDO_CanUndo(g_log));
  EXPECT_FALSE(UNDO_CanRedo(g_log));

  // Cleared inside a batch: what the batch records is freed at once.
  g_events.clear();
  UNDO_BeginBatch(g_log);
  UNDO_Clear(g_log);
  // 0 says that nothing was recorded. The log has still taken over the data and freed it, so a
  // caller must not touch it after this call.
  EXPECT_EQ(UNDO_Add(g_log, UndoCounter, FreeCounter, new Counter{nullptr, "c"}, nullptr, nullptr), 0);
  EXPECT_EQ(g_events.back(), "free c");
  UNDO_EndBatch(g_log, nullptr, nullptr);
  EXPECT_FALSE(UNDO_CanUndo(g_log));
  // Added without a batch around it, an event forms a batch of its own.
  UNDO_Add(g_log, UndoCounter, FreeCounter, new Counter{nullptr, "d"}, nullptr, nullptr);
  EXPECT_TRUE(UNDO_CanUndo(g_log));  // usable again

  // The limit drops the oldest batch whole.
  UNDO_Add(g_log, UndoCounter, FreeCounter, new Counter{nullptr, "e"}, nullptr, nullptr);
  g_events.clear();
  UNDO_Add(g_log, UndoCounter, FreeCounter, new Counter{nullptr, "f"}, nullptr, nullptr);
  // d and e fill the log, so adding f pushes out d. It is freed without being undone.
  EXPECT_EQ(g_events, (std::vector<std::string>{"free d"}));
  EXPECT_EQ(UNDO_BatchCount(g_log), 2);
  UNDO_Free(g_log);
  g_log = nullptr;
}

}  // namespace
