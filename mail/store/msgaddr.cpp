// Quoting of address parts and the route form of an address.
#include "mail/store/msgaddr.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "charset/csdoc.h"
#include "charset/csid.h"
#include "charset/csmail.h"
#include "charset/csmbtext.h"

namespace {
// Bytes of the character at p, at least one before a NUL: in a multibyte
// charset a character's trail bytes may equal '\', '"' or ',' and are
// never syntax. Every syntax character is ASCII, so a lead below 0x80 is
// one byte.
inline int CharLen(int cs, const char* p) {
  if (!(cs & 0x700) || static_cast<unsigned char>(*p) < 0x80) return 1;
  const int n = I18N_CharByteLen(cs, p);
  // A lead byte whose trail is missing stands alone: no multibyte charset
  // has trail bytes below 0x40 (where the quote, comma, brackets and
  // parentheses are), and UTF-8's lie between 0x80 and 0xBF.
  for (int k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(p[k]);
    if (b < 0x40 || ((cs & 0xF7FF) == CS_UTF8 && (b < 0x80 || b > 0xBF))) return 1;
  }
  return n > 0 ? n : 1;
}
inline int CharLenIn(int cs, const char* p, const char* end) {
  const int n = CharLen(cs, p);
  return n <= end - p ? n : static_cast<int>(end - p);
}

// Whether the byte at offset is a character of its own, not the trail of a
// multibyte one, stepping from the start of text.
bool WholeByteAt(int cs, const char* text, int32_t offset) {
  if (!(cs & 0x700)) return true;
  int32_t i = 0;
  while (i < offset && text[i]) i += CharLen(cs, text + i);
  return i == offset && CharLen(cs, text + i) == 1;
}

// The charset of the forms without one: that of no particular window.
int DefaultCharset() { return I18N_WindowCharsetOrDefault(nullptr); }

bool IsSpecial(unsigned char c, bool mailbox, bool beforeAt) {
  if (std::strchr(";$()<>@,", c) && c) return true;
  if (c >= 127) return true;
  if (mailbox && beforeAt && (c == '[' || c == ']')) return true;
  if (mailbox && c == ' ') return true;
  // A bare name ending in a colon would read back as a group's.
  if (!mailbox && (c == '.' || c == '!' || c == '$' || c == '%' || c == ':')) return true;
  return false;
}
}  // namespace

namespace {
int32_t QuoteIn(int cs, char* buffer, int32_t length, bool isMailbox) {
  if (!buffer || length <= 0) return length;
  const char* const end = buffer + length;
  if (length >= 2 && buffer[0] == '"' && buffer[length - 1] == '"') return length;
  int32_t start = 0;
  if (isMailbox && buffer[0] == '@') {
    int32_t i = 0;
    // "@relay.test,@hop.test:" is one route: host names hold hyphens and
    // the hops are joined by commas.
    while (i < length && (std::isalnum(static_cast<unsigned char>(buffer[i])) || buffer[i] == '@' || buffer[i] == '.' ||
                          buffer[i] == '-' || buffer[i] == ','))
      ++i;
    if (i < length && buffer[i] == ':') start = i + 1;
  }
  int32_t at = -1;
  bool quotedLocal = false, inQuote = false;
  int32_t specials = 0, escapes = 0;
  for (int32_t i = start; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(buffer[i]);
    if (c == 0) return length;
    if (const int n = CharLenIn(cs, buffer + i, end); n > 1) {
      ++specials;  // its lead byte is above 127
      i += n - 1;
      continue;
    }
    if (isMailbox && at < 0 && !inQuote && c == '@') {
      at = i;
      // A local part that is a quoted string already: its quotes do not count.
      if (buffer[start] == '"' && i - 1 > start && buffer[i - 1] == '"' &&
          !(buffer[i - 2] == '\\' && WholeByteAt(cs, buffer + start, i - 2 - start))) {
        quotedLocal = true;
        specials = 0;
        escapes = 0;
      }
      // The domain stays as it is: quoting the local part cannot mend it,
      // and what it holds must not make a second pass quote again.
      break;
    }
    if (c == '"') {
      if (!(quotedLocal && at < 0)) ++escapes;
      inQuote = !inQuote;
    } else if (c == '\\') {
      // An escape stands only inside quotes: a name holding one is quoted.
      if (i + 1 < length && (buffer[i + 1] == '\\' || buffer[i + 1] == '"')) {
        ++i;
        if (!isMailbox) ++specials;
      } else {
        ++escapes;
      }
    } else if (IsSpecial(c, isMailbox, at < 0)) {
      ++specials;
    }
  }
  if (specials <= 0 && escapes == 0) return length;
  std::string out;
  out.reserve(length * 2 + 3);
  out.append(buffer, start);
  bool closeAtAt = isMailbox && at >= 0 && !(quotedLocal && specials > 0);
  out.push_back('"');
  for (int32_t i = start; i < length; ++i) {
    char c = buffer[i];
    if (const int n = CharLenIn(cs, buffer + i, end); n > 1) {
      out.append(buffer + i, size_t(n));
      i += n - 1;
      continue;
    }
    if (closeAtAt && i == at) {
      out.push_back('"');
      out.append(buffer + i, length - i);
      closeAtAt = false;
      i = length;
      break;
    }
    if (c == '\\' && i + 1 < length && (buffer[i + 1] == '\\' || buffer[i + 1] == '"')) {
      out.push_back(c);
      out.push_back(buffer[++i]);
    } else if (c == '"' && quotedLocal && at >= 0 && i < at) {
      out.push_back(c);
    } else if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else {
      out.push_back(c);
    }
  }
  if (!(isMailbox && at >= 0 && !(quotedLocal && specials > 0))) out.push_back('"');
  std::memcpy(buffer, out.data(), out.size());
  buffer[out.size()] = 0;
  return static_cast<int32_t>(out.size());
}

bool ReadsBackBare(int cs, const char* mailbox);  // with the list parser below
std::string SettledJoin(int cs, const char* name, const char* mailbox);
}  // namespace

