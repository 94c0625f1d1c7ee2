// Layout: the element records, text attributes, page registry and the calls
// other subsystems make into the layout engine. Layout measures and draws
// only through the window's ViewContextOps.
#pragma once

#include <cstdint>

#include "layout/loscript.h"
#include "layout/pa_parse.h"

struct ViewContext;
struct URLRecord;
struct LO_PageState;
struct LO_DocState;

// ---- Text attributes --------------------------------------------------------------
struct LO_TextStyle {
  int16_t size;  // 1..7, 3 normal
  int32_t fontMask;
  uint8_t fgColor[3];
  uint8_t bgColor[3];
  uint8_t noBackground;
  uint8_t attrFlags;
  uint8_t overlayFlags;
  const char* fontFace;
  double pointSize;
  uint16_t fontWeight;
  void* feFont;
  LO_TextStyle* next;
  int16_t charset;
};

enum : int32_t { LO_FONT_BOLD = 0x1, LO_FONT_ITALIC = 0x2, LO_FONT_FIXED = 0x4 };
enum : uint8_t { LO_ATTR_ANCHOR = 0x08, LO_ATTR_UNDERLINE = 0x10, LO_ATTR_STRIKEOUT = 0x20, LO_ATTR_BLINK = 0x40 };

struct LO_TextMetrics {
  int32_t width;
  int16_t ascent;
  int16_t descent;
  int16_t leftBearing;
  int16_t rightBearing;
};

struct LO_LinkRecord {
  char* address;
  char* target;
  char* altText;
  union LO_Item* lastElement;
  void* layer;
  void* scriptObject;
  uint8_t scriptHandlers;
  uint8_t flags;
  int32_t index;    // in its layer, for scripts
  int32_t layerId;  // the positioned block it was laid out in, 0 the document
};

// ---- Elements ------------------------------------------------------------------------
enum : int16_t {
  LO_NONE = 0,
  LO_TEXT = 1,
  LO_LINEFEED = 2,
  LO_HRULE = 3,
  LO_IMAGE = 4,
  LO_BULLET = 5,
  LO_FORM_ELE = 6,
  LO_SUBDOC = 7,
  LO_TABLE = 8,
  LO_CELL = 9,
  LO_EMBED = 10,
  LO_EDGE = 11,
  LO_JAVA = 12,
  LO_SCRIPT = 13,
  LO_OBJECT = 14,
  LO_BLOCKING = -1,
};

struct LO_Any {
  int16_t type;
  int16_t xOffset;
  int32_t elementId;
  int32_t x;
  int32_t y;
  int32_t yOffset;
  int32_t width;
  int32_t height;
  int32_t lineHeight;
  union LO_Item* next;
  union LO_Item* prev;
  void* editorElement;
  int32_t editorOffset;
};

enum : uint16_t { LO_ELE_BREAKABLE = 0x1, LO_ELE_SELECTED = 0x4 };

struct LO_TextElement {
  LO_Any any;
  char* text;
  LO_LinkRecord* anchor;
  LO_TextStyle* style;
  uint16_t attrFlags;
  int16_t textLength;
  int16_t selStart;
  int16_t selEnd;
};

struct LO_LineFeed {
  LO_Any any;
  LO_LinkRecord* anchor;
  LO_TextStyle* style;
  int32_t baseline;
  uint16_t attrFlags;  // 1 no float pending, 8 clears, 0x40 centred, 0x80 right
  int16_t selStart;
  int16_t selEnd;
  uint8_t breakKind;
};

enum : uint16_t { LO_RULE_SHADED = 0x20 };

struct LO_HorizRule {
  LO_Any any;
  uint16_t attrFlags;
  int16_t alignment;
  int16_t thickness;
  int16_t selStart;
  int16_t selEnd;
};

struct LO_Bullet {
  LO_Any any;
  int32_t bulletKind;
  LO_TextStyle* style;
  int16_t level;
  int16_t number;
  int16_t selStart;
  int16_t selEnd;
};

struct IMG_ImageRequest;
struct LYR_Layer;

