// Match infos: the ten font attributes of a request or of a font a displayer
// offers, their text form ("-" before each value, "*", "-", "\" and ":"
// escaped) and the attribute match in which a missing value, a text starting
// with "*" or the number 0 matches anything. The text form is what the
// catalog file stores and what the font cache is indexed by.
#include <cstdlib>
#include <new>

#include "fonts/fbint.h"

// Builds match infos from separate values or by reading a text form, and compares two of them
// attribute by attribute. Both ways of building fill the attribute list and the form string side
// by side, the list for lookups and the string for Describe. The order of this array governs all
// of it: positions 0 to 2 are text, 3 to 9 are numbers, and AppendField, called in that order,
// gives each value its place in the form.
const char* const kFbAttributeNames[10] = {
    FB_ATTR_NAME,  FB_ATTR_CHARSET,   FB_ATTR_ENCODING,  FB_ATTR_WEIGHT,       FB_ATTR_PITCH,
    FB_ATTR_STYLE, FB_ATTR_UNDERLINE, FB_ATTR_STRIKEOUT, FB_ATTR_RESOLUTION_X, FB_ATTR_RESOLUTION_Y};

namespace {

inline bool IsTextAttribute(int position) { return position < 3; }

FbMatchInfo* Impl(FB_Object* o) { return static_cast<FbMatchInfo*>(o->impl); }

// A text a-b becomes -a\-b and weight 700 becomes -700; an empty text or a number of 0 or less
// leaves just the hyphen, which keeps later fields in place.
void AppendField(std::string& form, const FbAttribute& a) {
  form += '-';
  if (a.kind == 2) {
    if (a.number > 0) form += std::to_string(a.number);
    return;
  }
  for (char c : a.text) {
    if (c == '*' || c == '-' || c == '\\' || c == ':') form += '\\';
    form += c;
  }
}

FB_Object* Query(FB_Object* self, int32_t, const FB_InterfaceId* id, FB_ExceptionSlot) {
  return FbSameId(id, kFbIdMatchInfo) ? self : nullptr;
}
// Equality here is the wildcard match, so it is not transitive: an empty name equals both Sans and
// Serif, which differ from each other.
int32_t Equals(FB_Object* self, int32_t, FB_Object* other, FB_ExceptionSlot) {
  return other && FbMatches(self, other) ? 1 : 0;
}
const char* Describe(FB_Object* self, int32_t, FB_ExceptionSlot) { return Impl(self)->form.c_str(); }
void Finalize(FB_Object* self, int32_t, FB_ExceptionSlot) {
  delete Impl(self);
  std::free(self);
}
FB_AttributeValue AttributeValue(FB_Object* self, int32_t, const char* name, FB_ExceptionSlot) {
  FB_AttributeValue v;
  // Number and text share storage, so this zero also reads as a null text, the result for a null
  // or unknown name.
  v.number = 0;
  if (!name) return v;
  for (const FbAttribute& a : Impl(self)->attributes) {
    if (!a.name || std::string_view(a.name) != name) continue;
    if (a.kind == 2) v.number = a.number;
    else v.text = a.text.empty() ? nullptr : a.text.c_str();
    return v;
  }
  return v;
}
const char* const* AttributeNames(FB_Object*, int32_t, FB_ExceptionSlot) { return kFbAttributeNames; }

const FB_MatchInfoOps kMatchOps = {Query,       FbAddRefPlain, FbReleasePlain, FbIdentityHash, Equals,
                                   FbCloneNone, Describe,      Finalize,       AttributeValue, AttributeNames};

FB_Object* NewObject(FB_ExceptionSlot ex) {
  auto* o = static_cast<FB_Object*>(std::calloc(1, sizeof(FB_Object)));
  auto* impl = o ? new (std::nothrow) FbMatchInfo : nullptr;
  // Covers both failures: when calloc fails impl is null too, and free accepts a null object.
  if (!impl) {
    std::free(o);
    FbNoteOutOfMemory(ex);
    return nullptr;
  }
  o->ops = &kMatchOps;
  o->refCount = 1;
  o->impl = impl;
  return o;
}

}  // namespace

FB_Object* FbNewEmptyMatchInfo() { return NewObject(nullptr); }

FB_Object* FbNewMatchInfo(const char* name, const char* charset, const char* encoding, const int32_t numbers[7],
                          FB_ExceptionSlot ex) {
  FB_Object* o = NewObject(ex);
  if (!o) return nullptr;
  FbMatchInfo* m = Impl(o);
  const char* texts[3] = {name, charset, encoding};
  m->attributes.reserve(10);
  for (int i = 0; i < 10; i++) {
    FbAttribute a{kFbAttributeNames[i], IsTextAttribute(i) ? 1 : 2, {}, 0};
    if (i < 3) {
      if (texts[i]) a.text = texts[i];
    } else {
      a.number = numbers[i - 3];
    }
    // Must come before the move, which may leave a.text empty.
    AppendField(m->form, a);
    m->attributes.push_back(std::move(a));
  }
  return o;
}

void FbReadMatchForm(FB_Object* matchInfo, std::string_view text) {
  FbMatchInfo* m = Impl(matchInfo);
  m->attributes.clear();
  m->form.clear();
  size_t i = 0;
  int field = 0;
  while (i < text.size()) {
    // The hyphen opens a field; without one the value starts at once, so each pass consumes at
    // least one character and the loop ends. In -a--700 the second field is empty.
    if (text[i] == '-') i++;
    std::string value;
    while (i < text.size() && text[i] != '-') {
      if (text[i] == '\\' && i + 1 < text.size()) {
        value += text[i + 1];
        i += 2;
      } else {
        if (text[i] != '\\') value += text[i];
        i++;
      }
    }
    // Fields past the tenth have no standard name; they keep a place and
    // take no part in matching.
    FbAttribute a{
        field < 10 ? kFbAttributeNames[field] : nullptr, field < 10 && !IsTextAttribute(field) ? 2 : 1, {}, 0};
    if (a.kind == 1) {
      if (field < 10) a.text = value;
    } else {
      char* end = nullptr;
      long n = value.empty() ? 0 : std::strtol(value.c_str(), &end, 10);
      // end stays null for an empty value, 12x stops before its end and a value outside int32 is
      // refused; all three give 0, which matches anything.
      a.number = (end && *end == '\0' && n >= INT32_MIN && n <= INT32_MAX) ? static_cast<int32_t>(n) : 0;
    }
    // The form is rebuilt from the parsed values, so 0700 is stored as 700; a short text is not
    // padded to ten fields.
    if (a.name) AppendField(m->form, a);
    m->attributes.push_back(std::move(a));
    field++;
  }
}

const char* FbMatchForm(FB_Object* matchInfo) {
  const char* form = FBC(matchInfo, FB_CommonOps, describe);
  return form ? form : "";
}

bool FbMatches(FB_Object* request, FB_Object* other) {
  for (int i = 0; i < 10; i++) {
    FB_AttributeValue theirs = FBC(other, FB_MatchInfoOps, attributeValue, kFbAttributeNames[i]);
    FB_AttributeValue ours = FBC(request, FB_MatchInfoOps, attributeValue, kFbAttributeNames[i]);
    if (IsTextAttribute(i)) {
      if (!theirs.text || !ours.text || theirs.text[0] == '*' || ours.text[0] == '*') continue;
      // Compares bytes, so Sans and sans differ.
      if (std::string_view(theirs.text) != ours.text) return false;
    } else {
      if (theirs.number == 0 || ours.number == 0) continue;
      if (theirs.number != ours.number) return false;
    }
  }
  return true;
}
