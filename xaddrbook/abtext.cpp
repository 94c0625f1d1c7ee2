// Texts and small decisions of the address-book windows (abtext.h).
#include "xaddrbook/abtext.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

struct Code {
  const char* name;
  int code;
};

// Several names may share a code: the three compose names all give 0, and viewProperties and
// abEditEntry both give 29. Since 0 is a real code, callers have to test for -1.
const Code kCodes[] = {{"composeMessage", 0},
                       {"composeMessageHTML", 0},
                       {"composeMessagePlain", 0},
                       {"import", 1},
                       {"saveAs", 2},
                       {"close", 4},
                       {"abNewPAB", 5},
                       {"abNewLDAPDirectory", 6},
                       {"undo", 7},
                       {"redo", 8},
                       {"abDelete", 9},
                       {"abDeleteAllEntries", 10},
                       {"abSearchEntry", 11},
                       {"sortAscending", 18},
                       {"sortDescending", 19},
                       {"addToAddressBook", 27},
                       {"abNewList", 28},
                       {"viewProperties", 29},
                       {"abEditEntry", 29},
                       {"abCall", 30}};

constexpr char kSortPrefix[] = "abSortByAttrib_";
constexpr size_t kSortPrefixLength = sizeof kSortPrefix - 1;  // 15

}  // namespace

int VOR_ABCommandCode(const char* command) {
  if (!command) return -1;
  for (const Code& c : kCodes)
    if (!strcmp(command, c.name)) return c.code;
  return -1;
}

bool VOR_ABIsSortCommand(const char* command) {
  // The prefix match comes first, so command[15] is within the string, at worst its terminating
  // NUL, which is no digit. Only that one character is tested.
  return command && !strncmp(command, kSortPrefix, kSortPrefixLength) && isdigit((unsigned char)command[15]);
}

int VOR_ABSortColumn(const char* command, int columnCount) {
  // Only the length is checked here, not the prefix. With 3 columns "abSortByAttrib_2" gives 2,
  // while "abSortByAttrib_3" falls back to 0.
  if (!command || strlen(command) < kSortPrefixLength + 1) return 0;
  const long n = strtol(command + kSortPrefixLength, nullptr, 10);
  return n >= 0 && n < columnCount ? static_cast<int>(n) : 0;
}

std::string VOR_ABCutText(const char* text, size_t max) {
  if (!text) return std::string();
  // Looking one byte past max tells a text that just fits from a longer one without scanning the
  // rest.
  size_t n = strnlen(text, max + 1);
  if (n <= max) return std::string(text, n);
  // text[n] is the first byte dropped. For the bytes 61 C3 A9 and max 2 it is A9, so n steps back
  // to 1 and only 61 is kept.
  n = max;
  // Back off continuation bytes so the cut lands before a lead byte.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return std::string(text, n);
}

std::string VOR_ABFormatText(const char* format, const char* text, size_t max) {
  std::string f = format ? format : "";
  const size_t at = f.find("%s");
  // A format without "%s" comes out unchanged and the text is dropped.
  std::string out = at == std::string::npos ? f : f.substr(0, at) + (text ? text : "") + f.substr(at + 2);
  return VOR_ABCutText(out.c_str(), max);
}

std::string VOR_ABNameListText(const char* prefix, const std::vector<std::string>& names, size_t limit) {
  std::string list;
  for (const std::string& name : names) {
    // The test precedes the append, so the last name goes in whole: with limit 5, "Ann" and "Bob"
    // give "Ann, Bob" and a third name is left out. The prefix does not count.
    if (list.size() >= limit) break;
    if (!list.empty()) list += ", ";
    list += name;
  }
  return std::string(prefix ? prefix : "") + list;
}

bool VOR_ConferenceArguments(const char* program, const char* email, int kind, const char* server,
                             std::vector<std::string>* argv) {
  argv->clear();
  const bool hasServer = server && *server;
  // A refusal leaves argv empty. Without a server the kind is not looked at, and kind 0 ignores a
  // server that is given.
  if (hasServer && kind != 0 && kind != 1 && kind != 2) return false;
  argv->push_back(program ? program : "");
  argv->push_back("-invite");
  argv->push_back(email ? email : "");
  if (hasServer && kind == 1) {
    argv->push_back("-server");
    argv->push_back(server);
  } else if (hasServer && kind == 2) {
    argv->push_back("-direct");
    argv->push_back(server);
  }
  return true;
}

std::string VOR_ABCardName(const char* first, const char* last, const char* display, bool isNew) {
  // A saved card with an empty display name falls through to first and last.
  if (!isNew && display && *display) return display;
  std::string name = std::string(first ? first : "") + " " + (last ? last : "");
  // Nothing but the separating blank: no name.
  return name == " " ? std::string() : name;
}

int VOR_ABLeadingNumber(const char* text, int previous) {
  // Clearing the text gives 0, whereas "-5" keeps the previous value.
  if (!text || !*text) return 0;
  if (!isdigit(static_cast<unsigned char>(*text))) return previous;
  long n = 0;
  for (const char* p = text; isdigit(static_cast<unsigned char>(*p)); ++p) {
    n = n * 10 + (*p - '0');
    if (n > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(n);
}
