// The body handler and the body and header-line matches. A handler lives
// for one term of one message; the folder file it reads stays with the
// scope while a search walks it, else the handler closes it.
#include "mail/store/msgsearchbody.h"

#include <emmintrin.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "charset/cscollate.h"
#include "charset/csid.h"
#include "charset/csmbtext.h"
#include "mail/store/msgdb.h"
#include "mail/store/msghdr.h"
#include "mail/store/msgsearchframe.h"
#include "objdb/neoapp.h"

namespace {

// Feeds the lines of one message, from a buffer in memory, an offline store or the folder file, to
// matchers that test a search term on them. MSG_BodyHandler settles its source when constructed;
// GetNextLine filters what RawLine passes up, and RawLine tracks whether a piece from NextPiece
// continues a line. msg_MatchBody joins the pieces of long lines before it compares, and
// msg_MatchHeaderLines stops at the blank line behind the headers. Both start from the result that
// holds when no line matches and stop at the first line that changes it.
bool IsEndByte(char c) { return c == 0 || c == '\r' || c == '\n'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Works in place because the output never outgrows the input: "=41" becomes 4 * 16 + 1 = 65, an
// 'A'. An '=' without two hex digits behind it is copied as it stands. The closing NUL is no hex
// digit, so a line ending in '=' fails at p[1] and p[2] is not read.
void DecodeQuotedPrintable(char* line) {
  char* out = line;
  for (char* p = line; *p;) {
    int hi, lo;
    if (*p == '=' && (hi = HexValue(p[1])) >= 0 && (lo = HexValue(p[2])) >= 0) {
      *out++ = static_cast<char>(hi * 16 + lo);
      p += 3;
    } else {
      *out++ = *p++;
    }
  }
  *out = 0;
}

// Containment of a folded pattern in a line of a charset without
// multibyte characters (no lead-byte rows): byte for byte through the
// charset's lowering table, as folding the line first would compare.
class ByteFoldSearch {
 public:
  ByteFoldSearch(int charset, const char* folded) : pattern_(reinterpret_cast<const unsigned char*>(folded)) {
    // One lowering table is kept for the charset used last, so that message after message in the
    // same charset does not rebuild it. lower_ points into it, hence a searcher holds good only
    // until one for another charset is constructed.
    static int cachedCharset = -1;
    static unsigned char cached[256];
    if (cachedCharset != charset) {
      for (int b = 0; b < 256; ++b) cached[b] = I18N_LowerByte(charset, static_cast<unsigned char>(b));
      cachedCharset = charset;
    }
    lower_ = cached;
    length_ = strlen(folded);
    // The bytes that fold to the pattern's first: at most two are scanned
    // for sixteen at a time, more take the table walk.
    for (int b = 1; b < 256 && firstCount_ <= 2; ++b)
      if (lower_[b] == pattern_[0]) {
        // The count can reach 3 while only two bytes are stored; In() takes 3 as the sign to use
        // the table walk alone.
        if (firstCount_ < 2) first_[firstCount_] = static_cast<unsigned char>(b);
        ++firstCount_;
      }
  }

  bool In(const char* line, size_t n) const {
    const auto* t = reinterpret_cast<const unsigned char*>(line);
    // Must come before the subtraction, which is unsigned and would wrap for a line shorter than
    // the pattern.
    if (n < length_) return false;
    const size_t last = n - length_;
    size_t i = 0;
    if (firstCount_ >= 1 && firstCount_ <= 2) {
      const __m128i a = _mm_set1_epi8(static_cast<char>(first_[0]));
      // With a single first byte this is first_[0] again, so the two compares below do the same
      // work and need no separate case.
      const __m128i b = _mm_set1_epi8(static_cast<char>(first_[firstCount_ - 1]));
      // A block is loaded only if all sixteen start positions are possible ones, which also keeps
      // the load inside the line. For n = 40 and a pattern of 5, last is 35: blocks start at 0 and
      // 16, and positions 32 to 35 are left to the loop below.
      for (; i + 16 <= last + 1; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
        unsigned mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b))));
        while (mask) {
          const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
          if (RestMatches(t + at)) return true;
          // Clears the lowest set bit, so candidates are tried from left to right: a mask of
          // binary 10100 gives offset 2, then 4.
          mask &= mask - 1;
        }
      }
    }
    for (; i <= last; ++i)
      if (lower_[t[i]] == pattern_[0] && RestMatches(t + i)) return true;
    return false;
  }

 private:
  bool RestMatches(const unsigned char* t) const {
    for (size_t j = 1; j < length_; ++j)
      if (lower_[t[j]] != pattern_[j]) return false;
    return true;
  }

  const unsigned char* pattern_;
  const unsigned char* lower_ = nullptr;
  size_t length_ = 0;
  unsigned char first_[2] = {0, 0};
  int firstCount_ = 0;
};

