/*
 * Tests undo and redo from single log entries up to whole-page rebuilds, along with the temporary
 * directory kept by the log. Each step stores the page as snapshot text, and undoing it loads that
 * text back, so the document object may change while the log stays. For that reason the tests ask
 * for the current document again after a step. One level is kept in each direction, which is why a
 * second undo in a row is expected to do nothing.
 */
#include <gtest/gtest.h>
#include "editor/tests/edit_harness.h"
#include "editor/tests/fe_doubles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "editor/edtapi.h"
#include "editor/edtcaret.h"
#include "editor/edthist.h"
#include "editor/edtobject.h"
#include "editor/edtpos.h"
#include "editor/edtsnap.h"
#include "editor/edttable.h"
#include "editor/edttimer.h"
#include "editor/edtundo.h"
#include "runtime/xp_file.h"

namespace {

using edtest::Doc;

// Appends to the document's first text run.
class AppendCommand : public CEditCommand {
 public:
  // Only the pointer is kept, so the text must outlive the command; the callers here pass
  // literals.
  AppendCommand(CEditDocument* d, const char* more, int32_t kind = kCmdAddText) : CEditCommand(d, kind), more_(more) {}
  void Do() override {
    // The first text run is looked up on each call instead of being stored, because an undo may
    // have replaced the elements. If there is no text run, nothing changes.
    for (CEditLeafElement* l = Document()->Root()->NextLeaf(); l; l = l->NextLeaf())
      if (l->IsText()) {
        auto* t = static_cast<CEditTextElement*>(l);
        std::string s = std::string(t->GetText() ? t->GetText() : "") + more_;
        t->SetText(s.c_str());
        return;
      }
  }

