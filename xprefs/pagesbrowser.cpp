// The browser-side preference pages: start-up and home page, appearance,
// colours, advanced switches, cache, proxies (with the manual proxy
// dialog) and disk space. Each page fills its widgets from the front end's
// preference record (or the store, where its values live there) on its
// first selection and writes them back on OK.
#include <netdb.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <Xm/DrawnB.h>
#include <Xm/Form.h>
#include <Xm/LabelG.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>

#include "history/ghist.h"
#include "history/shentry.h"
#include "layout/layout.h"
#include "layout/loscript.h"
#include "net/netconnect.h"
#include "net/netprefs.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feshell.h"
#include "runtime/xp_context.h"
#include "xdialogs/colorpicker.h"
#include "xdialogs/filesel.h"
#include "xdialogs/xdcalls.h"
#include "xframe/app.h"
#include "xframe/colordialog.h"
#include "xframe/dialog.h"
#include "xframe/prefinstall.h"
#include "xframe/view.h"
#include "xframe/wmhints.h"
#include "xprefs/pagekit.h"
#include "xprefs/pages.h"
#include "xprefs/prefsrecord.h"

using namespace xprefs;

namespace {

// Hands the pages the one shared preference record. A save() stores its widget values here before
// it calls install(), because several install() methods read the new settings back from the record
// rather than from the widgets. The disk space page and the JavaScript and FTP password switches
// go through PREF_ calls or the Read/Write helpers instead, so their values do not pass through
// this record on the page.
fe_PrefsRecord& R() { return fe_globalPrefs; }

// ---- Browser ---------------------------------------------------------------------

class BrowserPage : public VOR_PrefsPage {
 public:
  using VOR_PrefsPage::VOR_PrefsPage;
  void create() override {
    page_ = PageColumn(parent_, "browser");
    Widget box = TitledBox(page_, "browserFrame", "browserBoxLabel", "browserBox");
    // The order of the names is the stored value: init() and save() pass the group's index
    // straight to and from browser.startup.page, so blankPage is 0, homePage is 1 and lastPage is
    // 2. Reordering the toggles would change what existing settings mean.
    for (const char* name : {"blankPage", "homePage", "lastPage"}) startup_.add(Toggle(box, name, true));
    box = TitledBox(page_, "homePageFrame", "homePageBoxLabel", "homePageBox");
    Label(box, "homePageLabel");
    Widget row = Row(box, "locRow");
    Label(row, "locLabel");
    home_ = Text(row, "homePageText", 40);
    row = Row(box, "homeButtons");
    browse_ = Button(row, "browse", Browse, this);
    current_ = Button(row, "useCurrent", UseCurrent, this);
    box = TitledBox(page_, "historyFrame", "historyBoxLabel", "historyBox");
    row = Row(box, "expireRow");
    Label(row, "expireLabel");
    expire_ = Text(row, "expireDays", 3);
    Label(row, "daysLabel");
    Button(row, "expireNow", ExpireNow, this);
    created_ = 1;
  }
  void init() override {
    startup_.set(R().integer("browser.startup.page"));
    if (Locked("browser.startup.page")) startup_.setSensitive(false);
    SetField(home_, R().text("browser.startup.homepage"));
    // The two buttons change the home page field, so they follow the same lock as the field
    // itself.
    for (Widget w : {home_, browse_, current_}) FollowLock(w, "browser.startup.homepage");
    int32_t days = R().integer("browser.link_expiration");
    // A negative number of days stands for no expiry limit being entered and shows as an empty
    // field. save() turns an empty field back into -1, so the setting survives an untouched round
    // trip.
    SetField(expire_, days < 0 ? "" : std::to_string(days));
    FollowLock(expire_, "browser.link_expiration");
    // save() reads the widgets back without checking that they were filled, so it must not run
    // before init(): it would write empty fields over the stored values.
    initialized_ = 1;
  }
  void save() override {
    int page = startup_.selected();
    if (page >= 0) R().setInt("browser.startup.page", page);
    // The old address is copied out before setText() replaces it; a reference into the record
    // could already show the new text by the time of the comparison.
    std::string before = R().text("browser.startup.homepage");
    std::string after = FieldText(home_);
    R().setText("browser.startup.homepage", after);
    // What counts is whether a home page exists at all, not which one it is. Going from an empty
    // field to an address, or back, sets the flag; replacing one address by another does not.
    if (before.empty() != after.empty()) homeChanged_ = 1;
    int days = -1;
    // Text that does not scan as a number and negative numbers both end as -1. For example "30"
    // stores 30, while "" and "-5" store -1.
    if (ScanNumber(FieldText(expire_), &days) < 1 || days < 0) days = -1;
    R().setInt("browser.link_expiration", days);
    install();
  }
  // Works from the record, so save() has to store the new days first. The flag is cleared after
  // the broadcast, so a second call without another change does not notify the views again.
  void install() override {
    int32_t days = R().integer("browser.link_expiration");
    GH_SetExpiration(fe_HistoryExpirationSeconds(days));
    if (homeChanged_) {
      Broadcast(VOR_View::commandNeedsUpdating, const_cast<char*>("home"));
      homeChanged_ = 0;
    }
  }

