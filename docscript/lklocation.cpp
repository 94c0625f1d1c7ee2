// The window's location object and the Url objects of links: one set of
// address properties over an href. Reading the location reflects the
// window's current session-history entry; writing it, or calling assign,
// reload or replace, loads a new address in the window. This also owns the
// check of which addresses a script may load, used by open as well.
// Script thread, under the script lock; loads go to the browser thread.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "docscript/lkint.h"
#include "docscript/lklayout.h"
#include "docscript/lkorigin.h"
#include "history/shentry.h"
#include "layout/layout.h"
#include "layout/loscript.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_list.h"

namespace {

// The order carries meaning. Ids 0 to 7 are the href and its parts, which PartOf can cut out of
// the href; target and text are strings of their own; negative ids are not href parts. The range
// tests against 0 and kSearch in UrlGet and UrlSetCommon depend on this, so a new href part must
// go between them.
enum : int8_t {
  kHref = 0,
  kProtocol = 1,
  kHost = 2,
  kHostname = 3,
  kPort = 4,
  kPathname = 5,
  kHash = 6,
  kSearch = 7,
  kTarget = 8,
  kText = 9,
  kAssign = -1,
  kReload = -2,
  kReplace = -3,
  kX = -4,
  kY = -5,
};

// The context's data is the decoder of the running script, which need not be the decoder that a
// location or link object belongs to.
LkDecoder* Running(ScriptContext* cx) { return static_cast<LkDecoder*>(js_ContextData(cx)); }

// The calling script's principals, made from its window's origin.
LkPrincipals* CallerPrincipals(ScriptContext* cx) {
  // The caller owns the result and must hand it to lk_DropScriptPrincipals, as CallerHolds does.
  // Without a running decoder there are no principals.
  LkDecoder* running = Running(cx);
  return running ? lk_NewScriptPrincipals(nullptr, nullptr, lk_CallerOrigin(cx).c_str()) : nullptr;
}

// Builds principals for this one question and drops them again, so nothing is kept between checks.
// No principals means the privilege is not granted.
bool CallerHolds(ScriptContext* cx, int target) {
  LkPrincipals* p = CallerPrincipals(cx);
  bool granted = p && lk_HasPrivilege(cx, p, target);
  lk_DropScriptPrincipals(p);
  return granted;
}

// Pinned while the record holds it.
void SetString(ScriptContext* cx, ScriptString** field, ScriptString* value) {
  // Storing the same string again must leave the existing pin alone.
  if (*field == value) return;
  // The pin names the address of the field, not the string. It is taken off while the old string
  // is still there and put back only for a non-null value, so an empty field is never pinned.
  if (*field) js_UnpinRoot(cx, field);
  *field = value;
  if (*field) js_PinRoot(cx, field);
}

// Null text is stored as an empty string, so after success the field is non-null. On failure the
// old string stays in place.
bool SetText(ScriptContext* cx, ScriptString** field, const char* text) {
  ScriptString* s = js_NewCopiedString(cx, text ? text : "");
  if (!s) return false;
  SetString(cx, field, s);
  return true;
}

// A null string reads as empty, so callers need no test of their own.
std::string Bytes(ScriptString* s) {
  const char* b = s ? js_StringBytes(s) : nullptr;
  return b ? b : "";
}

// The part arrives as an allocated C string. It is copied and freed here, and a missing part
// becomes an empty string.
std::string Part(const std::string& href, int mask) {
  char* p = NET_CopyURLParts(href.c_str(), mask);
  std::string out = p ? p : "";
  free(p);
  return out;
}

// Cuts the host at its first colon: "example.com:8080" gives "example.com", and a host without a
// port comes back whole.
std::string Hostname(const std::string& href) {
  std::string host = Part(href, URL_PART_HOST);
  size_t colon = host.find(':');
  return colon == std::string::npos ? host : host.substr(0, colon);
}

// Takes what follows the first colon: "example.com:8080" gives "8080". Without a colon the result
// is empty, which tells Rebuild to leave the colon out too.
std::string Port(const std::string& href) {
  std::string host = Part(href, URL_PART_HOST);
  size_t colon = host.find(':');
  return colon == std::string::npos ? "" : host.substr(colon + 1);
}

// An id that names no single part, kHref among them, gives the whole href.
std::string PartOf(const std::string& href, int8_t id) {
  switch (id) {
    case kProtocol: return Part(href, URL_PART_SCHEME);
    case kHost: return Part(href, URL_PART_HOST);
    case kHostname: return Hostname(href);
    case kPort: return Port(href);
    case kPathname: return Part(href, URL_PART_PATH);
    case kHash: return Part(href, URL_PART_HASH);
    case kSearch: return Part(href, URL_PART_QUERY);
    default: return href;
  }
}

// The href with one part replaced, the others from the old href.
std::string Rebuild(const std::string& href, int8_t id, const std::string& value) {
  // The new value stands in for its own part and the rest is cut from the old href. Parts are
  // joined as they come: "//" follows the protocol directly, so the protocol has to bring its own
  // colon. Setting the port of an address on example.com to "8080" yields "//example.com:8080"
  // after the protocol.
  auto pick = [&](int8_t part) { return part == id ? value : PartOf(href, part); };
  std::string out = pick(kProtocol);
  // A host value covers name and port together, so the old port is dropped: "other.org" set over
  // "example.com:81" gives "//other.org".
  if (id == kHost) {
    out += "//" + value;
  } else {
    std::string hostname = pick(kHostname), port = pick(kPort);
    // An address without a host gets neither "//" nor a port.
    if (!hostname.empty()) {
      out += "//" + hostname;
      if (!port.empty()) out += ":" + port;
    }
  }
  out += pick(kPathname);
  out += pick(kSearch);
  std::string hash = pick(kHash);
  // The mark is added only when missing, so "top" and "#top" both end up as "#top". An empty hash
  // adds nothing.
  if (!hash.empty()) out += hash[0] == '#' ? hash : "#" + hash;
  return out;
}

// "&{" starts a script entity: a script-set address must not carry one.
std::string CleanEntities(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only an ampersand directly before a brace is rewritten: "&{x}" becomes "&amp;{x}", while
    // "a=1&b=2" and an ampersand at the very end stay as they are.
    if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '{') out += "&amp;";
    else out += text[i];
  }
  return out;
}

