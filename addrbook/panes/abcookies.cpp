// Cookie texts and summaries, and adding people from addresses.
#include "addrbook/panes/abcookies.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/ldirserver.h"
#include "addrbook/panes/abpicker.h"
#include "charset/csmail.h"
#include "mail/panes/msgabcalls.h"
#include "mail/panes/msgpane.h"
#include "mail/store/msgaddr.h"
#include "net/neturlutil.h"
#include "runtime/xp_list.h"

namespace {

// Turns name-completion cookies into texts and a summary note, and adds people to an address book
// from a sender, a name and address, or a mailto link. The cookie getters go through this helper,
// which passes charset 290 on as 0. On the adding side a mailto link is split into recipients,
// each recipient becomes a set of six entry values, and those reach the container through
// AB_AddEntryForPane. That last step picks the book and, when not asking the user, leaves an
// address it already holds alone. The install call at the end hands these functions to the mail
// panes as callbacks.
char* CookieText(const AB_NameCompletionCookie* cookie, int16_t charset, int32_t which) {
  return AB_CookieTextIn(cookie, charset == 290 ? 0 : charset, which);
}

// Replaces the first percent sign and the character after it, so %s and %d are treated alike: "%d
// matches found" with "2" gives "2 matches found". The value is not scanned again, so a percent
// sign inside it does no harm.
std::string Fill(const char* pattern, const std::string& value) {
  std::string out = pattern;
  const size_t at = out.find_first_of('%');
  if (at != std::string::npos && at + 1 < out.size()) out.replace(at, 2, value);
  return out;
}

}  // namespace

// The last argument selects the text: 0 display, 1 full text, 2 bare address, 3 what was typed.
// The result is malloc'd and the caller frees it.
char* AB_CookieDisplayString(const AB_NameCompletionCookie* c, int16_t charset) { return CookieText(c, charset, 0); }
char* AB_CookieText(const AB_NameCompletionCookie* c, int16_t charset) { return CookieText(c, charset, 1); }
char* AB_CookieNakedAddress(const AB_NameCompletionCookie* c, int16_t charset) { return CookieText(c, charset, 2); }
char* AB_CookieTypedText(const AB_NameCompletionCookie* c, int16_t charset) { return CookieText(c, charset, 3); }
int32_t AB_CookieEntryKind(const AB_NameCompletionCookie* c) { return c ? c->entryKind : 2; }
AB_NameCompletionCookie* AB_CookieFromAddress(const char* text, int16_t charset) {
  return AB_CookieForAddress(text, charset);
}

// Counts cookies by match state (0 matched, 1 several matches, 2 none) and words a note from the
// counts. Two matched cookies and one unmatched, typed as "bob", give "bob doesn't match, 2
// matches found". The caller gives the result to AB_ReleaseCookieSummary.
AB_CookieSummary* AB_SummarizeCookies(AB_NameCompletionCookie** cookies, int32_t count, const char* typed,
                                      int16_t charset) {
  if (!cookies || count <= 0) return nullptr;
  int32_t states[3] = {0, 0, 0};
  const AB_NameCompletionCookie* first[3] = {nullptr, nullptr, nullptr};
  const AB_NameCompletionCookie* only = nullptr;
  int32_t present = 0;
  for (int32_t i = 0; i < count; ++i) {
    const AB_NameCompletionCookie* c = cookies[i];
    // Null cookies and states outside 0 to 2 are skipped, which keeps the array indexes below in
    // range. If nothing is left, the counts are 0 and the note stays empty.
    if (!c || c->matchState < 0 || c->matchState > 2) continue;
    ++present;
    only = c;
    if (!first[c->matchState]) first[c->matchState] = c;
    ++states[c->matchState];
  }
  std::string expansion;
  // An expansion is shown for a single usable cookie, and not when it has several matches, since
  // no one entry could then be named.
  if (present == 1 && only->matchState != 1) {
    char* d = AB_CookieDisplayString(only, charset);
    expansion = d ? d : "";
    std::free(d);
  }
  const int32_t matched = states[0], several = states[1], none = states[2];
  std::string note;
  if (several == 0 && none == 0) {
    note = matched >= 2 ? "All addresses match" : "";
  } else if (matched == 0 && none == 0) {
    note = several >= 2 ? "All addresses have multiple matches" : "Multiple Matches Found";
  } else if (matched == 0 && several == 0) {
    note = none >= 2 ? "No matches found" : "No match found";
  } else {
    auto part = [](int32_t n, const AB_NameCompletionCookie* c, const char* one, const char* many) {
      if (n == 0) return std::string();
      // A count of one names the typed text in place of a number, which is why the first cookie of
      // each state was kept.
      if (n == 1) return Fill(one, c && c->typedText ? c->typedText : "");
      return Fill(many, std::to_string(n));
    };
    // Misses come first and plain matches last; parts with a zero count are empty and add no
    // comma.
    for (const std::string& p : {part(none, first[2], "%s doesn't match", "%d do not match"),
                                 part(several, first[1], "%s has multiple matches", "%d multiple matches"),
                                 part(matched, first[0], "%s matches", "%d matches found")}) {
      if (p.empty()) continue;
      note = note.empty() ? p : note + ", " + p;
    }
  }
  auto* summary = new AB_CookieSummary{nullptr, matched, several, none};
  summary->text =
      AB_FormatAddress(typed, expansion.empty() ? nullptr : expansion.c_str(), note.empty() ? nullptr : note.c_str());
  return summary;
}

