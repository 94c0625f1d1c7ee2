// The document's style objects: document.tags, document.classes,
// document.ids and the function contextual. Assigning to a property of a
// member (document.tags.P.color = "red") makes a style rule that the style
// stack applies to the elements layout enters later.
#pragma once

#include "docscript/stystack.h"

struct ScriptContext;
struct ScriptObject;

// The rule tables behind the three objects; the objects own them and free
// them when they are finalized.
struct JSS_StyleRules {
  JSS_Table* tags;
  JSS_Table* classes;
  JSS_Table* ids;
};

// Defines tags, classes, ids and contextual on the document object; false
// (out of memory reported) when they could not be made.
bool lk_DefineStyleObjects(ScriptContext* cx, ScriptObject* document, JSS_StyleRules* rules);
