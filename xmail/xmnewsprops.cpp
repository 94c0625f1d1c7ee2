// The news server and newsgroup property dialogs (xmnewsprops.h).
#include "xmail/xmnewsprops.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/ToggleB.h>

#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgnewshost.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "runtime/fe_msg.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "xmail/xmfront.h"

// The open dialog of each kind, or null. The constructors set these pointers, the destructors
// clear them, and the open functions use them to close the earlier dialog first.
VOR_NewsServerPropDialog* VOR_NewsServerPropDialog::current_ = nullptr;
VOR_NewsgroupPropDialog* VOR_NewsgroupPropDialog::current_ = nullptr;

namespace {

// Label-value pairs, the labels in the first column so that the values
// line up beside the widest one.
Widget Pairs(Widget parent, const char* name, Widget above,
             const std::vector<std::pair<const char*, std::string>>& rows) {
  // Column packing with vertical orientation fills the first column before the second. With four
  // rows, children 1 to 4 are the labels and 5 to 8 their values, so all labels must be created
  // before the first value.
  Widget grid = XtVaCreateManagedWidget(name, xmRowColumnWidgetClass, parent, XmNorientation, XmVERTICAL, XmNpacking,
                                        XmPACK_COLUMN, XmNnumColumns, 2, XmNleftAttachment, XmATTACH_FORM,
                                        XmNrightAttachment, XmATTACH_FORM, XmNtopAttachment,
                                        above ? XmATTACH_WIDGET : XmATTACH_FORM, XmNtopWidget, above, nullptr);
  for (const auto& row : rows) {
    std::string label = row.first;
    // Turns "port_value" into "port_label". Each row name must contain "_value": without it rfind
    // gives npos and replace throws. The label gets no text here, so it comes from the resources
    // or, failing that, the widget's name.
    label.replace(label.rfind("_value"), 6, "_label");
    XtVaCreateManagedWidget(label.c_str(), xmLabelWidgetClass, grid, XmNalignment, XmALIGNMENT_END, nullptr);
  }
  for (const auto& row : rows) {
    XmString text = XmStringCreateLtoR(const_cast<char*>(row.second.c_str()), XmFONTLIST_DEFAULT_TAG);
    // The value widget carries the row's name unchanged, which is what
    // VOR_NewsgroupPropDialog::value() searches for.
    XtVaCreateManagedWidget(row.first, xmLabelWidgetClass, grid, XmNlabelString, text, XmNalignment,
                            XmALIGNMENT_BEGINNING, nullptr);
    XmStringFree(text);
  }
  return grid;
}

// Unlike in Pairs(), above is required here, and it must be a child of the same form for the
// attachment to work.
Widget Separator(Widget parent, const char* name, Widget above) {
  return XtVaCreateManagedWidget(name, xmSeparatorWidgetClass, parent, XmNleftAttachment, XmATTACH_FORM,
                                 XmNrightAttachment, XmATTACH_FORM, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                                 above, nullptr);
}

Widget General(VOR_XmLFolderDialog* dialog) {
  auto* tab = new VOR_XmLTabView(dialog, dialog->folderView(), 1105, dialog->context());
  tab->manage();
  return tab->mainWidget();
}

// Gives null for a null context or one without front-end data, so ParentOf() can try one context
// after another.
Widget ShellOf(ViewContext* context) { return context && context->feData ? context->feData->shell : nullptr; }

// The window's shell, else its top window's, else a main window's.
Widget ParentOf(ViewContext* context) {
  Widget shell = ShellOf(context);
  if (!shell && context) shell = ShellOf(XP_TopContext(context));
  return shell ? shell : ShellOf(XP_SomeMainContext());
}

}  // namespace

// ---- news server --------------------------------------------------------------

