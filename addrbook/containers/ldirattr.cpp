// Directory attributes, filters and addresses of a server record. The
// default table is fixed; a record's maps override it by id, the last map
// entry of an id winning. Filter values are escaped and placed by text
// replacement, never through a format.
#include "addrbook/containers/ldirattr.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "addrbook/containers/ldirserver.h"
#include "mail/store/msgsearchframe.h"
#include "runtime/xp_file.h"

namespace {

// Answers what a directory server record says about attributes and filters, and builds the URLs,
// filter strings and file names that go with it. Attribute lookups try the record's own maps or
// lists first and fall back to this table or to fixed names, so they also work with a null record.
// Functions returning char* hand out new heap strings, while those returning const char* point
// into the record, this table or static text. Values are escaped or encoded before they are placed
// into a pattern.
const LDIR_AttributeRow kRows[LDIR_ATTR_COUNT] = {
    {0, "Name", "cn"},
    {1, "First Name", "givenname"},
    {2, "Last Name", "sn"},
    {3, "Email", "mail"},
    {4, "Phone Number", "telephonenumber"},
    {5, "Organization", "o"},
    {6, "Department", "ou"},
    {7, "City", "l"},
    {8, "Street", "street"},
    {9, "Email", "mail"},
    {10, "Car License Plate", "carlicense"},
    {11, "Business Category", "businesscategory"},
    {12, "Department Number", "departmentnumber"},
    {13, "Notes", "description"},
    {14, "Employee Type", "employeetype"},
    {15, "Fax", "facsimiletelephonenumber"},
    {16, "Manager", "manager"},
    {17, "Object Class", "objectclass"},
    {18, "Mailing Address", "postaladdress"},
    {19, "ZIP Code", "postalcode"},
    {20, "Administrative Assistant", "secretary"},
    {21, "Title", "title"},
    {22, "Custom 1", "custom1"},
    {23, "Custom 2", "custom2"},
    {24, "Custom 3", "custom3"},
    {25, "Custom 4", "custom4"},
    {26, "Custom 5", "custom5"},
    {27, "Nickname", "nickname"},
    {28, "Cellular Phone", "mobiletelephonenumber"},
    {29, "Pager", "pager"},
    {30, "Home Phone", "homephone"},
};

// Runs through all maps without stopping, which is what makes the last one of an id win. The
// pointer goes into the record's container and lasts only as long as that is unchanged.
const LDIR_AttributeMap* LastMap(const LDIR_ServerRec* s, int32_t id) {
  const LDIR_AttributeMap* found = nullptr;
  if (s)
    for (const auto& m : s->attributeMaps)
      if (m.id == id) found = &m;
  return found;
}

bool InList(const std::vector<std::string>& list, const char* name) {
  for (const auto& n : list)
    if (strcasecmp(n.c_str(), name) == 0) return true;
  return false;
}

bool OneOf(const char* name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (strcasecmp(n, name) == 0) return true;
  return false;
}

// A null text stands for the record's first filter. Otherwise the text must match exactly,
// including case; an unknown one gives null, which the flag queries below treat as "flag set".
const LDIR_Filter* FindFilter(const LDIR_ServerRec* s, const char* text) {
  if (!s || s->filters.empty()) return nullptr;
  if (!text) return &s->filters.front();
  for (const auto& f : s->filters)
    if (f.filter == text) return &f;
  return nullptr;
}

// The search goes on behind each replaced token in the pattern, so a value that itself contains
// "%s" is not expanded again. The token must not be empty, or the position would never advance.
std::string ReplaceAll(const std::string& pattern, const std::string& token, const std::string& value) {
  std::string out;
  size_t i = 0;
  for (size_t j; (j = pattern.find(token, i)) != std::string::npos; i = j + token.size())
    out += pattern.substr(i, j - i) + value;
  return out + pattern.substr(i);
}

// Percent-encoding of a DN for the path of a URL; the DN's own separators
// stay readable.
std::string PercentEncode(const char* text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes are read as unsigned so that those above 127 give valid indexes into kHex; a
  // negative char would not. A space, 0x20, becomes "%20", so "cn=A B" gives "cn=A%20B".
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    const unsigned char c = *p;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("-._~=,@+", c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

// The id is used directly as the index, so the rows must stay in id order without gaps.
const LDIR_AttributeRow* LDIR_DefaultAttribute(int32_t id) {
  return id >= 0 && id < LDIR_ATTR_COUNT ? &kRows[id] : nullptr;
}

// A map's label is used even when it is empty; the table is asked only when the record has no map
// for the id.
const char* LDIR_AttributeLabel(const LDIR_ServerRec* s, int32_t id) {
  if (const LDIR_AttributeMap* m = LastMap(s, id)) return m->label.c_str();
  const LDIR_AttributeRow* row = LDIR_DefaultAttribute(id);
  return row ? row->label : nullptr;
}

// The array is static but the names are not copied: they point into the record's map or the table.
// A caller that needs two lists at once has to copy the first, and changing the map makes the
// pointers stale. An id that is neither mapped nor in the table gives null, not an empty list.
const char** LDIR_AttributeNames(const LDIR_ServerRec* s, int32_t id) {
  static std::vector<const char*> shared;
  shared.clear();
  if (const LDIR_AttributeMap* m = LastMap(s, id)) {
    for (const auto& n : m->names) shared.push_back(n.c_str());
  } else if (const LDIR_AttributeRow* row = LDIR_DefaultAttribute(id)) {
    shared.push_back(row->name);
  } else {
    return nullptr;
  }
  shared.push_back(nullptr);
  return shared.data();
}

const char* LDIR_PrimaryAttributeName(const LDIR_ServerRec* s, int32_t id) {
  const char** names = LDIR_AttributeNames(s, id);
  // A map without any names gives null here too, because the first element is then the terminator.
  return names ? names[0] : nullptr;
}

bool LDIR_HasAttributeMap(const LDIR_ServerRec* s, int32_t id) { return LastMap(s, id) != nullptr; }

// Looks only in the default table, so names from the record's own maps are not recognized.
int LDIR_AttributeIdOfName(const LDIR_ServerRec*, const char* name, int32_t* id) {
  if (!name || !id) return -1;
  for (const auto& row : kRows) {
    // Two rows carry the name "mail". Since LDIR_ATTR_AUTH answers to "auth" instead, "mail" gives
    // id 3 and "auth" gives id 9.
    const char* table = row.id == LDIR_ATTR_AUTH ? "auth" : row.name;
    // The first letter must be the table's lower-case one.
    if (name[0] == table[0] && strcasecmp(name, table) == 0) {
      *id = row.id;
      return 0;
    }
  }
  return -1;
}

int LDIR_ColumnIds(const LDIR_ServerRec* s, int32_t** ids, int* count) {
  if (!ids || !count) return 5;
  std::vector<int32_t> v;
  const std::string columns = s && s->columns ? s->columns : "";
  size_t i = 0;
  // The bound includes the size so that the last name, which has no comma after it, is handled; i
  // then moves past the end. For "cn,,mail" the result is 0 and 3: the empty piece is skipped, as
  // are unknown names.
  while (i <= columns.size()) {
    size_t j = columns.find(',', i);
    if (j == std::string::npos) j = columns.size();
    int32_t id;
    if (j > i && LDIR_AttributeIdOfName(s, columns.substr(i, j - i).c_str(), &id) == 0) v.push_back(id);
    i = j + 1;
  }
  *count = static_cast<int>(v.size());
  *ids = static_cast<int32_t*>(std::malloc((v.size() + 1) * sizeof(int32_t)));
  if (!*ids) return 5;
  for (size_t k = 0; k < v.size(); ++k) (*ids)[k] = v[k];
  return 0;
}

// A non-empty list in the record replaces the built-in names altogether. With only "seeAlso"
// listed, "manager" no longer counts as a DN attribute. LDIR_IsURIAttribute follows the same rule.
bool LDIR_IsDNAttribute(const LDIR_ServerRec* s, const char* name) {
  if (!name) return false;
  if (s && !s->dnAttributes.empty()) return InList(s->dnAttributes, name);
  return OneOf(name, {"manager", "member", "owner", "uniquemember"});
}
// There are no built-in exclusions: without a record or with an empty list nothing is excluded.
bool LDIR_IsExcludedAttribute(const LDIR_ServerRec* s, const char* name) {
  return s && name && InList(s->excludedAttributes, name);
}
bool LDIR_IsURIAttribute(const LDIR_ServerRec* s, const char* name) {
  if (!name) return false;
  if (s && !s->uriAttributes.empty()) return InList(s->uriAttributes, name);
  return OneOf(name, {"labeleduri", "labeledurl", "url"});
}
bool LDIR_IsMultiLineAttribute(const LDIR_ServerRec*, const char* name) {
  return name && OneOf(name, {"facsimiletelephonenumber", "othermail", "postaladdress"});
}

// Gives null for a null value and otherwise a new string that the caller frees.
char* LDIR_DecodeValueForDisplay(const char* value, bool lineBreaks) {
  if (!value) return nullptr;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Decoding first, then escaping: a "\3c" in the value never becomes markup.
  std::string out;
  auto put = [&](char c) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  };
  for (const char* p = value; *p; ++p) {
    // Only a "$" standing in the value itself is a line separator. One written as "\24" goes
    // through put and stays a dollar sign, so "a\24b$c" with line breaks gives "a$b<BR>c".
    if (*p == '$') {
      out += lineBreaks ? "<BR>" : " ";
    } else if (*p == '\\' && hex(p[1]) >= 0 && hex(p[2]) >= 0) {
      const char byte = static_cast<char>(hex(p[1]) * 16 + hex(p[2]));
      // A decoded zero byte is dropped, since it would end the C string made below early.
      if (byte) put(byte);
      // Together with the loop's own step this passes all three characters of the escape.
      p += 2;
    } else {
      put(*p);
    }
  }
  return strdup(out.c_str());
}

const char* LDIR_FirstFilter(const LDIR_ServerRec* s) {
  return s && !s->filters.empty() ? s->filters.front().filter.c_str() : nullptr;
}
// A filter the record does not know, or a record without filters, counts as repeating.
bool LDIR_FilterRepeats(const LDIR_ServerRec* s, const char* filter) {
  const LDIR_Filter* f = FindFilter(s, filter);
  return !f || (f->flags & LDIR_FILTER_REPEAT);
}
bool LDIR_FilterSubstitutesStars(const LDIR_ServerRec* s, const char* filter) {
  const LDIR_Filter* f = FindFilter(s, filter);
  return !f || (f->flags & LDIR_FILTER_STARS);
}
const char* LDIR_WordSeparators(const LDIR_ServerRec* s) { return s && s->wordSeparators ? s->wordSeparators : " ,."; }
const char* LDIR_ReplicationFilter(const LDIR_ServerRec* s) {
  return s && s->replication ? s->replication->filter : nullptr;
}

// The length is passed in rather than measured, so a value may contain zero bytes and have them
// escaped too.
std::string LDIR_EscapeFilterValue(const char* value, size_t length) {
  return value ? msg_LdapEscape(std::string(value, length)) : std::string();
}

// "(cn=*%s*)" filled with "a*b" gives "(cn=*a\2ab*)": the stars of the pattern remain wildcards
// while the one in the value is matched literally. A null value leaves nothing in place of "%s",
// and a null pattern gives an empty string.
std::string LDIR_FillFilter(const char* pattern, const char* value) {
  return ReplaceAll(pattern ? pattern : "", "%s", LDIR_EscapeFilterValue(value, value ? std::strlen(value) : 0));
}

// The record's display URL is used only for showing an entry, never for the address-book form,
// which needs its own scheme. A null DN leaves the path empty; a null record gives null.
char* LDIR_MakeSearchURL(const LDIR_ServerRec* s, const char* dn, bool forAddressBook) {
  if (!s) return nullptr;
  const std::string encoded = PercentEncode(dn ? dn : "");
  std::string url;
  if (!forAddressBook && s->displayURL && *s->displayURL) {
    url = ReplaceAll(s->displayURL, "%s", encoded);
  } else {
    const char* scheme =
        s->isSecure ? (forAddressBook ? "addbook-ldaps:" : "ldaps:") : (forAddressBook ? "addbook-ldap:" : "ldap:");
    const int standard = s->isSecure ? 636 : 389;
    url = std::string(scheme) + "//" + (s->serverName ? s->serverName : "");
    // The port is written only when it differs from the scheme's standard one: 389 is left out
    // without SSL but appears as ":389" with it.
    if (s->port != standard) url += ":" + std::to_string(s->port);
    url += "/";
    url += encoded;
  }
  return strdup(url.c_str());
}

char* LDIR_MakeFileName(const char* stem) {
  char* path = XP_MakeTempPath(XPFile_AddressBookDb, stem ? stem : "abook");
  if (!path) return nullptr;
  // The search is for the last slash, so only the part after it is kept; a path without a slash is
  // itself the leaf.
  const char* slash = std::strrchr(path, '/');
  char* leaf = strdup(slash ? slash + 1 : path);
  // Only the leaf is wanted (the file lives in the profile): the empty file
  // the name maker reserved it with goes.
  XP_FileUnlink(path, XPFile_AnyPath);
  std::free(path);
  return leaf;
}

char* LDIR_AddressBookFilePath(const char* leaf) {
  if (!leaf || !*leaf) return nullptr;
  std::string path;
  if (*leaf == '/') {
    path = leaf;
  } else {
    // The extra element leaves room for the terminator after a path of the greatest length.
    std::vector<char> dir(XP_MAX_PATH + 1);
    XP_ProfileDirectory(dir.data());
    path = dir.data();
    // A slash is added only when the directory lacks one. An empty directory gets none, since that
    // would turn the leaf into a path at the root.
    if (!path.empty() && path.back() != '/') path += '/';
    path += leaf;
  }
  return XP_FileTypePath(path.c_str(), XPFile_AddressBookDb);
}
