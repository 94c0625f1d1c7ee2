// The mail folder properties dialog (xmfolderprops.h).
#include "xmail/xmfolderprops.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <utility>
#include <vector>

#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/panes/msgiface.h"
#include "runtime/fe_msg.h"
#include "xmail/xmfront.h"

// Builds a two-tab properties dialog for one mail folder and renames the folder from it. The
// constructor reads the folder's counts, size and access rights once and lays them out through the
// small widget helpers below. current_ points at the open dialog: the constructor sets it, the
// destructor clears it, and fe_OpenFolderProperties closes the dialog found there before making
// another. ok() compares the text field with the folder's present name and asks for a rename only
// when they differ. The folder pointer is kept for that, so the folder has to live as long as the
// dialog.
VOR_MailFolderPropDialog* VOR_MailFolderPropDialog::current_ = nullptr;

namespace {

// Special folders (Inbox, Drafts, Templates, Outbox) keep their names.
constexpr uint32_t kFixedName = 0x100 | 0x400 | 0x800 | 0x1000;

// Makes a table of labels and values. A vertical XmPACK_COLUMN fills one column before the next,
// so all the labels are created first and then all the values in the same order: with four rows,
// children 1 to 4 form the left column and 5 to 8 the right.
Widget Grid(Widget parent, const char* name, Widget above, const std::vector<std::pair<const char*, std::string>>& rows,
            Widget* field) {
  Widget grid = XtVaCreateManagedWidget(name, xmRowColumnWidgetClass, parent, XmNorientation, XmVERTICAL, XmNpacking,
                                        XmPACK_COLUMN, XmNnumColumns, 2, XmNleftAttachment, XmATTACH_FORM,
                                        XmNrightAttachment, XmATTACH_FORM, XmNtopAttachment,
                                        above ? XmATTACH_WIDGET : XmATTACH_FORM, XmNtopWidget, above, nullptr);
  for (const auto& row : rows) {
    std::string label = row.first;
    // A row's name has to contain "_value", because rfind's result goes straight to replace, which
    // throws when nothing was found. "unread_value" becomes "unread_label".
    label.replace(label.rfind("_value"), 6, "_label");
    XtVaCreateManagedWidget(label.c_str(), xmLabelWidgetClass, grid, XmNalignment, XmALIGNMENT_END, nullptr);
  }
  for (const auto& row : rows) {
    // The row becomes an editable field only when the caller passes somewhere to store it;
    // otherwise it is a plain label like the others.
    if (field && std::string(row.first) == "name_value") {
      *field = XtVaCreateManagedWidget(row.first, xmTextFieldWidgetClass, grid, XmNcolumns, 20, nullptr);
      XmTextFieldSetString(*field, const_cast<char*>(row.second.c_str()));
      continue;
    }
    XmString text = XmStringCreateLocalized(const_cast<char*>(row.second.c_str()));
    XtVaCreateManagedWidget(row.first, xmLabelWidgetClass, grid, XmNlabelString, text, XmNalignment,
                            XmALIGNMENT_BEGINNING, nullptr);
    // The label widget holds its own copy of the compound string, so this one is released here.
    XmStringFree(text);
  }
  return grid;
}

Widget Page(VOR_XmLFolderDialog* dialog, int labelId) {
  auto* tab = new VOR_XmLTabView(dialog, dialog->folderView(), labelId, dialog->context());
  tab->manage();
  return tab->mainWidget();
}

// Makes a left-aligned label under the given widget, or at the top of the form when there is none,
// and returns it so that the next call can hang below it. XmStringCreateLtoR turns newlines into
// line breaks, which keeps texts of several lines readable.
Widget Text(Widget parent, const char* name, const std::string& text, Widget above) {
  XmString s = XmStringCreateLtoR(const_cast<char*>(text.c_str()), XmFONTLIST_DEFAULT_TAG);
  Widget w = XtVaCreateManagedWidget(name, xmLabelWidgetClass, parent, XmNlabelString, s, XmNalignment,
                                     XmALIGNMENT_BEGINNING, XmNleftAttachment, XmATTACH_FORM, XmNtopAttachment,
                                     above ? XmATTACH_WIDGET : XmATTACH_FORM, XmNtopWidget, above, nullptr);
  XmStringFree(s);
  return w;
}

}  // namespace

std::string fe_WastedSpaceText(int64_t size, int64_t deleted) {
  // The test avoids dividing by zero. The division truncates: 50000 deleted of 200000 gives 25,
  // and 1999 of 100000 gives 1.
  int64_t percent = size > 0 ? deleted * 100 / size : 0;
  char text[32];
  snprintf(text, sizeof text, "%" PRId64 " %%", percent);
  return text;
}

std::string fe_UsedSpaceText(int64_t size) {
  char text[32];
  // Whole kilobytes, rounded down: 2047 bytes print as "1 k" and 1023 as "0 k".
  snprintf(text, sizeof text, "%" PRId64 " k", size / 1024);
  return text;
}

