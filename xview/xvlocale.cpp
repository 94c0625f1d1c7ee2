// Collation and the locale name.
#include "xview/xvlocale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "runtime/xp_str.h"

namespace {

int (*gCollate)(const char*, const char*) = strcoll;

}  // namespace

void fe_PickCollation() {
  int upper = strcoll("A", "B"), lower = strcoll("a", "B");
  // A locale that sorts capitals apart from small letters (or cannot tell
  // A from B) sorts without regard to case instead.
  if ((upper < 0 && lower >= 0) || (upper > 0 && lower <= 0) || upper == 0) gCollate = XP_CompareNoCase;
  else gCollate = strcoll;
}

int fe_CollateStrings(const char* a, const char* b) { return gCollate(a ? a : "", b ? b : ""); }

char* fe_LocaleName() {
  const char* name = setlocale(LC_CTYPE, nullptr);
  return strdup(name && *name ? name : "C");
}
