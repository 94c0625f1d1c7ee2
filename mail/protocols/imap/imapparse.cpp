// The IMAP tokenizer and string readers. Tokens point into a copy of the
// raw line that the tokenizer cuts up; readers that consume raw text
// (quoted strings, literals, groups) restart tokenizing right behind it on a
// fresh copy, so the raw line always stays intact.
#include "mail/protocols/imap/imapparse.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// Splits server lines into tokens and reads strings, literals and parenthesised groups, with two
// views of each line: the raw text, which stays whole, and a copy in which separators are
// overwritten with NULs. NextToken moves through the copy, hands out the end-of-line token once
// the line is used up, and reads a new line on the call after that. The string readers work on the
// raw text by offset and then restart the tokenizer behind what they took, so the caller's next
// NextToken continues there. Reading a new line frees the old copies, so token pointers last only
// for the current line.
const char kEol[] = "\r\n";
// Upper limit in bytes for one literal, shared by all parsers of the process; ReadLiteral reports
// a larger announcement as a syntax error before allocating anything.
uint32_t gMaxLiteral = 16u * 1024u * 1024u;

// Parentheses and quotes are not separators, so they stay attached to their tokens, as in
// "(\Seen".
bool IsSeparator(char c) { return c == ' ' || c == '\r' || c == '\n'; }

char* CopyText(const std::string& s) {
  char* out = static_cast<char*>(malloc(s.size() + 1));
  if (!out) return nullptr;
  memcpy(out, s.data(), s.size());
  out[s.size()] = '\0';
  return out;
}
}  // namespace

// Some tests compare this pointer itself, others the text. Neither can be mistaken for a real
// token, since Cut never leaves CR or LF in one.
const char* TIMAPGenericParser::EndOfLineToken() { return kEol; }
void TIMAPGenericParser::SetMaxLiteralSize(uint32_t bytes) { gMaxLiteral = bytes; }
uint32_t TIMAPGenericParser::MaxLiteralSize() { return gMaxLiteral; }

TIMAPGenericParser::~TIMAPGenericParser() {
  free(currentLine_);
  free(copy_);
  free(syntaxErrorLine_);
  for (char* c : retired_) free(c);
}

// Tokens already handed out may point into the old copy, so it is kept until the next line is read
// or the tokenizer is reset.
void TIMAPGenericParser::RetireCopy() {
  if (copy_) retired_.push_back(copy_);
  copy_ = nullptr;
}

// Ends the token in place by writing a NUL over the separator behind it, and leaves the cursor
// just past that NUL. Null means that only separators were left.
char* TIMAPGenericParser::Cut(char* from) {
  char* p = from;
  if (!p) return nullptr;
  while (*p && IsSeparator(*p)) ++p;
  if (!*p) {
    cursor_ = p;
    return nullptr;
  }
  char* start = p;
  while (*p && !IsSeparator(*p)) ++p;
  if (*p) {
    *p = '\0';
    cursor_ = p + 1;
  } else {
    cursor_ = p;
  }
  return start;
}

const char* TIMAPGenericParser::NextToken() {
  // The end-of-line token was already delivered, so this call moves on to the next line. A pending
  // restart is not looked at in that case.
  if (!currentLine_ || atLineEnd_) {
    AdvanceToNextLine();
    return currentToken_;
  }
  if (disconnected_) return currentToken_;
  char* token;
  if (restartPending_) {
    restartPending_ = false;
    token = Cut(tokenizingStart_);
  } else {
    token = Cut(cursor_);
  }
  if (!token) {
    atLineEnd_ = true;
    currentToken_ = kEol;
  } else {
    currentToken_ = token;
  }
  return currentToken_;
}

// Every token of the previous line becomes invalid here. After a failed read, or without memory,
// the parser stands at a line end with no current line, so callers must check currentLine_ before
// using offsets.
void TIMAPGenericParser::AdvanceToNextLine() {
  free(currentLine_);
  currentLine_ = nullptr;
  free(copy_);
  copy_ = nullptr;
  for (char* c : retired_) free(c);
  retired_.clear();
  restartPending_ = false;
  tokenizingStart_ = cursor_ = nullptr;
  char* line = nullptr;
  if (!ReadNextLine(&line)) {
    free(line);
    SetConnected(false);
    currentToken_ = kEol;
    atLineEnd_ = true;
    return;
  }
  if (!line || !(copy_ = strdup(line))) {
    free(line);
    currentToken_ = kEol;
    atLineEnd_ = true;
    OnOutOfMemory();
    return;
  }
  currentLine_ = line;
  tokenizingStart_ = copy_;
  char* token = Cut(copy_);
  if (!token) {
    atLineEnd_ = true;
    currentToken_ = kEol;
  } else {
    atLineEnd_ = false;
    currentToken_ = token;
  }
}

