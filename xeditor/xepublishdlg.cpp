// The publish dialog ("publishFilesDialog"): the page and the files chosen
// with it go to an FTP or HTTP location through the core's publish. The
// dialog shows addresses without their login; the password lives in its
// hidden field and in wiped copies only, and goes into the upload address
// the core is handed, never into a label, title or alert.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <Xm/Form.h>
#include <Xm/List.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>
// The save objects have a member Status, which Xlib defines as a macro.
#undef Status

#include "compat/combobox/vorcombo.h"
#include "editor/edtapi.h"
#include "editor/edtfileurl.h"
#include "editor/edtobject.h"
#include "editor/edtprops.h"
#include "editor/edtpublish.h"
#include "editor/edtsave.h"
#include "history/ghist.h"
#include "net/netdir.h"
#include "net/neterror.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/viewcontext.h"
#include "xdialogs/dialogs.h"
#include "xdialogs/propdialog.h"
#include "xeditor/xedialogs.h"
#include "xeditor/xedlgkit.h"

namespace {

// Accepts null, so an out-parameter that was never filled can be passed straight in. Clear-text
// passwords held as char* go through here instead of plain free().
void Wipe(char* secret) {
  if (secret) fe_FreeSecret(secret);
}

// Cuts blanks, tabs and line ends from both ends; null becomes an empty string. For "  me \n"
// start is 2 and end is 3, so substr(2, 2) gives "me".
std::string Trim(const char* text) {
  std::string s = text ? text : "";
  size_t start = s.find_first_not_of(" \t\r\n"), end = s.find_last_not_of(" \t\r\n");
  // Text that is all blank has no start, so it is caught before a length is worked out from npos.
  return start == std::string::npos ? std::string() : s.substr(start, end - start + 1);
}

// The fallback is stored first and comes back unless PREF_ReadBool overwrites it; the call's
// result is not looked at.
bool ReadBool(const char* name, bool fallback) {
  bool value = fallback;
  PREF_ReadBool(name, &value);
  return value;
}

// State of one dialog run. It lives on the stack of fe_PublishFilesDialogRun and the widget
// callbacks hold its address as their closure, so it must not move or go while the dialog can
// still call back.
struct PublishPage {
  ViewContext* context = nullptr;
  Widget info = nullptr, includeImages = nullptr, includeAll = nullptr, list = nullptr;
  Widget drop = nullptr, user = nullptr, password = nullptr, savePassword = nullptr, useDefault = nullptr;
  Widget title = nullptr;
  // The page's address as the history holds it, before any login is taken out; empty when there is
  // no history entry.
  std::string address;
  // One entry per list row in the same order: row n, counted from 1, is files[n - 1]. Whoever
  // replaces this vector must call FillList afterwards, or a selected row would stand for the
  // wrong file.
  std::vector<std::string> files;
};

// Rebuilds the rows from p->files. The selection vector may be shorter than the file list; rows
// past its end stay unselected.
void FillList(PublishPage* p, const std::vector<bool>& selected) {
  XmListDeleteAllItems(p->list);
  for (size_t i = 0; i < p->files.size(); ++i) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(p->files[i].c_str()));
    // Position 0 appends, which keeps the rows in vector order.
    XmListAddItemUnselected(p->list, s, 0);
    // The list keeps its own copy of the item, so the string is released here.
    XmStringFree(s);
  }
  // Selecting in multiple-selection mode adds to what is selected.
  for (size_t i = 0; i < p->files.size(); ++i)
    if (i < selected.size() && selected[i]) XmListSelectPos(p->list, static_cast<int>(i) + 1, False);
}

// The core returns the names back to back, closed by an empty string, with flags as a parallel
// array. "a.gif\0b.gif\0\0" with flags 1 and 0 gives two rows, of which only the first starts
// selected.
void ListAssociated(PublishPage* p) {
  p->files.clear();
  uint8_t* flags = nullptr;
  char* block = EDIT_GetImageFilesFor(p->context, &flags, ReadBool("editor.publish_keep_images", true));
  std::vector<bool> selected;
  size_t i = 0;
  // Stepping by strlen + 1 lands on the next name, or on the closing zero that ends the loop. A
  // null block simply gives an empty list.
  for (const char* s = block; s && *s; s += strlen(s) + 1, ++i) {
    p->files.push_back(s);
    selected.push_back(flags && flags[i]);
  }
  free(block);
  free(flags);
  FillList(p, selected);
  // The last False keeps the toggles from running their value-changed callbacks, which would build
  // the list again.
  XmToggleButtonGadgetSetState(p->includeImages, True, False);
  XmToggleButtonGadgetSetState(p->includeAll, False, False);
}

