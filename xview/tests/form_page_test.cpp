// A page with a form, as a user meets it: nginx serves it on loopback, the
// network library loads it into a document view hosted in a test shell
// under Xvfb, XTest types into its fields, ticks a box and presses Submit,
// and the submission reaches nginx, whose log holds the query.
#include "tests/support/nginx_fixture.h"
#include "tests/support/xprogram.h"
#include "xview/tests/xvfixture.h"

#include <functional>
#include <string>
#include <vector>

#include <X11/extensions/XTest.h>
#include <Xm/Label.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include "docscript/lkevent.h"
#include "layout/loform.h"
#include "layout/lointernal.h"
#include "layout/pa_parse.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/protocols/http.h"
#include "xview/xvclip.h"
#include "xview/xvform.h"
#include "xview/xvscroll.h"
#include "xview/xvselect.h"
#include "xview/xvtext.h"

namespace {
// Script events the view posts; one kind can be answered as cancelled, as a
// handler returning false would.
std::vector<std::string> gPosted;
// Type of the event to answer as cancelled. Zero lets events through, and a test that sets another
// value must put zero back, because the variable outlives the test.
uint32_t gCancelled = 0;
}  // namespace

extern "C" int __real__Z19lk_PostElementEventP11ViewContextP7LO_ItemP8lk_EventPFvS0_S2_jPviES5_(ViewContext*, LO_Item*,
                                                                                                lk_Event*,
                                                                                                lk_EventCompletion,
                                                                                                void*);
// The __wrap_ and __real_ prefixes belong to the linker's --wrap option: calls to the function
// from other objects arrive here, and the __real_ name reaches the true one. The rest is the
// mangled C++ name with its parameter types, so a change to the function's signature has to be
// repeated in both names and in the link option.
extern "C" int __wrap__Z19lk_PostElementEventP11ViewContextP7LO_ItemP8lk_EventPFvS0_S2_jPviES5_(
    ViewContext* c, LO_Item* element, lk_Event* e, lk_EventCompletion completion, void* closure) {
  if (e && e->type == gCancelled) {
    gPosted.push_back(std::string("cancelled ") + lk_EventName(e->type));
    // The type is copied out before the event is freed, because the completion still needs it. The
    // real function never sees a cancelled event, so freeing it falls to this branch.
    uint32_t type = e->type;
    free(e);
    if (completion) completion(c, element, type, closure, LK_EVENT_CANCEL);
    return 1;
  }
  // Recorded before the call, so that if the real function runs the completion at once and that
  // posts another event, the list still has them in order: click, then submit.
  if (e) gPosted.push_back(lk_EventName(e->type));
  return __real__Z19lk_PostElementEventP11ViewContextP7LO_ItemP8lk_EventPFvS0_S2_jPviES5_(c, element, e, completion,
                                                                                          closure);
}

