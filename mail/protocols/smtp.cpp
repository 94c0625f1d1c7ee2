// The SMTP client. One SmtpConnState per sending load, hung off the entry
// and freed in SMTP_FREE; the only process-wide state is the server name and
// the password typed for authentication, shared by every load of the run.
// Every command is checked before it goes out: text from addresses, the
// identity or preferences that holds a line break or does not fit its room
// whole ends the load with -209 rather than reaching the command line.
#include "mail/protocols/smtp.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "charset/csmail.h"
#include "mail/protocols/mpconnect.h"
#include "mail/protocols/mpservices.h"
#include "mail/protocols/mpwire.h"
#include "mail/protocols/pop3.h"
#include "mail/store/msgaddr.h"
#include "net/netconnect.h"
#include "net/neterror.h"
#include "net/nethelpers.h"
#include "net/netload.h"
#include "net/netsock.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "net/protocols/httpreq.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/rtprintf.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_date.h"
#include "runtime/xp_file.h"
#include "security/ssl/sslsock.h"
#include "security/token/secerr.h"

namespace {

// NET_ProcessSmtp runs the current value through Step until a step asks to wait. Send puts
// SMTP_READ_REPLY here and names the follow-up state in state_after_reply, so one reader serves
// the replies to every command. Once the machine runs, it ends through SMTP_QUIT or
// SMTP_ERROR_DONE, and both lead to SMTP_FREE.
enum SmtpState : int32_t {
  SMTP_READ_REPLY = 0,
  SMTP_CONNECT = 1,
  SMTP_CONNECT_FINISH = 2,
  SMTP_SEND_HELO = 3,
  SMTP_SEND_MAIL_FROM = 4,
  SMTP_SEND_RCPT = 6,
  SMTP_RCPT_REPLY = 7,
  SMTP_DATA_REPLY = 8,
  SMTP_SEND_MESSAGE = 9,
  SMTP_MESSAGE_REPLY = 10,
  SMTP_QUIT = 11,
  SMTP_ERROR_DONE = 12,
  SMTP_FREE = 13,
  SMTP_SEND_EHLO = 14,
  SMTP_EHLO_REPLY = 15,
  SMTP_SEND_AUTH = 16,
  SMTP_SEND_AUTH_PASSWORD = 17,
  SMTP_AUTH_REPLY = 18,
  SMTP_STARTTLS_REPLY = 19,
  SMTP_AUTH_EXTERNAL_REPLY = 20,
};

// These codes must stay negative: NET_ProcessSmtp moves a load to SMTP_ERROR_DONE when it sees
// e->status below zero, while a finished load carries the positive status 2.
constexpr int kErrMemory = -207, kErrBadText = -209, kErrNoConnect = -229, kErrMailFrom = -230, kErrRcpt = -231,
              kErrData = -232, kErrMessage = -233, kErrClosed = -234, kErrNoReturn = -235, kErrReceive = -252,
              kErrSend = -236, kErrNoRecipients = -267, kErrAuthMethod = -308, kErrNoUser = -312, kErrPassword = -313,
              kErrNoServer = -425, kErrTlsRefused = -475, kInterrupted = -201;
// The longest text in bytes, without its NUL, that a command takes from outside; Safe lets 256
// pass and refuses 257. Base64 makes 256 characters of 192 bytes, so AUTH PLAIN has room for at
// most 190 bytes of user name and password beside its two NULs.
constexpr size_t kRoom = 256;

// Created zeroed by NET_SmtpLoad and owned by the entry through protocolData; FreeState releases
// what it points to.
struct SmtpConnState {
  int32_t next_state;
  // Where ReadReply goes once the reply is complete, which for a multi-line reply means after its
  // last line.
  int32_t state_after_reply;
  // Ends the loop in NET_ProcessSmtp for now; the load goes on from next_state when it is next
  // called.
  bool pause_for_read;
  // The reply without its codes, lines joined by '\n'; reply_length counts its bytes without the
  // NUL, so that appending needs no strlen.
  char* reply_text;
  size_t reply_length;
  int32_t reply_code;
  // The line reader's buffer and fill count, kept here because a line may arrive over several
  // calls.
  char* line_buffer;
  int32_t line_fill;
  // Owns the mailboxes, stored one after another with a NUL after each. next_address points into
  // this block and must not be freed; addresses_left is what stops the walk at the end.
  char* addresses;
  const char* next_address;
  int32_t addresses_left;
  ConnectAttempt* connect_data;
  // The code of the multi-line reply being read, or -1 when the next line starts a new reply. It
  // has to start as -1, since zero would make ReadReply treat the greeting as a continuation.
  int32_t continuation_code;
  char* server_name;
  PostWriteState* post_writer;
  int32_t bytes_sent;
  int32_t message_size;
  int32_t last_progress_time;
  bool dsn_supported;
  // 0 for none, 1 for AUTH LOGIN, 2 for AUTH PLAIN; set from the EHLO reply.
  int32_t auth_method;
  bool use_tls;
  bool require_tls;
  // Once set it stays set: the EHLO sent after the handshake need not list STARTTLS again, and
  // require_tls would otherwise end the load there.
  bool starttls_offered;
  bool tls_active;
  bool external_offered;
  // True from the start of the TLS handshake until the EHLO reply that follows it has been taken
  // in. While it holds, an ending load closes the socket without sending QUIT.
  bool handshaking;
  MSG_Master* master;
  // Ours: the pane of the load, whether the last reply was to MAIL FROM, and
  // the dot-stuffed wire copy of an in-memory message with what is sent of it.
  MSG_Pane* pane;
  // Tells SendRcpt whether reply_code belongs to MAIL FROM, which it must judge, or to an earlier
  // RCPT that SMTP_RCPT_REPLY has already judged.
  bool rcpt_after_mail;
  // Owned; null while the message comes from a file, which is how WriteMessage and SendMessage
  // tell the two sources apart.
  std::string* wire;
  size_t wire_sent;
  // Whether the message file's last line has its line break; the text-mode
  // writer turns that break into CR LF, so no second one is owed.
  bool file_ends_line;
};

std::string g_server;
// Keeps an empty server name that was set on purpose apart from one not yet read from the
// preferences.
bool g_serverSet = false;
char* g_password = nullptr;  // plain, kept for the run; wiped when dropped
// Backs the pointer NET_MailDomain returns, so the next call of that function overwrites the text.
std::string g_domain;

SmtpConnState* State(ConnectionEntry* e) { return static_cast<SmtpConnState*>(e->protocolData); }

// The writes go through a volatile pointer so that the compiler keeps them although the memory is
// freed right after. It stops at the first NUL and so suits C strings alone; the credentials of
// AUTH PLAIN, which hold NULs, are cleared by length instead.
void Wipe(char* s) {
  if (!s) return;
  volatile char* p = s;
  while (*p) *p++ = 0;
}

void WipeFree(char* s) {
  Wipe(s);
  free(s);
}

// A strstr that ignores ASCII case; null text holds nothing.
bool Contains(const char* text, const char* word) {
  if (!text) return false;
  size_t n = strlen(word);
  for (const char* p = text; *p; ++p)
    if (strncasecmp(p, word, n) == 0) return true;
  return false;
}

// The gate for text that goes into a command line. A line break would end the command early and
// let the rest pass as another one. Null fails, but an empty string passes, which the empty return
// path of a receipt relies on.
bool Safe(const char* text, size_t room) { return text && strlen(text) <= room && !strpbrk(text, "\r\n"); }

// Takes ownership of text and frees the message it replaces. Null leaves the earlier message in
// place, so a failed allocation does not lose it.
void SetError(ConnectionEntry* e, char* text) {
  if (!text) return;
  free(e->record->errorText);
  e->record->errorText = text;
}

// Records the error and points the machine at SMTP_ERROR_DONE but closes nothing itself. Pausing
// is switched off so that the loop reaches the cleanup in the same call, without waiting for a
// socket event that may not come. Returns code, so that handlers can return it directly.
int Fail(ConnectionEntry* e, int code) {
  SmtpConnState* cd = State(e);
  const char* reply = cd->reply_text ? cd->reply_text : "";
  // The library's table gives the DATA refusal no text; it has its own.
  SetError(e, code == kErrData ? PR_PrintfNew(FE_MessageText(code), reply) : NET_ErrorMessageFor(code, reply));
  cd->next_state = SMTP_ERROR_DONE;
  cd->pause_for_read = false;
  e->status = code;
  return code;
}

void Progress(ConnectionEntry* e, const char* text) { NET_PostProgressText(e->context, text); }

// The error a failed socket call reports: the socket layer's own (negative)
// code when it set one, else the system error the call returned.
int32_t SocketError(int returned) {
  int32_t err = SERR_Get();
  return err < 0 ? err : -returned;
}

// Sends a whole command and waits for its reply.
int Send(ConnectionEntry* e, const std::string& command, int32_t afterReply) {
  SmtpConnState* cd = State(e);
  int n = NET_SendAll(e->socket, command.data(), static_cast<int32_t>(command.size()));
  if (n < 0) {
    SetError(e, NET_ErrorMessageFor(kErrSend, SocketError(n)));
    cd->next_state = SMTP_ERROR_DONE;
    e->status = kErrSend;
    return kErrSend;
  }
  cd->next_state = SMTP_READ_REPLY;
  cd->state_after_reply = afterReply;
  // The reply cannot be here yet, so control goes back to the caller until the socket is readable.
  cd->pause_for_read = true;
  return 0;
}

// Reads one line per call and moves on to state_after_reply when the reply is whole. For
// "250-one", "250-DSN", "250 HELP" the first line opens code 250, the second is appended, and the
// third closes it, leaving reply_code 250 and the text "one\nDSN\nHELP".
int ReadReply(ConnectionEntry* e) {
  SmtpConnState* cd = State(e);
  char* line = nullptr;
  bool pause = true;
  int rc = NET_ReadServerLine(e->socket, &line, &cd->line_buffer, &cd->line_fill, &pause);
  if (rc < 0) {
    // The socket layer's own errors are negative; the table knows them so.
    int32_t err = SERR_Get();
    SetError(e, NET_ErrorMessageFor(kErrReceive, err < 0 ? err : -rc));
    cd->next_state = SMTP_ERROR_DONE;
    e->status = kErrReceive;
    return kErrReceive;
  }
  // No line with rc 0 means the server closed the connection; with rc above 0 the line is still
  // incomplete and the load waits for more.
  if (!line) {
    if (rc == 0) return Fail(e, kErrClosed);
    cd->pause_for_read = pause;
    return 0;
  }
  int code = 0;
  char after = ' ';
  // A bare "250" yields the number alone and counts as a last line. A line that does not start
  // with a number leaves code 0, which no handler takes as success.
  if (sscanf(line, "%d%c", &code, &after) < 2) after = ' ';
  size_t len = strlen(line);
  // The text starts after three digits and one separator; a shorter line has none.
  const char* rest = len >= 4 ? line + 4 : "";
  size_t restLength = len >= 4 ? len - 4 : 0;
  // Still the value from before this line, so this branch is taken by the first line of a reply,
  // which replaces the text of the previous one.
  if (cd->continuation_code == -1) {
    if (after == '-') cd->continuation_code = code;
    free(cd->reply_text);
    cd->reply_text = strdup(rest);
    cd->reply_length = cd->reply_text ? restLength : 0;
  } else {
    // The last line of a multi-line reply repeats the code with a blank (or
    // nothing) after it.
    if (code == cd->continuation_code && after != '-') cd->continuation_code = -1;
    // A reply whose lines never end would grow without bound.
    size_t joined = cd->reply_length + 1 + restLength;
    // The limit is on the joined text, counting the '\n' between lines. It is checked before the
    // allocation, so the buffer does not grow past it.
    if (joined > static_cast<size_t>(kMaxServerReply)) {
      SetError(e, NET_ErrorMessageFor(kErrReceive, EIO));
      cd->next_state = SMTP_ERROR_DONE;
      e->status = kErrReceive;
      return kErrReceive;
    }
    // Appended in place: a copy per line would make a long reply quadratic.
    char* grown = static_cast<char*>(realloc(cd->reply_text, joined + 1));
    // A failed realloc leaves the old block valid and still owned by reply_text, so FreeState
    // releases it. When the first line's strdup failed, reply_text is null with length 0 and
    // realloc acts as malloc.
    if (!grown) return Fail(e, kErrMemory);
    grown[cd->reply_length] = '\n';
    memcpy(grown + cd->reply_length + 1, rest, restLength + 1);
    cd->reply_text = grown;
    cd->reply_length = joined;
  }
  cd->reply_code = code;
  // A whole reply is handled in this same call. Otherwise the reader's own pause value decides
  // whether the loop reads on at once or waits.
  if (cd->continuation_code == -1) {
    cd->next_state = cd->state_after_reply;
    cd->pause_for_read = false;
  } else {
    cd->pause_for_read = pause;
  }
  return 0;
}

// The SMTP password: the one typed this run, else the mail library's, else
// asked. A new plain copy the caller wipes, or null when the prompt was
// cancelled.
char* FindPassword(ConnectionEntry* e, const char* user) {
  SmtpConnState* cd = State(e);
  if (g_password && *g_password) return strdup(g_password);
  // The library keeps the password obscured. Both the obscured copy and an empty revealed one are
  // wiped here, since neither reaches the caller.
  if (char* stored = MSG_GetMailPasswordForHost(cd->master, cd->server_name)) {
    char* plain = SUI_RevealString(stored);
    WipeFree(stored);
    if (plain && *plain) return plain;
    WipeFree(plain);
  }
  ViewContext* c = e->context;
  if (!c || !c->ops || !c->ops->askPassword) return nullptr;
  char prompt[300];
  // Each name is cut to 100 bytes, so the prompt needs at most 226 bytes with its NUL.
  snprintf(prompt, sizeof prompt, "Password for mail user %.100s@%.100s:", user ? user : "", g_server.c_str());
  char* typed = c->ops->askPassword(c, prompt);
  if (!typed) return nullptr;
  WipeFree(g_password);
  // The run keeps a copy of its own because the caller wipes and frees the one returned.
  g_password = strdup(typed);
  return typed;
}

// A new copy the caller frees, or null when the preference could not be read; a value that came
// with an error is dropped.
char* ReadPrefCopy(const char* name) {
  char* value = nullptr;
  if (PREF_ReadStringCopy(name, &value) != 0) {
    free(value);
    return nullptr;
  }
  return value;
}

// A negative result alone counts as failure, in which case the fallback wins over whatever was
// written to v.
bool ReadBool(const char* name, bool fallback) {
  bool v = fallback;
  return PREF_ReadBool(name, &v) < 0 ? fallback : v;
}

// Starts authentication with the method EhloReply chose. LOGIN sends the user name now and leaves
// the password to SendAuthPassword once the server asks for it with a 3xx reply; PLAIN sends both
// in one command. AuthReply returns here after a refusal, so the user name is read from the
// preference each time.
int SendAuth(ConnectionEntry* e) {
  SmtpConnState* cd = State(e);
  char* user = ReadPrefCopy("mail.smtp_name");
  if (!user || !*user) {
    free(user);
    return Fail(e, kErrNoUser);
  }
  if (cd->auth_method == 1) {
    char* encoded = NET_Base64EncodeText(user, static_cast<int32_t>(strlen(user)));
    free(user);
    if (!encoded) return Fail(e, -1);
    if (!Safe(encoded, kRoom)) {
      free(encoded);
      return Fail(e, kErrBadText);
    }
    std::string command = std::string("AUTH LOGIN ") + encoded + "\r\n";
    free(encoded);
    return Send(e, command, SMTP_AUTH_REPLY);
  }
  if (cd->auth_method != 2) {
    free(user);
    return Fail(e, kErrAuthMethod);
  }
  char* password = FindPassword(e, user);
  if (!password) {
    free(user);
    return Fail(e, kErrPassword);
  }
  // PLAIN wants an authorization identity, the user name and the password separated by NULs; the
  // first is left empty. User "ann" with password "pw" makes 1 + 3 + 1 + 2 = 7 bytes, encoded as
  // 12 characters.
  std::string credentials;
  credentials += '\0';
  credentials += user;
  credentials += '\0';
  credentials += password;
  free(user);
  WipeFree(password);
  char* encoded = NET_Base64EncodeText(credentials.data(), static_cast<int32_t>(credentials.size()));
  // Cleared over the full length, because the first byte is a NUL and Wipe would stop there.
  for (char& c : credentials) c = 0;
  if (!encoded) return Fail(e, -1);
  if (!Safe(encoded, kRoom)) {
    WipeFree(encoded);
    return Fail(e, kErrBadText);
  }
  std::string command = std::string("AUTH PLAIN ") + encoded + "\r\n";
  WipeFree(encoded);
  int rc = Send(e, command, SMTP_AUTH_REPLY);
  // Runs whether or not the send worked; the command still holds the encoded password, which
  // anyone can decode.
  for (char& c : command) c = 0;
  return rc;
}

// The second half of AUTH LOGIN, entered when the server answers 3xx. The line carries nothing but
// the encoded password, and its reply goes through AuthReply again.
int SendAuthPassword(ConnectionEntry* e) {
  char* user = ReadPrefCopy("mail.smtp_name");
  char* password = FindPassword(e, user);
  free(user);
  if (!password) return Fail(e, kErrPassword);
  char* encoded = NET_Base64EncodeText(password, static_cast<int32_t>(strlen(password)));
  WipeFree(password);
  if (!encoded) return Fail(e, -1);
  if (!Safe(encoded, kRoom)) {
    WipeFree(encoded);
    return Fail(e, kErrBadText);
  }
  std::string command = std::string(encoded) + "\r\n";
  WipeFree(encoded);
  int rc = Send(e, command, SMTP_AUTH_REPLY);
  for (char& c : command) c = 0;
  return rc;
}

// Sorts the reply to an AUTH step by its first digit: 2 goes on to the envelope, 3 asks for the
// password, and the rest, such as 535, prompts for new credentials and tries again on the same
// connection.
int AuthReply(ConnectionEntry* e) {
  SmtpConnState* cd = State(e);
  int code = cd->reply_code;
  if (code / 100 == 2) {
    cd->next_state = SMTP_SEND_MAIL_FROM;
    // Fetched just to learn whether the library has a password for this server. If it has none,
    // the one typed this run is handed over in obscured form now that the server has accepted it.
    char* stored = MSG_GetMailPasswordForHost(cd->master, cd->server_name);
    if (stored) {
      WipeFree(stored);
    } else if (g_password) {
      char* obscured = SUI_ObscureString(g_password);
      if (obscured) MSG_StoreMailPassword(cd->master, cd->server_name, obscured);
      WipeFree(obscured);
    }
    return 0;
  }
  if (code / 100 == 3) {
    cd->next_state = SMTP_SEND_AUTH_PASSWORD;
    return 0;
  }
  // Must come before the prompt: FindPassword prefers this password and would send the refused one
  // again, and the assignment of newPassword below would leak the old copy.
  NET_ForgetSmtpPassword();
  ViewContext* c = e->context;
  char* user = ReadPrefCopy("mail.smtp_name");
  // Offers the current name to the prompt as a starting value; the prompt may replace it through
  // the pointer.
  char* newUser = user ? strdup(user) : nullptr;
  char* newPassword = nullptr;
  char prompt[300];
  snprintf(prompt, sizeof prompt, "Password for mail user %.100s@%.100s:", user ? user : "", g_server.c_str());
  bool ok = c && c->ops && c->ops->askUserAndPassword && c->ops->askUserAndPassword(c, prompt, &newUser, &newPassword);
  if (!ok) {
    free(user);
    free(newUser);
    WipeFree(newPassword);
    return Fail(e, kErrPassword);
  }
  // SendAuth reads the name from this preference, so a changed one has to be written before the
  // retry.
  if (newUser && (!user || strcmp(user, newUser) != 0)) PREF_WriteString("mail.smtp_name", newUser);
  free(user);
  free(newUser);
  // Takes over the prompt's copy, which is why newPassword is not freed on this path.
  g_password = newPassword;
  cd->next_state = SMTP_SEND_AUTH;
  return 0;
}

// Chooses the next step from the server's capabilities. It runs once per EHLO, so a second time
// after STARTTLS. The order matters: required TLS is checked first, AUTH EXTERNAL is tried on an
// encrypted connection, STARTTLS comes before any password is sent, and then follows AUTH or,
// without a method, MAIL FROM.
int EhloReply(ConnectionEntry* e) {
  SmtpConnState* cd = State(e);
  const char* text = cd->reply_text ? cd->reply_text : "";
  if (cd->reply_code != 250) {
    if (cd->use_tls && cd->require_tls) return Fail(e, kErrNoConnect);
    // Sent from here because SMTP_SEND_HELO insists on reply code 220, and the code at hand is the
    // refusal of EHLO. This path learns no capabilities, so it uses neither AUTH nor DSN.
    return Send(e, "HELO " + std::string(NET_MailDomain()) + "\r\n", SMTP_SEND_MAIL_FROM);
  }
  // Decided afresh by each EHLO. The scan finds "DSN" in any case and anywhere in the text, except
  // right after an X, so "XDSN" does not count.
  cd->dsn_supported = false;
  for (const char* p = text; *p; ++p)
    if (strncasecmp(p, "DSN", 3) == 0 && !(p > text && (p[-1] == 'X' || p[-1] == 'x'))) cd->dsn_supported = true;
  if (ReadBool("mail.auth_login", true)) {
    // PLAIN wins when both match: "AUTH LOGIN PLAIN" gives 2, while "AUTH=LOGIN" alone gives 1.
    // The leading blank keeps the word from matching inside a longer one.
    if (strstr(text, " PLAIN")) cd->auth_method = 2;
    else if (Contains(text, "AUTH=LOGIN")) cd->auth_method = 1;
  }
  if (!cd->starttls_offered) {
    cd->starttls_offered = strstr(text, "STARTTLS") != nullptr;
    if (!cd->starttls_offered && cd->require_tls) return Fail(e, kErrNoConnect);
  }
  if (cd->tls_active) {
    cd->external_offered = strstr(text, "EXTERNAL") != nullptr;
    if (cd->external_offered) {
      cd->handshaking = false;
      return Send(e, "AUTH EXTERNAL\r\n", SMTP_AUTH_EXTERNAL_REPLY);
    }
  }
  // When TLS is wanted but not required and the server does not offer it, the load goes on
  // unencrypted; the required case has already ended above.
  if (!cd->tls_active && cd->use_tls && cd->starttls_offered) return Send(e, "STARTTLS\r\n", SMTP_STARTTLS_REPLY);
  cd->handshaking = false;
  if (cd->auth_method != 0) {
    cd->next_state = SMTP_SEND_AUTH;
    cd->state_after_reply = SMTP_AUTH_REPLY;
  } else {
    cd->next_state = SMTP_SEND_MAIL_FROM;
  }
  return 0;
}

// Turns the connection into a TLS one after a 220. The state is also entered after a refused AUTH
// EXTERNAL, whose code is not 220 and so takes the first branch.
int StartTlsReply(ConnectionEntry* e) {
  SmtpConnState* cd = State(e);
  if (cd->reply_code != 220) {
    if (cd->require_tls) return Fail(e, kErrTlsRefused);
    // SMTP_SEND_HELO accepts nothing but 220, so the refusal is overwritten to let the load go on
    // without a new greeting.
    cd->reply_code = 220;
    cd->next_state = SMTP_SEND_HELO;
    return 0;
  }
  // The certificate must name the server we asked for, not whatever
  // answered: the host name reaches the socket's certificate check.
  std::string host = cd->server_name ? cd->server_name : "";
  // Drops a port, so "mail.example:587" becomes "mail.example"; without a colon the whole name
  // stays.
  host = host.substr(0, host.find(':'));
  // Set before the first socket option, so that a failure in any of these calls closes the socket
  // without writing QUIT into a half-made TLS session.
  cd->handshaking = true;
  if (SSOCK_SetOption(e->socket, SSOCK_OPT_SECURITY, 1) < 0 || SSOCK_SetOption(e->socket, 7, 1) < 0 ||
      SSOCK_RestartHandshake(e->socket, 0) < 0 || SUI_AttachSocketToContext(e->socket, host.c_str(), e->context) < 0) {
    int32_t err = SERR_Get();
    // The status has to be negative for the load to end: a positive system error is negated, and
    // no error at all becomes -1.
    int32_t status = err < 0 ? err : (err > 0 ? -err : -1);
    SetError(e, NET_ErrorMessageFor(status));
    cd->next_state = SMTP_ERROR_DONE;
    e->status = status;
    return status;
  }
  e->status = 0;
  cd->tls_active = true;
  // What the server said before encryption has to be asked again. reply_code is still the 220 of
  // STARTTLS, which is what the EHLO state requires.
  cd->next_state = SMTP_SEND_EHLO;
  return 0;
}

// Sends the return path, with the DSN parameters when the pane wants them and the server announced
// DSN. Without that support the user is told and the mail still goes out.
int SendMailFrom(ConnectionEntry* e) {
  SmtpConnState* cd = State(e);
  const char* identity = FE_IdentityEmail();
  if (!identity || !*identity) return Fail(e, kErrNoReturn);
  char* path = MSG_JoinNameAndMailbox(nullptr, identity);
  if (!path) return Fail(e, kErrMemory);
  std::string reverse = path;
  free(path);
  bool dsn = false;
  if (MSG_PaneWantsDsn(cd->pane)) {
    if (cd->dsn_supported) {
      dsn = true;
    } else if (e->context && e->context->ops && e->context->ops->showAlert) {
      e->context->ops->showAlert(e->context,
                                 "Your SMTP server does not support the return receipt function \nso your message "
                                 "will be sent without the return receipt request.");
    }
  } else if (MSG_PaneSendsReceipt(cd->pane)) {
    // A receipt goes out as "MAIL FROM:<>", so that a failed delivery does not cause a bounce in
    // return.
    reverse.clear();
  }
  if (!Safe(reverse.c_str(), kRoom)) return Fail(e, kErrBadText);
  cd->rcpt_after_mail = true;
  return Send(e, "MAIL FROM:<" + reverse + ">" + (dsn ? " RET=FULL ENVID=ZQ40112696JT" : "") + "\r\n", SMTP_SEND_RCPT);
}

// Sends one RCPT per call; SMTP_RCPT_REPLY comes back here until addresses_left is 0. The first
// call also judges the MAIL FROM reply.
int SendRcpt(ConnectionEntry* e) {
  SmtpConnState* cd = State(e);
  if (cd->rcpt_after_mail && cd->reply_code != 250) return Fail(e, kErrMailFrom);
  cd->rcpt_after_mail = false;
  if (cd->addresses_left <= 0 || !cd->next_address) return Fail(e, kErrNoRecipients);
  const char* mailbox = cd->next_address;
  if (!Safe(mailbox, kRoom)) return Fail(e, kErrBadText);
  std::string command = std::string("RCPT TO:<") + mailbox + ">";
  if (cd->dsn_supported && MSG_PaneWantsDsn(cd->pane)) {
    char* xtext = NET_EncodeXtext(mailbox);
    if (!xtext) return Fail(e, kErrMemory);
    // A cut ORCPT would name another recipient.
    if (strlen(xtext) >= 499) {
      free(xtext);
      return Fail(e, kErrBadText);
    }
    command += std::string(" NOTIFY=SUCCESS,FAILURE ORCPT=rfc822;") + xtext;
    free(xtext);
  }
  command += "\r\n";
  // Steps over the mailbox and its NUL: with "a@x" at offset 0 the next one starts at offset 4.
  // After the last mailbox this points past the data, and addresses_left keeps it from being read.
  cd->next_address = mailbox + strlen(mailbox) + 1;
  cd->addresses_left -= 1;
  return Send(e, command, SMTP_RCPT_REPLY);
}

// An empty file also leaves the data at a line start (after DATA or the Sender line).
bool FileEndsLine(const char* path) {
  FILE* f = fopen(path ? path : "", "rb");
  if (!f) return false;
  bool ends = true;
  // Seeking to one byte before the end fails on an empty file, so the initial true stands. A file
  // that cannot be opened gives false, and SendMessage then adds a line break of its own.
  if (fseek(f, -1, SEEK_END) == 0) {
    int c = fgetc(f);
    ends = c == '\n' || c == '\r';
  }
  fclose(f);
  return ends;
}

// Starts the message once the server has answered 354. The Sender line must go out before any
// message byte because it becomes the first header line. A file is measured here and written later
// from disk; a message in memory is turned into its wire copy now.
int DataReply(ConnectionEntry* e) {
  SmtpConnState* cd = State(e);
  if (cd->reply_code != 354) return Fail(e, kErrData);
  if (!ReadBool("mail.suppress_sender_header", false)) {
    const char* login = FE_UserLoginName();
    if (login && *login) {
      char* joined = MSG_JoinNameAndMailbox(nullptr, login);
      if (!joined) return Fail(e, kErrNoUser);
      // The joined form is not used, just whether it can be made; the header carries the bare
      // login name.
      free(joined);
      if (!Safe(login, kRoom)) return Fail(e, kErrBadText);
      std::string sender = std::string("Sender: ") + login + "\r\n";
      int n = NET_SendAll(e->socket, sender.data(), static_cast<int32_t>(sender.size()));
      if (n < 0) {
        SetError(e, NET_ErrorMessageFor(kErrSend, SocketError(n)));
        return Fail(e, kErrSend);
      }
    }
  }
  // From here on the load waits until the socket can be written, not read, so the watch is
  // swapped; SendMessage swaps it back after the final dot.
  FE_UnwatchSocket(e->context, e->socket);
  FE_WatchSocketConnect(e->context, e->socket);
  e->connectSocket = e->socket;
  cd->next_state = SMTP_SEND_MESSAGE;
  cd->pause_for_read = false;
  Progress(e, "Delivering mail...");
  URLRecord* r = e->record;
  if (r->postDataIsFile) {
    struct stat st {};
    // The size serves the progress display alone. A failed stat gives 0, and SendMessage then
    // leaves out the percentage.
    cd->message_size =
        XP_FileStatByType(r->postData ? r->postData : "", &st, 25) == 0 ? static_cast<int32_t>(st.st_size) : 0;
    cd->file_ends_line = FileEndsLine(r->postData);
  } else {
    cd->wire = new (std::nothrow) std::string(MP_WireCopy(r));
    if (!cd->wire) return Fail(e, kErrMemory);
    cd->wire_sent = 0;
    cd->message_size = static_cast<int32_t>(cd->wire->size());
  }
  return 0;
}

// Bytes written now, 0 when all is sent, or a negative error.
int WriteMessage(ConnectionEntry* e) {
  SmtpConnState* cd = State(e);
  if (!cd->wire) return NET_WritePostData(e->context, e->record, e->socket, &cd->post_writer, true);
  if (cd->wire_sent >= cd->wire->size()) return 0;
  // Goes out in pieces of at most 16384 bytes so that progress and other events get their turn:
  // 40000 bytes take 16384, 16384 and 7232, and the next call returns 0.
  size_t piece = cd->wire->size() - cd->wire_sent;
  if (piece > 16384) piece = 16384;
  int n = NET_SendAll(e->socket, cd->wire->data() + cd->wire_sent, static_cast<int32_t>(piece));
  if (n < 0) {
    SetError(e, NET_ErrorMessageFor(kErrSend, SocketError(n)));
    return kErrSend;
  }
  cd->wire_sent += piece;
  return static_cast<int>(piece);
}

// Sends one piece per call and pauses, to be called again when the socket takes more. When
// WriteMessage returns 0 it sends the closing dot and turns the load back to reading.
int SendMessage(ConnectionEntry* e) {
  SmtpConnState* cd = State(e);
  cd->pause_for_read = true;
  int n = WriteMessage(e);
  if (n < 0) {
    cd->next_state = SMTP_ERROR_DONE;
    cd->pause_for_read = false;
    e->status = n;
    return n;
  }
  if (n > 0) {
    cd->bytes_sent += n;
    int32_t now = static_cast<int32_t>(time(nullptr));
    ViewContext* c = e->context;
    // The text is redrawn at most once per second, however many pieces go out.
    if (now != cd->last_progress_time && c && c->ops && c->ops->showProgressText) {
      cd->last_progress_time = now;
      c->ops->showProgressText(c, XP_TransferStatusText(cd->message_size, cd->bytes_sent, 0, 0));
    }
    // The product needs 64 bits: sent bytes times 100 passes the 32-bit limit from 21474837 bytes
    // on.
    if (cd->message_size != 0 && c && c->ops && c->ops->setProgressPercent)
      c->ops->setProgressPercent(c, static_cast<int32_t>(int64_t(cd->bytes_sent) * 100 / cd->message_size));
    return 0;
  }
  // The wire copy always ends its last line; a file only when its last byte is a line break.
  bool atLineStart = cd->wire || cd->file_ends_line;
  // The dot has to stand alone on a line. A message already at a line start needs just ".\r\n";
  // the others need their last line ended first, or the dot would be part of it.
  int s = atLineStart ? NET_SendAll(e->socket, ".\r\n", 3) : NET_SendAll(e->socket, "\r\n.\r\n", 5);
  if (s < 0) {
    SetError(e, NET_ErrorMessageFor(kErrSend, SocketError(s)));
    return Fail(e, kErrSend);
  }
  Progress(e, "Mail: Message sent; waiting for reply...");
  // Undoes the swap made in DataReply; without the read watch the server's verdict would not wake
  // the load.
  FE_UnwatchConnect(e->context, e->socket);
  e->connectSocket = -1;
  FE_WatchSocketRead(e->context, e->socket);
  cd->next_state = SMTP_READ_REPLY;
  cd->state_after_reply = SMTP_MESSAGE_REPLY;
  return 0;
}

// Does nothing when the socket is already closed. QUIT is a courtesy: neither its result nor the
// server's answer is waited for. The watches are removed before the close, while the descriptor is
// still ours.
void CloseSocket(ConnectionEntry* e, bool sendQuit) {
  SmtpConnState* cd = State(e);
  if (e->socket < 0) return;
  if (sendQuit) {
    NET_SendAll(e->socket, "QUIT\r\n", 6);
    NET_ShutdownSocket(e->socket, cd->tls_active);
  }
  FE_UnwatchSocket(e->context, e->socket);
  if (e->connectSocket >= 0) FE_UnwatchConnect(e->context, e->connectSocket);
  e->connectSocket = -1;
  SSOCK_Close(e->socket);
  // Balances the increment made in SMTP_CONNECT when the socket was created.
  NET_AddOpenConnections(-1);
  e->socket = -1;
}

// Leaves the socket alone, so close it first. Clearing protocolData makes later calls of
// NET_ProcessSmtp and NET_InterruptSmtp return -1 instead of using freed memory.
void FreeState(ConnectionEntry* e) {
  SmtpConnState* cd = State(e);
  if (!cd) return;
  free(cd->line_buffer);
  free(cd->addresses);
  free(cd->reply_text);
  free(cd->server_name);
  if (cd->connect_data) NET_FreeConnectAttempt(cd->connect_data);
  if (cd->post_writer) NET_FreePostWriteState(cd->post_writer);
  delete cd->wire;
  delete cd;
  e->protocolData = nullptr;
}

// The server speaks first, so the greeting is read before EHLO is sent; the EHLO state then checks
// it for 220.
int Connected(ConnectionEntry* e) {
  SmtpConnState* cd = State(e);
  cd->next_state = SMTP_READ_REPLY;
  cd->state_after_reply = SMTP_SEND_EHLO;
  FE_WatchSocketRead(e->context, e->socket);
  return 0;
}

// Runs a single state. The return value is not used by NET_ProcessSmtp, so a failing state must
// set e->status or next_state.
int Step(ConnectionEntry* e) {
  SmtpConnState* cd = State(e);
  switch (cd->next_state) {
    case SMTP_READ_REPLY: return ReadReply(e);
    case SMTP_CONNECT: {
      if (!cd->server_name || !*cd->server_name) return Fail(e, kErrNoServer);
      int status =
          NET_BeginConnect(cd->server_name, nullptr, "SMTP", 25, &e->socket, false, &cd->connect_data, e->context,
                           &e->record->errorText, e->socksHost, e->socksPort, e->record->connectFlags);
      cd->pause_for_read = true;
      // Counted as soon as the socket exists, even while the connect is pending or has failed,
      // because CloseSocket subtracts it in those cases too.
      if (e->socket != -1) NET_AddOpenConnections(1);
      if (status == kConnected) return Connected(e);
      if (status >= 0) {
        e->connectSocket = e->socket;
        FE_WatchSocketConnect(e->context, e->socket);
        cd->next_state = SMTP_CONNECT_FINISH;
        return 0;
      }
      e->status = status;
      return status;
    }
    case SMTP_CONNECT_FINISH: {
      // NET_FinishConnect gets the socket by address and may change it, so the old number is kept
      // for MP_FollowConnect.
      int old = e->socket;
      int status = NET_FinishConnect(cd->server_name, "SMTP", 25, &e->socket, &cd->connect_data, e->context,
                                     &e->record->errorText, e->record->connectFlags);
      cd->pause_for_read = true;
      MP_FollowConnect(e, old, status);
      if (status == kConnected) return Connected(e);
      if (status >= 0) return 0;
      e->status = status;
      return status;
    }
    case SMTP_SEND_EHLO:
    case SMTP_SEND_HELO: {
      // The 220 comes from the greeting, from the STARTTLS reply, or from StartTlsReply, which
      // sets it when going on without TLS.
      if (cd->reply_code != 220) return Fail(e, kErrNoConnect);
      const char* domain = NET_MailDomain();
      if (!Safe(domain, kRoom)) return Fail(e, kErrBadText);
      bool ehlo = cd->next_state == SMTP_SEND_EHLO;
      return Send(e, std::string(ehlo ? "EHLO " : "HELO ") + domain + "\r\n",
                  ehlo ? SMTP_EHLO_REPLY : SMTP_SEND_MAIL_FROM);
    }
    case SMTP_EHLO_REPLY: return EhloReply(e);
    case SMTP_STARTTLS_REPLY: return StartTlsReply(e);
    case SMTP_AUTH_EXTERNAL_REPLY:
      if (cd->reply_code / 100 == 2) {
        cd->next_state = SMTP_SEND_MAIL_FROM;
        return 0;
      }
      // A 3xx asks for more data; the empty line says there is none beyond the certificate, and
      // the next reply is judged here again.
      if (cd->reply_code / 100 == 3) return Send(e, "\r\n", SMTP_AUTH_EXTERNAL_REPLY);
      // The refusal's code goes along, so StartTlsReply ends the load when TLS is required and
      // otherwise continues with HELO.
      cd->next_state = SMTP_STARTTLS_REPLY;
      return 0;
    case SMTP_SEND_AUTH: return SendAuth(e);
    case SMTP_SEND_AUTH_PASSWORD: return SendAuthPassword(e);
    case SMTP_AUTH_REPLY: return AuthReply(e);
    case SMTP_SEND_MAIL_FROM: return SendMailFrom(e);
    case SMTP_SEND_RCPT: return SendRcpt(e);
    case SMTP_RCPT_REPLY:
      // 251 means the server will forward the mail, which is as good as 250. One refused recipient
      // ends the load before DATA, so nobody receives the message.
      if (cd->reply_code != 250 && cd->reply_code != 251) return Fail(e, kErrRcpt);
      if (cd->addresses_left > 0) {
        cd->next_state = SMTP_SEND_RCPT;
        return 0;
      }
      return Send(e, "DATA\r\n", SMTP_DATA_REPLY);
    case SMTP_DATA_REPLY: return DataReply(e);
    case SMTP_SEND_MESSAGE: return SendMessage(e);
    case SMTP_MESSAGE_REPLY:
      if (cd->reply_code != 250) return Fail(e, kErrMessage);
      Progress(e, "Mail sent successfully");
      // Positive, so the loop does not take it for an error; it stays in the entry as the result
      // of the load.
      e->status = 2;
      cd->next_state = SMTP_QUIT;
      return 0;
    case SMTP_QUIT:
      CloseSocket(e, true);
      cd->next_state = SMTP_FREE;
      return 0;
    case SMTP_ERROR_DONE:
      if (e->socket >= 0) {
        FE_AbortHostLookup(e->context, e->socket);
        // QUIT is held back during a TLS handshake, when plain command text has no place on the
        // connection.
        CloseSocket(e, !cd->handshaking);
      } else if (e->connectSocket >= 0) {
        FE_UnwatchConnect(e->context, e->connectSocket);
        e->connectSocket = -1;
      }
      cd->next_state = SMTP_FREE;
      return 0;
    default: cd->next_state = SMTP_ERROR_DONE; return 0;
  }
}

// Query parameters of a "mailto:" link into a composition window.
struct LinkFields {
  std::string to, cc, bcc, body, subject, newsgroups, followupTo, references, priority, attachment, from, htmlPart,
      newshost, organization, replyTo;
  bool encrypt = false, sign = false, forcePlain = false;
  bool hasSubject = false;
};

bool TrueWord(const char* v) { return v && (strcasecmp(v, "true") == 0 || strcasecmp(v, "yes") == 0); }

// Lets a repeated parameter add to its field: "mailto:a@x?to=b@y" gives "a@x, b@y". Null stands
// for a parameter without "=" and is skipped.
void Append(std::string& field, const char* value, const char* joiner) {
  if (!value) return;
  if (!field.empty()) field += joiner;
  field += value;
}

// Decoding shortens the text in place but not the string's size: "a%20b" leaves "a b" in a buffer
// of 5. Assigning from c_str() cuts the string to the decoded length.
void Decode(std::string& s) {
  if (s.empty()) return;
  std::string copy = s;
  NET_DecodePercentInPlace(copy.data());
  s = copy.c_str();
}

// Fills a composition window from the link and sends nothing. The query is split at "&" and "="
// first and decoded afterwards, so an escaped "%26" in a subject stays part of the subject.
int OpenLink(ConnectionEntry* e) {
  URLRecord* r = e->record;
  LinkFields f;
  const char* address = r->address + (strncasecmp(r->address, "mailto:", 7) == 0 ? 7 : 0);
  f.to.assign(address, strcspn(address, "?#"));
  const char* q = strchr(r->address, '?');
  bool mail = r->mailFlag != 0;
  if (q) {
    std::string query(q + 1);
    size_t hash = query.find('#');
    if (hash != std::string::npos) query.erase(hash);
    size_t start = 0;
    while (start <= query.size()) {
      size_t amp = query.find('&', start);
      std::string part = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
      // One past the size ends the loop, whose condition lets start equal the size so that an
      // empty last part is still looked at.
      start = amp == std::string::npos ? query.size() + 1 : amp + 1;
      size_t eq = part.find('=');
      std::string name = part.substr(0, eq);
      std::string valueText = eq == std::string::npos ? "" : part.substr(eq + 1);
      // Null for a bare name, an empty string for "name=".
      const char* value = eq == std::string::npos ? nullptr : valueText.c_str();
      const char* n = name.c_str();
      // The order of this chain is a rule: names above the test of mail work in any link, while
      // those below it, such as "from" and "attachment", are ignored unless the record carries
      // mailFlag.
      if (!strcasecmp(n, "to")) Append(f.to, value, ", ");
      else if (!strcasecmp(n, "cc")) Append(f.cc, value, ", ");
      else if (!strcasecmp(n, "bcc")) Append(f.bcc, value, ", ");
      else if (!strcasecmp(n, "body")) Append(f.body, value, "\n");
      else if (!strcasecmp(n, "subject")) f.subject = value ? value : "", f.hasSubject = true;
      else if (!strcasecmp(n, "newsgroups")) f.newsgroups = value ? value : "";
      else if (!strcasecmp(n, "followup-to")) f.followupTo = value ? value : "";
      else if (!strcasecmp(n, "references")) f.references = value ? value : "";
      else if (!strcasecmp(n, "priority")) f.priority = value ? value : "";
      else if (!strcasecmp(n, "encrypt") || !strcasecmp(n, "encrypted")) f.encrypt = TrueWord(value);
      else if (!mail) continue;
      else if (!strcasecmp(n, "attachment")) f.attachment = value ? value : "";
      else if (!strcasecmp(n, "from")) f.from = value ? value : "";
      else if (!strcasecmp(n, "html-part")) f.htmlPart = value ? value : "";
      else if (!strcasecmp(n, "newshost")) f.newshost = value ? value : "";
      else if (!strcasecmp(n, "organization")) f.organization = value ? value : "";
      else if (!strcasecmp(n, "reply-to")) f.replyTo = value ? value : "";
      else if (!strcasecmp(n, "sign") || !strcasecmp(n, "signed")) f.sign = TrueWord(value);
      else if (!strcasecmp(n, "force-plain-text")) f.forcePlain = true;
    }
  }
  for (std::string* s : {&f.to, &f.cc, &f.subject, &f.newsgroups, &f.references, &f.attachment, &f.body, &f.newshost})
    Decode(*s);
  std::string newsUrl;
  if (!f.newshost.empty()) {
    std::string host = f.newshost;
    bool secure = host.size() >= 7 && strcasecmp(host.c_str() + host.size() - 7, "/secure") == 0;
    if (secure) host.erase(host.size() - 7);
    newsUrl = (secure ? "snews://" : "news://") + host + "/";
  }
  // Empty fields are passed as null. The pointers reach into f and newsUrl, so both must outlive
  // the call below.
  auto opt = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
  MSG_Pane* composition = MSG_OpenComposeFromFields(
      e->context, opt(f.from), opt(f.replyTo), opt(f.to), opt(f.cc), opt(f.bcc), opt(f.newsgroups), opt(f.followupTo),
      opt(f.organization), opt(f.subject), opt(f.references), opt(f.priority), opt(f.attachment), opt(newsUrl),
      opt(f.body), f.encrypt, f.sign, f.forcePlain, opt(f.htmlPart));
  MSG_AdoptComposeLinkRecord(composition, r);
  return 0;
}

}  // namespace

