// Font face and colour lists.
#include "editor/edtlists.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/edtprops.h"
#include "editor/edttext.h"
// The process-wide layout defaults hold the current default text colour.
#include "layout/lointernal.h"
#include "runtime/fe_msg.h"

namespace {
constexpr XPMessageId kVariableWidth = 14835, kFixedWidth = 14836;
// Both ends belong to the range, and a colour's list index is its id less the first id: 15170 is
// index 0, the default colour, and 15171 is index 1.
constexpr XPMessageId kFirstColor = 15170, kLastColor = 15218;

// A run of strings ending with an empty one.
struct StringRun {
  // Adding "a" and "b" and then calling Done gives a, NUL, b, NUL, NUL. Done answers a pointer
  // into these bytes, so nothing may be added afterwards and the run must outlive the list; the
  // lists therefore keep theirs static.
  std::string bytes;
  void Add(const char* text) {
    bytes += text;
    bytes += '\0';
  }
  const char* Done() {
    bytes += '\0';
    return bytes.data();
  }
};

// Must not be called on the empty string that ends a run, as it would step past the list.
const char* Next(const char* entry) { return entry + strlen(entry) + 1; }
}  // namespace

const char* FontFaceMenu() {
  static StringRun run;
  static const char* list = [] {
    for (XPMessageId id : {kVariableWidth, kFixedWidth, 14837, 14839, 14841}) {
      const char* text = FE_MessageText(id);
      if (text && *text) run.Add(text);
    }
    return run.Done();
  }();
  return list;
}

const char* FontFaceValues() {
  static StringRun run;
  static const char* list = [] {
    // Two blank values stand where the menu has its variable and fixed width names, so that a face
    // has the same position in both lists. They cannot be empty strings, which would end the run.
    run.Add(" ");
    run.Add(" ");
    for (XPMessageId id : {14838, 14840, 14842}) {
      const char* text = FE_MessageText(id);
      if (text && *text) run.Add(text);
    }
    return run.Done();
  }();
  return list;
}

// Names are compared whole and with case. With an entry "Arial,Helvetica" the face "Helvetica"
// gives the entire entry. Without a match the caller's own pointer comes back, its "_" included.
const char* FullFontFace(const char* face) {
  if (!face) return face;
  const char* name = *face == '_' ? face + 1 : face;
  size_t length = strlen(name);
  for (const char* entry = FontFaceValues(); *entry; entry = Next(entry)) {
    for (const char* p = entry; *p;) {
      const char* comma = strchr(p, ',');
      size_t n = comma ? static_cast<size_t>(comma - p) : strlen(p);
      if (n == length && strncmp(p, name, n) == 0) return entry;
      if (!comma) break;
      p = comma + 1;
    }
  }
  return face;
}

void SetFontFace(ViewContext* context, EditCharProps* props, int index, const char* face) {
  EditCharProps* own = nullptr;
  if (!props) {
    if (!context || !(own = EDIT_GetCharProps(context))) return;
    props = own;
    // Narrows the record to the two face bits, so that applying it leaves the other character
    // properties of the selection alone.
    props->mask = TF_FONT_FACE | TF_FIXED;
  } else if (props->mask & TF_FONT_FACE) {
    // The face bit and the fixed bit together tell the kind of face, so one is not applied without
    // the other.
    props->mask |= TF_FIXED;
  }
  bool named = false;
  if (face) {
    const char* full = FullFontFace(face);
    if (*full == '_') full++;
    const char* variable = FE_MessageText(kVariableWidth);
    const char* fixed = FE_MessageText(kFixedWidth);
    if (variable && strcmp(full, variable) == 0) {
      index = 0;
    } else if (fixed && strcmp(full, fixed) == 0) {
      index = 1;
    } else {
      named = true;
      if (!props->fontFace || strcmp(props->fontFace, full) != 0) {
        // Copied before the old face is freed, because the text may point into that old face.
        char* copy = strdup(full);
        free(props->fontFace);
        props->fontFace = copy;
      }
      props->values = (props->values | TF_FONT_FACE) & ~static_cast<uint32_t>(TF_FIXED);
    }
  }
  // An index other than 0 or 1 without a name changes no face value.
  if (!named && (index == 0 || index == 1)) {
    free(props->fontFace);
    props->fontFace = nullptr;
    props->values &= ~static_cast<uint32_t>(TF_FONT_FACE | TF_FIXED);
    if (index == 1) props->values |= TF_FIXED;
  }
  if (context) EDIT_SetCharProps(context, props);
  if (own) EDIT_FreeCharProps(own);
}