bool IsMailOrNews(ViewContext* c) { return c && c->type >= 1 && c->type <= 4; }

// Declared ahead because the property hooks use it, while its body needs the class records that
// are built from those hooks.
LkUrlData* DataOf(ScriptContext* cx, ScriptObject* object);

// The layout link a link object reflects, while its document shows and the
// link still points back at the object; under "layout-lock".
LO_LinkRecord* LiveLink(LkUrlData* u) {
  // The decoder is null once lk_ForgetLinks has run, and the document id differs once the window
  // shows another document. Either way the index no longer means this link, so layout is not
  // asked.
  LkDecoder* d = u->decoder;
  ViewContext* c = d ? d->context : nullptr;
  if (u->linkIndex < 0 || !c || c->documentId != u->documentId) return nullptr;
  // An index alone does not prove identity. The record found must also point back at this object,
  // or its strings and handlers would be changed on behalf of another one.
  LO_LinkRecord* link = lk_Layout().linkByIndex(c, u->layerId, u->linkIndex);
  return link && link->scriptObject == u->object ? link : nullptr;
}

// The first layout element of the link: its text runs back from the last.
LO_Item* FirstElement(LO_LinkRecord* link) {
  // Steps back while the previous element is text anchored to the same link, so it stops at an
  // image, another link's text or the start of the list. A link without elements gives null.
  LO_Item* e = link->lastElement;
  while (e && e->any.prev && e->any.prev->type == LO_TEXT && e->any.prev->text.anchor == link) e = e->any.prev;
  return e;
}

// A link that is gone or has no element reads as null, not as an error. The lock is held until the
// coordinate has been read, because the element belongs to layout.
bool LinkPosition(LkUrlData* u, bool x, ScriptValue* vp) {
  *vp = SCRIPT_NULL;
  lk_Layout().acquireLayoutLock();
  LO_LinkRecord* link = LiveLink(u);
  if (LO_Item* e = link ? FirstElement(link) : nullptr) *vp = js_IntValue(x ? e->any.x : e->any.y);
  lk_Layout().releaseLayoutLock();
  return true;
}