// Folding drops line ends inside a line (a decoded "=0D=0A").
size_t DropLineEnds(char* line, size_t n) {
  if (!memchr(line, '\r', n) && !memchr(line, '\n', n)) return n;
  char* out = line;
  for (size_t i = 0; i < n; ++i)
    if (line[i] != '\r' && line[i] != '\n') *out++ = line[i];
  *out = 0;
  return static_cast<size_t>(out - line);
}

}  // namespace

MSG_BodyHandler::MSG_BodyHandler(MSG_ScopeTerm* scope, uint32_t messageOffset, uint32_t lineCount,
                                 NeoMessageHdr* header, MessageDB* summary, const char* buffer, int32_t bufferLength,
                                 bool fromBuffer)
    : fromBuffer_(fromBuffer && buffer),
      bufferPos_(buffer),
      bufferLeft_(buffer ? bufferLength : 0),
      scope_(scope),
      messageOffset_(messageOffset),
      linesLeft_(static_cast<int32_t>(lineCount)),
      header_(header),
      summary_(summary) {
  // Without a scope there is no file to open either; NextPiece then finds no source and reports
  // the end at once.
  if (fromBuffer_ || !scope_) return;
  if (scope_->folder.isImap || scope_->folder.isNews || scope_->kind == scopeOfflineNewsgroup) {
    fromOfflineStore_ = true;
    return;
  }
  // The file may already be open from the message before, standing anywhere, so the seek is needed
  // each time. A failed open is not reported here: NextPiece sees the closed file and gives no
  // lines.
  if (MSG_ScopeFile* f = scope_->OpenFile()) f->Seek(messageOffset_);
}

MSG_BodyHandler::~MSG_BodyHandler() {
  if (scope_ && !fromBuffer_ && !scope_->keepFile) scope_->CloseFile();
}

// Reads a chunk at offlineOffset_, keeps its first line and advances only by what was kept; the
// rest is read again by the next call. A chunk "ab\r\ncd" returns 4 bytes, and the next call
// starts at "cd".
int32_t MSG_BodyHandler::OfflineLine(char* buffer, int32_t size) {
  if (!header_ || !summary_) return 0;
  CNeoDatabase* db = summary_->Database();
  auto* mail = dynamic_cast<MailMessageHdr*>(header_);
  auto* news = dynamic_cast<NewsMessageHdr*>(header_);
  const uint32_t total = mail ? mail->OfflineBodySize(db) : news ? news->OfflineBodySize(db) : 0;
  if (offlineOffset_ >= total || size < 3) return 0;
  const int32_t want =
      static_cast<int32_t>(std::min<uint32_t>(total - offlineOffset_, static_cast<uint32_t>(size - 2)));
  const int32_t got = mail ? mail->ReadOfflineBody(buffer, want, offlineOffset_, db)
                           : news->ReadOfflineBody(buffer, want, offlineOffset_, db);
  if (got <= 0) return 0;
  int32_t keep = got;
  for (int32_t i = 0; i < got; ++i) {
    if (buffer[i] == 0) {
      // The NUL is counted in the length so that the offset moves past it. Left out, a NUL at the
      // start of a chunk would return 0 and look like the end of the message.
      keep = i + 1;
      break;
    }
    if (buffer[i] == '\r' || buffer[i] == '\n') {
      keep = i + 1 + (buffer[i] == '\r' && i + 1 < got && buffer[i + 1] == '\n' ? 1 : 0);
      break;
    }
  }
  buffer[keep] = 0;
  offlineOffset_ += static_cast<uint32_t>(keep);
  return keep;
}

int32_t MSG_BodyHandler::RawLine(char* buffer, int32_t size) {
  // midLine_ must keep its old value until NextPiece returns, since NextPiece reads it to tell a
  // new line from the rest of a long one when it counts lines.
  continues_ = midLine_;
  const int32_t n = NextPiece(buffer, size);
  // Lines in memory come whole (cut to the buffer), without their ends.
  midLine_ = !fromBuffer_ && n > 0 && !IsEndByte(buffer[n - 1]);
  return n;
}