 private:
  static void Browse(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<BrowserPage*>(closure);
    fe_BrowseFileIntoURLField(self->context_, self->home_, false);
  }
  // Copies the address of the context's current history entry into the field. With no context, no
  // entry or an empty address the field keeps its text. Nothing is stored until save() runs.
  static void UseCurrent(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<BrowserPage*>(closure);
    HistoryEntry* entry = self->context_ ? SHL_CurrentEntry(&self->context_->history) : nullptr;
    if (entry && entry->address && *entry->address) SetField(self->home_, entry->address);
  }
  // Acts at once after the confirmation and does not wait for OK, so cancelling the preferences
  // later does not bring the history back. The broadcast follows the clearing so that listeners
  // look at the emptied history.
  static void ExpireNow(Widget w, XtPointer closure, XtPointer) {
    auto* self = static_cast<BrowserPage*>(closure);
    std::string question =
        fe_PageResource(w, "expireNowMessage", "This will mark all of your links as unfollowed.\nProceed?");
    if (FE_AskConfirm(self->context_, question.c_str())) {
      GH_ClearAll();
      Broadcast(VOR_VellumoApp::linksAttributeChanged);
    }
  }
  RadioGroup startup_;
  Widget home_ = nullptr, browse_ = nullptr, current_ = nullptr, expire_ = nullptr;
  uint8_t homeChanged_ = 0;
};

// ---- Appearance ------------------------------------------------------------------

class AppearancePage : public VOR_PrefsPage {
 public:
  using VOR_PrefsPage::VOR_PrefsPage;
  void create() override {
    page_ = PageColumn(parent_, "appearance");
    Widget box = TitledBox(page_, "launchFrame", "launchBoxLabel", "launchBox");
    static const char* const kNames[] = {"skeinwalk", "postwright", "forumline", "pagesmith"};
    // These four fill slots 0 to 3 of launch_ in the order of kPrefs, which ties "skeinwalk" to
    // general.startup.browser and "pagesmith" to general.startup.editor.
    for (int i = 0; i < 4; ++i) launch_[i] = Toggle(box, kNames[i], false);
    // A component that is not installed gets no toggle (and leaves no gap);
    // its start-up setting stays as stored.
    const bool present[3] = {fe_ConferenceAvailable(), fe_PushChannelInstalled(), fe_CalendarAvailable()};
    static const char* const kOptional[] = {"conference", "broadwicker", "calendar"};
    // The optional toggles take slots 4 to 6. A missing component leaves a null in its slot
    // instead of moving the later ones up, so the index still matches kPrefs; init() and save()
    // skip the nulls.
    for (int i = 0; i < 3; ++i) launch_[4 + i] = present[i] ? Toggle(box, kOptional[i], false) : nullptr;
    box = TitledBox(page_, "frame2", "toolbarBoxLabel", "toolbarBox");
    for (const char* name : {"picAndText", "picOnly", "textOnly"}) style_.add(Toggle(box, name, true));
    tips_ = Toggle(box, "showTooltips", false);
    created_ = 1;
  }
  void init() override {
    for (int i = 0; i < kLaunch; ++i) {
      if (!launch_[i]) continue;
      SetToggle(launch_[i], R().flag(kPrefs[i]));
      FollowLock(launch_[i], kPrefs[i]);
    }
    int32_t style = R().integer("browser.chrome.toolbar_style");
    // The stored numbers and the order of the toggles differ: 2 is picAndText (index 0), 0 is
    // picOnly (index 1) and 1 is textOnly (index 2). Another stored value gives -1, which matches
    // no toggle. save() holds the reverse mapping, and the two must change together.
    style_.set(style == 2 ? 0 : style == 0 ? 1 : style == 1 ? 2 : -1);
    if (Locked("browser.chrome.toolbar_style")) style_.setSensitive(false);
    SetToggle(tips_, R().flag("browser.chrome.toolbar_tips"));
    FollowLock(tips_, "browser.chrome.toolbar_tips");
    initialized_ = 1;
  }
  void save() override {
    for (int i = 0; i < kLaunch; ++i)
      if (launch_[i]) R().setFlag(kPrefs[i], ToggleState(launch_[i]));
    int32_t before = R().integer("browser.chrome.toolbar_style");
    int sel = style_.selected();
    int32_t style = sel == 0 ? 2 : sel == 1 ? 0 : 1;
    R().setInt("browser.chrome.toolbar_style", style);
    // These two record fields are derived from the style and must be updated with it: 2 gives
    // pictures and text, 0 pictures without text, 1 text without pictures.
    R().toolbarPictures = style != 1;
    R().toolbarText = style != 0;
    // Compared with the value read before setInt(), so pressing OK with the same style does not
    // make the toolbars update.
    if (style != before) styleChanged_ = 1;
    R().setFlag("browser.chrome.toolbar_tips", ToggleState(tips_));
    install();
  }
  void install() override {
    if (styleChanged_) {
      Broadcast(VOR_VellumoApp::updateToolbarAppearance);
      styleChanged_ = 0;
    }
  }

