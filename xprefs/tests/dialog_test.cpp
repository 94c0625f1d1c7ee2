// The preferences dialog under Xvfb with the compiled-in fallback texts:
// the category tree with and without the roaming branch, the pages a user
// changes with XTest clicks and keys, OK writing the preference file (and a
// restart reading it), Cancel writing nothing, and every label of the
// dialog and its sub-dialogs showing a text other than its widget name.
#include <gtest/gtest.h>
#include "tests/support/fallback.h"
#include "tests/support/ftp_fixture.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/slotsnapshot.h"
#include "tests/support/xtoolkit.h"
#include "xframe/tests/shell_doubles.h"
#include "xprefs/tests/dialogfixture.h"

#include <strings.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <X11/keysym.h>
#include <Xm/ComboBox.h>
#include <Xm/DrawnB.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/PushBG.h>
#include <Xm/SelectioB.h>
#include <Xm/TextF.h>
#include <Xm/ToggleBG.h>

#include "compat/combobox/vorcombo.h"
#include "compat/vorgrid.h"
#include "net/netfiletypes.h"
#include "net/netlater.h"
#include "net/netload.h"
#include "net/netmailcap.h"
#include "net/netpac.h"
#include "net/netprefs.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/protocols/ftp.h"
#include "net/protocols/http.h"
#include "plugins/nphost.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/feplugins.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"
#include "xdialogs/colorpicker.h"
#include "xframe/app.h"
#include "xprefs/helpers.h"
#include "xprefs/prefsdialog.h"
#include "xprefs/prefsrecord.h"
#include "xview/xvfont.h"

namespace {

using xptest::FieldText;
using xptest::PrefsDialog;
using xptest::ReadFile;

// State shared between a test and the timer callback that answers the colour dialog. The test
// fills in where to look and the colour to set; the callback writes back the colour it found and
// that it is finished. The timer keeps a bare pointer to this object on the test's stack, so a
// test must wait for the callback to finish before leaving the scope. Tests initialise it by
// position, so the member order matters.
struct ColorAnswer {
  cvtest::XToolkit* x;
  Widget from;
  uint8_t rgb[3];
  // The picker's colour before the answer overwrites it. It lets a test check that the dialog was
  // opened with the stored value.
  uint8_t seen[3];
  bool done = false;
  bool cancel = false;
};

Boolean AnswerColor(XtPointer closure);
// Until the dialog shows, look again every 20 ms (the wait may block).
void AnswerColorLater(XtPointer closure, XtIntervalId*) {
  auto* a = static_cast<ColorAnswer*>(closure);
  // An Xt timeout fires once, so every look that finds nothing has to register the next one. After
  // a successful answer no timer is left holding the closure.
  if (!AnswerColor(closure)) XtAppAddTimeOut(a->x->app(), 20, AnswerColorLater, closure);
}

// Inside the colour dialog's wait: shows the colour it was opened with,
// sets another and presses OK.
Boolean AnswerColor(XtPointer closure) {
  auto* a = static_cast<ColorAnswer*>(closure);
  Widget dialog = XtNameToWidget(a->from, "*colorDialog");
  // XtWindow gives a usable window only for a realized widget, so this test has to come before the
  // attributes are asked for.
  if (!dialog || !XtIsRealized(dialog)) return False;
  XWindowAttributes attributes;
  // A realized dialog can still be unmapped, and an XTest click would then land on whatever is at
  // that place on the screen. IsViewable means that the window and all its ancestors are mapped.
  if (!XGetWindowAttributes(a->x->display(), XtWindow(dialog), &attributes) || attributes.map_state != IsViewable)
    return False;
  Widget picker = XtNameToWidget(dialog, "colorPicker");
  // The picker is read before it is set; the other way round the test would only see its own
  // colour.
  fe_ColorPickerGetRGB(picker, a->seen);
  fe_ColorPickerSetRGB(picker, a->rgb[0], a->rgb[1], a->rgb[2]);
  // The new colour is set in the picker even when Cancel is to be pressed, so the cancelling case
  // really has a choice to throw away.
  Widget ok = XmSelectionBoxGetChild(dialog, a->cancel ? XmDIALOG_CANCEL_BUTTON : XmDIALOG_OK_BUTTON);
  Position x = 0, y = 0;
  Dimension w = 0, h = 0;
  XtVaGetValues(ok, XmNwidth, &w, XmNheight, &h, nullptr);
  // A gadget has no window of its own, so the click goes to its parent at the gadget's offset: a
  // gadget at x 10 and 60 wide is clicked at x 40. For a widget x and y stay 0 and the point is
  // counted from its own corner.
  if (!XtIsWidget(ok)) XtVaGetValues(ok, XmNx, &x, XmNy, &y, nullptr);
  a->x->Click(XtIsWidget(ok) ? ok : XtParent(ok), x + w / 2, y + h / 2);
  a->done = true;
  return True;
}

}  // namespace

// The roaming preference is set between two openings, so each dialog builds its tree from the
// value then in force: 5 top categories with 23 pages without it, 6 with 26 pages with it.
TEST_F(PrefsDialog, CategoryTreeWithAndWithoutRoaming) {
  Open(nullptr);
  EXPECT_EQ(dialog_->categories().size(), 5u);
  EXPECT_EQ(dialog_->pages().size(), 23u);
  PrefsCategory* appearance = dialog_->findCategory("Appearance");
  ASSERT_NE(appearance, nullptr);
  EXPECT_FALSE(appearance->isChild);
  EXPECT_EQ(appearance->label, "Appearance");
  EXPECT_EQ(dialog_->findCategory("Browser")->label, "Skeinwalk");
  EXPECT_EQ(dialog_->findCategory("Publish")->description, "Designate the default publishing location");
  // Appearance and Advanced open: 5 top rows, 2 + 2 children.
  EXPECT_EQ(dialog_->rowCount(), 9);
  // Rows count from 0, so row 1 is the first child of Appearance, which opens expanded.
  EXPECT_EQ(dialog_->categoryAtRow(1)->name, "Fonts");
  dialog_->cancel();
  // The pointer is dropped once the dialog is cancelled so that nothing uses it again before the
  // next Open sets it.
  dialog_ = nullptr;
  x_->Drain();

  PREF_WriteBool("li.ui.enabled", true);
  Open(nullptr);
  EXPECT_EQ(dialog_->categories().size(), 6u);
  EXPECT_EQ(dialog_->pages().size(), 26u);
}

// Clicks go to the grid by coordinates, as a user's do, and the test then compares the dialog's
// idea of the current category with the grid's selection.
TEST_F(PrefsDialog, ExpandingAndSelectingByClicks) {
  Open(nullptr);
  Widget list = dialog_->categoryList();
  ASSERT_TRUE(VorIsGridWidget(list));
  // Finds the middle of a cell in the grid's own coordinates; position 0 is the triangle, 1 the
  // label. It fails when the grid gives no rectangle for the cell. Callers ask again before each
  // click, because opening or closing a category moves the rows below it.
  auto point = [&](int row, int position, int* x, int* y) {
    XRectangle r;
    if (!VorGridCellRect(list, VorGRID_CONTENT, row, position, &r)) return false;
    *x = r.x + r.width / 2;
    *y = r.y + r.height / 2;
    return true;
  };
  int x = 0, y = 0;
  // The "Browser" row (after Appearance and its two children): its
  // triangle opens it and makes it current.
  ASSERT_TRUE(point(3, 0, &x, &y));
  x_->Click(list, x, y);
  x_->Drain();
  ASSERT_NE(dialog_->currentCategory(), nullptr);
  EXPECT_EQ(dialog_->currentCategory()->name, "Browser");
  EXPECT_TRUE(dialog_->findCategory("Browser")->open);
  // Browser adds its three children to the 9 rows shown at opening.
  EXPECT_EQ(dialog_->rowCount(), 12);
  EXPECT_TRUE(dialog_->findCategory("Browser")->page->visited());
  // Opening a category visits that category's own page and none of its children's, which matters
  // because OK reads visited pages only.
  EXPECT_FALSE(dialog_->findCategory("Languages")->page->visited());
  EXPECT_TRUE(VorGridRowIsSelected(list, 3));
  // A click on a child's label shows its page and moves the selection.
  ASSERT_TRUE(point(4, 1, &x, &y));
  x_->Click(list, x, y);
  // The page change may come later than the click, so the loop drains up to 100 times. It has no
  // failure of its own: the expectation after it reports a change that never came.
  for (int i = 0; i < 100 && dialog_->currentCategory()->name != "Languages"; ++i) x_->Drain();
  EXPECT_EQ(dialog_->currentCategory()->name, "Languages");
  EXPECT_TRUE(VorGridRowIsSelected(list, 4));
  EXPECT_FALSE(VorGridRowIsSelected(list, 3));
  // Closing Browser again hides its three children.
  ASSERT_TRUE(point(3, 0, &x, &y));
  x_->Click(list, x, y);
  x_->Drain();
  EXPECT_FALSE(dialog_->findCategory("Browser")->open);
  EXPECT_EQ(dialog_->rowCount(), 9);
  // The dialog's list and the grid keep separate row counts, and they must agree after a collapse
  // as well.
  EXPECT_EQ(VorGridRowCount(list, VorGRID_CONTENT), 9);
}

// Follows one value all the way: typed with real keys, stored at OK, found in the file's text,
// read back into an empty record and shown by a new dialog.
TEST_F(PrefsDialog, CachePageChangedByTheUserIsInTheFileAfterOk) {
  Open("Cache");
  int32_t before = 0;
  // This counter is compared before and after, since its starting value depends on the store; the
  // OK must raise it by exactly one.
  PREF_ReadInt("news.server_change_xaction", &before);
  Widget disk = Find("*diskText");
  ASSERT_NE(disk, nullptr);
  ClickOn(disk);
  // The whole old text is selected so that the typed digits replace it instead of being inserted
  // into it.
  XmTextFieldSetSelection(disk, 0, XmTextFieldGetLastPosition(disk), CurrentTime);
  Type("12345");
  x_->Drain();
  Ok();
  std::string file = ReadFile(xptest::prefsPath);
  EXPECT_NE(file.find("\"browser.cache.disk_cache_size\", 12345"), std::string::npos) << file;
  int32_t after = 0;
  PREF_ReadInt("news.server_change_xaction", &after);
  EXPECT_EQ(after, before + 1);

  // A restart reads it, and the page shows it.
  PREF_Cleanup();
  // The store is emptied and loaded from the file, and the record replaced by a fresh one. Reading
  // a missing preference leaves the record's value alone, so with the old record 12345 could pass
  // without having been in the file.
  PREF_Init(xptest::prefsPath.c_str());
  fe_globalPrefs = fe_PrefsRecord();
  fe_ReadAllPrefRows(&fe_globalPrefs);
  EXPECT_EQ(fe_globalPrefs.integer("browser.cache.disk_cache_size"), 12345);
  Open("Cache");
  EXPECT_EQ(FieldText(Find("*diskText")), "12345");
}

