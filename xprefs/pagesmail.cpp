// The mail and news pages that edit plain preferences: identity, HTML
// formatting, messages, return receipts (with the customize dialog), the
// mail and newsgroups display, addressing (completion over the directory
// servers), and smart browsing (process-wide switches
// rather than preferences). Each reads the store in init and writes it in
// save; the server pages live in pagesservers.cpp.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <Xm/DialogS.h>
#include <Xm/DrawnB.h>
#include <Xm/Form.h>
#include <Xm/LabelG.h>
#include <Xm/RowColumn.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>

#include "addrbook/containers/abvcard.h"
#include "addrbook/containers/ldirserver.h"
#include "compat/combobox/vorcombo.h"
#include "layout/loscript.h"
#include "mail/store/msgaddr.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/xp_list.h"
#include "xdialogs/colorpicker.h"
#include "xframe/app.h"
#include "xframe/colordialog.h"
#include "xframe/dialog.h"
#include "xframe/prefinstall.h"
#include "xframe/wmhints.h"
#include "xprefs/pagekit.h"
#include "xprefs/pages.h"
#include "xprefs/prefsrecord.h"

using namespace xprefs;

namespace {

// Two toggles standing for one boolean: the first set when it is true.
void ShowPair(Widget on, Widget off, const char* pref, bool value) {
  SetToggle(on, value);
  SetToggle(off, !value);
  // Both toggles depend on the one preference, so a lock has to reach both of them.
  FollowLock(on, pref);
  FollowLock(off, pref);
}

// A drop-down list of message texts (position = stored value).
Widget MessageChoice(Widget parent, const char* name, const int* ids, int count) {
  // The order of ids fixes the meaning of the stored number, so reordering an array changes what
  // existing preferences select. The text array has room for eight, and count has to stay within
  // that; the callers here pass three or four.
  Widget combo = VorCreateDropDownList(parent, name, 16, count, nullptr, 0);
  const char* texts[8];
  for (int i = 0; i < count && i < 8; ++i) texts[i] = FE_MessageText(ids[i]);
  VorComboBoxSetItems(combo, texts, nullptr, count);
  XtManageChild(combo);
  return combo;
}

// Position 0.. of the selected item, -1 when none.
int ChoicePosition(Widget combo) { return VorComboBoxSelectedPos(combo) - 1; }
// Converts a stored value counted from 0 to a combo position counted from 1. With three choices, 1
// selects position 2, while 7 or -1 selects position 0, which ChoicePosition reads back as -1.
void SetChoicePosition(Widget combo, int position, int count) {
  VorComboBoxSelectPos(combo, position >= 0 && position < count ? position + 1 : 0);
}

// "mail.identity.defaultdomain" from an address: nothing without an at sign.
std::string StoreDefaultDomain(const std::string& address) {
  // Everything after the first at sign is the domain, and it is written to the preference as well
  // as returned. Without an at sign the stored domain stays untouched and the result is empty.
  size_t at = address.find('@');
  if (at == std::string::npos) return {};
  std::string domain = address.substr(at + 1);
  WriteText("mail.identity.defaultdomain", domain);
  return domain;
}

// ---- Identity --------------------------------------------------------------------

fe_PersonalCardOpener g_cardOpener = nullptr;

// The text fields are driven by the fields_ table: create, init and save walk it in order. verify,
// save and Browse also reach single rows by number, so the order of the table matters.
class IdentityPage : public VOR_PrefsPage {
 public:
  using VOR_PrefsPage::VOR_PrefsPage;
  void create() override {
    page_ = PageColumn(parent_, "mailnewsIdentity");
    Widget box = TitledBox(page_, "mnIdFrame", nullptr, "mnIdBox");
    Label(box, "idLabel");
    for (Field& f : fields_) {
      Label(box, f.label);
      // The signature row is recognised by its widget name and gets a file button beside the
      // field; the other rows hold just the text.
      if (strcmp(f.text, "sigFileText") == 0) {
        Widget row = Row(box, "sigFileRow");
        f.widget = Text(row, f.text, 40);
        browse_ = Button(row, "browse", Browse, this);
      } else {
        f.widget = Text(box, f.text, 40);
      }
    }
    Widget row = Row(box, "cardRow");
    attach_ = Toggle(row, "attachCard", false);
    Button(row, "editCardButton", EditCard, this);
    created_ = 1;
  }
  void init() override {
    for (Field& f : fields_) {
      SetField(f.widget, PrefText(f.pref));
      FollowLock(f.widget, f.pref);
    }
    // The button fills the signature field, so it follows the lock of the same preference.
    FollowLock(browse_, "mail.signature_file");
    SetToggle(attach_, PrefFlag("mail.attach_vcard"));
    FollowLock(attach_, "mail.attach_vcard");
    initialized_ = 1;
  }
  // Refuses an address that is empty or only blanks and tabs, then leaves its form to
  // MSG_CheckAddressForm, where a nonzero result refuses the page. As a side effect it clears the
  // card toggle when there is no personal card, so save then writes false.
  bool verify() override {
    std::string address = FieldText(fields_[1].widget);
    size_t first = address.find_first_not_of(" \t");
    if (first == std::string::npos) {
      FE_ShowAlert(context_, FE_MessageText(kMsgEnterValidEmail));
      return false;
    }
    // The form a reply or a new message asks of the user's own address,
    // with its alert: an address taken here is never refused there.
    if (MSG_CheckAddressForm(context_, address.c_str()) != 0) return false;
    // An empty card would go out as an attachment with nothing in it.
    if (!AB_HasPersonalCard()) SetToggle(attach_, false);
    return true;
  }
  void save() override {
    // The name keeps its old value when emptied (the address cannot be,
    // verify refuses it); the optional fields take the empty text so the
    // user can remove them.
    for (Field& f : fields_) {
      std::string text = FieldText(f.widget);
      if (!text.empty() || f.optional) WriteText(f.pref, text);
    }
    // Keeps the default domain in step with the address just stored. ReceiptsDialog reads that
    // preference for the label about senders outside the domain.
    StoreDefaultDomain(FieldText(fields_[1].widget));
    WriteBool("mail.attach_vcard", ToggleState(attach_));
    install();
  }
  // save calls this last, after all the fields are written.
  void install() override { fe_InstallSMTPPrefs(); }

