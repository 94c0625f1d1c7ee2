// The roaming store on a directory server. The profile entry (the storage
// URL's DN) holds preference lines; each roamed file is a child entry named
// zqLIElementType=<path> with the bytes in zqLIData and the server's
// modifyTimestamp as its stamp. The profile entry may be a pointer to
// another entry or to an HTTP store. Requests are URL-record loads the
// directory module carries out on this store's connection; the first binds,
// the others wait for the bind. Paths and names go into DNs escaped
// (RFC 4514) and into URLs percent-encoded, so no name can name another
// entry; downloads land in the file the command reserved, opened anew
// exclusively and 0600.
#include "roaming/lildap.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mail/panes/msgprogctx.h"
#include "mail/protocols/ldap/ldapli.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "prefs/prefescape.h"
#include "roaming/liint.h"
#include "runtime/frontend/feevents.h"
#include "runtime/xp_context.h"
#include "runtime/xp_file.h"

namespace {

constexpr OutputFormat kRoamingFormat = 32;
int g_pointerLookups = 0;

std::string UrlEscape(const std::string& s) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (isalnum(c) || strchr("=,.-_\\+*();:'@$!~", c)) out += static_cast<char>(c);
    else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

const char* ScopeName(int scope) { return scope == 1 ? "one" : scope == 2 ? "sub" : "base"; }

std::string BuildURL(const char* host, int port, const char* namingAttr, const std::string& namingValue,
                     const std::string& baseDN, const std::string& attrs, int scope, const std::string& filter,
                     bool secure) {
  std::string url = secure ? "ldaps://" : "ldap://";
  if (host && *host) {
    url += host;
    if (port > 0) url += ":" + std::to_string(port);
  }
  url += "/";
  std::string dn;
  if (namingAttr) dn += std::string(namingAttr) + "=" + PREF_EscapeDNValue(namingValue) + ",";
  dn += baseDN;
  url += UrlEscape(dn) + "?" + attrs + "?" + ScopeName(scope) + "?" + UrlEscape(filter);
  return url;
}

int MapResult(int status, int code) {
  if (status < 0 && status != -4) {
    if (status == -209) return LI_BAD_URL;
    if (status == -201) return LI_INTERRUPTED;
    if (status == -3) return LI_NO_MEMORY;
    return LI_INTERNAL;
  }
  switch (code) {
    case 0: return 0;
    case 3:
    case 85: return LI_TIME_LIMIT;
    case 7:
    case 8:
    case 48:
    case 49:
    case 50:
    case 53:
    case 86: return LI_REFUSED;
    case 32: return LI_NOT_FOUND;
    case 52:
    case 81:
    case 91: return LI_SERVER_ERROR;
    case 88: return LI_INTERRUPTED;
    case 90: return LI_NO_MEMORY;
    default: return LI_INTERNAL;
  }
}

struct UrlHolder {
  std::string text;
  LdcUrlDesc* desc = nullptr;
  int parseResult = -1;
  void set(const std::string& t) {
    if (desc) LDC_FreeURLDesc(desc);
    desc = nullptr;
    text = t;
    parseResult = LDC_ParseURL(text.c_str(), &desc);
    if (parseResult != 0) desc = nullptr;
  }
  std::string attrs() const {
    std::string out;
    for (char** a = desc ? desc->lud_attrs : nullptr; a && *a; ++a) out += (out.empty() ? "" : ",") + std::string(*a);
    return out;
  }
  ~UrlHolder() {
    if (desc) LDC_FreeURLDesc(desc);
  }
};

class LDAPRemoteStorage;

class LDAPOperation : public NET_LdapLIRequester {
 public:
  LDAPOperation(LDAPRemoteStorage* s, int32_t kind, const std::string& url) : storage(s), kind(kind) {
    this->url.set(url);
  }
  ~LDAPOperation() override {
    if (results) LDC_FreeMessage(results);
    for (LdcMod* m : mods) {
      if (!m) continue;
      free(m->mod_type);
      if (m->mod_op & LDC_MOD_BVALUES) {
        for (BerValue** v = m->mod_vals.modv_bvals; v && *v; ++v) {
          free((*v)->bv_val);
          free(*v);
        }
        free(m->mod_vals.modv_bvals);
      } else {
        for (char** v = m->mod_vals.modv_strvals; v && *v; ++v) free(*v);
        free(m->mod_vals.modv_strvals);
      }
      free(m);
    }
  }
  LdcConnection* connection() override;
  const LdcUrlDesc* urlDesc() override { return url.desc; }
  int32_t operationKind() override { return kind; }
  LdcMod** modifications() override { return mods.empty() ? nullptr : mods.data(); }
  const char* bindPassword() override { return password.c_str(); }
  bool attributesOnly() override { return false; }
  LdcTimeout timeLimit() override;
  bool cancelled() override { return false; }
  void storeResult(LdcMessage* chain, int code) override {
    if (chain && chain != results) {
      if (results) LDC_FreeMessage(results);
      results = chain;
    }
    lastResultCode = code;
  }
  void storeError(int code) override { lastResultCode = code; }
  void readTime() override {
    kind = LDAP_LI_READ_TIME;
    timeReadStarted = true;
  }

