// "mailbox:" and "search-libmsg:" loads; see mailbox.h. The load is local:
// no descriptor is watched (socket 1 and the local flag), the network
// library's poll runs one pass of the state machine per call.
#include "mail/protocols/mailbox/mailbox.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "mail/protocols/imap/imapload.h"
#include "mail/protocols/mpheaders.h"
#include "mail/protocols/mpservices.h"
#include "mime/mimeobj.h"
#include "net/neterror.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_msg.h"

namespace {

// Runs a mailbox load as a state machine that the network library polls. NET_MailboxLoad parses
// the address, picks the starting state and makes the first pass; NET_ProcessMailbox then goes
// from state to state until one sets pause, and returns the status. The work itself is done by
// callbacks in the gJobs table, whose opaque states are kept in a MailboxConnState on the entry.
// Success passes through kDone, failure and interruption through kError, and both end in kFree,
// which gives everything back and returns -1. Searches use the same table but keep no state of
// their own.
enum MboxState : int32_t {
  kOpenFolder = 0,
  kOpenFolderStep,
  kOpenMessage,
  kBeginStream,
  kSendMessage,
  kCompress,
  kCompressStep,
  kBackground,
  kNull,
  kNullDone,
  kDeliverQueued,
  kDeliverStep,
  kDone,
  kError,
  kFree,
  kCopy,
  kCopyStep,
};

// The answer by which a job step says it has finished. Other answers from 0 up mean "call again",
// negative ones are errors.
constexpr int kFinished = 101;
// Borrowed, not owned. While it is null, the next load fetches the mail library's table, so
// removing a table with null lasts only until then.
const MailboxJobs* gJobs = nullptr;
int32_t gBusyLoads = 0;

// Created by NET_MailboxLoad, held in the entry's protocolData and deleted in kFree. The void
// pointers belong to the jobs that filled them and are only handed back to the matching step and
// closing callbacks.
struct MailboxConnState {
  void* pane = nullptr;
  int32_t nextState = kOpenFolder;
  // The job the load was started for. nextState moves on, while this stays, so that kFree can
  // still tell which job ended.
  int32_t kind = kOpenFolder;
  bool pause = false;
  void* folderState = nullptr;
  void* compressState = nullptr;
  void* deliverState = nullptr;
  void* messageState = nullptr;
  NetStream* stream = nullptr;
  char* buffer = nullptr;
  int32_t bufferSize = 0;
  int32_t contentLength = 0;
  std::string folderPath;
  std::string messageId;
  // -1 means that no number was given; 0 is a valid message number.
  int32_t messageNumber = -1;
};

// The display hooks of a shown message (see mailbox.h); the entry is their
// closure while the load lasts.
char* SameFolderLink(const char* reference, void* closure, MimeHeaderSet*) {
  auto* e = static_cast<ConnectionEntry*>(closure);
  if (!reference || !e || !e->record || !e->record->address) return nullptr;
  // References come as "<id>"; the brackets are removed because the "id=" part holds the bare id.
  std::string id = reference;
  if (!id.empty() && id.back() == '>') id.pop_back();
  if (!id.empty() && id.front() == '<') id.erase(0, 1);
  std::string address = e->record->address;
  // The old query is replaced, not extended: from "mailbox:/f?number=3&headers=all" the link keeps
  // "mailbox:/f", gets its own "?id=" and takes over only "headers=all".
  size_t q = address.find('?');
  std::string query = q == std::string::npos ? "" : address.substr(q);
  char* escaped = NET_PercentEncode(id.c_str(), 1);
  if (!escaped) return nullptr;
  std::string out = address.substr(0, q) + "?id=" + escaped;
  free(escaped);
  if (query.find("headers=all") != std::string::npos) out += "&headers=all";
  // The result is a malloc string, separate from the record's address.
  return strdup(out.c_str());
}

char* PartialNotice(void*, void* closure, MimeHeaderSet* headers) {
  auto* e = static_cast<ConnectionEntry*>(closure);
  // Without the callback or an address there is simply no banner.
  if (!e || !e->record || !e->record->address || !gJobs || !gJobs->partialMessageNotice) return nullptr;
  return gJobs->partialMessageNotice(e->record->address, headers);
}

// Options another requester hung on the record stay.
void AttachDisplayHooks(ConnectionEntry* e) {
  if (!e->record || e->record->displayOptions) return;
  // calloc leaves the hooks that are not set here null.
  auto* o = static_cast<MimeViewOptions*>(calloc(1, sizeof(MimeViewOptions)));
  if (!o) return;
  o->message_id_link = SameFolderLink;
  o->top_html = MP_HeadersToPane;
  o->after_headers_html = PartialNotice;
  // The hooks read the record through this entry, so they must not be called after it is gone.
  o->link_closure = e;
  e->record->displayOptions = o;
}

bool IsImap(const char* address) { return address && strncasecmp(address, "IMAP://", 7) == 0; }

// Turns %XX into bytes: "%2F" gives 2 * 16 + 15 = 47, a slash. A percent sign without two hex
// digits after it stays as it is, as in "100%", and a plus sign is not turned into a space.
std::string Decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    auto hex = [](char c) {
      // Setting bit 32 turns capital letters into small ones, so both forms of a hex digit are
      // taken.
      return c >= '0' && c <= '9' ? c - '0' : (c | 32) >= 'a' && (c | 32) <= 'f' ? (c | 32) - 'a' + 10 : -1;
    };
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The last component of a folder path, for the progress texts.
std::string Leaf(const std::string& path) {
  // "/tmp/mail/Inbox" gives "Inbox"; a path without a slash is returned whole.
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Progress(ConnectionEntry* e, int32_t id, const std::string& name = "") {
  // Quiet loads and loads without a window show no progress.
  if (!e->context || (e->record && e->record->quietLoad)) return;
  const char* format = XP_GetBuiltinString(id);
  if (!format) return;
  char text[512];
  // The name fills the placeholder where the text has one; texts without one ignore it. Long
  // results are cut to fit the buffer.
  snprintf(text, sizeof text, format, name.c_str());
  NET_PostProgressText(e->context, text);
}

void RaiseBusy(ViewContext* context) {
  ++gBusyLoads;
  if (context && context->ops && context->ops->raiseNetBusy) context->ops->raiseNetBusy(context);
}

void LowerBusy(ViewContext* context) {
  if (gBusyLoads > 0 && --gBusyLoads == 0 && context && context->ops && context->ops->lowerNetBusy)
    context->ops->lowerNetBusy(context);
}

// Valid only for entries that are not IMAP loads, as those keep other data in this field. The
// callers therefore test the address first.
MailboxConnState* StateOf(ConnectionEntry* e) { return static_cast<MailboxConnState*>(e->protocolData); }

// A job the mail library does not supply: the load ends with an error.
constexpr int kNoJob = -1;

}  // namespace

void MBOX_SetJobs(const MailboxJobs* jobs) { gJobs = jobs; }

int NET_MailboxLoad(ConnectionEntry* e) {
  const char* address = e->record && e->record->address ? e->record->address : "";
  // IMAP addresses come in through the same module, so load, poll and interruption each pass them
  // on before touching any mailbox state.
  if (IsImap(address)) return NET_IMAP4Load(e);
  // The attachment icon's address: the window's message pane acts, and
  // there is no document to load.
  if (strcasecmp(address, "mailbox:displayattachments") == 0) {
    MSG_DisplayAttachmentsUrl(e->context);
    return -1;
  }
  if (!gJobs) gJobs = MSG_MailboxJobs();
  auto* s = new (std::nothrow) MailboxConnState;
  if (!s) {
    e->status = -207;
    return -207;
  }
  std::string whole = address;
  std::string rest = whole.substr(whole.find(':') + 1);
  size_t q = rest.find('?');
  // The address is split at "?" before decoding, so an escaped question mark stays part of the
  // path. "mailbox:/tmp/mail/Inbox?compress-folder" gives the path "/tmp/mail/Inbox".
  s->folderPath = Decode(rest.substr(0, q));
  std::string decoded = Decode(whole);
  s->pane = gJobs && gJobs->locatePane ? gJobs->locatePane(e->context, e->record, decoded.c_str()) : nullptr;
  // Nothing has been hung on the entry and the busy state not raised yet, so deleting the state
  // undoes everything.
  if (!s->pane) {
    delete s;
    return -1;
  }
  s->kind = strcasecmp(address, "mailbox:copymessages") == 0 ? kCopy : kOpenFolder;
  if (q != std::string::npos) {
    std::string query = rest.substr(q + 1);
    size_t start = 0;
    while (start <= query.size()) {
      // The query is cut at each "&" and every part decoded only afterwards, so an escaped
      // ampersand can be part of a message id.
      size_t amp = query.find('&', start);
      std::string part = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
      if (part.rfind("id=", 0) == 0) {
        s->messageId = Decode(part.substr(3));
      } else if (part.rfind("number=", 0) == 0) {
        std::string v = part.substr(7);
        long n = strtol(v.c_str(), nullptr, 10);
        // strtol gives 0 for text that is no number, so 0 counts only if the text begins with the
        // digit: "0" gives 0, while "abc" and an empty value give -1.
        s->messageNumber = n == 0 && (v.empty() || v[0] != '0') ? -1 : static_cast<int32_t>(n);
      } else if (part.rfind("uidl=", 0) == 0) {
        // The request goes out while the address is still being parsed; it does not change which
        // job the load runs.
        if (gJobs && gJobs->fetchPartialMessage)
          gJobs->fetchPartialMessage(s->pane, e->record, Decode(part.substr(5)).c_str());
      } else if (e->record->internalLoad) {
        // Jobs only the mail library may start; a typed word only opens.
        if (part.rfind("compress-folder", 0) == 0) s->kind = kCompress;
        else if (part.rfind("deliver-queued", 0) == 0) s->kind = kDeliverQueued;
        else if (part.rfind("background", 0) == 0) s->kind = kBackground;
        else if (part.rfind("null", 0) == 0) s->kind = kNull;
      }
      if (amp == std::string::npos) break;
      start = amp + 1;
    }
  }
  s->nextState = s->kind;
  e->protocolData = s;
  // With the cache flag gone, the comparison with FO_PRESENT in kBeginStream also holds for loads
  // that asked for caching.
  e->format &= ~FO_CACHE_AND;
  e->localSource = 1;
  e->socket = 1;
  // This must come before the first pass, because a short job can reach kFree, which lowers the
  // busy state, within that pass.
  RaiseBusy(e->context);
  return NET_ProcessMailbox(e);
}

int NET_ProcessMailbox(ConnectionEntry* e) {
  if (e->record && IsImap(e->record->address)) return NET_ProcessIMAP4(e);
  MailboxConnState* s = StateOf(e);
  // kFree clears the state, so polling a load that has already ended only answers -1.
  if (!s) return -1;
  // States that leave pause unset run on in the same call; those that set it give control back
  // until the next poll.
  s->pause = false;
  while (!s->pause) {
    int r = 0;
    switch (s->nextState) {
      case kOpenFolder:
        Progress(e, 14387, Leaf(s->folderPath));
        r = gJobs && gJobs->beginOpenFolder
                ? gJobs->beginOpenFolder(s->pane, s->folderPath.c_str(), s->messageId.c_str(), s->messageNumber,
                                         &s->folderState)
                : kNoJob;
        // A folder that opened at once skips the step state and goes on to the message in the same
        // poll.
        if (r == kFinished) s->nextState = kOpenMessage;
        else if (r >= 0) s->nextState = kOpenFolderStep, s->pause = true;
        break;
      case kOpenFolderStep:
        r = gJobs && gJobs->openFolderStep ? gJobs->openFolderStep(s->folderState) : kNoJob;
        if (r == kFinished) s->nextState = kOpenMessage;
        else s->pause = true;
        break;
      case kOpenMessage:
        // An address with neither an id nor a number only opens the folder and is then done.
        if (!s->messageId.empty() || s->messageNumber >= 0) {
          Progress(e, 14388);
          // The reading callback is asked for here already, so the load fails before a stream
          // exists rather than in kSendMessage.
          r = gJobs && gJobs->beginOpenMessage && gJobs->readMessageData
                  ? gJobs->beginOpenMessage(s->pane, s->folderPath.c_str(), s->messageId.c_str(), s->messageNumber,
                                            s->folderState, &s->messageState, &s->contentLength)
                  : kNoJob;
          if (r >= 0) s->nextState = kBeginStream;
        } else {
          Progress(e, 14393);
          s->nextState = kDone;
        }
        break;
      case kBeginStream:
        // The record owns its content type as a malloc string. Type and length are set before the
        // converter is looked up, as it is given the record.
        free(e->record->contentType);
        e->record->contentType = strdup("message/rfc822");
        e->record->contentLength = s->contentLength;
        // Only a message that is shown gets the hooks; other output formats receive it without
        // them.
        if (e->format == FO_PRESENT) AttachDisplayHooks(e);
        s->stream = NET_ConverterStreamFor(e->format, e->record, e->context);
        if (!s->stream) {
          r = -208;
          break;
        }
        s->nextState = kSendMessage;
        break;
      case kSendMessage: {
        s->pause = true;
        if (!s->buffer) {
          // Tries 10240, 5120, 2560 and 1280 bytes and gives up below 1024. The buffer is kept for
          // the later polls and freed in kFree.
          for (int32_t size = 10240; size >= 1024 && !s->buffer; size /= 2) {
            s->buffer = static_cast<char*>(malloc(static_cast<size_t>(size)));
            if (s->buffer) s->bufferSize = size;
          }
          if (!s->buffer) {
            r = -207;
            break;
          }
        }
        uint32_t take =
            s->stream->isWriteReady ? s->stream->isWriteReady(s->stream->data) : static_cast<uint32_t>(s->bufferSize);
        // The stream has no room now; the state stays the same and the next poll asks again.
        if (take == 0) break;
        // Compared as unsigned, so a very large offer cannot turn negative: an offer of 1048576
        // reads 10240 bytes, an offer of 300 reads 300.
        int32_t want = take < static_cast<uint32_t>(s->bufferSize) ? static_cast<int32_t>(take) : s->bufferSize;
        int32_t n = gJobs->readMessageData(s->messageState, s->buffer, want);
        if (n > 0) {
          e->bytesRead += n;
          r = s->stream->putBlock(s->stream->data, s->buffer, n);
          if (r > 0) r = 0;
        } else if (n == 0) {
          s->nextState = kDone;
          s->pause = false;
        } else {
          r = n;
        }
        break;
      }
      case kCompress:
        // Without a path every local mail folder is compacted.
        if (!s->folderPath.empty()) Progress(e, 14390, Leaf(s->folderPath));
        r = gJobs && gJobs->beginCompressFolder
                ? gJobs->beginCompressFolder(s->pane, e->record, s->folderPath.c_str(), &s->compressState)
                : kNoJob;
        if (r == kFinished) s->nextState = kDone;
        else if (r >= 0) s->nextState = kCompressStep, s->pause = true;
        break;
      case kCompressStep:
        r = gJobs && gJobs->compressFolderStep ? gJobs->compressFolderStep(s->compressState) : kNoJob;
        if (r == kFinished) s->nextState = kDone;
        else s->pause = true;
        break;
      case kBackground:
        r = gJobs && gJobs->stepBackgroundTask ? gJobs->stepBackgroundTask(e->record) : kNoJob;
        if (r == kFinished) s->nextState = kDone;
        else s->pause = true;
        break;
      case kNull:
        // A load without work: the first pass answers 100, the second sets 101 and ends.
        e->status = 100;
        s->pause = true;
        s->nextState = kNullDone;
        break;
      case kNullDone:
        e->status = kFinished;
        s->nextState = kDone;
        break;
      case kDeliverQueued:
        Progress(e, 14391);
        r = gJobs && gJobs->beginDeliverQueued ? gJobs->beginDeliverQueued(s->pane, e->record, &s->deliverState)
                                               : kNoJob;
        if (r == kFinished) s->nextState = kDone;
        else if (r >= 0) s->nextState = kDeliverStep, s->pause = true;
        break;
      case kDeliverStep:
        r = gJobs && gJobs->deliverQueuedStep ? gJobs->deliverQueuedStep(s->deliverState) : kNoJob;
        if (r == kFinished) s->nextState = kDone;
        else s->pause = true;
        break;
      case kCopy:
        // The copy jobs get only the window and keep their state elsewhere, so kFree has nothing
        // to close for them.
        r = gJobs && gJobs->beginCopyMessages ? gJobs->beginCopyMessages(e->context) : kNoJob;
        if (r == kFinished) s->nextState = kDone;
        else if (r >= 0) s->nextState = kCopyStep, s->pause = true;
        break;
      case kCopyStep:
        r = gJobs && gJobs->runCopyStep ? gJobs->runCopyStep(e->context) : kNoJob;
        if (r == kFinished) s->nextState = kDone;
        else s->pause = true;
        break;
      case kDone:
        if (s->stream) {
          // The stream object is freed here after it has been told of the end, and the null keeps
          // it from being ended twice.
          s->stream->complete(s->stream->data);
          free(s->stream);
          s->stream = nullptr;
        }
        s->nextState = kFree;
        break;
      case kError:
        if (s->stream) {
          // Aborting passes the status on, so it has to be set before this state is entered.
          s->stream->abort(s->stream->data, e->status);
          free(s->stream);
          s->stream = nullptr;
        }
        // -1, which is also the answer for a job that is not supplied, gets no message. A text
        // that somebody has already set is kept.
        if (e->status < -1 && e->record && !e->record->errorText)
          e->record->errorText = NET_ErrorMessageFor(e->status, s->folderPath.c_str());
        s->nextState = kFree;
        break;
      default: {  // kFree
        LowerBusy(e->context);
        free(s->buffer);
        // The message was opened from the folder's state, so it is closed before the folder.
        if (s->messageState && gJobs && gJobs->closeMessage) {
          gJobs->closeMessage(s->messageState);
          Progress(e, 14392);
        }
        s->messageState = nullptr;
        if (s->folderState && gJobs && gJobs->closeFolder) {
          gJobs->closeFolder(s->folderState);
          if (s->messageId.empty() && s->messageNumber < 0) Progress(e, 14393);
        }
        if (s->compressState && gJobs && gJobs->finishCompressFolder) {
          gJobs->finishCompressFolder(s->compressState);
          if (s->kind == kCompress) Progress(e, 14395);
        }
        if (s->deliverState && gJobs && gJobs->finishDeliverQueued) {
          gJobs->finishDeliverQueued(s->deliverState);
          Progress(e, 14396);
        }
        delete s;
        // A later poll or interruption must find null here, not the deleted state.
        e->protocolData = nullptr;
        e->socket = 0;
        return -1;
      }
    }
    // One place handles the errors of all states. Clearing the pause lets kError and kFree run in
    // this same call, even if the failing step had asked to wait.
    if (r < 0 && s->nextState != kFree) {
      e->status = r;
      s->nextState = kError;
      s->pause = false;
    }
  }
  return e->status;
}

void NET_InterruptMailbox(ConnectionEntry* e) {
  if (e->record && IsImap(e->record->address)) {
    NET_InterruptIMAP4(e);
    return;
  }
  MailboxConnState* s = StateOf(e);
  if (!s) return;
  // kError and kFree do not pause, so the call below closes the jobs and frees the state before it
  // returns. The status is set first because kError hands it to the stream.
  s->nextState = kError;
  e->status = -201;
  NET_ProcessMailbox(e);
}

int NET_SearchLibmsgLoad(ConnectionEntry* e) {
  // A search may be the first local load of the run.
  if (!gJobs) gJobs = MSG_MailboxJobs();
  e->localSource = 1;
  e->socket = 1;
  RaiseBusy(e->context);
  return 0;
}

int NET_ProcessSearchLibmsg(ConnectionEntry* e) {
  int r = gJobs && gJobs->searchStep ? gJobs->searchStep(e->context) : kNoJob;
  e->status = 0;
  // Zero asks for another poll and any other answer ends the search. A positive one such as 101
  // stays in the status while -1 is returned to stop the polling; a negative one is returned as it
  // is.
  if (r != 0) {
    LowerBusy(e->context);
    e->socket = 0;
    e->status = r;
    return r < 0 ? r : -1;
  }
  return 0;
}

void NET_InterruptSearchLibmsg(ConnectionEntry* e) {
  // The job is told to stop through its own callback, as a search has no state on the entry.
  if (gJobs && gJobs->searchAbort) gJobs->searchAbort(e->context);
  e->status = -201;
}

namespace {
// These two adapt the interrupt functions to the module table, whose entry takes a second argument
// that is not used here.
void InterruptMailbox(ConnectionEntry* e, bool) { NET_InterruptMailbox(e); }
void InterruptSearch(ConnectionEntry* e, bool) { NET_InterruptSearchLibmsg(e); }
const NetProtocolModule kMailboxModule = {NET_MailboxLoad, NET_ProcessMailbox, InterruptMailbox, nullptr};
const NetProtocolModule kSearchModule = {NET_SearchLibmsgLoad, NET_ProcessSearchLibmsg, InterruptSearch, nullptr};
}  // namespace

void NET_RegisterMailboxModule() {
  NET_SetProtocolModule(URL_MAILBOX, &kMailboxModule);
  NET_SetProtocolModule(URL_MSG_SEARCH, &kSearchModule);
}
