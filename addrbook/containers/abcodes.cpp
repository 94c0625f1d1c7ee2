// Entry values and the name and address texts of the address book. Owns no
// state; every text it returns is a new heap text.
#include "addrbook/containers/abcodes.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "charset/csconv.h"
#include "charset/csdoc.h"
#include "charset/csmbtext.h"
#include "prefs/prefapi.h"

namespace {

// Classifies attribute values, copies and frees them, and puts together or takes apart the address
// and name texts. AB_AttributeValueKind is the base of the value functions: through HoldsText it
// decides whether a union holds an owned text, and copying and releasing follow the same answer.
// The name functions read their order and on/off choices from the preferences at each call, so a
// changed setting applies to the next name made.
const char* const kColumns[AB_attribLast] = {
    nullptr,
    "isperson",
    "uid",
    "fullname",
    nullptr,
    nullptr,
    "nickname",
    "givenname",
    "middlename",
    "familyname",
    "companyname",
    "locality",
    "region",
    "email",
    "info",
    "htmlmail",
    "expandedname",
    "title",
    "postaladdress",
    "streetaddress",
    "zip",
    "country",
    "workphone",
    "fax",
    "homephone",
    "distname",
    "security",
    "quoraddress",
    "useserver",
    "pager",
    "cellphone",
    "fullname",
    "charset",
    "orgunit",
    "custom1",
    "custom2",
    "custom3",
    "custom4",
    "custom5",
    "employeetype",
    "manager",
    "objectclass",
    "secretary",
    "info",
    "carlicense",
    "businesscategory",
    "departmentnumber",
    "modtime",
    "homeurl",
};

// Null becomes an empty text, so a null result can only mean lack of memory.
char* Dup(const char* s) { return strdup(s ? s : ""); }

bool HoldsText(AB_AttribID id) {
  // The entry id is not a text for release, but is copied like one.
  return id != AB_attribEntryID && AB_AttributeValueKind(id) == AB_ValueKind::kText;
}

bool PrefFlag(const char* name, bool fallback) {
  bool v = fallback;
  if (PREF_ReadBool(name, &v) < 0) return fallback;
  return v;
}

}  // namespace

// Whatever is not listed and lies between 0 and AB_attribLast counts as text. A new attribute that
// holds a number must be added here, or its number would be freed as a pointer.
AB_ValueKind AB_AttributeValueKind(AB_AttribID id) {
  switch (id) {
    case AB_attribEntryType:
    case AB_attribEntryID:
    case AB_attribModTime: return AB_ValueKind::kInt32;
    case AB_attribHTMLMail: return AB_ValueKind::kBool;
    case AB_attribSecurity:
    case AB_attribUseServer:
    case AB_attribWinCSID: return AB_ValueKind::kInt16;
    default: return id == 0 || id >= AB_attribLast ? AB_ValueKind::kNone : AB_ValueKind::kText;
  }
}

// The table is indexed by attribute id, so its order must follow the ids. Ids 0, 4 and 5 have no
// column, and "fullname" and "info" each stand for two ids, so a name does not lead back to one
// id.
const char* AB_AttributeColumnName(AB_AttribID id) { return id < AB_attribLast ? kColumns[id] : nullptr; }

AB_Status AB_ReleaseEntryValue(AB_EntryValue* value) { return AB_ReleaseEntryValues(value, 1); }

// Frees the array as well as its texts, so values must be the start of a heap block; an element
// inside an array cannot be released by itself.
AB_Status AB_ReleaseEntryValues(AB_EntryValue* values, uint16_t count) {
  if (!values) return AB_SUCCESS;
  for (uint16_t i = 0; i < count; ++i)
    if (HoldsText(values[i].attrib)) std::free(values[i].u.string);
  std::free(values);
  return AB_SUCCESS;
}