 private:
  // One row of the page: label and text widget names, the preference behind them, and whether an
  // emptied field is written. create fills in widget, so init, verify and save need it to have
  // run.
  struct Field {
    const char* label;
    const char* text;
    const char* pref;
    bool optional;
    Widget widget;
  };
  static void Browse(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<IdentityPage*>(closure);
    // Index 4 is the signature file row and has to follow it if fields_ is reordered.
    fe_BrowseFileIntoField(self->context_, self->fields_[4].widget, false);
  }
  // The card dialog belongs to the address-book windows, above this library.
  static void EditCard(Widget w, XtPointer closure, XtPointer) {
    auto* self = static_cast<IdentityPage*>(closure);
    // The alert appears both when no opener has been set and when the opener returns false.
    if (g_cardOpener && g_cardOpener(self->context_)) return;
    std::string text = fe_PageResource(w, "noCardEditorMessage", "Your personal card could not be opened.");
    FE_ShowAlert(self->context_, text.c_str());
  }
  // Row 1 has to stay the e-mail address, which verify and save read by index, and row 4 the
  // signature file, which Browse fills.
  Field fields_[5] = {{"nameLabel", "nameText", "mail.identity.username", false, nullptr},
                      {"emailAddrLabel", "emailAddrText", "mail.identity.useremail", false, nullptr},
                      {"replyToAddrLabel", "replyToAddrText", "mail.identity.reply_to", true, nullptr},
                      {"orgLabel", "orgText", "mail.identity.organization", true, nullptr},
                      {"sigFileLabel", "sigFileText", "mail.signature_file", true, nullptr}};
  Widget browse_ = nullptr, attach_ = nullptr;
};

// ---- HTML formatting -------------------------------------------------------------

class HtmlPage : public VOR_PrefsPage {
 public:
  using VOR_PrefsPage::VOR_PrefsPage;
  void create() override {
    page_ = PageColumn(parent_, "mailnewsHTML");
    Widget box = TitledBox(page_, "useHTMLFrame", "useHTML", "useHTMLForm");
    html_ = Toggle(box, "useHTMLToggle", true);
    plain_ = Toggle(box, "usePlainToggle", true);
    compose_.add(html_);
    compose_.add(plain_);
    box = TitledBox(page_, "noHTMLFrame", "noHTML", "noHTMLForm");
    Widget rb = XtVaCreateManagedWidget("noHTMLRB", xmRowColumnWidgetClass, box, nullptr);
    // The position of a button is the number stored in "mail.default_html_action", so this order
    // is part of the stored format: noHTMLAsk is 0 and noHTMLBoth is 3.
    for (const char* name : {"noHTMLAsk", "noHTMLText", "noHTMLHTML", "noHTMLBoth"})
      action_.add(Toggle(rb, name, true));
    Label(box, "noHTMLoverride");
    created_ = 1;
  }
  void init() override {
    // The preference is a boolean and the group counts buttons, so true becomes 0, the HTML button
    // added first, and false becomes 1. It counts as true when nothing is stored.
    compose_.set(PrefFlag("mail.html_compose", true) ? 0 : 1);
    if (Locked("mail.html_compose")) compose_.setSensitive(false);
    action_.set(PrefNumber("mail.default_html_action"));
    if (Locked("mail.default_html_action")) action_.setSensitive(false);
    initialized_ = 1;
  }
  void save() override {
    WriteBool("mail.html_compose", ToggleState(html_));
    int action = action_.selected();
    // With no button selected the result is negative, and the stored value is kept.
    if (action >= 0) WriteInt("mail.default_html_action", action);
    install();
  }
  void install() override {}