int32_t MSG_QuoteIfNeeded(char* buffer, int32_t length, bool isMailbox) {
  return QuoteIn(DefaultCharset(), buffer, length, isMailbox);
}

char* MSG_JoinNameAndMailbox(const char* name, const char* mailbox) {
  return MSG_JoinNameAndMailboxInCharset(DefaultCharset(), name, mailbox);
}

char* MSG_JoinNameAndMailboxInCharset(int cs, const char* name, const char* mailbox) {
  if (!mailbox || !*mailbox) return nullptr;
  const std::string joined = SettledJoin(cs, name, mailbox);
  return joined.empty() ? nullptr : strdup(joined.c_str());
}

namespace {
// The route form as quoting makes it, "" for an empty mailbox.
std::string JoinOnce(int cs, const std::string& name, const std::string& mailbox) {
  if (mailbox.empty()) return {};
  std::vector<char> qn(name.size() * 2 + 3), qm(mailbox.size() * 2 + 3);
  std::memcpy(qn.data(), name.c_str(), name.size() + 1);
  std::memcpy(qm.data(), mailbox.c_str(), mailbox.size() + 1);
  const int32_t n = name.empty() ? 0 : QuoteIn(cs, qn.data(), static_cast<int32_t>(name.size()), false);
  const int32_t m = QuoteIn(cs, qm.data(), static_cast<int32_t>(mailbox.size()), true);
  const std::string quotedMailbox(qm.data(), size_t(m));
  // A bare mailbox that would not read back as itself (a blank in its
  // domain splits it, a colon reads as a group) stays one in angle
  // brackets; one that does stays bare, as the brackets drop the quotes
  // of a quoted string in it.
  if (n) return std::string(qn.data(), size_t(n)) + " <" + quotedMailbox + ">";
  if (!ReadsBackBare(cs, quotedMailbox.c_str())) return "<" + quotedMailbox + ">";
  return quotedMailbox;
}
}  // namespace

// --- the list parser ---------------------------------------------------------

#include <unordered_set>

