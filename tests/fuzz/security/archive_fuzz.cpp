// Fuzz target for the signed-archive reader: the input as an archive file
// (zip, or tar when the first byte is odd) opened, walked and extracted,
// and as a meta file parsed after a manifest.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "security/ui/suiarchive.h"
#include "tests/fuzz/fuzzdir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 18)) return 0;
  static std::string dir = [] {
    std::string made = fuzzdir::Make("/tmp/cvarchiveXXXXXX");
    return made.empty() ? std::string("/tmp") : made;
  }();
  std::string path = dir + ((data[0] & 1) ? "/in.tar" : "/in.jar");
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data + 1, 1, size - 1, f);
  fclose(f);
  SignedArchive* a = SARC_New();
  SARC_Open(0, path.c_str(), nullptr, a);
  SignedArchiveCursor* c = SARC_CursorNew(a, "*", kSarcMember);
  SarcItem* item = nullptr;
  for (int n = 0; n < 4 && SARC_CursorNext(c, &item) == 0; n++)
    SARC_ExtractVerified(a, item->name, (dir + "/out").c_str());
  SARC_CursorFree(c);
  SARC_Free(a);
  // The same bytes as a meta file after a manifest.
  a = SARC_New();
  std::string manifest = "Manifest-Version: 1.0\n\nName: a\nSHA1-Digest: 2jmj7l5rSw0yVb/vlWAYkK/YBwk=\n\n";
  SARC_ParseMetaFile(manifest.data(), int32_t(manifest.size()), "m", nullptr, a);
  std::string meta(reinterpret_cast<const char*>(data + 1), size - 1);
  SARC_ParseMetaFile(meta.data(), int32_t(meta.size()), "META-INF/S.SF", nullptr, a);
  SARC_Free(a);
  unlink(path.c_str());
  unlink((dir + "/out").c_str());
  return 0;
}
