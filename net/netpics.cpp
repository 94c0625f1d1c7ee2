// Content ratings: PICS-1.0 labels parsed by a small reader of our own,
// compared with the user's limits per rating service, decisions for generic
// labels cached per address tree, and the settings' password.
//
// A label that does not parse is no label: it never gives "allowed". The
// settings' password is kept and compared only as the base64 of its SHA-1
// digest.
#include "net/netpics.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_msg.h"
#include "security/token/secb64.h"
#include "security/token/sechash.h"

// Turns the text of a document's content label into a PICSLabel, judges it against the user's
// limits and remembers the verdicts of generic labels. Text goes through Lexer and Parser into a
// label, PICS_CompareLabelToUserSettings gives the verdict, and RememberTree stores it in the
// shared State, where PICS_CheckLabelTree finds it for later addresses. The stream at the end
// reads HTML only to feed META labels into that same path. PICS_Init has to run first: until then
// the ratings switch is off and no preference watcher is set.
struct PICSRating {
  std::string name;
  double value;
};

// Holds what the first service of a label said; later services are checked for syntax but not
// stored. An empty service name makes the comparison give "no decision". labelFor has meaning only
// while hasFor is set, and the comparison may rewrite both.
struct PICSLabel {
  std::string service;
  bool generic = false;
  bool hasFor = false;
  std::string labelFor;
  std::vector<PICSRating> ratings;
};

namespace {

// One instance serves the whole library through S(). passwordVerified starts true, so settings
// without a stored password count as verified; PICS_Init clears it when it finds one.
struct State {
  bool ratingsEnabled = false;
  bool mustBeRated = false;
  bool disabledForSession = false;
  bool passwordVerified = true;
  bool firstUse = true;
  struct Tree {
    bool allowed;
    std::unique_ptr<PICSLabel> label;
  };
  // Searched in order of insertion, first match wins. Labels sit behind unique_ptr, so a pointer
  // handed out by FindTree stays valid while the vector grows, and dies only when the list is
  // cleared.
  std::vector<Tree> trees;
};

State& S() {
  static State s;
  return s;
}

// ---- The label reader ---------------------------------------------------------

struct Token {
  enum Kind { kOpen, kClose, kString, kWord, kEnd, kBad } kind;
  std::string text;
};

// Splits label text into parentheses, quoted strings and bare words. It keeps a pointer into the
// caller's text, which must outlive it. At the end of the text it does not move, so further calls
// keep returning kEnd.
class Lexer {
 public:
  explicit Lexer(const char* text) : p_(text) {}
  Token Next() {
    while (*p_ && isspace(static_cast<unsigned char>(*p_))) ++p_;
    if (!*p_) return {Token::kEnd, ""};
    char c = *p_;
    if (c == '(') {
      ++p_;
      return {Token::kOpen, "("};
    }
    if (c == ')') {
      ++p_;
      return {Token::kClose, ")"};
    }
    if (c == '"' || c == '\'') {
      char quote = c;
      std::string out;
      for (++p_; *p_ && *p_ != quote; ++p_) out += *p_;
      // A string without its closing quote becomes kBad, a kind no grammar rule accepts, so the
      // whole label fails. There is no escape character: a string may hold the other kind of quote
      // but not its own.
      if (!*p_) return {Token::kBad, ""};
      ++p_;
      return {Token::kString, out};
    }
    std::string out;
    while (*p_ && !isspace(static_cast<unsigned char>(*p_)) && *p_ != '(' && *p_ != ')' && *p_ != '"' && *p_ != '\'')
      out += *p_++;
    return {Token::kWord, out};
  }