 private:
  const char* more_;
};

class EditUndo : public testing::Test {
 protected:
  void SetUp() override { edtest::ResetFrontEnd(); }
  Doc d{"base", Doc::Hooked{}};
  // Looked up on each use, as an undo or redo can put another document object in the context. A
  // pointer kept across such a step may be stale.
  CEditDocument* D() { return d.Current(); }
  EditHistory* Log() { return D()->History(); }
  // The command is handed over to AddCommand, which records the step and runs it; nothing here
  // deletes it.
  void Append(const char* more, int32_t kind = kCmdAddText) { AddCommand(D(), new AppendCommand(D(), more, kind)); }
};

TEST_F(EditUndo, OneLevelEachWay) {
  ASSERT_EQ(d.Body(), "base");
  EXPECT_FALSE(IsDocumentModified(Log()));
  Append("1");
  ASSERT_EQ(d.Body(), "base1");
  // Index 0 is the latest step. Index 1 gives 0, the answer for no step, since one level is kept.
  EXPECT_EQ(UndoKindAt(Log(), 0), static_cast<uint32_t>(kCmdAddText));
  EXPECT_EQ(UndoKindAt(Log(), 1), 0u);
  UndoLastStep(Log());
  EXPECT_EQ(d.Body(), "base");
  EXPECT_TRUE(D()->IsLoaded());
  // A second undo does nothing.
  UndoLastStep(Log());
  EXPECT_EQ(d.Body(), "base");
  RedoLastStep(Log());
  EXPECT_EQ(d.Body(), "base1");
  UndoLastStep(Log());
  EXPECT_EQ(d.Body(), "base");
  // A new command after an undo drops the redo.
  Append("2");
  EXPECT_EQ(RedoCount(Log()), 0);
  RedoLastStep(Log());
  EXPECT_EQ(d.Body(), "base2");
}

TEST_F(EditUndo, ModifiedFollowsTheVersions) {
  Append("1");
  // Saving marks the current version, not the text. "base1" is the saved version here, so going to
  // "base12" counts as modified, undoing back to it does not, and redoing does again.
  MarkDocumentSaved(Log());
  EXPECT_FALSE(D()->IsModified());
  Append("2");
  EXPECT_TRUE(D()->IsModified());
  UndoLastStep(Log());
  EXPECT_FALSE(D()->IsModified());
  RedoLastStep(Log());
  EXPECT_TRUE(D()->IsModified());
}

TEST_F(EditUndo, NestedBatchesAreOneStep) {
  BeginBatch(Log(), kCmdGroupOfChanges);
  BeginBatch(Log(), kCmdGroupOfChanges);
  Append("1");
  // Closing the inner batch only lowers the depth. The step ends with the outer one, so a single
  // undo takes both appended characters away.
  EndBatch(Log());
  Append("2");
  EXPECT_EQ(EndBatch(Log()), 0);
  // One EndBatch too many is harmless: it returns 0 as well and the depth stays at 0 instead of
  // going negative.
  EXPECT_EQ(EndBatch(Log()), 0);
  EXPECT_EQ(Log()->batchDepth, 0);
  EXPECT_EQ(UndoKindAt(Log(), 0), static_cast<uint32_t>(kCmdGroupOfChanges));
  EXPECT_EQ(d.Body(), "base12");
  UndoLastStep(Log());
  EXPECT_EQ(d.Body(), "base");
  // Undo inside an open batch closes it.
  BeginBatch(Log(), kCmdGroupOfChanges);
  Append("3");
  UndoLastStep(Log());
  EXPECT_EQ(Log()->batchDepth, 0);
}

TEST_F(EditUndo, TypingRunsAreOneStepEach) {
  for (int i = 0; i < 5; i++) {
    BeginTyping(D());
    // Do is called directly, so the log hears of the change through BeginTyping alone. The first
    // call opens a step and the following ones join it.
    AppendCommand(D(), "x").Do();
  }
  // An ordinary command ends the run of typing, so the next BeginTyping opens a new step that
  // holds just the "y".
  Append("-");
  BeginTyping(D());
  AppendCommand(D(), "y").Do();
  EXPECT_EQ(d.Body(), "basexxxxx-y");
  UndoLastStep(Log());
  EXPECT_EQ(d.Body(), "basexxxxx-");
  // The one stored level is used up, so the dash and the x characters stay.
  UndoLastStep(Log());
  EXPECT_EQ(d.Body(), "basexxxxx-");
}

TEST_F(EditUndo, TheLogAndItsDirectorySurviveUndo) {
  EditHistory* log = Log();
  // The directory is made on the first request and belongs to the log. The string is the caller's
  // to free.
  char* dir = GetEditorTempDir(log);
  ASSERT_NE(dir, nullptr);
  Append("1");
  UndoLastStep(log);
  // The log must be the same object after the undo, with its document pointer moved to the current
  // document; otherwise later commands would reach the wrong one.
  EXPECT_EQ(Log(), log);
  EXPECT_EQ(log->document, D());
  char* again = GetEditorTempDir(Log());
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(again, dir);
  struct stat st;
  EXPECT_EQ(stat(dir, &st), 0);
  free(dir);
  free(again);
}

TEST_F(EditUndo, ReplacingTheTextKeepsTheHistory) {
  Append("1");
  EditHistory* log = Log();
  EDIT_ReplaceDocumentText(&d.context, "");
  EXPECT_EQ(Log(), log);
  // Replacing the text adds no step and clears none: the one from Append is still there.
  EXPECT_EQ(UndoCount(Log()), 1);
  EXPECT_TRUE(D()->IsLoaded());
  ASSERT_NE(D()->Root()->NextLeaf(), nullptr);
  // Even an empty page must have a leaf, either an empty run or the end element, so that the caret
  // has somewhere to stand.
  EXPECT_TRUE(D()->Root()->NextLeaf()->IsEndElement() || D()->Root()->NextLeaf()->IsText());
}

// Documents without a context (as one parsed apart from any window) keep a
// log each: destroying the first leaves the second's log whole and working.
TEST(EditUndoLogs, DocumentsWithoutAContextKeepTheirOwnLog) {
  // This test has no fixture, so it resets the shared front end itself.
  edtest::ResetFrontEnd();
  CEditDocument* a = CEditDocument::Create(nullptr, false);
  CEditDocument* b = CEditDocument::Create(nullptr, false);
  ASSERT_NE(a->History(), nullptr);
  ASSERT_NE(b->History(), nullptr);
  EXPECT_NE(a->History(), b->History());
  delete a;
  // Looked up after the first document is gone: with no context to tell the two apart, a shared
  // log would have been destroyed or would still point at the other document.
  EditHistory* log = FindEditHistory(b);
  ASSERT_EQ(log, b->History());
  EXPECT_EQ(log->document, b);
  AddCommand(b, new AppendCommand(b, "x"));
  EXPECT_EQ(UndoKindAt(log, 0), static_cast<uint32_t>(kCmdAddText));
  UndoLastStep(log);
  EXPECT_EQ(UndoKindAt(log, 0), 0u);
  delete b;
}

// Undo and redo against a rebuild of the same snapshot text through the
// load path, where layout takes every tag of the page: the written page
// and the tree's layout must come out the same, step after step.
class EditUndoReplay : public testing::Test {
 public:
  void SetUp() override { edtest::ResetFrontEnd(); }
  static constexpr const char* kPage =
      "<h2>Title</h2><p>one <b>two</b> three</p><p>four <i>five</i> six</p>"
      "<ul><li>seven<li>eight</ul><p>nine ten</p>";
  // The edits and undos go to the first document. The reference only ever gets snapshot text
  // loaded into it, so it shows what a plain load of the same page gives.
  Doc a{kPage, Doc::Hooked{}};
  Doc reference{kPage, Doc::Hooked{}};

