// Streams and the converter registry. Everything a load delivers flows into
// a NetStream; which one is built depends on the record's content type (and
// content encoding) and the output format asked for. Converters register
// under (type pattern, encoding pattern or none, output format).
#pragma once

#include <cstdint>

struct URLRecord;
struct ViewContext;

// 0..148; 0x40 also stores in the caches, 0x80 takes cached copies only.
using OutputFormat = int32_t;
inline constexpr int kOutputFormatCount = 149;
inline constexpr OutputFormat FO_CACHE_ONLY = 0x80;
inline constexpr OutputFormat FO_CACHE_AND = 0x40;
inline constexpr OutputFormat FO_PRESENT = 1;         // shown to the user
inline constexpr OutputFormat FO_INTERNAL_IMAGE = 2;  // layout's image requests
inline constexpr OutputFormat FO_VIEW_SOURCE = 4;
inline constexpr OutputFormat FO_SAVE_AS = 5;  // saved to disk
// Plain-text conversions of a document (the text converter asks for one or
// the other by its mode; mail quotes through the second) and printing.
inline constexpr OutputFormat FO_SAVE_AS_TEXT = 6;
inline constexpr OutputFormat FO_SAVE_AS_POSTSCRIPT = 7;
inline constexpr OutputFormat FO_QUOTE_MESSAGE = 8;
inline constexpr OutputFormat FO_ATTACHMENT = 9;   // a message the send code fetches to attach
inline constexpr OutputFormat FO_IMAGE_LOAD = 11;  // the image library's own loads
inline constexpr OutputFormat FO_PRINT = 13;       // a page laid out for the printer
inline constexpr OutputFormat FO_EDIT = 19;        // opened in the HTML editor
inline constexpr OutputFormat FO_HELP_MAP = 20;
inline constexpr OutputFormat FO_LAYER_SOURCE = 23;  // layout's layer source documents
inline constexpr OutputFormat FO_EMBED = 24;         // data of embedded objects
inline constexpr OutputFormat FO_JAVA_ARCHIVE = 26;

struct NetStream {
  const char* name;  // static
  ViewContext* context;
  void* data;
  // Every operation gets `data`. A negative putBlock result is a
  // NetErrorCode and ends the load; complete and abort free the state.
  unsigned (*isWriteReady)(void* data);
  int (*putBlock)(void* data, const char* bytes, int32_t length);
  void (*complete)(void* data);
  void (*abort)(void* data, int status);
  // Set by the multipart converter before complete: 1 when another part
  // follows, 0 at the last.
  int32_t morePartsFollow;
};

using NetStreamPutBlock = int (*)(void* data, const char* bytes, int32_t length);
using NetStreamComplete = void (*)(void* data);
using NetStreamAbort = void (*)(void* data, int status);
using NetStreamWriteReady = unsigned (*)(void* data);

using ContentConverter = NetStream* (*)(OutputFormat format, void* closure, URLRecord* record, ViewContext* context);

// Malloc'ed record; the owner frees it with free() after complete or abort.
NetStream* NET_MakeStream(const char* name, NetStreamPutBlock putBlock, NetStreamComplete complete,
                          NetStreamAbort abort, NetStreamWriteReady isWriteReady, void* data, ViewContext* context);

// 0 when registered, -1 when memory was short (nothing added).
int NET_AddContentConverter(const char* typePattern, OutputFormat format, void* closure, ContentConverter function);
NetStream* NET_ConverterStreamFor(OutputFormat format, URLRecord* record, ViewContext* context);
// The converter and closure NET_ConverterStreamFor calls for a type without
// an encoding; false when none is registered.
bool NET_FindContentConverter(OutputFormat format, const char* type, ContentConverter* function, void** closure);
// 1 exact, 2 prefix, 3 "*", 0 no match; without case.
int NET_MatchTypePattern(const char* name, const char* pattern);
bool NET_HasViewerForType(const char* type);

// The disk-cache converter: stores the document while passing it on to the
// stream of its format without the cache bit; null when nothing can be
// stored.
NetStream* NET_CacheConverter(OutputFormat format, void* closure, URLRecord* record, ViewContext* context);

void NET_AddEncodingDecoder(const char* encoding, void* closure, ContentConverter function);
void NET_RegisterDecodersFor(const char* typePattern, OutputFormat format);

// Closure of an external viewer: the command and its mailcap flags.
struct ExternalViewerClosure {
  char* command;
  int32_t flags;
};
// Closure of a filter decoder: the command, the type it produces, flag 1.
struct FilterDecoderClosure {
  char* command;
  char* resultName;
  int32_t decoderFlag;
};

void NET_RegisterExternalViewer(const char* typePattern, const char* command, int32_t flags);
void NET_RemoveExternalViewers();
void NET_AddFilterDecoder(const char* encoding, const char* resultName, const char* command);
void NET_RemoveContentConverter(const char* typePattern, OutputFormat format);
void NET_FreeConverterRegistry();

// The converters of the viewer and filter closures above (the mailcap and
// filter modules define them).
NetStream* NET_ExternalViewerStream(OutputFormat format, void* closure, URLRecord* record, ViewContext* context);
NetStream* NET_FilterStream(OutputFormat format, void* closure, URLRecord* record, ViewContext* context);