// The offset counts from the start of the raw line. A fresh copy is needed because the old one is
// already cut up by NULs. The line-end flag is left as it was; callers set or clear it to suit.
void TIMAPGenericParser::RestartAt(int32_t offset) {
  if (!currentLine_) return;
  char* fresh = strdup(currentLine_);
  if (!fresh || offset < 0 || static_cast<size_t>(offset) > strlen(currentLine_)) {
    free(fresh);
    OnOutOfMemory();
    return;
  }
  RetireCopy();
  copy_ = fresh;
  tokenizingStart_ = copy_ + offset;
  cursor_ = tokenizingStart_;
  restartPending_ = true;
}

// Counts from where tokenizing last started, not from the line's start: after a restart at 10, an
// offset of 5 means 15.
void TIMAPGenericParser::ResyncTokenizer(int32_t offset) {
  int32_t start = tokenizingStart_ && copy_ ? static_cast<int32_t>(tokenizingStart_ - copy_) : 0;
  RestartAt(start + offset);
}

void TIMAPGenericParser::ResetTokenizer() {
  free(currentLine_);
  currentLine_ = nullptr;
  free(copy_);
  copy_ = nullptr;
  for (char* c : retired_) free(c);
  retired_.clear();
  currentToken_ = nullptr;
  tokenizingStart_ = cursor_ = nullptr;
  atLineEnd_ = restartPending_ = false;
}

// Copies have the same layout as the raw line, so a position in a copy is also one in the line.
// Retired copies are searched too, since a restart may have happened after the token was cut. The
// raw line's length is used because the copies contain NULs.
int32_t TIMAPGenericParser::TokenOffset() const {
  if (!currentLine_ || !currentToken_ || currentToken_ == kEol) return -1;
  if (copy_ && currentToken_ >= copy_ && currentToken_ <= copy_ + strlen(currentLine_))
    return static_cast<int32_t>(currentToken_ - copy_);
  for (char* c : retired_)
    if (currentToken_ >= c && currentToken_ <= c + strlen(currentLine_)) return static_cast<int32_t>(currentToken_ - c);
  return -1;
}

// The raw offset at which the next token would be looked for; group reading uses it to go on after
// a nested string or literal.
int32_t TIMAPGenericParser::ResumeOffset() const {
  if (!currentLine_ || !copy_) return 0;
  if (restartPending_) return static_cast<int32_t>(tokenizingStart_ - copy_);
  return cursor_ ? static_cast<int32_t>(cursor_ - copy_) : static_cast<int32_t>(strlen(currentLine_));
}

bool TIMAPGenericParser::OnlyLineEndFrom(int32_t offset) const {
  if (!currentLine_) return true;
  for (const char* p = currentLine_ + offset; *p; ++p)
    if (*p != '\r' && *p != '\n') return false;
  return true;
}

// A string reader that ends its line sets the line-end flag, which would make NextToken read a new
// line at once. Clearing it lets the end-of-line token come first.
void TIMAPGenericParser::ClearLineEndAfterRestart() {
  if (restartPending_ && copy_ && OnlyLineEndFrom(static_cast<int32_t>(tokenizingStart_ - copy_))) atLineEnd_ = false;
}

bool TIMAPGenericParser::AtLineEnd() { return atLineEnd_ || (currentToken_ && strcmp(currentToken_, kEol) == 0); }

void TIMAPGenericParser::SkipRestOfLine() {
  while (IsConnected() && !AtLineEnd()) NextToken();
}

// Depth starts at 1 for an opening parenthesis the caller has already passed. Parentheses between
// quotes do not count, and the group may run over several lines.
void TIMAPGenericParser::SkipPastGroupEnd() {
  int depth = 1;
  bool quoted = false;
  while (IsConnected()) {
    const char* t = currentToken_;
    if (!t || t == kEol) {
      NextToken();
      if (AtLineEnd() && !IsConnected()) return;
      // Still connected but without a line, as after a memory failure: stops here instead of
      // looping on end-of-line tokens.
      if (currentToken_ == kEol && AtLineEnd() && !currentLine_) return;
      continue;
    }
    for (const char* p = t; *p; ++p) {
      if (*p == '"') {
        quoted = !quoted;
      } else if (!quoted && *p == '(') {
        ++depth;
      } else if (!quoted && *p == ')') {
        if (--depth == 0) {
          if (p[1]) {
            // Text behind the closing parenthesis becomes the current token: "b)]" leaves "]".
            currentToken_ = p + 1;
          } else {
            NextToken();
          }
          return;
        }
      }
    }
    NextToken();
  }
}

