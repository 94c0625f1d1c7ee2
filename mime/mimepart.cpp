// Part addresses ("0" the root, then dotted 1-based child positions), part
// queries in message URLs, and the display options a message URL carries.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "mime/mimeobj.h"

// Names the parts of a parsed message by their place in the tree, finds them again by that name,
// and carries the name in message URLs. MIME_PartAddress climbs from an object to the root,
// putting the 1-based position at each level in front of what it has, so the second child of the
// root's third child is "3.2". MIME_FindPart goes down the tree comparing addresses made the same
// way, and the content type and file name queries build on it. Returned strings are malloc'ed for
// the caller to free; null means no answer.
char* MIME_PartAddress(MimeObject* obj) {
  if (!obj) return nullptr;
  std::string address;
  for (MimeObject* o = obj; o->parent; o = o->parent) {
    auto* parent = static_cast<MimeContainer*>(o->parent);
    int32_t k = 0;
    while (k < parent->child_count && parent->children[k] != o) ++k;
    // An object that its parent does not list has no position, so the whole address fails.
    if (k == parent->child_count) return nullptr;
    std::string position = std::to_string(k + 1);
    address = address.empty() ? position : position + "." + address;
  }
  return strdup(address.empty() ? "0" : address.c_str());
}

// Replaces the part value or, with nest, extends it: "?id=5&part=2" with address "3" becomes
// "?id=5&part=3", or "?id=5&part=2.3" when nested. A URL without a part query gets one appended.
char* MIME_PartUrl(const char* url, const char* address, bool nest) {
  if (!url || !address) return nullptr;
  std::string u(url);
  bool query = false;
  size_t valueStart = std::string::npos;
  for (size_t i = 0; i < u.size(); ++i) {
    if (u[i] == '?') {
      if (strncasecmp(u.c_str() + i, "?part=", 6) == 0) {
        valueStart = i + 6;
        break;
      }
      // Only after a ? does "&part=" count as a query; before one it is ordinary path text.
      query = true;
    } else if (query && strncasecmp(u.c_str() + i, "&part=", 6) == 0) {
      valueStart = i + 6;
      break;
    }
  }
  std::string result;
  if (valueStart == std::string::npos) {
    result = u + (query ? "&part=" : "?part=") + address;
  } else {
    // The value stops at the next & or ?, so later queries survive the change.
    size_t valueEnd = u.find_first_of("&?", valueStart);
    if (valueEnd == std::string::npos) valueEnd = u.size();
    if (nest) result = u.substr(0, valueEnd) + "." + address + u.substr(valueEnd);
    else result = u.substr(0, valueStart) + address + u.substr(valueEnd);
  }
  size_t n = result.size();
  // Address "0" means the root, so a closing "part=0" goes together with its separator: "x?part=0"
  // becomes "x".
  if (n >= 7 && result.compare(n - 6, 6, "part=0") == 0 && (result[n - 7] == '?' || result[n - 7] == '&'))
    result.resize(n - 7);
  return strdup(result.c_str());
}

char* MIME_ImapPartUrl(const char* url, const char* imapPart, const char* address) {
  if (!url || !imapPart || !address) return nullptr;
  std::string u(url);
  // An earlier section is cut off with all that follows it, so applying this twice does not stack
  // sections.
  size_t cut = u.find("/;section=");
  if (cut != std::string::npos) u.resize(cut);
  return strdup((u + "/;section=" + imapPart + "&part=" + address).c_str());
}

char* MIME_ImapPartOf(MimeObject* obj) {
  return obj ? MimeHeaderSet_Lookup(obj->headers, "X-Vellumo-IMAP-Part", false, false) : nullptr;
}

MimeObject* MIME_FindPart(const char* address, MimeObject* root) {
  if (!root) return nullptr;
  // An empty or null address means the top of the tree and matches only an object without a
  // parent.
  if (!address || !*address) {
    if (!root->parent) return root;
  } else {
    char* own = MIME_PartAddress(root);
    bool match = own && strcmp(own, address) == 0;
    free(own);
    if (match) return root;
  }
  if (MIME_IsA(root, &mimeContainerClass)) {
    auto* c = static_cast<MimeContainer*>(root);
    for (int32_t k = 0; k < c->child_count; ++k)
      if (MimeObject* found = MIME_FindPart(address, c->children[k])) return found;
  }
  return nullptr;
}