namespace {

// Counts finished loads. Load compares it with the value from before it started, so it never needs
// resetting.
int gExits = 0;
void CountExit(URLRecord*, int32_t, ViewContext*) { ++gExits; }

// Takes data and keeps none of it: writes return 0 and the ready answer is 4096. It gives the
// reply to a submission a converter, so that load can finish without replacing the page.
NetStream* Discard(OutputFormat, void*, URLRecord*, ViewContext* context) {
  return NET_MakeStream(
      "discard", [](void*, const char*, int32_t) { return 0; }, [](void*) {}, [](void*, int) {},
      [](void*) { return 4096u; }, nullptr, context);
}

// Each test gets a fresh web server and a mapped view, but registers its own converters before
// calling Load, since SetUp leaves the registry empty. Fields are looked up by their HTML name and
// driven through their widgets.
class FormPage : public ::testing::Test {
 protected:
  void SetUp() override {
    s = xvtest::Server::Get("1024x768x24");
    ASSERT_TRUE(s);
    int event, error, major, minor;
    ASSERT_TRUE(XTestQueryExtension(s->display(), &event, &error, &major, &minor)) << "Xvfb lacks XTest";
    ASSERT_TRUE(nginx.Start({"access_log " + nginx.dir() + "/access.log;"})) << nginx.error();
    cvtest::WriteFile(nginx.root() + "/form.html",
                      "<HTML><BODY><P>Order <A HREF=\"other.html\">elsewhere</A></P>\n"
                      "<TABLE BORDER><TR><TD>table</TD><TD>cells</TD></TR></TABLE>\n"
                      "<FORM ACTION=\"/submit\" METHOD=GET>Name <INPUT NAME=who> "
                      "City <INPUT NAME=city VALUE=\"\"> <INPUT TYPE=checkbox NAME=gift VALUE=yes> "
                      "<INPUT TYPE=submit NAME=go VALUE=Send></FORM></BODY></HTML>\n");
    // A plain file is enough as the form's target: nginx ignores the query when it serves the file
    // but writes it to the log.
    cvtest::WriteFile(nginx.root() + "/submit", "thanks\n");
    NET_RegisterHTTPModule();
    NET_FreeConverterRegistry();
    c = xvtest::NewContext(s, VC_Browser, 600, 400);
    Widget scroller = fe_MakeDocumentView(c, reinterpret_cast<Widget>(c->feData->shell), "view");
    XtManageChild(scroller);
    XtRealizeWidget(reinterpret_cast<Widget>(c->feData->shell));
    fe_RealizeDocumentView(c);
    Widget shell = reinterpret_cast<Widget>(c->feData->shell);
    XtMapWidget(shell);
    // Mapping is asynchronous, and the XTest input goes to whatever is on the screen, so no test
    // may start before the shell is viewable.
    ASSERT_TRUE(cvtest::WaitUntil(
        [&] {
          s->Drain();
          XWindowAttributes a;
          return XGetWindowAttributes(s->display(), XtWindow(shell), &a) && a.map_state == IsViewable;
        },
        5000));
  }
  void TearDown() override {
    // The layout is destroyed first, while the context it belongs to still exists.
    LO_DestroyDocumentLayout(c);
    NET_FreeConverterRegistry();
    if (c) xvtest::FreeContext(c);
    nginx.Stop();
  }
  // Runs a load to its end through the network library's polls, handling
  // X events meanwhile.
  bool Load(const std::string& address) {
    // Read before the load begins, so an exit routine that runs inside NET_BeginURLLoad is counted
    // too.
    int before = gExits;
    URLRecord* url = NET_AllocURLRecord(address.c_str(), 0);
    NET_BeginURLLoad(url, FO_PRESENT, c, CountExit);
    bool ended = cvtest::WaitUntil(
        [&] {
          // Network and X events are served in turn, so the widgets are created and drawn while
          // the page is still arriving.
          NET_PollConnections(-1, 2);
          s->Drain();
          return gExits > before;
        },
        20000);
    // The load keeps the record it was given until its exit routine ran.
    if (ended) NET_ReleaseURLRecord(url);
    return ended;
  }
  // Returns the first element with this name in the order of the forms, or null if the page has no
  // state or no such field.
  LO_Item* Field(const char* name) {
    LO_PageState* page = LO_LookupPageState(c->documentId);
    for (LO_FormRecord* f = page ? page->forms : nullptr; f; f = f->next)
      for (int32_t i = 0; i < f->elementCount; ++i) {
        // The name is read through the text member for checkboxes and buttons as well, so the
        // lookup relies on those kinds keeping their name in the same place.
        auto* v = static_cast<LO_FieldValue*>(f->elements[i]->form.value);
        if (v->text.name && strcmp(v->text.name, name) == 0) return f->elements[i];
      }
    return nullptr;
  }
  // Null until the front end has attached its data to the field, so the tests assert the result
  // before using it.
  Widget WidgetOf(const char* name) {
    LO_Item* e = Field(name);
    auto* fd = e ? static_cast<fe_FormData*>(static_cast<LO_FieldValue*>(e->form.value)->feData) : nullptr;
    return fd ? fd->widget : nullptr;
  }
  void ClickOn(Widget w) {
    Position x = 0, y = 0;
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
    // XTest wants root window coordinates, so the widget's centre is translated. A widget of 120
    // by 30 at (40, 60) is clicked at (100, 75).
    XtTranslateCoords(w, static_cast<Position>(width / 2), static_cast<Position>(height / 2), &x, &y);
    Display* d = s->display();
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    // The fake events sit in the client's buffer until flushed; only then can Drain handle what
    // the server sends back.
    XFlush(d);
    s->Drain();
  }
  void Type(const char* text) {
    Display* d = s->display();
    for (const char* p = text; *p; ++p) {
      char key[2] = {*p, 0};
      // Works for characters that are their own keysym name, such as lower-case letters and
      // digits. A space or a punctuation mark has a longer name, and no Shift is pressed for
      // capitals.
      KeyCode code = XKeysymToKeycode(d, XStringToKeysym(key));
      XTestFakeKeyEvent(d, code, True, 0);
      XTestFakeKeyEvent(d, code, False, 0);
    }
    XFlush(d);
    s->Drain();
  }
  std::string FieldText(Widget w) {
    char* t = XmTextFieldGetString(w);
    std::string out = t ? t : "";
    XtFree(t);
    return out;
  }

