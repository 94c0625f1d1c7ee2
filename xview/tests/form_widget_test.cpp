// Form element widgets under Xvfb: what each kind of element becomes, what
// it shows, what is read back into its value record, password fields, reset
// and toggles. The elements are made here as layout makes them.
#include "xview/tests/xvfixture.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include "layout/loform.h"
#include "runtime/fe_locale.h"
#include "xview/xvdraw.h"
#include "xview/xvfont.h"
#include "xview/xvform.h"
#include "xview/xvscroll.h"
#include "xview/xvtext.h"

namespace {

// Gives each test a realized document view and drives form elements through the context's ops
// table: create, draw, read, reset. Tests fill the value record before Show, because creating the
// widget takes its text, sizes and options from it; afterwards feData in the record leads to the
// widgets. TearDown releases what the records hold.
class FormWidgets : public ::testing::Test {
 protected:
  void SetUp() override {
    s = xvtest::Server::Get("1024x768x24");
    // A failed ASSERT in SetUp skips the test body, but TearDown still runs; c is then null, which
    // is why TearDown tests it.
    ASSERT_TRUE(s);
    c = xvtest::NewContext(s, VC_Browser, 400, 300);
    Widget scroller = fe_MakeDocumentView(c, reinterpret_cast<Widget>(c->feData->shell), "view");
    // Managed before the shell is realized, because XtRealizeWidget goes down through managed
    // children and creates their windows along with the shell's.
    XtManageChild(scroller);
    XtRealizeWidget(reinterpret_cast<Widget>(c->feData->shell));
    fe_RealizeDocumentView(c);
    s->Drain();
  }
  void TearDown() override {
    for (Item& i : items) {
      // The widget data goes first: it hangs on the record's feData and needs the context, so both
      // calls come before FreeContext. Hidden elements pass through here too, with feData still
      // null.
      fe_FreeFormWidgetData(c, &i.value);
      LO_FreeFieldValueContents(&i.value);
    }
    if (c) xvtest::FreeContext(c);
  }
  // The element points at the value beside it, so an Item has to stay where it was built. Both
  // parts start zeroed, which leaves feData null until a widget is created.
  struct Item {
    LO_Item element{};
    LO_FieldValue value{};
  };
  // An element of the kind with its value record, laid out at (x, y).
  LO_Item* Make(int32_t kind, int32_t x = 10, int32_t y = 10) {
    items.emplace_back();
    Item& i = items.back();
    // The kind goes into the record, not the element: the element is LO_FORM_ELE whatever the
    // field is.
    i.value.type = kind;
    i.element.type = LO_FORM_ELE;
    i.element.any.x = x;
    i.element.any.y = y;
    i.element.form.value = &i.value;
    i.element.form.formNumber = 1;
    return &i.element;
  }
  LO_FieldValue* V(LO_Item* e) { return static_cast<LO_FieldValue*>(e->form.value); }
  // Null before the widget is created. Tests call this again after a refresh or a destroying read,
  // because the widget pointers inside may have changed.
  fe_FormData* D(LO_Item* e) { return static_cast<fe_FormData*>(V(e)->feData); }
  // Serves text, password and file fields, which share the record's text part. The default is
  // copied to the heap, since the record's contents are released in TearDown. A maxLength of -1
  // means the page gave no limit.
  LO_Item* Text(int32_t kind, const char* value, int32_t size, int32_t maxLength) {
    LO_Item* e = Make(kind);
    V(e)->text.defaultValue = value ? strdup(value) : nullptr;
    V(e)->text.size = size;
    V(e)->text.maxLength = maxLength;
    return e;
  }
  // Gives the characters the widget displays, which for a password field are the stars. Motif
  // hands out an allocated copy, so it is released with XtFree once the string is taken.
  std::string Shown(Widget w) {
    char* t = XmTextFieldGetString(w);
    std::string out = t ? t : "";
    XtFree(t);
    return out;
  }
  // Lays out (create and size) and draws, as layout would.
  void Show(LO_Item* e) {
    // Creating sets the element's width, height and baseline; drawing then puts the widget at the
    // element's position and manages it. A second Show after a destroying read makes a new widget
    // from the same record.
    c->ops->createFormWidget(c, e);
    c->ops->drawFormElement(c, 0, e);
    s->Drain();
  }

