// The image table: without the image library no image stream, page or
// sniffed type; each call names its slot.
#include <gtest/gtest.h>
#include "runtime/frontend/tests/fetest.h"

#include "net/netimage.h"

namespace {

// Empties the global image table, calls its slots through the table's members to check each
// fallback answer, and then puts the old slots back.
TEST(ImageTable, EachSlotAnswersNothingAndNamesItself) {
  NET_ImageOps saved = NET_Image();
  NET_ResetImageOps();
  const NET_ImageOps& i = NET_Image();
  // These six bytes are a real GIF signature, yet the sniff case passes type 7 and wants 7 back:
  // with no sniffer the caller's type stands.
  const uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a'};
  fetest::ExpectEveryCaseMissing(
      "net/netimage.cpp",
      {
          {"IMG_ImageConverter", [&] { return !i.imageConverter(1, nullptr, nullptr, nullptr); }},
          {"IMG_InternalImageConverter", [&] { return !i.internalImageConverter(1, nullptr, nullptr, nullptr); }},
          {"IMG_SetCacheSize", [&] { return i.setCacheSize(1), true; }},
          {"IMG_SniffImageType", [&] { return i.sniffImageType(7, gif, sizeof gif) == 7; }},
          {"IMG_RequestWantsData", [&] { return !i.requestWantsData(nullptr); }},
          {"IMG_ImageInfoPage", [&] { return !i.imageInfoPage("http://h/a.gif"); }},
          {"IMG_CacheInfoPage", [&] { return i.cacheInfoPage(1, nullptr, nullptr) < 0; }},
      });
  // There is no fixture here, so this line must stay last for later tests to find the old slots.
  NET_InstallImageOps(saved);
}

}  // namespace