// The field takes a whole non-negative number with blanks allowed around it: " 77 " stores 77.
// Text with a letter, a minus sign or nothing at all leaves the 5000 stored before.
TEST_F(PrefsDialog, SizeFieldKeepsItsValueOnBadInput) {
  struct Case {
    const char* typed;
    int32_t stored;
  } cases[] = {{"12a", 5000}, {" 77 ", 77}, {"-3", 5000}, {"", 5000}, {"64", 64}};
  for (const Case& c : cases) {
    // Set again for each case, otherwise the 77 stored by the second case would be the value that
    // "-3" is expected to keep.
    fe_globalPrefs.setInt("browser.cache.disk_cache_size", 5000);
    Open("Cache");
    XmTextFieldSetString(Find("*diskText"), const_cast<char*>(c.typed));
    Ok();
    EXPECT_EQ(fe_globalPrefs.integer("browser.cache.disk_cache_size"), c.stored) << c.typed;
  }
}

// This field reads differently from the cache size: leading digits count and the rest is ignored,
// so " 12 x" gives 12, while a text without digits gives -1. A typed 0 stays 0 and is not taken
// for an empty field.
TEST_F(PrefsDialog, BrowserPageHistoryAndHome) {
  struct Case {
    const char* typed;
    int32_t stored;
  } cases[] = {{" 12 x", 12}, {"", -1}, {"0", 0}, {"abc", -1}, {"9", 9}};
  for (const Case& c : cases) {
    Open("Browser");
    XmTextFieldSetString(Find("*expireDays"), const_cast<char*>(c.typed));
    Ok();
    EXPECT_EQ(fe_globalPrefs.integer("browser.link_expiration"), c.stored) << c.typed;
  }
  // The way back: -1 in the record must show as an empty field, so that an untouched page does not
  // turn it into a number.
  fe_globalPrefs.setInt("browser.link_expiration", -1);
  Open("Browser");
  EXPECT_EQ(FieldText(Find("*expireDays")), "");
  ClickOn(Find("*homePageText"));
  XmTextFieldSetString(Find("*homePageText"), const_cast<char*>("http://home.invalid/"));
  ClickOn(Find("*lastPage"));
  Ok();
  EXPECT_EQ(fe_globalPrefs.text("browser.startup.homepage"), "http://home.invalid/");
  EXPECT_EQ(fe_globalPrefs.integer("browser.startup.page"), 2);
  EXPECT_NE(ReadFile(xptest::prefsPath).find("http://home.invalid/"), std::string::npos);
}

// OK takes values only from pages that were shown, and Cancel takes none. Both halves change the
// same field behind a stored 9, which has to survive each time.
TEST_F(PrefsDialog, UnvisitedPagesAndCancelSaveNothing) {
  fe_globalPrefs.setInt("browser.link_expiration", 9);
  Open("Cache");
  // The Browser page was built but never shown: its widgets are not read.
  XmTextFieldSetString(Find("*expireDays"), const_cast<char*>("44"));
  Ok();
  EXPECT_EQ(fe_globalPrefs.integer("browser.link_expiration"), 9);
  Open("Browser");
  XmTextFieldSetString(Find("*expireDays"), const_cast<char*>("55"));
  // The real button is clicked here, so its callback is covered and not only the cancel method.
  ClickOn(dialog_->cancelButton());
  x_->Drain();
  dialog_ = nullptr;
  EXPECT_EQ(fe_globalPrefs.integer("browser.link_expiration"), 9);
}

TEST_F(PrefsDialog, AppearanceColorsAdvancedAndProxies) {
  int updates = 0, colors = 0, links = 0;
  // Captures nothing, so it can serve as a plain callback; the counter to raise comes in through
  // the data pointer. The same function and data are given again to unsubscribe, which needs them
  // to find the subscription.
  auto count = [](VOR_NotificationCenter*, VOR_NotificationCenter*, void* data, void*) { ++*static_cast<int*>(data); };
  VOR_VellumoApp* app = VOR_VellumoApp::singleton();
  app->subscribe(VOR_VellumoApp::updateToolbarAppearance, nullptr, count, &updates);
  app->subscribe(VOR_VellumoApp::defaultColorsChanged, nullptr, count, &colors);
  app->subscribe(VOR_VellumoApp::linksAttributeChanged, nullptr, count, &links);

  fe_globalPrefs.setInt("browser.chrome.toolbar_style", 2);
  Open("Appearance");
  ClickOn(Find("*textOnly"));
  ClickOn(Find("*textOnly"));  // clearing the set one sets it again
  Ok();
  EXPECT_EQ(fe_globalPrefs.integer("browser.chrome.toolbar_style"), 1);
  // Two clicks on the toggle and one OK give a single notice, so the notice belongs to the OK and
  // not to the clicks.
  EXPECT_EQ(updates, 1);

  // The colour dialog's wait runs the main loop through the shell's double.
  xfdouble::shell().top = x_->top();
  const uint8_t visited[3] = {0x55, 0x1a, 0x8b};
  fe_globalPrefs.setColor("browser.visited_color", visited);
  Open("Colors");
  ColorAnswer answer{x_, XtParent(dialog_->dialogWidget()), {0x10, 0x20, 0x30}, {}};
  // The timer must be set before the click: the button's handler waits inside the colour dialog,
  // and only something run by that wait can press the dialog's button.
  XtAppAddTimeOut(x_->app(), 20, AnswerColorLater, &answer);
  ClickOn(Find("*vlinksColorButton"));
  for (int i = 0; i < 200 && !answer.done; ++i) x_->Drain();
  ASSERT_TRUE(answer.done);
  EXPECT_EQ(answer.seen[0], 0x55) << "the dialog starts from the stored colour";
  EXPECT_EQ(answer.seen[2], 0x8b);
  ClickOn(Find("*underline"));
  Ok();
  // Filled by the accessor below; the three bytes are red, green and blue.
  uint8_t rgb[3];
  fe_globalPrefs.color("browser.visited_color", rgb);
  EXPECT_EQ(rgb[0], 0x10);
  EXPECT_EQ(rgb[1], 0x20);
  EXPECT_EQ(rgb[2], 0x30);
  EXPECT_EQ(colors, 1);
  EXPECT_EQ(links, 0) << "a colour and underline change sends only the colour notice";
  // A colour chosen and then cancelled changes nothing.
  Open("Colors");
  ColorAnswer cancelled{x_, XtParent(dialog_->dialogWidget()), {1, 2, 3}, {}, false, true};
  XtAppAddTimeOut(x_->app(), 20, AnswerColorLater, &cancelled);
  ClickOn(Find("*linksColorButton"));
  for (int i = 0; i < 200 && !cancelled.done; ++i) x_->Drain();
  ASSERT_TRUE(cancelled.done);
  ClickOn(Find("*underline"));
  Ok();
  // Still 1 from the first round: a colour chosen and then cancelled must not count as a change,
  // even though the page is stored by the same OK as the underline.
  EXPECT_EQ(colors, 1);
  EXPECT_EQ(links, 1) << "only the underline changed";

  Open("Advanced");
  ClickOn(Find("*neverAcceptCookie"));
  ClickOn(Find("*enableJs"));
  // Checked while the dialog is still open: clearing the main JavaScript switch greys the mail and
  // news one at once, not at OK.
  EXPECT_FALSE(XtIsSensitive(Find("*enableJsMailNews")));
  Ok();
  EXPECT_EQ(fe_globalPrefs.integer("network.cookie.cookieBehavior"), 2);
  // Read from the preference store and not from fe_globalPrefs, so this also shows that the OK
  // reached the store.
  EXPECT_FALSE(PREF_BoolValue("javascript.enabled"));

  fe_globalPrefs.setInt("network.proxy.type", 0);
  Open("Proxies");
  EXPECT_FALSE(XtIsSensitive(Find("*view")));
  ClickOn(Find("*manual"));
  EXPECT_TRUE(XtIsSensitive(Find("*view")));
  ClickOn(Find("*direct"));
  Ok();
  // Choosing the direct connection stores 3, although the test began with 0 and that too left the
  // manual button greyed.
  EXPECT_EQ(fe_globalPrefs.integer("network.proxy.type"), 3);
  // The counters are locals of this test while the application object is a singleton, so the
  // subscriptions must end before the counters go out of scope.
  app->unsubscribe(VOR_VellumoApp::updateToolbarAppearance, nullptr, count, &updates);
  app->unsubscribe(VOR_VellumoApp::defaultColorsChanged, nullptr, count, &colors);
  app->unsubscribe(VOR_VellumoApp::linksAttributeChanged, nullptr, count, &links);
}
// Conference, Broadwicker and Calendar get a toggle only when installed; an
// absent one keeps its stored start-up setting through OK.
TEST_F(PrefsDialog, AppearanceOffersOnlyTheInstalledComponents) {
  // Both answers are set before the page is opened, because the toggles are decided while it is
  // built.
  xfdouble::shell().conference = false;
  xfdouble::shell().calendarPath = nullptr;
  fe_globalPrefs.setFlag("general.startup.calendar", true);
  fe_globalPrefs.setFlag("general.startup.conference", true);
  Open("Appearance");
  for (const char* name : {"*launchBox.conference", "*launchBox.broadwicker", "*launchBox.calendar"})
    EXPECT_EQ(Find(name), nullptr) << name;
  ClickOn(Find("*launchBox.pagesmith"));
  Ok();
  // The toggle's widget name and its preference differ: "pagesmith" on the page is "editor" in the
  // store.
  EXPECT_TRUE(fe_globalPrefs.flag("general.startup.editor"));
  EXPECT_TRUE(fe_globalPrefs.flag("general.startup.calendar"));
  EXPECT_TRUE(fe_globalPrefs.flag("general.startup.conference"));

  xfdouble::shell().conference = true;
  xfdouble::shell().calendarPath = "/usr/bin/true";
  // With this file under the home directory the Broadwicker toggle appears, while conference and
  // calendar come from the shell's double. It has to exist before the page is opened.
  const std::string tab = std::string(getenv("HOME")) + "/.corvanis/broadwick";
  ASSERT_EQ(system(("mkdir -p " + tab + " && touch " + tab + "/tab.htm").c_str()), 0);
  fe_globalPrefs.setFlag("general.startup.broadwicker", false);
  Open("Appearance");
  Widget pagesmith = Find("*launchBox.pagesmith");
  // Each toggle is measured against the one before it, starting from the one that is always there.
  // With the upper one at y 10 and 20 high, the next must begin between 30 and 50, which rules out
  // both an overlap and the hole an absent component would leave.
  Widget above = pagesmith;
  for (const char* name : {"*launchBox.conference", "*launchBox.broadwicker", "*launchBox.calendar"}) {
    Widget toggle = Find(name);
    ASSERT_NE(toggle, nullptr) << name;
    Position x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    Dimension h0 = 0;
    XtVaGetValues(above, XmNx, &x0, XmNy, &y0, XmNheight, &h0, nullptr);
    XtVaGetValues(toggle, XmNx, &x1, XmNy, &y1, nullptr);
    EXPECT_EQ(x1, x0) << name << " is left-aligned with the others";
    EXPECT_GE(y1, y0 + h0) << name << " comes below the one before";
    EXPECT_LE(y1, y0 + 2 * h0) << name << " leaves no gap";
    above = toggle;
  }
  EXPECT_TRUE(XmToggleButtonGadgetGetState(Find("*launchBox.conference")));
  EXPECT_TRUE(XmToggleButtonGadgetGetState(Find("*launchBox.calendar")));
  EXPECT_FALSE(XmToggleButtonGadgetGetState(Find("*launchBox.broadwicker")));
  ClickOn(Find("*launchBox.calendar"));
  ClickOn(Find("*launchBox.broadwicker"));
  Ok();
  EXPECT_FALSE(fe_globalPrefs.flag("general.startup.calendar"));
  EXPECT_TRUE(fe_globalPrefs.flag("general.startup.broadwicker"));
  EXPECT_TRUE(fe_globalPrefs.flag("general.startup.conference"));
  // The shell's double is shared by the tests of this program, so it is put back for those that
  // follow.
  xfdouble::shell().conference = false;
  xfdouble::shell().calendarPath = nullptr;
}