void NET_SetSmtpServer(const char* value) {
  g_serverSet = true;
  const char* at = value ? strchr(value, '@') : nullptr;
  g_server = at ? at + 1 : (value ? value : "");
}

// Returns an empty string, not null, when no name is known; SMTP_CONNECT then ends the load. The
// pointer holds until the name is set again.
const char* NET_SmtpServer() {
  if (!g_serverSet) {
    // Until the preference objects hand the value over, take it once here.
    char* value = ReadPrefCopy("network.hosts.smtp_server");
    if (value) NET_SetSmtpServer(value);
    free(value);
  }
  return g_server.c_str();
}

// The part after the first "@" of the identity, or the whole identity without one; SMTP_SEND_EHLO
// checks it before use.
const char* NET_MailDomain() {
  const char* identity = FE_IdentityEmail();
  if (!identity) identity = "";
  const char* at = strchr(identity, '@');
  g_domain = at ? at + 1 : identity;
  return g_domain.c_str();
}

// Printable ASCII other than "+" and "=" stays, and the rest becomes "+" with two hex digits:
// "a+b" gives "a+2Bb". The result holds at most 499 characters and stops before an escape that
// would not fit whole. The caller frees it; null means out of memory.
char* NET_EncodeXtext(const char* text) {
  char* out = static_cast<char*>(calloc(1, 512));
  if (!out || !text) return out;
  size_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    bool plain = *p >= '!' && *p <= '~' && *p != '+' && *p != '=';
    size_t need = plain ? 1 : 3;
    if (n + need >= 500) break;
    if (plain) out[n++] = static_cast<char>(*p);
    else n += static_cast<size_t>(snprintf(out + n, 4, "+%.2X", *p));
  }
  out[n] = 0;
  return out;
}

