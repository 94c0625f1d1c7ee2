// Queued delivery of the outbox. A message's status line is rewritten in
// place only after everything for it succeeded, and the outbox is cut to
// nothing only when no message failed and none was unscheduled.
#include "mail/compose/msgqueue.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "mail/compose/msgcompose.h"
#include "mail/compose/msgsend.h"
#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgcomposecalls.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgprefs.h"
#include "mail/store/maildb.h"
#include "net/neterror.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/fenet.h"
#include "runtime/rtprintf.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// Step returns one of these two or a negative error, so a caller can tell a run that goes on from
// one that has ended by the value alone.
constexpr int kContinue = 100;
constexpr int kDone = 101;
constexpr int kWriteError = -269;
constexpr int kMailFileError = -434;

// The states that still exist. A load can finish after its state was deleted, so LoadDone and
// FccDone look their pointer up here before they use it. The vector is allocated once and not
// destroyed at exit, so a late destructor can still reach it.
std::vector<MSG_DeliverQueuedMailState*>& LiveStates() {
  static auto* states = new std::vector<MSG_DeliverQueuedMailState*>;
  return *states;
}

// The colon must follow the name directly, so "X-Vellumo-Status" doesn't match a line that starts
// with "X-Vellumo-Status2:". Case doesn't matter.
bool NameIs(const std::string& line, const char* name) {
  size_t n = std::strlen(name);
  return line.size() > n && strncasecmp(line.c_str(), name, n) == 0 && line[n] == ':';
}

// The value after the colon and its blanks, continuations included, with
// the line breaks dropped.
std::string ValueOf(const std::string& header) {
  // A header without a colon has an empty value. Only the line breaks of a continuation go; its
  // leading blank stays, so "To: a,\r\n b" gives "a, b".
  size_t colon = header.find(':');
  size_t i = colon == std::string::npos ? header.size() : colon + 1;
  while (i < header.size() && (header[i] == ' ' || header[i] == '\t')) i++;
  std::string v;
  for (; i < header.size(); i++)
    if (header[i] != '\r' && header[i] != '\n') v += header[i];
  return v;
}

// Headers that occur more than once are gathered into one list: "a" and then "b" give "a, b".
// Empty values add no stray comma.
void Join(std::string* to, const std::string& value) {
  if (value.empty()) return;
  if (!to->empty()) *to += ", ";
  *to += value;
}

// Codes that format the failed address (-209, -242) get it; without one
// they still get an argument to read.
std::string ErrorText(int code, const char* address) {
  char* t = NET_ErrorMessageWith(code, address, 0);
  std::string s = t ? t : "";
  free(t);
  return s;
}

}  // namespace

MSG_DeliverQueuedMailState::MSG_DeliverQueuedMailState(const char* folderPath, MSG_Pane* pane)
    : pane_(pane), folderPath_(folderPath ? folderPath : "") {
  if (pane) context_ = pane->WindowContext();
  LiveStates().push_back(this);
}

// Unregistering makes callbacks that arrive later find no match and return without touching this
// memory.
MSG_DeliverQueuedMailState::~MSG_DeliverQueuedMailState() {
  End();
  for (size_t i = 0; i < LiveStates().size(); i++)
    if (LiveStates()[i] == this) LiveStates().erase(LiveStates().begin() + long(i));
}

// Can be called more than once: each handle and name is cleared after its release. The program's
// end call runs it and the destructor runs it again.
void MSG_DeliverQueuedMailState::End() {
  if (folderFile_) fclose(folderFile_);
  folderFile_ = nullptr;
  if (messageOut_) fclose(messageOut_);
  messageOut_ = nullptr;
  if (!messageFile_.empty()) XP_FileUnlink(messageFile_.c_str(), XPFile_MailTemp);
  messageFile_.clear();
  if (!fccCopy_.empty()) XP_FileUnlink(fccCopy_.c_str(), XPFile_MailTemp);
  fccCopy_.clear();
  free(lineBuffer_);
  lineBuffer_ = nullptr;
  if (context_ && context_->ops && context_->ops->setProgressPercent && started_)
    context_->ops->setProgressPercent(context_, 0);
}

