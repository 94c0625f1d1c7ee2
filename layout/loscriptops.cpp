// Layout's functions in document scripting's table (docscript/lklayout.h).
// On their own: a binary takes them only by naming the installer (the
// program's start-up, tests/support/script_layout_ops.cpp).
#include "docscript/lklayout.h"
#include "layout/layout.h"
#include "layout/loblock.h"
#include "layout/loscript.h"
#include "layout/loscriptlayer.h"

// Hands document scripting one table of function pointers, through which it can call layout
// without naming these functions itself. It builds the table as a temporary and passes it in a
// single call, so the whole set is installed together. Scripting code that goes through the table
// needs this to have run first.
void LO_InstallScriptLayoutOps() {
  // The list is positional: each entry must stand where the table in docscript/lklayout.h declares
  // it, and a new function goes into both at the same place. The compiler catches a swap only when
  // the signatures differ. LO_CompositorValue and LO_ScriptLayerCount, for instance, both take a
  // context and an integer and return an int32_t, so where int32_t is int, exchanging them would
  // still compile and scripts would get the wrong answers.
  lk_InstallLayoutOps({LO_AcquireLayoutLock,
                       LO_ReleaseLayoutLock,
                       LO_ScriptDone,
                       LO_PageBeingParsed,
                       LO_DestroyDocumentLayout,
                       LO_LookupPageState,
                       LO_DocumentWidth,
                       LO_DocumentHeight,
                       LO_SetDocumentSize,
                       LO_GetDocumentColor,
                       LO_SetDocumentColor,
                       LO_ParseColorString,
                       LO_HitTestElement,
                       LO_ElementAnchor,
                       LO_CopySelectedText,
                       LO_QuerySelectionEnds,
                       LO_FindText,
                       LO_SelectText,
                       LO_BindStyleRules,
                       LO_ViewNamedAnchor,
                       LO_FormOfElement,
                       LO_ResetFormFields,
                       LO_TagAttribute,
                       LO_FormById,
                       LO_FormElementByIndex,
                       LO_ImageByIndex,
                       LO_LinkByIndex,
                       LO_NamedAnchorByIndex,
                       LO_AppletByIndex,
                       LO_EmbedByIndex,
                       LO_ReflectAllForms,
                       LO_ReflectAllFormElements,
                       LO_ReflectAllImages,
                       LO_ReflectAllLinks,
                       LO_ReflectAllNamedAnchors,
                       LO_ReflectAllApplets,
                       LO_ReflectAllEmbeds,
                       LO_CompositorValue,
                       LO_SetCompositorValue,
                       LO_ViewScriptLayer,
                       LO_ScriptLayerCount,
                       LO_ScriptLayerAt,
                       LO_ScriptLayerNamed,
                       LO_ChangeScriptLayer,
                       LO_ScriptObjectOfLayerId,
                       LO_SetScriptObjectOfLayerId,
                       LO_NewScriptLayer,
                       LO_LoadLayerSource,
                       LO_LoadScriptImage,
                       LO_ReleaseScriptImage,
                       LO_PrepareLayerLoad,
                       LO_ScriptLayerBackdropURL,
                       LO_SetScriptLayerBackdrop});
}
