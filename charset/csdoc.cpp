// Document charset state and detection.
#include "charset/csdoc.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "charset/csfe.h"
#include "charset/csmail.h"
#include "charset/cspref.h"
#include "charset/csunicode.h"
#include "runtime/xp_str.h"

namespace {

// Picks the charset of a loading document, maps it to the charset used for display, and builds
// labels, conversion lists and request header values from it. A load starts in
// I18N_DocumentConverterFor, which settles the CharsetInfo fields and then sets up a converter
// whose target becomes the display charset. I18N_SniffMetaCharset and I18N_DetectUcs2Signature
// inspect raw bytes and leave any stored state alone. I18N_SetSupportedCharsets sets two
// process-wide switches that change which table row I18N_DocToWindowCharset accepts. The accept
// strings are read from preferences on first use and cached under a lock.
std::atomic<bool> gBig5Switch{false};
// Turned on when the supported list holds 39; the display lookup then passes over rows that target
// 16. The flag above does the same with 293 and rows that target 265.
std::atomic<bool> gKoi8Switch{false};
int16_t* gSupported;

// Only the text is lowered, so word must be given in lower case. The caller must make sure n bytes
// are readable.
bool CaseEq(const unsigned char* p, const char* word, size_t n) {
  for (size_t k = 0; k < n; ++k)
    if (std::tolower(p[k]) != word[k]) return false;
  return true;
}

}  // namespace

// The result points inside the context, so it must not go to I18N_FreeCharsetInfo.
CharsetInfo* I18N_CharsetInfoOf(ViewContext* context) { return context ? &context->charset : nullptr; }
void I18N_SetInfoDocCharset(CharsetInfo* info, int id) { info->docCharset = static_cast<int16_t>(id); }
int I18N_InfoDocCharset(const CharsetInfo* info) { return info->docCharset; }
void I18N_SetInfoWindowCharset(CharsetInfo* info, int id) { info->displayCharset = static_cast<int16_t>(id); }
int I18N_InfoWindowCharset(const CharsetInfo* info) { return info->displayCharset; }

void I18N_SetInfoHeaderCharsetText(CharsetInfo* info, char* text) {
  // Storing the pointer already held must not free it, or the field would be left dangling.
  if (info->headerCharsetText != text) std::free(info->headerCharsetText);
  info->headerCharsetText = text;
}

const char* I18N_InfoHeaderCharsetText(const CharsetInfo* info) { return info->headerCharsetText; }
void I18N_SetInfoRelayoutState(CharsetInfo* info, int state) { info->relayoutState = static_cast<int16_t>(state); }
int I18N_InfoRelayoutState(const CharsetInfo* info) { return info->relayoutState; }

CharsetInfo* I18N_NewCharsetInfo() { return static_cast<CharsetInfo*>(std::calloc(1, sizeof(CharsetInfo))); }

void I18N_FreeCharsetInfo(CharsetInfo* info) {
  if (!info) return;
  std::free(info->headerCharsetText);
  std::free(info);
}