void MSG_DeliverQueuedMailState::Alert(const std::string& text) { msg_SendAlert(context_, text.c_str()); }

// Returns the number of bytes read, 0 at the end of the file, and writes no terminating zero. A
// line longer than the buffer comes back in pieces of at most lineBufferSize_ - 1 bytes.
int MSG_DeliverQueuedMailState::ReadLine() {
  int32_t n = 0;
  int c;
  while (n < lineBufferSize_ - 1 && (c = fgetc(folderFile_)) != EOF) {
    lineBuffer_[n++] = char(c);
    if (c == '\n') break;
  }
  return n;
}

// Does one small piece of work per call: the first call opens the folder, later ones handle one
// line each, and the last delivers the final message and reports. While a load is under way it
// only returns kContinue; the load's callback clears waiting_ and the next call goes on from
// there.
int MSG_DeliverQueuedMailState::Step() {
  if (ended_) return kDone;
  if (!stopped_) {
    if (waiting_) return kContinue;
    if (folderFile_) {
      int32_t n = ReadLine();
      if (n > 0) {
        int rv = ProcessLine(lineBuffer_, n);
        return rv < 0 ? rv : kContinue;
      }
    } else if (!lineBuffer_) {
      struct stat st {};
      folderSize_ = stat(folderPath_.c_str(), &st) == 0 ? st.st_size : 0;
      started_ = folderSize_ > 0;
      // Halves the size until an allocation succeeds: 4096, 2048 and so on down to 2, the smallest
      // that leaves ReadLine room for one byte.
      for (lineBufferSize_ = 4096; lineBufferSize_ >= 2; lineBufferSize_ /= 2)
        if ((lineBuffer_ = static_cast<char*>(malloc(size_t(lineBufferSize_))))) break;
      if (!lineBuffer_) return NET_OUT_OF_MEMORY;
      folderFile_ = XP_FileOpenByType(folderPath_.c_str(), XPFile_MailFolder, "rb");
      if (!folderFile_) {
        // No outbox file: nothing waits.
        ended_ = true;
        return kDone;
      }
      return kContinue;
    }
  }
  // Reached at the end of the file, after a stop, and again once the last message's load has
  // finished. By then the file is closed but the line buffer still exists, so neither branch above
  // applies and the run can end.
  if (folderFile_) fclose(folderFile_);
  folderFile_ = nullptr;
  if (inHeaders_ && !headerBuffer_.empty()) {
    unscheduled_++;
    // Keeps the block from being counted a second time when Step comes back here after waiting for
    // the last load.
    inHeaders_ = false;
  }
  // The other messages are delivered when the next "From " line turns up; the last one has none
  // after it. DeliverCurrent clears messageReady_, so coming back here after the wait doesn't send
  // it twice.
  if (messageReady_ && status_ >= 0 && !stopped_) {
    DeliverCurrent();
    if (waiting_) return kContinue;
  }
  if (status_ >= 0 && !stopped_ && failures_ == 0 && unscheduled_ == 0) EmptyOutbox();
  ended_ = true;
  // One closing report at most: failures come before unscheduled messages.
  if (failures_ == 1) {
    Alert(FE_MessageText(kMsgDeliveryFailedForOneMessage));
  } else if (failures_ > 1) {
    char* t = PR_PrintfNew(FE_MessageText(kMsgDeliveryFailedForMessages), int(failures_));
    Alert(t ? t : "");
    free(t);
  } else if (unscheduled_ > 0) {
    bool outbox = std::strcmp(MSG_QueueFolderName(), "Outbox") == 0;
    const char* name = outbox ? "Outbox" : "Unsent Messages";
    char first[256];
    if (unscheduled_ == 1)
      snprintf(first, sizeof first, "The `%s' folder contains a message which is not\nscheduled for delivery!", name);
    else
      snprintf(first, sizeof first, "The `%s' folder contains %d messages which are not\nscheduled for delivery!", name,
               int(unscheduled_));
    std::string text = std::string(first) +
                       "\n\nThis probably means that some program other than\nCorvanis has added messages to this "
                       "folder.\n" +
                       "The `" + name + "' folder is special; it is only for storing\nmessages to be sent later.";
    Alert(text);
  }
  return kDone;
}

