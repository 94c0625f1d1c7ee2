// The image library: requests and display groups, the container cache,
// decode and view streams, colour spaces and row conversion, scaling and the
// four decoders. Pixels reach the screen only through a display group's
// IMG_DisplayInterface. Main thread only.
#pragma once

#include <cstdint>
#include <ctime>

#include "net/netstream.h"
#include "runtime/xp_observer.h"

struct ViewContext;
struct URLRecord;
struct NetStream;

// ---- What the network library calls ------------------------------------------
// The image cache's limit in bytes (what the memory cache leaves over).
void IMG_SetCacheSize(int32_t limit);
// Puts the converters, the cache and the type sniffing into the network
// library's table (start-up).
void IMG_InstallNetImageOps();
// The image type the first bytes show (an IMG_ImageType), else the guess.
int32_t IMG_SniffImageType(int32_t guess, const uint8_t* bytes, int32_t length);

// True when the record's owner data is an unfinished image request that is
// wanted now.
bool IMG_RequestWantsData(URLRecord* record);

// The image converters the network library registers (through its table,
// net/netimage.h, which image/imgstream.cpp fills): documents shown as
// images, and the internal image loads of layout (closure: 1 GIF, 2 XBM,
// 3 JPEG, 5 PNG, 0 any).
NetStream* IMG_ImageConverter(OutputFormat format, void* closure, URLRecord* record, ViewContext* context);
NetStream* IMG_InternalImageConverter(OutputFormat format, void* closure, URLRecord* record, ViewContext* context);

// The about: pages of the image library: the description of a cached image
// (new text, or null when the image is not cached), and the image-cache
// listing written as the load of the record (its status).
char* IMG_ImageInfoPage(const char* url);
int IMG_CacheInfoPage(int32_t format, URLRecord* record, ViewContext* context);

// ---- Status codes ------------------------------------------------------------

inline constexpr int IMG_REFUSED = -1;
inline constexpr int IMG_INTERRUPTED = -201;
inline constexpr int IMG_OUT_OF_MEMORY = -207;
inline constexpr int IMG_NOT_FOUND = -215;
inline constexpr int IMG_NOT_IN_CACHE = -239;
inline constexpr int IMG_BAD_DATA = -277;

inline constexpr uint32_t IMG_MAX_DIMENSION = 8000;

// URLRecord::ownerTag of a record whose ownerData is an image container.
inline constexpr int32_t kOwnerTagImage = 0x494D47;

// ---- Colour spaces -------------------------------------------------------------

enum IMG_ColorType : int32_t { IMG_NoColor = 0, IMG_TrueColor = 1, IMG_PseudoColor = 2, IMG_GreyScale = 4 };

// One colour-map entry: red, green, blue and three spare bytes.
struct IMG_MapEntry {
  uint8_t red, green, blue;
  uint8_t spare[3];
};
static_assert(sizeof(IMG_MapEntry) == 6);

// 4 bytes: colour-map index, red, green, blue.
struct IMG_Pixel {
  uint8_t index, red, green, blue;
};

struct IMG_ComponentTables {
  void* red;
  void* green;
  void* blue;
};

struct IMG_ColorSpace {
  int32_t type;
  // True colour: red bits, red shift, green bits, green shift, blue bits,
  // blue shift. Pseudo colour and grey: layout[0] is the index bits.
  uint8_t layout[6];
  uint8_t pixelDepth;
  // Sources filled by a decoder keep a negated count until the converter
  // choice counts distinct colours.
  int32_t mapCount;
  IMG_MapEntry* mapEntries;  // room for 256
  uint8_t* indexMap;         // display pixel of each map index
  uint8_t* cubeTable;        // 32768 cells, 5-5-5 RGB
  IMG_ComponentTables* tables;
  int32_t refCount;
};

struct IMG_ColorMap {
  int32_t count;
  IMG_MapEntry* entries;  // 256
  uint8_t* indexMap;
  uint8_t* cubeTable;
};

