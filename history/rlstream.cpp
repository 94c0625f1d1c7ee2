// The "RL" stream: a related-links server's answer cut into tags, which
// become the context's items. Text between tags is not read.
#include "history/rlstream.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "history/rlint.h"
#include "net/neturl.h"
#include "net/neturlutil.h"

namespace {

constexpr unsigned kWriteReady = 1024;
// Pairs after the fifth are not read, so an attribute the server puts sixth counts as missing.
constexpr int kMaxAttributes = 5;
constexpr XPMessageId kDetailedList = 15461;

struct StreamData {
  RL_Context* context;
  URLRecord* record;
};

// The context the data is for, or null when the load is no longer its
// pending one.
RL_Context* Owner(const StreamData* d) {
  // The order matters: the context may have been freed while the load ran, so its pending field is
  // read only after the live check. The record is compared by address and not read.
  return RL_ContextIsLive(d->context) && d->context->pending == d->record ? d->context : nullptr;
}

struct Attributes {
  std::string names[kMaxAttributes];
  std::string values[kMaxAttributes];
  int count = 0;
  // The first of two equal names wins. The pointer leads into this struct and lasts no longer than
  // it does.
  const std::string* Find(const char* name) const {
    for (int i = 0; i < count; ++i)
      if (names[i] == name) return &values[i];
    return nullptr;
  }
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Pairs of a name, "=" and a double-quoted value after the tag's name.
Attributes ReadAttributes(const std::string& tag) {
  // For a tag held as <child href="a" name="B" this gives href with a and name with B. Reading
  // stops at the first thing that is not a well-formed pair, such as x=y without quotes or a blank
  // beside the equals sign; the pairs found before it are kept.
  Attributes a;
  size_t at = 1;
  while (at < tag.size() && !IsBlank(tag[at])) ++at;
  while (a.count < kMaxAttributes) {
    while (at < tag.size() && IsBlank(tag[at])) ++at;
    const size_t nameStart = at;
    while (at < tag.size() && tag[at] != '=' && !IsBlank(tag[at])) ++at;
    if (at == nameStart || at + 1 >= tag.size() || tag[at] != '=' || tag[at + 1] != '"') break;
    const size_t valueStart = at + 2;
    const size_t valueEnd = tag.find('"', valueStart);
    if (valueEnd == std::string::npos) break;
    a.names[a.count] = tag.substr(nameStart, at - nameStart);
    a.values[a.count] = tag.substr(valueStart, valueEnd - valueStart);
    ++a.count;
    at = valueEnd + 1;
  }
  return a;
}

// The ranges give one to four bytes. For example 0x20AC is below 0x10000 and becomes E2 82 AC.
// DecodeEntities has already replaced surrogates and values above 0x10FFFF.
void AppendUTF8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Character references in a label, as UTF-8; an unknown one stays as it is.
std::string DecodeEntities(const std::string& text) {
  static const struct {
    const char* name;
    uint32_t code;
  } kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0}};
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A semicolon more than ten characters after the ampersand is taken as plain text. The limit
    // also keeps a number to at most eight decimal or seven hex digits, which fits 32 bits.
    const size_t semi = text[i] == '&' ? text.find(';', i + 1) : std::string::npos;
    if (semi == std::string::npos || semi - i > 10) {
      out += text[i];
      continue;
    }
    const std::string ref = text.substr(i + 1, semi - i - 1);
    uint32_t code = 0;
    bool known = false;
    if (ref.size() > 1 && ref[0] == '#') {
      const bool hex = ref[1] == 'x' || ref[1] == 'X';
      const std::string digits = ref.substr(hex ? 2 : 1);
      known = !digits.empty() &&
              digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") == std::string::npos;
      if (known) {
        code = static_cast<uint32_t>(strtoul(digits.c_str(), nullptr, hex ? 16 : 10));
        // Zero would cut the C string short, and surrogates or values past the Unicode range have
        // no valid UTF-8 form, so the replacement character stands in for them.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
      }
    } else {
      for (const auto& n : kNamed)
        if (ref == n.name) {
          code = n.code;
          known = true;
        }
    }
    if (!known) {
      out += text[i];
      continue;
    }
    AppendUTF8(out, code);
    // Moves to the semicolon, and the loop's step then passes it. Decoded text is not scanned
    // again, so "&amp;lt;" gives "&lt;" and not "<".
    i = semi;
  }
  return out;
}

