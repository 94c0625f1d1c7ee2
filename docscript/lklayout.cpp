// The defaults of layout's table for scripting: each reports its name and
// answers nothing (no document, no lock taken, no object, nothing found,
// sizes unknown), never a laid-out document.
#include "docscript/lklayout.h"

#include "runtime/frontend/feservice.h"

namespace {

void DefaultAcquireLayoutLock() { FE_ReportMissingSlot("LO_AcquireLayoutLock"); }
// Pairs with the default acquire: that one takes nothing, so there is nothing to give back here.
// Layout should install both lock slots together, since a real acquire followed by this release
// would leave the lock held.
void DefaultReleaseLayoutLock() { FE_ReportMissingSlot("LO_ReleaseLayoutLock"); }
void DefaultScriptDone(ViewContext*, int) { FE_ReportMissingSlot("LO_ScriptDone"); }
// False reads as "not being parsed", so a caller that waits for parsing to end does not wait on a
// layout that isn't installed.
bool DefaultPageBeingParsed(ViewContext*) {
  FE_ReportMissingSlot("LO_PageBeingParsed");
  return false;
}
void DefaultDestroyDocumentLayout(ViewContext*) { FE_ReportMissingSlot("LO_DestroyDocumentLayout"); }
// The null returned here may be passed straight on to the width and height defaults, which don't
// look at their argument.
LO_PageState* DefaultLookupPageState(int32_t) {
  FE_ReportMissingSlot("LO_LookupPageState");
  return nullptr;
}
// Minus one rather than zero keeps an unknown width apart from a document that really is 0 wide.
// Callers must test for it before doing arithmetic: centring in a 600 wide window would otherwise
// compute (600 - -1) / 2 = 300 as if the size were known.
int32_t DefaultDocumentWidth(LO_PageState*) {
  FE_ReportMissingSlot("LO_DocumentWidth");
  return -1;
}
int32_t DefaultDocumentHeight(LO_PageState*) {
  FE_ReportMissingSlot("LO_DocumentHeight");
  return -1;
}
void DefaultSetDocumentSize(ViewContext*, int32_t, int32_t) { FE_ReportMissingSlot("LO_SetDocumentSize"); }
// The three colour bytes are left unwritten, so a caller may use them only after a true answer.
bool DefaultGetDocumentColor(ViewContext*, int, uint8_t*) {
  FE_ReportMissingSlot("LO_GetDocumentColor");
  return false;
}
void DefaultSetDocumentColor(ViewContext*, int, const uint8_t*) { FE_ReportMissingSlot("LO_SetDocumentColor"); }
// False is the same answer for any text, even a well-formed colour, and red, green and blue keep
// whatever the caller had in them.
bool DefaultParseColorString(const char*, uint8_t*, uint8_t*, uint8_t*) {
  FE_ReportMissingSlot("LO_ParseColorString");
  return false;
}
LO_Item* DefaultHitTestElement(ViewContext*, int32_t, int32_t, void*) {
  FE_ReportMissingSlot("LO_HitTestElement");
  return nullptr;
}
LO_LinkRecord* DefaultElementAnchor(const LO_Item*) {
  FE_ReportMissingSlot("LO_ElementAnchor");
  return nullptr;
}
// Null, not an empty string, so callers must check the pointer before reading or measuring the
// text.
char* DefaultCopySelectedText(ViewContext*) {
  FE_ReportMissingSlot("LO_CopySelectedText");
  return nullptr;
}
// There is no return value to signal failure, and none of the five out parameters is written. A
// caller has to set its element pointers to null and its offsets to zero before the call, or it
// would go on to read uninitialised variables.
void DefaultQuerySelectionEnds(ViewContext*, LO_Item**, LO_Item**, int32_t*, int32_t*, void**) {
  FE_ReportMissingSlot("LO_QuerySelectionEnds");
}
// The start and end out parameters stay as the caller left them, so after false they must not be
// taken for a match.
bool DefaultFindText(ViewContext*, const char*, LO_Item**, int32_t*, LO_Item**, int32_t*, bool, bool) {
  FE_ReportMissingSlot("LO_FindText");
  return false;
}
// The last two parameters are out positions that this default leaves untouched. With no return
// value either, a caller that scrolls to x and y needs starting values of its own.
void DefaultSelectText(ViewContext*, LO_Item*, int32_t, LO_Item*, int32_t, int32_t*, int32_t*) {
  FE_ReportMissingSlot("LO_SelectText");
}
void DefaultBindStyleRules(ViewContext*, JSS_Table*, JSS_Table*, JSS_Table*) {
  FE_ReportMissingSlot("LO_BindStyleRules");
}
// The view is not filled in, so its fields mean nothing unless the answer is true.
bool DefaultViewNamedAnchor(LO_NamedAnchor*, LO_NamedAnchorView*) {
  FE_ReportMissingSlot("LO_ViewNamedAnchor");
  return false;
}
LO_FormRecord* DefaultFormOfElement(ViewContext*, LO_Item*) {
  FE_ReportMissingSlot("LO_FormOfElement");
  return nullptr;
}
void DefaultResetFormFields(ViewContext*, LO_Item*) { FE_ReportMissingSlot("LO_ResetFormFields"); }
char* DefaultTagAttribute(const PARSE_Tag*, const char*) {
  FE_ReportMissingSlot("LO_TagAttribute");
  return nullptr;
}
LO_FormRecord* DefaultFormById(ViewContext*, int32_t, int32_t) {
  FE_ReportMissingSlot("LO_FormById");
  return nullptr;
}
// Accepts the null form that DefaultFormById returns, because the form is never dereferenced.
LO_Item* DefaultFormElementByIndex(LO_FormRecord*, int32_t) {
  FE_ReportMissingSlot("LO_FormElementByIndex");
  return nullptr;
}
LO_Item* DefaultImageByIndex(ViewContext*, int32_t, int32_t) {
  FE_ReportMissingSlot("LO_ImageByIndex");
  return nullptr;
}
LO_LinkRecord* DefaultLinkByIndex(ViewContext*, int32_t, int32_t) {
  FE_ReportMissingSlot("LO_LinkByIndex");
  return nullptr;
}
LO_NamedAnchor* DefaultNamedAnchorByIndex(ViewContext*, int32_t, int32_t) {
  FE_ReportMissingSlot("LO_NamedAnchorByIndex");
  return nullptr;
}
LO_Item* DefaultAppletByIndex(ViewContext*, int32_t, int32_t) {
  FE_ReportMissingSlot("LO_AppletByIndex");
  return nullptr;
}
LO_Item* DefaultEmbedByIndex(ViewContext*, int32_t, int32_t) {
  FE_ReportMissingSlot("LO_EmbedByIndex");
  return nullptr;
}
// Zero comes back whatever the layer id. This signature is shared by the other reflect-all
// defaults except the one for form elements, which takes a form instead of a layer id.
int32_t DefaultReflectAllForms(ViewContext*, int32_t) {
  FE_ReportMissingSlot("LO_ReflectAllForms");
  return 0;
}
int32_t DefaultReflectAllFormElements(ViewContext*, LO_FormRecord*) {
  FE_ReportMissingSlot("LO_ReflectAllFormElements");
  return 0;
}
int32_t DefaultReflectAllImages(ViewContext*, int32_t) {
  FE_ReportMissingSlot("LO_ReflectAllImages");
  return 0;
}
int32_t DefaultReflectAllLinks(ViewContext*, int32_t) {
  FE_ReportMissingSlot("LO_ReflectAllLinks");
  return 0;
}
int32_t DefaultReflectAllNamedAnchors(ViewContext*, int32_t) {
  FE_ReportMissingSlot("LO_ReflectAllNamedAnchors");
  return 0;
}
int32_t DefaultReflectAllApplets(ViewContext*, int32_t) {
  FE_ReportMissingSlot("LO_ReflectAllApplets");
  return 0;
}
int32_t DefaultReflectAllEmbeds(ViewContext*, int32_t) {
  FE_ReportMissingSlot("LO_ReflectAllEmbeds");
  return 0;
}
// Zero can't be told apart from a genuine value of zero, and the kind is not looked at.
int32_t DefaultCompositorValue(ViewContext*, int) {
  FE_ReportMissingSlot("LO_CompositorValue");
  return 0;
}
// The value is dropped, not remembered: setting a kind to 40 and then reading it through
// DefaultCompositorValue still gives 0.
void DefaultSetCompositorValue(ViewContext*, int, int32_t) { FE_ReportMissingSlot("LO_SetCompositorValue"); }
bool DefaultViewScriptLayer(ViewContext*, int32_t, LO_ScriptLayerView*) {
  FE_ReportMissingSlot("LO_ViewScriptLayer");
  return false;
}
// With a count of zero, a loop over a parent's layers ends before its first step and does not
// reach DefaultScriptLayerAt.
int32_t DefaultScriptLayerCount(ViewContext*, int32_t) {
  FE_ReportMissingSlot("LO_ScriptLayerCount");
  return 0;
}
int32_t DefaultScriptLayerAt(ViewContext*, int32_t, int32_t) {
  FE_ReportMissingSlot("LO_ScriptLayerAt");
  return 0;
}
int32_t DefaultScriptLayerNamed(ViewContext*, int32_t, const char*) {
  FE_ReportMissingSlot("LO_ScriptLayerNamed");
  return 0;
}
bool DefaultChangeScriptLayer(ViewContext*, int32_t, int, int32_t, int32_t) {
  FE_ReportMissingSlot("LO_ChangeScriptLayer");
  return false;
}
// Null even after DefaultSetScriptObjectOfLayerId was called for the same layer, since that
// default stores nothing. Setting an object on layer 7 and asking for layer 7 again yields null.
void* DefaultScriptObjectOfLayerId(ViewContext*, int32_t) {
  FE_ReportMissingSlot("LO_ScriptObjectOfLayerId");
  return nullptr;
}
void DefaultSetScriptObjectOfLayerId(ViewContext*, int32_t, void*) {
  FE_ReportMissingSlot("LO_SetScriptObjectOfLayerId");
}
// Zero means that no layer was made, so it must not be used as the id of a new layer in the calls
// that load one.
int32_t DefaultNewScriptLayer(ViewContext*, int32_t, int32_t) {
  FE_ReportMissingSlot("LO_NewScriptLayer");
  return 0;
}
bool DefaultLoadLayerSource(ViewContext*, int32_t, const char*, const char*, int32_t) {
  FE_ReportMissingSlot("LO_LoadLayerSource");
  return false;
}
bool DefaultLoadScriptImage(ViewContext*, LO_Item*, const char*) {
  FE_ReportMissingSlot("LO_LoadScriptImage");
  return false;
}
// Has nothing to undo, as DefaultLoadScriptImage starts no load and returns false.
void DefaultReleaseScriptImage(LO_Item*) { FE_ReportMissingSlot("LO_ReleaseScriptImage"); }
bool DefaultPrepareLayerLoad(ViewContext*, int32_t, const char*, int32_t) {
  FE_ReportMissingSlot("LO_PrepareLayerLoad");
  return false;
}
// Reports layout's function name, which is longer than the slot's name layerBackdropURL. The entry
// in kSlotNames uses the same longer spelling, as it does for setLayerBackdrop.
const char* DefaultLayerBackdropURL(ViewContext*, int32_t) {
  FE_ReportMissingSlot("LO_ScriptLayerBackdropURL");
  return nullptr;
}
bool DefaultSetLayerBackdrop(ViewContext*, int32_t, const char*) {
  FE_ReportMissingSlot("LO_SetScriptLayerBackdrop");
  return false;
}
LO_PageState* DefaultPageStateOfContext(ViewContext*) {
  FE_ReportMissingSlot("LO_PageStateOfContext");
  return nullptr;
}
// Doesn't read the page, so the null from DefaultPageStateOfContext can be passed on to it.
bool DefaultPageIsRebuild(const LO_PageState*) {
  FE_ReportMissingSlot("LO_PageIsRebuild");
  return false;
}
void DefaultSetEchoStream(ViewContext*, NetStream*) { FE_ReportMissingSlot("LO_SetEchoStream"); }

// Initialised by position, so the order must follow the fields of LkLayoutOps exactly. The
// compiler catches a swap only where the types differ: imageByIndex, appletByIndex and
// embedByIndex share one type, so exchanging two of them would compile and report the wrong name.
// An entry left off the end would leave a null slot. It is constexpr because the constinit table
// below has to be built from it at compile time.
constexpr LkLayoutOps kDefaults{DefaultAcquireLayoutLock,
                                DefaultReleaseLayoutLock,
                                DefaultScriptDone,
                                DefaultPageBeingParsed,
                                DefaultDestroyDocumentLayout,
                                DefaultLookupPageState,
                                DefaultDocumentWidth,
                                DefaultDocumentHeight,
                                DefaultSetDocumentSize,
                                DefaultGetDocumentColor,
                                DefaultSetDocumentColor,
                                DefaultParseColorString,
                                DefaultHitTestElement,
                                DefaultElementAnchor,
                                DefaultCopySelectedText,
                                DefaultQuerySelectionEnds,
                                DefaultFindText,
                                DefaultSelectText,
                                DefaultBindStyleRules,
                                DefaultViewNamedAnchor,
                                DefaultFormOfElement,
                                DefaultResetFormFields,
                                DefaultTagAttribute,
                                DefaultFormById,
                                DefaultFormElementByIndex,
                                DefaultImageByIndex,
                                DefaultLinkByIndex,
                                DefaultNamedAnchorByIndex,
                                DefaultAppletByIndex,
                                DefaultEmbedByIndex,
                                DefaultReflectAllForms,
                                DefaultReflectAllFormElements,
                                DefaultReflectAllImages,
                                DefaultReflectAllLinks,
                                DefaultReflectAllNamedAnchors,
                                DefaultReflectAllApplets,
                                DefaultReflectAllEmbeds,
                                DefaultCompositorValue,
                                DefaultSetCompositorValue,
                                DefaultViewScriptLayer,
                                DefaultScriptLayerCount,
                                DefaultScriptLayerAt,
                                DefaultScriptLayerNamed,
                                DefaultChangeScriptLayer,
                                DefaultScriptObjectOfLayerId,
                                DefaultSetScriptObjectOfLayerId,
                                DefaultNewScriptLayer,
                                DefaultLoadLayerSource,
                                DefaultLoadScriptImage,
                                DefaultReleaseScriptImage,
                                DefaultPrepareLayerLoad,
                                DefaultLayerBackdropURL,
                                DefaultSetLayerBackdrop,
                                DefaultPageStateOfContext,
                                DefaultPageIsRebuild,
                                DefaultSetEchoStream};

// Entry i names the slot at position i of the struct: entry 0 is acquireLayoutLock and entry 5 is
// lookupPageState. Each string matches the one its default function reports, so a rename has to be
// made in both places.
const char* const kSlotNames[] = {"LO_AcquireLayoutLock",
                                  "LO_ReleaseLayoutLock",
                                  "LO_ScriptDone",
                                  "LO_PageBeingParsed",
                                  "LO_DestroyDocumentLayout",
                                  "LO_LookupPageState",
                                  "LO_DocumentWidth",
                                  "LO_DocumentHeight",
                                  "LO_SetDocumentSize",
                                  "LO_GetDocumentColor",
                                  "LO_SetDocumentColor",
                                  "LO_ParseColorString",
                                  "LO_HitTestElement",
                                  "LO_ElementAnchor",
                                  "LO_CopySelectedText",
                                  "LO_QuerySelectionEnds",
                                  "LO_FindText",
                                  "LO_SelectText",
                                  "LO_BindStyleRules",
                                  "LO_ViewNamedAnchor",
                                  "LO_FormOfElement",
                                  "LO_ResetFormFields",
                                  "LO_TagAttribute",
                                  "LO_FormById",
                                  "LO_FormElementByIndex",
                                  "LO_ImageByIndex",
                                  "LO_LinkByIndex",
                                  "LO_NamedAnchorByIndex",
                                  "LO_AppletByIndex",
                                  "LO_EmbedByIndex",
                                  "LO_ReflectAllForms",
                                  "LO_ReflectAllFormElements",
                                  "LO_ReflectAllImages",
                                  "LO_ReflectAllLinks",
                                  "LO_ReflectAllNamedAnchors",
                                  "LO_ReflectAllApplets",
                                  "LO_ReflectAllEmbeds",
                                  "LO_CompositorValue",
                                  "LO_SetCompositorValue",
                                  "LO_ViewScriptLayer",
                                  "LO_ScriptLayerCount",
                                  "LO_ScriptLayerAt",
                                  "LO_ScriptLayerNamed",
                                  "LO_ChangeScriptLayer",
                                  "LO_ScriptObjectOfLayerId",
                                  "LO_SetScriptObjectOfLayerId",
                                  "LO_NewScriptLayer",
                                  "LO_LoadLayerSource",
                                  "LO_LoadScriptImage",
                                  "LO_ReleaseScriptImage",
                                  "LO_PrepareLayerLoad",
                                  "LO_ScriptLayerBackdropURL",
                                  "LO_SetScriptLayerBackdrop",
                                  "LO_PageStateOfContext",
                                  "LO_PageIsRebuild",
                                  "LO_SetEchoStream"};
// Ties together the live table, its defaults and the names for the front end's service code. It
// passes addresses, which stay valid because all three have static storage duration.
FE_ServiceRecord g_record("LkLayoutOps", "docscript/lklayout.cpp", &lk::layoutOps, &kDefaults, kSlotNames);

}  // namespace

namespace lk {
// constinit guarantees that the slots are filled before any dynamic initialiser runs, so a
// constructor of a global in another source file that calls through the table reaches a default,
// not a null pointer.
constinit LkLayoutOps layoutOps = kDefaults;
}  // namespace lk

// Writes into the live table itself, so references already obtained from lk_Layout() see the new
// functions too. Slots that are null in ops keep what they had, which lets a caller install only
// part of the table. When by is omitted, __builtin_FILE() in the header's default argument gives
// the calling file's name, not this one's.
void lk_InstallLayoutOps(const LkLayoutOps& ops, const char* by) { FE_InstallSlots(lk::layoutOps, ops, by); }
// Overwrites the whole table, including slots that were installed separately. It is a plain struct
// assignment, so no other thread should be calling through the table meanwhile, and a layout lock
// taken through an installed slot should be released first, because afterwards the release slot
// does nothing to it.
void lk_ResetLayoutOps() { lk::layoutOps = kDefaults; }
