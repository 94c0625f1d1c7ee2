// Macintosh files: the BinHex 4.0 encoder and decoder streams, and the
// AppleDouble and AppleSingle decoders that save a Macintosh attachment
// (with its forks as BinHex, or its data fork alone).
#pragma once

#include <cstdint>
#include <cstdio>

#include "net/netstream.h"

struct URLRecord;
struct ViewContext;

// Writes a BinHex 4.0 file at `path` from what its producer puts: the name
// record (length byte, at most 63 name bytes, a zero byte), the 20-byte info
// record (type, creator, flags, 2 unused, data and resource lengths, all
// big-endian), an empty put; the data fork, an empty put; the resource
// fork, an empty put; complete. Null when the file does not open.
NetStream* MIME_NewBinHexEncodeStream(OutputFormat format, void* data, URLRecord* record, ViewContext* context,
                                      const char* path);
// Decodes a BinHex 4.0 document and saves its data fork where the user
// chooses.
NetStream* MIME_BinHexDecodeConverter(OutputFormat format, void* data, URLRecord* record, ViewContext* context);

// Ask where to save, then decode: AppleDouble as a BinHex file of both
// forks, AppleSingle as its data fork. Null when the user cancels.
NetStream* MIME_AppleDoubleSaveConverter(OutputFormat format, void* data, URLRecord* record, ViewContext* context);
NetStream* MIME_AppleSingleSaveConverter(OutputFormat format, void* data, URLRecord* record, ViewContext* context);
// The decode streams themselves, writing to `fileName`: through the BinHex
// encoder when `asBinHex`, else the data fork alone.
NetStream* MIME_NewAppleDoubleDecodeStream(OutputFormat format, void* data, URLRecord* record, ViewContext* context,
                                           bool asBinHex, const char* fileName);
NetStream* MIME_NewAppleSingleDecodeStream(OutputFormat format, void* data, URLRecord* record, ViewContext* context,
                                           bool asBinHex, const char* fileName);

// Opens an empty file that XP_MakeTempPath reserved, for reading and
// writing, never through a symbolic link; null (and the name removed) when
// it cannot.
FILE* MIME_OpenPrivateFile(const char* path);

// The converter rows of these streams.
void MIME_RegisterMacConverters();

// BinHex 4.0's CRC of a section (polynomial 0x1021, start 0, as if two zero
// bytes followed), continued from `crc`.
uint16_t MIME_BinHexCrc(uint16_t crc, const uint8_t* bytes, size_t length);