namespace {
inline bool IsWs(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

struct Parsed {
  std::vector<std::string> names;
  std::vector<std::string> mailboxes;
};

void TrimRight(std::string& s) {
  while (!s.empty() && IsWs(s.back())) s.pop_back();
}

// Phrase text: leading blanks skipped, quotes dropped, "\\" and "\"" kept
// as escapes, any other backslash dropped, blank runs collapsed. In a
// mailbox a quoted string is kept as it stands, quotes and blanks: quoting
// afterwards cannot bring back what dropping them erased ("" alone, the
// local part of ""@host, a run of blanks), and a mailbox joined into the
// route form must read back as itself.
std::string CleanPhrase(int cs, const char* p, const char* end, bool mailbox = false) {
  std::string out;
  while (p < end && IsWs(*p)) ++p;
  for (; p < end; ++p) {
    char c = *p;
    if (c == '"' && mailbox) {
      const char* q = p + 1;
      while (q < end && *q != '"') {
        if (*q == '\\' && q + 1 < end) q += 1 + CharLenIn(cs, q + 1, end);
        else q += CharLenIn(cs, q, end);
      }
      out.append(p, static_cast<size_t>((q < end ? q + 1 : end) - p));
      // An unterminated string ends with the mailbox, closed as a bare
      // mailbox's is.
      if (q >= end) out.push_back('"');
      p = q < end ? q : end - 1;
      continue;
    }
    if (const int n = CharLenIn(cs, p, end); n > 1) {
      out.append(p, size_t(n));
      p += n - 1;
      continue;
    }
    if (c == '"') continue;
    if (c == '\\' && p + 1 < end) {
      if (p[1] == '\\' || p[1] == '"') out.push_back('\\');
      const int n = CharLenIn(cs, p + 1, end);
      out.append(p + 1, size_t(n));
      p += n;
      continue;
    }
    if (IsWs(c)) {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
      continue;
    }
    out.push_back(c);
  }
  TrimRight(out);
  return out;
}

// Comment text: leading blanks skipped, quotes dropped, a backslash replaced
// by the character after it, blank runs kept as one.
std::string CleanComment(int cs, const std::string& raw) {
  std::string out;
  size_t i = 0;
  while (i < raw.size() && IsWs(raw[i])) ++i;
  for (; i < raw.size(); ++i) {
    char c = raw[i];
    if (const int n = CharLenIn(cs, raw.data() + i, raw.data() + raw.size()); n > 1) {
      out.append(raw, i, size_t(n));
      i += size_t(n) - 1;
      continue;
    }
    if (c == '"') continue;
    if (c == '\\' && i + 1 < raw.size()) {
      const int n = CharLenIn(cs, raw.data() + i + 1, raw.data() + raw.size());
      out.append(raw, i + 1, size_t(n));
      i += size_t(n);
      continue;
    }
    if (IsWs(c)) {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
      continue;
    }
    out.push_back(c);
  }
  return out;
}

void Quote(int cs, std::string& s, bool mailbox) {
  if (s.empty()) return;
  std::vector<char> buf(s.size() * 2 + 3);
  memcpy(buf.data(), s.data(), s.size());
  buf[s.size()] = 0;
  int32_t n = QuoteIn(cs, buf.data(), static_cast<int32_t>(s.size()), mailbox);
  s.assign(buf.data(), static_cast<size_t>(n));
}

// The next '<' and ',' at or after a point of the text. The points asked
// about only move forward, so each search picks up where the last one found
// nothing nearer: a list of many quoted strings is read in one pass.
// The points asked from are character boundaries, and in a multibyte
// charset the search steps characters from there.
struct Ahead {
  int cs = 0;
  const char* lt = nullptr;
  const char* comma = nullptr;
  bool ltNone = false, commaNone = false;
  const char* Find(const char* from, char c) const {
    if (!(cs & 0x700)) return strchr(from, c);
    for (const char* p = from; *p; p += CharLen(cs, p))
      if (*p == c) return p;
    return nullptr;
  }
  const char* Next(const char* from, char c, const char*& cached, bool& none) {
    if (none) return nullptr;
    if (!cached || cached < from) {
      cached = Find(from, c);
      if (!cached) none = true;
    }
    return cached;
  }
  const char* Lt(const char* from) { return Next(from, '<', lt, ltNone); }
  const char* Comma(const char* from) { return Next(from, ',', comma, commaNone); }
};

// One address from p (up to its separating comma, or the ';' that closes
// the group it stands in); answers where it ended.
const char* ParseOne(int cs, const char* p, Parsed& out, bool quoteNames, bool quoteMailboxes, Ahead& ahead,
                     bool inGroup) {
  const char* start = p;
  int depth = 0;
  const char* routeOpen = nullptr;
  const char* routeClose = nullptr;
  std::string mailbox, name, comment;
  auto addMailbox = [&](char c) {
    if (IsWs(c)) {
      if (!mailbox.empty() && !IsWs(mailbox.back())) mailbox.push_back(' ');
    } else {
      mailbox.push_back(c);
    }
  };
  bool mailboxQuoted = false;
  for (; *p; ++p) {
    char c = *p;
    if (depth == 0 && (c == ',' || (c == ';' && inGroup)) && !(routeOpen && !routeClose)) break;
    bool collecting = depth == 0 && (!routeOpen || routeClose);
    if (const int n = CharLen(cs, p); n > 1) {
      if (depth > 0) comment.append(p, size_t(n));
      else if (collecting) mailbox.append(p, size_t(n));
      p += n - 1;
      continue;
    }
    if (c == '\\' && p[1]) {
      // The character escaped is taken whole.
      const int n = CharLen(cs, p + 1);
      if (depth > 0) comment.append(p, size_t(n) + 1);
      else if (collecting) mailbox.append(p, size_t(n) + 1);
      p += n;
      continue;
    }
    if (c == '"' && depth == 0) {
      const char* q = p + 1;
      std::string inner;
      while (*q && *q != '"') {
        if (const int n = CharLen(cs, q); n > 1) {
          inner.append(q, size_t(n));
          q += n;
          continue;
        }
        if (*q == '\\' && q[1]) {
          const int n = CharLen(cs, q + 1);
          inner.append(q, size_t(n) + 1);
          q += n + 1;
          continue;
        }
        inner.push_back(*q++);
      }
      // In angle brackets a quote that never closes is no quoted string:
      // it would take the '>' and the rest of the list with it.
      if (!*q && routeOpen && !routeClose) continue;
      const char* after = *q ? q + 1 : q;
      bool keep = false;
      if (!routeOpen) {
        const char* lt = ahead.Lt(after);
        const char* comma = ahead.Comma(after);
        keep = !lt || (comma && comma < lt);
      }
      if (collecting) {
        if (keep) {
          mailbox.push_back('"');
          mailbox += inner;
          mailbox.push_back('"');
          mailboxQuoted = true;
        } else {
          mailbox += inner;
        }
      }
      p = after - 1;
      continue;
    }
    // Inside a route address a '(' is text: the mailbox is taken whole from
    // between the brackets, and a comment would hide the closing '>'.
    if (c == '(' && (depth > 0 || !routeOpen || routeClose)) {
      if (depth > 0) comment.push_back(c);
      ++depth;
      continue;
    }
    if (c == ')' && depth > 0) {
      if (--depth == 0) {
        std::string text = CleanComment(cs, comment);
        if (!text.empty()) {
          if (!name.empty()) name.push_back(' ');
          name += text;
        }
        comment.clear();
      } else {
        comment.push_back(c);
      }
      continue;
    }
    if (depth > 0) {
      comment.push_back(c);
      continue;
    }
    if (c == '<' && !routeOpen) {
      routeOpen = p;
      continue;
    }
    if (c == '>' && routeOpen && !routeClose) {
      routeClose = p;
      continue;
    }
    if (collecting) addMailbox(c);
  }
  const char* end = p;
  if (routeOpen) {
    std::string n = CleanPhrase(cs, start, routeOpen);
    if (routeClose) {
      std::string tail = CleanPhrase(cs, routeClose + 1, end);
      if (!tail.empty()) n += (n.empty() ? "" : " ") + tail;
    }
    std::string m = CleanPhrase(cs, routeOpen + 1, routeClose ? routeClose : end, true);
    if (quoteNames) Quote(cs, n, false);
    if (quoteMailboxes) Quote(cs, m, true);
    out.names.push_back(n);
    out.mailboxes.push_back(m);
    return end;
  }
  TrimRight(name);
  TrimRight(mailbox);
  // Bare words without a name are separate mailboxes.
  std::vector<std::string> boxes;
  size_t firstWs = mailbox.find(' ');
  size_t firstQuote = mailbox.find('"');
  if (name.empty() && firstWs != std::string::npos && !(mailboxQuoted && firstQuote < firstWs)) {
    size_t i = 0;
    while (i < mailbox.size()) {
      size_t j = mailbox.find(' ', i);
      if (j == std::string::npos) j = mailbox.size();
      if (j > i) boxes.push_back(mailbox.substr(i, j - i));
      i = j + 1;
    }
  } else {
    boxes.push_back(mailbox);
  }
  for (size_t k = 0; k < boxes.size(); ++k) {
    std::string n = k == 0 ? name : std::string();
    std::string m = boxes[k];
    if (quoteNames) Quote(cs, n, false);
    if (quoteMailboxes) Quote(cs, m, true);
    out.names.push_back(n);
    out.mailboxes.push_back(m);
  }
  return end;
}

// Where a group's member list starts ("Team: a@b.test, c@d.test;"): just
// past the ':' that ends a phrase at p, or null when p starts no group.
const char* GroupStart(int cs, const char* p) {
  bool phrase = false;
  while (*p) {
    const char c = *p;
    if (const int n = CharLen(cs, p); n > 1) {
      phrase = true;
      p += n;
    } else if (c == '"') {
      for (++p; *p && *p != '"'; p += CharLen(cs, p))
        if (*p == '\\' && p[1]) ++p;
      if (!*p) return nullptr;
      ++p;
      phrase = true;
    } else if (c == '(') {
      int depth = 0;
      for (; *p; p += CharLen(cs, p)) {
        if (*p == '\\' && p[1]) ++p;
        else if (*p == '(') ++depth;
        else if (*p == ')' && --depth == 0) break;
      }
      if (!*p) return nullptr;
      ++p;
    } else if (c == ':') {
      return phrase ? p + 1 : nullptr;
    } else if (std::strchr("<>@,;[]\\", c)) {
      return nullptr;
    } else {
      phrase = phrase || !IsWs(c);
      ++p;
    }
  }
  return nullptr;
}

int ParseList(int cs, const char* text, Parsed& out, bool quoteNames, bool quoteMailboxes, bool firstOnly) {
  if (!text) return -1;
  const char* p = text;
  Ahead ahead;
  ahead.cs = cs;
  // A group stands for its members: its name and the ';' that ends it are
  // left out, so the list reads as the addresses a message goes to.
  bool inGroup = false;
  auto skip = [&] {
    for (;;) {
      while (*p && (IsWs(*p) || *p == ',')) ++p;
      if (inGroup && *p == ';') {
        inGroup = false;
        ++p;
        continue;
      }
      if (const char* members = inGroup ? nullptr : GroupStart(cs, p)) {
        inGroup = true;
        p = members;
        continue;
      }
      return;
    }
  };
  skip();
  while (*p) {
    p = ParseOne(cs, p, out, quoteNames, quoteMailboxes, ahead, inGroup);
    if (firstOnly) break;
    skip();
  }
  if (firstOnly && out.names.size() > 1) {
    out.names.resize(1);
    out.mailboxes.resize(1);
  }
  for (auto* list : {&out.names, &out.mailboxes})
    for (std::string& s : *list)
      for (char& c : s)
        if (IsWs(c)) c = ' ';
  return static_cast<int>(out.names.size());
}

char* Packed(const std::vector<std::string>& list) {
  size_t total = 1;
  for (const std::string& s : list) total += s.size() + 1;
  char* buf = static_cast<char*>(std::malloc(total));
  if (!buf) return nullptr;
  char* o = buf;
  for (const std::string& s : list) {
    std::memcpy(o, s.c_str(), s.size() + 1);
    o += s.size() + 1;
  }
  *o = 0;
  return buf;
}

char* Joined(const std::vector<std::string>& list) {
  if (list.empty()) return nullptr;
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ", ";
    out += list[i];
  }
  return strdup(out.c_str());
}

// True when the mailbox, written alone, is read as this one mailbox again.
bool ReadsBackBare(int cs, const char* mailbox) {
  Parsed parsed;
  return ParseList(cs, mailbox, parsed, true, true, false) == 1 && parsed.names[0].empty() &&
         parsed.mailboxes[0] == mailbox;
}

// One address read alone, quoted as a list's are; false unless the text is
// exactly one address.
bool ReadOne(int cs, const std::string& text, std::string* name, std::string* mailbox) {
  Parsed parsed;
  if (ParseList(cs, text.c_str(), parsed, true, true, false) != 1) return false;
  *name = parsed.names[0];
  *mailbox = parsed.mailboxes[0];
  return true;
}

// Whether a joined address reads back as the same join, also with more of
// a list after it: nothing in it (an open quote, comment or bracket, a last
// backslash) reaches past its end to take the comma and what follows.
bool Stands(int cs, const std::string& joined) {
  std::string name, mailbox;
  if (!ReadOne(cs, joined, &name, &mailbox) || JoinOnce(cs, name, mailbox) != joined) return false;
  Parsed twice;
  const std::string list = joined + "," + joined;
  return ParseList(cs, list.c_str(), twice, true, true, false) == 2 && twice.names[0] == name &&
         twice.names[1] == name && twice.mailboxes[0] == mailbox && twice.mailboxes[1] == mailbox;
}

// The text joined, read and joined again until it stands; "" when a few
// rounds do not get there.
std::string Settle(int cs, std::string joined) {
  for (int round = 0; round < 4 && !joined.empty(); ++round) {
    if (Stands(cs, joined)) return joined;
    std::string name, mailbox;
    if (!ReadOne(cs, joined, &name, &mailbox)) break;
    joined = JoinOnce(cs, name, mailbox);
  }
  return {};
}

// A quoted string of the text with every quote and backslash escaped,
// multibyte characters stepped whole.
std::string Escaped(int cs, const std::string& text) {
  std::string out = "\"";
  const char* const end = text.data() + text.size();
  for (const char* p = text.data(); p < end;) {
    const int n = CharLenIn(cs, p, end);
    if (n == 1 && (*p == '"' || *p == '\\')) out.push_back('\\');
    out.append(p, size_t(n));
    p += n;
  }
  out.push_back('"');
  return out;
}

// A row of a composition is joined, merged with the others by commas and
// read back: its join must read as itself. Text that is not quite an address
// (an unclosed quote in angle brackets, a mailbox ending in a backslash)
// settles in a round or two; what still moves is written as quoted strings,
// and, that failing too, without its name.
std::string SettledJoin(int cs, const char* name, const char* mailbox) {
  const std::string n = name ? name : "", m = mailbox;
  std::string joined = Settle(cs, JoinOnce(cs, n, m));
  if (joined.empty() && !n.empty()) joined = Settle(cs, Escaped(cs, n) + " <" + Escaped(cs, m) + ">");
  if (joined.empty()) joined = Settle(cs, Escaped(cs, m));
  return joined;
}

MSG_OwnAddressTest gOwnAddress = nullptr;
}  // namespace

