// Layout's table for scripting: without layout no document, no object and
// no lock; each call names its slot.
#include <gtest/gtest.h>
#include "runtime/frontend/tests/fetest.h"

#include "docscript/lklayout.h"
#include "runtime/viewcontext.h"

namespace {

// Puts the layout table into its state without layout, then calls its slots one by one and checks
// what each returns and which name it reports. The table in force is copied first and installed
// again at the end, so the test leaves the process as it found it. Between those two steps the
// calls go through one reference to the table, with small dummy arguments that live in the test
// body. The order matters: a copy taken after the reset would hold the emptied table, and the last
// line would then restore nothing.
TEST(LayoutTable, EachSlotAnswersNothingAndNamesItself) {
  // A copy by value, not a reference, so the reset on the next line can't change what is put back
  // at the end.
  LkLayoutOps saved = lk_Layout();
  lk_ResetLayoutOps();
  // Bound after the reset, and by reference, so the lambdas below read the table that the reset
  // left behind.
  const LkLayoutOps& l = lk_Layout();
  ViewContext context{};
  uint8_t rgb[3] = {1, 2, 3};
  // Stays null for the slots that take an item by value, such as selectText. Slots that report an
  // item get its address instead, as querySelectionEnds does for both ends.
  LO_Item* item = nullptr;
  int32_t number = 0;
  void* layer = nullptr;
  LO_ScriptLayerView view{};
  // Each case pairs a slot's expected name with a lambda that is true when the answer is the empty
  // one. Slots with a result are compared with null, false or 0, except documentWidth and
  // documentHeight, which must give -1. Slots without a result use the comma operator, as in
  // "call(), true", so for them the test rests on the reported name alone. A new slot in the table
  // needs a case here to be covered.
  fetest::ExpectEveryCaseMissing(
      "docscript/lklayout.cpp",
      {
          {"LO_AcquireLayoutLock", [&] { return l.acquireLayoutLock(), true; }},
          {"LO_ReleaseLayoutLock", [&] { return l.releaseLayoutLock(), true; }},
          {"LO_ScriptDone", [&] { return l.scriptDone(&context, 1), true; }},
          {"LO_PageBeingParsed", [&] { return !l.pageBeingParsed(&context); }},
          {"LO_DestroyDocumentLayout", [&] { return l.destroyDocumentLayout(&context), true; }},
          {"LO_LookupPageState", [&] { return !l.lookupPageState(1); }},
          {"LO_DocumentWidth", [&] { return l.documentWidth(nullptr) == -1; }},
          {"LO_DocumentHeight", [&] { return l.documentHeight(nullptr) == -1; }},
          {"LO_SetDocumentSize", [&] { return l.setDocumentSize(&context, 1, 1), true; }},
          {"LO_GetDocumentColor", [&] { return !l.getDocumentColor(&context, 1, rgb); }},
          {"LO_SetDocumentColor", [&] { return l.setDocumentColor(&context, 1, rgb), true; }},
          {"LO_ParseColorString", [&] { return !l.parseColorString("red", &rgb[0], &rgb[1], &rgb[2]); }},
          {"LO_HitTestElement", [&] { return !l.hitTestElement(&context, 1, 1, nullptr); }},
          {"LO_ElementAnchor", [&] { return !l.elementAnchor(nullptr); }},
          {"LO_CopySelectedText", [&] { return !l.copySelectedText(&context); }},
          {"LO_QuerySelectionEnds",
           [&] { return l.querySelectionEnds(&context, &item, &item, &number, &number, &layer), true; }},
          {"LO_FindText", [&] { return !l.findText(&context, "red", &item, &number, &item, &number, true, true); }},
          {"LO_SelectText", [&] { return l.selectText(&context, item, 1, item, 1, &number, &number), true; }},
          {"LO_BindStyleRules", [&] { return l.bindStyleRules(&context, nullptr, nullptr, nullptr), true; }},
          {"LO_ViewNamedAnchor", [&] { return !l.viewNamedAnchor(nullptr, nullptr); }},
          {"LO_FormOfElement", [&] { return !l.formOfElement(&context, nullptr); }},
          {"LO_ResetFormFields", [&] { return l.resetFormFields(&context, nullptr), true; }},
          {"LO_TagAttribute", [&] { return !l.tagAttribute(nullptr, "href"); }},
          {"LO_FormById", [&] { return !l.formById(&context, 1, 1); }},
          {"LO_FormElementByIndex", [&] { return !l.formElementByIndex(nullptr, 1); }},
          {"LO_ImageByIndex", [&] { return !l.imageByIndex(&context, 1, 1); }},
          {"LO_LinkByIndex", [&] { return !l.linkByIndex(&context, 1, 1); }},
          {"LO_NamedAnchorByIndex", [&] { return !l.namedAnchorByIndex(&context, 1, 1); }},
          {"LO_AppletByIndex", [&] { return !l.appletByIndex(&context, 1, 1); }},
          {"LO_EmbedByIndex", [&] { return !l.embedByIndex(&context, 1, 1); }},
          {"LO_ReflectAllForms", [&] { return l.reflectAllForms(&context, 1) == 0; }},
          {"LO_ReflectAllFormElements", [&] { return l.reflectAllFormElements(&context, nullptr) == 0; }},
          {"LO_ReflectAllImages", [&] { return l.reflectAllImages(&context, 1) == 0; }},
          {"LO_ReflectAllLinks", [&] { return l.reflectAllLinks(&context, 1) == 0; }},
          {"LO_ReflectAllNamedAnchors", [&] { return l.reflectAllNamedAnchors(&context, 1) == 0; }},
          {"LO_ReflectAllApplets", [&] { return l.reflectAllApplets(&context, 1) == 0; }},
          {"LO_ReflectAllEmbeds", [&] { return l.reflectAllEmbeds(&context, 1) == 0; }},
          {"LO_CompositorValue", [&] { return l.compositorValue(&context, 1) == 0; }},
          {"LO_SetCompositorValue", [&] { return l.setCompositorValue(&context, 1, 1), true; }},
          {"LO_ViewScriptLayer", [&] { return !l.viewScriptLayer(&context, 1, &view); }},
          {"LO_ScriptLayerCount", [&] { return l.scriptLayerCount(&context, 0) == 0; }},
          {"LO_ScriptLayerAt", [&] { return l.scriptLayerAt(&context, 0, 0) == 0; }},
          {"LO_ScriptLayerNamed", [&] { return l.scriptLayerNamed(&context, 0, "a") == 0; }},
          {"LO_ChangeScriptLayer", [&] { return !l.changeScriptLayer(&context, 1, LO_LAYER_MOVE_TO, 1, 1); }},
          {"LO_ScriptObjectOfLayerId", [&] { return !l.scriptObjectOfLayerId(&context, 1); }},
          {"LO_SetScriptObjectOfLayerId", [&] { return l.setScriptObjectOfLayerId(&context, 1, nullptr), true; }},
          {"LO_NewScriptLayer", [&] { return l.newScriptLayer(&context, 100, 0) == 0; }},
          {"LO_LoadLayerSource", [&] { return !l.loadLayerSource(&context, 1, "http://a/", nullptr, 100); }},
      });
  // The table is shared by the whole process, so without this any later test that relies on
  // installed layout calls would meet the emptied slots.
  lk_InstallLayoutOps(saved);
}

}  // namespace