  // The writer hands over a heap buffer, which is copied and freed here. Writing also tidies the
  // tree, so taking the page is not a pure read.
  static std::string Written(Doc& d) {
    char* text = nullptr;
    EDIT_WriteDocumentToBuffer(&d.context, &text);
    std::string s = text ? text : "";
    free(text);
    return s;
  }
  // Turns each layout item into one line of type, position, size and, for text with characters in
  // it, the text. Comparing these strings finds a moved or resized item and shows it in the
  // failure message.
  static std::string Layout(Doc& d) {
    std::string out;
    for (LO_Item* e : EditLayoutFakeElements(&d.context)) {
      out += std::to_string(e->type) + "@" + std::to_string(e->any.x) + "," + std::to_string(e->any.y) + "," +
             std::to_string(e->any.width) + "x" + std::to_string(e->any.height);
      if (e->type == LO_TEXT && e->text.text && e->text.textLength > 0)
        out += ":" + std::string(e->text.text, static_cast<size_t>(e->text.textLength));
      out += "\n";
    }
    return out;
  }
  EditHistoryEntry* Entry(bool undo) {
    EditHistory* log = a.Current()->History();
    return undo ? log->undoEntry : log->redoEntry;
  }
  // Undoes (or redoes) and checks the result against the reference rebuilt
  // from the snapshot the step applies; answers the written page.
  std::string Step(bool undo) {
    EditHistoryEntry* entry = Entry(undo);
    EXPECT_TRUE(entry && entry->snapshot && entry->snapshot->text);
    if (!entry || !entry->snapshot || !entry->snapshot->text) return "";
    // Copied before the step, because undo and redo change the log's entries and the snapshot may
    // be gone afterwards.
    std::string snapshot = entry->snapshot->text;
    if (undo) EDIT_Undo(&a.context);
    else EDIT_Redo(&a.context);
    // Loading the same snapshot into the reference must give the same page and the same layout as
    // the undo or redo did.
    EDIT_ReplaceDocumentText(&reference.context, snapshot.c_str());
    std::string written = Written(a);
    EXPECT_EQ(written, Written(reference));
    std::string layout = Layout(a);
    // Two empty layouts would also be equal, so the heading's text is looked for first.
    EXPECT_NE(layout.find(":Title"), std::string::npos) << layout;
    EXPECT_EQ(layout, Layout(reference));
    EXPECT_TRUE(a.Current()->IsLoaded());
    return written;
  }
  void Select(const char* from, int32_t fromOffset, const char* to, int32_t toOffset) {
    CEditTextElement* start = a.Text(from);
    CEditTextElement* end = a.Text(to);
    ASSERT_NE(start, nullptr) << from;
    ASSERT_NE(end, nullptr) << to;
    // The ends are found by the text of whole runs, so the names passed in must match runs as they
    // stand after the edits before.
    SetDocumentSelection(a.Current(), MakeSelection(MakePoint(start, fromOffset), MakePoint(end, toOffset)));
  }
};

TEST_F(EditUndoReplay, EachEditUndoneAndRedoneGivesTheDocumentsOfAFullRebuild) {
  struct Edit {
    const char* name;
    // A plain function pointer, so the lambdas capture nothing and get the fixture as their
    // argument.
    void (*run)(EditUndoReplay& t);
  };
  const Edit edits[] = {
      {"typing",
       [](EditUndoReplay& t) {
         // The caret stands after "on", so the keys make "onxyze ". All three have to form one
         // step, as a single undo must give the page from before the first key.
         SetCaretAt(t.a.Current(), MakePoint(t.a.Text("one "), 2));
         for (char c : std::string("xyz")) EDIT_KeyDown(&t.a.context, static_cast<uint16_t>(c));
       }},
      {"delete across elements",
       [](EditUndoReplay& t) {
         // The selection starts in one paragraph and ends in the next, leaving "t" of "two" and
         // "ve" of "five", so the delete also has to deal with the paragraph border.
         t.Select("two", 1, "five", 2);
         EDIT_DeletePreviousChar(&t.a.context);
       }},
      {"style change",
       [](EditUndoReplay& t) {
         // Covers "even" and "eig", so both runs have to be split and the style crosses from one
         // list item into the other.
         t.Select("seven", 1, "eight", 3);
         EDIT_ToggleCharacterStyle(&t.a.context, TF_BOLD);
       }},
      {"table insert",
       [](EditUndoReplay& t) {
         SetCaretAt(t.a.Current(), MakePoint(t.a.Text("nine ten"), 4));
         EditTableProps props;
         props.rows = 2;
         props.columns = 2;
         props.border = 1;
         // The insert records nothing itself: its callers make it one step.
         EDIT_OpenUndoGroup(&t.a.context);
         EDIT_InsertTable(&t.a.context, &props);
         EDIT_CloseUndoGroup(&t.a.context);
       }},
  };
  // The edits build on each other in one document. Each picks its place by run text that the
  // earlier ones left alone, so a change to one edit or to the page can break a later lookup.
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    std::string before = Written(a);
    edit.run(*this);
    std::string after = Written(a);
    // An edit that changed nothing would make the undo checks below pass without proving anything.
    ASSERT_NE(after, before);
    EXPECT_EQ(Step(true), before);
    EXPECT_EQ(Step(false), after);
    // The second undo of the pair, and the state the next edit starts from.
    EXPECT_EQ(Step(true), before);
    EXPECT_EQ(Step(false), after);
  }
}