int MSG_SplitAddressList(const char* text, char** names, char** mailboxes) {
  return MSG_SplitAddressListInCharset(DefaultCharset(), text, names, mailboxes);
}

int MSG_SplitAddressListInCharset(int cs, const char* text, char** names, char** mailboxes) {
  if (names) *names = nullptr;
  if (mailboxes) *mailboxes = nullptr;
  Parsed parsed;
  int n = ParseList(cs, text, parsed, true, true, false);
  if (n <= 0) return n;
  if (names && !(*names = Packed(parsed.names))) return -207;
  if (mailboxes && !(*mailboxes = Packed(parsed.mailboxes))) {
    if (names) {
      std::free(*names);
      *names = nullptr;
    }
    return -207;
  }
  return n;
}

int MSG_UnquoteAddressPart(const char* text, char** copy) {
  return MSG_UnquoteAddressPartInCharset(DefaultCharset(), text, copy);
}

int MSG_UnquoteAddressPartInCharset(int cs, const char* text, char** copy) {
  if (!text || !copy) return 0;
  std::string out;
  if (text[0] != '"') {
    out = text;
  } else {
    for (const char* p = text + 1; *p; ++p) {
      if (const int n = CharLen(cs, p); n > 1) {
        out.append(p, size_t(n));
        p += n - 1;
        continue;
      }
      if (*p == '\\' || *p == '"') {
        if (p[1]) {
          const int n = CharLen(cs, p + 1);
          out.append(p + 1, size_t(n));
          p += n;
        }
        continue;
      }
      out.push_back(*p);
    }
  }
  *copy = strdup(out.c_str());
  return *copy ? 0 : -1;
}