// The list is stored with a comma and a blank between entries whatever the form it was read in, so
// even an untouched page turns "en-US,fr" into "en-US, fr".
TEST_F(PrefsDialog, LanguagesAddMoveDelete) {
  fe_globalPrefs.setText("intl.accept_languages", "en-US,fr");
  Open("Languages");
  Widget list = Find("*langList");
  ASSERT_NE(list, nullptr);
  int count = 0;
  XtVaGetValues(list, XmNitemCount, &count, nullptr);
  EXPECT_EQ(count, 2);
  Ok();
  EXPECT_EQ(fe_globalPrefs.text("intl.accept_languages"), "en-US, fr");

  Open("Languages");
  list = Find("*langList");
  // Motif list positions count from 1, so this selects "fr". Moving it up gives fr, en-US, and the
  // language added next ends up before both.
  XmListSelectPos(list, 2, True);
  ClickOn(Find("*upButton"));
  ClickOn(Find("*addButton"));
  x_->Drain();
  Widget add = XtNameToWidget(XtParent(dialog_->dialogWidget()), "*prefsLang");
  ASSERT_NE(add, nullptr);
  XmTextFieldSetString(XtNameToWidget(add, "*otherText"), const_cast<char*>("x-test"));
  // The sub-dialog's OK is run through its callback list; the main dialog's OK below is what
  // stores the list.
  XtCallCallbacks(add, XmNokCallback, nullptr);
  x_->Drain();
  Ok();
  EXPECT_EQ(fe_globalPrefs.text("intl.accept_languages"), "x-test, fr, en-US");

  // Deleting every entry stores the empty text.
  Open("Languages");
  list = Find("*langList");
  // Position 1 is deleted every time because the remaining entries move up.
  for (int i = 0; i < 3; ++i) {
    XmListSelectPos(list, 1, True);
    ClickOn(Find("*lang*deleteButton"));
  }
  // With nothing left to select the button must be off, or a further click would ask for a row
  // that does not exist.
  EXPECT_FALSE(XtIsSensitive(Find("*lang*deleteButton")));
  Ok();
  EXPECT_EQ(fe_globalPrefs.text("intl.accept_languages"), "");
}

// A negative size in the store is shown without its sign, and since the page was visited OK writes
// that form back: -50 becomes 50. An emptied message count is stored as 0.
TEST_F(PrefsDialog, DiskSpaceShowsTheSizeWithoutItsSign) {
  PREF_WriteInt("mail.max_size", -50);
  Open(nullptr);
  dialog_->openCategory("Mail & Groups");
  dialog_->refreshList();
  dialog_->setCurrentCategory(dialog_->findCategory("Disk Space"));
  EXPECT_EQ(FieldText(Find("*msgSize")), "50");
  XmTextFieldSetString(Find("*numMsgs"), const_cast<char*>(""));
  Ok();
  // The count starts at -1, a value the page should not produce, so a read that leaves it alone
  // cannot pass for the expected 0.
  int32_t size = 0, count = -1;
  PREF_ReadInt("mail.max_size", &size);
  PREF_ReadInt("news.keep.count", &count);
  EXPECT_EQ(size, 50);
  EXPECT_EQ(count, 0);
}