// A new address or target goes into the link layout follows; false when
// memory is short.
bool StoreInLink(LkUrlData* u, bool address, const std::string& value) {
  // The copy is made before the lock is taken, so running out of memory leaves the link as it was.
  char* copy = strdup(value.c_str());
  if (!copy) return false;
  lk_Layout().acquireLayoutLock();
  // A link that is no longer live is no failure: the value is dropped and the result is still
  // true.
  if (LO_LinkRecord* link = LiveLink(u)) {
    char** slot = address ? &link->address : &link->target;
    free(*slot);
    *slot = copy;
    // The link owns the copy now. Clearing the local pointer turns the free below into a no-op; if
    // no link took the copy, that free releases it.
    copy = nullptr;
  }
  lk_Layout().releaseLayoutLock();
  free(copy);
  return true;
}

bool UrlGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  LkUrlData* u = DataOf(cx, object);
  // Returning true without touching the value is how these hooks pass over an object without data
  // or an id that is not a number.
  if (!u || !js_IsInt(id)) return true;
  auto tiny = static_cast<int8_t>(js_ValueToInt(id));
  switch (tiny) {
    case kX:
    case kY: return LinkPosition(u, tiny == kX, vp);
    // Target and text read as null when the link has none, whereas a missing href reads as an
    // empty string.
    case kTarget: *vp = u->target ? js_StringValue(u->target) : SCRIPT_NULL; return true;
    case kText: *vp = u->text ? js_StringValue(u->text) : SCRIPT_NULL; return true;
    case kHref: *vp = u->href ? js_StringValue(u->href) : js_RuntimeEmptyString(cx); return true;
    default: break;
  }
  if (tiny < 0 || tiny > kSearch) return true;
  // Parts are cut from the href on each read and not stored, so they cannot disagree with it after
  // a write.
  ScriptString* s = js_NewCopiedString(cx, PartOf(Bytes(u->href), tiny).c_str());
  if (!s) return false;
  *vp = js_StringValue(s);
  return true;
}

// Changes only the object's own record. The flag tells the caller that the href is new: UrlSet
// then passes it on to the layout link, while LocationSet starts a load whatever the flag says.
bool UrlSetCommon(ScriptContext* cx, LkUrlData* u, ScriptValue id, ScriptValue* vp, bool* hrefChanged) {
  *hrefChanged = false;
  if (!js_IsInt(id)) return true;
  auto tiny = static_cast<int8_t>(js_ValueToInt(id));
  if (tiny < 0) return true;
  // Converting the script's value can fail, so it is done before anything is changed.
  ScriptString* s = js_ValueAsString(cx, *vp);
  if (!s) return false;
  LkDecoder* d = u->decoder;
  // A frame's links and location belong to the frameset's writers too.
  if (d && d->context && d->context->gridParent) {
    // A caller of the same origin as the frameset or as the frame's own document passes at once.
    // Others must pass the access check on the parent window. An empty caller origin matches
    // neither.
    auto* parent = static_cast<LkDecoder*>(d->context->gridParent->scriptWindow);
    std::string mine = lk_CallerOrigin(cx);
    bool same = !mine.empty() && ((parent && lk_SameOrigin(cx, mine.c_str(), lk_DecoderOrigin(parent))) ||
                                  lk_SameOrigin(cx, mine.c_str(), lk_DecoderOrigin(d)));
    if (!same && parent && !lk_CheckWindowAccess(cx, parent, 1)) return false;
  }
  std::string value = Bytes(s);
  switch (tiny) {
    case kHref:
      if (!SetText(cx, &u->href, CleanEntities(value).c_str())) return false;
      *hrefChanged = true;
      return true;
    case kTarget:
      // Index -1 marks the location object, which has no layout link: its target is kept as plain
      // text.
      if (u->linkIndex == -1) return SetText(cx, &u->target, value.c_str());
      // The name is checked before either copy changes, so a refused name leaves the record and
      // the link as they were.
      if (!lk_CheckWindowName(cx, value.c_str())) return false;
      if (!SetText(cx, &u->target, value.c_str()) || !StoreInLink(u, false, value)) {
        js_ReportNoMemory(cx);
        return false;
      }
      return true;
    case kText: return true;
    default:
      if (tiny > kSearch) return true;
      // Any other id replaces one part, and the whole href is rebuilt around it.
      if (!SetText(cx, &u->href, Rebuild(Bytes(u->href), tiny, value).c_str())) return false;
      *hrefChanged = true;
      return true;
  }
}

