// The MIME library's calls that the network library makes.
#pragma once

// The file name a message part's address gives (a new string), or null when
// the address names no part.
char* MIME_FileNameOfPartUrl(const char* address);
