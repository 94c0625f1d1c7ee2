// Layout positions as the HTML editor sees them: the first element of a
// line tied to an editor element, and one caret step forward or back
// translated to (editor element, offset). Kept apart from the caret code so
// a program that brings its own versions links without these.
#include "layout/lointernal.h"

namespace {

bool Editable(ViewContext* context, const LO_Item* e) {
  if (!e || !e->any.editorElement) return false;
  switch (e->type) {
    case LO_TEXT:
    case LO_LINEFEED:
    case LO_HRULE:
    case LO_IMAGE:
    case LO_FORM_ELE: return true;
    default: (void)context; return false;
  }
}

bool ToEditor(ViewContext* context, LO_Item* element, int32_t offset, bool forward, void** editElement,
              int32_t* editOffset) {
  LO_Position p{element, offset};
  LO_Position q;
  if (!LO_StepCaretPosition(context, p, forward, &q)) return false;
  // Stops without an editor element are passed, in the direction of travel.
  for (int guard = 0; !q.element->any.editorElement && guard < 100000; ++guard)
    if (!LO_StepCaretPosition(context, q, forward, &q)) return false;
  if (!q.element->any.editorElement) return false;
  if (editElement) *editElement = q.element->any.editorElement;
  if (editOffset) *editOffset = q.element->any.editorOffset + q.offset;
  return true;
}

}  // namespace

LO_Item* LO_EditElementOfLineAt(ViewContext* context, int32_t x, int32_t y, int32_t* lineIndex) {
  if (lineIndex) *lineIndex = 0;
  LO_DocState* state = LO_MainDocState(context);
  if (!state || state->lineCount < 2) return nullptr;
  int32_t line = LO_LineIndexAt(state, x, y);
  if (line < 0 || line > state->lineCount - 2) return nullptr;
  if (lineIndex) *lineIndex = line;
  // From the line's start on, into the lines after it.
  for (LO_Item* e = state->lineIndex[line]; e; e = e->any.next)
    if (Editable(context, e)) return e;
  for (LO_Item* e = state->lineHead; e; e = e->any.next)
    if (Editable(context, e)) return e;
  return nullptr;
}

bool LO_NextEditPosition(ViewContext* context, LO_Item* element, int32_t offset, void** editElement,
                         int32_t* editOffset) {
  return element && ToEditor(context, element, offset, true, editElement, editOffset);
}

bool LO_PreviousEditPosition(ViewContext* context, LO_Item* element, int32_t offset, void** editElement,
                             int32_t* editOffset) {
  return element && ToEditor(context, element, offset, false, editElement, editOffset);
}