char* MSG_AddressListMailboxes(const char* text) { return MSG_AddressListMailboxesInCharset(DefaultCharset(), text); }

char* MSG_AddressListMailboxesInCharset(int cs, const char* text) {
  Parsed parsed;
  if (ParseList(cs, text, parsed, false, true, false) <= 0) return nullptr;
  return Joined(parsed.mailboxes);
}

char* MSG_AddressListNames(const char* text) { return MSG_AddressListNamesInCharset(DefaultCharset(), text); }

char* MSG_AddressListNamesInCharset(int cs, const char* text) {
  Parsed parsed;
  if (ParseList(cs, text, parsed, false, false, false) <= 0) return nullptr;
  std::vector<std::string> shown;
  for (size_t i = 0; i < parsed.names.size(); ++i)
    shown.push_back(parsed.names[i].empty() ? parsed.mailboxes[i] : parsed.names[i]);
  return Joined(shown);
}

char* MSG_FirstAddressName(const char* text) { return MSG_FirstAddressNameInCharset(DefaultCharset(), text); }

char* MSG_FirstAddressNameInCharset(int cs, const char* text) {
  Parsed parsed;
  if (ParseList(cs, text, parsed, false, false, true) <= 0) return nullptr;
  return strdup(parsed.names[0].empty() ? parsed.mailboxes[0].c_str() : parsed.names[0].c_str());
}

