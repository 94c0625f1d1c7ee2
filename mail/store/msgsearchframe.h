// One search run: the frame holds the terms, one scope per searched folder,
// newsgroup, news host or directory server, one adapter per scope made at
// start, and the hits. Time-sliced searches advance one adapter step per
// poll of the "search-libmsg:" load (MSG_ProcessSearch); IMAP and XPAT
// searches run one server request per scope through the pane's URL queue.
//
// The store sits below the folder tree and the panes, so what a scope needs
// of its folder comes in a MSG_ScopeFolder the caller fills (the folder tree
// through MSG_SearchFolderHooks), and what the frame needs of its pane (line
// notices, loading a URL, running a URL queue, showing a hit) goes through
// MSG_SearchPaneOps, which the panes register. Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mail/store/msgsearch.h"
#include "mail/store/xpptrarray.h"
#include "mail/store/xpuint32array.h"

class MSG_SearchFrame;
class MSG_ScopeTerm;
class MSG_ResultElement;
class MailDB;
class MessageDB;
class NeoMessageHdr;
struct ViewContext;

enum : int32_t {
  scopeMailFolder = 0,
  scopeNewsgroup = 1,
  scopeLdapDirectory = 2,
  scopeOfflineNewsgroup = 3,
  scopeAllSearchableGroups = 4,
};

// What a scope knows of its folder.
struct MSG_ScopeFolder {
  void* folder = nullptr;  // the folder tree's node, not owned
  std::string name;        // FolderName, %XX escapes as the tree keeps them
  std::string path;        // the local mailbox file (mail), or the IMAP summary's folder path
  int charset = 0;
  uint32_t flags = 0;  // the tree's folder flags (0x1 newsgroup, 0x100 Trash, 0x1000 Inbox, 0x2000 IMAP)
  bool isImap = false;
  bool isNews = false;
  bool hostHasSearch = false;   // the news host knows the SEARCH extension
  bool hostHasProfile = false;  // and PROFILE
  bool isCategory = false;      // a category container group ("name.*" too)
  std::string hostPrefix;       // the news host's server URL prefix
  int32_t messageCount = 0;
  // IMAP: the server's host name, the folder's server path and delimiter.
  std::string imapHost;
  std::string imapPath;
  char imapDelimiter = '/';
  // News: the folder's news: URL (a group) or the host's prefix (a host).
  std::string newsUrl;
  std::string newsGroup;
};

// A directory server as the directory adapter needs it.
struct MSG_DirectoryServer {
  void* record = nullptr;  // the address book's server record, not owned
  std::string description;
  std::string host;
  int port = 389;
  bool secure = false;
  std::string searchBase;
  int32_t maxHits = 100;
  std::string bindDn;    // empty: anonymous
  std::string password;  // revealed only for the bind
  // The LDAP names of the directory attribute ids (0 cn, 1 givenname, 2 sn,
  // 3 mail, 4 telephonenumber, 5 o, 6 ou, 7 l, 8 street, 22..26 custom);
  // empty entries take those defaults. A name list may hold several names
  // separated by ",".
  std::vector<std::string> names;
  bool efficientWildcards = true;
  // The server filter template for operator 12, empty for none.
  std::string filterTemplate;
  bool filterRepeats = true;
};

class msg_SearchAdapter {
 public:
  msg_SearchAdapter(MSG_ScopeTerm* scope, MSG_SearchTermArray* terms) : scope_(scope), terms_(terms) {}
  virtual ~msg_SearchAdapter() = default;                                          // 0
  virtual int32_t ValidateTerms();                                                 // 1
  virtual int32_t Search() { return SearchError_ScopeDone; }                       // 2
  virtual int32_t SendUrl() { return SearchError_Success; }                        // 3
  virtual int32_t OpenResultElement(void* pane, MSG_ResultElement* result);        // 4
  virtual int32_t ModifyResultElement(MSG_ResultElement*, MSG_SearchTermValue*) {  // 5
    return SearchError_NotSupported;
  }
  virtual const char* GetEncoding() { return nullptr; }  // 6
  virtual void Abort();                                  // 7
  // An XPAT scope's finished URL turns its hits into results.
  virtual void UrlFinished() {}

  MSG_ScopeTerm* Scope() const { return scope_; }
  MSG_SearchTermArray* Terms() const { return terms_; }
  bool Aborted() const { return aborted_; }
  MSG_SearchFrame* Frame() const;
  // A result of a stored header: subject, sender, date, status, priority,
  // location, key and size; reRule 1 writes "Re: ", 2 "Re:".
  int32_t AddResultFromHeader(NeoMessageHdr* header, MessageDB* summary, int reRule, bool withSize);

