// The network library's record around the charset subsystem's stream (which
// knows only a sink of plain functions for the stream after it).
#include "net/charcodeconv.h"

#include <cstdlib>

#include "charset/csstream.h"
#include "net/netscript.h"
#include "net/neturl.h"
#include "runtime/xp_str.h"

namespace {

// Wraps the charset subsystem's stream data in a NetStream so the network library can use it as a
// converter. The small adapters cast the data pointer back and pass the calls on, while the
// converter builds the chain: charset data, its stream record, then the next stream as its sink.
int Put(void* data, const char* bytes, int32_t length) {
  return I18N_CharsetStreamPut(static_cast<CharsetStreamData*>(data), bytes, length);
}
unsigned Ready(void* data) { return I18N_CharsetStreamWriteReady(static_cast<CharsetStreamData*>(data)); }
void Complete(void* data) { I18N_CharsetStreamComplete(static_cast<CharsetStreamData*>(data)); }
void Abort(void* data, int status) { I18N_CharsetStreamAbort(static_cast<CharsetStreamData*>(data), status); }
void FreeRecord(void* stream) { std::free(stream); }

}  // namespace

NetStream* I18N_CharCodeConverter(OutputFormat format, void*, URLRecord* record, ViewContext* context) {
  CharsetStreamData* data = I18N_NewCharsetStream(context, record ? record->contentCharset : nullptr);
  if (!data) return nullptr;
  NetStream* stream = NET_MakeStream("CharCodeConverter", Put, Complete, Abort, Ready, data, context);
  if (!stream) {
    I18N_DiscardCharsetStream(data);
    return nullptr;
  }
  data->stream = stream;
  // The type changes before the next stream is asked for, so that request sees "internal/parser".
  // It stays changed when the request fails and null is returned.
  if (record) XP_StrReplaceCopy(&record->contentType, "internal/parser");
  NetStream* next = NET_DebuggerStreamFor(format, record, context);
  if (!next) {
    I18N_DiscardCharsetStream(data);
    std::free(stream);
    return nullptr;
  }
  I18N_CharsetStreamSetNext(data, I18N_StreamSink{next->data, next->isWriteReady, next->putBlock, next->complete,
                                                  next->abort, FreeRecord, next});
  return stream;
}
