// Form entry points: the MIME library makes a form per text/calendar part,
// takes its summary page and releases it; the page's action URL calls the
// form back through the two submit functions.
#include "calendar/services/calvixentry.h"

#include <new>

#include "calendar/services/calvixform.h"

CalvixForm* CalvixNewForm(const char* calendarText, int dataDirectoryFound) {
  CalvixSetDataDirectoryFound(dataDirectoryFound);
  return new (std::nothrow) CalvixForm(calendarText, CalvixHost());
}

char* CalvixFormHTML(CalvixForm* form) {
  if (!form) return nullptr;
  form->parse();
  return form->getHTML(false, nullptr);
}

void CalvixSubmitSummary(void* form, const char* url, void*) {
  if (form && url) static_cast<CalvixForm*>(form)->submit(url);
}

void CalvixSubmitDetail(void* form, const char* url, void*) {
  if (form && url) static_cast<CalvixForm*>(form)->submit(url);
}

void CalvixReleaseForm(CalvixForm* form) {
  if (form) form->release();
}
