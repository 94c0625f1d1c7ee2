// The body shell: a large message rebuilt from its BODYSTRUCTURE, so that
// the display gets the real headers and MIME headers of every part, the
// bodies of the parts shown inline, and for every part left out a marker
// header with its part number and one line of filling in place of its body.
// A click on a left-out part loads that part; the host's cache keeps the
// shell for it. Shells are built, generated and cached on connection
// threads; the host-list monitor guards the caches.
//
// A shell is reference-counted: the server state filling it, the host's
// cache and a connection generating from a cached shell each hold one
// reference, so a shell the cache evicts or displaces is freed by its last
// holder and never under a connection still generating from it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "mail/protocols/imap/imapparse.h"

class TSkeinwalkImapConnection;
class TIMAPBodyShell;
class TIMAPBodypartMessage;

// One queued header fetch: kind 6 (a message part's header block; no part
// number for the top-level message) or 8 (a part's MIME header).
struct ImapPartFetchItem {
  std::string partNumber;
  bool hasPartNumber = false;
  int32_t kind = 0;
};

class TIMAPMessagePartIDArray {
 public:
  void Append(const char* partNumber, int32_t kind);
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  const ImapPartFetchItem& At(int32_t i) const { return items_[static_cast<size_t>(i)]; }
  void RemoveAll() { items_.clear(); }

 private:
  std::vector<ImapPartFetchItem> items_;
};

// Node types.
enum : int32_t {
  kImapPartMessage = 0,
  kImapPartMessageHeaders = 1,
  kImapPartLeaf = 2,
  kImapPartMultipart = 3,
};

class TIMAPBodypart : public TIMAPGenericParser {
 public:
  ~TIMAPBodypart() override;

  // Connected only while the node, its parser and the shell are valid.
  bool IsConnected() override;
  // The node's stored BODYSTRUCTURE group, once.
  bool ReadNextLine(char** line) override;

  virtual bool IsValid() { return valid_; }
  virtual void SetValid(bool valid);
  virtual int32_t NodeType() = 0;
  // Streams (stream) or queues missing headers (prefetch); the length of
  // what was or would be written.
  virtual int32_t Generate(bool stream, bool prefetch) {
    (void)stream;
    (void)prefetch;
    return -1;
  }
  virtual void TakeBodyText(char* text);
  virtual void TakeMimeHeaderText(char* text);
  virtual bool IsShownInline() { return true; }
  virtual bool AllPartsShownInline() { return true; }
  virtual bool ForcedInline() { return false; }
  virtual bool ForcedLeftOut() { return false; }
  virtual int32_t GeneratePartBody(bool stream, bool prefetch);
  virtual int32_t GenerateMimeHeader(bool stream, bool prefetch);
  virtual int32_t GenerateBoundary(bool stream, bool prefetch, bool last);
  virtual int32_t GenerateFilling(bool stream, bool prefetch);
  virtual const char* PartNumber() { return partNumber_.c_str(); }
  virtual TIMAPBodypart* FindByPartNumber(const char* number);
  virtual TIMAPBodypart* Parent() { return parent_; }
  virtual TIMAPBodypartMessage* AsMessageNode() { return nullptr; }
  virtual void QueueMimeHeaderFetch();
  virtual void ParseStructure() = 0;

  const char* ContentType() const { return contentType_.empty() ? nullptr : contentType_.c_str(); }
  const char* BodyType() const { return bodyType_.empty() ? nullptr : bodyType_.c_str(); }
  const char* BodySubtype() const { return bodySubtype_.empty() ? nullptr : bodySubtype_.c_str(); }
  const char* BodyEncoding() const { return hasEncoding_ ? bodyEncoding_.c_str() : nullptr; }
  const char* Boundary() const { return boundary_.empty() ? nullptr : boundary_.c_str(); }
  uint32_t BodySize() const { return bodySize_; }
  int32_t Depth() const { return depth_; }