// Takes one raw line of the folder. The copy in line gets a CRLF ending for sending, while the
// counters go by the raw length. The two differ for a line ended by a bare "\n", and the offsets
// have to fit the file on disk.
int MSG_DeliverQueuedMailState::ProcessLine(const char* data, int32_t length) {
  progressBytes_ += length;
  if (folderSize_ > 0 && context_ && context_->ops && context_->ops->setProgressPercent)
    context_->ops->setProgressPercent(context_, int32_t(progressBytes_ * 100 / folderSize_));
  std::string line(data, size_t(length));
  if (!line.empty() && line.back() == '\r') line += '\n';
  else if (!line.empty() && line.back() == '\n' && (line.size() < 2 || line[line.size() - 2] != '\r'))
    line.insert(line.size() - 1, "\r");
  int rv = 0;
  if (line.rfind("From ", 0) == 0) {
    // The envelope fields still describe the previous message here, and its delivery may go on
    // long after this line is done.
    if (messageReady_) DeliverCurrent();
    // A header block that never ended cannot be sent; it stays, reported,
    // and keeps the outbox from being emptied.
    if (inHeaders_ && !headerBuffer_.empty()) unscheduled_++;
    headerBuffer_.clear();
    headerStart_ = 0;
    inHeaders_ = true;
  } else if (inHeaders_) {
    // The old envelope is cleared at the first header line and not at the "From " line. A delivery
    // begun there may still be waiting, and its callbacks need the recipients, flags and status
    // offset. Step reads no further line until it has finished. 0 can serve as the mark because
    // the "From " line lies before the first header.
    if (headerStart_ == 0) {
      headerStart_ = bytesRead_;
      bcc_.clear(), recipients_.clear(), newsgroups_.clear(), fcc_.clear(), newsHost_.clear();
      flags_ = 0;
      statusOffset_ = 0;
      if (pane_) pane_->SetDsnRequested(false);
    }
    // The empty line ends the headers: the temporary file is created, the cleaned headers go in
    // first, and the body lines follow through the branch below.
    if (line[0] == '\r' || line[0] == '\n') {
      inHeaders_ = false;
      if (!messageFile_.empty()) XP_FileUnlink(messageFile_.c_str(), XPFile_MailTemp);
      char* name = msg_MakeMailTempFile("zqqmail", &messageOut_);
      if (!name) {
        bytesRead_ += length;
        return NET_OUT_OF_MEMORY;
      }
      messageFile_ = name;
      free(name);
      rv = WriteCleanedHeaders();
      messageReady_ = true;
    } else {
      // The place in the folder file where the status line starts, counted before this line's own
      // length is added. FinishCurrent writes over the line from there.
      if (line.rfind("X-Vellumo-Status:", 0) == 0) statusOffset_ = bytesRead_;
      headerBuffer_ += line;
    }
  } else if (messageOut_) {
    if (fwrite(line.data(), 1, line.size(), messageOut_) != line.size()) rv = kWriteError;
  }
  // Counts the bytes in the file and not line.size(); an added "\r" would push every later status
  // offset out of place.
  bytesRead_ += length;
  if (rv < 0) status_ = rv;
  return rv;
}

