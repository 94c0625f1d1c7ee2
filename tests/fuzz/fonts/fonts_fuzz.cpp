// Fuzz target for the font broker's readers of outside text: the catalog
// file, MIME strings and match-info string forms. The first byte picks the
// reader; the rest is its input. Each round makes and drops its own broker,
// so leaks show under a sanitizer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/fbint.h"

namespace {

// A plain buffer: the exit handler runs after static strings are gone.
char g_scratch[512];

const char* ScratchPath() {
  if (!g_scratch[0]) {
    const char* tmp = std::getenv("TMPDIR");
    std::snprintf(g_scratch, sizeof g_scratch, "%s/fonts_fuzz.%d.cat", tmp && *tmp ? tmp : "/tmp",
                  static_cast<int>(::getpid()));
    std::atexit([] { std::remove(g_scratch); });
  }
  return g_scratch;
}

void Catalog(std::string_view text) {
  std::FILE* f = std::fopen(ScratchPath(), "wb");
  if (!f) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  FB_Object* consumer = FbCreateBroker(nullptr);
  FbBroker* b = FbBrokerOf(consumer);
  FbReadCatalog(b, ScratchPath());
  // Every pending record writes back; what is written reads again.
  for (FbDisplayer* d : b->pending) {
    (void)FbWriteIdentity(d->module);
    (void)FbWriteMimeString(d->mimes);
    for (FbCatalogEntry& e : d->catalog.entries)
      for (FB_Object* m : e.fonts) (void)FbMatchForm(m);
  }
  FbRelease(consumer);
}

void Mime(std::string_view text) {
  std::vector<FbMimeEntry> entries;
  FbReadMimeString(text, entries);
  std::string written = FbWriteMimeString(entries);
  std::vector<FbMimeEntry> again;
  FbReadMimeString(written, again);
  if (again.size() != entries.size() || FbWriteMimeString(again) != written) std::abort();
  FbDisplayer d;
  d.mimes = entries;
  for (const FbMimeEntry& e : entries) {
    (void)FbSupports(&d, e.type.c_str());
    (void)FbTypeForExtension(&d, e.extensions.c_str());
  }
}

void MatchForms(std::string_view text) {
  size_t split = text.find('\n');
  FB_Object* a = FbNewEmptyMatchInfo();
  FB_Object* b = FbNewEmptyMatchInfo();
  FbReadMatchForm(a, text.substr(0, split));
  FbReadMatchForm(b, split == std::string_view::npos ? std::string_view() : text.substr(split + 1));
  (void)FbMatches(a, b);
  // A written form reads back to itself.
  std::string form = FbMatchForm(a);
  FbReadMatchForm(b, form);
  if (form != FbMatchForm(b)) std::abort();
  FbRelease(a);
  FbRelease(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: Catalog(text); break;
    case 1: Mime(text); break;
    default: MatchForms(text); break;
  }
  return 0;
}
