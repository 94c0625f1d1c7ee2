// Entry texts of any shape through the helper-application text operations:
// none may crash, and a command written into a text never adds a field.
#include <cstddef>
#include <cstdint>
#include <string>

#include "xprefs/helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t cut = text.find('\x01');
  std::string value = cut == std::string::npos ? "xv %s" : text.substr(cut + 1);
  if (cut != std::string::npos) text.resize(cut);
  fe_HelperReplaceMailcapCommand(text, value);
  fe_HelperClearMailcapCommand(text);
  for (bool toSemicolon : {true, false}) {
    fe_HelperReplaceParam(text, "x-vellumo-flags", value, toSemicolon);
    fe_HelperRemoveParam(text, "desc", toSemicolon);
  }
  fe_HelperAppendMailcapParam(text, "x-vellumo-flags", "save");
  fe_HelperAppendParam(&text, "exts", value, " ");
  fe_HelperTypeValues oldValues{"image/x-foo", "Foo", "", "", "", "", {"foo"}};
  fe_HelperTypeValues newValues{value, text, "", "", "", "", {value}};
  fe_HelperRewriteTypeText(text, oldValues, newValues);
  fe_HelperNewTypeText(newValues, size % 2 == 0);
  return 0;
}
