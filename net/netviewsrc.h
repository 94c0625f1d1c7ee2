// View source: the converter of output format 4. It opens a window named
// after the document and writes the source into it, as plain text or, for
// HTML, through the colorer, which shows every tag, attribute, value,
// comment and entity in its own colour with the source's own markup escaped.
#pragma once

#include <cstdint>

#include "net/netstream.h"

// The rating service named in the harmless label of every source view.
inline constexpr const char kDefaultRatingService[] = "http://ratings.corvanis.invalid/default_rating";

NetStream* NET_ViewSourceStream(OutputFormat format, void* closureText, URLRecord* record, ViewContext* context);

// The colorer on its own: writes the coloured form of the bytes to `out`.
// The state carries across blocks; constructs split between blocks are not
// recognised (their "<" starts an ordinary tag).
struct ColorerData;
ColorerData* NET_NewColorer(NetStream* out);
int NET_ColorHTMLWrite(void* colorer, const char* bytes, int32_t length);
void NET_FreeColorer(ColorerData* colorer);
