// The built-in data behind about: addresses that the network library does
// not answer itself: pictures, a sound and pages that an installation may
// replace with files of its own (the editor's new document, "editfilenew",
// comes from the editor through the shell). Main thread only.
#pragma once

#include <cstdint>

// The data of the name after "about:": *data, *length and *contentType are
// set when there is data (else null and 0). Returns a buffer to give to
// fe_FreeAboutData when the data was made for this call, null when it is
// static.
char* fe_AboutData(const char* name, const char** data, int32_t* length, const char** contentType);
void fe_FreeAboutData(char* buffer);
