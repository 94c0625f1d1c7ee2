// Quoting the answered message. A plain quotation is the message rendered
// as text lines prefixed with "> " into a private temporary file, handed to
// the caller's callback chunk by chunk and kept in the pane; an HTML one is
// written into the editor at the caret, the "> " lines as one cited block.
#pragma once

#include <cstdint>
#include <string>

struct ViewContext;

// One HTML quotation into the editor of a window. Without an insertion at
// the caret it ignores everything it is given. It deletes itself at the
// end (a null chunk).
class MSG_HTMLQuoteWriter {
 public:
  explicit MSG_HTMLQuoteWriter(ViewContext* context);
  MSG_HTMLQuoteWriter(const MSG_HTMLQuoteWriter&) = delete;
  MSG_HTMLQuoteWriter& operator=(const MSG_HTMLQuoteWriter&) = delete;

  // The quotation callback: a chunk of text, or null at the end.
  static int Chunk(void* writer, const char* text);
  // Drops a writer whose insertion another stream wrote and closed.
  static void Discard(void* writer) { delete static_cast<MSG_HTMLQuoteWriter*>(writer); }
  bool HasEditor() const { return context_ != nullptr; }
  int32_t LongestLine() const { return longestLine_; }

 private:
  ~MSG_HTMLQuoteWriter() = default;
  void Line(const char* text, size_t length);
  void End();
  void Write(const char* html);

  ViewContext* context_ = nullptr;  // null: no insertion could be opened
  ViewContext* window_ = nullptr;
  std::string line_;  // the part of a line not ended yet
  std::string converted_;
  bool inCitation_ = false;
  int32_t longestLine_ = 0;
  int32_t replyOnTop_ = 0, extraLines_ = 0;
};

// The line width of a plain quotation: 998 for HTML composition; with an
// HTML part to quote "mailnews.wraplength" (72 by default and for 0, kept
// within 10 and 30000) minus 2; else 997.
int32_t MSG_QuoteLineWidth(bool htmlComposition, bool htmlPart);