bool UrlSet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  LkUrlData* u = DataOf(cx, object);
  if (!u) return true;
  if (!js_IsInt(id)) {
    // Handlers on a link ask layout for the link's mouse events.
    ScriptString* name = js_IsString(id) ? js_ValueToString(id) : nullptr;
    const char* text = name ? js_StringBytes(name) : nullptr;
    // The comparison ignores case, so "onClick" counts as well. The assigned value is not looked
    // at, and the mark is not cleared here: setting a handler to null still leaves the link
    // marked.
    static const char* const kPointer[] = {"onclick", "onmousedown", "onmouseover", "onmouseout", "onmouseup"};
    for (const char* h : kPointer)
      if (text && strcasecmp(text, h) == 0) {
        lk_Layout().acquireLayoutLock();
        if (LO_LinkRecord* link = LiveLink(u)) link->scriptHandlers = 1;
        lk_Layout().releaseLayoutLock();
        break;
      }
    return true;
  }
  bool changed = false;
  if (!UrlSetCommon(cx, u, id, vp, &changed)) return false;
  if (changed && u->linkIndex != -1) {
    // Clicking the link goes where the script sent it.
    char* checked = lk_CheckURLForLoad(cx, Bytes(u->href).c_str(), false);
    // A refused address ends the set before the layout link is touched, so clicking still goes to
    // the old place.
    if (!checked) return false;
    bool stored = StoreInLink(u, true, checked);
    free(checked);
    // StoreInLink reports nothing itself, so the error is raised here.
    if (!stored) {
      js_ReportNoMemory(cx);
      return false;
    }
  }
  return true;
}

// ---- Location ----------------------------------------------------------------------------

bool RefreshHref(ScriptContext* cx, LkUrlData* u) {
  // With no current history entry the address counts as empty and the href is emptied with it.
  char* address = lk_LocationAddress(cx, u->decoder);
  std::string now = address ? address : "";
  free(address);
  // An unchanged address keeps the string already pinned instead of making a new one at each read.
  if (now == Bytes(u->href)) return true;
  return SetText(cx, &u->href, now.c_str());
}

bool LocationGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  LkUrlData* u = DataOf(cx, object);
  if (!u || !js_IsInt(id) || js_ValueToInt(id) < 0) return true;
  LkDecoder* d = u->decoder;
  // Mail and news windows show scripts an empty href, and so empty parts too, whatever they
  // display.
  if (d && IsMailOrNews(d->context)) {
    if (!SetText(cx, &u->href, "")) return false;
  } else {
    // The access check comes before the refresh, so a refused caller does not even cause the
    // window's current address to be fetched.
    if (d && !lk_CheckWindowAccess(cx, d, 0)) return false;
    if (!RefreshHref(cx, u)) return false;
  }
  return UrlGet(cx, object, id, vp);
}

bool LocationSet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  LkUrlData* u = DataOf(cx, object);
  if (!u) return true;
  // These writes load nothing: names outside the table, negative ids and the target, which only
  // changes the record.
  if (!js_IsInt(id) || js_ValueToInt(id) < 0 || js_ValueToInt(id) == kTarget) {
    bool changed = false;
    return UrlSetCommon(cx, u, id, vp, &changed);
  }
  auto tiny = static_cast<int8_t>(js_ValueToInt(id));
  ScriptString* s = js_ValueAsString(cx, *vp);
  if (!s) return false;
  // These values are checked as addresses in their own right. The value is then replaced by the
  // checked, absolute form, so a relative address is stored and loaded already resolved.
  if (tiny == kHref || tiny == kProtocol) {
    char* checked = lk_CheckURLForLoad(cx, Bytes(s).c_str(), true);
    if (!checked) return false;
    ScriptString* c = js_NewCopiedString(cx, checked);
    free(checked);
    if (!c) return false;
    *vp = js_StringValue(c);
  } else {
    *vp = js_StringValue(s);
    // A single part is put into the address the window shows now. Without the refresh, Rebuild
    // would work from whatever address was read last.
    if (!RefreshHref(cx, u)) return false;
  }
  bool changed = false;
  if (!UrlSetCommon(cx, u, id, vp, &changed)) return false;
  // No address is passed, so the load takes the href just stored.
  return lk_LoadLocation(cx, object, nullptr, 0);
}