 private:
  static constexpr int kLaunch = 7;
  // Indexed in parallel with launch_: the first four belong to the toggles that are created
  // unconditionally, the last three to the optional ones.
  static constexpr const char* kPrefs[kLaunch] = {
      "general.startup.browser",    "general.startup.mail",        "general.startup.news",    "general.startup.editor",
      "general.startup.conference", "general.startup.broadwicker", "general.startup.calendar"};
  Widget launch_[kLaunch] = {};
  RadioGroup style_;
  Widget tips_ = nullptr;
  uint8_t styleChanged_ = 0;
};

// ---- Colors ----------------------------------------------------------------------

// Each colour button shows its colour and opens the colour dialog; the
// choices are kept here and written on OK.
class ColorsPage : public VOR_PrefsPage {
 public:
  using VOR_PrefsPage::VOR_PrefsPage;
  void create() override {
    page_ = PageColumn(parent_, "colors");
    Widget row = Row(page_, "colorsRow");
    Widget box = TitledBox(row, "colorFrame", "colorBoxLabel", "colorBox");
    Widget r = Row(box, "textRow");
    Label(r, "textColorLabel");
    // The number is the index into buttons_, rgb_ and kPrefs alike: 0 text, 1 background, 2 links,
    // 3 visited links.
    ColorButton(r, 0);
    r = Row(box, "bgRow");
    Label(r, "bgColorLabel");
    ColorButton(r, 1);
    useDefault_ = Button(box, "useDefColors", UseDefaults, this);
    box = TitledBox(row, "linksFrame", "linksBoxLabel", "linksBox");
    r = Row(box, "linksRow");
    Label(r, "linksLabel");
    ColorButton(r, 2);
    r = Row(box, "vlinksRow");
    Label(r, "vlinksLabel");
    ColorButton(r, 3);
    underline_ = Toggle(box, "underline", false);
    box = TitledBox(page_, "frame3", nullptr, "box3");
    Label(box, "useColor");
    useMine_ = Toggle(box, "useMyColor", false);
    created_ = 1;
  }
  void init() override {
    for (int i = 0; i < 4; ++i) {
      // Fills the page's own copy of the colours. The dialog and the defaults button change this
      // copy, and the record stays as it was until save().
      R().color(kPrefs[i], rgb_[i]);
      FollowLock(buttons_[i], kPrefs[i]);
    }
    refresh();
    // The button resets text and background together, so a lock on either one disables it.
    XtSetSensitive(useDefault_, !Locked(kPrefs[0]) && !Locked(kPrefs[1]));
    SetToggle(underline_, R().flag("browser.underline_anchors"));
    FollowLock(underline_, "browser.underline_anchors");
    // The toggle is the opposite of the preference: "useMyColor" is on when document colours are
    // not used. save() negates it again.
    SetToggle(useMine_, !R().flag("browser.use_document_colors"));
    FollowLock(useMine_, "browser.use_document_colors");
    initialized_ = 1;
  }
  void save() override {
    for (int i = 0; i < 4; ++i) {
      uint8_t before[3];
      R().color(kPrefs[i], before);
      // The three bytes are compared before setColor() overwrites them; afterwards the difference
      // could no longer be seen. One differing colour out of the four is enough to set the flag.
      if (memcmp(before, rgb_[i], 3) != 0) colorsChanged_ = 1;
      R().setColor(kPrefs[i], rgb_[i]);
    }
    bool underline = ToggleState(underline_);
    if (underline != R().flag("browser.underline_anchors")) linksChanged_ = 1;
    R().setFlag("browser.underline_anchors", underline);
    R().setFlag("browser.use_document_colors", !ToggleState(useMine_));
    install();
  }
  void install() override {
    // Applied on each call, whether or not a colour changed, because the switch between own and
    // document colours has no change flag.
    LO_SetOverrideDocumentColors(!R().flag("browser.use_document_colors"));
    // A colour change takes precedence: when it is announced, the separate link notice is not sent
    // in the same call.
    if (colorsChanged_) {
      Broadcast(VOR_VellumoApp::defaultColorsChanged);
      colorsChanged_ = 0;
    } else if (linksChanged_) {
      Broadcast(VOR_VellumoApp::linksAttributeChanged);
      linksChanged_ = 0;
    }
  }

 private:
  // Makes a button that serves as a colour swatch. The label is empty, so the fixed width and
  // XmNrecomputeSize False keep Motif from shrinking it to fit the label. The index travels in
  // XmNuserData, which lets one callback serve the four buttons.
  void ColorButton(Widget parent, int index) {
    buttons_[index] =
        XtVaCreateManagedWidget(kButtons[index], xmDrawnButtonWidgetClass, parent, XmNwidth, 40, XmNrecomputeSize,
                                False, XmNuserData, reinterpret_cast<XtPointer>(static_cast<intptr_t>(index)), nullptr);
    fe_SetXmStringResource(buttons_[index], XmNlabelString, "");
    XtAddCallback(buttons_[index], XmNactivateCallback, ChooseColor, this);
  }
  // Repaints the four swatches from rgb_. Callers change rgb_ first and then call this; the pixel
  // is looked up per button from its colour bytes.
  void refresh() {
    for (int i = 0; i < 4; ++i)
      XtVaSetValues(buttons_[i], XmNbackground, fe_WidgetPixelForRGB(buttons_[i], rgb_[i][0], rgb_[i][1], rgb_[i][2]),
                    nullptr);
  }
  static void ChooseColor(Widget w, XtPointer closure, XtPointer) {
    auto* self = static_cast<ColorsPage*>(closure);
    XtPointer data = nullptr;
    XtVaGetValues(w, XmNuserData, &data, nullptr);
    intptr_t index = reinterpret_cast<intptr_t>(data);
    // Guards the array accesses below, since the index comes back from an untyped widget resource.
    if (index < 0 || index >= 4) return;
    char text[32];
    const uint8_t* rgb = self->rgb_[index];
    // The dialog takes its starting colour as text and leaves the choice in the same buffer. For
    // example the bytes 255, 128, 0 become "#ff8000".
    snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    Pixel pixel = 0;
    // The colour dialog is parented on the preferences dialog when there is one, and on the page's
    // own widget otherwise.
    Widget parent = self->dialog_ ? self->dialog_->dialogWidget() : self->page_;
    if (!fe_ColorDialog(parent, self->context_, text, &pixel)) return;
    uint8_t r = 0, g = 0, b = 0;
    // The result is parsed into locals first, so a cancelled dialog or text that does not parse
    // leaves the page's colour as it was.
    if (!LO_ParseColorString(text, &r, &g, &b)) return;
    self->rgb_[index][0] = r, self->rgb_[index][1] = g, self->rgb_[index][2] = b;
    self->refresh();
  }
  // Covers indexes 0 and 1 only, so the link colours stay. A colour is replaced just when its
  // default could be read (result 0). The new values are shown at once but reach the record only
  // through save().
  static void UseDefaults(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<ColorsPage*>(closure);
    for (int i = 0; i < 2; ++i) {
      uint8_t rgb[3] = {0, 0, 0};
      if (PREF_ReadDefaultColor(kPrefs[i], &rgb[0], &rgb[1], &rgb[2]) == 0) memcpy(self->rgb_[i], rgb, 3);
    }
    self->refresh();
  }
  // The first two entries must remain text and background: UseDefaults() and the lock test in
  // init() pick them by position.
  static constexpr const char* kPrefs[4] = {"browser.foreground_color", "browser.background_color",
                                            "browser.anchor_color", "browser.visited_color"};
  static constexpr const char* kButtons[4] = {"textColorButton", "bgColorButton", "linksColorButton",
                                              "vlinksColorButton"};
  Widget buttons_[4] = {};
  uint8_t rgb_[4][3] = {};
  Widget useDefault_ = nullptr, underline_ = nullptr, useMine_ = nullptr;
  uint8_t colorsChanged_ = 0, linksChanged_ = 0;
};

// ---- Advanced --------------------------------------------------------------------

class AdvancedPage : public VOR_PrefsPage {
 public:
  using VOR_PrefsPage::VOR_PrefsPage;
  void create() override {
    page_ = PageColumn(parent_, "advanced");
    Widget box = TitledBox(page_, "advancedFrame", nullptr, "advancedBox");
    images_ = Toggle(box, "showImage", false);
    java_ = Toggle(box, "enableJava", false);
    js_ = Toggle(box, "enableJs", false);
    XtAddCallback(js_, XmNvalueChangedCallback, JsToggled, this);
    jsMail_ = Toggle(box, "enableJsMailNews", false);
    styles_ = Toggle(box, "enableStyleSheet", false);
    ftp_ = Toggle(box, "emailAnonFtp", false);
    box = TitledBox(page_, "cookieFrame", "cookieBoxLabel", "cookieBox");
    // The index in this order is what network.cookie.cookieBehavior stores: 0 accepts, 1 refuses
    // foreign cookies, 2 refuses them altogether.
    for (const char* name : {"alwaysAcceptCookie", "noForeignCookie", "neverAcceptCookie"})
      cookies_.add(Toggle(box, name, true));
    warn_ = Toggle(box, "warnCookie", false);
    created_ = 1;
  }
  void init() override {
    struct {
      Widget w;
      const char* pref;
    } rows[] = {{images_, "general.always_load_images"},
                {java_, "security.enable_java"},
                {styles_, "browser.enable_style_sheets"},
                {ftp_, "security.email_as_ftp_password"},
                {warn_, "network.cookie.warnAboutCookies"}};
    for (auto& r : rows) {
      SetToggle(r.w, R().flag(r.pref));
      FollowLock(r.w, r.pref);
    }
    bool js = true, jsMail = true;
    // A nonzero result means the value could not be read; both JavaScript switches then count as
    // on.
    if (PREF_ReadBool("javascript.enabled", &js) != 0) js = true;
    if (PREF_ReadBool("javascript.allow.mailnews", &jsMail) != 0) jsMail = true;
    SetToggle(js_, js);
    FollowLock(js_, "javascript.enabled");
    SetToggle(jsMail_, jsMail);
    // FollowLock() would look at the lock alone. This toggle must also be grey while JavaScript as
    // a whole is off, so the two conditions are combined here.
    XtSetSensitive(jsMail_, js && !Locked("javascript.allow.mailnews"));
    cookies_.set(R().integer("network.cookie.cookieBehavior"));
    if (Locked("network.cookie.cookieBehavior")) cookies_.setSensitive(false);
    initialized_ = 1;
  }
  void save() override {
    bool imagesBefore = R().flag("general.always_load_images");
    R().setFlag("general.always_load_images", ToggleState(images_));
    R().setFlag("browser.enable_style_sheets", ToggleState(styles_));
    R().setFlag("security.enable_java", ToggleState(java_));
    // Through the store: install reads it there, before the record is saved.
    WriteBool("security.email_as_ftp_password", ToggleState(ftp_));
    WriteBool("javascript.enabled", ToggleState(js_));
    WriteBool("javascript.allow.mailnews", ToggleState(jsMail_));
    int sel = cookies_.selected();
    // With no toggle selected the index is negative, and the stored behaviour is kept.
    if (sel >= 0) R().setInt("network.cookie.cookieBehavior", sel);
    R().setFlag("network.cookie.warnAboutCookies", ToggleState(warn_));
    // The old value was taken before the setFlag() above, so this sees a real change and spares
    // the toolbars an update when there was none.
    if (imagesBefore != R().flag("general.always_load_images")) imagesChanged_ = 1;
    install();
  }
  void install() override {
    fe_InstallFtpPasswordPrefs();
    if (imagesChanged_) {
      Broadcast(VOR_VellumoApp::updateToolbarAppearance);
      imagesChanged_ = 0;
    }
  }

