// ViewContext: one place where a document is shown or processed (a window, a
// frame cell, a print or text-conversion job, a dialog, a window-less
// worker). The back end gets it with nearly every call and reaches the front
// end that shows it through its ViewContextOps table.
//
// This header is shared by every layer, so it names no X type: the front
// end's block (FrontEndViewData) and the records of other subsystems are
// only declared here. A subsystem that needs a word of its own in the record
// adds a field in its group below.
//
// Invariants: `ops` is set before the context reaches any back-end call; a
// frame cell has isGridCell, a gridParent, and is listed in that parent's
// gridChildren; every window context (not conversion jobs, Java network
// contexts or the progress context) is in the front end's live list.
#pragma once

#include <cstdint>
#include <cstdio>

struct XPObjectList;
struct URLRecord;
union LO_Item;  // layout's element record: a union of the element kinds
struct LYR_Compositor;
struct IMG_ColorSpace;
struct FrontEndViewData;
struct ViewContextOps;
struct HistoryEntry;
struct NewsHost;
struct _WidgetRec;  // the toolkit's Widget is a _WidgetRec*
struct _XRegion;    // the X library's Region is a _XRegion*

// The front end's record of a compositor drawable that every X drawing
// routine of the document view draws through.
struct fe_Drawable {
  unsigned long xDrawable;  // X window or pixmap
  int32_t generation;
  int32_t xOrigin, yOrigin;  // added to every position drawn
  _XRegion* clipRegion;      // null when none
};

enum ViewContextType : uint32_t {
  VC_Browser = 0,
  VC_Mail = 1,
  VC_News = 2,
  VC_Message = 3,
  VC_Compose = 5,
  VC_Download = 6,
  VC_TextConvert = 7,
  VC_PostScript = 8,
  VC_Biff = 9,      // new-mail notifier: alerts on it are suppressed
  VC_JavaNet = 10,  // headless Java network connection
  VC_Bookmarks = 11,
  VC_AddressBook = 12,
  VC_Dialog = 15,  // dialogs and the background context
  VC_Editor = 17,
  VC_Search = 18,
  VC_Other19 = 19,
  VC_History = 22,
  VC_ProgressPane = 23,  // a context a progress pane runs its owner's work in
  VC_MailProgress = 24,
  VC_NoKind = 255,  // frame kinds without a context kind of their own
};

// The session history (back and forward list), owned by the history module.
// maxLength comes from ZQ_HISTORY_LIMIT when it lies in 3..32766, else 50.
struct ViewHistory {
  XPObjectList* list;
  int32_t currentIndex;
  int32_t entryCount;
  HistoryEntry* current;
  int32_t maxLength;
};

// The charset state of the document. The charset subsystem's accessors take
// a CharsetInfo*; ViewContext embeds one, and a stand-alone record has the
// same four fields.
struct CharsetInfo {
  int16_t displayCharset;   // CharsetID the window draws in; 0 when unknown
  int16_t docCharset;       // CharsetID of the document; may carry 0x800
  int16_t relayoutState;    // 0..4
  char* headerCharsetText;  // Content-Type charset parameter, lower-cased; owned
};

// Colour against which the image library composes transparent images.
struct ViewImageBackground {
  uint8_t index;  // palette index in an indexed colour space
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

struct ViewContext {
  uint32_t type;  // ViewContextType
  int32_t reserved;
  char* name;  // window name that targeted loads look up; owned
  ViewHistory history;
  FrontEndViewData* feData;  // null when no X window shows the context

  // Layout state and the network library's news-host record.
  int32_t layoutWord;
  uint8_t layoutFlagA;
  uint8_t layoutFlagB;
  int32_t layoutWord2;
  NewsHost* newsHost;

  char* title;  // last setDocumentTitle; owned
  uint8_t isGridCell;
  ViewContext* gridParent;
  XPObjectList* gridChildren;  // frame cells in the order they were made
  int32_t convertPixX;         // layout units per device unit: 1 in windows
  int32_t convertPixY;
  const ViewContextOps* ops;
  void* printSetup;  // converter job records; null in windows
  void* printInfo;
  void* imageGroup;  // made on demand by fe_EnsureImageGroup
  IMG_ColorSpace* colorSpace;
  ViewImageBackground* imageBackground;
  CharsetInfo charset;