VOR_MailFolderPropDialog::VOR_MailFolderPropDialog(Widget parent, ViewContext* context, MSG_Pane* pane,
                                                   MSG_FolderInfo* folder)
    : VOR_XmLFolderDialog(parent, "MailFolderProps", context, true, true, false, false, true, true),
      pane_(pane),
      folder_(folder) {
  current_ = this;
  MSG_FolderRow row{};
  MSG_FillFolderRow(fe_EnsureMailMaster(), folder, &row);
  // static_cast checks nothing at run time, so the kind test is what makes the cast valid. For
  // kinds above 1, mail stays null and both size and deleted stay 0.
  auto* mail = folder->FolderKind() <= 1 ? static_cast<MSG_FolderInfoMail*>(folder) : nullptr;
  int64_t size = 0, deleted = 0;
  struct stat st {};
  // When stat fails, the size stays 0 and the dialog still opens, showing "0 %" and "0 k".
  if (mail && mail->Path() && stat(mail->Path(), &st) == 0) size = st.st_size;
  if (mail) deleted = mail->ExpungedBytes();

  Widget general = Page(this, 1105);
  Widget top =
      Grid(general, "top_form", nullptr, {{"name_value", folder->FolderName()}, {"location_value", ""}}, &name_);
  // One matching bit is enough to lock the field. ok() still reads it, finds the name unchanged
  // and so renames nothing.
  if (folder->FlagWord() & kFixedName) XtSetSensitive(name_, False);
  Widget sep = XtVaCreateManagedWidget("sep1", xmSeparatorWidgetClass, general, XmNleftAttachment, XmATTACH_FORM,
                                       XmNrightAttachment, XmATTACH_FORM, XmNtopAttachment, XmATTACH_WIDGET,
                                       XmNtopWidget, top, nullptr);
  // A negative unread count means the number isn't known and is shown as question marks.
  Grid(general, "bottom_form", sep,
       {{"unread_value", row.unread < 0 ? "???" : std::to_string(row.unread)},
        {"total_value", std::to_string(row.total)},
        {"wasted_value", fe_WastedSpaceText(size, deleted)},
        {"space_value", fe_UsedSpaceText(size)}},
       nullptr);

  Widget sharing = Page(this, 1622);
  Widget topForm = XtVaCreateManagedWidget("top_form", xmFormWidgetClass, sharing, XmNleftAttachment, XmATTACH_FORM,
                                           XmNrightAttachment, XmATTACH_FORM, XmNtopAttachment, XmATTACH_FORM, nullptr);
  auto* imap = folder->FolderKind() == 1 ? static_cast<MSG_IMAPFolderInfoMail*>(folder) : nullptr;
  // The order of the tests matters: imap is null for kinds other than 1, and its host may be null
  // too.
  if (imap && imap->Host() && imap->Host()->SupportsACL()) {
    Widget w = Text(topForm, "folderTypeLabel", FE_MessageText(kMsgFolderType), nullptr);
    w = Text(topForm, "folderType", imap->FolderTypeName(), w);
    w = Text(topForm, "folderTypeDescription", imap->FolderTypeDescription(), w);
    w = Text(topForm, "folderPermissions", FE_MessageText(kMsgYourPermissions), w);
    Text(topForm, "folderACLString", imap->RightsText(), w);
    Widget rule = XtVaCreateManagedWidget("sep", xmSeparatorWidgetClass, sharing, XmNleftAttachment, XmATTACH_FORM,
                                          XmNrightAttachment, XmATTACH_FORM, XmNtopAttachment, XmATTACH_WIDGET,
                                          XmNtopWidget, topForm, nullptr);
    Widget bottom =
        XtVaCreateManagedWidget("bottom_form", xmRowColumnWidgetClass, sharing, XmNleftAttachment, XmATTACH_FORM,
                                XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, rule, nullptr);
    XtVaCreateManagedWidget("sharePrivilegesLabel", xmLabelWidgetClass, bottom, nullptr);
    XtVaCreateManagedWidget("Privileges", xmPushButtonWidgetClass, bottom, nullptr);
  } else {
    Text(topForm, "not_supported", FE_MessageText(kMsgServerHasNoSharedFolders), nullptr);
  }
  folderView()->showTab(0);
}

VOR_MailFolderPropDialog::~VOR_MailFolderPropDialog() {
  // The test keeps a newer dialog registered if this one is destroyed after its successor was
  // made.
  if (current_ == this) current_ = nullptr;
}

Widget VOR_MailFolderPropDialog::find(const char* name) const {
  Widget shell = mainWidget();
  // The "*" matches a descendant at whatever depth. "top_form" and "bottom_form" can exist on both
  // tabs, so those names don't tell the tabs apart.
  return shell ? XtNameToWidget(shell, (std::string("*") + name).c_str()) : nullptr;
}

void VOR_MailFolderPropDialog::ok() {
  char* typed = name_ ? XmTextFieldGetString(name_) : nullptr;
  // Only a changed name reaches the back end (its alert tells a refusal).
  if (typed && *typed && std::string(typed) != folder_->FolderName()) MSG_RenameFolder(pane_, folder_, typed);
  // The string from XmTextFieldGetString belongs to the caller; XtFree accepts null. close() comes
  // last, and no member is used after it.
  XtFree(typed);
  close();
}

VOR_MailFolderPropDialog* fe_OpenFolderProperties(Widget parent, ViewContext* context, MSG_Pane* pane,
                                                  MSG_FolderInfo* folder) {
  if (!folder) return nullptr;
  // The old dialog is closed while current_ still points at it, since the constructor below
  // overwrites that pointer.
  if (VOR_MailFolderPropDialog* old = VOR_MailFolderPropDialog::current()) old->close();
  auto* dialog = new VOR_MailFolderPropDialog(parent, context, pane, folder);
  dialog->manage();
  return dialog;
}
