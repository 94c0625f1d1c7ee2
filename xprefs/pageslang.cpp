// The accepted-languages page and its add-languages dialog. The page keeps
// the ordered entries (display texts of known languages, or bare tags) and
// writes their tags, ", "-separated, to "intl.accept_languages"; the
// network library builds its request header from that preference.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <Xm/ArrowBG.h>
#include <Xm/Form.h>
#include <Xm/LabelG.h>
#include <Xm/List.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "runtime/fe_msg.h"
#include "xdialogs/xdcalls.h"
#include "xframe/dialog.h"
#include "xprefs/languages.h"
#include "xprefs/pagekit.h"
#include "xprefs/pages.h"
#include "xprefs/prefsrecord.h"

using namespace xprefs;

namespace {

// One entry a line, as a name with its tag in brackets. Both the page and the dialog hand this
// list to fe_PageResource along with the resource name "languageRegionList", so the two work from
// the same known languages.
const char kKnownLanguages[] =
    "Afrikaans [af]\nAlbanian [sq]\nBasque [eu]\nBulgarian [bg]\nByelorussian [be]\nCatalan [ca]\nChinese [zh]\n"
    "Chinese/China [zh-CN]\nChinese/Taiwan [zh-TW]\nCroatian [hr]\nCzech [cs]\nDanish [da]\nDutch [nl]\n"
    "Dutch/Belgium [nl-BE]\nEnglish [en]\nEnglish/United Kingdom [en-GB]\nEnglish/United States [en-US]\n"
    "Faeroese [fo]\nFinnish [fi]\nFrench [fr]\nFrench/Belgium [fr-BE]\nFrench/Canada [fr-CA]\nFrench/France [fr-FR]\n"
    "French/Switzerland [fr-CH]\nGalician [gl]\nGerman [de]\nGerman/Austria [de-AT]\nGerman/Germany [de-DE]\n"
    "German/Switzerland [de-CH]\nGreek [el]\nHungarian [hu]\nIcelandic [is]\nIndonesian [id]\nIrish [ga]\n"
    "Italian [it]\nJapanese [ja]\nKorean [ko]\nMacedonian [mk]\nNorwegian [no]\nPolish [pl]\nPortuguese [pt]\n"
    "Portuguese/Brazil [pt-BR]\nRomanian [ro]\nRussian [ru]\nScots Gaelic [gd]\nSerbian [sr]\nSlovak [sk]\n"
    "Slovenian [sl]\nSpanish [es]\nSpanish/Argentina [es-AR]\nSpanish/Colombia [es-CO]\nSpanish/Mexico [es-MX]\n"
    "Spanish/Spain [es-ES]\nSwedish [sv]\nTurkish [tr]\nUkrainian [uk]";

class LanguagesPage;

// Offers the known languages and a free text field, and passes one choice to the page through
// insertLanguage. Each press of the page's add button builds a new dialog, and accepting or
// cancelling destroys its widgets.
class AddLanguagesDialog : public VOR_Dialog {
 public:
  AddLanguagesDialog(LanguagesPage* page, Widget parent);
  void fill();
  void manage() override {
    VOR_Dialog::manage();
    // Traversal can only move to a widget that is managed and visible, so the focus is set after
    // the base class has put the dialog up.
    if (ok_) XmProcessTraversal(ok_, XmTRAVERSE_CURRENT);
  }
  void accept();
  // Takes its callbacks off the dialog widget first, then destroys the parent of dialog_, which
  // takes the dialog widget and its children along. No widget member may be used after this.
  void close() {
    XtRemoveCallback(dialog_, XmNokCallback, Accept, this);
    XtRemoveCallback(dialog_, XmNcancelCallback, Close, this);
    XtDestroyWidget(XtParent(dialog_));
  }

