// The plug-in registry, its manifest reader, the peers and the callbacks.
// The Java manager is started through the plug-in host's Java environment;
// while there is none, nothing Java-backed starts.
#include "editor/edtplugin.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <thread>

#include "charset/csconv.h"
#include "charset/csdoc.h"
#include "charset/csid.h"
#include "charset/csunicode.h"
#include "editor/edtapi.h"
#include "editor/edtdoc.h"
#include "editor/edtfileurl.h"
#include "editor/edthist.h"
#include "editor/edtpath.h"
#include "editor/edtsnap.h"
#include "editor/edtundo.h"
#include "editor/edtwriter.h"
#include "java/bjava.h"
#include "layout/layout.h"
#include "net/neturlutil.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feplugins.h"
#include "runtime/rtprintf.h"
#include "runtime/viewcontext.h"

// Plug-in archives are turned into records from their manifests, and while those are complete the
// menus are answered from them without Java. A run goes from Perform through RunOnPeer to the Java
// manager, which StartManager starts on first need. What the plug-in reports comes back on its own
// thread, is copied by FromJava, posted to the main thread and sorted by PluginCallback into new
// text or an end. The registry holds records, manager and peers for all of this, so archives must
// be registered before the manager start is first attempted.
struct EditPluginPeer {
  // Set by PluginPeerBeginRun and cleared by whatever ends the run. A peer that is running refuses
  // a second run.
  bool running = false;
  // An encoder run works on an image: it leaves the editor free, and its end touches neither the
  // undo batch nor the busy mark.
  bool encoderRun = false;
  // While false, text from the plug-in is ignored by NewText.
  bool textWanted = false;
  // Decides whether callback kinds 0 and 1 count as a failure or as a plain end of the run.
  bool reportOutcome = false;
  // True while an undo batch opened by NewText is still open in the document's history. Whoever
  // clears it must close that batch as well.
  bool documentChanged = false;
  // A global reference, so it outlives the scope it was made in. It is 0 until MakeJavaPeer
  // succeeds.
  JRIGlobalRef javaPeer = 0;
  PluginDoneFunc done = nullptr;
  void* data = nullptr;
  // Null for an opening step, which has no window or document yet.
  ViewContext* context = nullptr;
  // The number Java gets in place of a pointer. A callback that arrives after the peer is deleted
  // then finds nothing in the map, where a pointer would dangle.
  int32_t id = 0;
  // Raised by every run, so that the end of a perform that failed leaves
  // alone a run that started since.
  uint32_t run = 0;
  // An opening step's address, which new text from the plug-in replaces.
  std::string* preopenAddress = nullptr;
  // The command log that owns the peer, or null.
  EditHistory* owner = nullptr;
};

