// What document scripting calls of layout: the layout lock, the end of a
// script block, the teardown of a window's document, and what the document
// object reads and writes of a document. Scripting sits beside layout and
// layout calls it, so scripting reaches these through its table
// (docscript/lklayout.h), which LO_InstallScriptLayoutOps fills.
#pragma once

#include <cstdint>

struct ViewContext;
struct LO_PageState;
struct LO_LinkRecord;
struct JSS_Table;
union LO_Item;

// Puts the functions below into scripting's table (start-up only).
void LO_InstallScriptLayoutOps();

// The re-entrant "layout-lock".
void LO_AcquireLayoutLock();
void LO_ReleaseLayoutLock();

// Scripting reports that a block's code ran (or could not run).
void LO_ScriptDone(ViewContext* context, int ran);
// Whether layout is still parsing the context's page (a script of the page
// that writes then writes into it).
bool LO_PageBeingParsed(ViewContext* context);

// Scripting's copy of the source of the context's current document (every
// tag laid out from now on but scripts); completed or aborted with the
// document. A stream set before goes on unheard.
struct NetStream;
void LO_SetEchoStream(ViewContext* context, NetStream* stream);

// Frees the layout of the context's document.
void LO_DestroyDocumentLayout(ViewContext* context);

// The layout state of a document by its id, or null.
LO_PageState* LO_LookupPageState(int32_t documentId);
// The layout state of the context's current document, or null.
LO_PageState* LO_PageStateOfContext(ViewContext* context);
// Whether the page is the window's document laid out again for a resize:
// its script objects are the ones it had.
bool LO_PageIsRebuild(const LO_PageState* page);
// Whether a load of the address by the record lays the context's current
// document out again (a resize's reload, reload method 1, of the document
// the window shows).
struct URLRecord;
bool LO_IsRebuildLoad(ViewContext* context, const URLRecord* url, const char* address);
// The width and height of the laid-out document, or -1 when not known.
int32_t LO_DocumentWidth(LO_PageState* state);
int32_t LO_DocumentHeight(LO_PageState* state);
// The size of the document's body; the window is told when it grows.
void LO_SetDocumentSize(ViewContext* context, int32_t width, int32_t height);
// The document's colours for scripts (under the layout lock) by kind: 0
// background, 1 text, 2 link, 3 visited link, 4 active link; false without
// a document or for other kinds. A null colour sets the kind's default;
// links already laid out keep their colour.
bool LO_GetDocumentColor(ViewContext* context, int kind, uint8_t rgb[3]);
void LO_SetDocumentColor(ViewContext* context, int kind, const uint8_t* rgb);
// The document's background image, resolved against its base; null or ""
// removes it. The background is drawn again either way.
void LO_SetBackgroundImage(ViewContext* context, const char* address);
// The document's background image address, or null when it has none.
const char* LO_BackgroundImage(ViewContext* context);
// An HTML colour value: a colour name, or hex digits with or without "#"
// (no short-form expansion). Outputs start at 0; false for null, "" and "#".
bool LO_ParseColorString(const char* text, uint8_t* red, uint8_t* green, uint8_t* blue);
// The element at a document point, and the link an element lies in.
LO_Item* LO_HitTestElement(ViewContext* context, int32_t x, int32_t y, void* layer);
LO_LinkRecord* LO_ElementAnchor(const LO_Item* element);
// The selection as text (caller frees); null when there is none.
char* LO_CopySelectedText(ViewContext* context);
// Find in page for a script (window find): the selection's ends, a search
// from them, and selecting what it found.
void LO_QuerySelectionEnds(ViewContext* context, LO_Item** start, LO_Item** end, int32_t* startOffset,
                           int32_t* endOffset, void** layer);