 private:
  // Keeps the mail and news switch usable only while JavaScript is on. Its own on or off state is
  // not touched, so it comes back as it was when JavaScript is turned on again.
  static void JsToggled(Widget w, XtPointer closure, XtPointer) {
    XtSetSensitive(static_cast<AdvancedPage*>(closure)->jsMail_, ToggleState(w));
  }
  Widget images_ = nullptr, java_ = nullptr, js_ = nullptr, jsMail_ = nullptr, styles_ = nullptr, ftp_ = nullptr,
         warn_ = nullptr;
  RadioGroup cookies_;
  uint8_t imagesChanged_ = 0;
};

// ---- Cache -----------------------------------------------------------------------

class CachePage : public VOR_PrefsPage {
 public:
  using VOR_PrefsPage::VOR_PrefsPage;
  void create() override {
    page_ = PageColumn(parent_, "cache");
    Widget box = TitledBox(page_, "cacheFrame", nullptr, "cacheBox");
    Label(box, "cacheLabel");
    Widget row = Row(box, "diskRow");
    Label(row, "diskLabel");
    disk_ = Text(row, "diskText", 6);
    Label(row, "diskK");
    Button(row, "clearDisk", ClearDisk, this);
    row = Row(box, "memoryRow");
    Label(row, "memoryLabel");
    memory_ = Text(row, "memoryText", 6);
    Label(row, "memoryK");
    Button(row, "clearMem", ClearMem, this);
    row = Row(box, "dirRow");
    Label(row, "cacheDirLabel");
    dir_ = Text(row, "cacheDirText", 25);
    browse_ = Button(row, "browse", Browse, this);
    Label(box, "verifyLabel");
    Widget rc = XtVaCreateManagedWidget("verifyRc", xmRowColumnWidgetClass, box, nullptr);
    // The index in this order is not the stored value; init() and save() translate between the
    // two.
    for (const char* name : {"every", "once", "never"}) verify_.add(Toggle(rc, name, true));
    created_ = 1;
  }
  void init() override {
    SetField(dir_, R().text("browser.cache.directory"));
    FollowLock(dir_, "browser.cache.directory");
    FollowLock(browse_, "browser.cache.directory");
    SetField(memory_, std::to_string(R().integer("browser.cache.memory_cache_size")));
    FollowLock(memory_, "browser.cache.memory_cache_size");
    SetField(disk_, std::to_string(R().integer("browser.cache.disk_cache_size")));
    FollowLock(disk_, "browser.cache.disk_cache_size");
    int32_t f = R().integer("browser.cache.check_doc_frequency");
    // Stored 0 is "once" (index 1), stored 1 is "every" (index 0) and 2 is "never" in both. Other
    // values select nothing. The mapping swaps 0 and 1, so save() applies the same swap to get
    // back.
    verify_.set(f == 0 ? 1 : f == 1 ? 0 : f == 2 ? 2 : -1);
    if (Locked("browser.cache.check_doc_frequency")) verify_.setSensitive(false);
    initialized_ = 1;
  }
  void save() override {
    R().setText("browser.cache.directory", FieldText(dir_));
    for (auto [w, pref] :
         {std::pair{disk_, "browser.cache.disk_cache_size"}, std::pair{memory_, "browser.cache.memory_cache_size"}}) {
      int value = 0;
      // Text that is not a number, or a negative one, leaves the stored size alone instead of
      // replacing it with zero. A typed "0" is valid and is stored.
      if (ScanNumber(FieldText(w), &value) == 1 && value >= 0) R().setInt(pref, value);
    }
    int sel = verify_.selected();
    if (sel >= 0) R().setInt("browser.cache.check_doc_frequency", sel == 0 ? 1 : sel == 1 ? 0 : 2);
    install();
  }
  // The network library follows the cache preferences once they are stored.
  void install() override {}