TEST_F(EditUndoReplay, UndoAfterASaveAndRedoAfterANewEdit) {
  // The first key makes "ninea ten" and becomes part of the saved page. The second goes elsewhere
  // after the save and must be a step of its own, or undoing it would take the saved key away too.
  SetCaretAt(a.Current(), MakePoint(a.Text("nine ten"), 4));
  EDIT_KeyDown(&a.context, 'a');
  // What a save does to the document: it is written, which tidies the
  // tree, and it counts as saved.
  std::string saved = Written(a);
  EDIT_SetDirtyFlag(&a.context, false);
  SetCaretAt(a.Current(), MakePoint(a.Text("one "), 0));
  EDIT_KeyDown(&a.context, 'b');
  std::string edited = Written(a);
  EXPECT_TRUE(EDIT_IsModified(&a.context));
  EXPECT_EQ(Step(true), saved);
  // Undo leads back to the version marked as saved, so the document counts as unmodified although
  // a step was just taken.
  EXPECT_FALSE(EDIT_IsModified(&a.context));
  EXPECT_EQ(Step(false), edited);
  EXPECT_TRUE(EDIT_IsModified(&a.context));

  // A new edit after an undo leaves nothing to redo.
  EXPECT_EQ(Step(true), saved);
  // Typing here makes "secven". It starts from the undone state, so the step that could have been
  // redone no longer fits and is dropped.
  SetCaretAt(a.Current(), MakePoint(a.Text("seven"), 2));
  EDIT_KeyDown(&a.context, 'c');
  std::string again = Written(a);
  EXPECT_EQ(EDIT_GetRedoKind(&a.context, 0), 0u);
  EDIT_Redo(&a.context);
  EXPECT_EQ(Written(a), again);
  // The new edit is undone by itself and leads back to the saved page, so dropping the redo did
  // not harm the undo side.
  EXPECT_EQ(Step(true), saved);
}

