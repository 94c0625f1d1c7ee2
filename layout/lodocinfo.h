// Layout's description of a laid-out page, which the network library's
// about:document page writes through the writer layout installs
// (NET_SetDocumentInfoWriter, net/netabout.h).
#pragma once

struct NetStream;
struct ViewContext;

// Writes the parts of the window's laid-out page (backgrounds, forms, images,
// embeds, applets, frames) as HTML to the stream: 1 written, 0 the page is
// still loading (only a notice is written), -1 no laid-out page.
int LO_WriteDocumentInfo(ViewContext* context, NetStream* stream);
