// Internal header of the security user interface.
#pragma once

#include "runtime/xp_msg.h"

struct ViewContext;
struct HtmlDialogDescriptor;
struct HtmlDialogState;
struct HtmlDialogTemplate;

struct NetStream;
struct URLRecord;

namespace sui {
// Where the HTML dialog engine's pages go in place of the window's display
// stream (tests); null restores the display stream.
using StreamFactory = NetStream* (*)(ViewContext* window, URLRecord* record);
void SetStreamFactoryForTest(StreamFactory factory);
// Takes every one-page dialog opened (tests watching or standing in for the
// dialogs); null restores the opening itself, OpenDialogUnwatched.
using ShowHook = HtmlDialogState* (*)(ViewContext* parent, const HtmlDialogDescriptor* descriptor, XPMessageId title,
                                      HtmlDialogTemplate* body, void* callerData);
void SetShowForTest(ShowHook hook);
HtmlDialogState* OpenDialogUnwatched(ViewContext* parent, const HtmlDialogDescriptor* descriptor, XPMessageId title,
                                     HtmlDialogTemplate* body, void* callerData);
}  // namespace sui
