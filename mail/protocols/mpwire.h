// Internal to the mail protocols: the wire form of a message held in memory.
#pragma once

#include <string>

struct URLRecord;

// Post headers and post data of the record with every line ending in CR LF
// and every line that begins with a dot given a second one, so that no line
// of the text can end the DATA or POST early. Headers are followed by one
// empty line; the text ends with a line end.
std::string MP_WireCopy(const URLRecord* record);
