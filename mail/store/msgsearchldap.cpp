// The directory encoder: search terms become one LDAP filter, values
// escaped so that no value can add a filter of its own. The search itself
// is the address book's (its directory search runs a directory scope for
// the frame and takes its term filters from here).
#include <string>
#include <vector>

#include "mail/store/msgsearchframe.h"

namespace {

// Directory attribute ids with their default LDAP names.
const char* const kDefaultNames[] = {"cn", "givenname", "sn", "mail", "telephonenumber", "o", "ou", "l", "street"};

// Ids 0 to 8 are positions both in kDefaultNames and in the server's own list of names, so the
// three must keep the same order. Custom attributes are shifted down by 6, and -1 marks an
// attribute the directory has no name for.
int32_t DirIdOf(int32_t attribute) {
  switch (attribute) {
    case attribCommonName: return 0;
    case attribGivenName: return 1;
    case attribSurname: return 2;
    case attrib822Address: return 3;
    case attribPhoneNumber: return 4;
    case attribOrganization: return 5;
    case attribOrgUnit: return 6;
    case attribLocality: return 7;
    case attribStreetAddress: return 8;
    default: return attribute >= attribCustom1 && attribute <= attribCustom5 ? attribute - 6 : -1;
  }
}

// A name set on the server wins over the built-in default. Ids 22 to 26 fall back to "custom1" to
// "custom5", so 24 gives "custom3". Any other id gives an empty string, which msg_LdapNamesOf
// turns into an empty list.
std::string NameOfId(const MSG_DirectoryServer& server, int32_t id) {
  if (id >= 0 && static_cast<size_t>(id) < server.names.size() && !server.names[static_cast<size_t>(id)].empty())
    return server.names[static_cast<size_t>(id)];
  if (id >= 0 && id < 9) return kDefaultNames[id];
  if (id >= 22 && id <= 26) return "custom" + std::to_string(id - 21);
  return {};
}

// The search resumes after the inserted text, so a replacement that itself holds the searched
// text, such as a user's value with "%s" in it, is not expanded again and cannot loop.
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

}  // namespace

// Only the bytes with a meaning in LDAP filter syntax are rewritten, so "a*(b)" becomes
// "a\2a\28b\29". UTF-8 bytes pass through unchanged.
std::string msg_LdapEscape(const std::string& value) {
  std::string out;
  for (unsigned char c : value) {
    switch (c) {
      case '(': out += "\\28"; break;
      case ')': out += "\\29"; break;
      case '*': out += "\\2a"; break;
      case '\\': out += "\\5c"; break;
      case 0: out += "\\00"; break;
      default: out += static_cast<char>(c);
    }
  }
  return out;
}

// One attribute may stand for several LDAP names: a configured "cn,,displayname" gives two, since
// empty pieces are dropped. An empty result means the attribute cannot be searched on this server.
std::vector<std::string> msg_LdapNamesOf(const MSG_DirectoryServer& server, int32_t attribute) {
  std::vector<std::string> names;
  const std::string list = NameOfId(server, DirIdOf(attribute));
  size_t start = 0;
  while (start <= list.size() && !list.empty()) {
    const size_t comma = list.find(',', start);
    std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!name.empty()) names.push_back(name);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return names;
}

// Builds "(a=pattern)" for one name, or "(!(a=pattern))" for the two negative operators. The name
// goes in as it is; only the value is escaped.
int32_t msg_LdapTermFilter(const MSG_SearchTerm* term, const std::string& a, std::string* filter) {
  if (!term || !filter) return SearchError_NullPointer;
  const std::string value = term->value.u.string ? term->value.u.string : "";
  const bool negate = term->op == opDoesntContain || term->op == opIsnt;
  std::string pattern;
  int32_t result = SearchError_Success;
  // A lone star is the one wildcard a user can type: it stays unescaped and asks whether the
  // attribute is present at all, whatever the operator.
  if (value == "*") {
    pattern = "*";
  } else {
    // Escaping comes before the wildcards are added below, otherwise those stars would be escaped
    // too.
    std::string escaped = msg_LdapEscape(value);
    switch (term->op) {
      case opContains: {
        std::string spaced;
        for (size_t i = 0; i < escaped.size(); ++i) {
          // A run of spaces becomes one "* *", so "John  Smith" matches as "*John* *Smith*" and
          // finds names with something between the words.
          if (escaped[i] == ' ') {
            while (i + 1 < escaped.size() && escaped[i + 1] == ' ') ++i;
            spaced += "* *";
          } else {
            spaced += escaped[i];
          }
        }
        pattern = "*" + spaced + "*";
        break;
      }
      case opDoesntContain: pattern = "*" + escaped + "*"; break;
      case opBeginsWith: pattern = escaped + "*"; break;
      case opEndsWith: pattern = "*" + escaped; break;
      case opIs:
      case opIsnt:
      case opSoundsLike: pattern = escaped; break;
      // The filter is still written, but the error makes msg_LdapFilterOfTerms give up the whole
      // search.
      default: pattern = escaped; result = SearchError_NotSupported;
    }
  }
  *filter = std::string("(") + (negate ? "!(" : "") + a + (term->op == opSoundsLike ? "~" : "") + "=" + pattern + ")" +
            (negate ? ")" : "");
  return result;
}