  xvtest::Server* s = nullptr;
  ViewContext* c = nullptr;
  cvtest::Nginx nginx;
};

TEST_F(FormPage, TypedValuesReachTheServer) {
  NET_AddContentConverter("text/html", FO_PRESENT, nullptr, PARSE_HTMLConverter);
  NET_AddContentConverter("*", FO_PRESENT, nullptr, Discard);
  ASSERT_TRUE(Load(nginx.url() + "/form.html"));
  Widget who = WidgetOf("who"), city = WidgetOf("city"), gift = WidgetOf("gift"), go = WidgetOf("go");
  ASSERT_TRUE(who && city && gift && go);
  // Layout drew the elements: the widgets are placed and shown.
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        s->Drain();
        XWindowAttributes a;
        // The window is tested before its attributes are asked for, because a widget that is not
        // realized has none and the request would raise an X error.
        return XtIsManaged(who) && XtIsManaged(go) && XtWindow(go) &&
               XGetWindowAttributes(s->display(), XtWindow(go), &a) && a.map_state == IsViewable;
      },
      5000));
  ClickOn(who);
  Type("ann");
  ClickOn(city);
  Type("rome");
  ClickOn(gift);
  EXPECT_EQ(FieldText(who), "ann");
  EXPECT_EQ(FieldText(city), "rome");
  EXPECT_TRUE(XmToggleButtonGetState(gift));
  // Every label the form shows is its own text, never the widget's name.
  std::vector<std::string> named;
  std::function<void(Widget)> walk = [&](Widget w) {
    // XmIsLabel is also true of subclasses such as push buttons and toggles, so their texts are
    // checked as well.
    if (XtIsManaged(w) && XmIsLabel(w)) {
      XmString label = nullptr;
      XtVaGetValues(w, XmNlabelString, &label, nullptr);
      char* text = nullptr;
      // A Motif label without a labelString shows its widget's name, so equality here means that
      // the form code left the label unset.
      if (label && XmStringGetLtoR(label, XmFONTLIST_DEFAULT_TAG, &text) && text && strcmp(text, XtName(w)) == 0)
        named.push_back(XtName(w));
      XtFree(text);
      XmStringFree(label);
    }
    if (XtIsComposite(w)) {
      // The list returned for XmNchildren is the widget's own array, not a copy, so it is not
      // freed.
      WidgetList children = nullptr;
      Cardinal count = 0;
      XtVaGetValues(w, XmNchildren, &children, XmNnumChildren, &count, nullptr);
      for (Cardinal i = 0; i < count; ++i) walk(children[i]);
    }
  };
  walk(reinterpret_cast<Widget>(c->feData->drawingArea));
  // The message is built just when the check fails, and then the list has a first entry.
  EXPECT_TRUE(named.empty()) << named.front();
  size_t before = xvtest::doubles().opened.size();
  ClickOn(go);
  // Pressing the button starts no load here; the test double records the address the view asked to
  // open.
  ASSERT_EQ(xvtest::doubles().opened.size(), before + 1);
  std::string submitted = xvtest::doubles().opened.back();
  // The pairs follow the order of the fields in the page. The ticked box adds gift=yes, and the
  // pressed button sends its own go=Send.
  EXPECT_EQ(submitted, nginx.url() + "/submit?who=ann&city=rome&gift=yes&go=Send");
  // The window's load of that address goes out through the network library.
  ASSERT_TRUE(Load(submitted));
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] {
        // The log line can appear after the client has its reply, hence the wait. The space at the
        // end of the pattern closes the address, so a longer query would not match.
        return cvtest::ReadFile(nginx.dir() + "/access.log").find("GET /submit?who=ann&city=rome&gift=yes&go=Send ") !=
               std::string::npos;
      },
      5000))
      << cvtest::ReadFile(nginx.dir() + "/access.log");
}

