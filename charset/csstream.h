// The charset stream: the filter in front of the HTML parser. It decides the
// document's charset (the Content-Type charset, a byte-order signature or a
// META tag in the first block, else the window's default), converts every
// block into the window's display charset and records what it chose in the
// context's CharsetInfo.
//
// This layer knows nothing of the network library's streams: the next stream
// is handed in as a sink of plain functions, and the network library wraps
// the filter in its own stream record (I18N_CharCodeConverter there).
#pragma once

#include <cstdint>

#include "charset/csconv.h"
#include "runtime/viewcontext.h"

struct I18N_StreamSink {
  void* data;
  unsigned (*isWriteReady)(void* data);
  int (*putBlock)(void* data, const char* bytes, int32_t length);
  void (*complete)(void* data);
  void (*abort)(void* data, int status);
  // Frees the next stream's record once it completed or aborted; may be null.
  void (*release)(void* owner);
  void* owner;
};

struct CharsetStreamData;
using CharsetPutBlock = int (*)(CharsetStreamData* data, const char* bytes, int32_t length);

struct CharsetStreamData {
  void* stream;  // the network library's record of this stream
  I18N_StreamSink next;
  CharsetConverter* conv;
  CharsetPutBlock putBlock;
  ViewContext* context;
};

// Steps before the next stream exists: the document's converter from the
// header charset, the default charset and the put-block mode. Null when
// memory runs out.
CharsetStreamData* I18N_NewCharsetStream(ViewContext* context, const char* headerCharset);
void I18N_CharsetStreamSetNext(CharsetStreamData* data, const I18N_StreamSink& next);
// Frees a stream that never got its next stream.
void I18N_DiscardCharsetStream(CharsetStreamData* data);

int I18N_CharsetStreamPut(CharsetStreamData* data, const char* bytes, int32_t length);
unsigned I18N_CharsetStreamWriteReady(CharsetStreamData* data);
// Both end the next stream and free the record, the converter and the next
// stream's record.
void I18N_CharsetStreamComplete(CharsetStreamData* data);
void I18N_CharsetStreamAbort(CharsetStreamData* data, int status);

// The converter's notify callback of the stream: records the charset.
int I18N_StreamCharsetNotify(void* closure, CharsetConverter* conv, int16_t charset);
