// The Applications page and the helper-application editor. The page lists
// the four fixed command rows and the listed content types; New, Edit and
// Delete change the network library's type and viewer lists, which OK
// writes to the user's mime.types and mailcap files. Leaving the page drops
// unsaved helper changes (the lists are read again).
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <Xm/LabelG.h>
#include <Xm/List.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>

#include "compat/combobox/vorcombo.h"
#include "net/netfiletypes.h"
#include "net/netlater.h"
#include "net/netmailcap.h"
#include "plugins/nphost.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "xdialogs/filesel.h"
#include "xdialogs/xdcalls.h"
#include "xframe/dialog.h"
#include "xframe/prefinstall.h"
#include "xprefs/helpers.h"
#include "xprefs/pagekit.h"
#include "xprefs/pages.h"
#include "xprefs/prefsrecord.h"

using namespace xprefs;

namespace {

// Reads a permission that holds unless a preference says otherwise. The value is set back to true
// on a failed read, so whatever the call may have left in it does not count.
bool ReadTrue(const char* name) {
  bool b = true;
  if (PREF_ReadBool(name, &b) != 0) b = true;
  return b;
}

// A remembered time of 0 means there is nothing to compare with, so the answer is false. It is
// also false for an empty path and for a file that stat cannot reach, so a deleted file does not
// count as changed. Any different time counts, an earlier one too.
bool ChangedOnDisk(const std::string& path, time_t remembered) {
  struct stat st;
  return !path.empty() && remembered != 0 && stat(path.c_str(), &st) == 0 && st.st_mtime != remembered;
}

// The message text itself is the format and gets the path as its one argument, so the id must name
// a message with a single %s. A result longer than 1023 bytes is cut.
std::string Formatted(int id, const std::string& path) {
  char buf[1024];
  snprintf(buf, sizeof buf, FE_MessageText(static_cast<XPMessageId>(id)), path.c_str());
  return buf;
}

// "left|right" shown as two columns.
std::string RowDisplay(const std::string& row) {
  // The split is at the first bar, and a row without one becomes all left column. "GIF|xv %s"
  // gives "GIF" padded to 36 characters, a blank, then "xv %s". A left part longer than 36 is not
  // cut; it pushes the right part along.
  size_t bar = row.find('|');
  std::string left = row.substr(0, bar), right = bar == std::string::npos ? "" : row.substr(bar + 1);
  if (left.size() < 36) left.resize(36, ' ');
  return left + " " + right;
}

// Declared ahead because the two classes need each other: the dialog keeps a pointer to its page,
// and the page's Open creates the dialog. The dialog methods that call the page are therefore
// defined after both classes.
class ApplicationsPage;

// Editor for one list row, in one of three modes that loadRow sets up: a new type (record_ null),
// a listed type (record_ set) or a fixed command row (fixed_ true). ok() checks the fields,
// changes the in-memory lists and has the page refill its list. The types and mailcap files are
// not written here but by the page's install().
class ApplEditDialog : public VOR_Dialog {
 public:
  ApplEditDialog(ApplicationsPage* page, Widget parent);
  void loadRow(bool isNew, int row);
  void manage() override {
    VOR_Dialog::manage();
    // Focus goes to OK after the base class has managed the dialog, since Motif does not move the
    // focus to a widget that is not yet on screen.
    if (ok_) XmProcessTraversal(ok_, XmTRAVERSE_CURRENT);
  }
  void ok();
  // The callbacks are taken off first, so neither button can call back into this object while its
  // widgets go. The parent of dialog_ is destroyed, which takes the dialog and all its children
  // with it.
  void close() {
    XtRemoveCallback(dialog_, XmNokCallback, Ok, this);
    XtRemoveCallback(dialog_, XmNcancelCallback, Cancel, this);
    XtDestroyWidget(XtParent(dialog_));
  }