// One page serves all three cases, since a submission is merely recorded. A cancelled click stops
// before the submit event is posted; a cancelled submit comes after an accepted click; with
// neither, both events are posted and one address is opened.
TEST_F(FormPage, ACancelledClickOrSubmitKeepsTheFormFromBeingSent) {
  NET_AddContentConverter("text/html", FO_PRESENT, nullptr, PARSE_HTMLConverter);
  ASSERT_TRUE(Load(nginx.url() + "/form.html"));
  Widget go = WidgetOf("go");
  ASSERT_TRUE(go);
  struct Case {
    uint32_t cancelled;
    bool sent;
    std::vector<std::string> posted;
  } cases[] = {
      {LK_CLICK, false, {"cancelled click"}},
      {LK_SUBMIT, false, {"click", "cancelled submit"}},
      {0, true, {"click", "submit"}},
  };
  for (const Case& k : cases) {
    gCancelled = k.cancelled;
    gPosted.clear();
    size_t before = xvtest::doubles().opened.size();
    // Runs the button's callbacks directly, without pointer events, so this test need not wait for
    // the widget to be on the screen.
    XtCallCallbacks(go, XmNactivateCallback, nullptr);
    EXPECT_EQ(xvtest::doubles().opened.size(), before + (k.sent ? 1 : 0)) << k.cancelled;
    EXPECT_EQ(gPosted, k.posted) << k.cancelled;
  }
  gCancelled = 0;
}

TEST_F(FormPage, KeysReachScriptsFirstAndACancelledKeydownKeepsTheCharacterOut) {
  cvtest::WriteFile(nginx.root() + "/keys.html",
                    "<FORM ACTION=/submit><INPUT NAME=t> <INPUT TYPE=password NAME=p MAXLENGTH=8></FORM>\n");
  NET_AddContentConverter("text/html", FO_PRESENT, nullptr, PARSE_HTMLConverter);
  ASSERT_TRUE(Load(nginx.url() + "/keys.html"));
  Widget t = WidgetOf("t"), p = WidgetOf("p");
  ASSERT_TRUE(t && p);
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        s->Drain();
        XWindowAttributes a;
        return XtWindow(p) && XGetWindowAttributes(s->display(), XtWindow(p), &a) && a.map_state == IsViewable;
      },
      5000));
  ClickOn(t);
  // Cleared after the click, so that events from the click and the focus change are not counted
  // with those of the keys.
  gPosted.clear();
  gCancelled = LK_KEYDOWN;
  Type("x");
  EXPECT_EQ(FieldText(t), "");
  // Cancelling the keydown does not suppress the keyup that follows it.
  EXPECT_EQ(gPosted, (std::vector<std::string>{"cancelled keydown", "keyup"}));
  gCancelled = 0;
  gPosted.clear();
  Type("ok");
  EXPECT_EQ(FieldText(t), "ok");
  EXPECT_EQ(gPosted, (std::vector<std::string>{"keydown", "keyup", "keydown", "keyup"}));
  // A password field typed into shows stars and keeps the typed text.
  ClickOn(p);
  Type("secret123");
  // Nine characters are typed into a field with MAXLENGTH 8: the last one is refused, which leaves
  // eight stars and "secret12".
  EXPECT_EQ(FieldText(p), "********");
  char* kept = fe_GetPasswordFieldValue(p);
  EXPECT_STREQ(kept, "secret12");
  // The password comes back as a copy that the caller must free.
  free(kept);
}

