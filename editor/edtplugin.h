// The editor plug-in bridge: the registry of editor plug-ins read from the
// manifests of their archives, the Tools menu built from it, the peers
// through which a plug-in running in the Java VM works on an editor
// document, the events sent to event-handler plug-ins before a save and
// after a load, and the callbacks a plug-in ends its run with.
//
// The Java side is reached only through the Java integration; while it
// cannot start, every Java-backed entry answers 0, null or false and an
// event completes at once. A peer is known to the Java side by a checked
// number into the list of live peers, never by its address. Main thread
// only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CEditDocument;
struct ViewContext;

// Event bits.
enum : uint32_t {
  kPluginEventOpen = 1,
  kPluginEventEdit = 2,
  kPluginEventClose = 4,
  kPluginEventSave = 8,
  kPluginEventPublish = 16,
  kPluginEventPreopen = 32,
  kPluginEventSend = 64,
  kPluginEventAutosave = 128,
  kPluginEventPublishComplete = 256,
};
// Plug-in types.
enum : uint32_t { kPluginPlain = 0, kPluginImageEncoder = 1, kPluginFactory = 2, kPluginEventHandler = 3 };

struct EditPluginRecord {
  std::string archive;
  std::string name, menu, category, hint;
  bool hasName = false, hasMenu = false, hasCategory = false, hasHint = false;
  uint32_t events = 0;
  uint32_t type = kPluginPlain;
};

// The character source of the manifest reader.
class zq_istream {
 public:
  virtual ~zq_istream() = default;
  virtual void SkipWhiteSpace() = 0;
  virtual char Peek() = 0;
  virtual bool Get(char* out) = 0;
};
class zq_istrstream : public zq_istream {
 public:
  zq_istrstream(const char* data, size_t length) : data_(data), length_(length) {}
  void SkipWhiteSpace() override;
  char Peek() override;
  bool Get(char* out) override;

 private:
  const char* data_;
  size_t length_;
  size_t position_ = 0;
};

// The records a manifest's text names, each with the archive path.
std::vector<EditPluginRecord> ParsePluginManifest(const char* text, size_t length, const std::string& archive);
// The OR of the event bits a "pluginEventsHandled" list names.
uint32_t PluginEventMask(const char* list);

// Adds the records an archive's manifest holds (one bare record for an
// archive without one); the archive's bytes are read by the caller.
void AddPluginArchiveRecords(const std::string& archive, const char* manifest, size_t length, bool hasManifest);
void RegisterPluginArchive(const char* archivePath);
// Forgets every record (tests and shutdown).
void ResetPluginRegistry();

bool PluginsAvailable();
int32_t PluginCategoryCount();
int32_t PluginCount(int32_t category);
// New strings, or null.
char* PluginCategoryName(int32_t category);
char* PluginMenuText(int32_t category, int32_t index);
char* PluginHint(int32_t category, int32_t index);
bool ManifestsComplete();
uint32_t PluginGlobalEventMask();
// Whether the Java manager was ever asked to start.
bool PluginManagerStartAttempted();

using PluginDoneFunc = void (*)(int32_t status, void* data);
bool PerformPlugin(ViewContext* context, int32_t category, int32_t index, PluginDoneFunc done, void* data);
bool PerformPluginByName(ViewContext* context, const char* name, PluginDoneFunc done, void* data);
void SendPluginEvent(ViewContext* context, const char* event, const char* address, bool textWanted, bool reportOutcome,
                     PluginDoneFunc done, void* data);
void SendPluginCloseEvent(ViewContext* context, const char* address, void (*callback)(void* data), void* data);
using PluginPreopenFunc = void (*)(bool cancel, const char* address, void* data);
void OpenWithPreopen(ViewContext* context, const char* address, PluginPreopenFunc callback, void* data);
bool IsPluginRunning(ViewContext* context);
bool EditPluginRunning(CEditDocument* document);
void StopPlugin(ViewContext* context);

int32_t PluginEncoderCount();
char* PluginEncoderName(int32_t index);
char* PluginEncoderHint(int32_t index);
char* PluginEncoderFileExtension(int32_t index);
char* PluginEncoderFileType(int32_t index);
bool PluginEncoderNeedsQuantizedSource(int32_t index);
bool StartPluginEncoder(ViewContext* context, int32_t index, int32_t width, int32_t height, const uint8_t* const* rows,
                        const char* fileName, PluginDoneFunc done, void* data);

// A peer of an editor context (or of an opening step without one).
struct EditPluginPeer;
EditPluginPeer* NewPluginPeer(ViewContext* context);
void DeletePluginPeer(EditPluginPeer* peer);
// The command log goes: so does its peer (a run still going is stopped).
struct EditHistory;
void ReleasePluginPeerOfLog(EditHistory* log);
// The peer's number as the Java side holds it; 0 for none.
int32_t PluginPeerId(const EditPluginPeer* peer);
// The document's peer, made when first needed; null without a document.
EditPluginPeer* DocumentPluginPeer(CEditDocument* document);
// What the Java side calls back with (checked id, kind, value): 0 and 1 an
// unsuccessful end, 2 the end, 3 new document text (text is the value).
void PluginCallback(int32_t peerId, int32_t kind, int32_t value, const char* text);
// Marks the peer running as a started perform does; for the bridge's
// Java side and tests.
void PluginPeerBeginRun(EditPluginPeer* peer, bool textWanted, bool reportOutcome, PluginDoneFunc done, void* data);

// Plug-in texts cross at most this many bytes.
inline constexpr int64_t kPluginTextLimit = 1073741824;
