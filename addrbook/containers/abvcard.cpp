// vCards of address-book entries and of the user.
#include "addrbook/containers/abvcard.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "addrbook/containers/abcontainer.h"
#include "charset/csdoc.h"
#include "mime/vcparse.h"
#include "mime/vobject.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"

namespace {

// Turns address-book entry values into vCard text and back, and keeps the user's own card as
// preference strings. Writing builds a node tree and serializes it; reading walks a parsed tree
// for known property names and makes a new values array. Adding cards to an address book repeats
// that reading for each card of the parsed list. The user's card skips the tree: its lines are
// stored under this branch by name, so the saving and listing code must keep to the same name
// mapping.
constexpr const char kBranch[] = "mail.identity.vcard";

// With duplicate attributes the first one wins. A null array counts as empty, whatever the count
// says.
const AB_EntryValue* Find(const AB_EntryValue* values, uint16_t count, AB_AttribID id) {
  for (uint16_t i = 0; values && i < count; ++i)
    if (values[i].attrib == id) return &values[i];
  return nullptr;
}

// The kind is checked before the string member is read, since a numeric or boolean attribute holds
// no pointer there. The result still belongs to the values array.
const char* TextOf(const AB_EntryValue* values, uint16_t count, AB_AttribID id) {
  const AB_EntryValue* v = Find(values, count, id);
  return v && AB_AttributeValueKind(id) == AB_ValueKind::kText ? v->u.string : nullptr;
}

// The child of that name, made when missing.
VCardNode* Child(VCardNode* node, const char* name) {
  // Reusing the node lets several fields share one parent: company and department both land under
  // a single "org", and all address parts under a single "adr".
  VCardNode* c = VCARD_FindChild(node, name);
  return c ? c : VCARD_AddChild(node, name);
}

bool NameIs(const VCardNode* node, const char* name) {
  const char* n = VCARD_Name(node);
  if (!n) return false;
  if (strcasecmp(n, name) == 0) return true;
  // Read cards carry the canonical spellings ("cid" reads as "content-id").
  const char* canonical = VCARD_CanonicalName(name);
  // The comparison has to come before the release, as the canonical name is not to be read
  // afterwards.
  const bool same = canonical && strcasecmp(n, canonical) == 0;
  VCARD_ReleaseName(canonical);
  return same;
}

bool HasParameter(VCardNode* node, const char* name) { return VCARD_FindChild(node, name) != nullptr; }

// Gives 0 for a node that maps to no attribute; Collect takes that as "skip this node but still
// visit its children".
AB_AttribID AttributeOf(VCardNode* node) {
  struct Name {
    const char* name;
    AB_AttribID id;
  };
  // clang-format off
  static const Name kNames[] = {
      {"l", 11}, {"f", 9}, {"fn", 31}, {"g", 7}, {"orgname", 10}, {"oun", 33}, {"pc", 20}, {"r", 12},
      {"street", 19}, {"box", 18}, {"c", 21}, {"title", 17}, {"x-vollumo-cpadr", 27}, {"x-vellumo-cpsrv", 28},
      {"x-vellumo-html", 15}, {"note", 14}, {"cid", 32}, {"url", 48},
  };
  // clang-format on
  if (NameIs(node, "tel")) {
    // The order decides when a number carries several parameters: a "tel" with both "work" and
    // "fax" becomes the fax number, because "fax" is asked first.
    if (HasParameter(node, "fax")) return AB_attribFaxPhone;
    if (HasParameter(node, "work")) return AB_attribWorkPhone;
    if (HasParameter(node, "home")) return AB_attribHomePhone;
    if (HasParameter(node, "cell")) return AB_attribCellularPhone;
    if (HasParameter(node, "pager")) return AB_attribPager;
    return 0;
  }
  if (NameIs(node, "email")) return HasParameter(node, "internet") ? AB_AttribID{AB_attribEmailAddress} : 0;
  for (const Name& n : kNames)
    if (NameIs(node, n.name)) return n.id;
  return 0;
}

// Walks the tree depth first, a node before its children, and appends one entry for each node that
// maps to an attribute. Repeated properties stay as separate entries. The two vectors run in
// parallel, so whoever appends to one must append to the other.
void Collect(VCardNode* node, std::vector<std::pair<AB_AttribID, std::string>>* pairs, std::vector<bool>* hasValue) {
  if (const AB_AttribID id = AttributeOf(node)) {
    char* text = VCARD_ValueText(node);
    pairs->emplace_back(id, text ? text : "");
    // A property without a value and one with an empty value both store "" in the pair; only this
    // flag tells them apart later.
    hasValue->push_back(text != nullptr);
    std::free(text);
  }
  VCardChildIter iter;
  VCARD_IterStart(&iter, node);
  while (VCARD_IterHasMore(&iter)) Collect(VCARD_IterNext(&iter), pairs, hasValue);
}

void AddText(VCardNode* node, const char* name, const char* text) { VCARD_AddTextProp(node, name, text); }

}  // namespace