namespace {

void AssertMainThread() {
  // The first thread to get here is taken as the main one, so the first call must come from the
  // main thread.
  static const std::thread::id main = std::this_thread::get_id();
  assert(std::this_thread::get_id() == main);
  (void)main;
}

// State of the whole process, reached through R(). ResetPluginRegistry puts it back to these
// defaults.
struct Registry {
  std::vector<EditPluginRecord> records;
  // One entry per category, holding positions in records. Positions stay right when the vector
  // grows and moves its elements, which pointers would not.
  std::vector<std::vector<size_t>> groups;
  uint32_t globalEvents = 0;
  // One record without a name, category or archive, or one archive without a manifest, makes this
  // false, and from then on counts and names are asked of the Java manager.
  bool manifestsComplete = true;
  // True once a record of whatever type names an event, whereas globalEvents collects from event
  // handler records alone.
  bool handlersDeclared = false;
  // Set even when the start fails, so the start is tried once and the set of archives is closed
  // from then on.
  bool managerStartAttempted = false;
  JRIEnv* env = nullptr;
  JRIGlobalRef manager = 0;
  const BJ_PluginManagerClass* managerClass = nullptr;
  const BJ_PagesmithClass* peerClass = nullptr;
  int32_t callbackNumber = 0;
  std::map<int32_t, EditPluginPeer*> peers;
  int32_t nextPeer = 0;
};

// Built on first use, so nothing depends on the order in which static objects of other modules are
// made.
Registry& R() {
  static Registry registry;
  return registry;
}

// Calls an entry of the environment's function table. The entry's signature is deduced from the
// arguments as passed, so their types must be exactly those the entry expects; that is why callers
// cast null pointers, lengths and argument arrays explicitly.
template <class Ret, class... A>
Ret Jri(JRIEnv* env, int32_t slot, A... args) {
  using Entry = Ret (*)(JRIEnv*, int32_t, A...);
  return JRI_SLOT(env, slot, Entry)(env, slot, args...);
}
// The call slots lie three to a result type, one for each way of passing arguments. Adding
// JRI_F_ARRAY picks the form that takes an array of JRIValue.
constexpr int32_t kCallObject = JRI_CallMethod + 3 * JRI_T_OBJECT + JRI_F_ARRAY;
constexpr int32_t kCallBoolean = JRI_CallMethod + 3 * JRI_T_BOOLEAN + JRI_F_ARRAY;
constexpr int32_t kCallInt = JRI_CallMethod + 3 * JRI_T_INT + JRI_F_ARRAY;

// Describes and clears a pending exception; true when there was one.
bool Drop(JRIEnv* env) {
  if (!JRI_PendingException(env)) return false;
  // Describing has to come before clearing, since afterwards there is no exception left to
  // describe.
  Jri<void>(env, JRI_ExceptionDescribe);
  JRI_ClearException(env);
  return true;
}

// Every Java call of an entry runs inside one scope of the environment,
// whose handles live until it ends.
struct Scope {
  JRIEnv* env;
  explicit Scope(JRIEnv* e) : env(e) { jri_BeginNativeScope(env); }
  ~Scope() { jri_EndNativeScope(env); }
  // A copy would end the same native scope twice, so copying is ruled out.
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

JRIValue Int(int32_t i) {
  JRIValue v{};
  v.i = i;
  return v;
}
JRIValue Ref(JRIRef r) {
  JRIValue v{};
  v.l = r;
  return v;
}

// Turns the global reference into a local handle, so the caller must have a Scope open and must
// not keep the result past it.
JRIRef Manager(JRIEnv* env) { return Jri<JRIRef>(env, JRI_GetGlobalRef, R().manager); }

// A new C string of a Java string in the platform charset, or null.
char* PlatformText(JRIEnv* env, JRIRef s) {
  if (!s) return nullptr;
  const char* text = Jri<const char*>(env, JRI_GetStringPlatformChars, s, static_cast<const char*>(nullptr), 0);
  // The copy outlives the scope that the Java string's characters belong to. It comes from strdup,
  // so the receiver releases it with free.
  return text ? strdup(text) : nullptr;
}

void FromJava(int32_t peerId, int32_t code, const char* text, int32_t value);

// Hands the manager an archive's path together with the text of its settings entry. An archive
// that cannot be opened, or whose entry is absent, empty or above the text limit, is passed over
// silently.
void RegisterArchiveSettings(JRIEnv* env, const std::string& archive) {
  JavaArchive* a = JavaArchiveOpen(archive.c_str());
  if (!a) return;
  size_t size = 0;
  const char* kSettings = "corvanis_plugin_pagesmith.ini";
  if (JavaArchiveEntrySize(a, kSettings, &size) && size > 0 && size <= static_cast<size_t>(kPluginTextLimit)) {
    std::string bytes(size, '\0');
    if (JavaArchiveReadEntry(a, kSettings, bytes.data(), size)) {
      Scope scope(env);
      const char* kLatin1 = "ISO8859_1";
      // With a null encoding the length given is 0 and the platform's own encoding applies, as for
      // the archive path.
      auto platform = [&](const std::string& t, const char* encoding) {
        return Jri<JRIRef>(env, JRI_NewStringPlatform, reinterpret_cast<const uint8_t*>(t.data()),
                           static_cast<int32_t>(t.size()), encoding,
                           encoding ? static_cast<int32_t>(strlen(encoding)) : 0);
      };
      // A settings file is read as properties files are: a byte a character.
      JRIValue args[2] = {Ref(platform(archive, nullptr)), Ref(platform(bytes, kLatin1))};
      Jri<JRIRef>(env, kCallObject, Manager(env), R().managerClass->registerPlugin, static_cast<const JRIValue*>(args));
      // An exception over one archive is dropped here so that StartManager can go on with the
      // next.
      Drop(env);
    }
  }
  JavaArchiveClose(a);
}

// Starts the manager once per process; false while Java cannot run.
bool StartManager() {
  Registry& r = R();
  if (r.managerStartAttempted) return r.manager != 0;
  // Set before anything that can fail. A failed start is therefore not repeated, and a nested call
  // made during the start returns at once.
  r.managerStartAttempted = true;
  JRIEnv* env = NPH_GetJavaEnv();
  if (!env) return false;
  r.env = env;
  {
    Scope scope(env);
    // An exception left pending by earlier Java work would otherwise be taken for a failure of the
    // bindings below.
    JRI_ClearException(env);
    // The three bindings form a chain: each is tried only if the one before succeeded, so a
    // non-null callback at the end means that all three are bound.
    r.managerClass = JavaBindPluginManager(env);
    r.peerClass = r.managerClass ? JavaBindPagesmith(env) : nullptr;
    const BJ_VellumoCallbackClass* callback = r.peerClass ? JavaBindVellumoCallback(env) : nullptr;
    // Drop stands first so that a pending exception is cleared on the failing path too.
    if (Drop(env) || !callback) return false;
    JRIClass cls = Jri<JRIRef>(env, JRI_GetGlobalRef, r.managerClass->clazz);
    const JRIValue* none = nullptr;
    JRIRef made = cls ? Jri<JRIRef>(env, JRI_NewObject + JRI_F_ARRAY, cls, r.managerClass->init, none) : nullptr;
    // The new object's handle ends with the scope, so a global reference is kept instead.
    if (made && !JRI_PendingException(env)) r.manager = Jri<JRIGlobalRef>(env, JRI_NewGlobalRef, made);
    Drop(env);
  }
  if (!r.manager) return false;
  // The number goes into every Java peer made later and leads the plug-in's calls back to
  // FromJava. The registration has to precede the first MakeJavaPeer.
  r.callbackNumber = BJ_RegisterPluginCallback(FromJava);
  // An archive's classes are registered once, whatever number of records
  // its manifest holds.
  std::vector<std::string> visited;
  for (const EditPluginRecord& record : r.records) {
    if (std::find(visited.begin(), visited.end(), record.archive) != visited.end()) continue;
    visited.push_back(record.archive);
    RegisterArchiveSettings(env, record.archive);
  }
  return true;
}

// ---- Manifest tokens ----

enum TokenKind { kEnd, kWord, kKeyword, kString, kEquals, kOther };
struct Token {
  TokenKind kind;
  std::string text;
};

// Matched whole and with case, against a complete run of letters.
const char* const kKeywords[] = {"pluginName", "pluginMenuString", "pluginCategory",
                                 "pluginHint", "pluginType",       "pluginEventsHandled"};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Splits the manifest into tokens. For example, pluginName = "Blur" gives a keyword, an equals
// sign and a string holding Blur without its quotes.
Token NextToken(zq_istream& in) {
  in.SkipWhiteSpace();
  char c = in.Peek();
  // Peek gives a zero at the end of the input, so a zero byte inside the text also ends the
  // manifest.
  if (!c) return {kEnd, ""};
  Token t{kOther, ""};
  if (IsLetter(c)) {
    while (IsLetter(in.Peek()) && in.Get(&c)) t.text += c;
    t.kind = kWord;
    for (const char* k : kKeywords)
      if (t.text == k) t.kind = kKeyword;
    return t;
  }
  // A string runs to the next quote, across line ends and with no escapes. If the closing quote is
  // missing, the string takes all the remaining text.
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
  // Everything else up to a letter, a quote or an equals sign becomes one token. At least one
  // character is consumed, so the parser moves forward on odd input.
  return t;
}

// The position in the table is the type's number. An unknown name leaves the record's current type
// as it was.
uint32_t TypeOf(const std::string& name, uint32_t current) {
  static const char* const kTypes[] = {"PLUGIN", "IMAGEENCODER", "FACTORY", "EVENTHANDLER"};
  for (uint32_t i = 0; i < 4; ++i)
    if (name == kTypes[i]) return i;
  return current;
}

void AddRecord(const EditPluginRecord& record) {
  Registry& r = R();
  // The record is kept even if it joins no group below, because StartManager takes the archives to
  // register from this list.
  r.records.push_back(record);
  size_t index = r.records.size() - 1;
  if (record.events) r.handlersDeclared = true;
  // A handler shows up in no menu: it adds its events to the global mask and stays out of the
  // groups.
  if (record.type == kPluginEventHandler) {
    r.globalEvents |= record.events;
    return;
  }
  // A record that could not be listed properly makes the registry turn to Java for its counts and
  // names.
  if (!record.hasName || !record.hasCategory || record.archive.empty()) {
    r.manifestsComplete = false;
    return;
  }
  // Categories keep the order of their first appearance. Records of categories A, B, A at
  // positions 0, 1, 2 give the groups {0, 2} and {1}.
  for (auto& group : r.groups)
    if (r.records[group.front()].category == record.category) {
      group.push_back(index);
      return;
    }
  r.groups.push_back({index});
}

// Translates a menu position into a record, with null for a position out of range. The pointer
// refers into the vector and holds until a record is added or the registry is reset.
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

// Looked up afresh at every step of a run, because the document can be rebuilt or go away while
// the plug-in works.
CEditDocument* DocumentOf(const EditPluginPeer* peer) {
  CEditDocument* doc = peer->context ? CEditDocument::OfContext(peer->context) : nullptr;
  return CEditDocument::IsValidDocument(doc) ? doc : nullptr;
}

void EndRun(EditPluginPeer* peer) {
  peer->running = false;
  CEditDocument* doc = DocumentOf(peer);
  if (peer->encoderRun || !doc) return;
  // Closes the batch that the first new text opened, so that all changes of the run form a single
  // undo step.
  if (peer->documentChanged) EndBatch(doc->History());
  peer->documentChanged = false;
  peer->context->editorBusy = 0;
}

void Done(EditPluginPeer* peer, int32_t status) {
  // Both values are taken out before the call, since the callback may start another run on this
  // peer or, as PreopenDone does, delete it. Callers must not touch the peer after Done returns.
  PluginDoneFunc done = peer->done;
  void* data = peer->data;
  peer->done = nullptr;
  peer->data = nullptr;
  if (done) done(status, data);
}

void OutcomeFailed(EditPluginPeer* peer, int32_t value) {
  peer->running = false;
  CEditDocument* doc = DocumentOf(peer);
  if (!peer->encoderRun && doc) {
    peer->context->editorBusy = 0;
    if (peer->documentChanged) {
      // The batch has to be closed before the undo, so that the undo takes back the whole run and
      // not a part of it.
      EndBatch(doc->History());
      peer->documentChanged = false;
      // Everything the plug-in did goes in one step.
      UndoLastStep(doc->History());
    }
  }
  // A value of 0 is reported as status 1 and any other value as status 2. PreopenDone tells the
  // two apart.
  Done(peer, value != 0 ? 2 : 1);
}

void ShowLimit(ViewContext* context, XPMessageId id, int64_t length) {
  // The message's format has to take two longs, the length first and then the limit.
  char* message = PR_PrintfNew(FE_MessageText(id), static_cast<long>(length), static_cast<long>(kPluginTextLimit));
  if (context) FE_ShowAlert(context, message ? message : "");
  free(message);
}

// ---- Text crossing to Java ----

int BaseCharset(int charset) { return charset & ~CS_AUTO; }

bool AllAscii(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  return true;
}

// A Java string of the text in the charset, or null with an exception
// pending. Bytes that are not plain ASCII go over as the Unicode they stand
// for, never as bytes Java would take for its own UTF form.
JRIRef JavaText(JRIEnv* env, const char* text, size_t length, int charset) {
  charset = BaseCharset(charset);
  // In a stateful charset, bytes below 0x80 can stand for other characters after a shift or escape
  // sequence, so looking like ASCII is no proof there and the text takes the long way.
  if (AllAscii(text, length) && !(charset & CS_STATEFUL))
    return Jri<JRIRef>(env, JRI_NewStringUTF, text, static_cast<int32_t>(length));
  std::vector<uint16_t> units;
  auto bytes = reinterpret_cast<const unsigned char*>(text);
  // A charset of 0 is read as UTF-8, which is what addresses, names and directories are passed
  // with.
  if (charset == 0 || charset == CS_UTF8) {
    int32_t count = 0;
    uint16_t* ucs2 = I18N_Utf8ToUcs2String(std::string(text, length).c_str(), &count);
    if (ucs2) units.assign(ucs2, ucs2 + count);
    free(ucs2);
  } else {
    std::string shown;
    // The Unicode tables are used with the window charset, so text in a different document charset
    // is converted to that one first.
    int display = I18N_DocToWindowCharset(charset);
    if (display != charset) {
      CharsetConverter* conv = I18N_MakeConverter();
      if (conv && I18N_SetupConverter(charset, display, conv)) {
        // The converter works on a writable, zero-terminated buffer, so it gets a copy and the
        // caller's text stays untouched.
        auto* copy = static_cast<unsigned char*>(malloc(length + 1));
        if (copy) {
          memcpy(copy, text, length);
          copy[length] = 0;
          unsigned char* out = I18N_RunConverter(conv, copy, static_cast<int32_t>(length));
          if (out) shown.assign(reinterpret_cast<char*>(out), static_cast<size_t>(conv->outputLength));
          // The converter may hand back the very buffer it was given. The comparison keeps that
          // buffer from being freed twice.
          if (out != copy) free(out);
          free(copy);
        }
        bytes = reinterpret_cast<const unsigned char*>(shown.data());
        length = shown.size();
      }
      if (conv) I18N_DisposeConverter(conv);
    }
    int32_t n = static_cast<int32_t>(length);
    int32_t capacity = I18N_UnicodeLenForText(display, bytes, n) + 1;
    // At least one unit is allocated, so that data() points at real storage even for empty text.
    // The second resize then cuts the vector to the units actually written.
    units.resize(static_cast<size_t>(capacity > 1 ? capacity : 1));
    units.resize(static_cast<size_t>(I18N_TextToUnicodeN(display, bytes, n, units.data(), capacity)));
  }
  return Jri<JRIRef>(env, JRI_NewString, static_cast<const uint16_t*>(units.data()),
                     static_cast<int32_t>(units.size()));
}

// Java's own UTF form (a zero as C0 80, each UTF-16 unit by itself) to
// UTF-16 units.
std::vector<uint16_t> JavaUtfUnits(const std::string& text) {
  std::vector<uint16_t> out;
  // Each step below consumes at least one byte and adds one unit, so the units cannot outnumber
  // the bytes.
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned c = *p;
    if (c < 0x80) {
      out.push_back(static_cast<uint16_t>(c));
      ++p;
    } else if ((c & 0xE0) == 0xC0 && end - p >= 2) {
      // Five bits come from the first byte and six from the second: C3 A9 gives 0xE9, and C0 80
      // gives the zero unit.
      out.push_back(static_cast<uint16_t>(((c & 0x1F) << 6) | (p[1] & 0x3F)));
      p += 2;
    } else if ((c & 0xF0) == 0xE0 && end - p >= 3) {
      // Four, six and six bits: E2 82 AC gives 0x20AC. A character beyond 0xFFFF arrives as two
      // such triples, one per surrogate, and stays a pair of units.
      out.push_back(static_cast<uint16_t>(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)));
      p += 3;
    } else {
      // A stray byte, or a sequence cut off by the end of the text, becomes one replacement
      // character. Moving on by a single byte lets the next sound character be read.
      out.push_back(0xFFFD);
      ++p;
    }
  }
  return out;
}

