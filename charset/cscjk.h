// Conversion routines between the Japanese, Korean and Chinese encodings and
// the detectors that tell the Japanese and Korean ones apart in unlabelled
// text. Each routine joins the converter's pending bytes in front of its
// input, returns a new NUL-terminated buffer and keeps an unfinished
// character or escape sequence pending for the next call.
//
// Mode word: ISO-2022-JP 0 ASCII, 1 JIS X 0208, 2 JIS X 0201 katakana, 3 JIS
// X 0212; ISO-2022-KR low 4 bits 4 once the designator was seen, bits 4-7 1
// while shifted out (Korean). State bit 0x80 on an ISO-2022-JP writer: send
// half-width katakana as they are rather than widened.
#pragma once

#include <cstdint>

#include "charset/csconv.h"

unsigned char* I18N_Iso2022JpDecode(CharsetConverter* conv, unsigned char* buffer, int32_t length);
unsigned char* I18N_SjisToEucJp(CharsetConverter* conv, unsigned char* buffer, int32_t length);
unsigned char* I18N_EucJpToSjis(CharsetConverter* conv, unsigned char* buffer, int32_t length);
unsigned char* I18N_EucJpToIso2022Jp(CharsetConverter* conv, unsigned char* buffer, int32_t length);
unsigned char* I18N_SjisToIso2022Jp(CharsetConverter* conv, unsigned char* buffer, int32_t length);
unsigned char* I18N_DetectJapanese(CharsetConverter* conv, unsigned char* buffer, int32_t length);
unsigned char* I18N_DetectKorean(CharsetConverter* conv, unsigned char* buffer, int32_t length);
unsigned char* I18N_Iso2022KrToEucKr(CharsetConverter* conv, unsigned char* buffer, int32_t length);
unsigned char* I18N_EucKrToIso2022Kr(CharsetConverter* conv, unsigned char* buffer, int32_t length);
unsigned char* I18N_HzDecode(CharsetConverter* conv, unsigned char* buffer, int32_t length);
unsigned char* I18N_Big5ToEucTw(CharsetConverter* conv, unsigned char* buffer, int32_t length);
unsigned char* I18N_EucTwToBig5(CharsetConverter* conv, unsigned char* buffer, int32_t length);

// 515, 260 or 261 when the bytes decide; 1 when they settle nothing; 0 when
// they fit neither Shift_JIS nor EUC-JP.
int I18N_DetectJapaneseCharset(int defaultCharset, const unsigned char* bytes, int32_t length);
// 525, 1292, or 1 for plain ASCII.
int I18N_DetectKoreanCharset(int defaultCharset, const unsigned char* bytes, int32_t length);

// The half-width-kana switch of an ISO-2022-JP writer: sets or clears it and
// returns the state, or the to charset (flag masked) for another target.
uint32_t I18N_SetHankakuBit(CharsetConverter* conv, bool on);
uint32_t I18N_HankakuBit(CharsetConverter* conv);