// If the page has no local file, this returns before touching anything, so the rows and p->files
// stay as they were and still match.
void ListDirectory(PublishPage* p) {
  char* local = nullptr;
  if (!FE_EditorLocalFileOfURL(p->address.c_str(), &local) || !local) {
    free(local);
    return;
  }
  std::string directory = local;
  free(local);
  size_t slash = directory.rfind('/');
  if (slash != std::string::npos && slash != 0) directory.resize(slash);
  p->files.clear();
  // The listing alerts when the directory cannot be opened.
  if (char** paths = NET_ListLocalFiles(p->context, directory.c_str())) {
    // The array ends with a null pointer; each path is copied and freed, then the array itself. An
    // absolute "/w/a.gif" is stored as "file:/w/a.gif", any other path unchanged.
    for (char** path = paths; *path; ++path) {
      p->files.push_back(**path == '/' ? std::string("file:") + *path : std::string(*path));
      free(*path);
    }
    free(paths);
    // Sorted before FillList runs, since the rows take their order from the vector.
    std::sort(p->files.begin(), p->files.end());
  }
  // Here each row starts selected, unlike in ListAssociated, where the core's flags decide. If the
  // listing failed, files is empty and so is the list.
  FillList(p, std::vector<bool>(p->files.size(), true));
  XmToggleButtonGadgetSetState(p->includeImages, False, False);
  XmToggleButtonGadgetSetState(p->includeAll, True, False);
}

// A null location leaves the fields alone. Otherwise a missing user or password blanks its field,
// so a login from an earlier choice cannot stay beside the new location.
void ShowLocation(PublishPage* p, const char* location, const char* user, const char* password) {
  if (!location) return;
  fe_SetFieldText(VorComboBoxTextField(p->drop), location, false);
  fe_SetFieldText(p->user, user ? user : "", false);
  fe_SetFieldText(p->password, password ? password : "", false);
  XmToggleButtonGadgetSetState(p->savePassword, password && *password, False);
}

// In a radio box the callback runs for the button going off as well as for the one going on; the
// state test lets only the latter rebuild the list.
void IncludeImagesChanged(Widget w, XtPointer closure, XtPointer) {
  if (XmToggleButtonGadgetGetState(w)) ListAssociated(static_cast<PublishPage*>(closure));
}
void IncludeAllChanged(Widget w, XtPointer closure, XtPointer) {
  if (XmToggleButtonGadgetGetState(w)) ListDirectory(static_cast<PublishPage*>(closure));
}
void SelectNone(Widget, XtPointer closure, XtPointer) {
  XmListDeselectAllItems(static_cast<PublishPage*>(closure)->list);
}
void SelectAll(Widget, XtPointer closure, XtPointer) {
  auto* p = static_cast<PublishPage*>(closure);
  // Clearing first means each row is selected once from the same starting point, whatever the user
  // had picked.
  XmListDeselectAllItems(p->list);
  for (size_t i = 0; i < p->files.size(); ++i) XmListSelectPos(p->list, static_cast<int>(i) + 1, False);
}
void HistoryChosen(Widget, XtPointer closure, XtPointer data) {
  auto* p = static_cast<PublishPage*>(closure);
  auto* cbs = static_cast<VorComboBoxCallbackStruct*>(data);
  char *location = nullptr, *user = nullptr, *password = nullptr;
  // Combo rows count from 1 and history entries from 0, so row 1 reads entry 0. This matches the
  // count + 1 used when InitPage adds the rows.
  if (cbs && GetPublishHistory(cbs->itemPosition - 1, &location, &user, &password))
    ShowLocation(p, location, user, password);
  free(location);
  free(user);
  Wipe(password);
}
void UseDefault(Widget, XtPointer closure, XtPointer) {
  auto* p = static_cast<PublishPage*>(closure);
  std::string location;
  char* value = nullptr;
  if (PREF_ReadStringCopy("editor.publish_location", &value) == PREF_NOERROR && value) location = value;
  free(value);
  // Without a default location nothing further is read and the fields keep what they show.
  if (location.empty()) return;
  std::string user;
  if (PREF_ReadStringCopy("editor.publish_username", &value) == PREF_NOERROR && value) user = value;
  free(value);
  char* stored = nullptr;
  // Stays null when no password is stored; ShowLocation then blanks the field and turns the save
  // toggle off. The stored form is not the clear text, so it goes through SUI_RevealString first.
  char* password = nullptr;
  if (PREF_ReadStringCopy("editor.publish_password", &stored) == PREF_NOERROR && stored && *stored)
    password = SUI_RevealString(stored);
  free(stored);
  ShowLocation(p, location.c_str(), user.c_str(), password);
  Wipe(password);
}

