// The banner of the mail windows. Its widgets sit in a form inside a tool
// item: [arrow] [proxy icon] title-or-component subtitle ... info [up
// button], every one attached top and bottom to the form, and the logo at
// the item's end.
#include "xmail/xmbanner.h"

#include <string>

#include <Xm/ArrowB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/Xm.h>

#include "widgets/ToolItem.h"
#include "xframe/command.h"
#include "xframe/frame.h"
#include "xframe/logo.h"
#include "xframe/urlbar.h"

// Lays out a strip of Motif widgets in a form and keeps their left-to-right attachments joined as
// optional parts arrive. The constructor chains title, subtitle and info, each attached to the one
// before. The arrow, proxy icon, title component and up button come from later calls, and
// attachTitle joins the chain again from whichever left-hand parts exist by then. Presses leave
// the strip by two routes: the up button runs the frame's "mommy" command, and the arrow
// broadcasts twoPaneView from the top component.
const char* VOR_MNBanner::twoPaneView = "VOR_MNBanner::twoPaneView";

namespace {

void SetLabel(Widget label, const char* text) {
  // Null and empty both become one space, and setInfo relies on that when it compares texts.
  XmString s = XmStringCreateLocalized(const_cast<char*>(text && *text ? text : " "));
  XtVaSetValues(label, XmNlabelString, s, nullptr);
  // The label keeps its own copy of the compound string, so ours is freed here.
  XmStringFree(s);
}

std::string LabelText(Widget label) {
  XmString s = nullptr;
  XtVaGetValues(label, XmNlabelString, &s, nullptr);
  if (!s) return "";
  char* text =
      static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  std::string out = text ? text : "";
  XtFree(text);
  // Motif hands out a copy of the label string, which belongs to the caller.
  XmStringFree(s);
  return out;
}

}  // namespace