struct LO_ImageElement {
  LO_Any any;
  IMG_ImageRequest* request;
  LO_TextStyle* style;
  LO_LinkRecord* anchor;
  char* altText;
  int32_t altLength;
  int32_t borderWidth;
  int32_t hSpace, vSpace;
  uint16_t attrFlags;
  uint16_t layoutFlags;  // 4 selected
  uint8_t isIcon;
  int32_t iconNumber;
  LYR_Layer* layer;  // the image layer; a backdrop's background layer
  char* address;     // in the pool; owned (malloc) by a backdrop
  // What the image library reported, and what painting reads of it.
  IMG_ImageRequest* lowRequest;
  int16_t status;     // the last library message acted on, 0 none
  int32_t dataFlags;  // LO_IMG_*
  uint8_t transparent;
  int32_t validTop, validLeft, validBottom, validRight;  // decoded so far
  uint8_t loadState;                                     // 0 not loading, 1 loading, 2 drawable
  uint8_t loadFlags;                                     // LO_LOAD_PUT_OFF: the load waits for the user
  int32_t requestWidth, requestHeight;                   // the element's size when requested
  struct XPObserverList* observers;                      // handed to the library with the request
  // What the IMG tag gave; the texts are owned (malloc) when ownsTexts.
  char* lowAddress;   // LOWSRC, absolute
  char* mapName;      // the client-side map of this document the image uses
  int32_t alignment;  // LO_ParseImageAlign code; 5 when made
  int32_t formId;     // -1 when made
  int32_t suppress;   // 1 SUPPRESS "true...", 2 "false...", else 0
  uint8_t ownsTexts;
  void* scriptObject;
  int32_t imageIndex;        // in its layer's image list, for scripting
  union LO_Item* nextImage;  // that list, in document order
  char* formName;            // an image button's NAME (owned), or null
  int32_t layerId;           // the positioned block it was laid out in, 0 the document
};

// Image data flags.
enum : int32_t {
  LO_IMG_IN_LINK = 0x8,
  LO_IMG_ISMAP = 0x80,
  LO_IMG_FORM_BUTTON = 0x100,
  LO_IMG_BACKGROUND = 0x400,  // no size reported back, layer never resized
  LO_IMG_NO_ICON = 0x2000,
  LO_IMG_NO_EVENTS = 0x8000,
  LO_IMG_NO_BG_COLOR = 0x100000,
  LO_IMG_REFLECTED = 0x40,   // numbered for scripts, once
  LO_IMG_LISTED = 0x200000,  // in the page's image list
};
// Layout flags of an image element.
enum : uint16_t { LO_IMG_FLOATS = 0x10 };
enum : uint8_t { LO_LOAD_PUT_OFF = 0x2 };

// The content area of a cell, caption or positioned block while it is laid
// out.
struct LO_SubDoc {
  LO_Any any;
  LO_DocState* state;
  uint8_t* bgColor;  // three bytes, owned; null when none
  char* backdrop;
  int32_t tileMode;
  LO_LinkRecord* anchor;
  LO_TextStyle* style;
  int32_t inlineAlign, vAlign, hAlign;
  int32_t borderWidth, vSpace, hSpace;
  uint16_t flags;
  int16_t selStart, selEnd;
};

struct LO_Table {
  LO_Any any;
  LO_LinkRecord* anchor;
  int32_t savedY;
  int32_t alignment;
  uint8_t borderColor[3];
  int32_t borderStyle;
  int32_t borderWidth, borderTop, borderRight, borderBottom, borderLeft;
  int32_t vSpace, hSpace;
  uint16_t flags;  // 0x10 floating
  int16_t selStart, selEnd;
};

struct LO_Cell {
  LO_Any any;
  union LO_Item* cellList;
  union LO_Item* cellListEnd;
  union LO_Item* floatList;
  uint8_t* bgColor;  // three bytes, owned; null when none
  char* backdrop;
  int32_t tileMode;
  int32_t borderWidth;
  int32_t vSpace, hSpace;
  uint16_t flags;
  int16_t value1, value2;
  LYR_Layer* backdropLayer;
  LYR_Layer* ownLayer;      // set for positioned blocks
  union LO_Item* nextMade;  // the page's cells, so their colours go with it
};

enum : uint16_t {
  LO_ELE_LAYER_HIDDEN = 0x0100,
  LO_ELE_EMBED_HIDDEN = 0x0200,
  LO_ELE_SHOWN_IN_LAYER = 0x0400,
  LO_ELE_NO_DELAY_ICON = 0x0800,  // an image still to load draws no placeholder
  LO_ELE_BLOCK_BACKDROP = 0x1000,
  LO_ELE_CELL_BACKDROP = 0x2000,
};
// Flags of an embed element's attrFlags besides the display bits.
enum : uint16_t { LO_EMBED_FLOATS = 0x10, LO_ELE_EMBED_OBJECT = 0x0800 };

struct LO_FormElement {
  LO_Any any;
  int32_t layerId;
  void* feData;
  uint8_t spare;
  int16_t vSpace, hSpace;  // around the widget inside the element
  int32_t valueIndex;
  void* value;
  LO_TextStyle* style;
  int32_t baseline;
  uint16_t attrFlags;
  int16_t formNumber;
  int16_t selStart, selEnd;
  LYR_Layer* layer;
  void* scriptObject;
};

struct LO_EmbedElement {
  LO_Any any;
  int32_t layerId;
  void* savedData;
  char* source;
  int32_t attributeCount;
  char** attributeNames;
  char** attributeValues;
  int32_t alignment;
  int32_t borderWidth;
  int32_t vSpace, hSpace;
  uint16_t attrFlags;
  int32_t embedNumber;
  void* feData;
  PARSE_Tag* tag;
  LYR_Layer* layer;
  union LO_Item* nextEmbed;  // the page's embeds, newest first
  void* scriptObject;
};

