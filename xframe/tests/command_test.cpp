/*
 * Checks the command-name table, the error text and lists built on it, and the scanner that picks
 * one object type's words out of "type { words }" groups. Interning gives each text one pointer,
 * and the rest leans on that: ids and list lookups are compared by address, not by spelling. The
 * last test alone needs an X server. There the words found for the object type travel through an
 * Xt action, which records them in g_ran for comparison.
 */
#include <gtest/gtest.h>
#include "tests/support/xtoolkit.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>

#include "runtime/viewcontext.h"
#include "xframe/command.h"
#include "xframe/view.h"

namespace {

// Each name must be strictly less than the next, so this also rules out duplicates.
TEST(CommandNames, TheTableIsInStrcmpOrderAndInternsToItself) {
  ASSERT_EQ(VOR_CommandNameCount(), 477);
  for (int i = 0; i < VOR_CommandNameCount(); ++i) {
    if (i) {
      EXPECT_LT(strcmp(VOR_CommandNameAt(i - 1), VOR_CommandNameAt(i)), 0) << VOR_CommandNameAt(i);
    }
    // The copy has its own address, so the check passes only if the text is looked up and the
    // table's own pointer comes back.
    std::string copy = VOR_CommandNameAt(i);
    EXPECT_EQ(VOR_CommandNameIntern(copy.c_str()), VOR_CommandNameAt(i));
  }
  EXPECT_STREQ(VOR_CommandNameAt(0), "abAddToMessage");
  EXPECT_STREQ(VOR_CommandNameAt(476), "wrapLongLines");
}

TEST(CommandNames, InterningAndAliases) {
  std::string exitName = "exit";
  const char* exitEntry = VOR_CommandNameIntern(exitName.c_str());
  EXPECT_EQ(exitEntry, VOR_CommandNameIntern("exit"));
  // EXPECT_EQ on two char pointers compares addresses: the alias has to yield the very same entry,
  // not just equal text.
  EXPECT_EQ(VOR_CommandNameForAlias("QUIT"), exitEntry);

  // A name outside the table still gets one lasting pointer: not the caller's buffer, the same
  // again for equal text, and none of the table's entries.
  std::string odd = "notACommandName";
  const char* a = VOR_CommandNameIntern(odd.c_str());
  EXPECT_NE(a, odd.c_str());
  EXPECT_EQ(VOR_CommandNameIntern("notACommandName"), a);
  for (int i = 0; i < VOR_CommandNameCount(); ++i) EXPECT_NE(VOR_CommandNameAt(i), a);

  const char* history = VOR_CommandNameForAlias("history");  // no alias row
  EXPECT_EQ(history, VOR_CommandNameIntern("history"));
  EXPECT_EQ(VOR_CommandNameForAlias("Radio"), VOR_CommandNameIntern("openRadio"));
  EXPECT_EQ(VOR_CommandNameForAlias("editURL"), VOR_CommandNameIntern("newBlank"));
  EXPECT_EQ(VOR_CommandNameIntern(nullptr), nullptr);
}

// A command with nothing but its id, for tests that never run it.
struct Plain : VOR_Command {
  explicit Plain(const char* id) : VOR_Command(id) {}
  void doCommand(VOR_View*, VOR_CommandRequest*) override {}
  void doCommand(VOR_Frame*, VOR_CommandRequest*) override {}
};

TEST(Commands, SyntaxErrorTextAndLists) {
  Plain setFontSize("setFontSize");
  char x[] = "x", y[] = "y";
  // The null ends the vector. With 0 passed as the count, the request counts up to it, so x and y
  // give 2.
  char* params[] = {x, y, nullptr};
  VOR_CommandRequest request(VOR_CommandRequest::Action, nullptr, nullptr, params, 0);
  EXPECT_EQ(request.count, 2u);
  EXPECT_EQ(*request.paramCount, 2u);
  char text[2048];
  VOR_CommandSyntaxErrorText(&setFontSize, &request, text, sizeof text);
  EXPECT_STREQ(text, "Syntax error in action handler: setFontSize(x,y)");
  VOR_CommandRequest none(VOR_CommandRequest::Action, nullptr);
  VOR_CommandSyntaxErrorText(&setFontSize, &none, text, sizeof text);
  EXPECT_STREQ(text, "Syntax error in action handler: setFontSize()");
  // The cut comes from the text's own limit, not from the buffer: the 32 characters of the fixed
  // prefix and 1024 more make 1056, well under 2048. The 1024 include "setFontSize(".
  std::string huge(3000, 'p');
  char* big[] = {huge.data(), nullptr};
  VOR_CommandRequest long_(VOR_CommandRequest::Action, nullptr, nullptr, big, 0);
  VOR_CommandSyntaxErrorText(&setFontSize, &long_, text, sizeof text);
  EXPECT_EQ(strlen(text), strlen("Syntax error in action handler: ") + 1024);

  Plain print("print"), back("back");
  // The nodes belong to the list and are deleted at the end; the commands are locals that the
  // nodes merely point to.
  VOR_CommandList* list = nullptr;
  addCommand(&list, &print);
  addCommand(&list, &back);
  EXPECT_EQ(list->command, &back);  // newest in front
  EXPECT_EQ(findCommand(list, VOR_CommandNameIntern("print")), &print);
  std::string printCopy = "print";
  EXPECT_EQ(findCommand(list, printCopy.c_str()), nullptr);  // compared by pointer
  while (list) delete std::exchange(list, list->next);
}

// The scanner over "type { words }" groups.
TEST(Commands, ObjectIsGroups) {
  // first is the index of the group's first word in params. In the nested link case "a" is at 2
  // and the closing brace at 6, so the inner braces count as words: a { b } makes 4.
  struct Case {
    std::vector<const char*> params;
    const char* type;
    int first, words;  // -1: nothing runs
  } cases[] = {
      {{"link", "{", "openURLNewWindow", "}", "image", "{", "saveImage", "}"}, "image", 6, 1},
      {{"link", "{", "openURLNewWindow", "}", "image", "{", "saveImage", "}"}, "LINK", 2, 1},
      {{"link", "{", "a", "{", "b", "}", "}", "image", "{", "c", "d", "}"}, "image", 9, 2},
      {{"link", "{", "a", "{", "b", "}", "}"}, "link", 2, 4},
      {{"image", "{", "}"}, "image", -1, 0},          // empty group
      {{"image", "{", "saveImage"}, "image", -1, 0},  // never closed
      {{"image", "saveImage", "}"}, "image", -1, 0},  // no brace
      {{"link", "{", "a", "}", "image"}, "image", -1, 0},
      {{}, "image", -1, 0},
  };
  for (auto& c : cases) {
    int first = -1, words = 0;
    // first and words are compared only when a group was found.
    bool found = VOR_ObjectIsFindGroup(const_cast<char* const*>(c.params.data()), static_cast<int>(c.params.size()),
                                       c.type, &first, &words);
    EXPECT_EQ(found, c.first >= 0) << c.type << " " << c.params.size();
    if (found) {
      EXPECT_EQ(first, c.first);
      EXPECT_EQ(words, c.words);
    }
  }
}

// Global because an Xt action procedure gets no closure through which to reach a test's local.
std::vector<std::string> g_ran;
void DoCommandAction(Widget, XEvent*, String* params, Cardinal* count) {
  std::string s;
  for (Cardinal i = 0; i < *count; ++i) s += std::string(i ? " " : "") + params[i];
  g_ran.push_back(s);
}

// Fixes the object type, so the command can run with a null view.
struct ImageUnderPointer : VOR_ObjectIsCommand {
  const char* getObjectType(VOR_View*) override { return "image"; }
};

TEST(CommandsX, RequestsOnGadgetsAndObjectIsRuns) {
  cvtest::XToolkit x;
  ASSERT_TRUE(x.Start()) << cvtest::MissingProgram("Xvfb", "xvfb");
  Widget shell = XtVaAppCreateShell("w", "W", topLevelShellWidgetClass, x.display(), nullptr);
  Widget column = XtVaCreateManagedWidget("rc", xmRowColumnWidgetClass, shell, nullptr);
  Widget gadget = XtVaCreateManagedWidget("g", xmPushButtonGadgetClass, column, nullptr);
  // Realizing creates the column's window, which the request's event is compared with below.
  XtRealizeWidget(shell);
  // A gadget has no window of its own, so the request names its parent. No event was given either,
  // so it points to the one embedded in the request, whose type 0 is no real X event type.
  VOR_CommandRequest request(VOR_CommandRequest::Callback, gadget);
  EXPECT_EQ(request.widget, column);
  EXPECT_EQ(request.event, reinterpret_cast<XEvent*>(&request.embeddedEvent));
  EXPECT_EQ(request.embeddedEvent.window, XtWindow(column));
  EXPECT_EQ(request.embeddedEvent.type, 0);

  // Has to be registered before the command runs, since the chosen words arrive through this
  // action.
  XtActionsRec actions[] = {{const_cast<char*>("vorDoCommand"), DoCommandAction}};
  XtAppAddActions(x.app(), actions, 1);
  const char* params[] = {"link", "{", "openURLNewWindow", "}", "image", "{", "saveImage", "}"};
  VOR_CommandRequest objectIs(VOR_CommandRequest::Action, column, nullptr, const_cast<char**>(params), 8);
  ImageUnderPointer command;
  EXPECT_EQ(command.getId(), VOR_CommandNameIntern("objectIs"));
  // The cast picks the view overload; a bare nullptr would fit the frame one as well.
  command.doCommand(static_cast<VOR_View*>(nullptr), &objectIs);
  command.doCommand(static_cast<VOR_View*>(nullptr), nullptr);  // no request: nothing
  EXPECT_EQ(g_ran, (std::vector<std::string>{"saveImage"}));
  XtDestroyWidget(shell);
}

}  // namespace