namespace {

char* FormatIn(int cs, const char* names, const char* mailboxes, int count, bool fold) {
  std::string out;
  int column = 10;
  const char* n = names;
  const char* m = mailboxes;
  for (int i = 0; i < count; ++i) {
    size_t nl = n ? std::strlen(n) : 0, ml = m ? std::strlen(m) : 0;
    if (i > 0) {
      out += ", ";
      if (fold && column + static_cast<int>(nl + ml) + (i == count - 1 ? 3 : 5) > 76) {
        out.pop_back();
        out += "\r\n\t";
        column = 8;
      }
    }
    size_t before = out.size();
    if (nl || (m && !ReadsBackBare(cs, m))) {
      // A mailbox that would not read back as itself keeps its brackets
      // even without a name: bare, the comma between the hops of a source
      // route would split it in two, a colon would read as a group.
      out.append(n ? n : "", nl);
      out += nl ? " <" : "<";
      out.append(m ? m : "", ml);
      out += ">";
    } else {
      out.append(m ? m : "", ml);
    }
    column += static_cast<int>(out.size() - before);
    if (n) n += nl + 1;
    if (m) m += ml + 1;
  }
  return strdup(out.c_str());
}

// The list written and read back until it reads as written. Text that is
// not quite an address list (an unclosed quote, comment or bracket) can read
// differently once written; a few more rounds settle it, so that writing a
// list a second time changes nothing and a list sent reads as the one shown.
char* Settled(int cs, char* written, bool fold) {
  for (int round = 0; written && round < 8; ++round) {
    char* names = nullptr;
    char* mailboxes = nullptr;
    const int n = MSG_SplitAddressListInCharset(cs, written, &names, &mailboxes);
    if (n < 0) break;
    char* again = FormatIn(cs, names, mailboxes, n, fold);
    std::free(names);
    std::free(mailboxes);
    if (!again) break;
    const bool same = std::strcmp(again, written) == 0;
    std::free(written);
    written = again;
    if (same) return written;
  }
  if (!written) return nullptr;
  // Still moving: keep the addresses that each read back as written, and
  // leave out what no address list can hold.
  Parsed parsed;
  ParseList(cs, written, parsed, true, true, false);
  std::vector<std::string> names, boxes;
  for (size_t i = 0; i < parsed.names.size(); ++i) {
    const std::string one =
        parsed.names[i].empty() ? parsed.mailboxes[i] : parsed.names[i] + " <" + parsed.mailboxes[i] + ">";
    Parsed back;
    if (ParseList(cs, one.c_str(), back, true, true, false) == 1 && back.names[0] == parsed.names[i] &&
        back.mailboxes[0] == parsed.mailboxes[i]) {
      names.push_back(parsed.names[i]);
      boxes.push_back(parsed.mailboxes[i]);
    }
  }
  std::free(written);
  char* packedNames = Packed(names);
  char* packedBoxes = Packed(boxes);
  char* out = packedNames && packedBoxes ? FormatIn(cs, packedNames, packedBoxes, static_cast<int>(boxes.size()), fold)
                                         : nullptr;
  std::free(packedNames);
  std::free(packedBoxes);
  return out;
}

}  // namespace

