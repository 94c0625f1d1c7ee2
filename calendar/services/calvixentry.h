// Entry points of the calendar library, in the order the MIME library calls
// them: CalvixInitialize (calendar/services/util/calvixhost.h) once per
// process, then CalvixNewForm, CalvixFormHTML and CalvixReleaseForm for each
// text/calendar part. Texts crossing this boundary are malloc'd and freed by
// the receiver.
#pragma once

#include "calendar/services/util/calvixhost.h"

class CalvixForm;

extern "C" {

// A form with one reference over `calendarText` (not copied), or null.
CalvixForm* CalvixNewForm(const char* calendarText, int dataDirectoryFound);
// The summary page as a new malloc'd text, or null.
char* CalvixFormHTML(CalvixForm* form);
// The actions the page generator registers for the summary page and the
// More Details window.
void CalvixSubmitSummary(void* form, const char* url, void* urlRecord);
void CalvixSubmitDetail(void* form, const char* url, void* urlRecord);
void CalvixReleaseForm(CalvixForm* form);

}  // extern "C"
