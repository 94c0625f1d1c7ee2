// Internal to layout: the page state of a document, the layout state of one
// area (document state), and the calls between layout's files.
#pragma once

#include <cstdint>
#include <vector>

#include "layout/layout.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/feregions.h"
#include "runtime/viewcontext.h"

struct URLRecord;
struct LYR_Layer;
class STY_Stack;
class STY_Level;
struct STY_Number;
struct NetStream;

struct LO_AttrEntry {
  int32_t tagType;
  LO_TextStyle* style;
  LO_AttrEntry* next;
};

struct LO_AlignEntry {
  int32_t tagType;
  int32_t alignment;
  LO_AlignEntry* next;
};

struct LO_HeightEntry {
  int32_t height;
  LO_HeightEntry* next;
};

// One entry of the list stack; the bottom entry has level 0 and tag -1.
// leftMargin and rightMargin are the margins in force inside the level.
struct LO_ListLevel {
  int32_t level;
  int32_t tagType;
  int32_t itemNumber;
  uint8_t compact;
  int32_t bulletStyle;
  uint8_t quoteKind;
  int32_t lineCount;
  int32_t quoteLeft;
  int32_t leftMargin;
  int32_t rightMargin;
  uint8_t listState;     // DL: 1 term, 2 data
  int32_t markedLevels;  // levels from here down whose lines carry a quote mark
  LO_ListLevel* next;
};

enum : int32_t {
  LO_BULLET_NONE = 0,
  LO_BULLET_DISC = 1,
  LO_BULLET_DECIMAL = 2,
  LO_BULLET_UPPER_ROMAN = 3,
  LO_BULLET_LOWER_ROMAN = 4,
  LO_BULLET_UPPER_ALPHA = 5,
  LO_BULLET_LOWER_ALPHA = 6,
  LO_BULLET_CIRCLE = 7,
  LO_BULLET_SQUARE = 8,
  LO_BULLET_QUOTE = 9
};

// One side entry a float leaves: the margin beside it, from top down to
// bottom (top -1 while the float waits for its line; bottom then holds only
// its height). Newest first.
struct LO_FloatMargin {
  int32_t margin;
  int32_t top;
  int32_t bottom;
  LO_FloatMargin* next;
};

// A NAME of the document, newest first.
struct LO_NamedAnchor {
  int32_t x, y;
  LO_Item* element;
  char* name;
  LO_NamedAnchor* next;
  void* scriptObject;
  int32_t index;  // in the order anchors were laid out in its layer, for scripts
  int32_t layerId;
};

struct LO_EmbedData {
  void* data;
  void (*cleanup)(void* data);
};

// The form values of a page, by element index; shared with the history
// entry, so it counts references.
struct LO_FormValueList {
  int32_t references;
  int32_t count;  // records held
  int32_t capacity;
  LO_FieldValue** values;
  uint8_t restored;   // the values were saved when the page was left
  uint8_t current;    // read from the widgets since the last layout
  int32_t nextIndex;  // the record the next form element of this layout takes
};

// Data plug-ins and applets leave behind for history, each with the call
// that releases it, by embed number.
struct LO_SavedObjectList {
  int32_t references;
  int32_t count;
  LO_EmbedData* entries;
};

// A script or style block whose code comes from elsewhere (SRC, ARCHIVE
// or ID), kept from its start tag until the code is handed over.
struct LO_ScriptRecord {
  ViewContext* context;
  LO_DocState* state;
  PARSE_Tag* tag;  // a copy
  char* source;    // absolute
  char* entry;     // inside the archive
  char* id;
  char* codebase;
  char* inlineText;
  int32_t inlineLength;
  int32_t version;
  uint8_t inlineWithArchive;
  char* charset;
  int32_t kind;  // the tag type
};

struct LO_ShiftEntry {
  int32_t shift;
  LO_ShiftEntry* next;
};

inline constexpr int kStyleBuckets = 127;

// Lengths read from attributes (LO_ParseLength) stay within +-LO_MAX_LENGTH.
inline constexpr int32_t LO_MAX_LENGTH = 100000;

// A sum of positions and sizes, worked out in 64 bits, brought back into
// 32 at the nearer end.
inline int32_t LO_Clamp32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}
inline constexpr int kWrittenDepths = 10;

enum : int32_t { LO_ALIGN_CENTER = 0, LO_ALIGN_LEFT = 1, LO_ALIGN_RIGHT = 2, LO_ALIGN_JUSTIFY = 9 };

// A run of the tags a cell or caption kept (lotable.h has the log).
struct LO_TagRange {
  struct LO_TagLog* log;  // one reference; null when nothing was kept
  uint32_t begin, end;
};

