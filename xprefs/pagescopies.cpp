// The copies and folders page: blind copies and the sent-copy folder for
// mail and for news postings, and the drafts and templates folders, with
// the modal folder chooser. A sent folder on an IMAP server is stored as
// its URL with the IMAP switch on, a local one as its file path with the
// switch off; drafts and templates are always folder URLs. Folders the
// chooser makes exist at once; the page's choices are written only by save.
#include <cstdlib>
#include <cstring>
#include <string>

#include <Xm/Form.h>
#include <Xm/LabelG.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>

#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgmove.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "xframe/wmhints.h"
#include "xmail/xmfolderdrop.h"
#include "xmail/xmfolderprompt.h"
#include "xmail/xmfront.h"
#include "xprefs/folderchooser.h"
#include "xprefs/pagekit.h"
#include "xprefs/pages.h"

using namespace xprefs;

namespace {

// Both bits are tested against the flag word of a folder. A top-level container carries both, 0xC
// in all, while an ordinary mail folder has just the mail bit.
constexpr uint32_t kMailBit = 0x4, kContainerBit = 0x8;

// The format with its first "%s" marks replaced by the texts in turn; any
// other mark is shown as it stands.
std::string FormatNames(const char* format, const char* first, const char* second = nullptr) {
  std::string out;
  // A null text becomes an empty one, so its mark vanishes from the result instead of being
  // printed.
  const char* texts[2] = {first ? first : "", second ? second : ""};
  int used = 0;
  for (const char* p = format ? format : ""; *p; ++p) {
    // Looking at p[1] stays inside the string, since p[0] is not the terminator. "%s on %s" with
    // "Sent" and "Local" gives "Sent on Local"; a third "%s" would be copied as it stands.
    if (p[0] == '%' && p[1] == 's' && used < 2) {
      // The inserted text is never scanned again, so a folder whose own name contains "%s" cannot
      // use up the second text.
      out += texts[used++];
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// Gives an empty string when the row cannot be filled or has no pretty name. The row is read only
// after the fill succeeds, because nothing initialises it before.
std::string PrettyName(MSG_Master* master, MSG_FolderInfo* folder) {
  MSG_FolderRow row;
  return MSG_FillFolderRow(master, folder, &row) && row.prettyName ? row.prettyName : "";
}

// Only the top-level mail containers: the IMAP servers and the local root.
int ServerFilter(MSG_FolderInfo* folder) {
  uint32_t flags = MSG_FolderFlagWord(folder);
  return (flags & kMailBit) && (flags & kContainerBit) ? 5 : 0;
}

// Every mail folder; containers show and open but cannot be chosen.
int FolderFilter(MSG_FolderInfo* folder) {
  uint32_t flags = MSG_FolderFlagWord(folder);
  if (!(flags & kMailBit)) return 0;
  // The two results differ by 4, the part that lets a row be chosen: a container gets 3, any other
  // mail folder 7.
  return flags & kContainerBit ? 3 : 7;
}

// Returns an empty string when there is no record or no address; the page's save takes that as a
// reason to leave the stored preference alone.
std::string FolderUrl(MSG_FolderInfo* folder) {
  URLRecord* record = MSG_UrlRecordForFolder(nullptr, folder);
  // The address belongs to the record, so it is copied before the record is released.
  std::string url = record && record->address ? record->address : "";
  if (record) NET_ReleaseURLRecord(record);
  return url;
}

}  // namespace

// ---- The folder chooser ------------------------------------------------------------

VOR_PrefsMailFolderDialog::VOR_PrefsMailFolderDialog(Widget parent, MSG_Master* master, ViewContext* context)
    : VOR_Dialog(parent, "prefsMailFolderDialog", true, true, false, false, true, true),
      context_(context),
      master_(master) {}

// The purpose text comes from strdup in prepare, hence free. The two dropdowns are not deleted
// here, as createWidgets ties them to their widgets.
VOR_PrefsMailFolderDialog::~VOR_PrefsMailFolderDialog() { free(purpose_); }

// Has to run once before the first prepare, which sets labels, toggles and dropdowns without
// testing that they exist.
void VOR_PrefsMailFolderDialog::createWidgets() {
  Widget form = XtVaCreateManagedWidget("form", xmRowColumnWidgetClass, dialog_, XmNorientation, XmVERTICAL, nullptr);
  instructions_ = Label(form, "instructions");
  Widget row = Row(form, "serverRow");
  onServer_ = Toggle(row, "folderOnServer", true);
  servers_ = new VOR_FolderDropdown(this, row);
  servers_->deleteOnWidgetDestroy();
  // The filter and the open mode are set before refresh, so that the first filling of the list
  // already follows them.
  servers_->setFilter(ServerFilter);
  servers_->setOpenServers(false);
  servers_->refresh();
  servers_->manage();
  row = Row(form, "folderRow");
  specific_ = Toggle(row, "specificFolder", true);
  folders_ = new VOR_FolderDropdown(this, row);
  folders_->deleteOnWidgetDestroy();
  folders_->setFilter(FolderFilter);
  folders_->setOpenServers(false);
  folders_->refresh();
  folders_->manage();
  newFolder_ = Button(row, "newFolder", NewFolder, this);
  // The two toggles sit in different rows, so no row column makes them exclusive; these callbacks
  // do it by switching each other off. They are added after both dropdowns exist because the
  // handlers grey those out.
  XtAddCallback(onServer_, XmNvalueChangedCallback, OnServerChanged, this);
  XtAddCallback(specific_, XmNvalueChangedCallback, SpecificChanged, this);
  if (ok_) XtAddCallback(ok_, XmNactivateCallback, OkCallback, this);
  if (cancel_) XtAddCallback(cancel_, XmNactivateCallback, CancelCallback, this);
  // Closing the window must take the same path as Cancel: without done_ being set, the loop in
  // runModal would go on waiting with no dialog on the screen.
  CloseIsCancel(dialog_, CancelCallback, this);  // kept for the next Choose
}

// Loads the dialog for one use. The folder given here is also what runModal returns if the user
// cancels, and an id of 0 keeps the purpose text of the previous call, as NewFolder needs.
void VOR_PrefsMailFolderDialog::prepare(MSG_FolderInfo* folder, int id) {
  chosen_ = folder;
  MSG_FolderInfo* server = MSG_ServerRootOfFolder(folder);
  // With no server root for the folder, for example when the folder is not known yet, the local
  // mail root is preselected.
  if (!server) server = MSG_LocalMailRoot(master_);
  if (id) {
    free(purpose_);
    purpose_ = strdup(FE_MessageText(id));
  }
  // Covers a first call with id 0, so that the labels below have a name to show.
  if (!purpose_) purpose_ = strdup(FE_MessageText(kMsgSentFolderName));
  fe_SetXmStringResource(instructions_, XmNlabelString,
                         FormatNames(FE_MessageText(kMsgChooseWhereToStore), purpose_).c_str());
  fe_SetXmStringResource(onServer_, XmNlabelString, FormatNames(FE_MessageText(kMsgFolderOnServer), purpose_).c_str());
  servers_->showFolder(server, false);
  folders_->showFolder(folder, false);
  MSG_FolderRow row;
  // The folder counts as the standard one when its plain name, not its pretty name, equals the
  // purpose exactly. With the purpose "Sent", a folder named "Sent" turns on the server choice,
  // while "Projects" or a null folder turns on the specific one.
  bool standard =
      folder && MSG_FillFolderRow(master_, folder, &row) && row.name && purpose_ && !strcmp(row.name, purpose_);
  if (!standard) {
    // The last True asks for the callback, so SpecificChanged enables the folder list and turns
    // the other toggle off.
    XmToggleButtonGadgetSetState(specific_, True, True);
    // Motif runs the callback only when a toggle's state really changes. If the server toggle was
    // off already, nothing else would grey its list, so it is done here directly.
    XtSetSensitive(servers_->mainWidget(), False);
  } else {
    XmToggleButtonGadgetSetState(onServer_, True, True);
    XtSetSensitive(folders_->mainWidget(), False);
  }
}

// Runs a nested event loop until ok or cancel sets done_, or the program begins to exit. The
// result is the choice made by ok, or after a cancel the folder last given to prepare.
MSG_FolderInfo* VOR_PrefsMailFolderDialog::runModal() {
  // The dialog is reused, so the flag left by the previous run must be cleared or the loop would
  // end at once.
  done_ = false;
  manage();
  while (!done_ && !fe_ExitPending()) fe_MainLoopOnce();
  unmanage();
  return chosen_;
}

// Turns the state of the toggles into chosen_. The server choice can create a folder on the way,
// so it has an effect even if the page is never saved.
void VOR_PrefsMailFolderDialog::ok() {
  unmanage();
  if (XmToggleButtonGadgetGetState(specific_)) {
    chosen_ = folders_->selectedFolder();
  } else if (XmToggleButtonGadgetGetState(onServer_)) {
    MSG_FolderInfo* server = servers_->selectedFolder();
    // Cleared first, so that a missing server or purpose yields no folder rather than the one
    // prepare stored.
    chosen_ = nullptr;
    if (server && purpose_) {
      if (MSG_HostOfFolder(server)) {
        // The standard folder on that server, made when it is missing.
        const char* host = MSG_HostNameOf(MSG_HostOfFolder(server));
        std::string url = std::string("IMAP://") + (host ? host : "") + "/" + purpose_;
        chosen_ = MSG_FolderForUrl(master_, url.c_str(), true);
      } else if (master_) {
        // A root without a host is the local one: the standard folder's URL is the root's own URL,
        // a slash and the purpose.
        std::string url = FolderUrl(server) + "/" + purpose_;
        chosen_ = master_->ResolveFolderUrl(url.c_str(), true);
      }
    }
  } else {
    // With neither toggle on there is no choice. The page receives null, and folderLabel then
    // shows the standard name.
    chosen_ = nullptr;
  }
  // Set last, once chosen_ is final, since this is what lets runModal return.
  done_ = true;
}

// Leaves chosen_ untouched, so the caller gets back the folder from prepare.
void VOR_PrefsMailFolderDialog::cancel() {
  unmanage();
  done_ = true;
}

void VOR_PrefsMailFolderDialog::OkCallback(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_PrefsMailFolderDialog*>(closure)->ok();
}

void VOR_PrefsMailFolderDialog::CancelCallback(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_PrefsMailFolderDialog*>(closure)->cancel();
}

void VOR_PrefsMailFolderDialog::OnServerChanged(Widget, XtPointer closure, XtPointer call) {
  auto* self = static_cast<VOR_PrefsMailFolderDialog*>(closure);
  bool set = static_cast<XmToggleButtonCallbackStruct*>(call)->set;
  XtSetSensitive(self->servers_->mainWidget(), set);
  // Clearing the other toggle runs its handler with set false, which only greys its list and does
  // not call back here, so the two handlers cannot chase each other.
  if (set) XmToggleButtonGadgetSetState(self->specific_, False, True);
}

// The mirror of OnServerChanged, for the folder list and the server toggle.
void VOR_PrefsMailFolderDialog::SpecificChanged(Widget, XtPointer closure, XtPointer call) {
  auto* self = static_cast<VOR_PrefsMailFolderDialog*>(closure);
  bool set = static_cast<XmToggleButtonCallbackStruct*>(call)->set;
  XtSetSensitive(self->folders_->mainWidget(), set);
  if (set) XmToggleButtonGadgetSetState(self->onServer_, False, True);
}

// Offers the selected folder to the prompt and, if a folder was made, moves the dialog over to it.
void VOR_PrefsMailFolderDialog::NewFolder(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_PrefsMailFolderDialog*>(closure);
  auto* prompt = new VOR_FolderPromptDialog(self->dialog_, "newFolderDialog", nullptr, nullptr);
  MSG_FolderInfo* made = prompt->run(self->folders_->selectedFolder());
  if (made) {
    // The list is rebuilt before prepare, which has to find the new folder in it to show it as
    // selected.
    self->folders_->refresh();
    self->prepare(made, 0);
  }
  Widget w = prompt->dialogWidget();
  // A Motif dialog usually sits in a shell of its own. Destroying that shell takes the dialog with
  // it, whereas destroying just the dialog would leave an empty shell behind.
  XtDestroyWidget(XtIsShell(XtParent(w)) ? XtParent(w) : w);
}

// ---- The page ---------------------------------------------------------------------

namespace {

// The widgets of one copies box. Mail and news each have a set, so MakeRows, InitRows and SaveRows
// serve both.
struct CopyRows {
  Widget fcc, choose, self, other, otherText;
};

// Holds the four chosen folders in memory between init, which reads them from the preferences, and
// save, which writes them. The choose callbacks replace only these pointers and the labels.
class CopiesPage : public VOR_PrefsPage {
 public:
  explicit CopiesPage(VOR_PrefsDialog* dialog) : VOR_PrefsPage(dialog), master_(fe_EnsureMailMaster()) {}
  ~CopiesPage() override { chooser_.drop(); }

  void create() override {
    page_ = PageColumn(parent_, "mailnewsCopies");
    mail_ = MakeRows("mailFrame", "mailCopies", "mailForm", "mail");
    news_ = MakeRows("newsFrame", "newsCopies", "newsForm", "news");
    Widget box = TitledBox(page_, "dtFrame", "dtCopies", "dtForm");
    Widget row = Row(box, "dRow");
    drafts_ = Label(row, "dSaveLabel");
    draftsButton_ = Button(row, "dFccButton", ChooseDrafts, this);
    row = Row(box, "tRow");
    templates_ = Label(row, "tSaveLabel");
    templatesButton_ = Button(row, "tFccButton", ChooseTemplates, this);
    // MakeRows leaves the choose buttons without a callback, because mail and news store their
    // result in different members.
    XtAddCallback(mail_.choose, XmNactivateCallback, ChooseMailSent, this);
    XtAddCallback(news_.choose, XmNactivateCallback, ChooseNewsSent, this);
    created_ = 1;
  }

  void init() override {
    std::string bcc = FormatNames(FE_MessageText(kMsgBccLine), PrefText("mail.identity.useremail").c_str());
    mailSent_ = InitRows(mail_, "mail", bcc);
    newsSent_ = InitRows(news_, "news", bcc);
    // The first number picks the standard folder name used when the preference finds nothing, the
    // second the label's format. The choose callbacks must use the same pairs.
    draftsFolder_ = folderForPref(PrefText("mail.default_drafts"), 15096);
    fe_SetXmStringResource(drafts_, XmNlabelString, folderLabel(draftsFolder_, 1617).c_str());
    FollowLock(draftsButton_, "mail.default_drafts");
    templatesFolder_ = folderForPref(PrefText("mail.default_templates"), 15373);
    fe_SetXmStringResource(templates_, XmNlabelString, folderLabel(templatesFolder_, 1616).c_str());
    FollowLock(templatesButton_, "mail.default_templates");
    initialized_ = 1;
  }

  void save() override {
    SaveRows(mail_, "mail", mailSent_);
    SaveRows(news_, "news", newsSent_);
    std::string url = FolderUrl(draftsFolder_);
    // A folder without a URL leaves the stored value as it was instead of blanking it.
    if (!url.empty()) WriteText("mail.default_drafts", url);
    url = FolderUrl(templatesFolder_);
    if (!url.empty()) WriteText("mail.default_templates", url);
    install();
  }
  void install() override {}

  // Tries the stored URL first, then the standard folder in the local mail directory. The result
  // can still be null, which folderLabel allows for.
  MSG_FolderInfo* folderForPref(const std::string& url, int nameId) {
    if (!url.empty())
      if (MSG_FolderInfo* found = MSG_FolderForUrl(master_, url.c_str(), true)) return found;
    std::string dir = PrefText("mail.directory");
    std::string path = "mailbox:" + dir;
    size_t slash = dir.find('/');
    // The directory "/home/u/mail" with the name "Sent" gives "mailbox:/home/u/mail/Sent". For "/"
    // alone the slash is also the last character, none is added, and the result is
    // "mailbox:/Sent".
    if (slash != std::string::npos && slash + 1 < dir.size()) path += "/";
    path += FE_MessageText(nameId);
    return MSG_FolderForUrl(master_, path.c_str(), true);
  }

  // Words a label from the folder's name and its server's name, in that order. An id of 0 selects
  // the sent-copy wording; a folder without a host is shown as being on the local root.
  std::string folderLabel(MSG_FolderInfo* folder, int id) {
    MSG_Host* host = MSG_HostOfFolder(folder);
    MSG_FolderInfo* server = host ? MSG_RootFolderOfHost(host) : MSG_LocalMailRoot(master_);
    // A folder not made yet (a new profile's Sent) is named by the standard
    // name the mail library makes it with.
    std::string name = PrettyName(master_, folder);
    if (!folder)
      name = FE_MessageText(id == 1617   ? kMsgDraftsFolderName
                            : id == 1616 ? kMsgTemplatesFolderName
                                         : kMsgSentFolderName);
    return FormatNames(FE_MessageText(id ? id : kMsgPlaceCopyInFolder), name.c_str(),
                       PrettyName(master_, server).c_str());
  }

  // Creates the chooser on first use and keeps it for all four buttons. Widgets are created once,
  // but prepare must run before every runModal to load the current folder and purpose.
  MSG_FolderInfo* chooseFolder(int nameId, MSG_FolderInfo* current) {
    auto* chooser = static_cast<VOR_PrefsMailFolderDialog*>(chooser_.get());
    if (!chooser) {
      chooser = new VOR_PrefsMailFolderDialog(dialog_ ? dialog_->dialogWidget() : parent_, master_, context_);
      chooser->createWidgets();
      chooser_.set(chooser);
    }
    chooser->prepare(current, nameId);
    return chooser->runModal();
  }

  // Null until one of the choose buttons has been pressed.
  VOR_PrefsMailFolderDialog* chooser() const { return static_cast<VOR_PrefsMailFolderDialog*>(chooser_.get()); }

 private:
  // The prefix goes into the widget names, so "mail" gives "mailFccToggle" and "mailChooseButton".
  // X resources are matched by these names, so renaming one detaches its resources.
  CopyRows MakeRows(const char* frame, const char* title, const char* form, const std::string& prefix) {
    CopyRows r{};
    Widget box = TitledBox(page_, frame, title, form);
    Widget row = Row(box, "fccRow");
    r.fcc = Toggle(row, (prefix + "FccToggle").c_str(), false);
    r.choose = Button(row, (prefix + "ChooseButton").c_str());
    r.self = Toggle(box, (prefix + "SelfToggle").c_str(), false);
    row = Row(box, "otherRow");
    r.other = Toggle(row, (prefix + "OtherToggle").c_str(), false);
    r.otherText = Text(row, (prefix + "OtherText").c_str(), 30);
    return r;
  }

  // The prefix p selects the preference branch, "mail" or "news". The folder is returned because
  // the caller must keep it for SaveRows.
  MSG_FolderInfo* InitRows(const CopyRows& r, const std::string& p, const std::string& bcc) {
    std::string ccSelf = p + ".cc_self", useFcc = p + ".use_fcc", defaultFcc = p + ".default_fcc",
                useCc = p + ".use_default_cc", cc = p + ".default_cc";
    SetToggle(r.self, PrefFlag(ccSelf.c_str()));
    fe_SetXmStringResource(r.self, XmNlabelString, bcc.c_str());
    FollowLock(r.self, ccSelf.c_str());
    // The IMAP switch decides which preference holds the folder. The local one is a bare file
    // path, so "mailbox:" is put before it to make a URL.
    std::string url = PrefFlag((p + ".use_imap_sentmail").c_str()) ? PrefText((p + ".imap_sentmail_path").c_str())
                                                                   : "mailbox:" + PrefText(defaultFcc.c_str());
    MSG_FolderInfo* folder = folderForPref(url, 15097);
    SetToggle(r.fcc, PrefFlag(useFcc.c_str(), true));
    fe_SetXmStringResource(r.fcc, XmNlabelString, folderLabel(folder, 0).c_str());
    FollowLock(r.fcc, useFcc.c_str());
    FollowLock(r.choose, defaultFcc.c_str());
    SetToggle(r.other, PrefFlag(useCc.c_str()));
    FollowLock(r.other, useCc.c_str());
    SetField(r.otherText, PrefText(cc.c_str()));
    FollowLock(r.otherText, cc.c_str());
    return folder;
  }

  // Writes the toggles and the address in any case, but the folder only if it has a usable
  // location.
  void SaveRows(const CopyRows& r, const std::string& p, MSG_FolderInfo* folder) {
    WriteBool((p + ".cc_self").c_str(), ToggleState(r.self));
    WriteBool((p + ".use_fcc").c_str(), ToggleState(r.fcc));
    WriteBool((p + ".use_default_cc").c_str(), ToggleState(r.other));
    WriteText((p + ".default_cc").c_str(), FieldText(r.otherText));
    if (MSG_HostOfFolder(folder)) {
      std::string url = FolderUrl(folder);
      // The switch and the path are written together or not at all, so the switch is not turned on
      // without a path to go with it.
      if (!url.empty()) {
        WriteBool((p + ".use_imap_sentmail").c_str(), true);
        WriteText((p + ".imap_sentmail_path").c_str(), url);
      }
    } else if (folder) {
      const char* path = MSG_FolderFilePath(folder);
      if (path) {
        // Stored without "mailbox:", which InitRows adds again. The old IMAP path stays in the
        // preferences but is ignored while the switch is off.
        WriteText((p + ".default_fcc").c_str(), path);
        WriteBool((p + ".use_imap_sentmail").c_str(), false);
      }
    }
  }

  static void ChooseMailSent(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<CopiesPage*>(closure);
    // The handler blocks here until the chooser is done. A cancel returns the same folder, so the
    // assignment and the new label then change nothing.
    self->mailSent_ = self->chooseFolder(15097, self->mailSent_);
    fe_SetXmStringResource(self->mail_.fcc, XmNlabelString, self->folderLabel(self->mailSent_, 0).c_str());
  }
  static void ChooseNewsSent(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<CopiesPage*>(closure);
    self->newsSent_ = self->chooseFolder(15097, self->newsSent_);
    fe_SetXmStringResource(self->news_.fcc, XmNlabelString, self->folderLabel(self->newsSent_, 0).c_str());
  }
  static void ChooseDrafts(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<CopiesPage*>(closure);
    self->draftsFolder_ = self->chooseFolder(15096, self->draftsFolder_);
    fe_SetXmStringResource(self->drafts_, XmNlabelString, self->folderLabel(self->draftsFolder_, 1617).c_str());
  }
  static void ChooseTemplates(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<CopiesPage*>(closure);
    self->templatesFolder_ = self->chooseFolder(15373, self->templatesFolder_);
    fe_SetXmStringResource(self->templates_, XmNlabelString, self->folderLabel(self->templatesFolder_, 1616).c_str());
  }

  // These may be null, and the page never frees them.
  MSG_FolderInfo* mailSent_ = nullptr;
  MSG_FolderInfo* newsSent_ = nullptr;
  MSG_FolderInfo* draftsFolder_ = nullptr;
  MSG_FolderInfo* templatesFolder_ = nullptr;
  MSG_Master* master_;
  // Owns the chooser between uses; the page's destructor drops it.
  DialogSlot chooser_;
  CopyRows mail_{}, news_{};
  Widget drafts_ = nullptr, draftsButton_ = nullptr, templates_ = nullptr, templatesButton_ = nullptr;
};

}  // namespace

VOR_PrefsPage* fe_MakeCopiesPage(VOR_PrefsDialog* dialog) { return new CopiesPage(dialog); }

// Gives null at each step that fails: no dialog, no such category, a category whose page is absent
// or of another type, or a chooser not yet created.
VOR_PrefsMailFolderDialog* fe_PrefsCopiesChooser(VOR_PrefsDialog* dialog) {
  PrefsCategory* category = dialog ? dialog->findCategory("Message Copies") : nullptr;
  auto* page = category ? dynamic_cast<CopiesPage*>(category->page) : nullptr;
  return page ? page->chooser() : nullptr;
}
