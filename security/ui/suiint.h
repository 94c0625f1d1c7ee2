// Internal header of the security user interface.
#pragma once

struct ViewContext;

struct NetStream;
struct URLRecord;

namespace sui {
// Where the HTML dialog engine's pages go in place of the window's display
// stream (tests); null restores the display stream.
using StreamFactory = NetStream* (*)(ViewContext* window, URLRecord* record);
void SetStreamFactoryForTest(StreamFactory factory);
}  // namespace sui
