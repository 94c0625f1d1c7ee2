// Image library: the calls the network library makes into it. The network
// library's calls go through this header only, so that it need not declare
// the image library that builds on it (listed as an up-call in
// cmake/layers.cmake; the program's link resolves them).
#pragma once

#include <cstdint>

struct URLRecord;

// The image cache's limit in bytes (what the memory cache leaves over).
void IMG_SetCacheSize(int32_t limit);
// The image type the first bytes show (an IMG_ImageType), else the guess.
int32_t IMG_SniffImageType(int32_t guess, const uint8_t* bytes, int32_t length);

// True when the record's owner data is an unfinished image request that is
// wanted now.
bool IMG_RequestWantsData(URLRecord* record);

#include "net/netstream.h"

// The image converters the network library registers: documents shown as
// images, and the internal image loads of layout (closure: 1 GIF, 2 XBM,
// 3 JPEG, 5 PNG, 0 any).
NetStream* IMG_ImageConverter(OutputFormat format, void* closure, URLRecord* record, ViewContext* context);
NetStream* IMG_InternalImageConverter(OutputFormat format, void* closure, URLRecord* record, ViewContext* context);

// The about: pages of the image library: the description of a cached image
// (new text, or null when the image is not cached), and the image-cache
// listing written as the load of the record (its status).
char* IMG_ImageInfoPage(const char* url);
int IMG_CacheInfoPage(int32_t format, URLRecord* record, ViewContext* context);
