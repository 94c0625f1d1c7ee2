// The defaults of the MIME table: each reports its name and makes nothing,
// so a decoding stream or an encoded text is never taken as made.
#include "net/netmime.h"

#include "runtime/frontend/feservice.h"

namespace {

// Gives the network library base64, quoted-printable and uuencode conversion through replaceable
// function pointers. NET_Mime hands out the table g_ops, and callers go through its slots. Until
// an install replaces them, the makers return null and the write and finish calls return -1, so a
// caller has to test both the object it gets and each status.
MimeEncoder* DefaultMakeBase64Encoder(MimeConverterOutput, void*) {
  FE_ReportMissingSlot("MIME_MakeBase64Encoder");
  return nullptr;
}
int DefaultEncoderWrite(MimeEncoder*, const char*, int32_t) {
  FE_ReportMissingSlot("MIME_EncoderWrite");
  return -1;
}
int DefaultFinishEncoder(MimeEncoder*, bool) {
  FE_ReportMissingSlot("MIME_FinishEncoder");
  return -1;
}
MimeDecoder* DefaultNewBase64Decoder(MimeDecoderOutput, void*) {
  FE_ReportMissingSlot("MIME_NewBase64Decoder");
  return nullptr;
}
MimeDecoder* DefaultNewQPDecoder(MimeDecoderOutput, void*) {
  FE_ReportMissingSlot("MIME_NewQPDecoder");
  return nullptr;
}
MimeDecoder* DefaultNewUUDecoder(MimeDecoderOutput, void*) {
  FE_ReportMissingSlot("MIME_NewUUDecoder");
  return nullptr;
}
int DefaultDecoderWrite(MimeDecoder*, const char*, int32_t) {
  FE_ReportMissingSlot("MIME_DecoderWrite");
  return -1;
}
int DefaultDecoderDestroy(MimeDecoder*, bool) {
  FE_ReportMissingSlot("MIME_DecoderDestroy");
  return -1;
}
char* DefaultFileNameOfPartUrl(const char*) {
  FE_ReportMissingSlot("MIME_FileNameOfPartUrl");
  return nullptr;
}

// The entries are positional. The three decoder makers share one signature, so swapping them here
// would still compile; keep this list and kSlotNames in the field order of NET_MimeOps.
constexpr NET_MimeOps kDefaults{DefaultMakeBase64Encoder, DefaultEncoderWrite,   DefaultFinishEncoder,
                                DefaultNewBase64Decoder,  DefaultNewQPDecoder,   DefaultNewUUDecoder,
                                DefaultDecoderWrite,      DefaultDecoderDestroy, DefaultFileNameOfPartUrl};
constinit NET_MimeOps g_ops = kDefaults;

const char* const kSlotNames[] = {"MIME_MakeBase64Encoder", "MIME_EncoderWrite",   "MIME_FinishEncoder",
                                  "MIME_NewBase64Decoder",  "MIME_NewQPDecoder",   "MIME_NewUUDecoder",
                                  "MIME_DecoderWrite",      "MIME_DecoderDestroy", "MIME_FileNameOfPartUrl"};
FE_ServiceRecord g_record("NET_MimeOps", "net/netmime.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

// A slot left null in ops keeps what it held, so several callers can each install their own share.
void NET_InstallMimeOps(const NET_MimeOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
void NET_ResetMimeOps() { g_ops = kDefaults; }
// This refers to the live table, so a later install or reset shows through a reference already
// held.
const NET_MimeOps& NET_Mime() { return g_ops; }
