/*
 * Fetches mail from a POP3 server with a state machine driven by the network loop. A load builds
 * one Pop3ConnState, then NET_ProcessPop3 runs Step until a step asks to wait for the socket; a
 * later call resumes at next_state. Commands whose reply matters go through Send, which names the
 * step that will judge the answer. A run logs in, lists sizes and ids, walks the messages with
 * NextMessage, and commits its table of message letters after QUIT. Once a connection is tried,
 * failures and interrupts pass through POP3_ERROR_DONE before POP3_FREE releases the state and
 * g_busy.
 */
#include "mail/protocols/pop3.h"

#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mail/protocols/mpconnect.h"
#include "mail/protocols/mpservices.h"
#include "mail/protocols/pop3state.h"
#include "net/netconnect.h"
#include "net/neterror.h"
#include "net/nethelpers.h"
#include "net/netload.h"
#include "net/netsock.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/fenet.h"
#include "runtime/rtlog.h"
#include "runtime/viewcontext.h"

namespace {

// Steps run by Step. A SEND state writes a command and the matching REPLY state judges the answer,
// but login has no REPLY states for USER and PASS: POP3_SEND_PASS judges the answer to USER. For
// LIST and UIDL, next_state can also hold the REPLY value plus 100, such as 110 for
// POP3_LIST_REPLY, once the status line is done and list lines are being read.
enum Pop3State {
  POP3_ASK_PASSWORD = 0,
  POP3_CONNECT,
  POP3_CONNECT_FINISH,
  POP3_AWAIT_REPLY,
  POP3_AWAIT_GREETING,
  POP3_SEND_USER,
  POP3_SEND_PASS,
  POP3_SEND_STAT,
  POP3_STAT_REPLY,
  POP3_SEND_LIST,
  POP3_LIST_REPLY,
  POP3_SEND_UIDL,
  POP3_UIDL_REPLY,
  POP3_SEND_XTND_XLST,
  POP3_XTND_XLST_REPLY,
  POP3_NEXT_MESSAGE,
  POP3_SEND_TOP,
  POP3_TOP_REPLY,
  POP3_SEND_RETR,
  POP3_RETR_REPLY,
  POP3_SEND_DELE,
  POP3_DELE_REPLY,
  POP3_DONE,
  POP3_QUIT_DONE,
  POP3_ERROR_DONE,
  POP3_FREE,
  POP3_PROBE_START,
  POP3_SEND_PROBE_TOP,
  POP3_PROBE_TOP_REPLY,
  POP3_SEND_AUTH,
  POP3_AUTH_REPLY,
  POP3_SEND_AUTH_LOGIN,
  POP3_AUTH_LOGIN_REPLY,
  POP3_SEND_XSENDER,
  POP3_XSENDER_REPLY,
  POP3_SEND_GURL,
  POP3_GURL_REPLY,
  POP3_INTERRUPTED = 37,
};
static_assert(POP3_GURL_REPLY == 36, "state numbers are fixed");

// Server capabilities learnt during the run.
enum : uint32_t {
  // Each optional command has an untried bit and a supported bit. kCapInitial is 0x01 + 0x04 +
  // 0x10 = 0x15, so all three start as untried and none as supported.
  kCapAuthUntried = 0x01,
  kCapAuthLogin = 0x02,
  kCapXsenderUntried = 0x04,
  kCapXsender = 0x08,
  kCapGurlUntried = 0x10,
  kCapGurl = 0x20,
  kCapInitial = 0x15,
};

constexpr int kErrDiskFull = -321;
constexpr int kErrServer = -311, kErrNoUser = -312, kErrPassword = -313, kErrUser = -314, kErrStat = -315,
              kNoNewMessages = -316, kErrList = -317, kErrRetr = -319, kErrDele = -320, kErrSave = -322,
              kErrBadText = -209, kErrMemory = -207, kErrSend = -236, kErrReceive = -252, kInterrupted = -201;

// 1,048,576 messages; POP3_STAT_REPLY fails the run above this count, before the records are
// allocated.
constexpr long kMaxMessages = 1 << 20;
// Equal to the %511s width in ProbeReply, so an id has the same greatest length whether it came
// from a list or from a header.
constexpr size_t kMaxUidl = 511;

// One record per message on the server, with message number n at index n - 1. The uidl text is
// malloc'd and freed with the vector; it stays null when no usable id was read, so users of it
// must test for that.
struct Pop3Message {
  int32_t size;
  char* uidl;
};

// State of one run, held in ConnectionEntry::protocolData from NET_Pop3Load until FreeState. The
// text members are malloc'd and freed there.
struct Pop3ConnState {
  MSG_Pane* pane;
  bool leave_on_server;
  int32_t size_limit;
  int32_t next_state;
  // The step that runs once the status line has been read. ProbeReply also changes it, to remember
  // between calls that this line is behind it.
  int32_t state_after_reply;
  // True makes NET_ProcessPop3 return until the socket has more; false lets it go straight on to
  // next_state.
  bool pause_for_read;
  // Whether the last status line began with '+'. Steps that tolerate a refused AUTH set it back to
  // true, because POP3_SEND_USER fails the run on false.
  bool reply_ok;
  char* reply_text;
  ConnectAttempt* connect_data;
  char* line_buffer;
  int32_t line_fill;
  int32_t download_count;
  // Starts at 1 and goes up when a message begins to arrive, so the number of messages begun is
  // this value less one.
  int32_t download_ordinal;
  int32_t message_count;
  std::vector<Pop3Message>* messages;
  // Zero-based index of the message in hand; the number sent to the server is one higher.
  int32_t current;
  // -1 from the sending of RETR or TOP until its status line is taken, which is how RetrReply
  // tells its first call for a message from a later one.
  int32_t current_size;
  char* command;
  bool truncating;
  bool delivery_begun;
  bool check_only;
  int32_t biff_result;
  bool password_failed;
  void* incoming;
  int32_t current_received;
  int32_t mailbox_size;
  // -1 after STAT until NextMessage has added up the sizes, so that the sum is made once per
  // login.
  int32_t download_size;
  Pop3UidlState* uidl_state;
  // Letters given out in this run. Commit swaps them into uidl_state->table; while this is null
  // the table that was read stays in force.
  Pop3LetterTable* new_letters;
  // Set when one message is asked for by id. NextMessage then passes over the others and leaves
  // new_letters unbuilt, so the saved letters of other messages survive the run.
  char* only_uidl;
  bool get_url;
  char* host_key;
  char* host;
  int32_t probe_number;
  int32_t probe_new;
  bool probe_found;
  bool probe_has_deletes;
  bool from_compared;
  char* sender;
  bool auth_login;  // AUTH LOGIN was accepted: user and password go base64
  bool dot_fix;     // pref "mail.dot_fix" at the start of the message
  bool held_dot;    // a "." line came before the announced size was reached
  bool graph_started;
};

// Allows one POP3 run at a time in the process. NET_Pop3Load sets it and FreeState clears it.
bool g_busy = false;
// True while a typed password waits for the server's verdict; PasswordReply hands it on for saving
// only after it was accepted.
bool g_passwordEntered = false;
// Shared by successive runs, so a command found unsupported is not tried again until a refused
// password resets the bits.
uint32_t g_caps = kCapInitial;
bool UseXsender();
std::string MailDirectory(Pop3ConnState* cd);
RtLogModule g_log = {"POP3", 0, -1};

Pop3ConnState* State(ConnectionEntry* e) { return static_cast<Pop3ConnState*>(e->protocolData); }

// The fallback is returned on a negative status even if the call wrote to v; ReadInt works the
// same way.
bool ReadBool(const char* name, bool fallback) {
  bool v = fallback;
  if (PREF_ReadBool(name, &v) < 0) return fallback;
  return v;
}

int32_t ReadInt(const char* name, int32_t fallback) {
  int32_t v = fallback;
  if (PREF_ReadInt(name, &v) < 0) return fallback;
  return v;
}

bool HasNoCase(const char* text, const char* word) {
  size_t n = strlen(word);
  for (const char* p = text; *p; ++p)
    if (strncasecmp(p, word, n) == 0) return true;
  return false;
}

// Takes ownership of text, which must come from malloc, and frees the message it replaces. A null
// text leaves the earlier message in place.
void SetErrorText(ConnectionEntry* e, char* text) {
  if (!text) return;
  free(e->record->errorText);
  e->record->errorText = text;
}

// Returns the code it was given, so a step can end with "return Fail(...)". Clearing
// pause_for_read matters: otherwise the loop would wait on the socket before running
// POP3_ERROR_DONE.
int Fail(ConnectionEntry* e, int code) {
  Pop3ConnState* cd = State(e);
  SetErrorText(e, NET_ErrorMessageFor(code, cd->reply_text ? cd->reply_text : "No Answer"));
  cd->next_state = POP3_ERROR_DONE;
  cd->pause_for_read = false;
  return code;
}

// Command text from the account may not carry line breaks or NULs, and must
// fit its room whole.
bool SafeArgument(const char* text, size_t room) {
  if (!text) return false;
  size_t n = strlen(text);
  return n <= room && strpbrk(text, "\r\n") == nullptr;
}

// Writes cd->command, which must be the 512-byte buffer from NET_Pop3Load because all 512 bytes
// are cleared afterwards. On success the run waits for one status line and then continues at
// afterReply.
int Send(ConnectionEntry* e, int afterReply) {
  Pop3ConnState* cd = State(e);
  int n = NET_SendAll(e->socket, cd->command, static_cast<int32_t>(strlen(cd->command)));
  bool secret = strncmp(cd->command, "PASS ", 5) == 0;
  PR_LOG(g_log, RT_LOG_DEBUG, ("%p send %s", static_cast<void*>(e), secret ? "PASS ****\r\n" : cd->command));
  memset(cd->command, 0, 512);  // the password may have been in it
  if (n < 0) {
    SetErrorText(e, NET_ErrorMessageFor(kErrSend, -n));
    cd->next_state = POP3_ERROR_DONE;
    return kErrSend;
  }
  cd->state_after_reply = afterReply;
  cd->next_state = POP3_AWAIT_REPLY;
  cd->pause_for_read = true;
  return 0;
}

// Keeps the text after the status word: "+OK 2 320" becomes "2 320", ready for the STAT parse, and
// "-ERR locked" becomes "locked". A line with nothing after the word, such as a bare "+OK", is
// kept whole.
void SetReply(Pop3ConnState* cd, const char* line) {
  cd->reply_ok = line[0] == '+';
  size_t skip = cd->reply_ok ? 4 : 5;
  const char* text = strlen(line) > skip ? line + skip : line;
  free(cd->reply_text);
  cd->reply_text = strdup(text);
}

// One line: 1 with *line set, 0 to wait, 2 at end of stream, or a status.
int ReadLine(ConnectionEntry* e, char** line) {
  Pop3ConnState* cd = State(e);
  bool pause = true;
  int rc = NET_ReadServerLine(e->socket, line, &cd->line_buffer, &cd->line_fill, &pause);
  if (rc < 0) {
    SetErrorText(e, NET_ErrorMessageFor(kErrReceive, -rc));
    return kErrReceive;
  }
  // The line is tested before rc, so a line handed over together with rc 0 is still processed
  // before the end of the stream is reported.
  if (*line) return 1;
  if (rc == 0) return 2;
  cd->pause_for_read = pause;
  return 0;
}

// Cuts trailing spaces, tabs and carriage returns, then shifts the rest left: " 12 abc\r" becomes
// "12 abc". The n - i + 1 bytes moved include the terminating NUL.
void TrimInPlace(char* s) {
  size_t n = strlen(s);
  while (n && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r')) s[--n] = 0;
  size_t i = 0;
  while (s[i] == ' ' || s[i] == '\t') ++i;
  if (i) memmove(s, s + i, n - i + 1);
}

// The next trimmed line of a dot-ended list: 1 with *line, 2 at the ".", 0
// to wait, or a negative status (a connection closed mid-list fails).
int ReadListLine(ConnectionEntry* e, char** line) {
  int r = ReadLine(e, line);
  if (r <= 0) return r;
  if (r == 2) return Fail(e, kErrServer);
  TrimInPlace(*line);
  return strcmp(*line, ".") == 0 ? 2 : 1;
}

// Returns 0 for a missing id as well as for an unknown one, so NextMessage treats both as a
// message not seen before.
char LetterOf(const Pop3LetterTable& table, const char* uidl) {
  if (!uidl) return 0;
  auto it = table.find(uidl);
  return it == table.end() ? 0 : it->second;
}

bool EnsureNewLetters(Pop3ConnState* cd) {
  if (!cd->new_letters) cd->new_letters = new (std::nothrow) Pop3LetterTable(20);
  return cd->new_letters != nullptr;
}

// The watch is removed before the descriptor is closed, because the system may give the same
// number to another socket at once. Setting -1 makes a second call do nothing and keeps the
// open-connection count from dropping twice.
void CloseSocket(ConnectionEntry* e) {
  if (e->socket < 0) return;
  FE_UnwatchSocket(e->context, e->socket);
  NET_ShutdownSocket(e->socket, false);
  ::close(e->socket);
  NET_AddOpenConnections(-1);
  e->socket = -1;
}

// Makes this run's letters the current table and writes them out unless this was a check. When
// new_letters exists, only ids that got a letter in this run survive the swap.
void Commit(Pop3ConnState* cd, bool interrupted) {
  // NextMessage gives a message its letter before the message is fetched. If the run breaks off
  // there, the letter must go, or the next run would pass over a message that did not arrive in
  // full.
  if (interrupted && cd->messages && cd->current < cd->message_count && !cd->only_uidl && cd->new_letters) {
    const char* uidl = (*cd->messages)[cd->current].uidl;
    if (uidl) cd->new_letters->erase(uidl);
  }
  if (cd->new_letters) {
    cd->uidl_state->table.swap(*cd->new_letters);
    delete cd->new_letters;
    cd->new_letters = nullptr;
  }
  if (!cd->check_only) NET_WritePop3State(cd->uidl_state);
}

void PostProgress(ConnectionEntry* e, const char* text) { NET_PostProgressText(e->context, text); }

// Picks what happens to the message at cd->current: fetch, fetch the top, delete or pass over. The
// first call after a login also adds up the download, which settles a mail check and the disk
// space test. When a message is passed over, current moves on and the same step runs again.
int NextMessage(ConnectionEntry* e) {
  Pop3ConnState* cd = State(e);
  if (cd->current >= cd->message_count) {
    cd->next_state = POP3_DONE;
    return 0;
  }
  std::vector<Pop3Message>* msgs = cd->messages;
  if (cd->download_size < 0) {
    cd->download_count = 0;
    cd->download_ordinal = 1;
    if (!msgs) {
      cd->download_size = cd->mailbox_size;
    } else {
      cd->download_size = 0;
      for (auto& m : *msgs) {
        if (cd->only_uidl) {
          if (m.uidl && strcmp(m.uidl, cd->only_uidl) == 0) {
            cd->download_size = m.size;
            cd->download_count = 1;
            break;
          }
          continue;
        }
        char letter = LetterOf(cd->uidl_state->table, m.uidl);
        // The message was kept on the server earlier, but the account no longer leaves mail there.
        // The 'd' goes into both tables: the old one steers the choice further down, and the new
        // one keeps the pending deletion on record until DELE succeeds.
        if (letter == 'k' && !cd->leave_on_server) {
          if (!EnsureNewLetters(cd)) return kErrMemory;
          NET_AddPop3Letter(*cd->new_letters, m.uidl, 'd');
          NET_AddPop3Letter(cd->uidl_state->table, m.uidl, 'd');
          letter = 'd';
        }
        if (letter == 'k' || letter == 'd' || letter == 'b') continue;
        // Sizes of the server's own stay at the most an int holds, so
        // that the free-space check still sees them.
        cd->download_size = m.size > INT32_MAX - cd->download_size ? INT32_MAX : cd->download_size + m.size;
        cd->download_count += 1;
      }
    }
    // A check ends here, before the disk test and before any message is fetched; result 0 is set
    // when something would be downloaded.
    if (cd->check_only) {
      if (cd->download_size > 0) cd->biff_result = 0;
      cd->next_state = POP3_DONE;
      return 0;
    }
    if (cd->download_size > 0) {
      std::string directory = MailDirectory(cd);
      // The sum is made in 64 bits because download_size may already be INT32_MAX, where adding
      // 3096 to an int would overflow.
      if (!directory.empty() && FE_BytesFreeOnDisk(e->context, directory.c_str()) < int64_t(cd->download_size) + 3096)
        return Fail(e, kErrDiskFull);
    }
  }
  // The default for a message without a letter; the tests that follow may replace it.
  cd->next_state = UseXsender() ? POP3_SEND_XSENDER : POP3_SEND_RETR;
  cd->truncating = false;
  if (!msgs) return 0;
  Pop3Message& m = (*msgs)[cd->current];
  // In a single-message run letters and size limit are ignored: a match is fetched whole with
  // RETR, and other messages are passed over.
  if (cd->only_uidl) {
    if (!(m.uidl && strcmp(m.uidl, cd->only_uidl) == 0)) {
      cd->next_state = POP3_NEXT_MESSAGE;
      cd->current += 1;
    } else {
      cd->next_state = POP3_SEND_RETR;
    }
    return 0;
  }
  if (!EnsureNewLetters(cd)) return kErrMemory;
  // Letters steer the choice: 'd' is deleted without fetching, 'k' was fetched before and is
  // passed over, 'b' was fetched in part, and 0 is new.
  char letter = LetterOf(cd->uidl_state->table, m.uidl);
  bool topOk = !NET_Pop3Quirks().topUnsupported;
  if (letter == 'd') {
    cd->next_state = POP3_SEND_DELE;
  } else if (letter == 'k') {
    cd->next_state = POP3_NEXT_MESSAGE;
  } else if (letter == 'b') {
    // A message once cut short now fits a raised limit. With its letter erased and next_state left
    // at the default, it is fetched in full; otherwise it stays 'b' and is passed over.
    if (cd->size_limit > 0 && m.size <= cd->size_limit) {
      cd->uidl_state->table.erase(m.uidl);
    } else {
      cd->truncating = true;
      cd->next_state = POP3_NEXT_MESSAGE;
      NET_AddPop3Letter(*cd->new_letters, m.uidl, 'b');
    }
  } else if (cd->size_limit > 0 && m.size > cd->size_limit && topOk) {
    // For a limit of 51200 bytes, a message of 60000 gets TOP instead of RETR and the letter 'b'.
    // Setting truncating also keeps AfterMessage from deleting the full text on the server.
    cd->truncating = true;
    cd->next_state = POP3_SEND_TOP;
    NET_AddPop3Letter(*cd->new_letters, m.uidl, 'b');
  }
  // Records 'k' for a message that will remain on the server after this run. Truncated ones are
  // left out since they already hold 'b', and so are those about to be deleted.
  if (m.uidl && !cd->truncating &&
      ((cd->leave_on_server && cd->next_state != POP3_SEND_DELE) || cd->next_state == POP3_NEXT_MESSAGE))
    NET_AddPop3Letter(*cd->new_letters, m.uidl, 'k');
  if (cd->next_state == POP3_NEXT_MESSAGE) cd->current += 1;
  return 0;
}

// After a message ended and was reported stored.
void AfterMessage(ConnectionEntry* e) {
  Pop3ConnState* cd = State(e);
  cd->pause_for_read = false;
  const Pop3ServerQuirks& q = NET_Pop3Quirks();
  // A cut-short message stays on the server. A whole one is deleted unless it should be left, and
  // also when the server lacks UIDL, XTND XLST and TOP, since nothing could then tell it from new
  // mail next time.
  if (!cd->truncating && (!cd->leave_on_server || (q.uidlUnsupported && q.xtndUnsupported && q.topUnsupported))) {
    cd->next_state = POP3_SEND_DELE;
  } else {
    // Moved on only in this branch, because POP3_SEND_DELE raises current itself.
    cd->current += 1;
    cd->next_state = POP3_NEXT_MESSAGE;
  }
  // Adds the part of the announced size that did not arrive, so that progress over the whole
  // download stays in step with the sum of the sizes.
  if (cd->current_received < cd->current_size) e->bytesRead += cd->current_size - cd->current_received;
}

// Handles RETR and TOP replies alike. The first call for a message takes the announced size and
// opens the incoming message; then lines are stored until the closing ".". When no more input is
// at hand it returns 0 and is called again later, so what it must remember lives in cd.
int RetrReply(ConnectionEntry* e) {
  Pop3ConnState* cd = State(e);
  if (cd->current_size == -1) {
    if (!cd->reply_ok) return Fail(e, kErrRetr);
    uint32_t flags = 0;
    if (cd->truncating) {
      cd->current_size = cd->size_limit;
      flags = kPop3MessagePartial;
    } else {
      // "+OK 120 octets" gives 120. A reply that does not start with a number gives 0; then no
      // bytes are counted while lines arrive, and a lone "." ends the message at once.
      cd->current_size = static_cast<int32_t>(strtol(cd->reply_text ? cd->reply_text : "0", nullptr, 10));
    }
    if (cd->sender) flags |= kPop3SenderAuthenticated;
    if (cd->current_size < 0) cd->current_size = 0;
    cd->dot_fix = ReadBool("mail.dot_fix", true);
    cd->held_dot = false;
    cd->download_ordinal += 1;
    const char* uidl = cd->messages ? (*cd->messages)[cd->current].uidl : nullptr;
    cd->incoming = MSG_BeginIncomingMessage(cd->pane, e->format, uidl, e->record, flags);
    if (!cd->incoming) return Fail(e, kErrSave);
  }
  // incoming is cleared before the end call, so a failure there cannot make POP3_ERROR_DONE abort
  // a handle that has already been ended.
  auto endMessage = [&]() {
    void* h = cd->incoming;
    cd->incoming = nullptr;
    cd->held_dot = false;
    if (MSG_EndIncomingMessage(cd->pane, h) < 0) return Fail(e, kErrSave);
    AfterMessage(e);
    return 0;
  };
  // Passes data on and counts its wire bytes. On failure the message is aborted and the handle
  // dropped here, so callers need only report kErrSave.
  auto store = [&](const std::string& data, int32_t counts) {
    if (MSG_IncomingMessageData(cd->pane, cd->incoming, data.data(), static_cast<int32_t>(data.size())) < 0) {
      MSG_AbortIncomingMessage(cd->pane, cd->incoming, kErrSave);
      cd->incoming = nullptr;
      return false;
    }
    int32_t room = cd->current_size - cd->current_received;
    // Counting stops at the announced size: with 1000 announced and 990 received, a 40-byte line
    // adds 10. One message can thus not push the progress beyond its own share.
    int32_t counted = counts < room ? counts : (room > 0 ? room : 0);
    cd->current_received += counted;
    e->bytesRead += counted;
    return true;
  };
  for (;;) {
    char* line = nullptr;
    int r = ReadLine(e, &line);
    if (r < 0) return r;
    // A held "." with nothing more on its way was the end after all.
    if (r == 0) return cd->held_dot && cd->pause_for_read ? endMessage() : 0;
    if (r == 2) {
      if (cd->held_dot) {
        // The stream closed right after the held ".", so the message counts as complete and is
        // ended first; the run itself still fails.
        int ended = endMessage();
        if (ended < 0) return ended;
      }
      return Fail(e, kErrServer);
    }
    size_t n = strlen(line);
    if (cd->held_dot) {
      // More lines followed: the "." was text the server failed to stuff.
      cd->held_dot = false;
      if (!store(".\r\n", 3)) return Fail(e, kErrSave);
    }
    if (n == 1 && line[0] == '.') {
      // With 1000 bytes announced and 500 received, a lone "." is doubtful and is held until it is
      // known whether more follows. From 997 received on, it ends the message. Truncated messages
      // are exempt because current_size is the limit there, not the length of what TOP sends.
      if (cd->dot_fix && !cd->truncating && cd->current_received < cd->current_size - 3) {
        cd->held_dot = true;
        continue;
      }
      return endMessage();
    }
    // A From: line without the sender the server vouched for takes the
    // authenticated mark off the message.
    if (cd->sender && !cd->from_compared && n > 6 && strncmp(line, "From: ", 6) == 0) {
      if (!strstr(line, cd->sender)) MSG_ClearSenderAuthenticated(cd->pane, cd->incoming);
      cd->from_compared = true;
    }
    // The mail library gets the text without the stuffing; the line still
    // counts as many bytes as it took on the wire.
    const bool stuffed = line[0] == '.';
    std::string data(line + (stuffed ? 1 : 0), n - (stuffed ? 1 : 0));
    data += "\r\n";
    if (!store(data, static_cast<int32_t>(n + 2))) return Fail(e, kErrSave);
    // The product is made in 64 bits: 30,000,000 bytes times 100 is 3,000,000,000, more than an
    // int32_t holds.
    if (cd->download_size > 0 && e->context && e->context->ops && e->context->ops->setProgressPercent)
      e->context->ops->setProgressPercent(e->context,
                                          static_cast<int32_t>(int64_t(e->bytesRead) * 100 / cd->download_size));
  }
}

// Reads numbered list lines into the message records: with uidl false the second field is a size,
// with true an id. For LIST, "3 1200" sets the size at index 2 to 1200. Running out of input
// returns 0, and the next call carries on with the following line.
int ListLines(ConnectionEntry* e, bool uidl) {
  Pop3ConnState* cd = State(e);
  for (;;) {
    char* line = nullptr;
    int r = ReadListLine(e, &line);
    if (r <= 0) return r;
    if (r == 2) {
      cd->next_state = uidl ? POP3_NEXT_MESSAGE : POP3_SEND_UIDL;
      return 0;
    }
    char* end = nullptr;
    long n = strtol(line, &end, 10);
    // The number comes from the server and becomes an index, so lines that are not numbered 1 to
    // message_count are passed over.
    if (n < 1 || n > cd->message_count) continue;
    Pop3Message& m = (*cd->messages)[n - 1];
    if (!uidl) {
      long size = strtol(end, nullptr, 10);
      // Brought into 0 to INT32_MAX before the narrowing cast, so that a huge or negative size
      // cannot wrap.
      m.size = size < 0 ? 0 : size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
      continue;
    }
    while (*end == ' ') ++end;
    size_t len = strcspn(end, " ");
    // Ids are short; a line of a megabyte per message is not one.
    if (len > kMaxUidl) continue;
    // If the server lists a number twice, the later id replaces the earlier one without leaking
    // it.
    free(m.uidl);
    m.uidl = strndup(end, len);
  }
}

// Releases everything the run owns and opens the gate for the next load. With protocolData null, a
// later process or interrupt call returns -1 instead of touching freed memory.
void FreeState(ConnectionEntry* e) {
  Pop3ConnState* cd = State(e);
  if (!cd) return;
  ViewContext* c = e->context;
  if (cd->graph_started && c && c->ops && c->ops->endTransferGraph)
    c->ops->endTransferGraph(c, e->record, cd->current_size, e->bytesRead);
  delete cd->new_letters;
  NET_FreePop3State(cd->uidl_state);
  if (cd->messages) {
    for (auto& m : *cd->messages) free(m.uidl);
    delete cd->messages;
  }
  if (cd->connect_data) NET_FreeConnectAttempt(cd->connect_data);
  free(cd->only_uidl);
  free(cd->command);
  free(cd->line_buffer);
  free(cd->reply_text);
  free(cd->host_key);
  free(cd->host);
  free(cd->sender);
  delete cd;
  e->protocolData = nullptr;
  g_busy = false;
}

// Chooses the first login step: ask with AUTH while support is unknown, go straight to AUTH LOGIN
// once it was learnt, and otherwise use plain USER.
int32_t StateAfterGreeting() {
  if (!ReadBool("mail.auth_login", true)) return POP3_SEND_USER;
  if (g_caps & kCapAuthUntried) return POP3_SEND_AUTH;
  if (g_caps & kCapAuthLogin) return POP3_SEND_AUTH_LOGIN;
  return POP3_SEND_USER;
}

// True while XSENDER is untried or known to work, so a refusal in POP3_XSENDER_REPLY stops further
// attempts.
bool UseXsender() { return ReadBool("mail.auth_login", true) && (g_caps & (kCapXsenderUntried | kCapXsender)); }

MSG_Master* MasterOf(Pop3ConnState* cd) { return cd->pane ? MSG_MasterOfPane(cd->pane) : nullptr; }

std::string MailDirectory(Pop3ConnState* cd) {
  const char* dir = cd->pane ? MSG_GetMailDirectory(MSG_PrefsOfPane(cd->pane)) : nullptr;
  if (dir && *dir) return dir;
  char* pref = nullptr;
  // An empty result means that no directory is known; NextMessage then skips the disk space test.
  std::string out;
  if (PREF_ReadStringCopy("mail.directory", &pref) == 0 && pref) out = pref;
  free(pref);
  return out;
}

// A user name or password line: plain after USER/PASS, base64 alone under
// AUTH LOGIN. False when it cannot go out whole.
bool CredentialCommand(Pop3ConnState* cd, const char* verb, const char* text) {
  if (!cd->auth_login) {
    // The longest result is "PASS " plus 256 characters, CR, LF and NUL, 264 bytes, which fits the
    // 512-byte buffer. Over-long text is refused rather than cut, since a cut password would be a
    // different one.
    if (!SafeArgument(text, 256)) return false;
    snprintf(cd->command, 512, "%s %.256s\r\n", verb, text);
    return true;
  }
  char* encoded = NET_Base64EncodeText(text, static_cast<int32_t>(strlen(text)));
  // The limit applies to the encoded text: in standard padded base64, 192 bytes become 256
  // characters and pass, while 193 become 260 and are refused.
  bool ok = encoded && SafeArgument(encoded, 256);
  if (ok) snprintf(cd->command, 512, "%.256s\r\n", encoded);
  NET_WipeAndFree(encoded);
  return ok;
}

// The reply to PASS, before STAT or GURL: a refusal loops back to the
// password prompt; an accepted typed password is handed on for saving.
// 1 accepted, 0 refused (back to the prompt), or a failure status.
int PasswordReply(ConnectionEntry* e) {
  Pop3ConnState* cd = State(e);
  if (!cd->reply_ok) {
    if (cd->check_only) return Fail(e, kErrPassword);
    // Together with POP3_ERROR_DONE this leads back to the prompt: that step closes the
    // connection, sees the flag and restarts at POP3_ASK_PASSWORD. The return of 0 keeps the
    // status from becoming an error, which would end the run.
    cd->password_failed = true;
    g_caps = kCapInitial;
    MSG_SetPasswordVerified(MasterOf(cd), false);
    MSG_SetAccountUrl(MasterOf(cd), nullptr);
    NET_SetPop3PasswordObscured(nullptr);
    cd->next_state = POP3_ERROR_DONE;
    return 0;
  }
  if (g_passwordEntered) {
    if (const char* obscured = NET_GetPop3PasswordObscured()) FE_RememberMailPassword(e->context, obscured);
    if (cd->pane) {
      if (const char* obscured = NET_GetPop3PasswordObscured()) MSG_StoreMailPassword(MasterOf(cd), cd->host, obscured);
    }
    MSG_SetPasswordVerified(MasterOf(cd), true);
  }
  g_passwordEntered = false;
  return 1;
}

// Without UIDL or XTND XLST, the newest messages are probed with TOP for
// their Message-ID until one the state file knows.
int ProbeStart(ConnectionEntry* e) {
  Pop3ConnState* cd = State(e);
  // Numbers run from 1, oldest first, so probing starts at the newest message. message_count is
  // above 0 here, because POP3_STAT_REPLY ends the run for an empty mailbox.
  cd->probe_number = cd->message_count;
  cd->probe_new = 0;
  cd->probe_found = false;
  cd->probe_has_deletes = false;
  for (auto& [k, letter] : cd->uidl_state->table)
    if (letter == 'd') cd->probe_has_deletes = true;
  snprintf(cd->command, 512, "TOP %" PRId32 " 1\r\n", cd->probe_number);
  return Send(e, POP3_PROBE_TOP_REPLY);
}

// Reads the lines of one TOP answer in search of a Message-ID, which serves as the message's id.
// At the closing "." it moves to the next older message or ends the probing.
int ProbeReply(ConnectionEntry* e) {
  Pop3ConnState* cd = State(e);
  if (cd->state_after_reply == POP3_PROBE_TOP_REPLY && !cd->reply_ok) {
    char text[600];
    snprintf(text, sizeof text,
             "The POP3 mail server (%s) does not\n support UIDL, which Corvanis Mail needs to implement\n the "
             "``Leave on Server'' and ``Maximum Message Size''\n options.\n\n To download your mail, turn off these "
             "options in the\n Mail Server panel of Preferences.",
             cd->host ? cd->host : "(null)");
    SetErrorText(e, strdup(text));
    cd->next_state = POP3_ERROR_DONE;
    return -1;
  }
  cd->state_after_reply = POP3_PROBE_TOP_REPLY + 100;  // the reply line is read: lines follow
  for (;;) {
    char* line = nullptr;
    int r = ReadListLine(e, &line);
    if (r <= 0) return r;
    if (r == 2) {
      cd->probe_number -= 1;
      if (cd->probe_number <= 0 || (cd->probe_found && !cd->probe_has_deletes)) {
        if (cd->probe_number <= 0 && !cd->probe_found) cd->uidl_state->table.clear();
        cd->next_state = POP3_NEXT_MESSAGE;
        return 0;
      }
      cd->next_state = POP3_SEND_PROBE_TOP;
      return 0;
    }
    char word[32] = {0};
    // Field widths of 31 and 511 leave room for the NUL in the two arrays.
    char id[512] = {0};
    int fields = sscanf(line, "%31s %511s", word, id);
    if (fields < 1 || strcasecmp(word, "MESSAGE-ID:") != 0) continue;
    Pop3Message& m = (*cd->messages)[cd->probe_number - 1];
    // For a single wanted message, ids are compared only with that one, and a match points current
    // straight at it so NextMessage starts there.
    if (cd->only_uidl) {
      if (fields == 2 && strcmp(id, cd->only_uidl) == 0) {
        cd->current = cd->probe_number - 1;
        cd->probe_found = true;
        free(m.uidl);
        m.uidl = strdup(id);
      }
      continue;
    }
    if (fields == 2 && !cd->uidl_state->table.count(id)) {
      if (cd->check_only) {
        cd->biff_result = 0;
        cd->next_state = POP3_DONE;
        return 0;
      }
      cd->probe_new += 1;
      free(m.uidl);
      m.uidl = strdup(id);
      continue;
    }
    // A known id marks the border between old and new mail. With messages 5 and 4 new and 3 known,
    // probe_number is 3, and as a zero-based index that is message 4, the first one to fetch.
    if (cd->probe_new > 0) {
      cd->current = cd->probe_number;
      cd->probe_found = true;
    } else {
      cd->next_state = POP3_DONE;
      return 0;
    }
  }
}

char* AskPassword(ConnectionEntry* e, const char* prompt) {
  ViewContext* c = e->context;
  if (!c || !c->ops || !c->ops->askPassword) return nullptr;
  return c->ops->askPassword(c, prompt);
}

int Step(ConnectionEntry* e) {
  Pop3ConnState* cd = State(e);
  const char* user = NET_GetPop3UserName();
  char* line = nullptr;
  switch (cd->next_state) {
    case POP3_ASK_PASSWORD: {
      bool havePassword = NET_GetPop3PasswordObscured() != nullptr;
      // A background check must not open a prompt. Without a stored password it goes straight to
      // POP3_FREE, as there is no connection to close yet.
      if (!havePassword && (cd->check_only || MSG_BiffIsChecking())) {
        e->status = kErrPassword;
        cd->biff_result = 2;
        cd->next_state = POP3_FREE;
        return e->status;
      }
      if (cd->password_failed || !havePassword) {
        char prompt[1024];
        if (cd->password_failed)
          snprintf(prompt, sizeof prompt,
                   "Could not log in to the mail server.\nThe server responded:\n\n  %s\n\nPlease enter a new "
                   "password for user %.100s@%.100s:",
                   cd->reply_text ? cd->reply_text : "No Answer", user, cd->host ? cd->host : "");
        else snprintf(prompt, sizeof prompt, "Password for mail user %.100s@%.100s:", user, cd->host ? cd->host : "");
        // Cleared before asking, so that a cancelled prompt or a later failure does not send
        // POP3_ERROR_DONE back to the prompt. The reply text quoted above it is still the server's
        // answer to the last PASS.
        cd->password_failed = false;
        char* typed = AskPassword(e, prompt);
        if (!typed) {
          e->status = kErrPassword;
          SetErrorText(e, NET_ErrorMessageFor(kErrPassword));
          cd->next_state = POP3_FREE;
          return kErrPassword;
        }
        NET_SetPop3Password(typed);
        NET_WipeAndFree(typed);
        g_passwordEntered = true;
      }
      if (NET_GetPop3PasswordObscured()) {
        cd->next_state = POP3_CONNECT;
        return 0;
      }
      cd->next_state = POP3_FREE;
      return -1;
    }
    case POP3_CONNECT: {
      int status = NET_BeginConnect(e->record->address, e->record->connectHost, "POP3", 110, &e->socket, false,
                                    &cd->connect_data, e->context, &e->record->errorText, e->socksHost, e->socksPort,
                                    e->record->connectFlags);
      if (e->socket != -1) NET_AddOpenConnections(1);
      cd->pause_for_read = true;
      // Chosen before the greeting is read: POP3_AWAIT_GREETING continues there, and that first
      // login step checks whether the greeting was good.
      cd->state_after_reply = StateAfterGreeting();
      if (status == kConnected) {
        cd->next_state = POP3_AWAIT_GREETING;
        FE_WatchSocketRead(e->context, e->socket);
        return 0;
      }
      if (status >= 0) {
        cd->next_state = POP3_CONNECT_FINISH;
        e->connectSocket = e->socket;
        FE_WatchSocketConnect(e->context, e->socket);
        return 0;
      }
      CloseSocket(e);
      cd->next_state = POP3_ERROR_DONE;
      return status;
    }
    case POP3_CONNECT_FINISH: {
      // The connect call gets the address of e->socket and may change it, so the old number is
      // kept for moving or removing the watch.
      int old = e->socket;
      int status = NET_FinishConnect(e->record->address, "POP3", 110, &e->socket, &cd->connect_data, e->context,
                                     &e->record->errorText, e->record->connectFlags);
      cd->pause_for_read = true;
      MP_FollowConnect(e, old, status);
      if (status == kConnected) {
        cd->next_state = POP3_AWAIT_GREETING;
        FE_WatchSocketRead(e->context, e->socket);
        return 0;
      }
      // Still connecting: next_state is unchanged, so the next call tries to finish the connection
      // again.
      if (status >= 0) return 0;
      FE_UnwatchConnect(e->context, old);
      e->connectSocket = -1;
      CloseSocket(e);
      cd->next_state = POP3_ERROR_DONE;
      return status;
    }
    case POP3_AWAIT_GREETING:
    case POP3_AWAIT_REPLY: {
      for (;;) {
        int r = ReadLine(e, &line);
        if (r < 0) return r;
        if (r == 0) return 0;
        if (r == 2) {
          // A stream that closes before any greeting counts as a refusal, which makes the first
          // login step fail with kErrServer.
          if (cd->next_state == POP3_AWAIT_GREETING) cd->reply_ok = false;
          cd->next_state = cd->state_after_reply;
          cd->pause_for_read = false;
          return 0;
        }
        PR_LOG(g_log, RT_LOG_DEBUG, ("%p recv %s", static_cast<void*>(e), line));
        // Lines before the greeting that do not start with '+' are skipped; after login begins,
        // the first line read is taken as the reply whatever it starts with.
        if (cd->next_state == POP3_AWAIT_GREETING && line[0] != '+') continue;
        SetReply(cd, line);
        cd->next_state = cd->state_after_reply;
        cd->pause_for_read = false;
        return 0;
      }
    }
    case POP3_SEND_AUTH:
      if (!cd->reply_ok) return Fail(e, kErrServer);
      snprintf(cd->command, 512, "AUTH\r\n");
      return Send(e, POP3_AUTH_REPLY);
    case POP3_AUTH_REPLY:
      g_caps &= ~kCapAuthUntried;
      if (!cd->reply_ok) {
        // A refused AUTH is no reason to stop. POP3_SEND_USER tests reply_ok as if it were the
        // greeting's, so it must be true again for the plain login to go on.
        cd->reply_ok = true;
        g_caps &= ~kCapAuthLogin;
        cd->next_state = POP3_SEND_USER;
        return 0;
      }
      // Reads the list of mechanisms up to the "."; only LOGIN is of interest. If input runs out,
      // the state is still POP3_AUTH_REPLY with reply_ok true, so the next call resumes in this
      // loop.
      for (;;) {
        int r = ReadListLine(e, &line);
        if (r <= 0) return r;
        if (r == 2) {
          cd->next_state = (g_caps & kCapAuthLogin) ? POP3_SEND_AUTH_LOGIN : POP3_SEND_USER;
          return 0;
        }
        if (strcasecmp(line, "LOGIN") == 0) g_caps |= kCapAuthLogin;
      }
    case POP3_SEND_AUTH_LOGIN:
      if (!cd->reply_ok) {
        g_caps &= ~kCapAuthLogin;
        return Fail(e, kErrServer);
      }
      snprintf(cd->command, 512, "AUTH LOGIN\r\n");
      return Send(e, POP3_AUTH_LOGIN_REPLY);
    case POP3_AUTH_LOGIN_REPLY:
      if (cd->reply_ok) {
        g_caps |= kCapAuthLogin;
        // From here on CredentialCommand sends the user name and password as base64 without a
        // verb. The server's answers to them still start with '+', which is all SetReply needs.
        cd->auth_login = true;
      } else {
        g_caps &= ~kCapAuthLogin;
        cd->reply_ok = true;
      }
      cd->next_state = POP3_SEND_USER;
      return 0;
    case POP3_SEND_USER:
      PostProgress(e, "Connect: Host contacted, sending login information...");
      if (!cd->reply_ok) return Fail(e, kErrServer);
      if (!user || !*user) return Fail(e, kErrNoUser);
      if (!CredentialCommand(cd, "USER", user)) return Fail(e, kErrBadText);
      return Send(e, POP3_SEND_PASS);
    case POP3_SEND_PASS: {
      if (!cd->reply_ok) return Fail(e, kErrUser);
      char* plain = NET_GetPop3Password();
      if (!plain) return Fail(e, kErrPassword);
      bool sendable = CredentialCommand(cd, "PASS", plain);
      // Wiped before the result is tested, so the clear copy does not outlive either outcome.
      NET_WipeAndFree(plain);
      if (!sendable) return Fail(e, kErrBadText);
      return Send(e, cd->get_url ? POP3_SEND_GURL : POP3_SEND_STAT);
    }
    case POP3_SEND_GURL:
      if (int accepted = PasswordReply(e); accepted <= 0) return accepted;
      if (g_caps != 0 && !(g_caps & (kCapGurlUntried | kCapGurl))) {
        cd->next_state = POP3_ERROR_DONE;
        return -1;
      }
      snprintf(cd->command, 512, "GURL\r\n");
      return Send(e, POP3_GURL_REPLY);
    case POP3_GURL_REPLY:
      g_caps &= ~kCapGurlUntried;
      if (cd->reply_ok) {
        g_caps |= kCapGurl;
        MSG_SetAccountUrl(MasterOf(cd), cd->reply_text);
      } else {
        g_caps &= ~kCapGurl;
      }
      cd->next_state = POP3_DONE;
      return 0;
    case POP3_PROBE_START:
    case POP3_SEND_PROBE_TOP:
      if (cd->next_state == POP3_PROBE_START) return ProbeStart(e);
      snprintf(cd->command, 512, "TOP %" PRId32 " 1\r\n", cd->probe_number);
      return Send(e, POP3_PROBE_TOP_REPLY);
    case POP3_PROBE_TOP_REPLY: return ProbeReply(e);
    case POP3_SEND_XSENDER:
      snprintf(cd->command, 512, "XSENDER %" PRId32 "\r\n", cd->current + 1);
      return Send(e, POP3_XSENDER_REPLY);
    case POP3_XSENDER_REPLY:
      cd->from_compared = false;
      free(cd->sender);
      cd->sender = nullptr;
      g_caps &= ~kCapXsenderUntried;
      if (cd->reply_ok) {
        // SetReply keeps a bare "+OK" whole, so a text of four characters or fewer is not taken
        // for a sender.
        if (cd->reply_text && strlen(cd->reply_text) > 4) cd->sender = strdup(cd->reply_text);
        g_caps |= kCapXsender;
      } else {
        g_caps &= ~kCapXsender;
      }
      cd->next_state = cd->truncating ? POP3_SEND_TOP : POP3_SEND_RETR;
      return 0;
    case POP3_SEND_STAT:
      if (int accepted = PasswordReply(e); accepted <= 0) return accepted;
      snprintf(cd->command, 512, "STAT\r\n");
      return Send(e, POP3_STAT_REPLY);
    case POP3_STAT_REPLY: {
      if (!cd->reply_ok) return Fail(e, kErrStat);
      long count = 0, size = 0;
      sscanf(cd->reply_text ? cd->reply_text : "", "%ld %ld", &count, &size);
      // Every message takes a record before LIST: a count no mailbox has
      // would take the memory of the machine.
      if (count > kMaxMessages) return Fail(e, kErrStat);
      cd->message_count = static_cast<int32_t>(count);
      cd->mailbox_size = static_cast<int32_t>(size);
      cd->download_count = 0;
      cd->download_ordinal = 1;
      cd->download_size = -1;
      if (cd->message_count <= 0) {
        cd->uidl_state->table.clear();
        cd->next_state = POP3_DONE;
        return 0;
      }
      if (cd->check_only) {
        // NET_Pop3Load leaves these at false and -1 for a check, so a message count above zero
        // alone sets the result to 0 and no list is requested.
        if (!cd->leave_on_server && cd->size_limit < 0) {
          cd->biff_result = 0;
          cd->next_state = POP3_DONE;
          return 0;
        }
      } else {
        MSG_BeginMailDelivery(cd->pane);
        cd->delivery_begun = true;
      }
      cd->next_state = POP3_SEND_LIST;
      return 0;
    }
    case POP3_SEND_LIST:
      // Records start with size 0 and no id, so a message that the server leaves out of its lists
      // still has a valid entry.
      cd->messages = new (std::nothrow) std::vector<Pop3Message>(cd->message_count, Pop3Message{0, nullptr});
      if (!cd->messages) return kErrMemory;
      snprintf(cd->command, 512, "LIST\r\n");
      return Send(e, POP3_LIST_REPLY);
    case POP3_LIST_REPLY:
      if (!cd->reply_ok) return Fail(e, kErrList);
      // Later calls enter at the case for the +100 value and go on reading lines without judging
      // the status line again.
      cd->next_state = POP3_LIST_REPLY + 100;  // reading lines
      [[fallthrough]];
    case POP3_LIST_REPLY + 100: return ListLines(e, false);
    case POP3_SEND_UIDL:
      if (NET_Pop3Quirks().uidlUnsupported) {
        cd->next_state = POP3_SEND_XTND_XLST;
        return 0;
      }
      snprintf(cd->command, 512, "UIDL\r\n");
      return Send(e, POP3_UIDL_REPLY);
    case POP3_UIDL_REPLY:
      if (!cd->reply_ok) {
        NET_Pop3Quirks().uidlUnsupported = true;
        cd->next_state = POP3_SEND_XTND_XLST;
        return 0;
      }
      cd->next_state = POP3_UIDL_REPLY + 100;
      [[fallthrough]];
    case POP3_UIDL_REPLY + 100: return ListLines(e, true);
    case POP3_SEND_XTND_XLST:
      // With neither UIDL nor XTND XLST, ids are taken from the Message-ID headers instead.
      if (NET_Pop3Quirks().xtndUnsupported) return ProbeStart(e);
      snprintf(cd->command, 512, "XTND XLST Message-Id\r\n");
      return Send(e, POP3_XTND_XLST_REPLY);
    case POP3_XTND_XLST_REPLY:
      if (!cd->reply_ok) {
        NET_Pop3Quirks().xtndUnsupported = true;
        return ProbeStart(e);
      }
      cd->next_state = POP3_UIDL_REPLY + 100;
      return ListLines(e, true);
    case POP3_NEXT_MESSAGE: return NextMessage(e);
    case POP3_SEND_TOP:
      cd->current_size = -1;
      cd->current_received = 0;
      snprintf(cd->command, 512, "TOP %" PRId32 " 20\r\n", cd->current + 1);
      return Send(e, POP3_TOP_REPLY);
    case POP3_TOP_REPLY:
      // The size test separates a refused TOP from later calls, when the message lines are already
      // coming in. After a refusal the quirk is remembered, the partial letter is taken back, and
      // the same message is fetched whole.
      if (cd->current_size == -1 && !cd->reply_ok) {
        NET_Pop3Quirks().topUnsupported = true;
        cd->truncating = false;
        if (cd->new_letters && cd->messages && (*cd->messages)[cd->current].uidl)
          cd->new_letters->erase((*cd->messages)[cd->current].uidl);
        if (e->context && e->context->ops && e->context->ops->showAlert) {
          char text[700];
          snprintf(text, sizeof text,
                   "The POP3 mail server (%s) does not\nsupport the TOP command.\n\nWithout server support for "
                   "this, we cannot implement\nthe ``Maximum Message Size'' preference.  This option\nhas been "
                   "disabled, and messages will be downloaded\nregardless of their size.",
                   cd->host ? cd->host : "(null)");
          e->context->ops->showAlert(e->context, text);
        }
        cd->next_state = UseXsender() ? POP3_SEND_XSENDER : POP3_SEND_RETR;
        return 0;
      }
      return RetrReply(e);
    case POP3_SEND_RETR: {
      // Both values must be reset before the reply arrives; RetrReply would otherwise take the
      // status line of this message for data of the last one.
      cd->current_size = -1;
      cd->current_received = 0;
      ViewContext* c = e->context;
      if (cd->only_uidl) {
        if (!cd->graph_started && c && c->ops && c->ops->beginTransferGraph) {
          c->ops->beginTransferGraph(c, e->record, cd->download_size);
          cd->graph_started = true;
        }
      } else {
        char progress[100];
        snprintf(progress, sizeof progress, "Receiving: message %" PRId32 " of %" PRId32, cd->download_ordinal,
                 cd->download_count);
        PostProgress(e, progress);
      }
      snprintf(cd->command, 512, "RETR %" PRId32 "\r\n", cd->current + 1);
      return Send(e, POP3_RETR_REPLY);
    }
    case POP3_RETR_REPLY: return RetrReply(e);
    case POP3_SEND_DELE:
      // Moves on and yields the number to send in one go: for index 4, current becomes 5 and "DELE
      // 5" goes out. The reply step therefore looks up the id at current - 1.
      cd->current += 1;
      snprintf(cd->command, 512, "DELE %" PRId32 "\r\n", cd->current);
      return Send(e, POP3_DELE_REPLY);
    case POP3_DELE_REPLY: {
      if (!cd->reply_ok) return Fail(e, kErrDele);
      const char* uidl = cd->messages ? (*cd->messages)[cd->current - 1].uidl : nullptr;
      if (uidl) {
        // The letter goes once the server has accepted the deletion. In a single-message run
        // new_letters was not built, so the id is taken from the table that was read.
        if (cd->new_letters) cd->new_letters->erase(uidl);
        else cd->uidl_state->table.erase(uidl);
      }
      cd->next_state = POP3_NEXT_MESSAGE;
      return 0;
    }
    case POP3_DONE: {
      if (!cd->only_uidl && cd->check_only) {
        MSG_BiffSetState(cd->biff_result);
      } else if (!cd->only_uidl) {
        char text[120];
        if (cd->download_size > 0)
          snprintf(text, sizeof text, "Received %" PRId32 " of %" PRId32 " messages", cd->download_ordinal - 1,
                   cd->download_count);
        else snprintf(text, sizeof text, "%s", FE_MessageText(kNoNewMessages));
        PostProgress(e, text);
        if (cd->download_size > 0 && e->context && e->context == MSG_BiffContext()) MSG_BiffSetState(0);
      }
      snprintf(cd->command, 512, "QUIT\r\n");
      return Send(e, POP3_QUIT_DONE);
    }
    case POP3_QUIT_DONE:
      // Runs after the answer to QUIT, the point at which a POP3 server carries out the deletions
      // it accepted.
      Commit(cd, false);
      CloseSocket(e);
      if (cd->delivery_begun) MSG_FinishMailDelivery(cd->pane);
      cd->delivery_begun = false;
      cd->next_state = POP3_FREE;
      return e->status;
    case POP3_INTERRUPTED:
      // Says goodbye without waiting for an answer; next_state is set directly, so the connection
      // is closed in the same pass.
      if (e->socket >= 0) NET_SendAll(e->socket, "QUIT\r\n", 6);
      cd->next_state = POP3_ERROR_DONE;
      return e->status;
    case POP3_ERROR_DONE:
      // Must come before the messages are freed further down, because it looks up the id of the
      // message that was cut off.
      Commit(cd, true);
      if (e->connectSocket >= 0) {
        FE_UnwatchConnect(e->context, e->connectSocket);
        e->connectSocket = -1;
      }
      CloseSocket(e);
      if (cd->incoming) {
        MSG_AbortIncomingMessage(cd->pane, cd->incoming, kErrSave);
        cd->incoming = nullptr;
      }
      if (cd->delivery_begun) {
        char text[120];
        snprintf(text, sizeof text, "Received %" PRId32 " of %" PRId32 " messages", cd->download_ordinal - 1,
                 cd->download_count);
        PostProgress(e, text);
        MSG_EndMailDelivery(cd->pane);
        cd->delivery_begun = false;
      }
      cd->pause_for_read = false;
      // A refused password restarts the run in the same Pop3ConnState. Message records, position
      // and unread input belong to the closed connection and are dropped, or the next login would
      // mix them with new data.
      if (cd->password_failed) {
        // Start again from a fresh state list, read anew.
        NET_FreePop3State(cd->uidl_state);
        cd->uidl_state = NET_ReadPop3State(cd->host_key, user);
        if (!cd->uidl_state) return kErrMemory;
        if (cd->messages) {
          for (auto& m : *cd->messages) free(m.uidl);
          delete cd->messages;
          cd->messages = nullptr;
        }
        cd->current = 0;
        cd->line_fill = 0;
        cd->next_state = POP3_ASK_PASSWORD;
      } else {
        cd->next_state = POP3_FREE;
      }
      return e->status;
    case POP3_FREE: FreeState(e); return -1;
  }
  return Fail(e, kErrServer);
}

}  // namespace

// The mode is read from the preference once and kept. Values 1, 2 and 3 map to 0, 1 and 2, which
// are SHUT_RD, SHUT_WR and SHUT_RDWR; with 0 or more than 3 no shutdown is made.
int NET_ShutdownSocket(int socket, bool sendEmpty) {
  static int mode = -1;
  if (socket == -1) return 0;
  if (mode < 0) mode = ReadInt("network.socket_shutdown", 3);
  if (sendEmpty) return NET_SendAll(socket, "", 0);
  if (mode >= 1 && mode <= 3) return ::shutdown(socket, mode - 1);
  return 0;
}

bool NET_Pop3MessageIncomplete(int32_t) { return false; }

// Checks the request, builds the state from the address and preferences, and runs the machine
// until its first wait. "?check" asks only whether there is mail, "?gurl" asks for the account
// page, and "?uidl=" fetches one message.
int NET_Pop3Load(ConnectionEntry* e) {
  auto* cd = new (std::nothrow) Pop3ConnState{};
  URLRecord* r = e->record;
  // The state key is host[:port]: userinfo in the address never reaches the file.
  char* hostKey = cd ? NET_CopyURLParts(r->address, URL_PART_HOST) : nullptr;
  // A second load is turned away before protocolData is set, so the running one keeps its state
  // and its hold on g_busy.
  if (g_busy) {
    free(hostKey);
    delete cd;
    return -1;
  }
  if (!cd || !hostKey || !r->mailFlag) {
    free(hostKey);
    delete cd;
    e->status = kErrMemory;
    return kErrMemory;
  }
  e->protocolData = cd;
  cd->host_key = hostKey;
  cd->host = strdup(hostKey);
  // host_key keeps the port for the state file, while host is cut for display: "mailhost:8110"
  // becomes "mailhost".
  if (char* colon = strrchr(cd->host, ':')) *colon = 0;
  const char* user = NET_GetPop3UserName();
  if (!user || !*user) {
    SetErrorText(e, NET_ErrorMessageFor(kErrNoUser));
    FreeState(e);
    e->status = kErrNoUser;
    return kErrNoUser;
  }
  g_busy = true;
  cd->check_only = HasNoCase(r->address, "?check");
  cd->get_url = HasNoCase(r->address, "?gurl");
  cd->size_limit = -1;
  if (!cd->check_only) {
    cd->pane = static_cast<MSG_Pane*>(r->mailData);
    cd->leave_on_server = ReadBool("mail.leave_on_server", false);
    // The preference counts in kilobytes: 50 gives 51200 bytes. Without it size_limit stays -1,
    // and the tests for a value above 0 leave sizes unlimited.
    if (ReadBool("mail.limit_message_size", false)) cd->size_limit = ReadInt("mail.max_size", 50) * 1024;
  }
  cd->uidl_state = NET_ReadPop3State(cd->host_key, user);
  cd->command = static_cast<char*>(calloc(1, 512));
  cd->biff_result = 1;
  for (const char* p = r->address; *p; ++p) {
    if (strncasecmp(p, "?uidl=", 6) == 0) {
      // Everything after "?uidl=" up to the end of the address is the id, so this must be the last
      // part of the address.
      cd->only_uidl = strdup(p + 6);
      break;
    }
  }
  if (!cd->uidl_state || !cd->command) {
    FreeState(e);
    e->status = kErrMemory;
    return kErrMemory;
  }
  e->socket = -1;
  cd->next_state = POP3_ASK_PASSWORD;
  return NET_ProcessPop3(e);
}

// Runs steps until one sets pause_for_read or the state is freed. A return of -1 also means that
// cd is gone.
int NET_ProcessPop3(ConnectionEntry* e) {
  Pop3ConnState* cd = State(e);
  if (!cd) return -1;
  cd->pause_for_read = false;
  const char* user = NET_GetPop3UserName();
  if (!user || !*user) {
    e->status = Fail(e, kErrNoUser);
  }
  for (;;) {
    // Saved before the call because POP3_FREE deletes cd; the test right after Step must not read
    // it.
    int state = cd->next_state;
    int result = Step(e);
    if (state == POP3_FREE) return -1;
    // These steps look after e->status themselves, so only a negative result of theirs is copied.
    // POP3_ERROR_DONE and POP3_INTERRUPTED are left out even then, so the clean-up does not
    // overwrite the error that led to it.
    bool own = state == POP3_ASK_PASSWORD || state == POP3_CONNECT || state == POP3_CONNECT_FINISH ||
               state == POP3_AWAIT_GREETING || state == POP3_DONE || state == POP3_QUIT_DONE ||
               state == POP3_ERROR_DONE || state == POP3_INTERRUPTED;
    if (!own || result < 0) {
      if (state != POP3_ERROR_DONE && state != POP3_INTERRUPTED) e->status = result;
    }
    // Catches steps that return an error without choosing where to go next, such as kErrMemory or
    // a read error, and sends them through the clean-up instead of waiting on the socket.
    if (e->status < 0 && cd->next_state != POP3_FREE && cd->next_state != POP3_ERROR_DONE) {
      cd->pause_for_read = false;
      cd->next_state = POP3_ERROR_DONE;
    }
    if (cd->pause_for_read) return e->status;
  }
}

int NET_InterruptPop3(ConnectionEntry* e) {
  Pop3ConnState* cd = State(e);
  if (!cd) return -1;
  // With the status already negative, the run passes from here through POP3_ERROR_DONE to
  // POP3_FREE without a pause, so the state is freed before this returns.
  cd->next_state = POP3_INTERRUPTED;
  e->status = kInterrupted;
  return NET_ProcessPop3(e);
}

namespace {
int ModuleLoad(ConnectionEntry* e) { return NET_Pop3Load(e); }
int ModuleProcess(ConnectionEntry* e) { return NET_ProcessPop3(e); }
void ModuleInterrupt(ConnectionEntry* e, bool) { NET_InterruptPop3(e); }
const NetProtocolModule kPop3Module = {ModuleLoad, ModuleProcess, ModuleInterrupt, nullptr};
}  // namespace

void NET_RegisterPop3Module() { NET_SetProtocolModule(kPop3URLKind, &kPop3Module); }