TEST_F(FormPage, CopyWithADocumentSelectionAndAFocusedFieldCopiesTheSelection) {
  cvtest::WriteFile(nginx.root() + "/pick.html", "<P>picked words</P><FORM><INPUT NAME=f VALUE=field></FORM>\n");
  NET_AddContentConverter("text/html", FO_PRESENT, nullptr, PARSE_HTMLConverter);
  ASSERT_TRUE(Load(nginx.url() + "/pick.html"));
  Widget f = WidgetOf("f");
  ASSERT_TRUE(f);
  LO_DocState* main = LO_MainDocState(c);
  ASSERT_NE(main, nullptr);
  LO_Item* text = nullptr;
  for (int32_t i = 0; i < LO_LineCount(main) && !text; ++i)
    for (LO_Item* e = LO_LineStart(main, i); e && !text; e = e->any.next)
      if (e->type == LO_TEXT) text = e;
  ASSERT_NE(text, nullptr);
  // The end position is inclusive: "picked words" has 12 characters, so the selection runs from 0
  // to 11.
  ASSERT_TRUE(LO_SetSelection(c, {text, 0}, {text, text->text.textLength - 1}, false));
  fe_OwnDocumentSelection(c, CurrentTime, false);
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        s->Drain();
        return XtIsManaged(f) && XtWindow(f);
      },
      5000));
  // Puts the keyboard focus in the field, so that the copy has two possible sources and must
  // choose the document's selection.
  XmProcessTraversal(f, XmTRAVERSE_CURRENT);
  s->Drain();
  fe_ClipboardCommand(c, nullptr, 1);
  ASSERT_NE(c->feData->clipboardText, nullptr);
  EXPECT_STREQ(c->feData->clipboardText, "picked words");
  EXPECT_EQ(fe_ClipboardText(), nullptr);  // the field's text was not taken
  // Ownership is given up for both values of the flag, so no selection still refers to this view
  // when its layout is destroyed.
  fe_DisownViewSelection(c, CurrentTime, true);
  fe_DisownViewSelection(c, CurrentTime, false);
}

TEST(FormBlur, BlurringTheWindowPostsItsBlurAndAnElementOnlyPromotesTheView) {
  xvtest::Server* s = xvtest::Server::Get("1024x768x24");
  ASSERT_TRUE(s);
  ViewContext* first = xvtest::NewContext(s, VC_Browser, 100, 100);
  ViewContext* second = xvtest::NewContext(s, VC_Browser, 100, 100);
  // A new context goes to the front of the live list. This is the starting order against which the
  // promotions below are seen.
  ASSERT_EQ(xvtest::doubles().live.front(), second);
  LO_Item element{};
  element.type = LO_FORM_ELE;
  gPosted.clear();
  // With an element, the view moves to the front and no event is posted.
  fe_BlurFormWidget(first, &element);
  EXPECT_EQ(xvtest::doubles().live.front(), first);
  EXPECT_TRUE(gPosted.empty());
  // A null element means the window itself: it is promoted in the same way, and its blur event is
  // posted as well.
  fe_BlurFormWidget(second, nullptr);
  EXPECT_EQ(xvtest::doubles().live.front(), second);
  EXPECT_EQ(gPosted, std::vector<std::string>{"blur"});
  gPosted.clear();
  fe_FocusFormWidget(first, nullptr);
  EXPECT_EQ(gPosted, std::vector<std::string>{"focus"});
  xvtest::FreeContext(second);
  xvtest::FreeContext(first);
}

}  // namespace
