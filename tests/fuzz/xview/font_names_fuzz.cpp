// Fuzz target for the document fonts' readers of server font names and
// document face lists. Each line is offered to the font table as a listed
// font; the whole input is also split as a face list. Checks that every
// scalable pattern formats back to a name holding its own family (no field
// text ever acts as a format directive) and that the two face-list splitters
// agree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "xview/xvfont.h"
#include "xview/xvfontint.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "font fuzz: %s\n", what);
  std::abort();
}

void CheckPatterns(fe_FontFace* face) {
  fe_FontSize* arrays[2] = {face->pixelSizes, face->pointSizes};
  int counts[2] = {face->pixelCount, face->pointCount};
  for (int a = 0; a < 2; ++a) {
    for (int i = 0; i < counts[a]; ++i) {
      if (arrays[a][i].size != 0) continue;
      for (fe_FontName* slot : arrays[a][i].styles) {
        if (!slot) continue;
        char* name = fe_FormatFontPattern(slot->name, 120);
        Check(name != nullptr, "a pattern the scan made does not format");
        std::string family = std::string("-") + face->foundry + "-" + face->family + "-";
        Check(std::strncmp(name, family.c_str(), family.size()) == 0, "formatting changed the family");
        Check(std::strstr(name, "-120-") != nullptr, "the size did not reach the name");
        std::free(name);
      }
    }
  }
  if (face->pointCount && face->pointSizes[0].size == 0) {
    fe_FontSize* made = fe_NearestSize(face, 130, true, true);
    Check(made && made->size == 130, "a scalable face made no size");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  fe_ClearFontTable();
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    std::string line = input.substr(start, end - start);
    if (line.find('\0') == std::string::npos) fe_AddListedFont(line.c_str());
    start = end + 1;
  }
  fe_SortFontTable();
  for (fe_FontCharSet& row : fe_FontCharSets)
    for (fe_FontPitch& list : row.pitches)
      for (int i = 0; i < list.count; ++i) CheckPatterns(list.faces[i]);

  std::string list = input.substr(0, input.find('\0'));
  std::vector<std::string> split = fe_SplitFaces(list.c_str());
  std::vector<std::string> walked;
  for (char* face = fe_NextFace(list.c_str()); face; face = fe_NextFace(nullptr)) walked.push_back(face);
  Check(split == walked, "the face-list splitters disagree");
  for (const std::string& face : split) Check(!face.empty(), "an empty face");
  fe_ClearFontTable();
  return 0;
}