// The plug-in's text in the document's charset; false when it is too long.
bool DocumentText(const std::string& javaUtf, int charset, std::string* out, int64_t* length) {
  charset = BaseCharset(charset);
  std::vector<uint16_t> units = JavaUtfUnits(javaUtf);
  *length = static_cast<int64_t>(units.size());
  // The limit is tested here in units and at the end in bytes, because conversion can lengthen the
  // text: one euro sign is one unit but three bytes in UTF-8. The length handed back is the one
  // last tested, for the alert.
  if (*length > kPluginTextLimit) return false;
  if (charset == 0 || charset == CS_UTF8) {
    char* utf8 = I18N_Ucs2ToUtf8String(units.data(), static_cast<int32_t>(units.size()));
    if (!utf8) return false;
    out->assign(utf8);
    free(utf8);
  } else {
    // The reverse of JavaText: Unicode goes to the window charset first and from there, if it
    // differs, to the document's.
    int display = I18N_DocToWindowCharset(charset);
    int32_t size = I18N_TextLenForUnicode(display, units.data(), static_cast<int32_t>(units.size()));
    std::string shown(static_cast<size_t>(size > 0 ? size : 1), '\0');
    int32_t written = I18N_UnicodeToText(display, units.data(), static_cast<int32_t>(units.size()),
                                         reinterpret_cast<unsigned char*>(shown.data()), size);
    shown.resize(static_cast<size_t>(written > 0 ? written : 0));
    out->swap(shown);
    if (display != charset) {
      CharsetConverter* conv = I18N_MakeConverter();
      if (conv && I18N_SetupConverter(display, charset, conv)) {
        auto* copy = static_cast<unsigned char*>(malloc(out->size() + 1));
        if (copy) {
          memcpy(copy, out->data(), out->size());
          copy[out->size()] = 0;
          unsigned char* converted = I18N_RunConverter(conv, copy, static_cast<int32_t>(out->size()));
          // The converter's own output length is used, since the converted text need not be as
          // long as its source.
          if (converted) out->assign(reinterpret_cast<char*>(converted), static_cast<size_t>(conv->outputLength));
          if (converted != copy) free(converted);
          free(copy);
        }
      }
      if (conv) I18N_DisposeConverter(conv);
    }
  }
  *length = static_cast<int64_t>(out->size());
  return *length <= kPluginTextLimit;
}

