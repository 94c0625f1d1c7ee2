// Forms: the records FORM and its fields make, what a submission sends,
// Return-to-submit, radio groups, reset, and values kept across relayout
// and history.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "history/ghist.h"
#include "layout/loform.h"
#include "layout/lointernal.h"
#include "layout_harness.h"
#include "net/nethelpers.h"
#include "net/neturl.h"
#include "runtime/frontend/fesecurity.h"

using lotest::TestView;

namespace {

// The front end's form slots as a test double: widgets are 100 x 20 with
// baseline 15; what the "user typed" is read by value index.
struct FormFrontEnd {
  // Keyed by the element's valueIndex. An index with no entry means the user typed nothing, and
  // ReadWidget then leaves the stored value as it is.
  std::map<int32_t, std::string> typed;
  // Elements in the order the hooks were called. The pointers are borrowed from the layout, so a
  // test may compare or follow them only while the page is still laid out.
  std::vector<LO_Item*> armed, made, reset;
  std::vector<std::pair<LO_Item*, int>> toggles;
  // reads counts each call of ReadWidget, including those that find nothing typed; destroys counts
  // just the calls that also ask for the widget to go away.
  int reads = 0, destroys = 0;
};
// The hooks are plain function pointers without a capture, so they reach the current view's
// records through this global. It has room for one FormView at a time.
FormFrontEnd* gFe = nullptr;

int CreateWidget(ViewContext*, LO_Item* e) {
  gFe->made.push_back(e);
  // As the real front end: a new widget starts from the default value.
  auto* v = static_cast<LO_FieldValue*>(e->form.value);
  // A current text that is already there wins over the default. That lets a value restored from
  // history survive the making of a new widget. The copy comes from strdup because ReadWidget
  // later releases it with free.
  if ((v->type == LO_FIELD_TEXT || v->type == LO_FIELD_PASSWORD) && !v->text.current && v->text.defaultValue)
    v->text.current = strdup(v->text.defaultValue);
  if (v->type == LO_FIELD_TEXTAREA && !v->area.current && v->area.defaultText)
    v->area.current = strdup(v->area.defaultText);
  // The size goes into the element itself, and line layout works from it: two fields side by side
  // end up exactly 100 apart in x.
  e->form.any.width = 100;
  e->form.any.height = 20;
  e->form.baseline = 15;
  return static_cast<LO_FieldValue*>(e->form.value)->type;
}

void ReadWidget(ViewContext*, LO_Item* e, int destroy) {
  // Counted before the lookup, so a test can tell that a widget was read even when it had nothing
  // typed into it.
  ++gFe->reads;
  gFe->destroys += destroy != 0;
  auto* v = static_cast<LO_FieldValue*>(e->form.value);
  auto it = gFe->typed.find(e->form.valueIndex);
  if (it == gFe->typed.end()) return;
  if (v->type == LO_FIELD_TEXT || v->type == LO_FIELD_PASSWORD) {
    // The value record owns its current text, so the old string is released before the new copy
    // replaces it. A null current is fine for free.
    free(v->text.current);
    v->text.current = strdup(it->second.c_str());
  } else if (v->type == LO_FIELD_TEXTAREA) {
    free(v->area.current);
    v->area.current = strdup(it->second.c_str());
  }
}

// Installs the test double's hooks into the view before any page is loaded. A test loads HTML,
// changes fe.typed or the values directly, and then looks at what layout did and what the hooks
// recorded.
struct FormView : TestView {
  FormFrontEnd fe;
  FormView() {
    gFe = &fe;
    ops.createFormWidget = CreateWidget;
    ops.readFormValue = ReadWidget;
    ops.resetFormWidget = [](ViewContext*, LO_Item* e) { gFe->reset.push_back(e); };
    ops.setFormToggle = [](ViewContext*, LO_Item* e, int on) { gFe->toggles.emplace_back(e, on); };
    ops.armTextSubmit = [](ViewContext*, LO_Item* e) { gFe->armed.push_back(e); };
  }
  ~FormView() {
    // This has to come before gFe is cleared and before fe is destroyed, because ReadWidget writes
    // its counters through gFe.
    LO_DestroyDocumentLayout(&context);  // reads the widgets one last time
    gFe = nullptr;
  }

