// The font faces and colours the editor windows offer, from the message
// texts: each list is a run of NUL-terminated strings ending with an empty
// one, built on first use and kept for the run.
#pragma once

#include <cstdint>

const char* FontFaceMenu();
const char* FontFaceValues();
// The value-list entry one of whose comma-separated names is the face (a
// leading "_" ignored), else the face itself.
const char* FullFontFace(const char* face);

const char* ColorList();
// Reads the three numbers before the first three commas; answers the name
// after them (or what is left where a comma is missing).
const char* ParseColorEntry(uint8_t rgb[3], const char* entry);
// The name of entry index; 0 is layout's current default text colour.
// Below 0: null, black.
const char* ColorOfIndex(uint8_t rgb[3], int index);
// The 1-based index of the first entry after the default with these bytes,
// or -1.
int IndexOfColor(const uint8_t rgb[3]);