// The text comes from malloc and the struct from new, so they are freed differently. Null is
// accepted.
AB_Status AB_ReleaseCookieSummary(AB_CookieSummary* summary) {
  if (summary) std::free(summary->text);
  delete summary;
  return AB_SUCCESS;
}

namespace {

// Whether the book has an entry of exactly that address.
bool HoldsAddress(AB_ContainerInfo* book, const char* address, int16_t charset) {
  if (!address || !*address) return false;
  const AB_AttribID email = AB_attribEmailAddress;
  uint32_t* ids = nullptr;
  uint32_t n = 0;
  bool found = false;
  if (book->SearchLocal(&email, 1, address, charset, &ids, &n) == AB_SUCCESS) {
    for (uint32_t i = 0; i < n && !found; ++i) {
      AB_EntryValue* v = nullptr;
      // A search hit is not taken as proof: the stored address must equal the wanted one, letter
      // case aside.
      if (book->ReadEntryAttribute(charset, ids[i], email, &v, false) == AB_SUCCESS && v)
        found = v->u.string && strcasecmp(v->u.string, address) == 0;
      AB_ReleaseEntryValues(v, v ? 1 : 0);
    }
  }
  // Freed whether or not the search succeeded; the pointer starts as null, and freeing null does
  // nothing.
  std::free(ids);
  return found;
}

}  // namespace

AB_Status AB_AddEntryForPane(MSG_Pane* pane, AB_ContainerInfo* container, const AB_EntryValue* values, uint16_t count,
                             bool ask) {
  // The pane is checked against the existing ones before its first use, since a caller may hold a
  // pointer to one already closed.
  if (!pane || !MSG_Pane::PaneExists(pane)) return AB_INVALID_ARGUMENT;
  ViewContext* context = pane->WindowContext();
  AB_ContainerInfo* book = container;
  if (!book) {
    // With no container given, the local address book is looked up. That reference belongs to this
    // function and is released on each later way out, while a container passed in stays the
    // caller's.
    LDIR_ServerRec* local = nullptr;
    LDIR_FindLocalAddressBook(LDIR_ServerList(), &local);
    if (!local || AB_GetContainerForServer(context, local, &book) != AB_SUCCESS) book = nullptr;
  } else if (!AB_IsOpenContainer(container)) {
    return AB_INVALID_CONTAINER;
  }
  if (!book) return AB_INVALID_CONTAINER;
  // Unasked, an address already in the book keeps its card: the entry made
  // here holds only a name and the address, and would replace the card with
  // its phone, notes and nickname.
  const int16_t charset = AB_WindowCharsetOfContext(context);
  const AB_EntryValue* email = AB_FindEntryValue(AB_attribEmailAddress, const_cast<AB_EntryValue*>(values), count);
  if (!ask && email && HoldsAddress(book, email->u.string, charset)) {
    if (!container) book->Release();
    return AB_SUCCESS;
  }
  uint32_t id = 0;
  const AB_Status st = book->AddEntry(context, values, count, charset, &id, ask);
  if (!container) book->Release();
  return st;
}

