// NeoCoerceValue: the kit's one conversion of a typed value (untyped memory
// plus a four-character type tag) into another type.
#pragma once

#include <cstdint>

#include "objdb/neotypes.h"

constexpr NeoTag kNeoTypeLong = NeoTag4("long");
constexpr NeoTag kNeoTypeULong = NeoTag4("ulng");
constexpr NeoTag kNeoTypeShort = NeoTag4("shor");
constexpr NeoTag kNeoTypeUShort = NeoTag4("ushr");
constexpr NeoTag kNeoTypeBool = NeoTag4("bool");
constexpr NeoTag kNeoTypeSingle = NeoTag4("sing");
constexpr NeoTag kNeoTypeDouble = NeoTag4("doub");
constexpr NeoTag kNeoTypeExtended = NeoTag4("exte");
constexpr NeoTag kNeoTypePtr = NeoTag4("ptr ");
constexpr NeoTag kNeoTypeStrPtr = NeoTag4("strp");
constexpr NeoTag kNeoTypeText = NeoTag4("text");
constexpr NeoTag kNeoTypeName = NeoTag4("TEXT");
constexpr NeoTag kNeoTypeBlob = NeoTag4("blob");
constexpr NeoTag kNeoTypeUnknown = NeoTag4("unkn");
constexpr int32_t kNeoCannotConvert = -85;

// 0 on success. A failure (-85, or 'unkn') is raised; with no frame pushed
// the code is returned and the destination is untouched.
int32_t NeoCoerceValue(const void* source, NeoTag sourceType, void* destination, NeoTag destinationType);