struct LO_EdgeElement {
  LO_Any any;
  void* edge;
  uint8_t* borderColor;
  int16_t borderWidth;
  uint8_t visible, movable, vertical;
  int32_t lowest, highest;
};

struct LO_JavaElement {
  LO_Any any;
  void* session;
  char* documentBase;
  char* code;
  char* codeBase;
  char* archive;
  char* name;
  int32_t paramCount;
  char** paramNames;
  char** paramValues;
  int32_t alignment;
  int32_t borderWidth, vSpace, hSpace;
  uint8_t floatFlags;
  uint8_t flags;  // 0x02 hidden, 0x01 own layer
  int32_t appletIndex;
  uint8_t mayScript;
  union LO_Item* nextApplet;
  void* kept;
  PARSE_Tag* tag;
  LYR_Layer* layer;
  int32_t kind;        // 0 APPLET; OBJECT with "java:" 1, "javaprogram:" 2, "javabean:" 3
  uint16_t attrFlags;  // display bits
  void* scriptObject;
};

// ---- Form field values, kept across relayout and history ---------------------------
enum LO_FormFieldType : int32_t {
  LO_FIELD_TEXT = 1,
  LO_FIELD_RADIO = 2,
  LO_FIELD_CHECKBOX = 3,
  LO_FIELD_HIDDEN = 4,
  LO_FIELD_SUBMIT = 5,
  LO_FIELD_RESET = 6,
  LO_FIELD_PASSWORD = 7,
  LO_FIELD_BUTTON = 8,
  LO_FIELD_JOT = 9,
  LO_FIELD_SELECT_ONE = 10,
  LO_FIELD_SELECT_MULTIPLE = 11,
  LO_FIELD_TEXTAREA = 12,
  LO_FIELD_IMAGE = 14,
  LO_FIELD_FILE = 15,
  LO_FIELD_KEYGEN = 16,
  LO_FIELD_READONLY = 17,
  LO_FIELD_OBJECT = 18,
};

struct LO_FieldOption {
  char* text;
  char* value;
  uint8_t defaultSelected, selected;
};

// Strings are owned (malloc); the widget data is the front end's.
struct LO_TextFieldValue {
  void* feData;
  char* name;
  char* defaultValue;
  char* current;
  int32_t size, maxLength, macBinary;
};
struct LO_ToggleValue {
  void* feData;
  char* name;
  char* value;
  uint8_t defaultChecked, checked;
};
struct LO_PlainValue {
  void* feData;
  char* name;
  char* value;
};
struct LO_SelectValue {
  void* feData;
  char* name;
  int32_t rows;
  uint8_t multiple, complete;
  int32_t optionCount;
  LO_FieldOption* options;
  PARSE_Tag* tag;
};
struct LO_TextAreaValue {
  void* feData;
  char* name;
  char* defaultText;
  char* current;
  int32_t rows, columns;
  uint8_t wrap;
  PARSE_Tag* tag;
};
struct LO_KeygenValue {
  char* name;
  char* challenge;
  char* keyType;
  char* pqg;
  char* key;
  int32_t started;
};
struct LO_ObjectValue {
  void* feData;
  char* name;
  union LO_Item* applet;
};

struct LO_FieldValue {
  int32_t type;  // LO_FormFieldType
  union {
    void* feData;  // the second word of every kind but the key generator
    LO_TextFieldValue text;
    LO_ToggleValue toggle;
    LO_PlainValue plain;
    LO_SelectValue select;
    LO_TextAreaValue area;
    LO_KeygenValue keygen;
    LO_ObjectValue object;
  };
};

void LO_FreeFieldValueContents(LO_FieldValue* value);
void LO_FreeFieldValueNames(LO_FieldValue* value);

// ---- Image requests ----------------------------------------------------------------------
struct IMG_DisplayGroup;
// Asks the image library for the element's picture through the window's
// display group, loading now or leaving it for the user's choice; the
// element follows the library's messages until its request goes. False when
// nothing was requested.
bool LO_RequestElementImage(ViewContext* context, IMG_DisplayGroup* group, LO_Item* element, int32_t reloadMethod);
void LO_ImageObserver(void* request, int32_t message, void* data, void* closure);
// A script gave the element a new address (null keeps the one it has): its
// requests go, and the new picture, scaled to the element's size, is asked
// for through the window's display group and drawn as it arrives. False
// when nothing was requested.
bool LO_LoadScriptImage(ViewContext* context, LO_Item* element, const char* address);
// The element is going away with the script object that made it: its
// requests go and the library tells it nothing more.
void LO_ReleaseScriptImage(LO_Item* element);
// The user's choice to load every image (all), one address, or none (null).
void LO_SetDelayedImageURL(const char* address, bool all);
// Whether that choice covers the address.
// Titles the image document the context shows, from the image's description.
void LO_SetImageDocumentTitle(ViewContext* context, const char* title);
// Puts the image document's titling, about:document, the session history's
// saved state and the parser and page into the tables and hooks of the
// libraries below (start-up).
void LO_InstallLowerLayerHooks();
// The width of the context's window in characters of the fixed font, or -1
// when it is not known.
int32_t LO_WindowWidthInChars(ViewContext* context);
// Whether the parent's document still lists the frame.
bool LO_FrameStillListed(ViewContext* parent, ViewContext* frame);
bool LO_DelayedImageChosen(const char* address);
// Same-document addresses: true when the address names the document the
// context shows (only its fragment may differ); x and y are where to
// scroll, the named anchor's place or the top. The document then carries
// the new address.
bool LO_LocateNamedAnchor(ViewContext* context, URLRecord* url, int32_t* x, int32_t* y);