IMG_ColorSpace* IMG_NewTrueColorSpace(const uint8_t layout[6], uint8_t pixelDepth);
IMG_ColorSpace* IMG_NewPseudoColorSpace(IMG_ColorMap* map, uint8_t indexBits, uint8_t pixelDepth);
IMG_ColorSpace* IMG_NewGreyColorSpace(uint8_t greyBits, uint8_t pixelDepth);
IMG_ColorSpace* IMG_HoldColorSpace(IMG_ColorSpace* space);
void IMG_DropColorSpace(IMG_ColorSpace* space);
IMG_ColorMap* IMG_NewColorCube(const IMG_MapEntry* reserved, int32_t reservedCount, int32_t available);
IMG_ColorMap* IMG_NewColorMap();
// colour: index out, red, green, blue. 1 when added, 0 when full.
int IMG_AddColorMapEntry(IMG_ColorMap* map, uint8_t colour[4]);
void IMG_FreeColorMap(IMG_ColorMap* map);

// ---- Pixmap headers and the display interface ----------------------------------

struct IMG_PixmapHeader {
  uint32_t width;
  uint32_t height;
  uint32_t rowBytes;
  IMG_ColorSpace* colorSpace;
  IMG_Pixel* transparentPixel;
  uint8_t* bits;
  void* clientData;
};

uint32_t IMG_RowBytes(uint32_t depth, uint32_t width);

struct IMG_DisplayInterface;

// Every operation gets its object and its own slot number.
struct IMG_DisplayOps {
  void* (*queryInterface)(IMG_DisplayInterface*, int32_t slot, const uint8_t id[16], IfcException* exc);
  IMG_DisplayInterface* (*addRef)(IMG_DisplayInterface*, int32_t slot, IfcException* exc);
  intptr_t (*release)(IMG_DisplayInterface*, int32_t slot, IfcException* exc);
  uint32_t (*hash)(IMG_DisplayInterface*, int32_t slot);
  bool (*equals)(IMG_DisplayInterface*, int32_t slot, IMG_DisplayInterface* other);
  IMG_DisplayInterface* (*clone)(IMG_DisplayInterface*, int32_t slot);
  int32_t (*finalize)(IMG_DisplayInterface*, int32_t slot);
  intptr_t (*freeObject)(IMG_DisplayInterface*, int32_t slot, IfcException* exc);
  void (*newPixmap)(IMG_DisplayInterface*, int32_t slot, void* displayContext, uint32_t width, uint32_t height,
                    IMG_PixmapHeader* image, IMG_PixmapHeader* mask);
  void (*updatePixmap)(IMG_DisplayInterface*, int32_t slot, void* displayContext, IMG_PixmapHeader* header, int32_t x,
                       int32_t y, uint32_t width, uint32_t height);
  void (*controlPixmapBits)(IMG_DisplayInterface*, int32_t slot, void* displayContext, IMG_PixmapHeader* header,
                            int32_t control);
  void (*destroyPixmap)(IMG_DisplayInterface*, int32_t slot, void* displayContext, IMG_PixmapHeader* header);
  void (*displayPixmap)(IMG_DisplayInterface*, int32_t slot, void* displayContext, IMG_PixmapHeader* image,
                        IMG_PixmapHeader* mask, int32_t x, int32_t y, int32_t xOffset, int32_t yOffset, int32_t width,
                        int32_t height, int32_t targetWidth, int32_t targetHeight);
  void (*displayIcon)(IMG_DisplayInterface*, int32_t slot, void* displayContext, int32_t x, int32_t y, int32_t icon);
  void (*iconDimensions)(IMG_DisplayInterface*, int32_t slot, void* displayContext, int32_t* width, int32_t* height,
                         int32_t icon);
};

struct IMG_DisplayInterface {
  const IMG_DisplayOps* ops;
  int32_t refCount;
};

extern const uint8_t IMG_DisplayInterfaceId[16];

// Slots 0 to 7, shared by every implementation.
void* IMG_DisplayQueryInterface(IMG_DisplayInterface* self, int32_t slot, const uint8_t id[16], IfcException* exc);
IMG_DisplayInterface* IMG_DisplayAddRef(IMG_DisplayInterface* self, int32_t slot, IfcException* exc);
intptr_t IMG_DisplayRelease(IMG_DisplayInterface* self, int32_t slot, IfcException* exc);
uint32_t IMG_DisplayHash(IMG_DisplayInterface* self, int32_t slot);
bool IMG_DisplayEquals(IMG_DisplayInterface* self, int32_t slot, IMG_DisplayInterface* other);
IMG_DisplayInterface* IMG_DisplayClone(IMG_DisplayInterface* self, int32_t slot);
int32_t IMG_DisplayFinalize(IMG_DisplayInterface* self, int32_t slot);
intptr_t IMG_DisplayFreeObject(IMG_DisplayInterface* self, int32_t slot, IfcException* exc);