 private:
  static void Ok(Widget, XtPointer closure, XtPointer) { static_cast<ApplEditDialog*>(closure)->ok(); }
  static void Cancel(Widget, XtPointer closure, XtPointer) { static_cast<ApplEditDialog*>(closure)->close(); }
  static void Browse(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<ApplEditDialog*>(closure);
    fe_BrowseFileIntoField(nullptr, self->appText_, false);
  }
  // Runs after the user picks another handling. The command field and the plug-in list are each
  // usable just while their own toggle is set, and picking the plug-in toggle also offers that
  // plug-in's description and suffixes.
  static void ChoiceChanged(void* closure) {
    auto* self = static_cast<ApplEditDialog*>(closure);
    int sel = self->choice_.selected();
    XtSetSensitive(self->appText_, sel == kApp);
    XtSetSensitive(self->pluginCombo_, sel == kPlugin && !self->plugins_.empty());
    if (sel == kPlugin && !self->plugins_.empty()) self->offerPluginValues();
  }
  // Runs on each change of the type field, so on every typed character. What can be chosen depends
  // on the type: the browser toggle needs a type the browser shows itself, and the plug-in toggle
  // needs at least one plug-in for it. Null flags make fillPlugins select the first plug-in.
  static void TypeChanged(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<ApplEditDialog*>(closure);
    std::string type = FieldText(self->type_);
    bool browser = fe_HelperIsBrowserType(type.c_str());
    XtSetSensitive(self->choice_.toggles()[kBrowser], browser);
    self->fillPlugins(type, nullptr);
    // A choice the new type cannot take falls back to asking.
    int sel = self->choice_.selected();
    if ((sel == kBrowser && !browser) || (sel == kPlugin && self->plugins_.empty())) self->choice_.set(kUnknown);
  }
  static void PluginSelected(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<ApplEditDialog*>(closure);
    // Picking from the list matters just while the plug-in handling is chosen; otherwise the
    // fields are left alone.
    if (self->choice_.selected() == kPlugin) self->offerPluginValues();
  }
  void fillPlugins(const std::string& type, const char* flags);
  std::string selectedPlugin() const;
  void offerPluginValues();
  bool alert(const std::string& text) {
    FE_ShowAlert(nullptr, text.c_str());
    return false;
  }
  // These values are the indexes of the toggles in choice_, so their order must match the order of
  // the add calls in the constructor. Both selected() and toggles()[...] are used with them.
  enum { kBrowser = 0, kPlugin, kApp, kSave, kUnknown };
  void applyHandling(const std::string& type);

  ApplicationsPage* page_;
  bool fixed_ = false;
  // Counts within the fixed command rows when fixed_ is true, and within the listed types
  // otherwise. It is not the row number in the page's list.
  int row_ = 0;
  // Points into the network library's type list and is null for a new type until ok() has made the
  // record. The dialog does not free it.
  TypeRecord* record_ = nullptr;
  Widget description_ = nullptr, staticLabel_ = nullptr, type_ = nullptr, suffixes_ = nullptr, outgoing_ = nullptr;
  Widget appText_ = nullptr, pluginCombo_ = nullptr;
  RadioGroup choice_;
  // Names in the order of the combo box, whose positions count from 1: position p is plugins_[p -
  // 1]. When this is empty the combo box still shows one blank item, so its own count cannot tell
  // whether there are plug-ins.
  std::vector<std::string> plugins_;
};

// Edits are made in memory at once and noted in changed_. From there install() writes them to the
// files, or unmap() drops them and has the lists read again. The list widget shows the fixed rows
// first and the types after them, and every row number here relies on that order.
class ApplicationsPage : public VOR_PrefsPage {
 public:
  using VOR_PrefsPage::VOR_PrefsPage;
  void create() override {
    page_ = PageColumn(parent_, "appl");
    Widget box = TitledBox(page_, "applFrame", nullptr, "applBox");
    Label(box, "helperHeading");
    Arg args[3];
    Cardinal n = 0;
    XtSetArg(args[n], XmNvisibleItemCount, 12), ++n;
    XtSetArg(args[n], XmNselectionPolicy, XmBROWSE_SELECT), ++n;
    list_ = XmCreateScrolledList(box, const_cast<char*>("helperApp"), args, n);
    XtManageChild(list_);
    XtAddCallback(list_, XmNbrowseSelectionCallback, Selected, this);
    Widget row = Row(box, "buttons");
    new_ = Button(row, "newButton", New, this);
    edit_ = Button(row, "editButton", Edit, this);
    delete_ = Button(row, "deleteButton", Delete, this);
    // The three buttons start from the general permissions. Selecting a type row sets Edit and
    // Delete again, with that type's own lock taken into account.
    XtSetSensitive(new_, ReadTrue("mime.table.allow_add"));
    XtSetSensitive(edit_, ReadTrue("mime.table.allow_edit"));
    XtSetSensitive(delete_, ReadTrue("mime.table.allow_remove"));
    row = Row(box, "folderRow");
    Label(row, "folderLabel");
    folder_ = Text(row, "folderText", 25);
    browse_ = Button(row, "browseButton", Browse, this);
    created_ = 1;
  }
  // Before the list is filled, both files are compared with the times remembered for them. If
  // either was changed by something else, the user is told and both lists are read again, since
  // one call registers the converters from both.
  void init() override {
    const std::string& types = fe_globalPrefs.text("helpers.private_mime_types_file");
    const std::string& mailcap = fe_globalPrefs.text("helpers.private_mailcap_file");
    bool typesChanged = ChangedOnDisk(types, fe_privateMimeTypesTime);
    bool mailcapChanged = ChangedOnDisk(mailcap, fe_privateMailcapTime);
    Widget over = dialog_ ? dialog_->dialogWidget() : page_;
    if (typesChanged) fe_ShowErrorDialog(over, Formatted(1258, types).c_str());
    if (mailcapChanged) fe_ShowErrorDialog(over, Formatted(1259, mailcap).c_str());
    if (typesChanged || mailcapChanged) {
      // A null path where install() passes the file's name: the list is let go without being
      // written, so the newer file on disk is not overwritten.
      NET_SaveFileTypes(nullptr);
      NET_SaveMailcap(nullptr);
      fe_RegisterConverters();
    }
    fill();
    SetField(folder_, fe_globalPrefs.text("browser.download_directory"));
    FollowLock(folder_, "browser.download_directory");
    FollowLock(browse_, "browser.download_directory");
    initialized_ = 1;
  }
  // Drops edits that were not installed. The remembered times are zeroed, and ChangedOnDisk takes
  // 0 as nothing to compare, so no change is reported until a new time is stored.
  void unmap() override {
    if (changed_) {
      NET_SaveFileTypes(nullptr);
      NET_SaveMailcap(nullptr);
      fe_privateMimeTypesTime = fe_privateMailcapTime = 0;
      fe_RegisterConverters();
    }
    VOR_PrefsPage::unmap();
  }
  void save() override {
    // Through the store: install reads it there, before the record is saved.
    WriteText("browser.download_directory", FieldText(folder_));
    install();
  }
  // The download folder is installed even when no helper was edited, hence the early return after
  // it. Each file is then handled on its own: if it changed on disk and the user confirms, the
  // edits for it are dropped; otherwise the list is written over it. The question is asked just
  // for a file that did change, and an empty path counts as no file.
  void install() override {
    fe_InstallDownloadPrefs();
    if (!changed_) return;
    const std::string& types = fe_globalPrefs.text("helpers.private_mime_types_file");
    const std::string& mailcap = fe_globalPrefs.text("helpers.private_mailcap_file");
    if (ChangedOnDisk(types, fe_privateMimeTypesTime) && FE_AskConfirm(context_, Formatted(1256, types).c_str()))
      NET_SaveFileTypes(nullptr);
    else NET_SaveFileTypes(types.empty() ? nullptr : types.c_str());
    if (ChangedOnDisk(mailcap, fe_privateMailcapTime) && FE_AskConfirm(context_, Formatted(1257, mailcap).c_str()))
      NET_SaveMailcap(nullptr);
    else NET_SaveMailcap(mailcap.empty() ? nullptr : mailcap.c_str());
    fe_RegisterConverters();
  }