// ---- State saved with a session-history entry ----------------------------------------
// The page takes these from the URL record a history entry made, or makes
// them and stores them in the current entry; the entry keeps them while its
// document is away. All three count references: the page holds one while it
// is shown, the entry one.
struct LO_FormValueList;
struct LO_SavedObjectList;
struct LO_Frameset;

// A document's frame grid kept for going back to it, with the window size
// it was laid out for.
struct LO_SavedFrameset {
  int32_t references;
  LO_Frameset* frameset;
  int32_t width, height;
};

LO_FormValueList* LO_MakeFormValueList();
LO_FormValueList* LO_HoldFormValueList(LO_FormValueList* list);
void LO_DropFormValueList(LO_FormValueList* list);
LO_SavedObjectList* LO_MakeSavedObjectList();
LO_SavedObjectList* LO_HoldSavedObjectList(LO_SavedObjectList* list);
// The last drop calls each datum's release function.
void LO_DropSavedObjectList(LO_SavedObjectList* list);
// Puts data with its release function at the embed number (the list grows
// as needed); false when memory is short.
bool LO_RecordSavedEmbed(LO_SavedObjectList* list, void* data, void (*cleanup)(void*), int32_t index);
// Counts one of the context's page's starting embeds as started: true when
// the page still counted one (the plug-in host then tells scripting).
bool LO_TakeStartingEmbed(ViewContext* context);
LO_SavedFrameset* LO_MakeSavedFrameset();
LO_SavedFrameset* LO_HoldSavedFrameset(LO_SavedFrameset* saved);
// The last drop frees the grid with its cells.
void LO_DropSavedFrameset(LO_SavedFrameset* saved);

// The form-data record at the next index of the page's form values, made
// (zeroed) when there is none or its kind differs; a record of the same kind
// (the values came back from history) keeps its value. Null without a page
// or memory.
LO_FieldValue* LO_NextFieldValue(ViewContext* context, int32_t kind);
// Saved data a plug-in or applet left at its number, or null.
void* LO_SavedEmbedData(ViewContext* context, int32_t index);

// ---- Frames -----------------------------------------------------------------------------
struct LO_SizeEntry {
  uint8_t kind;  // 0 percent, 1 relative, 2 pixels
  int32_t value;
};

struct HistoryEntry;
struct ViewHistory;
struct LO_FrameEdge;

// One grid step of a cell: the entry it showed and a step counter.
struct LO_GridSlot {
  HistoryEntry* entry;  // one reference
  int32_t counter;
};

struct LO_FrameCell {
  int32_t x, y, width, height;
  int32_t marginWidth, marginHeight;
  int32_t widthPercent, heightPercent;
  char* address;  // absolute, owned
  char* name;     // owned
  ViewContext* context;
  ViewHistory* history;  // owned once saved when the frameset is left
  LO_GridSlot* slots;    // the frameset's grid capacity of them
  int32_t gridPosition;
  uint8_t scrolling;  // 0 no, 1 yes, 2 automatic
  uint8_t resizable;
  uint8_t noBorder;
  int16_t borderWidth;       // -1 when not given
  int16_t borderColorLevel;  // 0, or 3 when given on the FRAME
  uint8_t* borderColor;      // three bytes, owned
  LO_FrameEdge* edges[4];    // top, bottom, left, right
  LO_FrameCell* next;
  LO_Frameset* nested;  // owned; null for an ordinary frame
};

struct LO_FrameEdge {
  int32_t x, y, width, height;
  uint8_t vertical;
  int32_t lowest, highest;
  int32_t cellCount, cellCapacity;
  LO_FrameCell** cells;  // not owned
  union LO_Item* element;
  LO_FrameEdge* next;
};