  void addString(const char* type, const char* value) {
    auto* m = static_cast<LdcMod*>(calloc(1, sizeof(LdcMod)));
    m->mod_op = LDC_MOD_REPLACE;
    m->mod_type = strdup(type);
    m->mod_vals.modv_strvals = static_cast<char**>(calloc(3, sizeof(char*)));
    m->mod_vals.modv_strvals[0] = strdup(value);
    insert(m);
  }
  void addBinary(const char* type, const std::string& bytes) {
    auto* m = static_cast<LdcMod*>(calloc(1, sizeof(LdcMod)));
    m->mod_op = LDC_MOD_REPLACE | LDC_MOD_BVALUES;
    m->mod_type = strdup(type);
    m->mod_vals.modv_bvals = static_cast<BerValue**>(calloc(2, sizeof(BerValue*)));
    auto* v = static_cast<BerValue*>(calloc(1, sizeof(BerValue)));
    v->bv_len = bytes.size();
    v->bv_val = static_cast<char*>(malloc(bytes.size() + 1));
    memcpy(v->bv_val, bytes.data(), bytes.size());
    m->mod_vals.modv_bvals[0] = v;
    insert(m);
  }
  void insert(LdcMod* m) {
    if (!mods.empty()) mods.pop_back();
    mods.push_back(m);
    mods.push_back(nullptr);
  }

  LDAPRemoteStorage* storage;
  int32_t kind;
  UrlHolder url;
  LdcMessage* results = nullptr;
  int lastResultCode = 0;
  bool started = false;
  bool timeReadStarted = false;
  bool mayAdd = false;
  bool retriedAsAdd = false;
  bool isBind = false;
  std::string password;
  std::vector<LdcMod*> mods;
  // Works out the result when the load ended; false when the operation
  // starts again instead of reporting.
  std::function<bool(int status)> onExit;
  std::function<void()> report;
};

class LDAPRemoteStorage : public LIRemoteStorage {
 public:
  LDAPRemoteStorage(const char* u, const char* dn, const char* pw) : userDN(dn ? dn : ""), password(pw ? pw : "") {
    url.set(u ? u : "");
    progressContext = MSG_NewProgressContext();
    int32_t idle = 300000;
    PREF_ReadInt("li.server.ldap.idletimeoutms", &idle);
    idleTimeout = LI_LdapIdleTimeoutMs(idle);
  }
  ~LDAPRemoteStorage() override {
    if (progressContext) XP_StopContextTree(progressContext);
    MSG_FreeProgressContext(progressContext);
    unbind();
    for (LDAPOperation* op : pending) delete op;
  }

