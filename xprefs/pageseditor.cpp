// The editor's general, new-page colours and publishing pages. Each records
// which of its values the user changed (a bit per field, carried in the
// widget's user data and ORed in by its value-changed callback) and writes
// only those; a page the user did not touch writes nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <Xm/DrawingA.h>
#include <Xm/DrawnB.h>
#include <Xm/Frame.h>
#include <Xm/LabelG.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>

#include "net/netdir.h"
#include "net/neturlutil.h"
#include "runtime/fe_msg.h"
#include "xdialogs/filesel.h"
#include "xdialogs/xdcalls.h"
#include "xframe/colordialog.h"
#include "xframe/wmhints.h"
#include "xprefs/pagekit.h"
#include "xprefs/pages.h"
#include "xprefs/prefsrecord.h"

using namespace xprefs;

namespace {

// The template offered by "Use Default" (a setting of this build).
const char kDefaultTemplate[] = "about:blank";

// Change tracking shared by the editor and publishing pages. A derived page tracks its widgets in
// create, fills them in init with filling_ set, and reads mask_ in install to decide what to
// write.
class TrackedPage : public VOR_PrefsPage {
 public:
  using VOR_PrefsPage::VOR_PrefsPage;

 protected:
  // The bit takes up the widget's user data, so a tracked widget cannot carry anything else there.
  // Bits must be distinct within a page, or one change would write another field as well.
  void track(Widget w, uintptr_t bit) {
    XtVaSetValues(w, XmNuserData, reinterpret_cast<XtPointer>(bit), nullptr);
    XtAddCallback(w, XmNvalueChangedCallback, Changed, this);
  }
  static void Changed(Widget w, XtPointer closure, XtPointer) {
    auto* self = static_cast<TrackedPage*>(closure);
    // Setting a text field from the program also runs its value-changed callback, so without this
    // test init would mark everything as changed by the user.
    if (self->filling_) return;
    XtPointer data = nullptr;
    XtVaGetValues(w, XmNuserData, &data, nullptr);
    // Bits are only added here. Typing the old value back still counts as a change.
    self->mask_ |= reinterpret_cast<uintptr_t>(data);
  }
  uintptr_t mask_ = 0;
  bool filling_ = false;
};

// Uses bit 1 for the author, 2 and 4 for the HTML and image editors, 8 for the template and 16 for
// autosave. The autosave toggle and its minutes share one bit because one preference stores both.
class EditorPage : public TrackedPage {
 public:
  using TrackedPage::TrackedPage;
  void create() override {
    page_ = PageColumn(parent_, "editor");
    Widget box = TitledBox(page_, "frame1", nullptr, "form1");
    Widget row = Row(box, "authorRow");
    Label(row, "authorLabel");
    author_ = Text(row, "authorText", 30);
    track(author_, 1);
    row = Row(box, "autosaveRow");
    autosave_ = Toggle(row, "autosaveEnable", false);
    // Not passed to track: its own handler sets the bit and also switches the minutes field
    // between editable and read-only.
    XtAddCallback(autosave_, XmNvalueChangedCallback, AutosaveToggled, this);
    delay_ = Text(row, "autosaveText", 4);
    track(delay_, 16);
    Label(row, "minutes");
    row = Row(box, "templateRow");
    Label(row, "locationLabel");
    template_ = Text(row, "templateText", 30);
    track(template_, 8);
    row = Row(box, "templateButtons");
    restore_ = Button(row, "restoreDefault", Restore, this);
    Button(row, "browseTemplate", BrowseTemplate, this);
    box = TitledBox(page_, "externalFrameFrame", "externalFrameTitle", "external");
    row = Row(box, "htmlRow");
    Label(row, "htmlLabel");
    html_ = Text(row, "htmlText", 30);
    track(html_, 2);
    htmlBrowse_ = Button(row, "browse", Browse, this);
    // The button carries the field it fills, so one Browse handler serves both editor rows.
    XtVaSetValues(htmlBrowse_, XmNuserData, html_, nullptr);
    row = Row(box, "imageRow");
    Label(row, "imageLabel");
    image_ = Text(row, "imageText", 30);
    track(image_, 4);
    imageBrowse_ = Button(row, "browse", Browse, this);
    XtVaSetValues(imageBrowse_, XmNuserData, image_, nullptr);
    created_ = 1;
  }
  void init() override {
    filling_ = true;
    SetField(author_, fe_globalPrefs.text("editor.author"));
    SetField(html_, fe_globalPrefs.text("editor.html_editor"));
    SetField(image_, fe_globalPrefs.text("editor.image_editor"));
    SetField(template_, fe_globalPrefs.text("editor.template_location"));
    int32_t delay = fe_globalPrefs.integer("editor.auto_save_delay");
    // A stored 0 means autosave is off. The field then shows 10, ready for when the user turns it
    // on; a stored 5 shows "5" with the toggle on.
    SetField(delay_, std::to_string(delay ? delay : 10));
    SetToggle(autosave_, delay != 0);
    Editable(delay != 0);
    filling_ = false;
    FollowLock(author_, "editor.author");
    // The field and its button follow the same lock, so a locked value cannot be changed by way of
    // the file browser.
    for (Widget w : {html_, htmlBrowse_}) FollowLock(w, "editor.html_editor");
    for (Widget w : {image_, imageBrowse_}) FollowLock(w, "editor.image_editor");
    for (Widget w : {template_, restore_}) FollowLock(w, "editor.template_location");
    FollowLock(delay_, "editor.auto_save_delay");
    FollowLock(autosave_, "editor.auto_save");
    // Cleared at the end because AutosaveToggled does not test filling_ and may have set its bit
    // while the toggle was being filled.
    mask_ = 0;
    initialized_ = 1;
  }
  // Checks the minutes only if autosave was touched, so an odd value already stored does not block
  // the other fields.
  bool verify() override {
    if (!(mask_ & 16)) return true;
    int value = Delay();
    // With the toggle off the number is not used, so anything passes. With it on, 15 passes, 700
    // and an empty field (-1) bring up the error, and 0 passes and is stored as off.
    if (value == 0 || !ToggleState(autosave_) || (value >= 1 && value <= 600)) return true;
    fe_ShowErrorDialog(delay_, FE_MessageText(kMsgEnterAutosavePeriod));
    return false;
  }
  void save() override {
    if (mask_) install();
    mask_ = 0;
  }
  // Writes the fields whose bits are set, then clears the mask, so that a second call without new
  // changes writes nothing.
  void install() override {
    if (mask_ & 1) fe_globalPrefs.setText("editor.author", FieldText(author_));
    if (mask_ & 2) fe_globalPrefs.setText("editor.html_editor", FieldText(html_));
    if (mask_ & 4) fe_globalPrefs.setText("editor.image_editor", FieldText(image_));
    if (mask_ & 8) fe_globalPrefs.setText("editor.template_location", FieldText(template_));
    // Switching off is stored as a delay of 0, which init reads back as off. Delay can give -1 for
    // bad text, so verify has to pass before this runs.
    if (mask_ & 16) fe_globalPrefs.setInt("editor.auto_save_delay", ToggleState(autosave_) ? Delay() : 0);
    mask_ = 0;
  }