  // Collects the form elements in the order Elements() gives them, so tests index them by their
  // place in the HTML. Image buttons are missing here: they are laid out as LO_IMAGE.
  std::vector<LO_Item*> Fields() {
    std::vector<LO_Item*> out;
    for (LO_Item* e : Elements())
      if (e->type == LO_FORM_ELE) out.push_back(e);
    return out;
  }
  // The laid-out element whose value has this name.
  LO_Item* Named(const char* name) {
    // Records are linked newest first, so if two forms use the same name the later form's element
    // is found; within one form the earliest wins. Null means that no form holds such an element.
    for (LO_FormRecord* f = Page()->forms; f; f = f->next)
      for (int32_t i = 0; i < f->elementCount; ++i) {
        auto* v = static_cast<LO_FieldValue*>(f->elements[i]->form.value);
        // For kinds other than KEYGEN the name is read through text, whatever the kind, so the
        // lookup relies on their names sharing one place in the value.
        const char* n = v->type == LO_FIELD_KEYGEN ? v->keygen.name : v->text.name;
        // KEYGEN values are passed over, so looking up a KEYGEN's name yields the pop-up menu that
        // was made for it.
        if (v->type != LO_FIELD_KEYGEN && n && strcmp(n, name) == 0) return f->elements[i];
      }
    return nullptr;
  }
};

LO_FieldValue* ValueOf(LO_Item* e) { return static_cast<LO_FieldValue*>(e->form.value); }

// Joins the pairs in submission order without any URL encoding, so "a b&c" shows up unchanged. A
// null submission gives "(none)", which keeps it apart from one with zero pairs, an empty string.
// Names and values must not be null.
std::string Pairs(LO_SubmitPairs* p) {
  if (!p) return "(none)";
  std::string out;
  for (int i = 0; i < p->elementCount; ++i) {
    if (i) out += "&";
    out += std::string(p->names[i]) + "=" + p->values[i];
  }
  return out;
}

// One row of the submission table: load html, submit from the activated element, and compare the
// Pairs text with expected. The order of the pairs is part of the check.
struct SubmitCase {
  const char* name;
  const char* html;
  const char* activated;  // the element the submission starts from
  const char* expected;
};

// clang-format off
const SubmitCase kSubmitCases[] = {
  {"checkbox without value sends on", "<FORM><INPUT TYPE=checkbox NAME=c CHECKED><INPUT TYPE=checkbox NAME=d>"
   "<INPUT TYPE=submit NAME=s></FORM>", "s", "c=on&s=Submit Query"},
  {"only the activated button is sent", "<FORM><INPUT TYPE=submit NAME=a VALUE=A><INPUT TYPE=submit NAME=b VALUE=\"B\tb\">"
   "<INPUT TYPE=reset NAME=r></FORM>", "b", "b=Bb"},
  {"list selection sends each selected option", "<FORM><SELECT NAME=s SIZE=3><OPTION SELECTED>one<OPTION VALUE=2>two"
   "<OPTION SELECTED VALUE=3>three</SELECT><INPUT TYPE=submit NAME=go VALUE=g></FORM>", "go", "s=one&s=3&go=g"},
  {"pop-up keeps only the first selected", "<FORM><SELECT NAME=p><OPTION SELECTED VALUE=a>A<OPTION SELECTED VALUE=b>B"
   "</SELECT><INPUT TYPE=submit NAME=go VALUE=g></FORM>", "go", "p=a&go=g"},
  {"pop-up with none selected takes the first", "<FORM><SELECT NAME=p><OPTION> x  y <OPTION>z</SELECT>"
   "<INPUT TYPE=submit NAME=go VALUE=g></FORM>", "go", "p=x y&go=g"},
  {"text area lines join with CR LF", "<FORM><TEXTAREA NAME=t>\nline one\nline two</TEXTAREA>"
   "<INPUT TYPE=submit NAME=go VALUE=g></FORM>", "go", "t=line one\r\nline two&go=g"},
  {"tab dropped in text, kept in password", "<FORM><INPUT NAME=t VALUE=\"a\tb\"><INPUT TYPE=password NAME=p VALUE=\"a\tb\">"
   "<INPUT TYPE=submit NAME=go VALUE=g></FORM>", "go", "t=ab&p=a\tb&go=g"},
  {"hidden and unnamed fields", "<FORM><INPUT TYPE=hidden NAME=h VALUE=v><INPUT VALUE=nameless>"
   "<INPUT TYPE=submit NAME=go VALUE=g></FORM>", "go", "h=v&go=g"},
  {"file field ignores VALUE", "<FORM><INPUT TYPE=file NAME=f VALUE=/etc/passwd>"
   "<INPUT TYPE=submit NAME=go VALUE=g></FORM>", "go", "f=&go=g"},
  {"unknown TYPE is a text field", "<FORM><INPUT TYPE=Fancy NAME=u VALUE=x><INPUT TYPE=SUBMIT NAME=go VALUE=g></FORM>",
   "go", "u=x&go=g"},
};
// clang-format on

class Submission : public ::testing::TestWithParam<SubmitCase> {};

TEST_P(Submission, SendsThePairs) {
  const SubmitCase& c = GetParam();
  FormView view;
  view.Load(c.html);
  LO_Item* start = view.Named(c.activated);
  // An assertion that ends the test, since a misspelt name in the table would otherwise pass a
  // null start element on.
  ASSERT_NE(start, nullptr);
  LO_SubmitPairs* p = LO_BuildSubmission(&view.context, start);
  // EXPECT rather than ASSERT, so that the submission is still freed after a mismatch.
  EXPECT_EQ(Pairs(p), c.expected);
  LO_FreeSubmission(p);
}

INSTANTIATE_TEST_SUITE_P(Forms, Submission, ::testing::ValuesIn(kSubmitCases), [](const auto& info) {
  std::string n;
  // Test names may hold only letters, digits and underscores, so other characters turn into
  // underscores: "text, kept" becomes "text__kept". Row names must still differ after this
  // mapping.
  for (const char* c = info.param.name; *c; ++c) n += isalnum(*c) ? *c : '_';
  return n;
});

TEST(Forms, KindsDefaultsAndLabels) {
  FormView view;
  view.Load(
      "<FORM><INPUT TYPE=submit><INPUT TYPE=button><INPUT TYPE=reset><SELECT SIZE=3><OPTION>a</SELECT>"
      "<SELECT><OPTION>b</SELECT><SELECT MULTIPLE><OPTION>c<OPTION>d</SELECT><INPUT><INPUT SIZE=0 MAXLENGTH=3>"
      "<TEXTAREA ROWS=0 COLS=7 WRAP=hard></TEXTAREA><INPUT TYPE=jot></FORM>");
  std::vector<LO_Item*> f = view.Fields();
  // Stops here on a wrong count, because the checks below index f up to 8.
  ASSERT_EQ(f.size(), 9u);  // the jot makes nothing
  EXPECT_STREQ(ValueOf(f[0])->plain.value, "Submit Query");
  EXPECT_STREQ(ValueOf(f[1])->plain.value, "  ");
  EXPECT_STREQ(ValueOf(f[2])->plain.value, "Reset");
  EXPECT_EQ(ValueOf(f[3])->type, LO_FIELD_SELECT_MULTIPLE);  // SIZE=3 without MULTIPLE
  EXPECT_EQ(ValueOf(f[3])->select.rows, 3);
  EXPECT_EQ(ValueOf(f[4])->type, LO_FIELD_SELECT_ONE);
  EXPECT_EQ(ValueOf(f[4])->select.rows, 1);
  EXPECT_EQ(ValueOf(f[5])->type, LO_FIELD_SELECT_MULTIPLE);
  EXPECT_EQ(ValueOf(f[5])->select.rows, 2);  // no SIZE: the option count
  EXPECT_EQ(ValueOf(f[6])->text.size, 20);
  EXPECT_EQ(ValueOf(f[6])->text.maxLength, -1);
  // SIZE=0 is raised to 1, while a missing SIZE gives 20. ROWS=0 on the text area below is raised
  // to 1 in the same way.
  EXPECT_EQ(ValueOf(f[7])->text.size, 1);
  EXPECT_EQ(ValueOf(f[7])->text.maxLength, 3);
  EXPECT_EQ(ValueOf(f[8])->area.rows, 1);
  EXPECT_EQ(ValueOf(f[8])->area.columns, 7);
  EXPECT_EQ(ValueOf(f[8])->area.wrap, 2);
  // Text fields are laid out in the fixed-width font.
  EXPECT_TRUE(f[6]->form.style->fontMask & LO_FONT_FIXED);
  EXPECT_FALSE(f[0]->form.style->fontMask & LO_FONT_FIXED);
  // Form numbers start at 1, not 0.
  for (LO_Item* e : f) EXPECT_EQ(e->form.formNumber, 1);
}

// KEYGEN: a pop-up of the sizes the security services offer for its key
// type, and no submission without a key.
std::string g_keyType, g_pqg;
// Runs in two stages: first the menu is built from keyGenChoices, then a second set of ops
// generates a key across several submissions. The hooks capture nothing, so what they were given
// is kept in globals and function statics.
TEST(Forms, KeygenMenuTakesTheOfferedSizes) {
  FE_SecurityOps ops{};
  ops.keyGenChoices = [](const char* type, const char* pqg) {
    g_keyType = type ? type : "(none)";
    g_pqg = pqg ? pqg : "(none)";
    // Three zeroed slots for two labels: the null left in the third ends the list, which is why
    // the menu has exactly two options.
    auto** labels = static_cast<const char**>(calloc(3, sizeof(const char*)));
    labels[0] = "1024 (High Grade)";
    labels[1] = " 512 (Low Grade)";
    return labels;
  };
  FE_InstallSecurityOps(ops);
  FormView view;
  view.Load("<FORM><KEYGEN NAME=k KEYTYPE=DSA PQG=abc CHALLENGE=ch><INPUT TYPE=submit NAME=go VALUE=g></FORM>");
  // The choices are needed just while the page loads. With these ops gone, the first submission
  // below has no generator from this test behind it.
  FE_ResetSecurityOps();
  EXPECT_EQ(g_keyType, "DSA");
  EXPECT_EQ(g_pqg, "abc");
  LO_Item* menu = view.Named("k");
  ASSERT_NE(menu, nullptr);
  LO_FieldValue* v = ValueOf(menu);
  ASSERT_EQ(v->type, LO_FIELD_SELECT_ONE);
  ASSERT_EQ(v->select.optionCount, 2);
  EXPECT_STREQ(v->select.options[0].text, "1024 (High Grade)");
  EXPECT_TRUE(v->select.options[0].selected);
  EXPECT_STREQ(v->select.options[1].text, " 512 (Low Grade)");
  EXPECT_FALSE(v->select.options[1].selected);
  // Nothing made a key: the form is not sent.
  LO_SubmitPairs* p = LO_BuildSubmission(&view.context, view.Named("go"));
  EXPECT_EQ(p, nullptr);
  // p is null here, so this also exercises freeing a submission that was never made.
  LO_FreeSubmission(p);
  // The generation starts with the chosen size and the element's texts; the
  // form goes once the key is there, and the next submission needs a new one.
  static std::string s_started;
  static char** s_result = nullptr;
  static void* s_submitter = nullptr;
  FE_SecurityOps gen{};
  gen.keyGenForForm = [](ViewContext*, void* submitter, const char* label, const char* challenge, const char* type,
                         const char* pqg, char** result) {
    s_started = std::string(label) + "|" + challenge + "|" + type + "|" + pqg;
    // Only the address is kept, and nothing is stored through it yet. This plays a generation that
    // has started but not finished, so the submission that triggered it still returns null.
    s_result = result;
    s_submitter = submitter;
    return 1;
  };
  FE_InstallSecurityOps(gen);
  EXPECT_EQ(LO_BuildSubmission(&view.context, view.Named("go")), nullptr);
  EXPECT_EQ(s_started, "1024 (High Grade)|ch|DSA|abc");
  // The submitter handed to the generator is the button the submission started from, not the
  // KEYGEN menu.
  EXPECT_EQ(s_submitter, view.Named("go"));
  // Must hold before the key is written through the pointer, which stands for the generation
  // finishing.
  ASSERT_NE(s_result, nullptr);
  *s_result = strdup("MIIBsig+/=");
  p = LO_BuildSubmission(&view.context, view.Named("go"));
  // The key goes out under the KEYGEN's name in place of the chosen size label, and its + / =
  // characters are untouched at this stage.
  EXPECT_EQ(Pairs(p), "k=MIIBsig+/=&go=g");
  LO_FreeSubmission(p);
  // Emptied so that a non-empty string after the next submission proves the generator was called
  // again, meaning the earlier key was used up.
  s_started.clear();
  EXPECT_EQ(LO_BuildSubmission(&view.context, view.Named("go")), nullptr);
  EXPECT_FALSE(s_started.empty());
  // The security ops are installed outside the view, so they are put back here to keep this
  // generator from reaching later tests.
  FE_ResetSecurityOps();
}

TEST(Forms, FormRecordsAndPlacement) {
  FormView view;
  view.Load(
      "<INPUT NAME=before><FORM ACTION=\"search.cgi\" METHOD=Post TARGET=\" res\tults \" ENCTYPE=text/plain>"
      "<INPUT NAME=a></FORM><INPUT NAME=after><FORM><INPUT NAME=b></FORM>");
  LO_PageState* page = view.Page();
  ASSERT_NE(page->forms, nullptr);
  LO_FormRecord* second = page->forms;  // newest first
  LO_FormRecord* first = second->next;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->number, 1);
  EXPECT_EQ(second->number, 2);
  EXPECT_STREQ(first->action, "http://host/search.cgi");
  EXPECT_EQ(first->method, 1);
  // The blanks around the target and the tab inside it are dropped: " res\tults " becomes
  // "results".
  EXPECT_STREQ(first->target, "results");
  EXPECT_STREQ(first->encoding, "text/plain");
  EXPECT_STREQ(second->action, "http://host/doc.html");
  EXPECT_EQ(second->method, 0);
  // Before the first FORM nothing is laid out; after a form's end the
  // elements join it.
  EXPECT_EQ(view.Named("before"), nullptr);
  // The two are a and after. The field written after </FORM> counts for the form that was just
  // closed, until the next FORM opens.
  ASSERT_EQ(first->elementCount, 2);
  EXPECT_EQ(first->elements[1], view.Named("after"));
  EXPECT_EQ(second->elementCount, 1);
  // Elements sit side by side on the line at their widget's size.
  LO_Item* a = view.Named("a");
  LO_Item* after = view.Named("after");
  // 100 is the widget width from CreateWidget, so neither the end of the form nor the hidden break
  // in ownership adds space or a new line.
  EXPECT_EQ(after->any.x, a->any.x + 100);
  EXPECT_EQ(after->any.y, a->any.y);
}

