// Internal header of the script engine: decimal conversion of doubles.
// Correctly rounded both ways; the runtime's decimal conversion provides
// the same two operations for the whole program.
#pragma once

#include <cstddef>

// Parses sign, digits, optional point and digits, optional exponent from s
// (no leading white space skipped here). *end is s when nothing parsed.
// On overflow gives ±infinity and sets *rangeError.
double js_TextToDouble(const char* s, const char** end, bool* rangeError);

// Shortest digits that read back as d: writes the digits (NUL-terminated)
// into digits (at least 20 bytes), the decimal point position into *decpt
// (9999 for Infinity/NaN, whose text is written instead) and the sign bit.
void js_DoubleToDigits(double d, char* digits, int* decpt, bool* sign);

// The engine's number text: fixed form when the point lies within n digits
// (and not below -5), exponent form otherwise.
void js_DoubleToText(char* buf, size_t size, int n, double d);