struct LO_Frameset {
  int32_t width, height;
  int32_t gridIndex, gridCount, gridCapacity;
  int32_t halfGap, minimumCell;
  int32_t rows, columns;
  int32_t handMarginWidth, handMarginHeight;
  LO_SizeEntry* rowSizes;
  LO_SizeEntry* columnSizes;
  LO_FrameCell* firstCell;
  LO_FrameCell* lastCell;
  int32_t cellsMade;
  uint8_t noBorder;
  int16_t borderWidth;  // -1 when not given
  uint8_t borderColorLevel;
  uint8_t borderColor[3];
  LO_FrameEdge* edges;     // most recent first
  LO_Frameset* enclosing;  // the stack of framesets being read
};

// Frees a grid: its size lists, cells (with their saved histories, grid
// slots and nested grids) and edges. Edge elements stay in the pool.
void LO_FreeFrameset(LO_Frameset* frameset);
// One cell's texts, saved history, slot array and nested grid; the entries
// in its slots are let go by the grid, which knows how many there are.
void LO_FreeFrameCell(LO_FrameCell* cell);
void LO_FreeFramesetData(ViewContext* context, LO_SavedFrameset* saved);
// The load status of a cell's document: 1 for an empty cell, -1 when its
// context has no document, else the page's last parser status.
int LO_FrameCellDocumentStatus(const LO_FrameCell* cell);
// A copy of the address the cell's context shows now (its own address when
// it has no document), or null.
char* LO_FrameCellAddress(const LO_FrameCell* cell);
// Records a page's frame grid; the page frees it or saves it with history.
void LO_SetDocumentGrid(ViewContext* context, LO_Frameset* frameset);
// A ROWS or COLS value as a new array of entries (*count of them): "N*"
// relative (1 when not positive), "N%" percent (100 / count when not
// positive), else pixels times the horizontal scale (1 when not positive).
LO_SizeEntry* LO_ParseSizeList(ViewContext* context, const char* text, int32_t* count);
// Turns the entries into percentages of total that add up to 100 where the
// list allows (pixels first, then percentages, relative entries share what
// is left).
void LO_NormalizeSizes(int32_t count, LO_SizeEntry* entries, int32_t total);
// The visible edge element holding the document point, or null.
LO_Item* LO_FrameEdgeAt(ViewContext* context, LO_DocState* state, int32_t x, int32_t y);
// The user dropped the edge at (x, y): it goes there within its limits and
// the cells on either side follow, their windows too.
void LO_MoveFrameEdge(ViewContext* context, LO_Item* edge, int32_t x, int32_t y);
// The cell that owns a frame's context (in its parent's grid); with create,
// a context still being made is given to the cell whose window is made.
LO_FrameCell* LO_FrameCellOfContext(ViewContext* context, bool create, LO_Frameset** frameset);
// A frame's margins: its cell's, else what its parent hands the window
// being made; 0 when not given.
void LO_FrameMargins(ViewContext* context, int32_t* marginWidth, int32_t* marginHeight);
// The grid history of a frameset window: a cell moved to a new document;
// back and forward step every cell; whether a step is possible.
void LO_RecordFrameNavigation(ViewContext* context);
void LO_FramesetBack(ViewContext* context);
void LO_FramesetForward(ViewContext* context);
bool LO_FramesetCanGoBack(ViewContext* context);
bool LO_FramesetCanGoForward(ViewContext* context);
// The window's history got a new entry: when the entry before it saved a
// frameset, each cell's saved history drops what lies after the document
// the cell showed at the grid's current step.
void LO_TrimFrameHistory(ViewContext* context);

// A tag's attributes kept for a plug-in: names and values, and two texts.
struct LO_EmbedParams {
  int32_t count;
  char** names;
  char** values;
  char* source;
  char* contentType;
};
void LO_FreeEmbedParams(LO_EmbedParams* params);

// Every kind starts with the common header, so `type` and `any` read the
// header of any element.
union LO_Item {
  int16_t type;
  LO_Any any;
  LO_TextElement text;
  LO_LineFeed lineFeed;
  LO_HorizRule rule;
  LO_Bullet bullet;
  LO_ImageElement image;
  LO_SubDoc subdoc;
  LO_Table table;
  LO_Cell cell;
  LO_FormElement form;
  LO_EmbedElement embed;
  LO_EdgeElement edge;
  LO_JavaElement java;
};

// ---- The element pool -------------------------------------------------------------
struct LO_PoolBlock {
  LO_PoolBlock* next;
  char* end;
  char* fill;
  // end: of the block's 16,384 usable bytes
};
inline constexpr int32_t kPoolBlockBytes = 16384;

struct LO_ElementPool {
  LO_PoolBlock* first;
  LO_PoolBlock* current;
};

LO_ElementPool* LO_NewElementPool();
void* LO_PoolAllocate(LO_ElementPool* pool, int32_t bytes);
// Frees every block; the bytes released.
int64_t LO_FreeElementPool(LO_ElementPool* pool);

LO_Item* LO_AllocElement(ViewContext* context, LO_DocState* state, int16_t kind, void* editorElement,
                         int32_t editorOffset);
