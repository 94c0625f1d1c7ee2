// The plug-in registry, its manifest reader, the peers and the callbacks.
// The Java manager is started through the plug-in host's Java environment;
// while there is none, nothing Java-backed starts.
#include "editor/edtplugin.h"

#include <cassert>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "editor/edtapi.h"
#include "editor/edtdoc.h"
#include "editor/edtsnap.h"
#include "editor/edtundo.h"
#include "net/neturlutil.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feplugins.h"
#include "runtime/rtprintf.h"
#include "runtime/viewcontext.h"

struct EditPluginPeer {
  bool running = false;
  bool encoderRun = false;
  bool textWanted = false;
  bool reportOutcome = false;
  bool documentChanged = false;
  void* javaPeer = nullptr;
  PluginDoneFunc done = nullptr;
  void* data = nullptr;
  ViewContext* context = nullptr;
  int32_t id = 0;
  // An opening step's address, which new text from the plug-in replaces.
  std::string* preopenAddress = nullptr;
};

namespace {

void AssertMainThread() {
  static const std::thread::id main = std::this_thread::get_id();
  assert(std::this_thread::get_id() == main);
  (void)main;
}

struct Registry {
  std::vector<EditPluginRecord> records;
  std::vector<std::vector<size_t>> groups;
  uint32_t globalEvents = 0;
  bool manifestsComplete = true;
  bool handlersDeclared = false;
  bool managerStartAttempted = false;
  JRIEnv* env = nullptr;
  std::map<int32_t, EditPluginPeer*> peers;
  int32_t nextPeer = 0;
  std::map<CEditDocument*, EditPluginPeer*> documentPeers;
};

Registry& R() {
  static Registry registry;
  return registry;
}

// Starts the manager once per process; false while Java cannot run.
bool StartManager() {
  Registry& r = R();
  if (!r.managerStartAttempted) {
    r.managerStartAttempted = true;
    r.env = NPH_GetJavaEnv();
  }
  // Binding the manager's classes is the Java integration's; without it
  // no manager object exists even with an environment.
  return false;
}

// ---- Manifest tokens ----

enum TokenKind { kEnd, kWord, kKeyword, kString, kEquals, kOther };
struct Token {
  TokenKind kind;
  std::string text;
};

const char* const kKeywords[] = {"pluginName", "pluginMenuString", "pluginCategory",
                                 "pluginHint", "pluginType",       "pluginEventsHandled"};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

Token NextToken(zq_istream& in) {
  in.SkipWhiteSpace();
  char c = in.Peek();
  if (!c) return {kEnd, ""};
  Token t{kOther, ""};
  if (IsLetter(c)) {
    while (IsLetter(in.Peek()) && in.Get(&c)) t.text += c;
    t.kind = kWord;
    for (const char* k : kKeywords)
      if (t.text == k) t.kind = kKeyword;
    return t;
  }
  if (c == '"') {
    in.Get(&c);
    while (in.Peek() && in.Peek() != '"' && in.Get(&c)) t.text += c;
    if (in.Peek() == '"') in.Get(&c);
    t.kind = kString;
    return t;
  }
  if (c == '=') {
    in.Get(&c);
    return {kEquals, "="};
  }
  while (in.Peek() && !IsLetter(in.Peek()) && in.Peek() != '=' && in.Peek() != '"' && in.Get(&c)) t.text += c;
  // White space ends nothing here, but it is never part of a token.
  while (!t.text.empty() && IsSpace(t.text.back())) t.text.pop_back();
  return t;
}

uint32_t TypeOf(const std::string& name, uint32_t current) {
  static const char* const kTypes[] = {"PLUGIN", "IMAGEENCODER", "FACTORY", "EVENTHANDLER"};
  for (uint32_t i = 0; i < 4; ++i)
    if (name == kTypes[i]) return i;
  return current;
}

void AddRecord(const EditPluginRecord& record) {
  Registry& r = R();
  r.records.push_back(record);
  size_t index = r.records.size() - 1;
  if (record.events) r.handlersDeclared = true;
  if (record.type == kPluginEventHandler) {
    r.globalEvents |= record.events;
    return;
  }
  if (!record.hasName || !record.hasCategory || record.archive.empty()) {
    r.manifestsComplete = false;
    return;
  }
  for (auto& group : r.groups)
    if (r.records[group.front()].category == record.category) {
      group.push_back(index);
      return;
    }
  r.groups.push_back({index});
}

const EditPluginRecord* RecordAt(int32_t category, int32_t index) {
  Registry& r = R();
  if (category < 0 || category >= static_cast<int32_t>(r.groups.size())) return nullptr;
  const auto& group = r.groups[category];
  if (index < 0 || index >= static_cast<int32_t>(group.size())) return nullptr;
  return &r.records[group[index]];
}

char* Copy(const std::string& s) { return strdup(s.c_str()); }

EditPluginPeer* PeerOfId(int32_t id) {
  auto it = R().peers.find(id);
  return it == R().peers.end() ? nullptr : it->second;
}

void EndRun(EditPluginPeer* peer) {
  peer->running = false;
  CEditDocument* doc = peer->context ? CEditDocument::OfContext(peer->context) : nullptr;
  if (peer->encoderRun || !doc) return;
  if (peer->documentChanged) EndBatch(doc->History());
  peer->context->editorBusy = 0;
}

void Done(EditPluginPeer* peer, int32_t status) {
  PluginDoneFunc done = peer->done;
  void* data = peer->data;
  peer->done = nullptr;
  peer->data = nullptr;
  if (done) done(status, data);
}

void OutcomeFailed(EditPluginPeer* peer, int32_t value) {
  peer->running = false;
  CEditDocument* doc = peer->context ? CEditDocument::OfContext(peer->context) : nullptr;
  if (!peer->encoderRun && doc) {
    peer->context->editorBusy = 0;
    if (peer->documentChanged) {
      EndBatch(doc->History());
      peer->documentChanged = false;
      // Everything the plug-in did goes in one step.
      UndoLastStep(doc->History());
    }
  }
  Done(peer, value != 0 ? 2 : 1);
}

void NewText(EditPluginPeer* peer, const char* text) {
  if (!text || !peer->textWanted) return;
  size_t length = strlen(text);
  if (static_cast<int64_t>(length) > kPluginTextLimit) {
    char* message = PR_PrintfNew(FE_MessageText(15157), static_cast<long>(length), static_cast<long>(kPluginTextLimit));
    FE_ShowAlert(peer->context, message ? message : "");
    free(message);
    return;
  }
  CEditDocument* doc = peer->context ? CEditDocument::OfContext(peer->context) : nullptr;
  if (!doc) {
    if (peer->preopenAddress) *peer->preopenAddress = text;
    return;
  }
  if (!peer->documentChanged) {
    peer->documentChanged = true;
    BeginBatch(doc->History(), kCmdPluginBatch);
  }
  ReplaceDocumentText(doc, text);
}

}  // namespace