void NewText(EditPluginPeer* peer, const char* text) {
  // Text nobody asked for is dropped, including late text of a run that StopPlugin ended.
  if (!text || !peer->textWanted) return;
  CEditDocument* doc = DocumentOf(peer);
  std::string converted;
  int64_t length = 0;
  if (!DocumentText(text, doc ? OutputCharset(doc) : CS_UTF8, &converted, &length)) {
    // Refused text leaves the document as it is, and the run goes on.
    ShowLimit(peer->context, 15157, length);
    return;
  }
  // Without a document, an opening step's text is the new address. It replaces the one kept in
  // Preopen, which PreopenDone later passes on.
  if (!doc) {
    if (peer->preopenAddress) *peer->preopenAddress = converted;
    return;
  }
  // The batch is opened by the first text and stays open, so a plug-in that sends several versions
  // still leaves one undo step. It must be open before the document is replaced.
  if (!peer->documentChanged) {
    peer->documentChanged = true;
    BeginBatch(doc->History(), kCmdPluginBatch);
  }
  ReplaceDocumentText(doc, converted.c_str());
}

// What a plug-in thread hands over, on its way to the main thread.
struct FromPlugin {
  int32_t peer, code, value;
  // Keeps a null text apart from an empty one, which the string by itself could not.
  bool hasText;
  std::string text;
};

void* DeliverOnMain(void* arg) {
  auto* call = static_cast<FromPlugin*>(arg);
  // The text pointer belongs to the call object and is valid until the delete below, so whatever
  // must last longer has to be copied during the callback.
  PluginCallback(call->peer, call->code, call->value, call->hasText ? call->text.c_str() : nullptr);
  delete call;
  return nullptr;
}

// On the plug-in's thread: only copies and posts.
void FromJava(int32_t peerId, int32_t code, const char* text, int32_t value) {
  // The text is copied because the pointer need not stay valid until the main thread gets to it.
  auto* call = new FromPlugin{peerId, code, value, text != nullptr, text ? text : ""};
  // Once posted, the object belongs to DeliverOnMain. If posting fails, it is still owned here.
  if (!BJ_PostToBrowser(DeliverOnMain, call)) delete call;
}

}  // namespace

// ---- The character source -------------------------------------------------------------------

void zq_istrstream::SkipWhiteSpace() {
  while (position_ < length_ && IsSpace(data_[position_])) ++position_;
}
char zq_istrstream::Peek() { return position_ < length_ ? data_[position_] : '\0'; }
bool zq_istrstream::Get(char* out) {
  *out = Peek();
  // At the end the output is set to zero and the position stays put, so further calls keep failing
  // in the same way.
  if (!*out) return false;
  ++position_;
  return true;
}

// ---- Manifests ------------------------------------------------------------------------------