VOR_NewsServerPropDialog::VOR_NewsServerPropDialog(Widget parent, ViewContext* context, MSG_NewsHost* host)
    : VOR_XmLFolderDialog(parent, "NewsServerProps", context, true, true, false, false, true, true), host_(host) {
  // The old dialog, if there was one, has been asked to close by the open function before this
  // point.
  current_ = this;
  Widget page = General(this);
  Widget top = Pairs(page, "top_form", nullptr,
                     {{"name_value", host->HostName()},
                      {"port_value", std::to_string(host->Port())},
                      {"security_value", FE_MessageText(host->IsSecure() ? 1466 : 1467)},
                      {"desc_value", ""}});
  Widget sep = Separator(page, "sep1", top);
  Widget middle =
      XtVaCreateManagedWidget("middle_form", xmRowColumnWidgetClass, page, XmNradioBehavior, True, XmNleftAttachment,
                              XmATTACH_FORM, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, sep, nullptr);
  prompt_ = XtVaCreateManagedWidget("prompt_toggle", xmToggleButtonWidgetClass, middle, XmNindicatorType, XmONE_OF_MANY,
                                    nullptr);
  anonymous_ = XtVaCreateManagedWidget("anonymous_toggle", xmToggleButtonWidgetClass, middle, XmNindicatorType,
                                       XmONE_OF_MANY, nullptr);
  // The two toggles show one setting of the host in opposite senses. They are set before the
  // callbacks are added and with notify False, so opening the dialog never writes to the host.
  XmToggleButtonSetState(prompt_, host->AuthenticateFirst(), False);
  XmToggleButtonSetState(anonymous_, !host->AuthenticateFirst(), False);
  XtAddCallback(prompt_, XmNvalueChangedCallback, Toggled, this);
  XtAddCallback(anonymous_, XmNvalueChangedCallback, Toggled, this);
}

VOR_NewsServerPropDialog::~VOR_NewsServerPropDialog() {
  // A dialog destroyed after a newer one has taken its place must not clear the newer one's entry.
  if (current_ == this) current_ = nullptr;
}

// The toggles are set from what the host reports afterwards, not from the click, so they show the
// setting that holds even if the host did not take the new one.
void VOR_NewsServerPropDialog::choose(bool prompt) {
  host_->SetAuthenticateFirst(prompt);
  bool on = host_->AuthenticateFirst();
  XmToggleButtonSetState(prompt_, on, False);
  XmToggleButtonSetState(anonymous_, !on, False);
}

void VOR_NewsServerPropDialog::Toggled(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_NewsServerPropDialog*>(closure);
  self->choose(w == self->prompt_);
}

VOR_NewsServerPropDialog* fe_OpenNewsServerPropertiesOver(Widget parent, ViewContext* context, MSG_NewsHost* host) {
  // The constructor uses the host without a check, so null has to be turned away here.
  if (!host) return nullptr;
  if (VOR_NewsServerPropDialog* old = VOR_NewsServerPropDialog::current()) old->close();
  auto* dialog = new VOR_NewsServerPropDialog(parent, context, host);
  dialog->manage();
  return dialog;
}

void fe_OpenNewsServerProperties(ViewContext* context, MSG_NewsHost* host) {
  // With no shell found for the context, its top context or a main context, no dialog is opened.
  if (Widget parent = ParentOf(context)) fe_OpenNewsServerPropertiesOver(parent, context, host);
}

// ---- newsgroup ------------------------------------------------------------------