// Splits the gathered headers into what is sent and what only steers the delivery. To, Cc and
// Newsgroups do both. Bcc, FCC, the news host and the status are taken into fields and left out of
// the file, so recipients don't see the blind copies.
int MSG_DeliverQueuedMailState::WriteCleanedHeaders() {
  // Header lines with their continuations.
  std::vector<std::string> headers;
  size_t i = 0;
  while (i < headerBuffer_.size()) {
    size_t end = headerBuffer_.find('\n', i);
    end = end == std::string::npos ? headerBuffer_.size() : end + 1;
    std::string line = headerBuffer_.substr(i, end - i);
    // A line that starts with a blank or tab continues the header before it and has to be kept or
    // dropped together with it.
    if (!headers.empty() && (line[0] == ' ' || line[0] == '\t')) headers.back() += line;
    else headers.push_back(line);
    i = end;
  }
  std::string kept;
  for (const std::string& h : headers) {
    if (NameIs(h, "BCC")) Join(&bcc_, ValueOf(h));
    else if (NameIs(h, "CC")) Join(&recipients_, ValueOf(h)), kept += h;
    else if (NameIs(h, "Content-Length") || NameIs(h, "Lines") || NameIs(h, "Sender") || NameIs(h, "X-Vellumo-Status2"))
      continue;
    else if (NameIs(h, "FCC")) Join(&fcc_, ValueOf(h));
    else if (NameIs(h, "Newsgroups")) Join(&newsgroups_, ValueOf(h)), kept += h;
    else if (NameIs(h, "To")) Join(&recipients_, ValueOf(h)), kept += h;
    else if (NameIs(h, "X-Vellumo-Status")) flags_ = uint16_t(strtoul(ValueOf(h).substr(0, 4).c_str(), nullptr, 16));
    else if (NameIs(h, "X-Vellumo-Draft-Info")) {
      std::string v = ValueOf(h);
      size_t r = v.find("receipt=");
      if (r != std::string::npos) {
        // The number follows the eight characters of "receipt=". 2 and 3 turn the request on for
        // this message; the first header line of each message turned it off.
        long kind = strtol(v.c_str() + r + 8, nullptr, 10);
        if (pane_ && (kind == 2 || kind == 3)) pane_->SetDsnRequested(true);
      }
    } else if (NameIs(h, "X-Vellumo-News-Host")) Join(&newsHost_, ValueOf(h));
    else kept += h;
  }
  // Due means 0x0800 set and 0x0008 clear. A status of 0800 is due, 0008 was delivered by an
  // earlier run and is passed over, and 0000 has neither bit and counts as unscheduled, which
  // keeps the outbox from being emptied.
  bool due = (flags_ & 0x0808) == 0x0800;
  if (due) {
    char text[64];
    // The number is one ahead because DeliverCurrent raises messageNumber_ only when the sending
    // starts.
    snprintf(text, sizeof text, "Mail: delivering message %ld...", long(messageNumber_ + 1));
    msg_SendStatus(context_, text);
  } else if (!(flags_ & 0x0808)) {
    unscheduled_++;
  }
  kept += "\r\n";
  if (!messageOut_ || fwrite(kept.data(), 1, kept.size(), messageOut_) != kept.size()) return kWriteError;
  return 0;
}

// Sends the message in the temporary file. Each path either ends in FinishCurrent or leaves
// waiting_ set, in which case a callback finishes it.
void MSG_DeliverQueuedMailState::DeliverCurrent() {
  messageReady_ = false;
  failedCurrent_ = false;
  errorText_.clear();
  // The file must be closed before it is sent, so that the last buffered bytes are in it. A close
  // that fails counts as a write error and stops the delivery below.
  if (messageOut_ && fclose(messageOut_) != 0) status_ = kWriteError;
  messageOut_ = nullptr;
  if ((flags_ & 0x0808) != 0x0800 || status_ < 0) {
    FinishCurrent();
    return;
  }
  messageNumber_++;
  // A negative answer fails the message, a positive one means the hook dealt with it and only the
  // sent copy is left to make, and 0 goes on to the normal sending.
  int hook = FE_RunDeliveryHook(context_, messageFile_.c_str());
  if (hook < 0) {
    RecordFailure(nullptr);
    FinishCurrent();
    return;
  }
  if (hook > 0) {
    if (!CopyToFcc()) FinishCurrent();
    return;
  }
  // News goes first. When there are mail recipients too, LoadDone starts the mail after the post
  // has succeeded.
  size_t start = newsgroups_.find_first_not_of(" \t");
  if (start != std::string::npos) {
    SendNews();
    return;
  }
  SendMail();
}