uint32_t PluginEventMask(const char* list) {
  // A name's position is its bit: "close, send" sets bits 2 and 6 and gives 68. Reordering the
  // table would change the meaning of every mask.
  static const char* const kEvents[] = {"open",    "edit", "close",    "save",           "publish",
                                        "preopen", "send", "autosave", "publishComplete"};
  uint32_t mask = 0;
  const char* p = list;
  while (p && *p) {
    while (*p == ' ') ++p;
    // A name is the run of letters after the spaces. Anything between it and the next comma is
    // skipped, and an unknown name adds no bit.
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
    // The name keyword both closes the record before it and starts a new one, so it must come
    // first in each record.
    if (t.kind == kKeyword && t.text == "pluginName") {
      if (building) out.push_back(current);
      current = EditPluginRecord{};
      current.archive = archive;
      // Everything ahead of the first name, and everything after a dropped record up to the next
      // name, is skipped by the branch below.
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
    // The value is read only after an equals sign, so that no token is swallowed when the sign is
    // missing.
    Token value = equals.kind == kEquals ? NextToken(in) : Token{kOther, ""};
    if (equals.kind != kEquals || value.kind != kString) {
      building = false;
      // Parsing resumes at a keyword that was already read, so the next record is not lost. In
      // pluginHint pluginName = "B" the second keyword was read as the sign; it becomes the
      // current token and starts record B.
      t = value.kind == kKeyword || value.kind == kEnd ? value : equals.kind == kKeyword ? equals : NextToken(in);
      continue;
    }
    // A keyword repeated within a record overwrites the earlier value. The has flags tell an empty
    // value from one that was not given.
    if (keyword == "pluginName") current.name = value.text, current.hasName = true;
    else if (keyword == "pluginMenuString") current.menu = value.text, current.hasMenu = true;
    else if (keyword == "pluginCategory") current.category = value.text, current.hasCategory = true;
    else if (keyword == "pluginHint") current.hint = value.text, current.hasHint = true;
    else if (keyword == "pluginType") current.type = TypeOf(value.text, current.type);
    else current.events = PluginEventMask(value.text.c_str());
    t = NextToken(in);
  }
  // No further name follows the last record, so it is added here.
  if (building) out.push_back(current);
  return out;
}

void AddPluginArchiveRecords(const std::string& archive, const char* manifest, size_t length, bool hasManifest) {
  AssertMainThread();
  Registry& r = R();
  // StartManager walks the records once to register their archives, so one added later would be
  // listed without Java knowing it.
  if (r.managerStartAttempted) return;
  for (const EditPluginRecord& record : r.records)
    if (record.archive == archive) return;
  if (!hasManifest) {
    // The bare record makes PluginsAvailable true and lets StartManager register the archive. It
    // joins no group, as nothing is known about its contents.
    EditPluginRecord bare;
    bare.archive = archive;
    r.records.push_back(bare);
    r.manifestsComplete = false;
    return;
  }
  for (const EditPluginRecord& record : ParsePluginManifest(manifest, length, archive)) AddRecord(record);
}

void RegisterPluginArchive(const char* archivePath) {
  AssertMainThread();
  if (!archivePath || R().managerStartAttempted) return;
  // Tested before opening, so that an archive already known is not read again.
  for (const EditPluginRecord& record : R().records)
    if (record.archive == archivePath) return;
  JavaArchive* archive = JavaArchiveOpen(archivePath);
  if (!archive) return;
  size_t size = 0;
  // A manifest that exists but cannot be read adds nothing, while an archive with no manifest
  // entry at all gets a bare record.
  if (JavaArchiveEntrySize(archive, "manifest.txt", &size)) {
    std::string text(size, '\0');
    if (JavaArchiveReadEntry(archive, "manifest.txt", text.data(), size))
      AddPluginArchiveRecords(archivePath, text.data(), size, true);
  } else {
    AddPluginArchiveRecords(archivePath, nullptr, 0, false);
  }
  JavaArchiveClose(archive);
}

void ResetPluginRegistry() {
  Registry& r = R();
  for (auto& [id, peer] : r.peers) {
    // The command log keeps its own pointer to the peer, which would dangle once the peer is
    // deleted.
    if (peer->owner) peer->owner->pluginPeer = nullptr;
    delete peer;
  }
  r = Registry{};
}

bool PluginsAvailable() { return !R().records.empty(); }
bool ManifestsComplete() { return R().manifestsComplete; }
uint32_t PluginGlobalEventMask() { return R().globalEvents; }
bool PluginManagerStartAttempted() { return R().managerStartAttempted; }

namespace {

// The manager's answer to a question of integers: an int, a boolean or a
// string in the platform charset; 0 or null without a manager or after an
// exception.
int32_t AskInt(JRIMethodID method, std::initializer_list<int32_t> ints) {
  if (!PluginsAvailable() || !StartManager()) return 0;
  JRIEnv* env = R().env;
  Scope scope(env);
  std::vector<JRIValue> args;
  for (int32_t i : ints) args.push_back(Int(i));
  int32_t answer = Jri<int32_t>(env, kCallInt, Manager(env), method, static_cast<const JRIValue*>(args.data()));
  // After an exception the returned number means nothing, so 0 takes its place.
  return Drop(env) ? 0 : answer;
}
bool AskBool(JRIMethodID method, int32_t index) {
  if (!PluginsAvailable() || !StartManager()) return false;
  JRIEnv* env = R().env;
  Scope scope(env);
  JRIValue args[1] = {Int(index)};
  bool answer = Jri<uint8_t>(env, kCallBoolean, Manager(env), method, static_cast<const JRIValue*>(args)) != 0;
  return !Drop(env) && answer;
}
char* AskText(JRIMethodID method, std::initializer_list<int32_t> ints) {
  if (!PluginsAvailable() || !StartManager()) return nullptr;
  JRIEnv* env = R().env;
  Scope scope(env);
  std::vector<JRIValue> args;
  for (int32_t i : ints) args.push_back(Int(i));
  JRIRef answer = Jri<JRIRef>(env, kCallObject, Manager(env), method, static_cast<const JRIValue*>(args.data()));
  if (Drop(env)) return nullptr;
  char* text = PlatformText(env, answer);
  // Turning the answer into platform text can raise an exception of its own, which must not stay
  // pending for the next call.
  Drop(env);
  return text;
}
// Dereferences a pointer that is null until the manager has started. Callers test StartManager
// first, because the method argument is evaluated before AskInt, AskBool or AskText get to their
// own test.
const BJ_PluginManagerClass& M() { return *R().managerClass; }

}  // namespace

int32_t PluginCategoryCount() {
  if (!PluginsAvailable()) return 0;
  // With complete manifests the count comes from the groups, so showing a menu does not start
  // Java.
  if (ManifestsComplete()) return static_cast<int32_t>(R().groups.size());
  return StartManager() ? AskInt(M().getNumberOfCategories, {}) : 0;
}

int32_t PluginCount(int32_t category) {
  if (!PluginsAvailable()) return 0;
  if (ManifestsComplete()) {
    if (category < 0 || category >= static_cast<int32_t>(R().groups.size())) return 0;
    return static_cast<int32_t>(R().groups[category].size());
  }
  return StartManager() ? AskInt(M().getNumberOfPlugins, {category}) : 0;
}

char* PluginCategoryName(int32_t category) {
  if (!PluginsAvailable()) return nullptr;
  if (ManifestsComplete()) {
    // The first record of a group speaks for its category, since a group has at least one member
    // and all share the name.
    const EditPluginRecord* record = RecordAt(category, 0);
    return record ? Copy(record->category) : nullptr;
  }
  return StartManager() ? AskText(M().getCategoryName, {category}) : nullptr;
}

char* PluginMenuText(int32_t category, int32_t index) {
  if (!PluginsAvailable()) return nullptr;
  if (ManifestsComplete()) {
    const EditPluginRecord* record = RecordAt(category, index);
    // A record without a menu text gives null, not an empty string. A text that is returned is a
    // copy the caller frees.
    return record && record->hasMenu ? Copy(record->menu) : nullptr;
  }
  return StartManager() ? AskText(M().getPluginName, {category, index}) : nullptr;
}

char* PluginHint(int32_t category, int32_t index) {
  // Hints come from the manifests alone; when those are incomplete the answer is null and the
  // manager is not asked.
  const EditPluginRecord* record = ManifestsComplete() ? RecordAt(category, index) : nullptr;
  return record && record->hasHint ? Copy(record->hint) : nullptr;
}

// ---- Peers ------------------------------------------------------------------------------------

namespace {

// The Java peer object of a peer, made once the manager runs.
void MakeJavaPeer(EditPluginPeer* peer) {
  Registry& r = R();
  // Does nothing when the Java object exists already, so it can be called before each use. After a
  // failure javaPeer stays 0 and the callers refuse the run.
  if (peer->javaPeer || !StartManager()) return;
  JRIEnv* env = r.env;
  Scope scope(env);
  JRIClass cls = Jri<JRIRef>(env, JRI_GetGlobalRef, r.peerClass->clazz);
  // The environment's word is not needed on this side: work posted from
  // Java always reaches the browser through the Java integration.
  JRIValue args[3] = {Int(peer->id), Int(0), Int(r.callbackNumber)};
  JRIRef made =
      cls ? Jri<JRIRef>(env, JRI_NewObject + JRI_F_ARRAY, cls, r.peerClass->init, static_cast<const JRIValue*>(args))
          : nullptr;
  if (made && !JRI_PendingException(env)) peer->javaPeer = Jri<JRIGlobalRef>(env, JRI_NewGlobalRef, made);
  Drop(env);
}

}  // namespace

EditPluginPeer* NewPluginPeer(ViewContext* context) {
  AssertMainThread();
  auto* peer = new EditPluginPeer;
  peer->context = context;
  // Counting starts at 1, which leaves 0 free for PluginPeerId to mean no peer.
  peer->id = ++R().nextPeer;
  R().peers[peer->id] = peer;
  MakeJavaPeer(peer);
  return peer;
}

void DeletePluginPeer(EditPluginPeer* peer) {
  if (!peer) return;
  Registry& r = R();
  // Taken out of the map first, so that a callback already posted, or served while stopPlugin
  // waits, no longer finds the peer.
  r.peers.erase(peer->id);
  if (peer->javaPeer && r.env) {
    Scope scope(r.env);
    // A plug-in still working for a window that goes is stopped with it.
    if (peer->running && r.manager) {
      JRIValue args[1] = {Ref(Jri<JRIRef>(r.env, JRI_GetGlobalRef, peer->javaPeer))};
      Jri<JRIRef>(r.env, kCallObject, Manager(r.env), r.managerClass->stopPlugin, static_cast<const JRIValue*>(args));
      Drop(r.env);
    }
    // Released last, since the stop call above still needs the reference.
    Jri<void>(r.env, JRI_DisposeGlobalRef, peer->javaPeer);
  }
  delete peer;
}

int32_t PluginPeerId(const EditPluginPeer* peer) { return peer ? peer->id : 0; }

EditPluginPeer* DocumentPluginPeer(CEditDocument* doc) {
  if (!CEditDocument::IsValidDocument(doc)) return nullptr;
  // The peer belongs to the command log: a rebuilt document keeps it.
  EditHistory* log = doc->History();
  if (log && log->pluginPeer) {
    auto* peer = static_cast<EditPluginPeer*>(log->pluginPeer);
    // A peer whose Java object could not be made earlier gets another try here.
    if (!peer->javaPeer) MakeJavaPeer(peer);
    return peer;
  }
  EditPluginPeer* peer = NewPluginPeer(doc->Context());
  // The link is kept on both sides: the log finds its peer, and ResetPluginRegistry can clear the
  // log's pointer.
  peer->owner = log;
  if (log) log->pluginPeer = peer;
  return peer;
}

void ReleasePluginPeerOfLog(EditHistory* log) {
  if (!log || !log->pluginPeer) return;
  auto* peer = static_cast<EditPluginPeer*>(log->pluginPeer);
  // Cleared before the deletion, which may call into Java, so the log does not offer a peer that
  // is on its way out.
  log->pluginPeer = nullptr;
  DeletePluginPeer(peer);
}

// Overwrites the callback and flags of the run before, so callers must have made sure that none is
// running.
void PluginPeerBeginRun(EditPluginPeer* peer, bool textWanted, bool reportOutcome, PluginDoneFunc done, void* data) {
  peer->textWanted = textWanted;
  peer->reportOutcome = reportOutcome;
  peer->encoderRun = false;
  peer->documentChanged = false;
  peer->done = done;
  peer->data = data;
  peer->running = true;
  // Gives the run its own number, by which NotStarted recognizes it.
  ++peer->run;
  if (DocumentOf(peer)) peer->context->editorBusy = 1;
}

void PluginCallback(int32_t peerId, int32_t kind, int32_t value, const char* text) {
  AssertMainThread();
  EditPluginPeer* peer = PeerOfId(peerId);
  // An id that is no longer in the map is quietly ignored; this is how late messages for deleted
  // peers end.
  if (!peer || !PluginsAvailable()) return;
  switch (kind) {
    case 0:
    case 1:
      // Kinds 0 and 1 undo the run's changes when the caller wants the outcome. Otherwise they
      // fall through to the plain end and the changes stay.
      if (peer->reportOutcome) {
        OutcomeFailed(peer, value);
        break;
      }
      [[fallthrough]];
    case 2:
      EndRun(peer);
      Done(peer, 0);
      break;
    // New text does not end the run, so more text or an end may follow.
    case 3: NewText(peer, text); break;
    default: break;
  }
}

bool EditPluginRunning(CEditDocument* doc) {
  if (!doc || !PluginsAvailable()) return false;
  EditHistory* log = doc->History();
  // Only looks at the log. DocumentPluginPeer would create a peer, and perhaps start Java, just to
  // answer the question.
  auto* peer = log ? static_cast<EditPluginPeer*>(log->pluginPeer) : nullptr;
  return peer && peer->running;
}

bool IsPluginRunning(ViewContext* context) {
  CEditDocument* doc = CEditDocument::OfContext(context);
  return CEditDocument::IsValidDocument(doc) && R().manager && EditPluginRunning(doc);
}

namespace {

// The directory a plug-in works in: the folder of the page's own file, or
// the command log's temporary directory. Empty when there is neither.
std::string WorkDirectory(CEditDocument* doc, const char* address) {
  char* local = nullptr;
  // The first conversion merely tests whether the page is a local file; its result is thrown away.
  if (address && NET_SchemeKind(address) == URL_FILE && FE_EditorLocalFileOfURL(address, &local) == 1) {
    free(local);
    local = nullptr;
    std::string folder(address);
    folder.erase(folder.rfind('/'));
    FE_EditorLocalFileOfURL(folder.c_str(), &local);
    std::string out = local ? local : "";
    free(local);
    if (!out.empty()) return out;
  }
  free(local);
  char* temp = GetEditorTempDir(doc->History());
  std::string out = temp ? temp : "";
  free(temp);
  return out;
}

// Ends a run that did not start: unless it ended already, or another began
// meanwhile (the Java calls serve the plug-ins' callbacks while they wait).
void NotStarted(int32_t peerId, uint32_t run) {
  EditPluginPeer* peer = PeerOfId(peerId);
  // If run 3 was refused but its end had already come and run 4 began, the numbers differ and run
  // 4 is left alone.
  if (!peer || peer->run != run || !peer->running) return;
  peer->running = false;
  // Dropped without being called, because the starting function reports the refusal through its
  // return value.
  peer->done = nullptr;
  peer->data = nullptr;
  if (!peer->encoderRun && DocumentOf(peer)) peer->context->editorBusy = 0;
}

// Runs a plug-in (by name, or by the manager's position) on the peer.
bool RunOnPeer(EditPluginPeer* peer, const char* name, int32_t category, int32_t index, bool textWanted,
               bool reportOutcome, PluginDoneFunc done, void* data) {
  peer->textWanted = textWanted;
  peer->reportOutcome = reportOutcome;
  peer->encoderRun = false;
  // A call by position needs registered plug-ins, while a call by name leaves it to the manager to
  // find them.
  if (peer->running || (!name && !PluginsAvailable()) || !StartManager()) return false;
  MakeJavaPeer(peer);
  if (!peer->javaPeer) return false;
  CEditDocument* doc = DocumentOf(peer);
  std::string text, address, directory;
  int charset = 0;
  bool withDocument = doc != nullptr;
  if (withDocument) {
    char* written = nullptr;
    int32_t length = EditWriteToBuffer(doc, &written);
    charset = OutputCharset(doc);
    // Each byte may take one UCS-2 unit, two bytes, on the Java side.
    if (static_cast<int64_t>(length) > kPluginTextLimit ||
        (!AllAscii(written ? written : "", static_cast<size_t>(length)) &&
         2 * static_cast<int64_t>(length) > kPluginTextLimit)) {
      free(written);
      ShowLimit(peer->context, 15156, length);
      return false;
    }
    text.assign(written ? written : "", static_cast<size_t>(length));
    free(written);
    const char* base = LO_BaseAddress(peer->context);
    char* fallback = base ? nullptr : DocumentBaseAddress(peer->context);
    // The layout's address is used if there is one. The fallback is allocated, so it alone is
    // freed.
    address = base ? base : fallback ? fallback : "";
    free(fallback);
    directory = WorkDirectory(doc, address.c_str());
  }
  std::string directoryAddress = NET_AddressOf("file://", directory.c_str());
  // Marked running before Java is asked: a quick plug-in's end may come
  // back while the call still waits.
  PluginPeerBeginRun(peer, textWanted, reportOutcome, done, data);
  // Noted down because the Java call serves callbacks while it waits, and one of them may delete
  // the peer. After the call the peer is reached through its id again.
  const int32_t peerId = peer->id;
  const uint32_t run = peer->run;
  Registry& r = R();
  JRIEnv* env = r.env;
  bool started = false;
  {
    Scope scope(env);
    // Without a document, Java gets null for the text, the addresses and the directory.
    auto utf = [&](const std::string& t) { return withDocument ? JavaText(env, t.data(), t.size(), 0) : nullptr; };
    JRIRef peerObject = Jri<JRIRef>(env, JRI_GetGlobalRef, peer->javaPeer);
    JRIRef textObject = withDocument ? JavaText(env, text.data(), text.size(), charset) : nullptr;
    JRIRef addressObject = utf(address), directoryObject = utf(directory), directoryURL = utf(directoryAddress);
    // The manager is called only if all the strings could be made. A pending exception means that
    // one of them is missing.
    if (!Drop(env)) {
      if (name) {
        JRIValue args[6] = {Ref(peerObject),      Ref(JavaText(env, name, strlen(name), 0)),
                            Ref(textObject),      Ref(addressObject),
                            Ref(directoryObject), Ref(directoryURL)};
        started = Jri<uint8_t>(env, kCallBoolean, Manager(env), r.managerClass->performPluginByName,
                               static_cast<const JRIValue*>(args)) != 0;
      } else {
        JRIValue args[7] = {Ref(peerObject),    Int(category),        Int(index),       Ref(textObject),
                            Ref(addressObject), Ref(directoryObject), Ref(directoryURL)};
        started = Jri<uint8_t>(env, kCallBoolean, Manager(env), r.managerClass->performPlugin,
                               static_cast<const JRIValue*>(args)) != 0;
      }
      if (Drop(env)) started = false;
    }
  }
  if (!started) NotStarted(peerId, run);
  return started;
}

bool Perform(ViewContext* context, const char* name, int32_t category, int32_t index, bool textWanted,
             bool reportOutcome, PluginDoneFunc done, void* data) {
  // Requires a document that is valid, loaded and writable. A false result leaves the caller's
  // done uncalled.
  CEditDocument* doc = EditEntryDocument(context, kEditValid | kEditLoaded | kEditWritable);
  if (!doc || !PluginsAvailable()) return false;
  EditPluginPeer* peer = DocumentPluginPeer(doc);
  return peer && RunOnPeer(peer, name, category, index, textWanted, reportOutcome, done, data);
}

}  // namespace

bool PerformPlugin(ViewContext* context, int32_t category, int32_t index, PluginDoneFunc done, void* data) {
  if (ManifestsComplete()) {
    // With complete manifests the menu position is resolved here and the plug-in is run by name,
    // as these positions come from the groups and not from the manager.
    const EditPluginRecord* record = RecordAt(category, index);
    if (!record) return false;
    // A copy, so the name stays valid through the Java calls whatever becomes of the record.
    std::string name = record->name;
    return Perform(context, name.c_str(), category, index, true, true, done, data);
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
    // No record names an event, so the caller is let go on at once with status 0 and Java is not
    // started.
    if (!R().handlersDeclared) {
      if (done) done(0, data);
      return;
    }
    deliver = (R().globalEvents & PluginEventMask(event)) != 0;
  } else {
    // Without complete manifests nobody can tell who handles the event, so it goes out as soon as
    // there are plug-ins at all.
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
  // No text and no outcome are wanted, so the callback below runs without waiting for the plug-in,
  // and also when the event could not be sent.
  SendPluginEvent(context, "close", address, false, false, nullptr, nullptr);
  if (callback) callback(data);
}

namespace {

struct Preopen {
  EditPluginPeer* peer;
  PluginPreopenFunc callback;
  // The peer's preopenAddress points at this string, so the object has to stay at one place in
  // memory until the step ends.
  std::string address;
  void* data;
};

void PreopenDone(int32_t status, void* arg) {
  auto* open = static_cast<Preopen*>(arg);
  EditPluginPeer* peer = open->peer;
  peer->preopenAddress = nullptr;
  // The callback comes before the deletions, because the address it receives lives in the Preopen
  // object. Status 1 is passed on as true, every other status as false.
  open->callback(status == 1, open->address.c_str(), open->data);
  DeletePluginPeer(peer);
  delete open;
}

}  // namespace

void OpenWithPreopen(ViewContext* context, const char* address, PluginPreopenFunc callback, void* data) {
  if (!callback) return;
  if (!address || !*address) {
    callback(true, address, data);
    return;
  }
  int kind = NET_SchemeKind(address);
  if (kind == URL_UNKNOWN || kind == URL_FILE || kind == URL_FTP || kind == URL_HTTP || kind == URL_HTTPS) {
    // The prefix counts towards the length tested below: with 499 characters allowed, an address
    // may have up to 494. A longer one goes to the callback unchanged and without a plug-in being
    // asked.
    std::string text = std::string("edit:") + address;
    // A longer text is refused rather than cut: a cut address opens
    // another page than the one asked for.
    if (PluginsAvailable() && (R().globalEvents & kPluginEventPreopen) && text.size() <= 499) {
      // A peer without a context has no document, which makes NewText treat the plug-in's text as
      // the address.
      EditPluginPeer* peer = NewPluginPeer(nullptr);
      auto* open = new Preopen{peer, callback, address, data};
      peer->preopenAddress = &open->address;
      // From a successful start on, PreopenDone owns both the peer and the Preopen object.
      if (RunOnPeer(peer, text.c_str(), -1, -1, true, true, PreopenDone, open)) return;
      DeletePluginPeer(peer);
      delete open;
    }
    callback(false, address, data);
    return;
  }
  // Schemes outside the list are not passed on for opening. The user is told if there is a window,
  // and the callback gets true, as it does for an empty address.
  if (context) {
    char* message = PR_PrintfNew(FE_MessageText(kMsgEditorCannotOpenUrl), address);
    FE_ShowAlert(context, message ? message : "");
    free(message);
  }
  callback(true, address, data);
}

void StopPlugin(ViewContext* context) {
  CEditDocument* doc = CEditDocument::OfContext(context);
  if (!CEditDocument::IsValidDocument(doc) || !R().manager) return;
  EditHistory* log = doc->History();
  auto* peer = log ? static_cast<EditPluginPeer*>(log->pluginPeer) : nullptr;
  if (!peer) return;
  if (peer->javaPeer) {
    JRIEnv* env = R().env;
    Scope scope(env);
    JRIValue args[1] = {Ref(Jri<JRIRef>(env, JRI_GetGlobalRef, peer->javaPeer))};
    Jri<JRIRef>(env, kCallObject, Manager(env), M().stopPlugin, static_cast<const JRIValue*>(args));
    Drop(env);
  }
  peer->running = false;
  // The batch is closed but not undone: text the plug-in had already delivered stays in the
  // document as one step. A reported failure, by contrast, is rolled back by OutcomeFailed.
  if (peer->documentChanged) EndBatch(log);
  peer->documentChanged = false;
  context->editorBusy = 0;
  // Text a stopped run sent before it stopped is not taken.
  peer->textWanted = false;
  // Forgotten without being called, so an end message that still arrives has no one to report to.
  peer->done = nullptr;
  peer->data = nullptr;
}

// StartManager is tested first because M() is valid only once it has succeeded.
int32_t PluginEncoderCount() { return StartManager() ? AskInt(M().getNumberOfEncoders, {}) : 0; }
char* PluginEncoderName(int32_t i) { return StartManager() ? AskText(M().getEncoderName, {i}) : nullptr; }
char* PluginEncoderHint(int32_t i) { return StartManager() ? AskText(M().getEncoderHint, {i}) : nullptr; }
char* PluginEncoderFileExtension(int32_t i) {
  return StartManager() ? AskText(M().getEncoderFileExtension, {i}) : nullptr;
}
char* PluginEncoderFileType(int32_t i) { return StartManager() ? AskText(M().getEncoderFileType, {i}) : nullptr; }
bool PluginEncoderNeedsQuantizedSource(int32_t i) {
  return StartManager() && AskBool(M().getEncoderNeedsQuantizedSource, i);
}

bool StartPluginEncoder(ViewContext* context, int32_t index, int32_t width, int32_t height, const uint8_t* const* rows,
                        const char* fileName, PluginDoneFunc done, void* data) {
  CEditDocument* doc = CEditDocument::OfContext(context);
  // The bound on the width keeps width * 3, the byte count of a row, within 32 bits.
  if (!CEditDocument::IsValidDocument(doc) || !PluginsAvailable() || !rows || !fileName || width <= 0 || height <= 0 ||
      width > INT32_MAX / 3 || !StartManager())
    return false;
  EditPluginPeer* peer = DocumentPluginPeer(doc);
  // Encoders share the document's peer with the other plug-ins, so one cannot start while another
  // run is going on.
  if (!peer || !peer->javaPeer || peer->running) return false;
  PluginPeerBeginRun(peer, false, true, done, data);
  // The document stays the user's while an image is written.
  peer->encoderRun = true;
  // PluginPeerBeginRun marks the editor busy and clears encoderRun, so both have to be set right
  // after it and not before.
  context->editorBusy = 0;
  const int32_t peerId = peer->id;
  const uint32_t run = peer->run;
  JRIEnv* env = R().env;
  bool started = false;
  {
    Scope scope(env);
    JRIClass bytes = JRI_FindClassOf(env, "[B");
    // The table starts with null in each of its height places and is filled row by row below.
    JRIRef table = bytes ? Jri<JRIRef>(env, JRI_NewObjectArray, height, bytes, static_cast<JRIRef>(nullptr)) : nullptr;
    for (int32_t y = 0; table && y < height && !JRI_PendingException(env); ++y) {
      // Copies one row into a Java byte array. Each source row must hold width * 3 bytes, so 300
      // for a width of 100.
      JRIRef row = Jri<JRIRef>(env, JRI_NewScalarArray, width * 3, "B", rows[y]);
      Jri<void>(env, JRI_SetObjectArrayElement, table, y, row);
    }
    // A table left half filled by an exception is not handed to the encoder.
    if (table && !JRI_PendingException(env)) {
      JRIValue args[6] = {
          Ref(Jri<JRIRef>(env, JRI_GetGlobalRef, peer->javaPeer)), Int(index), Int(width), Int(height), Ref(table),
          Ref(JavaText(env, fileName, strlen(fileName), 0))};
      started =
          Jri<uint8_t>(env, kCallBoolean, Manager(env), M().startEncoder, static_cast<const JRIValue*>(args)) != 0;
    }
    if (Drop(env)) started = false;
  }
  // A refusal starts no thread, so nothing would ever end the run.
  if (!started) NotStarted(peerId, run);
  return started;
}