 private:
  // Asks first, then empties the cache by way of its size preference: the size is set to 0 and
  // then put back. The stored size is read beforehand, so the preference ends with the value it
  // had, and a number typed into the field but not yet saved plays no part.
  static void Clear(CachePage* self, Widget w, const char* resource, const char* fallback, const char* pref) {
    std::string question = fe_PageResource(w, resource, fallback);
    if (!FE_AskConfirm(self->context_, question.c_str())) return;
    int32_t size = 0;
    PREF_ReadInt(pref, &size);
    // Both writes are needed, in this order. Without the zero the size would not change at all,
    // and without the second write the cache would be left with no room.
    PREF_WriteInt(pref, 0);
    PREF_WriteInt(pref, size);
  }
  static void ClearDisk(Widget w, XtPointer closure, XtPointer) {
    Clear(static_cast<CachePage*>(closure), w, "clearDiskCacheMessage",
          "This will remove all the files currently in your disk cache.\nContinue?", "browser.cache.disk_cache_size");
  }
  static void ClearMem(Widget w, XtPointer closure, XtPointer) {
    Clear(static_cast<CachePage*>(closure), w, "clearMemCacheMessage",
          "This will remove all the files currently in your memory cache.\nContinue?",
          "browser.cache.memory_cache_size");
  }
  static void Browse(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<CachePage*>(closure);
    fe_BrowseFileIntoField(self->context_, self->dir_, true);
  }
  Widget disk_ = nullptr, memory_ = nullptr, dir_ = nullptr, browse_ = nullptr;
  RadioGroup verify_;
};

// ---- Disk Space ------------------------------------------------------------------

class DiskSpacePage : public VOR_PrefsPage {
 public:
  using VOR_PrefsPage::VOR_PrefsPage;
  void create() override {
    page_ = PageColumn(parent_, "diskSpace");
    Widget box = TitledBox(page_, "allMsgsFrame", "allMsgsBoxLabel", "allMsgsBox");
    Widget row = Row(box, "sizeRow");
    maxSize_ = Toggle(row, "maxMsgSize", false);
    size_ = Text(row, "msgSize", 6);
    Label(row, "k");
    row = Row(box, "thresholdRow");
    ask_ = Toggle(row, "askThreshold", false);
    threshold_ = Text(row, "threshold", 6);
    Label(row, "k2");
    box = TitledBox(page_, "newsMsgsFrame", "newsMsgsBoxLabel", "newsMsgsBox");
    Label(box, "newsMsgsLabel");
    row = Row(box, "ageRow");
    Widget byAge = Toggle(row, "keepNewsByAge", true);
    days_ = Text(row, "numDays", 6);
    Label(row, "daysLabel");
    Widget all = Toggle(box, "keepAllNews", true);
    row = Row(box, "countRow");
    Widget byCount = Toggle(row, "keepNewsByCount", true);
    count_ = Text(row, "numMsgs", 6);
    Label(row, "msgsLabel");
    // The toggles are added in the order of the stored values, which differs from their order on
    // screen: 0 keeps all, 1 keeps by age, 2 keeps by count. init() and save() use the index
    // directly as news.keep.method.
    keep_.add(all);
    keep_.add(byAge);
    keep_.add(byCount);
    unread_ = Toggle(box, "keepUnreadNews", false);
    row = Row(box, "bodiesRow");
    bodies_ = Toggle(row, "rmMsgBodyToggle", false);
    bodyDays_ = Text(row, "numDaysText", 6);
    Label(row, "daysLabel");
    created_ = 1;
  }
  void init() override {
    SetToggle(maxSize_, ReadFlag("mail.limit_message_size"));
    // A negative stored size shows (and is saved) without its sign.
    int64_t size = ReadNumber("mail.max_size");
    // The variable is 64 bits wide so that the sign can be dropped from the lowest 32-bit value
    // too; negating that in 32 bits would overflow. A stored -40 shows as "40".
    SetField(size_, std::to_string(size < 0 ? -size : size));
    SetToggle(ask_, ReadFlag("mail.prompt_purge_threshhold"));
    SetField(threshold_, std::to_string(ReadNumber("mail.purge_threshhold")));
    keep_.set(ReadNumber("news.keep.method"));
    SetField(days_, std::to_string(ReadNumber("news.keep.days")));
    SetField(count_, std::to_string(ReadNumber("news.keep.count")));
    SetToggle(unread_, ReadFlag("news.keep.only_unread"));
    SetToggle(bodies_, ReadFlag("news.remove_bodies.by_age"));
    SetField(bodyDays_, std::to_string(ReadNumber("news.remove_bodies.days")));
    // Fields() pairs the toggles and text fields with their preferences. The radio group is not a
    // single widget, so its lock is handled separately below.
    for (auto [w, pref] : Fields()) FollowLock(w, pref);
    if (Locked("news.keep.method")) keep_.setSensitive(false);
    initialized_ = 1;
  }
  // Writes straight to the store, unlike most of the other pages, so the values do not wait for
  // the record to be saved and install() has nothing left to do.
  void save() override {
    WriteBool("mail.limit_message_size", ToggleState(maxSize_));
    WriteInt("mail.max_size", LeadingInt(FieldText(size_)));
    WriteBool("mail.prompt_purge_threshhold", ToggleState(ask_));
    WriteInt("mail.purge_threshhold", LeadingInt(FieldText(threshold_)));
    int sel = keep_.selected();
    if (sel >= 0) WriteInt("news.keep.method", sel);
    WriteInt("news.keep.days", LeadingInt(FieldText(days_)));
    WriteInt("news.keep.count", LeadingInt(FieldText(count_)));
    WriteBool("news.keep.only_unread", ToggleState(unread_));
    WriteBool("news.remove_bodies.by_age", ToggleState(bodies_));
    WriteInt("news.remove_bodies.days", LeadingInt(FieldText(bodyDays_)));
    install();
  }
  void install() override {}