void MSG_DeliverQueuedMailState::SendNews() {
  std::string host = newsHost_;
  bool secure = host.size() >= 7 && host.compare(host.size() - 7, 7, "/secure") == 0;
  if (secure) host.resize(host.size() - 7);
  std::string url = secure ? "snews:" : "news:";
  if (!host.empty()) url += "//" + host;
  mailAfterNews_ = !recipients_.empty();
  char* text = PR_PrintfNew("Mail: delivering message %ld to %s...", long(messageNumber_), newsgroups_.c_str());
  msg_SendStatus(context_, text);
  free(text);
  // Set before the load starts, so that a callback arriving during the call could clear it without
  // being overwritten afterwards.
  waiting_ = true;
  if (int rv = msg_StartPostLoad(pane_, context_, url, messageFile_.c_str(), this, LoadDone); rv < 0) {
    waiting_ = false;
    status_ = rv;
    RecordFailure(nullptr);
    FinishCurrent();
  }
}

void MSG_DeliverQueuedMailState::SendMail() {
  // The news step is over; left set, the flag would make LoadDone send the mail again.
  mailAfterNews_ = false;
  if (recipients_.empty()) {
    if (!CopyToFcc()) FinishCurrent();
    return;
  }
  // The blind copies join only the address list of the URL; WriteCleanedHeaders has already taken
  // them out of the message.
  std::string url = msg_MailtoUrl(bcc_.empty() ? recipients_ : recipients_ + "," + bcc_);
  char* text = PR_PrintfNew("Mail: delivering message %ld to %s...", long(messageNumber_), recipients_.c_str());
  msg_SendStatus(context_, text);
  free(text);
  waiting_ = true;
  if (int rv = msg_StartPostLoad(pane_, context_, url, messageFile_.c_str(), this, LoadDone); rv < 0) {
    waiting_ = false;
    status_ = rv;
    RecordFailure(nullptr);
    FinishCurrent();
  }
}

// Ends a post or a mailing. The texts are copied out before the record is released, and the state
// pointer is only compared until the list of live states has confirmed it.
void MSG_DeliverQueuedMailState::LoadDone(URLRecord* record, int32_t status, ViewContext*) {
  auto* state = static_cast<MSG_DeliverQueuedMailState*>(record->ownerData);
  std::string text = record->errorText ? record->errorText : "";
  std::string address = record->address ? record->address : "";
  record->ownerData = nullptr;
  NET_ReleaseURLRecord(record);
  bool live = false;
  for (MSG_DeliverQueuedMailState* s : LiveStates()) live = live || s == state;
  if (!live) return;
  state->waiting_ = false;
  if (status < 0) {
    state->status_ = status;
    if (text.empty()) text = ErrorText(status, address.c_str());
    // Kept for FinishCurrent, which shows it if the user stops the run. If the user goes on,
    // RecordFailure has reset status_ and no second alert appears.
    state->errorText_ = text;
    state->RecordFailure(text.empty() ? nullptr : text.c_str());
    state->FinishCurrent();
    return;
  }
  if (state->mailAfterNews_) {
    state->SendMail();
    return;
  }
  if (!state->CopyToFcc()) state->FinishCurrent();
}

