// SCRIPT, STYLE and LINK blocks: the language, type and media of a block
// decide whether its code counts; the text inside is collected, never laid
// out. Where scripting may not run, and for ignored languages, blocks are
// passed over without holding layout.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "docscript/lkscript.h"
#include "layout/lointernal.h"
#include "layout/pa_parse.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"

namespace {

constexpr uint8_t kScript = 1, kCss = 2, kStyleScript = 3, kIgnored = 4;

bool IsFileAddress(const char* address) { return address && strncasecmp(address, "file:", 5) == 0; }

bool FileSourcesAllowed() {
  bool allowed = false;
  PREF_ReadBool("javascript.allow.file_src_from_non_file", &allowed);
  return allowed;
}

}  // namespace

void LO_ScriptLanguage(ViewContext* context, PARSE_Tag* tag, uint8_t* state, int32_t* version) {
  char* language = LO_TagParamValue(context, tag, "language");
  if (!language) return;
  static const struct {
    const char* name;
    int32_t version;
  } kLanguages[] = {{"JavaScript", 0},      {"Glowscript", 0},     {"Kaffa", 0},
                    {"JavaScript1.1", 110}, {"JavaScript1.2", 120}, {"JavaScript1.3", 130}};
  *state = kIgnored;
  for (const auto& l : kLanguages)
    if (strcasecmp(language, l.name) == 0) {
      *state = kScript;
      *version = l.version;
    }
  free(language);
}

void LO_ScriptBlockTag(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  LO_PageState* page = state->page;
  bool style = tag->type == P_STYLE || tag->type == P_LINK;
  if (tag->isEnd) {
    page->scriptState = 0;
    if (tag->type != P_LINK && state->collectingType == tag->type) {
      // The collected code is never shown; no engine takes it here.
      state->pendingLength = 0;
      state->collectingType = -1;
    }
    return;
  }
  int32_t version = 0;
  uint8_t s = style ? page->defaultStyleLanguage : kScript;
  LO_ScriptLanguage(context, tag, &s, &version);
  if (char* type = LO_TagParamValue(context, tag, "type")) {
    if (strcasecmp(type, "application/x-javascript") == 0 || strcasecmp(type, "text/javascript") == 0) {
      s = style ? kStyleScript : kScript;
      if (style) page->defaultStyleLanguage = kStyleScript;
    } else if (strcasecmp(type, "text/css") == 0) {
      s = page->defaultStyleLanguage = kCss;
    } else {
      s = page->defaultStyleLanguage = kIgnored;
    }
    free(type);
  }
  if (char* media = LO_TagParamValue(context, tag, "media")) {
    if (strcasecmp(media, "screen") != 0) s = kIgnored;
    free(media);
  }
  LO_FlushPending(context, state);
  if (s != 0) {
    if (char* src = LO_TagParamValue(context, tag, "src")) {
      const char* base = page->baseAddress ? page->baseAddress : page->documentAddress;
      char* absolute = base ? NET_ResolveAgainstBase(base, src) : nullptr;
      const char* source = absolute ? absolute : src;
      if (IsFileAddress(source) && !IsFileAddress(page->documentAddress) && !FileSourcesAllowed()) s = kIgnored;
      free(absolute);
      free(src);
    }
    if (!lk_ScriptingAllowed(context)) s = kIgnored;
  }
  page->scriptState = s;
  page->lastBlockState = s;
  page->scriptVersion = version;
  ++page->scriptsMet;
  if (tag->type != P_LINK) {
    state->collectingType = tag->type;
    state->pendingLength = 0;
  }
}

// ---- Script entities ----

bool LO_FindScriptEntity(const char* text, const char** start, const char** end) {
  if (!text) return false;
  const char* a = strstr(text, "&{");
  if (!a) return false;
  const char* b = strstr(a + 2, "};");
  if (!b) return false;
  *start = a;
  *end = b + 1;
  return true;
}

char* LO_ExpandScriptEntities(ViewContext* context, const char* text, uint32_t line) {
  const char *start, *end;
  if (!LO_FindScriptEntity(text, &start, &end)) return nullptr;
  std::string out;
  const char* at = text;
  while (LO_FindScriptEntity(at, &start, &end)) {
    out.append(at, static_cast<size_t>(start - at));
    char* value = lk_EvaluateEntity(context, start + 2, static_cast<int32_t>(end - 1 - (start + 2)), line + 1);
    if (value) {
      out += value;
      free(value);
    } else {
      out.append(start, static_cast<size_t>(end + 1 - start));  // kept as written
    }
    at = end + 1;
  }
  out += at;
  return strdup(out.c_str());
}

void LO_ExpandEntitiesInValues(ViewContext* context, char** values, int32_t count, uint32_t line) {
  if (!values || !lk_ScriptingAllowed(context)) return;
  for (int32_t i = 0; i < count; ++i)
    if (char* expanded = LO_ExpandScriptEntities(context, values[i], line)) {
      free(values[i]);
      values[i] = expanded;
    }
}

bool LO_ExpandEntitiesInTag(ViewContext* context, LO_DocState*, PARSE_Tag* tag) {
  if (!tag || tag->type == P_TEXT || !tag->text || !lk_ScriptingAllowed(context)) return true;
  char* expanded = LO_ExpandScriptEntities(context, tag->text, tag->line);
  if (!expanded) return true;
  free(tag->text);
  tag->text = expanded;
  tag->textLength = static_cast<int32_t>(strlen(expanded));
  return true;
}
