// Text writing for the HTML writer: document text to HTML text with
// entities, broken into lines after column 69 where that is allowed.
#pragma once

#include "editor/edtele.h"

// Fills the entity table: "&", "<" and the non-breaking space always,
// characters from 128 up only with the 8-bit flag.
void BuildEntityTable(bool eightBit);
void WriteText(CPrintState* ps, const char* text, bool mayBreakLines);
