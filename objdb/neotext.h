// The kit's text helpers for names and short texts.
#pragma once

#include <cstdint>

void NeoCopyName(char* buffer256, const char* text);
void NeoCopyText(char* destination, const char* text);
bool NeoTextEqual(const char* a, const char* b);
int16_t NeoTextLength(const char* text);
void NeoClearText(char* buffer);