// Null for label or address means the item has none, while a failed copy gives up the whole item.
// RL_NewNode makes each node a link, so the real kind is set afterwards.
RLNode* MakeItem(uint8_t kind, const std::string* label, const std::string* address) {
  char* name = label ? strdup(label->c_str()) : nullptr;
  char* where = address ? strdup(address->c_str()) : nullptr;
  if ((label && !name) || (address && !where)) {
    free(name);
    free(where);
    return nullptr;
  }
  RLNode* item = RL_NewNode(name, where);
  if (!item) {
    free(name);
    free(where);
    return nullptr;
  }
  item->kind = kind;
  return item;
}

// At the end of the current topic's children, or of the top list.
bool Append(RL_Context* context, RLNode* item) {
  if (!item) return false;
  // A non-zero depth means that slot depth - 1 holds an open topic already in the tree. Walking to
  // the end of the list keeps the server's order.
  RLNode** link = context->depth ? &context->topics[context->depth - 1]->children : &context->items;
  while (*link) link = &(*link)->next;
  *link = item;
  // Stops at 255 because the field is 8 bits wide: wrapping to 0 would look like an empty answer
  // when the closing RelatedLinks tag arrives.
  if (context->itemsAdded < 255) ++context->itemsAdded;
  return true;
}

// The "Detailed List..." address: the page without a user, a password or a
// query.
std::string DetailsAddress(RL_Context* context) {
  std::string page = RL_PagePart(context, context->pageAddress);
  size_t slash = page.find('/');
  size_t at = page.rfind('@', slash == std::string::npos ? std::string::npos : slash);
  if (at != std::string::npos && (slash == std::string::npos || at < slash)) page.erase(0, at + 1);
  size_t query = page.find('?');
  if (query != std::string::npos) page.resize(query);
  return RL_Config().detailsProvider + page;
}

bool StartsWith(const std::string& text, size_t at, const char* name) {
  // compare throws if the position is past the end. A tag holds at least its "<", so position 1 is
  // fine, and position 2 is used only after tag[1] was seen to be "/". Longer names with the same
  // beginning match too.
  return text.compare(at, strlen(name), name) == 0;
}

