// The document tips' tracker, alone in its file so that the tips can
// install it without taking the rest of the document view's event code.
#include "xview/xvevent.h"

fe_DocumentTipTracker fe_documentTipTracker = nullptr;