struct LO_DocState {
  LO_PageState* page;
  int32_t x, y;
  int32_t leftInset, rightInset, topInset, bottomInset;
  int32_t leftMargin, rightMargin;
  int32_t width, height;
  // line index: entries 0..lineCount-2 are lines; the last entry is the line
  // being built
  LO_Item** lineIndex;
  int32_t lineCount;
  int32_t lineCapacity;
  // Entries allocated at lineIndex, lineCapacity or more: the capacity grows
  // by its rule, the memory under it by doubling (each grown copy was fresh
  // pages and a copy of the whole index).
  int32_t lineRoom;
  LO_Item* lineHead;  // elements of the current line
  LO_Item* lineTail;
  LO_Item* previousLineEnd;
  LO_Item* floats;  // floating elements, newest first; waiting ones have y < 0
  LO_FloatMargin* leftFloatStack;
  LO_FloatMargin* rightFloatStack;
  LO_AttrEntry* attrStack;
  LO_AlignEntry* alignStack;
  LO_HeightEntry* heightStack;
  LO_ListLevel* listStack;
  LO_ShiftEntry* shiftStack;
  char* pendingText;
  int32_t pendingLength;
  int32_t pendingCapacity;
  int32_t pendingWidth;
  LO_TextMetrics pendingMetrics;
  int32_t wrapOffset, wrapWidth;
  LO_Item* earlierWrapElement;
  int32_t earlierWrapOffset, earlierWrapWidth;
  uint8_t endsInSpace, lineIsEmpty, pendingCR;
  int32_t blankLineCount;
  uint8_t preMode;
  int32_t preColumns;
  int32_t tabWidth;
  uint8_t wrapAllowed;
  int32_t buildingKind;
  int32_t baseline, lineHeight, spaceLineHeight;
  int32_t minContentWidth, maxContentWidth, runStartX;
  LO_LinkRecord* activeAnchor;
  const char* pendingAnchorName;  // a named anchor waiting for its element
  int32_t kind;                   // 0 main document or positioned block, 2 cell, 3 caption
  LO_DocState* next;
  uint8_t colors[5][3];  // text, background, link, visited, active
  void* editorElement;
  int32_t editorOffset;
  uint8_t keepOffset;
  uint8_t markupInterpreted;
  uint8_t discarding;
  uint8_t inParagraph;
  int32_t baseFontSize;
  int32_t collectingType;
  int32_t scrollTarget;  // element id, -1 waiting for the fragment, -2 none
  int32_t savedPosition;
  uint8_t drawingHeld;
  uint8_t deferAlign;
  uint8_t relayout;
  uint8_t scratch;
  uint8_t inPositionedBlock;
  union LO_Item* currentApplet;  // from APPLET start to its end
  // Where a sub-document's content sits in its parent's coordinates; drawing
  // adds it.
  int32_t originX, originY;
  // Percentage widths and heights resolve against this state's room (not
  // in a cell whose own width or height is still open).
  uint8_t percentWidthOk, percentHeightOk;
  // Tables: the innermost table being built in this state; for a cell or
  // caption state (kinds 2 and 3) the tags laid out in it, kept for a
  // relayout at another width, and whether its width was given.
  struct LO_TablePlan* currentTable;
  LO_TagRange savedTags;
  uint8_t widthFixed, heightFixed;
  uint8_t isTH;
  int32_t serial;      // cells and captions, in the order they were made
  uint8_t replayRoot;  // a cell laid out again from its tags
  // The document's selection (the main document's state holds it); it dies
  // with the elements it points at.
  LO_SelectionState selection;
  // The SELECT and TEXTAREA being read.
  union LO_Item* selectElement;
  union LO_Item* textAreaElement;
  // Open MULTICOL blocks, innermost first.
  struct LO_Multicol* multicols;
  // The positioned block whose content this state lays out, or null.
  struct LO_LayerRecord* blockRecord;
  // In editor contexts, the editor offset of each byte of the pending text
  // (valid while its length equals pendingLength), and a copy of it for the
  // element an earlier break may still split: whitespace collapses, so a
  // piece's place in its editor text cannot be counted from the pieces.
  int32_t* pendingSource;
  int32_t pendingSourceLength, pendingSourceCapacity;
  union LO_Item* earlierWrapSourceOf;
  int32_t* earlierWrapSource;
  int32_t earlierWrapSourceLength;
};

enum : int { LO_COLOR_TEXT = 0, LO_COLOR_BG = 1, LO_COLOR_LINK = 2, LO_COLOR_VISITED = 3, LO_COLOR_ACTIVE = 4 };

struct LO_EditorMemory;

