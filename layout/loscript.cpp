// SCRIPT, STYLE and LINK blocks: the language, type and media of a block
// decide whether its code counts; the text inside is collected, never laid
// out. Where scripting may not run, and for ignored languages, blocks are
// passed over without holding layout.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "docscript/lkscript.h"
#include "layout/lointernal.h"
#include "layout/pa_parse.h"
#include "net/netload.h"
#include "net/neturl.h"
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
  } kLanguages[] = {{"JavaScript", 0},      {"Glowscript", 0},      {"Kaffa", 0},
                    {"JavaScript1.1", 110}, {"JavaScript1.2", 120}, {"JavaScript1.3", 130}};
  *state = kIgnored;
  for (const auto& l : kLanguages)
    if (strcasecmp(language, l.name) == 0) {
      *state = kScript;
      *version = l.version;
    }
  free(language);
}

namespace {

char* Copy(const char* text) { return text ? strdup(text) : nullptr; }

char* Absolute(LO_PageState* page, const char* text) {
  const char* base = page->baseAddress ? page->baseAddress : page->documentAddress;
  char* absolute = base ? NET_ResolveAgainstBase(base, text) : nullptr;
  return absolute ? absolute : Copy(text);
}

// Scripts of a page re-shown from history with its script state ran already.
bool SkippedAfterRestore(LO_DocState* state, PARSE_Tag* tag) {
  return state->page->restored && tag->type == P_SCRIPT && !state->inPositionedBlock;
}

void EvaluationDone(void* closure, char*, int32_t, char*, char*, bool) {
  LO_ScriptDone(static_cast<ViewContext*>(closure), 1);
}

void StyleAttributeDone(void* closure, char*, int32_t, char*, char*, bool) {
  LO_ScriptDone(static_cast<ViewContext*>(closure), 0);
}

// Scripting learns where the code stands: its line in the document, the
// object it runs in, its language version and the document's address.
bool PostEvaluation(ViewContext* context, LO_PageState* page, const char* text, int32_t length, const char* origin,
                    const char* scope, int32_t version, LkEvalDone done, const char* scopeMember = nullptr) {
  LkEvalRequest request{length, lk_NewScriptPrincipals(nullptr, nullptr, origin)};
  request.line = static_cast<uint32_t>(page->scriptLine > 0 ? page->scriptLine : 1);
  request.scope = scope;
  request.scopeMember = scopeMember;
  request.context = context;
  request.version = version > 0 ? version : 0;
  request.address = page->documentAddress;
  return lk_PostScriptEvaluation(context, text, &request, context, done);
}

void EndBlock(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  LO_PageState* page = state->page;
  uint8_t s = page->scriptState;
  page->scriptState = 0;
  char* text = nullptr;
  int32_t length = 0;
  if (tag->type != P_LINK && state->collectingType == tag->type) {
    if (state->pendingLength > 0 &&
        (text = static_cast<char*>(malloc(static_cast<size_t>(state->pendingLength) + 1)))) {
      memcpy(text, state->pendingText, static_cast<size_t>(state->pendingLength));
      text[state->pendingLength] = 0;
      length = state->pendingLength;
    }
    state->pendingLength = 0;
    state->collectingType = -1;
  }
  if (s == kCss && tag->type != P_LINK) {
    char* translated = text ? lk_TranslateStyleSheet(context, text, length) : nullptr;
    free(text);
    text = translated;
    length = text ? static_cast<int32_t>(strlen(text)) : 0;
    if (text) s = kStyleScript;
  }
  LO_ScriptRecord* record = page->pendingScript;
  page->pendingScript = nullptr;
  int32_t version = record ? record->version : page->scriptVersion;
  const char* scope = tag->type == P_STYLE ? "document" : nullptr;
  bool blocked = false;
  if (s == kScript || s == kStyleScript) {
    if (!lk_ScriptingAllowed(context)) {
      s = kIgnored;
    } else if (page->parser && !state->relayout && !SkippedAfterRestore(state, tag)) {
      blocked = LO_MakeScriptPlaceholder(context, state, tag->type == P_SCRIPT ? LO_SCRIPT : LO_BLOCKING);
      // Text the script writes goes in front of the tags held behind it.
      if (blocked) page->insertion[page->writtenDepth] = &page->pendingHead;
    }
  }
  if (record && record->source && (s == kScript || s == kCss || s == kStyleScript)) {
    if (record->inlineWithArchive) {
      record->inlineText = text;
      record->inlineLength = length;
      text = nullptr;
    }
    LO_ScriptRecord* fetched = record;
    record = nullptr;
    if (!LO_FetchScriptSource(fetched, s, fetched->charset) && blocked) LO_ScriptDone(context, 1);
    if ((page = LO_LookupPageState(context->documentId))) page->scriptVersion = -1;
  } else if (blocked) {
    // A block loaded from elsewhere runs its scripts with that origin.
    const char* origin = record && record->codebase ? record->codebase : LO_BlockScriptOrigin(page);
    if (!text || !PostEvaluation(context, page, text, length, origin, scope, version, EvaluationDone)) {
      LO_ScriptDone(context, 1);  // nothing to run: go on at once
    }
    page = LO_LookupPageState(context->documentId);
    if (page) page->scriptVersion = -1;
  }
  free(text);
  LO_FreeScriptRecord(record);
}

void FetchDone(URLRecord* url, int32_t status, ViewContext* context) {
  LO_NoteLoadExit(url);
  // A script stream that took the text reports completion itself.
  if (status < 0) {
    lk_SetSourceURL(context, nullptr);
    LO_ScriptDone(context, 1);
  }
  // The exit owns the load's record (a handed-over load's is the new owner's).
  if (url && status != 4) NET_ReleaseURLRecord(url);
}

// What an archive's load (format 64) needs when it ends: the entry to run
// or the inline text the archive signs, and where they stand.
struct ArchiveScript {
  std::string entry, id, codebase, charset, inlineText;
  bool withInline;
  int32_t version, kind, state;
};

std::map<URLRecord*, ArchiveScript>& ArchiveLoads() {
  static auto& loads = *new std::map<URLRecord*, ArchiveScript>;
  return loads;
}

// The archive is in the cache (or a local file): its entry, or the inline
// text, runs with the archive's principals, which verify the text against
// the archive's signatures. An entry the archive lacks is loaded on its own.
void ArchiveDone(URLRecord* url, int32_t status, ViewContext* context) {
  auto found = ArchiveLoads().find(url);
  ArchiveScript a = std::move(found->second);
  ArchiveLoads().erase(found);
  if (!a.withInline) lk_SetSourceURL(context, nullptr);
  LO_PageState* page = context ? LO_LookupPageState(context->documentId) : nullptr;
  bool posted = false;
  // A cache-only load of an archive the caches hold already ends without a
  // stream: the cached copy serves.
  if (page && (status >= 0 || url->cacheFileName)) {
    const char* name = a.withInline ? a.id.c_str() : a.entry.c_str();
    LkPrincipals* p = lk_NewScriptPrincipals(url, name, a.codebase.c_str());
    char* text = nullptr;
    int32_t length = 0;
    if (p && a.withInline) {
      length = static_cast<int32_t>(a.inlineText.size());
      text = static_cast<char*>(malloc(a.inlineText.size() + 1));
      if (text) memcpy(text, a.inlineText.c_str(), a.inlineText.size() + 1);
    } else if (p) {
      text = lk_ArchiveEntryText(p, name, &length);
    }
    std::string address = std::string(url->address ? url->address : "") + "/" + a.entry;
    if (text) {
      LkEvalRequest request{length, p};
      request.line = 1;
      request.scope = a.kind == P_STYLE ? "document" : nullptr;
      request.context = context;
      request.version = a.version > 0 ? a.version : 0;
      request.address = a.withInline ? page->documentAddress : address.c_str();
      posted = lk_PostScriptEvaluation(context, text, &request, context, EvaluationDone);
      free(text);
    } else {
      lk_DropScriptPrincipals(p);
      if (!a.withInline && !a.entry.empty()) {
        auto* r = static_cast<LO_ScriptRecord*>(calloc(1, sizeof(LO_ScriptRecord)));
        if (r) {
          r->context = context;
          r->source = Absolute(page, a.entry.c_str());
          r->codebase = Copy(a.codebase.c_str());
          r->charset = a.charset.empty() ? nullptr : Copy(a.charset.c_str());
          r->version = a.version;
          r->kind = a.kind;
          posted = r->source && LO_FetchScriptSource(r, a.state, r->charset);
          if (!r->source) LO_FreeScriptRecord(r);
        }
      }
    }
  }
  if (!posted) LO_ScriptDone(context, 1);
  if (url && status != 4) NET_ReleaseURLRecord(url);
}

void ScriptLoadDone(URLRecord* url, int32_t status, ViewContext* context) {
  LO_NoteLoadExit(url);
  if (url && ArchiveLoads().count(url)) return ArchiveDone(url, status, context);
  FetchDone(url, status, context);
}

}  // namespace