int EDIT_GetFontFaceKind(ViewContext* context) {
  EditCharProps* p = EDIT_GetCharProps(context);
  if (!p) return -1;
  int kind = -1;
  // A clear mask bit means the selection is not uniform in that property, so the value bit counts
  // after the mask bit has been tested.
  if (p->mask & TF_FONT_FACE) {
    if (p->values & TF_FONT_FACE) kind = 2;
    else if (p->mask & TF_FIXED) kind = (p->values & TF_FIXED) ? 1 : 0;
  }
  EDIT_FreeCharProps(p);
  return kind;
}

const char* EDIT_GetFontFaceName(ViewContext* context) {
  // The answer lives here because the face inside the properties goes when they are freed below.
  static std::string name;
  EditCharProps* p = EDIT_GetCharProps(context);
  if (!p) return nullptr;
  bool uniform = (p->mask & TF_FONT_FACE) != 0;
  name.clear();
  if (uniform && (p->values & TF_FONT_FACE) && p->fontFace) {
    name = p->fontFace;
    const char* menu = FontFaceMenu();
    // Walks both lists in step, since a value and its menu name share a position. A face not in
    // the list keeps its own name.
    for (const char* value = FontFaceValues(); *value && *menu; value = Next(value), menu = Next(menu)) {
      if (strcmp(value, p->fontFace) == 0) {
        name = menu;
        break;
      }
    }
  } else if (uniform) {
    const char* menu = FontFaceMenu();
    // The menu's first entry is the variable width name and its second the fixed one.
    name = (p->values & TF_FIXED) && *menu ? Next(menu) : menu;
  }
  EDIT_FreeCharProps(p);
  return uniform && !name.empty() ? name.c_str() : nullptr;
}

const char* ColorList() {
  static StringRun run;
  static const char* list = [] {
    for (XPMessageId id = kFirstColor; id <= kLastColor; id++) run.Add(FE_MessageText(id));
    return run.Done();
  }();
  return list;
}

// Numbers are held within 0 to 255: "255,300,-5,Name" gives 255, 255, 0 and answers "Name".
// Components after a missing comma stay 0, and null is read as an empty entry.
const char* ParseColorEntry(uint8_t rgb[3], const char* entry) {
  rgb[0] = rgb[1] = rgb[2] = 0;
  const char* p = entry ? entry : "";
  for (int i = 0; i < 3; i++) {
    const char* comma = strchr(p, ',');
    if (!comma) return p;
    long value = strtol(p, nullptr, 10);
    rgb[i] = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
    p = comma + 1;
  }
  return p;
}

// An index past the end of the list answers null and black, like one below 0. For index 0 the
// bytes come from layout's defaults, whatever numbers its entry has.
const char* ColorOfIndex(uint8_t rgb[3], int index) {
  rgb[0] = rgb[1] = rgb[2] = 0;
  if (index < 0) return nullptr;
  const char* entry = ColorList();
  for (int i = 0; i < index && *entry; i++) entry = Next(entry);
  if (!*entry) return nullptr;
  const char* name = ParseColorEntry(rgb, entry);
  if (index == 0) {
    const uint8_t* text = LO_GlobalDefaults().colors[1];
    rgb[0] = text[0];
    rgb[1] = text[1];
    rgb[2] = text[2];
    const char* last = strrchr(entry, ',');
    return last ? last + 1 : entry;
  }
  return name;
}

// Entry 0 is passed over because its colour follows layout's default. The answer can be given back
// to ColorOfIndex.
int IndexOfColor(const uint8_t rgb[3]) {
  const char* entry = ColorList();
  if (!*entry) return -1;
  int index = 1;
  for (entry = Next(entry); *entry; entry = Next(entry), index++) {
    uint8_t value[3];
    ParseColorEntry(value, entry);
    if (value[0] == rgb[0] && value[1] == rgb[1] && value[2] == rgb[2]) return index;
  }
  return -1;
}