 private:
  Widget html_ = nullptr, plain_ = nullptr;
  RadioGroup compose_, action_;
};

// ---- Messages --------------------------------------------------------------------

class MessagesPage : public VOR_PrefsPage {
 public:
  using VOR_PrefsPage::VOR_PrefsPage;
  void create() override {
    page_ = PageColumn(parent_, "mailnewsMessages");
    Widget box = TitledBox(page_, "replyFrame", "replyLabel", "replyForm");
    Widget row = Row(box, "forwardRow");
    Label(row, "forwardLabel");
    // The position in this array is the stored forward mode, 0 to 2.
    static const int kForward[] = {1634, 1633, 1632};
    forward_ = MessageChoice(row, "forwardCombo", kForward, 3);
    autoquote_ = Toggle(box, "autoquoteToggle", false);
    box = TitledBox(page_, "wrapFrame", "wrapLabel", "wrapForm");
    wrap_ = Toggle(box, "wrapToggle", false);
    row = Row(box, "wrapRow");
    Label(row, "wrapLengthLabel");
    length_ = Text(row, "wrapLengthText", 3);
    Label(row, "wrapLengthAfterLabel");
    box = TitledBox(page_, "eightbitFrame", "eightbitLabel", "eightbitForm");
    asIs_ = Toggle(box, "eightbitAsIsToggle", true);
    quoted_ = Toggle(box, "eightbitQuotedToggle", true);
    eightbit_.add(asIs_);
    eightbit_.add(quoted_);
    created_ = 1;
  }
  void init() override {
    SetChoicePosition(forward_, PrefNumber("mail.forward_message_mode"), 3);
    FollowLock(forward_, "mail.forward_message_mode");
    SetToggle(autoquote_, PrefFlag("mail.auto_quote", true));
    FollowLock(autoquote_, "mail.auto_quote");
    SetToggle(wrap_, PrefFlag("mail.wrap_long_lines"));
    FollowLock(wrap_, "mail.wrap_long_lines");
    SetField(length_, std::to_string(PrefNumber("mailnews.wraplength", 72)));
    FollowLock(length_, "mailnews.wraplength");
    // True picks button 1, quoted_, and false picks button 0, asIs_. save reads quoted_ alone, so
    // the order of the two add calls in create has to match this.
    eightbit_.set(PrefFlag("mail.strictly_mime") ? 1 : 0);
    if (Locked("mail.strictly_mime")) eightbit_.setSensitive(false);
    initialized_ = 1;
  }
  void save() override {
    int forward = ChoicePosition(forward_);
    // A stored mode outside 0 to 2 shows as no selection, and saving without a choice then leaves
    // it alone.
    if (forward >= 0) WriteInt("mail.forward_message_mode", forward);
    WriteBool("mail.auto_quote", ToggleState(autoquote_));
    WriteBool("mail.wrap_long_lines", ToggleState(wrap_));
    // Only a positive number is stored; an empty field, 0 or a negative number keeps the old wrap
    // length.
    int length = LeadingInt(FieldText(length_));
    if (length > 0) WriteInt("mailnews.wraplength", length);
    WriteBool("mail.strictly_mime", ToggleState(quoted_));
    install();
  }
  void install() override {}

 private:
  Widget forward_ = nullptr, autoquote_ = nullptr, wrap_ = nullptr, length_ = nullptr, asIs_ = nullptr,
         quoted_ = nullptr;
  RadioGroup eightbit_;
};

// ---- Return receipts -------------------------------------------------------------

constexpr const char* kReportPrefs[3] = {"mail.mdn.report.not_in_to_cc", "mail.mdn.report.outside_domain",
                                         "mail.mdn.report.other"};

// Asks how to answer receipt requests in three situations. It writes none of the answers itself:
// OK only marks them as accepted, and ReceiptsPage reads the combos when the page is saved. That
// is why the widgets have to outlive the closing of the dialog.
class ReceiptsDialog : public VOR_Dialog {
 public:
  explicit ReceiptsDialog(Widget parent)
      : VOR_Dialog(parent, "prefsDialogReceipts", true, true, false, false, true, true) {
    Widget form = XtVaCreateManagedWidget("form", xmRowColumnWidgetClass, dialog_, nullptr);
    Label(form, "instructLabel");
    // The rows run in the order of kReportPrefs, and load and the page's save pair the two by
    // index. A row moved in one has to move in the other.
    static const char* kRows[3][2] = {
        {"mailingLabel", "listCombo"}, {"outsideLabel", "outsideCombo"}, {"otherLabel", "otherCombo"}};
    static const int kChoices[] = {1640, 1638, 1639};
    for (int i = 0; i < 3; ++i) {
      Widget row = Row(form, "receiptRow");
      Widget label = Label(row, kRows[i][0]);
      // Only the middle row names a domain, so its label text is built at run time.
      if (i == 1) setOutsideLabel(label);
      combos_[i] = MessageChoice(row, kRows[i][1], kChoices, 3);
    }
    XtAddCallback(dialog_, XmNokCallback, Ok, this);
    XtAddCallback(dialog_, XmNcancelCallback, Cancel, this);
  }
  // Brings the combos back to the stored values, dropping choices made in the dialog since. A
  // locked preference also locks its combo.
  void load() {
    for (int i = 0; i < 3; ++i) {
      SetChoicePosition(combos_[i], PrefNumber(kReportPrefs[i]), 3);
      FollowLock(combos_[i], kReportPrefs[i]);
    }
  }
  int position(int i) const { return ChoicePosition(combos_[i]); }
  Widget combo(int i) const { return combos_[i]; }
  bool accepted() const { return accepted_; }