// The pointer is cleared as well because FindPassword and AuthReply test it later.
void NET_ForgetSmtpPassword() {
  WipeFree(g_password);
  g_password = nullptr;
}

// Entry point for both uses of a mailto address: a record that is not a POST opens a composition
// window and is done, while a POST is sent. The recipients are decoded, checked and split before
// any connection is made, so a bad list costs no network traffic.
int NET_SmtpLoad(ConnectionEntry* e) {
  auto* cd = new (std::nothrow) SmtpConnState{};
  if (!cd) {
    SetError(e, NET_ErrorMessageFor(kErrMemory));
    e->status = kErrMemory;
    return kErrMemory;
  }
  e->protocolData = cd;
  cd->continuation_code = -1;
  e->socket = -1;
  e->connectSocket = -1;
  int32_t ssl = 0;
  if (PREF_ReadInt("mail.smtp.ssl", &ssl) < 0) ssl = 0;
  // 1 uses TLS when the server offers it, 2 insists on it, and other values or an unreadable
  // preference mean none.
  cd->use_tls = ssl == 1 || ssl == 2;
  cd->require_tls = ssl == 2;
  cd->pane = static_cast<MSG_Pane*>(e->record->mailData);
  MSG_Pane* owner = cd->pane ? cd->pane : MSG_LocatePane(e->context, 0);
  cd->master = owner ? MSG_MasterOfPane(owner) : nullptr;
  // A copy, so that a change of the server setting does not affect a load already under way.
  cd->server_name = strdup(NET_SmtpServer());
  URLRecord* r = e->record;
  if (r->method != URL_POST) {
    OpenLink(e);
    e->status = 2;
    FreeState(e);
    return -1;
  }
  cd->next_state = SMTP_CONNECT;
  const char* list = r->address + (strncasecmp(r->address, "mailto:", 7) == 0 ? 7 : 0);
  std::string recipients(list, strcspn(list, "?#"));
  // Looked for before decoding, since a decoded NUL would end the C string and silently drop the
  // recipients after it.
  bool escapedNul = recipients.find("%00") != std::string::npos;
  NET_DecodePercentInPlace(recipients.data());
  recipients = recipients.c_str();
  if (escapedNul || recipients.find_first_of("\r\n") != std::string::npos) {
    SetError(e, NET_ErrorMessageFor(kErrBadText, r->address));
    e->status = kErrBadText;
    FreeState(e);
    return kErrBadText;
  }
  char* unique = MSG_DropDuplicateAddresses(recipients.c_str(), nullptr, false);
  char* mailboxes = nullptr;
  // Falls back to the list with duplicates when the shortened one could not be made. A negative
  // count is an error code and becomes the status.
  int count = MSG_SplitAddressList(unique ? unique : recipients.c_str(), nullptr, &mailboxes);
  free(unique);
  if (count < 0) {
    free(mailboxes);
    e->status = count;
    FreeState(e);
    return count;
  }
  if (count == 0) {
    free(mailboxes);
    SetError(e, NET_ErrorMessageFor(kErrNoRecipients));
    cd->next_state = SMTP_ERROR_DONE;
    e->status = kErrNoRecipients;
    // Runs the error and free states at once. cd is gone afterwards, so the constant is returned.
    NET_ProcessSmtp(e);
    return kErrNoRecipients;
  }
  cd->addresses = mailboxes;
  cd->next_address = mailboxes;
  cd->addresses_left = count;
  return NET_ProcessSmtp(e);
}