// The page's body is laid out once, from the tree, when a snapshot comes
// back; the parser's tags of it reach layout only on a load.
TEST_F(EditUndoReplay, ARestoreLeavesTheBodyToTheTreesLayout) {
  // Reads the line count of the context's main layout state, which grows with the tags the parser
  // passes on: more than 5 after a load of this page, fewer than 3 after a restore.
  auto lines = [](Doc& d) { return LO_LineCount(LO_MainDocState(&d.context)); };
  int32_t loaded = lines(a);
  ASSERT_GT(loaded, 5);
  SetCaretAt(a.Current(), MakePoint(a.Text("one "), 1));
  EDIT_KeyDown(&a.context, 'x');
  std::string layout = Layout(a);
  EDIT_Undo(&a.context);
  EXPECT_LT(lines(a), 3);
  EDIT_Redo(&a.context);
  EXPECT_LT(lines(a), 3);
  // The small count must not mean a poorer page: the layout made from the tree after the redo
  // equals the one from before the undo.
  EXPECT_EQ(Layout(a), layout);
  // Replacing the text is a load of the page.
  EDIT_ReplaceDocumentText(&a.context, kPage);
  EXPECT_EQ(lines(a), loaded);
}

TEST(EditRebuild, TextReachesTheParserInPieces) {
  std::string text(70000, 'a');
  std::vector<int32_t> pieces;
  // The callback captures nothing and gets the vector through the closure pointer. It returns 0
  // for success, which FeedInPieces passes on at the end.
  auto put = [](void* closure, const char*, int32_t n) {
    static_cast<std::vector<int32_t>*>(closure)->push_back(n);
    return 0;
  };
  EXPECT_EQ(FeedInPieces(text.data(), 70000, put, &pieces), 0);
  // Full pieces of 32000 come first and the rest follows: 70000 - 2 * 32000 = 6000.
  EXPECT_EQ(pieces, (std::vector<int32_t>{32000, 32000, 6000}));
}

