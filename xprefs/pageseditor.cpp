// The editor's general and publishing pages. Each records which of its
// values the user changed (a bit per field, carried in the widget's user
// data and ORed in by its value-changed callback) and writes only those;
// a page the user did not touch writes nothing.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <Xm/LabelG.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>

#include "runtime/fe_msg.h"
#include "xdialogs/filesel.h"
#include "xdialogs/xdcalls.h"
#include "xprefs/pagekit.h"
#include "xprefs/pages.h"
#include "xprefs/prefsrecord.h"

using namespace xprefs;

namespace {

// The template offered by "Use Default" (a setting of this build).
const char kDefaultTemplate[] = "about:blank";

class TrackedPage : public VOR_PrefsPage {
 public:
  using VOR_PrefsPage::VOR_PrefsPage;

 protected:
  void track(Widget w, uintptr_t bit) {
    XtVaSetValues(w, XmNuserData, reinterpret_cast<XtPointer>(bit), nullptr);
    XtAddCallback(w, XmNvalueChangedCallback, Changed, this);
  }
  static void Changed(Widget w, XtPointer closure, XtPointer) {
    auto* self = static_cast<TrackedPage*>(closure);
    if (self->filling_) return;
    XtPointer data = nullptr;
    XtVaGetValues(w, XmNuserData, &data, nullptr);
    self->mask_ |= reinterpret_cast<uintptr_t>(data);
  }
  uintptr_t mask_ = 0;
  bool filling_ = false;
};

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
    SetField(delay_, std::to_string(delay ? delay : 10));
    SetToggle(autosave_, delay != 0);
    Editable(delay != 0);
    filling_ = false;
    FollowLock(author_, "editor.author");
    for (Widget w : {html_, htmlBrowse_}) FollowLock(w, "editor.html_editor");
    for (Widget w : {image_, imageBrowse_}) FollowLock(w, "editor.image_editor");
    for (Widget w : {template_, restore_}) FollowLock(w, "editor.template_location");
    FollowLock(delay_, "editor.auto_save_delay");
    FollowLock(autosave_, "editor.auto_save");
    mask_ = 0;
    initialized_ = 1;
  }
  bool verify() override {
    if (!(mask_ & 16)) return true;
    int value = Delay();
    if (value == 0 || !ToggleState(autosave_) || (value >= 1 && value <= 600)) return true;
    fe_ShowErrorDialog(delay_, FE_MessageText(1272));
    return false;
  }
  void save() override {
    if (mask_) install();
    mask_ = 0;
  }
  void install() override {
    if (mask_ & 1) fe_globalPrefs.setText("editor.author", FieldText(author_));
    if (mask_ & 2) fe_globalPrefs.setText("editor.html_editor", FieldText(html_));
    if (mask_ & 4) fe_globalPrefs.setText("editor.image_editor", FieldText(image_));
    if (mask_ & 8) fe_globalPrefs.setText("editor.template_location", FieldText(template_));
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
      if (text[p] == ' ') continue;
      if (text[p] < '0' || text[p] > '9') return -1;
      if (value < 100000) value = value * 10 + (text[p] - '0');
      digits = true;
    }
    return digits ? value : -1;
  }
  void Editable(bool on) {
    XtVaSetValues(delay_, XmNeditable, on, XmNcursorPositionVisible, on, nullptr);
    Pixel bg = 0;
    if (!on) {
      XtVaGetValues(XtParent(delay_), XmNbackground, &bg, nullptr);
      XtVaSetValues(delay_, XmNbackground, bg, nullptr);
    }
  }
  static void AutosaveToggled(Widget w, XtPointer closure, XtPointer) {
    auto* self = static_cast<EditorPage*>(closure);
    self->Editable(ToggleState(w));
    self->mask_ |= 16;
  }
  static void Restore(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<EditorPage*>(closure);
    SetField(self->template_, kDefaultTemplate);
    self->mask_ |= 8;
  }
  static void BrowseTemplate(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<EditorPage*>(closure);
    fe_BrowseFileIntoURLField(self->context_, self->template_, false);
  }
  static void Browse(Widget w, XtPointer closure, XtPointer) {
    XtPointer field = nullptr;
    XtVaGetValues(w, XmNuserData, &field, nullptr);
    fe_BrowseFileIntoField(static_cast<EditorPage*>(closure)->context_, static_cast<Widget>(field), false);
  }
  Widget author_ = nullptr, autosave_ = nullptr, delay_ = nullptr, template_ = nullptr, restore_ = nullptr;
  Widget html_ = nullptr, image_ = nullptr, htmlBrowse_ = nullptr, imageBrowse_ = nullptr;
};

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
    mask_ = 0;
    initialized_ = 1;
  }
  void save() override {
    if (mask_) install();
  }
  void install() override {
    if (!mask_) return;
    bool links = ToggleState(links_), images = ToggleState(images_);
    if (links != fe_globalPrefs.flag("editor.publish_keep_links") ||
        images != fe_globalPrefs.flag("editor.publish_keep_images")) {
      fe_globalPrefs.setFlag("editor.publish_keep_links", links);
      fe_globalPrefs.setFlag("editor.publish_keep_images", images);
    }
    if (mask_ & 12) {
      // A new location forgets the user name and password kept for the old.
      fe_globalPrefs.setText("editor.publish_location", FieldText(publish_));
      fe_globalPrefs.setText("editor.publish_username", "");
      fe_globalPrefs.setText("editor.publish_password", "");
      fe_globalPrefs.setFlag("editor.publish_save_password", false);
      fe_globalPrefs.setText("editor.publish_browse_location", FieldText(browse_));
    }
    mask_ = 0;
  }

 private:
  Widget links_ = nullptr, images_ = nullptr, publish_ = nullptr, browse_ = nullptr;
};

}  // namespace

VOR_PrefsPage* fe_MakeEditorPage(int kind, VOR_PrefsDialog* dialog) {
  if (kind == fe_PageEditor) return new EditorPage(dialog);
  if (kind == fe_PagePublish) return new PublishPage(dialog);
  return nullptr;
}