// With a start element the search begins one character after (forward) or
// before it, so the same match is not found twice; without one, at the
// document's first or last element. True with the match's first and last
// positions; the outputs are left alone otherwise.
bool LO_FindText(ViewContext* context, const char* pattern, LO_Item** startElement, int32_t* startOffset,
                 LO_Item** endElement, int32_t* endOffset, bool caseSensitive, bool forward);
// Selects start..end as found (the anchoring and insert point stay) and
// gives the start element's document position to scroll to.
void LO_SelectText(ViewContext* context, LO_Item* startElement, int32_t startOffset, LO_Item* endElement,
                   int32_t endOffset, int32_t* x, int32_t* y);
// The document's style objects hand their rule tables to the page's style
// stack (under the layout lock); elements laid out afterwards follow them.
void LO_BindStyleRules(ViewContext* context, JSS_Table* tags, JSS_Table* classes, JSS_Table* ids);

// ---- Layout's objects for scripts (on the script thread, under the lock) ----
// Null or 0 when the window's document has no layout state. Forms go by
// their number (found in the layer or the layers around it); images, links
// and named anchors by their place in their layer; applets and embeds by
// document order, and only while Java is available to scripts.
struct LO_FormRecord;
struct LO_NamedAnchor;
LO_PageState* LO_ReflectionState(ViewContext* context);
// What scripts read of a named anchor: its name, place, element and the
// slot that holds its script object; false for none.
struct LO_NamedAnchorView {
  const char* name;
  int32_t x, y;
  LO_Item* element;
  void** scriptObject;
};
bool LO_ViewNamedAnchor(LO_NamedAnchor* anchor, LO_NamedAnchorView* view);
// The form of a form element, or null.
LO_FormRecord* LO_FormOfElement(ViewContext* context, LO_Item* element);
// Posts the reset event for the element's form; unless a script cancels
// it, every resettable widget of the form goes back to its default.
void LO_ResetFormFields(ViewContext* context, LO_Item* element);
// The value of a tag's attribute (name in lower case) as a new text, or
// null when the tag has none.
struct PARSE_Tag;
char* LO_TagAttribute(const PARSE_Tag* tag, const char* name);
LO_FormRecord* LO_FormById(ViewContext* context, int32_t layerId, int32_t number);
LO_Item* LO_FormElementByIndex(LO_FormRecord* form, int32_t index);
LO_Item* LO_ImageByIndex(ViewContext* context, int32_t layerId, int32_t index);
LO_LinkRecord* LO_LinkByIndex(ViewContext* context, int32_t layerId, int32_t index);
LO_NamedAnchor* LO_NamedAnchorByIndex(ViewContext* context, int32_t layerId, int32_t index);
LO_Item* LO_AppletByIndex(ViewContext* context, int32_t layerId, int32_t index);
LO_Item* LO_EmbedByIndex(ViewContext* context, int32_t layerId, int32_t index);
// Script objects for every listed object that has none; the list's length.
int32_t LO_ReflectAllForms(ViewContext* context, int32_t layerId);
int32_t LO_ReflectAllFormElements(ViewContext* context, LO_FormRecord* form);
int32_t LO_ReflectAllImages(ViewContext* context, int32_t layerId);
int32_t LO_ReflectAllLinks(ViewContext* context, int32_t layerId);
int32_t LO_ReflectAllNamedAnchors(ViewContext* context, int32_t layerId);
int32_t LO_ReflectAllApplets(ViewContext* context, int32_t layerId);
int32_t LO_ReflectAllEmbeds(ViewContext* context, int32_t layerId);

// What scripts read and set of a window's compositor (0 without one): the
// scroll origin, the frame rate and the off-screen mode (0 off, 1 on, 2
// automatic).
enum LO_CompositorValueKind : int {
  LO_SCROLL_X = 0,
  LO_SCROLL_Y = 1,
  LO_FRAME_RATE = 2,
  LO_OFFSCREEN = 3,
};
int32_t LO_CompositorValue(ViewContext* context, int kind);
void LO_SetCompositorValue(ViewContext* context, int kind, int32_t value);