 private:
  const char* p_;
};

// Only bare words can be keywords; a quoted "gen" is a kString and never matches. Case is ignored.
bool IsWord(const Token& t, const char* a, const char* b = nullptr) {
  return t.kind == Token::kWord && (strcasecmp(t.text.c_str(), a) == 0 || (b && strcasecmp(t.text.c_str(), b) == 0));
}

bool ParseNumber(const std::string& text, double* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  double v = strtod(text.c_str(), &end);
  // The whole word has to be a number: "4.5" passes, while "4x" stops strtod at the "x" and is
  // refused.
  if (!end || *end) return false;
  *out = static_cast<float>(v);
  return true;
}

// Recursive descent with one token of look-ahead in cur_. Each rule starts with cur_ on its first
// token and, on success, leaves cur_ just past its last. For example (PICS-1.1 "svc" l gen true r
// (n 2 s 0)) yields service "svc", generic set, and the ratings n=2 and s=0.
class Parser {
 public:
  explicit Parser(const char* text) : lex_(text) { Advance(); }

  bool Parse(PICSLabel* label) {
    if (cur_.kind != Token::kOpen) return false;
    Advance();
    // Only the "PICS-" prefix is compared, so the version number after it does not matter.
    if (cur_.kind != Token::kWord || strncasecmp(cur_.text.c_str(), "PICS-", 5) != 0) return false;
    Advance();
    bool first = true;
    if (cur_.kind != Token::kString) return false;
    while (cur_.kind == Token::kString) {
      if (!ServiceInfo(label, first)) return false;
      first = false;
    }
    if (cur_.kind != Token::kClose) return false;
    Advance();
    // Anything after the closing parenthesis makes the label invalid, even if what came before was
    // well formed. The caller must then drop the label, which may already be partly filled.
    return cur_.kind == Token::kEnd;
  }

 private:
  void Advance() { cur_ = lex_.Next(); }

  // A quoted service address, its options, "l" and the labels.
  bool ServiceInfo(PICSLabel* label, bool first) {
    if (first) label->service = cur_.text;
    Advance();
    bool sawLabels = false;
    while (cur_.kind == Token::kWord || cur_.kind == Token::kOpen) {
      // A service that reports an error instead of ratings spoils the whole label, including
      // services already read.
      if (IsWord(cur_, "error")) return false;
      if (IsWord(cur_, "l", "labels")) {
        sawLabels = true;
        Advance();
        continue;
      }
      if (IsWord(cur_, "r", "ratings")) {
        // Ratings count only after "l" or "labels"; an "r" before that is a syntax error.
        if (!sawLabels) return false;
        Advance();
        // Null for a later service makes Ratings check the syntax and store nothing, so limits are
        // compared with ratings of the stored service only.
        if (!Ratings(first ? label : nullptr)) return false;
        continue;
      }
      if (cur_.kind == Token::kOpen) {
        // A parenthesised list of labels.
        if (!sawLabels) return false;
        Advance();
        while (cur_.kind == Token::kWord) {
          if (IsWord(cur_, "r", "ratings")) {
            Advance();
            if (!Ratings(first ? label : nullptr)) return false;
          } else if (!Option(label, first)) {
            return false;
          }
        }
        if (cur_.kind != Token::kClose) return false;
        Advance();
        continue;
      }
      if (!Option(label, first)) return false;
    }
    // Reached at the next service's string, at the closing parenthesis or at a token that Parse
    // will refuse. A service without "l" fails here.
    return sawLabels;
  }

  // "r" has been read: "(" name value ... ")", a value a number or a list.
  bool Ratings(PICSLabel* label) {
    if (cur_.kind != Token::kOpen) return false;
    Advance();
    while (cur_.kind == Token::kWord) {
      std::string name = cur_.text;
      Advance();
      double value = 0;
      if (cur_.kind == Token::kWord) {
        if (!ParseNumber(cur_.text, &value)) return false;
        Advance();
      } else if (cur_.kind == Token::kOpen) {
        // Several values: the highest decides.
        Advance();
        bool any = false;
        while (cur_.kind == Token::kWord) {
          double v = 0;
          if (!ParseNumber(cur_.text, &v)) return false;
          // The "any" flag lets the first value replace the initial 0, so a list of negative
          // numbers works: (-3 -1) gives -1, and (1 3 2) gives 3. An empty list is refused below.
          if (!any || v > value) value = v;
          any = true;
          Advance();
        }
        if (!any || cur_.kind != Token::kClose) return false;
        Advance();
      } else {
        return false;
      }
      if (label) label->ratings.push_back({name, value});
    }
    if (cur_.kind != Token::kClose) return false;
    Advance();
    return true;
  }

