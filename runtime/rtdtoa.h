// Correctly rounded conversion between decimal text and IEEE doubles.
//
// Text to double rounds to nearest, ties to even, for any number of digits.
// Double to digits gives either the shortest digit string that reads back as
// the same double, or a fixed number of correctly rounded digits.
#pragma once

#include <cstddef>

// Skips leading white space (tab to carriage return, space), then reads an
// optional sign, digits with an optional point, and an optional exponent.
// *end (when end is given) is set after the last character used, or to text
// when there is no number. Overflow gives a signed infinity and ERANGE;
// a non-zero number too small for a double gives a signed zero and ERANGE.
double PR_TextToDouble(const char* text, char** end);

// Digit modes of PR_DoubleToDigits.
//   0, 1  shortest digits that read back as the same double (ndigits ignored)
//   2     at most max(ndigits, 1) significant digits, correctly rounded
//   3     digits up to ndigits places after the decimal point
//   4, 5  like 2 and 3, but the shortest digits when those are no longer
//   6..9  as 2..5 (there is no separate fast attempt to skip)
//   other modes count as 0
// Digits are rounded to nearest, exact ties to even; trailing zeros are
// dropped. *decpt is the position of the decimal point (value =
// 0.DIGITS x 10^decpt); 9999 for infinity and NaN, whose text is "Infinity"
// or "NaN". Zero gives "0" with *decpt 1; a value that rounds away entirely
// in mode 3 gives "" with *decpt = -ndigits. *sign is the sign bit. The text
// lives until the next call.
char* PR_DoubleToDigits(double d, int mode, int ndigits, int* decpt, int* sign, char** end);

// The number's text for scripts: shortest digits, fixed notation for decimal
// point positions in [-5, ndigits + 1] (and >= 1 - ndigits), exponent form
// ("1e+21", "1e-7") outside. Returns buf, or nullptr when the text does not
// fit in size bytes (buf then holds a terminated prefix).
char* PR_DoubleToText(char* buf, size_t size, int ndigits, double d);