struct LO_PageState {
  int32_t documentId;
  ViewContext* context;
  LO_ElementPool* pool;
  // Editor contexts have no pool: their records and texts come one by one
  // from the allocator and go back with the page.
  LO_EditorMemory* editorMemory;
  PARSE_Tag* pendingHead;
  PARSE_Tag** pendingTail;
  PARSE_Tag** insertion[kWrittenDepths];
  int32_t writtenDepth;
  uint8_t insideWritten;
  PARSE_Stream* parser;
  URLRecord* url;
  char* documentAddress;
  char* fragment;
  char* baseAddress;
  char* defaultTarget;
  char* lookaheadBase[2];
  int32_t nextElementId;
  LO_Item* blockingElement;
  LO_Item* scriptPlaceholder;
  LO_DocState* head;
  // The last state of the chain as last found, with the head it was found
  // under: tags ask for it at every step, and cells nest deep.
  LO_DocState* top;
  LO_DocState* topHead;
  int32_t lastStatus;
  uint8_t errorFlag;
  uint8_t finished;
  int32_t expectedLength;
  int64_t bytesTaken;
  int64_t bytesLaidOut;
  int32_t lastPercent;
  uint8_t beforeContent, contentStarted, firstLine;
  char* skippedName;
  uint8_t titleSet, backdropSet, textColorSet, marginsFromAttrs;
  uint8_t bodyBits;  // what BODY set once: LO_BODY_SET_*
  uint8_t progressSuppressed;
  uint8_t restored;
  uint8_t replaying;
  int32_t loadMethod;
  // The window's document laid out again for a resize (a load whose reload
  // method was 1, of the document the window showed): 1 until its load
  // event is posted, 2 after; scripts take their old objects back.
  uint8_t rebuild;
  int32_t lineLimit;
  uint8_t lineLimitActive;
  // The document's own stream has given all its data (what layout still
  // holds is all that is left of it).
  uint8_t dataEnded;
  LO_TextStyle* styleBuckets[kStyleBuckets];
  char** fontFaces;
  int32_t fontFaceCount, fontFaceCapacity;
  uint8_t tagTaken;
  int32_t tagsLaidOut;
  int32_t cellsOpened, cellsClosed;
  uint8_t closedEqualsOpened;
  char* smallIcon;
  char* largeIcon;
  // Script and style blocks: 0 outside, 1 script, 2 CSS, 3 style in script
  // form, 4 ignored; the state the last block started with; the language
  // STYLE and LINK take without TYPE.
  uint8_t scriptState, lastBlockState, defaultStyleLanguage;
  LO_ScriptRecord* pendingScript;
  int32_t implicitIds;
  // The content filter: alternative content is skipped while the depth is
  // above 0.
  int32_t suppressDepth, layerNesting;
  uint8_t insideApplet, insideNoframes, framesetDocument;
  NetStream* echoStream;  // receives the source of every tag laid out
  int32_t scriptVersion;
  int32_t scriptLine;  // where the current block's text starts, from 1
  int32_t scriptsMet;
  LO_NamedAnchor* namedAnchors;
  // Shared with the session-history entry (one reference each).
  LO_FormValueList* formValues;
  LO_SavedObjectList* savedObjects;  // the embed data list
  LO_SavedFrameset* savedFrameset;
  LO_Frameset* grid;      // the document's frame grid, until saved or freed
  LO_LinkRecord** links;  // the document's anchor list
  int32_t linkCount, linkCapacity;
  LYR_Layer* documentLayer;
  LYR_Layer* bodyLayer;
  int32_t docWidth, docHeight;  // last reported through setDocDimension
  uint8_t hasBgColor;
  uint8_t mixedContentWarned;
  LO_Item* madeCells;   // cells made from sub-documents, newest first
  LO_Item* firstImage;  // the document's images in order, for scripting
  LO_Item* lastImage;
  struct LO_ImageLookup* imageLookup;  // LO_ImageByIndex's index of the list, until an image leaves it
  int32_t imageCount;
  int32_t stateSerial;    // the last cell or caption state made
  int32_t fileFloor;      // a relayout files tags only in states from this one
  LO_DocState* fileFrom;  // that relayout's own state, where its states begin
  int32_t relayoutDepth;  // cells being laid out again
  // The tags open cells and captions keep, one copy each (one reference;
  // a relayout files into a log of its own).
  struct LO_TagLog* tagLog;
  struct LO_TableMemo* tableMemo;  // cells laid out again, kept for the next time
  int32_t tablesAsText;            // TABLEs open past the nesting limit, laid out as text
  // Layout work (elements made, tags laid out) and the part cells and
  // captions laid out again at new widths did, which the page's own work
  // bounds; the work count where the outermost of those began.
  int64_t layoutWork, relayoutWork, relayoutFrom;
  int32_t relayoutNesting;
  // A completion or abort asked for while layout code further up still
  // holds this page's states waits until the outermost of them returns.
  uint32_t deferredEvent;
  uint8_t abortDeferred;
  STY_Stack* styleStack;  // one level per element entered
  int32_t elementTags;    // tags other than text and unknown ones laid out
  // Forms: newest first; the number of the last one begun; FORM is open.
  struct LO_FormRecord* forms;
  int32_t formCount;
  uint8_t inForm;
  // Client-side image maps: finished ones newest first, the one being read.
  struct LO_ImageMap* imageMaps;
  struct LO_ImageMap* currentMap;
  // For scripts: named anchors made, applets and embeds (newest first),
  // a FRAMESET's window handlers and which handlers BODY gave.
  int32_t namedAnchorCount;
  LO_Item* applets;
  LO_Item* embeds;
  char* framesetHandlers[10];
  uint8_t bodyOnload, bodyOnunload;
  // Frames: the innermost frameset being read (its enclosing ones behind
  // it), the framesets nested too deep inside it that are skipped, and
  // the cell whose window the front end is making.
  LO_Frameset* readingFrameset;
  int32_t skippedFramesets;
  LO_FrameCell* creatingCell;
  uint8_t ratingsPending;  // the content-rating check runs at every tag
  int32_t embedCounter;    // the next embed's number, in document order
  int32_t embedTotal;      // embeds of the first layout
  int32_t embedsStarting;  // new embeds still waiting for their plug-in instance
  // OBJECT frames: the open ones, innermost first, and the finished ones.
  struct LO_ObjectFrame* openObjects;
  struct LO_ObjectFrame* finishedObjects;
  // Positioned blocks: records by id (0 the document's), the last id given
  // out (-1 before the document's own), the highest id stored, and the
  // stack of open blocks, innermost first.
  struct LO_LayerRecord** layerRecords;
  int32_t layerCapacity;
  int32_t lastLayerId;
  int32_t highestLayerId;
  struct LO_LayerRecord* layerStack;
  int32_t openBlocks;
  // How far the blocks reach right and down: the document grows to it.
  int32_t blocksRight, blocksBottom;
};

// Process-wide defaults.
struct LO_Defaults {
  uint8_t colors[5][3];  // background, text, link, visited, active (index order of LO_SetBaseColour)
  char* backdrop;
  bool overrideColors;
};
LO_Defaults& LO_GlobalDefaults();
// The block that carries the document's own background: the document layer,
// which clips nothing, so that a page shorter than the view is still
// backed to the view's bottom (the body clips to the document's size).
// Null before the document has layers.
LYR_Layer* LO_DocumentBackgroundBlock(LO_PageState* page);
// The document's background colour on its background layer (the view's
// background when the document has no layers).
void LO_ApplyBackgroundColor(ViewContext* context, const uint8_t* rgb);
// The user's default backdrop image behind a document that has layers.
void LO_ApplyDefaultBackdrop(LO_PageState* page);
// Whether the user's default backdrop goes behind a document from its start.
bool LO_DefaultBackdropAtStart(ViewContext* context);

// ---- Page (lopage.cpp) ----
LO_PageState* LO_NewPageState(ViewContext* context, const char* address);
LO_DocState* LO_NewDocState(ViewContext* context, LO_PageState* page, int32_t width, int32_t height,
                            int32_t marginWidth, int32_t marginHeight, LO_DocState* parent);