// The result is 0 on every path, also when no card could be made, so a caller has to look at *out.
// Without values the text is that of a bare card node, with no version line.
int VCARD_FromEntryValues(const AB_EntryValue* values, uint16_t count, char** out) {
  if (!out) return 0;
  *out = nullptr;
  VCardNode* card = VCARD_NewNode("vcard");
  if (!card) return 0;
  if (values && count) {
    auto text = [&](AB_AttribID id) { return TextOf(values, count, id); };
    if (const char* fn = text(AB_attribDisplayName)) AddText(card, "fn", fn);
    // The "n" node is added even when neither name is present, unlike "org", which appears only
    // for a non-empty company or department.
    VCardNode* n = VCARD_AddChild(card, "n");
    if (const char* f = text(AB_attribFamilyName)) AddText(n, "f", f);
    if (const char* g = text(AB_attribGivenName)) AddText(n, "g", g);
    if (const char* o = text(AB_attribCompanyName); o && *o) AddText(Child(card, "org"), "orgname", o);
    if (const char* u = text(AB_attribDepartmentName); u && *u) AddText(Child(card, "org"), "oun", u);
    const std::pair<AB_AttribID, const char*> kAdr[] = {{AB_attribPOAddress, "box"},
                                                        {AB_attribStreetAddress, "street"},
                                                        {AB_attribLocality, "l"},
                                                        {AB_attribRegion, "r"},
                                                        {AB_attribZipCode, "pc"}};
    // The first field present creates "adr" and the later ones find it again, so the fields follow
    // the order of the table.
    for (const auto& [id, field] : kAdr)
      if (const char* t = text(id)) AddText(Child(card, "adr"), field, t);
    if (const char* c = text(AB_attribCountry)) {
      AddText(Child(card, "adr"), "c", c);
    } else if (!VCARD_FindChild(card, "adr")) {
      // With no address field at all, the card still gets an "adr" that holds nothing but "dom".
      VCARD_AddChild(VCARD_AddChild(card, "adr"), "dom");
    }
    // The kind is hung below the property just added, which is where HasParameter looks for it on
    // the way back; without "internet" the address would not be read as an email attribute.
    if (const char* e = text(AB_attribEmailAddress)) VCARD_AddChild(VCARD_AddTextProp(card, "email", e), "internet");
    if (const char* t = text(AB_attribTitle)) AddText(card, "title", t);
    const std::pair<AB_AttribID, const char*> kTel[] = {
        {AB_attribWorkPhone, "work"}, {AB_attribFaxPhone, "fax"}, {AB_attribHomePhone, "home"}};
    for (const auto& [id, kind] : kTel)
      if (const char* t = text(id)) VCARD_AddChild(VCARD_AddTextProp(card, "tel", t), kind);
    if (const char* t = text(AB_attribInfo)) AddText(card, "note", t);
    VCardNode* cpt = VCARD_AddChild(card, "x-vellumo-cpt");
    if (const char* t = text(AB_attribCoolAddress)) AddText(cpt, "x-vollumo-cpadr", t);
    // Presence decides here, not the number: a stored 0 is written as "0", while a missing
    // attribute writes no line.
    if (const AB_EntryValue* v = Find(values, count, AB_attribUseServer))
      AddText(cpt, "x-vellumo-cpsrv", std::to_string(v->u.shortValue).c_str());
    const AB_EntryValue* html = Find(values, count, AB_attribHTMLMail);
    // This line is written in either case; a missing attribute counts as "FALSE".
    AddText(card, "x-vellumo-html", html && html->u.boolValue ? "TRUE" : "FALSE");
    const std::pair<AB_AttribID, const char*> kMore[] = {{AB_attribPager, "pager"}, {AB_attribCellularPhone, "cell"}};
    for (const auto& [id, kind] : kMore)
      if (const char* t = text(id)) VCARD_AddChild(VCARD_AddTextProp(card, "tel", t), kind);
    if (const char* t = text(AB_attribHomeURL)) AddText(card, "url", t);
    AddText(card, "version", "2.1");
  }
  int32_t length = 0;
  *out = VCARD_WriteObjectToMemory(nullptr, &length, card);
  VCARD_FreeNode(card);
  return 0;
}

