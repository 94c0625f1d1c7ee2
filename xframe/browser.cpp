// The browser window and the plain entry points that open browser windows
// or tell them about loads. The menubar and toolbar are static spec arrays;
// their texts are the fallback resources of the commands they name.
#include "xframe/browser.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <Xm/Xm.h>

#include "history/ghist.h"
#include "mail/protocols/mpservices.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fecomposewin.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/feeditorwin.h"
#include "runtime/frontend/feframe.h"
#include "runtime/frontend/femailwin.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_file.h"
#include "runtime/xp_list.h"
#include "security/ui/suiadvisor.h"
#include "widgets/Util.h"
#include "xframe/app.h"
#include "xframe/bmwindow.h"
#include "xframe/command.h"
#include "xframe/dashboard.h"
#include "xframe/frameint.h"
#include "xframe/histmenu.h"
#include "xframe/htmldialog.h"
#include "xframe/htmlview.h"
#include "xframe/logo.h"
#include "xframe/menu.h"
#include "xframe/personaltb.h"
#include "xframe/toolbox.h"
#include "xframe/urlbar.h"
#include "xframe/xframe.h"
#include "xframe/xfslots.h"
#include "xview/xvicon.h"

namespace {

using M = VOR_MenuItemSpec;

// clang-format off
#define PUSH(n) {n, M::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
#define TOGGLE(n) {n, M::Toggle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
#define CASCADE(n, sub) {n, M::Cascade, sub, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
#define SEP {"--", M::Separator, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
// The preference name goes in twice: once as a plain pointer field and once as the first string of
// the null-ended list. All CONFIG entries share the command "openCustomUrl", so the preference
// name is the only thing that tells one from another. The const_cast merely fits the field's type;
// the literal behind it must not be written to.
#define CONFIG(pref) {"openCustomUrl", M::ConfigPush, nullptr, nullptr, nullptr, const_cast<char*>(pref), nullptr, nullptr, {pref, nullptr}, 0}
// The spec arrays are handed over without a length, so the entry with the null name marks where
// each one stops. It has to stay the last entry of every array, also after new items are added.
#define END {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}

M g_newMenu[] = {PUSH("openBrowser"), PUSH("composeMessage"), PUSH("newBlank"), SEP, PUSH("newTemplate"),
                 PUSH("newWizard"), END};
M g_fileMenu[] = {CASCADE("newSubmenu", g_newMenu), PUSH("openPage"), SEP, PUSH("saveAs"), PUSH("saveFrameAs"), SEP,
                  PUSH("sendPage"), PUSH("sendLink"), SEP, PUSH("editPage"), PUSH("editFrame"), PUSH("uploadFile"),
                  SEP, PUSH("print"), SEP, PUSH("close"), PUSH("exit"), END};
M g_editMenu[] = {PUSH("undo"), PUSH("redo"), SEP, PUSH("cut"), PUSH("copy"), PUSH("paste"), PUSH("selectAll"), SEP,
                  PUSH("findInObject"), PUSH("findAgain"), PUSH("search"), SEP, PUSH("editPreferences"), END};
// The # operator turns the number into text, so ENCODING(2) carries the list {"2", nullptr}. All
// these entries name the same command and the same radio group; the string argument alone tells
// them apart.
#define ENCODING(id) {"changeDocumentEncoding", M::Toggle, nullptr, "EncodingRadioGroup", nullptr, nullptr, nullptr, nullptr, {#id, nullptr}, 0}
M g_encodingMenu[] = {ENCODING(2), ENCODING(66), SEP, ENCODING(10), ENCODING(44), SEP, ENCODING(2309), ENCODING(260),
                      ENCODING(261), SEP, ENCODING(263), ENCODING(265), SEP, ENCODING(264), SEP, ENCODING(3340), SEP,
                      ENCODING(16), ENCODING(39), ENCODING(41), ENCODING(61), SEP, ENCODING(18), ENCODING(43), SEP,
                      ENCODING(20), SEP, ENCODING(290), ENCODING(547), SEP, ENCODING(38), SEP,
                      PUSH("setDefaultDocumentEncoding"), END};
M g_viewMenu[] = {TOGGLE("toggleNavigationToolbar"), TOGGLE("toggleLocationToolbar"), TOGGLE("togglePersonalToolbar"), SEP, PUSH("increaseFont"),
                  PUSH("decreaseFont"), SEP, PUSH("reload"), PUSH("showImages"), PUSH("refresh"),
                  PUSH("stopLoading"), SEP, PUSH("viewPageSource"), PUSH("viewPageInfo"), PUSH("pageServices"), SEP,
                  CASCADE("encodingSubmenu", g_encodingMenu), END};
// The placeholder is a Generator entry: it carries a function in place of a submenu array, so the
// history part of the menu comes from VOR_HistoryMenuGenerator and not from static items. It
// stands after the separator, below the fixed commands.
M g_goMenu[] = {PUSH("back"), PUSH("forward"), PUSH("home"), SEP,
                {"historyPlaceHolder", M::Generator, nullptr, nullptr, nullptr, nullptr, VOR_HistoryMenuGenerator, nullptr, {}, 0}, END};
M g_helpMenu[] = {
    CONFIG("menu.help.item_0"),  CONFIG("menu.help.item_1"),  CONFIG("menu.help.item_2"),  CONFIG("menu.help.item_3"),
    CONFIG("menu.help.item_4"),  CONFIG("menu.help.item_5"),  CONFIG("menu.help.item_6"),  CONFIG("menu.help.item_7"),
    CONFIG("menu.help.item_8"),  CONFIG("menu.help.item_9"),  CONFIG("menu.help.item_10"), CONFIG("menu.help.item_11"),
    CONFIG("menu.help.item_12"), CONFIG("menu.help.item_13"), CONFIG("menu.help.item_14"), CONFIG("menu.help.item_15"),
    CONFIG("menu.help.item_16"), CONFIG("menu.help.item_17"), CONFIG("menu.help.item_18"), CONFIG("menu.help.item_19"),
    CONFIG("menu.help.item_20"), CONFIG("menu.help.item_21"), CONFIG("menu.help.item_22"), CONFIG("menu.help.item_23"),
    CONFIG("menu.help.item_24"), PUSH("about"), END};
M g_guideMenu[] = {
    CONFIG("toolbar.places.item_0"),  CONFIG("toolbar.places.item_1"),  CONFIG("toolbar.places.item_2"),
    CONFIG("toolbar.places.item_3"),  CONFIG("toolbar.places.item_4"),  CONFIG("toolbar.places.item_5"),
    CONFIG("toolbar.places.item_6"),  CONFIG("toolbar.places.item_7"),  CONFIG("toolbar.places.item_8"),
    CONFIG("toolbar.places.item_9"),  CONFIG("toolbar.places.item_10"), CONFIG("toolbar.places.item_11"),
    CONFIG("toolbar.places.item_12"), CONFIG("toolbar.places.item_13"), CONFIG("toolbar.places.item_14"),
    CONFIG("toolbar.places.item_15"), CONFIG("toolbar.places.item_16"), CONFIG("toolbar.places.item_17"),
    CONFIG("toolbar.places.item_18"), CONFIG("toolbar.places.item_19"), CONFIG("toolbar.places.item_20"),
    CONFIG("toolbar.places.item_21"), CONFIG("toolbar.places.item_22"), CONFIG("toolbar.places.item_23"),
    CONFIG("toolbar.places.item_24"), END};
// A CASCADE takes the address of its submenu array, so the submenus must be declared above this
// point. The window menu's array is the only one here that is defined outside the file.
M g_menubar[] = {CASCADE("fileMenu", g_fileMenu), CASCADE("editMenu", g_editMenu), CASCADE("viewMenu", g_viewMenu),
                 CASCADE("goMenu", g_goMenu),     CASCADE("windowMenu", VOR_WindowMenuSpec),
                 CASCADE("helpMenu", g_helpMenu), END};
// clang-format on

VOR_ToolbarItemSpec g_toolbar[20];

// The rows are converted on the first call only. g_toolbar starts zeroed, so a null first name
// means "not filled yet"; later calls hand the same array to every further browser window. A
// change made to the array by one window would therefore show in the specs of the others.
VOR_ToolbarItemSpec* BrowserToolbar() {
  if (g_toolbar[0].name) return g_toolbar;
  static const VOR_ToolbarRow rows[] = {{"back", "Back", nullptr, VOR_BackForwardMenuGenerator, 350},
                                        {"forward", "Forward", nullptr, VOR_BackForwardMenuGenerator, 350},
                                        {"reload", "Reload"},
                                        {"--", nullptr},
                                        {"home", "Home"},
                                        {"search", "Search"},
                                        {"destinations", "Places"},
                                        {"guide", "Guide", g_guideMenu, nullptr, 350},
                                        {"--", nullptr},
                                        {"showImages", "LoadImages"},
                                        {"print", "Print"},
                                        {"viewSecurity", "Secure"},
                                        {"divizudazo", "DiVizudazo"},
                                        {"--", nullptr},
                                        {"stopLoading", "Stop"}};
  // Strictly less, not less or equal: at least one zeroed entry must remain behind the converted
  // rows, since a null name ends a spec array. With 15 rows and 20 places there is room for four
  // more rows before the build stops here.
  static_assert(sizeof rows / sizeof rows[0] < sizeof g_toolbar / sizeof g_toolbar[0]);
  return VOR_ToolbarFromRows(rows, sizeof rows / sizeof rows[0], g_toolbar);
}

// A preference counts as on only when the read succeeds and the value is true. One that is missing
// or can't be read is therefore off, the opposite of ToolboxFlag, whose starting value is true.
bool PrefOn(const char* name) {
  bool value = false;
  return PREF_ReadBool(name, &value) == 0 && value;
}

// The three toolbox items' shared arrangement, by toolboxSlot.
const char* const kToolboxPrefix[] = {"custtoolbar.Browser.Navigation_Toolbar.",
                                      "custtoolbar.Browser.Location_Toolbar.", "custtoolbar.Browser.Personal_Toolbar."};
// Slot 1 with the field "open" gives "custtoolbar.Browser.Location_Toolbar.open". The slot indexes
// the prefix table unchecked, so the -1 that toolboxSlot can answer must be filtered out by the
// caller first.
std::string ToolboxPref(int slot, const char* field) { return std::string(kToolboxPrefix[slot]) + field; }
// The read's status is ignored on purpose of the default: value starts as true, so a bar whose
// flag the read leaves alone is shown and open.
bool ToolboxFlag(int slot, const char* field) {
  bool value = true;
  PREF_ReadBool(ToolboxPref(slot, field).c_str(), &value);
  return value;
}

}  // namespace