 private:
  static void Accept(Widget, XtPointer closure, XtPointer) { static_cast<AddLanguagesDialog*>(closure)->accept(); }
  static void Close(Widget, XtPointer closure, XtPointer) { static_cast<AddLanguagesDialog*>(closure)->close(); }
  LanguagesPage* page_;
  Widget list_ = nullptr, other_ = nullptr;
  // Holds the rows of list_ in the same order, so list position 3 is known_[2].
  std::vector<std::string> known_;
};

// entries_ and selected_ are the state, and the list widget is only a picture of them. Each
// handler changes the state and then calls refresh, which redraws the rows and sets the buttons.
class LanguagesPage : public VOR_PrefsPage {
 public:
  using VOR_PrefsPage::VOR_PrefsPage;
  void create() override {
    page_ = PageColumn(parent_, "lang");
    Widget box = TitledBox(page_, "langFrame", nullptr, "langBox");
    Label(box, "langLabel");
    Widget row = Row(box, "langRow");
    Arg args[3];
    Cardinal n = 0;
    XtSetArg(args[n], XmNvisibleItemCount, 10), ++n;
    XtSetArg(args[n], XmNselectionPolicy, XmBROWSE_SELECT), ++n;
    list_ = XmCreateScrolledList(row, const_cast<char*>("langList"), args, n);
    XtVaSetValues(list_, XmNwidth, 360, nullptr);
    XtManageChild(list_);
    XtAddCallback(list_, XmNbrowseSelectionCallback, Selected, this);
    Widget arrows = XtVaCreateManagedWidget("arrows", xmRowColumnWidgetClass, row, nullptr);
    up_ = XtVaCreateManagedWidget("upButton", xmArrowButtonGadgetClass, arrows, XmNarrowDirection, XmARROW_UP, nullptr);
    down_ = XtVaCreateManagedWidget("downButton", xmArrowButtonGadgetClass, arrows, XmNarrowDirection, XmARROW_DOWN,
                                    nullptr);
    XtAddCallback(up_, XmNactivateCallback, Up, this);
    XtAddCallback(down_, XmNactivateCallback, Down, this);
    Widget buttons = XtVaCreateManagedWidget("buttons", xmRowColumnWidgetClass, row, nullptr);
    add_ = Button(buttons, "addButton", Add, this);
    delete_ = Button(buttons, "deleteButton", Delete, this);
    // Only the add button is locked here, since refresh works out the state of the other three
    // each time.
    if (Locked("intl.accept_languages")) XtSetSensitive(add_, False);
    created_ = 1;
  }
  void init() override {
    entries_ =
        fe_ParseAcceptLanguages(fe_globalPrefs.text("intl.accept_languages"),
                                fe_KnownLanguages(fe_PageResource(page_, "languageRegionList", kKnownLanguages)));
    // Nothing is selected at first, so refresh greys delete and both arrows until the user picks a
    // row.
    selected_ = -1;
    refresh();
    initialized_ = 1;
  }
  void save() override {
    fe_globalPrefs.setText("intl.accept_languages", fe_JoinAcceptLanguages(entries_));
    install();
  }
  // The network library reads the stored preference for its requests.
  void install() override {}

  // Puts the entry before the selected one, or at the front when none is selected, and selects it.
  // With A, B, C and B selected, adding X gives A, X, B, C with X selected. An entry whose whole
  // text is already present changes nothing.
  void insertLanguage(const std::string& entry) {
    for (const std::string& e : entries_)
      if (e == entry) return;
    int at = selected_ >= 0 ? selected_ : 0;
    entries_.insert(entries_.begin() + at, entry);
    selected_ = at;
    refresh();
  }
  const std::vector<std::string>& entries() const { return entries_; }