TEST(EditRebuild, SelectionCommentsComeBackAsTheSelection) {
  edtest::ResetFrontEnd();
  Doc d("<p>one <!-- selection start -->two<!-- selection end --> three</p>", Doc::Hooked{});
  // The comments are markers, not content: once the selection is set, no anchor element made from
  // them may stay in the tree.
  for (CEditLeafElement* l = d.Root()->NextLeaf(); l; l = l->NextLeaf())
    EXPECT_NE(l->ElementKind(), eInternalAnchorElementKind);
  EXPECT_TRUE(d.Current()->selectionRestored);
  char* text = nullptr;
  // The page is written before the selection is read, so this also shows that writing leaves the
  // selection in place.
  EditWriteToBuffer(d.Current(), &text);
  free(text);
  TreeSelection s;
  GetDocumentSelection(d.Current(), &s);
  ASSERT_TRUE(s.start.element && s.end.element);
  // As index positions the selection spans 3, the length of "two", however the text is divided
  // into runs.
  IndexSelection i = ToIndexSelection(s);
  EXPECT_EQ(i.Span(), 3);
  auto* t = static_cast<CEditTextElement*>(s.start.element);
  std::string selected;
  // The selection may lie within one run, or start at the end of the run before and reach into the
  // next. In the second case the text is read from the start of the end run.
  if (s.start.element == s.end.element) selected = std::string(t->GetText() + s.start.offset, 3);
  else if (s.end.element->IsText()) selected = std::string(static_cast<CEditTextElement*>(s.end.element)->GetText(), 3);
  EXPECT_EQ(selected, "two");
}

// ---- Temporary names ---------------------------------------------------------------

class EditTempDir : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/edtmpXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base = pattern;
    // The setting gets a pointer into base, which is a member and therefore lives until TearDown
    // clears the setting again.
    XP_SetTempDirectorySetting(base.c_str());
  }
  void TearDown() override {
    // The setting is cleared before the directory is deleted, so nothing is left pointing at a
    // path that no longer exists.
    XP_SetTempDirectorySetting(nullptr);
    std::string cmd = "rm -rf '" + base + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  std::string base;
};

TEST_F(EditTempDir, NamesCountUpInAPrivateDirectory) {
  Doc d{Doc::Built{}};
  EditHistory* log = d.Current()->History();
  // The counter is set through the returned reference to a six-digit value. The name keeps five
  // digits, so 123456 shows up as tmp12345.
  EditorTempDirCounter() = 123456;
  char* dir = GetEditorTempDir(log);
  ASSERT_NE(dir, nullptr);
  std::string s = dir;
  free(dir);
  // rfind with position 0 is a prefix test: the path must start in the base directory. Below it
  // come a directory for the process number and the counted one.
  EXPECT_EQ(s.rfind(base + "/zqorch40-", 0), 0u) << s;
  EXPECT_NE(s.find("/" + std::to_string(getpid()) + "/tmp12345/"), std::string::npos) << s;
  struct stat st;
  ASSERT_EQ(lstat(s.c_str(), &st), 0);
  // Only the owner may read, write or enter the directory.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The number counts up over all names of the log, whatever the prefix. The prefix is cut to
  // three letters, so "image" gives ima2, and nulls fall back to edt and tmp.
  char* a = MakeEditorTempFileName(log, nullptr, nullptr);
  char* b = MakeEditorTempFileName(log, "image", "gif");
  char* c = MakeEditorTempFileName(log, "abcdef", "x");
  EXPECT_EQ(std::string(a), s + "edt1.tmp");
  EXPECT_EQ(std::string(b), s + "ima2.gif");
  EXPECT_EQ(std::string(c), s + "abc3.x");
  free(a);
  free(b);
  free(c);
}

