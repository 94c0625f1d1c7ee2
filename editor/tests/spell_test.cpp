// The spell checker over Debian's hunspell dictionaries, its dictionary
// choice and file lock, and the marked words of a document.
#include <gtest/gtest.h>
#include "editor/tests/edit_harness.h"
#include "tests/support/testsupport.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "editor/edtapi.h"
#include "editor/edtprops.h"
#include "editor/edtspell.h"
#include "editor/edtspellchk.h"
#include "editor/edtundo.h"
#include "layout/layout.h"
#include "prefs/prefapi.h"

namespace {

// The system directory is only the target of links. Each test passes its own temporary directory
// to Initialize, so the dictionaries installed on the machine cannot change which one is chosen.
constexpr char kSystem[] = "/usr/share/hunspell";

// A dictionary directory holding the named system dictionaries.
struct Dictionaries {
  cvtest::TempDir dir{"spell"};
  explicit Dictionaries(std::initializer_list<const char*> names) {
    // symlink succeeds even when its target does not exist, so a dictionary missing from the
    // system is not noticed here but at Initialize or in the word checks.
    for (const char* n : names)
      for (const char* ext : {".aff", ".dic"})
        EXPECT_EQ(symlink((std::string(kSystem) + "/" + n + ext).c_str(), (dir / (std::string(n) + ext)).c_str()), 0);
  }
  // Nothing here creates the file: a checker first gets the path of a personal dictionary that
  // does not exist yet.
  std::string personal() const { return dir / "personal.dic"; }
};

// Owns one checker from creation to destruction. Misspelled drains the words from the current
// position until the call returns nonzero, so a second pass needs a new SetCheckText or
// SetTextRange. The offsets are cut out of the caller's string, so pass the same bytes the checker
// was given.
struct Checker {
  ISpellChecker* c = SC_CreateSpellChecker();
  ~Checker() { SC_DestroySpellChecker(c); }
  std::vector<std::string> Misspelled(const std::string& text) {
    std::vector<std::string> out;
    int32_t offset, length;
    while (c->GetNextMisspelledWord(&offset, &length) == 0) out.push_back(text.substr(offset, length));
    return out;
  }
};

TEST(SpellChecker, OnlyTheSpanishDictionaryIsChosenForEnglish) {
  Dictionaries d({"es_ES"});
  Checker k;
  // Language 16 is asked for, but the directory holds es_ES alone. Initialize still succeeds, and
  // GetLanguage then reports 8 rather than the 16 requested.
  ASSERT_EQ(k.c->Initialize(16, 0x80, d.dir.path().c_str(), d.personal().c_str()), 0);
  EXPECT_EQ(k.c->GetDictionaryCount(), 1);
  int language = 0, dialect = 0;
  ASSERT_EQ(k.c->GetLanguage(&language, &dialect), 0);
  EXPECT_EQ(language, 8);
  EXPECT_EQ(dialect, 0x80);
  // Dictionary indexes start at 0, so with one dictionary index 1 is already out of range.
  EXPECT_EQ(k.c->GetDictionaryLanguage(1, &language, &dialect), -1);
  Checker bare;
  // The directory is the same as above; only the personal path differs, a bare file name instead
  // of a full path, and that alone makes Initialize fail.
  EXPECT_EQ(bare.c->Initialize(16, 0x80, d.dir.path().c_str(), "personal.dic"), -1);
}

TEST(SpellChecker, AddressesAndQuotedLinesArePassedOver) {
  Dictionaries d({"en_US"});
  Checker k;
  ASSERT_EQ(k.c->Initialize(16, 0x80, d.dir.path().c_str(), d.personal().c_str()), 0);
  std::string text = "Teh cat http://www.exmaple.com/pge sat\n> qoted line\nthe wrld";
  ASSERT_EQ(k.c->SetCheckText(text.c_str()), 0);
  // "exmaple" and "pge" sit inside the address and "qoted" on a line that begins with ">", so only
  // the two words in plain text are reported.
  EXPECT_EQ(k.Misspelled(text), (std::vector<std::string>{"Teh", "wrld"}));
  // A range set explicitly does not pass over quoted lines, so "qoted" now turns up between the
  // other two; the address is still skipped.
  ASSERT_EQ(k.c->SetTextRange(text.c_str(), 0, static_cast<int32_t>(text.size())), 0);
  EXPECT_EQ(k.Misspelled(text), (std::vector<std::string>{"Teh", "qoted", "wrld"}));
  // Read as start and length, 5 and 2 would fit in this text. The refusal shows that the last
  // argument is an end offset, which may not lie before the start.
  EXPECT_EQ(k.c->SetTextRange(text.c_str(), 5, 2), -1);

  // Long texts reach the engine in pieces; a word across a piece's end is whole.
  std::string longText(70000, ' ');
  // The seven letters fill bytes 65530 to 65536, so the word straddles the 65536 mark. Cut there,
  // it would come back as two fragments or with the wrong length.
  longText.replace(65530, 7, "mispelt");
  longText += " fine";
  ASSERT_EQ(k.c->SetCheckText(longText.c_str()), 0);
  int32_t offset = 0, length = 0;
  ASSERT_EQ(k.c->GetNextMisspelledWord(&offset, &length), 0);
  EXPECT_EQ(offset, 65530);
  EXPECT_EQ(length, 7);
  EXPECT_EQ(k.c->GetNextMisspelledWord(&offset, &length), -1);
}

TEST(SpellChecker, ReplacingSuggestingAndThePersonalDictionary) {
  Dictionaries d({"en_US"});
  Checker k;
  ASSERT_EQ(k.c->Initialize(16, 0x80, d.dir.path().c_str(), d.personal().c_str()), 0);
  std::string text = "teh dog teh, teh";
  ASSERT_EQ(k.c->SetCheckText(text.c_str()), 0);
  int32_t offset, length;
  ASSERT_EQ(k.c->GetNextMisspelledWord(&offset, &length), 0);
  // With true, later whole-word matches change too, not just the word last found. The replacement
  // has the same length here, so the other offsets in the text do not shift.
  ASSERT_EQ(k.c->ReplaceWord("the", true), 0);
  char buffer[64];
  ASSERT_EQ(k.c->GetText(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "the dog teh, the");  // not before the comma
  // The text is 16 characters and needs 17 bytes with its terminator; a buffer of 5 is refused
  // rather than filled with a cut text.
  EXPECT_EQ(k.c->GetText(buffer, 5), -1);

  // GetSuggestionCount also builds the list that GetSuggestion indexes, so it must be called first
  // for each word.
  ASSERT_GT(k.c->GetSuggestionCount("wrld"), 0);
  ASSERT_EQ(k.c->GetSuggestion(0, buffer, sizeof buffer), 0);
  EXPECT_GT(strlen(buffer), 0u);
  // A null buffer asks for the size needed, terminator included. The buffer still holds suggestion
  // 0 from the call above, which gives the number to compare with.
  EXPECT_EQ(k.c->GetSuggestion(0, nullptr, 0), static_cast<int>(strlen(buffer)) + 1);
  // A correctly spelt word empties the list, so index 0, valid for "wrld" a moment ago, now fails.
  EXPECT_EQ(k.c->GetSuggestionCount("world"), 0);
  EXPECT_EQ(k.c->GetSuggestion(0, buffer, sizeof buffer), -1);

  // Checked before it is added, so that the 1 below can only come from AddWord.
  EXPECT_EQ(k.c->CheckWord("zorbly"), 0);
  ASSERT_EQ(k.c->AddWord("zorbly"), 0);
  EXPECT_EQ(k.c->CheckWord("zorbly"), 1);
  // The word is in the file as soon as AddWord returns, one word to a line, without waiting for
  // the checker to be destroyed.
  EXPECT_EQ(cvtest::ReadFile(d.personal()), "zorbly\n");
  ASSERT_EQ(k.c->GetFirstPersonalWord(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "zorbly");
  EXPECT_EQ(k.c->GetNextPersonalWord(buffer, sizeof buffer), -1);
  ASSERT_EQ(k.c->IgnoreWord("blorf"), 0);
  EXPECT_EQ(k.c->CheckWord("blorf"), 1);
  ASSERT_EQ(k.c->ClearPersonalDictionary(), 0);
  EXPECT_EQ(k.c->CheckWord("zorbly"), 0);

  // A new checker reads the personal words back.
  ASSERT_EQ(k.c->AddWord("quuxish"), 0);
  // The first checker is still alive here, so the second can know the word only from the file.
  Checker again;
  ASSERT_EQ(again.c->Initialize(16, 0x80, d.dir.path().c_str(), d.personal().c_str()), 0);
  EXPECT_EQ(again.c->CheckWord("quuxish"), 1);
}

// A message in Spanish held as the C or a Latin-1 locale holds it, its
// accented words one byte each, is read by Debian's UTF-8 dictionary as the
// same words: known words pass, suggestions and learnt words come in the
// text's bytes; UTF-8 text is read as before.
TEST(SpellChecker, EightBitTextMeetsAUtf8Dictionary) {
  Dictionaries d({"es_ES"});
  Checker k;
  ASSERT_EQ(k.c->Initialize(8, 0x80, d.dir.path().c_str(), d.personal().c_str()), 0);
  const struct {
    std::string text;
    std::vector<std::string> misspelled;
  } cases[] = {
      {"la canci\xf3n del ni\xf1o", {}},
      {"la canci\xc3\xb3n del ni\xc3\xb1o", {}},
      {"el ni\xf1oo canta", {"ni\xf1oo"}},
  };
  // Misspelled cuts the words from the original bytes, so offsets and lengths must count those and
  // not the converted text. The wrong word in the third case is 5 bytes here but 6 in UTF-8; a
  // length of 6 would take in the space after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(k.c->SetCheckText(c.text.c_str()), 0);
    EXPECT_EQ(k.Misspelled(c.text), c.misspelled);
  }
  ASSERT_GT(k.c->GetSuggestionCount("canci\xf3nn"), 0);
  std::vector<std::string> suggestions;
  char buffer[128];
  // GetSuggestion fails at the first index past the list, which ends the loop.
  for (int i = 0; k.c->GetSuggestion(i, buffer, sizeof buffer) == 0; ++i) suggestions.push_back(buffer);
  EXPECT_NE(std::find(suggestions.begin(), suggestions.end(), "canci\xf3n"), suggestions.end());
  EXPECT_EQ(k.c->CheckWord("\xe9t\xe9zorbl"), 0);
  ASSERT_EQ(k.c->AddWord("\xe9t\xe9zorbl"), 0);
  EXPECT_EQ(k.c->CheckWord("\xe9t\xe9zorbl"), 1);
  // The personal file keeps the accented letters as the single bytes the text had, not as UTF-8
  // pairs.
  EXPECT_EQ(cvtest::ReadFile(d.personal()), "\xe9t\xe9zorbl\n");
}

TEST(SpellChecker, ALockHeldElsewhereRefusesUnlessLocksAreOff) {
  static bool prefs = PREF_Init(nullptr) == 1;
  ASSERT_TRUE(prefs);
  cvtest::TempDir dir("spelllock");
  cvtest::WriteFile(dir / "d.dat", "x");
  int pipes[2];
  ASSERT_EQ(pipe(pipes), 0);
  // Locks taken with fcntl belong to a process and never conflict with that process's own, so the
  // holder has to be a child.
  pid_t child = fork();
  if (child == 0) {
    int fd = open((dir / "d.dat").c_str(), O_RDWR);
    // The zeroed start and length, counted from SEEK_SET, make the lock cover the whole file.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    fcntl(fd, F_SETLK, &lock);
    char c = 1;
    (void)!write(pipes[1], &c, 1);
    // The lock lasts only while the child lives and keeps the file open, so it sleeps here until
    // the parent kills it.
    pause();
    _exit(0);
  }
  char c;
  // Blocks until the child has sent its byte, which it does after asking for the lock; without
  // this the open below could run first.
  ASSERT_EQ(read(pipes[0], &c, 1), 1);
  int fd = -1;
  PREF_WriteBool("editor.dont_lock_spell_files", false);
  // The results tell the cases apart: 4 for a file locked elsewhere, 8 for a file that does not
  // exist, 0 for success.
  EXPECT_EQ(SC_OpenDictionaryFile(dir.path().c_str(), "d.dat", &fd, O_RDWR | (1 << 12)), 4);
  EXPECT_EQ(SC_OpenDictionaryFile(dir.path().c_str(), "none.dat", &fd, O_RDONLY), 8);
  PREF_WriteBool("editor.dont_lock_spell_files", true);
  // The child still holds its lock; only the preference has changed, and the same call now
  // succeeds.
  EXPECT_EQ(SC_OpenDictionaryFile(dir.path().c_str(), "d.dat", &fd, O_RDWR | (1 << 12)), 0);
  close(fd);
  PREF_WriteBool("editor.dont_lock_spell_files", false);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(pipes[0]);
  close(pipes[1]);
}

// Two paragraphs, the word "wrld" marked in each and "zz" in the first.
struct Marked : edtest::Doc {
  // The first word is split into two runs on purpose, so code that handles one run at a time
  // fails. In the first paragraph "a " starts at index 0, "wr" at 2, "ld" at 4, " b " at 6 and
  // "zz" at 9.
  Marked() : edtest::Doc(Built{}) {
    auto* p = P();
    T(p, "a ");
    Mark(T(p, "wr"));
    Mark(T(p, "ld"));
    T(p, " b ");
    Mark(T(p, "zz"));
    auto* q = P();
    Mark(T(q, "wrld"));
    Finish();
    LayOutByHand();
  }
  static void Mark(CEditTextElement* t) { t->AddFlags(TF_SPELL); }
  int MarkedCount() {
    int n = 0;
    // Counts marked runs, not words: a fresh document gives 4, for "wr", "ld", "zz" and "wrld".
    for (CEditLeafElement* l : Leaves()) n += IsMarkedMisspelled(l);
    return n;
  }
};

TEST(MarkedWords, SpellTextAndIgnoringAllWithoutAnUndoStep) {
  Marked m;
  char* text = EDIT_GetSpellText(&m.context);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text).find("a wrld b zz"), std::string::npos) << text;
  free(text);
  int32_t steps = UndoCount(m.Current()->History());
  // The word is compared whole across its runs, so "wr" and "ld" lose their marks together with
  // the "wrld" of the second paragraph.
  EDIT_IgnoreMarkedWord(&m.context, "wrld", true);
  EXPECT_EQ(m.MarkedCount(), 1);  // only "zz" is left
  EXPECT_EQ(UndoCount(m.Current()->History()), steps);
}

