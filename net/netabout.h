// about: addresses answered inside the program: page information for an
// address, the cache listings, the preference dump, the authors page and
// the front end's own pages. The load routine writes the whole page at once
// and always ends the load.
#pragma once

#include <cstdint>

struct ConnectionEntry;
struct NetStream;
struct ViewContext;

int NET_AboutLoad(ConnectionEntry* entry);
// The page-information table of an address (a new text and its length).
void NET_PageInfoHTML(ViewContext* context, const char* address, char** outText, int32_t* outLength);
// The structure page of another window's document; always -1 (the status
// in the entry).
int NET_DocumentStructurePage(ConnectionEntry* entry, ViewContext* window);
// The frameset that explains a refused page, or null without local help.
char* NET_PICSFailurePage(ConnectionEntry* entry);
void NET_RegisterAboutModule();

// Who writes the window's laid-out page into about:document (layout installs
// LO_WriteDocumentInfo: 1 written, 0 still loading, -1 no page); without one
// the page gives its title only.
using NET_DocumentInfoWriter = int (*)(ViewContext* context, NetStream* stream);
void NET_SetDocumentInfoWriter(NET_DocumentInfoWriter writer);
