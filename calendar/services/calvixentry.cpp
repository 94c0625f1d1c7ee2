// Form entry points. Forms are not built yet: CalvixNewForm keeps the
// data-directory flag and answers null, so the MIME library shows no page
// for a calendar part.
#include "calendar/services/calvixentry.h"

CalvixForm* CalvixNewForm(const char*, int dataDirectoryFound) {
  CalvixSetDataDirectoryFound(dataDirectoryFound);
  return nullptr;
}

char* CalvixFormHTML(CalvixForm*) { return nullptr; }

void CalvixSubmitSummary(void*, const char*, void*) {}
void CalvixSubmitDetail(void*, const char*, void*) {}
void CalvixReleaseForm(CalvixForm*) {}