TEST(MarkedWords, SelectingTheNextOneSkipsTheOneAtTheCaret) {
  Marked m;
  ASSERT_TRUE(EDIT_SelectMarkedWord(&m.context));
  int32_t start = -1, end = -1;
  EDIT_GetSelectionOffsets(&m.context, &start, &end);
  EXPECT_EQ(end - start, 4);  // "wr" and "ld" as one word
  // The search goes on from the current selection, 2 to 6, and finds "zz" at 9 to 11.
  ASSERT_TRUE(EDIT_SelectNextMarkedWord(&m.context));
  int32_t next = -1;
  EDIT_GetSelectionOffsets(&m.context, &next, &end);
  EXPECT_GT(next, start);
  EXPECT_EQ(end - next, 2);  // "zz"
}

TEST(MarkedWords, ReplacingOneIsOneUndoStepOfKindFive) {
  Marked m;
  // With false only the first match changes; the second paragraph keeps its "wrld", as the check
  // for "<p>wrld" shows.
  EDIT_ReplaceMarkedWord(&m.context, "wrld", "world", false);
  EXPECT_NE(m.Body().find("a world b"), std::string::npos) << m.Body();
  EXPECT_NE(m.Body().find("<p>wrld"), std::string::npos) << m.Body();
  EXPECT_EQ(UndoCount(m.Current()->History()), 1);
  EXPECT_EQ(UndoKindAt(m.Current()->History(), 0), 5u);
}