void UnlinkLink(LkUrlData* u) {
  // A record without a predecessor is either the head of the decoder's list or not on it at all.
  // Comparing with the head tells them apart; a location's record is never on the list.
  if (!u->decoder || (!u->prevLink && u->decoder->links != u)) return;
  if (u->prevLink) u->prevLink->nextLink = u->nextLink;
  else u->decoder->links = u->nextLink;
  if (u->nextLink) u->nextLink->prevLink = u->prevLink;
  u->nextLink = u->prevLink = nullptr;
}

// The strings must be let go before the record is freed, because their pins name addresses inside
// it.
void FreeData(ScriptContext* cx, LkUrlData* u) {
  UnlinkLink(u);
  SetString(cx, &u->href, nullptr);
  SetString(cx, &u->target, nullptr);
  SetString(cx, &u->text, nullptr);
  free(u);
}

void FinalizeUrl(ScriptContext* cx, ScriptObject* object) {
  auto* u = static_cast<LkUrlData*>(js_PrivateOf(cx, object));
  // The data is already gone when lk_ForgetLocation has detached it, or was never attached if the
  // object's creation failed early.
  if (!u) return;
  // The decoder's pointer does not keep the object alive, so it has to be cleared when the object
  // goes.
  if (u->decoder && u->decoder->location == object) u->decoder->location = nullptr;
  // The link must not keep pointing at an object that is gone.
  if (u->linkIndex >= 0) {
    lk_Layout().acquireLayoutLock();
    if (LO_LinkRecord* link = LiveLink(u)) link->scriptObject = nullptr;
    lk_Layout().releaseLayoutLock();
  }
  FreeData(cx, u);
}