 private:
  static bool ReadFlag(const char* name) {
    bool b = false;
    PREF_ReadBool(name, &b);
    return b;
  }
  static int32_t ReadNumber(const char* name) {
    int32_t n = 0;
    PREF_ReadInt(name, &n);
    return n;
  }
  // Used for the locks alone; reading and writing name their preferences themselves. A new field
  // on this page therefore needs an entry here as well as lines in init() and save().
  std::vector<std::pair<Widget, const char*>> Fields() const {
    return {{maxSize_, "mail.limit_message_size"},
            {size_, "mail.max_size"},
            {ask_, "mail.prompt_purge_threshhold"},
            {threshold_, "mail.purge_threshhold"},
            {days_, "news.keep.days"},
            {count_, "news.keep.count"},
            {unread_, "news.keep.only_unread"},
            {bodies_, "news.remove_bodies.by_age"},
            {bodyDays_, "news.remove_bodies.days"}};
  }
  Widget maxSize_ = nullptr, size_ = nullptr, ask_ = nullptr, threshold_ = nullptr, days_ = nullptr, count_ = nullptr,
         unread_ = nullptr, bodies_ = nullptr, bodyDays_ = nullptr;
  RadioGroup keep_;
};

// ---- Proxies ---------------------------------------------------------------------

class ProxiesPage : public VOR_PrefsPage {
 public:
  using VOR_PrefsPage::VOR_PrefsPage;
  void create() override {
    page_ = PageColumn(parent_, "proxies");
    Widget box = TitledBox(page_, "proxiesFrame", nullptr, "proxiesBox");
    Label(box, "proxiesLabel");
    Widget direct = Toggle(box, "direct", true);
    Widget row = Row(box, "manualRow");
    Widget manual = Toggle(row, "manual", true);
    view_ = Button(row, "view", View, this);
    Widget autoToggle = Toggle(box, "auto", true);
    // The order fixes the group's indexes: 0 direct, 1 manual, 2 automatic. Follow(), init() and
    // save() rely on these numbers.
    style_.add(direct);
    style_.add(manual);
    style_.add(autoToggle);
    style_.onChange(StyleChanged, this);
    row = Row(box, "configRow");
    Label(row, "config");
    url_ = Text(row, "configUrl", 25);
    reload_ = Button(box, "reload", Reload, this);
    created_ = 1;
  }
  void init() override {
    int32_t type = R().integer("network.proxy.type");
    // Types other than 1 and 2, among them 0 and 3, show as direct.
    style_.set(type == 1 ? 1 : type == 2 ? 2 : 0);
    if (Locked("network.proxy.type")) style_.setSensitive(false);
    SetField(url_, R().text("network.proxy.autoconfig_url"));
    // Sets the buttons and the address field to suit the stored type, so the page starts out right
    // without depending on a change callback from set().
    Follow(type == 1 ? 1 : type == 2 ? 2 : 0);
    initialized_ = 1;
  }
  void save() override {
    std::string url = FieldText(url_);
    R().setText("network.proxy.autoconfig_url", url);
    if (!url.empty()) NET_SetProxy(7, url.c_str());
    int sel = style_.selected();
    // Direct is written as 3, so a stored 0 becomes 3 after OK. Manual and automatic have the same
    // number as index and as type.
    R().setInt("network.proxy.type", sel == 1 ? 1 : sel == 2 ? 2 : 3);
    install();
  }
  void install() override {
    int32_t type = R().integer("network.proxy.type");
    // Both 0 and 3 mean a direct connection here, and the network library is given 3 for either.
    if (type == 0 || type == 3) {
      NET_SetProxyType(3);
    } else if (type == 1) {
      NET_SetProxyType(1);
    } else if (type == 2) {
      // The type reads the script address back from the stored preference,
      // which OK writes only later: the page's address goes in after it.
      NET_SetProxyType(2);
      const std::string& url = R().text("network.proxy.autoconfig_url");
      if (!url.empty()) NET_SetProxy(7, url.c_str());
    }
  }

