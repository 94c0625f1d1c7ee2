// Interim image library: the real subsystem decodes images for image
// requests that own their URL records. Until it exists there is no image
// request, so none wants data. Weak, so the real definitions replace these.
#include "image/imgnet.h"

__attribute__((weak)) bool IMG_RequestWantsData(URLRecord*) { return false; }

// No decoders yet: an image document gets no stream (the load fails with
// the no-converter error).
__attribute__((weak)) NetStream* IMG_ImageConverter(OutputFormat, void*, URLRecord*, ViewContext*) { return nullptr; }
__attribute__((weak)) NetStream* IMG_InternalImageConverter(OutputFormat, void*, URLRecord*, ViewContext*) {
  return nullptr;
}
