// The tokenizer under every IMAP reader: it cuts lines of IMAP text into
// tokens (separated by space, CR and LF) and reads atoms, quoted strings,
// literals, NIL and parenthesized groups on demand. A subclass supplies the
// lines. Every text a reader returns is new (malloc) and the caller's.
#pragma once

#include <cstdint>
#include <vector>

class TIMAPGenericParser {
 public:
  TIMAPGenericParser() = default;
  TIMAPGenericParser(const TIMAPGenericParser&) = delete;
  TIMAPGenericParser& operator=(const TIMAPGenericParser&) = delete;
  virtual ~TIMAPGenericParser();

  virtual bool CanContinue() { return IsConnected() && !syntaxError_; }
  virtual bool IsConnected() { return !disconnected_; }
  virtual void SetConnected(bool connected) { disconnected_ = !connected; }
  // A new text (malloc), line end included; false when no line can be had.
  virtual bool ReadNextLine(char** line) {
    *line = nullptr;
    return false;
  }
  virtual void OnOutOfMemory() { SetConnected(false); }
  virtual void SkipRestOfLine();
  virtual void SkipPastGroupEnd();
  virtual char* ReadString();
  virtual char* ReadAstring();
  virtual char* ReadNString();
  virtual char* ReadLiteral();
  virtual char* ReadAtom();
  virtual char* ReadQuoted();
  virtual char* ReadParenGroup();
  virtual void SetSyntaxError(bool error);
  virtual bool AtLineEnd();
  virtual bool IsAllDigits(const char* text);

  const char* NextToken();
  void AdvanceToNextLine();
  void ResyncTokenizer(int32_t offset);
  void ResetTokenizer();
  bool SyntaxErrorFound() const { return syntaxError_; }
  // A new copy of the line a syntax error was marked on, or null.
  char* SyntaxErrorLineCopy() const;

  const char* CurrentToken() const { return currentToken_; }
  const char* CurrentLine() const { return currentLine_; }
  static const char* EndOfLineToken();
  // The largest literal read into memory; larger counts are syntax errors.
  static void SetMaxLiteralSize(uint32_t bytes);
  static uint32_t MaxLiteralSize();

 protected:
  // Restart tokenizing at that byte of the raw current line.
  void RestartAt(int32_t offset);
  // Where the current token starts in the raw line (-1 for the end-of-line
  // token or no line).
  int32_t TokenOffset() const;
  // The raw position the next token is taken from.
  int32_t ResumeOffset() const;
  // True when only line-end characters remain from that offset.
  bool OnlyLineEndFrom(int32_t offset) const;
  // Parses "{n}" into n; false for a bad count.
  static bool LiteralCount(const char* token, uint32_t* count);
  // Points the current token at text inside it (punctuation stripped).
  void SetToken(const char* token) { currentToken_ = token; }
  // After a reader restarted tokenizing on a rest that is only the line
  // end: the next token is that line's end, not the next line.
  void ClearLineEndAfterRestart();

 private:
  char* Cut(char* from);
  void RetireCopy();

  const char* currentToken_ = nullptr;
  char* currentLine_ = nullptr;
  char* tokenizingStart_ = nullptr;
  char* copy_ = nullptr;
  char* cursor_ = nullptr;
  bool atLineEnd_ = false;
  bool restartPending_ = false;
  char* syntaxErrorLine_ = nullptr;
  bool disconnected_ = false;
  bool syntaxError_ = false;
  // Copies replaced by a restart stay alive until the line changes, so
  // that a token the caller still holds stays valid.
  std::vector<char*> retired_;
};