 private:
  // Looks for the domain in three places: the stored default domain, then the user's address, then
  // a message text saying there is none.
  static void setOutsideLabel(Widget label) {
    std::string domain = PrefText("mail.identity.defaultdomain");
    // This call does more than look up: when the address has a domain, it is also stored as the
    // default domain, so the next dialog finds it in the first step.
    if (domain.empty()) domain = StoreDefaultDomain(PrefText("mail.identity.useremail"));
    if (domain.empty()) domain = FE_MessageText(kMsgNoDomain);
    const char* format = FE_MessageText(kMsgIfMessageFromOutsideDomain);
    std::string text;
    // The format holds one %s; anything else is shown as it is.
    const char* s = strstr(format, "%s");
    // The text is put together by hand rather than passed to printf as a format. "not in %s." with
    // the domain "home" gives "not in home.", and a format without %s, or with another percent
    // sign after it, is shown unchanged.
    if (s && !strchr(s + 2, '%')) text = std::string(format, s) + domain + (s + 2);
    else text = format;
    // The LtoR constructor turns newlines in the text into line breaks of the label.
    XmString xs = XmStringCreateLtoR(const_cast<char*>(text.c_str()), const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
    XtVaSetValues(label, XmNlabelString, xs, nullptr);
    XmStringFree(xs);
  }
  static void Ok(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<ReceiptsDialog*>(closure);
    self->accepted_ = 1;
    // The dialog is hidden, not destroyed, so the combos keep the choices until the page reads
    // them.
    self->unmanage();
  }
  static void Cancel(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<ReceiptsDialog*>(closure);
    // Clearing the mark keeps save from reading these combos and makes the next opening load the
    // stored values again.
    self->accepted_ = 0;
    self->unmanage();
  }
  Widget combos_[3] = {};
  uint8_t accepted_ = 0;
};

// The page has three button groups and a dialog for the finer rules on answering. The dialog is
// built on first use and kept in custom_, and its answers reach the store only through this page's
// save.
class ReceiptsPage : public VOR_PrefsPage {
 public:
  using VOR_PrefsPage::VOR_PrefsPage;
  void create() override {
    page_ = PageColumn(parent_, "mailnewsReceipts");
    Widget box = TitledBox(page_, "requestReceiptsFrame", "requestReceiptsLabel", "requestReceiptsForm");
    Widget rb = XtVaCreateManagedWidget("requestReceiptsRB", xmRowColumnWidgetClass, box, nullptr);
    for (const char* name : {"dsn", "mdn", "both"}) request_.add(Toggle(rb, name, true));
    box = TitledBox(page_, "receiptsArriveFrame", "receiptsArriveLabel", "receiptsArriveForm");
    rb = XtVaCreateManagedWidget("receiptsArriveRB", xmRowColumnWidgetClass, box, nullptr);
    for (const char* name : {"inbox", "sentmail"}) arrive_.add(Toggle(rb, name, true));
    box = TitledBox(page_, "receiveReceiptsFrame", "receiveReceiptsLabel", "receiveReceiptsForm");
    Widget row = Row(box, "receiveRow");
    rb = XtVaCreateManagedWidget("receiveReceiptsRB", xmRowColumnWidgetClass, row, nullptr);
    never_ = Toggle(rb, "never", true);
    some_ = Toggle(rb, "some", true);
    report_.add(never_);
    report_.add(some_);
    // The customize button makes sense only while receipts are answered at all, so a change of the
    // group updates its sensitivity.
    report_.onChange(Changed, this);
    customize_ = Button(row, "customizeButton", Customize, this);
    created_ = 1;
  }
  void init() override {
    // The stored value counts from 1 and the group from 0: a stored 3 selects button 2, "both".
    // Without a stored value the default 2 selects button 1, "mdn". save adds the one back.
    request_.set(PrefNumber("mail.request.return_receipt", 2) - 1);
    if (Locked("mail.request.return_receipt")) request_.setSensitive(false);
    arrive_.set(PrefNumber("mail.incorporate.return_receipt"));
    if (Locked("mail.incorporate.return_receipt")) arrive_.setSensitive(false);
    // Button 1 is some_ and button 0 is never_, following the order of the add calls in create.
    report_.set(PrefFlag("mail.mdn.report.enabled", true) ? 1 : 0);
    if (Locked("mail.mdn.report.enabled")) report_.setSensitive(false);
    // Called directly so that the customize button matches the values just loaded, whether or not
    // set() reports a change.
    Changed(this);
    initialized_ = 1;
  }
  void save() override {
    int request = request_.selected();
    if (request >= 0) WriteInt("mail.request.return_receipt", request + 1);
    int arrive = arrive_.selected();
    if (arrive >= 0) WriteInt("mail.incorporate.return_receipt", arrive);
    bool enabled = !ToggleState(never_);
    WriteBool("mail.mdn.report.enabled", enabled);
    // The three finer settings are written only if receipts are enabled, the dialog was opened,
    // and it was last left with OK. Otherwise the stored ones stay as they were.
    if (ReceiptsDialog* custom = customizeDialog(); enabled && custom && custom->accepted())
      for (int i = 0; i < 3; ++i) {
        int position = custom->position(i);
        if (position >= 0) WriteInt(kReportPrefs[i], position);
      }
    install();
  }
  void install() override {}
  // custom_ holds a general dialog pointer, and Customize is the one place that fills it, with a
  // ReceiptsDialog, so the cast holds. The result is null until the button has been used.
  ReceiptsDialog* customizeDialog() const { return static_cast<ReceiptsDialog*>(custom_.get()); }