// Drives the load from the first call and from each later socket event. It returns -1 once the
// state is freed, with the outcome in e->status, and otherwise the current status while waiting.
int NET_ProcessSmtp(ConnectionEntry* e) {
  SmtpConnState* cd = State(e);
  if (!cd) return -1;
  cd->pause_for_read = false;
  for (;;) {
    if (cd->next_state == SMTP_FREE) {
      FreeState(e);
      return -1;
    }
    Step(e);
    // Catches states that reported an error through e->status alone, such as a failed connect, and
    // cancels their pause. The two ending states are left out, or the negative status would keep
    // sending the load back and it would not end.
    if (e->status < 0 && cd->next_state != SMTP_FREE && cd->next_state != SMTP_ERROR_DONE) {
      cd->next_state = SMTP_ERROR_DONE;
      cd->pause_for_read = false;
    }
    if (cd->next_state == SMTP_FREE) {
      FreeState(e);
      return -1;
    }
    if (cd->pause_for_read) return e->status;
  }
}

// Goes through the normal error path, so the socket is closed and the state freed before it
// returns.
int NET_InterruptSmtp(ConnectionEntry* e) {
  SmtpConnState* cd = State(e);
  if (!cd) return -1;
  cd->next_state = SMTP_ERROR_DONE;
  e->status = kInterrupted;
  return NET_ProcessSmtp(e);
}

