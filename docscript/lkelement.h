// Internal to document scripting: the private record every element object
// (element arrays, images, anchors, forms, form elements, options) carries,
// listed in its window decoder so that the document's end can forget them.
#pragma once

#include <cstdint>

#include "script/jsapi.h"

struct LkDecoder;
struct ViewContext;
struct PARSE_Tag;
struct LO_FieldOption;
union LO_Item;

enum : int32_t {
  LK_KIND_IMAGE = 1,
  LK_KIND_ANCHOR = 2,
  LK_KIND_FORM = 3,
  LK_KIND_INPUT = 4,
  LK_KIND_INPUT_ARRAY = 5,
  LK_KIND_OPTION = 6,
  LK_KIND_ARRAY = 7,        // its LK_ARRAY_ kind in type
  LK_KIND_LAYER = 8,        // layerId its block's, index its parent's
  LK_KIND_LAYER_ARRAY = 9,  // layerId the block whose children it lists
  LK_KIND_RECT = 10,        // layerId the block whose clip it is
};

// A form element's back pointer while its object is being made.
inline void* const kBeingReflected = reinterpret_cast<void*>(uintptr_t{1});

struct LkElement {
  LkElement* next;
  LkElement* prev;
  LkDecoder* decoder;  // none once the document went
  ScriptObject* object;
  int32_t kind;
  int32_t layerId;
  int32_t index;       // in its layer or form (an option: in its list)
  int32_t documentId;  // of the window when it was made
  int32_t known;       // arrays: the highest length answered; input arrays: the count; layers: the width of a load
  int32_t formId;      // form elements and options: their form's
  int32_t type;        // form elements: the field type; arrays: their kind
  uint32_t inProgress;
  uint8_t handlers[2];
  uint8_t pending;         // images: bit 0 ready, bits 1-3 load, abort, error waiting
  uint8_t complete;        // images
  uint8_t requested;       // images: an own element the image library was asked to fill
  LO_Item* own;            // an Image constructor's element
  LO_FieldOption* option;  // an Option constructor's record
  char* name;
  char* text;  // anchors: their text; layers: their source address
  // Layers: what scripts changed, the events they capture, a LOCKED tag,
  // compromised principals, the layers named in moveAbove and moveBelow.
  uint32_t modified;
  uint32_t captureMask;
  uint8_t locked;
  uint8_t compromised;
  char* placedAbove;
  char* placedBelow;
  char* backdrop;  // layers: the background picture a script gave ("" none)
  // Layers: the layer's document object; each clears the other's pointer
  // when it is finalized first.
  ScriptObject* document;
  // Layers: the block as the last script change left it, which a block
  // laid out again for a resize gets back.
  struct {
    int32_t left, top, zIndex;
    int32_t clipLeft, clipTop, clipRight, clipBottom;
    uint8_t hidden, ownVisibility, hasBgColor;
    uint8_t bgColor[3];
  } remembered;
};

// A new record for the object (attached as its private data) in the
// decoder's list, or none.
LkElement* lk_NewElement(LkDecoder* decoder, ScriptObject* object, int32_t kind, int32_t layerId, int32_t index);
// The finalizer of every element class.
void lk_FreeElement(ScriptContext* cx, ScriptObject* object);
// The record of an object of the class, or none.
LkElement* lk_ElementOf(ScriptContext* cx, ScriptObject* object, const ScriptClass* cls);
// The window while it still shows the element's document, else none.
ViewContext* lk_LiveContext(LkElement* element);
bool lk_NewStringValue(ScriptContext* cx, const char* text, ScriptValue* vp);
// Raises the known length of an element array.
bool lk_RaiseArrayLength(ScriptContext* cx, ScriptObject* array, int32_t length);
// With the layout lock held: compiles the tag's handler attributes of the
// null-ended name list into the object (the lock released meanwhile),
// setting bit i of flags for each one present. False when one failed.
bool lk_CompileTagHandlers(LkDecoder* decoder, ScriptObject* object, const PARSE_Tag* tag, const char* const* names,
                           uint8_t* flags);
// Form, Input, InputArray and Option in the window.
bool lk_InitFormClasses(LkDecoder* decoder);
const ScriptClass* lk_OptionClass();
struct LO_FormRecord;
// lk_ReflectFormElement with the element's tag, whose handlers it compiles.
void* lk_ReflectFormElementTag(ViewContext* context, LO_FormRecord* form, LO_Item* element, int32_t index,
                               const PARSE_Tag* tag);
// A LayerArray listing the children of block layerId (0: the document's).
ScriptObject* lk_NewLayerArray(LkDecoder* decoder, ScriptObject* parent, int32_t layerId);
const ScriptClass* lk_LayerClass();
// lk_ReflectLayer's work: the block's object, made when it has none (given:
// the constructor's object becomes it).
ScriptObject* lk_MakeLayerObject(ViewContext* context, const PARSE_Tag* tag, int32_t parentId, int32_t layerId,
                                 ScriptObject* given = nullptr);
// A block's load or unload (flag 0) goes to its layer object, when it has
// one; other events and flags go nowhere.
void lk_LayerEvent(LkDecoder* decoder, uint32_t type, int32_t layerId, int flag);
// On the script thread for layout: what scripts changed on block layerId's
// layer object (found in the reflection table) goes into the record;
// nothing when the block has no object there.
struct LO_LayerAttributes;
void lk_LayerRestoreAttributes(ViewContext* context, int32_t layerId, LO_LayerAttributes* attributes);
// Layer and Rect in the window.
bool lk_InitLayerClasses(LkDecoder* decoder);
// Under the layout lock: the document object of block layerId, reflecting
// the block when it has no object yet; none when the block is not known.
ScriptObject* lk_LayerDocument(LkDecoder* decoder, int32_t layerId);
// Under the layout lock: the layers array of block layerId's object.
ScriptObject* lk_LayerArrayOfBlock(LkDecoder* decoder, int32_t layerId);
// A script rewrites the block's content through its document: its
// children's objects leave its layers array, and its source becomes the
// address (a copy). False when the block has no object.
bool lk_ResetLayerContent(LkDecoder* decoder, int32_t layerId);
bool lk_SetLayerSourceText(LkDecoder* decoder, int32_t layerId, const char* address);
// A new Document of block layerId, defined as the layer object's
// `document`; none on failure.
ScriptObject* lk_NewLayerDocument(LkDecoder* decoder, LkElement* layer);
// The layer's document loses its layer (finalized, or the decoder went).
void lk_DetachLayerDocument(ScriptContext* cx, ScriptObject* document);
// A layer's `background`: an Image (parent the layer) whose src is block
// layerId's background picture.
ScriptObject* lk_NewLayerBackground(LkDecoder* decoder, ScriptObject* layer, int32_t layerId);
const ScriptClass* lk_ImageClass();
const ScriptClass* lk_AnchorClass();
const ScriptClass* lk_FormClass();
const ScriptClass* lk_InputClass();
const ScriptClass* lk_InputArrayClass();
bool lk_AddInputArrayLength(ScriptContext* cx, ScriptObject* array);
struct LO_FieldValue;
// A form element's field data, or none; the name its field carries.
LO_FieldValue* lk_FieldOf(LO_Item* element);
const char* lk_FieldName(LO_FieldValue* value);