TEST(Forms, NarrowViewWrapsElements) {
  FormView view;
  // Set before Load, since the page is laid out during the load. Two widgets take 200 of the 250;
  // a third would need 300, so c starts a new line at a's x.
  view.width = 250;
  view.Load("<FORM><INPUT NAME=a><INPUT NAME=b><INPUT NAME=c></FORM>");
  LO_Item* a = view.Named("a");
  LO_Item* c = view.Named("c");
  ASSERT_TRUE(a && c);
  EXPECT_EQ(c->any.x, a->any.x);
  EXPECT_GT(c->any.y, a->any.y);
}

// The fields placed in front of a submit button, and whether Return in the text field should then
// submit the form.
struct ArmCase {
  const char* fields;
  bool armed;
};

class ReturnSubmits : public ::testing::TestWithParam<ArmCase> {};

TEST_P(ReturnSubmits, OnlyWithExactlyOneTextOrPasswordField) {
  FormView view;
  view.Load(std::string("<FORM>") + GetParam().fields + "<INPUT TYPE=submit></FORM>");
  // Text areas do not count, so one INPUT beside a TEXTAREA still arms. Two single-line fields arm
  // neither, and a form without such a field has nothing to arm.
  EXPECT_EQ(view.fe.armed.size(), GetParam().armed ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Forms, ReturnSubmits,
                         ::testing::Values(ArmCase{"<INPUT NAME=a>", true}, ArmCase{"<INPUT TYPE=password>", true},
                                           ArmCase{"<INPUT><INPUT>", false},
                                           ArmCase{"<INPUT><INPUT TYPE=password>", false},
                                           ArmCase{"<INPUT><TEXTAREA></TEXTAREA>", true},
                                           ArmCase{"<INPUT TYPE=checkbox>", false}));

TEST(Forms, ImageButtonsSendTheirClickPosition) {
  FormView view;
  view.Load(
      "<FORM><INPUT NAME=q VALUE=v><INPUT TYPE=image SRC=a.gif WIDTH=10 HEIGHT=10>"
      "<INPUT TYPE=image NAME=pic SRC=b.gif WIDTH=10 HEIGHT=10></FORM>");
  std::vector<LO_Item*> images;
  // Image buttons are laid out as images, so they are picked by type here instead of through
  // Fields().
  for (LO_Item* e : view.Elements())
    if (e->type == LO_IMAGE) images.push_back(e);
  ASSERT_EQ(images.size(), 2u);
  LO_SubmitPairs* p = LO_BuildImageSubmission(&view.context, images[0], 3, -7);
  // A button without a name sends plain x and y, and a named one prefixes them, as in pic.x.
  // Coordinates are passed through even when negative, and the image that was not clicked adds
  // nothing.
  EXPECT_EQ(Pairs(p), "q=v&x=3&y=-7");
  LO_FreeSubmission(p);
  p = LO_BuildImageSubmission(&view.context, images[1], 12, 5);
  EXPECT_EQ(Pairs(p), "q=v&pic.x=12&pic.y=5");
  LO_FreeSubmission(p);
}

TEST(Forms, TypedValuesAreReadAtSubmissionAndEncodedByTheNetworkLibrary) {
  FormView view;
  view.Load("<FORM ACTION=/cgi METHOD=get><INPUT NAME=q><INPUT TYPE=submit NAME=go VALUE=Go></FORM>");
  ASSERT_NE(view.Named("q"), nullptr);
  // Set after the load, so the text can reach the submission only if building it reads the widget
  // again.
  view.fe.typed[view.Named("q")->form.valueIndex] = "a b&c";
  LO_SubmitPairs* p = LO_BuildSubmission(&view.context, view.Named("go"));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Pairs(p), "q=a b&c&go=Go");
  // types runs parallel to names and values.
  EXPECT_EQ(p->types[0], LO_FIELD_TEXT);
  URLRecord* url = NET_AllocURLRecord(nullptr, 0);
  ASSERT_EQ(NET_PrepareFormSubmit(p, url), 1);
  // Encoding happens here and not in the pairs: the space turns into +, and the & inside the value
  // into %26, so it can't be taken for the separator before go.
  EXPECT_STREQ(url->address, "http://host/cgi?q=a+b%26c&go=Go");
  NET_ReleaseURLRecord(url);
  LO_FreeSubmission(p);
}