// ---- The character source -------------------------------------------------------------------

void zq_istrstream::SkipWhiteSpace() {
  while (position_ < length_ && IsSpace(data_[position_])) ++position_;
}
char zq_istrstream::Peek() { return position_ < length_ ? data_[position_] : '\0'; }
bool zq_istrstream::Get(char* out) {
  *out = Peek();
  if (!*out) return false;
  ++position_;
  return true;
}

// ---- Manifests ------------------------------------------------------------------------------

uint32_t PluginEventMask(const char* list) {
  static const char* const kEvents[] = {"open",    "edit", "close",    "save",           "publish",
                                        "preopen", "send", "autosave", "publishComplete"};
  uint32_t mask = 0;
  const char* p = list;
  while (p && *p) {
    while (*p == ' ') ++p;
    std::string name;
    while (IsLetter(*p) && name.size() < 31) name += *p++;
    for (uint32_t i = 0; i < 9; ++i)
      if (name == kEvents[i]) mask |= 1u << i;
    while (*p && *p != ',') ++p;
    if (*p == ',') ++p;
  }
  return mask;
}

std::vector<EditPluginRecord> ParsePluginManifest(const char* text, size_t length, const std::string& archive) {
  std::vector<EditPluginRecord> out;
  zq_istrstream in(text ? text : "", text ? length : 0);
  EditPluginRecord current;
  bool building = false;
  Token t = NextToken(in);
  while (t.kind != kEnd) {
    if (t.kind == kKeyword && t.text == "pluginName") {
      if (building) out.push_back(current);
      current = EditPluginRecord{};
      current.archive = archive;
      building = true;
    } else if (!building) {
      t = NextToken(in);
      continue;
    }
    if (t.kind != kKeyword) {
      // A stray token drops the record; the next name starts afresh.
      building = false;
      t = NextToken(in);
      continue;
    }
    std::string keyword = t.text;
    Token equals = NextToken(in);
    Token value = equals.kind == kEquals ? NextToken(in) : Token{kOther, ""};
    if (equals.kind != kEquals || value.kind != kString) {
      building = false;
      t = value.kind == kKeyword || value.kind == kEnd ? value : equals.kind == kKeyword ? equals : NextToken(in);
      continue;
    }
    if (keyword == "pluginName") current.name = value.text, current.hasName = true;
    else if (keyword == "pluginMenuString") current.menu = value.text, current.hasMenu = true;
    else if (keyword == "pluginCategory") current.category = value.text, current.hasCategory = true;
    else if (keyword == "pluginHint") current.hint = value.text, current.hasHint = true;
    else if (keyword == "pluginType") current.type = TypeOf(value.text, current.type);
    else current.events = PluginEventMask(value.text.c_str());
    t = NextToken(in);
  }
  if (building) out.push_back(current);
  return out;
}