char* MIME_PartContentType(const char* address, MimeObject* root) {
  MimeObject* part = MIME_FindPart(address, root);
  return part ? MimeHeaderSet_Lookup(part->headers, "Content-Type", true, false) : nullptr;
}

char* MIME_PartFileName(const char* address, MimeObject* root) {
  MimeObject* part = MIME_FindPart(address, root);
  if (!part) return nullptr;
  char* name = MimeHeaderSet_FileName(part->headers);
  // Either half of an AppleDouble pair may lack a name. A child falls back to its wrapper's
  // headers; a wrapper asks its second child, then its first.
  if (!name && part->parent && MIME_IsA(part->parent, &mimeMultipartAppleDoubleClass) && part->parent->headers)
    name = MimeHeaderSet_FileName(part->parent->headers);
  if (!name && MIME_IsA(part, &mimeMultipartAppleDoubleClass)) {
    auto* c = static_cast<MimeContainer*>(part);
    if (c->child_count > 1) name = MimeHeaderSet_FileName(c->children[1]->headers);
    if (!name && c->child_count > 0) name = MimeHeaderSet_FileName(c->children[0]->headers);
  }
  if (name) {
    char* encoding = MimeHeaderSet_Lookup(part->headers, "Content-Transfer-Encoding", true, false);
    if (encoding && strcasecmp(encoding, "x-uuencode") == 0) {
      // Decoded data should not keep the encoding's suffix: "photo.gif.uue" becomes "photo.gif".
      // The n > s test keeps a name that is nothing but the suffix.
      size_t n = strlen(name);
      for (const char* suffix : {".uu", ".uue"}) {
        size_t s = strlen(suffix);
        if (n > s && strcasecmp(name + n - s, suffix) == 0) {
          name[n - s] = '\0';
          break;
        }
      }
    }
    free(encoding);
  }
  return name;
}

int MIME_ParseUrlOptions(const char* url, MimeViewOptions* o) {
  if (!url || !o) return 0;
  const char* q = strrchr(url, '?');
  if (!q) return 0;
  std::string list(q + 1);
  size_t at = 0;
  // Names and values may be shortened to any non-empty prefix, in any case, so "h=a" reads as
  // "headers=all". An empty string matches nothing.
  auto prefixOf = [](const std::string& given, const char* word) {
    return !given.empty() && given.size() <= strlen(word) && strncasecmp(given.c_str(), word, given.size()) == 0;
  };
  while (at <= list.size()) {
    size_t end = list.find('&', at);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(at, end - at);
    at = end + 1;
    size_t eq = item.find('=');
    std::string name = item.substr(0, eq);
    bool hasValue = eq != std::string::npos && eq + 1 < item.size();
    std::string value = hasValue ? item.substr(eq + 1) : "";
    if (prefixOf(name, "headers")) {
      if (prefixOf(value, "all")) o->header_mode = 0;
      else if (prefixOf(value, "some")) o->header_mode = 1;
      else if (prefixOf(value, "micro")) o->header_mode = 3;
      else if (prefixOf(value, "cite") || prefixOf(value, "citation")) o->header_mode = 5;
    } else if (prefixOf(name, "part")) {
      // A later part item replaces an earlier one, and one without a value clears it.
      free(o->part_wanted);
      o->part_wanted = nullptr;
      if (hasValue && !(o->part_wanted = strdup(value.c_str()))) return -207;
    } else if (prefixOf(name, "rot13")) {
      o->rot13 = !hasValue || prefixOf(value, "true");
    } else if (prefixOf(name, "inline")) {
      o->attachments_as_links = !(!hasValue || prefixOf(value, "true"));
    }
    if (end == list.size()) break;
  }
  if (o->part_wanted && !strchr(o->part_wanted, '.')) {
    std::string p = o->part_wanted;
    // Addresses without a dot are taken below the root's first child: "0" and "1" become "1", "2"
    // becomes "1.2". Dotted ones stay as given.
    std::string full = p == "0" ? "1" : p == "1" ? "1" : "1." + p;
    char* copy = strdup(full.c_str());
    if (!copy) return -207;
    free(o->part_wanted);
    o->part_wanted = copy;
  }
  return 0;
}