// Builds an interface of the shared slots and the given front-end slots
// 8 to 14 (copied from `frontEnd`); count 1.
// Who titles an image shown as a document once its description is known
// (layout, which also notes that the page has its title); without one the
// window's title is set directly.
using IMG_DocumentTitler = void (*)(ViewContext* context, const char* title);
void IMG_SetDocumentTitler(IMG_DocumentTitler titler);

// The front ends make theirs with it: IMG_NewXDisplayInterface
// (xview/xvimage.h) and IMG_NewTextDisplayInterface (convert/xlate.h).
IMG_DisplayInterface* IMG_NewDisplayInterface(const IMG_DisplayOps* table, IfcException* exc);

// ---- Clients ---------------------------------------------------------------------

struct IMG_NetContext {
  ViewContext* context;
  int32_t reloadMethod;
};

IMG_NetContext* IMG_NewNetContext(ViewContext* context, int32_t reloadMethod);
IMG_NetContext* IMG_CloneNetContext(const IMG_NetContext* netContext);
void IMG_FreeNetContext(IMG_NetContext* netContext);

struct IMG_ImageContainer;
struct IMG_DisplayGroup;

// A small singly linked list of pointers.
struct IMG_Link {
  void* item;
  IMG_Link* next;
};

struct IMG_DisplayGroup {
  IMG_DisplayInterface* displayInterface;
  void* displayContext;
  int32_t displayType;
  IMG_ColorSpace* colorSpace;
  uint8_t progressive;
  int32_t ditherMode;  // 0 never, 1 always, 2 automatic
  IMG_Link* containers;
  int32_t containerCount;
  int32_t loadingCount;
  int32_t loopingCount;
  int32_t abortedCount;
  XPObserverList* observers;
};

struct IMG_ImageRequest {
  IMG_ImageContainer* container;
  IMG_DisplayGroup* group;
  IMG_NetContext* netContext;
  uint8_t stopped;
  int32_t isView;
  XPObserverList* observers;
  IMG_ImageRequest* next;
};

using IMG_DecoderInit = int (*)(IMG_ImageContainer*);
using IMG_DecoderWrite = int (*)(IMG_ImageContainer*, const uint8_t* bytes, int32_t length);
using IMG_DecoderComplete = void (*)(IMG_ImageContainer*);
using IMG_DecoderAbort = void (*)(IMG_ImageContainer*);
using IMG_DecoderWriteReady = bool (*)(IMG_ImageContainer*);
using IMG_RowConverter = void (*)(IMG_ImageContainer*, const uint8_t* opacity, const uint8_t* rgb, int32_t x, int32_t n,
                                  uint8_t* destination);

// Colour-mapped error diffusion (red, green, blue errors of width + 2).
struct IMG_DitherState {
  int32_t* errors[3];
  uint8_t direction;
};

struct IMG_MonoDitherState {
  int32_t width;
  uint8_t direction;
  int32_t* current;
  int32_t* next;
  uint8_t* grey;
  uint8_t* output;
};

enum IMG_ImageType : int32_t {
  IMG_TypeUnknown = 0,
  IMG_TypeGIF = 1,
  IMG_TypeXBM = 2,
  IMG_TypeJPEG = 3,
  IMG_TypePNG = 5,
  IMG_TypeErrorPage = 256
};

enum IMG_ContainerState : int32_t {
  IMG_StateNew = 0,
  IMG_StateLoadStarted = 1,
  IMG_StateStreamOpen = 2,
  IMG_StateSizeKnown = 4,
  IMG_StateNextPart = 6,
  IMG_StateNotInCache = 17,
  IMG_StateComplete = 32,
  IMG_StateFailed = 33,
  IMG_StateAborted = 34,
  IMG_StateNotFound = 35,
  IMG_StateDoomed = 36
};