 private:
  // Enables what belongs to the selected style: the manual dialog's button for 1, the script
  // address and reload button for 2. For direct, or no selection, the three are disabled. The
  // address must also be unlocked.
  void Follow(int sel) {
    XtSetSensitive(view_, sel == 1);
    XtSetSensitive(url_, sel == 2 && !Locked("network.proxy.autoconfig_url"));
    XtSetSensitive(reload_, sel == 2);
  }
  static void StyleChanged(void* closure) {
    auto* self = static_cast<ProxiesPage*>(closure);
    self->Follow(self->style_.selected());
  }
  static void View(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<ProxiesPage*>(closure);
    if (!fe_OpenManualProxyDialog(self->dialog_))
      fe_ShowErrnoMessage(self->context_, FE_MessageText(kMsgOutOfMemoryCannotOpenUrl));
  }
  // Hands the typed address to the network library before reloading, so the new script can be
  // tried without pressing OK. An empty field reloads with the address already in use. The
  // preference record is not changed.
  static void Reload(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<ProxiesPage*>(closure);
    std::string url = FieldText(self->url_);
    if (!url.empty()) NET_SetProxy(7, url.c_str());
    NET_ReloadProxyScript();
  }
  RadioGroup style_;
  Widget view_ = nullptr, url_ = nullptr, reload_ = nullptr;
};

// ---- Manual proxy configuration --------------------------------------------------

struct ProxyRow {
  // The two names are stems for widget names: "ftpProxy" yields "ftpProxyLabel" and
  // "ftpProxyText". Xt looks up resources by widget name, so a changed stem loses the labels set
  // for it.
  const char* hostName;
  const char* portName;
  const char* hostPref;
  const char* portPref;
  int label;  // message id of the protocol's name
};
// The dialog's arrays and loops are written for exactly five rows; adding a protocol means
// changing those counts as well.
const ProxyRow kProxyRows[] = {
    {"ftpProxy", "ftpPort", "network.proxy.ftp", "network.proxy.ftp_port", 1036},
    {"gopherProxy", "gopherPort", "network.proxy.gopher", "network.proxy.gopher_port", 1037},
    {"httpProxy", "httpPort", "network.proxy.http", "network.proxy.http_port", 1038},
    {"httpsProxy", "httpsPort", "network.proxy.ssl", "network.proxy.ssl_port", 1039},
    {"waisProxy", "waisPort", "network.proxy.wais", "network.proxy.wais_port", 1040},
};

// Edits the manual proxy settings in a dialog of its own. The opener calls fill() and then
// manage(). OK checks the hosts, stores them in the record and saves it right away, independently
// of the OK button of the preferences; Cancel closes without storing.
class ManualProxyDialog : public VOR_Dialog {
 public:
  ManualProxyDialog(VOR_PrefsDialog* prefs, Widget parent)
      : VOR_Dialog(parent, "prefsProxiesView", true, true, false, false, true, true), prefs_(prefs) {
    Widget form = XtVaCreateManagedWidget("form", xmRowColumnWidgetClass, dialog_, XmNorientation, XmVERTICAL, nullptr);
    Label(form, "proxyViewLabel1");
    for (int i = 0; i < 5; ++i) {
      Widget row = Row(form, "proxyRow");
      Label(row, (std::string(kProxyRows[i].hostName) + "Label").c_str());
      host_[i] = Text(row, (std::string(kProxyRows[i].hostName) + "Text").c_str(), 20);
      Label(row, (std::string(kProxyRows[i].portName) + "Label").c_str());
      port_[i] = Text(row, (std::string(kProxyRows[i].portName) + "Text").c_str(), 5);
    }
    Label(form, "proxyViewLabel2");
    Widget row = Row(form, "noProxyRow");
    Label(row, "noProxyLabel");
    noProxy_ = Text(row, "noProxyText", 20);
    row = Row(form, "socksRow");
    Label(row, "socksHostLabel");
    socksHost_ = Text(row, "socksHostText", 20);
    Label(row, "socksPortLabel");
    socksPort_ = Text(row, "socksPortText", 5);
    XtAddCallback(dialog_, XmNokCallback, Ok, this);
    XtAddCallback(dialog_, XmNcancelCallback, Cancel, this);
  }
  void fill() {
    for (int i = 0; i < 5; ++i) {
      SetField(host_[i], R().text(kProxyRows[i].hostPref));
      int32_t port = R().integer(kProxyRows[i].portPref);
      // Port 0 means none is set and shows as an empty field, which ok() turns back into 0.
      SetField(port_[i], port ? std::to_string(port) : "");
      FollowLock(host_[i], kProxyRows[i].hostPref);
      FollowLock(port_[i], kProxyRows[i].portPref);
    }
    SetField(socksHost_, R().text("network.hosts.socks_server"));
    int32_t socks = R().integer("network.hosts.socks_serverport");
    // With no stored port the field offers 1080, the customary SOCKS port. ok() stores it only if
    // a SOCKS host is given.
    SetField(socksPort_, std::to_string(socks ? socks : 1080));
    FollowLock(socksHost_, "network.hosts.socks_server");
    FollowLock(socksPort_, "network.hosts.socks_serverport");
    SetField(noProxy_, R().text("network.proxy.no_proxies_on"));
    FollowLock(noProxy_, "network.proxy.no_proxies_on");
  }
  void manage() override {
    VOR_Dialog::manage();
    // Moves the keyboard focus to the OK button. Motif can give focus only to a widget that is
    // managed and visible, so the base class must manage the dialog first.
    if (ok_) XmProcessTraversal(ok_, XmTRAVERSE_CURRENT);
  }
  // The warning for hosts that are not found or lack a port; empty when
  // every filled-in host is acceptable.
  std::string verify() {
    std::string text = FE_MessageText(kMsgWarningHeading);
    // The text starts with the heading and is therefore not empty even without a problem; this
    // flag tells whether something was added to it.
    bool any = false;
    auto check = [&](Widget hostField, Widget portField, int label) {
      std::string host = Trimmed(hostField);
      // A row without a host is acceptable whatever its port says; ok() then clears both.
      if (host.empty()) return;
      if (!HostKnown(host)) {
        text +=
            Format(FE_MessageText(kMsgNameIsUnknown), FE_MessageText(static_cast<XPMessageId>(label)), host.c_str());
        any = true;
      }
      // Tested independently of the name, so one row can add two lines: unknown host and missing
      // port. A null portField skips the test.
      if (portField && Trimmed(portField).empty()) {
        text += Format(FE_MessageText(kMsgNoPortNumber), FE_MessageText(static_cast<XPMessageId>(label)), nullptr);
        any = true;
      }
    };
    for (int i = 0; i < 5; ++i) check(host_[i], port_[i], kProxyRows[i].label);
    // SOCKS passes no port field, so a missing SOCKS port brings no warning.
    check(socksHost_, nullptr, 1041);
    if (!any) return "";
    size_t e = text.find_last_not_of(" \t\n");
    return text.substr(0, e == std::string::npos ? 0 : e + 1);
  }