  // Builds the whole list again from the fixed rows and the network library's types. It must run
  // after each change to those lists, because a row number is turned into a type by subtracting
  // the number of fixed rows: with 4 fixed rows, row 6 is listed type 2.
  void fill() {
    XtVaSetValues(list_, XmNvisibleItemCount, 12, nullptr);
    XmListDeleteAllItems(list_);
    std::vector<std::string> rows;
    for (int i = 0; i < fe_HelperStaticRowCount(); ++i)
      rows.push_back(fe_HelperStaticLabel(i) + "|" + fe_HelperStaticCommand(i));
    for (const std::string& r : fe_HelperTypeRows()) rows.push_back(r);
    for (const std::string& r : rows) {
      XmString s = XmStringCreateLocalized(const_cast<char*>(RowDisplay(r).c_str()));
      // Position 0 appends at the end, which keeps the widget's order equal to that of rows. The
      // list takes its own copy, so the string is freed right away.
      XmListAddItemUnselected(list_, s, 0);
      XmStringFree(s);
    }
    // No row is selected in the new list, and an old number could now mean another type. Edit and
    // Delete do nothing while this is -1.
    selected_ = -1;
  }
  void setChanged() { changed_ = 1; }
  int selectedRow() const { return selected_; }
  ViewContext* pageContext() const { return context_; }