void AddPluginArchiveRecords(const std::string& archive, const char* manifest, size_t length, bool hasManifest) {
  AssertMainThread();
  Registry& r = R();
  if (r.managerStartAttempted) return;
  for (const EditPluginRecord& record : r.records)
    if (record.archive == archive) return;
  if (!hasManifest) {
    EditPluginRecord bare;
    bare.archive = archive;
    r.records.push_back(bare);
    r.manifestsComplete = false;
    return;
  }
  for (const EditPluginRecord& record : ParsePluginManifest(manifest, length, archive)) AddRecord(record);
}

// The archive reader comes with the Java integration: until then no archive
// opens and nothing is registered.
void RegisterPluginArchive(const char*) {}

void ResetPluginRegistry() {
  Registry& r = R();
  for (auto& [id, peer] : r.peers) delete peer;
  r = Registry{};
}

bool PluginsAvailable() { return !R().records.empty(); }
bool ManifestsComplete() { return R().manifestsComplete; }
uint32_t PluginGlobalEventMask() { return R().globalEvents; }
bool PluginManagerStartAttempted() { return R().managerStartAttempted; }

int32_t PluginCategoryCount() {
  if (!PluginsAvailable()) return 0;
  if (ManifestsComplete()) return static_cast<int32_t>(R().groups.size());
  StartManager();
  return 0;
}

int32_t PluginCount(int32_t category) {
  if (!PluginsAvailable()) return 0;
  if (ManifestsComplete()) {
    if (category < 0 || category >= static_cast<int32_t>(R().groups.size())) return 0;
    return static_cast<int32_t>(R().groups[category].size());
  }
  StartManager();
  return 0;
}

char* PluginCategoryName(int32_t category) {
  if (!PluginsAvailable()) return nullptr;
  if (ManifestsComplete()) {
    const EditPluginRecord* record = RecordAt(category, 0);
    return record ? Copy(record->category) : nullptr;
  }
  StartManager();
  return nullptr;
}