 protected:
  TIMAPBodypart(TIMAPBodyShell* shell, const char* partNumber, const char* text, TIMAPBodypart* parent, int32_t depth);
  // Writes one piece (stream pass) and answers its length (size pass).
  int32_t Emit(bool stream, bool prefetch, const char* traceText, const std::string& piece);
  void Trace(const char* text);
  TSkeinwalkImapConnection* Connection();
  bool Stopped();
  bool Dying();
  // Reads the leaf items (type, subtype, parameters, id, description,
  // encoding, size) from the cursor; false when one is missing.
  bool ReadLeafFields(const char** cursor);

  TIMAPBodyShell* shell_;
  bool valid_ = true;
  int32_t depth_;
  std::string partNumber_;
  char* partData_ = nullptr;
  char* mimeHeaderData_ = nullptr;
  std::string boundary_;
  uint32_t bodySize_ = 0;
  int32_t generatedSize_ = 0;
  std::string responseText_;
  TIMAPBodypart* parent_;
  std::string contentType_;
  std::string bodyType_, bodySubtype_, bodyId_, bodyDescription_, bodyEncoding_;
  bool hasEncoding_ = false;

 private:
  bool lineHandedOut_ = false;
};

class TIMAPBodypartLeaf : public TIMAPBodypart {
 public:
  TIMAPBodypartLeaf(TIMAPBodyShell* shell, const char* partNumber, const char* text, TIMAPBodypart* parent,
                    int32_t depth);
  int32_t NodeType() override { return kImapPartLeaf; }
  int32_t Generate(bool stream, bool prefetch) override;
  bool IsShownInline() override;
  bool AllPartsShownInline() override { return IsShownInline(); }
  void ParseStructure() override;
};

class TIMAPMessageHeaders : public TIMAPBodypart {
 public:
  TIMAPMessageHeaders(TIMAPBodyShell* shell, const char* partNumber, TIMAPBodypart* parent);
  int32_t NodeType() override { return kImapPartMessageHeaders; }
  int32_t Generate(bool stream, bool prefetch) override;
  bool IsShownInline() override;
  bool AllPartsShownInline() override { return true; }
  void ParseStructure() override {}
  virtual void QueueHeaderBlockFetch();
};

class TIMAPBodypartMessage : public TIMAPBodypartLeaf {
 public:
  TIMAPBodypartMessage(TIMAPBodyShell* shell, const char* partNumber, const char* text, TIMAPBodypart* parent,
                       int32_t depth, bool topLevel);
  ~TIMAPBodypartMessage() override;
  int32_t NodeType() override { return kImapPartMessage; }
  int32_t Generate(bool stream, bool prefetch) override;
  bool IsShownInline() override;
  bool AllPartsShownInline() override;
  TIMAPBodypart* FindByPartNumber(const char* number) override;
  TIMAPBodypartMessage* AsMessageNode() override { return this; }
  void ParseStructure() override;
  virtual bool IsTopLevel() { return topLevel_; }
  TIMAPMessageHeaders* Headers() { return headers_; }
  TIMAPBodypart* Body() { return body_; }

 private:
  TIMAPMessageHeaders* headers_ = nullptr;
  TIMAPBodypart* body_ = nullptr;
  bool topLevel_;
};

class TIMAPBodypartMultipart : public TIMAPBodypart {
 public:
  TIMAPBodypartMultipart(TIMAPBodyShell* shell, const char* partNumber, const char* text, TIMAPBodypart* parent,
                         int32_t depth);
  ~TIMAPBodypartMultipart() override;
  int32_t NodeType() override { return kImapPartMultipart; }
  int32_t Generate(bool stream, bool prefetch) override;
  bool IsShownInline() override;
  bool AllPartsShownInline() override;
  TIMAPBodypart* FindByPartNumber(const char* number) override;
  void ParseStructure() override;
  int32_t ChildCount() const { return static_cast<int32_t>(children_.size()); }
  TIMAPBodypart* Child(int32_t i) { return children_[static_cast<size_t>(i)]; }

