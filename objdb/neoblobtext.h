// Text operations on blobs that hold a NUL-terminated text (the text is the
// blob's bytes minus the last one), and the byte joining of the mail code.
// Both blobs are in use while an operation runs, so a purge cannot take
// their bytes. New buffers come from malloc and belong to the caller.
#pragma once

#include <cstdint>

#include "objdb/neoblob.h"

// A new NUL-terminated buffer with the first range then the second; null
// when the total is 0. A length of 0 or less counts as 0. The total length
// (without the terminator) goes to *total.
char* NeoJoinBytes(const void* first, int32_t firstLength, const void* second, int32_t secondLength, int32_t* total);

// New buffers holding both texts, in the order given; never null (an
// allocation failure raises 12).
char* NeoJoinText(ENeoBlob& first, ENeoBlob& second);
char* NeoJoinText(const char* first, ENeoBlob& second);
char* NeoJoinText(ENeoBlob& first, const char* second);

// Byte order of the texts; an empty blob (length 0) is below every other
// and equal to another empty one.
bool operator==(ENeoBlob& a, ENeoBlob& b);
bool operator!=(ENeoBlob& a, ENeoBlob& b);
bool operator<(ENeoBlob& a, ENeoBlob& b);
bool operator>(ENeoBlob& a, ENeoBlob& b);
bool operator<=(ENeoBlob& a, ENeoBlob& b);
bool operator>=(ENeoBlob& a, ENeoBlob& b);