TEST(Forms, RadioGroupsStayConsistent) {
  FormView view;
  view.Load(
      "<FORM><INPUT TYPE=radio NAME=r VALUE=1 CHECKED><INPUT TYPE=radio NAME=r VALUE=2>"
      "<INPUT TYPE=radio NAME=R VALUE=3 CHECKED><INPUT TYPE=radio VALUE=4></FORM>");
  std::vector<LO_Item*> f = view.Fields();
  ASSERT_EQ(f.size(), 4u);
  // The call turns f[1] on and returns the radio it replaced, f[0], which it turns off.
  EXPECT_EQ(LO_RadioTurnedOn(&view.context, f[1]), f[0]);
  EXPECT_TRUE(ValueOf(f[1])->toggle.checked);
  EXPECT_FALSE(ValueOf(f[0])->toggle.checked);
  EXPECT_TRUE(ValueOf(f[2])->toggle.checked);  // names compare with case
  // The front end is told about the radio that went off and nothing else; f[1], the one passed in,
  // gets no call.
  ASSERT_EQ(view.fe.toggles.size(), 1u);
  EXPECT_EQ(view.fe.toggles[0], std::make_pair(f[0], 0));
  // Turning on the one that is on answers itself.
  EXPECT_EQ(LO_RadioTurnedOn(&view.context, f[1]), f[1]);
  EXPECT_TRUE(ValueOf(f[1])->toggle.checked);
  // A radio without a name changes nothing.
  EXPECT_EQ(LO_RadioTurnedOn(&view.context, f[3]), nullptr);
  EXPECT_FALSE(ValueOf(f[3])->toggle.checked);
}