// Returns true only while an append to the server is under way, and FccDone then finishes the
// message. False means the copy is done, failed or wasn't wanted, and the caller must call
// FinishCurrent itself.
bool MSG_DeliverQueuedMailState::CopyToFcc() {
  if (fcc_.empty() || failedCurrent_) return false;
  if (strncasecmp(fcc_.c_str(), "IMAP:", 5) == 0) {
    // The copy goes to the server's folder as an append of the message,
    // with its blind copies in front; offline, or without the folder in
    // the tree, it cannot be made.
    MSG_IMAPFolderInfoMail* folder =
        NET_WorkingOffline() ? nullptr : msg_ImapFolderForLocation(pane_, fcc_.c_str(), "Sent");
    const char* file = messageFile_.c_str();
    if (folder && !bcc_.empty()) {
      char* copy = msg_WriteBccCopyOf(messageFile_.c_str(), bcc_.c_str());
      if (copy) fccCopy_ = copy;
      free(copy);
      // If the copy with the blind copies can't be written, file becomes null and the append isn't
      // tried, rather than storing a message without them.
      file = copy ? fccCopy_.c_str() : nullptr;
    }
    waiting_ = folder && file && msg_StartImapAppendOf(pane_, context_, folder, file, this, FccDone) >= 0;
    if (waiting_) return true;
    if (!fccCopy_.empty()) XP_FileUnlink(fccCopy_.c_str(), XPFile_MailTemp);
    fccCopy_.clear();
    SentCopyFailed("IMAP Error: The online folder information could not be retrieved.");
    return false;
  }
  char* text = nullptr;
  int rv = msg_AppendToLocalFolder(nullptr, pane_, messageFile_.c_str(), fcc_.c_str(), MSG_DeliverNow, bcc_.c_str(),
                                   fcc_.c_str(), nullptr, &text);
  free(text);
  if (rv < 0) SentCopyFailed(FE_MessageText(kMsgCannotOpenSentMailFile));
  return false;
}

void MSG_DeliverQueuedMailState::SentCopyFailed(const char* text) {
  // The server has the message: the user is asked, and it counts as sent,
  // so that no later run sends it again.
  RecordFailure(text);
  // RecordFailure has just set this; cleared again, it lets FinishCurrent mark the message as
  // sent.
  failedCurrent_ = false;
}

void MSG_DeliverQueuedMailState::FccDone(URLRecord* record, int32_t status, ViewContext*) {
  auto* state = static_cast<MSG_DeliverQueuedMailState*>(record->ownerData);
  std::string text = record->errorText ? record->errorText : "";
  record->ownerData = nullptr;
  NET_ReleaseURLRecord(record);
  bool live = false;
  for (MSG_DeliverQueuedMailState* s : LiveStates()) live = live || s == state;
  if (!live) return;
  state->waiting_ = false;
  if (!state->fccCopy_.empty()) XP_FileUnlink(state->fccCopy_.c_str(), XPFile_MailTemp);
  state->fccCopy_.clear();
  // The status isn't put into status_: a negative value there would keep FinishCurrent from
  // marking a message that did go out.
  if (status < 0) state->SentCopyFailed(text.empty() ? FE_MessageText(kMsgCannotOpenSentMailFile) : text.c_str());
  state->FinishCurrent();
}

// Without a text it only marks the message as failed. With one it asks the user: yes clears the
// error so that the next message can go, no sets stopped_, and the next Step then ends the run.
void MSG_DeliverQueuedMailState::RecordFailure(const char* text) {
  failedCurrent_ = true;
  if (!text) return;
  char* question = PR_PrintfNew(
      "An error occurred delivering unsent messages.\n\n%s\nContinue delivery of any remaining unsent messages?", text);
  bool goOn = msg_SendConfirm(context_, question ? question : text);
  free(question);
  if (goOn) status_ = 0;
  else stopped_ = true;
}