VOR_NewsgroupPropDialog::VOR_NewsgroupPropDialog(Widget parent, ViewContext* context, MSG_FolderInfoNews* group)
    : VOR_XmLFolderDialog(parent, "NewsgroupProps", context, true, true, false, false, true, true), group_(group) {
  current_ = this;
  MSG_Master* master = fe_EnsureMailMaster();
  MSG_FolderRow row{};
  MSG_FillFolderRow(master, group, &row);
  std::string name = group->FolderName();
  const char* pretty = row.prettyName;
  // A pretty name that differs from the group's own is shown above it: "C Language" for
  // comp.lang.c gives "C Language", then "(comp.lang.c)" on a second line. If it is missing, empty
  // or the same, the plain name stands alone.
  if (pretty && *pretty && name != pretty) name = std::string(pretty) + "\n(" + name + ")";
  MSG_NewsHost* host = group->Host();
  // Kept in page_ because value() looks the widgets up below it.
  page_ = General(this);
  Widget top =
      Pairs(page_, "top_form", nullptr, {{"name_value", name}, {"location_value", host ? host->HostName() : ""}});
  Widget sep = Separator(page_, "sep1", top);
  struct stat st {};
  const char* summary = group->SummaryPath();
  // The space shown is the size of the group's summary file on disk. A group without a summary
  // path, or whose file cannot be examined, counts as 0 bytes.
  int64_t bytes = summary && stat(summary, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  char space[32];
  // Whole kilobytes, rounded down: 1023 bytes show as "0 k" and 2047 as "1 k".
  snprintf(space, sizeof space, "%" PRId64 " k", bytes / 1024);
  Widget middle = Pairs(page_, "middle_form", sep,
                        {{"unread_value", row.unread < 0 ? "???" : std::to_string(row.unread)},
                         {"total_value", std::to_string(row.total)},
                         {"space_value", space}});
  Widget sep2 = Separator(page_, "sep2", middle);
  Widget bottom = XtVaCreateManagedWidget("bottom_form", xmFormWidgetClass, page_, XmNleftAttachment, XmATTACH_FORM,
                                          XmNrightAttachment, XmATTACH_FORM, XmNtopAttachment, XmATTACH_WIDGET,
                                          XmNtopWidget, sep2, nullptr);
  html_ = XtVaCreateManagedWidget("html_toggle", xmToggleButtonWidgetClass, bottom, XmNleftAttachment, XmATTACH_FORM,
                                  XmNtopAttachment, XmATTACH_FORM, nullptr);
  XmString desc =
      XmStringCreateLtoR(const_cast<char*>(FE_MessageText(kMsgUncheckingHidesGroups)), XmFONTLIST_DEFAULT_TAG);
  XtVaCreateManagedWidget("html_desc", xmLabelWidgetClass, bottom, XmNlabelString, desc, XmNalignment,
                          XmALIGNMENT_BEGINNING, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 15, XmNtopAttachment,
                          XmATTACH_WIDGET, XmNtopWidget, html_, nullptr);
  XmStringFree(desc);
  // A group without a setting of its own takes HTML.
  int accepts = master ? master->GroupAcceptsHtml(group) : -1;
  // Only 0 turns the toggle off. The -1 used when there is no master turns it on, just as 1 does.
  // The callback is added afterwards, so this first state is not stored as a choice.
  XmToggleButtonSetState(html_, accepts != 0, False);
  XtAddCallback(html_, XmNvalueChangedCallback, HtmlToggled, this);
}

VOR_NewsgroupPropDialog::~VOR_NewsgroupPropDialog() {
  if (current_ == this) current_ = nullptr;
}

// The leading "*" lets the name match at any depth. "unread_value" sits inside middle_form, not
// directly in the page, so the bare name would not find it. Gives null when nothing matches.
Widget VOR_NewsgroupPropDialog::value(const char* name) const {
  return page_ ? XtNameToWidget(page_, (std::string("*") + name).c_str()) : nullptr;
}

void VOR_NewsgroupPropDialog::HtmlToggled(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_NewsgroupPropDialog*>(closure);
  bool on = XmToggleButtonGetState(w) == True;
  MSG_Master* master = fe_EnsureMailMaster();
  // A refusal (the user kept a whole category's mark) shows what holds.
  if (master && master->SetGroupAcceptsHtml(self->group_, self->context(), on) != 0)
    XmToggleButtonSetState(w, master->GroupAcceptsHtml(self->group_) != 0, False);
}

VOR_NewsgroupPropDialog* fe_OpenNewsgroupProperties(Widget parent, ViewContext* context, MSG_FolderInfo* folder) {
  // The kind check is what makes the cast to MSG_FolderInfoNews below valid, so it must stay ahead
  // of it. Any other folder, or null, opens nothing and leaves a dialog that is already open
  // alone.
  if (!folder || folder->FolderKind() != 2) return nullptr;
  if (VOR_NewsgroupPropDialog* old = VOR_NewsgroupPropDialog::current()) old->close();
  auto* dialog = new VOR_NewsgroupPropDialog(parent, context, static_cast<MSG_FolderInfoNews*>(folder));
  dialog->manage();
  return dialog;
}