  void lastModified(const char* path, LIStampCallback cb, void* closure) override;
  void download(const char* path, const char* local, LIStampCallback cb, void* closure) override;
  void upload(const char* path, const char* local, LIStampCallback cb, void* closure) override;
  void bindProgressWindow(FE_ProgressWindow* w) override { MSG_BindProgressWindow(progressContext, w); }
  char* describe() override { return strdup(url.text.c_str()); }
  void enumerateFolder(const char* path, LIListCallback cb, void* closure) override;
  void interrupt() override {
    if (progressContext) XP_StopContextTree(progressContext);
  }
  void verifyLogin(LIResultCallback cb, void* closure) override;
  void deleteFile(const char* path, LIResultCallback cb, void* closure) override;
  void findProfilePointer(LIPointerCallback cb, void* closure);
  void unbind() {
    if (connection) LDC_Unbind(connection);
    connection = nullptr;
    bindState = 0;
    if (idleTimer) FE_TimerRemove(idleTimer);
    idleTimer = 0;
  }

  std::string elementURL(const std::string& path, const std::string& attrs, const std::string& suffix = "") const {
    const LdcUrlDesc* d = url.desc;
    return BuildURL(d ? d->lud_host : nullptr, d ? d->lud_port : 0, "zqLIElementType", path + suffix,
                    d && d->lud_dn ? d->lud_dn : "", attrs, d && d->lud_scope > 0 ? d->lud_scope : 0,
                    d && d->lud_filter ? d->lud_filter : "", d && (d->lud_options & LDC_URL_OPT_SECURE));
  }
  void run(LDAPOperation* op);
  void start(LDAPOperation* op);
  void finish(LDAPOperation* op);
  void check(bool pointerOnly, std::function<void(int, const std::string&)> done);