 protected:
  MSG_ScopeTerm* scope_;
  MSG_SearchTermArray* terms_;
  bool aborted_ = false;
};

// A folder file read in large blocks, kept open across the messages of
// one scope's walk: a seek inside the block read last costs nothing.
class MSG_ScopeFile {
 public:
  MSG_ScopeFile() = default;
  ~MSG_ScopeFile() { Close(); }
  MSG_ScopeFile(const MSG_ScopeFile&) = delete;
  MSG_ScopeFile& operator=(const MSG_ScopeFile&) = delete;

  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  void Seek(uint64_t offset);
  // One line with its end (LF, CR, CRLF or LFCR), at most size - 2 bytes
  // before the end's second byte, NUL-terminated; its length, 0 at the end.
  int32_t ReadLine(char* buffer, int32_t size);

 private:
  bool Fill();

  int fd_ = -1;
  std::vector<char> block_;
  uint64_t blockStart_ = 0;  // file offset of block_[0]
  size_t pos_ = 0, end_ = 0;
};

class MSG_ScopeTerm : public msg_OpaqueObject {
 public:
  static constexpr uint32_t kStamp = MSG_SearchTag("ssco");
  MSG_ScopeTerm(MSG_SearchFrame* frame, int32_t kind, const MSG_ScopeFolder& folder);
  MSG_ScopeTerm(MSG_SearchFrame* frame, const MSG_DirectoryServer& server);
  ~MSG_ScopeTerm() override;
  MSG_ScopeTerm(const MSG_ScopeTerm&) = delete;
  MSG_ScopeTerm& operator=(const MSG_ScopeTerm&) = delete;
  uint32_t ExpectedStamp() const override { return kStamp; }

  int Charset() const { return folder.charset; }
  // The folder file a body handler reads, opened on first use; a search
  // walk keeps it open across messages (keepFile) and closes it at its end.
  MSG_ScopeFile* OpenFile();
  void CloseFile();
  // "Searching %s..."'s name.
  std::string Name() const;

  int32_t kind;
  MSG_ScopeFolder folder;
  MSG_DirectoryServer server;
  MSG_ScopeFile file;
  bool keepFile = false;
  msg_SearchAdapter* adapter = nullptr;
  MSG_SearchFrame* frame;
  bool useServer = true;
};

class MSG_ResultElement : public msg_OpaqueObject {
 public:
  static constexpr uint32_t kStamp = MSG_SearchTag("sres");
  explicit MSG_ResultElement(msg_SearchAdapter* adapter) : msg_OpaqueObject(kStamp), adapter(adapter) {}
  ~MSG_ResultElement() override;
  MSG_ResultElement(const MSG_ResultElement&) = delete;
  MSG_ResultElement& operator=(const MSG_ResultElement&) = delete;
  uint32_t ExpectedStamp() const override { return kStamp; }

  // Takes a copy of the value (3 without memory).
  int32_t AddValue(const MSG_SearchTermValue* value);
  int32_t AddString(int32_t attribute, const char* text);
  int32_t AddNumber(int32_t attribute, uint32_t number);
  const MSG_SearchTermValue* Find(int32_t attribute) const;
  // A copy the caller destroys; 5 when the result has none.
  int32_t GetValue(int32_t attribute, MSG_SearchTermValue* out) const;

  std::vector<MSG_SearchTermValue> values;
  msg_SearchAdapter* adapter;
};

// What the frame needs of the pane it runs in; the panes install these.
struct MSG_SearchPaneOps {
  // Line-change notices around an insert, removal or re-sort (kind 1
  // lines inserted or removed, 3 everything changed).
  void (*startingUpdate)(void* pane, int32_t kind, int32_t index, int32_t count) = nullptr;
  void (*endingUpdate)(void* pane, int32_t kind, int32_t index, int32_t count) = nullptr;
  // Loads an internal URL in the pane's window; false when refused.
  bool (*loadUrl)(void* pane, const char* url) = nullptr;
  // Runs the URLs one after another on the pane's URL queue, calling
  // MSG_SearchUrlFinished(frame, status) as each ends; false when refused.
  bool (*runUrlQueue)(void* pane, const std::vector<std::string>& urls, MSG_SearchFrame* frame) = nullptr;
  // Shows a mail or news hit in the pane: 1, or 22.
  int32_t (*openHit)(void* pane, ViewContext* context, MSG_ResultElement* result) = nullptr;
  // The folder's summary for hits reported by a server (IMAP UIDs, news
  // article numbers); the caller closes it.
  MessageDB* (*openServerSummary)(const MSG_ScopeFolder& folder) = nullptr;
  // Copy, move or delete keys of one folder (the frame groups hits by
  // folder): mode 0 copy, 1 move, 2 delete to Trash, 3 delete now. 0 or an
  // error.
  int32_t (*actOnKeys)(void* pane, void* folder, const XPUint32Array& keys, int mode, void* destination) = nullptr;
};
void MSG_SetSearchPaneOps(const MSG_SearchPaneOps& ops);
const MSG_SearchPaneOps& MSG_GetSearchPaneOps();