TEST(Forms, ResetPutsBackDefaultsOfResettableFields) {
  FormView view;
  view.Load(
      "<FORM><INPUT NAME=t><INPUT TYPE=checkbox NAME=c CHECKED><INPUT TYPE=hidden NAME=h>"
      "<INPUT TYPE=submit NAME=s><INPUT TYPE=reset NAME=r></FORM>");
  // Changed directly in the value, because ReadWidget handles only text kinds. It gives the reset
  // something to undo.
  ValueOf(view.Named("c"))->toggle.checked = 0;
  LO_ResetFormFields(&view.context, view.Named("r"));  // no script thread: completes at once
  // Only t and c are reset; the hidden field and the two buttons are left out.
  ASSERT_EQ(view.fe.reset.size(), 2u);
  EXPECT_EQ(view.fe.reset[0], view.Named("t"));
  EXPECT_EQ(view.fe.reset[1], view.Named("c"));
  EXPECT_TRUE(ValueOf(view.Named("c"))->toggle.checked);
}

TEST(Forms, CollectingReadsEveryWidgetButHiddenOnes) {
  FormView view;
  view.Load("<FORM><INPUT NAME=a><INPUT TYPE=hidden NAME=h><TEXTAREA NAME=t></TEXTAREA></FORM>");
  LO_FormValueList* list = LO_CollectFormValues(&view.context);
  // The page's own list comes back, not a copy, so a caller that needs to keep the values apart
  // must copy them.
  ASSERT_EQ(list, view.Page()->formValues);
  // The text field and the text area are read. The hidden field has no widget to read, yet its
  // value is still in the list, hence a count of 3 below.
  EXPECT_EQ(view.fe.reads, 2);
  // Collecting leaves the widgets alive, unlike leaving the page.
  EXPECT_EQ(view.fe.destroys, 0);
  EXPECT_EQ(list->count, 3);
}

