// MsgStatus: the 32-bit status of pane, folder and mail-root operations.
// Negative values not named here are network error codes passed through.
#pragma once

#include <cstdint>

using MsgStatus = int32_t;

inline constexpr MsgStatus eSUCCESS = 0;
inline constexpr MsgStatus eUNKNOWN = static_cast<MsgStatus>(0xf0000001u);
inline constexpr MsgStatus eOUT_OF_MEMORY = static_cast<MsgStatus>(0xff00ff7fu);
inline constexpr MsgStatus eDISK_FULL = static_cast<MsgStatus>(0xff00ffc0u);
inline constexpr MsgStatus eID_NOT_FOUND = static_cast<MsgStatus>(0xff00fff8u);
inline constexpr MsgStatus eNO_SUCH_FOLDER = static_cast<MsgStatus>(0xff00ffffu);
inline constexpr MsgStatus eOLD_SUMMARY = static_cast<MsgStatus>(0xff00ffe0u);
inline constexpr MsgStatus eNEW_SUMMARY = static_cast<MsgStatus>(0xff00ffe3u);
inline constexpr MsgStatus eNO_FOLDER_INFO = static_cast<MsgStatus>(0xff00fff1u);

using MessageKey = uint32_t;
inline constexpr MessageKey MSG_MESSAGEKEYNONE = 0xffffffffu;

// What the function-interface entries hand the front end: 0, -1, or a
// negative message id whose text it may show.
int MSG_StatusToErrorCode(MsgStatus status);