struct IMG_ImageContainer {
  IMG_ImageContainer* next;
  IMG_ImageContainer* prev;
  URLRecord* loadRecord;
  char* url;
  uint32_t key;
  uint32_t urlHash;
  int32_t state;
  uint8_t sizeKnown;
  uint8_t inUse;
  int32_t loopsLeft;
  uint8_t looping;
  uint8_t aborted;
  uint8_t loadActive;
  uint8_t moreParts;
  int32_t partCount;
  uint8_t pendingRows;
  int32_t firstPendingRow;
  int32_t lastPendingRow;
  int32_t bytesReceived;
  IMG_PixmapHeader* source;
  IMG_PixmapHeader* image;
  IMG_PixmapHeader* mask;
  int32_t imageType;
  void* decoderState;
  IMG_RowConverter converter;
  IMG_DitherState* dither;
  IMG_MonoDitherState* monoDither;
  IMG_DecoderWrite write;
  IMG_DecoderComplete complete;
  IMG_DecoderAbort abort;
  IMG_DecoderWriteReady writeReady;
  uint32_t flushTimer;
  uint8_t* scaledRow;
  int32_t currentPass;
  NetStream* stream;
  uint8_t reloaded;
  int32_t contentLength;
  int32_t targetWidth;
  int32_t targetHeight;
  uint8_t naturalSize;
  uint8_t proportion;
  IMG_Pixel* background;
  char* comment;
  int32_t commentLength;
  int32_t ditherMode;
  IMG_DisplayGroup* displayGroup;
  int32_t displayType;
  IMG_DisplayInterface* displayInterface;
  IMG_NetContext* netContext;
  IMG_ImageRequest* firstRequest;
  IMG_ImageRequest* lastRequest;
  IMG_Link* groups;
  uint16_t decodedX, decodedY, decodedWidth, decodedHeight;
  time_t expires;
  char* currentAddress;
  // The record of the stream feeding the container (borrowed while it runs).
  URLRecord* streamRecord;
  // Interlace progress rule of GIF images (pass of the frame being shown).
  uint8_t gifProgress;
};

struct IMG_MessageData {
  IMG_ImageRequest* request;
  const char* description;
  uint16_t updateX, updateY, updateWidth, updateHeight;
  int32_t percent;
  uint16_t width, height, spare1, spare2;
  uint16_t iconWidth, iconHeight;
  int32_t iconNumber;
};

struct IMG_GroupMessageData {
  void* displayContext;
  IMG_DisplayGroup* group;
};

enum IMG_Message : int32_t {
  IMG_MsgDescription = 1,
  IMG_MsgDimensions = 2,
  IMG_MsgTransparent = 3,
  IMG_MsgPixmapUpdate = 4,
  IMG_MsgFrameComplete = 5,
  IMG_MsgProgress = 6,
  IMG_MsgImageComplete = 7,
  IMG_MsgDestroyed = 9,
  IMG_MsgAborted = 10,
  IMG_MsgNotInCache = 11,
  IMG_MsgNotFound = 12,
  IMG_MsgNoImage = 14,
  IMG_MsgImageError = 15,
  IMG_MsgInternalIcon = 16,
  IMG_MsgNoContainer = 17
};

enum IMG_GroupMessage : int32_t {
  IMG_GroupStartedLoading = 0,
  IMG_GroupAborted = 1,
  IMG_GroupFinishedLoading = 2,
  IMG_GroupStartedLooping = 3,
  IMG_GroupFinishedLooping = 4
};

inline constexpr int32_t IMG_IconDelayed = 17;
inline constexpr int32_t IMG_IconNotFound = 18;
inline constexpr int32_t IMG_IconBadData = 19;

// Request observers get (request, message, IMG_MessageData*, closure); group
// observers (group, message, IMG_GroupMessageData*, closure).
using IMG_GroupObserver = void (*)(void* group, int32_t message, void* data, void* closure);

struct IMG_DisplayAttributes {
  void* displayContext;
  int32_t displayType;
  IMG_ColorSpace* colorSpace;
  uint8_t progressive;
  int32_t ditherMode;
};

