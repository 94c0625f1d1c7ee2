// The warning banner at the bottom of every applet window, telling the user
// that the window belongs to an applet and whether its code was signed. It
// takes the look of the program's own windows so it cannot be mistaken for
// part of the applet's drawing.
#include <X11/Intrinsic.h>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>
#include <Xm/Xm.h>

#include "shell/fe_front.h"
#include "shell/shellint.h"

namespace {

// The first browser, mail or news window, else the first live one.
ViewContext* ColourSource() {
  for (int i = 0; ViewContext* c = fe_LiveContextAt(i); ++i)
    if (c->type == VC_Browser || c->type == VC_Mail || c->type == VC_News) return c;
  return fe_LiveContextAt(0);
}

struct Look {
  bool known = false;
  Pixel background = 0, foreground = 0, top = 0, bottom = 0;
};

Look LookOf(ViewContext* c) {
  Look look;
  if (!c || !c->feData || !c->feData->shell) return look;
  FrontEndViewData* fe = c->feData;
  XtVaGetValues(fe->shell, XmNbackground, &look.background, nullptr);
  look.foreground = fe->defaultForeground;
  look.top = fe->topShadowPixel;
  look.bottom = fe->bottomShadowPixel;
  look.known = true;
  return look;
}

void Apply(Widget w, const Look& look) {
  if (!look.known) return;
  XtVaSetValues(w, XmNbackground, look.background, XmNforeground, look.foreground, XmNtopShadowColor, look.top,
                XmNbottomShadowColor, look.bottom, nullptr);
}

}  // namespace

Widget fe_AppletWarningBanner(Widget parent, const char* text, bool secure) {
  if (!parent) return nullptr;
  Look look = LookOf(ColourSource());
  Widget banner = XtVaCreateWidget("javaWarning", xmFormWidgetClass, parent, XmNbottomAttachment, XmATTACH_FORM,
                                   XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  Apply(banner, look);
  Widget area = XtVaCreateManagedWidget("javaDA", xmDrawingAreaWidgetClass, banner, XmNtopAttachment, XmATTACH_FORM,
                                        XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNheight,
                                        2, nullptr);
  Widget separator = XtVaCreateManagedWidget("javaSep", xmSeparatorWidgetClass, banner, XmNtopAttachment,
                                             XmATTACH_WIDGET, XmNtopWidget, area, XmNleftAttachment, XmATTACH_FORM,
                                             XmNrightAttachment, XmATTACH_FORM, nullptr);
  Widget form = XtVaCreateManagedWidget("javaForm", xmFormWidgetClass, banner, XmNtopAttachment, XmATTACH_WIDGET,
                                        XmNtopWidget, separator, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                                        XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  // The built-in security icons are not drawn yet; the button keeps which
  // variant it shows (1 locked, 0 unlocked) in its user data.
  Widget logo = XtVaCreateManagedWidget("javaSecLogo", xmPushButtonWidgetClass, form, XmNrightAttachment, XmATTACH_FORM,
                                        XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                                        XmNuserData, reinterpret_cast<XtPointer>(secure ? 1 : 0), nullptr);
  XmString label = XmStringCreateLocalized(const_cast<char*>(text ? text : ""));
  Widget doc = XtVaCreateManagedWidget("mouseDocumentation", xmLabelWidgetClass, form, XmNlabelString, label,
                                       XmNalignment, XmALIGNMENT_BEGINNING, XmNleftAttachment, XmATTACH_FORM,
                                       XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, logo, XmNtopAttachment,
                                       XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  XmStringFree(label);
  for (Widget w : {area, separator, form, logo, doc}) Apply(w, look);
  XtManageChild(banner);
  return banner;
}
