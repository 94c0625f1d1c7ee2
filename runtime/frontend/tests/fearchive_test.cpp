// The signed-archive table: with nothing installed no archive opens, so
// nothing counts as signed, and every slot names itself.
#include "runtime/frontend/tests/fetest.h"

#include "runtime/frontend/fearchive.h"

namespace {

// Calls the archive functions with the defaults in place and checks for their failure answers,
// handing the cases to the shared helper fetest::ExpectEveryCaseMissing. The output arguments
// start with values a failed call must clear, so a default that left them alone would be caught.
TEST(ArchiveTable, EverySlotNobodyInstalledFailsAndNamesItself) {
  FE_ResetArchiveOps();
  int somewhere = 0;
  // Any non-null address will do: the pointer is only compared with null, never followed here.
  SignedArchive* out = reinterpret_cast<SignedArchive*>(&somewhere);
  char* value = reinterpret_cast<char*>(&out);
  int32_t length = 9;
  fetest::ExpectEveryCaseMissing(
      "runtime/frontend/fearchive.cpp",
      {
          {"SARC_OpenVerify", [&] { return SARC_OpenVerify(0, "/x.jar", nullptr, &out) < 0 && out == nullptr; }},
          {"SARC_VerifyEntry", [] { return SARC_VerifyEntry(nullptr, "a", nullptr, 0) < 0; }},
          {"SARC_EntryCertificates", [] { return SARC_EntryCertificates(nullptr, "a", nullptr, nullptr) < 0; }},
          {"SARC_Attribute",
           [&] {
             // The call stands first because && runs left to right: `value` and `length` are read
             // only after it, and `length` must have gone from 9 to 0.
             return SARC_Attribute(nullptr, nullptr, "Created-By", &value, &length) < 0 && value == nullptr &&
                    length == 0;
           }},
          {"SARC_ErrorMessage", [] { return SARC_ErrorMessage(-7880) == nullptr; }},
          {"SARC_CloseVerified", [] { return SARC_CloseVerified(nullptr), true; }},
          {"SARC_ExtractEntry", [] { return SARC_ExtractEntry(nullptr, "a", "/tmp/never-written") < 0; }},
          {"SARC_ManifestNames", [] { return SARC_ManifestNames(nullptr, "*", nullptr, nullptr) < 0; }},
      });
}

}  // namespace
