// Quoting of address parts and the route form of an address.
#include "mail/store/msgaddr.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
bool IsSpecial(unsigned char c, bool mailbox, bool beforeAt) {
  if (std::strchr(";$()<>@,", c) && c) return true;
  if (c >= 127) return true;
  if (mailbox && beforeAt && (c == '[' || c == ']')) return true;
  if (mailbox && c == ' ') return true;
  if (!mailbox && (c == '.' || c == '!' || c == '$' || c == '%')) return true;
  return false;
}
}  // namespace

int32_t MSG_QuoteIfNeeded(char* buffer, int32_t length, bool isMailbox) {
  if (!buffer || length <= 0) return length;
  if (length >= 2 && buffer[0] == '"' && buffer[length - 1] == '"') return length;
  int32_t start = 0;
  if (isMailbox && buffer[0] == '@') {
    int32_t i = 0;
    while (i < length && (std::isalnum(static_cast<unsigned char>(buffer[i])) || buffer[i] == '@' || buffer[i] == '.'))
      ++i;
    if (i < length && buffer[i] == ':') start = i + 1;
  }
  int32_t at = -1;
  bool quotedLocal = false, inQuote = false;
  int32_t specials = 0, escapes = 0;
  for (int32_t i = start; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(buffer[i]);
    if (c == 0) return length;
    if (isMailbox && at < 0 && !inQuote && c == '@') {
      at = i;
      // A local part that is a quoted string already: its quotes do not count.
      if (buffer[start] == '"' && i - 1 > start && buffer[i - 1] == '"' && buffer[i - 2] != '\\') {
        quotedLocal = true;
        specials = 0;
        escapes = 0;
      }
      if (!quotedLocal) ++specials;  // '@' itself is a special only in names
      continue;
    }
    if (c == '"') {
      if (!(quotedLocal && at < 0)) ++escapes;
      inQuote = !inQuote;
    } else if (c == '\\') {
      if (i + 1 < length && (buffer[i + 1] == '\\' || buffer[i + 1] == '"'))
        ++i;
      else
        ++escapes;
    } else if (IsSpecial(c, isMailbox, at < 0)) {
      ++specials;
    }
  }
  if (isMailbox && at >= 0 && !quotedLocal) --specials;  // the separating '@'
  if (specials <= 0 && escapes == 0) return length;
  std::string out;
  out.reserve(length * 2 + 3);
  out.append(buffer, start);
  bool closeAtAt = isMailbox && at >= 0 && !(quotedLocal && specials > 0);
  out.push_back('"');
  for (int32_t i = start; i < length; ++i) {
    char c = buffer[i];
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

char* MSG_JoinNameAndMailbox(const char* name, const char* mailbox) {
  if (!mailbox || !*mailbox) return nullptr;
  std::size_t nl = name ? std::strlen(name) : 0, ml = std::strlen(mailbox);
  char* qn = static_cast<char*>(std::malloc(nl * 2 + 3));
  char* qm = static_cast<char*>(std::malloc(ml * 2 + 3));
  char* out = nullptr;
  if (qn && qm) {
    std::memcpy(qn, name ? name : "", nl + 1);
    std::memcpy(qm, mailbox, ml + 1);
    int32_t n = nl ? MSG_QuoteIfNeeded(qn, static_cast<int32_t>(nl), false) : 0;
    int32_t m = MSG_QuoteIfNeeded(qm, static_cast<int32_t>(ml), true);
    out = static_cast<char*>(std::malloc(n + m + 4));
    if (out) {
      if (n)
        std::snprintf(out, n + m + 4, "%.*s <%.*s>", n, qn, m, qm);
      else
        std::snprintf(out, m + 1, "%.*s", m, qm);
    }
  }
  std::free(qn);
  std::free(qm);
  return out;
}