// The base class makes the context and the widgets that the body relies on. The view and the bars
// come first, then the specs, then the given chrome, and the stored arrangement after that.
// layoutChrome runs last so that it sees the final managed states and positions of all the bars.
VOR_BrowserFrame::VOR_BrowserFrame(Widget parent, VOR_Frame* parentFrame, WindowChrome* chrome)
    : VOR_Frame("Skeinwalk", parent, parentFrame, 0, chrome, true, true, true, true, true) {
  geometryPrefix_ = "browser";
  // A new window starts with the document charset of the window it was opened from. Both contexts
  // need their feData for this; without it the new context keeps its own setting.
  if (parentFrame && parentFrame->getContext() && context_ && context_->feData && parentFrame->getContext()->feData)
    context_->feData->docCharset = parentFrame->getContext()->feData->docCharset;
  htmlView_ = new VOR_HTMLView(this, viewParent_, nullptr, context_);
  if (toolbox_) {
    locationBar_ = new VOR_URLBar(this, toolbox_, nullptr);
    locationBar_->subscribe(VOR_URLBar::navigateToURL, this, NavigateHandler);
    // The bar deletes itself with its widget, which a shell's destruction
    // takes before the frame: the frame must not reach it afterwards.
    if (locationBar_->mainWidget())
      XtAddCallback(locationBar_->mainWidget(), XmNdestroyCallback, LocationBarGone, this);
    // The personal toolbar is built on the bookmark window's context, not on this frame's, because
    // its entries belong to the one bookmark tree of the process.
    personalToolbar_ = new VOR_PersonalToolbar(fe_BookmarkWindowContext(), toolbox_, "personalToolbarItem", this);
    if (personalToolbar_->mainWidget())
      XtAddCallback(personalToolbar_->mainWidget(), XmNdestroyCallback, PersonalToolbarGone, this);
  }
  subscribe(VOR_HTMLView::newURLLoading, this, LoadingHandler);
  VOR_VellumoApp::singleton()->subscribe(VOR_VellumoApp::updateToolbarAppearance, this, AppearanceHandler);
  // Without chrome both bars are shown at first; with chrome each follows its own flag. For a
  // window without chrome, restoreToolboxState further down may still hide one by its stored
  // "showing" flag.
  if (locationBar_ && (!chrome || chrome->showLocationBar)) locationBar_->manage();
  if (personalToolbar_ && (!chrome || chrome->showPersonalToolbar)) personalToolbar_->manage();
  XtVaSetValues(htmlView_->mainWidget(), XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  attachView(htmlView_);
  installMenubarSpec(g_menubar);
  installToolbarSpec(BrowserToolbar());
  if (toolbar_) {
    if (PrefOn("general.always_load_images")) toolbar_->hideButton("showImages", VOR_ToolbarItemSpec::Push);
  }
  htmlView_->manage();
  if (chrome) applyChrome(chrome);
  if (auto* dashboard = static_cast<VOR_Dashboard*>(getDashboard())) {
    dashboard->setStatusBarShown(true);
    dashboard->setProgressBarShown(true);
    dashboard->setSecurityIconShown(true);
  }
  restoreToolboxState();
  layoutChrome(true);
}

// The application object outlives the frame, so its subscription has to be taken back or the next
// appearance broadcast would call into a deleted frame. The destroy callbacks go for the same
// reason: a bar widget that dies later would write through the closure. Xt removes a callback only
// when both procedure and closure match those that were added.
VOR_BrowserFrame::~VOR_BrowserFrame() {
  VOR_VellumoApp::singleton()->unsubscribe(VOR_VellumoApp::updateToolbarAppearance, this, AppearanceHandler);
  if (locationBar_ && VorIsLiveWidget(locationBar_->mainWidget()))
    XtRemoveCallback(locationBar_->mainWidget(), XmNdestroyCallback, LocationBarGone, this);
  if (personalToolbar_ && VorIsLiveWidget(personalToolbar_->mainWidget()))
    XtRemoveCallback(personalToolbar_->mainWidget(), XmNdestroyCallback, PersonalToolbarGone, this);
  // Motif's combo box cannot take part in the traversal its shell's
  // destruction runs: it goes first, unmanaged.
  if (locationBar_ && VorIsLiveWidget(locationBar_->comboBox())) {
    XtUnmanageChild(locationBar_->comboBox());
    XtDestroyWidget(locationBar_->comboBox());
  }
}

// Runs while the bar's widget is being destroyed. Clearing the pointer is what makes the tests of
// locationBar_ throughout the class meaningful, including those in the destructor, which may run
// after the bar is gone.
void VOR_BrowserFrame::LocationBarGone(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_BrowserFrame*>(closure)->locationBar_ = nullptr;
}

void VOR_BrowserFrame::PersonalToolbarGone(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_BrowserFrame*>(closure)->personalToolbar_ = nullptr;
}

// The static handlers turn a notification into a method call. The second argument is the object
// passed as subscriber, here always a browser frame, which is what permits the downcast. The last
// one is the sender's data, read as a URLRecord; the methods called cope with a null one.
void VOR_BrowserFrame::NavigateHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call) {
  static_cast<VOR_BrowserFrame*>(self)->navigateToURL(static_cast<URLRecord*>(call));
}
void VOR_BrowserFrame::LoadingHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call) {
  static_cast<VOR_BrowserFrame*>(self)->newURLLoading(static_cast<URLRecord*>(call));
}
void VOR_BrowserFrame::AppearanceHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_BrowserFrame*>(self)->updateToolbarAppearance();
}