Widget Button(Widget parent, const char* name, XtCallbackProc proc, XtPointer closure) {
  Widget b = XtVaCreateManagedWidget(name, xmPushButtonGadgetClass, parent, nullptr);
  XtAddCallback(b, XmNactivateCallback, proc, closure);
  return b;
}

// Builds three frames from top to bottom: local files, title, destination. The widgets of a frame
// are created before they are attached, because the attachments name siblings and the offsets need
// their widths. Values are filled in later by InitPage.
void MakePage(Widget parent, PublishPage* p) {
  Widget column =
      XtVaCreateManagedWidget("publish", xmRowColumnWidgetClass, parent, XmNorientation, XmVERTICAL, nullptr);
  Widget local = fe_FramedForm(column, "localFiles");
  Widget publishLabel = fe_DialogLabel(local, "publishLabel");
  Widget includeLabel = fe_DialogLabel(local, "includeLabel");
  p->info = fe_DialogLabel(local, "publishInfo");
  Widget radio = XtVaCreateManagedWidget("includeRadio", xmRowColumnWidgetClass, local, XmNorientation, XmHORIZONTAL,
                                         XmNradioBehavior, True, nullptr);
  p->includeImages = fe_RadioButtonGadget(radio, "includeImages");
  p->includeAll = fe_RadioButtonGadget(radio, "includeAll");
  Arg args[2];
  XtSetArg(args[0], XmNvisibleItemCount, 5);
  XtSetArg(args[1], XmNselectionPolicy, XmMULTIPLE_SELECT);
  p->list = XmCreateScrolledList(local, const_cast<char*>("includeList"), args, 2);
  XtManageChild(p->list);
  // XmCreateScrolledList returns the list, but the form's child is the scrolled window around it,
  // so the attachments must go on that parent.
  Widget listWindow = XtParent(p->list);
  Widget none = Button(local, "selectNone", SelectNone, p);
  Widget all = Button(local, "selectAll", SelectAll, p);
  // The left column is as wide as its widest member plus a gap of 8. Widths of 60, 80, 50 and 55
  // give 88, where the page label, the radio box and the list all begin.
  Dimension offset = static_cast<Dimension>(std::max({fe_WidgetWidth(publishLabel), fe_WidgetWidth(includeLabel),
                                                      fe_WidgetWidth(none), fe_WidgetWidth(all)}) +
                                            8);
  fe_AttachBelow(publishLabel, nullptr);
  fe_AttachRightOf(publishLabel, nullptr);
  fe_AttachBelow(p->info, nullptr);
  XtVaSetValues(p->info, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, offset, nullptr);
  fe_AttachBelow(includeLabel, p->info);
  fe_AttachRightOf(includeLabel, nullptr);
  fe_AttachBelow(radio, p->info);
  XtVaSetValues(radio, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, offset, nullptr);
  fe_AttachBelow(listWindow, radio);
  XtVaSetValues(listWindow, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, offset, XmNrightAttachment, XmATTACH_FORM,
                XmNbottomAttachment, XmATTACH_FORM, nullptr);
  fe_AttachBelow(none, radio);
  fe_AttachRightOf(none, nullptr);
  // Tied to the bottom edge of the list window instead of the form, so the button stays level with
  // the foot of the list when the dialog is resized.
  XtVaSetValues(all, XmNbottomAttachment, XmATTACH_OPPOSITE_WIDGET, XmNbottomWidget, listWindow, XmNleftAttachment,
                XmATTACH_FORM, nullptr);
  XtAddCallback(p->includeImages, XmNvalueChangedCallback, IncludeImagesChanged, p);
  XtAddCallback(p->includeAll, XmNvalueChangedCallback, IncludeAllChanged, p);

  Widget title = fe_FramedForm(column, "titleFrame");
  p->title = fe_DialogTextField(title, "titleText", 40);
  XtVaSetValues(p->title, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);

  Widget where = fe_FramedForm(column, "publishLocation");
  Widget whereLabel = fe_DialogLabel(where, "publishLabel");
  p->drop = VorCreateComboBox(where, "publishDrop", 10, nullptr, 0);
  XtManageChild(p->drop);
  Widget userLabel = fe_DialogLabel(where, "usernameLabel");
  Widget passwordLabel = fe_DialogLabel(where, "passwordLabel");
  p->user = fe_DialogTextField(where, "usernameText", 20);
  p->useDefault = Button(where, "useDefault", UseDefault, p);
  p->password = fe_DialogTextField(where, "passwordText", 20);
  fe_MakeSecretField(p->password, 1024);
  p->savePassword = fe_ToggleButtonGadget(where, "savePassword");
  // The same column rule for the destination frame: label widths of 70 and 64 put both text fields
  // at 78.
  Dimension labels = static_cast<Dimension>(std::max(fe_WidgetWidth(userLabel), fe_WidgetWidth(passwordLabel)) + 8);
  fe_AttachBelow(whereLabel, nullptr);
  fe_AttachRightOf(whereLabel, nullptr);
  fe_AttachBelow(p->drop, whereLabel);
  XtVaSetValues(p->drop, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  for (Widget w : {userLabel, p->user, p->useDefault}) fe_AttachBelow(w, p->drop);
  fe_AttachRightOf(userLabel, nullptr);
  XtVaSetValues(p->user, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, labels, nullptr);
  fe_AttachRightOf(p->useDefault, p->user);
  for (Widget w : {passwordLabel, p->password, p->savePassword}) fe_AttachBelow(w, p->user);
  fe_AttachRightOf(passwordLabel, nullptr);
  XtVaSetValues(p->password, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, labels, nullptr);
  fe_AttachRightOf(p->savePassword, p->password);
  VorComboBoxAddSelectionCallback(p->drop, HistoryChosen, p);
}

// Fills the widgets MakePage created, so it must run after it and before the dialog is shown.
void InitPage(PublishPage* p) {
  HistoryEntry* entry = SHL_CurrentEntry(&p->context->history);
  p->address = entry && SHL_EntryAddress(entry) ? SHL_EntryAddress(entry) : "";
  // The login comes out before the shortening. The other way round, the cut could leave part of a
  // login in a text that no longer parses as an address.
  std::string shown = fe_AbbreviateMiddle(fe_AddressWithoutLogin(p->address.c_str()).c_str(), 40);
  XmString s = XmStringCreateLtoR(const_cast<char*>(shown.c_str()), const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
  XtVaSetValues(p->info, XmNlabelString, s, nullptr);
  XmStringFree(s);
  // Starts with the associated files; the call also sets both radio buttons to match.
  ListAssociated(p);
  char *fileName = nullptr, *user = nullptr, *password = nullptr;
  // The returned location and the three out-parameters belong to this function and are released at
  // its end.
  char* location = DefaultPublishLocation(p->context, &fileName, &user, &password);
  std::string title;
  if (EditPageProps* page = EDIT_GetPageProps(p->context)) {
    if (page->title) title = page->title;
    EDIT_FreePageProps(page);
  }
  // A page without a title gets the base name of its address; if that is missing too, the field
  // starts empty.
  if (title.empty())
    if (char* base = FileBaseName(p->address.c_str())) {
      title = base;
      free(base);
    }
  fe_SetFieldText(p->title, title.c_str(), false);
  // Listing a directory needs a local file to start from, so for a remote page only the associated
  // files can be chosen.
  XtSetSensitive(p->includeAll, NET_MapsToLocalFile(p->address.c_str()));
  int count = 0;
  // Only the location is shown in a row; user and password are dropped at once and read again by
  // HistoryChosen when the row is picked. The loop ends at the first entry that cannot be read or
  // at the history's size.
  for (char *h = nullptr, *u = nullptr, *w = nullptr;
       count < kPublishHistorySize && GetPublishHistory(count, &h, &u, &w); ++count) {
    XmString item = XmStringCreateLocalized(h);
    VorComboBoxAddItem(p->drop, item, count + 1, false);
    XmStringFree(item);
    free(h);
    free(u);
    Wipe(w);
    // The pointers were just freed; resetting them gives the next lookup empty out-parameters.
    h = u = w = nullptr;
  }
  // With no history there is nothing to drop down, so the arrow is greyed while the text field
  // stays usable.
  if (count == 0)
    if (Widget arrow = XtNameToWidget(p->drop, "*ComboBoxArrow")) XtSetSensitive(arrow, False);
  if (location) {
    // Joined without a separator, so the location has to bring its own slash: "pub/" and "a.html"
    // give "pub/a.html".
    std::string proposed = std::string(location) + (fileName ? fileName : "");
    fe_SetFieldText(VorComboBoxTextField(p->drop), proposed.c_str(), false);
  }
  fe_SetFieldText(p->user, user ? user : "", false);
  fe_SetFieldText(p->password, password ? password : "", false);
  XmToggleButtonGadgetSetState(p->savePassword, password && *password, False);
  char* defaultLocation = nullptr;
  // The same condition under which UseDefault does something, so the button is live only when
  // pressing it has an effect.
  bool hasDefault = PREF_ReadStringCopy("editor.publish_location", &defaultLocation) == PREF_NOERROR &&
                    defaultLocation && *defaultLocation;
  free(defaultLocation);
  XtSetSensitive(p->useDefault, hasDefault);
  free(location);
  free(fileName);
  free(user);
  Wipe(password);
}

}  // namespace

// Returns true only when EDIT_Publish reports 0. A cancelled dialog, one that could not be created
// and a login that does not fit the location all return false.
bool fe_PublishFilesDialogRun(ViewContext* context) {
  fe_DialogAssertMainThread();
  Widget dialog = fe_CreatePropertyDialog(context, "publishFilesDialog", true, true, true, false, true);
  if (!dialog) return false;
  PublishPage page;
  page.context = context;
  MakePage(dialog, &page);
  InitPage(&page);
  // Trims the location exactly as the code after the dialog does, so the destination confirmed is
  // the one uploaded to.
  auto verify = [&](int) {
    char* text = fe_GetFieldText(VorComboBoxTextField(page.drop));
    std::string location = Trim(text);
    free(text);
    return EDIT_ConfirmPublishDestination(context, location.c_str());
  };
  int answer = fe_DialogRun(dialog, verify);
  bool started = false;
  if (answer == kDialogOk) {
    // Only hidden here: the fields and the list are still read below, so the widgets must exist
    // until fe_DialogDone.
    XtUnmanageChild(dialog);
    std::vector<std::string> chosen;
    int* positions = nullptr;
    int count = 0;
    // Positions count from 1, so position 3 means files[2]. With no row selected the call returns
    // False and chosen stays empty.
    if (XmListGetSelectedPos(page.list, &positions, &count)) {
      for (int i = 0; i < count; ++i)
        if (positions[i] >= 1 && static_cast<size_t>(positions[i]) <= page.files.size())
          chosen.push_back(page.files[positions[i] - 1]);
      XtFree(reinterpret_cast<char*>(positions));
    }
    char* text = fe_GetFieldText(VorComboBoxTextField(page.drop));
    std::string location = Trim(text);
    free(text);
    text = fe_GetFieldText(page.user);
    std::string user = Trim(text);
    free(text);
    // The field was made secret in MakePage, so its text is fetched with the matching call and not
    // with fe_GetFieldText.
    char* secret = fe_SecretFieldValue(page.password);
    std::string password = Trim(secret);
    Wipe(secret);
    bool save = XmToggleButtonGadgetGetState(page.savePassword);
    // Written before the upload is tried, so the location is remembered even if publishing fails.
    PREF_WriteString("editor.publish_last_loc", location.c_str());
    char* title = fe_GetFieldText(page.title);
    // The new title is a heap copy because EDIT_FreePageProps releases the structure, and it must
    // be set before that call. An empty field becomes a null title. Without properties the title
    // step is skipped and publishing goes on.
    if (EditPageProps* props = EDIT_GetPageProps(context)) {
      free(props->title);
      props->title = title && *title ? strdup(title) : nullptr;
      EDIT_SetPageProps(context, props);
      EDIT_FreePageProps(props);
    }
    free(title);
    char* upload = nullptr;
    if (!NET_MakePublishAddress(&upload, location.c_str(), user.c_str(), password.c_str())) {
      FE_ShowAlert(context, "The user name and password cannot be put into this location.");
    } else {
      // These pointers borrow from the strings in chosen, which must stay unchanged until
      // EDIT_Publish returns. The closing null marks the end, so an empty selection passes an
      // array holding just that null.
      std::vector<const char*> files;
      for (const std::string& f : chosen) files.push_back(f.c_str());
      files.push_back(nullptr);
      // A page without an address is published under a placeholder source.
      const std::string source = page.address.empty() ? "file:///Untitled" : page.address;
      started =
          EDIT_Publish(context, 1, source.c_str(), files.data(), upload, ReadBool("editor.publish_keep_images", true),
                       ReadBool("editor.publish_keep_links", true), save) == 0;
    }
    Wipe(upload);
    std::fill(password.begin(), password.end(), '\0');
  }
  // Reached after a cancel as well as after OK.
  fe_DialogDone(dialog, answer);
  return started;
}