// The bytes a pooled element of a kind takes: texts and line feeds, two or
// more of every line, only their own record; every other kind the whole
// union. Copy a pooled element with this size, never with sizeof(LO_Item).
int32_t LO_ElementBytes(int16_t kind);

// ---- Page registry and the parser entry --------------------------------------------
bool LO_RememberPageState(int32_t documentId, LO_PageState* page);
void LO_ForgetPageState(int32_t documentId);
int LO_TakeParserTag(PARSE_Stream* parser, PARSE_Tag* tag, int status);
// The parser's data has ended while layout still holds tags it keeps (its
// hold is the stream's last): what waits for more data ends now.
void LO_ParserDataEnded(PARSE_Stream* parser);
int32_t LO_DocumentReloadMethod(ViewContext* context);
const char* LO_BaseAddress(ViewContext* context);

// The main document state of the context's current page, or null.
LO_DocState* LO_MainDocState(ViewContext* context);

// ---- Document defaults -----------------------------------------------------------------
void LO_SetBaseColour(int index, uint8_t red, uint8_t green, uint8_t blue);
void LO_SetBaseBackdrop(const char* address);
void LO_SetOverrideDocumentColors(bool flag);

// ---- Colour values ------------------------------------------------------------------
// A style-sheet colour: blanks trimmed, "transparent" false, rgb(), else as
// above with one digit a component expanded (#f00 is 255, 0, 0).
bool LO_ParseStyleColor(const char* text, uint8_t* red, uint8_t* green, uint8_t* blue);
// rgb(r, g, b) in numbers or percentages; true when three were read.
bool LO_ParseRGBFunction(const char* text, uint8_t* red, uint8_t* green, uint8_t* blue);

// ---- Text attributes and keywords -------------------------------------------------------
LO_TextStyle* LO_InternTextStyle(LO_DocState* state, const LO_TextStyle* tmpl);
// Has the front end free the fonts cached in the document's attributes.
void LO_ReleaseStyleFonts(ViewContext* context);
void LO_CopyTextStyle(const LO_TextStyle* from, LO_TextStyle* to);
LO_TextStyle* LO_ElementTextStyle(const LO_Item* element);
void LO_SetElementTextStyle(LO_Item* element, LO_TextStyle* style);
bool LO_ElementColor(const LO_Item* element, uint8_t rgb[3]);
void LO_SetElementColor(LO_Item* element, const uint8_t rgb[3]);
const char* LO_InternFontFace(ViewContext* context, LO_DocState* state, const char* name);
char* LO_TagParamValue(ViewContext* context, const PARSE_Tag* tag, const char* name);
int LO_ParseParagraphAlign(const char* text);
int LO_ParseTableAlign(const char* text);
int LO_ParseCellVAlign(const char* text);
int LO_ParseImageAlign(const char* text, bool* floats);
int32_t LO_ParseLength(const char* text, bool* percent);
bool LO_IsNameStart(const char* text);

int32_t LO_RelativeSize(int32_t base, const char* text, int32_t minimum, int32_t maximum);
int32_t LO_RelativeFontSize(int32_t base, const char* text);
int32_t LO_RelativePointSize(int32_t base, const char* text);

// ---- Text utilities ---------------------------------------------------------------------
int32_t LO_CleanAddress(char* text, int32_t length);
int32_t LO_CollapseWhitespace(char* text, int32_t length);
int32_t LO_StripControlWhitespace(char* text, int32_t length);
char* LO_NewlinesToCRLF(const char* text);
char* LO_NormalizeLineEnds(const char* text, int32_t length, int32_t* outLength);
void LO_ApplyTextTransform(char* text, const char* value);
int32_t LO_RunWidth(const LO_TextMetrics* metrics);
int32_t LO_FixedCharsPerLine(ViewContext* context);

// ---- Lines --------------------------------------------------------------------------------
// A document rectangle; right and bottom are exclusive.
struct LO_Rect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

int32_t LO_LineIndexAt(LO_DocState* state, int32_t x, int32_t y);
// First and last line touching the rectangle (-1, -1 without lines); with
// exact, lines reaching out of it at the top or bottom are left out.
void LO_LineRange(LO_DocState* state, const LO_Rect* rect, bool exact, int32_t* first, int32_t* last);
bool LO_LineSpan(ViewContext* context, const LO_Rect* rect, int32_t* top, int32_t* bottom);
void LO_DrawRect(ViewContext* context, LO_DocState* state, const LO_Rect* rect);
void LO_DrawDocumentRect(ViewContext* context, const LO_Rect* rect);
void LO_ShiftLine(LO_Item* first, int32_t dy);
LO_Item* LO_ClosestElementForSelection(ViewContext* context, int32_t x, int32_t y, void* layer);

