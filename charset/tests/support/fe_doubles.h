// Knobs of the front-end doubles (fe_doubles.cpp).
#pragma once

#include <cstdint>

extern int16_t g_testDefaultDocCharset;
extern int16_t g_testLocaleCharset;
extern int g_testEncodingChanges;
extern int g_testLastEncoding;