 private:
  static void Changed(void* closure) {
    auto* self = static_cast<ReceiptsPage*>(closure);
    XtSetSensitive(self->customize_, !ToggleState(self->never_));
  }
  static void Customize(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<ReceiptsPage*>(closure);
    if (!self->custom_.get())
      self->custom_.set(new ReceiptsDialog(self->dialog_ ? self->dialog_->dialogWidget() : self->parent_));
    ReceiptsDialog* custom = self->customizeDialog();
    // Choices accepted earlier but not yet saved are still in the combos, and loading would
    // overwrite them with the stored values. So the store is read only on first use or after
    // Cancel.
    if (!custom->accepted()) custom->load();
    custom->manage();
  }
  RadioGroup request_, arrive_, report_;
  Widget never_ = nullptr, some_ = nullptr, customize_ = nullptr;
  DialogSlot custom_;
};

// ---- Mail and newsgroups display -------------------------------------------------

class MailNewsPage : public VOR_PrefsPage {
 public:
  using VOR_PrefsPage::VOR_PrefsPage;
  void create() override {
    page_ = PageColumn(parent_, "mailnews");
    Widget box = TitledBox(page_, "quotedFrame", "quotedTextLabel", "quotedBox");
    Widget row = Row(box, "quotedRow");
    Label(row, "quotedTextStyleLabel");
    // The position here is the stored quote style, 0 to 3; the size list below works the same way
    // with 0 to 2.
    static const int kStyles[] = {1390, 1391, 1392, 1393};
    style_ = MessageChoice(row, "quotedTextStyleMenu", kStyles, 4);
    Label(row, "quotedTextSizeLabel");
    static const int kSizes[] = {1394, 1395, 1396};
    size_ = MessageChoice(row, "quotedTextSizeMenu", kSizes, 3);
    Label(row, "quotedTextColorLabel");
    color_ = XtVaCreateManagedWidget("quotedTextColorButton", xmDrawnButtonWidgetClass, row, XmNwidth, 40, XmNheight,
                                     20, XmNshadowThickness, 2, XmNrecomputeSize, False, nullptr);
    // The button carries no text because its background is the colour sample.
    fe_SetXmStringResource(color_, XmNlabelString, "");
    XtAddCallback(color_, XmNactivateCallback, ChooseColor, this);
    box = TitledBox(page_, "dpyMsgFrame", "msgArticleLabel", "dpyMsgBox");
    fixed_ = Toggle(box, "fixedWidthFont", true);
    variable_ = Toggle(box, "varWidthFont", true);
    width_.add(fixed_);
    width_.add(variable_);
    box = TitledBox(page_, "frame3", nullptr, "frame3Box");
    remember_ = Toggle(box, "rememberSelected", false);
    reuseThread_ = Toggle(box, "reuseThread", false);
    reuseMsg_ = Toggle(box, "reuseMsg", false);
    confirm_ = Toggle(box, "confirmFolderTrash", false);
    box = TitledBox(page_, "frame4", "newsBehaviorLabel", "frame4Box");
    threePane_ = Toggle(box, "newsInThreePaneToggle", true);
    center_ = Toggle(box, "newsInMessageCenterToggle", true);
    news_.add(threePane_);
    news_.add(center_);
    created_ = 1;
  }
  void init() override {
    SetChoicePosition(style_, PrefNumber("mail.quoted_style", 2), 4);
    FollowLock(style_, "mail.quoted_style");
    SetChoicePosition(size_, PrefNumber("mail.quoted_size"), 3);
    FollowLock(size_, "mail.quoted_size");
    // colorText_ holds the current choice as text while the button merely displays it. save writes
    // this text and never reads the widget.
    colorText_ = CitationColor();
    Paint();
    FollowLock(color_, "mail.citation_color");
    ShowPair(fixed_, variable_, "mail.fixed_width_messages", PrefFlag("mail.fixed_width_messages", true));
    SetToggle(remember_, PrefFlag("mailnews.remember_selected_message", true));
    FollowLock(remember_, "mailnews.remember_selected_message");
    // The toggle asks the opposite of the preference, so the value is inverted here and again in
    // save. The thread toggle below works the same way.
    SetToggle(reuseMsg_, !PrefFlag("mailnews.reuse_message_window", true));
    FollowLock(reuseMsg_, "mailnews.reuse_message_window");
    SetToggle(reuseThread_, !PrefFlag("mailnews.reuse_thread_window", true));
    FollowLock(reuseThread_, "mailnews.reuse_thread_window");
    SetToggle(confirm_, PrefFlag("mailnews.confirm.moveFoldersToTrash", true));
    FollowLock(confirm_, "mailnews.confirm.moveFoldersToTrash");
    // The pair is passed with center_ first: true selects the message centre toggle, false the
    // three-pane one.
    ShowPair(center_, threePane_, "news.use_message_center", PrefFlag("news.use_message_center"));
    initialized_ = 1;
  }
  void save() override {
    // The page is checked again here, and nothing at all is written if the check fails.
    if (!verify()) return;
    // Both lists are treated alike: no selection keeps the stored value, and a real change marks
    // the display for a refresh.
    for (auto [combo, pref] : {std::pair{style_, "mail.quoted_style"}, std::pair{size_, "mail.quoted_size"}}) {
      int position = ChoicePosition(combo);
      if (position < 0) continue;
      // The fallback -1 matches no position, so a value stored for the first time counts as a
      // change. The comparison has to come before WriteInt, or the old value would be gone.
      if (position != PrefNumber(pref, -1)) displayChanged_ = 1;
      WriteInt(pref, position);
    }
    // A stored text that was no colour was shown as black and is stored so.
    WriteText("mail.citation_color", colorText_);
    WriteBool("mail.fixed_width_messages", ToggleState(fixed_));
    WriteBool("mailnews.remember_selected_message", ToggleState(remember_));
    WriteBool("mailnews.reuse_message_window", !ToggleState(reuseMsg_));
    WriteBool("mailnews.reuse_thread_window", !ToggleState(reuseThread_));
    WriteBool("mailnews.confirm.moveFoldersToTrash", ToggleState(confirm_));
    WriteBool("news.use_message_center", ToggleState(center_));
    install();
  }
  // Message windows are told to refresh only when the quote style or size differs from what was
  // stored. Clearing the flag keeps a second call quiet.
  void install() override {
    if (!displayChanged_) return;
    Broadcast(VOR_VellumoApp::refreshMsgWindow);
    displayChanged_ = 0;
  }