void VOR_BrowserFrame::setURLProperty(const char* address) { setWindowProperty(context_, "_VELLUMO_URL", address); }

// The base class fills in its part first, then the flags for the two bars only this frame has are
// set. A bar that was never made or is already destroyed reads as not shown.
void VOR_BrowserFrame::readChrome(WindowChrome* chrome) {
  VOR_Frame::readChrome(chrome);
  if (chrome) chrome->showLocationBar = locationBar_ && locationBar_->isManaged();
  if (chrome) chrome->showPersonalToolbar = personalToolbar_ && personalToolbar_->isManaged();
}

// The bars are set directly, without going through toolboxItemShowingChanged, so applying chrome
// stores no preference. Only a toggle by command or a notification from the toolbox does that.
void VOR_BrowserFrame::applyChrome(WindowChrome* chrome) {
  if (!chrome) return;
  if (locationBar_) locationBar_->setManaged(chrome->showLocationBar);
  if (personalToolbar_) personalToolbar_->setManaged(chrome->showPersonalToolbar);
  VOR_Frame::applyChrome(chrome);
}

// The preference is read anew on each call, so a change made while the window is open takes effect
// with the next update, such as the one AppearanceHandler starts. The button is offered only while
// images are not loaded by themselves.
void VOR_BrowserFrame::updateToolbar() {
  if (toolbar_) {
    if (PrefOn("general.always_load_images")) toolbar_->hideButton("showImages", VOR_ToolbarItemSpec::Push);
    else toolbar_->showButton("showImages", VOR_ToolbarItemSpec::Push);
  }
  VOR_Frame::updateToolbar();
}