void NET_CleanupSmtp() {}

namespace {

struct SimpleMail {
  char* data;
  char* headers;
};

// Runs when the load is over, shows a failure to the user and releases the record that
// NET_SendSimpleMail allocated.
void SimpleMailDone(URLRecord* r, int32_t status, ViewContext* context) {
  if (status < 0 && context && context->ops && context->ops->showAlert) {
    char* text = NET_ErrorMessageFor(status, r->errorText ? r->errorText : "");
    if (text) context->ops->showAlert(context, text);
    free(text);
  }
  NET_ReleaseURLRecord(r);
}

}  // namespace

// Sends a short text without a composition window. The result tells how the load started; a later
// failure reaches the user through SimpleMailDone. Lines in extraHeaders must each end in "\n",
// because the "\n" added after them is the blank line before the body.
int NET_SendSimpleMail(ViewContext* context, const char* to, const char* subject, const char* extraHeaders,
                       const char* body) {
  int charset = I18N_MailCharsetFor(context ? FE_DocCharsetOf(context) : 0);
  char* encodedTo = I18N_EncodeHeaderWords(to ? to : "", charset, false);
  char* encodedSubject = I18N_EncodeHeaderWords(subject ? subject : "", charset, false);
  const char* t = encodedTo ? encodedTo : (to ? to : "");
  const char* s = encodedSubject ? encodedSubject : (subject ? subject : "");
  std::string address = std::string("mailto:") + t;
  URLRecord* r = NET_AllocURLRecord(address.c_str(), 0);
  // Built before the encoded copies are freed, since t and s may point into them.
  std::string headers = std::string("To: ") + t + "\nSubject: " + s + "\n" + (extraHeaders ? extraHeaders : "") + "\n";
  free(encodedTo);
  free(encodedSubject);
  if (!r) return kErrMemory;
  r->postHeaders = strdup(headers.c_str());
  r->postData = strdup(body ? body : "");
  if (!r->postHeaders || !r->postData) {
    NET_ReleaseURLRecord(r);
    return kErrMemory;
  }
  r->postDataLength = static_cast<int32_t>(strlen(r->postData));
  // Makes NET_SmtpLoad send the message; another method would open a composition window for the
  // address.
  r->method = URL_POST;
  r->mailFlag = 1;
  return NET_BeginURLLoad(r, FO_PRESENT, context, SimpleMailDone);
}

namespace {
int ModuleLoad(ConnectionEntry* e) { return NET_SmtpLoad(e); }
int ModuleProcess(ConnectionEntry* e) { return NET_ProcessSmtp(e); }
void ModuleInterrupt(ConnectionEntry* e, bool) { NET_InterruptSmtp(e); }
const NetProtocolModule kSmtpModule = {ModuleLoad, ModuleProcess, ModuleInterrupt, NET_CleanupSmtp};
}  // namespace

void NET_RegisterSmtpModule() { NET_SetProtocolModule(URL_MAILTO, &kSmtpModule); }