TEST(Forms, APrintJobTakesACopyOfTheValues) {
  FormView view;
  view.Load("<FORM><INPUT NAME=a VALUE=x><SELECT NAME=s><OPTION>o<OPTION SELECTED>p</SELECT></FORM>");
  view.fe.typed[view.Named("a")->form.valueIndex] = "typed";
  // Collecting first brings the typed text into the list, and the copy is then made from the list.
  LO_FormValueList* list = LO_CollectFormValues(&view.context);
  ASSERT_NE(list, nullptr);
  URLRecord* job = NET_AllocURLRecord("http://host/doc.html", 0);
  LO_CopyFormStateForPrint(list, nullptr, job);
  LO_FormValueList* copy = job->savedForms;
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, list);
  ASSERT_EQ(copy->count, 2);
  EXPECT_STREQ(copy->values[0]->text.current, "typed");
  // Different pointers show that the string itself was duplicated, so changes to the live page
  // can't reach the print job.
  EXPECT_NE(copy->values[0]->text.current, list->values[0]->text.current);
  // The front end's data belongs to the live widget and must not be carried into the copy.
  EXPECT_EQ(copy->values[0]->feData, nullptr);
  ASSERT_EQ(copy->values[1]->select.optionCount, 2);
  EXPECT_TRUE(copy->values[1]->select.options[1].selected);
  // A job that has values keeps them.
  LO_CopyFormStateForPrint(list, nullptr, job);
  EXPECT_EQ(job->savedForms, copy);
  // The request only points at the list; the print job lets it go.
  LO_DropFormValueList(job->savedForms);
  // Cleared after the drop so that the request isn't released while pointing at a list that is
  // gone.
  job->savedForms = nullptr;
  NET_ReleaseURLRecord(job);
}