namespace {

int32_t ServerFilter(const MSG_SearchTerm* term, const MSG_DirectoryServer& server, const std::string& a, int32_t mode,
                     std::string* filter) {
  const std::string value = term->value.u.string ? term->value.u.string : "";
  const std::string& tmpl = server.filterTemplate;
  // A value is cut into words when there is no template, or when the template may be repeated per
  // word. Otherwise it goes whole into the template.
  const bool split = mode != 4 && (tmpl.empty() || server.filterRepeats);
  std::vector<std::string> words;
  if (!value.empty() && split) {
    std::string w;
    // The added comma flushes the last word: "Smith, Jones;Lee" gives "Smith", "Jones" and "Lee",
    // trimmed of spaces.
    for (char c : value + ",") {
      if (c == ',' || c == ';') {
        const size_t b = w.find_first_not_of(' '), e = w.find_last_not_of(' ');
        if (b != std::string::npos) words.push_back(w.substr(b, e - b + 1));
        w.clear();
      } else {
        w += c;
      }
    }
  } else {
    words.push_back(value);
  }
  std::vector<std::string> parts;
  for (const std::string& word : words) {
    // The word is escaped before it enters the template, so the template's own parentheses and
    // stars keep their meaning.
    const std::string esc = msg_LdapEscape(word);
    if (!tmpl.empty()) {
      parts.push_back(ReplaceAll(tmpl, "%s", esc));
    } else if (mode != 3 && !word.empty()) {
      if (word == "*") {
        parts.push_back("(" + a + "=*)");
      } else {
        std::string spaced;
        for (char c : esc) spaced += c == ' ' ? std::string(mode == 2 ? "* *" : "* ") : std::string(1, c);
        parts.push_back("(" + a + "=*" + spaced + "*)");
      }
    } else {
      parts.push_back("(" + a + "=*)");
    }
  }
  // Several words are alternatives: an entry that matches one of them is a hit.
  if (parts.size() == 1) *filter = parts[0];
  else {
    *filter = "(|";
    for (const std::string& p : parts) *filter += p;
    *filter += ")";
  }
  return SearchError_Success;
}

}  // namespace

int32_t msg_LdapFilterOfTerms(const MSG_SearchTermArray* terms, const MSG_DirectoryServer& server,
                              std::string* filter) {
  if (!terms || !filter) return SearchError_NullPointer;
  filter->clear();
  std::vector<std::string> filters;
  for (int i = 0; i < terms->Count(); ++i) {
    const MSG_SearchTerm* t = terms->TermAt(i);
    const std::vector<std::string> names = msg_LdapNamesOf(server, t->attribute);
    // One term without a name or with a failed filter ends the encoding. The output was cleared at
    // the start, so the caller never gets a filter with a term left out.
    if (names.empty()) return SearchError_OutOfMemory;
    std::vector<std::string> per;
    for (const std::string& a : names) {
      std::string f;
      const int32_t r = t->op == opServerFilter ? ServerFilter(t, server, a, 2, &f) : msg_LdapTermFilter(t, a, &f);
      if (r != SearchError_Success) return SearchError_OutOfMemory;
      per.push_back(f);
    }
    if (per.size() == 1) filters.push_back(per[0]);
    else {
      // The names of one attribute are alternatives, so a term on "cn,sn" becomes
      // "(|(cn=x)(sn=x))".
      std::string joined = "(|";
      for (const std::string& f : per) joined += f;
      filters.push_back(joined + ")");
    }
  }
  if (filters.empty()) return SearchError_OutOfMemory;
  // One operator joins all the terms, and the last term's isAnd chooses it; and/or cannot be mixed
  // within a filter.
  if (filters.size() == 1) {
    *filter = filters[0];
  } else {
    *filter = terms->TermAt(terms->Count() - 1)->isAnd == 1 ? "(&" : "(|";
    for (const std::string& f : filters) *filter += f;
    *filter += ")";
  }
  return SearchError_Success;
}
