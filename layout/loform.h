// Layout's forms as the front end and scripting see them: the form records
// of a page, the submission built from a form, reset, radio groups and the
// collection of widget values.
#pragma once

#include <cstdint>

#include "layout/layout.h"
#include "layout/lonet.h"

struct ViewContext;
struct LO_PageState;
struct LO_FormValueList;

// One per FORM of the page, newest first.
struct LO_FormRecord {
  int32_t number;  // 1-based, in order of appearance
  char* action;    // absolute
  char* encoding;  // ENCTYPE as given, or null
  char* target;    // window name, or null
  int32_t method;  // 0 GET, 1 POST
  int32_t elementCount, elementCapacity;
  LO_Item** elements;  // in document order
  LO_FormRecord* next;
  char* name;
  void* scriptObject;
  int32_t layerId;  // the positioned block it was laid out in, 0 the document
};

// The name/value pairs a submission sends, as the network library writes
// them into a request; the caller frees it with LO_FreeSubmission.
using LO_SubmitPairs = LO_FormSubmitData;

// The submission of the element's form, the element being the one that
// was activated (its own pair is sent only for submit, reset and push
// buttons); null when the form is missing or a copy failed.
LO_SubmitPairs* LO_BuildSubmission(ViewContext* context, LO_Item* element);
// The same for an image button clicked at (x, y): its ".x" and ".y" pairs
// (or "x" and "y" without a name) follow the form's pairs.
LO_SubmitPairs* LO_BuildImageSubmission(ViewContext* context, LO_Item* image, int32_t x, int32_t y);
void LO_FreeSubmission(LO_SubmitPairs* pairs);
// Turns the radio on and the others of its group (same name, exactly) off;
// the one on before (the element itself when none was), or null for a
// radio without a name.
LO_Item* LO_RadioTurnedOn(ViewContext* context, LO_Item* element);
// Reads every widget's value into the page's form data (destroying the
// widgets with the flag) and returns the page's form-data list.
LO_FormValueList* LO_CollectPageFormValues(ViewContext* context, LO_PageState* page, int destroy);
LO_FormValueList* LO_CollectFormValues(ViewContext* context);
// The same for the forms laid out in one positioned block.
void LO_CollectLayerFormValues(ViewContext* context, int32_t layerId, int destroy);
// A print job's request takes copies of the saved form values (no widget
// data) unless it has some already; nothing when a copy fails.
struct URLRecord;
void LO_CopyFormStateForPrint(LO_FormValueList* saved, ViewContext* printContext, URLRecord* url);
// Room for one more option; false without memory (the count stays).
bool LO_GrowOptionArray(LO_SelectValue* select);
// Records in the page's form-data list.
int32_t LO_FormFieldCount(ViewContext* context);