// The two toggles are enabled even when their bar no longer exists; runCommand then finds a null
// item and returns without doing anything.
bool VOR_BrowserFrame::commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIs(command, "toggleLocationToolbar") || VOR_CommandIs(command, "togglePersonalToolbar")) return true;
  // The advisor tells about any page, secure or not, and about none.
  if (VOR_CommandIs(command, "viewSecurity")) return context_ != nullptr;
  return VOR_Frame::commandEnabled(command, callData, request);
}

// The names here must match those runCommand handles itself. A command added there but not here
// would be looked up in the base class alone.
bool VOR_BrowserFrame::knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIsOneOf(command, {"toggleLocationToolbar", "togglePersonalToolbar", "viewSecurity"})) return true;
  return VOR_Frame::knowsCommand(command, callData, request);
}

// The mark follows the bar's present managed state, not the stored preference, so it is also right
// for a window whose chrome came from a script.
bool VOR_BrowserFrame::commandChecked(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIs(command, "toggleLocationToolbar")) return locationBar_ && locationBar_->isManaged();
  if (VOR_CommandIs(command, "togglePersonalToolbar")) return personalToolbar_ && personalToolbar_->isManaged();
  return VOR_Frame::commandChecked(command, callData, request);
}

void VOR_BrowserFrame::runCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIs(command, "toggleLocationToolbar") || VOR_CommandIs(command, "togglePersonalToolbar")) {
    // The two bars have different classes, so both branches are cast to the shared base to give
    // the conditional one type. A null pointer stays null through the cast, which the test below
    // relies on.
    VOR_ToolboxItem* item = VOR_CommandIs(command, "toggleLocationToolbar")
                                ? static_cast<VOR_ToolboxItem*>(locationBar_)
                                : static_cast<VOR_ToolboxItem*>(personalToolbar_);
    if (!item) return;
    item->toggleManaged();
    updateLogoItem();
    layoutChrome(true);
    // Must follow the toggle: it stores what isManaged answers at this moment, and called earlier
    // it would save the old state.
    toolboxItemShowingChanged(item);
    broadcast(VOR_View::chromeNeedsUpdating);
    return;
  }
  if (VOR_CommandIs(command, "viewSecurity")) {
    // The advisor describes what the window shows now.
    HistoryEntry* entry = context_ ? SHL_CurrentEntry(&context_->history) : nullptr;
    URLRecord* shown = entry ? SHL_URLFromEntry(context_, entry) : nullptr;
    // A result other than 0 means the advisor did not come up, and the bell tells the user so. The
    // record made from the history entry is null for a window that shows nothing yet; otherwise it
    // is released here after the call.
    if (context_ && SUI_ShowSecurityAdvisor(context_, shown) != 0 && shell()) XBell(XtDisplay(shell()), 100);
    if (shown) NET_ReleaseURLRecord(shown);
    return;
  }
  VOR_Frame::runCommand(command, callData, request);
}

// Compares addresses, so each bar is first converted to its VOR_ToolboxItem base, whose address
// may differ from that of the whole object. A void pointer passed in must have been made from a
// VOR_ToolboxItem pointer too, or no slot will match. The answer indexes kToolboxPrefix; null and
// unknown items give -1.
int VOR_BrowserFrame::toolboxSlot(const void* item) const {
  if (!item) return -1;
  if (toolbar_ && item == static_cast<const VOR_ToolboxItem*>(toolbar_)) return 0;
  if (locationBar_ && item == static_cast<const VOR_ToolboxItem*>(locationBar_)) return 1;
  if (personalToolbar_ && item == static_cast<const VOR_ToolboxItem*>(personalToolbar_)) return 2;
  return -1;
}