// Whatever out held before is overwritten without being freed, so it must not own a text on entry.
AB_Status AB_CopyEntryValue(int16_t sourceCharset, const AB_EntryValue* value, int16_t targetCharset,
                            AB_EntryValue* out) {
  if (!value || !out) return AB_FAILURE;
  out->attrib = value->attrib;
  // The copy names the target charset instead of the source's, since the texts copied along with
  // it are converted to that charset.
  if (value->attrib == AB_attribWinCSID) {
    out->u.word = 0;
    out->u.shortValue = targetCharset;
    return AB_SUCCESS;
  }
  if (!HoldsText(value->attrib)) {
    out->u = value->u;
    return AB_SUCCESS;
  }
  const char* text = value->u.string;
  // A null text is copied as an empty one, so a copied text value always has a string of its own.
  if (!text || !*text) {
    out->u.string = Dup("");
    return out->u.string ? AB_SUCCESS : AB_OUT_OF_MEMORY;
  }
  unsigned char* converted = nullptr;
  const int32_t n = I18N_ConvertCopy(sourceCharset, targetCharset, reinterpret_cast<const unsigned char*>(text),
                                     static_cast<int32_t>(std::strlen(text)), &converted);
  if (converted) {
    // Exactly n bytes are taken, so the converted buffer need not be terminated.
    std::string s(reinterpret_cast<char*>(converted), n > 0 ? static_cast<size_t>(n) : 0);
    std::free(converted);
    out->u.string = Dup(s.c_str());
  } else {
    // No converted buffer means the text is taken over as it is.
    out->u.string = Dup(text);
  }
  return out->u.string ? AB_SUCCESS : AB_OUT_OF_MEMORY;
}

AB_Status AB_DefaultEntryValue(AB_AttribID id, AB_EntryValue* out) {
  if (!out) return AB_FAILURE;
  out->attrib = id;
  // Clears the union first, so the cases below that only return leave a zero value.
  out->u.word = 0;
  switch (id) {
    case AB_attribEntryType: out->u.number = 1; return AB_SUCCESS;
    case AB_attribHTMLMail:
    case AB_attribSecurity:
    case AB_attribUseServer:
    case AB_attribWinCSID:
    case AB_attribModTime: return AB_SUCCESS;
    default: out->u.string = Dup(""); return out->u.string ? AB_SUCCESS : AB_OUT_OF_MEMORY;
  }
}

// Gives the first match as a pointer into the array, good only as long as the array is; the caller
// must not free it.
AB_EntryValue* AB_FindEntryValue(AB_AttribID id, AB_EntryValue* values, uint16_t count) {
  if (!values) return nullptr;
  for (uint16_t i = 0; i < count; ++i)
    if (values[i].attrib == id) return &values[i];
  return nullptr;
}

AB_Status AB_ReleaseContainerPropertyValue(AB_ContainerPropertyValue* value) {
  if (!value) return AB_SUCCESS;
  // The same property number is tested in AB_ReleaseContainerPropertyValues; the two have to agree
  // on which values own a text.
  if (value->property == 1) std::free(value->u.string);
  std::free(value);
  return AB_SUCCESS;
}

void AB_FreeColumnInfo(AB_ColumnInfo* info) {
  if (!info) return;
  std::free(info->displayString);
  std::free(info);
}

// An expansion that begins with the typed text, ignoring case, replaces it: "jo" with "John Doe"
// gives "John Doe", while "jd" gives "jd   John Doe". A note "Work" adds " <Work>", or stands
// alone as "<Work>".
char* AB_FormatAddress(const char* typed, const char* expansion, const char* note) {
  const std::string t = typed ? typed : "", x = expansion ? expansion : "", n = note ? note : "";
  std::string text;
  if (t.empty()) text = x;
  else if (x.empty()) text = t;
  else if (x.size() >= t.size() && strncasecmp(x.c_str(), t.c_str(), t.size()) == 0) text = x;
  else text = t + "   " + x;
  if (!n.empty()) text = text.empty() ? "<" + n + ">" : text + " <" + n + ">";
  return Dup(text.c_str());
}

// Called in a loop with its own result until that is null. From "\"Doe, Jo\", Al" the first piece
// is "\"Doe, Jo\"", quotes kept, and the rest is " Al". The result points into the list; only the
// piece is a new text.
const char* AB_NextAddress(const char* list, char** first) {
  if (!first) return list;
  *first = nullptr;
  if (!list || !*list) return nullptr;
  bool quoted = false;
  const char* p = list;
  for (; *p; ++p) {
    if (*p == '"') quoted = !quoted;
    else if (*p == ',' && !quoted && p != list) break;
  }
  std::string one(list, static_cast<size_t>(p - list));
  const size_t a = one.find_first_not_of(" \t"), b = one.find_last_not_of(" \t");
  one = a == std::string::npos ? "" : one.substr(a, b - a + 1);
  *first = Dup(one.c_str());
  return *p ? p + 1 : nullptr;
}