// Works in three steps: Collect gathers the pairs, missing names are derived from the display
// name, and the pairs are then converted into the array. A null object or a card with no known
// property gives 0 with a null array and a zero count.
int VCARD_ToEntryValues(ViewContext* context, VCardNode* object, AB_EntryValue** out, uint16_t* count) {
  if (!out || !count) return 8;
  *out = nullptr;
  *count = 0;
  std::vector<std::pair<AB_AttribID, std::string>> pairs;
  std::vector<bool> hasValue;
  if (object) Collect(object, &pairs, &hasValue);
  const auto charset = static_cast<int16_t>(I18N_WindowCharsetOrDefault(context));
  // A display name alone gives the given and family names, split at its
  // last space.
  std::string display;
  bool given = false, family = false;
  for (const auto& [id, text] : pairs) {
    // With several display names the last one is the one that gets split.
    if (id == AB_attribDisplayName) display = text;
    given = given || id == AB_attribGivenName;
    family = family || id == AB_attribFamilyName;
  }
  // "Mary Jane Doe" gives the given name "Mary Jane" and the family name "Doe". A display name
  // without a space, such as "Mary", becomes the given name and no family name is added. A name
  // the card already has is left alone.
  if (!display.empty() && (!given || !family)) {
    const size_t space = display.rfind(' ');
    const std::string first = space == std::string::npos ? display : display.substr(0, space);
    if (!given) {
      pairs.emplace_back(AB_attribGivenName, first);
      hasValue.push_back(true);
    }
    if (!family && space != std::string::npos) {
      pairs.emplace_back(AB_attribFamilyName, display.substr(space + 1));
      hasValue.push_back(true);
    }
  }
  if (pairs.empty()) return 0;
  // Sized for the case that every pair yields a value; made counts the slots really filled, and
  // skipped pairs leave zeroed slots at the end.
  auto* values = static_cast<AB_EntryValue*>(std::calloc(pairs.size(), sizeof(AB_EntryValue)));
  if (!values) return 8;
  uint16_t made = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const auto& [id, text] = pairs[i];
    AB_EntryValue& v = values[made];
    // A property named without a value takes the attribute's default. When there is no default,
    // made stays put and the next pair uses the same slot.
    if (!hasValue[i]) {
      if (AB_DefaultEntryValue(id, &v) == AB_SUCCESS) ++made;
      continue;
    }
    v.attrib = id;
    if (id == AB_attribHTMLMail) {
      v.u.boolValue = strcasecmp(text.c_str(), "TRUE") == 0 ? 1 : 0;
    } else if (id == AB_attribWinCSID) {
      // The window's character set is used here and the card's text is ignored.
      v.u.shortValue = charset;
    } else if (id == AB_attribUseServer) {
      v.u.shortValue = static_cast<int16_t>(std::atoi(text.c_str()));
    } else {
      // The array needs its own copies because the strings in pairs end with this function.
      v.u.string = strdup(text.c_str());
      // A failed copy drops just this value: the slot is not counted and the next pair overwrites
      // it.
      if (!v.u.string) continue;
    }
    ++made;
  }
  *out = values;
  *count = made;
  return 0;
}

int VCARD_TextToEntryValues(ViewContext* context, const char* text, AB_EntryValue** out, uint16_t* count) {
  // Each output that was given is cleared before the arguments are checked, so an early return
  // leaves no stale pointer or count behind.
  if (out) *out = nullptr;
  if (count) *count = 0;
  if (!text || !out || !count) return 0;
  VCardNode* first = VCARD_ParseMemory(text, static_cast<int32_t>(std::strlen(text)));
  if (!first) return 0;
  const int st = VCARD_ToEntryValues(context, first, out, count);
  // The whole list goes although only its first card was read; the values hold their own string
  // copies and outlive it.
  VCARD_FreeList(first);
  return st;
}

// The container is checked before the text, so a container that takes no entries gives 3 even for
// a null text.
int VCARD_AddToAddressBook(ViewContext* context, AB_ContainerInfo* container, const char* text) {
  if (!container) return 8;
  if (!container->CanAddEntries()) return 3;
  if (!text) return 0;
  // Decoding happens in place, so it works on a copy and the caller's text stays unchanged.
  std::string card = text;
  if (strncasecmp(card.c_str(), "begin%3A", 8) == 0) {
    NET_DecodePercentInPlace(card.data());
    // Decoding shortens the text but not the string's size: "begin%3Avcard" has 13 characters and
    // "begin:vcard" 11. Without the resize the parser would be given the leftover tail as well.
    card.resize(std::strlen(card.c_str()));
  }
  VCardNode* first = VCARD_ParseMemory(card.data(), static_cast<int32_t>(card.size()));
  const auto charset = static_cast<int16_t>(I18N_WindowCharsetOrDefault(context));
  for (VCardNode* o = first; o; o = VCARD_NextInList(o)) {
    AB_EntryValue* values = nullptr;
    uint16_t count = 0;
    if (VCARD_ToEntryValues(context, o, &values, &count) == 0 && count > 0) {
      uint32_t id = 0;
      // The result is not looked at, so a card the container refuses does not keep the following
      // ones from being added.
      container->AddEntry(context, values, count, charset, &id, true);
    }
    AB_ReleaseEntryValues(values, count);
  }
  VCARD_FreeList(first);
  return 0;
}