// One snap can move the other bars as well, so all three places are written and not just that of
// the item snapped. restoreToolboxState accepts the places only as a complete set.
void VOR_BrowserFrame::toolbarSnapped(void*) {
  VOR_ToolboxItem* items[] = {toolbar_, locationBar_, personalToolbar_};
  for (int slot = 0; slot < 3; ++slot)
    if (items[slot]) PREF_WriteInt(ToolboxPref(slot, "position").c_str(), items[slot]->position());
}

// "open" and "showing" are separate flags: closing a bar changes only the first and leaves it
// managed as far as the stored arrangement goes. An item that is none of the three bars is
// ignored.
void VOR_BrowserFrame::toolbarClosed(void* item) {
  int slot = toolboxSlot(static_cast<VOR_ToolboxItem*>(item));
  if (slot >= 0) PREF_WriteBool(ToolboxPref(slot, "open").c_str(), false);
}

void VOR_BrowserFrame::toolbarOpened(void* item) {
  int slot = toolboxSlot(static_cast<VOR_ToolboxItem*>(item));
  if (slot >= 0) PREF_WriteBool(ToolboxPref(slot, "open").c_str(), true);
}

void VOR_BrowserFrame::navigationToolbarToggled(VOR_Component*) { toolboxItemShowingChanged(toolbar_); }

void VOR_BrowserFrame::toolboxItemShowingChanged(VOR_ToolboxItem* item) {
  // A window a script shaped leaves the user's arrangement alone.
  if (fromChrome_) return;
  // A null item, as navigationToolbarToggled may pass when there is no toolbar, gets slot -1 and
  // so is never dereferenced in the next line.
  int slot = toolboxSlot(item);
  if (slot >= 0) PREF_WriteBool(ToolboxPref(slot, "showing").c_str(), item->isManaged());
}

void VOR_BrowserFrame::restoreToolboxState() {
  if (fromChrome_ || !toolbox_ || !VorIsLiveWidget(toolbox_->mainWidget())) return;
  VOR_ToolboxItem* items[] = {toolbar_, locationBar_, personalToolbar_};
  // These starting values are the built-in order of navigation, location and personal toolbar.
  // They remain for any position the read leaves untouched.
  int32_t positions[3] = {0, 1, 2};
  for (int slot = 0; slot < 3; ++slot) {
    if (!items[slot]) continue;
    items[slot]->setShowing(ToolboxFlag(slot, "showing"));
    items[slot]->setOpen(ToolboxFlag(slot, "open"));
    PREF_ReadInt(ToolboxPref(slot, "position").c_str(), &positions[slot]);
  }
  // A snap stores the three places together. Until then the built-in
  // defaults (0 for each) name no arrangement, and moving the items one by
  // one onto the same place would turn the default order around.
  bool arranged = toolbar_ && locationBar_ && personalToolbar_;
  // Comparing each slot with the next, the last one with the first, covers all three pairs.
  // Together with the range test this lets through only the numbers 0, 1 and 2 in some order: {2,
  // 0, 1} passes, while {0, 0, 0} fails at the first slot. A single bad value drops the whole
  // arrangement.
  for (int slot = 0; slot < 3 && arranged; ++slot)
    arranged = positions[slot] >= 0 && positions[slot] < 3 && positions[slot] != positions[(slot + 1) % 3];
  if (!arranged) return;
  // Places are filled in rising order, with exactly one slot matching each. For {2, 0, 1} the
  // location bar goes to 0, the personal toolbar to 1 and the navigation toolbar to 2.
  for (int32_t place = 0; place < 3; ++place)
    for (int slot = 0; slot < 3; ++slot)
      if (positions[slot] == place) items[slot]->setPosition(place);
}

// Brings the window property and the location bar up to date before the view starts the load. A
// null record is allowed and blanks the property. Without a view the answer is -1, which
// fe_LoadAddressInContext reports as failure.
int VOR_BrowserFrame::getURL(URLRecord* url, bool noInterrupt) {
  setURLProperty(url && url->address ? url->address : "");
  if (locationBar_) locationBar_->setURL(url);
  return htmlView_ ? htmlView_->getURL(url, noInterrupt) : -1;
}

// Reached through NavigateHandler when the user enters an address in the location bar. The address
// is copied before getURL because the record is handed on there and is not read again afterwards;
// the history entry is made from the copy.
void VOR_BrowserFrame::navigateToURL(URLRecord* url) {
  if (!url) return;
  // The location bar's history keeps the address of a load that started.
  char* address = url->address ? strdup(url->address) : nullptr;
  if (address) setURLProperty(address);
  // The network library's first answer is no sure sign that a load was
  // refused (one it queues or that goes on answers negative as well, and a
  // failure is told by its own alert), so the address is remembered either
  // way.
  getURL(url, false);
  if (VOR_Logo* l = logo()) l->chooseAnimationForURL(nullptr);
  if (address && locationBar_) {
    // The record on the stack only borrows the copied address, which stays allocated until
    // addToHistory has returned. All its other fields are zero.
    URLRecord shown{};
    shown.address = address;
    locationBar_->addToHistory(&shown);
  }
  free(address);
}