class MSG_SearchFrame : public msg_OpaqueObject {
 public:
  static constexpr uint32_t kStamp = MSG_SearchTag("sfrm");
  MSG_SearchFrame(void* pane, ViewContext* context);
  ~MSG_SearchFrame() override;
  MSG_SearchFrame(const MSG_SearchFrame&) = delete;
  MSG_SearchFrame& operator=(const MSG_SearchFrame&) = delete;
  uint32_t ExpectedStamp() const override { return kStamp; }

  // The valid frame of a context or a pane, else null.
  static MSG_SearchFrame* FromContext(ViewContext* context);
  static MSG_SearchFrame* FromPane(void* pane);

  int32_t AddTerm(int32_t attribute, int32_t op, const MSG_SearchTermValue* value, bool isAnd, const char* headerName);
  // Makes and appends a scope; 18 for a mail folder that is a directory
  // (nothing is added), 1 when an unsubscribed or unreadable folder is
  // skipped.
  int32_t AddScope(int32_t kind, const MSG_ScopeFolder& folder);
  int32_t AddDirectoryScope(const MSG_DirectoryServer& server);
  // Validates and starts: 26 without terms, 14 without scopes, an
  // adapter's refusal, else 1 (or -1 when the pane refuses the load).
  int32_t Start();
  // One step: -1 when finished, 0 to be called again.
  int32_t ProcessSearch();
  void Interrupt();
  // The URL queue tells that the current scope's URL ended.
  void UrlFinished(int32_t status);

  // The pane hears of the new result through its line notices; a pane
  // that keeps no results may take it back out then (DetachResult).
  int32_t AddResult(MSG_ResultElement* result);
  // Removes the result from the list without notices; the caller owns it.
  MSG_ResultElement* DetachResult(int i);
  int32_t ResultCount() const { return results_.Count(); }
  MSG_ResultElement* ResultAt(int i) const {
    return results_.IsValidIndex(i) ? static_cast<MSG_ResultElement*>(results_.Item(i)) : nullptr;
  }
  void SortResults(int32_t attribute, bool descending);
  // Removes every result of the folder, last first, with line notices.
  void FolderDeleted(void* folder);
  // Copy, move, delete to Trash (mode 2) or now (mode 3) of selected hits;
  // 0 or an error. The hits acted on leave the list; those whose folder
  // failed, and news hits a delete leaves alone, stay.
  int32_t ActOnResults(const int32_t* indices, int32_t count, int mode, void* destination);
  // The folder (attribute 27) of every given result: 1, else 0.
  bool ResultsAreMessages(const int32_t* indices, int32_t count) const;
  // "mailto:" URL of the selected directory hits, addresses percent-
  // encoded (',' kept), joined by ","; empty when none.
  std::string ComposeToLdapResults(const int32_t* indices, int32_t count) const;

  void ShowStatus(MSG_ScopeTerm* scope);
  void NoteMessageProcessed();
  void StartProgressTimer();
  void StopProgressTimer();
  // A hit's folder: its attribute 27, else the scope's folder.
  void* FolderOfResult(const MSG_ResultElement* result) const;

  MSG_ScopeTerm* CurrentScope() const {
    return scopes_.IsValidIndex(currentScope_) ? static_cast<MSG_ScopeTerm*>(scopes_.Item(currentScope_)) : nullptr;
  }
  int32_t ScopeCount() const { return scopes_.Count(); }
  MSG_ScopeTerm* ScopeAt(int i) const {
    return scopes_.IsValidIndex(i) ? static_cast<MSG_ScopeTerm*>(scopes_.Item(i)) : nullptr;
  }
  MSG_SearchTermArray* Terms() { return &terms_; }
  void* Pane() const { return pane_; }
  ViewContext* Context() const { return context_; }
  int32_t ResultMode() const { return resultMode_; }
  void SetResultMode(int32_t mode) { resultMode_ = mode; }
  bool ShowingError() const { return showingError_; }
  void SetShowingError(bool on) { showingError_ = on; }
  // Stops the search after the current scope (a failed password check).
  void EndAllScopes() { currentScope_ = scopes_.Count(); }
  // The URL of a time-sliced or news-extension search ("search-libmsg:"
  // unless an adapter set its own).
  void SetUrl(const std::string& url) { url_ = url; }

