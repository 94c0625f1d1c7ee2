// Mail search adapters: the offline walk over a folder's summary (one
// message per step, the summary rebuilt first when stale), the same walk
// over an IMAP folder's local copies, and the IMAP SEARCH command that
// lets the server do the work, with its hits read back by UID.
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "charset/csid.h"
#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msgdb.h"
#include "mail/store/msghdr.h"
#include "mail/store/msgsearchframe.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"

namespace {

// A null string counts as seven-bit, so a term without a value does not force a charset on the
// command.
bool SevenBit(const char* s) {
  for (; s && *s; ++s)
    if (static_cast<unsigned char>(*s) & 0x80) return false;
  return true;
}

// Only the quote mark is escaped here. Callers that need backslashes doubled do so first; doing it
// afterwards would also double the backslash put before a quote.
std::string Quote(const std::string& v) {
  std::string out = "\"";
  for (char c : v) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// --- encoding ------------------------------------------------------------------

int32_t msg_EncodeImapTerm(const MSG_SearchTerm* term, bool forNews, int, int, std::string* out) {
  // Writes one search key with a leading space and no trailing one, so that keys can be strung
  // together. The same code serves IMAP and the news SEARCH extension; forNews changes how values
  // are escaped and quoted and whether an empty value is allowed.
  if (!term || !out) return SearchError_NullPointer;
  out->clear();
  const bool negate = term->op == opDoesntContain || term->op == opIsnt;
  const char* keyword = nullptr;
  bool header = false, hasValue = true;
  std::string custom;
  switch (term->attribute) {
    case attribSubject:
      keyword = " SUBJECT ";
      header = true;
      break;
    case attribSender:
      keyword = " FROM ";
      header = true;
      break;
    case attribTo:
      keyword = " TO ";
      header = true;
      break;
    case attribCC:
      keyword = " CC ";
      header = true;
      break;
    case attribKeywords:
      keyword = " KEYWORDS ";
      header = true;
      break;
    case attribToOrCC:
      keyword = " TO ";
      header = true;
      break;
    case attribBody: keyword = " BODY "; break;
    case attribAnyText: keyword = " TEXT "; break;
    case attribDate:
      // The negative operator shares SENTON with opIs, and the NOT is added when the key is put
      // together at the end.
      if (term->op == opIs || term->op == opIsnt) keyword = " SENTON ";
      else if (term->op == opIsBefore) keyword = " SENTBEFORE ";
      else if (term->op == opIsAfter) keyword = " SENTSINCE ";
      else return SearchError_InvalidSearchTerm;
      break;
    case attribAgeInDays:
      // Age runs against the date: older than 7 days means sent before the day 7 days ago, hence
      // SENTBEFORE for "greater than".
      if (term->op == opIs) keyword = " SENTON ";
      else if (term->op == opIsGreaterThan) keyword = " SENTBEFORE ";
      else if (term->op == opIsLessThan) keyword = " SENTSINCE ";
      else return SearchError_InvalidSearchTerm;
      break;
    case attribMsgStatus: {
      // Any operator but opIs is taken as the opposite, so the term needs no NOT.
      const bool is = term->op == opIs;
      if (term->value.u.number == searchstatus::kRead) *out = is ? " SEEN " : " UNSEEN ";
      else if (term->value.u.number == searchstatus::kReplied) *out = is ? " ANSWERED " : " UNANSWERED ";
      else return SearchError_InvalidSearchTerm;
      out->pop_back();
      return SearchError_Success;
    }
    case attribOtherHeader:
      // The name is quoted like a value, and a line end in it would end the
      // command as well.
      if (!term->headerName || !*term->headerName || strpbrk(term->headerName, "\r\n"))
        return SearchError_InvalidSearchTerm;
      for (const char* p = term->headerName; *p; ++p) {
        // Backslashes are doubled before Quote adds its own, so a header name cannot close its
        // quotes early.
        if (*p == '\\') custom += '\\';
        custom += *p;
      }
      custom = " " + Quote(custom) + " ";
      // The keyword points into custom, which must stay alive and unchanged until the key is
      // assembled below.
      keyword = custom.c_str();
      header = true;
      break;
    default: return SearchError_InvalidSearchTerm;
  }
  std::string value;
  if (term->attribute == attribDate) {
    time_t t = MSG_TimeOfValue(term->value.u.number);
    // SENTSINCE includes the day it names, so "after" moves on by one day of 86400 seconds: after
    // 3 May is sent since 4 May.
    if (term->op == opIsAfter) t += 86400;
    value = MSG_SearchDateText(t);
  } else if (term->attribute == attribAgeInDays) {
    value = MSG_SearchDateText(time(nullptr) - static_cast<time_t>(term->value.u.number) * 86400);
  } else if (hasValue) {
    const char* raw = term->value.u.string ? term->value.u.string : "";
    // IMAP terms need a text to look for; news terms may go out empty.
    if (!forNews && !*raw) return SearchError_ValueRequired;
    // A line end would end the command and start another.
    if (strpbrk(raw, "\r\n")) return SearchError_InvalidSearchTerm;
    std::string v;
    for (const char* p = raw; *p; ++p) {
      if (!forNews) {
        if (*p == '\\') v += '\\';
        v += *p;
      } else if (strchr("#?@\\", *p)) {
        // The buffer holds exactly a backslash, two hex digits and the ending zero. For news "a#b"
        // becomes "a\23b", while IMAP values keep the character and double only backslashes.
        char hex[4];
        snprintf(hex, sizeof hex, "\\%02X", static_cast<unsigned char>(*p));
        v += hex;
      } else {
        v += *p;
      }
    }
    // IMAP values are always quoted, news values only when a space would split them in two.
    value = !forNews || v.find(' ') != std::string::npos ? Quote(v) : v;
  }
  // The key has no single header for both fields, so it is spelled out as two. OR takes the two
  // keys after it; the negative form needs both to fail, which is two NOTs in a row.
  if (term->attribute == attribToOrCC) {
    if (negate) *out = " NOT HEADER TO " + value + " NOT HEADER CC " + value;
    else *out = " OR HEADER TO " + value + " HEADER CC " + value;
  } else {
    *out = std::string(negate ? " NOT" : "") + (header ? " HEADER" : "") + keyword + value;
  }
  if (!out->empty() && out->back() == ' ') out->pop_back();
  return SearchError_Success;
}

// Each term is encoded on its own and hung into a boolean tree, which then writes the text with
// the terms' and/or. The tree is owned here and freed on both ways out. On failure the output is
// left as it was.
int32_t msg_EncodeImapTerms(std::string* out, const MSG_SearchTermArray* terms, int sourceCharset, int destCharset,
                            bool forNews) {
  if (!out || !terms) return SearchError_NullPointer;
  msg_SearchBoolNode* tree = nullptr;
  for (int i = 0; i < terms->Count(); ++i) {
    std::string text;
    const int32_t r = msg_EncodeImapTerm(terms->TermAt(i), forNews, sourceCharset, destCharset, &text);
    if (r != SearchError_Success) {
      delete tree;
      return r;
    }
    // Add gives back the tree to go on with, so its result must replace the old pointer.
    tree = msg_SearchBoolNode::Add(tree, terms->TermAt(i), false, text.c_str());
  }
  const std::string text = tree ? tree->ImapText() : "";
  delete tree;
  *out = (forNews ? "" : " UNDELETED") + text;
  return SearchError_Success;
}

// A single term with a byte above 127 puts the whole command under the folder's charset. If all
// values are ASCII, no CHARSET is sent, which spares servers that know no other.
int32_t msg_BuildImapSearchCommand(const MSG_SearchTermArray* terms, int destCharset, std::string* command) {
  if (!terms || !command) return SearchError_NullPointer;
  bool ascii = true;
  for (int i = 0; i < terms->Count(); ++i)
    if (terms->TermAt(i)->HasStringValue() && !SevenBit(terms->TermAt(i)->value.u.string)) ascii = false;
  const int charset = ascii ? CS_ASCII : destCharset;
  std::string encoded;
  const int32_t r = msg_EncodeImapTerms(&encoded, terms, charset, charset, false);
  if (r != SearchError_Success) return r;
  std::string charsetPart;
  if (charset != CS_ASCII && charset != 255) {
    char name[64] = "";
    I18N_CharsetNameInto(charset, name);
    // A charset without a name leaves the CHARSET part out rather than sending it empty.
    if (*name) charsetPart = std::string(" CHARSET ") + name;
  }
  *command = "SEARCH" + charsetPart + encoded;
  return SearchError_Success;
}

// Reads a reply such as "* SEARCH 4 17" into 4 and 17. Pieces that are not whole decimal numbers
// are skipped, as are zero and values beyond 32 bits, since neither can be a UID. A null line or
// one without the word gives an empty list.
std::vector<uint32_t> msg_ParseImapSearchLine(const char* line) {
  std::vector<uint32_t> uids;
  if (!line) return uids;
  const char* at = strcasestr(line, "SEARCH");
  if (!at) return uids;
  // The copy is needed because strtok_r writes into the text it splits.
  std::string rest = at + 6;
  char* save = nullptr;
  for (char* piece = strtok_r(rest.data(), " \r\n", &save); piece; piece = strtok_r(nullptr, " \r\n", &save)) {
    char* end = nullptr;
    const unsigned long v = strtoul(piece, &end, 10);
    if (end && !*end && v > 0 && v <= 0xffffffffUL) uids.push_back(static_cast<uint32_t>(v));
  }
  return uids;
}

// Besides checking the terms, this builds the command and the URL, so it has to succeed before the
// URL is used.
int32_t msg_SearchOnlineMail::ValidateTerms() {
  int32_t r = msg_SearchAdapter::ValidateTerms();
  if (r != SearchError_Success) return r;
  int dest = scope_->folder.charset & ~0x800;
  if (dest == 0) dest = CS_UTF8;
  // The preference overrides the folder's charset, and the command then carries no CHARSET even
  // when a term is not ASCII.
  if (PREF_BoolValue("mailnews.force_ascii_search")) dest = CS_ASCII;
  r = msg_BuildImapSearchCommand(terms_, dest, &command_);
  if (r != SearchError_Success) return r;
  // The IMAP module's search URL by UID: the command rides in the URL as
  // it is sent.
  url_ = "IMAP://" + scope_->folder.imapHost + "?search>UID>" + std::string(1, scope_->folder.imapDelimiter) +
         scope_->folder.imapPath + ">" + command_;
  return SearchError_Success;
}

// Called with a reply line while the frame's current scope is being searched. Hits are looked up
// in the local summary, so only messages known there can be listed.
void MSG_AddImapSearchHit(ViewContext* context, const char* line) {
  MSG_SearchFrame* frame = MSG_SearchFrame::FromContext(context);
  MSG_ScopeTerm* scope = frame ? frame->CurrentScope() : nullptr;
  if (!scope || !scope->adapter) return;
  const MSG_SearchPaneOps& ops = MSG_GetSearchPaneOps();
  MessageDB* summary = ops.openServerSummary ? ops.openServerSummary(scope->folder) : nullptr;
  if (!summary) return;
  bool told = false;
  for (uint32_t uid : msg_ParseImapSearchLine(line)) {
    NeoMessageHdr* header = summary->HeaderForKey(uid);
    if (!header) {
      // One alert per reply line is enough, however many UIDs are unknown; the remaining ones are
      // still looked up.
      if (!told) FE_ShowAlert(context, "This IMAP folder is out of date.  Open it again for a more complete search.");
      told = true;
      continue;
    }
    scope->adapter->AddResultFromHeader(header, summary, 2, true);
    header->release();
  }
  summary->Close(false);
}

// --- the offline walk ------------------------------------------------------------

msg_SearchOfflineMail::~msg_SearchOfflineMail() { EndScope(); }

// Gives back all that the walk holds, in order: the cursor ends while its summary is still open,
// and the parser goes before the summary it was writing to. The pointers are cleared, so a second
// call, as from the destructor after a finished walk, does not free anything twice.
void msg_SearchOfflineMail::EndScope() {
  if (cursor_) MessageDB::EndHeaderWalk(cursor_);
  cursor_ = nullptr;
  started_ = false;
  if (parser_) {
    parser_->CloseFolder();
    delete parser_;
    parser_ = nullptr;
  }
  if (summary_) summary_->Close(false);
  summary_ = nullptr;
  if (scope_) scope_->CloseFile();
}

int32_t msg_SearchOfflineMail::ValidateTerms() {
  int32_t r = msg_SearchAdapter::ValidateTerms();
  if (r != SearchError_Success) return r;
  // A folder whose file does not exist passes without a look at the validity table, so one missing
  // folder does not refuse the terms.
  if (access(scope_->folder.path.c_str(), F_OK) != 0) return SearchError_Success;
  MSG_SearchValidityTable* table = nullptr;
  MSG_SearchValidityManager::GetTable(searchScopeOfflineMail, &table);
  return table ? table->ValidateTerms(terms_) : SearchError_OutOfMemory;
}

// The operators allowed are those of offline mail, since the same walk does the matching. There is
// no test for a folder file here.
int32_t msg_SearchIMAPOfflineMail::ValidateTerms() {
  int32_t r = msg_SearchAdapter::ValidateTerms();
  if (r != SearchError_Success) return r;
  MSG_SearchValidityTable* table = nullptr;
  MSG_SearchValidityManager::GetTable(searchScopeOfflineMail, &table);
  return table ? table->ValidateTerms(terms_) : SearchError_OutOfMemory;
}

// Success has two meanings that the caller tells apart by parser_: when it is null the summary is
// ready to walk, and when it is set the summary must first be rebuilt by RebuildStep.
int32_t msg_SearchOfflineMail::OpenSummary() {
  if (scope_->folder.isImap) {
    const MSG_SearchPaneOps& ops = MSG_GetSearchPaneOps();
    summary_ = ops.openServerSummary ? ops.openServerSummary(scope_->folder) : nullptr;
    return summary_ ? SearchError_Success : SearchError_HostNotFound;
  }
  MailDB* db = nullptr;
  const MsgError r = MailDB::OpenSummary(scope_->folder.path.c_str(), false, &db, false);
  if (r == MsgErrNone && db) {
    summary_ = db;
    return SearchError_Success;
  }
  if (db) db->Close(false);
  // Only a missing, stale or newly created summary is worth a rebuild; other errors end the scope.
  if (r != MsgErrSummaryMissing && r != MsgErrSummaryOutOfDate && r != MsgErrSummaryCreated)
    return SearchError_HostNotFound;
  db = nullptr;
  const MsgError made = MailDB::RecreateSummary(scope_->folder.path.c_str(), &db);
  if ((made != MsgErrNone && made != MsgErrSummaryCreated) || !db) {
    if (db) db->Close(false);
    return SearchError_HostNotFound;
  }
  parser_ = new (std::nothrow) ParseMailboxState(scope_->folder.path.c_str());
  if (!parser_) {
    db->Close(false);
    return SearchError_OutOfMemory;
  }
  parser_->SetSummary(db);
  parser_->SetContext(Frame() ? Frame()->Context() : nullptr);
  parser_->SetQuiet(true);
  parseStep_ = 0;
  // The half-built summary is kept from now on so that EndScope closes it if the rebuild fails or
  // is aborted.
  summary_ = db;
  return SearchError_Success;
}

// Does one piece of the rebuild per call, so the search stays interruptible: open the folder,
// parse until done, then drop the parser. A failure tells the user, releases everything and ends
// only this scope.
int32_t msg_SearchOfflineMail::RebuildStep() {
  auto fail = [&] {
    char text[600];
    snprintf(text, sizeof text, "Can't search the folder '%s' because it doesn't have a summary file.",
             scope_->Name().c_str());
    FE_ShowAlert(Frame() ? Frame()->Context() : nullptr, text);
    EndScope();
    return SearchError_ScopeDone;
  };
  switch (parseStep_) {
    case 0:
      if (parser_->BeginOpenFolder() != kMsgParseContinue) return fail();
      parseStep_ = 1;
      return SearchError_Success;
    case 1: {
      const int r = parser_->ParseMoreFolder();
      if (r == kMsgParseDone) parseStep_ = 2;
      else if (r != kMsgParseContinue) return fail();
      return SearchError_Success;
    }
    default:
      parser_->CloseFolder();
      delete parser_;
      // Clearing the parser is the signal to Search that the walk may begin.
      parser_ = nullptr;
      if (Frame()) Frame()->ShowStatus(scope_);
      return SearchError_Success;
  }
}

// Each call does one small step: a piece of the rebuild, or one message. ScopeDone means the
// folder is finished or could not be opened.
int32_t msg_SearchOfflineMail::Search() {
  if (parser_) {
    const int32_t r = RebuildStep();
    // When the last rebuild step clears the parser, control falls through and the first message is
    // tested in this same call.
    if (r != SearchError_Success || parser_) return r;
  }
  if (!summary_) {
    if (OpenSummary() != SearchError_Success) {
      EndScope();
      return SearchError_ScopeDone;
    }
    if (parser_) return SearchError_Success;
  }
  // The walk reads the folder file once from its start, in blocks.
  scope_->keepFile = true;
  NeoMessageHdr* header = nullptr;
  const MsgError walked =
      started_ ? summary_->NextHeader(cursor_, &header) : summary_->BeginHeaderWalk(&cursor_, &header);
  started_ = true;
  if (walked != MsgErrNone || !header) {
    EndScope();
    return SearchError_ScopeDone;
  }
  // The match result is also the return value, so a message that does not match hands its code on
  // to the caller. The message is counted either way.
  const int32_t r = MSG_MatchTermsForSearch(header, terms_, scope_, summary_);
  if (r == SearchError_Success) AddResultFromHeader(header, summary_, 1, true);
  if (Frame()) Frame()->NoteMessageProcessed();
  header->release();
  return r;
}

// The walk's own resources go first, before the base class does its part.
void msg_SearchOfflineMail::Abort() {
  EndScope();
  msg_SearchAdapter::Abort();
}