// ---- Selection ----
// A place in the document: a byte of a text element (0..length), or before
// (0) or after (1) any other element.
struct LO_Position {
  LO_Item* element;
  int32_t offset;
};
// Both ends inclusive; the selection exists when both elements are set.
// Setting a selection clears the insert point and the other way round.
struct LO_SelectionState {
  LO_Item* startElement;
  int32_t startOffset;
  LO_Item* endElement;
  int32_t endOffset;
  uint8_t anchoredAtEnd;  // extended backwards: the fixed end is the end
  LO_Item* insertElement;
  int32_t insertOffset;
  void* layer;
};
int LO_ComparePositions(const LO_Position* a, const LO_Position* b);
// As above, but the place after one element's end and offset 0 of the
// element whose id is one higher are equal.
int LO_ComparePositionsAdjacent(const LO_Position* a, const LO_Position* b);
void LO_StartSelection(ViewContext* context, int32_t x, int32_t y, void* layer);
// The insert point (the editor's caret) at the position; the selection goes.
void LO_SetInsertPoint(ViewContext* context, LO_Item* element, int32_t offset, void* layer);

// ---- The caret and keyboard selection ----
// The word class at a position: 1 blanks (and line feeds, empty texts), 2
// letters, digits and bytes from 0x80 (full-width letters in multibyte
// text), 3 other characters, 4 ideographs, 5 kana, 6 other two-byte
// symbols; 0 for objects.
int LO_CharClass(ViewContext* context, LO_Item* element, int32_t offset);
// The caret at the position, or at the nearest caret stop; false when there
// is none (the caret stays).
bool LO_PlaceCaret(ViewContext* context, LO_Item* element, int32_t offset, void* layer);
// Units of caret movement.
enum : int { LO_CARET_CHAR = 0, LO_CARET_WORD = 1, LO_CARET_LINE_END = 2, LO_CARET_DOCUMENT_END = 3 };
// Moves the caret, or with extend the selection's moving end, by a unit;
// true when something moved.
bool LO_MoveCaret(ViewContext* context, int unit, bool extend, bool forward);
// To the line above or below, as near x as its stops allow; at the first
// or last line, to the document's start or end.
bool LO_CaretUpDown(ViewContext* context, LO_Item* element, int32_t offset, int32_t x, bool extend, bool down);
// Clicks in editors: on a link its whole run is selected; otherwise the
// caret goes to the point (word) or the word there is selected, the line
// when there is none (unit).
bool LO_SelectWordAtPoint(ViewContext* context, int32_t x, int32_t y, void* layer);
bool LO_SelectUnitAtPoint(ViewContext* context, int32_t x, int32_t y, void* layer);
// In editor contexts a position on an element without editor element moves
// to the nearest one that has one, first in the direction given.
bool LO_ToEditorPosition(ViewContext* context, LO_Item** element, int32_t* offset, bool forward);
// The selection for the editor: the start moved backward onto editor
// elements, the end made exclusive and moved forward; the object flag when
// one non-text element alone is selected. False without a selection.
bool LO_EditorSelection(ViewContext* context, LO_Item** startElement, int32_t* startOffset, LO_Item** endElement,
                        int32_t* endOffset, bool* anchoredAtEnd, bool* objectSelected);
// The one character at (or, backward, before) the position; false at the
// document's boundary in that direction.
bool LO_SelectCharacter(ViewContext* context, LO_Item* element, int32_t offset, bool backward);
// From the start to the (exclusive) end, with the line-end adjustments.
bool LO_SelectRange(ViewContext* context, LO_Item* startElement, int32_t startOffset, LO_Item* endElement,
                    int32_t endOffset, bool anchoredAtEnd, bool atLineEnd);
// The width measureText gives the text's first length bytes.
int32_t LO_TextPrefixWidth(ViewContext* context, LO_Item* text, int32_t length);
// Where the caret at the position is drawn; false without an element.
bool LO_CaretRect(ViewContext* context, LO_Item* element, int32_t offset, LO_Rect* out);
// Document queries: the main document state, its first or last element
// (null without a line), whether BODY gave an onunload handler.
LO_DocState* LO_DocumentStateOf(ViewContext* context);
LO_Item* LO_FirstOrLastElement(ViewContext* context, bool first);
bool LO_HasUnloadHandler(ViewContext* context);
void LO_ExtendSelection(ViewContext* context, int32_t x, int32_t y);
void LO_EndSelection(ViewContext* context);
void LO_DropSelection(ViewContext* context);
// Selects from the document's first selectable position to its last; false
// before a line is laid out.
bool LO_SelectAll(ViewContext* context);
void LO_HighlightSelection(ViewContext* context, bool on);
bool LO_HaveSelection(ViewContext* context);
bool LO_IsSelected(ViewContext* context);
bool LO_HaveInsertPoint(ViewContext* context);
// LO_QuerySelectionEnds: layout/loscript.h.
// Selects start..end (inclusive); false when either end is missing or the
// start lies after the end.
bool LO_SetSelection(ViewContext* context, LO_Position start, LO_Position end, bool anchoredAtEnd);
// The byte of a text element under document x: its index, and whether the
// point lies after (2) or before (0) that byte.
int32_t LO_ByteAtPoint(ViewContext* context, LO_Item* text, int32_t x, int* where);
// LO_SelectText: layout/loscript.h.