  // An option word and its value.
  bool Option(PICSLabel* label, bool first) {
    // The word is copied because Advance overwrites cur_, and the checks below need the word and
    // its value at the same time.
    Token word = cur_;
    Advance();
    if (IsWord(word, "gen", "generic")) {
      if (!IsWord(cur_, "true") && !IsWord(cur_, "false")) return false;
      if (first && IsWord(cur_, "true")) label->generic = true;
      Advance();
      return true;
    }
    if (IsWord(word, "for")) {
      if (cur_.kind != Token::kString) return false;
      // The first "for" of the first service wins; repeated ones are read and dropped.
      if (first && !label->hasFor) {
        label->hasFor = true;
        label->labelFor = cur_.text;
      }
      Advance();
      return true;
    }
    if (IsWord(word, "exten", "extension")) {
      if (cur_.kind != Token::kOpen) return false;
      return SkipList();
    }
    // Every other option (by, on, until, exp, comment, full, md5, ...) has
    // one value.
    if (cur_.kind == Token::kString || cur_.kind == Token::kWord) {
      Advance();
      return true;
    }
    if (cur_.kind == Token::kOpen) return SkipList();
    return false;
  }

  // Expects cur_ on the opening parenthesis, which raises depth to 1, and stops past its match.
  // Parentheses inside quoted strings do not count, since the lexer returns such strings as single
  // tokens. The test for kEnd and kBad keeps unbalanced text from looping forever.
  bool SkipList() {
    int depth = 0;
    do {
      if (cur_.kind == Token::kOpen) ++depth;
      else if (cur_.kind == Token::kClose) --depth;
      else if (cur_.kind == Token::kEnd || cur_.kind == Token::kBad) return false;
      Advance();
    } while (depth > 0);
    return true;
  }