int32_t MSG_BodyHandler::NextPiece(char* buffer, int32_t size) {
  if (fromBuffer_) {
    // Skipping line ends and spaces here means that a block in memory never yields a blank line;
    // it ends when its bytes run out.
    while (bufferLeft_ > 0 && (IsEndByte(*bufferPos_) || *bufferPos_ == ' ')) {
      ++bufferPos_;
      --bufferLeft_;
    }
    if (bufferLeft_ <= 0) return 0;
    int32_t n = 0;
    while (n < bufferLeft_ && !IsEndByte(bufferPos_[n])) ++n;
    // What does not fit is dropped, not given as a further piece, because bufferPos_ moves by the
    // whole n: a 600-byte line read with size 512 yields 511 bytes.
    const int32_t copied = std::min(n, size - 1);
    memcpy(buffer, bufferPos_, static_cast<size_t>(copied));
    buffer[copied] = 0;
    bufferPos_ += n;
    bufferLeft_ -= n;
    if (bufferLeft_ > 0) {  // past its terminator
      ++bufferPos_;
      --bufferLeft_;
    }
    return copied;
  }
  if (fromOfflineStore_) return OfflineLine(buffer, size);
  MSG_ScopeFile* f = scope_ && scope_->file.IsOpen() ? &scope_->file : nullptr;
  if (!f) return 0;
  // The message's line count counts whole lines, not their pieces.
  if (pastHeaders_ && !midLine_) {
    // The folder file goes on into the next message, so the line budget is what ends this body. It
    // is spent only behind the headers.
    if (linesLeft_ <= 0) return 0;
    --linesLeft_;
  }
  const int32_t n = f->ReadLine(buffer, size);
  // The envelope line that starts the message is no header of it.
  if (n > 0 && firstFileLine_) {
    firstFileLine_ = false;
    // firstFileLine_ is already clear here, so this call goes one level deep at most.
    if (strncmp(buffer, "From ", 5) == 0) return NextPiece(buffer, size);
  }
  return n;
}

int32_t MSG_BodyHandler::GetNextLine(char* buffer, int32_t size) {
  for (;;) {
    int32_t n = RawLine(buffer, size);
    if (n <= 0) return 0;
    if (!pastHeaders_) {
      // Tested before headers are skipped, since a header that is not handed out still decides how
      // the body is treated.
      if (strncasecmp(buffer, "Content-Type:", 13) == 0 && strcasestr(buffer, "text/html")) isHtml_ = true;
      // The end of a long header line is no blank line.
      if (!continues_ && IsEndByte(buffer[0])) {
        pastHeaders_ = true;
        if (skipHeaders_) continue;
        return n;
      }
      if (skipHeaders_) continue;
      return n;
    }
    if (stripHtml_ && isHtml_) {
      char* out = buffer;
      for (char* p = buffer; *p;) {
        if (*p == '<') {
          char* close = strchr(p, '>');
          if (!close) break;
          p = close + 1;
        } else {
          *out++ = *p++;
        }
      }
      *out = 0;
      n = static_cast<int32_t>(out - buffer);
    }
    return n;
  }
}

