// What document scripting asks of layout beside it: the layout lock, the
// end of a script block, a window's document (its size, colours, selection
// and find, style rules, teardown) and layout's objects for scripts. Layout
// calls scripting and links it, so scripting reaches layout only through
// this table: layout installs its functions (LO_InstallScriptLayoutOps, in
// layout/loscriptops.cpp); until then each slot says it is missing and
// answers nothing. See runtime/frontend/feservice.h for the pattern.
//
// The slots take layout's functions of the same name (layout/loscript.h
// says what each does).
#pragma once

#include <cstdint>

// Layout's types for scripts (LO_NamedAnchorView, LO_CompositorValueKind,
// LO_ScriptLayerView).
#include "layout/loscript.h"
#include "layout/loscriptlayer.h"

struct LkLayoutOps {
  // LO_AcquireLayoutLock, LO_ReleaseLayoutLock.
  void (*acquireLayoutLock)();
  void (*releaseLayoutLock)();
  // LO_ScriptDone, LO_PageBeingParsed, LO_DestroyDocumentLayout.
  void (*scriptDone)(ViewContext* context, int ran);
  bool (*pageBeingParsed)(ViewContext* context);
  void (*destroyDocumentLayout)(ViewContext* context);
  // LO_LookupPageState, LO_DocumentWidth, LO_DocumentHeight, LO_SetDocumentSize.
  LO_PageState* (*lookupPageState)(int32_t documentId);
  int32_t (*documentWidth)(LO_PageState* state);
  int32_t (*documentHeight)(LO_PageState* state);
  void (*setDocumentSize)(ViewContext* context, int32_t width, int32_t height);
  // LO_GetDocumentColor, LO_SetDocumentColor, LO_ParseColorString.
  bool (*getDocumentColor)(ViewContext* context, int kind, uint8_t rgb[3]);
  void (*setDocumentColor)(ViewContext* context, int kind, const uint8_t* rgb);
  bool (*parseColorString)(const char* text, uint8_t* red, uint8_t* green, uint8_t* blue);
  // LO_HitTestElement, LO_ElementAnchor, LO_CopySelectedText.
  LO_Item* (*hitTestElement)(ViewContext* context, int32_t x, int32_t y, void* layer);
  LO_LinkRecord* (*elementAnchor)(const LO_Item* element);
  char* (*copySelectedText)(ViewContext* context);
  // LO_QuerySelectionEnds, LO_FindText, LO_SelectText.
  void (*querySelectionEnds)(ViewContext* context, LO_Item** start, LO_Item** end, int32_t* startOffset,
                             int32_t* endOffset, void** layer);
  bool (*findText)(ViewContext* context, const char* pattern, LO_Item** startElement, int32_t* startOffset,
                   LO_Item** endElement, int32_t* endOffset, bool caseSensitive, bool forward);
  void (*selectText)(ViewContext* context, LO_Item* startElement, int32_t startOffset, LO_Item* endElement,
                     int32_t endOffset, int32_t* x, int32_t* y);
  // LO_BindStyleRules.
  void (*bindStyleRules)(ViewContext* context, JSS_Table* tags, JSS_Table* classes, JSS_Table* ids);
  // LO_ViewNamedAnchor, LO_FormOfElement, LO_ResetFormFields, LO_TagAttribute.
  bool (*viewNamedAnchor)(LO_NamedAnchor* anchor, LO_NamedAnchorView* view);
  LO_FormRecord* (*formOfElement)(ViewContext* context, LO_Item* element);
  void (*resetFormFields)(ViewContext* context, LO_Item* element);
  char* (*tagAttribute)(const PARSE_Tag* tag, const char* name);
  // LO_FormById, LO_FormElementByIndex and the other objects by index.
  LO_FormRecord* (*formById)(ViewContext* context, int32_t layerId, int32_t number);
  LO_Item* (*formElementByIndex)(LO_FormRecord* form, int32_t index);
  LO_Item* (*imageByIndex)(ViewContext* context, int32_t layerId, int32_t index);
  LO_LinkRecord* (*linkByIndex)(ViewContext* context, int32_t layerId, int32_t index);
  LO_NamedAnchor* (*namedAnchorByIndex)(ViewContext* context, int32_t layerId, int32_t index);
  LO_Item* (*appletByIndex)(ViewContext* context, int32_t layerId, int32_t index);
  LO_Item* (*embedByIndex)(ViewContext* context, int32_t layerId, int32_t index);
  // LO_ReflectAllForms and the other lists' reflect-all calls.
  int32_t (*reflectAllForms)(ViewContext* context, int32_t layerId);
  int32_t (*reflectAllFormElements)(ViewContext* context, LO_FormRecord* form);
  int32_t (*reflectAllImages)(ViewContext* context, int32_t layerId);
  int32_t (*reflectAllLinks)(ViewContext* context, int32_t layerId);
  int32_t (*reflectAllNamedAnchors)(ViewContext* context, int32_t layerId);
  int32_t (*reflectAllApplets)(ViewContext* context, int32_t layerId);
  int32_t (*reflectAllEmbeds)(ViewContext* context, int32_t layerId);
  // LO_CompositorValue, LO_SetCompositorValue.
  int32_t (*compositorValue)(ViewContext* context, int kind);
  void (*setCompositorValue)(ViewContext* context, int kind, int32_t value);
  // LO_ViewScriptLayer, LO_ScriptLayerCount, LO_ScriptLayerAt,
  // LO_ScriptLayerNamed, LO_ChangeScriptLayer (layout/loscriptlayer.h).
  bool (*viewScriptLayer)(ViewContext* context, int32_t layerId, LO_ScriptLayerView* view);
  int32_t (*scriptLayerCount)(ViewContext* context, int32_t parentId);
  int32_t (*scriptLayerAt)(ViewContext* context, int32_t parentId, int32_t index);
  int32_t (*scriptLayerNamed)(ViewContext* context, int32_t parentId, const char* name);
  bool (*changeScriptLayer)(ViewContext* context, int32_t layerId, int change, int32_t a, int32_t b);
  // LO_ScriptObjectOfLayerId, LO_SetScriptObjectOfLayerId (layout/loblock.h).
  void* (*scriptObjectOfLayerId)(ViewContext* context, int32_t layerId);
  void (*setScriptObjectOfLayerId)(ViewContext* context, int32_t layerId, void* object);
  // LO_NewScriptLayer, LO_LoadLayerSource (layout/loblock.h), on the
  // browser thread.
  int32_t (*newScriptLayer)(ViewContext* context, int32_t width, int32_t parentId);
  bool (*loadLayerSource)(ViewContext* context, int32_t layerId, const char* address, const char* referrer,
                          int32_t width);
  // LO_LoadScriptImage, LO_ReleaseScriptImage (layout/layout.h), on the
  // browser thread under the layout lock.
  bool (*loadScriptImage)(ViewContext* context, LO_Item* element, const char* address);
  void (*releaseScriptImage)(LO_Item* element);
  // LO_PrepareLayerLoad (layout/loblock.h), on the browser thread.
  bool (*prepareLayerLoad)(ViewContext* context, int32_t layerId, const char* source, int32_t width);
  // LO_ScriptLayerBackdropURL (under the layout lock), LO_SetScriptLayerBackdrop
  // (on the browser thread) (layout/loscriptlayer.h).
  const char* (*layerBackdropURL)(ViewContext* context, int32_t layerId);
  bool (*setLayerBackdrop)(ViewContext* context, int32_t layerId, const char* address);
  // LO_PageStateOfContext, LO_PageIsRebuild (layout/loscript.h), under the
  // layout lock.
  LO_PageState* (*pageStateOfContext)(ViewContext* context);
  bool (*pageIsRebuild)(const LO_PageState* page);
  // LO_SetEchoStream (layout/loscript.h), on the browser thread.
  void (*setEchoStream)(ViewContext* context, NetStream* stream);
};

// Installs the non-null slots of ops (start-up only).
void lk_InstallLayoutOps(const LkLayoutOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void lk_ResetLayoutOps();

namespace lk {
// The live table; read it through lk_Layout().
extern constinit LkLayoutOps layoutOps;
}  // namespace lk

// The slots as installed now: a call through one is a plain indirect call
// (the lock is taken around most of scripting's reads of a document).
inline const LkLayoutOps& lk_Layout() { return lk::layoutOps; }
