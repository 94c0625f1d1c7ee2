// Interim image library: the real subsystem decodes images for image
// requests that own their URL records. Until it exists there is no image
// request, so none wants data. Weak, so the real definitions replace these.
#include "image/imgnet.h"

__attribute__((weak)) bool IMG_RequestWantsData(URLRecord*) { return false; }