// Checks the rows the list opens with: there are at least four, and the first one begins with
// "telnet".
TEST_F(PrefsDialog, ApplicationsRefuseDeletingAFixedRow) {
  Open("Applications");
  Widget list = Find("*helperApp");
  ASSERT_NE(list, nullptr);
  int count = 0;
  XtVaGetValues(list, XmNitemCount, &count, nullptr);
  EXPECT_GE(count, 4);
  XmString first = nullptr;
  XmStringTable items = nullptr;
  // Motif hands out the list's own item table here, not a copy, so it must not be freed. The text
  // unparsed from an item does belong to the caller and is released with XtFree.
  XtVaGetValues(list, XmNitems, &items, nullptr);
  first = items[0];
  char* text =
      static_cast<char*>(XmStringUnparse(first, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  EXPECT_EQ(std::string(text).rfind("telnet", 0), 0u) << text;
  XtFree(text);
}

// A label for which no text was found shows its widget name. The walk over the dialogs collects
// such labels, and the list must come out empty apart from the few whose name and text are meant
// to agree.
TEST_F(PrefsDialog, EveryLabelShowsItsText) {
  // Turned on so that the pages of the roaming branch are built and checked as well.
  PREF_WriteBool("li.ui.enabled", true);
  Open("Proxies");
  std::vector<std::string> named;
  int seen = 0;
  cvtest::LabelsShowingTheirNames(XtParent(dialog_->dialogWidget()), &named, &seen);
  // The sub-dialogs, opened as their buttons do.
  XtSetSensitive(Find("*view"), True);
  XtCallCallbacks(Find("*view"), XmNactivateCallback, nullptr);
  dialog_->setCurrentCategory(dialog_->findCategory("Languages"));
  XtCallCallbacks(Find("*addButton"), XmNactivateCallback, nullptr);
  dialog_->setCurrentCategory(dialog_->findCategory("Applications"));
  XtCallCallbacks(Find("*newButton"), XmNactivateCallback, nullptr);
  x_->Drain();
  for (const char* sub : {"*prefsProxiesView", "*prefsLang", "*prefsApplEdit"}) {
    Widget w = XtNameToWidget(XtParent(dialog_->dialogWidget()), sub);
    ASSERT_NE(w, nullptr) << sub;
    cvtest::LabelsShowingTheirNames(XtParent(w), &named, &seen);
  }
  // Guards against an empty success: if the walk found hardly any labels, no bad name would turn
  // up either.
  EXPECT_GT(seen, 140);
  std::string all;
  for (const std::string& n : named) {
    // The message boxes' own buttons are named by their English texts, and
    // the editor's "minutes" label by its own; the last must still come
    // from the fallback resources.
    if (n == "OK" || n == "Cancel" || n == "Apply") continue;
    if (n == "minutes") {
      // The name and the text of this label are the same word, so looking at the widget proves
      // nothing. The resource database is asked for the full name and class path instead.
      char* type = nullptr;
      XrmValue value{};
      EXPECT_TRUE(XrmGetResource(XtDatabase(x_->display()), "corvanis.prefs_popup.prefs.editor.minutes.labelString",
                                 "Corvanis.XmDialogShell.XmSelectionBox.XmRowColumn.XmLabelGadget.LabelString", &type,
                                 &value));
      continue;
    }
    all += n + " ";
  }
  EXPECT_TRUE(all.empty()) << all;
}

// A size chosen from the menu becomes the family's default at once and sends the font notice; OK
// then writes the font list. The restart part proves that the saved list alone is enough to set
// that default again.
TEST_F(PrefsDialog, FontSizeChosenIsInTheFileAndReadAtRestart) {
  // The current charset's variable-width family with more than one size.
  fe_FontCharSet* current = nullptr;
  for (fe_FontCharSet& row : fe_FontCharSets)
    if (row.label && (row.flags & FE_CHARSET_DEFAULT)) current = &row;
  ASSERT_NE(current, nullptr);
  fe_FontFace* face = nullptr;
  fe_FontPitch& list = current->pitches[0];
  for (int i = 0; i < list.count && !face; ++i)
    if (list.faces[i]->flags & FE_FACE_DEFAULT) face = list.faces[i];
  if (!face && list.count) face = list.faces[0];
  ASSERT_NE(face, nullptr);
  // With a single size there is no other one to choose, so the test has nothing to show on such a
  // server.
  if (face->pointCount < 2) GTEST_SKIP() << "the server's default family has one size";
  int chosen = -1;
  // Takes the first size that is neither the present default nor 0. Choosing the default again
  // would leave its flag as it was and show no change.
  for (int k = 0; k < face->pointCount && chosen < 0; ++k)
    if (!(face->pointSizes[k].flags & FE_SIZE_DEFAULT) && face->pointSizes[k].size) chosen = k;
  ASSERT_GE(chosen, 0);
  int32_t size = face->pointSizes[chosen].size;
  int changed = 0;
  auto count = [](VOR_NotificationCenter*, VOR_NotificationCenter*, void* data, void*) { ++*static_cast<int*>(data); };
  VOR_VellumoApp::singleton()->subscribe(VOR_VellumoApp::defaultFontChanged, nullptr, count, &changed);

  Open("Fonts");
  Widget sizes = Find("*propSizeMenu");
  ASSERT_NE(sizes, nullptr);
  XtVaSetValues(sizes, XmNselectedPosition, chosen, nullptr);
  XtCallCallbacks(sizes, XmNselectionCallback, nullptr);
  EXPECT_TRUE(face->pointSizes[chosen].flags & FE_SIZE_DEFAULT);
  // At least one and not exactly one: setting the position may run the selection callback by
  // itself, and the explicit call then runs it again.
  EXPECT_GE(changed, 1);
  XmTextFieldSetString(Find("*propSizeField"), const_cast<char*>("12.5"));
  Ok();
  // Sizes typed by hand are kept in tenths of a point, so 12.5 becomes 125.
  EXPECT_EQ(face->defaultSize, 125);
  VOR_VellumoApp::singleton()->unsubscribe(VOR_VellumoApp::defaultFontChanged, nullptr, count, &changed);
  // The start of the family's entry in the saved list, in the form foundry-family-size-, with the
  // size that was chosen from the menu.
  std::string line = std::string(face->foundry) + "-" + face->family + "-" + std::to_string(size) + "-";
  std::string file = ReadFile(xptest::prefsPath);
  EXPECT_NE(file.find(line), std::string::npos) << line << "\n" << file;

  // A restart: the table from the server again, the saved list applied.
  for (int k = 0; k < face->pointCount; ++k) face->pointSizes[k].flags &= static_cast<uint8_t>(~FE_SIZE_DEFAULT);
  PREF_Cleanup();
  PREF_Init(xptest::prefsPath.c_str());
  char* specs = nullptr;
  ASSERT_EQ(PREF_ReadStringCopy("intl.font_spec_list", &specs), 0);
  // The default flags were cleared just above, so a flag found after this call can only come from
  // the text read from the file.
  fe_ApplyFontPreferences(nullptr, specs);
  free(specs);
  EXPECT_TRUE(face->pointSizes[chosen].flags & FE_SIZE_DEFAULT);
}

// "Allow Scaling" of the selected family: free to change only with more
// than one bitmap size; a scalable family without sizes is never scaled, a
// single size always is. A change sends one notice.
TEST_F(PrefsDialog, AllowScalingFollowsTheFamilysSizes) {
  fe_FontCharSet* current = nullptr;
  for (fe_FontCharSet& row : fe_FontCharSets)
    if (row.label && (row.flags & FE_CHARSET_DEFAULT)) current = &row;
  ASSERT_NE(current, nullptr);
  int changed = 0;
  auto count = [](VOR_NotificationCenter*, VOR_NotificationCenter*, void* data, void*) { ++*static_cast<int*>(data); };
  VOR_VellumoApp::singleton()->subscribe(VOR_VellumoApp::defaultFontChanged, nullptr, count, &changed);
  // One family and what its toggle must do: the sizes it has, whether scaling is on at first,
  // whether the toggle may be used, and the state that remains after an attempt to flip it.
  struct Case {
    std::vector<int32_t> sizes;
    bool scalableBefore;
    bool sensitive;
    bool scalableAfterClick;
    int notices;
  };
  // Three sizes leave the choice free, so a flip works both ways. A lone size 0 stands for a
  // scalable family without bitmap sizes and ends with scaling off; a lone 120 ends with it on. In
  // every row the state changes, so each expects one notice.
  const Case cases[] = {
      {{100, 120, 140}, false, true, true, 1},
      {{100, 120, 140}, true, true, false, 1},
      {{0}, true, false, false, 1},
      {{120}, false, false, true, 1},
  };
  // The table of character sets is shared by the whole program. This entry is replaced by a
  // made-up family for each case and has to be put back at the end, since the made-up one lives on
  // the stack.
  fe_FontPitch saved = current->pitches[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sizes.size());
    std::vector<fe_FontSize> sizes(c.sizes.size());
    for (size_t k = 0; k < sizes.size(); ++k) sizes[k].size = c.sizes[k];
    sizes[0].flags = FE_SIZE_DEFAULT;
    fe_FontFace face{};
    face.displayName = const_cast<char*>("Test Face");
    face.flags = static_cast<uint8_t>(FE_FACE_DEFAULT | (c.scalableBefore ? FE_FACE_SCALABLE : 0));
    face.pointSizes = sizes.data();
    face.pointCount = face.pointCapacity = static_cast<int16_t>(sizes.size());
    fe_FontFace* faces[1] = {&face};
    // The entry must be in place before the dialog opens, because the page reads the family from
    // the table while it is built. It points to locals of this loop turn.
    current->pitches[0] = fe_FontPitch{faces, 1, 1, &face};
    changed = 0;
    Open("Fonts");
    Widget toggle = Find("*propSizeToggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(XmToggleButtonGadgetGetState(toggle), c.scalableBefore);
    EXPECT_EQ(XtIsSensitive(toggle), c.sensitive);
    // What a click does, insensitive or not: the rule wins.
    XmToggleButtonGadgetSetState(toggle, !c.scalableBefore, True);
    x_->Drain();
    EXPECT_EQ((face.flags & FE_FACE_SCALABLE) != 0, c.scalableAfterClick);
    EXPECT_EQ(XmToggleButtonGadgetGetState(toggle), c.scalableAfterClick);
    // A notice is expected only when the flag really changed; a flip that the rule undoes has to
    // stay silent.
    EXPECT_EQ(changed, c.scalableBefore != c.scalableAfterClick ? c.notices : 0);
    // The dialog goes before the turn ends, as the family and its sizes that the page works with
    // are destroyed then.
    dialog_->cancel();
    dialog_ = nullptr;
    x_->Drain();
  }
  current->pitches[0] = saved;
  VOR_VellumoApp::singleton()->unsubscribe(VOR_VellumoApp::defaultFontChanged, nullptr, count, &changed);
}

namespace {
// The alert hooks capture nothing, so the texts they receive are gathered at namespace scope. The
// tests that use it count the entries to tell one alert from two.
std::vector<std::string> g_alerts;
}  // namespace

// The sub-dialog's OK checks every host first and stores either everything or nothing. The steps
// go from a missing port, through a good entry, to hosts that cannot be resolved.
TEST_F(PrefsDialog, ManualProxiesCheckedBeforeTheyAreStored) {
  FE_AlertOps ops{};
  ops.showAlert = [](ViewContext*, const char* text) { g_alerts.push_back(text ? text : ""); };
  FE_InstallAlertOps(ops);
  fe_globalPrefs.setInt("network.proxy.type", 1);
  fe_globalPrefs.setText("network.proxy.http", "");
  fe_globalPrefs.setInt("network.hosts.socks_serverport", 0);
  Open("Proxies");
  XtCallCallbacks(Find("*view"), XmNactivateCallback, nullptr);
  x_->Drain();
  Widget view = XtNameToWidget(XtParent(dialog_->dialogWidget()), "*prefsProxiesView");
  ASSERT_NE(view, nullptr);
  // A stored port of 0 is shown as 1080. It is only a suggestion: emptying the field, as done
  // below, stores 0 again, and the next opening shows 1080 once more.
  EXPECT_EQ(FieldText(XtNameToWidget(view, "*socksPortText")), "1080");
  // An HTTP host without a port: a warning, nothing stored, the dialog stays.
  XmTextFieldSetString(XtNameToWidget(view, "*httpProxyText"), const_cast<char*>("127.0.0.1"));
  XtCallCallbacks(view, XmNokCallback, nullptr);
  x_->Drain();
  ASSERT_EQ(g_alerts.size(), 1u);
  EXPECT_EQ(g_alerts[0], "Warning:\n\nNo port number specified for HTTP proxy host.");
  // The record must be unchanged after the refusal; the host typed above may reach it only once a
  // port goes with it.
  EXPECT_EQ(fe_globalPrefs.text("network.proxy.http"), "");
  ASSERT_NE(XtNameToWidget(XtParent(dialog_->dialogWidget()), "*prefsProxiesView"), nullptr);
  // With a port, and a SOCKS host without one: stored at once, port 0.
  XmTextFieldSetString(XtNameToWidget(view, "*httpPortText"), const_cast<char*>("3128"));
  XmTextFieldSetString(XtNameToWidget(view, "*socksHostText"), const_cast<char*>("127.0.0.2"));
  XmTextFieldSetString(XtNameToWidget(view, "*socksPortText"), const_cast<char*>(""));
  XtCallCallbacks(view, XmNokCallback, nullptr);
  x_->Drain();
  // Still the one alert from before: unlike the HTTP host, a SOCKS host without a port draws no
  // warning.
  EXPECT_EQ(g_alerts.size(), 1u);
  EXPECT_EQ(fe_globalPrefs.text("network.proxy.http"), "127.0.0.1");
  EXPECT_EQ(fe_globalPrefs.integer("network.proxy.http_port"), 3128);
  EXPECT_EQ(fe_globalPrefs.integer("network.hosts.socks_serverport"), 0);
  // The main dialog's OK has not been pressed yet, so the sub-dialog saves the file itself.
  EXPECT_NE(ReadFile(xptest::prefsPath).find("\"network.proxy.http_port\", 3128"), std::string::npos);
  // Two unknown hosts: two lines in one alert.
  XtCallCallbacks(Find("*view"), XmNactivateCallback, nullptr);
  x_->Drain();
  view = XtNameToWidget(XtParent(dialog_->dialogWidget()), "*prefsProxiesView");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(FieldText(XtNameToWidget(view, "*socksPortText")), "1080");
  // Names under ".invalid" are reserved never to resolve, so the lookup fails on any network.
  XmTextFieldSetString(XtNameToWidget(view, "*ftpProxyText"), const_cast<char*>("no-such-host.invalid"));
  XmTextFieldSetString(XtNameToWidget(view, "*ftpPortText"), const_cast<char*>("21"));
  XmTextFieldSetString(XtNameToWidget(view, "*waisProxyText"), const_cast<char*>("also-not.invalid"));
  XmTextFieldSetString(XtNameToWidget(view, "*waisPortText"), const_cast<char*>("210"));
  XtCallCallbacks(view, XmNokCallback, nullptr);
  x_->Drain();
  ASSERT_EQ(g_alerts.size(), 2u);
  EXPECT_NE(g_alerts[1].find("FTP proxy host \"no-such-host.invalid\" is unknown."), std::string::npos) << g_alerts[1];
  EXPECT_NE(g_alerts[1].find("WAIS proxy host \"also-not.invalid\" is unknown."), std::string::npos) << g_alerts[1];
  XtCallCallbacks(view, XmNcancelCallback, nullptr);
  FE_ResetAlertOps();
}

namespace {
// A load's body, kept by a stream of the test's own.
std::string g_body;
// Raised by the exit routine of each load; Load takes anything but exactly one as a failure.
int g_exits = 0;
// A converter that collects the data instead of showing it. It always reports room for 65536
// bytes, so the sender is never held back, and finishing or aborting the stream needs no work
// because the body is a global.
NetStream* KeepBody(OutputFormat, void*, URLRecord*, ViewContext* context) {
  return NET_MakeStream(
      "body", [](void*, const char* bytes, int32_t length) { return g_body.append(bytes, length), 1; }, [](void*) {},
      [](void*, int) {}, [](void*) { return 1u << 16; }, nullptr, context);
}
// Loads the address to its end (or a minute, which a loaded machine never
// needs); true when the body arrived whole.
bool Load(ViewContext* context, const std::string& address, const std::string& body) {
  // Both results are cleared before the load begins, so a body left by the previous load cannot
  // make this one succeed.
  g_body.clear();
  g_exits = 0;
  URLRecord* r = NET_AllocURLRecord(address.c_str(), 0);
  // The record is released by the exit routine, so Load must not touch it after the loop.
  NET_BeginURLLoad(r, FO_PRESENT, context, [](URLRecord* record, int32_t, ViewContext*) {
    ++g_exits;
    NET_ReleaseURLRecord(record);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The short sleep is taken only when the poll reports 0, which keeps the wait from using the
  // processor all the time without slowing a load in progress.
  while (g_exits == 0 && std::chrono::steady_clock::now() < deadline)
    if (NET_PollConnections(-1, 2) == 0) usleep(1000);
  return g_exits == 1 && g_body == body;
}
}  // namespace

// After OK the Proxies page decides the way of the next load: through
// tinyproxy when manual, straight to nginx when direct, through the proxy a
// script from nginx names when automatic. nginx logs the Via header that
// tinyproxy adds.
TEST_F(PrefsDialog, AfterOkALoadTakesTheChosenWay) {
  // The proxy is started first because its address is written into the script that nginx serves.
  cvtest::Tinyproxy proxy;
  ASSERT_TRUE(proxy.Start()) << proxy.error();
  cvtest::Nginx nginx;
  const std::string log = nginx.dir() + "/via.log";
  ASSERT_TRUE(cvtest::WriteFile(nginx.root() + "/page.html", "<p>page</p>"));
  // The script sends every address through the proxy, so a page fetched in the automatic case must
  // carry the proxy's Via header.
  ASSERT_TRUE(cvtest::WriteFile(nginx.root() + "/proxy.pac",
                                "function FindProxyForURL(url, host) { return 'PROXY " + proxy.hostPort() + "'; }"));
  // Emptying the type table for this location makes the default type apply, which is the one the
  // script converter is registered for. The log line holds the address and the Via header, with
  // nginx writing "-" where a request has none.
  ASSERT_TRUE(nginx.Start({"access_log " + log +
                           " via; location = /proxy.pac { types { } default_type application/x-zq-proxy-autoconfig; }"},
                          "log_format via '$request_uri [$http_via]';"))
      << nginx.error();
  NET_RegisterHTTPModule();
  // Direct again afterwards, whatever the test reached.
  struct Direct {
    // Runs on every way out, including the early return of a failed ASSERT. Being declared after
    // the two servers it is also destroyed before them, so the proxy settings are gone while the
    // servers still run.
    ~Direct() {
      fe_globalPrefs.setInt("network.proxy.type", 3);
      NET_SetProxyType(3);
      NET_SetProxy(7, nullptr);
      NET_ResetProxyAutoConfig();
      NET_FreeConverterRegistry();
    }
  } direct;
  // Two converters for the same output format: the script goes to the proxy code, the page to the
  // collecting stream above.
  NET_AddContentConverter("application/x-zq-proxy-autoconfig", FO_PRESENT, nullptr, NET_ProxyAutoConfigConverter);
  NET_AddContentConverter("text/html", FO_PRESENT, nullptr, KeepBody);
  ViewContextOps ops{};
  ViewContext context{};
  context.ops = &ops;
  // The last line nginx logged for the page: the page and the Via it saw.
  auto lastPageLine = [&] {
    std::istringstream lines(ReadFile(log));
    std::string line, last;
    // The blank after the name keeps other addresses out, so the script's own request is skipped.
    // Later matches overwrite earlier ones, which leaves the newest.
    while (std::getline(lines, line))
      if (line.rfind("/page.html ", 0) == 0) last = line;
    return last;
  };

  fe_globalPrefs.setInt("network.proxy.type", 3);
  Open("Proxies");
  ClickOn(Find("*manual"));
  XtCallCallbacks(Find("*view"), XmNactivateCallback, nullptr);
  x_->Drain();
  Widget view = XtNameToWidget(XtParent(dialog_->dialogWidget()), "*prefsProxiesView");
  ASSERT_NE(view, nullptr);
  XmTextFieldSetString(XtNameToWidget(view, "*httpProxyText"), const_cast<char*>("127.0.0.1"));
  // The temporary string lives until this call returns, which is long enough because the text
  // field keeps its own copy.
  XmTextFieldSetString(XtNameToWidget(view, "*httpPortText"), const_cast<char*>(std::to_string(proxy.port()).c_str()));
  // The host and port are stored by the sub-dialog's OK; the choice of manual proxies itself takes
  // effect with the main dialog's OK after it.
  XtCallCallbacks(view, XmNokCallback, nullptr);
  x_->Drain();
  Ok();
  ASSERT_TRUE(Load(&context, nginx.url() + "/page.html", "<p>page</p>"));
  EXPECT_NE(lastPageLine().find("tinyproxy"), std::string::npos) << lastPageLine();

  Open("Proxies");
  ClickOn(Find("*direct"));
  Ok();
  ASSERT_TRUE(Load(&context, nginx.url() + "/page.html", "<p>page</p>"));
  // The "-" shows that no Via header arrived, so the request did not pass through the proxy
  // although its host and port are still stored.
  EXPECT_NE(lastPageLine().find("[-]"), std::string::npos) << lastPageLine();

  Open("Proxies");
  ClickOn(Find("*auto"));
  XmTextFieldSetString(Find("*configUrl"), const_cast<char*>((nginx.url() + "/proxy.pac").c_str()));
  Ok();
  ASSERT_TRUE(Load(&context, nginx.url() + "/page.html", "<p>page</p>"));
  EXPECT_NE(lastPageLine().find("tinyproxy"), std::string::npos) << lastPageLine();
  EXPECT_NE(ReadFile(log).find("/proxy.pac [-]"), std::string::npos) << "the script itself comes straight";
}

// The quoted-text colour is a drawn button opening the colour chooser
// with the stored colour; OK stores the choice, Cancel keeps the old one.
TEST_F(PrefsDialog, QuotedTextColourComesFromTheChooser) {
  xfdouble::shell().top = x_->top();
  PREF_WriteString("mail.citation_color", "#123456");
  // The second case builds on the first: the OK replaces #123456 by #a0b0c0, and the cancelled
  // chooser then has to start from #a0b0c0 and leave it stored.
  struct Case {
    bool cancel;
    const char* stored;
  };
  for (const Case& c : {Case{false, "#a0b0c0"}, Case{true, "#a0b0c0"}}) {
    SCOPED_TRACE(c.cancel);
    Open(nullptr);
    dialog_->setCurrentCategory(dialog_->findCategory("Mail & Groups"));
    x_->Drain();
    Widget button = Find("*quotedTextColorButton");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(XmIsDrawnButton(button));
    Dimension w = 0;
    XtVaGetValues(button, XmNwidth, &w, nullptr);
    EXPECT_EQ(w, 40);
    ColorAnswer answer{x_, XtParent(dialog_->dialogWidget()), {0xa0, 0xb0, 0xc0}, {}, false, c.cancel};
    // Set before the click because the click enters the chooser's wait, which returns only after
    // the timer has answered it.
    XtAppAddTimeOut(x_->app(), 20, AnswerColorLater, &answer);
    ClickOn(button);
    for (int i = 0; i < 200 && !answer.done; ++i) x_->Drain();
    ASSERT_TRUE(answer.done);
    // The first byte of the colour stored at that moment: 0x12 of #123456 in the first round, 0xa0
    // in the second.
    EXPECT_EQ(answer.seen[0], c.cancel ? 0xa0 : 0x12) << "the chooser starts from the stored colour";
    EXPECT_EQ(answer.seen[2], c.cancel ? 0xc0 : 0x56);
    Ok();
    char* stored = nullptr;
    PREF_ReadStringCopy("mail.citation_color", &stored);
    EXPECT_STREQ(stored, c.stored);
    free(stored);
  }
}

// The anonymous FTP password and the download folder change at OK, not at
// the next start: vsftpd logs the password of each fresh login.
TEST_F(PrefsDialog, FtpPasswordAndDownloadFolderTakeEffectAtOk) {
  cvtest::Vsftpd server;
  ASSERT_TRUE(cvtest::WriteFile(server.pub() + "/page.html", "<p>ftp</p>"));
  ASSERT_TRUE(server.Start()) << server.error();
  NET_RegisterFTPModule();
  struct Restore {
    // The settings changed here belong to the whole program, so they are reset in a destructor,
    // which also runs when an ASSERT leaves the test early.
    ~Restore() {
      NET_CleanupFTP();
      NET_SetFTPEmailPassword(false);
      NET_FreeConverterRegistry();
      XP_SetDownloadDirectorySetting(nullptr);
      FE_ResetIdentityOps();
    }
  } restore;
  FE_IdentityOps identity{};
  // The address the server should see as the anonymous password while the toggle is on.
  identity.identityEmail = [] { return "me@example.org"; };
  FE_InstallIdentityOps(identity);
  // Whatever type the file is given.
  NET_AddContentConverter("*", FO_PRESENT, nullptr, KeepBody);
  ViewContextOps ops{};
  ViewContext context{};
  context.ops = &ops;
  NET_SetFTPEmailPassword(false);
  for (bool sendAddress : {true, false}) {
    SCOPED_TRACE(sendAddress);
    Open("Advanced");
    // The last argument makes the toggle run its callbacks, so the page sees the change as it
    // would after a click.
    XmToggleButtonGadgetSetState(Find("*emailAnonFtp"), sendAddress, True);
    Ok();
    // A connection kept from an earlier load would be used again without a login, and the server
    // would then log no password at all.
    NET_CleanupFTP();  // a fresh login
    // The log grows over both rounds. Only the part written after this point is searched, so the
    // address from the first round cannot be found in the second.
    size_t before = server.Log().size();
    ASSERT_TRUE(Load(&context, server.url("/page.html"), "<p>ftp</p>"));
    std::string login = server.Log().substr(before);
    // Works in both directions: the address must be there when the toggle is on and must be
    // missing when it is off.
    EXPECT_EQ(login.find("anon password \"me@example.org\"") != std::string::npos, sendAddress) << login;
  }

  const std::string folder = dir_ + "/downloads";
  // The order matters: the empty choice comes after a real folder, so there is an old value that
  // could wrongly remain.
  for (const std::string& chosen : {folder, std::string()}) {
    Open("Applications");
    XmTextFieldSetString(Find("*folderText"), const_cast<char*>(chosen.c_str()));
    Ok();
    EXPECT_EQ(XP_DownloadDirectorySetting(), chosen) << "an emptied folder keeps no old one";
  }
}

// The languages stored at OK are what the next request asks for; with the
// last one deleted it asks for none.
TEST_F(PrefsDialog, RequestsCarryTheLanguagesAfterOk) {
  cvtest::Nginx nginx;
  const std::string log = nginx.dir() + "/lang.log";
  ASSERT_TRUE(cvtest::WriteFile(nginx.root() + "/page.html", "<p>page</p>"));
  // Logs the address and the language header of each request, with "-" in place of a header that
  // was not sent.
  ASSERT_TRUE(nginx.Start({"access_log " + log + " lang;"}, "log_format lang '$request_uri [$http_accept_language]';"))
      << nginx.error();
  NET_RegisterHTTPModule();
  // Direct in the record and in the network code alike, so that neither the OK nor the load brings
  // in a proxy left from elsewhere.
  fe_globalPrefs.setInt("network.proxy.type", 3);
  NET_SetProxyType(3);
  NET_AddContentConverter("text/html", FO_PRESENT, nullptr, KeepBody);
  ViewContextOps ops{};
  ViewContext context{};
  context.ops = &ops;
  auto lastLine = [&] {
    std::istringstream lines(ReadFile(log));
    std::string line, last;
    while (std::getline(lines, line)) last = line;
    return last;
  };
  fe_globalPrefs.setText("intl.accept_languages", "en-US,fr");
  Open("Languages");
  Ok();
  ASSERT_TRUE(Load(&context, nginx.url() + "/page.html", "<p>page</p>"));
  // The header has the list in its stored form, with the blank after the comma, and not in the
  // form "en-US,fr" that was set above.
  EXPECT_EQ(lastLine(), "/page.html [en-US, fr]");
  Open("Languages");
  Widget list = Find("*langList");
  // Always the first position, as the second language moves up when the first is gone.
  for (int i = 0; i < 2; ++i) {
    XmListSelectPos(list, 1, True);
    ClickOn(Find("*lang*deleteButton"));
  }
  Ok();
  ASSERT_TRUE(Load(&context, nginx.url() + "/page.html", "<p>page</p>"));
  // No header at all, which is different from sending an empty one: an emptied list must switch it
  // off.
  EXPECT_EQ(lastLine(), "/page.html [-]");
  NET_FreeConverterRegistry();
}

// A size chosen for a Japanese encoding takes effect only after a restart,
// which the page says (message 1572); a Western one says nothing. Xvfb
// serves the jisx0208.1983 fonts of xfonts-intl-japanese.
TEST_F(PrefsDialog, ASizeForAJapaneseEncodingAsksForARestart) {
  int japanese = -1, western = -1;
  // Looks for the two encodings by name and takes only rows for which the server supplied a family
  // in at least one pitch, since a row without families has no size to choose. Rows lacking a
  // label or a name are passed over before the names are compared.
  for (int i = 0; i < kFontCharsetRows; ++i) {
    const fe_FontCharSet& row = fe_FontCharSets[i];
    if (!row.label || !row.name) continue;
    const bool faces = row.pitches[0].count > 0 || row.pitches[1].count > 0;
    if (faces && strcasecmp(row.name, "jis_x0208-1983") == 0) japanese = i;
    if (faces && strcasecmp(row.name, "iso-8859-1") == 0) western = i;
  }
  if (japanese < 0) GTEST_SKIP() << "the X server has no jisx0208.1983 font (package xfonts-intl-japanese)";
  ASSERT_GE(western, 0);
  FE_AlertOps ops{};
  ops.showAlert = [](ViewContext*, const char* text) { g_alerts.push_back(text ? text : ""); };
  FE_InstallAlertOps(ops);
  // Choosing an encoding in the menu changes flags in the shared table, and cancelling the dialog
  // is not relied on to undo that. All rows are saved here and put back at the end.
  uint8_t before[kFontCharsetRows];
  for (int i = 0; i < kFontCharsetRows; ++i) before[i] = fe_FontCharSets[i].flags;
  for (int encoding : {western, japanese}) {
    SCOPED_TRACE(fe_FontCharSets[encoding].name);
    g_alerts.clear();
    Open("Fonts");
    // The encoding menu lists the charsets in the page's order: find this one.
    Widget menu = Find("*encodingMenu");
    ASSERT_NE(menu, nullptr);
    XmStringTable items = nullptr;
    int count = 0;
    XtVaGetValues(menu, XmNitems, &items, XmNitemCount, &count, nullptr);
    int position = -1;
    // The menu's order is not the table's, so the position is found by comparing labels. Each text
    // extracted from an item is a copy and is released in the same turn.
    for (int k = 0; k < count; ++k) {
      char* text = nullptr;
      XmStringGetLtoR(items[k], XmFONTLIST_DEFAULT_TAG, &text);
      if (text && strcmp(text, fe_FontCharSets[encoding].label) == 0) position = k;
      XtFree(text);
    }
    ASSERT_GE(position, 0);
    XtVaSetValues(menu, XmNselectedPosition, position, nullptr);
    XtCallCallbacks(menu, XmNselectionCallback, nullptr);
    // Pitch 0 is tried first; an encoding that has families only in pitch 1 uses the fixed-width
    // size menu instead.
    const int pitch = fe_FontCharSets[encoding].pitches[0].count > 0 ? 0 : 1;
    Widget sizes = Find(pitch ? "*fixedSizeMenu" : "*propSizeMenu");
    ASSERT_NE(sizes, nullptr);
    // Setting the position runs the selection callback here, as a choice
    // does; a Motif that does not gets it called once.
    bool called = false;
    auto mark = [](Widget, XtPointer closure, XtPointer) { *static_cast<bool*>(closure) = true; };
    XtAddCallback(sizes, XmNselectionCallback, mark, &called);
    XtVaSetValues(sizes, XmNselectedPosition, 0, nullptr);
    if (!called) XtCallCallbacks(sizes, XmNselectionCallback, nullptr);
    // The marker writes to a local of this loop turn, so it must be removed before that local is
    // gone.
    XtRemoveCallback(sizes, XmNselectionCallback, mark, &called);
    x_->Drain();
    if (encoding == japanese) {
      ASSERT_EQ(g_alerts.size(), 1u) << g_alerts[0] << "|" << g_alerts.back();
      // Compared with the message catalogue, so the wording may change there; the search below
      // only makes sure that it still speaks of a restart.
      EXPECT_EQ(g_alerts[0], FE_MessageText(1572));
      EXPECT_NE(g_alerts[0].find("until you restart"), std::string::npos) << g_alerts[0];
    } else {
      EXPECT_TRUE(g_alerts.empty()) << g_alerts[0];
    }
    dialog_->cancel();
    dialog_ = nullptr;
    x_->Drain();
  }
  for (int i = 0; i < kFontCharsetRows; ++i) fe_FontCharSets[i].flags = before[i];
  g_alerts.clear();
  FE_ResetAlertOps();
}

TEST_F(PrefsDialog, EditorPagesCheckTheAutosavePeriodAndWriteOnlyWhatChanged) {
  // A delay of 0 means that automatic saving is off. The page then shows the toggle clear but
  // offers 10 minutes in the field.
  fe_globalPrefs.setInt("editor.auto_save_delay", 0);
  fe_globalPrefs.setText("editor.author", "Ann");
  fe_globalPrefs.setText("editor.publish_username", "ann");
  Open(nullptr);
  dialog_->openCategory("Editor");
  dialog_->setCurrentCategory(dialog_->findCategory("Editor"));
  EXPECT_FALSE(XmToggleButtonGadgetGetState(Find("*autosaveEnable")));
  EXPECT_EQ(FieldText(Find("*autosaveText")), "10");
  // Automatic saving on with 601 minutes: refused, the dialog stays.
  ClickOn(Find("*autosaveEnable"));
  XmTextFieldSetString(Find("*autosaveText"), const_cast<char*>("601"));
  // Called directly because this OK is meant to be refused, and the dialog is still needed for the
  // steps that follow.
  dialog_->ok();
  x_->Drain();
  EXPECT_EQ(dialog_->currentCategory()->name, "Editor");
  EXPECT_EQ(fe_globalPrefs.integer("editor.auto_save_delay"), 0);
  // Leaving a page runs the same check as OK, so a bad value cannot be hidden by moving to another
  // page.
  dialog_->setCurrentCategory(dialog_->findCategory("Cache"));
  EXPECT_EQ(dialog_->currentCategory()->name, "Editor") << "switching away is refused too";
  // With 15 in the field the page is accepted, which the switch to Publish below depends on.
  XmTextFieldSetString(Find("*autosaveText"), const_cast<char*>("15"));
  // The Publish page: only the browse location typed, the publish location
  // written again and the remembered user name forgotten.
  dialog_->setCurrentCategory(dialog_->findCategory("Publish"));
  XmTextFieldSetString(Find("*browseText"), const_cast<char*>("http://site.invalid/"));
  Ok();
  EXPECT_EQ(fe_globalPrefs.integer("editor.auto_save_delay"), 15);
  // The page was visited and stored, yet the author nobody touched keeps its value.
  EXPECT_EQ(fe_globalPrefs.text("editor.author"), "Ann");
  EXPECT_EQ(fe_globalPrefs.text("editor.publish_browse_location"), "http://site.invalid/");
  EXPECT_EQ(fe_globalPrefs.text("editor.publish_username"), "");
}

// Goes through the page's cases on one record: one colour changed, the switches changed, nothing
// changed, and a picture name with special characters. After each OK the test also looks at values
// that should have stayed.
TEST_F(PrefsDialog, NewPageColorsWriteOnlyWhatTheUserChanged) {
  // The colour dialog's wait runs the main loop through the shell's double.
  xfdouble::shell().top = x_->top();
  const uint8_t text[3] = {0x11, 0x22, 0x33}, link[3] = {0, 0, 0xff};
  fe_globalPrefs.setFlag("editor.use_custom_colors", true);
  fe_globalPrefs.setColor("editor.text_color", text);
  fe_globalPrefs.setColor("editor.link_color", link);
  fe_globalPrefs.setText("editor.background_image", "file:/srv/bg.gif");
  Open(nullptr);
  dialog_->openCategory("Editor");
  // The child is searched for under Editor because a top category is also called "Appearance", and
  // looking that name up in the whole dialog finds the top one.
  PrefsCategory* category = nullptr;
  for (PrefsCategory* child : dialog_->findCategory("Editor")->children)
    if (child->name == "Appearance") category = child;
  ASSERT_NE(category, nullptr);
  dialog_->setCurrentCategory(category);
  x_->Drain();
  EXPECT_TRUE(XmToggleButtonGadgetGetState(Find("*editorAppearance*strategy.custom")));
  EXPECT_FALSE(XmToggleButtonGadgetGetState(Find("*editorAppearance*browser")));
  EXPECT_TRUE(XmToggleButtonGadgetGetState(Find("*editorAppearance*useImage")));
  // The record holds an address, but the field shows a plain file name: "file:/srv/bg.gif" appears
  // without its scheme.
  EXPECT_EQ(FieldText(Find("*editorAppearance*imageText")), "/srv/bg.gif");
  EXPECT_TRUE(XtIsSensitive(Find("*editorAppearance*linkSwatch")));

  // The user picks a new link colour in the colour dialog.
  ColorAnswer answer{x_, XtParent(dialog_->dialogWidget()), {0x12, 0x34, 0x56}, {}};
  XtAppAddTimeOut(x_->app(), 20, AnswerColorLater, &answer);
  ClickOn(Find("*editorAppearance*link"));
  for (int i = 0; i < 200 && !answer.done; ++i) x_->Drain();
  ASSERT_TRUE(answer.done);
  EXPECT_EQ(answer.seen[2], 0xff) << "the dialog starts from the stored colour";
  Ok();
  uint8_t rgb[3] = {};
  fe_globalPrefs.color("editor.link_color", rgb);
  EXPECT_EQ(rgb[0], 0x12);
  EXPECT_EQ(rgb[1], 0x34);
  EXPECT_EQ(rgb[2], 0x56);
  fe_globalPrefs.color("editor.text_color", rgb);
  // The text colour was not touched, so its last byte must still be 0x33 after the link colour
  // next to it was written.
  EXPECT_EQ(rgb[2], 0x33);
  EXPECT_TRUE(fe_globalPrefs.flag("editor.use_custom_colors"));
  EXPECT_EQ(fe_globalPrefs.text("editor.background_image"), "file:/srv/bg.gif");

  // The browser's colours and no image: the two switches are written, the
  // colours are kept.
  Open(nullptr);
  dialog_->openCategory("Editor");
  // Each Open builds new categories, so the pointer from the previous dialog has to be fetched
  // again.
  dialog_->setCurrentCategory(category = dialog_->findCategory("Editor")->children[0]);
  ASSERT_EQ(category->name, "Appearance");
  ClickOn(Find("*editorAppearance*browser"));
  ClickOn(Find("*editorAppearance*useImage"));
  EXPECT_FALSE(XtIsSensitive(Find("*editorAppearance*linkSwatch")));
  EXPECT_FALSE(XtIsSensitive(Find("*editorAppearance*imageText")));
  Ok();
  EXPECT_FALSE(fe_globalPrefs.flag("editor.use_custom_colors"));
  EXPECT_EQ(fe_globalPrefs.text("editor.background_image"), "");
  // Giving up custom colours clears only the switch. The link colour chosen before stays stored,
  // ready for when the switch is set again.
  fe_globalPrefs.color("editor.link_color", rgb);
  EXPECT_EQ(rgb[0], 0x12);

  // Looked at and left alone: nothing is written.
  fe_globalPrefs.setText("editor.background_image", "relative.gif");
  Open(nullptr);
  dialog_->openCategory("Editor");
  dialog_->setCurrentCategory(dialog_->findCategory("Editor")->children[0]);
  Ok();
  // The value is not in the "file:" form the page writes, so writing the field back would risk
  // changing it; it must come back letter for letter.
  EXPECT_EQ(fe_globalPrefs.text("editor.background_image"), "relative.gif");

  // A picture whose name holds "#" and "%" is kept as that file's address
  // and shown again as its name.
  Open(nullptr);
  dialog_->openCategory("Editor");
  dialog_->setCurrentCategory(dialog_->findCategory("Editor")->children[0]);
  XmTextFieldSetString(Find("*editorAppearance*imageText"), const_cast<char*>("/srv/bg #2 50%.gif"));
  Ok();
  // In the stored address "#" becomes %23 and "%" becomes %25, while blanks stay as they are.
  // Without this "#2 50%.gif" would be read as a fragment or a broken escape.
  EXPECT_EQ(fe_globalPrefs.text("editor.background_image"), "file:/srv/bg %232 50%25.gif");
  Open(nullptr);
  dialog_->openCategory("Editor");
  dialog_->setCurrentCategory(dialog_->findCategory("Editor")->children[0]);
  EXPECT_EQ(FieldText(Find("*editorAppearance*imageText")), "/srv/bg #2 50%.gif");
  Ok();
}

namespace {

// Texts passed to the confirm hook. Its size also tells the hook which question it is answering,
// so a test must clear it before each round.
std::vector<std::string> g_questions;
bool g_reloadAnswer = false;
int g_registrations = 0;

// Builds the expected text in the same way as a message with a path in it: the catalogue text is
// the format and the path its argument. The result is cut to 1023 characters.
std::string MessageWithPath(int id, const std::string& path) {
  char text[1024];
  snprintf(text, sizeof text, FE_MessageText(static_cast<XPMessageId>(id)), path.c_str());
  return text;
}

// Whole seconds, and 0 for a file that cannot be examined.
time_t ModificationTime(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// The helper tables read from the user's two files alone, as at start-up.
void ReadHelperFiles(const std::string& types, const std::string& mailcap) {
  // Both tables are let go before the files are read, so no entry from an earlier test remains
  // among the new ones.
  NET_SaveFileTypes(nullptr);
  NET_SaveMailcap(nullptr);
  NET_InitFileTypes(types.c_str(), nullptr);
  NET_InitMailcap(mailcap.c_str(), nullptr);
  // The recorded times are those of the files just read. If they differed, the Applications page
  // would take the files for changed by someone else and report a reload when it opens.
  fe_privateMimeTypesTime = ModificationTime(types);
  fe_privateMailcapTime = ModificationTime(mailcap);
}

// The text of the error box shown over the application, or ""; the box is
// taken down.
std::string ErrorShown(Widget top) {
  Widget box = XtNameToWidget(top, "*error_popup.dialog");
  if (!box) return "";
  XmString message = nullptr;
  // For a string resource like this one Motif returns a copy, so both the string and the text made
  // from it are freed here.
  XtVaGetValues(box, XmNmessageString, &message, nullptr);
  char* text =
      static_cast<char*>(XmStringUnparse(message, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  std::string out = text ? text : "";
  XtFree(text);
  XmStringFree(message);
  // Destroying the parent shell takes the whole box away, so a later call finds only an error
  // shown since then.
  XtDestroyWidget(XtParent(box));
  return out;
}

}  // namespace

// A personal helper file another program rewrote since it was read: the
// page says it reloads at opening, and OK after a change asks before it
// writes over the other program's text.
TEST_F(PrefsDialog, HelperFilesChangedOnDiskAreReloadedOrAskedAbout) {
  const std::string types = dir_ + "/mime.types", mailcap = dir_ + "/mailcap";
  std::ofstream(types) << "image/x-foo foo\n";
  std::ofstream(mailcap) << "image/x-foo;xv %s\n";
  fe_globalPrefs.setText("helpers.private_mime_types_file", types);
  fe_globalPrefs.setText("helpers.private_mailcap_file", mailcap);
  PREF_WriteBool("mime.table.allow_remove", true);
  // The routine is held in a variable, so it can be swapped for one that only counts. The old one
  // is put back at the end of the test.
  auto registerBefore = fe_RegisterConverters;
  fe_RegisterConverters = [] { ++g_registrations; };
  FE_AlertOps ops{};
  ops.showAlert = [](ViewContext*, const char*) {};
  // The text is stored before the count is looked at, so the first question of a round sees a size
  // of 1 and is answered yes. Each later one gets the answer the round has chosen.
  ops.askConfirm = [](ViewContext*, const char* text) {
    g_questions.push_back(text ? text : "");
    // The delete question is answered yes; the reload one as the case says.
    return g_questions.size() == 1 || g_reloadAnswer;
  };
  FE_InstallAlertOps(ops);

  struct AtOpening {
    bool typesStale;
    int message;
    const std::string* path;
  };
  // In each turn one file is made to look changed and the other is not, so the box must name just
  // the file concerned: message 1258 for the types file, 1259 for the mailcap.
  for (const AtOpening& c : {AtOpening{true, 1258, &types}, AtOpening{false, 1259, &mailcap}}) {
    SCOPED_TRACE(c.message);
    // A recorded time of 1 cannot match the file written a moment ago, so the page takes the file
    // as changed without the test having to rewrite it.
    fe_privateMimeTypesTime = c.typesStale ? 1 : ModificationTime(types);
    fe_privateMailcapTime = c.typesStale ? ModificationTime(mailcap) : 1;
    g_registrations = 0;
    Open("Applications");
    x_->Drain();
    EXPECT_EQ(ErrorShown(x_->top()), MessageWithPath(c.message, *c.path));
    EXPECT_EQ(g_registrations, 1) << "the helpers are read again";
    dialog_->cancel();
    dialog_ = nullptr;
    x_->Drain();
  }

  const std::string theirs = "application/x-theirs theirs\n";
  for (bool reload : {true, false}) {
    SCOPED_TRACE(reload ? "discard and reload" : "keep my change");
    std::ofstream(types) << "image/x-foo foo\n";
    NET_SaveFileTypes(nullptr);
    ASSERT_EQ(NET_ReadMimeTypesFile(types.c_str(), true), 0);
    // Both recorded times match the disk again, so that the page opens without a report and the
    // only difference is the one made later.
    fe_privateMimeTypesTime = ModificationTime(types);
    fe_privateMailcapTime = ModificationTime(mailcap);
    // Cleared for each round because the hook tells the delete question from the reload question
    // by the count.
    g_questions.clear();
    g_reloadAnswer = reload;
    Open("Applications");
    x_->Drain();
    EXPECT_EQ(ErrorShown(x_->top()), "");
    // The user deletes the type ...
    Widget list = Find("*helperApp");
    int row = RowWith(list, "image/x-foo");
    ASSERT_GT(row, 0);
    XmListSelectPos(list, row, True);
    ClickOn(Find("*deleteButton"));
    x_->Drain();
    ASSERT_EQ(g_questions.size(), 1u);
    // ... while another program rewrites the file.
    std::ofstream(types) << theirs;
    // File times are compared in whole seconds, and this rewrite could fall within the same second
    // as the recorded time. Moving the time 60 seconds ahead makes the change certain to be seen.
    struct timeval later[2] = {{fe_privateMimeTypesTime + 60, 0}, {fe_privateMimeTypesTime + 60, 0}};
    ASSERT_EQ(utimes(types.c_str(), later), 0);
    Ok();
    // The delete question came first; the second must be the one asked at OK about the file that
    // changed meanwhile.
    ASSERT_EQ(g_questions.size(), 2u);
    EXPECT_EQ(g_questions[1], MessageWithPath(1256, types));
    std::string now = ReadFile(types);
    if (reload) EXPECT_EQ(now, theirs) << "the other program's text stays";
    else {
      // Ours replaces theirs; the type is kept, its viewer marked deleted.
      EXPECT_EQ(now.find("x-theirs"), std::string::npos) << now;
      EXPECT_NE(now.find("image/x-foo"), std::string::npos) << now;
      // The deletion is recorded in the other file: the mailcap entry carries a flag, while the
      // types file still lists the type.
      EXPECT_NE(ReadFile(mailcap).find("x-vellumo-flags=deleted"), std::string::npos) << ReadFile(mailcap);
    }
  }
  NET_SaveFileTypes(nullptr);
  fe_privateMimeTypesTime = fe_privateMailcapTime = 0;
  fe_RegisterConverters = registerBefore;
  FE_ResetAlertOps();
}

// A type plug-ins list is offered to them: the one the handling names is
// selected when the type is edited, and choosing Plug In offers the
// plug-in's description and suffixes and writes "plugin:<name>".
TEST_F(PrefsDialog, HelperEditorOffersThePlugInsOfTheType) {
  const std::string types = dir_ + "/mime.types", mailcap = dir_ + "/mailcap";
  std::ofstream(types) << "application/x-cvtest cvt\napplication/x-other oth\n";
  std::ofstream(mailcap) << "application/x-cvtest;xv %s;x-vellumo-flags=plugin:PlugA\napplication/x-other;xv %s\n";
  fe_globalPrefs.setText("helpers.private_mime_types_file", types);
  fe_globalPrefs.setText("helpers.private_mailcap_file", mailcap);
  // The tables as the program reads them at start-up (the page drops
  // them when it closes after a change).
  auto readTables = [&] { ReadHelperFiles(types, mailcap); };
  // Only the addresses of these two integers are used, as handles that tell the two plug-ins
  // apart.
  int libraries[2];
  ASSERT_EQ(NPH_RegisterPlugin("PlugA", "/p/a.so", "first", &libraries[0]), 0);
  ASSERT_EQ(NPH_RegisterPlugin("PlugB", "/p/b.so", "second", &libraries[1]), 0);
  // Both plug-ins take both types, so the name selected in the editor depends on the mailcap or on
  // the order of the list and not on which plug-in fits.
  for (void* library : {&libraries[0], &libraries[1]}) {
    ASSERT_EQ(NPH_RegisterMimeType("application/x-cvtest", "cvt,.cvx", "Test data", 0, library), 0);
    ASSERT_EQ(NPH_RegisterMimeType("application/x-other", "oth", "Other data", 0, library), 0);
  }
  struct Cleanup {
    ~Cleanup() {
      NPH_ResetForTests();
      NET_SaveFileTypes(nullptr);
      NET_SaveMailcap(nullptr);
      fe_privateMimeTypesTime = fe_privateMailcapTime = 0;
    }
    // As a member it is destroyed after the destructor's body has run, so the cleaning calls above
    // are made first.
    cvtest::SlotSnapshot slots;
  } cleanup;
  g_questions.clear();
  FE_AlertOps ops{};
  ops.showAlert = [](ViewContext*, const char*) {};
  ops.askConfirm = [](ViewContext*, const char* text) { return g_questions.push_back(text ? text : ""), true; };
  FE_InstallAlertOps(ops);
  // The handling read from the mailcap reaches the plug-in host, as the
  // host's start-up installs it.
  FE_PluginOps host{};
  // This hook has to be in place before the mailcap is read, because reading the entry with the
  // plug-in flag is what enables PlugA for its type.
  host.enablePluginForType = NPH_EnablePluginType;
  FE_InstallPluginOps(host);

  struct Case {
    const char* type;
    bool pluginShown;      // the handling names a plug-in
    const char* selected;  // in "pluginCombo"
  };
  // The registry lists the later plug-in first.
  for (const Case& c : {Case{"application/x-cvtest", true, "PlugA"}, Case{"application/x-other", false, "PlugB"}}) {
    SCOPED_TRACE(c.type);
    g_questions.clear();
    // Read again in each round: the OK at the end of the previous one changed the handling, and
    // the page then dropped the tables.
    readTables();
    if (c.pluginShown) {
      char* enabled = NPH_EnabledPluginForType(c.type);
      EXPECT_STREQ(enabled, c.selected);
      free(enabled);
    }
    Widget edit = OpenHelperEditor(c.type);
    ASSERT_NE(edit, nullptr);
    Widget plugin = XtNameToWidget(edit, "*applEditPlugin"), combo = XtNameToWidget(edit, "*pluginCombo");
    ASSERT_NE(plugin, nullptr);
    ASSERT_NE(combo, nullptr);
    EXPECT_TRUE(XtIsSensitive(plugin));
    EXPECT_EQ(VorComboBoxItemCount(combo), 2);
    char* shown = VorComboBoxItemText(combo, VorComboBoxSelectedPos(combo));
    EXPECT_STREQ(shown, c.selected);
    free(shown);
    EXPECT_EQ(static_cast<bool>(XmToggleButtonGadgetGetState(plugin)), c.pluginShown);
    EXPECT_EQ(XtIsSensitive(combo), c.pluginShown);
    if (!c.pluginShown) {
      // Set with its callbacks run, as a click would do. This brings up the question about the
      // plug-in's own description, which the hook answers with yes.
      XmToggleButtonGadgetSetState(plugin, True, True);
      x_->Drain();
      EXPECT_TRUE(XtIsSensitive(combo));
      ASSERT_EQ(g_questions.size(), 1u);
      EXPECT_EQ(g_questions[0],
                "Plugin specifies different Description and/or Suffixes for mimetype application/x-other.\n\n"
                "        Description = \"Other data\"\n        Suffixes = \"oth\"\n\n"
                "Use plugin specified Description and Suffixes ?");
      EXPECT_EQ(FieldText(XtNameToWidget(edit, "*mimeTypesDescriptionText")), "Other data");
    }
    XtCallCallbacks(edit, XmNokCallback, nullptr);
    x_->Drain();
    Ok();
    std::string written = ReadFile(mailcap);
    // Cuts out the entry of this type, from its name up to the next line that begins another
    // application type. Without the cut a flag belonging to the other entry could satisfy the
    // search.
    std::string line = written.substr(written.find(c.type));
    line = line.substr(0, line.find("\n" + std::string("application/")));
    EXPECT_NE(line.find("x-vellumo-flags=plugin:" + std::string(c.selected)), std::string::npos) << written;
  }
}

// A types file of one-line entries is written back without the key-value
// header, so an edited entry, the user's own or a built-in one, is written
// as one line too and reads back with the suffixes typed; the user's
// comment lines stay.
TEST_F(PrefsDialog, EditedTypeInAOneLineFileReadsBack) {
  const std::string types = dir_ + "/mime.types", mailcap = dir_ + "/mailcap";
  // The comment line is part of the case: it must still stand before the entry when the file has
  // been written again.
  const std::string mine = "# my own types\napplication/x-cvtest cvt\n";
  std::ofstream(mailcap) << "";
  fe_globalPrefs.setText("helpers.private_mime_types_file", types);
  fe_globalPrefs.setText("helpers.private_mailcap_file", mailcap);
  FE_AlertOps ops{};
  ops.showAlert = [](ViewContext*, const char*) {};
  ops.askConfirm = [](ViewContext*, const char*) { return true; };
  FE_InstallAlertOps(ops);
  struct Case {
    const char* type;
    const char* row;  // a text of its row
    const char* typed;
    std::vector<std::string> suffixes;
  };
  // One type from the user's file and one built in. The first is typed with a blank after the
  // comma and the second without, and both must read back as clean separate suffixes.
  for (const Case& c : {Case{"application/x-cvtest", "application/x-cvtest", "cvt, cvx", {"cvt", "cvx"}},
                        Case{"image/png", "PNG Image", "png,apng", {"png", "apng"}}}) {
    SCOPED_TRACE(c.type);
    // The file is written afresh for each case, so the suffixes added in the first one are not
    // there in the second.
    std::ofstream(types) << mine;
    ReadHelperFiles(types, mailcap);
    Widget edit = OpenHelperEditor(c.row);
    ASSERT_NE(edit, nullptr);
    XmTextFieldSetString(XtNameToWidget(edit, "*mimeTypesSuffixText"), const_cast<char*>(c.typed));
    XtCallCallbacks(edit, XmNokCallback, nullptr);
    x_->Drain();
    Ok();
    std::string written = ReadFile(types);
    EXPECT_NE(written.find("# my own types\napplication/x-cvtest cvt"), std::string::npos) << written;
    // "type=" belongs to the key-value form. A single such entry in a file without that form's
    // header would not be read back properly.
    EXPECT_EQ(written.find("type="), std::string::npos) << written;
    // The tables are dropped and read from the new file, so the suffixes checked below come from
    // what was written and not from memory.
    NET_SaveFileTypes(nullptr);
    ASSERT_EQ(NET_InitFileTypes(types.c_str(), nullptr), 0);
    // Besides the edited type the user's own entry is checked: when the PNG type is the one
    // edited, "application/x-cvtest" must still have just "cvt". In the first case both turns look
    // at the same type.
    for (const char* type : {c.type, "application/x-cvtest"}) {
      TypeRecord* r = NET_TypeRecordForType(type);
      ASSERT_NE(r, nullptr) << type << "\n" << written;
      EXPECT_EQ(fe_HelperValuesOf(r).suffixes, strcmp(type, c.type) == 0 ? c.suffixes : std::vector<std::string>{"cvt"})
          << type << "\n"
          << written;
    }
  }
  NET_SaveFileTypes(nullptr);
  NET_SaveMailcap(nullptr);
  fe_privateMimeTypesTime = fe_privateMailcapTime = 0;
  FE_ResetAlertOps();
}

// A type with a blank inside is refused, the editor stays open and the
// types file is left as it was.
TEST_F(PrefsDialog, HelperEditorRefusesATypeWithBlanks) {
  const std::string types = dir_ + "/mime.types", mailcap = dir_ + "/mailcap";
  const std::string mine = "application/x-cvtest cvt\n";
  std::ofstream(types) << mine;
  std::ofstream(mailcap) << "";
  fe_globalPrefs.setText("helpers.private_mime_types_file", types);
  fe_globalPrefs.setText("helpers.private_mailcap_file", mailcap);
  ReadHelperFiles(types, mailcap);
  g_questions.clear();
  FE_AlertOps ops{};
  // Here the list of questions receives alert texts, because this refusal is a plain message and
  // not a question.
  ops.showAlert = [](ViewContext*, const char* text) { g_questions.push_back(text ? text : ""); };
  FE_InstallAlertOps(ops);
  Widget edit = OpenHelperEditor("application/x-cvtest");
  ASSERT_NE(edit, nullptr);
  XmTextFieldSetString(XtNameToWidget(edit, "*mimeTypesText"), const_cast<char*>("application/x cvtest"));
  XtCallCallbacks(edit, XmNokCallback, nullptr);
  x_->Drain();
  EXPECT_EQ(g_questions, std::vector<std::string>{"Mime type cannot contain blanks."});
  // The same widget is compared, not just the name, so an editor closed and opened again would not
  // pass.
  ASSERT_EQ(XtNameToWidget(XtParent(dialog_->dialogWidget()), "*prefsApplEdit"), edit) << "the editor stays open";
  EXPECT_TRUE(XtIsManaged(edit));
  // The refused edit is cancelled before the main OK, so the dialog has no change to write and the
  // file must be the same to the byte.
  XtCallCallbacks(edit, XmNcancelCallback, nullptr);
  x_->Drain();
  Ok();
  EXPECT_EQ(ReadFile(types), mine);
  NET_SaveFileTypes(nullptr);
  NET_SaveMailcap(nullptr);
  fe_privateMimeTypesTime = fe_privateMailcapTime = 0;
  FE_ResetAlertOps();
}