  LdcConnection* connection = nullptr;
  ViewContext* progressContext = nullptr;
  std::vector<LDAPOperation*> pending;
  int bindState = 0;
  int running = 0;
  UrlHolder url;
  std::string userDN;
  std::string password;
  uint32_t idleTimer = 0;
  int32_t idleTimeout = 0;
};

LdcConnection* LDAPOperation::connection() { return storage->connection; }

LdcTimeout LDAPOperation::timeLimit() {
  int32_t ms = 480000;
  PREF_ReadInt("li.server.ldap.timeoutms", &ms);
  ms = LI_LdapTimeLimitMs(ms);
  if (ms < 0) ms = 0;
  return LdcTimeout{ms / 1000, (ms % 1000) * 1000L};
}

int Rebind(LdcConnection*, char** dn, char** pw, int* method, int freeit, void* arg) {
  if (freeit) return 0;
  auto* s = static_cast<LDAPRemoteStorage*>(arg);
  *dn = const_cast<char*>(s->userDN.c_str());
  *pw = const_cast<char*>(s->password.c_str());
  *method = LDC_AUTH_SIMPLE;
  return 0;
}

void Exit(URLRecord* record, int32_t status, ViewContext*) {
  auto* op = static_cast<LDAPOperation*>(record->ownerData);
  NET_ReleaseURLRecord(record);
  if (op->onExit(status)) op->storage->finish(op);
}

void LDAPRemoteStorage::start(LDAPOperation* op) {
  URLRecord* r = NET_AllocURLRecord(op->url.text.c_str(), 0);
  if (!r) {
    op->onExit(-3);
    finish(op);
    return;
  }
  r->method = op->kind;
  r->ownerData = op;
  op->started = true;
  NET_BeginURLLoad(r, kRoamingFormat, progressContext, Exit);
}

void LDAPRemoteStorage::run(LDAPOperation* op) {
  if (idleTimer) FE_TimerRemove(idleTimer);
  idleTimer = 0;
  ++running;
  if (bindState == 2) {
    start(op);
    return;
  }
  pending.push_back(op);
  if (bindState != 0) return;
  bindState = 1;
  connection = LDC_NewConnection(url.desc ? url.desc->lud_host : nullptr, url.desc ? url.desc->lud_port : 0);
  if (connection) {
    int version = 3;
    LDC_SetOption(connection, LDC_OPT_PROTOCOL_VERSION, &version);
    LDC_SetRebindProc(connection, Rebind, this);
  }
  auto* bind = new LDAPOperation(this, LDAP_LI_BIND, BuildURL(nullptr, 0, nullptr, "", userDN, "", 0, "", false));
  bind->password = password;
  bind->isBind = true;
  bind->onExit = [this, bind](int status) {
    int r = MapResult(status, bind->lastResultCode);
    std::vector<LDAPOperation*> waiting;
    waiting.swap(pending);
    if (r != 0) {
      unbind();
      for (LDAPOperation* op : waiting) {
        op->lastResultCode = bind->lastResultCode;
        op->onExit(status < 0 && status != -4 ? status : -4);
        finish(op);
      }
    } else {
      bindState = 2;
      for (LDAPOperation* op : waiting) start(op);
    }
    return true;
  };
  bind->report = [] {};
  start(bind);
}

void LDAPRemoteStorage::finish(LDAPOperation* op) {
  LI_Later(
      [](void* p) {
        auto* op = static_cast<LDAPOperation*>(p);
        LDAPRemoteStorage* s = op->storage;
        // The bind is not counted: only the requests it let through are.
        if (!op->isBind) {
          if (--s->running <= 0) {
            s->running = 0;
            if (s->idleTimeout > 0)
              s->idleTimer = FE_TimerAdd(
                  [](void* c) {
                    auto* st = static_cast<LDAPRemoteStorage*>(c);
                    st->idleTimer = 0;
                    st->unbind();
                  },
                  s, static_cast<uint32_t>(s->idleTimeout));
          }
        }
        op->report();
        delete op;
      },
      op, 1);
}

// ---- entry helpers -------------------------------------------------------------------
LdcMessage* FirstEntry(LDAPOperation* op) {
  return op->results ? LDC_FirstEntry(op->storage->connection, op->results) : nullptr;
}

std::string FirstValue(LdcConnection* ld, LdcMessage* entry, const char* type, bool* found = nullptr) {
  char** v = LDC_GetValues(ld, entry, type);
  std::string out;
  bool have = v && v[0];
  if (have) out = v[0];
  if (v) LDC_FreeValues(v);
  if (found) *found = have;
  return out;
}

bool HasClass(LdcConnection* ld, LdcMessage* entry, const char* cls) {
  char** v = LDC_GetValues(ld, entry, "objectclass");
  bool yes = false;
  for (char** p = v; p && *p; ++p) yes = yes || strcasecmp(*p, cls) == 0;
  if (v) LDC_FreeValues(v);
  return yes;
}

// The stamp rule of a time read: 14 without one, 3 or 6 without an entry.
int StampOf(LDAPOperation* op, std::string* stamp) {
  LdcMessage* e = FirstEntry(op);
  if (!e) {
    int c = op->lastResultCode;
    return c == 0 || c == 16 || c == 32 ? LI_NOT_FOUND : LI_SERVER_ERROR;
  }
  bool found = false;
  *stamp = FirstValue(op->storage->connection, e, "modifytimestamp", &found);
  return found ? 0 : LI_NO_STAMP;
}

void ApplyEntryPrefs(LdcConnection* ld, LdcMessage* entry) {
  char** v = LDC_GetValues(ld, entry, "zqLIPrefs");
  for (char** p = v; p && *p; ++p) LI_ApplyPrefLine(*p);
  if (v) LDC_FreeValues(v);
}

}  // namespace

// ---- operations -----------------------------------------------------------------------
void LDAPRemoteStorage::lastModified(const char* path, LIStampCallback cb, void* closure) {
  auto* op = new LDAPOperation(this, LDAP_LI_READ_TIME, elementURL(path, url.attrs()));
  auto result = std::make_shared<std::pair<int, std::string>>();
  op->onExit = [op, result](int status) {
    result->first = MapResult(status, op->lastResultCode);
    if (result->first == 0) result->first = StampOf(op, &result->second);
    return true;
  };
  op->report = [cb, closure, result] {
    cb(closure, result->first, result->first == 0 ? result->second.c_str() : nullptr);
  };
  run(op);
}