// Called for loads however they were started: AnnounceURLLoading broadcasts on the top frame and
// LoadingHandler passes the record here. The bar and the property thus also follow links and loads
// by other code, not just typed addresses. A null record still reaches the bar and the logo.
void VOR_BrowserFrame::newURLLoading(URLRecord* url) {
  if (url && url->address) setURLProperty(url->address);
  if (locationBar_) locationBar_->setURL(url);
  if (locationBar_ && url) locationBar_->relatedURL(url->address);
  if (VOR_Logo* l = logo()) l->chooseAnimationForURL(url);
}

void VOR_BrowserFrame::updateToolbarAppearance() { updateToolbar(); }

// ---- Entry points ------------------------------------------------------------------

std::string fe_StartPageAddress() {
  // Setting 1 asks for the home page and 2 for the most recent entry in the history file. The
  // default 0, and any other number, leaves the address empty, which the caller takes as "load
  // nothing".
  int32_t page = 0;
  PREF_ReadInt("browser.startup.page", &page);
  std::string address;
  if (page == 1) {
    bool override = false;
    char* value = nullptr;
    // The one-time address wins over the home page only if its flag is on and its text can be
    // read. The flag is then switched off, so the next start takes the ordinary home page. If the
    // text can't be read, the flag stays on and the home page is used this time.
    if (PREF_ReadBool("browser.startup.homepage_override", &override) == 0 && override &&
        PREF_ReadStringCopy("startup.homepage_override_url", &value) == 0 && value) {
      address = value;
      PREF_WriteBool("browser.startup.homepage_override", false);  // used once
    } else if (PREF_ReadStringCopy("browser.startup.homepage", &value) == 0 && value) {
      address = value;
    }
    free(value);
  } else if (page == 2) {
    char* path = nullptr;
    if (PREF_ReadStringCopy("browser.user_history_file", &path) == 0 && path) {
      // The expansion gives a string of its own, so the original is freed and replaced. Should it
      // answer null, the file is simply not opened and the address stays empty.
      char* local = XP_ExpandHomePath(path);  // "~/.corvanis/history.list" by default
      free(path);
      path = local;
    }
    if (path) {
      if (FILE* f = fopen(path, "r")) {
        char line[4096];
        bool first = true;
        while (fgets(line, sizeof line, f)) {
          // The first line is passed over whatever it holds. After it, the first line that is
          // neither blank nor begins with '#' gives the address, and reading stops there.
          if (first) {
            first = false;
            continue;
          }
          std::string text = line;
          const char* blanks = " \t\r\n";
          text.erase(
              0, text.find_first_not_of(blanks) == std::string::npos ? text.size() : text.find_first_not_of(blanks));
          // For a text without any non-blank character the search answers npos, and adding 1 wraps
          // to 0, which erases everything. For "abc \n" the last such character is at 2, so the
          // text is cut from 3 on.
          text.erase(text.find_last_not_of(blanks) + 1);
          if (!text.empty() && text[0] != '#') {
            address = text;
            break;
          }
        }
        fclose(f);
      }
    }
    free(path);
  }
  return address;
}

// Takes over the record: it is released when no window can be made and otherwise goes to the
// frame's getURL. Callers must not use it after the call. A null answer means that no window was
// opened.
ViewContext* fe_OpenBrowserWindowFor(Widget parent, VOR_Frame* parentFrame, WindowChrome* chrome, URLRecord* url) {
  if (!parent) {
    if (url) NET_ReleaseURLRecord(url);
    return nullptr;
  }
  auto* frame = new VOR_BrowserFrame(parent, parentFrame, chrome);
  ViewContext* context = frame->getContext();
  // A frame without a context can't load or be found again, so it is deleted before it is ever
  // shown.
  if (!context) {
    delete frame;
    if (url) NET_ReleaseURLRecord(url);
    return nullptr;
  }
  frame->manage();
  // A window the user asked for shows the start page; one a script opened
  // (it comes with chrome) stays empty until the script loads it.
  if (!url && !chrome) {
    std::string start = fe_StartPageAddress();
    if (!start.empty()) url = NET_AllocURLRecord(start.c_str(), 0);
  }
  if (url) frame->getURL(url, false);
  else frame->getURL(nullptr, true);
  VOR_Frame::setWindowProperty(context, "_VELLUMO_VERSION", fe_VersionText());
  return context;
}

// A context inside a frameset has no window of its own, so the walk goes up gridParent to the
// outermost one. The type is checked before the downcast because the same lookup also finds frames
// of other kinds; for those the answer is null.
VOR_BrowserFrame* fe_BrowserFrameOf(ViewContext* context) {
  ViewContext* top = context;
  while (top && top->gridParent) top = top->gridParent;
  VOR_Frame* frame = top ? VOR_FrameForContext(top) : nullptr;
  return frame && frame->getType() == 0 ? static_cast<VOR_BrowserFrame*>(frame) : nullptr;
}