CharsetConverter* I18N_DocumentConverterFor(const char* header, CharsetInfo* info, int kind) {
  CharsetConverter* conv = I18N_MakeConverter();
  if (!conv) return nullptr;
  if (header && *header) {
    char* lower = strdup(header);
    if (lower)
      for (char* p = lower; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    // Passing the lowered copy hands it to info, which frees it later. If strdup failed, this
    // clears the text and the lookup below falls back to the caller's header.
    I18N_SetInfoHeaderCharsetText(info, lower);
    const int id = I18N_CharsetIDFromName(lower ? lower : header);
    if (id == CS_UNKNOWN) {
      // An unrecognized name leaves no document charset, but its text stays in info.
      info->docCharset = 0;
      info->relayoutState = 0;
    } else {
      info->docCharset = static_cast<int16_t>(id);
      info->relayoutState = 1;
    }
  } else if (info->relayoutState == 3 && info->docCharset != 0) {
    // A requested reload keeps the stored charset, and moving from 3 to 4 means the next
    // headerless load does not take this branch again.
    info->relayoutState = 4;
  } else {
    info->relayoutState = 0;
    I18N_SetInfoHeaderCharsetText(info, nullptr);
    // These two kinds keep a charset that was set before the load; for others an earlier
    // document's charset must not carry over.
    if (kind != VC_TextConvert && kind != VC_PostScript) info->docCharset = 0;
  }
  if (info->docCharset != 0 && info->docCharset != CS_UNKNOWN) {
    // A target of 0 lets the converter choose the display charset, which is read back from it on
    // the next line.
    I18N_SetupConverter(info->docCharset, 0, conv);
    info->displayCharset = conv->toCharset;
  }
  return conv;
}

int I18N_SniffMetaCharset(const unsigned char* s, int32_t len) {
  if (!s) return 0;
  for (int32_t i = 0; i < len; ++i) {
    if (s[i] != '<') continue;
    // Besides giving up near the end of the block, this keeps the fixed-offset reads below in
    // range: at least 13 bytes follow the '<'.
    if (len - i - 1 < 13) return 0;
    const unsigned char c = s[i + 1];
    if ((c == 'b' || c == 'B') && CaseEq(s + i + 1, "body", 4)) return 0;
    if ((c == 'p' || c == 'P') && (s[i + 2] == '>' || s[i + 2] == ' ' || s[i + 2] == '\t')) return 0;
    if (!((c == 'm' || c == 'M') && CaseEq(s + i + 1, "meta", 4))) continue;
    int32_t j = i + 5;
    for (; j < len; ++j) {
      const int32_t n = len - j;
      const unsigned char b = s[j];
      if (b == '>' || b == '<') break;
      // "charset" and "=" already take 8 bytes, so with 8 or fewer left no value can fit.
      if (n <= 8) return 0;
      if (n < 10 || !(b == 'c' || b == 'C') || !CaseEq(s + j, "charset", 7)) continue;
      int32_t k = j + 7;
      while (k < len && (s[k] == ' ' || s[k] == '\t')) ++k;
      // Leaving the inner loop here drops this tag only; the outer scan goes on to the next '<'.
      if (k >= len || s[k] != '=') break;
      ++k;
      while (k < len && (s[k] == ' ' || s[k] == '\t')) ++k;
      char value[65];
      int v = 0;
      if (k < len && (s[k] == '"' || s[k] == '\'')) {
        ++k;
        while (k < len && v < 64 && s[k] != '"' && s[k] != '\'') value[v++] = static_cast<char>(s[k++]);
      } else {
        while (k < len && v < 64 && s[k] != '>' && s[k] != '"' && s[k] != '\'') value[v++] = static_cast<char>(s[k++]);
      }
      value[v] = 0;
      if (v == 0) break;
      const int id = I18N_CharsetIDFromName(value);
      return id == CS_UNKNOWN ? 0 : id;
    }
    if (j >= len) return 0;
  }
  return 0;
}

int I18N_DetectUcs2Signature(CharsetConverter*, const unsigned char* s, int32_t len) {
  if (!s || len < 2) return 0;
  if (s[0] == 0xFE && s[1] == 0xFF) return CS_UCS2;
  if (s[0] == 0xFF && s[1] == 0xFE) return CS_UCS2_SWAP;
  return 0;
}

int I18N_DocToWindowCharset(int id) {
  // Clears bit 0x0800, so an automatically chosen id finds the same rows as the plain one: 0x0803
  // becomes 0x0003.
  const int16_t from = static_cast<int16_t>(id & 0xF7FF);
  const bool big5 = gBig5Switch.load(), koi8 = gKoi8Switch.load();
  // Table order matters: the first row for the charset that no switch rules out decides the
  // result. Latin-1 is the answer when no row remains or the row's target is 0.
  for (const ConversionRow* r = I18N_ConversionTable; r->from; ++r) {
    if (r->from != from) continue;
    if (big5 && r->to == 265) continue;
    if (koi8 && r->to == 16) continue;
    return r->to ? static_cast<int>(r->to) : static_cast<int>(CS_LATIN1);
  }
  return CS_LATIN1;
}

int I18N_WindowCharsetOrDefault(ViewContext* context) {
  if (context && context->charset.displayCharset) return context->charset.displayCharset;
  return I18N_DocToWindowCharset(cs::DocCharsetOf(context));
}

int I18N_WindowCharsetOf(ViewContext* context) { return I18N_WindowCharsetOrDefault(context); }

void I18N_SetDocCharset(ViewContext* context, int id) {
  if (!context) return;
  context->charset.docCharset = static_cast<int16_t>(id);
  context->charset.displayCharset = static_cast<int16_t>(I18N_DocToWindowCharset(id));
  // The info fields are already updated when this runs, and it receives the id unmasked.
  cs::ChangeDocumentEncoding(context, id);
}

int I18N_LocaleCharset(int kind) { return cs::LocaleCharsetID(kind); }

void I18N_SetSupportedCharsets(int16_t* charsets) {
  std::free(gSupported);
  gSupported = charsets;
  for (int i = 0; charsets && charsets[i]; ++i) {
    if (charsets[i] == 293) gBig5Switch = true;
    if (charsets[i] == 39) gKoi8Switch = true;
  }
  // The font map is rebuilt after the list and switches have been updated.
  I18N_BuildFontMap(charsets);
}

// A charset of 0 is labelled with the window's default, and one with the automatic bit by its
// table name. Any other id shows the header text as received, with a suffix if it was
// unrecognized. The caller frees the result.
char* I18N_CharsetLabel(ViewContext* context) {
  const CharsetInfo* info = context ? &context->charset : nullptr;
  int id = info ? info->docCharset : 0;
  const char* header = info && info->headerCharsetText ? info->headerCharsetText : "";
  bool automatic = false;
  if (id == 0) {
    id = cs::DocCharsetOf(context) & 0xF7FF;
  } else if (id & CS_AUTO) {
    id &= 0xF7FF;
    automatic = true;
  } else {
    char* label = strdup(header);
    if (id == CS_UNKNOWN && label) XP_StrAppendCopy(&label, cs::MessageText(kMsgCharsetUnrecognizedSuffix));
    return label;
  }
  for (const CharsetNameEntry* e = I18N_CharsetNameTable; e->name[0]; ++e) {
    if (e->id != id) continue;
    char* label = strdup(e->name);
    if (label)
      XP_StrAppendCopy(&label, cs::MessageText(automatic ? kMsgCharsetAutoselectSuffix : kMsgCharsetDefaultSuffix));
    return label;
  }
  char* label = strdup(header);
  if (label) XP_StrAppendCopy(&label, cs::MessageText(kMsgCharsetNotFoundSuffix));
  return label;
}

int I18N_ConvertibleCharsets(ConvertibleCharsetList** out, int charset, int kind) {
  if (!out) return 0;
  *out = nullptr;
  if (kind != 1) return 0;
  auto* list = static_cast<ConvertibleCharsetList*>(std::calloc(1, sizeof(ConvertibleCharsetList)));
  if (!list) return 0;
  auto add = [list](int id) {
    // Drops 0, which I18N_NextConvertibleCharset uses as its end mark, and anything beyond the
    // array's 14 slots. Duplicates are dropped below, so the mail and send charsets keep their
    // places at the front.
    if (!id || list->count >= 14) return;
    for (int k = 0; k < list->count; ++k)
      if (list->charsets[k] == id) return;
    list->charsets[list->count++] = static_cast<int16_t>(id);
  };
  const int mail = I18N_MailCharsetFor(charset);
  add(mail);
  const int send = I18N_SendCharsetFor(charset);
  if (send != mail) add(send);
  for (const ConversionRow* r = I18N_ConversionTable; r->from; ++r)
    if ((r->from & 0xF7FF) == (charset & 0xF7FF)) add(r->to);
  *out = list;
  return 1;
}

int I18N_NextConvertibleCharset(ConvertibleCharsetList* list) {
  // The list holds its own cursor, so it can be walked once; further calls keep returning 0.
  if (!list || list->next >= list->count) return 0;
  return list->charsets[list->next++];
}

void I18N_FreeConvertibleCharsets(ConvertibleCharsetList* list) { std::free(list); }

// For example, "English [en], French [fr]" becomes "en,fr". A value without '[' is left as it is,
// and an unclosed '[' ends the scan, keeping the codes found so far.
void I18N_ExtractBracketedCodes(char* value) {
  if (!value || !std::strchr(value, '[')) return;
  char* o = value;
  bool first = true;
  for (const char* p = value; (p = std::strchr(p, '['));) {
    const char* end = std::strchr(p + 1, ']');
    if (!end) break;
    if (!first) *o++ = ',';
    first = false;
    // The output never runs ahead of the input: each code is shorter than
    // the text it came from.
    std::memmove(o, p + 1, end - p - 1);
    o += end - p - 1;
    p = end + 1;
  }
  *o = 0;
}

namespace {

struct CachedPref {
  explicit CachedPref(const char* n) : name(n) {}
  const char* name;
  std::mutex lock;
  char* value = nullptr;
  bool read = false;
  bool watched = false;
};

CachedPref gLanguages("intl.accept_languages");
CachedPref gCharsets("intl.accept_charsets");

// Runs when the preference changes; closure is the CachedPref that Cached registered.
int Reread(const char*, void* closure) {
  auto* c = static_cast<CachedPref*>(closure);
  std::lock_guard<std::mutex> g(c->lock);
  std::free(c->value);
  c->value = I18N_PrefString(c->name);
  I18N_ExtractBracketedCodes(c->value);
  return 0;
}

const char* Cached(CachedPref& c) {
  std::unique_lock<std::mutex> g(c.lock);
  if (!c.read) {
    c.read = true;
    c.value = I18N_PrefString(c.name);
    I18N_ExtractBracketedCodes(c.value);
    if (c.value && !c.watched) {
      c.watched = true;
      // The lock is not recursive and Reread takes it too, so it is released in case registration
      // calls back at once. Both flags are set beforehand, so another thread entering in the gap
      // neither reads nor registers again.
      g.unlock();
      I18N_PrefWatch(c.name, Reread, &c);
      g.lock();
    }
  }
  return c.value;
}

}  // namespace

const char* I18N_AcceptLanguages() { return Cached(gLanguages); }
const char* I18N_AcceptCharsets() { return Cached(gCharsets); }