  // Whether the network library works offline; tests set their own.
  static void SetOfflineTest(bool (*offline)());
  static bool Offline();

 private:
  static void ProgressTick(void* closure);
  msg_SearchAdapter* MakeAdapter(MSG_ScopeTerm* scope, int32_t* error);

  int32_t currentScope_ = 0;
  bool isDirectorySearch_ = false;
  XPPtrArray runningDirectoryScopes_;
  XPPtrArray scopes_;
  MSG_SearchTermArray terms_;
  XPPtrArray results_;
  int32_t sortAttribute_ = attribSender;
  bool sortDescending_ = false;
  void* pane_;
  ViewContext* context_;
  bool showingError_ = false;
  std::string url_;
  bool progressTimerOn_ = false;
  uint32_t progressTimer_ = 0;
  int32_t totalMessages_ = 0;
  int32_t processedMessages_ = 0;
  int32_t resultMode_ = 2;
  bool byUrlQueue_ = false;
};

// The plain-function interface for panes and windows (16 when the pane has
// no frame).
int32_t MSG_SearchFrameCreate(void* pane, ViewContext* context);
int32_t MSG_SearchFrameDestroy(void* pane);
int32_t MSG_SearchFrameAddTerm(void* pane, int32_t attribute, int32_t op, const MSG_SearchTermValue* value, bool isAnd,
                               const char* headerName);
int32_t MSG_SearchFrameStart(void* pane);
int32_t MSG_CountSearchResults(void* pane);
int32_t MSG_SearchFrameResult(void* pane, int32_t index, MSG_ResultElement** result);
int32_t MSG_GetResultAttribute(MSG_ResultElement* result, int32_t attribute, MSG_SearchTermValue* value);
int32_t MSG_GetResultViewType(MSG_ResultElement* result);
int32_t MSG_OpenResultElement(MSG_ResultElement* result, ViewContext* context);
int32_t MSG_SortResultList(void* pane, int32_t attribute, bool descending);
int32_t MSG_SearchReadyInPane(void* pane);
int32_t MSG_ProcessSearch(ViewContext* context);
int32_t MSG_InterruptSearch(ViewContext* context);
void MSG_SearchUrlFinished(MSG_SearchFrame* frame, int32_t status);
// Whether the search can be saved as a news server profile: 1, or 4 for a
// null output.
int32_t MSG_SearchProfileAvailable(void* pane, bool* available);
// Sends the PROFILE request for the search under a safe form of the name:
// 1 (also when there is nothing to save), 4 for a null name, 5 when the
// pane refuses the load, 3 without memory.
int32_t MSG_SaveSearchAsProfile(void* pane, const char* name);
int32_t MSG_AcquireMasterToken(void* master, void* holder);
int32_t MSG_ReleaseMasterToken(void* master, void* holder);

// --- mail adapters -----------------------------------------------------------

// The IMAP SEARCH text of one term and of a term list (charsets: source
// and destination ids; forNews quotes only values holding a space and
// escapes "#?@\" as hex).
int32_t msg_EncodeImapTerm(const MSG_SearchTerm* term, bool forNews, int sourceCharset, int destCharset,
                           std::string* out);
int32_t msg_EncodeImapTerms(std::string* out, const MSG_SearchTermArray* terms, int sourceCharset, int destCharset,
                            bool forNews);
// "SEARCH%s%s": the charset part (" CHARSET name" unless every string is
// 7-bit) and the encoded terms with " UNDELETED" first.
int32_t msg_BuildImapSearchCommand(const MSG_SearchTermArray* terms, int destCharset, std::string* command);
// The UIDs of an untagged SEARCH response line.
std::vector<uint32_t> msg_ParseImapSearchLine(const char* line);
// One untagged SEARCH response of the search URL the context runs.
void MSG_AddImapSearchHit(ViewContext* context, const char* line);

class msg_SearchOfflineMail : public msg_SearchAdapter {
 public:
  using msg_SearchAdapter::msg_SearchAdapter;
  ~msg_SearchOfflineMail() override;
  int32_t ValidateTerms() override;
  int32_t Search() override;
  void Abort() override;
  virtual int32_t RebuildStep();  // 8
  virtual int32_t OpenSummary();  // 9