void LDAPRemoteStorage::download(const char* path, const char* local, LIStampCallback cb, void* closure) {
  auto* op = new LDAPOperation(this, LDAP_LI_SEARCH, elementURL(path, "*,modifyTimeStamp"));
  auto result = std::make_shared<std::pair<int, std::string>>();
  std::string localName = local ? local : "";
  op->onExit = [op, result, localName](int status) {
    int r = MapResult(status, op->lastResultCode);
    LdcMessage* e = r == 0 ? FirstEntry(op) : nullptr;
    if (r == 0 && !e) r = LI_NOT_FOUND;
    if (r == 0) {
      BerValue** data = LDC_GetBinaryValues(op->storage->connection, e, "zqLIData");
      if (!data || !data[0]) r = LI_NOT_FOUND;
      else {
        XP_FileUnlink(localName.c_str(), XPFile_AnyPath);
        int fd = open(localName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        bool ok = fd >= 0 && XP_WriteAll(fd, data[0]->bv_val, data[0]->bv_len);
        if (fd >= 0) ok = close(fd) == 0 && ok;
        if (!ok) r = LI_CANT_WRITE;
        else {
          bool found = false;
          result->second = FirstValue(op->storage->connection, e, "modifyTimestamp", &found);
          if (!found) r = LI_NO_STAMP;
        }
      }
      if (data) LDC_FreeBinaryValues(data);
    }
    result->first = r;
    return true;
  };
  op->report = [cb, closure, result] {
    cb(closure, result->first, result->first == 0 ? result->second.c_str() : nullptr);
  };
  run(op);
}

void LDAPRemoteStorage::upload(const char* path, const char* local, LIStampCallback cb, void* closure) {
  auto result = std::make_shared<std::pair<int, std::string>>();
  std::string bytes;
  FILE* f = fopen(local ? local : "", "rb");
  if (!f) {
    auto* later = new std::function<void()>([cb, closure] { cb(closure, LI_CANT_OPEN, nullptr); });
    LI_Later(
        [](void* p) {
          auto* fn = static_cast<std::function<void()>*>(p);
          (*fn)();
          delete fn;
        },
        later, 1);
    return;
  }
  char buf[8192];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  fclose(f);
  auto* op = new LDAPOperation(this, LDAP_LI_MODIFY_READ_TIME, elementURL(path, ""));
  op->mayAdd = true;
  op->addBinary("zqLIData", bytes);
  op->addString("zqLIElementType", path);
  op->addString("owner", userDN.c_str());
  op->addString("objectclass", "zqLIProfileElement");
  op->addString("zqLIVersion", "1");
  op->onExit = [this, op, result](int status) {
    if (status < 0 && status != -4) {
      result->first = op->timeReadStarted ? LI_NO_STAMP : MapResult(status, op->lastResultCode);
      return true;
    }
    if (op->lastResultCode == 32 && op->mayAdd && !op->retriedAsAdd && !op->timeReadStarted) {
      // Not there yet: the element is added. "top" joins its classes (one
      // attribute may appear only once in an add).
      op->retriedAsAdd = true;
      for (LdcMod* m : op->mods)
        if (m && strcasecmp(m->mod_type, "objectclass") == 0) m->mod_vals.modv_strvals[1] = strdup("top");
      op->kind = LDAP_LI_ADD_READ_TIME;
      if (op->results) LDC_FreeMessage(op->results);
      op->results = nullptr;
      op->started = false;
      start(op);
      return false;
    }
    result->first = MapResult(status, op->lastResultCode);
    if (result->first == 0) result->first = StampOf(op, &result->second);
    return true;
  };
  op->report = [cb, closure, result] {
    cb(closure, result->first, result->first == 0 ? result->second.c_str() : nullptr);
  };
  run(op);
}

void LDAPRemoteStorage::deleteFile(const char* path, LIResultCallback cb, void* closure) {
  auto* op = new LDAPOperation(this, LDAP_LI_DELETE, elementURL(path, ""));
  auto result = std::make_shared<int>(0);
  op->onExit = [op, result](int status) {
    *result = MapResult(status, op->lastResultCode);
    return true;
  };
  op->report = [cb, closure, result] { cb(closure, *result); };
  run(op);
}

void LDAPRemoteStorage::enumerateFolder(const char* path, LIListCallback cb, void* closure) {
  std::string folder = path ? path : "";
  auto* op = new LDAPOperation(this, LDAP_LI_SEARCH, elementURL(folder, "zqLIElementType,modifyTimeStamp", "*"));
  auto result = std::make_shared<std::pair<int, LIFolderList*>>(0, nullptr);
  op->onExit = [op, result, folder](int status) {
    int r = MapResult(status, op->lastResultCode);
    if (r == 0) {
      LdcConnection* ld = op->storage->connection;
      if (!op->results) result->second = new LIFolderList;
      else if (!FirstEntry(op)) r = op->lastResultCode == 0 ? LI_NOT_FOUND : LI_SERVER_ERROR;
      else {
        result->second = new LIFolderList;
        for (LdcMessage* e = FirstEntry(op); e; e = LDC_NextEntry(ld, e)) {
          std::string type = FirstValue(ld, e, "zqLIElementType");
          if (type.size() < folder.size() || strncasecmp(type.c_str(), folder.c_str(), folder.size()) != 0) continue;
          std::string rest = type.substr(folder.size());
          size_t slash = rest.find('/');
          std::string name = rest.substr(0, slash);
          if (name.empty() || result->second->contains(name.c_str())) continue;
          std::string stamp = FirstValue(ld, e, "modifytimestamp");
          result->second->add(name.c_str(), slash != std::string::npos, stamp.c_str());
        }
      }
    }
    result->first = r;
    return true;
  };
  op->report = [cb, closure, result] { cb(closure, result->first, result->second); };
  run(op);
}

// The profile entry, or the pointer that stands in for it.
void LDAPRemoteStorage::check(bool pointerOnly, std::function<void(int, const std::string&)> done) {
  auto* op = new LDAPOperation(this, LDAP_LI_SEARCH, url.text);
  auto result = std::make_shared<std::pair<int, std::string>>();
  auto again = std::make_shared<bool>(false);
  op->onExit = [this, op, result, again, pointerOnly, done](int status) {
    int r = MapResult(status, op->lastResultCode);
    LdcConnection* ld = connection;
    LdcMessage* first = r == 0 ? FirstEntry(op) : nullptr;
    if (r == 0 && !first) r = LI_NOT_FOUND;
    if (r == 0) {
      bool profile = false;
      for (LdcMessage* e = first; e; e = LDC_NextEntry(ld, e)) profile = profile || HasClass(ld, e, "zqLIProfile");
      if (profile) {
        ApplyEntryPrefs(ld, first);
      } else if (LDC_CountEntries(ld, op->results) == 1 && HasClass(ld, first, "zqLIPTR")) {
        std::string target = FirstValue(ld, first, "zqLIPtrURL");
        char* dn = LDC_EntryDN(ld, first);
        std::string entryDN = dn ? dn : "";
        LDC_FreeMem(dn);
        LdcUrlDesc* parsed = nullptr;
        bool isLdap = strncasecmp(target.c_str(), "ldap://", 7) == 0;
        bool parses = LDC_ParseURL(target.c_str(), &parsed) == 0;
        if (parsed) LDC_FreeURLDesc(parsed);
        if (pointerOnly) {
          if (isLdap && !parses) r = LI_BAD_POINTER;
          else {
            if (isLdap) {
              url.set(target);
              userDN = entryDN;
            }
            result->second = target;
            unbind();
          }
        } else if (parses) {
          url.set(target);
          userDN = entryDN;
          unbind();
          *again = true;
        } else {
          r = LI_BAD_POINTER;
        }
      } else {
        r = LI_NOT_FOUND;
      }
    }
    result->first = r;
    return true;
  };
  op->report = [this, result, again, pointerOnly, done] {
    if (*again) check(pointerOnly, done);
    else done(result->first, result->second);
  };
  run(op);
}

void LDAPRemoteStorage::verifyLogin(LIResultCallback cb, void* closure) {
  check(false, [cb, closure](int r, const std::string&) { cb(closure, r); });
}

void LDAPRemoteStorage::findProfilePointer(LIPointerCallback cb, void* closure) {
  ++g_pointerLookups;
  check(true, [cb, closure](int r, const std::string& pointer) {
    --g_pointerLookups;
    cb(closure, r, pointer.empty() ? nullptr : pointer.c_str());
  });
}

int32_t LI_LdapTimeLimitMs(int32_t pref) {
  if (pref > 0 && pref < 480000) return 480000;
  return pref < 0 ? 0 : pref;
}

int32_t LI_LdapIdleTimeoutMs(int32_t pref) { return pref > 0 && pref < 30000 ? 30000 : pref; }

// ---- preference lines ---------------------------------------------------------------------
void LI_ApplyPrefLine(const char* text) {
  if (!text) return;
  std::string line = text;
  bool lock = false;
  size_t at;
  if (strncasecmp(line.c_str(), "defPref(\"", 9) == 0) at = 9;
  else if (strncasecmp(line.c_str(), "lockPref(\"", 10) == 0) {
    at = 10;
    lock = true;
  } else return;
  size_t end = line.find('"', at);
  if (end == std::string::npos) return;
  std::string name = line.substr(at, end - at);
  if (strncasecmp(name.c_str(), "li.enabled", 10) == 0) return;
  if (!lock && strncasecmp(name.c_str(), "li.client.li.prefs", 18) == 0) return;
  // The third token at double quotes, semicolons, parentheses, tabs and
  // line feeds; a lone "," means the fourth.
  std::vector<std::string> tokens;
  std::string cur;
  for (char c : line) {
    if (strchr("\";()\t\n", c)) {
      if (!cur.empty()) tokens.push_back(cur);
      cur.clear();
    } else cur += c;
  }
  if (!cur.empty()) tokens.push_back(cur);
  if (tokens.size() < 3) return;
  std::string value = tokens[2];
  if (value == "," || value.find_first_not_of(" ,") == std::string::npos) {
    if (tokens.size() < 4) return;
    value = tokens[3];
  }
  size_t first = value.find_first_not_of(' ');
  if (first != std::string::npos && value[first] == ',') value = value.substr(first + 1);
  while (!value.empty() && value[0] == ' ') value.erase(0, 1);
  while (!value.empty() && value.back() == ' ') value.pop_back();
  switch (PREF_GetType(name.c_str())) {
    case 32: PREF_WriteDefaultString(name.c_str(), value.c_str()); break;
    case 64: PREF_WriteDefaultInt(name.c_str(), static_cast<int32_t>(strtol(value.c_str(), nullptr, 10))); break;
    case 128: PREF_WriteDefaultBool(name.c_str(), strcasecmp(value.c_str(), "true") == 0); break;
    default: return;
  }
  if (lock) PREF_Lock(name.c_str());
}

LIRemoteStorage* LI_NewLdapStorage(const char* url, const char* userDN, const char* password) {
  return new LDAPRemoteStorage(url, userDN, password);
}

void LI_FindProfilePointer(LIRemoteStorage* storage, LIPointerCallback callback, void* closure) {
  static_cast<LDAPRemoteStorage*>(storage)->findProfilePointer(callback, closure);
}

bool LI_PointerLookupRunning() { return g_pointerLookups > 0; }