AB_Status AB_AddAddressToAddressBook(MSG_Pane* pane, AB_ContainerInfo* container, const char* name, const char* address,
                                     bool ask) {
  if (!pane) return AB_INVALID_ARGUMENT;
  const int16_t charset = AB_WindowCharsetOfContext(pane->WindowContext());
  std::string made = name ? name : "";
  if (made.empty() && address) {
    const char* at = std::strchr(address, '@');
    if (at) {
      made.assign(address, static_cast<size_t>(at - address));
    } else {
      char *names = nullptr, *boxes = nullptr;
      if (MSG_SplitAddressList(address, &names, &boxes) > 0 && names) made = names;
      std::free(names);
      std::free(boxes);
    }
  }
  // Header-encoded names are decoded before the split into given and family name, which would
  // otherwise cut the encoded form. A null result leaves the name as it was.
  if (char* decoded = I18N_DecodeHeaderForDisplay(made.c_str(), charset, false)) {
    made = decoded;
    std::free(decoded);
  }
  char *copy = nullptr, *family = nullptr;
  AB_SplitFullName(made.c_str(), &copy, &family, charset);
  AB_EntryValue v[6] = {};
  const AB_AttribID ids[6] = {AB_attribGivenName, AB_attribEmailAddress, AB_attribEntryType,
                              AB_attribWinCSID,   AB_attribDisplayName,  AB_attribFamilyName};
  for (int i = 0; i < 6; ++i) AB_DefaultEntryValue(ids[i], &v[i]);
  // Replaces a default text, freeing it first because the value owns it. A null text keeps the
  // default.
  auto put = [&](int i, const char* text) {
    if (!text) return;
    std::free(v[i].u.string);
    v[i].u.string = strdup(text);
  };
  put(0, copy);
  put(1, address);
  v[2].u.number = 1;
  // Both fields share a union: the whole word is cleared first so that no stale bits remain beside
  // the short value.
  v[3].u.word = 0;
  v[3].u.shortValue = charset;
  put(4, made.c_str());
  put(5, family);
  std::free(copy);
  std::free(family);
  const AB_Status st = AB_AddEntryForPane(pane, container, v, 6, ask);
  // The values still belong to this function after the add. The kind is checked because in a
  // number value the same union bytes are not a pointer.
  for (int i = 0; i < 6; ++i)
    if (AB_AttributeValueKind(v[i].attrib) == AB_ValueKind::kText) std::free(v[i].u.string);
  return st;
}

// Handles links that begin with "mailto:?to=" and reports success without adding anything for
// others. It adds the first To recipient, then the Cc recipients if that field follows directly.
AB_Status AB_AddMailtoRecipients(MSG_Pane* pane, AB_ContainerInfo* container, const char* name, const char* url) {
  static const char kTo[] = "mailto:?to=";
  if (!pane || !url || !name || strncasecmp(url, kTo, sizeof kTo - 1) != 0) return AB_SUCCESS;
  const char* rest = url + sizeof kTo - 1;
  // Takes the text up to the next ampersand and leaves the pointer on it, so the caller can test
  // for "&cc=". Decoding comes after the cut, so an encoded ampersand (%26) stays part of the
  // value.
  auto take = [](const char** at) {
    const char* end = std::strchr(*at, '&');
    std::string value = end ? std::string(*at, static_cast<size_t>(end - *at)) : std::string(*at);
    *at = end ? end : *at + std::strlen(*at);
    char* copy = strdup(value.c_str());
    if (copy) NET_DecodePercent(copy);
    std::string out = copy ? copy : "";
    std::free(copy);
    return out;
  };
  const std::string to = take(&rest);
  char *names = nullptr, *boxes = nullptr;
  const int n = MSG_SplitAddressList(to.c_str(), &names, &boxes);
  AB_Status st = AB_SUCCESS;
  // The name passed in serves when the link's first recipient has none.
  if (n > 0) st = AB_AddAddressToAddressBook(pane, container, *names ? names : name, boxes, false);
  std::free(names);
  std::free(boxes);
  if (n <= 0 || st != AB_SUCCESS || strncasecmp(rest, "&cc=", 4) != 0) return st;
  rest += 4;
  const std::string cc = take(&rest);
  names = boxes = nullptr;
  const int m = MSG_SplitAddressList(cc.c_str(), &names, &boxes);
  // Both results are runs of zero-terminated strings laid end to end, one per recipient, so
  // stepping past each terminator reaches the next. An empty name here is made up from the address
  // later.
  const char* nm = names;
  const char* bx = boxes;
  for (int i = 0; i < m && st == AB_SUCCESS; ++i) {
    st = AB_AddAddressToAddressBook(pane, container, nm, bx, false);
    nm += std::strlen(nm) + 1;
    bx += std::strlen(bx) + 1;
  }
  std::free(names);
  std::free(boxes);
  return st;
}

void AB_InstallPaneAddressCalls() {
  MSG_AddressBookCalls calls{};
  // The callback's last flag is ignored and false is passed on, so adding a sender does not ask
  // and an address already in the book keeps its card.
  calls.addSender = [](MSG_Pane* pane, void* book, const char* name, const char* address, bool) {
    return static_cast<int>(
        AB_AddAddressToAddressBook(pane, static_cast<AB_ContainerInfo*>(book), name, address, false));
  };
  calls.addMailtoRecipients = [](MSG_Pane* pane, void* book, const char* name, const char* url) {
    return static_cast<int>(AB_AddMailtoRecipients(pane, static_cast<AB_ContainerInfo*>(book), name, url));
  };
  MSG_InstallAddressBookCalls(calls);
}
