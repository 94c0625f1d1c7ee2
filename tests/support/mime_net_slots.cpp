// The real MIME codecs installed into the network library's table.
#include "mime/mimecodec.h"
#include "mime/mimedisp.h"
#include "net/netmime.h"
#include "runtime/frontend/feservice.h"

static const FE_AtStart kMimeNetSlots FE_EARLY([] {
  NET_InstallMimeOps({MIME_MakeBase64Encoder, MIME_EncoderWrite, MIME_FinishEncoder, MIME_NewBase64Decoder,
                      MIME_NewQPDecoder, MIME_NewUUDecoder, MIME_DecoderWrite, MIME_DecoderDestroy,
                      MIME_FileNameOfPartUrl});
});
