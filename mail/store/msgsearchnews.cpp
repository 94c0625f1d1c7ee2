// News search adapters: XPAT, one command per term carried by one "news:"
// URL whose path the NNTP module takes apart, with the reported article
// numbers combined by the terms' and/or; and the offline walk over a
// group's summary; and a server's SEARCH extension, one command over all
// the groups.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "charset/csid.h"
#include "mail/store/msgdb.h"
#include "mail/store/msghdr.h"
#include "mail/store/msglines.h"
#include "mail/store/msgsearchframe.h"
#include "objdb/neoapp.h"

namespace {

// The network library's escaping of a path (class 4): letters, digits and
// a few marks stay, every other byte becomes %XX.
std::string EscapePath(const std::string& s) {
  // A space becomes "%20" and "[" becomes "%5B". Taking the bytes as unsigned keeps the shift and
  // the table index in range for bytes above 127.
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (isalnum(c) || strchr("@*-_.+/", c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// A whole news command as a URL path. The NNTP module takes backslash
// escapes out of the command, so a backslash of the user's goes as one.
std::string CommandPath(const std::string& command) {
  // The order matters: the backslash is first turned into "\5C", and EscapePath then makes that
  // "%5C5C". The module undoes the two layers in reverse.
  std::string kept;
  for (char c : command) kept += c == '\\' ? std::string("\\5C") : std::string(1, c);
  return EscapePath(kept);
}

}  // namespace

// Gives "XPAT SUBJECT  1- pattern" over all articles from number 1 on. An empty string means the
// term cannot be put as XPAT: an attribute other than subject or sender, an operator without a
// pattern form such as the negative ones, or no text.
std::string msg_EncodeXpatTerm(const MSG_SearchTerm* term) {
  if (!term || !term->value.u.string) return {};
  const char* header = term->attribute == attribSubject  ? "SUBJECT "
                       : term->attribute == attribSender ? "FROM "
                                                         : nullptr;
  if (!header) return {};
  std::string pattern;
  for (const char* p = term->value.u.string; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // Each ASCII letter becomes a pair of both cases, so "Hi" turns into "[Hh][Ii]" and the match
    // ignores case.
    if (isalpha(c) && c < 0x80) {
      pattern += '[';
      pattern += static_cast<char>(toupper(c));
      pattern += static_cast<char>(tolower(c));
      pattern += ']';
    } else if (strchr("#?@\\", c)) {
      // These characters go as hex, so "#" is "\23", a form that MSG_UnescapeSearchText can turn
      // back.
      char hex[4];
      snprintf(hex, sizeof hex, "\\%02X", c);
      pattern += hex;
    } else if (isdigit(c)) {
      pattern += static_cast<char>(c);
    } else {
      // Other characters get a backslash, so a star or bracket typed by the user is matched as
      // itself and not as a wildcard.
      pattern += '\\';
      pattern += static_cast<char>(c);
    }
  }
  switch (term->op) {
    case opContains: pattern = "*" + pattern + "*"; break;
    case opIs: break;
    case opBeginsWith: pattern += "*"; break;
    case opEndsWith: pattern = "*" + pattern; break;
    default: return {};
  }
  return std::string("XPAT ") + header + " 1- " + pattern;
}

// Turns "\23" back into "#"; a backslash without two hex digits after it stays as it is. The
// result comes from strdup, so the caller must release it with free. Null gives null.
char* MSG_UnescapeSearchText(const char* text) {
  if (!text) return nullptr;
  std::string out;
  for (const char* p = text; *p; ++p) {
    // The tests run left to right and stop at the ending zero, so a backslash at the very end does
    // not read past the text.
    if (*p == '\\' && isxdigit(static_cast<unsigned char>(p[1])) && isxdigit(static_cast<unsigned char>(p[2]))) {
      const char hex[3] = {p[1], p[2], 0};
      out += static_cast<char>(strtol(hex, nullptr, 16));
      p += 2;
    } else {
      out += *p;
    }
  }
  return strdup(out.c_str());
}

// Appends one path piece per term that XPAT can express. The URL is written only on success.
int32_t msg_SearchNews::Encode(std::string* url) {
  if (!url) return SearchError_NullPointer;
  if (scope_->folder.newsUrl.empty()) return SearchError_OutOfMemory;
  std::string out = scope_->folder.newsUrl + "?search";
  encodedTerms_ = 0;
  for (int i = 0; i < terms_->Count(); ++i) {
    const MSG_SearchTerm* t = terms_->TermAt(i);
    // Each turn overwrites the mode, so the last term decides and/or for the whole search, even
    // when that term itself is skipped below.
    orMode_ = t->isAnd != 1;
    const std::string command = msg_EncodeXpatTerm(t);
    if (command.empty()) continue;
    // EscapePath is used here and not CommandPath: the backslashes are the pattern's own escapes,
    // and CommandPath would turn "\23" into "\5C23".
    out += "/" + EscapePath(command);
    ++encodedTerms_;
  }
  *url = out;
  return SearchError_Success;
}

int32_t msg_SearchNews::ValidateTerms() {
  int32_t r = msg_SearchAdapter::ValidateTerms();
  if (r != SearchError_Success) return r;
  return Encode(&url_);
}

// Hits of all the terms lie in one list, so after sorting, the length of a run of equal numbers
// tells how many terms found that article. With two AND terms and hits 5, 7, 5 the run of 5 has
// length 2 and is kept, while 7 is dropped; in OR mode both are kept. This relies on a term
// reporting an article once.
void msg_SearchNews::CombineHits() {
  hits_.Sort();
  // In AND mode a term XPAT could not express is still a term no
  // article satisfied, so such a search finds nothing.
  const uint32_t need = static_cast<uint32_t>(terms_->Count());
  for (uint32_t i = 0; i < hits_.Count();) {
    uint32_t j = i;
    while (j < hits_.Count() && hits_.Item(j) == hits_.Item(i)) ++j;
    const uint32_t number = hits_.Item(i);
    // The lookup keeps a number from entering the matches twice.
    if ((orMode_ || j - i == need) && matches_.Find(number) < 0) matches_.Append(number);
    i = j;
  }
}

// Results are added only now, because an AND search cannot judge an article until every command
// has answered. An article the summary does not have is left out without a message.
void msg_SearchNews::UrlFinished() {
  CombineHits();
  const MSG_SearchPaneOps& ops = MSG_GetSearchPaneOps();
  MessageDB* summary = ops.openServerSummary ? ops.openServerSummary(scope_->folder) : nullptr;
  if (!summary) return;
  for (uint32_t i = 0; i < matches_.Count(); ++i) {
    NeoMessageHdr* header = summary->HeaderForKey(matches_.Item(i));
    if (!header) continue;
    AddResultFromHeader(header, summary, 2, false);
    header->release();
  }
  summary->Close(false);
}

void MSG_AddNewsXpatHit(ViewContext* context, uint32_t number) {
  MSG_SearchFrame* frame = MSG_SearchFrame::FromContext(context);
  MSG_ScopeTerm* scope = frame ? frame->CurrentScope() : nullptr;
  // The cast drops a number that arrives while no scope, or one of another kind, is current.
  if (auto* news = scope ? dynamic_cast<msg_SearchNews*>(scope->adapter) : nullptr) news->AddHit(number);
}

// Builds the two parts shared by a search and a saved profile. The outputs are usable only when it
// returns true; groups may already be set when it fails.
bool msg_NewsSearchGroupsAndCriteria(MSG_SearchFrame* frame, std::string* groups, std::string* criteria) {
  if (!frame || !groups || !criteria || frame->ScopeCount() == 0) return false;
  const MSG_ScopeTerm* first = frame->ScopeAt(0);
  if (first->kind == scopeAllSearchableGroups) {
    *groups = "\"*\"";
  } else {
    std::string list;
    for (int i = 0; i < frame->ScopeCount(); ++i) {
      const MSG_ScopeFolder& f = frame->ScopeAt(i)->folder;
      if (f.newsGroup.empty()) continue;
      if (!list.empty()) list += ",";
      list += f.newsGroup;
      // A category also covers the groups below it: "comp.lang" becomes "comp.lang,comp.lang.*".
      if (f.isCategory) list += "," + f.newsGroup + ".*";
    }
    *groups = "\"" + list + "\"";
  }
  // The IMAP criteria as news takes them; charsets as for IMAP.
  MSG_SearchTermArray* terms = frame->Terms();
  bool ascii = true;
  for (int i = 0; i < terms->Count(); ++i)
    if (terms->TermAt(i)->HasStringValue())
      for (const char* p = terms->TermAt(i)->value.u.string; p && *p; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80) ascii = false;
  // The first scope's charset stands for all the scopes, since there is only one command.
  const int charset = ascii ? CS_ASCII : first->folder.charset;
  std::string text;
  if (msg_EncodeImapTerms(&text, terms, charset, charset, true) != SearchError_Success) return false;
  // Encoded terms begin with a space, which is cut here because the callers put in their own.
  const size_t start = text.find_first_not_of(' ');
  *criteria = start == std::string::npos ? std::string() : text.substr(start);
  return true;
}

// The command names the groups of every scope in the frame, not only this one, so each scope's URL
// carries the same command on its own base.
int32_t msg_SearchNewsEx::Encode(std::string* url) {
  if (!url) return SearchError_NullPointer;
  MSG_SearchFrame* frame = Frame();
  std::string base = scope_->folder.newsUrl;
  if (base.empty()) return SearchError_OutOfMemory;
  if (scope_->kind == scopeAllSearchableGroups) base += "/unused";
  std::string groups, criteria;
  if (!msg_NewsSearchGroupsAndCriteria(frame, &groups, &criteria)) return SearchError_OutOfMemory;
  *url = base + "?search/" + CommandPath("SEARCH HEADER NEWSGROUPS " + groups + " " + criteria);
  return SearchError_Success;
}

int32_t msg_SearchNewsEx::ValidateTerms() {
  int32_t r = msg_SearchAdapter::ValidateTerms();
  if (r != SearchError_Success) return r;
  r = Encode(&url_);
  if (r != SearchError_Success) return r;
  // One command serves every group: the frame loads the first scope's
  // request in place of "search-libmsg:".
  if (MSG_SearchFrame* frame = Frame(); frame && frame->ScopeAt(0) == scope_) frame->SetUrl(url_);
  return SearchError_Success;
}

// Reads one reply line as "group:overview" and adds it to the frame. Without a colon the scope's
// own group is used. False means the line could not be parsed or there was nowhere to put it.
bool msg_SearchNewsEx::AddResultFromLine(const char* line) {
  MSG_SearchFrame* frame = Frame();
  if (!frame || !line) return false;
  const char* colon = strchr(line, ':');
  std::string group = colon ? std::string(line, colon) : scope_->folder.newsGroup;
  std::string overview = colon ? colon + 1 : line;
  FullMessageLine parsed{};
  // The parser gets a writable copy, so the caller's line stays untouched.
  if (!FullMessageLine::FromXOverLine(overview.data(), &parsed)) return false;
  // The has-Re bit in its interface form, nothing else.
  const bool re = (parsed.flags & 0x800) != 0;
  auto* result = new (std::nothrow) MSG_ResultElement(this);
  if (!result) return false;
  std::string subject = parsed.subject;
  // The overview's subject comes without its reply prefix when the bit is set, so it is put back
  // for display.
  if (re) subject = "Re:" + subject;
  result->AddString(attribSubject, subject.c_str());
  // The sender is cut to at most 63 bytes.
  result->AddString(attribSender, std::string(parsed.author).substr(0, 63).c_str());
  result->AddNumber(attribDate, parsed.date);
  result->AddNumber(attribMsgStatus, re ? 0x10 : 0);
  result->AddNumber(attribPriority, parsed.priority);
  result->AddString(attribLocation, group.c_str());
  result->AddNumber(attribMessageKey, parsed.key);
  result->AddString(attribMessageId, parsed.messageId);
  // The result is handed to the frame; this method does not delete it.
  frame->AddResult(result);
  return true;
}

namespace {

// Saving needs a finished look at real results: at least one hit, and a first scope that is a news
// group on a host with profiles, searched through the server while online. Later scopes are not
// examined.
bool CanSaveProfile(MSG_SearchFrame* frame) {
  if (!frame || frame->ScopeCount() == 0 || frame->ResultCount() == 0) return false;
  const MSG_ScopeTerm* first = frame->ScopeAt(0);
  return first->folder.isNews && first->folder.hostHasProfile && first->useServer && !MSG_SearchFrame::Offline();
}

}  // namespace

// A pane without a search frame simply reports false.
int32_t MSG_SearchProfileAvailable(void* pane, bool* available) {
  if (!available) return SearchError_NullPointer;
  *available = CanSaveProfile(MSG_SearchFrame::FromPane(pane));
  return SearchError_Success;
}

// Sends the current search to the news host as a named profile. When CanSaveProfile says no,
// nothing is sent and the call still returns success, so callers should ask
// MSG_SearchProfileAvailable first.
int32_t MSG_SaveSearchAsProfile(void* pane, const char* name) {
  if (!name) return SearchError_NullPointer;
  MSG_SearchFrame* frame = MSG_SearchFrame::FromPane(pane);
  if (!CanSaveProfile(frame)) return SearchError_Success;
  std::string token = name;
  MSG_SanitizeToken(token.data());
  // The token is changed in place and may have become shorter; resizing to the ending zero keeps
  // leftover bytes out of the command.
  token.resize(strlen(token.c_str()));
  std::string groups, criteria;
  if (!msg_NewsSearchGroupsAndCriteria(frame, &groups, &criteria)) return SearchError_OutOfMemory;
  const std::string url = frame->ScopeAt(0)->folder.hostPrefix + "/dummy?profile/" +
                          CommandPath("PROFILE NEW " + token + " HEADER NEWSGROUPS " + groups + " " + criteria);
  const MSG_SearchPaneOps& ops = MSG_GetSearchPaneOps();
  if (!ops.loadUrl || !ops.loadUrl(frame->Pane(), url.c_str())) return SearchError_NotSupported;
  // The timer starts only once the load has been accepted, so a refused request leaves no progress
  // display running.
  frame->StartProgressTimer();
  return SearchError_Success;
}

// The counterpart of MSG_AddNewsXpatHit for the SEARCH extension: whole overview lines arrive
// instead of numbers, so results need no summary and are added at once.
void MSG_AddNewsSearchHit(ViewContext* context, const char* line) {
  MSG_SearchFrame* frame = MSG_SearchFrame::FromContext(context);
  MSG_ScopeTerm* scope = frame ? frame->CurrentScope() : nullptr;
  if (auto* news = scope ? dynamic_cast<msg_SearchNewsEx*>(scope->adapter) : nullptr) news->AddResultFromLine(line);
}

// The terms are checked against the offline news table, not the mail one, so the two kinds of
// search can allow different operators.
int32_t msg_SearchOfflineNews::ValidateTerms() {
  int32_t r = msg_SearchAdapter::ValidateTerms();
  if (r != SearchError_Success) return r;
  MSG_SearchValidityTable* table = nullptr;
  MSG_SearchValidityManager::GetTable(searchScopeOfflineNews, &table);
  return table ? table->ValidateTerms(terms_) : SearchError_OutOfMemory;
}

// A group without a summary is reported as an error and not rebuilt; the caller of the hook closes
// what it opened through summary_.
int32_t msg_SearchOfflineNews::OpenSummary() {
  const MSG_SearchPaneOps& ops = MSG_GetSearchPaneOps();
  summary_ = ops.openServerSummary ? ops.openServerSummary(scope_->folder) : nullptr;
  return summary_ ? SearchError_Success : SearchError_HostNotFound;
}