// An empty text also gives true.
bool TIMAPGenericParser::IsAllDigits(const char* text) {
  if (!text) return false;
  for (const char* p = text; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

// Keeps a copy of the raw line, because reading on frees it. Each call replaces the earlier copy,
// and false drops it.
void TIMAPGenericParser::SetSyntaxError(bool error) {
  syntaxError_ = error;
  free(syntaxErrorLine_);
  syntaxErrorLine_ = nullptr;
  if (error) {
    if (!currentLine_ || !(syntaxErrorLine_ = strdup(currentLine_))) OnOutOfMemory();
  }
}

char* TIMAPGenericParser::SyntaxErrorLineCopy() const { return syntaxErrorLine_ ? strdup(syntaxErrorLine_) : nullptr; }

// Copies the token without moving on; the caller calls NextToken itself.
char* TIMAPGenericParser::ReadAtom() { return currentToken_ ? strdup(currentToken_) : nullptr; }

char* TIMAPGenericParser::ReadString() {
  const char* t = currentToken_;
  if (t && *t == '{') return ReadLiteral();
  if (t && *t == '"') return ReadQuoted();
  SetSyntaxError(true);
  return nullptr;
}

char* TIMAPGenericParser::ReadAstring() {
  const char* t = currentToken_;
  if (t && *t == '{') return ReadLiteral();
  if (t && *t == '"') return ReadQuoted();
  return ReadAtom();
}

// NIL gives null without a syntax error, whereas other text that is no string sets one.
char* TIMAPGenericParser::ReadNString() {
  if (currentToken_ && strcasecmp(currentToken_, "NIL") == 0) return nullptr;
  return ReadString();
}

// Reads the raw line, since the token ends at the first blank: for "a b" in quotes it holds only
// the quote and the a.
char* TIMAPGenericParser::ReadQuoted() {
  int32_t at = TokenOffset();
  if (at < 0 || currentLine_[at] != '"') {
    SetSyntaxError(true);
    return nullptr;
  }
  std::string out;
  int32_t p = at + 1;
  bool closed = false;
  while (IsConnected()) {
    char c = currentLine_[p];
    if (c == '\0') {
      // No closing quote yet: the string continues in the next line, and the line end already
      // copied stays part of it.
      AdvanceToNextLine();
      if (!IsConnected() || !currentLine_) break;
      p = 0;
      continue;
    }
    if (c == '\\' && currentLine_[p + 1] != '\0') {
      out += currentLine_[p + 1];
      p += 2;
      continue;
    }
    if (c == '"') {
      closed = true;
      break;
    }
    out += c;
    ++p;
  }
  char* result = CopyText(out);
  if (!result) {
    OnOutOfMemory();
    return nullptr;
  }
  if (closed) {
    RestartAt(p + 1);
    // With nothing left but the line end, the next NextToken goes straight to a new line.
    if (OnlyLineEndFrom(p + 1)) atLineEnd_ = true;
  }
  return result;
}

// Accepts exactly digits in braces: "{310}" gives 310, while "{}" and "{12+}" are refused. The
// limit of ten digits keeps the sum from overflowing before it is checked against 32 bits.
bool TIMAPGenericParser::LiteralCount(const char* token, uint32_t* count) {
  if (!token || token[0] != '{') return false;
  const char* p = token + 1;
  uint64_t n = 0;
  int digits = 0;
  while (*p >= '0' && *p <= '9') {
    n = n * 10 + static_cast<uint64_t>(*p++ - '0');
    if (++digits > 10) return false;
  }
  if (digits == 0 || *p != '}' || p[1] != '\0' || n > 0xFFFFFFFFull) return false;
  *count = static_cast<uint32_t>(n);
  return true;
}

char* TIMAPGenericParser::ReadLiteral() {
  uint32_t n = 0;
  if (!LiteralCount(currentToken_, &n) || n > gMaxLiteral) {
    SetSyntaxError(true);
    return nullptr;
  }
  char* buffer = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
  if (!buffer) return nullptr;
  int32_t at = TokenOffset();
  // Taken now, because reading the next line frees the token.
  size_t tokenLength = strlen(currentToken_);
  uint32_t got = 0;
  bool first = true;
  int32_t sourceStart = 0;
  size_t lastTake = 0;
  size_t lastLength = 0;
  while (IsConnected() && got < n) {
    int32_t inBuffer = at >= 0 ? at + static_cast<int32_t>(tokenLength) + 1 : -1;
    // The literal's bytes may already be in the raw line, behind the CR LF. For "{5}" at offset 8,
    // CR is at 11, LF at 12 and the data starts at 13. Otherwise they come with the next line.
    if (first && inBuffer >= 0 && currentLine_[inBuffer - 1] != '\0' && currentLine_[inBuffer] == '\n' &&
        currentLine_[inBuffer + 1] != '\0') {
      sourceStart = inBuffer + 1;
    } else {
      AdvanceToNextLine();
      if (!IsConnected() || !currentLine_) break;
      sourceStart = 0;
    }
    first = false;
    const char* source = currentLine_ + sourceStart;
    lastLength = strlen(source);
    lastTake = std::min<size_t>(n - got, lastLength);
    memcpy(buffer + got, source, lastTake);
    got += static_cast<uint32_t>(lastTake);
  }
  buffer[got] = '\0';
  if (IsConnected()) {
    if (n == 0) {
      SkipRestOfLine();
    } else if (lastTake < lastLength) {
      // The line goes on behind the literal: with a count of 5 and the line "hello FLAGS",
      // tokenizing resumes at offset 5.
      int32_t resume = sourceStart + static_cast<int32_t>(lastTake);
      RestartAt(resume);
      if (OnlyLineEndFrom(resume)) atLineEnd_ = true;
    } else {
      atLineEnd_ = true;
    }
  }
  return buffer;
}

char* TIMAPGenericParser::ReadParenGroup() {
  const char* t = currentToken_;
  if (!t || *t != '(') {
    SetSyntaxError(true);
    return nullptr;
  }
  int depth = 1;
  for (const char* p = t + 1; *p && depth > 0; ++p) {
    if (*p == '(') ++depth;
    if (*p == ')') --depth;
  }
  // The whole group lies in one token, as in "(\Seen)", so the raw line need not be walked.
  if (depth == 0) {
    char* whole = strdup(t);
    if (!whole) {
      OnOutOfMemory();
      return nullptr;
    }
    NextToken();
    return whole;
  }
  std::string out(t);
  out += ' ';
  int32_t at = TokenOffset();
  if (at < 0) {
    SetSyntaxError(true);
    return nullptr;
  }
  int32_t p = at + static_cast<int32_t>(strlen(t));
  // The blank was already added to the output above.
  if (currentLine_[p] == ' ') ++p;
  while (IsConnected() && depth > 0) {
    char c = currentLine_[p];
    if (c == '\0' || (c == '\r' && currentLine_[p + 1] == '\n' && currentLine_[p + 2] == '\0') ||
        (c == '\n' && currentLine_[p + 1] == '\0'))
      break;
    if (c == '{') {
      RestartAt(p);
      NextToken();
      const char* lit = currentToken_;
      size_t len = lit ? strlen(lit) : 0;
      if (len > 0 && lit[len - 1] == '}') {
        // Copied before ReadLiteral, which may read a new line and free the token.
        std::string announce(lit);
        char* text = ReadLiteral();
        if (!text) {
          if (!SyntaxErrorFound()) SetSyntaxError(true);
          return nullptr;
        }
        // The announcement stays in front of the bytes, so the group's text can be parsed again:
        // "{5}", CR LF, "hello".
        out += announce;
        out += "\r\n";
        out += text;
        free(text);
        if (atLineEnd_) break;  // the literal ended its line: the group cannot go on
        // The raw line may have been replaced while reading the literal, so the old offset no
        // longer applies.
        p = ResumeOffset();
        continue;
      }
      out += lit ? lit : "";
      p = ResumeOffset();
      continue;
    }
    if (c == '"') {
      RestartAt(p);
      NextToken();
      char* text = ReadQuoted();
      if (!text) return nullptr;
      // Kept as a quoted string: what ReadQuoted unescaped is escaped again.
      out += '"';
      for (const char* q = text; *q; ++q) {
        if (*q == '"' || *q == '\\') out += '\\';
        out += *q;
      }
      out += '"';
      free(text);
      p = ResumeOffset();
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')') --depth;
    out += c;
    ++p;
  }
  if (depth > 0 || !IsConnected()) {
    SetSyntaxError(true);
    return nullptr;
  }
  char* result = CopyText(out);
  if (!result) {
    OnOutOfMemory();
    return nullptr;
  }
  RestartAt(p);
  // Makes NextToken cut from behind the group instead of reading a new line; if nothing follows,
  // it yields the end-of-line token.
  atLineEnd_ = false;
  NextToken();
  return result;
}
