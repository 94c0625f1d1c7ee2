// News search adapters: XPAT, one command per term carried by one "news:"
// URL whose path the NNTP module takes apart, with the reported article
// numbers combined by the terms' and/or; and the offline walk over a
// group's summary. The SEARCH extension and profiles wait for the news
// folders and hosts that know it.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "mail/store/msgdb.h"
#include "mail/store/msghdr.h"
#include "mail/store/msgsearchframe.h"
#include "objdb/neoapp.h"

namespace {

// The network library's escaping of a path (class 4): letters, digits and
// a few marks stay, every other byte becomes %XX.
std::string EscapePath(const std::string& s) {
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

}  // namespace

std::string msg_EncodeXpatTerm(const MSG_SearchTerm* term) {
  if (!term || !term->value.u.string) return {};
  const char* header = term->attribute == attribSubject  ? "SUBJECT "
                       : term->attribute == attribSender ? "FROM "
                                                         : nullptr;
  if (!header) return {};
  std::string pattern;
  for (const char* p = term->value.u.string; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (isalpha(c) && c < 0x80) {
      pattern += '[';
      pattern += static_cast<char>(toupper(c));
      pattern += static_cast<char>(tolower(c));
      pattern += ']';
    } else if (strchr("#?@\\", c)) {
      char hex[4];
      snprintf(hex, sizeof hex, "\\%02X", c);
      pattern += hex;
    } else if (isdigit(c)) {
      pattern += static_cast<char>(c);
    } else {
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

char* MSG_UnescapeSearchText(const char* text) {
  if (!text) return nullptr;
  std::string out;
  for (const char* p = text; *p; ++p) {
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

int32_t msg_SearchNews::Encode(std::string* url) {
  if (!url) return SearchError_NullPointer;
  if (scope_->folder.newsUrl.empty()) return SearchError_OutOfMemory;
  std::string out = scope_->folder.newsUrl + "?search";
  encodedTerms_ = 0;
  for (int i = 0; i < terms_->Count(); ++i) {
    const MSG_SearchTerm* t = terms_->TermAt(i);
    orMode_ = t->isAnd != 1;
    const std::string command = msg_EncodeXpatTerm(t);
    if (command.empty()) continue;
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

void msg_SearchNews::CombineHits() {
  hits_.Sort();
  // In AND mode a term XPAT could not express is still a term no
  // article satisfied, so such a search finds nothing.
  const uint32_t need = static_cast<uint32_t>(terms_->Count());
  for (uint32_t i = 0; i < hits_.Count();) {
    uint32_t j = i;
    while (j < hits_.Count() && hits_.Item(j) == hits_.Item(i)) ++j;
    const uint32_t number = hits_.Item(i);
    if ((orMode_ || j - i == need) && matches_.Find(number) < 0) matches_.Append(number);
    i = j;
  }
}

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
  if (auto* news = scope ? dynamic_cast<msg_SearchNews*>(scope->adapter) : nullptr) news->AddHit(number);
}

int32_t msg_SearchOfflineNews::ValidateTerms() {
  int32_t r = msg_SearchAdapter::ValidateTerms();
  if (r != SearchError_Success) return r;
  MSG_SearchValidityTable* table = nullptr;
  MSG_SearchValidityManager::GetTable(searchScopeOfflineNews, &table);
  return table ? table->ValidateTerms(terms_) : SearchError_OutOfMemory;
}

int32_t msg_SearchOfflineNews::OpenSummary() {
  const MSG_SearchPaneOps& ops = MSG_GetSearchPaneOps();
  summary_ = ops.openServerSummary ? ops.openServerSummary(scope_->folder) : nullptr;
  return summary_ ? SearchError_Success : SearchError_HostNotFound;
}