void LO_FreeScriptRecord(LO_ScriptRecord* r) {
  if (!r) return;
  if (r->tag) PARSE_FreeTagRecord(r->tag);
  free(r->source);
  free(r->entry);
  free(r->id);
  free(r->codebase);
  free(r->inlineText);
  free(r->charset);
  free(r);
}

void LO_ScriptBlockTag(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  LO_PageState* page = state->page;
  bool style = tag->type == P_STYLE || tag->type == P_LINK;
  if (tag->isEnd) {
    EndBlock(context, state, tag);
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
  char* source = nullptr;
  char* entry = nullptr;
  char* id = nullptr;
  bool archived = false;
  if (s != 0) {
    char* archive = nullptr;
    if (char* a = LO_TagParamValue(context, tag, "archive")) {
      archive = Absolute(page, a);
      free(a);
    }
    id = LO_TagParamValue(context, tag, "id");
    const char* srcName = tag->type == P_LINK ? "href" : "src";
    if (char* src = LO_TagParamValue(context, tag, srcName)) {
      char* absolute = Absolute(page, src);
      if (IsFileAddress(absolute) && !IsFileAddress(page->documentAddress) && !FileSourcesAllowed()) {
        s = kIgnored;
        free(absolute);
        free(src);
      } else if (archive) {
        entry = src;  // the entry inside the archive, as written
        free(absolute);
      } else {
        source = absolute;
        free(src);
      }
    }
    if (archive) {
      free(source);
      source = archive;
      archived = true;
    }
    if (!lk_ScriptingAllowed(context)) s = kIgnored;
  }
  page->scriptState = s;
  page->lastBlockState = s;
  page->scriptVersion = version;
  page->scriptLine = tag->line + 1;  // the block's text starts on the tag's line
  ++page->scriptsMet;
  if (tag->type != P_LINK) {
    state->collectingType = tag->type;
    state->pendingLength = 0;
  }
  LO_FreeScriptRecord(page->pendingScript);
  page->pendingScript = nullptr;
  if (s != 0 && s != kIgnored && (source || entry || id) && page->parser && !state->relayout &&
      !SkippedAfterRestore(state, tag)) {
    auto* r = static_cast<LO_ScriptRecord*>(calloc(1, sizeof(LO_ScriptRecord)));
    if (!r) {
      LO_SetError(state);
    } else {
      r->context = context;
      r->state = state;
      r->tag = PARSE_CopyTagRecord(tag);
      r->source = source;
      r->entry = entry;
      r->id = id;
      source = entry = id = nullptr;
      r->codebase = Copy(page->documentAddress);
      if (char* cb = LO_TagParamValue(context, tag, "codebase")) {
        free(r->codebase);
        r->codebase = Absolute(page, cb);
        free(cb);
      }
      r->version = version;
      // The source is an archive only when ARCHIVE named it: a plain SRC
      // with an ID is an ordinary script file.
      r->inlineWithArchive = archived && r->id && !r->entry;
      r->charset = LO_TagParamValue(context, tag, "charset");
      r->kind = tag->type;
      page->pendingScript = r;
      page->scriptVersion = -1;
    }
  }
  free(source);
  free(entry);
  free(id);
  // LINK has no content and no end tag: its sheet is fetched at once.
  if (tag->type == P_LINK) EndBlock(context, state, tag);
}

bool LO_MakeScriptPlaceholder(ViewContext* context, LO_DocState* state, int16_t kind) {
  LO_PageState* page = state->page;
  LO_Item* e = LO_AllocElement(context, state, LO_SCRIPT, nullptr, 0);
  if (!e) return false;
  e->type = kind;
  e->any.elementId = page->nextElementId++;
  e->any.x = state->x;
  e->any.y = state->y;
  page->blockingElement = e;
  if (kind == LO_SCRIPT) page->scriptPlaceholder = e;
  return true;
}

void LO_UnblockAfterScript(ViewContext* context, LO_PageState* page) {
  page->blockingElement = nullptr;
  LO_ResumeLayout(context, LO_CurrentDocState(page), page->head);
}

void LO_ScriptDone(ViewContext* context, int ran) {
  LO_PageState* page = context ? LO_LookupPageState(context->documentId) : nullptr;
  if (!page || !page->head) return;
  (void)ran;
  LO_Item* old = page->scriptPlaceholder;
  page->scriptPlaceholder = nullptr;
  for (PARSE_Tag* t = page->pendingHead; t; t = t->next)
    if (t->type == P_ZQRX_REBLOCK && t->layoutLink) {
      page->scriptPlaceholder = static_cast<LO_Item*>(t->layoutLink);
      break;
    }
  page->scriptState = 0;
  // Written text has all arrived: later writes append.
  for (auto& at : page->insertion) at = nullptr;
  if (LO_Item* blocking = page->blockingElement) {
    LO_FlushPending(context, LO_CurrentDocState(page));
    if (blocking->type == LO_SCRIPT || blocking->type == LO_BLOCKING) {
      LO_UnblockAfterScript(context, page);
    } else {
      for (PARSE_Tag* t = page->pendingHead; t; t = t->next)
        if (t->type == P_ZQRX_REBLOCK && t->layoutLink == old) t->layoutLink = nullptr;
    }
  }
  page = LO_LookupPageState(context->documentId);
  if (page && page->parser) PARSE_Resume(page->parser);
}

bool LO_RequeueAndBlock(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  LO_PageState* page = state->page;
  PARSE_Tag* copy = PARSE_CopyTagRecord(tag);
  if (!copy) {
    LO_SetError(state);
    return false;
  }
  if (!page->pendingHead && !page->replaying && page->parser) PARSE_HoldBusy(page->parser);
  copy->next = page->pendingHead;
  page->pendingHead = copy;
  if (!copy->next) page->pendingTail = &copy->next;
  return LO_MakeScriptPlaceholder(context, state, LO_BLOCKING);
}

void LO_QueueReblock(ViewContext* context, LO_Item* placeholder) {
  LO_PageState* page = context ? LO_LookupPageState(context->documentId) : nullptr;
  if (!page || !page->head) return;
  static const char kReblock[] = "<zqrx_reblock>";
  PARSE_Tag* tag = PARSE_NewTagRecord(page->parser, kReblock, static_cast<int32_t>(sizeof kReblock - 1));
  if (!tag) {
    page->errorFlag = 1;
    return;
  }
  tag->layoutLink = placeholder;
  LO_HoldTag(context, LO_CurrentDocState(page), tag);
}

bool LO_FetchScriptSource(LO_ScriptRecord* r, int32_t kind, const char* charset) {
  LO_PageState* page = r ? LO_LookupPageState(r->context->documentId) : nullptr;
  if (!page) {
    LO_FreeScriptRecord(r);
    return false;
  }
  // An archive's entries come out of the archive: the load is the archive's.
  bool archive = r->entry || r->inlineWithArchive;
  std::string address = r->source;
  if (r->entry) address += "/" + std::string(r->entry);
  URLRecord* url = NET_AllocURLRecord(archive ? r->source : address.c_str(), page->loadMethod);
  if (!url) {
    LO_FreeScriptRecord(r);
    page->errorFlag = 1;
    return false;
  }
  bool styleTag = r->kind == P_STYLE || r->kind == P_LINK;
  const char* type = kind == kCss ? "text/css"
                     : kind == 5  ? "internal/pics_base_url"
                     : styleTag   ? "text/jsss"
                                  : "application/x-javascript";
  url->contentType = strdup(type);
  if (charset && !styleTag && kind != kCss) url->contentCharset = strdup(charset);
  url->internalLoad = 1;
  int32_t format = r->entry || r->inlineWithArchive ? 64 : 65;
  ViewContext* context = r->context;
  if (archive) {
    // Scripting hears of an entry until the archive is in; its text then
    // runs through an evaluation that names the entry itself (a script
    // standing on the source stack would not be checked against the
    // archive).
    if (r->entry) lk_SetSourceURL(context, address.c_str());
    ArchiveScript a{
        r->entry ? r->entry : "",
        r->id ? r->id : "",
        r->codebase ? r->codebase : "",
        r->charset ? r->charset : "",
        r->inlineText ? std::string(r->inlineText, static_cast<size_t>(r->inlineLength > 0 ? r->inlineLength : 0)) : "",
        r->inlineWithArchive != 0,
        r->version,
        r->kind,
        kind};
    ArchiveLoads()[url] = std::move(a);
  } else {
    lk_SetSourceURL(context, address.c_str());
    lk_SetScriptVersion(context, r->version);
  }
  LO_FreeScriptRecord(r);  // the load carries what it needs
  // A refused load's failure resumes layout, as any other failure's exit has.
  LO_BeginOwnLoad(url, format, context, ScriptLoadDone);
  return true;
}

bool LO_PageBeingParsed(ViewContext* context) { return PARSE_ContextIsParsing(context); }

bool LO_StyleAttribute(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, char* styleText) {
  LO_PageState* page = state->page;
  if (!styleText) return false;
  // Hide the attribute from the second pass over the tag. The text may hold
  // NUL bytes before the attribute, so it is scanned by its length; a tag
  // whose attribute cannot be hidden is not evaluated, or every pass over it
  // would evaluate it again.
  bool hidden = false;
  if (tag->text) {
    char quote = 0;
    char* end = tag->text + (tag->textLength > 0 ? tag->textLength : 0);
    for (char* p = tag->text; p < end; ++p) {
      if (quote) {
        if (*p == quote) quote = 0;
      } else if (*p == '"' || *p == '\'') {
        quote = *p;
      } else if (end - p >= 5 && strncasecmp(p, "style", 5) == 0) {
        *p = 'T';
        hidden = true;
        break;
      }
    }
  }
  if (!hidden) {
    free(styleText);
    return false;
  }
  char* id = LO_TagParamValue(context, tag, "id");
  if (!id) {
    char buf[40];
    snprintf(buf, sizeof buf, "zqImplicitID%ld", static_cast<long>(page->elementTags));
    id = strdup(buf);
  }
  char* script = nullptr;
  const bool translated = page->defaultStyleLanguage == kCss;
  if (page->defaultStyleLanguage == kScript || page->defaultStyleLanguage == kStyleScript) {
    script = Copy(styleText);
  } else if (translated && id) {
    std::string css = "#" + std::string(id) + " { " + styleText + " }";
    script = lk_TranslateStyleSheet(context, css.c_str(), static_cast<int32_t>(css.size()));
  }
  std::string idText = id ? id : "";
  free(id);
  free(styleText);
  if (!script) return false;
  if (!LO_RequeueAndBlock(context, state, tag)) {
    free(script);
    return false;
  }
  tag->type = -1;
  page->scriptLine = tag->line + 1;
  // Script text runs in the element's style object: the id is the page's
  // text, one member of document.ids, never a path. A translated rule names
  // that object from the document down and runs in the window's scope (in
  // the style object, "document" would name a style of that tag).
  if (!PostEvaluation(context, page, script, static_cast<int32_t>(strlen(script)), page->documentAddress,
                      translated ? nullptr : "document.ids", 0, StyleAttributeDone,
                      translated ? nullptr : idText.c_str()))
    LO_ScriptDone(context, 0);
  free(script);
  return true;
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

namespace {

// The script thread let go of its lock: the tag that waited for it goes on.
void LockFreed(void* closure) {
  auto* context = static_cast<ViewContext*>(closure);
  LO_PageState* page = LO_LookupPageState(context->documentId);
  if (!page || !page->blockingElement || page->blockingElement->type != LO_BLOCKING) return;
  LO_UnblockAfterScript(context, page);
}

}  // namespace

bool LO_ExpandEntitiesInTag(ViewContext* context, LO_DocState*, PARSE_Tag* tag) {
  if (!tag || tag->type == P_TEXT || !tag->text || !lk_ScriptingAllowed(context)) return true;
  const char *start, *end;
  if (!LO_FindScriptEntity(tag->text, &start, &end)) return true;
  if (!lk_TryLockScripting(LockFreed, context)) return false;
  char* expanded = LO_ExpandScriptEntities(context, tag->text, tag->line);
  lk_UnlockScripting();
  if (!expanded) return true;
  free(tag->text);
  tag->text = expanded;
  tag->textLength = static_cast<int32_t>(strlen(expanded));
  return true;
}