 private:
  // Leading blanks skipped; then only digits and blanks; -1 otherwise or empty.
  int Delay() const {
    std::string text = FieldText(delay_);
    size_t p = text.find_first_not_of(' ');
    if (p == std::string::npos) return -1;
    int value = 0;
    bool digits = false;
    for (; p < text.size(); ++p) {
      // Blanks between digits are dropped, not treated as an end: "1 5" reads as 15.
      if (text[p] == ' ') continue;
      if (text[p] < '0' || text[p] > '9') return -1;
      // Once the value reaches 100000, further digits are ignored. It can therefore be at most
      // 999999, which fits an int and is still far above the 600 that verify allows.
      if (value < 100000) value = value * 10 + (text[p] - '0');
      digits = true;
    }
    return digits ? value : -1;
  }
  void Editable(bool on) {
    // The cursor is hidden along with editing, so a read-only field does not look ready for
    // typing.
    XtVaSetValues(delay_, XmNeditable, on, XmNcursorPositionVisible, on, nullptr);
    Pixel bg = 0;
    if (!on) {
      XtVaGetValues(XtParent(delay_), XmNbackground, &bg, nullptr);
      XtVaSetValues(delay_, XmNbackground, bg, nullptr);
    }
  }
  // Runs for a change of the toggle in either direction, since both turning autosave on and
  // turning it off must be written.
  static void AutosaveToggled(Widget w, XtPointer closure, XtPointer) {
    auto* self = static_cast<EditorPage*>(closure);
    self->Editable(ToggleState(w));
    self->mask_ |= 16;
  }
  static void Restore(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<EditorPage*>(closure);
    SetField(self->template_, kDefaultTemplate);
    // Set directly, so the default is written even if the field already held that text and no
    // change was reported.
    self->mask_ |= 8;
  }
  static void BrowseTemplate(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<EditorPage*>(closure);
    // No bit is set here; the template field is tracked, so a new text in it records itself.
    fe_BrowseFileIntoURLField(self->context_, self->template_, false);
  }
  static void Browse(Widget w, XtPointer closure, XtPointer) {
    XtPointer field = nullptr;
    // Reads back the text field that create stored in the pressed button.
    XtVaGetValues(w, XmNuserData, &field, nullptr);
    fe_BrowseFileIntoField(static_cast<EditorPage*>(closure)->context_, static_cast<Widget>(field), false);
  }
  Widget author_ = nullptr, autosave_ = nullptr, delay_ = nullptr, template_ = nullptr, restore_ = nullptr;
  Widget html_ = nullptr, image_ = nullptr, htmlBrowse_ = nullptr, imageBrowse_ = nullptr;
};

// Bits 1 and 2 stand for the two toggles, 4 and 8 for the publishing and browsing locations. The
// locations are written as a pair, together with the login details that depend on them.
class PublishPage : public TrackedPage {
 public:
  using TrackedPage::TrackedPage;
  void create() override {
    page_ = PageColumn(parent_, "editorPublish");
    Widget box = TitledBox(page_, "linksAndImagesFrame", "linksAndImagesTitle", "linksAndImages");
    Label(box, "linksAndImagesLabel");
    Widget toggles = XtVaCreateManagedWidget("linksAndImagesToggles", xmRowColumnWidgetClass, box, nullptr);
    links_ = Toggle(toggles, "linksToggle", false);
    track(links_, 1);
    Label(toggles, "linksInfo");
    images_ = Toggle(toggles, "imagesToggle", false);
    track(images_, 2);
    Label(toggles, "imagesInfo");
    Label(box, "linksAndImagesTip");
    box = TitledBox(page_, "publishFrame", "publishTitle", "publish");
    Widget row = Row(box, "publishRow");
    Label(row, "publishLabel");
    publish_ = Text(row, "publishText", 35);
    track(publish_, 4);
    row = Row(box, "browseRow");
    Label(row, "browseLabel");
    browse_ = Text(row, "browseText", 35);
    track(browse_, 8);
    created_ = 1;
  }
  void init() override {
    filling_ = true;
    SetToggle(links_, fe_globalPrefs.flag("editor.publish_keep_links"));
    SetToggle(images_, fe_globalPrefs.flag("editor.publish_keep_images"));
    SetField(publish_, fe_globalPrefs.text("editor.publish_location"));
    SetField(browse_, fe_globalPrefs.text("editor.publish_browse_location"));
    filling_ = false;
    FollowLock(links_, "editor.publish_keep_links");
    FollowLock(images_, "editor.publish_keep_images");
    FollowLock(publish_, "editor.publish_location");
    FollowLock(browse_, "editor.publish_browse_location");
    // Starts a clean record after the fill, so only later changes by the user lead to a write.
    mask_ = 0;
    initialized_ = 1;
  }
  void save() override {
    if (mask_) install();
  }
  void install() override {
    if (!mask_) return;
    bool links = ToggleState(links_), images = ToggleState(images_);
    // The toggles are compared with the stored values instead of relying on their bits, so one
    // switched on and off again writes nothing.
    if (links != fe_globalPrefs.flag("editor.publish_keep_links") ||
        images != fe_globalPrefs.flag("editor.publish_keep_images")) {
      fe_globalPrefs.setFlag("editor.publish_keep_links", links);
      fe_globalPrefs.setFlag("editor.publish_keep_images", images);
    }
    // 12 is 4 | 8: a change to either location writes both and clears the login.
    if (mask_ & 12) {
      // A new location forgets the user name and password kept for the old.
      fe_globalPrefs.setText("editor.publish_location", FieldText(publish_));
      fe_globalPrefs.setText("editor.publish_username", "");
      fe_globalPrefs.setText("editor.publish_password", "");
      // Turned off with the password, so the page does not go on asking to save one that has just
      // been cleared.
      fe_globalPrefs.setFlag("editor.publish_save_password", false);
      fe_globalPrefs.setText("editor.publish_browse_location", FieldText(browse_));
    }
    mask_ = 0;
  }