void HandleTag(RL_Context* context, const std::string& tag) {
  // Menu items are added only while the request is under way. The server change and the about-page
  // entries below do not depend on this.
  const bool adding = context->state == RL_REQUESTING;
  const bool closing = tag.size() > 1 && tag[1] == '/';
  if (closing && StartsWith(tag, 2, "RelatedLinks")) {
    if (!adding || !context->itemsAdded || RL_Config().detailsProvider.empty()) return;
    const std::string address = DetailsAddress(context);
    // The address and its NUL must fit the request size, so 299 characters is the longest that
    // passes; a longer one leaves out the separator as well.
    if (address.size() >= kRLRequestBytes) return;
    char* label = RL_MessageTextUTF8(kDetailedList);
    if (!label) return;
    const std::string text = label;
    free(label);
    Append(context, MakeItem(RL_SEPARATOR, nullptr, nullptr));
    Append(context, MakeItem(RL_DETAILS, &text, &address));
    return;
  }
  if (closing && StartsWith(tag, 2, "Topic")) {
    // Unwinds the uncounted levels first. With three slots in use and a fourth topic open, the
    // first closing tag brings deeperTopics from 1 to 0, and only the second brings depth from 3
    // to 2.
    if (context->deeperTopics) --context->deeperTopics;
    else if (context->depth) --context->depth;
    return;
  }
  if (tag.size() > 1 && tag[1] == '?') {
    const Attributes a = ReadAttributes(tag);
    const std::string* server = a.Find("relatedLinksServer");
    // The answer may move later requests only to another web server.
    const int kind = server ? NET_SchemeKind(server->c_str()) : 0;
    if (server && (kind == URL_HTTP || kind == URL_HTTPS)) RL_Config().provider = *server;
    return;
  }
  if (StartsWith(tag, 1, "aboutPage")) {
    const Attributes a = ReadAttributes(tag);
    const std::string* href = a.Find("href");
    if (!href || context->requestPart.empty()) return;
    std::string rest = href->compare(0, 5, "http:") == 0 ? (href->size() > 7 ? href->substr(7) : "") : *href;
    const size_t slash = rest.find('/');
    const std::string host = rest.substr(0, slash);
    const std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
    RL_AddAboutPage(host, path, context->requestPart);
    return;
  }
  if (StartsWith(tag, 1, "child")) {
    if (!adding) return;
    const Attributes a = ReadAttributes(tag);
    const std::string* kind = a.Find("instanceOf");
    if (kind && *kind == "Separator") {
      Append(context, MakeItem(RL_SEPARATOR, nullptr, nullptr));
      return;
    }
    const std::string* href = a.Find("href");
    const std::string* name = a.Find("name");
    // A script address in a menu would run in whatever window chose it.
    if (!href || !name || NET_SchemeKind(href->c_str()) == URL_SCRIPT) return;
    // Only the label is decoded; the address is stored as the server sent it.
    const std::string label = DecodeEntities(*name);
    Append(context, MakeItem(RL_LINK, &label, href));
    return;
  }
  if (StartsWith(tag, 1, "Topic")) {
    if (!adding) return;
    const Attributes a = ReadAttributes(tag);
    const std::string* name = a.Find("name");
    if (!name) return;
    if (context->depth >= kRLTopicSlots) {
      // Deeper topics add nothing of their own: their items go into the
      // deepest slot.
      ++context->deeperTopics;
      return;
    }
    const std::string label = DecodeEntities(*name);
    RLNode* topic = MakeItem(RL_TOPIC, &label, nullptr);
    if (!Append(context, topic)) return;
    // The slot is filled only after Append took the topic, so an open slot points at a node the
    // context's tree owns.
    context->topics[context->depth++] = topic;
  }
}

unsigned WriteReady(void*) { return kWriteReady; }

int Put(void* data, const char* bytes, int32_t length) {
  RL_Context* context = Owner(static_cast<StreamData*>(data));
  // Data for a load the context has dropped or replaced is swallowed without effect.
  if (!context || !bytes) return 0;
  for (int32_t i = 0; i < length; ++i) {
    const char c = bytes[i];
    if (!context->inTag) {
      if (c == '<') {
        context->inTag = true;
        // The stored tag keeps its "<" but not the closing ">", which is why names are matched
        // from position 1. It lives in the context, so a tag split over two blocks is joined.
        context->tag.assign(1, c);
      }
      continue;
    }
    if (c == '>') {
      context->inTag = false;
      HandleTag(context, context->tag);
      context->tag.clear();
      continue;
    }
    // Characters past the limit are dropped, but the tag still runs until its ">".
    if (context->tag.size() < kRLTagChars) context->tag += c;
  }
  return 0;
}

void Complete(void* data) {
  auto* d = static_cast<StreamData*>(data);
  if (RL_Context* context = Owner(d)) RL_AnswerClosed(context, true);
  // The stream data ends here or in Abort, whether or not the context still wants the answer.
  delete d;
}

void Abort(void* data, int) {
  auto* d = static_cast<StreamData*>(data);
  if (RL_Context* context = Owner(d)) RL_AnswerClosed(context, false);
  delete d;
}

}  // namespace

NetStream* RL_StreamConverter(OutputFormat, void*, URLRecord* record, ViewContext* viewContext) {
  auto* context = record ? static_cast<RL_Context*>(record->ownerData) : nullptr;
  // Only the load the context is waiting for gets a stream; a late or replaced one is refused
  // before anything is allocated.
  if (!context || !RL_ContextIsLive(context) || context->state != RL_REQUESTING || context->pending != record)
    return nullptr;
  auto* d = new StreamData{context, record};
  NetStream* stream = NET_MakeStream("RL", Put, Complete, Abort, WriteReady, d, viewContext);
  // Without a stream neither Complete nor Abort will run, so the data is freed here.
  if (!stream) delete d;
  return stream;
}
