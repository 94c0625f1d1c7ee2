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

struct EditCharProps;
struct ViewContext;
// Sets the face of a character record: a face text (made full, "_" dropped)
// names it, the two width names stand for index 0 (variable) and 1
// (fixed); without a text the index decides. Without a record the caret's
// properties are read, changed and applied.
void SetFontFace(ViewContext* context, EditCharProps* props, int index, const char* face);

// The face at the caret or over the selection: -1 when it differs (or the
// fixed-width attribute is unknown), 2 a named face, 1 fixed, 0 variable.
int EDIT_GetFontFaceKind(ViewContext* context);
// Its display name (a named face in the value list by the menu's name);
// null when it differs. Valid until the next call.
const char* EDIT_GetFontFaceName(ViewContext* context);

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
