// Internal to mime/: the fixed table of known vCard names.
#pragma once

#include "mime/vobject.h"

inline constexpr int kVCardPropCount = 162;
extern const VCardPropRow kVCardPropTable[kVCardPropCount];
