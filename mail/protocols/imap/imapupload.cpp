// Message upload: APPEND of a file whose bytes the main thread writes into
// the literal one 4096-byte chunk per event, so that the main loop keeps
// running between chunks; for a saved draft or template the UID the server
// gave the new message is found (APPENDUID, or a SEARCH by Message-ID).
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "mail/protocols/imap/imapconn.h"
#include "mail/protocols/imap/imapflags.h"
#include "mail/protocols/imap/imapload.h"
#include "net/netload.h"
#include "net/netsock.h"
#include "runtime/rtmonitor.h"
#include "runtime/rtthread.h"

namespace {

constexpr size_t kChunk = 4096;

struct UploadRecord {
  FILE* file;
  char* buffer;  // kChunk + 1 bytes, made by the first chunk
  uint64_t left;
};

RtMonitor* Libnet() {
  RtMonitor* m = PR_MonitorFind("libnet");
  return m ? m : PR_MonitorNewNamed("libnet");
}

URLRecord* RecordOfLoad(TSkeinwalkImapConnection* c) {
  ConnectionEntry* e = c->ActiveEntry();
  return e ? e->record : nullptr;
}

void UploadFileChunkEvent(void* connection, void* record) {
  auto* c = static_cast<TSkeinwalkImapConnection*>(connection);
  auto* r = static_cast<UploadRecord*>(record);
  if (!r->buffer) r->buffer = static_cast<char*>(malloc(kChunk + 1));
  if (!r->buffer) {
    // The connection's wait ends when the window's loads are stopped.
    c->ReportOutOfMemory();
    c->SignalUploadDone();
    return;
  }
  if (r->file && r->left > 0) {
    size_t n = fread(r->buffer, 1, kChunk, r->file);
    r->buffer[n] = '\0';
    RtMonitor* net = Libnet();
    PR_MonitorEnter(net);
    if (n > 0) NET_SendAll(c->Socket(), r->buffer, static_cast<int32_t>(n));
    PR_MonitorExit(net);
    IMAP_Trace(c, "NET", "WR", "(upload chunk)");
    // A file that shrank while being sent ends the literal early rather
    // than never.
    r->left = n == 0 ? 0 : r->left - (n < r->left ? n : r->left);
  }
  if (r->left == 0) {
    RtMonitor* net = Libnet();
    PR_MonitorEnter(net);
    NET_SendAll(c->Socket(), "\r\n", 2);
    PR_MonitorExit(net);
    c->SignalUploadDone();
    return;
  }
  if (!c->PostEvent(UploadFileChunkEvent, r, false, false)) c->SignalUploadDone();
}

struct SaveQuery {
  bool saves;
  char* messageId;
};

void SaveQueryEvent(void* connection, void* record) {
  auto* c = static_cast<TSkeinwalkImapConnection*>(connection);
  auto* q = static_cast<SaveQuery*>(record);
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  URLRecord* load = RecordOfLoad(c);
  q->saves = load && lib && lib->uploadSavesToFolder && lib->uploadSavesToFolder(load, &q->messageId);
  c->SignalEventCompletion();
}

// Waited for, so that the UID reaches the send operation before the load
// ends and the operation goes on.
void UidEvent(void* connection, void* uid) {
  auto* c = static_cast<TSkeinwalkImapConnection*>(connection);
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  URLRecord* load = RecordOfLoad(c);
  if (load && lib && lib->uploadedMessageUid)
    lib->uploadedMessageUid(load, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(uid)));
  c->SignalEventCompletion();
}

bool Succeeded(TImapServerState& s) { return s.CanContinue() && !s.CommandFailed(); }

// An append that filed nothing fails its load. The entry of a load on a
// cached connection starts at 0, so a refusal alone would leave it there.
void FailUpload(TSkeinwalkImapConnection* c) {
  c->StoreConnectionStatus(-1);
  c->SetActiveEntryStatus(-1);
}

}  // namespace

void TSkeinwalkImapConnection::AppendFromFile(const char* fileName, const char* mailbox, uint16_t flags) {
  struct stat st;
  // Nothing to send is no message filed: the load fails rather than pass
  // on whatever the command before it answered.
  if (!fileName || !mailbox || !*mailbox || stat(fileName, &st) != 0 || !S_ISREG(st.st_mode)) {
    FailUpload(this);
    return;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > UINT32_MAX) {
    // The literal count is 32 bits on the wire: refuse, never wrap.
    AlertUser("The message is too large to be copied to the mail server.");
    FailUpload(this);
    return;
  }
  FILE* file = fopen(fileName, "rb");
  if (!file) {
    FailUpload(this);
    return;
  }
  // The chunks stay 4096 bytes; the file is read in larger blocks.
  setvbuf(file, nullptr, _IOFBF, 64 * 1024);
  char* quoted = QuoteForCommand(mailbox);
  if (!quoted) {
    fclose(file);
    ReportOutOfMemory();
    return;
  }
  char flagText[96];
  IMAP_FlagsText(flagText, flags, serverState_.SupportedUserFlags() != 0);
  serverState_.TakeAppendUid();
  IncrementTag();
  bool literalPlus = serverState_.Capabilities() & kImapLiteralPlus;
  char command[2048];
  snprintf(command, sizeof command, "%s append \"%s\" (%s) {%llu%s}\r\n", Tag(), quoted, flagText,
           static_cast<unsigned long long>(size), literalPlus ? "+" : "");
  free(quoted);
  commandBuffer_ = command;
  WriteCommand(command);
  if (!literalPlus) ParseResponse(nullptr);
  if (!literalPlus && !serverState_.WaitingForContinuation()) {
    fclose(file);
    FailUpload(this);
    return;
  }
  auto* record = new (std::nothrow) UploadRecord{file, nullptr, size};
  if (!record) {
    fclose(file);
    ReportOutOfMemory();
    return;
  }
  if (PostEvent(UploadFileChunkEvent, record, false, false)) {
    PR_ThreadYield();
    WaitForUploadDone();
    ParseResponse(nullptr);
  }
  free(record->buffer);
  fclose(record->file);
  delete record;

  if (!Succeeded(serverState_)) {
    FailUpload(this);
    return;
  }
  SaveQuery q{false, nullptr};
  PostEvent(SaveQueryEvent, &q, true, true);
  if (!q.saves) {
    free(q.messageId);
    return;
  }
  uint32_t uid = 0;
  if (serverState_.Capabilities() & kImapUidPlus) {
    uid = serverState_.TakeAppendUid();
  } else if (q.messageId && *q.messageId) {
    const char* selected = serverState_.SelectedMailbox();
    if (selected && strcmp(selected, mailbox) != 0) {
      if (deletedFlagStored_) Close();
      SelectMailbox(mailbox);
    } else if (!selected) {
      SelectMailbox(mailbox);
    }
    if (Succeeded(serverState_)) {
      serverState_.ClearSearchResults();
      std::string criteria = std::string("SEARCH SEEN HEADER Message-ID ") + q.messageId;
      Search(criteria.c_str(), true, false);
      if (Succeeded(serverState_)) {
        TSearchResultIterator* hits = serverState_.NewSearchIterator();
        if (hits) uid = hits->NextMessageNumber();
        delete hits;
      }
    }
  }
  free(q.messageId);
  if (uid != 0) PostEvent(UidEvent, reinterpret_cast<void*>(static_cast<uintptr_t>(uid)), true, true);
}