// Links and locations share this table. Its entries have no hooks of their own: the ids reach the
// hooks of the object's class, which is why the same "href" behaves differently on each.
const ScriptPropertySpec kUrlProperties[] = {
    {"href", kHref, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"protocol", kProtocol, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"host", kHost, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"hostname", kHostname, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"port", kPort, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"pathname", kPathname, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"hash", kHash, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"search", kSearch, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"target", kTarget, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"text", kText, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"x", kX, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"y", kY, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

// Goes through the property and not the record, so a location still gets its access check and
// refresh before it turns into text.
bool UrlToString(ScriptContext* cx, ScriptObject* object, unsigned, ScriptValue*, ScriptValue* rval) {
  return js_GetNamed(cx, object, "href", rval);
}

const ScriptFunctionSpec kUrlFunctions[] = {
    {"toString", UrlToString, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};

// Needed early: DataOf and the location's methods test for this class, and the class can only be
// defined after its hooks.
extern const ScriptClass kLocationClass;

const ScriptClass kUrlClass = lk_HostClass("Url", UrlGet, UrlSet, FinalizeUrl);

LkUrlData* DataOf(ScriptContext* cx, ScriptObject* object) {
  // The private pointer is read as LkUrlData for these two classes only. Other objects give null,
  // which the callers treat as nothing to do.
  const ScriptClass* cls = js_ObjClassRecord(object);
  if (cls != &kUrlClass && cls != &kLocationClass) return nullptr;
  return static_cast<LkUrlData*>(js_PrivateOf(cx, object));
}

// Stricter than DataOf: a link object does not qualify. The methods return false when this gives
// null.
LkUrlData* ThisLocation(ScriptContext* cx, ScriptObject* object, ScriptValue* argv) {
  return static_cast<LkUrlData*>(js_PrivateIfInstance(cx, object, &kLocationClass, argv));
}

bool Assign(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  if (!ThisLocation(cx, object, argv)) return false;
  ScriptValue v = argc > 0 ? argv[0] : SCRIPT_VOID;
  // Takes the same path as writing the href, with the same checks and the same load. A missing
  // argument goes in as the undefined value.
  if (!LocationSet(cx, object, js_IntValue(kHref), &v)) return false;
  *rval = js_ObjectValue(object);
  return true;
}

bool Reload(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  LkUrlData* u = ThisLocation(cx, object, argv);
  if (!u) return false;
  // Only a real boolean true forces the reload; a number or a string, such as reload(1), is
  // treated like no argument.
  bool force = argc > 0 && js_IsBoolean(argv[0]) && js_ValueToBool(argv[0]);
  char* address = lk_LocationAddress(cx, u->decoder);
  // Without a current history entry there is nothing to reload, and the call quietly succeeds.
  if (!address) return true;
  bool ok = lk_LoadLocation(cx, object, address, force ? 3 : 2);
  free(address);
  return ok;
}

bool Replace(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  LkUrlData* u = ThisLocation(cx, object, argv);
  if (!u) return false;
  // Must be set before Assign, because the load starts inside that call and lk_LoadURLInWindow
  // reads the flag there.
  if (u->decoder) u->decoder->replaceNextLoad = 1;
  return Assign(cx, object, argc, argv, rval);
}

const ScriptFunctionSpec kLocationFunctions[] = {
    {"toString", UrlToString, 0, 0, 0}, {"assign", Assign, 1, 0, 0}, {"reload", Reload, 1, 0, 0},
    {"replace", Replace, 1, 0, 0},      {nullptr, nullptr, 0, 0, 0},
};

const ScriptClass kLocationClass = lk_HostClass("Location", LocationGet, LocationSet, FinalizeUrl);

// "location = address" on the window or its document sets the href; the
// property keeps the location object.
bool AssignLocation(ScriptContext* cx, ScriptObject* object, ScriptValue, ScriptValue* vp) {
  ScriptObject* location = nullptr;
  // A window's private data is its decoder. From a document, the parents are climbed until a
  // window with a location turns up.
  if (js_ObjClassRecord(object) == &lk_WindowClass) {
    auto* d = static_cast<LkDecoder*>(js_PrivateOf(cx, object));
    location = d ? d->location : nullptr;
  } else {
    for (ScriptObject* o = js_ObjParent(cx, object); o && !location; o = js_ObjParent(cx, o))
      if (js_ObjClassRecord(o) == &lk_WindowClass)
        if (auto* d = static_cast<LkDecoder*>(js_PrivateOf(cx, o))) location = d->location;
  }
  if (!location) return true;
  // LocationSet may rewrite the value it is given, so it works on a copy. The script's property is
  // then set back to the location object.
  ScriptValue v = *vp;
  if (!LocationSet(cx, location, js_IntValue(kHref), &v)) return false;
  *vp = js_ObjectValue(location);
  return true;
}

LkUrlData* NewData(LkDecoder* d) {
  // Zeroed memory leaves the strings and list pointers null, but it also leaves linkIndex at 0,
  // which names a real link. Both makers must therefore set it themselves.
  auto* u = static_cast<LkUrlData*>(calloc(1, sizeof(LkUrlData)));
  if (!u) return nullptr;
  // Not counted: the decoder takes the record back before it goes.
  u->decoder = d;
  return u;
}

// What a script may load, by the kind of the address's scheme.
bool KindAllowed(ScriptContext* cx, int kind, const char* address, bool checkFile) {
  switch (kind) {
    case URL_FTP:
    case URL_GOPHER:
    case URL_HTTP:
    case URL_MAILTO:
    case URL_NEWS:
    case URL_RLOGIN:
    case URL_TELNET:
    case URL_TELNET + 1:  // tn3270
    case URL_WAIS:
    case URL_HTTPS:
    case URL_URN:
    case URL_SCRIPT:
    case URL_VIEW_SOURCE:
    case URL_LDAP:
    case URL_WYSIWYG:
    case URL_HELP:
    case URL_NFS:
    case URL_PUSH_CHANNEL: return true;
    case URL_FILE: {
      if (!checkFile) return true;
      std::string origin = lk_CallerOrigin(cx);
      // A page that itself came from a file may load files; others need the file-read privilege.
      if (!origin.empty() && NET_SchemeKind(origin.c_str()) == URL_FILE) return true;
      return CallerHolds(cx, LK_FILE_READ);
    }
    case URL_ABOUT:
      // about:blank must match whole, while for about:pics only the first ten characters are
      // compared, so text may follow it.
      if (strcasecmp(address, "about:blank") == 0 || strncasecmp(address, "about:pics", 10) == 0) return true;
      return CallerHolds(cx, LK_BROWSER_READ);
    // Kinds not listed are refused, URL_UNKNOWN included, so a new scheme has to be added above
    // before scripts can load it.
    default: return false;
  }
}

}  // namespace

const ScriptClass* lk_LocationClass() { return &kLocationClass; }

// Returns an absolute address that the caller frees. Null means refused or out of memory, with the
// error already reported, except that a null address gives null silently.
char* lk_CheckURLForLoad(ScriptContext* cx, const char* address, bool checkFile) {
  if (!address) return nullptr;
  char* scheme = NET_CopyURLParts(address, URL_PART_SCHEME);
  char* absolute = nullptr;
  // A "?" before the colon means the colon belongs to a query, as in "page?t=a:b", so the address
  // is relative.
  if (scheme && *scheme && !strchr(scheme, '?')) {
    absolute = strdup(address);
  } else {
    LkDecoder* running = Running(cx);
    char* base = running ? lk_LocationAddress(cx, running) : nullptr;
    // Relative addresses are resolved against the running script's window, first by its history
    // entry and failing that by its origin.
    if (!base && running && lk_DecoderOrigin(running)) base = strdup(lk_DecoderOrigin(running));
    absolute = base ? NET_ResolveAgainstBase(base, address) : strdup(address);
    free(base);
    free(scheme);
    // The scheme is taken again from the resolved address, so a relative address is judged by the
    // scheme it inherits. If there was no base it still has none and is refused.
    scheme = absolute ? NET_CopyURLParts(absolute, URL_PART_SCHEME) : nullptr;
  }
  if (!absolute) {
    free(scheme);
    js_ReportNoMemory(cx);
    return nullptr;
  }
  int kind = scheme && *scheme ? NET_SchemeKind(absolute) : URL_UNKNOWN;
  if (!KindAllowed(cx, kind, absolute, checkFile)) {
    js_ReportFailure(cx, "illegal URL method '%s'", scheme && *scheme ? scheme : address);
    free(scheme);
    free(absolute);
    return nullptr;
  }
  free(scheme);
  return absolute;
}

namespace {

// Carries borrowed pointers to the browser thread. It lives on the caller's stack and is used only
// while the caller waits.
struct ReplaceMark {
  ViewContext* context;
  URLRecord* record;
};

// The load takes the place of the current entry of the window's history.
intptr_t MarkReplace(void* argument) {
  auto* m = static_cast<ReplaceMark*>(argument);
  ViewHistory& h = m->context->history;
  // History positions count from 1, so 0 means that there is no entry to replace.
  if (h.current && h.currentIndex > 0) {
    m->record->historyReplacePosition = h.currentIndex;
    h.current->replaceFlag = 1;
  }
  return 0;
}

}  // namespace

// Takes over the record and releases it on every path. A window without a context loads nothing
// and still reports success.
bool lk_LoadURLInWindow(ScriptContext*, LkDecoder* decoder, URLRecord* record) {
  if (!record) return true;
  ViewContext* c = decoder ? decoder->context : nullptr;
  if (!c) {
    NET_ReleaseURLRecord(record);
    return true;
  }
  if (decoder->replaceNextLoad) {
    // Cleared before the load, so one call of replace affects one load and later ones add entries
    // as usual.
    decoder->replaceNextLoad = 0;
    ReplaceMark m{c, record};
    lk_RunOnBrowserThread(MarkReplace, &m);
  }
  lk_OpenURL(c, record);
  NET_ReleaseURLRecord(record);
  return true;
}

bool lk_LoadLocation(ScriptContext* cx, ScriptObject* location, const char* address, int32_t reloadMethod) {
  LkUrlData* u = DataOf(cx, location);
  if (!u) return true;
  // A given address wins over the href: reload passes one, while the setters rely on the href they
  // have just stored.
  std::string target = address ? address : Bytes(u->href);
  URLRecord* record = NET_AllocURLRecord(target.c_str(), reloadMethod);
  if (!record) {
    js_ReportNoMemory(cx);
    return false;
  }
  std::string origin = lk_CallerOrigin(cx);
  // The load carries the caller's origin as its referrer. A caller without an origin gets no load
  // at all.
  if (origin.empty() || !(record->referrer = strdup(origin.c_str()))) {
    NET_ReleaseURLRecord(record);
    return false;
  }
  return lk_LoadURLInWindow(cx, u->decoder, record);
}

// The result is a copy that the caller frees; it is null without a context, a current entry or an
// address.
char* lk_LocationAddress(ScriptContext*, LkDecoder* decoder) {
  if (!decoder || !decoder->context) return nullptr;
  LkEntryCopy* e = lk_CurrentHistoryEntry(decoder->context);
  char* out = nullptr;
  if (e && e->address) out = strdup(lk_StripWysiwygURL(e->address));
  // Freed only after the address has been duplicated, since the stripped address is read from this
  // copy.
  lk_FreeEntryCopy(e);
  return out;
}

ScriptObject* lk_NewLocationObject(LkDecoder* decoder) {
  if (!decoder || !decoder->window) return nullptr;
  if (decoder->location) return decoder->location;
  ScriptContext* cx = decoder->cx;
  ScriptObject* location = js_CreateObject(cx, &kLocationClass, nullptr, decoder->window);
  if (!location) return nullptr;
  LkUrlData* u = NewData(decoder);
  if (!u) return nullptr;
  u->object = location;
  // Marks the record as a location: the layout functions find no link for it, and its target stays
  // plain text.
  u->linkIndex = -1;
  // Until this succeeds the record has no owner and must be freed by hand. Afterwards it goes with
  // the object through FinalizeUrl, which is why the later failures just return.
  if (!js_AttachPrivate(cx, location, u)) {
    free(u);
    return nullptr;
  }
  if (!js_AddPropertyTable(cx, location, kUrlProperties) || !js_AddFunctionTable(cx, location, kLocationFunctions))
    return nullptr;
  ScriptValue v = js_ObjectValue(location);
  // Window and document carry the same object under the same name, and AssignLocation turns an
  // assignment to either into a load.
  if (!js_PutNamedProperty(cx, decoder->window, "location", v, nullptr, AssignLocation, SCRIPT_PROP_ENUMERATE))
    return nullptr;
  if (decoder->document &&
      !js_PutNamedProperty(cx, decoder->document, "location", v, nullptr, AssignLocation, SCRIPT_PROP_ENUMERATE))
    return nullptr;
  // Stored last, so a location whose setup failed halfway is not handed out by the next call.
  decoder->location = location;
  return location;
}

// The link's scriptObject is not set here. Until it points at the new object, LiveLink finds no
// link, and positions and writes do not reach layout.
LkUrlData* lk_NewLinkObject(ScriptContext* cx, LkDecoder* decoder, LO_LinkRecord* link) {
  if (!decoder || !decoder->window || !link) return nullptr;
  ScriptObject* parent = decoder->document ? decoder->document : decoder->window;
  ScriptObject* object = js_CreateObject(cx, &kUrlClass, nullptr, parent);
  LkUrlData* u = object ? NewData(decoder) : nullptr;
  if (!u) return nullptr;
  u->object = object;
  u->linkIndex = link->index;
  u->layerId = link->layerId;
  // Remembered so that LiveLink can tell when the window has moved on to another document.
  u->documentId = decoder->context ? decoder->context->documentId : 0;
  if (!js_AttachPrivate(cx, object, u)) {
    free(u);
    return nullptr;
  }
  // New records go to the head of the decoder's list, through which lk_ForgetLinks reaches them
  // later. If a step below fails, the finalizer takes the record off again.
  u->nextLink = decoder->links;
  if (u->nextLink) u->nextLink->prevLink = u;
  decoder->links = u;
  if (!js_AddPropertyTable(cx, object, kUrlProperties) || !js_AddFunctionTable(cx, object, kUrlFunctions) ||
      !SetText(cx, &u->href, link->address) || (link->target && !SetText(cx, &u->target, link->target)) ||
      (link->altText && !SetText(cx, &u->text, link->altText)))
    return nullptr;
  return u;
}

void lk_ForgetLinks(LkDecoder* decoder) {
  if (!decoder) return;
  // The records stay with their objects, which scripts may still hold. Only the way back to the
  // decoder is cut, so the strings can still be read, layout is no longer asked and UnlinkLink has
  // nothing to do.
  while (LkUrlData* u = decoder->links) {
    decoder->links = u->nextLink;
    u->nextLink = u->prevLink = nullptr;
    u->decoder = nullptr;
  }
}

void lk_ForgetLocation(LkDecoder* decoder) {
  if (!decoder || !decoder->location) return;
  ScriptObject* location = decoder->location;
  decoder->location = nullptr;
  if (auto* u = static_cast<LkUrlData*>(js_PrivateOf(decoder->cx, location))) {
    // Detached before the record is freed: a script still holding the object, and later the
    // finalizer, then find null instead of a freed record.
    js_AttachPrivate(decoder->cx, location, nullptr);
    FreeData(decoder->cx, u);
  }
}