// Chooses the window by kind. A null answer does not always mean failure: the editor and the
// "mailto:" path open their windows without having a context to give. Where a name is set, it is a
// copy, and only when the context has no name yet.
ViewContext* fe_MakeFrameOfType(Widget toplevel, ViewContext* parent, URLRecord* url, const char* name, int kind, int,
                                WindowChrome* chrome) {
  if (kind == VC_Biff) return fe_MakeBiffFrame(toplevel);
  if (kind == VC_Dialog) {
    if (url) NET_ReleaseURLRecord(url);
    ViewContext* context = fe_MakeHTMLDialogWindow(toplevel, parent ? VOR_FrameForContext(parent) : nullptr, chrome);
    if (context && name && !context->name) context->name = strdup(name);
    return context;
  }
  if (kind == VC_Mail || kind == VC_News) {
    // The mail window gets just the address, so the record is released only after the call that
    // reads it.
    ViewContext* context = fe_MakeMailFrame(toplevel, url ? url->address : nullptr, kind);
    if (url) NET_ReleaseURLRecord(url);
    if (context && name && !context->name) context->name = strdup(name);
    return context;
  }
  if (kind == VC_Editor) {
    fe_EditorOpenWindow(toplevel, parent ? VOR_FrameForContext(parent) : nullptr, chrome, url);
    if (url) NET_ReleaseURLRecord(url);
    return nullptr;
  }
  if (kind == VC_AddressBook) {
    if (url) NET_ReleaseURLRecord(url);
    return fe_RaiseAddressBookWindow(toplevel, parent ? VOR_FrameForContext(parent) : nullptr, chrome);
  }
  if (kind == VC_Compose) {
    // A "mailto:" address is loaded as a link's is: its module opens the
    // composition with the address's fields. Without a window to load it
    // in, the window-less context carries the load.
    if (url && url->address && !strncasecmp(url->address, "mailto:", 7)) {
      // The composition comes once the load runs: no context to hand back.
      ViewContext* carrier = parent ? parent : FE_BackgroundContext();
      if (carrier) fe_LoadURLInto(carrier, url, true);
      else NET_ReleaseURLRecord(url);
      return nullptr;
    }
    if (url) NET_ReleaseURLRecord(url);
    // Reached for a composition without a "mailto:" address: an empty one is opened directly. It
    // answers a pane, from which the context has to be fetched.
    void* pane = fe_OpenComposeWindow(toplevel, chrome, parent, nullptr, nullptr, 0, false);
    return pane ? MSG_ContextOfPane(static_cast<MSG_Pane*>(pane)) : nullptr;
  }
  if (kind != 0) {
    fprintf(stderr, "%s: no window of kind %d yet\n", fe_ProgramName(), kind);
    if (url) NET_ReleaseURLRecord(url);
    return nullptr;
  }
  VOR_Frame* parentFrame = parent ? VOR_FrameForContext(parent) : nullptr;
  ViewContext* context = fe_OpenBrowserWindowFor(toplevel, parentFrame, chrome, url);
  if (context && name && !context->name) context->name = strdup(name);
  return context;
}

const char* fe_FrameCurrentAddress(VOR_Frame* frame) {
  ViewContext* context = frame ? frame->getContext() : nullptr;
  HistoryEntry* entry = context ? SHL_CurrentEntry(&context->history) : nullptr;
  return entry ? SHL_EntryAddress(entry) : nullptr;
}

bool fe_LoadAddressInContext(ViewContext* context, const char* address) {
  if (!context || !address || !*address) return false;
  URLRecord* url = NET_AllocURLRecord(address, 0);
  if (!url) return false;
  // Only the window's own context goes through the frame, which updates the location bar and the
  // window property. For a cell of a frameset the frame found belongs to the outer context, so the
  // comparison fails and the address loads into the cell alone.
  if (VOR_BrowserFrame* frame = fe_BrowserFrameOf(context); frame && frame->getContext() == context)
    return frame->getURL(url, false) >= 0;
  return fe_LoadURLInto(context, url, false);
}

void fe_StopContextLoads(ViewContext* context) {
  if (context) XP_StopContextTree(context);
}

static void AnnounceURLLoading(ViewContext* context, URLRecord* url) {
  ViewContext* top = context;
  while (top && top->gridParent) top = top->gridParent;
  // A window being torn down gets no broadcast, since its listeners may already be partly gone.
  if (!top || (top->feData && top->feData->destroying)) return;
  if (VOR_Frame* frame = VOR_FrameForContext(top)) frame->broadcast(VOR_HTMLView::newURLLoading, url);
}

namespace {
void TellCommand(ViewContext* context, const char* command) {
  ViewContext* top = context;
  while (top && top->gridParent) top = top->gridParent;
  if (VOR_Frame* frame = top ? VOR_FrameForContext(top) : nullptr)
    frame->broadcast(VOR_View::commandNeedsUpdating, const_cast<char*>(VOR_CommandNameIntern(command)));
}
}  // namespace

// Enabling and disabling send the same message on purpose: it carries only the command's name and
// tells the listeners to ask again. The actual state comes from the command query, not from which
// of the slots was called.
static int EnableBackSlot(ViewContext* context) {
  TellCommand(context, "back");
  return 0;
}
static int DisableBackSlot(ViewContext* context) {
  TellCommand(context, "back");
  return 0;
}
static int EnableForwardSlot(ViewContext* context) {
  TellCommand(context, "forward");
  return 0;
}
static int DisableForwardSlot(ViewContext* context) {
  TellCommand(context, "forward");
  return 0;
}

