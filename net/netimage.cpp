// The defaults of the image table: each reports its name and answers
// nothing (no stream, no page, the caller's own guess), never an image.
#include "net/netimage.h"

#include "net/neterror.h"
#include "runtime/frontend/feservice.h"

namespace {

NetStream* DefaultImageConverter(int32_t, void*, URLRecord*, ViewContext*) {
  FE_ReportMissingSlot("IMG_ImageConverter");
  return nullptr;
}
NetStream* DefaultInternalImageConverter(int32_t, void*, URLRecord*, ViewContext*) {
  FE_ReportMissingSlot("IMG_InternalImageConverter");
  return nullptr;
}
void DefaultSetCacheSize(int32_t) { FE_ReportMissingSlot("IMG_SetCacheSize"); }
int32_t DefaultSniffImageType(int32_t guess, const uint8_t*, int32_t) {
  FE_ReportMissingSlot("IMG_SniffImageType");
  return guess;
}
bool DefaultRequestWantsData(URLRecord*) {
  FE_ReportMissingSlot("IMG_RequestWantsData");
  return false;
}
char* DefaultImageInfoPage(const char*) {
  FE_ReportMissingSlot("IMG_ImageInfoPage");
  return nullptr;
}
int DefaultCacheInfoPage(int32_t, URLRecord*, ViewContext*) {
  FE_ReportMissingSlot("IMG_CacheInfoPage");
  return NET_NO_DATA_CONVERTER;
}

constexpr NET_ImageOps kDefaults{DefaultImageConverter, DefaultInternalImageConverter, DefaultSetCacheSize,
                                 DefaultSniffImageType, DefaultRequestWantsData,       DefaultImageInfoPage,
                                 DefaultCacheInfoPage};
constinit NET_ImageOps g_ops = kDefaults;

const char* const kSlotNames[] = {"IMG_ImageConverter", "IMG_InternalImageConverter", "IMG_SetCacheSize",
                                  "IMG_SniffImageType", "IMG_RequestWantsData",       "IMG_ImageInfoPage",
                                  "IMG_CacheInfoPage"};
FE_ServiceRecord g_record("NET_ImageOps", "net/netimage.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

void NET_InstallImageOps(const NET_ImageOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
void NET_ResetImageOps() { g_ops = kDefaults; }
const NET_ImageOps& NET_Image() { return g_ops; }