 private:
  Widget links_ = nullptr, images_ = nullptr, publish_ = nullptr, browse_ = nullptr;
};

// ---- New page colours ---------------------------------------------------------------

// Bits of the appearance's change mask: one per colour, then the image
// text, the colour strategy and the image switch.
enum { kImageTextBit = 32, kStrategyBit = 64, kUseImageBit = 128 };

// The order is shared by kColorPrefs, rgb_, buttons_, swatches_ and the low mask bits, so all must
// change together. Entry i has bit 1 << i, 1 to 16, which is why the other bits begin at 32. The
// preview relies on the background being entry 4.
const char* const kColorNames[5] = {"normal", "link", "active", "followed", "background"};
const char* const kColorPrefs[5] = {"editor.text_color", "editor.link_color", "editor.active_link_color",
                                    "editor.followed_link_color", "editor.background_color"};

// Keeps its own mask and filling flag instead of using TrackedPage, since colours change through a
// dialog and not through a tracked field. Handlers update rgb_ or a widget, set a bit and, where
// the look depends on it, call refresh.
class AppearancePage : public VOR_PrefsPage {
 public:
  using VOR_PrefsPage::VOR_PrefsPage;
  void create() override {
    page_ = PageColumn(parent_, "editorAppearance");
    Widget appearance = XtVaCreateManagedWidget("appearance", xmRowColumnWidgetClass, page_, nullptr);
    Widget colors = TitledBox(appearance, "documentColorsFrame", "documentColorsTitle", "colors");
    // Radio behaviour makes the two strategies exclusive: turning one on turns the other off.
    Widget strategy = XtVaCreateManagedWidget("strategy", xmRowColumnWidgetClass, colors, XmNradioBehavior, True,
                                              XmNorientation, XmVERTICAL, nullptr);
    custom_ = Toggle(strategy, "custom", true);
    browser_ = Toggle(strategy, "browser", true);
    XtVaSetValues(custom_, XmNuserData, reinterpret_cast<XtPointer>(1), nullptr);
    XtVaSetValues(browser_, XmNuserData, reinterpret_cast<XtPointer>(0), nullptr);
    // One callback is enough, because choosing either strategy changes the state of this toggle.
    XtAddCallback(custom_, XmNvalueChangedCallback, StrategyChanged, this);
    // In a horizontal row column the column count sets the number of rows, so the ten children
    // form five rows of a button and its swatch.
    Widget form = XtVaCreateManagedWidget("custom", xmRowColumnWidgetClass, colors, XmNorientation, XmHORIZONTAL,
                                          XmNnumColumns, 5, XmNpacking, XmPACK_COLUMN, nullptr);
    for (int i = 0; i < 5; ++i) {
      buttons_[i] = Button(form, kColorNames[i], ChooseColor, this);
      // The index goes into both the button and the swatch, so ChooseColor knows which colour is
      // meant whichever is pressed.
      XtVaSetValues(buttons_[i], XmNuserData, reinterpret_cast<XtPointer>(static_cast<intptr_t>(i)), nullptr);
      char name[32];
      snprintf(name, sizeof name, "%sSwatch", kColorNames[i]);
      // The swatch shows its colour as its background, which refresh sets; the fixed size keeps it
      // from shrinking to its label.
      swatches_[i] =
          XtVaCreateManagedWidget(name, xmDrawnButtonWidgetClass, form, XmNwidth, 60, XmNrecomputeSize, False,
                                  XmNuserData, reinterpret_cast<XtPointer>(static_cast<intptr_t>(i)), nullptr);
      fe_SetXmStringResource(swatches_[i], XmNlabelString, "");
      XtAddCallback(swatches_[i], XmNactivateCallback, ChooseColor, this);
    }
    Widget frame = XtVaCreateManagedWidget("previewFrame", xmFrameWidgetClass, colors, XmNmarginWidth, 0,
                                           XmNmarginHeight, 0, nullptr);
    preview_ =
        XtVaCreateManagedWidget("preview", xmDrawingAreaWidgetClass, frame, XmNwidth, 300, XmNheight, 70, nullptr);
    XtAddCallback(preview_, XmNexposeCallback, PreviewExposed, this);
    Label(colors, "backgroundInfo");
    Widget image = TitledBox(page_, "backgroundImageFrame", "backgroundImageTitle", "backgroundImage");
    useImage_ = Toggle(image, "useImage", false);
    XtAddCallback(useImage_, XmNvalueChangedCallback, UseImageChanged, this);
    Widget row = Row(image, "imageRow");
    imageText_ = Text(row, "imageText", 35);
    XtAddCallback(imageText_, XmNvalueChangedCallback, ImageTyped, this);
    browseImage_ = Button(row, "browseImageFile", BrowseImage, this);
    XtVaSetValues(browseImage_, XmNuserData, imageText_, nullptr);
    Label(page_, "infoLabel");
    created_ = 1;
  }
  // Fills the widgets and rgb_ first and calls refresh last, because refresh reads both.
  void init() override {
    filling_ = true;
    bool custom = fe_globalPrefs.flag("editor.use_custom_colors");
    SetToggle(custom_, custom);
    SetToggle(browser_, !custom);
    for (int i = 0; i < 5; ++i) fe_globalPrefs.color(kColorPrefs[i], rgb_[i]);
    std::string image = fe_globalPrefs.text("editor.background_image");
    // The preference holds an address but the field shows a file path, so this undoes the
    // conversion made in install. Other values, such as a web address, are shown as they are.
    if (image.compare(0, 5, "file:") == 0) {
      char* path = NET_LocalPathOf(image.c_str());
      // If no path comes back, only the scheme is cut off: "file:/tmp/a.gif" becomes "/tmp/a.gif".
      image = path ? path : image.substr(5);
      // The path is allocated for the caller and has been copied into image by now; free accepts
      // null.
      free(path);
    }
    SetField(imageText_, image);
    // The switch has no preference of its own: an image that is not empty means on, and install
    // stores an empty one for off.
    SetToggle(useImage_, !image.empty());
    filling_ = false;
    mask_ = 0;
    refresh();
    initialized_ = 1;
  }
  void save() override {
    if (mask_) install();
    mask_ = 0;
  }
  // Several bits can be set at once, and each group is written independently of the others.
  void install() override {
    if (!mask_) return;
    if (mask_ & kStrategyBit) fe_globalPrefs.setFlag("editor.use_custom_colors", ToggleState(custom_));
    for (int i = 0; i < 5; ++i)
      if (mask_ & (1u << i)) fe_globalPrefs.setColor(kColorPrefs[i], rgb_[i]);
    // The text and the switch end up in one preference, so a change to either writes it.
    if (mask_ & (kImageTextBit | kUseImageBit)) {
      std::string path = ToggleState(useImage_) ? FieldText(imageText_) : std::string();
      // A file path is kept as the address a new page refers to: a "#" or
      // "?" in the file's name is the name's, not the address's.
      if (!path.empty() && path[0] == '/') path = NET_AddressOf("file:", path.c_str());
      fe_globalPrefs.setText("editor.background_image", path);
    }
    mask_ = 0;
  }