// Splits at the last space: "Mary Ann Lee" leaves "Mary Ann" in the copy and "Lee" as the family
// name. A single word succeeds with a null family name.
AB_Status AB_SplitFullName(const char* fullName, char** copy, char** familyName, int16_t charset) {
  if (!copy || !familyName) return AB_INVALID_ARGUMENT;
  *familyName = nullptr;
  *copy = Dup(fullName);
  if (!*copy) return AB_OUT_OF_MEMORY;
  char* last = nullptr;
  for (char* p = *copy; *p;) {
    if (*p == ' ') last = p;
    // Moves by whole characters, so a trailing byte of a multibyte character is not taken for a
    // space. The step is at least 1 so the loop advances, and a character cut short stops at the
    // terminator.
    int step = I18N_CharByteLen(charset, p);
    if (step < 1) step = 1;
    for (int i = 0; i < step && *p; ++i) ++p;
  }
  if (last) {
    *familyName = Dup(last + 1);
    *last = 0;
    if (!*familyName) return AB_OUT_OF_MEMORY;
  }
  return AB_SUCCESS;
}

// "Ann" and "Lee" give "Ann Lee", or "Lee, Ann" when the preference chosen by the flag puts the
// last name first. With one part empty the separator is left out.
AB_Status AB_MakeDisplayName(const char* given, const char* family, char** out, bool displayFlag) {
  if (!out) return AB_INVALID_ARGUMENT;
  const bool lastFirst =
      PrefFlag(displayFlag ? "mail.addr_book.displayName.lastnamefirst" : "mail.addr_book.lastnamefirst", false);
  const std::string g = given ? given : "", f = family ? family : "";
  const std::string &a = lastFirst ? f : g, &b = lastFirst ? g : f;
  std::string s = a;
  if (!a.empty() && !b.empty()) s += lastFirst ? ", " : " ";
  s += b;
  *out = Dup(s.c_str());
  return *out ? AB_SUCCESS : AB_OUT_OF_MEMORY;
}

AB_Status AB_GenerateDisplayName(const char* given, const char* family, char** out) {
  if (!out) return AB_INVALID_ARGUMENT;
  // With automatic names switched off the call still succeeds and hands out an empty text.
  if (!PrefFlag("mail.addr_book.displayName.autoGeneration", true)) {
    *out = Dup("");
    return *out ? AB_SUCCESS : AB_OUT_OF_MEMORY;
  }
  // Trailing blanks are trimmed only in single-byte texts, up to the first
  // byte that is not ASCII.
  auto trim = [](const char* s) {
    std::string t = s ? s : "";
    for (unsigned char c : t)
      if (c >= 0x80) return t;
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
    return t;
  };
  const std::string g = trim(given), f = trim(family);
  return AB_MakeDisplayName(g.c_str(), f.c_str(), out, true);
}

int16_t AB_WindowCharsetOfContext(ViewContext* context) {
  if (!context) return 0;
  return static_cast<int16_t>(I18N_WindowCharsetOf(context));
}

// Pointers are set to null after freeing, so clearing twice does no harm. The structure itself
// stays with the caller.
void AB_ClearLegacyPerson(AB_LegacyPerson* p) {
  if (!p) return;
  for (char*& t : p->texts) {
    std::free(t);
    t = nullptr;
  }
  for (char*& t : p->moreTexts) {
    std::free(t);
    t = nullptr;
  }
  std::free(p->lastText);
  p->lastText = nullptr;
  p->flag = 0;
  p->number = 0;
  p->numbers[0] = p->numbers[1] = 0;
}

void AB_ClearLegacyList(AB_LegacyList* l) {
  if (!l) return;
  for (char*& t : l->texts) {
    std::free(t);
    t = nullptr;
  }
  l->number = 0;
}

void AB_ResetLegacyFields(AB_LegacyFields* f) {
  if (!f) return;
  f->number = 0;
  // Only the first byte is cleared, which makes each buffer an empty text; the bytes behind it
  // stay.
  for (char* b : {f->first, f->second, f->third, f->fourth, f->fifth, f->last}) b[0] = '\0';
}