int32_t msg_MatchBody(const MSG_SearchTerm* term, MSG_ScopeTerm* scope, uint32_t messageOffset, uint32_t lineCount,
                      int charset, NeoMessageHdr* header, MessageDB* summary) {
  uint32_t lines = lineCount;
  const char* value = term->value.u.string ? term->value.u.string : "";
  if (lineCount && (term->op == opIs || term->op == opIsnt)) lines = std::min<uint32_t>(lines, strlen(value));
  std::unique_ptr<MSG_BodyHandler> handler(new (std::nothrow)
                                               MSG_BodyHandler(scope, messageOffset, lines, header, summary));
  if (!handler) return SearchError_OutOfMemory;
  // A value that contains '=' is compared with the undecoded text.
  const bool decode = !(charset & 0x200) && !strchr(value, '=');
  const int32_t start = term->op == opDoesntContain || term->op == opIsnt ? SearchError_Success : SearchError_NoMatch;
  // Containment, the common case, folds the value once and each line in
  // place; the other operators compare whole lines through the matcher.
  const bool containment = term->op == opContains || term->op == opDoesntContain;
  std::unique_ptr<char, decltype(&free)> folded(containment ? I18N_FoldedCopy(charset, value) : nullptr, free);
  // An empty pattern would be found in every line, so it counts as no match, for opDoesntContain
  // too.
  if (containment && (!folded || !*folded)) return SearchError_NoMatch;
  // Without multibyte characters (charset families 0x700 clear) a match is
  // a byte match under the charset's lowering.
  std::unique_ptr<ByteFoldSearch> bytes;
  if (containment && (charset & 0x700) == 0) bytes = std::make_unique<ByteFoldSearch>(charset, folded.get());
  int32_t result = start;
  // A long line comes in pieces: each is searched behind the end of the
  // piece before, which a term may run across.
  constexpr int32_t kPiece = 512;
  constexpr size_t kMostOverlap = 256;
  const size_t overlap = containment ? std::min(std::max(strlen(folded.get()), strlen(value)), kMostOverlap) : 0;
  // Pieces are read in at offset 256; the room in front takes the tail of the piece before without
  // moving the new one.
  char buffer[kMostOverlap + kPiece];
  char tail[kMostOverlap];
  size_t tailLength = 0;
  while (handler->GetNextLine(buffer + kMostOverlap, kPiece) > 0) {
    char* line = buffer + kMostOverlap;
    // A tail carried into a new line would allow a match across a line end.
    if (!handler->Continues()) tailLength = 0;
    bool decoded = false;
    if (decode && strchr(line, '=')) {
      DecodeQuotedPrintable(line);
      decoded = true;
    }
    if (IsEndByte(line[0])) continue;
    size_t n = strlen(line);  // a NUL ends the line's text
    while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    if (containment && (tailLength || handler->EndsMidLine())) {
      // The new tail is put aside first, because the old one is still needed in front of the line,
      // and before folding changes the text in place. For "hello", a piece ending in "say hel"
      // leaves "y hel"; with "lo" behind it the next search sees "y hello".
      const size_t keep = std::min(n, overlap);
      char end[kMostOverlap];
      memcpy(end, line + n - keep, keep);
      line -= tailLength;
      memcpy(line, tail, tailLength);
      n += tailLength;
      memcpy(tail, end, keep);
      tailLength = keep;
    }
    if (bytes) {
      if (decoded) n = DropLineEnds(line, n);
      const bool found = bytes->In(line, n);
      result = found == (term->op == opContains) ? SearchError_Success : SearchError_NoMatch;
    } else if (containment) {
      I18N_FoldForSearch(charset, line);
      const bool found = I18N_ContainsAtBoundary(charset, line, folded.get()) != 0;
      result = found == (term->op == opContains) ? SearchError_Success : SearchError_NoMatch;
    } else {
      result = msg_MatchString(term, line, charset, true);
    }
    if (result != start) break;
  }
  return result;
}

int32_t msg_MatchHeaderLines(const MSG_SearchTerm* term, MSG_ScopeTerm* scope, uint32_t messageOffset,
                             uint32_t lineCount, int charset, NeoMessageHdr* header, MessageDB* summary,
                             const char* buffer, int32_t bufferLength, bool fromBuffer) {
  // Comparing zero bytes finds no difference, so an empty name would fit every line.
  if (!term->headerName || !*term->headerName) return SearchError_NoMatch;
  std::unique_ptr<MSG_BodyHandler> handler(new (std::nothrow) MSG_BodyHandler(
      scope, messageOffset, lineCount, header, summary, buffer, bufferLength, fromBuffer));
  if (!handler) return SearchError_OutOfMemory;
  handler->SetSkipHeaders(false);
  const size_t nameLength = strlen(term->headerName);
  const int32_t start = term->op == opDoesntContain || term->op == opIsnt ? SearchError_Success : SearchError_NoMatch;
  int32_t result = start;
  char line[512];
  while (handler->GetNextLine(line, sizeof line) > 0) {
    if (handler->Continues()) continue;  // the rest of a long line names no header
    if (IsEndByte(line[0])) break;
    if (strncasecmp(line, term->headerName, nameLength) != 0) continue;
    // For the name "X-Tag", the line "X-Tag:  urgent\r\n" leaves "  urgent\r\n" once the colon is
    // gone; the text runs from 2 to 7, so 6 characters, "urgent", are matched.
    std::string value = line + nameLength;
    if (!value.empty() && value[0] == ':') value.erase(0, 1);
    const size_t b = value.find_first_not_of(" \t\r\n");
    // A header without a value decides nothing: the negative operators keep their initial success.
    if (b == std::string::npos) continue;
    value = value.substr(b, value.find_last_not_of(" \t\r\n") - b + 1);
    const int32_t r = msg_MatchString(term, value.c_str(), charset, false);
    if (r != result) {
      result = r;
      break;
    }
  }
  return result;
}