char* MSG_FormatAddressList(const char* names, const char* mailboxes, int count, bool fold) {
  return FormatIn(DefaultCharset(), names, mailboxes, count, fold);
}

char* MSG_ReformatAddressList(const char* text) { return MSG_ReformatAddressListInCharset(DefaultCharset(), text); }

char* MSG_ReformatAddressListInCharset(int cs, const char* text) {
  char* names = nullptr;
  char* mailboxes = nullptr;
  int n = MSG_SplitAddressListInCharset(cs, text, &names, &mailboxes);
  if (n < 0) return nullptr;
  char* out = FormatIn(cs, names, mailboxes, n, true);
  std::free(names);
  std::free(mailboxes);
  return Settled(cs, out, true);
}

void MSG_SetOwnAddressTest(MSG_OwnAddressTest test) { gOwnAddress = test; }

char* MSG_DropDuplicateAddresses(const char* text, const char* other, bool dropOwn) {
  return MSG_DropDuplicateAddressesInCharset(DefaultCharset(), text, other, dropOwn);
}

char* MSG_DropDuplicateAddressesInCharset(int cs, const char* text, const char* other, bool dropOwn) {
  if (!text) return nullptr;
  // The addresses as they read once written, so that the duplicates dropped
  // are those of the list that goes out.
  char* settled = MSG_ReformatAddressListInCharset(cs, text);
  if (!settled) return nullptr;
  Parsed parsed;
  ParseList(cs, settled, parsed, true, true, false);
  std::free(settled);
  Parsed others;
  if (other) ParseList(cs, other, others, false, true, false);
  // Mailboxes seen so far, ignoring ASCII case: the other list's and the
  // kept ones. A trail byte is no letter: two characters differing there
  // stay apart.
  auto folded = [cs](std::string s) {
    for (size_t i = 0; i < s.size(); i += size_t(CharLen(cs, s.c_str() + i)))
      if (s[i] >= 'A' && s[i] <= 'Z') s[i] = static_cast<char>(s[i] - 'A' + 'a');
    return s;
  };
  std::unordered_set<std::string> seen;
  for (const std::string& o : others.mailboxes) seen.insert(folded(o));
  std::vector<std::string> keptNames, keptBoxes;
  for (size_t i = 0; i < parsed.mailboxes.size(); ++i) {
    const std::string& box = parsed.mailboxes[i];
    std::string key = folded(box);
    if (seen.count(key)) continue;
    if (dropOwn && gOwnAddress && gOwnAddress(box.c_str())) continue;
    seen.insert(std::move(key));
    keptNames.push_back(parsed.names[i]);
    keptBoxes.push_back(box);
  }
  char* names = Packed(keptNames);
  char* boxes = Packed(keptBoxes);
  char* out = names && boxes ? FormatIn(cs, names, boxes, static_cast<int>(keptBoxes.size()), false) : nullptr;
  std::free(names);
  std::free(boxes);
  return Settled(cs, out, false);
}

