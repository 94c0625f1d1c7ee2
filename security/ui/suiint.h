// Internal header of the security user interface: the stand-ins of
// interim.cpp that start-up installs in the security services' table.
#pragma once

struct ViewContext;

bool sui_InterimTransitionAlert(ViewContext* context, int kind);

struct NetStream;
struct URLRecord;

namespace sui {
// Where the HTML dialog engine's pages go in place of the window's display
// stream (tests); null restores the display stream.
using StreamFactory = NetStream* (*)(ViewContext* window, URLRecord* record);
void SetStreamFactoryForTest(StreamFactory factory);
}  // namespace sui