// ---- Java ----
// Whether applets run: the Java integration sits above layout, so the
// program hands layout its answer at start-up. Without a query Java counts
// as off, and applets show their alternative content.
using LO_JavaAllowedQuery = bool (*)();
void LO_SetJavaAllowedQuery(LO_JavaAllowedQuery query);
// The Java glue's maker of an applet element's record (its session), which
// layout asks for when it finishes an applet element without one.
using LO_AppletMaker = void (*)(LO_Item* applet, ViewContext* context, int32_t reloadMethod);
void LO_SetAppletMaker(LO_AppletMaker maker);
// The glue's freer of a session layout kept in the page's embed data list
// (for history and relayout); without one a session is never kept.
using LO_SessionFreer = void (*)(void* session);
void LO_SetAppletSessionFreer(LO_SessionFreer freer);

// ---- Find in page ----
// LO_FindText: layout/loscript.h.
LO_Item* LO_LineStart(LO_DocState* state, int32_t index);
int32_t LO_LineCount(LO_DocState* state);
LO_Item* LO_ElementAtPoint(ViewContext* context, LO_DocState* state, int32_t x, int32_t y, bool searchFloats,
                           bool searchCells, bool searchLayeredCells, bool includeSpacing, int32_t* xOut,
                           int32_t* yOut);
bool LO_IsFragmentOf(const char* address, const char* other);

// ---- Style rules ----------------------------------------------------------------------
// (LO_BindStyleRules is in layout/loscript.h.)

// ---- The layout lock ----------------------------------------------------------------------
// (LO_AcquireLayoutLock and LO_ReleaseLayoutLock are in layout/loscript.h.)
bool LO_LayoutLockFree();

// ---- Editor documents ----------------------------------------------------------------
// The editor's relayout tag source; layout pulls tags from it through the
// editor's relayout entries and never owns it.
struct EditRelayoutSource;
// The editor's operation through which a leaf lets go of an element that
// layout frees; the editor (above layout) installs it.
void LO_SetEditorUnlink(void (*unlink)(LO_Item* element));
// The text an editor page's text element shows becomes a copy of the bytes
// (none when length is 0), the old one freed: the element owns its text.
// False, nothing changed, outside an editor page or without memory.
bool LO_SetEditorText(LO_Item* text, const char* bytes, int32_t length);
// Whether the element is a live one of an editor page (a leaf's element
// that a relayout replaced is not).
bool LO_IsLiveEditorElement(const LO_Item* element);
// The first layout element of the line holding the point that carries an
// editor element, and the line's index; null without a laid-out document.
LO_Item* LO_EditElementOfLineAt(ViewContext* context, int32_t x, int32_t y, int32_t* lineIndex);
// The editor's relayout tag stream as layout pulls it; the editor sits
// above layout, so it hands its entries in with each relayout.
struct LO_RelayoutTagStream {
  EditRelayoutSource* source;
  // The tags that re-create the nesting at the range's start (once).
  PARSE_Tag* (*prefixTags)(EditRelayoutSource* source);
  // The next tag chain of the range; null when the source is exhausted.
  PARSE_Tag* (*nextTag)(EditRelayoutSource* source);
  // Whether the range ends before the next tag; the flag says whether that
  // closing tag is laid out before the end is asked for.
  bool (*atEnd)(EditRelayoutSource* source, int32_t* closingFirst);
  // The id of the first old element kept after the range, or -1 to replace
  // every line to the end.
  int32_t (*endElement)(EditRelayoutSource* source);
  // Repaints the editor window from top over height (-1: all the rest).
  void (*refresh)(ViewContext* context, int32_t top, int32_t height);
  // Ties each new element that shows an editor element to it, once the new
  // lines are in place (the editor's link operation); may be null.
  void (*link)(ViewContext* context, LO_Item* element);
};
// Lays the document out again from the line, pulling tags from the stream
// until it is exhausted or reaches a stop where the old layout continues.
// With keepLast each tag goes to the innermost open state (a table being
// laid out whole). 0 when it did, negative when nothing was laid out.
int LO_RelayoutFromSource(ViewContext* context, const LO_RelayoutTagStream* stream, int32_t lineIndex,
                          int32_t editOffset, bool keepLast);
// The caret position one step forward or back in layout order, as an editor
// element and offset; false when there is none.
bool LO_NextEditPosition(ViewContext* context, LO_Item* element, int32_t offset, void** editElement,
                         int32_t* editOffset);
bool LO_PreviousEditPosition(ViewContext* context, LO_Item* element, int32_t offset, void** editElement,
                             int32_t* editOffset);

// ---- Document information ----------------------------------------------------------------
#include "layout/lodocinfo.h"