char* MSG_DecodeAddressHeader(const char* text, int charset) {
  char* whole = I18N_DecodeHeaderText(text, charset, false);
  if (!whole) return nullptr;
  // A name whose encoded text holds a comma ("Doe, John") would read as
  // more addresses once decoded as one text.
  if (MSG_SplitAddressListInCharset(charset, whole, nullptr, nullptr) <= MSG_SplitAddressList(text, nullptr, nullptr))
    return whole;
  std::free(whole);
  char* names = nullptr;
  char* mailboxes = nullptr;
  const int n = MSG_SplitAddressList(text, &names, &mailboxes);
  if (n < 0) return nullptr;
  std::string out;
  const char* name = names;
  const char* box = mailboxes;
  for (int i = 0; i < n; ++i) {
    char* bare = nullptr;
    if (MSG_UnquoteAddressPart(name, &bare) != 0) break;
    char* decoded = *bare ? I18N_DecodeHeaderText(bare, charset, false) : nullptr;
    if (char* joined = MSG_JoinNameAndMailboxInCharset(charset, decoded ? decoded : bare, box)) {
      out += (out.empty() ? "" : ", ") + std::string(joined);
      std::free(joined);
    }
    std::free(decoded);
    std::free(bare);
    name += std::strlen(name) + 1;
    box += std::strlen(box) + 1;
  }
  std::free(names);
  std::free(mailboxes);
  return strdup(out.c_str());
}

char* MSG_MakeMailtoUrl(const char* address) {
  std::string url = std::string("mailto:") + (address ? address : "");
  return strdup(url.c_str());
}

char* MSG_MakeNewsUrl(const char* prefix, const char* group) {
  std::string url = std::string(prefix ? prefix : "news:") + (group ? group : "");
  return strdup(url.c_str());
}

// --- the user's own address and the form checks -------------------------------

#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/viewcontext.h"

char* MSG_OwnFullAddress() { return MSG_JoinNameAndMailbox(FE_IdentityFullName(), FE_IdentityEmail()); }

int MSG_CheckAddressForm(ViewContext* context, const char* address) {
  bool validate = true;
  if (PREF_ReadBool("mail.identity.validate_addr", &validate) == 0 && !validate) return 0;
  const char* a = address ? address : "";
  while (*a && IsWs(*a)) ++a;
  if (!*a) {
    FE_ShowAlert(context, FE_MessageText(kMsgNoEmailAddress));
    return -1;
  }
  const char* at = strrchr(a, '@');
  if (at && strchr(at, '.')) return 0;
  const int id = at ? -424 : -423;
  const char* format = FE_MessageText(id);
  size_t size = strlen(format) + strlen(a) + 1;
  char* text = static_cast<char*>(std::malloc(size));
  if (!text) return -207;
  std::snprintf(text, size, format, a);
  FE_ShowAlert(context, text);
  std::free(text);
  return -1;
}

int MSG_CheckSignatureForm(ViewContext* context, const char* signature) {
  if (!signature) return 0;
  int lines = 0;
  size_t longest = 0, current = 0;
  const char* p = signature;
  while (*p) {
    if (*p == '\n' || *p == '\r') {
      ++lines;
      if (current > longest) longest = current;
      current = 0;
      if ((p[0] == '\r' && p[1] == '\n') || (p[0] == '\n' && p[1] == '\r')) ++p;
    } else {
      ++current;
    }
    ++p;
  }
  if (current > 0) {
    ++lines;
    if (current > longest) longest = current;
  }
  if (signature[0] == '-' && signature[1] == '-' &&
      (signature[2] == '\n' || signature[2] == '\r' || signature[2] == ' '))
    --lines;
  if (lines < 5 && longest < 80) return 0;
  const int id = lines < 5 ? -280 : -279;
  FE_ShowAlert(context, FE_MessageText(id));
  return id;
}

// --- header pairs -----------------------------------------------------------

int MSG_MergeHeaderPairs(const MSG_HeaderEntry* pairs, int count, MSG_HeaderEntry** out) {
  static const uint32_t kOrder[6] = {4, 2, 8, 16, 64, 128};
  *out = nullptr;
  std::vector<std::string> merged(6);
  std::vector<bool> present(6, false);
  for (int i = 0; pairs && i < count; i++) {
    for (int k = 0; k < 6; k++) {
      if (pairs[i].header != kOrder[k]) continue;
      const char* text = pairs[i].text ? pairs[i].text : "";
      if (!*text) break;
      if (present[k]) merged[k] += ',';
      merged[k] += text;
      present[k] = true;
      break;
    }
  }
  int n = 0;
  for (int k = 0; k < 6; k++) n += present[k] ? 1 : 0;
  if (n == 0) return 0;
  auto* array = static_cast<MSG_HeaderEntry*>(std::calloc(size_t(n), sizeof(MSG_HeaderEntry)));
  if (!array) return -1;
  int j = 0;
  for (int k = 0; k < 6; k++) {
    if (!present[k]) continue;
    array[j].header = kOrder[k];
    array[j].text = strdup(merged[k].c_str());
    if (!array[j].text) {
      MSG_FreeHeaderEntries(array, j);
      return -1;
    }
    j++;
  }
  *out = array;
  return n;
}

void MSG_FreeHeaderEntries(MSG_HeaderEntry* pairs, int count) {
  if (!pairs) return;
  for (int i = 0; i < count; i++) std::free(pairs[i].text);
  std::free(pairs);
}