TEST_F(EditTempDir, ABaseThatIsNotOursIsNotUsed) {
  // Another user's place, faked by a link to a directory of ours: a link is
  // refused and a fresh directory made instead.
  std::string target = base + "/elsewhere";
  ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
  const char* user = getenv("USER");
  (void)user;
  Doc d{Doc::Built{}};
  // Find the base name the log would use, and plant the link there.
  EditHistory* log = d.Current()->History();
  char* first = GetEditorTempDir(log);
  ASSERT_NE(first, nullptr);
  std::string made = first;
  free(first);
  // Cuts the path after its first part below base: the search starts behind the slash that follows
  // base and stops at the next one.
  std::string userBase = made.substr(0, made.find('/', base.size() + 1));
  ASSERT_EQ(system(("rm -rf '" + userBase + "'").c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), userBase.c_str()), 0);
  // The first log already has its directory, so a second document is needed to make the choice
  // again with the link in place.
  Doc e{Doc::Built{}};
  char* dir = GetEditorTempDir(e.Current()->History());
  ASSERT_NE(dir, nullptr);
  std::string s = dir;
  free(dir);
  EXPECT_NE(s.rfind(userBase + "/", 0), 0u) << s;
  // The replacement is the same name with a dash and more behind it, next to the refused one.
  EXPECT_EQ(s.rfind(userBase + "-", 0), 0u) << s;
  struct stat st;
  // lstat does not follow the link, so this shows that the link was left as it was and not
  // replaced by a directory.
  ASSERT_EQ(lstat(userBase.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

}  // namespace

namespace {
TEST(EditRebuild, ACharsetChangeIsOneStepOfKindNull) {
  edtest::ResetFrontEnd();
  Doc d("<p>abcdef</p>", Doc::Hooked{});
  CEditDocument* doc = d.Current();
  // The caret is set directly in the middle of "abcdef", to see that its offset comes through the
  // change of charset.
  doc->caretElement = d.Text("abcdef");
  doc->caretOffset = 3;
  ChangeCharset(doc, 290);
  // The document is fetched again because the change may have rebuilt it; the old pointer is not
  // used after this.
  CEditDocument* now = d.Current();
  ASSERT_TRUE(now && now->IsLoaded());
  int32_t at = now->IndexOfMetaEntry(true, "Content-Type");
  ASSERT_GE(at, 0);
  EditMetaEntry* e = now->GetMetaEntry(at);
  ASSERT_NE(e, nullptr);
  EXPECT_NE(std::string(e->content).find("UTF-8"), std::string::npos) << e->content;
  // GetMetaEntry gives out an entry that the caller has to free, so the content is checked before
  // this.
  FreeMetaEntry(e);
  // The step carries the null command's kind, so the count is checked as well to show that a step
  // was recorded at all.
  EXPECT_EQ(UndoKindAt(now->History(), 0), static_cast<uint32_t>(kCmdNull));
  EXPECT_EQ(UndoCount(now->History()), 1);
  ASSERT_NE(now->caretElement, nullptr);
  EXPECT_EQ(now->caretOffset, 3);
  EXPECT_EQ(OutputCharset(now) == 290 || DocumentCharset(now) == 290, true);
}

// The entry asks first: a no changes nothing, a yes changes the charset.
std::vector<std::string> g_asked;
bool g_agree = false;
int Ask(ViewContext*, const char* text) {
  g_asked.push_back(text ? text : "");
  return g_agree;
}
TEST(EditRebuild, TheCharsetEntryChangesOnlyWhenTheUserAgrees) {
  edtest::ResetFrontEnd();
  Doc d("<p>abcdef</p>", Doc::Hooked{});
  ViewContextOps ops = *d.context.ops;
  ops.askConfirm = Ask;
  d.context.ops = &ops;
  // The globals outlive a test, so both are set here and do not depend on what ran before.
  g_asked.clear();
  g_agree = false;
  EXPECT_FALSE(EDIT_SetDocumentCharset(&d.context, 290));
  ASSERT_EQ(g_asked.size(), 1u);
  EXPECT_EQ(g_asked[0],
            "Changing the character set may alter some\nof the characters in your document.\nThis change is not "
            "undoable.\nAre you sure you want to proceed?");
  // A negative index means there is no such entry: after a no, the page must not have gained a
  // Content-Type.
  EXPECT_LT(d.Current()->IndexOfMetaEntry(true, "Content-Type"), 0);
  g_agree = true;
  EXPECT_TRUE(EDIT_SetDocumentCharset(&d.context, 290));
  EXPECT_GE(d.Current()->IndexOfMetaEntry(true, "Content-Type"), 0);
}
}  // namespace
