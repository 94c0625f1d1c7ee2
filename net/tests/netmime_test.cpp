// The MIME table: without the MIME library no decoder, encoder or part
// name is made; each call names its slot.
#include <gtest/gtest.h>
#include "runtime/frontend/tests/fetest.h"

#include "net/netmime.h"

namespace {

// Empties the global MIME table, checks that its slots make nothing or report failure, and then
// puts the old slots back.
TEST(MimeTable, EachSlotMakesNothingAndNamesItself) {
  // The old slots are taken before the reset, as afterwards there would be nothing left to
  // restore.
  NET_MimeOps saved = NET_Mime();
  NET_ResetMimeOps();
  const NET_MimeOps& m = NET_Mime();
  // Two kinds of answer are told apart: the calls that make an object or a name must give null,
  // while write, finish and destroy must give a negative status even for a null encoder or
  // decoder.
  fetest::ExpectEveryCaseMissing(
      "net/netmime.cpp", {
                             {"MIME_MakeBase64Encoder", [&] { return !m.makeBase64Encoder(nullptr, nullptr); }},
                             {"MIME_EncoderWrite", [&] { return m.encoderWrite(nullptr, "a", 1) < 0; }},
                             {"MIME_FinishEncoder", [&] { return m.finishEncoder(nullptr, false) < 0; }},
                             {"MIME_NewBase64Decoder", [&] { return !m.newBase64Decoder(nullptr, nullptr); }},
                             {"MIME_NewQPDecoder", [&] { return !m.newQPDecoder(nullptr, nullptr); }},
                             {"MIME_NewUUDecoder", [&] { return !m.newUUDecoder(nullptr, nullptr); }},
                             {"MIME_DecoderWrite", [&] { return m.decoderWrite(nullptr, "a", 1) < 0; }},
                             {"MIME_DecoderDestroy", [&] { return m.decoderDestroy(nullptr, false) < 0; }},
                             {"MIME_FileNameOfPartUrl", [&] { return !m.fileNameOfPartUrl("mailbox:/x?part=1"); }},
                         });
  NET_InstallMimeOps(saved);
}

}  // namespace