void LO_HoldTag(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
void LO_ResumeLayout(ViewContext* context, LO_DocState* state, LO_DocState* top);
void LO_CompleteDocument(ViewContext* context, LO_DocState* state, uint32_t event);
void LO_AbortLayout(ViewContext* context, LO_DocState* state);
// Layout code that keeps document states across calls which may complete
// or abort the document (a script that ends at once, a table's end) holds
// layout while it runs: the completion or abort waits until the outermost
// holder returns, so no state is freed under a caller.
void LO_HoldLayout();
void LO_ReleaseLayout();
struct LO_LayoutHold {
  LO_LayoutHold() { LO_HoldLayout(); }
  ~LO_LayoutHold() { LO_ReleaseLayout(); }
  LO_LayoutHold(const LO_LayoutHold&) = delete;
  LO_LayoutHold& operator=(const LO_LayoutHold&) = delete;
};
void LO_SetError(LO_DocState* state);
LO_DocState* LO_CurrentDocState(LO_PageState* page);
void LO_ContentStarts(LO_DocState* state);
// Frees a document state with its lists (not its elements, which are the
// pool's) and any table it was still building.
void LO_FreeDocState(ViewContext* context, LO_DocState* state);
// The state a sub-document state is nested in, or null.
LO_DocState* LO_EnclosingDocState(LO_DocState* state);
// Pushes a sub-document state on the page's state stack, or takes it off.
void LO_PushDocState(LO_PageState* page, LO_DocState* state);
void LO_PopDocState(LO_PageState* page, LO_DocState* state);
// A cell or sub-document state laid out again takes its colours, text
// attributes and discard flag from the state it sits in.
void LO_InheritForSubdocRelayout(ViewContext* context, LO_DocState* state, LO_DocState* source);

// ---- Image elements (loimgtag.cpp) ----
LO_Item* LO_NewImageElement(ViewContext* context, LO_DocState* state, void* editorElement, LO_TextStyle* style);
void LO_LayoutImageTag(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
// The element of an IMG tag held while layout waits, made early so the
// picture starts loading (stored in the tag's layout link), and its layout
// when the tag's turn comes.
void LO_PrepareHeldImage(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, const char* base);
void LO_FinishHeldImage(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
// Places an element whose size is known, as a float or in the line.
void LO_PlaceImage(ViewContext* context, LO_DocState* state, LO_Item* image);
// Gives the image its index in the document's image list, once, and asks
// scripting for its object where the tag names one; unless registerOnly,
// tells scripting the image is ready for its events.
void LO_RegisterImage(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, LO_Item* image,
                      bool registerOnly = false);
// An image already numbered takes the page-list place of the one of the
// same index and layer, when it is there, with its script object; or the
// list's end.
bool LO_TakeImagePlace(LO_PageState* page, LO_Item* image);
void LO_AppendImage(LO_PageState* page, LO_Item* image);

// ---- Image sizes (loimgsize.cpp) ----
// Two alternative sizes serve contexts that draw objects themselves.
void LO_QueueImageSize(ViewContext* context, int32_t elementId, int32_t width, int32_t height, int32_t altWidth,
                       int32_t altHeight);
void LO_DropImageSizes(ViewContext* context);
void LO_RunImageSizes();

// ---- Content filter (lofilter.cpp) ----
// Counts the tag's bytes as laid out and says whether it reaches dispatch
// (alternative content of NOSCRIPT, NOEMBED, NOLAYER and suppressed layers
// does not).
bool LO_TagPassesFilter(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
void LO_EchoTag(LO_DocState* state, PARSE_Tag* tag);
void LO_EndEchoStream(LO_PageState* page, int status);

// ---- Dispatch (lotag.cpp) ----
void LO_LayoutTag(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
void LO_PrepareTag(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
bool LO_TagHasNoEnd(int type);
void LO_CloseOpenParagraph(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);

// ---- Text attributes (loattr.cpp) ----
LO_TextStyle* LO_DefaultTextStyle(LO_DocState* state, ViewContext* context);
bool LO_NewAttrStack(LO_DocState* state, ViewContext* context);
LO_TextStyle* LO_AttrStackPush(LO_DocState* state, int32_t tagType, LO_TextStyle* style);
LO_TextStyle* LO_AttrStackPop(LO_DocState* state, int32_t tagType);
void LO_AttrStackReset(ViewContext* context, LO_DocState* state);
void LO_AttrStackDropLinks(LO_DocState* state);
void LO_FreeAttrStack(LO_DocState* state);
LO_TextStyle* LO_TopTextStyle(LO_DocState* state);
void LO_ApplyTextColor(ViewContext* context, LO_DocState* state, const uint8_t rgb[3]);
void LO_FreePageStyles(LO_PageState* page);
// Gives the front end back the fonts it cached in the page's attributes.
void LO_ReleasePageFonts(LO_PageState* page, ViewContext* context);

// ---- Text flow (lotext.cpp) ----
void LO_TakeTextRecord(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
void LO_FlowText(ViewContext* context, LO_DocState* state, char* text);
void LO_FlowPreText(ViewContext* context, LO_DocState* state, char* text);
void LO_EmitPendingText(ViewContext* context, LO_DocState* state);
void LO_RewrapAtEarlierBreak(ViewContext* context, LO_DocState* state);
void LO_WrapLine(ViewContext* context, LO_DocState* state, int flag);
void LO_SeparateBlock(ViewContext* context, LO_DocState* state, int flag, int count);
void LO_SeparateBlockKind(ViewContext* context, LO_DocState* state, int flag, int kind, int count);
void LO_AddBreakPoint(ViewContext* context, LO_DocState* state);
LO_Item* LO_MakeTextElement(ViewContext* context, LO_DocState* state, void* editorElement, int32_t editorOffset);
void LO_StartTextBlock(LO_DocState* state);
void LO_MeasureSpace(ViewContext* context, LO_DocState* state);
void LO_MeasureText(ViewContext* context, LO_TextStyle* style, const char* text, int32_t length,
                    LO_TextMetrics* metrics);
void LO_FlushPending(ViewContext* context, LO_DocState* state);

// ---- Anchors (loanchor.cpp) ----
LO_LinkRecord* LO_MakeLinkRecord(LO_DocState* state, const char* address, const char* target);
void LO_DropLinkRecord(LO_LinkRecord* anchor);
bool LO_AppendLinkRecord(ViewContext* context, LO_DocState* state, LO_LinkRecord* anchor);
void LO_LayoutAnchor(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
bool LO_UnderlineLinks();
void LO_FreePageLinks(LO_PageState* page);
// Shows the view at the element that the named fragment waited for.
void LO_ReachScrollTarget(ViewContext* context, LO_DocState* state, LO_Item* element);

// ---- Script and style blocks (loscript.cpp) ----
// Sets *state and *version from LANGUAGE; without one both stay.
void LO_ScriptLanguage(ViewContext* context, PARSE_Tag* tag, uint8_t* state, int32_t* version);
void LO_ScriptBlockTag(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
// The first "&{" ... "};" of text: start at the ampersand, end at the
// semicolon.
bool LO_FindScriptEntity(const char* text, const char** start, const char** end);
// A new string with every entity replaced by its value; null when there is
// none (or it could not be made), so the caller keeps the text.
char* LO_ExpandScriptEntities(ViewContext* context, const char* text, uint32_t line);
void LO_ExpandEntitiesInValues(ViewContext* context, char** values, int32_t count, uint32_t line);
// Replaces the entities of a tag's text where scripts run; false when the
// tag must wait for scripting.
bool LO_ExpandEntitiesInTag(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
// A placeholder of type 13 (a script) or -1 that layout blocks on.
bool LO_MakeScriptPlaceholder(ViewContext* context, LO_DocState* state, int16_t kind);
void LO_UnblockAfterScript(ViewContext* context, LO_PageState* page);
// Holds a copy of the tag in front of the held tags and blocks on a
// placeholder, so the tag is laid out again first.
bool LO_RequeueAndBlock(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
// A tag's STYLE attribute: true when the tag waits for it and is laid out
// again.
bool LO_StyleAttribute(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, char* styleText);
// Blocks again on the placeholder once the tags held before it are laid out.
void LO_QueueReblock(ViewContext* context, LO_Item* placeholder);
bool LO_FetchScriptSource(LO_ScriptRecord* record, int32_t kind, const char* charset);
void LO_FreeScriptRecord(LO_ScriptRecord* record);

// ---- Line index, named anchors, freeing (lostore.cpp) ----
LO_Item* LO_SetLineStart(LO_DocState* state, LO_Item* element, int32_t index);
// Takes the name; 1 when an entry was made or reused.
int LO_AddNamedAnchor(LO_DocState* state, char* name);
void LO_SetNamedAnchorPosition(LO_DocState* state, const char* name, LO_Item* element);
void LO_UpdateNamedAnchors(ViewContext* context, LO_DocState* state, int32_t firstId);
void LO_FreeNamedAnchors(LO_PageState* page);
void LO_FreeElementData(ViewContext* context, LO_Item* element);
void LO_FreeElement(ViewContext* context, LO_Item* element, bool withData);
// Room for an element's text: from the pool, or in editor contexts a block
// of its own that the element owns (freed with it: a text's pointer always
// stays at the start of its block).
char* LO_AllocText(LO_DocState* state, int32_t bytes);
// Frees the blocks behind the last one the pool's document filled: they
// came from documents before it, and the next document would keep them too.
void LO_TrimElementPool(LO_ElementPool* pool);
LO_EditorMemory* LO_NewEditorMemory();
// Every record still held goes with its texts; the number of records.
int64_t LO_FreeEditorMemory(LO_EditorMemory* memory);
// Whether the record is a live one of the editor page.
bool LO_IsEditorRecord(const LO_PageState* page, const LO_Item* e);
// The editor page that holds the record, or null.
LO_PageState* LO_EditorPageOf(const LO_Item* e);
// Frees one record of the editor page and its texts; nothing else may name
// it any more (lostore.cpp unlinks it first).
void LO_ReleaseEditorRecord(LO_PageState* page, LO_Item* e);
// Records an editor page holds now (tests follow them).
int64_t LO_EditorRecordCount(const LO_PageState* page);
std::vector<LO_Item*> LO_EditorRecords(const LO_PageState* page);
void LO_FreeElementChain(ViewContext* context, LO_Item* first);
// Records freed times the size of one element record.
int64_t LO_FreeRecycleList(ViewContext* context, LO_Item* first);
bool LO_SaveEmbedData(ViewContext* context, void* data, void (*cleanup)(void*), int32_t index);
void LO_SetDefaultTarget(ViewContext* context, const char* text);
// At teardown: the page's grid goes to its saved frameset when every cell
// finished loading, else it is freed.
void LO_KeepOrFreeGrid(LO_PageState* page);
// Marks the form values as saved and lets go of the page's references to
// its saved states; the history entry keeps them, if it has them.
void LO_ReleaseSavedState(LO_PageState* page);
// The baseline kept in the first line feed of a cell's or sub-document's
// content; 0 without one.
int32_t LO_FirstLineBaseline(LO_Item* element);
void LO_SetEditorViewSize(ViewContext* context);
// Frees every value (the front end has let go of its widget data) and the
// array; the list itself stays.
void LO_FreeFormDataList(ViewContext* context, LO_FormValueList* list);

// ---- Forms (loform.cpp) ----
void LO_OpenForm(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
void LO_CloseForm(ViewContext* context, LO_DocState* state);
void LO_LayoutInput(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
void LO_OpenSelection(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
void LO_AddOption(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
void LO_AddOptionText(ViewContext* context, LO_DocState* state, const char* text);
void LO_CloseSelection(ViewContext* context, LO_DocState* state);
void LO_OpenTextArea(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
void LO_CloseTextArea(ViewContext* context, LO_DocState* state, const char* text);
// TEXTAREA's end: what was collected since its start becomes its text.
void LO_TextAreaEndTag(ViewContext* context, LO_DocState* state);
void LO_LayoutKeygen(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
void LO_LayoutIsindex(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
void LO_FreePageForms(LO_PageState* page);
// What a cell laid out again must find as it was when the cell began: the
// in-form flag, the form count, the next form-data index, the open form's
// element count and the image count.
void LO_SaveFormSnapshot(LO_PageState* page, uint8_t* inForm, uint32_t snapshot[9]);
void LO_RestoreFormSnapshot(LO_PageState* page, uint8_t inForm, const uint32_t snapshot[9]);

// ---- Client-side image maps (lomap.cpp) ----
void LO_OpenImageMap(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
void LO_AddMapArea(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
void LO_CloseImageMap(ViewContext* context, LO_DocState* state, struct LO_ImageMap* map);
void LO_FreePageMaps(LO_PageState* page);

// ---- Colours and backgrounds (locolor.cpp) ----
// What BODY may set only once.
enum : uint8_t {
  LO_BODY_SET_IMAGE = 0x1,
  LO_BODY_SET_COLOR = 0x2,
  LO_BODY_SET_TEXT = 0x4,
  LO_BODY_SET_LINK = 0x8,
  LO_BODY_SET_VISITED = 0x10,
  LO_BODY_SET_ACTIVE = 0x20,
};
// BACKGROUND as an absolute address (the insecure-image icon where a secure
// document may not load it), or null when empty or absent.
char* LO_BackgroundURL(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, int flag);
// In a document loaded securely, an insecure picture's address becomes
// "internal-icon-insecure" (the first time with the mixed-content warning).
// Takes the address; returns it or its replacement.
char* LO_SecureImageAddress(ViewContext* context, LO_DocState* state, char* absolute);
// BODY's (and the style's) colours and background; forced is 0 for BODY.
void LO_ApplyBodyColors(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, int forced);
// "no-repeat" 3, "repeat-x" 1, "repeat-y" 2, anything else 0.
int32_t LO_TileModeOfKeyword(const char* text);

// ---- Style levels (lostyle.cpp) ----
bool LO_StylesAllowed(ViewContext* context);
// The top style level of the page, or null.
STY_Level* LO_TopStyleLevel(LO_DocState* state);
// A property of the top level as a new string, or null.
char* LO_TopStyleText(LO_DocState* state, const char* name);
// The text after a leading "url(" with one trailing ")" removed, in place.
char* LO_UnwrapStyleURL(char* text);
struct STY_Number;
// A style length in pixels (points for "fontSize"), by the property's name.
double LO_StyleLengthToPixels(ViewContext* context, LO_DocState* state, const char* name, const STY_Number& number);
int32_t LO_BorderWidth(ViewContext* context, LO_DocState* state, STY_Level* level, const char* name);
int32_t LO_StyleWidth(ViewContext* context, LO_DocState* state);
int32_t LO_StyleHeight(ViewContext* context, LO_DocState* state);
bool LO_StyleHidesContent(LO_DocState* state);
// 0 no level, 1 a level was pushed, 2 the tag waits for its STYLE attribute.
int LO_PushTagStyle(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
// Pops one level, carrying out what it must undo; a box table's end may
// change the state.
void LO_PopStyleLevel(ViewContext* context, LO_DocState** state, int32_t tagType, int32_t depth);
bool LO_ClosePairedStyles(ViewContext* context, LO_DocState** state, PARSE_Tag* tag);
void LO_PopStyleForEndTag(ViewContext* context, LO_DocState** state, PARSE_Tag* tag);
bool LO_ApplyTextStyle(ViewContext* context, LO_DocState* state, STY_Level* level, PARSE_Tag* tag, bool backgrounds);
// The state layout goes on in (a box's cell when the block became one).
LO_DocState* LO_ApplyBlockStyle(ViewContext* context, LO_DocState* state, STY_Level* level, PARSE_Tag* tag);
void LO_ApplyWhiteSpace(ViewContext* context, LO_DocState* state, STY_Level* level);
void LO_ApplyTagStyle(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);

// ---- Floats and inline objects (lofloat.cpp) ----
void LO_PushFloatMargin(LO_DocState* state, int32_t y, int32_t width, int32_t height, int32_t border, int32_t vspace,
                        int32_t hspace, int32_t align);
void LO_PlaceFloats(ViewContext* context, LO_DocState* state);
// Moves a cell's backdrop layer to the cell, its own layer and every element
// of its lists (nested cells too) by (dx, dy); the cell itself stays.
void LO_MoveCellContents(LO_Item* cell, int32_t dx, int32_t dy);
void LO_ClearLeftFloats(ViewContext* context, LO_DocState* state);
void LO_ClearRightFloats(ViewContext* context, LO_DocState* state);
void LO_ClearAllFloats(ViewContext* context, LO_DocState* state);
void LO_ShiftFloatMargins(ViewContext* context, LO_DocState* state, int32_t dy);
void LO_AlignInlineObject(LO_DocState* state, const LO_TextMetrics* font, int32_t align, int32_t width, int32_t height,
                          int32_t* xOffset, int32_t* yOffset, int32_t* extra, int32_t* push);
void LO_ElementBounds(const LO_Item* element, LO_Rect* out);
// The placement images, embeds and spacers share: content size w x h,
// border b, vertical space v, horizontal space s; a null element is a
// spacer.
void LO_PlaceObject(ViewContext* context, LO_DocState* state, LO_Item* element, int32_t align, int32_t w, int32_t h,
                    int32_t b, int32_t v, int32_t s);
void LO_FreeFloatMargins(LO_DocState* state);
// Has the compositor repaint the element's area in its layer (at once when
// now is set).
void LO_RepaintElement(LO_Item* element, LYR_Layer* layer, int now);

// ---- Lists (lolist.cpp) ----
int32_t LO_ListStyleOfKeyword(const char* keyword, int32_t tagType);
// New strings ending in "."; *length is their length.
char* LO_AlphaNumber(int32_t number, bool upper, int32_t* length);
char* LO_RomanNumber(int32_t number, bool upper, int32_t* length);
LO_ListLevel* LO_NewListBase(LO_DocState* state);
void LO_EnterListLevel(LO_DocState* state, PARSE_Tag* tag, int quoteKind);
LO_ListLevel* LO_LeaveListLevel(LO_DocState* state, int32_t tagType);
void LO_StartList(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
void LO_EndList(ViewContext* context, LO_DocState* state);
void LO_LayoutListItem(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
void LO_AddBullet(ViewContext* context, LO_DocState* state);
void LO_AddItemNumber(ViewContext* context, LO_DocState* state);
void LO_AddQuoteMarker(ViewContext* context, LO_DocState* state, LO_ListLevel* entry);
void LO_AddQuoteMarkers(ViewContext* context, LO_DocState* state);
// A blue bar at x in front of each line from first to last.
void LO_AddQuotationBars(ViewContext* context, LO_DocState* state, int32_t first, int32_t last, int32_t x);
void LO_LayoutBlockquote(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
void LO_LayoutDescList(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
void LO_LayoutDescTerm(ViewContext* context, LO_DocState* state);
void LO_LayoutDescData(ViewContext* context, LO_DocState* state);

// ---- Lines (loline.cpp) ----
void LO_CloseLine(ViewContext* context, LO_DocState* state, int breakKind, int clear);
void LO_LineBreakOp(ViewContext* context, LO_DocState* state, int breakKind, int clear);
LO_Item* LO_MakeLineEnd(LO_DocState* state, ViewContext* context, int breakKind);
void LO_AlignStackPush(LO_DocState* state, int32_t tagType, int32_t alignment);
LO_AlignEntry* LO_AlignStackPop(LO_DocState* state);
void LO_HeightStackPush(LO_DocState* state, int32_t height);
void LO_HeightStackPop(LO_DocState* state);
void LO_AppendToLine(ViewContext* context, LO_DocState* state, LO_Item* element, int32_t push);
void LO_ApplyMargins(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
void LO_LayoutBody(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
void LO_FlushDocState(ViewContext* context, LO_DocState* state);
void LO_FreeDocStateLists(LO_DocState* state);
void LO_DrawLine(ViewContext* context, LO_DocState* state, int32_t index);
int32_t LO_LineHeightNow(ViewContext* context, LO_DocState* state);

// ---- Rules and the document listing (lorule.cpp) ----
// An HR (tag) or ISINDEX's rule (no tag) on the current line.
void LO_LayoutRule(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);

// ---- Script reflection (loreflect.cpp) ----
// Not during a relayout: the form, its elements and named anchors keep
// their script objects.
void LO_ReflectForm(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, struct LO_FormRecord* form);
void LO_EndReflectedForm(ViewContext* context);
void LO_ReflectFormElement(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, LO_Item* element);
void LO_RegisterNamedAnchor(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, LO_NamedAnchor* anchor);
void LO_RegisterLink(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, LO_LinkRecord* link);
// BODY's and FRAMESET's window handlers; saved ones given back.
void LO_ReflectEventHandlers(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
void LO_RestoreEventHandlers(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, char* const saved[10]);
void LO_FreePageReflection(LO_PageState* page);
// The images' index goes when an image leaves the page's list (it is made
// again at the next look).
void LO_ForgetImageLookup(LO_PageState* page);

// ---- Framesets (loframeset.cpp) ----
// FRAMESET and FRAME start and end tags, as the dispatcher hands them.
void LO_FramesetTag(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
void LO_BeginFrameset(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
void LO_BeginNestedFrameset(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
void LO_EndNestedFrameset(ViewContext* context, LO_DocState* state, LO_Frameset* frameset);
void LO_AddFrame(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
// The outermost end: the grid is recorded, laid out over the window's view
// and the cells' windows are made.
void LO_FinishFrameset(ViewContext* context, LO_DocState* state, LO_Frameset* frameset);
// An edge element takes its record's place and limits; drawn when visible.
void LO_SyncEdgeElement(LO_FrameEdge* edge);
void LO_DrawFrameEdge(ViewContext* context, LO_FrameEdge* edge);
// A frameset still being read when the page goes.
void LO_DropReadingFrameset(LO_PageState* page);
// After a relayout: new edge elements for the kept edges, windows again.
void LO_RebuildFrameset(ViewContext* context, LO_DocState* state, LO_Frameset* frameset);
// An edge's look (movable, visible, width, colour) and drag limits from
// the cells it touches.
void LO_ComputeEdge(LO_FrameEdge* edge);

// ---- Content ratings (loratings.cpp) ----
// After every tag: when the check is due, a refused document discards the
// rest and the window goes to the explanation page.
void LO_CheckRatings(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, bool wasBeforeContent);
// The verdict of the document's "PICS-Label" headers: 1 refused (with the
// explanation address, the caller's to free), 0 allowed or not checked, 2
// none decided.
int LO_HeaderRatings(ViewContext* context, LO_DocState* state, char** refusal);
// Addresses never checked: about pages, internal icons, security pages,
// scripts, view-source, internal handlers, generated documents, address
// book, help and directory addresses.
bool LO_RatingExempt(const URLRecord* url);

// ---- Spacers and embeds (loembed.cpp) ----
void LO_LayoutSpacer(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
void LO_BlockSpacer(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
void LO_LayoutEmbedTag(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
// Attributes, number, size (the front end's sizeEmbed last) and place of an
// embed made from EMBED or an OBJECT.
void LO_SetupEmbed(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, LO_Item* embed, bool isObject,
                   bool objectFlag);
void LO_PlaceEmbed(ViewContext* context, LO_DocState* state, LO_Item* embed);

// ---- Positioned blocks (loblock.cpp) ----
// Starts a load whose exit routine owns its record. The network library runs
// that routine even for a load that ends before the call returns (and may
// then answer -1, as it does for one it refused): only a load ended without
// it is ended here, through the routine, as a failure. Each such routine
// calls LO_NoteLoadExit first.
int LO_BeginOwnLoad(URLRecord* url, int32_t format, ViewContext* context,
                    void (*exit)(URLRecord*, int32_t, ViewContext*));
void LO_NoteLoadExit(URLRecord* url);
struct LO_BlockInfo;
// One per positioned block, and id 0 for the document itself.
struct LO_LayerRecord {
  int32_t id;
  LO_Item* cell;  // kind 9, holding the block's elements
  int32_t declaredHeight;
  uint8_t madeByScript, widthFixed, heightFixed;
  int32_t documentWidth, documentHeight;
  LYR_Rect bounds;  // the block's box may not leave it
  LYR_Layer* layer;
  void* scriptObject;
  LO_BlockInfo* info;  // while the block is open
  // Not in the table's order: the block below on the layer stack, the clip
  // edges that follow the content, and the element coordinates that sit at
  // the block layer's own (0, 0).
  LO_LayerRecord* below;
  int32_t clipMask;
  int32_t contentX, contentY;
  // The block's own counts of the objects scripts find by index.
  int32_t imageCount, linkCount, namedAnchorCount;
};
// The next index of a kind in the current layer (the document's counters
// for layer 0): 0 images, 1 links, 2 named anchors.
int32_t LO_NextLayerIndex(LO_PageState* page, int kind, int32_t* layerId);

void LO_BeginLayerTag(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
void LO_EndLayerTag(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
// An element whose style asks for absolute or relative positioning opens a
// block that its end closes; true when one was opened.
bool LO_BeginStyledBlock(ViewContext* context, LO_DocState* state, STY_Level* level, PARSE_Tag* tag);
void LO_EndBlock(ViewContext* context, LO_DocState* state, bool notify);
// Called by the line end for a state that lays out a block.
void LO_AddBlockLine(ViewContext* context, LO_DocState* state, LO_Item* first);
// At the end of the document: every open block is closed.
void LO_EndOpenBlocks(ViewContext* context, LO_PageState* page);
// Closes the innermost open block when state lays out its content; false
// when state is no open block's.
bool LO_EndBlockOfState(ViewContext* context, LO_DocState* state);
// Closes what a record holds: its open block, its forms' widgets (read
// back first), its layer; the record itself stays.
void LO_FreeLayerRecordContent(ViewContext* context, LO_LayerRecord* record, bool readForms = true);
// At teardown, after the page's forms were read.
void LO_FreeLayerRecords(LO_PageState* page);
LO_LayerRecord* LO_TopLayerRecord(LO_PageState* page);
// Where the scripts laid out now come from: the address of the innermost
// open block loaded from one (a SRC, or a script's load), else the page's.
const char* LO_BlockScriptOrigin(LO_PageState* page);
bool LO_InsideBlock(LO_PageState* page);
// The innermost open block was made or reloaded by a script.
bool LO_InScriptCreatedBlock(LO_PageState* page);
// A written stream into a script's block has ended: the block closes now,
// or after the tags layout still holds.
void LO_FinishWrittenBlock(ViewContext* context, LO_DocState* state);
int32_t LO_CurrentLayerId(LO_PageState* page);
// The layer whose coordinates the state's elements are in, which images,
// form elements and embeds laid out in it join: the nearest out-of-flow
// block's, else the body.
LYR_Layer* LO_ElementLayerOf(LO_DocState* state);
// Makes room for n lines; 0 (and the page's error flag) when it cannot.
int LO_GrowLineArray(LO_DocState* state, int32_t n);

// ---- Dropping old lines (lodrop.cpp) ----
// Drops the first n lines of a line-limited document, the survivors moved
// up into a fresh pool; the height they moved by.
int32_t LO_DropFirstLines(ViewContext* context, LO_DocState* state, int32_t n);
// An image element copied to another pool: the requests' observers and its
// layer name the copy.
void LO_RetargetImageElement(LO_Item* old, LO_Item* copy);

// ---- Relayout of a line range (lorelayout.cpp) ----
// Gives the element the next id and moves it down by dy, with a cell's
// layers and contents and an image's layer.
void LO_RenumberElements(LO_Item* element, int32_t dy, int32_t* nextId);
// Lines first up to (not including) end of the main state (end -1: to the
// end) are replaced by the scratch state's lines, which it gives up; what
// follows is renumbered and moved. top and height are the stretch to
// repaint (height -1: all from top on).
bool LO_SpliceLines(ViewContext* context, LO_DocState* main, int32_t first, int32_t end, LO_DocState* scratch,
                    int32_t* top, int32_t* height);

// ---- The caret (locaret.cpp) ----
// One caret step from the position onto a valid caret stop; false at the
// document's end in that direction.
bool LO_StepCaretPosition(ViewContext* context, LO_Position from, bool forward, LO_Position* to);
bool LO_IsCaretStop(ViewContext* context, LO_Item* element);

// ---- OBJECT and PARAM (loobject.cpp) ----
// What an OBJECT became.
enum : int16_t { LO_OBJECT_UNDECIDED = 0, LO_OBJECT_EMBED = 10, LO_OBJECT_APPLET = 12, LO_OBJECT_NOT_HANDLED = -1 };
struct LO_ObjectFrame {
  int16_t decision;
  LO_ObjectFrame* next;
  int32_t paramCount;
  char** paramNames;
  char** paramValues;
  char* data;
  ViewContext* context;
  LO_DocState* state;
  PARSE_Tag* tag;  // a copy of the start tag
  uint8_t endSeen, finished;
  LO_Item* applet;            // a Java object's applet element
  LO_Item* element;           // what layout waits on while DATA's type is asked
  PARSE_Tag* madeFor;         // the tag record the frame was made for (held tags)
  uint8_t started;            // its start tag was laid out, not only looked at
  struct URLRecord* request;  // DATA being fetched for its content type
};
// Look-ahead: the tag is being held while layout waits (only the frames
// and their PARAMs are gathered).
void LO_StartObject(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, bool lookAhead = false);
void LO_AddParam(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, bool lookAhead = false);
// Appends the added arrays (taking their strings) to the counted pair.
bool LO_MergeParamArrays(int32_t* count, char*** names, char*** values, int32_t addedCount, char** addedNames,
                         char** addedValues);
// An OBJECT that became an embed or applet hides everything in it but PARAM
// and OBJECT tags.
bool LO_InsideHandledObject(LO_PageState* page);
// The document's data ended: objects whose end tag never came end with it,
// so one that layout waits on asks for its DATA now.
void LO_EndAwaitedObjects(ViewContext* context, LO_PageState* page);
void LO_FreePageObjects(LO_PageState* page);
// A document state goes (a cell ended, layout stopped): the objects begun
// in it end with it, and no frame keeps pointing at it.
void LO_ObjectStateGone(LO_PageState* page, LO_DocState* state);

// ---- Applets (loapplet.cpp) ----
bool LO_JavaAllowed();
void LO_StartApplet(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
// Around a cell's relayout: the applets of its old content, in document
// order, hand their running sessions to the elements the replay makes for
// them (matched in order by their code).
void LO_BeginAppletHandover(LO_Item* oldCell);
void LO_EndAppletHandover();
// An applet for an OBJECT whose CLASSID names Java (kind 1 to 3), or null
// when the page ran out of memory.
LO_Item* LO_StartObjectApplet(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, int32_t kind);
// Sizes and places the applet and clears the state's current applet.
void LO_FinishApplet(ViewContext* context, LO_DocState* state, LO_Item* applet);
// A PARAM pair for the state's current applet; false when there is none.
bool LO_AddAppletParam(LO_DocState* state, char* name, char* value);

// ---- Multi-column blocks (lomulticol.cpp) ----
void LO_BeginMulticol(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
// Ends the innermost open block (a MULTICOL without columns opened none).
void LO_EndMulticol(ViewContext* context, LO_DocState* state, PARSE_Tag* tag);
void LO_FreeMulticols(LO_DocState* state);