char* PluginMenuText(int32_t category, int32_t index) {
  if (!PluginsAvailable()) return nullptr;
  if (ManifestsComplete()) {
    const EditPluginRecord* record = RecordAt(category, index);
    return record && record->hasMenu ? Copy(record->menu) : nullptr;
  }
  StartManager();
  return nullptr;
}

char* PluginHint(int32_t category, int32_t index) {
  const EditPluginRecord* record = ManifestsComplete() ? RecordAt(category, index) : nullptr;
  return record && record->hasHint ? Copy(record->hint) : nullptr;
}

// ---- Peers ------------------------------------------------------------------------------------

EditPluginPeer* NewPluginPeer(ViewContext* context) {
  AssertMainThread();
  auto* peer = new EditPluginPeer;
  peer->context = context;
  peer->id = ++R().nextPeer;
  R().peers[peer->id] = peer;
  StartManager();
  return peer;
}

void DeletePluginPeer(EditPluginPeer* peer) {
  if (!peer) return;
  R().peers.erase(peer->id);
  for (auto it = R().documentPeers.begin(); it != R().documentPeers.end();)
    it = it->second == peer ? R().documentPeers.erase(it) : std::next(it);
  delete peer;
}

int32_t PluginPeerId(const EditPluginPeer* peer) { return peer ? peer->id : 0; }

EditPluginPeer* DocumentPluginPeer(CEditDocument* doc) {
  if (!CEditDocument::IsValidDocument(doc)) return nullptr;
  // The peer belongs to the context: a rebuilt document keeps it.
  for (auto& [id, peer] : R().peers)
    if (peer->context == doc->Context()) return peer;
  return NewPluginPeer(doc->Context());
}

void PluginPeerBeginRun(EditPluginPeer* peer, bool textWanted, bool reportOutcome, PluginDoneFunc done, void* data) {
  peer->textWanted = textWanted;
  peer->reportOutcome = reportOutcome;
  peer->encoderRun = false;
  peer->documentChanged = false;
  peer->done = done;
  peer->data = data;
  peer->running = true;
  if (peer->context && CEditDocument::OfContext(peer->context)) peer->context->editorBusy = 1;
}

void PluginCallback(int32_t peerId, int32_t kind, int32_t value, const char* text) {
  AssertMainThread();
  EditPluginPeer* peer = PeerOfId(peerId);
  if (!peer || !PluginsAvailable()) return;
  switch (kind) {
    case 0:
    case 1:
      if (peer->reportOutcome) {
        OutcomeFailed(peer, value);
        break;
      }
      [[fallthrough]];
    case 2:
      EndRun(peer);
      Done(peer, 0);
      break;
    case 3: NewText(peer, text); break;
    default: break;
  }
}

bool EditPluginRunning(CEditDocument* doc) {
  if (!doc || !PluginsAvailable()) return false;
  for (auto& [id, peer] : R().peers)
    if (peer->context == doc->Context() && peer->running) return true;
  return false;
}

bool IsPluginRunning(ViewContext* context) {
  CEditDocument* doc = CEditDocument::OfContext(context);
  return CEditDocument::IsValidDocument(doc) && EditPluginRunning(doc);
}

namespace {

// The common part of performing; a name runs it by name.
bool Perform(ViewContext* context, const char* name, int32_t category, int32_t index, bool textWanted,
             bool reportOutcome, PluginDoneFunc done, void* data) {
  CEditDocument* doc = EditEntryDocument(context, kEditValid | kEditLoaded | kEditWritable);
  if (!doc || !PluginsAvailable()) return false;
  EditPluginPeer* peer = DocumentPluginPeer(doc);
  if (!peer || peer->running || (!name && !PluginsAvailable())) return false;
  peer->textWanted = textWanted;
  peer->reportOutcome = reportOutcome;
  peer->encoderRun = false;
  (void)category;
  (void)index;
  (void)done;
  (void)data;
  // The document text would go over here; no manager takes it yet.
  return StartManager();
}

}  // namespace