  xvtest::Server* s = nullptr;
  ViewContext* c = nullptr;
  // A deque, because adding at its end leaves earlier elements in place. A vector could move them
  // as it grows, and the pointers Make has handed out would dangle.
  std::deque<Item> items;
};

TEST_F(FormWidgets, TextFieldsTakeTheirColumnsAndMaximumLength) {
  LO_Item* plain = Text(LO_FIELD_TEXT, "hello", 20, -1);
  // Size and maximum length act apart from each other: 5 becomes the column count, while 3 cuts
  // the six-letter default to "abc".
  LO_Item* cut = Text(LO_FIELD_TEXT, "abcdef", 5, 3);
  Show(plain);
  Show(cut);
  // XmNcolumns is a short resource. XtVaGetValues writes as many bytes as the resource has, so the
  // variable's type has to match it exactly.
  short columns = 0;
  XtVaGetValues(D(plain)->widget, XmNcolumns, &columns, nullptr);
  EXPECT_EQ(columns, 20);
  EXPECT_STREQ(XtName(D(plain)->widget), "textForm");
  EXPECT_EQ(Shown(D(plain)->widget), "hello");
  XtVaGetValues(D(cut)->widget, XmNcolumns, &columns, nullptr);
  EXPECT_EQ(columns, 5);
  EXPECT_EQ(Shown(D(cut)->widget), "abc");
  // The element has the widget's size and room for it; the widget shows
  // once drawn, 4 pixels down.
  Dimension w = 0;
  Position y = 0;
  XtVaGetValues(D(plain)->widget, XmNwidth, &w, XmNy, &y, nullptr);
  EXPECT_GT(plain->any.width, 0);
  EXPECT_EQ(plain->any.width, static_cast<int32_t>(w));
  EXPECT_GT(plain->form.baseline, 0);
  EXPECT_LT(plain->form.baseline, plain->any.height);
  // The element was laid out at y = 10, and drawing adds 4, which gives 14.
  EXPECT_EQ(y, 14);
  EXPECT_TRUE(XtIsManaged(D(plain)->widget));
  // Typing changes the widget, reading brings it into the record.
  XmTextFieldSetString(D(plain)->widget, const_cast<char*>("typed"));
  // The last argument says whether the widget is destroyed after the read. With 0 it lives on, so
  // it can be reset below.
  c->ops->readFormValue(c, plain, 0);
  EXPECT_STREQ(V(plain)->text.current, "typed");
  EXPECT_STREQ(V(plain)->text.defaultValue, "hello");
  // Reading stored the typed text in current and left defaultValue alone, so the reset still has
  // "hello" to go back to.
  c->ops->resetFormWidget(c, plain);
  EXPECT_EQ(Shown(D(plain)->widget), "hello");
}

TEST_F(FormWidgets, PasswordFieldsKeepAtMostTheirLengthAndShowStars) {
  LO_Item* eight = Text(LO_FIELD_PASSWORD, nullptr, 20, 8);
  LO_Item* open = Text(LO_FIELD_PASSWORD, nullptr, 20, -1);
  Show(eight);
  Show(open);
  Widget w = D(eight)->widget;
  // An insertion through Motif runs the widget's verify callbacks as typing does, so the real
  // characters can be kept aside while stars are put in the widget.
  XmTextFieldInsert(w, 0, const_cast<char*>("secret12"));
  EXPECT_EQ(Shown(w), "********");
  // The caller owns this copy and releases it with free, unlike strings from Motif, which take
  // XtFree.
  char* kept = fe_GetPasswordFieldValue(w);
  EXPECT_STREQ(kept, "secret12");
  free(kept);
  // A paste beyond the length is cut before it is kept.
  XmTextFieldInsert(w, 8, const_cast<char*>("overflow"));
  kept = fe_GetPasswordFieldValue(w);
  EXPECT_STREQ(kept, "secret12");
  free(kept);
  EXPECT_EQ(Shown(w).size(), 8u);
  // Deleting two in the middle takes them out of the kept value.
  XmTextFieldReplace(w, 2, 4, const_cast<char*>(""));
  // Positions 2 up to 4 of "secret12" hold "cr", so "seet12" remains. The offsets into the stars
  // serve as offsets into the kept text.
  kept = fe_GetPasswordFieldValue(w);
  EXPECT_STREQ(kept, "seet12");
  free(kept);
  // The record gets the kept text; the widget's own string would put stars into it.
  c->ops->readFormValue(c, eight, 0);
  EXPECT_STREQ(V(eight)->text.current, "seet12");
  int limit = 0;
  XtVaGetValues(D(open)->widget, XmNmaxLength, &limit, nullptr);
  EXPECT_EQ(limit, 1024);
  // With no limit from the page the field takes 1024 characters. Exactly that many go in, so the
  // boundary itself must be kept whole.
  std::string many(1024, 'x');
  XmTextFieldInsert(D(open)->widget, 0, const_cast<char*>(many.c_str()));
  kept = fe_GetPasswordFieldValue(D(open)->widget);
  EXPECT_EQ(strlen(kept), 1024u);
  free(kept);
}

TEST_F(FormWidgets, TogglesButtonsAndSelections) {
  LO_Item* box = Make(LO_FIELD_CHECKBOX);
  V(box)->toggle.defaultChecked = 1;
  LO_Item* submit = Make(LO_FIELD_SUBMIT);
  V(submit)->plain.value = strdup("Submit Query");
  LO_Item* button = Make(LO_FIELD_BUTTON);
  // A label of two blanks still has to produce a button; only the widget's name is checked for it
  // below.
  V(button)->plain.value = strdup("  ");
  LO_Item* list = Make(LO_FIELD_SELECT_MULTIPLE);
  // This reference, like pv below, points into the deque, so it stays good while further elements
  // are made.
  LO_SelectValue& sv = V(list)->select;
  sv.rows = 3;
  sv.multiple = 1;
  sv.optionCount = 3;
  // calloc leaves the selection flags at 0 and the text pointers null, so only the options that
  // differ need setting. The array belongs to the record from here on.
  sv.options = static_cast<LO_FieldOption*>(calloc(3, sizeof(LO_FieldOption)));
  sv.options[0].text = strdup("apple");
  // An option with empty text still takes a place in the list: the item count is 3, and "cherry"
  // stays third.
  sv.options[1].text = strdup("");
  sv.options[2].text = strdup("cherry");
  sv.options[2].defaultSelected = 1;
  LO_Item* popup = Make(LO_FIELD_SELECT_ONE);
  LO_SelectValue& pv = V(popup)->select;
  pv.optionCount = 2;
  pv.rows = 1;
  pv.options = static_cast<LO_FieldOption*>(calloc(2, sizeof(LO_FieldOption)));
  pv.options[0].text = strdup("one");
  pv.options[1].text = strdup("two");
  pv.options[1].defaultSelected = 1;
  for (LO_Item* e : {box, submit, button, list, popup}) Show(e);

  EXPECT_STREQ(XtName(D(box)->widget), "toggleForm");
  EXPECT_TRUE(XmToggleButtonGetState(D(box)->widget));
  // This changes the toggle widget; the read that follows brings the new state into the record's
  // checked flag.
  c->ops->setFormToggle(c, box, 0);
  c->ops->readFormValue(c, box, 0);
  EXPECT_FALSE(V(box)->toggle.checked);

  EXPECT_STREQ(XtName(D(submit)->widget), "formSubmitButton");
  EXPECT_STREQ(XtName(D(button)->widget), "formButton");
  XmString label = nullptr;
  // Motif returns a copy of a label string here, so it is freed with XmStringFree, and the text
  // drawn from it with XtFree.
  XtVaGetValues(D(submit)->widget, XmNlabelString, &label, nullptr);
  char* text = nullptr;
  XmStringGetLtoR(label, XmFONTLIST_DEFAULT_TAG, &text);
  EXPECT_STREQ(text, "Submit Query");
  XtFree(text);
  XmStringFree(label);

  Widget l = D(list)->widget;
  EXPECT_STREQ(XtName(l), "list");
  int visible = 0, count = 0;
  XtVaGetValues(l, XmNvisibleItemCount, &visible, XmNitemCount, &count, nullptr);
  EXPECT_EQ(visible, 3);
  EXPECT_EQ(count, 3);
  // List positions start at 1 and options at 0, so position 3 is options[2], the one selected by
  // default.
  EXPECT_TRUE(XmListPosSelected(l, 3));
  EXPECT_FALSE(XmListPosSelected(l, 1));
  // The user picks the first as well.
  XmListSelectPos(l, 1, True);
  // Selected positions 1 and 3 come back as the flags of options 0 and 2. The default selection
  // survives the user's extra choice, as the list allows several.
  c->ops->readFormValue(c, list, 0);
  EXPECT_TRUE(sv.options[0].selected);
  EXPECT_TRUE(sv.options[2].selected);
  c->ops->resetFormWidget(c, list);
  EXPECT_FALSE(XmListPosSelected(l, 1));
  // Reset puts the defaults into the record as well as the widget: the flag is clear again without
  // another read.
  EXPECT_FALSE(sv.options[0].selected);

  ASSERT_NE(D(popup)->pulldown, nullptr);
  Widget history = nullptr;
  XtVaGetValues(D(popup)->widget, XmNmenuHistory, &history, nullptr);
  // The menu history is the button the option menu shows as its current choice. Button 1 belongs
  // to the option selected by default.
  EXPECT_EQ(history, D(popup)->buttons[1]);
  // Stands for the user choosing the first entry, with null call data. The choice reaches the
  // record at once, without readFormValue, and clears the flag of the other option.
  XtCallCallbacks(D(popup)->buttons[0], XmNactivateCallback, nullptr);
  EXPECT_TRUE(pv.options[0].selected);
  EXPECT_FALSE(pv.options[1].selected);
}

TEST_F(FormWidgets, ListsSearchAsTheUserTypes) {
  LO_Item* list = Make(LO_FIELD_SELECT_MULTIPLE);
  LO_SelectValue& sv = V(list)->select;
  const char* names[] = {"apple", "abacus", "banana", "abbey", "berry"};
  sv.rows = 5;
  sv.optionCount = 5;
  sv.options = static_cast<LO_FieldOption*>(calloc(5, sizeof(LO_FieldOption)));
  for (int i = 0; i < 5; ++i) sv.options[i].text = strdup(names[i]);
  Show(list);
  Widget l = D(list)->widget;
  // The search starts after the keyboard item, so the starting point is fixed at "apple" for the
  // positions below to hold.
  XmListSetKbdItemPos(l, 1);
  Display* d = s->display();
  // Dispatches a made-up key press with a chosen time stamp straight to the list, so the pauses
  // between keys don't depend on how fast the test runs. Inside, c is the character and hides the
  // fixture's context.
  auto key = [&](char c, Time t) {
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.display = d;
    e.xkey.window = XtWindow(l);
    e.xkey.time = t;
    char name[2] = {c, 0};
    e.xkey.keycode = XKeysymToKeycode(d, XStringToKeysym(name));
    XtDispatchEvent(&e);
  };
  // "ab" quickly: the first item after the keyboard item starting with it.
  key('a', 1000);
  EXPECT_EQ(XmListGetKbdItemPos(l), 2);  // abacus, after apple
  // 100 ms after the first key the prefix grows to "ab". "abacus" at 2 fits it too, but the search
  // begins past it, skips "banana" and takes "abbey" at 4.
  key('b', 1100);
  EXPECT_EQ(XmListGetKbdItemPos(l), 4);  // abbey: the search goes on after abacus
  // "b" more than 499 ms later starts a new search.
  key('b', 1700);
  // 600 ms have gone by since the last key. Had the prefix grown to "abb", only "abbey" would fit,
  // so position 5 proves the restart.
  EXPECT_EQ(XmListGetKbdItemPos(l), 5);  // berry, after abbey
}

TEST_F(FormWidgets, HardWrappedTextAreasSendTheLinesTheWidgetShows) {
  LO_Item* area = Make(LO_FIELD_TEXTAREA);
  V(area)->area.rows = 3;
  V(area)->area.columns = 10;
  // The value 2 asks for hard wrapping, where the line breaks the widget makes become part of the
  // value.
  V(area)->area.wrap = 2;
  Show(area);
  // The text is 19 characters long, has no newline of its own and can't fit one row of 10 columns.
  // A newline read back therefore comes from wrapping.
  XmTextSetString(D(area)->widget, const_cast<char*>("aaaa bbbb cccc dddd"));
  c->ops->readFormValue(c, area, 0);
  ASSERT_NE(V(area)->area.current, nullptr);
  std::string text = V(area)->area.current;
  EXPECT_NE(text.find('\n'), std::string::npos) << text;
  // Walks the value line by line. The last line has no newline, so its end is the end of the text,
  // and next + 1 then lies past it and stops the loop.
  for (size_t at = 0, next; at < text.size(); at = next + 1) {
    next = text.find('\n', at);
    if (next == std::string::npos) next = text.size();
    EXPECT_LE(next - at, 10u) << text;
  }
}

TEST(FormText, CleaningKeepsWhatWidgetsShow) {
  // In the first case the literal is split after \x01 because a hex escape takes in the hex digits
  // that follow; without the split the "e" would be read as part of it.
  struct Case {
    // The charset decides about the high bytes: under 2, 0x85 and 0xa0 turn into spaces, while
    // under 290 the same 0x85 passes unchanged.
    int charset;
    // For a single line, newline and carriage return turn into spaces too; otherwise they stay. A
    // tab is kept in the single-line case shown.
    bool single;
    const char* in;
    const char* out;
  } cases[] = {
      {2, true,
       "a\tb\nc\rd\x01"
       "e",
       "a\tb c d e"},
      {2, false, "a\nb\rc\x7f", "a\nb\rc "},
      {2, true, "\xa0\xa1\xe9\x85", " \xa1\xe9 "},
      {290, true, "\xc3\xa9\x85", "\xc3\xa9\x85"},
  };
  for (const Case& k : cases) {
    // Cleaning works in place, so it gets a copy. A replaced byte becomes one space, so the length
    // stays the same and the string needs no resizing.
    std::string text = k.in;
    fe_CleanFormText(nullptr, k.charset, text.data(), k.single);
    EXPECT_EQ(text, k.out) << k.in;
  }
}

TEST_F(FormWidgets, AScriptsChangesToOptionsReachTheWidgets) {
  LO_Item* popup = Make(LO_FIELD_SELECT_ONE);
  LO_SelectValue& pv = V(popup)->select;
  pv.optionCount = 2;
  pv.options = static_cast<LO_FieldOption*>(calloc(3, sizeof(LO_FieldOption)));
  pv.options[0].text = strdup("one");
  pv.options[1].text = strdup("two");
  pv.options[0].defaultSelected = 1;
  LO_Item* list = Make(LO_FIELD_SELECT_MULTIPLE);
  LO_SelectValue& lv = V(list)->select;
  lv.rows = 2;
  lv.optionCount = 1;
  // Room for two options while the count is 1, so the option added below can be filled in without
  // moving the array.
  lv.options = static_cast<LO_FieldOption*>(calloc(2, sizeof(LO_FieldOption)));
  lv.options[0].text = strdup("first");
  Show(popup);
  Show(list);
  // Same options, new text and choice: relabelled in place.
  free(pv.options[1].text);
  pv.options[1].text = strdup("deux");
  // A script changes selected, not defaultSelected, which still marks option 0. The refreshed
  // widget has to follow selected.
  pv.options[0].selected = 0;
  pv.options[1].selected = 1;
  // Taken before the refresh, to tell a relabelled button from a newly made one.
  Widget button = D(popup)->buttons[1];
  fe_RefreshFormWidget(c, popup);
  EXPECT_EQ(D(popup)->buttons[1], button);
  XmString label = nullptr;
  XtVaGetValues(button, XmNlabelString, &label, nullptr);
  char* text = nullptr;
  XmStringGetLtoR(label, XmFONTLIST_DEFAULT_TAG, &text);
  EXPECT_STREQ(text, "deux");
  XtFree(text);
  XmStringFree(label);
  Widget history = nullptr;
  XtVaGetValues(D(popup)->widget, XmNmenuHistory, &history, nullptr);
  EXPECT_EQ(history, button);
  // An option added: the list is made again with it, selected, and shown.
  lv.options[1].text = strdup("second");
  lv.options[1].selected = 1;
  lv.optionCount = 2;
  fe_RefreshFormWidget(c, list);
  // Fetched only now, because the refresh replaced the list and an earlier pointer would be stale.
  Widget l = D(list)->widget;
  ASSERT_NE(l, nullptr);
  int count = 0;
  XtVaGetValues(l, XmNitemCount, &count, nullptr);
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(XmListPosSelected(l, 2));
  // The list sits inside a parent widget, and it can be seen only when that parent is managed too.
  EXPECT_TRUE(XtIsManaged(XtParent(l)));
}

TEST_F(FormWidgets, ValuesSurviveTheWidgetsGoingAndComingBack) {
  LO_Item* text = Text(LO_FIELD_TEXT, "default", 10, -1);
  Show(text);
  XmTextFieldSetString(D(text)->widget, const_cast<char*>("kept"));
  c->ops->readFormValue(c, text, 1);  // the page goes: read and destroy
  // The form data outlives its widget with a null widget pointer, so the element can be shown
  // again.
  ASSERT_NE(D(text), nullptr);
  EXPECT_EQ(D(text)->widget, nullptr);
  EXPECT_STREQ(V(text)->text.current, "kept");
  // Shown again (history, relayout): the widget shows the current value.
  Show(text);
  ASSERT_NE(D(text)->widget, nullptr);
  // The new widget prefers the current value; "default" here would mean the user's text was lost
  // on the way.
  EXPECT_EQ(Shown(D(text)->widget), "kept");
}

TEST_F(FormWidgets, AViewDestroyedFirstLeavesNoWidgetsToRead) {
  LO_Item* text = Text(LO_FIELD_TEXT, "kept", 10, -1);
  LO_Item* menu = Make(LO_FIELD_SELECT_ONE);
  V(menu)->select.optionCount = 1;
  V(menu)->select.options = static_cast<LO_FieldOption*>(calloc(1, sizeof(LO_FieldOption)));
  V(menu)->select.options[0].text = strdup("only");
  Show(text);
  Show(menu);
  // Read while the widget still exists, since its text can't be fetched once the view is gone.
  c->ops->readFormValue(c, text, 0);
  // Destroying the drawing area takes the form widgets with it, from outside the form code, which
  // therefore has to clear its own pointers to them.
  XtDestroyWidget(reinterpret_cast<Widget>(c->feData->drawingArea));
  s->Drain();
  EXPECT_EQ(D(text)->widget, nullptr);
  EXPECT_EQ(D(menu)->widget, nullptr);
  EXPECT_EQ(D(menu)->pulldown, nullptr);
  // Cleared by hand so that later calls, including those in TearDown, don't reach the destroyed
  // widget.
  c->feData->drawingArea = nullptr;
  c->ops->readFormValue(c, text, 1);  // the page goes afterwards
  EXPECT_STREQ(V(text)->text.current, "kept");
}

TEST_F(FormWidgets, FileFieldsHaveARowWithABrowseButton) {
  LO_Item* file = Text(LO_FIELD_FILE, nullptr, 15, -1);
  Show(file);
  fe_FormData* fd = D(file);
  // For a file field, widget is the row that holds the parts, and the field with the text is
  // reached through textField instead.
  EXPECT_STREQ(XtName(fd->widget), "formRowCol");
  ASSERT_NE(fd->textField, nullptr);
  EXPECT_STREQ(XtName(fd->textField), "textForm");
  Widget browse = XtNameToWidget(fd->widget, "formFileBrowseButton");
  EXPECT_NE(browse, nullptr);
}

TEST_F(FormWidgets, KindsWithoutWidgetsAreLeftAlone) {
  LO_Item* hidden = Make(LO_FIELD_HIDDEN);
  EXPECT_EQ(c->ops->createFormWidget(c, hidden), LO_FIELD_HIDDEN);
  EXPECT_EQ(V(hidden)->feData, nullptr);
  // Neither call has anything to check afterwards: they must simply return with feData null.
  c->ops->readFormValue(c, hidden, 1);
  c->ops->drawFormElement(c, 0, hidden);
}

TEST(FormMenus, LongMenusGoOnInCascadesThatFitTheScreen) {
  // The low screen matters: 200 options can't fit in 240 pixels. The fixture uses a taller screen,
  // so this test builds its own view and frees it itself.
  xvtest::Server* small = xvtest::Server::Get("640x240x24");
  ASSERT_TRUE(small);
  ViewContext* c = xvtest::NewContext(small, VC_Browser, 300, 200);
  Widget scroller = fe_MakeDocumentView(c, reinterpret_cast<Widget>(c->feData->shell), "view");
  XtManageChild(scroller);
  XtRealizeWidget(reinterpret_cast<Widget>(c->feData->shell));
  fe_RealizeDocumentView(c);
  LO_Item e{};
  LO_FieldValue v{};
  e.type = LO_FORM_ELE;
  e.form.value = &v;
  v.type = LO_FIELD_SELECT_ONE;
  v.select.rows = 1;
  v.select.optionCount = 200;
  v.select.options = static_cast<LO_FieldOption*>(calloc(200, sizeof(LO_FieldOption)));
  for (int i = 0; i < 200; ++i) v.select.options[i].text = strdup(("option " + std::to_string(i)).c_str());
  c->ops->createFormWidget(c, &e);
  auto* fd = static_cast<fe_FormData*>(v.feData);
  ASSERT_NE(fd, nullptr);
  ASSERT_NE(fd->pulldown, nullptr);
  int menus = 0;
  Dimension buttonHeight = 0;
  XtVaGetValues(fd->buttons[0], XmNheight, &buttonHeight, nullptr);
  ASSERT_GT(buttonHeight, 0);
  // Follows the chain of menus: the submenu of a "moreButton" is the next menu, and a menu without
  // one ends the loop.
  for (Widget menu = fd->pulldown; menu; ++menus) {
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(menu, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    Widget more = nullptr;
    int buttons = 0;
    for (Cardinal i = 0; i < count; ++i) {
      if (strcmp(XtName(children[i]), "moreButton") == 0) XtVaGetValues(children[i], XmNsubMenuId, &more, nullptr);
      else ++buttons;
    }
    // The option buttons of one menu must leave two button heights of the screen free. With
    // buttons 20 pixels high that is 240 - 40 = 200 pixels, or 10 options to a menu.
    EXPECT_LE(buttons * static_cast<int>(buttonHeight), 240 - 2 * static_cast<int>(buttonHeight)) << menus;
    menu = more;
  }
  EXPECT_GT(menus, 1);
  // The buttons array runs over the whole option list, whichever menu of the chain a button sits
  // in.
  for (int i = 0; i < 200; ++i) EXPECT_NE(fd->buttons[i], nullptr);
  fe_FreeFormWidgetData(c, &v);
  LO_FreeFieldValueContents(&v);
  xvtest::FreeContext(c);
}

TEST(LocaleText, WideConversionsOfTheView) {
  const char* saved = setlocale(LC_CTYPE, nullptr);
  // Copied, because a later setlocale call may overwrite the string that the query returned.
  std::string keep = saved ? saved : "C";
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  wchar_t wide[8];
  // Four bytes make three wide characters, as the accented letter takes two bytes. The closing
  // zero is stored but not counted.
  EXPECT_EQ(fe_mbstowcs(wide, "a\xC3\xA9z", 8), 3u);
  EXPECT_EQ(wide[1], L'\u00e9');
  EXPECT_EQ(wide[3], 0);
  // With a null destination the length is only counted, and the room given as 0 doesn't limit it.
  EXPECT_EQ(fe_mbstowcs(nullptr, "a\xC3\xA9z", 0), 3u);
  // The two-byte character is cut off after its first byte, which makes the whole conversion fail.
  EXPECT_EQ(fe_mbstowcs(wide, "a\xC3", 8), static_cast<size_t>(-1));
  EXPECT_EQ(fe_mbstowcs(wide, nullptr, 8), 0u);
  char bytes[8] = {};
  EXPECT_EQ(fe_wcstombs(bytes, L"a\u00e9z", 8), 4u);
  EXPECT_STREQ(bytes, "a\xC3\xA9z");
  EXPECT_EQ(fe_wcstombs(nullptr, L"a\u00e9z", 0), 4u);
  // A character that does not fit the room left ends the conversion.
  char three[3] = {'x', 'x', 'x'};
  // After 'a' one byte of the two is left, and the next character needs two, so only 'a' is
  // written and counted.
  EXPECT_EQ(fe_wcstombs(three, L"a\u00e9z", 2), 1u);
  EXPECT_EQ(three[0], 'a');
  // A first character that cannot be converted: the bytes are copied.
  const wchar_t odd[] = {static_cast<wchar_t>(0xDC41), 0};  // a lone surrogate
  char raw[4] = {};
  // The room of 2 bounds the copied bytes. They are compared as memory, so the check doesn't
  // depend on byte order.
  EXPECT_EQ(fe_wcstombs(raw, odd, 2), 2u);
  EXPECT_EQ(memcmp(raw, odd, 2), 0);
  setlocale(LC_CTYPE, keep.c_str());
}

// Compound strings: the text under the default tag, with a font list of the
// given font only when there is one; a Unicode text with the pseudo-font
// takes the pseudo-font's list.
TEST_F(FormWidgets, CompoundStringsCarryTheirFontList) {
  auto unparse = [](XmString x) {
    char* t = static_cast<char*>(XmStringUnparse(x, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    std::string out = t ? t : "";
    XtFree(t);
    return out;
  };
  // A pointer that is not null to begin with, so the check below shows that the call itself clears
  // it when there is no font. It must not be dereferenced.
  XmFontList list = reinterpret_cast<XmFontList>(1);
  XmString x = fe_XmStringForCharset("Submit Query", 2, nullptr, XmFONT_IS_FONT, &list);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(unparse(x), "Submit Query");
  EXPECT_EQ(list, nullptr);
  XmStringFree(x);
  XFontStruct* font = XLoadQueryFont(s->display(), "fixed");
  ASSERT_NE(font, nullptr);
  x = fe_XmStringForCharset("Reset", 2, font, XmFONT_IS_FONT, &list);
  EXPECT_EQ(unparse(x), "Reset");
  ASSERT_NE(list, nullptr);
  XmFontContext cursor = nullptr;
  ASSERT_TRUE(XmFontListInitFontContext(&cursor, list));
  int entries = 0;
  while (XmFontListNextEntry(cursor)) ++entries;
  XmFontListFreeFontContext(cursor);
  EXPECT_EQ(entries, 1);
  XmFontListFree(list);
  XmStringFree(x);
  XFreeFont(s->display(), font);  // the list only pointed at it
  // The pseudo-font may not be available on a display; this part is then skipped.
  if (fe_CompositeFont* pseudo = fe_DefaultPseudoFont(s->display())) {
    x = fe_XmStringForCharset("plain", 290, pseudo, XmFONT_IS_FONT, &list);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(unparse(x), "plain");
    EXPECT_NE(list, nullptr);
    // EXPECT_NE doesn't stop the test, so the pointer can still be null at this point.
    if (list) XmFontListFree(list);
    XmStringFree(x);
  }
  x = fe_XmStringFromText("Browse...");
  EXPECT_EQ(unparse(x), "Browse...");
  XmStringFree(x);
}

TEST(Collation, TheCLocaleSortsWithoutRegardToCase) {
  const char* saved = setlocale(LC_COLLATE, nullptr);
  std::string keep = saved ? saved : "C";
  setlocale(LC_COLLATE, "C");
  // Has to follow setlocale, because the way of comparing is picked from the locale then in force.
  // That is also why it is called again after the old locale is restored.
  fe_PickCollation();
  // Plain byte order would put "Banana" first, since 'B' is 0x42 and 'a' is 0x61. A negative
  // result shows that case is ignored.
  EXPECT_LT(fe_CollateStrings("apple", "Banana"), 0);
  EXPECT_GT(fe_CollateStrings("banana", "Apple"), 0);
  EXPECT_EQ(fe_CollateStrings("Same", "same"), 0);
  setlocale(LC_COLLATE, keep.c_str());
  fe_PickCollation();
  setlocale(LC_CTYPE, "C");
  char* name = fe_LocaleName();
  EXPECT_STREQ(name, "C");
  free(name);
}

}  // namespace