static void RefreshStopState(ViewContext* context) {
  ViewContext* top = context;
  while (top && top->gridParent) top = top->gridParent;
  VOR_Frame* frame = top ? VOR_FrameForContext(top) : nullptr;
  if (!frame) return;
  // Two things are told: that the stop command should be asked about again, and whether the window
  // is busy. The test starts from the outermost context, so a single cell still loading keeps the
  // whole window busy.
  frame->broadcast(VOR_View::commandNeedsUpdating, const_cast<char*>(VOR_CommandNameIntern("stopLoading")));
  frame->broadcast(XP_ContextTreeBusy(top) || fe_ContextTreeActive(top) ? VOR_Frame::frameBusyCallback
                                                                        : VOR_Frame::frameNotBusyCallback);
}

static void ReadWindowChromeSlot(ViewContext* context, WindowChrome* chrome) {
  if (!chrome || !context || context->type != VC_Browser) return;
  VOR_BrowserFrame* frame = fe_BrowserFrameOf(context);
  if (frame) frame->readChrome(chrome);
}

// Closes a window together with all that depend on it, dependents first. For a cell of a frameset
// the request goes to the enclosing window's frame. Nothing touches the context after
// requestClose.
static void CloseContextWindowSlot(ViewContext* context) {
  if (!context) return;
  if (context->dependents) {
    while (auto* child = static_cast<ViewContext*>(XP_ListPopFront(context->dependents))) {
      // Cleared before the recursion, or the child would try to erase itself from the very list
      // that is being emptied here.
      child->dependencyParent = nullptr;
      CloseContextWindowSlot(child);
    }
    XP_ListFree(context->dependents);
    context->dependents = nullptr;
  }
  if (ViewContext* parent = context->dependencyParent) {
    if (parent->dependents) XP_ListErase(parent->dependents, context);
    context->dependencyParent = nullptr;
  }
  ViewContext* top = context;
  while (top->gridParent) top = top->gridParent;
  if (VOR_Frame* frame = VOR_FrameForContext(top)) frame->requestClose();
}

namespace {
// The start-up page's record: the home page when one is set, else none.
URLRecord* StartupRecord() {
  char* home = nullptr;
  URLRecord* url = nullptr;
  // A home page set to an empty text counts as none. The null record then makes
  // fe_OpenBrowserWindowFor consult the start page setting, so with "browser.startup.page" at 2
  // the last visited address appears. With a home page set, it is loaded whatever that setting
  // says.
  if (PREF_ReadStringCopy("browser.startup.homepage", &home) == 0 && home && *home) url = NET_AllocURLRecord(home, 0);
  free(home);
  return url;
}
}  // namespace

int fe_BringUpBrowserWindow(Widget parent) {
  XPObjectList* browsers = VOR_VellumoApp::singleton()->framesOfType(0);
  int count = browsers ? XP_ListLength(browsers) : 0;
  ViewContext* recent = fe_LiveContextAt(0);
  // With one browser window and a browser context most recent, a second window is opened. With one
  // browser window but, say, a mail window most recent, the existing browser comes up instead. Two
  // or more browser windows also lead to raising one of them.
  if (count == 0 || (count == 1 && (!recent || recent->type == VC_Browser)))
    return fe_OpenBrowserWindowFor(parent, nullptr, nullptr, StartupRecord()) ? 0 : -1;
  // The browser window used least recently comes up.
  ViewContext* chosen = nullptr;
  // Each match overwrites the one before, so the last browser context in the list is kept.
  // Frameset cells are passed over, as they have no window to raise.
  for (int i = 0; ViewContext* c = fe_LiveContextAt(i); ++i)
    if (c->type == VC_Browser && !c->isGridCell) chosen = c;
  VOR_Frame* frame = chosen ? VOR_FrameForContext(chosen) : nullptr;
  if (!frame) return fe_OpenBrowserWindowFor(parent, nullptr, nullptr, StartupRecord()) ? 0 : -1;
  frame->manage();
  frame->raise();
  fe_PromoteContext(chosen);
  return 0;
}

// When set, the function stands in for the opening of windows entirely: fe_OpenBrowserWindow
// passes it the address as it came and returns its answer.
bool (*fe_testOpenBrowserWindow)(const char* address) = nullptr;

bool fe_OpenBrowserWindow(const char* address) {
  if (fe_testOpenBrowserWindow) return fe_testOpenBrowserWindow(address);
  // A null or empty address leaves the record null, and with no chrome given either, the new
  // window shows the start page.
  URLRecord* url = address && *address ? NET_AllocURLRecord(address, 0) : nullptr;
  return fe_OpenBrowserWindowFor(fe_TopLevelShell(), nullptr, nullptr, url) != nullptr;
}

// Both tables start zeroed, so operations not assigned here are null in what gets installed. These
// slots are how code that knows only contexts reaches the browser frames, and they have to be in
// place before such calls are made.
void fe_InstallBrowserWindowSlots() {
  FE_WindowOps ops = {};
  ops.readWindowChrome = ReadWindowChromeSlot;
  ops.closeContextWindow = CloseContextWindowSlot;
  ops.enableBack = EnableBackSlot;
  ops.disableBack = DisableBackSlot;
  ops.enableForward = EnableForwardSlot;
  ops.disableForward = DisableForwardSlot;
  FE_InstallWindowOps(ops);
  FE_FrameOps frame = {};
  frame.refreshStopState = RefreshStopState;
  frame.announceURLLoading = AnnounceURLLoading;
  FE_InstallFrameOps(frame);
}
