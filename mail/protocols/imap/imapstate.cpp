// The IMAP server state: reads one command's answer up to its tagged
// completion and interprets every line of it. Runs on the connection's
// thread; reports go to the connection, which posts what the main thread
// must see.
#include "mail/protocols/imap/imapstate.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "mail/protocols/imap/imapconn.h"
#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapnamespace.h"
#include "mail/protocols/imap/imapshell.h"
#include "mail/protocols/imap/imapurl.h"
#include "runtime/xp_msg.h"

namespace {

// A null token answers false in all four of these helpers. Is wants the whole word, so a response
// code such as "READ-ONLY]" is compared with its bracket still on; the prefix tests let a glued
// ending through, so "\Seen)" still counts as "\Seen".
bool Is(const char* token, const char* word) { return token && strcasecmp(token, word) == 0; }
bool Starts(const char* token, const char* prefix) { return token && strncasecmp(token, prefix, strlen(prefix)) == 0; }
bool StartsExact(const char* token, const char* prefix) { return token && strncmp(token, prefix, strlen(prefix)) == 0; }
bool Holds(const char* token, const char* part) { return token && strcasestr(token, part) != nullptr; }

std::string Upper(std::string s) {
  // toupper takes the value of an unsigned char, so the cast keeps 8-bit mailbox bytes from
  // reaching it as negative numbers.
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// The path is C-allocated and the spec comes from new, so the two are released differently. Null
// is accepted.
void IMAP_FreeMailboxSpec(ImapMailboxSpec* spec) {
  if (!spec) return;
  free(spec->path);
  delete spec;
}

TImapServerState::TImapServerState(TIMAP4BlockingConnection& connection) : connection_(connection) {}

TImapServerState::~TImapServerState() { SetBodyShell(nullptr); }

// The new reference is taken before the old one is dropped, so setting the shell that is already
// held cannot free it in between. Null just gives up the current shell.
void TImapServerState::SetBodyShell(TIMAPBodyShell* shell) {
  if (shell) shell->AddRef();
  if (bodyShell_) bodyShell_->Release();
  bodyShell_ = shell;
}

// True when message content is a download of its own, which ParseMessageContent then opens and
// closes as a stream. While a shell is held that did not fall back to a whole fetch, content
// arrives as pieces of that shell and must not open or close a stream.
bool TImapServerState::FramesOwnDownload() const { return !bodyShell_ || bodyShell_->FellBackToWholeFetch(); }

// Runs with a shell set and not yet generating. The local pointer is not counted: bodyShell_ keeps
// the shell alive through Generate, so SetBodyShell must not be called until generation ends. The
// IsGenerating checks in ParseBodyStructure, OnCommandSucceeded and OnCommandFailed keep to that
// when a command completes in the meantime.
void TImapServerState::GenerateBodyShell() {
  TIMAPBodyShell* shell = bodyShell_;
  TSkeinwalkImapConnection* c = connection_.AsSkeinwalkConnection();
  TIMAPUrl* url = c ? connection_.CurrentUrl() : nullptr;
  char* part = url ? url->SectionCopy() : nullptr;
  ++shellsGenerated_;
  shell->Generate(part);
  free(part);
  // A shell whose generation was interrupted is not offered to the cache. A pseudo-interruption is
  // used up here: the flag is cleared so that the next work on this connection does not start out
  // interrupted.
  if (!connection_.PseudoInterrupted() && !connection_.DeathRequested()) {
    if (shell->IsValid() && !shell->IsInCache()) IMAP_HostInfoCacheShell(connection_.HostName(), shell);
  } else {
    connection_.SetPseudoInterrupted(false);
  }
  // The cache holds its own reference; ours goes.
  SetBodyShell(nullptr);
}

// A failed command stops further work even while the connection is still up; OnCommandSucceeded
// and ParseNamespace ask this before they go on.
bool TImapServerState::CanContinue() {
  if (commandFailed_ || connection_.DeathRequested()) return false;
  return TIMAPGenericParser::CanContinue();
}

// A line counts only when the connection status is above zero and no death was requested. On
// failure the line is freed and nulled here, so the caller gets false and no dangling pointer. The
// user is alerted only if the connection was not being shut down anyway.
bool TImapServerState::ReadNextLine(char** line) {
  *line = connection_.ReadLine();
  bool good = !connection_.DeathRequested() && connection_.ReadConnectionStatus() > 0;
  if (!good && !connection_.DeathRequested()) connection_.AlertUserById(-220);
  if (!good) {
    free(*line);
    *line = nullptr;
    return false;
  }
  return true;
}

void TImapServerState::OnOutOfMemory() {
  connection_.AlertUser(XP_GetBuiltinString(kMsgOutOfMemoryAlert));
  TIMAPGenericParser::OnOutOfMemory();
}

// Takes the command as it was sent, because the tag and the command word decide how the answer is
// read. PrepareForCommand sets up per-command state, the loop handles untagged lines,
// HandleCompletion judges the tagged one, and a success or failure hook follows. The hooks may
// send further commands, whose answers are parsed by this same object.
void TImapServerState::ParseServerResponse(const char* commandText) {
  SetConnected(true);
  SetSyntaxError(false);
  ResetForCommand();
  expectedCompletions_ = 1;
  if (connection_.DeathRequested()) return;
  std::string text = commandText ? commandText : "";
  size_t tagEnd = text.find_first_of(" \r\n");
  commandTag_ = text.substr(0, tagEnd);
  std::string word;
  if (tagEnd != std::string::npos) {
    size_t start = text.find_first_not_of(' ', tagEnd);
    if (start != std::string::npos) {
      size_t end = text.find_first_of(" \r\n", start);
      word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
  }
  // A UID command acts as the command it wraps.
  std::string effective = Upper(word);
  // With "12 UID FETCH 5 (FLAGS)" the tag is "12" and word is "UID"; the search starts at the
  // second space and makes effective "FETCH". The completion hooks then treat it like a plain
  // FETCH.
  if (effective == "UID") {
    size_t start = text.find_first_not_of(' ', text.find(' ', text.find(' ') + 1));
    if (start != std::string::npos) {
      size_t end = text.find_first_of(" \r\n", start);
      effective = Upper(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    }
  }
  // The word as sent is passed, not the effective one, since the message set sits one word further
  // along in a UID command and PrepareForCommand has to know that.
  if (!word.empty() && IsConnected()) PrepareForCommand(Upper(word), text);
  if (!IsConnected()) return;
  SetSyntaxError(false);
  ResetTokenizer();
  int32_t received = 0;
  do {
    NextToken();
    while (IsConnected() && strcmp(CurrentToken(), "*") == 0) HandleUntagged();
    // A "+" asks for more input and brings no tagged line yet, so it counts as every completion at
    // once and ends the loop. Otherwise completions before the last are handled inside the loop,
    // and the last one is left as the current token for HandleCompletion.
    if (CurrentToken()[0] == '+') received = expectedCompletions_;
    else ++received;
    if (received < expectedCompletions_) {
      HandleTagged();
      // More answers follow, so the mark is taken back. With it still set, an untagged NO would
      // count as a failed command and EndResponse would not read on.
      tagged_ = false;
    }
  } while (IsConnected() && received < expectedCompletions_);
  // The command is not finished, so neither completion hook runs; the caller sees
  // waitingForContinuation_ and sends the rest.
  if (IsConnected() && CurrentToken()[0] == '+') {
    waitingForContinuation_ = true;
    return;
  }
  if (IsConnected()) HandleCompletion();
  // A NO or BAD runs the failure hook even if the connection has gone since. A connection lost
  // without such an answer runs neither hook, so imapState_ stays as HandleBye or the last command
  // left it.
  if (IsConnected() && !commandFailed_) {
    OnCommandSucceeded(effective);
  } else if (commandFailed_) {
    OnCommandFailed(effective);
    if (reportFailures_) connection_.AlertUserServerResponse(CurrentLine() ? CurrentLine() : "");
  }
}

void TImapServerState::PrepareForCommand(const std::string& word, const std::string& text) {
  singleMessageFetch_ = false;
  waitingForContinuation_ = false;
  if (word == "SEARCH") searchResults_.ClearSequence();
  if (word == "SELECT") {
    size_t q = text.find('"');
    if (q != std::string::npos) {
      std::string name;
      // A backslash takes the next character literally, so a quote inside the name does not end
      // it: "a\"b" gives a"b.
      for (size_t i = q + 1; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
          name += text[++i];
          continue;
        }
        if (text[i] == '"') break;
        name += text[i];
      }
      selectedMailbox_ = name;
    }
  }
  if (word == "UID") {
    // tag UID FETCH set ...: a set without "," or ":" is one message.
    std::vector<std::string> words;
    size_t i = 0;
    // Four words are enough: tag, UID, FETCH and the set. "7 UID FETCH 412 (FLAGS)" gives "412"
    // and singleMessageNumber_ 412, while "412:420" leaves singleMessageFetch_ false.
    // ReadLiteralContent shows download progress only for the single-message case.
    while (words.size() < 4 && i < text.size()) {
      size_t s = text.find_first_not_of(" \r\n", i);
      if (s == std::string::npos) break;
      size_t e = text.find_first_of(" \r\n", s);
      words.push_back(text.substr(s, e == std::string::npos ? std::string::npos : e - s));
      i = e == std::string::npos ? text.size() : e;
    }
    if (words.size() >= 4 && Upper(words[2]) == "FETCH" && words[3].find_first_of(",:") == std::string::npos) {
      singleMessageFetch_ = true;
      singleMessageNumber_ = static_cast<uint32_t>(strtoul(words[3].c_str(), nullptr, 10));
    }
  }
}

// Once the untagged lines are used up, the next line must carry this command's tag. Any other
// first token means the two sides have lost step, and the line is treated like a BYE.
void TImapServerState::HandleCompletion() {
  if (!IsConnected()) return;
  if (commandTag_ == CurrentToken()) HandleTagged();
  else HandleFatal();
}

void TImapServerState::HandleTagged() {
  NextToken();
  if (!IsConnected()) return;
  // Must be set before the condition is parsed: only a tagged NO or BAD fails the command, an
  // untagged one is just a warning. EndResponse needs it too, so that it does not wait for a line
  // that is not coming.
  tagged_ = true;
  ParseResponseCondition();
  EndResponse();
}

void TImapServerState::HandleFatal() {
  NextToken();
  if (!IsConnected()) return;
  HandleBye();
  EndResponse();
}

// Marking the connection as gone stops the token loops, which test IsConnected. State 0 is the one
// LOGOUT leaves behind. The rest of the line is skipped so that EndResponse finds the line used
// up.
void TImapServerState::HandleBye() {
  SetConnected(false);
  imapState_ = 0;
  SkipRestOfLine();
}

void TImapServerState::ParseResponseCondition() {
  if ((Is(CurrentToken(), "NO") || Is(CurrentToken(), "BAD")) && tagged_) commandFailed_ = true;
  NextToken();
  if (IsConnected()) ParseResponseText();
}

void TImapServerState::ParseResponseText() {
  if (CurrentToken()[0] == '[') ParseResponseCode();
  SkipText();
}

// The bracket may stand alone or be glued to the word, so "[UIDVALIDITY" becomes "UIDVALIDITY". A
// code without arguments keeps its closing bracket and is compared with it; a code with arguments
// carries it on the last one, where strtoul stops by itself: "3857]" reads as 3857.
void TImapServerState::ParseResponseCode() {
  const char* t = CurrentToken();
  if (strlen(t) < 2) t = NextToken();
  else SetToken(t + 1);
  t = CurrentToken();
  if (Is(t, "ALERT]")) {
    int32_t at = -1;
    std::string rest;
    if (CurrentLine()) {
      // The alert is cut from the raw line because tokens would break it at the spaces; 6 is the
      // length of "ALERT]". After trimming, an empty text or a repeat of the last alert is not
      // shown, so a server that sends the same alert with each answer bothers the user once.
      const char* hit = strcasestr(CurrentLine(), "ALERT]");
      if (hit) {
        rest = hit + 6;
        at = 0;
      }
    }
    while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.pop_back();
    if (at == 0 && !rest.empty() && rest != lastAlert_) {
      connection_.AlertUser(rest.c_str());
      lastAlert_ = rest;
    }
    SkipRestOfLine();
    return;
  }
  if (Is(t, "CORVANIS]")) {
    SkipRestOfLine();
    return;
  }
  if (Is(t, "PERMANENTFLAGS")) {
    supportedUserFlags_ = 0;
    // Prefix matching copes with the glued ends of the list. In "(\Answered $MDNSent \*)]" the
    // first token loses its "(", and the last is matched together with its ")]". The resulting
    // user flags decide in ParseFlags whether a keyword on a message is believed.
    while (IsConnected() && !AtLineEnd()) {
      const char* f = NextToken();
      if (AtLineEnd()) break;
      if (*f == '(') ++f;
      if (StartsExact(f, "$MDNSent")) supportedUserFlags_ |= kImapSupportsMdnSent;
      else if (StartsExact(f, "$Forwarded")) supportedUserFlags_ |= kImapSupportsForwarded;
      else if (Starts(f, "\\Seen")) permanentSystemFlags_ |= kImapSeen;
      else if (Starts(f, "\\Answered")) permanentSystemFlags_ |= kImapAnswered;
      else if (Starts(f, "\\Flagged")) permanentSystemFlags_ |= kImapFlagged;
      else if (Starts(f, "\\Deleted")) permanentSystemFlags_ |= kImapDeleted;
      else if (Starts(f, "\\Draft")) permanentSystemFlags_ |= kImapDraft;
      else if (StartsExact(f, "\\*)]")) supportedUserFlags_ |= 0xE000;
    }
    if (flagState_) flagState_->AddSupportedUserFlags(supportedUserFlags_);
    return;
  }
  if (Is(t, "READ-ONLY]")) {
    readOnly_ = true;
  } else if (Is(t, "READ-WRITE]")) {
    readOnly_ = false;
  } else if (Is(t, "PARSE]") || Is(t, "TRYCREATE]")) {
  } else if (Is(t, "UIDVALIDITY")) {
    // UIDs can be compared only under one UIDVALIDITY, so the highest UID seen starts over with
    // it.
    uidValidity_ = static_cast<uint32_t>(strtoul(NextToken(), nullptr, 10));
    highestUid_ = 0;
  } else if (Is(t, "UNSEEN")) {
    unseen_ = static_cast<uint32_t>(strtoul(NextToken(), nullptr, 10));
  } else if (Is(t, "APPENDUID")) {
    // The arguments come in a fixed order, validity first and then the new message's UID:
    // "[APPENDUID 38505 3955]" sets uidValidity_ to 38505 and both currentUid_ and appendUid_ to
    // 3955.
    uidValidity_ = static_cast<uint32_t>(strtoul(NextToken(), nullptr, 10));
    highestUid_ = 0;
    currentUid_ = static_cast<uint32_t>(strtoul(NextToken(), nullptr, 10));
    appendUid_ = currentUid_;
  } else {
    while (IsConnected() && !AtLineEnd() && !strchr(CurrentToken(), ']')) NextToken();
  }
  if (!AtLineEnd()) NextToken();
}

// Called with "*" as the current token. The first letter picks a group and the whole word decides
// within it; a word nobody knows is a syntax error. Each handler must use up its line, or
// EndResponse flags a syntax error.
void TImapServerState::HandleUntagged() {
  const char* t = NextToken();
  if (!IsConnected()) return;
  switch (toupper(static_cast<unsigned char>(t[0]))) {
    case 'A':
      if (Is(t, "ACL")) {
        ParseAcl();
      } else if (Is(t, "ACCOUNT-URL")) {
        NextToken();
        if (AtLineEnd()) {
          SetSyntaxError(true);
          break;
        }
        char* url = ReadAstring();
        manageAccountUrl_ = url ? url : "";
        free(url);
        NextToken();
      } else {
        SetSyntaxError(true);
      }
      break;
    case 'B':
      if (Is(t, "BAD")) ParseResponseCondition();
      else if (Is(t, "BYE")) HandleBye();
      else SetSyntaxError(true);
      break;
    case 'O':
      if (Starts(t, "OK")) ParseResponseCondition();
      else SetSyntaxError(true);
      break;
    case 'N':
      if (Starts(t, "NO") && !Is(t, "NAMESPACE")) ParseResponseCondition();
      else if (Is(t, "NAMESPACE")) ParseNamespace();
      else SetSyntaxError(true);
      break;
    case 'C':
      if (Is(t, "CAPABILITY")) ParseCapability();
      else SetSyntaxError(true);
      break;
    case 'F':
    case 'L':
    case 'S':
      if (Is(t, "FLAGS") || Is(t, "LIST") || Is(t, "LSUB") || Is(t, "SEARCH")) HandleMailboxData();
      else if (Is(t, "STATUS")) ParseStatus();
      else SetSyntaxError(true);
      break;
    case 'M':
      if (Is(t, "MAILBOX")) HandleMailboxData();
      else if (Is(t, "MYRIGHTS")) ParseMyRights();
      else SetSyntaxError(true);
      break;
    case 'P':
      // Understood only as a response code; anything else left unread ends
      // the parse through EndResponse.
      if (Is(t, "PERMANENTFLAGS")) SetSyntaxError(true);
      else HandleMailboxData();
      break;
    case 'V':
      if (Is(t, "VERSION")) {
        NextToken();
        if (AtLineEnd()) {
          SetSyntaxError(true);
          break;
        }
        char* v = ReadAstring();
        serverVersion_ = v ? v : "";
        free(v);
        NextToken();
        versionThree_ = !serverVersion_.empty() && serverVersion_[0] == '3';
        SkipRestOfLine();
      } else {
        SetSyntaxError(true);
      }
      break;
    case 'X':
      if (Is(t, "XSERVERINFO")) ParseXServerInfo();
      else if (Is(t, "XMAILBOXINFO")) ParseXMailboxInfo();
      else SetSyntaxError(true);
      break;
    default:
      // Lines such as "* 23 EXISTS" put the message number or count before the word, so digits
      // lead to a second dispatch.
      if (IsAllDigits(t) && *t) HandleNumberedData();
      else SetSyntaxError(true);
  }
  if (IsConnected()) {
    // Flags go out before EndResponse, which moves on to the next line, while currentUid_ and
    // messageFlags_ still belong to the message just read.
    ReportPendingFlags();
    EndResponse();
  }
}

void TImapServerState::ParseStatus() {
  NextToken();  // the mailbox name
  // Move to the first "(" of the rest of the line.
  while (IsConnected() && !AtLineEnd() && CurrentToken()[0] != '(') NextToken();
  // With "(MESSAGES 231 UIDNEXT 44292)" the first token loses its "(", 231 goes to messageCount_
  // and 44292 to currentUid_; the ")" glued to the last number ends the loop. Here currentUid_
  // holds the next UID to be given out, not that of a message. An item outside the three known
  // ones makes the line a syntax error.
  while (IsConnected() && !AtLineEnd()) {
    const char* t = CurrentToken();
    if (*t == ')') {
      NextToken();
      break;
    }
    if (*t == '(') ++t;
    uint32_t* slot = nullptr;
    if (Is(t, "UIDNEXT")) slot = &currentUid_;
    else if (Is(t, "MESSAGES")) slot = &messageCount_;
    else if (Is(t, "UNSEEN")) slot = &unseen_;
    if (!slot) {
      SetSyntaxError(true);
      return;
    }
    const char* n = NextToken();
    *slot = static_cast<uint32_t>(strtoul(n, nullptr, 10));
    if (strchr(n, ')')) {
      NextToken();
      break;
    }
    NextToken();
  }
}

void TImapServerState::HandleMailboxData() {
  const char* t = CurrentToken();
  if (Is(t, "FLAGS") || Is(t, "MAILBOX")) {
    SkipRestOfLine();
  } else if (Is(t, "LIST") || Is(t, "LSUB")) {
    bool lsub = Is(t, "LSUB");
    NextToken();
    if (IsConnected()) ParseMailboxList(lsub);
  } else if (Is(t, "SEARCH")) {
    if (CurrentLine()) {
      // The raw line goes both to the collected results and to the connection, so hits can be
      // shown as they arrive; the tokens are not needed and are skipped.
      searchResults_.AddSearchLine(CurrentLine());
      connection_.ReportSearchHits(CurrentLine());
    }
    SkipRestOfLine();
  }
}

void TImapServerState::HandleNumberedData() {
  // Read before NextToken replaces the token. For FETCH the number is kept in fetchNumber_, from
  // which TakeUidFromTable finds the UID when the server did not send one.
  uint32_t number = static_cast<uint32_t>(strtoul(CurrentToken(), nullptr, 10));
  const char* t = NextToken();
  if (Is(t, "FETCH")) {
    fetchNumber_ = number;
    NextToken();
    ParseMessageAttributes();
  } else if (Is(t, "EXISTS")) {
    messageCount_ = number;
    NextToken();
  } else if (Is(t, "RECENT")) {
    recent_ = number;
    NextToken();
  } else if (Is(t, "EXPUNGE")) {
    // An expunge moves each later message down one sequence number, so the flag table has to
    // follow at once; later answers use the new numbers.
    if (flagState_) flagState_->ExpungeMessage(number);
    SkipRestOfLine();
  } else {
    HandleCopyOrStore();
  }
}

void TImapServerState::HandleCopyOrStore() {
  const char* t = CurrentToken();
  if (Is(t, "COPY")) {
    NextToken();
  } else if (Is(t, "STORE")) {
    NextToken();
    ParseMessageAttributes();
  } else {
    SetSyntaxError(true);
  }
}

// Reads a line such as * LIST (\Noselect) "/" "Work/Old". The new spec belongs to this method
// until ParseMailboxName takes it over; if the connection is lost before that, it is freed here.
void TImapServerState::ParseMailboxList(bool lsub) {
  auto* spec = new (std::nothrow) ImapMailboxSpec;
  if (!spec) {
    OnOutOfMemory();
    return;
  }
  spec->connection = connection_.AsSkeinwalkConnection();
  spec->fromLsub = lsub;
  spec->listRecord = 1;
  const char* t = CurrentToken();
  if (*t == '(') SetToken(++t);
  while (IsConnected() && !AtLineEnd()) {
    t = CurrentToken();
    if (Starts(t, "\\Marked")) spec->boxFlags |= kImapBoxMarked;
    else if (Starts(t, "\\Unmarked")) spec->boxFlags |= kImapBoxUnmarked;
    else if (Starts(t, "\\Noinferiors")) spec->boxFlags |= kImapBoxNoInferiors;
    else if (Starts(t, "\\Noselect")) spec->boxFlags |= kImapBoxNoSelect;
    // The length and last character are taken before NextToken replaces the token. The word ending
    // in ")" closes the list; for an empty list "()" the ")" left after the opening parenthesis
    // does the same.
    size_t len = strlen(t);
    bool last = len == 0 || t[len - 1] == ')';
    NextToken();
    if (last) break;
  }
  t = CurrentToken();
  // The token still has its quotes, so "/" gives the character after the first one. A backslash is
  // sent escaped, and the character behind the escape is taken. NIL, for a flat name space,
  // becomes '|', which ParseMailboxName recognises for INBOX.
  if (*t == '"') spec->hierarchyDelimiter = t[1] == '\\' ? t[2] : t[1];
  else spec->hierarchyDelimiter = '|';
  NextToken();
  if (IsConnected()) {
    ParseMailboxName(spec);
  } else {
    IMAP_FreeMailboxSpec(spec);
  }
}

// Owns the spec from here: each early return frees it, and otherwise ReportDiscoveredMailbox
// receives it and it is not touched again. An unquoted inbox in any letter case is stored as
// "INBOX", since IMAP ignores case for that one name.
void TImapServerState::ParseMailboxName(ImapMailboxSpec* spec) {
  char* name = nullptr;
  if (Is(CurrentToken(), "INBOX")) {
    name = strdup("INBOX");
    NextToken();
  } else {
    name = ReadAstring();
    ClearLineEndAfterRestart();
    NextToken();
  }
  if (!name) {
    IMAP_FreeMailboxSpec(spec);
    if (!connection_.DeathRequested()) OnOutOfMemory();
    return;
  }
  const char* host = connection_.HostName();
  char delimiter = spec->hierarchyDelimiter;
  // An INBOX listed without a delimiter would record '|' for its namespace, so '/' is recorded
  // instead. The spec itself keeps '|'.
  char forHost = (strcasecmp(name, "INBOX") == 0 && delimiter == '|') ? '/' : delimiter;
  IMAP_HostInfoSetNamespaceDelimiter(host, name, forHost);
  // Looked up by the server's own name, before conversion, because namespace prefixes are kept in
  // the server's form. A mailbox outside every known namespace gets no ownership flag.
  ImapNamespaceEntry* ns = IMAP_HostInfoNamespaceForMailbox(host, name);
  if (ns) {
    if (ns->Kind() == kImapNamespacePersonal) spec->boxFlags |= kImapBoxPersonal;
    if (ns->Kind() == kImapNamespaceOtherUsers) spec->boxFlags |= kImapBoxOtherUser;
    if (ns->Kind() == kImapNamespacePublic) spec->boxFlags |= kImapBoxPublic;
  }
  spec->ns = ns;
  char* converted = connection_.ConvertMailboxName(name, false);
  free(name);
  if (!converted) {
    IMAP_FreeMailboxSpec(spec);
    if (!connection_.DeathRequested()) OnOutOfMemory();
    return;
  }
  TIMAPUrl* url = connection_.CurrentUrl();
  spec->path = url ? url->CanonicalPath(converted, delimiter) : IMAP_FromServerDelimiter(converted, delimiter);
  spec->hostName = url ? url->Host() : host;
  free(converted);
  connection_.ReportDiscoveredMailbox(spec);
  if (connection_.ReadConnectionStatus() < 0) SetConnected(false);
}

void TImapServerState::ParseCapability() {
  // Set before any word is read, so an answer without a single known word still differs from never
  // having asked.
  capabilities_ |= kImapCapabilitySeen;
  static const struct {
    const char* word;
    uint32_t bit;
  } kWords[] = {{"AUTH=LOGIN", kImapAuthLogin},
                {"X-CORVANIS", kImapXCorvanis},
                {"XSENDER", kImapXSender},
                {"IMAP4", kImapIMAP4},
                {"IMAP4rev1", kImapIMAP4rev1},
                {"X-NO-ATOMIC-RENAME", kImapNoHierarchyRename},
                {"X-NON-HIERARCHICAL-RENAME", kImapNoHierarchyRename},
                {"ACL", kImapAcl},
                {"NAMESPACE", kImapNamespace},
                {"MAILBOXDATA", kImapMailboxData},
                {"XSERVERINFO", kImapXServerInfo},
                {"AUTH=PLAIN", kImapAuthPlain},
                {"UIDPLUS", kImapUidPlus},
                {"LITERAL+", kImapLiteralPlus}};
  while (IsConnected() && !AtLineEnd()) {
    const char* t = NextToken();
    if (AtLineEnd()) break;
    bool known = false;
    for (const auto& w : kWords)
      if (Is(t, w.word)) {
        capabilities_ |= w.bit;
        known = true;
      }
    // Whole words are tried first, so "IMAP4" and "IMAP4rev1" have their own bits; some other
    // revision, such as "IMAP4rev2", falls through to the general one.
    if (!known && Starts(t, "IMAP4")) capabilities_ |= kImapIMAP4Other;
  }
  IMAP_HostInfoSetCapabilities(connection_.HostName(), capabilities_);
  SkipRestOfLine();
}

void TImapServerState::ParseXServerInfo() {
  while (IsConnected() && !AtLineEnd()) {
    const char* t = NextToken();
    std::string* slot = nullptr;
    if (strcmp(t, "MANAGEACCOUNTURL") == 0) slot = &manageAccountUrl_;
    if (strcmp(t, "MANAGELISTSURL") == 0) slot = &manageListsUrl_;
    if (strcmp(t, "MANAGEFILTERSURL") == 0) slot = &manageFiltersUrl_;
    if (!slot) continue;
    NextToken();
    char* value = ReadNString();
    *slot = value ? value : "";
    free(value);
    ClearLineEndAfterRestart();
  }
}

void TImapServerState::ParseXMailboxInfo() {
  NextToken();
  // The mailbox name is read only to get past it, as is the POSTURL value below; ReadAstring
  // allocates, so the result is freed at once.
  free(ReadAstring());
  ClearLineEndAfterRestart();
  while (IsConnected() && !AtLineEnd()) {
    const char* t = NextToken();
    if (strcmp(t, "MANAGEURL") == 0) {
      NextToken();
      char* value = ReadAstring();
      manageMailboxUrl_ = value ? value : "";
      free(value);
      ClearLineEndAfterRestart();
    } else if (strcmp(t, "POSTURL") == 0) {
      NextToken();
      free(ReadAstring());
      ClearLineEndAfterRestart();
    }
  }
}

void TImapServerState::ParseNamespace() {
  const char* host = connection_.HostName();
  static const int32_t kKinds[] = {kImapNamespacePersonal, kImapNamespaceOtherUsers, kImapNamespacePublic};
  // The groups come in a fixed order: personal, other users, public. In (("" "/")) NIL (("Public/"
  // "/")) the NIL means no other-users namespace, and "Public/" is still taken as public.
  for (int32_t kind : kKinds) {
    if (!CanContinue()) break;
    const char* t = NextToken();
    while (IsConnected() && AtLineEnd()) t = NextToken();
    if (!IsConnected()) break;
    if (Is(t, "NIL")) continue;
    if (*t != '(') {
      SetSyntaxError(true);
      break;
    }
    const char* inner = t + 1;  // past the group's "("
    while (IsConnected()) {
      if (*inner != '(') {
        SetSyntaxError(true);
        break;
      }
      const char* quote = strchr(inner, '"');
      // The opening parentheses are glued to the prefix, as in ((""; the offset sends the
      // tokenizer back to the quote itself, so ReadQuoted gets the whole prefix even if it holds
      // spaces. The offset has to be worked out before RestartAt changes the current token.
      int32_t base = TokenOffset();
      if (!quote || base < 0) {
        SetSyntaxError(true);
        break;
      }
      RestartAt(base + static_cast<int32_t>(quote - CurrentToken()));
      NextToken();
      char* prefix = ReadQuoted();
      if (!prefix) break;
      const char* d = NextToken();
      char delimiter = 0;
      if (*d == '"') {
        delimiter = d[1] == '\\' ? d[2] : d[1];
      } else if (!Starts(d, "NIL")) {
        free(prefix);
        SetSyntaxError(true);
        break;
      }
      IMAP_HostInfoAddServerNamespace(host, new ImapNamespaceEntry(kind, prefix, delimiter, false));
      free(prefix);
      // Anything after the delimiter in this entry is passed over. What follows is ")" when the
      // group ends or "(" when another prefix of the same kind comes.
      SkipPastGroupEnd();
      const char* after = CurrentToken();
      if (*after == ')') {
        break;
      }
      if (*after != '(') {
        SetSyntaxError(true);
        break;
      }
      inner = after;
    }
    if (SyntaxErrorFound()) break;
  }
  // All or nothing: after a syntax error, a lost connection or a failed commit, the entries added
  // so far are cleared, so half a list is not left behind for the host.
  if (IsConnected() && !SyntaxErrorFound() && connection_.CommitNamespacesForHost(host)) {
  } else {
    IMAP_HostInfoClearServerNamespaces(host);
  }
  SkipRestOfLine();
}

void TImapServerState::ParseMyRights() {
  NextToken();
  if (AtLineEnd()) {
    SetSyntaxError(true);
    return;
  }
  char* mailbox = ReadAstring();
  NextToken();
  char* rights = ReadAstring();
  if (!mailbox || !rights) {
    free(mailbox);
    free(rights);
    OnOutOfMemory();
    return;
  }
  // MYRIGHTS names no user because it is about the one logged in; the null user says so, where
  // ParseAcl passes a name.
  connection_.AddFolderRights(mailbox, nullptr, rights);
  free(mailbox);
  free(rights);
  NextToken();
}

void TImapServerState::ParseAcl() {
  NextToken();
  char* mailbox = ReadAstring();
  if (!mailbox) {
    OnOutOfMemory();
    return;
  }
  NextToken();
  // The rest of the line is pairs of user and rights. A user at the line's end without rights is
  // dropped, and both strings are freed each time round.
  while (IsConnected() && !AtLineEnd()) {
    char* user = ReadAstring();
    NextToken();
    char* rights = AtLineEnd() ? nullptr : ReadAstring();
    if (user && rights) connection_.AddFolderRights(mailbox, user, rights);
    free(user);
    free(rights);
    if (!AtLineEnd()) NextToken();
  }
  free(mailbox);
}

void TImapServerState::ReportPendingFlags() {
  // Flags without a known UID cannot be assigned to a message and are not reported. The mark is
  // cleared first, so one set of flags is reported once.
  if (flagsPending_ && currentUid_ != 0) {
    flagsPending_ = false;
    connection_.ReportMessageFlags(messageFlags_, currentUid_);
  }
}

// Text left on the line is a syntax error. After an untagged line the next one is read; after a
// tagged success the tokenizer is only reset, since reading on would wait for a line the server
// does not owe. After a failure nothing moves, so ParseServerResponse can still show the failing
// line to the user.
void TImapServerState::EndResponse() {
  if (!AtLineEnd()) {
    SetSyntaxError(true);
    return;
  }
  if (!tagged_ && !commandFailed_) {
    NextToken();
  } else if (tagged_ && !commandFailed_) {
    ResetTokenizer();
  }
}

void TImapServerState::OnCommandSucceeded(const std::string& word) {
  // The states are 0 for not logged in, 1 for logged in and 2 for a mailbox selected.
  if (word == "LOGIN" || word == "AUTHENTICATE") imapState_ = 1;
  else if (word == "LOGOUT") imapState_ = 0;
  else if (word == "SELECT" || word == "EXAMINE") imapState_ = 2;
  else if (word == "CLOSE") imapState_ = 1;
  else if (word == "FETCH" && !zeroSizeUids_.empty()) {
    std::string uids;
    // The list is emptied before Store and Expunge, so a FETCH that completes during those calls
    // does not find the same messages again. They must be flagged before the expunge, which is
    // skipped if the store did not go through.
    uids.swap(zeroSizeUids_);
    connection_.Store(uids.c_str(), "+Flags (\\Deleted)", true);
    if (CanContinue()) connection_.Expunge();
  }
  if (bodyShell_ && !bodyShell_->IsGenerating()) GenerateBodyShell();
}

void TImapServerState::OnCommandFailed(const std::string& word) {
  if (word == "LOGIN" || word == "AUTHENTICATE" || word == "LOGOUT") imapState_ = 0;
  else if (word == "SELECT" || word == "EXAMINE" || word == "CLOSE") imapState_ = 1;
  // A shell waiting for its structure is given up with the command. One that is generating stays,
  // because GenerateBodyShell is still using it and lets it go itself.
  if (bodyShell_ && !bodyShell_->IsGenerating()) SetBodyShell(nullptr);
}

// Hands the caller a new spec filled from the last counters, or null after an out-of-memory
// report. A null mailbox means the selected one. Where the namespace is unknown or has no
// delimiter, '/' is used.
ImapMailboxSpec* TImapServerState::NewMailboxStatus(const char* mailbox) {
  auto* spec = new (std::nothrow) ImapMailboxSpec;
  if (!spec) {
    OnOutOfMemory();
    return nullptr;
  }
  const char* name = mailbox ? mailbox : SelectedMailbox();
  spec->uidValidity = uidValidity_;
  spec->messageCount = messageCount_;
  spec->unseen = unseen_;
  spec->recent = recent_;
  spec->statusRecord = 1;
  spec->flagState = flagState_;
  spec->connection = connection_.AsSkeinwalkConnection();
  ImapNamespaceEntry* ns = name ? IMAP_HostInfoNamespaceForMailbox(connection_.HostName(), name) : nullptr;
  spec->hierarchyDelimiter = ns && ns->Delimiter() ? ns->Delimiter() : '/';
  if (name) {
    char* converted = connection_.ConvertMailboxName(name, false);
    TIMAPUrl* url = connection_.CurrentUrl();
    if (converted)
      spec->path = url ? url->CanonicalPath(converted, spec->hierarchyDelimiter)
                       : IMAP_FromServerDelimiter(converted, spec->hierarchyDelimiter);
    free(converted);
    spec->hostName = url ? url->Host() : connection_.HostName();
  }
  return spec;
}

// ---- FETCH answers ----------------------------------------------------------

bool TImapServerState::TakeNumber(const char* token, uint32_t* value) {
  *value = static_cast<uint32_t>(strtoul(token, nullptr, 10));
  // The last number in a list has the closing parenthesis glued on. "823)" gives 823 and leaves
  // ")" as the token, so the attribute loop sees its end; a plain "823" moves on to the next
  // token.
  size_t len = strlen(token);
  if (len > 0 && token[len - 1] == ')') {
    SetToken(token + len - 1);
    return true;
  }
  NextToken();
  return false;
}

// A header-field list runs to the token that ends the section ("]").
void TImapServerState::SkipToSectionEnd() {
  while (IsConnected() && !AtLineEnd()) {
    const char* s = CurrentToken();
    size_t n = strlen(s);
    // Stops on the closing token without passing it, so the caller takes one more step to reach
    // the content.
    if (n && s[n - 1] == ']') break;
    NextToken();
  }
}

void TImapServerState::TakeUidFromTable() {
  // A UID sent earlier in the same answer wins. Sequence numbers count from 1 and table rows from
  // 0, so message 1 is looked up in row 0.
  if (currentUid_ == 0 && flagState_ && fetchNumber_ > 0)
    currentUid_ = flagState_->UidAt(static_cast<int32_t>(fetchNumber_) - 1);
  if (currentUid_ == 0xFFFFFFFFu) currentUid_ = 0;
}

// Entered on the "(" of one message's attribute list, in whatever order the server chose. The UID
// starts at 0 so that one from the previous message cannot be used for this one. Each branch must
// leave the token on the next attribute name or on the closing ")".
void TImapServerState::ParseMessageAttributes() {
  currentUid_ = 0;
  flagsPending_ = false;
  connection_.IncrementProgress();
  const char* t = CurrentToken();
  if (*t != '(') {
    SetSyntaxError(true);
    return;
  }
  SetToken(t + 1);
  if (!*CurrentToken()) NextToken();
  while (IsConnected() && CurrentToken()[0] != ')') {
    t = CurrentToken();
    if (Is(t, "FLAGS")) {
      TakeUidFromTable();
      NextToken();
      ParseFlags();
      const char* close = CurrentToken();
      // ParseFlags stops on its own closing parenthesis. In (UID 530 FLAGS (\Seen)) that token is
      // "))", and dropping one leaves the ")" that ends this list; in (FLAGS (\Seen) UID 530) it
      // is a lone ")", and the next token is UID.
      if (close[0] == ')' && close[1] == ')') {
        SetToken(close + 1);
      } else {
        NextToken();
      }
    } else if (Is(t, "UID")) {
      uint32_t uid = 0;
      TakeNumber(NextToken(), &uid);
      currentUid_ = uid;
      if (uid > highestUid_) highestUid_ = uid;
    } else if (Is(t, "RFC822.SIZE")) {
      uint32_t size = 0;
      TakeNumber(NextToken(), &size);
      messageSize_ = size;
      // Empty messages are collected as a list such as "12,15", which OnCommandSucceeded marks
      // deleted once the FETCH is complete. This needs the UID to have come before the size.
      if (size == 0 && currentUid_ != 0) {
        if (!zeroSizeUids_.empty()) zeroSizeUids_ += ',';
        zeroSizeUids_ += std::to_string(currentUid_);
      }
    } else if (Is(t, "RFC822") || Is(t, "RFC822.HEADER") || Is(t, "RFC822.TEXT") || Starts(t, "BODY[HEADER") ||
               Starts(t, "BODY[]") || (Starts(t, "BODY[") && Holds(t, "HEADER"))) {
      TakeUidFromTable();
      if (Is(t, "RFC822.HEADER") || Is(t, "BODY[HEADER]")) {
        NextToken();
        downloadingHeaders_ = true;
        ParseHeaderItem(nullptr);
      } else if (Starts(t, "BODY[HEADER.FIELDS")) {
        downloadingHeaders_ = true;
        SkipToSectionEnd();
        NextToken();
        ParseHeaderItem(nullptr);
      } else if (Holds(t, "HEADER")) {
        const char* header = strcasestr(t, "HEADER");
        if (header == t + 5) {
          SetSyntaxError(true);
          break;
        }
        // "BODY[" is 5 characters, so "BODY[2.1.HEADER]" gives "2.1." and, without the dot, "2.1".
        // The part is copied now because the calls below replace the token it points into.
        std::string part(t + 5, static_cast<size_t>(header - t - 5));
        if (!part.empty() && part.back() == '.') part.pop_back();
        if (Holds(t, "FIELDS")) SkipToSectionEnd();
        NextToken();
        downloadingHeaders_ = true;
        ParseHeaderItem(part.c_str());
      } else {
        downloadingHeaders_ = false;
        bool chunked = false;
        uint32_t origin = 0;
        if (Starts(t, "BODY[]<")) {
          chunked = true;
          // The offset starts behind the 7 characters of "BODY[]<", so "BODY[]<20480>" gives
          // origin 20480.
          origin = static_cast<uint32_t>(strtoul(t + 7, nullptr, 10));
        }
        NextToken();
        ParseMessageContent(chunked, origin, "message/rfc822");
      }
    } else if (Is(t, "XSENDER")) {
      sender_.clear();
      NextToken();
      if (AtLineEnd()) {
        SetSyntaxError(true);
        break;
      }
      char* s = ReadAstring();
      sender_ = s ? s : "";
      free(s);
      size_t n = sender_.size();
      if (n && sender_[n - 1] == ')') {
        // An atom glued to the list's end.
        sender_.pop_back();
        SetToken(CurrentToken() + strlen(CurrentToken()) - 1);
      } else {
        NextToken();
      }
    } else if (Is(t, "BODY") || Is(t, "ENVELOPE") || Is(t, "INTERNALDATE")) {
      SkipRestOfLine();
      break;
    } else if (Is(t, "BODYSTRUCTURE")) {
      // The UID has to be settled first, because the shell is built with it and cached under it.
      TakeUidFromTable();
      ParseBodyStructure();
    } else if (Starts(t, "BODY[")) {
      downloadingHeaders_ = false;
      ParseBodySection();
    } else {
      SetSyntaxError(true);
      break;
    }
    if (SyntaxErrorFound() || AtLineEnd()) break;
  }
  if (IsConnected()) {
    // Done after the whole list, since the UID may follow the flags in the answer.
    if (currentUid_ != 0 && flagsPending_ && flagState_) {
      if (!flagState_->AddUidFlags(currentUid_, messageFlags_)) OnOutOfMemory();
    }
    // Still pending: the end of the response reports them to the folder.
    if (!SyntaxErrorFound() && !AtLineEnd()) NextToken();
  }
}

void TImapServerState::ParseFlags() {
  uint16_t word = 0;
  const char* t = CurrentToken();
  if (*t == '(') {
    SetToken(t + 1);
    if (!*CurrentToken()) NextToken();
  }
  while (IsConnected() && !AtLineEnd()) {
    t = CurrentToken();
    if (*t == ')') break;
    if (*t == '\\') {
      if (Starts(t, "\\Answered")) word |= kImapAnswered;
      else if (Starts(t, "\\Deleted")) word |= kImapDeleted;
      else if (Starts(t, "\\Draft")) word |= kImapDraft;
      else if (Starts(t, "\\Flagged")) word |= kImapFlagged;
      else if (Starts(t, "\\Recent")) word |= kImapRecent;
      else if (Starts(t, "\\Seen")) word |= kImapSeen;
    } else if (*t == '$') {
      // A keyword counts only if PERMANENTFLAGS said the folder keeps it, or keeps any keyword at
      // all.
      if (StartsExact(t, "$Forwarded") && (supportedUserFlags_ & (kImapSupportsForwarded | kImapSupportsAnyKeyword)))
        word |= kImapForwarded;
      if (StartsExact(t, "$MDNSent") && (supportedUserFlags_ & (kImapSupportsMdnSent | kImapSupportsAnyKeyword)))
        word |= kImapMdnSent;
    }
    const char* close = strchr(t, ')');
    if (close) {
      // Leaves the token at the first ")", so "\Seen))" becomes "))" and the caller can tell
      // whether the attribute list ends there too.
      SetToken(close);
      break;
    }
    NextToken();
  }
  // Set for an empty list as well: "()" means that the message has no flags, which is news the
  // folder must get.
  flagsPending_ = true;
  messageFlags_ = word;
}

void TImapServerState::ParseBodyStructure() {
  NextToken();
  if (CurrentToken()[0] != '(') {
    SetSyntaxError(true);
    return;
  }
  char* text = ReadParenGroup();
  if (IsConnected() && !text && !SyntaxErrorFound()) {
    OnOutOfMemory();
    return;
  }
  if (!text) return;
  // A shell being generated keeps generating; a second structure in one
  // command replaces the first.
  if (!bodyShell_ || !bodyShell_->IsGenerating()) {
    TSkeinwalkImapConnection* c = connection_.AsSkeinwalkConnection();
    // The group text stays this method's own and is freed at the end whether or not a shell was
    // made. Without a Skeinwalk connection the content state is fixed at 2 instead of being left
    // to the preference.
    auto* shell = new (std::nothrow) TIMAPBodyShell(c, text, currentUid_, SelectedMailbox(), c ? 0 : 2);
    if (shell) {
      SetBodyShell(shell);
      // A new shell starts with one reference and SetBodyShell adds its own; releasing the first
      // leaves bodyShell_ as the sole holder.
      shell->Release();
    } else {
      OnOutOfMemory();
    }
  }
  free(text);
}

void TImapServerState::ParseBodySection() {
  if (Holds(CurrentToken(), "MIME")) ParseMimeHeader();
  else ParseBodyPartContent();
}

void TImapServerState::ParseMimeHeader() {
  // The part number runs from "BODY[" to the dot before the first M.
  const char* t = CurrentToken();
  std::string part;
  if (strlen(t) > 5) {
    const char* m = strpbrk(t + 5, "Mm");
    if (m) part.assign(t + 5, static_cast<size_t>(m - t - 5));
  }
  if (!part.empty() && part.back() == '.') part.pop_back();
  NextToken();
  char* text = ReadAstring();
  ClearLineEndAfterRestart();
  NextToken();
  // The shell takes over the allocated text; without a shell it is freed here.
  if (bodyShell_) bodyShell_->TakeMimeHeader(part.c_str(), text);
  else free(text);
}

void TImapServerState::ParseBodyPartContent() {
  const char* t = CurrentToken();
  bool chunked = false;
  uint32_t origin = 0;
  if (const char* lt = strchr(t, '<')) {
    chunked = true;
    // In "BODY[2]<20480>" the number behind "<" is the offset of this chunk within the part;
    // without "<" the part comes in one piece.
    origin = static_cast<uint32_t>(strtoul(lt + 1, nullptr, 10));
  }
  NextToken();
  ParseMessageContent(chunked, origin, "message/rfc822");
}

// A null part means the message's own header block. With a shell the block is read into memory and
// handed over, to be written in its place when the shell is generated; without one it is streamed
// like any content.
void TImapServerState::ParseHeaderItem(const char* part) {
  if (!bodyShell_) {
    ParseMessageContent(false, 0, "message/rfc822");
    return;
  }
  char* text = ReadAstring();
  ClearLineEndAfterRestart();
  NextToken();
  bodyShell_->TakeHeaderBlock(text, part);
}

void TImapServerState::ParseMessageContent(bool chunked, uint32_t origin, const char* contentType) {
  // A message fetched in chunks shares one stream: the chunk with origin 0 opens it and the last
  // one closes it, so those in between do neither.
  if ((!chunked || origin == 0) && FramesOwnDownload()) connection_.OpenMessageStream(messageSize_, contentType);
  const char* t = CurrentToken();
  if (Is(t, "NIL")) {
    NextToken();
  } else if (*t == '"') {
    lastChunk_ = ReadQuotedContent(chunked, origin);
  } else {
    lastChunk_ = ReadLiteralContent(chunked, origin);
  }
  if (lastChunk_ && FramesOwnDownload()) {
    if (IsConnected()) connection_.CloseMessageStream();
    else connection_.AbandonMessageStream();
  }
}

bool TImapServerState::ReadQuotedContent(bool chunked, uint32_t origin) {
  char* s = ReadQuoted();
  if (s) {
    connection_.TakeMessageLine(s, false);
    free(s);
  }
  ClearLineEndAfterRestart();
  NextToken();
  return !chunked || origin + literalSize_ >= totalSize_;
}

bool TImapServerState::ReadLiteralContent(bool chunked, uint32_t origin) {
  uint32_t size = 0;
  if (!LiteralCount(CurrentToken(), &size)) {
    SetSyntaxError(true);
    return false;
  }
  literalSize_ = size;
  literalRead_ = 0;
  // Added in 64 bits so that a large origin cannot wrap around. With a total of 50000, a chunk of
  // 9040 at 40960 reaches 50000 and is the last.
  bool last = !chunked || static_cast<uint64_t>(literalSize_) + origin >= totalSize_;
  TIMAPUrl* url = connection_.CurrentUrl();
  // Tunnelled bytes do not pass through the line loop below, so no tunnel is started while a
  // carriage return is remembered, as only that loop can drop the doubled one. Whatever the tunnel
  // did not move is read by the loop.
  if (connection_.AsSkeinwalkConnection() && !crMemory_ && IMAP_TunnellingEnabled() &&
      IMAP_TunnellingThreshold() < static_cast<int32_t>(literalSize_) &&
      !(url && (url->Action() == kImapOnlineToOfflineCopy || url->Action() == kImapOnlineToOfflineMove))) {
    int32_t moved = connection_.StartTunnel(static_cast<int32_t>(literalSize_));
    if (moved > 0) literalRead_ = static_cast<uint32_t>(moved);
  }
  int32_t resumeAt = -1;
  while (IsConnected() && literalRead_ < literalSize_) {
    AdvanceToNextLine();
    if (!IsConnected() || !CurrentLine()) break;
    const char* line = CurrentLine();
    // If the previous line ended in a carriage return and this one begins with another, the second
    // is dropped. It is not counted as read, but resumeAt adds it back when it points into the raw
    // line.
    int32_t skip = (crMemory_ && line[0] == '\r') ? 1 : 0;
    line += skip;
    uint32_t length = static_cast<uint32_t>(strlen(line));
    literalRead_ += length;
    if (!downloadingHeaders_ && singleMessageFetch_) {
      connection_.ProgressById(15318);
      if (totalSize_ > 0)
        connection_.PercentProgress(nullptr, static_cast<int32_t>(100ull * (origin + literalRead_) / totalSize_));
    }
    if (literalRead_ > literalSize_) {
      // The line that ends the literal may carry the rest of the answer. With size 10, 6 read and
      // "abcd)" plus line end (7 characters), literalRead_ becomes 13, so 7 - 3 = 4 characters are
      // content and parsing resumes at the ")".
      uint32_t part = length - (literalRead_ - literalSize_);
      std::string piece(line, part);
      connection_.TakeMessageLine(piece.c_str(), !last);
      crMemory_ = part > 0 && piece.back() == '\r';
      resumeAt = skip + static_cast<int32_t>(part);
    } else {
      // The flag is true only where a chunk ends and another follows, since the line may then go
      // on in the next chunk.
      connection_.TakeMessageLine(line, !last && literalRead_ == literalSize_);
      crMemory_ = length > 0 && line[length - 1] == '\r';
    }
  }
  if (!IsConnected()) {
    // The remembered carriage return carries over from one chunk to the next, but must not outlive
    // a lost connection, or a later message could lose its first character.
    crMemory_ = false;
  } else {
    // When the literal ends exactly with its line, nothing is left to go back to, and the next
    // token comes from the following line.
    if (resumeAt >= 0) RestartAt(resumeAt);
    else SkipRestOfLine();
    NextToken();
  }
  return last;
}