VOR_MNBanner::VOR_MNBanner(VOR_Frame* frame, VOR_Toolbox* toolbox, const char* title, const char* subtitle,
                           const char* info)
    : VOR_ToolboxItem(frame, toolbox), frame_(frame) {
  Arg args[1];
  // Stored as a VOR_ToolboxItem pointer: code that reads XmNuserData back must cast it to exactly
  // that type, not to VOR_MNBanner.
  XtSetArg(args[0], const_cast<char*>(XmNuserData), static_cast<VOR_ToolboxItem*>(this));
  setMainWidget(VorCreateToolItem(toolbox->mainWidget(), "bannerItem", args, 1));
  form_ = XtVaCreateManagedWidget("banner", xmFormWidgetClass, main_, nullptr);
  title_ = XtVaCreateManagedWidget("title", xmLabelWidgetClass, form_, XmNleftAttachment, XmATTACH_FORM,
                                   XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  subtitle_ =
      XtVaCreateManagedWidget("subtitle", xmLabelWidgetClass, form_, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget,
                              title_, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  info_ = XtVaCreateManagedWidget("info", xmLabelWidgetClass, form_, XmNalignment, XmALIGNMENT_END, XmNleftAttachment,
                                  XmATTACH_WIDGET, XmNleftWidget, subtitle_, XmNrightAttachment, XmATTACH_FORM,
                                  XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  logo_ = new VOR_Logo(frame, main_, "logo", 100);
  logo_->manage();
  logoShown_ = true;
  deleteOnWidgetDestroy();
  // The labels lie over the form and get the button presses made on them, so they are added as
  // well as the form.
  for (Widget w : {form_, title_, subtitle_, info_}) addDragDescendant(w);
  setTitle(title);
  setSubtitle(subtitle);
  setInfo(info);
}

// The up button is a child of the banner's widgets: it goes first, and its
// subscriptions with it.
VOR_MNBanner::~VOR_MNBanner() = default;

void VOR_MNBanner::upButtonPressed() {
  if (frame_) frame_->runCommand(VOR_CommandNameIntern("mommy"), nullptr, nullptr);
}

// Goes through the virtual upButtonPressed, so a subclass can change what the button does without
// a new subscription.
void VOR_MNBanner::UpHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_MNBanner*>(self)->upButtonPressed();
}

void VOR_MNBanner::setTitle(const char* text) {
  // Once a component stands in for the title, the text is dropped, not kept for later.
  if (titleComponent_) return;
  SetLabel(title_, text);
}

void VOR_MNBanner::setSubtitle(const char* text) { SetLabel(subtitle_, text); }

void VOR_MNBanner::setInfo(const char* text) {
  // The same replacement as in SetLabel, made before the comparison: otherwise an empty text would
  // never equal the " " the label holds and would be set again on each call.
  if (!text || !*text) text = " ";
  if (LabelText(info_) == text) return;
  SetLabel(info_, text);
}

void VOR_MNBanner::setUpButton(fe_IconGroup* const icons[4]) {
  if (upButton_) {
    // Later calls use just the first icon group; the whole array goes to the button only when it
    // is made.
    upButton_->setIconGroup(icons ? icons[0] : nullptr);
    return;
  }
  upButton_ = new VOR_Button(frame_, form_, "mommy", icons);
  Widget button = upButton_->mainWidget();
  XtVaSetValues(button, XmNrightAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_NONE, XmNtopAttachment,
                XmATTACH_NONE, XmNbottomAttachment, XmATTACH_NONE, nullptr);
  // Managed before the info text attaches to it: the form cannot settle
  // edges against a child it does not lay out.
  upButton_->manage();
  // Moves the right edge of the info text from the form to the button, so that the text ends where
  // the button begins.
  XtVaSetValues(info_, XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, button, nullptr);
  upButton_->subscribe(VOR_Button::doCommandCallback, this, UpHandler);
}

// Joins the left end of the chain again. The proxy icon is tried before the arrow because it is
// itself attached to the arrow: with both present the order is arrow, proxy, title, subtitle.
void VOR_MNBanner::attachTitle() {
  Widget title = titleComponent_ ? titleComponent_->mainWidget() : title_;
  if (proxy_) XtVaSetValues(title, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, proxy_->mainWidget(), nullptr);
  else if (arrow_) XtVaSetValues(title, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, arrow_, nullptr);
  else XtVaSetValues(title, XmNleftAttachment, XmATTACH_FORM, nullptr);
  XtVaSetValues(title, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  // The subtitle has to follow the title in use, since title_ is unmanaged once a component
  // replaces it.
  XtVaSetValues(subtitle_, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, title, nullptr);
}

void VOR_MNBanner::setProxyIcon(fe_IconPixmaps* icon) {
  if (!proxy_) proxy_ = new VOR_ProxyIcon(frame_, form_, "mnProxy", icon);
  else proxy_->setIcon(icon);
  Widget p = proxy_->mainWidget();
  if (arrow_) XtVaSetValues(p, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, arrow_, nullptr);
  else XtVaSetValues(p, XmNleftAttachment, XmATTACH_FORM, nullptr);
  XtVaSetValues(p, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  // Managed before attachTitle hangs the title on it, for the same reason as the up button.
  proxy_->manage();
  attachTitle();
}

void VOR_MNBanner::setTitleComponent(VOR_Component* component) {
  if (!component) return;
  // The label is hidden, not destroyed, so titleWidget() stays valid. The component's widget must
  // be a child of form_, because attachments work only between a form's own children.
  XtUnmanageChild(title_);
  titleComponent_ = component;
  component->manage();
  attachTitle();
}

void VOR_MNBanner::showFolderArrow(bool shown) {
  folderShown_ = shown;
  if (arrow_) {
    unsigned char direction = XmARROW_DOWN;
    // Compares with the direction on screen, not with folderShown_, because a press has already
    // turned the arrow: if it points right after a press, showFolderArrow(false) changes nothing.
    XtVaGetValues(arrow_, XmNarrowDirection, &direction, nullptr);
    if (direction == XmARROW_DOWN && !shown) XtVaSetValues(arrow_, XmNarrowDirection, XmARROW_RIGHT, nullptr);
    else if (direction == XmARROW_RIGHT && shown) XtVaSetValues(arrow_, XmNarrowDirection, XmARROW_DOWN, nullptr);
    return;
  }
  arrow_ = XtVaCreateManagedWidget("arrowb", xmArrowButtonWidgetClass, form_, XmNarrowDirection,
                                   shown ? XmARROW_DOWN : XmARROW_RIGHT, XmNshadowThickness, 0, XmNleftAttachment,
                                   XmATTACH_FORM, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                                   nullptr);
  XtAddCallback(arrow_, XmNactivateCallback, ArrowActivated, this);
  // With a proxy icon the title already follows it, so only the icon has to move over.
  if (proxy_) XtVaSetValues(proxy_->mainWidget(), XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, arrow_, nullptr);
  else attachTitle();
}

void VOR_MNBanner::ArrowActivated(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_MNBanner*>(closure);
  unsigned char direction = XmARROW_DOWN;
  XtVaGetValues(w, XmNarrowDirection, &direction, nullptr);
  // The arrow turns before the broadcast, and folderShown_ keeps the value showFolderArrow last
  // gave it.
  XtVaSetValues(w, XmNarrowDirection, direction == XmARROW_DOWN ? XmARROW_RIGHT : XmARROW_DOWN, nullptr);
  if (VOR_Component* top = self->topComponent()) top->broadcast(twoPaneView, nullptr);
}
