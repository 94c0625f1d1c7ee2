// What the network library asks of the image library beside it (which
// builds on this library): the image converters it registers, the image
// cache's share of memory, the type the first bytes show, whether a request
// still wants its data, and the image about: pages. The image library
// installs its functions at start-up (image/imgstream.cpp); until then each
// slot says it is missing and answers nothing. See
// runtime/frontend/feservice.h for the pattern.
#pragma once

#include <cstdint>

struct NetStream;
struct URLRecord;
struct ViewContext;

struct NET_ImageOps {
  // IMG_ImageConverter: documents shown as images and image loads.
  NetStream* (*imageConverter)(int32_t format, void* closure, URLRecord* record, ViewContext* context);
  // IMG_InternalImageConverter: layout's internal image loads (closure: 1
  // GIF, 2 XBM, 3 JPEG, 5 PNG, 0 any).
  NetStream* (*internalImageConverter)(int32_t format, void* closure, URLRecord* record, ViewContext* context);
  // IMG_SetCacheSize.
  void (*setCacheSize)(int32_t limit);
  // IMG_SniffImageType: the image type the first bytes show, else the guess.
  int32_t (*sniffImageType)(int32_t guess, const uint8_t* bytes, int32_t length);
  // IMG_RequestWantsData.
  bool (*requestWantsData)(URLRecord* record);
  // IMG_ImageInfoPage: a new text, or null when the image is not cached.
  char* (*imageInfoPage)(const char* url);
  // IMG_CacheInfoPage: the image-cache listing as the record's load.
  int (*cacheInfoPage)(int32_t format, URLRecord* record, ViewContext* context);
};

// Installs the non-null slots of ops (start-up only).
void NET_InstallImageOps(const NET_ImageOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void NET_ResetImageOps();
// The slots as installed now; the network library calls through them.
const NET_ImageOps& NET_Image();