// Closes the books on one message, sent or not: marks it in the folder, removes the temporary
// file, counts a failure and shows an error that is still open.
void MSG_DeliverQueuedMailState::FinishCurrent() {
  bool due = (flags_ & 0x0808) == 0x0800;
  if (!failedCurrent_ && status_ >= 0 && due && statusOffset_ > 0) {
    // The mode opens the file for writing without cutting it, so the rest of the folder stays as
    // it is.
    FILE* f = XP_FileOpenByType(folderPath_.c_str(), XPFile_MailFolder, "rb+");
    if (!f) {
      status_ = kMailFileError;
    } else {
      char line[32];
      // Sets 0x0008 and clears 0x0800, so 0800 becomes 0008 and a later run passes over the
      // message. The four digits with leading zeros keep the text at 22 characters, which matters
      // because it is written over the old line and nothing after it moves.
      int n = snprintf(line, sizeof line, "X-Vellumo-Status: %04x", unsigned((flags_ | 0x0008) & ~0x0800));
      if (fseeko(f, statusOffset_, SEEK_SET) != 0 || fwrite(line, 1, size_t(n), f) != size_t(n)) status_ = kWriteError;
      if (XP_FileCloseSync(f) != 0) status_ = kWriteError;
    }
  }
  if (!messageFile_.empty()) XP_FileUnlink(messageFile_.c_str(), XPFile_MailTemp);
  messageFile_.clear();
  // failedCurrent_ is tested on its own because RecordFailure may already have set status_ back to
  // 0. A due message whose status line couldn't be rewritten counts as well, which keeps the
  // outbox from being emptied.
  if (failedCurrent_ || (due && status_ < 0)) failures_++;
  if (status_ < 0) {
    Alert(errorText_.empty() ? ErrorText(status_, nullptr) : errorText_);
    errorText_.clear();
    // Shown once; the next message starts clean unless the run was stopped.
    if (!stopped_) status_ = 0;
  }
}

void MSG_DeliverQueuedMailState::EmptyOutbox() {
  // Every message went out: the outbox and its summary start empty.
  if (truncate(folderPath_.c_str(), 0) != 0) return;
  XP_FileUnlink(folderPath_.c_str(), XPFile_MailSummary);
  MailDB* db = nullptr;
  // A summary that had to be created is the expected outcome after the unlink, so that code counts
  // as success beside 0.
  MsgError opened = MailDB::OpenSummary(folderPath_.c_str(), true, &db, false);
  if ((opened == 0 || opened == MsgErrSummaryCreated) && db) {
    db->Commit(false);
    db->Close(true);
  } else if (db) {
    db->ForceClose();
  }
  MailDB::StampSummaryValid(folderPath_.c_str(), 0, 0);
  // The folder list still counts what the outbox held.
  MSG_Master* master = pane_ && MSG_Pane::PaneExists(pane_) ? pane_->Master() : nullptr;
  MSG_FolderInfoMail* root = master ? master->LocalMailRoot() : nullptr;
  if (MSG_FolderInfoMail* outbox = root ? root->FindFolderWithPath(folderPath_.c_str()) : nullptr)
    outbox->RecountAndAnnounce();
}

// Hands out the delivery as plain function pointers around an untyped handle. The start call gives
// null when memory is short; the end call deletes the state, so the handle must not be stepped
// afterwards.
void MSG_InstallPaneComposeCalls() {
  MSG_InstallComposeCalls({MSG_StartNewMessage,
                           [](const char* folderPath, MSG_Pane* pane) -> void* {
                             return new (std::nothrow) MSG_DeliverQueuedMailState(folderPath, pane);
                           },
                           [](void* delivery) { return static_cast<MSG_DeliverQueuedMailState*>(delivery)->Step(); },
                           [](void* delivery) {
                             auto* state = static_cast<MSG_DeliverQueuedMailState*>(delivery);
                             state->End();
                             delete state;
                           },
                           msg_SavesReplaceableCopy, msg_SetSavedMessageUid});
}
