// The stream a document's cached or local copy is replayed into when a
// script needs the document's first bytes: the record's converter for the
// given type, with the prefix text written before the replayed bytes.
// Browser thread (the network library calls it while it replays).
#include <cstdlib>
#include <cstring>

#include "docscript/lkscript.h"
#include "net/netstream.h"
#include "net/neturl.h"

NetStream* lk_NewSourceStream(ViewContext* context, URLRecord* record, const char* contentType, const char* prefix) {
  if (!contentType || !record) return nullptr;
  char* type = strdup(contentType);
  if (!type) return nullptr;
  free(record->contentType);
  record->contentType = type;
  NetStream* stream = NET_ConverterStreamFor(FO_PRESENT, record, context);
  if (!stream || !prefix || !*prefix) return stream;
  if (stream->putBlock(stream->data, prefix, static_cast<int32_t>(strlen(prefix))) < 0) {
    stream->abort(stream->data, -208);
    free(stream);
    return nullptr;
  }
  return stream;
}