  // Mail and news back end (mail, news and compose contexts).
  void* mailPane;
  void* mailFrame;
  int32_t mailWord;

  XPObjectList* dependents;  // opened with the "dependent" chrome flag
  ViewContext* dependencyParent;
  uint8_t noSplash;
  char* defaultStatus;  // shown whenever an empty status text is set; owned
  LYR_Compositor* compositor;
  int32_t documentId;
  void* noReuse;     // set: never reused by fe_FindReusableBrowser
  void* waiters[2];  // circular list head, empty once the history is set up

  // Document scripting and the Java network contexts.
  void* scriptWindow;
  void* scriptWord;
  int32_t scriptFlags;

  uint8_t isEditor;  // compose (5) and editor (17) contexts
  uint8_t editorFlags;
  double pixelsPerPointX;
  double pixelsPerPointY;
  uint8_t scriptingOn;
  double layoutScale;  // a value not above 0 counts as 1.0
  uint8_t inheritedFlag;

  // Network library state of the context.
  uint8_t interruptPending;
  uint8_t editorNewDocument;
  // Set while an editor save, publish or plug-in run works on the document
  // (editing refuses then), and while a save or publish runs.
  uint8_t editorBusy;
  uint8_t editorSaving;
  char* helpAddress;      // owned copy that the network library replaces
  std::FILE* outputFile;  // text-conversion and print contexts

  // Font broker: the fonts made for the window's document (null until the
  // first), those that arrived by download since the document was shown,
  // and whether a font lookup for the window found nothing.
  struct FbDocumentFontList* documentFonts;
  int16_t documentFontsArrived;
  int16_t missingFont;

  // The document view: the editor's paragraph-marks switch, and the window
  // the editor opens on its document's source text.
  uint8_t displayParagraphMarks;
  uint8_t editorSource;
  // The editor's switch for drawing the borders of tables that have none.
  uint8_t displayTableBorders;
};

// One colour a context holds, laid out as the X library's XColor.
struct fe_ColorEntry {
  unsigned long pixel;
  uint16_t red, green, blue;  // as requested, 16 bits each
  char flags;                 // do-red|green|blue (7) ORed with the kinds of use
  char pad;
};

// The X front end's block of each X-shown context, zero-filled, freed after
// the context record. The shell's fields come first; the document view,
// widgets, frames and dialogs add theirs at the end.
struct FrontEndViewData {
  _WidgetRec* shell;
  _WidgetRec* downloadText[2];  // a download window's two text fields
  _WidgetRec* drawingArea;
  _WidgetRec* form;
  _WidgetRec* scroller;
  _WidgetRec* scrolledWindow;
  _WidgetRec* vScroll;
  _WidgetRec* hScroll;
  uint16_t vScrollWidth;
  uint16_t hScrollHeight;
  unsigned long backgroundPixel;
  unsigned long shadowPixel;
  unsigned long defaultForeground, defaultBackground;
  unsigned long linkPixel, vlinkPixel, alinkPixel;
  void* colormap;  // the display's colormap record
  int32_t docX, docY, docWidth, docHeight;
  int32_t loadCount;    // raised by fe_LoadStarted, lowered by fe_LoadExit
  int32_t lineHeight;   // of the fixed font
  uint16_t docCharset;  // FE_DocCharsetOf falls back to it
  uint8_t focusedCell;
  unsigned long refreshTimer;  // client-pull time-out, 0 when none
  int32_t refreshDelay;
  char* refreshAddress;
  int32_t refreshMethod;
  int32_t deleteNesting;  // fe_DisableDelete count
  uint8_t savedDeleteResponse;
  uint8_t deletePending;  // destroyed inside a modal loop
  uint8_t inModalLoop;
  uint8_t viewSource;
  uint8_t busy;
  uint8_t fancyFtp;
  uint8_t destroying;
  uint8_t ready;
  int32_t scrollingMode;
  int32_t eventOffsetX, eventOffsetY;

