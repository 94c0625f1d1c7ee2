// Internals shared by the files of the image library.
#pragma once

#include "image/imglib.h"

// Observers of the container's requests (stopped requests get only 9;
// 1 and 6 go only to view requests; 4 not to stopped ones).
void img_Notify(IMG_ImageContainer* c, int32_t message, IMG_MessageData* data);
// Messages 10 to 17 with an icon number and its size.
void img_NotifyIcon(IMG_ImageContainer* c, int32_t message, int32_t icon);
void img_NotifyRequestIcon(IMG_ImageRequest* request, int32_t message, int32_t icon);
void img_SendDescription(IMG_ImageContainer* c);
void img_SendProgress(IMG_ImageContainer* c);
void img_MarkAborted(IMG_ImageContainer* c);
void img_ImageDone(IMG_ImageContainer* c);
void img_StartLooping(IMG_ImageContainer* c);
bool img_AllRequestsStopped(IMG_ImageContainer* c);

// Cache list.
void img_CacheInsert(IMG_ImageContainer* c);
void img_CacheRemove(IMG_ImageContainer* c);
void img_DestroyContainer(IMG_ImageContainer* c);
void img_CacheResized(int64_t delta);
void img_CacheShrink();
void img_RemoveEquivalent(IMG_ImageContainer* c);

// Streams.
void img_EndOfData(IMG_ImageContainer* c);
// The end of a still image's data, once its decoder has freed its own state:
// the decoder's routines are cleared, the data ends, and observers hear the
// frame is complete unless the container was doomed or never got past its
// header.
void img_StillImageComplete(IMG_ImageContainer* c);
void img_ReportNoImage(IMG_ImageContainer* c);
void img_DetachStream(IMG_ImageContainer* c);
int img_StartLoad(IMG_ImageContainer* c, IMG_ImageRequest* request, bool viewRequest);
// The pending view stream: claimed by a new container, failed otherwise.
bool img_ClaimPendingView(IMG_ImageContainer* c);
void img_FailPendingView();

// Rows and colour.
// Whether the decoder may write the pixmap's rows itself as B, G, R, pad
// bytes (a 32-bit 0x00RRGGBB display, no scaling, no mask), as the row
// converter would have written them.
bool img_TakesPlain32Rows(IMG_ImageContainer* c);
// Row y of the pixmap for the decoder to write, or null when the pixmap no
// longer takes plain rows; each row begun is ended, with y = -1 when
// nothing was written after all. The end clears the pad bytes and notes
// the row as the usual path does.
uint8_t* img_BeginPlain32Row(IMG_ImageContainer* c, int32_t y);
void img_EndPlain32Row(IMG_ImageContainer* c, int32_t y, int32_t pass);
void img_CancelFlushTimer(IMG_ImageContainer* c);
void img_FreeDither(IMG_ImageContainer* c);
bool img_AllocDither(IMG_ImageContainer* c);
void img_FreeHeader(IMG_ImageContainer* c, IMG_PixmapHeader* h, bool destroyPixmap);
void img_Control(IMG_ImageContainer* c, IMG_PixmapHeader* h, int32_t control);

// Decoders.
// Each installs its entry points on the container and makes its state:
// 0, or -207 when memory ran short.
int img_GIFStart(IMG_ImageContainer* c);
int img_XBMStart(IMG_ImageContainer* c);
int img_JPEGStart(IMG_ImageContainer* c);
int img_PNGStart(IMG_ImageContainer* c);
// Frees the decoder state through the abort entry, if any, and clears the
// entry points.
void img_AbortDecoder(IMG_ImageContainer* c);

// How loads begin (the network library; tests put a fake in).
using IMG_LoadStarter = int (*)(URLRecord* record, int32_t format, ViewContext* context,
                                void (*exit)(URLRecord*, int32_t, ViewContext*));
void IMG_SetLoadStarter(IMG_LoadStarter starter);
// The cache and disk-cache test that looping reloads make (tests put a fake in).
using IMG_CachedTest = bool (*)(URLRecord* record);
void IMG_SetCachedTest(IMG_CachedTest test);

// Percent of a GIF image flushed so far (interlace-aware).
int32_t img_GIFPercent(IMG_ImageContainer* c);

// Message texts by id.
const char* img_Text(int32_t id);