inline constexpr uint32_t IMG_AttrContext = 1, IMG_AttrType = 2, IMG_AttrColorSpace = 4, IMG_AttrProgressive = 8,
                          IMG_AttrDither = 16;

IMG_DisplayGroup* IMG_CreateDisplayGroup(void* displayContext, IMG_DisplayInterface* displayInterface);
void IMG_DestroyDisplayGroup(IMG_DisplayGroup* group);
void IMG_SetDisplayAttributes(IMG_DisplayGroup* group, uint32_t mask, const IMG_DisplayAttributes* attributes);
int IMG_AddGroupObserver(IMG_DisplayGroup* group, IMG_GroupObserver callback, void* closure);
int IMG_RemoveGroupObserver(IMG_DisplayGroup* group, IMG_GroupObserver callback, void* closure);
void IMG_StopDisplayGroup(IMG_DisplayGroup* group);
void IMG_ReleaseGroupRequests(IMG_DisplayGroup* group);

IMG_ImageRequest* IMG_RequestImage(const char* url, IMG_DisplayGroup* group, XPObserverList* observers,
                                   const IMG_Pixel* background, uint32_t width, uint32_t height,
                                   const IMG_NetContext* netContext);
void IMG_ReleaseImageRequest(IMG_ImageRequest* request);
void IMG_DisplayImage(IMG_ImageRequest* request, int32_t x, int32_t y, int32_t xOffset, int32_t yOffset, int32_t width,
                      int32_t height);
void IMG_DisplayIcon(IMG_DisplayGroup* group, int32_t icon, int32_t x, int32_t y);
void IMG_GetIconDimensions(IMG_DisplayGroup* group, int32_t icon, int32_t* width, int32_t* height);
void IMG_GetNaturalSize(IMG_ImageRequest* request, int32_t* width, int32_t* height);
void IMG_GetTargetSize(IMG_ImageRequest* request, int32_t* width, int32_t* height);
IMG_PixmapHeader* IMG_GetImageHeader(IMG_ImageRequest* request);
IMG_PixmapHeader* IMG_GetMaskHeader(IMG_ImageRequest* request);

// ---- Start -----------------------------------------------------------------------

// The library's start-up call: everything it needs is made on first use, so
// it does nothing and returns 1.
int IMG_Init();

// ---- Cache -----------------------------------------------------------------------

uint32_t IMG_HashName(const char* text);
IMG_ImageContainer* IMG_CacheGetContainer(IMG_DisplayGroup* group, int32_t reloadMethod, const char* url,
                                          const IMG_Pixel* background, int32_t ditherMode, int32_t width,
                                          int32_t height);
int64_t IMG_CacheSize();
// The limit IMG_SetCacheSize set.
int64_t IMG_CacheLimit();
int32_t IMG_CacheCount();
void IMG_CacheDestroyForHeader(IMG_PixmapHeader* header);
// Drops every container that is not in use (tests, shutdown).
void IMG_FlushCache();

// ---- Streams ---------------------------------------------------------------------

NetStream* IMG_NewDecodeStream(int32_t format, int32_t typeGuess, URLRecord* record);
NetStream* IMG_ViewImageStream(int32_t format, int32_t converterData, URLRecord* record, ViewContext* context);
int32_t IMG_SniffBuffer(const uint8_t* bytes, int32_t length);
bool IMG_URLHasRequests(URLRecord* record);
int32_t IMG_InternalIconNumber(const char* url);
// The network library's exit routine for image loads.
void IMG_LoadExit(URLRecord* record, int32_t status, ViewContext* context);

// ---- Rows ------------------------------------------------------------------------

int IMG_SetImageSize(IMG_ImageContainer* container);
void IMG_EmitRows(IMG_ImageContainer* container, const uint8_t* indexRow, uint8_t* rgbRow, int32_t x, int32_t n,
                  int32_t y, int32_t rowCount, bool accumulate, int32_t pass);
void IMG_FlushRows(IMG_ImageContainer* container);
void IMG_SetTransparentFromBackground(IMG_ImageContainer* container);
// Chooses the row converter for the container's source and display spaces;
// false when memory ran short.
bool IMG_ChooseConverter(IMG_ImageContainer* container);
void IMG_ResetColorStats(IMG_ImageContainer* container);