 private:
  std::vector<TIMAPBodypart*> children_;
};

// Makes the node a BODYSTRUCTURE group describes, or null.
TIMAPBodypart* IMAP_MakeBodypart(TIMAPBodyShell* shell, const char* partNumber, const char* text, TIMAPBodypart* parent,
                                 int32_t depth);

class TIMAPBodyShell {
 public:
  // Content state 1 or 2 (inline attachments on or off); the preference is
  // asked on the main thread when the caller does not say (0).
  TIMAPBodyShell(TSkeinwalkImapConnection* connection, const char* bodyStructure, uint32_t uid, const char* folder,
                 int32_t contentState = 0);
  TIMAPBodyShell(const TIMAPBodyShell&) = delete;
  TIMAPBodyShell& operator=(const TIMAPBodyShell&) = delete;

  void AddRef() { refs_.fetch_add(1); }
  // Frees the shell with the last reference.
  void Release();

  virtual bool IsValid() { return valid_; }
  virtual void SetValid(bool valid) { valid_ = valid; }
  // Streams the shell (part null) or what one part needs; the size it
  // announced.
  virtual int32_t Generate(const char* part);

  void TakeHeaderBlock(char* data, const char* part);
  void TakeMimeHeader(const char* part, char* data);
  void QueueHeaderFetch(int32_t kind, const char* part);

  TIMAPBodypartMessage* Root() { return root_; }
  TSkeinwalkImapConnection* Connection() { return connection_; }
  void SetConnection(TSkeinwalkImapConnection* connection) { connection_ = connection; }
  const char* UidText() const { return uid_.c_str(); }
  const char* FolderName() const { return folder_.c_str(); }
  const char* GeneratingPart() const { return generatingPart_.empty() ? nullptr : generatingPart_.c_str(); }
  bool IsGenerating() const { return generating_.load(); }
  bool IsInCache() const { return inCache_; }
  void SetInCache(bool flag) { inCache_ = flag; }
  bool FellBackToWholeFetch() const { return fellBack_; }
  int32_t ContentState() const { return contentState_; }
  // Shells deeper than this (the preference, 15 by default) load whole.
  static int32_t MaxDepth();

 protected:
  virtual ~TIMAPBodyShell();

 private:
  void FetchQueuedHeaders();

  TIMAPBodypartMessage* root_ = nullptr;
  TIMAPMessagePartIDArray* prefetch_ = nullptr;
  bool valid_ = true;
  TSkeinwalkImapConnection* connection_;
  std::string uid_;
  std::string folder_;
  std::string generatingPart_;
  std::atomic<bool> generating_{false};
  bool inCache_ = false;
  bool fellBack_ = false;
  int32_t contentState_ = 2;
  std::atomic<int32_t> refs_{1};
};

// The shells of one host, least recently used first. Every call runs under
// the host-list monitor (the host information's calls take it).
class TIMAPBodyShellCache {
 public:
  TIMAPBodyShellCache() = default;
  TIMAPBodyShellCache(const TIMAPBodyShellCache&) = delete;
  TIMAPBodyShellCache& operator=(const TIMAPBodyShellCache&) = delete;
  ~TIMAPBodyShellCache();
  // Takes a reference; false when an equal entry was cached already.
  bool Add(TIMAPBodyShell* shell);
  // The cached shell (not referenced for the caller), or null.
  TIMAPBodyShell* Find(const char* uid, const char* folder, int32_t contentState);
  TIMAPBodyShell* Find(uint32_t uid, const char* folder, int32_t contentState);
  bool EvictOldest();
  static int32_t Capacity() { return 20; }
  int32_t Count() const { return static_cast<int32_t>(order_.size()); }

 private:
  void Remove(TIMAPBodyShell* shell);
  std::vector<TIMAPBodyShell*> order_;
  std::unordered_map<std::string, TIMAPBodyShell*> byUid_;
};