 private:
  void refresh() {
    XmListDeleteAllItems(list_);
    for (size_t i = 0; i < entries_.size(); ++i) {
      // The number shown is part of the row text only; entries_ stays without it, so save writes
      // no numbers.
      std::string row = std::to_string(i + 1) + "   " + entries_[i];
      XmString s = XmStringCreateLocalized(const_cast<char*>(row.c_str()));
      XmListAddItemUnselected(list_, s, 0);
      XmStringFree(s);
    }
    // Needed after a deletion: with three entries and the last selected, removing it leaves index
    // 2 against a size of 2, and the selection moves to 1. The size is cast to int because -1
    // compared with an unsigned size would count as huge.
    if (selected_ >= static_cast<int>(entries_.size())) selected_ = static_cast<int>(entries_.size()) - 1;
    // List positions start at 1. False keeps the selection callback from firing, which would lead
    // through Selected back into refresh.
    if (selected_ >= 0) XmListSelectPos(list_, selected_ + 1, False);
    bool editable = !Locked("intl.accept_languages");
    bool any = selected_ >= 0;
    XtSetSensitive(delete_, editable && any && !entries_.empty());
    XtSetSensitive(up_, editable && any && selected_ > 0);
    XtSetSensitive(down_, editable && any && selected_ + 1 < static_cast<int>(entries_.size()));
  }
  static void Selected(Widget, XtPointer closure, XtPointer call) {
    auto* self = static_cast<LanguagesPage*>(closure);
    // item_position starts at 1 while selected_ starts at 0.
    self->selected_ = static_cast<XmListCallbackStruct*>(call)->item_position - 1;
    self->refresh();
  }
  static void Up(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<LanguagesPage*>(closure);
    if (self->selected_ <= 0) return;
    std::swap(self->entries_[self->selected_], self->entries_[self->selected_ - 1]);
    // The selection moves along with the entry, so repeated presses carry the same language
    // further up.
    --self->selected_;
    self->refresh();
  }
  static void Down(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<LanguagesPage*>(closure);
    if (self->selected_ < 0 || self->selected_ + 1 >= static_cast<int>(self->entries_.size())) return;
    std::swap(self->entries_[self->selected_], self->entries_[self->selected_ + 1]);
    ++self->selected_;
    self->refresh();
  }
  static void Delete(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<LanguagesPage*>(closure);
    if (self->selected_ < 0 || self->entries_.empty()) return;
    // The index stays as it is, so the entry that followed the deleted one becomes selected. If
    // there was none, refresh steps back to the new last row.
    self->entries_.erase(self->entries_.begin() + self->selected_);
    if (self->entries_.empty()) self->selected_ = -1;
    self->refresh();
  }
  static void Add(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<LanguagesPage*>(closure);
    // The nothrow form returns null when memory runs out, which the check below turns into a
    // message. The dialog hangs from the preferences dialog where there is one, otherwise from the
    // page.
    auto* dialog =
        new (std::nothrow) AddLanguagesDialog(self, self->dialog_ ? self->dialog_->dialogWidget() : self->page_);
    if (!dialog) {
      fe_ShowErrnoMessage(self->context_, FE_MessageText(kMsgOutOfMemoryCannotOpenUrl));
      return;
    }
    dialog->fill();
    dialog->manage();
  }
  std::vector<std::string> entries_;
  int selected_ = -1;
  Widget list_ = nullptr, up_ = nullptr, down_ = nullptr, add_ = nullptr, delete_ = nullptr;
};

AddLanguagesDialog::AddLanguagesDialog(LanguagesPage* page, Widget parent)
    : VOR_Dialog(parent, "prefsLang", true, true, false, false, true, true), page_(page) {
  Widget form = XtVaCreateManagedWidget("form", xmRowColumnWidgetClass, dialog_, nullptr);
  Label(form, "langLabel");
  Arg args[2];
  Cardinal n = 0;
  XtSetArg(args[n], XmNselectionPolicy, XmBROWSE_SELECT), ++n;
  list_ = XmCreateScrolledList(form, const_cast<char*>("langList"), args, n);
  XtManageChild(list_);
  Widget row = Row(form, "otherRow");
  Label(row, "otherLabel");
  other_ = Text(row, "otherText", 35);
  known_ = fe_KnownLanguages(fe_PageResource(dialog_, "languageRegionList", kKnownLanguages));
  XtAddCallback(dialog_, XmNokCallback, Accept, this);
  XtAddCallback(dialog_, XmNcancelCallback, Close, this);
  // A double click in the list and Return in the text field both accept, just like the OK button.
  XtAddCallback(list_, XmNdefaultActionCallback, Accept, this);
  XtAddCallback(other_, XmNactivateCallback, Accept, this);
}

void AddLanguagesDialog::fill() {
  for (const std::string& k : known_) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(k.c_str()));
    XmListAddItemUnselected(list_, s, 0);
    XmStringFree(s);
  }
  // The first language is preselected without a callback, so OK with an empty text field adds that
  // one unless the user picks another.
  if (!known_.empty()) XmListSelectPos(list_, 1, False);
}

// Typed text wins over the list selection and is handed on exactly as FieldText returns it. The
// dialog closes in either case, even when insertLanguage finds a duplicate and adds nothing.
void AddLanguagesDialog::accept() {
  std::string typed = FieldText(other_);
  if (!typed.empty()) {
    page_->insertLanguage(typed);
  } else {
    int* positions = nullptr;
    int count = 0;
    if (XmListGetSelectedPos(list_, &positions, &count) && count > 0 &&
        positions[0] - 1 < static_cast<int>(known_.size()))
      page_->insertLanguage(known_[positions[0] - 1]);
    // XmListGetSelectedPos allocates the array and leaves freeing to the caller. With no selection
    // the pointer is still null, which XtFree accepts.
    XtFree(reinterpret_cast<char*>(positions));
  }
  close();
}

}  // namespace

VOR_PrefsPage* fe_MakeLanguagesPage(int kind, VOR_PrefsDialog* dialog) {
  return kind == fe_PageLanguages ? new LanguagesPage(dialog) : nullptr;
}