 private:
  // Red 255, green 0 and blue 16 give "#ff0010". The buffer fits exactly: the hash sign, six
  // digits and the terminating null.
  static std::string Hex(uint8_t r, uint8_t g, uint8_t b) {
    char text[8];
    snprintf(text, sizeof text, "#%02x%02x%02x", r, g, b);
    return text;
  }
  // Brings whatever form is stored, such as a colour name, to the one hex form. ChooseColor can
  // then compare texts to see whether anything changed.
  static std::string CitationColor() {
    uint8_t r = 0, g = 0, b = 0;
    if (!LO_ParseColorString(PrefText("mail.citation_color").c_str(), &r, &g, &b))
      LO_ParseColorString("black", &r, &g, &b);
    return Hex(r, g, b);
  }
  void Paint() {
    uint8_t r = 0, g = 0, b = 0;
    // With a text that cannot be parsed the button keeps its present background.
    if (!LO_ParseColorString(colorText_.c_str(), &r, &g, &b)) return;
    XtVaSetValues(color_, XmNbackground, fe_WidgetPixelForRGB(color_, r, g, b), nullptr);
  }
  static void ChooseColor(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<MailNewsPage*>(closure);
    // This buffer carries the current colour into the dialog and the chosen one back out, so the
    // member string is left alone until the result is accepted.
    char text[32];
    snprintf(text, sizeof text, "%s", self->colorText_.c_str());
    Pixel pixel = 0;
    Widget parent = self->dialog_ ? self->dialog_->dialogWidget() : self->page_;
    // Cancelling, an empty result and the colour already in use all leave the page as it was.
    if (!fe_ColorDialog(parent, self->context_, text, &pixel) || !*text || self->colorText_ == text) return;
    self->colorText_ = text;
    // The dialog has already supplied the pixel for the new colour, so the text need not be parsed
    // again as Paint does.
    XtVaSetValues(self->color_, XmNbackground, pixel, nullptr);
  }
  Widget style_ = nullptr, size_ = nullptr, color_ = nullptr, fixed_ = nullptr, variable_ = nullptr,
         remember_ = nullptr, reuseThread_ = nullptr, reuseMsg_ = nullptr, confirm_ = nullptr, threePane_ = nullptr,
         center_ = nullptr;
  RadioGroup width_, news_;
  std::string colorText_ = "#000000";
  uint8_t displayChanged_ = 0;
};

// ---- Smart browsing --------------------------------------------------------------

class SmartPage : public VOR_PrefsPage {
 public:
  using VOR_PrefsPage::VOR_PrefsPage;
  void create() override {
    page_ = PageColumn(parent_, "smart");
    Widget box = TitledBox(page_, "relatedFrame", "relatedBoxLabel", "relatedBox");
    related_ = Toggle(box, "enableRelated", false);
    XtAddCallback(related_, XmNvalueChangedCallback, RelatedChanged, this);
    autoloadLabel_ = Label(box, "autoloadLabel");
    for (const char* name : {"autoloadAlways", "autoloadAdaptive", "autoloadNever"})
      autoload_.add(Toggle(box, name, true));
    excludedLabel_ = Label(box, "excludedLabel");
    excluded_ = XtVaCreateManagedWidget("excludedText", xmTextWidgetClass, box, XmNeditMode, XmMULTI_LINE_EDIT, XmNrows,
                                        5, XmNwordWrap, True, nullptr);
    box = TitledBox(page_, "keywordFrame", "keywordBoxLabel", "keywordBox");
    keywords_ = Toggle(box, "enableKeywords", false);
    created_ = 1;
  }
  void init() override {
    fe_SmartBrowsingValues& v = fe_SmartBrowsing();
    // The values come from the shared structure that fe_SmartBrowsing returns by reference; the
    // preference names below serve only for their locks.
    SetToggle(related_, v.related);
    FollowLock(related_, "browser.related.enabled");
    XmTextSetString(excluded_, const_cast<char*>(v.excluded.c_str()));
    applyGroup();
    SetToggle(keywords_, v.keywords);
    FollowLock(keywords_, "browser.goBrowsing.enabled");
    initialized_ = 1;
  }
  void save() override {
    fe_SmartBrowsingValues& v = fe_SmartBrowsing();
    bool related = ToggleState(related_);
    // RelatedChanged has usually copied the toggle into the structure by now, so this comparison
    // alone would miss the change. That handler sets relatedChanged_ itself, and the flag is only
    // ever raised here, not cleared.
    if (related != v.related) relatedChanged_ = 1;
    v.related = related;
    int mode = autoload_.selected();
    if (mode >= 0) v.autoload = mode;
    // XmTextGetString returns allocated memory, which is copied into the string before XtFree
    // releases it.
    char* text = XmTextGetString(excluded_);
    v.excluded = text ? text : "";
    XtFree(text);
    v.keywords = ToggleState(keywords_);
    install();
  }
  void install() override {
    // The broadcast goes out once for each recorded change of the related-links switch; saving the
    // other settings does not cause one.
    if (!relatedChanged_) return;
    Broadcast(VOR_VellumoApp::updateRelatedLinksShowing);
    relatedChanged_ = 0;
  }