 protected:
  void EndScope();
  MessageDB* summary_ = nullptr;
  struct HeaderWalk* cursor_ = nullptr;
  bool started_ = false;
  class ParseMailboxState* parser_ = nullptr;
  int32_t parseStep_ = 0;
};

class msg_SearchIMAPOfflineMail : public msg_SearchOfflineMail {
 public:
  using msg_SearchOfflineMail::msg_SearchOfflineMail;
  int32_t ValidateTerms() override;
};

class msg_SearchOnlineMail : public msg_SearchAdapter {
 public:
  using msg_SearchAdapter::msg_SearchAdapter;
  int32_t ValidateTerms() override;
  int32_t Search() override { return 2; }
  const char* GetEncoding() override { return url_.c_str(); }
  const std::string& Command() const { return command_; }

 private:
  std::string url_;
  std::string command_;
};

// --- news adapters -------------------------------------------------------------

// The XPAT command of one term ("XPAT SUBJECT  1- *[Nn][Ee][Tt]*"), empty
// when XPAT cannot express it.
std::string msg_EncodeXpatTerm(const MSG_SearchTerm* term);
// The inverse of the hex escapes of news search text.
char* MSG_UnescapeSearchText(const char* text);

class msg_SearchNews : public msg_SearchAdapter {
 public:
  using msg_SearchAdapter::msg_SearchAdapter;
  int32_t ValidateTerms() override;
  int32_t Search() override { return 2; }
  const char* GetEncoding() override { return url_.c_str(); }
  void UrlFinished() override;
  virtual int32_t Encode(std::string* url);  // 8
  void AddHit(uint32_t number) { hits_.Append(number); }
  // The numbers that satisfy the terms (after UrlFinished's combining).
  const XPUint32Array& Matches() const { return matches_; }
  // Combines hits into matches: every hit in OR mode, else those reported
  // by every term's command.
  void CombineHits();

 protected:
  std::string url_;
  XPUint32Array hits_;
  XPUint32Array matches_;
  bool orMode_ = false;
  int32_t encodedTerms_ = 0;
};

// A server that knows the SEARCH extension: one SEARCH command over every
// scope's group, each answer line a result as it comes.
class msg_SearchNewsEx : public msg_SearchNews {
 public:
  using msg_SearchNews::msg_SearchNews;
  int32_t ValidateTerms() override;
  int32_t Search() override { return 2; }
  void UrlFinished() override {}
  int32_t Encode(std::string* url) override;
  // A result from one answer line ("group:overview line"); false when the
  // line is not an overview line.
  bool AddResultFromLine(const char* line);
};

// The frame's groups as the SEARCH and PROFILE commands name them, and the
// criteria of its terms; false when a term cannot be sent.
bool msg_NewsSearchGroupsAndCriteria(MSG_SearchFrame* frame, std::string* groups, std::string* criteria);

class msg_SearchOfflineNews : public msg_SearchOfflineMail {
 public:
  using msg_SearchOfflineMail::msg_SearchOfflineMail;
  int32_t ValidateTerms() override;
  int32_t OpenSummary() override;
};

void MSG_AddNewsXpatHit(ViewContext* context, uint32_t number);
// One answer line of a SEARCH-extension search, for the window's frame.
void MSG_AddNewsSearchHit(ViewContext* context, const char* line);

// --- directory adapter -----------------------------------------------------

// The LDAP filter of one term for one attribute name, RFC 4515 escaped;
// 1, 5 for an operator outside the table (the "is" form is still built).
int32_t msg_LdapTermFilter(const MSG_SearchTerm* term, const std::string& attributeName, std::string* filter);
// The filter of every term: one alone, several in "(&...)" or "(|...)" by
// the last term's flag; 3 when a term cannot be encoded.
int32_t msg_LdapFilterOfTerms(const MSG_SearchTermArray* terms, const MSG_DirectoryServer& server, std::string* filter);
// The LDAP names of a search attribute on the server; empty when the
// attribute has no directory id.
std::vector<std::string> msg_LdapNamesOf(const MSG_DirectoryServer& server, int32_t attribute);
// RFC 4515 escaping of a value: \28 \29 \2a \5c \00.
std::string msg_LdapEscape(const std::string& value);

// The adapter of a directory scope: the address book's directory search
// sits above this library and installs its maker at start. Without one a
// directory scope cannot be searched (SearchError_InvalidScope).
using MSG_DirectoryAdapterMaker = msg_SearchAdapter* (*)(MSG_ScopeTerm* scope, MSG_SearchTermArray* terms);
void MSG_SetDirectoryAdapterMaker(MSG_DirectoryAdapterMaker maker);