// Runs in two passes: the text is first unfolded into lines parted by "\r", then each line is
// written as one preference. A null text returns before the branch is removed and so keeps the
// stored card.
int VCARD_SaveIdentityCard(const char* text) {
  if (!text) return 0;
  // Unfold: a line holding a ":" starts a new card line; a tab continues a
  // soft line break (its "=" goes too); any other line joins the last.
  std::string in = text, lines;
  size_t i = 0;
  while (i < in.size()) {
    if (in[i] != '\r' && in[i] != '\n') {
      lines += in[i++];
      continue;
    }
    // A run of breaks counts as one, which covers "\r\n" as well as blank lines.
    size_t j = i;
    while (j < in.size() && (in[j] == '\r' || in[j] == '\n')) ++j;
    if (j >= in.size()) break;
    // "note:ab=", a break, a tab and "cd" become "note:abcd": the last character collected is
    // dropped and the tab is skipped.
    if (in[j] == '\t') {
      if (!lines.empty()) lines.pop_back();
      i = j + 1;
      continue;
    }
    // Looks ahead at the next line without consuming it; the loop copies its characters
    // afterwards, starting from j.
    const size_t end = in.find_first_of("\r\n", j);
    const std::string next = in.substr(j, end == std::string::npos ? std::string::npos : end - j);
    if (next.find(':') != std::string::npos) lines += '\r';
    i = j;
  }
  // Clearing the branch first keeps fields of the former card from surviving when the new one
  // lacks them.
  PREF_RemoveBranch(kBranch);
  size_t at = 0;
  while (at <= lines.size()) {
    size_t end = lines.find('\r', at);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(at, end - at);
    at = end + 1;
    // The first colon splits the line, so the value may contain further colons, as a URL does.
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    if (strncasecmp(name.c_str(), "begin", 5) == 0 || strncasecmp(name.c_str(), "end", 3) == 0) continue;
    // "tel;work:555" is stored as "mail.identity.vcard.tel.work" with the value "555".
    for (char& c : name)
      if (c == ';') c = '.';
    PREF_WriteString((std::string(kBranch) + "." + name).c_str(), line.substr(colon + 1).c_str());
  }
  return 0;
}

namespace {

// Appends the lines of everything below the name, then the name's own line if it has a value. A
// preference can be both a field and the parent of others, such as "tel" and "tel.work", so both
// steps are done for each name.
void CardLines(const std::string& name, std::string* text) {
  char* children = nullptr;
  if (PREF_ListChildren(name.c_str(), &children) == 0 && children) {
    int offset = 0;
    // A name listed among its own children is passed over, as following it would never end.
    while (char* child = PREF_NextChildName(children, &offset))
      if (name != child) CardLines(child, text);
  }
  std::free(children);
  const size_t branch = sizeof(kBranch) - 1;
  // The branch itself has no field name, so only its children give lines; the extra 1 is the dot
  // after the branch.
  if (name.size() <= branch + 1) return;
  std::string part = name.substr(branch + 1);
  for (char& c : part)
    if (c == '.') c = ';';
  if (strncasecmp(part.c_str(), "begin", 5) == 0 || strncasecmp(part.c_str(), "end", 3) == 0) return;
  char* value = nullptr;
  // Empty values give no line, so AB_HasPersonalCard does not count them as fields.
  if (PREF_ReadStringCopy(name.c_str(), &value) >= 0 && value && *value) *text += part + ":" + value + "\n";
  std::free(value);
}

}  // namespace

// The "begin" and "end" lines are supplied here because CardLines leaves out names that start that
// way. A card without fields therefore still gives these two lines.
int VCARD_IdentityCardText(char** out) {
  std::string text = "begin:vcard \n";
  CardLines(kBranch, &text);
  text += "end:vcard\n";
  if (!out) return 1;
  *out = strdup(text.c_str());
  return 0;
}

// CardLines adds no frame lines, so any text at all means that a field with a value exists.
bool AB_HasPersonalCard() {
  std::string text;
  CardLines(kBranch, &text);
  return !text.empty();
}
