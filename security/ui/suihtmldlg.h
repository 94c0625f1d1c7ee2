// HTML dialogs: a dialog whose body is HTML made from a message-text
// template with numbered arguments ("%0%", "%1%", ...), with a row of buttons
// and a reply callback that receives the submitted fields.
#pragma once

#include <cstdint>

#include "runtime/xp_msg.h"

struct ViewContext;
struct HtmlDialog;
struct HtmlDialogTemplate;

// Buttons of the descriptor's mask and the codes a reply carries.
inline constexpr int32_t kHtmlDialogCancel = 1;
inline constexpr int32_t kHtmlDialogContinue = 2;
inline constexpr int32_t kHtmlDialogOK = 4;
inline constexpr int32_t kHtmlDialogMoreInfo = 128;

// pairs alternate field names and values; count is the number of strings.
using HtmlDialogReply = int (*)(HtmlDialog* dialog, char** pairs, int count, int button);

struct HtmlDialogDescriptor {
  int32_t width;
  int32_t height;
  int32_t buttons;
  HtmlDialogReply reply;
};

// The template of a message text (texts holding "%-cont-%" join the next
// ones), its argument array sized from the highest placeholder; null when it
// cannot be made.
HtmlDialogTemplate* HDLG_NewTemplate(XPMessageId id);
void HDLG_SetTemplateArg(HtmlDialogTemplate* dialogTemplate, int n, const char* text);
// Opens the dialog for the window, sized from the descriptor (clamped to the
// screen, centred on the window). Takes the template.
void HDLG_Show(ViewContext* context, const HtmlDialogDescriptor* descriptor, XPMessageId title,
               HtmlDialogTemplate* dialogTemplate, void* callerData);