TEST(Forms, IsindexMakesAFormWithAPromptAndOneField) {
  FormView view;
  view.Load("<ISINDEX PROMPT=\"Find: \" ACTION=/find>");
  ASSERT_NE(view.Page()->forms, nullptr);
  EXPECT_STREQ(view.Page()->forms->action, "http://host/find");
  LO_Item* field = view.Named("isindex");
  ASSERT_NE(field, nullptr);
  // The single field counts as a form's only text field, so Return is armed for it.
  EXPECT_EQ(view.fe.armed.size(), 1u);
  bool prompt = false;
  // Built with an explicit length, so it doesn't depend on the text being terminated. The prompt
  // must stand at the start of a text element.
  for (LO_Item* t : view.Texts()) prompt |= std::string(t->text.text, t->text.textLength).find("Find:") == 0;
  EXPECT_TRUE(prompt);
}

// A window with a session history, as the front end keeps one.
struct HistoryFormView : FormView {
  HistoryFormView() { SHL_InitList(&context); }
  ~HistoryFormView() {
    // The layout is torn down while the history list still exists, and gFe is still set for the
    // last reads. The base destructor then makes the same call again on a context that has already
    // been torn down.
    LO_DestroyDocumentLayout(&context);
    SHL_FreeList(&context);
  }
  // The entry is pushed before the load, so it is the current one while the page is laid out.
  // Going back is played the same way, by showing a record made from an older entry. The caller
  // keeps ownership of url.
  void Show(URLRecord* url, const char* html) {
    SHL_PushEntry(&context, SHL_EntryFromURL(&context, url, "t"));
    LoadRecord(url, {html});
  }
  void Open(const char* address, const char* html) {
    URLRecord* url = NET_AllocURLRecord(address, 0);
    Show(url, html);
    NET_ReleaseURLRecord(url);
  }
};