 private:
  // The autoload buttons and the excluded list mean something only while related links are on.
  // They are greyed when the switch is off, and also when it is locked, whatever its value.
  void applyGroup() {
    fe_SmartBrowsingValues& v = fe_SmartBrowsing();
    bool on = !Locked("browser.related.enabled") && v.related;
    for (Widget w : {autoloadLabel_, excludedLabel_, excluded_}) XtSetSensitive(w, on);
    autoload_.setSensitive(on);
    autoload_.set(v.autoload);
  }
  // Reaches the switch at once, before OK, as the location bars need it.
  static void RelatedChanged(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<SmartPage*>(closure);
    fe_SmartBrowsing().related = ToggleState(self->related_);
    self->relatedChanged_ = 1;
    // The dependent widgets are updated from the structure, so the new value has to be stored
    // there before this call.
    self->applyGroup();
  }
  Widget related_ = nullptr, autoloadLabel_ = nullptr, excludedLabel_ = nullptr, excluded_ = nullptr,
         keywords_ = nullptr;
  RadioGroup autoload_;
  uint8_t relatedChanged_ = 0;
};

// ---- Addressing ------------------------------------------------------------------

class AddressPage : public VOR_PrefsPage {
 public:
  // Collects the directory servers before any widget exists. servers_ and labels_ grow together,
  // one row each, and a missing description becomes an empty label so that the rows stay aligned.
  // If several servers carry the autocomplete flag, the last one becomes defaultRow_.
  explicit AddressPage(VOR_PrefsDialog* dialog) : VOR_PrefsPage(dialog) {
    candidates_ = XP_ListMake();
    LDIR_ServersOfKinds(LDIR_ServerList(), candidates_, 4);
    XPObjectList* cursor = candidates_;
    while (auto* server = static_cast<LDIR_ServerRec*>(XP_ListStepObject(&cursor))) {
      servers_.push_back(server);
      labels_.push_back(server->description ? server->description : "");
      if (LDIR_TestServerFlag(server, LDIR_FLAG_AUTOCOMPLETE)) defaultRow_ = static_cast<int>(servers_.size()) - 1;
    }
    if (servers_.empty()) {
      // A null server stands behind the placeholder text. The combo then has a row to show, and
      // save recognises the null and changes no server.
      servers_.push_back(nullptr);
      labels_.push_back(FE_MessageText(kMsgNoneAvailable));
    }
  }
  // The constructor made this list, so the page releases it.
  ~AddressPage() override { XP_ListFree(candidates_); }
  void create() override {
    page_ = PageColumn(parent_, "mailnewsAddress");
    Widget box = TitledBox(page_, "messageFrame", "messageLabel", "messageForm");
    Label(box, "completeLabel");
    books_ = Toggle(box, "completeABToggle", false);
    directory_ = Toggle(box, "completeDirToggle", false);
    XtAddCallback(directory_, XmNvalueChangedCallback, DirectoryChanged, this);
    int count = static_cast<int>(labels_.size());
    // At most five rows are visible at once: 3 servers show 3, and 12 show 5.
    combo_ = VorCreateDropDownList(box, "completeDirCombo", 30, count < 5 ? count : 5, nullptr, 0);
    std::vector<const char*> texts;
    // The pointers refer to the strings in labels_, which stays unchanged after the constructor.
    for (const std::string& l : labels_) texts.push_back(l.c_str());
    VorComboBoxSetItems(combo_, texts.data(), nullptr, count);
    XtManageChild(combo_);
    Label(box, "conflictLabel");
    Widget rb = XtVaCreateManagedWidget("conflictRadioBox", xmRowColumnWidgetClass, box, nullptr);
    show_ = Toggle(rb, "conflictShowToggle", true);
    accept_ = Toggle(rb, "conflictAcceptToggle", true);
    conflict_.add(show_);
    conflict_.add(accept_);
    Label(box, "onlyMatchLabel");
    onlyMatch_ = Toggle(box, "onlyMatchToggle", false);
    box = TitledBox(page_, "sortFrame", "sortLabel", "sortForm");
    rb = XtVaCreateManagedWidget("sortRadioBox", xmRowColumnWidgetClass, box, nullptr);
    first_ = Toggle(rb, "sortFirstToggle", true);
    last_ = Toggle(rb, "sortLastToggle", true);
    sort_.add(first_);
    sort_.add(last_);
    created_ = 1;
  }
  void init() override {
    // Has to be read before DirectoryChanged runs below, which uses it to decide whether the last
    // toggle may be touched.
    onlyMatchLocked_ = Locked("ldap_2.autoComplete.skipDirectoryIfLocalMatchFound");
    SetToggle(books_, PrefFlag("ldap_2.autoComplete.useAddressBooks", true));
    FollowLock(books_, "ldap_2.autoComplete.useAddressBooks");
    SetToggle(directory_, PrefFlag("ldap_2.autoComplete.useDirectory"));
    FollowLock(directory_, "ldap_2.autoComplete.useDirectory");
    // The handler is called by hand to match the toggle just set; it looks only at the closure, so
    // the null widget does no harm.
    DirectoryChanged(nullptr, this, nullptr);
    // Combo positions start at 1: defaultRow_ 2 selects position 3, and with no flagged server the
    // first row is selected.
    VorComboBoxSelectPos(combo_, (defaultRow_ >= 0 ? defaultRow_ : 0) + 1);
    ShowPair(show_, accept_, "ldap_2.autoComplete.showDialogForMultipleMatches",
             PrefFlag("ldap_2.autoComplete.showDialogForMultipleMatches", true));
    SetToggle(onlyMatch_, PrefFlag("ldap_2.autoComplete.skipDirectoryIfLocalMatchFound"));
    // last_ comes first in the call because it is the toggle that stands for true, although create
    // puts first_ above it.
    ShowPair(last_, first_, "mail.addr_book.lastnamefirst", PrefFlag("mail.addr_book.lastnamefirst"));
    initialized_ = 1;
  }
  void save() override {
    bool directory = ToggleState(directory_);
    WriteBool("ldap_2.autoComplete.useAddressBooks", ToggleState(books_));
    WriteBool("ldap_2.autoComplete.useDirectory", directory);
    int row = VorComboBoxSelectedPos(combo_) - 1;
    // Passes over both a combo without a selection and the placeholder row with its null server.
    if (row >= 0 && row < static_cast<int>(servers_.size()) && servers_[static_cast<size_t>(row)]) {
      // The chosen server is handed over together with the state of the directory toggle, and the
      // list is saved only after that, so the stored list includes the new choice.
      LDIR_MakeOnlyCompletionServer(candidates_, servers_[static_cast<size_t>(row)], directory);
      LDIR_SaveServerList(candidates_);
    }
    WriteBool("ldap_2.autoComplete.showDialogForMultipleMatches", ToggleState(show_));
    WriteBool("ldap_2.autoComplete.skipDirectoryIfLocalMatchFound", ToggleState(onlyMatch_));
    WriteBool("mail.addr_book.lastnamefirst", ToggleState(last_));
    install();
  }
  void install() override {}