 private:
  static std::string Trimmed(Widget w) {
    std::string s = FieldText(w);
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    // The string holds at least one other character here, so the second search must succeed. For "
    // ab " b is 2 and the last match 3, giving a length of 2.
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
  }
  // A null b selects the form with one argument, so the message must then hold a single
  // placeholder. Results longer than 199 characters are cut off.
  static std::string Format(const char* format, const char* a, const char* b) {
    char line[200];
    if (b) snprintf(line, sizeof line, format, a, b);
    else snprintf(line, sizeof line, format, a);
    return line;
  }
  static bool HostKnown(const std::string& host) {
    int a, b, c, d;
    char extra;
    // Four dotted numbers count as known without a lookup. The final %c catches whatever follows
    // them: a trailing letter makes the result 5, and the text goes to the resolver as a name.
    // Trailing blanks still give 4.
    if (sscanf(host.c_str(), " %d.%d.%d.%d %c", &a, &b, &c, &d, &extra) == 4) return true;
    struct addrinfo hints {};
    // Names that resolve to IPv4 or IPv6 are both accepted. The lookup is synchronous, so the
    // dialog waits for its answer.
    hints.ai_family = AF_UNSPEC;
    struct addrinfo* found = nullptr;
    bool ok = getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0;
    if (found) freeaddrinfo(found);
    return ok;
  }
  void ok() {
    std::string warning = verify();
    if (!warning.empty()) {
      // Returns with the dialog still open and the fields as typed, so the user can correct them;
      // nothing has been stored at this point.
      FE_ShowAlert(prefs_ ? prefs_->context() : nullptr, warning.c_str());
      return;
    }
    R().setText("network.proxy.no_proxies_on", FieldText(noProxy_));
    for (int i = 0; i < 5; ++i) {
      std::string host = FieldText(host_[i]), port = FieldText(port_[i]);
      // Host and port are kept as a pair. If either is empty, both are cleared: a port "80" with
      // no host is stored as "" and 0.
      bool both = !host.empty() && !port.empty();
      R().setText(kProxyRows[i].hostPref, both ? host : "");
      R().setInt(kProxyRows[i].portPref, both ? LeadingInt(port) : 0);
    }
    std::string socks = FieldText(socksHost_);
    R().setText("network.hosts.socks_server", socks);
    // Must come before the call below, which reads the port back from the record to build the
    // "host:port" text.
    R().setInt("network.hosts.socks_serverport", socks.empty() ? 0 : LeadingInt(FieldText(socksPort_)));
    if (!socks.empty())
      NET_SetSocksHost((socks + ":" + std::to_string(R().integer("network.hosts.socks_serverport"))).c_str());
    // A failed save is reported, but the dialog still closes and the values stay in the record in
    // memory.
    if (!fe_SavePrefsRecord())
      fe_ShowErrnoMessage(prefs_ ? prefs_->context() : nullptr, FE_MessageText(kMsgErrorSavingOptions));
    close();
  }
  // Shared by OK and Cancel. The callbacks go first, so neither can be called with this object
  // again. Destroying the parent shell takes the dialog with it; Xt puts off the actual
  // destruction until the running callback has returned.
  void close() {
    XtRemoveCallback(dialog_, XmNokCallback, Ok, this);
    XtRemoveCallback(dialog_, XmNcancelCallback, Cancel, this);
    XtDestroyWidget(XtParent(dialog_));
  }
  static void Ok(Widget, XtPointer closure, XtPointer) { static_cast<ManualProxyDialog*>(closure)->ok(); }
  static void Cancel(Widget, XtPointer closure, XtPointer) { static_cast<ManualProxyDialog*>(closure)->close(); }
  // May be null; the messages are then shown without a context and the dialog is created without a
  // parent.
  VOR_PrefsDialog* prefs_;
  Widget host_[5] = {}, port_[5] = {};
  Widget noProxy_ = nullptr, socksHost_ = nullptr, socksPort_ = nullptr;
};

}  // namespace

// Returns false only when the object cannot be allocated, which the proxies page reports as an
// error. The fields are filled before the dialog is managed, so it appears with its values in
// place.
bool fe_OpenManualProxyDialog(VOR_PrefsDialog* prefs) {
  auto* dialog = new (std::nothrow) ManualProxyDialog(prefs, prefs ? prefs->dialogWidget() : nullptr);
  if (!dialog) return false;
  dialog->fill();
  dialog->manage();
  return true;
}

// Returns null for a kind that is not one of these pages, which is how fe_MakeBuiltinPrefsPage()
// knows to go on to the next factory. The page is allocated with new and handed to the caller.
VOR_PrefsPage* fe_MakeBrowserPage(int kind, VOR_PrefsDialog* dialog) {
  switch (kind) {
    case fe_PageBrowser: return new BrowserPage(dialog);
    case fe_PageAppearance: return new AppearancePage(dialog);
    case fe_PageColors: return new ColorsPage(dialog);
    case fe_PageAdvanced: return new AdvancedPage(dialog);
    case fe_PageCache: return new CachePage(dialog);
    case fe_PageDiskSpace: return new DiskSpacePage(dialog);
    case fe_PageProxies: return new ProxiesPage(dialog);
    default: return nullptr;
  }
}

// Offers the kind to one factory after another and returns the first page made, so if two
// factories accepted the same kind the earlier would win. A null from the last one is passed on to
// the caller.
VOR_PrefsPage* fe_MakeBuiltinPrefsPage(int kind, VOR_PrefsDialog* dialog) {
  if (VOR_PrefsPage* page = fe_MakeBrowserPage(kind, dialog)) return page;
  if (VOR_PrefsPage* page = fe_MakeLanguagesPage(kind, dialog)) return page;
  if (VOR_PrefsPage* page = fe_MakeFontsPage(kind, dialog)) return page;
  if (VOR_PrefsPage* page = fe_MakeEditorPage(kind, dialog)) return page;
  if (VOR_PrefsPage* page = fe_MakeMailPage(kind, dialog)) return page;
  if (VOR_PrefsPage* page = fe_MakeServerPage(kind, dialog)) return page;
  return fe_MakeApplicationsPage(kind, dialog);
}