TEST(Forms, BackInHistoryValuesStayWhereIndexAndKindMatch) {
  HistoryFormView view;
  view.Open("http://host/f.html",
            "<FORM><INPUT NAME=a><INPUT TYPE=checkbox NAME=c><SELECT NAME=s><OPTION>x<OPTION>y</SELECT>"
            "<INPUT NAME=d VALUE=dd></FORM>");
  // Taken before the next page is opened, because the current entry changes with each Show.
  HistoryEntry* first = SHL_CurrentEntry(&view.context.history);
  view.fe.typed[view.Named("a")->form.valueIndex] = "typed";
  view.fe.typed[view.Named("d")->form.valueIndex] = "changed";
  // The checkbox and the list are changed in their values, as the test double can only "type" into
  // text fields.
  ValueOf(view.Named("c"))->toggle.checked = 1;
  LO_FieldValue* s = ValueOf(view.Named("s"));
  s->select.options[0].selected = 0;
  s->select.options[1].selected = 1;
  view.Open("http://host/other.html", "other");  // leaving reads the widgets
  EXPECT_GE(view.fe.destroys, 1);

  URLRecord* back = SHL_URLFromEntry(&view.context, first);
  // With nothing typed any more, the text found in the new page can only come from the saved
  // values.
  view.fe.typed.clear();
  // The fourth field became a checkbox meanwhile.
  view.Show(back,
            "<FORM><INPUT NAME=a><INPUT TYPE=checkbox NAME=c><SELECT NAME=s><OPTION>x<OPTION>y</SELECT>"
            "<INPUT TYPE=checkbox NAME=d></FORM>");
  NET_ReleaseURLRecord(back);
  EXPECT_STREQ(ValueOf(view.Named("a"))->text.current, "typed");
  EXPECT_TRUE(ValueOf(view.Named("c"))->toggle.checked);
  s = ValueOf(view.Named("s"));
  ASSERT_EQ(s->select.optionCount, 2);
  EXPECT_FALSE(s->select.options[0].selected);
  EXPECT_TRUE(s->select.options[1].selected);
  LO_FieldValue* d = ValueOf(view.Named("d"));
  // The value saved at this index was a text field, so it isn't applied. The checkbox starts from
  // its own defaults: off, with the value "on".
  EXPECT_EQ(d->type, LO_FIELD_CHECKBOX);
  EXPECT_FALSE(d->toggle.checked);
  EXPECT_STREQ(d->toggle.value, "on");
}

TEST(Forms, AFormInARelaidCellKeepsItsNumberAndValues) {
  FormView view;
  // The cell's content depends on the table's width, so it is laid out
  // again once the widths are known.
  view.Load(
      "<FORM NAME=one><INPUT NAME=a></FORM><TABLE WIDTH=80%><TR><TD>"
      "<FORM NAME=two><INPUT NAME=b><INPUT NAME=c></FORM></TD><TD WIDTH=50%>x</TD></TR></TABLE>"
      "<FORM NAME=three><INPUT NAME=d></FORM>");
  LO_PageState* page = view.Page();
  int forms = 0;
  for (LO_FormRecord* f = page->forms; f; f = f->next) ++forms;
  // A second pass over the cell must find the record of form two again; a new record for it would
  // make this 4.
  EXPECT_EQ(forms, 3);
  LO_Item* b = view.Named("b");
  LO_Item* d = view.Named("d");
  ASSERT_TRUE(b && d);
  EXPECT_EQ(b->form.formNumber, 2);
  EXPECT_EQ(d->form.formNumber, 3);
  // Value indexes run across the whole page: a is 0, b 1, c 2 and d 3. If the second pass took
  // fresh indexes for b and c, d would land beyond 3 and saved values would no longer match their
  // fields.
  EXPECT_EQ(b->form.valueIndex, 1);
  EXPECT_EQ(d->form.valueIndex, 3);
  EXPECT_EQ(LO_FormFieldCount(&view.context), 4);
  LO_FormRecord* two = LO_FormOfElement(&view.context, b);
  ASSERT_NE(two, nullptr);
  // The elements of the second pass replace those of the first; adding them would give 4.
  EXPECT_EQ(two->elementCount, 2);
}

}  // namespace