  // The colour as the user sees it on the page (tests).
  void colorOf(int index, uint8_t rgb[3]) const { memcpy(rgb, rgb_[index], 3); }
  // The changes not yet written: zero after init and after install.
  uintptr_t changes() const { return mask_; }

 private:
  // Needs page_ to exist, as the colormap and the display come from it.
  Pixel PixelFor(const uint8_t rgb[3]) const {
    Colormap map = 0;
    XtVaGetValues(page_, XmNcolormap, &map, nullptr);
    XColor c{};
    // X wants 16 bits per part. Multiplying by 257 repeats the byte, so 255 becomes 65535 and 128
    // becomes 32896, and full intensity stays full.
    c.red = static_cast<unsigned short>(rgb[0] * 257);
    c.green = static_cast<unsigned short>(rgb[1] * 257);
    c.blue = static_cast<unsigned short>(rgb[2] * 257);
    c.flags = DoRed | DoGreen | DoBlue;
    // A colormap with no room left gives black instead of an undefined pixel.
    if (!XAllocColor(XtDisplay(page_), map, &c)) return BlackPixelOfScreen(XtScreen(page_));
    return c.pixel;
  }
  // Sensitivity and colours follow the strategy and the image switch.
  void refresh() {
    bool custom = ToggleState(custom_), image = ToggleState(useImage_);
    for (int i = 0; i < 5; ++i) {
      XtSetSensitive(buttons_[i], custom);
      XtSetSensitive(swatches_[i], custom);
      XtVaSetValues(swatches_[i], XmNbackground, PixelFor(rgb_[i]), nullptr);
    }
    XtSetSensitive(imageText_, image);
    XtSetSensitive(browseImage_, image);
    // A width and height of 0 clear the whole window, and True asks for an expose event, so the
    // drawing stays in PreviewExposed alone. Before the widget is realized there is no window to
    // clear.
    if (XtIsRealized(preview_)) XClearArea(XtDisplay(preview_), XtWindow(preview_), 0, 0, 0, 0, True);
  }
  static void StrategyChanged(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<AppearancePage*>(closure);
    // Also keeps refresh from running halfway through init, before all the values are loaded.
    if (self->filling_) return;
    self->mask_ |= kStrategyBit;
    self->refresh();
  }
  static void UseImageChanged(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<AppearancePage*>(closure);
    if (self->filling_) return;
    self->mask_ |= kUseImageBit;
    self->refresh();
  }
  // No refresh here, since the text affects neither what is enabled nor the colours.
  static void ImageTyped(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<AppearancePage*>(closure);
    if (!self->filling_) self->mask_ |= kImageTextBit;
  }
  static void BrowseImage(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<AppearancePage*>(closure);
    // The field's own value-changed callback records the new text.
    fe_BrowseFileIntoField(self->context_, self->imageText_, false);
  }
  static void ChooseColor(Widget w, XtPointer closure, XtPointer) {
    auto* self = static_cast<AppearancePage*>(closure);
    XtPointer data = nullptr;
    XtVaGetValues(w, XmNuserData, &data, nullptr);
    int index = static_cast<int>(reinterpret_cast<intptr_t>(data));
    // The index comes from untyped user data, so it is checked before it is used on the arrays.
    if (index < 0 || index >= 5) return;
    char text[32];
    const uint8_t* rgb = self->rgb_[index];
    // The text is both the dialog's starting colour and its answer. Red 255, green 128 and blue 0
    // give "#ff8000".
    snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    Pixel pixel = 0;
    Widget parent = self->dialog_ ? self->dialog_->dialogWidget() : self->page_;
    // A cancelled dialog leaves the colour, the mask and the swatches as they were.
    if (!fe_ColorDialog(parent, self->context_, text, &pixel)) return;
    unsigned r = 0, g = 0, b = 0;
    // All three parts must be read before rgb_ is touched, so a malformed text cannot leave a
    // half-changed colour.
    if (sscanf(text, "#%2x%2x%2x", &r, &g, &b) != 3) return;
    self->rgb_[index][0] = static_cast<uint8_t>(r);
    self->rgb_[index][1] = static_cast<uint8_t>(g);
    self->rgb_[index][2] = static_cast<uint8_t>(b);
    // The bit matches the index: a new background, index 4, sets bit 16.
    self->mask_ |= 1u << index;
    self->refresh();
  }
  // Sample texts of each kind on the background colour.
  static void PreviewExposed(Widget w, XtPointer closure, XtPointer) {
    // Runs on each expose, including those refresh causes, and takes everything from the current
    // toggles and rgb_, so it shows choices not yet saved.
    auto* self = static_cast<AppearancePage*>(closure);
    Display* dpy = XtDisplay(w);
    GC gc = XCreateGC(dpy, XtWindow(w), 0, nullptr);
    bool custom = ToggleState(self->custom_);
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
    // Under the browser's strategy the widget's own background stays and the samples are drawn in
    // black, as the custom colours do not apply.
    if (custom) {
      XSetForeground(dpy, gc, self->PixelFor(self->rgb_[4]));
      XFillRectangle(dpy, XtWindow(w), gc, 0, 0, width, height);
    }
    // In the order of the first four entries of kColorNames, since i also picks the colour.
    static const char* const kSamples[4] = {"Normal text", "Link text", "Active link", "Followed link"};
    for (int i = 0; i < 4; ++i) {
      XSetForeground(dpy, gc, custom ? self->PixelFor(self->rgb_[i]) : BlackPixelOfScreen(XtScreen(w)));
      XDrawString(dpy, XtWindow(w), gc, 8 + (i % 2) * 140, 24 + (i / 2) * 28, kSamples[i],
                  static_cast<int>(strlen(kSamples[i])));
    }
    // The context is made anew for each expose, so it has to be freed here or every redraw would
    // leak one.
    XFreeGC(dpy, gc);
  }

  // The working copy of the five colours. ChooseColor changes it, and the preferences see it only
  // through install.
  uint8_t rgb_[5][3] = {};
  uintptr_t mask_ = 0;
  bool filling_ = false;
  Widget custom_ = nullptr, browser_ = nullptr, buttons_[5] = {}, swatches_[5] = {};
  Widget preview_ = nullptr, useImage_ = nullptr, imageText_ = nullptr, browseImage_ = nullptr;
};

}  // namespace

// A kind other than these three gives null, so the caller has to be ready for no page.
VOR_PrefsPage* fe_MakeEditorPage(int kind, VOR_PrefsDialog* dialog) {
  if (kind == fe_PageEditor) return new EditorPage(dialog);
  if (kind == fe_PageEditorAppearance) return new AppearancePage(dialog);
  if (kind == fe_PagePublish) return new PublishPage(dialog);
  return nullptr;
}
