/*
 * Joins the banner into one static literal, dated when this file was last compiled.
 */
#include "shell/version.h"

const char* fe_VersionBanner() {
  return "Corvanis " FE_VERSION_TEXT " (X11; Linux x86_64), built " __DATE__ ", by the corvanis developers";
}