  Lexer lex_;
  Token cur_{Token::kEnd, ""};
};

// ---- Settings -----------------------------------------------------------------

int ReadPrefsWatcher(const char*, void*) {
  PICS_ReadPrefs();
  return 0;
}

// Compares without regard to case. An empty prefix matches any text, and a text shorter than the
// prefix does not match.
bool HasPrefix(const std::string& text, const std::string& prefix) {
  return strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

// "a.b.c" has two dots and passes, "b.c" has one and does not. A null host counts as having none.
bool HostHasTwoDots(const char* address) {
  char* host = NET_CopyURLParts(address, URL_PART_HOST);
  int dots = 0;
  for (const char* p = host; p && *p; ++p) dots += *p == '.';
  free(host);
  return dots >= 2;
}

// Returns a label the cache still owns. A narrow tree stored before a wider one keeps deciding for
// its own addresses, because it comes first in the list.
PICSLabel* FindTree(const char* address, bool* allowed) {
  for (State::Tree& t : S().trees)
    if (HasPrefix(address, t.label->labelFor)) {
      if (allowed) *allowed = t.allowed;
      return t.label.get();
    }
  return nullptr;
}

// Stores a verdict for the addresses that begin with the label's "for". It expects labelFor to be
// resolved to a full address already, since lookups compare it with full addresses.
void RememberTree(PICSLabel* label, bool allowed) {
  if (!label->generic || !label->hasFor) return;
  const char* address = label->labelFor.c_str();
  // An address already covered by a tree adds nothing, which keeps duplicates out and leaves the
  // earlier verdict in force. An address of unknown scheme is not cached either.
  if (FindTree(address, nullptr) || NET_SchemeKind(address) == URL_UNKNOWN) return;
  char* path = NET_CopyURLParts(address, URL_PART_PATH);
  bool emptyPath = !path || !*path || strcmp(path, "/") == 0;
  free(path);
  // A label for a whole host is cached only if the host has two dots: one for "a.b.c" is kept, one
  // for "b.c" is not. With a longer path the host's form does not matter.
  if (emptyPath && !HostHasTwoDots(address)) return;
  // The cache takes a copy, so the caller still owns its label and must free it.
  S().trees.push_back({allowed, std::make_unique<PICSLabel>(*label)});
}

}  // namespace

// Keeps dots and slashes of a service name from acting as separators in a preference name: "a.b/1"
// becomes "a_b_1", and "1ab" becomes "_ab". Different names can map to the same component, as
// "a.b" and "a_b" do.
std::string PICS_PrefNameComponent(const char* text) {
  std::string out;
  for (const char* p = text; p && *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    bool keep = p == text ? (c < 128 && isalpha(c)) : (c < 128 && isalnum(c));
    out += keep ? static_cast<char>(c) : '_';
  }
  return out;
}

// A null password is hashed as the empty one. The caller frees the result.
char* PICS_HashPassword(const char* password) {
  uint8_t digest[20];
  if (SDIGEST_OneShot(3, digest, reinterpret_cast<const uint8_t*>(password ? password : ""),
                      static_cast<uint32_t>(password ? strlen(password) : 0)) != 0)
    return nullptr;
  return SB64_Encode(digest, sizeof digest);
}

void PICS_ReadPrefs() {
  State& s = S();
  bool value = false;
  // A preference that cannot be read leaves the current setting as it was.
  if (PREF_ReadBool("browser.PICS.ratings_enabled", &value) == 0) s.ratingsEnabled = value;
  if (PREF_ReadBool("browser.PICS.pages_must_be_rated", &value) == 0) s.mustBeRated = value;
  if (PREF_ReadBool("browser.PICS.disable_for_this_session", &value) == 0 && value) {
    s.disabledForSession = true;
    // The two session switches work once: the request is noted in State and the preference set
    // back to false. If that write calls the watcher again, the nested pass reads false and goes
    // no further. When both are set, re-enabling wins because it is read second.
    PREF_WriteBool("browser.PICS.disable_for_this_session", false);
  }
  if (PREF_ReadBool("browser.PICS.reenable_for_this_session", &value) == 0 && value) {
    s.disabledForSession = false;
    PREF_WriteBool("browser.PICS.reenable_for_this_session", false);
  }
}

void PICS_Init(ViewContext* context) {
  State& s = S();
  if (!s.firstUse) return;
  // Set before anything else, so the password is asked for at most once per run, even when the
  // user cancels.
  s.firstUse = false;
  PICS_ReadPrefs();
  PREF_WatchBranch("browser.PICS.", ReadPrefsWatcher, nullptr);
  char* stored = nullptr;
  if (PREF_ReadStringCopy("signed.applets.capabilitiesDB.password", &stored) != 0 || !stored || !*stored) {
    free(stored);
    return;
  }
  // From here on only a matching password sets the flag again. Without a context able to ask, or
  // after a cancelled prompt, it stays false.
  s.passwordVerified = false;
  XPMessageId prompt = 14331;
  while (context && context->ops && context->ops->askPassword) {
    char* typed = context->ops->askPassword(context, XP_GetBuiltinString(prompt));
    if (!typed) break;
    char* hash = PICS_HashPassword(typed);
    memset(typed, 0, strlen(typed));
    free(typed);
    // A failed hash is treated like a wrong password, and the user is asked again.
    bool same = hash && strcmp(hash, stored) == 0;
    free(hash);
    if (same) {
      s.passwordVerified = true;
      break;
    }
    // After a wrong answer the next round shows a different message.
    prompt = 14332;
  }
  free(stored);
}

bool PICS_PasswordVerified() { return S().passwordVerified; }
bool PICS_RatingsEnabled() { return !S().disabledForSession && S().ratingsEnabled; }
bool PICS_PagesMustBeRated() { return S().mustBeRated; }

// The caller owns the result and releases it with PICS_FreeLabel. A label that fails halfway is
// deleted here, so nobody sees partial ratings.
PICSLabel* PICS_ParseLabel(const char* text) {
  if (!text) return nullptr;
  auto* label = new (std::nothrow) PICSLabel;
  if (!label) return nullptr;
  Parser parser(text);
  if (!parser.Parse(label)) {
    delete label;
    return nullptr;
  }
  return label;
}

void PICS_FreeLabel(PICSLabel* label) { delete label; }

PICSLabel* PICS_CopyLabel(const PICSLabel* label) { return label ? new (std::nothrow) PICSLabel(*label) : nullptr; }

// Changes the label it judges: a relative "for" is replaced by the full address, and a missing one
// is filled in with the document's address. Callers that need the original should pass a copy.
int PICS_CompareLabelToUserSettings(PICSLabel* label, const char* address) {
  if (!label || label->service.empty()) return 2;
  std::string service = label->service;
  // Lower case first, so that the same service written in another case reads the same preferences.
  for (char& c : service) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  std::string prefix = "browser.PICS.service." + PICS_PrefNameComponent(service.c_str());
  bool enabled = false;
  int result = 2;
  if (PREF_ReadBool((prefix + ".service_enabled").c_str(), &enabled) == 0 && enabled) {
    result = 0;
    for (const PICSRating& rating : label->ratings) {
      int32_t limit = 0;
      // A rating without a stored limit is ignored. The limit itself is still allowed: with limit
      // 2, a value of 2 passes and 2.5 refuses. One rating above its limit settles the verdict.
      if (PREF_ReadInt((prefix + "." + PICS_PrefNameComponent(rating.name.c_str())).c_str(), &limit) == 0 &&
          rating.value > limit) {
        result = 1;
        break;
      }
    }
  }
  const char* document = address ? address : "";
  if (label->hasFor) {
    char* resolved = NET_ResolveAgainstBase(document, label->labelFor.c_str());
    if (resolved) {
      label->labelFor = resolved;
      free(resolved);
    }
    if (!HasPrefix(document, label->labelFor)) {
      // For a mailbox document a "for" that does not match leaves the verdict standing, but
      // returning here keeps it out of the cache. For other documents the label is judged not to
      // apply.
      if (NET_SchemeKind(document) == URL_MAILBOX) return result;
      result = 2;
    }
  }
  if (result != 2) {
    if (!label->hasFor) {
      // A label without "for" speaks for the document it came with. If it is also generic,
      // RememberTree can then use that address as the root of a tree.
      label->hasFor = true;
      label->labelFor = document;
    }
    RememberTree(label, result == 0);
  }
  return result;
}

// The label handed out belongs to the cache: do not free it, nor use it after
// PICS_ForgetLabelTrees. When nothing matches, both outputs are left untouched.
PICSLabel* PICS_CheckLabelTree(const char* address, PICSLabel** label, bool* refused) {
  bool allowed = false;
  PICSLabel* found = address ? FindTree(address, &allowed) : nullptr;
  if (found) {
    if (label) *label = found;
    if (refused) *refused = !allowed;
  }
  return found;
}

void PICS_ForgetLabelTrees() { S().trees.clear(); }

// Builds the query from the encoded address, the service and one name=value pair per rating; a
// rating n of 2 adds "&n=2.000000". Rating names are in the same form as in the preference names.
// The caller frees the result.
char* PICS_RatingsPageURL(PICSLabel* label, const char* address) {
  std::string url = "about:pics?Destination=";
  if (address) {
    char* encoded = NET_PercentEncode(address, 4);
    if (!encoded) return nullptr;
    url += encoded;
    free(encoded);
  } else {
    url += "none";
  }
  if (label && !label->service.empty()) {
    char* service = NET_PercentEncode(label->service.c_str(), 4);
    if (!service) return nullptr;
    url += std::string("&Service=") + service;
    free(service);
    for (const PICSRating& rating : label->ratings) {
      char* name = NET_PercentEncode(PICS_PrefNameComponent(rating.name.c_str()).c_str(), 4);
      if (!name) return nullptr;
      char value[64];
      snprintf(value, sizeof value, "%f", rating.value);
      url += std::string("&") + name + "=" + value;
      free(name);
    }
  } else {
    url += "&NO_RATING";
  }
  return strdup(url.c_str());
}

// ---- The label finder ---------------------------------------------------------

namespace {

// The scanner's whole state between two chunks, so a tag whose text is cut by a chunk boundary
// goes on being collected in the next one.
struct FinderData {
  ViewContext* context;
  URLRecord* record;
  int state;
  char tagName[16];
  int nameLength;
  int tagType;
  std::string tagText;
  bool highlight;
};

constexpr int kScriptTag = 1;
// The order matters: FinderPut treats the range from kTagOpened to kUnquoted as "inside a tag", so
// a new state must be placed with that in mind.
enum { kText = 0, kScript, kTagOpened, kTagName, kAttributes, kValueStart, kQuoted, kUnquoted = 8, kComment, kEntity };

bool Blank(unsigned char c) { return c < 128 && (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'); }

// Checks the remaining length first, so the comparison does not read past the end of the chunk.
bool StartsNoCase(const char* p, int32_t rest, const char* word) {
  int32_t n = static_cast<int32_t>(strlen(word));
  return rest >= n && strncasecmp(p, word, static_cast<size_t>(n)) == 0;
}

void LookUp(FinderData* d) {
  d->tagName[d->nameLength] = '\0';
  d->tagType = strcasecmp(d->tagName, "SCRIPT") == 0 ? kScriptTag : 0;
}

// Chooses the next state before looking at the tag, because the early returns below must leave the
// scanner ready: after a SCRIPT tag the body is skipped as script, after others text follows.
void TagEnd(FinderData* d) {
  d->state = d->tagType == kScriptTag ? kScript : kText;
  if (strncasecmp(d->tagText.c_str(), "META", 4) != 0) return;
  std::string equiv = PICS_TagAttribute(d->tagText.c_str() + 4, "http-equiv");
  if (strcasecmp(equiv.c_str(), "PICS-Label") != 0) return;
  std::string content = PICS_TagAttribute(d->tagText.c_str() + 4, "content");
  // Quoted strings keep their characters as they are, so a line break in the middle of one would
  // otherwise become part of the stored text.
  for (char& c : content)
    if (c == '\r' || c == '\n') c = ' ';
  if (PICSLabel* label = PICS_ParseLabel(content.c_str())) {
    // The verdict is not used here; the call matters because it caches generic labels. The label
    // can be freed right after, since the cache keeps its own copy.
    PICS_CompareLabelToUserSettings(label, d->record ? d->record->address : nullptr);
    PICS_FreeLabel(label);
  }
}

int FinderPut(void* data, const char* bytes, int32_t length) {
  auto* d = static_cast<FinderData*>(data);
  const char* end = bytes + length;
  for (const char* p = bytes; p < end; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    int32_t rest = static_cast<int32_t>(end - p);
    // Taken before the switch, so a character is collected according to the state it arrives in.
    // Cases that must not store it clear the flag, which is why tagText starts at the tag name and
    // has neither "<" nor the final ">".
    bool inTag = d->state >= kTagOpened && d->state <= kUnquoted;
    switch (d->state) {
      case kText:
        if (c == '<' && StartsNoCase(p, rest, "<!--")) {
          d->state = kComment;
        } else if (c == '<') {
          d->tagText.clear();
          d->nameLength = 0;
          if (d->tagType == kScriptTag) d->tagType = -1;
          d->state = kTagOpened;
          inTag = false;
        } else if (c == '&') {
          d->state = kEntity;
        }
        break;
      case kScript:
        if (c == '<' && StartsNoCase(p, rest, "</SCRIPT")) {
          d->tagText.clear();
          d->nameLength = 0;
          // Forgets the script type, so the end tag is looked up afresh as "/SCRIPT" and scanning
          // returns to text.
          d->tagType = -1;
          d->state = kTagOpened;
        }
        break;
      case kTagOpened:
        if (c == '>') {
          TagEnd(d);
          inTag = false;
        } else if (!Blank(c)) {
          d->tagName[0] = static_cast<char>(c);
          d->nameLength = 1;
          d->state = kTagName;
        } else {
          inTag = false;
        }
        break;
      case kTagName:
        if (Blank(c)) {
          LookUp(d);
          d->state = kAttributes;
        } else if (c == '>') {
          LookUp(d);
          TagEnd(d);
          inTag = false;
        } else if (c == '<') {
          d->highlight = true;
        } else if (d->nameLength < 15) {
          d->tagName[d->nameLength++] = static_cast<char>(c);
        }
        break;
      case kAttributes:
        if (c == '=') d->state = kValueStart;
        else if (c == '>') {
          TagEnd(d);
          inTag = false;
        }
        break;
      case kValueStart:
        if (Blank(c)) break;
        if (c == '"') {
          d->state = kQuoted;
          break;
        }
        d->state = kUnquoted;
        [[fallthrough]];
      case kUnquoted:
        if (Blank(c)) d->state = kAttributes;
        else if (c == '>') {
          TagEnd(d);
          inTag = false;
        }
        break;
      case kQuoted:
        if (c == '"') {
          d->highlight = false;
          d->state = kAttributes;
        } else if (c == '>') {
          // Inside double quotes a ">" does not end the tag, so a quoted value may contain one.
          d->highlight = true;
        }
        break;
      case kComment:
        if (c == '-' && StartsNoCase(p, rest, "-->")) {
          // Skips two of the three characters; the loop's own increment takes the third.
          p += 2;
          d->state = kText;
        }
        break;
      case kEntity:
        if (c == ';' || Blank(c)) d->state = kText;
        break;
      default: break;
    }
    if (inTag) d->tagText += static_cast<char>(c);
  }
  return 0;
}

unsigned FinderReady(void*) { return 0x7fffffffu; }
void FinderComplete(void* data) { delete static_cast<FinderData*>(data); }
void FinderAbort(void* data, int) { delete static_cast<FinderData*>(data); }

}  // namespace

// Walks the text pair by pair and returns the first match, ignoring case. Blanks around "=" are
// allowed, and values may be bare or in either kind of quote. An attribute without a value gives
// "" just like an absent one.
std::string PICS_TagAttribute(const char* attributes, const char* name) {
  const char* p = attributes;
  size_t nameLength = strlen(name);
  while (*p) {
    while (*p && Blank(static_cast<unsigned char>(*p))) ++p;
    const char* start = p;
    while (*p && *p != '=' && !Blank(static_cast<unsigned char>(*p))) ++p;
    std::string attribute(start, static_cast<size_t>(p - start));
    while (*p && Blank(static_cast<unsigned char>(*p))) ++p;
    std::string value;
    if (*p == '=') {
      ++p;
      while (*p && Blank(static_cast<unsigned char>(*p))) ++p;
      if (*p == '"' || *p == '\'') {
        char quote = *p++;
        while (*p && *p != quote) value += *p++;
        if (*p) ++p;
      } else {
        while (*p && !Blank(static_cast<unsigned char>(*p))) value += *p++;
      }
    }
    // The length is compared too, so "content" does not match a longer name that merely begins
    // with it.
    if (attribute.size() == nameLength && strncasecmp(attribute.c_str(), name, nameLength) == 0) return value;
    if (attribute.empty() && *p) ++p;
  }
  return "";
}

NetStream* NET_PICSLabelFinderStream(OutputFormat, void*, URLRecord* record, ViewContext* context) {
  auto* d = new (std::nothrow) FinderData{};
  if (!d) return nullptr;
  d->context = context;
  d->record = record;
  d->state = kText;
  d->tagType = -1;
  if (record) record->dontCache = 1;
  NetStream* s = NET_MakeStream("PICSLabelFinder", FinderPut, FinderComplete, FinderAbort, FinderReady, d, context);
  // Without a stream no completion or abort routine will run to free the data, so it is freed
  // here.
  if (!s) delete d;
  return s;
}