bool PerformPlugin(ViewContext* context, int32_t category, int32_t index, PluginDoneFunc done, void* data) {
  if (ManifestsComplete()) {
    const EditPluginRecord* record = RecordAt(category, index);
    if (!record) return false;
    return Perform(context, record->name.c_str(), category, index, true, true, done, data);
  }
  return Perform(context, nullptr, category, index, true, true, done, data);
}

bool PerformPluginByName(ViewContext* context, const char* name, PluginDoneFunc done, void* data) {
  if (!name) return false;
  return Perform(context, name, -1, -1, true, true, done, data);
}

void SendPluginEvent(ViewContext* context, const char* event, const char* address, bool textWanted, bool reportOutcome,
                     PluginDoneFunc done, void* data) {
  CEditDocument* doc = EditEntryDocument(context, kEditValid | kEditLoaded | kEditWritable);
  if (!doc) {
    // A save waiting on the event must still end: it is told to stop.
    if (done) done(1, data);
    return;
  }
  bool deliver;
  if (ManifestsComplete()) {
    if (!R().handlersDeclared) {
      if (done) done(0, data);
      return;
    }
    deliver = (R().globalEvents & PluginEventMask(event)) != 0;
  } else {
    deliver = PluginsAvailable();
  }
  if (!deliver) {
    if (done) done(0, data);
    return;
  }
  std::string text = std::string(event) + ":" + (address ? address : "");
  if (!Perform(context, text.c_str(), -1, -1, textWanted, reportOutcome, done, data) && done) done(2, data);
}

void SendPluginCloseEvent(ViewContext* context, const char* address, void (*callback)(void*), void* data) {
  SendPluginEvent(context, "close", address, false, false, nullptr, nullptr);
  if (callback) callback(data);
}

void OpenWithPreopen(ViewContext* context, const char* address, PluginPreopenFunc callback, void* data) {
  if (!callback) return;
  if (!address || !*address) {
    callback(true, address, data);
    return;
  }
  int kind = NET_SchemeKind(address);
  if (kind == URL_UNKNOWN || kind == URL_FILE || kind == URL_FTP || kind == URL_HTTP || kind == URL_HTTPS) {
    std::string text = std::string("edit:") + address;
    // A longer text is refused rather than cut: a cut address opens
    // another page than the one asked for.
    if (PluginsAvailable() && (R().globalEvents & kPluginEventPreopen) && text.size() <= 499) {
      EditPluginPeer* peer = NewPluginPeer(nullptr);
      bool started = StartManager();
      DeletePluginPeer(peer);
      if (started) return;
    }
    callback(false, address, data);
    return;
  }
  if (context) {
    char* message = PR_PrintfNew(FE_MessageText(15161), address);
    FE_ShowAlert(context, message ? message : "");
    free(message);
  }
  callback(true, address, data);
}

void StopPlugin(ViewContext* context) {
  CEditDocument* doc = CEditDocument::OfContext(context);
  if (!CEditDocument::IsValidDocument(doc)) return;
  for (auto& [id, peer] : R().peers)
    if (peer->context == context && peer->running) {
      EndRun(peer);
      peer->done = nullptr;
      peer->data = nullptr;
    }
}

int32_t PluginEncoderCount() {
  if (PluginsAvailable()) StartManager();
  return 0;
}
char* PluginEncoderName(int32_t) { return nullptr; }
char* PluginEncoderHint(int32_t) { return nullptr; }
char* PluginEncoderFileExtension(int32_t) { return nullptr; }
char* PluginEncoderFileType(int32_t) { return nullptr; }
bool PluginEncoderNeedsQuantizedSource(int32_t) { return false; }

bool StartPluginEncoder(ViewContext* context, int32_t, int32_t, int32_t, const uint8_t* const*, const char*,
                        PluginDoneFunc, void*) {
  CEditDocument* doc = CEditDocument::OfContext(context);
  if (!CEditDocument::IsValidDocument(doc) || !PluginsAvailable()) return false;
  return StartManager();
}