 private:
  static void DirectoryChanged(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<AddressPage*>(closure);
    // Skipping the directory on a local match matters only when a directory is searched. A lock
    // keeps the toggle grey even then.
    XtSetSensitive(self->onlyMatch_, ToggleState(self->directory_) && !self->onlyMatchLocked_);
  }
  XPObjectList* candidates_ = nullptr;
  std::vector<LDIR_ServerRec*> servers_;
  std::vector<std::string> labels_;
  int defaultRow_ = -1;
  Widget books_ = nullptr, directory_ = nullptr, combo_ = nullptr, show_ = nullptr, accept_ = nullptr,
         onlyMatch_ = nullptr, first_ = nullptr, last_ = nullptr;
  RadioGroup conflict_, sort_;
  bool onlyMatchLocked_ = false;
};

}  // namespace

// Lets a higher layer supply the card dialog without this code depending on it. Until it is
// called, the edit button shows the alert from EditCard.
void fe_SetPersonalCardOpener(fe_PersonalCardOpener opener) { g_cardOpener = opener; }

// Builds the page for one mail page kind and hands it to the caller. The copies page comes from
// its own maker function, and an unknown kind gives null, as with the fonts and languages makers.
VOR_PrefsPage* fe_MakeMailPage(int kind, VOR_PrefsDialog* dialog) {
  switch (kind) {
    case fe_PageIdentity: return new IdentityPage(dialog);
    case fe_PageHtmlFormatting: return new HtmlPage(dialog);
    case fe_PageMessages: return new MessagesPage(dialog);
    case fe_PageReceipts: return new ReceiptsPage(dialog);
    case fe_PageMailNews: return new MailNewsPage(dialog);
    case fe_PageSmartBrowsing: return new SmartPage(dialog);
    case fe_PageAddressing: return new AddressPage(dialog);
    case fe_PageCopies: return fe_MakeCopiesPage(dialog);
    default: return nullptr;
  }
}
