// Colour values a document names (HTML attributes, style sheets, rgb()),
// BODY's colours and background, and the background addresses that a
// secure document may not load insecurely.
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "layout/lointernal.h"
#include "layout/lolayers.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/xp_str.h"

namespace {

// A character that is not a hex digit counts as 0, so ParseColor always gets a number and a
// malformed value still gives some colour.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// The hex-digit reading both colour syntaxes share; *perComponent is the
// number of characters each component took (0 for a colour name).
bool ParseColor(const char* text, uint8_t* red, uint8_t* green, uint8_t* blue, int* perComponent) {
  *red = *green = *blue = 0;
  *perComponent = 0;
  // Only null, empty text and a lone "#" fail. An unknown colour name is not an error: it falls
  // through and is read as hex digits.
  if (!text || !*text) return false;
  const char* digits = text;
  if (*text == '#') {
    digits = text + 1;
    if (!*digits) return false;
  } else if (XP_ColorNameToRGB(text, red, green, blue) == 0) {
    // A known name returns with *perComponent still 0, which keeps LO_ParseStyleColor from
    // widening it like a short hex form.
    return true;
  }
  size_t n = strlen(digits);
  // The digits are split into three equal groups, rounded up: "ff8000" has n = 6 and k = 2, giving
  // ff, 80, 00. With "12345", k is also 2 and the missing sixth digit reads as 0, giving 12, 34,
  // 50.
  size_t k = (n + 2) / 3;
  // Four digits a group is the limit, so digits past the twelfth are ignored and the sums stay
  // within 16 bits.
  if (k > 4) k = 4;
  uint32_t c[3] = {0, 0, 0};
  for (size_t part = 0; part < 3; ++part)
    for (size_t i = 0; i < k; ++i) {
      size_t at = part * k + i;
      c[part] = c[part] * 16 + static_cast<uint32_t>(at < n ? HexValue(digits[at]) : 0);
    }
  // All three components shift together until the largest fits a byte, which keeps their
  // proportions: ffff, 8000, 0000 becomes ff, 80, 00 after two rounds.
  while (c[0] >= 256 || c[1] >= 256 || c[2] >= 256)
    for (uint32_t& v : c) v >>= 4;
  *red = static_cast<uint8_t>(c[0]);
  *green = static_cast<uint8_t>(c[1]);
  *blue = static_cast<uint8_t>(c[2]);
  *perComponent = static_cast<int>(k);
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first insecure picture of a secure document warns the user once.
void NoteMixedContent(ViewContext* context, LO_PageState* page) {
  if (page->mixedContentWarned) return;
  // The flag lives on the page, so later replaced pictures of the same page stay silent.
  page->mixedContentWarned = 1;
  SUI_SecurityTransitionAlert(context, 5);
}

}  // namespace

// One-digit components are not widened here: "#f00" gives red 15, while LO_ParseStyleColor gives
// 255.
bool LO_ParseColorString(const char* text, uint8_t* red, uint8_t* green, uint8_t* blue) {
  int k;
  return ParseColor(text, red, green, blue, &k);
}

bool LO_ParseRGBFunction(const char* text, uint8_t* red, uint8_t* green, uint8_t* blue) {
  *red = *green = *blue = 0;
  // The outputs are already black at this point, so a caller that ignores the result still reads
  // defined values.
  if (!text || strncasecmp(text, "rgb", 3) != 0) return false;
  const char* p = text + 3;
  while (*p == ' ') ++p;
  if (*p == '(') ++p;
  while (*p == ' ') ++p;
  // The split below writes terminators over commas and trailing blanks, so it works on a private
  // copy.
  char* body = strdup(p);
  if (!body) return false;
  size_t n = strlen(body);
  if (n && body[n - 1] == ')') body[n - 1] = 0;
  uint8_t* out[3] = {red, green, blue};
  int count = 0;
  bool percent = false;
  char* part = body;
  while (part && count < 3) {
    char* comma = strchr(part, ',');
    if (comma) *comma = 0;
    while (IsBlank(*part)) ++part;
    char* end = part + strlen(part);
    while (end > part && IsBlank(end[-1])) *--end = 0;
    // The first component decides for all three whether the numbers are percentages.
    if (count == 0) percent = end > part && end[-1] == '%';
    // strtol stops at the first non-digit, so a trailing "%" needs no removal, and a part without
    // digits counts as 0.
    long v = strtol(part, nullptr, 10);
    if (v < 0) v = 0;
    // The clamp to 100 comes before scaling, so the result cannot exceed 255; 50% gives 50 * 255 /
    // 100 = 127.
    if (percent) v = (v > 100 ? 100 : v) * 255 / 100;
    else if (v > 255) v = 255;
    *out[count++] = static_cast<uint8_t>(v);
    part = comma ? comma + 1 : nullptr;
  }
  free(body);
  // Fewer than three parts fail, though the outputs may already hold the parts that were read. A
  // fourth part is never looked at.
  return count >= 3;
}

bool LO_ParseStyleColor(const char* text, uint8_t* red, uint8_t* green, uint8_t* blue) {
  *red = *green = *blue = 0;
  if (!text) return false;
  while (IsBlank(*text)) ++text;
  size_t n = strlen(text);
  while (n && IsBlank(text[n - 1])) --n;
  char* trimmed = strndup(text, n);
  if (!trimmed) return false;
  bool ok;
  // "transparent" reports no colour, so LO_ApplyBodyColors goes on to the tag's bgcolor attribute.
  if (strcasecmp(trimmed, "transparent") == 0) {
    ok = false;
  } else if (strncasecmp(trimmed, "rgb", 3) == 0) {
    ok = LO_ParseRGBFunction(trimmed, red, green, blue);
  } else {
    int k;
    ok = ParseColor(trimmed, red, green, blue, &k);
    // Multiplying by 17 repeats the hex digit: 15 becomes 255 and 8 becomes 136. Names have k == 0
    // and are left alone.
    if (ok && k == 1) {  // #f00 is the short form of #ff0000 in style sheets
      *red = static_cast<uint8_t>(*red * 17);
      *green = static_cast<uint8_t>(*green * 17);
      *blue = static_cast<uint8_t>(*blue * 17);
    }
  }
  free(trimmed);
  return ok;
}

// Takes ownership of absolute. The result is either that same pointer or a new string in its
// place, and the caller frees it; null comes back as null.
char* LO_SecureImageAddress(ViewContext* context, LO_DocState* state, char* absolute) {
  LO_PageState* page = state->page;
  if (!absolute || !page->url || page->url->securityStatus <= 0 || NET_IsSecureAddress(absolute)) return absolute;
  if (NET_SchemeKind(page->documentAddress) == URL_IMAP) {
    bool show = false;
    // The preference must be read successfully and be true; otherwise the picture of a secure IMAP
    // document is replaced as well.
    if (PREF_ReadBool("mail.imap.ssl.show_insecure_images", &show) == 0 && show) return absolute;
  }
  free(absolute);
  NoteMixedContent(context, page);
  return strdup("internal-icon-insecure");
}

char* LO_BackgroundURL(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, int) {
  char* text = LO_TagParamValue(context, tag, "background");
  if (!text) return nullptr;
  int32_t length = LO_StripControlWhitespace(text, static_cast<int32_t>(strlen(text)));
  text[length] = 0;
  char* start = text;
  while (*start == ' ') ++start;
  char* end = start + strlen(start);
  while (end > start && end[-1] == ' ') *--end = 0;
  char* absolute = nullptr;
  // A blank attribute leaves absolute null, which LO_SecureImageAddress hands back unchanged, so
  // no background is set.
  if (*start) {
    LO_PageState* page = state->page;
    const char* base = page->baseAddress ? page->baseAddress : page->documentAddress;
    absolute = base ? NET_ResolveAgainstBase(base, start) : strdup(start);
  }
  // start points into text, so text can go only after the address has been built.
  free(text);
  return LO_SecureImageAddress(context, state, absolute);
}

// Null, plain "repeat" and unknown keywords all give 0.
int32_t LO_TileModeOfKeyword(const char* text) {
  if (!text) return 0;
  if (strcasecmp(text, "no-repeat") == 0) return 3;
  if (strcasecmp(text, "repeat-x") == 0) return 1;
  if (strcasecmp(text, "repeat-y") == 0) return 2;
  return 0;
}

// Style values win over the tag's attributes. For background colour and image, the first unforced
// call that supplies one claims it in bodyBits; a forced call ignores those bits and leaves them
// as they were.
void LO_ApplyBodyColors(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, int forced) {
  if (!context->compositor) return;
  LO_PageState* page = state->page;
  bool block = state->inPositionedBlock;
  LYR_Layer* layer = LO_DocumentBackgroundBlock(page);

  char* styleColor = LO_TopStyleText(state, "backgroundColor");
  char* image = LO_TopStyleText(state, "backgroundImage");
  // "none" counts as no style image, so the background attribute is still consulted below.
  if (image && strcasecmp(image, "none") == 0) {
    free(image);
    image = nullptr;
  }
  if (image) {
    char* unwrapped = LO_UnwrapStyleURL(image);
    const char* base = page->baseAddress ? page->baseAddress : page->documentAddress;
    char* absolute = base ? NET_ResolveAgainstBase(base, unwrapped) : strdup(unwrapped);
    free(image);
    image = LO_SecureImageAddress(context, state, absolute);
  }
  char* repeat = LO_TopStyleText(state, "backgroundRepeat");
  int32_t tile = LO_TileModeOfKeyword(repeat);
  free(repeat);
  if (!image) image = LO_BackgroundURL(context, state, tag, 0);

  uint8_t rgb[3];
  bool haveColor = false;
  if (styleColor) haveColor = LO_ParseStyleColor(styleColor, &rgb[0], &rgb[1], &rgb[2]);
  if (!haveColor) {
    if (char* attr = LO_TagParamValue(context, tag, "bgcolor")) {
      haveColor = LO_ParseColorString(attr, &rgb[0], &rgb[1], &rgb[2]);
      free(attr);
    }
  }
  free(styleColor);

  if (forced || !(page->bodyBits & LO_BODY_SET_COLOR)) {
    if (haveColor) {
      // Inside a positioned block only the block's layer changes; the document's own colour, its
      // claim bit and backdropSet stay untouched.
      if (!block) {
        if (!forced) page->bodyBits |= LO_BODY_SET_COLOR;
        page->backdropSet = 1;
        memcpy(state->colors[LO_COLOR_BG], rgb, 3);
      }
      if (layer) LO_SetBlockBgColor(layer, rgb);
    } else if (!block && layer) {
      // With no colour given, the document's layer takes the current default background; a
      // positioned block's layer is left as it is.
      LO_SetBlockBgColor(layer, state->colors[LO_COLOR_BG]);
    }
  }
  // Image and colour have separate bits, so one tag may supply the colour and a later one the
  // image.
  if (image && (forced || !(page->bodyBits & LO_BODY_SET_IMAGE))) {
    if (!block) {
      if (!forced) page->bodyBits |= LO_BODY_SET_IMAGE;
      page->backdropSet = 1;
    }
    if (layer) {
      LO_SetBlockBackdropURL(layer, image);
      LO_SetBlockBackdropRepeat(layer, tile);
    }
  }
  free(image);

  if (char* text = LO_TagParamValue(context, tag, "text")) {
    uint8_t c[3];
    // The result can be ignored because a failed parse leaves black in c.
    LO_ParseColorString(text, &c[0], &c[1], &c[2]);
    LO_ApplyTextColor(context, state, c);
    free(text);
  }
  static const struct {
    const char* name;
    uint8_t bit;
    int index;
  } kLinks[] = {{"link", LO_BODY_SET_LINK, LO_COLOR_LINK},
                {"vlink", LO_BODY_SET_VISITED, LO_COLOR_VISITED},
                {"alink", LO_BODY_SET_ACTIVE, LO_COLOR_ACTIVE}};
  for (const auto& l : kLinks) {
    // Each link colour belongs to the first tag that names it, whether or not the call is forced.
    if (page->bodyBits & l.bit) continue;
    char* value = LO_TagParamValue(context, tag, l.name);
    if (!value) continue;
    page->bodyBits |= l.bit;
    uint8_t c[3];
    LO_ParseColorString(value, &c[0], &c[1], &c[2]);  // black when empty
    memcpy(state->colors[l.index], c, 3);
    free(value);
  }
}