  // The window framework's words: shadow colours of the window, the
  // document's vertical scroll bar switch, the icon palette.
  unsigned long topShadowPixel, bottomShadowPixel;
  uint8_t scrollbarsActive;
  uint8_t iconColorsAllocated;
  // The front-end object (frame, view or dialog) that owns the context,
  // whether its frame came from a chrome record, and a close that waits
  // for the context's protections to end.
  void* frontEndObject;
  uint8_t fromChromeRecord;
  uint8_t closePending;
  uint8_t confirmExit;
  uint8_t chromeContextFlag;
  uint8_t invertHtmlCompose;  // the next message composes opposite to the preference
  // A composition window's nine header rows (from, reply-to, to, cc, bcc,
  // fcc, newsgroups, follow-up, attachments) and their text widgets (the
  // read-only from row has a label there).
  _WidgetRec* headerRows[9];
  _WidgetRec* headerTexts[9];
  // A composition window's plain-text body widget, its "wrap long lines"
  // switch, and whether the body was saved and changed since.
  _WidgetRec* bodyText;
  uint8_t wrapLongLines;
  uint8_t bodySaved;
  uint8_t bodyModified;

  // The document view's words: the current drawable (the window's own when
  // no compositor drawable is set), the scroll origin, and the image flags.
  fe_Drawable* drawable;
  int32_t scrollX, scrollY;
  uint8_t imagesLoading, imagesLooping, imagesInterrupted, imagesDelayed;
  // Colours, scrolling and exposure. `colormap` above is the view's
  // fe_ColormapInfo, docWidth/docHeight the document size and lineHeight the
  // scroll line step.
  fe_ColorEntry* colors;  // the context's colours of every kind of use
  int32_t colorCapacity, colorCount;
  uint8_t bgRed, bgGreen, bgBlue;  // of backgroundPixel
  unsigned long selectionForeground, selectionBackground;
  unsigned long backgroundTile;  // pixmap of the background image; 0 or ~0UL none
  int32_t visibleWidth, visibleHeight;
  int32_t lastScrollRefresh;                                 // clock second of the last scroll-bar refresh
  int32_t exposeLeft, exposeTop, exposeRight, exposeBottom;  // pending, window coordinates
  uint8_t exposePending;
  int32_t configureX, configureY;  // the drawing area's last ConfigureNotify
  unsigned long configureSerial;
  uint8_t relayoutAfterLoad;  // a resize relayout is owed once loads end
  uint8_t resizeRelayout;     // the current layout was caused by a resize
  uint8_t fullPagePlugin;
  // Pointer events: the drag threshold, click-to-save mode and the cursors.
  int32_t hysteresis;
  uint8_t saveNextLink;
  unsigned long linkCursor, busyCursor, saveNextLinkCursor, saveNextNonlinkCursor;
  // The PRIMARY and CLIPBOARD texts the view offers (owned; null when none)
  // and the X time each was taken or given up.
  char* primaryText;
  char* clipboardText;
  unsigned long primaryTime, clipboardTime;
  // Task dialogs: the window's find record (xdialogs/taskdialogs.h), and its
  // synchronous transfer: active transfers, pending (-1) and the status.
  void* findState;
  int32_t activeTransfers;
  int8_t syncTransferPending;
  int32_t syncTransferStatus;
};

// Frame kinds of the frame base mapped to context kinds.
inline uint32_t VC_TypeOfFrameKind(int frameKind) {
  switch (frameKind) {
    case 0: return VC_Browser;
    case 1: return VC_Download;
    case 2: return VC_Editor;
    case 3: return VC_Dialog;
    case 4: return VC_Compose;
    case 5: return VC_Message;
    case 8: return VC_Search;
    case 10: return VC_Other19;
    case 11: return VC_NoKind;
    case 12: return VC_AddressBook;
    case 13: return VC_Bookmarks;
    case 14: return VC_Biff;
    case 15: return VC_MailProgress;
    case 16: return VC_History;
    default: return VC_Mail;  // mail folders, message lists, message download
  }
}

// The slot table: one instance per front-end kind, shared by every context
// of that kind. "loc" is layout's drawing-location code; elements are passed
// through unchanged to the front end. The order is the contract: converters
// copy a table and replace the slots they serve.
//
// Filled in the program by xview/xvops.cpp: the browser's table, which every
// window context gets (fe_GetContextFuncTable); the Java network contexts
// (java/bjnet.cpp), the mail progress context (mail/panes/msgprogctx.cpp) and
// the converters (convert/) make their own. A null slot does nothing: every
// caller tests the slot before it calls. Start-up registers the program's
// tables (FE_RegisterContextOps, runtime/frontend/feservice.h), and
// `CV_LIST_SLOT_INSTALLERS=1 corvanis` lists each slot of them with the file
// that filled it, or "none, does nothing".
struct ViewContextOps {
  ViewContext* (*openDocWindow)(ViewContext*, URLRecord*);                                     // 0
  void (*startDocumentView)(ViewContext*, URLRecord*, int32_t* x, int32_t* y, int32_t* width,  // 1
                            int32_t* height);
  void (*setDocumentTitle)(ViewContext*, const char* title);                                 // 2
  void (*documentLaidOut)(ViewContext*);                                                     // 3
  char* (*adjustTextForDisplay)(ViewContext*, int16_t charsetFlags, char* text);             // 4
  int (*measureText)(ViewContext*, LO_Item* text, void* metrics);                            // 5
  void (*sizeEmbed)(ViewContext*, LO_Item* embed);                                           // 6
  void (*sizeJavaApp)(ViewContext*, LO_Item* applet, void* layoutValue);                     // 7
  int (*createFormWidget)(ViewContext*, LO_Item* form);                                      // 8
  void (*readFormValue)(ViewContext*, LO_Item* form, int submit);                            // 9
  void (*resetFormWidget)(ViewContext*, LO_Item* form);                                      // 10
  void (*setFormToggle)(ViewContext*, LO_Item* form, int state);                             // 11
  void (*freeEmbed)(ViewContext*, LO_Item* embed);                                           // 12
  void (*freeJavaApp)(ViewContext*, void* applet);                                           // 13
  void (*hideJavaApp)(ViewContext*, void* applet);                                           // 14
  void (*freeEdge)(ViewContext*, LO_Item* edge);                                             // 15
  void (*armTextSubmit)(ViewContext*, LO_Item* form);                                        // 16
  void (*drawTextRange)(ViewContext*, int loc, LO_Item* text, int32_t first, int32_t last);  // 17
  void (*drawText)(ViewContext*, int loc, LO_Item* text);                                    // 18
  void (*drawEmbed)(ViewContext*, int loc, LO_Item* embed);                                  // 19
  void (*drawJavaApp)(ViewContext*, int loc, LO_Item* applet);                               // 20
  void (*drawEdge)(ViewContext*, int loc, LO_Item* edge);                                    // 21
  void (*drawTable)(ViewContext*, int loc, LO_Item* table);                                  // 22
  void (*drawCell)(ViewContext*, int loc, LO_Item* cell);                                    // 23
  void (*drawSubDoc)(ViewContext*, int loc, LO_Item* subdoc);                                // 24
  void (*drawLineFeed)(ViewContext*, int loc, LO_Item* linefeed);                            // 25
  void (*drawRule)(ViewContext*, int loc, LO_Item* rule);                                    // 26
  void (*drawBullet)(ViewContext*, int loc, LO_Item* bullet);                                // 27
  void (*drawFormElement)(ViewContext*, int loc, LO_Item* form);                             // 28
  // style 0 solid, 2 three-dimensional; nothing for a width of 0 or less
  void (*drawBorder)(ViewContext*, int loc, int32_t x, int32_t y, int32_t width, int32_t height,  // 29
                     int32_t borderWidth, uint8_t red, uint8_t green, uint8_t blue, int style);
  void (*drawFeedback)(ViewContext*, int loc, LO_Item* image);                    // 30
  void (*clearView)(ViewContext*, int which);                                     // 31
  void (*setDocDimension)(ViewContext*, int loc, int32_t width, int32_t height);  // 32
  void (*setDocPosition)(ViewContext*, int loc, int32_t x, int32_t y);            // 33
  void (*getDocPosition)(ViewContext*, int loc, int32_t* x, int32_t* y);          // 34
  void (*beginPreformatted)(ViewContext*);                                        // 35
  void (*endPreformatted)(ViewContext*);                                          // 36
  void (*setProgressPercent)(ViewContext*, int32_t percent);                      // -1: unknown length           // 37
  void (*setBackgroundColor)(ViewContext*, uint8_t red, uint8_t green, uint8_t blue);            // 38
  void (*showProgressText)(ViewContext*, const char* text);                                      // 39
  void (*showAlert)(ViewContext*, const char* text);                                             // 40
  void (*raiseNetBusy)(ViewContext*);                                                            // 41
  void (*lowerNetBusy)(ViewContext*);                                                            // 42
  void (*beginTransferGraph)(ViewContext*, URLRecord*, int32_t expectedLength);                  // 43
  void (*endTransferGraph)(ViewContext*, URLRecord*, int32_t status, int32_t byteCount);         // 44
  void (*updateTransferGraph)(ViewContext*, URLRecord*, int32_t bytesSoFar, int32_t blockBytes,  // 45
                              int32_t total);
  int (*fancyFtpListing)(ViewContext*);                                             // 46
  int (*spareQueryA)(ViewContext*);                                                 // 47
  int (*spareQueryB)(ViewContext*);                                                 // 48
  int (*spareQueryC)(ViewContext*);                                                 // 49
  int (*askConfirm)(ViewContext*, const char* text);                                // 50
  char* (*askText)(ViewContext*, const char* prompt, const char* defaultText);      // 51
  char* (*askTextTitled)(ViewContext*, const char* dialogName, const char* prompt,  // 52
                         const char* defaultText);
  // user and password are in/out: pre-filled, replaced by new strings on yes
  int (*askUserAndPassword)(ViewContext*, const char* prompt, char** user, char** password);  // 53
  char* (*askPassword)(ViewContext*, const char* prompt);                                     // 54
  int (*updateStopButton)(ViewContext*);                                                      // 55
  void (*allTransfersComplete)(ViewContext*);                                                 // 56
  void (*eraseBackground)(ViewContext*, int loc, int32_t x, int32_t y, uint32_t width,        // 57
                          uint32_t height, void* color);
  void (*setDrawable)(ViewContext*, void* drawable);                                           // 58
  void (*getTextFrame)(ViewContext*, LO_Item* text, int32_t first, int32_t last, void* rect);  // 59
  void (*spareHook)(ViewContext*);                                                             // 60
  void (*spareDrawHook)(ViewContext*, int loc, LO_Item* element);                              // 61
};

inline constexpr int kViewContextOpsSlots = 62;
static_assert(sizeof(ViewContextOps) == kViewContextOpsSlots * sizeof(void*),
              "ViewContextOps holds exactly the 62 slots");

// The slots' names in slot order, for the listing of who filled them.
constexpr const char* const kViewContextOpsSlotNames[] = {
    "openDocWindow",
    "startDocumentView",
    "setDocumentTitle",
    "documentLaidOut",
    "adjustTextForDisplay",
    "measureText",
    "sizeEmbed",
    "sizeJavaApp",
    "createFormWidget",
    "readFormValue",
    "resetFormWidget",
    "setFormToggle",
    "freeEmbed",
    "freeJavaApp",
    "hideJavaApp",
    "freeEdge",
    "armTextSubmit",
    "drawTextRange",
    "drawText",
    "drawEmbed",
    "drawJavaApp",
    "drawEdge",
    "drawTable",
    "drawCell",
    "drawSubDoc",
    "drawLineFeed",
    "drawRule",
    "drawBullet",
    "drawFormElement",
    "drawBorder",
    "drawFeedback",
    "clearView",
    "setDocDimension",
    "setDocPosition",
    "getDocPosition",
    "beginPreformatted",
    "endPreformatted",
    "setProgressPercent",
    "setBackgroundColor",
    "showProgressText",
    "showAlert",
    "raiseNetBusy",
    "lowerNetBusy",
    "beginTransferGraph",
    "endTransferGraph",
    "updateTransferGraph",
    "fancyFtpListing",
    "spareQueryA",
    "spareQueryB",
    "spareQueryC",
    "askConfirm",
    "askText",
    "askTextTitled",
    "askUserAndPassword",
    "askPassword",
    "updateStopButton",
    "allTransfersComplete",
    "eraseBackground",
    "setDrawable",
    "getTextFrame",
    "spareHook",
    "spareDrawHook",
};
static_assert(sizeof(kViewContextOpsSlotNames) / sizeof(kViewContextOpsSlotNames[0]) ==
                  sizeof(ViewContextOps) / sizeof(void*),
              "one name per ViewContextOps slot");
