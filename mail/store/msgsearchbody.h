// Lines of one message for the body and other-header terms, wherever the
// message lives: the local folder file (read from the message's offset),
// the offline copy an IMAP or news summary keeps, or the header block of a
// message being filtered, already in memory. HTML bodies lose their tags.
#pragma once

#include <cstdint>

#include "mail/store/msgsearch.h"

class MSG_ScopeTerm;
class MessageDB;
class NeoMessageHdr;

class MSG_BodyHandler {
 public:
  MSG_BodyHandler(MSG_ScopeTerm* scope, uint32_t messageOffset, uint32_t lineCount, NeoMessageHdr* header,
                  MessageDB* summary, const char* buffer = nullptr, int32_t bufferLength = 0, bool fromBuffer = false);
  // Closes the folder file the scope holds for it.
  virtual ~MSG_BodyHandler();
  MSG_BodyHandler(const MSG_BodyHandler&) = delete;
  MSG_BodyHandler& operator=(const MSG_BodyHandler&) = delete;

  // The next line kept (terminator included, at most size - 1 bytes); its
  // length, 0 at the end of the message.
  int32_t GetNextLine(char* buffer, int32_t size);
  void SetSkipHeaders(bool on) { skipHeaders_ = on; }
  void SetStripHtml(bool on) { stripHtml_ = on; }
  // Whether the line last given goes on from the one before: a line longer
  // than the buffer comes in pieces.
  bool Continues() const { return continues_; }
  bool EndsMidLine() const { return midLine_; }

 private:
  int32_t RawLine(char* buffer, int32_t size);
  int32_t NextPiece(char* buffer, int32_t size);
  int32_t OfflineLine(char* buffer, int32_t size);

  bool fromBuffer_;
  const char* bufferPos_;
  int32_t bufferLeft_;
  MSG_ScopeTerm* scope_;
  uint32_t messageOffset_;
  int32_t linesLeft_;
  NeoMessageHdr* header_;
  MessageDB* summary_;
  uint32_t offlineOffset_ = 0;
  bool skipHeaders_ = true;
  bool stripHtml_ = true;
  bool pastHeaders_ = false;
  bool isHtml_ = false;
  bool fromOfflineStore_ = false;
  bool firstFileLine_ = true;
  bool midLine_ = false;  // the last piece did not end its line
  bool continues_ = false;
};

// 1 match, 24 no match, 3 out of memory.
int32_t msg_MatchBody(const MSG_SearchTerm* term, MSG_ScopeTerm* scope, uint32_t messageOffset, uint32_t lineCount,
                      int charset, NeoMessageHdr* header, MessageDB* summary);
int32_t msg_MatchHeaderLines(const MSG_SearchTerm* term, MSG_ScopeTerm* scope, uint32_t messageOffset,
                             uint32_t lineCount, int charset, NeoMessageHdr* header, MessageDB* summary,
                             const char* buffer, int32_t bufferLength, bool fromBuffer);