// The checker's way back from layout text to the document and its marks:
// a layout piece's offsets give persistent indexes, an index names its leaf
// and the offset in it, and a marked range leaves the selection alone.
TEST(MarkedWords, OffsetsBetweenLayoutTextAndTheDocumentAndMarkedRanges) {
  Marked m;
  auto leaves = m.Leaves();
  ASSERT_GE(leaves.size(), 4u);
  // "ld" is the second run of the first paragraph: index 4 is its start.
  LO_Item* ld = leaves[2]->LayoutItemOf();
  ASSERT_NE(ld, nullptr);
  // One character into a run that starts at index 4 gives 5.
  int32_t index = EDIT_OffsetOfLayoutText(&m.context, ld, 1);
  EXPECT_EQ(index, 5);
  int32_t kind = -1, offset = -1;
  ASSERT_TRUE(EDIT_ElementAtOffset(&m.context, index, &kind, &offset));
  EXPECT_EQ(kind, leaves[2]->ElementKind());
  EXPECT_EQ(offset, 1);
  EXPECT_FALSE(EDIT_ElementAtOffset(&m.context, 100000, &kind, &offset));
  // A failed lookup resets the offset, which still held 1 from the call before.
  EXPECT_EQ(offset, -1);
  // Not text: no index.
  LO_Item rule{};
  rule.type = LO_HRULE;
  // The item points at a real text leaf, so it can only be refused for its type.
  rule.any.editorElement = leaves[0];
  EXPECT_EQ(EDIT_OffsetOfLayoutText(&m.context, &rule, 0), -1);

  // A null word with true clears every mark, so the only mark found at the end is the one set
  // below.
  EDIT_IgnoreMarkedWord(&m.context, nullptr, true);
  EXPECT_EQ(m.MarkedCount(), 0);
  // The last argument is a length: 0 leaves a caret at index 1, which the marking must not move.
  EDIT_SelectOffsets(&m.context, 1, 0);
  EditCharProps* props = EDIT_NewCharProps();
  props->mask = props->values = TF_SPELL;
  // " b " starts at index 6: "b" alone.
  EDIT_MarkWordRange(&m.context, props, 7, 1);
  // The call does not take over the props; the caller frees them.
  EDIT_FreeCharProps(props);
  int32_t start = -1, end = -1;
  EDIT_GetSelectionOffsets(&m.context, &start, &end);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 1);
  ASSERT_TRUE(EDIT_SelectMarkedWord(&m.context));
  EDIT_GetSelectionOffsets(&m.context, &start, &end);
  EXPECT_EQ(start, 7);
  EXPECT_EQ(end, 8);
}

}  // namespace