 private:
  static void Selected(Widget, XtPointer closure, XtPointer call) {
    auto* self = static_cast<ApplicationsPage*>(closure);
    // Motif counts list positions from 1, this page from 0.
    self->selected_ = static_cast<XmListCallbackStruct*>(call)->item_position - 1;
    if (self->selected_ < fe_HelperStaticRowCount()) return;
    TypeRecord* r = fe_HelperNthListedType(self->selected_ - fe_HelperStaticRowCount());
    // The lock is looked up under the type's name plus ".mimetype", for example
    // "image/gif.mimetype". A locked type can be neither edited nor deleted, whatever the general
    // permissions say.
    bool locked = r && r->info.contentType && Locked((std::string(r->info.contentType) + ".mimetype").c_str());
    XtSetSensitive(self->edit_, !locked && ReadTrue("mime.table.allow_edit"));
    XtSetSensitive(self->delete_, !locked && ReadTrue("mime.table.allow_remove"));
  }
  // The fields are loaded before the dialog is managed, so it appears already filled. The number
  // passed on is the row in the whole list; loadRow takes off the fixed rows itself.
  static void Open(ApplicationsPage* self, bool isNew) {
    if (!isNew && self->selected_ < 0) return;
    auto* dialog = new (std::nothrow) ApplEditDialog(self, self->dialog_ ? self->dialog_->dialogWidget() : self->page_);
    if (!dialog) {
      fe_ShowErrnoMessage(self->context_, FE_MessageText(kMsgOutOfMemoryCannotOpenUrl));
      return;
    }
    dialog->loadRow(isNew, isNew ? 0 : self->selected_);
    dialog->manage();
  }
  static void New(Widget, XtPointer closure, XtPointer) { Open(static_cast<ApplicationsPage*>(closure), true); }
  static void Edit(Widget, XtPointer closure, XtPointer) { Open(static_cast<ApplicationsPage*>(closure), false); }
  // Deleting marks the type's viewer entry with the flag "deleted" instead of just removing
  // records, so the decision can be kept in the user's mailcap file. Types that were added in the
  // editor are the exception: their record and viewer entry are taken out of the lists altogether.
  static void Delete(Widget w, XtPointer closure, XtPointer) {
    auto* self = static_cast<ApplicationsPage*>(closure);
    if (self->selected_ < 0) return;
    if (self->selected_ < fe_HelperStaticRowCount()) {
      FE_ShowAlert(self->context_, FE_MessageText(kMsgCannotDeleteApplication));
      return;
    }
    std::string question = fe_PageResource(
        w, "helperAppDeleteMessage",
        "Are you sure you want to delete this MIME type? Any future\nfiles of this type that you encounter will not be "
        "recognized\nby Corvanis's plug-ins or Corvanis's helper applications.");
    if (!FE_AskConfirm(self->context_, question.c_str())) return;
    TypeRecord* r = fe_HelperNthListedType(self->selected_ - fe_HelperStaticRowCount());
    if (!r) return;
    self->changed_ = 1;
    // A copy, because the record may be deleted further down.
    std::string type = r->info.contentType;
    ViewerEntry* v = fe_HelperViewerForType(type.c_str());
    // Without mailcap text there is nothing to rewrite, so an entry is made with an empty command
    // and the flag.
    if (!v || !v->sourceText) {
      v = fe_HelperAddViewer(type, fe_HelperNewMailcapText(v, type, "", "deleted"), nullptr, "deleted");
    } else {
      std::string text = v->sourceText;
      if (auto cleared = fe_HelperClearMailcapCommand(text)) text = *cleared;
      // The flag parameter is replaced where the text has one and appended where it has none. A
      // helper that has no result leaves the text as it was.
      if (auto replaced = fe_HelperReplaceParam(text, "x-vellumo-flags", "deleted", true)) text = *replaced;
      else if (auto appended = fe_HelperAppendMailcapParam(text, "x-vellumo-flags", "deleted")) text = *appended;
      // The entry owns its strings as malloc memory, so each is freed and replaced with strdup.
      // The text was copied out of sourceText before this, which is why that can be freed here.
      free(v->sourceText);
      v->sourceText = strdup(text.c_str());
      free(v->flags);
      v->flags = strdup("deleted");
      free(v->command);
      v->command = nullptr;
      v->modified = 1;
      v->fromUserFile = 1;
    }
    // The viewer entry goes as well, so no "deleted" mark stays behind for a type that existed
    // just through the editor.
    if (r->addedByEditor) {
      NET_DeleteTypeRecord(r);
      if (v) NET_DeleteViewerEntry(v);
    }
    self->fill();
  }
  static void Browse(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<ApplicationsPage*>(closure);
    fe_BrowseFileIntoField(self->context_, self->folder_, true);
  }
  Widget list_ = nullptr, new_ = nullptr, edit_ = nullptr, delete_ = nullptr, folder_ = nullptr, browse_ = nullptr;
  // Row in the whole list, counted from 0 with the fixed rows included; -1 when nothing is
  // selected.
  int selected_ = -1;
  // Set once a helper edit has reached the in-memory lists; install() and unmap() touch the two
  // files' lists just when it is set.
  uint8_t changed_ = 0;
};

ApplEditDialog::ApplEditDialog(ApplicationsPage* page, Widget parent)
    : VOR_Dialog(parent, "prefsApplEdit", true, true, false, false, true, true), page_(page) {
  Widget form = XtVaCreateManagedWidget("form", xmRowColumnWidgetClass, dialog_, nullptr);
  Widget fields = XtVaCreateManagedWidget("applEditForm", xmRowColumnWidgetClass, form, XmNnumColumns, 2, XmNpacking,
                                          XmPACK_COLUMN, XmNorientation, XmHORIZONTAL, nullptr);
  Label(fields, "mimeTypesDescriptionLabel");
  description_ = Text(fields, "mimeTypesDescriptionText", 35);
  Label(fields, "mimeTypesLabel");
  type_ = Text(fields, "mimeTypesText", 35);
  Label(fields, "mimeTypesSuffixLabel");
  suffixes_ = Text(fields, "mimeTypesSuffixText", 35);
  staticLabel_ = Label(form, "staticDescriptionLabel");
  // Kept out of sight until loadRow shows it, in place of the description field, for a fixed row.
  XtUnmanageChild(staticLabel_);
  outgoing_ = Toggle(form, "defaultOutgoingToggle", false);
  Widget box = TitledBox(form, "applEditFrame", "applEditFrameLabel", "applEditHandleBox");
  // The five toggles are added in the order of the enum above. They sit in different rows, so it
  // is the RadioGroup and not a Motif radio box that keeps just one of them set.
  choice_.add(Toggle(box, "applEditSkeinwalk", true));
  Widget pluginRow = Row(box, "pluginRow");
  choice_.add(Toggle(pluginRow, "applEditPlugin", true));
  pluginCombo_ = VorCreateDropDownList(pluginRow, "pluginCombo", 25, 8, nullptr, 0);
  XtManageChild(pluginCombo_);
  VorComboBoxAddSelectionCallback(pluginCombo_, PluginSelected, this);
  Widget row = Row(box, "appRow");
  choice_.add(Toggle(row, "applEditApp", true));
  appText_ = Text(row, "applEditAppText", 35);
  Button(row, "applEditAppBrowse", Browse, this);
  choice_.add(Toggle(box, "applEditSave", true));
  choice_.add(Toggle(box, "applEditUnknown", true));
  // An empty type has no plug-ins, so this gives the combo box its blank item and turns the
  // plug-in toggle off. It comes before the callbacks are added, so the setup does not run them.
  fillPlugins("", nullptr);
  choice_.onChange(ChoiceChanged, this);
  XtAddCallback(type_, XmNvalueChangedCallback, TypeChanged, this);
  XtAddCallback(dialog_, XmNokCallback, Ok, this);
  XtAddCallback(dialog_, XmNcancelCallback, Cancel, this);
}

void ApplEditDialog::loadRow(bool isNew, int row) {
  if (isNew) {
    row_ = 0;
    record_ = nullptr;
    choice_.set(kUnknown);
    XtSetSensitive(appText_, False);
    return;
  }
  // A fixed row has just a command to edit: its name is shown as a label, and everything but the
  // application choice is made insensitive. fixed_ later sends ok() down its short path.
  if (row < fe_HelperStaticRowCount()) {
    fixed_ = true;
    row_ = row;
    XtUnmanageChild(description_);
    XmString s = XmStringCreateLocalized(const_cast<char*>(fe_HelperStaticLabel(row).c_str()));
    XtVaSetValues(staticLabel_, XmNlabelString, s, nullptr);
    XmStringFree(s);
    XtManageChild(staticLabel_);
    for (Widget w : {type_, suffixes_, outgoing_}) XtSetSensitive(w, False);
    for (int i : {kBrowser, kPlugin, kSave, kUnknown}) XtSetSensitive(choice_.toggles()[i], False);
    XtSetSensitive(pluginCombo_, False);
    choice_.set(kApp);
    SetField(appText_, fe_HelperStaticCommand(row));
    return;
  }
  row_ = row - fe_HelperStaticRowCount();
  record_ = fe_HelperNthListedType(row_);
  if (!record_) return;
  fe_HelperTypeValues v = fe_HelperValuesOf(record_);
  SetField(type_, v.type);
  SetField(description_, v.description);
  // Suffixes are joined with commas and no blanks, as in "jpeg,jpg"; ok() splits the field at the
  // commas again.
  std::string joined;
  for (size_t i = 0; i < v.suffixes.size(); ++i) joined += (i ? "," : "") + v.suffixes[i];
  SetField(suffixes_, joined);
  bool browser = fe_HelperIsBrowserType(v.type.c_str());
  XtSetSensitive(choice_.toggles()[kBrowser], browser);
  ViewerEntry* viewer = fe_HelperViewerForType(v.type.c_str());
  if (viewer && viewer->command) SetField(appText_, viewer->command);
  int set = -1;
  const char* flags = viewer ? viewer->flags : nullptr;
  fillPlugins(v.type, flags);
  // The flags decide before the command does, so an entry with both a command and "save" shows as
  // save. "plugin:Name" selects the plug-in choice, while "plugin-error" lacks the colon and
  // counts as save. An unknown flag leaves -1, no toggle set, which applyHandling stores as
  // "prompt".
  if (flags && *flags) {
    if (!strcasecmp(flags, "prompt") || !strcasecmp(flags, "deleted")) set = kUnknown;
    else if (!strncmp(flags, "plugin:", 7)) set = kPlugin;
    else if (!strcmp(flags, "save") || !strcmp(flags, "plugin-error")) set = kSave;
    else if (!strcasecmp(flags, "internal")) set = kBrowser;
  } else if (viewer && viewer->command && *viewer->command) {
    set = kApp;
  } else {
    // With neither flags nor a command the type decides: shown in the browser if it can be, saved
    // if it is an octet stream, otherwise asked about.
    set = browser ? kBrowser : fe_HelperIsOctetStream(v.type.c_str()) ? kSave : kUnknown;
  }
  choice_.set(set);
  // Set by hand because the group's callback is for changes by the user. fillPlugins ran before
  // the choice was known, so the combo box needs its state set again too.
  XtSetSensitive(appText_, set == kApp);
  XtSetSensitive(pluginCombo_, set == kPlugin && !plugins_.empty());
}

// The plug-ins listing exactly that type; the one the handling value names
// is selected, else the first.
void ApplEditDialog::fillPlugins(const std::string& type, const char* flags) {
  plugins_.clear();
  // The array ends with a null pointer, and both the names and the array are the caller's to free.
  // Each name is copied into plugins_ first.
  if (char** names = type.empty() ? nullptr : NPH_PluginsForType(type.c_str())) {
    for (char** n = names; *n; ++n) {
      plugins_.emplace_back(*n);
      free(*n);
    }
    free(names);
  }
  std::vector<const char*> texts;
  for (const std::string& n : plugins_) texts.push_back(n.c_str());
  static const char* const kBlank[] = {" "};
  if (texts.empty()) VorComboBoxSetItems(pluginCombo_, kBlank, nullptr, 1);
  else VorComboBoxSetItems(pluginCombo_, texts.data(), nullptr, static_cast<int>(texts.size()));
  // Positions count from 1, so the first plug-in is the default. With flags "plugin: Foo " the
  // blanks are trimmed to "Foo", and if that is plugins_[2], pos becomes 4 - 1 = 3. A name that is
  // not in the list leaves the first one selected.
  int pos = 1;
  if (flags && !strncmp(flags, "plugin:", 7)) {
    std::string named = flags + 7;
    size_t b = named.find_first_not_of(" \t\r\n");
    named = b == std::string::npos ? "" : named.substr(b, named.find_last_not_of(" \t\r\n") - b + 1);
    for (size_t i = 0; i < plugins_.size(); ++i)
      if (plugins_[i] == named) pos = static_cast<int>(i) + 1;
  }
  VorComboBoxSelectPos(pluginCombo_, 0);
  VorComboBoxSelectPos(pluginCombo_, pos);
  XtSetSensitive(choice_.toggles()[kPlugin], !plugins_.empty());
  XtSetSensitive(pluginCombo_, !plugins_.empty() && choice_.selected() == kPlugin);
}

// Empty when there is no plug-in, even though the blank item may be selected: position 1 is then
// beyond the 0 names held. Callers take the empty name as no plug-in chosen.
std::string ApplEditDialog::selectedPlugin() const {
  int pos = VorComboBoxSelectedPos(pluginCombo_);
  return pos >= 1 && pos <= static_cast<int>(plugins_.size()) ? plugins_[pos - 1] : std::string();
}

// The plug-in's own description and suffixes for the type, when they differ
// from the fields, replace them if the user agrees.
void ApplEditDialog::offerPluginValues() {
  std::string name = selectedPlugin(), type = FieldText(type_);
  if (name.empty()) return;
  const char* description = nullptr;
  char** extensions = nullptr;
  bool found = false;
  NPH_PluginFile* plugin = nullptr;
  const char* pluginName = nullptr;
  // Walks the plug-ins by name and, within a match, its types. found is tested before the next
  // step, so the walk stops at the match and description and extensions keep that type's values. A
  // plug-in of the same name without the type does not end the search.
  while (!found && NPH_NextPlugin(&plugin, &pluginName, nullptr, nullptr)) {
    if (!pluginName || name != pluginName) continue;
    NPH_MimeType* mime = nullptr;
    const char* mimeType = nullptr;
    while (NPH_NextMimeType(&mime, plugin, &mimeType, &extensions, &description, nullptr))
      if (mimeType && type == mimeType) {
        found = true;
        break;
      }
  }
  if (!found) return;
  std::string suffixes;
  // Joined the way loadRow fills the field, so the two texts can be compared directly. The
  // comparison is exact: "mov, qt" in the field differs from "mov,qt" and brings up the question.
  for (char** e = extensions; e && *e; ++e) suffixes += (suffixes.empty() ? "" : ",") + std::string(*e);
  std::string wanted = description ? description : "";
  if (wanted == FieldText(description_) && suffixes == FieldText(suffixes_)) return;
  std::string question = "Plugin specifies different Description and/or Suffixes for mimetype " + type +
                         ".\n\n        Description = \"" + wanted + "\"\n        Suffixes = \"" + suffixes +
                         "\"\n\nUse plugin specified Description and Suffixes ?";
  if (!FE_AskConfirm(page_->pageContext(), question.c_str())) return;
  SetField(description_, wanted);
  SetField(suffixes_, suffixes);
}

// Stores the chosen handling in the type's viewer entry, in the form loadRow reads back: a flag
// for browser, save, plug-in and ask, or a command without a flag for an application. No choice,
// or the plug-in choice without a plug-in, is stored as "prompt".
void ApplEditDialog::applyHandling(const std::string& type) {
  ViewerEntry* v = fe_HelperViewerForType(type.c_str());
  int sel = choice_.selected();
  if (sel == kBrowser) return fe_HelperSetHandling(type, v, "internal");
  if (sel == kSave) return fe_HelperSetHandling(type, v, "save");
  if (sel == kPlugin && !selectedPlugin().empty()) return fe_HelperSetHandling(type, v, "plugin:" + selectedPlugin());
  if (sel != kApp) return fe_HelperSetHandling(type, v, "prompt");
  std::string command = FieldText(appText_);
  size_t b = command.find_first_not_of(" \t");
  command = b == std::string::npos ? "" : command.substr(b, command.find_last_not_of(" \t") - b + 1);
  // An application choice without a command cannot be run, so it is stored as "prompt" with an
  // empty command. An existing entry keeps the rest of its mailcap text.
  if (command.empty()) {
    std::string text;
    if (v && v->sourceText) {
      text = v->sourceText;
      if (auto cleared = fe_HelperClearMailcapCommand(text)) text = *cleared;
      if (auto r = fe_HelperReplaceParam(text, "x-vellumo-flags", "prompt", true)) text = *r;
      else if (auto a = fe_HelperAppendMailcapParam(text, "x-vellumo-flags", "prompt")) text = *a;
    } else {
      text = fe_HelperNewMailcapText(v, type, "", "prompt");
    }
    if (!v) {
      fe_HelperAddViewer(type, text, nullptr, "prompt");
      return;
    }
    free(v->sourceText);
    v->sourceText = strdup(text.c_str());
    free(v->flags);
    v->flags = strdup("prompt");
    free(v->command);
    v->command = strdup("");
    v->modified = 1;
    v->fromUserFile = 1;
    return;
  }
  if (!v) {
    fe_HelperAddViewer(type, fe_HelperNewMailcapText(nullptr, type, command, nullptr), command.c_str(), nullptr);
    return;
  }
  std::string text;
  if (v->sourceText && *v->sourceText) {
    text = v->sourceText;
    if (auto r = fe_HelperReplaceMailcapCommand(text, command)) text = *r;
    // The flag has to go from the text, and from the entry below, because loadRow looks at flags
    // first: a "save" left behind would win over the new command.
    if (auto r = fe_HelperRemoveParam(text, "x-vellumo-flags", true)) text = *r;
  } else {
    text = fe_HelperNewMailcapText(v, type, command, nullptr);
  }
  free(v->sourceText);
  v->sourceText = strdup(text.c_str());
  free(v->command);
  v->command = strdup(command.c_str());
  free(v->flags);
  v->flags = nullptr;
  v->modified = 1;
  v->fromUserFile = 1;
}

void ApplEditDialog::ok() {
  // Fixed rows are commands and not type records, so this path does not call setChanged and gives
  // install() no reason to write the types files.
  if (fixed_) {
    std::string command = FieldText(appText_);
    std::string problem = fe_HelperFieldProblem(command, true);
    if (!problem.empty()) {
      alert(problem);
      return;
    }
    // A command of blanks alone brings up the alert and leaves the stored command as it was; the
    // dialog closes either way.
    size_t b = command.find_first_not_of(" \t");
    if (b == std::string::npos) alert("The application field is not set.");
    else fe_HelperSetStaticCommand(row_, command.substr(b, command.find_last_not_of(" \t") - b + 1));
    close();
    page_->fill();
    if (!fe_SavePrefsRecord()) fe_ShowErrnoMessage(page_->pageContext(), FE_MessageText(kMsgErrorSavingOptions));
    return;
  }
  std::string type = FieldText(type_), description = FieldText(description_), suffixText = FieldText(suffixes_);
  // All checks come before the first change, so on a problem the dialog stays open with the lists
  // untouched. An empty problem text means the field is accepted.
  for (const std::string* field : {&type, &description, &suffixText}) {
    std::string problem = fe_HelperFieldProblem(*field, false);
    if (!problem.empty()) {
      alert(problem);
      return;
    }
  }
  // The command is checked whichever handling is chosen.
  std::string problem = fe_HelperFieldProblem(FieldText(appText_), true);
  if (!problem.empty()) {
    alert(problem);
    return;
  }
  auto trim = [](const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(" \t") - b + 1);
  };
  type = trim(type);
  if (type.empty()) {
    alert("Mime type cannot be empty.");
    return;
  }
  // Neither types file can hold a blank inside a type: the entry would
  // read back as another type, or not at all.
  if (type.find_first_of(" \t") != std::string::npos) {
    alert("Mime type cannot contain blanks.");
    return;
  }
  page_->setChanged();
  fe_HelperTypeValues values;
  values.type = type;
  values.description = trim(description);
  size_t start = 0;
  // Splits at commas, trims each piece and skips empty ones: "jpg, jpeg," gives "jpg" and "jpeg".
  // After a trailing comma start equals the size, which substr still accepts and answers with an
  // empty piece. An empty field gives no suffixes.
  while (start <= suffixText.size()) {
    size_t comma = suffixText.find(',', start);
    std::string s = trim(suffixText.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!s.empty()) values.suffixes.push_back(s);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Another record of the same type gives way to this one.
  TypeRecord probe{};
  // The probe just borrows the characters of type for the lookup and is not freed.
  probe.info.contentType = const_cast<char*>(type.c_str());
  TypeRecord* same = fe_HelperFindType(&probe, nullptr);
  if (same && same != record_) {
    if (record_ == nullptr) NET_DeleteTypeRecord(same);
  }
  if (record_) {
    // The old values are copied out now, since the rewriting below needs them and the record's
    // strings are freed after it.
    fe_HelperTypeValues old = fe_HelperValuesOf(record_);
    // A file of one-line entries is written without the key-value header,
    // so every entry in it, this one too, must be a one-line entry.
    bool oldStyle = fe_HelperOldStyleTypes();
    // This comes down to two cases: a record from the user's file is rewritten, and any other one
    // just if it is in key-value form and had suffixes. The rest get a new text.
    bool rewrite = (record_->fromKeyValue || record_->fromUserFile) && (record_->fromUserFile || !old.suffixes.empty());
    std::string text;
    if (oldStyle)
      text = record_->fromUserFile && !record_->fromKeyValue && record_->sourceText
                 ? fe_HelperRewriteOldTypeText(record_->sourceText, values)
                 : fe_HelperNewTypeText(values, true);
    else
      text = rewrite && record_->sourceText ? fe_HelperRewriteTypeText(record_->sourceText, old, values)
                                            : fe_HelperNewTypeText(values, false);
    if (oldStyle) record_->fromKeyValue = 0;
    // The new text was built from sourceText, so the old one can be freed only from here on.
    free(record_->sourceText);
    record_->sourceText = strdup(text.c_str());
    free(record_->info.contentType);
    record_->info.contentType = strdup(values.type.c_str());
    free(record_->info.description);
    record_->info.description = strdup(values.description.c_str());
    for (int32_t i = 0; i < record_->extensionCount; ++i) free(record_->extensions[i]);
    free(record_->extensions);
    // Pointer and count are cleared before the new suffixes are added, so that adding starts from
    // an empty list and not from the freed one.
    record_->extensions = nullptr;
    record_->extensionCount = 0;
    for (const std::string& s : values.suffixes) NET_AddTypeExtension(s.c_str(), record_);
    record_->modified = 1;
    record_->fromUserFile = 1;
  } else {
    TypeRecord* r = NET_NewTypeRecord();
    if (!r) {
      alert(FE_MessageText(kMsgOutOfMemoryCannotOpenUrl));
      return;
    }
    bool oldStyle = fe_HelperOldStyleTypes();
    r->info.contentType = strdup(values.type.c_str());
    r->info.description = strdup(values.description.c_str());
    for (const std::string& s : values.suffixes) NET_AddTypeExtension(s.c_str(), r);
    r->sourceText = strdup(fe_HelperNewTypeText(values, oldStyle).c_str());
    // Must agree with the style the text was just made in.
    r->fromKeyValue = oldStyle ? 0 : 1;
    r->modified = 1;
    r->fromUserFile = 1;
    // Lets the page's Delete remove this record outright instead of marking the type as deleted.
    r->addedByEditor = 1;
    NET_AdoptTypeRecord(r);
    record_ = r;
  }
  // Comes after the record is stored and uses the trimmed type, so the viewer entry carries the
  // same name as the type record.
  applyHandling(values.type);
  bool on = ToggleState(outgoing_);
  for (const std::string& s : values.suffixes) {
    // One preference for each suffix: for "jpg" it is
    // "mime.table.extension.jpg.outgoing_default_type". With the toggle on it holds this type;
    // with it off the user's value is cleared.
    std::string pref = "mime.table.extension." + s + ".outgoing_default_type";
    if (on) PREF_WriteString(pref.c_str(), values.type.c_str());
    else PREF_ClearUserPref(pref.c_str());
  }
  // What follows works on this local pointer, so no member of the dialog is read after close().
  ApplicationsPage* page = page_;
  close();
  page->fill();
  if (!fe_SavePrefsRecord()) fe_ShowErrnoMessage(page->pageContext(), FE_MessageText(kMsgErrorSavingOptions));
}

}  // namespace

VOR_PrefsPage* fe_MakeApplicationsPage(int kind, VOR_PrefsDialog* dialog) {
  return kind == fe_PageApplications ? new ApplicationsPage(dialog) : nullptr;
}
