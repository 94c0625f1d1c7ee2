// Mailcap entry rewriting: the texts a handling change leaves in the
// entries the mailcap writer saves, and the word reader under them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "net/netmailcap.h"
#include "runtime/xp_list.h"
#include "xdialogs/mailcap.h"

namespace {

// Takes over a malloc'ed result and frees it. A null becomes "(null)", so a missing text fails the
// comparison instead of crashing.
std::string Take(char* s) {
  std::string out = s ? s : "(null)";
  free(s);
  return out;
}

const char kMarker[] = "#mailcap entry added by Corvanis Helper\n";

class Mailcap : public ::testing::Test {
 protected:
  // The entry list belongs to the process, so what a test leaves would be found by the next.
  // Deleting an entry must also take it off the list, or this loop would not end.
  void TearDown() override {
    while (void* e = XP_ListFirst(NET_ViewerEntryList())) NET_DeleteViewerEntry(static_cast<ViewerEntry*>(e));
  }
  ViewerEntry* UserEntry(const char* type, const char* command, const char* text) {
    ViewerEntry* v = fe_NewViewerEntry(type, text, command, nullptr, true);
    // Cleared so that a test can see the change of handling set it again.
    v->modified = 0;
    return v;
  }
};

TEST_F(Mailcap, AUsersOneLineEntryGetsThePluginOnASecondLineAndASecondSetReplacesIt) {
  ViewerEntry* v = UserEntry("a/b", "cmd", "a/b; cmd");
  // The entry's own text has no flags, so they are appended after a continuation. On the second
  // call they are there, and just their value is exchanged.
  fe_SetViewerHandling("a/b", v, "plugin:P");
  EXPECT_STREQ(v->sourceText, "a/b; cmd; \\\nx-vellumo-flags=plugin:P");
  EXPECT_STREQ(v->flags, "plugin:P");
  EXPECT_TRUE(v->modified);
  EXPECT_TRUE(v->fromUserFile);
  fe_SetViewerHandling("a/b", v, "plugin-error");
  EXPECT_STREQ(v->sourceText, "a/b; cmd; \\\nx-vellumo-flags=plugin-error");
  // Types are compared without regard to case.
  EXPECT_EQ(fe_FindViewerEntry("A/B"), v);
}

TEST_F(Mailcap, WithoutAnEntryOneIsMadeFromScratchAfterTheMarker) {
  // With no entry to edit, a new one is put on the list with an empty command, hence the two
  // semicolons. A later change keeps its marker and layout.
  fe_SetViewerHandling("a/b", nullptr, "plugin:P");
  ViewerEntry* v = fe_FindViewerEntry("a/b");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(std::string(v->sourceText), std::string(kMarker) + "a/b;;\\\n\tx-vellumo-flags=plugin:P");
  EXPECT_TRUE(v->fromUserFile);
  EXPECT_EQ(v->command, nullptr);
  fe_SetViewerHandling("a/b", v, "save");
  EXPECT_EQ(std::string(v->sourceText), std::string(kMarker) + "a/b;;\\\n\tx-vellumo-flags=save");
}

TEST_F(Mailcap, NewTextsByCase) {
  ViewerEntry described{};
  described.type = const_cast<char*>("x/y");
  described.description = const_cast<char*>("Why");
  described.test = const_cast<char*>("test -n $DISPLAY");
  struct Case {
    const ViewerEntry* entry;
    const char* type;
    const char* command;
    const char* mode;
    const char* body;
  } const cases[] = {
      {nullptr, "a/b", "cmd %s", "save", "a/b;cmd %s;\\\n\tx-vellumo-flags=save"},
      {nullptr, "a/b", "cmd %s", "", "a/b;cmd %s"},
      {nullptr, "a/b", nullptr, nullptr, "a/b;;\\\n\tx-vellumo-flags=prompt"},
      {nullptr, "a/b", "", "internal", "a/b;;\\\n\tx-vellumo-flags=internal"},
      {&described, "ignored", nullptr, "save",
       "x/y;;\\\n\tx-vellumo-flags=save;\\\n\tdescription=Why;\\\n\ttest=test -n $DISPLAY"},
  };
  // An entry's own type wins over the one passed in. A null mode means "prompt", while an empty
  // one writes no flags at all. An empty command is written like a null one.
  for (const Case& c : cases)
    EXPECT_EQ(Take(fe_MakeMailcapEntryText(c.entry, c.type, c.command, c.mode)), std::string(kMarker) + c.body);
  EXPECT_EQ(fe_MakeMailcapEntryText(nullptr, nullptr, "cmd", "save"), nullptr);
  // Long values are cut at the line limits, never past them.
  std::string command(5000, 'c'), mode(5000, 'm');
  std::string text = Take(fe_MakeMailcapEntryText(nullptr, "a/b", command.c_str(), mode.c_str()));
  // The 2048 characters include the marker line, and the first line break is still the marker's,
  // so the cut falls on the entry behind it.
  EXPECT_EQ(text.size(), 2048u);
  EXPECT_EQ(text.find('\n'), strlen(kMarker) - 1);
}

// Spaces around "=", quotes, later fields and the final line break must survive; the value alone
// changes.
TEST_F(Mailcap, ReplacingKeepsWhatFollowsTheValue) {
  struct Case {
    const char* text;
    const char* value;
    const char* expected;
  } const cases[] = {
      {"a/b;;\\\n\tx-vellumo-flags=prompt;\\\n\tdescription=D", "plugin:P",
       "a/b;;\\\n\tx-vellumo-flags=plugin:P;\\\n\tdescription=D"},
      {"a/b; cmd; x-vellumo-flags = \"save\"; test=t", "internal", "a/b; cmd; x-vellumo-flags = \"internal\"; test=t"},
      {"a/b; cmd; \\\nx-vellumo-flags=save\n", "deleted", "a/b; cmd; \\\nx-vellumo-flags=deleted\n"},
      // The name without "=" and a longer word are passed over.
      {"a/b; x-vellumo-flags; x-vellumo-flagsx=1; x-vellumo-flags=old", "new",
       "a/b; x-vellumo-flags; x-vellumo-flagsx=1; x-vellumo-flags=new"},
      {"a/b; cmd", "new", nullptr},
      {"a/b; \"x-vellumo-flags=q\"", "new", nullptr},
  };
  for (const Case& c : cases) {
    char* out = fe_ReplaceMailcapParam(c.text, "x-vellumo-flags", c.value);
    // Null tells that the parameter was not found. In the last case the name is inside a quoted
    // word, which is read as one word and so does not match.
    if (!c.expected) EXPECT_EQ(out, nullptr) << c.text;
    else EXPECT_EQ(Take(out), c.expected);
    if (!c.expected) free(out);
  }
}

TEST_F(Mailcap, AppendingDropsAnEmptyContinuationAndRefusesEmptyArguments) {
  // The trailing separator, continuation and blanks are dropped first, so the new text has one ";"
  // before the added line rather than two.
  EXPECT_EQ(Take(fe_AppendMailcapParam("a/b; cmd;\\\n", "x-vellumo-flags", "save")),
            "a/b; cmd; \\\nx-vellumo-flags=save");
  EXPECT_EQ(Take(fe_AppendMailcapParam("a/b; cmd  \t", "n", "v")), "a/b; cmd; \\\nn=v");
  EXPECT_EQ(fe_AppendMailcapParam("a/b", "n", ""), nullptr);
  EXPECT_EQ(fe_AppendMailcapParam("", "n", "v"), nullptr);
  EXPECT_EQ(fe_AppendMailcapParam("a/b", nullptr, "v"), nullptr);
  // No mode to append: the entry keeps its mode but writes nothing.
  ViewerEntry* v = UserEntry("a/b", "cmd", "a/b; cmd");
  fe_SetViewerHandling("a/b", v, "");
  EXPECT_EQ(v->sourceText, nullptr);
}

// Blanks, ";", "=", backslashes and line breaks separate words. Quotes keep a blank inside a word,
// and a quote left open ends at the line break, so "open" and "rest" are two words.
TEST_F(Mailcap, WordsAreReadBetweenSeparatorsAndQuotes) {
  const char* text = " a/b;\\\n\t\"quoted word\"=x \"open\nrest";
  const char* words[] = {"a/b", "quoted word", "x", "open", "rest", ""};
  int position = 0;
  char word[64];
  for (const char* expected : words) {
    // position carries the reader from one word to the next. At the end of the text the word is
    // empty and the result 0.
    int n = fe_NextMailcapWord(text, word, sizeof word, &position);
    EXPECT_STREQ(word, expected);
    EXPECT_EQ(n, static_cast<int>(strlen(expected)));
  }
  EXPECT_EQ(fe_NextMailcapWord(text, word, sizeof word, &position), 0);
  // A word longer than the buffer is cut and passed over whole.
  position = 0;
  char small[4];
  // Four bytes hold three characters and the terminator, and the result is the stored length.
  // position is 7, at the ";", so "defg" does not turn up as the next word.
  EXPECT_EQ(fe_NextMailcapWord("abcdefg;h", small, sizeof small, &position), 3);
  EXPECT_STREQ(small, "abc");
  EXPECT_EQ(position, 7);
}

}  // namespace
